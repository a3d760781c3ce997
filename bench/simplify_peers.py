"""The rule-based simplifier against symengine and sympy.

(a) collecting like terms in a sum of 10^4 random terms,
(b) expanding (x+y+z+1)(x+y+z+2)...(x+y+z+12),
(c) simplifying a random nested expression of 10^4 nodes.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/simplify_peers.py
(sympy and symengine installed in the venv; each is skipped when missing)."""

import random
import sys

import quenlith
import timing

try:
    import symengine
except ImportError:
    symengine = None
try:
    import sympy
except ImportError:
    sympy = None

sys.setrecursionlimit(100000)


def best(f, reps=5):
    # sympy would answer repeats from its cache
    return timing.best(f, reps, before=sympy.core.cache.clear_cache if sympy is not None else None)


class Quenlith:
    name = "quenlith"

    def __init__(self):
        self.p = quenlith.ExprPool()
        self.vars = [self.p.symbol(n) for n in "xyz"]

    def num(self, n):
        return self.p.integer(n)

    def add(self, xs):
        return self.p.add(xs)

    def mul(self, xs):
        return self.p.mul(xs)

    def pow(self, b, e):
        return b ** e


class Peer:
    def __init__(self, mod):
        self.mod = mod
        self.name = mod.__name__
        self.vars = list(mod.symbols("x y z"))

    def num(self, n):
        return self.mod.Integer(n)

    def add(self, xs):
        return self.mod.Add(*xs)

    def mul(self, xs):
        return self.mod.Mul(*xs)

    def pow(self, b, e):
        return self.mod.Pow(b, e)


def random_terms(n, seed=1):
    rng = random.Random(seed)
    return [(rng.randint(-9, 9), [rng.randint(0, 3) for _ in range(3)]) for _ in range(n)]


def build_term(S, term):
    c, exps = term
    factors = [S.num(c)]
    for v, e in zip(S.vars, exps):
        if e == 1:
            factors.append(v)
        elif e > 1:
            factors.append(S.pow(v, S.num(e)))
    return S.mul(factors)


def random_tree(budget, rng):
    """A tree of about `budget` nodes over x, y, z, small integers, +, * and
    integer powers."""
    if budget <= 1:
        return ("leaf", rng.randrange(5))
    kind = rng.choice(["add", "mul", "mul", "add", "pow"])
    if kind == "pow":
        return ("pow", random_tree(budget - 1, rng), rng.randint(0, 3))
    k = rng.randint(2, 3)
    cuts = sorted(rng.randint(1, budget - 1) for _ in range(k - 1))
    sizes = [b - a for a, b in zip([0] + cuts, cuts + [budget - 1])]
    return (kind, [random_tree(max(s, 1), rng) for s in sizes])


def build_tree(S, t):
    if t[0] == "leaf":
        return S.vars[t[1]] if t[1] < 3 else S.num(t[1] - 5)
    if t[0] == "pow":
        return S.pow(build_tree(S, t[1]), S.num(t[2]))
    args = [build_tree(S, c) for c in t[1]]
    return S.add(args) if t[0] == "add" else S.mul(args)


def systems():
    out = [Quenlith()]
    if symengine is not None:
        out.append(Peer(symengine))
    if sympy is not None:
        out.append(Peer(sympy))
    return out


def bench_a():
    terms = random_terms(10_000)
    rows = {}
    for S in systems():
        built = [build_term(S, t) for t in terms]
        if S.name == "quenlith":
            f = lambda: quenlith.collect_like_terms(S.add(built))
        else:
            f = lambda: S.add(built)  # canonicalisation collects at construction
        rows[S.name] = best(f, 5)
    return rows


def bench_b():
    rows = {}
    for S in systems():
        s = S.add(S.vars)
        factors = [S.add([s, S.num(k)]) for k in range(1, 13)]
        if S.name == "quenlith":
            def f():
                v = quenlith.simplify_expanded(S.mul(factors)).value
                assert v.node()[0] == "add"
        else:
            f = lambda: S.mod.expand(S.mul(factors))
        rows[S.name] = best(f, 3 if S.name != "sympy" else 1)
    return rows


def bench_c():
    tree = random_tree(10_000, random.Random(7))
    rows = {}
    for S in systems():
        if S.name == "quenlith":
            f = lambda: quenlith.simplify(build_tree(S, tree))
        else:
            f = lambda: build_tree(S, tree)  # construction is their canonicalisation
        rows[S.name] = best(f, 3)
    return rows


def report(title, rows):
    ours = rows["quenlith"]
    print(title)
    for name, t in rows.items():
        ratio = "" if name == "quenlith" else f"  ({t / ours:.3g}x quenlith's time)"
        print(f"  {name:10s} {t * 1e3:10.2f} ms{ratio}")


if __name__ == "__main__":
    report("(a) collect like terms, 10^4 random terms", bench_a())
    report("(b) expand (x+y+z+1)...(x+y+z+12)", bench_b())
    report("(c) simplify a random nested expression of 10^4 nodes", bench_c())
