"""Factorisations that take FLINT's quadratic sieve (a composite past a word
with no small factors), which keeps its relations in a file: the answer is
the same from a working directory nobody can write, from several threads
sieving at once, and where a thread cannot have a working directory of its
own; nothing is left behind in the working or the temporary directory.
Each run is a child process, so that a crash is a failed test, not a lost
run."""

import json
import os
import random
import shutil
import stat
import subprocess
import sys

import pytest
import sympy

LIMIT = 600

CHILD = r"""
import json, os, sys, threading
import quenlith as q
plan = json.loads(sys.argv[1])
if plan["cwd"] == "removed":
    os.rmdir(os.getcwd())
rows = [[] for _ in plan["threads"]]
start = threading.Barrier(len(rows))

def run(ns, out):
    start.wait()
    for n in ns:
        try:
            sign, ps = q.nt_factorint(n)
            out.append({"n": n, "factors": [[int(p), e] for p, e in ps], "totient": int(q.nt_totient(n))})
        except q.NumberTheoryError as e:
            out.append({"n": n, "code": e.code, "message": str(e)})

ts = [threading.Thread(target=run, args=(ns, out)) for ns, out in zip(plan["threads"], rows)]
for t in ts:
    t.start()
for t in ts:
    t.join()
print(json.dumps(rows), flush=True)
"""


def semiprime(rng, bits):
    """p·q of `bits` bits at most, both primes of about half as many."""
    half = bits // 2
    return sympy.nextprime(rng.randrange(2 ** (half - 1), 2 ** half - 2 ** (half - 8))) * \
        sympy.nextprime(rng.randrange(2 ** (half - 1), 2 ** half - 2 ** (half - 8)))


def child(tmp_path, cwd_kind, threads, prefix=()):
    work = tmp_path / "cwd"
    work.mkdir()
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    if cwd_kind == "read-only":
        work.chmod(stat.S_IRUSR | stat.S_IXUSR)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), TMPDIR=str(tmp))
    plan = json.dumps({"cwd": cwd_kind, "threads": threads})
    try:
        out = subprocess.run([*prefix, sys.executable, "-c", CHILD, plan], cwd=work, env=env, capture_output=True,
                             text=True, timeout=LIMIT)
        left = sorted(os.listdir(work)) if work.exists() else []
    finally:
        if work.exists():
            work.chmod(stat.S_IRWXU)
    assert out.returncode == 0, out.stderr[-3000:]
    assert left == [] and sorted(os.listdir(tmp)) == [], (left, sorted(os.listdir(tmp)))
    return json.loads(out.stdout.strip().splitlines()[-1]), out.stderr


def assert_factored(row):
    assert "factors" in row, row
    n, factors = row["n"], row["factors"]
    ps = [p for p, _ in factors]
    assert ps == sorted(ps) and all(sympy.isprime(p) for p in ps), row
    assert sympy.prod(p ** e for p, e in factors) == n, row
    assert row["totient"] == sympy.prod(p ** (e - 1) * (p - 1) for p, e in factors), row


# A directory the process cannot write (for a process that can write any,
# as root can, one that no longer exists): FLINT 2.9's sieve wrote its file
# there, read it back unchecked and crashed.
@pytest.mark.parametrize("cwd_kind", ["read-only", "removed"])
def test_a_large_semiprime_factors_from_a_directory_that_takes_no_file(tmp_path, cwd_kind):
    n = semiprime(random.Random(200), 200)
    rows, _ = child(tmp_path, cwd_kind, [[n]])
    assert_factored(rows[0][0])


# Sieves of one process shared one file of FLINT 2.9's, named by the process
# id: threads sieving at once crashed or corrupted each other now and then.
# Each thread takes the sizes in another order, so that sieves overlap at
# every stage; the numbers are all different.
def test_several_threads_sieve_at_once(tmp_path):
    rng = random.Random(7)
    sizes = [200, 150, 130]
    threads = [[semiprime(rng, b) for b in sizes[k:] + sizes[:k]] for k in range(3)]
    rows, _ = child(tmp_path, "writable", threads)
    assert [[r["n"] for r in row] for row in rows] == threads
    for row in rows:
        for r in row:
            assert_factored(r)


def strace_injects():
    if shutil.which("strace") is None:
        return False
    probe = subprocess.run(["strace", "-f", "-qq", "-e", "trace=none", "true"], capture_output=True)
    return probe.returncode == 0


# A sandbox that forbids unshare gives a thread no working directory of its
# own (made here by making unshare fail). Where the sieve then had to use the
# process's (FLINT 2.9), sieves of several threads take turns in it, and one
# that cannot write it is refused with E-NT-007 naming it; where the sieve
# never asked (FLINT 3 places its own file) every number factors.
@pytest.mark.skipif(not strace_injects(), reason="needs strace able to trace the test's children")
@pytest.mark.parametrize("cwd_kind", ["writable", "removed"])
def test_without_a_working_directory_of_its_own(tmp_path, cwd_kind):
    rng = random.Random(11)
    threads = [[semiprime(rng, 140), semiprime(rng, 120)] for _ in range(3)]
    strace = ["strace", "-f", "-qq", "-e", "trace=unshare", "-e", "inject=unshare:error=EPERM"]
    rows, log = child(tmp_path, cwd_kind, threads, prefix=strace)
    refused = "(INJECTED)" in log.upper() and cwd_kind == "removed"
    for row in rows:
        for r in row:
            if refused:
                assert r.get("code") == "E-NT-007" and "the working directory" in r["message"], r
            else:
                assert_factored(r)
