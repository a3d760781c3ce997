/*
 * Computes an integral basis of the function field defined by q, one element for each degree in y,
 * by van Hoeij's method. Each new candidate is the last basis element times y. At the multiple
 * factors of the discriminant, a place step expands the basis and the candidate in local series
 * and solves a linear system for a combination that can be divided by the factor. Steps repeat
 * until none succeeds. A place that cannot be expanded completely ends the computation without a
 * basis, and pure radicals are first offered to a routine of their own.
 */
#include "integrate/algebraic/vanhoeij.hpp"

#include <algorithm>
#include <variant>

#include "puiseux/curve.hpp"
#include "puiseux/klocal_series.hpp"
#include "puiseux/local_series.hpp"
#include "puiseux/place.hpp"

namespace quenlith::integrate::algebraic {

namespace pz = puiseux;

namespace {

const field::RatFnField kQx{};

// What one place step gives: an improved candidate, nothing, or the news
// that the place could not be expanded completely (no maximal basis can be
// claimed then).
struct Incomplete {};
using Step = std::variant<std::monostate, AlgElem, Incomplete>;

// The degree of a denominator bounds its order at every root, so the result bounds the pole order,
// counted in x, of the coefficients at any finite place.
std::int64_t max_den_degree(std::span<const AlgElem> basis, const AlgElem& cand) {
    std::int64_t m = 0;
    auto scan = [&](const AlgElem& e) {
        for (const auto& c : e.coeffs) m = std::max(m, poly::qpoly_degree(c.den));
    };
    for (const auto& b : basis) scan(b);
    scan(cand);
    return m;
}

AlgElem scale_coeffs(const AlgElem& e, const RatFn& f) {
    AlgElem out;
    for (const auto& c : e.coeffs) out.coeffs.push_back(kQx.mul(c, f));
    return out;
}

// The least exponent present in any of the series, 0 when all are empty.
template <class Series>
std::int64_t min_exponent(std::span<const Series> series) {
    // Tells a minimum not yet set from a true 0; otherwise series that all begin above 0 would
    // report 0.
    bool any = false;
    std::int64_t mu = 0;
    for (const auto& s : series)
        if (!s.empty() && (!any || s.begin()->first < mu)) mu = s.begin()->first, any = true;
    return any ? mu : 0;
}

// Rational series of one place differ by t ↦ −t (the only rational root of
// unity besides 1); the places found must account for all n series.
bool places_account_for(const std::vector<pz::RationalBranch>& branches, std::int64_t n) {
    // For y² = x the branches y = t and y = −t have e = 2 and form one place: the second equals
    // the first under t ↦ −t and is skipped, so the total is 2 = n. For odd e the change t ↦ −t
    // does not preserve x = a + t^e, so no such pairs arise.
    std::vector<pz::LocalSeries> seen;
    std::int64_t total = 0;
    for (const auto& b : branches) {
        pz::LocalSeries s = pz::branch_series(b);
        pz::LocalSeries neg;
        for (const auto& [k, c] : s) neg[k] = k % 2 == 0 ? c : mpq_class(-c);
        if (b.ramification % 2 == 0 && std::find(seen.begin(), seen.end(), neg) != seen.end()) continue;
        seen.push_back(std::move(s));
        total += static_cast<std::int64_t>(b.ramification);
    }
    return total == n;
}

// Precision of the series at a place: enough for the t^(e−1) coefficient
// of an element with poles of order m_den to be exact.
std::int64_t series_precision(std::int64_t e, std::uint32_t order, std::int64_t m_den) {
    return std::max<std::int64_t>(e * (order + 3) + 4, 2 * e * m_den + 2 * e + 4);
}

// Looks for rational c_i such that (cand + Σ c_i·basis_i)/(x − a) has no pole over a. Since x − a
// = t^e, the t-coefficients of the numerator below t^e must vanish at each place, which is linear
// in the c_i. For y² = x³ at a = 0 with basis {1}, cand = y = t³ gives c = 0 and the step y/x.
// From y/x = t the condition at t^1 reads 0 = −1, so no further step exists.
Step rational_step(std::span<const QPoly> q, std::span<const pz::CurveTerm> terms, std::int64_t n, const mpq_class& a,
                   std::span<const AlgElem> basis, const AlgElem& cand) {
    const std::int64_t m_den = max_den_degree(basis, cand);
    const auto order = static_cast<std::uint32_t>(m_den + n + 3);
    auto branches = pz::curve_translate(terms, a, order);
    if (!places_account_for(branches, n)) return Incomplete{};
    std::int64_t big_e = 1;
    for (const auto& b : branches) {
        // A series known to too low an order could hide terms and make a condition look met.
        if (b.precision && *b.precision < order) return Incomplete{};
        big_e = std::max(big_e, static_cast<std::int64_t>(b.ramification));
    }
    const std::int64_t prec = series_precision(big_e, order, m_den);
    if (prec > pz::kMaxSeriesPrecision) return Incomplete{};
    const std::size_t d = basis.size();
    std::vector<std::vector<mpq_class>> rows;
    std::vector<mpq_class> rhs;
    for (const auto& br : branches) {
        const auto e = static_cast<std::int64_t>(br.ramification);
        const pz::LocalSeries y = pz::branch_series(br);
        std::vector<pz::LocalSeries> s;
        for (const auto& b : basis) s.push_back(pz::series_at_place(b.coeffs, a, e, prec, y));
        s.push_back(pz::series_at_place(cand.coeffs, a, e, prec, y));
        // Starts at the least exponent among all the elements, so that poles have to cancel as
        // well as the terms from t^0 on.
        for (std::int64_t k = min_exponent<pz::LocalSeries>(s); k < e; ++k) {
            std::vector<mpq_class> row(d);
            for (std::size_t i = 0; i < d; ++i)
                if (auto it = s[i].find(k); it != s[i].end()) row[i] = it->second;
            auto it = s[d].find(k);
            rows.push_back(std::move(row));
            rhs.push_back(it == s[d].end() ? mpq_class(0) : mpq_class(-it->second));
        }
    }
    auto sol = vanhoeij_linear_solve_q(std::move(rows), std::move(rhs), d);
    // Without a solution the candidate cannot be divided by x − a. This is an ordinary result,
    // unlike Incomplete, and the caller goes on to the next place.
    if (!sol) return {};
    // The dereference relies on the caller having already built a field from the same q.
    field::AlgField field = *AlgField::create(q);
    AlgElem next = cand;
    for (std::size_t i = 0; i < d; ++i)
        if ((*sol)[i] != 0) next = field.add(next, scale_coeffs(basis[i], RatFn::create(QPoly{(*sol)[i]}, QPoly{1})));
    next = scale_coeffs(next, RatFn::create(QPoly{1}, QPoly{-a, 1}));
    // The linear conditions speak only of the places over a, so the new element is also tested for
    // integrality as a whole. An unchanged element is no progress and is turned down.
    if (field::fpoly_eq(kQx, next.coeffs, cand.coeffs) || !is_integral_element(q, next)) return {};
    return next;
}

// The same search at the conjugate places over the roots α of an irreducible p of degree kdeg,
// done once in K_p = Q[z]/(p). The multiplier of a basis element is now a polynomial in x of
// degree below kdeg, which makes d·kdeg rational unknowns. The roots of p are simple, so p(α +
// t^e) begins at t^e and the conditions again run over the exponents below e.
Step nonlinear_step(std::span<const QPoly> q, std::span<const pz::CurveTerm> terms, std::int64_t n, const QPoly& p,
                    std::span<const AlgElem> basis, const AlgElem& cand) {
    const std::size_t kdeg = p.size() - 1;
    const pz::NumberField kp(field::Rational{}, p);
    const pz::NfElem alpha = pz::nf_generator(kp);
    const std::int64_t m_den = max_den_degree(basis, cand);
    const auto order = static_cast<std::uint32_t>(m_den + n + 3);
    auto [place_branches, lost] = pz::puiseux_series_at(terms, p, order);
    // Every series must have been followed inside K_p: then all n of them
    // are listed and the conditions are those of every place over p.
    if (lost > 0 || static_cast<std::int64_t>(place_branches.size()) != n) return Incomplete{};
    std::int64_t big_e = 1;
    for (const auto& pb : place_branches) {
        // All the arithmetic below takes place in K_p, so a branch with coefficients in another
        // field cannot be used.
        if (!poly::qpoly_eq(poly::qpoly_trim(pb.coefficient_field), p)) return Incomplete{};
        if (pb.branch.precision && *pb.branch.precision < order) return Incomplete{};
        big_e = std::max(big_e, static_cast<std::int64_t>(pb.branch.ramification));
    }
    const std::int64_t prec = series_precision(big_e, order, m_den);
    if (prec > pz::kMaxSeriesPrecision) return Incomplete{};
    const std::size_t d = basis.size();
    const std::size_t unknowns = d * kdeg;
    std::vector<std::vector<mpq_class>> rows;
    std::vector<mpq_class> rhs;
    for (const auto& pb : place_branches) {
        const auto e = static_cast<std::int64_t>(pb.branch.ramification);
        pz::KLocalSeries y;
        for (const auto& t : pb.branch.terms) {
            // Multiplying by the ramification turns the exponent in x − α into a whole exponent in
            // t: 3/2 with e = 2 becomes 3.
            mpq_class key = t.exponent * e;
            auto& slot = y[mpz_get_si(key.get_num_mpz_t())];
            slot = field::nf_add(kp, slot, t.coefficient);
        }
        std::erase_if(y, [](const auto& x) { return field::nf_is_zero(x.second); });
        // The place as a series, x = α + t^e. Its powers below stand for the monomials x^j of the
        // multipliers.
        pz::KLocalSeries x;
        if (!field::nf_is_zero(alpha)) x[0] = alpha;
        x[e] = kp.from_int(1);
        std::vector<pz::KLocalSeries> powers{{{0, kp.from_int(1)}}};
        for (std::size_t j = 1; j < kdeg; ++j) powers.push_back(pz::series_mul_k(kp, powers.back(), x, prec));
        std::vector<pz::KLocalSeries> t;
        for (const auto& b : basis) {
            const pz::KLocalSeries s = pz::series_at_place_k(kp, b, alpha, e, prec, y);
            for (std::size_t j = 0; j < kdeg; ++j) t.push_back(pz::series_mul_k(kp, powers[j], s, prec));
        }
        t.push_back(pz::series_at_place_k(kp, cand, alpha, e, prec, y));
        // The minimum is taken while the candidate is still the last entry of t, so that its own
        // poles get equations too. Only then is it split off as the right-hand side.
        const std::int64_t mu = min_exponent<pz::KLocalSeries>(t);
        const pz::KLocalSeries sc = std::move(t.back());
        t.pop_back();
        for (std::int64_t s = mu; s < e; ++s)
            for (std::size_t c = 0; c < std::max<std::size_t>(kdeg, 1); ++c) {
                std::vector<mpq_class> row;
                row.reserve(unknowns);
                for (const auto& ts : t) row.push_back(pz::series_coordinate_k(ts, s, c));
                rows.push_back(std::move(row));
                rhs.push_back(-pz::series_coordinate_k(sc, s, c));
            }
    }
    auto sol = vanhoeij_linear_solve_q(std::move(rows), std::move(rhs), unknowns);
    if (!sol) return {};
    field::AlgField field = *AlgField::create(q);
    AlgElem next = cand;
    for (std::size_t i = 0; i < d; ++i) {
        // Unknown i·kdeg + j belongs to x^j·basis_i, the order in which t was filled. With kdeg =
        // 2, entries 2 and 3 form the multiplier of basis[1].
        QPoly pi((*sol).begin() + static_cast<std::ptrdiff_t>(i * kdeg),
                 (*sol).begin() + static_cast<std::ptrdiff_t>((i + 1) * kdeg));
        pi = poly::qpoly_trim(std::move(pi));
        if (pi.empty()) continue;
        next = field.add(next, scale_coeffs(basis[i], RatFn::create(pi, QPoly{1})));
    }
    next = scale_coeffs(next, RatFn::create(QPoly{1}, p));
    if (field::fpoly_eq(kQx, next.coeffs, cand.coeffs) || !is_integral_element(q, next)) return {};
    return next;
}

}  // namespace

std::optional<std::vector<mpq_class>> vanhoeij_linear_solve_q(std::vector<std::vector<mpq_class>> rows,
                                                              std::vector<mpq_class> rhs, std::uint64_t unknowns) {
    // The value rows.size() marks a column without a pivot; that unknown is free and comes out as
    // 0. The single row (1, 1) with right side 3 gives the solution (3, 0).
    std::vector<std::size_t> pivot_of(unknowns, rows.size());
    std::size_t r = 0;
    for (std::size_t c = 0; c < unknowns && r < rows.size(); ++c) {
        std::size_t i = r;
        while (i < rows.size() && (c >= rows[i].size() || rows[i][c] == 0)) ++i;
        if (i == rows.size()) continue;
        std::swap(rows[i], rows[r]);
        std::swap(rhs[i], rhs[r]);
        const mpq_class inv = 1 / rows[r][c];
        for (auto& v : rows[r]) v *= inv;
        rhs[r] *= inv;
        // The column is cleared above the pivot as well as below it, so the pivot unknowns can be
        // read straight from rhs without back substitution.
        for (std::size_t j = 0; j < rows.size(); ++j) {
            if (j == r || c >= rows[j].size() || rows[j][c] == 0) continue;
            const mpq_class f = rows[j][c];
            const std::size_t w = std::min(rows[j].size(), rows[r].size());
            for (std::size_t k = 0; k < w; ++k) rows[j][k] -= f * rows[r][k];
            rhs[j] -= f * rhs[r];
        }
        pivot_of[c] = r;
        ++r;
    }
    // A row of zeros with a nonzero right side says 0 = c, so the system has no solution.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rhs[i] != 0 && std::all_of(rows[i].begin(), rows[i].end(), [](const mpq_class& v) { return v == 0; }))
            return std::nullopt;
    std::vector<mpq_class> x(unknowns);
    for (std::size_t c = 0; c < unknowns; ++c)
        if (pivot_of[c] < rows.size()) x[c] = rhs[pivot_of[c]];
    return x;
}

std::optional<std::vector<mpq_class>> rational_multiple_roots(const QPoly& d0) {
    const QPoly d = poly::qpoly_trim(d0);
    if (poly::qpoly_degree(d) < 2) return std::vector<mpq_class>{};
    // The repeated roots of d are the roots of gcd(d, d′): for d = x²·(x − 1) the gcd is x, so 0
    // is returned and 1 is not.
    const QPoly g = poly::qpoly_gcd(d, poly::qpoly_derivative(d));
    if (poly::qpoly_degree(g) < 1) return std::vector<mpq_class>{};
    return pz::qpoly_rational_roots(g);
}

std::optional<std::vector<AlgElem>> vanhoeij_integral_basis(std::span<const QPoly> q) {
    auto field = AlgField::create(q);
    if (!field) return std::nullopt;
    const std::int64_t n = field->degree();
    if (n <= 0 || static_cast<std::uint64_t>(n) > kMaxIntegralBasisDegree) return std::nullopt;
    const auto nu = static_cast<std::size_t>(n);
    // q = y^n − P has a direct construction. If that yields no basis, the general method below
    // takes over.
    if (q.size() == nu + 1 && q[nu] == QPoly{1}) {
        bool pure = true;
        for (std::size_t i = 1; i < nu; ++i)
            if (!poly::qpoly_trim(q[i]).empty()) pure = false;
        QPoly p = poly::qpoly_scale(q[0], mpq_class(-1));
        if (pure && !p.empty())
            if (auto basis = radical_integral_basis(static_cast<std::uint64_t>(n), p)) return basis;
    }
    std::vector<pz::CurveTerm> terms;
    for (std::size_t i = 0; i < q.size(); ++i)
        for (std::size_t j = 0; j < q[i].size(); ++j) {
            if (q[i][j] == 0) continue;
            if (i > pz::kMaxCurveDegree || j > pz::kMaxCurveDegree) return std::nullopt;
            terms.push_back({static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(i), q[i][j]});
        }
    // A factor p can enter the denominator of an integral element, written in powers of y, only if
    // p² divides this discriminant. The multiple factors are therefore the only places to visit.
    const QPoly disc = power_basis_discriminant(q);
    auto rational = rational_multiple_roots(disc);
    if (!rational) return std::nullopt;
    std::vector<QPoly> nonlinear;
    const std::int64_t deg_d = std::max<std::int64_t>(poly::qpoly_degree(disc), 0);
    if (deg_d >= 2) {
        const QPoly g = poly::qpoly_gcd(disc, poly::qpoly_derivative(disc));
        if (poly::qpoly_degree(g) >= 2) {
            auto factors = pz::qpoly_factor(disc);
            if (!factors) return std::nullopt;
            // The gcd with g reaches the full degree of an irreducible factor only when the factor
            // divides g, that is, when its square divides disc. Linear factors are left to
            // rational_step.
            for (const auto& f : *factors)
                if (f.degree >= 2 && poly::qpoly_degree(poly::qpoly_gcd(g, f.factor)) == static_cast<std::int64_t>(f.degree))
                    nonlinear.push_back(f.factor);
        }
    }
    std::vector<AlgElem> basis{field->from_int(1)};
    const std::size_t places = rational->size() + nonlinear.size();
    // Caps the accepted steps for one candidate so that the loop always ends. Two places and a
    // discriminant of degree 4 give 2·6 + 4 = 16.
    const std::size_t bound = (places == 0 ? 1 : places) * static_cast<std::size_t>(deg_d + 2) + 4;
    for (std::int64_t d = 1; d < n; ++d) {
        // Starting from the last element times y keeps the denominators already gained and gives
        // the d-th element degree d in y. Steps add only elements of lower degree, so the basis
        // stays triangular.
        AlgElem cand = field->mul(basis.back(), AlgElem::y());
        for (std::size_t accepted = 0; accepted < bound;) {
            bool improved = false;
            // Returns false only for Incomplete. A step that found nothing also returns true, and
            // improved tells it from a success.
            auto apply = [&](Step step) {
                if (std::holds_alternative<Incomplete>(step)) return false;
                if (auto* e = std::get_if<AlgElem>(&step)) {
                    cand = std::move(*e);
                    improved = true;
                }
                return true;
            };
            // A success starts the round again at the first rational place, since the changed
            // candidate may now be divisible there. The nonlinear factors get their turn only when
            // no rational place helped.
            for (const auto& a : *rational) {
                if (!apply(rational_step(q, terms, n, a, basis, cand))) return std::nullopt;
                if (improved) break;
            }
            if (!improved)
                for (const auto& p : nonlinear) {
                    if (!apply(nonlinear_step(q, terms, n, p, basis, cand))) return std::nullopt;
                    if (improved) break;
                }
            if (!improved) break;
            ++accepted;
        }
        basis.push_back(std::move(cand));
    }
    // A candidate that no step improved has not been through the integrality test yet, so the
    // whole basis is tested before it is returned.
    for (const auto& b : basis)
        if (!is_integral_element(q, b)) return std::nullopt;
    return basis;
}

}  // namespace quenlith::integrate::algebraic
