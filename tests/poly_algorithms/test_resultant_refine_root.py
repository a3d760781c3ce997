import random
from fractions import Fraction

import pytest

import quenlith as q
from referee import rational


@pytest.fixture
def pool():
    return q.ExprPool()


def test_resultant_eliminates_the_variable(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    p = x**2 + y**2 - 1
    r = q.resultant(p, y - x, y)
    assert isinstance(r, q.DerivedResult)
    assert [s["rule"] for s in r.steps] == ["Resultant"]
    # The resultant in x vanishes exactly where the two curves meet: x^2 = 1/2.
    poly = q.UniPoly.from_symbolic(r.value, x)
    coeffs = poly.coefficients()
    assert len(coeffs) == 3 and coeffs[1] == 0 and Fraction(coeffs[0], coeffs[2]) == Fraction(-1, 2)
    c = q.resultant(x**2 - 2, x - 1, x)
    assert rational(c.value) in (-1, 1)


def test_refine_root_contains_each_root(pool):
    x = pool.symbol("x")
    random.seed(7)
    for _ in range(5):
        roots = random.sample(range(-20, 21), 3)
        e = (x - roots[0]) * (x - roots[1]) * (x - roots[2]) * (x**2 - 2)
        want = sorted(roots + [-(2**0.5), 2**0.5])
        intervals = q.real_roots(e, x)
        assert len(intervals) == len(want)
        for iv, r in zip(intervals, want):
            b = q.refine_root(e, iv, x)
            assert b.mid - b.rad <= r <= b.mid + b.rad
            assert b.rad < 1e-12


def test_refine_root_errors(pool):
    x = pool.symbol("x")
    e = x**2 - 2
    iv = q.real_roots(e, x)[1]
    with pytest.raises(TypeError):
        q.refine_root(e, iv, x, 53)
    with pytest.raises(TypeError, match="interval"):
        q.refine_root(e, "not an interval", x)
    with pytest.raises(ValueError, match="does not isolate a root"):
        q.refine_root(x**2 + 1, iv, x)
    with pytest.raises(q.RealRootError) as err:
        q.refine_root(q.sin(x), iv, x)
    assert err.value.code == "E-ROOT-001"
