"""horner and emit_c."""

import ctypes
import random
import shutil
import subprocess

import pytest

import quenlith as q


@pytest.fixture
def px():
    pool = q.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def test_horner_form_keeps_its_shape(px):
    pool, x, _ = px
    assert q.horner(3 * x ** 2 + 2 * x + 1, x) == 1 + x * (2 + x * 3)
    assert q.horner(pool.integer(0), x) == pool.integer(0)
    assert q.horner(pool.integer(5), x) == pool.integer(5)
    assert q.horner(x ** 2, x) == 0 + x * (0 + x * 1)


def test_emit_c_bodies(px):
    pool, x, _ = px
    cases = [
        (pool.integer(0), "0.0"),
        (pool.integer(5), "5.0"),
        (3 * x ** 2 - 2 * x + 1, "1.0 + x * (-2.0 + x * (3.0))"),
        (x ** 2, "0.0 + x * (0.0 + x * (1.0))"),
        # Coefficients are written exactly, whatever their size.
        (2**70 * x - 1, "-1.0 + x * (1180591620717411303424.0)"),
    ]
    for e, body in cases:
        assert q.emit_c(e, x) == f"double eval_poly(double x) {{\n    return {body};\n}}\n"
    assert q.emit_c(x, x, "t", "p").splitlines()[0] == "double p(double t) {"
    assert q.emit_c(x, x, fn_name="f").startswith("double f(double x)")


def test_errors(px):
    pool, x, y = px
    for bad in ["", "1x", "a-b", "x) { return 0; }\ndouble y(", "double", "while", "λ"]:
        with pytest.raises(ValueError, match="emit_c: var_name is not a C identifier"):
            q.emit_c(x, x, bad)
        with pytest.raises(ValueError, match="emit_c: fn_name is not a C identifier"):
            q.emit_c(x, x, "x", bad)
    with pytest.raises(TypeError, match="var_name"):
        q.emit_c(x, x, None)
    for e in [x / 2 + 1, x + y, q.sin(x)]:
        for f in [lambda: q.horner(e, x), lambda: q.emit_c(e, x)]:
            with pytest.raises(ValueError) as ei:
                f()
            assert not isinstance(ei.value, q.QuenlithError)
            assert not hasattr(ei.value, "code")
    with pytest.raises(ValueError, match="non-integer coefficient"):
        q.horner(pool.rational(1, 2) * x + 1, x)


def test_compiled_c_agrees_with_exact_values(px, tmp_path):
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler")
    pool, x, _ = px
    rng = random.Random(11)
    polys = []
    for i in range(25):
        coeffs = [rng.randint(-(2**20), 2**20) for _ in range(rng.randint(1, 8))]
        e = pool.integer(0)
        for k, c in enumerate(coeffs):
            e = e + c * x ** k
        polys.append((f"p{i}", coeffs, q.emit_c(e, x, "t", f"p{i}")))
    src = tmp_path / "polys.c"
    src.write_text("".join(text for _, _, text in polys))
    lib = tmp_path / "polys.so"
    subprocess.run([cc, "-shared", "-fPIC", "-O0", "-o", str(lib), str(src)], check=True)
    so = ctypes.CDLL(str(lib))
    for name, coeffs, _ in polys:
        fn = getattr(so, name)
        fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
        for t in [-3, -1, 0, 1, 2, 5]:
            exact = sum(c * t ** k for k, c in enumerate(coeffs))
            # Small arguments and coefficients keep every step exact in double.
            assert fn(float(t)) == float(exact), (name, t)
