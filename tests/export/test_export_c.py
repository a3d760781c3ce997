"""The C function of emit_c, read by the real compilers: gcc and clang take it
after <math.h> in every mode from -std=c99 to c2x and gnu99 to gnu2x, every
name those headers and modes keep is refused, and at -O3 -march=native the
compiled function gives the doubles of the Horner form under eval_expr."""

import ctypes
import platform
import random
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import quenlith as q

COMPILERS = ["gcc", "clang"]
MODES = ["c99", "c11", "c17", "c2x", "gnu99", "gnu11", "gnu17", "gnu2x"]


def compiler(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


def run(cc, mode, *args, source="#include <math.h>\n"):
    done = subprocess.run([cc, f"-std={mode}", *args], input=source, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def header_names(cc, mode):
    """Every identifier that <math.h> declares or defines in this mode, and
    the macros the compiler predefines there, without those that begin with
    an underscore (C keeps them anyway): (all names, object-like macros)."""
    text = run(cc, mode, "-E", "-P", "-x", "c", "-")
    text = re.sub(r'"(?:\\.|[^"\\])*"', " ", text)  # the words of messages are no names
    names = set(re.findall(r"\b[A-Za-z][A-Za-z0-9_]*\b", text))
    objects = set()
    for line in run(cc, mode, "-dM", "-E", "-x", "c", "-").splitlines():
        m = re.match(r"#define ([A-Za-z][A-Za-z0-9_]*)(\(?)", line)
        if m:
            names.add(m.group(1))
            if not m.group(2):
                objects.add(m.group(1))
    return names, objects


def refused(which, name):
    pool = q.ExprPool()
    x = pool.symbol("x")
    try:
        q.emit_c(x + 1, x, **{which: name})
    except ValueError as e:
        assert str(e).startswith(f"emit_c: {which} is "), e
        return True
    return False


@pytest.mark.parametrize("cc", COMPILERS)
@pytest.mark.parametrize("mode", MODES)
def test_every_name_math_h_keeps_in_the_mode_is_refused(cc, mode):
    names, objects = header_names(compiler(cc), mode)
    assert {"sin", "NAN", "isnan"} <= names
    # Where the function's name stands: each of them. Where the parameter
    # does, the macros that replace a name standing alone (a parameter may
    # hide a function or a type, as double_t).
    assert sorted(n for n in names if not refused("fn_name", n)) == []
    assert sorted(n for n in objects if not refused("var_name", n)) == []


# Names of C23's <math.h> and of the GNU modes, also those that glibc 2.36
# does not declare yet, beside names of the user's own that look like them.
REFUSED = [
    ("fn_name", n) for n in [
        "fadd", "faddl", "daddl", "fsqrt", "ffmal", "dmull", "fmaximum", "fminimum_mag_numl", "canonicalize",
        "roundeven", "roundevenf", "nextup", "nextdownl", "fromfpx", "llogb", "sinpi", "atan2pi", "rootn",
        "compoundn", "powr", "rsqrt", "exp2m1", "log10p1", "totalorder", "getpayload", "setpayloadsig",
        "fmaxmag", "sinf64", "cosf128", "expf32x", "sqrtd64", "quantized32", "f32addf64", "f64xsqrtf128",
        "d32muld64", "cr_exp", "cr_sin",
    ]
] + [
    (which, n) for which in ("var_name", "fn_name") for n in [
        "iseqsig", "linux", "unix", "SNAN", "SNANF", "SNANF32", "HUGE_VAL_F64X", "FP_FAST_FADD", "FP_INT_UPWARD",
        "MATH_ERRNO", "M_PI", "M_PIl", "DEC_NAN",
    ]
]
ACCEPTED = [
    ("fn_name", n) for n in ["dadd", "fadd_", "sinpi_", "f32add", "addf64", "cr", "crx", "M_PIx", "linux_"]
] + [
    (which, n) for which in ("var_name", "fn_name") for n in ["unix1", "Linux", "FP_x", "FPX", "SNANX", "MATH_"]
] + [("var_name", n) for n in ["fadd", "sinpi", "float_t", "cr_x", "_t"]]


@pytest.mark.parametrize("which, name", REFUSED)
def test_names_of_c23_and_the_gnu_modes_are_refused(which, name):
    assert refused(which, name)


@pytest.mark.parametrize("which, name", ACCEPTED)
def test_names_beside_them_are_the_users_own(which, name):
    assert not refused(which, name)


def horner_in_doubles(coeffs, t):
    acc = float(coeffs[-1])
    for c in reversed(coeffs[:-1]):
        acc = float(c) + t * acc
    return acc


def polynomials():
    rng = random.Random(89)
    pool = q.ExprPool()
    x = pool.symbol("x")
    # Names beside the refused ones are the user's own; a parameter may hide
    # a function or a type of <math.h>.
    names = [("x", "p_fadd"), ("fadd", "dadd"), ("float_t", "linux_"), ("sinpi", "unix1"), ("cr_x", "f32add")]
    out = []
    for i in range(30):
        coeffs = [rng.randint(-(2**20), 2**20) for _ in range(rng.randint(3, 12))]
        e = pool.add([c * x**k for k, c in enumerate(coeffs)])
        var_name, fn_name = names[i % len(names)]
        out.append((f"{fn_name}{i}", coeffs, q.emit_c(e, x, var_name, f"{fn_name}{i}"), q.horner(e, x)))
    points = [rng.uniform(-2.0, 2.0) for _ in range(25)]
    return x, out, points


def compiled(cc, mode, source, tmp_path):
    lib = tmp_path / f"{Path(cc).name}-{mode}-{len(list(tmp_path.iterdir()))}.so"
    run(cc, mode, "-O3", "-march=native", "-Wall", "-Wextra", "-Werror", "-pedantic", "-shared", "-fPIC", "-x", "c",
        "-o", str(lib), "-", source="#include <math.h>\n" + source)
    return ctypes.CDLL(str(lib))


def values(so, name, points):
    fn = getattr(so, name)
    fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
    return [fn(t) for t in points]


def has_fma():
    if platform.machine() != "x86_64":
        return False
    try:
        return " fma " in Path("/proc/cpuinfo").read_text() + " "
    except OSError:
        return False


@pytest.mark.parametrize("cc", COMPILERS)
def test_native_code_gives_the_doubles_of_eval_expr_in_every_mode(cc, tmp_path):
    cc = compiler(cc)
    x, polys, points = polynomials()
    source = "".join(text for _, _, text, _ in polys)
    want = {name: [q.eval_expr(h, {x: t}) for t in points] for name, _, _, h in polys}
    for name, coeffs, _, _ in polys:
        assert want[name] == [horner_in_doubles(coeffs, t) for t in points], name
    for mode in MODES:
        so = compiled(cc, mode, source, tmp_path)
        for name, _, _, _ in polys:
            assert values(so, name, points) == want[name], (cc, mode, name)
    # Without the lines that forbid contraction, the same functions fuse
    # their steps on a processor with FMA: the check above would see it.
    if has_fma():
        fused = re.sub(r"#if.*\n(?:.*\n)*?#endif\n", "", source)
        assert "#" not in fused
        so = compiled(cc, "gnu17", fused, tmp_path)
        assert any(values(so, name, points) != want[name] for name, _, _, _ in polys)
