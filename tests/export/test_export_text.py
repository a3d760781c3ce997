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
    # log(exp(10^30)) lies past every ball: a NaN literal would make a wrong program
    with pytest.raises(ValueError, match="a constant has no double value"):
        q.to_stablehlo(x + q.log(q.exp(pool.integer(10) ** 30)), [x])
    other = q.ExprPool().symbol("z")
    with pytest.raises(ValueError, match="same ExprPool"):
        q.to_stablehlo(x, [other])


# An input that is not a symbol would cut the expression at that node.
@pytest.mark.parametrize("inputs, position, shown", [
    (lambda p, x: [x + p.integer(1)], 0, "(x + 1)"),
    (lambda p, x: [x, p.integer(3)], 1, "3"),
    (lambda p, x: [x, q.sin(x)], 1, "sin(x)"),
])
def test_stablehlo_inputs_are_symbols(pool, inputs, position, shown):
    x = pool.symbol("x")
    with pytest.raises(ValueError) as info:
        q.to_stablehlo(x + pool.integer(1), inputs(pool, x))
    assert str(info.value) == f"to_stablehlo: input {position} is not a symbol: {shown}"


def svg_runs(svg):
    """The points of each polyline, in order."""
    return [[tuple(map(float, p.split(","))) for p in run.split(" ")] for run in re.findall(r'points="([^"]*)"', svg)]


def svg_points(svg):
    return [p for run in svg_runs(svg) for p in run]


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


def sample_x(px, lo, hi, width=640, padding=10):
    return lo + (px - padding) / (width - 2 * padding) * (hi - lo)


@pytest.mark.parametrize("make, lo, hi, n_pts, poles", [
    # A sample on the pole (an odd count puts one on 0), or none.
    (lambda x: 1 / x, -1.0, 1.0, 300, [0.0]),
    (lambda x: 1 / x, -1.0, 1.0, 301, [0.0]),
    (lambda x: 1 / x, -1.0, 1.0, 3, [0.0]),
    (lambda x: 1 / (x - 0.25), -1.0, 1.0, 300, [0.25]),
    (lambda x: q.tan(x), -5.0, 5.0, 300, [-3 * math.pi / 2, -math.pi / 2, math.pi / 2, 3 * math.pi / 2]),
    (lambda x: q.sin(x) / x, -1.0, 1.0, 301, [0.0]),
])
def test_plot_svg_draws_no_line_across_a_pole(pool, make, lo, hi, n_pts, poles):
    x = pool.symbol("x")
    svg = q.plot_svg(make(x), x, lo, hi, n_pts=n_pts)
    runs = svg_runs(svg)
    assert len(runs) == len(poles) + 1
    for run in runs:
        xs = [sample_x(px, lo, hi) for px, _ in run]
        for a, b in zip(xs, xs[1:]):
            assert not any(a <= p <= b for p in poles), (a, b)
    # Between the breaks nothing is lost: every sample but one on a pole.
    on_pole = sum(1 for i in range(max(n_pts, 2)) if i * (hi - lo) / (max(n_pts, 2) - 1) + lo in poles)
    assert sum(len(r) for r in runs) == max(n_pts, 2) - on_pole


@pytest.mark.parametrize("make", [
    lambda x: q.sin(x),
    lambda x: x**3 - x,
    lambda x: 1 / (x**2 - 2 * x + 1.0001),  # a sharp peak, no pole
    lambda x: q.sqrt(x + 1),
    lambda x: q.floor(x),
])
def test_plot_svg_keeps_a_continuous_curve_in_one_line(pool, make):
    x = pool.symbol("x")
    runs = svg_runs(q.plot_svg(make(x), x, -1.0, 2.0))
    assert [len(r) for r in runs] == [300]


@pytest.mark.parametrize("make, lo, hi, n_pts", [
    # The radicand (or base) touches 0 or the end of the domain, where the
    # value stays bounded: these were split into 200, 1 and 100 points.
    (lambda x, p: q.sqrt(x**2), -2.0, 1.0, 301),
    (lambda x, p: q.sqrt(q.abs(x)), -1.0, 1.0, 301),
    (lambda x, p: q.sqrt(1 - x**2), -1.0, 1.0, 301),
    (lambda x, p: (x**2) ** p.rational(1, 3), -1.0, 1.0, 201),
    (lambda x, p: q.acos(x**2) + q.asin(1 - x**2), -1.0, 1.0, 101),
])
def test_plot_svg_keeps_one_line_where_a_radicand_touches_its_domain_end(pool, make, lo, hi, n_pts):
    x = pool.symbol("x")
    e = make(x, pool)
    assert [len(r) for r in svg_runs(q.plot_svg(e, x, lo, hi, n_pts=n_pts))] == [n_pts]


def test_plot_svg_breaks_where_the_value_is_lost_between_two_samples(pool):
    # No sample falls where the radicand is negative, around 0.495.
    x = pool.symbol("x")
    c, w = pool.rational(99, 200), pool.rational(1, 400)
    e = q.sqrt((x - c) ** 2 - w**2)
    n, lo, hi = 101, 0.0, 1.0
    xs = [i * (hi - lo) / (n - 1) + lo for i in range(n)]
    assert all((t - 0.495) ** 2 - 0.0025**2 > 0 for t in xs)
    with pytest.raises(ValueError):
        math.sqrt((0.495 - 0.495) ** 2 - 0.0025**2)
    runs = svg_runs(q.plot_svg(e, x, lo, hi, n_pts=n))
    assert [len(r) for r in runs] == [50, 51]


def test_plot_svg_points_are_the_samples(pool):
    # Each point read back is (x, f(x)) to the two decimals written.
    x = pool.symbol("x")
    lo, hi, n = -1.0, 1.0, 101
    svg = q.plot_svg(1 / x + x, x, lo, hi, n_pts=n)
    xs = [i * (hi - lo) / (n - 1) + lo for i in range(n)]
    kept = [(t, 1 / t + t) for t in xs if t != 0.0]
    ys = [y for _, y in kept]
    ymin, ymax = min(ys), max(ys)
    pts = svg_points(svg)
    assert len(pts) == len(kept)
    for (px, py), (t, y) in zip(pts, kept):
        assert px == pytest.approx((t - lo) / (hi - lo) * 620 + 10, abs=0.005)
        assert py == pytest.approx((ymax - y) / (ymax - ymin) * 380 + 10, abs=0.005)


def test_plot_svg_samples_read_exact_constants_rounded_once(pool):
    # 10^400/10^399 is 10, though neither number is a double: each sample is
    # x times 10, point for point what the plot of 10·x draws.
    x = pool.symbol("x")
    big = pool.integer(10**400) / pool.integer(10**399)
    for e in (x * big, q.sin(x) + q.log(pool.integer(10**400)) * x):
        pts = svg_points(q.plot_svg(e, x, -1.0, 1.0, n_pts=50))
        assert len(pts) == 50
    ten = svg_points(q.plot_svg(x * pool.integer(10) + x * x, x, -1.0, 1.0, n_pts=50))
    assert svg_points(q.plot_svg(x * big + x * x, x, -1.0, 1.0, n_pts=50)) == ten


@pytest.mark.parametrize("kwargs, exc", [
    ({"width": None}, TypeError),
    ({"width": -1}, ValueError),
    ({"n_pts": 10**9}, ValueError),
    ({"width": 0}, ValueError),
    ({"height": 0}, ValueError),
    ({"padding": 200}, ValueError),
    ({"padding": 320, "height": 1000}, ValueError),
    ({"width": 20, "height": 20, "padding": 10}, ValueError),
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


@pytest.mark.parametrize("make, kwargs", [
    (lambda x: q.tan(x), {}),
    (lambda x: 1 / x, {"n_pts": 301}),
    (lambda x: q.log(x), {"width": 3, "height": 3, "padding": 1}),
    (lambda x: x, {"width": 1, "height": 1, "padding": 0}),
])
def test_plot_svg_with_breaks_and_small_canvases_renders(tmp_path, pool, make, kwargs):
    conv = shutil.which("rsvg-convert")
    if conv is None:
        pytest.skip("rsvg-convert is not installed")
    x = pool.symbol("x")
    svg = q.plot_svg(make(x), x, -5.0, 5.0, **kwargs)
    width, height = kwargs.get("width", 640), kwargs.get("height", 400)
    for px, py in svg_points(svg):
        assert 0 <= px <= width and 0 <= py <= height
    src, png = tmp_path / "p.svg", tmp_path / "p.png"
    src.write_text(svg)
    subprocess.run([conv, str(src), "-o", str(png)], check=True, capture_output=True)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_dot(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    dot = q.plot_dot(x + x)
    assert dot.count('[label="sym\\nx"]') == 1
    assert dot.startswith("digraph expr {\n") and dot.endswith("}\n")
    tricky = pool.symbol('a"b\nc')
    assert 'label="sym\\na\\"b\\nc"' in q.plot_dot(tricky * y)
