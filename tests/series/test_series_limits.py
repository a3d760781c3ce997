import math
import threading

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy


@pytest.fixture
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def is_pos_inf(p, e):
    return e == p.pos_infinity()


def is_neg_inf(p, e):
    kind, factors = e.node()[:2]
    return kind == "mul" and len(factors) == 2 and set(factors) == {p.integer(-1), p.pos_infinity()}


def const_value(e):
    return q.eval_expr(e, {})


# (expression, point, dir, expected): a number, "+inf", "-inf" or an error code.
def part_examples(p, x):
    i = p.integer
    inf = p.pos_infinity()
    return [
        (q.log(x), i(0), None, "E-LIMIT-003"),
        (q.log(x), i(0), "+", "-inf"),
        (q.log(x), i(0), "-", "E-LIMIT-003"),
        (q.log(x), inf, None, "+inf"),
        (q.sin(x) / x, i(0), None, 1.0),
        (i(1) / x, i(0), "-", "-inf"),
        (i(1) / x, i(0), "+", "+inf"),
        (i(1) / x, i(0), None, "E-LIMIT-003"),
        (i(1) / x ** i(2), i(0), None, "+inf"),
        (i(1) / x ** i(2), i(0), "-", "+inf"),
        (q.exp(x), p.mul([i(-1), inf]), None, 0.0),
        (q.exp(x), i(0), None, 1.0),
        (q.exp(x), i(2), None, math.e ** 2),
        (x * q.log(x), i(0), "+", 0.0),
        (q.exp(-x), inf, None, 0.0),
        (x / (x + i(1)), inf, None, 1.0),
        (q.cos(x) + q.sin(x), i(0), None, 1.0),
        (p.symbol("a") + i(1), i(0), None, None),  # free of var: returned simplified
        (i(0).pow_expr(i(-1)), i(0), None, "E-LIMIT-005"),
    ]


def test_limit_examples(env):
    p, x, _ = env
    for e, point, d, want in part_examples(p, x):
        if isinstance(want, str) and want.startswith("E-"):
            with pytest.raises(q.LimitError) as info:
                q.limit(e, x, point, d)
            assert info.value.code == want and info.value.span is None
            continue
        got = q.limit(e, x, point, d)
        if want == "+inf":
            assert is_pos_inf(p, got), (e, got)
        elif want == "-inf":
            assert is_neg_inf(p, got), (e, got)
        elif want is None:
            kind, terms = got.node()[:2]
            assert kind == "add" and len(terms) == 2 and set(terms) == {p.integer(1), p.symbol("a")}, got
        else:
            assert const_value(got) == pytest.approx(want), (e, got)


# Mend: a two-sided limit across a jump ended in the differentiation error of
# L'Hopital's rule ("cannot differentiate unknown function 'abs'").
@pytest.mark.parametrize("make, code", [
    (lambda p, x: q.abs(x) / x, "E-LIMIT-006"),
    (lambda p, x: x / q.abs(x), "E-LIMIT-006"),
    (lambda p, x: q.sign(x), "E-LIMIT-006"),
    (lambda p, x: q.floor(x), "E-LIMIT-006"),
    (lambda p, x: x / q.sqrt(x ** p.integer(2)), "E-LIMIT-006"),
    (lambda p, x: q.sign(x) / x ** p.integer(2), "E-LIMIT-003"),
    (lambda p, x: q.ceil(x) * x, None),
    (lambda p, x: q.abs(x) * x, None),
])
def test_two_sided_limits_whose_sides_differ(env, make, code):
    sympy = pytest.importorskip("sympy")
    from referee import to_sympy

    p, x, _ = env
    e = make(p, x)
    X = sympy.Symbol("x", real=True)
    # sympy's one-sided limits are the referee for the sides.
    up, down = (sympy.limit(to_sympy(e, {"x": X}), X, 0, d) for d in ("+", "-"))
    for d, want in (("+", up), ("-", down)):
        got = q.limit(e, x, p.integer(0), d)
        assert (got == p.pos_infinity()) if want == sympy.oo else to_sympy(got) == want, (str(e), d)
    if code is None:
        assert up == down and to_sympy(q.limit(e, x, p.integer(0))) == up
        return
    assert up != down
    with pytest.raises(q.LimitError) as info:
        q.limit(e, x, p.integer(0))
    assert info.value.code == code
    if code == "E-LIMIT-006":
        assert str(info.value) == ("two-sided limit undefined: the limits from the two sides differ; pass dir "
                                   "\"+\" or \"-\"\nRemediation: pass dir=\"+\" or dir=\"-\" for the limit from the "
                                   "right or from the left")


def test_no_limit_is_read_off_a_piecewise_at_the_boundary_of_a_condition(env):
    """sin(x) for x <= 0 and exp(x) past it: its value 0 at 0 was given as the
    limit from both sides and two-sided, though the right side tends to 1."""
    import mpmath

    p, x, _ = env
    e = q.piecewise([(p.le(x, p.integer(0)), q.sin(x))], q.exp(x))
    h = mpmath.mpf(10) ** -20
    assert abs(mpmath.sin(-h)) < 1e-15 and abs(mpmath.exp(h) - 1) < 1e-15
    for d in ("+", "-", None):
        with pytest.raises(q.LimitError) as info:
            q.limit(e, x, p.integer(0)) if d is None else q.limit(e, x, p.integer(0), d)
        assert info.value.code == "E-LIMIT-005"
    # Away from the boundary the value is the limit.
    for point, want in ((1, mpmath.e), (-1, mpmath.sin(-1))):
        got = q.eval_expr(q.limit(e, x, p.integer(point)), {})
        assert got == pytest.approx(float(want), rel=1e-15)


def test_limit_error_text_and_remediation(env):
    p, x, _ = env
    with pytest.raises(q.LimitError) as info:
        q.limit(q.log(x), x, p.integer(0))
    e = info.value
    assert str(e) == ("two-sided limit undefined at this pole; pass dir \"+\" or \"-\"\nRemediation: "
                      "pass dir=\"+\" or dir=\"-\" for the limit from the right or from the left")
    assert e.remediation == "pass dir=\"+\" or dir=\"-\" for the limit from the right or from the left"
    # The direction it names is taken: log(x) tends to -∞ from the right.
    assert q.limit(q.log(x), x, p.integer(0), "+") == -p.pos_infinity()


@pytest.mark.parametrize("d, plus", [(" + ", True), ("\u2003-\n", False), ("plus", None), ("+-", None), ("", None)])
def test_direction_texts(env, d, plus):
    p, x, _ = env
    if plus is None:
        # Not a direction: refused rather than read as a two-sided limit.
        with pytest.raises(ValueError, match=r"""^argument 'dir': unknown direction '.*' \(expected "\+" or "-"\)$"""):
            q.limit(p.integer(1) / x, x, p.integer(0), d)
    else:
        r = q.limit(p.integer(1) / x, x, p.integer(0), d)
        assert is_pos_inf(p, r) if plus else is_neg_inf(p, r)


def test_argument_errors(env):
    p, x, _ = env
    with pytest.raises(TypeError, match="argument 'dir'"):
        q.limit(x, x, p.integer(0), 1)
    # Every order outside 1 to 256 is refused with that range.
    for order in (-1, 2**32, -2**70):
        with pytest.raises(ValueError, match="^argument 'order': must be an integer from 1 to 256$"):
            q.series(x, x, p.integer(0), order)
    for order, code in ((0, "E-SERIES-002"), (257, "E-SERIES-004"), (2**32 - 1, "E-SERIES-004")):
        with pytest.raises(q.SeriesError) as e:
            q.series(x, x, p.integer(0), order)
        assert e.value.code == code
    with pytest.raises(TypeError, match="argument 'point'"):
        q.series(x, x, 0, 3)


def test_mixed_pools_are_refused():
    p1, p2 = q.ExprPool(), q.ExprPool()
    x1, x2 = p1.symbol("x"), p2.symbol("x")
    calls = [
        lambda: q.series(q.sin(x1), x2, p1.integer(0), 3),
        lambda: q.limit(q.sin(x1), x1, p2.integer(0)),
        lambda: q.multilimit(x1, x1, p1.symbol("y"), p1.integer(0), p2.integer(0)),
        lambda: q.asymptotic_expand(x1, x2, 2),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
            call()


def polynomial_part(s):
    """The terms of a series other than its O term."""
    kind, terms = s.expr.node()
    assert kind == "add"
    rest = [t for t in terms if t.node()[0] != "big_o"]
    assert len(rest) == len(terms) - 1
    return rest


def test_series_class_and_shapes(env):
    p, x, _ = env
    s = q.series(q.exp(x), x, p.integer(0), 5)
    assert type(s).__name__ == "Series"
    assert repr(s) == "Series(%s)" % s and str(s) == str(s.expr)
    t = q.series(q.exp(x), x, p.integer(0), 5)
    assert s != t and bool(s)
    with pytest.raises(TypeError, match="No constructor defined"):
        type(s)()
    assert p.big_o(x ** p.integer(5)) in s.expr.node()[1]
    # A series that vanishes to the order asked is its order term alone, and
    # a coefficient 1 is no factor of its power.
    assert q.series(x ** p.integer(5), x, p.integer(0), 3).expr == p.big_o(x ** p.integer(3))
    assert q.series(p.integer(0), x, p.integer(0), 2).expr == p.big_o(x ** p.integer(2))
    assert q.series(x ** p.integer(2) / (p.integer(1) - x), x, p.integer(0), 4).expr == p.add(
        [x ** p.integer(2), x ** p.integer(3), p.big_o(x ** p.integer(4))])
    laurent = q.series(p.integer(1) / x, x, p.integer(0), 3)
    # The order term lies past the last coefficient carried.
    assert p.big_o(x ** p.integer(2)) in laurent.expr.node()[1]
    assert [q.eval_expr(t, {x: 0.25}) for t in polynomial_part(laurent)] == [4.0]


@pytest.mark.parametrize("make, point, ref", [
    (lambda p, x: q.exp(x), 0.0, math.exp),
    (lambda p, x: q.sin(x) * q.cos(x), 0.0, lambda v: math.sin(v) * math.cos(v)),
    (lambda p, x: q.log(x), 1.0, math.log),
    (lambda p, x: p.integer(1) / (p.integer(1) - x), 0.0, lambda v: 1 / (1 - v)),
    (lambda p, x: q.sqrt(p.integer(2)) / (x + p.integer(3)), 0.0, lambda v: math.sqrt(2) / (v + 3)),
])
def test_series_truncation_matches_function(env, make, point, ref):
    p, x, _ = env
    pt = p.integer(int(point))
    order = 6
    s = q.series(make(p, x), x, pt, order)
    # The series minus its O term, evaluated near the point, agrees with the
    # function to the truncation order.
    h = 1e-2
    approx = sum(q.eval_expr(t, {x: point + h}) for t in polynomial_part(s))
    assert abs(approx - ref(point + h)) < 10 * h ** order


def test_series_errors(env):
    p, x, _ = env
    with pytest.raises(q.SeriesError) as info:
        q.series(x, x, p.integer(0), 0)
    e = info.value
    assert e.code == "E-SERIES-002"
    assert str(e) == ("series order must be >= 1\nRemediation: pass order >= 1: the expansion stops before "
                      "(x - point)^order, or before (x - point)^(order - m) at a pole of order m")
    with pytest.raises(q.SeriesError) as info:
        q.series(p.func("f", [x]), x, p.integer(0), 3)
    assert info.value.code == "E-SERIES-001"


# Mend: a pole inside a sum was expanded from simplify(1/0).
# (1 + 1/x has the Laurent expansion 1/x + 1: see test_series_power.py.)
@pytest.mark.parametrize("make, limit_from_above", [
    (lambda p, x: q.log(x) + x, "-inf"),
    (lambda p, x: q.sin(x) + x.pow_expr(p.rational(-1, 2)), "+inf"),
])
def test_series_at_a_singularity_is_an_error(env, make, limit_from_above):
    p, x, _ = env
    with pytest.raises(q.SeriesError) as info:
        q.series(make(p, x), x, p.integer(0), 3)
    assert info.value.code == "E-SERIES-003"
    assert str(info.value).startswith("series expansion point is a singularity of the expression\nRemediation: ")
    # The limit driver drops the series error; the leading term of the root,
    # or the limit at +oo of x = 1/t, still gives the limit from above.
    if limit_from_above == "+inf":
        assert q.limit(make(p, x), x, p.integer(0), "+") == p.pos_infinity()
    elif limit_from_above == "-inf":
        assert q.limit(make(p, x), x, p.integer(0), "+") == -p.pos_infinity()
    else:
        with pytest.raises(q.LimitError) as info:
            q.limit(make(p, x), x, p.integer(0), "+")
        assert info.value.code == limit_from_above


# Mend: the order was unbounded and cost order - 1 derivatives.
def test_series_order_cap(env):
    p, x, _ = env
    with pytest.raises(q.SeriesError) as info:
        q.series(q.exp(x), x, p.integer(0), 10 ** 9)
    assert info.value.code == "E-SERIES-004"
    assert str(info.value).startswith("series order must be <= 256\n")
    top = q.series(p.integer(1) / (p.integer(1) - x), x, p.integer(0), 256)
    assert p.big_o(x ** p.integer(256)) in top.expr.node()[1]


# Mend: an infinity of undecided or wrongly defaulted sign.
def test_signs_of_infinite_limits(env):
    p, x, _ = env
    inf = p.pos_infinity()
    assert is_neg_inf(p, q.limit(-x * q.exp(x), x, inf))
    assert is_pos_inf(p, q.limit(x * q.exp(x), x, inf))
    assert is_pos_inf(p, q.limit(q.exp(x) / x ** p.integer(5), x, inf))
    assert is_pos_inf(p, q.limit(q.sqrt(p.integer(2)) / x ** p.integer(2), x, p.integer(0)))
    assert is_neg_inf(p, q.limit(-q.sqrt(p.integer(3)) / x, x, p.integer(0), "+"))
    # A pole coefficient whose sign nothing decides is not guessed.
    a = p.symbol("a")
    with pytest.raises(q.LimitError) as info:
        q.limit(a / x ** p.integer(2), x, p.integer(0))
    assert info.value.code == "E-LIMIT-005"


def test_deep_expressions_end_in_ordinary_errors(env):
    p, x, _ = env
    e = x
    for _ in range(5000):
        e = q.sin(e)
    with pytest.raises(q.LimitError) as info:
        q.limit(e, x, p.integer(0))
    assert info.value.code == "E-LIMIT-004"
    with pytest.raises(ValueError, match="nested deeper than 2000"):
        q.asymptotic_expand(e, x, 2)
    with pytest.raises(q.SeriesError) as info:
        q.series(e, x, p.integer(0), 3)
    assert info.value.code == "E-SERIES-005"
    assert str(info.value) == "expression nested deeper than 2000 levels cannot be expanded"
    assert q.multilimit(e, x, p.symbol("y"), p.integer(0), p.integer(0)) == {"status": "undecided"}


def test_wide_shallow_expressions_are_not_refused_as_deep(env):
    # 2100 terms side by side are two levels deep, far within the bound.
    p, x, _ = env
    syms = [p.symbol(f"a{k}") for k in range(2100)]
    e = p.add([x] + syms)
    rest = p.add(syms)
    assert to_sympy(q.limit(e, x, p.integer(0))) == to_sympy(rest)
    kept = [t for t in q.series(e, x, p.integer(0), 2).expr.node()[1] if t.node()[0] != "big_o"]
    assert sympy.expand(sum(to_sympy(t) for t in kept) - to_sympy(e)) == 0


def test_multilimit(env):
    p, x, y = env
    i = p.integer
    r = q.multilimit(x * y / (x ** i(2) + y ** i(2)), x, y, i(0), i(0))
    assert list(r) == ["status", "path_a", "path_b"] and r["status"] == "dne"
    assert list(r["path_a"]) == ["description", "value", "value_numeric"]
    assert r["path_a"]["description"] == "v = 0 (the u-axis)" and r["path_a"]["value_numeric"] == 0.0
    assert r["path_b"]["description"] == "v = u" and r["path_b"]["value_numeric"] == 0.5
    r = q.multilimit(x ** i(2) * y / (x ** i(4) + y ** i(2)), x, y, i(0), i(0))
    assert r["status"] == "dne" and r["path_b"]["description"] == "v = u\u00b2"
    r = q.multilimit(x + y, x, y, i(1), i(2))
    assert r["status"] == "value" and const_value(r["value"]) == 3.0
    r = q.multilimit(i(5), x, y, i(0), i(0))
    assert r["status"] == "value" and const_value(r["value"]) == 5.0
    assert q.multilimit(x, x, x, i(0), i(0)) == {"status": "undecided"}


@pytest.mark.parametrize("name", ["pi", "e", "a", "I", "inf"])
def test_multilimit_takes_a_symbol_of_any_name_for_a_parameter(env, name):
    # c·xy/(x² + y²) has a limit only for c = 0: undecided for a symbol c,
    # whatever it is called. The pool's own constants are numbers.
    p, x, y = env
    i = p.integer
    f = lambda c: c * x * y / (x ** i(2) + y ** i(2))
    assert q.multilimit(f(p.symbol(name)), x, y, i(0), i(0)) == {"status": "undecided"}
    g = lambda c: c + x ** i(2) + y ** i(2)
    assert q.multilimit(g(p.symbol(name)), x, y, i(0), i(0)) == {"status": "undecided"}
    for c, v in [(q.exp(i(1)), math.e), (q.acos(i(-1)), math.pi)]:
        r = q.multilimit(f(c), x, y, i(0), i(0))
        assert r["status"] == "dne" and r["path_b"]["value_numeric"] == pytest.approx(v / 2)
        r = q.multilimit(g(c), x, y, i(0), i(0))
        assert r["status"] == "value" and const_value(r["value"]) == pytest.approx(v)


def test_multilimit_of_a_quotient_with_a_common_factor(env):
    # The function has no value on the line x = y through the point; the
    # limit is that of the quotient in lowest terms, and the line, where the
    # function is undefined, gives no path value.
    p, x, y = env
    i = p.integer
    for f, a, b in [
        ((x ** i(2) - y ** i(2)) / (x - y), 1, 1),
        ((x ** i(3) - y ** i(3)) / (x - y), 1, 1),
        ((x ** i(2) - y ** i(2)) / (x - y), 0, 0),
        ((x * y - x * y ** i(2)) / (y - y ** i(2)), 2, 3),
    ]:
        r = q.multilimit(f, x, y, i(a), i(b))
        g = sympy.cancel(to_sympy(f))
        sx, sy = sympy.Symbol("x"), sympy.Symbol("y")
        assert sympy.denom(g).subs({sx: a, sy: b}) != 0
        assert r["status"] == "value", (f, r)
        assert to_sympy(r["value"]) == g.subs({sx: a, sy: b})
    r = q.multilimit((x * y - y ** i(2)) / (x ** i(2) - x * y), x, y, i(0), i(0))
    assert r["status"] == "dne"
    assert "v = u" not in (r["path_a"]["description"], r["path_b"]["description"])
    assert {r["path_a"]["value_numeric"], r["path_b"]["value_numeric"]} == {0.0, -1.0}


@pytest.mark.parametrize("make, a, b", [
    (lambda p, x, y: q.exp(-1 / (x**2 + y**2)), 0, 0),
    (lambda p, x, y: q.exp(-1 / (x - 1) ** 2) + y, 1, 0),
])
def test_multilimit_takes_no_value_holding_a_division_by_zero(env, make, a, b):
    # Doubles evaluate exp(-1/0) to 0, and the value exp(-1·0^-1) was given
    # for the limit; the limit exists (it is 0), but no value has 0^-1.
    p, x, y = env
    r = q.multilimit(make(p, x, y), x, y, p.integer(a), p.integer(b))
    assert r["status"] != "dne", r
    if r["status"] == "value":
        assert to_sympy(r["value"]) == 0, r


def test_asymptotic_expand(env):
    p, x, _ = env
    i = p.integer
    with pytest.raises(ValueError) as info:
        q.asymptotic_expand(x, x, 0)
    assert str(info.value) == "n_terms must be >= 1" and not hasattr(info.value, "code")
    with pytest.raises(ValueError, match="^asymptotic scale not supported by current rules$"):
        q.asymptotic_expand(x + p.symbol("a"), x, 3)
    # exp(x) and x·exp(x) are their own expansions, past the range of a double
    # at the points of the numeric check.
    for f in (q.exp(x), x * q.exp(x)):
        assert q.asymptotic_expand(f, x, 3) == [f]
    cases = [
        ((x ** i(2) + i(1)) / x, lambda v: (v * v + 1) / v),
        (q.log(x ** i(2) + i(1)), lambda v: math.log(v * v + 1)),
        (q.log(x), math.log),
        (x * q.exp(-x), lambda v: v * math.exp(-v)),
        (i(1) / (x + i(1)), lambda v: 1 / (v + 1)),
    ]
    for f, ref in cases:
        terms = q.asymptotic_expand(f, x, 3)
        assert terms
        # Each prefix approximates f better than the previous one at large x.
        v = 1e3
        errs = []
        acc = 0.0
        for t in terms:
            acc += q.eval_expr(t, {x: v})
            errs.append(abs(acc - ref(v)))
        assert errs[-1] <= 1e-6 * max(1.0, abs(ref(v)))
        assert errs == sorted(errs, reverse=True)


# Classic Gruntz examples: the driver may answer no-rule, never a wrong value.
# (name, builder, mpmath function, expected limit at +inf)
CLASSIC = [
    ("(1+1/x)^x", lambda p, x: (p.integer(1) + p.integer(1) / x) ** x, lambda v: (1 + 1 / v) ** v, math.e),
    ("x^(1/x)", lambda p, x: x ** (p.integer(1) / x), lambda v: v ** (1 / v), 1.0),
    ("log(x)^3/x", lambda p, x: q.log(x) ** p.integer(3) / x, lambda v: mpmath.log(v) ** 3 / v, 0.0),
    ("exp(x)(exp(1/x-exp(-x))-exp(1/x))",
     lambda p, x: q.exp(x) * (q.exp(p.integer(1) / x - q.exp(-x)) - q.exp(p.integer(1) / x)),
     lambda v: mpmath.exp(v) * (mpmath.exp(1 / v - mpmath.exp(-v)) - mpmath.exp(1 / v)), -1.0),
    ("x^7/exp(x)", lambda p, x: x ** p.integer(7) / q.exp(x), lambda v: v ** 7 / mpmath.exp(v), 0.0),
    ("exp(x)/x^5", lambda p, x: q.exp(x) / x ** p.integer(5), lambda v: mpmath.exp(v) / v ** 5, math.inf),
    ("exp(2x)/exp(x)", lambda p, x: q.exp(p.integer(2) * x) / q.exp(x), lambda v: mpmath.exp(v), math.inf),
    ("exp(x)/(exp(x)+1)", lambda p, x: q.exp(x) / (q.exp(x) + p.integer(1)), lambda v: 1 / (1 + mpmath.exp(-v)),
     1.0),
    ("exp(-x)*x^2", lambda p, x: q.exp(-x) * x ** p.integer(2), lambda v: mpmath.exp(-v) * v * v, 0.0),
    ("(x^2+1)/(2x^2-x)", lambda p, x: (x ** p.integer(2) + p.integer(1)) / (p.integer(2) * x ** p.integer(2) - x),
     lambda v: (v * v + 1) / (2 * v * v - v), 0.5),
    ("x*sin(1/x)", lambda p, x: x * q.sin(p.integer(1) / x), lambda v: v * mpmath.sin(1 / v), 1.0),
    ("exp(x-exp(-x))-exp(x)", lambda p, x: q.exp(x - q.exp(-x)) - q.exp(x),
     lambda v: mpmath.exp(v - mpmath.exp(-v)) - mpmath.exp(v), -1.0),
]


def classic_results():
    p = q.ExprPool()
    x = p.symbol("x")
    out = {}
    for name, make, ref, want in CLASSIC:
        try:
            out[name] = (q.limit(make(p, x), x, p.pos_infinity()), ref, want, p)
        except q.LimitError as e:
            assert e.code == "E-LIMIT-005", (name, str(e))
            out[name] = (None, ref, want, p)
    return out


def test_classic_gruntz_examples_are_never_wrong():
    solved = []
    for name, (got, ref, want, p) in classic_results().items():
        if got is None:
            continue
        solved.append(name)
        if want == math.inf:
            assert is_pos_inf(p, got), name
            assert ref(50.0) > ref(40.0) > 1e6
            continue
        value = const_value(got)
        assert value == pytest.approx(want, abs=1e-12), (name, str(got))
        # Independent check near the point (logarithms approach it slowly),
        # with the digits the cancellation of exp(x) against exp(-x) needs.
        at = 1e3 if "exp(x" in name else 1e12 if "log" in name else 1e4
        with mpmath.workdps(600):
            assert abs(ref(mpmath.mpf(at)) - value) < 1e-2, name
    # The whole comparison algorithm reaches every one of them.
    assert set(solved) == {name for name, *_ in CLASSIC}


def test_gruntz_nesting_counter_is_per_thread_and_restored():
    p = q.ExprPool()
    x = p.symbol("x")
    # The comparison step nests here (the limit of an argument inside it).
    e = q.exp(x) / x ** p.integer(5)
    results = []

    def run():
        for _ in range(3):
            results.append(q.limit(e, x, p.pos_infinity()))

    threads = [threading.Thread(target=run) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Same answer on every call of every thread: no counter leaks between calls.
    assert results == [p.pos_infinity()] * 9


def test_functions_of_an_argument_tending_to_infinity(env):
    sympy = pytest.importorskip("sympy")
    from referee import to_sympy

    p, x, _ = env
    i, oo = p.integer, p.pos_infinity()
    X = sympy.Symbol("x")
    cases = [
        (q.atan(x), oo), (q.atan(x), -oo), (q.atan(x**2 - x), -oo),
        (q.log(x + i(1)), oo), (q.log(x**2 + i(1)), -oo), (q.sqrt(x + i(1)), oo),
        (q.tanh(x**2 - x), oo), (q.tanh(i(3) * x), -oo), (q.erf(i(-3) * x), oo), (q.erfc(x), -oo),
        (q.sinh(x + i(2)), -oo), (q.cosh(i(2) * x), -oo),
        # Sums and products with such functions, read off their parts.
        (q.atan(x) / x, oo), (x * (i(2) * q.atan(x) - i(3)), oo), (q.exp(-x) * q.atan(x), oo),
        (x * q.atan(x), -oo), (q.atan(x) ** i(2), oo), (q.tanh(x) ** i(3) * x, -oo),
        # Logarithms whose arguments tend to +oo or a positive number combine.
        (q.log(x + i(1)) - q.log(x), oo), (q.log(x**2 + i(1)) - i(2) * q.log(-x), -oo),
        (q.log(i(2) * x + i(1)) - q.log(x), oo), (q.log(x) - q.log(x * x), oo),
        (p.rational(1, 2) * q.log(x + i(1)) - p.rational(1, 4) * q.log(x**2 + i(1)) + q.atan(x), oo),
    ]
    for e, pt in cases:
        got = q.limit(e, x, pt)
        want = sympy.limit(to_sympy(e, {"x": X}), X, sympy.oo if pt == oo else -sympy.oo)
        if want.is_infinite:
            assert got == (oo if want == sympy.oo else -oo), str(e)
        else:
            assert sympy.simplify(to_sympy(got, {"x": X}) - want) == 0, str(e)
    # No limit, or none that is real: still refused.
    for e, pt in [(q.cos(x), oo), (q.log(-x), oo), (q.sin(q.log(x + i(1))), oo), (q.log(x**2 + i(1)) - i(2) * q.log(x), -oo)]:
        with pytest.raises(q.LimitError):
            q.limit(e, x, pt)


# Sums of terms each in a scale of its own, and fractional powers of x:
# (name, builder, mpmath function, number of terms asked, leading term).
ASYMPTOTIC_SCALES = [
    ("log(x) + 1/x", lambda p, x: q.log(x) + p.integer(1) / x, lambda v: mpmath.log(v) + 1 / v, 3, mpmath.log),
    ("sqrt(x+1) - sqrt(x)", lambda p, x: q.sqrt(x + p.integer(1)) - q.sqrt(x),
     lambda v: mpmath.sqrt(v + 1) - mpmath.sqrt(v), 4, lambda v: 1 / (2 * mpmath.sqrt(v))),
    ("sqrt(x^2+1)", lambda p, x: q.sqrt(x ** p.integer(2) + p.integer(1)), lambda v: mpmath.sqrt(v * v + 1), 4,
     lambda v: v),
    ("sqrt(x+1)", lambda p, x: q.sqrt(x + p.integer(1)), lambda v: mpmath.sqrt(v + 1), 4, mpmath.sqrt),
    ("x + log(x)", lambda p, x: x + q.log(x), lambda v: v + mpmath.log(v), 3, lambda v: v),
    ("x log(x) + x + 1/x^2", lambda p, x: x * q.log(x) + x + p.integer(1) / x ** p.integer(2),
     lambda v: v * mpmath.log(v) + v + 1 / v ** 2, 3, lambda v: v * mpmath.log(v)),
    ("log(x+1) + x^(3/2)", lambda p, x: q.log(x + p.integer(1)) + x ** p.rational(3, 2),
     lambda v: mpmath.log(v + 1) + v ** mpmath.mpf(1.5), 4, lambda v: v ** mpmath.mpf(1.5)),
    ("3 log(x+1) - x^(-1/2)", lambda p, x: p.integer(3) * q.log(x + p.integer(1)) - x ** p.rational(-1, 2),
     lambda v: 3 * mpmath.log(v + 1) - v ** mpmath.mpf(-0.5), 4, lambda v: 3 * mpmath.log(v)),
    ("1/x + x exp(-x)", lambda p, x: p.integer(1) / x + x * q.exp(-x), lambda v: 1 / v + v * mpmath.exp(-v), 2,
     lambda v: 1 / v),
]


@pytest.mark.parametrize("name, make, ref, n, lead", ASYMPTOTIC_SCALES, ids=[c[0] for c in ASYMPTOTIC_SCALES])
def test_asymptotic_expand_of_sums_and_fractional_powers(name, make, ref, n, lead):
    p = q.ExprPool()
    x = p.symbol("x")
    terms = q.asymptotic_expand(make(p, x), x, n)
    assert 1 < len(terms) <= n, terms
    # The terms exactly, read through the sympy referee, with digits enough
    # for x·exp(-x) beside 1/x at x = 1000.
    xs = sympy.Symbol("x")
    exact = [sympy.lambdify(xs, to_sympy(t, {"x": xs}), "mpmath") for t in terms]
    with mpmath.workdps(480):
        for v in (mpmath.mpf(10) ** 3, mpmath.mpf(10) ** 4, mpmath.mpf(10) ** 6):
            assert abs(q.eval_expr(terms[0], {x: float(v)}) / lead(v) - 1) < 1e-12, (name, terms)
            # Each term is smaller than the one before, and each prefix is a
            # better approximation.
            values = [exact[i](v) for i in range(len(terms))]
            errs, acc = [], mpmath.mpf(0)
            for w in values:
                acc += w
                errs.append(abs(ref(v) - acc))
            assert all(abs(b) < abs(a) for a, b in zip(values, values[1:])), (name, terms)
            assert all(b < a or b == 0 for a, b in zip(errs, errs[1:])), (name, errs)
            assert errs[-1] <= abs(values[-1]) * 10 / v, (name, errs)


# (name, expression, point): a function whose argument sits on its branch cut
# at the point and crosses it, or leaves it, as x moves along the real line.
# The principal value there is the limit from one side only: no expansion
# exists, and a limit that answers must agree with mpmath on its side.
def cut_crossings(p, x):
    i, imag = p.integer, p.symbol("I", "complex")
    return [
        ("log(-1 + I x) at 0", q.log(i(-1) + imag * x), i(0)),
        ("sqrt(-1 + I x) at 0", q.sqrt(i(-1) + imag * x), i(0)),
        ("(-1 + I x)^(1/3) at 0", (i(-1) + imag * x) ** p.rational(1, 3), i(0)),
        ("log(-1 + x^2 + I x^3) at 0", q.log(i(-1) + x**2 + imag * x**3), i(0)),
        ("x log(x^2) at I", x * q.log(x**2), imag),
        ("acos(2 + I x) at 0", q.acos(i(2) + imag * x), i(0)),
        ("asin(x^2 - 1) at I", q.asin(x**2 - i(1)), imag),
        ("atan(x + 2 I) at 0", q.atan(x + i(2) * imag), i(0)),
        ("atanh(2 + I x) at 0", p.func("atanh", [i(2) + imag * x]), i(0)),
        ("acosh(-2 + I x) at 0", p.func("acosh", [i(-2) + imag * x]), i(0)),
        ("asinh(x + 2 I) at 0", p.func("asinh", [x + i(2) * imag]), i(0)),
        ("cbrt(-8 + I x) at 0", p.func("cbrt", [i(-8) + imag * x]), i(0)),
    ]


# The same functions with arguments that stay on the cut along the real line,
# where the principal value is continuous and the expansion holds.
def along_cuts(p, x):
    i = p.integer
    return [
        ("log(x) at -1", q.log(x), i(-1)),
        ("sqrt(x^2 - 4) at 0", q.sqrt(x**2 - i(4)), i(0)),
        ("x^(1/3) at -1", x ** p.rational(1, 3), i(-1)),
        ("acos(x) at 2", q.acos(x), i(2)),
    ]


def _mp_value(e, t):
    s = to_sympy(e, {"x": sympy.Symbol("x"), "I": sympy.I})
    return complex(s.subs(sympy.Symbol("x"), t).evalf(30))


@pytest.mark.parametrize("k", range(12))
def test_no_expansion_or_two_sided_limit_across_a_branch_cut(env, k):
    p, x, _ = env
    name, e, point = cut_crossings(p, x)[k]
    with pytest.raises(q.SeriesError) as info:
        q.series(e, x, point, 4)
    assert info.value.code == "E-SERIES-003", name
    centre = complex(to_sympy(point, {"I": sympy.I}))
    with pytest.raises(q.LimitError):
        q.limit(e, x, point)
    for d, side in (("+", 1), ("-", -1)):
        try:
            got = q.limit(e, x, point, d)
        except q.LimitError:
            continue
        want = _mp_value(e, centre + side * 1e-12)
        assert abs(_mp_value(got, 0) - want) < 1e-6, (name, d, str(got))


def cut_approaches(p, x):
    """(name, f(c + I/x), value near x = oo) for a point c on the cut of f
    reached from above it, where f(c) is the value from the other side or
    on the cut itself, and for points off the cuts (or reached along the
    real line), where the limit is f(c)."""
    i, r, imag = p.integer, p.rational, p.symbol("I", "complex")
    mp = mpmath.mpf(10) ** -40 * 1j

    def f(name, u):
        return p.func(name, [u])

    return [
        ("acos(2 + I/x)", q.acos(i(2) + imag / x), mpmath.acos(2 + mp)),
        ("asin(2 + I/x)", q.asin(i(2) + imag / x), mpmath.asin(2 + mp)),
        ("asin(-3/2 - I/x)", q.asin(r(-3, 2) - imag / x), mpmath.asin(-1.5 - mp)),
        ("log(-1 + I/x)", q.log(i(-1) + imag / x), mpmath.log(-1 + mp)),
        ("sqrt(-1 - I/x)", q.sqrt(i(-1) - imag / x), mpmath.sqrt(-1 - mp)),
        ("atanh(2 + I/x)", f("atanh", i(2) + imag / x), mpmath.atanh(2 + mp)),
        ("acosh(-2 - I/x)", f("acosh", i(-2) - imag / x), mpmath.acosh(-2 - mp)),
        ("asinh(2 I - 1/x)", f("asinh", i(2) * imag - i(1) / x), mpmath.asinh(2j - mpmath.mpf(10) ** -40)),
        ("acos(1/2 + I/x)", q.acos(r(1, 2) + imag / x), mpmath.acos(0.5)),
        ("atan(2 + I/x)", q.atan(i(2) + imag / x), mpmath.atan(2)),
        ("acos(2 + 1/x)", q.acos(i(2) + i(1) / x), mpmath.acos(2)),
        ("atanh(1/2 + I/x)", f("atanh", r(1, 2) + imag / x), mpmath.atanh(0.5)),
        ("acosh(3 - I/x)", f("acosh", i(3) - imag / x), mpmath.acosh(3)),
    ]


@pytest.mark.parametrize("k", range(13))
def test_a_limit_onto_a_branch_cut_from_off_the_line_is_its_own_side(env, k):
    # The expansion of f about a point of its cut holds on one side only:
    # acos(2 + I/x) tends to the value from above, not acos(2). Refused or
    # that value (mpmath at 50 digits); off the cuts the limit is f(c).
    p, x, _ = env
    name, e, want = cut_approaches(p, x)[k]
    try:
        got = q.limit(e, x, p.pos_infinity())
    except q.LimitError:
        assert k < 8, f"{name} refused"
        return
    with mpmath.workdps(50):
        value = mpmath.mpmathify(complex(to_sympy(got, {"I": sympy.I}).evalf(50)))
        assert abs(value - want) < 1e-12, (name, str(got))


@pytest.mark.parametrize("k", range(4))
def test_expansions_along_a_branch_cut(env, k):
    p, x, _ = env
    name, e, point = along_cuts(p, x)[k]
    s = q.series(e, x, point, 6)
    c = int(point.node()[1])
    for t in (c - 0.01, c + 0.01):
        approx = sum(_mp_value(term, t) for term in polynomial_part(s))
        assert abs(approx - _mp_value(e, t)) < 1e-9, (name, t)


def test_a_point_holding_the_variable_is_refused(env):
    # Substituting such a point gave back the input (limit of sin(x)/x at x
    # was sin(x)/x) and expansions in powers of x - x.
    p, x, y = env
    for point in (x, x + 1, q.sin(x) * y):
        with pytest.raises(q.LimitError) as e:
            q.limit(q.sin(x) / x, x, point)
        assert e.value.code == "E-LIMIT-007"
        with pytest.raises(q.SeriesError) as e:
            q.series(q.sin(x), x, point, 3)
        assert e.value.code == "E-SERIES-007"
    # A point in another symbol is still a point.
    l = q.limit(q.sin(x) / x, x, y)
    assert q.eval_expr(l, {y: 0.7}) == pytest.approx(math.sin(0.7) / 0.7)


# Points that have no value or are infinities in another form: the limit of
# x at ∞ − ∞ was 0 and of exp(x) at 0·∞ was 1, ∞ read as a symbol.
NOT_A_POINT = [
    ("oo - oo", lambda p: p.pos_infinity() - p.pos_infinity()),
    ("0 * oo", lambda p: p.mul([p.integer(0), p.pos_infinity()])),
    ("oo + 1", lambda p: p.pos_infinity() + 1),
    ("2 oo", lambda p: 2 * p.pos_infinity()),
    ("i oo", lambda p: q.sqrt(p.integer(-1)) * p.pos_infinity()),
    ("1/0", lambda p: p.integer(0) ** p.integer(-1)),
    ("log 0", lambda p: q.log(p.integer(0))),
]


@pytest.mark.parametrize("name, make", NOT_A_POINT, ids=[c[0] for c in NOT_A_POINT])
def test_a_point_that_is_not_a_number_is_refused(env, name, make):
    p, x, _ = env
    for f in (x, q.exp(x), 1 / x):
        with pytest.raises(q.LimitError) as e:
            q.limit(f, x, make(p))
        assert e.value.code == "E-LIMIT-008", (name, str(f))


@pytest.mark.parametrize("make", [
    lambda p, x: p.pos_infinity() + q.sin(x) - p.pos_infinity(),
    lambda p, x: x * p.pos_infinity(),
    lambda p, x: q.log(p.integer(0)) + x,
])
def test_expansions_of_expressions_without_a_value_are_refused(env, make):
    # ∞ was carried as a symbol: ∞ + sin(x) - ∞ expanded to x + O(x^2).
    p, x, _ = env
    with pytest.raises(q.SeriesError) as e:
        q.series(make(p, x), x, p.integer(0), 3)
    assert e.value.code == "E-SERIES-003"


def test_an_infinity_written_otherwise_is_an_infinity(env):
    p, x, _ = env
    oo = p.pos_infinity()
    assert q.limit(q.exp(-x), x, -(-oo)) == p.integer(0)
    assert q.limit(1 / x, x, -(-oo)) == p.integer(0)


# (name, builder, terms asked, order of sympy's expansion in t = 1/x that
# holds them): expansions whose terms are still large at x = 100 (a pole
# or a constant far from 0), sparse ones, and long ones whose last terms sit
# far below f.
ASYMPTOTIC_FAR_SCALES = [
    ("1/(x-1000)", lambda p, x: p.integer(1) / (x - p.integer(1000)), 4, 6),
    ("1/(x+1000)", lambda p, x: p.integer(1) / (x + p.integer(1000)), 4, 6),
    ("1/(x^50+1)", lambda p, x: p.integer(1) / (x ** p.integer(50) + p.integer(1)), 3, 152),
    ("sqrt(x^2+10^6)", lambda p, x: q.sqrt(x ** p.integer(2) + p.integer(10**6)), 3, 6),
    ("log(x+10^4)", lambda p, x: q.log(x + p.integer(10**4)), 3, 4),
    ("x^2/(x-3)", lambda p, x: x ** p.integer(2) / (x - p.integer(3)), 20, 20),
    ("exp(100/x)", lambda p, x: q.exp(p.integer(100) / x), 8, 9),
]


@pytest.mark.parametrize("name, make, n, order", ASYMPTOTIC_FAR_SCALES, ids=[c[0] for c in ASYMPTOTIC_FAR_SCALES])
def test_asymptotic_expand_gives_every_term_asked(name, make, n, order):
    p = q.ExprPool()
    x = p.symbol("x")
    f = make(p, x)
    terms = q.asymptotic_expand(f, x, n)
    X, t = sympy.Symbol("x", positive=True), sympy.Symbol("t", positive=True)
    ref = sympy.series(to_sympy(f, {"x": X}).subs(X, 1 / t), t, 0, order).removeO()
    ref = sympy.expand(sympy.expand_log(ref.subs(t, 1 / X), force=True))
    # sympy's terms, most significant first.
    want = sorted(sympy.Add.make_args(ref), key=lambda w: -abs(sympy.N(w.subs(X, 10**40), 60)))[:n]
    assert len(terms) == n == len(want), (name, terms)
    for got, w in zip(terms, want):
        assert sympy.simplify(to_sympy(got, {"x": X}) - w) == 0, (name, got, w)


@pytest.mark.parametrize("make, n, confirmed", [
    # The terms after the first stay above it at every point the check reaches.
    (lambda p, x: p.integer(1) / (x - p.integer(10**20)), 3, 1),
    # More terms than the series bound holds.
    (lambda p, x: p.integer(1) / (x - p.integer(1)), 300, 256),
])
def test_asymptotic_expand_says_when_fewer_terms_are_had(make, n, confirmed):
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(ValueError) as info:
        q.asymptotic_expand(make(p, x), x, n)
    assert str(info.value) == (f"only {confirmed} of the {n} terms asked could be confirmed; "
                               f"ask for at most {confirmed}")
    # As many as could be confirmed are given when asked for.
    terms = q.asymptotic_expand(make(p, x), x, confirmed)
    assert len(terms) == confirmed


# Products of a power of log(x) or of exp(w) with an expansion in powers, a
# term of each scale in a sum, and roots of perfect powers, whose expansion
# ends: (name, builder, terms asked, true terms, whether they are all of f).
ASYMPTOTIC_PRODUCTS = [
    ("exp(x)(1 + 1/x)", lambda p, x: q.exp(x) * (p.integer(1) + p.integer(1) / x), 3,
     "exp(x), exp(x)/x", True),
    ("x^2 + exp(-x)", lambda p, x: x ** p.integer(2) + q.exp(-x), 3, "x**2, exp(-x)", True),
    ("log(x)^2", lambda p, x: q.log(x) ** p.integer(2), 2, "log(x)**2", True),
    ("log(x)^2 (1 + 1/x)", lambda p, x: q.log(x) ** p.integer(2) * (p.integer(1) + p.integer(1) / x), 3,
     "log(x)**2, log(x)**2/x", True),
    ("sqrt(x^2 - 2x + 1)", lambda p, x: q.sqrt(x ** p.integer(2) - p.integer(2) * x + p.integer(1)), 3,
     "x, -1", True),
    ("(x^3 + 3x^2 + 3x + 1)^(1/3)",
     lambda p, x: (x ** p.integer(3) + p.integer(3) * x ** p.integer(2) + p.integer(3) * x + p.integer(1))
     ** p.rational(1, 3), 3, "x, 1", True),
    ("exp(x) sqrt(x^2 + 1)", lambda p, x: q.exp(x) * q.sqrt(x ** p.integer(2) + p.integer(1)), 3,
     "x*exp(x), exp(x)/(2*x), -exp(x)/(8*x**3)", False),
    ("exp(2x)/(x + 1)", lambda p, x: q.exp(p.integer(2) * x) / (x + p.integer(1)), 2,
     "exp(2*x)/x, -exp(2*x)/x**2", False),
]


@pytest.mark.parametrize("name, make, n, true_terms, whole", ASYMPTOTIC_PRODUCTS,
                         ids=[c[0] for c in ASYMPTOTIC_PRODUCTS])
def test_asymptotic_expand_of_products_with_log_and_exp_scales(name, make, n, true_terms, whole):
    p = q.ExprPool()
    x = p.symbol("x")
    f = make(p, x)
    X = sympy.Symbol("x", positive=True)
    want = [sympy.sympify(t, locals={"x": X}) for t in true_terms.split(", ")]
    terms = [to_sympy(t, {"x": X}) for t in q.asymptotic_expand(f, x, len(want) if not whole else n)]
    assert len(terms) == len(want), (name, terms)
    for got, w in zip(terms, want):
        assert sympy.simplify(got - w) == 0, (name, got, w)
    # mpmath far out: all of f where the expansion ends, else a remainder
    # that shrinks against the last term.
    g = sympy.lambdify(X, to_sympy(f, {"x": X}), "mpmath")
    parts = [sympy.lambdify(X, w, "mpmath") for w in want]
    with mpmath.workdps(60):
        ratios = []
        for v in (mpmath.mpf(10) ** 2, mpmath.mpf(10) ** 4, mpmath.mpf(10) ** 8):
            rest = g(v) - mpmath.fsum(t(v) for t in parts)
            if whole:
                assert abs(rest) <= mpmath.mpf(10) ** -45 * abs(g(v)), (name, v)
            ratios.append(abs(rest / parts[-1](v)))
        if not whole:
            assert ratios[0] > ratios[1] > ratios[2] and ratios[2] < mpmath.mpf(10) ** -6, (name, ratios)


# Fractional powers times log(x)^k or exp(w), products of both, and sums
# holding exponentials that pass the range of a double at the sample points:
# (name, builder, terms asked, true terms, whether they are all of f).
def _asymptotic_mixed_scales():
    def r(p, a, b):
        return p.rational(a, b)

    return [
        ("sqrt(x) log(x)", lambda p, x: q.sqrt(x) * q.log(x), 3, "sqrt(x)*log(x)", True),
        ("x^(3/2) log(x)", lambda p, x: x ** r(p, 3, 2) * q.log(x), 3, "x**(3/2)*log(x)", True),
        ("log(x)/sqrt(x)", lambda p, x: q.log(x) / q.sqrt(x), 3, "log(x)/sqrt(x)", True),
        ("sqrt(x) exp(-x)", lambda p, x: q.sqrt(x) * q.exp(-x), 3, "sqrt(x)*exp(-x)", True),
        ("x^(1/3) exp(x)", lambda p, x: x ** r(p, 1, 3) * q.exp(x), 3, "x**(1/3)*exp(x)", True),
        ("sqrt(x+1) log(x)", lambda p, x: q.sqrt(x + 1) * q.log(x), 3,
         "sqrt(x)*log(x), log(x)/(2*sqrt(x)), -log(x)/(8*x**(3/2))", False),
        ("exp(x) sqrt(x+1)/log(x)", lambda p, x: q.exp(x) * q.sqrt(x + 1) / q.log(x), 2,
         "exp(x)*sqrt(x)/log(x), exp(x)/(2*sqrt(x)*log(x))", False),
        ("exp(-x^2)(1+1/x)/sqrt(x)", lambda p, x: q.exp(-x ** 2) * (1 + 1 / x) / q.sqrt(x), 3,
         "exp(-x**2)/sqrt(x), exp(-x**2)/x**(3/2)", True),
        ("exp(x) + 1", lambda p, x: q.exp(x) + 1, 3, "exp(x), 1", True),
        ("exp(x) + x", lambda p, x: q.exp(x) + x, 3, "exp(x), x", True),
        ("exp(x) + exp(-x)", lambda p, x: q.exp(x) + q.exp(-x), 3, "exp(x), exp(-x)", True),
        ("exp(2x) + exp(x)", lambda p, x: q.exp(2 * x) + q.exp(x), 3, "exp(2*x), exp(x)", True),
        ("x exp(x) + exp(x)", lambda p, x: x * q.exp(x) + q.exp(x), 3, "x*exp(x), exp(x)", True),
        ("exp(x) + log(x)", lambda p, x: q.exp(x) + q.log(x), 3, "exp(x), log(x)", True),
        ("exp(x)(1 + 1/x) - exp(x)", lambda p, x: q.exp(x) * (1 + 1 / x) - q.exp(x), 3, "exp(x)/x", True),
        ("exp(x^2) + exp(x)", lambda p, x: q.exp(x ** 2) + q.exp(x), 3, "exp(x**2), exp(x)", True),
        ("exp(x) + exp(x)/x + 1/x", lambda p, x: q.exp(x) + q.exp(x) / x + 1 / x, 4, "exp(x), exp(x)/x, 1/x", True),
        ("exp(x) + 1/(x + 1)", lambda p, x: q.exp(x) + 1 / (x + 1), 3, "exp(x), 1/x, -1/x**2", False),
        ("log(x) exp(x)", lambda p, x: q.log(x) * q.exp(x), 3, "log(x)*exp(x)", True),
        ("exp(x) log(x)^2", lambda p, x: q.exp(x) * q.log(x) ** 2, 3, "exp(x)*log(x)**2", True),
        ("log(x)^2 exp(-x)", lambda p, x: q.log(x) ** 2 * q.exp(-x), 3, "log(x)**2*exp(-x)", True),
        ("x^2 + exp(-x) log(x)", lambda p, x: x ** 2 + q.exp(-x) * q.log(x), 3, "x**2, exp(-x)*log(x)", True),
        ("log(x) exp(x)(1 + 1/x)", lambda p, x: q.log(x) * q.exp(x) * (1 + 1 / x), 3,
         "exp(x)*log(x), exp(x)*log(x)/x", True),
        ("exp(x) log(x) + exp(x)/sqrt(x)", lambda p, x: q.exp(x) * q.log(x) + q.exp(x) / q.sqrt(x), 3,
         "exp(x)*log(x), exp(x)/sqrt(x)", True),
        # exp(1/x) tends to 1: a factor expanded in powers, not a scale.
        ("exp(1/x) log(x)", lambda p, x: q.exp(1 / x) * q.log(x), 3, "log(x), log(x)/x, log(x)/(2*x**2)", False),
    ]


ASYMPTOTIC_MIXED_SCALES = _asymptotic_mixed_scales()


@pytest.mark.parametrize("name, make, n, true_terms, whole", ASYMPTOTIC_MIXED_SCALES,
                         ids=[c[0] for c in ASYMPTOTIC_MIXED_SCALES])
def test_asymptotic_expand_of_mixed_scales(name, make, n, true_terms, whole):
    p = q.ExprPool()
    x = p.symbol("x")
    f = make(p, x)
    X = sympy.Symbol("x", positive=True)
    want = [sympy.sympify(t, locals={"x": X}) for t in true_terms.split(", ")]
    terms = [to_sympy(t, {"x": X}) for t in q.asymptotic_expand(f, x, n if whole else len(want))]
    assert len(terms) == len(want), (name, terms)
    for got, w in zip(terms, want):
        assert sympy.simplify(got - w) == 0, (name, got, w)
    # The remainder f minus the true terms, its exponentials cancelled by
    # sympy, so that mpmath sees it beside terms of another scale (1/x**3
    # beside exp(x) at 10^8).
    rest = sympy.simplify(sympy.powsimp(to_sympy(f, {"x": X}) - sum(want)))
    if whole:
        assert rest == 0, (name, rest)
        return
    g, last = sympy.lambdify(X, rest, "mpmath"), sympy.lambdify(X, want[-1], "mpmath")
    parts = [sympy.lambdify(X, w, "mpmath") for w in want]
    with mpmath.workdps(60):
        ratios = []
        for v in (mpmath.mpf(10) ** 2, mpmath.mpf(10) ** 4, mpmath.mpf(10) ** 8):
            values = [abs(t(v)) for t in parts]
            assert values == sorted(values, reverse=True), (name, v)
            ratios.append(abs(g(v) / last(v)))
        assert ratios[0] > ratios[1] > ratios[2] and ratios[2] < mpmath.mpf(10) ** -6, (name, ratios)


# (name, builder, values of the parameter): an even power of a base that is
# real only for a real parameter. For a complex parameter, or a base holding
# the imaginary unit, its sign changes with the parameter over whole regions,
# so a limit that answers must hold at each of the values.
def even_power_parameters(p, x):
    i, oo = p.integer, p.pos_infinity()
    a, c, imag = p.symbol("a"), p.symbol("c", "complex"), p.symbol("I", "complex")
    return [
        ("x (a - 1)^2", x * (a - i(1)) ** i(2), oo, "a", [2, -3, sympy.Rational(1, 2)]),
        ("exp(a^2 x)", q.exp(a ** i(2) * x), oo, "a", [2, -1]),
        ("x (c - 1)^2", x * (c - i(1)) ** i(2), oo, "c", [1 + sympy.I, 3, 1 + 2 * sympy.I]),
        ("exp(c^2 x)", q.exp(c ** i(2) * x), oo, "c", [sympy.I, 2]),
        ("c^2 / x", c ** i(2) / x, i(0), "c", [sympy.I, 1]),
        ("x (a + I)^2", x * (a + imag) ** i(2), oo, "a", [0, 1, 3]),
        ("x (a + sqrt(-1))^2", x * (a + q.sqrt(i(-1))) ** i(2), oo, "a", [0, 1]),
    ]


@pytest.mark.parametrize("index", range(7))
def test_even_powers_are_positive_only_for_a_real_base(index):
    p = q.ExprPool()
    x = p.symbol("x")
    name, e, pt, par, samples = even_power_parameters(p, x)[index]
    X, P = sympy.Symbol("x", positive=True), sympy.Symbol(par)
    names = {"x": X, par: P, "I": sympy.I, "\u221e": sympy.oo}
    point = sympy.oo if pt == p.pos_infinity() else 0
    try:
        got = q.limit(e, x, pt, "+")
    except q.LimitError:
        assert par == "c" or "I" in name or "sqrt" in name, name  # real parameters keep their answers
        return
    for v in samples:
        want = sympy.limit(to_sympy(e, dict(names)).subs(P, v), X, point, "+")
        assert to_sympy(got, dict(names)).subs(P, v) == want, (name, v, got, want)


# One function written two ways has one scale: exp(k log(x) + w + c) is
# x^k e^c exp(w), and terms of powers of x and of log(x) are ordered by their
# exponents, however their values compare at the points of the numeric check.
# (name, builder, terms asked, true terms, whether they are all of f, and k
# of the point x = 10^k where mpmath sees the terms in their order).
def _asymptotic_one_reading():
    def r(p, a, b):
        return p.rational(a, b)

    L = q.log
    return [
        ("x^4 + exp(3 log x)", lambda p, x: x**4 + q.exp(3 * L(x)), 1, "x**4", False, 40),
        ("exp(log(x)/3) + sqrt(x)", lambda p, x: q.exp(L(x) / 3) + q.sqrt(x), 2, "sqrt(x), x**(1/3)", True, 40),
        ("exp(2 log x) - x^2 + x", lambda p, x: q.exp(2 * L(x)) - x**2 + x, 1, "x", True, 40),
        ("exp(x + log x) - x exp(x) + exp(x)", lambda p, x: q.exp(x + L(x)) - x * q.exp(x) + q.exp(x), 2,
         "exp(x)", True, 3),
        ("sqrt(x) + exp(-x) - exp(log(x)/2)", lambda p, x: q.sqrt(x) + q.exp(-x) - q.exp(L(x) / 2), 1,
         "exp(-x)", True, 3),
        ("exp(2 log log x) + log(x)^2 + x", lambda p, x: q.exp(2 * L(L(x))) + L(x)**2 + x, 2,
         "x, 2*log(x)**2", True, 40),
        ("exp(sqrt(log x)) + sqrt(x)", lambda p, x: q.exp(q.sqrt(L(x))) + q.sqrt(x), 2,
         "sqrt(x), exp(sqrt(log(x)))", True, 40),
        ("exp(x + 1) + exp(x)", lambda p, x: q.exp(x + 1) + q.exp(x), 1, "(1 + E)*exp(x)", True, 3),
        ("sqrt(x) + x^(2/5) log(x)", lambda p, x: q.sqrt(x) + x**r(p, 2, 5) * L(x), 2,
         "sqrt(x), x**(2/5)*log(x)", True, 40),
        ("sqrt(x) + x^(1/3) log(x)^2", lambda p, x: q.sqrt(x) + x**r(p, 1, 3) * L(x)**2, 2,
         "sqrt(x), x**(1/3)*log(x)**2", True, 40),
        ("log(x)^100 + x^(1/100)", lambda p, x: L(x)**100 + x**r(p, 1, 100), 1, "x**(1/100)", False, 10**6),
        ("x^(1/100)", lambda p, x: x**r(p, 1, 100), 2, "x**(1/100)", True, 40),
        ("x^2/2 / exp(x + log x)", lambda p, x: x**2 / 2 / q.exp(x + L(x)), 2, "x*exp(-x)/2", True, 3),
        ("exp(x + log x)/(sqrt(x) exp(log(x)/3))", lambda p, x: q.exp(x + L(x)) / (q.sqrt(x) * q.exp(L(x) / 3)), 2,
         "x**(1/6)*exp(x)", True, 3),
        ("exp(2x) + exp(x)^2 + x", lambda p, x: q.exp(2 * x) + q.exp(x)**2 + x, 2, "2*exp(2*x), x", True, 1),
    ]


ASYMPTOTIC_ONE_READING = _asymptotic_one_reading()


@pytest.mark.parametrize("name, make, n, true_terms, whole, far", ASYMPTOTIC_ONE_READING,
                         ids=[c[0] for c in ASYMPTOTIC_ONE_READING])
def test_asymptotic_expand_reads_one_function_in_one_scale(name, make, n, true_terms, whole, far):
    p = q.ExprPool()
    x = p.symbol("x")
    f = make(p, x)
    X = sympy.Symbol("x", positive=True)
    want = [sympy.sympify(t, locals={"x": X}) for t in true_terms.split(", ")]
    got = q.asymptotic_expand(f, x, n)
    terms = [to_sympy(t, {"x": X}) for t in got]
    assert len(terms) == len(want), (name, terms)
    for g, w in zip(terms, want):
        assert sympy.simplify(g - w) == 0, (name, g, w)
    if whole:
        assert sympy.simplify(sympy.expand_log(to_sympy(f, {"x": X}) - sum(want), force=True)) == 0, name
    # Each term is the limit of what the terms before it leave of f, relative
    # to it: by the module's own limit, and by mpmath far out (x^(1/100) is
    # above log(x)^100 only past x = 10^65000).
    g = sympy.lambdify(X, to_sympy(f, {"x": X}), "mpmath")
    parts = [sympy.lambdify(X, w, "mpmath") for w in want]
    rest = f
    for i, t in enumerate(got):
        assert q.limit(rest / t, x, p.pos_infinity()) == p.integer(1), (name, i)
        rest = rest - t
    with mpmath.workdps(60):
        v = mpmath.mpf(10) ** far
        for i in range(len(parts)):
            ratio = (g(v) - mpmath.fsum(u(v) for u in parts[:i])) / parts[i](v)
            assert abs(ratio - 1) < mpmath.mpf(10) ** -2, (name, i, ratio)


@pytest.mark.parametrize("make", [
    lambda p, x: q.exp(2 * q.log(x)) - x**2,
    lambda p, x: q.exp(x + q.log(x)) - x * q.exp(x),
    lambda p, x: x - x,
])
def test_asymptotic_expand_of_a_function_zero_for_large_x_is_refused(make):
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(ValueError) as info:
        q.asymptotic_expand(make(p, x), x, 1)
    assert str(info.value) == ("f is identically zero for large values of the variable: it has no asymptotic "
                               "terms")
