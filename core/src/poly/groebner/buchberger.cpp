#include "poly/groebner/buchberger.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "base/hash_map.hpp"

#include "base/panic.hpp"
#include "poly/groebner/modular.hpp"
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

// The zero test is taken for a pair only when one of its elements has a
// coefficient of this many bits: below it the exact reduction costs about
// what the check of the candidate basis would cost again.
constexpr std::size_t kZeroTestBits = 256;

// The steps a tail reduction may take: a base and a number per term.
constexpr std::uint64_t kTailReductionSteps = 64;
constexpr std::uint64_t kTailReductionStepsPerTerm = 4;

std::size_t coefficient_bits(const ZPoly& p) {
    std::size_t b = 0;
    for (const mpz_class& c : p.coeffs) b = std::max(b, mpz_sizeinbase(c.get_mpz_t(), 2));
    return b;
}

// One run of Buchberger's algorithm on primitive integer polynomials. The
// basis only grows; an element whose leading monomial a newer one divides
// stops being a reducer and forms no new pairs (its pairs already waiting
// are still processed), so the active elements are a minimal basis at the
// end. Under a graded order the active elements are kept tail-reduced: an
// element's tail term that a newer leading monomial divides is reduced away
// when the newer one arrives. An old element used as a reducer otherwise
// brings back, at every use, terms that the newer elements then have to
// reduce again, and the coefficients of the polynomial being reduced grow
// with each of them. Under Lex the terms below a leading one have no bound
// on their degree, and reducing them can make an element far longer than it
// was, so the elements stay as they were computed.
//
// With `zero_test`, a pair whose image modulo a prime reduces to zero is
// put aside instead of being reduced over Q (`deferred`); the caller then
// checks the result exactly.
class Run final : private ModReducerFinder {
public:
    Run(const Ring& ring, WorkMeter& meter, bool zero_test)
        : ring_(ring), meter_(meter), reducers_(ring), zero_test_(zero_test) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() override { meter_.release(held_); }

    void insert(ZPoly h) {
        const std::size_t n = ring_.n();
        const std::size_t k = basis_.size();
        hold(h.bytes());
        // Under a graded order the pairs are taken by the degree of their
        // lcm (the sugar of an element is its degree, so its excess is 0);
        // under Lex a reduction can raise the degree, and the sugar carried
        // through the reductions holds back the pairs of such elements.
        h.sugar = std::max(h.sugar, h.total_degree());
        excess_.push_back(excess(h));
        basis_.push_back(std::move(h));
        images_.emplace_back();
        imaged_.push_back(false);
        tail_reducible_.push_back(true);
        bits_.push_back(0);
        active_.push_back(false);
        const ZPoly& g = basis_.back();
        index_.emplace(&g, k);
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
            if (active_[i] && divides(lh, basis_[i].mono(0, n), n)) deactivate(i);
        activate(k);
        if (ring_.order() != MonomialOrder::Lex)
            for (std::size_t i = 0; i < k; ++i)
                if (active_[i] && tail_divisible(basis_[i], lh)) tail_reduce(i);
    }

    void run() {
        while (auto pair = pair_heap_pop(pairs_, ring_.order())) {
            if (zero_test_ && image_vanishes(pair->i, pair->j)) {
                deferred_ = true;
                continue;
            }
            ZPoly s = zpoly_spoly(basis_[pair->i], basis_[pair->j], ring_);
            zpoly_reduce(s, ring_, reducers_, true, meter_, &scratch_);
            if (!s.empty()) insert(std::move(s));
        }
    }

    bool deferred() const { return deferred_; }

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

    std::uint64_t excess(ZPoly& h) const {
        h.sugar = std::max(h.sugar, h.total_degree());
        return ring_.order() == MonomialOrder::Lex ? h.sugar - h.degs[0] : 0;
    }

    void hold(std::uint64_t b) {
        meter_.hold(b);
        held_ += b;
    }
    void release(std::uint64_t b) {
        meter_.release(b);
        held_ -= b < held_ ? b : held_;
    }

    bool tail_divisible(const ZPoly& p, const std::uint32_t* m) const {
        const std::size_t n = ring_.n();
        for (std::size_t t = 1; t < p.size(); ++t)
            if (divides(m, p.mono(t, n), n)) return true;
        return false;
    }

    // Only the tail: when another active leading monomial divides the
    // element's own (generators taken as they are), it stays as it is, so
    // its pairs keep the leading monomial they were formed with. A tail
    // reduction is a saving, not a need: one that takes more than a few
    // steps a term (a power reduced one degree at a time) or passes the
    // exponent bound is given up, and the element is kept as it was.
    void tail_reduce(std::size_t i) {
        ZPoly& b = basis_[i];
        deactivate(i);
        const std::size_t n = ring_.n();
        const std::uint32_t* lb = b.mono(0, n);
        if (tail_reducible_[i] && reducers_.find(lb, b.degs[0], divisor_mask(lb, n)) == nullptr) {
            ZPoly r = b;
            WorkMeter trial = meter_.trial(kTailReductionSteps + kTailReductionStepsPerTerm * b.size());
            try {
                zpoly_reduce(r, ring_, reducers_, true, trial, &scratch_);
                meter_.absorb(trial);
                release(b.bytes());
                b = std::move(r);
                hold(b.bytes());
                excess_[i] = excess(b);
            } catch (const WorkBoundExceeded& w) {
                meter_.absorb(trial);
                if (w.bound != WorkBoundExceeded::Bound::ReductionSteps || !meter_.is_own_bound(trial)) throw;
                tail_reducible_[i] = false;
            } catch (const ExponentOverflow&) {
                meter_.absorb(trial);
                tail_reducible_[i] = false;
            }
        }
        activate(i);
    }

    void activate(std::size_t i) {
        active_[i] = true;
        reducers_.add(&basis_[i]);
        bits_[i] = coefficient_bits(basis_[i]);
        drop_image(i);
    }

    void deactivate(std::size_t i) {
        active_[i] = false;
        reducers_.remove(&basis_[i]);
    }

    void drop_image(std::size_t i) {
        if (images_[i]) release(images_[i]->bytes());
        images_[i].reset();
        imaged_[i] = false;
    }

    // Taken when first asked for after the element last changed; null when
    // the element's leading coefficient vanishes modulo the prime.
    const ModPoly* image(std::size_t i) {
        if (!imaged_[i]) {
            images_[i] = mod_image(basis_[i], ring_.n());
            imaged_[i] = true;
            if (images_[i]) hold(images_[i]->bytes());
        }
        return images_[i] ? &*images_[i] : nullptr;
    }

    bool image_vanishes(std::size_t i, std::size_t j) {
        if (std::max(bits_[i], bits_[j]) < kZeroTestBits) return false;
        const ModPoly* fi = image(i);
        const ModPoly* fj = image(j);
        if (!fi || !fj) return false;
        missing_image_ = false;
        try {
            return mod_spoly_vanishes(*fi, *fj, ring_, *this, meter_) && !missing_image_;
        } catch (const ExponentOverflow&) {
            // The exact reduction decides whether the bound is really passed.
            return false;
        }
    }

    // The image of the reducer the exact reduction takes for the term. A
    // reducer without an image ends the reduction modulo the prime, and the
    // pair is reduced exactly.
    const ModPoly* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) override {
        const ZPoly* r = reducers_.find(m, deg, mask);
        if (!r) return nullptr;
        const ModPoly* f = image(index_.at(r));
        if (!f) missing_image_ = true;
        return f;
    }

    const Ring& ring_;
    WorkMeter& meter_;
    std::deque<ZPoly> basis_;
    // The image of an element as it is now; kept for an inactive one, whose
    // waiting pairs are still processed.
    std::deque<std::optional<ModPoly>> images_;
    std::vector<bool> imaged_;
    std::vector<bool> tail_reducible_;
    std::vector<std::size_t> bits_;
    SafeHashMap<const ZPoly*, std::size_t> index_;
    std::vector<bool> active_;
    std::vector<std::uint64_t> excess_;
    ReducerSet reducers_;
    ReduceScratch scratch_;  // the reductions' buffers
    std::vector<CriticalPair> pairs_;
    bool zero_test_;
    bool deferred_ = false;
    bool missing_image_ = false;
    std::uint64_t held_ = 0;
};

// The reduced basis of the ideal, by one run; `deferred` tells whether the
// zero test put pairs aside.
std::vector<ZPoly> reduced_basis(std::vector<ZPoly> polys, const Ring& ring, WorkMeter& meter, bool zero_test,
                                 bool& deferred) {
    // Generators with distinct leading monomials before any pair is formed:
    // a linear system becomes an echelon form of at most n + 1 rows. Only
    // when no leading term is below its polynomial's degree: otherwise (under
    // Lex) a reduction can raise the degree, and the pairs' sugar is what
    // keeps that in check.
    const bool lead_is_top = std::all_of(polys.begin(), polys.end(), [](const ZPoly& p) { return p.total_degree() == p.degs[0]; });
    std::vector<ZPoly> start = lead_is_top ? autoreduce(std::move(polys), ring, meter, false) : std::move(polys);
    Run run(ring, meter, zero_test);
    for (ZPoly& p : start) run.insert(std::move(p));
    run.run();
    deferred = run.deferred();
    return autoreduce(run.minimal_basis(), ring, meter, true);
}

std::vector<GbPoly> to_monic(std::vector<ZPoly> polys, const Ring& ring) {
    std::vector<GbPoly> out;
    out.reserve(polys.size());
    for (ZPoly& p : polys) out.push_back(zpoly_to_gbpoly(std::move(p), ring));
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
    bool deferred = false;
    std::vector<ZPoly> reduced = reduced_basis(z, ring, meter, true, deferred);
    if (deferred) {
        // Pairs were put aside on their images alone. The candidate's
        // elements lie in the ideal, as every one was computed from the
        // generators over Q; it is the ideal's basis when it holds every
        // generator and is a Gröbner basis. A run without the zero test on
        // the candidate and the generators' remainders modulo it reduces
        // every pair of the candidate over Q, and completes the basis if
        // the candidate missed anything.
        std::vector<ZPoly> check;
        {
            ReducerSet candidate(ring);
            for (const ZPoly& g : reduced) candidate.add(&g);
            for (ZPoly& f : z) {
                zpoly_reduce(f, ring, candidate, true, meter);
                if (!f.empty()) check.push_back(std::move(f));
            }
        }
        check.insert(check.begin(), std::make_move_iterator(reduced.begin()), std::make_move_iterator(reduced.end()));
        // Taken as new generators, with no sugar carried from the first run.
        for (ZPoly& f : check) f.sugar = f.total_degree();
        reduced = reduced_basis(std::move(check), ring, meter, false, deferred);
    }
    const std::size_t n = ring.n();
    std::sort(reduced.begin(), reduced.end(), [&](const ZPoly& a, const ZPoly& b) {
        return ring.compare(a.mono(0, n), a.degs[0], b.mono(0, n), b.degs[0]) > 0;
    });
    if (step_budget != nullptr) *step_budget -= meter.steps();
    return to_monic(std::move(reduced), ring);
}

}  // namespace quenlith::poly::groebner
