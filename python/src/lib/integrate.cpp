// integrate and integrate_definite.

#include "integrate.hpp"

#include <vector>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "derived_result.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "integrate/front_end/integrate.hpp"

namespace quenlith::py {

namespace {

// Every argument is read in the pool of `expr`; one from another pool would
// name an unrelated node there, so mixed pools are refused. The second
// argument is the variable of integration.
template <std::size_t N, class Core>
PyObject* call(PyObject* args, PyObject* kwargs, const Signature& sig, const char* const (&names)[N], Core core) {
    return guard([&]() -> PyObject* {
        // N is deduced from the name table, so the table needs one entry for each parameter of
        // sig, in the same order: parse fills an array of that size and names[i] is reported for
        // a[i].
        PyObject* a[N];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        std::vector<ExprRef> es;
        for (std::size_t i = 0; i < N; ++i) {
            auto e = arg_expr(a[i], names[i]);
            if (!e) return nullptr;
            es.push_back(std::move(*e));
        }
        // Indexing es[1] without a length check relies on N being at least 2, which both name
        // tables meet.
        if (!check_symbol(es[1], names[1])) return nullptr;
        if (!check_same_pool(es[0], std::vector<ExprRef>(es.begin() + 1, es.end()))) return nullptr;
        auto r = core_call(es[0].pool_obj(), [&] { return core(es, es[0].core()); }, map_integration_error);
        if (!r) return nullptr;
        // The result is moved into the record, so r is spent after this. The record gets a
        // reference to the pool and the id of the integration variable.
        auto rec = DerivedResultRecord::from_core(std::move(*r), Ref::borrow(es[0].pool_obj()),
                                                  {lean::LeanMode::Antiderivative, es[1].id});
        // Nothing is raised here or after core_call, so the failing callee must already have set
        // the Python exception.
        if (!rec) return nullptr;
        return wrap_derived_result(std::move(*rec));
    });
}

const Signature sig_integrate("integrate()", {{"expr", true}, {"var", true}});
constexpr const char* kIntegrateNames[] = {"expr", "var"};
PyObject* py_integrate(PyObject*, PyObject* args, PyObject* kwargs) {
    // Positions follow kIntegrateNames: 0 is the integrand and 1 the variable.
    return call(args, kwargs, sig_integrate, kIntegrateNames, [](const std::vector<ExprRef>& e, const auto& pool) {
        return integrate::front_end::integrate(e[0].id, e[1].id, pool);
    });
}

const Signature sig_integrate_definite("integrate_definite()",
                                       {{"expr", true}, {"var", true}, {"lower", true}, {"upper", true}});
constexpr const char* kDefiniteNames[] = {"expr", "var", "lower", "upper"};
PyObject* py_integrate_definite(PyObject*, PyObject* args, PyObject* kwargs) {
    return call(args, kwargs, sig_integrate_definite, kDefiniteNames,
                [](const std::vector<ExprRef>& e, const auto& pool) {
                    // Positions follow kDefiniteNames, so e[2] is the lower bound and e[3] the
                    // upper. Reordering the table or the signature would swap the bounds without a
                    // compile error.
                    return integrate::front_end::integrate_definite(e[0].id, e[1].id, e[2].id, e[3].id, pool);
                });
}

}  // namespace

PyMethodDef fn_integrate = {"integrate", as_cfunction(py_integrate), kArgsKw, "integrate(expr, var)\n--\n\n"};
PyMethodDef fn_integrate_definite = {"integrate_definite", as_cfunction(py_integrate_definite), kArgsKw,
                                     "integrate_definite(expr, var, lower, upper)\n--\n\n"};

}  // namespace quenlith::py
