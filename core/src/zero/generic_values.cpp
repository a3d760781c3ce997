#include "zero/generic_values.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "zero/apart.hpp"
#include "zero/part_shapes.hpp"
#include "zero/pole_arguments.hpp"
#include "zero/sample_points.hpp"
#include "zero/state.hpp"

namespace quenlith::zero::detail {

using kernel::ExprData;
using kernel::ExprId;
using kernel::Head;
using kernel::Tag;

bool decided_whole(const kernel::ExprPool& pool, ExprId e, const FactsCache& facts) {
    return facts.at(e).size <= kMaxUndefinedBaseNodes || exact_polynomial(pool, e);
}

bool GenericValues::nowhere_zero_by_shape(ExprId e, const FactsCache& facts) {
    SafeHashSet<ExprId> seen;
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        const ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        const ExprData& d = pool_.node(id);
        if (facts.at(id).constant) {
            if (answers_.constant_zero(id) != ZeroAnswer::NonZero) return false;
        } else if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            stack.insert(stack.end(), m->factors.begin(), m->factors.end());
        } else if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back(p->base);
        } else if (pool_.tag(id) != Tag::Func || pool_.head(id) != Head::Exp) {
            return false;
        }
    }
    return true;
}

namespace {

bool integer_symbol(const kernel::ExprPool& pool, ExprId s) {
    return std::get<kernel::Symbol>(pool.node(s)).domain == kernel::Domain::Integer;
}

// Whether a ball off 0 (or off the pole) at one integer point says nothing
// of the others: a part with an integer symbol that is no polynomial in its
// symbols may vanish at every other integer, as sin(pi·k/2) does, so only
// the balls at every point, or the decision's Zero, speak for it.
bool every_point_counts(const kernel::ExprPool& pool, std::span<const ExprId> parts) {
    auto symbols = symbols_of(pool, parts);
    if (!symbols || std::none_of(symbols->begin(), symbols->end(), [&](ExprId s) { return integer_symbol(pool, s); }))
        return false;
    return !std::all_of(parts.begin(), parts.end(), [&](ExprId a) { return exact_polynomial(pool, a); });
}

}  // namespace

Vanishing GenericValues::vanishing(ExprId e, const FactsCache& facts) {
    if (pool_.tag(e) == Tag::Symbol || nowhere_zero_by_shape(e, facts)) return Vanishing::NotEverywhere;
    // A polynomial in the symbols that its shape shows nonzero needs no
    // ball at a point of them.
    if (nonzero_polynomial_by_shape(e, pool_, [&](ExprId k) { return facts.at(k).constant; }))
        return Vanishing::NotEverywhere;
    const AtPoint first = vanishes_at_a_point(pool_, e);
    const std::span<const ExprId> part(&e, 1);
    const int samples = samples_of(pool_, part);
    const bool every_point = every_point_counts(pool_, part);
    auto off_at_every_point = [&] {
        for (int sample = 1; sample < samples; ++sample)
            if (vanishes_at_a_point(pool_, e, sample) != AtPoint::Skip) return false;
        return true;
    };
    if (first == AtPoint::Skip && (!every_point || off_at_every_point())) return Vanishing::NotEverywhere;
    if (decided_whole(pool_, e, facts)) {
        if (first == AtPoint::MayVanish) {
            switch (answers_.zero_answer(e)) {
                case ZeroAnswer::Zero: return Vanishing::Everywhere;
                case ZeroAnswer::NonZero:
                    if (!every_point) return Vanishing::NotEverywhere;
                    break;
                case ZeroAnswer::Unknown: break;
            }
        } else if (zero_apart(pool_, e)) {
            // The canonical forms the decision makes are nodes, which would
            // take ids in this pool for every part without a ball that the
            // filter is asked about.
            return Vanishing::Everywhere;
        }
    }
    // Without a ball at a point, only an opaque part is generic.
    std::optional<bool> opaque;
    auto generic = [&](AtPoint at) {
        if (at == AtPoint::Skip) return !every_point;
        if (at != AtPoint::NoBall) return false;
        if (!opaque) opaque = holds_opaque(pool_, part);
        return *opaque;
    };
    if (generic(first)) return Vanishing::NotEverywhere;
    for (int sample = 0; sample < samples; ++sample)
        if (generic(vanishes_at_a_point(pool_, e, sample, true))) return Vanishing::NotEverywhere;
    return Vanishing::Open;
}

Vanishing GenericValues::pole_vanishing(const kernel::PoleFacts& pf, const kernel::Func& fn, const FactsCache& facts) {
    // A symbol takes more than one value.
    if (fn.args.size() == 1 && pool_.tag(fn.args[0]) == Tag::Symbol) return Vanishing::NotEverywhere;
    std::optional<bool> opaque;
    const int samples = samples_of(pool_, fn.args);
    const bool every_point = every_point_counts(pool_, fn.args);
    int off_pole = 0;
    for (int sample = 0; sample < samples; ++sample) {
        auto balls = complex_balls_at_a_point(pool_, fn.args, sample);
        if (!balls) return Vanishing::NotEverywhere;
        if (!pole_possible(pool_, pf, fn, *balls, opaque)) {
            if (!every_point) return Vanishing::NotEverywhere;
            ++off_pole;
        }
    }
    if (off_pole == samples) return Vanishing::NotEverywhere;
    for (ExprId a : fn.args)
        if (!facts.at(a).constant && !decided_whole(pool_, a, facts)) return Vanishing::Open;
    if (pole_everywhere(pool_, pf, fn)) return Vanishing::Everywhere;
    return !every_point && pole_decided_away(pool_, pf, fn) ? Vanishing::NotEverywhere : Vanishing::Open;
}

namespace {

// Whether a ball at one sample point shows a generic value of parts: not
// for those with an integer symbol, which may vanish at every other integer.
bool points_in_domains(const kernel::ExprPool& pool, std::span<const ExprId> parts) {
    auto symbols = symbols_of(pool, parts);
    return symbols &&
           std::none_of(symbols->begin(), symbols->end(), [&](ExprId s) { return integer_symbol(pool, s); });
}

}  // namespace

bool GenericValues::off_pole_at_a_point(const kernel::PoleFacts& pf, const kernel::Func& fn) {
    if (!points_in_domains(pool_, fn.args)) return false;
    std::optional<bool> opaque;
    const int samples = samples_of(pool_, fn.args);
    for (int sample = 0; sample < samples; ++sample) {
        auto balls = complex_balls_at_a_point(pool_, fn.args, sample);
        if (!balls || !std::all_of(balls->begin(), balls->end(), [](const auto& b) { return b.has_value(); }))
            continue;
        if (!pole_possible(pool_, pf, fn, *balls, opaque)) return true;
    }
    return false;
}

bool GenericValues::nonzero_at_a_point(ExprId base) {
    const std::span<const ExprId> part(&base, 1);
    if (!points_in_domains(pool_, part)) return false;
    const int samples = samples_of(pool_, part);
    for (int sample = 0; sample < samples; ++sample)
        if (vanishes_at_a_point(pool_, base, sample) == AtPoint::Skip) return true;
    return false;
}

bool GenericValues::no_power_of_zero_everywhere(ExprId u, const FactsCache& facts) {
    if (pool_.tag(u) == Tag::Symbol || facts.at(u).size > kMaxUndefinedBaseNodes) return false;
    for (int sample = 0; sample < kPointSamples; ++sample) {
        auto balls = balls_at_a_point(pool_, std::span<const ExprId>(&u, 1), sample);
        if (!balls) return false;
        // 0 to a real exponent at or above 0 at a point has a value there.
        const auto& b = (*balls)[0];
        if (!b) continue;
        MpFloat lo = b->lo(), hi = b->hi();
        if (mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0 && mpfr_sgn(lo.get()) >= 0)
            return false;
        break;
    }
    // The terms of u through nested sums.
    std::vector<ExprId> constants, rest, stack{u};
    while (!stack.empty()) {
        const ExprId t = stack.back();
        stack.pop_back();
        if (const auto* a = std::get_if<kernel::Add>(&pool_.node(t))) {
            stack.insert(stack.end(), a->terms.rbegin(), a->terms.rend());
            continue;
        }
        (facts.at(t).constant && !is_number(pool_.node(t)) ? constants : rest).push_back(t);
    }
    if (rest.empty()) return false;
    Apart apart(pool_);
    auto part = apart.copy_all(rest);
    if (!part) return false;
    auto q = apart.rational(part->size() == 1 ? (*part)[0] : apart.scratch.add(std::move(*part)));
    if (!q) return false;
    if (constants.empty()) return sgn(*q) < 0;
    auto c = apart.copy_all(constants);
    if (!c) return false;
    c->push_back(apart.scratch.rational_big(q->get_num(), q->get_den()));
    ConstantAnswers inner(apart.scratch);
    return inner.no_power_of_zero(apart.scratch.add(std::move(*c)));
}

}  // namespace quenlith::zero::detail
