/*
 * Exposes the core's e-graph simplification to Python as a configuration class and two functions.
 * Constructing a configuration lays the given arguments over the core's default settings and
 * stores the resulting struct inside the Python object, whose getters are read-only. Both
 * functions convert their expression to an ExprRef and meet in run(), one with a default-built
 * configuration and the other with a copy of the caller's. run() makes the core call and wraps the
 * outcome, together with the expression's pool, as a derived result.
 */
#include "egraph.hpp"

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/types.hpp"
#include "derived_result.hpp"
#include "expr.hpp"
#include "simplify/egraph/egraph_simplify.hpp"

namespace quenlith::py {

namespace k = kernel;
namespace s = simplify;

namespace {

// The core struct sits inside the Python object, so its lifetime is managed by hand: config_new
// builds it with placement new and config_dealloc calls its destructor.
struct PyEgraphConfig {
    PyObject_HEAD
    s::EgraphConfig value;
    BorrowFlag borrow;
};

PyEgraphConfig* as_config(PyObject* o) { return reinterpret_cast<PyEgraphConfig*>(o); }

// The destructor has to run before free_instance, which receives only a PyObject* and is not told
// about the C++ member inside the memory it releases.
void config_dealloc(PyObject* self) {
    as_config(self)->value.~EgraphConfig();
    free_instance(self);
}

// Every parameter by position or by keyword, in this order.
const Signature sig_config("EgraphConfig.__new__()",
                           {{"shrink_iters", false},
                            {"explore_iters", false},
                            {"const_fold_iters", false},
                            {"node_limit", false},
                            {"iter_limit", false},
                            {"include_trig_rules", false},
                            {"include_log_exp_rules", false},
                            {"disjoint_schedule", false}});

// All arguments are converted into a local struct before anything is allocated, so a bad value
// returns null with no half-built object to undo. Omitted parameters arrive as null entries in
// `a`, which is why the helpers below test for null first.
PyObject* config_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[8];
        if (!sig_config.parse(args, kwargs, a)) return nullptr;
        // Starts from the core's own defaults; a parameter the caller leaves out keeps the value
        // set here.
        s::EgraphConfig c;
        // The three helpers share one contract: true means go on, with `out` either replaced or
        // left at its default, and false means the conversion failed and the constructor must
        // return null.
        auto count = [&](PyObject* o, const char* name, std::uint64_t& out) {
            if (o == nullptr) return true;
            auto v = arg_u64(o, name);
            if (!v) return false;
            out = *v;
            return true;
        };
        // Unlike the plain counts, a limit may also be given as None, which is treated like an
        // omitted argument and leaves the default in place.
        auto limit = [&](PyObject* o, const char* name, std::optional<std::uint64_t>& out) {
            if (o == nullptr || o == Py_None) return true;
            auto v = arg_u64(o, name);
            if (!v) return false;
            out = *v;
            return true;
        };
        auto flag = [&](PyObject* o, const char* name, bool& out) {
            if (o == nullptr) return true;
            auto v = arg_bool(o, name);
            if (!v) return false;
            out = *v;
            return true;
        };
        // The chain stops at the first failure, so with several bad arguments the error reported
        // is that of the earliest parameter. The indexes into `a` must follow the order of
        // sig_config.
        if (!count(a[0], "shrink_iters", c.shrink_iters) || !count(a[1], "explore_iters", c.explore_iters) ||
            !count(a[2], "const_fold_iters", c.const_fold_iters) || !limit(a[3], "node_limit", c.node_limit) ||
            !limit(a[4], "iter_limit", c.iter_limit) || !flag(a[5], "include_trig_rules", c.include_trig_rules) ||
            !flag(a[6], "include_log_exp_rules", c.include_log_exp_rules) ||
            !flag(a[7], "disjoint_schedule", c.disjoint_schedule))
            return nullptr;
        auto* self = alloc_instance<PyEgraphConfig>(type);
        if (self == nullptr) return nullptr;
        // The members are constructed in place, because the allocated memory holds no live C++
        // objects that could be assigned to.
        new (&self->value) s::EgraphConfig(c);
        new (&self->borrow) BorrowFlag{};
        return reinterpret_cast<PyObject*>(self);
    });
}

PyObject* u64_object(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
// An unset limit reads back as None, the same value the constructor accepts for it, so a getter's
// result can be passed to a new configuration.
PyObject* optional_object(const std::optional<std::uint64_t>& v) {
    if (!v) return Py_NewRef(Py_None);
    return u64_object(*v);
}
PyObject* bool_object(bool v) { return Py_NewRef(v ? Py_True : Py_False); }

// Stamps out one getter per field. `convert` must match the field's type: u64_object for counts,
// optional_object for limits, bool_object for flags.
#define QUENLITH_CONFIG_GETTER(field, convert)                                       \
    PyObject* get_##field(PyObject* self, void*) {                                    \
        return guard([&]() -> PyObject* { return convert(as_config(self)->value.field); }); \
    }
QUENLITH_CONFIG_GETTER(shrink_iters, u64_object)
QUENLITH_CONFIG_GETTER(explore_iters, u64_object)
QUENLITH_CONFIG_GETTER(const_fold_iters, u64_object)
QUENLITH_CONFIG_GETTER(node_limit, optional_object)
QUENLITH_CONFIG_GETTER(iter_limit, optional_object)
QUENLITH_CONFIG_GETTER(include_trig_rules, bool_object)
QUENLITH_CONFIG_GETTER(include_log_exp_rules, bool_object)
QUENLITH_CONFIG_GETTER(disjoint_schedule, bool_object)
#undef QUENLITH_CONFIG_GETTER

PyGetSetDef config_getset[] = {
    {"shrink_iters", get_shrink_iters, nullptr, nullptr, nullptr},
    {"explore_iters", get_explore_iters, nullptr, nullptr, nullptr},
    {"const_fold_iters", get_const_fold_iters, nullptr, nullptr, nullptr},
    {"node_limit", get_node_limit, nullptr, nullptr, nullptr},
    {"iter_limit", get_iter_limit, nullptr, nullptr, nullptr},
    {"include_trig_rules", get_include_trig_rules, nullptr, nullptr, nullptr},
    {"include_log_exp_rules", get_include_log_exp_rules, nullptr, nullptr, nullptr},
    {"disjoint_schedule", get_disjoint_schedule, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec config_spec() {
    ClassSpec spec;
    spec.name = "EgraphConfig";
    // These defaults are text for Python's introspection and have no effect on construction, which
    // takes its values from s::EgraphConfig. A change to the core defaults has to be repeated
    // here.
    spec.text_signature =
        "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, "
        "include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)";
    spec.basicsize = sizeof(PyEgraphConfig);
    spec.constructor = config_new;
    spec.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(config_dealloc)},
        {Py_tp_getset, config_getset},
    };
    return spec;
}

LazyClass g_config_class(config_spec);

// The shared tail of both functions. A failed call comes back empty and is passed on as null; on
// success the result is moved into the Python object along with the pool, because its expression
// ids mean something only in that pool.
PyObject* run(const ExprRef& e, const s::EgraphConfig& config) {
    auto r = shared_without_gil(e.pool_obj(), [&] { return s::simplify_egraph_with(e.id, e.core(), config); });
    if (!r) return nullptr;
    return make_derived_result(std::move(*r), e.pool_obj());
}

const Signature sig_simplify_egraph("simplify_egraph()", {{"expr", true}});
PyObject* py_simplify_egraph(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_simplify_egraph.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        // A value-initialized configuration gives the same settings as calling EgraphConfig()
        // without arguments, since config_new starts from the same defaults.
        return run(*e, s::EgraphConfig{});
    });
}

const Signature sig_simplify_egraph_with("simplify_egraph_with()", {{"expr", true}, {"config", true}});
PyObject* py_simplify_egraph_with(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_simplify_egraph_with.parse(args, kwargs, a)) return nullptr;
        // The expression is converted first, as the parameters are ordered.
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        // Fetching the class can itself fail, so null is passed on before the type check makes use
        // of it.
        PyTypeObject* t = egraph_config_type();
        if (t == nullptr) return nullptr;
        if (!PyObject_TypeCheck(a[1], t)) {
            // wrong_type reports the mismatch, then arg_error ties it to the parameter name, here
            // "config".
            wrong_type(a[1], "EgraphConfig");
            return arg_error("config");
        }
        // Copies the settings out, so that the run reads a local struct and not the Python object.
        // The cast relies on the type check above.
        s::EgraphConfig config = as_config(a[1])->value;
        return run(*e, config);
    });
}

}  // namespace

PyTypeObject* egraph_config_type() { return g_config_class.get(); }

PyMethodDef fn_simplify_egraph = {"simplify_egraph", as_cfunction(py_simplify_egraph), kArgsKw,
                                  "simplify_egraph(expr)\n--\n\n"};
PyMethodDef fn_simplify_egraph_with = {
    "simplify_egraph_with", as_cfunction(py_simplify_egraph_with), kArgsKw,
    "simplify_egraph_with(expr, config)\n--\n\n"};

}  // namespace quenlith::py
