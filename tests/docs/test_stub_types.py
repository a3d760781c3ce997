"""The types of the stub python/quenlith.pyi: a type checker finds with them the
mistakes of a sample program and nothing else, the table they come from
(scripts/reference_types.py) covers the module exactly, and the module's
results are of the types the stub announces."""
import importlib.util
import os
import re
import subprocess
import sys
import types
import typing
import warnings
from fractions import Fraction
from pathlib import Path

import pytest

import quenlith

ROOT = Path(__file__).resolve().parents[2]
SAMPLE = Path(__file__).resolve().parent / "stub_sample.py"


def load(name):
    spec = importlib.util.spec_from_file_location(name, ROOT / "scripts" / f"{name}.py")
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


GEN = load("gen_stubs")
TABLE = load("reference_types")


def test_the_sample_program_checks_with_exactly_its_mistakes():
    pytest.importorskip("mypy")
    env = dict(os.environ, MYPYPATH=str(ROOT / "python"))
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull,
                          "--config-file", os.devnull, SAMPLE.name], cwd=SAMPLE.parent, env=env,
                         capture_output=True, text=True, timeout=300)
    reported = set(re.findall(r"^stub_sample\.py:(\d+): error: .*\[([\w-]+)\]$", run.stdout, re.M))
    lines = SAMPLE.read_text(encoding="utf-8").splitlines()
    marked = {(str(i), m.group(1)) for i, line in enumerate(lines, 1)
              if (m := re.search(r"# mistake: ([\w-]+)$", line))}
    assert len(marked) >= 10
    assert reported == marked, run.stdout
    # Results are typed: no call of the sample gives Any.
    revealed = re.findall(r'note: Revealed type is "(.*)"', run.stdout)
    assert len(revealed) == 2 and not any("Any" in r for r in revealed), revealed


def test_the_ordinary_use_of_the_sample_runs():
    # The lines the checker passes are real use of the module, not only of the stub.
    text = SAMPLE.read_text(encoding="utf-8").split("# Not run")[0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        exec(compile(text, str(SAMPLE), "exec"), {"__name__": "stub_sample"})


def test_every_function_method_and_property_has_a_type_and_no_other_name_has_one():
    assert GEN.type_problems(quenlith, TABLE.TYPES) == []


def test_the_check_names_a_missing_a_stale_a_misnamed_and_an_unreadable_entry():
    table = dict(TABLE.TYPES)
    del table["diff"]
    table["no_such_function"] = "() -> int"
    table["series"] = "(expr: Expr, var: Expr, at: Expr, order: int) -> Series"
    table["limit"] = "(expr: Expr, var: Expr, point, dir: str | None) -> Expr"
    table["Matrix.rows"] = "() -> int"
    problems = GEN.type_problems(quenlith, table)
    assert "no type for `diff`" in problems
    assert "type of `no_such_function`, which the module lacks" in problems
    assert any(p.startswith("the entry of `series` names the parameters") for p in problems)
    assert any(p.startswith("the entry of `limit` cannot be read") for p in problems)
    assert "`Matrix.rows` is a property: its entry is a type, not a signature" in problems
    assert len(problems) == 5, problems


def test_the_generator_refuses_a_table_that_disagrees(monkeypatch):
    bad = types.SimpleNamespace(**{k: getattr(TABLE, k) for k in ("DEFINITIONS", "CODED_ATTRIBUTES")},
                                TYPES={k: v for k, v in TABLE.TYPES.items() if k != "integrate"})
    monkeypatch.setattr(GEN, "load_table", lambda: bad)
    with pytest.raises(SystemExit, match="no type for `integrate`"):
        GEN.render(quenlith)


# ---- results against the annotations --------------------------------------

def namespace():
    """The names the annotations use: the module's and the stub's own aliases."""
    ns = {name: getattr(quenlith, name) for name in quenlith.__all__}
    exec(TABLE.DEFINITIONS, ns)
    return ns


NS = namespace()


def result_type(key):
    entry = TABLE.TYPES[key]
    if isinstance(entry, list):
        texts = [GEN.table_signature(e)[1] for e in entry]
        return typing.Union[tuple(eval(t, NS) for t in texts)]
    kind = GEN.typed_names(quenlith)[key][0]
    return eval(entry if kind == "property" else GEN.table_signature(entry)[1], NS)


def conforms(value, tp) -> bool:
    """Whether `value` is of the annotated type `tp`, items of containers included."""
    if tp is None or tp is type(None):
        return value is None
    origin, args = typing.get_origin(tp), typing.get_args(tp)
    if origin in (typing.Union, types.UnionType):
        return any(conforms(value, a) for a in args)
    if origin is typing.Literal:
        return any(type(value) is type(a) and value == a for a in args)
    if typing.is_typeddict(tp):
        hints = typing.get_type_hints(tp)
        return (isinstance(value, dict) and tp.__required_keys__ <= value.keys() <= hints.keys()
                and all(conforms(v, hints[k]) for k, v in value.items()))
    if origin is list:
        return isinstance(value, list) and all(conforms(v, args[0]) for v in value)
    if origin is dict:
        return isinstance(value, dict) and all(conforms(k, args[0]) and conforms(v, args[1]) for k, v in value.items())
    if origin is tuple:
        if not isinstance(value, tuple):
            return False
        if len(args) == 2 and args[1] is Ellipsis:
            return all(conforms(v, args[0]) for v in value)
        return len(value) == len(args) and all(map(conforms, value, args))
    if tp in (int, float, str):
        return type(value) is tp
    return isinstance(value, tp)


@pytest.fixture(scope="module")
def env():
    p = quenlith.ExprPool()
    e = types.SimpleNamespace(p=p, i=p.integer, q=quenlith)
    for v in "xyztkn":
        setattr(e, v, p.symbol(v))
    i, x, y = e.i, e.x, e.y
    e.m = quenlith.Matrix([[i(2), i(1)], [i(1), i(2)]])
    e.uni = quenlith.UniPoly.from_symbolic(x ** 2 - 1, x)
    e.multi = quenlith.MultiPoly.from_symbolic(2 * x ** 2 * y - 2 * y, [x, y])
    e.ode = quenlith.ODE([x], [-e.t * x], e.t)
    dx, dy = p.symbol("dx"), p.symbol("dy")
    e.dae = quenlith.DAE.new([dx - y, x ** 2 + y ** 2 - 1], [x, y], [dx, dy], e.t)
    e.rg = quenlith.rosenfeld_groebner(e.dae)
    e.reduction = quenlith.dae_index_reduce(e.dae)
    e.basis = quenlith.GroebnerBasis.compute([x ** 2 - y], [x, y])
    e.chain = quenlith.triangularize([x ** 2 - 1, y - x], [x, y])[0]
    e.component = quenlith.primary_decomposition([x ** 2 * y], [x, y])[0]
    e.certified = quenlith.solve_numerical([x ** 2 - 2], [x])[0]
    e.roots = quenlith.real_roots(x ** 2 - 2, x)
    e.fp = quenlith.modular_reduce(e.multi, 7)
    e.ball = quenlith.ArbBall(1.0, 0.25)
    e.cache = quenlith.CompileCache()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        e.fn = quenlith.compile_expr(x * y, [x, y])
    e.event = quenlith.Event.new("hit", x, [(x, -x)])
    e.hybrid = quenlith.HybridODE.new(e.ode).add_event(e.event)
    e.sens = quenlith.sensitivity_system(quenlith.ODE([x], [-e.k * x], e.t), [e.k])
    e.reg = quenlith.PrimitiveRegistry()
    e.dr = quenlith.simplify(x + x)
    e.dio = [quenlith.diophantine(eq, [x, y]) for eq in
             (3 * x + 5 * y - 7, x ** 2 - 2 * y ** 2 - 1, x ** 2 - 2 * y ** 2 - 7, x ** 2 + y ** 2 - 25,
              x ** 2 + y ** 2 + 1)]
    return e


# A call of each name that is cheap, or of a few for a member: the result is
# checked against the stub's annotation of that name.
CALLS = [
    ("version", lambda e: e.q.version()),
    ("_derived_result_context_simplify", lambda e: e.q._derived_result_context_simplify(e.q.diff(e.x * e.x, e.x))),
    ("simplify_egraph", lambda e: e.q.simplify_egraph(e.x + e.x)),
    ("simplify_egraph_with", lambda e: e.q.simplify_egraph_with(e.x + e.x, e.q.EgraphConfig(node_limit=100))),
    ("EgraphConfig.node_limit", lambda e: e.q.EgraphConfig(node_limit=100).node_limit),
    ("EgraphConfig.iter_limit", lambda e: e.q.EgraphConfig().iter_limit),
    ("EgraphConfig.shrink_iters", lambda e: e.q.EgraphConfig().shrink_iters),
    ("EgraphConfig.disjoint_schedule", lambda e: e.q.EgraphConfig().disjoint_schedule),
    ("simplify_with", lambda e: e.q.simplify_with(e.x, [e.q.make_rule(e.x, e.y)])),
    ("diff", lambda e: e.q.diff(e.x ** 3, e.x)),
    ("integrate", lambda e: e.q.integrate(e.x * e.q.exp(e.x), e.x)),
    ("integrate_definite", lambda e: e.q.integrate_definite(e.x, e.x, e.i(0), e.i(1))),
    ("apart", lambda e: e.q.apart(1 / (e.x ** 2 - 1), e.x)),
    ("series", lambda e: e.q.series(e.q.cos(e.x), e.x, e.i(0), 6)),
    ("limit", lambda e: e.q.limit(e.q.sin(e.x) / e.x, e.x, e.i(0), "+")),
    ("sum_definite", lambda e: e.q.sum_definite(e.k, e.k, e.i(1), e.n)),
    ("product_indefinite", lambda e: e.q.product_indefinite(e.k, e.k)),
    ("solve_linear_recurrence_homogeneous",
     lambda e: e.q.solve_linear_recurrence_homogeneous(e.n, [(1, 1), (-1, 1)], [e.i(2)])),
    ("rsolve", lambda e: e.q.rsolve(e.p.func("a", [e.n + 1]) - 2 * e.p.func("a", [e.n]), e.n, "a", {0: e.i(1)})),
    ("verify_wz_pair", lambda e: e.q.verify_wz_pair(e.x, e.x, e.n, e.k)),
    ("match_pattern", lambda e: e.q.match_pattern(e.p.symbol("a") + e.y, e.x + e.y)),
    ("make_rule", lambda e: e.q.make_rule(e.x, e.y)),
    ("subs", lambda e: e.q.subs(e.x ** 2, {e.x: Fraction(1, 2)})),
    ("elliptic_e", lambda e: e.q.elliptic_e(e.x)),
    ("dsolve", lambda e: e.q.dsolve(e.p.symbol("dy") - e.y, e.x, e.y, [e.p.symbol("dy")])),
    ("laplace_transform", lambda e: e.q.laplace_transform(e.q.exp(-e.t), e.t, e.p.symbol("s"))),
    ("multilimit", lambda e: e.q.multilimit(e.x * e.y / (e.x ** 2 + e.y ** 2), e.x, e.y, e.i(0), e.i(0))),
    ("multilimit", lambda e: e.q.multilimit(e.x + e.y, e.x, e.y, e.i(0), e.i(0))),
    ("asymptotic_expand", lambda e: e.q.asymptotic_expand(1 / (e.x + 1), e.x, 3)),
    ("series_solve", lambda e: e.q.series_solve(e.x, e.i(1), e.i(0), e.i(1), e.i(0), 4)),
    ("series_solve", lambda e: e.q.series_solve(e.x, e.x ** 2, e.x, e.x ** 2 - 1, e.i(0), 4)),
    ("Fps.from_poly", lambda e: e.q.Fps.from_poly([1, (1, 2), "3"])),
    ("Fps.coeff", lambda e: e.q.Fps.exp_series().coeff(3)),
    ("Fps.coeffs", lambda e: e.q.Fps.from_poly([1, (1, 2)]).coeffs(3)),
    ("Fps.to_expr", lambda e: e.q.Fps.exp_series().to_expr(e.x, 3)),
    ("Fps.revert", lambda e: e.q.Fps.sin_series().revert()),
    ("Domain.__int__", lambda e: int(e.q.Domain.Positive)),
    ("Domain.__eq__", lambda e: e.q.Domain.Real == 0),
    ("ExprPool.__enter__", lambda e: e.p.__enter__()),
    ("ExprPool.__exit__", lambda e: e.p.__exit__(None, None, None)),
    ("ExprPool.integer", lambda e: e.p.integer(2 ** 100)),
    ("ExprPool.rational", lambda e: e.p.rational(2, 4)),
    ("ExprPool.float", lambda e: e.p.float(Fraction(1, 3), 80)),
    ("ExprPool.pred_and", lambda e: e.p.pred_and([e.p.lt(e.x, e.y), e.p.pred_true()])),
    ("Expr.__hash__", lambda e: hash(e.x)),
    ("Expr.__eq__", lambda e: e.x == 1),
    ("Expr.__add__", lambda e: e.x + Fraction(1, 3)),
    ("Expr.__rtruediv__", lambda e: 1.5 / e.x),
    ("Expr.__pow__", lambda e: e.x ** e.y),
    ("Expr.display_latex", lambda e: (e.x ** 2 / e.y).display_latex()),
    ("Expr.display_unicode", lambda e: (e.x ** 2).display_unicode()),
    ("Expr.node_tag", lambda e: e.i(3).node_tag()),
    ("Expr.node", lambda e: (e.x + e.y).node()),
    ("Expr.node", lambda e: e.q.piecewise([(e.p.lt(e.x, e.i(0)), -e.x)], e.x).node()),
    ("Expr.node", lambda e: e.p.rational(1, 3).node()),
    ("DerivedResult.__bool__", lambda e: bool(e.dr)),
    ("DerivedResult.__eq__", lambda e: e.dr == e.dr.value),
    ("DerivedResult.value", lambda e: e.dr.value),
    ("DerivedResult.derivation", lambda e: e.dr.derivation),
    ("DerivedResult.steps", lambda e: e.q.simplify_log_exp(e.q.log(e.x * e.y)).steps),
    ("DerivedResult.certificate", lambda e: e.dr.certificate),
    ("DerivedResult.certificate", lambda e: e.q.simplify(e.x).certificate),
    ("Series.expr", lambda e: e.q.series(e.q.sin(e.x), e.x, e.i(0), 4).expr),
    ("UniPoly.__pow__", lambda e: e.uni ** 2),
    ("UniPoly.__mod__", lambda e: e.uni % e.q.UniPoly.from_symbolic(e.x - 2, e.x)),
    ("UniPoly.from_coefficients", lambda e: e.q.UniPoly.from_coefficients([e.i(1), e.i(2)], e.x)),
    ("UniPoly.degree", lambda e: e.uni.degree()),
    ("UniPoly.coefficients", lambda e: e.uni.coefficients()),
    ("UniPoly.factor_z", lambda e: e.uni.factor_z()),
    ("UniPolyFactorization.factor_list", lambda e: e.uni.factor_z().factor_list()),
    ("UniPolyFactorization.unit", lambda e: e.uni.factor_z().unit),
    ("MultiPoly.__mul__", lambda e: e.multi * e.multi),
    ("MultiPoly.total_degree", lambda e: e.multi.total_degree()),
    ("MultiPoly.integer_content", lambda e: e.multi.integer_content()),
    ("MultiPolyFactorization.factor_list", lambda e: e.multi.factor_z().factor_list()),
    ("UniPolyFactorModP.factor_list", lambda e: e.q.factor_univariate_mod_p([1, 0, 1], 5).factor_list()),
    ("UniPolyFactorModP.modulus", lambda e: e.q.factor_univariate_mod_p([1, 0, 1], 5).modulus),
    ("RationalFunction.__new__", lambda e: e.q.RationalFunction(e.uni, e.q.UniPoly.from_symbolic(e.x + 3, e.x))),
    ("RationalFunction.__truediv__",
     lambda e: e.q.RationalFunction.from_symbolic(e.x, e.y, [e.x, e.y]) / e.q.RationalFunction.from_symbolic(
         e.y, e.x + 1, [e.x, e.y])),
    ("RationalFunction.numer", lambda e: e.q.RationalFunction.from_symbolic(e.x, e.y, [e.x, e.y]).numer()),
    ("grad", lambda e: e.q.grad(e.x * e.y, [e.x, e.y])),
    ("jacobian", lambda e: e.q.jacobian([e.x * e.y], [e.x, e.y])),
    ("Matrix.__matmul__", lambda e: e.m @ e.m),
    ("Matrix.shape", lambda e: e.m.shape()),
    ("Matrix.get", lambda e: e.m.get(1, 0)),
    ("Matrix.det", lambda e: e.m.det()),
    ("Matrix.characteristic_polynomial_lambda_minus_m", lambda e: e.m.characteristic_polynomial_lambda_minus_m()),
    ("Matrix.eigenvals", lambda e: e.m.eigenvals()),
    ("Matrix.eigenvects", lambda e: e.m.eigenvects()),
    ("Matrix.diagonalize", lambda e: e.m.diagonalize()),
    ("Matrix.nullspace", lambda e: e.q.Matrix([[e.i(1), e.i(2)], [e.i(2), e.i(4)]]).nullspace()),
    ("Matrix.rank", lambda e: e.m.rank()),
    ("Matrix.row_space", lambda e: e.m.row_space()),
    ("Matrix.lu", lambda e: e.m.lu()),
    ("Matrix.qr", lambda e: e.m.qr()),
    ("Matrix.cholesky", lambda e: e.m.cholesky()),
    ("Matrix.jordan_form", lambda e: e.m.jordan_form()),
    ("Matrix.rational_canonical_form", lambda e: e.m.rational_canonical_form()),
    ("Matrix.minimal_polynomial", lambda e: e.m.minimal_polynomial()),
    ("Matrix.matrix_exp", lambda e: e.m.matrix_exp()),
    ("Matrix.inverse", lambda e: e.m.inverse()),
    ("Matrix.to_list", lambda e: e.m.to_list()),
    ("Matrix.rows", lambda e: e.m.rows),
    ("ODE.with_ic", lambda e: e.ode.with_ic(e.x, e.i(1))),
    ("ODE.order", lambda e: e.ode.order()),
    ("ODE.is_autonomous", lambda e: e.ode.is_autonomous()),
    ("ODE.derivatives", lambda e: e.ode.derivatives()),
    ("ODE.simplify_rhs", lambda e: e.ode.simplify_rhs()),
    ("lower_to_first_order", lambda e: e.q.lower_to_first_order(e.x, -e.x, 2, e.t)),
    ("DAE.n_equations", lambda e: e.dae.n_equations()),
    ("pantelides", lambda e: e.q.pantelides(e.dae)),
    ("AcausalSystem.flatten", lambda e: e.q.AcausalSystem(e.p).flatten(e.t)),
    ("resistor", lambda e: e.q.resistor("R1", e.p.symbol("R"))),
    ("SensitivitySystem.extended_ode", lambda e: e.sens.extended_ode),
    ("SensitivitySystem.n_params", lambda e: e.sens.n_params),
    ("adjoint_system", lambda e: e.q.adjoint_system(e.ode, [e.x])),
    ("Event.rising", lambda e: e.q.Event.new("up", e.x, []).rising()),
    ("HybridODE.n_events", lambda e: e.hybrid.n_events()),
    ("HybridODE.guards", lambda e: e.hybrid.guards()),
    ("eval_expr", lambda e: e.q.eval_expr(e.q.simplify(e.x * e.y), {e.x: 2, e.y: Fraction(1, 2)})),
    ("jit_is_available", lambda e: e.q.jit_is_available()),
    ("CompiledFn.__call__", lambda e: e.fn((1.0, 2.0))),
    ("CompiledFn.call_batch_raw", lambda e: e.fn.call_batch_raw([1.0, 2.0, 3.0, 4.0], 2, 2)),
    ("CompiledFn.n_inputs", lambda e: e.fn.n_inputs),
    ("CompileCache.compile", lambda e: e.cache.compile(e.x + e.y, [e.x, e.y])),
    ("CompileCache.contains", lambda e: e.cache.contains(e.x, [e.x])),
    ("CompileCache.stats", lambda e: e.cache.stats()),
    ("CompileCache.len", lambda e: e.cache.len),
    ("CompileCache.clear", lambda e: e.q.CompileCache().clear()),
    ("ArbBall.__truediv__", lambda e: e.ball / e.q.ArbBall(2.0)),
    ("ArbBall.contains", lambda e: e.ball.contains(1)),
    ("ArbBall.sqrt", lambda e: e.ball.sqrt()),
    ("ArbBall.lo", lambda e: e.ball.lo),
    ("interval_eval", lambda e: e.q.interval_eval(e.x * e.x, {e.x: e.ball})),
    ("emit_c", lambda e: e.q.emit_c(e.x ** 2 + 1, e.x)),
    ("horner", lambda e: e.q.horner(e.x ** 2 + e.x, e.x)),
    ("poly_normal", lambda e: e.q.poly_normal(e.x * (e.x + 1), [e.x])),
    ("PrimitiveRegistry.default_registry", lambda e: e.q.PrimitiveRegistry.default_registry()),
    ("PrimitiveRegistry.capabilities", lambda e: e.reg.capabilities("sin")),
    ("PrimitiveRegistry.coverage_report", lambda e: e.reg.coverage_report()),
    ("PrimitiveRegistry.coverage_report_markdown", lambda e: e.reg.coverage_report_markdown()),
    ("satisfiable", lambda e: e.q.satisfiable(e.p.lt(e.x, e.i(0)))),
    ("satisfiable", lambda e: e.q.satisfiable(e.q.And(e.p.lt(e.x, e.i(0)), e.p.gt(e.x, e.i(0))))),
    ("decide", lambda e: e.q.decide(e.q.Exists(e.x, e.p.pred_eq(e.x ** 2, e.i(2))))),
    ("decide", lambda e: e.q.decide(e.q.Forall(e.x, e.p.ge(e.x ** 2, e.i(0))))),
    ("cad_project", lambda e: e.q.cad_project([e.x ** 2 + e.y ** 2 - 1], e.y)),
    ("cad_lift", lambda e: e.q.cad_lift([e.x ** 2 - 2], e.x)),
    ("to_lean", lambda e: e.q.to_lean(e.dr)),
    ("to_stablehlo", lambda e: e.q.to_stablehlo(e.x * e.y, [e.x, e.y])),
    ("GbPoly.n_vars", lambda e: e.chain.polys()[0].n_vars()),
    ("GroebnerBasis.__len__", lambda e: len(e.basis)),
    ("GroebnerBasis.compute_raw", lambda e: e.q.GroebnerBasis.compute_raw(e.chain.polys(), "grevlex")),
    ("GroebnerBasis.reduce", lambda e: e.basis.reduce(e.chain.polys()[0])),
    ("GroebnerBasis.contains", lambda e: e.basis.contains(e.x ** 2 - e.y)),
    ("RosenfeldGroebnerResult.final_basis", lambda e: e.rg.final_basis()),
    ("RosenfeldGroebnerResult.prolongation_rounds", lambda e: e.rg.prolongation_rounds),
    ("DaeIndexReduction.dae", lambda e: e.reduction.dae()),
    ("DaeIndexReduction.rosenfeld_groebner_result", lambda e: e.reduction.rosenfeld_groebner_result()),
    ("PrimaryComponent.associated_prime", lambda e: e.component.associated_prime()),
    ("RegularChain.polys", lambda e: e.chain.polys()),
    ("RegularChain.n_vars", lambda e: e.chain.n_vars),
    ("CertifiedSolution.to_dict", lambda e: e.certified.to_dict()),
    ("CertifiedSolution.enclosures", lambda e: e.certified.enclosures()),
    ("CertifiedSolution.coordinates", lambda e: e.certified.coordinates),
    ("CertifiedSolution.smale_alpha", lambda e: e.certified.smale_alpha),
    ("solve", lambda e: e.q.solve([e.x ** 2 - 2], [e.x])),
    ("solve", lambda e: e.q.solve([e.x ** 2 - e.y], [e.x, e.y])),
    ("solve", lambda e: e.q.solve([e.x ** 2 - 2], [e.x], numeric=True)),
    ("solve", lambda e: e.q.solve([e.x ** 2 - 2], [e.x], method="homotopy")),
    ("radical", lambda e: e.q.radical([e.x ** 2], [e.x])),
    ("resultant", lambda e: e.q.resultant(e.x ** 2 - e.y, e.x - 1, e.x)),
    ("subresultant_prs", lambda e: e.q.subresultant_prs(e.x ** 2 - 1, e.x - 1, e.x)),
    ("sparse_interp_univariate", lambda e: e.q.sparse_interp_univariate(lambda v: 3 * v * v, 3, 101)),
    ("sparse_interp", lambda e: e.q.sparse_interp(lambda pt: pt[0] * pt[1], [e.x, e.y], 2, 2, 101)),
    ("gcd_sparse", lambda e: e.q.gcd_sparse(e.multi, e.q.MultiPoly.from_symbolic(e.y, [e.x, e.y]), 4, 4)),
    ("RootInterval.lo_exact", lambda e: e.roots[0].lo_exact()),
    ("RootInterval.hi", lambda e: e.roots[0].hi),
    ("refine_root", lambda e: e.q.refine_root(e.x ** 2 - 2, e.roots[1], e.x)),
    ("lat_lll_reduce_rows", lambda e: e.q.lat_lll_reduce_rows([[1, 2], [3, 4]], 3, 4)),
    ("guess_relation", lambda e: e.q.guess_relation(["1.0", 2.0])),
    ("guess_relation", lambda e: e.q.guess_relation([1.0, 2 ** 0.5])),
    ("MultiPolyFp.terms", lambda e: e.fp.terms),
    ("MultiPolyFp.total_degree", lambda e: e.fp.total_degree()),
    ("modular_lift_crt", lambda e: e.q.modular_lift_crt([e.fp], [7])),
    ("modular_rational_reconstruction", lambda e: e.q.modular_rational_reconstruction("5", "101")),
    ("modular_mignotte_bound", lambda e: e.q.modular_mignotte_bound(e.multi)),
    ("modular_select_lucky_prime", lambda e: e.q.modular_select_lucky_prime("6", [5])),
    ("DirichletChi.eval", lambda e: e.q.DirichletChi("15").eval(2)),
    ("DirichletChi.conductor", lambda e: e.q.DirichletChi(15).conductor),
    ("nt_isprime", lambda e: e.q.nt_isprime("97")),
    ("nt_factorint", lambda e: e.q.nt_factorint(-360)),
    ("nt_nextprime", lambda e: e.q.nt_nextprime(100, proved=False)),
    ("nt_jacobi", lambda e: e.q.nt_jacobi(2, 15)),
    ("nt_nthroot_mod", lambda e: e.q.nt_nthroot_mod(2, 2, 7)),
    ("nt_discrete_log", lambda e: e.q.nt_discrete_log(2, 3, 7)),
    ("plot_svg", lambda e: e.q.plot_svg(e.x ** 2, e.x, 0, 1.0, n_pts=20)),
    ("plot_dot", lambda e: e.q.plot_dot(e.x + 1)),
]
# The members of each kind of diophantine answer, every kind in turn.
CALLS += [(f"DiophantineSolution.{field}", lambda e, field=field: [getattr(d, field) for d in e.dio])
          for field in ("kind", "parameter", "parametric", "points", "pell_d", "fundamental", "pell_n",
                        "pell_particular", "pell_unit")]


@pytest.mark.parametrize("key, call", CALLS, ids=[f"{k}-{n}" for n, (k, _) in enumerate(CALLS)])
def test_results_are_of_the_annotated_type(env, key, call):
    tp = result_type(key)
    value = call(env)
    if key.startswith("DiophantineSolution."):
        assert all(conforms(v, tp) for v in value), (key, value, tp)
    else:
        assert conforms(value, tp), (key, value, tp)


def test_the_type_check_of_results_refuses_a_wrong_result():
    # The checker of the table above is itself a check: it must refuse the
    # mistakes a wrong annotation would hide.
    p = quenlith.ExprPool()
    x = p.symbol("x")
    cases = [
        (quenlith.integrate(x, x), quenlith.Expr),
        ((1, [("2", "3")]), tuple[int, list[tuple[str, int]]]),
        ({"rule": "r", "before": "a", "after": "b"}, NS["_Step"]),
        ({x: 1}, dict[quenlith.Expr, float]),
        ([x, 1], list[quenlith.Expr]),
        ("value", typing.Literal["dne", "undecided"]),
        (True, int),
    ]
    assert not any(conforms(value, tp) for value, tp in cases)
    assert conforms({"status": "undecided"}, NS["_MultilimitResult"])
