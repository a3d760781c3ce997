#include "jit/interpreter.hpp"

#include <cmath>

#include "eval/walk.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::jit {

using kernel::ExprData;
using kernel::ExprId;
using kernel::PredicateKind;
using kernel::Truth;

namespace {

struct InterpPolicy {
    using Value = double;
    static constexpr bool kPredicateValues = true;
    static constexpr bool kRestrictOperands = false;

    const kernel::ExprPool& pool;
    const Bindings& bindings;
    ball::ConstantFolder& folder;
    const primitive::PrimitiveRegistry* registry = nullptr;

    const ExprData* node(ExprId id) { return &pool.node(id); }
    std::optional<double> leaf(ExprId id, const ExprData& d) {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol: {
                auto it = bindings.find(id);
                if (it == bindings.end()) return std::nullopt;
                return it->second;
            }
            case kernel::Tag::Integer:
            case kernel::Tag::Rational:
            case kernel::Tag::Float: return kernel::number_f64(d);
            default: return std::nullopt;
        }
    }
    double add_zero() { return 0.0; }
    double add(double a, double b) { return a + b; }
    double mul_one() { return 1.0; }
    double mul(double a, double b) { return a * b; }
    std::optional<double> pow(double b, double e, const ExprData&) { return eval::pow_f64(b, e); }
    std::optional<double> func(const std::string& name, std::vector<double>& args) {
        if (registry == nullptr) registry = &primitive::PrimitiveRegistry::shared();
        return registry->numeric_f64(name, args);
    }
    // An exact constant is read as its value rounded once.
    bool finished(ExprId id, const ExprData& d, double& v) {
        const auto r = folder.constant_value(id, d);
        if (r.kind == ball::ConstantFolder::Read::Kind::Unknown) return false;
        if (r.kind == ball::ConstantFolder::Read::Kind::Constant) v = r.v;
        return true;
    }
    Truth compare(PredicateKind k, double l, double r) { return eval::compare_f64(k, l, r); }
    double truth_value(bool t) { return t ? 1.0 : 0.0; }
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
    InterpPolicy p{pool_, bindings, folder_};
    eval::Walk<InterpPolicy> w(p);
    return w.value(expr_);
}

std::optional<double> eval_expr(ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool) {
    return Evaluator(expr, pool).eval(bindings);
}

}  // namespace quenlith::jit
