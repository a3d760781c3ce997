"""simplify_log_exp rewrites log(b^e) as e·log(b) and log(a·b) as
log(a) + log(b) only under conditions b > 0 that can hold: where a base is
never positive (a negative constant, -x^2 - 1 for real x, sqrt(-1)) the
logarithm is left alone. sympy checks each table row: a declined base is
positive at no sample point, and a rewrite agrees with its input wherever
its conditions hold."""
import random

import pytest
import sympy

import quenlith as q
from referee import to_sympy

SX, SY = sympy.Symbol("x", real=True), sympy.Symbol("y", real=True)


def cases(p):
    i, x, y = p.integer, p.symbol("x"), p.symbol("y")
    s2 = q.sqrt(i(2))
    # (name, log argument, the bases whose positivity is recorded, whether it is rewritten)
    return [
        ("(-1 + -1)^2", (i(-1) + i(-1)) ** i(2), [i(-1) + i(-1)], False),
        ("(-x^2 - 1)^2", (-x ** i(2) - i(1)) ** i(2), [-x ** i(2) - i(1)], False),
        ("sqrt(-1)^3", q.sqrt(i(-1)) ** i(3), [q.sqrt(i(-1))], False),
        ("(1 - sqrt(2))^2", (i(1) - s2) ** i(2), [i(1) - s2], False),
        ("(-(x - 1)^2)^3", (-(x - i(1)) ** i(2)) ** i(3), [-(x - i(1)) ** i(2)], False),
        ("(-1 + -1)*x", (i(-1) + i(-1)) * x, [i(-1) + i(-1), x], False),
        ("(-x^2 - y^2 - 1)*x", (-x ** i(2) - y ** i(2) - i(1)) * x, [-x ** i(2) - y ** i(2) - i(1), x], False),
        ("(x^2 + 1)^2", (x ** i(2) + i(1)) ** i(2), [x ** i(2) + i(1)], True),
        ("(x - 1)^2", (x - i(1)) ** i(2), [x - i(1)], True),
        ("(sqrt(2) - 1)^3", (s2 - i(1)) ** i(3), [s2 - i(1)], True),
        ("(-1 + 2)^2", (i(-1) + i(2)) ** i(2), [i(-1) + i(2)], True),
        ("x*y", x * y, [x, y], True),
    ]


def sample_points(n=40, seed=3):
    rng = random.Random(seed)
    return [{SX: sympy.Rational(rng.randint(-50, 50), 7), SY: sympy.Rational(rng.randint(-50, 50), 9)}
            for _ in range(n)]


def positive_at(b, point):
    v = sympy.N(b.subs(point), 30)
    return v.is_real and v > 0


@pytest.mark.parametrize("k", range(12))
def test_conditions_that_cannot_hold_are_not_recorded(k):
    p = q.ExprPool()
    name, arg, bases, fires = cases(p)[k]
    e = q.log(arg)
    r = q.simplify_log_exp(e)
    names = {"x": SX, "y": SY}
    sb = [to_sympy(b, names) for b in bases]
    where = [pt for pt in sample_points() if all(positive_at(b, pt) for b in sb)]
    if not fires:
        assert not where, f"{name}: a base is positive somewhere"
        assert r.value == e and not r.steps, f"{name} became {r.value}"
        return
    assert where, name
    assert r.steps and r.value != e, name
    conditions = [c for s in r.steps for c in s["side_conditions"]]
    assert conditions, name
    before, after = to_sympy(e, names), to_sympy(r.value, names)
    for pt in where[:5]:
        assert abs(sympy.N((before - after).subs(pt), 30)) < 1e-25, (name, pt)


def test_case_count():
    assert len(cases(q.ExprPool())) == 12


def exponent_cases(p):
    i, x, z = p.integer, p.symbol("x"), p.symbol("z", "complex")
    b, I = p.symbol("b", "positive"), p.symbol("I", "complex")
    # (name, base, exponent, whether log(base^exponent) is rewritten, a point {name: exact value})
    return [
        ("b^z", b, z, False, {"b": "3", "z": "2 + 5*I"}),
        ("b^(10*I)", b, i(10) * I, False, {"b": "2"}),
        ("b^(x*I)", b, x * I, False, {"b": "5", "x": "4"}),
        ("(x^2 + 1)^z", x ** i(2) + i(1), z, False, {"x": "2", "z": "1 - 3*I"}),
        ("b^x", b, x, True, {"b": "3", "x": "-5/2"}),
        ("b^sin(x)", b, q.sin(x), True, {"b": "1/4", "x": "11/10"}),
        ("(x^2 + 1)^(3/2)", x ** i(2) + i(1), p.rational(3, 2), True, {"x": "-7/10"}),
    ]


@pytest.mark.parametrize("k", range(7))
def test_log_of_power_needs_a_real_exponent(k):
    """log(b^e) = e·log(b) for b > 0 only while Im(e·log b) stays in (-pi, pi],
    which a real exponent guarantees. Each declined row's point shows sympy
    telling the two sides apart; each rewritten row agrees at its point."""
    p = q.ExprPool()
    name, base, ex, fires, point = exponent_cases(p)[k]
    e = q.log(base ** ex)
    r = q.simplify_log_exp(e)
    names = {"I": sympy.I}
    before = to_sympy(e, names)
    identity = to_sympy(ex * q.log(base), names)
    at = {sympy.Symbol(n): sympy.sympify(v) for n, v in point.items()}
    lhs = complex(sympy.N(before.subs(at), 30))
    rhs = complex(sympy.N(identity.subs(at), 30))
    if not fires:
        assert abs(lhs - rhs) > 1, (name, lhs, rhs)
        assert r.value == e and not r.steps, f"{name} became {r.value}"
        return
    assert abs(lhs - rhs) < 1e-12, (name, lhs, rhs)
    assert r.steps and r.value != e, name
    assert abs(complex(sympy.N(to_sympy(r.value, names).subs(at), 30)) - lhs) < 1e-12, name


def test_exponent_case_count():
    assert len(exponent_cases(q.ExprPool())) == 7


def never_positive(v):
    """Whether a sympy value is positive nowhere: undefined, not real, or <= 0."""
    v = sympy.simplify(v)
    if v.has(sympy.zoo, sympy.nan, sympy.oo):
        return True
    n = sympy.N(v, 30)
    return abs(sympy.im(n)) > 1e-20 or n <= 0


def factor_cases(p):
    i, r, x, y = p.integer, p.rational, p.symbol("x"), p.symbol("y")
    # (name, factor, whether log(w^2·factor) splits with factor > 0 recorded)
    return [
        ("log((-1)^(1/7))", q.log(i(-1) ** r(1, 7)), False),
        ("((-27)^(3/5))^(1/2)", (i(-27) ** r(3, 5)) ** r(1, 2), False),
        ("y - y", y - y, False),
        ("tan(sin(x)^2 + cos(x)^2 - 1)", q.tan(q.sin(x) ** i(2) + q.cos(x) ** i(2) - i(1)), False),
        ("log(((-1)^(1/3))^3 + 1)", q.log((i(-1) ** r(1, 3)) ** i(3) + i(1)), False),
        ("log(-2)", q.log(i(-2)), False),
        ("2", i(2), True),
        ("log(3)", q.log(i(3)), True),
        ("(-8)^(1/4)", i(-8) ** r(1, 4), False),
        ("(27^(2/3))^(1/2)", (i(27) ** r(2, 3)) ** r(1, 2), True),
        ("x^2 + 1", x * x + i(1), True),
        ("y - 2*y", y - i(2) * y, True),
        # Not real: exp, asin, acos and log off the line or past [-1, 1], and
        # roots of values below 0 or off the line.
        ("exp(sqrt(-1))", q.exp(q.sqrt(i(-1))), False),
        ("acos(2)", q.acos(i(2)), False),
        ("asin(2)", q.asin(i(2)), False),
        ("asin(log(4))", q.asin(q.log(i(4))), False),
        ("log(1 + (-1)^(1/3))", q.log(i(1) + i(-1) ** r(1, 3)), False),
        ("log(1 + (-1)^(1/27))", q.log(i(1) + i(-1) ** r(1, 27)), False),
        ("log(1/2)^(1/3)", q.log(r(1, 2)) ** r(1, 3), False),
        ("1/acos(-2)", q.acos(i(-2)) ** i(-1), False),
        # Real and below 0: cosh(2·i) is cos(2).
        ("cosh(sqrt(-4))", q.cosh(q.sqrt(i(-4))), False),
        # Without a value, also inside a sum or a product.
        ("1 + gamma(-3)", i(1) + q.gamma(i(-3)), False),
        ("1/3 + tan(acos(0))", r(1, 3) + q.tan(q.acos(i(0))), False),
        ("1 + log(2)^2*log(sqrt(0))", i(1) + q.log(i(2)) ** i(2) * q.log(q.sqrt(i(0))), False),
        ("log(0*x)", q.log(p.mul([i(0), x])), False),
        # Below 0 for every real x: x·x is a square, exp(x) positive.
        ("-x*x - 1", -(x * x) - i(1), False),
        ("-(x*x + 1)", -(x * x + i(1)), False),
        ("-exp(x)", -q.exp(x), False),
        # A constant records its condition only where its sign is decided
        # positive: negative (gamma at -n - 1/2 has the sign (-1)^(n + 1)),
        # 0 through an identity, without a value, or not real.
        ("gamma(-1/2)", q.gamma(r(-1, 2)), False),
        ("gamma(-5/2)", q.gamma(r(-5, 2)), False),
        ("sqrt(2) - gamma(1/3)", q.sqrt(i(2)) - q.gamma(r(1, 3)), False),
        ("abs(log(8) - 3*log(2))", q.abs(q.log(i(8)) - i(3) * q.log(i(2))), False),
        ("asin(cos(pi/3) - 1/2)", q.asin(q.cos(q.acos(i(-1)) / i(3)) - r(1, 2)), False),
        ("sin(tan(pi))", q.sin(q.tan(q.acos(i(-1)))), False),
        ("gamma(1)/2 - abs((-1)^(1/3))", q.gamma(i(1)) / i(2) - q.abs(i(-1) ** r(1, 3)), False),
        ("gamma(-abs(-sqrt(-1)))", q.gamma(-q.abs(-q.sqrt(i(-1)))), False),
        ("-exp((-27)^(3/2))", -q.exp(i(-27) ** r(3, 2)), False),
        ("-exp(1 + (-3)^(1/4))", -q.exp(i(1) + i(-3) ** r(1, 4)), False),
        ("sinh((-3)^(1/3))", q.sinh(i(-3) ** r(1, 3)), False),
        ("tan(1 + sqrt(-1))", q.tan(i(1) + q.sqrt(i(-1))), False),
        ("tanh(sqrt(-1))", q.tanh(q.sqrt(i(-1))), False),
        ("cosh(1 + sqrt(-1))", q.cosh(i(1) + q.sqrt(i(-1))), False),
        # log(v) <= 0 for 0 < v <= 1: v = (x^2 + 1)^-2 for real x.
        ("log((-x^2 - 1)^-2)", q.log((-x * x - i(1)) ** i(-2)), False),
        # Their neighbours that can be positive.
        ("gamma(-3/2)", q.gamma(r(-3, 2)), True),
        ("gamma(1/3)", q.gamma(r(1, 3)), True),
        ("2 - abs((-1)^(1/3))", i(2) - q.abs(i(-1) ** r(1, 3)), True),
        ("log(x^2 + 2)", q.log(x * x + i(2)), True),
        ("exp(2*sqrt(-1)*acos(-1))", q.exp(i(2) * q.sqrt(i(-1)) * q.acos(i(-1))), True),
        ("cosh(sqrt(-1)/2)", q.cosh(q.sqrt(i(-1)) / i(2)), True),
        ("acos(1/2)", q.acos(r(1, 2)), True),
        ("log(1/2)^2", q.log(r(1, 2)) ** i(2), True),
        ("exp(x)", q.exp(x), True),
        ("x*x - 1", x * x - i(1), True),
    ]


@pytest.mark.parametrize("k", range(53))
def test_factors_positive_for_no_value_record_no_condition(k):
    # Exact constants that are not real, 0 or without a value, and parts
    # with symbols that are 0 for every value, can be positive nowhere, nor
    # is a constant whose sign is not decided positive taken to be: the
    # split of log(w^2·f) over a complex w is declined. sympy tells which.
    p = q.ExprPool()
    w = p.symbol("w", "complex")
    name, f, fires = factor_cases(p)[k]
    value = to_sympy(f, {"x": SX, "y": SY})
    if value.free_symbols:
        assert never_positive(value) != fires or any(
            not never_positive(value.subs(pt)) for pt in sample_points(8)), name
    else:
        assert never_positive(value) != fires, name
    e = q.log((w * w) * f)
    r = q.simplify_log_exp(e)
    conditions = [c for s in r.steps for c in s["side_conditions"]]
    if fires:
        assert r.value != e and conditions, name
    else:
        assert r.value == e and not r.steps, f"{name}: {r.value} under {conditions}"


def test_factor_case_count():
    assert len(factor_cases(q.ExprPool())) == 53
