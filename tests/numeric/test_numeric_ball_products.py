"""Products and quotients of balls: the result holds the exact range of the
products (quotients) of the points, and each of its ends lies within a few
roundings of that range's end, however near 0 that end is (a product of
positive balls a few to a hundred times wide is positive, so its log has a
value). The exact range is the interval of the end products, in Fractions."""
import itertools
import random
from fractions import Fraction

import mpmath
import pytest

import quenlith as q

# (lo, hi) of x and of y
CASES = [((1.0, 10.0), (1.0, 10.0)), ((0.1, 1.9), (0.1, 1.9)), ((1.0, 81.0), (2.5, 4.5)), ((1.0, 100.0), (1.0, 100.0)),
         ((2.0, 9.0), (0.5, 3.0))]


def ball(lo, hi, prec=128):
    return q.ArbBall((lo + hi) / 2, (hi - lo) / 2, prec)


def ends(b):
    """The exact ends of a ball made from a double midpoint and radius."""
    return Fraction(b.mid) - Fraction(b.rad), Fraction(b.mid) + Fraction(b.rad)


@pytest.mark.parametrize("bx, by", CASES, ids=[f"{c[0]}*{c[1]}" for c in CASES])
def test_log_of_a_product_of_positive_balls(bx, by):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    a, b = ball(*bx), ball(*by)
    r = q.interval_eval(q.log(x * y), {x: a, y: b})
    # The ends the balls hold (1.9 - 0.1 is not 1.8 in doubles).
    (alo, ahi), (blo, bhi) = ends(a), ends(b)
    with mpmath.workdps(30):
        lo = mpmath.log(mpmath.mpf(alo.numerator) * blo.numerator / (alo.denominator * blo.denominator))
        hi = mpmath.log(mpmath.mpf(ahi.numerator) * bhi.numerator / (ahi.denominator * bhi.denominator))
    assert r.lo <= lo and r.hi >= hi
    assert r.hi - r.lo < 2 * (hi - lo) + 1e-9


# Each end of a result may lie outside the exact one by this relative
# distance: a few roundings at 53 bits, magnified by the at most 2^8 between
# the ends that a ball at its precision keeps without more bits.
REL = Fraction(1, 2**40)


def check_ends(r, want_lo, want_hi, what):
    lo, hi = Fraction(r.lo), Fraction(r.hi)
    assert lo <= want_lo and hi >= want_hi, what
    assert want_lo - lo <= REL * abs(want_lo), (what, float(want_lo), r.lo)
    assert hi - want_hi <= REL * abs(want_hi), (what, float(want_hi), r.hi)


def corner_range(factors):
    """The exact range of a product of intervals: its extreme end products."""
    products = [Fraction(1)]
    for lo, hi in factors:
        products = [v * e for v in products for e in (lo, hi)]
    return min(products), max(products)


def inverse(lo, hi):
    assert lo > 0 or hi < 0
    return 1 / hi, 1 / lo


@pytest.mark.parametrize(
    "make, want",
    [
        (lambda p, x, y: (x * y, {x: ball(1.0, 10.0), y: ball(1.0, 10.0)}), (1, 100)),
        (lambda p, x, y: (x ** 4 * (y + p.rational(7, 2)), {x: ball(1.0, 3.0), y: ball(-1.0, 1.0)}),
         (Fraction(5, 2), Fraction(729, 2))),
        (lambda p, x, y: (x * y ** -1, {x: ball(1.0, 10.0), y: ball(1.0, 10.0)}), (Fraction(1, 10), 10)),
        (lambda p, x, y: (-x * y, {x: ball(1.0, 3.0), y: ball(-2.0, 1.0)}), (-3, 6)),
        (lambda p, x, y: (x * y * p.integer(3), {x: ball(0.0, 2.0), y: ball(1.0, 5.0)}), (0, 30)),
    ],
    ids=["product", "power-times-sum", "quotient", "across-0", "zero-end"],
)
def test_interval_products_keep_their_ends(make, want):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    expr, bindings = make(p, x, y)
    check_ends(q.interval_eval(expr, bindings), Fraction(want[0]), Fraction(want[1]), str(expr))
    # The operator of the balls themselves, too.
    if want == (1, 100):
        check_ends(ball(1.0, 10.0) * ball(1.0, 10.0), Fraction(1), Fraction(100), "ArbBall *")


def random_ball(rng, prec):
    """A ball of one of the kinds that products treat apart, with exact
    double ends: of one sign, across 0, with ends far apart (up to 2^40, on
    one side of 0 or across it), with near ends, exact, or with an end 0."""
    kind = rng.choice(["one-sign", "across", "far", "far-across", "narrow", "exact", "zero-end"])
    sign = rng.choice([-1.0, 1.0])
    mag = rng.uniform(0.25, 4.0) * 2.0 ** rng.randint(-20, 20)
    if kind == "one-sign":
        lo = mag
        hi = lo * rng.uniform(1.001, 300.0)
        mid, rad = (lo + hi) / 2, (hi - lo) / 2
    elif kind == "across":
        rad = mag
        mid = rad * rng.uniform(-0.99, 0.99)
    elif kind in ("far", "far-across"):
        # m of 12 bits keeps m·(1 ± 2^-k) exact in a double.
        m = rng.randint(2**11, 2**12) * 2.0 ** rng.randint(-30, 10)
        small = m * 2.0 ** -rng.randint(10, 40)
        mid, rad = m, (m - small if kind == "far" else m + small)
    elif kind == "narrow":
        mid, rad = mag, mag * 2.0 ** -rng.randint(20, 50)
    elif kind == "exact":
        mid, rad = mag, 0.0
    else:
        mid = rad = mag
    return q.ArbBall(sign * mid, rad, prec), kind


def test_random_products_and_quotients_are_their_exact_end_ranges():
    rng = random.Random(9601)
    for trial in range(400):
        prec = rng.choice([53, 128])
        (a, ka), (b, kb), (c, kc) = (random_ball(rng, prec) for _ in range(3))
        what = (trial, ka, kb, kc, prec)
        ea, eb, ec = ends(a), ends(b), ends(c)
        check_ends(a * b, *corner_range([ea, eb]), what)
        check_ends(b * a, *corner_range([ea, eb]), what)
        divides = eb[0] > 0 or eb[1] < 0
        if divides:
            check_ends(a / b, *corner_range([ea, inverse(*eb)]), what)
        # A product of three in every order the pool may hold its factors,
        # flat and nested, is one ball.
        seen = set()
        for order in itertools.permutations(range(3)):
            p = q.ExprPool()
            p.symbol("w") * p.symbol("v")
            syms = [None] * 3
            for i in order:
                syms[i] = p.symbol("xyz"[i])
            x, y, z = syms
            bind = {x: a, y: b, z: c}
            for expr in (p.mul([x, y, z]), p.mul([p.mul([x, y]), z]), p.mul([x, p.mul([z, y])])):
                r = q.interval_eval(expr, bind, prec)
                check_ends(r, *corner_range([ea, eb, ec]), what)
                seen.add((r.mid, r.rad, r.lo, r.hi))
            if divides:
                check_ends(q.interval_eval(x * z / y, bind, prec), *corner_range([ea, ec, inverse(*eb)]), what)
        assert len(seen) == 1, what
