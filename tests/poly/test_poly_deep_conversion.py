"""Conversions of deep and shared expressions: Horner chains and DAGs."""

import math

import pytest

import quenlith as q
from quenlith import MultiPoly, RationalFunction, UniPoly


@pytest.fixture
def pxy():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def horner_chain(pool, step, n):
    p = pool.integer(1)
    for _ in range(n):
        p = step(p)
    return p


# A conversion that copies the polynomial per level would hold about
# 10^9 coefficients at this depth and run out of memory long before.
DEEP = 5 * 10**4


def test_deep_horner_chain_converts_on_every_entry(pxy):
    pool, x, y = pxy
    p = horner_chain(pool, lambda p: p * x + 1, DEEP)
    ones = [1] * (DEEP + 1)
    assert UniPoly.from_symbolic(p, x).coefficients() == ones
    assert UniPoly.from_symbolic(q.horner(p, x), x).coefficients() == ones
    flat = pool.add([x**k for k in range(DEEP + 1)])
    assert (MultiPoly.from_symbolic(p, [x, y]) - MultiPoly.from_symbolic(flat, [x, y])).is_zero()
    assert q.poly_normal(p, [x]) == q.poly_normal(flat, [x])
    r = RationalFunction.from_symbolic(p, pool.integer(3), [x])
    assert (r.numer() - MultiPoly.from_symbolic(flat, [x])).is_zero()
    assert (r.denom() - MultiPoly.from_symbolic(pool.integer(3), [x])).is_zero()
    # The conversion succeeds; the isolation then refuses the degree cleanly.
    with pytest.raises(q.RealRootError) as ei:
        q.real_roots(p, x)
    assert ei.value.code == "E-ROOT-004"


def test_emit_c_is_linear_in_the_degree(pxy):
    pool, x, _ = pxy
    n = 2**20
    src = q.emit_c(x**n + 1, x)
    head = "double eval_poly(double x) {\n#if !defined(__GNUC__) || defined(__clang__)\n#pragma STDC FP_CONTRACT OFF\n#endif\n    return "
    assert head + "1.0 + x * (" in src
    body = src[src.index(head) + len(head):-len(";\n}\n")]
    assert body.count(" + x * (") == n
    assert body == "1.0 + x * (" + "0.0 + x * (" * (n - 1) + "1.0" + ")" * n


def test_horner_chain_with_coefficients_and_two_variables(pxy):
    pool, x, y = pxy
    n = 400
    p = horner_chain(pool, lambda p: p * (2 * x * y) - 3, n)
    # p_n = (2xy)^n - 3·Σ_{k<n} (2xy)^k
    expected = pool.add([pool.integer(2**n) * (x * y) ** n] + [pool.integer(-3 * 2**k) * (x * y) ** k for k in range(n)])
    assert q.poly_normal(p, [x, y]) == q.poly_normal(expected, [x, y])
    u = horner_chain(pool, lambda p: p * (-2 * x**3) + 5, n)
    c = UniPoly.from_symbolic(u, x).coefficients()
    assert c[::3] == [5 * (-2) ** k for k in range(n)] + [(-2) ** n]
    assert not any(c[i] for i in range(len(c)) if i % 3)


def test_shared_subexpressions_are_read_once_per_use(pxy):
    pool, x, y = pxy
    # p_{k+1} = p_k·x + p_k reads p_k twice: (x + 1)^n.
    n = 300
    p = horner_chain(pool, lambda p: p * x + p, n)
    assert UniPoly.from_symbolic(p, x).coefficients() == [math.comb(n, k) for k in range(n + 1)]
    flat = pool.add([pool.integer(math.comb(n, k)) * x**k for k in range(n + 1)])
    assert (MultiPoly.from_symbolic(p, [x, y]) - MultiPoly.from_symbolic(flat, [x, y])).is_zero()
    # One node read at every level: p_n = 2·t^n + t^(n-1) + … + t.
    t = x * y + 1
    s = horner_chain(pool, lambda p: p * t + t, 40)
    ref = pool.add([2 * t**40] + [t**k for k in range(1, 40)])
    assert q.poly_normal(s, [x, y]) == q.poly_normal(ref, [x, y])
