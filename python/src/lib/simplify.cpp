/*
 * Exposes the expression simplifiers to Python. The one-expression functions are stamped out by a
 * macro and forward their signature and a rule set to simplify_entry, which parses the argument,
 * lets run choose the core call and wraps the outcome as a derived result. py_context_simplify
 * starts from an existing derived result instead and extends its log of steps. On both paths a
 * core error becomes a Python exception through as_value_error.
 */
#include "simplify.hpp"

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "derived_result.hpp"
#include "expr.hpp"
#include "simplify/engine.hpp"

namespace quenlith::py {

namespace k = kernel;
namespace s = simplify;

namespace {

// Default serves three of the Python functions, so a change to its case in run reaches all of
// them.
enum class RuleSet { Default, Expanded, Trig, LogExp };

std::expected<k::DerivedResult, s::SimplifyError> run(RuleSet set, k::ExprId id, const k::ExprPool& pool) {
    switch (set) {
        case RuleSet::Default: return s::try_simplify(id, pool);
        case RuleSet::Expanded: return s::try_simplify_expanded(id, pool);
        case RuleSet::Trig: return s::try_simplify_with(id, pool, s::trig_rules(), s::SimplifyConfig{});
        case RuleSet::LogExp: return s::try_simplify_with(id, pool, s::log_exp_rules(), s::SimplifyConfig{});
    }
    // Reached only by a value outside the enumerators; it gives the function a return on every
    // path.
    return s::try_simplify(id, pool);
}

// The body shared by the one-expression simplifiers.
PyObject* simplify_entry(const Signature& sig, RuleSet set, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto r = core_call(e->pool_obj(), [&] { return run(set, e->id, e->core()); }, as_value_error);
        if (!r) return nullptr;
        // The pool goes along because the ids in the result can be read only through it.
        return make_derived_result(std::move(*r), e->pool_obj());
    });
}

// For simplify_trig this makes sig_simplify_trig, whose text joins to "simplify_trig()", and the
// function py_simplify_trig. A new simplifier also needs a PyMethodDef below and a declaration in
// the header.
#define QUENLITH_SIMPLIFIER(fn_name, set)                                                \
    const Signature sig_##fn_name(#fn_name "()", {{"expr", true}});                    \
    PyObject* py_##fn_name(PyObject*, PyObject* args, PyObject* kwargs) {             \
        return simplify_entry(sig_##fn_name, set, args, kwargs);                       \
    }

QUENLITH_SIMPLIFIER(simplify, RuleSet::Default)
QUENLITH_SIMPLIFIER(simplify_par, RuleSet::Default)
QUENLITH_SIMPLIFIER(simplify_expanded, RuleSet::Expanded)
QUENLITH_SIMPLIFIER(simplify_trig, RuleSet::Trig)
QUENLITH_SIMPLIFIER(simplify_log_exp, RuleSet::LogExp)
QUENLITH_SIMPLIFIER(collect_like_terms, RuleSet::Default)

#undef QUENLITH_SIMPLIFIER

const Signature sig_context("_derived_result_context_simplify()", {{"dr", true}});
PyObject* py_context_simplify(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_context.parse(args, kwargs, a)) return nullptr;
        // The type is tested before the cast, which would otherwise read fields of an unrelated
        // object.
        if (!is_derived_result(a[0])) {
            wrong_type(a[0], "DerivedResult");
            return arg_error("dr");
        }
        auto* dr = reinterpret_cast<PyDerivedResult*>(a[0]);
        // Held until the lambda ends, because old is a reference into the record and is read up to
        // the last line.
        SharedBorrow b(dr->borrow);
        if (!b) return nullptr;
        const DerivedResultRecord& old = *dr->record;
        const k::ExprPool& pool = core_pool(old.pool.get());
        auto r = core_call(old.pool.get(), [&] { return s::try_simplify(old.value, pool); }, as_value_error);
        if (!r) return nullptr;
        // An unchanged value gives the old record again, with no "context_simplify" step, so
        // repeated calls do not lengthen the log.
        if (r->value == old.value) return wrap_derived_result(old);
        // The old steps come first, then one step for the whole change, then its details: steps A
        // and B followed by a new C give A, B, context_simplify, C.
        k::DerivationLog log = old.result.steps;
        k::push_step(log, k::RewriteStep{"context_simplify", old.value, r->value, {}});
        log = k::concat_steps(std::move(log), std::move(r->steps));
        // The claims of the old result are carried over to the new one.
        return make_derived_result(k::DerivedResult{r->value, std::move(log)}, old.pool.get(), old.claims);
    });
}

}  // namespace

PyMethodDef fn_simplify = {"simplify", as_cfunction(py_simplify), kArgsKw, "simplify(expr)\n--\n\n"};
PyMethodDef fn_simplify_par = {"simplify_par", as_cfunction(py_simplify_par), kArgsKw, "simplify_par(expr)\n--\n\n"};
PyMethodDef fn_simplify_expanded = {
    "simplify_expanded", as_cfunction(py_simplify_expanded), kArgsKw, "simplify_expanded(expr)\n--\n\n"};
PyMethodDef fn_simplify_trig = {
    "simplify_trig", as_cfunction(py_simplify_trig), kArgsKw, "simplify_trig(expr)\n--\n\n"};
PyMethodDef fn_simplify_log_exp = {
    "simplify_log_exp", as_cfunction(py_simplify_log_exp), kArgsKw, "simplify_log_exp(expr)\n--\n\n"};
PyMethodDef fn_collect_like_terms = {
    "collect_like_terms", as_cfunction(py_collect_like_terms), kArgsKw, "collect_like_terms(expr)\n--\n\n"};
PyMethodDef fn_derived_result_context_simplify = {
    "_derived_result_context_simplify", as_cfunction(py_context_simplify), kArgsKw,
    "_derived_result_context_simplify(dr)\n--\n\n"};

}  // namespace quenlith::py
