import importlib
import inspect
import sys

import pytest

import quenlith

from descriptions import DESCRIPTIONS, MODULE_DESCRIPTION

FUNCTION_ORDER = [
    "version", "_derived_result_context_simplify", "simplify", "simplify_egraph", "simplify_egraph_with",
    "EgraphConfig", "simplify_with", "simplify_expanded", "simplify_trig", "simplify_log_exp", "diff",
    "diff_forward", "integrate", "integrate_definite", "apart", "series", "limit", "sum_indefinite",
    "sum_definite", "product_indefinite", "product_definite", "solve_linear_recurrence_homogeneous", "rsolve",
    "verify_wz_pair", "match_pattern", "make_rule", "subs", "sin", "cos", "exp", "log", "sqrt", "tan", "sinh",
    "cosh", "tanh", "asin", "acos", "atan", "erf", "erfc", "abs", "sign", "floor", "ceil", "round", "gamma",
    "heaviside", "dirac_delta", "dsolve", "laplace_transform", "inverse_laplace_transform", "fourier_transform",
    "inverse_fourier_transform", "z_transform", "inverse_z_transform", "multilimit", "asymptotic_expand",
    "series_solve", "Fps", "atan2", "min", "max", "elliptic_k", "elliptic_e", "elliptic_f", "elliptic_pi",
    "Domain", "ExprPool", "Expr", "DerivedResult", "Series", "UniPoly", "MultiPoly", "UniPolyFactorization",
    "MultiPolyFactorization", "UniPolyFactorModP", "RationalFunction", "RewriteRule", "grad", "jacobian",
    "Matrix", "ODE", "lower_to_first_order", "DAE", "pantelides", "Port", "AcausalSystem", "resistor",
    "SensitivitySystem", "sensitivity_system", "adjoint_system", "Event", "HybridODE", "compile_expr",
    "eval_expr", "jit_is_available", "CompiledFn", "CompileCache", "ArbBall", "interval_eval", "simplify_par",
    "horner", "emit_c", "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal", "poly_normal",
    "PrimitiveRegistry", "piecewise", "satisfiable", "And", "Or", "Not", "Forall", "Exists", "decide",
    "cad_project", "cad_lift", "to_lean", "to_stablehlo", "GbPoly", "GroebnerBasis", "RosenfeldGroebnerResult",
    "DaeIndexReduction", "PrimaryComponent", "RegularChain", "CertifiedSolution", "DiophantineSolution",
    "solve_numerical", "diophantine", "solve", "triangularize", "primary_decomposition", "radical",
    "rosenfeld_groebner", "dae_index_reduce", "resultant", "subresultant_prs", "sparse_interp_univariate",
    "sparse_interp", "gcd_sparse", "RootInterval", "real_roots", "refine_root", "factor_univariate_mod_p",
    "lat_lll_reduce_rows", "guess_relation", "MultiPolyFp", "modular_reduce", "modular_lift_crt",
    "modular_rational_reconstruction", "modular_mignotte_bound", "modular_select_lucky_prime", "DirichletChi",
    "nt_isprime", "nt_factorint", "nt_nextprime", "nt_totient", "nt_jacobi", "nt_nthroot_mod",
    "nt_discrete_log", "plot_svg", "plot_dot",
]
EXCEPTIONS = [
    "QuenlithError", "ConversionError", "DomainError", "DiffError", "PoolError", "IntegrationError",
    "SeriesError", "LimitError", "MatrixError", "EigenError", "LinearAlgebraError", "ModularError", "OdeError",
    "DaeError", "JitError", "SolverError", "HomotopyError", "CudaError", "IoError", "ParseError", "FactorError",
    "ResultantError", "SparseInterpError", "SparseGcdError", "RealRootError", "LatticeError", "PslqError",
    "CadError", "SumError", "ProductError", "NumberTheoryError", "LinearRecurrenceError", "RsolveError",
    "DiophantineError",
]


def test_full_registration_list_has_199_names():
    assert len(FUNCTION_ORDER) == 127 + 37
    assert len(EXCEPTIONS) == 34
    assert len(FUNCTION_ORDER) + len(EXCEPTIONS) + 1 == 199


def test_all_follows_registration_order_for_what_is_registered():
    names = quenlith.__all__
    assert len(names) == len(set(names))
    registered = [n for n in names if n in FUNCTION_ORDER]
    assert registered == [n for n in FUNCTION_ORDER if n in registered]
    # Functions and classes first, then all 34 exceptions in order, HAS_EGRAPH last.
    assert names[: len(registered)] == registered
    assert names[len(registered):] == EXCEPTIONS + ["HAS_EGRAPH"]
    assert names[0] == "version"
    for n in names:
        assert hasattr(quenlith, n)


def test_module_facts():
    assert quenlith.version() == "3.5.0"
    assert quenlith.HAS_EGRAPH is True
    # help(quenlith) opens with what the module is and how to start.
    assert quenlith.__doc__ == MODULE_DESCRIPTION
    assert quenlith.sin.__module__ == "quenlith"
    assert type(quenlith.sin).__name__ == "builtin_function_or_method"
    assert quenlith.sin.__self__ is quenlith


def test_reimport_returns_the_cached_module():
    before = quenlith.__all__[:]
    del sys.modules["quenlith"]
    try:
        again = importlib.import_module("quenlith")
        assert again is quenlith
        assert again.__all__ == before
    finally:
        sys.modules["quenlith"] = quenlith


@pytest.mark.parametrize(
    "fn, params",
    [
        (quenlith.sin, [("expr", inspect.Parameter.empty)]),
        (quenlith.elliptic_e, [("arg1", inspect.Parameter.empty), ("arg2", None)]),
        (quenlith.subs, [("expr", inspect.Parameter.empty), ("mapping", inspect.Parameter.empty)]),
        (quenlith.version, []),
    ],
)
def test_signatures_come_from_the_docstring(fn, params):
    sig = inspect.signature(fn)
    assert [(p.name, p.default) for p in sig.parameters.values()] == params


@pytest.mark.parametrize("name", ["version", "jit_is_available"])
def test_no_argument_functions_refuse_arguments(name):
    with pytest.raises(TypeError, match=rf"^(quenlith\.)?{name}\(\) takes no arguments \(1 given\)$"):
        getattr(quenlith, name)(1)
    assert str(inspect.signature(getattr(quenlith, name))) == "()"


CLASSES = [
    ("Domain", "builtins"),
    ("ExprPool", "builtins"),
    ("Expr", "builtins"),
    ("RootInterval", "quenlith"),
    ("DirichletChi", "quenlith"),
]


@pytest.mark.parametrize("name, module", CLASSES)
def test_class_identity_and_no_subclassing(name, module):
    cls = getattr(quenlith, name)
    assert cls.__name__ == name
    assert cls.__module__ == module
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_constructors_and_class_docs():
    with pytest.raises(TypeError, match="^No constructor defined$"):
        quenlith.Expr()
    with pytest.raises(TypeError, match="^No constructor defined$"):
        quenlith.Domain()
    assert isinstance(quenlith.ExprPool(), quenlith.ExprPool)
    assert str(inspect.signature(quenlith.ExprPool)) == "()"
    assert quenlith.Domain.__doc__ == DESCRIPTIONS["Domain"]
    assert quenlith.ExprPool.__doc__ == DESCRIPTIONS["ExprPool"]
    assert inspect.signature(quenlith.ExprPool.symbol).parameters["domain"].default is None


@pytest.mark.parametrize("cls", [quenlith.UniPoly, quenlith.MultiPoly])
def test_gcd_has_a_text_signature(cls):
    assert cls.gcd.__text_signature__ == "($self, other)"
    assert list(inspect.signature(cls.gcd).parameters) == ["self", "other"]
    assert cls.gcd.__doc__.startswith("The gcd over the integers")
