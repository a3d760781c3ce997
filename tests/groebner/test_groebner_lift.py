"""Bases lifted from word primes, refereed by sympy: random small systems in
every order through both entry points, the one-dimensional lex system that
used to run into the storage bound, zero-dimensional lex bases through FGLM
and coefficients chosen so that the first primes lie."""
import random
import time

import pytest

import quenlith as q
from test_groebner_engine import expect_same_ideal_as_sympy, sample_polynomials

# The primes a lift takes first, from 2^31 down.
FIRST_PRIMES = [2147483647, 2147483629, 2147483587, 2147483579, 2147483563,
                2147483549, 2147483543, 2147483497, 2147483489, 2147483477]
Q = 1
for _p in FIRST_PRIMES:
    Q *= _p


def random_system(p, syms, seed):
    rng = random.Random(seed)
    gens = []
    for _ in range(rng.randrange(2, 4)):
        f = p.integer(0)
        for _ in range(rng.randrange(2, 5)):
            t = p.rational(rng.randrange(-5, 6), rng.randrange(1, 7))
            for s in syms:
                t = t * s**rng.randrange(3)
            f = f + t
        gens.append(f)
    return gens


def symbols(p, n):
    return [p.symbol(f"x{i}") for i in range(n)]


@pytest.mark.parametrize("method", ["compute", "compute_f5"])
@pytest.mark.parametrize("order", ["lex", "grlex", "grevlex"])
def test_random_systems_match_sympy(method, order):
    for seed in range(6):
        p = q.ExprPool()
        syms = symbols(p, 3)
        gens = random_system(p, syms, 100 * seed + len(order))
        b = getattr(q.GroebnerBasis, method)(gens, syms, order)
        expect_same_ideal_as_sympy(p, b, gens, syms, order)


def test_one_dimensional_lex_system_matches_sympy():
    # Exact lex Buchberger ran 50 s into the storage bound here.
    p = q.ExprPool()
    x0, x1, x2 = syms = symbols(p, 3)
    r = p.rational
    gens = [r(-3, 2) * x0**2 + r(2, 3) * x0 * x2**2 + x1**2 * x2 - r(5, 2) * x1,
            x0 * x1**2 + r(1, 3) * x0 * x1 + r(3, 2) * x0 * x2 - 3 * x0 + x1,
            x0**2 * x2 - r(5, 3) * x0**2 - 3 * x1]
    for method in ("compute", "compute_f5"):
        b = getattr(q.GroebnerBasis, method)(gens, syms, "lex")
        expect_same_ideal_as_sympy(p, b, gens, syms, "lex")


@pytest.mark.parametrize("system", [
    # katsura-3: shape position, 8 solutions.
    lambda a, b, c, d: [a + 2*b + 2*c + 2*d - 1, a**2 + 2*b**2 + 2*c**2 + 2*d**2 - a,
                        2*a*b + 2*b*c + 2*c*d - b, b**2 + 2*a*c + 2*b*d - c],
    # Not radical and not in shape position.
    lambda a, b, c, d: [a**2 - 2*b*c, b**2 - c, c**3 + d - 1, d**2 - a*b, a*d],
])
def test_zero_dimensional_lex_bases_match_sympy(system):
    p = q.ExprPool()
    syms = symbols(p, 4)
    gens = system(*syms)
    b = q.GroebnerBasis.compute(gens, syms, "lex")
    expect_same_ideal_as_sympy(p, b, gens, syms, "lex")


@pytest.mark.parametrize("order", ["lex", "grevlex"])
@pytest.mark.parametrize("system", [
    # Modulo each of the first primes an S-pair vanishes, a leading
    # coefficient vanishes, or a tail coefficient does.
    lambda x, y, z: [x**2 + Q * y * z, x * y],
    lambda x, y, z: [Q * x - 1, y**2 - x, z - 2 * y],
    lambda x, y, z: [x**2 + (Q + 1) * y - 3, y**2 + z / Q - 1, z**2 - x],
])
def test_coefficients_built_against_the_primes_match_sympy(order, system):
    p = q.ExprPool()
    syms = symbols(p, 3)
    gens = system(*syms)
    for method in ("compute", "compute_f5"):
        b = getattr(q.GroebnerBasis, method)(gens, syms, order)
        expect_same_ideal_as_sympy(p, b, gens, syms, order)


@pytest.mark.parametrize("order", ["lex", "grevlex"])
@pytest.mark.parametrize("k", [20000, 60000])
def test_huge_coefficients_are_lifted_or_computed_exactly_in_time(order, k):
    # Reconstruction was tried every sixteenth prime at any count (9.8 s at
    # k = 20000), and a basis out of the primes' reach was given to the
    # exact run only after all of them (about a minute at k = 40000).
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    big = p.integer(10) ** k
    # CPU time, which a busy machine does not stretch.
    t = time.process_time()
    b = q.GroebnerBasis.compute([x**2 - big, y - x], [x, y], order)
    elapsed = time.process_time() - t
    assert len(b) == 2
    assert b.contains(x - y) and b.contains(y**2 - big) and b.contains(x**2 - big)
    assert not b.contains(y**2 - big + 1) and not b.contains(x - big)
    assert elapsed < 5, elapsed


def expect_same_ideal(p, b, ref, gens, syms, checks=4, seed=11):
    # Membership does not depend on the order: each basis answers for
    # combinations of the generators and for polynomials off the ideal
    # alike, and the generators are members.
    for g in gens:
        assert b.contains(g)
    members = 0
    for f in sample_polynomials(p, gens, syms, checks, seed, 2):
        assert b.contains(f) == ref.contains(f)
        members += ref.contains(f)
    assert 0 < members < checks


def test_one_dimensional_lex_system_in_four_variables_answers_in_time():
    # compute ran 39-46 s in lex into the storage bound: the primes ran F4
    # in lex; sympy's reduced lex basis has 7 elements (16 s).
    p = q.ExprPool()
    x0, x1, x2, x3 = syms = symbols(p, 4)
    r = p.rational
    gens = [x0 * x1 - r(1, 3) * x0 * x3 - r(5, 3) * x1 + 2 * x3**3 - 2,
            5 * x0**2 * x3 + r(1, 3) * x0 * x1 * x2 + r(4, 3) * x1 * x3,
            x0 * x2 + x0 - r(1, 2) * x1 * x3**2 - 5 * x2 - r(1, 3)]
    grevlex = q.GroebnerBasis.compute(gens, syms, "grevlex")
    for method in ("compute", "compute_f5"):
        b = getattr(q.GroebnerBasis, method)(gens, syms, "lex")
        assert len(b) == 7
        expect_same_ideal(p, b, grevlex, gens, syms)


def cyclic(p, n):
    xs = symbols(p, n)
    eqs = [p.add([p.mul([xs[(i + j) % n] for j in range(k)]) for i in range(n)]) for k in range(1, n)]
    return xs, eqs + [p.mul(xs) - 1]


def test_f5_past_its_share_over_q_gives_the_basis_of_compute():
    # compute_f5 of cyclic-7 merged terms over Q for 67 s into the bound,
    # then ran the signature algorithm modulo primes for as long.
    p = q.ExprPool()
    xs, gens = cyclic(p, 7)
    b = q.GroebnerBasis.compute_f5(gens, xs, "grevlex")
    ref = q.GroebnerBasis.compute(gens, xs, "grevlex")
    assert len(b) == len(ref) == 209
    expect_same_ideal(p, b, ref, gens, xs)


@pytest.mark.parametrize("order", ["lex", "grlex", "grevlex"])
def test_monomials_past_a_byte_per_variable_keep_their_order(order):
    # Seven variables leave 8 or 9 bits a variable for a packed comparison;
    # a degree of 261 takes the comparison of exponents instead.
    p = q.ExprPool()
    x0, x1, x2, x3, x4, x5, x6 = syms = symbols(p, 7)
    gens = [x0**260 * x1 - x2, x1**2 - x3 * x4, x2 * x5 - x6 - 1]
    b = q.GroebnerBasis.compute(gens, syms, order)
    expect_same_ideal_as_sympy(p, b, gens, syms, order)


@pytest.mark.parametrize("order", ["grevlex", "lex"])
def test_coefficients_past_many_primes_match_sympy(order):
    # The reduced basis has 1300-bit coefficients, more than the lift takes
    # primes for before the signature run over Q is given its share.
    rng = random.Random(5)
    p = q.ExprPool()
    x, y, z = syms = symbols(p, 3)
    c = [p.rational(rng.randrange(10**200), rng.randrange(1, 10**200)) for _ in range(3)]
    gens = [x * y + c[0] * z - 1, y * z + c[1] * x - 2, z * x + c[2] * y - 3]
    b = q.GroebnerBasis.compute(gens, syms, order)
    expect_same_ideal_as_sympy(p, b, gens, syms, order)


def test_f5_in_lex_past_its_grevlex_share_gives_the_basis_of_compute():
    # Reimer-5: the signature run over Q for the GRevLex basis passes its
    # share; the Lex basis then comes from the signature run under Lex
    # modulo primes, started from the GRevLex basis of the F4 images.
    p = q.ExprPool()
    xs = symbols(p, 5)
    gens = [p.add([2 * (-1) ** i * xs[i] ** k for i in range(5)]) - 1 for k in range(2, 7)]
    b = q.GroebnerBasis.compute_f5(gens, xs, "lex")
    assert len(b) == len(q.GroebnerBasis.compute(gens, xs, "lex")) == 5
    # A reduction by the lex basis of the higher generators takes seconds.
    assert b.contains(gens[0]) and b.contains(gens[1])
    assert not b.contains(gens[0] + 1) and not b.contains(xs[4] - xs[3])
