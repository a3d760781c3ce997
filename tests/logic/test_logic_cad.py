from fractions import Fraction

import pytest
import sympy

import quenlith as q
from referee import to_sympy

X, Y, Z = sympy.symbols("x y z")


@pytest.fixture
def ctx():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.integer


def S(e):
    return to_sympy(e, {"x": X, "y": Y, "z": Z})


def ends(iv):
    return Fraction(*map(int, iv.lo_exact())), Fraction(*map(int, iv.hi_exact()))


def test_empty_inputs(ctx):
    p, x, y, I = ctx
    assert q.cad_project([], x) == [] and q.cad_lift([], x) == []
    assert q.cad_lift([x - x, I(0)], x) == []


@pytest.mark.parametrize("make, roots", [
    (lambda p, x, I: [x - I(1), I(2) * x - I(2)], [1]),
    (lambda p, x, I: [x**2 + I(1)], []),
    (lambda p, x, I: [x**2 - I(2), x - I(1)], [-sympy.sqrt(2), 1, sympy.sqrt(2)]),
    (lambda p, x, I: [(x - I(1)) ** 3 * (x + I(2)), x**2 - I(1)], [-2, -1, 1]),
])
def test_lift_isolates_each_distinct_root_once(ctx, make, roots):
    p, x, y, I = ctx
    ivs = q.cad_lift(make(p, x, I), x)
    assert len(ivs) == len(roots)
    for iv, r in zip(ivs, roots):
        lo, hi = ends(iv)
        if lo == hi:
            assert r == lo
        else:
            assert lo < r < hi


def test_lift_errors(ctx):
    p, x, y, I = ctx
    with pytest.raises(q.CadError) as info:
        q.cad_lift([x + y], x)
    assert info.value.code == "E-POLY-001"


def test_project_matches_resultants(ctx):
    p, x, y, I = ctx
    polys = [x**2 + y**2 - I(1), x - y, x**3 - y]
    got = {sympy.expand(S(e)) for e in q.cad_project(polys, x)}
    sp = [S(e) for e in polys]
    want = set()
    for i, a in enumerate(sp):
        want.add(sympy.expand(sympy.resultant(a, sympy.diff(a, X), X)))
        for b in sp[i + 1:]:
            want.add(sympy.expand(sympy.resultant(a, b, X)))
    # The resultant's sign convention may differ from sympy's.
    assert {frozenset((w, -w)) for w in want} == {frozenset((g, -g)) for g in got}
    # One polynomial in the variable alone: its integer discriminant resultant.
    (only,) = q.cad_project([x**2 - I(2)], x)
    assert abs(S(only)) == abs(sympy.resultant(X**2 - 2, 2 * X, X))
    # A polynomial free of the variable adds no discriminant.
    assert q.cad_project([y**2 - I(3)], x) == []


@pytest.mark.parametrize("fn, message", [(q.cad_project, "cad_project"), (q.cad_lift, "cad_lift")])
def test_pools_are_checked_first(ctx, fn, message):
    p, x, y, I = ctx
    other = q.ExprPool().symbol("x")
    with pytest.raises(ValueError, match=f"^{message} expects all Expr in the same ExprPool$"):
        fn([x - I(1), x + I(1), other], x)
    with pytest.raises(TypeError, match="argument 'polys'"):
        fn("x", x)
