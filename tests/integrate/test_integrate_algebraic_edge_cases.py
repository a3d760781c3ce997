"""Faults of the algebraic-function integrator: radicals of constants and
vanishing conjugates, checks on every side of branch points, radicands
written as products, genus-one integrands with a polynomial part or poles at
infinity, and the first-kind elliptic form for two real roots and a pair.
Every answer is differentiated back at real and complex points."""

import mpmath
import pytest
import sympy

import quenlith as q
from antiderivative import check_antiderivative, check_antiderivative_at
from referee import nodes, to_sympy


def R(p, a, b):
    return p.rational(a, b)


mpc = mpmath.mpc


# (integrand, exact answer) where a radical of a constant is a rational number
CONSTANT_RADICALS = [
    (lambda p, x: 1 / (1 + q.sqrt(p.integer(1))), lambda p, x: x / 2),
    (lambda p, x: x / (3 + q.sqrt(p.integer(9))), lambda p, x: x**2 / 12),
    (lambda p, x: x * q.sqrt(R(p, 4, 9)) + q.sqrt(p.integer(0)), lambda p, x: x**2 / 3),
]


@pytest.mark.parametrize("make, want", CONSTANT_RADICALS)
def test_rational_radicals_of_constants_are_numbers(px, make, want):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    check_antiderivative(r.value, f, x)
    # the same antiderivative, not one off by a constant
    at3 = {x: p.integer(3)}
    gap = to_sympy(q.simplify(q.subs(r.value, at3)).value) - to_sympy(q.simplify(q.subs(want(p, x), at3)).value)
    assert sympy.simplify(gap) == 0, str(r.value)


@pytest.mark.parametrize("make", [
    lambda p, x: 1 / q.sqrt(p.integer(0)) + x,
    lambda p, x: 1 / (x * (1 - q.sqrt(p.integer(1)))),
    lambda p, x: q.sqrt(x**2 + 1) / (3 - q.sqrt(p.integer(9))),
])
def test_division_by_zero_is_an_error(px, make):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-002" and "division by zero" in str(e.value), str(e.value)


# (integrand, points on every side of its real branch points and poles where
# it is real, or None where refusing is the sound answer)
EVERY_SIDE = [
    # √((x + 1/2)²) = |x + 1/2|: the substitution's answer was constant left of −1/2
    (lambda p, x: q.sqrt((x + R(p, 1, 2)) ** 2), [-3.0, -1.1, 0.2, 2.5]),
    (lambda p, x: x * q.sqrt(x**2 - 2 * x + 1), [-2.0, 0.4, 1.6, 3.0]),
    # positive only far from the old sample points: answered now, on both sides
    (lambda p, x: q.sqrt(x**2 - 36), [-9.0, -6.4, 6.4, 9.0]),
    (lambda p, x: 1 / (x * q.sqrt(x**2 + 4 * x)), [-7.0, -4.3, 0.4, 3.0]),
    (lambda p, x: 1 / (x * (x + 3) ** R(p, 1, 2)), [-2.5, -0.6, 0.5, 3.0]),
    (lambda p, x: q.sqrt(x - 10), [10.5, 14.0]),
    (lambda p, x: q.sqrt((x + 1) / (x - 1)), [-3.0, -1.5, 1.5, 3.0]),
    (lambda p, x: x * q.sqrt(x + 1) / (x - 2), [-0.5, 1.0, 2.5, 4.0]),
    # 2x + √(4x²) is 4x for x > 0 and 0 for x < 0: right where it is defined, no 0^-1
    (lambda p, x: 1 / (2 * x + q.sqrt(4 * x**2)), [0.3, 1.7, 4.2]),
]


@pytest.mark.parametrize("make, points", EVERY_SIDE)
def test_substitution_answers_hold_on_every_side(px, make, points):
    p, x = px
    f = make(p, x)
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
        return
    check_antiderivative_at(r.value, f, x, points + [mpc(points[-1], 1e-3)], dps=30, tol="1e-20")


def test_every_side_cases_that_must_be_answered(px):
    p, x = px
    for f in [q.sqrt(x**2 - 36), 1 / (x * q.sqrt(x**2 + 4 * x)), q.sqrt(x - 10), q.sqrt((x + 1) / (x - 1))]:
        q.integrate(f, x)


# Radicands written as products of polynomial factors are multiplied out.
PRODUCT_RADICANDS = [
    (lambda p, x: x**2 * ((x + 1) * (x**2 - x + 1)) ** R(p, 1, 3), [0.5, 2.0, mpc(1.1, 0.4)]),
    (lambda p, x: x * ((x + 1) * (x + 2)) ** R(p, 1, 4) * (2 * x + 3) / x, [0.5, 2.0, mpc(1.1, 0.4)]),
    (lambda p, x: (3 * x**2 + 1) * ((x**2 + 1) * x) ** R(p, 2, 3), [0.5, 2.0, mpc(1.1, 0.4)]),
]


@pytest.mark.parametrize("make, points", PRODUCT_RADICANDS)
def test_product_radicands(px, make, points):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert r.steps[-1]["rule"] in ("simple_radical_risch", "simple_radical_risch_general")
    check_antiderivative_at(r.value, f, x, points, dps=30, tol="1e-20")


def _y(x):
    return q.sqrt(x**3 + 1)


# Genus one: integrands whose logarithm 1/(x·y) already had, with an
# algebraic part from the pole at infinity or a rational part beside it.
GENUS_ONE = [
    lambda p, x: _y(x) / x,
    lambda p, x: x + 1 / (x * _y(x)),
    lambda p, x: 1 / (x * _y(x)) + x**2 / _y(x),
    lambda p, x: 1 / x + 1 / (x * _y(x)),
    lambda p, x: (x**3 + 3) / (x * _y(x)),
    lambda p, x: 3 * x**2 + 5 * _y(x) / x,
]


@pytest.mark.parametrize("make", GENUS_ONE)
def test_genus_one_logarithmic_part(px, make):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert r.steps[-1]["rule"] == "genus1_elliptic_log"
    assert not any(n.node()[0] == "func" and n.node()[1].startswith("Elliptic") for n in nodes(r.value))
    # both sides of the pole at 0 where y is real, and off the real line
    check_antiderivative_at(r.value, f, x, [-0.7, -0.2, 0.3, 1.9, mpc(0.6, 0.3), mpc(-0.5, -0.2)])


@pytest.mark.parametrize("make, text", [
    # elementary ((1/2)·log(x² + √(x⁴ + 1))), its logarithm at the places at infinity
    (lambda p, x: x / q.sqrt(x**4 + 1), "genus 1 logarithmic part: torsion/undecided"),
    (lambda p, x: 1 / ((x - 3) * q.sqrt(x**4 - 1)), "genus 1 logarithmic part with algebraic residues"),
    (lambda p, x: 1 / (x * q.sqrt(x**5 + 1)), "genus 2 logarithmic part: torsion/undecided"),
    (lambda p, x: 1 / (x * q.sqrt(x**6 + x + 1)), "genus 2 logarithmic part: torsion/undecided"),
])
def test_refusals_name_the_computed_genus(px, make, text):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-001", str(e.value)
    assert text in str(e.value) and "\u2265 2" not in str(e.value), str(e.value)


# The first kind for a quartic with two real roots and a conjugate pair, on
# both signs of the lead, checked against mpmath's ellipf at 200 bits on
# every interval where the radicand is positive and off the real line.
TWO_REAL_ROOTS_AND_A_PAIR = [
    (lambda p, x: 1 / q.sqrt(x**4 - 1), [-3.0, -1.2, 1.2, 3.0, mpc(2.0, 0.5)]),
    (lambda p, x: 1 / q.sqrt(1 - x**4), [-0.8, 0.1, 0.7, mpc(0.3, 0.2)]),
    (lambda p, x: 3 / q.sqrt(2 * x**4 - 2), [-2.5, 1.7, mpc(1.5, -0.3)]),
    (lambda p, x: 1 / q.sqrt((x**2 - 2) * (x**2 + 3)), [-2.4, -1.6, 1.5, 4.0, mpc(2.0, 0.4)]),
    (lambda p, x: 1 / q.sqrt((x - 2) * (x + 1) * (x**2 + 2 * x + 5)), [-4.0, -1.3, 2.3, 5.0, mpc(3.0, 0.5)]),
    (lambda p, x: 2 / q.sqrt((2 - x) * (x + 1) * (x**2 + 2 * x + 5)), [-0.8, 0.5, 1.8, mpc(0.4, 0.2)]),
]


@pytest.mark.parametrize("make, points", TWO_REAL_ROOTS_AND_A_PAIR)
def test_first_kind_two_real_roots_and_a_pair(px, make, points):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert r.steps[-1]["rule"] == "genus1_elliptic_firstkind_output"
    assert any(n.node()[:2] == ["func", "EllipticF"] for n in nodes(r.value))
    check_antiderivative_at(r.value, f, x, points)


def test_first_kind_answers_a_rational_part_beside_it(px):
    p, x = px
    f = x**2 + 1 / q.sqrt(x**4 - 1)
    r = q.integrate(f, x)
    assert r.steps[-1]["rule"] == "genus1_elliptic_firstkind_output"
    check_antiderivative_at(r.value, f, x, [-2.0, 1.5, mpc(2.0, 0.5)])
