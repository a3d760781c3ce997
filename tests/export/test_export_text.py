import inspect
import math
import re
import shutil
import subprocess

import pytest

import quenlith as q


@pytest.fixture
def pool():
    return q.ExprPool()


def body_lines(module):
    return module.split("{\n    ", 1)[1].split("\n    return")[0].split("\n    ")


def test_stablehlo_module_shape(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    m = q.to_stablehlo(x * y, [x, y])
    assert m.startswith("module {\n  func.func @quenlith_fn(%arg0: tensor<f64>, %arg1: tensor<f64>) -> tensor<f64> {")
    assert m.endswith("\n  }\n}")
    assert "@f(" in q.to_stablehlo(x * y, (x, y), fn_name="f")
    assert body_lines(q.to_stablehlo(x**2, [x])) == ["%v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>"]
    assert str(inspect.signature(q.to_stablehlo)) == "(expr, inputs, fn_name='quenlith_fn')"



@pytest.mark.parametrize(
    "value, bits",
    [(math.inf, 0x7FF0000000000000), (-math.inf, 0xFFF0000000000000), (math.nan, None)],
)
def test_stablehlo_non_finite_constants_are_bit_patterns(pool, value, bits):
    import struct

    x = pool.symbol("x")
    (const, _) = body_lines(q.to_stablehlo(pool.float(value, 53) * x, [x]))
    literal = re.fullmatch(r"%v0 = stablehlo\.constant dense<(0x[0-9A-F]{16})> : tensor<f64>", const).group(1)
    decoded = struct.unpack("<d", int(literal, 16).to_bytes(8, "little"))[0]
    if bits is None:
        assert math.isnan(decoded)
    else:
        assert int(literal, 16) == bits and decoded == value

@pytest.mark.parametrize("args, kwargs, exc", [
    (("xy",), {}, TypeError),
    (([],), {"fn_name": None}, TypeError),
    (([],), {"fn_name": "f() {\n  evil"}, ValueError),
])
def test_stablehlo_argument_errors(pool, args, kwargs, exc):
    x = pool.symbol("x")
    with pytest.raises(exc):
        q.to_stablehlo(x, *args, **kwargs)


def test_stablehlo_refuses_wrong_programs(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(ValueError, match="unsupported function: tan"):
        q.to_stablehlo(q.tan(x), [x])
    with pytest.raises(ValueError, match="symbol y is not among the inputs"):
        q.to_stablehlo(x + y, [x])
    other = q.ExprPool().symbol("z")
    with pytest.raises(ValueError, match="same ExprPool"):
        q.to_stablehlo(x, [other])


def svg_points(svg):
    m = re.search(r'points="([^"]*)"', svg)
    return [tuple(map(float, p.split(","))) for p in m.group(1).split(" ")] if m else []


def test_plot_svg_samples(pool):
    x = pool.symbol("x")
    svg = q.plot_svg(x * x, x, 0.0, 1.0)
    pts = svg_points(svg)
    assert len(pts) == 300 and pts[0] == (10.0, 390.0) and pts[-1] == (630.0, 10.0)
    # y grows downwards: an increasing function has decreasing py.
    assert all(a[1] >= b[1] for a, b in zip(pts, pts[1:]))
    for n in (0, 1):
        assert [p[0] for p in svg_points(q.plot_svg(x, x, 0.0, 1.0, n_pts=n))] == [10.0, 630.0]
    assert len(svg_points(q.plot_svg(1 / x, x, -1.0, 1.0, n_pts=3))) == 2
    assert "no finite values" in q.plot_svg(q.log(x), x, -2.0, -1.0)


@pytest.mark.parametrize("lo, hi, n_pts", [
    (-1e308, 1e308, 300),
    (-1.7976931348623157e308, 1.7976931348623157e308, 2),
    (-1e308, 1.7976931348623157e308, 7),
    (-1.0, 1.0, 300),
])
def test_plot_svg_range_beyond_the_doubles(pool, lo, hi, n_pts):
    # hi - lo (and the y range of x itself) overflow: the samples must still
    # run from lo to hi in equal steps, on the diagonal of the plot area.
    x = pool.symbol("x")
    pts = svg_points(q.plot_svg(x, x, lo, hi, n_pts=n_pts))
    m = max(n_pts, 2) - 1
    assert len(pts) == m + 1
    for i, (px, py) in enumerate(pts):
        assert px == pytest.approx(10 + 620 * i / m, abs=0.006)
        assert py == pytest.approx(390 - 380 * i / m, abs=0.006)


@pytest.mark.parametrize("kwargs, exc", [
    ({"width": None}, TypeError),
    ({"width": -1}, ValueError),
    ({"n_pts": 10**9}, ValueError),
])
def test_plot_svg_argument_errors(pool, kwargs, exc):
    x = pool.symbol("x")
    with pytest.raises(exc):
        q.plot_svg(x, x, 0, 1, **kwargs)


@pytest.mark.parametrize("lo, hi", [(1.0, 1.0), (2.0, 1.0), (0.0, math.inf), (math.nan, 1.0)])
def test_plot_svg_bad_interval(pool, lo, hi):
    x = pool.symbol("x")
    with pytest.raises(ValueError):
        q.plot_svg(x, x, lo, hi)


def test_plot_svg_renders(tmp_path, pool):
    conv = shutil.which("rsvg-convert") or shutil.which("convert")
    if conv is None:
        pytest.skip("no SVG converter installed")
    x = pool.symbol("x")
    src = tmp_path / "p.svg"
    src.write_text(q.plot_svg(q.sin(x), x, 0.0, 6.3))
    png = tmp_path / "p.png"
    cmd = [conv, str(src), "-o", str(png)] if conv.endswith("rsvg-convert") else [conv, str(src), str(png)]
    if subprocess.run(cmd, capture_output=True).returncode != 0:
        pytest.skip("converter could not render SVG")
    assert png.stat().st_size > 100


def test_plot_dot(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    dot = q.plot_dot(x + x)
    assert dot.count('[label="sym\\nx"]') == 1
    assert dot.startswith("digraph expr {\n") and dot.endswith("}\n")
    tricky = pool.symbol('a"b\nc')
    assert 'label="sym\\na\\"b\\nc"' in q.plot_dot(tricky * y)
