import random

import pytest
import sympy

import quenlith as q

from referee import to_sympy
from test_ode_dsolve import residual_ok

xs = sympy.Symbol("x")


def exact_residual(equation, derivs, y):
    """The equation with y(x) and its derivatives substituted, in sympy, exactly."""
    ys = to_sympy(y)
    subs = {sympy.Symbol("y"): ys}
    for k, d in enumerate(derivs, 1):
        subs[sympy.Symbol(d.node()[1])] = sympy.diff(ys, xs, k)
    return sympy.simplify(sympy.expand(to_sympy(equation).xreplace(subs)))


def _d(e, n):
    return [e.D, e.D2, e.D3, e.p.symbol("D4")][:n]


# Rational coefficients: (name, equation builder, order, the frequencies or
# rates the answer must hold exactly, or None).
EXACT = [
    ("y''' - y = x", lambda e: e.D3 - e.y - e.x, 3, {sympy.sqrt(3) / 2}),
    ("y'' - 2y", lambda e: e.D2 - e.i(2) * e.y, 2, {sympy.sqrt(2), -sympy.sqrt(2)}),
    ("y'' + 12y", lambda e: e.D2 + e.i(12) * e.y, 2, {2 * sympy.sqrt(3)}),
    ("y'' - y' - y", lambda e: e.D2 - e.D - e.y, 2, {(1 + sympy.sqrt(5)) / 2, (1 - sympy.sqrt(5)) / 2}),
    ("3y'' + 2y' - y/3", lambda e: e.i(3) * e.D2 + e.i(2) * e.D - e.y / e.i(3), 2,
     {(-1 + sympy.sqrt(2)) / 3, (-1 - sympy.sqrt(2)) / 3}),
    ("y'''' + 2y'' + y", lambda e: e.p.symbol("D4") + e.i(2) * e.D2 + e.y, 4, {sympy.Integer(1)}),
    ("(z^2 + z + 1)^2", lambda e: e.p.symbol("D4") + e.i(2) * e.D3 + e.i(3) * e.D2 + e.i(2) * e.D + e.y, 4,
     {sympy.sqrt(3) / 2}),
    # The rational root 13 lies past the bounded search; the factorisation finds it.
    ("y''' - 13y'' + y' - 13y", lambda e: e.D3 - e.i(13) * e.D2 + e.D - e.i(13) * e.y, 3, {sympy.Integer(13)}),
    # Rational coefficients the simplifier leaves uncollected: y/4 − y/4 in
    # the remainder of the linear form is decided zero.
    ("y'' - y/4", lambda e: e.D2 - e.y / e.i(4), 2, {sympy.Rational(1, 2), sympy.Rational(-1, 2)}),
    ("y'' + y'/2", lambda e: e.D2 + e.D / e.i(2), 2, {sympy.Rational(-1, 2)}),
]


def _arguments(y, name):
    """The coefficients of x in the arguments of the answer's exp, cos and sin."""
    found = set()
    for f in sympy.preorder_traversal(to_sympy(y)):
        if isinstance(f, (sympy.exp, sympy.cos, sympy.sin)):
            found.add(sympy.nsimplify(sympy.simplify(f.args[0] / xs)))
    return found


@pytest.mark.parametrize("name, build, order, shown", EXACT, ids=[c[0] for c in EXACT])
def test_exact_roots_solve_exactly(env, name, build, order, shown):
    equation, derivs = build(env), _d(env, order)
    out = q.dsolve(equation, env.x, env.y, derivs)
    assert len(out) == 1 and out[0]["method"] == "constant_coefficient"
    y = out[0]["y_of_x"]
    assert len(out[0]["constants"]) == order
    assert exact_residual(equation, derivs, y) == 0, (name, str(y))
    assert shown <= _arguments(y, name), (name, str(y))


@pytest.mark.parametrize("name, build", [
    ("y'' - 2.0 y", lambda e: e.D2 - e.p.float(2.0) * e.y),
    ("y'' + 2.0 y", lambda e: e.D2 + e.p.float(2.0) * e.y),
])
def test_float_coefficients_solve(env, name, build):
    equation, derivs = build(env), [env.D, env.D2]
    out = q.dsolve(equation, env.x, env.y, derivs)
    assert out[0]["method"] == "constant_coefficient"
    assert residual_ok(env, equation, derivs, out[0], random.Random(7))


def test_first_order_remainders_are_decided(env):
    e = env
    # y/2 − y/2 and the 1/3s cancel only in the exact decision.
    out = q.dsolve(e.D + e.y / e.i(2) - e.y / e.i(2) - e.x, e.x, e.y, [e.D])
    assert out[0]["method"] == "linear"
    assert sympy.simplify(sympy.diff(to_sympy(out[0]["y_of_x"]), xs) - xs) == 0
    out = q.dsolve(e.D - e.y / e.i(3) - e.y / e.i(3) - e.y / e.i(3), e.x, e.y, [e.D])
    ys = to_sympy(out[0]["y_of_x"])
    assert sympy.simplify(sympy.diff(ys, xs) - ys) == 0


def _power_chain(e, n):
    r = e.k
    for _ in range(n - 1):
        r = r * e.k
    return r


def test_a_depth_bound_is_not_a_classification(env):
    e = env
    # k^4998 as a chain of products still solves; one factor more passes the
    # simplifier's depth and says so.
    ok = q.dsolve(e.D - e.x * _power_chain(e, 4998), e.x, e.y, [e.D])
    ys = to_sympy(ok[0]["y_of_x"])
    assert sympy.simplify(sympy.diff(ys, xs) - xs * sympy.Symbol("k") ** 4998) == 0
    with pytest.raises(ValueError) as info:
        q.dsolve(e.D - e.x * _power_chain(e, 4999), e.x, e.y, [e.D])
    assert str(info.value).startswith("dsolve: equation too large to classify: expression is nested more than ")
