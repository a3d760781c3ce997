import pytest

import quenlith as q


def code(excinfo):
    return excinfo.value.code


@pytest.mark.parametrize("arg", [7, "7", "  7 ", "1_3"])
def test_isprime_accepts_any_integer_text(arg):
    assert q.nt_isprime(arg) is (int(str(arg).replace("_", "")) in (7, 13))


@pytest.mark.parametrize(
    "call, want",
    [
        (lambda: q.nt_isprime(0), "E-NT-002"),
        (lambda: q.nt_isprime(-7), "E-NT-002"),
        (lambda: q.nt_isprime(7.0), "E-NT-001"),
        (lambda: q.nt_isprime(True), "E-NT-001"),
        (lambda: q.nt_factorint(0), "E-NT-002"),
        (lambda: q.nt_jacobi(2, 4), "E-NT-002"),
        (lambda: q.nt_nthroot_mod(3, 2, 7), "E-NT-003"),
        (lambda: q.nt_nthroot_mod(4, 2, 8), "E-NT-004"),
        (lambda: q.nt_nthroot_mod(2, 3, 7), "E-NT-005"),
        (lambda: q.nt_nthroot_mod(4, 0, 7), "E-NT-002"),
        (lambda: q.nt_discrete_log(1, 3, 1), "E-NT-002"),
        (lambda: q.nt_discrete_log(2, 6, 7), "E-NT-003"),
        (lambda: q.DirichletChi(9), "E-NT-002"),
        (lambda: q.DirichletChi(4), "E-NT-002"),
    ],
)
def test_errors_carry_their_codes(call, want):
    with pytest.raises(q.NumberTheoryError) as e:
        call()
    assert code(e) == want
    assert isinstance(e.value, ValueError)


def test_factor_lists_are_ascending_whatever_ran_before():
    # FLINT's factoriser returns large primes in an order that depends on its
    # random state, which every earlier factorisation moves.
    ns = [2**64 + 1, (2**61 - 1) * (2**31 - 1) * 1000003, 10**30 + 57 * 10**11, 2**67 - 1]
    first = {n: q.nt_factorint(n) for n in ns}
    for n in ns + ns[::-1] + ns:
        q.nt_factorint(n * 3**40 + 1)
        sign, fs = q.nt_factorint(n)
        primes = [int(p) for p, _ in fs]
        assert primes == sorted(primes) and (sign, fs) == first[n]


def test_results_by_independent_checks():
    assert q.nt_factorint(-12) == (-1, [("2", 2), ("3", 1)])
    assert q.nt_factorint(1) == (1, [])
    n = 2**61 - 1
    sign, fs = q.nt_factorint(n * 101 * 101)
    prod = 1
    for p, e in fs:
        assert q.nt_isprime(p)
        prod *= int(p) ** e
    assert sign == 1 and prod == n * 101 * 101
    assert q.nt_nextprime(7) == "11"
    big = q.nt_nextprime(10**30)
    assert len(big) == 31 and q.nt_isprime(big)
    assert q.nt_totient(10) == "4"
    assert q.nt_jacobi(2, 15) == 1 and q.nt_jacobi(3, 15) == 0
    assert q.nt_nthroot_mod(4, 2, 7) in ("2", "5")
    # modulo 2 the root of a is a mod 2, whatever the degree
    assert [q.nt_nthroot_mod(a, 4, 2) for a in (0, 1, 2, 3)] == ["0", "1", "0", "1"]


def test_nextprime_proved_must_be_a_bool():
    assert q.nt_nextprime(7, proved=False) == "11"
    with pytest.raises(TypeError, match="proved"):
        q.nt_nextprime(7, 1)
    with pytest.raises(ValueError, match="^argument 'k': must be an integer from 1 to 18446744073709551615$"):
        q.nt_nthroot_mod(4, -1, 7)


def test_discrete_log_is_the_smallest_exponent():
    p = 1009
    for g in (2, 11, 28, 1008):  # primitive and non-primitive bases
        for t in range(1, 40, 3):
            want = next((e for e in range(p - 1) if pow(g, e, p) == t), None)
            if want is None:
                with pytest.raises(q.NumberTheoryError):
                    q.nt_discrete_log(t, g, p)
            else:
                assert q.nt_discrete_log(t, g, p) == str(want)
    assert q.nt_discrete_log(1, 0, 7) == "0"
    assert q.nt_discrete_log(0, 0, 7) == "1"
    # a large prime answers at once
    p = 1000000000000000003
    e = int(q.nt_discrete_log(123456789, 2, p))
    assert pow(2, e, p) == 123456789


def test_dirichlet_character():
    chi = q.DirichletChi(5)
    assert chi.eval(2) == -1 and chi.eval(10) == 0
    assert chi.conductor == "5"
    assert repr(chi) == "DirichletChi(5)"
    assert q.DirichletChi.__text_signature__ == "(conductor:int)"
    for n in range(-10, 30):
        want = 0 if n % 15 in (0, 3, 5, 6, 9, 10, 12) else None
        v = q.DirichletChi(15).eval(n)
        assert v in (-1, 0, 1)
        if want is not None:
            assert v == 0


M127 = 2**127 - 1
SAFE81 = 2417851639229258349415043  # 2q + 1 with q prime
# p - 1 = 2^2 * 7 * A * B: trial division leaves a 220-bit semiprime
A, B = 1112249295112457448892583088432577, 586483751529779413244002115850403
HARD = 28 * A * B + 1


def test_discrete_log_beyond_a_machine_word():
    sympy = pytest.importorskip("sympy")
    assert q.nt_discrete_log(8, 2, M127) == "3"
    rng = __import__("random").Random(4)
    for p in (M127, SAFE81, 2**89 - 1):
        assert sympy.isprime(p)
        for g in (3, 5, p - 1, pow(7, (p - 1) // 2, p) if p != SAFE81 else 4):
            order = sympy.n_order(g, p)
            for _ in range(3):
                k = rng.randrange(p)
                if p == SAFE81 and order > 2**42:
                    continue
                t = pow(g, k, p)
                assert q.nt_discrete_log(t, g, p) == str(k % order)
    # 123456789 is not in the subgroup that 3 generates: no exponent at all
    assert pow(123456789, sympy.n_order(3, M127), M127) != 1
    with pytest.raises(q.NumberTheoryError) as e:
        q.nt_discrete_log(123456789, 3, M127)
    assert e.value.code == "E-NT-003"
    # bases whose order avoids the part that cannot be handled still answer
    assert q.nt_discrete_log(HARD - 1, HARD - 1, HARD) == "1"
    assert q.nt_discrete_log(SAFE81 - 1, SAFE81 - 1, SAFE81) == "1"


@pytest.mark.parametrize(
    "call, message, code",
    [
        # the order of 3 needs the 80-bit prime (p - 1) / 2
        (lambda: q.nt_discrete_log(pow(3, 12345, SAFE81), 3, SAFE81), "free of prime factors above 2\\^42", "E-NT-002"),
        (lambda: q.nt_discrete_log(5, 3, 2**1279 - 1), "primality proof is limited to 1024 bits", "E-NT-002"),
        (lambda: q.nt_isprime(2**1279 - 1), "primality proof is limited to 1024 bits", "E-NT-002"),
        (lambda: q.nt_nthroot_mod(4, 2, 2**1279 - 1), "primality proof is limited to 1024 bits", "E-NT-002"),
        (lambda: q.nt_nextprime(10**1000), "nextprime with proved=True is limited to 1024 bits", "E-NT-002"),
        (lambda: q.nt_nextprime(2**4096, proved=False), "nextprime is limited to 4096 bits", "E-NT-002"),
        # the factoring bound has a code of its own
        (lambda: q.nt_discrete_log(5, 3, HARD), "needs modulus . 1 factored: more than 200 bits", "E-NT-006"),
        (lambda: q.nt_factorint(5 * A * B), "too hard to factor: more than 200 bits remain", "E-NT-006"),
        (lambda: q.nt_factorint(10**95 + 1), "too hard to factor", "E-NT-006"),
        (lambda: q.nt_totient(A * B), "too hard to factor", "E-NT-006"),
        (lambda: q.DirichletChi(A * B), "too hard to factor", "E-NT-006"),
        # a perfect power of a composite root past the bound, and a power
        # times a cofactor that is none
        (lambda: q.nt_factorint((A * B) ** 3), "too hard to factor", "E-NT-006"),
        (lambda: q.nt_factorint(7 * (2**89 - 1) ** 3 * (2**61 - 1) ** 2), "too hard to factor", "E-NT-006"),
        (lambda: q.nt_totient((2**1279 - 1) ** 2), "too hard to factor", "E-NT-006"),
    ],
)
def test_long_computations_are_refused_past_their_bounds(call, message, code):
    with pytest.raises(q.NumberTheoryError, match=message) as e:
        call()
    assert e.value.code == code and isinstance(e.value, ValueError)


@pytest.mark.parametrize(
    "n",
    [
        (2**89 - 1) ** 3,
        -96 * (2**89 - 1) ** 3,
        70001**12,  # FLINT first finds the square, then the cube of the root
        (1000003 * 1000033) ** 5,  # a composite root
        (2**61 - 1) ** 6 * 3**40,
        (2**521 - 1) ** 2,  # a provable prime root past the sieve's bound
        (2**31 - 1) ** 17 * 65521**3,
        3**8000 * 5**3 * (2**89 - 1) ** 2,
    ],
)
def test_perfect_powers_are_factored_by_their_root(n):
    sympy = pytest.importorskip("sympy")
    sign, fs = q.nt_factorint(n)
    back = sign
    for p, e in fs:
        back *= int(p) ** e
    assert back == n
    assert [int(p) for p, _ in fs] == sorted(int(p) for p, _ in fs)
    want = sympy.factorint(abs(n))
    assert {int(p): e for p, e in fs} == want and sign == (1 if n > 0 else -1)
    assert q.nt_totient(abs(n)) == str(sympy.totient(abs(n)))


def test_cheap_answers_past_the_bounds_are_still_given():
    sympy = pytest.importorskip("sympy")
    # composites are recognised without a proof of primality
    assert q.nt_isprime(2**5000) is False
    assert q.nt_isprime(A * B * (2**1100 + 1)) is False
    assert q.nt_isprime((2**607 - 1) * (2**521 - 1)) is False
    # small prime factors and a provable prime cofactor split at once
    sign, fs = q.nt_factorint(-(2**1000) * 3**7 * (2**521 - 1))
    assert sign == -1 and fs == [("2", 1000), ("3", 7), (str(2**521 - 1), 1)]
    assert q.nt_totient(2**1000 * 3) == str(2**1000)
    # past the proof bound the probable-prime search still answers
    big = int(q.nt_nextprime(10**400, proved=False))
    assert big > 10**400 and sympy.isprime(big)
    assert all(not sympy.isprime(n) for n in range(10**400 + 1, big, 2))


@pytest.mark.parametrize(
    "call",
    [
        lambda: q.nt_factorint(A * B // 2**30 * 3 + 1),
        lambda: q.nt_isprime(2**521 - 1),
        lambda: q.nt_discrete_log(8, 2, M127),
    ],
)
def test_number_theory_lets_other_threads_run(call):
    # With a huge switch interval the lock changes hands only when a thread
    # gives it up: the main thread runs before the worker is done only if the
    # core call let go of the lock. The worker calls again until the main
    # thread has run (for a minute at most), so that a call that is over
    # before the main thread wakes on a busy machine is met by the next one.
    import sys
    import threading
    import time

    seen, state = threading.Event(), {"calls": 0, "finished": False}

    def work():
        deadline = time.monotonic() + 60
        while not seen.is_set() and time.monotonic() < deadline:
            call()
            state["calls"] += 1
        state["finished"] = True

    worker = threading.Thread(target=work)
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        worker.start()
        ran_meanwhile = not state["finished"]
        seen.set()
    finally:
        worker.join()
        sys.setswitchinterval(old)
    assert ran_meanwhile and state["finished"] and state["calls"] >= 1
