import inspect

import pytest

import quenlith as q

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
