import inspect

import pytest

import quenlith as q
from lean_reader import check_certificate

GENERAL = "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
DERIV = "import Mathlib.Tactic\nimport Mathlib.Analysis.Calculus.Deriv.Basic\n"


@pytest.fixture
def pool():
    return q.ExprPool()


def test_certificate_of_simplification(pool):
    x = pool.symbol("x")
    r = q.simplify(x + 0)
    assert r.steps
    cert = r.certificate
    assert cert.startswith(GENERAL)
    assert cert == q.to_lean(r) == q.to_lean(x + 0)
    # One example per step, numbered from 1, each with the rule that made it.
    for i, step in enumerate(r.steps, 1):
        assert f"-- Step {i}: {step["rule"]}\nexample : " in cert


def test_empty_log(pool):
    x = pool.symbol("x")
    r = q.simplify(x)
    assert r.certificate is None
    assert q.to_lean(r).endswith("-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n")


def test_certificate_of_derivative(pool):
    if not hasattr(q, "diff"):
        pytest.skip("diff not available")
    x = pool.symbol("x")
    r = q.diff(x**3, x)
    assert r.certificate.startswith(DERIV)
    assert "example : deriv (fun (x : ℝ) => " in r.certificate


def test_names_lean_cannot_read(pool):
    odd = pool.symbol("a b")
    assert "(«a b» : ℝ)" in q.to_lean(odd + 0)
    with pytest.raises(ValueError):
        q.to_lean(pool.symbol("a\nb") + 0)


@pytest.mark.parametrize("arg", [1, "x", None])
def test_to_lean_type_error(arg):
    with pytest.raises(TypeError) as e:
        q.to_lean(arg)
    assert str(e.value) == "to_lean() expects an Expr or DerivedResult"


def test_to_lean_signature():
    assert str(inspect.signature(q.to_lean)) == "(arg)"


# Every stated proposition of a certificate holds: each example is read back
# and checked with mpmath at sample points (a derivative by numerical
# differentiation), so no tool of the writer's checks its own text.
POINTS = [{"x": 0.37, "y": 1.9}, {"x": 1.3, "y": 0.55}, {"x": 2.45, "y": 1.2}]


# (integrand, whether the zero decision shows the step that integrates it
# whole: with a square root of x in the answer it does not, and the step is
# left unstated).
def integrands(x):
    return [
        (x * q.exp(x), True), (1 / (x**2 + 1), True), (q.sin(x) * q.cos(x), True), (x**3 + 2 * x, True),
        (q.log(x), True), (1 / x, True), (q.exp(2 * x), True), (x * q.exp(x**2), True),
        ((x**2 + 1) * q.exp(x), True), (q.log(x) ** 2, True), (x * q.log(x), True), (q.sqrt(x**2 + 1), False),
        (x**2 * q.exp(3 * x), True), (q.log(x) / x, True), (1 / (x**3 + 1), True),
        ((x**5 + 3 * x + 1) / (x**4 - 1), True), (3 * x**7 * q.exp(x), True), (1 / (x * (x + 1)), True),
        (x / q.sqrt(x**2 + 1), False), (q.sqrt(x), False),
    ]


@pytest.mark.parametrize("i", range(20))
def test_integration_certificates_state_only_truths(pool, i):
    x = pool.symbol("x")
    f, whole = integrands(x)[i]
    r = q.integrate(f, x)
    cert = r.certificate
    stated = check_certificate(cert, ["x"], POINTS)
    assert stated + cert.count("-- Not stated: ") == len(r.steps)
    if whole:
        # The step that integrates the whole integrand is stated, as a
        # derivative of the answer.
        assert "example : deriv (fun (x : ℝ) => " in cert, cert


@pytest.mark.parametrize("make", [
    lambda x: q.cos(x),
    lambda x: q.sin(x) * x,
    lambda x: x**3 + 2 * x,
    lambda x: q.exp(x) * q.log(x) / (x + 1),
    lambda x: q.atan(x) + q.sqrt(x),
    lambda x: q.sin(x**2),
    lambda x: q.tan(x) + q.asin(x / 3),
])
def test_derivative_certificates_state_only_truths(pool, make):
    x = pool.symbol("x")
    r = q.diff(make(x), x)
    assert check_certificate(r.certificate, ["x"], POINTS) == len(r.steps)


@pytest.mark.parametrize("make, simplifier", [
    (lambda x, y: x + 0 + y * 1, q.simplify),
    (lambda x, y: (x + y) * (x - y), q.simplify_expanded),
    (lambda x, y: q.sin(x) ** 2 + q.cos(x) ** 2, q.simplify_trig),
    (lambda x, y: q.log(x * y) + q.exp(q.log(x)), q.simplify_log_exp),
    (lambda x, y: 2 * x + 3 * x + q.sin(-y), q.simplify_trig),
    (lambda x, y: x * y + y * x + x**0 + 0.1 + 0.2, q.simplify),
])
def test_simplifier_certificates_state_only_truths(pool, make, simplifier):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = simplifier(make(x, y))
    assert check_certificate(r.certificate, ["x", "y"], POINTS) == len(r.steps)


def test_repros(pool):
    x = pool.symbol("x")
    # The antiderivative of x·exp(x) is a derivative claim, never x·eˣ = F.
    cert = q.integrate(x * q.exp(x), x).certificate
    assert "example : deriv (fun (x : ℝ) => (Real.exp (x : ℝ) * ((x : ℝ) + (-1 : ℝ)))) x = " \
           "((x : ℝ) * Real.exp (x : ℝ)) :=\n  by ring_nf; simp" in cert
    assert "example : ((x : ℝ) * Real.exp (x : ℝ)) = " not in cert
    # Mathlib's names, with the modules that hold them.
    cert = q.integrate(1 / (x**2 + 1), x).certificate
    assert "Real.arctan (x : ℝ)" in cert and "atan (" not in cert
    assert "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Arctan\n" in cert
    cert = q.to_lean(q.gamma(x) + 0)
    assert "Real.Gamma (x : ℝ)" in cert and "import Mathlib.Analysis.SpecialFunctions.Gamma.Basic\n" in cert
    # After differentiation, 1·cos x = cos x is an equation, not a derivative.
    cert = q.diff(q.sin(x), x).certificate
    assert "example : ((1 : ℝ) * Real.cos (x : ℝ)) = Real.cos (x : ℝ) :=\n  by simp [mul_one]" in cert
    assert "deriv (fun (x : ℝ) => ((1 : ℝ) * Real.cos (x : ℝ)))" not in cert
    # A sum's term = antidifference is no equation, and is not stated.
    k = pool.symbol("k")
    cert = q.sum_indefinite(k, k).certificate
    assert "example" not in cert and "-- Not stated: " in cert
    # Lean's √(-1) is 0: a step holding it is not stated.
    cert = q.integrate(1 / q.sqrt(1 - x**2), x).certificate
    assert "-- Not stated: -1 has no real square root" in cert
    assert check_certificate(cert, ["x"], [{"x": 0.3}]) >= 0
