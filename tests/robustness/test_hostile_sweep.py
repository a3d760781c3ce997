"""Every entry answers or refuses within seconds and bounded memory when its
expression is nested 10^5 deep, shared 60 levels deep (2^60 leaves), raised
to 2^62 or holds a 10^5-digit constant. Each call runs in its own process
under a memory cap, so an abort or a runaway shows as a failure of that
case alone."""
import concurrent.futures
import os
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import quenlith

sys.path.insert(0, str(Path(__file__).resolve().parent))
from sweep_cases import CALLS, CASES, HOSTILE  # noqa: E402

# Seconds of user CPU time per call, interpreter start-up included: a busy
# machine stretches the wall clock, and one short of memory the system time
# (reclaiming pages), not the user time a call takes. A runaway child ends
# at RUNAWAY_LIMIT seconds of CPU time, one that waits without computing at
# WALL_LIMIT.
TIME_LIMIT = 20
RUNAWAY_LIMIT = 5 * TIME_LIMIT
WALL_LIMIT = 10 * TIME_LIMIT
MEMORY_LIMIT = 3 << 30  # bytes of address space

PRELUDE = textwrap.dedent("""
    import resource, sys
    resource.setrlimit(resource.RLIMIT_AS, ({mem}, {mem}))
    resource.setrlimit(resource.RLIMIT_CPU, ({cpu}, {cpu} + 1))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sys.setrecursionlimit(10000)
    import quenlith as q
    p = q.ExprPool()
    x, y, k, n, t, z, Y, D = (p.symbol(s) for s in "x y k n t z Y D".split())
    I = p.integer
""")

CHILD = PRELUDE + textwrap.dedent("""
    {build}
    try:
        {call}
    except (MemoryError, RecursionError, SystemError) as e:
        print("RUNAWAY", type(e).__name__, str(e)[:200])
        sys.exit(3)
    except Exception as e:
        # A typed refusal, with a short text.
        text = str(e)
        if len(text) > 65536:
            print("LONG", len(text))
            sys.exit(4)
    print("OK")
    print("USER", resource.getrusage(resource.RUSAGE_SELF).ru_utime)
""")


def run_case(hostile, call):
    return run_child(HOSTILE[hostile], CALLS[call], f"{call} on {hostile}")


def run_child(build, call, name):
    code = CHILD.format(mem=MEMORY_LIMIT, cpu=RUNAWAY_LIMIT, build=build, call=call)
    env = dict(os.environ)
    module = Path(quenlith.__file__)
    home = module.parent.parent if module.stem == "__init__" else module.parent
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(home), env.get("PYTHONPATH")] if p)
    try:
        done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                              timeout=WALL_LIMIT)
    except subprocess.TimeoutExpired:
        return f"{name}: no answer within {WALL_LIMIT} s"
    if done.returncode in (-signal.SIGXCPU, -signal.SIGKILL):
        return f"{name}: no answer within {RUNAWAY_LIMIT} s of CPU time"
    if done.returncode != 0 or "OK" not in done.stdout:
        tail = (done.stdout + done.stderr).strip().splitlines()[-3:]
        return f"{name}: exit {done.returncode}: {' | '.join(tail)[:300]}"
    user = float(done.stdout.split("USER")[-1])
    if user > TIME_LIMIT:
        return f"{name}: answered after {user:.1f} s of CPU time"
    return None


# Faults this sweep found that are still being mended, as (call, hostile).
# The list only shrinks: a case that passes must leave it.
KNOWN = set()


@pytest.mark.parametrize("hostile", sorted(HOSTILE))
def test_every_entry_survives(hostile):
    calls = sorted(CALLS)
    workers = max(2, min(8, os.cpu_count() or 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = dict(zip(calls, pool.map(lambda c: run_case(hostile, c), calls)))
    failures = [f for c, f in results.items() if f and (c, hostile) not in KNOWN]
    mended = [c for c, f in results.items() if not f and (c, hostile) in KNOWN]
    assert not failures, "\n".join(failures)
    assert not mended, f"mended, remove from KNOWN: {mended}"


@pytest.mark.parametrize("case", sorted(CASES))
def test_each_case_survives(case):
    build, call = CASES[case]
    failure = run_child(build, call, case)
    assert not failure, failure
