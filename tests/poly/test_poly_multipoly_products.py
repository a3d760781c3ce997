"""Products of MultiPoly objects keep large results in FLINT form until their
terms are read; they must match the product built from the expression, and
everything read from them must be what the term form gives."""

import random

import pytest

import quenlith as q


def random_expr(pool, vs, rng, terms, max_exp, bits):
    e = pool.integer(0)
    for _ in range(terms):
        t = pool.integer(rng.randint(-(2**bits), 2**bits))
        for v in vs:
            t = t * v ** rng.randint(0, max_exp)
        e = e + t
    return e


@pytest.mark.parametrize("seed", range(12))
def test_product_matches_product_of_expressions(seed):
    rng = random.Random(seed)
    pool = q.ExprPool()
    vs = [pool.symbol(n) for n in "xyzw"[: 1 + seed % 4]]
    ea = random_expr(pool, vs, rng, rng.randint(0, 30), rng.randint(0, 6), rng.choice([1, 20, 90]))
    eb = random_expr(pool, vs, rng, rng.randint(0, 30), rng.randint(0, 6), rng.choice([1, 20, 90]))
    a, b = q.MultiPoly.from_symbolic(ea, vs), q.MultiPoly.from_symbolic(eb, vs)
    prod = a * b
    want = q.MultiPoly.from_symbolic(ea * eb, vs)
    assert (prod - want).is_zero()
    assert prod.is_zero() == want.is_zero()
    assert prod.total_degree() == want.total_degree()
    assert prod.integer_content() == want.integer_content()
    # Again from an object whose terms have been read, and in a chain.
    assert (a * b - want).is_zero()
    chain = (a * b) * a
    assert (chain - q.MultiPoly.from_symbolic(ea * eb * ea, vs)).is_zero()


def test_edge_cases():
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    vs = [x, y]
    big = q.MultiPoly.from_symbolic((1 + x + y) ** 12, vs)
    zero = q.MultiPoly.from_symbolic(pool.integer(0), vs)
    const = q.MultiPoly.from_symbolic(pool.integer(-7), vs)
    assert (big * zero).is_zero() and (big * zero - zero).is_zero()
    assert (zero * zero).is_zero()
    assert (const * big - q.MultiPoly.from_symbolic(-7 * (1 + x + y) ** 12, vs)).is_zero()
    # A large product read first through methods that do not print it.
    sq = big * big
    assert not sq.is_zero()
    assert sq.total_degree() == 24
    g = sq.gcd(big)
    assert (g - big).is_zero()
    assert (sq - sq).is_zero()
    assert (sq + zero - q.MultiPoly.from_symbolic((1 + x + y) ** 24, vs)).is_zero()
    f = sq.factor_z()
    assert f.unit == "1"


def test_refusals_are_unchanged():
    pool = q.ExprPool()
    x = pool.symbol("x")
    high = q.MultiPoly.from_symbolic(x ** (2**31) + x**3 + x**2 + x + 1, [x])
    with pytest.raises(q.ConversionError, match="exceeds the limit 4294967295"):
        high * high


@pytest.mark.parametrize("far", [4000, 10**6])
def test_product_bounded_past_the_limit_by_its_pairs_is_computed(far):
    """B + x^far times B + y^far, B a dense block with 64-bit coefficients:
    the pairs of terms and the degree box bound the result past the size
    limit, yet it has about 19,000 terms, and is computed."""
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    rng = random.Random(far)
    block = pool.add([pool.integer(rng.randint(2**62, 2**63)) * x**i * y**j for i in range(57) for j in range(57)])
    vs = [x, y]
    a, b = q.MultiPoly.from_symbolic(block + x**far, vs), q.MultiPoly.from_symbolic(block + y**far, vs)
    bb = q.MultiPoly.from_symbolic(block, vs)
    want = bb * bb + bb * q.MultiPoly.from_symbolic(x**far + y**far, vs) + q.MultiPoly.from_symbolic(
        x**far * y**far, vs)
    prod = a * b
    assert (prod - want).is_zero()
    assert prod.total_degree() == 2 * far


@pytest.mark.parametrize("step", [1, 1000])
def test_product_past_the_limit_is_refused(step):
    # n^2 terms of 128 bits whichever way the exponents spread.
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    n = 4000 if step == 1 else 20000
    a = q.MultiPoly.from_symbolic(pool.add([pool.integer(2**63 + i) * x ** (i * step) for i in range(n)]), [x, y])
    b = q.MultiPoly.from_symbolic(pool.add([pool.integer(2**63 + i) * y ** (i * step) for i in range(n)]), [x, y])
    with pytest.raises(q.ConversionError) as err:
        a * b
    assert err.value.code == "E-POLY-013"
