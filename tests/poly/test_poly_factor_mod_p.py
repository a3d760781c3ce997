"""factor_univariate_mod_p."""

import pytest
from hypothesis import given, settings, strategies as st

import quenlith as q


def factors(coeffs, p):
    return sorted(q.factor_univariate_mod_p(coeffs, p).factor_list())


def test_examples():
    assert factors([1, 0, 1], 2) == [([1, 1], 2)]
    assert factors([-1, 0, 1], 5) == [([1, 1], 1), ([4, 1], 1)]
    assert factors([3, 6], 7) == [([4, 1], 1)]
    assert factors([5], 7) == [] and factors([5, 7], 7) == []
    big = 2**64 - 59
    r = q.factor_univariate_mod_p([-1, 1], big)
    assert r.modulus == big and r.factor_list() == [([big - 1, 1], 1)]
    lst = r.factor_list()
    lst.clear()
    assert r.factor_list() != []


def test_errors():
    # The zero polynomial would get the empty list of a nonzero constant.
    zero = "cannot factor the zero polynomial"
    for coeffs, m, code, text in [([1, 1], 1, "E-POLY-009", "modulus must be at least 2"),
                                  ([1, 1], 0, "E-POLY-009", "at least 2"),
                                  ([1, 1], 4, "E-POLY-011", "modulus must be prime"),
                                  ([1, 1], 2**64 - 1, "E-POLY-011", "prime"),
                                  ([], 3, "E-POLY-008", zero), ([0, 0], 3, "E-POLY-008", zero),
                                  ([7, -14, 21], 7, "E-POLY-008", zero), ([], 1, "E-POLY-009", "at least 2")]:
        with pytest.raises(q.FactorError, match=text) as ei:
            q.factor_univariate_mod_p(coeffs, m)
        assert ei.value.code == code
        if code == "E-POLY-011":
            assert ei.value.remediation is None
    with pytest.raises(ValueError, match="^argument 'modulus': must be an integer from 2 to 18446744073709551615$"):
        q.factor_univariate_mod_p([1, 1], -5)
    with pytest.raises(ValueError, match="^argument 'coeffs': must be an integer from -9223372036854775808 to "):
        q.factor_univariate_mod_p([2**63], 5)
    with pytest.raises(TypeError):
        q.factor_univariate_mod_p("12", 5)


def mul_mod(a, b, p):
    r = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            r[i + j] = (r[i + j] + x * y) % p
    return r


@settings(max_examples=60, deadline=None)
@given(st.sampled_from([2, 3, 7, 101, 65537, 2**61 - 1]),
       st.lists(st.integers(-(2**63), 2**63 - 1), min_size=1, max_size=8))
def test_monic_factors_multiply_back(p, coeffs):
    red = [c % p for c in coeffs]
    while red and red[-1] == 0:
        red.pop()
    if not red:
        with pytest.raises(q.FactorError, match="zero polynomial"):
            q.factor_univariate_mod_p(coeffs, p)
        return
    got = q.factor_univariate_mod_p(coeffs, p).factor_list()
    acc = [1]
    for f, k in got:
        assert f[-1] == 1 and len(f) >= 2 and all(0 <= c < p for c in f)
        for _ in range(k):
            acc = mul_mod(acc, f, p)
    inv = pow(red[-1], -1, p)
    assert acc == [c * inv % p for c in red]
