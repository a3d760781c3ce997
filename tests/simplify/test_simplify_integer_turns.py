"""sin(pi·m), tan(pi·m) and cos(pi·(m + 1/2)) are 0 for every integer m, so
u/u, 0/u and 0·tan(...) built on them have no value anywhere and stay as
they are; parts of integer symbols that are never 0 (cos(pi·k) = ±1) fold,
and a part 0 at every other integer (sin(pi·k/2)) proves nothing. With a
real symbol the generic reading folds them all."""
import pytest

import quenlith as q


def leaves(p, dom):
    k = p.symbol("k", dom)
    m = p.symbol("m", dom)
    return k, m, q.acos(p.integer(-1)), p.rational(1, 2)


# (name, part u, whether u has a value at every integer, nonzero there)
PARTS = [
    ("sin(pi k)", lambda k, m, pi, h: q.sin(pi * k), False),
    ("sin(k pi), leaves swapped", lambda k, m, pi, h: q.sin(k * pi), False),
    ("sin(3 pi k m)", lambda k, m, pi, h: q.sin(3 * pi * k * m), False),
    ("sin(pi k^2 - 2 pi m)", lambda k, m, pi, h: q.sin(pi * k**2 - 2 * pi * m), False),
    ("cos(pi (k + 1/2))", lambda k, m, pi, h: q.cos(pi * (k + h)), False),
    ("cos(pi/2 + pi k)", lambda k, m, pi, h: q.cos(pi / 2 + pi * k), False),
    ("tan(pi k)", lambda k, m, pi, h: q.tan(pi * k), False),
    ("sin(pi k / 2)", lambda k, m, pi, h: q.sin(pi * k / 2), False),
    ("sin(pi k / 3)", lambda k, m, pi, h: q.sin(pi * k / 3), False),
    ("cos(pi k)", lambda k, m, pi, h: q.cos(pi * k), True),
    ("sin(pi k + pi/2)", lambda k, m, pi, h: q.sin(pi * k + pi / 2), True),
    ("cos(pi (k + m))", lambda k, m, pi, h: q.cos(pi * (k + m)), True),
]


def fresh_pool(crowded):
    p = q.ExprPool()
    if crowded:
        # Nodes the parts share, made first.
        x = p.symbol("x")
        k, m, pi, h = leaves(p, q.Domain.Integer)
        for e in (q.sin(pi * x), pi * k, k + h, q.cos(pi / 2), q.sin(pi * k / 4), x / k):
            q.simplify(e)
    return p


@pytest.mark.parametrize("crowded", [False, True])
@pytest.mark.parametrize("name,make,nonzero", PARTS, ids=[c[0] for c in PARTS])
def test_quotients_of_integer_turns(name, make, nonzero, crowded):
    p = fresh_pool(crowded)
    k, m, pi, h = leaves(p, q.Domain.Integer)
    u = make(k, m, pi, h)
    zero = p.integer(0)
    quotient = q.simplify(u / u).value
    over = q.simplify(zero / u).value
    if nonzero:
        assert str(quotient) == "1" and str(over) == "0"
    else:
        assert str(quotient) != "1" and str(over) != "0"
        x = p.symbol("x")
        with pytest.raises(q.DiffError):
            q.diff(x + zero / u, x)


@pytest.mark.parametrize("name,make,nonzero", PARTS, ids=[c[0] for c in PARTS])
def test_real_symbols_keep_the_generic_reading(name, make, nonzero):
    p = fresh_pool(False)
    k, m, pi, h = leaves(p, q.Domain.Real)
    u = make(k, m, pi, h)
    assert str(q.simplify(u / u).value) == "1"
    assert str(q.simplify(p.integer(0) / u).value) == "0"


@pytest.mark.parametrize("crowded", [False, True])
@pytest.mark.parametrize(
    "name,make,pole",
    [
        ("tan(pi (k + 1/2))", lambda k, m, pi, h: q.tan(pi * (k + h)), True),
        ("tan(pi k + pi/2), leaves swapped", lambda k, m, pi, h: q.tan(h * pi + k * pi), True),
        ("1/sin(pi k)", lambda k, m, pi, h: 1 / q.sin(pi * k), True),
        ("tan(pi k / 2)", lambda k, m, pi, h: q.tan(pi * k / 2), True),
        ("tan(pi k / 3)", lambda k, m, pi, h: q.tan(pi * k / 3), False),
        ("tan(pi k + 1/4)", lambda k, m, pi, h: q.tan(pi * k + h / 2), False),
    ],
)
def test_zero_times_a_pole_at_integers_is_kept(name, make, pole, crowded):
    p = fresh_pool(crowded)
    k, m, pi, h = leaves(p, q.Domain.Integer)
    r = q.simplify(p.integer(0) * make(k, m, pi, h)).value
    assert (str(r) != "0") == pole


def test_constant_and_symbolic_turns_agree():
    p = q.ExprPool()
    k, m, pi, h = leaves(p, q.Domain.Integer)
    # At a constant multiple the decision already reads the turns.
    for n in (0, 3, -7, 10**40):
        assert str(q.simplify(p.integer(0) / q.sin(pi * n)).value) != "0"
    assert str(q.simplify(q.sin(pi * k) * q.sin(pi * k) ** -1).value) != "1"
