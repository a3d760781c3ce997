// Test-only module: entries whose bodies fail in the ways no public entry
// of quenlith can be made to fail from Python.

#include <stdexcept>
#include <string>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "base/panic.hpp"

namespace quenlith::py {
namespace {

const Signature sig_fail("fail()", {{"kind", true}, {"message", false}});

// kind: "panic" throws Panic(message), "std" a std::runtime_error, "alloc"
// std::bad_alloc, "nested" a panic from a nested guarded call.
PyObject* fail(PyObject*, PyObject* args, PyObject* kwargs) {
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
        auto c = d ? arg_str(a[1], "code") : std::nullopt;
        if (!c) return nullptr;
        std::optional<std::string> r;
        if (a[2] != Py_None && !(r = arg_str(a[2], "remediation"))) return nullptr;
        return raise_coded(Exc::IntegrationError, *d, c->c_str(), r ? r->c_str() : nullptr);
    });
}

const Signature sig_args("args()", {{"a", true}, {"b", true}, {"c", false}, {"d", false}, {"e", true}}, 4);

// Echoes what the parser matched, for the argument-message tests.
PyObject* args_probe(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[5];
        if (!sig_args.parse(args, kwargs, a)) return nullptr;
        Ref out = Ref::steal(PyTuple_New(5));
        if (!out) return nullptr;
        for (int i = 0; i < 5; ++i) {
            PyObject* v = a[i] != nullptr ? a[i] : Py_None;
            Py_INCREF(v);
            PyTuple_SetItem(out.get(), i, v);
        }
        return out.release();
    });
}

const Signature sig_mapped("mapped()", {{"area", true}, {"index", true}, {"inner", false}});

template <class E, class K>
E with_kind(std::uint64_t i) {
    E e{};
    e.kind = static_cast<K>(i);
    return e;
}

// Raises what the mapper of `area` gives for the variant `index`, payloads
// filled with "P" / 7, wrapping the variant `inner` of the wrapped type.
PyObject* mapped(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_mapped.parse(args, kwargs, a)) return nullptr;
        auto area = arg_str(a[0], "area");
        if (!area) return nullptr;
        auto index = arg_u64(a[1], "index");
        if (!index) return nullptr;
        std::uint64_t inner = 0;
        if (a[2] != nullptr) {
            auto v = arg_u64(a[2], "inner");
            if (!v) return nullptr;
            inner = *v;
        }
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
        if (A == "eigen") {
            auto e = with_kind<matrix::EigenError, matrix::EigenError::Kind>(i);
            e.conversion = conv(inner);
            e.factor = poly::FactorError::zero_polynomial();
            e.degree = 7;
            return map_eigen_error(e);
        }
        if (A == "linalg_from_eigen") {
            auto e = with_kind<matrix::EigenError, matrix::EigenError::Kind>(i);
            e.conversion = conv(inner);
            e.factor = poly::FactorError::zero_polynomial();
            e.degree = 7;
            return map_linear_algebra_error(matrix::LinearAlgebraError::from_eigen(e));
        }
        if (A == "homotopy") {
            auto e = with_kind<solver::HomotopyError, solver::HomotopyError::Kind>(i);
            e.solver = with_kind<solver::SolverError, solver::SolverError::Kind>(inner);
            e.solver->message = "P";
            e.paths = 7;
            e.reason = "P";
            return map_homotopy_error(e);
        }
        if (A == "cad") {
            auto e = with_kind<real::CadError, real::CadError::Kind>(i);
            e.conversion = conv(inner);
            e.diff = with_kind<diff::DiffError, diff::DiffErrorKind>(inner);
            e.resultant = with_kind<poly::ResultantError, poly::ResultantError::Kind>(inner);
            if (inner == 0) e.resultant->conversion = conv(0);
            e.real_root = with_kind<poly::RealRootError, poly::RealRootError::Kind>(inner);
            if (inner == 0) e.real_root->conversion = conv(0);
            e.message = "P";
            return map_cad_error(e);
        }
        if (A == "sparse_gcd") {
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
        if (A == "sum") return map_sum_error(with_kind<sum::SumError, sum::SumError::Kind>(i));
        if (A == "rsolve") return map_rsolve_error(with_kind<sum::RsolveError, sum::RsolveError::Kind>(i));
        if (A == "recurrence")
            return map_linear_recurrence_error(
                with_kind<sum::LinearRecurrenceError, sum::LinearRecurrenceError::Kind>(i));
        if (A == "product") return map_product_error(with_kind<sum::ProductError, sum::ProductError::Kind>(i));
        if (A == "lattice") return map_lattice_error(with_kind<lattice::LatticeError, lattice::LatticeError::Kind>(i));
        if (A == "pslq") {
            auto e = with_kind<numeric::PslqError, numeric::PslqError::Kind>(i);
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
            e.limit = 9;
            return map_series_solve_error(e);
        }
        return value_error("unknown area");
    });
}

const Signature sig_rational("rational()", {{"value", true}});
// rational_to_py(py_to_rational(value)).
PyObject* rational(PyObject*, PyObject* args, PyObject* kwargs) {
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
        auto qs = py_list_to_rationals(a[0], "values");
        if (!qs) return nullptr;
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (const auto& q : *qs) {
            Ref v = Ref::steal(rational_to_py(q));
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
        const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
        if (text == nullptr) return nullptr;
        if (std::string_view(text) != "Expr") return type_error("expr_id: an Expr is required");
        const auto* e = reinterpret_cast<const PyExpr*>(a[0]);
        return Py_BuildValue("(kK)", static_cast<unsigned long>(e->id),
                             static_cast<unsigned long long>(core_pool(e->pool).len()));
    });
}

PyMethodDef fn_fail = {"fail", as_cfunction(fail), kArgsKw, "fail(kind, message=None)\n--\n\n"};
PyMethodDef fn_coded = {"coded", as_cfunction(coded), kArgsKw, "coded(display, code, remediation)\n--\n\n"};
PyMethodDef fn_mapped = {"mapped", as_cfunction(mapped), kArgsKw, "mapped(area, index, inner=None)\n--\n\n"};
PyMethodDef fn_rational = {"rational", as_cfunction(rational), kArgsKw, "rational(value)\n--\n\n"};
PyMethodDef fn_rationals = {"rationals", as_cfunction(rationals), kArgsKw, "rationals(values)\n--\n\n"};
PyMethodDef fn_expr_id = {"expr_id", as_cfunction(expr_id), kArgsKw, "expr_id(expr)\n--\n\n"};
PyMethodDef fn_args = {"args", as_cfunction(args_probe), kArgsKw, "args(a, b, c=None, d=None, *, e)\n--\n\n"};

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_quenlith_test_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace quenlith::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quenlith_test_probe() {
    using namespace quenlith::py;
    return guard([]() -> PyObject* {
        Ref m = Ref::steal(PyModule_Create2(&g_def, PYTHON_API_VERSION));
        if (!m) return nullptr;
        if (!add_function(m.get(), &fn_fail) || !add_function(m.get(), &fn_coded) || !add_function(m.get(), &fn_args) ||
            !add_function(m.get(), &fn_mapped) ||
            !add_function(m.get(), &fn_rational) || !add_function(m.get(), &fn_rationals) ||
            !add_function(m.get(), &fn_expr_id))
            return nullptr;
        PyObject* panic = panic_type();
        if (panic == nullptr || !add_value(m.get(), "PanicException", panic)) return nullptr;
        for (int i = 0; i < kExcCount; ++i)
            if (!add_value(m.get(), exc_name(static_cast<Exc>(i)), exc_type(static_cast<Exc>(i)))) return nullptr;
        return m.release();
    });
}
