import pytest

_probe = pytest.importorskip("_quenlith_test_probe")


def raised(area, index, inner=None):
    with pytest.raises(Exception) as info:
        if inner is None:
            _probe.mapped(area, index)
        else:
            _probe.mapped(area, index, inner)
    return info.value


CODES = {
    "conversion": ["E-POLY-00%d" % i for i in range(1, 8)],
    "factor": ["E-POLY-008", "E-POLY-009", "E-POLY-010"],
    "resultant": ["E-RES-001", "E-RES-003"],
    "real_root": ["E-ROOT-001", "E-ROOT-002"],
    "modular": ["E-MOD-00%d" % i for i in range(1, 5)],
    "nt": ["E-NT-00%d" % i for i in range(1, 6)],
    "interp": ["E-INTERP-00%d" % i for i in range(1, 5)],
    "sparse_gcd": ["E-INTERP-010", "E-INTERP-011", "E-INTERP-012"],
    "diff": ["E-DIFF-00%d" % i for i in range(1, 5)],
    "matrix": ["E-MAT-00%d" % i for i in range(1, 6)],
    "eigen": ["E-EIGEN-00%d" % i for i in range(1, 9)],
    "linalg": ["E-LINALG-%03d" % i for i in range(1, 16)],
    "lattice": ["E-LAT-00%d" % i for i in range(1, 6)],
    "pslq": ["E-LAT-001", "E-PSLQ-001", "E-PSLQ-002", "E-PSLQ-003"],
    "solver": ["E-SOLVE-001", "E-SOLVE-002", "E-SOLVE-003", "E-SOLVE-004", "E-SOLVE-005", "E-SOLVE-006"],
    "diophantine": ["E-DIOPH-001", "E-DIOPH-002", "E-DIOPH-003", "E-DIOPH-004"],
    "homotopy": ["E-SOLVE-001", "E-HOMOTOPY-002", "E-HOMOTOPY-003", "E-HOMOTOPY-004", "E-HOMOTOPY-005",
                 "E-HOMOTOPY-006"],
    "integration": ["E-INT-00%d" % i for i in range(1, 5)],
    "sum": ["E-SUM-001", "E-SUM-002", "E-SUM-003", "E-SUM-004"],
    "rsolve": ["E-RSOLVE-00%d" % i for i in range(1, 6)],
    "recurrence": ["E-REC-001", "E-REC-002", "E-REC-003"],
    "product": ["E-PROD-00%d" % i for i in range(1, 5)],
    "ode": ["E-ODE-001", "E-ODE-002", "E-ODE-003", "E-ODE-004", "E-ODE-005"],
    "pool_file": ["E-IO-%03d" % i for i in range(1, 11)],
    "series": ["E-SERIES-00%d" % i for i in range(1, 5)],
    "limit": ["E-LIMIT-00%d" % i for i in range(1, 7)],
}
CLASSES = {"conversion": "ConversionError", "factor": "FactorError", "resultant": "ResultantError",
           "real_root": "RealRootError", "modular": "ModularError", "nt": "NumberTheoryError",
           "interp": "SparseInterpError", "sparse_gcd": "SparseGcdError", "diff": "DiffError",
           "matrix": "MatrixError", "eigen": "EigenError", "linalg": "LinearAlgebraError",
           "lattice": "LatticeError", "pslq": "PslqError", "solver": "SolverError", "diophantine": "DiophantineError",
           "homotopy": "HomotopyError",
           "integration": "IntegrationError", "sum": "SumError", "product": "ProductError",
           "rsolve": "RsolveError", "recurrence": "LinearRecurrenceError", "ode": "OdeError",
           "pool_file": "IoError", "series": "SeriesError", "limit": "LimitError"}
NO_REMEDIATION = {("conversion", 6), ("resultant", 1), ("eigen", 2), ("linalg", 4), ("integration", 1),
                  ("solver", 3)} | {
    ("pool_file", i) for i in (4, 5, 6, 7, 8, 9)}


@pytest.mark.parametrize("area", sorted(CODES))
def test_codes_classes_and_message_form(area):
    for index, code in enumerate(CODES[area]):
        e = raised(area, index)
        cls = CLASSES[area] if not (area == "homotopy" and index == 0) else "SolverError"
        assert type(e) is getattr(_probe, cls)
        assert isinstance(e, _probe.QuenlithError) and isinstance(e, ValueError)
        assert e.code == code and e.span is None
        text = str(e)
        if (area, index) in NO_REMEDIATION:
            assert e.remediation is None and "\n" not in text
        else:
            head, sep, tail = text.partition("\nRemediation: ")
            assert sep and "\n" not in head and tail == e.remediation
        assert list(vars(e)) == ["code", "remediation", "span"]


@pytest.mark.parametrize("inner", range(5))
def test_pslq_lattice_failure_keeps_the_lattice_code_and_text(inner):
    e = raised("pslq", 0, inner)
    lat = raised("lattice", inner)
    assert type(e) is _probe.PslqError and not isinstance(e, _probe.LatticeError)
    assert (e.code, e.remediation, str(e)) == (lat.code, lat.remediation, str(lat))


def test_pslq_and_new_lattice_messages():
    assert str(raised("lattice", 4)).startswith("LLL basis rows are linearly dependent\nRemediation: ")
    assert str(raised("pslq", 3)) == (
        "precision_bits (7); require \u226564 MPFR bits\n"
        "Remediation: raise precision_bits \u2014 \u2248664 bits \u2248 200 decimal digits")
    assert raised("pslq", 1).remediation == "pass [x\u2080,\u2026,x_{n\u22121}] with n \u2265 2"


@pytest.mark.parametrize("area, index, code", [("conversion", 7, "E-POLY-012"), ("conversion", 8, "E-POLY-013"),
                                               ("factor", 3, "E-POLY-011"), ("interp", 4, "E-INTERP-005"),
                                               ("interp", 5, "E-INTERP-006"),
                                               ("diff", 4, "E-DIFF-005"), ("diff", 5, "E-DIFF-006"),
                                               ("diff", 6, "E-DIFF-007"), ("series", 4, "E-SERIES-005"),
                                               ("nt", 5, "E-NT-006")])
def test_appended_variants_continue_their_area(area, index, code):
    e = raised(area, index)
    assert e.code == code and e.remediation is None


@pytest.mark.parametrize("index, head, remediation", [
    (0, "diophantine: P",
     "pass a single polynomial equation in the listed symbols with integer/rational coefficients"),
    (1, "diophantine: coefficients must be rational integers",
     "rewrite so all coefficients are integers (no fractional parameters)"),
    (2, "diophantine: unsupported: P",
     "supported: linear two-variable, x\u00b2+y\u00b2=n, x\u00b2\u2212D\u00b7y\u00b2=N (no xy term); huge integers may need "
     "a smaller instance"),
    (3, "diophantine: no integer solution",
     "check divisibility for linear equations; for quadratics verify solvability over \u2124"),
])
def test_diophantine_messages(index, head, remediation):
    e = raised("diophantine", index)
    assert str(e) == head + "\nRemediation: " + remediation
    assert e.remediation == remediation


def test_the_gosper_search_limit_says_it_proves_nothing():
    e = raised("sum", 3)
    assert e.code == "E-SUM-004" and e.remediation != raised("sum", 1).remediation
    assert str(e).startswith("sum: Gosper search limit exceeded: degree 0 above 0\nRemediation: ")
    assert "proves nothing about the term" in e.remediation


def test_exact_messages():
    e = raised("integration", 1)
    assert str(e) == "integrate: division by zero"
    e = raised("resultant", 1)
    assert str(e) == "FLINT resultant computation failed (E-RES-003)"
    e = raised("eigen", 0)
    assert e.remediation.encode() == b"pass a square n\xc3\x97n matrix"
    assert len(e.remediation.encode()) == 25
    assert str(e).encode().endswith(b"\nRemediation: pass a square n\xc3\x97n matrix")
    assert str(raised("eigen", 1, 6)) == (
        "characteristic polynomial: denominator is zero\nRemediation: entries must simplify to rationals/constants "
        "so det(\u03bbI\u2212M) is a polynomial in \u03bb"
    )


def test_matrix_bounds_and_rational_entries_messages():
    e = raised("matrix", 3)
    assert str(e).startswith("matrix entries must be rational constants\nRemediation: ")
    e = raised("matrix", 4)
    assert "limited to order 8" in str(e).partition("\n")[0]
    assert raised("eigen", 7).code == "E-EIGEN-008"


def test_wrapped_variants_keep_the_outer_code_except_cad():
    assert raised("eigen", 2).code == "E-EIGEN-003"
    assert raised("sparse_gcd", 1, 0).code == "E-INTERP-011"
    assert str(raised("sparse_gcd", 1, 0)).startswith("interpolation step failed: invalid prime 0")
    assert raised("resultant", 0, 6).code == "E-RES-001"


@pytest.mark.parametrize(
    "index, inner, code, remediation",
    [(0, 6, "E-POLY-007", None), (2, 1, "E-RES-003", None), (0, 0, "E-POLY-001", True), (1, 1, "E-DIFF-002", True),
     (3, 1, "E-ROOT-002", True), (4, 0, "E-LOGIC-001", None), (5, 0, "E-CAD-001", True)],
)
def test_cad_takes_the_wrapped_code(index, inner, code, remediation):
    e = raised("cad", index, inner)
    assert type(e) is _probe.CadError
    assert e.code == code
    assert (e.remediation is None) == (remediation is None)


def test_cad_own_texts():
    assert str(raised("cad", 4)) == "P"
    assert str(raised("cad", 5)).startswith("CAD: P\nRemediation: decide takes one quantifier")


@pytest.mark.parametrize("inner", [0, 1, 2])
def test_homotopy_solver_failure_is_a_solver_error(inner):
    e = raised("homotopy", 0, inner)
    assert type(e) is _probe.SolverError
    assert not isinstance(e, _probe.HomotopyError)
    assert e.code == "E-SOLVE-00%d" % (inner + 1)


def test_products_share_one_remediation_and_each_sum_failure_has_its_own():
    assert len({raised("sum", i).remediation for i in range(4)}) == 4
    assert len({raised("product", i).remediation for i in range(4)}) == 1


@pytest.mark.parametrize("area, index, text", [
    ("fps", 0, "rational-function denominator vanishes at x = 0"),
    ("asymptotic", 0, "n_terms must be >= 1"),
    ("asymptotic", 4, "asymptotic scale not supported by current rules"),
    ("laplace", 0, "laplace_transform: no rule for P [E-TRANSFORM-001]"),
    ("dsolve", 0, "dsolve: unsupported ODE: P"),
    ("dsolve", 1, "dsolve: candidate failed verification: P"),
    ("dsolve", 2, "dsolve: differentiation error: P"),
    ("series_solve", 0, "series_solve: not analytic at x\u2080: P"),
    ("series_solve", 4, "series_solve: candidate failed exact-residual check: P"),
    ("series_solve", 6, "series_solve: order must be <= 9"),
])
def test_value_error_areas_are_plain(area, index, text):
    e = raised(area, index)
    assert type(e) is ValueError and str(e) == text
    assert not hasattr(e, "code")


@pytest.mark.parametrize("eigen_index, code", [(0, "E-LINALG-001"), (1, "E-LINALG-004"), (2, "E-LINALG-005"),
                                                (3, "E-LINALG-006"), (4, "E-LINALG-002"), (5, "E-LINALG-002"),
                                                (6, "E-LINALG-002"), (7, "E-LINALG-010")])
def test_eigen_error_converts_to_linear_algebra_error(eigen_index, code):
    e = raised("linalg_from_eigen", eigen_index, 6)
    assert type(e) is _probe.LinearAlgebraError and e.code == code
    if eigen_index == 3:
        assert str(e).startswith("irreducible factor of degree 7 in minimal polynomial")
    with pytest.raises(_probe.MatrixError):
        _probe.mapped("linalg_from_eigen", eigen_index, 6)


@pytest.mark.parametrize("area, index, inner, head", [
    ("series", 0, 0, "cannot differentiate unknown function 'P'"),
    ("series", 2, 0, "series expansion point is a singularity of the expression"),
    ("series", 3, 0, "series order must be <= 256"),
    ("limit", 0, 1, "series order must be >= 1"),
    ("limit", 1, 1, "cannot differentiate power with non-integer exponent"),
    ("limit", 4, 0, "limit could not be computed with current rules"),
])
def test_series_and_limit_messages_show_the_inner_text(area, index, inner, head):
    e = raised(area, index, inner)
    assert str(e).partition("\nRemediation: ")[0] == head
    # A wrapped error keeps the outer area's code.
    assert e.code.startswith("E-SERIES-" if area == "series" else "E-LIMIT-")
