/*
 * Turns the core's error values into Python exceptions and writes the error codes into the
 * exception classes' docstrings. A single table pairs each coded error type with its class; it is
 * expanded once into a compile-time lookup used when raising and once into the code lists used for
 * documentation. A coded error passes through a mapper to coded(), which asks code_of() for the
 * code and remediation, and the overloads of code_of() follow wrapped errors down to the one that
 * has a code. Errors outside the table become a plain ValueError with their display text.
 */
#include "error_map.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/descriptions.hpp"
#include "api/errors.hpp"
#include "api/ref.hpp"
#include "base/panic.hpp"
#include "kernel/display.hpp"

namespace quenlith::py {

namespace {

// Each coded core error type and the class its failures raise; the mappers
// below and the codes in the classes' documentation both come from it.
#define QUENLITH_CODED_CLASSES(X)                       \
    X(poly::ConversionError, ConversionError)           \
    X(poly::FactorError, FactorError)                   \
    X(poly::ResultantError, ResultantError)             \
    X(poly::RealRootError, RealRootError)               \
    X(fp::ModularError, ModularError)              \
    X(fp::NumberTheoryError, NumberTheoryError)    \
    X(poly::SparseInterpError, SparseInterpError)       \
    X(poly::SparseGcdError, SparseGcdError)             \
    X(diff::DiffError, DiffError)                       \
    X(calculus::SeriesError, SeriesError)               \
    X(calculus::LimitError, LimitError)                 \
    X(matrix::MatrixError, MatrixError)                 \
    X(matrix::EigenError, EigenError)                   \
    X(matrix::LinearAlgebraError, LinearAlgebraError)   \
    X(lattice::LatticeError, LatticeError)              \
    X(numeric::PslqError, PslqError)                    \
    X(solver::SolverError, SolverError)                 \
    X(solver::HomotopyError, HomotopyError)             \
    X(solver::DiophantineError, DiophantineError)       \
    X(real::CadError, CadError)                         \
    X(integrate::IntegrationError, IntegrationError)    \
    X(sum::SumError, SumError)                          \
    X(sum::ProductError, ProductError)                  \
    X(sum::RsolveError, RsolveError)                    \
    X(sum::LinearRecurrenceError, LinearRecurrenceError) \
    X(ode::OdeError, OdeError)                          \
    X(kernel::PoolFileError, IoError)                   \
    /* new coded types go above this line */

template <class E>
struct ClassOf;
// The primary template above is declared but not defined, so calling coded() with an error type
// that has no row in the table fails to compile instead of raising some fallback class.
#define QUENLITH_CLASS_OF_(Type, Class) \
    template <>                         \
    struct ClassOf<Type> {              \
        static constexpr Exc value = Exc::Class; \
    };
QUENLITH_CODED_CLASSES(QUENLITH_CLASS_OF_)
#undef QUENLITH_CLASS_OF_

template <class E>
std::nullptr_t coded(const E& e) {
    // The overloads declared in the header are preferred to the generic template here, so a type
    // that wraps other errors gets the wrapped error's code while the class and the display text
    // stay those of the outer error.
    ErrorCode c = code_of(e);
    return raise_coded(ClassOf<E>::value, e.display(), c.code, c.remediation);
}

// Collects the codes of one error type in table order. Rows with a null code belong to variants
// that wrap another error, and they are skipped because there is no code to print.
template <class E>
void add_own_codes(std::vector<const char*>& out) {
    for (const ErrorCode& c : E::kCodes)
        if (c.code != nullptr) out.push_back(c.code);
}

// The common end of the mappers for error types without codes; only the message reaches Python.
std::nullptr_t plain_value_error(const std::string& text) { return value_error(text); }

}  // namespace

bool document_exception(Exc e) {
    std::vector<const char*> codes;
// Expands to a run of independent `if` statements, not an else chain, so a class listed for
// several error types would gather the codes of all of them, in table order.
#define QUENLITH_CODES_OF_(Type, Class) \
    if (e == Exc::Class) add_own_codes<Type>(codes);
    QUENLITH_CODED_CLASSES(QUENLITH_CODES_OF_)
#undef QUENLITH_CODES_OF_
    const char* text = description(exc_name(e));
    // A class without a description stops the program with a panic instead of returning false: it
    // is a mistake in the tables and not a condition the caller could handle.
    if (text == nullptr) panic(fmt::format("no description for the exception class {}", exc_name(e)));
    std::string doc = text;
    // The first code brings the heading and later ones a comma. Two codes A and B give "Codes:
    // `A`, `B`" after a blank line, and a class with no codes keeps its bare description.
    for (std::size_t i = 0; i < codes.size(); ++i) doc += fmt::format("{}`{}`", i == 0 ? "\n\nCodes: " : ", ", codes[i]);
    // The Ref owns the new string and drops it on return; setting the attribute takes a reference
    // of its own. If the string cannot be made, the && skips the call and the function returns
    // false.
    Ref value = Ref::steal(PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size())));
    return value && PyObject_SetAttrString(exc_type(e), "__doc__", value.get()) == 0;
}

// The Lattice variant reports the code of the lattice error it carries; the other variants have
// rows of their own.
ErrorCode code_of(const numeric::PslqError& e) {
    if (e.kind == numeric::PslqError::Kind::Lattice) return code_of(e.lattice);
    return own_code_of(e);
}
// The Solver variant requires `solver` to be set, as it is dereferenced without a test.
ErrorCode code_of(const solver::HomotopyError& e) {
    if (e.kind == solver::HomotopyError::Kind::Solver) return code_of(*e.solver);
    return own_code_of(e);
}
ErrorCode code_of(const real::CadError& e) {
    using K = real::CadError::Kind;
    // Each wrapping kind reads the one pointer that belongs to it, which must be set for that
    // kind. A new wrapping kind needs a case here: by default it would reach own_code_of, which
    // panics when the row has no code.
    switch (e.kind) {
        case K::Conversion: return code_of(*e.conversion);
        case K::Diff: return code_of(*e.diff);
        case K::Resultant: return code_of(*e.resultant);
        case K::RealRoot: return code_of(*e.real_root);
        default: return own_code_of(e);
    }
}

// A divergent definite integral keeps the code of a missing method and says
// what it is.
ErrorCode code_of(const integrate::IntegrationError& e) {
    // Only the remediation differs from the normal lookup; the code still comes from the variant's
    // row.
    if (e.divergent) return {own_code_of(e).code, integrate::kDivergentRemediation};
    return own_code_of(e);
}

// The mappers from here on differ only in the error type, which selects both the class and the
// code lookup inside coded(). Those that do something else are commented on their own.
std::nullptr_t map_conversion_error(const poly::ConversionError& e) { return coded(e); }
std::nullptr_t map_factor_error(const poly::FactorError& e) { return coded(e); }
std::nullptr_t map_resultant_error(const poly::ResultantError& e) { return coded(e); }
std::nullptr_t map_real_root_error(const poly::RealRootError& e) { return coded(e); }
std::nullptr_t map_modular_error(const fp::ModularError& e) { return coded(e); }
std::nullptr_t map_number_theory_error(const fp::NumberTheoryError& e) {
    return coded(e);
}
std::nullptr_t map_sparse_interp_error(const poly::SparseInterpError& e) { return coded(e); }
std::nullptr_t raise_sparse_gcd_error(const poly::SparseGcdError& e) { return coded(e); }
std::nullptr_t map_diff_error(const diff::DiffError& e) { return coded(e); }
std::nullptr_t map_series_error(const calculus::SeriesError& e) { return coded(e); }
std::nullptr_t map_limit_error(const calculus::LimitError& e) { return coded(e); }
std::nullptr_t map_matrix_error(const matrix::MatrixError& e) { return coded(e); }
std::nullptr_t map_eigen_error(const matrix::EigenError& e) { return coded(e); }
std::nullptr_t map_linear_algebra_error(const matrix::LinearAlgebraError& e) {
    return coded(e);
}
std::nullptr_t map_lattice_error(const lattice::LatticeError& e) { return coded(e); }
std::nullptr_t map_pslq_error(const numeric::PslqError& e) { return coded(e); }
// Bypasses the table so that the caller chooses the class, while text, code and remediation still
// come from the solver error.
std::nullptr_t map_solver_error_as(PyObject* cls, const solver::SolverError& e) {
    ErrorCode c = code_of(e);
    return raise_coded(cls, e.display(), c.code, c.remediation);
}
std::nullptr_t map_solver_error(const solver::SolverError& e) {
    return map_solver_error_as(exc_type(Exc::SolverError), e);
}
std::nullptr_t map_homotopy_error(const solver::HomotopyError& e) {
    // A wrapped solver error is raised as SolverError, just as if the solver had been called
    // directly, so Python code catches one class for both routes. It has to be tested before
    // coded(), which would choose HomotopyError.
    if (e.kind == solver::HomotopyError::Kind::Solver)
        return map_solver_error_as(exc_type(Exc::SolverError), *e.solver);
    return coded(e);
}
std::nullptr_t map_diophantine_error(const solver::DiophantineError& e) { return coded(e); }
std::nullptr_t map_cad_error(const real::CadError& e) { return coded(e); }
std::nullptr_t map_integration_error(const integrate::IntegrationError& e) { return coded(e); }
std::nullptr_t map_sum_error(const sum::SumError& e) { return coded(e); }
std::nullptr_t map_product_error(const sum::ProductError& e) { return coded(e); }
std::nullptr_t map_rsolve_error(const sum::RsolveError& e) { return coded(e); }
std::nullptr_t map_linear_recurrence_error(const sum::LinearRecurrenceError& e) {
    return coded(e);
}
std::nullptr_t map_ode_error(const ode::OdeError& e) { return coded(e); }
std::nullptr_t map_pool_file_error(const kernel::PoolFileError& e) { return coded(e); }
std::nullptr_t map_pool_file_error(const kernel::PoolFileError& e, std::string_view path) {
    // Only the Io kind gets the path appended; the other kinds raise exactly what the overload
    // without a path raises.
    if (e.kind != kernel::PoolFileErrorKind::Io) return coded(e);
    ErrorCode c = code_of(e);
    // The path is quoted by the kernel and follows the display text after a colon, so the message
    // has the form `text: quoted path`. The class is still looked up through the table.
    return raise_coded(ClassOf<kernel::PoolFileError>::value, e.display() + ": " + kernel::quote_text(path), c.code,
                       c.remediation);
}

// These types are not in the coded table, so they have no class, code or remediation to look up
// and raise ValueError.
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
