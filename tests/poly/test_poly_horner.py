"""horner and emit_c."""

import ctypes
import random
import re
import sys
import shutil
import subprocess

import pytest

import quenlith as q


# The lines emit_c writes around its signature so that no compiler fuses
# the Horner steps into multiply-adds (tests/export/test_export_c.py).
BEFORE = '#if defined(__GNUC__) && !defined(__clang__)\n__attribute__((optimize("fp-contract=off")))\n#endif\n'
PRAGMA = "#if !defined(__GNUC__) || defined(__clang__)\n#pragma STDC FP_CONTRACT OFF\n#endif\n"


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
    # A constant does not read its parameter, and says so.
    unread = "    (void)x;\n"
    cases = [
        (pool.integer(0), unread, "0.0"),
        (pool.integer(5), unread, "5.0"),
        (3 * x ** 2 - 2 * x + 1, "", "1.0 + x * (-2.0 + x * (3.0))"),
        (x ** 2, "", "0.0 + x * (0.0 + x * (1.0))"),
        # Coefficients are written exactly, whatever their size.
        (2**70 * x - 1, "", "-1.0 + x * (1180591620717411303424.0)"),
    ]
    for e, unused, body in cases:
        assert q.emit_c(e, x) == f"{BEFORE}double eval_poly(double x) {{\n{PRAGMA}{unused}    return {body};\n}}\n"
    assert q.emit_c(x, x, "t", "p").splitlines()[3] == "double p(double t) {"
    assert q.emit_c(x, x, fn_name="f").startswith(BEFORE + "double f(double x)")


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


def test_c_reserved_names_are_refused(px):
    pool, x, _ = px
    # Reserved everywhere; a leading underscore alone only at file scope,
    # where the function's name stands.
    for bad in ["__LINE__", "__asm__", "__attribute__", "_Pragma", "_X", "__x"]:
        for which, kwargs in (("var_name", {"var_name": bad}), ("fn_name", {"fn_name": bad})):
            with pytest.raises(ValueError, match=f"emit_c: {which} is reserved in C"):
                q.emit_c(x + 1, x, **kwargs)
    for bad in ["_t", "_", "main"]:
        with pytest.raises(ValueError, match="emit_c: fn_name is reserved in C"):
            q.emit_c(x + 1, x, fn_name=bad)
    for ok in ["_t", "_", "main", "x__", "a_B"]:
        assert q.emit_c(x, x, var_name=ok).startswith(f"{BEFORE}double eval_poly(double {ok}) {{")


# Names that break the emitted C once <math.h> is included before it, or
# under gcc's default modes, or that C keeps for its library.
REFUSED_C_NAMES = [
    ("var_name", "asm", "is not a C identifier"),  # a keyword of gnu11 and gnu17
    ("fn_name", "asm", "is not a C identifier"),
    ("var_name", "NAN", "is reserved in C"),
    ("var_name", "INFINITY", "is reserved in C"),
    ("var_name", "HUGE_VAL", "is reserved in C"),
    ("var_name", "M_PI", "is reserved in C"),  # glibc's default modes define it
    ("fn_name", "isnan", "is reserved in C"),
    ("fn_name", "sin", "is reserved in C"),
    ("fn_name", "sinf", "is reserved in C"),
    ("fn_name", "lround", "is reserved in C"),
    ("fn_name", "jn", "is reserved in C"),
    ("fn_name", "printf", "is reserved in C"),
    ("fn_name", "cabsl", "is reserved in C"),
    # What <math.h> declares at file scope besides functions: its types in
    # every mode, and glibc's variable in its default ones.
    ("fn_name", "double_t", "is reserved in C"),
    ("fn_name", "float_t", "is reserved in C"),
    ("fn_name", "signgam", "is reserved in C"),
]


@pytest.mark.parametrize("which, name, message", REFUSED_C_NAMES)
def test_names_that_c_or_math_h_keep_are_refused(px, which, name, message):
    _, x, _ = px
    with pytest.raises(ValueError, match=f"^emit_c: {which} {message}$"):
        q.emit_c(x**2 + 1, x, **{which: name})


C_MODES = ["-std=c99", "-std=gnu11", "-std=gnu17"]


def compiles(cc, tmp_path, source, mode):
    src = tmp_path / "f.c"
    src.write_text("#include <math.h>\n" + source)
    run = subprocess.run([cc, mode, "-Wall", "-Werror", "-c", "-o", str(tmp_path / "f.o"), str(src)],
                         capture_output=True, text=True)
    return run.returncode == 0


def test_emitted_c_compiles_after_math_h_in_every_mode(px, tmp_path):
    cc = shutil.which("gcc")
    if cc is None:
        pytest.skip("gcc is not installed")
    _, x, _ = px
    # Names beside the refused ones are the user's own; a parameter hides
    # what <math.h> declares at file scope.
    names = [("asm_", "eval_poly"), ("nan", "f"), ("Nan", "sin_"), ("y0", "jn_"), ("x", "sinh_poly"),
             ("isnan_", "g"), ("sin", "h"), ("signgam", "f_t"), ("double_t", "double_t_"), ("float_t", "g_t")]
    for var_name, fn_name in names:
        source = q.emit_c(3 * x**2 - x + 1, x, var_name, fn_name)
        for mode in C_MODES:
            assert compiles(cc, tmp_path, source, mode), (var_name, fn_name, mode, source)


def test_refused_names_do_break_the_c(px, tmp_path):
    """What emit_c wrote for the refused names: gcc rejects it in some mode,
    or the preprocessor replaces the name by a macro's text, so that
    double f(double INFINITY) compiles to a constant function. (sin and
    printf compile, but C keeps them for its library.)"""
    cc = shutil.which("gcc")
    if cc is None:
        pytest.skip("gcc is not installed")
    _, x, _ = px
    template = q.emit_c(3 * x**2 - x + 1, x, "VAR", "FUN")

    def replaced(source, mode):
        src = tmp_path / "p.c"
        src.write_text("#include <math.h>\n" + source)
        out = subprocess.run([cc, mode, "-E", "-P", str(src)], capture_output=True, text=True).stdout
        # The emitted function is the last line that starts with double.
        return re.search(rf"\b{name}\b", out[out.rfind("\ndouble ") + 1:]) is None

    for which, name, _ in REFUSED_C_NAMES:
        if name in ("sin", "printf"):
            continue
        source = template.replace("VAR", name) if which == "var_name" else template.replace("FUN", name)
        broken = [mode for mode in C_MODES if not compiles(cc, tmp_path, source, mode) or replaced(source, mode)]
        assert broken, (which, name)
        # <math.h> declares its types whatever the mode.
        if name in ("double_t", "float_t"):
            assert broken == C_MODES, (which, name)


def test_c_coefficients_past_the_double_range_are_refused(px):
    pool, x, _ = px
    dbl_max = int(sys.float_info.max)
    for c in [10**309, dbl_max + 1, -(dbl_max + 1), 2**1024]:
        with pytest.raises(ValueError, match="emit_c: the coefficient of degree 1 lies outside the range of double"):
            q.emit_c(c * x + 1, x)
    with pytest.raises(ValueError, match="coefficient of degree 0"):
        q.emit_c(x + 10**400, x)
    assert f"x * ({dbl_max}.0)" in q.emit_c(dbl_max * x + 1, x)


@pytest.mark.parametrize("make, message", [
    (lambda x: (2 * x) / 2, "non-integer coefficient"),
    (lambda x: x / 2 + 1, "non-integer coefficient"),
    (lambda x: x * (x + 3) ** -1, "negative exponent"),
    (lambda x: x / x, "negative exponent"),
])
def test_rational_coefficients_are_named_as_such(px, make, message):
    _, x, _ = px
    for f in (q.horner, q.emit_c):
        with pytest.raises(ValueError, match=message):
            f(make(x), x)


def test_compiled_c_agrees_with_exact_values(px, tmp_path):
    cc = shutil.which("gcc") or shutil.which("cc")
    if cc is None:
        pytest.skip("no C compiler")
    pool, x, _ = px
    rng = random.Random(11)
    polys = []
    # Constants (whose parameter the body does not read) and the zero
    # polynomial among them: the warnings are errors.
    coeff_lists = [[], [7], [-3]] + [[rng.randint(-(2**20), 2**20) for _ in range(rng.randint(1, 8))] for _ in range(25)]
    names = [("t", "p"), ("x", "eval_poly"), ("_t", "f_"), ("main_", "x__")]
    for i, coeffs in enumerate(coeff_lists):
        e = pool.integer(0)
        for k, c in enumerate(coeffs):
            e = e + c * x ** k
        var_name, fn_name = names[i % len(names)]
        fn_name = f"{fn_name}{i}"
        polys.append((fn_name, coeffs, q.emit_c(e, x, var_name, fn_name)))
    src = tmp_path / "polys.c"
    src.write_text("".join(text for _, _, text in polys))
    lib = tmp_path / "polys.so"
    subprocess.run([cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-pedantic", "-shared", "-fPIC", "-O0",
                    "-o", str(lib), str(src)], check=True)
    so = ctypes.CDLL(str(lib))
    for name, coeffs, _ in polys:
        fn = getattr(so, name)
        fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
        for t in [-3, -1, 0, 1, 2, 5]:
            exact = sum(c * t ** k for k, c in enumerate(coeffs))
            # Small arguments and coefficients keep every step exact in double.
            assert fn(float(t)) == float(exact), (name, t)


def test_sizes_past_the_bounds_are_refused_before_the_work(px):
    """The Horner form interns two nodes per degree for good, and emit_c's
    text grows by a dozen bytes per degree: degree 16000000 took 5 GB in
    horner and 4 GB for a 200 MB source in emit_c, neither answering Ctrl-C."""
    pool, x, _ = px
    with pytest.raises(ValueError, match="polynomial degree exceeds the limit 4194304"):
        q.horner(x ** (2**22 + 1) + 1, x)
    # A degree this far past the bounds is refused before its millions of
    # dense coefficients are made.
    for n in (6_000_000, 2**24 - 1):
        with pytest.raises(ValueError, match="emit_c: the source exceeds 67108864 bytes"):
            q.emit_c(x**n + x, x)
    with pytest.raises(ValueError, match="polynomial degree exceeds the limit 4194304"):
        q.horner(x ** (2**24 - 1) + x, x)
    # Below the bounds the forms are whole: one nesting level per degree.
    n = 100_000
    src = q.emit_c(x ** n - 1, x)
    body = src[src.index("    return "):]
    assert body.count("(") == n and body.count(")") == n
    assert src.startswith(BEFORE + "double eval_poly(double x) {\n" + PRAGMA + "    return -1.0 + x * (0.0 + x * (")
    assert src.endswith("x * (1.0" + ")" * n + ";\n}\n")
    h = q.horner(x ** n - 1, x)
    assert q.eval_expr(h, {x: 1.0}) == 0.0 and q.eval_expr(h, {x: -1.0}) == 0.0
