import random

import pytest
import sympy

import quenlith as q

from conftest import at, to_sympy
from referee import nodes

ks = sympy.Symbol("k", integer=True)


def _direct(expr, lo, hi):
    return sum((expr.subs(ks, j) for j in range(lo, hi + 1)), sympy.Integer(0))


def _random_polynomials():
    """Polynomial sums over integer ranges from a fixed seed: the antidifference
    of such a term often carries a removable denominator (R = 1/k against
    t = k⁴ + k²)."""
    rng = random.Random(20240611)
    cases = [([0, 0, 1, 0, 1], 0, 5)]  # k⁴ + k², 1034
    for _ in range(40):
        coeffs = [rng.randint(-4, 4) for _ in range(rng.randint(1, 7))]
        lo = rng.randint(-4, 3)
        cases.append((coeffs, lo, lo + rng.randint(-1, 7)))
    return cases


@pytest.mark.parametrize("coeffs, lo, hi", _random_polynomials())
def test_polynomial_sums_always_sum(env, coeffs, lo, hi):
    k, i = env.k, env.i
    terms = [i(c) * k ** i(d) for d, c in enumerate(coeffs) if c]
    t = i(0) if not terms else terms[0] if len(terms) == 1 else env.p.add(terms)
    sym = sum((c * ks ** d for d, c in enumerate(coeffs)), sympy.Integer(0))
    r = q.sum_definite(t, k, i(lo), i(hi))
    assert at(r.value) == _direct(sym, lo, hi), (coeffs, lo, hi)


# Rational terms over integer ranges clear of their poles, whose
# antidifference has a removable denominator or a pole only outside.
RATIONAL = [
    ("1/(k(k+1)) from 1", lambda e: e.i(1) / (e.k * (e.k + e.i(1))), 1 / (ks * (ks + 1)), 1, 9),
    ("1/(k(k+1)) from -9 to -2", lambda e: e.i(1) / (e.k * (e.k + e.i(1))), 1 / (ks * (ks + 1)), -9, -2),
    ("1/((k+1)(k+2)) from 0", lambda e: e.i(1) / ((e.k + e.i(1)) * (e.k + e.i(2))), 1 / ((ks + 1) * (ks + 2)), 0, 7),
    ("(2k+1)/(k^2 (k+1)^2) from 1", lambda e: (e.i(2) * e.k + e.i(1)) / (e.k ** e.i(2) * (e.k + e.i(1)) ** e.i(2)),
     (2 * ks + 1) / (ks ** 2 * (ks + 1) ** 2), 1, 6),
    ("k k! from 0", lambda e: e.k * e.gamma(e.k + e.i(1)), ks * sympy.factorial(ks), 0, 6),
]


@pytest.mark.parametrize("name, build, sym, lo, hi", RATIONAL, ids=[c[0] for c in RATIONAL])
def test_rational_sums_clear_of_poles(env, name, build, sym, lo, hi):
    r = q.sum_definite(build(env), env.k, env.i(lo), env.i(hi))
    assert at(r.value) == _direct(sym, lo, hi)


def test_only_a_real_pole_is_refused(env):
    k, i = env.k, env.i
    t = i(1) / (k * (k + i(1)))
    # F = −1/k has a real pole at 0.
    with pytest.raises(q.SumError, match="^sum: bound substitution: antidifference undefined at 0") as info:
        q.sum_definite(t, k, i(0), env.n)
    assert info.value.code == "E-SUM-003"
    # The empty range is 0 wherever it sits.
    assert q.sum_definite(t, k, i(0), i(-1)).value == i(0)


def _value(e, p):
    """The sympy value of an answer; ±∞ as sympy's infinities."""
    oo = p.pos_infinity()
    if e == oo:
        return sympy.oo
    if e == p.integer(-1) * oo or e == oo * p.integer(-1):
        return -sympy.oo
    return to_sympy(e)


# Sums to infinity that the driver must decide: (name, builder, lo, hi, value).
DECIDED = [
    ("1/(k(k+1)) from 1", lambda e: e.i(1) / (e.k * (e.k + e.i(1))), "1", "oo", sympy.Integer(1)),
    ("1/(k(k+1)(k+2)) from 1", lambda e: e.i(1) / (e.k * (e.k + e.i(1)) * (e.k + e.i(2))), "1", "oo",
     sympy.Rational(1, 4)),
    ("1/(k(k+1)) from -oo to -2", lambda e: e.i(1) / (e.k * (e.k + e.i(1))), "-oo", "-2", sympy.Integer(1)),
    ("1/(k(k+1)) from n", lambda e: e.i(1) / (e.k * (e.k + e.i(1))), "n", "oo", 1 / sympy.Symbol("n")),
    ("1/(k(k+2)) from 1", lambda e: e.i(1) / (e.k * (e.k + e.i(2))), "1", "oo", sympy.Rational(3, 4)),
    # Divergent: the limit of the antidifference is the infinity itself.
    ("k from 1", lambda e: e.k, "1", "oo", sympy.oo),
    ("-k from 1", lambda e: -e.k, "1", "oo", -sympy.oo),
    ("k^2 - 3 from 0", lambda e: e.k ** e.i(2) - e.i(3), "0", "oo", sympy.oo),
]

# Sums to infinity answered with sympy's value or refused with E-SUM-003,
# never anything else: (name, builder, sympy term, lo, hi).
VALUE_OR_REFUSAL = [
    ("gamma(k)/gamma(k+4)", lambda e: e.gamma(e.k) / e.gamma(e.k + e.i(4)),
     sympy.gamma(ks) / sympy.gamma(ks + 4), "1", "oo"),
    ("k k!", lambda e: e.k * e.gamma(e.k + e.i(1)), ks * sympy.factorial(ks), "0", "oo"),
    ("1/(k(k+1)) from -oo", lambda e: e.i(1) / (e.k * (e.k + e.i(1))), 1 / (ks * (ks + 1)), "-oo", "-3"),
]


def _bound(e, text):
    if text == "oo":
        return e.p.pos_infinity()
    if text == "-oo":
        return e.i(-1) * e.p.pos_infinity()
    if text == "n":
        return e.n
    return e.i(int(text))


@pytest.mark.parametrize("name, build, lo, hi, want", DECIDED, ids=[c[0] for c in DECIDED])
def test_sums_to_infinity_take_the_limit(env, name, build, lo, hi, want):
    r = q.sum_definite(build(env), env.k, _bound(env, lo), _bound(env, hi))
    got = _value(r.value, env.p)
    assert got == want if want.is_infinite else sympy.simplify(got - want) == 0, (name, r.value)
    if not want.is_infinite:
        assert env.p.pos_infinity() not in nodes(r.value)


# F(hi + 1) − F(lo) with both ends at one infinity is F(∞) − F(∞), no empty
# range: ∞ − ∞ when F grows there.
@pytest.mark.parametrize("build, lo, hi", [
    (lambda e: e.k, "-oo", "oo"),
    (lambda e: e.k, "oo", "oo"),
    (lambda e: e.k, "-oo", "-oo"),
    (lambda e: e.i(1), "oo", "oo"),
])
def test_infinity_minus_infinity_is_refused(env, build, lo, hi):
    with pytest.raises(q.SumError, match="^sum: bound substitution: the antidifference tends to "):
        q.sum_definite(build(env), env.k, _bound(env, lo), _bound(env, hi))


def _referee(sym, lo, hi):
    """sympy's value of the sum: the limit of its partial sums at an infinite bound."""
    m = sympy.Symbol("m", integer=True)
    if hi == "oo":
        return sympy.limit(sympy.summation(sym, (ks, sympy.sympify(lo), m)), m, sympy.oo)
    return sympy.limit(sympy.summation(sym, (ks, m, sympy.sympify(hi))), m, -sympy.oo)


@pytest.mark.parametrize("name, build, sym, lo, hi", VALUE_OR_REFUSAL, ids=[c[0] for c in VALUE_OR_REFUSAL])
def test_sums_to_infinity_are_right_or_refused(env, name, build, sym, lo, hi):
    try:
        r = q.sum_definite(build(env), env.k, _bound(env, lo), _bound(env, hi))
    except q.SumError as err:
        assert err.code == "E-SUM-003"
        assert str(err).startswith("sum: bound substitution: ")
        return
    got, want = _value(r.value, env.p), _referee(sym, lo, hi)
    assert got == want or sympy.simplify(sympy.gammasimp(got - want)) == 0, (name, r.value)


@pytest.mark.parametrize("lo, hi, text", [
    ("-5", "oo", "term undefined at -1"),
    ("-oo", "5", "term undefined at -1"),
])
def test_poles_in_an_unbounded_range(env, lo, hi, text):
    t = env.i(1) / (env.k * (env.k + env.i(1)))
    with pytest.raises(q.SumError, match="^sum: bound substitution: " + text):
        q.sum_definite(t, env.k, _bound(env, lo), _bound(env, hi))
    # gamma(k + 1) has a pole at every k ≤ −1.
    with pytest.raises(q.SumError, match="^sum: bound substitution: term undefined at -2"):
        q.sum_definite(env.k * env.gamma(env.k + env.i(1)), env.k, _bound(env, "-oo"), env.i(-2))
