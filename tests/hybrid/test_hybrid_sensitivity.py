import math
import random
import re

import pytest

import quenlith as q
from referee import symbol_name


def ev(expr, bindings):
    return q.eval_expr(expr, bindings)


def test_decay_sensitivity_and_adjoint(env):
    e = env
    ode = q.ODE([e.x], [-e.k * e.x], e.t).with_ic(e.x, e.i(1))
    s = q.sensitivity_system(ode, [e.k])
    assert (s.original_dim, s.n_params, repr(s)) == (1, 1, "SensitivitySystem(dim=1, n_params=1)")
    ext = s.extended_ode
    assert ext is not s.extended_ode and repr(ext) == repr(s.extended_ode)
    assert [symbol_name(v) for v in ext.state_vars()] == ["x", "dS_x_k"]
    assert [symbol_name(v) for v in ext.derivatives()] == ["dx/dt", "ddS_x_k/dt"]
    assert ext.rhs()[0] == ode.rhs()[0] and "x(0) = 1" in repr(ext)
    # (e^(−kt), −t·e^(−kt)) solves the extended system.
    S = ext.state_vars()[1]
    for _ in range(5):
        k, t = random.uniform(0.1, 2), random.uniform(-1, 2)
        x, sx = math.exp(-k * t), -t * math.exp(-k * t)
        dx, dsx = -k * x, -x - k * sx
        b = {e.k: k, e.t: t, e.x: x, S: sx}
        assert ev(ext.rhs()[0], b) == pytest.approx(dx) and ev(ext.rhs()[1], b) == pytest.approx(dsx)
    g = e.p.symbol("g")
    adj = q.adjoint_system(ode, [g])
    assert [symbol_name(v) for v in adj.state_vars()] == ["lambda_x"]
    assert [symbol_name(v) for v in adj.derivatives()] == ["dlambda_x/dt"]
    assert repr(adj).split("\n")[-2:] == ["  lambda_x(0) = g", ")"] and "x(0)" not in repr(adj).replace("lambda_x(0)", "")
    lam = adj.state_vars()[0]
    assert ev(adj.rhs()[0], {e.k: 0.7, lam: 2.0}) == pytest.approx(1.4)
    assert "(0)" not in repr(q.adjoint_system(ode, []))


def test_names_order_and_empty_parameters(env):
    e = env
    a, b = e.p.symbol("a"), e.p.symbol("b")
    ode = q.ODE([e.x, e.v], [e.v, -a * e.x - b * e.v], e.t)
    s = q.sensitivity_system(ode, [a, b])
    assert (s.original_dim, s.n_params) == (2, 2)
    assert [symbol_name(v) for v in s.extended_ode.state_vars()] == [
        "x", "v", "dS_x_a", "dS_v_a", "dS_x_b", "dS_v_b"]
    none = q.sensitivity_system(ode, [])
    assert none.n_params == 0 and repr(none.extended_ode) == repr(ode)
    odd = q.ODE([e.x + e.i(1)], [e.k], e.t)
    assert symbol_name(q.sensitivity_system(odd, [e.k]).extended_ode.state_vars()[1]) == "dS_y0_k"
    assert symbol_name(q.adjoint_system(odd, []).state_vars()[0]) == "lambda_y0"


@pytest.mark.parametrize("seed", range(6))
def test_right_hand_sides_match_finite_differences(env, seed):
    """d(dS)/dt = J_y·S + J_p and dλ/dt = −J_yᵀ·λ, with every Jacobian entry
    taken by central differences of the original right-hand sides."""
    e = env
    rng = random.Random(seed)
    a, b = e.p.symbol("a"), e.p.symbol("b")
    states, params = [e.x, e.v, e.h], [a, b]
    syms = states + params

    def poly():
        out = e.i(0)
        for _ in range(rng.randint(1, 4)):
            term = e.i(rng.randint(-3, 3))
            for _ in range(rng.randint(1, 3)):
                term = term * rng.choice(syms)
            out = out + term
        return out

    ode = q.ODE(states, [poly() for _ in states], e.t)
    f = ode.rhs()
    s = q.sensitivity_system(ode, params).extended_ode
    S = s.state_vars()[3:]
    lam_sys = q.adjoint_system(ode, [])
    lam = lam_sys.state_vars()
    point = {sym: rng.uniform(-1.5, 1.5) for sym in syms + S + lam}
    hstep = 1e-5

    def partial(expr, sym):
        up, down = dict(point), dict(point)
        up[sym] += hstep
        down[sym] -= hstep
        return (ev(expr, up) - ev(expr, down)) / (2 * hstep)

    n = len(states)
    for j, p in enumerate(params):
        for k in range(n):
            want = sum(partial(f[k], states[i]) * point[S[j * n + i]] for i in range(n)) + partial(f[k], p)
            assert ev(s.rhs()[n + j * n + k], point) == pytest.approx(want, rel=1e-6, abs=1e-6)
    for k in range(n):
        want = -sum(partial(f[i], states[k]) * point[lam[i]] for i in range(n))
        assert ev(lam_sys.rhs()[k], point) == pytest.approx(want, rel=1e-6, abs=1e-6)


def test_parameters_and_gradient_that_do_not_fit_are_refused(env):
    e = env
    a, b = e.p.symbol("a"), e.p.symbol("b")
    complex_a = e.p.symbol("a", "complex")
    ode = q.ODE([e.x, e.v], [e.v, -a * b * e.x], e.t)
    # A product or a sum as parameter would get zero forcing, a repeated name
    # the same sensitivity symbols twice.
    for params, text in [([a * b], "'(a * b)' is not a symbol"), ([a, a + b], "is not a symbol"),
                         ([e.i(2)], "'2' is not a symbol"), ([a, b, a], "'a' is given twice"),
                         ([a, complex_a], "'a' is given twice")]:
        with pytest.raises(q.OdeError, match=re.escape(text)) as info:
            q.sensitivity_system(ode, params)
        assert info.value.code == "E-ODE-004"
    g = e.p.symbol("g")
    for grad in ([g], [g, g, g]):
        with pytest.raises(q.OdeError, match=f"{len(grad)} entries for 2 state variables") as info:
            q.adjoint_system(ode, grad)
        assert info.value.code == "E-ODE-005"
    adj = q.adjoint_system(ode, [g, e.i(3)])
    lam = adj.state_vars()
    assert repr(adj).split("\n")[-3:] == ["  lambda_x(0) = g", "  lambda_v(0) = 3", ")"]
    # dλ/dt = −J_yᵀ·λ with J_y = [[0, 1], [−ab, 0]]
    point = {a: 0.5, b: 1.5, lam[0]: 2.0, lam[1]: -3.0}
    assert [ev(r, point) for r in adj.rhs()] == pytest.approx([0.5 * 1.5 * -3.0, -2.0])


def test_argument_pool_and_differentiation_errors(env):
    e = env
    ode = q.ODE([e.x], [-e.k * e.x], e.t)
    with pytest.raises(TypeError, match="argument 'params'"):
        q.sensitivity_system(ode, "k")
    with pytest.raises(TypeError, match="argument 'ode'"):
        q.sensitivity_system([e.x], [e.k])
    with pytest.raises(TypeError, match="argument 'objective_grad'"):
        q.adjoint_system(ode, [1])
    other = q.ExprPool().symbol("k")
    for call in (q.sensitivity_system, q.adjoint_system):
        with pytest.raises(ValueError, match="same ExprPool"):
            call(ode, [other])
    bad_f = q.ODE([e.x], [e.p.func("f", [e.x])], e.t)
    for call in (q.sensitivity_system, q.adjoint_system):
        with pytest.raises(q.OdeError) as info:
            call(bad_f, [e.k])
        assert info.value.code == "E-ODE-003"
        assert str(info.value).startswith("differentiation error: cannot differentiate unknown function 'f'")
