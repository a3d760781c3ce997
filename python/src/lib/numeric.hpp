#pragma once

#include "api/python.hpp"

#include <optional>

#include "ball/constant_fold.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::py {

// What the zero decision and the definedness predicate know of the exact
// constants the evaluators' balls cannot settle, for one call on one pool:
// eval_expr, compiled functions, StableHLO modules and plots read a
// constant decided zero as 0 and one known undefined as without a value.
// The deciders are made when first asked: most evaluations meet no such
// constant.
class DecidedConstants final : public ball::ConstantFacts {
public:
    explicit DecidedConstants(const kernel::ExprPool& pool) : pool_(pool) {}
    bool undefined(kernel::ExprId c) override {
        if (!defined_) defined_.emplace(pool_);
        return defined_->known_undefined(c);
    }
    bool zero(kernel::ExprId c) override {
        if (!zero_) zero_.emplace(pool_);
        return zero_->decide(c) == zero::ZeroAnswer::Zero;
    }

private:
    const kernel::ExprPool& pool_;
    std::optional<zero::ZeroDecider> zero_;
    std::optional<zero::DefinednessDecider> defined_;
};

extern PyMethodDef fn_compile_expr;
extern PyMethodDef fn_eval_expr;
extern PyMethodDef fn_jit_is_available;
PyTypeObject* compiled_fn_type();
PyTypeObject* compile_cache_type();

}  // namespace quenlith::py
