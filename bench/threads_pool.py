"""Throughput of mixed read-mostly work on one shared pool from several threads.

Every core call runs without the interpreter lock, so threads that share one
ExprPool should do more work together than one thread alone. The mix is
simplify, diff, series, matrix determinants and inverses, and small integrals,
all on expressions built once in the shared pool (after a warm-up the calls
mostly meet nodes that exist already). Each row runs the mix for a fixed time
in 1, 2, 4 and 8 threads on one pool, and in 2 threads on two pools (each
thread its own), and prints the calls done, the speed-up over one thread,
the process's cpu/wall ratio over the row, the calls per cpu-second against
one thread's, and the voluntary context switches per thousand calls (a
thread that sleeps on a lock, the interpreter lock included, makes one).
Every answer is compared with the one a single thread computed first.

Run with PYTHONPATH=build/dev/python .venv/bin/python bench/threads_pool.py
[SECONDS] [THREADS ...]; the default is 4 s a row and 1 2 4 8 threads. The
load of other processes shows in the cpu/wall column: on a machine with k
idle cores no row can pass k."""

import os
import resource
import sys
import threading
import time

import quenlith as q


def make_calls(p):
    """The mix: callables that each make one core call and return its answer
    (an Expr, compared by identity in the pool)."""
    x, y, z = (p.symbol(n) for n in "xyz")
    e1 = (x + 1) ** 6 * (y - 2) ** 3 + q.sin(x) * q.cos(y)
    e2 = q.exp(x * y) * q.sin(x + z) ** 3 + x**5 * y
    e3 = q.log(1 + x) * q.exp(x)
    m = q.Matrix([[x, y, p.integer(1), z], [p.integer(2), x + y, z, x], [z, p.integer(3), x * y, y],
                  [y, x, p.integer(5), x + z]])
    return [
        lambda: q.simplify(e1 * e2 + e1 * e3).value,
        lambda: q.simplify_expanded((x + y + z + 1) ** 5).value,
        lambda: q.diff(e1 * e2 * e3, x).value,
        lambda: q.diff(q.sin(e1 * e2) + e3, y).value,
        lambda: q.series(e3 * q.sin(x), x, p.integer(0), 8).expr,
        lambda: m.det(),
        lambda: q.integrate(x**3 * q.exp(x), x).value,
        lambda: q.integrate(1 / (x**2 + 3 * x + 2), x).value,
    ]


def run_row(pools, threads, seconds, want):
    """Runs `threads` threads over the pools in turn for `seconds`; the number
    of calls done, wall time and process cpu time."""
    calls = [make_calls(p) for p in pools]
    counts = [0] * threads
    errors = []
    start = threading.Barrier(threads + 1)
    stop = threading.Event()

    def work(i):
        mix = calls[i % len(pools)]
        expect = want[i % len(pools)]
        k = i  # threads start at different places of the mix
        start.wait()
        while not stop.is_set():
            j = k % len(mix)
            got = mix[j]()
            if not got == expect[j]:
                errors.append((j, str(got), str(expect[j])))
                return
            k += 1
            counts[i] += 1

    ts = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    for t in ts:
        t.start()
    start.wait()
    w0, c0 = time.perf_counter(), time.process_time()
    v0 = resource.getrusage(resource.RUSAGE_SELF).ru_nvcsw
    time.sleep(seconds)
    stop.set()
    for t in ts:
        t.join()
    wall, cpu = time.perf_counter() - w0, time.process_time() - c0
    switches = resource.getrusage(resource.RUSAGE_SELF).ru_nvcsw - v0
    if errors:
        raise SystemExit(f"answers differ from the single-thread run: {errors[0]}")
    return sum(counts), wall, cpu, switches


def main():
    args = sys.argv[1:]
    seconds = float(args[0]) if args else 4.0
    counts = [int(a) for a in args[1:]] or [1, 2, 4, 8]
    shared = q.ExprPool()
    want_shared = [c() for c in make_calls(shared)]
    second = q.ExprPool()
    want_second = [c() for c in make_calls(second)]
    # A second round fills what the first one interned on the way.
    for p in (shared, second):
        for c in make_calls(p):
            c()
    print(f"mixed work on one pool, {seconds:g} s a row, {os.cpu_count()} cpus, "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    print(f"    {'row':24s} {'calls':>8s} {'calls/s':>9s} {'speed-up':>9s} {'cpu/wall':>9s} {'per-cpu':>9s} "
          f"{'vcsw/1k':>9s}")
    base = base_cpu = None
    rows = [(f"{n} thread{'s' if n > 1 else ''}, one pool", [shared], n) for n in counts]
    rows.append(("2 threads, two pools", [shared, second], 2))
    for label, pools, n in rows:
        want = [want_shared] if len(pools) == 1 else [want_shared, want_second]
        done, wall, cpu, switches = run_row(pools, n, seconds, want)
        rate, per_cpu = done / wall, done / cpu
        if base is None:
            base, base_cpu = rate, per_cpu
        print(f"    {label:24s} {done:8d} {rate:9.0f} {rate / base:8.2f}x {cpu / wall:9.2f} {per_cpu / base_cpu:8.2f}x "
              f"{1000 * switches / done:9.1f}")
    print(f"    load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
