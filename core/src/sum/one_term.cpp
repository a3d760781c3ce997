/*
 * Rewrites an expression in k as a single product of a rational function, factors free of k and
 * powers of gamma(a·k + b), or reports why it cannot. A memoised recursive reader turns each node
 * into such a product: factors are merged exponent by exponent, while the terms of a sum are first
 * shifted to common gamma offsets and added only if their gamma powers then agree. The finished
 * product goes through the same shift once more before it is written back as an expression. Degree
 * and bit estimates are checked before polynomials are multiplied, raised to powers or added, so
 * oversized input ends in a refusal.
 */
#include "sum/one_term.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"
#include "kernel/views.hpp"
#include "poly/limits.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"
#include "sum/gosper.hpp"
#include "sum/limits.hpp"

namespace quenlith::sum {

namespace {

using kernel::ExprId;
using kernel::ExprPool;
using poly::kMaxRatfnDegree;

// gamma(slope·k + offset), slope ≥ 1.
struct GammaArg {
    std::int64_t slope;
    mpz_class offset;
};
// Orders by slope, then offset, so gammas of equal slope sit together and are written out in a
// fixed order.
struct GammaArgLess {
    bool operator()(const GammaArg& a, const GammaArg& b) const {
        if (a.slope != b.slope) return a.slope < b.slope;
        return a.offset < b.offset;
    }
};
using GammaPowers = std::map<GammaArg, std::int64_t, GammaArgLess>;

// constants · rational · ∏ gamma^e; the constants are the factors free of k
// that are not numbers, ids ascending, and every exponent is nonzero.
struct Parts {
    RatUniFrac rational = RatUniFrac::one();
    // Repeated factors stay as repeated ids, so the sorted list can be compared as a multiset.
    std::vector<ExprId> constants;
    GammaPowers gammas;
};

using Read = std::expected<Parts, OneTermRefusal>;

std::unexpected<OneTermRefusal> refuse(OneTermRefusal r) { return std::unexpected(r); }

// Upper bounds, in bits, of the coefficients of a product and of a power,
// judged before they are formed: the sum of the absolute values of the
// coefficients bounds each coefficient of the result.
double coefficient_bits(const poly::QPoly& p) {
    // Starting at 0 keeps the result from going negative for an empty polynomial or small
    // fractions. For 3·k + 4 it is 2 + log2(2) = 3 bits, and indeed 3 + 4 = 7 < 2^3.
    double m = 0;
    for (const auto& c : p) m = std::max(m, poly::log2_abs(c));
    return m + std::log2(static_cast<double>(std::max<std::size_t>(p.size(), 1)));
}
// Estimates the size of the whole product: a bound on its number of coefficients times a bound on
// the bits of each. For (k + 1)·(k + 1) that is (2 + 2)·(1 + 1 + 1) = 12.
double product_bits(const poly::QPoly& a, const poly::QPoly& b) {
    return static_cast<double>(a.size() + b.size()) * (coefficient_bits(a) + coefficient_bits(b) + 1);
}
// The two cross products num·den are what an addition forms, so this one test guards both
// RatUniFrac::mul and RatUniFrac::add.
bool product_too_large(const RatUniFrac& a, const RatUniFrac& b) {
    return a.degree() + b.degree() > kMaxRatfnDegree ||
           product_bits(a.num, b.num) + product_bits(a.den, b.den) + product_bits(a.num, b.den) +
                   product_bits(b.num, a.den) >
               static_cast<double>(poly::kMaxRatfnConstantBits);
}
// The degree test alone would let constants through: 2^1000 has degree 0, but its numerator counts
// as (0 + 1)·(1000·1 + 1) = 1001 bits.
bool power_too_large(const RatUniFrac& a, std::uint64_t n) {
    if (n == 0) return false;
    const double e = static_cast<double>(n);
    auto bits = [&](const poly::QPoly& p) {
        return (static_cast<double>(std::max<std::int64_t>(poly::qpoly_degree(p), 0)) * e + 1) *
               (e * coefficient_bits(p) + 1);
    };
    return static_cast<std::uint64_t>(a.degree()) * n > static_cast<std::uint64_t>(kMaxRatfnDegree) ||
           bits(a.num) + bits(a.den) > static_cast<double>(poly::kMaxRatfnConstantBits);
}

// |e|·slope is the degree the ratio of gamma^e adds; it bounds the
// exponents as the term analysis does.
bool gamma_power_too_large(std::int64_t slope, std::int64_t e) {
    // The magnitude is taken in unsigned arithmetic because negating the smallest int64 would
    // overflow. It is compared with the limit before it is multiplied by the slope, which keeps
    // that product small.
    const std::uint64_t mag = e < 0 ? 0 - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
    return mag > static_cast<std::uint64_t>(kMaxRatfnDegree) ||
           mag * static_cast<std::uint64_t>(slope) > static_cast<std::uint64_t>(kMaxRatfnDegree);
}

// Multiplies p into acc, which must be a different object, since the keys of p.gammas are used
// while acc.gammas is being changed. On a refusal acc is left half updated and has to be dropped,
// as the reader does.
std::expected<void, OneTermRefusal> multiply_into(Parts& acc, const Parts& p) {
    if (product_too_large(acc.rational, p.rational)) return refuse(OneTermRefusal::Unreadable);
    acc.rational = RatUniFrac::mul(acc.rational, p.rational);
    acc.constants.insert(acc.constants.end(), p.constants.begin(), p.constants.end());
    std::sort(acc.constants.begin(), acc.constants.end());
    for (const auto& [g, e] : p.gammas) {
        // A missing key starts at 0, so new and known gammas take the same path.
        // Gamma(k)·gamma(k)^(−1) reaches 0 and is erased, which keeps every stored exponent
        // nonzero.
        std::int64_t& total = acc.gammas[g];
        total += e;
        if (gamma_power_too_large(g.slope, total)) return refuse(OneTermRefusal::Unreadable);
        if (total == 0) acc.gammas.erase(g);
    }
    return {};
}

// slope·k + b as a polynomial.
poly::QPoly linear(std::int64_t slope, const mpz_class& b) {
    // Coefficients run from the constant term upwards.
    return poly::QPoly{mpq_class(b), mpq_class(mpz_class(static_cast<long>(slope)))};
}

// Per slope a, the least offset b0 of gamma(a·k + b) among the parts.
using LeastOffsets = std::map<std::int64_t, mpz_class>;
// The total exponent of gamma per slope, zeros left out.
using SlopePowers = std::map<std::int64_t, std::int64_t>;

// For gamma(k + 3), gamma(k + 1) and gamma(2·k) this gives 1 → 1 and 2 → 0. Different slopes are
// never related to each other.
LeastOffsets least_offsets(const std::vector<Parts>& parts) {
    LeastOffsets least;
    for (const Parts& p : parts)
        for (const auto& [g, e] : p.gammas)
            if (auto [it, fresh] = least.emplace(g.slope, g.offset); !fresh && g.offset < it->second)
                it->second = g.offset;
    return least;
}

// gamma(a·k + b) = gamma(a·k + b0) · (a·k + b0)(a·k + b0 + 1)…(a·k + b − 1):
// the rising products go into the rational part of p, and p's powers of
// gamma are returned per slope, to stand at the least offsets.
std::expected<SlopePowers, OneTermRefusal> relative_to(Parts& p, const LeastOffsets& least) {
    // Every slope in p must be present in least, or at() throws. For gamma(k)/gamma(k + 4) with b0
    // = 0, the second factor contributes 1/(k(k + 1)(k + 2)(k + 3)), and the exponents 1 and −1
    // cancel, so no gamma is left for slope 1.
    SlopePowers own;
    for (const auto& [g, e] : p.gammas) {
        const mpz_class& b0 = least.at(g.slope);
        const mpz_class gap = g.offset - b0;
        // The gap is never negative, as b0 is the least offset. Bounding gap and exponent first
        // makes get_si exact and limits the degree gap·|e| of the power formed below.
        if (gap > kMaxRatfnDegree || gamma_power_too_large(g.slope, e) ||
            gap.get_si() * static_cast<std::int64_t>(std::abs(e)) > kMaxRatfnDegree)
            return refuse(OneTermRefusal::Unreadable);
        poly::QPoly rising = poly::qpoly_one();
        for (long i = 0; i < gap.get_si(); ++i) rising = poly::qpoly_mul(rising, linear(g.slope, b0 + i));
        RatUniFrac factor = RatUniFrac::from_poly(std::move(rising));
        // The reciprocal exists because rising is a product of polynomials with slope ≥ 1, or 1
        // when the gap is 0, and so is never zero.
        if (e < 0) factor = *RatUniFrac::recip(factor);
        const std::uint64_t mag = static_cast<std::uint64_t>(std::abs(e));
        if (power_too_large(factor, mag)) return refuse(OneTermRefusal::Unreadable);
        factor = rat_frac_pow(std::move(factor), mag);
        if (product_too_large(p.rational, factor)) return refuse(OneTermRefusal::Unreadable);
        p.rational = RatUniFrac::mul(p.rational, factor);
        // Zeros are erased so that two SlopePowers compare equal exactly when their gamma powers
        // match.
        if ((own[g.slope] += e) == 0) own.erase(g.slope);
    }
    p.gammas.clear();
    return own;
}

// Completes relative_to, which leaves p.gammas empty; emplace would keep an existing entry rather
// than add to it.
void with_powers(Parts& p, const SlopePowers& powers, const LeastOffsets& least) {
    for (const auto& [slope, e] : powers) p.gammas.emplace(GammaArg{slope, least.at(slope)}, e);
}

// Reads an expression into Parts bottom-up. One reader serves one k, since both memos depend on
// it.
class PartsReader {
public:
    PartsReader(const ExprPool& pool, ExprId k) : pool_(pool), k_(k) {}

    Read run(ExprId e, std::uint32_t depth) {
        if (depth > kMaxTermDepth) return refuse(OneTermRefusal::Unreadable);
        if (auto it = memo_.find(e); it != memo_.end()) return it->second;
        Read r = compute(e, depth);
        // Only successes are stored, as a refusal is passed straight up and ends the walk. The
        // memo keeps its own copy, so sum can rewrite the parts it receives without disturbing
        // later lookups.
        if (r) memo_.emplace(e, Parts(*r));
        return r;
    }

private:
    Read compute(ExprId e, std::uint32_t depth) {
        if (e == k_) return Parts{RatUniFrac::from_poly(poly::QPoly{0, 1}), {}, {}};
        const kernel::ExprData& node = pool_.node(e);
        // Whatever is free of k and neither a number nor a product, such as n + 1 or gamma(n), is
        // kept whole as one constant, even if it could not be read as a function of k.
        if (kernel::free_of(pool_, e, k_, kernel::Through::Every, kernel::Binders::Ignore, free_)) {
            if (auto c = poly::constant_to_rational(e, pool_)) return Parts{RatUniFrac::from_rational(*c), {}, {}};
            // Products free of k are read factor by factor, so that the
            // numbers in n·(−1) and (2·n)^2 go to the rational part.
            const auto* p = std::get_if<kernel::Pow>(&node);
            const bool product = std::holds_alternative<kernel::Mul>(node) ||
                                 (p != nullptr && std::holds_alternative<kernel::Integer>(pool_.node(p->exp)) &&
                                  std::holds_alternative<kernel::Mul>(pool_.node(p->base)));
            if (!product) return Parts{RatUniFrac::one(), {e}, {}};
        }
        if (const auto* a = std::get_if<kernel::Add>(&node)) return sum(a->terms, depth);
        if (const auto* m = std::get_if<kernel::Mul>(&node)) {
            Parts acc;
            for (ExprId f : m->factors) {
                auto p = run(f, depth + 1);
                if (!p) return p;
                if (auto ok = multiply_into(acc, *p); !ok) return refuse(ok.error());
            }
            return acc;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&node)) return power(*p, depth);
        if (const auto* f = std::get_if<kernel::Func>(&node);
            f != nullptr && pool_.head(e) == kernel::Head::Gamma && f->args.size() == 1)
            return gamma(e, f->args[0]);
        return refuse(OneTermRefusal::Unreadable);
    }

    Read power(const kernel::Pow& p, std::uint32_t depth) {
        // Exponents must be integer literals, so 2^k is refused here. The 32-bit range makes
        // get_si exact and keeps −n from overflowing.
        const auto* x = std::get_if<kernel::Integer>(&pool_.node(p.exp));
        if (x == nullptr || x->value < std::numeric_limits<std::int32_t>::min() ||
            x->value > std::numeric_limits<std::int32_t>::max())
            return refuse(OneTermRefusal::Unreadable);
        const std::int64_t n = x->value.get_si();
        if (n == 0) return Parts{};
        auto b = run(p.base, depth + 1);
        if (!b) return b;
        Parts out;
        RatUniFrac base = b->rational;
        if (n < 0) {
            auto inv = RatUniFrac::recip(base);
            // A zero base has no reciprocal, so 0 to a negative power is refused.
            if (!inv) return refuse(OneTermRefusal::Unreadable);
            base = std::move(*inv);
        }
        const std::uint64_t mag = static_cast<std::uint64_t>(n < 0 ? -n : n);
        if (power_too_large(base, mag)) return refuse(OneTermRefusal::Unreadable);
        out.rational = rat_frac_pow(std::move(base), mag);
        const ExprId exponent = pool_.integer_i64(n);
        for (ExprId c : b->constants) out.constants.push_back(pool_.pow(c, exponent));
        // The powers are new expressions whose ids need not follow the order of their bases, so
        // the list is sorted again.
        std::sort(out.constants.begin(), out.constants.end());
        for (const auto& [g, e] : b->gammas) {
            // The exponent e is tested on its own first, so that e·n is computed only from bounded
            // values.
            if (gamma_power_too_large(g.slope, e) || gamma_power_too_large(g.slope, e * n))
                return refuse(OneTermRefusal::Unreadable);
            out.gammas.emplace(g, e * n);
        }
        return out;
    }

    Read gamma(ExprId e, ExprId arg) {
        auto u = poly::UniPoly::from_symbolic(arg, k_, pool_);
        if (!u || u->degree() > 1) return refuse(OneTermRefusal::Unreadable);
        auto cs = u->integer_coefficients();
        const mpz_class b = cs.empty() ? mpz_class(0) : cs[0];
        const mpz_class a = cs.size() < 2 ? mpz_class(0) : cs[1];
        // Here k is written in the argument but its coefficient comes out as 0, so the whole gamma
        // counts as a constant.
        if (sgn(a) == 0) return Parts{RatUniFrac::one(), {e}, {}};
        // Enforces the slope ≥ 1 that GammaArg relies on and makes the conversion to int64 exact.
        if (sgn(a) < 0 || a > kMaxRatfnDegree) return refuse(OneTermRefusal::Unreadable);
        Parts out;
        out.gammas.emplace(GammaArg{a.get_si(), b}, 1);
        return out;
    }

    // The parts over one denominator: written relative to the least
    // offsets among them all, they are one term exactly when they hold the
    // same powers of gamma.
    Read sum(const std::vector<ExprId>& terms, std::uint32_t depth) {
        // In k·gamma(k) + gamma(k + 1) the least offset is 0 and the second term becomes
        // k·gamma(k), so the sum is 2·k·gamma(k). In gamma(k) + gamma(k)^2 the powers 1 and 2
        // differ, which gives NotOneTerm.
        std::vector<Parts> parts;
        parts.reserve(terms.size());
        for (ExprId t : terms) {
            auto p = run(t, depth + 1);
            if (!p) return p;
            parts.push_back(std::move(*p));
        }
        // Coefficients are rational numbers: parts with different factors
        // free of k are not taken (k + n is read elsewhere, and refused).
        for (const Parts& p : parts)
            if (p.constants != parts[0].constants) return refuse(OneTermRefusal::Unreadable);
        // Has to be taken over all the terms before the loop, because relative_to clears each
        // part's gammas.
        const LeastOffsets least = least_offsets(parts);
        std::optional<SlopePowers> powers;
        RatUniFrac total = RatUniFrac::zero();
        for (Parts& p : parts) {
            poll_cancel();
            auto own = relative_to(p, least);
            if (!own) return refuse(own.error());
            if (!powers) powers = std::move(*own);
            else if (*powers != *own) return refuse(OneTermRefusal::NotOneTerm);
            if (product_too_large(total, p.rational)) return refuse(OneTermRefusal::Unreadable);
            total = RatUniFrac::add(std::move(total), std::move(p.rational));
        }
        // The constants are the same in every part and so are factored out once: n·k + n·k^2
        // becomes n times k + k^2.
        Parts out{std::move(total), parts.empty() ? std::vector<ExprId>{} : parts[0].constants, {}};
        with_powers(out, *powers, least);
        return out;
    }

    const ExprPool& pool_;
    ExprId k_;
    SafeHashMap<ExprId, Parts> memo_;
    kernel::FreeMemo free_;
};

ExprId written(const ExprPool& pool, ExprId k, const Parts& p) {
    // A vanished rational part, as from gamma(k) − gamma(k), makes the whole product 0 whatever
    // gammas are still recorded.
    if (p.rational.is_zero()) return pool.integer(0);
    std::vector<ExprId> factors{rat_poly_to_expr(pool, k, p.rational.num)};
    // The denominator is monic, so degree 0 means it is 1 and can be left out; numeric factors sit
    // in the numerator, as 1/(2·k) is held as (1/2)/k.
    if (poly::qpoly_degree(p.rational.den) > 0)
        factors.push_back(pool.intern(kernel::Pow{rat_poly_to_expr(pool, k, p.rational.den), pool.integer(-1)}));
    factors.insert(factors.end(), p.constants.begin(), p.constants.end());
    for (const auto& [g, e] : p.gammas) {
        const ExprId f = pool.func(kernel::Head::Gamma, {rat_poly_to_expr(pool, k, linear(g.slope, g.offset))});
        factors.push_back(e == 1 ? f : pool.pow(f, pool.integer_i64(e)));
    }
    return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
}

}  // namespace

std::expected<ExprId, OneTermRefusal> one_hypergeometric_term(const ExprPool& pool, ExprId t, ExprId k) {
    auto p = PartsReader(pool, k).run(t, 0);
    if (!p) return std::unexpected(p.error());
    // Products too: gamma(k)/gamma(k + 4) is the rational function it is.
    std::vector<Parts> one{std::move(*p)};
    // The reader shifts gammas only inside sums, so a plain product can still hold several offsets
    // per slope. Afterwards there is at most one gamma factor per slope: gamma(k)·gamma(k + 2)
    // becomes k(k + 1)·gamma(k)^2.
    const LeastOffsets least = least_offsets(one);
    auto powers = relative_to(one[0], least);
    if (!powers) return std::unexpected(powers.error());
    with_powers(one[0], *powers, least);
    return written(pool, k, one[0]);
}

}  // namespace quenlith::sum
