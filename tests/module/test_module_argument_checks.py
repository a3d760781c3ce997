"""Arguments every entry checks before the core sees them: all expressions
of one pool, variables that are symbols, integers within the range of their
parameter, and monomial orders by name."""

import warnings

import pytest

import quenlith as q

SAME_POOL = "^expressions must belong to the same ExprPool$"
POOL = "^expressions belong to different ExprPool instances"


class Env:
    def __init__(self):
        self.p, self.other = q.ExprPool(), q.ExprPool()
        p = self.p
        self.x, self.y, self.t, self.s = (p.symbol(n) for n in "xyts")
        self.a = self.other.symbol("a")  # of the other pool
        self.zero, self.one = p.integer(0), p.integer(1)

    def ode(self):
        return q.ODE([self.x], [self.x * self.t], self.t)


@pytest.fixture
def env():
    return Env()


def compiled(e, inputs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return q.compile_expr(e, inputs)


# (entry, call with one expression of the other pool, exception, message)
MIXED = [
    ("diff", lambda e: q.diff(e.x, e.a), ValueError, SAME_POOL),
    ("diff_forward", lambda e: q.diff_forward(e.x, e.a), ValueError, SAME_POOL),
    ("grad", lambda e: q.grad(e.x, [e.x, e.a]), ValueError, SAME_POOL),
    ("jacobian", lambda e: q.jacobian([e.x], [e.a]), ValueError, SAME_POOL),
    ("integrate", lambda e: q.integrate(e.x, e.a), ValueError, SAME_POOL),
    ("integrate_definite", lambda e: q.integrate_definite(e.x, e.x, e.zero, e.a), ValueError, SAME_POOL),
    ("series", lambda e: q.series(e.x, e.x, e.a, 3), ValueError, SAME_POOL),
    ("limit", lambda e: q.limit(e.x, e.x, e.a), ValueError, SAME_POOL),
    ("multilimit", lambda e: q.multilimit(e.x, e.x, e.y, e.zero, e.a), ValueError, SAME_POOL),
    ("asymptotic_expand", lambda e: q.asymptotic_expand(e.x, e.a, 2), ValueError, SAME_POOL),
    ("Fps.from_expr", lambda e: q.Fps.from_expr(q.exp(e.x), e.a, 6), q.PoolError, POOL),
    ("Fps.from_expr, expr", lambda e: q.Fps.from_expr(q.exp(e.a), e.x, 6), q.PoolError, POOL),
    ("sum_indefinite", lambda e: q.sum_indefinite(e.x, e.a), ValueError, SAME_POOL),
    ("sum_definite", lambda e: q.sum_definite(e.x, e.x, e.zero, e.a), ValueError, SAME_POOL),
    ("product_indefinite", lambda e: q.product_indefinite(e.x, e.a), ValueError, SAME_POOL),
    ("product_definite", lambda e: q.product_definite(e.x, e.x, e.one, e.a), ValueError, SAME_POOL),
    ("verify_wz_pair", lambda e: q.verify_wz_pair(e.x, e.x, e.y, e.a), ValueError, SAME_POOL),
    ("rsolve", lambda e: q.rsolve(e.x, e.a, "f"), ValueError, SAME_POOL),
    ("solve_linear_recurrence_homogeneous",
     lambda e: q.solve_linear_recurrence_homogeneous(e.x, [(1, 1)], [e.a]), ValueError, SAME_POOL),
    ("laplace_transform", lambda e: q.laplace_transform(e.t, e.t, e.a), ValueError, SAME_POOL),
    ("inverse_fourier_transform", lambda e: q.inverse_fourier_transform(e.x, e.a, e.t), ValueError, SAME_POOL),
    ("z_transform", lambda e: q.z_transform(e.x, e.a, e.s), ValueError, SAME_POOL),
    ("dsolve", lambda e: q.dsolve(e.y, e.x, e.y, [e.a]), ValueError, SAME_POOL),
    ("series_solve", lambda e: q.series_solve(e.x, e.one, e.zero, e.one, e.a, 3), ValueError, SAME_POOL),
    ("lower_to_first_order", lambda e: q.lower_to_first_order(e.x, e.x, 2, e.a), ValueError, SAME_POOL),
    ("subs", lambda e: q.subs(e.x, {e.x: e.a}), q.PoolError, POOL),
    ("atan2", lambda e: q.atan2(e.x, e.a), ValueError, SAME_POOL),
    ("piecewise", lambda e: q.piecewise([(e.p.gt(e.x, e.zero), e.x)], e.a), ValueError, SAME_POOL),
    ("Forall", lambda e: q.Forall(e.x, e.a), ValueError, SAME_POOL),
    ("make_rule", lambda e: q.make_rule(e.x, e.a), ValueError, SAME_POOL),
    ("match_pattern", lambda e: q.match_pattern(e.x, e.a), ValueError, SAME_POOL),
    ("simplify_with", lambda e: q.simplify_with(e.x, [q.make_rule(e.a, e.a)]), ValueError, SAME_POOL),
    ("solve", lambda e: q.solve([e.x - 1], [e.a]), ValueError, SAME_POOL),
    ("solve_numerical", lambda e: q.solve_numerical([e.x - 1], [e.a]), ValueError, SAME_POOL),
    ("diophantine", lambda e: q.diophantine(e.x - e.y, [e.x, e.a]), ValueError, SAME_POOL),
    ("triangularize", lambda e: q.triangularize([e.x - 1], [e.a]), ValueError, SAME_POOL),
    ("primary_decomposition", lambda e: q.primary_decomposition([e.x - 1], [e.a]), ValueError, SAME_POOL),
    ("radical", lambda e: q.radical([e.x, e.a], [e.x]), ValueError, SAME_POOL),
    ("GroebnerBasis.compute", lambda e: q.GroebnerBasis.compute([e.x - 1], [e.a]), ValueError, SAME_POOL),
    ("GroebnerBasis.compute_f5", lambda e: q.GroebnerBasis.compute_f5([e.x, e.a], [e.x]), ValueError, SAME_POOL),
    ("GroebnerBasis.contains", lambda e: q.GroebnerBasis.compute([e.x - 1], [e.x]).contains(e.a), q.PoolError, POOL),
    ("resultant", lambda e: q.resultant(e.x, e.a, e.x), ValueError, SAME_POOL),
    ("subresultant_prs", lambda e: q.subresultant_prs(e.x, e.x, e.a), ValueError, SAME_POOL),
    ("real_roots", lambda e: q.real_roots(e.x, e.a), ValueError, SAME_POOL),
    ("apart", lambda e: q.apart(e.x, e.a), ValueError, SAME_POOL),
    ("poly_normal", lambda e: q.poly_normal(e.x, [e.a]), ValueError, SAME_POOL),
    ("horner", lambda e: q.horner(e.x, e.a), ValueError, SAME_POOL),
    ("emit_c", lambda e: q.emit_c(e.x, e.a), ValueError, SAME_POOL),
    ("UniPoly.from_symbolic", lambda e: q.UniPoly.from_symbolic(e.x, e.a), ValueError, SAME_POOL),
    ("UniPoly.from_coefficients", lambda e: q.UniPoly.from_coefficients([e.one], e.a), q.PoolError, POOL),
    ("MultiPoly.from_symbolic", lambda e: q.MultiPoly.from_symbolic(e.x, [e.a]), ValueError, SAME_POOL),
    ("RationalFunction.from_symbolic", lambda e: q.RationalFunction.from_symbolic(e.x, e.a, [e.x]), ValueError,
     SAME_POOL),
    ("sparse_interp", lambda e: q.sparse_interp(lambda pt: 1, [e.x, e.a], 3, 3, 101), ValueError, SAME_POOL),
    ("cad_project", lambda e: q.cad_project([e.a], e.x), ValueError, "^cad_project expects all Expr in the same"),
    ("cad_lift", lambda e: q.cad_lift([e.a], e.x), ValueError, "^cad_lift expects all Expr in the same"),
    ("to_stablehlo", lambda e: q.to_stablehlo(e.x, [e.a]), ValueError, SAME_POOL),
    ("plot_svg", lambda e: q.plot_svg(e.x, e.a, 0.0, 1.0), ValueError, SAME_POOL),
    ("compile_expr", lambda e: compiled(e.x, [e.a]), ValueError, SAME_POOL),
    ("eval_expr", lambda e: q.eval_expr(e.x, {e.a: 1.0}), ValueError, SAME_POOL),
    ("interval_eval", lambda e: q.interval_eval(e.x, {e.a: q.ArbBall(1.0)}), ValueError, SAME_POOL),
    ("Matrix", lambda e: q.Matrix([[e.x, e.a]]), q.PoolError, POOL),
    ("Matrix +", lambda e: q.Matrix([[e.x]]) + q.Matrix([[e.a]]), q.PoolError, POOL),
    ("ODE", lambda e: q.ODE([e.x], [e.a], e.t), q.PoolError, POOL),
    ("ODE.with_ic", lambda e: e.ode().with_ic(e.x, e.a), q.PoolError, POOL),
    ("sensitivity_system", lambda e: q.sensitivity_system(e.ode(), [e.a]), ValueError, SAME_POOL),
    ("adjoint_system", lambda e: q.adjoint_system(e.ode(), [e.a]), ValueError, SAME_POOL),
    ("DAE.new", lambda e: q.DAE.new([e.x], [e.x], [e.a], e.t), q.PoolError, POOL),
    ("AcausalSystem.flatten", lambda e: q.AcausalSystem(e.p).flatten(e.a), q.PoolError, POOL),
    ("Event.new", lambda e: q.Event.new("e", e.x, [(e.x, e.a)]), q.PoolError, POOL),
    ("HybridODE.add_event", lambda e: q.HybridODE.new(e.ode()).add_event(q.Event.new("e", e.a, [])), q.PoolError,
     POOL),
    ("ExprPool.add", lambda e: e.p.add([e.x, e.a]), q.PoolError, POOL),
    ("Expr +", lambda e: e.x + e.a, q.PoolError, POOL),
]


@pytest.mark.parametrize("call, exc, message", [m[1:] for m in MIXED], ids=[m[0] for m in MIXED])
def test_expressions_of_another_pool_are_refused(env, call, exc, message):
    with pytest.raises(exc, match=message):
        call(env)


def test_a_variable_of_another_pool_is_not_read_as_one_of_this_pool(env):
    # Before, the id of `a` named `x` in the first pool: the series of exp(x)
    # came back as if `a` were x.
    with pytest.raises(q.PoolError):
        q.Fps.from_expr(q.exp(env.x), env.a, 6).coeffs(4)
    assert q.Fps.from_expr(q.exp(env.x), env.x, 6).coeffs(4) == [1, 1, q.Fps.exp_series().coeff(2), q.Fps.exp_series().coeff(3)]


# (entry, argument name, call with a variable that is not a symbol)
NOT_SYMBOL = [
    ("integrate, sum", "var", lambda e: q.integrate(e.x, e.x + 1)),
    ("integrate, integer", "var", lambda e: q.integrate(e.x, e.p.integer(2))),
    ("integrate_definite", "var", lambda e: q.integrate_definite(e.x, q.sin(e.x), e.zero, e.one)),
    ("diff", "var", lambda e: q.diff(e.x**2, e.x * e.y)),
    ("diff_forward", "var", lambda e: q.diff_forward(e.x**2, e.x**2)),
    ("grad", "vars", lambda e: q.grad(e.x * e.y, [e.x, e.y + 1])),
    ("jacobian", "x_vec", lambda e: q.jacobian([e.x], [e.x + 1])),
    ("series", "var", lambda e: q.series(e.x, e.x + 1, e.zero, 3)),
    ("limit", "var", lambda e: q.limit(e.x, e.x + 1, e.zero)),
    ("multilimit", "y", lambda e: q.multilimit(e.x, e.x, e.one, e.zero, e.zero)),
    ("asymptotic_expand", "var", lambda e: q.asymptotic_expand(e.x, e.x + 1, 2)),
    ("Fps.from_expr", "var", lambda e: q.Fps.from_expr(q.exp(e.x), e.x + 1, 6)),
    ("sum_indefinite", "k", lambda e: q.sum_indefinite(e.x, e.x + 1)),
    ("sum_definite", "k", lambda e: q.sum_definite(e.x, e.one, e.zero, e.y)),
    ("product_indefinite", "k", lambda e: q.product_indefinite(e.x, e.x * 2)),
    ("product_definite", "k", lambda e: q.product_definite(e.x, e.x + 1, e.one, e.y)),
    ("verify_wz_pair", "k", lambda e: q.verify_wz_pair(e.x, e.x, e.y, e.x + e.y)),
    ("rsolve", "n", lambda e: q.rsolve(e.x, e.x + 1, "f")),
    ("solve_linear_recurrence_homogeneous", "n",
     lambda e: q.solve_linear_recurrence_homogeneous(e.x + 1, [(1, 1)], [e.one])),
    ("laplace_transform", "s", lambda e: q.laplace_transform(e.t, e.t, e.s + 1)),
    ("fourier_transform", "x", lambda e: q.fourier_transform(e.x, e.x * 2, e.s)),
    ("inverse_z_transform", "z", lambda e: q.inverse_z_transform(e.x, e.one, e.t)),
    ("dsolve", "y", lambda e: q.dsolve(e.y, e.x, e.y + 1, [e.s])),
    ("dsolve, derivative", "derivs", lambda e: q.dsolve(e.y, e.x, e.y, [e.s * 2])),
    ("series_solve", "x", lambda e: q.series_solve(e.x + 1, e.one, e.zero, e.one, e.zero, 3)),
    ("cad_project", "elim_var", lambda e: q.cad_project([e.x], e.x + 1)),
    ("cad_lift", "main_var", lambda e: q.cad_lift([e.x], e.one)),
    ("plot_svg", "var", lambda e: q.plot_svg(e.x, e.x + 1, 0.0, 1.0)),
]


@pytest.mark.parametrize("name, call", [m[1:] for m in NOT_SYMBOL], ids=[m[0] for m in NOT_SYMBOL])
def test_variables_that_are_not_symbols_are_type_errors(env, name, call):
    with pytest.raises(TypeError, match=f"^argument '{name}': expected a symbol, got "):
        call(env)


def test_a_variable_that_is_a_symbol_still_works(env):
    x = env.x
    r = q.integrate(x, x).value
    assert q.diff(r, x).value == q.simplify(x).value
    assert q.jacobian([x * env.y], [x, env.y]).to_list() == [[env.y, x]]


U64 = "0 to 18446744073709551615"

PREC = "1 to 2147483391"
PRIME = "2 to 18446744073709551615"

# (entry, argument name, its range, call with an integer outside it). The
# range is what the callee takes, not the width of the integer it is held in:
# the width only where the callee has no other bound.
OUT_OF_RANGE = [
    # The range of a series order is that of the expansion.
    ("series", "order", "1 to 256", lambda e: q.series(e.x, e.x, e.zero, -1)),
    ("series, past 32 bits", "order", "1 to 256", lambda e: q.series(e.x, e.x, e.zero, 2**32)),
    ("asymptotic_expand", "n_terms", "1 to 18446744073709551615", lambda e: q.asymptotic_expand(e.x, e.x, -3)),
    ("Fps.coeff", "n", "0 to 10000", lambda e: q.Fps.x().coeff(2**64)),
    ("Fps.coeffs", "n", "0 to 10000", lambda e: q.Fps.x().coeffs(-1)),
    ("Fps.to_expr", "order", "0 to 10000", lambda e: q.Fps.x().to_expr(e.x, 2**32)),
    ("Fps.from_expr", "order", "0 to 256", lambda e: q.Fps.from_expr(e.x, e.x, -1)),
    ("ExprPool.float", "prec", PREC, lambda e: e.p.float(1.0, -1)),
    ("ArbBall", "prec", PREC, lambda e: q.ArbBall(1.0, prec=-1)),
    ("interval_eval", "prec", PREC, lambda e: q.interval_eval(e.x, {e.x: q.ArbBall(1.0)}, prec=-1)),
    ("plot_svg n_pts", "n_pts", "0 to 1000000", lambda e: q.plot_svg(e.x, e.x, 0.0, 1.0, n_pts=-1)),
    ("plot_svg width", "width", "1 to 4294967295", lambda e: q.plot_svg(e.x, e.x, 0.0, 1.0, width=-1)),
    ("series_solve", "order", "0 to 249",
     lambda e: q.series_solve(e.x, e.one, e.zero, e.one, e.zero, -1)),
    ("lower_to_first_order", "order", "1 to 10000", lambda e: q.lower_to_first_order(e.x, -e.x, -1, e.t)),
    ("solve_numerical", "max_bezout_paths", "0 to 1000000", lambda e: q.solve_numerical([e.x], [e.x], max_bezout_paths=-1)),
    ("solve_numerical certify_prec_bits", "certify_prec_bits", "1 to 2147483647",
     lambda e: q.solve_numerical([e.x], [e.x], certify_prec_bits=-1)),
    ("rosenfeld_groebner", "max_prolong_rounds", "0 to 64",
     lambda e: q.rosenfeld_groebner(q.DAE.new([e.x], [e.x], [e.y], e.t), max_prolong_rounds=-1)),
    ("guess_relation", "max_abs_coeff", "0 to 340282366920938463463374607431768211455",
     lambda e: q.guess_relation([1.0, 2.0], max_abs_coeff=2**128)),
    ("guess_relation precision_bits", "precision_bits", "64 to 4294967295",
     lambda e: q.guess_relation([1.0, 2.0], precision_bits=-1)),
    ("nt_nthroot_mod", "k", "1 to 18446744073709551615", lambda e: q.nt_nthroot_mod(4, -1, 7)),
    ("factor_univariate_mod_p", "modulus", PRIME, lambda e: q.factor_univariate_mod_p([1, 0, 1], -1)),
    ("modular_reduce", "p", PRIME, lambda e: q.modular_reduce(q.MultiPoly.from_symbolic(e.x + 1, [e.x]), -1)),
    ("modular_lift_crt", "primes", PRIME, lambda e: q.modular_lift_crt([], [-1])),
    ("sparse_interp_univariate", "prime", PRIME, lambda e: q.sparse_interp_univariate(lambda v: v, 3, -1)),
    ("sparse_interp", "prime", PRIME, lambda e: q.sparse_interp(lambda v: v[0], [e.x], 3, 3, -1)),
    ("EgraphConfig", "explore_iters", U64, lambda e: q.EgraphConfig(explore_iters=-1)),
    ("EgraphConfig node_limit", "node_limit", U64, lambda e: q.EgraphConfig(node_limit=-1)),
]


@pytest.mark.parametrize("name, bounds, call", [m[1:] for m in OUT_OF_RANGE], ids=[m[0] for m in OUT_OF_RANGE])
def test_integers_out_of_range_name_the_argument_and_its_range(env, name, bounds, call):
    with pytest.raises(ValueError, match=f"^argument '{name}': must be an integer from {bounds}$"):
        call(env)


ORDERS = "\\(expected \"lex\", \"grlex\" or \"grevlex\"\\)$"


@pytest.mark.parametrize("entry", ["compute", "compute_f5", "dae_index_reduce", "rosenfeld_groebner"])
@pytest.mark.parametrize("bad", ["bogus", "deglex", ""])
def test_unknown_monomial_orders_list_the_orders(env, entry, bad):
    x, y = env.x, env.y
    calls = {
        "compute": lambda: q.GroebnerBasis.compute([x - y], [x, y], bad),
        "compute_f5": lambda: q.GroebnerBasis.compute_f5([x - y], [x, y], bad),
        "dae_index_reduce": lambda: q.dae_index_reduce(q.DAE.new([x], [x], [y], env.t), bad),
        "rosenfeld_groebner": lambda: q.rosenfeld_groebner(q.DAE.new([x], [x], [y], env.t), bad),
    }
    with pytest.raises(ValueError, match=f"^argument 'order': unknown monomial order '{bad}' {ORDERS}"):
        calls[entry]()


@pytest.mark.parametrize("name", [None, "lex", "LEX", "grlex", "GrLex", "grevlex", "degrevlex"])
def test_known_monomial_orders_are_taken_in_any_case(env, name):
    x, y = env.x, env.y
    b = q.GroebnerBasis.compute([x**2 - y, y**2 - 1], [x, y], name)
    assert b.contains(x**4 - 1) and not b.contains(x - 1)
