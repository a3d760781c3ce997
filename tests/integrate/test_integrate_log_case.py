"""The logarithmic case and the Risch dispatcher through `integrate`."""

import random

import pytest

import quenlith as q
from antiderivative import check_antiderivative


def rules(r):
    return [s["rule"] for s in r.steps]


def named(r):
    return [s for s in r.steps if s["rule"].startswith("risch_")]


def simplified(e):
    return q.simplify(e).value


SOLVED = [
    # (integrand, the named steps in order)
    (lambda p, x: q.log(x) ** 2, ["risch_log_ibp", "risch_log_ibp"]),
    (lambda p, x: q.log(x) / x, ["risch_log_deriv_poly"]),
    (lambda p, x: x * q.log(x), ["risch_log_ibp"]),
    (lambda p, x: x**3 * q.log(x) ** 2, ["risch_log_ibp", "risch_log_ibp"]),
    (lambda p, x: (x**2 + 1) * q.log(x) ** 2, ["risch_log_ibp", "risch_log_ibp"]),
    (lambda p, x: q.log(x) ** 3 / x, ["risch_log_deriv_poly"]),
    (lambda p, x: q.log(x) / (x + 1) ** 2, ["risch_log_ibp"]),
    (lambda p, x: (1 / x + 1) * q.log(x), []),  # a mixed top coefficient logs no named step
    (lambda p, x: q.sqrt(p.integer(2)) * q.log(x) / x, ["risch_log_deriv_poly"]),
]


@pytest.mark.parametrize("make, steps", SOLVED)
def test_solved(px, make, steps):
    p, x = px
    f = make(p, x)
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        assert steps is None and e.code == "E-INT-001", e
        return
    if steps is not None:
        assert [s["rule"] for s in named(r)] == steps
    check_antiderivative(r.value, f, x)


def test_steps_of_log_squared(px):
    p, x = px
    r = q.integrate(q.log(x) ** 2, x)
    inner, outer = named(r)
    # The inner level's top coefficient is the −2 that the outer one pushed down.
    assert str(inner["before"]) == "-2" and str(outer["before"]) == "1"
    assert outer["after"] == str(r.value)
    d = q.integrate(q.log(x) / x, x)
    (step,) = named(d)
    assert step["before"] == str(simplified(1 / x))
    check_antiderivative(d.value, q.log(x) / x, x)


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x: q.log(x) ** 2 / (x + q.sqrt(p.integer(2))),
        # By parts this needs ∫ log(x)/(x·(x + √2)), whose residue at −√2 no
        # multiple of 1/x matches.
        lambda p, x: q.log(x) ** 2 / (x + q.sqrt(p.integer(2))) ** 2,
    ],
)
def test_non_elementary_over_q_sqrt2(px, make):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-004"
    assert "top coefficient has a K-irrational pole" in str(e.value)


@pytest.mark.parametrize(
    "make",
    [
        # By parts, log(x + 1)/x asks for log(x)/(x + 1), which asks for log(x + 1)/x again.
        lambda p, x: q.log(x + 1) / x,
        lambda p, x: x * q.log(x + 1) * (q.log(x) + 1),
        lambda p, x: q.log(x) ** 2 / (x + 1),
    ],
)
def test_integrals_that_lead_back_to_themselves(px, make):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(p, x), x)
    assert e.value.code == "E-INT-001"


def test_refusals(px):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(x * q.log(x) ** (10**9), x)
    assert e.value.code == "E-INT-001"
    assert "could not decompose (x * log(x)^1000000000) as a polynomial in log(x)" in str(e.value)
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.exp(q.log(x) ** 2), x)
    assert 'generators ["exp(log(x)^2)", "log(x)"] involve interactions not yet supported' in str(e.value)


def test_exp_times_sqrt_of_linear_exp(px):
    p, x = px
    f = q.exp(x) * q.sqrt(1 + q.exp(x))
    r = q.integrate(f, x)
    assert len(r.steps) == 1
    check_antiderivative(r.value, f, x)


def test_mixed_sum_term_by_term(px):
    p, x = px
    f = x * q.log(x) + x**2 * q.exp(x)
    r = q.integrate(f, x)
    check_antiderivative(r.value, f, x)


def _random_poly(p, rng, x, degree):
    terms = [rng.randint(-3, 3) * x**k for k in range(degree + 1)]
    terms[-1] = rng.choice([-2, -1, 1, 2, 3]) * x**degree
    return q.simplify(sum(terms[1:], start=terms[0])).value


def test_random_polynomials_in_log(px):
    """A value that differentiates back, or E-INT-001/E-INT-004; never a wrong value or a crash."""
    p, x = px
    rng = random.Random(20261215)
    lx = q.log(x)
    solved = 0
    for _ in range(40):
        terms = []
        for k in range(rng.randint(1, 4) + 1):
            c = _random_poly(p, rng, x, rng.randint(0, 2))
            if rng.random() < 0.3:
                c = c / (x + rng.randint(0, 3)) ** rng.randint(1, 2)
            terms.append(c * lx**k if k else c)
        f = q.simplify(sum(terms[1:], start=terms[0])).value
        try:
            r = q.integrate(f, x)
        except q.IntegrationError as e:
            assert e.code in ("E-INT-001", "E-INT-004"), (f, e)
            continue
        check_antiderivative(r.value, f, x)
        solved += 1
    assert solved > 10
