"""Inverse Laplace transforms of several delayed terms: the terms are grouped
by their delay factor e^(-T s) and every group is inverted, however the
transform is written (a sum of delayed terms, a product of a sum of delays,
a power of one). Every spelling, its parts built in every order and in a
pool that already holds other expressions, gets one answer, which is
transformed forward again by quadrature."""
import itertools

import mpmath
import pytest
import sympy

import quenlith as q
from referee import to_sympy


def fill(p, s, t):
    for F in [1 / (s + 1), q.exp(-s) / s**2, (s + 2) / (s**2 + 4), q.exp(-3 * s) / (s + 1)]:
        q.inverse_laplace_transform(F, s, t)


def build(parts, order, filled):
    p = q.ExprPool()
    s, t, a = p.symbol("s", q.Domain.Positive), p.symbol("t", q.Domain.Positive), p.symbol("a", q.Domain.Positive)
    if filled:
        fill(p, s, t)
    made = [None] * len(parts)
    for i in order:
        made[i] = parts[i](p, s, a)
    return s, t, a, made[0] if len(made) == 1 else p.add(made)


E = q.exp

# (name, spellings, each a list of parts to be added; the jumps of f for the quadrature)
FAMILIES = [
    ("pulse H(t-1) - H(t-2)", [
        [lambda p, s, a: E(-s) / s, lambda p, s, a: -E(-2 * s) / s],
        [lambda p, s, a: (E(-s) - E(-2 * s)) / s],
        [lambda p, s, a: E(-s) * (1 / s - E(-s) / s)],
    ], [1, 2]),
    ("1 - H(t-1)", [
        [lambda p, s, a: 1 / s, lambda p, s, a: -E(-s) / s],
        [lambda p, s, a: (1 - E(-s)) / s],
    ], [1]),
    ("(1 - e^-s)^2 / s^2", [
        [lambda p, s, a: (1 - E(-s)) ** 2 / s**2],
        [lambda p, s, a: 1 / s**2, lambda p, s, a: -2 * E(-s) / s**2, lambda p, s, a: E(-2 * s) / s**2],
    ], [1, 2]),
    ("three poles, two delays", [
        [lambda p, s, a: E(-s) / (s + 1), lambda p, s, a: 1 / s**2, lambda p, s, a: E(-3 * s) * s / (s**2 + 4)],
        [lambda p, s, a: E(-s) * (1 / (s + 1) + E(-2 * s) * s / (s**2 + 4)), lambda p, s, a: 1 / s**2],
    ], [1, 3]),
    ("symbolic delays", [
        [lambda p, s, a: E(-a * s) / s, lambda p, s, a: -E(-2 * a * s) / s],
        [lambda p, s, a: (E(-a * s) - E(-2 * a * s)) / s],
    ], [0.5, 1]),
    # the delayed terms cancel
    ("1/s", [
        [lambda p, s, a: E(-s) / s, lambda p, s, a: 1 / s, lambda p, s, a: -E(-s) / s],
    ], []),
]


def every_spelling(family):
    for spelling in family:
        for order in itertools.permutations(range(len(spelling))):
            for filled in (False, True):
                yield build(spelling, order, filled)


@pytest.mark.parametrize("name, family, cuts", FAMILIES, ids=[c[0] for c in FAMILIES])
def test_delayed_terms_invert_one_way(name, family, cuts):
    answers = set()
    for s, t, a, F in every_spelling(family):
        f = q.inverse_laplace_transform(F, s, t)
        answers.add(to_sympy(f))
        for s0 in (0.7, 1.5, 3.0):
            got = mpmath.quad(lambda u: q.eval_expr(f, {t: float(u), a: 0.5}) * mpmath.exp(-s0 * u),
                              [0, *cuts, 60])
            want = q.eval_expr(F, {s: s0, a: 0.5})
            assert abs(got - want) < 1e-8 * max(1, abs(want)), (name, str(F), str(f), s0)
    assert len(answers) == 1, answers


def test_the_pulse_is_a_difference_of_steps():
    s, t, a, F = build([lambda p, s, a: E(-s) / s, lambda p, s, a: -E(-2 * s) / s], [0, 1], False)
    ts = sympy.Symbol("t")
    assert sympy.simplify(to_sympy(q.inverse_laplace_transform(F, s, t))
                          - (sympy.Heaviside(ts - 1) - sympy.Heaviside(ts - 2))) == 0


def squared(p, e, times):
    """e squared `times` times, every product of one node with itself: a DAG
    of `times` nodes whose tree has 2^times leaves."""
    for _ in range(times):
        e = p.mul([e, e])
    return e


@pytest.mark.parametrize("parts, text", [
    ([lambda p, s, a: E(2 * s) / s, lambda p, s, a: -E(-s) / s], "advance factor"),
    ([lambda p, s, a: (1 - E(-s)) ** 1000 / s], "more than 256 delayed terms once multiplied out"),
    ([lambda p, s, a: squared(p, E(-s) + 1 / s, 30)], "more than 256 delayed terms once multiplied out"),
    # e^(-2s + 1) is no delay factor: that group is no rational function
    ([lambda p, s, a: E(-2 * s + 1) / (s + 1), lambda p, s, a: E(-s) / s], "apart failed"),
])
def test_groups_that_cannot_be_inverted_are_refused(parts, text):
    s, t, a, F = build(parts, range(len(parts)), False)
    with pytest.raises(ValueError) as info:
        q.inverse_laplace_transform(F, s, t)
    assert text in str(info.value) and "[E-TRANSFORM-002]" in str(info.value), str(info.value)
