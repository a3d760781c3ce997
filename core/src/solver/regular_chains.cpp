/*
 * Turns a polynomial system into triangular chains by way of its lexicographic Gröbner basis.
 * Expressions become polynomials in triangularize, and triangularize_polys computes the basis,
 * returns no chain for an inconsistent one and sorts the rest by main variable. When two basis
 * polynomials share a main variable and the ideal is zero-dimensional, it sorts the basis of each
 * associated prime instead. The chains then go through a factor split on the last variable, so one
 * can come back as several.
 */
#include "solver/regular_chains.hpp"

#include <fmt/format.h>

#include <utility>

#include "ideal/primary.hpp"
#include "kernel/display.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"
#include "solver/expr_to_poly.hpp"

namespace quenlith::solver {

namespace {

using poly::groebner::GbPoly;
using poly::groebner::Monomial;
using poly::groebner::MonomialOrder;

using Chains = std::vector<RegularChain>;

// The chain split once along the irreducible factors of its polynomial in
// the last variable alone; the chain itself when that does not split.
std::expected<Chains, SolverError> split_last_univariate(RegularChain chain) {
    const std::size_t n = chain.n_vars;
    std::optional<std::size_t> idx;
    std::uint32_t best = 0;
    // Picks the polynomial of highest degree whose exponents are zero outside the last variable.
    // Zero is excluded by hand, since all_of holds for its empty term list. On equal degrees the
    // later one wins.
    for (std::size_t i = 0; i < chain.polys.size(); ++i) {
        const GbPoly& p = chain.polys[i];
        bool candidate = !p.is_zero() && std::all_of(p.terms.begin(), p.terms.end(), [&](const auto& t) {
            for (std::size_t j = 0; j + 1 < n && j < t.first.size(); ++j)
                if (t.first[j] != 0) return false;
            return true;
        });
        if (!candidate) continue;
        std::uint32_t d = p.degree_in(n - 1);
        if (!idx || d >= best) idx = i, best = d;
    }
    if (!idx) return Chains{std::move(chain)};
    const GbPoly& p = chain.polys[*idx];
    for (const auto& [e, c] : p.terms)
        for (std::size_t j = 0; j < e.size(); ++j)
            if (j != n - 1 && e[j] != 0)
                return std::unexpected(SolverError::not_polynomial("expected univariate polynomial for factor split"));
    // The dense coefficient list and FLINT's square-free part and
    // factorisation all grow with the degree; refuse before allocating.
    if (best > poly::kMaxFactorDegree)
        return std::unexpected(SolverError::not_polynomial(
            "triangularize factorization: " + poly::FactorError::degree_too_large(poly::kMaxFactorDegree).display()));
    // Clears denominators, as the factorisation works on integers. For x^2/2 - 1/3 the list is
    // [-1/3, 0, 1/2], l becomes 6 and a becomes [-2, 0, 3]. Since l is a multiple of each
    // denominator, taking the numerator of v * l loses nothing.
    std::vector<mpq_class> c(best + 1);
    for (const auto& [e, v] : p.terms) c[e[n - 1]] = v;
    mpz_class l = 1;
    for (const mpq_class& v : c) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), v.get_den_mpz_t());
    std::vector<mpz_class> a;
    for (const mpq_class& v : c) a.push_back(mpq_class(v * l).get_num());
    while (a.size() > 1 && a.back() == 0) a.pop_back();
    poly::UniPoly u(flint::FlintPoly::from_integers(a), 0);
    // Repeated factors cannot split a chain, so they are removed first: (x - 1)^2 has the
    // square-free part x - 1, of degree 1, and the chain goes back as it came, square included.
    poly::UniPoly s = u.squarefree_part();
    if (s.degree() < 2) return Chains{std::move(chain)};
    auto f = s.factor_z();
    if (!f) return std::unexpected(SolverError::not_polynomial("triangularize factorization: " + f.error().display()));
    std::size_t nontrivial = 0;
    for (const auto& [g, e] : f->factors) nontrivial += g.degree() > 0;
    if (nontrivial < 2) return Chains{std::move(chain)};
    Chains out;
    // Distinct irreducible factors share no root, so the chains made here have no point in common.
    // Their polynomials for the other variables are plain copies.
    for (const auto& [g, e] : f->factors) {
        if (g.degree() <= 0) continue;
        GbPoly q = GbPoly::zero(n);
        for (std::int64_t i = 0; i <= g.degree(); ++i) {
            mpz_class gi = g.poly.coefficient(i).to_integer();
            if (gi == 0) continue;
            Monomial m(n, 0);
            m[n - 1] = static_cast<std::uint32_t>(i);
            q.terms.emplace(std::move(m), mpq_class(gi));
        }
        RegularChain next = chain;
        // An integer factor such as 2x - 1 has to become x - 1/2, because a chain holds monic
        // polynomials.
        next.polys[*idx] = GbPoly::make_monic(q, MonomialOrder::Lex);
        out.push_back(std::move(next));
    }
    return out;
}

}  // namespace

bool is_inconsistent(const std::vector<GbPoly>& b, std::size_t n) {
    if (b.size() != 1 || b[0].terms.size() != 1) return false;
    auto m = b[0].leading_monomial(MonomialOrder::Lex);
    return m && m->size() == n && std::all_of(m->begin(), m->end(), [](std::uint32_t x) { return x == 0; });
}

std::optional<std::size_t> main_variable(const GbPoly& p) {
    std::optional<std::size_t> v;
    // The bound i < *v lets a later term only lower the result: exponents [0, 1, 1] give 1, and a
    // following [1, 0, 0] lowers it to 0.
    for (const auto& [e, c] : p.terms)
        for (std::size_t i = 0; i < e.size() && (!v || i < *v); ++i)
            if (e[i] != 0) {
                v = i;
                break;
            }
    return v;
}

std::expected<RegularChain, SolverError> regular_chain_split(std::span<const GbPoly> polys, std::size_t n_vars,
                                                             MonomialOrder order, std::span<const std::string> names) {
    // One slot per main variable: a filled slot reveals a second polynomial with the same one, as
    // with x0^2 - 1 and x0*x1 - x1, and reading the slots in order yields the ascending chain.
    std::vector<std::optional<GbPoly>> slots(n_vars);
    for (const GbPoly& p : polys) {
        auto v = main_variable(p);
        // A nonzero constant is skipped just like zero, so the chain alone cannot show that a
        // system has no solution; triangularize_polys tests for that before it calls.
        if (!v) continue;
        if (*v >= n_vars) panic("regular_chain_split: polynomial outside the ring");
        if (slots[*v])
            return std::unexpected(
                SolverError::not_triangular(*v < names.size() ? names[*v] : fmt::format("x{}", *v)));
        slots[*v] = GbPoly::make_monic(p, order);
    }
    RegularChain out;
    out.n_vars = n_vars;
    for (auto& s : slots)
        if (s) out.polys.push_back(std::move(*s));
    return out;
}

std::expected<std::vector<RegularChain>, SolverError> triangularize_polys(std::vector<GbPoly> polys,
                                                                          std::span<const std::string> names) {
    const std::size_t n = names.size();
    if (n == 0) return Chains{};
    // The polynomials are not moved in, because the prime decomposition further down starts from
    // them again.
    auto basis = poly::groebner::GroebnerBasis::compute_lex_via_fglm(polys);
    if (!basis) return std::unexpected(SolverError::groebner_limit(basis.error().display()));
    const std::vector<GbPoly>& b = basis->polys;
    if (is_inconsistent(b, n)) return Chains{};
    auto chain = regular_chain_split(b, n, MonomialOrder::Lex, names);
    if (chain) return split_last_univariate(std::move(*chain));
    // A zero-dimensional basis that is not triangular splits into the bases
    // of its associated primes, each of which is triangular (Lazard): the
    // chains describe the same points.
    if (!ideal::is_zero_dimensional_ideal(b, MonomialOrder::Lex)) return std::unexpected(chain.error());
    auto primes = ideal::zero_dimensional_primes(polys, MonomialOrder::Lex);
    // If the decomposition fails, the caller gets the NotTriangular error of the first attempt,
    // not the reason for this failure.
    if (!primes) return std::unexpected(chain.error());
    Chains out;
    for (const auto& P : *primes) {
        auto c = regular_chain_split(P.polys, n, MonomialOrder::Lex, names);
        if (!c) return std::unexpected(c.error());
        auto split = split_last_univariate(std::move(*c));
        if (!split) return split;
        for (auto& s : *split) out.push_back(std::move(s));
    }
    return out;
}

std::expected<std::vector<RegularChain>, SolverError> triangularize(std::span<const kernel::ExprId> equations,
                                                                    std::span<const kernel::ExprId> variables,
                                                                    const kernel::ExprPool& pool) {
    if (variables.empty()) return Chains{};
    std::vector<GbPoly> polys;
    for (kernel::ExprId e : equations) {
        auto p = expr_to_poly(e, variables, variables.size(), pool);
        if (!p) return std::unexpected(equation_error(e, variables, std::move(p.error()), pool));
        polys.push_back(std::move(*p));
    }
    std::vector<std::string> names;
    for (kernel::ExprId v : variables) names.push_back(kernel::display(pool, v));
    return triangularize_polys(std::move(polys), names);
}

}  // namespace quenlith::solver
