#include "error_map.hpp"

#include "api/errors.hpp"
#include "base/panic.hpp"

namespace quenlith::py {

namespace {

template <class E>
std::nullptr_t coded(Exc cls, const E& e) {
    ErrorCode c = code_of(e);
    return raise_coded(cls, e.display(), c.code, c.remediation);
}

std::nullptr_t plain_value_error(const std::string& text) { return value_error(text); }

}  // namespace

ErrorCode code_of(const numeric::PslqError& e) {
    if (e.kind == numeric::PslqError::Kind::Lattice) return code_of(e.lattice);
    return own_code_of(e);
}
ErrorCode code_of(const solver::HomotopyError& e) {
    if (e.kind == solver::HomotopyError::Kind::Solver) return code_of(*e.solver);
    return own_code_of(e);
}
ErrorCode code_of(const real::CadError& e) {
    using K = real::CadError::Kind;
    switch (e.kind) {
        case K::Conversion: return code_of(*e.conversion);
        case K::Diff: return code_of(*e.diff);
        case K::Resultant: return code_of(*e.resultant);
        case K::RealRoot: return code_of(*e.real_root);
        default: return own_code_of(e);
    }
}

std::nullptr_t map_conversion_error(const poly::ConversionError& e) { return coded(Exc::ConversionError, e); }
std::nullptr_t map_factor_error(const poly::FactorError& e) { return coded(Exc::FactorError, e); }
std::nullptr_t map_resultant_error(const poly::ResultantError& e) { return coded(Exc::ResultantError, e); }
std::nullptr_t map_real_root_error(const poly::RealRootError& e) { return coded(Exc::RealRootError, e); }
std::nullptr_t map_modular_error(const modular::ModularError& e) { return coded(Exc::ModularError, e); }
std::nullptr_t map_number_theory_error(const modular::NumberTheoryError& e) {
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
