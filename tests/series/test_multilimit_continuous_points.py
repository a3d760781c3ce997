"""multilimit at a point where the denominator does not vanish: the function
is continuous there and the limit is its value, however near the point a zero
curve of the denominator passes."""
import pytest

import quenlith as q
from referee import rational

# (name, the function of x and y in a pool p, its value at (0, 0))
CASES = [
    ("1/(x - y - 1/2)", lambda p, x, y: 1 / (x - y - p.rational(1, 2)), -2),
    ("1/(x^2 + y^2 - 1/100)", lambda p, x, y: 1 / (x ** p.integer(2) + y ** p.integer(2) - p.rational(1, 100)), -100),
    ("x^2/(y - x^2 - 1/100)", lambda p, x, y: x ** p.integer(2) / (y - x ** p.integer(2) - p.rational(1, 100)), 0),
    ("(xy + 1)/(y - x^2 + 1/10^4)",
     lambda p, x, y: (x * y + 1) / (y - x ** p.integer(2) + p.rational(1, 10 ** 4)), 10 ** 4),
]


@pytest.mark.xfail(strict=True, raises=AssertionError,
                   reason="a zero curve of the denominator met by a sample circle rules out a value even where "
                          "the denominator is not 0 at the point")
@pytest.mark.parametrize("name, build, value", CASES, ids=[c[0] for c in CASES])
def test_limit_at_a_point_of_continuity_is_the_value(name, build, value):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    r = q.multilimit(build(p, x, y), x, y, p.integer(0), p.integer(0))
    assert r["status"] == "value", (name, r)
    assert rational(r["value"]) == value
