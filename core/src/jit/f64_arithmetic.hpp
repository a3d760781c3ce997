#pragma once

#include <optional>
#include <string>
#include <vector>

#include "eval/walk.hpp"
#include "jit/interpreter.hpp"
#include "kernel/views.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::jit {

// The double arithmetic the interpreter and the compiled functions hand the
// evaluation walk: symbols read from the bindings, numbers rounded once,
// the named functions from the primitive registry. Each policy adds how it
// reads nodes and what it decides before looking at one.
struct F64Arithmetic {
    using Value = double;

    const Bindings& bindings;
    const primitive::PrimitiveRegistry* registry = nullptr;

    std::optional<double> leaf(kernel::ExprId id, const kernel::ExprData& d) {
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
    double div(double a, double b) { return a / b; }
    std::optional<double> pow(double b, double e, const kernel::ExprData&) { return eval::pow_f64(b, e); }
    std::optional<double> func(kernel::Head head, const std::string& name, std::vector<double>& args) {
        if (registry == nullptr) registry = &primitive::PrimitiveRegistry::shared();
        return registry->numeric_f64(head, name, args);
    }
    kernel::Truth compare(kernel::PredicateKind k, double l, double r) { return eval::compare_f64(k, l, r); }
    double truth_value(bool t) { return t ? 1.0 : 0.0; }
};

}  // namespace quenlith::jit
