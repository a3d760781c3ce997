"""Limits at +oo of polynomials that are small DAGs and huge trees:
(e + x)·(e + c) and e·e + e nested, a DAG of a few nodes per level whose
expansion has degree 2^depth. Small depths are compared with sympy's limit;
deep ones, run under an address-space cap, with the leading coefficient
found by hand (deg e >= 1, so the top term of (e + x)·(e + c) is lc(e)^2,
except 2 = (1 + 1)·1 at the first level)."""
import json
import os
import resource
import subprocess
import sys

import pytest
import sympy

import quenlith as q
from referee import to_sympy

X = sympy.Symbol("x")
CAP = 3 << 30


def nested(p, mode, depth):
    x, y = p.symbol("x"), p.symbol("y")
    c = p.integer(2) if mode == "const" else y
    e = x
    for _ in range(depth):
        e = e * e + e if mode == "sq" else (e + x) * (e + c)
    return e


# The expression read off e; its limit at +oo.
VARIANTS = {
    "e": lambda p, e, d: e,
    "-e": lambda p, e, d: -e,
    "1/e": lambda p, e, d: 1 / e,
    "e/x^deg": lambda p, e, d: e / p.symbol("x") ** p.integer(2**d),
    "e*exp(-x)": lambda p, e, d: e * q.exp(-p.symbol("x")),
}


def leading_coefficient(mode, depth):
    if mode == "sq" or depth == 0:
        return 1
    return 2 ** (2 ** (depth - 1))


def expected(variant, mode, depth):
    return {"e": "oo", "-e": "-oo", "1/e": "0", "e*exp(-x)": "0",
            "e/x^deg": str(leading_coefficient(mode, depth))}[variant]


def shown(p, v):
    if v == p.pos_infinity():
        return "oo"
    if v == -p.pos_infinity():
        return "-oo"
    return str(to_sympy(v))


@pytest.mark.parametrize("mode", ["y", "const", "sq"])
@pytest.mark.parametrize("depth", [2, 3])
@pytest.mark.parametrize("variant", list(VARIANTS))
def test_small_depths_agree_with_sympy(mode, depth, variant):
    p = q.ExprPool()
    f = VARIANTS[variant](p, nested(p, mode, depth), depth)
    got = shown(p, q.limit(f, p.symbol("x"), p.pos_infinity()))
    want = sympy.limit(to_sympy(f, {"x": X}), X, sympy.oo)
    assert got == str(want) == expected(variant, mode, depth)


CHILD = r"""
import json, sys
import quenlith as q
sys.path[:0] = [sys.argv[3]]
from test_limit_shared_dag import VARIANTS, nested, shown
mode, depth = sys.argv[1], int(sys.argv[2])
got = {}
for variant, build in VARIANTS.items():
    p = q.ExprPool()
    try:
        got[variant] = shown(p, q.limit(build(p, nested(p, mode, depth), depth), p.symbol("x"), p.pos_infinity()))
    except Exception as error:
        got[variant] = type(error).__name__ + ": " + str(error)[:200]
print(json.dumps(got))
"""


def _cap():
    resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))


# Depth 8 in y: the expansion in the comparison step met coefficients of
# hundreds of terms in y, each decided zero or not; depths 8 and 9 with a
# constant: expanded by the simplifier once per occurrence of each shared
# part, past memory.
@pytest.mark.parametrize(("mode", "depth"), [("y", 8), ("const", 8), ("const", 9), ("sq", 12), ("y", 12)])
def test_deep_shared_polynomials(mode, depth):
    here = os.path.dirname(os.path.abspath(__file__))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    out = subprocess.run([sys.executable, "-c", CHILD, mode, str(depth), here], capture_output=True, text=True,
                         timeout=300, preexec_fn=_cap, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    got = json.loads(out.stdout.strip().splitlines()[-1])
    assert got == {v: expected(v, mode, depth) for v in VARIANTS}


# Taylor coefficients by derivatives of nested functions whose derivatives
# double in size with each order: before the bound on a derivative's size,
# each of these took its process past 11 GB. Under the cap each answers or
# refuses with the calculus errors, never with MemoryError.
GROWING = r"""
import json, sys
import quenlith as q
p = q.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
cases = {
    "heaviside(acos((x+1)^2))": lambda: q.limit(q.heaviside(q.acos((x + 1) ** 2)), x, p.integer(1)),
    "sqrt(atan(F(y, x+1)))": lambda: q.limit(q.sqrt(q.atan(q.elliptic_f(y, x + 1))), x, p.integer(1)),
    "series heaviside(acos((x+2)^2))": lambda: q.series(q.heaviside(q.acos((x + 2) ** 2)), x, p.integer(0), 40),
}
got = {}
for name, run in cases.items():
    try:
        run()
        got[name] = "answered"
    except (q.LimitError, q.SeriesError) as error:
        got[name] = "refused"
    except Exception as error:
        got[name] = type(error).__name__ + ": " + str(error)[:200]
print(json.dumps(got))
"""


def test_derivatives_that_double_each_order_stay_bounded():
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    out = subprocess.run([sys.executable, "-c", GROWING], capture_output=True, text=True, timeout=600,
                         preexec_fn=_cap, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    got = json.loads(out.stdout.strip().splitlines()[-1])
    assert all(v in ("answered", "refused") for v in got.values()), got
