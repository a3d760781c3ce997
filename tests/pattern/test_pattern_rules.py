import pytest

import quenlith as q


@pytest.fixture
def pool():
    return q.ExprPool()


def rule_names(result):
    return [s["rule"] for s in result.steps]


def test_factoring_rule(pool):
    x, y, z, a, b, c = (pool.symbol(n) for n in "x y z a b c".split())
    rule = q.make_rule(a * b + a * c, a * (b + c))
    r = q.simplify_with(x * y + x * z, [rule])
    assert r.value == x * (y + z)
    assert rule_names(r) == ["pattern_rule"]


def test_rules_run_in_order_at_every_node(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    f = lambda e: pool.func("f", [e])
    g = lambda e: pool.func("g", [e])
    h = lambda e: pool.func("h", [e])
    to_g, to_h = q.make_rule(f(a), g(a)), q.make_rule(f(a), h(a))
    e = pool.add([f(x), pool.func("k", [f(x)])])
    assert q.simplify_with(e, [to_g, to_h]).value == pool.add([g(x), pool.func("k", [g(x)])])
    assert q.simplify_with(e, [to_h, to_g]).value == pool.add([h(x), pool.func("k", [h(x)])])
    # No default rule runs: 0 + x stays.
    zero_sum = pool.add([pool.integer(0), x])
    r = q.simplify_with(zero_sum, [])
    assert r.value == zero_sum and r.steps == []


def test_cycling_rules_end(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    f, g = (lambda e: pool.func("f", [e])), (lambda e: pool.func("g", [e]))
    r = q.simplify_with(f(x), [q.make_rule(f(a), g(a)), q.make_rule(g(a), f(a))])
    assert r.value in (f(x), g(x))


def test_rules_argument(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="rules"):
        q.simplify_with(x, "rules")
    with pytest.raises(TypeError, match="rules"):
        q.simplify_with(x, [x])
    with pytest.raises(TypeError, match="rules"):
        q.simplify_with(x, 3)
    assert q.simplify_with(x, ()).value == x


def test_rewrite_rule_objects(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    r1, r2 = q.make_rule(a, b), q.make_rule(a, b)
    assert r1 != r2 and r1 == r1
    assert len({r1, r2}) == 2
    assert type(r1).__name__ == "RewriteRule"
    with pytest.raises(TypeError, match="No constructor defined"):
        q.RewriteRule()


def test_rule_keeps_its_pool_alive():
    def make():
        p = q.ExprPool()
        a = p.symbol("a")
        return q.make_rule(p.func("f", [a]), p.func("g", [a])), p.func("f", [p.symbol("x")])

    rule, expr = make()
    assert q.simplify_with(expr, [rule]).value.node()[1] == "g"


# 2x2 complex matrices as nested tuples, for checking the rule sets' results.
def mat_mul(m, n):
    return tuple(tuple(sum(m[i][k] * n[k][j] for k in range(2)) for j in range(2)) for i in range(2))


def evaluate(e, gens):
    kind = e.node()
    if kind[0] == "integer":
        v = int(kind[1])
        return ((v, 0), (0, v))
    if kind[0] == "symbol":
        if kind[1] == "ImagUnit":
            return ((1j, 0), (0, 1j))
        return gens[kind[1]]
    if kind[0] == "pow":
        base, n = evaluate(kind[1], gens), int(kind[2].node()[1])
        out = ((1, 0), (0, 1))
        for _ in range(n):
            out = mat_mul(out, base)
        return out
    assert kind[0] == "mul", kind
    out = ((1, 0), (0, 1))
    for f in kind[1]:
        out = mat_mul(out, evaluate(f, gens))
    return out


PAULI = {"sx": ((0, 1), (1, 0)), "sy": ((0, -1j), (1j, 0)), "sz": ((1, 0), (0, -1))}
CLIFFORD = {"cliff_e1": ((0, 1), (1, 0)), "cliff_e2": ((1, 0), (0, -1))}
DEFAULT_RULES = {"flatten_mul", "flatten_add", "mul_zero", "add_zero", "mul_one", "pow_zero", "pow_one",
                 "const_fold", "sqrt_integer", "collect_add_terms", "collect_mul_factors", "canonical_order"}


def nc(pool, name):
    return pool.symbol(name, q.Domain.Complex, commutative=False)


def test_simplify_pauli(pool):
    s = {n: nc(pool, n) for n in ("sx", "sy", "sz")}
    imag = pool.symbol("ImagUnit", q.Domain.Complex)
    assert q.simplify_pauli(s["sx"] * s["sy"]).value == pool.mul([imag, s["sz"]])
    assert q.simplify_pauli(s["sz"] * s["sx"]).value == pool.mul([imag, s["sy"]])
    for a in s:
        for b in s:
            e = pool.mul([s[a], s[b]])
            r = q.simplify_pauli(e)
            assert evaluate(r.value, PAULI) == evaluate(e, PAULI), (a, b)
            assert set(rule_names(r)) <= DEFAULT_RULES | {"pauli_algebra"}
    # Three factors are left to the default rules.
    three = pool.mul([s["sx"], s["sy"], s["sz"]])
    assert "pauli_algebra" not in rule_names(q.simplify_pauli(three))
    # The default rules collect sx·sx into sx^2 first; the square is still 1.
    for n in s.values():
        assert q.simplify_pauli(n * n).value == pool.integer(1)
        assert q.simplify_pauli(n * n * n).value == n


def test_simplify_clifford_orthogonal(pool):
    e1, e2 = nc(pool, "cliff_e1"), nc(pool, "cliff_e2")
    r = q.simplify_clifford_orthogonal(pool.mul([e1, e2]))
    assert "clifford_orthogonal" in rule_names(r)
    assert evaluate(r.value, CLIFFORD) == evaluate(pool.mul([e1, e2]), CLIFFORD)
    assert set(rule_names(r)) <= DEFAULT_RULES | {"clifford_orthogonal"}
    assert q.simplify_clifford_orthogonal(pool.mul([e2, e1])).value == pool.mul([e2, e1])


def test_clifford_generators_square_to_one(pool):
    # e·e is collected into e^2 by the default rules before the table rule.
    for name in ("cliff_e1", "cliff_e2"):
        e = nc(pool, name)
        r = q.simplify_clifford_orthogonal(e * e)
        assert r.value == pool.integer(1)
        assert evaluate(pool.mul([e, e]), CLIFFORD) == evaluate(r.value, CLIFFORD)
