import pytest

import quenlith as q


def names(exprs):
    return [str(e) for e in exprs]


def test_construction_and_accessors(env):
    e = env
    v = e.p.symbol("v")
    s = q.ODE([e.x, v], [v, -e.x], e.t)
    assert s.order() == 2
    assert names(s.derivatives()) == ["dx/dt", "dv/dt"]
    assert s.state_vars() == [e.x, v] and s.rhs() == [v, -e.x]
    n = q.ODE.new([e.x, v], [v, -e.x], e.t)
    assert n.derivatives() == s.derivatives() and n.rhs() == s.rhs()
    assert repr(s) == "ODE(\n  dx/dt = v\n  dv/dt = " + str(-e.x) + "\n)"
    assert str(s) == repr(s)
    assert q.ODE.__text_signature__ == "(state_vars, rhs, time_var)"
    assert q.ODE(state_vars=[e.x], rhs=[-e.x], time_var=e.t).order() == 1


def test_initial_conditions_copy(env):
    e = env
    s = q.ODE([e.x], [-e.x], e.t)
    w = s.with_ic(e.x, e.i(1))
    assert repr(s) == "ODE(\n  dx/dt = " + str(-e.x) + "\n)"
    assert repr(w).split("\n") == ["ODE(", "  dx/dt = " + str(-e.x), "  x(0) = 1", ")"]
    ww = w.with_ic(e.x, e.i(1)).with_ic(e.x, e.i(1))
    assert repr(ww).count("x(0) = 1") == 3
    assert w.simplify_rhs().rhs() == w.rhs() and "x(0) = 1" in repr(w.simplify_rhs())


def test_empty_and_non_symbol_states(env):
    e = env
    empty = q.ODE([], [], e.t)
    assert empty.order() == 0 and repr(empty) == "ODE(\n\n)" and empty.is_autonomous()
    odd = q.ODE([e.x + e.i(1), e.y * e.i(2)], [e.x, e.y], e.t)
    assert names(odd.derivatives()) == ["d?/dt", "d?/dt"]
    assert odd.derivatives()[0] == odd.derivatives()[1]


@pytest.mark.parametrize("rhs, autonomous", [
    (lambda e: [e.t], False), (lambda e: [q.sin(e.t) * e.x], False), (lambda e: [e.x, -e.x], True),
])
def test_is_autonomous(env, rhs, autonomous):
    r = rhs(env)
    states = [env.x, env.y][: len(r)]
    assert q.ODE(states, r, env.t).is_autonomous() is autonomous


def test_is_autonomous_on_a_deep_shared_expression(env):
    e = env
    deep = e.x
    for _ in range(20000):
        deep = q.sin(deep + deep)
    assert q.ODE([e.x], [deep], e.t).is_autonomous()
    assert not q.ODE([e.x], [deep * e.t], e.t).is_autonomous()


def test_simplify_rhs_returns_a_new_system(env):
    e = env
    s = q.ODE([e.x], [e.x + e.x], e.t)
    t = s.simplify_rhs()
    assert t.rhs() == [q.simplify(e.x + e.x).value]
    assert s.rhs() == [e.x + e.x] and t.derivatives() == s.derivatives()


def test_errors(env):
    e = env
    with pytest.raises(q.OdeError) as info:
        q.ODE([e.x], [], e.t)
    assert info.value.code == "E-ODE-001"
    assert str(info.value).startswith("variable and RHS count mismatch\nRemediation: ")
    with pytest.raises(TypeError, match="argument 'state_vars'") as info:
        q.ODE("x", [e.x], e.t)
    assert "'str' object is not taken as a sequence of items; pass a list or tuple" in str(info.value.__cause__)
    with pytest.raises(TypeError, match="argument 'time_var'"):
        q.ODE([e.x], [-e.x], 0)
    other = q.ExprPool()
    with pytest.raises(q.PoolError):
        q.ODE([other.symbol("x")], [e.x], e.t)
    with pytest.raises(q.PoolError):
        q.ODE.new([e.x], [other.symbol("x")], e.t)
    with pytest.raises(q.PoolError):
        q.ODE([e.x], [-e.x], e.t).with_ic(e.x, other.integer(1))


def test_lower_to_first_order(env):
    e = env
    s = q.lower_to_first_order(e.y, -e.y, 2, e.t)
    assert isinstance(s, q.ODE)
    assert names(s.state_vars()) == ["y", "y_1"] and s.state_vars()[0] == e.y
    assert s.rhs() == [s.state_vars()[1], -e.y]
    assert names(s.derivatives()) == ["dy/dt", "dy_1/dt"]
    three = q.lower_to_first_order(e.y, e.x, 3, e.t)
    assert names(three.state_vars()) == ["y", "y_1", "y_2"]
    one = q.lower_to_first_order(e.y, e.x, 1, e.t)
    assert one.state_vars() == [e.y] and one.rhs() == [e.x]
    assert names(q.lower_to_first_order(e.x + e.i(1), e.t, 2, e.t).state_vars()) == ["x", "x_1"]
    assert q.lower_to_first_order.__text_signature__ == "(var, rhs, order, time_var)"


def test_lower_keeps_a_symbol_of_any_domain_as_its_first_state(env):
    # The rhs is written in var; a fresh Real symbol of the same name would be another node and leave the
    # rhs naming no state.
    e = env
    z = e.p.symbol("z", q.Domain.Complex)
    s = q.lower_to_first_order(z, -z, 2, e.t)
    assert s.state_vars()[0] == z and s.rhs()[1] == -z


def test_lower_errors(env):
    e = env
    with pytest.raises(q.OdeError) as info:
        q.lower_to_first_order(e.y, e.x, 0, e.t)
    assert info.value.code == "E-ODE-002"
    with pytest.raises(ValueError) as info:
        q.lower_to_first_order(e.y, e.x, 10 ** 12, e.t)
    assert type(info.value) is ValueError and str(info.value) == "lower_to_first_order: order must be <= 10000"
    assert q.lower_to_first_order(e.y, e.x, 10000, e.t).order() == 10000
    with pytest.raises(ValueError, match="^argument 'order': must be an integer from 1 to 10000$"):
        q.lower_to_first_order(e.y, e.x, -1, e.t)
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        q.lower_to_first_order(e.y, q.ExprPool().symbol("x"), 2, e.t)
