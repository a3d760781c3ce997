"""Arguments the module does not understand are refused: an unknown name is
a ValueError that lists the accepted ones, a value of the wrong type a
TypeError naming the argument."""
import warnings

import pytest

import quenlith as q
from quenlith import Domain

p = q.ExprPool()
x, y = p.symbol("x"), p.symbol("y")

DOMAINS = '"real", "complex", "integer", "positive", "nonneg", "nonnegative" or "nonzero"'


@pytest.mark.parametrize("text, domain", [
    ("Positive", Domain.Positive), ("POSITIVE", Domain.Positive), ("NonNegative", Domain.NonNegative),
    ("nonneg", Domain.NonNegative), ("NonZero", Domain.NonZero), ("Integer", Domain.Integer),
    ("Complex", Domain.Complex), ("Real", Domain.Real),
])
def test_domain_names_in_any_case(text, domain):
    assert p.symbol("d", text) == p.symbol("d", domain)


def compiled():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return q.compile_expr(x + y, [x, y])


# The refusal of text where a sequence of items is asked for.
NOT_ITEMS = " object is not taken as a sequence of items; pass a list or tuple"

REFUSED = [
    (lambda: p.symbol("a", domain="banana"), ValueError,
     f"argument 'domain': unknown domain 'banana' (expected {DOMAINS})"),
    (lambda: p.symbol("a", domain=""), ValueError, f"argument 'domain': unknown domain '' (expected {DOMAINS})"),
    (lambda: p.symbol("a", domain="positiv"), ValueError,
     f"argument 'domain': unknown domain 'positiv' (expected {DOMAINS})"),
    (lambda: q.limit(q.sin(x) / x, x, p.integer(0), "plus"), ValueError,
     """argument 'dir': unknown direction 'plus' (expected "+" or "-")"""),
    (lambda: q.limit(q.sin(x) / x, x, p.integer(0), "sideways"), ValueError,
     """argument 'dir': unknown direction 'sideways' (expected "+" or "-")"""),
    (lambda: q.limit(q.sin(x) / x, x, p.integer(0), dir="banana"), ValueError,
     """argument 'dir': unknown direction 'banana' (expected "+" or "-")"""),
    (lambda: q.limit(q.sin(x) / x, x, p.integer(0), dir=1), TypeError,
     "argument 'dir': 'int' object cannot be converted to 'str'"),
    (lambda: q.GroebnerBasis.compute([x], [x], "banana"), ValueError,
     """argument 'order': unknown monomial order 'banana' (expected "lex", "grlex" or "grevlex")"""),
    (lambda: compiled()(b"\x00\xff"), TypeError, "argument 'inputs': 'bytes'" + NOT_ITEMS),
    (lambda: compiled()(bytearray(2)), TypeError, "argument 'inputs': 'bytearray'" + NOT_ITEMS),
    (lambda: compiled().call_batch_raw(b"\x00\xff", 2, 1), TypeError,
     "argument 'inputs_flat': 'bytes'" + NOT_ITEMS),
    (lambda: q.Fps.from_poly({}), TypeError, "argument 'coeffs': 'dict' object cannot be converted to 'Sequence'"),
    (lambda: q.Fps.from_poly({1: 2}), TypeError,
     "argument 'coeffs': 'dict' object cannot be converted to 'Sequence'"),
    (lambda: q.Fps.from_poly(b".."), TypeError, "argument 'coeffs': 'bytes'" + NOT_ITEMS),
    (lambda: q.Fps.from_poly("12"), TypeError, "argument 'coeffs': 'str'" + NOT_ITEMS),
    (lambda: q.Fps.from_poly({1, 2}), TypeError, "argument 'coeffs': 'set' object cannot be converted to 'Sequence'"),
    (lambda: q.Fps.from_rational([1], b"\x01"), TypeError, "argument 'den': 'bytes'" + NOT_ITEMS),
    (lambda: q.Fps.from_rational({1: 1}, [1]), TypeError,
     "argument 'num': 'dict' object cannot be converted to 'Sequence'"),
]


@pytest.mark.parametrize("call, exc, text", REFUSED)
def test_refused(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


def test_accepted_forms_still_work():
    # Trimmed directions, lists, tuples and iterators of coefficients.
    assert q.limit(p.integer(1) / x, x, p.integer(0), " + ") == p.pos_infinity()
    assert q.Fps.from_poly((1, 2)).coeffs(3) == [1, 2, 0]
    assert q.Fps.from_poly(iter([3])).coeffs(2) == [3, 0]
    assert compiled()([1.5, 2.0]) == 3.5


def test_unknown_name_is_quoted_short():
    with pytest.raises(ValueError) as info:
        p.symbol("a", domain="v" * 10**6)
    text = str(info.value)
    assert len(text) < 5000 and "v" * 100 + "\u2026' (expected" in text
