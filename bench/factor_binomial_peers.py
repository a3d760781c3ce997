"""UniPoly.factor_z against python-flint's fmpz_poly.factor on binomials.

x^n - 1, x^n + 1 and x^n - 2 at n = 120, 360 and 720, and each times a
fixed random factor of degree 20: the inputs whose factors split modulo
every prime into many small pieces, which a general factoriser has to
recombine. Both sides get the polynomial already built (quenlith a UniPoly,
python-flint an fmpz_poly) and every answer is checked against the other's.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/factor_binomial_peers.py
(python-flint installed in the venv). Each row is timed in 7 runs, quenlith's
and python-flint's in turn: the median times and the median of the per-run
ratios quenlith/python-flint.
"""

import random

import quenlith as q
from timing import interleaved, timed

try:
    import flint
except ImportError:
    flint = None

RUNS = 7


def product(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] += u * v
    return out


def cases():
    rng = random.Random(59)
    r = [rng.randint(-9, 9) for _ in range(20)] + [1]
    for n in (120, 360, 720):
        for c0, name in ((-1, f"x^{n} - 1"), (1, f"x^{n} + 1"), (-2, f"x^{n} - 2")):
            b = [c0] + [0] * (n - 1) + [1]
            yield name, b
            yield f"({name}) R", product(b, r)


def main():
    pool = q.ExprPool()
    x = pool.symbol("x")
    print("factor_z (median ms; ratio = median of quenlith/python-flint per run)")
    for name, c in cases():
        p = q.UniPoly.from_coefficients([pool.integer(v) for v in c], x)
        tq_only = timed(p.factor_z)
        if flint is None:
            print(f"    {name:18s} quenlith {tq_only() * 1e3:9.2f} ms (python-flint missing: no peer)")
            continue
        fp = flint.fmpz_poly(c)
        got = sorted((g.coefficients(), k) for g, k in p.factor_z().factor_list())
        unit, ref = fp.factor()
        assert got == sorted(([int(v) for v in g.coeffs()], k) for g, k in ref), name
        assert int(p.factor_z().unit) == int(unit), name
        tq, tf, ratio = interleaved(tq_only, timed(fp.factor), RUNS)
        print(f"    {name:18s} quenlith {tq * 1e3:9.2f} ms, python-flint {tf * 1e3:9.2f} ms, ratio {ratio:6.3f}")


if __name__ == "__main__":
    main()
