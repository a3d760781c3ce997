"""Ideal decompositions against Singular's primdec.lib: `radical` and
`primary_decomposition` on the test ideals and a few larger zero-dimensional
ones, beside Singular's `radical` and `primdecGTZ`. Each side runs in a
subprocess with a timeout; Singular is skipped when absent. The ratio is
Singular's time over ours."""
import json
import shutil
import subprocess
import sys

from groebner_peers import katsura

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
    "katsura-3": katsura(3) + (True,),
    "katsura-4": katsura(4) + (True,),
    "katsura-3, one squared": (katsura(3)[0], [f"({katsura(3)[1][0]})^2"] + katsura(3)[1][1:], True),
    "katsura-5": katsura(5) + (True,),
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


if __name__ == "__main__":
    main()
