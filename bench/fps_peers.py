"""Lazy power series against sympy's series and python-flint's fmpq_series.

(a) the first 1,000 coefficients of exp(x) * sin(x) / (1 - x), built from the
    constructors (quenlith: Fps.exp_series().mul(Fps.sin_series()).div(...));
(b) the first 120 coefficients of the reversion of sin(x) + x^2 (asin-like);
(c) exp∘sin by compose and the reversion of sin(x) + x^2 against
    python-flint, timed in runs taken in turn (median times, median of the
    per-run ratios): at 500 and 1000 terms through Fps (whose compose and
    revert stop at 1001 coefficients), and at 500, 1000, 2000 and 4000 terms
    on the core's series type by bench/qseries_bench (built with
    -DQUENLITH_BUILD_BENCH=ON into build/bench, or named by QSERIES_BENCH),
    against python-flint up to its list of fmpq coefficients. Prints the
    growth exponent of each side between consecutive sizes and over the
    whole range. 4000 terms take minutes of python-flint per run; --quick
    stops at 2000.

Each quenlith timing builds fresh series, so nothing comes from a cache of an
earlier run. sympy is far slower, so it gets fewer terms, and the ratio
against it compares quenlith at that same count.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/fps_peers.py
(peers installed in the venv; each is skipped when missing)."""

import math
from fractions import Fraction

import quenlith
from timing import best_with_value, interleaved, timed

try:
    import flint
except ImportError:
    flint = None
try:
    import sympy
except ImportError:
    sympy = None

Fps = quenlith.Fps


def best(f, reps=3):
    return best_with_value(f, reps)


def q_product(n):
    f = Fps.exp_series().mul(Fps.sin_series()).div(Fps.from_poly([1, -1]))
    return f.coeffs(n)


def q_revert(n):
    f = Fps.sin_series().add(Fps.from_poly([0, 0, 1]))
    return f.revert().coeffs(n)


def flint_coeffs(n, build):
    """The first n coefficients of build(x) in fmpq_series at precision n."""
    ctx = flint.ctx
    old = ctx.cap
    ctx.cap = n
    try:
        cs = build(flint.fmpq_series([0, 1])).coeffs()
        return [Fraction(int(c.p), int(c.q)) for c in cs] + [0] * (n - len(cs))
    finally:
        ctx.cap = old


def flint_product(n):
    return flint_coeffs(n, lambda x: x.exp() * x.sin() / flint.fmpq_series([1, -1]))


def flint_revert(n):
    return flint_coeffs(n, lambda x: (x.sin() + x * x).reversion())


def sympy_product(n):
    x = sympy.Symbol("x")
    s = sympy.series(sympy.exp(x) * sympy.sin(x) / (1 - x), x, 0, n).removeO()
    p = sympy.Poly(s, x)
    return [p.coeff_monomial(x**i) for i in range(n)]


def sympy_revert(n):
    x, y = sympy.symbols("x y")
    # Reversion by fixed-point iteration on truncated polynomials.
    f = sympy.Poly(sympy.series(sympy.sin(x) + x**2, x, 0, n).removeO(), x)
    r = sympy.Poly(x, x)
    for _ in range(n):
        comp = sympy.Poly(sympy.expand(f.as_expr().subs(x, r.as_expr())), x)
        comp = sympy.Poly(sum(comp.coeff_monomial(x**i) * x**i for i in range(n)), x)
        nr = sympy.Poly(sympy.expand(r.as_expr() - (comp.as_expr() - x)), x)
        nr = sympy.Poly(sum(nr.coeff_monomial(x**i) * x**i for i in range(n)), x)
        if nr == r:
            break
        r = nr
    return [r.coeff_monomial(x**i) for i in range(n)]


def q_compose(n):
    return Fps.exp_series().compose(Fps.sin_series()).coeffs(n)


def exponent(n0, t0, n1, t1):
    return math.log(t1 / t0) / math.log(n1 / n0)


def print_growth(name, times):
    """times: (n, quenlith, python-flint) in increasing n."""
    steps = [f"{a[0]}..{b[0]}: {exponent(a[0], a[1], b[0], b[1]):.2f} against {exponent(a[0], a[2], b[0], b[2]):.2f}"
             for a, b in zip(times, times[1:])]
    if len(times) > 2:
        (n0, q0, f0), (n1, q1, f1) = times[0], times[-1]
        steps.append(f"{n0}..{n1}: {exponent(n0, q0, n1, q1):.2f} against {exponent(n0, f0, n1, f1):.2f}")
    print(f"  {name} growth exponent quenlith against python-flint, " + ", ".join(steps))


ROWS = [("exp∘sin by compose", "compose", lambda x: x.exp()(x.sin())),
        ("revert(sin(x) + x^2)", "revert", lambda x: (x.sin() + x * x).reversion())]


def flint_raw(n, build):
    """python-flint's result at precision n as its list of fmpq."""
    ctx = flint.ctx
    old = ctx.cap
    ctx.cap = n
    try:
        return build(flint.fmpq_series([0, 1])).coeffs()
    finally:
        ctx.cap = old


def growth_fps():
    for (name, _, build), q in zip(ROWS, (q_compose, q_revert)):
        assert [Fraction(v) for v in q(300)] == flint_coeffs(300, build), "python-flint disagrees"
        times = []
        for n in (500, 1000):
            tq, tf, ratio = interleaved(timed(lambda: q(n)), timed(lambda: flint_coeffs(n, build)), 5)
            times.append((n, tq, tf))
            print(f"{name}, {n} terms by Fps: quenlith {tq:.3f}s, python-flint {tf:.3f}s, ratio {ratio:.2f}")
        print_growth(name, times)


def growth_core(quick):
    import os
    import subprocess
    from pathlib import Path

    exe = os.environ.get("QSERIES_BENCH") or str(Path(__file__).resolve().parent.parent / "build/bench/bench/qseries_bench")
    if not Path(exe).exists():
        print(f"(core rows skipped: no {exe})")
        return

    def core(op, n):
        out = subprocess.run([exe, op, str(n)], capture_output=True, text=True, check=True).stdout.split()
        return float(out[0])

    for name, op, build in ROWS:
        times = []
        for n, runs in ((500, 5), (1000, 5), (2000, 3), (4000, 1)):
            if quick and n > 2000:
                break
            tq, tf, ratio = interleaved(lambda: core(op, n), timed(lambda: flint_raw(n, build)), runs)
            times.append((n, tq, tf))
            print(f"{name}, {n} terms in the core: quenlith {tq:.3f}s, python-flint {tf:.3f}s, ratio {ratio:.2f} "
                  f"({runs} run{'s' if runs > 1 else ''})", flush=True)
        print_growth(name, times)


def main():
    for name, q, fl, sp, n, n_sympy in [
        ("exp*sin/(1-x), 1000 coefficients", q_product, flint_product, sympy_product, 1000, 40),
        ("revert(sin(x) + x^2), 120 coefficients", q_revert, flint_revert, sympy_revert, 120, 8),
    ]:
        tq, vq = best(lambda: q(n))
        print(f"{name}: quenlith {tq:.4f}s")
        if fl is not None and flint is not None:
            tf, vf = best(lambda: fl(n))
            assert [Fraction(v) for v in vq] == vf, "python-flint disagrees"
            print(f"  python-flint {tf:.4f}s  ratio quenlith/flint {tq / tf:.1f}")
        if sympy is not None:
            ts, vs = best(lambda: sp(n_sympy), reps=1)
            assert [Fraction(v) for v in vq[:n_sympy]] == [Fraction(int(sympy.numer(c)), int(sympy.denom(c))) for c in vs]
            tq_small, _ = best(lambda: q(n_sympy))
            print(f"  sympy ({n_sympy} terms) {ts:.4f}s  quenlith at {n_sympy} terms {tq_small:.5f}s, "
                  f"ratio sympy/quenlith {ts / tq_small:.0f}")


if __name__ == "__main__":
    import sys

    main()
    if flint is not None:
        growth_fps()
        growth_core("--quick" in sys.argv[1:])
