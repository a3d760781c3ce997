"""R(x, √(a·x² + b·x + c)) for rational R and every sign pattern of a, b,
c: an algebraic part, a polynomial reduced to ∫ 1/√P, or the Euler
substitution that fits the signs. Every answer is differentiated back, and
is defined (no pole, no 0/0) at every point where the integrand is."""

import mpmath
import pytest

import quenlith as q
from antiderivative import differentiates_back, mp_value


def R(p, a, b):
    return p.rational(a, b)


# (integrand, points where the integrand is defined on the real line — the
# answer must have a value at each, vertices and x = 0 among them — and
# complex points)
QUADRATIC = [
    (lambda p, x: x / q.sqrt(3 - x**2), [-1.5, 0.0, 1.2], [0.5 + 0.5j]),
    (lambda p, x: x**2 * q.sqrt(5 - x**2), [-2.0, 0.0, 1.0, 2.2], [1 + 1j]),
    (lambda p, x: q.sqrt(1 - x**2) / (x**2 + 1), [-0.9, 0.0, 0.4, 0.95], [0.3 + 0.2j]),
    (lambda p, x: x / q.sqrt(3 * x**2 + 5 * x + 2), [-3.0, 0.0, 2.5], [1 + 1j]),
    (lambda p, x: 1 / (x * q.sqrt(3 * x**2 + 4 * x + 2)), [-2.0, 0.5, 3.0], [1 + 1j]),
    (lambda p, x: x**3 * q.sqrt(-4 * x**2 - 9), [], [-1.0, 0.5, 2.0, 1 + 1j]),
    # P < 0 on the whole line: complex there, as the integrand is
    (lambda p, x: 1 / (x * q.sqrt(-x**2 - 1)), [], [-1.5, 0.5, 2.0, 0.5 + 0.5j]),
    # a, c < 0 < b² − 4ac: P > 0 between its roots 1 and 2 only
    (lambda p, x: 1 / ((x**2 + 1) * q.sqrt(-x**2 + 3 * x - 2)), [1.1, 1.5, 1.9], [1.5 + 0.2j]),
    (lambda p, x: (2 * x + 1) * q.sqrt(-x**2 + 4 * x), [0.5, 2.0, 3.5], [2 + 0.5j]),
    # c a square, a not: the second substitution, read back without 0/0 at x = 0
    (lambda p, x: q.sqrt(3 * x**2 + 1) / (x**2 + 2), [-1.0, 0.0, 2.0], [1 + 1j]),
    (lambda p, x: 1 / ((x - 2) * q.sqrt(1 - 3 * x**2)), [-0.5, 0.0, 0.5], [0.2 + 0.3j]),
    # no rational square at all: √κ outside, Y² = P/κ inside
    (lambda p, x: 1 / ((x + 1) * q.sqrt(2 * x**2 + 3)), [-3.0, 0.0, 2.0], [1 + 1j]),
    (lambda p, x: q.sqrt(5 - 2 * x**2) / x, [-1.5, 0.7, 1.5], [0.5 + 0.5j]),
    (lambda p, x: x**2 / q.sqrt(x**2 / 3 - x + R(p, 5, 2)), [-2.0, 0.0, 4.0], [1 + 1j]),
    # the radicand's denominator is a constant
    (lambda p, x: 1 / (x * q.sqrt((x**2 + 1) / 2)), [-2.0, 1.0], [1 + 1j]),
]


@pytest.mark.parametrize("make, real, complex_points", QUADRATIC)
def test_rational_functions_of_a_quadratic_root(px, make, real, complex_points):
    p, x = px
    f = make(p, x)
    F = q.integrate(f, x).value
    differentiates_back(F, f, x, real + complex_points)
    with mpmath.workdps(30):
        for t in real:
            v = mp_value(F, {"x": mpmath.mpf(t)})
            assert mpmath.isfinite(v), (str(F), t)


def test_the_closed_form_of_a_textbook_case(px):
    # ∫ x/√(3x² + 5x + 2) = √Q/3 − (5/(6√3))·log(6x + 5 + 2√3·√Q): the
    # polynomial reduction gives exactly this shape, an algebraic part and
    # one logarithm, not a function of the Euler parameter.
    p, x = px
    Q = 3 * x**2 + 5 * x + 2
    F = q.integrate(x / q.sqrt(Q), x)
    assert F.steps[-1]["rule"] == "algebraic_risch"
    assert any(s["rule"] == "alg_poly_sqrt_quad" for s in F.steps)
    with mpmath.workdps(30):
        for t in (0.5, 2.0):
            t = mpmath.mpf(t)
            rq = mpmath.sqrt(3 * t**2 + 5 * t + 2)
            want = rq / 3 - 5 / (6 * mpmath.sqrt(3)) * mpmath.log(6 * t + 5 + 2 * mpmath.sqrt(3) * rq)
            at0 = mp_value(F.value, {"x": mpmath.mpf(0)})
            w0 = mpmath.sqrt(2) / 3 - 5 / (6 * mpmath.sqrt(3)) * mpmath.log(5 + 2 * mpmath.sqrt(6))
            assert abs((mp_value(F.value, {"x": t}) - at0) - (want - w0)) < mpmath.mpf(10) ** -25
