"""Rational integration and the logarithmic case against sympy's integrate.

About twenty rational integrands over Q (classic ones and fixed-seed random
ones of degree 10 and 20), then a table of polynomials in a logarithm
(x^m·log(x)^k, log(x)^k/x, ...) and exp(x)·sqrt(1 + exp(x)); every quenlith
answer is checked by the antiderivative helper of the tests. Per case: best time of quenlith (value
and step log), sympy's time (one run, 60 s cap), their ratio; at the end the
median ratio and both sides' solved counts.

Run with PYTHONPATH=build/dev/python:tests/integrate .venv/bin/python bench/integrate_peers.py"""

import random
import signal
import statistics
import time

import quenlith

from antiderivative import check_antiderivative
from timing import best

try:
    import sympy
except ImportError:
    sympy = None

SYMPY_CAP = 60


def random_rational(seed, degree):
    rng = random.Random(seed)
    num = [rng.randint(-9, 9) for _ in range(degree)]
    den = [rng.randint(-9, 9) for _ in range(degree)] + [rng.randint(1, 9)]
    return lambda x: poly(num, x) / poly(den, x)


def poly(coeffs, x):
    e = 0
    for k, c in enumerate(coeffs):
        if c:
            e = e + c * x**k
    return e


CASES = [
    ("1/(x^3-2)", lambda x: 1 / (x**3 - 2)),
    ("1/(x^4+1)", lambda x: 1 / (x**4 + 1)),
    ("1/(x^2+1)^6", lambda x: 1 / (x**2 + 1) ** 6),
    ("(x^7-24x^4-4x^2+8x-8)/(x^8+6x^6+12x^4+8x^2)",
     lambda x: (x**7 - 24 * x**4 - 4 * x**2 + 8 * x - 8) / (x**8 + 6 * x**6 + 12 * x**4 + 8 * x**2)),
    ("1/(x^2-1)", lambda x: 1 / (x**2 - 1)),
    ("x/(x^2-1)", lambda x: x / (x**2 - 1)),
    ("(2x+3)/(x^2+x+1)", lambda x: (2 * x + 3) / (x**2 + x + 1)),
    ("1/(x^2-2)", lambda x: 1 / (x**2 - 2)),
    ("1/((x-1)^3 (x+2)^2)", lambda x: 1 / ((x - 1) ** 3 * (x + 2) ** 2)),
    ("x^5/(x^3+x+1)", lambda x: x**5 / (x**3 + x + 1)),
    ("1/(x^5+x+1)", lambda x: 1 / (x**5 + x + 1)),
    ("(3x^2+1)/(x^6-1)", lambda x: (3 * x**2 + 1) / (x**6 - 1)),
    ("1/(x^4-5x^2+6)", lambda x: 1 / (x**4 - 5 * x**2 + 6)),
    ("1/(x^3+1)^2", lambda x: 1 / (x**3 + 1) ** 2),
    ("x^3/(x^2+2x+5)^2", lambda x: x**3 / (x**2 + 2 * x + 5) ** 2),
    ("random deg 10 #1", random_rational(1, 10)),
    ("random deg 10 #2", random_rational(2, 10)),
    ("random deg 10 #3", random_rational(3, 10)),
    ("random deg 20 #1", random_rational(11, 20)),
    ("random deg 20 #2", random_rational(12, 20)),
]


class Lib:
    """The functions an integrand uses, from quenlith or from sympy."""

    def __init__(self, mod):
        self.log, self.exp, self.sqrt = mod.log, mod.exp, mod.sqrt


def power(b, k):
    """b^k without the unit powers b^0 and b^1 that the front end reads literally."""
    return 1 if k == 0 else b if k == 1 else b**k


LOG_CASES = (
    [(f"x^{m} log(x)^{k}", lambda x, L, m=m, k=k: power(x, m) * power(L.log(x), k))
     for m in range(7) for k in range(1, 7)]
    + [(f"log(x)^{k}/x", lambda x, L, k=k: power(L.log(x), k) / x) for k in range(1, 7)]
    + [
        ("log(x+1)^3", lambda x, L: L.log(x + 1) ** 3),
        ("(x^2+1) log(x)^2", lambda x, L: (x**2 + 1) * L.log(x) ** 2),
        ("exp(x) sqrt(1+exp(x))", lambda x, L: L.exp(x) * L.sqrt(1 + L.exp(x))),
    ]
)


class Timeout(Exception):
    pass


def _alarm(*_):
    raise Timeout


def sympy_integrate_timed(fs, sx):
    """(sympy's antiderivative, seconds) of one run under the cap; None when
    the cap is reached."""
    signal.alarm(SYMPY_CAP)
    try:
        t0 = time.perf_counter()
        out = sympy.integrate(fs, sx)
        return out, time.perf_counter() - t0
    except Timeout:
        return None
    finally:
        signal.alarm(0)


def run_table(title, cases, pool, x, sx):
    ratios, q_solved, s_solved = [], 0, 0
    print(f"\n{title}")
    print(f"{'case':46} {'quenlith s':>11} {'sympy s':>9} {'ratio':>8}")
    for name, make in cases:
        f = make(x)
        try:
            r = quenlith.integrate(f, x)
            check_antiderivative(r.value, f, x)
            tq = best(lambda: quenlith.integrate(f, x))
            q_solved += 1
        except quenlith.IntegrationError as e:
            tq = None
            print(f"  quenlith: {str(e).splitlines()[0]}")
        ts = None
        if sympy is not None:
            run = sympy_integrate_timed(make(sx), sx)
            if run and not run[0].has(sympy.Integral):
                ts = run[1]
                s_solved += 1
        ratio = ts / tq if tq and ts else None
        if ratio:
            ratios.append(ratio)
        fmt = lambda v, w: f"{v:{w}.4f}" if v is not None else f"{'-':>{w}}"
        print(f"{name:46} {fmt(tq, 11)} {fmt(ts, 9)} {fmt(ratio, 8)}")
    if ratios:
        print(f"median ratio sympy/quenlith: {statistics.median(ratios):.1f}x over {len(ratios)} cases")
    print(f"solved: quenlith {q_solved}/{len(cases)}, sympy {s_solved}/{len(cases)} (cap {SYMPY_CAP} s)")


def main():
    pool = quenlith.ExprPool()
    x = pool.symbol("x")
    sx = sympy.Symbol("x") if sympy else None
    signal.signal(signal.SIGALRM, _alarm)
    run_table("rational functions over Q", CASES, pool, x, sx)
    ql, sl = Lib(quenlith), Lib(sympy) if sympy else None
    log_cases = [(name, lambda v, make=make: make(v, ql if v is x else sl)) for name, make in LOG_CASES]
    run_table("polynomials in a logarithm, and one radical over exp(x)", log_cases, pool, x, sx)


if __name__ == "__main__":
    main()
