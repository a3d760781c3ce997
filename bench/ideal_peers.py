"""Ideal operations and numerical solving.

bench_decompositions: `radical` and `primary_decomposition` on the test
ideals and a few larger zero-dimensional ones, beside Singular's `radical`
and `primdecGTZ` (primdec.lib). The rows "(lex basis)" give the same ideal
by its reduced lex basis (Singular's fglm of its std), which must cost what
the generators cost. Each side runs in a subprocess with a
timeout, timed in CPU seconds of the call alone; Singular is skipped when
absent. The ratio is our time over Singular's.

bench_homotopy: solve_numerical on katsura-6 (7 variables, 64 complex
solutions) and cyclic-5 (70 complex solutions, 50 paths to infinity), with
the time, the paths tracked (both take the total-degree start, so the Bezout
number) and the real solutions found. No peer: figures only.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/ideal_peers.py;
IDEAL_BENCH_NAMES (comma-separated row names) picks rows, IDEAL_BENCH_OPS
("radical", "primary_decomposition" or both, the default) the calls.
Every time is the best of several repetitions."""

import json
import os
import shutil
import subprocess
import sys
from groebner_peers import katsura as katsura_text, noon as noon_text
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
    # PoSSo caprasse in y, z, x, t (as in Singular's primdec.lib): 56
    # solutions at 32 points, 16 components.
    "caprasse": (["y", "z", "x", "t"], [
        "y^2*z+2*y*x*t-z-2*x",
        "4*y^2*z*x-z*x^3+2*y^3*t+4*y*x^2*t-10*y^2+4*z*x+4*x^2-10*y*t+2",
        "2*y*z*t+x*t^2-2*z-x",
        "-z^3*x+4*y*z^2*t+4*z*x*t^2+2*y*t^3+4*z^2+4*z*x-10*y*t-10*t^2+2",
    ], True),
    # 73 simple points in 14 components; symmetric, so most small linear
    # forms fail to separate them.
    "noon-4": noon_text(4) + (True,),
    # The first equation of noon-3 cubed: 63 solutions at 21 points.
    "noon-3 one cubed": (noon_text(3)[0], [f"({noon_text(3)[1][0]})^3"] + noon_text(3)[1][1:], True),
    # Amrhein's system: 64 simple points, 40 components.
    "amrhein": (["a", "b", "c", "d", "e", "f"], [
        "a^2+d^2+2*c*e+2*b*f+a", "2*a*b+2*d*e+2*c*f+b", "b^2+2*a*c+e^2+2*d*f+c",
        "2*b*c+2*a*d+2*e*f+d", "c^2+2*b*d+2*a*e+f^2+e", "2*c*d+2*b*e+2*a*f+f",
    ], True),
}

# Each side repeats the call until it has run MIN_CPU seconds in all (the
# first call alone when it takes longer) and reports the mean CPU time of
# one call: Singular's CPU timer counts in hundredths of a second.
MIN_CPU = 0.5

QUENLITH = """
import json, sys, time, quenlith as q
v, eqs, op, min_cpu = json.loads(sys.argv[1])
p = q.ExprPool()
syms = {n: p.symbol(n) for n in v}
polys = [eval(e.replace("^", "**"), {}, syms) for e in eqs]
vs = [syms[n] for n in v]
call = (lambda: q.radical(polys, vs)) if op == "radical" else (lambda: q.primary_decomposition(polys, vs))
reps, t = 0, time.process_time()
while True:
    n = len(call())
    reps += 1
    if time.process_time() - t >= min_cpu:
        break
print(json.dumps([(time.process_time() - t) / reps, n]))
"""


def run_quenlith(v, eqs, op):
    out = subprocess.run([sys.executable, "-c", QUENLITH, json.dumps([v, eqs, op, MIN_CPU])], capture_output=True,
                         text=True, timeout=TIMEOUT)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip().splitlines()[-1][:80])
    return json.loads(out.stdout)


def run_singular(v, eqs, op):
    call = "g = radical(i);\n" if op == "radical" else "L = primdecGTZ(i);\n"
    script = (f"LIB \"primdec.lib\";\nring r = 0, ({','.join(v)}), lp;\nideal i = {','.join(eqs)};\n"
              "ideal g; list L;\nsystem(\"--ticks-per-sec\", 1000000);\nint reps = 0;\nint t = timer;\n"
              f"while (1) {{\n{call}reps = reps + 1;\nif (timer - t >= {int(MIN_CPU * 1e6)}) {{ break; }}\n}}\n"
              "int e = timer - t;\nprint(e);\nprint(reps);\n"
              + ("print(size(g));\n" if op == "radical" else "print(size(L));\n") + "quit;\n")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
    e, reps, n = [int(x) for x in out.stdout.split()[-3:]]
    return [e / 1e6 / reps, n]


# Rows of the same ideals given by their reduced lex bases.
LEX_BASIS_OF = ("caprasse", "amrhein", "noon-3 one cubed")


def lex_basis(v, eqs):
    """The reduced lex basis of a zero-dimensional ideal, by Singular."""
    script = (f"ring r = 0, ({','.join(v)}), dp;\nideal i = {','.join(eqs)};\noption(redSB);\nideal g = std(i);\n"
              f"ring s = 0, ({','.join(v)}), lp;\nideal l = fglm(r, g);\nshort = 0;\nprint(string(l));\nquit;\n")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
    return "".join(out.stdout.split()).split(",")


def bench_decompositions():
    singular = shutil.which("Singular") is not None
    if not singular:
        print("Singular not found: quenlith figures only, no lex-basis rows")
    rows = dict(IDEALS)
    if singular:
        for name in LEX_BASIS_OF:
            v, eqs, zero_dim = IDEALS[name]
            rows[f"{name} (lex basis)"] = (v, lex_basis(v, eqs), zero_dim)
    chosen = os.environ.get("IDEAL_BENCH_NAMES")
    ops = os.environ.get("IDEAL_BENCH_OPS", "radical,primary_decomposition").split(",")
    for name, (v, eqs, zero_dim) in rows.items():
        if chosen and name not in chosen.split(","):
            continue
        for op in ops:
            if op == "radical" and not zero_dim:
                continue
            try:
                ours = run_quenlith(v, eqs, op)
                line = f"{name:30} {op:22} quenlith {ours[0]:8.4f}s ({ours[1]})"
            except subprocess.TimeoutExpired:
                ours, line = None, f"{name:30} {op:22} quenlith timeout>{TIMEOUT}s"
            except Exception as exc:  # noqa: BLE001
                ours, line = None, f"{name:30} {op:22} quenlith failed ({exc})"
            if singular:
                try:
                    t, n = run_singular(v, eqs, op)
                    line += f" | Singular {t:8.4f}s ({n})"
                    if ours:
                        line += f" ratio {ours[0] / max(t, 1e-6):7.2f}x"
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
