"""RationalFunction normal forms and arithmetic."""

import random

import pytest
from hypothesis import given, settings, strategies as st

import quenlith as q
from quenlith import RationalFunction, UniPoly


@pytest.fixture
def pxy():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def same_parts(u, v):
    return (u.numer() - v.numer()).is_zero() and (u.denom() - v.denom()).is_zero()


def parts_are(r, numer, denom, vs):
    """r's normal form is exactly numer / denom, both given as expressions."""
    mp = lambda e: q.MultiPoly.from_symbolic(e, vs)  # noqa: E731
    return (r.numer() - mp(numer)).is_zero() and (r.denom() - mp(denom)).is_zero()


def test_normal_forms(pxy):
    pool, x, y = pxy
    cases = [
        (x ** 2 - 1, x - 1, [x], "1 + x0"),
        (2 * x, pool.integer(4), [x], "(x0) / (2)"),
        (pool.integer(1), pool.integer(-2), [x], "(-1) / (2)"),
        (x, -x, [x], "-1"),
        (x ** 2 - y ** 2, x + y, [x, y], "-x1 + x0"),
        (pool.integer(0), 3 * x - 6, [x], "0"),
        (pool.integer(0), 2 * y, [x, y], "(0) / (x1)"),
        (x, x * y, [x, y], "(1) / (x1)"),
        ((x - 1) * (x + 2) * 6, (x - 1) * (2 * x + 4) * -4, [x], "(-3) / (4)"),
    ]
    for n, d, vs, text in cases:
        r = RationalFunction.from_symbolic(n, d, vs)
        assert repr(r) == f"RationalFunction({text})", (n, d)
    r = RationalFunction.from_symbolic(x, x * y, [x, y])
    assert (str(r), str(r.denom()), str(r.numer())) == ("(1) / (y)", "y", "1")


def test_constructor_from_unipolys(pxy):
    pool, x, y = pxy
    r = RationalFunction(UniPoly.from_symbolic(x ** 2 - 1, x), UniPoly.from_symbolic(x - 1, x))
    assert parts_are(r, x + 1, pool.integer(1), [x])
    with pytest.raises(q.ConversionError, match="denominator is zero") as ei:
        RationalFunction(UniPoly.from_symbolic(x, x), UniPoly.from_coefficients([], x))
    assert ei.value.code == "E-POLY-007"
    # Polynomials in different variables would be cancelled as if one.
    with pytest.raises(ValueError, match="RationalFunction: numer and denom must share one variable"):
        RationalFunction(UniPoly.from_symbolic(x, x), UniPoly.from_symbolic(y, y))
    with pytest.raises(TypeError, match="denom"):
        RationalFunction(UniPoly.from_symbolic(x, x), x)


def test_failures(pxy):
    pool, x, y = pxy
    with pytest.raises(q.ConversionError, match="denominator is zero"):
        RationalFunction.from_symbolic(x, pool.integer(0), [x])
    with pytest.raises(q.ConversionError, match="function 'sin'") as ei:
        RationalFunction.from_symbolic(q.sin(x), pool.integer(0), [x])
    assert ei.value.code == "E-POLY-006"
    a = RationalFunction.from_symbolic(x, x + 1, [x])
    zero = RationalFunction.from_symbolic(pool.integer(0), x, [x])
    assert zero.is_zero() and not a.is_zero()
    with pytest.raises(q.ConversionError, match="denominator is zero"):
        a / zero
    with pytest.raises(ValueError, match="MultiPoly arithmetic requires matching variable lists"):
        RationalFunction.from_symbolic(x, y, [x, y]) + RationalFunction.from_symbolic(x, y, [y, x])
    for op in [lambda: a + 1, lambda: 1 + a, lambda: a + q.MultiPoly.from_symbolic(x, [x])]:
        with pytest.raises(TypeError):
            op()
    one = pool.integer(1)
    assert parts_are(a + RationalFunction.from_symbolic(one, x + 1, [x]), one, one, [x])
    half = RationalFunction.from_symbolic(x, pool.integer(2), [x])
    assert parts_are(-half, -x, pool.integer(2), [x])


def random_rf(rng, pool, vs):
    def poly():
        e = pool.integer(rng.randint(-3, 3))
        for _ in range(3):
            t = pool.integer(rng.randint(-4, 4))
            for v in vs:
                t = t * v ** rng.randint(0, 2)
            e = e + t
        return e

    d = poly()
    while q.MultiPoly.from_symbolic(d, vs).is_zero():
        d = poly()
    return RationalFunction.from_symbolic(poly(), d, vs)


def same(u, v):
    # Zero keeps a multivariate denominator, so only nonzero forms are unique.
    if u.is_zero() or v.is_zero():
        return u.is_zero() and v.is_zero()
    return same_parts(u, v)


@settings(max_examples=40, deadline=None)
@given(st.integers(0, 2**32))
def test_field_identities_hold_in_normal_form(seed):
    # The normal form is unique, so equal rational functions have equal parts.
    rng = random.Random(seed)
    pool = q.ExprPool()
    vs = [pool.symbol("x"), pool.symbol("y")]
    a, b, c = (random_rf(rng, pool, vs) for _ in range(3))
    assert same((a + b) - b, a)
    assert same(a * (b + c), a * b + a * c)
    if not b.is_zero():
        assert same((a * b) / b, a)
        assert parts_are(b / b, pool.integer(1), pool.integer(1), vs)
