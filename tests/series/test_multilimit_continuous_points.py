"""multilimit at a point where the denominator does not vanish: the function
is continuous there and the limit is its value, however near the point a zero
curve of the denominator passes. sympy's value at the point is the referee."""
import pytest
import sympy

import quenlith as q
from referee import rational, to_sympy

SX, SY = sympy.symbols("x y", real=True)

# (name, the function of x and y in a pool p, the point)
CASES = [
    ("1/(x - y - 1/2)", lambda p, x, y: 1 / (x - y - p.rational(1, 2)), (0, 0)),
    ("1/(x^2 + y^2 - 1/100)", lambda p, x, y: 1 / (x ** p.integer(2) + y ** p.integer(2) - p.rational(1, 100)), (0, 0)),
    ("x^2/(y - x^2 - 1/100)", lambda p, x, y: x ** p.integer(2) / (y - x ** p.integer(2) - p.rational(1, 100)), (0, 0)),
    ("(xy + 1)/(y - x^2 + 1/10^4)",
     lambda p, x, y: (x * y + 1) / (y - x ** p.integer(2) + p.rational(1, 10 ** 4)), (0, 0)),
    ("(x + y)/(x y - 1/1000) at (1, -1)",
     lambda p, x, y: (x + y) / (x * y - p.rational(1, 1000)), (1, -1)),
    ("(3 + x^2 y)/(x - 2 y - 1/7) at (2, 1)",
     lambda p, x, y: (p.integer(3) + x ** p.integer(2) * y) / (x - p.integer(2) * y - p.rational(1, 7)), (2, 1)),
    ("cos(x) exp(y)/(x + y^3 - 1/50)",
     lambda p, x, y: q.cos(x) * q.exp(y) / (x + y ** p.integer(3) - p.rational(1, 50)), (0, 0)),
]


def crowd(p, x, y):
    """Fill the pool with the other cases and their limits first, so a node the
    pool already holds cannot stand in for the answer."""
    for _, build, (a, b) in CASES:
        q.multilimit(build(p, x, y), x, y, p.integer(a), p.integer(b))


@pytest.mark.parametrize("crowded", [False, True], ids=["fresh pool", "crowded pool"])
@pytest.mark.parametrize("y_first", [False, True], ids=["x made first", "y made first"])
@pytest.mark.parametrize("name, build, point", CASES, ids=[c[0] for c in CASES])
def test_limit_at_a_point_of_continuity_is_the_value(name, build, point, y_first, crowded):
    p = q.ExprPool()
    if y_first:
        y, x = p.symbol("y"), p.symbol("x")
    else:
        x, y = p.symbol("x"), p.symbol("y")
    if crowded:
        crowd(p, x, y)
    f = build(p, x, y)
    a, b = point
    r = q.multilimit(f, x, y, p.integer(a), p.integer(b))
    assert r["status"] == "value", (name, r)
    expected = to_sympy(f, {"x": SX, "y": SY}).subs({SX: a, SY: b})
    assert sympy.Rational(rational(r["value"])) == sympy.nsimplify(expected), (name, r["value"])


# Functions without a value at the point: no value is answered there.
UNDEFINED = [
    ("1/(x - y)", lambda p, x, y: 1 / (x - y)),
    ("x y/(x^2 + y^2)", lambda p, x, y: x * y / (x ** p.integer(2) + y ** p.integer(2))),
    ("x/(x - y^2) + 1/(1/2 - x)", lambda p, x, y: x / (x - y ** p.integer(2)) + 1 / (p.rational(1, 2) - x)),
]


@pytest.mark.parametrize("name, build", UNDEFINED, ids=[c[0] for c in UNDEFINED])
def test_no_value_is_read_off_a_point_without_one(name, build):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    r = q.multilimit(build(p, x, y), x, y, p.integer(0), p.integer(0))
    assert r["status"] != "value", (name, r)
