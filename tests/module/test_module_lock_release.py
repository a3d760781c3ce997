"""Every long core computation runs without the interpreter lock: a watcher
thread keeps ticking while the main thread is inside the call."""

import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import quenlith as q

sys.path.insert(0, str(Path(__file__).resolve().parent))
from interrupt_families import katsura  # noqa: E402


def dense(p, x, n):
    return p.add([p.integer((k * 7) % 5 - 2) * x**k for k in range(n)])


# Each builder makes the inputs of one entry (outside the timed region) and
# returns the call to time.
def groebner(p, x, y, z, t):
    eqs, us = katsura(p, 5)
    return lambda: q.GroebnerBasis.compute(eqs, us, "grevlex")


def solve_numerical(p, x, y, z, t):
    eqs = [x**3 + y * z - 1, y**3 - x * z + 2, z**3 + x * y * t - 3, t**3 - x - y - z]
    return lambda: q.solve_numerical(eqs, [x, y, z, t])


def solve(p, x, y, z, t):
    return lambda: q.solve([x**2 - 2 * y - 1, y**2 - 3 * y + 1], [x, y])


def integrate(p, x, y, z, t):
    return lambda: q.integrate(x**20 / (x**12 - 7 * x + 1)**3, x)


def det(p, x, y, z, t):
    m = q.Matrix([[p.integer((i * 7 + j * 3 + i * j) % 11 - 5) for j in range(200)] for i in range(200)])
    return m.det


def sensitivity(p, x, y, z, t):
    rhs = [p.mul([x + y + z + p.integer(k) for k in range(6)]), y * q.exp(z * t) - x, q.cos(x * y * t) + z**3]
    ode = q.ODE([x, y, z], rhs, t)
    return lambda: q.sensitivity_system(ode, [x, y, z])


def series(p, x, y, z, t):
    return lambda: q.series(q.exp(q.sin(x) + q.cos(x)**2), x, p.integer(0), 18)


def limit(p, x, y, z, t):
    return lambda: q.limit((q.exp(q.sin(x)) - q.exp(q.tan(x))) / (q.sin(x) - q.tan(x)), x, p.integer(0))


def asymptotic(p, x, y, z, t):
    return lambda: q.asymptotic_expand(x**2 * q.log(1 + x**-2) * q.exp(1 / x), x, 8)


def fps(p, x, y, z, t):
    return lambda: q.Fps.from_expr(q.exp(q.sin(x)), x, 40)


def rosenfeld(p, x, y, z, t):
    dx, dy = p.symbol("dx"), p.symbol("dy")
    dae = q.DAE.new([dx - y, x**2 + y**2 - 1], [x, y], [dx, dy], t)
    return lambda: q.rosenfeld_groebner(dae, max_prolong_rounds=4)


def simplify(p, x, y, z, t):
    return lambda: q.simplify_expanded(p.mul([x + y + z + p.integer(k) for k in range(8)]))


def diff(p, x, y, z, t):
    e = x
    for _ in range(200):
        e = q.sin(e) * x + e
    return lambda: q.diff(e, x)


def gosper(p, x, y, z, t):
    term = p.mul([x + p.integer(k) for k in range(30)])
    return lambda: q.sum_indefinite(term, x)


def laplace(p, x, y, z, t):
    s = p.symbol("s")
    f = p.add([p.integer(k + 1) / (s + p.integer(k))**2 for k in range(30)])
    return lambda: q.inverse_laplace_transform(f, s, t)


def cad(p, x, y, z, t):
    f = dense(p, x, 300)
    return lambda: q.cad_lift([f], x)


def decide(p, x, y, z, t):
    sentence = q.Exists(x, p.pred_eq(dense(p, x, 300), p.integer(0)))
    return lambda: q.decide(sentence)


ENTRIES = {
    "GroebnerBasis.compute": groebner, "solve_numerical": solve_numerical, "solve": solve,
    "integrate": integrate, "Matrix.det": det, "sensitivity_system": sensitivity, "series": series,
    "limit": limit, "asymptotic_expand": asymptotic, "Fps.from_expr": fps, "rosenfeld_groebner": rosenfeld,
    "simplify_expanded": simplify, "diff": diff, "sum_indefinite": gosper, "inverse_laplace_transform": laplace,
    "cad_lift": cad, "decide": decide,
}



@pytest.mark.parametrize("name", sorted(ENTRIES))
def test_watcher_ticks_during_the_call(name):
    p = q.ExprPool()
    call = ENTRIES[name](p, *(p.symbol(n) for n in "xyzt"))
    call()  # warm up: first-use work (classes, registries) is not the point
    stop = threading.Event()
    ticks = [0]

    def watch():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.001)

    def ticking(action):
        # Ticks and seconds while action runs again and again: 0.15 s and 5
        # ticks at least, a minute at most.
        before, start = ticks[0], time.perf_counter()
        while True:
            action()
            got, elapsed = ticks[0] - before, time.perf_counter() - start
            if (elapsed >= 0.15 and got >= 5) or elapsed > 60:
                return got, elapsed

    # With a switch interval far beyond the test, the watcher runs only when
    # the main thread gives the lock up itself. How often it ticks then
    # depends on how busy the machine is, so the calls are measured against
    # the main thread sleeping, just before and just after.
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    watcher = threading.Thread(target=watch)
    try:
        watcher.start()
        nap = lambda: time.sleep(0.01)
        free = [ticking(nap)]
        got, elapsed = ticking(call)
        free.append(ticking(nap))
    finally:
        stop.set()
        watcher.join()
        sys.setswitchinterval(old)
    rate = sum(t for t, _ in free) / sum(e for _, e in free)
    # Held for the whole call, the watcher would not tick at all; released,
    # it ticks about as often as while the main thread sleeps.
    assert got >= 5 and got / elapsed >= 0.25 * rate, f"{got} ticks in {elapsed:.2f} s, {rate:.0f}/s asleep"


def test_threads_share_one_pool_while_unlocked():
    # Unlocked computations intern into the same pool at once; each thread's
    # answers are those of a run alone.
    p = q.ExprPool()
    x = p.symbol("x")
    calls = [
        lambda: q.integrate(x**5 / (x**3 - 7 * x + 1)**2, x).value,
        lambda: q.series(q.exp(q.sin(x)), x, p.integer(0), 10).expr,
        lambda: q.simplify_expanded((x + 1)**12 * (x - 2)**5).value,
        lambda: q.diff(q.sin(q.exp(x) * x**3) ** 4, x).value,
    ]
    alone = [c() for c in calls]
    out, errors = [], []

    def work(i):
        try:
            for _ in range(5):
                out.append((i, calls[i % len(calls)]()))
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert not errors
    assert len(out) == 40 and all(value == alone[i % len(calls)] for i, value in out)


def test_calls_come_back_while_the_lock_is_let_go_elsewhere():
    # Threads back from a core call take the lock in turn; one that took it
    # last and then waits in plain Python (join, sleep) must not keep the
    # others out.
    p = q.ExprPool()
    x = p.symbol("x")
    slow = lambda: q.integrate(x**7 / (x**4 - 5 * x + 1)**2, x).value
    fast = lambda: q.diff(q.sin(x) * x**3, x).value
    want_slow, want_fast = slow(), fast()
    for _ in range(5):
        got = []
        th = threading.Thread(target=lambda: got.extend(slow() for _ in range(100)))
        th.start()
        assert fast() == want_fast
        th.join(timeout=60)
        assert not th.is_alive()
        time.sleep(0.001)
        assert got == [want_slow] * 100 and fast() == want_fast


# Threads inside core calls when the program ends: the interpreter ends a
# daemon thread that asks for the lock back during finalization, and the
# process still exits as the program says (0 when it returns, 1 with the
# traceback when its main thread raises), never by an abort. The main thread
# ends once every worker has made a call, so that they are in one.
AT_EXIT = r"""
import sys, threading
import quenlith as q
kind, threads, ending = sys.argv[1], int(sys.argv[2]), sys.argv[3]
p = q.ExprPool()
x, y, z = (p.symbol(s) for s in "xyz")
call = {
    "simplify": lambda: q.simplify((x + 1)**20 - x**20),
    "groebner": lambda: q.GroebnerBasis.compute([x**2 + y * z - 1, y**2 - x * z + 2, z**3 - x * y], [x, y, z],
                                                "grevlex"),
    "series": lambda: q.series(q.exp(q.sin(x)), x, p.integer(0), 12),
}[kind]
ready = threading.Semaphore(0)
def work():
    call()
    ready.release()
    while True:
        call()
for _ in range(threads):
    threading.Thread(target=work, daemon=True).start()
for _ in range(threads):
    ready.acquire()
if ending == "raises":
    raise RuntimeError("the program ends")
"""


def interpreters():
    # The module is built once for the stable ABI: each interpreter at hand
    # ends its threads its own way.
    found = {sys.version_info[:2]: sys.executable}
    for exe in sorted(Path.home().glob(".pyenv/versions/3.1[2-9]*/bin/python3")):
        out = subprocess.run([str(exe), "-c", "import sys; print(*sys.version_info[:2])"], capture_output=True,
                             text=True)
        if out.returncode == 0:
            found.setdefault(tuple(map(int, out.stdout.split())), str(exe))
    return [found[v] for v in sorted(found)]


@pytest.mark.parametrize("exe", interpreters())
@pytest.mark.parametrize("kind, threads, ending", [
    ("simplify", 1, "returns"), ("simplify", 8, "returns"), ("groebner", 2, "returns"), ("series", 8, "returns"),
    ("simplify", 60, "raises"), ("series", 60, "raises"),
])
def test_the_program_ends_while_daemon_threads_are_inside_calls(exe, kind, threads, ending):
    # The module's directory only: the other paths hold this interpreter's library.
    env = dict(os.environ, PYTHONPATH=str(Path(q.__file__).resolve().parent))
    for _ in range(3):
        out = subprocess.run([exe, "-c", AT_EXIT, kind, str(threads), ending], capture_output=True, text=True,
                             timeout=300, env=env)
        assert out.returncode == (1 if ending == "raises" else 0), out.stderr[-2000:]
        assert "terminate" not in out.stderr, out.stderr[-2000:]
        assert ending == "returns" or out.stderr.rstrip().endswith("RuntimeError: the program ends"), out.stderr
