"""Batch and one-point compiled evaluation against the interpreter, point by
point and bit for bit, over lists and float64 buffers."""

import array
import math
import random
import struct
import warnings

import pytest

import quenlith as q

# Points are evaluated in blocks, and a batch is taken into its list a part
# of several blocks at a time; these sizes sit on and around the edges of
# one and two blocks and of one and two parts.
SIZES = [0, 1, 2, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 2049]

POOL = q.ExprPool()
X = POOL.symbol("x")
Y = POOL.symbol("y")


def compile_quiet(e, inputs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return q.compile_expr(e, inputs)


def bits(v):
    return struct.pack("<d", v)


def interpreted(e, a, b):
    try:
        return q.eval_expr(e, {X: a, Y: b})
    except ValueError:
        return math.nan


def random_expr(rng, n_ops):
    """Sums, products, powers and functions of x and y, with shared parts;
    EllipticPi(u, 1, 1/10) has no value for u above about 1.41, so some
    points of a batch have a value and others do not."""
    ints = [POOL.integer(k) for k in (-3, -1, 0, 1, 2, 3)]
    pool = [X, Y, X, Y] + ints[:2] + [POOL.rational(1, 3), POOL.float(0.1)]
    unary = [q.sin, q.cos, q.exp, q.atan, q.tanh, q.abs, q.floor,
             lambda u: q.log(u * u + POOL.integer(1)),
             lambda u: POOL.func("EllipticPi", [u, POOL.integer(1), POOL.rational(1, 10)])]
    for _ in range(n_ops):
        a, b, c = rng.choice(pool), rng.choice(pool), rng.choice(pool)
        k = rng.randrange(6)
        if k == 0:
            e = a + b
        elif k == 1:
            e = a + b + c
        elif k == 2:
            e = a * b * c if rng.random() < 0.5 else a * b
        elif k == 3:
            e = a ** rng.choice([POOL.integer(2), POOL.integer(3), POOL.integer(-1), POOL.rational(1, 2), b])
        else:
            e = rng.choice(unary)(a)
        pool.append(e)
    return pool[-1]


def random_points(rng, n):
    special = [0.0, -0.0, 1.0, -1.0, 1.5, math.inf, -math.inf, math.nan, 1e300, -1e-310]
    pts = []
    for _ in range(n):
        if rng.random() < 0.1:
            pts.append((rng.choice(special), rng.choice(special)))
        else:
            pts.append((rng.uniform(-2.5, 2.5), rng.uniform(-2.5, 2.5)))
    return pts


def as_inputs(flat):
    """The same values as a list, a float64 array, a memoryview of it and a
    strided view (which is not contiguous, so it is read item by item)."""
    doubled = array.array("d", [v for v in flat for _ in range(2)])
    return [list(flat), array.array("d", flat), memoryview(array.array("d", flat)), memoryview(doubled)[::2]]


def test_batches_and_single_points_agree_with_the_interpreter_bit_for_bit():
    rng = random.Random(20261215)
    for trial in range(40):
        e = random_expr(rng, rng.randrange(1, 14))
        f = compile_quiet(e, [X, Y])
        n = SIZES[trial % len(SIZES)]
        pts = random_points(rng, n)
        want = [bits(interpreted(e, a, b)) for a, b in pts]
        flat = [a for a, _ in pts] + [b for _, b in pts]
        for inputs in as_inputs(flat):
            got = f.call_batch_raw(inputs, 2, n)
            assert type(got) is list and len(got) == n
            assert [bits(v) for v in got] == want, (str(e), type(inputs))
        for (a, b), w in zip(pts[:20], want):
            assert bits(f([a, b])) == w
            assert bits(f(array.array("d", [a, b]))) == w
            assert bits(f((a, b))) == w and bits(f(inputs=[a, b])) == w


def test_formulas_whose_parts_are_long_agree_with_the_interpreter_bit_for_bit():
    # Past a few hundred operations a batch is no longer streamed, and a call
    # at one point lets go of the interpreter lock.
    rng = random.Random(20261217)
    for trial, n in enumerate([0, 1, 1023, 1025, 2049]):
        e = random_expr(rng, 12)
        for _ in range(60 + trial):
            e = q.atan(e) + e * X
        f = compile_quiet(e, [X, Y])
        pts = random_points(rng, n)
        want = [bits(interpreted(e, a, b)) for a, b in pts]
        flat = [a for a, _ in pts] + [b for _, b in pts]
        for inputs in as_inputs(flat)[:2]:
            assert [bits(v) for v in f.call_batch_raw(inputs, 2, n)] == want, str(e)
        for (a, b), w in zip(pts[:20], want):
            assert bits(f([a, b])) == w and bits(f(inputs=(a, b))) == w


# From 2^17 points on a batch is evaluated on a worker thread in parts of
# 4096 points that pass through eight buffers; these sizes sit on and around
# that start and on and around the end of a round of the buffers.
LONG_SIZES = [2**17 - 1, 2**17, 2**17 + 1, 2**17 + 8 * 4096 - 1, 2**17 + 9 * 4096 + 1]


def test_long_batches_give_the_values_of_short_ones_bit_for_bit():
    rng = random.Random(20261216)
    exprs = [q.sin(X) * q.exp(Y), random_expr(rng, 12), q.log(X) * Y + X ** POOL.rational(1, 2)]
    for e, n in zip(exprs * 2, LONG_SIZES + LONG_SIZES[:1]):
        f = compile_quiet(e, [X, Y])
        pts = random_points(rng, n)
        xs, ys = [a for a, _ in pts], [b for _, b in pts]
        got = f.call_batch_raw(array.array("d", xs + ys), 2, n)
        # The same points in pieces too short for the worker.
        short = []
        for lo in range(0, n, 100_000):
            piece = array.array("d", xs[lo:lo + 100_000] + ys[lo:lo + 100_000])
            short += f.call_batch_raw(piece, 2, len(piece) // 2)
        assert [bits(v) for v in got] == [bits(v) for v in short], str(e)
        for j in list(range(0, n, 4999)) + [n - 1]:
            assert bits(got[j]) == bits(interpreted(e, xs[j], ys[j])), (str(e), j)


def test_a_point_without_a_value_leaves_the_others_of_its_block_alone():
    ep = POOL.func("EllipticPi", [X, POOL.integer(1), POOL.rational(1, 10)])
    f = compile_quiet(ep + Y, [X, Y])
    for n in SIZES[1:]:
        xs = [0.5 if j % 3 else 2.0 for j in range(n)]
        ys = [float(j) for j in range(n)]
        got = f.call_batch_raw(array.array("d", xs + ys), 2, n)
        for j in range(n):
            if j % 3:
                assert got[j] == q.eval_expr(ep + Y, {X: 0.5, Y: ys[j]})
            else:
                assert math.isnan(got[j])


def test_constants_and_bare_inputs_over_every_size():
    cases = [(POOL.rational(1, 3), lambda a, b: 1.0 / 3.0), (X, lambda a, b: a), (Y, lambda a, b: b),
             (X + POOL.integer(0), lambda a, b: a)]
    for e, value in cases:
        f = compile_quiet(e, [X, Y])
        for n in SIZES:
            xs, ys = [j - 0.5 for j in range(n)], [-2.0 * j for j in range(n)]
            got = f.call_batch_raw(array.array("d", xs + ys), 2, n)
            assert [bits(v) for v in got] == [bits(value(a, b)) for a, b in zip(xs, ys)]
    c = compile_quiet(POOL.integer(4), [])
    for n in SIZES:
        assert c.call_batch_raw(array.array("d"), 0, n) == [4.0] * n


class Seq:
    """Only the sequence protocol of the object it wraps: the path every
    argument took before buffers were read directly."""

    def __init__(self, o):
        self.o = o

    def __len__(self):
        return len(self.o)

    def __getitem__(self, i):
        return self.o[i]


def outcome(call):
    try:
        return ("value", [bits(v) for v in call()])
    except Exception as err:  # the type and text are what is compared
        return (type(err), str(err), type(err.__cause__), str(err.__cause__))


def test_buffers_give_the_results_and_errors_of_the_sequence_path():
    f = compile_quiet(X * Y + POOL.integer(1), [X, Y])
    data = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    two_d = memoryview(array.array("d", data)).cast("B").cast("d", (2, 3))
    objects = [array.array("d", data), memoryview(array.array("d", data)), array.array("f", data),
               array.array("i", [1, 2, 3, 4, 5, 6]), two_d,
               array.array("d", data[:5]), array.array("d"), memoryview(array.array("d", data * 2))[::2]]
    counts = [(2, 3), (3, 2), (1, 6), (2, 2), (-1, 3), (2, -3), (2, 2**63), (2**64, 3), (2.0, 3), (2, "3"),
              (True, 3), (2, 0), (0, 0)]
    for o in objects:
        for nv, np_ in counts:
            mine = outcome(lambda: f.call_batch_raw(o, nv, np_))
            seq = outcome(lambda: f.call_batch_raw(Seq(o), nv, np_))
            assert mine == seq, (o, nv, np_)
            if isinstance(o, array.array):
                assert outcome(lambda: f.call_batch_raw(o.tolist(), nv, np_)) == mine
    for o in objects:
        assert outcome(lambda: [f(o)]) == outcome(lambda: [f(Seq(o))])
    # Bytes are text, not the values meant: refused on both paths, however
    # many values they would give.
    for o in (bytes([1, 2, 3, 4, 5, 6]), bytearray(6)):
        for call in (lambda: f.call_batch_raw(o, 2, 3), lambda: f(o)):
            err = outcome(call)
            assert err[0] is TypeError and err[1].endswith(
                f"'{type(o).__name__}' object is not taken as a sequence of items; pass a list or tuple"), err


def test_counts_that_run_python_code_see_the_values_read_before_them():
    f = compile_quiet(X + Y, [X, Y])
    buf = array.array("d", [1.0, 2.0, 10.0, 20.0])

    class Count:
        def __init__(self, n):
            self.n = n

        def __index__(self):
            buf[0] = 100.0
            return self.n

    assert f.call_batch_raw(buf, Count(2), 2) == [11.0, 22.0]
    buf[0] = 1.0
    assert f.call_batch_raw(buf, 2, Count(2)) == [11.0, 22.0]
    assert buf[0] == 100.0


class Refusing(Seq):
    """A sequence whose buffer export fails with `error`."""

    def __init__(self, o, error):
        super().__init__(o)
        self.error = error

    def __buffer__(self, flags):
        self.asked = getattr(self, "asked", 0) + 1
        raise self.error


class Exporting(Seq):
    """A sequence that also exports the buffer of another object."""

    def __init__(self, o, exported):
        super().__init__(o)
        self.exported = exported

    def __buffer__(self, flags):
        return memoryview(self.exported)


def test_buffer_exporters_that_refuse_or_are_interrupted():
    f = compile_quiet(X - Y, [X, Y])
    data = [1.0, 2.0, 3.0, 4.0]
    want = f.call_batch_raw(data, 2, 2)
    for err in (BufferError("no"), ValueError("no"), TypeError("no")):
        r = Refusing(data, err)
        assert f.call_batch_raw(r, 2, 2) == want and r.asked == 1
        assert f(Refusing([1.0, 3.0], err)) == -2.0
    for err in (KeyboardInterrupt, SystemExit):
        with pytest.raises(err):
            f.call_batch_raw(Refusing(data, err()), 2, 2)
        with pytest.raises(err):
            f(Refusing([1.0, 3.0], err()))
    # A float64 export is what is evaluated.
    assert f.call_batch_raw(Exporting([0.0] * 4, array.array("d", data)), 2, 2) == want
    assert f.call_batch_raw(Exporting(data, array.array("f", [9.0] * 4)), 2, 2) == want


class F(float):
    pass


class L(list):
    pass


def test_one_point_calls_in_every_form_of_their_arguments():
    # A call with one positional argument takes the short way; every other
    # form, and every argument that is not a plain list or tuple of floats,
    # must give what the general conversion gives, errors included.
    e = q.sin(X) * q.exp(Y) + X ** POOL.integer(3)
    f = compile_quiet(e, [X, Y])
    general = type(f).__call__
    w = bits(interpreted(e, 0.25, -1.5))
    for arg in ([0.25, -1.5], (0.25, -1.5), [F(0.25), -1.5], L([0.25, -1.5]), array.array("d", [0.25, -1.5]),
                Seq([0.25, -1.5]), [0.25, F(-1.5)]):
        assert bits(f(arg)) == w and bits(general(f, arg)) == w, type(arg)
    assert f([1, 2]) == general(f, [1, 2]) == q.eval_expr(e, {X: 1.0, Y: 2.0})
    for args, kwargs in [((), {}), (([1.0, 2.0], [3.0]), {}), ((), {"x": [1.0, 2.0]}),
                         (([1.0, 2.0],), {"inputs": [1.0, 2.0]}), (([1.0],), {}), (([1.0, 2.0, 3.0],), {}),
                         (([1.0, "a"],), {}), (("ab",), {}), ((3.0,), {}), (((1.0, None),), {})]:
        fast = outcome(lambda: [f(*args, **kwargs)])
        assert fast == outcome(lambda: [general(f, *args, **kwargs)]), (args, kwargs)
        assert fast[0] != "value"


def test_one_operation_formulas_at_one_point():
    # A formula of one operation is evaluated straight from its operands;
    # each kind of operation, at points with and without a value.
    ep = POOL.func("EllipticPi", [X, POOL.integer(1), POOL.rational(1, 10)])
    cases = [X + Y, X * Y, X ** Y, q.sin(X), POOL.add([X, Y, POOL.integer(2)]), POOL.mul([X, Y, POOL.rational(1, 3)]),
             ep, POOL.func("atan2", [X, Y]), X + POOL.integer(0), POOL.float(0.1)]
    for e in cases:
        f = compile_quiet(e, [X, Y])
        for a, b in [(0.5, -1.5), (2.0, 3.0), (-0.0, -0.0), (math.inf, 1.0), (math.nan, 0.0)]:
            assert bits(f([a, b])) == bits(interpreted(e, a, b)), (str(e), a, b)


def test_calls_stay_bound_to_the_creating_thread():
    import threading

    f = compile_quiet(X + Y, [X, Y])
    seen = []

    def run():
        for call in (lambda: f([1.0, 2.0]), lambda: f(inputs=[1.0, 2.0]), lambda: f.call_batch_raw([1.0, 2.0], 2, 1)):
            try:
                call()
            except BaseException as e:  # the module's internal-error exception
                seen.append(str(e))

    t = threading.Thread(target=run)
    t.start()
    t.join()
    assert len(seen) == 3 and all("quenlith::PyCompiledFn is unsendable, but sent to another thread" in s for s in seen)
    assert f([1.0, 2.0]) == 3.0
