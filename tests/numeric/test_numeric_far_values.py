"""Values far out that balls must still settle, against mpmath at 200
digits: erfc of a non-integer past 100 (e^-10^4 and below, where a Lipschitz
radius swamped the value at every precision), and integer powers of balls
past an exponent of a few hundred, whose ends lie hundreds of bits apart."""

import math
import random
from fractions import Fraction

import mpmath
import pytest

import quenlith as q

P = q.ExprPool()
X = P.symbol("x")


def nearest(v):
    """The double nearest the mpmath value v: exact rational, rounded once."""
    sign, man, exp, _ = mpmath.mpf(v)._mpf_
    try:
        return float((-1) ** sign * Fraction(int(man)) * Fraction(2) ** int(exp))
    except OverflowError:
        return -math.inf if sign else math.inf


def mp(f):
    with mpmath.workdps(200):
        return nearest(f())


def erfc_cases():
    rng = random.Random(8904)
    cases = [(1001, 10), (10001, 10), (-1001, 10), (2001, 20), (3, 7)]
    while len(cases) < 120:
        den = rng.choice([3, 7, 10, 64, 1000, 12345])
        num = rng.randrange(100 * den, 3000 * den)
        if num % den:
            cases.append((num, den))
    return cases


@pytest.mark.parametrize("num, den", erfc_cases())
def test_log_of_erfc_far_out_is_its_double(num, den):
    r = P.rational(num, den)
    want = mp(lambda: mpmath.log(mpmath.erfc(mpmath.mpf(num) / den)))
    assert q.eval_expr(q.log(q.erfc(r)), {}) == want
    # erfc(x)·e^(x^2), about 1/(x·sqrt(pi)), past the doubles on both sides.
    e = q.erfc(r) * q.exp(r * r)
    assert q.eval_expr(e, {}) == mp(lambda: mpmath.erfc(mpmath.mpf(num) / den) * mpmath.exp((mpmath.mpf(num) / den) ** 2))


def test_the_reference_value():
    assert q.eval_expr(q.log(q.erfc(P.rational(1001, 10))), {}) == pytest.approx(-10025.1886, abs=1e-4)


def power_cases():
    rng = random.Random(8905)
    cases = [(1.0, 0.1, 1000), (1.0, 0.1, -1000), (-1.0, 0.1, 1000), (0.5, 0.25, 4000)]
    while len(cases) < 254:
        mid = rng.uniform(0.5, 2.0) * rng.choice([1, -1])
        rad = abs(mid) * rng.choice([1e-6, 1e-3, 0.05, 0.2])
        n = rng.randrange(101, 20000) * rng.choice([1, -1])
        cases.append((mid, rad, n))
    return cases


@pytest.mark.parametrize("mid, rad, n", power_cases())
def test_integer_powers_of_balls_keep_both_ends(mid, rad, n):
    lo, hi = Fraction(mid) - Fraction(rad), Fraction(mid) + Fraction(rad)
    with mpmath.workdps(200):
        ends = [mpmath.mpf(lo.numerator) / lo.denominator, mpmath.mpf(hi.numerator) / hi.denominator]
        powers = sorted(v**n for v in ends)
        logs = sorted(n * mpmath.log(abs(v)) for v in ends)
    r = q.interval_eval(X ** P.integer(n), {X: q.ArbBall(mid, rad)})
    # The ends of the interval, each rounded outward, to a double at last;
    # within the doubles, no wider than that.
    assert r.lo <= powers[0] and r.hi >= powers[1]
    for end, want in ((r.lo, powers[0]), (r.hi, powers[1])):
        if 2.0**-1000 < abs(want) < 2.0**1000:
            assert abs(end - want) <= abs(want) * 2.0**-50
    if powers[0] > 0:
        g = q.interval_eval(q.log(X ** P.integer(n)), {X: q.ArbBall(mid, rad)})
        assert g.lo <= logs[0] and g.hi >= logs[1]
        # Wider than the interval by the two outward roundings to doubles.
        assert g.hi - g.lo <= (logs[1] - logs[0]) * (1 + 2.0**-40) + max(map(abs, logs)) * 2.0**-50


def test_other_far_apart_ends_keep_the_near_one():
    # exp over [-300, 300] spans 866 bits: its lower end is e^-300, not 0.
    g = q.interval_eval(q.log(q.exp(X)), {X: q.ArbBall(0.0, 300.0)})
    assert g.lo == pytest.approx(-300.0) and g.hi == pytest.approx(300.0)
    b = q.interval_eval(q.exp(X), {X: q.ArbBall(0.0, 300.0)})
    assert b.lo == pytest.approx(mp(lambda: mpmath.exp(-300)), rel=1e-15)
