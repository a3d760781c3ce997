#include "poly/groebner/buchberger.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "base/panic.hpp"
#include "poly/groebner/univariate.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

namespace {

std::uint64_t excess_of(std::uint64_t sugar, MonomialView m) {
    std::uint64_t d = total_degree(m);
    return sugar > d ? sugar - d : 0;
}

// m divides L over the shorter length.
bool divides_short(MonomialView m, MonomialView l) {
    std::size_t n = std::min(m.size(), l.size());
    for (std::size_t p = 0; p < n; ++p)
        if (m[p] > l[p]) return false;
    return true;
}

bool same(MonomialView a, MonomialView b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// Heap order: the top is the pair that ranks highest. With an order, the
// normal strategy refines the sugar: the smallest lcm in the order first.
struct PairLess {
    std::optional<MonomialOrder> order;
    bool operator()(const CriticalPair& a, const CriticalPair& b) const {
        if (order && a.sugar == b.sugar) {
            auto c = order->compare(a.lcm, b.lcm);
            if (c != 0) return c > 0;
        }
        return pair_ranks_below(a, b);
    }
};

bool consistent_lengths(const std::vector<GbPoly>& gens) {
    for (const GbPoly& g : gens)
        for (const auto& [e, c] : g.terms)
            if (e.size() != gens.front().n_vars) return false;
    return true;
}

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

std::vector<CriticalPair> pair_heap_rebuild(std::vector<CriticalPair> pairs, std::optional<MonomialOrder> order) {
    std::make_heap(pairs.begin(), pairs.end(), PairLess{order});
    return pairs;
}

std::optional<CriticalPair> pair_heap_pop(std::vector<CriticalPair>& heap, std::optional<MonomialOrder> order) {
    if (heap.empty()) return std::nullopt;
    std::pop_heap(heap.begin(), heap.end(), PairLess{order});
    CriticalPair p = std::move(heap.back());
    heap.pop_back();
    return p;
}

namespace {

// One run of Buchberger's algorithm on primitive integer polynomials. The
// basis only grows; an element whose leading monomial a newer one divides
// stops being a reducer and forms no new pairs (its pairs already waiting
// are still processed), so the active elements are a minimal basis at the
// end.
class Run {
public:
    Run(const Ring& ring, WorkMeter& meter) : ring_(ring), meter_(meter), reducers_(ring) {}

    void insert(ZPoly h) {
        const std::size_t n = ring_.n();
        const std::size_t k = basis_.size();
        meter_.hold(h.bytes());
        // Under a graded order the pairs are taken by the degree of their
        // lcm (the sugar of an element is its degree, so its excess is 0);
        // under Lex a reduction can raise the degree, and the sugar carried
        // through the reductions holds back the pairs of such elements.
        h.sugar = std::max(h.sugar, h.total_degree());
        excess_.push_back(ring_.order() == MonomialOrder::Lex ? h.sugar - h.degs[0] : 0);
        basis_.push_back(std::move(h));
        active_.push_back(false);
        const ZPoly& g = basis_.back();
        const std::uint32_t* lh = g.mono(0, n);
        // The new pairs, by the criteria of Gebauer and Möller: a pair whose
        // lcm another new pair's lcm divides is dropped (one of equal lcms
        // kept), coprime pairs take part in that and are dropped after.
        struct Cand {
            std::size_t i;
            Monomial lcm;
            bool coprime;
            int state;  // 0 waiting, 1 kept, 2 dropped
        };
        std::vector<Cand> cands;
        for (std::size_t i = 0; i < k; ++i) {
            if (!active_[i]) continue;
            const std::uint32_t* li = basis_[i].mono(0, n);
            Cand c{i, Monomial(n), true, 0};
            for (std::size_t p = 0; p < n; ++p) {
                c.lcm[p] = std::max(li[p], lh[p]);
                if (li[p] != 0 && lh[p] != 0) c.coprime = false;
            }
            cands.push_back(std::move(c));
        }
        for (Cand& a : cands) {
            if (!a.coprime)
                for (const Cand& b : cands)
                    if (&b != &a && b.state != 2 && divides(b.lcm.data(), a.lcm.data(), n)) {
                        a.state = 2;
                        break;
                    }
            if (a.state == 0) a.state = 1;
        }
        std::erase_if(pairs_, [&](const CriticalPair& p) {
            return gm_prunes(lh, basis_[p.i].mono(0, n), basis_[p.j].mono(0, n), p.lcm, n);
        });
        for (Cand& c : cands) {
            if (c.state != 1 || c.coprime) continue;
            std::uint64_t d = total_degree(c.lcm);
            std::uint64_t sugar = d + std::max(excess_[c.i], excess_[k]);
            pairs_.push_back(CriticalPair{std::move(c.lcm), c.i, k, sugar, d});
        }
        pairs_ = pair_heap_rebuild(std::move(pairs_), ring_.order());
        meter_.check(pairs_.size() * (n * sizeof(std::uint32_t) + sizeof(CriticalPair)));
        for (std::size_t i = 0; i < k; ++i)
            if (active_[i] && divides(lh, basis_[i].mono(0, n), n)) {
                active_[i] = false;
                reducers_.remove(&basis_[i]);
            }
        active_[k] = true;
        reducers_.add(&g);
    }

    void run() {
        while (auto pair = pair_heap_pop(pairs_, ring_.order())) {
            ZPoly s = zpoly_spoly(basis_[pair->i], basis_[pair->j], ring_);
            zpoly_reduce(s, ring_, reducers_, true, meter_);
            if (!s.empty()) insert(std::move(s));
        }
    }

    std::vector<ZPoly> minimal_basis() {
        std::vector<ZPoly> out;
        for (std::size_t i = 0; i < basis_.size(); ++i)
            if (active_[i]) out.push_back(std::move(basis_[i]));
        return out;
    }

private:
    // Pair (a, b) waiting with lcm L is redundant once h is in the basis
    // when lm(h) divides L and the lcms of h with a and with b both differ
    // from L: the chain through h covers it.
    static bool gm_prunes(const std::uint32_t* lh, const std::uint32_t* la, const std::uint32_t* lb,
                          const Monomial& l, std::size_t n) {
        if (!divides(lh, l.data(), n)) return false;
        bool ah = false, bh = false;
        for (std::size_t p = 0; p < n; ++p) {
            ah = ah || std::max(la[p], lh[p]) != l[p];
            bh = bh || std::max(lb[p], lh[p]) != l[p];
        }
        return ah && bh;
    }

    const Ring& ring_;
    WorkMeter& meter_;
    std::deque<ZPoly> basis_;
    std::vector<bool> active_;
    std::vector<std::uint64_t> excess_;
    ReducerSet reducers_;
    std::vector<CriticalPair> pairs_;
};

std::vector<GbPoly> to_monic(const std::vector<ZPoly>& polys, const Ring& ring) {
    std::vector<GbPoly> out;
    out.reserve(polys.size());
    for (const ZPoly& p : polys) out.push_back(zpoly_to_gbpoly(p, ring));
    return out;
}

}  // namespace

void interreduce(std::vector<GbPoly>& polys, MonomialOrder order) {
    std::erase_if(polys, [](const GbPoly& p) { return p.is_zero(); });
    if (polys.empty()) return;
    Ring ring(polys.front().n_vars, order);
    WorkMeter meter;
    std::vector<ZPoly> z;
    z.reserve(polys.size());
    for (const GbPoly& p : polys) z.push_back(zpoly_from(p, ring));
    polys = to_monic(autoreduce(std::move(z), ring, meter, true), ring);
}

std::vector<GbPoly> buchberger(std::vector<GbPoly> generators, MonomialOrder order, std::uint64_t* step_budget) {
    std::erase_if(generators, [](const GbPoly& p) { return p.is_zero(); });
    if (generators.empty()) return {};
    if (!consistent_lengths(generators)) panic("buchberger: generators with exponent vectors of different lengths");
    if (auto u = univariate_basis(generators)) return std::move(*u);
    Ring ring(generators.front().n_vars, order);
    WorkMeter meter(step_budget != nullptr ? std::min(*step_budget, kMaxGroebnerReductionSteps)
                                           : kMaxGroebnerReductionSteps);
    std::vector<ZPoly> z;
    z.reserve(generators.size());
    for (const GbPoly& g : generators) z.push_back(zpoly_from(g, ring));
    generators.clear();
    // Generators with distinct leading monomials before any pair is formed:
    // a linear system becomes an echelon form of at most n + 1 rows. Only
    // when no leading term is below its polynomial's degree: otherwise (under
    // Lex) a reduction can raise the degree, and the pairs' sugar is what
    // keeps that in check.
    const bool lead_is_top = std::all_of(z.begin(), z.end(), [](const ZPoly& p) { return p.total_degree() == p.degs[0]; });
    std::vector<ZPoly> start = lead_is_top ? autoreduce(std::move(z), ring, meter, false) : std::move(z);
    Run run(ring, meter);
    for (ZPoly& p : start) run.insert(std::move(p));
    run.run();
    std::vector<ZPoly> reduced = autoreduce(run.minimal_basis(), ring, meter, true);
    const std::size_t n = ring.n();
    std::sort(reduced.begin(), reduced.end(), [&](const ZPoly& a, const ZPoly& b) {
        return ring.compare(a.mono(0, n), a.degs[0], b.mono(0, n), b.degs[0]) > 0;
    });
    if (step_budget != nullptr) *step_budget -= meter.steps();
    return to_monic(reduced, ring);
}

}  // namespace quenlith::poly::groebner
