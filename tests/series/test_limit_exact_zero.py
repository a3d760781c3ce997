"""Limits whose values hinge on deciding that an expression is zero, or that a
value is undefined there: the answer is right or the limit is refused, and
never a value holding 0^(-1), a pole or a step function at its jump."""
import math

import pytest

import quenlith as q
from referee import nodes

INF, NINF = "+inf", "-inf"


def value_of(p, e):
    if e == p.pos_infinity():
        return math.inf
    kind, factors = e.node()[:2]
    if kind == "mul" and len(factors) == 2 and set(factors) == {p.integer(-1), p.pos_infinity()}:
        return -math.inf
    return q.eval_expr(e, {})


def cases(p, x):
    i, r = p.integer, p.rational
    oo = p.pos_infinity()
    s5 = q.sqrt(i(5))
    e = q.exp(i(1))
    # (name, expression, point, dir, true value, whether it must be answered)
    return [
        ("x/tanh(x)", x / q.tanh(x), i(0), None, 1.0, True),
        ("x/erf(x)", x / q.erf(x), i(0), None, math.sqrt(math.pi) / 2, True),
        ("x/sqrt(x^2) at 0+", x / q.sqrt(x ** i(2)), i(0), "+", 1.0, True),
        ("x/sqrt(1-cos x) at 0+", x / q.sqrt(i(1) - q.cos(x)), i(0), "+", math.sqrt(2), True),
        ("x/sqrt(x^3) at 0+", x / q.sqrt(x ** i(3)), i(0), "+", math.inf, True),
        ("x/abs(x) at 0-", x / q.abs(x), i(0), "-", -1.0, True),
        ("x/abs(x) at 0+", x / q.abs(x), i(0), "+", 1.0, True),
        ("1/sqrt(x) at 0+", i(1) / q.sqrt(x), i(0), "+", math.inf, True),
        ("ceil(x) at -2+", q.ceil(x), i(-2), "+", -1.0, True),
        ("ceil(x) at -2-", q.ceil(x), i(-2), "-", -2.0, True),
        ("floor(x) at 3-", q.floor(x), i(3), "-", 2.0, True),
        ("ceil(sin x) at 0+", q.ceil(q.sin(x)), i(0), "+", 1.0, True),
        ("sign(sin x) at 0-", q.sign(q.sin(x)), i(0), "-", -1.0, True),
        ("sign(x^2) at 0", q.sign(x ** i(2)), i(0), None, 1.0, True),
        ("gamma ratio at 1", q.gamma(x) / (q.gamma(x - i(1)) * q.gamma(x + i(2))), i(1), None, 0.0, False),
        ("0/0 at an algebraic root", (x - s5 / i(2) + r(1, 2)) / (x ** i(2) + x - i(1)), (s5 - i(1)) / i(2),
         None, 1 / math.sqrt(5), True),
        ("(x^(1/4)-2)/(sqrt x-4)^(2/3) at 16", (x ** r(1, 4) - i(2)) / (q.sqrt(x) - i(4)) ** r(2, 3), i(16),
         None, 0.0, False),
        ("(log(E+1/x)-1)^(1-sqrt(E+1/x)) at oo", (q.log(e + i(1) / x) - i(1)) ** (i(1) - q.sqrt(e + i(1) / x)),
         oo, None, math.inf, False),
        ("sin(x)/x", q.sin(x) / x, i(0), None, 1.0, True),
        # The Gruntz comparison: sums of powers of omega are no coefficient,
        # and the hyperbolic functions are exponentials.
        ("(exp(x)+exp(2x))exp(-x)", (q.exp(x) + q.exp(i(2) * x)) * q.exp(-x), oo, None, math.inf, True),
        ("(exp(x)+1)/exp(x)", (q.exp(x) + i(1)) / q.exp(x), oo, None, 1.0, True),
        ("sinh(x)/exp(x)", q.sinh(x) / q.exp(x), oo, None, 0.5, True),
        ("cosh(x)/exp(x)", q.cosh(x) / q.exp(x), oo, None, 0.5, True),
        ("exp(-x)(x+exp(x))^2", q.exp(-x) * (x + q.exp(x)) ** i(2), oo, None, math.inf, False),
        # 0^u is 0 where u > 0: its value 0^0 = 1 is no limit, whereas a base
        # tending to 0 by a power of x gives the form 1.
        ("0^(1/x) at oo", i(0) ** (i(1) / x), oo, None, 0.0, False),
        ("0^x at 0+", i(0) ** x, i(0), "+", 0.0, False),
        ("0^(x^2) at 0", i(0) ** (x ** i(2)), i(0), None, 0.0, False),
        ("(x^2)^x at 0+", (x ** i(2)) ** x, i(0), "+", 1.0, True),
        ("x^sin(x) at 0+", x ** q.sin(x), i(0), "+", 1.0, True),
        ("sqrt(-1/x)^2 at 0+", q.sqrt(-i(1) / x) ** i(2), i(0), "+", -math.inf, False),
        ("(sqrt(2)^2-2)^2/x at 0+", (q.sqrt(i(2)) ** i(2) - i(2)) ** i(2) / x, i(0), "+", 0.0, False),
    ]


@pytest.mark.parametrize("k", range(31))
def test_limit_is_right_or_refused(k):
    p = q.ExprPool()
    x = p.symbol("x")
    name, e, point, d, want, must = cases(p, x)[k]
    try:
        got = q.limit(e, x, point, d) if d else q.limit(e, x, point)
    except q.LimitError:
        assert not must, f"{name}: refused"
        return
    text = str(got)
    zero = p.integer(0)
    bad = {q.sqrt(zero), q.gamma(zero), q.gamma(p.integer(-1)), q.sign(zero), q.tanh(zero)}
    for n in nodes(got):
        node = n.node()
        assert n not in bad, f"{name}: {text}"
        assert node[:2] != ["func", "ceil"], f"{name}: {text}"
        exponent = node[2].node() if node[0] == "pow" else None
        negative = exponent is not None and exponent[0] in ("integer", "rational") and exponent[1].startswith("-")
        assert not (negative and node[1] == zero), f"{name}: {text}"
    v = value_of(p, got)
    if math.isinf(want):
        assert v == want, f"{name}: {text}"
    else:
        assert math.isclose(v, want, rel_tol=1e-12, abs_tol=1e-12), f"{name}: {text}"


@pytest.mark.parametrize(
    "build, ref",
    [
        (lambda p, x: (x ** p.integer(2) + p.integer(1)) / x, ["x", "1/x"]),
        (lambda p, x: x ** p.integer(2) * q.log(p.integer(1) + x ** p.integer(-2)), ["1", "-1/(2*x**2)", "1/(3*x**4)"]),
        (lambda p, x: (x ** p.integer(3) + p.integer(2) * x + p.integer(1)) / (x ** p.integer(2) + p.integer(1)),
         ["x", "1/x", "1/x**2"]),
    ],
)
def test_asymptotic_terms_are_not_lost_to_rounding(build, ref):
    sympy = pytest.importorskip("sympy")
    p = q.ExprPool()
    x = p.symbol("x")
    terms = q.asymptotic_expand(build(p, x), x, 3)
    X = sympy.Symbol("x")
    assert len(terms) == len(ref)
    for t, r in zip(terms, ref):
        want = sympy.sympify(r)
        for v in (7, 123, 1e5):
            assert math.isclose(q.eval_expr(t, {x: v}), float(want.subs(X, v)), rel_tol=1e-12)


def test_shared_and_nested_inputs_end_quickly():
    # 60 levels of E = sin(E) + cos(E) share every level: the substitution
    # and its clean-up visit each node once.
    p = q.ExprPool()
    x = p.symbol("x")
    e = x
    for _ in range(60):
        e = q.sin(e) + q.cos(e)
    got = q.limit(e, x, p.integer(0))
    assert math.isclose(q.eval_expr(got, {}), q.eval_expr(e, {x: 0.0}), rel_tol=1e-12)
    tower = x
    for _ in range(30):
        tower = q.exp(tower)
    assert q.limit(tower, x, p.pos_infinity()) == p.pos_infinity()
    assert q.limit(q.exp(-tower), x, p.pos_infinity()) == p.integer(0)


def test_a_tower_of_exponentials_at_a_point_is_its_value_there():
    # e_{k+1} = exp(e_k) - e_k from x: the fold asks a zero decision at
    # every level, and each used to evaluate the whole tower below afresh
    # (depth 96 took minutes). The value at 0 is the same recurrence from 0,
    # each level sharing the one below; mpmath computes the first levels.
    mpmath = pytest.importorskip("mpmath")
    p = q.ExprPool()
    x = p.symbol("x")
    depth = 96
    e = x
    for _ in range(depth):
        e = q.exp(e) - e
    got = q.limit(e, x, p.integer(0))
    levels = [got]
    for _ in range(depth - 2):
        kind, (a, b) = levels[-1].node()[:2]
        assert kind == "add"
        exp_node = a.node() if a.node()[0] == "func" else b.node()
        assert exp_node[:2] == ["func", "exp"]
        inner = exp_node[2][0]
        assert {a, b} == {q.exp(inner), p.integer(-1) * inner}
        levels.append(inner)
    v = mpmath.mpf(0)
    values = []
    for _ in range(5):
        v = mpmath.exp(v) - v
        values.append(v)
    # The innermost levels: e_2 = e - 1, then e_3, e_4 and e_5 by value.
    for level, want in zip(reversed(levels[-4:]), values[1:5]):
        assert mpmath.almosteq(mpmath.mpf(q.eval_expr(level, {})), want, rel_eps=1e-12)


@pytest.mark.parametrize(
    "build, ref",
    [
        (lambda p, x: (p.integer(1) + p.integer(1) / x) ** x, math.e),
        (lambda p, x: (p.integer(1) + p.integer(2) / x) ** (p.integer(3) * x), math.exp(6)),
        (lambda p, x: x ** (p.integer(1) / x), 1.0),
        (lambda p, x: q.log(x) / x, 0.0),
        (lambda p, x: q.log(x) ** p.integer(3) / x, 0.0),
        (lambda p, x: q.log(x) ** p.integer(2) / q.sqrt(x), 0.0),
        (lambda p, x: x ** p.integer(2) / q.log(x), math.inf),
        (lambda p, x: q.log(q.log(x)) / q.log(x), 0.0),
    ],
)
def test_limits_at_infinity_through_logarithms(build, ref):
    # Powers with a varying exponent are exponentials, and log(x) at
    # infinity is read with x = exp(u); sympy gives the same values.
    p = q.ExprPool()
    x = p.symbol("x")
    got = q.limit(build(p, x), x, p.pos_infinity())
    assert math.isclose(value_of(p, got), ref, rel_tol=1e-12, abs_tol=1e-12) or value_of(p, got) == ref
