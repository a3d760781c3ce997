#include "poly/groebner/basis.hpp"

#include <utility>

#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/f5.hpp"
#include "poly/groebner/fglm.hpp"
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

}  // namespace

bool consistent_n_vars(const std::vector<GbPoly>& gens) {
    for (const GbPoly& g : gens) {
        if (g.n_vars != gens.front().n_vars) return false;
        for (const auto& [e, c] : g.terms)
            if (e.size() != g.n_vars) return false;
    }
    return true;
}

std::expected<GroebnerBasis, IdealError> GroebnerBasis::compute(std::vector<GbPoly> generators, MonomialOrder order) {
    if (!consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&] { return GroebnerBasis{buchberger(std::move(generators), order), order}; });
}

std::expected<GroebnerBasis, IdealError> GroebnerBasis::compute_f5(std::vector<GbPoly> generators,
                                                                   MonomialOrder order) {
    if (!consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&] { return GroebnerBasis{f5(std::move(generators), order), order}; });
}

std::expected<GroebnerBasis, IdealError> GroebnerBasis::compute_lex_via_fglm(std::vector<GbPoly> generators) {
    if (!consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&] {
        std::size_t n = generators.empty() ? 0 : generators.front().n_vars;
        if (!generators.empty() && n > 1) {
            std::vector<GbPoly> g = buchberger(generators, MonomialOrder::GRevLex);
            if (is_zero_dimensional(g, n))
                if (auto b = fglm(g, n)) return GroebnerBasis{std::move(*b), MonomialOrder::Lex};
        }
        return GroebnerBasis{buchberger(std::move(generators), MonomialOrder::Lex), MonomialOrder::Lex};
    });
}

std::expected<GbPoly, IdealError> GroebnerBasis::reduce(const GbPoly& p) const {
    return catching_overflow([&] { return GbPoly::reduce_by(p, polys, order); });
}

std::expected<bool, IdealError> GroebnerBasis::contains(const GbPoly& p) const {
    auto r = reduce(p);
    if (!r) return std::unexpected(r.error());
    return r->is_zero();
}

}  // namespace quenlith::poly::groebner
