"""Laplace, inverse Laplace and Fourier transforms against sympy; z transforms
timed alone (sympy has none).

Each sympy case runs in a child process with a 60 s limit. Both sides are
timed on the same cases; the summary gives how many each solves and the
median ratio sympy/quenlith over the cases both solve.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/transform_peers.py"""

import statistics
import time

import quenlith
from timing import in_child, mean_time

try:
    import sympy
except ImportError:
    sympy = None

LIMIT = 60.0


class QNs:
    def __init__(self):
        p = self.p = quenlith.ExprPool()
        self.t, self.s, self.x, self.xi, self.n, self.z = (p.symbol(v) for v in ("t", "s", "x", "xi", "n", "z"))
        self.pi = p.symbol("pi")
        self.exp, self.sin, self.cos = quenlith.exp, quenlith.sin, quenlith.cos
        self.sinh, self.cosh, self.abs = quenlith.sinh, quenlith.cosh, quenlith.abs
        self.heaviside, self.delta = quenlith.heaviside, quenlith.dirac_delta

    def N(self, k):
        return self.p.integer(k)

    def mul(self, fs):
        return self.p.mul(fs)


class SNs:
    def __init__(self):
        self.t, self.s, self.x, self.xi, self.n, self.z = sympy.symbols("t s x xi n z", real=True)
        self.t, self.s = sympy.symbols("t s", positive=True)
        self.pi = sympy.pi
        self.exp, self.sin, self.cos, self.sinh, self.cosh = sympy.exp, sympy.sin, sympy.cos, sympy.sinh, sympy.cosh
        self.abs, self.heaviside, self.delta = sympy.Abs, sympy.Heaviside, sympy.DiracDelta

    def N(self, k):
        return sympy.Integer(k)

    def mul(self, fs):
        return sympy.Mul(*fs)


LAPLACE = [
    ("t^3", lambda L: L.t ** L.N(3)),
    ("3 sin 2t", lambda L: L.N(3) * L.sin(L.N(2) * L.t)),
    ("cos 3t", lambda L: L.cos(L.N(3) * L.t)),
    ("sinh + cosh", lambda L: L.sinh(L.t) + L.cosh(L.N(2) * L.t)),
    ("e^2t", lambda L: L.exp(L.N(2) * L.t)),
    ("t e^2t", lambda L: L.t * L.exp(L.N(2) * L.t)),
    ("t sin t", lambda L: L.t * L.sin(L.t)),
    ("t^2 e^t", lambda L: L.t ** L.N(2) * L.exp(L.t)),
    ("t^5 e^-t", lambda L: L.t ** L.N(5) * L.exp(-L.t)),
    ("t e^-t cos 2t", lambda L: L.mul([L.t, L.exp(-L.t), L.cos(L.N(2) * L.t)])),
    ("t^3 sin 2t", lambda L: L.t ** L.N(3) * L.sin(L.N(2) * L.t)),
    ("step t", lambda L: L.heaviside(L.t - L.N(1)) * L.t),
    ("step e^-t", lambda L: L.heaviside(L.t - L.N(2)) * L.exp(-L.t)),
    ("delta", lambda L: L.delta(L.t - L.N(3))),
    ("polynomial", lambda L: L.t ** L.N(4) + L.N(3) * L.t ** L.N(2) + L.N(7)),
]
INVERSE = [
    ("1/(s-2)", lambda L: L.N(1) / (L.s - L.N(2))),
    ("3/(s+1)^2", lambda L: L.N(3) / (L.s + L.N(1)) ** L.N(2)),
    ("1/(s+1)^3", lambda L: L.N(1) / (L.s + L.N(1)) ** L.N(3)),
    ("1/(s^2+1)", lambda L: L.N(1) / (L.s ** L.N(2) + L.N(1))),
    ("s/(s^2+4)", lambda L: L.s / (L.s ** L.N(2) + L.N(4))),
    ("damped", lambda L: L.N(1) / (L.s ** L.N(2) + L.N(2) * L.s + L.N(5))),
    ("two poles", lambda L: (L.N(2) * L.s + L.N(3)) / ((L.s + L.N(1)) * (L.s + L.N(2)))),
    ("pole at 0", lambda L: L.N(1) / (L.s * (L.s + L.N(1)))),
    ("three poles", lambda L: L.N(1) / ((L.s + L.N(1)) * (L.s + L.N(2)) * (L.s + L.N(3)))),
    ("delay", lambda L: L.exp(L.N(-2) * L.s) / (L.s + L.N(1))),
]
FOURIER = [
    ("gaussian", lambda L: L.exp(-L.x ** L.N(2))),
    ("shifted gaussian", lambda L: L.exp(-(L.x - L.N(1)) ** L.N(2))),
    ("gaussian 2x^2-4x", lambda L: L.exp(L.N(-2) * L.x ** L.N(2) + L.N(4) * L.x)),
    ("two-sided", lambda L: L.exp(-L.abs(L.x))),
    ("two-sided 2", lambda L: L.exp(L.N(-2) * L.abs(L.x))),
    ("one-sided", lambda L: L.heaviside(L.x) * L.exp(L.N(-2) * L.x)),
    ("delta", lambda L: L.delta(L.x - L.N(3))),
    ("sum", lambda L: L.N(3) * L.exp(-L.abs(L.x)) + L.exp(-L.x ** L.N(2))),
]
ZCASES = [
    ("7", lambda L: L.N(7)), ("n^2", lambda L: L.n ** L.N(2)), ("2 n^3", lambda L: L.N(2) * L.n ** L.N(3)),
    ("n 2^n", lambda L: L.n * L.N(2) ** L.n), ("sin 2n", lambda L: L.sin(L.N(2) * L.n)),
    ("n^5", lambda L: L.N(1) * L.n ** L.N(5)),
]
IZCASES = [
    ("z/(z-2)", lambda L: L.z / (L.z - L.N(2))), ("z/(z-2)^2", lambda L: L.z / (L.z - L.N(2)) ** L.N(2)),
    ("two poles", lambda L: L.z ** L.N(2) / ((L.z - L.N(1)) * (L.z - L.N(3)))),
    ("complex pair", lambda L: L.z / (L.z ** L.N(2) + L.N(1))),
]


def run_quenlith(kind, build):
    L = QNs()
    f = build(L)
    call = {
        "laplace": lambda: quenlith.laplace_transform(f, L.t, L.s),
        "inverse": lambda: quenlith.inverse_laplace_transform(f, L.s, L.t),
        "fourier": lambda: quenlith.fourier_transform(f, L.x, L.xi),
        "z": lambda: quenlith.z_transform(f, L.n, L.z),
        "iz": lambda: quenlith.inverse_z_transform(f, L.z, L.n),
    }[kind]
    try:
        call()
    except ValueError:
        return None
    return mean_time(call, 5)


def sympy_child(kind, index, out):
    L = SNs()
    build = {"laplace": LAPLACE, "inverse": INVERSE, "fourier": FOURIER}[kind][index][1]
    f = build(L)
    t0 = time.perf_counter()
    try:
        if kind == "laplace":
            r = sympy.laplace_transform(f, L.t, L.s, noconds=True)
        elif kind == "inverse":
            r = sympy.inverse_laplace_transform(f, L.s, L.t)
        else:
            r = sympy.fourier_transform(f, L.x, L.xi)
        solved = not r.has(sympy.LaplaceTransform, sympy.InverseLaplaceTransform, sympy.FourierTransform)
    except Exception:
        solved = False
    out.put(time.perf_counter() - t0 if solved else None)


def run_sympy(kind, index):
    return in_child(sympy_child, (kind, index), LIMIT)


def main():
    ratios = []
    for kind, cases in (("laplace", LAPLACE), ("inverse", INVERSE), ("fourier", FOURIER)):
        q_solved = s_solved = 0
        kind_ratios = []
        print(f"== {kind}")
        for k, (name, build) in enumerate(cases):
            qt = run_quenlith(kind, build)
            st = run_sympy(kind, k) if sympy else None
            q_solved += qt is not None
            s_solved += st is not None
            ratio = st / qt if qt and st else None
            if ratio:
                kind_ratios.append(ratio)
            qs = f"{qt * 1e6:9.1f} us" if qt else "   unsolved"
            ss = f"{st * 1e3:9.1f} ms" if st else "   unsolved"
            rs = f"{ratio:9.0f}x" if ratio else ""
            print(f"  {name:22s} quenlith {qs}   sympy {ss} {rs}")
        med = f"{statistics.median(kind_ratios):.0f}x" if kind_ratios else "n/a"
        print(f"  solved: quenlith {q_solved}/{len(cases)}, sympy {s_solved}/{len(cases)}; median ratio {med}")
        ratios += kind_ratios
    if ratios:
        print(f"overall median ratio (cases both solve): {statistics.median(ratios):.0f}x over {len(ratios)} cases")
    for kind, cases in (("z", ZCASES), ("iz", IZCASES)):
        print(f"== {kind} (quenlith alone)")
        for name, build in cases:
            qt = run_quenlith(kind, build)
            print(f"  {name:22s} " + (f"{qt * 1e6:9.1f} us" if qt else "unsolved"))


if __name__ == "__main__":
    main()
