"""Linear first-order equations y' + P y = Q whose integrating factor
exp(∫P) needs ∫ sec x or ∫ sec² x and whose ∫ exp(∫P)·Q is elementary: each
solution is substituted back, sympy deciding the residual 0."""
import pytest
import sympy

import quenlith as q
from referee import to_sympy

X = sympy.Symbol("x")

# (name, P and Q in a pool p of the variable x)
CASES = [
    ("y' + y/cos(x) = 1", lambda p, x: (1 / q.cos(x), p.integer(1))),
    ("y' + y/cos(x) = cos(x)", lambda p, x: (1 / q.cos(x), q.cos(x))),
    ("y' + y/cos(x) = 1/cos(x)", lambda p, x: (1 / q.cos(x), 1 / q.cos(x))),
    ("y' + 2 tan(x) y = exp(tan(x))", lambda p, x: (p.integer(2) * q.tan(x), q.exp(q.tan(x)))),
]


@pytest.mark.xfail(strict=True, raises=ValueError,
                   reason="the integrating factor exp(log(1 + sin x)/2 - log(1 - sin x)/2) of sec x, and "
                          "exp(tan x)/cos(x)^2 under the integral, are not brought to a form the integrator takes")
@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_linear_equations_with_secant_integrating_factors(name, build):
    p = q.ExprPool()
    x, y, d = p.symbol("x"), p.symbol("y"), p.symbol("D1")
    P, Q = build(p, x)
    s = q.dsolve(d + P * y - Q, x, y, [d])[0]
    Y = to_sympy(s["y_of_x"], {"x": X})
    residual = sympy.diff(Y, X) + to_sympy(P, {"x": X}) * Y - to_sympy(Q, {"x": X})
    for t in (sympy.Rational(3, 10), sympy.Rational(-1, 2), sympy.Rational(11, 10)):
        at = {sympy.Symbol(str(c)): sympy.Rational(2, 3) for c in s["constants"]}
        assert abs(complex(sympy.N(residual.subs(at).subs(X, t), 40))) < 1e-30, str(s["y_of_x"])
