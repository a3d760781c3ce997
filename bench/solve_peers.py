"""Equation solving, integer equations and satisfiability against sympy, in
one process.

(s) solve (exact, by the Lex basis) on small polynomial systems against
    sympy's solve;
(a) diophantine on Pell equations x² − D·y² = N (fundamental units with long
    continued fractions, a generalised equation, and one without a solution
    among the convergents and the bounded search) against sympy's
    diophantine;
(b) satisfiable on univariate Boolean combinations of bounds against
    sympy's reduce_inequalities.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/solve_peers.py
(a row's peer is skipped when sympy is missing). Every time is the best of
several repetitions, quenlith's and its peer's taken in turn."""

import random

import quenlith as q
from diff_peers import sympy
from timing import best

REPS = 3

PELL = [(61, 1), (109, 1), (1000099, 1), (991, 1), (13, -1), (421, -1), (2, 7), (2, 3)]


def quenlith_pell(d, n):
    p = q.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    eq = x**2 - p.integer(d) * y**2 - p.integer(n)

    def run():
        try:
            return q.diophantine(eq, [x, y])
        except q.DiophantineError:
            return None
    return run


def sympy_pell(d, n):
    x, y = sympy.symbols("x y", integer=True)
    eq = x**2 - d * y**2 - n
    return lambda: sympy.diophantine(eq)


# Small systems with finitely many solutions, as text over x, y, z.
SYSTEMS = [
    ("x^2 - 2", "x"),
    ("x + y - 3; x - y - 1", "xy"),
    ("x^2 + y^2 - 1; x - y", "xy"),
    ("y^2 - 2; x^2 - y", "xy"),
    ("z^2 - 1; y^2 - 4; x - y - z", "xyz"),
    ("x^2 - x; x*y; y^2 - y", "xy"),
    ("x*y - 6; x + y - 5", "xy"),
]


def quenlith_solve(text, names):
    p = q.ExprPool()
    sym = {c: p.symbol(c) for c in "xyz"}
    eqs = [eval(e.replace("^", "**"), {}, sym) for e in text.split(";")]
    vs = [sym[c] for c in names]
    return lambda: q.solve(eqs, vs)


def sympy_solve(text, names):
    sym = {c: sympy.Symbol(c) for c in "xyz"}
    eqs = [sympy.sympify(e.replace("^", "**"), locals=sym) for e in text.split(";")]
    vs = [sym[c] for c in names]
    return lambda: sympy.solve(eqs, vs, dict=True)


def formulas(seed, count, atoms):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        parts = []
        for _ in range(atoms):
            c = rng.randint(-20, 20)
            parts.append((rng.choice(["lt", "le", "gt", "ge"]), c))
        out.append(parts)
    return out


def quenlith_sat(cases):
    p = q.ExprPool()
    x = p.symbol("x")
    rel = {"lt": p.lt, "le": p.le, "gt": p.gt, "ge": p.ge}
    built = []
    for parts in cases:
        conj = [rel[k](x, p.integer(c)) for k, c in parts]
        built.append(q.Or(p.pred_and(conj[: len(conj) // 2]), p.pred_and(conj[len(conj) // 2:])))
    return lambda: [q.satisfiable(f) for f in built]


def sympy_sat(cases):
    x = sympy.Symbol("x", real=True)
    rel = {"lt": sympy.Lt, "le": sympy.Le, "gt": sympy.Gt, "ge": sympy.Ge}

    def run():
        out = []
        for parts in cases:
            conj = [rel[k](x, c) for k, c in parts]
            h = len(conj) // 2
            a = sympy.reduce_inequalities(conj[:h], x)
            b = sympy.reduce_inequalities(conj[h:], x)
            out.append(sympy.Or(a, b) != sympy.false)
        return out
    return run


def row(name, f, g):
    tf = tg = float("inf")
    for _ in range(REPS):
        tf = min(tf, best(f, 1))
        if g is not None:
            tg = min(tg, best(g, 1))
    if g is None:
        print(f"{name:34s} quenlith {tf * 1e3:10.3f} ms   sympy      (skipped)")
    else:
        print(f"{name:34s} quenlith {tf * 1e3:10.3f} ms   sympy {tg * 1e3:10.3f} ms   ratio {tg / tf:8.1f}x")


def main():
    for text, names in SYSTEMS:
        row(f"solve {text}"[:34], quenlith_solve(text, names), sympy_solve(text, names) if sympy else None)
    for d, n in PELL:
        row(f"diophantine x^2 - {d} y^2 = {n}", quenlith_pell(d, n), sympy_pell(d, n) if sympy else None)
    for atoms in (4, 8):
        cases = formulas(7, 50, atoms)
        row(f"satisfiable 50 x {atoms} bounds", quenlith_sat(cases), sympy_sat(cases) if sympy else None)


if __name__ == "__main__":
    main()
