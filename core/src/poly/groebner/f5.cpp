#include "poly/groebner/f5.hpp"

#include <algorithm>
#include <queue>
#include <utility>

#include "poly/groebner/buchberger.hpp"

namespace quenlith::poly::groebner {

namespace {

constexpr MonomialOrder kSigOrder = MonomialOrder::Lex;

bool sig_less(MonomialView ma, std::uint64_t ia, MonomialView mb, std::uint64_t ib) {
    auto c = kSigOrder.compare(ma, mb);
    if (c != 0) return c < 0;
    return ia < ib;
}

// Queue order: smallest signature degree, then signature; ties by the pair
// positions so the run does not depend on the heap's layout.
struct QueueLater {
    bool operator()(const SignaturePair& a, const SignaturePair& b) const {
        if (a.sig_degree != b.sig_degree) return a.sig_degree > b.sig_degree;
        auto c = kSigOrder.compare(a.sig_monomial, b.sig_monomial);
        if (c != 0) return c > 0;
        if (a.sig_index != b.sig_index) return a.sig_index > b.sig_index;
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;
    }
};

using PairQueue = std::priority_queue<SignaturePair, std::vector<SignaturePair>, QueueLater>;

void push_pair(PairQueue& q, const std::vector<LabeledPoly>& p, std::size_t a, std::size_t b, MonomialOrder order) {
    if (f5_coprime(p[a].poly, p[b].poly, order)) return;
    auto s = f5_pair_signature(p[a], p[b], order);
    if (!s) return;
    std::uint64_t d = total_degree(s->monomial);
    q.push(SignaturePair{std::move(s->monomial), s->index, a, b, d});
}

}  // namespace

std::optional<Signature> f5_pair_signature(const LabeledPoly& a, const LabeledPoly& b, MonomialOrder order) {
    const GbPoly::Term* ta = a.poly.leading_term(order);
    const GbPoly::Term* tb = b.poly.leading_term(order);
    if (!ta || !tb) return std::nullopt;
    Monomial l = monomial_lcm(ta->first, tb->first);
    Monomial sa = monomial_mul(monomial_div(l, ta->first), a.sig_monomial);
    Monomial sb = monomial_mul(monomial_div(l, tb->first), b.sig_monomial);
    auto c = kSigOrder.compare(sa, sb);
    if (c > 0 || (c == 0 && a.sig_index >= b.sig_index)) return Signature{std::move(sa), a.sig_index};
    return Signature{std::move(sb), b.sig_index};
}

bool f5_coprime(const GbPoly& f, const GbPoly& g, MonomialOrder order) {
    const GbPoly::Term* tf = f.leading_term(order);
    const GbPoly::Term* tg = g.leading_term(order);
    if (!tf || !tg) return true;
    std::size_t n = std::min(tf->first.size(), tg->first.size());
    for (std::size_t v = 0; v < n; ++v)
        if (tf->first[v] != 0 && tg->first[v] != 0) return false;
    return true;
}

std::vector<GbPoly> f5(std::vector<GbPoly> generators, MonomialOrder order) {
    std::vector<LabeledPoly> p;
    for (std::size_t q = 0; q < generators.size(); ++q) {
        if (generators[q].is_zero()) continue;
        GbPoly m = GbPoly::make_monic(generators[q], order);
        p.push_back(LabeledPoly{Monomial(m.n_vars, 0), q, std::move(m)});
    }
    if (p.empty()) return {};
    PairQueue queue;
    for (std::size_t a = 0; a < p.size(); ++a)
        for (std::size_t b = a + 1; b < p.size(); ++b) push_pair(queue, p, a, b, order);

    // Leading monomials of P, cached: entries never change once appended.
    std::vector<Monomial> lms;
    for (const auto& lp : p) lms.push_back(*lp.poly.leading_monomial(order));
    std::size_t redundant = 0;
    auto collected = [&]() {
        std::vector<GbPoly> out;
        out.reserve(p.size());
        for (auto& lp : p) out.push_back(std::move(lp.poly));
        return out;
    };

    mpq_class q;
    while (!queue.empty()) {
        SignaturePair pair = queue.top();
        queue.pop();
        GbPoly s = GbPoly::s_polynomial(p[pair.first].poly, p[pair.second].poly, order);
        while (!s.is_zero()) {
            const GbPoly::Term* lead = s.leading_term(order);
            const Monomial m = lead->first;
            const mpq_class c = lead->second;
            std::optional<std::size_t> reducer;
            Monomial t;
            for (std::size_t k = 0; k < p.size(); ++k) {
                if (!monomial_divides(lms[k], m)) continue;
                Monomial tk = monomial_div(m, lms[k]);
                Monomial sig = monomial_mul(tk, p[k].sig_monomial);
                if (sig_less(sig, p[k].sig_index, pair.sig_monomial, pair.sig_index)) {
                    reducer = k;
                    t = std::move(tk);
                    break;
                }
            }
            if (!reducer) break;
            q = c / *p[*reducer].poly.leading_coefficient(order);
            s = GbPoly::add(s, GbPoly::neg(GbPoly::mul_term(p[*reducer].poly, t, q)));
        }
        if (s.is_zero()) continue;
        s = GbPoly::make_monic(s, order);
        Monomial lm = *s.leading_monomial(order);
        if (std::any_of(lms.begin(), lms.end(), [&](const Monomial& l) { return monomial_divides(l, lm); }) &&
            ++redundant > kMaxF5RedundantElements)
            return buchberger(collected(), order);
        std::size_t n = p.size();
        p.push_back(LabeledPoly{pair.sig_monomial, pair.sig_index, std::move(s)});
        lms.push_back(std::move(lm));
        for (std::size_t k = 0; k < n; ++k) push_pair(queue, p, k, n, order);
    }
    std::vector<GbPoly> out = collected();
    interreduce(out, order);
    return out;
}

}  // namespace quenlith::poly::groebner
