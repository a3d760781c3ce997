"""A fixed corpus of random expressions run through the rewrite simplifiers
and the symbolic derivative, one text line per call.

Each line holds the result's text, its id and the pool's node count after the
call (so a change that creates nodes in another order shows), the number of
steps, and a digest of the full step log (rule, before, after and side
conditions of every step). The committed fixture was recorded with this
script; regenerate it only when a change of results is intended:

    PYTHONPATH=build/dev/python .venv/bin/python tests/simplify/rewrite_corpus.py > tests/simplify/rewrite_corpus.txt
"""

import hashlib
import random
import sys

import quenlith

import _quenlith_test_probe as probe

SEED = 20261215
COUNT = 300
FUNCS = (quenlith.sin, quenlith.cos, quenlith.exp, quenlith.log)


def make_expr(rng, pool, syms, size):
    """A random expression of about `size` operations whose subterms are
    reused now and then, so that the result is a DAG."""
    made = []

    def leaf():
        k = rng.random()
        if k < 0.55:
            return rng.choice(syms)
        if k < 0.85:
            return pool.integer(rng.choice([0, 1, -1, 2, 3, -2, 5, 6]))
        return pool.rational(rng.choice([1, -1, 3, -5]), rng.choice([2, 3, 4]))

    def node(budget):
        if budget <= 0 or rng.random() < 0.18:
            if made and rng.random() < 0.3:
                return rng.choice(made)
            return leaf()
        k = rng.random()
        if k < 0.3:
            n = rng.choice([2, 2, 3, 4])
            e = pool.add([node(budget // n) for _ in range(n)])
        elif k < 0.6:
            n = rng.choice([2, 2, 3, 4])
            e = pool.mul([node(budget // n) for _ in range(n)])
        elif k < 0.78:
            base = node(budget - 1)
            if rng.random() < 0.75:
                ex = pool.integer(rng.choice([2, 3, -1, -2, 0, 1, 4]))
            else:
                ex = pool.rational(rng.choice([1, -1, 3]), rng.choice([2, 3]))
            e = base.pow_expr(ex)
        else:
            e = rng.choice(FUNCS)(node(budget - 1))
        made.append(e)
        return e

    return node(size)


def record(label, call):
    try:
        r = call()
    except Exception as exc:  # the error is part of the recorded behaviour
        return f"{label} error {type(exc).__name__}: {exc}"
    log = "\n".join(
        f"{s['rule']}|{s['before']}|{s['after']}|{';'.join(s['side_conditions'])}" for s in r.steps
    )
    digest = hashlib.sha256(log.encode()).hexdigest()[:20]
    eid, nodes = probe.expr_id(r.value)
    return f"{label} id={eid} nodes={nodes} steps={len(r.steps)} log={digest} value={short(text_of(r.value))}"


def text_of(e):
    # A value whose text passes the display limit is known by its id, node
    # count and step log alone.
    try:
        return str(e)
    except ValueError as exc:
        if "exceeds" not in str(exc):
            raise
        return "<text past the display limit>"


def short(text):
    if len(text) <= 200:
        return text
    return f"{text[:120]}... ({len(text)} chars, {hashlib.sha256(text.encode()).hexdigest()[:20]})"


def nested(pool, x, depth):
    e = x
    for i in range(depth):
        e = quenlith.sin(e) if i % 2 == 0 else quenlith.cos(e)
    return e


def operator_expr(rng, pool, n_nodes):
    """An expression built with the Python operators from a random stack
    program of leaves x, y, 2, 3, 5 and sums, products, sin, cos, exp."""
    x, y = pool.symbol("x"), pool.symbol("y")
    st, size = [], 0
    while size < n_nodes or len(st) > 1:
        if len(st) < 2 or (size < n_nodes and rng.random() < 0.4):
            v = rng.choice(["x", "y", 2, 3, 5])
            st.append(x if v == "x" else y if v == "y" else pool.integer(v))
        else:
            k = rng.random()
            if k < 0.35:
                b, a = st.pop(), st.pop()
                st.append(a + b)
            elif k < 0.7:
                b, a = st.pop(), st.pop()
                st.append(a * b)
            else:
                st.append(rng.choice([quenlith.sin, quenlith.cos, quenlith.exp])(st.pop()))
        size += 1
    return st[-1], x


def corpus_lines():
    rng = random.Random(SEED)
    lines = []
    for i in range(COUNT):
        pool = quenlith.ExprPool()
        syms = [pool.symbol(n) for n in ("x", "y", "z")[: rng.choice([1, 2, 3])]]
        x = syms[0]
        size = rng.choice([6, 10, 16, 24, 40, 80, 160]) if i % 25 else 600
        e = make_expr(rng, pool, syms, size)
        lines.append(f"[{i}] {short(str(e))}")
        lines.append(record("  simplify", lambda: quenlith.simplify(e)))
        # Expansion can grow a large random expression exponentially.
        if size <= 80:
            lines.append(record("  simplify_expanded", lambda: quenlith.simplify_expanded(e)))
        lines.append(record("  diff_x", lambda: quenlith.diff(e, x)))
        if len(syms) > 1:
            lines.append(record("  diff_y", lambda: quenlith.diff(e, syms[1])))
        if i % 3 == 0:
            lines.append(record("  simplify_trig", lambda: quenlith.simplify_trig(e)))
            lines.append(record("  simplify_log_exp", lambda: quenlith.simplify_log_exp(e)))
        # The same call again on the grown pool: the second run meets nodes
        # that the first one created.
        lines.append(record("  diff_x_again", lambda: quenlith.diff(e, x)))
    for n in (50, 300, 2000):
        pool = quenlith.ExprPool()
        e, x = operator_expr(rng, pool, n)
        lines.append(f"[operators {n}] {short(str(e))}")
        lines.append(record("  diff_x", lambda: quenlith.diff(e, x)))
        lines.append(record("  simplify", lambda: quenlith.simplify(e)))
    for depth in (1, 2, 7, 40, 200):
        pool = quenlith.ExprPool()
        x = pool.symbol("x")
        e = nested(pool, x, depth)
        lines.append(f"[nested {depth}]")
        lines.append(record("  diff_x", lambda: quenlith.diff(e, x)))
        lines.append(record("  simplify", lambda: quenlith.simplify(e)))
    return lines


if __name__ == "__main__":
    sys.setrecursionlimit(100000)
    print("\n".join(corpus_lines()))
