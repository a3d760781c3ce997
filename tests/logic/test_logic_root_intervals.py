import random
from fractions import Fraction

import pytest
import sympy

import quenlith as q

X = sympy.Symbol("x")


def ends(iv):
    return Fraction(*map(int, iv.lo_exact())), Fraction(*map(int, iv.hi_exact()))


def roots_in(roots, lo, hi):
    """How many of sympy's exact real roots lie in the closed [lo, hi]."""
    lo, hi = sympy.Rational(lo.numerator, lo.denominator), sympy.Rational(hi.numerator, hi.denominator)
    return sum(1 for r in roots if bool(lo <= r) and bool(r <= hi))


def check_isolating(intervals, polys):
    """Each closed interval holds exactly one distinct real root of the
    product, and together they hold them all."""
    prod = sympy.Mul(*polys)
    roots = sorted(set(sympy.real_roots(sympy.Poly(prod, X))), key=lambda r: float(r)) if prod.has(X) else []
    assert len(intervals) == len(roots)
    for iv in intervals:
        lo, hi = ends(iv)
        assert lo <= hi
        assert roots_in(roots, lo, hi) == 1, (lo, hi)


def build(p, x, coeffs):
    return p.add([p.integer(c) * x**i for i, c in enumerate(coeffs)])


@pytest.mark.parametrize(
    "coeff_lists",
    [
        [[0, -5], [1, 3]],  # −5x and 3x + 1: −1/3 beside the exact root 0
        [[-2, 0, 1], [-1, 1]],  # x² − 2 and x − 1: √2 beside the exact root 1
        [[0, -2, -6, 1, 3]],  # x·(3x + 1)·(x² − 2)
        [[-1, 1], [-2, 1], [-6, 0, 1]],  # 1, 2 and ±√6
    ],
)
def test_cad_lift_intervals_hold_exactly_one_root(coeff_lists):
    p = q.ExprPool()
    x = p.symbol("x")
    polys = [build(p, x, c) for c in coeff_lists]
    check_isolating(q.cad_lift(polys, x), [sum(c * X**i for i, c in enumerate(cs)) for cs in coeff_lists])


def test_issue_case_has_no_interval_holding_two_roots():
    p = q.ExprPool()
    x = p.symbol("x")
    ivs = q.cad_lift([-5 * x, 3 * x + 1], x)
    assert [ends(iv) for iv in ivs][1] == (0, 0)
    lo, hi = ends(ivs[0])
    assert lo < Fraction(-1, 3) < hi < 0


def test_random_lifts_and_real_roots_against_sympy():
    rng = random.Random(7)
    p = q.ExprPool()
    x = p.symbol("x")
    for _ in range(60):
        coeff_lists = []
        for _ in range(rng.randint(1, 3)):
            deg = rng.randint(1, 4)
            c = [rng.randint(-6, 6) for _ in range(deg + 1)]
            if c[-1] == 0:
                c[-1] = rng.choice([-2, -1, 1, 3])
            if rng.random() < 0.4:
                c[0] = 0  # a root at 0 beside the others
            coeff_lists.append(c)
        polys = [build(p, x, c) for c in coeff_lists]
        sp = [sum(c * X**i for i, c in enumerate(cs)) for cs in coeff_lists]
        check_isolating(q.cad_lift(polys, x), sp)
        check_isolating(q.real_roots(p.mul(polys), x), sp)
