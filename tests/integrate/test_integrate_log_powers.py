"""Polynomials in one logarithm whose lower coefficients integrate to
w0 + c·log(u), and logarithms whose arguments differ by a constant factor."""

import pytest

import quenlith as q
from antiderivative import check_antiderivative
from referee import nodes


def _logs(e):
    return {n for n in nodes(e) if n.node()[:2] == ["func", "log"]}


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x: q.log(x + 1) ** 2,
        lambda p, x: q.log(x + 1) ** 3,
        lambda p, x: q.log(x + 1) ** 4,
        lambda p, x: x * q.log(x + 1) ** 2,
        lambda p, x: x**2 * q.log(x + 1) ** 2,
        lambda p, x: q.log(3 - x) ** 2,  # ∫ lower coefficient gives log(x − 3): a negative factor
        lambda p, x: q.log(2 * x + 3) ** 2,  # ∫ 2/(2x + 3) comes out as log(x + 3/2)
        lambda p, x: q.log(x + p.rational(3, 2)) / (2 * x + 3),
        lambda p, x: q.log(2 * x + 3) / (x + p.rational(3, 2)),
        lambda p, x: x * q.log(2 * x + 3),
        lambda p, x: q.log(x) ** 3,
    ],
)
def test_log_powers_integrate_in_the_integrands_own_log(px, make):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    check_antiderivative(r.value, f, x)
    # The answer is written in the logarithm the integrand holds.
    assert _logs(r.value) <= _logs(f), (str(r.value), str(f))


def test_non_elementary_log_square_is_refused_not_answered(px):
    # ∫ log(x² + x + 1)² needs a dilogarithm.
    p, x = px
    with pytest.raises(q.IntegrationError):
        q.integrate(q.log(x**2 + x + 1) ** 2, x)


def test_by_parts_step_names(px):
    p, x = px
    r = q.integrate(q.log(x + 1) ** 2, x)
    assert [s["rule"] for s in r.steps].count("risch_log_ibp") == 2
