import pytest

import quenlith as q


def test_polynomial_entries_refuse_mixed_pools():
    p1, p2 = q.ExprPool(), q.ExprPool()
    x, y = p1.symbol("x"), p2.symbol("y")
    calls = [
        lambda: q.UniPoly.from_symbolic(x * x, y),
        lambda: q.MultiPoly.from_symbolic(x * x, [y]),
        lambda: q.poly_normal(x * x, [x, y]),
        lambda: q.horner(x * x, y),
        lambda: q.emit_c(x * x, y),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
            call()


def test_polynomials_of_two_pools_are_not_combined():
    # The same ids name different symbols in the two pools: x and t, y and u.
    p1, p2 = q.ExprPool(), q.ExprPool()
    x, y = p1.symbol("x"), p1.symbol("y")
    t, u = p2.symbol("t"), p2.symbol("u")
    f = q.MultiPoly.from_symbolic(x * y + x, [x, y])
    g = q.MultiPoly.from_symbolic(t * u + t, [t, u])
    rf = q.RationalFunction.from_symbolic(x, y + 1, [x, y])
    rg = q.RationalFunction.from_symbolic(t, u + 1, [t, u])
    operators = [lambda: f + g, lambda: f - g, lambda: f * g, lambda: f.gcd(g), lambda: rf + rg, lambda: rf * rg]
    for call in operators:
        with pytest.raises(q.PoolError, match="belong to different ExprPool instances"):
            call()
    functions = [
        lambda: q.gcd_sparse(f, g, 10, 5),
        lambda: q.modular_lift_crt([q.modular_reduce(f, 7), q.modular_reduce(g, 11)], [7, 11]),
    ]
    for call in functions:
        with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
            call()
    # one pool, or a polynomial without one, still combines
    assert (f + f - q.MultiPoly.from_symbolic(2 * x * y + 2 * x, [x, y])).is_zero()
    lifted = q.modular_lift_crt([q.modular_reduce(f, 7), q.modular_reduce(f, 11)], [7, 11])
    assert (lifted - f).is_zero()
    assert (q.gcd_sparse(f, f, 10, 5) - f).is_zero()
    bare = q.RationalFunction(q.UniPoly.from_symbolic(x + 1, x), q.UniPoly.from_symbolic(x + 2, x)).numer()
    assert (bare + q.MultiPoly.from_symbolic(x, [x]) - q.MultiPoly.from_symbolic(2 * x + 1, [x])).is_zero()
