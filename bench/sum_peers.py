"""Sums, products and recurrences against sympy.

(a) definite sums from lo to a symbol n: quenlith's sum_definite against
    sympy's summation, and against gosper_sum for the terms that are not
    polynomials (gosper_sum takes a minute on a polynomial of degree 20);
(b) definite products from 1 to n: product_definite against sympy's product;
(c) linear recurrences with constant coefficients: rsolve against sympy's
    rsolve.

Each case is built by one recipe for both libraries; quenlith's time includes
building the expression. A case counts as solved when the call returns a
closed form (no error, no unevaluated Sum/Product, not None). The median
ratio is taken over the cases both solve.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/sum_peers.py
(sympy installed in the venv). Pass "sums", "products" or "recurrences" to
run one part only."""

import statistics
import sys
import time
import warnings

import quenlith

try:
    import sympy
    from sympy.concrete.gosper import gosper_sum
except ImportError:
    sympy = None


def best(f, reps=3):
    t, out = float("inf"), None
    for _ in range(reps):
        t0 = time.perf_counter()
        out = f()
        t = min(t, time.perf_counter() - t0)
    return t, out


class Q:
    """quenlith's side of a recipe."""

    def __init__(self):
        p = self.p = quenlith.ExprPool()
        self.k, self.n = p.symbol("k"), p.symbol("n")

    def i(self, v):
        return self.p.integer(v)

    def gamma(self, e):
        return self.p.func("gamma", [e])

    def f(self, e):
        return self.p.func("f", [e])


class S:
    """sympy's side of a recipe."""

    def __init__(self):
        self.k = sympy.Symbol("k", integer=True, nonnegative=True)
        self.n = sympy.Symbol("n", integer=True, nonnegative=True)
        self._f = sympy.Function("f")

    def i(self, v):
        return sympy.Integer(v)

    def gamma(self, e):
        return sympy.gamma(e)

    def f(self, e):
        return self._f(e)


def poly(e, d):
    """sum_{j=0}^{d} (j + 1)·k^j."""
    out = e.i(1)
    for j in range(1, d + 1):
        out = out + e.i(j + 1) * e.k ** e.i(j)
    return out


# (name, lower bound, term)
SUMS = [
    ("k^1", 0, lambda e: e.k),
    ("k^2", 0, lambda e: e.k ** e.i(2)),
    ("k^3", 0, lambda e: e.k ** e.i(3)),
    ("poly deg 5", 0, lambda e: poly(e, 5)),
    ("poly deg 10", 0, lambda e: poly(e, 10)),
    ("poly deg 20", 0, lambda e: poly(e, 20)),
    ("poly deg 30", 0, lambda e: poly(e, 30)),
    ("k^30", 0, lambda e: e.k ** e.i(30)),
    ("k k!", 0, lambda e: e.k * e.gamma(e.k + e.i(1))),
    ("(k^2+k+1) k!", 0, lambda e: (e.k ** e.i(2) + e.k + e.i(1)) * e.gamma(e.k + e.i(1))),
    ("k/(k+1)!", 0, lambda e: e.k / e.gamma(e.k + e.i(2))),
    ("1/(k(k+1))", 1, lambda e: e.i(1) / (e.k * (e.k + e.i(1)))),
    ("1/(k(k+1)(k+2))", 1, lambda e: e.i(1) / (e.k * (e.k + e.i(1)) * (e.k + e.i(2)))),
    ("1/((2k+1)(2k+3))", 0, lambda e: e.i(1) / ((e.i(2) * e.k + e.i(1)) * (e.i(2) * e.k + e.i(3)))),
    ("gamma(k)/gamma(k+5)", 1, lambda e: e.gamma(e.k) / e.gamma(e.k + e.i(5))),
    ("gamma(k+3)/gamma(k+1)", 0, lambda e: e.gamma(e.k + e.i(3)) / e.gamma(e.k + e.i(1))),
    ("(4k+1) gamma(k)/gamma(k+3)", 1, lambda e: (e.i(4) * e.k + e.i(1)) * e.gamma(e.k) / e.gamma(e.k + e.i(3))),
    ("k^2 (k+1)!", 0, lambda e: e.k ** e.i(2) * e.gamma(e.k + e.i(2))),
    ("1/k (harmonic)", 1, lambda e: e.i(1) / e.k),
    ("k!", 0, lambda e: e.gamma(e.k + e.i(1))),
]

POLYNOMIALS = {"k^1", "k^2", "k^3", "poly deg 5", "poly deg 10", "poly deg 20", "poly deg 30", "k^30"}

PRODUCTS = [
    ("k", lambda e: e.k),
    ("k/2", lambda e: e.k / e.i(2)),
    ("2k+1", lambda e: e.i(2) * e.k + e.i(1)),
    ("(k+1)/k", lambda e: (e.k + e.i(1)) / e.k),
    ("k^2", lambda e: e.k ** e.i(2)),
    ("(k+1)(k+2)", lambda e: (e.k + e.i(1)) * (e.k + e.i(2))),
    ("3k+1", lambda e: e.i(3) * e.k + e.i(1)),
    ("k/(k+3)", lambda e: e.k / (e.k + e.i(3))),
    ("(k+1)^2/(k(k+2))", lambda e: (e.k + e.i(1)) ** e.i(2) / (e.k * (e.k + e.i(2)))),
    ("k^2+1", lambda e: e.k ** e.i(2) + e.i(1)),
]

# (name, equation, initial values {index: int})
RECURRENCES = [
    ("2^n", lambda e: e.f(e.n + e.i(1)) - e.i(2) * e.f(e.n), {0: 1}),
    ("Fibonacci", lambda e: e.f(e.n + e.i(2)) - e.f(e.n + e.i(1)) - e.f(e.n), {0: 0, 1: 1}),
    ("triangular", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.n, {0: 0}),
    ("counting", lambda e: e.f(e.n + e.i(1)) - e.f(e.n) - e.i(1), {0: 0}),
    ("roots 2, 3", lambda e: e.f(e.n + e.i(2)) - e.i(5) * e.f(e.n + e.i(1)) + e.i(6) * e.f(e.n), {0: 0, 1: 1}),
    ("double root 2", lambda e: e.f(e.n + e.i(2)) - e.i(4) * e.f(e.n + e.i(1)) + e.i(4) * e.f(e.n), {0: 1, 1: 4}),
    ("quadratic rhs", lambda e: e.f(e.n + e.i(1)) + e.i(3) * e.f(e.n) - e.n ** e.i(2) + e.i(1), {0: 2}),
    ("Fibonacci plus n", lambda e: e.f(e.n + e.i(2)) - e.f(e.n + e.i(1)) - e.f(e.n) - e.n, {0: 0, 1: 1}),
    ("roots 2, 3, 4", lambda e: e.f(e.n + e.i(3)) - e.i(9) * e.f(e.n + e.i(2)) + e.i(26) * e.f(e.n + e.i(1))
     - e.i(24) * e.f(e.n), {}),
    ("triple root 1", lambda e: e.f(e.n + e.i(3)) - e.i(3) * e.f(e.n + e.i(2)) + e.i(3) * e.f(e.n + e.i(1))
     - e.f(e.n), {}),
]


def quenlith_call(kind, case):
    e = Q()
    try:
        if kind == "sum":
            name, lo, t = case
            return quenlith.sum_definite(t(e), e.k, e.i(lo), e.n).value
        if kind == "product":
            name, t = case
            return quenlith.product_definite(t(e), e.k, e.i(1), e.n).value
        name, eq, init = case
        return quenlith.rsolve(eq(e), e.n, "f", {j: e.i(v) for j, v in init.items()} if init else None)
    except (quenlith.SumError, quenlith.ProductError, quenlith.RsolveError):
        return None


def solved_by_sympy(v):
    if v is None:
        return False
    return not v.has(sympy.Sum) and not v.has(sympy.Product)


def sympy_call(kind, case, how="summation"):
    e = S()
    try:
        if kind == "sum":
            name, lo, t = case
            if how == "gosper":
                return gosper_sum(t(e), (e.k, lo, e.n))
            return sympy.summation(t(e), (e.k, lo, e.n))
        if kind == "product":
            name, t = case
            return sympy.product(t(e), (e.k, 1, e.n))
        name, eq, init = case
        return sympy.rsolve(eq(e), e._f(e.n), {e._f(j): v for j, v in init.items()} or None)
    except Exception:  # noqa: BLE001 - a peer failure counts as unsolved
        return None


def run(kind, cases, peers):
    print(f"{kind}s: {len(cases)} cases; times in ms, ratio = peer / quenlith")
    header = f"    {'case':28s} {'quenlith':>10s}" + "".join(f" {p:>12s} {'ratio':>7s}" for p in peers)
    print(header)
    solved = {"quenlith": 0, **{p: 0 for p in peers}}
    ratios = {p: [] for p in peers}
    for case in cases:
        tq, vq = best(lambda: quenlith_call(kind, case))
        ok_q = vq is not None
        solved["quenlith"] += ok_q
        line = f"    {case[0]:28s} {tq * 1e3 if ok_q else float('nan'):10.2f}"
        for p in peers:
            reps = 1
            how = "gosper" if p == "gosper_sum" else "summation"
            if how == "gosper" and case[0] in POLYNOMIALS:
                line += f" {'-':>12s} {'-':>7s}"
                continue
            tp, vp = best(lambda: sympy_call(kind, case, how), reps)
            ok_p = solved_by_sympy(vp)
            solved[p] += ok_p
            if ok_p and ok_q:
                ratios[p].append(tp / tq)
            line += f" {tp * 1e3 if ok_p else float('nan'):12.2f} {tp / tq if ok_p and ok_q else float('nan'):7.1f}"
        print(line)
    print("    solved: " + ", ".join(f"{name} {count}/{len(cases)}" for name, count in solved.items()))
    for p in peers:
        if ratios[p]:
            print(f"    median ratio {p}/quenlith over {len(ratios[p])} cases both solve: "
                  f"{statistics.median(ratios[p]):.1f}x")
    print()


def main():
    if sympy is None:
        print("sympy is not installed")
        return
    warnings.simplefilter("ignore")
    parts = sys.argv[1:] or ["sums", "products", "recurrences"]
    if "sums" in parts:
        run("sum", SUMS, ["gosper_sum", "summation"])
    if "products" in parts:
        run("product", PRODUCTS, ["product"])
    if "recurrences" in parts:
        run("recurrence", RECURRENCES, ["rsolve"])


if __name__ == "__main__":
    main()
