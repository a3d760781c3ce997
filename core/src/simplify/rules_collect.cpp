#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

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

ExprId add_or_single(std::vector<ExprId> terms, const ExprPool& pool) {
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

ExprId mul_or_single(std::vector<ExprId> factors, const ExprPool& pool) {
    if (factors.empty()) return pool.integer(1);
    if (factors.size() == 1) return factors[0];
    return pool.mul(std::move(factors));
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
    static constexpr std::size_t kLinear = 8;
    bool linear_;
    std::array<ExprId, kLinear> small_{};
    std::size_t count_ = 0;
    IdMap<std::uint8_t> hashed_;
};

// One gathered base of a product: the run of factors first..first+count
// when the product does not commute, and a factor with a negative exponent
// when there is one. `kept` marks a base whose factors must stand as they
// were: one of them is undefined or infinite, so merging them would cancel
// it (∞·∞^-1, 0·0^-1).
struct PowerEntry {
    ExprId base;
    mpz_class exp;
    std::size_t first = 0;
    std::size_t count = 0;
    std::optional<ExprId> negative;
    bool kept = false;
};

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
    struct Rest {
        ExprId rest;
        mpz_class sum;
        std::vector<ExprId> terms;
    };
    auto gather = [&](const absl::flat_hash_set<ExprId>& undefined) {
        absl::flat_hash_map<ExprId, std::size_t> slot;
        slot.reserve(a->terms.size());
        std::vector<Rest> rests;
        rests.reserve(a->terms.size());
        for (std::size_t i = 0; i < a->terms.size(); ++i) {
            const ExprId t = a->terms[i];
            // A term that is undefined or infinite stays whatever its
            // coefficient: 0·0^-1 must not vanish, nor ∞ cancel -∞.
            if (undefined.contains(t)) {
                rests.push_back(Rest{t, mpz_class(1), {t}});
                continue;
            }
            auto [it, inserted] = slot.try_emplace(term_rests[i], rests.size());
            if (inserted) rests.push_back(Rest{term_rests[i], mpz_class(0), {}});
            rests[it->second].sum += int_coefficient(t, pool);
            rests[it->second].terms.push_back(t);
        }
        return rests;
    };
    auto fires = [&](const std::vector<Rest>& rests) {
        return rests.size() < a->terms.size() ||
               std::any_of(rests.begin(), rests.end(), [](const Rest& r) { return r.sum == 0; });
    };
    std::vector<Rest> rests = gather({});
    if (!fires(rests)) return std::nullopt;
    // Only the terms about to merge or vanish are searched for undefined
    // parts, so a sum that nothing changes costs no walk.
    absl::flat_hash_set<ExprId> undefined;
    for (const Rest& r : rests) {
        if (r.terms.size() < 2 && r.sum != 0) continue;
        for (ExprId t : r.terms)
            if (zero::known_undefined(t, pool)) undefined.insert(t);
    }
    if (!undefined.empty()) {
        rests = gather(undefined);
        if (!fires(rests)) return std::nullopt;
    }
    std::vector<ExprId> terms;
    for (auto& [rest, sum, _] : rests) {
        if (sum == 0) continue;
        if (is_integer_one(pool, rest)) terms.push_back(pool.integer_big(sum));
        else if (sum == 1) terms.push_back(rest);
        else terms.push_back(pool.mul({pool.integer_big(sum), rest}));
    }
    return fired(kName, id, add_or_single(std::move(terms), pool));
}

std::optional<Rewrite> CollectMulFactors::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr || m->factors.size() < 2) return std::nullopt;
    // The product commutes exactly when every factor does.
    bool commutative = pool.is_commutative(id);

    // The rule fires only when two factors share a base or a factor has the
    // exponent 0; that is checked with ids alone before any exponent
    // arithmetic, which allocates a number for every factor.
    auto base_and_zero = [&](ExprId f) -> std::pair<ExprId, bool> {
        if (const auto* p = std::get_if<Pow>(&pool.node(f))) {
            if (const auto* n = std::get_if<Integer>(&pool.node(p->exp))) return {p->base, sgn(n->value) == 0};
        }
        return {f, false};
    };
    {
        bool may_fire = false;
        if (commutative) {
            SeenIds bases(m->factors.size());
            for (ExprId f : m->factors) {
                auto [base, zero_exp] = base_and_zero(f);
                if (zero_exp || !bases.insert(base)) {
                    may_fire = true;
                    break;
                }
            }
        } else {
            std::optional<ExprId> previous;
            for (ExprId f : m->factors) {
                auto [base, zero_exp] = base_and_zero(f);
                if (zero_exp || previous == base) {
                    may_fire = true;
                    break;
                }
                previous = base;
            }
        }
        if (!may_fire) return std::nullopt;
    }

    std::vector<PowerEntry> entries;
    entries.reserve(m->factors.size());
    absl::flat_hash_map<ExprId, std::size_t> slot;
    std::vector<std::size_t> entry_of;  // of each factor, when the product commutes
    entry_of.reserve(commutative ? m->factors.size() : 0);
    for (std::size_t i = 0; i < m->factors.size(); ++i) {
        ExprId f = m->factors[i];
        ExprId base = f;
        mpz_class e = 1;
        if (const auto* p = std::get_if<Pow>(&pool.node(f))) {
            if (const auto* n = std::get_if<Integer>(&pool.node(p->exp))) {
                base = p->base;
                e = n->value;
            }
        }
        std::size_t at;
        if (commutative) {
            auto [it, inserted] = slot.try_emplace(base, entries.size());
            if (inserted) entries.push_back(PowerEntry{base, 0, i});
            at = it->second;
            entry_of.push_back(at);
        } else if (!entries.empty() && entries.back().base == base) {
            at = entries.size() - 1;
        } else {
            at = entries.size();
            entries.push_back(PowerEntry{base, 0, i});
        }
        PowerEntry& entry = entries[at];
        if (sgn(e) < 0 && !entry.negative) entry.negative = f;
        entry.exp += e;
        ++entry.count;
    }
    // Only the bases about to merge or vanish are searched for undefined
    // factors. A positive power is undefined exactly when its base is, and
    // a negative one also when the base is an exact zero.
    bool fires = false;
    for (PowerEntry& e : entries) {
        if (e.count < 2 && e.exp != 0) continue;
        e.kept = zero::known_undefined(e.base, pool) || (e.negative && zero::known_undefined(*e.negative, pool));
        fires = fires || !e.kept;
    }
    if (!fires) return std::nullopt;
    std::vector<ExprId> factors;
    auto merged = [&](const PowerEntry& e) {
        if (e.exp == 0) return;
        factors.push_back(e.exp == 1 ? e.base : pool.pow(e.base, pool.integer_big(e.exp)));
    };
    if (commutative) {
        // The pool sorts the factors of a commutative product.
        for (std::size_t i = 0; i < m->factors.size(); ++i) {
            const PowerEntry& e = entries[entry_of[i]];
            if (e.kept) factors.push_back(m->factors[i]);
            else if (e.first == i) merged(e);
        }
    } else {
        for (const PowerEntry& e : entries) {
            if (e.kept) factors.insert(factors.end(), m->factors.begin() + e.first, m->factors.begin() + e.first + e.count);
            else merged(e);
        }
    }
    return fired(kName, id, mul_or_single(std::move(factors), pool));
}

std::optional<Rewrite> CanonicalOrder::apply(ExprId id, const ExprPool& pool) const {
    const ExprData& d = pool.node(id);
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
    for (ExprId t : terms) {
        if (m->factors.size() == 1) {
            products.push_back(t);
            continue;
        }
        // Each term takes the sum's own place: C·(A + B) is C·A + C·B, not
        // A·C + B·C, when the factors do not commute.
        std::vector<ExprId> factors = m->factors;
        factors[at] = t;
        products.push_back(pool.mul(std::move(factors)));
    }
    return fired(kName, id, add_or_single(std::move(products), pool));
}

std::optional<Rewrite> ExpPow::apply(ExprId id, const ExprPool& pool) const {
    const auto* p = std::get_if<Pow>(&pool.node(id));
    if (p == nullptr || pool.tag(p->exp) != Tag::Integer) return std::nullopt;
    auto a = unary_func_arg(pool, p->base, "exp");
    if (!a) return std::nullopt;
    return fired(kName, id, pool.func("exp", {pool.mul({p->exp, *a})}));
}

std::optional<Rewrite> CollectExp::apply(ExprId id, const ExprPool& pool) const {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr) return std::nullopt;
    std::vector<ExprId> args, rest;
    for (ExprId f : m->factors) {
        if (auto a = unary_func_arg(pool, f, "exp")) args.push_back(*a);
        else rest.push_back(f);
    }
    if (args.size() < 2) return std::nullopt;
    ExprId e = pool.func("exp", {pool.add(std::move(args))});
    if (rest.empty()) return fired(kName, id, e);
    rest.push_back(e);
    return fired(kName, id, pool.mul(std::move(rest)));
}

}  // namespace quenlith::simplify
