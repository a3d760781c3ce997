import itertools
import math
from fractions import Fraction

import mpmath
import pytest

import quenlith as q


def test_ball_basics():
    assert q.ArbBall(1.0, -0.5).rad == 0.5
    b = q.ArbBall(2)
    assert b.is_exact() and repr(b) == str(b) == "ArbBall(2.000000 \u00b1 0.00e0)"
    assert repr(q.ArbBall(1e20, 1e-10)) == "ArbBall(100000000000000000000.000000 \u00b1 1.00e-10)"
    assert repr(q.ArbBall(1.0, 12.5)) == "ArbBall(1.000000 \u00b1 1.25e1)"
    c = q.ArbBall(1.0, 0.5)
    assert c.contains(1.5) and c.contains(0.5) and not c.contains(1.6) and not c.contains(float("nan"))
    assert (c.lo, c.hi, c.mid) == (0.5, 1.5, 1.0)
    n = -c
    assert (n.mid, n.rad) == (-1.0, 0.5)
    s = q.ArbBall(1.0) + q.ArbBall(2.0)
    assert s.mid == 3.0 and s.rad == 3.0 * 2.0 ** -128
    assert (q.ArbBall(3.0) - q.ArbBall(1.0)).mid == 2.0
    assert (q.ArbBall(3.0) * q.ArbBall(2.0, 0.5)).contains(7.5)
    d = q.ArbBall(1.0) / q.ArbBall(1.5, 0.5)
    assert d.mid == 0.75 and d.rad == pytest.approx(0.25)


def test_ball_refusals():
    with pytest.raises(ValueError, match="^log undefined for a ball containing non-positive values$"):
        q.ArbBall(0.5, 0.5).log()
    assert q.ArbBall(0.0).sqrt().is_exact()
    with pytest.raises(ValueError, match="^sqrt undefined for a ball containing negative values$"):
        q.ArbBall(-1.0, 0.5).sqrt()
    with pytest.raises(ZeroDivisionError, match="^division by a ball containing zero$"):
        q.ArbBall(1.0) / q.ArbBall(0.0, 1.0)
    with pytest.raises(TypeError):
        q.ArbBall(1.0) + 1.0
    with pytest.raises(TypeError):
        1.0 + q.ArbBall(1.0)
    with pytest.raises(TypeError, match="rad"):
        q.ArbBall(1.0, None)
    with pytest.raises(ValueError, match="^argument 'prec': must be an integer from 1 to 2147483391$"):
        q.ArbBall(1.0, 0.0, -1)
    for prec in (0, 2**31):
        with pytest.raises(ValueError, match="^precision out of range: prec takes 1 to 2147483391 bits$"):
            q.ArbBall(1.0, 0.0, prec)


def test_ball_functions_enclose():
    e = q.ArbBall(0.0, 1.0).exp()
    assert e.contains(math.exp(-1)) and e.contains(math.e)
    assert q.ArbBall(0.0, 0.1).sin().contains(math.sin(0.1))
    assert q.ArbBall(0.0).cos().contains(1.0)
    assert q.ArbBall(9.0, 1.0).sqrt().contains(math.sqrt(8.0))


def test_interval_eval_cases():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    # An unbound symbol is named, as eval_expr names it.
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic: the symbol x is "
                                         "unbound$"):
        q.interval_eval(x, {})
    r = q.interval_eval(x + p.integer(1), {x: q.ArbBall(1.0, 0.1)})
    assert r.mid == 2.0 and r.rad >= 0.1
    with pytest.raises(TypeError, match="ArbBall"):
        q.interval_eval(x, {x: 1.0})
    with pytest.raises(TypeError, match="bindings"):
        q.interval_eval(x, [])
    # An even power of a ball around 0 starts at 0: [0, 1].
    sq = q.interval_eval(x ** p.integer(2), {x: q.ArbBall(0.0, 1.0)})
    assert (sq.mid, sq.rad) == (0.5, 0.5)
    root = q.interval_eval(x ** p.rational(1, 2), {x: q.ArbBall(6.5, 2.5)})
    assert root.contains(2.0) and root.contains(3.0)
    # A base reaching below 0 has no real power there but for an exact
    # integer exponent: refused, as sqrt of it is.
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
        q.interval_eval(x ** y, {x: q.ArbBall(0.0, 1.0), y: q.ArbBall(1.0, 0.5)})
    with pytest.raises(ValueError):
        q.interval_eval(x ** p.integer(2 ** 64), {x: q.ArbBall(1.0)})
    assert q.interval_eval(x ** p.integer(-(2 ** 63)), {x: q.ArbBall(1.0)}).mid == 1.0
    with pytest.raises(ValueError):
        q.interval_eval(q.tan(x), {x: q.ArbBall(0.5)})
    assert q.interval_eval(p.float(0.1, 53), {}).is_exact()
    assert q.interval_eval(p.float(1 / 3, 200), {}, prec=200).is_exact()
    # Rounded to fewer bits, the Float node's value stays inside.
    low = q.interval_eval(p.float(1 / 3, 53), {}, prec=20)
    assert not low.is_exact() and low.contains(1 / 3)
    e = q.sin(x) + p.integer(1)
    a = q.interval_eval(e, {x: q.ArbBall(0.25)}, prec=None)
    b = q.interval_eval(e, {x: q.ArbBall(0.25)}, prec=128)
    assert (a.mid, a.rad) == (b.mid, b.rad)
    z = p.integer(0)
    branch = q.piecewise([(p.gt(x, z), x)], y)
    assert q.interval_eval(branch, {x: q.ArbBall(1.0, 0.5)}).mid == 1.0
    with pytest.raises(ValueError):
        q.interval_eval(q.piecewise([(q.And(p.gt(x, z), p.gt(y, z)), x)], x), {x: q.ArbBall(1.0)})


def test_a_negative_power_of_exactly_zero_has_no_value():
    # At the point 0 these have no value; a ball around 0 still encloses
    # every value near it (sin of them lies in [-1, 1]).
    p = q.ExprPool()
    x = p.symbol("x")
    cases = [x ** -1, q.sin(x ** -1), q.sin(x) / x, x ** p.rational(-1, 2), q.cos(x ** -2) + x]
    for e in cases:
        with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
            q.interval_eval(e, {x: q.ArbBall(0.0)})
    near = q.interval_eval(q.sin(x ** -1), {x: q.ArbBall(0.0, 0.5)})
    for t in (0.1, 0.3, 0.49):
        assert near.contains(math.sin(1 / t))
    assert q.interval_eval(x ** 2 * x ** -1, {x: q.ArbBall(2.0)}).contains(2.0)


def _non_integer_powers_of_negatives(p):
    x, y, i, r = p.symbol("x"), p.symbol("y"), p.integer, p.rational
    # (expression, bindings, the power inside it as mpmath computes it there)
    return [
        (q.cos(x ** r(1, 2)), {x: -2.0}, ("-2", "1/2")),
        (q.cos(i(-1) ** r(1, 2)), {}, ("-1", "1/2")),
        (q.cos(i(-8) ** r(1, 3)), {}, ("-8", "1/3")),
        (q.abs(x ** r(3, 2)), {x: -0.5}, ("-0.5", "3/2")),
        (q.tanh(x ** y), {x: -2.0, y: 0.5}, ("-2", "0.5")),
        ((x - i(3)) ** y, {x: 1.0, y: q.ArbBall(0.5, 0.25)}, ("-2", "0.75")),
    ]


@pytest.mark.parametrize("k", range(6))
def test_a_negative_base_to_a_non_integer_power_has_no_real_value(k):
    # The bounded functions above such a power would take the whole line for
    # a real argument: cos(sqrt(-2)) = cosh(sqrt(2)) lies outside [-1, 1].
    import mpmath

    p = q.ExprPool()
    e, bindings, (base, exp) = _non_integer_powers_of_negatives(p)[k]
    balls = {s: (v if isinstance(v, q.ArbBall) else q.ArbBall(v)) for s, v in bindings.items()}
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
        q.interval_eval(e, balls)
    with mpmath.workdps(30):
        power = mpmath.power(mpmath.mpf(base), mpmath.mpf(Fraction(exp).numerator) / Fraction(exp).denominator)
        assert abs(mpmath.im(power)) > 0.1
    if k < 2:
        cosine = mpmath.cos(power)
        assert abs(mpmath.im(cosine)) < 1e-25 and mpmath.re(cosine) > 1


def _bases_reaching_below_zero(p):
    x, y, r = p.symbol("x"), p.symbol("y"), p.rational
    across = q.ArbBall(-0.5, 1.0, 128)
    # (expression, bindings, a point of the base ball below 0, the exponent there)
    return [
        (x ** r(1, 3), {x: across}, -1.0, 1 / 3),
        (q.cos(x ** r(1, 3)), {x: across}, -1.0, 1 / 3),
        (x ** r(2, 3), {x: across}, -0.25, 2 / 3),
        (q.sin(x ** r(-1, 3)) + x, {x: across}, -1.5, -1 / 3),
        # Every point of the base is negative; the exponent's ball holds 0.
        (q.cos(x ** q.sin(x)), {x: q.ArbBall(-96.75, 0.46, 128)}, -96.75, math.sin(-96.75)),
        (q.exp(x ** y), {x: across, y: q.ArbBall(2.0, 0.5)}, -1.0, 2.25),
    ]


@pytest.mark.parametrize("k", range(6))
def test_a_base_ball_reaching_below_zero_has_no_non_integer_power(k):
    """These gave 0 ± inf, or a bounded ball (0 ± 1 under cos) for values
    that are not real on part of the ball or all of it."""
    import mpmath

    p = q.ExprPool()
    e, bindings, base, exp = _bases_reaching_below_zero(p)[k]
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
        q.interval_eval(e, bindings)
    with mpmath.workdps(30):
        assert abs(mpmath.im(mpmath.power(mpmath.mpf(base), mpmath.mpf(exp)))) > 1e-3


def test_bases_clear_of_negatives_keep_their_powers():
    import mpmath

    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    # Down to 0 but not below, and exact integer exponents of any node.
    b = q.interval_eval(x ** p.rational(1, 3), {x: q.ArbBall(1.0, 1.0)})
    assert b.contains(0.0) and b.lo <= float(mpmath.cbrt(2)) <= b.hi
    assert q.interval_eval(x ** y, {x: q.ArbBall(-0.5, 1.0), y: q.ArbBall(3.0)}).contains(0.125)
    assert q.interval_eval(x ** p.float(2.0, 53), {x: q.ArbBall(-0.5, 1.0)}).contains(2.25)


def test_non_integer_power_cases_count():
    assert len(_non_integer_powers_of_negatives(q.ExprPool())) == 6
    assert len(_bases_reaching_below_zero(q.ExprPool())) == 6


def test_negative_bases_keep_their_integer_powers():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    assert q.interval_eval(x ** p.integer(3), {x: q.ArbBall(-2.0)}).contains(-8.0)
    assert q.interval_eval(x ** y, {x: q.ArbBall(-2.0), y: q.ArbBall(2.0)}).contains(4.0)
    c = q.interval_eval(q.cos(x ** p.integer(-1)), {x: q.ArbBall(-0.5)})
    assert c.lo <= math.cos(-2.0) <= c.hi and c.hi - c.lo < 1e-15


def _squared(b, times):
    for _ in range(times):
        b = b * b
    return b


@pytest.mark.parametrize(
    "make, exact",
    [
        # 2^(2^40) overflows MPFR's exponent range: the ball must still hold
        # it, and what is computed from it must hold the exact results.
        (lambda: _squared(q.ArbBall(2.0), 40), 1e308),
        (lambda: _squared(q.ArbBall(2.0), 40) - _squared(q.ArbBall(2.0), 40), 0.0),
        (lambda: q.ArbBall(0.0) * _squared(q.ArbBall(2.0), 40), 0.0),
        (lambda: q.ArbBall(1.0, math.inf).exp(), 5.0),
        (lambda: q.ArbBall(1.0, math.inf).exp(), 0.0),
    ],
)
def test_unbounded_results_are_the_whole_line(make, exact):
    b = make()
    assert b.contains(exact)
    assert math.isinf(b.rad) and not math.isnan(b.mid)


@pytest.mark.parametrize("method", ["log", "sqrt"])
@pytest.mark.parametrize("ball", [q.ArbBall(1.0, math.inf), q.ArbBall(-math.inf)])
def test_infinite_lower_end_is_outside_the_domain(method, ball):
    with pytest.raises(ValueError, match=f"^{method} undefined for a ball containing"):
        getattr(ball, method)()


def test_interval_eval_holds_the_value_at_infinite_ends():
    import mpmath

    p = q.ExprPool()
    x = p.symbol("x")
    # x^-3 over [0.13, 0.25] was the whole line under the product rule, and
    # its power with a non-integer exponent refused for the negatives that
    # line holds; the ball of the power of a positive base holds its values.
    e = (x ** p.integer(-3)).pow_expr(p.rational(-3, 2))
    for ball, points in ((q.ArbBall(0.19, 0.06), (0.131, 0.19, 0.249)), (q.ArbBall(0.19, 0.01), (0.185, 0.195))):
        r = q.interval_eval(e, {x: ball})
        for v in points:
            assert r.contains(float(mpmath.power(mpmath.mpf(v) ** -3, mpmath.mpf(-3) / 2)))
    z = q.interval_eval(q.exp(q.exp(x)) * p.integer(0), {x: q.ArbBall(30.0)})
    assert z.contains(0.0)


def test_interval_eval_takes_gamma():
    import mpmath

    p = q.ExprPool()
    x = p.symbol("x")
    # Points inside the balls, on both sides of the extremum where there is one.
    for ball, points in ((q.ArbBall(0.5, 0.25), (0.26, 0.5, 0.74)), (q.ArbBall(-2.5, 0.4), (-2.89, -2.5, -2.11)),
                         (q.ArbBall(1.0, 0.6), (0.41, 1.4616321449683623, 1.59))):
        r = q.interval_eval(q.gamma(x), {x: ball})
        for v in points:
            assert r.contains(float(mpmath.gamma(v))), (ball, v)
    # A ball holding a pole has none.
    for ball in (q.ArbBall(0.0, 0.5), q.ArbBall(-2.0, 0.1), q.ArbBall(-2.5, 0.6)):
        with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
            q.interval_eval(q.gamma(x), {x: ball})


@pytest.mark.parametrize(
    "mid, rad, n",
    [(0.19, 0.06, -3), (0.19, 0.06, -4), (0.19, 0.06, 2), (2.0, 0.5, -4), (2.0, 0.5, 3), (-2.0, 0.5, 3),
     (-2.0, 0.5, -2), (-0.5, 1.0, 2), (-0.5, 1.0, 3), (0.0, 1.0, 4)],
)
def test_integer_powers_of_balls_are_their_end_powers(mid, rad, n):
    """x^n is monotone on each side of 0, so over [lo, hi] it is the interval
    of the end powers (from 0 for an even power of a ball around 0), as exact
    fractions give it: the ball holds it and is no wider than its rounding.
    The product rule gave 0 ± inf for x^-3 over [0.13, 0.25] and 8 ± 7.63 for
    x^3 over [1.5, 2.5]."""
    p = q.ExprPool()
    x = p.symbol("x")
    lo, hi = Fraction(mid) - Fraction(rad), Fraction(mid) + Fraction(rad)
    ends = [lo**n, hi**n]
    want = (0 if n % 2 == 0 and lo < 0 < hi else min(ends), max(ends))
    r = q.interval_eval(x ** p.integer(n), {x: q.ArbBall(mid, rad)})
    assert Fraction(r.lo) <= want[0] and Fraction(r.hi) >= want[1]
    width = want[1] - want[0]
    assert Fraction(r.hi) - Fraction(r.lo) <= width * (1 + Fraction(1, 2**50)) + Fraction(1, 2**100)


def _ends(mid, rad):
    return Fraction(mid) - Fraction(rad), Fraction(mid) + Fraction(rad)


_P = q.ExprPool()
_X = _P.symbol("x")
_I = _P.integer


def _power(n, also=lambda u: u):
    return lambda lo, hi, mp: (also(mp(lo) ** n), also(mp(hi) ** n))


@pytest.mark.parametrize(
    "expr, mid, rad, ends",
    [
        # Ends of one sign far apart: x^1000 over [0.9, 1.1] ends at 1.7e-46
        # and 2.5e41; a sum or product of it kept only the far one.
        (_X ** _I(1000) + _I(1), 1.0, 0.1, _power(1000, lambda u: u + 1)),
        (_X ** _I(1000) * _I(3), 1.0, 0.1, _power(1000, lambda u: 3 * u)),
        (_X ** _I(1000) - _I(2) ** _I(-200), 1.0, 0.1, _power(1000, lambda u: u - 2 ** -200)),
        (_X ** _I(1000) * _X ** _I(1000), 1.0, 0.1, _power(2000)),
        (q.log(_X ** _I(1000) + _I(1)), 1.0, 0.1, _power(1000, mpmath.log1p)),
        (q.log(q.exp(_X) + _I(1)), 49.75, 50.25,
         lambda lo, hi, mp: (mpmath.log1p(mpmath.exp(mp(lo))), mpmath.log1p(mpmath.exp(mp(hi))))),
        # Odd powers of balls around 0 run from a^n to b^n.
        (_X ** _I(79), 3.0, 4.0, _power(79)),
        (q.log(_X ** _I(79) + _I(2)), 3.0, 4.0, _power(79, lambda u: mpmath.log(u + 2))),
        (_X ** _I(3), 2.0**49, 2.0**49 + 1, _power(3)),
        (_X ** _I(45), 2.36, 3.54, _power(45)),
    ],
)
def test_each_end_of_a_ball_keeps_its_accuracy(expr, mid, rad, ends):
    """Each end of the result lies beyond the exact one and within 2^-40 of
    it (relative), or 2^-100 absolute: the near end of a ball whose ends lie
    far apart as well as the far one."""
    lo, hi = _ends(mid, rad)
    with mpmath.workdps(120):
        want = ends(lo, hi, lambda f: mpmath.mpf(f.numerator) / f.denominator)
        r = q.interval_eval(expr, {_X: q.ArbBall(mid, rad)})
        for got, exact, outward in ((r.lo, want[0], -1), (r.hi, want[1], 1)):
            err = (mpmath.mpf(got) - exact) * outward
            bound = abs(exact) * mpmath.mpf(2) ** -40 + mpmath.mpf(2) ** -100
            assert 0 <= err <= bound, (str(expr), got, exact)


def test_a_sum_of_balls_far_apart_keeps_its_logarithm():
    r = (q.ArbBall(0.0, 700.0).exp() + q.ArbBall(1.0)).log()
    assert r.lo >= 0 and r.hi == pytest.approx(700.0, rel=1e-15)


@pytest.mark.parametrize(
    "ball, points",
    [
        (q.ArbBall(0.0, 1e10), [0.0, math.pi / 2, -math.pi / 2, 12345.678]),
        (q.ArbBall(1.0, math.inf), [1.0, math.pi / 2, 1e300]),
        (q.ArbBall(1.5, 0.2), [1.3, math.pi / 2, 1.7]),  # sin crosses its top
        (q.ArbBall(0.0, 3.5), [-math.pi / 2, math.pi / 2, math.pi]),
        (q.ArbBall(2.0**80), [2.0**80]),
        (q.ArbBall(-(2.0**1000), 1.0), [-(2.0**1000)]),
    ],
)
def test_sine_and_cosine_stay_within_one(ball, points):
    import mpmath

    for f, mf in ((q.ArbBall.sin, mpmath.sin), (q.ArbBall.cos, mpmath.cos)):
        r = f(ball)
        assert -1.0 <= r.lo and r.hi <= 1.0 and r.rad <= 1.0, (ball, f, r)
        with mpmath.workprec(2000):
            for v in points:
                assert r.lo <= mf(mpmath.mpf(v)) <= r.hi, (ball, f, v)
    assert q.ArbBall(0.0, 1e10).sin().rad == 1.0


def test_an_argument_too_large_to_reduce_has_the_whole_range():
    p = q.ExprPool()
    huge = p.integer(2) ** p.integer(2**40)
    for f in (q.sin, q.cos):
        r = q.interval_eval(f(huge), {})
        assert (r.lo, r.hi) == (-1.0, 1.0)


def test_clamped_sine_turns_a_refusal_into_an_answer():
    import mpmath

    p = q.ExprPool()
    x = p.symbol("x")
    # x^x is about 10^43, its ball some 10^4 wide at 128 bits: the sine of it
    # is all of [-1, 1], and the logarithm's argument stays positive.
    r = q.interval_eval(q.log(q.sqrt(x) + q.sin(x**x)), {x: q.ArbBall(29.71875)})
    with mpmath.workprec(400):
        v = mpmath.mpf(29.71875)
        want = mpmath.log(mpmath.sqrt(v) + mpmath.sin(v**v))
    assert r.lo <= want <= r.hi and r.rad < 0.2


def _fr(v):
    return Fraction(v)


@pytest.mark.parametrize("prec", [2, 10, 53, 64, 128, 300])
def test_float_views_are_rounded_outward(prec):
    import mpmath
    import random

    p = q.ExprPool()
    rng = random.Random(prec)
    for _ in range(100):
        a, b = rng.randrange(-(10**30), 10**30), rng.randrange(1, 10**30)
        r = q.interval_eval(p.integer(a) / p.integer(b), {}, prec)
        exact = Fraction(a, b)
        assert _fr(r.lo) <= exact <= _fr(r.hi)
        # The radius takes in the rounding of the midpoint to a double.
        assert _fr(r.mid) - _fr(r.rad) <= exact <= _fr(r.mid) + _fr(r.rad)
        assert r.is_exact() or r.rad > 0
        assert _fr(r.lo) <= _fr(r.mid) <= _fr(r.hi)
    third = q.interval_eval(p.rational(1, 3), {}, prec)
    assert _fr(third.lo) < Fraction(1, 3) < _fr(third.hi) and third.rad > 0
    # exp(-1765) underflows every double but the smallest positive radius
    tiny = q.interval_eval(q.exp(p.integer(-1765)), {}, prec)
    assert not tiny.is_exact() and tiny.rad >= 5e-324
    with mpmath.workprec(200):
        assert tiny.lo <= mpmath.exp(-1765) <= tiny.hi


@pytest.mark.parametrize("prec", [53, 128, 300])
def test_mid_and_rad_hold_the_value(prec):
    """mid ± rad missed the value in most checks: the radius left out the
    rounding of the midpoint to a double. mpmath at 300 bits is the referee."""
    import mpmath

    p = q.ExprPool()
    x = p.symbol("x")
    i = p.integer
    a, b = q.ArbBall(0.1, 0.0, prec), q.ArbBall(3.0, 0.0, prec)
    with mpmath.workprec(400):
        cases = [
            (q.interval_eval(q.sqrt(i(2)), {}, prec), mpmath.sqrt(2)),
            (q.interval_eval(q.exp(p.rational(1, 3)), {}, prec), mpmath.exp(mpmath.mpf(1) / 3)),
            (q.interval_eval(q.log(i(3)) + q.sin(i(1)), {}, prec), mpmath.log(3) + mpmath.sin(1)),
            (q.interval_eval(q.cos(x) * x, {x: a}, prec), mpmath.cos(mpmath.mpf(0.1)) * mpmath.mpf(0.1)),
            (a / b, mpmath.mpf(0.1) / 3),
            (a * b - b, mpmath.mpf(0.1) * 3 - 3),
        ]
        for ball, want in cases:
            mid, rad = mpmath.mpf(ball.mid), mpmath.mpf(ball.rad)
            assert mid - rad <= want <= mid + rad, (ball, want)
            assert mpmath.mpf(ball.lo) <= want <= mpmath.mpf(ball.hi)


def _warmed_pool():
    """A pool that already holds a few hundred other expressions."""
    p = q.ExprPool()
    y = p.symbol("y")
    for k in range(1, 150):
        q.sin(y * p.integer(k)) + p.rational(k, k + 7)
        y ** p.integer(k) - p.integer(k)
    return p


# The terms of a sum, each monotone on the ball and with its value by
# mpmath, the function taken of the sum (increasing), and the ball of x:
# ends whose near one is 1 plus far less than the precision resolves beside
# the far one (1.1^1000 ~ 2^137), and a sum of plain terms.
def _power_term(n):
    return (lambda p, x: x ** p.integer(n), lambda v: v ** n)


def _number_term(num, den=1):
    return (lambda p, x: p.rational(num, den) if den != 1 else p.integer(num), lambda v: mpmath.mpf(num) / den)


_X_TERM = (lambda p, x: x, lambda v: v)
_EXP_TERM = (lambda p, x: q.exp(x), mpmath.exp)
_SUM_CASES = [
    ("x^1000 + 1", [_power_term(1000), _number_term(1)], "log", (1.0, 0.1)),
    ("1 + x^1000 + x^2000", [_number_term(1), _power_term(1000), _power_term(2000)], "log", (1.0, 0.1)),
    ("x^1000 + 1 + x^-1000", [_power_term(1000), _number_term(1), _power_term(-1000)], "log", (1.0, 0.1)),
    ("x^1000 + 2^-200 + 1", [_power_term(1000), _number_term(1, 2 ** 200), _number_term(1)], "log", (1.0, 0.1)),
    ("exp(x) + 1", [_EXP_TERM, _number_term(1)], "log", (49.75, 50.25)),
    ("x + 1/3 + 1/7", [_X_TERM, _number_term(1, 3), _number_term(1, 7)], "id", (0.5, 0.25)),
]


@pytest.mark.parametrize("name, terms, outer, ball", _SUM_CASES, ids=[c[0] for c in _SUM_CASES])
def test_a_sum_has_one_ball_in_every_order_of_its_terms(name, terms, outer, ball):
    """The sum built in every order of its terms, flat and as a chain of +,
    in fresh and warmed pools, has one ball, and each end of it lies beyond
    the exact end by at most 2^-50 of it (mpmath at 300 bits): the near end
    log(1 + 0.9^1000) = 1.7e-46, not 0 or -2^-128."""
    mid, rad = ball
    seen = set()
    for pool_of in (q.ExprPool, _warmed_pool):
        for order in itertools.permutations(range(len(terms))):
            p = pool_of()
            x = p.symbol("x")
            made = [terms[k][0](p, x) for k in order]
            chain = made[0]
            for t in made[1:]:
                chain = chain + t
            for s in (p.add(made), chain):
                e = q.log(s) if outer == "log" else s
                r = q.interval_eval(e, {x: q.ArbBall(mid, rad)})
                seen.add((r.lo, r.hi, r.mid, r.rad))
    assert len(seen) == 1, (name, seen)
    lo, hi, _, _ = seen.pop()
    with mpmath.workprec(300):
        a, b = mpmath.mpf(mid) - mpmath.mpf(rad), mpmath.mpf(mid) + mpmath.mpf(rad)
        at = [[mp(v) for v in (a, b)] for _, mp in terms]
        f = mpmath.log if outer == "log" else (lambda u: u)
        want = (f(sum(min(v) for v in at)), f(sum(max(v) for v in at)))
        for got, exact, outward in ((lo, want[0], -1), (hi, want[1], 1)):
            err = (mpmath.mpf(got) - exact) * outward
            assert 0 <= err <= abs(exact) * mpmath.mpf(2) ** -50, (name, got, exact)
