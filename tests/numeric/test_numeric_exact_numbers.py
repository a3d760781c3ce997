"""Exact numbers become doubles by one correct rounding (ties to even): every
Integer and Rational on its own, and every constant built from them as a
whole, the same in eval_expr, compiled calls and batches."""

import math
import random
import re
import struct
import warnings
from fractions import Fraction

import mpmath
import pytest

import quenlith as q

P = q.ExprPool()
X = P.symbol("x")
TINY = 5e-324


def bits(v):
    return struct.pack("<d", v)


def rational(a, b):
    """The Rational node a/b, of any size."""
    r = Fraction(a, b)
    if r.denominator == 1:
        return P.integer(r.numerator)
    return q.simplify(P.integer(r.numerator) / P.integer(r.denominator)).value


def nearest(v):
    """Python's own correctly rounded conversion of an int or a Fraction."""
    try:
        return float(v)
    except OverflowError:
        return math.inf if v > 0 else -math.inf


def assert_without_value(e):
    """eval_expr refuses e, and compiled calls give NaN for it."""
    with pytest.raises(ValueError, match="could not be evaluated"):
        q.eval_expr(e, {X: 0.5})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        f = q.compile_expr(e + X, [X])
    assert math.isnan(f([0.5])) and math.isnan(f.call_batch_raw([0.5], 1, 1)[0])


def evaluated(e):
    """e at x = 0.5 by the interpreter, a compiled call and a batch, which must
    agree bit for bit."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        f = q.compile_expr(e, [X])
    got = [q.eval_expr(e, {X: 0.5}), f([0.5]), f.call_batch_raw([0.5, 0.5, 0.5], 1, 3)[2]]
    assert len({bits(v) for v in got}) == 1, (str(e), got)
    return got[0]


@pytest.mark.parametrize(
    "number, want",
    [
        (P.integer(2**53 + 3), 9007199254740996.0),
        (P.rational(-3909544408063100669, 2648215966867820005), -1.4762936471103292),
        (P.integer(2**53 + 1), 2.0**53),  # a tie goes to the even neighbour
        (P.integer(2**1024 - 2**970 - 1), 1.7976931348623157e308),
        (P.integer(2**1024 - 2**970), math.inf),  # the tie above the largest double
        (P.integer(-(2**1024 - 2**970)), -math.inf),
        (P.integer(10**400), math.inf),
        (rational(1, 2**1075), 0.0),  # half the smallest double: a tie, to 0
        (rational(-1, 2**1075), -0.0),
        (rational(3, 2**1075), 2 * TINY),
        # Rounded first to 53 bits this is exactly half the smallest double,
        # which would then go to 0: only one rounding gives the right answer.
        (rational(2**59 + 1, 2**(1075 + 59)), TINY),
        (rational(2**70 + 1, 3 * 2**1090), nearest(Fraction(2**70 + 1, 3 * 2**1090))),
    ],
)
def test_numbers_round_once_to_the_nearest_double(number, want):
    assert bits(evaluated(number)) == bits(want)


def test_random_big_numbers_against_python_rounding():
    rng = random.Random(58)
    for _ in range(300):
        n = rng.randrange(2**53, 2 ** rng.randrange(54, 1100)) * rng.choice([1, -1])
        assert bits(evaluated(P.integer(n))) == bits(nearest(n)), n
    for _ in range(300):
        a = rng.randrange(1, 2 ** rng.randrange(1, 200)) * rng.choice([1, -1])
        b = rng.randrange(1, 2 ** rng.randrange(1, 200))
        if rng.random() < 0.2:
            b <<= rng.randrange(1000, 1200)  # subnormal and underflowing quotients
        assert bits(evaluated(rational(a, b))) == bits(nearest(Fraction(a, b))), (a, b)


def mp_double(f):
    with mpmath.workprec(600):
        return float(f())


A, B = P.integer(10**400), P.integer(10**399)


@pytest.mark.parametrize(
    "make, want",
    [
        (lambda: A / B, 10.0),
        (lambda: q.log(A), mp_double(lambda: mpmath.log(mpmath.mpf(10) ** 400))),
        (lambda: A - A + P.integer(1), 1.0),
        # (2^54 + 2)/2 = 2^53 + 1 lies on a tie: exact only past 1074 bits
        (lambda: P.integer(2**54 + 2) * P.rational(1, 2), 2.0**53),
        (lambda: q.sin(P.integer(10**25)), mp_double(lambda: mpmath.sin(mpmath.mpf(10) ** 25))),
        (lambda: q.sqrt(P.integer(2)), math.sqrt(2.0)),
        (lambda: P.integer(3) ** P.rational(1, 3), mp_double(lambda: mpmath.cbrt(3))),
        (lambda: q.exp(P.integer(1000)), math.inf),
        (lambda: q.log(q.exp(P.integer(1000))), 1000.0),
        (lambda: q.atan(A) * P.integer(4), mp_double(lambda: 4 * mpmath.atan(mpmath.mpf(10) ** 400))),
        (lambda: q.gamma(A / B), 362880.0),
        (lambda: X + A / B, 10.5),
        (lambda: q.sin(X * P.integer(10**25)) * P.integer(0) + q.cos(P.integer(10**25)),
         mp_double(lambda: mpmath.cos(mpmath.mpf(10) ** 25))),
        (lambda: q.piecewise([(P.lt(X, A / B), P.integer(1))], P.integer(2)), 1.0),
    ],
)
def test_exact_constants_are_evaluated_exactly_and_rounded_once(make, want):
    assert bits(evaluated(make())) == bits(want)


GAMMA_CONSTANTS = [
    # In doubles these were 23 ulps off, nan (tgamma of the pole the
    # argument rounds to) and an ulp off.
    (lambda: q.gamma(P.rational(40, 9) * P.rational(40, 9)), lambda: mpmath.gamma(mpmath.mpf(1600) / 81)),
    (lambda: q.gamma(P.integer(-10**20) - P.rational(1, 2)), lambda: mpmath.gamma(-mpmath.mpf(10)**20 - 0.5)),
    (lambda: q.gamma(P.rational(-7, 2)) * P.integer(3), lambda: 3 * mpmath.gamma(mpmath.mpf(-7) / 2)),
    (lambda: q.gamma(P.rational(1, 3)) ** P.integer(3), lambda: mpmath.gamma(mpmath.mpf(1) / 3) ** 3),
    (lambda: q.gamma(q.sqrt(P.integer(2))) - P.integer(1), lambda: mpmath.gamma(mpmath.sqrt(2)) - 1),
    (lambda: q.gamma(P.integer(171)), lambda: mpmath.gamma(171)),
    (lambda: q.gamma(P.integer(172)) * rational(1, 10**300), lambda: mpmath.gamma(172) / mpmath.mpf(10)**300),
    (lambda: q.gamma(P.rational(14616321449683623, 10**16)), lambda: mpmath.gamma(mpmath.mpf(14616321449683623) / 10**16)),
    (lambda: q.gamma(P.integer(-10**40) - P.rational(1, 3)), lambda: mpmath.gamma(-mpmath.mpf(10)**40 - mpmath.mpf(1) / 3)),
    # An argument next to a pole: the balls narrow until they leave it.
    (lambda: q.gamma(rational(1, 10**30) + P.integer(-2)), lambda: mpmath.gamma(mpmath.mpf(10)**-30 - 2)),
]


@pytest.mark.parametrize("make, want", GAMMA_CONSTANTS)
def test_gamma_constants_are_evaluated_in_balls_and_rounded_once(make, want):
    with mpmath.workdps(80):
        w = want()
        expected = float(w) if abs(w) < mpmath.mpf(2) ** 1024 else math.copysign(math.inf, w)
    assert bits(evaluated(make())) == bits(expected)


def test_random_constants_against_mpmath():
    """Sums, products, powers and functions of big and small numbers, each
    against mpmath at 6000 bits (every leaf and product exact) rounded once."""
    rng = random.Random(2058)
    checked = 0
    with mpmath.workprec(6000):
        leaves = [(P.integer(10**400), mpmath.mpf(10) ** 400), (P.integer(10**399), mpmath.mpf(10) ** 399),
                  (P.integer(2**60 + 1), mpmath.mpf(2**60 + 1)), (P.rational(-7, 3), mpmath.mpf(-7) / 3),
                  (rational(1, 10**30), mpmath.mpf(1) / 10**30), (P.integer(3), mpmath.mpf(3))]
        while checked < 60:
            (a, va), (b, vb) = rng.choice(leaves), rng.choice(leaves)
            k = rng.randrange(7)
            if k == 0:
                e, v = a + b, va + vb
            elif k == 1:
                e, v = a * b, va * vb
            elif k == 2:
                e, v = a / b, va / vb
            elif k == 3:
                e, v = q.sin(a * b), mpmath.sin(va * vb)
            elif k == 4:
                e, v = q.exp(a / b), mpmath.exp(va / vb)
            elif k == 5:
                if va * vb <= 0:
                    continue
                e, v = q.log(a * b) + q.sqrt(a * b), mpmath.log(va * vb) + mpmath.sqrt(va * vb)
            else:
                e, v = a ** P.integer(3) - b, va**3 - vb
            want = float(v) if abs(v) < mpmath.mpf(2) ** 1024 else math.copysign(math.inf, v)
            assert bits(evaluated(e)) == bits(want), str(e)
            checked += 1


N62, G = P.integer(2) ** P.integer(62), P.integer(10) ** P.integer(30)


@pytest.mark.parametrize(
    "make, want",
    [
        # Past the doubles and past MPFR's default exponents, inside its widest ones.
        (lambda: P.rational(3, 2) ** N62 * P.rational(2, 3) ** N62, lambda: mpmath.mpf(1)),
        (lambda: q.log(P.rational(3, 2) ** N62), lambda: 2**62 * mpmath.log(mpmath.mpf(3) / 2)),
        (lambda: q.sqrt(P.rational(3, 2) ** N62) * P.rational(2, 3) ** (N62 / 2), lambda: mpmath.mpf(1)),
        (lambda: P.rational(3, 2) ** N62, lambda: mpmath.mpf(1.5) ** (2**62)),
        (lambda: q.exp(-G) * P.integer(10) ** (P.integer(10) ** 10), lambda: mpmath.exp(-mpmath.mpf(10) ** 30 + 10**10 * mpmath.log(10))),
        # An integer exponent past a long.
        (lambda: (1 + rational(1, 10**400)) ** P.integer(10**400), lambda: mpmath.e),
        (lambda: P.rational(2, 3) ** P.integer(10**100), lambda: mpmath.mpf(0)),
        (lambda: q.log(q.exp(P.integer(10) ** 10)), lambda: mpmath.mpf(10) ** 10),
        # Past every ball, but read through a function that saturates past the doubles.
        (lambda: q.erf(q.exp(P.integer(10) ** 10)), lambda: mpmath.mpf(1)),
        (lambda: q.erfc(-q.exp(P.integer(10) ** 10)), lambda: mpmath.mpf(2)),
        (lambda: q.atan(q.exp(G)), lambda: mpmath.pi / 2),
        (lambda: q.exp(-q.exp(G)), lambda: mpmath.mpf(0)),
        (lambda: q.exp(q.exp(G)), lambda: mpmath.inf),
        (lambda: q.tanh(-q.exp(G)) + P.integer(3), lambda: mpmath.mpf(2)),
        (lambda: q.cos(q.exp(-G)) + q.exp(q.exp(-G)), lambda: mpmath.mpf(2)),
        # Past every ball, but of proven size and sign: past the largest
        # double or below half the smallest.
        (lambda: 1 / q.exp(G), lambda: 1 / mpmath.exp(mpmath.mpf(10) ** 30)),
        (lambda: 1 / -q.exp(G), lambda: -1 / mpmath.exp(mpmath.mpf(10) ** 30)),
        (lambda: (-q.exp(G)) ** P.integer(-3), lambda: -mpmath.exp(-3 * mpmath.mpf(10) ** 30)),
        (lambda: q.sqrt(q.exp(-G)), lambda: mpmath.exp(-(mpmath.mpf(10) ** 30) / 2)),
        (lambda: q.exp(-G) ** P.rational(1, 3), lambda: mpmath.exp(-(mpmath.mpf(10) ** 30) / 3)),
        (lambda: q.exp(G) * P.rational(1, 2), lambda: mpmath.exp(mpmath.mpf(10) ** 30) / 2),
        (lambda: -q.exp(G) * rational(1, 10**30), lambda: -mpmath.exp(mpmath.mpf(10) ** 30) / 10**30),
        (lambda: 1 / (q.exp(G) + P.integer(1)), lambda: 1 / (mpmath.exp(mpmath.mpf(10) ** 30) + 1)),
        (lambda: q.gamma(P.integer(10**400)), lambda: mpmath.gamma(mpmath.mpf(10) ** 400)),
        # exp(exp(10^30)) is past 2^(2^99): its reciprocal is below every double
        (lambda: 1 / q.exp(q.exp(G)), lambda: mpmath.mpf(0)),
        # A product of exponentials nested in a product and a sum is the one
        # exponential exp(1/3) there too.
        (lambda: P.mul([P.mul([q.exp(G + P.rational(1, 3)), q.exp(-G)]), q.sin(P.integer(2))]) + P.integer(1),
         lambda: mpmath.exp(mpmath.mpf(1) / 3) * mpmath.sin(2) + 1),
    ],
)
def test_constants_past_the_exponent_range_are_evaluated(make, want):
    with mpmath.workprec(600):
        w = want()
        expected = float(w) if abs(w) < mpmath.mpf(2) ** 1024 else math.copysign(math.inf, w)
    assert bits(evaluated(make())) == bits(expected)


def grown(start, n):
    """start iterated n times through c -> c^2 + c, which passes 2^(2^62)."""
    c = start
    for _ in range(n):
        c = c * c + c
    return c


@pytest.mark.parametrize(
    "make, want",
    [
        (lambda: grown(P.rational(4, 3), 70), math.inf),
        (lambda: -grown(q.sqrt(P.integer(2)), 70) - P.integer(10**400), -math.inf),
        (lambda: grown(P.rational(4, 3), 70) ** P.integer(3) * P.integer(-2), -math.inf),
        # c^2 + c >= c^2 makes it at least (4/3)^(2^70), far past 2^1025
        (lambda: grown(P.rational(4, 3), 70) * P.rational(1, 2), math.inf),
    ],
)
def test_constants_that_stay_past_the_doubles_are_infinite(make, want):
    """Sums of one sign, products by factors of size 1 or more and powers of
    values past every ball are past the doubles whatever those values are."""
    assert bits(evaluated(make())) == bits(want)


@pytest.mark.parametrize(
    "make",
    [
        lambda: P.rational(3, 2) ** P.integer(10**100) * P.rational(2, 3) ** P.integer(10**100),
        lambda: grown(P.rational(4, 3), 70) - P.integer(10**400),
        lambda: q.log(q.exp(G)),
        lambda: q.exp(G) / (q.exp(G) + 1),
        lambda: q.cosh(G) - q.sinh(G),
        lambda: q.erfc(G) * q.exp(G * G),
        lambda: q.cos(P.integer(10) ** P.integer(10000)),
        lambda: P.integer(2) ** (N62 * 2) * P.integer(2) ** (-N62 * 2),
        # Arguments too large to reduce: MPFR would take pi to 2^33 bits and
        # abort the process when the allocation fails.
        lambda: q.tan(q.exp(P.integer(10) ** 10)),
        lambda: q.sin(q.exp(P.integer(10) ** 10)),
        lambda: q.tan(P.integer(2) ** (P.integer(2) ** 40)),
        # exp keeps an overflow an overflow
        lambda: q.exp(q.exp(G)) * q.exp(-q.exp(G)),
        lambda: q.log(q.exp(q.exp(G))),
        # exp(-10^30) is past the balls below: read as 0 its log gave -inf
        lambda: P.rational(-7, 2) - q.log(q.exp(-G)),
    ],
)
def test_constants_past_every_ball_are_refused(make):
    """Finite values whose balls overflow even MPFR's widest exponents, or
    spread out: computed from doubles they gave nan or inf (inf * 0,
    log(inf)); they have no value, and the compiled call gives NaN."""
    e = make()
    assert_without_value(e)


HALF_PI = P.integer(2) * q.atan(P.integer(1))
PAST_ONE = P.integer(1) + P.integer(10) ** P.integer(-30)


@pytest.mark.parametrize(
    "make, undefined",
    [
        # tan at its poles: the rounded argument gave 1.6e16 and 5.4e15.
        (lambda: q.tan(HALF_PI), lambda: mpmath.cos(mpmath.pi / 2)),
        (lambda: q.tan(P.integer(3) * HALF_PI), lambda: mpmath.cos(3 * mpmath.pi / 2)),
        (lambda: q.tan(q.acos(P.integer(0))), lambda: mpmath.cos(mpmath.acos(0))),
        (lambda: q.exp(q.tan(HALF_PI)), lambda: mpmath.cos(mpmath.pi / 2)),
        # Just past an end of the domain the value is not real, though the
        # argument rounds onto the end: 0, -pi/2 and pi came out.
        (lambda: q.acos(PAST_ONE), lambda: mpmath.acos(1 + mpmath.mpf(10) ** -30).imag - 1),
        (lambda: q.asin(-PAST_ONE), lambda: mpmath.asin(-1 - mpmath.mpf(10) ** -30).imag - 1),
        (lambda: q.acos(-PAST_ONE), lambda: mpmath.acos(-1 - mpmath.mpf(10) ** -30).imag - 1),
    ],
)
def test_constants_at_a_pole_or_past_the_domain_have_no_value(make, undefined):
    """A function whose ball finds a pole or the end of its domain must not
    be read from the double its argument rounds to. `undefined` is 0 at a
    pole (the cosine under tan) and nonzero off the reals (imaginary part
    minus 1), by mpmath."""
    with mpmath.workdps(60):
        at_pole = abs(undefined()) < mpmath.mpf(10) ** -50
        assert at_pole or abs(undefined() + 1) > mpmath.mpf(10) ** -20
    e = make()
    assert_without_value(e)
    with pytest.raises(ValueError):
        q.to_stablehlo(e + X, [X])
    # Next to the pole and inside the domain the values stay.
    with mpmath.workdps(60):
        near = [float(mpmath.cot(mpmath.mpf(10) ** -6)), float(mpmath.acos(1 - mpmath.mpf(10) ** -30))]
    assert evaluated(q.tan(HALF_PI - P.integer(10) ** P.integer(-6))) == near[0]
    assert evaluated(q.acos(P.integer(2) - PAST_ONE)) == near[1]


@pytest.mark.parametrize(
    "make, want",
    [
        # A ball 10^-9 from a pole of tan was refused whatever its width.
        (lambda: q.tan(q.atan(P.integer(10**9))), lambda: mpmath.mpf(10) ** 9),
        (lambda: q.tan(rational(15707963267948966, 10**16)), lambda: mpmath.tan(mpmath.mpf(15707963267948966) / 10**16)),
        (lambda: q.tan(HALF_PI - P.integer(10) ** P.integer(-30)), lambda: mpmath.cot(mpmath.mpf(10) ** -30)),
        # Exponentials past every exponent MPFR has combine into one.
        (lambda: q.exp(G) * q.exp(-G), lambda: mpmath.mpf(1)),
        (lambda: X * q.exp(G) * q.exp(-G), lambda: mpmath.mpf(0.5)),
        (lambda: q.exp(G) * q.exp(P.integer(1) - G) * P.integer(3), lambda: 3 * mpmath.e),
        (lambda: q.exp(G) ** P.integer(2) * q.exp(-2 * G), lambda: mpmath.mpf(1)),
        (lambda: q.sin(q.exp(G) * q.exp(-G)), lambda: mpmath.sin(1)),
        # A value at the bottom of the exponent range kept positive.
        (lambda: P.integer(-8000) ** 5 + q.exp(-G) ** P.rational(1, 3), lambda: mpmath.mpf(-8000) ** 5),
    ],
)
def test_constants_near_a_pole_or_past_the_exponents_have_their_value(make, want):
    """These gave "no value at ...": the pole test of tan refused any ball
    within 10^-9 of a pole, and exp(10^30)·exp(-10^30) has no ball factor by
    factor."""
    with mpmath.workdps(60):
        expected = float(want())
    assert bits(evaluated(make())) == bits(expected)


@pytest.mark.parametrize(
    "make, shown",
    [
        (lambda: q.sin(P.integer(10**5000)), "sin("),
        (lambda: q.cos(q.exp(P.integer(4 * 10**24))), "cos(exp(4000000000000000000000000))"),
        (lambda: q.log(q.exp(G)), "log(exp(10^30))"),
    ],
)
def test_a_constant_past_the_precision_bound_is_refused_as_such(make, shown):
    """Constants that have a value which no ball of up to 8192 bits settles:
    the message said they had none."""
    e = make()
    assert_without_value(e)
    with pytest.raises(ValueError, match="^expression could not be evaluated: the precision bound of 8192 bits "
                                         f"was reached at {re.escape(shown)}"):
        q.eval_expr(e + X, {X: 0.5})


@pytest.mark.parametrize("digits", [40, 100, 600])
def test_constants_just_inside_the_domain_end_have_their_value(digits):
    """The first ball of 1 - 10^-40 holds 1, so asin of it had no ball and the
    constant was refused; a finer ball lies inside the domain."""
    near_one = P.integer(1) - P.integer(10) ** P.integer(-digits)
    with mpmath.workdps(digits + 40):
        eps = mpmath.mpf(10) ** -digits
        want = [float(mpmath.asin(1 - eps)), float(mpmath.acos(1 - eps)), float(mpmath.acos(-1 + eps))]
    got = [evaluated(q.asin(near_one)), evaluated(q.acos(near_one)), evaluated(q.acos(-near_one))]
    assert got == want


def test_an_integer_part_the_balls_cannot_decide_is_refused():
    """ceil(sqrt(2)^2) is 2 (sympy), but the double of sqrt(2)^2 lies above 2
    and its ceiling gave 3."""
    import sympy

    assert sympy.ceiling(sympy.sqrt(2) ** 2) == 2
    e = q.ceil(q.sqrt(P.integer(2)) ** P.integer(2))
    try:
        got = q.eval_expr(e, {})
    except ValueError:
        return
    assert got == 2.0


@pytest.mark.parametrize(
    "make, want",
    [
        # The argument rounded to a double first lost the fraction: 0 came out.
        (lambda: q.ceil(G + P.rational(1, 3)) - G, 1),
        (lambda: q.floor(-G - P.rational(1, 3)) + G, -1),
        (lambda: q.round(G + P.rational(1, 2)) - G, 1),  # halves away from 0
        (lambda: q.round(-G - P.rational(1, 2)) + G, -1),
        (lambda: q.round(G - P.rational(1, 2)) - G, 0),
        (lambda: q.ceil(q.sqrt(P.integer(2)) * G) - q.floor(q.sqrt(P.integer(2)) * G), 1),
        (lambda: q.floor(P.integer(10) ** 400 + P.rational(1, 2)) - P.integer(10) ** 400, 0),
    ],
)
def test_integer_parts_of_constants_are_taken_in_balls(make, want):
    assert bits(evaluated(make())) == bits(float(want))


def test_a_constant_without_a_value_leaves_the_points_that_reach_it_without_one():
    """Read as NaN by compiled calls, it made a condition false (log(exp(10^30))
    < 10^31 chose the default) and min() pass over it."""
    unknown = q.log(q.exp(G))
    cond = q.piecewise([(P.lt(unknown, X), P.integer(1))], P.integer(2))
    branch = q.piecewise([(P.lt(X, P.integer(0)), unknown)], P.integer(1))
    cases = [(cond, 1e31, None), (branch, -1.0, None), (branch, 1.0, 1.0), (q.min(unknown, X), 1.0, None)]
    for e, xv, want in cases:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            f = q.compile_expr(e, [X])
        got = [f([xv]), f.call_batch_raw([xv], 1, 1)[0]]
        if want is None:
            with pytest.raises(ValueError, match="could not be evaluated"):
                q.eval_expr(e, {X: xv})
            assert all(math.isnan(v) for v in got), (str(e), xv, got)
        else:
            assert [q.eval_expr(e, {X: xv})] + got == [want] * 3, (str(e), xv, got)


TEN400, TEN399 = P.integer(10**400), P.integer(10**399)


@pytest.mark.parametrize(
    "make, want",
    [
        # Rounded one by one these gave nan, 0.0 and nan: inf - inf, and
        # 10^20 + 1 rounded to 10^20 before the -10^20 took it away.
        (lambda: P.add([X, TEN400, -TEN400]), lambda x: x),
        (lambda: P.add([X, P.integer(10**20 + 1), P.integer(-(10**20))]), lambda x: x + 1),
        (lambda: X * TEN400 / TEN399, lambda x: 10 * x),
        # Nested sums and products are one sum or product.
        (lambda: X + 10**20 + 1 - 10**20, lambda x: x + 1),
        (lambda: (X + TEN400) * P.integer(3) - 3 * TEN400 + 0 * X, None),
        (lambda: X * rational(1, 2**1100) * P.integer(2**1100), lambda x: x),
        (lambda: X + P.rational(1, 3) - P.rational(1, 3), lambda x: x),
        (lambda: X * q.exp(P.integer(1000)) * q.exp(P.integer(-1000)), lambda x: x * mpmath.exp(1000) * mpmath.exp(-1000)),
        # Past the doubles, gamma(200) cancelled to nan in doubles.
        (lambda: P.add([X, q.gamma(P.integer(200)), -q.gamma(P.integer(200))]), lambda x: x),
    ],
)
def test_the_constants_of_one_sum_or_product_combine_before_rounding(make, want):
    e = make()
    if want is None:
        # Only the constants of the same sum combine: (x + 10^400)·3 is past
        # the doubles whatever follows.
        assert math.isinf(evaluated(e)) or math.isnan(evaluated(e))
        return
    with mpmath.workprec(3000):
        expected = float(want(mpmath.mpf(0.5)))
    assert bits(evaluated(e)) == bits(expected), str(e)


@pytest.mark.parametrize(
    "make",
    [
        lambda: q.sqrt(P.rational(1, 3) - P.rational(1, 3)),
        lambda: X + q.sqrt(q.sqrt(P.integer(2)) ** 2 - 2),
        lambda: (P.rational(1, 3) - P.rational(1, 3)) ** P.rational(2, 3),
        lambda: q.atan2(q.tanh(P.integer(0)), P.integer(2)),
        lambda: q.atan2(P.integer(0) * P.rational(-1, 3), P.integer(2)),
        lambda: q.atan2(q.log(1 + P.integer(0) * P.integer(0)), P.integer(2)),
        lambda: X + q.sqrt(P.integer(2)) - q.sqrt(P.integer(2)),
        lambda: X * (q.log(P.integer(4)) - 2 * q.log(P.integer(2)) + 1),
    ],
)
def test_a_constant_decided_zero_is_zero(make):
    """Their balls hold 0 at every precision, so a domain end refused them
    (sqrt of 0 ± tiny) or they took the rounding of their parts; sympy
    shows each exactly x or 0."""
    import sympy

    from referee import to_sympy

    e = make()
    exact = sympy.simplify(to_sympy(e))
    assert exact in (0, sympy.Symbol("x")), exact
    want = 0.5 if exact != 0 else 0.0
    assert bits(evaluated(e)) == bits(want), str(e)
    assert bits(evaluated(e + X)) == bits(want + 0.5)


ZERO = P.rational(1, 3) - P.rational(1, 3)
A17 = P.rational(-12, 17)


@pytest.mark.parametrize(
    "make, want",
    [
        # The ball of a - a was a ball around 0, below which 0^(2/3) has no
        # real value: the sum was computed from its parts' doubles, an ulp off.
        (lambda: ((A17**2) ** q.sin(A17) + (A17 - A17) ** P.rational(2, 3)) ** P.rational(3, 2),
         lambda: (((mpmath.mpf(-12) / 17) ** 2) ** mpmath.sin(mpmath.mpf(-12) / 17)) ** (mpmath.mpf(3) / 2)),
        (lambda: (P.integer(5) + ZERO ** P.rational(1, 2)) ** P.rational(1, 7), lambda: mpmath.root(5, 7)),
        (lambda: q.log(P.integer(3) + q.sqrt(ZERO)) * q.sqrt(P.integer(3) + q.sqrt(ZERO)),
         lambda: mpmath.log(3) * mpmath.sqrt(3)),
    ],
)
def test_a_constant_holding_a_part_decided_zero_is_rounded_once(make, want):
    with mpmath.workdps(60):
        expected = float(want())
    assert bits(evaluated(make())) == bits(expected)


@pytest.mark.parametrize(
    "make, shown",
    [
        (lambda: P.integer(0) ** P.integer(-1), "0^-1"),
        (lambda: q.gamma(P.integer(-3)), "gamma(-3)"),
        (lambda: 1 / (q.sqrt(P.integer(2)) ** 2 - 2), "(sqrt(2)^2 + (-1 * 2))^-1"),
        # A product divides by the base of a factor u^-1, but not by 0.
        (lambda: X / (q.sqrt(P.integer(2)) ** 2 - 2), "(sqrt(2)^2 + (-1 * 2))^-1"),
        (lambda: q.log(P.integer(0)), "log(0)"),
        (lambda: q.log(P.integer(-2)), "log(-2)"),
        (lambda: q.sqrt(P.integer(-1)), "sqrt(-1)"),
        (lambda: P.integer(-8) ** P.rational(1, 3), "(-8)^1/3"),
        (lambda: q.asin(P.integer(2)), "asin(2)"),
        # A negative base under an exponent the balls show no integer.
        (lambda: P.integer(-2) ** q.sqrt(P.integer(2)), "(-2)^sqrt(2)"),
        (lambda: P.integer(-2) ** q.atan(P.integer(1)), "(-2)^atan(1)"),
        (lambda: (-q.sqrt(P.integer(3))) ** q.sqrt(P.integer(2)), None),
        (lambda: q.acos(q.gamma(P.integer(5))), "acos(gamma(5))"),
        (lambda: q.gamma(P.integer(2) - P.integer(2)), None),
    ],
)
def test_a_constant_without_a_real_value_has_none_anywhere(make, shown):
    """0^-1 gave inf, gamma(-3) nan and 1/(sqrt(2)^2 - 2) a refusal: every
    evaluator now refuses a constant that sympy finds undefined or not real,
    eval_expr naming it."""
    import sympy

    from referee import to_sympy

    e = make()
    v = sympy.simplify(to_sympy(e))
    assert v.has(sympy.zoo, sympy.nan, sympy.oo) or not v.is_real, v
    assert_without_value(e)
    if shown is not None:
        with pytest.raises(ValueError, match=f"^expression could not be evaluated: no value at {re.escape(shown)}$"):
            q.eval_expr(e + X, {X: 0.5})
    with pytest.raises(ValueError, match="^to_stablehlo: a constant has no double value: "):
        q.to_stablehlo(e + X, [X])
