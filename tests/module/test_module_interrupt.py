"""Ctrl-C stops a long core call: each family's call gets SIGINT while it
computes and must raise KeyboardInterrupt within a few seconds (a fraction
of a second on an idle machine), and the interrupted pool then answers as a
fresh one does. A handler of the program's own decides what the call raises;
an ignored SIGINT, or one during a call on another thread, leaves the call to
finish. Every case runs in its own process, all at once; the child sends
itself the signal while a call computes (interrupt_families.Ring), so that
neither a busy machine nor a fast one moves it outside the call."""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from interrupt_families import FAMILIES  # noqa: E402

CHILD = Path(__file__).resolve().parent / "interrupt_families.py"
# Seconds the call may take to stop: generous, as a busy machine gives each
# child a small share of a core.
ANSWER = 5.0
LIMIT = 300  # seconds a child may run at all


# (family, how the child handles SIGINT, the outcome, whether it comes within
# ANSWER of the signal, how often the program's handler ran).
HANDLED = [
    ("matrix_inverse", "raising", "raised", True, 0),
    # A handler that raises nothing cannot give the call back its result.
    ("matrix_inverse", "quiet", "interrupted", True, 1),
    ("shorter_inverse", "ignored", "finished", False, 0),
    ("shorter_inverse", "thread", "finished", True, 0),
]
# A Python handler of another signal runs during the call, at its polls, as
# Ctrl-C's does: SIGALRM into every family, SIGTERM into one of each kind of
# loop (a FLINT call on a helper, the core's own loops, MPFR, a Groebner
# basis). One that raises ends the call with its exception; one that does
# not lets the call finish with its answer.
TERMINATED = ("matrix_inverse", "limit", "ball_function", "groebner_katsura7_lex", "series")
SIGNALLED = [(name, "alarm") for name in FAMILIES] + [(name, "terminate") for name in TERMINATED]
# Process CPU seconds from the signal to its handler: a bound the load of
# the machine does not move, well below what is left of these calls.
PROMPT_CPU = 0.5
CASES = ([(name, "default") for name in FAMILIES] + [(name, mode) for name, mode, *_ in HANDLED] + SIGNALLED
         + [("matrix_inverse", "alarm_quiet")])


def run_case(name, mode):
    # A directory of its own: a call stopped mid-way may leave the working
    # files of the computation it abandons (FLINT's quadratic sieve keeps its
    # relations in the working directory until it ends).
    with tempfile.TemporaryDirectory() as cwd:
        return run_child(name, mode, cwd)


def run_child(name, mode, cwd):
    proc = subprocess.Popen([sys.executable, str(CHILD), name, mode], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, cwd=cwd,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path)))
    try:
        out, err = proc.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return {"outcome": "did not end"}
    lines = out.strip().splitlines()
    if proc.returncode != 0 or not lines:
        return {"outcome": f"exit {proc.returncode}", "stderr": err[-2000:]}
    return json.loads(lines[-1])


@pytest.fixture(scope="module")
def outcomes():
    # Not many more children than cores, so that each gets its share of them
    # when the signal comes.
    workers = max(4, os.cpu_count() or 4)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return dict(zip(CASES, pool.map(lambda case: run_case(*case), CASES)))


@pytest.mark.parametrize("name", list(FAMILIES))
def test_sigint_stops_the_call_and_leaves_the_pool_sound(outcomes, name):
    r = outcomes[name, "default"]
    assert r["outcome"] == "interrupted", r
    assert r["caught"] - r["sent"] < ANSWER, r
    assert r["same"], r


@pytest.mark.parametrize("name, mode, outcome, prompt, handled", HANDLED)
def test_the_programs_handling_of_sigint_decides(outcomes, name, mode, outcome, prompt, handled):
    r = outcomes[name, mode]
    assert r["outcome"] == outcome, r
    assert (r["caught"] is not None and r["caught"] - r["sent"] < ANSWER) == prompt, r
    assert r["handled"] == handled and r["same"], r


@pytest.mark.parametrize("name, mode", SIGNALLED)
def test_a_raising_handler_of_another_signal_ends_the_call_promptly(outcomes, name, mode):
    r = outcomes[name, mode]
    assert r["outcome"] == "raised", r
    assert r["handled_cpu"] - r["sent_cpu"] < PROMPT_CPU and r["caught"] - r["sent"] < ANSWER, r
    assert r["same"], r


def test_a_quiet_handler_of_another_signal_runs_during_the_call_and_lets_it_finish(outcomes):
    r = outcomes["matrix_inverse", "alarm_quiet"]
    assert r["outcome"] == "finished" and r["handled"] == 1, r
    assert r["handled_cpu"] - r["sent_cpu"] < PROMPT_CPU and r["handled_at"] - r["sent"] < ANSWER, r
    assert r["same"], r


# The hooks that let a Python handler of another signal reach a call are put
# in by the call's own polls, on the calling thread: the module starts no
# thread for them. A thread of the child waits for the call to have put its
# hook in front of Python's SIGALRM handler (the handler's function changes),
# takes the process's threads while the call still computes, and sends the
# alarm, whose exception ends the call. The call is a walk of the core's own
# (no FLINT call, whose helper thread is the library's own documented one;
# FLINT itself keeps no thread pool, as the module never asks it for more
# than one thread), so every thread there is was there before the first core
# call of the process, and none is left after it.
NO_THREAD_OF_ITS_OWN = r"""
import ctypes, json, os, signal, threading, time
import quenlith as q

libc = ctypes.CDLL(None, use_errno=True)

def handler_function(signum):
    # A struct sigaction, whose first member is the handler on Linux.
    action = ctypes.create_string_buffer(512)
    assert libc.sigaction(signum, None, action) == 0
    return ctypes.c_void_p.from_buffer(action).value

def tasks():
    return sorted(int(t) for t in os.listdir("/proc/self/task"))

class Alarm(Exception):
    pass

def on_alarm(signum, frame):
    raise Alarm()

seen = {}
ready = threading.Event()

def watch():
    seen["watcher"] = threading.get_native_id()
    ready.wait()
    while handler_function(signal.SIGALRM) == pythons:
        time.sleep(0.001)
    seen["during"] = tasks()
    os.kill(os.getpid(), signal.SIGALRM)

watcher = threading.Thread(target=watch)
watcher.start()
before = tasks()
p = q.ExprPool()
x = p.symbol("x")
e = x
# Tenths of a second a walk.
for _ in range(200_000):
    e = q.sin(e) + x
signal.signal(signal.SIGALRM, on_alarm)
pythons = handler_function(signal.SIGALRM)
ready.set()
calls = 0
try:
    while True:
        q.plot_dot(e)
        calls += 1
except Alarm:
    outcome = "raised"
watcher.join()
after = tasks()
print(json.dumps({"outcome": outcome, "before": before, "during": seen["during"], "after": after,
                  "watcher": seen["watcher"]}))
"""


def test_the_module_starts_no_thread_for_the_signals_of_a_long_call():
    out = subprocess.run([sys.executable, "-c", NO_THREAD_OF_ITS_OWN], capture_output=True, text=True, timeout=LIMIT,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert r["outcome"] == "raised", r
    assert r["during"] == r["before"], r
    assert r["after"] == [t for t in r["before"] if t != r["watcher"]], r


# Each child puts Python's own SIGINT handler in first: started with SIGINT
# ignored (a background job of a non-interactive shell, or a test runner
# started so), it would keep it ignored, and Ctrl-C rightly stop nothing.
# A child sends its signal only while the call computes: with a switch
# interval longer than the run, the ringing thread gets the interpreter lock
# only once the call has let it go.

# The first core call of a process is made on a thread of its own, before
# anything has imported threading; then a long call on the main thread gets
# SIGINT from another thread as soon as the call has let go of the lock.
FIRST_CALL_OFF_MAIN = r"""
import _thread, json, os, random, signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import quenlith as q
p = q.ExprPool()
x = p.symbol("x")
lock = _thread.allocate_lock()
lock.acquire()
def first():
    try:
        q.GroebnerBasis.compute([x * x - 2], [x], "lex")
    finally:
        lock.release()
_thread.start_new_thread(first, ())
lock.acquire()
imported = "threading" in sys.modules
# Seconds of exact elimination on any machine.
rng = random.Random(5)
n = 200
m = q.Matrix([[p.integer(rng.randint(-2**30, 2**30)) for j in range(n)] for i in range(n)])
go = _thread.allocate_lock()
go.acquire()
sent = []
def ring():
    go.acquire()
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
_thread.start_new_thread(ring, ())
sys.setswitchinterval(1000.0)
try:
    go.release()
    m.inverse()
    outcome = "finished"
except KeyboardInterrupt:
    outcome = "interrupted"
end = time.monotonic()
print(json.dumps({"outcome": outcome, "answer": end - sent[0], "threading": imported}))
"""


def test_the_main_thread_is_known_without_importing_threading():
    out = subprocess.run([sys.executable, "-c", FIRST_CALL_OFF_MAIN], capture_output=True, text=True, timeout=LIMIT,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert r["outcome"] == "interrupted" and r["answer"] < ANSWER, r
    # Before 3.13 only threading can tell the main thread.
    assert r["threading"] == (sys.version_info < (3, 13)), r


# A long FLINT call stopped by Ctrl-C goes on to its end on its helper thread;
# retried and stopped again and again, it must not leave one such call per
# try. The first try gets SIGINT once its helper thread has come (the call is
# then in FLINT); each retry, which waits for the abandoned call, as soon as
# it has let go of the lock. After five tries at most one helper runs, and a
# short FLINT call meanwhile answers. Helpers are the threads the test did not
# start: a joined thread may still be listed a moment after its join.
ABANDONED_CALLS = r"""
import json, os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import quenlith as q

def helpers():
    return len(set(os.listdir("/proc/self/task")) - ours)

p = q.ExprPool()
x = p.symbol("x")
# Seconds to minutes in one FLINT factorisation on any machine.
f = q.UniPoly.from_symbolic(p.mul([x**k + 3 * k + 1 for k in range(1, 40)]), x)
small = q.UniPoly.from_symbolic((x**2 - 2) * (x**3 + x + 1), x)
ours = set(os.listdir("/proc/self/task"))
sent = []

def ring(started):
    started.wait()
    while helpers() == 0:
        time.sleep(0.005)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)

sys.setswitchinterval(1000.0)
answers = []
for attempt in range(5):
    started = threading.Event()
    r = threading.Thread(target=ring, args=(started,))
    r.start()
    ours.add(str(r.native_id))
    try:
        started.set()
        f.factor_z()
        answers.append(None)
    except KeyboardInterrupt:
        answers.append(time.monotonic() - sent[-1])
    r.join()
sys.setswitchinterval(0.005)
running = helpers()
factors = sorted(u.coefficients() for u, _ in small.factor_z().factor_list())
print(json.dumps({"answers": answers, "helpers": running, "factors": factors}), flush=True)
# The abandoned call need not be waited for.
os._exit(0)
"""


def test_stopped_flint_calls_do_not_pile_up():
    out = subprocess.run([sys.executable, "-c", ABANDONED_CALLS], capture_output=True, text=True, timeout=LIMIT,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert all(a is not None and a < ANSWER for a in r["answers"]), r
    assert r["helpers"] <= 1, r
    assert r["factors"] == [[-2, 0, 1], [1, 1, 0, 1]], r


# FLINT calls one right after another, each long enough for a helper: the
# helper counts itself idle before its caller learns that the call ended, so
# the next call takes it instead of starting another beside it (three ran at
# once within a few hundred calls).
BACK_TO_BACK = r"""
import os
import quenlith as q
p = q.ExprPool()
x = p.symbol("x")
f = q.UniPoly.from_symbolic(p.mul([x**k + 3 * k + 1 for k in range(1, 12)]), x)
ours = set(os.listdir("/proc/self/task"))
most = 0
for _ in range(300):
    f.factor_z()
    most = max(most, len(set(os.listdir("/proc/self/task")) - ours))
print(most, flush=True)
"""


def test_calls_one_after_another_share_one_helper():
    out = subprocess.run([sys.executable, "-c", BACK_TO_BACK], capture_output=True, text=True, timeout=LIMIT,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split() == ["1"], out.stdout


# An inverse stopped by Ctrl-C runs on to its end on its helper; the same
# inverse made again waits for it, and Ctrl-C a moment into that wait stops
# it at once, round after round. The estimate of the inverse's work comes
# from the order, Hadamard's bound and the entries' size, not from the
# entries alone, so that it is never taken for a short call run on the
# caller's thread, where nothing could stop it (the 36×36 inverse of
# rationals answered its retry seconds late). Should an inverse end before
# the signal, it is made again: the ring can only send while one computes.
RETRIED_INVERSE = r"""
import json, os, random, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import quenlith as q

p = q.ExprPool()
rng = random.Random(16)
if sys.argv[1] == "integers":
    n = 200
    rows = [[p.integer(rng.randint(-2**15, 2**15)) for j in range(n)] for i in range(n)]
else:
    n = 36
    rows = [[p.rational(rng.randint(-2**24, 2**24), rng.randint(1, 2**16)) for j in range(n)] for i in range(n)]
m = q.Matrix(rows)
sent = []

def ring(delay, started, fired):
    # The call has let go of the interpreter lock once this thread runs.
    started.wait()
    time.sleep(delay)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
    fired.set()

sys.setswitchinterval(1000.0)
answers = []
for delay in (0.2, 0.5, 0.2, 0.5):
    started, fired = threading.Event(), threading.Event()
    r = threading.Thread(target=ring, args=(delay, started, fired))
    r.start()
    try:
        started.set()
        while not fired.is_set():
            m.inverse()
        answers.append(None)
    except KeyboardInterrupt:
        answers.append(time.monotonic() - sent[-1])
    r.join()
print(json.dumps({"answers": answers}), flush=True)
os._exit(0)
"""


@pytest.mark.parametrize("entries", ["integers", "rationals"])
def test_a_retried_inverse_answers_ctrl_c_at_once(entries):
    out = subprocess.run([sys.executable, "-c", RETRIED_INVERSE, entries], capture_output=True, text=True,
                         timeout=LIMIT, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert all(a is not None and a < 0.5 for a in r["answers"]), r
