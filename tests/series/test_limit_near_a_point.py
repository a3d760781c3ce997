"""Limits of forms that no expansion in x - c reaches, read at +∞ through
x = c ± 1/t; expressions that are 0 wherever they have a value; two-sided
limits whose sides differ. Each value is checked against the expression
evaluated by mpmath at 50 digits near the point and, where sympy answers,
against sympy's limit."""
import mpmath
import pytest
import sympy

import quenlith as q
from mp_value import mp_value
from referee import to_sympy

X = sympy.Symbol("x", real=True)
B = sympy.Symbol("b", positive=True)
OO = sympy.oo
FUNCS = {"exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt, "sin": mpmath.sin, "cos": mpmath.cos, "abs": abs,
         "atan": mpmath.atan, "tanh": mpmath.tanh, "erf": mpmath.erf, "erfc": mpmath.erfc}
# The value a positive parameter b takes in the numeric checks.
B_VALUE = mpmath.mpf(1) / 3


def build(p, make):
    x = p.symbol("x")
    o = dict(i=p.integer, r=p.rational, b=p.symbol("b", q.Domain.Positive), **{n: getattr(q, n) for n in FUNCS})
    return x, make(x, o)


def q_point(p, point):
    if point == OO:
        return p.pos_infinity()
    if point == -OO:
        return -p.pos_infinity()
    return p.integer(point)


def samples(point, d):
    """Binary points, exact at 50 digits, approaching the point from the
    side d."""
    with mpmath.workdps(50):
        if point in (OO, -OO):
            return [(1 if point == OO else -1) * mpmath.mpf(2) ** k for k in (8, 32, 128)]
        sign = -1 if d == "-" else 1
        return [point + sign * mpmath.mpf(2) ** -k for k in (30, 60, 120)]


def value_near(e, v):
    """The value of e at x = v, or None where it has none (a division by 0,
    an infinite or undefined value)."""
    with mpmath.workdps(50):
        try:
            y = mp_value(e, {"x": v, "b": B_VALUE}, FUNCS)
        except (ZeroDivisionError, ValueError):
            return None
        return y if mpmath.isfinite(y) else None


def approaches(e, want, points):
    """Whether e at the points tends to want: a number, or ±∞."""
    with mpmath.workdps(50):
        ys = [value_near(e, v) for v in points]
        if any(y is None for y in ys):
            return False
        ys = [mpmath.re(y) if abs(mpmath.im(y)) < mpmath.mpf(10) ** -40 else y for y in ys]
        if want in (OO, -OO):
            s = 1 if want == OO else -1
            return all(s * (b - a) > 0 for a, b in zip(ys, ys[1:])) and s * ys[-1] > 20
        w = sympy.N(want.subs(B, sympy.Rational(1, 3)), 50)
        target = mpmath.mpc(str(sympy.re(w)), str(sympy.im(w)))
        errs = [max(abs(y - target), mpmath.mpf(10) ** -40) for y in ys]
        return all(b <= a for a, b in zip(errs, errs[1:])) and errs[-1] < mpmath.mpf(10) ** -3


def sympy_limit(e, point, d):
    g = to_sympy(e, {"x": X, "b": B})
    try:
        r = sympy.limit(g, X, point, d or "+-")
    except (NotImplementedError, ValueError):
        return None
    return None if r.has(sympy.Limit) or r.has(sympy.AccumBounds) else r


def same_value(got, want):
    if want in (OO, -OO):
        return got == want
    return not got.free_symbols - {B} and sympy.simplify(got - want) == 0


# (name, builder, point, dir, true limit)
TEXTBOOK = [
    ("x^2 log x", lambda x, o: x ** o["i"](2) * o["log"](x), 0, "+", 0),
    ("sqrt(x) log x", lambda x, o: o["sqrt"](x) * o["log"](x), 0, "+", 0),
    ("x^(1/2) log(x)^2", lambda x, o: x ** o["r"](1, 2) * o["log"](x) ** o["i"](2), 0, "+", 0),
    ("x^3 log x", lambda x, o: x ** o["i"](3) * o["log"](x), 0, "+", 0),
    ("x log(x)^2", lambda x, o: x * o["log"](x) ** o["i"](2), 0, "+", 0),
    ("exp(-1/x)/x^3", lambda x, o: o["exp"](-o["i"](1) / x) / x ** o["i"](3), 0, "+", 0),
    ("log(x)/log(sin x)", lambda x, o: o["log"](x) / o["log"](o["sin"](x)), 0, "+", 1),
    ("log|x| at 0-", lambda x, o: o["log"](o["abs"](x)), 0, "-", -OO),
    ("log(x^2)", lambda x, o: o["log"](x ** o["i"](2)), 0, "+", -OO),
    ("atan(exp(1/x)) at 0-", lambda x, o: o["atan"](o["exp"](o["i"](1) / x)), 0, "-", 0),
    ("x exp(1/x)", lambda x, o: x * o["exp"](o["i"](1) / x), 0, "+", OO),
    ("x log(1 + exp(1/x))", lambda x, o: x * o["log"](o["i"](1) + o["exp"](o["i"](1) / x)), 0, "+", 1),
    ("(x - 1)^2 log(x - 1) at 1+", lambda x, o: (x - o["i"](1)) ** o["i"](2) * o["log"](x - o["i"](1)), 1, "+", 0),
    ("x^2 log|x| two-sided", lambda x, o: x ** o["i"](2) * o["log"](o["abs"](x)), 0, None, 0),
    ("sqrt(x^2) + x at -oo", lambda x, o: o["sqrt"](x ** o["i"](2)) + x, -OO, None, 0),
    ("x erfc(x) at oo", lambda x, o: x * o["erfc"](x), OO, None, 0),
    ("x exp(x^2) erfc(x) at oo", lambda x, o: x * o["exp"](x ** o["i"](2)) * o["erfc"](x), OO, None,
     1 / sympy.sqrt(sympy.pi)),
    ("exp(b x) at oo, b > 0", lambda x, o: o["exp"](o["b"] * x), OO, None, OO),
]


@pytest.mark.parametrize("name, make, point, d, want", TEXTBOOK, ids=[c[0] for c in TEXTBOOK])
def test_limits_of_textbook_forms(name, make, point, d, want):
    want = sympy.sympify(want)
    p = q.ExprPool()
    x, e = build(p, make)
    assert approaches(e, want, samples(point, d)), name
    ref = sympy_limit(e, point, d)
    assert ref is None or same_value(ref, want), (name, ref)
    got = q.limit(e, x, q_point(p, point), d)
    assert same_value(to_sympy(got, {"b": B}), want), (name, str(got))


# Expressions that are 0 wherever they have a value: the limit is 0 where
# they have one near the point, and refused where they have none (sqrt(x^2)
# - x is 0 for every x > 0). (name, builder, point, dir, whether it has a
# value near the point there)
ZERO_WHERE_DEFINED = [
    ("x/x - 1", lambda x, o: x / x - o["i"](1), 0, None, True),
    ("1/x - 1/x", lambda x, o: o["i"](1) / x - o["i"](1) / x, 0, None, True),
    ("log x - log x", lambda x, o: o["log"](x) - o["log"](x), 0, "+", True),
    ("0 log x", lambda x, o: o["i"](0) * o["log"](x), 0, "+", True),
    ("exp(1/x) - exp(1/x)", lambda x, o: o["exp"](o["i"](1) / x) - o["exp"](o["i"](1) / x), 0, "+", True),
    ("x/x - 1 at oo", lambda x, o: x / x - o["i"](1), OO, None, True),
    ("0/(sqrt(x^2) - x) at 0+", lambda x, o: o["i"](0) / (o["sqrt"](x ** o["i"](2)) - x), 0, "+", False),
    ("0/(sqrt(x^2) - x) at 0-", lambda x, o: o["i"](0) / (o["sqrt"](x ** o["i"](2)) - x), 0, "-", True),
    ("0 log(|x| - x) at 0+", lambda x, o: o["i"](0) * o["log"](o["abs"](x) - x), 0, "+", False),
    ("(x - x)/(|x| - x) at 0+", lambda x, o: (x - x) / (o["abs"](x) - x), 0, "+", False),
    ("0/(sqrt(x^2) - x) at oo", lambda x, o: o["i"](0) / (o["sqrt"](x ** o["i"](2)) - x), OO, None, False),
    ("0/(x - x)", lambda x, o: o["i"](0) / (x - x), 0, None, False),
    # Defined at the point, where its value is the limit.
    ("(x - x) cos(1/x) sqrt(-x/x)/sqrt(x) at 1",
     lambda x, o: (x - x) * o["cos"](o["i"](1) / x) * o["sqrt"](-x * (o["i"](1) / x)) / o["sqrt"](x), 1, None, True),
]


@pytest.mark.parametrize("name, make, point, d, has_value", ZERO_WHERE_DEFINED,
                         ids=[c[0] for c in ZERO_WHERE_DEFINED])
def test_expressions_zero_wherever_they_have_a_value(name, make, point, d, has_value):
    p = q.ExprPool()
    x, e = build(p, make)
    sides = [d] if d else ["+", "-"]
    values = [value_near(e, v) for s in sides for v in samples(point, s)]
    if not has_value:
        assert all(v is None for v in values), name
        with pytest.raises(q.LimitError) as info:
            q.limit(e, x, q_point(p, point), d)
        assert info.value.code == "E-LIMIT-005", name
        return
    assert all(v is not None and abs(v) < mpmath.mpf(10) ** -40 for v in values), name
    assert q.limit(e, x, q_point(p, point), d) == p.integer(0), name


# Two-sided limits at 0 whose sides have limits that differ: each side is
# answered, the two-sided limit is E-LIMIT-006 (E-LIMIT-003 for ∞ and -∞).
# (name, builder, limit from above, limit from below)
SIDES = [
    ("exp(1/x)", lambda x, o: o["exp"](o["i"](1) / x), OO, 0),
    ("tanh(1/x)", lambda x, o: o["tanh"](o["i"](1) / x), 1, -1),
    ("erf(1/x)", lambda x, o: o["erf"](o["i"](1) / x), 1, -1),
    ("atan(1/x)", lambda x, o: o["atan"](o["i"](1) / x), sympy.pi / 2, -sympy.pi / 2),
    ("exp(1/x)/(exp(1/x) + 1)", lambda x, o: o["exp"](o["i"](1) / x) / (o["exp"](o["i"](1) / x) + o["i"](1)), 1, 0),
    ("x exp(1/x)", lambda x, o: x * o["exp"](o["i"](1) / x), OO, 0),
    ("exp(1/x^2)/x", lambda x, o: o["exp"](o["i"](1) / x ** o["i"](2)) / x, OO, -OO),
    # sqrt(-x) is i·sqrt(x) for x > 0 only.
    ("sqrt(-x)/sqrt(x)", lambda x, o: o["sqrt"](-x) / o["sqrt"](x), sympy.I, -sympy.I),
]


@pytest.mark.parametrize("name, make, above, below", SIDES, ids=[c[0] for c in SIDES])
def test_two_sided_limits_whose_sides_differ(name, make, above, below):
    above, below = sympy.sympify(above), sympy.sympify(below)
    p = q.ExprPool()
    x, e = build(p, make)
    for d, want in (("+", above), ("-", below)):
        assert approaches(e, want, samples(0, d)), (name, d)
        ref = sympy_limit(e, 0, d)
        assert ref is None or same_value(ref, want), (name, d, ref)
        assert same_value(to_sympy(q.limit(e, x, p.integer(0), d)), want), (name, d)
    with pytest.raises(q.LimitError) as info:
        q.limit(e, x, p.integer(0))
    both_infinite = above in (OO, -OO) and below in (OO, -OO)
    assert info.value.code == ("E-LIMIT-003" if both_infinite else "E-LIMIT-006"), name


# Limits whose parts are answered: erf(u) is 1 - erfc(u) far out, so that
# x·(erf(x) - 1)·exp(x^2) reads as -x·erfc(x)·exp(x^2); x^x is exp(x·log(x))
# for L'Hopital's rule, whose derivatives would otherwise stop at the power;
# a constant 0^(1/4) has the derivative 0; x - x over a base that vanishes
# at the point only is 0 beside it. (name, builder, point, dir, true limit,
# points where mpmath sees the limit, working digits there)
def _parts_answered():
    def up():
        return [mpmath.mpf(2) ** -k for k in (30, 60, 120)]

    def half(sign):
        return lambda: [mpmath.mpf(1) / 2 + sign * v for v in up()]

    return [
        ("x (erf(x) - 1) exp(x^2) at oo",
         lambda x, o: x * (o["erf"](x) - o["i"](1)) * o["exp"](x ** o["i"](2)), OO, None,
         -1 / sympy.sqrt(sympy.pi), lambda: [20, 40, 80], 3000),
        ("x (erf(x) + 1) exp(x^2) at -oo",
         lambda x, o: x * (o["erf"](x) + o["i"](1)) * o["exp"](x ** o["i"](2)), -OO, None,
         -1 / sympy.sqrt(sympy.pi), lambda: [-20, -40, -80], 3000),
        ("x erf(x) - x at oo", lambda x, o: x * o["erf"](x) - x, OO, None, 0, lambda: [10, 20, 40], 800),
        ("(x^x - 1)/x at 0+", lambda x, o: (x ** x - o["i"](1)) / x, 0, "+", -OO, up, 60),
        ("(x^sin(x) - 1)/x at 0+", lambda x, o: (x ** o["sin"](x) - o["i"](1)) / x, 0, "+", -OO, up, 60),
        ("(x^x - 1)/(x log x) at 0+", lambda x, o: (x ** x - o["i"](1)) / (x * o["log"](x)), 0, "+", 1, up, 60),
        ("(x - x)/(x^(1/4) - (1/2)^(1/4)) at 1/2-",
         lambda x, o: (x - x) / (x ** o["r"](1, 4) - o["r"](1, 2) ** o["r"](1, 4)), sympy.Rational(1, 2), "-", 0,
         half(-1), 60),
        ("(x - x)/(x^(1/4) - (1/2)^(1/4)) at 1/2",
         lambda x, o: (x - x) / (x ** o["r"](1, 4) - o["r"](1, 2) ** o["r"](1, 4)), sympy.Rational(1, 2), None, 0,
         half(1), 60),
        ("x/(x^(1/4) - 0^(1/4)) at 0+", lambda x, o: x / (x ** o["r"](1, 4) - o["i"](0) ** o["r"](1, 4)), 0, "+", 0,
         up, 60),
        ("x/(x^(1/4) - 0^(1/4)) at oo", lambda x, o: x / (x ** o["r"](1, 4) - o["i"](0) ** o["r"](1, 4)), OO, None,
         OO, lambda: [mpmath.mpf(10) ** k for k in (4, 8, 16)], 60),
    ]


PARTS_ANSWERED = _parts_answered()


@pytest.mark.parametrize("name, make, point, d, want, points, dps", PARTS_ANSWERED,
                         ids=[c[0] for c in PARTS_ANSWERED])
def test_limits_whose_parts_are_answered(name, make, point, d, want, points, dps):
    want = sympy.sympify(want)
    p = q.ExprPool()
    x, e = build(p, make)
    with mpmath.workdps(dps):
        ys = [mp_value(e, {"x": v}, FUNCS) for v in points()]
        assert all(abs(mpmath.im(y)) < mpmath.mpf(10) ** -20 for y in ys), name
        ys = [mpmath.re(y) for y in ys]
        if want in (OO, -OO):
            s = 1 if want == OO else -1
            assert all(s * (b - a) > 0 for a, b in zip(ys, ys[1:])) and s * ys[-1] > 20, (name, ys)
        else:
            target = mpmath.mpf(str(sympy.N(want, 40)))
            errs = [max(abs(y - target), mpmath.mpf(10) ** -40) for y in ys]
            assert all(b <= a for a, b in zip(errs, errs[1:])) and errs[-1] < mpmath.mpf(10) ** -3, (name, errs)
    pt = p.rational(point.p, point.q) if isinstance(point, sympy.Rational) and point.q != 1 else q_point(p, point)
    got = q.limit(e, x, pt, d)
    assert same_value(to_sympy(got), want), (name, str(got))
