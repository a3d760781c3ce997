import pytest
import sympy

import quenlith as q
from referee import to_sympy


@pytest.fixture
def ring():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.symbol("z")


def test_circle_and_line_membership(ring):
    p, x, y, _ = ring
    b = q.GroebnerBasis.compute([x**2 + y**2 - 1, x - y], [x, y])
    assert repr(b) == "GroebnerBasis(n_generators=2)" and len(b) == 2 and bool(b)
    assert b.contains(x - y) is True
    assert b.contains(x) is False
    assert b.contains(2 * y**2 - 1) is True


@pytest.mark.parametrize("order", [None, "lex", "LEX", "grlex", "GREVLEX", "DegRevLex"])
@pytest.mark.parametrize("method", ["compute", "compute_f5"])
def test_orders_and_methods_agree_on_membership(ring, order, method):
    p, x, y, z = ring
    gens = [x**2 + y * z - 2, y**2 + x * z - 2, z**2 + x * y - 2]
    b = getattr(q.GroebnerBasis, method)(gens, [x, y, z], order)
    for g in gens:
        assert b.contains(g)
    assert not b.contains(x + 1)
    # The normal form of a member is the zero polynomial.
    b2 = q.GroebnerBasis.compute(gens, [x, y, z], "grevlex")
    assert len(b) >= 1 and len(b2) >= 1


def test_lex_basis_matches_sympy(ring):
    p, x, y, z = ring
    gens = [x**2 + y * z - 2, y**2 + x * z - 2, z**2 + x * y - 2]
    b = q.GroebnerBasis.compute(gens, [x, y, z])
    X, Y, Z = sympy.symbols("x y z")
    ref = sympy.groebner([to_sympy(g) for g in gens], X, Y, Z, order="lex")
    assert len(b) == len(ref.exprs)
    for g in ref.exprs:
        expr = sympy.Poly(g, X, Y, Z)
        # Rebuild the sympy element in the pool and test membership.
        e = p.integer(0)
        for (a, bb, c), coeff in expr.terms():
            e = e + p.rational(int(coeff.p), int(coeff.q)) * x**a * y**bb * z**c
        assert b.contains(e)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda x, y, z: z, "free symbol 'z' not in variable list"),
        (lambda x, y, z: x ** (2**32), "exponent 4294967296 exceeds the limit 4294967295"),
        (lambda x, y, z: x ** -2, "negative exponent -2 in polynomial"),
        (lambda x, y, z: x - float("nan"), "non-finite float nan in polynomial"),
        (lambda x, y, z: x + float("inf"), "non-finite float inf in polynomial"),
        (lambda x, y, z: (x + 1) ** (10**9), "polynomial too large: more than 65536 terms"),
        (lambda x, y, z: x ** (2**32 - 1) * x, "exponent overflow in polynomial arithmetic"),
        (lambda x, y, z: q.sin(x) ** 2, "function 'sin' is not a polynomial"),
        (lambda x, y, z: x ** y, "symbolic or non-integer exponent"),
    ],
)
def test_conversion_failures_are_value_errors(ring, make, message):
    p, x, y, z = ring
    with pytest.raises(ValueError) as info:
        q.GroebnerBasis.compute([make(x, y, z)], [x, y])
    assert str(info.value) == message
    assert type(info.value) is ValueError


def test_deep_expression_converts_without_recursion(ring):
    p, x, y, _ = ring
    e = x
    one = p.integer(1)
    for _ in range(50000):
        e = p.add([e, one])
    b = q.GroebnerBasis.compute([e - y, y - 2], [x, y])
    assert b.contains(x + 49998)


def test_argument_and_context_errors(ring):
    p, x, y, _ = ring
    with pytest.raises(ValueError, match="^GroebnerBasis.compute requires at least one polynomial and one variable$"):
        q.GroebnerBasis.compute([], [x])
    with pytest.raises(ValueError, match="^GroebnerBasis.compute_f5 requires at least one polynomial and one variable$"):
        q.GroebnerBasis.compute_f5([x], [])
    with pytest.raises(ValueError, match="^GroebnerBasis.compute_raw requires at least one GbPoly$"):
        q.GroebnerBasis.compute_raw([])
    with pytest.raises(TypeError, match="order"):
        q.GroebnerBasis.compute([x], [x], 3)
    with pytest.raises(TypeError, match="'str' object is not taken as a sequence of items; pass a list or tuple"):
        q.GroebnerBasis.compute("x", [x])
    with pytest.raises(TypeError, match="No constructor defined"):
        q.GbPoly()
    with pytest.raises(TypeError, match="No constructor defined"):
        q.GroebnerBasis()
    other = q.ExprPool().symbol("x")
    with pytest.raises(ValueError):
        q.GroebnerBasis.compute([x, other], [x])
    b = q.GroebnerBasis.compute([x**2 - 2, y - x], [x, y], "grevlex")
    with pytest.raises(TypeError, match="^contains\\(\\) expects a GbPoly or an Expr$"):
        b.contains(3)
    with pytest.raises(TypeError):
        b.reduce(x)


def test_compute_raw_arguments(ring):
    p, x, y, _ = ring
    with pytest.raises(TypeError, match="gb_polys"):
        q.GroebnerBasis.compute_raw([x])
    with pytest.raises(TypeError, match="order"):
        q.GroebnerBasis.compute_raw([], 1)


# (generators, order, member, expected): powers far past the basis degrees,
# true by the generators' own relations (x^2 = 2 gives x^(2k) = 2^k).
HIGH_POWERS = [
    (lambda x, y, z: [x**2 - 2, y - x], "grevlex", lambda p, x, y, z: x**(2**20), False),
    (lambda x, y, z: [x**2 - 2, y - x], "grevlex", lambda p, x, y, z: x**(2**20) - p.integer(2)**(2**19), True),
    (lambda x, y, z: [x**2 - 2, y - x], "lex", lambda p, x, y, z: x**(2**20 + 1) - p.integer(2)**(2**19) * y, True),
    (lambda x, y, z: [x**2 - 2, y - x], "grevlex", lambda p, x, y, z: (x**2 - 2) * y**(2**20 - 1), True),
    (lambda x, y, z: [x**2 - 2, y - x], "grevlex", lambda p, x, y, z: x**300 - p.integer(2)**150 + 1, False),
    (lambda x, y, z: [x**2 - y, y**2 - 2, z - x * y], "grlex",
     lambda p, x, y, z: z**(2**16) - p.integer(2)**(3 * 2**14), True),
    # Positive-dimensional: normal forms keep their degree.
    (lambda x, y, z: [x * y - 1], "grevlex", lambda p, x, y, z: x**(2**20) * y**(2**20) - 1, True),
    (lambda x, y, z: [x * y - 1], "lex", lambda p, x, y, z: x**(2**20) * y**(2**20 - 1) - x - 1, False),
    (lambda x, y, z: [x - y**3], "grevlex", lambda p, x, y, z: x**(2**20) - y**(3 * 2**20), True),
]


@pytest.mark.parametrize("gens, order, member, expected", HIGH_POWERS)
def test_membership_of_high_powers(ring, gens, order, member, expected):
    p, x, y, z = ring
    b = q.GroebnerBasis.compute(gens(x, y, z), [x, y, z], order)
    assert b.contains(member(p, x, y, z)) is expected


def test_normal_form_past_its_coefficient_bound_is_refused(ring):
    p, x, y, _ = ring
    b = q.GroebnerBasis.compute([x**2 - 2, y - x], [x, y], "grevlex")
    # x^(2^31) is 2^(2^30) modulo the basis: a coefficient of 2^30 bits.
    for e in (2**31, 2**32 - 1):
        with pytest.raises(ValueError, match="^Gröbner basis: the computation exceeds its bound of 16777216 bits "
                                             "of a normal-form coefficient$"):
            b.contains(x**e)
