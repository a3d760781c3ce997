#pragma once

// The one road from a core error value to a Python exception. Each mapper
// sets the exception and returns null, so a body can `return map_x(err);`.

#include "api/python.hpp"

#include <iterator>
#include <string_view>

#include "api/errors.hpp"

#include "base/panic.hpp"

#include "calculus/errors.hpp"
#include "dae/errors.hpp"
#include "diff/errors.hpp"
#include "diffalg/errors.hpp"
#include "integrate/errors.hpp"
#include "kernel/pool_file_error.hpp"
#include "lattice/errors.hpp"
#include "matrix/errors.hpp"
#include "numeric/errors.hpp"
#include "fp/errors.hpp"
#include "ode/errors.hpp"
#include "poly/errors.hpp"
#include "poly/groebner/errors.hpp"
#include "real/errors.hpp"
#include "solver/diophantine.hpp"
#include "solver/errors.hpp"
#include "sum/errors.hpp"
#include "transform/errors.hpp"

namespace quenlith::py {

// The code and remediation (or null) of a variant, from its error type's
// table. A variant whose row has no code wraps another error and takes its
// code: the overloads below pick the wrapped error.
template <class E>
ErrorCode own_code_of(const E& e) {
    if (e.index() >= std::size(E::kCodes) || E::kCodes[e.index()].code == nullptr)
        panic("error variant without a code row");
    return E::kCodes[e.index()];
}
template <class E>
ErrorCode code_of(const E& e) {
    return own_code_of(e);
}
ErrorCode code_of(const numeric::PslqError& e);
ErrorCode code_of(const solver::HomotopyError& e);
ErrorCode code_of(const real::CadError& e);
ErrorCode code_of(const integrate::IntegrationError& e);

// Sets the docstring of the class e to its description followed by the codes
// of the variants it is raised for ("Codes: `E-INT-001`, ..."), in table
// order; false with an exception set on failure.
bool document_exception(Exc e);

std::nullptr_t map_conversion_error(const poly::ConversionError& e);
std::nullptr_t map_factor_error(const poly::FactorError& e);
std::nullptr_t map_resultant_error(const poly::ResultantError& e);
std::nullptr_t map_real_root_error(const poly::RealRootError& e);
std::nullptr_t map_modular_error(const fp::ModularError& e);
std::nullptr_t map_number_theory_error(const fp::NumberTheoryError& e);
std::nullptr_t map_sparse_interp_error(const poly::SparseInterpError& e);
// The coded raise of a failed gcd_sparse (the entry runs the core call and
// ends the borrows itself).
std::nullptr_t raise_sparse_gcd_error(const poly::SparseGcdError& e);
std::nullptr_t map_diff_error(const diff::DiffError& e);
std::nullptr_t map_series_error(const calculus::SeriesError& e);
std::nullptr_t map_limit_error(const calculus::LimitError& e);
std::nullptr_t map_matrix_error(const matrix::MatrixError& e);
std::nullptr_t map_eigen_error(const matrix::EigenError& e);
std::nullptr_t map_linear_algebra_error(const matrix::LinearAlgebraError& e);
std::nullptr_t map_lattice_error(const lattice::LatticeError& e);
// PslqError for every variant, a wrapped lattice error with its own code.
std::nullptr_t map_pslq_error(const numeric::PslqError& e);
std::nullptr_t map_solver_error(const solver::SolverError& e);
std::nullptr_t map_solver_error_as(PyObject* cls, const solver::SolverError& e);
std::nullptr_t map_homotopy_error(const solver::HomotopyError& e);
std::nullptr_t map_diophantine_error(const solver::DiophantineError& e);
std::nullptr_t map_cad_error(const real::CadError& e);
std::nullptr_t map_integration_error(const integrate::IntegrationError& e);
std::nullptr_t map_sum_error(const sum::SumError& e);
std::nullptr_t map_product_error(const sum::ProductError& e);
std::nullptr_t map_rsolve_error(const sum::RsolveError& e);
std::nullptr_t map_linear_recurrence_error(const sum::LinearRecurrenceError& e);
std::nullptr_t map_ode_error(const ode::OdeError& e);
// IoError; a missing file is not mapped here (load_from raises FileNotFoundError).
std::nullptr_t map_pool_file_error(const kernel::PoolFileError& e);
// The same for a failure on the file at `path`: the system's refusal names
// it, as the system's own text does not.
std::nullptr_t map_pool_file_error(const kernel::PoolFileError& e, std::string_view path);

// Plain ValueError with the display text.
std::nullptr_t map_fps_error(const calculus::FpsError& e);
std::nullptr_t map_asymptotic_error(const calculus::AsymptoticError& e);
std::nullptr_t map_ideal_error(const poly::groebner::IdealError& e);
std::nullptr_t map_fourier_error(const transform::FourierError& e);
std::nullptr_t map_laplace_error(const transform::LaplaceError& e);
std::nullptr_t map_z_transform_error(const transform::ZTransformError& e);
std::nullptr_t map_dsolve_error(const ode::DsolveError& e);
std::nullptr_t map_series_solve_error(const ode::SeriesSolveError& e);
// The Python DaeError class is registered but these raise ValueError.
std::nullptr_t map_dae_error(const dae::DaeError& e);
std::nullptr_t map_diffalg_error(const diffalg::DiffAlgError& e);

}  // namespace quenlith::py
