"""Algebraic integration against sympy's integrate.

About forty integrands with one radical: square roots of polynomials of
degree 1 to 6 with rational weights, linear-fractional radicals, Euler
cases and elliptic integrals of the first and higher kinds. A side counts a
case as solved only when its antiderivative differentiates back: quenlith's
by mpmath's numerical derivative at 30 digits (the test helper), sympy's by
its own derivative at two points of the case's interval (an answer sympy
cannot evaluate there counts as solved). Per case: best time
of quenlith, sympy's time (one run, 60 s cap), their ratio where both
solve; at the end the median ratio and both solved counts.

Run with PYTHONPATH=build/dev/python:tests/integrate:bench .venv/bin/python bench/integrate_algebraic_peers.py"""

import signal
import statistics

import quenlith as q

from antiderivative import check_antiderivative_mp
from integrate_peers import SYMPY_CAP, _alarm, best, sympy_integrate_timed

try:
    import sympy
except ImportError:
    sympy = None


def rat(a, b):
    """a/b in both worlds: sympy's Rational or quenlith's."""
    return lambda lib: sympy.Rational(a, b) if lib is sympy else POOL.rational(a, b)


def sqrt(lib, e):
    return sympy.sqrt(e) if lib is sympy else q.sqrt(e)


def root(lib, e, a, b):
    return e ** (sympy.Rational(a, b) if lib is sympy else POOL.rational(a, b))


# (name, builder over (lib, x), interval where the integrand is real)
CASES = [
    ("sqrt(x+1)", lambda L, x: sqrt(L, x + 1), (0, 3)),
    ("x*sqrt(x+1)", lambda L, x: x * sqrt(L, x + 1), (0, 3)),
    ("x^3*sqrt(2x+1)", lambda L, x: x**3 * sqrt(L, 2 * x + 1), (0, 3)),
    ("1/(x*sqrt(x+3))", lambda L, x: 1 / (x * sqrt(L, x + 3)), (0.2, 3)),
    ("x^2/sqrt(3x-1)", lambda L, x: x**2 / sqrt(L, 3 * x - 1), (0.5, 3)),
    ("(x+1)^(1/3)/x", lambda L, x: root(L, x + 1, 1, 3) / x, (0.2, 3)),
    ("x*(2x+1)^(2/3)", lambda L, x: x * root(L, 2 * x + 1, 2, 3), (0.2, 3)),
    ("sqrt((x+1)/(x-1))", lambda L, x: sqrt(L, (x + 1) / (x - 1)), (1.2, 4)),
    ("x/((x+2)^(1/4))", lambda L, x: x / root(L, x + 2, 1, 4), (0.2, 3)),
    ("1/sqrt(x^2+1)", lambda L, x: 1 / sqrt(L, x**2 + 1), (-2, 2)),
    ("sqrt(x^2+2x+3)", lambda L, x: sqrt(L, x**2 + 2 * x + 3), (-2, 2)),
    ("sqrt(1-x^2)", lambda L, x: sqrt(L, 1 - x**2), (-0.9, 0.9)),
    ("x*sqrt(x^2+1)", lambda L, x: x * sqrt(L, x**2 + 1), (-2, 2)),
    ("(3x+2)*sqrt(x^2+x+1)", lambda L, x: (3 * x + 2) * sqrt(L, x**2 + x + 1), (-2, 2)),
    ("(x^2+4x+1)^(3/2)", lambda L, x: root(L, x**2 + 4 * x + 1, 3, 2), (0.1, 2)),
    ("sqrt(2x^2+x)", lambda L, x: sqrt(L, 2 * x**2 + x), (0.1, 2)),
    ("1/(x*sqrt(x^2+1))", lambda L, x: 1 / (x * sqrt(L, x**2 + 1)), (0.2, 3)),
    ("x^2*sqrt(x^2+1)", lambda L, x: x**2 * sqrt(L, x**2 + 1), (-2, 2)),
    ("1/((x+1)*sqrt(x^2+1))", lambda L, x: 1 / ((x + 1) * sqrt(L, x**2 + 1)), (0.1, 3)),
    ("x/sqrt(4-x^2)", lambda L, x: x / sqrt(L, 4 - x**2), (-1.5, 1.5)),
    ("1/(x^2*sqrt(x^2+4))", lambda L, x: 1 / (x**2 * sqrt(L, x**2 + 4)), (0.2, 3)),
    ("1/sqrt(x^3-7x+6)", lambda L, x: 1 / sqrt(L, x**3 - 7 * x + 6), (2.2, 5)),
    ("3/sqrt(x^3-x)", lambda L, x: 3 / sqrt(L, x**3 - x), (1.1, 5)),
    ("1/sqrt(x^3+1)", lambda L, x: 1 / sqrt(L, x**3 + 1), (0, 3)),
    ("1/sqrt(x^4-5x^2+4)", lambda L, x: 1 / sqrt(L, x**4 - 5 * x**2 + 4), (2.1, 5)),
    ("1/sqrt((x^2+1)(x^2+4))", lambda L, x: 1 / sqrt(L, (x**2 + 1) * (x**2 + 4)), (-2, 2)),
    ("sqrt(x^3-x)", lambda L, x: sqrt(L, x**3 - x), (1.1, 5)),
    ("x/sqrt(x^3-x)", lambda L, x: x / sqrt(L, x**3 - x), (1.1, 5)),
    ("1/((x-3)sqrt(x^3-x))", lambda L, x: 1 / ((x - 3) * sqrt(L, x**3 - x)), (1.1, 2.8)),
    ("x^2/sqrt(x^3-7x+6)", lambda L, x: x**2 / sqrt(L, x**3 - 7 * x + 6), (2.2, 5)),
    ("sqrt(x^4-5x^2+4)/x^2", lambda L, x: sqrt(L, x**4 - 5 * x**2 + 4) / x**2, (2.1, 5)),
    ("x^2/sqrt(x^3+1)", lambda L, x: x**2 / sqrt(L, x**3 + 1), (0, 3)),
    ("(3x^2+1)/sqrt(x^3+x)", lambda L, x: (3 * x**2 + 1) / sqrt(L, x**3 + x), (0.2, 3)),
    ("x^4/sqrt(x^5+1)", lambda L, x: x**4 / sqrt(L, x**5 + 1), (0.1, 3)),
    ("(5x^4+3)/(2sqrt(x^5+3x+1))", lambda L, x: (5 * x**4 + 3) / (2 * sqrt(L, x**5 + 3 * x + 1)), (0.1, 3)),
    ("(6x^5+1)/(2sqrt(x^6+x+1))", lambda L, x: (6 * x**5 + 1) / (2 * sqrt(L, x**6 + x + 1)), (0.1, 3)),
    ("(2x^5+x)/sqrt(x^4+1)", lambda L, x: (2 * x**5 + x) / sqrt(L, x**4 + 1), (0.1, 3)),
    ("(x^3-1)/(x^2*sqrt(x^3+2x^2+1))",
     lambda L, x: (x**3 - 1) / (x**2 * sqrt(L, x**3 + 2 * x**2 + 1)), (0.2, 3)),
    ("sqrt(x^3+x^2)", lambda L, x: sqrt(L, x**3 + x**2), (0.1, 3)),
    ("1/sqrt(x^4+1)", lambda L, x: 1 / sqrt(L, x**4 + 1), (-2, 2)),
]

POOL = None


def sympy_solves(out, fs, sx, interval):
    if out.has(sympy.Integral):
        return False
    gap = sympy.diff(out, sx) - fs
    lo, hi = interval
    for t in (lo + (hi - lo) / 3, lo + 2 * (hi - lo) / 3):
        try:
            v = complex(gap.subs(sx, sympy.Float(t, 30)).evalf(30))
        except (TypeError, ValueError):
            # A form sympy cannot evaluate (a Piecewise condition, a special
            # function): sympy gets the benefit of the doubt.
            return True
        if abs(v) > 1e-8:
            return False
    return True


def main():
    global POOL
    POOL = q.ExprPool()
    x = POOL.symbol("x")
    sx = sympy.Symbol("x") if sympy else None
    signal.signal(signal.SIGALRM, _alarm)
    ratios, q_solved, s_solved = [], 0, 0
    print(f"{'case':36} {'quenlith s':>11} {'sympy s':>9} {'ratio':>8}  quenlith step / answer")
    for name, make, interval in CASES:
        f = make(q, x)
        note = ""
        try:
            r = q.integrate(f, x)
            check_antiderivative_mp(r.value, f, x, *interval)
            tq = best(lambda: q.integrate(f, x))
            q_solved += 1
            note = r.steps[-1]["rule"]
        except q.IntegrationError as e:
            tq = None
            note = str(e).splitlines()[0][:70]
        ts = None
        if sympy is not None:
            fs = make(sympy, sx)
            run = sympy_integrate_timed(fs, sx)
            if run and sympy_solves(run[0], fs, sx, interval):
                ts = run[1]
                s_solved += 1
        ratio = ts / tq if tq and ts else None
        if ratio:
            ratios.append(ratio)
        fmt = lambda v, w: f"{v:{w}.4f}" if v is not None else f"{'-':>{w}}"
        print(f"{name:36} {fmt(tq, 11)} {fmt(ts, 9)} {fmt(ratio, 8)}  {note}", flush=True)
    if ratios:
        print(f"median ratio sympy/quenlith: {statistics.median(ratios):.1f}x over {len(ratios)} cases")
    print(f"solved: quenlith {q_solved}/{len(CASES)}, sympy {s_solved}/{len(CASES)} (cap {SYMPY_CAP} s)")


if __name__ == "__main__":
    main()
