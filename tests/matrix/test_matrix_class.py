import pytest

import quenlith as q
from matrix_helpers import mat


@pytest.fixture
def pool():
    return q.ExprPool()


def test_construction_access_and_text(pool):
    a, b, c, d = (pool.symbol(s) for s in "abcd")
    m = q.Matrix([[a, b], [c, d]])
    assert repr(m) == str(m) == "[[a, b], [c, d]]"
    assert m.get(1, 0) == c and m.get(r=0, c=1) == b
    assert m.to_list() == [[a, b], [c, d]]
    assert (m.rows, m.cols, m.shape()) == (2, 2, (2, 2))
    assert type(q.Matrix.from_rows(((a,), (b,)))) is q.Matrix
    wide = q.Matrix([[a, b, c], [d, a, b]])
    assert wide.transpose().shape() == (3, 2) and wide.transpose().get(2, 1) == b
    t = q.Matrix([[a]]).trace()
    assert t.node() == ["add", [a]]
    with pytest.raises(ValueError, match=r"^trace\(\) requires a square matrix$"):
        wide.trace()
    assert m != q.Matrix([[a, b], [c, d]]) and len({m, m}) == 1


@pytest.mark.parametrize("rows, exc, text", [
    ([], ValueError, "Matrix must have at least one row"),
    ([[]], ValueError, "matrix rows must not be empty"),
    ([[], []], ValueError, "matrix rows must not be empty"),
    ("ab", TypeError, "'str' object is not taken as a sequence of items; pass a list or tuple"),
    ([[1, 2]], TypeError, "argument 'rows'"),
])
def test_bad_rows(rows, exc, text):
    with pytest.raises(exc, match=text):
        q.Matrix(rows)


def test_ragged_rows_and_shapes_are_matrix_errors(pool):
    a = pool.symbol("a")
    with pytest.raises(q.MatrixError) as info:
        q.Matrix([[a, a], [a]])
    assert info.value.code == "E-MAT-001" and str(info.value).startswith("dimension mismatch: expected 2 columns, got 1")
    m22, m23 = mat(pool, [[1, 2], [3, 4]]), mat(pool, [[1, 2, 3], [4, 5, 6]])
    for op, text in [(lambda: m22 + m23, "2\u00d72 vs 2\u00d73"), (lambda: m23 @ m23, "cannot multiply 2\u00d73 by 2\u00d73")]:
        with pytest.raises(q.MatrixError, match=text) as info:
            op()
        assert info.value.code == "E-MAT-001"
    for op in (lambda: m22 + 1, lambda: 1 + m22, lambda: m22 * m22):
        with pytest.raises(TypeError):
            op()


# A negative index, or one past 64 bits, is outside the shape too.
@pytest.mark.parametrize("r, c", [(0, 3), (0, 5), (2, 0), (1, 3), (99, 99), (-1, 0), (0, -1), (2**64, 0)])
def test_get_outside_the_shape_is_an_index_error(pool, r, c):
    m = mat(pool, [[1, 2, 3], [4, 5, 6]])
    with pytest.raises(IndexError, match="^Matrix index out of range$"):
        m.get(r, c)


def test_other_pools_are_refused(pool):
    other = q.ExprPool()
    x, y = pool.symbol("x"), other.symbol("y")
    with pytest.raises(q.PoolError):
        q.Matrix([[x, y]])
    with pytest.raises(q.PoolError):
        q.Matrix([[x], [y]])
    with pytest.raises(q.PoolError):
        q.Matrix([[x]]) @ q.Matrix([[y]])
    with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
        q.jacobian([x], [y])
    with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
        q.jacobian([x, y], [x])


def test_arithmetic_is_unsimplified_and_keeps_the_left_pool(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    m = q.Matrix([[a, b]])
    s = (m + m).get(0, 0)
    assert s.node() == ["add", [a, a]]
    assert (m - m).simplify().to_list() == [[pool.integer(0), pool.integer(0)]]
    p = (m.transpose() @ m).simplify()
    assert p.get(0, 1) == q.simplify(a * b).value


def test_jacobian(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    j = q.jacobian([x * y, x + y], [x, y])
    assert type(j) is q.Matrix and j.shape() == (2, 2)
    assert j.to_list() == [[q.diff(x * y, x).value, q.diff(x * y, y).value], [pool.integer(1), pool.integer(1)]]
    for f, xs in [([], [x]), ([x], [])]:
        with pytest.raises(ValueError, match="^f_vec and x_vec must be non-empty$"):
            q.jacobian(f, xs)
    assert q.jacobian.__text_signature__ == "(f_vec, x_vec)"
    # Its entries are diff's: a constant part is a constant (asin(1) is
    # pi/2, whose rules' derivative 0*sqrt(0)^-1 has no value), and an entry
    # without a value is refused.
    assert q.jacobian([x + q.asin(pool.integer(1)), y], [x, y]).to_list() == [
        [pool.integer(1), pool.integer(0)], [pool.integer(0), pool.integer(1)]]
    with pytest.raises(ValueError, match="is not shown to have a value"):
        q.jacobian([x * q.log(pool.integer(0))], [x])
