"""+0.0 and -0.0 are two values (atan2 across its cut, the sign of a
reciprocal, the printed text), so they are two Float nodes: each keeps the
sign it was made with whatever the pool made before it. NaNs of either sign
are one node."""
import math
import warnings

import pytest

import quenlith as q

# Ways to make each zero: a double, a decimal text, and a text that rounds
# to zero at 53 bits.
POSITIVE = [lambda p: p.float(0.0), lambda p: p.float("0"), lambda p: p.float("1e-400")]
NEGATIVE = [lambda p: p.float(-0.0), lambda p: p.float("-0"), lambda p: p.float("-1e-400")]


def sign(v):
    return math.copysign(1.0, v)


def compiled_atan2(f, p):
    x = p.symbol("x")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # no native code generator in this build
        return q.compile_expr(q.atan2(f, x), [x])([-1.0])


@pytest.mark.parametrize("first_negative", [False, True])
@pytest.mark.parametrize("pos", range(len(POSITIVE)))
@pytest.mark.parametrize("neg", range(len(NEGATIVE)))
def test_each_zero_keeps_its_sign_whichever_was_made_first(first_negative, pos, neg):
    p = q.ExprPool()
    p.symbol("x")
    made = [NEGATIVE[neg], POSITIVE[pos]] if first_negative else [POSITIVE[pos], NEGATIVE[neg]]
    a, b = (m(p) for m in made)
    zero, minus_zero = (b, a) if first_negative else (a, b)
    assert zero != minus_zero
    assert sign(q.eval_expr(zero, {})) == 1.0 and sign(q.eval_expr(minus_zero, {})) == -1.0
    minus_one = p.integer(-1)
    assert q.eval_expr(q.atan2(zero, minus_one), {}) == math.pi
    assert q.eval_expr(q.atan2(minus_zero, minus_one), {}) == -math.pi
    assert compiled_atan2(zero, p) == math.pi and compiled_atan2(minus_zero, p) == -math.pi
    assert [str(zero), str(minus_zero)] == ["0", "-0"]
    assert [minus_zero.display_unicode(), minus_zero.display_latex()] == ["-0", "-0"]
    # Each zero is made again as the node of its own sign.
    assert (p.float(0.0), p.float(-0.0)) == (zero, minus_zero)


def test_nans_of_either_sign_are_one_node():
    p = q.ExprPool()
    assert p.float(float("nan")) == p.float(-float("nan"))


def test_the_pool_file_keeps_both_zeros(tmp_path):
    p = q.ExprPool()
    minus_zero, zero = p.float(-0.0), p.float(0.0)
    path = str(tmp_path / "zeros.bin")
    p.save_to(path)
    loaded = q.ExprPool.load_from(path)
    a, b = loaded.float(-0.0), loaded.float(0.0)
    assert (hash(a), hash(b)) == (hash(minus_zero), hash(zero))
    assert [sign(q.eval_expr(u, {})) for u in (a, b)] == [-1.0, 1.0]


def float_record(text):
    return bytes([3]) + (53).to_bytes(4, "little") + len(text).to_bytes(4, "little") + text


@pytest.mark.parametrize("texts", [(b"-0", b"0"), (b"0", b"-0")])
def test_a_file_holding_both_zeros_loads_both(tmp_path, texts):
    # A file from a writer that kept both (one node before, so such a file
    # was refused as describing no pool) loads each record as its own node.
    data = b"QNLP" + (5).to_bytes(4, "little") + bytes(4) + (2).to_bytes(8, "little")
    data += b"".join(float_record(t) for t in texts)
    path = tmp_path / "both.bin"
    path.write_bytes(data)
    p = q.ExprPool.load_from(str(path))
    signs = [-1.0 if t.startswith(b"-") else 1.0 for t in texts]
    made = [p.float(-0.0 if s < 0 else 0.0) for s in signs]
    assert made[0] != made[1]
    assert [sign(q.eval_expr(e, {})) for e in made] == signs
