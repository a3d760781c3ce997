#pragma once

// The module's exception classes, the lazily built standard errors and the
// one procedure that raises a coded exception (message, `code`,
// `remediation`, `span`).

#include "api/python.hpp"

#include <string>
#include <string_view>

namespace quenlith::py {

// The 34 exception classes in registration order.
enum class Exc : int {
    QuenlithError, ConversionError, DomainError, DiffError, PoolError, IntegrationError, SeriesError, LimitError,
    MatrixError, EigenError, LinearAlgebraError, ModularError, OdeError, DaeError, JitError, SolverError,
    HomotopyError, CudaError, IoError, ParseError, FactorError, ResultantError, SparseInterpError, SparseGcdError,
    RealRootError, LatticeError, PslqError, CadError, SumError, ProductError, NumberTheoryError,
    LinearRecurrenceError, RsolveError, DiophantineError,
};
inline constexpr int kExcCount = 34;

// Python name of the class ("QuenlithError").
const char* exc_name(Exc e) noexcept;
// The class (borrowed; made on first use and kept for the process). Throws
// Panic "Failed to initialize new exception type.: ..." when it cannot be made.
PyObject* exc_type(Exc e);

// Raises cls(message) and returns null, so a body can `return raise(...)`.
std::nullptr_t raise(PyObject* cls, std::string_view message);
inline std::nullptr_t raise(Exc e, std::string_view message) { return raise(exc_type(e), message); }
inline std::nullptr_t type_error(std::string_view m) { return raise(PyExc_TypeError, m); }
inline std::nullptr_t value_error(std::string_view m) { return raise(PyExc_ValueError, m); }
inline std::nullptr_t overflow_error(std::string_view m) { return raise(PyExc_OverflowError, m); }
inline std::nullptr_t zero_division_error(std::string_view m) { return raise(PyExc_ZeroDivisionError, m); }
inline std::nullptr_t runtime_error(std::string_view m) { return raise(PyExc_RuntimeError, m); }

// The error mapping of areas whose refusals are ValueError with the error
// value's display text: `core_call(pool, f, as_value_error)`.
struct AsValueError {
    template <class E>
    std::nullptr_t operator()(const E& e) const {
        return value_error(e.display());
    }
};
inline constexpr AsValueError as_value_error{};

// Raises an instance of cls whose message is `display`, followed by
// "\nRemediation: " and the remediation when there is one, with the
// attributes code, remediation (str or None) and span (None). Returns null.
std::nullptr_t raise_coded(PyObject* cls, std::string_view display, const char* code, const char* remediation);
inline std::nullptr_t raise_coded(Exc e, std::string_view display, const char* code, const char* remediation) {
    return raise_coded(exc_type(e), display, code, remediation);
}

// The message every pool mismatch of operators and ExprPool methods carries.
inline constexpr const char* kPoolMismatch =
    "expressions belong to different ExprPool instances; combine only symbols and values created from the same pool";
// The message of module functions whose expression arguments disagree.
inline constexpr const char* kSamePool = "expressions must belong to the same ExprPool";
inline std::nullptr_t pool_error() { return raise(Exc::PoolError, kPoolMismatch); }
inline std::nullptr_t same_pool_error() { return value_error(kSamePool); }

// A Python exception class and a message, raised only when needed (e.g. a
// conversion result that the caller may still discard).
struct LazyError {
    PyObject* cls = nullptr;  // borrowed; classes live for the process
    std::string message;
    std::nullptr_t raise() const { return py::raise(cls, message); }
};
inline LazyError lazy_value_error(std::string m) { return {PyExc_ValueError, std::move(m)}; }
inline LazyError lazy_type_error(std::string m) { return {PyExc_TypeError, std::move(m)}; }
inline LazyError lazy_overflow_error(std::string m) { return {PyExc_OverflowError, std::move(m)}; }
inline LazyError lazy_zero_division_error(std::string m) { return {PyExc_ZeroDivisionError, std::move(m)}; }
inline LazyError lazy_file_not_found_error(std::string m) { return {PyExc_FileNotFoundError, std::move(m)}; }
inline LazyError lazy_runtime_error(std::string m) { return {PyExc_RuntimeError, std::move(m)}; }
inline LazyError lazy_pool_error() { return {exc_type(Exc::PoolError), kPoolMismatch}; }

// Cached class getters.
inline PyObject* base_error_type() { return exc_type(Exc::QuenlithError); }
inline PyObject* matrix_error_type() { return exc_type(Exc::MatrixError); }

// The text of the pending exception (for nesting in another message); clears it.
std::string take_error_text();

}  // namespace quenlith::py
