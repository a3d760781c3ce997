"""guess_relation: integer relations among constants given as long decimal strings."""

import decimal
from fractions import Fraction

import mpmath
import pytest

import quenlith as q

DIGITS = 230


def digits(f, n=DIGITS):
    with mpmath.workdps(n + 20):
        return mpmath.nstr(f(), n, strip_zeros=False)


log2, log3 = lambda: mpmath.log(2), lambda: mpmath.log(3)
# (constants, a known relation among them)
RELATIONS = [
    ([lambda: +mpmath.pi, log2, lambda: mpmath.pi + 2 * mpmath.log(2)], [1, 2, -1]),
    ([lambda: 3 * mpmath.pi - 7 * mpmath.log(2), lambda: +mpmath.pi, log2], [1, -3, 7]),
    ([lambda: mpmath.log(6), log2, log3], [1, -1, -1]),
    ([lambda: mpmath.pi / 4, lambda: mpmath.atan(mpmath.mpf(1) / 5), lambda: mpmath.atan(mpmath.mpf(1) / 239)],
     [1, -4, 1]),
    ([lambda: mpmath.zeta(2), lambda: mpmath.pi ** 2], [6, -1]),
    ([lambda: mpmath.mpf(1), lambda: mpmath.phi, lambda: mpmath.phi ** 2], [1, 1, -1]),
    ([lambda: mpmath.log(2) * 5 + mpmath.log(3) * 2 - mpmath.pi * 9, log2, log3, lambda: +mpmath.pi],
     [1, -5, -2, 9]),
]


def residual_bound_holds(strings, coeffs, p):
    # Through Decimal, which has no limit on the digits of a literal.
    xs = [Fraction(decimal.Decimal(s)) for s in strings]
    rho = abs(sum(c * x for c, x in zip(coeffs, xs))) / max(abs(x) for x in xs)
    return rho <= Fraction(len(xs), 2 ** ((3 * p) // 4))


@pytest.mark.parametrize("constants, relation", RELATIONS)
@pytest.mark.parametrize("p", [664, 760])
def test_finds_known_relations(constants, relation, p):
    strings = [digits(f) for f in constants]
    assert all(len(s) > 200 for s in strings)
    c = q.guess_relation(strings, p)
    assert c in (relation, [-x for x in relation])
    assert residual_bound_holds(strings, c, p)


def test_no_relation_among_independent_constants():
    strings = [digits(f) for f in (lambda: +mpmath.pi, lambda: mpmath.e, lambda: mpmath.euler)]
    assert q.guess_relation(strings) is None
    # A bound on the coefficients leaves only rows that satisfy it.
    strings = [digits(f) for f in RELATIONS[1][0]]
    assert q.guess_relation(strings, max_abs_coeff=6) is None
    assert q.guess_relation(strings, max_abs_coeff=7) in ([1, -3, 7], [-1, 3, -7])
    assert q.guess_relation(strings, max_abs_coeff=2**128 - 1) in ([1, -3, 7], [-1, 3, -7])


@pytest.mark.parametrize("constants, p, expected", [
    ([0.5, 0.75], 64, [3, -2]),
    ([1.0, 2.0, 3.0], 64, [-1, -1, 1]),
    ([1, 2, 3], 64, [-1, -1, 1]),
    ([3.0, 5.0], 664, [-5, 3]),
    ([0.0, 1.0], 664, [1, 0]),
    ([1.0, 1 / 3], 64, [1, -3]),
    ([" 0.5\n", "\u2003-0.75e0 "], 64, [3, 2]),
    (["1", ".1"], 664, [1, -10]),
])
def test_small_relations(constants, p, expected):
    assert q.guess_relation(constants, p) == expected


def test_floats_pass_by_their_binary64_value():
    # A Fraction or Decimal goes through float(); the same digits as text
    # keep the full precision.
    from_text = q.guess_relation(["1", "0.1"])
    assert from_text == [1, -10]
    for third in (Fraction(1, 10), decimal.Decimal("0.1"), 0.1):
        c = q.guess_relation([1.0, third])
        assert c != from_text and c[0] + c[1] * Fraction(0.1) == 0


def test_precision_is_clamped():
    # 5000 digits hold more than the 16384 bits every larger request is
    # clamped to.
    strings = [digits(f, 5000) for f in RELATIONS[1][0]]
    got = [q.guess_relation(strings, p) for p in (16384, 100000, 2**32 - 1)]
    assert got[0] in ([1, -3, 7], [-1, 3, -7]) and got[0] == got[1] == got[2]
    assert residual_bound_holds(strings, got[0], 16384)


@pytest.mark.parametrize("constants, p, code", [
    ([1.0], 664, "E-PSLQ-001"),
    ([], 664, "E-PSLQ-001"),
    ([1.0], 0, "E-PSLQ-001"),
    ([1.0], 32, "E-PSLQ-001"),
    ([1.0, 2.0], 32, "E-PSLQ-003"),
    ([1.0, 2.0], 0, "E-PSLQ-003"),
    ([1.0, 2.0], 63, "E-PSLQ-003"),
    (["abc", None], 0, "E-PSLQ-003"),
    ([0.0, 0.0], 64, "E-PSLQ-002"),
    ([float("nan"), 1.0], 64, "E-PSLQ-002"),
    ([float("inf"), 1.0], 64, "E-PSLQ-002"),
])
def test_pslq_errors(constants, p, code):
    with pytest.raises(q.PslqError) as info:
        q.guess_relation(constants, p)
    e = info.value
    assert e.code == code and e.span is None and isinstance(e, q.QuenlithError)
    assert str(e).endswith("\nRemediation: " + e.remediation)
    if code == "E-PSLQ-003":
        assert str(e).startswith("precision_bits (%d); require \u226564 MPFR bits\n" % p)


@pytest.mark.parametrize("args, exc, text", [
    (((1.0, 2.0),), TypeError, "constants must be a list"),
    (([1.0, None],), TypeError, "each constant must be a float or decimal string"),
    (([None],), TypeError, "each constant must be a float or decimal string"),
    (([1.0, b"1"],), TypeError, "each constant must be a float or decimal string"),
    (([1.0, "abc"],), ValueError, "could not parse decimal string as floating constant"),
    (([1.0, "inf"],), ValueError, "could not parse decimal string as floating constant"),
    (([1.0, "1e"],), ValueError, "could not parse decimal string as floating constant"),
    (([1.0, "."],), ValueError, "could not parse decimal string as floating constant"),
    (([1.0, "0x10"],), ValueError, "could not parse decimal string as floating constant"),
])
def test_constant_conversion_errors(args, exc, text):
    with pytest.raises(exc) as info:
        q.guess_relation(*args)
    assert type(info.value) is exc and str(info.value) == text


@pytest.mark.parametrize("kwargs, exc", [
    ({"precision_bits": None}, TypeError),
    ({"precision_bits": 2**32}, ValueError),
    ({"precision_bits": -1}, ValueError),
    ({"max_abs_coeff": -1}, ValueError),
    ({"max_abs_coeff": 2**128}, ValueError),
    ({"max_abs_coeff": 1.5}, TypeError),
])
def test_argument_conversion_errors(kwargs, exc):
    with pytest.raises(exc):
        q.guess_relation([1.0, 2.0], **kwargs)


def test_coefficient_outside_64_bits():
    with pytest.raises(OverflowError, match="^coefficient overflows i64; report for bigint output$"):
        q.guess_relation(["1", "1e-30"])

def test_relation_search_bounds_the_number_of_constants():
    # The lattice has n rows of n + 1 entries: ten thousand constants are
    # refused before any is converted, not reduced until memory runs out.
    with pytest.raises(q.PslqError) as info:
        q.guess_relation(["1.0"] * 10**4)
    assert info.value.code == "E-PSLQ-004"
    assert "at most 128 constants; got 10000" in str(info.value)
    assert q.guess_relation(["1.0", "2.0"] + ["0.0"] * 126) is not None
