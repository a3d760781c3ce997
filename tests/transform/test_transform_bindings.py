import pytest

import quenlith as q

def one(e):
    return e.i(1)


CALLS = [
    (q.laplace_transform, ("f", "t", "s"), one),
    (q.inverse_laplace_transform, ("big_f", "s", "t"), lambda e: e.i(1) / (e.a + e.i(1))),
    (q.fourier_transform, ("f", "x", "xi"), one),
    (q.inverse_fourier_transform, ("g", "xi", "x"), one),
    (q.z_transform, ("a", "n", "z"), one),
    (q.inverse_z_transform, ("big_x", "z", "n"), lambda e: e.a / (e.a - e.i(2))),
]


@pytest.mark.parametrize("fn, names, first", CALLS)
def test_arguments_keywords_and_pools(env, fn, names, first):
    e = env
    args = [first(e), e.a, e.p.symbol("b")]
    want = fn(*args)
    assert fn(**dict(zip(names, args))) == want
    assert fn.__text_signature__ == "(" + ", ".join(names) + ")"
    for k in range(3):
        bad = list(args)
        bad[k] = 1
        with pytest.raises(TypeError, match=f"argument '{names[k]}'"):
            fn(*bad)
    other = q.ExprPool().symbol("b")
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        fn(args[0], args[1], other)


def test_constant_rules_need_a_constant(env):
    # A Piecewise holding the variable is not a constant: no c/s or c·δ(ξ).
    e = env
    pw = q.piecewise([(e.p.lt(e.t, e.i(1)), e.i(1))], e.i(0))
    with pytest.raises(ValueError, match=r"E-TRANSFORM-001"):
        q.laplace_transform(pw, e.t, e.s)
    pwx = q.piecewise([(e.p.lt(e.x, e.i(1)), e.i(1))], e.i(0))
    with pytest.raises(ValueError, match=r"E-TRANSFORM-011"):
        q.fourier_transform(pwx, e.x, e.xi)
