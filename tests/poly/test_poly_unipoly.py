"""UniPoly: conversion, arithmetic, pseudo-division, gcd and factorisation."""

import math
import re

import pytest
from hypothesis import given, settings, strategies as st

import quenlith as q
from quenlith import UniPoly


@pytest.fixture
def px():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def expr_of(pool, x, coeffs):
    terms = [pool.integer(c) * x ** i for i, c in enumerate(coeffs) if c]
    return pool.add(terms) if terms else pool.integer(0)


def up(pool, x, coeffs):
    return UniPoly.from_symbolic(expr_of(pool, x, coeffs), x)


def trimmed(c):
    c = list(c)
    while c and c[-1] == 0:
        c.pop()
    return c


coeff_lists = st.lists(st.integers(-(2**80), 2**80), max_size=7)
nonzero_lists = coeff_lists.filter(lambda c: any(c))


def test_from_coefficients_edges(px):
    pool, x, _ = px
    z = UniPoly.from_coefficients([], x)
    assert (z.degree(), z.is_zero(), z.coefficients(), str(z), repr(z)) == (-1, True, [], "0", "UniPoly(0)")
    one = UniPoly.from_coefficients([pool.integer(1), pool.integer(0), pool.integer(0)], x)
    assert (one.degree(), one.coefficients()) == (0, [1])
    ends = UniPoly.from_coefficients([pool.integer(-(2**63)), pool.integer(2**63 - 1)], x)
    assert ends.coefficients() == [-(2**63), 2**63 - 1]
    # Coefficients of any size, as from_symbolic takes them.
    for big in ([10**30, 1], [-(2**63) - 1, 0, 2**63], [0, -(3**200), 0, 7 * 2**1000]):
        u = UniPoly.from_coefficients([pool.integer(c) for c in big], x)
        assert u.coefficients() == trimmed(big) and str(u) == str(up(pool, x, big))
        assert (u * u).coefficients() == (up(pool, x, big) ** 2).coefficients()
    for third in [pool.rational(1, 2), x]:
        with pytest.raises(TypeError, match="coefficient at index 2 is not an integer expression"):
            UniPoly.from_coefficients([pool.integer(1), pool.integer(2), third], x)
    with pytest.raises(TypeError):
        UniPoly()


def test_conversion_errors(px):
    pool, x, y = px
    cases = [
        (y, "E-POLY-001", "unexpected free symbol 'y' in polynomial expression"),
        (pool.rational(1, 2) * x, "E-POLY-002", "non-integer coefficient (rational or float) in polynomial"),
        (pool.float(2.0) * x, "E-POLY-002", "non-integer coefficient"),
        (x ** -1, "E-POLY-003", "negative exponent yields a rational function, not a polynomial"),
        (x ** (2**32), "E-POLY-004", "exponent exceeds 4294967295, the largest exponent of a polynomial"),
        (x ** y, "E-POLY-005", "exponent is not a constant integer"),
        (q.sin(x) + 1, "E-POLY-006", "function 'sin' cannot appear in a polynomial"),
        # Dense polynomials have a degree bound instead of exhausting memory.
        (x ** 4000000000, "E-POLY-012", "polynomial degree exceeds the limit 16777216"),
    ]
    for e, code, text in cases:
        with pytest.raises(q.ConversionError, match=re.escape(text)) as ei:
            UniPoly.from_symbolic(e, x)
        assert ei.value.code == code


def test_exact_big_coefficients_and_display(px):
    pool, x, y = px
    p = UniPoly.from_symbolic((x + 2) ** 70, x)
    assert p.coefficients() == [math.comb(70, k) * 2 ** (70 - k) for k in range(71)]
    assert str(UniPoly.from_symbolic(3 * y ** 2 - 1, y)) == "3*x^2-1"
    zero = UniPoly.from_symbolic(x * 2 + x * -2, x)
    assert zero.is_zero() and zero.degree() == -1


@pytest.mark.parametrize("terms", [
    [(2, 1), (3, 1), (5, 0), (1, 0), (1, 1), (-7, 3)],
    [(2**64, 5), (-(2**64), 5), (1, 0)],
    [(-(2**62), 0), (-(2**62), 0), (2**63 - 1, 2), (-(3**90), 2), (7 * 2**1000, 4)],
    [(1, 0)],
    [(0, 3), (4, 1)],
    [(-1, 40)],
])
def test_expanded_sums_read_as_the_walk_reads_them(px, terms):
    """Sums of c·x^k, written with repeated degrees, big and cancelling
    coefficients, x^0 and x alone, against the sum taken term by term and
    against the same polynomial behind a product (read by the general walk)."""
    pool, x, _ = px
    one = pool.integer(1)

    def term(c, k):
        mono = one if k == 0 else x if k == 1 else x ** pool.integer(k)
        if k == 0 and c != 1:
            return pool.integer(c)
        return mono if c == 1 else pool.mul([pool.integer(c), mono])

    e = pool.add([term(c, k) for c, k in terms]) if len(terms) > 1 else term(*terms[0])
    want = [0] * (max(k for _, k in terms) + 1)
    for c, k in terms:
        want[k] += c
    got = UniPoly.from_symbolic(e, x)
    assert got.coefficients() == trimmed(want)
    assert got.coefficients() == UniPoly.from_symbolic(pool.mul([e, one, one]), x).coefficients()


def test_expanded_sums_keep_the_walks_errors(px):
    pool, x, y = px
    cases = [
        (pool.add([x, pool.mul([pool.integer(2), y])]), "E-POLY-001"),
        (pool.add([x, pool.mul([pool.rational(1, 2), x])]), "E-POLY-002"),
        (pool.add([x, x ** pool.integer(2**32)]), "E-POLY-004"),
        (pool.add([x, x ** pool.integer(2**24 + 1)]), "E-POLY-012"),
    ]
    for e, code in cases:
        with pytest.raises(q.ConversionError) as ei:
            UniPoly.from_symbolic(e, x)
        assert ei.value.code == code


def test_power_rules(px):
    pool, x, _ = px
    p = up(pool, x, [1, 1])
    assert (p ** 0).coefficients() == [1]
    assert (UniPoly.from_coefficients([], x) ** 0).coefficients() == [1]
    assert (p ** 3).coefficients() == [1, 3, 3, 1]
    for bad in [-1, 2.0, 2**32]:
        with pytest.raises(TypeError):
            p ** bad
    with pytest.raises(TypeError):
        pow(p, 2, 5)
    assert pow(p, 2, None).coefficients() == [1, 2, 1]
    with pytest.raises(ValueError, match="polynomial degree exceeds the limit 16777216"):
        p ** (2**32 - 1)


def test_operand_and_variable_errors(px):
    pool, x, y = px
    a, b = up(pool, x, [1, 1]), up(pool, y, [1, 1])
    for op in [lambda: a + 1, lambda: 1 + a, lambda: a * 2, lambda: a // 1]:
        with pytest.raises(TypeError):
            op()
    for op, text in [
        (lambda: a + b, "UniPoly arithmetic requires both operands to share the same variable"),
        (lambda: a * b, "UniPoly arithmetic requires both operands to share the same variable"),
        (lambda: a.gcd(b), "gcd: variable mismatch"),
        (lambda: a // b, "//: variable mismatch"),
        (lambda: a % b, "%: variable mismatch"),
    ]:
        with pytest.raises(ValueError, match=text):
            op()
    zero = UniPoly.from_coefficients([], x)
    with pytest.raises(ZeroDivisionError, match="//: division by zero"):
        a // zero
    with pytest.raises(ZeroDivisionError, match="%: division by zero"):
        a % zero
    with pytest.raises(TypeError, match="other"):
        a.gcd(3)


def test_pseudo_division_low_degree_dividend(px):
    pool, x, _ = px
    a, b = up(pool, x, [1, 2]), up(pool, x, [0, 0, 3])
    assert (a // b).is_zero()
    assert (a % b).coefficients() == [1, 2]


@settings(max_examples=60, deadline=None)
@given(coeff_lists, nonzero_lists)
def test_pseudo_division_identity(ca, cb):
    pool = q.ExprPool()
    x = pool.symbol("x")
    a, b = up(pool, x, ca), up(pool, x, cb)
    qt, r = a // b, a % b
    assert r.degree() < b.degree()
    lhs = (qt * b + r).coefficients()
    lc = b.coefficients()[-1]
    # lc(b)^d * a = Q*b + R for some d between 0 and deg a - deg b + 1.
    da = max(a.degree() - b.degree() + 1, 0)
    assert any(lhs == [lc**d * c for c in a.coefficients()] for d in range(da + 1))
    assert ((a * b) % b).is_zero()
    monic = up(pool, x, trimmed(cb)[:-1] + [1])
    assert ((a * monic) // monic).coefficients() == a.coefficients()


@settings(max_examples=60, deadline=None)
@given(coeff_lists, coeff_lists, nonzero_lists)
def test_gcd_divides_and_is_maximal(ca, cb, cc):
    pool = q.ExprPool()
    x = pool.symbol("x")
    a, b = up(pool, x, ca), up(pool, x, cb)
    c = up(pool, x, cc)
    if c.coefficients()[-1] < 0:
        c = UniPoly.from_coefficients([], x) - c
    g = a.gcd(b)
    if a.is_zero() and b.is_zero():
        assert g.is_zero()
        return
    assert g.coefficients()[-1] > 0
    assert (a % g).is_zero() and (b % g).is_zero()
    # A common factor c is always found again: gcd(ac, bc) = gcd(a, b)·c.
    assert (a * c).gcd(b * c).coefficients() == (g * c).coefficients()


def product_of(fact, pool, x):
    acc = up(pool, x, [int(fact.unit)])
    for g, k in fact.factor_list():
        acc = acc * g ** k
    return acc


@settings(max_examples=40, deadline=None)
@given(st.lists(st.lists(st.integers(-20, 20), min_size=1, max_size=4), min_size=1, max_size=4),
       st.integers(-12, 12).filter(bool))
def test_factor_multiplies_back(parts, scale):
    pool = q.ExprPool()
    x = pool.symbol("x")
    p = up(pool, x, [scale])
    for c in parts:
        if any(c):
            p = p * up(pool, x, c)
    f = p.factor_z()
    assert product_of(f, pool, x).coefficients() == p.coefficients()
    for g, k in f.factor_list():
        assert g.degree() >= 1 and k >= 1 and g.coefficients()[-1] > 0
        assert math.gcd(*g.coefficients()) == 1


def test_factor_known_cases(px):
    pool, x, _ = px
    f = up(pool, x, [-2, 0, 2]).factor_z()
    assert f.unit == "2"
    assert sorted((g.coefficients(), k) for g, k in f.factor_list()) == [([-1, 1], 1), ([1, 1], 1)]
    f = up(pool, x, [0, 0, -1]).factor_z()
    assert f.unit == "-1" and [(g.coefficients(), k) for g, k in f.factor_list()] == [([0, 1], 2)]
    f = up(pool, x, [5]).factor_z()
    assert f.unit == "5" and f.factor_list() == []
    with pytest.raises(q.FactorError, match="cannot factor the zero polynomial") as ei:
        UniPoly.from_coefficients([], x).factor_z()
    assert ei.value.code == "E-POLY-008"
    with pytest.raises(TypeError):
        type(f)()


def test_swinnerton_dyer_and_cyclotomic(px):
    pool, x, _ = px
    # Swinnerton-Dyer polynomials are irreducible although they split modulo every prime.
    s3 = up(pool, x, [576, 0, -960, 0, 352, 0, -40, 0, 1])
    f = (s3 * up(pool, x, [1, 1]) ** 2).factor_z()
    got = sorted((g.coefficients(), k) for g, k in f.factor_list())
    assert got == sorted([(s3.coefficients(), 1), ([1, 1], 2)])
    # x^n - 1 is the product of the cyclotomic polynomials of the divisors of n.
    for n in [12, 30, 105]:
        f = up(pool, x, [-1] + [0] * (n - 1) + [1]).factor_z()
        degs = sorted(g.degree() for g, _ in f.factor_list())
        phi = [d for d in range(1, n + 1) if n % d == 0]
        assert degs == sorted(sum(1 for k in range(1, d + 1) if math.gcd(k, d) == 1) for d in phi)
        assert all(k == 1 for _, k in f.factor_list())


def coeff_product(*parts):
    out = [1]
    for c in parts:
        r = [0] * (len(out) + len(c) - 1)
        for i, u in enumerate(out):
            for j, v in enumerate(c):
                r[i + j] += u * v
        out = r
    return out


def binomial(m, a, b):
    return [b] + [0] * (m - 1) + [a]


RANDOM_FACTOR = [3, -1, 4, 1, -5, 9, -2, 6, 5, -3, 5, 1]
# Cyclotomic and binomial parts beside other factors: repeated, times a power
# of x, with a content, and binomials reducible by Capelli's criterion
# (64 = 2^6 = 4^3 = 8^2, 4x^4 + 1 = (2x^2 + 2x + 1)(2x^2 - 2x + 1)).
SPLIT_CASES = [
    ("x^120 - 1", binomial(120, 1, -1)),
    ("x^90 + 1", binomial(90, 1, 1)),
    ("x^64 - 2", binomial(64, 1, -2)),
    ("(x^60 - 1) R", coeff_product(binomial(60, 1, -1), RANDOM_FACTOR)),
    ("(x^48 + 1)^2 R", coeff_product(binomial(48, 1, 1), binomial(48, 1, 1), RANDOM_FACTOR)),
    ("(x^40 - 2) R", coeff_product(binomial(40, 1, -2), RANDOM_FACTOR)),
    ("-6 x^3 (x^36 - 64)", [0, 0, 0] + [-6 * c for c in binomial(36, 1, -64)]),
    ("(4x^32 + 1)(27x^30 - 8)", coeff_product(binomial(32, 4, 1), binomial(30, 27, -8))),
    ("(x^25 - 3)(x^25 - 3)(x^7 + 1)", coeff_product(binomial(25, 1, -3), binomial(25, 1, -3), binomial(7, 1, 1))),
    ("Phi_105 (x^30 - 5) R", coeff_product(
        [1, 1, 1, 0, 0, -1, -1, -2, -1, -1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, 0, 1,
         1, 1, 1, 1, 1, 0, 0, -1, -1, -2, -1, -1, 0, 0, 1, 1, 1], binomial(30, 1, -5), RANDOM_FACTOR)),
]


@pytest.mark.parametrize("coeffs", [c for _, c in SPLIT_CASES], ids=[n for n, _ in SPLIT_CASES])
def test_factor_splits_cyclotomic_and_binomial_parts(px, coeffs):
    import sympy

    pool, x, _ = px
    p = UniPoly.from_coefficients([pool.integer(c) for c in coeffs], x)
    f = p.factor_z()
    got = f.factor_list()
    assert product_of(f, pool, x).coefficients() == coeffs
    t = sympy.Symbol("t")
    unit, ref = sympy.Poly(list(reversed(coeffs)), t).factor_list()
    assert int(f.unit) == int(unit)
    want = sorted(([int(c) for c in reversed(g.all_coeffs())], k) for g, k in ref)
    assert sorted((g.coefficients(), k) for g, k in got) == want
    # x first when it divides, then by multiplicity and degree.
    rest = got[1:] if got[0][0].coefficients() == [0, 1] else got
    assert all(g.coefficients() != [0, 1] for g, _ in rest)
    keys = [(k, g.degree()) for g, k in rest]
    assert keys == sorted(keys)


def compose(g, h):
    out = [0]
    for c in reversed(g):
        out = coeff_product(out, h)
        out[0] += c
    return trimmed(out)


def power(c, n):
    out = [1]
    for _ in range(n):
        out = coeff_product(out, c)
    return out


def swinnerton_dyer(k):
    import sympy
    from sympy.polys.specialpolys import swinnerton_dyer_poly

    t = sympy.Symbol("t")
    return [int(c) for c in reversed(sympy.Poly(swinnerton_dyer_poly(k, t), t).all_coeffs())]


def plus(c, k):
    return [c[0] + k] + c[1:]


# Inputs whose factors modulo every prime are many and which are no
# binomials: a binomial after a shift of x (also by a fraction, with a
# content, a power), a composition g(h) with a quadratic h whose g splits
# (with multiplicities, a content and x among the factors), the
# Swinnerton-Dyer S_5 (irreducible, 16 factors modulo every prime) and
# U(x)·U(-x - 1), U = S_4(x + 1), a composition with h = x^2 + x whose
# irreducible piece splits into the two factors.
STRUCTURED_CASES = [
    ("(x + 1)^40 - 1", plus(power([1, 1], 40), -1)),
    ("(2x + 1)^20 - 3", plus(power([1, 2], 20), -3)),
    ("3 (x - 2)^30 - 192", plus([3 * c for c in power([-2, 1], 30)], -192)),
    ("-(x + 3)^18", [-c for c in power([3, 1], 18)]),
    ("(x^24 - 1) o (x^2 + x + 1)", compose(binomial(24, 1, -1), [1, 1, 1])),
    ("6 g(2x^2 + x), g = (y^2 - 2)^2 (y^5 + y + 1)",
     [6 * c for c in compose(coeff_product([-2, 0, 1], [-2, 0, 1], [1, 1, 0, 0, 0, 1]), [0, 1, 2])]),
    ("S_5", "S5"),
    ("S_4(x + 1) S_4(-x)", "S4 pair"),
]


def structured_coeffs(spec):
    if spec == "S5":
        return swinnerton_dyer(5)
    if spec == "S4 pair":
        s = swinnerton_dyer(4)
        return coeff_product(compose(s, [1, 1]), compose(s, [0, -1]))
    return spec


@pytest.mark.parametrize("spec", [c for _, c in STRUCTURED_CASES], ids=[n for n, _ in STRUCTURED_CASES])
def test_factor_through_a_shift_or_a_composition(px, spec):
    import sympy

    pool, x, _ = px
    coeffs = structured_coeffs(spec)
    p = UniPoly.from_coefficients([pool.integer(c) for c in coeffs], x)
    f = p.factor_z()
    assert product_of(f, pool, x).coefficients() == coeffs
    t = sympy.Symbol("t")
    unit, ref = sympy.Poly(list(reversed(coeffs)), t).factor_list()
    assert int(f.unit) == int(unit)
    want = sorted(([int(c) for c in reversed(g.all_coeffs())], k) for g, k in ref)
    got = f.factor_list()
    assert sorted((g.coefficients(), k) for g, k in got) == want
    # In the split's order: x first when it divides, then by multiplicity and degree.
    rest = got[1:] if got[0][0].coefficients() == [0, 1] else got
    keys = [(k, g.degree()) for g, k in rest]
    assert all(g.coefficients() != [0, 1] for g, _ in rest) and keys == sorted(keys)


def test_a_product_no_prime_proves_irreducible_keeps_its_two_factors(px):
    # S_5(x + 1)·S_5(1 - x) is S(x^2) for an irreducible S of degree 32, with
    # 32 factors modulo every prime: the search for an irreducibility proof of
    # the piece S(x^2) must fail, and the recombination then finds the two
    # factors, irreducible as S_5 is.
    pool, x, _ = px
    s = swinnerton_dyer(5)
    u, v = compose(s, [1, 1]), compose(s, [1, -1])
    p = UniPoly.from_coefficients([pool.integer(c) for c in coeff_product(u, v)], x)
    f = p.factor_z()
    assert f.unit == "1"
    assert sorted((g.coefficients(), k) for g, k in f.factor_list()) == sorted([(u, 1), (v, 1)])
