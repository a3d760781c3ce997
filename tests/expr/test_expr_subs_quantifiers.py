import itertools

import quenlith
from referee import nodes


def naive_subs(pool, e, mapping, fresh=None):
    """Substitution by plain recursion with a fresh mapping per quantifier,
    renaming a bound variable that a value holds to a new user symbol: the
    referee, usable only on small inputs."""
    fresh = itertools.count() if fresh is None else fresh
    if e in mapping:
        return mapping[e]
    node = e.node()
    kind = node[0]
    if kind == "add":
        return pool.add([naive_subs(pool, t, mapping, fresh) for t in node[1]])
    if kind == "mul":
        return pool.mul([naive_subs(pool, t, mapping, fresh) for t in node[1]])
    if kind == "func":
        return pool.func(node[1], [naive_subs(pool, t, mapping, fresh) for t in node[2]])
    if kind in ("forall", "exists"):
        var, body = node[1], node[2]
        inner = {k: v for k, v in mapping.items() if k != var}
        if any(var in nodes(v) for v in inner.values()):
            new = pool.symbol(f"renamed{next(fresh)}")
            body, var = naive_subs(pool, body, {var: new}, fresh), new
        build = pool.forall if kind == "forall" else pool.exists
        return build(var, naive_subs(pool, body, inner, fresh))
    assert kind in ("symbol", "integer"), kind
    return e


def alpha_equal(pool, a, b):
    """Whether a and b are the same up to the names of their bound variables:
    both with each binder's variable named by its depth are one node."""
    def canonical(e, bound, depth):
        node = e.node()
        kind = node[0]
        if kind == "symbol":
            return bound.get(e, e)
        if kind in ("add", "mul"):
            return (pool.add if kind == "add" else pool.mul)([canonical(t, bound, depth) for t in node[1]])
        if kind == "func":
            return pool.func(node[1], [canonical(t, bound, depth) for t in node[2]])
        if kind in ("forall", "exists"):
            var = pool.symbol(f"depth{depth}")
            build = pool.forall if kind == "forall" else pool.exists
            return build(var, canonical(node[2], {**bound, node[1]: var}, depth + 1))
        return e
    return canonical(a, {}, 0) == canonical(b, {}, 0)


def shared_quantifier_dag(pool, keys, levels):
    """Each level refers to the level below once under a quantifier of every
    key, so the paths from the top shield the keys in every order."""
    e = pool.symbol("y") + keys[0]
    for i in range(levels):
        quantifiers = [(pool.forall if (i + j) % 2 else pool.exists)(k, e * k) for j, k in enumerate(keys)]
        e = pool.func("g", quantifiers + [keys[i % len(keys)]])
    return e


def test_subs_under_shared_quantifiers_matches_the_referee():
    pool = quenlith.ExprPool()
    keys = [pool.symbol(f"k{i}") for i in range(3)]
    e = shared_quantifier_dag(pool, keys, 5)
    mapping = {k: pool.integer(i + 2) for i, k in enumerate(keys)}
    # y → k1 puts a free k1 under the quantifiers of k1: they are renamed.
    mapping[pool.symbol("y")] = keys[1]
    got = quenlith.subs(e, mapping)
    assert alpha_equal(pool, got, naive_subs(pool, e, mapping))
    assert not alpha_equal(pool, got, naive_subs(pool, e, {**mapping, pool.symbol("y"): keys[2]}))
    # A quantifier that is itself a key is replaced whole.
    q = pool.forall(keys[0], keys[0] + keys[1])
    assert quenlith.subs(pool.func("h", [q, keys[0]]), {q: keys[2], keys[0]: 5}) == pool.func(
        "h", [keys[2], pool.integer(5)]
    )


def test_subs_under_shared_quantifiers_is_linear_in_distinct_pairs():
    # 40 levels of 8 quantifiers each: a walk that starts afresh under every
    # quantifier, or tells apart the orders in which keys were shielded, visits
    # a shared node once per such order, hopeless here; the distinct pairs of
    # node and shielded keys are at most 330 * 2**8.
    pool = quenlith.ExprPool()
    keys = [pool.symbol(f"k{i}") for i in range(8)]
    e = shared_quantifier_dag(pool, keys, 40)
    mapping = {k: pool.integer(i + 1) for i, k in enumerate(keys)}
    r = quenlith.subs(e, mapping)
    # At the top the last argument is replaced, and each quantifier keeps its
    # variable and the variable in its body, with all other keys replaced.
    top = r.node()
    assert top[0] == "func" and top[2][-1] == pool.integer(39 % 8 + 1)
    for j, q in enumerate(top[2][:-1]):
        kind, var, body = q.node()
        assert var == keys[j] and body.node()[0] == "mul" and keys[j] in body.node()[1]
        assert not any(k in body.node()[1] for k in keys if k != keys[j])


def alternating_quantifiers(pool, xs, body):
    """Exists x0 Forall x1 Exists x2 ... body, the binder of xs[i] a Forall for odd i."""
    for i in reversed(range(len(xs))):
        body = pool.forall(xs[i], body) if i % 2 else pool.exists(xs[i], body)
    return body


def deep_quantifiers():
    """Thirty thousand alternating quantifiers over y + x29999, with the pool, their variables and y."""
    pool = quenlith.ExprPool()
    xs = [pool.symbol(f"x{i}") for i in range(30_000)]
    y = pool.symbol("y")
    return pool, xs, y, alternating_quantifiers(pool, xs, y + xs[-1])


def test_subs_through_thirty_thousand_nested_quantifiers():
    pool, xs, y, e = deep_quantifiers()
    mapping = {x: pool.integer(1) for x in xs}
    mapping[y] = pool.integer(7)
    # Every variable is shielded by its own quantifier: only y changes.
    expected = alternating_quantifiers(pool, xs, pool.integer(7) + xs[-1])
    assert quenlith.subs(e, mapping) == expected
    # Outside the quantifiers the same keys are still replaced.
    assert quenlith.subs(pool.add([e, xs[0]]), mapping) == pool.add([expected, pool.integer(1)])


def test_a_value_holding_thirty_thousand_bound_variables_renames_each_binder():
    pool, xs, y, e = deep_quantifiers()
    n = len(xs)
    value = pool.add(xs)
    r = quenlith.subs(e, {y: value})
    # Each binder takes a variable of its own that the value does not hold,
    # and the innermost one still binds the last term of the body.
    bound = []
    for i in range(n):
        kind, var, r = r.node()
        assert kind == ("forall" if i % 2 else "exists")
        bound.append(var)
    assert len(set(bound)) == n and not set(bound) & set(xs)
    assert r == value + bound[-1]
