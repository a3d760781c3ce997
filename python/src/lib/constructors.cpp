/*
 * Turns Python calls into expression nodes: named functions, piecewise, logic and substitution.
 * Each entry parses its arguments against a signature, converts them to ExprRefs, checks that they
 * share one pool, and asks that pool's core for a node, which make_expr wraps together with the
 * pool object. Templates cover the entries that differ only in names or in a small case number,
 * and the PyMethodDef records at the end tie each entry to its Python name. Ids are meaningful
 * only within their pool, so the pool check has to come before ids are combined.
 */
#include "constructors.hpp"

#include <fmt/format.h>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "convert.hpp"
#include "expr.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"

namespace quenlith::py {

namespace k = quenlith::kernel;

namespace {

// Interns the node in the pool of in_pool. The ids in args must come from that same pool, which
// this function does not check; callers with several arguments do so first.
PyObject* make_func(const ExprRef& in_pool, const char* name, std::vector<k::ExprId> args) {
    return make_expr(in_pool.pool_obj(), in_pool.core().intern(k::Func{name, std::move(args)}));
}

// One-argument function nodes.
template <const char* PyName, const char* NodeName, const char* Param>
PyObject* unary(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // Made on the first call, inside the guard: its storage may be short.
        static const Signature sig{std::string{PyName} + "()", {{Param, true}}};
        PyObject* a[1];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        // The parameter name is passed along so that a conversion error can name the argument.
        // With a single argument there is no second pool to compare.
        auto x = arg_expr(a[0], Param);
        if (!x) return nullptr;
        return make_func(*x, NodeName, {x->id});
    });
}

// PyName is used in the signature and NodeName in the node, and they may differ: elliptic_f builds
// nodes called "EllipticF". The order of the arguments is kept, so atan2(y, x) stores y first.
template <const char* PyName, const char* NodeName, const char* P1, const char* P2>
PyObject* binary(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // Made on the first call, inside the guard: its storage may be short.
        static const Signature sig{std::string{PyName} + "()", {{P1, true}, {P2, true}}};
        PyObject* a[2];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {P1, P2};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        // The bindings refer into es, which therefore has to live until the node is made.
        const auto& [x, y] = *es;
        return make_func(x, NodeName, {x.id, y.id});
    });
}

// These strings are named arrays because a string literal cannot be a template argument of type
// const char*.
constexpr char s_expr[] = "expr";

// An n_ array holds the Python name and usually serves as the node name too. Where the two differ,
// a node_ array holds the other one, as with "dirac_delta" and "diracdelta".
constexpr char n_sin[] = "sin", n_cos[] = "cos", n_exp[] = "exp", n_log[] = "log", n_sqrt[] = "sqrt",
               n_tan[] = "tan", n_sinh[] = "sinh", n_cosh[] = "cosh", n_tanh[] = "tanh", n_asin[] = "asin",
               n_acos[] = "acos", n_atan[] = "atan", n_erf[] = "erf", n_erfc[] = "erfc", n_abs[] = "abs",
               n_sign[] = "sign", n_floor[] = "floor", n_ceil[] = "ceil", n_round[] = "round",
               n_gamma[] = "gamma", n_heaviside[] = "heaviside", n_dirac_delta[] = "dirac_delta",
               node_dirac_delta[] = "diracdelta", n_elliptic_k[] = "elliptic_k", node_elliptic_k[] = "EllipticK",
               s_m[] = "m";
constexpr char n_atan2[] = "atan2", n_min[] = "min", n_max[] = "max", n_elliptic_f[] = "elliptic_f",
               node_elliptic_f[] = "EllipticF", s_y[] = "y", s_x[] = "x", s_a[] = "a", s_b[] = "b",
               s_phi[] = "phi";

const Signature sig_elliptic_e("elliptic_e()", {{"arg1", true}, {"arg2", false}});
// Builds "EllipticE" with one child or two, depending on whether arg2 is given; the number of
// children is all that tells the two forms apart in the node.
PyObject* py_elliptic_e(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_elliptic_e.parse(args, kwargs, a)) return nullptr;
        auto x = arg_expr(a[0], "arg1");
        if (!x) return nullptr;
        // A left-out arg2 is a null pointer and an explicit None counts the same, so elliptic_e(x)
        // and elliptic_e(x, None) give the same node.
        if (a[1] == nullptr || a[1] == Py_None) return make_func(*x, "EllipticE", {x->id});
        auto y = arg_expr(a[1], "arg2");
        if (!y || !check_same_pool({&*x, &*y})) return nullptr;
        return make_func(*x, "EllipticE", {x->id, y->id});
    });
}

const Signature sig_elliptic_pi("elliptic_pi()", {{"n", true}, {"phi", true}, {"m", true}});
PyObject* py_elliptic_pi(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_elliptic_pi.parse(args, kwargs, a)) return nullptr;
        auto n = arg_expr(a[0], "n");
        if (!n) return nullptr;
        auto phi = arg_expr(a[1], "phi");
        if (!phi) return nullptr;
        auto m = arg_expr(a[2], "m");
        // The pools are compared once all three arguments are converted, so a wrong type is
        // reported before a pool mismatch. The children are stored in the order n, phi, m.
        if (!m || !check_same_pool({&*n, &*phi, &*m})) return nullptr;
        return make_func(*n, "EllipticPi", {n->id, phi->id, m->id});
    });
}

const Signature sig_piecewise("piecewise()", {{"branches", true}, {"default", true}});
// Reads every branch, then the default, and only then compares pools, because the default supplies
// the pool that the node is made in. Errors found while reading the branches are reported against
// that argument.
PyObject* py_piecewise(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_piecewise.parse(args, kwargs, a)) return nullptr;
        PyObject* seq = a[0];
        // A str also passes PySequence_Check, so text is turned away before that test.
        if (refuse_text_sequence(seq, "branches")) return nullptr;
        if (!PySequence_Check(seq)) {
            wrong_type(seq, "Sequence");
            return arg_error("branches");
        }
        // The length is read once. If a list shrinks during the loop, PySequence_GetItem fails on
        // the missing index and the call ends with an error.
        Py_ssize_t count = PySequence_Size(seq);
        if (count < 0) return arg_error("branches");
        std::vector<std::pair<ExprRef, ExprRef>> branches;
        for (Py_ssize_t i = 0; i < count; ++i) {
            // PySequence_GetItem gives a new reference, while PyTuple_GetItem below lends one out
            // of the tuple, so item must stay alive until both halves are converted.
            Ref item = Ref::steal(PySequence_GetItem(seq, i));
            if (!item) return arg_error("branches");
            if (!PyTuple_Check(item.get())) {
                wrong_type(item.get(), "tuple");
                return arg_error("branches");
            }
            if (PyTuple_Size(item.get()) != 2) {
                type_error("expected tuple of length 2, but got tuple of length " +
                           std::to_string(PyTuple_Size(item.get())));
                return arg_error("branches");
            }
            auto c = extract_expr(PyTuple_GetItem(item.get(), 0));
            if (!c) return arg_error("branches");
            auto v = extract_expr(PyTuple_GetItem(item.get(), 1));
            if (!v) return arg_error("branches");
            branches.emplace_back(std::move(*c), std::move(*v));
        }
        auto d = arg_expr(a[1], "default");
        if (!d) return nullptr;
        std::vector<std::pair<k::ExprId, k::ExprId>> ids;
        for (const auto& [c, v] : branches) {
            // Compares pool objects by identity; a condition or value from another pool would
            // bring in an id that means something else here.
            if (c.pool.get() != d->pool.get() || v.pool.get() != d->pool.get()) return same_pool_error();
            ids.emplace_back(c.id, v.id);
        }
        // Each pair is condition first, then value, in the order of the Python sequence. An empty
        // sequence is passed on as an empty list with just the default.
        return make_expr(d->pool_obj(), d->core().piecewise(std::move(ids), d->id));
    });
}

using Pair = k::ExprId (k::ExprPool::*)(k::ExprId, k::ExprId) const;
// Kind picks the core call at compile time: 0 is And, 1 is Or, 2 is Forall and anything else
// Exists. For the last two x is the variable and y the body, so P1 and P2 must be given in that
// order.
template <const char* PyName, const char* P1, const char* P2, int Kind>
PyObject* logic2(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // Made on the first call, inside the guard: its storage may be short.
        static const Signature sig{std::string{PyName} + "()", {{P1, true}, {P2, true}}};
        PyObject* a[2];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {P1, P2};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [x, y] = *es;
        const k::ExprPool& p = x.core();
        k::ExprId r;
        switch (Kind) {
            case 0: r = p.pred_and({x.id, y.id}); break;
            case 1: r = p.pred_or({x.id, y.id}); break;
            case 2: r = p.forall(x.id, y.id); break;
            default: r = p.exists(x.id, y.id); break;
        }
        return make_expr(x.pool_obj(), r);
    });
}
constexpr char n_And[] = "And", n_Or[] = "Or", n_Forall[] = "Forall", n_Exists[] = "Exists", s_var[] = "var",
               s_body[] = "body";

const Signature sig_not("Not()", {{"a", true}});
PyObject* py_not(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_not.parse(args, kwargs, a)) return nullptr;
        auto x = arg_expr(a[0], "a");
        if (!x) return nullptr;
        return make_expr(x->pool_obj(), x->core().pred_not(x->id));
    });
}

// A key or value of the substitution mapping as an id of the pool.
std::optional<k::ExprId> subs_entry(PyObject* pool, PyObject* o) {
    // The kinds are tried from the most exact to the least: expression, derived result, 64-bit
    // int, larger int, rational, float and finally text. Moving a test can change the node an
    // object turns into.
    if (is_expr(o)) {
        auto e = extract_expr(o);
        if (!e) return std::nullopt;
        if (!check_pool(pool, *e)) return std::nullopt;
        return e->id;
    }
    ExprRef dr;
    if (read_derived_result(o, dr)) {
        if (!check_pool(pool, dr)) return std::nullopt;
        return dr.id;
    }
    // A false result from read_derived_result can mean another type or a failure; only a pending
    // exception tells them apart.
    if (PyErr_Occurred()) return std::nullopt;
    const k::ExprPool& p = core_pool(pool);
    long long n = PyLong_AsLongLong(o);
    // PyLong_AsLongLong returns -1 both for the number -1 and for a failure, so -1 is refused only
    // with an exception pending. A Python int such as 5 ends here, and so does True, as 1.
    if (!(n == -1 && PyErr_Occurred())) return p.integer_i64(n);
    PyErr_Clear();
    // An int that reaches this point did not fit 64 bits, such as 2**70, and is converted by the
    // path for large ones.
    if (PyLong_Check(o)) return py_int_to_integer_node(pool, o);
    // Must come before the float attempt: a Fraction converts to a double as well, so 1/3 would be
    // rounded there instead of being kept exact.
    Coerced exact = rational_operand(pool, o);
    if (exact.status == Coerced::Error) return std::nullopt;
    if (exact.status == Coerced::Ok) return exact.id;
    double d = PyFloat_AsDouble(o);
    // As above, -1.0 is a valid value as well as the failure mark, so the pending exception
    // decides.
    if (!(d == -1.0 && PyErr_Occurred())) return p.float_(d, 53);
    PyErr_Clear();
    // Only text is left to read as an integer; any other object is of a type
    // subs does not take, which the integer reader's text would not list.
    if (!PyUnicode_Check(o)) {
        auto text = literal_text(o);
        if (!text) return std::nullopt;
        overflow_error(fmt::format("subs takes an Expr, a DerivedResult, an int, a Fraction, a float or the decimal "
                                   "text of an int, not '{}': {}",
                                   type_name(o), k::quote_text(*text)));
        return std::nullopt;
    }
    return py_int_to_integer_node(pool, o);
}

const Signature sig_subs("subs()", {{"expr", true}, {"mapping", true}});
// Builds a map from ids to ids out of the dict, then substitutes in the core. Keys and values go
// through the same conversion, so a number can stand on either side.
PyObject* py_subs(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_subs.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        if (!PyDict_Check(a[1])) {
            wrong_type(a[1], "dict");
            return arg_error("mapping");
        }
        // The pool of expr is the one that all entries must belong to and that plain numbers are
        // made in. The pointer is borrowed from e and stays good as long as e does.
        PyObject* pool = e->pool_obj();
        k::SubsMap map;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t pos = 0;
        Ref mapping = Ref::borrow(a[1]);
        while (PyDict_Next(mapping.get(), &pos, &key, &value)) {
            // PyDict_Next lends its key and value, and converting them can run Python code such as
            // __index__ or __float__, so both are held for the whole step.
            Ref kref = Ref::borrow(key);
            Ref vref = Ref::borrow(value);
            auto kid = subs_entry(pool, kref.get());
            if (!kid) return nullptr;
            auto vid = subs_entry(pool, vref.get());
            if (!vid) return nullptr;
            // When two keys come down to the same id, the later one in dict order wins.
            map[*kid] = *vid;
        }
        const k::ExprPool& p = e->core();
        // Conditions are folded after the substitution, since that is what can make them constant.
        // The lambda works on ids and core data alone, as it runs without the GIL.
        k::ExprId r = without_gil([&] { return k::fold_constant_conditions(k::subs(e->id, map, p), p); });
        return make_expr(pool, r);
    });
}

PyObject* py_version(PyObject*, PyObject*) {
    return guard([&]() -> PyObject* { return PyUnicode_FromString("3.5.0"); });
}

}  // namespace

// Builds a signature docstring from the unquoted name: SIG1(sin, "expr") gives "sin(expr)"
// followed by the "--" line that CPython looks for.
#define SIG1(py, param) #py "(" param ")\n--\n\n"
// py_version already has the two-argument shape of a PyCFunction, so it needs no cast.
PyMethodDef fn_version = {"version", py_version, METH_NOARGS, "version()\n--\n\n"};
PyMethodDef fn_subs = {"subs", as_cfunction(py_subs), kArgsKw, "subs(expr, mapping)\n--\n\n"};
// UNARY_FN(sin) defines fn_sin from n_sin, which it uses as both Python and node name, with a
// parameter called expr. A function with a different node name or parameter needs its own record.
#define UNARY_FN(py) PyMethodDef fn_##py = {#py, as_cfunction(unary<n_##py, n_##py, s_expr>), kArgsKw, SIG1(py, "expr")};
UNARY_FN(sin) UNARY_FN(cos) UNARY_FN(exp) UNARY_FN(log) UNARY_FN(sqrt) UNARY_FN(tan) UNARY_FN(sinh)
UNARY_FN(cosh) UNARY_FN(tanh) UNARY_FN(asin) UNARY_FN(acos) UNARY_FN(atan) UNARY_FN(erf) UNARY_FN(erfc)
UNARY_FN(abs) UNARY_FN(sign) UNARY_FN(floor) UNARY_FN(ceil) UNARY_FN(round) UNARY_FN(gamma)
#undef UNARY_FN
PyMethodDef fn_heaviside = {
    "heaviside", as_cfunction(unary<n_heaviside, n_heaviside, s_expr>), kArgsKw, SIG1(heaviside, "expr")};
// Written out because Python sees dirac_delta while the node is called "diracdelta".
PyMethodDef fn_dirac_delta = {
    "dirac_delta", as_cfunction(unary<n_dirac_delta, node_dirac_delta, s_expr>), kArgsKw, SIG1(dirac_delta, "expr")};
// Differs from the macro in both ways: the node is called "EllipticK" and the parameter is m.
PyMethodDef fn_elliptic_k = {
    "elliptic_k", as_cfunction(unary<n_elliptic_k, node_elliptic_k, s_m>), kArgsKw, SIG1(elliptic_k, "m")};
PyMethodDef fn_atan2 = {"atan2", as_cfunction(binary<n_atan2, n_atan2, s_y, s_x>), kArgsKw, "atan2(y, x)\n--\n\n"};
PyMethodDef fn_min = {"min", as_cfunction(binary<n_min, n_min, s_a, s_b>), kArgsKw, "min(a, b)\n--\n\n"};
PyMethodDef fn_max = {"max", as_cfunction(binary<n_max, n_max, s_a, s_b>), kArgsKw, "max(a, b)\n--\n\n"};
PyMethodDef fn_elliptic_e = {
    "elliptic_e", as_cfunction(py_elliptic_e), kArgsKw, "elliptic_e(arg1, arg2=None)\n--\n\n"};
PyMethodDef fn_elliptic_f = {
    "elliptic_f", as_cfunction(binary<n_elliptic_f, node_elliptic_f, s_phi, s_m>), kArgsKw,
    "elliptic_f(phi, m)\n--\n\n"};
PyMethodDef fn_elliptic_pi = {"elliptic_pi", as_cfunction(py_elliptic_pi), kArgsKw, "elliptic_pi(n, phi, m)\n--\n\n"};
PyMethodDef fn_piecewise = {"piecewise", as_cfunction(py_piecewise), kArgsKw, "piecewise(branches, default)\n--\n\n"};
PyMethodDef fn_And = {"And", as_cfunction(logic2<n_And, s_a, s_b, 0>), kArgsKw, "And(a, b)\n--\n\n"};
PyMethodDef fn_Or = {"Or", as_cfunction(logic2<n_Or, s_a, s_b, 1>), kArgsKw, "Or(a, b)\n--\n\n"};
PyMethodDef fn_Not = {"Not", as_cfunction(py_not), kArgsKw, "Not(a)\n--\n\n"};
// The case number must match the switch in logic2, where 2 is Forall; the names passed beside it
// affect only the signature and error texts.
PyMethodDef fn_Forall = {
    "Forall", as_cfunction(logic2<n_Forall, s_var, s_body, 2>), kArgsKw, "Forall(var, body)\n--\n\n"};
PyMethodDef fn_Exists = {
    "Exists", as_cfunction(logic2<n_Exists, s_var, s_body, 3>), kArgsKw, "Exists(var, body)\n--\n\n"};

}  // namespace quenlith::py
