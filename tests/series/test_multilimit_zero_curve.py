"""multilimit where the denominator vanishes on a curve through the point:
the function is unbounded beside the curve, so "value" is never answered;
"dne" comes with a path beside the curve, checked here by sympy's limit
along it and by mpmath at 100 digits close to the point."""

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy

SX, SY, SU = sympy.symbols("x y u", real=True)


def family(p):
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    # (name, f, a, b): each is 0 on the axes and on every line through the point.
    return [
        ("x^4/(x^2 - y)", x ** i(4) / (x ** i(2) - y), 0, 0),
        ("x^2 y^2/(x^2 - y)", x ** i(2) * y ** i(2) / (x ** i(2) - y), 0, 0),
        ("x^2 y/(x - y^2)", x ** i(2) * y / (x - y ** i(2)), 0, 0),
        ("y^3/(x^2 - y)", y ** i(3) / (x ** i(2) - y), 0, 0),
        ("(x - 1)^3 (y + 1)/(x - (y + 1)^2 - 1)",
         (x - i(1)) ** i(3) * (y + i(1)) / (x - (y + i(1)) ** i(2) - i(1)), 1, -1),
        ("x^6/(x^3 - y)", x ** i(6) / (x ** i(3) - y), 0, 0),
        ("x^3 y/(2 x^2 - y)", x ** i(3) * y / (i(2) * x ** i(2) - y), 0, 0),
        ("(y - 2)^4/(x + 3 - (y - 2)^2) at (-3, 2)",
         (y - i(2)) ** i(4) / (x + i(3) - (y - i(2)) ** i(2)), -3, 2),
    ]


def path_value(f, a, b, description):
    """The limit of f along the path the description names, in u = x - a, v = y - b, by sympy."""
    lhs, rhs = description.split(" (the")[0].split(" = ")
    rhs = rhs.replace("·", "*").replace("²", "**2").replace("³", "**3").replace("^", "**")
    if lhs == "v":
        at = {SX: a + SU, SY: b + sympy.sympify(rhs, {"u": SU})}
    else:
        at = {SX: a + sympy.sympify(rhs, {"v": SU}), SY: b + SU}
    g = f.subs(at)
    return sympy.limit(g, SU, 0, "+"), g


@pytest.mark.parametrize("k", range(8))
def test_no_value_beside_a_zero_curve(k):
    p = q.ExprPool()
    name, f, a, b = family(p)[k]
    x, y = p.symbol("x"), p.symbol("y")
    r = q.multilimit(f, x, y, p.integer(a), p.integer(b))
    assert r["status"] == "dne", (name, r)
    sf = to_sympy(f, {"x": SX, "y": SY})
    va, _ = path_value(sf, a, b, r["path_a"]["description"])
    vb, gb = path_value(sf, a, b, r["path_b"]["description"])
    assert va == to_sympy(r["path_a"]["value"]) and vb == to_sympy(r["path_b"]["value"]), (name, r)
    assert va != vb, name
    # Close to the point the function on the path is its limit, at 100 digits.
    with mpmath.workdps(100):
        near = sympy.lambdify(SU, gb, "mpmath")(mpmath.mpf(10) ** -30)
        assert abs(near - mpmath.mpf(sympy.Rational(vb))) < mpmath.mpf(10) ** -20, (name, near)


def test_the_answer_does_not_depend_on_how_the_function_was_built():
    answers = set()
    for noise in (False, True):
        p = q.ExprPool()
        i, x, y = p.integer, p.symbol("x"), p.symbol("y")
        if noise:
            _ = [q.simplify(x ** i(k) / (x ** i(2) - y) + y ** i(k)) for k in range(1, 6)]
        for f in (x ** i(4) / (x ** i(2) - y), x ** i(4) * (-y + x * x) ** i(-1),
                  (x ** i(2)) ** i(2) / (-(y - x ** i(2)))):
            r = q.multilimit(f, x, y, i(0), i(0))
            answers.add(str(sorted((k, str(v)) for k, v in r.items())))
    assert len(answers) == 1, answers


@pytest.mark.parametrize("make, a, b, value", [
    # An isolated zero of the denominator: the value stands.
    (lambda i, x, y: x ** i(3) / (x ** i(2) + y ** i(2)), 0, 0, 0),
    (lambda i, x, y: x * y ** i(2) / (x ** i(2) + y ** i(2)), 0, 0, 0),
    (lambda i, x, y: x + y, 1, 2, 3),
    (lambda i, x, y: (x ** i(2) - y ** i(2)) / (x - y), 1, 1, 2),
])
def test_a_value_where_the_denominator_has_no_curve_through_the_point(make, a, b, value):
    p = q.ExprPool()
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    r = q.multilimit(make(i, x, y), x, y, i(a), i(b))
    assert r["status"] == "value" and to_sympy(r["value"]) == value, r
