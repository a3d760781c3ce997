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
    with pytest.raises(OverflowError):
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
