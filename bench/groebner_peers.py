"""Gröbner bases against sympy and Singular: Arnborg–Lazard, cyclic-5 to
cyclic-7, katsura-6 to katsura-8, noon-5, noon-6, Trinks, Reimer-4,
Reimer-5 and PHCpack's i1 in grevlex, lex through FGLM on every side, and
two small one-dimensional systems in lex (Singular's std in lp there).
Where Singular is present each method's answer is checked against its
reduced basis (GB_BENCH_CHECK=0 leaves that out).
Ratios are quenlith ÷ peer (below 1 is faster), the median of the ratios of
the repetitions (each pairs one run of every side, one after the other);
`compute_f5` is shown beside `compute` as their ratio. Each side times the
CPU time of its calls in a fresh process (quenlith's after a warm-up call on
a two-variable system, Singular's by its `timer`). Each run is a subprocess
with a timeout; a peer that is absent is skipped. Singular comes from
Debian (apt-get install singular). For ratios that hold on a loaded
machine, pin the run to one core (taskset -c N).

Environment: GB_BENCH_CHECK; GB_BENCH_TIMEOUT (seconds per run, default 600);
GB_BENCH_SYSTEMS (comma-separated names, default all); GB_BENCH_PEERS
(comma-separated peers, default sympy,Singular); GB_BENCH_REPEAT (runs per
row, default 1: the runs of a row alternate between the sides, the medians
of the times and of the per-repetition ratios are shown); GB_BENCH_CALLS
(calls per run, default 1: past one, a run times the mean of its calls
after the first, the warm figure, on every side); GB_BENCH_MIN_CPU (seconds,
default 0: each run repeats its calls after the first until they took that
much CPU time, for figures past the resolution of Singular's timer);
GB_BENCH_BEFORE, the python directory of an older build (e.g.
build/dev/python of a checkout of main), adds its time and the ratio after ÷
before to each row.
The millisecond rows were measured with GB_BENCH_PEERS=Singular
GB_BENCH_REPEAT=7 GB_BENCH_CALLS=2 GB_BENCH_MIN_CPU=0.3 under taskset -c N."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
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

TRINKS = (["w", "p", "z", "t", "s", "b"], [
    "45*p + 35*s - 165*b - 36",
    "35*p + 40*z + 25*t - 27*s",
    "15*w + 25*s*p + 30*z - 18*t - 165*b^2",
    "-9*w + 15*t*p + 20*s*z",
    "w*p + 2*z*t - 11*b^3",
    "99*w - 11*b*s + 3*b^2",
])


# PHCpack's i1 (Verschelde's database; an interval benchmark of Van
# Hentenryck, McAllester and Kapur): 10 variables, 66 solutions, each
# equation x_i = a_i + b_i·(a product of three variables) with 8-digit
# decimals. The reduced GRevLex basis has 118 elements with coefficients of
# about 6000 bits.
I1_TERMS = [("x4*x3*x9", "25428722", "18324757"), ("x1*x10*x6", "37842197", "16275449"),
            ("x1*x2*x10", "27162577", "16955071"), ("x7*x1*x6", "19807914", "15585316"),
            ("x7*x6*x3", "44166728", "19950920"), ("x8*x5*x10", "14654113", "18922793"),
            ("x2*x5*x8", "42937161", "21180486"), ("x1*x7*x6", "7056438", "17081208"),
            ("x10*x6*x8", "34504906", "19612740"), ("x4*x8*x1", "42651102", "21466544")]
I1 = ([f"x{i}" for i in range(1, 11)],
      [f"x{i} - {a}/100000000 - {b}/100000000*{m}" for i, (m, a, b) in enumerate(I1_TERMS, 1)])


def reimer(n):
    v = [f"x{i}" for i in range(n)]
    eqs = ["+".join(f"{2 * (-1) ** i}*{v[i]}^{k}" for i in range(n)) + "-1" for k in range(2, n + 2)]
    return v, eqs


SYSTEMS = {"arnborg-lazard": ARNBORG_LAZARD, "cyclic-5": cyclic(5), "cyclic-6": cyclic(6), "cyclic-7": cyclic(7),
           "katsura-6": katsura(6), "katsura-7": katsura(7), "katsura-8": katsura(8), "noon-5": noon(5), "noon-6": noon(6),
           "trinks": TRINKS, "reimer-4": reimer(4), "reimer-5": reimer(5), "one-dimensional": ONE_DIMENSIONAL, "one-dimensional-4": ONE_DIMENSIONAL_4,
           "i1": I1}
# Orders run per system: lex of cyclic-7 and katsura-8 takes far longer on
# every side; the one-dimensional system is not zero-dimensional, so FGLM
# does not apply to it.
ORDERS = {"cyclic-7": ("grevlex",), "katsura-8": ("grevlex",), "noon-6": ("grevlex",), "one-dimensional": ("lex",),
          "one-dimensional-4": ("lex",), "i1": ("grevlex",)}
TIMEOUT = int(os.environ.get("GB_BENCH_TIMEOUT", TIMEOUT))
CALLS = max(1, int(os.environ.get("GB_BENCH_CALLS", "1")))
MIN_CPU = float(os.environ.get("GB_BENCH_MIN_CPU", "0"))

QUENLITH = r"""
import json, re, statistics, sys, time, quenlith as q
v, eqs, order, method, calls, MIN_CPU = json.loads(sys.argv[1])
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
run = lambda: getattr(q.GroebnerBasis, method)(polys, [syms[n] for n in v], order)
if calls > 1:
    run()
t, k = time.process_time(), 0
while k < max(1, calls - 1) or time.process_time() - t < MIN_CPU:
    b = run()
    k += 1
print(json.dumps([(time.process_time() - t) / k, len(b)]))
"""

# The answer of a method checked against Singular's reduced basis: as many
# elements, each of Singular's in the ideal of ours (reduced bases of one
# ideal are equal).
CHECK = r"""
import json, re, sys, quenlith as q
v, eqs, order, method, path = json.loads(sys.argv[1])
p = q.ExprPool()
syms = {n: p.symbol(n) for n in v}
def number(t):
    a, _, b = t.partition("/")
    return p.rational(int(a), int(b or 1))
def build(s):
    s = re.sub(r"(\d+)/(\d+)", r"p.rational(\1, \2)", s.replace("^", "**"))
    return eval(s, {"p": p}, syms)
def poly(text):
    terms = []
    for sign, body in re.findall(r"([+-]?)([^+-]+)", text.replace(" ", "").replace("\n", "")):
        t = p.integer(-1 if sign == "-" else 1)
        for f in body.split("*"):
            name, _, k = f.partition("^")
            t = t * (number(name) if name[0].isdigit() else syms[name] ** int(k or 1))
        terms.append(t)
    return p.add(terms)
polys = [build(e) for e in eqs]
b = getattr(q.GroebnerBasis, method)(polys, [syms[n] for n in v], order)
peer = [poly(t) for t in open(path).read().split(",")]
print(json.dumps(len(b) == len(peer) and all(b.contains(g) for g in peer)))
"""

SYMPY = """
import json, statistics, sys, time, sympy
v, eqs, order, direct, calls, MIN_CPU = json.loads(sys.argv[1])
syms = sympy.symbols(v)
polys = [sympy.sympify(e) for e in eqs]
def run():
    if order == "lex" and direct:
        return sympy.groebner(polys, *syms, order="lex")
    if order == "lex":
        return sympy.groebner(polys, *syms, order="grevlex").fglm("lex")
    return sympy.groebner(polys, *syms, order="grevlex")
if calls > 1:
    run()
t, k = time.process_time(), 0
while k < max(1, calls - 1) or time.process_time() - t < MIN_CPU:
    g = run()
    k += 1
print(json.dumps([(time.process_time() - t) / k, len(g.exprs)]))
"""


def run_python(code, v, eqs, order, method="compute", path=None):
    env = dict(os.environ)
    if path:
        env["PYTHONPATH"] = path
    out = subprocess.run([sys.executable, "-c", code, json.dumps([v, eqs, order, method, CALLS, MIN_CPU])],
                         capture_output=True, text=True, timeout=TIMEOUT, env=env)
    if out.returncode != 0:
        raise RuntimeError(out.stderr[-500:])
    return json.loads(out.stdout)


def run_singular(v, eqs, order, direct=False):
    # Singular's own names end in Q, apart from the systems' variables.
    # Each call in a ring of its own, fglm's target made afresh each time.
    # Singular's CPU timer counts in hundredths of a second: the calls after
    # the first are timed together.
    call = singular_script(v, eqs, order, direct) + "nQ = size(gQ);\nkill rQ;\n"
    if order == "lex" and not direct:
        call += "kill sQ;\n"
    script = (f"system(\"--ticks-per-sec\", 1000000);\nint tQ; int nQ; int kQ;\n"
              + (f"if (1) {{\n{call}}}\n" if CALLS > 1 else "")
              + f"tQ = timer;\nkQ = 0;\nwhile (kQ < {max(1, CALLS - 1)} || timer - tQ < {int(MIN_CPU * 1e6)}) {{\n{call}kQ++;\n}}\n"
              "print(timer - tQ);\nprint(kQ);\nprint(nQ);\nquit;\n")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
    text = " ".join(line for line in out.stdout.splitlines() if not line.lstrip().startswith("//"))
    nums = [int(x) for x in text.replace(",", " ").split()]
    return [nums[0] / 1e6 / nums[1], nums[2]]


def singular_script(v, eqs, order, direct):
    ring = "lp" if direct else "dp"
    call = (f"ring rQ = 0, ({','.join(v)}), {ring};\nideal iQ = {','.join(eqs)};\n"
            "option(redSB);\nideal gQ = std(iQ);\n")
    if order == "lex" and not direct:
        call += f"ring sQ = 0, ({','.join(v)}), lp;\nideal gQ = fglm(rQ, gQ);\n"
    return call


def check_against_singular(v, eqs, order, direct, method):
    """Whether the method's basis is Singular's, or None when either side
    fails or runs out of time."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "basis.txt")
        # short = 0: no terms written as 3xy2 where the names are letters.
        script = singular_script(v, eqs, order, direct) + f'short = 0;\nwrite(":w {path}", gQ);\nquit;\n'
        try:
            subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
            out = subprocess.run([sys.executable, "-c", CHECK, json.dumps([v, eqs, order, method, path])],
                                 capture_output=True, text=True, timeout=TIMEOUT)
            return json.loads(out.stdout) if out.returncode == 0 else None
        except (subprocess.TimeoutExpired, OSError, ValueError):
            return None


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


def paired_ratio(ours, theirs):
    """The median of the per-repetition ratios of two sides' runs."""
    return statistics.median(a[0] / max(b[0], 1e-9) for (a, _), (b, _) in zip(ours, theirs))


def main():
    before = os.environ.get("GB_BENCH_BEFORE")
    chosen = os.environ.get("GB_BENCH_SYSTEMS")
    names = chosen.split(",") if chosen else list(SYSTEMS)
    wanted = os.environ.get("GB_BENCH_PEERS", "sympy,Singular").split(",")
    repeat = max(1, int(os.environ.get("GB_BENCH_REPEAT", "1")))
    check = os.environ.get("GB_BENCH_CHECK", "1") != "0" and shutil.which("Singular")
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
                    line += f" | before {err}" if err else f" | before {old[0]:9.4f}s after/before {paired_ratio(runs['quenlith'], runs['before']):6.3f}"
                if check:
                    same = check_against_singular(v, eqs, order, direct, method)
                    line += " | answer " + {True: "is Singular's", False: "DIFFERS from Singular's", None: "unchecked"}[same]
                if method == "compute_f5":
                    line += f" | f5/compute {ours[0] / max(compute_time, 1e-9):6.2f}"
                    print(line, flush=True)
                    continue
                compute_time = ours[0]
                for peer in peers:
                    res, err = median_of(runs[peer])
                    line += f" | {peer} {err}" if err else f" | {peer} {res[0]:9.4f}s ({res[1]}) ratio {paired_ratio(runs['quenlith'], runs[peer]):6.3f}"
                print(line, flush=True)


if __name__ == "__main__":
    main()
