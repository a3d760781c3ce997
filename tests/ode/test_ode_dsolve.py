import random

import mpmath
import pytest
import sympy

import quenlith as q

from conftest import terms, value
from referee import nodes, symbol_name, to_sympy


def residual_ok(env, equation, derivs, solution, rng, points=4):
    """Substitutes y(x) and its derivatives into the equation at 30 digits; the residual must cancel to a
    relative 1e-9 of the sizes of the equation's terms."""
    y = solution["y_of_x"]
    ds, cur = [], y
    for _ in derivs:
        cur = q.diff(cur, env.x).value
        ds.append(cur)
    for _ in range(points):
        b = {c.node()[1]: mpmath.mpf(rng.uniform(-2, 2)) for c in solution["constants"]}
        b["x"] = mpmath.mpf(rng.uniform(0.2, 3))
        b["y"] = value(y, b)
        for sym, d in zip(derivs, ds):
            b[sym.node()[1]] = value(d, b)
        parts = [value(t, b) for t in terms(equation)]
        total = mpmath.fsum(parts)
        if abs(total) > 1e-9 * (1 + sum(abs(u) for u in parts)):
            return False
    return True


def first(e, f):
    return (f(e), [e.D])


def second(e, f):
    return (f(e), [e.D, e.D2])


def third(e, f):
    return (f(e), [e.D, e.D2, e.D3])


# (name, builder -> (equation, derivs), method, number of constants)
SOLVED = [
    ("y' - y", lambda e: first(e, lambda e: e.D - e.y), "separable", 1),
    ("y' = x y", lambda e: first(e, lambda e: e.D - e.x * e.y), "separable", 1),
    ("y' = x - y", lambda e: first(e, lambda e: e.D - e.x + e.y), "linear", 1),
    ("y' = x^2", lambda e: first(e, lambda e: e.D - e.x ** e.i(2)), "linear", 1),
    # Linear and homogeneous: the linear class comes first.
    ("y' = (x + y)/x", lambda e: first(e, lambda e: e.D - (e.x + e.y) / e.x), "linear", 1),
    ("riccati", lambda e: first(e, lambda e: e.D - (e.y ** e.i(2) - e.i(2) * e.x * e.y + e.x ** e.i(2) + e.i(1))),
     "riccati", 1),
    ("exact quadratic", lambda e: first(e, lambda e: (e.i(2) * e.x + e.y) + (e.x + e.i(2) * e.y) * e.D), "exact", 1),
    ("clairaut", lambda e: first(e, lambda e: e.y - e.x * e.D - e.D ** e.i(2)), "clairaut", 1),
    ("y'' - 3y' + 2y", lambda e: second(e, lambda e: e.D2 - e.i(3) * e.D + e.i(2) * e.y), "constant_coefficient", 2),
    ("y'' + y", lambda e: second(e, lambda e: e.D2 + e.y), "constant_coefficient", 2),
    ("y'' - 2y' + y", lambda e: second(e, lambda e: e.D2 - e.i(2) * e.D + e.y), "constant_coefficient", 2),
    ("y'' + 2y' + 5y", lambda e: second(e, lambda e: e.D2 + e.i(2) * e.D + e.i(5) * e.y), "constant_coefficient", 2),
    ("y'' + y = sin x", lambda e: second(e, lambda e: e.D2 + e.y - q.sin(e.x)), "constant_coefficient", 2),
    ("y'' - y = exp x", lambda e: second(e, lambda e: e.D2 - e.y - q.exp(e.x)), "constant_coefficient", 2),
    ("y'' + 3y' + 2y = x^2", lambda e: second(e, lambda e: e.D2 + e.i(3) * e.D + e.i(2) * e.y - e.x ** e.i(2)),
     "constant_coefficient", 2),
    ("y'' + 4y = x e^x", lambda e: second(e, lambda e: e.D2 + e.i(4) * e.y - e.x * q.exp(e.x)),
     "constant_coefficient", 2),
    # The order is the highest derivative the equation holds, not the length of the list.
    ("y' + y with slot for y''", lambda e: second(e, lambda e: e.D + e.y), "separable", 1),
    ("y - x with slot for y''", lambda e: second(e, lambda e: e.y - e.x), "constant_coefficient", 0),
    ("y''' - y", lambda e: third(e, lambda e: e.D3 - e.y), "constant_coefficient", 3),
    ("y''' - 3y'' + 3y' - y", lambda e: third(e, lambda e: e.D3 - e.i(3) * e.D2 + e.i(3) * e.D - e.y),
     "constant_coefficient", 3),
    ("y''' + y' = x", lambda e: third(e, lambda e: e.D3 + e.D - e.x), "constant_coefficient", 3),
    ("euler D > 0", lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D - e.y), "euler_cauchy", 2),
    ("euler D = 0", lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 - e.x * e.D + e.y), "euler_cauchy", 2),
    ("euler D < 0", lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D + e.y), "euler_cauchy", 2),
    ("euler fractional", lambda e: second(e, lambda e: e.i(4) * e.x ** e.i(2) * e.D2 + e.y), "euler_cauchy", 2),
    ("euler roots ±√2", lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D - e.i(2) * e.y),
     "euler_cauchy", 2),
    ("euler roots ±i√2", lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D + e.i(2) * e.y),
     "euler_cauchy", 2),
    ("euler roots (3 ± √57)/12",
     lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D / e.i(2) - e.y / e.i(3)), "euler_cauchy", 2),
]


@pytest.mark.parametrize("name, build, method, n_constants", SOLVED, ids=[c[0] for c in SOLVED])
def test_solutions_satisfy_their_equation(env, name, build, method, n_constants):
    equation, derivs = build(env)
    out = q.dsolve(equation, env.x, env.y, derivs)
    assert len(out) == 1
    s = out[0]
    assert list(s) == ["y_of_x", "constants", "method"]
    assert s["method"] == method
    assert len(s["constants"]) == n_constants
    assert all(isinstance(c, q.Expr) for c in s["constants"])
    # Exact coefficients have an exact solution, not one through doubles.
    assert not any(u.node()[0] == "float" for u in nodes(s["y_of_x"])), str(s["y_of_x"])
    assert residual_ok(env, equation, derivs, s, random.Random(hash(name) & 0xffff))


def substituted_by_referee(env, equation, derivs, y):
    """The equation with y and its derivatives put in, simplified by sympy: 0 when y solves it."""
    names = {}
    X, Y = to_sympy(env.x, names), to_sympy(y, names)
    at = {to_sympy(env.y, names): Y}
    at.update({to_sympy(d, names): sympy.diff(Y, X, k) for k, d in enumerate(derivs, 1)})
    return sympy.simplify(to_sympy(equation, names).subs(at))


# Linear first-order equations whatever the coefficients of y and y′ (with
# resonant forcing, logarithmic integrating factors and constants the
# differentiation rules cannot read), and derivative lists longer than the
# equation: (name, builder, method, the particular solution at C1 = 0).
LINEAR_FIRST_ORDER = [
    ("y' + y/2 = x", lambda e: first(e, lambda e: e.D + e.y / e.i(2) - e.x), "linear", lambda x: 2 * x - 4),
    ("2y' + y = x", lambda e: first(e, lambda e: e.i(2) * e.D + e.y - e.x), "linear", lambda x: x - 2),
    ("y'/2 + y/3 = 1", lambda e: first(e, lambda e: e.D / e.i(2) + e.y / e.i(3) - e.i(1)), "linear", lambda x: 3),
    ("y' + y = e^-x", lambda e: first(e, lambda e: e.D + e.y - q.exp(-e.x)), "linear",
     lambda x: x * sympy.exp(-x)),
    ("y' - y = e^x", lambda e: first(e, lambda e: e.D - e.y - q.exp(e.x)), "linear", lambda x: x * sympy.exp(x)),
    ("y' + 2y = x^2 e^-2x", lambda e: first(e, lambda e: e.D + e.i(2) * e.y - e.x ** e.i(2) * q.exp(-e.i(2) * e.x)),
     "linear", lambda x: x ** 3 * sympy.exp(-2 * x) / 3),
    ("3y' - y = x e^(x/3)", lambda e: first(e, lambda e: e.i(3) * e.D - e.y - e.x * q.exp(e.x / e.i(3))), "linear",
     lambda x: x ** 2 * sympy.exp(x / 3) / 6),
    ("y' + 2y/x = e^x", lambda e: first(e, lambda e: e.D + e.i(2) * e.y / e.x - q.exp(e.x)), "linear",
     lambda x: sympy.exp(x) * (x ** 2 - 2 * x + 2) / x ** 2),
    ("y' + y/(2x) = 1", lambda e: first(e, lambda e: e.D + e.y / (e.i(2) * e.x) - e.i(1)), "linear",
     lambda x: 2 * x / 3),
    ("y' = x + acos(-1)", lambda e: first(e, lambda e: e.D - (e.x + q.acos(e.i(-1)))), "linear",
     lambda x: x ** 2 / 2 + sympy.pi * x),
    ("y' = x + gamma(1/2)", lambda e: first(e, lambda e: e.D - (e.x + q.gamma(e.r(1, 2)))), "linear",
     lambda x: x ** 2 / 2 + sympy.sqrt(sympy.pi) * x),
    ("y' = x y, one slot more", lambda e: second(e, lambda e: e.D - e.x * e.y), "separable", None),
    ("y' + y/2 = x, two slots more", lambda e: third(e, lambda e: e.D + e.y / e.i(2) - e.x), "linear",
     lambda x: 2 * x - 4),
    ("y'' = acos(-1), one slot more", lambda e: third(e, lambda e: e.D2 - q.acos(e.i(-1))), "constant_coefficient",
     None),
]


@pytest.mark.parametrize("name, build, method, particular", LINEAR_FIRST_ORDER,
                         ids=[c[0] for c in LINEAR_FIRST_ORDER])
def test_linear_first_order_equations(env, name, build, method, particular):
    equation, derivs = build(env)
    (s,) = q.dsolve(equation, env.x, env.y, derivs)
    assert s["method"] == method
    y = s["y_of_x"]
    assert not holds_float(y)
    assert substituted_by_referee(env, equation, derivs, y) == 0
    if particular is not None:
        assert len(s["constants"]) == 1
        at_zero = to_sympy(q.subs(y, {s["constants"][0]: env.i(0)}))
        assert sympy.simplify(at_zero - particular(sympy.Symbol("x"))) == 0


# Bernoulli equations y' + P·y = Q·y^n: with m = 1 − n even, y^m = v has the
# two roots ±v^(1/m) and the list holds both; an odd m has one.
BERNOULLI = [
    ("y' = y + 1/y", lambda e: e.D - e.y - e.y ** e.i(-1), 2),
    ("y' = 1/y", lambda e: e.D - e.y ** e.i(-1), 2),
    ("y' = x/y", lambda e: e.D - e.x / e.y, 2),
    ("y' + y = y^3", lambda e: e.D + e.y - e.y ** e.i(3), 2),
    ("y' = y + y^-3", lambda e: e.D - e.y - e.y ** e.i(-3), 2),
    ("y' = x y^2", lambda e: e.D - e.x * e.y ** e.i(2), 1),
    ("y' = y + y^-2", lambda e: e.D - e.y - e.y ** e.i(-2), 1),
]


@pytest.mark.parametrize("name, build, count", BERNOULLI, ids=[c[0] for c in BERNOULLI])
def test_bernoulli_lists_every_real_root(env, name, build, count):
    equation = build(env)
    out = q.dsolve(equation, env.x, env.y, [env.D])
    assert [s["method"] for s in out] == ["bernoulli"] * count
    for s in out:
        assert len(s["constants"]) == 1
        assert residual_ok(env, equation, [env.D], s, random.Random(hash(name) & 0xffff))
    if count == 2:
        assert sympy.simplify(to_sympy(out[0]["y_of_x"]) + to_sympy(out[1]["y_of_x"])) == 0


def test_constants_skip_names_the_equation_uses(env):
    c1 = env.p.symbol("C1")
    out = q.dsolve(env.D2 + env.y + c1 - c1, env.x, env.y, [env.D, env.D2])
    assert [symbol_name(c) for c in out[0]["constants"]] == ["C2", "C3"]
    clairaut = q.dsolve(env.y - env.x * env.D - env.D ** env.i(2) + c1 - c1, env.x, env.y, [env.D])
    assert [symbol_name(c) for c in clairaut[0]["constants"]] == ["C2"]


def test_textbook_values(env):
    e = env
    y = q.dsolve(e.D2 - e.i(3) * e.D + e.i(2) * e.y, e.x, e.y, [e.D, e.D2])[0]["y_of_x"]
    c1, c2 = e.p.symbol("C1"), e.p.symbol("C2")
    want = c1 * q.exp(e.i(2) * e.x) + c2 * q.exp(e.x)
    assert q.simplify_expanded(y - want).value == e.i(0)
    euler = q.dsolve(e.x ** e.i(2) * e.D2 + e.x * e.D - e.y, e.x, e.y, [e.D, e.D2])[0]["y_of_x"]
    assert q.simplify_expanded(euler - (c1 * e.x + c2 / e.x)).value == e.i(0)


def holds_float(e):
    stack = [e]
    while stack:
        node = stack.pop().node()
        if node[0] == "float":
            return True
        for part in node[1:]:
            stack.extend(part if isinstance(part, list) else [part] if isinstance(part, q.Expr) else [])
    return False


def substituted_exactly(env, coeffs, rhs, y):
    """Σ c_k·y^(k) − rhs simplified by the referee: 0 when y solves the equation."""
    X = to_sympy(env.x)
    Y = to_sympy(y)
    lhs = sum(to_sympy(c) * sympy.diff(Y, X, k) for k, c in enumerate(coeffs))
    return sympy.simplify(sympy.expand(lhs - to_sympy(rhs)))


# Exact equations (coefficients a_0 … a_n, right-hand side): their particular
# solutions are exact, with resonance, trigonometric and exponential factors
# and constants that are no numbers; where it is known, the particular part
# is compared with y at C = 0.
EXACT = [
    ("y'' - 5y' + 6y = x^2 + 1", lambda e: ([e.i(6), e.i(-5), e.i(1)], e.x ** e.i(2) + e.i(1)),
     lambda e: e.r(37, 108) + e.r(5, 18) * e.x + e.x ** e.i(2) / e.i(6)),
    ("y'' + y = sin x", lambda e: ([e.i(1), e.i(0), e.i(1)], q.sin(e.x)), lambda e: -e.x * q.cos(e.x) / e.i(2)),
    ("y'' - y = exp x", lambda e: ([e.i(-1), e.i(0), e.i(1)], q.exp(e.x)), lambda e: e.x * q.exp(e.x) / e.i(2)),
    ("y''' + y' = x", lambda e: ([e.i(0), e.i(1), e.i(0), e.i(1)], e.x), lambda e: e.x ** e.i(2) / e.i(2)),
    ("y'' + 2y' + y = exp(-x)", lambda e: ([e.i(1), e.i(2), e.i(1)], q.exp(-e.x)),
     lambda e: e.x ** e.i(2) * q.exp(-e.x) / e.i(2)),
    ("3y'' + y' - 2y = x^3", lambda e: ([e.i(-2), e.i(1), e.i(3)], e.x ** e.i(3)), None),
    ("y'' + 9y = x sin 3x / 7", lambda e: ([e.i(9), e.i(0), e.i(1)], e.x * q.sin(e.i(3) * e.x) / e.i(7)), None),
    ("y'' - 2y' + 5y = x e^x cos 2x", lambda e: ([e.i(5), e.i(-2), e.i(1)], e.x * q.exp(e.x) * q.cos(e.i(2) * e.x)),
     None),
    ("y'' + y = x e^x cos 2x", lambda e: ([e.i(1), e.i(0), e.i(1)], e.x * q.exp(e.x) * q.cos(e.i(2) * e.x)), None),
    ("y'' - 2y = x^2 (irrational roots)", lambda e: ([e.i(-2), e.i(0), e.i(1)], e.x ** e.i(2)),
     lambda e: -e.x ** e.i(2) / e.i(2) - e.r(1, 2)),
    ("y'' + y = k x", lambda e: ([e.i(1), e.i(0), e.i(1)], e.k * e.x), lambda e: e.k * e.x),
    ("y'' + y = sqrt(2) x^2", lambda e: ([e.i(1), e.i(0), e.i(1)], q.sqrt(e.i(2)) * e.x ** e.i(2)), None),
    ("y'' - y/4 = exp(x/2)", lambda e: ([e.r(-1, 4), e.i(0), e.i(1)], q.exp(e.x / e.i(2))), None),
]


@pytest.mark.parametrize("name, build, particular", EXACT, ids=[c[0] for c in EXACT])
def test_exact_equations_have_exact_particular_solutions(env, name, build, particular):
    coeffs, rhs = build(env)
    derivs = [env.D, env.D2, env.D3][:len(coeffs) - 1]
    equation = env.p.add([c * v for c, v in zip(coeffs, [env.y] + derivs)]) - rhs
    (s,) = q.dsolve(equation, env.x, env.y, derivs)
    y = s["y_of_x"]
    assert not holds_float(y)
    assert substituted_exactly(env, coeffs, rhs, y) == 0
    if particular is not None:
        at_zero = q.subs(y, {c: env.i(0) for c in s["constants"]})
        assert sympy.simplify(to_sympy(at_zero) - to_sympy(particular(env))) == 0


def test_random_exact_equations_are_solved_exactly(env):
    rng = random.Random(20260601)
    e, solved = env, 0
    for _ in range(40):
        order = rng.choice([2, 3])
        coeffs = [e.i(rng.randint(-5, 5)) for _ in range(order)] + [e.i(rng.choice([1, 2, -1]))]
        poly = e.p.add([e.i(rng.randint(-4, 4) or 1) * e.x ** e.i(k) for k in range(rng.randint(1, 3))])
        a, b = e.i(rng.randint(-2, 2)), e.i(rng.randint(1, 3))
        rhs = rng.choice([poly, poly * q.exp(a * e.x), poly * q.sin(b * e.x), poly * q.exp(a * e.x) * q.cos(b * e.x)])
        derivs = [e.D, e.D2, e.D3][:order]
        equation = e.p.add([c * v for c, v in zip(coeffs, [e.y] + derivs)]) - rhs
        try:
            (s,) = q.dsolve(equation, e.x, e.y, derivs)
        except ValueError:
            continue
        solved += 1
        assert not holds_float(s["y_of_x"])
        assert substituted_exactly(env, coeffs, rhs, s["y_of_x"]) == 0
    assert solved >= 15


UNSUPPORTED = [
    ("order 0", lambda e: (e.y - e.x, []), "order 0 ODE"),
    ("non-linear", lambda e: (e.y * e.D2, [e.D, e.D2]), "equation is not linear in y and its derivatives"),
    ("sin(y)", lambda e: (q.sin(e.y) + e.D2, [e.D, e.D2]), "equation is not linear in y and its derivatives"),
    ("x^2 y'' + x y", lambda e: (e.x ** e.i(2) * e.D2 + e.x * e.y, [e.D, e.D2]),
     "second-order equation is neither constant-coefficient nor Euler\u2013Cauchy"),
    ("symbolic Euler", lambda e: (e.x ** e.i(2) * e.D2 + e.k * e.y, [e.D, e.D2]), "non-numeric Euler coefficient"),
    ("higher order in x", lambda e: (e.x * e.D3 + e.y, [e.D, e.D2, e.D3]),
     "higher-order non-constant-coefficient equations are not supported"),
    ("y''' - 2y", lambda e: (e.D3 - e.i(2) * e.y, [e.D, e.D2, e.D3]),
     "characteristic polynomial has an irreducible factor of degree \u2265 3"),
    ("symbolic constant", lambda e: (e.D2 + e.k * e.y, [e.D, e.D2]), "non-numeric constant coefficient"),
    ("y''' - y = tan x", lambda e: (e.D3 - e.y - q.tan(e.x), [e.D, e.D2, e.D3]),
     "could not find a particular solution (RHS not handled / integral did not close)"),
    ("p^2 - x", lambda e: (e.D ** e.i(2) - e.x, [e.D]), "equation is not linear in y' (or independent of y')"),
    ("no y'", lambda e: (e.y - e.x, [e.D]), "equation is not linear in y' (or independent of y')"),
    ("y' = sin(xy)", lambda e: (e.D - q.sin(e.x * e.y), [e.D]), "no implemented first-order class matched"),
    ("y' = y^2 + 1", lambda e: (e.D - e.y ** e.i(2) - e.i(1), [e.D]), "no implemented first-order class matched"),
]


@pytest.mark.parametrize("name, build, message", UNSUPPORTED, ids=[c[0] for c in UNSUPPORTED])
def test_unsupported_equations(env, name, build, message):
    equation, derivs = build(env)
    with pytest.raises(ValueError) as info:
        q.dsolve(equation, env.x, env.y, derivs)
    assert type(info.value) is ValueError
    assert str(info.value) == "dsolve: unsupported ODE: " + message


def test_variation_of_parameters_reports_the_open_integral(env):
    # ∫ sin(x)/x dx is not elementary.
    with pytest.raises(ValueError, match="^dsolve: unsupported ODE: required integral did not close: "):
        q.dsolve(env.D2 + env.y - env.x ** env.i(-1), env.x, env.y, [env.D, env.D2])


def test_non_finite_roots_and_exponents_are_refused(env):
    # Both characteristic and indicial discriminants overflow to infinity; no saturated integer may stand in.
    e = env
    tiny, huge = e.p.float(1e-11), e.p.float(1e200)
    with pytest.raises(ValueError, match="non-finite coefficient$"):
        q.dsolve(tiny * e.D2 + huge * e.D + e.y, e.x, e.y, [e.D, e.D2])
    with pytest.raises(ValueError, match="neither constant-coefficient nor Euler"):
        q.dsolve(e.x ** e.i(2) * tiny * e.D2 + e.x * huge * e.D + e.y, e.x, e.y, [e.D, e.D2])


def test_huge_degree_right_hand_side_is_refused_without_a_fit(env):
    e = env
    big = e.x ** e.p.integer(10 ** 12)
    with pytest.raises(ValueError, match="^dsolve: unsupported ODE: "):
        q.dsolve(e.D2 + e.y - big * q.exp(e.i(2) * e.x), e.x, e.y, [e.D, e.D2])
    with pytest.raises(ValueError, match="^dsolve: unsupported ODE: "):
        q.dsolve(e.D - big * q.sin(e.x) * q.exp(e.x), e.x, e.y, [e.D])


def test_arguments_and_pools(env):
    e = env
    assert q.dsolve.__text_signature__ == "(equation, x, y, derivs)"
    out = q.dsolve(equation=e.D - e.y, x=e.x, y=e.y, derivs=(e.D,))
    assert out[0]["method"] == "separable"
    with pytest.raises(TypeError, match="argument 'derivs'"):
        q.dsolve(e.D - e.y, e.x, e.y, "D")
    with pytest.raises(TypeError, match="argument 'y'"):
        q.dsolve(e.D - e.y, e.x, 1, [e.D])
    other = q.ExprPool()
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        q.dsolve(e.D - e.y, e.x, e.y, [other.symbol("D")])


# Textbook equations of the supported classes; some are beyond what the classes close. Whatever comes back
# must solve its equation.
TEXTBOOK = [
    lambda e: first(e, lambda e: e.D + e.i(2) * e.x * e.y - e.x),
    lambda e: first(e, lambda e: e.D - e.y * q.cos(e.x)),
    lambda e: first(e, lambda e: e.D - e.x * e.y ** e.i(2)),
    lambda e: first(e, lambda e: e.D + e.y - e.x * e.y ** e.i(3)),
    lambda e: first(e, lambda e: e.D - e.y / e.x - e.x ** e.i(2)),
    lambda e: first(e, lambda e: e.x * e.D + e.y - q.exp(e.x)),
    lambda e: first(e, lambda e: e.D - q.exp(e.x - e.y)),
    lambda e: first(e, lambda e: e.D - (e.y / e.x) ** e.i(2) - e.y / e.x),
    lambda e: first(e, lambda e: e.y - e.x * e.D + e.D ** e.i(3)),
    lambda e: first(e, lambda e: e.D - e.y ** e.i(2) + e.x ** e.i(2) - e.i(1)),
    lambda e: first(e, lambda e: (e.y * q.cos(e.x) + e.i(2) * e.x) + (q.sin(e.x) + e.i(1)) * e.D),
    lambda e: first(e, lambda e: e.D - e.i(3) * e.y + q.sin(e.x)),
    lambda e: second(e, lambda e: e.D2 + e.i(4) * e.D + e.i(4) * e.y - q.exp(e.i(-2) * e.x)),
    lambda e: second(e, lambda e: e.D2 + e.y - q.cos(e.i(2) * e.x)),
    lambda e: second(e, lambda e: e.D2 - e.D - e.i(6) * e.y - e.x * q.exp(e.i(3) * e.x)),
    lambda e: second(e, lambda e: e.D2 + e.i(9) * e.y - q.sin(e.i(3) * e.x)),
    lambda e: second(e, lambda e: e.D2 - e.y - e.i(1)),
    lambda e: second(e, lambda e: e.D2 + e.D - e.x ** e.i(3)),
    lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 - e.i(2) * e.y),
    lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.i(3) * e.x * e.D + e.y),
    lambda e: second(e, lambda e: e.x ** e.i(2) * e.D2 + e.x * e.D + e.i(4) * e.y),
    lambda e: second(e, lambda e: e.D2 + e.y - q.tan(e.x)),
    lambda e: third(e, lambda e: e.D3 - e.D - q.exp(e.i(2) * e.x)),
    lambda e: third(e, lambda e: e.D3 + e.y),
    lambda e: third(e, lambda e: e.D3 - e.i(6) * e.D2 + e.i(11) * e.D - e.i(6) * e.y),
]


@pytest.mark.parametrize("n", range(len(TEXTBOOK)))
def test_textbook_table_never_returns_a_wrong_answer(env, n):
    equation, derivs = TEXTBOOK[n](env)
    try:
        out = q.dsolve(equation, env.x, env.y, derivs)
    except ValueError as e:
        assert str(e).startswith("dsolve: ")
        return
    for s in out:
        assert residual_ok(env, equation, derivs, s, random.Random(n))
