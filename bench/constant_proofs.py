"""The cost of the proofs on constant-heavy input: each call on constants
c_k = sqrt(k + 1) + log(k + 2) against the same call with symbols a_k in
their place (integers for the limit), whose parts need no proof.

(d) diff(u, x) for u = sum of c_k x^k sin(x), k <= K, K = 10, 20, 40, 80;
(s) series(u, x, 0, 10) for the same u, K = 10 and 20;
(i) integrate(sum of c_k x^k, x), K = 10 and 40;
(l) limit((c_1 x^2 + x)/(c_2 x^2 + 1), x, oo), against 2 and 3 for c_1, c_2.

Each call builds its input in a fresh pool, so that no proof kept by an
earlier call is reused; only the call is timed, in CPU time. Every row is
timed in 21 runs, the constant and the symbol side in turn; it shows the
median times and the median of the per-run ratios constant/symbol.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/constant_proofs.py
(pass "diff", "series", "integrate" or "limit" to run one part only). With
--before DIR (the python directory of another build, as of main) each part
runs under that build in a child process and then here, in turn, and the
two ratios are shown side by side."""

import os
import subprocess
import sys
import time

import quenlith as q
from timing import interleaved

RUNS = 21


def coefficients(pool, count, constants):
    i = pool.integer
    if constants:
        return [q.sqrt(i(k + 1)) + q.log(i(k + 2)) for k in range(count)]
    return [pool.symbol(f"a{k}") for k in range(count)]


def row(name, make):
    """One row: `make(constants)` builds a fresh input and returns the call."""
    def side(constants):
        def run():
            call = make(constants)
            t0 = time.process_time()
            call()
            return time.process_time() - t0
        return run

    tc, ts, ratio = interleaved(side(True), side(False), RUNS)
    print(f"{name:28s} constants {tc * 1e3:8.3f} ms   symbols {ts * 1e3:8.3f} ms   ratio {ratio:5.2f}", flush=True)


def sum_of_terms(k_max, constants, with_sin):
    pool = q.ExprPool()
    x = pool.symbol("x")
    terms = pool.integer(0)
    for k, c in enumerate(coefficients(pool, k_max + 1, constants)):
        term = c * x ** pool.integer(k)
        terms = terms + (term * q.sin(x) if with_sin else term)
    return pool, x, terms


def diff_rows():
    for k_max in (10, 20, 40, 80):
        def make(constants, k_max=k_max):
            _, x, u = sum_of_terms(k_max, constants, True)
            return lambda: q.diff(u, x)
        row(f"diff K={k_max}", make)


def series_rows():
    for k_max in (10, 20):
        def make(constants, k_max=k_max):
            pool, x, u = sum_of_terms(k_max, constants, True)
            return lambda: q.series(u, x, pool.integer(0), 10)
        row(f"series K={k_max}", make)


def integrate_rows():
    for k_max in (10, 40):
        def make(constants, k_max=k_max):
            _, x, u = sum_of_terms(k_max, constants, False)
            return lambda: q.integrate(u, x)
        row(f"integrate K={k_max}", make)


def limit_rows():
    def make(constants):
        pool = q.ExprPool()
        x, i = pool.symbol("x"), pool.integer
        if constants:
            c1, c2 = coefficients(pool, 3, True)[1:]
        else:
            c1, c2 = i(2), i(3)
        e = (c1 * x**2 + x) / (c2 * x**2 + 1)
        return lambda: q.limit(e, x, pool.pos_infinity())
    row("limit at oo", make)


PARTS = {"diff": diff_rows, "series": series_rows, "integrate": integrate_rows, "limit": limit_rows}

def side_by_side(before, parts):
    """Each part under the build in `before`, then under this one; a row's
    figures are its constant and symbol times and their ratio."""
    here = os.path.dirname(os.path.abspath(__file__))
    print(f"{'':28s} {'before':>8s} {'after':>8s}", flush=True)
    for part in parts:
        rows = []
        for path in (before, None):
            env = dict(os.environ)
            if path is not None:
                env["PYTHONPATH"] = os.pathsep.join([path, here])
            out = subprocess.run([sys.executable, os.path.abspath(__file__), part], env=env, check=True,
                                 capture_output=True, text=True).stdout
            rows.append([(line[:28].strip(), float(line.split()[-1])) for line in out.splitlines() if "ratio" in line])
        for (name, old), (_, new) in zip(*rows):
            print(f"{name:28s} {old:8.2f} {new:8.2f}", flush=True)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--before"]:
        side_by_side(args[1], args[2:] or list(PARTS))
    else:
        for part in args or list(PARTS):
            PARTS[part]()
