"""Gröbner bases against sympy and Singular: Arnborg–Lazard, cyclic-5 to
cyclic-7, katsura-6 to katsura-8 and noon-5, noon-6 in grevlex, lex through
FGLM on every side, and two small one-dimensional systems in lex
(Singular's std in lp there).
Ratios are quenlith ÷ peer (below 1 is faster); `compute_f5` is shown beside
`compute` as their ratio. Each side is timed on one call in a fresh
process, quenlith's after a warm-up call on a two-variable system. Each
run is a subprocess with a timeout; a peer that is absent is skipped.
Singular comes from Debian (apt-get install singular).

Environment: GB_BENCH_TIMEOUT (seconds per run, default 600);
GB_BENCH_SYSTEMS (comma-separated names, default all); GB_BENCH_PEERS
(comma-separated peers, default sympy,Singular); GB_BENCH_REPEAT (runs per
row, default 1: the runs of a row alternate between the sides and the
medians are shown); GB_BENCH_CALLS (calls per run, default 1: past one, a
run times the median of its calls after the first, the warm figure, on
every side); GB_BENCH_BEFORE, the python directory of an older build (e.g.
build/dev/python of a checkout of main), adds its time and the ratio after ÷
before to each row."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

TIMEOUT = 600


def cyclic(n):
    v = [f"x{i}" for i in range(n)]
    eqs = ["+".join("*".join(v[(i + j) % n] for j in range(k)) for i in range(n)) for k in range(1, n)]
    eqs.append("*".join(v) + "-1")
    return v, eqs


def katsura(n):
    v = [f"u{i}" for i in range(n + 1)]
    u = lambda l: v[abs(l)] if abs(l) <= n else None
    eqs = []
    for m in range(n):
        terms = [f"{u(l)}*{u(m - l)}" for l in range(-n, n + 1) if u(l) and u(m - l)]
        eqs.append("+".join(terms) + f"-{v[m]}")
    eqs.append("+".join(u(l) for l in range(-n, n + 1)) + "-1")
    return v, eqs


def noon(n):
    v = [f"x{i}" for i in range(n)]
    eqs = [f"10*{v[i]}*(" + "+".join(f"{v[j]}^2" for j in range(n) if j != i) + f")-11*{v[i]}+10" for i in range(n)]
    return v, eqs


ARNBORG_LAZARD = (["x", "y", "z"], [
    "x^2*y*z + x*y^2*z + x*y*z^2 + x*y*z + x*y + x*z + y*z",
    "x^2*y^2*z + x*y^2*z^2 + x^2*y*z + x*y*z + y*z + x + z",
    "x^2*y^2*z^2 + x^2*y^2*z + x*y^2*z + x*y*z + x*z + z + 1",
])

# Exact lex Buchberger ran into the storage bound on it.
ONE_DIMENSIONAL = (["x0", "x1", "x2"], [
    "-3/2*x0^2 + 2/3*x0*x2^2 + x1^2*x2 - 5/2*x1",
    "x0*x1^2 + 1/3*x0*x1 + 3/2*x0*x2 - 3*x0 + x1",
    "x0^2*x2 - 5/3*x0^2 - 3*x1",
])

# compute in lex ran 39-46 s into the storage bound on it (F4 in lex modulo
# each prime).
ONE_DIMENSIONAL_4 = (["x0", "x1", "x2", "x3"], [
    "x0*x1 - 1/3*x0*x3 - 5/3*x1 + 2*x3^3 - 2",
    "5*x0^2*x3 + 1/3*x0*x1*x2 + 4/3*x1*x3",
    "x0*x2 + x0 - 1/2*x1*x3^2 - 5*x2 - 1/3",
])

SYSTEMS = {"arnborg-lazard": ARNBORG_LAZARD, "cyclic-5": cyclic(5), "cyclic-6": cyclic(6), "cyclic-7": cyclic(7),
           "katsura-6": katsura(6), "katsura-7": katsura(7), "katsura-8": katsura(8), "noon-5": noon(5), "noon-6": noon(6),
           "one-dimensional": ONE_DIMENSIONAL, "one-dimensional-4": ONE_DIMENSIONAL_4}
# Orders run per system: lex of cyclic-7 and katsura-8 takes far longer on
# every side; the one-dimensional system is not zero-dimensional, so FGLM
# does not apply to it.
ORDERS = {"cyclic-7": ("grevlex",), "katsura-8": ("grevlex",), "noon-6": ("grevlex",), "one-dimensional": ("lex",),
          "one-dimensional-4": ("lex",)}
TIMEOUT = int(os.environ.get("GB_BENCH_TIMEOUT", TIMEOUT))
CALLS = max(1, int(os.environ.get("GB_BENCH_CALLS", "1")))

QUENLITH = r"""
import json, re, statistics, sys, time, quenlith as q
v, eqs, order, method, calls = json.loads(sys.argv[1])
p = q.ExprPool()
syms = {n: p.symbol(n) for n in v}
def build(s):
    s = re.sub(r"(\d+)/(\d+)", r"p.rational(\1, \2)", s.replace("^", "**"))
    return eval(s, {"p": p}, syms)
polys = [build(e) for e in eqs]
# One-time costs of the process (the first call's imports, lazy symbol
# binding) are paid before the clock starts, as Singular's are.
a, b = syms[v[0]], syms[v[1]]
q.GroebnerBasis.compute([a * b - 1, b * b - 2], [a, b], order)
times = []
for _ in range(calls):
    t = time.perf_counter()
    b = getattr(q.GroebnerBasis, method)(polys, [syms[n] for n in v], order)
    times.append(time.perf_counter() - t)
print(json.dumps([statistics.median(times[1:]) if calls > 1 else times[0], len(b)]))
"""

SYMPY = """
import json, statistics, sys, time, sympy
v, eqs, order, direct, calls = json.loads(sys.argv[1])
syms = sympy.symbols(v)
polys = [sympy.sympify(e) for e in eqs]
times = []
for _ in range(calls):
    t = time.perf_counter()
    if order == "lex" and direct:
        g = sympy.groebner(polys, *syms, order="lex")
    elif order == "lex":
        g = sympy.groebner(polys, *syms, order="grevlex").fglm("lex")
    else:
        g = sympy.groebner(polys, *syms, order="grevlex")
    times.append(time.perf_counter() - t)
print(json.dumps([statistics.median(times[1:]) if calls > 1 else times[0], len(g.exprs)]))
"""


def run_python(code, v, eqs, order, method="compute", path=None):
    env = dict(os.environ)
    if path:
        env["PYTHONPATH"] = path
    out = subprocess.run([sys.executable, "-c", code, json.dumps([v, eqs, order, method, CALLS])],
                         capture_output=True, text=True, timeout=TIMEOUT, env=env)
    if out.returncode != 0:
        raise RuntimeError(out.stderr[-500:])
    return json.loads(out.stdout)


def run_singular(v, eqs, order, direct=False):
    ring = "lp" if direct else "dp"
    # Each call in a ring of its own, fglm's target made afresh each time.
    call = (f"ring r = 0, ({','.join(v)}), {ring};\nideal i = {','.join(eqs)};\n"
            "t = rtimer;\noption(redSB);\nideal g = std(i);\n")
    if order == "lex" and not direct:
        call += f"ring s = 0, ({','.join(v)}), lp;\nideal g = fglm(r, g);\n"
    call += "e[k] = rtimer - t;\nn = size(g);\nkill r;\n"
    if order == "lex" and not direct:
        call += "kill s;\n"
    script = (f"system(\"--ticks-per-sec\", 1000000);\nint t; int n; int k; intvec e = 0:{CALLS};\n"
              f"for (k = 1; k <= {CALLS}; k++) {{\n{call}}}\nprint(e);\nprint(n);\nquit;\n")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
    text = " ".join(line for line in out.stdout.splitlines() if not line.lstrip().startswith("//"))
    nums = [int(x) for x in text.replace(",", " ").split()]
    times, size = nums[:-1], nums[-1]
    return [(statistics.median(times[1:]) if CALLS > 1 else times[0]) / 1e6, size]


def timed(fn):
    try:
        return fn(), None
    except subprocess.TimeoutExpired:
        return None, f"timeout>{TIMEOUT}s"
    except Exception as exc:  # noqa: BLE001
        return None, f"failed ({str(exc).strip().splitlines()[-1][:70] if str(exc).strip() else type(exc).__name__})"


def median_of(runs):
    """The median time and the size of the first run, or the first error."""
    for res, err in runs:
        if err:
            return None, err
    return [statistics.median(r[0] for r, _ in runs), runs[0][0][1]], None


def main():
    before = os.environ.get("GB_BENCH_BEFORE")
    chosen = os.environ.get("GB_BENCH_SYSTEMS")
    names = chosen.split(",") if chosen else list(SYSTEMS)
    wanted = os.environ.get("GB_BENCH_PEERS", "sympy,Singular").split(",")
    repeat = max(1, int(os.environ.get("GB_BENCH_REPEAT", "1")))
    for name in names:
        v, eqs = SYSTEMS[name]
        direct = name.startswith("one-dimensional")
        peers = {}
        if "sympy" in wanted:
            peers["sympy"] = lambda o: run_python(SYMPY, v, eqs, o, direct)
        if "Singular" in wanted and shutil.which("Singular"):
            peers["Singular"] = lambda o: run_singular(v, eqs, o, direct)
        for order in ORDERS.get(name, ("grevlex", "lex")):
            for method in ("compute", "compute_f5"):
                sides = {"quenlith": lambda: run_python(QUENLITH, v, eqs, order, method)}
                if before:
                    sides["before"] = lambda: run_python(QUENLITH, v, eqs, order, method, before)
                if method == "compute":
                    for peer, fn in peers.items():
                        sides[peer] = lambda fn=fn: fn(order)
                runs = {side: [] for side in sides}
                for _ in range(repeat):
                    for side, fn in sides.items():
                        if not runs[side] or not runs[side][-1][1]:
                            runs[side].append(timed(fn))
                ours, err = median_of(runs["quenlith"])
                line = f"{name:15} {order:7} {method:10}"
                if err:
                    print(f"{line} quenlith {err}", flush=True)
                    continue
                line += f" quenlith {ours[0]:9.4f}s ({ours[1]})"
                if before:
                    old, err = median_of(runs["before"])
                    line += f" | before {err}" if err else f" | before {old[0]:9.4f}s after/before {ours[0] / max(old[0], 1e-9):6.3f}"
                if method == "compute_f5":
                    line += f" | f5/compute {ours[0] / max(compute_time, 1e-9):6.2f}"
                    print(line, flush=True)
                    continue
                compute_time = ours[0]
                for peer in peers:
                    res, err = median_of(runs[peer])
                    line += f" | {peer} {err}" if err else f" | {peer} {res[0]:9.4f}s ({res[1]}) ratio {ours[0] / max(res[0], 1e-9):6.3f}"
                print(line, flush=True)


if __name__ == "__main__":
    main()
