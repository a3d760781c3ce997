"""Integrands that are small DAGs but huge trees, and deep chains: each is
answered or refused within seconds and bounded memory. Every case runs in a
subprocess under an address-space cap, since an allocation failure inside
GMP ends the process."""

import os
import pathlib
import resource
import subprocess
import sys
import textwrap

import pytest

HERE = pathlib.Path(__file__).parent
CAP = 3 << 30

PRELUDE = """
import sys, time
import quenlith as q
from antiderivative import check_antiderivative
p = q.ExprPool(); x = p.symbol("x")

def zero(e):
    v = q.simplify(e).value
    return v.node_tag() == "integer" and v.node()[1] == "0"

def check(r, want_derivative, max_steps, exact=True):
    # dF/dx against the integrand's value built independently as a small
    # expression: a single power is compared after simplification, anything
    # else by the referee (the unfolded integrand is far too big for it).
    if exact:
        assert zero(q.diff(r.value, x).value - want_derivative), str(r.value)[:200]
    else:
        check_antiderivative(r.value, want_derivative, x)
    assert len(r.steps) <= max_steps, len(r.steps)
    for s in r.steps:
        assert len(s["before"]) <= 4100 and len(s["after"]) <= 4100
"""

CASES = {
    "square_40": """
        r = x
        for _ in range(40): r = r * r
        check(q.integrate(r, x), x ** (2 ** 40), 4)
    """,
    "root_square_20": """
        r = q.sqrt(x + 1)
        for _ in range(20): r = r * r
        check(q.integrate(r, x), (x + 1) ** (2 ** 19), 4)
    """,
    "double_24": """
        r = x
        for _ in range(24): r = r + r
        check(q.integrate(r, x), 2 ** 24 * x, 10, exact=False)
    """,
    "double_plus_one_60": """
        r = x
        for _ in range(60): r = r + (r + 1)
        check(q.integrate(r, x), 2 ** 60 * x + (2 ** 60 - 1), 6 * 60 + 10, exact=False)
    """,
    "refusal_text_is_cut": """
        r = x
        for _ in range(40): r = r + q.log(x) * r
        try:
            q.integrate(r, x)
            raise AssertionError("answered")
        except q.IntegrationError as e:
            assert len(str(e)) < 10000, len(str(e))
    """,
    "square_plus_self_from_root_8": """
        # Below the bounds the answer stays: dF/dx against the integrand,
        # exactly by the referee at squares of rationals.
        import sympy
        from referee import to_sympy
        r = q.sqrt(x)
        for _ in range(8): r = r * r + r
        X = sympy.Symbol("x")
        dF = sympy.diff(to_sympy(q.integrate(r, x).value, {"x": X}), X)
        f = to_sympy(r, {"x": X})
        for t in (sympy.Rational(2, 3), sympy.Rational(5, 4), sympy.Integer(3)):
            assert sympy.simplify(dF.subs(X, t**2) - f.subs(X, t**2)) == 0, t
    """,
    "square_plus_self_from_root_48": """
        # Every part of the integrand is a u-substitution candidate and meets
        # the rational integrator: refused on estimates of their expansions
        # over the DAG, the call adds little to the pool, where
        # differentiating and simplifying each candidate added 6 MB.
        import os, tempfile
        r = q.sqrt(x)
        for _ in range(48): r = r * r + r
        try:
            q.integrate(r, x)
            raise AssertionError("answered")
        except q.IntegrationError as e:
            assert e.code == "E-INT-001"
        with tempfile.TemporaryDirectory() as d:
            p.save_to(os.path.join(d, "pool.bin"))
            size = os.path.getsize(os.path.join(d, "pool.bin"))
        assert size < 2 << 20, size
    """,
    "sin_chain_9990": """
        r = x
        for _ in range(9990): r = q.sin(r)
        t = time.process_time()
        try:
            q.integrate(r, x)
            raise AssertionError("answered")
        except q.IntegrationError as e:
            assert e.code == "E-INT-001"
        # CPU time, which a busy machine does not stretch.
        assert time.process_time() - t < 1.0, time.process_time() - t
    """,
}


def _cap():
    resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))


@pytest.mark.parametrize("name", sorted(CASES))
def test_shared_dag_and_depth(name):
    code = PRELUDE + textwrap.dedent(CASES[name]) + "\nprint('ok')\n"
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(HERE)] + sys.path)}
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                         preexec_fn=_cap, env=env)
    assert out.returncode == 0 and out.stdout.split()[-1:] == ["ok"], (out.returncode, out.stderr[-2000:])
