"""Rational functions of x and of the radicals of one linear radicand
L = a·x + b: after u = L^(1/q), q the common denominator of every exponent
of L, the integrand is a rational function of u. Every answer is
differentiated back at real points where L > 0 and at complex points."""

import pytest

import quenlith as q
from antiderivative import differentiates_back


def R(p, a, b):
    return p.rational(a, b)


LINEAR = [
    (lambda p, x: 1 / (q.sqrt(x) * (x**2 + 1)), [0.3, 2.0, 1 + 1j]),
    (lambda p, x: q.sqrt(3 * x + 2) / (x**2 + 1), [-0.5, 1.0, 3.0, 1 + 0.5j]),
    (lambda p, x: x ** R(p, 2, 3) / (x**2 + 1), [0.3, 2.0, 1 + 1j]),
    (lambda p, x: q.sqrt(x) / (x ** R(p, 2, 3) + 1), [0.3, 2.0, 1 + 1j]),
    (lambda p, x: (1 - q.sqrt(x)) / x ** R(p, 1, 3), [0.3, 2.0, 1 + 1j]),
    (lambda p, x: x ** R(p, 1, 4) / (1 + q.sqrt(x)), [0.3, 2.0, 1 + 1j]),
    (lambda p, x: q.sqrt(2 * x + 1) * (2 * x + 1) ** R(p, 1, 3) / x, [0.5, 2.0, 1 + 1j]),
    (lambda p, x: 1 / ((x + 3) * (1 - x) ** R(p, 1, 3)), [-2.0, 0.5, 1 + 1j]),
    # a RootSum over 24 roots far from the unit circle in the check's doubles
    (lambda p, x: (2 * x - 3) ** R(p, 5, 3) / ((1 + (2 * x - 3) ** R(p, -1, 4)) * (x**2 + 1)), [2.0, 3.5, 2 + 1j]),
    (lambda p, x: (3 * x + 1) ** R(p, 5, 3) / ((1 + (3 * x + 1) ** R(p, -1, 4)) * (x**2 + 2)), [0.5, 2.5, 1 + 1j]),
]


@pytest.mark.parametrize("make, points", LINEAR)
def test_radicals_of_one_linear_radicand(px, make, points):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert r.steps[-1]["rule"] == "algebraic_genus0_parametrize"
    differentiates_back(r.value, f, x, points)


def test_two_radicands_are_two_generators(px):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.sqrt(x) / (1 + (x + 1) ** R(p, 1, 3)), x)
    assert e.value.code == "E-INT-001"
