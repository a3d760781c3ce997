/*
 * Computes the residues of Σ w_i·y^i·dx on y^n = P(x) by expanding y in a local parameter t at a
 * place and reading off one series coefficient. Finite places are looked for over the rational
 * roots of P and of the weight denominators, infinite ones through w = 1/y and s = 1/x; both scans
 * also count how much ramification they covered. For n = 2, simple poles whose places are not
 * rational are handled in the number field of the pole factor. The completeness test joins these
 * three sources, and the remaining divisor functions reshape or sum the lists.
 */
#include "integrate/algebraic/residues.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "puiseux/curve.hpp"
#include "puiseux/local_series.hpp"

namespace quenlith::integrate::algebraic {

namespace pz = puiseux;

namespace {

using Places = std::vector<std::pair<mpq_class, ResiduePlace>>;

// What one scan found, and how much of the curve it looked at: for every
// x-value (or infinity) the ramifications of the branches whose residue was
// computed exactly add up in `covered`.
struct Scan {
    // Each place is paired with its y-coordinate, the constant term of the branch; at infinity the
    // pair holds 0.
    Places places;
    std::map<mpq_class, std::uint64_t> covered;
    std::uint64_t covered_at_infinity = 0;
    // Cleared when a size limit or a failed root search leaves x-values unexamined. An x-value
    // missing from the scan then proves nothing.
    bool candidates_known = true;
};

std::int64_t degree_of(const QPoly& p) { return poly::qpoly_degree(p); }

bool weights_within_bounds(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights) {
    // n and the degrees are narrowed to 32-bit exponents further on, so the limits have to be
    // tested first.
    if (n > pz::kMaxCurveDegree || degree_of(p) > static_cast<std::int64_t>(pz::kMaxCurveDegree)) return false;
    for (const auto& w : weights)
        if (degree_of(w.num) > static_cast<std::int64_t>(pz::kMaxCurveDegree) ||
            degree_of(w.den) > static_cast<std::int64_t>(pz::kMaxCurveDegree))
            return false;
    return true;
}

// The multiplicity of x = a as a root of a nonzero p.
std::int64_t order_at(QPoly p, const mpq_class& a) {
    p = poly::qpoly_trim(std::move(p));
    std::int64_t k = 0;
    while (p.size() > 1) {
        // Synthetic division by x − a, top coefficient first.
        QPoly q(p.size() - 1);
        mpq_class acc = 0;
        for (std::size_t i = p.size(); i-- > 1;) {
            acc = acc * a + p[i];
            q[i - 1] = acc;
        }
        // acc·a + p[0] is the remainder p(a). For p = x² − 1 and a = 1 the first pass has
        // remainder 0 and leaves x + 1, the second has remainder 2, so the order is 1.
        if (acc * a + p[0] != 0) break;
        p = std::move(q);
        ++k;
    }
    return k;
}

// Processes the 1st, (e+1)-th, … branch of each ramification e: the other
// branches of a ramified place are its conjugates under t ↦ ζ·t.
struct ECount {
    std::map<std::uint64_t, std::uint64_t> seen;
    bool take(std::uint64_t e) {
        std::uint64_t& c = seen[e];
        // The test uses the count before this branch: for e = 2 the counts 0, 1, 2, 3 give take,
        // skip, take, skip. The max keeps a ramification of 0 from dividing by zero.
        const bool t = c % std::max<std::uint64_t>(e, 1) == 0;
        ++c;
        return t;
    }
};

std::int64_t as_i64(std::uint64_t v) { return static_cast<std::int64_t>(v); }

Scan scan_finite(std::uint64_t n, const QPoly& p0, std::span<const RatFn> weights) {
    Scan scan;
    if (n <= 1) return scan;
    if (!weights_within_bounds(n, p0, weights)) {
        scan.candidates_known = false;
        return scan;
    }
    const QPoly p = poly::qpoly_trim(p0);
    // The curve as y^n − P(x) = 0, each term given as x-exponent, y-exponent and coefficient.
    std::vector<pz::CurveTerm> curve{{0, static_cast<std::uint32_t>(n), mpq_class(1)}};
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] != 0) curve.push_back({static_cast<std::uint32_t>(i), 0, -p[i]});
    std::set<mpq_class> candidates;
    auto add_roots = [&](const QPoly& q) {
        auto roots = pz::qpoly_rational_roots(q);
        if (!roots) {
            scan.candidates_known = false;
            return;
        }
        candidates.insert(roots->begin(), roots->end());
    };
    // y is integral over Q[x], so over finite x a pole can come only from a weight denominator.
    // The roots of P are added because branches may ramify there.
    add_roots(p);
    std::int64_t d = 0;
    for (const auto& w : weights) {
        add_roots(w.den);
        d = std::max(d, degree_of(w.den));
    }
    const auto order = static_cast<std::uint32_t>(d + as_i64(n) + 3);
    for (const auto& a : candidates) {
        // The deepest pole of a weight at a sets the precision at which the
        // t^(−e) coefficient of the series is exact.
        std::int64_t pole = 0;
        for (const auto& w : weights)
            if (!w.num.empty()) pole = std::max(pole, order_at(w.den, a));
        auto branches = pz::curve_translate(curve, a, order);
        ECount count;
        for (std::size_t b = 0; b < branches.size(); ++b) {
            const auto& br = branches[b];
            const std::uint64_t eu = br.ramification;
            if (!count.take(eu)) continue;
            const std::int64_t e = as_i64(eu);
            // x − a = t^e, so a pole of a given order in x has e times that order in t.
            const std::int64_t vd = e * pole;
            const std::int64_t prec = std::max(2 * e + 4, 2 * vd + 2);
            // A branch passed over here or by the next precision test is not added to covered, so
            // the completeness test sees the gap.
            if (prec > pz::kMaxSeriesPrecision) continue;
            // y's series is used to t-order e·precision; below V_d − e + 1 the
            // residue would take in unknown terms.
            if (br.precision && *br.precision * e < mpq_class(vd - e + 1)) continue;
            pz::LocalSeries s = pz::series_at_place(weights, a, e, prec, pz::branch_series(br));
            // Counted before the residue is looked up, so that a place with residue 0 still counts
            // as examined. On y² = P a full count is 2: two branches with e = 1, or one taken with
            // e = 2.
            scan.covered[a] += eu;
            auto it = s.find(-e);
            if (it == s.end()) continue;
            // From x = a + t^e follows dx = e·t^(e−1)·dt, so the t^(−1) coefficient of the form is
            // e times the t^(−e) coefficient of the sum. For 1/x on y² = x at 0, e = 2 and 1/x =
            // t^(−2), which gives residue 2.
            mpq_class residue = mpq_class(e) * it->second;
            mpq_class y = 0;
            for (const auto& t : br.terms)
                if (t.exponent == 0) {
                    y = t.coefficient;
                    break;
                }
            scan.places.emplace_back(std::move(y), ResiduePlace{a, std::move(residue), b, e, false});
        }
    }
    return scan;
}

Scan scan_infinite(std::uint64_t n, const QPoly& p0, std::span<const RatFn> weights) {
    Scan scan;
    if (!weights_within_bounds(n, p0, weights) || n == 0) {
        scan.candidates_known = false;
        return scan;
    }
    const QPoly p = poly::qpoly_trim(p0);
    if (p.empty()) return scan;
    const std::int64_t big_d = degree_of(p);
    const std::int64_t nn = as_i64(n);
    std::int64_t dmax = 0, top = 0, excess = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i].num.empty()) continue;
        const std::int64_t dn = degree_of(weights[i].num), dd = degree_of(weights[i].den);
        dmax = std::max({dmax, dn, dd});
        // The loop ascends, so top ends as the highest power of y with a nonzero weight. excess
        // starts at 0 and therefore records only growth at infinity.
        top = static_cast<std::int64_t>(i);
        excess = std::max(excess, dn - dd);
    }
    // With s = 1/x = t^e the series of w = 1/y starts at t^(e·D/n); a weight
    // of numerator degree Dn needs its reciprocal denominator e·Dn orders past
    // t^e, and y^i loses (i − 1)·e·D/n orders in its product.
    const std::int64_t order = std::max(big_d + nn + dmax + 4, 3 + (top + 1) * big_d + dmax + excess);
    auto branches = curve_at_infinity_branches(n, p, static_cast<std::uint32_t>(order));
    ECount count;
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& br = branches[b];
        const std::uint64_t eu = br.ramification;
        if (!count.take(eu)) continue;
        const std::int64_t e = as_i64(eu);
        pz::LocalSeries ws = pz::branch_series(br);
        if (ws.empty()) continue;
        // vw is the order of w in t, so y = 1/w begins at t^(−vw).
        const std::int64_t vw = ws.begin()->first;
        const std::int64_t prec = std::max(e * (2 * big_d + 2) + 8, 2 * e + 1 + e * dmax + (top + 2) * vw);
        if (prec > pz::kMaxSeriesPrecision) continue;
        // w is known up to t-order e·precision. Passing to y^i = w^(−i) loses (i + 1)·vw orders
        // and a growing weight up to e·excess more; the t^e coefficient must still lie below the
        // first unknown term.
        if (br.precision && *br.precision * e < mpq_class(e + 1 + (top + 1) * vw + e * excess)) continue;
        auto ys = pz::series_inverse(ws, prec);
        if (!ys) continue;
        pz::LocalSeries s;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (weights[i].num.empty()) continue;
            // x = t^(−e) sends x^k to t^(−k·e): for e = 2, x² + 1 becomes t^(−4) + 1.
            auto at_infinity = [&](const QPoly& q) {
                pz::LocalSeries out;
                for (std::size_t k = 0; k < q.size(); ++k)
                    if (q[k] != 0 && -as_i64(k) * e < prec) out[-as_i64(k) * e] = q[k];
                return out;
            };
            pz::LocalSeries num = at_infinity(weights[i].num);
            auto inv = pz::series_inverse(at_infinity(weights[i].den), prec);
            pz::LocalSeries j = inv ? pz::series_mul(num, *inv, prec) : pz::LocalSeries{};
            pz::LocalSeries ypow{{0, mpq_class(1)}};
            for (std::size_t r = 0; r < i; ++r) ypow = pz::series_mul(ypow, *ys, prec);
            for (const auto& [k, c] : pz::series_mul(j, ypow, prec)) s[k] += c;
            // Cancelled terms have to go: a zero left at t^e would list a place with residue 0,
            // which ResiduePlace rules out.
            std::erase_if(s, [](const auto& x) { return x.second == 0; });
        }
        scan.covered_at_infinity += eu;
        auto it = s.find(e);
        if (it == s.end()) continue;
        // With x = t^(−e), dx = −e·t^(−e−1)·dt, so the residue is −e times the t^e coefficient.
        // For 1/x on y² = x² + 1 each of the two places has e = 1 and 1/x = t, hence residue −1.
        scan.places.emplace_back(mpq_class(0), ResiduePlace{mpq_class(0), -mpq_class(e) * it->second, b, e, true});
    }
    return scan;
}

std::vector<ResiduePlace> drop_y(Places places) {
    std::vector<ResiduePlace> out;
    out.reserve(places.size());
    for (auto& [y, place] : places) out.push_back(std::move(place));
    return out;
}

// Needs v in lowest terms; then v is a square exactly when numerator and denominator both are: 4/9
// passes, 2/9 does not.
bool is_rational_square(const mpq_class& v) {
    return sgn(v) >= 0 && mpz_perfect_square_p(v.get_num_mpz_t()) && mpz_perfect_square_p(v.get_den_mpz_t());
}

// The monic irreducible factors of a pole denominator, x first when it
// divides: qpoly_factor leaves x out, and a pole at 0 is a pole like any
// other.
std::optional<std::vector<pz::QFactor>> pole_factors(const QPoly& den) {
    auto factors = pz::qpoly_factor(den);
    if (!factors || den.empty() || den[0] != 0) return factors;
    factors->insert(factors->begin(), pz::QFactor{QPoly{0, 1}, 1});
    return factors;
}

// The class of a in Q[z]/(f), represented by the remainder of a on division by f.
NfElem reduce_mod(const QPoly& a, const QPoly& f) {
    return field::fpoly_divrem(field::Rational{}, a, f).second;
}

}  // namespace

// Putting x = 1/s and y = 1/w into y^n = P(x) and multiplying by w^n·s^D, with D = deg P, gives Σ
// p_k·s^(D−k)·w^n − s^D = 0. For P = x² + 1 and n = 2 this is w²·(1 + s²) − s² = 0, with the
// branches w = ±s·(1 + …). A zero P or an n past the limit gives an empty list.
std::vector<pz::RationalBranch> curve_at_infinity_branches(std::uint64_t n, const QPoly& p0, std::uint32_t order) {
    const QPoly p = poly::qpoly_trim(p0);
    if (p.empty() || n > pz::kMaxCurveDegree) return {};
    const auto big_d = static_cast<std::uint32_t>(p.size() - 1);
    std::vector<pz::CurveTerm> terms;
    for (std::uint32_t k = 0; k <= big_d; ++k)
        if (p[k] != 0) terms.push_back({big_d - k, static_cast<std::uint32_t>(n), p[k]});
    terms.push_back({big_d, 0, mpq_class(-1)});
    return pz::rational_branches_at_origin(terms, order);
}

Places residue_divisor_finite(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights) {
    return scan_finite(n, p, weights).places;
}

Places residue_divisor_infinite(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights) {
    return scan_infinite(n, p, weights).places;
}

Places residue_divisor(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights) {
    Places out = residue_divisor_finite(n, p, weights);
    for (auto& e : residue_divisor_infinite(n, p, weights)) out.push_back(std::move(e));
    return out;
}

std::vector<ResiduePlace> residue_divisor_finite_places(std::uint64_t n, const QPoly& p,
                                                        std::span<const RatFn> weights) {
    return drop_y(residue_divisor_finite(n, p, weights));
}

std::vector<ResiduePlace> residue_divisor_infinite_places(std::uint64_t n, const QPoly& p,
                                                          std::span<const RatFn> weights) {
    return drop_y(residue_divisor_infinite(n, p, weights));
}

std::vector<ResiduePlace> residue_divisor_places(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights) {
    return drop_y(residue_divisor(n, p, weights));
}

mpq_class divisor_residue_sum(std::span<const ResiduePlace> places) {
    mpq_class s = 0;
    for (const auto& pl : places) s += pl.residue;
    return s;
}

mpq_class residue_divisor_defect(std::uint64_t n, const QPoly& p, std::span<const RatFn> weights) {
    mpq_class total = 0;
    for (const auto& [y, pl] : residue_divisor(n, p, weights)) total += pl.residue;
    // Two conjugate places add up to (a + b·√P(α)) + (a − b·√P(α)) = 2a, and the trace sums a over
    // the roots α of the factor. For 1/x on y² = x + 2 the factor x has a = 1 and adds 2, which
    // cancels the residue −2 at infinity.
    for (const auto& r : log_part_residues(n, p, weights))
        total += 2 * field::nf_trace(field::NumberField(field::Rational{}, r.factor), r.a_residue);
    return total;
}

std::vector<LogPartResidue> log_part_residues(std::uint64_t n, const QPoly& p0, std::span<const RatFn> weights) {
    if (n != 2) return {};
    const QPoly p = poly::qpoly_trim(p0);
    const RatFn zero = RatFn::from_i64(0);
    // A missing weight counts as zero. The zero is a named object so that the references stay
    // valid for the whole function.
    const RatFn& a = weights.size() > 0 ? weights[0] : zero;
    const RatFn& b = weights.size() > 1 ? weights[1] : zero;
    const QPoly da = a.num.empty() ? poly::qpoly_one() : a.den;
    const QPoly db = b.num.empty() ? poly::qpoly_one() : b.den;
    // The least common denominator of A and B. A zero weight was given denominator 1 above, so it
    // adds no poles.
    const QPoly d = poly::qpoly_divrem(poly::qpoly_mul(da, db), poly::qpoly_gcd(da, db)).first;
    if (degree_of(d) <= 0) return {};
    const QPoly dd = poly::qpoly_derivative(d);
    // Only for a squarefree d is the residue at a root α equal to N(α)/d′(α), with N the numerator
    // over d. A repeated factor anywhere in d gives an empty list.
    if (degree_of(poly::qpoly_gcd(d, dd)) > 0) return {};
    const QPoly na = poly::qpoly_mul(a.num, poly::qpoly_divrem(d, da).first);
    const QPoly nb = poly::qpoly_mul(b.num, poly::qpoly_divrem(d, db).first);
    auto factors = pole_factors(d);
    if (!factors) return {};
    std::vector<LogPartResidue> out;
    for (auto& f : *factors) {
        // The factor is irreducible, so a common factor means it divides P. There y vanishes and
        // no pair of places ±√P(α) exists.
        if (degree_of(poly::qpoly_gcd(f.factor, p)) > 0) continue;
        // A monic linear factor x + c has the root −c. When P is a rational square there, both
        // places are rational and belong to the finite scan; listing them here too would count
        // them twice in the defect.
        if (f.degree == 1 && is_rational_square(poly::qpoly_eval(p, -f.factor[0]))) continue;
        field::NumberField k(field::Rational{}, f.factor);
        auto inv = field::nf_inverse(k, reduce_mod(dd, f.factor));
        if (!inv) continue;
        NfElem ar = field::nf_mul(k, reduce_mod(na, f.factor), *inv);
        NfElem br = field::nf_mul(k, reduce_mod(nb, f.factor), *inv);
        out.push_back({std::move(f.factor), std::move(ar), std::move(br), f.degree});
    }
    return out;
}

bool residue_divisor_is_complete(std::uint64_t n, const QPoly& p0, std::span<const RatFn> weights) {
    if (n != 2) return false;
    const QPoly p = poly::qpoly_trim(p0);
    if (p.empty()) return false;
    // Only forms B·y·dx are judged, because y ↦ −y sends them to their negative and the arguments
    // about fixed places below rest on that.
    if (!weights.empty() && !weights[0].num.empty()) return false;
    for (std::size_t i = 2; i < weights.size(); ++i)
        if (!weights[i].num.empty()) return false;
    if (weights.size() < 2 || weights[1].num.empty()) return true;
    const RatFn& b = weights[1];
    if (!weights_within_bounds(n, p, weights)) return false;
    const Scan finite = scan_finite(n, p, weights);
    if (!finite.candidates_known) return false;
    const std::vector<LogPartResidue> listed = log_part_residues(n, p, weights);
    auto is_listed = [&](const QPoly& f) {
        return std::any_of(listed.begin(), listed.end(), [&](const LogPartResidue& r) { return poly::qpoly_eq(r.factor, f); });
    };
    // A root of P of odd multiplicity carries one place, fixed by y ↦ −y,
    // which sends B·y·dx to its negative: the residue there is 0. Under a
    // root of even multiplicity the two places are swapped and their
    // residues are opposite, not zero.
    auto odd_under_p = [&](const QPoly& f) {
        std::int64_t m = 0;
        QPoly q = p;
        // Counts how often f divides P. The loop ends because a zero P was turned away at the top:
        // once the quotient has a lower degree than f, it is itself the nonzero remainder.
        for (;;) {
            auto [quo, rem] = poly::qpoly_divrem(q, f);
            if (!rem.empty()) break;
            q = std::move(quo);
            ++m;
        }
        return m % 2 == 1;
    };
    auto factors = pole_factors(b.den);
    if (!factors) return false;
    for (const auto& f : *factors) {
        if (odd_under_p(f.factor)) continue;
        if (f.degree == 1) {
            auto it = finite.covered.find(-f.factor[0]);
            // 2 is the full sum of ramifications over one x-value on y² = P.
            if (it != finite.covered.end() && it->second == 2) continue;
        }
        if (is_listed(f.factor)) continue;
        return false;
    }
    // For odd deg P the single place at infinity is fixed by y ↦ −y, so its residue is 0. For even
    // degree B·y behaves like x^pole, and dx = −ds/s² allows a residue from pole = −1 upwards.
    // With deg P = 2, B = 1/x gives pole 0 and needs both places expanded, while B = 1/x³ gives −2
    // and needs neither.
    if (degree_of(p) % 2 == 0) {
        const std::int64_t pole = degree_of(b.num) - degree_of(b.den) + degree_of(p) / 2;
        if (pole > -2 && scan_infinite(n, p, weights).covered_at_infinity != 2) return false;
    }
    return true;
}

}  // namespace quenlith::integrate::algebraic
