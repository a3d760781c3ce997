"""Exponential integrands against sympy's integrate and risch_integrate.

The cases are those of bench/risch_exp_cases.txt. Per case: sympy's
integrate and risch_integrate times (one run each, 60 s cap) and whether
each found an elementary antiderivative or proved there is none. quenlith's
side runs through `integrate` once the Risch dispatcher reaches the
exponential case; until then bench/risch_exp_bench.cpp times the C++ entry
on the same table.

Run with .venv/bin/python bench/risch_exp_peers.py. The radical cases hold
algebraic integrands, which risch_integrate refuses: its error counts as
unsolved."""

import pathlib
import signal
import time

try:
    import sympy
    from sympy.integrals.risch import NonElementaryIntegral, risch_integrate
except ImportError:
    sympy = None

CAP = 60
CASES = pathlib.Path(__file__).with_name("risch_exp_cases.txt")


class Timeout(Exception):
    pass


def _alarm(signum, frame):
    raise Timeout()


def cases():
    for line in CASES.read_text().splitlines():
        if line and not line.startswith("#"):
            yield line


def timed(fn, *args):
    signal.signal(signal.SIGALRM, _alarm)
    signal.alarm(CAP)
    t0 = time.perf_counter()
    try:
        r = fn(*args)
        return time.perf_counter() - t0, r
    except Timeout:
        return None, None
    except Exception as e:  # a peer's failure is an outcome, not a crash
        return time.perf_counter() - t0, e
    finally:
        signal.alarm(0)


def outcome(r):
    if r is None:
        return "timeout"
    if isinstance(r, Exception):
        return "error"
    if isinstance(r, NonElementaryIntegral) or r.has(NonElementaryIntegral):
        return "non-elementary"
    if r.has(sympy.Integral):
        return "unevaluated"
    # erf, Ei and the like answer the integral but are no elementary form.
    if r.atoms(sympy.erf, sympy.erfi, sympy.Ei, sympy.li, sympy.uppergamma, sympy.lowergamma, sympy.expint):
        return "special"
    return "solved"


def main():
    if sympy is None:
        print("sympy is not installed")
        return
    x = sympy.Symbol("x")
    print(f"{'integrand':56} {'integrate s':>12} {'outcome':>15} {'risch s':>10} {'outcome':>15}")
    for text in cases():
        f = sympy.sympify(text.replace("^", "**"), locals={"x": x})
        ti, ri = timed(sympy.integrate, f, x)
        tr, rr = timed(risch_integrate, f, x)
        fmt = lambda t: f"{t:12.4f}" if t is not None else f"{'>' + str(CAP):>12}"
        print(f"{text:56} {fmt(ti)} {outcome(ri):>15} {fmt(tr):>10} {outcome(rr):>15}")


if __name__ == "__main__":
    main()
