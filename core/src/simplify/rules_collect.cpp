#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "kernel/views.hpp"
#include "simplify/engine.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

ExprId add_or_single(std::span<const ExprId> terms, const ExprPool& pool) {
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(terms);
}

ExprId mul_or_single(std::span<const ExprId> factors, const ExprPool& pool) {
    if (factors.empty()) return pool.integer(1);
    if (factors.size() == 1) return factors[0];
    return pool.mul(factors);
}

// A set of at most n ids for the quick tests of the rules: the few children
// of a typical node are searched in place, only long lists get a hash set.
class SeenIds {
public:
    explicit SeenIds(std::size_t n) : linear_(n <= kLinear) {}
    // False when the id was there already.
    bool insert(ExprId id) {
        if (!linear_) return hashed_.emplace(id, 1);
        for (std::size_t i = 0; i < count_; ++i)
            if (small_[i] == id) return false;
        small_[count_++] = id;
        return true;
    }

private:
    // Up to this many, comparing in place costs less than the map's table.
    static constexpr std::size_t kLinear = 16;
    bool linear_;
    std::array<ExprId, kLinear> small_;  // the first count_ hold ids
    std::size_t count_ = 0;
    IdMap<std::uint8_t> hashed_;
};

// Where the entry of each key of a gather stands: searched in place among
// the entries of a short list, through an id map for a long one.
class EntrySlots {
public:
    static constexpr std::size_t kLinear = 8;
    explicit EntrySlots(std::size_t n) : linear_(n <= kLinear) {}
    // The index of the entry of `key` among the first `count`, of which
    // `holds(j, key)` tells whether entry j is that of key; `count` when
    // none is, which becomes the index of the key's new entry.
    template <class Holds>
    std::size_t find_or_add(ExprId key, std::size_t count, Holds&& holds) {
        if (linear_) {
            for (std::size_t j = 0; j < count; ++j)
                if (holds(j, key)) return j;
            return count;
        }
        if (const std::size_t* known = slot_.find(key)) return *known;
        slot_.emplace(key, count);
        return count;
    }

private:
    bool linear_;
    IdMap<std::size_t> slot_;
};

// One gathered base of a product: the run of factors first..first+count
// when the product does not commute, and a factor with a negative exponent
// when there is one. `kept` marks a base whose factors must stand as they
// were: one of them is undefined or infinite, so merging them would cancel
// it (∞·∞^-1, 0·0^-1).
struct PowerEntry {
    PowerEntry(ExprId b, std::size_t f) : base(b), first(f) {}
    ExprId base;
    mpz_class exp;
    std::size_t first = 0;
    std::size_t count = 0;
    std::optional<ExprId> negative;
    bool kept = false;
};

std::optional<ExprId> sole_child(const ExprData& d) {
    if (const auto* a = std::get_if<Add>(&d); a != nullptr && a->terms.size() == 1) return a->terms[0];
    if (const auto* m = std::get_if<Mul>(&d); m != nullptr && m->factors.size() == 1) return m->factors[0];
    return std::nullopt;
}

}  // namespace

std::optional<Rewrite> SubSelf::apply(ExprId id, const ExprPool& pool) const {
    const auto* a = std::get_if<Add>(&pool.node(id));
    if (a == nullptr || a->terms.size() < 2) return std::nullopt;
    // The rest of every term after its Integer factors, interned term by
    // term. Without a repeated rest or a zero coefficient the rule cannot
    // fire; that is checked with ids alone, before any number arithmetic.
    // Once it may fire every rest is needed; a sum it leaves alone has them
    // all interned by then as well.
    IdBuffer term_rests;
    SeenIds seen(a->terms.size());
    bool may_fire = false;
    for (ExprId t : a->terms) {
        bool zero = false;
        ExprId rest = int_coefficient_rest(t, pool, zero);
        term_rests.push_back(rest);
        may_fire = may_fire || zero || !seen.insert(rest);
    }
    if (!may_fire) return std::nullopt;
    const std::size_t n = a->terms.size();
    // One gathered rest: the sum of the coefficients of its `count` terms.
    // A term that is undefined or infinite stays `alone` whatever its
    // coefficient: 0·0^-1 must not vanish, nor ∞ cancel -∞.
    struct Rest {
        Rest(ExprId r, long s, bool a) : rest(r), sum(s), alone(a) {}
        ExprId rest;
        mpz_class sum;
        std::size_t count = 0;
        bool alone = false;
    };
    absl::InlinedVector<Rest, EntrySlots::kLinear> rests;
    rests.reserve(n);
    absl::InlinedVector<std::size_t, 16> rest_of(n);  // of each term
    absl::InlinedVector<bool, 16> undefined(n, false);
    auto gather = [&] {
        rests.clear();
        EntrySlots slots(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (undefined[i]) {
                rest_of[i] = rests.size();
                rests.emplace_back(a->terms[i], 1, true).count = 1;
                continue;
            }
            const ExprId rest = term_rests[i];
            const std::size_t at = slots.find_or_add(
                rest, rests.size(), [&](std::size_t j, ExprId key) { return !rests[j].alone && rests[j].rest == key; });
            if (at == rests.size()) rests.emplace_back(rest, 0, false);
            add_int_coefficient(rests[at].sum, a->terms[i], pool);
            ++rests[at].count;
            rest_of[i] = at;
        }
    };
    auto fires = [&] {
        return rests.size() < n || std::any_of(rests.begin(), rests.end(), [](const Rest& r) { return r.sum == 0; });
    };
    gather();
    if (!fires()) return std::nullopt;
    // Only the terms about to merge or vanish are searched for undefined
    // parts, so a sum that nothing changes costs no walk; they are asked
    // rest by rest, each rest's terms in their order.
    {
        absl::InlinedVector<std::size_t, 16> next(rests.size() + 1, 0), grouped(n);
        for (std::size_t i = 0; i < n; ++i) ++next[rest_of[i] + 1];
        for (std::size_t r = 1; r <= rests.size(); ++r) next[r] += next[r - 1];
        for (std::size_t i = 0; i < n; ++i) grouped[next[rest_of[i]]++] = i;
        bool any = false;
        std::size_t at = 0;
        for (const Rest& r : rests) {
            const std::size_t end = at + r.count;
            if (r.count >= 2 || r.sum == 0) {
                for (; at < end; ++at) {
                    const std::size_t i = grouped[at];
                    if (!zero::has_value(a->terms[i], pool)) undefined[i] = any = true;
                }
            }
            at = end;
        }
        if (any) {
            gather();
            if (!fires()) return std::nullopt;
        }
    }
    IdBuffer terms;
    for (Rest& r : rests) {
        if (r.sum == 0) continue;
        if (is_integer_one(pool, r.rest)) terms.push_back(pool.integer_big(std::move(r.sum)));
        else if (r.sum == 1) terms.push_back(r.rest);
        else terms.push_back(pool.mul({pool.integer_big(std::move(r.sum)), r.rest}));
    }
    return fired(kName, id, add_or_single(terms, pool));
}

std::optional<Rewrite> CollectMulFactors::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr || m->factors.size() < 2) return std::nullopt;
    // The rule fires only when two factors share a base (next to each other
    // when the product does not commute) or a factor has the exponent 0;
    // that is checked with ids alone before any exponent arithmetic, which
    // allocates a number for every factor. Most products have neither, and
    // then whether they commute is not asked.
    auto base_and_zero = [&](ExprId f) -> std::pair<ExprId, bool> {
        if (const auto* p = std::get_if<Pow>(&pool.node(f))) {
            if (const auto* n = std::get_if<Integer>(&pool.node(p->exp))) return {p->base, sgn(n->value) == 0};
        }
        return {f, false};
    };
    bool may_fire = false, shared_base = false;
    {
        SeenIds bases(m->factors.size());
        for (ExprId f : m->factors) {
            auto [base, zero_exp] = base_and_zero(f);
            if (zero_exp) {
                may_fire = true;
                break;
            }
            if (!bases.insert(base)) {
                shared_base = true;
                break;
            }
        }
    }
    if (!may_fire && !shared_base) return std::nullopt;
    // The product commutes exactly when every factor does.
    const bool commutative = pool.is_commutative(id);
    if (!may_fire && commutative) may_fire = true;
    if (!may_fire) {
        std::optional<ExprId> previous;
        for (ExprId f : m->factors) {
            auto [base, zero_exp] = base_and_zero(f);
            if (zero_exp || previous == base) {
                may_fire = true;
                break;
            }
            previous = base;
        }
        if (!may_fire) return std::nullopt;
    }

    absl::InlinedVector<PowerEntry, EntrySlots::kLinear> entries;
    entries.reserve(m->factors.size());
    EntrySlots slots(m->factors.size());
    absl::InlinedVector<std::size_t, 16> entry_of;  // of each factor, when the product commutes
    for (std::size_t i = 0; i < m->factors.size(); ++i) {
        ExprId f = m->factors[i];
        ExprId base = f;
        const mpz_class* e = nullptr;  // the exponent when it is not 1
        if (const auto* p = std::get_if<Pow>(&pool.node(f))) {
            if (const auto* n = std::get_if<Integer>(&pool.node(p->exp))) {
                base = p->base;
                e = &n->value;
            }
        }
        std::size_t at = entries.size();
        if (commutative) {
            at = slots.find_or_add(base, entries.size(),
                                   [&](std::size_t j, ExprId key) { return entries[j].base == key; });
            if (at == entries.size()) entries.emplace_back(base, i);
            entry_of.push_back(at);
        } else if (!entries.empty() && entries.back().base == base) {
            at = entries.size() - 1;
        } else {
            entries.emplace_back(base, i);
        }
        PowerEntry& entry = entries[at];
        if (e == nullptr) {
            entry.exp += 1;
        } else {
            if (sgn(*e) < 0 && !entry.negative) entry.negative = f;
            entry.exp += *e;
        }
        ++entry.count;
    }
    // Only the bases about to merge or vanish are searched for undefined
    // factors. A positive power is undefined exactly when its base is, and
    // a negative one also when the base is an exact zero.
    bool fires = false;
    for (PowerEntry& e : entries) {
        if (e.count < 2 && e.exp != 0) continue;
        e.kept = !zero::has_value(e.base, pool) || (e.negative && !zero::has_value(*e.negative, pool));
        fires = fires || !e.kept;
    }
    if (!fires) return std::nullopt;
    IdBuffer factors;
    // Each merged entry is read once, so its exponent moves into its node.
    auto merged = [&](PowerEntry& e) {
        if (e.exp == 0) return;
        factors.push_back(e.exp == 1 ? e.base : pool.pow(e.base, pool.integer_big(std::move(e.exp))));
    };
    if (commutative) {
        // The pool sorts the factors of a commutative product.
        for (std::size_t i = 0; i < m->factors.size(); ++i) {
            PowerEntry& e = entries[entry_of[i]];
            if (e.kept) factors.push_back(m->factors[i]);
            else if (e.first == i) merged(e);
        }
    } else {
        for (PowerEntry& e : entries) {
            if (e.kept) {
                for (std::size_t i = e.first; i < e.first + e.count; ++i) factors.push_back(m->factors[i]);
            } else {
                merged(e);
            }
        }
    }
    return fired(kName, id, mul_or_single(factors, pool));
}

std::optional<Rewrite> CanonicalOrder::apply(ExprId id, const ExprPool& pool) const {
    const ExprData& d = pool.node(id);
    // A sum or product of one child is that child: the kernel keeps such a
    // node as it was built, and the normal form is one node whatever made it.
    if (auto only = sole_child(d)) return fired(kName, id, *only);
    if (const auto* a = std::get_if<Add>(&d)) {
        if (std::is_sorted(a->terms.begin(), a->terms.end())) return std::nullopt;
        return fired(kName, id, pool.add(a->terms));
    }
    if (const auto* m = std::get_if<Mul>(&d)) {
        // Sorted factors stay whatever they commute with: the order of ids
        // is read first, as it costs no look at the factors.
        if (std::is_sorted(m->factors.begin(), m->factors.end())) return std::nullopt;
        for (ExprId f : m->factors) {
            if (!pool.is_commutative(f)) return std::nullopt;
        }
        return fired(kName, id, pool.mul(m->factors));
    }
    return std::nullopt;
}

std::optional<Rewrite> ExpandMul::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    auto sum_at = std::find_if(m->factors.begin(), m->factors.end(),
                               [&](ExprId f) { return pool.tag(f) == Tag::Add; });
    if (sum_at == m->factors.end()) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(sum_at - m->factors.begin());
    const auto& terms = std::get<Add>(pool.node(*sum_at)).terms;
    std::vector<ExprId> products;
    products.reserve(terms.size());
    // Each term takes the sum's own place: C·(A + B) is C·A + C·B, not
    // A·C + B·C, when the factors do not commute.
    IdBuffer factors;
    for (ExprId f : m->factors) factors.push_back(f);
    for (ExprId t : terms) {
        if (m->factors.size() == 1) {
            products.push_back(t);
            continue;
        }
        factors[at] = t;
        products.push_back(pool.mul(std::span<const ExprId>(factors)));
    }
    return fired(kName, id, add_or_single(products, pool));
}

std::optional<Rewrite> ExpPow::apply(ExprId id, const ExprPool& pool) const {
    const auto* p = std::get_if<Pow>(&pool.node(id));
    if (p == nullptr || pool.tag(p->exp) != Tag::Integer) return std::nullopt;
    auto a = unary_func_arg(pool, p->base, Head::Exp);
    if (!a) return std::nullopt;
    return fired(kName, id, pool.func(kernel::Head::Exp, {pool.mul({p->exp, *a})}));
}

std::optional<Rewrite> CollectExp::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    IdBuffer args, rest;
    for (ExprId f : m->factors) {
        if (auto a = unary_func_arg(pool, f, Head::Exp)) args.push_back(*a);
        else rest.push_back(f);
    }
    if (args.size() < 2) return std::nullopt;
    ExprId e = pool.func(kernel::Head::Exp, {pool.add(std::span<const ExprId>(args))});
    if (rest.empty()) return fired(kName, id, e);
    rest.push_back(e);
    return fired(kName, id, pool.mul(std::span<const ExprId>(rest)));
}

}  // namespace quenlith::simplify
