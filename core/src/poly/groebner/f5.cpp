#include "poly/groebner/f5.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <utility>

#include "poly/groebner/f4.hpp"
#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

struct SignatureTrace::Data {
    // An element the run kept: the multiple it started from (a generator,
    // or an earlier element times `t`), the element each step reduced by,
    // and the leading monomial before each step and at the end.
    struct Kept {
        std::uint32_t source = 0;
        bool generator = false;
        std::vector<std::uint32_t> t;
        std::vector<std::uint32_t> reducers;
        std::vector<std::uint32_t> leads;
        bool minimal = false;  // an element of the minimal basis
        bool needed = false;   // the minimal basis comes from it
    };
    std::vector<std::vector<std::uint32_t>> gen_exps;
    std::vector<Kept> kept;
    F4Trace final;  // the interreduction of the minimal basis
    std::uint64_t bytes = 0;
};

namespace {

struct Sig {
    Monomial m;
    std::uint64_t deg = 0;
    std::uint64_t index = 0;
};

// The arithmetic of a run: over Z on primitive polynomials, or over Z/p.
struct IntegerArithmetic {
    using Poly = ZPoly;
    using Finder = ReducerFinder;
    ReduceScratch* scratch;  // the reductions' buffers, kept between them
    void reduce_top(ZPoly& p, const Ring& ring, Finder& f, WorkMeter& m) const {
        zpoly_reduce(p, ring, f, false, m, scratch);
    }
    static ZPoly times(const ZPoly& p, const std::uint32_t* t, const Ring& ring) { return zpoly_mul_monomial(p, t, ring); }
};

struct PrimeArithmetic {
    using Poly = ModPoly;
    using Finder = ModReducerFinder;
    std::uint32_t prime;
    ModTopReduction* work;  // the reductions' buffers, kept between them
    void reduce_top(ModPoly& p, const Ring& ring, Finder& f, WorkMeter& m) const {
        mod_reduce_top(p, ring, f, m, prime, work);
    }
    static ModPoly times(const ModPoly& p, const std::uint32_t* t, const Ring& ring) { return mod_mul_monomial(p, t, ring); }
};

template <class Arith>
class SignatureRun final : public Arith::Finder {
public:
    using P = typename Arith::Poly;
    struct Element {
        Sig sig;
        P p;
    };

    SignatureRun(const Ring& ring, Arith arith, WorkMeter& meter, SignatureTrace::Data* record = nullptr)
        : ring_(ring), arith_(arith), meter_(meter), record_(record) {}

    int compare(const Sig& a, const Sig& b) const {
        int c = ring_.compare(a.m.data(), a.deg, b.m.data(), b.deg);
        if (c != 0) return c;
        return a.index < b.index ? -1 : a.index > b.index ? 1 : 0;
    }

    std::vector<P> run(std::vector<P> inputs) {
        const std::size_t n = ring_.n();
        auto less = [this](const Sig& a, const Sig& b) { return compare(a, b) < 0; };
        std::set<Sig, decltype(less)> queue(less);
        std::vector<P> gens(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].empty()) continue;
            gens[i] = std::move(inputs[i]);
            queue.insert(Sig{Monomial(n, 0), 0, i});
        }
        if (record_)
            for (const P& g : gens) record_->gen_exps.push_back(g.exps);
        // The signatures of the syzygies and pairs below, assigned in place
        // rather than made for each element.
        Sig kp, kh, up, uh;
        while (!queue.empty()) {
            Sig sigma = *queue.begin();
            queue.erase(queue.begin());
            if (syzygy_divides(sigma)) continue;
            P p = best_multiple(sigma, gens);
            if (p.empty()) continue;
            current_ = &sigma;
            steps_.reducers.clear();
            steps_.leads.clear();
            arith_.reduce_top(p, ring_, *this, meter_);
            if (p.empty()) {
                add_syzygy(sigma);
                continue;
            }
            if (singular_top_reducible(p, sigma)) continue;
            const std::uint32_t* lp = p.mono(0, n);
            if (record_) keep_record(lp);
            // The Koszul syzygies lm(h)·[p] − lm(p)·[h] first, so that the
            // new signatures they already rule out never enter the queue.
            for (const Element& h : basis_) {
                const std::uint32_t* lh = h.p.mono(0, n);
                kp = sigma;
                kh = h.sig;
                for (std::size_t v = 0; v < n; ++v) {
                    kp.m[v] += lh[v];
                    kh.m[v] += lp[v];
                }
                kp.deg = total_degree(kp.m);
                kh.deg = total_degree(kh.m);
                int k = compare(kp, kh);
                if (k != 0) add_syzygy(k > 0 ? kp : kh);
            }
            for (const Element& h : basis_) {
                const std::uint32_t* lh = h.p.mono(0, n);
                up = sigma;
                uh = h.sig;
                for (std::size_t v = 0; v < n; ++v) {
                    std::uint32_t l = std::max(lp[v], lh[v]);
                    up.m[v] += l - lp[v];
                    uh.m[v] += l - lh[v];
                }
                up.deg = total_degree(up.m);
                uh.deg = total_degree(uh.m);
                int c = compare(up, uh);
                if (c != 0) {
                    const Sig& top = c > 0 ? up : uh;
                    if (compare(top, sigma) > 0 && !syzygy_divides(top)) queue.insert(top);
                }
            }
            meter_.hold(p.bytes());
            meter_.check(0);
            // Shortest first, of equal lengths the earliest: the first
            // regular reducer found is the one to take.
            const Lead lead{divisor_mask(p.mono(0, n), n), p.degs[0], p.size(), basis_.size()};
            leads_.insert(std::upper_bound(leads_.begin(), leads_.end(), lead,
                                           [](const Lead& a, const Lead& b) { return a.size < b.size; }),
                          lead);
            basis_.push_back(Element{sigma, std::move(p)});
        }
        std::vector<P> out;
        for (Element& e : basis_) out.push_back(std::move(e.p));
        return out;
    }

    // A regular reducer: t·sig(h) below the signature being reduced.
    const P* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) override {
        const std::size_t n = ring_.n();
        const P* best = nullptr;
        std::size_t best_index = 0;
        for (const Lead& l : leads_) {
            if ((l.mask & ~mask) != 0 || l.deg > deg) continue;
            const Element& h = basis_[l.index];
            if (!divides(h.p.mono(0, n), m, n) || compare_multiplied(h, m, *current_) >= 0) continue;
            best = &h.p;
            best_index = l.index;
            break;
        }
        if (best && record_) {
            steps_.reducers.push_back(static_cast<std::uint32_t>(best_index));
            steps_.leads.insert(steps_.leads.end(), m, m + n);
        }
        return best;
    }

private:
    // sig(h)·m/lm(h) against s, without forming it.
    int compare_multiplied(const Element& h, const std::uint32_t* m, const Sig& s) {
        const std::size_t n = ring_.n();
        const std::uint32_t* lh = h.p.mono(0, n);
        scratch_.resize(n);
        std::uint64_t d = 0;
        for (std::size_t v = 0; v < n; ++v) {
            scratch_[v] = h.sig.m[v] + m[v] - lh[v];
            d += scratch_[v];
        }
        int c = ring_.compare(scratch_.data(), d, s.m.data(), s.deg);
        if (c != 0) return c;
        return h.sig.index < s.index ? -1 : h.sig.index > s.index ? 1 : 0;
    }

    // Kept minimal: a syzygy that a known one divides adds nothing, and
    // the ones it divides go.
    void add_syzygy(const Sig& z) {
        if (syzygy_divides(z)) return;
        if (syzygies_.size() <= z.index) syzygies_.resize(z.index + 1);
        const std::size_t n = ring_.n();
        const std::uint64_t mask = divisor_mask(z.m.data(), n);
        std::erase_if(syzygies_[z.index],
                      [&](const Syzygy& y) { return (mask & ~y.mask) == 0 && divides(z.m.data(), y.m.data(), n); });
        syzygies_[z.index].push_back(Syzygy{z.m, mask});
    }

    bool syzygy_divides(const Sig& s) const {
        if (s.index >= syzygies_.size()) return false;
        const std::size_t n = ring_.n();
        const std::uint64_t mask = divisor_mask(s.m.data(), n);
        for (const Syzygy& z : syzygies_[s.index])
            if ((z.mask & ~mask) == 0 && divides(z.m.data(), s.m.data(), n)) return true;
        return false;
    }

    // Of the basis elements whose signature divides sigma, the multiple
    // with the smallest leading monomial (for the generator's own
    // signature, the generator).
    P best_multiple(const Sig& sigma, const std::vector<P>& gens) {
        const std::size_t n = ring_.n();
        const Element* best = nullptr;
        Monomial best_lm, lm(n);
        std::uint64_t best_deg = 0;
        std::size_t best_at = 0;
        for (std::size_t at = 0; at < basis_.size(); ++at) {
            const Element& g = basis_[at];
            if (g.sig.index != sigma.index || !divides(g.sig.m.data(), sigma.m.data(), n)) continue;
            const std::uint32_t* lg = g.p.mono(0, n);
            for (std::size_t v = 0; v < n; ++v) lm[v] = lg[v] + sigma.m[v] - g.sig.m[v];
            std::uint64_t d = total_degree(lm);
            if (best && ring_.compare(lm.data(), d, best_lm.data(), best_deg) >= 0) continue;
            best = &g;
            best_at = at;
            best_lm = lm;
            best_deg = d;
        }
        if (!best) {
            if (sigma.deg == 0) {
                steps_.source = static_cast<std::uint32_t>(sigma.index);
                steps_.generator = true;
                steps_.t.clear();
                return gens[sigma.index];
            }
            return {};
        }
        Monomial t(n);
        for (std::size_t v = 0; v < n; ++v) t[v] = sigma.m[v] - best->sig.m[v];
        steps_.source = static_cast<std::uint32_t>(best_at);
        steps_.generator = false;
        steps_.t.assign(t.begin(), t.end());
        return Arith::times(best->p, t.data(), ring_);
    }

    // The element about to be appended, with the steps that made it; past
    // the trace's bound the recording stops and is left empty.
    void keep_record(const std::uint32_t* lead) {
        const std::size_t n = ring_.n();
        SignatureTrace::Data::Kept k = steps_;
        k.leads.insert(k.leads.end(), lead, lead + n);
        record_->bytes += sizeof(k) + (k.t.size() + k.reducers.size() + k.leads.size()) * sizeof(std::uint32_t);
        if (record_->bytes > kMaxF4TraceBytes) {
            *record_ = SignatureTrace::Data{};
            record_->bytes = kMaxF4TraceBytes + 1;
            record_ = nullptr;
            return;
        }
        record_->kept.push_back(std::move(k));
    }

    bool singular_top_reducible(const P& p, const Sig& sigma) {
        const std::size_t n = ring_.n();
        const std::uint32_t* m = p.mono(0, n);
        const std::uint64_t mask = divisor_mask(m, n);
        for (const Lead& l : leads_) {
            if ((l.mask & ~mask) != 0) continue;
            const Element& h = basis_[l.index];
            if (divides(h.p.mono(0, n), m, n) && compare_multiplied(h, m, sigma) == 0) return true;
        }
        return false;
    }

    const Ring& ring_;
    Arith arith_;
    WorkMeter& meter_;
    struct Syzygy {
        Monomial m;
        std::uint64_t mask;
    };
    // The leading terms of the basis in one flat array, for the reducer
    // search, by the lengths of their polynomials.
    struct Lead {
        std::uint64_t mask;
        std::uint64_t deg;
        std::size_t size;
        std::size_t index;
    };
    std::deque<Element> basis_;
    std::vector<Lead> leads_;
    // By generator index.
    std::vector<std::vector<Syzygy>> syzygies_;
    const Sig* current_ = nullptr;
    std::vector<std::uint32_t> scratch_;
    SignatureTrace::Data* record_;
    SignatureTrace::Data::Kept steps_;  // of the polynomial being reduced, when recording
};

}  // namespace

std::vector<ZPoly> f5_over_q(std::vector<ZPoly> generators, const Ring& ring, WorkMeter& meter) {
    const std::size_t n = ring.n();
    ReduceScratch scratch;
    SignatureRun<IntegerArithmetic> run(ring, IntegerArithmetic{&scratch}, meter);
    std::vector<ZPoly> basis = run.run(std::move(generators));
    // The signature basis is a Gröbner basis, and so is its subset of
    // elements whose leading monomial no other's divides (of equal ones the
    // shortest): only those are interreduced, the others (most of them:
    // ~1200 against 45 on cyclic-6) would each be reduced to zero over Q.
    std::sort(basis.begin(), basis.end(), [&](const ZPoly& a, const ZPoly& b) {
        const int c = ring.compare(a.mono(0, n), a.degs[0], b.mono(0, n), b.degs[0]);
        return c != 0 ? c < 0 : a.size() < b.size();
    });
    std::vector<ZPoly> minimal;
    for (ZPoly& p : basis) {
        if (p.empty()) continue;
        const bool covered = std::any_of(minimal.begin(), minimal.end(),
                                         [&](const ZPoly& m) { return divides(m.mono(0, n), p.mono(0, n), n); });
        if (!covered) minimal.push_back(std::move(p));
    }
    std::vector<ZPoly> reduced = autoreduce(std::move(minimal), ring, meter, true);
    std::sort(reduced.begin(), reduced.end(), [&](const ZPoly& a, const ZPoly& b) {
        return ring.compare(a.mono(0, n), a.degs[0], b.mono(0, n), b.degs[0]) > 0;
    });
    return reduced;
}

std::vector<GbPoly> f5(std::vector<GbPoly> generators, MonomialOrder order, std::uint64_t max_merged) {
    if (generators.empty()) return {};
    const std::size_t n = generators.front().n_vars;
    Ring ring(n, order);
    std::vector<ZPoly> z;
    z.reserve(generators.size());
    // A zero generator keeps its position, so later indices still equal
    // input positions.
    for (const GbPoly& g : generators) z.push_back(g.is_zero() ? ZPoly{} : zpoly_from(g, ring));
    WorkMeter meter = WorkMeter::with_merged_terms(max_merged);
    std::vector<GbPoly> out;
    for (ZPoly& p : f5_over_q(std::move(z), ring, meter)) out.push_back(zpoly_to_gbpoly(std::move(p), ring));
    return out;
}

SignatureTrace::SignatureTrace() = default;
SignatureTrace::SignatureTrace(SignatureTrace&&) noexcept = default;
SignatureTrace& SignatureTrace::operator=(SignatureTrace&&) noexcept = default;
SignatureTrace::~SignatureTrace() = default;
bool SignatureTrace::recorded() const { return data_ != nullptr; }
std::uint64_t SignatureTrace::bytes() const { return data_ ? data_->bytes + data_->final.bytes() : 0; }
void SignatureTrace::clear() { data_.reset(); }

namespace {

// Marks the elements of the minimal basis (of equal leading monomials the
// first) and those they come from, as sources or reducers.
void mark_needed(SignatureTrace::Data& t, std::size_t n) {
    auto& kept = t.kept;
    const auto lead = [&](std::size_t k) { return kept[k].leads.data() + kept[k].leads.size() - n; };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i].minimal = true;
        for (std::size_t j = 0; j < kept.size() && kept[i].minimal; ++j) {
            if (i == j || !divides(lead(j), lead(i), n)) continue;
            if (j < i || !std::equal(lead(j), lead(j) + n, lead(i))) kept[i].minimal = false;
        }
        kept[i].needed = kept[i].minimal;
    }
    for (std::size_t k = kept.size(); k-- > 0;) {
        if (!kept[k].needed) continue;
        if (!kept[k].generator) kept[kept[k].source].needed = true;
        for (std::uint32_t r : kept[k].reducers) kept[r].needed = true;
    }
}

// The minimal basis repeated from a recording; nothing where a support or
// a leading monomial differs from the recorded one.
std::optional<std::vector<ModPoly>> replayed(const SignatureTrace::Data& t, const std::vector<ModPoly>& gens,
                                             const Ring& ring, std::uint32_t p, WorkMeter& meter) {
    const std::size_t n = ring.n();
    if (gens.size() != t.gen_exps.size()) return std::nullopt;
    for (std::size_t i = 0; i < gens.size(); ++i)
        if (gens[i].exps != t.gen_exps[i]) return std::nullopt;
    std::vector<ModPoly> elems(t.kept.size());
    ModTopReduction red(ring, p);
    for (std::size_t k = 0; k < t.kept.size(); ++k) {
        const SignatureTrace::Data::Kept& e = t.kept[k];
        if (!e.needed) continue;
        red.start(e.generator ? ModPoly(gens[e.source]) : mod_mul_monomial(elems[e.source], e.t.data(), ring));
        for (std::size_t s = 0; s < e.reducers.size(); ++s) {
            if (!red.nonzero() || !std::equal(red.lead(), red.lead() + n, e.leads.begin() + static_cast<std::ptrdiff_t>(s * n)))
                return std::nullopt;
            red.step(elems[e.reducers[s]], meter);
        }
        if (!red.nonzero() || !std::equal(red.lead(), red.lead() + n, e.leads.end() - static_cast<std::ptrdiff_t>(n)))
            return std::nullopt;
        ModPoly cur = red.finish();
        meter.hold(cur.bytes());
        meter.check(0);
        elems[k] = std::move(cur);
    }
    std::vector<ModPoly> minimal;
    for (std::size_t k = 0; k < t.kept.size(); ++k)
        if (t.kept[k].minimal) minimal.push_back(std::move(elems[k]));
    return minimal;
}

}  // namespace

std::vector<ModPoly> f5_mod_p(const std::vector<ModPoly>& gens, const Ring& ring, std::uint32_t p, WorkMeter& meter,
                              SignatureTrace* trace) {
    if (trace && trace->data_) {
        if (auto minimal = replayed(*trace->data_, gens, ring, p, meter))
            return f4_reduce_basis(*minimal, ring, p, meter, &trace->data_->final);
        trace->data_.reset();
    }
    auto record = trace ? std::make_unique<SignatureTrace::Data>() : nullptr;
    ModTopReduction work(ring, p);
    SignatureRun<PrimeArithmetic> run(ring, PrimeArithmetic{p, &work}, meter, record.get());
    std::vector<ModPoly> basis = run.run(gens);
    if (!record || record->bytes > kMaxF4TraceBytes) return f4_reduce_basis(basis, ring, p, meter);
    mark_needed(*record, ring.n());
    std::vector<ModPoly> minimal;
    for (std::size_t k = 0; k < basis.size(); ++k)
        if (record->kept[k].minimal) minimal.push_back(std::move(basis[k]));
    std::vector<ModPoly> out = f4_reduce_basis(minimal, ring, p, meter, &record->final);
    if (record->final.recorded()) trace->data_ = std::move(record);
    return out;
}

}  // namespace quenlith::poly::groebner
