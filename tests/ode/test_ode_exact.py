import random

import pytest
import sympy

import quenlith as q

from referee import nodes, to_sympy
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


def _no_float(e):
    return all(u.node()[0] != "float" for u in nodes(e))


def _check_exact_answer(env, equation, derivs, out, order):
    """One answer, Float-free, substituted back exactly (sympy) and at 30 digits (mpmath), with as many constants
    as the order, each of which the answer holds."""
    assert len(out) == 1
    y = out[0]["y_of_x"]
    assert _no_float(y), str(y)
    assert len(out[0]["constants"]) == order
    ys = to_sympy(y)
    for c in out[0]["constants"]:
        assert sympy.Symbol(c.node()[1]) in ys.free_symbols, str(y)
    assert exact_residual(equation, derivs, y) == 0, str(y)
    assert residual_ok(env, equation, derivs, out[0], random.Random(17))


# Exact equations whose antiderivatives or particular solutions need exact
# undetermined coefficients over the constants they hold: a fit in doubles
# put Floats into their answers, and rounded the rate of the fourth to 1/3.
E = lambda e: q.exp(e.i(1))  # noqa: E731
ROOT2 = lambda e: q.sqrt(e.i(2))  # noqa: E731
EXACT_ANTIDERIVATIVES = [
    ("y' = 2y/3 - exp(2x) sin x", lambda e: e.D - e.r(2, 3) * e.y + q.exp(e.i(2) * e.x) * q.sin(e.x), 1),
    ("3y' = y - cos 3x", lambda e: -e.i(3) * e.D + e.y - q.cos(e.i(3) * e.x), 1),
    ("y' = x - sqrt(2) y", lambda e: e.D + ROOT2(e) * e.y - e.x, 1),
    ("y' = exp(100000000003x/300000000000) sin x",
     lambda e: e.D - q.exp(e.r(100000000003, 300000000000) * e.x) * q.sin(e.x), 1),
    ("y' = y exp(x/25) sin x", lambda e: e.D - e.y * q.exp(e.x / e.i(25)) * q.sin(e.x), 1),
    ("y' = x^2 exp(sqrt(2) x) cos(x/e)",
     lambda e: e.D - e.x ** e.i(2) * q.exp(ROOT2(e) * e.x) * q.cos(e.x / E(e)), 1),
    ("y'' + y = exp(sqrt(2) x)", lambda e: e.D2 + e.y - q.exp(ROOT2(e) * e.x), 2),
    ("y'' + y = sin(sqrt(2) x)", lambda e: e.D2 + e.y - q.sin(ROOT2(e) * e.x), 2),
    ("y'' + y = exp(x/e)", lambda e: e.D2 + e.y - q.exp(e.x / E(e)), 2),
    ("y'' + y = cos(x + 1), resonant", lambda e: e.D2 + e.y - q.cos(e.x + e.i(1)), 2),
    ("y'' + y = exp(2x + 1)", lambda e: e.D2 + e.y - q.exp(e.i(2) * e.x + e.i(1)), 2),
    ("y'' - 3y' + 2y = x exp(2x + 1), resonant", lambda e: e.D2 - e.i(3) * e.D + e.i(2) * e.y
     - e.x * q.exp(e.i(2) * e.x + e.i(1)), 2),
    ("y''' - y' = sin(x) cos(x)", lambda e: e.D3 - e.D - q.sin(e.x) * q.cos(e.x), 3),
]


@pytest.mark.parametrize("name, build, order", EXACT_ANTIDERIVATIVES, ids=[c[0] for c in EXACT_ANTIDERIVATIVES])
def test_exact_equations_get_exact_answers(env, name, build, order):
    equation, derivs = build(env), _d(env, order)
    _check_exact_answer(env, equation, derivs, q.dsolve(equation, env.x, env.y, derivs), order)


def test_the_rate_of_an_exponential_is_kept(env):
    e = env
    rate = sympy.Rational(100000000003, 300000000000)
    out = q.dsolve(e.D - q.exp(e.r(100000000003, 300000000000) * e.x) * q.sin(e.x), e.x, e.y, [e.D])
    rates = {sympy.simplify(f.args[0] / xs) for f in sympy.preorder_traversal(to_sympy(out[0]["y_of_x"]))
             if isinstance(f, sympy.exp)}
    assert rates == {rate}


# Linear first-order equations the integrating factor answers with exact
# antiderivatives, which "no implemented first-order class matched" refused.
LINEAR_FIRST_ORDER = [
    ("y' = y + 1 + sin x", lambda e: e.D - e.y - e.i(1) - q.sin(e.x)),
    ("y' = cos(x + 1) - y", lambda e: e.D - q.cos(e.x + e.i(1)) + e.y),
    ("y' = sin x cos x - y cos x", lambda e: e.D + e.y * q.cos(e.x) - q.sin(e.x) * q.cos(e.x)),
    ("y' = sin 2x - y tan x", lambda e: e.D + e.y * q.tan(e.x) - q.sin(e.i(2) * e.x)),
    ("y' = cos x + y tan x", lambda e: e.D - q.cos(e.x) - e.y * q.tan(e.x)),
    ("y' = exp(x) - exp(x) y", lambda e: e.D + q.exp(e.x) * e.y - q.exp(e.x)),
    ("e y' = x - y", lambda e: E(e) * e.D + e.y - e.x),
    ("y' = 1 - y cos x/sin x", lambda e: e.D - e.i(1) + e.y * q.cos(e.x) / q.sin(e.x)),
    ("y' = 1 - y/tan x", lambda e: e.D - e.i(1) + e.y / q.tan(e.x)),
]


@pytest.mark.parametrize("name, build", LINEAR_FIRST_ORDER, ids=[c[0] for c in LINEAR_FIRST_ORDER])
def test_linear_first_order_equations_are_answered(env, name, build):
    equation = build(env)
    out = q.dsolve(equation, env.x, env.y, [env.D])
    assert out[0]["method"] == "linear"
    _check_exact_answer(env, equation, [env.D], out, 1)


def test_the_form_of_the_cotangent_does_not_matter(env):
    e = env
    quotient = q.dsolve(e.D - e.i(1) + e.y * q.cos(e.x) / q.sin(e.x), e.x, e.y, [e.D])[0]["y_of_x"]
    tangent = q.dsolve(e.D - e.i(1) + e.y / q.tan(e.x), e.x, e.y, [e.D])[0]["y_of_x"]
    assert sympy.simplify(to_sympy(quotient) - to_sympy(tangent)) == 0


# Euler–Cauchy equations with a right-hand side: each term x^r·log(x)^k·
# (cos or sin of b·log x) has a particular solution, multiplied by log(x)^m
# where r + i·b is an indicial root of multiplicity m.
EULER_WITH_RHS = [
    ("x^2 y'' + x y' - y = x^3", lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D - e.y - e.x ** e.i(3),
     sympy.Symbol("x") ** 3 / 8),
    ("x^2 y'' + y = x", lambda e: e.x ** e.i(2) * e.D2 + e.y - e.x, sympy.Symbol("x")),
    ("x^2 y'' + x y' - y = x, resonant", lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D - e.y - e.x, None),
    ("x^2 y'' - x y' + y = x log x, double root", lambda e: e.x ** e.i(2) * e.D2 - e.x * e.D + e.y
     - e.x * q.log(e.x), None),
    ("x^2 y'' + x y' + y = sin(log x), resonant", lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D + e.y
     - q.sin(q.log(e.x)), None),
    ("2x^2 y'' + 3x y' - y = x^(1/2) + 1", lambda e: e.i(2) * e.x ** e.i(2) * e.D2 + e.i(3) * e.x * e.D - e.y
     - q.sqrt(e.x) - e.i(1), None),
]


@pytest.mark.parametrize("name, build, particular", EULER_WITH_RHS, ids=[c[0] for c in EULER_WITH_RHS])
def test_euler_cauchy_with_a_right_hand_side(env, name, build, particular):
    equation, derivs = build(env), [env.D, env.D2]
    out = q.dsolve(equation, env.x, env.y, derivs)
    assert out[0]["method"] == "euler_cauchy"
    _check_exact_answer(env, equation, derivs, out, 2)
    if particular is not None:
        ys = to_sympy(out[0]["y_of_x"]).subs({sympy.Symbol(c.node()[1]): 0 for c in out[0]["constants"]})
        assert sympy.simplify(ys - particular) == 0
