"""LLL reduction and integer relations against python-flint and mpmath.

(a) LLL at δ = 0.99 against python-flint's fmpz_mat.lll (FLINT's own η is
    0.51, ours 1/2, so the two reduced bases differ) on knapsack lattices
    (rows e_i followed by a weight below 2^62), n = 20 … 140, and on random
    n×n lattices with 30-bit entries, n = 20 … 160 (past some 90 rows the
    floats' running error bounds no longer decide and the bound from the
    backward error takes over); the median of five runs interleaved with
    the peer.
(b) guess_relation on the relations of tests/lattice (constants given as
    230-digit strings, 664 bits) against mpmath.pslq at the same precision.
Each result is checked: the reduced basis of the same lattice (equal Gram
determinant) and a relation that matches mpmath's up to sign.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/lattice_peers.py
(peers installed in the venv; each is skipped when missing)."""

import random
import statistics
import sys
import time
from pathlib import Path

import quenlith as q
# python-flint (None when missing) and the best-of-n timer.
from matrix_peers import flint
from timing import best

try:
    import mpmath
except ImportError:
    mpmath = None


def row(name, t_ours, peer, t_peer):
    text = f"{name:<34} quenlith {t_ours * 1e3:10.2f} ms"
    if t_peer is None:
        text += f"  {peer} absent"
    else:
        text += f"  {peer} {t_peer * 1e3:10.2f} ms  (quenlith / {peer} = {t_ours / t_peer:7.1f})"
    print(text)


def knapsack(n, seed):
    rng = random.Random(seed)
    return [[int(i == j) for j in range(n)] + [rng.randrange(1, 2**62)] for i in range(n)]


def random_square(n, seed):
    rng = random.Random(seed)
    return [[rng.randrange(-2**30, 2**30) for _ in range(n)] for _ in range(n)]


def clock(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def lll_rows(runs=5):
    print(f"LLL at δ = 0.99 (median of {runs} interleaved runs)")
    sizes = {"knapsack": (20, 40, 60, 80, 100, 120, 140),
             "random 30-bit": (20, 40, 60, 80, 96, 100, 112, 128, 144, 160)}
    for name, make in (("knapsack", knapsack), ("random 30-bit", random_square)):
        for n in sizes[name]:
            rows = make(n, n)
            reduced = q.lat_lll_reduce_rows(rows, 99, 100)
            m = flint.fmpz_mat(rows) if flint is not None else None
            if m is not None:
                gram = lambda a: (a * a.transpose()).det()
                assert gram(flint.fmpz_mat(reduced)) == gram(m)
            ours, peer = [], []
            for _ in range(runs):
                ours.append(clock(lambda: q.lat_lll_reduce_rows(rows, 99, 100)))
                if m is not None:
                    peer.append(clock(lambda: m.lll(delta=0.99)))
            t_peer = statistics.median(peer) if peer else None
            row(f"LLL {name} n={n}", statistics.median(ours), "python-flint", t_peer)


def relation_rows():
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "lattice"))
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
    lll_rows()
    relation_rows()
