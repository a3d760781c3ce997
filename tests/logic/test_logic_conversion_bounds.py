"""Polynomials whose conversion would pass the size bound are refused before
FLINT or GMP allocates: each fixture runs in its own process under a memory
cap, so an abort shows as a lost child, not a lost test run."""

import json
import resource
import subprocess
import sys
import textwrap

import pytest

CAP = 2 * 1024**3

# Builds E in pool P over x and prints, per entry, the exception type and
# text it raised (or "ok").
PRELUDE = textwrap.dedent(
    """
    import json, sys, quenlith as q
    P = q.ExprPool(); x = P.symbol("x")
    def run(calls):
        out = {}
        for name, f in calls:
            try:
                f()
                out[name] = "ok"
            except Exception as e:
                out[name] = type(e).__name__ + ": " + str(e).split("\\n")[0]
        print(json.dumps(out))
    """
)

ENTRIES = textwrap.dedent(
    """
    calls = [
        ("UniPoly.from_symbolic", lambda: q.UniPoly.from_symbolic(E, x)),
        ("real_roots", lambda: q.real_roots(E, x)),
        ("cad_lift", lambda: q.cad_lift([E], x)),
        ("cad_project", lambda: q.cad_project([E], x)),
        ("decide", lambda: q.decide(q.Exists(x, P.pred_eq(E, P.integer(0))))),
        ("sum_definite", lambda: q.sum_definite(E, x, P.integer(0), P.integer(3))),
        ("sum_indefinite", lambda: q.sum_indefinite(E, x)),
    ]
    """
)


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))


def start_capped(body):
    return subprocess.Popen(
        [sys.executable, "-c", PRELUDE + body],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=limit_memory,
    )


def finish(proc, timeout=120):
    out, err = proc.communicate(timeout=timeout)
    assert proc.returncode == 0, err[-2000:]
    return json.loads(out.strip().splitlines()[-1])


def run_capped(body, timeout=120):
    return finish(start_capped(body), timeout)


SIZE = "polynomial size exceeds the limit of 8589934592 bits"


def test_squaring_chain_is_refused_by_every_entry_without_an_abort():
    # E = x, then E = E·E + 1 seventeen times: degree 2^17, coefficients of
    # about 77,000 bits, a dense polynomial of 10^10 bits. Every entry first
    # converts E_15 (40 MB) in earnest, so the entries run in two children.
    chain = "E = x\nfor _ in range(17): E = E * E + 1\n" + ENTRIES
    children = [start_capped(chain + f"run(calls[{part}])\n") for part in ("0:4", "4:")]
    got = {}
    for c in children:
        got.update(finish(c))
    assert len(got) == 7
    for name, text in got.items():
        assert SIZE in text, (name, text)


def test_product_past_the_bound_is_refused_before_any_work():
    # (x + 3)^20000·(x + 5)^20000 has a 2·10^9-bit result whose product
    # peaked at 2.7 GB; the powers alone (binomial expansions) stay allowed.
    got = run_capped(
        "A = (x + 3) ** 20000\nE = A * (x + 5) ** 20000\n" + ENTRIES
        + "calls.append(('product_definite', lambda: q.product_definite(E, x, P.integer(1), P.integer(3))))\n"
        + "calls.append(('power alone', lambda: q.UniPoly.from_symbolic(A, x)))\n"
        + "run(calls)\n",
        timeout=60,
    )
    assert got.pop("power alone") == "ok"
    for name, text in got.items():
        # The sums look at the exponents before they convert.
        coded = text.startswith(("SumError", "ProductError"))
        assert SIZE in text or (name.startswith(("sum_", "product_")) and coded), (name, text)


def test_rational_squaring_chain_ends_quickly():
    # The rational walk multiplies through FLINT as the integer one does;
    # term by term, 14 levels took minutes.
    got = run_capped(
        "E = x\nfor _ in range(14): E = E * E + P.rational(1, 2)\n"
        "calls = [('product_definite', lambda: q.product_definite(E, x, P.integer(1), P.integer(3)))]\n"
        "run(calls)\n",
        timeout=30,
    )
    assert got["product_definite"].startswith("ProductError: ")
