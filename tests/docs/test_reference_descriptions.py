"""Every exported name says in the reference what it does, and what it says about refusals is what the module does."""
import ast
import builtins
import inspect
import pydoc
import importlib.util
import re
import types
import warnings
from pathlib import Path

import pytest

import quenlith

ROOT = Path(__file__).resolve().parents[2]


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_reference", ROOT / "scripts" / "gen_reference.py")
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    return gen


GEN = load_generator()
TEXTS = GEN.descriptions()


def test_every_exported_name_has_a_description_and_no_other_name_has_one():
    assert GEN.description_problems(quenlith, TEXTS) == []
    assert set(TEXTS) == set(quenlith.__all__)


def test_the_check_names_a_missing_an_empty_and_an_unknown_description():
    module = types.SimpleNamespace(__all__=["simplify", "diff", "limit"])
    problems = GEN.description_problems(module, {"simplify": "Simplifies.", "diff": "  ", "integrate": "x."})
    assert problems == ["no description for `diff`", "no description for `limit`",
                        "description of `integrate`, which is not in quenlith.__all__"]


def test_help_of_every_name_shows_its_description():
    for name in quenlith.__all__:
        obj = getattr(quenlith, name)
        if isinstance(obj, (bool, int, float, str)):
            continue  # a constant has the docstring of its type
        doc = obj.__dict__.get("__doc__") if isinstance(obj, type) else obj.__doc__
        assert TEXTS[name] in doc.split("\n\n")[0], name
        assert TEXTS[name] in pydoc.render_doc(obj, renderer=pydoc.plaintext), name


def sentences(text):
    # A sentence ends in a full stop (or ? !) followed by a blank or the end;
    # decimal points, "Domain.Real" and "f(0) != 0" do not end one.
    return [s for s in re.split(r"(?<=[.!?])\s+", text.strip()) if s]


@pytest.mark.parametrize("name", sorted(TEXTS))
def test_description_is_one_or_two_sentences(name):
    text = TEXTS[name]
    assert text == text.strip() and text.endswith("."), name
    assert 1 <= len(sentences(text)) <= 2, (name, sentences(text))
    assert len(text) <= 600, name


def test_each_section_of_the_reference_shows_its_description():
    text = (ROOT / "docs" / "reference.md").read_text(encoding="utf-8")
    sections = dict(re.findall(r"^## `([^`]+)`\n(.*?)(?=^## |\Z)", text, re.M | re.S))
    assert list(sections) == list(quenlith.__all__)
    for name, body in sections.items():
        assert TEXTS[name] in body.split("\n"), name


def test_exceptions_named_by_descriptions_exist():
    for name, text in TEXTS.items():
        for exc in re.findall(r"`(\w+(?:Error|Exception|Warning))`", text):
            cls = getattr(quenlith, exc, None) or getattr(builtins, exc, None)
            assert isinstance(cls, type) and issubclass(cls, BaseException), (name, exc)
            if hasattr(quenlith, exc):
                assert exc in quenlith.__all__, (name, exc)


@pytest.fixture(scope="module")
def env():
    p = quenlith.ExprPool()
    s = types.SimpleNamespace(p=p, i=p.integer, other=quenlith.ExprPool().symbol("x"))
    for v in "xyztkn":
        setattr(s, v, p.symbol(v))
    s.foo = p.func("foo", [s.x])
    return s


def mpoly(expr, vars):
    return quenlith.MultiPoly.from_symbolic(expr, vars)


def nested(f, e, depth):
    for _ in range(depth):
        e = f(e)
    return e


# name, the exception its description names (a module attribute or a builtin),
# the code (or the code in the message of a ValueError) when the description
# gives one, and a call the module refuses.
REFUSALS = [
    ("simplify_with", "ValueError", None, lambda e: quenlith.simplify_with(e.other, [quenlith.make_rule(e.x, e.y)])),
    ("EgraphConfig", "ValueError", None, lambda e: quenlith.EgraphConfig(shrink_iters=-1)),
    ("diff", "DiffError", "E-DIFF-001", lambda e: quenlith.diff(e.foo, e.x)),
    ("diff_forward", "DiffError", "E-DIFF-003", lambda e: quenlith.diff_forward(e.foo, e.x)),
    ("grad", "DiffError", "E-DIFF-001", lambda e: quenlith.grad(e.foo, [e.x])),
    ("integrate", "IntegrationError", "E-INT-004", lambda e: quenlith.integrate(quenlith.exp(e.x ** e.i(2)), e.x)),
    ("integrate_definite", "IntegrationError", "E-INT-001",
     lambda e: quenlith.integrate_definite(e.i(1) / e.x, e.x, e.i(-1), e.i(1))),
    ("apart", "ValueError", None, lambda e: quenlith.apart(quenlith.sin(e.x), e.x)),
    ("series", "SeriesError", "E-SERIES-003", lambda e: quenlith.series(quenlith.sqrt(e.x), e.x, e.i(0), 3)),
    ("limit", "LimitError", "E-LIMIT-003", lambda e: quenlith.limit(e.i(1) / e.x, e.x, e.i(0))),
    ("multilimit", "TypeError", None, lambda e: quenlith.multilimit(e.x, e.x, e.y, 0, 0)),
    ("asymptotic_expand", "ValueError", None, lambda e: quenlith.asymptotic_expand(e.i(1) / e.x, e.x, 0)),
    ("Fps", "ValueError", None, lambda e: quenlith.Fps.x().inverse()),
    ("sum_indefinite", "SumError", "E-SUM-001", lambda e: quenlith.sum_indefinite(quenlith.sin(e.k), e.k)),
    ("sum_definite", "SumError", None, lambda e: quenlith.sum_definite(quenlith.sin(e.k), e.k, e.i(1), e.n)),
    ("product_indefinite", "ProductError", "E-PROD-001",
     lambda e: quenlith.product_indefinite(quenlith.sin(e.k), e.k)),
    ("product_definite", "ProductError", "E-PROD-003",
     lambda e: quenlith.product_definite(e.k ** e.i(2) + e.i(1), e.k, e.i(1), e.n)),
    ("solve_linear_recurrence_homogeneous", "LinearRecurrenceError", "E-REC-001",
     lambda e: quenlith.solve_linear_recurrence_homogeneous(e.n, [(1, 1)] * 4, [e.i(0)] * 3)),
    ("rsolve", "RsolveError", None,
     lambda e: quenlith.rsolve(e.p.func("a", [e.n + e.i(1)]) - e.n * e.p.func("a", [e.n]), e.n, "a")),
    ("match_pattern", "ValueError", None, lambda e: quenlith.match_pattern(e.x, e.other)),
    ("make_rule", "ValueError", None, lambda e: quenlith.make_rule(e.x, e.other)),
    ("subs", "PoolError", None, lambda e: quenlith.subs(e.x, {e.other: e.i(1)})),
    ("sin", "TypeError", None, lambda e: quenlith.sin(0)),
    ("Not", "TypeError", None, lambda e: quenlith.Not(1)),
    ("atan2", "ValueError", None, lambda e: quenlith.atan2(e.x, e.other)),
    ("elliptic_pi", "ValueError", None, lambda e: quenlith.elliptic_pi(e.x, e.y, e.other)),
    ("piecewise", "ValueError", None, lambda e: quenlith.piecewise([(e.p.lt(e.x, e.i(0)), e.x)], e.other)),
    ("And", "ValueError", None, lambda e: quenlith.And(e.x, e.other)),
    ("Exists", "ValueError", None, lambda e: quenlith.Exists(e.x, e.other)),
    ("dsolve", "ValueError", None,
     lambda e: quenlith.dsolve(e.z + e.x * e.t + e.y * e.x, e.x, e.y, [e.t, e.k, e.z])),
    ("laplace_transform", "ValueError", "E-TRANSFORM-003", lambda e: quenlith.laplace_transform(e.t, e.t, e.t)),
    ("inverse_laplace_transform", "ValueError", "E-TRANSFORM-002",
     lambda e: quenlith.inverse_laplace_transform(quenlith.sin(e.z), e.z, e.t)),
    ("fourier_transform", "ValueError", "E-TRANSFORM-012", lambda e: quenlith.fourier_transform(e.x, e.x, e.x)),
    ("z_transform", "ValueError", "E-TRANSFORM-101", lambda e: quenlith.z_transform(quenlith.log(e.n), e.n, e.z)),
    ("inverse_z_transform", "ValueError", "E-TRANSFORM-102",
     lambda e: quenlith.inverse_z_transform(quenlith.sin(e.z), e.z, e.n)),
    ("series_solve", "ValueError", None,
     lambda e: quenlith.series_solve(e.x, e.i(0), e.i(0), e.i(1), e.i(0), 6)),
    ("ExprPool", "PoolError", None, lambda e: e.p.add([e.x, e.other])),
    ("Expr", "PoolError", None, lambda e: e.x + e.other),
    ("UniPoly", "ConversionError", None, lambda e: quenlith.UniPoly.from_symbolic(quenlith.sin(e.x), e.x)),
    ("MultiPoly", "ConversionError", None, lambda e: quenlith.MultiPoly.from_symbolic(e.z, [e.x])),
    ("RationalFunction", "ConversionError", "E-POLY-007",
     lambda e: quenlith.RationalFunction.from_symbolic(e.x, e.i(0), [e.x])),
    ("jacobian", "ValueError", None, lambda e: quenlith.jacobian([e.foo], [e.x])),
    ("Matrix", "MatrixError", "E-MAT-001", lambda e: quenlith.Matrix([[e.x, e.y], [e.z]])),
    ("ODE", "OdeError", "E-ODE-001", lambda e: quenlith.ODE([e.x], [], e.t)),
    ("lower_to_first_order", "OdeError", "E-ODE-002", lambda e: quenlith.lower_to_first_order(e.y, e.x, 0, e.t)),
    ("pantelides", "ValueError", None,
     lambda e: quenlith.pantelides(quenlith.DAE.new([e.x - e.i(1), e.x - e.i(2)], [e.x, e.y], [e.z, e.k], e.t))),
    ("sensitivity_system", "OdeError", "E-ODE-003",
     lambda e: quenlith.sensitivity_system(quenlith.ODE([e.x], [e.foo], e.t), [e.k])),
    ("adjoint_system", "OdeError", "E-ODE-003",
     lambda e: quenlith.adjoint_system(quenlith.ODE([e.x], [e.foo], e.t), [e.x])),
    ("HybridODE", "PoolError", None,
     lambda e: quenlith.HybridODE.new(quenlith.ODE([e.x], [-e.x], e.t)).add_event(
         quenlith.Event.new("e", e.other, []))),
    ("compile_expr", "TypeError", None, lambda e: quenlith.compile_expr(e.x, (e.x,))),
    ("eval_expr", "ValueError", None, lambda e: quenlith.eval_expr(e.x, {})),
    ("CompiledFn", "ValueError", None, lambda e: quenlith.compile_expr(e.x, [e.x])([1.0, 2.0])),
    ("ArbBall", "ZeroDivisionError", None, lambda e: quenlith.ArbBall(1.0) / quenlith.ArbBall(0.0, 1.0)),
    ("interval_eval", "ValueError", None, lambda e: quenlith.interval_eval(e.x, {})),
    ("horner", "ValueError", None, lambda e: quenlith.horner(quenlith.sin(e.x), e.x)),
    ("emit_c", "ValueError", None, lambda e: quenlith.emit_c(e.x / e.i(2), e.x)),
    ("emit_c", "ValueError", None, lambda e: quenlith.emit_c(e.x, e.x, fn_name="__LINE__")),
    ("poly_normal", "ConversionError", "E-POLY-001", lambda e: quenlith.poly_normal(e.x * e.y, [e.x])),
    ("decide", "CadError", "E-CAD-001", lambda e: quenlith.decide(quenlith.Exists(e.x, e.p.pred_eq(e.x * e.y, e.i(0))))),
    ("cad_project", "CadError", None, lambda e: quenlith.cad_project([quenlith.sin(e.x)], e.x)),
    ("cad_lift", "ValueError", None, lambda e: quenlith.cad_lift([e.other], e.x)),
    ("to_lean", "TypeError", None, lambda e: quenlith.to_lean(1)),
    ("to_stablehlo", "TypeError", None, lambda e: quenlith.to_stablehlo(e.x, "xy")),
    ("to_stablehlo", "ValueError", None, lambda e: quenlith.to_stablehlo(quenlith.tan(e.x), [e.x])),
    ("GroebnerBasis", "ValueError", None, lambda e: quenlith.GroebnerBasis.compute([e.z], [e.x])),
    ("solve_numerical", "HomotopyError", None,
     lambda e: quenlith.solve_numerical([e.x ** e.i(2) - e.i(2), e.y ** e.i(2) - e.i(3)], [e.x, e.y],
                                        max_bezout_paths=1)),
    ("diophantine", "DiophantineError", "E-DIOPH-003",
     lambda e: quenlith.diophantine(e.x ** e.i(3) + e.y ** e.i(3) - e.i(5), [e.x, e.y])),
    ("solve", "SolverError", "E-SOLVE-001", lambda e: quenlith.solve([quenlith.sin(e.x)], [e.x])),
    ("triangularize", "SolverError", "E-SOLVE-006", lambda e: quenlith.triangularize([e.z], [e.x, e.y])),
    ("triangularize", "SolverError", "E-SOLVE-001", lambda e: quenlith.triangularize([quenlith.sin(e.x)], [e.x])),
    ("solve", "SolverError", "E-SOLVE-006", lambda e: quenlith.solve([e.x * e.y - e.i(1)], [e.x])),
    ("solve_numerical", "SolverError", "E-SOLVE-006", lambda e: quenlith.solve_numerical([e.x - e.z], [e.x])),
    ("resultant", "ResultantError", "E-RES-004", lambda e: quenlith.resultant(e.x ** e.i(1100) + 1, e.x ** e.i(1000), e.x)),
    ("to_lean", "ValueError", None, lambda e: quenlith.to_lean(nested(quenlith.sin, e.x, 2001))),
    ("primary_decomposition", "ValueError", None, lambda e: quenlith.primary_decomposition([e.z], [e.x])),
    ("radical", "ValueError", None, lambda e: quenlith.radical([], [e.x])),
    ("rosenfeld_groebner", "ValueError", None,
     lambda e: quenlith.rosenfeld_groebner(quenlith.DAE.new([quenlith.sin(e.x)], [e.x], [e.z], e.t))),
    ("resultant", "ResultantError", "E-RES-001", lambda e: quenlith.resultant(quenlith.sin(e.x), e.x, e.x)),
    ("subresultant_prs", "ResultantError", "E-RES-001", lambda e: quenlith.subresultant_prs(e.x * e.y, e.x, e.x)),
    ("sparse_interp_univariate", "SparseInterpError", None,
     lambda e: quenlith.sparse_interp_univariate(lambda v: 0, 3, 998)),
    ("sparse_interp", "ValueError", None, lambda e: quenlith.sparse_interp(lambda pt: 2.5, [e.x, e.y], 3, 2, 101)),
    ("gcd_sparse", "SparseGcdError", "E-INTERP-010",
     lambda e: quenlith.gcd_sparse(mpoly(e.x * e.y, [e.x, e.y]), mpoly(e.x, [e.x]), 4, 2)),
    ("real_roots", "RealRootError", "E-ROOT-002", lambda e: quenlith.real_roots(e.i(0), e.x)),
    ("refine_root", "RealRootError", "E-ROOT-001",
     lambda e: quenlith.refine_root(quenlith.sin(e.x), quenlith.real_roots(e.x - e.i(1), e.x)[0], e.x)),
    ("factor_univariate_mod_p", "FactorError", "E-POLY-011", lambda e: quenlith.factor_univariate_mod_p([1, 0, 1], 6)),
    ("lat_lll_reduce_rows", "LatticeError", "E-LAT-003", lambda e: quenlith.lat_lll_reduce_rows([[1, 0], [0, 1]], 1, 5)),
    ("guess_relation", "PslqError", "E-PSLQ-001", lambda e: quenlith.guess_relation(["1.0"])),
    ("modular_reduce", "ModularError", "E-MOD-001", lambda e: quenlith.modular_reduce(mpoly(e.x, [e.x]), 4)),
    ("modular_lift_crt", "ModularError", "E-MOD-003", lambda e: quenlith.modular_lift_crt([], [])),
    ("modular_rational_reconstruction", "ValueError", None,
     lambda e: quenlith.modular_rational_reconstruction("abc", "101")),
    ("modular_select_lucky_prime", "ValueError", None, lambda e: quenlith.modular_select_lucky_prime("x", [])),
    ("DirichletChi", "NumberTheoryError", "E-NT-002", lambda e: quenlith.DirichletChi(9)),
    ("nt_isprime", "NumberTheoryError", "E-NT-002", lambda e: quenlith.nt_isprime(0)),
    ("nt_factorint", "NumberTheoryError", "E-NT-002", lambda e: quenlith.nt_factorint(0)),
    ("nt_nextprime", "NumberTheoryError", "E-NT-001", lambda e: quenlith.nt_nextprime("abc")),
    ("nt_totient", "NumberTheoryError", "E-NT-002", lambda e: quenlith.nt_totient(0)),
    ("nt_jacobi", "NumberTheoryError", "E-NT-002", lambda e: quenlith.nt_jacobi(2, 4)),
    ("nt_nthroot_mod", "NumberTheoryError", "E-NT-003", lambda e: quenlith.nt_nthroot_mod(3, 2, 7)),
    ("nt_discrete_log", "NumberTheoryError", "E-NT-004", lambda e: quenlith.nt_discrete_log(6, 3, 8)),
    ("plot_svg", "ValueError", None, lambda e: quenlith.plot_svg(e.x, e.x, 0.0, 1.0, n_pts=10 ** 9)),
    ("plot_svg", "ValueError", None, lambda e: quenlith.plot_svg(e.x, e.x, 0.0, 1.0, padding=200)),
]


@pytest.mark.parametrize("name, exc, code, call", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_description_names_the_exception_the_module_raises(env, name, exc, code, call):
    cls = getattr(quenlith, exc, None) or getattr(builtins, exc)
    assert f"`{exc}`" in TEXTS[name], name
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        with pytest.raises(BaseException) as info:
            call(env)
    # The exact class: a ValueError that a description promises must not be a
    # coded subclass, nor a coded class one of its relatives.
    assert type(info.value) is cls, (name, type(info.value), str(info.value)[:200])
    if code is not None:
        assert code in TEXTS[name], (name, code)
        got = getattr(info.value, "code", None) or str(info.value)
        assert code in got, (name, got)


def test_every_coded_exception_names_the_functions_that_raise_it():
    for name in quenlith.__all__:
        obj = getattr(quenlith, name)
        if isinstance(obj, type) and issubclass(obj, quenlith.QuenlithError) and obj is not quenlith.QuenlithError:
            text = TEXTS[name]
            assert text.startswith(("Raised by", "Raised when", "Registered for compatibility")), name


# ---- the methods and properties of the classes -----------------------------

MEMBER_TEXTS = GEN.member_descriptions()


def member(key):
    cls_name, name = key.split(".")
    cls = getattr(quenlith, cls_name)
    attr = cls.__dict__[name]
    return getattr(cls, name) if isinstance(attr, (staticmethod, classmethod)) else attr


def test_every_public_member_has_a_description_and_no_other_member_has_one():
    assert GEN.member_problems(quenlith, MEMBER_TEXTS) == []
    assert set(MEMBER_TEXTS) == set(GEN.public_members(quenlith))
    # Values of a class (Domain.Real) are not members with a text of their own.
    assert "Domain.Real" not in GEN.public_members(quenlith) and "Matrix.det" in GEN.public_members(quenlith)


def test_the_member_check_names_a_missing_an_empty_and_an_unknown_description():
    texts = dict(MEMBER_TEXTS)
    del texts["Matrix.det"]
    texts["Series.expr"] = " "
    texts["Matrix.pseudo_inverse"] = "The pseudo-inverse."
    assert GEN.member_problems(quenlith, texts) == [
        "no description for `Series.expr`", "no description for `Matrix.det`",
        "description of `Matrix.pseudo_inverse`, which the module lacks"]


def test_help_of_every_member_shows_its_description():
    for key, text in MEMBER_TEXTS.items():
        obj = member(key)
        assert inspect.getdoc(obj) == text, key
        assert text in pydoc.render_doc(obj, renderer=pydoc.plaintext), key


def test_the_reference_and_the_stub_show_every_member_with_its_description():
    reference = (ROOT / "docs" / "reference.md").read_text(encoding="utf-8")
    sections = dict(re.findall(r"^## `([^`]+)`\n(.*?)(?=^## |\Z)", reference, re.M | re.S))
    stub = ast.parse((ROOT / "python" / "quenlith.pyi").read_text(encoding="utf-8"))
    stub_docs = {f"{c.name}.{f.name}": ast.get_docstring(f) for c in stub.body if isinstance(c, ast.ClassDef)
                 for f in c.body if isinstance(f, ast.FunctionDef)}
    for key, text in MEMBER_TEXTS.items():
        cls_name, name = key.split(".")
        assert re.search(rf"^- (method|property) `{name}\b[^`]*`: {re.escape(text)}$", sections[cls_name], re.M), key
        assert stub_docs[key] == text, key


@pytest.mark.parametrize("key", sorted(MEMBER_TEXTS))
def test_member_description_is_one_or_two_sentences(key):
    text = MEMBER_TEXTS[key]
    assert text == text.strip() and text.endswith("."), key
    assert 1 <= len(sentences(text)) <= 2, (key, sentences(text))
    assert len(text) <= 400 and "\n" not in text, key


def test_exceptions_named_by_member_descriptions_exist():
    for key, text in MEMBER_TEXTS.items():
        for exc in re.findall(r"`(\w+(?:Error|Exception|Warning))`", text):
            cls = getattr(quenlith, exc, None) or getattr(builtins, exc, None)
            assert isinstance(cls, type) and issubclass(cls, BaseException), (key, exc)


def test_no_text_of_the_module_carries_an_internal_tag():
    # Tags of the module's own planning ("V2-15") mean nothing to a user.
    texts = list(TEXTS.values()) + list(MEMBER_TEXTS.values())
    texts += [inspect.getdoc(getattr(quenlith, n)) or "" for n in quenlith.__all__]
    assert not [t for t in texts if re.search(r"\bV\d+-\d+\b", t)]


def singular(e):
    return quenlith.Matrix([[e.i(1), e.i(2)], [e.i(2), e.i(4)]])


# member, the exception its description names, the code it names (or None),
# and a call the module refuses.
MEMBER_REFUSALS = [
    ("Matrix.det", "MatrixError", "E-MAT-002", lambda e: quenlith.Matrix([[e.x, e.y]]).det()),
    ("Matrix.inverse", "MatrixError", "E-MAT-003", lambda e: singular(e).inverse()),
    ("Matrix.inverse", "MatrixError", "E-MAT-004", lambda e: quenlith.Matrix([[e.x]]).inverse()),
    ("Matrix.qr", "LinearAlgebraError", "E-LINALG-012", lambda e: singular(e).qr()),
    ("Matrix.cholesky", "LinearAlgebraError", "E-LINALG-003", lambda e: quenlith.Matrix([[e.i(-1)]]).cholesky()),
    ("Matrix.diagonalize", "EigenError", "E-EIGEN-005",
     lambda e: quenlith.Matrix([[e.i(1), e.i(1)], [e.i(0), e.i(1)]]).diagonalize()),
    ("Matrix.trace", "ValueError", None, lambda e: quenlith.Matrix([[e.x, e.y]]).trace()),
    ("Matrix.get", "IndexError", None, lambda e: quenlith.Matrix([[e.x]]).get(0, 1)),
    ("ExprPool.symbol", "ValueError", None, lambda e: e.p.symbol("w", domain="reals")),
    ("ExprPool.symbol", "TypeError", None, lambda e: e.p.symbol("w", domain=3)),
    ("ExprPool.integer", "OverflowError", None, lambda e: e.p.integer("12a")),
    ("ExprPool.rational", "ZeroDivisionError", None, lambda e: e.p.rational(1, 0)),
    ("ExprPool.float", "ValueError", None, lambda e: e.p.float(1.5, 0)),
    ("ExprPool.load_from", "FileNotFoundError", None,
     lambda e: quenlith.ExprPool.load_from("/nonexistent/pool.bin")),
    ("ExprPool.save_to", "IoError", None, lambda e: e.p.save_to("/nonexistent/dir/pool.bin")),
    ("Fps.inverse", "ValueError", None, lambda e: quenlith.Fps.x().inverse()),
    ("Fps.from_rational", "ValueError", None, lambda e: quenlith.Fps.from_rational([1], [0, 1])),
    ("ArbBall.log", "ValueError", None, lambda e: quenlith.ArbBall(-1.0).log()),
    ("ArbBall.sqrt", "ValueError", None, lambda e: quenlith.ArbBall(-1.0).sqrt()),
    ("HybridODE.add_event", "PoolError", None,
     lambda e: quenlith.HybridODE.new(quenlith.ODE([e.x], [-e.x], e.t)).add_event(
         quenlith.Event.new("e", e.other, []))),
    ("CompiledFn.call_batch_raw", "ValueError", None,
     lambda e: quenlith.compile_expr(e.x, [e.x]).call_batch_raw([1.0, 2.0], 1, 3)),
    ("UniPoly.from_symbolic", "ConversionError", None,
     lambda e: quenlith.UniPoly.from_symbolic(quenlith.sin(e.x), e.x)),
    ("UniPoly.from_coefficients", "TypeError", None, lambda e: quenlith.UniPoly.from_coefficients([e.x], e.x)),
    ("UniPoly.gcd", "ValueError", None,
     lambda e: quenlith.UniPoly.from_symbolic(e.x, e.x).gcd(quenlith.UniPoly.from_symbolic(e.y, e.y))),
    ("MultiPoly.from_symbolic", "ConversionError", None, lambda e: quenlith.MultiPoly.from_symbolic(e.z, [e.x])),
    ("RationalFunction.from_symbolic", "ConversionError", None,
     lambda e: quenlith.RationalFunction.from_symbolic(e.x, e.i(0), [e.x])),
]


@pytest.mark.parametrize("key, exc, code, call", MEMBER_REFUSALS, ids=[r[0] for r in MEMBER_REFUSALS])
def test_member_description_names_the_exception_the_module_raises(env, key, exc, code, call):
    cls = getattr(quenlith, exc, None) or getattr(builtins, exc)
    assert f"`{exc}`" in MEMBER_TEXTS[key], key
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        with pytest.raises(BaseException) as info:
            call(env)
    assert type(info.value) is cls, (key, type(info.value), str(info.value)[:200])
    if code is not None:
        assert code in MEMBER_TEXTS[key], (key, code)
        assert info.value.code == code, (key, info.value.code)
