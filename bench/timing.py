"""Timing shared by the peer benchmarks: the best of a few calls, medians,
and runs taken in turn so that every side sees the same load of a shared
machine."""

import importlib
import multiprocessing as mp
import time
from statistics import median


def timed(f):
    """f made into a call that returns how long one run of f took, in seconds."""
    def run():
        t0 = time.perf_counter()
        f()
        return time.perf_counter() - t0
    return run


def cpu_timed(f):
    """f made into a call that returns the CPU time of one run of f, in
    seconds (of the whole process, so a core call on a helper thread
    counts too)."""
    def run():
        t0 = time.process_time()
        f()
        return time.process_time() - t0
    return run


def peer(name):
    """The module of a peer, or None where it is not installed."""
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


def cpu_per_call(f, reps):
    """The mean CPU time of `reps` calls of f in a row, in seconds."""
    t0 = time.process_time()
    for _ in range(reps):
        f()
    return (time.process_time() - t0) / reps


def reps_for(f, seconds):
    """How many calls of f take about `seconds` of CPU time, at least one,
    so that a timed repetition is well above the clock's grain."""
    return max(1, int(seconds / max(cpu_per_call(f, 1), 1e-7)))


def best_with_value(f, reps=3, before=None, budget=None):
    """The shortest of `reps` timed calls of f in seconds, and what the last
    call returned. `before` runs untimed ahead of each call (a peer's cache
    cleared, say); once `budget` seconds have gone by in all, no further
    call is made."""
    t = float("inf")
    out = None
    start = time.perf_counter()
    for _ in range(reps):
        if before is not None:
            before()
        t0 = time.perf_counter()
        out = f()
        t = min(t, time.perf_counter() - t0)
        if budget is not None and time.perf_counter() - start > budget:
            break
    return t, out


def best(f, reps=3, before=None, budget=None):
    """The shortest of `reps` timed calls of f, in seconds (see best_with_value)."""
    return best_with_value(f, reps, before, budget)[0]


def rounds(fs, runs):
    """The times of each of fs over `runs` rounds, every round calling each
    once in turn; each f returns its own time in seconds, and a None in fs
    (a peer not installed) gets no times."""
    times = [[] for _ in fs]
    for _ in range(runs):
        for k, f in enumerate(fs):
            if f is not None:
                times[k].append(f())
    return times


def interleaved(f, g, runs=7):
    """Times of f and g (each returning its own time in seconds), taken in
    turn: the median of each, and the median of the per-run ratios f/g."""
    tf, tg = rounds([f, g], runs)
    return median(tf), median(tg), median([a / b for a, b in zip(tf, tg)])


def mean_time(f, min_reps, min_seconds=0.2):
    """The mean time of f in seconds over at least `min_reps` calls that
    take at least `min_seconds` in all."""
    reps, t0 = 0, time.perf_counter()
    while reps < min_reps or time.perf_counter() - t0 < min_seconds:
        f()
        reps += 1
    return (time.perf_counter() - t0) / reps


def in_child(target, args, limit):
    """What target(*args, queue) puts on its queue, run in a child process
    that is killed once it has run `limit` seconds: None then, or when it
    put nothing."""
    out = mp.Queue()
    proc = mp.Process(target=target, args=(*args, out))
    proc.start()
    proc.join(limit)
    if proc.is_alive():
        proc.kill()
        proc.join()
        return None
    return out.get() if not out.empty() else None
