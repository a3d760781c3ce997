import os
import resource
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import quenlith as q


def _pendulum(p, extra=()):
    """x' = u, y' = v, u' = T·x, v' = T·y − g, x² + y² = L² in first-order form."""
    t = p.symbol("t")
    x, y, u, v, T = (p.symbol(n) for n in "xyuvT")
    d = [p.symbol(f"d{n}/dt") for n in "xyuvT"]
    g, L = p.symbol("g"), p.symbol("L")
    eqs = [d[0] - u, d[1] - v, d[2] - T * x, d[3] - T * y + g, x * x + y * y - L * L]
    return q.DAE.new(eqs + [f(x, y) for f in extra], [x, y, u, v, T], d, t)


@pytest.mark.parametrize("name, build, n_equations, steps", [
    # The constraint twice, x' = u and y' = v once.
    ("pendulum", lambda e: _pendulum(e.p), 9, 4),
    # x' and y are the unknowns: x − sin t once.
    ("x' - y, x - sin t", lambda e: e.dae([e.dx - e.y, e.x - q.sin(e.t)]), 3, 1),
    ("x' - y, y - cos t", lambda e: e.dae([e.dx - e.y, e.y - q.cos(e.t)]), 2, 0),
])
def test_pantelides_differentiates_the_singular_equations(env, name, build, n_equations, steps):
    dae = build(env)
    assert q.pantelides(dae).n_equations() == n_equations
    r = q.dae_index_reduce(dae)
    assert r.used_pantelides
    assert repr(r) == f"DaeIndexReduction(pantelides, differentiation_steps={steps})"


def test_a_derivative_symbol_stays_a_variable_when_only_its_derivative_occurs(env):
    # x' − t: round 1 gives x'' − 1, which holds x'' but not x'. Treating x''
    # as a constant would make round 2 give 0 and call the system saturated.
    e = env
    r = q.rosenfeld_groebner(e.dae([e.dx - e.t]))
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 8)
    assert r.working_dae().n_variables() == 10
    # x' − t, x'' − 1 and the derivatives x''' … of order 3 to 9.
    assert len(r.final_basis()) == 9


_BOUNDED = textwrap.dedent("""
    import quenlith as q
    from test_dae_index import _pendulum
    p = q.ExprPool()
    t, x, y = p.symbol("t"), p.symbol("x"), p.symbol("y")
    dx, dy = p.symbol("dx/dt"), p.symbol("dy/dt")
    r = q.rosenfeld_groebner(q.DAE.new([dx - y, x**2 + y**2 - p.integer(1)], [x, y], [dx, dy], t))
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 8), r
    bound = "differential elimination: work bound exceeded (150000 reduction steps in its Gr\u00f6bner bases)"
    for call, prefix in [
        (lambda: q.rosenfeld_groebner(_pendulum(p)), ""),
        # Over-determined by x² = y: Pantelides gives up, the fallback
        # elimination meets the bound.
        (lambda: q.dae_index_reduce(_pendulum(p, [lambda x, y: x * x - y])), "DAE index reduction: "),
    ]:
        try:
            call()
            raise SystemExit("an elimination passed its work bound")
        except ValueError as err:
            assert str(err).startswith(prefix + bound), err
""")


def test_elimination_ends_within_its_work_bound():
    # The circle's eight rounds answer; the pendulum's bases outgrow the
    # bound within two rounds. In a subprocess capped at 4 GiB.
    module = Path(q.__file__)
    home = module.parent.parent if module.stem == "__init__" else module.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(home), str(Path(__file__).parent)]))
    # The child's CPU time, which a busy machine does not stretch.
    start = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(
        [sys.executable, "-c", f"import resource; resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))\n{_BOUNDED}"],
        env=env, capture_output=True, text=True, timeout=600)
    end = resource.getrusage(resource.RUSAGE_CHILDREN)
    assert done.returncode == 0, done.stderr
    assert (end.ru_utime + end.ru_stime) - (start.ru_utime + start.ru_stime) < 60
