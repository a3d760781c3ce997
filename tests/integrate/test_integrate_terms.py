"""Sums integrated term by term, coefficients tested by the zero decision,
and radicands that are squares."""

import pytest

import quenlith as q
from antiderivative import check_antiderivative, check_antiderivative_at


def zero_by_shape(p):
    """2 - 2, a zero the rational reading does not fold."""
    return p.integer(2) - p.integer(2)


def zero_by_radicals(p):
    """(√2 + 1)(√2 - 1) - 1, zero by the relation √2² = 2."""
    r = q.sqrt(p.integer(2))
    return (r + 1) * (r - 1) - 1


# (integrand builder): every one is the constant 1, log(2) or log(2)^-1 written with
# a zero coefficient of x; the answer is checked by its derivative.
ZERO_SLOPES = [
    lambda p, x: 1 / (zero_by_shape(p) * x + 1),
    lambda p, x: q.exp(zero_by_shape(p) * x),
    lambda p, x: 1 / (zero_by_radicals(p) * x + 1),
    lambda p, x: q.exp(zero_by_radicals(p) * x),
    # a constant, not the logarithmic integral
    lambda p, x: 1 / q.log(zero_by_shape(p) * x + 2),
    lambda p, x: q.log(zero_by_radicals(p) * x + 2),
]


@pytest.mark.parametrize("make", ZERO_SLOPES)
def test_a_slope_decided_zero_makes_a_constant(px, make):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    check_antiderivative(r.value, f, x)
    # the antiderivative is linear: no logarithm of 1 + 0·x, no division by 0
    assert q.simplify(q.diff(q.diff(r.value, x).value, x).value).value == p.integer(0), str(r.value)


def test_a_zero_slope_under_a_zero_constant_is_a_division_by_zero(px):
    p, x = px
    for f in [1 / (zero_by_shape(p) * x), 1 / (zero_by_shape(p) * x) ** 2]:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(f, x)
        assert e.value.code == "E-INT-002", str(f)


def test_a_slope_decided_zero_in_radicals_is_no_slope(px):
    # √8 - 2√2 and √2·√3 - √6 are zero: the integrand is the constant it is,
    # and no answer may divide by the slope.
    p, x = px
    for h in [q.sqrt(p.integer(8)) - 2 * q.sqrt(p.integer(2)),
              q.sqrt(p.integer(2)) * q.sqrt(p.integer(3)) - q.sqrt(p.integer(6)),
              q.sin(p.integer(1)) ** 2 + q.cos(p.integer(1)) ** 2 - 1]:
        for f in [1 / (h * x + 1), q.exp(h * x)]:
            assert q.integrate(f, x).value == x, str(f)
        r = q.integrate_definite(1 / (h * x + 1), x, p.integer(0), p.integer(1))
        assert r.value == p.integer(1), str(r.value)


def test_an_undecided_slope_declines_the_rule(px):
    # atan(2) + atan(1/2) - acos(0) is pi/2 - pi/2 = 0, which the zero decision does not
    # see (it relates the values of acos, asin and atan that are rational
    # multiples of pi only): the rule declines
    # rather than divide by it. 2·asin(1) - acos(-1) is decided 0, and the
    # integrand is 1.
    p, x = px
    h = q.atan(p.integer(2)) + q.atan(p.rational(1, 2)) - q.acos(p.integer(0))
    for f in [1 / (h * x + 1), q.exp(h * x), q.log(h * x + 1)]:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(f, x)
        assert e.value.code == "E-INT-001", str(e.value)
    zero = 2 * q.asin(p.integer(1)) - q.acos(p.integer(-1))
    for f in [1 / (zero * x + 1), q.exp(zero * x)]:
        assert q.integrate(f, x).value == x


# (integrand builder, points besides the real ones): sums whose terms take
# different roads, and the public-suite problem whose rational part needs the
# whole integrator. The elliptic output holds on the real line only.
SUMS = [
    (lambda p, x: x**3 + q.sin(x) * q.cos(x), ["0.4+1.1j"]),
    (lambda p, x: q.sin(x) * q.cos(x) + q.exp(3 * x), ["0.4+1.1j"]),
    (lambda p, x: q.sqrt(x) + q.sqrt(x + 1), ["0.4+1.1j"]),
    (lambda p, x: x ** p.rational(3, 2) + q.sqrt(x**3 + 1), []),
    (lambda p, x: x * q.exp(x**2) + 1 / (x**3 + 2), ["0.4+1.1j"]),
    (lambda p, x: 3 * x**2 / (2 * x**3 + 2 * q.sqrt(x**3 + 1) + 2), ["0.4+1.1j"]),
    # elementary only as a whole: the whole road answers first
    (lambda p, x: q.exp(x**2) + 2 * x**2 * q.exp(x**2), ["0.4+1.1j"]),
]


@pytest.mark.parametrize("make, points", SUMS)
def test_every_term_of_a_sum_gets_every_road(px, make, points):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    check_antiderivative(r.value, f, x)
    check_antiderivative_at(r.value, f, x, ["0.7", "1.9"] + points, dps=30, tol="1e-20")


def test_a_sum_with_a_term_without_answer_keeps_the_whole_error(px):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(x + q.sin(x) * q.cos(x) / x, x)
    assert e.value.code == "E-INT-001" and "irreducible product" in str(e.value)


# (integrand builder): radicands c·S(x)², whose root over S is constant off
# the line where its sign switches; checked on both sides of the real
# branch cut and off the real line.
SQUARE_RADICANDS = [
    lambda p, x: 1 / q.sqrt(-(x**2)),
    lambda p, x: 1 / q.sqrt(-((x - 1) ** 2)),
    lambda p, x: 1 / q.sqrt(x**2),
    lambda p, x: x / q.sqrt(4 * x**2),
    lambda p, x: q.sqrt(-(x**2)),
    lambda p, x: 1 / q.sqrt(x**2 + 2 * x + 1),
    lambda p, x: (x + 2) / q.sqrt(3 * (x**2 - 4 * x + 4)),
]


@pytest.mark.parametrize("make", SQUARE_RADICANDS)
def test_square_radicands_are_right_at_complex_points(px, make):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    points = ["2.5", "-2.5", "0.5", "-0.5", "0.3+1.2j", "0.3-1.2j", "-1.7+0.4j", "-1.7-0.4j", "0.4+3j"]
    check_antiderivative_at(r.value, f, x, points, dps=30, tol="1e-20")
