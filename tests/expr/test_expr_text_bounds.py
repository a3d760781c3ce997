import json
import os
import subprocess
import sys

import pytest

import quenlith

LIMIT = 64 << 20


def squared_sixty_times(pool):
    # Each level refers twice to the one below: a text of 2**60 leaves.
    e = pool.symbol("x")
    for _ in range(60):
        e = e * e
    return e


def gradient_of_a_deep_chain(pool):
    # The derivative of sin(sin(...(x))) is a product of one cosine per level,
    # each holding the chain below it: a text quadratic in the depth.
    # 15,000 levels stay inside the differentiation depth limit and still give
    # about 10^9 characters.
    e = pool.symbol("x")
    for _ in range(15_000):
        e = quenlith.sin(e)
    return quenlith.grad(e, [pool.symbol("x")])[0]


RENDERINGS = [
    (str, "expression text exceeds 67108864 bytes"),
    (repr, "expression text exceeds 67108864 bytes"),
    (lambda e: e.display_unicode(), "Unicode text exceeds 67108864 bytes"),
    (lambda e: e.display_latex(), "LaTeX text exceeds 67108864 bytes"),
]


@pytest.mark.parametrize("build", [squared_sixty_times, gradient_of_a_deep_chain])
@pytest.mark.parametrize(("render", "message"), RENDERINGS)
def test_texts_past_the_bound_raise_value_error(build, render, message):
    e = build(quenlith.ExprPool())
    with pytest.raises(ValueError) as info:
        render(e)
    assert str(info.value) == message


@pytest.mark.parametrize(("render", "message"), RENDERINGS)
def test_the_bound_is_exact(render, message):
    pool = quenlith.ExprPool()
    name = "a" * LIMIT
    assert len(render(pool.symbol(name))) == LIMIT
    with pytest.raises(ValueError, match=f"^{message}$"):
        render(pool.symbol(name + "a"))


def float_record(prec, text):
    return bytes([3]) + prec.to_bytes(4, "little") + len(text).to_bytes(4, "little") + text


def test_a_small_file_cannot_ask_for_gigabytes_of_floats(tmp_path):
    # Twelve floats at the largest precision: 3 GB from a 140-byte file.
    body = b"".join(float_record(2**31 - 257, bytes([d])) for d in b"0123456789ab")
    data = b"QNLP" + (5).to_bytes(4, "little") + bytes(4) + (12).to_bytes(8, "little") + body
    assert len(data) == 140
    path = tmp_path / "floats.bin"
    path.write_bytes(data)
    with pytest.raises(quenlith.IoError) as info:
        quenlith.ExprPool.load_from(str(path))
    assert info.value.code == "E-IO-009"
    assert str(info.value).startswith(
        "pool file has invalid numeric: precision: 2147483391 takes the floats of the file past 268435456 bits in total"
    )


@pytest.mark.parametrize("precisions", [[2**28 + 1], [2**27, 2**27, 1]])
def test_a_pool_past_the_float_budget_is_not_saved(tmp_path, precisions):
    pool = quenlith.ExprPool()
    for i, prec in enumerate(precisions):
        pool.float(i + 1.5, prec)
    path = tmp_path / "pool.bin"
    with pytest.raises(quenlith.IoError) as info:
        pool.save_to(str(path))
    assert info.value.code == "E-IO-009"
    assert f"precision: {precisions[-1]} takes the floats of the file past" in str(info.value)
    assert os.listdir(tmp_path) == []


# A child that builds a shared expression, then lets itself have little more
# memory than it holds and writes the expression: a writer that unfolds it
# up to the bound before refusing runs out of memory on the way.
ROOMY_REFUSAL = r"""
import json, resource, sys, warnings
warnings.simplefilter("ignore")
import quenlith as q
p = q.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
e = q.sqrt(x) if sys.argv[1] == "sqrt" else x
for _ in range(60):
    if sys.argv[1] == "sincos":
        e = q.sin(e) + q.cos(e)
    elif sys.argv[1] == "sqrt":
        e = e * e + e
    else:
        e = e * (e + y)
writers = {
    "str": str,
    "repr": repr,
    "unicode": lambda e: e.display_unicode(),
    "latex": lambda e: e.display_latex(),
    "to_lean": q.to_lean,
    "to_stablehlo": lambda e: q.to_stablehlo(e, [x, y]),
}
with open("/proc/self/status") as status:
    vm = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + (24 << 20), resource.RLIM_INFINITY))
try:
    writers[sys.argv[2]](e)
    print(json.dumps(["written", ""]))
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""

REFUSALS = {
    "str": "expression text exceeds 67108864 bytes",
    "repr": "expression text exceeds 67108864 bytes",
    "unicode": "Unicode text exceeds 67108864 bytes",
    "latex": "LaTeX text exceeds 67108864 bytes",
    "to_lean": "to_lean: certificate exceeds 67108864 bytes",
    # A module names each shared node once: its lines follow the DAG, and it
    # is written within the memory left.
    "to_stablehlo": None,
}


# sin(e) + cos(e): one term far past the bound. e * (e + y): simplify's log
# of 59 steps, each term of which fits, that pass it together; so does
# e * e + e from sqrt(x), whose terms are all square roots.
@pytest.mark.parametrize("shape", ["sincos", "product", "sqrt"])
@pytest.mark.parametrize("writer", list(REFUSALS))
def test_a_shared_text_far_past_the_bound_is_refused_before_it_is_written(shape, writer):
    out = subprocess.run([sys.executable, "-c", ROOMY_REFUSAL, shape, writer], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, MALLOC_ARENA_MAX="1",
                                               PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    want = ["written", ""] if REFUSALS[writer] is None else ["ValueError", REFUSALS[writer]]
    assert json.loads(out.stdout.strip().splitlines()[-1]) == want
