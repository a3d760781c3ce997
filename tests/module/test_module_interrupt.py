"""Ctrl-C stops a long core call: each family's call gets SIGINT one second
in and must raise KeyboardInterrupt within a second, and the interrupted
pool then answers as a fresh one does. Every family runs in its own process,
all at once."""
import json
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from interrupt_families import FAMILIES  # noqa: E402

CHILD = Path(__file__).resolve().parent / "interrupt_families.py"
DELAY = 1.0  # seconds into the call
ANSWER = 1.0  # seconds the call may take to stop
LIMIT = 120  # seconds a child may run at all


def run_family(name):
    proc = subprocess.Popen([sys.executable, str(CHILD), name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    try:
        if proc.stdout.readline().strip() != "go":
            return {"outcome": "no start", "stderr": proc.stderr.read()[-2000:]}
        time.sleep(DELAY)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return {"outcome": "did not end"}
    lines = out.strip().splitlines()
    if proc.returncode != 0 or not lines:
        return {"outcome": f"exit {proc.returncode}", "stderr": err[-2000:]}
    result = json.loads(lines[-1])
    result["sent"] = sent
    return result


@pytest.fixture(scope="module")
def outcomes():
    results = {}

    def run(name):
        results[name] = run_family(name)

    threads = [threading.Thread(target=run, args=(name,)) for name in FAMILIES]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return results


@pytest.mark.parametrize("name", list(FAMILIES))
def test_sigint_stops_the_call_and_leaves_the_pool_sound(outcomes, name):
    r = outcomes[name]
    assert r["outcome"] == "interrupted", r
    assert r["caught"] - r["sent"] < ANSWER, r
    assert r["same"], r
