"""Integrands with one radical: genus-zero substitutions, closed forms for
radicands of degree up to two, elliptic integrals, and the verdicts for
degree three and more. Every antiderivative is differentiated back."""

import fractions
import sys

import pytest
from hypothesis import given, settings, strategies as st

import quenlith as q
from antiderivative import check_antiderivative, check_antiderivative_mp
from referee import nodes, to_sympy


def R(p, a, b):
    return p.rational(a, b)


# (integrand, interval where it is real, the last step of the log)
SOLVED = [
    # genus-zero parametrisation s^q = R(x)
    (lambda p, x: x * q.sqrt(x + 1), (0.1, 3), "algebraic_genus0_parametrize"),
    (lambda p, x: x**3 * q.sqrt(2 * x + 1), (0.1, 3), "algebraic_genus0_parametrize"),
    (lambda p, x: (x + 1) ** R(p, 1, 3) / x, (0.2, 3), "algebraic_genus0_parametrize"),
    (lambda p, x: q.sqrt((x + 1) / (x - 1)), (1.2, 4), "algebraic_genus0_parametrize"),
    (lambda p, x: 1 / (x * (x + 3) ** R(p, 1, 2)), (0.2, 3), "algebraic_genus0_parametrize"),
    # closed forms for quadratic radicands
    (lambda p, x: 1 / q.sqrt(x**2 + 1), (-2, 2), "algebraic_risch"),
    (lambda p, x: q.sqrt(x**2 + 2 * x + 3), (-2, 2), "algebraic_risch"),
    (lambda p, x: q.sqrt(1 - x**2), (-0.9, 0.9), "algebraic_risch"),
    (lambda p, x: x * q.sqrt(x**2 + 1), (-2, 2), "algebraic_risch"),
    (lambda p, x: (3 * x + 2) * q.sqrt(x**2 + x + 1), (-2, 2), "algebraic_risch"),
    # u^(3/2) is read as u·√u, and a polynomial times √P reduces to Q·√P + λ·∫ 1/√P
    (lambda p, x: (x**2 + 4 * x + 1) ** R(p, 3, 2), (0.1, 2), "algebraic_risch"),
    (lambda p, x: q.sqrt(2 * x**2 + x), (0.1, 2), "algebraic_risch"),
    (lambda p, x: x**2 * q.sqrt(x**2 + 1), (-2, 2), "algebraic_risch"),
    # an algebraic part y₀·√P
    (lambda p, x: q.sqrt(x**2 - 36) ** 3 * x**5 / (x**2 - 36) ** 3, (6.5, 9), "algebraic_risch"),
    (lambda p, x: q.sqrt(x**2 - 36) ** 3 * x**5 / (x**2 - 36) ** 3, (-9, -6.5), "algebraic_risch"),
    # Euler's substitutions
    (lambda p, x: 1 / (x * q.sqrt(x**2 + 1)), (0.2, 3), "algebraic_genus0_euler"),
    (lambda p, x: 1 / ((x + 1) * q.sqrt(x**2 + 1)), (0.1, 3), "algebraic_genus0_euler"),
    # elliptic integrals, exact parameters
    (lambda p, x: 1 / q.sqrt(x**3 - 7 * x + 6), (2.2, 5), "genus1_elliptic_firstkind_output"),
    (lambda p, x: 1 / q.sqrt(x**4 - 5 * x**2 + 4), (2.1, 5), "genus1_elliptic_firstkind_output"),
    (lambda p, x: 3 / q.sqrt(x**3 - x), (1.1, 5), "genus1_elliptic_firstkind_output"),
    (lambda p, x: q.sqrt(x**3 - x), (1.1, 5), "genus1_elliptic_higherkind_output"),
    (lambda p, x: x / q.sqrt(x**3 - x), (1.1, 5), "genus1_elliptic_higherkind_output"),
    (lambda p, x: 1 / ((x - 3) * q.sqrt(x**3 - x)), (1.1, 2.8), "genus1_elliptic_higherkind_output"),
    # genus one: a logarithm of lines on a Weierstrass model of a torsion divisor
    (lambda p, x: 1 / (x * q.sqrt(x**3 + 1)), (0.2, 3), "genus1_elliptic_log"),
    (lambda p, x: 85 / (x * q.sqrt(x**3 + 1)), (0.2, 3), "genus1_elliptic_log"),
    (lambda p, x: x / ((x + 1) * q.sqrt(2 * x**4 + 3 * x**3 + 3 * x**2 + x)), (0.2, 3), "genus1_elliptic_log"),
    # algebraic parts for degree three and more
    (lambda p, x: (3 * x**2 + 1) / q.sqrt(x**3 + x), (0.2, 3), None),
    (lambda p, x: x**4 / q.sqrt(x**5 + 1), (0.1, 3), "algebraic_risch"),
    (lambda p, x: (5 * x**4 + 3) / (2 * q.sqrt(x**5 + 3 * x + 1)), (0.1, 3), "algebraic_risch"),
]


@pytest.mark.parametrize("make, interval, step", SOLVED)
def test_solved_integrands_differentiate_back(px, make, interval, step):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    if step is not None:
        assert r.steps[-1]["rule"] == step
    assert r.steps[-1]["after"] == str(r.value)
    check_antiderivative_mp(r.value, f, x, *interval)


def test_parametrisation_step_log_and_parameter(px):
    p, x = px
    f = x * q.sqrt(x + 1)
    r = q.integrate(f, x)
    assert [s["rule"] for s in r.steps] == ["algebraic_genus0_parametrize"]
    parts = nodes(r.value)
    # The parameter s of the substitution is read back: x is the only symbol.
    assert {n.node()[1] for n in parts if n.node()[0] == "symbol"} == {"x"}
    assert any(n.node()[0] == "pow" and n.node()[2] == p.rational(1, 2) and to_sympy(n.node()[1]) == to_sympy(x + 1)
               for n in parts)


def test_driver_log_ends_with_one_named_step(px):
    p, x = px
    r = q.integrate(x * q.sqrt(x**2 + 1) + q.sqrt(x**2 + 1), x)
    rules = [s["rule"] for s in r.steps]
    assert "alg_linear_sqrt_quad" in rules and rules[-1] == "algebraic_risch"
    check_antiderivative_mp(r.value, x * q.sqrt(x**2 + 1) + q.sqrt(x**2 + 1), x, -2, 2)


def test_elliptic_parameter_and_factor_are_exact(px):
    # ∫ 2/√(x³ − 7x + 6): roots 2, 1, −3, so m = 4/5 and k = 2·(−2/√5)
    # exactly, never the double nearest 0.8.
    p, x = px
    r = q.integrate(2 / q.sqrt(x**3 - 7 * x + 6), x)
    ell = [e for e in _funcs(r.value) if e.node()[1] == "EllipticF"]
    assert len(ell) == 1
    m = ell[0].node()[2][1]
    assert m.node()[0] == "rational" and (m.node()[1], m.node()[2]) == ("4", "5")
    assert not any(n.node()[0] == "float" for n in nodes(r.value))
    check_antiderivative_mp(r.value, 2 / q.sqrt(x**3 - 7 * x + 6), x, 2.2, 5)


def _funcs(e):
    return [n for n in nodes(e) if n.node()[0] == "func"]


def test_elliptic_numbers_are_dyadic_free(px):
    # Every number of an elliptic answer is an exact fraction of small
    # height or a square root; none has a power-of-two denominator from a
    # double.
    p, x = px
    for f in [q.sqrt(x**3 - x), 1 / ((x - 3) * q.sqrt(x**3 - x)), 1 / q.sqrt(x**4 - 5 * x**2 + 4)]:
        value = q.integrate(f, x).value
        for n in nodes(value):
            if n.node()[0] == "rational":
                assert int(n.node()[2]) < 10**6, (str(value), n)


# (integrand, code, text the message holds)
VERDICTS = [
    (lambda p, x: q.sqrt(x) * q.sqrt(x + 1), "E-INT-001", "takes exactly one radical, sqrt(P(x)) itself"),
    (lambda p, x: x ** R(p, 3, 2) * q.sqrt(x**3 + 1), "E-INT-001", "takes exactly one radical, sqrt(P(x)) itself"),
    (lambda p, x: q.sin(q.sqrt(x**3 + 1)) * q.sqrt(x**3 + 1), "E-INT-001", "could not decompose integrand"),
    # the inner root is not seen: one generator whose radicand is no polynomial
    (lambda p, x: q.sqrt(x + q.sqrt(x**3 + 1)), "E-INT-001", "radicand P is not a polynomial in the variable"),
    # a divisor that may miss places proves nothing: both are elementary
    (lambda p, x: q.sqrt(x**5 + 1) / x**6, "E-INT-001", None),
    (lambda p, x: q.sqrt(x**5 + 2) / x**6, "E-INT-001", None),
    (lambda p, x: q.sqrt((x**3 + 1) ** 2 * (x + 2)) / x, "E-INT-001", None),
    # irreducible cubic: no exact roots, no residues, no algebraic part
    (lambda p, x: 1 / q.sqrt(x**3 + x + 1), "E-INT-004", "no logarithmic part and no algebraic primitive"),
    (lambda p, x: q.sqrt(x**4 + 1), "E-INT-004", "no logarithmic part and no algebraic primitive"),
    (lambda p, x: q.sqrt(x**3 + x + 1), "E-INT-004", "no logarithmic part and no algebraic primitive"),
    # elementary, but its logarithm sits at the places at infinity of a quartic:
    # never a non-elementary verdict
    (lambda p, x: x / q.sqrt(x**4 + 10 * x**2 - 96 * x - 71), "E-INT-001", None),
]


@pytest.mark.parametrize("make, code, part", VERDICTS)
def test_verdicts(px, make, code, part):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == code, str(e.value)
    if part:
        assert part in str(e.value)


@pytest.mark.parametrize("m, a, b, n, pp", [
    # Chebyshev: x^m·(a + b·x^n)^p is elementary when p, (m+1)/n or
    # (m+1)/n + p is an integer; none of these may be called non-elementary.
    (1, 1, 1, 2, (1, 2)), (3, 1, 1, 2, (1, 2)), (0, 1, -1, 2, (1, 2)), (-1, 1, 1, 2, (1, 2)),
    (1, 1, 1, 4, (-1, 2)), (2, 1, 1, 3, (1, 2)), (5, 1, 1, 3, (1, 2)), (-4, 1, 1, 3, (1, 2)),
    (-6, 1, 1, 5, (1, 2)), (4, 2, 1, 5, (-1, 2)), (0, 1, 1, 1, (1, 3)), (1, 1, 1, 1, (1, 3)),
])
def test_chebyshev_elementary_cases_are_never_non_elementary(px, m, a, b, n, pp):
    p, x = px
    f = x**m * (a + b * x**n) ** R(p, *pp)
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
        return
    lo = 0.3
    check_antiderivative_mp(r.value, f, x, lo, 2.5)


def test_deep_input_gives_an_error_or_an_answer(px):
    p, x = px
    deep = x
    for _ in range(100_000):
        deep = deep + 1
    try:
        q.integrate(q.sqrt(deep), x)
    except q.QuenlithError:
        pass


def _solved_or_refused(f, x, keep, span, proofs_allowed=False):
    """An answer must differentiate back where keep(t) holds on [-span,
    span]; a refusal is fine, a non-elementary verdict only when allowed."""
    try:
        out = q.integrate(f, x)
    except q.IntegrationError as e:
        assert proofs_allowed or e.code != "E-INT-004", str(e)
        return
    # Sampled on the hull of the grid points where the integrand is real, so
    # a narrow domain still gets sample points.
    grid = [t / 100 for t in range(-100 * span, 100 * span + 1) if keep(t / 100)]
    if grid:
        check_antiderivative_mp(out.value, f, x, grid[0], grid[-1], keep=keep)


def _qpoly(p, x, coeffs):
    return sum((p.rational(*c) * x**i for i, c in enumerate(coeffs) if c[0]), start=p.integer(0))


@settings(max_examples=60, deadline=None, derandomize=True)
@given(
    st.lists(st.tuples(st.integers(-3, 3), st.integers(1, 3)), min_size=1, max_size=3),
    st.lists(st.tuples(st.integers(-3, 3), st.integers(1, 2)), min_size=2, max_size=5),
    st.integers(-1, 1),
)
def test_property_weight_times_sqrt(b, pcoef, power):
    p = q.ExprPool()
    x = p.symbol("x")
    big_p = _qpoly(p, x, pcoef)
    weight = _qpoly(p, x, b)
    if big_p == p.integer(0) or weight == p.integer(0):
        return
    f = weight * q.sqrt(big_p) ** (2 * power + 1) if power else weight * q.sqrt(big_p)
    pv = lambda t: sum(fractions.Fraction(a, b) * fractions.Fraction(t) ** i for i, (a, b) in enumerate(pcoef))
    _solved_or_refused(f, x, lambda t: pv(t) > 0.05, 3, proofs_allowed=True)


@settings(max_examples=40, deadline=None, derandomize=True)
@given(st.integers(-3, 3), st.integers(1, 3), st.integers(-3, 3), st.integers(-2, 2), st.integers(1, 3),
       st.integers(-2, 3))
def test_property_linear_fractional_radicals(a0, a1, b0, b1, qi, k):
    p = q.ExprPool()
    x = p.symbol("x")
    d0 = b0 if (b1 or b0) else 1
    r = (a0 + a1 * x) / (d0 + b1 * x)
    f = x**k * r ** p.rational(1, qi + 1)

    def keep(t):
        den = d0 + b1 * t
        return abs(den) > 0.1 and abs(t) > 0.1 and (a0 + a1 * t) / den > 0.05

    _solved_or_refused(f, x, keep, 4)


@settings(max_examples=40, deadline=None, derandomize=True)
@given(st.integers(-3, 3), st.integers(-3, 3), st.sampled_from([1, 4, 9, -1, 2]), st.integers(-2, 2))
def test_property_euler_quadratics(a, b, c, k):
    p = q.ExprPool()
    x = p.symbol("x")
    a0 = a if c != 1 else a + 5
    rad = c * x**2 + b * x + a0
    f = x**k * q.sqrt(rad) if k >= 0 else q.sqrt(rad) / (x + 7) ** (-k)
    _solved_or_refused(f, x, lambda t: c * t * t + b * t + a0 > 0.05, 4)
