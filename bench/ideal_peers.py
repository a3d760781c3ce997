"""Ideal operations and numerical solving.

bench_decompositions: `radical` and `primary_decomposition` on the test
ideals and a few larger zero-dimensional ones, beside Singular's `radical`
and `primdecGTZ` (primdec.lib). Each side runs in a subprocess with a
timeout; Singular is skipped when absent. The ratio is Singular's time over
ours.

bench_homotopy: solve_numerical on katsura-6 (7 variables, 64 complex
solutions) and cyclic-5 (70 complex solutions, 50 paths to infinity), with
the time, the paths tracked (both take the total-degree start, so the Bezout
number) and the real solutions found. No peer: figures only.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/ideal_peers.py
Every time is the best of several repetitions."""

import json
import shutil
import subprocess
import sys
from groebner_peers import katsura as katsura_text
import math

import quenlith
# The best-of-n timer that also hands back the last result.
from fps_peers import best


def katsura(p, n):
    x = [p.symbol(f"x{i}") for i in range(n + 1)]

    def v(k):
        k = abs(k)
        return x[k] if k <= n else None

    eqs = []
    for m in range(n):
        terms = [v(l) * v(m - l) for l in range(-n, n + 1) if v(l) is not None and v(m - l) is not None]
        s = terms[0]
        for t in terms[1:]:
            s = s + t
        eqs.append(s - x[m])
    s = x[0]
    for t in x[1:]:
        s = s + 2 * t
    eqs.append(s - 1)
    # n quadrics and one linear equation.
    return eqs, x, 2**n


def cyclic(p, n):
    x = [p.symbol(f"z{i}") for i in range(n)]
    eqs = []
    for k in range(1, n):
        s = None
        for i in range(n):
            t = x[i]
            for j in range(1, k):
                t = t * x[(i + j) % n]
            s = t if s is None else s + t
        eqs.append(s)
    t = x[0]
    for v in x[1:]:
        t = t * v
    eqs.append(t - 1)
    # Equation k has degree k.
    return eqs, x, math.factorial(n)


def bench_homotopy():
    print("solve_numerical (homotopy continuation)")
    print(f"{'system':<12} {'paths':>6} {'real':>5} {'certified':>9} {'time [s]':>9}")
    for name, build, n in (("katsura-6", katsura, 6), ("cyclic-5", cyclic, 5)):
        p = quenlith.ExprPool()
        eqs, xs, paths = build(p, n)
        t, sols = best(lambda: quenlith.solve_numerical(eqs, xs))
        certified = sum(1 for s in sols if s.smale_certified)
        print(f"{name:<12} {paths:>6} {len(sols):>5} {certified:>9} {t:>9.3f}")


TIMEOUT = 300


# name: (variables, generators, whether the radical is defined here, i.e. the
# ideal is zero-dimensional).
IDEALS = {
    "x^2-1": (["x"], ["x^2-1"], True),
    "x^2,xy": (["x", "y"], ["x^2", "x*y"], False),
    "x,y^2-1": (["x", "y"], ["x", "y^2-1"], True),
    "x^2-2,y^2-2": (["x", "y"], ["x^2-2", "y^2-2"], True),
    "(x-y)^2": (["x", "y"], ["(x-y)^2"], False),
    "(x-y)^2,y^2-1,z^3": (["x", "y", "z"], ["(x-y)^2", "y^2-1", "z^3"], True),
    "x^3-1,y^3-1,z-x-y": (["x", "y", "z"], ["x^3-1", "y^3-1", "z-x-y"], True),
    "katsura-3": katsura_text(3) + (True,),
    "katsura-4": katsura_text(4) + (True,),
    "katsura-3, one squared": (katsura_text(3)[0], [f"({katsura_text(3)[1][0]})^2"] + katsura_text(3)[1][1:], True),
    "katsura-5": katsura_text(5) + (True,),
}

QUENLITH = """
import json, sys, time, quenlith as q
v, eqs, op = json.loads(sys.argv[1])
p = q.ExprPool()
syms = {n: p.symbol(n) for n in v}
polys = [eval(e.replace("^", "**"), {}, syms) for e in eqs]
vs = [syms[n] for n in v]
t = time.perf_counter()
if op == "radical":
    n = len(q.radical(polys, vs))
else:
    n = len(q.primary_decomposition(polys, vs))
print(json.dumps([time.perf_counter() - t, n]))
"""


def run_quenlith(v, eqs, op):
    out = subprocess.run([sys.executable, "-c", QUENLITH, json.dumps([v, eqs, op])], capture_output=True, text=True,
                         timeout=TIMEOUT)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip().splitlines()[-1][:80])
    return json.loads(out.stdout)


def run_singular(v, eqs, op):
    call = "ideal g = radical(i);\nint n = size(g);\n" if op == "radical" else "list g = primdecGTZ(i);\nint n = size(g);\n"
    script = (f"LIB \"primdec.lib\";\nring r = 0, ({','.join(v)}), lp;\nideal i = {','.join(eqs)};\n"
              "system(\"--ticks-per-sec\", 1000000);\nint t = rtimer;\n" + call +
              "int e = rtimer - t;\nprint(e);\nprint(n);\nquit;\n")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
    nums = [int(x) for x in out.stdout.split()[-2:]]
    return [nums[0] / 1e6, nums[1]]


def bench_decompositions():
    singular = shutil.which("Singular") is not None
    if not singular:
        print("Singular not found: quenlith figures only")
    for name, (v, eqs, zero_dim) in IDEALS.items():
        for op in ("radical", "primary_decomposition"):
            if op == "radical" and not zero_dim:
                continue
            try:
                ours = run_quenlith(v, eqs, op)
                line = f"{name:20} {op:22} quenlith {ours[0]:8.4f}s ({ours[1]})"
            except subprocess.TimeoutExpired:
                ours, line = None, f"{name:20} {op:22} quenlith timeout>{TIMEOUT}s"
            except Exception as exc:  # noqa: BLE001
                ours, line = None, f"{name:20} {op:22} quenlith failed ({exc})"
            if singular:
                try:
                    t, n = run_singular(v, eqs, op)
                    line += f" | Singular {t:8.4f}s ({n})"
                    if ours:
                        line += f" ratio {t / max(ours[0], 1e-9):7.2f}x"
                except subprocess.TimeoutExpired:
                    line += f" | Singular timeout>{TIMEOUT}s"
                except Exception as exc:  # noqa: BLE001
                    line += f" | Singular failed ({str(exc)[:60]})"
            print(line, flush=True)


def main():
    bench_decompositions()
    bench_homotopy()


if __name__ == "__main__":
    main()
