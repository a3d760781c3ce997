"""Sums and products of terms written as parts: a sum of rational functions
and gamma factors is the one hypergeometric term it is over a common
denominator, so every spelling of a term, its parts built in every order
and in a pool that already holds other expressions, gets one answer. The
antidifferences are checked by iterating them (F(k + 1) - F(k) decided equal
to the summand by sympy, and exactly at integers), the products by
multiplying them out."""
import itertools
from fractions import Fraction

import pytest
import sympy

import quenlith as q
from conftest import at, to_sympy


def gamma(e):
    return q.gamma(e)


def fill(p, k):
    """Other sums and products first, so that the parts' nodes get other ids."""
    n = p.symbol("n")
    for t in [k**2, (k + 1) * gamma(k + 2), 1 / ((k + 2) * (k + 3)), gamma(k + 3) / gamma(k + 1)]:
        q.sum_indefinite(t, k)
    q.product_definite((k + 2) / (k + 3), k, p.integer(1), n)


def build(parts, order, filled):
    """The parts built in the given order in a fresh pool, and their sum."""
    p = q.ExprPool()
    k, n = p.symbol("k"), p.symbol("n")
    if filled:
        fill(p, k)
    made = [None] * len(parts)
    for i in order:
        made[i] = parts[i](p, k, n)
    return p, k, n, made[0] if len(made) == 1 else p.add(made)


def every_spelling(family):
    for spelling in family:
        for order in itertools.permutations(range(len(spelling))):
            for filled in (False, True):
                yield build(spelling, order, filled)


def R(p, a, b):
    return p.rational(a, b)


# (name, spellings of one term, each a list of parts to be added)
FAMILIES = [
    ("1/(k(k+1))", [
        [lambda p, k, n: 1 / (k * (k + 1))],
        [lambda p, k, n: 1 / k, lambda p, k, n: -1 / (k + 1)],
    ]),
    ("-3/(2(k+1)(k+2))", [
        [lambda p, k, n: 3 / (2 * (k + 2)), lambda p, k, n: -3 / (2 * (k + 1))],
        [lambda p, k, n: R(p, 3, 2) / (k + 2), lambda p, k, n: -R(p, 3, 2) / (k + 1)],
        [lambda p, k, n: -3 / (2 * (k + 1) * (k + 2))],
    ]),
    ("k + 1/(k(k+1))", [
        [lambda p, k, n: k, lambda p, k, n: 1 / (k * (k + 1))],
        [lambda p, k, n: k, lambda p, k, n: 1 / k, lambda p, k, n: -1 / (k + 1)],
        [lambda p, k, n: (k**3 + k**2 + 1) / (k * (k + 1))],
    ]),
    ("gamma(k)/gamma(k+4)", [
        [lambda p, k, n: gamma(k) / gamma(k + 4)],
        [lambda p, k, n: 1 / (6 * k), lambda p, k, n: -1 / (2 * (k + 1)),
         lambda p, k, n: 1 / (2 * (k + 2)), lambda p, k, n: -1 / (6 * (k + 3))],
    ]),
    ("k k!", [
        [lambda p, k, n: k * gamma(k + 1)],
        [lambda p, k, n: gamma(k + 2), lambda p, k, n: -gamma(k + 1)],
        [lambda p, k, n: (k + 1) * gamma(k + 1), lambda p, k, n: -gamma(k + 1)],
    ]),
    ("(k^2+k+1) k!", [
        [lambda p, k, n: (k**2 + k + 1) * gamma(k + 1)],
        [lambda p, k, n: k**2 * gamma(k + 1), lambda p, k, n: k * gamma(k + 1), lambda p, k, n: gamma(k + 1)],
        [lambda p, k, n: gamma(k + 3), lambda p, k, n: -2 * gamma(k + 2), lambda p, k, n: gamma(k + 1)],
    ]),
    # slope 2: gamma(2k + 3) is gamma(2k + 1) (2k + 1)(2k + 2)
    ("(4k^2+6k+1) (2k)!", [
        [lambda p, k, n: gamma(2 * k + 3), lambda p, k, n: -gamma(2 * k + 1)],
        [lambda p, k, n: (4 * k**2 + 6 * k + 1) * gamma(2 * k + 1)],
    ]),
    # a factor free of k common to the parts stays a factor
    ("n/(k(k+1))", [
        [lambda p, k, n: n / k, lambda p, k, n: -n / (k + 1)],
        [lambda p, k, n: n / (k * (k + 1))],
    ]),
]


def telescopes(F, t):
    ks = sympy.Symbol("k")
    sF, st = to_sympy(F), to_sympy(t)
    assert sympy.simplify(sympy.gammasimp(sF.subs(ks, ks + 1) - sF - st)) == 0, (str(F), str(t))
    for j in (1, 2, 5, 9):
        assert at(F, k=j + 1, n=3) - at(F, k=j, n=3) == at(t, k=j, n=3), (str(F), j)


@pytest.mark.parametrize("name, family", FAMILIES, ids=[c[0] for c in FAMILIES])
def test_every_spelling_has_one_antidifference(name, family):
    answers = set()
    for p, k, n, t in every_spelling(family):
        F = q.sum_indefinite(t, k).value
        telescopes(F, t)
        answers.add(to_sympy(F))
    assert len(answers) == 1, answers


@pytest.mark.parametrize("name, family", FAMILIES, ids=[c[0] for c in FAMILIES])
def test_every_spelling_has_one_definite_sum(name, family):
    closed = set()
    for p, k, n, t in every_spelling(family):
        direct = sum((at(t, k=j, n=3) for j in range(1, 7)), sympy.Integer(0))
        assert at(q.sum_definite(t, k, p.integer(1), p.integer(6)).value, n=3) == direct
        closed.add(to_sympy(q.sum_definite(t, k, p.integer(1), n).value))
    assert len(closed) == 1, closed


def test_telescoping_parts_to_infinity():
    p = q.ExprPool()
    k = p.symbol("k")
    one = p.integer(1)
    assert q.sum_definite(1 / k - 1 / (k + 1), k, one, p.pos_infinity()).value == one
    got = q.sum_definite(1 / (2 * k) - 1 / (2 * (k + 2)), k, one, p.pos_infinity()).value
    assert to_sympy(got) == sympy.Rational(3, 4)


def test_poles_of_the_parts_inside_the_range_are_refused():
    # Over one denominator the parts keep their poles: 1/k - 1/(k + 1)
    # telescoped across k = 0 and k = -1 gave -3/4.
    p = q.ExprPool()
    k = p.symbol("k")
    for t, lo, pole in [(1 / k - 1 / (k + 1), -2, -1), (gamma(k + 2) - gamma(k + 1), -3, -3),
                        (1 / (1 + 1 / k), -3, -1)]:
        with pytest.raises(q.SumError) as info:
            q.sum_definite(t, k, p.integer(lo), p.integer(3))
        assert info.value.code == "E-SUM-003"
        assert str(info.value).startswith(f"sum: bound substitution: term undefined at {pole}"), str(info.value)


NOT_ONE = ("sum: not hypergeometric: the parts of a sum differ by gamma factors, not by a rational function of k, "
           "so they are not one hypergeometric term")
REFUSED = [
    ("1/k + gamma(k)", lambda p, k, n: 1 / k + gamma(k), "E-SUM-001", NOT_ONE),
    ("k! + (2k)!", lambda p, k, n: gamma(k + 1) + gamma(2 * k + 1), "E-SUM-001", NOT_ONE),
    ("gamma(k+1)^2 - gamma(k)", lambda p, k, n: gamma(k + 1) ** 2 - gamma(k), "E-SUM-001", NOT_ONE),
    ("1/k + sin(k): the part says why", lambda p, k, n: 1 / k + q.sin(k), "E-SUM-001",
     "sum: not hypergeometric: unsupported hypergeometric factor `sin`"),
    ("parts with different constants", lambda p, k, n: n / k + 1 / (k + 1), "E-SUM-001",
     "sum: not hypergeometric: expected polynomial in k: unexpected free symbol 'n' in polynomial expression"),
    # one term, but with no hypergeometric antidifference
    ("1/k + 1/k^2", lambda p, k, n: 1 / k + 1 / k**2, "E-SUM-002", "sum: term is not Gosper-summable"),
    ("(k+1)!/k! - 1/k", lambda p, k, n: gamma(k + 2) / gamma(k + 1) - 1 / k, "E-SUM-002",
     "sum: term is not Gosper-summable"),
]


@pytest.mark.parametrize("name, make, code, text", REFUSED, ids=[c[0] for c in REFUSED])
def test_sums_that_are_not_one_summable_term_are_refused(name, make, code, text):
    for filled in (False, True):
        p, k, n, t = build([make], [0], filled)
        with pytest.raises(q.SumError) as info:
            q.sum_indefinite(t, k)
        assert info.value.code == code
        assert str(info.value).partition("\nRemediation: ")[0] == text


def test_a_zero_sum_of_parts_sums_to_zero():
    p = q.ExprPool()
    k = p.symbol("k")
    t = gamma(k + 2) / (k + 1) - gamma(k + 1)
    assert q.sum_indefinite(t, k).value == p.integer(0)
    assert q.sum_definite(t, k, p.integer(1), p.integer(4)).value == p.integer(0)


def direct_product(term, lo, hi):
    v = Fraction(1)
    for j in range(lo, hi + 1):
        v *= term(Fraction(j))
    return v


# (name, spellings, the term as a function of a Fraction)
PRODUCTS = [
    ("1 + 1/k", [lambda p, k: 1 + 1 / k, lambda p, k: (k + 1) / k], lambda j: 1 + 1 / j),
    ("1 - 1/(4k^2)", [lambda p, k: 1 - 1 / (4 * k**2), lambda p, k: (2 * k - 1) * (2 * k + 1) / (4 * k**2)],
     lambda j: 1 - 1 / (4 * j * j)),
    ("1/k - 1/(k+2)", [lambda p, k: 1 / k - 1 / (k + 2), lambda p, k: 2 / (k * (k + 2))],
     lambda j: 1 / j - 1 / (j + 2)),
]


@pytest.mark.parametrize("name, spellings, term", PRODUCTS, ids=[c[0] for c in PRODUCTS])
def test_products_of_parts_multiply_out(name, spellings, term):
    answers = set()
    for make in spellings:
        for filled in (False, True):
            p = q.ExprPool()
            k, n = p.symbol("k"), p.symbol("n")
            if filled:
                fill(p, k)
            t = make(p, k)
            got = q.product_definite(t, k, p.integer(1), p.integer(10)).value
            assert to_sympy(got).equals(sympy.Rational(direct_product(term, 1, 10))), str(got)
            closed = q.product_definite(t, k, p.integer(1), n - 1).value
            for hi in range(2, 7):
                v = sympy.gammasimp(to_sympy(closed).subs(sympy.Symbol("n"), hi))
                assert v == sympy.Rational(direct_product(term, 1, hi - 1)), (str(closed), hi)
            answers.add(to_sympy(closed))
    assert len(answers) == 1, answers


def test_product_of_one_plus_one_over_k_is_n():
    p = q.ExprPool()
    k, n = p.symbol("k"), p.symbol("n")
    closed = q.product_definite(1 + 1 / k, k, p.integer(1), n - 1).value
    assert sympy.gammasimp(to_sympy(closed)) == sympy.Symbol("n")
    got = q.product_definite(1 - 1 / (4 * k**2), k, p.integer(1), p.integer(10)).value
    assert sympy.nsimplify(sympy.gammasimp(to_sympy(got))) == sympy.Rational(44801898141, 68719476736)


def test_indefinite_product_of_parts():
    p = q.ExprPool()
    k = p.symbol("k")
    ks = sympy.Symbol("k")
    t = k / 2 + 1 / k
    with pytest.raises(q.ProductError) as info:
        q.product_indefinite(t, k)
    assert info.value.code == "E-PROD-003"
    t = 1 / k - 1 / (k + 2)
    P = to_sympy(q.product_indefinite(t, k).value)
    assert sympy.simplify(sympy.gammasimp(P.subs(ks, ks + 1) / P) - to_sympy(t)) == 0
    with pytest.raises(q.ProductError) as info:
        q.product_definite(1 / k + p.symbol("m"), k, p.integer(1), p.integer(3))
    assert str(info.value).startswith("product: unsupported term shape: polynomial expected in k")
