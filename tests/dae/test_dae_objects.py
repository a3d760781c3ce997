import pytest
import sympy

import quenlith as q


def test_construction_and_text(env):
    e = env
    empty = q.DAE.new([], [], [], e.t)
    assert (empty.n_equations(), empty.n_variables(), repr(empty)) == (0, 0, "DAE(\n\n)")
    # Unpaired lists are accepted here and refused by the reductions.
    loose = q.DAE.new([e.x - e.i(1)], [e.x, e.y], [e.dx], e.t)
    assert (loose.n_equations(), loose.n_variables()) == (1, 2)
    two = q.DAE.new((e.x + e.y, e.x), [e.x, e.y], [e.dx, e.dy], e.t)
    assert repr(two) == f"DAE(\n  {e.x + e.y} = 0\n  x = 0\n)"
    assert "F(t, variables, derivatives) = 0" in q.DAE.__doc__
    assert q.RosenfeldGroebnerResult.__doc__.startswith("The result of Rosenfeld")
    for cls in (q.DAE, q.DaeIndexReduction, q.RosenfeldGroebnerResult):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


@pytest.mark.parametrize("call", [
    lambda e: q.DAE.new("x", [e.x], [e.dx], e.t),
    lambda e: q.DAE.new([e.x], [e.x], [e.dx], 1),
    lambda e: q.pantelides([e.x]),
    lambda e: q.dae_index_reduce(e.dae([e.x]), order=3),
    lambda e: q.rosenfeld_groebner(e.dae([e.x]), max_prolong_rounds="8"),
])
def test_argument_errors(env, call):
    with pytest.raises(TypeError, match="argument '"):
        call(env)


def test_dae_ids_must_come_from_the_time_variables_pool(env):
    other = q.ExprPool().symbol("z")
    with pytest.raises(q.PoolError):
        q.DAE.new([other], [env.x], [env.dx], env.t)
    with pytest.raises(q.PoolError):
        q.DAE.new([env.x], [env.x], [other], env.t)


def test_pantelides_results_and_errors(env):
    e = env
    direct = e.dae([e.dx - e.y, e.y - q.cos(e.t)])
    reduced = q.pantelides(direct)
    assert repr(reduced) == repr(direct) and reduced is not direct
    # The unknowns are x' and y: x − sin t is differentiated once, and x'
    # becomes a variable of its own.
    grown = q.pantelides(e.dae([e.x - q.sin(e.t), e.y - e.dx]))
    assert (grown.n_equations(), grown.n_variables()) == (3, 3)
    assert repr(grown).endswith(f"  {e.dx - q.cos(e.t)} = 0\n)")
    # Three equations on the two unknowns x', y: structurally singular.
    circle = q.DAE.new([e.x - q.sin(e.t), e.dx - e.y, e.x * e.x + e.y * e.y - e.i(1)],
                       [e.x, e.y, e.p.symbol("z")], [e.dx, e.dy, e.p.symbol("dz/dt")], e.t)
    for dae in (circle, e.dae([e.x - e.i(1), e.x - e.i(2)])):
        with pytest.raises(ValueError, match=r"^DAE structural index too high \(> 10\)$") as info:
            q.pantelides(dae)
        assert type(info.value) is ValueError
    f = e.p.func("f", [e.x])
    with pytest.raises(ValueError, match="^differentiation error: cannot differentiate unknown function 'f'$"):
        q.pantelides(q.DAE.new([f, f + e.i(1)], [e.x], [e.dx], e.t))
    loose = q.DAE.new([e.x], [e.x, e.y], [e.dx], e.t)
    for call in (q.pantelides, q.dae_index_reduce, q.rosenfeld_groebner):
        with pytest.raises(ValueError, match="^variables and derivatives must have the same length$"):
            call(loose)


def test_index_reduction_variants(env):
    e = env
    r = q.dae_index_reduce(e.dae([e.dx - e.y, e.y - e.t]))
    assert (r.used_pantelides, r.used_rosenfeld_groebner) == (True, False)
    assert repr(r) == "DaeIndexReduction(pantelides, differentiation_steps=0)"
    assert r.rosenfeld_groebner_result() is None and r.dae().n_equations() == 2
    assert r.dae() is not r.dae()
    once = q.dae_index_reduce(e.dae([e.x - e.t, e.y - e.dx]))
    assert repr(once) == "DaeIndexReduction(pantelides, differentiation_steps=1)"
    assert once.dae().n_equations() == 3
    fallback = q.dae_index_reduce(e.dae([e.i(1)]), order="LEX")
    assert (fallback.used_pantelides, fallback.used_rosenfeld_groebner) == (False, True)
    assert repr(fallback) == "DaeIndexReduction(rosenfeld_groebner)"
    rg = fallback.rosenfeld_groebner_result()
    assert (rg.consistent, rg.truncated, rg.prolongation_rounds) == (False, False, 0)
    assert rg.final_basis() is None
    with pytest.raises(ValueError, match="^differentiation error: not a polynomial: "):
        q.dae_index_reduce(e.dae([q.sin(e.x), q.sin(e.x) + e.i(1)]), order="grlex")


def test_rosenfeld_groebner_flags_and_bounds(env):
    e = env
    r = q.rosenfeld_groebner(e.dae([e.x - e.t, e.y - e.x]))
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 8)
    assert repr(r) == "RosenfeldGroebnerResult(consistent=true, truncated=true)"
    assert r.working_dae().n_variables() == 18 and r.working_dae().n_equations() == 2
    zero = q.rosenfeld_groebner(e.dae([e.x - e.t]), max_prolong_rounds=0)
    assert (zero.truncated, zero.prolongation_rounds, len(zero.final_basis())) == (True, 0, 1)
    saturated = q.rosenfeld_groebner(e.dae([e.c]), "grlex", None)
    assert repr(saturated) == "RosenfeldGroebnerResult(consistent=true, truncated=false)"
    assert saturated.prolongation_rounds == 0
    assert not q.rosenfeld_groebner(e.dae([e.x - e.i(1), e.x - e.i(2)])).consistent
    assert q.rosenfeld_groebner(e.dae([e.x - e.t]), max_prolong_rounds=64).prolongation_rounds == 64
    with pytest.raises(ValueError, match="^max_prolong_rounds must be at most 64$"):
        q.rosenfeld_groebner(e.dae([e.x - e.t]), max_prolong_rounds=2 ** 63)
    with pytest.raises(ValueError, match="^argument 'max_prolong_rounds': must be an integer from 0 to 64$"):
        q.rosenfeld_groebner(e.dae([e.x]), max_prolong_rounds=-1)
    with pytest.raises(ValueError, match="^empty equation system$"):
        q.rosenfeld_groebner(e.dae([]))
    with pytest.raises(ValueError, match="^not a polynomial: not a polynomial: "):
        q.rosenfeld_groebner(e.dae([q.sin(e.x)]))


def _prolonged(eqs, gens, derivative_of, rounds):
    """The equations and `rounds` successive total time derivatives, in sympy."""
    t = gens[0]
    out, frontier = list(eqs), list(eqs)
    for _ in range(rounds):
        frontier = [sympy.expand(sympy.diff(f, t) + sum(sympy.diff(f, s) * d for s, d in derivative_of.items()))
                    for f in frontier]
        out += frontier
    return out


@pytest.mark.parametrize("name, build, rounds", [
    ("x - t, y - x", lambda e: [e.x - e.t, e.y - e.x], 8),
    ("x - c, c - 1", lambda e: [e.x - e.c, e.c - e.i(1)], 8),
    ("x*y - 1, x - t^2", lambda e: [e.x * e.y - e.i(1), e.x - e.t * e.t], 3),
    # The derivative of x' − y holds x'' but not x': x' must still become a
    # variable, or x'' would be a constant in the next round.
    ("x' - y, x^2 + y^2 - 1", lambda e: [e.dx - e.y, e.x * e.x + e.y * e.y - e.i(1)], 4),
])
def test_final_basis_agrees_with_sympy(env, name, build, rounds):
    """The elimination's ideal is the ideal of the equations and their
    derivatives; sympy's reduced basis of that set, over the same ranking,
    has the same number of elements."""
    e = env
    r = q.rosenfeld_groebner(e.dae(build(e)), order="grevlex", max_prolong_rounds=rounds)
    assert r.consistent and r.truncated and r.prolongation_rounds == rounds
    t, c = sympy.symbols("t c")
    xs = sympy.symbols(f"x0:{rounds + 2}")
    ys = sympy.symbols(f"y0:{rounds + 2}")
    derivative_of = {xs[k]: xs[k + 1] for k in range(rounds + 1)} | {ys[k]: ys[k + 1] for k in range(rounds + 1)}
    # The ranking grows at its end: t, x, x', y, y', the parameters, then
    # the next derivatives of x and y round by round.
    gens = [t, xs[0], xs[1], ys[0], ys[1], c] + [g for k in range(2, rounds + 2) for g in (xs[k], ys[k])]
    local = {"x": xs[0], "y": ys[0], "t": t, "c": c, "dx": xs[1]}
    eqs = [sympy.sympify(s, locals=local) for s in {
        "x - t, y - x": ["x - t", "y - x"], "x - c, c - 1": ["x - c", "c - 1"],
        "x*y - 1, x - t^2": ["x*y - 1", "x - t**2"],
        "x' - y, x^2 + y^2 - 1": ["dx - y", "x**2 + y**2 - 1"]}[name]]
    referee = sympy.groebner(_prolonged(eqs, gens, derivative_of, rounds), *gens, order="grevlex")
    assert list(referee.exprs) != [1]
    assert len(r.final_basis()) == len(referee.exprs)
