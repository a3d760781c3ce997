"""Integrands whose constants are a symbol or a transcendental constant,
written as a product or inside a linear argument: each is answered when
written out term by term (x·eˣ + y·eˣ, sin(x + π/4) through atan(1)), so
the written form must be answered too. Each answer is differentiated back by
sympy at real points."""
import pytest
import sympy

import quenlith as q
from referee import to_sympy

X, Y = sympy.Symbol("x"), sympy.Symbol("y")
POINTS = [sympy.Rational(3, 10), sympy.Rational(-7, 5), sympy.Rational(11, 10)]


def pi(p):
    return q.acos(p.integer(-1))


# (name, the integrand in a pool p of the symbols x and y)
CASES = [
    ("exp(x) (x + y)", lambda p, x, y: q.exp(x) * (x + y)),
    ("exp(x) (x + y)^2", lambda p, x, y: q.exp(x) * (x + y) ** p.integer(2)),
    ("exp(x) (x + pi)", lambda p, x, y: q.exp(x) * (x + pi(p))),
    ("exp(2x) (1 + x log 3)", lambda p, x, y: q.exp(p.integer(2) * x) * (1 + x * q.log(p.integer(3)))),
    ("(x + atan2(1, 1))^2", lambda p, x, y: (x + q.atan2(p.integer(1), p.integer(1))) ** p.integer(2)),
    ("sin(x + atan2(1, 1))", lambda p, x, y: q.sin(x + q.atan2(p.integer(1), p.integer(1)))),
    ("sin(x atan2(1, 1))", lambda p, x, y: q.sin(x * q.atan2(p.integer(1), p.integer(1)))),
    ("(x + gamma(1/3))^2", lambda p, x, y: (x + q.gamma(p.rational(1, 3))) ** p.integer(2)),
    ("exp(tan x)/cos(x)^2", lambda p, x, y: q.exp(q.tan(x)) / q.cos(x) ** p.integer(2)),
]


@pytest.mark.xfail(strict=True, raises=q.IntegrationError,
                   reason="the cofactor of exp is read as a polynomial only over the rationals and sqrt; a linear "
                          "argument x + c is read only for some heads of c (atan(1), erf(1), EllipticF, not atan2, "
                          "gamma, max); sec^2 written as 1/cos^2 beside exp(tan x) is not read as 1 + tan^2")
@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_constant_coefficients_are_read_in_every_written_form(name, build):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    f = build(p, x, y)
    F = q.integrate(f, x).value
    gap = sympy.diff(to_sympy(F, {"x": X, "y": Y}), X) - to_sympy(f, {"x": X, "y": Y})
    for t in POINTS:
        assert abs(complex(sympy.N(gap.subs({X: t, Y: sympy.Rational(3, 7)}), 40))) < 1e-30, (name, str(F))
