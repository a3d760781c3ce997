"""StableHLO modules read by the real tools: jaxlib's MLIR parser and its XLA
CPU client, checked against mpmath."""
import math
import random
import struct
from fractions import Fraction

import mpmath
import pytest

import quenlith as q
from referee import to_sympy

# Only where jaxlib cannot be imported on the platform.
ir = pytest.importorskip("jaxlib.mlir.ir")
stablehlo_dialect = pytest.importorskip("jaxlib.mlir.dialects.stablehlo")
jax_mlir_ext = pytest.importorskip("jaxlib.mlir._mlir_libs._jax_mlir_ext")
xla_client = pytest.importorskip("jaxlib.xla_client")
np = pytest.importorskip("numpy")
from jaxlib import _jax  # noqa: E402


def parse(text):
    """The module as MLIR reads and verifies it; raises on a module it refuses."""
    with ir.Context() as ctx:
        registry = ir.DialectRegistry()
        jax_mlir_ext.register_dialects(registry)
        ctx.append_dialect_registry(registry)
        ctx.load_all_available_dialects()
        stablehlo_dialect.register_dialect(ctx)
        module = ir.Module.parse(text)
        assert module.operation.verify()
        return str(module)


@pytest.fixture(scope="module")
def xla():
    client = xla_client.make_cpu_client()
    devices = client.local_devices()

    def run(text, args):
        exe = client.compile_and_load(text, xla_client.DeviceList(tuple(devices)), xla_client.CompileOptions())
        bufs = [_jax.dlpack_managed_tensor_to_buffer(np.array(a, dtype=np.float64).__dlpack__(), devices[0], None)
                for a in args]
        return float(np.asarray(exe.execute(bufs)[0]))

    return run


@pytest.fixture
def pool():
    return q.ExprPool()


def test_parser_refuses_integer_literals():
    # The fault the float literals mend, shown on the parser itself.
    module = "module {\n  func.func @main() -> tensor<f64> {\n    %v0 = stablehlo.constant dense<LITERAL> : " \
             "tensor<f64>\n    return %v0 : tensor<f64>\n  }\n}"
    parse(module.replace("LITERAL", "1.0"))
    for bad in ["1", "-0", "1e21"]:
        with pytest.raises(Exception):
            parse(module.replace("LITERAL", bad))


@pytest.mark.parametrize("make", [
    lambda p, x: x + 1,
    lambda p, x: x ** -1,
    lambda p, x: x ** 3,
    lambda p, x: x ** 0,
    lambda p, x: 2 * x,
    lambda p, x: p.float(2.0, 53) * x,
    lambda p, x: p.float(1e21, 53) + x,
    lambda p, x: p.float(-0.0, 53) + x,
    lambda p, x: p.integer(10**21) * x,
    lambda p, x: p.integer(-7) + x,
    lambda p, x: p.rational(1, 3) * x,
    lambda p, x: x ** p.rational(1, 2),
    lambda p, x: p.float(math.inf, 53) * x,
    lambda p, x: p.float(math.nan, 53) + x,
    lambda p, x: q.sqrt(q.exp(x) + q.log(x)) * q.sin(x) / q.cos(x),
])
def test_repro_modules_parse(pool, make):
    x = pool.symbol("x")
    parse(q.to_stablehlo(make(pool, x), [x]))


def bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


@pytest.mark.parametrize("v", [1.0, -1.0, 0.5, 2.0, 1e21, -0.0, 0.0, 0.1, 5e-324, 2.2250738585072014e-308,
                               1.7976931348623157e308, -1.7976931348623157e308, 2.0**53 + 2, 123456.0,
                               math.pi, math.inf, -math.inf])
def test_constants_reach_xla_bit_for_bit(pool, xla, v):
    m = q.to_stablehlo(pool.float(v, 53), [], fn_name="main")
    assert bits(xla(m, [])) == bits(v)


@pytest.mark.parametrize("number, value", [
    (lambda p: p.integer(2**53 + 1), float(2**53 + 1)),
    (lambda p: p.integer(2**70 + 3), float(2**70 + 3)),
    (lambda p: p.integer(-(10**21)), -1e21),
    (lambda p: p.integer(10**400), math.inf),
    (lambda p: p.rational(1, 3), 1 / 3),
    (lambda p: p.rational(-22, 7), -22 / 7),
])
def test_exact_numbers_reach_xla(pool, xla, number, value):
    m = q.to_stablehlo(number(pool), [], fn_name="main")
    assert bits(xla(m, [])) == bits(value)


@pytest.mark.parametrize("make", [
    lambda p, x: p.integer(2**53 + 3) + x * 0,
    lambda p, x: p.rational(-3909544408063100669, 2648215966867820005) * x,
    lambda p, x: x * (p.integer(10**400) / p.integer(10**399)),
    lambda p, x: q.log(p.integer(10**400)) + x,
    lambda p, x: x + q.sin(p.integer(10**25)),
    lambda p, x: x * (p.integer(2**54 + 2) * p.rational(1, 2)),
    lambda p, x: q.sqrt(x * x + q.exp(p.integer(-1000) + p.integer(1000))),
    # The constants of one sum or product combine before their one rounding,
    # and a constant decided zero is 0.
    lambda p, x: p.add([x, p.integer(10**400), p.integer(-10**400)]),
    lambda p, x: x * p.integer(10**400) / p.integer(10**399),
    lambda p, x: x + 10**20 + 1 - 10**20,
    lambda p, x: x * q.exp(p.integer(1000)) * q.exp(p.integer(-1000)),
    lambda p, x: x + q.sqrt(q.sqrt(p.integer(2)) ** 2 - 2),
    # A product with factors u^-1 is one division, by every evaluator.
    lambda p, x: x / 3,
    lambda p, x: q.sin(x) / (x + 2),
    lambda p, x: 1 / (x * (x + 1)),
    lambda p, x: p.mul([x + 1, x ** -1, (x - 3) ** -1]),
])
def test_modules_compute_what_eval_expr_computes(pool, xla, make):
    # Exact constants are rounded once, to the same doubles in the module as
    # in the interpreter; the rest is exactly rounded arithmetic, so the two
    # agree bit for bit.
    x = pool.symbol("x")
    e = make(pool, x)
    m = q.to_stablehlo(e, [x], fn_name="main")
    parse(m)
    for v in (0.75, 1.5, -2.0):
        assert bits(xla(m, [v])) == bits(q.eval_expr(e, {x: v})), (str(e), v)


def test_a_quotient_is_lowered_as_one_division(pool, xla):
    """x/y was lowered as x·(1/y), an ulp off for 7/3 (and inf for
    1e-10/1e-310, though XLA's CPU client reads subnormals as 0); the
    quotient is one stablehlo.divide of the operands."""
    x, y = pool.symbol("x"), pool.symbol("y")
    m = q.to_stablehlo(x / y, [x, y], fn_name="main")
    assert "%v0 = stablehlo.divide %arg0, %arg1 : tensor<f64>" in m and "constant" not in m
    parse(m)
    for a, b in ((7.0, 3.0), (-2.5, 1e300), (10.0, 9.0)):
        assert bits(xla(m, [a, b])) == bits(float(Fraction(a) / Fraction(b))), (a, b)


def test_shared_subexpressions_are_lowered_once(pool, xla):
    """A node met again is read from the value it was given: e -> e*e + e
    twelve times (27 nodes) wrote 531444 lines, and sixty times was refused
    as past the size of a module."""
    x = pool.symbol("x")
    e = x
    for _ in range(60):
        e = e * e + e
    m = q.to_stablehlo(e, [x], fn_name="main")
    assert m.count("stablehlo.") <= 2 * 60 + 1
    parse(m)
    # Correctly rounded operations only, so that XLA and the interpreter
    # agree bit for bit.
    g = x
    for _ in range(12):
        g = q.sqrt(g * g + 1) + g * pool.rational(1, 2)
    m = q.to_stablehlo(g, [x], fn_name="main")
    assert m.count("stablehlo.") <= 7 * 12 + 1
    for v in (0.25, -1.5, 3.0):
        assert bits(xla(m, [v])) == bits(q.eval_expr(g, {x: v})), v
    assert bits(xla(q.to_stablehlo(e, [x], fn_name="main"), [-1.0])) == bits(q.eval_expr(e, {x: -1.0}))


def random_expr(rng, p, xs, depth):
    """A random expression over the supported nodes, with the constants the
    float literals must carry: integers, their powers, large and tiny floats."""
    if depth == 0 or rng.random() < 0.25:
        pick = rng.randrange(6)
        if pick < 2:
            return rng.choice(xs)
        if pick == 2:
            return p.integer(rng.choice([0, 1, 2, -1, 3, 10, -7, 10**21, 2**60 + 1]))
        if pick == 3:
            return p.rational(rng.choice([1, -3, 5, 22]), rng.choice([2, 3, 7, 10]))
        return p.float(rng.choice([2.0, 0.5, 1e21, -0.0, 1.5, 1e-7, 3.25, -4.0]), 53)
    kind = rng.randrange(9)
    a = random_expr(rng, p, xs, depth - 1)
    if kind == 0:
        return a + random_expr(rng, p, xs, depth - 1)
    if kind == 1:
        return a * random_expr(rng, p, xs, depth - 1)
    if kind == 2:
        return a - random_expr(rng, p, xs, depth - 1)
    if kind == 3:
        return a ** rng.choice([-2, -1, 0, 2, 3])
    if kind == 4:
        return q.sin(a)
    if kind == 5:
        return q.cos(a)
    if kind == 6:
        return q.exp(q.sin(a))
    if kind == 7:
        return q.sqrt(a * a + 1)
    return q.log(a * a + 1)


def test_random_modules_parse(pool):
    rng = random.Random(58)
    x, y = pool.symbol("x"), pool.symbol("y")
    for _ in range(200):
        e = random_expr(rng, pool, [x, y], 4)
        parse(q.to_stablehlo(e, [x, y], fn_name=rng.choice(["main", "quenlith_fn", "f"])))


def reference(e, point):
    """e at the point by mpmath at 60 digits through the sympy referee; None
    where it is not a finite real number."""
    import sympy

    syms = {}
    expr = to_sympy(e, syms, floats=True)
    val = sympy.N(expr.subs({syms[n]: sympy.Rational(Fraction(v)) for n, v in point.items() if n in syms}), 60)
    if not val.is_real or not val.is_finite:
        return None
    return mpmath.mpf(str(val))


def test_random_modules_run_and_agree_with_mpmath(pool, xla):
    rng = random.Random(206)
    x, y = pool.symbol("x"), pool.symbol("y")
    compared = 0
    while compared < 25:
        e = random_expr(rng, pool, [x, y], 3)
        point = {"x": rng.uniform(0.5, 2.0), "y": rng.uniform(-2.0, -0.5)}
        want = reference(e, point)
        if want is None or abs(want) > 1e300:
            continue
        got = xla(q.to_stablehlo(e, [x, y], fn_name="main"), [point["x"], point["y"]])
        # Each operation rounds once; cancellation makes the relative error
        # grow, so the bound is taken against the size of the inputs too.
        assert abs(mpmath.mpf(got) - want) <= 1e-9 * (1 + abs(want)), (str(e), point, got, want)
        compared += 1


def test_xla_runs_only_a_function_named_main(pool, xla):
    x = pool.symbol("x")
    assert xla(q.to_stablehlo(x + 1, [x], fn_name="main"), [2.0]) == 3.0
    with pytest.raises(Exception, match="main"):
        xla(q.to_stablehlo(x + 1, [x]), [2.0])
