"""Gröbner bases against sympy and Singular: Arnborg–Lazard, cyclic-5,
cyclic-6, katsura-6 and katsura-7 in grevlex, and lex through FGLM on every
side. Each run is a subprocess with a timeout; a peer that is absent is
skipped. Singular comes from Debian (apt-get install singular)."""
import json
import shutil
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


ARNBORG_LAZARD = (["x", "y", "z"], [
    "x^2*y*z + x*y^2*z + x*y*z^2 + x*y*z + x*y + x*z + y*z",
    "x^2*y^2*z + x*y^2*z^2 + x^2*y*z + x*y*z + y*z + x + z",
    "x^2*y^2*z^2 + x^2*y^2*z + x*y^2*z + x*y*z + x*z + z + 1",
])

SYSTEMS = {"arnborg-lazard": ARNBORG_LAZARD, "cyclic-5": cyclic(5), "cyclic-6": cyclic(6), "katsura-6": katsura(6),
           "katsura-7": katsura(7)}
TIMEOUT = int(__import__("os").environ.get("GB_BENCH_TIMEOUT", TIMEOUT))

QUENLITH = """
import json, sys, time, quenlith as q
v, eqs, order = json.loads(sys.argv[1])
p = q.ExprPool()
syms = {n: p.symbol(n) for n in v}
def build(s):
    return eval(s.replace("^", "**"), {}, syms)
polys = [build(e) for e in eqs]
t = time.perf_counter()
b = q.GroebnerBasis.compute(polys, [syms[n] for n in v], order)
print(json.dumps([time.perf_counter() - t, len(b)]))
"""

SYMPY = """
import json, sys, time, sympy
v, eqs, order = json.loads(sys.argv[1])
syms = sympy.symbols(v)
polys = [sympy.sympify(e) for e in eqs]
t = time.perf_counter()
if order == "lex":
    g = sympy.groebner(polys, *syms, order="grevlex").fglm("lex")
else:
    g = sympy.groebner(polys, *syms, order="grevlex")
print(json.dumps([time.perf_counter() - t, len(g.exprs)]))
"""


def run_python(code, v, eqs, order):
    out = subprocess.run([sys.executable, "-c", code, json.dumps([v, eqs, order])], capture_output=True, text=True,
                         timeout=TIMEOUT)
    if out.returncode != 0:
        raise RuntimeError(out.stderr[-500:])
    return json.loads(out.stdout)


def run_singular(v, eqs, order):
    script = (f"ring r = 0, ({','.join(v)}), dp;\nideal i = {','.join(eqs)};\nint t = rtimer;\n"
              "system(\"--ticks-per-sec\", 1000000);\nt = rtimer;\noption(redSB);\nideal g = std(i);\n")
    if order == "lex":
        script += f"ring s = 0, ({','.join(v)}), lp;\nideal g = fglm(r, g);\n"
    script += "int e = rtimer - t;\nprint(e);\nprint(size(g));\nquit;\n"
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=TIMEOUT)
    nums = [int(x) for x in out.stdout.split()[-2:]]
    return [nums[0] / 1e6, nums[1]]


def main():
    peers = {"sympy": lambda v, e, o: run_python(SYMPY, v, e, o)}
    if shutil.which("Singular"):
        peers["Singular"] = run_singular
    for name, (v, eqs) in SYSTEMS.items():
        for order in ("grevlex", "lex"):
            try:
                ours = run_python(QUENLITH, v, eqs, order)
            except Exception as exc:  # noqa: BLE001
                print(f"{name:14} {order:8} quenlith failed: {str(exc)[:80]}")
                continue
            line = f"{name:14} {order:8} quenlith {ours[0]:8.3f}s ({ours[1]} elements)"
            for peer, fn in peers.items():
                try:
                    t, n = fn(v, eqs, order)
                    line += f" | {peer} {t:8.3f}s ({n}) ratio {t / max(ours[0], 1e-9):7.2f}x"
                except subprocess.TimeoutExpired:
                    line += f" | {peer} timeout>{TIMEOUT}s"
                except Exception as exc:  # noqa: BLE001
                    line += f" | {peer} failed ({str(exc)[:60]})"
            print(line, flush=True)


if __name__ == "__main__":
    main()
