"""A root of a negative number is its principal value everywhere:
(-1)^(1/3) is 1/2 + i·sqrt(3)/2 and (-8)^(1/3) is 1 + i·sqrt(3), never -1 or
-2, so g = (-1)^(1/3) + 1 is no zero. Each answer is checked against sympy's
principal values, numerically."""
import pytest
import sympy

import quenlith as q
from referee import to_sympy

SX = sympy.Symbol("x")


@pytest.fixture
def env():
    p = q.ExprPool()
    i, r = p.integer, p.rational
    w = i(-1) ** r(1, 3)
    return p, p.symbol("x"), w, w + i(1)


def close(a, b, digits=25):
    return abs(sympy.N(a - b, digits + 5)) < sympy.Float(10) ** -digits


def test_the_referee_takes_the_principal_root(env):
    p, x, w, g = env
    assert close(to_sympy(w), sympy.Rational(1, 2) + sympy.sqrt(3) / 2 * sympy.I)


def test_rank_and_nullspace(env):
    p, x, w, g = env
    i = p.integer
    a = [[w, i(1)], [i(1), i(-1)]]
    b = [[i(1), i(1)], [i(1), i(1) + g]]
    for rows in (a, b):
        det = sympy.Matrix([[to_sympy(e) for e in row] for row in rows]).det()
        assert not close(det, 0, 10)
    assert q.Matrix(a).rank() == 2
    assert q.Matrix(b).rank() == 2
    assert q.Matrix(b).nullspace() == []


def test_series_of_a_reciprocal(env):
    p, x, w, g = env
    s = q.series(p.integer(1) / (g + x), x, p.integer(0), 3).expr
    terms = [t for t in s.node()[1] if t.node()[0] != "big_o"]
    got = sum(to_sympy(t, {"x": SX}) for t in terms)
    want = sympy.series(1 / (to_sympy(g) + SX), SX, 0, 3).removeO()
    for t in (sympy.Rational(3, 10), sympy.Rational(-7, 10), 2):
        assert close(got.subs(SX, t), want.subs(SX, t))


def test_limit_at_zero(env):
    p, x, w, g = env
    assert q.limit(x / (g + x ** p.integer(2)), x, p.integer(0), "+") == p.integer(0)
    assert sympy.limit(SX / (to_sympy(g) + SX**2), SX, 0, "+") == 0


@pytest.mark.parametrize("which", ["1/(g + x)", "(-8)^(1/3)*x", "g", "(-2)^(1/3)"])
def test_antiderivatives(env, which):
    p, x, w, g = env
    i, r = p.integer, p.rational
    f = {"1/(g + x)": i(1) / (g + x), "(-8)^(1/3)*x": i(-8) ** r(1, 3) * x, "g": g,
         "(-2)^(1/3)": i(-2) ** r(1, 3)}[which]
    F = q.integrate(f, x).value
    Fs, fs = to_sympy(F, {"x": SX}), to_sympy(f, {"x": SX})
    dF = sympy.diff(Fs, SX)
    for t in (sympy.Rational(1, 3), sympy.Rational(5, 2), -3):
        assert close(dF.subs(SX, t), fs.subs(SX, t)), (which, F)


def test_dsolve_linear_first_order(env):
    p, x, w, g = env
    y, yp = p.symbol("y"), p.symbol("yp")
    sols = q.dsolve(yp + g * y, x, y, [yp])
    assert sols
    gs = to_sympy(g)
    for s in sols:
        c = {str(k): sympy.Rational(7, 3) for k in s["constants"]}
        ys = to_sympy(s["y_of_x"], {"x": SX, **{k: v for k, v in c.items()}})
        assert ys.free_symbols == {SX}
        residual = sympy.diff(ys, SX) + gs * ys
        for t in (sympy.Rational(1, 2), 2):
            assert close(residual.subs(SX, t), 0)
        # Not the constant that a real cube root of -1 would give.
        assert not close(ys.subs(SX, 1) - ys.subs(SX, 0), 0, 5)


def test_a_quotient_by_an_unproved_zero_is_not_nonzero():
    # sqrt(2)·sqrt(3) - sqrt(6) is 0: 1/h is a division by zero, not a pivot.
    p = q.ExprPool()
    i = p.integer
    h = q.sqrt(i(2)) * q.sqrt(i(3)) - q.sqrt(i(6))
    assert sympy.simplify(to_sympy(h)) == 0
    with pytest.raises(q.LinearAlgebraError):
        q.Matrix([[i(1) / h]]).rank()
