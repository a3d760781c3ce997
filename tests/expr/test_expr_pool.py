import gc
import math
from fractions import Fraction

import pytest

import quenlith
from quenlith import Domain


@pytest.fixture
def pool():
    return quenlith.ExprPool()


def test_symbol_domains_and_commutativity(pool):
    x = pool.symbol("x")
    assert x == pool.symbol("x") == pool.symbol("x", "real") == pool.symbol("x", "REAL")
    assert x == pool.symbol("x", Domain.Real) == pool.symbol("x", None, None)
    others = [pool.symbol("x", "complex"), pool.symbol("x", commutative=False), pool.symbol("x", "nonneg")]
    assert len({x, *others}) == 4
    assert pool.symbol("x", "nonnegative") == pool.symbol("x", Domain.NonNegative) == others[2]
    with pytest.raises(TypeError, match=r"^domain must be a str \(e.g. 'real'\) or quenlith.Domain$"):
        pool.symbol("x", 3)
    with pytest.raises(TypeError, match="argument 'commutative'"):
        pool.symbol("x", commutative=1)
    with pytest.raises(TypeError, match="argument 'name'"):
        pool.symbol(1)


def test_only_two_symbols_are_reserved(pool):
    # "I" of domain complex is the imaginary unit and "∞" of domain positive
    # is +∞; a symbol of any other name or domain is itself everywhere.
    x, r = pool.symbol("x"), pool.symbol("R")
    i_unit, oo = pool.symbol("I", "complex"), pool.symbol("\u221e", "positive")
    assert oo == pool.pos_infinity()
    assert quenlith.simplify(i_unit**2 * r).value == -r
    assert quenlith.limit(1 / x, x, oo) == pool.integer(0)
    assert oo.display_unicode() == "\u221e" and oo.display_latex() == "\\infty"
    for s in [pool.symbol("I"), pool.symbol("inf", "positive"), pool.symbol("oo", "positive"), pool.symbol("e")]:
        assert quenlith.simplify(s**2 * r).value == s**2 * r
        assert quenlith.limit(1 / x, x, s) == s**-1
        assert s.display_unicode() == s.display_latex() == s.node()[1]


@pytest.mark.parametrize(
    "arg, node",
    [(2**100, ["integer", str(2**100)]), (True, ["integer", "1"]), ("42", ["integer", "42"]),
     (" -12", ["integer", "-12"]), ("1_000", ["integer", "1000"])],
)
def test_integer(pool, arg, node):
    assert pool.integer(arg).node() == node


@pytest.mark.parametrize("bad", ["12a", "_1", "--1", "1-", ""])
def test_integer_rejects_non_integer_text(pool, bad):
    with pytest.raises(OverflowError) as info:
        pool.integer(bad)
    assert str(info.value) == "integer literal out of range or invalid: " + str(bad)


@pytest.mark.parametrize("bad", [2.5, None, 1j, [1]])
def test_integer_of_another_type_says_so(pool, bad):
    with pytest.raises(OverflowError) as info:
        pool.integer(bad)
    assert str(info.value) == f"expected an int or the decimal text of one, not '{type(bad).__name__}': {bad}"


def test_rational(pool):
    assert pool.rational(6, 4).node() == ["rational", "3", "2"]
    assert pool.rational(4, 2) != pool.integer(2)
    assert pool.rational(1, -2).node() == ["rational", "-1", "2"]
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        pool.rational(1, 0)
    # Integers of any size, in lowest terms as I(p)/I(q) has them.
    for p, q_ in [(2**64, 1), (10**30, 3 * 10**40), (-(3**300), 2**70 * 3**5), (2**63, -(2**65))]:
        f = Fraction(p, q_)
        assert pool.rational(p, q_).node() == ["rational", str(f.numerator), str(f.denominator)]
    with pytest.raises(TypeError, match="^argument 'q': 'float' object cannot be interpreted as an integer$"):
        pool.rational(1, 2.0)


RANGE = "prec takes 1 to 2147483391 bits"


@pytest.mark.parametrize("prec, exc, msg", [(0, ValueError, f"precision out of range: {RANGE}"),
                                            (2**31 - 256, ValueError, f"precision out of range: {RANGE}"),
                                            (2**31, ValueError, f"overflow: {RANGE}"),
                                            (2**32, ValueError, "argument 'prec': must be an integer from 1 to 2147483391"),
                                            (-1, ValueError, "argument 'prec': must be an integer from 1 to 2147483391")])
def test_float_precision_errors_are_ordinary_exceptions(pool, prec, exc, msg):
    with pytest.raises(exc) as info:
        pool.float(1.0, prec)
    if msg:
        assert str(info.value) == msg


def test_float(pool):
    a, b = pool.float(0.1), pool.float(0.1, 100)
    assert a != b and a == pool.float(0.1, None)
    assert pool.float(1) == pool.float(1.0)
    assert pool.float(1.0, 2**31 - 257).node_tag() == "other"


@pytest.mark.parametrize("text, value", [("0.1", 0.1), (" -2.5e-3 ", -2.5e-3), ("1e400", math.inf), ("nan", math.nan),
                                         ("0x1p-1074", None), ("1_000.5", 1000.5)])
def test_float_of_a_decimal_text_is_the_double_nearest_it(pool, text, value):
    """As float() reads the text: at any precision the node holds that double,
    not the decimal itself (0.1 at 100 bits is the double 0.1)."""
    if value is None:
        with pytest.raises(ValueError, match="could not convert string to float"):
            pool.float(text)
        return
    for prec in (None, 100):
        e = pool.float(text, prec)
        assert e == pool.float(value, prec)
        got = quenlith.eval_expr(e, {})
        assert got == value or (math.isnan(value) and math.isnan(got))


@pytest.mark.parametrize("bad, exc", [("", ValueError), ("0.1.2", ValueError), ("½", ValueError), (None, TypeError)])
def test_float_refuses_what_float_refuses(pool, bad, exc):
    with pytest.raises(exc):
        pool.float(bad)


def test_compound_builders(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert pool.add([]).node() == ["add", []] and pool.mul([]).node() == ["mul", []]
    assert pool.add([x]).node() == ["add", [x]]
    assert pool.add([y, x]) == pool.add([x, y]) == x + y
    assert pool.mul((x, y)) == x * y
    assert pool.func("sin", [x]) == quenlith.sin(x)
    assert pool.pos_infinity() == pool.symbol("\u221e", "positive")
    assert pool.pred_and([x, y]).node() == ["predicate", "and", [x, y]]
    assert pool.pred_or([x]).node() == ["predicate", "or", [x]]
    assert pool.pred_not(x).node() == ["predicate", "not", [x]]
    assert pool.pred_false().node() == ["predicate", "false", []]
    for meth, kind in [("lt", "lt"), ("le", "le"), ("gt", "gt"), ("ge", "ge"), ("pred_eq", "eq"), ("pred_ne", "ne")]:
        assert getattr(pool, meth)(x, y).node() == ["predicate", kind, [x, y]]
    with pytest.raises(TypeError, match="argument 'args'"):
        pool.add([x, 1])


def test_methods_refuse_other_pools_without_interning(pool):
    x = pool.symbol("x")  # id 0
    q = quenlith.ExprPool()
    y = q.symbol("y")
    calls = [lambda: pool.add([x, y]), lambda: pool.mul([y]), lambda: pool.func("f", [y]), lambda: pool.big_o(y),
             lambda: pool.lt(x, y), lambda: pool.ge(y, x), lambda: pool.pred_and([x, y]), lambda: pool.pred_not(y),
             lambda: pool.forall(y, x), lambda: pool.exists(x, y)]
    # The hash depends on the id alone: hashes of a fresh pool's nodes name ids 0, 1, 2, ...
    fresh = quenlith.ExprPool()
    id_hashes = [hash(fresh.integer(k)) for k in range(len(calls) + 1)]
    for i, call in enumerate(calls):
        with pytest.raises(quenlith.PoolError):
            call()
        # Nothing was interned by the failed call: the next new node has id i + 1.
        assert hash(pool.integer(10**6 + i)) == id_hashes[i + 1]


def test_context_manager(pool):
    with pool as p:
        assert p is pool
    assert pool.__exit__(None, None, None) is False
    with pytest.raises(KeyError):
        with pool:
            raise KeyError("propagates")
    assert pool.symbol("z").node_tag() == "symbol"


def test_pool_lives_while_its_expressions_do():
    import sys

    p = quenlith.ExprPool()
    base = sys.getrefcount(p)
    x = p.symbol("x")
    e = x + 1
    assert sys.getrefcount(p) == base + 2
    del x, e
    gc.collect()
    assert sys.getrefcount(p) == base
