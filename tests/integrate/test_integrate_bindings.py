import inspect

import pytest

import quenlith as q


def test_signatures():
    assert str(inspect.signature(q.integrate)) == "(expr, var)"
    assert str(inspect.signature(q.integrate_definite)) == "(expr, var, lower, upper)"


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda p, x: q.integrate(1, x), "expr"),
        (lambda p, x: q.integrate(x, 2), "var"),
        (lambda p, x: q.integrate_definite(x, x, 0, p.integer(1)), "lower"),
        (lambda p, x: q.integrate_definite(x, x, p.integer(0), 1.5), "upper"),
    ],
)
def test_non_expr_arguments(px, call, name):
    p, x = px
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call(p, x)


def test_keywords_and_result(px):
    p, x = px
    r = q.integrate(expr=x, var=x)
    assert isinstance(r, q.DerivedResult)
    r = q.integrate_definite(upper=p.integer(2), lower=p.integer(0), var=x, expr=x)
    assert r.value == p.integer(2)


def test_error_attributes(px):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.sin(x) / x, x)
    assert e.value.code == "E-INT-004" and e.value.span is None
    assert e.value.remediation.startswith("this integrand has no closed-form")
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.exp(q.log(x) ** 2), x)
    assert e.value.code == "E-INT-001"
    assert "exp(log(x)^2)" in str(e.value)
