import pytest

import quenlith as q


def test_resistor_summary(env):
    d = q.resistor("R1", env.x)
    assert d == {"name": "R1", "n_equations": 1, "n_ports": 2} and list(d) == ["name", "n_equations", "n_ports"]
    assert q.resistor(name="", resistance=env.x)["name"] == ""
    assert q.resistor.__text_signature__ == "(name, resistance)"
    with pytest.raises(TypeError, match="argument 'resistance'"):
        q.resistor("R1", 5)
    with pytest.raises(TypeError, match="argument 'name'"):
        q.resistor(1, env.x)


def test_empty_system_flattens_to_an_empty_dae(env):
    s = q.AcausalSystem(env.p)
    a, b = s.flatten(env.t), s.flatten(time_var=env.t)
    assert a is not b
    assert (a.n_equations(), a.n_variables(), repr(a)) == (0, 0, "DAE(\n\n)")
    assert q.AcausalSystem.__text_signature__ == "(pool)"
    with pytest.raises(TypeError, match="argument 'pool'"):
        q.AcausalSystem(env.x)
    with pytest.raises(TypeError, match="argument 'time_var'"):
        s.flatten(1)
    # The flattened system reads time_var in the system's pool.
    with pytest.raises(q.PoolError):
        s.flatten(q.ExprPool().symbol("t"))
    with pytest.raises(TypeError, match="No constructor defined"):
        q.Port()
