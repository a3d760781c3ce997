// Test-only module: entries whose bodies fail in the ways no public entry
// of quenlith can be made to fail from Python.

#include <stdexcept>
#include <string>
#include <system_error>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "base/panic.hpp"
#include "jit/errors.hpp"

namespace quenlith::py {
namespace {

// Only kind is required; without message the exceptions that carry a text get an empty one.
const Signature sig_fail("fail()", {{"kind", true}, {"message", false}});

// kind: "panic" throws Panic(message), "std" a std::runtime_error, "alloc"
// std::bad_alloc, "nested" a panic from a nested guarded call.
PyObject* fail(PyObject*, PyObject* args, PyObject* kwargs) {
    // The exceptions thrown in this body leave the lambda and have to be stopped by guard, since a
    // C++ exception must not travel through the interpreter's C frames.
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_fail.parse(args, kwargs, a)) return nullptr;
        auto kind = arg_str(a[0], "kind");
        if (!kind) return nullptr;
        std::string message;
        if (a[1] != nullptr) {
            auto m = arg_str(a[1], "message");
            if (!m) return nullptr;
            message = *m;
        }
        if (*kind == "panic") panic(message);
        if (*kind == "std") throw std::runtime_error(message);
        if (*kind == "alloc") throw std::bad_alloc();
        // The depth is read while this call is itself inside guard, so the number describes the
        // state during a guarded call and not the one before it.
        if (*kind == "depth") return PyLong_FromLong(entry_depth());
        return value_error("unknown kind");
    });
}

const Signature sig_coded("coded()", {{"display", true}, {"code", true}, {"remediation", true}});

// Raises a coded QuenlithError of this module's own class registry.
PyObject* coded(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_coded.parse(args, kwargs, a)) return nullptr;
        auto d = arg_str(a[0], "display");
        // The code is read only if display was good, so a single test of c covers both and the
        // first error set is the one reported.
        auto c = d ? arg_str(a[1], "code") : std::nullopt;
        if (!c) return nullptr;
        std::optional<std::string> r;
        // None means no remediation and leaves r empty. For anything else the assignment inside
        // the condition stores the text or, on failure, ends the call.
        if (a[2] != Py_None && !(r = arg_str(a[2], "remediation"))) return nullptr;
        // The exception class is fixed, whatever code is passed in. A missing remediation is
        // handed over as a null pointer, which is distinct from an empty string.
        return raise_coded(Exc::IntegrationError, *d, c->c_str(), r ? r->c_str() : nullptr);
    });
}

// The final 4 is the number of parameters that may be given by position; e comes after them and is
// keyword-only, though still required.
const Signature sig_args("args()", {{"a", true}, {"b", true}, {"c", false}, {"d", false}, {"e", true}}, 4);

// Echoes what the parser matched, for the argument-message tests.
PyObject* args_probe(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // The buffer needs one slot for each declared parameter, the keyword-only one included.
        PyObject* a[5];
        if (!sig_args.parse(args, kwargs, a)) return nullptr;
        // The Ref owns the new tuple from here on, so an early return would free it.
        Ref out = Ref::steal(PyTuple_New(5));
        if (!out) return nullptr;
        for (int i = 0; i < 5; ++i) {
            // An optional parameter that was left out has a null slot and is shown as None, so the
            // echo does not tell an omitted c from c=None.
            PyObject* v = a[i] != nullptr ? a[i] : Py_None;
            // PyTuple_SetItem takes over a reference, but v is only borrowed from the arguments or
            // is the shared None, so one has to be added first.
            Py_INCREF(v);
            PyTuple_SetItem(out.get(), i, v);
        }
        // Ownership passes to the caller; returning get() instead would let the Ref free the tuple
        // on the way out.
        return out.release();
    });
}

const Signature sig_mapped("mapped()", {{"area", true}, {"index", true}, {"inner", false}});

// The enum type is a parameter of its own because some errors, such as DiffError, keep it outside
// the class. The number is cast without a range check, so the caller has to pass the index of a
// variant.
template <class E, class K>
E with_kind(std::uint64_t i) {
    // Value initialisation gives the payload fields their defaults, so a branch of mapped sets
    // only the fields it wants to see in the message.
    E e{};
    e.kind = static_cast<K>(i);
    return e;
}

// Raises what the mapper of `area` gives for the variant `index`, payloads
// filled with "P" / 7, wrapping the variant `inner` of the wrapped type.
PyObject* mapped(PyObject*, PyObject* args, PyObject* kwargs) {
    // The areas form a chain of comparisons in which a match returns at once. Each branch builds
    // the error value by hand and passes it to the same kind of mapper the real entries use.
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_mapped.parse(args, kwargs, a)) return nullptr;
        auto area = arg_str(a[0], "area");
        if (!area) return nullptr;
        auto index = arg_u64(a[1], "index");
        if (!index) return nullptr;
        // Without inner, the wrapped error is its variant 0.
        std::uint64_t inner = 0;
        if (a[2] != nullptr) {
            auto v = arg_u64(a[2], "inner");
            if (!v) return nullptr;
            inner = *v;
        }
        // Several areas can wrap a conversion error, so this one helper builds it, with the name
        // "P" already filled in.
        auto conv = [&](std::uint64_t i) {
            auto c = with_kind<poly::ConversionError, poly::ConversionError::Kind>(i);
            c.name = "P";
            return c;
        };
        std::string A = *area;
        std::uint64_t i = *index;
        if (A == "conversion") return map_conversion_error(conv(i));
        if (A == "factor") return map_factor_error(with_kind<poly::FactorError, poly::FactorError::Kind>(i));
        if (A == "resultant") {
            auto e = with_kind<poly::ResultantError, poly::ResultantError::Kind>(i);
            // Only variant 0 is given a wrapped conversion error here; for the other variants
            // inner has no effect.
            if (i == 0) e.conversion = conv(inner);
            return map_resultant_error(e);
        }
        if (A == "real_root") {
            auto e = with_kind<poly::RealRootError, poly::RealRootError::Kind>(i);
            if (i == 0) e.conversion = conv(inner);
            return map_real_root_error(e);
        }
        if (A == "diff") {
            auto e = with_kind<diff::DiffError, diff::DiffErrorKind>(i);
            e.name = "P";
            return map_diff_error(e);
        }
        // The wrapped conversion error follows inner, while the factor error is fixed to the zero
        // polynomial. Both are filled whatever the index is, and the mapper uses what the variant
        // needs.
        if (A == "eigen") {
            auto e = with_kind<matrix::EigenError, matrix::EigenError::Kind>(i);
            e.conversion = conv(inner);
            e.factor = poly::FactorError::zero_polynomial();
            e.degree = 7;
            return map_eigen_error(e);
        }
        // Builds the same error as the eigen area but sends it through from_eigen first, so the
        // translation between the two types is exercised too. The linalg area below sets the kind
        // directly instead.
        if (A == "linalg_from_eigen") {
            auto e = with_kind<matrix::EigenError, matrix::EigenError::Kind>(i);
            e.conversion = conv(inner);
            e.factor = poly::FactorError::zero_polynomial();
            e.degree = 7;
            return map_linear_algebra_error(matrix::LinearAlgebraError::from_eigen(e));
        }
        if (A == "homotopy") {
            auto e = with_kind<solver::HomotopyError, solver::HomotopyError::Kind>(i);
            // The field is assigned before it is reached through the arrow on the next line; a
            // default HomotopyError is not assumed to hold a solver error already.
            e.solver = with_kind<solver::SolverError, solver::SolverError::Kind>(inner);
            e.solver->message = "P";
            e.paths = 7;
            e.reason = "P";
            return map_homotopy_error(e);
        }
        // One inner number picks the variant of four wrapped errors at once, and the index decides
        // which variant of the outer error is mapped.
        if (A == "cad") {
            auto e = with_kind<real::CadError, real::CadError::Kind>(i);
            e.conversion = conv(inner);
            e.diff = with_kind<diff::DiffError, diff::DiffErrorKind>(inner);
            e.resultant = with_kind<poly::ResultantError, poly::ResultantError::Kind>(inner);
            // When the wrapped resultant error is variant 0 it gets a conversion error of its own,
            // as in the resultant area. With inner = 0 the nesting is cad, resultant, conversion,
            // the last with the name "P".
            if (inner == 0) e.resultant->conversion = conv(0);
            e.real_root = with_kind<poly::RealRootError, poly::RealRootError::Kind>(inner);
            if (inner == 0) e.real_root->conversion = conv(0);
            e.message = "P";
            return map_cad_error(e);
        }
        if (A == "sparse_gcd") {
            // Both wrapped errors take their variant from inner and keep default payloads, so only
            // their kinds vary.
            auto e = with_kind<poly::SparseGcdError, poly::SparseGcdError::Kind>(i);
            e.interp = with_kind<poly::SparseInterpError, poly::SparseInterpError::Kind>(inner);
            e.crt = with_kind<fp::ModularError, fp::ModularError::Kind>(inner);
            return raise_sparse_gcd_error(e);
        }
        if (A == "integration") {
            auto e = with_kind<integrate::IntegrationError, integrate::IntegrationError::Kind>(i);
            e.message = "P";
            e.degree = 7;
            return map_integration_error(e);
        }
        // No payload is set in this and similar one-line areas, so any text or number in the
        // message comes from the type's defaults.
        if (A == "sum") return map_sum_error(with_kind<sum::SumError, sum::SumError::Kind>(i));
        if (A == "rsolve") return map_rsolve_error(with_kind<sum::RsolveError, sum::RsolveError::Kind>(i));
        if (A == "recurrence")
            return map_linear_recurrence_error(
                with_kind<sum::LinearRecurrenceError, sum::LinearRecurrenceError::Kind>(i));
        if (A == "product") return map_product_error(with_kind<sum::ProductError, sum::ProductError::Kind>(i));
        if (A == "lattice") return map_lattice_error(with_kind<lattice::LatticeError, lattice::LatticeError::Kind>(i));
        if (A == "pslq") {
            auto e = with_kind<numeric::PslqError, numeric::PslqError::Kind>(i);
            // The wrapped lattice error keeps its default payload; only the precision of the outer
            // error gets the sample value 7.
            e.lattice = with_kind<lattice::LatticeError, lattice::LatticeError::Kind>(inner);
            e.precision_bits = 7;
            return map_pslq_error(e);
        }
        if (A == "matrix") return map_matrix_error(with_kind<matrix::MatrixError, matrix::MatrixError::Kind>(i));
        if (A == "linalg")
            return map_linear_algebra_error(with_kind<matrix::LinearAlgebraError, matrix::LinearAlgebraError::Kind>(i));
        if (A == "diophantine") {
            auto e = with_kind<solver::DiophantineError, solver::DiophantineError::Kind>(i);
            e.text = "P";
            return map_diophantine_error(e);
        }
        if (A == "solver") return map_solver_error(with_kind<solver::SolverError, solver::SolverError::Kind>(i));
        if (A == "modular") return map_modular_error(with_kind<fp::ModularError, fp::ModularError::Kind>(i));
        if (A == "nt")
            return map_number_theory_error(with_kind<fp::NumberTheoryError, fp::NumberTheoryError::Kind>(i));
        if (A == "interp")
            return map_sparse_interp_error(with_kind<poly::SparseInterpError, poly::SparseInterpError::Kind>(i));
        if (A == "ode") return map_ode_error(with_kind<ode::OdeError, ode::OdeError::Kind>(i));
        if (A == "pool_file") {
            auto e = with_kind<kernel::PoolFileError, kernel::PoolFileErrorKind>(i);
            // Only value and text are filled; the io error code keeps its default, whereas
            // s_pool_file further down sets a real one.
            e.value = 7;
            e.text = "P";
            return map_pool_file_error(e);
        }
        if (A == "series") {
            auto e = with_kind<calculus::SeriesError, calculus::SeriesError::Kind>(i);
            e.diff = with_kind<diff::DiffError, diff::DiffErrorKind>(inner);
            e.diff.name = "P";
            return map_series_error(e);
        }
        if (A == "limit") {
            auto e = with_kind<calculus::LimitError, calculus::LimitError::Kind>(i);
            // The series error gets a kind but none of its payloads, while the diff error beside
            // it is also given a name.
            e.series = with_kind<calculus::SeriesError, calculus::SeriesError::Kind>(inner);
            e.diff = with_kind<diff::DiffError, diff::DiffErrorKind>(inner);
            e.diff.name = "P";
            return map_limit_error(e);
        }
        if (A == "asymptotic")
            return map_asymptotic_error(with_kind<calculus::AsymptoticError, calculus::AsymptoticError::Kind>(i));
        if (A == "fps") return map_fps_error(with_kind<calculus::FpsError, calculus::FpsError::Kind>(i));
        if (A == "laplace") {
            auto e = with_kind<transform::LaplaceError, transform::LaplaceError::Kind>(i);
            e.expr = "P";
            return map_laplace_error(e);
        }
        if (A == "dsolve") {
            auto e = with_kind<ode::DsolveError, ode::DsolveError::Kind>(i);
            e.message = "P";
            return map_dsolve_error(e);
        }
        if (A == "series_solve") {
            auto e = with_kind<ode::SeriesSolveError, ode::SeriesSolveError::Kind>(i);
            e.message = "P";
            // The limit is 9 and not the usual 7, so it stands out from the other sample number.
            e.limit = 9;
            return map_series_solve_error(e);
        }
        // Reached only when no area name matched, since the branches above all return.
        return value_error("unknown area");
    });
}

// Every error type with each payload field set to its own value, so that a
// message shows which field stands where. `inner` picks the variant of a
// wrapped error.
template <class E>
E kind_of(std::uint64_t i) {
    E e{};
    // Taking the type from the field itself spares the second template parameter of with_kind and
    // works whether the enum is nested in the class or not.
    e.kind = static_cast<decltype(e.kind)>(i);
    return e;
}
poly::ConversionError s_conversion(std::uint64_t i) {
    auto e = kind_of<poly::ConversionError>(i);
    e.name = "sym_name";
    // The sample numbers in these builders differ from one another, so the number in a message
    // leads back to its field: 11 is this limit, 13 the one in s_factor and 17 the one in
    // s_resultant.
    e.limit = 11;
    return e;
}
poly::FactorError s_factor(std::uint64_t i) {
    auto e = kind_of<poly::FactorError>(i);
    e.limit = 13;
    return e;
}
// The conversion error is filled for every variant here, whereas the resultant area of mapped
// fills it for variant 0 alone. A variant that wraps nothing can simply ignore it.
poly::ResultantError s_resultant(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<poly::ResultantError>(i);
    e.conversion = s_conversion(inner);
    e.limit = 17;
    return e;
}
poly::RealRootError s_real_root(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<poly::RealRootError>(i);
    e.conversion = s_conversion(inner);
    e.limit = 19;
    return e;
}
fp::ModularError s_modular(std::uint64_t i) {
    auto e = kind_of<fp::ModularError>(i);
    e.modulus = 23;
    return e;
}
fp::NumberTheoryError s_nt(std::uint64_t i) {
    auto e = kind_of<fp::NumberTheoryError>(i);
    e.message = "nt_message";
    return e;
}
// This error carries two numbers, so a message that swapped them would show 31 where the prime 29
// belongs.
poly::SparseInterpError s_interp(std::uint64_t i) {
    auto e = kind_of<poly::SparseInterpError>(i);
    e.prime = 29;
    e.term_bound = 31;
    return e;
}
// Both wrapped errors are built from the same inner, so inner has to be a valid variant of
// whichever one the chosen index reports.
poly::SparseGcdError s_sparse_gcd(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<poly::SparseGcdError>(i);
    e.interp = s_interp(inner);
    e.crt = s_modular(inner);
    return e;
}
diff::DiffError s_diff(std::uint64_t i) {
    auto e = kind_of<diff::DiffError>(i);
    e.name = "fn_name";
    return e;
}
calculus::SeriesError s_series(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<calculus::SeriesError>(i);
    e.diff = s_diff(inner);
    return e;
}
// The nesting ends after two levels: inner picks the variant of the series error, whose own diff
// error is always variant 0. The diff error held directly takes inner itself.
calculus::LimitError s_limit(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<calculus::LimitError>(i);
    e.series = s_series(inner, 0);
    e.diff = s_diff(inner);
    return e;
}
matrix::MatrixError s_matrix(std::uint64_t i) {
    auto e = kind_of<matrix::MatrixError>(i);
    e.msg = "matrix_msg";
    e.order = 37;
    return e;
}
// Unlike the eigen area of mapped, the factor error follows inner too, so each variant of it can
// be reached through this type.
matrix::EigenError s_eigen(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<matrix::EigenError>(i);
    e.conversion = s_conversion(inner);
    e.factor = s_factor(inner);
    e.degree = 41;
    e.msg = "eigen_msg";
    return e;
}
matrix::LinearAlgebraError s_linalg(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<matrix::LinearAlgebraError>(i);
    e.conversion = s_conversion(inner);
    e.factor = s_factor(inner);
    e.degree = 43;
    e.msg = "linalg_msg";
    return e;
}
// Six numeric fields meet in this one type, which is where a swapped pair is easiest to miss. A
// message about multiplying should show 61 for the left columns and 67 for the right rows.
matrix::MatrixShapeError s_matrix_shape(std::uint64_t i) {
    auto e = kind_of<matrix::MatrixShapeError>(i);
    e.row = 47;
    e.expected_cols = 53;
    e.got = 59;
    e.left_cols = 61;
    e.right_rows = 67;
    e.limit = 71;
    e.what = "shape_what";
    return e;
}
lattice::LatticeError s_lattice(std::uint64_t i) {
    auto e = kind_of<lattice::LatticeError>(i);
    e.row = 73;
    e.expected = 79;
    e.len = 83;
    // A fraction and not a whole number, so the message shows how a rational is printed. The pair
    // 1, 3 is already in lowest terms and needs no canonicalize.
    e.delta = mpq_class(1, 3);
    e.swaps = 89;
    return e;
}
// The lattice error inside brings its own numbers from s_lattice, from 73 to 89, which do not
// overlap with the 97 and 101 set here.
numeric::PslqError s_pslq(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<numeric::PslqError>(i);
    e.lattice = s_lattice(inner);
    e.precision_bits = 97;
    e.count = 101;
    return e;
}
solver::SolverError s_solver(std::uint64_t i) {
    auto e = kind_of<solver::SolverError>(i);
    e.message = "solver_message";
    e.degree = 103;
    return e;
}
solver::DiophantineError s_diophantine(std::uint64_t i) {
    auto e = kind_of<solver::DiophantineError>(i);
    e.text = "dioph_text";
    return e;
}
// The wrapped solver error has its own text and degree, so a message that quotes it can be told
// from one that uses the outer reason.
solver::HomotopyError s_homotopy(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<solver::HomotopyError>(i);
    e.solver = s_solver(inner);
    e.paths = 107;
    e.reason = "homotopy_reason";
    return e;
}
// inner selects the variant of all four wrapped errors. The resultant and real root errors contain
// a conversion error in turn, and that one is held at variant 0.
real::CadError s_cad(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<real::CadError>(i);
    e.conversion = s_conversion(inner);
    e.diff = s_diff(inner);
    e.resultant = s_resultant(inner, 0);
    e.real_root = s_real_root(inner, 0);
    e.message = "cad_message";
    return e;
}
integrate::IntegrationError s_integration(std::uint64_t i) {
    auto e = kind_of<integrate::IntegrationError>(i);
    e.message = "int_message";
    e.degree = 109;
    return e;
}
sum::SumError s_sum(std::uint64_t i) {
    auto e = kind_of<sum::SumError>(i);
    e.message = "sum_message";
    e.degree = 113;
    e.limit = 127;
    return e;
}
// Serves the error types whose only sample payload is a text. Types with a limit as well, such as
// SeriesSolveError, start from it and add the number.
template <class E>
E with_message(std::uint64_t i, const char* text) {
    auto e = kind_of<E>(i);
    e.message = text;
    return e;
}
sum::LinearRecurrenceError s_recurrence(std::uint64_t i) {
    auto e = kind_of<sum::LinearRecurrenceError>(i);
    e.order = 131;
    e.expected = 137;
    e.got = 139;
    e.message = "recurrence_message";
    return e;
}
kernel::PoolFileError s_pool_file(std::uint64_t i) {
    auto e = kind_of<kernel::PoolFileError>(i);
    // A generic errno-style code stands in for a real file failure, so the input and output
    // variants can be raised without touching the file system.
    e.io = std::make_error_code(std::errc::permission_denied);
    e.value = 149;
    e.text = "pool_text";
    return e;
}
calculus::AsymptoticError s_asymptotic(std::uint64_t i, std::uint64_t inner) {
    auto e = kind_of<calculus::AsymptoticError>(i);
    e.diff = s_diff(inner);
    return e;
}
poly::groebner::IdealError s_ideal(std::uint64_t i) {
    auto e = kind_of<poly::groebner::IdealError>(i);
    e.text = "ideal_text";
    e.limit = 151;
    return e;
}
// The counterpart of with_message for the transform errors, which name their text field expr.
template <class E>
E with_expr(std::uint64_t i) {
    auto e = kind_of<E>(i);
    e.expr = "expr_text";
    return e;
}
ode::SeriesSolveError s_series_solve(std::uint64_t i) {
    auto e = with_message<ode::SeriesSolveError>(i, "series_solve_message");
    e.limit = 157;
    return e;
}
diffalg::DiffAlgError s_diffalg(std::uint64_t i) {
    auto e = with_message<diffalg::DiffAlgError>(i, "diffalg_message");
    e.limit = 163;
    return e;
}
// There is no mapper call for this type; the table below raises its display text as a ValueError.
jit::JitError s_jit(std::uint64_t i) {
    auto e = kind_of<jit::JitError>(i);
    e.detail = "jit_detail";
    return e;
}

// Each error type by its area name: the number of its variants, and what
// the bindings raise for the variant i with sample payloads (the area's
// mapper, or ValueError with the display text for the two types no entry
// maps).
struct SampleArea {
    // The key that sample looks up and variant_counts reports. Lookup stops at the first match, so
    // a name must not occur twice.
    const char* name;
    // An exclusive upper bound for the index: a count of 3 allows 0, 1 and 2.
    std::size_t count;
    // The result type is nullptr_t because these functions only raise; it converts to the null
    // PyObject pointer an entry returns. An area that wraps no other error ignores inner.
    std::nullptr_t (*raise)(std::uint64_t i, std::uint64_t inner);
};
// This table alone defines which areas sample and variant_counts know, so a new error type needs a
// builder above and one row here. The lambdas capture nothing, which is what lets them convert to
// the plain function pointers of the struct.
const SampleArea kSampleAreas[] = {
    {"conversion", poly::ConversionError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_conversion_error(s_conversion(i)); }},
    {"factor", poly::FactorError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_factor_error(s_factor(i)); }},
    {"resultant", poly::ResultantError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_resultant_error(s_resultant(i, inner)); }},
    {"real_root", poly::RealRootError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_real_root_error(s_real_root(i, inner)); }},
    {"modular", fp::ModularError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_modular_error(s_modular(i)); }},
    {"nt", fp::NumberTheoryError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_number_theory_error(s_nt(i)); }},
    {"interp", poly::SparseInterpError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_sparse_interp_error(s_interp(i)); }},
    {"sparse_gcd", poly::SparseGcdError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return raise_sparse_gcd_error(s_sparse_gcd(i, inner)); }},
    {"diff", diff::DiffError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_diff_error(s_diff(i)); }},
    {"series", calculus::SeriesError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_series_error(s_series(i, inner)); }},
    {"limit", calculus::LimitError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_limit_error(s_limit(i, inner)); }},
    {"matrix", matrix::MatrixError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_matrix_error(s_matrix(i)); }},
    {"eigen", matrix::EigenError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_eigen_error(s_eigen(i, inner)); }},
    {"linalg", matrix::LinearAlgebraError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_linear_algebra_error(s_linalg(i, inner)); }},
    {"matrix_shape", matrix::MatrixShapeError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return value_error(s_matrix_shape(i).display()); }},
    {"lattice", lattice::LatticeError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_lattice_error(s_lattice(i)); }},
    {"pslq", numeric::PslqError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_pslq_error(s_pslq(i, inner)); }},
    {"solver", solver::SolverError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_solver_error(s_solver(i)); }},
    {"diophantine", solver::DiophantineError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_diophantine_error(s_diophantine(i)); }},
    {"homotopy", solver::HomotopyError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_homotopy_error(s_homotopy(i, inner)); }},
    {"cad", real::CadError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_cad_error(s_cad(i, inner)); }},
    {"integration", integrate::IntegrationError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_integration_error(s_integration(i)); }},
    {"sum", sum::SumError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_sum_error(s_sum(i)); }},
    {"product", sum::ProductError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_product_error(with_message<sum::ProductError>(i, "product_message")); }},
    {"rsolve", sum::RsolveError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_rsolve_error(with_message<sum::RsolveError>(i, "rsolve_message")); }},
    {"recurrence", sum::LinearRecurrenceError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_linear_recurrence_error(s_recurrence(i)); }},
    {"ode", ode::OdeError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_ode_error(with_message<ode::OdeError>(i, "ode_message")); }},
    {"pool_file", kernel::PoolFileError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_pool_file_error(s_pool_file(i)); }},
    {"fps", calculus::FpsError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_fps_error(with_message<calculus::FpsError>(i, "fps_message")); }},
    {"asymptotic", calculus::AsymptoticError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_asymptotic_error(s_asymptotic(i, inner)); }},
    {"ideal", poly::groebner::IdealError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_ideal_error(s_ideal(i)); }},
    {"laplace", transform::LaplaceError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_laplace_error(with_expr<transform::LaplaceError>(i)); }},
    {"fourier", transform::FourierError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_fourier_error(with_expr<transform::FourierError>(i)); }},
    {"z_transform", transform::ZTransformError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_z_transform_error(with_expr<transform::ZTransformError>(i)); }},
    {"dsolve", ode::DsolveError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_dsolve_error(with_message<ode::DsolveError>(i, "dsolve_message")); }},
    {"series_solve", ode::SeriesSolveError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_series_solve_error(s_series_solve(i)); }},
    {"dae", dae::DaeError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_dae_error(with_message<dae::DaeError>(i, "dae_message")); }},
    {"diffalg", diffalg::DiffAlgError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return map_diffalg_error(s_diffalg(i)); }},
    {"jit", jit::JitError::kKindCount,
     [](std::uint64_t i, std::uint64_t inner) { return value_error(s_jit(i).display()); }},
};

// Returns a pointer into the static table, which nobody has to free. Null means an exception is
// set, either for an argument that is no string or for an unknown name.
const SampleArea* sample_area(PyObject* arg) {
    auto area = arg_str(arg, "area");
    if (!area) return nullptr;
    // Compares by content, as the left side is a std::string, and must loop by reference because
    // the address of the row is returned.
    for (const SampleArea& a : kSampleAreas)
        if (*area == a.name) return &a;
    value_error("unknown area");
    return nullptr;
}

// The parameters match those of mapped, but the two entries keep separate lists of areas and fill
// the payloads differently.
const Signature sig_sample("sample()", {{"area", true}, {"index", true}, {"inner", false}});

// Raises what the bindings raise for the variant `index` of `area` with
// sample payloads, `inner` picking the variant of a wrapped error.
PyObject* sample(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_sample.parse(args, kwargs, a)) return nullptr;
        const SampleArea* area = sample_area(a[0]);
        if (area == nullptr) return nullptr;
        auto index = arg_u64(a[1], "index");
        if (!index) return nullptr;
        // This bound protects the cast in kind_of, which takes any number. Together with
        // variant_counts it lets a test walk through all variants of an area without knowing them
        // beforehand.
        if (*index >= area->count) return value_error("no such variant");
        // Variant 0 is the default for the wrapped error. The count of the area says nothing about
        // inner, whose range belongs to the wrapped type.
        std::uint64_t inner = 0;
        if (a[2] != nullptr) {
            auto v = arg_u64(a[2], "inner");
            if (!v) return nullptr;
            inner = *v;
        }
        // With the arguments accepted this call can only end in a raised exception; sample has no
        // successful result.
        return area->raise(*index, inner);
    });
}

const Signature sig_variant_counts("variant_counts()", {});

// {area: number of variants} of every area `sample` knows.
PyObject* variant_counts(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // There are no parameters and hence no slots to fill, so the buffer is null; the call is
        // still parsed against the empty signature.
        if (!sig_variant_counts.parse(args, kwargs, nullptr)) return nullptr;
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        for (const SampleArea& a : kSampleAreas)
            if (!dict_set(d.get(), a.name, PyLong_FromSize_t(a.count))) return nullptr;
        return d.release();
    });
}

const Signature sig_rational("rational()", {{"value", true}});
// rational_to_py(py_to_rational(value)).
PyObject* rational(PyObject*, PyObject* args, PyObject* kwargs) {
    // Sends a value to the C++ rational and back, so both conversions are tested in one call. A
    // value that does not convert fails in the first step.
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_rational.parse(args, kwargs, a)) return nullptr;
        auto q = py_to_rational(a[0]);
        if (!q) return nullptr;
        return rational_to_py(*q);
    });
}

const Signature sig_rationals("rationals()", {{"values", true}});
PyObject* rationals(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_rationals.parse(args, kwargs, a)) return nullptr;
        // The list has a conversion of its own that is told the argument name, unlike the single
        // value in rational.
        auto qs = py_list_to_rationals(a[0], "values");
        if (!qs) return nullptr;
        // The list starts empty and grows by appending, so it never holds unset slots if a
        // conversion fails halfway.
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (const auto& q : *qs) {
            Ref v = Ref::steal(rational_to_py(q));
            // PyList_Append adds its own reference, unlike PyTuple_SetItem in args_probe, so the
            // Ref has to keep and later drop the one from the conversion. The test covers both a
            // failed conversion and a failed append.
            if (!v || PyList_Append(list.get(), v.get()) < 0) return nullptr;
        }
        return list.release();
    });
}

const Signature sig_expr_id("expr_id()", {{"expr", true}});
// (the expression's id, the number of nodes of its pool): the corpus tests
// check that a rewrite creates exactly the nodes it did before.
PyObject* expr_id(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_expr_id.parse(args, kwargs, a)) return nullptr;
        // This module has its own copy of the type table, so the Expr type
        // of quenlith is recognised by name.
        Ref name = Ref::steal(PyType_GetName(Py_TYPE(a[0])));
        if (!name) return nullptr;
        // The characters belong to the string object, so name has to stay alive as long as text is
        // used.
        const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
        if (text == nullptr) return nullptr;
        // The string_view makes this a comparison of characters; two char pointers would be
        // compared by address.
        if (std::string_view(text) != "Expr") return type_error("expr_id: an Expr is required");
        // The cast reads the object through this module's view of PyExpr, so both modules must be
        // built with the same layout of that struct.
        const auto* e = reinterpret_cast<const PyExpr*>(a[0]);
        // Py_BuildValue is variadic and trusts its format, so the casts have to match it exactly:
        // k reads an unsigned long and K an unsigned long long. The parentheses make the result a
        // tuple.
        return Py_BuildValue("(kK)", static_cast<unsigned long>(e->id),
                             static_cast<unsigned long long>(core_pool(e->pool).len()));
    });
}

// These entries are not collected in an array; PyInit adds them one at a time, so a new function
// needs both an entry here and a call there.
PyMethodDef fn_fail = {"fail", as_cfunction(fail), kArgsKw, "fail(kind, message=None)\n--\n\n"};
PyMethodDef fn_coded = {"coded", as_cfunction(coded), kArgsKw, "coded(display, code, remediation)\n--\n\n"};
PyMethodDef fn_mapped = {"mapped", as_cfunction(mapped), kArgsKw, "mapped(area, index, inner=None)\n--\n\n"};
PyMethodDef fn_sample = {"sample", as_cfunction(sample), kArgsKw, "sample(area, index, inner=None)\n--\n\n"};
PyMethodDef fn_variant_counts = {"variant_counts", as_cfunction(variant_counts), kArgsKw,
                                  "variant_counts()\n--\n\n"};
PyMethodDef fn_rational = {"rational", as_cfunction(rational), kArgsKw, "rational(value)\n--\n\n"};
PyMethodDef fn_rationals = {"rationals", as_cfunction(rationals), kArgsKw, "rationals(values)\n--\n\n"};
PyMethodDef fn_expr_id = {"expr_id", as_cfunction(expr_id), kArgsKw, "expr_id(expr)\n--\n\n"};
// The bare star in the text stands for the 4 in sig_args: what follows it must be passed by
// keyword.
PyMethodDef fn_args = {"args", as_cfunction(args_probe), kArgsKw, "args(a, b, c=None, d=None, *, e)\n--\n\n"};

// The size 0 means that the module keeps no per-module state. The method table is null because the
// functions are added later, and without slots the module uses single-phase initialisation.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_quenlith_test_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace quenlith::py

// The import system looks for PyInit_ followed by the module name, which itself begins with an
// underscore, hence the double one. C linkage keeps the name unmangled, and default visibility
// exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quenlith_test_probe() {
    using namespace quenlith::py;
    return guard([]() -> PyObject* {
        Ref m = Ref::steal(PyModule_Create2(&g_def, PYTHON_API_VERSION));
        if (!m) return nullptr;
        // The chain stops at the first failure, and the Ref then drops the half-filled module, so
        // the import fails as a whole.
        if (!add_function(m.get(), &fn_fail) || !add_function(m.get(), &fn_coded) || !add_function(m.get(), &fn_args) ||
            !add_function(m.get(), &fn_mapped) || !add_function(m.get(), &fn_sample) ||
            !add_function(m.get(), &fn_variant_counts) ||
            !add_function(m.get(), &fn_rational) || !add_function(m.get(), &fn_rationals) ||
            !add_function(m.get(), &fn_expr_id))
            return nullptr;
        // The module publishes the exception classes it raises, so that a test can name them in an
        // except clause. They come from its own registry and are not assumed to be the ones
        // quenlith exports.
        PyObject* panic = panic_type();
        if (panic == nullptr || !add_value(m.get(), "PanicException", panic)) return nullptr;
        // Walks the enum by number, which requires the values of Exc to run from 0 to kExcCount -
        // 1 without gaps.
        for (int i = 0; i < kExcCount; ++i)
            if (!add_value(m.get(), exc_name(static_cast<Exc>(i)), exc_type(static_cast<Exc>(i)))) return nullptr;
        return m.release();
    });
}
