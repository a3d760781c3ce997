"""Rational functions whose logarithmic part has high degree answer as a
RootSum over the roots of each irreducible factor of the denominator (or a
logarithm where the residue is one rational number). Every answer is
differentiated back at real and complex points, the roots found by mpmath."""

import pytest

import quenlith as q
from antiderivative import differentiates_back
from referee import nodes

HIGH = [
    lambda p, x: 1 / (x**40 + x + 1),
    lambda p, x: 1 / (x**39 + x + 1),
    lambda p, x: x**5 / (x**41 - 2),
    lambda p, x: (3 * x**2 + 1) / ((x**40 + x + 1) * (x**2 + 1)),
    lambda p, x: 1 / (x**20 + x + 1) ** 2 / (x**21 - x + 3),
    lambda p, x: 1 / (x**50 + x**49 + 7),
    # Irreducible factors of degree 30 to 38: the RootSum over their own roots.
    lambda p, x: 1 / (x**30 + x + 1),
    lambda p, x: (x**3 + 1) / (x**34 + x + 1),
    lambda p, x: 1 / (x**38 + 7 * x**5 - 3 * x**2 + 11),
    lambda p, x: x / ((x**2 + 1) * (3 * x**33 + 5 * x**2 - 1)),
    lambda p, x: 1 / (x**32 + x + 1),
]


@pytest.mark.parametrize("make", HIGH)
def test_high_degree_denominators_answer(px, make):
    p, x = px
    f = make(p, x)
    F = q.integrate(f, x).value
    assert any(n.node()[0] == "root_sum" for n in nodes(F)), str(F)[:200]
    differentiates_back(F, f, x, [0.3, -1.1, 0.5 + 0.4j])


def test_a_rational_residue_is_a_logarithm(px):
    p, x = px
    d = x**45 + 3 * x + 1
    F = q.integrate(7 * (45 * x**44 + 3) / d, x).value
    assert F == q.simplify(7 * q.log(d)).value, str(F)


def test_past_the_reader_bound_the_refusal_names_it(px):
    p, x = px
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(1 / (x**2001 + x + 1), x)
    assert e.value.code == "E-INT-001"
    assert "a rational function of degree above 2000, the bound of rational integration" in str(e.value)
    # a substitution still answers past the bound
    f = 2001 * x**2000 / (x**2001 + 1)
    differentiates_back(q.integrate(f, x).value, f, x, [0.4, 0.5 + 0.5j])
