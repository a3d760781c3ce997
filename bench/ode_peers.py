"""dsolve and series_solve against sympy's dsolve (power-series hints for
series_solve).

The cases are the textbook equations of the classes dsolve supports and a
few series problems (Airy, Legendre, Bessel). Each sympy case runs in a child
process with a 60 s limit. Both sides are timed on the same cases; the
summary gives how many each solves and the median ratio sympy/quenlith over
the cases both solve. quenlith's time includes building the equation in a
fresh pool and its substitution check;
sympy's includes none (checkodesol is not run).

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/ode_peers.py"""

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
        self.x, self.y = p.symbol("x"), p.symbol("y")
        self.d = [p.symbol("D1"), p.symbol("D2"), p.symbol("D3")]
        self.exp, self.sin, self.cos = quenlith.exp, quenlith.sin, quenlith.cos

    def N(self, k):
        return self.p.integer(k)

    def D(self, k):
        return self.d[k - 1]


class SNs:
    def __init__(self):
        self.x = sympy.Symbol("x")
        self.f = sympy.Function("f")
        self.y = self.f(self.x)
        self.exp, self.sin, self.cos = sympy.exp, sympy.sin, sympy.cos

    def N(self, k):
        return sympy.Integer(k)

    def D(self, k):
        return self.y.diff(self.x, k)


# (name, order, equation = 0)
DSOLVE = [
    ("y' = y", 1, lambda L: L.D(1) - L.y),
    ("y' = x y", 1, lambda L: L.D(1) - L.x * L.y),
    ("y' = x - y", 1, lambda L: L.D(1) - L.x + L.y),
    ("y' = y cos x", 1, lambda L: L.D(1) - L.y * L.cos(L.x)),
    ("bernoulli y + 1/y", 1, lambda L: L.D(1) - L.y - L.y ** L.N(-1)),
    ("bernoulli x y^2", 1, lambda L: L.D(1) - L.x * L.y ** L.N(2)),
    ("riccati", 1, lambda L: L.D(1) - (L.y ** L.N(2) - L.N(2) * L.x * L.y + L.x ** L.N(2) + L.N(1))),
    ("exact", 1, lambda L: (L.N(2) * L.x + L.y) + (L.x + L.N(2) * L.y) * L.D(1)),
    ("clairaut", 1, lambda L: L.y - L.x * L.D(1) - L.D(1) ** L.N(2)),
    ("y'' - 3y' + 2y", 2, lambda L: L.D(2) - L.N(3) * L.D(1) + L.N(2) * L.y),
    ("y'' + y", 2, lambda L: L.D(2) + L.y),
    ("y'' + 2y' + 5y", 2, lambda L: L.D(2) + L.N(2) * L.D(1) + L.N(5) * L.y),
    ("y'' + y = sin x", 2, lambda L: L.D(2) + L.y - L.sin(L.x)),
    ("y'' - y = exp x", 2, lambda L: L.D(2) - L.y - L.exp(L.x)),
    ("y'' + 3y' + 2y = x^2", 2, lambda L: L.D(2) + L.N(3) * L.D(1) + L.N(2) * L.y - L.x ** L.N(2)),
    ("y'' + 4y = x e^x", 2, lambda L: L.D(2) + L.N(4) * L.y - L.x * L.exp(L.x)),
    ("y''' - y", 3, lambda L: L.D(3) - L.y),
    ("y''' - 3y'' + 3y' - y", 3, lambda L: L.D(3) - L.N(3) * L.D(2) + L.N(3) * L.D(1) - L.y),
    ("y''' + y' = x", 3, lambda L: L.D(3) + L.D(1) - L.x),
    ("euler x^2y'' + xy' - y", 2, lambda L: L.x ** L.N(2) * L.D(2) + L.x * L.D(1) - L.y),
    ("euler x^2y'' - xy' + y", 2, lambda L: L.x ** L.N(2) * L.D(2) - L.x * L.D(1) + L.y),
    ("euler x^2y'' + xy' + y", 2, lambda L: L.x ** L.N(2) * L.D(2) + L.x * L.D(1) + L.y),
]

# (name, p, q, r as functions of x, point is regular singular, order)
SERIES = [
    ("y'' + y", lambda L: L.N(1), lambda L: L.N(0), lambda L: L.N(1), False, 8),
    ("Airy", lambda L: L.N(1), lambda L: L.N(0), lambda L: -L.x, False, 10),
    ("Legendre 3", lambda L: L.N(1) - L.x ** L.N(2), lambda L: L.N(-2) * L.x, lambda L: L.N(12), False, 8),
    ("Hermite 4", lambda L: L.N(1), lambda L: L.N(-2) * L.x, lambda L: L.N(8), False, 10),
    ("2x y'' + y' + y", lambda L: L.N(2) * L.x, lambda L: L.N(1), lambda L: L.N(1), True, 6),
    ("Bessel 1/2", lambda L: L.x ** L.N(2), lambda L: L.x, lambda L: L.x ** L.N(2) - sympy.Rational(1, 4)
     if isinstance(L, SNs) else L.x ** L.N(2) - L.p.rational(1, 4), True, 6),
]


def quenlith_once(kind, index):
    # A fresh pool each time: nothing a previous run interned or simplified
    # is reused.
    L = QNs()
    if kind == "dsolve":
        _, order, build = DSOLVE[index]
        return quenlith.dsolve(build(L), L.x, L.y, L.d[:order])
    _, p, q, r, _, order = SERIES[index]
    return quenlith.series_solve(L.x, p(L), q(L), r(L), L.N(0), order)


def run_quenlith(kind, index):
    try:
        quenlith_once(kind, index)
    except ValueError:
        return None
    return mean_time(lambda: quenlith_once(kind, index), 3)


def sympy_child(kind, index, out):
    L = SNs()
    t0 = time.perf_counter()
    try:
        if kind == "dsolve":
            eq = DSOLVE[index][2](L)
            r = sympy.dsolve(eq, L.y)
        else:
            _, p, q, r, singular, order = SERIES[index]
            eq = p(L) * L.D(2) + q(L) * L.D(1) + r(L) * L.y
            hint = "2nd_power_series_regular" if singular else "2nd_power_series_ordinary"
            r = sympy.dsolve(eq, L.y, hint=hint, n=order)
        solved = r is not None
    except Exception:
        solved = False
    out.put(time.perf_counter() - t0 if solved else None)


def run_sympy(kind, index):
    return in_child(sympy_child, (kind, index), LIMIT)


def main():
    ratios = []
    for kind, cases in (("dsolve", DSOLVE), ("series_solve", SERIES)):
        q_solved = s_solved = 0
        kind_ratios = []
        print(f"== {kind}")
        for k, case in enumerate(cases):
            qt = run_quenlith(kind, k)
            st = run_sympy(kind, k) if sympy else None
            q_solved += qt is not None
            s_solved += st is not None
            ratio = st / qt if qt and st else None
            if ratio:
                kind_ratios.append(ratio)
            qs = f"{qt * 1e3:9.2f} ms" if qt else "   unsolved"
            ss = f"{st * 1e3:9.1f} ms" if st else "   unsolved"
            rs = f"{ratio:9.0f}x" if ratio else ""
            print(f"  {case[0]:24s} quenlith {qs}   sympy {ss} {rs}")
        med = f"{statistics.median(kind_ratios):.0f}x" if kind_ratios else "n/a"
        print(f"  solved: quenlith {q_solved}/{len(cases)}, sympy {s_solved}/{len(cases)}; median ratio {med}")
        ratios += kind_ratios
    if ratios:
        print(f"overall median ratio (cases both solve): {statistics.median(ratios):.0f}x over {len(ratios)} cases")


if __name__ == "__main__":
    main()
