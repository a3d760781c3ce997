import random
import subprocess
import sys
import textwrap

import pytest
import sympy

import quenlith as q
from referee import to_sympy as exact_sympy


def to_sympy(e):
    # The stalling system of F5 is written with the float 0.5.
    return exact_sympy(e, floats=True)


def al_system(x, y, z):
    return [x**2*y*z + x*y**2*z + x*y*z**2 + x*y*z + x*y + x*z + y*z,
            x**2*y**2*z + x*y**2*z**2 + x**2*y*z + x*y*z + y*z + x + z,
            x**2*y**2*z**2 + x**2*y**2*z + x*y**2*z + x*y*z + x*z + z + 1]


def f5_stall_system(x, y, z):
    return [x*z**2/2 + x - y*z + 0.5, 3*x**2*z - y/2 + 3*z + 1]


def from_sympy(p, syms, X, e):
    out = p.integer(0)
    for exps, c in sympy.Poly(e, *X).terms():
        # Past 64 bits a coefficient is built by arithmetic on Python ints.
        t = p.rational(int(c.p), int(c.q)) if max(abs(c.p), c.q) < 2**63 else p.integer(1) * int(c.p) / int(c.q)
        for s, k in zip(syms, exps):
            t = t * s**k
        out = out + t
    return out


def sample_polynomials(p, gens, syms, count, seed, max_exponent):
    # Random polynomials, every second one a combination of the generators.
    rng = random.Random(seed)
    for k in range(count):
        f = p.integer(0)
        for _ in range(3):
            m = p.integer(rng.randrange(1, 9))
            for s in syms:
                m = m * s**rng.randrange(max_exponent)
            f = f + m * (gens[rng.randrange(len(gens))] if k % 2 else 1)
        yield f


def expect_same_ideal_as_sympy(p, b, gens, syms, order):
    # Reduced bases are unique: the same size, the generators members, and
    # for random f the difference f − NF(f) of sympy's normal form is a
    # member while f itself is one exactly when sympy's normal form is 0.
    X = sympy.symbols(" ".join(str(s) for s in syms))
    ref = sympy.groebner([to_sympy(g) for g in gens], *X, order=order)
    assert len(b) == len(ref.exprs)
    for g in gens:
        assert b.contains(g)
    for g in ref.exprs:
        assert b.contains(from_sympy(p, syms, X, g))
    for f in sample_polynomials(p, gens, syms, 8, 7, 3):
        nf = ref.reduce(to_sympy(f))[1]
        assert b.contains(f - from_sympy(p, syms, X, nf))
        assert b.contains(f) == (nf == 0)


@pytest.mark.parametrize("order", ["grevlex", "lex"])
@pytest.mark.parametrize("system", [al_system, f5_stall_system])
@pytest.mark.parametrize("method", ["compute", "compute_f5"])
def test_bases_of_the_stalling_systems_match_sympy(order, system, method):
    p = q.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    gens = system(x, y, z)
    b = getattr(q.GroebnerBasis, method)(gens, [x, y, z], order)
    expect_same_ideal_as_sympy(p, b, gens, [x, y, z], order)


PRIME = 2147483629
BIG = 2**300 + 7


@pytest.mark.parametrize("order", ["grevlex", "grlex", "lex"])
@pytest.mark.parametrize("system", [
    # S-polynomials of large coefficients are reduced modulo PRIME first;
    # here one is PRIME·y²·z, whose image vanishes.
    lambda x, y, z: [BIG * x**2 + PRIME * y * z, x * y],
    lambda x, y, z: [PRIME * BIG * x**2 + y * z + BIG * z, x * y + PRIME * z**2],
    lambda x, y, z: [BIG * x**2 * y + PRIME * z**2 - 3, BIG * y**2 - PRIME * x * z + 1, x * y * z - BIG],
])
def test_bases_with_large_coefficients_match_sympy(order, system):
    p = q.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    gens = system(x, y, z)
    b = q.GroebnerBasis.compute(gens, [x, y, z], order)
    expect_same_ideal_as_sympy(p, b, gens, [x, y, z], order)


def test_constant_divisors_are_coefficients():
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    b = q.GroebnerBasis.compute([x / 2 - 1], [x])
    assert len(b) == 1 and b.contains(x - 2) and not b.contains(x - 1)
    assert q.solve([x / 2 - 1], [x]) == [{x: p.integer(2)}]
    # (2·3)^(-2) is the rational 1/36; a negative power of a variable or of
    # zero is refused.
    b = q.GroebnerBasis.compute([x * (p.integer(2) * 3) ** -2 - y], [x, y])
    assert b.contains(x - 36 * y)
    for bad, text in [(x**-1 + 1, "negative exponent -1 in polynomial"),
                      ((x + 1) ** -2, "negative exponent -2 in polynomial"),
                      (x * (p.integer(2) - 2) ** -1, "division by zero in polynomial")]:
        with pytest.raises(ValueError, match=f"^{text}$"):
            q.GroebnerBasis.compute([bad], [x, y])


def test_one_variable_ideal_with_a_huge_exponent_is_a_gcd():
    p = q.ExprPool()
    x = p.symbol("x")
    b = q.GroebnerBasis.compute([x**(2**31) - 1, x**3 - 1], [x])
    assert len(b) == 1 and b.contains(x - 1)


HOSTILE = {
    # A Horner-like chain 50000 deep: 25001 terms, each level read once.
    "chain": "e = x\nfor i in range(50000):\n    e = e * x if i % 2 else e + 1\n"
             "b = q.GroebnerBasis.compute([e], [x]); assert len(b) == 1",
    # A sum of 60000 terms converts in n log n.
    "wide": "e = p.add([p.integer(i % 5 + 1) * x**i for i in range(60000)])\n"
            "b = q.GroebnerBasis.compute([e], [x]); assert len(b) == 1",
    # Ten thousand linear equations in ten thousand variables: refused by
    # the conversion's size bound before the vectors are built.
    "many": "V = [p.symbol(f'v{i}') for i in range(10000)]\n"
            "try:\n    q.GroebnerBasis.compute([V[i] - V[(i + 1) % 10000] - 1 for i in range(10000)], V)\n"
            "except ValueError as e:\n    assert 'exponent entries' in str(e)\nelse:\n    raise AssertionError",
}


@pytest.mark.parametrize("case", sorted(HOSTILE))
def test_hostile_conversions_end_in_bounded_memory(case):
    code = "import quenlith as q\np = q.ExprPool(); x = p.symbol('x')\n" + HOSTILE[case]
    limit = "import resource; resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
    r = subprocess.run([sys.executable, "-c", limit + code], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
