"""Linear equations whose solving needs the integrals of sec x, sec² x and
tan x·sin x, and Euler–Cauchy equations with an irrational power of x on the
right. Every solution is substituted back, sympy deciding the residual 0,
and is real at real points where the equation is; an equation written in
another order of its terms, or in a pool that already holds other
expressions, gets the same solution."""
import itertools

import mpmath
import pytest
import sympy

import quenlith as q
from conftest import value
from referee import to_sympy

X = sympy.Symbol("x")


def sympy_zero(e):
    e = sympy.expand(e)
    return sympy.simplify(e) == 0 or sympy.simplify(e.rewrite(sympy.cos)) == 0


def residual(coeffs, rhs, y):
    """Σ c_k·y^(k) − rhs in sympy."""
    Y = to_sympy(y, {"x": X})
    lhs = sum(to_sympy(c, {"x": X}) * sympy.diff(Y, X, k) for k, c in enumerate(coeffs))
    return lhs - to_sympy(rhs, {"x": X})


class Eq:
    def __init__(self, p):
        self.p = p
        self.x, self.y = p.symbol("x"), p.symbol("y")
        self.D1, self.D2 = p.symbol("D1"), p.symbol("D2")


def fill(p, x):
    for e in [q.tan(x) * q.sin(x), q.cos(x) ** -2, x**2 * q.exp(x), q.log(x) * x, q.exp(q.sqrt(p.integer(2)) * x)]:
        try:
            q.integrate(e, x)
        except q.IntegrationError:
            pass


# (name, coefficients of y, y', y'' and the right-hand side, the particular
# solution at C = 0 where it is named, real sample points)
TRIG = [
    ("y' + tan(x) y = 1", lambda e: ([q.tan(e.x), e.p.integer(1)], e.p.integer(1)), None, [0.3, 1.0, 2.0]),
    ("cos(x) y' + sin(x) y = 1", lambda e: ([q.sin(e.x), q.cos(e.x)], e.p.integer(1)), lambda e: q.sin(e.x),
     [0.3, 1.0, 2.0]),
    ("y' - y/cos(x)^2 = 0", lambda e: ([-1 / q.cos(e.x) ** 2, e.p.integer(1)], e.p.integer(0)), None, [0.3, 1.0]),
    ("y' - y/cos(x)^2 = e^tan(x)", lambda e: ([-1 / q.cos(e.x) ** 2, e.p.integer(1)], q.exp(q.tan(e.x))),
     lambda e: e.x * q.exp(q.tan(e.x)), [0.3, 1.0, 2.0]),
    ("y'' + y = tan(x)", lambda e: ([e.p.integer(1), e.p.integer(0), e.p.integer(1)], q.tan(e.x)), None,
     [0.3, 1.0, 2.0]),
]


def equation_terms(e, coeffs, rhs):
    return [c * v for c, v in zip(coeffs, [e.y, e.D1, e.D2])] + [-rhs]


def solve(e, coeffs, rhs, count):
    """The solutions of the equation written in its first `count` orders of terms."""
    terms = equation_terms(e, coeffs, rhs)
    derivs = [e.D1, e.D2][: len(coeffs) - 1]
    orders = itertools.islice(itertools.permutations(terms), count)
    return [q.dsolve(e.p.add(list(ts)), e.x, e.y, derivs)[0] for ts in orders]


@pytest.mark.parametrize("name, build, particular, points", TRIG, ids=[c[0] for c in TRIG])
def test_linear_equations_that_need_secants_are_solved(name, build, particular, points):
    e = Eq(q.ExprPool())
    coeffs, rhs = build(e)
    sols = solve(e, coeffs, rhs, 24)
    assert len({s["y_of_x"] for s in sols}) == 1, [str(s["y_of_x"]) for s in sols]
    s = sols[0]
    y = s["y_of_x"]
    assert sympy_zero(residual(coeffs, rhs, y)), str(y)
    at = {str(c): 0.5 + k for k, c in enumerate(s["constants"])}
    with mpmath.workdps(30):
        for t in points:
            assert abs(mpmath.im(value(y, {**at, "x": mpmath.mpf(t)}))) < mpmath.mpf(10) ** -20, (str(y), t)
    if particular is not None:
        yp = q.subs(y, {c: e.p.integer(0) for c in s["constants"]})
        assert sympy_zero(to_sympy(yp, {"x": X}) - to_sympy(particular(e), {"x": X})), str(yp)
    # The same solution in a pool that holds other expressions and integrals first.
    f = Eq(q.ExprPool())
    fill(f.p, f.x)
    other = solve(f, *build(f), 1)[0]["y_of_x"]
    assert sympy_zero(to_sympy(other, {"x": X}) - to_sympy(y, {"x": X}))


def euler(e, rhs):
    x = e.x
    return [e.p.integer(-2), x, x ** e.p.integer(2)], rhs


# x²y'' + xy' − 2y = f: the indicial roots are ±√2.
EULER = [
    ("x^sqrt(3)", lambda e: e.x ** q.sqrt(e.p.integer(3)), lambda X: X ** sympy.sqrt(3)),
    ("resonant x^sqrt(2)", lambda e: e.x ** q.sqrt(e.p.integer(2)),
     lambda X: X ** sympy.sqrt(2) * sympy.log(X) / (2 * sympy.sqrt(2))),
    ("x^sqrt(3) log x", lambda e: e.x ** q.sqrt(e.p.integer(3)) * q.log(e.x),
     lambda X: X ** sympy.sqrt(3) * (sympy.log(X) - 2 * sympy.sqrt(3))),
    ("x^(1/2)", lambda e: e.x ** e.p.rational(1, 2), lambda X: -sympy.Rational(4, 7) * sympy.sqrt(X)),
    ("x^3 + x^sqrt(3)", lambda e: e.x ** e.p.integer(3) + e.x ** q.sqrt(e.p.integer(3)),
     lambda X: X**3 / 7 + X ** sympy.sqrt(3)),
]


@pytest.mark.parametrize("name, rhs, particular", EULER, ids=[c[0] for c in EULER])
def test_euler_cauchy_with_an_irrational_power_on_the_right(name, rhs, particular):
    e = Eq(q.ExprPool())
    coeffs, f = euler(e, rhs(e))
    sols = solve(e, coeffs, f, 6)
    assert len({s["y_of_x"] for s in sols}) == 1, [str(s["y_of_x"]) for s in sols]
    s = sols[0]
    assert s["method"] == "euler_cauchy" and len(s["constants"]) == 2
    Xp = sympy.Symbol("x", positive=True)
    y = to_sympy(s["y_of_x"], {"x": Xp})
    lhs = Xp**2 * sympy.diff(y, Xp, 2) + Xp * sympy.diff(y, Xp) - 2 * y - to_sympy(f, {"x": Xp})
    assert sympy.simplify(sympy.expand(sympy.powsimp(sympy.expand(lhs)))) == 0, str(s["y_of_x"])
    yp = q.subs(s["y_of_x"], {c: e.p.integer(0) for c in s["constants"]})
    assert sympy.simplify(to_sympy(yp, {"x": Xp}) - particular(Xp)) == 0, str(yp)


def test_a_matched_class_names_why_its_particular_solution_is_missing():
    e = Eq(q.ExprPool())
    x, y, D1, D2 = e.x, e.y, e.D1, e.D2
    # x²y'' − xy' + y = eˣ is Euler–Cauchy; its variation of parameters
    # needs ∫ eˣ·log(x)/x², which has no elementary antiderivative.
    with pytest.raises(ValueError, match="^dsolve: unsupported ODE: required integral did not close: integrate: "):
        q.dsolve(x**2 * D2 - x * D1 + y - q.exp(x), x, y, [D1, D2])
    # Coefficients given as floats leave a right-hand side unsolved.
    with pytest.raises(ValueError) as info:
        q.dsolve(e.p.float(1.5) * x**2 * D2 + x * D1 - 2 * y - x, x, y, [D1, D2])
    assert str(info.value) == (
        "dsolve: unsupported ODE: could not find a particular solution (RHS not handled / integral did not close)")
    # An equation of neither class still says so.
    with pytest.raises(ValueError, match="neither constant-coefficient nor Euler"):
        q.dsolve(x**2 * D2 + x * y - x ** q.sqrt(e.p.integer(3)), x, y, [D1, D2])
