"""Series by power-series arithmetic: coefficients against sympy's series,
Laurent order terms, singular points and expansions at ±∞ (high orders:
tests/fps/test_fps_batch.py)."""

import mpmath
import pytest
import sympy as sp

import quenlith as q
from referee import nodes, to_sympy as exact_sympy

X = sp.Symbol("x")
Y = sp.Symbol("y")


class QNs:
    """The builders of the tables over quenlith."""

    def __init__(self, p):
        self.p = p
        self.y = p.symbol("y")
        for name in ("exp", "sin", "cos", "tan", "log", "sqrt", "atan", "asin", "acos", "sinh", "cosh", "tanh"):
            setattr(self, name, getattr(q, name))

    def c(self, a, b=1):
        return self.p.integer(a) if b == 1 else self.p.rational(a, b)


class SpNs:
    def __init__(self):
        self.y = Y
        for name in ("exp", "sin", "cos", "tan", "log", "sqrt", "atan", "asin", "acos", "sinh", "cosh", "tanh"):
            setattr(self, name, getattr(sp, name))

    def c(self, a, b=1):
        return sp.Rational(a, b)


def to_sympy(s):
    """The terms of a Series as one sympy expression, and the exponent of its
    order term."""
    kind, terms = s.expr.node()
    assert kind == "add"
    body, order = sp.Integer(0), None
    for t in terms:
        node = t.node()
        if node[0] == "big_o":
            assert order is None
            inner = exact_sympy(node[1], {"x": X, "y": Y})
            order = 0 if inner == 1 else 1 if inner == X else int(inner.exp)
        else:
            value = exact_sympy(t, {"x": X, "y": Y})
            assert not value.has(sp.oo), t
            body += value
    assert order is not None
    return sp.expand(body), order


def leading_exponent(f, point):
    """The valuation of f at the point (in x, or in 1/x at ±∞), from sympy."""
    t = sp.Symbol("t", positive=True)
    g = f.subs(X, point + t) if point not in (sp.oo, -sp.oo) else f.subs(X, (1 if point == sp.oo else -1) / t)
    return int(g.as_leading_term(t).as_coeff_exponent(t)[1])


def sympy_series(f, point, order):
    """sympy's expansion with every term below x^order (at ±∞: above x^-order)."""
    if point in (sp.oo, -sp.oo):
        t = sp.Symbol("t", positive=True)
        g = f.subs(X, (1 if point == sp.oo else -1) / t)
        return sp.expand(sp.series(g, t, 0, order).removeO().subs(t, (1 if point == sp.oo else -1) / X))
    return sp.expand(sp.series(f, X, point, order).removeO())


# (builder, point, order): Taylor and Laurent expansions whose coefficients
# are rational, so that the power-series arithmetic computes them.
CASES = [
    (lambda m, x: m.exp(m.sin(x)), 0, 12),
    (lambda m, x: m.c(1) / m.cos(x), 0, 12),
    (lambda m, x: m.log(m.c(1) + x) * m.exp(x), 0, 10),
    (lambda m, x: m.tan(x), 0, 10),
    (lambda m, x: m.sqrt(m.c(1) + x) * m.atan(x), 0, 8),
    (lambda m, x: (m.c(4) + x) ** m.c(3, 2), 0, 6),
    (lambda m, x: m.asin(x) * (m.c(1) - x) ** m.c(-1, 3), 0, 7),
    (lambda m, x: m.tanh(m.sinh(x)) - m.sin(x), 0, 9),
    (lambda m, x: m.cosh(x) ** m.c(2) - m.sinh(x) ** m.c(2), 0, 6),
    # Sines, cosines and their hyperbolic kin of dense arguments, on either
    # side of the lengths where the route to them changes.
    (lambda m, x: m.sin(m.sin(m.sin(m.sin(x)))), 0, 5),
    (lambda m, x: m.sin(m.sin(m.sin(m.sin(x)))), 0, 22),
    (lambda m, x: m.cos(m.sin(x) + x ** m.c(2)) * m.cosh(m.sin(x)), 0, 21),
    (lambda m, x: m.tanh(m.sin(x)) / m.sinh(m.tan(x)), 0, 12),
    (lambda m, x: m.sqrt(x) ** m.c(2) + m.sin(x), 0, 6),
    (lambda m, x: m.sqrt(-x) ** m.c(2) + m.sin(x), 0, 6),
    (lambda m, x: m.sqrt(m.c(-2) * x) * m.sqrt(m.c(-2) * x) * m.exp(x), 0, 5),
    (lambda m, x: m.exp(m.sqrt(x)) * m.exp(-m.sqrt(x)), 0, 4),
    # Laurent expansions: the order term lies past the last term.
    (lambda m, x: x / m.tanh(x), 0, 3),
    (lambda m, x: x / (x ** m.c(2) + x ** m.c(3)), 0, 4),
    (lambda m, x: m.c(1) + m.c(1) / x, 0, 3),
    (lambda m, x: m.c(1) / m.sin(x), 0, 5),
    (lambda m, x: m.c(1) / (m.sin(x) - x), 0, 4),
    (lambda m, x: m.exp(x) / x ** m.c(2), 0, 4),
    (lambda m, x: m.c(1) / (x - x ** m.c(2)), 0, 4),
    (lambda m, x: m.c(1) / (m.exp(x) - m.c(1)) - m.c(1) / x, 0, 6),
    # Other points.
    (lambda m, x: m.log(x), 1, 5),
    (lambda m, x: m.exp(x - m.c(1)) / x, 1, 4),
    (lambda m, x: m.sqrt(x), 4, 4),
    # At ±∞, in powers of 1/x.
    (lambda m, x: m.exp(m.c(1) / x), sp.oo, 3),
    (lambda m, x: (x ** m.c(2) + m.c(1)) / x, sp.oo, 3),
    (lambda m, x: x / (x + m.c(1)), -sp.oo, 4),
    (lambda m, x: m.atan(m.c(1) / x) * x, sp.oo, 5),
    (lambda m, x: m.exp(m.c(1) / x) * x, -sp.oo, 4),
]


def q_point(p, point):
    if point == sp.oo:
        return p.pos_infinity()
    if point == -sp.oo:
        return p.mul([p.integer(-1), p.pos_infinity()])
    return p.integer(int(point))


def series_and_reference(make, point, order):
    """The terms of quenlith's series and sympy's to the same order, once the
    order term is checked: `order` coefficients from the valuation on, the
    order term just past the last of them (at ±∞ in powers of 1/x)."""
    p = q.ExprPool()
    x = p.symbol("x")
    s = q.series(make(QNs(p), x), x, q_point(p, point), order)
    body, big = to_sympy(s)
    f = make(SpNs(), X)
    low = min(leading_exponent(f.subs(Y, sp.Rational(3, 7)), point), 0)
    at_inf = point in (sp.oo, -sp.oo)
    want = low + order
    assert big == (-want if at_inf else want)
    return body, sympy_series(f, point, want)


@pytest.mark.parametrize("make, point, order", CASES)
def test_series_matches_sympy(make, point, order):
    body, ref = series_and_reference(make, point, order)
    if point not in (0, sp.oo, -sp.oo):
        ref = sp.expand(ref)
        body = sp.expand(body)
    assert sp.simplify(body - ref) == 0, (body, ref)


# Powers whose exponent varies, read as exp(u·log(b)) where the base has a
# value other than 0 at the point: (builder, point, order).
VARYING_EXPONENTS = [
    (lambda m, x: (m.c(1) + x) ** (m.c(1) / x), 0, 3),
    (lambda m, x: (m.c(1) + x) ** x, 0, 5),
    (lambda m, x: (m.c(2) + x) ** x, 0, 4),
    (lambda m, x: m.cos(x) ** (m.c(1) / x ** m.c(2)), 0, 5),
    (lambda m, x: (m.c(1) + m.sin(x)) ** (m.c(1) / x), 0, 4),
    (lambda m, x: x ** x, 1, 4),
    (lambda m, x: (m.c(1) + m.c(1) / x) ** x, sp.oo, 3),
]


@pytest.mark.parametrize("make, point, order", VARYING_EXPONENTS)
def test_series_of_powers_with_a_varying_exponent(make, point, order):
    body, ref = series_and_reference(make, point, order)
    assert sp.simplify(sp.expand(body) - sp.expand(ref)) == 0, (body, ref)
    # mpmath near the point: the remainder shrinks like the order term.
    f = sp.lambdify(X, make(SpNs(), X), "mpmath")
    s = sp.lambdify(X, body, "mpmath")
    with mpmath.workdps(50):
        hs = [mpmath.mpf(10) ** -3, mpmath.mpf(10) ** -6]
        at = [(1 / h if point == sp.oo else point + h) for h in hs]
        rests = [abs(f(v) - s(v)) for v in at]
        assert rests[1] < rests[0] * mpmath.mpf(10) ** (-3 * order + 2), rests


def test_laurent_shapes_of_the_reports():
    p = q.ExprPool()
    x = p.symbol("x")
    i = p.integer
    s = q.series(x / (x ** i(2) + x ** i(3)), x, i(0), 4)
    assert to_sympy(s) == (1 / X - 1 + X - X ** 2, 3)
    s = q.series(x / q.tanh(x), x, i(0), 3)
    assert to_sympy(s) == (1 + X ** 2 / 3, 3)
    s = q.series(q.exp(i(1) / x), x, p.pos_infinity(), 2)
    assert to_sympy(s) == (1 + 1 / X, -2)


@pytest.mark.parametrize("make", [
    lambda m, x: m.sqrt(x),
    lambda m, x: m.sqrt(x) + m.exp(x),
    lambda m, x: x ** m.c(1, 3) * m.cos(x),
    lambda m, x: m.sin(x) + x ** m.c(-1, 2),
    lambda m, x: (x ** m.c(2)) ** m.c(1, 2),
    lambda m, x: m.log(x) * x,
    lambda m, x: m.exp(m.c(1) / x),
    lambda m, x: m.sqrt(m.sin(x)),
    # i for x > 0 and -i for x < 0, though no term of fractional degree is left.
    lambda m, x: m.sqrt(-x) / m.sqrt(x),
    lambda m, x: (-x) ** m.c(1, 3) * x ** m.c(2, 3),
])
def test_singular_points_are_refused(make):
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(q.SeriesError) as info:
        q.series(make(QNs(p), x), x, p.integer(0), 3)
    assert info.value.code == "E-SERIES-003"


@pytest.mark.parametrize("make, mp_f, point, code", [
    (lambda m, x: m.asin(x), mpmath.asin, 1, "E-SERIES-003"),
    (lambda m, x: m.acos(x), mpmath.acos, -1, "E-SERIES-003"),
    (lambda m, x: x * m.asin(x), lambda t: t * mpmath.asin(t), 1, "E-SERIES-003"),
    (lambda m, x: m.c(2) + m.acos(m.c(1) - x), lambda t: 2 + mpmath.acos(1 - t), 0, "E-SERIES-003"),
    (lambda m, x: q.floor(x), mpmath.floor, 0, "E-SERIES-001"),
])
def test_order_one_needs_the_bound_of_its_order_term(make, mp_f, point, code):
    """A value at the point is no expansion to order 1: f(p) + O(x - p)
    claims |f(x) - f(p)| <= C|x - p|, which fails at a branch point of
    asin/acos or at a jump."""
    p = q.ExprPool()
    x = p.symbol("x")
    # The referee: (f(p ± h) - f(p))/h grows without bound on some side.
    quotients = [abs((mp_f(point + s * h) - mp_f(point)) / h) for s in (1, -1) for h in (1e-4, 1e-8)]
    assert max(quotients[1], quotients[3]) > 50 * max(1, min(quotients[0], quotients[2]))
    with pytest.raises(q.SeriesError) as info:
        q.series(make(QNs(p), x), x, p.integer(point), 1)
    assert info.value.code == code


def piecewise_cases(p, x):
    """(name, piecewise, point as (numerator, denominator), the function for
    mpmath, whether the point is on a boundary of a condition)."""
    i = p.integer
    return [
        ("|x| at 0", q.piecewise([(p.lt(x, i(0)), -x)], x), (0, 1), abs, True),
        ("jump at 0", q.piecewise([(p.le(x, i(0)), q.sin(x))], q.exp(x)), (0, 1),
         lambda t: mpmath.sin(t) if t <= 0 else mpmath.exp(t), True),
        ("x = 0 picked out", q.piecewise([(p.pred_eq(x, i(0)), i(1))], x), (0, 1), lambda t: 1 if t == 0 else t, True),
        ("edge of -1 < x < 1", q.piecewise([(p.pred_and([p.lt(i(-1), x), p.lt(x, i(1))]), x)], i(0)), (1, 1),
         lambda t: t if -1 < t < 1 else 0, True),
        ("inside -1 < x < 1", q.piecewise([(p.pred_and([p.lt(i(-1), x), p.lt(x, i(1))]), x)], i(0)), (1, 2),
         lambda t: t if -1 < t < 1 else 0, False),
        ("x < sqrt(2) at 7/5", q.piecewise([(p.lt(x, q.sqrt(i(2))), x * x)], i(0)), (7, 5),
         lambda t: t * t if t < mpmath.sqrt(2) else 0, False),
        ("|x| at 1", q.piecewise([(p.lt(x, i(0)), -x)], x), (1, 1), abs, False),
    ]


@pytest.mark.parametrize("k", range(7))
def test_a_piecewise_at_the_boundary_of_a_condition_has_no_expansion(k):
    """Differentiated branch by branch, |x| had the expansion x at 0 and a
    jump from sin to exp the expansion x: at a boundary the sides differ
    (mpmath), and the expansion is refused; away from it it holds on both
    sides."""
    p = q.ExprPool()
    x = p.symbol("x")
    name, e, (num, den), f, boundary = piecewise_cases(p, x)[k]
    c, h = mpmath.mpf(num) / den, mpmath.mpf(10) ** -8
    # Smooth at c, the two difference quotients cancel.
    assert (abs((f(c - h) - f(c)) / h + (f(c + h) - f(c)) / h) > 1e-3) == boundary, name
    if boundary:
        with pytest.raises(q.SeriesError) as info:
            q.series(e, x, p.rational(num, den), 2)
        assert info.value.code == "E-SERIES-003", name
        return
    terms = q.series(e, x, p.rational(num, den), 2).expr.node()[1]
    body = p.add([t for t in terms if t.node()[0] != "big_o"])
    for t in (c - h, c + h):
        assert abs(q.eval_expr(body, {x: float(t)}) - f(t)) < 1e-12, (name, t)


@pytest.mark.parametrize("make", [
    lambda m, x: m.sin(x),
    lambda m, x: m.exp(x),
    lambda m, x: m.log(x),
])
def test_no_expansion_at_infinity_for_essential_singularities(make):
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(q.SeriesError) as info:
        q.series(make(QNs(p), x), x, p.pos_infinity(), 3)
    assert info.value.code == "E-SERIES-003"
    # A point that merely holds ∞ is no point to expand at either.
    with pytest.raises(q.SeriesError):
        q.series(x, x, p.pos_infinity() + p.integer(1), 3)


def test_constant_factors_and_parameters():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    s = q.series(y * x / q.tanh(x), x, p.integer(0), 4)
    body, big = to_sympy(s)
    assert big == 4
    assert sp.expand(body - sp.Symbol("y") * (1 + X ** 2 / 3)) == 0
    # A symbolic coefficient that is zero but not reduced still leaves no
    # term behind.
    s = q.series(q.exp(x) * (y / p.integer(4) - y / p.integer(4) + p.integer(1)), x, p.integer(0), 3)
    assert to_sympy(s)[0] == 1 + X + X ** 2 / 2
    # Constant parts are decided exactly, also where they cancel only
    # together inside a sum: no pole is taken for a division by zero.
    i = p.integer
    s = q.series(i(1) / (x + y / i(4) - y / i(4)), x, i(0), 3)
    assert to_sympy(s) == (1 / X, 2)
    s = q.series(q.exp(q.sqrt(i(4)) * x - i(2) * x + x), x, i(0), 3)
    assert to_sympy(s) == (1 + X + X ** 2 / 2, 3)


def test_constant_coefficients_must_be_shown_defined():
    # atan(2) + atan(1/2) - acos(0) is pi/2 - pi/2 = 0, which no zero is decided in: 1/(c
    # + x + 1) has a pole at -1. tanh(log(-1)) = tanh(i·pi) is 0 too,
    # decided, and log(tanh(log(x))) has none of its coefficients.
    p = q.ExprPool()
    x, i = p.symbol("x"), p.integer
    c = q.atan(i(2)) + q.atan(p.rational(1, 2)) - q.acos(i(0))
    for e in [(c + x + i(1)) ** i(-1), q.log(q.tanh(q.log(x)))]:
        with pytest.raises(q.SeriesError) as info:
            q.series(e, x, i(-1), 3)
        assert info.value.code == "E-SERIES-003", str(e)
    # 2·asin(1) - acos(-1) is decided 0: the pole is seen.
    c = i(2) * q.asin(i(1)) - q.acos(i(-1))
    s, order = to_sympy(q.series((c + x + i(1)) ** i(-1), x, i(-1), 3))
    assert order == 2 and sp.simplify(s - 1 / (sp.Symbol("x") + 1)) == 0
    # tanh has the period i·pi, so tanh(log(x)) is analytic across the cut
    # at -1 and 1/tanh(log(x)) has a simple pole there: the Laurent series
    # agrees with mpmath above, below and on the real line.
    s, order = to_sympy(q.series(q.tanh(q.log(x)) ** i(-1), x, i(-1), 3))
    X = sp.Symbol("x")
    assert order == 2
    for t in [mpmath.mpf("1e-4"), mpmath.mpc(0, "1e-4"), mpmath.mpc(0, "-1e-4"), mpmath.mpc("1e-4", "1e-4")]:
        want = 1 / mpmath.tanh(mpmath.log(-1 + t))
        got = complex(s.subs(X, -1 + sp.sympify(complex(t))))
        assert abs(got - want) < 1e-6, (t, got, want)
    # tan at atan(2) + atan(1/2) = pi/2, whose cosine is not shown nonzero,
    # is no coefficient either; at 2·atan(1) the cosine is decided 0 and tan
    # has its pole: -1/h + h/3 with h = x - pi/2.
    with pytest.raises(q.SeriesError) as info:
        q.series(q.tan(x), x, q.atan(i(2)) + q.atan(p.rational(1, 2)), 3)
    assert info.value.code == "E-SERIES-003"
    s, order = to_sympy(q.series(q.tan(x), x, i(2) * q.atan(i(1)), 3))
    assert order == 2
    for h in [mpmath.mpf("1e-3"), mpmath.mpc("1e-3", "2e-3")]:
        got = complex(s.subs(X, sp.pi / 2 + sp.sympify(complex(h))))
        assert abs(got - mpmath.tan(mpmath.pi / 2 + h)) < 1e-7, (h, got)
    # 1/log(x) at -1 is 1/(i·pi) there: log of a negative number never vanishes.
    s = q.series(q.log(x) ** i(-1), x, i(-1), 3)
    assert q.log(i(-1)) in nodes(s.expr)
    # With a parameter the coefficients stay generic in it.
    a = p.symbol("a")
    s = q.series(i(1) / (q.sin(a) + x), x, i(0), 3)
    assert q.sin(a) in nodes(s.expr)


# Laurent expansions and expansions at ±∞ whose coefficients are not
# rational: constants such as log(3), sin(3) or atan(1), and a parameter y.
NONRATIONAL = [
    (lambda m, x: m.log(m.c(3) + x ** m.c(2)) / x ** m.c(2), 0, 4),
    (lambda m, x: m.sinh(x) * m.cosh(m.cosh(x)) / x, 0, 4),
    (lambda m, x: m.tanh(x) * m.sin(x + m.c(3)) / x, 0, 4),
    (lambda m, x: m.sqrt(x ** m.c(2) + m.c(1)), sp.oo, 3),
    (lambda m, x: m.sqrt(x ** m.c(2) + m.c(1)), -sp.oo, 4),
    (lambda m, x: m.exp(x + m.c(1)) / x ** m.c(3), 0, 5),
    (lambda m, x: m.tan(x + m.c(2)) / x, 0, 4),
    (lambda m, x: m.atan(x + m.c(1)) / x ** m.c(2), 0, 4),
    (lambda m, x: m.asin(x + m.c(1, 2)) / x, 0, 4),
    (lambda m, x: m.sqrt(m.c(2) + x) / m.sin(x), 0, 4),
    (lambda m, x: m.log(m.c(-1) + x) / x, 0, 3),
    (lambda m, x: m.atan(x) * x, sp.oo, 4),
    (lambda m, x: m.cos(m.c(1) / x + m.c(1)) * x, sp.oo, 4),
    (lambda m, x: m.exp(m.y * m.sin(x)), 0, 8),
    (lambda m, x: m.sqrt(m.y + x) / x, 0, 4),
    (lambda m, x: m.log(m.y + x ** m.c(2)) / x ** m.c(2), 0, 4),
    (lambda m, x: m.c(1) / (m.y * x + x ** m.c(2)), 0, 4),
    (lambda m, x: m.c(1) / m.sin(m.y * x), 0, 4),
    (lambda m, x: m.sin(m.y + x) / (m.y - x), 0, 4),
    (lambda m, x: m.tan(m.c(1) / x) ** m.c(2) * m.exp(m.y / x), sp.oo, 4),
    (lambda m, x: m.atan(m.y + x), 0, 6),
    (lambda m, x: m.c(1) / (m.y + m.sin(x)), 0, 6),
    (lambda m, x: m.log(m.y + x) / (m.c(1) + m.y * x), 0, 5),
    (lambda m, x: m.sqrt(m.y ** m.c(2) + x) / x, 0, 4),
]


def numerically_zero(d, at):
    """Whether every coefficient of the Laurent polynomial d in x vanishes,
    to 30 digits, with y at the given value."""
    d = sp.expand(d.subs(Y, at))
    for term in sp.Add.make_args(d):
        if term == 0:
            continue
        c, _ = term.as_coeff_exponent(X)
        if abs(sp.N(c, 40)) > sp.Float("1e-30"):
            return False
    return True


@pytest.mark.parametrize("make, point, order", NONRATIONAL)
def test_laurent_and_infinity_with_irrational_coefficients(make, point, order):
    body, ref = series_and_reference(make, point, order)
    for at in (sp.Rational(3, 7), sp.Rational(-5, 3)):
        assert numerically_zero(body - ref, at), (body, ref)


def test_atan_at_minus_infinity_against_mpmath():
    # sympy takes atan(2x^2 + x) to -pi/2 at -oo, where its argument grows to
    # +oo; the truncated series is checked against the function instead.
    p = q.ExprPool()
    x = p.symbol("x")
    i = p.integer
    s = q.series(q.atan(i(2) * x ** i(2) + x), x, p.mul([i(-1), p.pos_infinity()]), 4)
    body, big = to_sympy(s)
    assert big == -4
    g = sp.lambdify(X, body, "mpmath")
    with mpmath.workdps(50):
        for v in (mpmath.mpf(-10) ** 3, mpmath.mpf(-10) ** 5):
            err = abs(mpmath.atan(2 * v ** 2 + v) - g(v))
            assert err < abs(v) ** -4 * 10, (body, v, err)


def test_exp_of_a_parameter_times_sin():
    # exp(y·sin x) = Σ_j y^j sin(x)^j / j!, truncated with sympy's
    # polynomials: an independent reading of the same coefficients.
    n = 24
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    body, big = to_sympy(q.series(q.exp(y * q.sin(x)), x, p.integer(0), n))
    assert big == n
    sin_x = sp.Poly(sp.series(sp.sin(X), X, 0, n).removeO(), X, Y)
    acc, power = sp.Poly(1, X, Y), sp.Poly(1, X, Y)

    def truncate(f):
        return sp.Poly(sum(c * X ** i * Y ** j for (i, j), c in f.terms() if i < n), X, Y)

    for j in range(1, n):
        power = truncate(power * sin_x * sp.Poly(Y, X, Y))
        acc += power * sp.Rational(1, sp.factorial(j))
    assert sp.expand(body - acc.as_expr()) == 0
    # At the highest order the extreme coefficients are known in closed form:
    # y·x^k comes from sin x alone, y^k·x^k from (y x)^k / k!.
    n = 256
    s = q.series(q.exp(y * q.sin(x)), x, p.integer(0), n)
    by_power = {}
    for t in s.expr.node()[1]:
        node = t.node()
        if node[0] == "big_o":
            assert exact_sympy(node[1], {"x": X}) == X ** n
            continue
        # c·x^k, with a coefficient 1 no factor and the constant term alone.
        c, power = node[1] if node[0] == "mul" else (t, p.integer(1))
        if c == x or c.node()[0] == "pow" and c.node()[1] == x:
            c, power = power, c
        k = 1 if power == x else 0 if power == p.integer(1) else int(power.node()[2].node()[1])
        by_power[k] = c
    assert sorted(by_power) == list(range(n))
    for k in (1, 3, 101, 255):
        c = sp.Poly(exact_sympy(by_power[k], {"y": Y}), Y)
        assert c.coeff_monomial(Y) == sp.Rational((-1) ** (k // 2), sp.factorial(k))
        assert c.coeff_monomial(Y ** k) == sp.Rational(1, sp.factorial(k))
        assert c.degree() == k
    assert sp.Poly(exact_sympy(by_power[254], {"y": Y}), Y).coeff_monomial(Y) == 0


def test_a_positive_variable_approaches_zero_from_above():
    # sqrt(x^2 + x^3) = x·sqrt(1 + x) and |x^3|/x = x^2 only for x > 0: a
    # symbol of domain Positive takes them; a real one is refused, as the
    # expansion does not hold for x < 0.
    for domain, expect in ((q.Domain.Positive, True), (q.Domain.Real, False)):
        p = q.ExprPool()
        x = p.symbol("x", domain)
        i = p.integer
        cases = [(q.sqrt(x ** i(2) + x ** i(3)), X * sp.sqrt(1 + X)), (q.abs(x ** i(3)) / x, X ** 2)]
        for e, f in cases:
            if not expect:
                with pytest.raises(q.SeriesError) as info:
                    q.series(e, x, i(0), 4)
                assert info.value.code == "E-SERIES-003"
                continue
            kind, terms = q.series(e, x, i(0), 4).expr.node()
            body = sum(exact_sympy(t, {"x": X}) for t in terms if t.node()[0] != "big_o")
            assert sp.expand(body - sp.series(f, X, 0, 4).removeO()) == 0


def test_a_series_too_large_to_compute_is_refused_clearly():
    # Three parameters: the coefficient of x^k has about k^3/6 terms, and the
    # answer at order 96 would pass the size limits. It is refused at once
    # instead of being left to repeated differentiation.
    p = q.ExprPool()
    x, y, z, w = (p.symbol(s) for s in "xyzw")
    e = q.exp(y * q.sin(x) + z * q.cos(x) + w * q.sin(p.integer(2) * x))
    with pytest.raises(q.SeriesError) as info:
        q.series(e, x, p.integer(0), 96)
    assert info.value.code == "E-SERIES-006"
    assert str(info.value) == ("series coefficients would exceed the size limits of the expansion\nRemediation: "
                               "pass a smaller order, or give the symbols of the expression values")
    # A lower order is answered.
    assert p.big_o(x ** p.integer(24)) in q.series(e, x, p.integer(0), 24).expr.node()[1]
