#include "poly/groebner/fglm.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <deque>
#include <queue>
#include <utility>

#include "base/cancel.hpp"
#include "poly/groebner/buchberger.hpp"

namespace quenlith::poly::groebner {

namespace {

constexpr MonomialOrder kSource = MonomialOrder::GRevLex;
constexpr MonomialOrder kTarget = MonomialOrder::Lex;

std::vector<Monomial> leading_monomials(std::span<const GbPoly> basis) {
    std::vector<Monomial> out;
    for (const GbPoly& g : basis)
        if (auto m = g.leading_monomial(kSource)) out.push_back(std::move(*m));
    return out;
}

// A leading monomial divides a vector when it is not longer and no larger
// at each of its positions.
bool divisible_by_any(const std::vector<Monomial>& lms, MonomialView u) {
    for (const Monomial& l : lms) {
        if (l.size() > u.size()) continue;
        bool d = true;
        for (std::size_t p = 0; p < l.size() && d; ++p) d = l[p] <= u[p];
        if (d) return true;
    }
    return false;
}

Monomial times_var(MonomialView t, std::size_t j) {
    Monomial u(t.begin(), t.end());
    Monomial e(u.size(), 0);
    e[j] = 1;
    return monomial_mul(u, e);
}

}  // namespace

bool is_zero_dimensional(std::span<const GbPoly> basis, std::size_t n_vars) {
    if (n_vars == 0) return true;
    if (basis.empty()) return false;
    std::vector<Monomial> lms = leading_monomials(basis);
    for (std::size_t v = 0; v < n_vars; ++v) {
        bool found = false;
        for (const Monomial& m : lms) {
            if (v >= m.size() || m[v] == 0) continue;
            bool pure = true;
            for (std::size_t p = 0; p < m.size() && pure; ++p) pure = p == v || m[p] == 0;
            if (pure) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::optional<std::vector<Monomial>> fglm_staircase(std::span<const GbPoly> basis, std::size_t n_vars) {
    // Grown from 1 by multiplying standard monomials by each variable: every
    // standard monomial other than 1 is such a product (its divisors are
    // standard too), and the work stays proportional to D·n rather than to
    // all monomials of each degree.
    std::vector<Monomial> lms = leading_monomials(basis);
    std::vector<Monomial> out;
    Monomial one(n_vars, 0);
    if (divisible_by_any(lms, one)) return out;
    absl::flat_hash_set<Monomial> seen{one};
    out.push_back(one);
    for (std::size_t k = 0; k < out.size(); ++k) {
        for (std::size_t j = 0; j < n_vars; ++j) {
            Monomial u = times_var(out[k], j);
            if (seen.contains(u) || divisible_by_any(lms, u)) continue;
            if (total_degree(u) >= kFglmMaxStaircaseDegree) return std::nullopt;
            if (out.size() >= kMaxFglmDimension) return std::nullopt;
            seen.insert(u);
            out.push_back(std::move(u));
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Monomial& a, const Monomial& b) { return kSource.compare(a, b) < 0; });
    return out;
}

std::vector<mpq_class> fglm_coordinates(const GbPoly& p, const StaircaseIndex& index, std::size_t width) {
    std::vector<mpq_class> v(width);
    for (const auto& [e, c] : p.terms)
        if (auto it = index.find(e); it != index.end()) v[it->second] = c;
    return v;
}

std::optional<std::vector<mpq_class>> fglm_linear_algebra(FglmLinearSystem& sys, std::vector<mpq_class> v) {
    // (w, c) with w = Σ c_k·v_k + c_new·v, integral: start from s·v.
    mpz_class s = 1;
    for (const mpq_class& x : v) mpz_lcm(s.get_mpz_t(), s.get_mpz_t(), x.get_den_mpz_t());
    std::vector<mpz_class> w(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (sgn(v[k]) == 0) continue;
        mpz_divexact(w[k].get_mpz_t(), s.get_mpz_t(), v[k].get_den_mpz_t());
        w[k] *= v[k].get_num();
    }
    std::vector<mpz_class> c(sys.added + 1);
    c[sys.added] = s;
    mpz_class g, alpha, beta;
    auto remove_content = [&]() {
        g = 0;
        for (const auto* vec : {&w, &c})
            for (const mpz_class& x : *vec) {
                mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_mpz_t());
                if (g == 1) return;
            }
        if (g == 0) return;
        for (auto* vec : {&w, &c})
            for (mpz_class& x : *vec)
                if (sgn(x) != 0) mpz_divexact(x.get_mpz_t(), x.get_mpz_t(), g.get_mpz_t());
    };
    for (std::size_t r = 0; r < sys.rows.size(); ++r) {
        poll_cancel();
        const std::size_t p = sys.pivots[r];
        if (sgn(w[p]) == 0) continue;
        const auto& row = sys.rows[r];
        const auto& comb = sys.combinations[r];
        mpz_gcd(g.get_mpz_t(), w[p].get_mpz_t(), row[p].get_mpz_t());
        mpz_divexact(alpha.get_mpz_t(), row[p].get_mpz_t(), g.get_mpz_t());
        mpz_divexact(beta.get_mpz_t(), w[p].get_mpz_t(), g.get_mpz_t());
        // (w, c) ← alpha·(w, c) − beta·(row, comb): entry p cancels.
        for (std::size_t k = 0; k < w.size(); ++k) {
            if (alpha != 1) w[k] *= alpha;
            if (sgn(row[k]) != 0) mpz_submul(w[k].get_mpz_t(), beta.get_mpz_t(), row[k].get_mpz_t());
        }
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (alpha != 1) c[k] *= alpha;
            if (k < comb.size() && sgn(comb[k]) != 0) mpz_submul(c[k].get_mpz_t(), beta.get_mpz_t(), comb[k].get_mpz_t());
        }
        remove_content();
    }
    auto h = std::find_if(w.begin(), w.end(), [](const mpz_class& x) { return sgn(x) != 0; });
    if (h == w.end()) {
        // 0 = Σ c_k v_k + c_new·v, and c_new is not 0 since the v_k are
        // independent.
        std::vector<mpq_class> a(sys.added);
        for (std::size_t k = 0; k < sys.added; ++k) {
            if (sgn(c[k]) == 0) continue;
            a[k] = mpq_class(-c[k], c[sys.added]);
            a[k].canonicalize();
        }
        return a;
    }
    sys.pivots.push_back(static_cast<std::size_t>(h - w.begin()));
    sys.rows.push_back(std::move(w));
    sys.combinations.push_back(std::move(c));
    ++sys.added;
    return std::nullopt;
}

std::optional<std::vector<GbPoly>> fglm(std::span<const GbPoly> basis, std::size_t n_vars) {
    if (n_vars <= 1) return std::vector<GbPoly>(basis.begin(), basis.end());
    auto staircase = fglm_staircase(basis, n_vars);
    if (!staircase) return std::nullopt;
    const std::size_t d = staircase->size();
    GbPoly one = GbPoly::constant(1, n_vars);
    if (d == 0) return std::vector<GbPoly>{one};
    StaircaseIndex index;
    for (std::size_t k = 0; k < d; ++k) index.emplace((*staircase)[k], k);
    FglmLinearSystem sys;
    sys.width = d;

    // A queued monomial is x_j times an independent one; its normal form is
    // that of x_j times the parent's normal form, which is cheaper to reduce
    // than x^t itself and equal to it.
    struct Queued {
        Monomial t;
        std::size_t parent;
        std::size_t var;
    };
    auto later = [](const Queued& a, const Queued& b) { return kTarget.compare(a.t, b.t) > 0; };
    std::priority_queue<Queued, std::vector<Queued>, decltype(later)> queue(later);
    absl::flat_hash_set<Monomial> visited;
    std::vector<Monomial> ns;
    std::vector<GbPoly> ns_nf;
    std::vector<GbPoly> nb;
    std::vector<Monomial> lm;

    Monomial unit(n_vars, 0);
    visited.insert(unit);
    if (fglm_linear_algebra(sys, fglm_coordinates(one, index, d))) return std::vector<GbPoly>{one};
    ns.push_back(unit);
    ns_nf.push_back(one);
    for (std::size_t i = 0; i < n_vars; ++i) {
        Monomial u = times_var(unit, i);
        visited.insert(u);
        queue.push(Queued{std::move(u), 0, i});
    }
    const std::size_t bound = d * (n_vars + 2) + 200;
    std::size_t visits = 0;
    while (true) {
        if (queue.empty()) {
            if (ns.size() < d) return std::nullopt;
            interreduce(nb, kTarget);
            return nb;
        }
        Queued item = queue.top();
        queue.pop();
        // Queued before a divisor became a leading monomial: a multiple of
        // a basis element's leading monomial gives no new element.
        if (divisible_by_any(lm, item.t)) continue;
        if (++visits > bound) return std::nullopt;
        Monomial xj(n_vars, 0);
        xj[item.var] = 1;
        GbPoly r = GbPoly::reduce_by(GbPoly::mul_term(ns_nf[item.parent], xj, 1), basis, kSource);
        auto dep = fglm_linear_algebra(sys, fglm_coordinates(r, index, d));
        if (!dep) {
            std::size_t me = ns.size();
            ns.push_back(item.t);
            ns_nf.push_back(std::move(r));
            for (std::size_t j = 0; j < n_vars; ++j) {
                Monomial u = times_var(item.t, j);
                if (divisible_by_any(lm, u) || visited.contains(u)) continue;
                visited.insert(u);
                queue.push(Queued{std::move(u), me, j});
            }
            continue;
        }
        GbPoly g = GbPoly::from_term(item.t, 1);
        for (std::size_t k = 0; k < dep->size(); ++k)
            if (sgn((*dep)[k]) != 0) g = GbPoly::add(g, GbPoly::from_term(ns[k], -(*dep)[k]));
        lm.push_back(item.t);
        nb.push_back(std::move(g));
    }
}

}  // namespace quenlith::poly::groebner
