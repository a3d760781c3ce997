"""Integral bases: quenlith against Singular's integralBasis (integralbasis.lib).

Run: build with -DQUENLITH_BUILD_BENCH=ON into build/bench, then
  .venv/bin/python bench/puiseux_peers.py [path/to/puiseux_bench]
Radical curves y^n = P take quenlith's radical basis, the plane curves its
van Hoeij basis. Singular times its own call with rtimer, so its start-up is
not counted; skipped when Singular is not installed.
"""

import re
import shutil
import subprocess
import sys

import sympy as sp

x, y = sp.symbols("x y")

RADICAL = [
    y**2 - x**3,
    y**2 - x**5 * (x - 1) ** 3 * (x + 2) ** 2,
    y**3 - x**2 * (x - 1) ** 2,
    y**3 - x**4 * (x + 1) ** 5 * (x - 2) ** 2,
    y**4 - x**3 * (x + 1) ** 5,
    y**5 - x**7 * (x - 1) ** 3,
    y**2 - (x**2 - 2) ** 3 * x**4 * (x + 3),
]
PLANE = [
    y**2 + y - x**3,
    (y**2 - x**2 * (x + 1)) * 1 + x**4 * y,
    y**3 - x * y - x**4,
    y**2 - 2 * x * y + x**2 - x**5,
    y**3 + x**3 * y - x**7,
]


def terms(f):
    poly = sp.Poly(sp.expand(f), x, y)
    return ";".join(f"{i},{j},{int(c)}" for (i, j), c in poly.terms())


def ours(exe, f, reps=20):
    out = subprocess.run([exe, "ib", str(reps), terms(f)], capture_output=True, text=True, timeout=600).stdout
    kind, us = out.split()
    return kind, float(us) / 1000.0


def singular(curves):
    body = ['LIB "integralbasis.lib";', 'system("--ticks-per-sec",1000000);', "ring r = 0,(x,y),dp;"]
    for k, f in enumerate(curves):
        body.append(f"poly f{k} = {str(sp.expand(f)).replace('**', '^')};")
        body.append(f'int t{k} = rtimer; list l{k} = integralBasis(f{k}, 2); print("T {k} " + string(rtimer - t{k}));')
    body.append("quit;")
    out = subprocess.run(["Singular", "-q"], input="\n".join(body), capture_output=True, text=True, timeout=1200).stdout
    return {int(m[1]): int(m[2]) / 1000.0 for m in re.finditer(r"T (\d+) (\d+)", out)}


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/puiseux_bench"
    curves = RADICAL + PLANE
    peer = singular(curves) if shutil.which("Singular") else {}
    if not peer:
        print("Singular not installed: quenlith only")
    print(f"{'curve':<44} {'quenlith ms':>12} {'Singular ms':>12} {'ratio':>8}  method")
    for k, f in enumerate(curves):
        kind, ms = ours(exe, f)
        s = peer.get(k)
        ratio = f"{s / ms:8.1f}" if s and kind != "none" else "       -"
        print(f"{str(f):<44} {ms:12.3f} {s if s is not None else float('nan'):12.3f} {ratio}  {kind}")


if __name__ == "__main__":
    main()
