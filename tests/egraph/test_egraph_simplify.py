import math

import pytest
from hypothesis import given, settings, strategies as st

import quenlith
from quenlith import EgraphConfig, simplify_egraph, simplify_egraph_with


@pytest.fixture
def pool():
    return quenlith.ExprPool()


def rules(dr):
    return [s["rule"] for s in dr.steps]


def value_at(e, env):
    """The float value of an expression, or None where it is undefined."""
    tag, *rest = e.node()
    try:
        if tag == "symbol":
            return env[rest[0]]
        if tag == "integer":
            return float(int(rest[0]))
        if tag == "rational":
            return int(rest[0]) / int(rest[1])
        if tag in ("add", "mul"):
            vals = [value_at(t, env) for t in rest[0]]
            if any(v is None for v in vals):
                return None
            return math.fsum(vals) if tag == "add" else math.prod(vals)
        if tag == "pow":
            b, x = value_at(rest[0], env), value_at(rest[1], env)
            if b is None or x is None or (b == 0 and x < 0) or (b < 0 and x != int(x)):
                return None
            return b**x
        if tag == "func":
            (a,) = [value_at(t, env) for t in rest[1]]
            if a is None:
                return None
            f = {"sin": math.sin, "cos": math.cos, "exp": math.exp, "log": math.log, "sqrt": math.sqrt}[rest[0]]
            return f(a)
    except (ValueError, OverflowError, ZeroDivisionError):
        return None
    raise AssertionError(tag)


def test_config_defaults_positions_and_errors():
    c = EgraphConfig()
    assert [c.shrink_iters, c.explore_iters, c.const_fold_iters, c.node_limit, c.iter_limit,
            c.include_trig_rules, c.include_log_exp_rules, c.disjoint_schedule] == [5, 3, 3, None, None, True, True, True]
    assert EgraphConfig(10).shrink_iters == 10
    c = EgraphConfig(1, 2, 3, 4, 5, False, False, False)
    assert [c.shrink_iters, c.explore_iters, c.const_fold_iters, c.node_limit, c.iter_limit,
            c.include_trig_rules, c.include_log_exp_rules, c.disjoint_schedule] == [1, 2, 3, 4, 5, False, False, False]
    assert EgraphConfig(iter_limit=2**64 - 1).iter_limit == 2**64 - 1
    assert EgraphConfig.__text_signature__ == (
        "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, "
        "include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)")
    assert "keyword-only" not in EgraphConfig.__doc__
    with pytest.raises(ValueError, match="^argument 'shrink_iters': must be an integer from 0 to 18446744073709551615$"):
        EgraphConfig(shrink_iters=-1)
    with pytest.raises(ValueError, match="^argument 'node_limit': must be an integer from 0 to "):
        EgraphConfig(node_limit=2**64)
    with pytest.raises(TypeError, match="argument 'include_trig_rules'"):
        EgraphConfig(include_trig_rules=None)
    with pytest.raises(TypeError, match="argument 'explore_iters'"):
        EgraphConfig(explore_iters=1.5)
    with pytest.raises(TypeError):
        EgraphConfig(1, 2, 3, 4, 5, True, True, True, 9)
    with pytest.raises(AttributeError):
        c.shrink_iters = 3
    assert c == c and c != EgraphConfig(1, 2, 3, 4, 5, False, False, False)
    hash(c)


def test_examples(pool):
    x = pool.symbol("x")
    dr = simplify_egraph(x + 0)
    assert dr.value == x and rules(dr) == ["egraph_simplify"]
    assert simplify_egraph(x + x).value == pool.mul([pool.integer(2), x])
    assert simplify_egraph((pool.integer(2) ** pool.integer(10))).value == pool.integer(1024)
    plain = x + quenlith.sin(x)
    dr = simplify_egraph(plain)
    assert dr.value == plain and rules(dr) == []


def test_node_limit_and_iteration_limit(pool):
    x = pool.symbol("x")
    e = x + 0  # three distinct nodes
    assert simplify_egraph_with(e, EgraphConfig(node_limit=3)).value == x
    dr = simplify_egraph_with(e, EgraphConfig(node_limit=2))
    assert dr.value == e and rules(dr) == ["egraph_node_limit_exceeded"]
    dr = simplify_egraph_with(e, EgraphConfig(node_limit=0))
    assert dr.value == e and rules(dr) == ["egraph_node_limit_exceeded"]
    assert simplify_egraph_with(e, EgraphConfig(iter_limit=1)).value == x
    pyth = quenlith.sin(x) ** 2 + quenlith.cos(x) ** 2
    assert simplify_egraph_with(pyth, EgraphConfig()).value == pool.integer(1)
    assert simplify_egraph_with(pyth, EgraphConfig(include_trig_rules=False)).value == pyth


def test_argument_errors(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="argument 'config'"):
        simplify_egraph_with(x, {"shrink_iters": 5})
    with pytest.raises(TypeError, match="argument 'expr'"):
        simplify_egraph(5)


def test_leaves_come_back_unchanged(pool):
    x = pool.symbol("x")
    big = pool.integer(2**70)
    dr = simplify_egraph(x + big)
    assert dr.value == x + big and rules(dr) == []
    assert simplify_egraph(big + big).value == pool.integer(2**71)
    xp = pool.symbol("x", quenlith.Domain.Positive)
    assert simplify_egraph(xp + 0).value == xp
    evil = pool.symbol('x")) (run shrink-add 99) (extract (Var "y')
    assert simplify_egraph(evil * 1).value == evil
    zero_div = pool.integer(0) * (pool.integer(0) ** pool.integer(-1))
    assert simplify_egraph(x + zero_div).value != x


def test_noncommutative_input_goes_to_the_rule_simplifier(pool):
    a = pool.symbol("A", commutative=False)
    e = a * 1 + 0
    assert rules(simplify_egraph(e)) == rules(quenlith.simplify(e))
    assert simplify_egraph(e).value == quenlith.simplify(e).value


def divides_by_zero(e):
    seen, stack = set(), [e]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        tag, *rest = n.node()
        if tag == "pow" and rest[0].node() == ["integer", "0"] and value_at(rest[1], {}) < 0:
            return True
        for part in rest:
            stack.extend(part if isinstance(part, list) else [part] if not isinstance(part, str) else [])
    return False


@pytest.mark.parametrize("build_zero", [
    lambda pool, x, zero: x * zero,
    lambda pool, x, zero: (x * zero) ** 1,
    lambda pool, x, zero: x ** 0 - 1,
    lambda pool, x, zero: pool.add([x, -1 * x]),
])
@pytest.mark.parametrize("k", [3, 100])
def test_a_base_that_folds_to_zero_stays_a_division_by_zero(pool, build_zero, k):
    x, zero = pool.symbol("x"), pool.integer(0)
    e = x * k + zero * build_zero(pool, x, zero) ** -1
    out = simplify_egraph(e).value
    assert divides_by_zero(out), (str(e), str(out))
    assert value_at(out, {"x": 0.5}) is None


def test_result_is_never_larger_than_the_shared_input(pool):
    x = pool.symbol("x")
    e = x + 1
    for _ in range(15):
        e = e * e
    r = simplify_egraph(e)
    assert r.value == e and r.steps == []
    assert value_at(r.value, {"x": 0.001}) == pytest.approx(1.001 ** 32768)


LEAVES = st.sampled_from(["x", "y", 0, 1, -1, 2, 3, "half"])


def build(pool, tree):
    if isinstance(tree, str):
        return pool.rational(1, 2) if tree == "half" else pool.symbol(tree)
    if isinstance(tree, int):
        return pool.integer(tree)
    op, *args = tree
    args = [build(pool, a) for a in args]
    if op in ("add", "mul"):
        return getattr(pool, op)(args)
    if op == "pow":
        return args[0] ** args[1]
    return pool.func(op, args)


TREES = st.recursive(
    LEAVES,
    lambda kids: st.one_of(
        st.tuples(st.sampled_from(["add", "mul"]), kids, kids),
        st.tuples(st.just("pow"), kids, st.sampled_from([-1, 0, 1, 2, 3])),
        st.tuples(st.sampled_from(["sin", "cos", "exp", "log", "sqrt"]), kids),
    ),
    max_leaves=12,
)


@settings(max_examples=300, deadline=None)
@given(TREES)
def test_value_is_preserved_where_the_input_is_finite(tree):
    pool = quenlith.ExprPool()
    e = build(pool, tree)
    out = simplify_egraph(e).value
    for xv in (0.7, 1.9, -0.4):
        env = {"x": xv, "y": 0.3 + xv}
        a = value_at(e, env)
        if a is None or not math.isfinite(a) or abs(a) > 1e12:
            continue
        b = value_at(out, env)
        assert b is not None and math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9), (e, out)
