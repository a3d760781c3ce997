"""The Risch stages for radicals and exponentials of algebraic arguments, reached through `integrate`."""

import pytest

import quenlith as q
from antiderivative import check_antiderivative

SOLVED = [
    lambda p, x: q.exp(q.sqrt(x)) / q.sqrt(x),
    lambda p, x: q.exp(x) / q.sqrt(q.exp(x) + 1),
    lambda p, x: q.exp(x) * q.sqrt(1 + q.exp(x)),
    lambda p, x: q.exp(q.sqrt(x)) * (2 * x + x * q.sqrt(x) / 2),
]

PROVED = [
    lambda p, x: q.exp(q.sqrt(x)) / x,
    lambda p, x: q.exp(x) * q.sqrt(x),
]


@pytest.mark.parametrize("make", SOLVED)
def test_solved_integrands_differentiate_back(px, make):
    p, x = px
    f = make(p, x)
    r = q.integrate(f, x)
    assert any(s["rule"].startswith("risch_") for s in r.steps)
    check_antiderivative(r.value, f, x)


@pytest.mark.parametrize("make", PROVED)
def test_non_elementary_proofs(px, make):
    p, x = px
    with pytest.raises(q.IntegrationError) as info:
        q.integrate(make(p, x), x)
    assert info.value.code == "E-INT-004"
