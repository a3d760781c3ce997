"""Series at 0 whose coefficients lie in the field of the expression's
constants (a symbol, roots, e, pi, values of functions at rational points):
coefficients against sympy's series and mpmath's Taylor coefficients, the
refusals where the expression has no value near 0, and one answer however
the expression was built."""

import mpmath
import pytest
import sympy as sp

import quenlith as q
from mp_value import mp_value
from referee import to_sympy

X, A = sp.Symbol("x"), sp.Symbol("a", real=True)
B = sp.Symbol("b", positive=True)


class QNs:
    def __init__(self, p):
        self.p = p
        self.x, self.a, self.b = p.symbol("x"), p.symbol("a"), p.symbol("b", "positive")
        self.pi = q.acos(p.integer(-1))
        for name in ("exp", "sin", "cos", "tan", "log", "sqrt", "atan", "asin", "sinh", "tanh"):
            setattr(self, name, getattr(q, name))

    def c(self, n, d=1):
        return self.p.integer(n) if d == 1 else self.p.rational(n, d)

    def symbol(self, name):
        return self.p.symbol(name)


class SpNs:
    def __init__(self):
        self.x, self.a, self.b, self.pi = X, A, B, sp.pi
        for name in ("exp", "sin", "cos", "tan", "log", "sqrt", "atan", "asin", "sinh", "tanh"):
            setattr(self, name, getattr(sp, name))

    def c(self, n, d=1):
        return sp.Rational(n, d)

    def symbol(self, name):
        return sp.Symbol(name)


def r2(m):
    return m.sqrt(m.c(2))


# (builder, order): one field of constants each, or several at once.
CASES = [
    (lambda m: m.a * m.exp(m.x), 6),
    (lambda m: m.exp(m.x + m.a), 5),
    (lambda m: m.exp(m.a * m.x) + m.b, 6),
    (lambda m: m.sqrt(m.b + m.x), 5),
    (lambda m: m.log(m.c(1) + m.a * m.x) / m.x, 5),
    (lambda m: m.sin(m.x) / (m.a * m.x + m.x ** m.c(2)), 4),
    (lambda m: r2(m) * m.exp(m.x), 6),
    (lambda m: m.sqrt(m.c(2) + m.x), 5),
    (lambda m: (r2(m) * m.x + m.c(1)) ** m.c(5), 7),
    (lambda m: m.c(1) / (r2(m) + m.x), 5),
    (lambda m: m.c(3) ** m.c(1, 3) * m.exp(r2(m) * m.x), 5),
    (lambda m: m.exp(m.c(1) + m.x), 5),
    (lambda m: m.sin(m.x + m.c(1)), 7),
    (lambda m: m.tan(m.x + m.c(1)), 5),
    (lambda m: m.cos(m.x + m.c(1)) / m.sin(m.x + m.c(1)), 4),
    (lambda m: m.sin(m.exp(m.x)), 8),
    (lambda m: m.pi * m.x + m.exp(m.pi * m.x), 5),
    (lambda m: m.c(1) / (m.pi - m.x), 4),
    (lambda m: m.log(m.c(2) + m.x), 6),
    (lambda m: m.log(m.c(2) + m.x) / m.log(m.c(2)), 4),
    (lambda m: m.atan(m.x + m.c(1)), 5),
    (lambda m: m.asin(m.x + m.c(1, 2)), 4),
    (lambda m: r2(m) * m.a * m.exp(m.x) + m.sin(m.x + m.c(1)), 5),
    (lambda m: m.exp(m.sin(m.x + m.a)), 4),
    (lambda m: m.c(1) / (m.log(m.c(3)) + m.x) ** m.c(2), 4),
    (lambda m: m.tanh(m.x + r2(m)) * m.sinh(m.x + m.c(1, 2)), 4),
    (lambda m: sum((m.symbol(f"a{k}") * m.x ** m.c(k) * m.sin(m.x) for k in range(1, 6)), m.c(0)), 8),
    # More parts free of x than the expansion takes apart: each whole part
    # is one parameter, with symbols in it or a relation beside it.
    (lambda m: many_parts(m, lambda k: m.sqrt(m.c(k + 1)) + m.log(m.c(k + 2))), 8),
    (lambda m: many_parts(m, lambda k: m.a * m.sqrt(m.c(k + 1)) + m.log(m.c(k + 2))), 6),
    (lambda m: many_parts(m, lambda k: m.sqrt(m.c(k + 1)) + m.log(m.c(k + 2)))
     + m.exp(m.x) / (m.log(m.c(4)) - m.c(2) * m.log(m.c(2)) + m.c(1) + m.x), 5),
]


def many_parts(m, coefficient):
    """Σ_{k<=20} coefficient(k)·x^k·sin(x)."""
    return sum((coefficient(k) * m.x ** m.c(k) * m.sin(m.x) for k in range(21)), m.c(0))


def q_series(make, order):
    p = q.ExprPool()
    m = QNs(p)
    return series_parts(q.series(make(m), m.x, p.integer(0), order))


def series_parts(s):
    """The sum of the terms of a series, expanded, and its order term."""
    kind, terms = s.expr.node()
    assert kind == "add"
    body, big = sp.Integer(0), None
    names = {"x": X, "a": A, "b": B}
    for t in terms:
        node = t.node()
        if node[0] == "big_o":
            big = node[1]
        else:
            body += to_sympy(t, names)
    assert big is not None
    return sp.expand(body), to_sympy(big, names)


@pytest.mark.parametrize("make, order", CASES)
def test_series_over_the_constants_matches_sympy(make, order):
    body, big = q_series(make, order)
    assert big == X ** order
    ref = sp.expand(sp.series(make(SpNs()), X, 0, order).removeO())
    # Exactly, where sympy brings the difference to 0; else to 40 digits at
    # two points of the symbols.
    for k in range(order):
        got, want = body.coeff(X, k), ref.coeff(X, k)
        d = got - want
        if d == 0 or sp.simplify(d) == 0:
            continue
        for at in ({A: sp.Rational(3, 7), B: sp.Rational(5, 3)}, {A: sp.Rational(-9, 4), B: sp.Rational(2, 11)}):
            at.update({s: sp.Rational(k + 2, 3) for s in d.free_symbols if s not in at})
            assert abs(sp.N(d.subs(at), 50)) < sp.Float("1e-40"), (k, got, want)


# Constants only: mpmath's Taylor coefficients, found from the function's
# values alone.
NUMERIC = [
    (lambda m: m.sin(m.exp(m.x)), 6),
    (lambda m: m.tan(m.x + m.c(1)) * m.log(m.c(3) + m.x), 5),
    (lambda m: m.c(1) / (r2(m) + m.sin(m.x + m.pi / m.c(3))), 5),
]


@pytest.mark.parametrize("make, order", NUMERIC)
def test_series_over_the_constants_matches_mpmath(make, order):
    body, _ = q_series(make, order)
    f = sp.lambdify(X, make(SpNs()), "mpmath")
    with mpmath.workdps(40):
        want = mpmath.taylor(f, 0, order - 1)
        for k in range(order):
            got = mpmath.mpf(sp.N(body.coeff(X, k), 45))
            assert abs(got - want[k]) < mpmath.mpf(10) ** -25 * (1 + abs(want[k])), (k, got, want[k])


# Without a value near 0: a division by a constant that is 0, a pole or a
# branch point behind a relation among the constants, a constant with no
# value, a root of x.
UNDEFINED = [
    lambda m: m.x / (m.log(m.c(4)) - m.c(2) * m.log(m.c(2))),
    lambda m: m.sin(m.x) / (m.atan(m.c(2)) + m.atan(m.c(1, 2)) - m.pi / m.c(2)),
    lambda m: m.log(r2(m) * r2(m) - m.c(2) + m.x),
    lambda m: m.sqrt(r2(m) * r2(m) - m.c(2) + m.x),
    lambda m: m.exp(m.c(1) / (r2(m) * r2(m) - m.c(2))) * m.x,
    lambda m: m.sin(m.x + m.log(m.c(0))),
    lambda m: m.a * m.sqrt(m.x),
    lambda m: m.log(m.x * m.sin(m.c(1))),
]


@pytest.mark.parametrize("make", UNDEFINED)
def test_no_series_without_a_value(make):
    p = q.ExprPool()
    m = QNs(p)
    with pytest.raises(q.SeriesError) as info:
        q.series(make(m), m.x, p.integer(0), 3)
    assert info.value.code == "E-SERIES-003"


def test_relations_among_the_constants_are_read():
    # sqrt(2)^2 - 2 and log(4) - 2 log(2) are 0: the Laurent expansion of
    # exp(x)/(c + x) starts at 1/x.
    p = q.ExprPool()
    m = QNs(p)
    for c in (r2(m) * r2(m) - m.c(2), m.log(m.c(4)) - m.c(2) * m.log(m.c(2))):
        s = q.series(m.exp(m.x) / (c + m.x), m.x, p.integer(0), 3)
        got = sp.expand(sum(to_sympy(t, {"x": X}) for t in s.expr.node()[1] if t.node()[0] != "big_o"))
        assert got == 1 / X + 1 + X / 2


def test_one_answer_however_built():
    # A product flat or nested, a sum in either order: the same series in
    # one pool.
    p = q.ExprPool()
    m = QNs(p)
    x, i = m.x, p.integer
    pairs = [
        (m.a * (i(2) * q.exp(x)), (m.a * i(2)) * q.exp(x)),
        (q.sin(i(1) + x) * m.b, m.b * q.sin(x + i(1))),
        (q.exp(x + m.a) * q.sin(x + i(1)), q.sin(i(1) + x) * q.exp(m.a + x)),
    ]
    for u, v in pairs:
        assert q.series(u, x, i(0), 5).expr == q.series(v, x, i(0), 5).expr, (u, v)


def hidden_zeros(p):
    """(name, h): constants that are 0 through an identity the zero decision
    leaves open (mpmath at 100 digits is the referee)."""
    i, r = p.integer, p.rational
    pi = q.acos(i(-1))
    return [
        ("sqrt(3 + 2*sqrt(2)) - 1 - sqrt(2)", q.sqrt(i(3) + i(2) * q.sqrt(i(2))) - i(1) - q.sqrt(i(2))),
        ("cos(pi/5) - (1 + sqrt(5))/4", q.cos(pi / i(5)) - (i(1) + q.sqrt(i(5))) / i(4)),
        ("2*asin(1/sqrt(2)) - pi/2", i(2) * q.asin(i(1) / q.sqrt(i(2))) - pi / i(2)),
        ("4*atan(1/5) - atan(1/239) - pi/4", i(4) * q.atan(r(1, 5)) - q.atan(r(1, 239)) - pi / i(4)),
    ]


def mp_of(e):
    funcs = {"sqrt": mpmath.sqrt, "cos": mpmath.cos, "acos": mpmath.acos, "asin": mpmath.asin, "atan": mpmath.atan}
    return mp_value(e, {}, funcs)


# A hidden zero h beside a symbol: the route over the constants' field may
# not divide by h, take its log or root, or lead with it.
WITH_A_SYMBOL = [
    ("a/(x + h)", lambda m, h, t: m.a / (t + h)),
    ("a*log(h + x)", lambda m, h, t: m.a * q.log(h + t)),
    ("a*sqrt(h + x)", lambda m, h, t: m.a * q.sqrt(h + t)),
    ("sin(a/(x + h))", lambda m, h, t: q.sin(m.a / (t + h))),
    ("a*exp(x)/(x^2 + h)", lambda m, h, t: m.a * q.exp(t) / (t ** m.c(2) + h)),
    ("1/(x + h)", lambda m, h, t: m.c(1) / (t + h)),
]


@pytest.mark.parametrize("shape", range(len(WITH_A_SYMBOL)))
@pytest.mark.parametrize("k", range(4))
def test_a_hidden_zero_beside_a_symbol_is_not_inverted(k, shape):
    p = q.ExprPool()
    m = QNs(p)
    name, h = hidden_zeros(p)[k]
    with mpmath.workdps(100):
        assert abs(mp_of(h)) < mpmath.mpf(10) ** -90, name
    label, build = WITH_A_SYMBOL[shape]
    for point in (p.integer(0), p.rational(1, 2)):
        f = build(m, h, m.x - point)
        with pytest.raises(q.SeriesError) as info:
            q.series(f, m.x, point, 2)
        assert info.value.code == "E-SERIES-003", (label, name)
        # a·sqrt(h + x) tends to a·sqrt(h) = 0; the others have no limit.
        if "sqrt" not in label:
            with pytest.raises(q.QuenlithError):
                q.limit(f, m.x, point)


def test_a_near_miss_beside_a_symbol_expands():
    # h + 10^-40 is no zero: a/(x + h') = a/h' - a·x/h'^2 + O(x^2), its
    # coefficients checked at a = 3/7 against mpmath at 100 digits.
    p = q.ExprPool()
    m = QNs(p)
    for name, h in hidden_zeros(p):
        near = h + p.rational(1, 10**40)
        s = q.series(m.a / (m.x + near), m.x, p.integer(0), 2)
        body, _ = series_parts(s)
        with mpmath.workdps(100):
            c = mp_of(near)
            want = [mpmath.mpf(3) / 7 / c, -mpmath.mpf(3) / 7 / c ** 2]
            for k in range(2):
                got = body.coeff(X, k).subs(A, sp.Rational(3, 7))
                assert abs(mpmath.mpf(sp.N(got, 110)) - want[k]) < abs(want[k]) * mpmath.mpf(10) ** -60, (name, k)

