"""log(a·x + b) for every decided nonzero slope a, whatever its sign and
however the argument is grouped, alone and in the shapes that build on it.
Every answer is differentiated back, also where the argument is negative
(principal branch: log of a negative number is log|u| + iπ)."""

import pytest

import quenlith as q
from antiderivative import differentiates_back

LINEAR_LOGS = [
    (lambda p, x: q.log(-x), [-2.5, -0.5, 1.5, 0.5 + 1j]),
    (lambda p, x: q.log(-2 * x - 1), [-2.5, -0.7, 1.5 - 1j]),
    (lambda p, x: q.log(-x - 1), [-2.5, 0.5, 1 + 1j]),
    (lambda p, x: q.log(-3 * x), [-2.0, 1.0, -1 + 0.5j]),
    (lambda p, x: q.log(1 - x), [-2.0, 0.5, 3.0, 2 + 1j]),
    (lambda p, x: q.log(-(x + 1)), [-3.0, -1.5, 0.5j]),
    (lambda p, x: q.log((2 * x + 3) / 5), [-1.0, 2.0, 1j]),
    (lambda p, x: q.log(x / 2 - p.rational(7, 3)), [5.0, 1.0, 1 + 1j]),
    (lambda p, x: 4 * q.log(-x + 2) + q.log(-x), [-1.0, 1.0, 3.0, 1 + 2j]),
    (lambda p, x: x * q.log(-x), [-1.5, 0.5 + 0.5j]),
    (lambda p, x: q.log(-x) ** 2, [-1.5, 0.5 + 0.5j]),
    (lambda p, x: q.log(-2 * x - 1) / (-2 * x - 1), [-2.0, -0.7, 1j]),
]


@pytest.mark.parametrize("make, points", LINEAR_LOGS)
def test_logarithms_of_linear_arguments_integrate(px, make, points):
    p, x = px
    f = make(p, x)
    differentiates_back(q.integrate(f, x).value, f, x, points)


def test_a_positive_symbolic_slope_integrates(px):
    p, x = px
    a = p.symbol("a", q.Domain.Positive)
    f = q.log(-a * x + 1)
    F = q.integrate(f, x).value
    for v in (p.integer(2), p.rational(1, 2)):
        differentiates_back(q.subs(F, {a: v}), q.log(-v * x + 1), x, [-1.0, 3.0, 1j])
