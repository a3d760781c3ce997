#include "error_map.hpp"

#include <span>

#include "api/errors.hpp"
#include "base/panic.hpp"

namespace quenlith::py {

namespace {

// Rows indexed by the variant's position. Variants appended to a core type
// after the published tables continue the area's numbering.
constexpr ErrorCode kConversion[] = {
    {"E-POLY-001", "pass all free variables in the `vars` argument to poly_normal"},
    {"E-POLY-002", "rational/float coefficients not allowed; multiply through by the denominator"},
    {"E-POLY-003", "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"},
    {"E-POLY-004", "exponent exceeds u32::MAX; consider working with rational functions"},
    {"E-POLY-005", "symbolic exponents are not supported; substitute concrete values first"},
    {"E-POLY-006", "not a polynomial; wrap in the function only after rational reduction"},
    {"E-POLY-007", nullptr},
    {"E-POLY-012", nullptr},  // DegreeTooLarge
    {"E-POLY-013", nullptr},  // SizeTooLarge
};
constexpr ErrorCode kFactor[] = {
    {"E-POLY-008", "factorization is only defined for non-zero polynomials"},
    {"E-POLY-009", "use a modulus \u2265 2 that fits in a machine word (FLINT `nmod`)"},
    {"E-POLY-010", "report the polynomial as a minimal failing example"},
    {"E-POLY-011", nullptr},  // ModulusNotPrime
    {"E-POLY-014", nullptr},  // DegreeTooLarge
    {"E-POLY-015", nullptr},  // SizeTooLarge
};
constexpr ErrorCode kResultant[] = {
    {"E-RES-001", "ensure both arguments are polynomial expressions with integer coefficients in the given variable"},
    {"E-RES-003", nullptr},
    {"E-RES-004", nullptr},  // WorkLimit
};
constexpr ErrorCode kRealRoot[] = {
    {"E-ROOT-001", "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"E-ROOT-002", "real_roots is only defined for non-zero polynomials"},
    {"E-ROOT-003", nullptr},  // SearchLimit
    {"E-ROOT-004", nullptr},  // DegreeTooLarge
    {"E-ROOT-005", nullptr},  // CoefficientTooLarge
};
constexpr ErrorCode kModular[] = {
    {"E-MOD-001", "use a prime modulus p \u2265 2, e.g. 101, 1009, 32749"},
    {"E-MOD-002", "ensure all images share the same variable ordering and modulus"},
    {"E-MOD-003", "provide at least one (MultiPolyFp, prime) pair"},
    {"E-MOD-004", "provide more modular images so the prime product M exceeds 2 * max_coeff\u00b2"},
    {"E-MOD-005", nullptr},  // SizeLimit
};
constexpr ErrorCode kNumberTheory[] = {
    {"E-NT-001", "pass arbitrary-precision integers as decimal strings without spaces"},
    {"E-NT-002", "check parity, positivity, and defined ranges"},
    {"E-NT-003", "verify solvability: residue in \u27e8base\u27e9, or quadratic residue for k=2"},
    {"E-NT-004", "use a prime field modulus where the FLINT primitives apply"},
    {"E-NT-005", "use sqrt (k=2) or primes with gcd(k,p\u22121)=1; Tonelli\u2013Shanks chains are deferred"},
    {"E-NT-006", nullptr},  // FactorLimit
};
constexpr ErrorCode kSparseInterp[] = {
    {"E-INTERP-001", "choose a prime p \u2265 3, e.g. 1009, 32749, 1000003"},
    {"E-INTERP-002", "increase the prime so that p > 2 * term_bound"},
    {"E-INTERP-003", "choose a prime larger than the maximum degree in the polynomial"},
    {"E-INTERP-004", "retry with a different seed or use a larger prime"},
    {"E-INTERP-005", nullptr},  // SizeLimit
};
constexpr ErrorCode kSparseGcd[] = {
    {"E-INTERP-010", "ensure both polynomials share the same variable list in the same order"},
    {"E-INTERP-011", "retry with a larger term_bound, degree_bound, or a different seed"},
    {"E-INTERP-012", "provide more primes or use a larger prime product threshold"},
};
constexpr ErrorCode kDiff[] = {
    {"E-DIFF-001", "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
    {"E-DIFF-002", "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
    {"E-DIFF-003", "register the function in PrimitiveRegistry with diff_forward implemented"},
    {"E-DIFF-004", "substitute concrete values first; diff_forward requires integer exponents"},
    {"E-DIFF-005", nullptr},  // LandauTerm
    {"E-DIFF-006", nullptr},  // TooDeep
    {"E-DIFF-007", nullptr},  // NoncommutativePowerTooLarge
};
constexpr ErrorCode kSeries[] = {
    {"E-SERIES-001", "ensure all functions are registered primitives with differentiation rules"},
    {"E-SERIES-002", "pass order >= 1 (exclusive truncation degree in x)"},
    {"E-SERIES-003", "expand about a regular point, or take the limit with dir '+' or '-' to see the behaviour at the "
                     "singularity"},
    {"E-SERIES-004", "pass a smaller order; every order costs one derivative of the expression"},
    {"E-SERIES-005", nullptr},  // TooDeep
    {"E-SERIES-006", "pass a smaller order, or give the symbols of the expression values"},
};
constexpr ErrorCode kLimit[] = {
    {"E-LIMIT-001",
     "increase truncation order indirectly by simplifying the expression, or rewrite using standard limits"},
    {"E-LIMIT-002", "ensure primitives have differentiation rules, or simplify before taking the limit"},
    {"E-LIMIT-003", "use LimitDirection::Plus or Minus matching the desired one-sided approach"},
    {"E-LIMIT-004", "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions"},
    {"E-LIMIT-005",
     "limit could not be computed \u2014 try manual algebra, or the expression may involve oscillation or "
     "non-comparable growth not yet handled"},
    {"E-LIMIT-006", "use LimitDirection::Plus or Minus matching the desired one-sided approach"},
};
constexpr ErrorCode kMatrix[] = {
    {"E-MAT-001", "ensure all rows have the same column count and operand dimensions match"},
    {"E-MAT-002", "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular matrices"},
    {"E-MAT-003", "the matrix has a zero determinant; check your system of equations for linear dependence"},
    {"E-MAT-004", "substitute numbers for the symbols, or use entries that are integers or fractions"},
    {"E-MAT-005", "substitute rational values for the symbols, or work on a smaller matrix"},
    {"E-MAT-006", "work on a smaller matrix, or on one with smaller entries"},
};
constexpr ErrorCode kEigen[] = {
    {"E-EIGEN-001", "pass a square n\u00d7n matrix"},
    {"E-EIGEN-002", "entries must simplify to rationals/constants so det(\u03bbI\u2212M) is a polynomial in \u03bb"},
    {"E-EIGEN-003", nullptr},
    {"E-EIGEN-004", "higher-degree irreducible characteristic factors require a CAS / algebraic-numbers extension"},
    {"E-EIGEN-005", "use Jordan-form tooling or restrict to diagonalizable matrices"},
    {"E-EIGEN-006", "try a purely rational spectrum or a matrix with quadratic splitting only over \u211a"},
    {"E-EIGEN-007", "the computed eigenvectors are linearly dependent; check multiplicities or input"},
    {"E-EIGEN-008", "the characteristic polynomial is a symbolic determinant; use a matrix of smaller order"},
    {"E-EIGEN-009", "work on a smaller matrix, or on one with smaller entries"},
};
constexpr ErrorCode kLinearAlgebra[] = {
    {"E-LINALG-001", "pass a square matrix"},
    {"E-LINALG-002", "try a matrix with rational entries or a \u211a-splitting spectrum"},
    {"E-LINALG-003", "Cholesky requires a symmetric positive definite matrix"},
    {"E-LINALG-004", "entries must simplify to rationals so det(\u03bbI\u2212M) is a polynomial in \u03bb"},
    {"E-LINALG-005", nullptr},
    {"E-LINALG-006", "minimal polynomial has an irreducible factor of degree > 2"},
    {"E-LINALG-007", "use rational or integer entries for Smith-based decompositions"},
    {"E-LINALG-008", "the computed similarity matrix is not invertible"},
    {"E-LINALG-009", "convert symbolic entries to rationals before calling this routine"},
    {"E-LINALG-010", "the characteristic polynomial is a symbolic determinant; use a matrix of smaller order"},
    {"E-LINALG-011", "split the matrix into invariant blocks, or use a matrix of smaller order"},
    {"E-LINALG-012", "QR needs linearly independent columns; drop the dependent column or take the column space first"},
    {"E-LINALG-013", "work on a smaller matrix, or on one with smaller entries"},
    {"E-LINALG-014", "simplify the entries, or substitute values for the symbols, so that the zero test is decided"},
};
constexpr ErrorCode kLattice[] = {
    {"E-LAT-001", "pass a non-empty list of equally long integer coefficient rows"},
    {"E-LAT-002", "pad or trim rows so every basis vector lies in \u2124^m for fixed m"},
    {"E-LAT-003", "use the default \u03b4 = \u00be, or choose another rational strictly between \u00bc and 1"},
    {"E-LAT-004", "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"},
    {"E-LAT-005", "drop rows that are integer combinations of the others so the rows form a basis of their span"},
};
constexpr ErrorCode kPslq[] = {
    {nullptr, nullptr},  // the wrapped lattice error takes its own row
    {"E-PSLQ-001", "pass [x\u2080,\u2026,x_{n\u22121}] with n \u2265 2"},
    {"E-PSLQ-002", "use higher-precision inputs (strings or MPFR literals)"},
    {"E-PSLQ-003", "raise precision_bits \u2014 \u2248664 bits \u2248 200 decimal digits"},
    {"E-PSLQ-004", "search among fewer constants at a time, for instance those expected in one relation"},
};
constexpr ErrorCode kSolver[] = {
    {"E-SOLVE-001",
     "ensure all equations are polynomial in the declared variables; transcendental functions are not supported"},
    {"E-SOLVE-002",
     "degree > 2 univariate solving is not yet implemented; the Gr\u00f6bner basis is still returned for manual "
     "inspection"},
    {"E-SOLVE-003", "provide one equation per variable for zero-dimensional system solving"},
    {"E-SOLVE-004", nullptr},  // NotTriangular
};
constexpr ErrorCode kDiophantine[] = {
    {"E-DIOPH-001", "pass a single polynomial equation in the listed symbols with integer/rational coefficients"},
    {"E-DIOPH-002", "rewrite so all coefficients are integers (no fractional parameters)"},
    {"E-DIOPH-003",
     "supported: linear two-variable, x\u00b2+y\u00b2=n, x\u00b2\u2212D\u00b7y\u00b2=N (no xy term); huge integers may "
     "need a smaller instance"},
    {"E-DIOPH-004", "check divisibility for linear equations; for quadratics verify solvability over \u2124"},
};
constexpr ErrorCode kHomotopy[] = {
    {nullptr, nullptr},  // the wrapped solver error takes its own row
    {"E-HOMOTOPY-002", "raise HomotopyOpts::max_bezout_paths or switch to polyhedral continuation"},
    {"E-HOMOTOPY-003", "try HomotopyOpts::gamma_angle_seed or rescale equations"},
    {"E-HOMOTOPY-004", "adjust dt_initial, relax tolerances, or increase max_tracker_steps"},
    {"E-HOMOTOPY-005",
     "rescale the variables so that coefficients and solutions lie within double range, or solve exactly with "
     "solve()"},
};
constexpr ErrorCode kIntegration[] = {
    {"E-INT-001",
     "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a numeric integrator "
     "for arbitrary functions"},
    {"E-INT-002", nullptr},
    {"E-INT-003", "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    {"E-INT-004",
     "this integrand has no closed-form antiderivative in terms of elementary functions; use a numeric integrator or "
     "elliptic-integral library"},
};
constexpr const char* kSumRemediation =
    "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and gamma(linear(k)); "
    "Zeilberger automation is partial \u2014 use verify_wz_pair for certificates";
constexpr ErrorCode kSum[] = {{"E-SUM-001", kSumRemediation},
                              {"E-SUM-002", kSumRemediation},
                              {"E-SUM-003", kSumRemediation},
                              {"E-SUM-004", kSumRemediation}};
constexpr const char* kProductRemediation =
    "supported: \u220f q(k) for q \u2208 \u211a(k) factoring into \u2124-linear terms; no irreducible quadratics in k";
constexpr ErrorCode kProduct[] = {{"E-PROD-001", kProductRemediation},
                                  {"E-PROD-002", kProductRemediation},
                                  {"E-PROD-003", kProductRemediation},
                                  {"E-PROD-004", kProductRemediation}};
constexpr const char* kRsolveRemediation =
    "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n";
constexpr ErrorCode kRsolve[] = {{"E-RSOLVE-001", kRsolveRemediation},
                                 {"E-RSOLVE-002", kRsolveRemediation},
                                 {"E-RSOLVE-003", kRsolveRemediation},
                                 {"E-RSOLVE-004", kRsolveRemediation},
                                 {"E-RSOLVE-005", kRsolveRemediation}};
constexpr const char* kRecurrenceRemediation =
    "use order 1 or 2 with rational coefficients; initials must match order";
constexpr ErrorCode kRecurrence[] = {{"E-REC-001", kRecurrenceRemediation}, {"E-REC-002", kRecurrenceRemediation}};
constexpr ErrorCode kOde[] = {
    {"E-ODE-001", "the number of state variables must equal the number of right-hand-side expressions"},
    {"E-ODE-002", "use lower_to_first_order() to reduce higher-order ODEs to first-order form"},
    {"E-ODE-003", "check that all functions in the ODE are differentiable; unknown functions block lowering"},
};

constexpr ErrorCode kPoolFile[] = {
    {"E-IO-001", nullptr},
    {"E-IO-002", "file is not an quenlith pool; check the path or regenerate with ExprPool::checkpoint()"},
    {"E-IO-003", "run the `quenlith migrate-pool` CLI to upgrade the file, or regenerate from source"},
    {"E-IO-004", "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"},
    {"E-IO-005", nullptr},
    {"E-IO-006", nullptr},
    {"E-IO-007", nullptr},
    {"E-IO-008", nullptr},
    {"E-IO-009", nullptr},
    {"E-IO-010", nullptr},  // InvalidReference
};

template <std::size_t N>
ErrorCode row(const ErrorCode (&table)[N], std::size_t index) {
    if (index >= N || table[index].code == nullptr) panic("error variant without a code row");
    return table[index];
}

template <class E>
std::nullptr_t coded(Exc cls, const E& e) {
    ErrorCode c = code_of(e);
    return raise_coded(cls, e.display(), c.code, c.remediation);
}

std::nullptr_t plain_value_error(const std::string& text) { return value_error(text); }

}  // namespace

ErrorCode code_of(const poly::ConversionError& e) { return row(kConversion, e.index()); }
ErrorCode code_of(const poly::FactorError& e) { return row(kFactor, e.index()); }
ErrorCode code_of(const poly::ResultantError& e) { return row(kResultant, e.index()); }
ErrorCode code_of(const poly::RealRootError& e) { return row(kRealRoot, e.index()); }
ErrorCode code_of(const poly::SparseInterpError& e) { return row(kSparseInterp, e.index()); }
ErrorCode code_of(const poly::SparseGcdError& e) { return row(kSparseGcd, e.index()); }
ErrorCode code_of(const fp::ModularError& e) { return row(kModular, e.index()); }
ErrorCode code_of(const fp::NumberTheoryError& e) { return row(kNumberTheory, e.index()); }
ErrorCode code_of(const diff::DiffError& e) { return row(kDiff, static_cast<std::size_t>(e.kind)); }
ErrorCode code_of(const calculus::SeriesError& e) { return row(kSeries, e.index()); }
ErrorCode code_of(const calculus::LimitError& e) { return row(kLimit, e.index()); }
ErrorCode code_of(const matrix::MatrixError& e) { return row(kMatrix, e.index()); }
ErrorCode code_of(const matrix::EigenError& e) { return row(kEigen, e.index()); }
ErrorCode code_of(const matrix::LinearAlgebraError& e) { return row(kLinearAlgebra, e.index()); }
ErrorCode code_of(const lattice::LatticeError& e) { return row(kLattice, e.index()); }
ErrorCode code_of(const numeric::PslqError& e) {
    if (e.kind == numeric::PslqError::Kind::Lattice) return code_of(e.lattice);
    return row(kPslq, e.index());
}
ErrorCode code_of(const solver::SolverError& e) { return row(kSolver, e.index()); }
ErrorCode code_of(const solver::DiophantineError& e) { return row(kDiophantine, e.index()); }
ErrorCode code_of(const solver::HomotopyError& e) {
    if (e.kind == solver::HomotopyError::Kind::Solver) return code_of(*e.solver);
    return row(kHomotopy, e.index());
}
ErrorCode code_of(const real::CadError& e) {
    using K = real::CadError::Kind;
    switch (e.kind) {
        case K::Conversion: return code_of(*e.conversion);
        case K::Diff: return code_of(*e.diff);
        case K::Resultant: return code_of(*e.resultant);
        case K::RealRoot: return code_of(*e.real_root);
        case K::Logic: return {"E-LOGIC-001", nullptr};
        case K::Cad:
            return {"E-CAD-001",
                    "use a purely polynomial constraint in one real variable without nested quantifiers; multivariate "
                    "QE is incremental"};
    }
    panic("error variant without a code row");
}
ErrorCode code_of(const integrate::IntegrationError& e) { return row(kIntegration, e.index()); }
ErrorCode code_of(const sum::SumError& e) { return row(kSum, e.index()); }
ErrorCode code_of(const sum::ProductError& e) { return row(kProduct, e.index()); }
ErrorCode code_of(const sum::RsolveError& e) { return row(kRsolve, e.index()); }
ErrorCode code_of(const sum::LinearRecurrenceError& e) { return row(kRecurrence, e.index()); }
ErrorCode code_of(const ode::OdeError& e) { return row(kOde, e.index()); }
ErrorCode code_of(const kernel::PoolFileError& e) { return row(kPoolFile, static_cast<std::size_t>(e.kind)); }

std::nullptr_t map_conversion_error(const poly::ConversionError& e) { return coded(Exc::ConversionError, e); }
std::nullptr_t map_factor_error(const poly::FactorError& e) { return coded(Exc::FactorError, e); }
std::nullptr_t map_resultant_error(const poly::ResultantError& e) { return coded(Exc::ResultantError, e); }
std::nullptr_t map_real_root_error(const poly::RealRootError& e) { return coded(Exc::RealRootError, e); }
std::nullptr_t map_modular_error(const fp::ModularError& e) { return coded(Exc::ModularError, e); }
std::nullptr_t map_number_theory_error(const fp::NumberTheoryError& e) {
    return coded(Exc::NumberTheoryError, e);
}
std::nullptr_t map_sparse_interp_error(const poly::SparseInterpError& e) { return coded(Exc::SparseInterpError, e); }
std::nullptr_t raise_sparse_gcd_error(const poly::SparseGcdError& e) { return coded(Exc::SparseGcdError, e); }
std::nullptr_t map_diff_error(const diff::DiffError& e) { return coded(Exc::DiffError, e); }
std::nullptr_t map_series_error(const calculus::SeriesError& e) { return coded(Exc::SeriesError, e); }
std::nullptr_t map_limit_error(const calculus::LimitError& e) { return coded(Exc::LimitError, e); }
std::nullptr_t map_matrix_error(const matrix::MatrixError& e) { return coded(Exc::MatrixError, e); }
std::nullptr_t map_eigen_error(const matrix::EigenError& e) { return coded(Exc::EigenError, e); }
std::nullptr_t map_linear_algebra_error(const matrix::LinearAlgebraError& e) {
    return coded(Exc::LinearAlgebraError, e);
}
std::nullptr_t map_lattice_error(const lattice::LatticeError& e) { return coded(Exc::LatticeError, e); }
std::nullptr_t map_pslq_error(const numeric::PslqError& e) { return coded(Exc::PslqError, e); }
std::nullptr_t map_solver_error_as(PyObject* cls, const solver::SolverError& e) {
    ErrorCode c = code_of(e);
    return raise_coded(cls, e.display(), c.code, c.remediation);
}
std::nullptr_t map_solver_error(const solver::SolverError& e) {
    return map_solver_error_as(exc_type(Exc::SolverError), e);
}
std::nullptr_t map_homotopy_error(const solver::HomotopyError& e) {
    if (e.kind == solver::HomotopyError::Kind::Solver)
        return map_solver_error_as(exc_type(Exc::SolverError), *e.solver);
    return coded(Exc::HomotopyError, e);
}
std::nullptr_t map_diophantine_error(const solver::DiophantineError& e) { return coded(Exc::DiophantineError, e); }
std::nullptr_t map_cad_error(const real::CadError& e) { return coded(Exc::CadError, e); }
std::nullptr_t map_integration_error(const integrate::IntegrationError& e) { return coded(Exc::IntegrationError, e); }
std::nullptr_t map_sum_error(const sum::SumError& e) { return coded(Exc::SumError, e); }
std::nullptr_t map_product_error(const sum::ProductError& e) { return coded(Exc::ProductError, e); }
std::nullptr_t map_rsolve_error(const sum::RsolveError& e) { return coded(Exc::RsolveError, e); }
std::nullptr_t map_linear_recurrence_error(const sum::LinearRecurrenceError& e) {
    return coded(Exc::LinearRecurrenceError, e);
}
std::nullptr_t map_ode_error(const ode::OdeError& e) { return coded(Exc::OdeError, e); }
std::nullptr_t map_pool_file_error(const kernel::PoolFileError& e) { return coded(Exc::IoError, e); }

std::nullptr_t map_fps_error(const calculus::FpsError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_asymptotic_error(const calculus::AsymptoticError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_ideal_error(const poly::groebner::IdealError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_fourier_error(const transform::FourierError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_laplace_error(const transform::LaplaceError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_z_transform_error(const transform::ZTransformError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_dsolve_error(const ode::DsolveError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_series_solve_error(const ode::SeriesSolveError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_dae_error(const dae::DaeError& e) { return plain_value_error(e.display()); }
std::nullptr_t map_diffalg_error(const diffalg::DiffAlgError& e) { return plain_value_error(e.display()); }

}  // namespace quenlith::py
