"""Series by power-series arithmetic: coefficients against sympy's series,
Laurent order terms, singular points and expansions at ±∞ (high orders:
tests/fps/test_fps_batch.py)."""

import pytest
import sympy as sp

import quenlith as q
from referee import to_sympy as exact_sympy

X = sp.Symbol("x")


class QNs:
    """The builders of the tables over quenlith."""

    def __init__(self, p):
        self.p = p
        for name in ("exp", "sin", "cos", "tan", "log", "sqrt", "atan", "asin", "sinh", "cosh", "tanh"):
            setattr(self, name, getattr(q, name))

    def c(self, a, b=1):
        return self.p.integer(a) if b == 1 else self.p.rational(a, b)


class SpNs:
    def __init__(self):
        for name in ("exp", "sin", "cos", "tan", "log", "sqrt", "atan", "asin", "sinh", "cosh", "tanh"):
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
            inner = exact_sympy(node[1], {"x": X})
            order = 0 if inner == 1 else 1 if inner == X else int(inner.exp)
        else:
            value = exact_sympy(t, {"x": X})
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
    (lambda m, x: m.sqrt(x) ** m.c(2) + m.sin(x), 0, 6),
    (lambda m, x: m.exp(m.sqrt(x)) * m.exp(-m.sqrt(x)), 0, 4),
    # Laurent expansions: the order term lies past the last term.
    (lambda m, x: x / m.tanh(x), 0, 3),
    (lambda m, x: x / (x ** m.c(2) + x ** m.c(3)), 0, 4),
    (lambda m, x: m.c(1) + m.c(1) / x, 0, 3),
    (lambda m, x: m.c(1) / m.sin(x), 0, 5),
    (lambda m, x: m.c(1) / (m.sin(x) - x), 0, 4),
    (lambda m, x: m.exp(x) / x ** m.c(2), 0, 4),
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


@pytest.mark.parametrize("make, point, order", CASES)
def test_series_matches_sympy(make, point, order):
    p = q.ExprPool()
    x = p.symbol("x")
    s = q.series(make(QNs(p), x), x, q_point(p, point), order)
    body, big = to_sympy(s)
    f = make(SpNs(), X)
    # `order` coefficients from the valuation on, the order term just past
    # the last of them (at ±∞ in powers of 1/x).
    low = min(leading_exponent(f, point), 0)
    at_inf = point in (sp.oo, -sp.oo)
    want = low + order
    assert big == (-want if at_inf else want)
    ref = sympy_series(f, point, want)
    if point not in (0, sp.oo, -sp.oo):
        ref = sp.expand(ref)
        body = sp.expand(body)
    assert sp.simplify(body - ref) == 0, (body, ref)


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
])
def test_singular_points_are_refused(make):
    p = q.ExprPool()
    x = p.symbol("x")
    with pytest.raises(q.SeriesError) as info:
        q.series(make(QNs(p), x), x, p.integer(0), 3)
    assert info.value.code == "E-SERIES-003"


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
    # tanh(log(-1)) is tanh(i·pi) = 0: no zero is decided in it, yet 1/tanh
    # has a pole there, and log(tanh(log(x))) has none of its coefficients.
    p = q.ExprPool()
    x, i = p.symbol("x"), p.integer
    for e in [q.tanh(q.log(x)) ** i(-1), q.log(q.tanh(q.log(x)))]:
        with pytest.raises(q.SeriesError) as info:
            q.series(e, x, i(-1), 3)
        assert info.value.code == "E-SERIES-003", str(e)
    # 1/log(x) at -1 is 1/(i·pi) there: log of a negative number never vanishes.
    s = q.series(q.log(x) ** i(-1), x, i(-1), 3)
    assert "log(-1)" in str(s)
    # With a parameter the coefficients stay generic in it.
    a = p.symbol("a")
    s = q.series(i(1) / (q.sin(a) + x), x, i(0), 3)
    assert "sin(a)" in str(s)
