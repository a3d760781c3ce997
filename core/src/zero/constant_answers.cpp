/*
 * Answers sign and zero questions about constants for the definedness walks. An exact rational
 * settles a question either way, while a shape's sign or a ball can only prove a constant nonzero.
 * What they leave open goes to the one ZeroDecider, whose answer may still be unknown, so callers
 * must compare with the exact answer they need.
 */
#include "zero/constant_answers.hpp"

#include <mpfr.h>

#include <utility>
#include <vector>

#include "kernel/views.hpp"
#include "zero/definedness.hpp"
#include "zero/part_facts.hpp"
#include "zero/proof_balls.hpp"

namespace quenlith::zero::detail {

using kernel::ExprId;
using kernel::Tag;

namespace {

bool is_negative_number(const kernel::ExprData& d) {
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return sgn(i->value) < 0;
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return sgn(q->value) < 0;
    // NaN is ruled out first because mpfr_sgn returns 0 for it and raises the erange flag.
    if (const auto* f = std::get_if<kernel::Float>(&d)) return !f->value.is_nan() && mpfr_sgn(f->value.get()) < 0;
    return false;
}

}  // namespace

int ConstantAnswers::shape_sign(ExprId c) const {
    // Facts are kept per thread and may belong to another pool, so they are read only when they
    // hold this one.
    if (const FactsCache& facts = thread_facts(); facts.holds_pool(pool_))
        if (auto f = facts.find(c)) return f->sign;
    return sign_by_shape(c, pool_);
}

ZeroAnswer ConstantAnswers::zero_answer(ExprId e) {
    if (auto v = kernel::as_rational(pool_, e)) return sgn(*v) == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
    if (shape_sign(e) != 0) return ZeroAnswer::NonZero;
    return decider().decide(e);
}

std::optional<mpq_class> ConstantAnswers::rational_value(ExprId e) {
    if (auto v = kernel::as_rational(pool_, e)) return v;
    return decider().exact_rational(e);
}

bool ConstantAnswers::negative_constant(ExprId e) {
    if (is_negative_number(pool_.node(e))) return true;
    // The sign of a float was fully read above, so zero, positive and NaN floats stop here without
    // asking the decider.
    if (pool_.tag(e) == Tag::Float) return false;
    auto v = rational_value(e);
    return v && sgn(*v) < 0;
}

bool ConstantAnswers::no_power_of_zero(ExprId e) {
    if (decider().constant_sign(e) == Sign::Negative) return true;
    if (pool_.is_imaginary_unit(e)) return true;
    switch (decider().real_part_sign(e)) {
        case Sign::Negative: return true;
        // A zero real part is not enough: u = 0 gives 0^0, which is 1, so u must be proved
        // nonzero.
        case Sign::Zero: return zero_answer(e) == ZeroAnswer::NonZero;
        default: break;
    }
    const auto* m = std::get_if<kernel::Mul>(&pool_.node(e));
    if (m == nullptr) return false;
    std::vector<ExprId> rest;
    int units = 0;
    // For 2·i the count is 1 and the rest is 2, a real of known sign, so 0^(2·i) has no value;
    // i·i·2 is real and fails the count.
    for (ExprId f : m->factors) {
        if (pool_.is_imaginary_unit(f)) ++units;
        else rest.push_back(f);
    }
    if (units != 1) return false;
    const Sign s = decider().constant_sign(rest.size() == 1 ? rest[0] : pool_.mul(std::move(rest)));
    return s == Sign::Negative || s == Sign::Positive;
}

ZeroAnswer ConstantAnswers::constant_zero(ExprId c) {
    if (shape_sign(c) != 0) return ZeroAnswer::NonZero;
    // A ball that holds 0 proves nothing, so the question then goes on to zero_answer.
    if (auto b = proof_ball(pool_, c, 0); b && ball_excludes_zero(*b)) return ZeroAnswer::NonZero;
    return zero_answer(c);
}

}  // namespace quenlith::zero::detail
