import numbers
from decimal import Decimal
from fractions import Fraction

import pytest

import quenlith


@pytest.fixture
def pool():
    return quenlith.ExprPool()


def test_operators_build_the_documented_nodes(pool):
    x = pool.symbol("x")
    m1 = pool.integer(-1)
    assert x - x == pool.add([x, pool.mul([m1, x])])
    assert x / 0 == pool.mul([x, pool.integer(0) ** -1])
    assert 3 - x == pool.add([pool.integer(3), pool.mul([m1, x])])
    assert 2 / x == pool.mul([pool.integer(2), x ** -1])
    assert -x == x * -1  # commutative factors are sorted


def test_noncommutative_factor_order(pool):
    a = pool.symbol("A", commutative=False)
    assert -a != a * -1
    assert (-a).node() == ["mul", [pool.integer(-1), a]]
    assert (a * -1).node() == ["mul", [a, pool.integer(-1)]]


def test_interning_order_of_subtraction():
    # a - b interns the converted operand, then -1, then Mul[-1, o], then the Add.
    # The hash is a function of the id alone, so hashes of a fresh pool's
    # first nodes name ids 0, 1, 2, ...
    p = quenlith.ExprPool()
    x = p.symbol("x")  # id 0
    r = x - 7
    seven, m1 = p.integer(7), p.integer(-1)
    probe = p.integer(123456)  # the next fresh id
    ids = [hash(e) for e in (x, seven, m1, p.mul([m1, seven]), r, probe)]
    fresh = quenlith.ExprPool()
    expected = [hash(fresh.integer(10**6 + k)) for k in range(6)]
    assert ids == expected


@pytest.mark.parametrize(
    "value, node",
    [
        (True, ["integer", "1"]),
        (2**63, ["integer", str(2**63)]),
        (-(10**400), ["integer", str(-(10**400))]),
    ],
)
def test_ints_of_any_size_become_exact_integers(pool, value, node):
    x = pool.symbol("x")
    terms = (x + value).node()[1]
    other = [t for t in terms if t != x]
    assert other[0].node() == node


def test_large_int_text_digit_limit_is_not_hit(pool):
    x = pool.symbol("x")
    big = 7 ** 20000  # about 16900 decimal digits
    assert x + big == x + pool.integer(big)


@pytest.mark.parametrize("value", [0.5, Decimal("0.25")])
def test_non_integers_become_53_bit_floats(pool, value):
    x = pool.symbol("x")
    assert x + value == x + pool.float(float(value))


class Half(numbers.Rational):
    """A numbers.Rational that is not a Fraction: only its parts are read."""

    numerator, denominator = 1, 2

    def __float__(self):
        return 0.5

    __abs__ = __add__ = __ceil__ = __eq__ = __floor__ = __floordiv__ = __le__ = __lt__ = __mod__ = __mul__ = \
        __neg__ = __pos__ = __pow__ = __radd__ = __rfloordiv__ = __rmod__ = __rmul__ = __round__ = __rpow__ = \
        __rtruediv__ = __truediv__ = __trunc__ = lambda *a: NotImplemented


def exact_node(pool, f):
    # Folded from ints, so numerators past 64 bits are reachable.
    return quenlith.simplify(pool.integer(f.numerator) * pool.integer(f.denominator) ** -1).value


EXACT = [(Fraction(1, 3), (1, 3)), (Fraction(-10**30, 7), (-10**30, 7)), (Fraction(6, 3), (2, 1)), (Half(), (1, 2))]


@pytest.mark.parametrize("value, parts", EXACT, ids=["1/3", "-10^30/7", "6/3", "numbers.Rational"])
def test_exact_rationals_stay_exact(pool, value, parts):
    x = pool.symbol("x")
    exact = exact_node(pool, Fraction(*parts))
    assert x + value == x + exact
    assert value * x == pool.mul([exact, x])
    assert quenlith.subs(x, {x: value}) == exact
    # Exact arithmetic on the result agrees with Fraction's.
    got = quenlith.simplify(quenlith.subs(x + value - pool.rational(1, 6), {x: 0})).value
    assert got == exact_node(pool, Fraction(*parts) - Fraction(1, 6))


@pytest.mark.parametrize("other", ["s", 1j, None, [1]])
def test_unconvertible_operands_raise_type_error(pool, other):
    x = pool.symbol("x")
    for op in (lambda: x + other, lambda: other * x, lambda: x / other, lambda: other - x):
        with pytest.raises(TypeError):
            op()


def test_pow_rules(pool):
    x = pool.symbol("x")
    assert x ** True == x ** 1
    assert pow(x, 2, None) == x ** 2
    assert x ** pool.float(0.5) == x.pow_expr(pool.float(0.5))
    for bad in (lambda: 2 ** x, lambda: x ** 0.5, lambda: x ** (2**70), lambda: pow(x, 2, 7), lambda: pow(x, 2, 0)):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match="argument 'exp'"):
        x.pow_expr(2)


def test_equality_and_hash(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert x == pool.symbol("x") and x != y
    assert not (x == 3) and x != 3
    with pytest.raises(TypeError):
        x < y
    q = quenlith.ExprPool()
    xq = q.symbol("x")
    assert x != xq and hash(x) == hash(xq)
    assert len({x, pool.symbol("x"), y}) == 2
    assert bool(pool.integer(0)) is False and bool(pool.integer(2)) is True


@pytest.mark.parametrize("id_, h", [(0, -3737345886862931216), (1, 1742378985846435984), (42, -3058933000340514764)])
def test_hash_is_siphash13_of_the_id(id_, h):
    p = quenlith.ExprPool()
    es = [p.integer(k) for k in range(id_ + 1)]
    assert hash(es[id_]) == h


def test_no_hash_is_minus_one():
    p = quenlith.ExprPool()
    assert all(hash(p.integer(k)) != -1 for k in range(3000))


def test_mixed_pools_raise_pool_error_in_both_orders(pool):
    x = pool.symbol("x")
    q = quenlith.ExprPool()
    y = q.symbol("y")
    for op in (lambda: x + y, lambda: y + x, lambda: x * y, lambda: x - y, lambda: x / y, lambda: x ** y,
               lambda: x.pow_expr(y)):
        with pytest.raises(quenlith.PoolError) as info:
            op()
        assert str(info.value) == (
            "expressions belong to different ExprPool instances; combine only symbols and values created from the "
            "same pool"
        )
        assert not hasattr(info.value, "code")


def test_text_forms_and_node_view(pool):
    x = pool.symbol("x", "complex")
    e = x ** 2 + pool.rational(1, 2)
    assert str(e) == repr(e)
    assert x.node() == ["symbol", "x"]
    assert pool.rational(4, 2).node() == ["rational", "2", "1"]
    assert pool.rational(4, 2).node_tag() == "other"
    assert (x ** 2).node() == ["pow", x, pool.integer(2)]
    assert pool.float(1.5).node() == ["float", str(pool.float(1.5))]
    assert pool.integer(-12).node() == ["integer", "-12"]
    assert [x.node_tag(), pool.integer(3).node_tag()] == ["symbol", "integer"]
    f = pool.func("f", [x, pool.integer(1)])
    assert f.node() == ["func", "f", [x, pool.integer(1)]]
    c = pool.lt(x, pool.integer(0))
    pw = quenlith.piecewise([(c, x)], pool.integer(0))
    assert pw.node() == ["piecewise", [(c, x)], pool.integer(0)]
    assert c.node() == ["predicate", "lt", [x, pool.integer(0)]]
    assert pool.pred_true().node() == ["predicate", "true", []]
    assert pool.forall(x, c).node() == ["forall", x, c]
    assert pool.exists(x, c).node() == ["exists", x, c]
    assert pool.big_o(x).node() == ["big_o", x]
