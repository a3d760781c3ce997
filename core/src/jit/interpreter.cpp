/*
 * Evaluates an expression in doubles for given symbol values and words the reason when there is no
 * value. An Evaluator keeps one constant folder across calls, while each call builds a short-lived
 * policy and hands it to the generic walk, which calls back for nodes, constants and arithmetic. A
 * failed call leaves behind the node where it stopped and whether precision ran out there, which
 * are the arguments refusal_text needs. The next call overwrites both.
 */
#include "jit/interpreter.hpp"

#include <fmt/format.h>

#include "base/hash_map.hpp"

#include <cmath>

#include "eval/walk.hpp"
#include "jit/f64_arithmetic.hpp"
#include "kernel/display.hpp"

namespace quenlith::jit {

using kernel::ExprData;
using kernel::ExprId;
using kernel::PredicateKind;
using kernel::Truth;

namespace {

// Holds only references, one of them to a set local to Evaluator::eval, so a policy must not
// outlive that call.
struct InterpPolicy : F64Arithmetic {
    static constexpr bool kPredicateValues = true;
    static constexpr bool kRestrictOperands = false;

    const kernel::ExprPool& pool;
    ball::ConstantFolder& folder;
    // The constants refused for want of a ball that settles them.
    SafeHashSet<ExprId>& past_bound;

    const ExprData* node(ExprId id) { return &pool.node(id); }
    // An exact constant is read as its value rounded once.
    bool finished(ExprId id, const ExprData& d, double& v) {
        // Only a Constant writes v; any other kind but Unknown leaves v as the walk passed it and
        // still returns true.
        const auto r = folder.constant_value(id, d);
        if (r.kind == ball::ConstantFolder::Read::Kind::Unknown) {
            if (r.past_bound) past_bound.insert(id);
            return false;
        }
        if (r.kind == ball::ConstantFolder::Read::Kind::Constant) v = r.v;
        return true;
    }
    // A constant whose formula in doubles has no value may have one all the
    // same: EllipticK(1 - 10^-30) reads its argument as 1 first.
    std::optional<double> value_of_constant(ExprId id, const ExprData& d) {
        const auto r = folder.constant_value(id, d);
        if (r.kind == ball::ConstantFolder::Read::Kind::Constant) return r.v;
        if (r.kind == ball::ConstantFolder::Read::Kind::Unknown && r.past_bound) past_bound.insert(id);
        return std::nullopt;
    }
    // A product divides by the base of its factor u^-1 unless that factor
    // is a constant of its own double.
    eval::Factor reciprocal(ExprId id, const ExprData& d, double& v) {
        const auto r = folder.reciprocal_read(id, d);
        switch (r.kind) {
            case ball::ConstantFolder::Read::Kind::Computed: return eval::Factor::Divides;
            case ball::ConstantFolder::Read::Kind::Constant: v = r.v; return eval::Factor::Value;
            case ball::ConstantFolder::Read::Kind::Unknown:
                if (r.past_bound) past_bound.insert(id);
                return eval::Factor::None;
        }
        return eval::Factor::None;
    }
    // A sum or product is read with its exact constants combined.
    std::optional<ExprId> instead(ExprId id, const ExprData& d) { return folder.combined_form(id, d); }
    // Looks at the condition without the bindings; the empty outer optional means there is no
    // answer yet and leaves the condition to the walk.
    std::optional<Truth> shortcut(ExprId id) {
        Truth t = kernel::eval_const_bool(id, pool);
        if (t) return t;
        return std::nullopt;
    }
};

}  // namespace

ExprData double_node(double v) { return kernel::Float{53, MpFloat(v, 53)}; }

// The pool is kept by reference and must outlive the evaluator.
Evaluator::Evaluator(ExprId expr, const kernel::ExprPool& pool, ball::ConstantFacts* facts)
    : expr_(expr), pool_(pool), folder_(pool, facts) {}

std::optional<double> Evaluator::eval(const Bindings& bindings) {
    SafeHashSet<ExprId> past_bound;
    InterpPolicy p{{bindings}, pool_, folder_, past_bound};
    eval::Walk<InterpPolicy> w(p);
    auto r = w.value(expr_);
    // Cleared on success, so a refusal at an earlier point does not linger.
    refused_at_ = r ? std::nullopt : w.refused_at();
    // The set may hold several constants, but only the node where the walk stopped counts. The
    // left operand also guards the dereference.
    refused_past_bound_ = refused_at_ && past_bound.contains(*refused_at_);
    return r;
}

// The folder dies with this temporary, so constants are worked out again on each call; for many
// points keep one Evaluator.
std::optional<double> eval_expr(ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool) {
    return Evaluator(expr, pool).eval(bindings);
}

std::string refusal_text(ExprId at, const kernel::ExprPool& pool, bool past_bound) {
    const ExprData& d = pool.node(at);
    const std::string shown = kernel::display(pool, at, kernel::kMaxQuotedBytes);
    // Tested before the tag, since a function node such as sin(10^5000) would otherwise be
    // reported as having no value.
    if (past_bound)
        return fmt::format("the precision bound of {} bits was reached at {}", ball::kMaxConstantFoldPrecision, shown);
    switch (kernel::tag_of(d)) {
        case kernel::Tag::Symbol: return fmt::format("the symbol {} is unbound", kernel::quote_text(std::get<kernel::Symbol>(d).name));
        case kernel::Tag::Func:
            // This is the registry the walk used too, because the policy leaves its registry
            // pointer null and falls back to the shared one.
            if (primitive::PrimitiveRegistry::shared().find(std::get<kernel::Func>(d).name) == nullptr)
                return fmt::format("unsupported function {}", kernel::quote_text(std::get<kernel::Func>(d).name));
            return fmt::format("no value at {}", shown);
        case kernel::Tag::Predicate:
        case kernel::Tag::Piecewise: return fmt::format("the condition {} is undecided", shown);
        case kernel::Tag::Forall:
        case kernel::Tag::Exists:
        case kernel::Tag::BigO:
        case kernel::Tag::RootSum: return fmt::format("unsupported node {}", shown);
        default: return fmt::format("no value at {}", shown);
    }
}

}  // namespace quenlith::jit
