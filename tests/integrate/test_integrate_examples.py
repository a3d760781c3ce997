import pytest
import sympy

import quenlith as q
from antiderivative import check_antiderivative
from referee import to_sympy

# (integrand builder, step the log starts with, the exact value in sympy or None)
SOLVED = [
    (lambda p, x: x, "power_rule", lambda X: X**2 / 2),
    (lambda p, x: 3 * x**2 + 2, "constant_rule", None),
    (lambda p, x: 2 * x * q.exp(x), "int_x_exp", None),
    (lambda p, x: 1 / (2 * x + 1), "int_linear_inv", None),
    (lambda p, x: q.exp(3 * x - 1), "int_exp_linear", None),
    (lambda p, x: q.sin(x), "int_sin", None),
    (lambda p, x: q.log(x), "int_log", None),
    (lambda p, x: 1 / (x * q.log(x)), "log_derivative_rule", lambda X: sympy.log(sympy.log(X))),
    (lambda p, x: 1 / (x * q.log(x) ** 2), "log_derivative_rule", None),
    (lambda p, x: 2 * x * q.cos(x**2), "u_substitution", lambda X: sympy.sin(X**2)),
    (lambda p, x: 1 / (x**2 - 1), "rothstein_trager", None),
    (lambda p, x: x / (x**2 - 1), "rothstein_trager", lambda X: sympy.log(X**2 - 1) / 2),
    (lambda p, x: 1 / (x**2 + 1), "rothstein_trager", lambda X: sympy.atan(X)),
    (lambda p, x: (2 * x + 3) / (x**2 + x + 1), "rothstein_trager", None),
    (lambda p, x: 1 / (x**2 - 2), "rothstein_trager", None),
    (lambda p, x: 1 / (x - 1) ** 2, "rothstein_trager", lambda X: -1 / (X - 1)),
    (lambda p, x: (x - 1) / (x**2 - 1), "rothstein_trager", None),
    (lambda p, x: 1 / (x**3 - 2), "rothstein_trager", None),
    (lambda p, x: 1 / (x**4 + 1), "rothstein_trager", None),
    (lambda p, x: q.tan(x), "u_substitution", lambda X: -sympy.log(sympy.cos(X))),
]


@pytest.mark.parametrize("make, first, value", SOLVED)
def test_solved_examples(px, make, first, value):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert r.steps[0]["rule"] == first or first in [s["rule"] for s in r.steps]
    if value is not None:
        assert to_sympy(r.value) == value(sympy.Symbol("x"))
    check_antiderivative(r.value, f, x)


NOT_ELEMENTARY = [
    (lambda p, x: 1 / q.log(x), "1/log(x) is the logarithmic integral li"),
    (lambda p, x: 1 / q.log(2 * x + 1) ** 3, "1/log(((x * 2) + 1)) is the logarithmic integral li"),
    (lambda p, x: 2 / q.log(x), "1/log(x) is the logarithmic integral li"),
    (lambda p, x: q.sin(x) / x, "sin(x) divided by a polynomial gives a special-function integral"),
    (lambda p, x: q.exp(x**2), "the Risch DE v'(x)"),
    (lambda p, x: q.cosh(2 * x + 1) / (x**2 + 1), "cosh(((x * 2) + 1)) divided by a polynomial"),
]


@pytest.mark.parametrize("make, reason", NOT_ELEMENTARY)
def test_non_elementary(px, make, reason):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-004"
    assert str(e.value).startswith("integrate: no elementary antiderivative exists: " + reason)
    assert str(e.value).endswith(
        "Remediation: this integrand has no closed-form antiderivative in terms of elementary functions; a "
        "definite integral of it needs numerical quadrature, which quenlith does not do")


NOT_IMPLEMENTED = [
    (lambda p, x: q.exp(q.log(x) ** 2), 'Risch: generators ["exp(log(x)^2)", "log(x)"] involve interactions'),
    (lambda p, x: q.log(x + 1) / x, "is not integrable in the base field"),
    (lambda p, x: x * q.log(x) ** (10**9), "could not decompose (x * log(x)^1000000000) as a polynomial in log(x)"),
    (lambda p, x: q.sqrt(x) * q.sqrt(x + 1), "takes exactly one radical, sqrt(P(x)) itself"),
    (lambda p, x: q.sqrt(x**5 + 1) / x**6, "logarithmic part: torsion/undecided"),
    (lambda p, x: x * q.exp(x) * q.sin(x), "irreducible product of var-dependent factors"),
    (lambda p, x: q.sin(x) * q.cos(x) / x, "irreducible product"),
    (lambda p, x: q.tanh(x), "\u222b tanh(x)"),
    # No road integrates sinh or cosh; in a sum the refused term is named,
    # not a term that integrates (tan(x)).
    (lambda p, x: q.sinh(x), "\u222b sinh(x)"),
    (lambda p, x: q.tan(x) + q.sinh(x), "\u222b sinh(x)"),
    (lambda p, x: q.tan(x) + q.cosh(2 * x), "\u222b cosh((x * 2)) \u2014 chain rule not implemented"),
    (lambda p, x: q.sinh(2 * x) + q.tan(x) + x, "\u222b sinh((x * 2))"),
    (lambda p, x: p.func("atan2", [x, p.integer(1)]), "unsupported expression node"),
    (lambda p, x: x**x, "(expr)^(exp) where base or exp is non-trivial"),
]


@pytest.mark.parametrize("make, text_part", NOT_IMPLEMENTED)
def test_not_implemented(px, make, text_part):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-001"
    assert text_part in str(e.value)
    assert str(e.value).startswith("integrate: not implemented: ")


def test_definite_substitutes_upper_then_lower(px):
    p, x = px
    r = q.integrate_definite(x, x, p.integer(0), p.integer(1))
    assert r.value == p.rational(1, 2)
    rules = [s["rule"] for s in r.steps]
    assert rules[0] == "power_rule"
    assert "fundamental_theorem_of_calculus" in rules
    inf = p.pos_infinity()
    r = q.integrate_definite(p.integer(1), x, p.integer(0), inf)
    assert "fundamental_theorem_of_calculus" in [s["rule"] for s in r.steps]


def test_deep_integrand_is_refused(px):
    p, x = px
    e = x
    for _ in range(10050):
        e = q.sin(e)
    with pytest.raises(q.IntegrationError) as err:
        q.integrate(e, x)
    assert err.value.code == "E-INT-001"
    assert "deeper than 10000 levels" in str(err.value)
