"""factor_z against python-flint on inputs with many factors modulo every
prime that are not binomials.

(b) MultiPoly.factor_z of X^n - Y^n against fmpz_mpoly.factor, n = 60 … 360;
(s) UniPoly.factor_z of the Swinnerton-Dyer polynomials S_5 … S_8 (degree
    32 … 256, irreducible, 2^(k-1) factors modulo every prime);
(t) (x + 1)^n - 1, n = 120 … 480 (a binomial after a shift);
(c) (x^n - 1)∘(x^2 + x + 1), the composition, n = 60 … 360;
against fmpz_poly.factor for the last three. Both sides get the polynomial
already built; every answer is checked against the other's (the same unit
and the same factors with the same multiplicities).

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/factor_peers.py
[b|s|t|c ...] (python-flint on the path). Each row is timed in turn,
quenlith's and python-flint's, over 7 runs (3 for the rows where
python-flint takes seconds): the median times and the median of the
per-run ratios quenlith/python-flint.
"""

import sys

import quenlith as q
from timing import interleaved, timed

try:
    import flint
except ImportError:
    flint = None


def runs_for(seconds):
    return 3 if seconds > 0.5 else 7


def report(name, tq_only, tf_only, expected_seconds):
    if tf_only is None:
        print(f"    {name:26s} quenlith {tq_only() * 1e3:9.2f} ms (python-flint missing: no peer)")
        return
    tq, tf, ratio = interleaved(tq_only, tf_only, runs_for(expected_seconds))
    print(f"    {name:26s} quenlith {tq * 1e3:9.2f} ms, python-flint {tf * 1e3:9.2f} ms, ratio {ratio:6.3f}",
          flush=True)


def univariate_row(pool, x, name, coeffs):
    p = q.UniPoly.from_coefficients([pool.integer(v) for v in coeffs], x)
    if flint is None:
        report(name, timed(p.factor_z), None, 0)
        return
    fp = flint.fmpz_poly(coeffs)
    f = p.factor_z()
    got = sorted((g.coefficients(), k) for g, k in f.factor_list())
    unit, ref = fp.factor()
    assert got == sorted(([int(v) for v in g.coeffs()], k) for g, k in ref), name
    assert int(f.unit) == int(unit), name
    report(name, timed(p.factor_z), timed(fp.factor), 1.0 if len(coeffs) > 200 else 0)


def bivariate(ns):
    print("(b) MultiPoly.factor_z of X^n - Y^n (median ms; ratio = median of quenlith/python-flint per run)")
    pool = q.ExprPool()
    X, Y = pool.symbol("X"), pool.symbol("Y")
    for n in ns:
        m = q.MultiPoly.from_symbolic(X ** pool.integer(n) - Y ** pool.integer(n), [X, Y])
        if flint is None:
            report(f"X^{n} - Y^{n}", timed(m.factor_z), None, 0)
            continue
        ctx = flint.fmpz_mpoly_ctx.get(("X", "Y"), "lex")
        Xf, Yf = ctx.gens()
        fe = Xf ** n - Yf ** n
        f = m.factor_z()
        unit, ref = fe.factor()
        env = {"X": X, "Y": Y}
        theirs = [(q.MultiPoly.from_symbolic(eval(str(g).replace("^", "**"), env), [X, Y]), k) for g, k in ref]
        assert int(f.unit) == int(unit) and len(theirs) == len(f.factor_list()), n
        for g, k in f.factor_list():
            assert any((g - t).is_zero() and k == kt for t, kt in theirs), n
        report(f"X^{n} - Y^{n}", timed(m.factor_z), timed(fe.factor), 1.0 if n > 240 else 0)


def swinnerton_dyer(ks):
    print("(s) UniPoly.factor_z of the Swinnerton-Dyer polynomial S_k")
    pool = q.ExprPool()
    x = pool.symbol("x")
    for k in ks:
        if flint is None:
            print("    (python-flint missing: it builds the inputs)")
            return
        univariate_row(pool, x, f"S_{k} (degree {2 ** k})", [int(v) for v in flint.fmpz_poly.swinnerton_dyer(k).coeffs()])


def binomial_power(n):
    out = [0] * (n + 1)
    c = 1
    for i in range(n + 1):
        out[i] = c
        c = c * (n - i) // (i + 1)
    return out


def shifted(ns):
    print("(t) UniPoly.factor_z of (x + 1)^n - 1")
    pool = q.ExprPool()
    x = pool.symbol("x")
    for n in ns:
        c = binomial_power(n)
        c[0] -= 1
        univariate_row(pool, x, f"(x + 1)^{n} - 1", c)


def composed(ns):
    print("(c) UniPoly.factor_z of (x^n - 1)∘(x^2 + x + 1)")
    pool = q.ExprPool()
    x = pool.symbol("x")
    for n in ns:
        # (x^2 + x + 1)^n - 1 by repeated products of the coefficient lists.
        acc = [1]
        for _ in range(n):
            nxt = [0] * (len(acc) + 2)
            for i, v in enumerate(acc):
                nxt[i] += v
                nxt[i + 1] += v
                nxt[i + 2] += v
            acc = nxt
        acc[0] -= 1
        univariate_row(pool, x, f"(x^{n} - 1)∘(x^2 + x + 1)", acc)


def main():
    which = set(sys.argv[1:]) or {"b", "s", "t", "c"}
    if "b" in which:
        bivariate([60, 120, 180, 240, 360])
    if "s" in which:
        swinnerton_dyer([5, 6, 7, 8])
    if "t" in which:
        shifted([120, 240, 360, 480])
    if "c" in which:
        composed([60, 120, 240, 360])


if __name__ == "__main__":
    main()
