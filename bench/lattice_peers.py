"""LLL reduction and integer relations against python-flint and mpmath.

(a) LLL at δ = 0.99 against python-flint's fmpz_mat.lll (FLINT's own η is
    0.51, ours 1/2, so the two reduced bases differ), CPU time, each run of
    ours paired with one of the peer and the pairs interleaved; a row prints
    the median times and the median of the per-pair ratios. The lattices:
    - ill-conditioned: rows [P, 0, …, 0] and [r_i, e_i] (n rows of n
      entries), P = 2^b + 181, r_i drawn by random.Random(n).randrange(P);
      b = 400 at n = 20 … 80, and b = 200 and 800 at n = 60;
    - knapsack: rows [e_i | w_i], weights below 2^62 (n = 20 … 140) and of
      n + 20 bits (n = 80 … 140);
    - random n×n with 10-, 30- and 50-bit entries;
    - scrambled: a short basis (entries in [−9, 9], nonsingular) under
      random row operations b_i += c·b_j (|c| ≤ 3) until an entry has 200
      bits (n = 20 … 80) or 300 bits (n = 60), at δ = 3/4 and 0.99.
(b) guess_relation on the relations of tests/lattice (constants given as
    230-digit strings, 664 bits) against mpmath.pslq at the same precision.
Each result is checked: the reduced basis of the same lattice (equal Gram
determinant; for the scrambled rows, equal Hermite normal forms, and both
bases reduced by an exact integral test, FLINT's for its η) and a relation
that matches mpmath's up to sign.

Run pinned to one core, with PYTHONPATH=build/dev/python:
    taskset -c 5 .venv/bin/python bench/lattice_peers.py [--runs N] [FAMILY …]
FAMILY picks rows by the start of their name ("ill", "knapsack", "random",
"scrambled", "relation"); peers installed in the venv, each skipped when missing."""

import argparse
import random
import statistics
import sys
from fractions import Fraction
from pathlib import Path

import quenlith as q
# python-flint (None when missing) and the timers.
from matrix_peers import flint
from timing import best, cpu_timed, interleaved

try:
    import mpmath
except ImportError:
    mpmath = None


def row(name, t_ours, peer, t_peer, ratio=None):
    text = f"{name:<34} quenlith {t_ours * 1e3:10.2f} ms"
    if t_peer is None:
        text += f"  {peer} absent"
    else:
        ratio = t_ours / t_peer if ratio is None else ratio
        text += f"  {peer} {t_peer * 1e3:10.2f} ms  (quenlith / {peer} = {ratio:7.2f})"
    print(text, flush=True)


def ill_conditioned(n, b):
    p = 2**b + 181
    rng = random.Random(n)
    return [[p] + [0] * (n - 1)] + [[rng.randrange(p)] + [int(i == j) for j in range(n - 1)]
                                    for i in range(n - 1)]


def knapsack(n, bits=62):
    rng = random.Random(n)
    return [[int(i == j) for j in range(n)] + [rng.randrange(1, 2**bits)] for i in range(n)]


def random_square(n, bits=30):
    rng = random.Random(n)
    return [[rng.randrange(-2**bits, 2**bits) for _ in range(n)] for _ in range(n)]


def scrambled(n, bits):
    rng = random.Random(1000 * n + bits)
    while True:
        rows = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
        if flint is None or flint.fmpz_mat(rows).det() != 0:
            break
    top = 0
    while top < bits:
        i, j = rng.sample(range(n), 2)
        c = rng.choice((-1, 1)) * rng.randint(1, 3)
        rows[i] = [a + c * b for a, b in zip(rows[i], rows[j])]
        top = max(top, max(abs(x) for x in rows[i]).bit_length())
    return rows


TESTS = Path(__file__).resolve().parent.parent / "tests" / "lattice"


def reduced_exactly(rows, delta, eta):
    """Whether rows satisfy the size condition |μ| ≤ η and the Lovász
    condition for δ, on the integral Gram–Schmidt data (d, λ = d·μ) of the
    lattice tests."""
    sys.path.insert(0, str(TESTS))
    from test_lattice_lll import integral_gram_schmidt

    n = len(rows)
    d, lam = integral_gram_schmidt(rows)
    return (all(x > 0 for x in d)
            and all(abs(lam[k][j]) <= eta * d[j + 1] for k in range(n) for j in range(k))
            and all(d[k + 1] * d[k - 1] + lam[k][k - 1] ** 2 >= delta * d[k] ** 2 for k in range(1, n)))


def lll_cases():
    for n in (20, 40, 60, 80):
        yield f"ill-conditioned b=400 n={n}", ill_conditioned(n, 400)
    for b in (200, 800):
        yield f"ill-conditioned b={b} n=60", ill_conditioned(60, b)
    for n in (20, 40, 60, 80, 100, 120, 140):
        yield f"knapsack 62-bit n={n}", knapsack(n)
    for n in (80, 100, 120, 140):
        yield f"knapsack (n+20)-bit n={n}", knapsack(n, n + 20)
    for n in (100,):
        yield f"random 10-bit n={n}", random_square(n, 10)
    for n in (20, 40, 60, 80, 96, 100, 112, 128, 144, 160):
        yield f"random 30-bit n={n}", random_square(n)
    for n in (100,):
        yield f"random 50-bit n={n}", random_square(n, 50)
    for delta in ((3, 4), (99, 100)):
        for n, bits in ((20, 200), (40, 200), (60, 200), (80, 200), (60, 300)):
            yield f"scrambled {bits}-bit n={n} δ={delta[0]}/{delta[1]}", scrambled(n, bits), delta


def lll_rows(families, runs):
    print(f"LLL at δ = 0.99 unless named (CPU time, median of {runs} interleaved pairs)")
    for name, rows, *delta in lll_cases():
        if families and not any(name.startswith(f) for f in families):
            continue
        num, den = delta[0] if delta else (99, 100)
        reduced = q.lat_lll_reduce_rows(rows, num, den)
        if flint is None:
            t = statistics.median(cpu_timed(lambda: q.lat_lll_reduce_rows(rows, num, den))() for _ in range(runs))
            row(f"LLL {name}", t, "python-flint", None)
            continue
        m = flint.fmpz_mat(rows)
        gram = lambda a: (a * a.transpose()).det()
        assert gram(flint.fmpz_mat(reduced)) == gram(m)
        if delta:
            theirs = m.lll(delta=num / den)
            assert flint.fmpz_mat(reduced).hnf() == theirs.hnf() == m.hnf()
            peer = [[int(theirs[i, j]) for j in range(theirs.ncols())] for i in range(theirs.nrows())]
            assert reduced_exactly(reduced, Fraction(num, den), Fraction(1, 2))
            assert reduced_exactly(peer, Fraction(num / den), Fraction(51, 100))
        t_ours, t_peer, ratio = interleaved(cpu_timed(lambda: q.lat_lll_reduce_rows(rows, num, den)),
                                            cpu_timed(lambda: m.lll(delta=num / den)), runs)
        row(f"LLL {name}", t_ours, "python-flint", t_peer, ratio)


def relation_rows():
    sys.path.insert(0, str(TESTS))
    from test_lattice_relation import RELATIONS, digits

    for k, (constants, relation) in enumerate(RELATIONS):
        strings = [digits(f) for f in constants]
        got = q.guess_relation(strings, 664)
        assert got in (relation, [-x for x in relation])
        t_ours = best(lambda: q.guess_relation(strings, 664))
        t_peer = None
        if mpmath is not None:
            with mpmath.workprec(664):
                xs = [mpmath.mpf(s) for s in strings]
                peer = mpmath.pslq(xs, maxcoeff=10**6, maxsteps=10**5)
                assert peer in (relation, [-x for x in relation])
                t_peer = best(lambda: mpmath.pslq(xs, maxcoeff=10**6, maxsteps=10**5))
        row(f"relation {k} (n={len(strings)})", t_ours, "mpmath.pslq", t_peer)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("families", nargs="*")
    args = parser.parse_args()
    lll_rows(args.families, args.runs)
    if not args.families or any("relation".startswith(f) for f in args.families):
        relation_rows()
