"""Digests of diff, diff_forward, simplify and grad over a few thousand random
expressions, for checking that a change meant only to be faster leaves
every answer as it was.

Each expression gets one line per call with the value's id, the pool's node
count after the call (the id of a fresh symbol), the number of steps and
digests of the value's text and of the whole step log. Run it with two
builds and compare the outputs:

    PYTHONPATH=OLD/python .venv/bin/python bench/diff_log_digest.py 4000 > old.txt
    PYTHONPATH=build/dev/python .venv/bin/python bench/diff_log_digest.py 4000 > new.txt
    cmp old.txt new.txt

The families: wide sums and products over sin, cos and exp in x, y, z; the
same with x rare; zeros, ones, rationals, the imaginary unit and infinity
among the leaves; powers of x and of subexpressions; non-commuting symbols;
and a mix with log, sqrt, tan, atan, sinh (and gamma, which diff refuses)."""

import hashlib
import random
import sys

import _quenlith_test_probe as probe
import quenlith

sys.setrecursionlimit(100000)

LEAVES = {
    "wide": ["x", "y", "z", 2, 3, 5],
    "rare": ["x"] + ["y", "z", 2, 3, 5] * 8,
    "nums": ["x", "y", 0, 1, -1, 2, "q", "q2", "i", "inf"],
    "pow": ["x", "y", 2, -1, "q", "xp"],
    "nc": ["x", "a", "b", 2, 0, 1],
    "misc": ["x", "y", 0, 1, 2, "q", "xp", "i"],
}
FAMILIES = list(LEAVES)


def make(rng, p, syms, n, family):
    funcs = ["sin", "cos", "exp"]
    if family in ("misc", "nums", "pow"):
        funcs += ["log", "sqrt", "tan", "atan", "sinh"]
    if family == "nums":
        funcs.append("gamma")

    def leaf():
        v = rng.choice(LEAVES[family])
        if isinstance(v, int):
            return p.integer(v)
        if v == "q":
            return p.rational(rng.choice([1, -1, 3, -5]), rng.choice([2, 3, 7]))
        if v == "q2":
            return p.rational(rng.randint(-9, 9) or 1, rng.randint(1, 5))
        if v == "i":
            return quenlith.sqrt(p.integer(-1))
        if v == "inf":
            return p.pos_infinity()
        if v == "xp":
            return syms["x"] ** rng.choice([2, 3, -1, -2, 5])
        return syms[v]

    st, size = [], 0
    while size < n or len(st) > 1:
        if len(st) < 2 or (size < n and rng.random() < 0.4):
            st.append(leaf())
        else:
            k = rng.random()
            if k < 0.33:
                b, a = st.pop(), st.pop()
                st.append(a + b)
            elif k < 0.66:
                b, a = st.pop(), st.pop()
                st.append(a * b)
            elif k < 0.72 and family in ("pow", "misc", "nums"):
                st.append(st.pop() ** rng.choice([2, 3, -1, 0, 1]))
            elif k < 0.75 and family in ("misc", "nums"):
                b, a = st.pop(), st.pop()
                st.append(a - b)
            else:
                st.append(getattr(quenlith, rng.choice(funcs))(st.pop()))
        size += 1
    return st[-1]


def digest(text):
    return hashlib.sha1(text.encode()).hexdigest()[:16]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    out = sys.stdout
    for k in range(count):
        rng = random.Random(k)
        family = FAMILIES[k % len(FAMILIES)]
        n = rng.choice([3, 5, 10, 20, 40, 80, 200]) if k % 50 else rng.choice([1000, 3000])
        p = quenlith.ExprPool()
        syms = {v: p.symbol(v) for v in "xyz"}
        syms["a"] = p.symbol("a", commutative=False)
        syms["b"] = p.symbol("b", commutative=False)
        e = make(rng, p, syms, n, family)
        out.write(f"{k} {family} {n} expr {probe.expr_id(e)}\n")
        calls = {
            "diff": lambda: quenlith.diff(e, syms["x"]),
            "simplify": lambda: quenlith.simplify(e),
            "diff_forward": lambda: quenlith.diff_forward(e, syms["x"]),
        }
        for what, call in calls.items():
            try:
                r = call()
                after = probe.expr_id(p.symbol(f"probe{k}{what}"))
                out.write(f"  {what} id {probe.expr_id(r.value)} pool {after} steps {len(r.steps)} "
                          f"value {digest(str(r.value))} log {digest(r.derivation)}\n")
            except Exception as exc:  # the error is part of the behaviour
                after = probe.expr_id(p.symbol(f"probe{k}{what}"))
                out.write(f"  {what} error {type(exc).__name__} {exc} pool {after}\n")
        if k % 7 == 0:
            try:
                g = quenlith.grad(e, [syms["x"], syms["y"]])
                after = probe.expr_id(p.symbol(f"probe{k}grad"))
                out.write(f"  grad {[digest(str(v)) for v in g]} pool {after}\n")
            except Exception as exc:
                out.write(f"  grad error {type(exc).__name__} {exc}\n")


if __name__ == "__main__":
    main()
