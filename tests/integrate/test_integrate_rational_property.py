import random

import pytest

import quenlith as q
from antiderivative import check_antiderivative


def random_poly(rng, x, p, degree):
    e = p.integer(rng.randint(-5, 5))
    for k in range(1, degree + 1):
        c = rng.randint(-5, 5)
        if c:
            e = e + p.rational(c, rng.randint(1, 3)) * x**k
    return e


@pytest.mark.parametrize("seed", range(12))
def test_random_rational_functions_integrate(px, seed):
    p, x = px
    rng = random.Random(1000 + seed)
    num = random_poly(rng, x, p, rng.randint(0, 8))
    den = random_poly(rng, x, p, rng.randint(1, 8))
    if rng.random() < 0.4:  # repeated factors exercise the Hermite reduction
        den = den * random_poly(rng, x, p, 1) ** 2
    f = num / den
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        # only a zero denominator may refuse
        assert q.simplify(den).value.node_tag() == "integer", str(e)
        return
    check_antiderivative(r.value, f, x)
