"""Behaviour where the plain reading of the rules would give a wrong answer."""

import math

import pytest
import sympy

import quenlith as q
from antiderivative import check_antiderivative
from referee import nodes, to_sympy


def test_mixed_pools_are_refused(px):
    p, x = px
    other = q.ExprPool()
    y = other.symbol("x")
    with pytest.raises(ValueError, match="same ExprPool"):
        q.integrate(x, y)
    with pytest.raises(ValueError, match="same ExprPool"):
        q.integrate_definite(x, x, p.integer(0), other.integer(1))


@pytest.mark.parametrize(
    "make, value",
    [
        (lambda p, x: 3 / (x * q.log(x)), lambda X: 3 * sympy.log(sympy.log(X))),
        (lambda p, x: 1 / ((2 * x + 1) * q.log(2 * x + 1)), None),
        (lambda p, x: 1 / ((2 * x + 1) * q.log(2 * x + 1) ** 3), None),
    ],
)
def test_log_derivative_up_to_a_rational_factor(px, make, value):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert r.steps[0]["rule"] == "log_derivative_rule"
    if value:
        assert to_sympy(r.value) == value(sympy.Symbol("x"))
    check_antiderivative(r.value, f, x)


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x: 1 / ((x + 1) * q.log(x)),  # an li power beside another var-dependent factor
        lambda p, x: q.exp(x) / (x * q.log(x)),  # an exp factor beside an li power
    ],
)
def test_no_non_elementary_claim_without_proof(px, make):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-001"


def test_zero_linear_coefficient(px):
    p, x = px
    f = 1 / (p.integer(0) * x + 1)
    r = q.integrate(f, x)
    assert r.value == x
    # cos(0*x)/x is log(x): not the Ei/Si proof of non-elementarity.
    f = q.cos(p.integer(0) * x) / x
    r = q.integrate(f, x)
    assert r.value == q.log(x)
    check_antiderivative(r.value, f, x)


def test_piecewise_factor_holding_the_variable(px):
    p, x = px
    pw = q.piecewise([(p.gt(x, p.integer(0)), x)], -x)
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(2 * pw, x)
    assert e.value.code == "E-INT-001"
    # A Piecewise free of x is still a constant factor.
    y = p.symbol("y")
    free = q.piecewise([(p.gt(y, p.integer(0)), y)], -y)
    r = q.integrate(2 * free, x)
    assert x in nodes(r.value)


@pytest.mark.parametrize(
    "make, lo, hi, base",
    [
        # poles of tan between the bounds: located by no exact point
        (lambda p, x: q.tan(x), 1, 2, "cosx"),
        (lambda p, x: 3 * q.tan(x), 4, 5, "cosx"),
    ],
)
def test_singular_between_rational_bounds(px, make, lo, hi, base):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate_definite(make(p, x), x, p.integer(lo), p.integer(hi))
    assert e.value.code == "E-INT-001"
    msg = str(e.value)
    assert "integrate_definite: the integrand may be singular between the bounds: " in msg
    assert base in msg.replace("(", "").replace(")", "") and f"[{lo}, {hi}]" in msg


def test_regular_between_rational_bounds(px):
    p, x = px
    r = q.integrate_definite(1 / (x**2 + 1), x, p.integer(-1), p.integer(1))
    assert abs(q.eval_expr(r.value, {}) - 1.5707963267948966) < 1e-12
    r = q.integrate_definite(1 / (x - 1), x, p.integer(2), p.integer(3))
    assert abs(q.eval_expr(r.value, {}) - 0.6931471805599453) < 1e-12
    r = q.integrate_definite(q.cos(x) / q.sin(x), x, p.integer(1), p.integer(2))
    assert abs(q.eval_expr(r.value, {}) - math.log(math.sin(2) / math.sin(1))) < 1e-12
    # Reversed bounds still bracket the pole, and diverge the other way.
    assert q.integrate_definite(x**-2, x, p.integer(1), p.integer(-1)).value == -p.pos_infinity()


def test_power_rule_past_64_bits(px):
    p, x = px
    n = 2**63 - 1
    f = x ** p.integer(n) if False else x**n
    r = q.integrate(f, x)
    assert to_sympy(r.value) == sympy.Symbol("x") ** (2**63) / 2**63
    assert r.steps[0]["rule"] == "power_rule"


def test_log_derivative_exponent_past_64_bits(px):
    p, x = px
    n = 2**63 - 1
    f = q.log(x) ** n / x
    # log(x)^n/x needs the Risch stages (n >= 2); the rule itself is reached
    # with two factors whose exponents add up beyond 64 bits.
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(f, x)
    assert e.value.code == "E-INT-001"
    g = q.log(x) ** (-n) * q.log(x) ** (-n) / x
    r = q.integrate(g, x)
    assert to_sympy(r.value) == sympy.log(sympy.Symbol("x")) ** (1 - 2 * n) / (1 - 2 * n)


# (name, integrand, lower, upper): improper integrals with a finite value, an
# end ±∞ standing for "oo" / "-oo"; mpmath's quadrature is the referee.
IMPROPER = [
    ("exp(-x)", lambda p, x: q.exp(-x), 0, "oo"),
    ("x exp(-x)", lambda p, x: x * q.exp(-x), 0, "oo"),
    ("x^2 exp(-2x)", lambda p, x: x**2 * q.exp(-2 * x), 0, "oo"),
    ("exp(x)", lambda p, x: q.exp(x), "-oo", 0),
    ("1/(x^2+1) over the line", lambda p, x: 1 / (x**2 + 1), "-oo", "oo"),
    ("1/(x^2+1) from oo down to 0", lambda p, x: 1 / (x**2 + 1), "oo", 0),
    ("1/(x+1)^2", lambda p, x: 1 / (x + 1) ** 2, 0, "oo"),
    ("1/x^2 from 1", lambda p, x: x**-2, 1, "oo"),
    ("1/((x+1)(x^2+1))", lambda p, x: 1 / ((x + 1) * (x**2 + 1)), 0, "oo"),
    ("x/(x^3+1)", lambda p, x: x / (x**3 + 1), 0, "oo"),
    ("1/((x^2+1)(x^2+4))", lambda p, x: 1 / ((x**2 + 1) * (x**2 + 4)), 0, "oo"),
    ("1/((x+1)(x+2))", lambda p, x: 1 / ((x + 1) * (x + 2)), 0, "oo"),
    ("atan(x)/(x^2+1)", lambda p, x: q.atan(x) / (x**2 + 1), 0, "oo"),
]


def bound(p, b):
    if b == "oo":
        return p.pos_infinity()
    if b == "-oo":
        return -p.pos_infinity()
    return p.integer(b)


@pytest.mark.parametrize("name, make, lo, hi", IMPROPER, ids=[c[0] for c in IMPROPER])
def test_improper_integrals_take_the_limit_at_an_infinite_bound(px, name, make, lo, hi):
    mpmath = pytest.importorskip("mpmath")
    p, x = px
    f = make(p, x)
    r = q.integrate_definite(f, x, bound(p, lo), bound(p, hi))
    assert p.pos_infinity() not in nodes(r.value), name
    ends = [mpmath.inf if b == "oo" else -mpmath.inf if b == "-oo" else b for b in (lo, hi)]
    want = mpmath.quad(lambda t: q.eval_expr(f, {x: float(t)}), ends)
    assert q.eval_expr(r.value, {}) == pytest.approx(float(want), rel=1e-9), name


def test_improper_integrals_that_diverge_or_have_no_limit(px):
    p, x = px
    oo = p.pos_infinity()
    # A positive integrand with an antiderivative tending to ∞.
    assert q.integrate_definite(1 / (x + 1), x, p.integer(0), oo).value == oo
    assert q.integrate_definite(q.exp(-x), x, -oo, p.integer(0)).value == oo
    # A double pole inside diverges to ∞ on both sides.
    assert q.integrate_definite(1 / (x - 2) ** 2, x, p.integer(0), oo).value == oo
    # ∞ - ∞, an oscillating antiderivative and opposite poles have no value.
    for f, lo, hi, text in [
        (x, -oo, oo, "tends to \u221e at both bounds"),
        (q.sin(x), p.integer(0), oo, "limit of the antiderivative at \u221e"),
        (1 / (x**2 - 9), -oo, p.integer(0), "diverges to \u221e on one part of [-\u221e, 0] and to -\u221e on another"),
    ]:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate_definite(f, x, lo, hi)
        assert e.value.code == "E-INT-001" and text in str(e.value), str(f)


# Integrands holding ∞ or a constant without a value: ∞ was carried as a
# symbol, and ∫ (∞ + sin(x) - ∞) answered x·∞ - cos(x) - x·∞.
UNDEFINED_INTEGRANDS = [
    ("oo - oo", lambda p, x: p.pos_infinity() + q.sin(x) - p.pos_infinity()),
    ("oo", lambda p, x: p.pos_infinity()),
    ("x oo", lambda p, x: x * p.pos_infinity()),
    ("log 0", lambda p, x: q.log(p.integer(0)) * q.exp(x)),
]


@pytest.mark.parametrize("name, make", UNDEFINED_INTEGRANDS, ids=[c[0] for c in UNDEFINED_INTEGRANDS])
def test_integrands_without_a_value_are_refused(px, name, make):
    p, x = px
    f = make(p, x)
    for run in (lambda: q.integrate(f, x), lambda: q.integrate_definite(f, x, p.integer(0), p.integer(1))):
        with pytest.raises(q.IntegrationError) as e:
            run()
        assert e.value.code == "E-INT-001", name
