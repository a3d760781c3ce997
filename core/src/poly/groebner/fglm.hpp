#pragma once

// Change of order from a reduced GRevLex basis of a zero-dimensional ideal
// to its reduced Lex basis (FGLM): monomials are visited in increasing Lex
// order and their normal forms tested for linear dependence over the
// standard monomials.

#include "base/hash_map.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <queue>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

// The elimination keeps D x D dense rows and their combinations, so the
// quotient's dimension is bounded; past it the change of order declines and
// the caller computes the Lex basis directly.
inline constexpr std::size_t kMaxFglmDimension = 1024;
// Standard monomials of this degree or more make the change of order decline.
inline constexpr std::uint64_t kFglmMaxStaircaseDegree = 50;

// Row r is an integer vector with no content and R_r = Σ_k C_r[k]·v_k over
// the independent vectors v_k added so far (as given, rational): the
// elimination is fraction-free, so no rational gcd is taken per entry.
struct FglmLinearSystem {
    std::vector<std::vector<mpz_class>> rows;
    std::vector<std::size_t> pivots;
    std::vector<std::vector<mpz_class>> combinations;
    std::vector<std::uint64_t> limbs;  // of each row and its combination
    std::size_t added = 0;
    std::size_t width = 0;
};

using StaircaseIndex = SafeHashMap<Monomial, std::size_t>;

bool is_zero_dimensional(std::span<const GbPoly> basis, std::size_t n_vars);
// Ascending GRevLex; nothing when it would pass kMaxFglmDimension or hold a
// monomial of degree kFglmMaxStaircaseDegree.
std::optional<std::vector<Monomial>> fglm_staircase(std::span<const GbPoly> basis, std::size_t n_vars);
std::vector<mpq_class> fglm_coordinates(const GbPoly& p, const StaircaseIndex& index, std::size_t width);
// v = Σ a_k v_k: the a_k; or nothing, and v is added as independent. With a
// meter, every row operation is a step merging the entries it touches, and
// the storage the operation may take is checked before it runs (what the
// rows hold is for the caller to hold).
std::optional<std::vector<mpq_class>> fglm_linear_algebra(FglmLinearSystem& sys, std::vector<mpq_class> v,
                                                          WorkMeter* meter = nullptr);
// Throws ExponentOverflow; the basis entry points catch it. Nothing also
// once an entry of the elimination passes `max_bits` bits, or the work
// passes the meter's bounds: the rows and normal forms kept count on its
// storage while the change of order runs.
std::optional<std::vector<GbPoly>> fglm(std::span<const GbPoly> basis, std::size_t n_vars, WorkMeter& meter,
                                        std::uint64_t max_bits = std::numeric_limits<std::uint64_t>::max());

// The same change of order over Z/p (p below 2^31), to any target order:
// `basis` is a reduced basis under `source` over Z/p of a zero-dimensional
// ideal in n variables, as f4_basis gives it, each element monic with its
// terms in descending order; the answer is the reduced basis under
// `target`, sorted by leading monomial, greatest first. Normal forms are
// vectors over the standard monomials, and multiplication by a variable is
// read off the normal forms of the border monomials, each found from a
// smaller one. Nothing when the staircase declines; every vector operation
// is a step on the meter and the vectors count on its storage.
std::optional<std::vector<ModPoly>> fglm_mod_p(const std::vector<ModPoly>& basis, std::size_t n, MonomialOrder target,
                                               std::uint32_t p, WorkMeter& meter,
                                               MonomialOrder source = MonomialOrder::GRevLex);

// A leading monomial divides a vector when it is not longer and no larger
// at each of its positions.
inline bool divisible_by_any(const std::vector<Monomial>& lms, MonomialView u) {
    for (const Monomial& l : lms) {
        if (l.size() > u.size()) continue;
        bool d = true;
        for (std::size_t p = 0; p < l.size() && d; ++p) d = l[p] <= u[p];
        if (d) return true;
    }
    return false;
}

inline Monomial times_var(MonomialView t, std::size_t j) {
    Monomial u(t.begin(), t.end());
    Monomial e(u.size(), 0);
    e[j] = 1;
    return monomial_mul(u, e);
}

// The walk of FGLM over a field F: monomials in increasing target order,
// each x_j times a standard monomial met before, so that its normal form
// is that of x_j times the other's, cheaper to find than that of x^t
// itself. One whose normal form depends on those of the standard
// monomials met so far gives a basis element, and its multiples are
// skipped; any other is standard. F gives `Vector` (a normal form),
// `one()`, `times(v, j)` (the normal form of x_j times v's),
// `dependent(v)` (the relation to the earlier vectors, or nothing when v
// is independent, which adds it) and `element(t, relation, standard)`.
// The number of standard monomials the walk met, at most d, the dimension
// of the quotient or a bound of it; nothing past its visit bound.
template <class F>
std::optional<std::size_t> walk_staircase(F& field, MonomialOrder target, std::size_t n, std::size_t d) {
    struct Queued {
        Monomial t;
        std::size_t parent;
        std::size_t var;
    };
    auto later = [&](const Queued& a, const Queued& b) { return target.compare(a.t, b.t) > 0; };
    std::priority_queue<Queued, std::vector<Queued>, decltype(later)> queue(later);
    SafeHashSet<Monomial> visited;
    std::vector<Monomial> ns, lms;
    std::vector<typename F::Vector> ns_nf;
    auto standard = [&](Monomial t, typename F::Vector v) {
        const std::size_t me = ns.size();
        for (std::size_t j = 0; j < n; ++j) {
            Monomial u = times_var(t, j);
            if (divisible_by_any(lms, u) || visited.contains(u)) continue;
            visited.insert(Monomial(u));
            queue.push(Queued{std::move(u), me, j});
        }
        ns.push_back(std::move(t));
        ns_nf.push_back(std::move(v));
    };
    Monomial one(n, 0);
    visited.insert(Monomial(one));
    typename F::Vector v1 = field.one();
    if (auto dep = field.dependent(v1)) {
        field.element(one, *dep, ns);
        return 0;
    }
    standard(std::move(one), std::move(v1));
    const std::size_t bound = d * (n + 2) + 200;
    std::size_t visits = 0;
    while (!queue.empty()) {
        Queued item = queue.top();
        queue.pop();
        // Queued before a divisor became a leading monomial: a multiple of
        // a basis element's leading monomial gives no new element.
        if (divisible_by_any(lms, item.t)) continue;
        if (++visits > bound) return std::nullopt;
        typename F::Vector v = field.times(ns_nf[item.parent], item.var);
        if (auto dep = field.dependent(v)) {
            field.element(item.t, *dep, ns);
            lms.push_back(std::move(item.t));
        } else {
            standard(std::move(item.t), std::move(v));
        }
    }
    return ns.size();
}

}  // namespace quenlith::poly::groebner
