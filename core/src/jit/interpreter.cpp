#include "jit/interpreter.hpp"

#include <cmath>

#include "eval/walk.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::jit {

namespace {

struct InterpPolicy {
    using Value = double;
    static constexpr bool kPredicateValues = true;
    static constexpr bool kRestrictOperands = false;

    const kernel::ExprPool& pool;
    const Bindings& bindings;
    const primitive::PrimitiveRegistry* registry = nullptr;

    const ExprData* node(ExprId id) { return &pool.node(id); }
    std::optional<double> leaf(ExprId id, const ExprData& d) {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol: {
                auto it = bindings.find(id);
                if (it == bindings.end()) return std::nullopt;
                return it->second;
            }
            case kernel::Tag::Integer: return std::get<kernel::Integer>(d).value.get_d();
            case kernel::Tag::Rational: {
                const auto& q = std::get<kernel::Rational>(d).value;
                return q.get_num().get_d() / q.get_den().get_d();
            }
            case kernel::Tag::Float: return std::get<kernel::Float>(d).value.to_double();
            default: return std::nullopt;
        }
    }
    double add_zero() { return 0.0; }
    double add(double a, double b) { return a + b; }
    double mul_one() { return 1.0; }
    double mul(double a, double b) { return a * b; }
    std::optional<double> pow(double b, double e, const ExprData&) { return std::pow(b, e); }
    std::optional<double> func(const std::string& name, std::vector<double>& args) {
        if (registry == nullptr) registry = &primitive::PrimitiveRegistry::shared();
        return registry->numeric_f64(name, args);
    }
    Truth compare(PredicateKind k, double l, double r) { return compare_f64(k, l, r); }
    double truth_value(bool t) { return t ? 1.0 : 0.0; }
    std::optional<Truth> shortcut(ExprId id) {
        Truth t = kernel::eval_const_bool(id, pool);
        if (t) return t;
        return std::nullopt;
    }
};

}  // namespace

std::optional<double> eval_expr(ExprId expr, const Bindings& bindings, const kernel::ExprPool& pool) {
    InterpPolicy p{pool, bindings};
    Walk<InterpPolicy> w(p);
    return w.value(expr);
}

}  // namespace quenlith::jit
