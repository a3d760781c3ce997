/*
 * Connects the core pattern matcher and rule engine to Python. A rule made by make_rule holds two
 * expression ids and their pool; simplify_with turns such rules into core PatternRule objects for
 * one call, once their pool is known to be that of the expression. The Pauli and Clifford
 * simplifiers use built-in rule sets placed after the default rules. These three simplifiers end
 * in run_rules, which applies the default configuration and wraps the outcome as a DerivedResult.
 * match_pattern rewrites nothing and returns its bindings as dicts.
 */
#include "pattern.hpp"

#include <new>
#include <string>
#include <vector>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "derived_result.hpp"
#include "expr.hpp"
#include "pattern/matcher.hpp"
#include "pattern/noncommutative_rules.hpp"
#include "pattern/pattern_rule.hpp"
#include "simplify/engine.hpp"
#include "simplify/rulesets.hpp"

namespace quenlith::py {

namespace k = quenlith::kernel;

namespace {

// Every user rule logs its steps under this name.
constexpr const char* kPatternRuleName = "pattern_rule";

// A rule is two ids of one pool; it keeps that pool alive, so its ids stay
// meaningful and can be checked against the pool of the expression it is
// applied to.
struct PyRewriteRule {
    PyObject_HEAD
    PyObject* pool;  // owning reference to a PyExprPool
    // Both ids index into `pool`; make_rule refuses two expressions of different pools, so one
    // reference covers the pair.
    k::ExprId lhs;
    k::ExprId rhs;
};

// Gives back the reference taken in make_rule before the memory that holds the pointer is freed.
// The two ids are plain values and need no release.
void rewrite_rule_dealloc(PyObject* self) {
    Py_XDECREF(reinterpret_cast<PyRewriteRule*>(self)->pool);
    free_instance(self);
}

ClassSpec rewrite_rule_spec() {
    ClassSpec s;
    s.name = "RewriteRule";
    s.basicsize = sizeof(PyRewriteRule);
    s.slots = {{Py_tp_dealloc, reinterpret_cast<void*>(rewrite_rule_dealloc)}};
    return s;
}

LazyClass g_rewrite_rule(rewrite_rule_spec);

// The rules of a `rules` argument: any sequence but str, every element a
// RewriteRule.
std::optional<std::vector<PyRewriteRule*>> arg_rule_list(PyObject* o, const char* name, std::vector<Ref>& keep) {
    // The class is looked up at the first item and then reused. An empty sequence therefore gives
    // an empty list without asking for the class.
    PyTypeObject* type = nullptr;
    std::vector<PyRewriteRule*> out;
    bool ok = for_each_item(
        o, name, [&](std::size_t n) { out.reserve(n); },
        [&](Ref item) {
            if (type == nullptr && (type = rewrite_rule_type()) == nullptr) return false;
            if (!PyObject_TypeCheck(item.get(), type)) {
                wrong_type(item.get(), "RewriteRule");
                // The comma operator drops the result of arg_error and returns false, which marks
                // the item as refused.
                return arg_error(name), false;
            }
            out.push_back(reinterpret_cast<PyRewriteRule*>(item.get()));
            // `out` holds bare pointers, so the reference moves into the caller's `keep`. The
            // pointers stay valid as long as `keep` lives, even if the sequence produced its items
            // on the fly.
            keep.push_back(std::move(item));
            return true;
        });
    if (!ok) return std::nullopt;
    return out;
}

// The default configuration's run of `rules` on `e`, as a DerivedResult.
PyObject* run_rules(const ExprRef& e, const simplify::RuleList& rules) {
    auto r = core_call(
        e.pool_obj(), [&] { return simplify::try_simplify_with(e.id, e.core(), rules, simplify::SimplifyConfig{}); },
        as_value_error);
    if (!r) return nullptr;
    return make_derived_result(std::move(*r), e.pool_obj());
}

const Signature sig_make_rule("make_rule()", {{"lhs", true}, {"rhs", true}});
PyObject* py_make_rule(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_make_rule.parse(args, kwargs, a)) return nullptr;
        auto lhs = arg_expr(a[0], "lhs");
        if (!lhs) return nullptr;
        auto rhs = arg_expr(a[1], "rhs");
        // A rule stores a single pool, so both sides have to come from it.
        if (!rhs || !check_same_pool({&*lhs, &*rhs})) return nullptr;
        PyTypeObject* type = rewrite_rule_type();
        if (type == nullptr) return nullptr;
        auto* r = alloc_instance<PyRewriteRule>(type);
        if (r == nullptr) return nullptr;
        // A new reference is taken and its ownership passes to the rule; rewrite_rule_dealloc is
        // the matching release.
        r->pool = Ref(lhs->pool).release();
        r->lhs = lhs->id;
        r->rhs = rhs->id;
        return reinterpret_cast<PyObject*>(r);
    });
}

const Signature sig_simplify_with("simplify_with()", {{"expr", true}, {"rules", true}});
PyObject* py_simplify_with(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_simplify_with.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        // Has to outlive the loop below, which reads the rules through the bare pointers in
        // `rules`.
        std::vector<Ref> keep;
        auto rules = arg_rule_list(a[1], "rules", keep);
        if (!rules) return nullptr;
        simplify::RuleList list;
        list.reserve(rules->size());
        for (PyRewriteRule* r : *rules) {
            // Pools are compared by identity. The ids of a rule from another pool would name
            // unrelated nodes in the pool of `expr`.
            if (r->pool != e->pool_obj()) return same_pool_error();
            list.push_back(std::make_unique<pattern::PatternRule>(kPatternRuleName, r->lhs, r->rhs));
        }
        return run_rules(*e, list);
    });
}

const Signature sig_match_pattern("match_pattern()", {{"pattern_expr", true}, {"expr", true}, {"wildcards", false}},
                                  2);
PyObject* py_match_pattern(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_match_pattern.parse(args, kwargs, a)) return nullptr;
        auto pattern = arg_expr(a[0], "pattern_expr");
        if (!pattern) return nullptr;
        auto e = arg_expr(a[1], "expr");
        if (!e) return nullptr;
        auto wildcards = arg_or(a[2], "wildcards", true, arg_bool);
        if (!wildcards) return nullptr;
        if (!check_same_pool({&*pattern, &*e})) return nullptr;
        PyObject* pool = pattern->pool_obj();
        auto r = core_call(
            pool, [&] { return pattern::match_pattern(pattern->id, e->id, pattern->core(), *wildcards); },
            as_value_error);
        if (!r) return nullptr;
        // Each match becomes one dict from a bound name to an expression in the shared pool. No
        // match gives an empty list, while a match that binds nothing gives an empty dict.
        return list_of(*r, [&](const pattern::Bindings& m) -> PyObject* {
            Ref d = Ref::steal(PyDict_New());
            if (!d) return nullptr;
            for (const auto& [name, id] : m)
                if (!dict_set(d.get(), name.c_str(), make_expr(pool, id))) return nullptr;
            return d.release();
        });
    });
}

// The twelve default rules followed by one rule set.
simplify::RuleList default_then(simplify::RuleList extra) {
    simplify::RuleList list = simplify::default_rule_list();
    // The elements are moved, which empties `extra`; it is a by-value parameter, so callers can
    // hand over a temporary.
    for (auto& r : extra) list.push_back(std::move(r));
    return list;
}

const Signature sig_simplify_pauli("simplify_pauli()", {{"expr", true}});
PyObject* py_simplify_pauli(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_simplify_pauli.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        // The combined list is built afresh on each call, with the Pauli rules behind the
        // defaults.
        return run_rules(*e, default_then(pattern::pauli_rules()));
    });
}

const Signature sig_simplify_clifford("simplify_clifford_orthogonal()", {{"expr", true}});
PyObject* py_simplify_clifford_orthogonal(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_simplify_clifford.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        return run_rules(*e, default_then(pattern::clifford_orthogonal_rules()));
    });
}

}  // namespace

// Defined outside the unnamed namespace so that other bindings can reach the class, while the
// holder itself stays private. Callers above treat null as a failure.
PyTypeObject* rewrite_rule_type() { return g_rewrite_rule.get(); }

PyMethodDef fn_make_rule = {"make_rule", as_cfunction(py_make_rule), kArgsKw, "make_rule(lhs, rhs)\n--\n\n"};

PyMethodDef fn_simplify_with = {
    "simplify_with", as_cfunction(py_simplify_with), kArgsKw, "simplify_with(expr, rules)\n--\n\n"};

PyMethodDef fn_match_pattern = {
    "match_pattern", as_cfunction(py_match_pattern), kArgsKw,
    "match_pattern(pattern_expr, expr, *, wildcards=True)\n--\n\n"};

PyMethodDef fn_simplify_pauli = {
    "simplify_pauli", as_cfunction(py_simplify_pauli), kArgsKw, "simplify_pauli(expr)\n--\n\n"};

PyMethodDef fn_simplify_clifford_orthogonal = {
    "simplify_clifford_orthogonal", as_cfunction(py_simplify_clifford_orthogonal), kArgsKw,
    "simplify_clifford_orthogonal(expr)\n--\n\n"};

}  // namespace quenlith::py
