import pytest
import sympy

import quenlith as q

from conftest import at, to_sympy

# (name, builder, lowest bound at which the term is defined and nonzero)
TERMS = [
    ("k", lambda e: e.k, 1),
    ("k/2", lambda e: e.k / e.i(2), 1),
    ("2k + 1", lambda e: e.i(2) * e.k + e.i(1), 0),
    ("(k+1)/k", lambda e: (e.k + e.i(1)) / e.k, 1),
    ("-k", lambda e: -e.k, 1),
    ("3", lambda e: e.i(3), 0),
    ("k^2 (k+3) / (2k+1)^2", lambda e: e.k ** e.i(2) * (e.k + e.i(3)) / (e.i(2) * e.k + e.i(1)) ** e.i(2), 1),
    ("(k^2 - 1)/4", lambda e: (e.k ** e.i(2) - e.i(1)) / e.i(4), 2),
    ("k/3 + 1/2", lambda e: e.r(1, 3) * e.k + e.r(1, 2), 0),
]


def direct(t, lo, hi):
    out = sympy.Integer(1)
    for k in range(lo, hi + 1):
        out *= at(t, k=k)
    return out


@pytest.mark.parametrize("name, build, lo", TERMS, ids=[c[0] for c in TERMS])
def test_definite_product_equals_the_direct_product(env, name, build, lo):
    t = build(env)
    for hi in (lo + 2, lo + 6):
        r = q.product_definite(t, env.k, env.i(lo), env.i(hi))
        assert sympy.gammasimp(at(r.value)) == direct(t, lo, hi), (name, hi)
    closed = q.product_definite(t, env.k, env.i(lo), env.n)
    assert [s["rule"] for s in closed.steps] == ["product_definite"]
    assert closed.steps[0]["before"] == str(t)
    for hi in range(lo - 1, lo + 8):
        assert sympy.gammasimp(at(closed.value, n=hi)) == direct(t, lo, hi), (name, hi)


@pytest.mark.parametrize("name, build, lo", TERMS, ids=[c[0] for c in TERMS])
def test_indefinite_product_ratio_is_the_term(env, name, build, lo):
    t = build(env)
    r = q.product_indefinite(t, env.k)
    assert [s["rule"] for s in r.steps] == ["product_indefinite"]
    for k in range(lo + 1, lo + 9):
        assert sympy.gammasimp(at(r.value, k=k + 1) / at(r.value, k=k)) == at(t, k=k), (name, k)


def test_closed_forms_of_the_simple_factors(env):
    k, n, i = env.k, env.n, env.i
    ks = sympy.Symbol("n")
    got = to_sympy(q.product_definite(k, k, i(1), n).value)
    assert got == sympy.gamma(ks + 1)
    got = to_sympy(q.product_definite(i(2) * k + i(1), k, i(1), n).value)
    assert sympy.simplify(got - 2 ** ks * sympy.gamma(ks + sympy.Rational(3, 2)) / sympy.gamma(sympy.Rational(3, 2))) == 0
    assert to_sympy(q.product_indefinite(i(2) * k + i(1), k).value) == 2 ** sympy.Symbol("k") * sympy.gamma(
        sympy.Symbol("k") + sympy.Rational(1, 2))


def test_empty_range_and_zero_term(env):
    k, i = env.k, env.i
    # Bounds past 64 bits make an empty range too, not the reciprocal of the
    # factors between them.
    for lo, hi in ((5, 3), (2 ** 70, 2 ** 70 - 2), (2 ** 64, -(2 ** 64))):
        r = q.product_definite(k, k, i(lo), i(hi))
        assert r.value == i(1) and r.steps[0]["rule"] == "product_definite_empty"
    # Symbolic bounds never take the empty-range shortcut.
    assert q.product_definite(k, k, i(1), env.n).steps[0]["rule"] == "product_definite"
    r = q.product_definite(i(0), k, i(0), i(4))
    assert r.value == i(0) and r.steps[0]["rule"] == "product_definite_zero"
    # An empty product is 1 even when its term is 0; with symbolic bounds the
    # zero term still gives 0.
    r = q.product_definite(i(0), k, i(7), i(2))
    assert r.value == i(1) and r.steps[0]["rule"] == "product_definite_empty"
    assert q.product_definite(i(0), k, i(1), env.n).value == i(0)


@pytest.mark.parametrize("build, lo, hi", [
    (lambda e: e.k, 0, 5),
    (lambda e: e.k + e.i(2), -3, 4),
    (lambda e: (e.i(2) * e.k - e.i(6)) * (e.k + e.i(10)), 1, 3),
])
def test_a_factor_vanishing_in_the_range_gives_zero(env, build, lo, hi):
    t = build(env)
    r = q.product_definite(t, env.k, env.i(lo), env.i(hi))
    assert r.value == env.i(0) and r.steps[0]["rule"] == "product_definite_zero"
    assert direct(t, lo, hi) == 0


S = "product: unsupported term shape: "
# (name, builder, lo, hi (None: the symbol n, "oo" and "-oo": ±∞), code, text)
REFUSED = [
    ("pole inside", lambda e: e.i(1) / (e.k - e.i(3)), 0, 5, "E-PROD-001", S + "term has a pole at k = 3 inside the range"),
    ("pole before zero", lambda e: e.k / (e.k - e.i(3)), 0, 5, "E-PROD-001", S + "term has a pole at k = 3 inside the range"),
    ("Gamma pole, symbolic hi", lambda e: e.k, 0, None, "E-PROD-001", S + "the Gamma form has a pole at k = 0"),
    ("Gamma pole below the range", lambda e: e.k, -5, -3, "E-PROD-001", S + "the Gamma form has a pole at k = 0"),
    ("non-linear factor", lambda e: e.k ** e.i(2) + e.i(1), 1, None, "E-PROD-003",
     "product: term has a non-linear irreducible factor over \u2124"),
    ("sin", lambda e: q.sin(e.k), 1, None, "E-PROD-001",
     S + "expression is not a rational function of k with integer poly factors"),
    ("free symbol", lambda e: e.m * e.k, 1, None, "E-PROD-001",
     S + "free symbol `m` \u2014 term must be unary rational in k"),
    ("sum with a free symbol", lambda e: e.m + e.k, 1, None, "E-PROD-001",
     S + "polynomial expected in k: unexpected free symbol 'm' in polynomial expression"),
    ("symbolic exponent", lambda e: e.k ** e.m, 1, None, "E-PROD-001", S + "non-constant exponent"),
    ("exponent past 32 bits", lambda e: e.k ** e.i(3000000000), 1, None, "E-PROD-001", S + "exponent out of range"),
    ("degree past the limit", lambda e: e.k ** e.i(2147483647), 1, None, "E-PROD-001", S + "exponent out of range"),
    ("product degree past the limit", lambda e: e.p.mul([(e.k ** e.i(2) + e.i(j)) ** e.i(100) for j in range(1, 12)]), 1, None,
     "E-PROD-001", S + "exponent out of range"),
    ("constant power past the limit", lambda e: e.i(3) ** e.i(10 ** 9), 1, None, "E-PROD-001",
     S + "exponent out of range"),
    # The Gamma form would hold gamma(1 + ∞) and 1^∞.
    ("infinite hi", lambda e: e.k, 1, "oo", "E-PROD-004", "product: bound substitution: infinite bound \u221e"),
    ("infinite hi, ratio", lambda e: (e.k + e.i(1)) / e.k, 1, "oo", "E-PROD-004",
     "product: bound substitution: infinite bound \u221e"),
    ("infinite lo", lambda e: e.k / (e.k - e.i(1)), "-oo", -1, "E-PROD-004",
     "product: bound substitution: infinite bound (\u221e * -1)"),
]


@pytest.mark.parametrize("name, build, lo, hi, code, text", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_products(env, name, build, lo, hi, code, text):
    oo = env.p.pos_infinity()
    bound = {None: env.n, "oo": oo, "-oo": -oo}
    lo_e, hi_e = (bound[b] if b in bound else env.i(b) for b in (lo, hi))
    with pytest.raises(q.ProductError) as info:
        q.product_definite(build(env), env.k, lo_e, hi_e)
    assert info.value.code == code
    assert str(info.value).partition("\nRemediation: ")[0] == text


def test_indefinite_refusals(env):
    with pytest.raises(q.ProductError, match="indefinite product of zero unsupported"):
        q.product_indefinite(env.i(0), env.k)
    with pytest.raises(q.ProductError, match="non-linear irreducible"):
        q.product_indefinite(env.k ** env.i(2) + env.i(1), env.k)
