"""Linear first-order equations y' + P y = Q whose integrating factor
exp(∫P) needs ∫ sec x, ∫ csc x or ∫ tan x and whose ∫ exp(∫P)·Q is
elementary: each solution is substituted back, in a fresh pool and in one
that already holds other expressions, sympy deciding the residual 0 and
evaluating it at 40 digits."""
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
    ("y' - y/cos(x) = cos(x)", lambda p, x: (-1 / q.cos(x), q.cos(x))),
    ("y' + 3y/cos(x) = cos(x)^3", lambda p, x: (3 / q.cos(x), q.cos(x) ** 3)),
    ("y' + y/sin(x) = sin(x)", lambda p, x: (1 / q.sin(x), q.sin(x))),
]


def fill(p, x, y, d):
    """Other equations and integrals first, so that the equation's nodes and
    the solver's own get other ids."""
    q.dsolve(d + y / x - 1, x, y, [d])
    for e in [q.tan(x), 1 / q.cos(x), q.sin(x) / (1 + q.sin(x)), q.log(1 - q.sin(x))]:
        try:
            q.integrate(e, x)
        except q.IntegrationError:
            pass


@pytest.mark.parametrize("filled", [False, True], ids=["fresh pool", "filled pool"])
@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_linear_equations_with_secant_integrating_factors(name, build, filled):
    p = q.ExprPool()
    if filled:
        d, y, x = p.symbol("D1"), p.symbol("y"), p.symbol("x")
        fill(p, x, y, d)
    else:
        x, y, d = p.symbol("x"), p.symbol("y"), p.symbol("D1")
    P, Q = build(p, x)
    s = q.dsolve(d + P * y - Q, x, y, [d])[0]
    Y = to_sympy(s["y_of_x"], {"x": X})
    residual = sympy.diff(Y, X) + to_sympy(P, {"x": X}) * Y - to_sympy(Q, {"x": X})
    assert sympy.simplify(residual) == 0, str(s["y_of_x"])
    # One constant, free: the residual is 0 whatever its value.
    assert len(s["constants"]) == 1
    for c in (sympy.Rational(2, 3), sympy.Integer(-5)):
        at = {sympy.Symbol(str(s["constants"][0])): c}
        for t in (sympy.Rational(3, 10), sympy.Rational(-1, 2), sympy.Rational(11, 10)):
            assert abs(complex(sympy.N(residual.subs(at).subs(X, t), 40))) < 1e-30, str(s["y_of_x"])
