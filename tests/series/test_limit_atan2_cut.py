"""Limits of atan2(u, v) where v tends to a negative number and u to 0: the
angle jumps by 2π as u crosses 0, so the limit is π or -π by the sign of u
beside the point, and a two-sided limit where that sign changes has none.
Each answer is checked against mpmath's atan2 at 50 digits, at points that
approach the limit point from the side asked for."""
import mpmath
import pytest
import sympy

import quenlith as q
from mp_value import mp_value

FUNCS = {"atan2": mpmath.atan2, "atan": mpmath.atan, "acos": mpmath.acos, "sin": mpmath.sin, "cos": mpmath.cos,
         "exp": mpmath.exp}
PI = sympy.pi
OO = "oo"


def build(p, make):
    x = p.symbol("x")
    o = dict(i=p.integer, r=p.rational, yP=p.symbol("yP", q.Domain.Positive), **{n: getattr(q, n) for n in FUNCS})
    return x, make(x, o)


def q_point(p, point):
    if point == OO:
        return p.pos_infinity()
    if point == "-" + OO:
        return -p.pos_infinity()
    return p.integer(point)


def near(point, d):
    """Points exact at 50 digits that approach the limit point from side d."""
    if point == OO:
        return [mpmath.mpf(2) ** k for k in (40, 80, 120)]
    if point == "-" + OO:
        return [-mpmath.mpf(2) ** k for k in (40, 80, 120)]
    s = -1 if d == "-" else 1
    return [point + s * mpmath.mpf(2) ** -k for k in (40, 80, 120)]


def value(e, at):
    with mpmath.workdps(50):
        return mp_value(e, {"x": at, "yP": mpmath.mpf(3) / 7}, FUNCS)


# (name, builder, point, limit from above (or at ±∞), limit from below)
CASES = [
    ("atan2(x, -1)", lambda x, o: o["atan2"](x, o["i"](-1)), 0, PI, -PI),
    ("atan2(-x^2, -1)", lambda x, o: o["atan2"](-x ** 2, o["i"](-1)), 0, -PI, -PI),
    ("atan2(x^2, x - 1)", lambda x, o: o["atan2"](x ** 2, x - o["i"](1)), 0, PI, PI),
    ("atan2(x^3, x - 1)", lambda x, o: o["atan2"](x ** 3, x - o["i"](1)), 0, PI, -PI),
    ("atan2(sin x, cos x - 2)", lambda x, o: o["atan2"](o["sin"](x), o["cos"](x) - o["i"](2)), 0, PI, -PI),
    ("atan2(x - 1, x - 3) at 1", lambda x, o: o["atan2"](x - o["i"](1), x - o["i"](3)), 1, PI, -PI),
    ("atan2(x, -yP)", lambda x, o: o["atan2"](x, -o["yP"]), 0, PI, -PI),
    ("x·atan2(x, -1)", lambda x, o: x * o["atan2"](x, o["i"](-1)), 0, 0, 0),
    ("atan2(x, -1)^2", lambda x, o: o["atan2"](x, o["i"](-1)) ** 2, 0, PI ** 2, PI ** 2),
    ("atan2(x, -1) + atan2(-x, -1)", lambda x, o: o["atan2"](x, o["i"](-1)) + o["atan2"](-x, o["i"](-1)), 0, 0, 0),
    ("atan2(-1/x^2, -1) at oo", lambda x, o: o["atan2"](-o["i"](1) / x ** 2, o["i"](-1)), OO, -PI, None),
    ("atan2(1/x, -1) at oo", lambda x, o: o["atan2"](o["i"](1) / x, o["i"](-1)), OO, PI, None),
    ("atan2(-1/x, -1) at -oo", lambda x, o: o["atan2"](-o["i"](1) / x, o["i"](-1)), "-" + OO, PI, None),
    ("atan2(exp(-x), -1) at oo", lambda x, o: o["atan2"](o["exp"](-x), o["i"](-1)), OO, PI, None),
    ("atan2(-x exp(-x), -1) at oo", lambda x, o: o["atan2"](-x * o["exp"](-x), o["i"](-1)), OO, -PI, None),
    ("atan2(x, -1) at -oo", lambda x, o: o["atan2"](x, o["i"](-1)), "-" + OO, -PI / 2, None),
    # Off the cut the value at the point is the limit.
    ("atan2(x, 1)", lambda x, o: o["atan2"](x, o["i"](1)), 0, 0, 0),
    ("atan2(x + 1, -1)", lambda x, o: o["atan2"](x + o["i"](1), o["i"](-1)), 0, 3 * PI / 4, 3 * PI / 4),
]


def mp_exact(v):
    with mpmath.workdps(50):
        return mpmath.mpf(str(sympy.N(v, 60)))


def close(a, b):
    with mpmath.workdps(50):
        return abs(mpmath.mpmathify(a) - b) < mpmath.mpf(10) ** -45


@pytest.mark.parametrize("name, make, point, above, below", CASES, ids=[c[0] for c in CASES])
def test_atan2_limits_take_the_side_of_the_cut(name, make, point, above, below):
    p = q.ExprPool()
    x, e = build(p, make)
    infinite = point in (OO, "-" + OO)
    sides = [(None, above)] if infinite else [("+", above), ("-", below)]
    for d, exact in sides:
        want = mp_exact(exact)
        # The referee: the expression itself tends to the value on that side.
        with mpmath.workdps(50):
            gaps = [abs(value(e, v) - want) for v in near(point, d)]
        assert gaps[-1] < mpmath.mpf(10) ** -30 and gaps[-1] <= gaps[0], (name, d, gaps)
        got = q.limit(e, x, q_point(p, point), d)
        assert close(value(got, 0), want), (name, d, got)
    if infinite:
        return
    if sympy.simplify(above - below) == 0:
        assert close(value(q.limit(e, x, q_point(p, point)), 0), mp_exact(above)), name
    else:
        with pytest.raises(q.LimitError) as info:
            q.limit(e, x, q_point(p, point))
        assert info.value.code == "E-LIMIT-006", name


# Where v's sign at the point is not known the cut may be there: no value of
# atan2 at the point is taken for the limit.
@pytest.mark.parametrize("d", [None, "+", "-"])
def test_atan2_with_a_second_argument_of_unknown_sign_is_refused(d):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(q.LimitError):
        q.limit(q.atan2(x, y), x, p.integer(0), d)
