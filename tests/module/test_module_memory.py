"""A pool that runs out of memory stays as it was: the call that could not
have its storage raises MemoryError (not the panic exception), every node
made before is still found, a call that needs a new node fails the same way
while memory stays short, and once memory is back the pool builds and
computes as before. Each case runs in a child whose address space is capped
a little above what it uses, so that the allocation that fails is the
pool's."""

import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

import pytest

CHILD = """
import json
import address_space
import quenlith as q

def cap(headroom):
    address_space.cap(address_space.vm() + headroom)

def outcome(f):
    try:
        f()
        return "ok"
    except BaseException as e:
        return type(e).__name__

P = q.ExprPool()
x = P.symbol("x")
{case}
k = start
try:
    while True:
        make(k)
        k += 1
except BaseException as e:
    failed = type(e).__name__
out = {{"failed": failed, "nodes": 1 + k}}
# Still short of memory: what exists is found, what is new fails alike.
out["again"] = outcome(lambda: make(k))
out["fresh"] = outcome(lambda: P.symbol("fresh"))
out["found"] = [P.symbol("x") == x] + [make(j) == e for j, e in kept.items()]
address_space.lift()
y = P.symbol("y")
out["made"] = q.eval_expr(make(k), {{x: 2.0}})
out["values"] = [q.eval_expr(e, {{x: 2.0, y: 3.0}})
                 for e in (x + 1, q.diff(x**3 * y, x).value, q.simplify_expanded((x + 2) * (y + 1)).value)]
out["found"] += [make(j) == e for j, e in kept.items()]
print(json.dumps(out))
"""

CASES = {
    # The shortest way to fill a pool, x + k for k = 0, 1, ..., until a block
    # of node storage cannot be had.
    "interning": """
make = lambda k: x + k
kept = {j: make(j) for j in (0, 5, 999)}
start = 1000
cap(128 << 20)
""",
    # Node storage comes in blocks, the one for ids from 2^20 - 1024 of
    # 64 MiB, and the index doubles when it is half full, to 2^22 entries
    # (32 MiB) as node 2^20 comes: capped at 16 MiB to spare just after that
    # block was taken, the index's growth is what fails.
    "index growth": """
make = P.integer
kept = {j: make(j) for j in (0, 7, 2**19 + 3)}
start = 2**20 - 1024 + 64
for j in range(start):
    make(j)
cap(16 << 20)
""",
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_pool_survives_running_out_of_memory(case):
    code = CHILD.format(case=CASES[case])
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    r = address_space.outcome_of(out.stdout)
    assert (r["failed"], r["again"], r["fresh"]) == ("MemoryError",) * 3, r
    assert all(r["found"]), r
    # The node that failed is made once memory is back.
    k = r["nodes"] - 1
    assert r["made"] == (k if case == "index growth" else 2.0 + k), r
    if case == "index growth":
        assert r["nodes"] == 2**20, r
    assert r["values"] == [3.0, 36.0, 16.0], r


# Out of memory inside GMP, MPFR or FLINT: under each cap, from the call's
# own growth of the address space down to none above what the process
# holds, the call raises MemoryError or answers right, and the pool it ran
# on answers right as soon as memory is back. Without the allocator that
# catches such failures these calls ended the process (GMP's and FLINT's
# abort, glibc's "free(): invalid pointer" while unwinding a product).
CAPS_CHILD = Path(__file__).resolve().parent / "memory_caps.py"
sys.path.insert(0, str(CAPS_CHILD.parent))
import address_space  # noqa: E402
from memory_caps import FAMILIES  # noqa: E402


def run_capped(name, mode):
    # A directory of its own: FLINT's quadratic sieve keeps its relations in
    # the working directory, and a sieve that runs out of memory leaves them.
    with tempfile.TemporaryDirectory() as cwd:
        out = subprocess.run([sys.executable, str(CAPS_CHILD), name, str(mode)], capture_output=True, text=True,
                             timeout=600, cwd=cwd,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path)))
    if out.returncode != 0 or not out.stdout.strip():
        return {"outcome": f"exit {out.returncode}", "stderr": out.stderr[-2000:]}
    return json.loads(out.stdout.strip().splitlines()[-1])


# Calls that ended the process at caps between their growth and a few MiB
# above the process (out of memory on a FLINT helper, whose thread had no
# malloc arena of its own for the reserve to serve, or in a loop that took
# what the reserve gave back before its next poll): swept in 24 steps.
SWEPT = ("helper_inverse", "bivariate_resultant", "helper_det", "helper_nullspace", "helper_charpoly", "multipoly",
         "unipoly", "factorint_91_bits", "long_product")


def rooms(name, growth):
    # The call's growth, then from 8 MiB down: most of these calls die, or
    # died, within a few MiB above what the process holds.
    steps = 24 if name in SWEPT else 1
    return sorted({growth * k // steps for k in range(1, steps + 1)} | {8 << 20, 2 << 20, 5 << 18, 1 << 18, 0},
                  reverse=True)


@pytest.fixture(scope="module")
def capped():
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        growth = dict(zip(FAMILIES, pool.map(lambda name: run_capped(name, "probe"), FAMILIES)))
        runs = [(name, room) for name in FAMILIES if "growth" in growth[name]
                for room in rooms(name, growth[name]["growth"])]
        done = dict(zip(runs, pool.map(lambda run: run_capped(*run), runs)))
    return {name: (growth[name], [dict(done[name, room], room=room) for n, room in runs if n == name])
            for name in FAMILIES}


@pytest.mark.parametrize("name", list(FAMILIES))
def test_a_call_short_of_memory_inside_the_libraries_raises_memory_error(capped, name):
    growth, runs = capped[name]
    for r in [growth, *runs]:
        if "skip" in r:
            pytest.skip(r["skip"])
    assert "growth" in growth, growth
    assert all(r["outcome"] in ("answer", "MemoryError") for r in runs), runs
    assert all(r["after"] for r in runs), runs


# The first call of an entry, and the first call on a thread the program
# started, made with no memory left: the entry's argument table and the
# thread's share of the module's and the libraries' thread-local storage are
# had then, and the call raises MemoryError or answers where the process
# ended (std::terminate, or glibc's "cannot allocate memory for thread-local
# data" with status 127). The threads start before the cap; each fills what
# memory is left before its first call.
FIRST_CALLS = r"""
import json, sys, threading
import address_space
import quenlith as q

p = q.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
calls = {"exp": lambda: q.exp(x), "sin": lambda: q.sin(x), "atan2": lambda: q.atan2(y, x),
         "And": lambda: q.And(p.gt(x, y), p.lt(x, y)), "series": lambda: q.series(q.exp(x), x, p.integer(0), 4)}
go, capped = threading.Event(), threading.Event()
outcomes = {}

def first(name):
    go.wait()
    if not capped.is_set():
        return
    hold = []
    address_space.fill(hold)
    try:
        calls[name]()
        outcomes[name] = "answer"
    except MemoryError:
        outcomes[name] = "MemoryError"
    del hold

threads = [threading.Thread(target=first, args=(name,)) for name in calls if name != sys.argv[1]]
for t in threads:
    t.start()
try:
    address_space.cap(address_space.vm())
    capped.set()
finally:
    # Set however the cap went: the threads wait for it, and the
    # interpreter's exit for them.
    go.set()
for t in threads:
    t.join()
# The main thread's first call of its entry.
hold = []
address_space.fill(hold)
try:
    calls[sys.argv[1]]()
    outcomes["main"] = "answer"
except MemoryError:
    outcomes["main"] = "MemoryError"
del hold
address_space.lift()
after = {name: str(call()) for name, call in calls.items()}
print(json.dumps({"outcomes": outcomes, "after": after}))
"""


@pytest.mark.parametrize("main_call", ["exp", "series"])
def test_first_calls_with_no_memory_left_raise_memory_error(main_call):
    out = subprocess.run([sys.executable, "-c", FIRST_CALLS, main_call], capture_output=True, text=True,
                         timeout=600, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    r = address_space.outcome_of(out.stdout)
    assert len(r["outcomes"]) == 5 and set(r["outcomes"].values()) <= {"answer", "MemoryError"}, r
    assert r["after"]["exp"] == "exp(x)" and r["after"]["atan2"] == "atan2(y, x)", r
