#include "jit/interpreter.hpp"

#include <cmath>

#include "eval/walk.hpp"
#include "jit/f64_arithmetic.hpp"

namespace quenlith::jit {

using kernel::ExprData;
using kernel::ExprId;
using kernel::PredicateKind;
using kernel::Truth;

namespace {

struct InterpPolicy : F64Arithmetic {
    static constexpr bool kPredicateValues = true;
    static constexpr bool kRestrictOperands = false;

    const kernel::ExprPool& pool;
    ball::ConstantFolder& folder;

    const ExprData* node(ExprId id) { return &pool.node(id); }
    // An exact constant is read as its value rounded once.
    bool finished(ExprId id, const ExprData& d, double& v) {
        const auto r = folder.constant_value(id, d);
        if (r.kind == ball::ConstantFolder::Read::Kind::Unknown) return false;
        if (r.kind == ball::ConstantFolder::Read::Kind::Constant) v = r.v;
        return true;
    }
    std::optional<Truth> shortcut(ExprId id) {
        Truth t = kernel::eval_const_bool(id, pool);
        if (t) return t;
        return std::nullopt;
    }
};

}  // namespace

ExprData double_node(double v) { return kernel::Float{53, MpFloat(v, 53)}; }

Evaluator::Evaluator(ExprId expr, const kernel::ExprPool& pool) : expr_(expr), pool_(pool), folder_(pool) {}

std::optional<double> Evaluator::eval(const Bindings& bindings) {
    InterpPolicy p{{bindings}, pool_, folder_};
    eval::Walk<InterpPolicy> w(p);
    return w.value(expr_);
}

std::optional<double> eval_expr(ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool) {
    return Evaluator(expr, pool).eval(bindings);
}

}  // namespace quenlith::jit
