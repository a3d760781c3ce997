from fractions import Fraction as F

import pytest

import quenlith as q
from referee import nodes


def poly(e, cs):
    """The expression of a polynomial given by its coefficients, lowest first."""
    out = e.i(0)
    for k, c in enumerate(cs):
        c = F(c)
        if c:
            out = out + e.r(c.numerator, c.denominator) * e.x ** e.i(k)
    return out


def shifted(cs, x0):
    """Coefficients of p(x0 + t) in t."""
    out = [F(0)] * len(cs)
    for c in reversed(cs):
        out = [F(0)] + out[:-1]
        out = [a + x0 * b for a, b in zip(out, out[1:] + [F(0)])]
        out[0] += F(c)
    return out


def apply(pc, qc, rc, sigma, coeffs):
    """t^(-sigma)·L[t^sigma·Σ c_n t^n] as {power: coefficient}, L = p·y'' + q·y' + r·y."""
    out = {}
    for n, c in enumerate(coeffs):
        s = sigma + n
        for k, a in enumerate(pc):
            out[n + k - 2] = out.get(n + k - 2, 0) + c * a * s * (s - 1)
        for k, a in enumerate(qc):
            out[n + k - 1] = out.get(n + k - 1, 0) + c * a * s
        for k, a in enumerate(rc):
            out[n + k] = out.get(n + k, 0) + c * a
    return out


def log_part(pc, qc, rho, coeffs):
    """What ln t·u adds to L beside ln t·L[u], for u = t^rho·Σ a_n t^n, over t^rho: p·(2u'/t − u/t²) + q·u/t."""
    out = {}
    for n, a in enumerate(coeffs):
        s = rho + n
        for k, b in enumerate(pc):
            out[n + k - 2] = out.get(n + k - 2, 0) + a * b * (2 * s - 1)
        for k, b in enumerate(qc):
            out[n + k - 1] = out.get(n + k - 1, 0) + a * b
    return out


def check_residual(pc, qc, rc, sol, first, order):
    """The residual of a solution truncated after `order` terms vanishes below the power where the missing
    tail first shows: t^(order - 2 + v) relative to its leading power, p vanishing to order v at the point."""
    n = max(order, 2) + next(k for k, c in enumerate(pc) if c)
    res = apply(pc, qc, rc, F(sol["exponent"]), [F(c) for c in sol["coeffs"]])
    if sol["log_coeff"] is not None:
        # y2 = C·ln t·y1 + t^σ2·Σ b: the ln-free part of L[y2] is C·(log part of y1) + L[t^σ2·Σ b].
        shift = F(first["exponent"]) - F(sol["exponent"])
        assert shift.denominator == 1
        extra = log_part(pc, qc, F(first["exponent"]), [F(c) for c in first["coeffs"]])
        for k, v in extra.items():
            res[k + int(shift)] = res.get(k + int(shift), 0) + F(sol["log_coeff"]) * v
    for k, v in res.items():
        if k < n - 2:
            assert v == 0, (k, v)


# (name, p, q, r coefficient lists in x, x0, order, kind, exponents, coefficient lists, log coefficients)
TABLE = [
    ("y'' + y", [1], [], [1], 0, 4, "ordinary", [0, 0], [[1, 0, F(-1, 2), 0], [0, 1, 0, F(-1, 6)]], [None, None]),
    ("2x y'' + y' + y", [0, 2], [1], [1], 0, 3, "regular_singular", [F(1, 2), 0],
     [[1, F(-1, 3), F(1, 30)], [1, -1, F(1, 6)]], [None, None]),
    ("Bessel 0", [0, 1], [1], [0, 1], 0, 4, "regular_singular", [0, 0], [[1, 0, F(-1, 4), 0], [0, 0, F(1, 4), 0]],
     [None, 1]),
    ("x^2 y'' + x y' - y", [0, 0, 1], [0, 1], [-1], 0, 4, "regular_singular", [1, -1], None, [None, None]),
    ("Bessel 1/2", [0, 0, 1], [0, 1], [F(-1, 4), 0, 1], 0, 5, "regular_singular", [F(1, 2), F(-1, 2)],
     [[1, 0, F(-1, 6), 0, F(1, 120)], [1, 0, F(-1, 2), 0, F(1, 24)]], [None, None]),
    ("Bessel 1", [0, 0, 1], [0, 1], [-1, 0, 1], 0, 5, "regular_singular", [1, -1],
     [[1, 0, F(-1, 8), 0, F(1, 192)], [1, 0, 0, 0, F(-3, 64)]], [None, F(-1, 2)]),
    ("x y'' - y", [0, 1], [], [-1], 0, 4, "regular_singular", [1, 0],
     [[1, F(1, 2), F(1, 12), F(1, 144)], [1, 0, F(-3, 4), F(-7, 36)]], [None, 1]),
    ("Legendre 3", [1, 0, -1], [0, -2], [12], 0, 8, "ordinary", [0, 0], None, [None, None]),
    ("Airy", [1], [], [0, -1], 0, 9, "ordinary", [0, 0], None, [None, None]),
    ("p = x about 1", [0, 1], [1], [1], 1, 6, "ordinary", [0, 0], None, [None, None]),
    ("Bessel 2 long", [0, 0, 1], [0, 1], [-4, 0, 1], 0, 12, "regular_singular", [2, -2], None, None),
    ("Hermite 4", [1], [0, -2], [8], 0, 10, "ordinary", [0, 0], None, [None, None]),
]


@pytest.mark.parametrize("row", TABLE, ids=[r[0] for r in TABLE])
def test_series_solutions(env, row):
    name, pc, qc, rc, x0, order, kind, exps, coeffs, logs = row
    e = env
    out = q.series_solve(e.x, poly(e, pc), poly(e, qc), poly(e, rc), e.i(x0), order)
    assert list(out) == ["kind", "order", "x0", "solutions"]
    assert out["kind"] == kind and out["order"] == order and out["x0"] == e.i(x0)
    sols = out["solutions"]
    assert [s["exponent"] for s in sols] == exps
    if coeffs is not None:
        assert [s["coeffs"] for s in sols] == coeffs
    if logs is not None:
        assert [s["log_coeff"] for s in sols] == logs
    ps, qs, rs = (shifted([F(c) for c in cs], F(x0)) for cs in (pc, qc, rc))
    for s in sols:
        assert list(s) == ["exponent", "coeffs", "log_coeff", "expr"]
        assert len(s["coeffs"]) == order
        assert all(type(c) in (int, F) for c in s["coeffs"])
        check_residual(ps, qs, rs, s, sols[0], order)


def test_small_orders_work_at_length_two(env):
    e = env
    for order in (0, 1, 2):
        out = q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), order)
        assert out["order"] == 2 and [len(s["coeffs"]) for s in out["solutions"]] == [2, 2]


def test_expression_of_a_solution(env):
    e = env
    out = q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), 4)
    # The power factor x^0 = 1 is no factor of the answer.
    want = e.p.add([e.i(1), e.r(-1, 2) * e.x ** e.i(2), e.p.big_o(e.x ** e.i(4))])
    assert out["solutions"][0]["expr"] == want
    shifted_out = q.series_solve(e.x, e.x, e.i(1), e.i(1), e.i(2), 3)
    shifted = nodes(shifted_out["solutions"][0]["expr"])
    assert not any(n.node()[0] == "func" and n.node()[1] in ("ln", "log") for n in shifted)
    t = e.p.add([e.x, e.p.mul([e.i(-1), e.i(2)])])
    assert e.p.big_o(t ** e.i(3)) in shifted
    log = q.series_solve(e.x, e.x, e.i(1), e.x, e.i(0), 4)["solutions"][1]["expr"]
    assert e.p.func("ln", [e.x]) in nodes(log)


ERRORS = [
    ("irregular", lambda e: (e.x ** e.i(2), e.i(1), e.i(0)), "series_solve: irregular singular point (no Frobenius series)"),
    ("complex roots", lambda e: (e.x ** e.i(2), e.x, e.i(1)), "series_solve: irrational indicial roots are not handled"),
    ("D = 8", lambda e: (e.x ** e.i(2), e.x, e.i(-2)), "series_solve: irrational indicial roots are not handled"),
    ("p = 0", lambda e: (e.i(0), e.i(0), e.i(1)), "series_solve: leading coefficient p(x) is identically zero"),
    ("p = x^20", lambda e: (e.x ** e.i(20), e.i(0), e.i(1)), "series_solve: leading coefficient p(x) is identically zero"),
]


@pytest.mark.parametrize("name, build, message", ERRORS, ids=[c[0] for c in ERRORS])
def test_refused_points(env, name, build, message):
    p, qq, r = build(env)
    order = 2 if name == "p = x^20" else 6
    with pytest.raises(ValueError) as info:
        q.series_solve(env.x, p, qq, r, env.i(0), order)
    assert type(info.value) is ValueError and str(info.value) == message


def test_not_analytic_passes_the_series_error_on(env):
    e = env
    with pytest.raises(ValueError, match="^series_solve: not analytic at x\u2080: "):
        q.series_solve(e.x, e.i(1), q.log(e.x), e.i(1), e.i(0), 4)


@pytest.mark.parametrize("point", [lambda e: q.log(e.i(0)), lambda e: e.p.pos_infinity(), lambda e: e.i(0) ** e.i(-1)],
                         ids=["log 0", "infinity", "1/0"])
def test_a_point_without_a_value_is_refused(env, point):
    # Constant coefficients never look at the point, which would pass into
    # the answer.
    e = env
    with pytest.raises(ValueError, match="^series_solve: not analytic at x\u2080: x\u2080 has no value$"):
        q.series_solve(e.x, e.i(1), e.i(0), e.i(1), point(e), 3)


def test_order_is_capped(env):
    e = env
    with pytest.raises(ValueError) as info:
        q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), 10 ** 12)
    assert str(info.value) == "series_solve: order must be <= 249"
    assert len(q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), 249)["solutions"][0]["coeffs"]) == 249
    with pytest.raises(ValueError, match="^argument 'order': must be an integer from 0 to 249$"):
        q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), -1)


def test_arguments_and_pools(env):
    e = env
    assert q.series_solve.__text_signature__ == "(x, p, q, r, x0, order)"
    with pytest.raises(TypeError, match="argument 'p'"):
        q.series_solve(e.x, 1, e.i(0), e.i(1), e.i(0), 6)
    other = q.ExprPool()
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        q.series_solve(e.x, e.i(1), e.i(0), other.integer(1), e.i(0), 6)


def test_an_answer_holds_no_factor_1_and_no_sum_of_one_term(env):
    # The log solution's coefficient 1 and a base part of one term, and an
    # order 0 whose sum is O(1) alone.
    e = env
    solutions = q.series_solve(e.x, e.x, e.i(1), e.x, e.i(0), 4)["solutions"]
    solutions += q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), 0)["solutions"]
    for s in solutions:
        for n in nodes(s["expr"]):
            kind, *rest = n.node()
            if kind in ("add", "mul"):
                assert len(rest[0]) > 1 and e.i(1 if kind == "mul" else 0) not in rest[0], (str(s["expr"]), str(n))
