import pytest

import quenlith as q


def test_event_direction_and_text(env):
    e = env
    ev = q.Event.new("bounce", e.h, [(e.v, e.x)])
    assert repr(ev) == "Event(name='bounce', direction=0)" and str(ev) == repr(ev)
    assert ev.falling() is None and repr(ev).endswith("direction=-1)")
    assert ev.rising() is None and repr(ev).endswith("direction=1)")
    for cls in (q.Event, q.HybridODE):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


@pytest.mark.parametrize("args, name", [
    (lambda e: (1, e.h, []), "name"),
    (lambda e: ("e", 1, []), "condition"),
    (lambda e: ("e", e.h, "xv"), "reset_map"),
    (lambda e: ("e", e.h, [[e.v, e.x]]), "reset_map"),
    (lambda e: ("e", e.h, [(e.v, 1)]), "reset_map"),
])
def test_event_argument_errors(env, args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        q.Event.new(*args(env))


def test_hybrid_system_text_and_copies(env):
    e = env
    ode = q.ODE([e.x, e.v], [e.v, -e.i(10) + e.i(0) * e.x], e.t)
    hy = q.HybridODE.new(ode)
    assert (hy.n_events(), hy.guards()) == (0, [])
    assert repr(hy) == "Continuous dynamics:\n" + repr(ode)[len("ODE(\n"):-len("\n)")]
    hit = q.Event.new("hit", e.x, [(e.v, -e.v)])
    hit.falling()
    hy2 = hy.add_event(hit).add_event(q.Event.new("e", e.h, []))
    assert (hy.n_events(), hy2.n_events()) == (0, 2)
    assert hy2.guards() == [e.x, e.h]
    lines = repr(hy2).split("\n")
    assert lines[-3:] == ["Events:", f"  event 'hit' \u2193 [x]: v := {-e.v}", "  event 'e' \u2195 [h]: no reset"]
    with pytest.raises(TypeError, match="argument 'event'"):
        hy.add_event(e.x)
    with pytest.raises(TypeError, match="argument 'ode'"):
        q.HybridODE.new([e.x])


def test_event_added_then_changed_keeps_its_copy(env):
    e = env
    ev = q.Event.new("e", e.x, [])
    hy = q.HybridODE.new(q.ODE([e.x], [e.v], e.t)).add_event(ev)
    ev.falling()
    assert "\u2195" in repr(hy)


def test_events_are_read_in_their_own_pool(env):
    e = env
    other = q.ExprPool()
    z = other.symbol("z")
    with pytest.raises(q.PoolError):
        q.Event.new("e", e.x, [(z, e.v)])
    with pytest.raises(q.PoolError):
        q.Event.new("e", e.x, [(e.v, z)])
    foreign = q.Event.new("e", z, [])
    with pytest.raises(q.PoolError):
        q.HybridODE.new(q.ODE([e.x], [e.v], e.t)).add_event(foreign)
