// Sums by Gosper's algorithm, WZ checks, products as Gamma forms, and
// linear recurrences with constant coefficients.

#include "sum.hpp"

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "convert.hpp"
#include "derived_result.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "simplify/engine.hpp"
#include "sum/gosper.hpp"
#include "sum/product.hpp"
#include "sum/rsolve.hpp"

namespace quenlith::py {

namespace {

// A DerivedResult-producing entry over N expressions; Core takes the pool
// and the ids in signature order.
template <std::size_t N, class CoreCall, class MapErr>
PyObject* derived_entry(PyObject* args, PyObject* kwargs, const Signature& sig, const char* const (&names)[N],
                        CoreCall&& core, MapErr&& map_err) {
    // Inside the guarded body a failure is a null return, which CPython expects to come with an
    // exception already set, so the helpers that fail here have to set it.
    return guard([&]() -> PyObject* {
        PyObject* a[N];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        // The summation or product index follows the term.
        auto e = arg_exprs(a, names, 1, 2);
        // The core receives bare ids plus the one pool of the first argument, so the expressions
        // have to be known to share that pool before their ids are split off.
        if (!e || !check_same_pool(*e)) return nullptr;
        std::array<kernel::ExprId, N> ids;
        // The ids keep the order of the signature, so a definite sum hands its core call 0 = expr,
        // 1 = k, 2 = lo and 3 = hi.
        for (std::size_t i = 0; i < N; ++i) ids[i] = (*e)[i].id;
        PyObject* pool = (*e)[0].pool_obj();
        // The core's own error type goes to map_err, which differs between sums and products; an
        // empty r is then just passed on as null.
        auto r = core_call(pool, [&] { return core(core_pool(pool), ids); }, map_err);
        if (!r) return nullptr;
        return make_derived_result(std::move(*r), pool, {lean::LeanMode::Decided, std::nullopt});
    });
}

// The length of a names array deduces N in derived_entry and so sizes the parse buffer. It has to
// equal the number of parameters in the signature it is paired with.
const char* const names_expr_k[2] = {"expr", "k"};
const char* const names_expr_k_lo_hi[4] = {"expr", "k", "lo", "hi"};

const Signature sig_sum_indefinite("sum_indefinite()", {{"expr", true}, {"k", true}});
PyObject* py_sum_indefinite(PyObject*, PyObject* args, PyObject* kwargs) {
    return derived_entry(
        args, kwargs, sig_sum_indefinite, names_expr_k,
        [](const kernel::ExprPool& p, const std::array<kernel::ExprId, 2>& i) {
            // Gosper's algorithm looks for a G with G(k+1) - G(k) equal to the term; for the term
            // k, G = k(k-1)/2 is one.
            return sum::gosper_indefinite(p, i[0], i[1]);
        },
        map_sum_error);
}

const Signature sig_sum_definite("sum_definite()", {{"expr", true}, {"k", true}, {"lo", true}, {"hi", true}});
// Of the four arguments only k is held to be a symbol by derived_entry, so lo and hi may be any
// expressions of the same pool.
PyObject* py_sum_definite(PyObject*, PyObject* args, PyObject* kwargs) {
    return derived_entry(
        args, kwargs, sig_sum_definite, names_expr_k_lo_hi,
        [](const kernel::ExprPool& p, const std::array<kernel::ExprId, 4>& i) {
            return sum::gosper_definite_telescope(p, i[0], i[1], i[2], i[3]);
        },
        map_sum_error);
}

const Signature sig_product_indefinite("product_indefinite()", {{"expr", true}, {"k", true}});
PyObject* py_product_indefinite(PyObject*, PyObject* args, PyObject* kwargs) {
    return derived_entry(
        args, kwargs, sig_product_indefinite, names_expr_k,
        [](const kernel::ExprPool& p, const std::array<kernel::ExprId, 2>& i) {
            // The product functions take the pool last while the Gosper functions take it first;
            // the lambda hides that difference from derived_entry.
            return sum::product_indefinite(i[0], i[1], p);
        },
        map_product_error);
}

const Signature sig_product_definite("product_definite()",
                                     {{"expr", true}, {"k", true}, {"lo", true}, {"hi", true}});
PyObject* py_product_definite(PyObject*, PyObject* args, PyObject* kwargs) {
    return derived_entry(
        args, kwargs, sig_product_definite, names_expr_k_lo_hi,
        [](const kernel::ExprPool& p, const std::array<kernel::ExprId, 4>& i) {
            return sum::product_definite(i[0], i[1], i[2], i[3], p);
        },
        map_product_error);
}

const char* const names_wz[4] = {"f", "g", "n", "k"};
const Signature sig_verify_wz_pair("verify_wz_pair()", {{"f", true}, {"g", true}, {"n", true}, {"k", true}});
// The answer is a plain bool with no derivation attached, so this entry does its own parsing
// instead of going through derived_entry.
PyObject* py_verify_wz_pair(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_verify_wz_pair.parse(args, kwargs, a)) return nullptr;
        // The range 2, 4 marks n and k as the symbols and leaves f and g as free expressions, just
        // as 1, 2 marks k alone in derived_entry.
        auto e = arg_exprs(a, names_wz, 2, 4);
        if (!e || !check_same_pool(*e)) return nullptr;
        const auto& [f, g, n, k] = *e;
        auto ok =
            shared_without_gil(f.pool_obj(), [&] { return sum::verify_wz_pair(f.core(), f.id, g.id, n.id, k.id); });
        // Two answers are nested here: an empty ok is a failed call, while *ok is the verdict. A
        // pair that does not verify must come back as False and not as an error.
        if (!ok) return nullptr;
        return PyBool_FromLong(*ok ? 1 : 0);
    });
}

// Python ints as signed 64-bit values; the conversion's own TypeError or
// OverflowError passes unchanged.
std::optional<std::int64_t> plain_i64(PyObject* o) {
    long long v = PyLong_AsLongLong(o);
    // PyLong_AsLongLong returns -1 both for the int -1 and on failure, so only the error indicator
    // tells them apart. A key of -1 is therefore accepted.
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

const Signature sig_rsolve("rsolve()", {{"equation", true}, {"n", true}, {"seq_name", true}, {"initials", false}});
PyObject* py_rsolve(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_rsolve.parse(args, kwargs, a)) return nullptr;
        auto eq = arg_expr(a[0], "equation");
        if (!eq) return nullptr;
        auto n = arg_symbol(a[1], "n");
        if (!n) return nullptr;
        auto name = arg_str(a[2], "seq_name");
        if (!name) return nullptr;
        // The initial values are not covered by this check; they are compared with the equation's
        // pool one by one in the loop below.
        if (!check_same_pool({&*eq, &*n})) return nullptr;
        // The outer optional separates no initials from an empty set of them: None or an omitted
        // argument leaves it empty, while {} gives an engaged map without entries.
        std::optional<std::map<std::int64_t, kernel::ExprId>> initials;
        if (a[3] != nullptr && a[3] != Py_None) {
            if (!PyDict_Check(a[3])) return type_error("initials must be dict[int, Expr] or None");
            initials.emplace();
            Py_ssize_t pos = 0;
            PyObject *key, *value;
            // PyDict_Next lends out key and value without new references, so nothing in the loop
            // releases them.
            while (PyDict_Next(a[3], &pos, &key, &value)) {
                auto idx = plain_i64(key);
                if (!idx) return arg_error("initials");
                // An exact Python number is the value it stands for.
                if (PyLong_Check(value) || !is_expr(value)) {
                    // Ints, which include bools, and other non-expressions take different
                    // conversions, but both build the value in the equation's pool. That is why a
                    // coerced value skips the pool check further down.
                    Coerced c = PyLong_Check(value) ? coerce_operand(eq->pool_obj(), value)
                                                    : rational_operand(eq->pool_obj(), value);
                    // There are three outcomes: Error stops the call, Ok stores the id, and any
                    // other status falls through to extract_expr, which then decides about the
                    // object.
                    if (c.status == Coerced::Error) return arg_error("initials");
                    if (c.status == Coerced::Ok) {
                        (*initials)[*idx] = c.id;
                        continue;
                    }
                }
                auto v = extract_expr(value);
                if (!v) return arg_error("initials");
                if (!check_same_pool({&*eq, &*v})) return nullptr;
                (*initials)[*idx] = v->id;
            }
        }
        auto r = core_call(
            eq->pool_obj(),
            [&]() -> std::expected<kernel::ExprId, sum::RsolveError> {
                // The lambda names its return type because its two returns, an unexpected and an
                // id, would not deduce to one. Only a solution that was found reaches the
                // simplifier.
                auto solved = sum::rsolve(eq->core(), eq->id, n->id, *name, initials);
                if (!solved) return std::unexpected(solved.error());
                return simplify::simplify(*solved, eq->core()).value;
            },
            map_rsolve_error);
        if (!r) return nullptr;
        return make_expr(eq->pool_obj(), *r);
    });
}

// The (numerator, denominator) pairs as rationals; nothing with the error set.
std::optional<std::vector<mpq_class>> coefficient_pairs(PyObject* o) {
    std::vector<mpq_class> out;
    // The first callback uses the reported size to reserve space; the second handles one item and
    // returns false once an error is set, which ends in the empty optional below.
    bool ok = for_each_item(
        o, "coeffs", [&](std::size_t n) { out.reserve(n); },
        [&](Ref item) {
            if (!PyTuple_Check(item.get())) {
                wrong_type(item.get(), "tuple");
                arg_error("coeffs");
                return false;
            }
            Py_ssize_t len = PyTuple_Size(item.get());
            // Checked before the items are read, since the loop below always asks for indexes 0
            // and 1. A tuple (1, 2, 3) is refused with the length 3 in the message.
            if (len != 2) {
                value_error("expected tuple of length 2, but got tuple of length " + std::to_string(len));
                return false;
            }
            std::int64_t parts[2];
            for (Py_ssize_t i = 0; i < 2; ++i) {
                PyObject* x = PyTuple_GetItem(item.get(), i);
                // PyLong_AsLongLong would also take an object that merely offers __index__, so the
                // type is tested first.
                if (!PyLong_Check(x)) {
                    wrong_type(x, "int");
                    arg_error("coeffs");
                    return false;
                }
                auto v = plain_i64(x);
                if (!v) return false;
                parts[i] = *v;
            }
            // Checked here: the core takes the pairs as rationals already.
            if (parts[1] == 0) {
                // A zero denominator has to stop here, because canonicalize below would divide by
                // it.
                zero_division_error("division by zero");
                return false;
            }
            // mpz_class can be built from long but not from long long, which std::int64_t may be,
            // hence the casts.
            mpq_class q(mpz_class(static_cast<long>(parts[0])), mpz_class(static_cast<long>(parts[1])));
            // Building an mpq_class from two integers does not reduce it, and GMP arithmetic
            // expects lowest terms with a positive denominator. The pair (2, -4) becomes -1/2
            // here.
            q.canonicalize();
            out.push_back(std::move(q));
            return true;
        });
    if (!ok) return std::nullopt;
    return out;
}

const Signature sig_solve_linear_recurrence_homogeneous("solve_linear_recurrence_homogeneous()",
                                                        {{"n", true}, {"coeffs", true}, {"initials", true}});
PyObject* py_solve_linear_recurrence_homogeneous(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_solve_linear_recurrence_homogeneous.parse(args, kwargs, a)) return nullptr;
        auto n = arg_symbol(a[0], "n");
        if (!n) return nullptr;
        auto coeffs = coefficient_pairs(a[1]);
        if (!coeffs) return nullptr;
        auto init = arg_expr_list(a[2], "initials");
        if (!init) return nullptr;
        // The coefficients are plain rationals and belong to no pool, so only n and the initial
        // values are compared.
        if (!check_same_pool(*n, *init)) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(*init);
        auto r = core_call(
            n->pool_obj(), [&] { return sum::solve_linear_recurrence_homogeneous(n->core(), n->id, *coeffs, ids); },
            map_linear_recurrence_error);
        if (!r) return nullptr;
        // The core answers a pair, of which only the second part, an expression id, is returned to
        // Python.
        return make_expr(n->pool_obj(), r->second);
    });
}

}  // namespace

// CPython keeps a pointer to a PyMethodDef for as long as the function object lives, so these are
// namespace-level objects. The text up to the "--" line is what inspect reads as the signature, so
// it has to agree with the matching Signature.
PyMethodDef fn_rsolve = {"rsolve", as_cfunction(py_rsolve), kArgsKw,
                         "rsolve(equation, n, seq_name, initials=None)\n--\n\n"};
PyMethodDef fn_solve_linear_recurrence_homogeneous = {
    "solve_linear_recurrence_homogeneous", as_cfunction(py_solve_linear_recurrence_homogeneous), kArgsKw,
    "solve_linear_recurrence_homogeneous(n, coeffs, initials)\n--\n\n"};
PyMethodDef fn_sum_indefinite = {"sum_indefinite", as_cfunction(py_sum_indefinite), kArgsKw,
                                 "sum_indefinite(expr, k)\n--\n\n"};
PyMethodDef fn_sum_definite = {"sum_definite", as_cfunction(py_sum_definite), kArgsKw,
                               "sum_definite(expr, k, lo, hi)\n--\n\n"};
PyMethodDef fn_verify_wz_pair = {"verify_wz_pair", as_cfunction(py_verify_wz_pair), kArgsKw,
                                 "verify_wz_pair(f, g, n, k)\n--\n\n"};
PyMethodDef fn_product_indefinite = {"product_indefinite", as_cfunction(py_product_indefinite), kArgsKw,
                                     "product_indefinite(expr, k)\n--\n\n"};
PyMethodDef fn_product_definite = {"product_definite", as_cfunction(py_product_definite), kArgsKw,
                                   "product_definite(expr, k, lo, hi)\n--\n\n"};

}  // namespace quenlith::py
