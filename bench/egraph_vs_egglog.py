"""Runs the program texts written by egraph_bench through egglog, the peer
engine, for a side-by-side time. egglog is used only here.

    cd build/bench && ./bench/egraph_bench && ../../.venv/bin/python ../../bench/egraph_vs_egglog.py egraph_bench_a.egg egraph_bench_b.egg 2>/dev/null

(egglog writes a warning about the global name to stderr.)
"""

import sys
import time

from egglog.bindings import EGraph


def run(path: str, reps: int) -> None:
    text = open(path).read()
    best = float("inf")
    last = None
    for _ in range(reps):
        eg = EGraph()
        t0 = time.perf_counter()
        cmds = eg.parse_program(text)
        out = eg.run_program(*cmds)
        best = min(best, time.perf_counter() - t0)
        last = out
    tail = str(last[-1]) if last else ""
    print(f"{path}: egglog {best * 1000:.2f} ms (best of {reps}), last output {len(tail)} chars")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        run(p, 5)
