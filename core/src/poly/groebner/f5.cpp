#include "poly/groebner/f5.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

namespace {

struct Sig {
    Monomial m;
    std::uint64_t deg = 0;
    std::uint64_t index = 0;
};

struct Element {
    Sig sig;
    ZPoly p;
};

class SignatureRun final : public ReducerFinder {
public:
    explicit SignatureRun(const Ring& ring) : ring_(ring) {}

    int compare(const Sig& a, const Sig& b) const {
        int c = ring_.compare(a.m.data(), a.deg, b.m.data(), b.deg);
        if (c != 0) return c;
        return a.index < b.index ? -1 : a.index > b.index ? 1 : 0;
    }

    std::vector<ZPoly> run(std::vector<ZPoly> inputs) {
        const std::size_t n = ring_.n();
        auto less = [this](const Sig& a, const Sig& b) { return compare(a, b) < 0; };
        std::set<Sig, decltype(less)> queue(less);
        std::vector<ZPoly> gens(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].empty()) continue;
            gens[i] = std::move(inputs[i]);
            queue.insert(Sig{Monomial(n, 0), 0, i});
        }
        while (!queue.empty()) {
            Sig sigma = *queue.begin();
            queue.erase(queue.begin());
            if (syzygy_divides(sigma)) continue;
            ZPoly p = best_multiple(sigma, gens);
            if (p.empty()) continue;
            current_ = &sigma;
            zpoly_reduce(p, ring_, *this, false, meter_);
            if (p.empty()) {
                syzygies_.push_back(sigma);
                continue;
            }
            if (singular_top_reducible(p, sigma)) continue;
            const std::uint32_t* lp = p.mono(0, n);
            for (const Element& h : basis_) {
                const std::uint32_t* lh = h.p.mono(0, n);
                Sig up = sigma, uh = h.sig;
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
                    if (compare(top, sigma) > 0) queue.insert(top);
                }
                // The Koszul syzygy lm(h)·[p] − lm(p)·[h].
                Sig kp = sigma, kh = h.sig;
                for (std::size_t v = 0; v < n; ++v) {
                    kp.m[v] += lh[v];
                    kh.m[v] += lp[v];
                }
                kp.deg = total_degree(kp.m);
                kh.deg = total_degree(kh.m);
                int k = compare(kp, kh);
                if (k != 0) syzygies_.push_back(k > 0 ? kp : kh);
            }
            meter_.hold(p.bytes());
            meter_.check(0);
            basis_.push_back(Element{sigma, std::move(p)});
        }
        std::vector<ZPoly> out;
        for (Element& e : basis_) out.push_back(std::move(e.p));
        return out;
    }

    WorkMeter& meter() { return meter_; }

    // A regular reducer: t·sig(h) below the signature being reduced.
    const ZPoly* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) override {
        const std::size_t n = ring_.n();
        const ZPoly* best = nullptr;
        for (const Element& h : basis_) {
            const std::uint32_t* lh = h.p.mono(0, n);
            if (h.p.degs[0] > deg || (divisor_mask(lh, n) & ~mask) != 0 || !divides(lh, m, n)) continue;
            if (best && h.p.size() >= best->size()) continue;
            if (compare(multiplied(h, m), *current_) < 0) best = &h.p;
        }
        return best;
    }

private:
    Sig multiplied(const Element& h, const std::uint32_t* m) const {
        const std::size_t n = ring_.n();
        const std::uint32_t* lh = h.p.mono(0, n);
        Sig s = h.sig;
        for (std::size_t v = 0; v < n; ++v) s.m[v] += m[v] - lh[v];
        s.deg = total_degree(s.m);
        return s;
    }

    bool syzygy_divides(const Sig& s) const {
        const std::size_t n = ring_.n();
        for (const Sig& z : syzygies_)
            if (z.index == s.index && divides(z.m.data(), s.m.data(), n)) return true;
        return false;
    }

    // Of the basis elements whose signature divides sigma, the multiple
    // with the smallest leading monomial (for the generator's own
    // signature, the generator).
    ZPoly best_multiple(const Sig& sigma, const std::vector<ZPoly>& gens) const {
        const std::size_t n = ring_.n();
        const Element* best = nullptr;
        Monomial best_lm, lm(n);
        std::uint64_t best_deg = 0;
        for (const Element& g : basis_) {
            if (g.sig.index != sigma.index || !divides(g.sig.m.data(), sigma.m.data(), n)) continue;
            const std::uint32_t* lg = g.p.mono(0, n);
            for (std::size_t v = 0; v < n; ++v) lm[v] = lg[v] + sigma.m[v] - g.sig.m[v];
            std::uint64_t d = total_degree(lm);
            if (best && ring_.compare(lm.data(), d, best_lm.data(), best_deg) >= 0) continue;
            best = &g;
            best_lm = lm;
            best_deg = d;
        }
        if (!best) {
            if (sigma.deg == 0) return gens[sigma.index];
            return {};
        }
        Monomial t(n);
        for (std::size_t v = 0; v < n; ++v) t[v] = sigma.m[v] - best->sig.m[v];
        return zpoly_mul_monomial(best->p, t.data(), ring_);
    }

    bool singular_top_reducible(const ZPoly& p, const Sig& sigma) const {
        const std::size_t n = ring_.n();
        const std::uint32_t* m = p.mono(0, n);
        for (const Element& h : basis_) {
            const std::uint32_t* lh = h.p.mono(0, n);
            if (divides(lh, m, n) && compare(multiplied(h, m), sigma) == 0) return true;
        }
        return false;
    }

    const Ring& ring_;
    WorkMeter meter_;
    std::deque<Element> basis_;
    std::vector<Sig> syzygies_;
    const Sig* current_ = nullptr;
};

}  // namespace

std::vector<GbPoly> f5(std::vector<GbPoly> generators, MonomialOrder order) {
    if (generators.empty()) return {};
    const std::size_t n = generators.front().n_vars;
    Ring ring(n, order);
    std::vector<ZPoly> z;
    z.reserve(generators.size());
    // A zero generator keeps its position, so later indices still equal
    // input positions.
    for (const GbPoly& g : generators) z.push_back(g.is_zero() ? ZPoly{} : zpoly_from(g, ring));
    SignatureRun run(ring);
    std::vector<ZPoly> basis = run.run(std::move(z));
    std::vector<ZPoly> reduced = autoreduce(std::move(basis), ring, run.meter(), true);
    std::sort(reduced.begin(), reduced.end(), [&](const ZPoly& a, const ZPoly& b) {
        return ring.compare(a.mono(0, n), a.degs[0], b.mono(0, n), b.degs[0]) > 0;
    });
    std::vector<GbPoly> out;
    for (const ZPoly& p : reduced) out.push_back(zpoly_to_gbpoly(p, ring));
    return out;
}

}  // namespace quenlith::poly::groebner
