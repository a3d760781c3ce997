"""Memory running out on threads the program started: the call that cannot
have its memory raises MemoryError, the process lives, and the pool answers
as a fresh one does once memory is back. Each case runs in a child process
under an address-space limit of its own (or with a shim that fails the
thread's allocations), which ended with "out of memory inside GMP or FLINT"
(SIGABRT) or "cannot allocate memory for thread-local data" (status 127)."""

import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import address_space  # noqa: E402

ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path))
ENV.pop("MALLOC_ARENA_MAX", None)
LIMIT = 300  # seconds a child may run at all


def run(code, *args, limit=None, env=ENV):
    """The child's outcome: its last JSON line, or its exit and stderr. With
    `limit`, the child starts under that address-space limit, as under
    prlimit: set, then the interpreter started anew."""
    argv = [sys.executable, "-c", code, *args]
    if limit is not None:
        soft, hard = address_space.START
        if hard != address_space.resource.RLIM_INFINITY and limit > hard:
            pytest.skip(f"the address-space hard limit ({hard} bytes) is below the limit the test sets ({limit})")
        argv = [sys.executable, "-c",
                f"import os, resource, sys; resource.setrlimit(resource.RLIMIT_AS, ({limit}, {hard}));"
                "os.execv(sys.executable, sys.argv[1:])", *argv]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=LIMIT, env=env)
    if out.returncode != 0 or not out.stdout.strip():
        return {"exit": out.returncode, "stderr": out.stderr[-2000:]}
    return address_space.outcome_of(out.stdout)


# One worker thread makes an ordinary call, holds all the memory that the
# limit leaves, then makes a FLINT-backed call: its malloc serves it from the
# thread's own arena, full, where a new 64 MiB heap cannot be had. Under a
# limit set once the worker runs (the worker keeps the arena it has), and
# under one the process started with.
ONE_WORKER = r"""
import json, random, sys, threading
import address_space
import quenlith as q

name, when = sys.argv[1], sys.argv[2]

def value_at(p, e, var):
    if isinstance(e, q.Series):
        e = p.add([u for u in e.expr.node()[1] if u.node()[0] != "big_o"])
    return str(q.simplify(q.subs(e, {var: p.rational(1, 10**9 + 7)})).value)

def make(p):
    x = p.symbol("x")
    if name == "series":
        return lambda: q.series(q.exp(q.sin(x)), x, p.integer(0), 60)
    rng = random.Random(13)
    m = q.Matrix([[p.integer(rng.randint(-2**31, 2**31)) for _ in range(40)] for _ in range(40)])
    return {"det": m.det, "inverse": m.inverse, "charpoly": m.characteristic_polynomial_lambda_minus_m}[name]

def read(p, r):
    # Polynomials by their exact value at a point (their display orders the
    # terms by the pool's ids); the characteristic polynomial's variable is
    # a fresh symbol of each call.
    if name == "charpoly":
        return value_at(p, r[0], r[1])
    if name == "series":
        return value_at(p, r, p.symbol("x"))
    return str(r)

p = q.ExprPool()
call = make(p)
out = {}

def work():
    q.sin(p.symbol("x"))
    if when == "later":
        address_space.cap(address_space.vm() + (24 << 20))
    hold = []
    address_space.fill(hold)
    try:
        out["got"] = call()
        out["outcome"] = "answer"
    except MemoryError:
        out["outcome"] = "MemoryError"
    del hold

worker = threading.Thread(target=work)
worker.start()
worker.join()
if when == "later":
    address_space.lift()
fresh = q.ExprPool()
want = read(fresh, make(fresh)())
right = out["outcome"] == "MemoryError" or read(p, out.pop("got")) == want
out.pop("got", None)
print(json.dumps(dict(out, right=right, same=read(p, call()) == want)))
"""


@pytest.mark.parametrize("when", ["later", "at start"])
@pytest.mark.parametrize("name", ["det", "inverse", "charpoly", "series"])
def test_a_worker_out_of_memory_in_flint_raises_memory_error(name, when):
    r = run(ONE_WORKER, name, when.split()[0], limit=(1 << 30) if when == "at start" else None)
    assert r.get("outcome") in ("answer", "MemoryError"), r
    assert r["right"] and r["same"], r


# Many threads at once under an address-space limit, each looping over its
# calls and catching MemoryError: glibc's arenas, 64 MiB of address space
# each however little they hold, took the whole limit at 68 MiB resident and
# the third thread short of memory found no reserve left. The threads wait
# for one another before their calls, so that all of them hold an arena at
# once; each series is a new one, so that none is found made already.
MANY_THREADS = r"""
import json, random, sys, threading
import quenlith as q

kind, count = sys.argv[1], int(sys.argv[2])
threading.stack_size(512 * 1024)

def series(p, j):
    # By its exact value at a point: the display orders terms by the pool's ids.
    x = p.symbol("x")
    s = q.series(q.exp(q.sin(x)) / (1 - j * x), x, p.integer(0), 30)
    e = p.add([u for u in s.expr.node()[1] if u.node()[0] != "big_o"])
    return str(q.simplify(q.subs(e, {x: p.rational(1, 10**9 + 7)})).value)

def inverse(p, j):
    rng = random.Random(j % 4)
    return str(q.Matrix([[p.integer(rng.randint(-2**31, 2**31)) for _ in range(24)] for _ in range(24)]).inverse())

calls = {"series": [series], "inverse": [inverse], "mix": [series, inverse]}[kind]
p = q.ExprPool()
results = []
gate = threading.Barrier(count)

def work(i):
    f = calls[i % len(calls)]
    gate.wait()
    for k in range(3):
        j = 3 * i + k + 1
        try:
            results.append((f.__name__, j, f(p, j)))
        except MemoryError:
            results.append((f.__name__, j, "MemoryError"))
        except BaseException as e:
            results.append((f.__name__, j, type(e).__name__))

threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
for t in threads:
    t.start()
for t in threads:
    t.join()
fresh = q.ExprPool()
names = {"series": series, "inverse": inverse}
outcomes = {"MemoryError" if r == "MemoryError" else "answer" if r == names[f](fresh, j) else r for f, j, r in results}
print(json.dumps({"outcomes": sorted(outcomes), "calls": len(results),
                  "same": all(names[f](p, j) == names[f](fresh, j) for f, j, _ in results[:8])}))
"""


@pytest.mark.parametrize("count", [48, 64])
@pytest.mark.parametrize("kind", ["series", "inverse", "mix"])
def test_many_threads_under_an_address_space_limit_end_clean(kind, count):
    r = run(MANY_THREADS, kind, str(count), limit=3_000_000_000)
    assert set(r.get("outcomes", ["exit"])) <= {"answer", "MemoryError"}, r
    assert r["calls"] == 3 * count and r["same"], r


# A shim preloaded in the child fails the allocations of one thread from its
# n-th after being armed on, until disarmed, as memory running out does:
# from then on a request is served only from what the thread freed since it
# was armed (as malloc reuses what was freed where the system gives no
# more). Each thread is armed just before its first call into the module,
# for each n in turn. The loader's request for the thread's share of a library's
# thread-local storage (the C++ runtime's exception state, needed by the
# first throw of std::bad_alloc; FLINT's; the module's own) ended the process
# with status 127 when it came under the failure.
SHIM = r"""
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <stddef.h>
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
#define TLS __thread __attribute__((tls_model("initial-exec")))
static TLS long countdown = -1;
static TLS long failed = 0;
static TLS size_t freed = 0;
void fi_arm(long n) { countdown = n; failed = 0; freed = 0; }
long fi_disarm(void) { countdown = -1; return failed; }
static int fail(size_t n) {
    if (countdown < 0) return 0;
    if (countdown > 0) { --countdown; return 0; }
    if (n <= freed) { freed -= n; return 0; }
    ++failed;
    errno = ENOMEM;
    return 1;
}
void* malloc(size_t n) { return fail(n) ? NULL : __libc_malloc(n); }
void* calloc(size_t k, size_t n) { return fail(k * n) ? NULL : __libc_calloc(k, n); }
void* realloc(void* p, size_t n) { return fail(n) ? NULL : __libc_realloc(p, n); }
void* memalign(size_t a, size_t n) { return fail(n + a) ? NULL : __libc_memalign(a, n); }
void* aligned_alloc(size_t a, size_t n) { return fail(n + a) ? NULL : __libc_memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
    if (fail(n + a)) return ENOMEM;
    void* p = __libc_memalign(a, n);
    if (p == NULL) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    if (p != NULL && countdown >= 0) freed += malloc_usable_size(p);
    __libc_free(p);
}
"""

FIRST_THROW = r"""
import ctypes, json, sys, threading
import quenlith as q

shim = ctypes.CDLL(None)
arm, disarm = shim.fi_arm, shim.fi_disarm
arm.argtypes, disarm.restype = [ctypes.c_long], ctypes.c_long
p = q.ExprPool()
x = p.symbol("x")
calls = {"series": lambda: q.series(q.exp(q.sin(x)), x, p.integer(0), 8),
         "det": q.Matrix([[p.integer(7**(i + j) - i) for j in range(6)] for i in range(6)]).det}
call = calls[sys.argv[1]]
want = str(call())
seen = {}

def first(n):
    arm(n)
    try:
        got = "answer" if str(call()) == want else "wrong"
    except MemoryError:
        got = "MemoryError"
    except BaseException as e:
        got = type(e).__name__
    failed = disarm()
    seen.setdefault(got, []).append(n)
    seen.setdefault("failed", 0)
    seen["failed"] += failed > 0

for n in list(range(48)) + [int(1.5**k) for k in range(10, 24)]:
    t = threading.Thread(target=first, args=(n,))
    t.start()
    t.join()
print(json.dumps({"seen": seen, "after": str(call()) == want}))
"""


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    d = tmp_path_factory.mktemp("shim")
    (d / "shim.c").write_text(SHIM)
    cc = os.environ.get("CC", "cc")
    out = subprocess.run([cc, "-shared", "-fPIC", "-O1", "-o", str(d / "shim.so"), str(d / "shim.c")],
                         capture_output=True, text=True)
    if out.returncode != 0:
        pytest.skip(f"cannot build the allocation-failure shim: {out.stderr[-500:]}")
    return d / "shim.so"


@pytest.mark.parametrize("name", ["series", "det"])
def test_a_threads_first_call_with_its_allocations_failing_raises_memory_error(shim, name):
    r = run(FIRST_THROW, name, env=dict(ENV, LD_PRELOAD=str(shim)))
    seen = r.get("seen", {})
    assert set(seen) <= {"answer", "MemoryError", "failed"}, r
    # Failing from the first request, the call cannot answer; failing late
    # enough, it answers before any fails.
    assert 0 in seen.get("MemoryError", []) and seen["failed"] > 40 and "answer" in seen and r["after"], r


def test_the_unwinder_of_thread_ends_is_opened_at_import():
    # glibc opens libgcc_s for a thread's first pthread_exit or cancellation
    # (the interpreter ends its threads so as it finalizes) and ends the
    # process when that fails under memory pressure: the import has it done.
    out = subprocess.run([sys.executable, "-c", "import quenlith"], capture_output=True, text=True, timeout=LIMIT,
                         env=dict(ENV, LD_DEBUG="files"))
    assert out.returncode == 0, out.stderr[-2000:]
    assert any("opening file=" in line and "libgcc_s.so" in line for line in out.stderr.splitlines()), out.stderr[-3000:]
