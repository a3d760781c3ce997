#include "poly/groebner/basis.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/f5.hpp"
#include "poly/groebner/fglm.hpp"
#include "poly/groebner/lift.hpp"
#include "poly/groebner/univariate.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

namespace {

template <class F>
auto catching_overflow(F&& f) -> std::expected<decltype(f()), IdealError> {
    try {
        return f();
    } catch (const ExponentOverflow&) {
        return std::unexpected(IdealError::exponent_overflow());
    } catch (const WorkBoundExceeded& w) {
        return std::unexpected(IdealError::work_bound(w.limit, w.what));
    }
}

// Terms of at least this total degree get their normal form by squaring.
constexpr std::uint64_t kSquaringDegree = 64;

// Holds the square of p to the bounds before it is formed: every pair of
// terms, each coefficient twice as long.
void check_square(const GbPoly& p, const WorkMeter& meter) {
    std::uint64_t bits = 0;
    for (const auto& [e, c] : p.terms)
        bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2));
    if (2 * bits > kMaxNormalFormBits)
        throw WorkBoundExceeded{WorkBoundExceeded::Bound::NormalFormBits, kMaxNormalFormBits,
                                "bits of a normal-form coefficient"};
    const auto t = static_cast<std::uint64_t>(p.terms.size());
    meter.check(t * t * (2 * bits / 8 + 4 * p.n_vars + 64));
}

// The normal form of x^m: NF(x^(2h + r)) = NF(NF(x^h)^2 · x^r) for a
// Gröbner basis, so a power of degree d costs log d products of normal
// forms rather than a reduction step per degree.
GbPoly power_normal_form(const Monomial& m, std::span<const GbPoly> basis, MonomialOrder order, WorkMeter& meter) {
    const std::size_t n = m.size();
    const std::uint32_t top = n == 0 ? 0 : *std::max_element(m.begin(), m.end());
    GbPoly cur = GbPoly::constant(1, n);
    Monomial bit(n, 0);
    for (int k = std::bit_width(top) - 1; k >= 0; --k) {
        for (std::size_t v = 0; v < n; ++v) bit[v] = (m[v] >> k) & 1;
        check_square(cur, meter);
        cur = GbPoly::reduce_by(GbPoly::mul_term(GbPoly::mul(cur, cur), bit, 1), basis, order);
    }
    return cur;
}

std::vector<ZPoly> primitive(const std::vector<GbPoly>& gens, const Ring& ring) {
    std::vector<ZPoly> z;
    z.reserve(gens.size());
    for (const GbPoly& g : gens)
        if (!g.is_zero()) z.push_back(zpoly_from(g, ring));
    return z;
}

std::vector<GbPoly> monic(std::vector<ZPoly> z, const Ring& ring) {
    std::vector<GbPoly> out;
    out.reserve(z.size());
    for (ZPoly& p : z) out.push_back(zpoly_to_gbpoly(std::move(p), ring));
    return out;
}

// The reduced basis lifted from primes, or nothing when the lift declines.
// Ideals in one variable are gcds (univariate.hpp), whatever the order.
std::optional<std::vector<GbPoly>> lifted(const std::vector<GbPoly>& gens, MonomialOrder order, PrimeEngine engine,
                                          const std::vector<ZPoly>* grevlex = nullptr, bool signature_over_q = true,
                                          bool change_of_order = true) {
    std::vector<GbPoly> nonzero;
    for (const GbPoly& g : gens)
        if (!g.is_zero()) nonzero.push_back(g);
    if (nonzero.empty()) return std::vector<GbPoly>{};
    if (auto u = univariate_basis(nonzero)) return std::move(*u);
    Ring ring(nonzero.front().n_vars, order);
    WorkMeter meter;
    auto b = lifted_basis(primitive(nonzero, ring), ring, engine, meter, grevlex, signature_over_q, change_of_order);
    if (!b) return std::nullopt;
    return monic(std::move(*b), ring);
}

}  // namespace

bool consistent_n_vars(const std::vector<GbPoly>& gens) {
    for (const GbPoly& g : gens) {
        if (g.n_vars != gens.front().n_vars) return false;
        for (const auto& [e, c] : g.terms)
            if (e.size() != g.n_vars) return false;
    }
    return true;
}

std::vector<GbPoly> groebner_basis(std::vector<GbPoly> generators, MonomialOrder order) {
    if (auto b = lifted(generators, order, PrimeEngine::F4)) return std::move(*b);
    return buchberger(std::move(generators), order);
}

std::expected<GroebnerBasis, IdealError> GroebnerBasis::compute(std::vector<GbPoly> generators, MonomialOrder order) {
    if (!consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&] { return GroebnerBasis{groebner_basis(std::move(generators), order), order}; });
}

std::expected<GroebnerBasis, IdealError> GroebnerBasis::compute_f5(std::vector<GbPoly> generators,
                                                                   MonomialOrder order) {
    if (!consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&] {
        // In the graded orders the signature run over Q is faster than the
        // same run repeated modulo primes with its exact proof (its basis
        // holds many redundant elements, each reduced once per prime); in
        // lex the run over Q meets the storage bound on katsura-6 and
        // cyclic-6, which the lift answers: the Lex basis is lifted from the
        // GRevLex basis of the run over Q when that run ends.
        if (order == MonomialOrder::Lex && !generators.empty()) {
            std::optional<std::vector<ZPoly>> grevlex;
            const Ring ring(generators.front().n_vars, MonomialOrder::GRevLex);
            try {
                grevlex = primitive(f5(generators, MonomialOrder::GRevLex, kMaxF5OverQGRevLexMergedTerms), ring);
            } catch (const WorkBoundExceeded&) {
            }
            if (grevlex) {
                if (auto b = lifted(generators, order, PrimeEngine::Signature, &*grevlex))
                    return GroebnerBasis{std::move(*b), order};
            } else {
                // Past its share the GRevLex basis comes from the F4 images
                // (the signature run modulo each prime on the homogenized
                // generators takes 20 s of the 25 s of Reimer-5 in lex,
                // against 0.15 s). That basis only spans the ideal: the Lex
                // basis is then the signature run's under Lex modulo each
                // prime, started from it, rather than its change of order
                // (Reimer-5 in lex 5.4 s).
                WorkMeter meter;
                if (auto g = lifted_basis(primitive(generators, ring), ring, PrimeEngine::F4, meter))
                    if (auto b = lifted(generators, order, PrimeEngine::Signature, &*g, true, false))
                        return GroebnerBasis{std::move(*b), order};
                // Where that run declines (katsura-7 in lex reaches the
                // storage bound on its first prime after 17 s), the GRevLex
                // basis comes from the signature run modulo the primes and
                // changes order (75 s).
                if (auto b = lifted(generators, order, PrimeEngine::Signature))
                    return GroebnerBasis{std::move(*b), order};
            }
        }
        if (order == MonomialOrder::Lex) return GroebnerBasis{f5(std::move(generators), order), order};
        // Past its share of the work over Q (cyclic-7 and katsura-8 merge
        // more terms than that, their coefficients growing to hundreds of
        // digits) the run gives way to the primes. The same basis comes
        // from the F4 images in a few seconds where the signature run
        // modulo each prime takes about a minute (katsura-8 48 s, cyclic-7
        // declining after 50 s), since F4 repeats the first prime's trace.
        // Where both lifts decline, the run over Q goes on to the bounds the
        // reference names, so a refusal is one of those.
        try {
            return GroebnerBasis{f5(generators, order, kMaxF5OverQMergedTerms), order};
        } catch (const WorkBoundExceeded& e) {
            if (auto b = lifted(generators, order, PrimeEngine::F4, nullptr, false))
                return GroebnerBasis{std::move(*b), order};
            if (auto b = lifted(generators, order, PrimeEngine::Signature, nullptr, false))
                return GroebnerBasis{std::move(*b), order};
            if (e.bound != WorkBoundExceeded::Bound::MergedTerms || e.limit != kMaxF5OverQMergedTerms) throw;
        }
        return GroebnerBasis{f5(std::move(generators), order), order};
    });
}

std::expected<GroebnerBasis, IdealError> GroebnerBasis::compute_lex_via_fglm(std::vector<GbPoly> generators) {
    if (!consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&] {
        std::size_t n = generators.empty() ? 0 : generators.front().n_vars;
        if (!generators.empty() && n > 1) {
            // The GRevLex basis lifted and proven, then the Lex basis lifted
            // from its images changed by FGLM modulo each prime.
            std::erase_if(generators, [](const GbPoly& p) { return p.is_zero(); });
            if (generators.empty()) return GroebnerBasis{{}, MonomialOrder::Lex};
            const Ring grevlex(n, MonomialOrder::GRevLex);
            WorkMeter meter;
            std::vector<ZPoly> z = primitive(generators, grevlex);
            if (auto u = univariate_basis(generators)) return GroebnerBasis{std::move(*u), MonomialOrder::Lex};
            // Where FGLM cannot apply, the run over Q may end before the
            // GRevLex basis would be lifted (the one-dimensional system in
            // three variables: 0.3 ms, the GRevLex lift alone 0.2 ms).
            const Ring lex(n, MonomialOrder::Lex);
            bool tried = false;
            if (auto l = positive_dimensional_over_q(primitive(generators, lex), lex, meter, tried))
                return GroebnerBasis{monic(std::move(*l), lex), MonomialOrder::Lex};
            if (auto b = lifted_basis(z, grevlex, PrimeEngine::F4, meter)) {
                // Of an ideal that is not zero-dimensional each prime starts
                // from the GRevLex basis, by F4 where its first run stays
                // small and by the signature algorithm otherwise: F4 in lex
                // may build matrices whose rows grow with the elimination
                // (the one-dimensional system in four variables x0·x1 -
                // x0·x3/3 - 5x1/3 + 2x3^3 - 2, ...: 39 s to the storage
                // bound, against 0.3 s).
                if (auto l = lifted(generators, MonomialOrder::Lex, PrimeEngine::Auto, &*b, !tried))
                    return GroebnerBasis{std::move(*l), MonomialOrder::Lex};
                std::vector<GbPoly> g = monic(*b, grevlex);
                WorkMeter change;
                if (is_zero_dimensional(g, n))
                    if (auto l = fglm(g, n, change)) return GroebnerBasis{std::move(*l), MonomialOrder::Lex};
                return GroebnerBasis{buchberger(std::move(generators), MonomialOrder::Lex), MonomialOrder::Lex};
            }
            std::vector<GbPoly> g = buchberger(generators, MonomialOrder::GRevLex);
            WorkMeter change;
            if (is_zero_dimensional(g, n))
                if (auto b = fglm(g, n, change)) return GroebnerBasis{std::move(*b), MonomialOrder::Lex};
        }
        return GroebnerBasis{buchberger(std::move(generators), MonomialOrder::Lex), MonomialOrder::Lex};
    });
}

std::expected<GbPoly, IdealError> GroebnerBasis::reduce(const GbPoly& p) const {
    return catching_overflow([&] {
        // The normal form is linear: the low terms are reduced together,
        // each high power on its own, and the sum of normal forms is one.
        GbPoly low = GbPoly::zero(p.n_vars);
        std::vector<const GbPoly::Term*> high;
        for (const auto& t : p.terms) {
            if (total_degree(t.first) < kSquaringDegree) low.terms.insert(t);
            else high.push_back(&t);
        }
        GbPoly r = GbPoly::reduce_by(low, polys, order);
        WorkMeter meter;
        for (const GbPoly::Term* t : high)
            r = GbPoly::add(r, GbPoly::scale(power_normal_form(t->first, polys, order, meter), t->second));
        return r;
    });
}

std::expected<bool, IdealError> GroebnerBasis::contains(const GbPoly& p) const {
    auto r = reduce(p);
    if (!r) return std::unexpected(r.error());
    return r->is_zero();
}

}  // namespace quenlith::poly::groebner
