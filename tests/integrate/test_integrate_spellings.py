"""One integrand written in different ways gets one answer: nested or flat
sums, numbers left as products, and a square root written u^(k/2),
sqrt(u)^k or 1/sqrt(u). Every answer is differentiated back."""

import itertools

import pytest
import sympy

import quenlith as q
from antiderivative import differentiates_back
from referee import to_sympy


def R(p, a, b):
    return p.rational(a, b)


def flat_quadratic(p, x):
    """3x² + 5x + 2 as one flat sum."""
    return p.add([p.integer(2), p.mul([p.integer(5), x]), p.mul([p.integer(3), x ** p.integer(2)])])


# (the spellings of one integrand, points where the answer is checked)
SPELLINGS = [
    ([lambda p, x: 1 / q.sqrt(flat_quadratic(p, x)),
      lambda p, x: flat_quadratic(p, x) ** R(p, -1, 2),
      lambda p, x: 1 / q.sqrt(3 * x**2 + 5 * x + 2),
      lambda p, x: (3 * x**2 + 5 * x + 2) ** R(p, -1, 2)],
     [0.5, 2.5, 1 + 0.5j]),
    ([lambda p, x: x**3 * (16 - x**4) ** R(p, -1, 2),
      lambda p, x: x**3 / q.sqrt(16 - x**4),
      lambda p, x: x**3 * q.sqrt(16 - x**4) ** -1],
     [-1.5, 0.5, 1.2 + 0.3j]),
    ([lambda p, x: (1 - x**4) ** R(p, -1, 2),
      lambda p, x: q.sqrt(1 - x**4) ** -1,
      lambda p, x: 1 / q.sqrt(1 - x**4)],
     [0.3, 0.7]),
    ([lambda p, x: (x**2 + 1) ** R(p, 3, 2),
      lambda p, x: q.sqrt(x**2 + 1) ** 3,
      lambda p, x: (x**2 + 1) * q.sqrt(x**2 + 1)],
     [-1.5, 0.5, 0.5 + 0.5j]),
    ([lambda p, x: x * (x + 1) ** R(p, -3, 2),
      lambda p, x: x / (q.sqrt(x + 1) * (x + 1)),
      lambda p, x: x * q.sqrt(x + 1) ** -3],
     [0.5, 3.0, 1 + 1j]),
    ([lambda p, x: q.log(-x - 1),
      lambda p, x: q.log(p.add([p.integer(-1), -x])),
      lambda p, x: q.log(x * -1 + p.mul([p.integer(1), p.integer(-1)]))],
     [-3.0, -1.5, 0.5 + 1j]),
    # a product over a sum is not multiplied out: another answer, as right
    ([lambda p, x: q.log(-(x + 1))], [-3.0, -1.5, 0.5 + 1j]),
    # a Rational exponent of whole value is that Integer: no radical
    ([lambda p, x: (2 * x + 2) ** R(p, 2, 2) / (x**2 + 1),
      lambda p, x: (2 * x + 2) / (x**2 + 1)],
     [-1.5, 0.5, 1 + 1j]),
    ([lambda p, x: q.sqrt(2 * (3 * x) + 1) / x,
      lambda p, x: q.sqrt(6 * x + 1) / x,
      lambda p, x: (1 + x * 6) ** R(p, 1, 2) * x**-1],
     [0.5, 2.0, 1 + 1j]),
]


@pytest.mark.parametrize("spellings, points", SPELLINGS)
def test_every_spelling_gets_the_same_answer(px, spellings, points):
    p, x = px
    answers = []
    for make in spellings:
        f = make(p, x)
        F = q.integrate(f, x).value
        differentiates_back(F, f, x, points)
        answers.append(F)
    assert all(F == answers[0] for F in answers), [str(F) for F in answers]


def test_a_long_sum_built_by_operators_is_read_once(px):
    # 2000 levels of + 1 under the radical are one flat sum, x² + x + 2000,
    # and the answer is that of the flat integrand.
    p, x = px
    u = x**2 + x
    for _ in range(2000):
        u = u + 1
    F = q.integrate(1 / (x * q.sqrt(u)), x).value
    flat = 1 / (x * q.sqrt(x**2 + x + 2000))
    differentiates_back(F, flat, x, [0.5, 2.0, 1 + 1j])
    assert F == q.integrate(flat, x).value


# A number times a sum whose terms integrate, each on its own road: the
# rule table's constant multiple alone had only its own rules for the sum.
# A number times an integrand that answers answers too, where the number
# would have taken the algebraic integrator's torsion multiplier past its
# cap (86/(x·y), y² = x³ + 1).
NUMBER_TIMES_A_SUM = [
    lambda p, x: 86 / (x * q.sqrt(x**3 + 1)),
    lambda p, x: (3 * q.sin(x) - q.sin(3 * x)) / 4,
    lambda p, x: R(p, 1, 4) * (3 * q.sin(x) - q.sin(3 * x)),
    lambda p, x: (q.sin(3 * x) - q.sin(x)) / 2,
    lambda p, x: 2 * (q.cos(3 * x) + x),
    lambda p, x: -(q.sin(3 * x) - x),
    lambda p, x: 2 * (q.sin(x + 1) + x),
    lambda p, x: (q.exp(2 * x) + q.cos(5 * x) + 1) / 7,
]


@pytest.mark.parametrize("make", NUMBER_TIMES_A_SUM)
def test_a_number_times_what_integrates_integrates(px, make):
    p, x = px
    f = make(p, x)
    differentiates_back(q.integrate(f, x).value, f, x, [0.3, -1.7, 0.5 + 0.5j])


# Products over a tower of logarithms, their factors made in every order in
# a fresh pool each time: a product keeps its factors in the order the pool
# made them, and the log read as the top of the tower was the first met.
NESTED_LOGS = [
    ([lambda p, x: x**-1, lambda p, x: q.log(6 * x) ** -1, lambda p, x: q.log(q.log(6 * x))], [0.5, 3.0, 1 + 1j]),
    ([lambda p, x: x**-1, lambda p, x: q.log(x) ** -1, lambda p, x: q.log(q.log(x)) ** 2], [3.0, 7.5, 2 + 1j]),
    ([lambda p, x: x**-1, lambda p, x: q.log(x) ** -1, lambda p, x: q.log(q.log(x)) ** -1], [3.0, 7.5, 2 + 1j]),
    ([lambda p, x: x**-1, lambda p, x: q.log(x), lambda p, x: q.log(q.log(x))], [3.0, 7.5, 2 + 1j]),
]


@pytest.mark.parametrize("factors, points", NESTED_LOGS)
def test_a_tower_of_logs_is_read_from_its_top_whatever_order_made_it(factors, points):
    X = sympy.Symbol("x")
    answers = []
    for order in itertools.permutations(range(len(factors))):
        p = q.ExprPool()
        x = p.symbol("x")
        made = [None] * len(factors)
        for i in order:
            made[i] = factors[i](p, x)
        f = p.mul(made)
        F = q.integrate(f, x).value
        differentiates_back(F, f, x, points)
        answers.append(to_sympy(F, {"x": X}))
    assert all(sympy.simplify(a - answers[0]) == 0 for a in answers), answers


def test_a_flat_product_made_before_gets_the_answer_of_the_quotient(px):
    p, x = px
    L = q.log(6 * x)
    flat = p.mul([x**-1, L**-1, q.log(L)])
    quotient = q.log(L) / (x * L)
    F = q.integrate(flat, x).value
    assert F == q.integrate(quotient, x).value
    differentiates_back(F, quotient, x, [0.5, 3.0, 1 + 1j])
