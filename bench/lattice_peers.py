"""LLL reduction and integer relations against python-flint and mpmath.

(a) LLL of knapsack lattices (rows e_i followed by a weight below 2^62, so
    every entry fits in 64 bits) of dimension 20 and 40 against
    python-flint's fmpz_mat.lll at δ = 0.99 for both (FLINT's own η is
    0.51, ours 1/2). quenlith reduces in exact integers; FLINT's
    floating-point L² reduction is the practical limit here.
(b) guess_relation on the relations of tests/lattice (constants given as
    230-digit strings, 664 bits) against mpmath.pslq at the same precision.
Each result is checked: the reduced basis of the same lattice (equal Gram
determinant) and a relation that matches mpmath's up to sign.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/lattice_peers.py
(peers installed in the venv; each is skipped when missing)."""

import random
import sys
from pathlib import Path

import quenlith as q
# python-flint (None when missing) and the best-of-n timer of the matrix
# benchmark.
from matrix_peers import best, flint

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


def lll_rows():
    for n in (20, 40):
        rows = knapsack(n, n)
        reduced = q.lat_lll_reduce_rows(rows, 99, 100)
        t_ours = best(lambda: q.lat_lll_reduce_rows(rows, 99, 100))
        t_peer = None
        if flint is not None:
            m = flint.fmpz_mat(rows)
            t_peer = best(lambda: m.lll(delta=0.99))
            gram = lambda a: (a * a.transpose()).det()
            assert gram(flint.fmpz_mat(reduced)) == gram(m)
        row(f"LLL knapsack n={n}", t_ours, "python-flint", t_peer)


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
