import math
import random
import re
import struct
import warnings
from fractions import Fraction

import pytest

import quenlith as q


@pytest.fixture
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def compile_quiet(e, inputs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return q.compile_expr(e, inputs)


def test_eval_expr_cases(env):
    p, x, y = env
    assert q.eval_expr(x + 1, {x: 2}) == 3.0
    assert q.eval_expr(p.rational(1, 3), {}) == 1.0 / 3.0
    assert q.eval_expr(q.sin(x), {x: 0.0}) == 0.0
    assert q.eval_expr(q.abs(p.integer(-2)), {}) == 2.0
    zero = p.integer(0)
    pw = q.piecewise([(p.lt(x, zero), p.integer(-1)), (p.ge(x, zero), p.integer(7))], p.integer(9))
    assert q.eval_expr(pw, {x: 1.0}) == 7.0
    assert q.eval_expr(p.lt(x, p.integer(1)), {x: 0.5}) == 1.0
    assert q.eval_expr(p.lt(x, p.integer(1)), {x: 1.5}) == 0.0
    # And decides on its first false argument although y is unbound; Or cannot.
    conj = q.And(p.lt(x, zero), p.gt(y, zero))
    assert q.eval_expr(conj, {x: 1.0}) == 0.0
    # Each refusal names the node where the evaluation failed.
    cases = [(x + 1, {}, "the symbol x is unbound"), (pw, {}, "the symbol x is unbound"),
             (q.Or(p.gt(y, zero), p.gt(x, zero)), {x: 1.0}, "the symbol y is unbound"),
             (x + y, {x: 1.0}, "the symbol y is unbound"),
             (p.big_o(x), {x: 1.0}, "unsupported node O(x)"),
             (p.func("nosuch", [x]), {x: 1.0}, "unsupported function nosuch")]
    for bad, bindings, why in cases:
        with pytest.raises(ValueError, match=f"^expression could not be evaluated: {re.escape(why)}$"):
            q.eval_expr(bad, bindings)
    assert math.isinf(q.eval_expr(x ** p.integer(-1), {x: 0.0}))


def test_eval_expr_arguments(env):
    p, x, y = env
    with pytest.raises(TypeError, match="bindings"):
        q.eval_expr(x, [(x, 1.0)])
    with pytest.raises(TypeError):
        q.eval_expr(x, {"x": 1.0})
    with pytest.raises(TypeError):
        q.eval_expr(1.0, {})
    d = q.diff(x * x, x)
    assert q.eval_expr(d, {x: 3.0}) == 6.0


def test_eval_of_special_functions(env):
    p, x, y = env
    assert q.eval_expr(q.gamma(p.integer(5)), {}) == pytest.approx(24.0)
    # At its pole the constant has no value; at a point the double is the
    # registry's NaN.
    with pytest.raises(ValueError, match=r"^expression could not be evaluated: no value at gamma\(-2\)$"):
        q.eval_expr(q.gamma(p.integer(-2)), {})
    assert math.isnan(q.eval_expr(q.gamma(x), {x: -2.0}))
    assert q.eval_expr(q.erf(x), {x: 1.0}) == pytest.approx(math.erf(1.0), abs=2e-7)
    k = p.func("EllipticK", [p.rational(1, 2)])
    assert q.eval_expr(k, {}) == pytest.approx(1.8540746773013719, rel=1e-12)
    # A divergent third-kind integral has no value.
    with pytest.raises(ValueError):
        q.eval_expr(p.func("EllipticPi", [p.integer(2), p.integer(1), p.rational(1, 10)]), {})


# Near-singular but convergent: the integrand peaks close to a singular end.
# mpmath's ellipf(phi, m) and ellippi(n, phi, m) take the parameter m, as ours.
@pytest.mark.parametrize(
    "name, args",
    [
        ("EllipticPi", (1.0, 1.55, 0.3)),
        ("EllipticPi", (1.0, 1.5707963, 0.3)),
        ("EllipticPi", (0.9, 1.5707963, 0.9)),
        ("EllipticPi", (-3.0, 1.5707, 0.99999)),
        ("EllipticF", (1.5707, 0.99999)),
        ("EllipticF", (1.5707963, 1.0)),
        ("EllipticF", (-1.5707, 0.99999)),
        ("EllipticE", (1.5707, 0.99999)),
        ("EllipticF", (0.5, 0.3)),
    ],
)
def test_incomplete_elliptic_near_singular_ends(name, args):
    import mpmath

    p = q.ExprPool()
    value = q.eval_expr(p.func(name, [p.float(a, 53) for a in args]), {})
    with mpmath.workdps(30):
        if name == "EllipticPi":
            ref = mpmath.ellippi(*args)
        elif name == "EllipticF":
            ref = mpmath.ellipf(*args)
        else:
            ref = mpmath.ellipe(*args)
    assert value == pytest.approx(float(ref), rel=1e-9)


# Amplitudes of many periods and parameters far from 0: the whole periods
# come from the complete integral, the value keeps its digits when it is far
# below 1, and the compiled evaluator gives the same value.
@pytest.mark.parametrize(
    "name, args",
    [
        ("EllipticF", (1000.0, 0.99)),
        ("EllipticF", (-1e17, -3.0)),
        ("EllipticF", (1.000001, -2.1911590450459136e16)),
        ("EllipticE", (-2.9423650952638236, 1.0)),
        ("EllipticE", (1e12, 0.9)),
        ("EllipticPi", (0.5, -1e9, 0.3)),
        ("EllipticPi", (-8.114640831211736e17, -53.830498069764104, -2.8514781532124447)),
    ],
)
def test_incomplete_elliptic_far_arguments(name, args):
    import mpmath

    p = q.ExprPool()
    syms = [p.symbol(f"a{i}") for i in range(len(args))]
    value = q.eval_expr(p.func(name, [p.float(a, 53) for a in args]), {})
    compiled = compile_quiet(p.func(name, syms), syms)(list(args))
    with mpmath.workdps(30):
        ref = {"EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe, "EllipticPi": mpmath.ellippi}[name](*args)
    assert value == pytest.approx(float(ref), rel=1e-9)
    assert compiled == value


@pytest.mark.parametrize(
    "name, args",
    [
        ("EllipticPi", (1.0, 2.0, 0.3)),
        ("EllipticPi", (2.0, 1.0, 0.1)),
        ("EllipticF", (1.5707963267948966, 1.0)),
        ("EllipticF", (1.0, 2.0)),
    ],
)
def test_incomplete_elliptic_divergent_has_no_value(name, args):
    p = q.ExprPool()
    with pytest.raises(ValueError):
        q.eval_expr(p.func(name, [p.float(a, 53) for a in args]), {})


def test_compiled_function_cases(env):
    p, x, y = env
    f = compile_quiet(x * y + 1, [x, y])
    assert f([2.0, 3.0]) == 7.0
    assert f((2.0, 3.0)) == 7.0
    assert f.n_inputs == 2 and repr(f) == "<CompiledFn n_inputs=2>"
    with pytest.raises(ValueError, match=r"^expected 2 inputs, got 3$"):
        f([1.0, 2.0, 3.0])
    with pytest.raises(TypeError):
        f(3.0)
    with pytest.raises(TypeError, match="'str' object is not taken as a sequence of items; pass a list or tuple"):
        f("ab")
    assert compile_quiet(x, [x, x])([1.0, 2.0]) == 2.0
    assert math.isnan(compile_quiet(p.lt(x, p.integer(1)), [x])([0.0]))
    pw = q.piecewise([(p.lt(x, p.integer(0)), p.integer(-1) * x)], x)
    g = compile_quiet(pw, [x])
    assert g([-3.0]) == 3.0 and g([3.0]) == 3.0
    assert f.call_batch_raw([1, 2, 3, 4, 5, 6], 2, 3) == [5.0, 11.0, 19.0]
    with pytest.raises(ValueError, match=r"^inputs_flat length 3 != n_vars\(2\) \* n_points\(2\)$"):
        f.call_batch_raw([1.0, 2.0, 3.0], 2, 2)
    with pytest.raises(ValueError, match=r"^expected 2 variables, got 1$"):
        f.call_batch_raw([1.0, 2.0], 1, 2)
    with pytest.raises(ValueError, match="^argument 'n_vars': must be an integer from 0 to "):
        f.call_batch_raw([], -1, 0)
    c = compile_quiet(p.integer(4), [])
    assert c([]) == 4.0
    assert c.call_batch_raw([], 0, 5) == [4.0] * 5
    with pytest.raises(ValueError, match=r"^expected 0 inputs, got 1$"):
        c([1.0])
    assert compile_quiet(x, [x]).call_batch_raw([], 1, 0) == []


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x, y: x + y,
        lambda p, x, y: q.sin(x * y),
        # In a branch or a condition a point may reach.
        lambda p, x, y: q.piecewise([(p.lt(x, p.integer(0)), y)], x),
        lambda p, x, y: q.piecewise([(p.lt(x, y), p.integer(1))], x),
    ],
)
def test_a_symbol_missing_from_the_inputs_is_refused_when_compiling(env, make):
    """compile_expr(x + y, [x]) gave a function that answered NaN at every
    point, while eval_expr named y: now building it names y."""
    p, x, y = env
    e = make(p, x, y)
    with pytest.raises(ValueError, match="^the symbol y is not among the inputs$"):
        compile_quiet(e, [x])
    cache = q.CompileCache()
    with pytest.raises(ValueError, match="^the symbol y is not among the inputs$"):
        cache.compile(e, [x])
    assert cache.len == 0
    assert not math.isnan(compile_quiet(e, [x, y])([1.0, 2.0]))


def _rounded(v):
    """The double nearest the exact Fraction v (Python rounds it once)."""
    try:
        return float(v)
    except OverflowError:
        return math.inf if v > 0 else -math.inf


QUOTIENTS = [
    # (expression over x, y, z; the same operations on exact fractions, each
    # rounded once: a product of the numerator's factors over one of the
    # denominator's)
    (lambda p, x, y, z: x / y, lambda x, y, z: _rounded(x / y)),
    (lambda p, x, y, z: x / (y * z), lambda x, y, z: _rounded(x / Fraction(_rounded(y * z)))),
    (lambda p, x, y, z: x * y / z, lambda x, y, z: _rounded(Fraction(_rounded(x * y)) / z)),
    # Python's operators nest the products: each divides once.
    (lambda p, x, y, z: x * y ** -1 * z ** -1, lambda x, y, z: _rounded(Fraction(_rounded(x / y)) / z)),
    (lambda p, x, y, z: p.mul([x, y ** -1, z ** -1]), lambda x, y, z: _rounded(x / Fraction(_rounded(y * z)))),
    (lambda p, x, y, z: 1 / (x * y), lambda x, y, z: _rounded(1 / Fraction(_rounded(x * y)))),
    # An exact constant is a divisor like any other; 1/3 itself is rounded.
    (lambda p, x, y, z: x / 3, lambda x, y, z: _rounded(x / 3)),
    (lambda p, x, y, z: q.sin(x) / y, lambda x, y, z: _rounded(Fraction(math.sin(x)) / y)),
    # A piecewise plan is walked rather than taped.
    (lambda p, x, y, z: q.piecewise([(p.lt(x, p.integer(10**9)), x / y)], z), lambda x, y, z: _rounded(x / y)),
]


@pytest.mark.parametrize("make, want", QUOTIENTS)
def test_a_quotient_is_one_division_in_every_evaluator(env, make, want):
    """x/y was computed as x·(1/y): 7/3 came out one ulp low and
    1e-10/1e-310 as inf; now the evaluator, compiled calls and batches
    divide once, as the same operations on exact fractions show."""
    p, x, y = env
    z = p.symbol("z")
    e = make(p, x, y, z)
    f = compile_quiet(e, [x, y, z])
    rng = random.Random(80)
    points = [(7.0, 3.0, 1.0), (1e-10, 1e-310, 1.0)]
    points += [tuple(rng.uniform(-4, 4) * 10.0 ** rng.randrange(-5, 6) for _ in range(3)) for _ in range(150)]
    batch = f.call_batch_raw([v[k] for k in range(3) for v in points], 3, len(points))
    for v, b in zip(points, batch):
        w = want(*(Fraction(t) for t in v))
        got = [q.eval_expr(e, {x: v[0], y: v[1], z: v[2]}), f(list(v)), b]
        assert [struct.pack("<d", g) for g in got] == [struct.pack("<d", w)] * 3, (str(e), v, got, w)


def test_compile_expr_arguments_and_warning(env):
    p, x, y = env
    with pytest.raises(TypeError, match="inputs"):
        compile_quiet(x, (x,))
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        compile_quiet(x, [x, 1.0])
    assert q.jit_is_available() is False
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        q.compile_expr(x, [x])
        q.compile_expr(x, [x])
    assert [type(m.message) for m in w] == [RuntimeWarning, RuntimeWarning]
    assert str(w[0].message).startswith(
        "JIT compilation (LLVM) is not available in this build; compile_expr() is falling back to the "
        "tree-walking interpreter.")
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning):
            q.compile_expr(x, [x])


def test_compile_cache(env):
    p, x, y = env
    cache = q.CompileCache()
    assert cache.contains(x * y, [x, y]) is False
    assert cache.stats()["compiles"] == 0.0 and cache.stats()["hit_rate"] == 0.0
    a = cache.compile(x * y, [x, y])
    b = cache.compile(x * y, [x, y])
    assert a is not b and a([2.0, 3.0]) == b([2.0, 3.0]) == 6.0
    assert cache.stats() == {"len": 1.0, "compiles": 1.0, "hits": 1.0, "hit_rate": 0.5}
    assert cache.contains(x * y, [y, x]) is False
    cache.compile(x * y, [y, x])
    assert cache.len == 2 and repr(cache) == "<CompileCache len=2 hits=1 compiles=2>"
    cache.clear()
    assert cache.len == 0 and cache.is_empty is True
    assert cache.stats()["compiles"] == 2.0 and cache.stats()["hits"] == 1.0
    assert a([2.0, 5.0]) == 10.0
    cache.compile(x * y, [x, y])
    assert cache.stats()["compiles"] == 3.0


def test_compile_cache_keeps_pools_apart():
    # Two pools hand out the same ids for different expressions.
    p1, p2 = q.ExprPool(), q.ExprPool()
    x1 = p1.symbol("x")
    x2 = p2.symbol("x")
    e1 = x1 + p1.integer(1)
    e2 = x2 * p2.integer(10)
    cache = q.CompileCache()
    f1 = cache.compile(e1, [x1])
    f2 = cache.compile(e2, [x2])
    assert cache.stats()["compiles"] == 2.0
    assert (f1([2.0]), f2([2.0])) == (3.0, 20.0)


def test_deep_input_evaluates_without_recursion(env):
    p, x, y = env
    zero = p.integer(0)
    c = p.gt(x, zero)
    for _ in range(100_000):
        c = q.Not(c)
    assert q.eval_expr(c, {x: 1.0}) == 1.0
    pw = q.piecewise([(c, x)], zero)
    assert q.interval_eval(pw, {x: q.ArbBall(2.0)}).mid == 2.0
    assert compile_quiet(pw, [x])([2.0]) == 2.0
    e = x
    for _ in range(100_000):
        e = e * x + p.integer(1)
    assert compile_quiet(e, [x])([0.5]) == q.eval_expr(e, {x: 0.5})
    assert q.interval_eval(e, {x: q.ArbBall(0.5)}).contains(2.0)


def _ulps(got, want):
    want = float(want)
    if got == want:
        return 0.0
    return abs(got - want) / math.ulp(want)


@pytest.mark.parametrize(
    "name, arg",
    [
        ("erf", 1e-10), ("erf", 0.5), ("erf", -2.5), ("erf", 5e-324), ("erfc", 6.0), ("erfc", 26.0),
        ("erfc", -1.5), ("erfc", 1e-10), ("gamma", 142.3), ("gamma", 171.6), ("gamma", 0.5), ("gamma", -1.5),
        ("gamma", 1e-300), ("gamma", -170.5),
    ],
)
def test_special_functions_to_full_double_accuracy(name, arg):
    import mpmath

    p = q.ExprPool()
    x = p.symbol("x")
    e = getattr(q, name)(x)
    with mpmath.workdps(50):
        want = getattr(mpmath, name)(mpmath.mpf(arg))
    got = q.eval_expr(e, {x: arg})
    f = compile_quiet(e, [x])
    # The same formula in all three evaluators, bit for bit.
    assert [got] == [f([arg])] == f.call_batch_raw([arg], 1, 1)
    assert _ulps(got, want) <= 8, (got, float(want))


def test_special_functions_on_random_points_against_mpmath():
    import random

    import mpmath

    p = q.ExprPool()
    x = p.symbol("x")
    rng = random.Random(5103)
    ranges = {"erf": (-6.0, 6.0), "erfc": (-5.0, 27.0), "gamma": (-60.5, 171.6)}
    with mpmath.workdps(40):
        for name, (lo, hi) in ranges.items():
            f = compile_quiet(getattr(q, name)(x), [x])
            pts = [rng.uniform(lo, hi) for _ in range(300)] + [10.0 ** rng.uniform(-300, -1) for _ in range(50)]
            pts = [v for v in pts if v != int(v)]
            batch = f.call_batch_raw(pts, 1, len(pts))
            for v, got in zip(pts, batch):
                assert _ulps(got, getattr(mpmath, name)(mpmath.mpf(v))) <= 8, (name, v)
