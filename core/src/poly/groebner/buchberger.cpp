#include "poly/groebner/buchberger.hpp"

#include <algorithm>
#include <utility>

#include "base/panic.hpp"

namespace quenlith::poly::groebner {

namespace {

std::uint64_t excess_of(std::uint64_t sugar, MonomialView m) {
    std::uint64_t d = total_degree(m);
    return sugar > d ? sugar - d : 0;
}

// Position-wise no larger over the common length, and not equal.
bool properly_divides(MonomialView a, MonomialView b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t p = 0; p < n; ++p)
        if (a[p] > b[p]) return false;
    return !(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()));
}

// m divides L over the shorter length.
bool divides_short(MonomialView m, MonomialView l) {
    std::size_t n = std::min(m.size(), l.size());
    for (std::size_t p = 0; p < n; ++p)
        if (m[p] > l[p]) return false;
    return true;
}

bool same(MonomialView a, MonomialView b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

auto heap_less = [](const CriticalPair& a, const CriticalPair& b) { return pair_ranks_below(a, b); };

}  // namespace

bool pair_ranks_below(const CriticalPair& a, const CriticalPair& b) {
    if (a.sugar != b.sugar) return a.sugar > b.sugar;
    if (a.degree != b.degree) return a.degree > b.degree;
    if (a.i != b.i) return a.i < b.i;
    return a.j < b.j;
}

std::optional<PairCandidate> make_critical_pair(std::span<const GbPoly> basis, std::span<const std::uint64_t> sugars,
                                                MonomialOrder order, MonomialView m_new, std::size_t i) {
    if (i >= basis.size() || i >= sugars.size()) panic("make_critical_pair: index outside the basis");
    const GbPoly::Term* t = basis[i].leading_term(order);
    if (!t) return std::nullopt;
    const Monomial& mi = t->first;
    std::size_t n = std::min(mi.size(), m_new.size());
    bool shared = false;
    for (std::size_t p = 0; p < n && !shared; ++p) shared = mi[p] != 0 && m_new[p] != 0;
    if (!shared) return std::nullopt;
    return PairCandidate{monomial_lcm(mi, m_new), i, excess_of(sugars[i], mi)};
}

bool pair_lcm_criterion(std::span<const GbPoly> basis, MonomialOrder order, MonomialView m_new, std::size_t i,
                        std::size_t j) {
    if (i >= basis.size() || j >= basis.size()) panic("pair_lcm_criterion: index outside the basis");
    const GbPoly::Term* ti = basis[i].leading_term(order);
    const GbPoly::Term* tj = basis[j].leading_term(order);
    if (!ti || !tj) return false;
    Monomial l = monomial_lcm(ti->first, tj->first);
    if (!divides_short(m_new, l)) return true;
    return same(monomial_lcm(ti->first, m_new), l) || same(monomial_lcm(tj->first, m_new), l);
}

std::vector<CriticalPair> pair_heap_rebuild(std::vector<CriticalPair> pairs) {
    std::make_heap(pairs.begin(), pairs.end(), heap_less);
    return pairs;
}

std::optional<CriticalPair> pair_heap_pop(std::vector<CriticalPair>& heap) {
    if (heap.empty()) return std::nullopt;
    std::pop_heap(heap.begin(), heap.end(), heap_less);
    CriticalPair p = std::move(heap.back());
    heap.pop_back();
    return p;
}

void buchberger_update_pairs(std::span<const GbPoly> basis, std::span<const std::uint64_t> sugars,
                             std::vector<CriticalPair>& pairs, std::size_t j, MonomialOrder order) {
    if (j >= basis.size() || j >= sugars.size()) panic("buchberger_update_pairs: index outside the basis");
    const GbPoly::Term* tn = basis[j].leading_term(order);
    if (!tn) return;
    const Monomial& m = tn->first;
    std::uint64_t e_new = excess_of(sugars[j], m);

    std::vector<PairCandidate> cands;
    for (std::size_t i = 0; i < j; ++i)
        if (auto c = make_critical_pair(basis, sugars, order, m, i)) cands.push_back(std::move(*c));
    std::vector<bool> keep(cands.size(), true);
    for (std::size_t a = 0; a < cands.size(); ++a)
        for (std::size_t b = 0; b < cands.size(); ++b)
            if (cands[a].i != cands[b].i && properly_divides(cands[b].lcm, cands[a].lcm)) {
                keep[a] = false;
                break;
            }

    std::erase_if(pairs, [&](const CriticalPair& p) { return !pair_lcm_criterion(basis, order, m, p.i, p.j); });

    for (std::size_t a = 0; a < cands.size(); ++a) {
        if (!keep[a]) continue;
        std::uint64_t d = total_degree(cands[a].lcm);
        pairs.push_back(CriticalPair{std::move(cands[a].lcm), cands[a].i, j, d + std::max(cands[a].excess, e_new), d});
    }
}

void interreduce(std::vector<GbPoly>& polys, MonomialOrder order, std::uint64_t* budget) {
    std::size_t p = 0;
    std::vector<const GbPoly*> others;
    while (p < polys.size()) {
        others.clear();
        for (std::size_t q = 0; q < polys.size(); ++q)
            if (q != p) others.push_back(&polys[q]);
        GbPoly r = reduce_by_ptrs(polys[p], others, order, budget);
        if (r.is_zero()) {
            polys.erase(polys.begin() + static_cast<std::ptrdiff_t>(p));
            continue;
        }
        polys[p] = GbPoly::make_monic(r, order);
        ++p;
    }
}

std::vector<GbPoly> buchberger(std::vector<GbPoly> generators, MonomialOrder order, std::uint64_t* budget) {
    std::vector<GbPoly> g;
    std::vector<std::uint64_t> sugars;
    g.reserve(2 * generators.size());
    sugars.reserve(2 * generators.size());
    std::vector<CriticalPair> pairs;
    for (GbPoly& f : generators) {
        if (f.is_zero()) continue;
        g.push_back(GbPoly::make_monic(f, order));
        sugars.push_back(g.back().total_degree());
        buchberger_update_pairs(g, sugars, pairs, g.size() - 1, order);
    }
    if (g.empty()) return {};
    pairs = pair_heap_rebuild(std::move(pairs));
    while (auto pair = pair_heap_pop(pairs)) {
        GbPoly s = GbPoly::s_polynomial(g[pair->i], g[pair->j], order);
        GbPoly h = GbPoly::reduce_by(s, g, order, budget);
        if (h.is_zero()) continue;
        g.push_back(GbPoly::make_monic(h, order));
        sugars.push_back(g.back().total_degree());
        buchberger_update_pairs(g, sugars, pairs, g.size() - 1, order);
        pairs = pair_heap_rebuild(std::move(pairs));
    }
    interreduce(g, order, budget);
    return g;
}

}  // namespace quenlith::poly::groebner
