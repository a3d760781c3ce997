/*
 * Expands the branches y(x) of a polynomial curve near a rational x as series in fractional powers
 * of x with rational coefficients. curve_translate moves the point to x = 0 and hands over to
 * rational_branches_at_origin, which takes the rational roots of the curve at x = 0 as constant
 * terms and lets rational_newton_branches add one term per level of recursion. A term pairs the
 * exponent of a Newton polygon edge with a rational root of that edge's polynomial; the curve is
 * then rewritten for the rest of the series. Polynomials are cleared of denominators and factored
 * by FLINT, and a failed factorisation stays distinct from finding no root.
 */
#include "puiseux/curve.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "flint/factor.hpp"
#include "flint/poly.hpp"
#include "poly/limits.hpp"
#include "puiseux/branch_terms.hpp"
#include "puiseux/newton.hpp"

namespace quenlith::puiseux {

using poly::kMaxFactorCoefficientBits;
using poly::kMaxFactorDegree;

namespace {

// mpz_import reads the eight bytes in native order, so the result does not depend on the width of
// unsigned long.
mpq_class rational_of(std::uint64_t v) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, -1, sizeof v, 0, 0, &v);
    return mpq_class(z);
}

// Lowest and highest nonzero index, none for the zero polynomial.
std::optional<std::pair<std::size_t, std::size_t>> support(std::span<const mpq_class> p) {
    std::size_t top = p.size();
    while (top > 0 && p[top - 1] == 0) --top;
    if (top == 0) return std::nullopt;
    std::size_t low = 0;
    while (p[low] == 0) ++low;
    return std::make_pair(low, top - 1);
}

// The integer polynomial L·p/x^low, or none past the factorisation bounds.
std::optional<std::vector<mpz_class>> integer_part(std::span<const mpq_class> p, std::size_t low, std::size_t top) {
    if (top - low > kMaxFactorDegree) return std::nullopt;
    // The lcm of the denominators makes each product below an integer, so its numerator is the
    // whole value: 1/2 + x/3 gives l = 6 and the list 3, 2.
    mpz_class l = 1;
    for (std::size_t i = low; i <= top; ++i) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), p[i].get_den_mpz_t());
    std::vector<mpz_class> b;
    b.reserve(top - low + 1);
    for (std::size_t i = low; i <= top; ++i) {
        mpq_class v = p[i] * l;
        b.push_back(v.get_num());
        if (mpz_sizeinbase(b.back().get_mpz_t(), 2) > kMaxFactorCoefficientBits) return std::nullopt;
    }
    return b;
}

// Only the factors with their multiplicities are passed on. The other half of the result is
// dropped, which suits callers that use ratios of a factor's coefficients.
std::optional<std::vector<std::pair<flint::FlintPoly, std::uint32_t>>> factor_integer_poly(
    const std::vector<mpz_class>& b) {
    auto f = flint::FlintPoly::from_integers(b).factor();
    if (!f) return std::nullopt;
    return std::move(f->second);
}

// A divisor's place in the order 1, n, 2, n/2, …: the smaller cofactor, then
// whether d is the larger one.
std::pair<mpz_class, int> divisor_rank(const mpz_class& d, const mpz_class& n) {
    // For n = 12 the divisors 2 and 6 share the smaller cofactor 2 and rank (2, 0) and (2, 1), so
    // the sorted list is 1, 12, 2, 6, 3, 4. The division is exact only when d divides n.
    mpz_class co = n / d;
    return {d < co ? d : co, d > co ? 1 : 0};
}

}  // namespace

mpz_class binomial_integer(std::uint32_t n, std::uint32_t k) {
    if (k > n) return 0;
    mpz_class r;
    mpz_bin_uiui(r.get_mpz_t(), n, k);
    return r;
}

std::optional<std::vector<mpz_class>> integer_divisors(const mpz_class& n) {
    mpz_class a = abs(n);
    if (a == 0 || a == 1) return std::vector<mpz_class>{mpz_class(1)};
    if (mpz_sizeinbase(a.get_mpz_t(), 2) > kMaxDivisorBits) return std::nullopt;
    // Where the factorisation's sieve has no room, the divisors stay unknown.
    auto rec = flint::factor_integer(a);
    if (!rec) return std::nullopt;
    // The number of divisors is the product of k + 1 over the primes. It is checked after each
    // factor, before a list is built, so an oversized list costs no memory.
    std::uint64_t count = 1;
    for (const auto& [p, k] : *rec) {
        count *= k + 1;
        if (count > kMaxDivisorCount) return std::nullopt;
    }
    std::vector<mpz_class> divs{mpz_class(1)};
    divs.reserve(count);
    for (const auto& [p, k] : *rec) {
        // Only the entries present before this prime are multiplied by its powers, so no divisor
        // appears twice. For 12, the list {1} grows to {1, 2, 4} and then to {1, 2, 4, 3, 6, 12}.
        const std::size_t base = divs.size();
        mpz_class pk = 1;
        for (std::uint64_t e = 1; e <= k; ++e) {
            pk *= p;
            for (std::size_t j = 0; j < base; ++j) divs.push_back(divs[j] * pk);
        }
    }
    std::sort(divs.begin(), divs.end(),
              [&](const mpz_class& x, const mpz_class& y) { return divisor_rank(x, a) < divisor_rank(y, a); });
    return divs;
}

std::optional<std::vector<mpq_class>> qpoly_rational_roots(std::span<const mpq_class> p) {
    auto sup = support(p);
    if (!sup) return std::vector<mpq_class>{};
    auto [low, top] = *sup;
    std::vector<mpq_class> roots;
    // A positive lowest index means that x divides p, so 0 is a root. integer_part strips that
    // power, hence the factors below yield only nonzero roots and b0 is not zero.
    if (low > 0) roots.emplace_back(0);
    if (low == top) return roots;
    auto b = integer_part(p, low, top);
    if (!b) return std::nullopt;
    auto factors = factor_integer_poly(*b);
    if (!factors) return std::nullopt;
    // The factorisation finds every root; the sort restores the order in
    // which the divisor search would meet them. ±P/Q is first met at
    // (k·P, k·Q) with k one of the two extreme common cofactors.
    const mpz_class b0 = abs(b->front()), bm = abs(b->back());
    using Key = std::tuple<std::pair<mpz_class, int>, std::pair<mpz_class, int>, int>;
    std::vector<std::pair<Key, mpq_class>> found;
    for (const auto& [f, mult] : *factors) {
        // A rational root corresponds to a linear factor c0 + c1·x and equals -c0/c1. The
        // multiplicity is ignored, so a repeated root is listed once.
        if (f.degree() != 1) continue;
        mpq_class r(-f.coefficient(0).to_integer(), f.coefficient(1).to_integer());
        r.canonicalize();
        const mpz_class pn = abs(r.get_num()), qd = r.get_den();
        // P divides b0 and Q divides bm, so both quotients are exact, and the k for which k·P and
        // k·Q still divide them are the divisors of g. For -6 + 2x the root 3 has g = 2: 6/2 is
        // met before 3/1, because 6 ranks (1, 1) and 3 ranks (2, 1).
        mpz_class g;
        mpz_class c0 = b0 / pn, cm = bm / qd;
        mpz_gcd(g.get_mpz_t(), c0.get_mpz_t(), cm.get_mpz_t());
        Key best;
        bool have = false;
        for (const mpz_class& k : {mpz_class(1), g}) {
            Key key{divisor_rank(k * pn, b0), divisor_rank(k * qd, bm), sgn(r) < 0 ? 1 : 0};
            if (!have || key < best) best = key, have = true;
        }
        found.emplace_back(std::move(best), std::move(r));
    }
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [key, r] : found) roots.push_back(std::move(r));
    return roots;
}

std::optional<std::vector<QFactor>> qpoly_factor(std::span<const mpq_class> p) {
    auto sup = support(p);
    if (!sup) return std::vector<QFactor>{};
    auto [low, top] = *sup;
    // A single power of x has no factor besides x, which this function leaves out, so callers must
    // treat the root 0 themselves.
    if (low == top) return std::vector<QFactor>{};
    auto b = integer_part(p, low, top);
    if (!b) return std::nullopt;
    auto factors = factor_integer_poly(*b);
    if (!factors) return std::nullopt;
    std::vector<QFactor> out;
    for (const auto& [f, mult] : *factors) {
        const std::int64_t d = f.degree();
        if (d < 1) continue;
        QPoly q;
        q.reserve(static_cast<std::size_t>(d) + 1);
        for (std::int64_t i = 0; i <= d; ++i) q.emplace_back(f.coefficient(i).to_integer());
        // Dividing by the leading coefficient makes the factor monic, so callers can read the root
        // of a linear one as minus its constant term: 3 + 2x becomes 3/2 + x, with root -3/2.
        const mpq_class lead = q.back();
        for (auto& c : q) c /= lead;
        out.push_back({std::move(q), static_cast<std::uint64_t>(d)});
    }
    return out;
}

QPoly qdegree_map_to_qpoly(const QDegreeMap& map) {
    if (map.empty()) return {};
    // Degrees missing from the map stay 0 in the dense list. The size is computed as size_t so
    // that adding 1 cannot wrap in 32 bits.
    QPoly out(std::size_t{map.rbegin()->first} + 1);
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

QCurve qcurve_from_terms(std::span<const CurveTerm> curve) {
    QCurve f;
    for (const auto& t : curve) {
        if (t.coefficient == 0) continue;
        // Terms with equal exponents are added up, and those that cancel are erased afterwards. A
        // leftover zero could otherwise be mistaken for the lowest power of x.
        f[CurveExponent{mpq_class(t.x_degree), t.y_degree}] += t.coefficient;
    }
    std::erase_if(f, [](const auto& e) { return e.second == 0; });
    return f;
}

void qcurve_drop_x_power(QCurve& curve) {
    if (curve.empty()) return;
    // The first key supplies the smallest x exponent, so the map must be ordered by x first and
    // hold no zero coefficients. Afterwards the curve has a term free of x.
    const mpq_class m = curve.begin()->first.x_exponent;
    if (m == 0) return;
    QCurve out;
    for (auto& [k, v] : curve) out.emplace(CurveExponent{k.x_exponent - m, k.y_degree}, std::move(v));
    curve = std::move(out);
}

// Replaces y by y + r, which moves a branch through y = r to y = 0. With r = 3, y^2 becomes y^2 +
// 6y + 9, built from s = 2 down to s = 0 while rp grows through 1, 3, 9.
QCurve qcurve_shift_y(const QCurve& curve, const mpq_class& r) {
    if (r == 0) return curve;
    QCurve out;
    for (const auto& [k, c] : curve) {
        mpq_class rp = 1;  // r^(j − s), s running down from j
        for (std::uint32_t s = k.y_degree + 1; s-- > 0;) {
            mpq_class v = c * mpq_class(binomial_integer(k.y_degree, s)) * rp;
            if (v != 0) out[CurveExponent{k.x_exponent, s}] += v;
            rp *= r;
        }
    }
    std::erase_if(out, [](const auto& e) { return e.second == 0; });
    return out;
}

// Replaces y by x^gamma·(c + y), so that the new y is the relative remainder after the term
// c·x^gamma. For y^2 - x^3 with gamma = 3/2 and c = 1 this gives x^3·(2y + y^2), and dropping x^3
// leaves 2y + y^2.
QCurve qcurve_substitute_branch(const QCurve& curve, const mpq_class& gamma, const mpq_class& c) {
    QCurve out;
    for (const auto& [k, a] : curve) {
        const mpq_class e = k.x_exponent + gamma * k.y_degree;
        mpq_class cp = 1;
        for (std::uint32_t s = k.y_degree + 1; s-- > 0;) {
            mpq_class v = a * mpq_class(binomial_integer(k.y_degree, s)) * cp;
            if (v != 0) out[CurveExponent{e, s}] += v;
            cp *= c;
        }
    }
    // Cancelled terms must go before the power of x is dropped. When c is a root of the edge
    // polynomial the lowest constant term cancels, and its exponent must not count as the minimum.
    std::erase_if(out, [](const auto& e) { return e.second == 0; });
    qcurve_drop_x_power(out);
    return out;
}

// Finds the branches that vanish at x = 0, with exponents relative to the curve passed in and
// `bound` as the precision left. For y - x - x^2 the first level gives x and the remainder curve y
// - x; that gives x again, and shifting its exponent by 1 yields x + x^2, which is exact.
std::vector<QPartialBranch> rational_newton_branches(const QCurve& curve, const mpq_class& bound,
                                                     std::uint32_t depth) {
    QCurve f;
    for (const auto& [k, v] : curve)
        if (v != 0) f.emplace(k, v);
    if (f.empty()) return {QPartialBranch{{}, true}};
    if (depth > kMaxPuiseuxDepth) return {QPartialBranch{{}, false, true}};
    std::vector<QPartialBranch> out;
    std::uint32_t j0 = std::numeric_limits<std::uint32_t>::max();
    for (const auto& [k, v] : f) j0 = std::min(j0, k.y_degree);
    // A common factor y^j0 means that y = 0 solves the curve exactly. It is reported once whatever
    // j0 is, then divided out so that the polygon describes the other branches.
    if (j0 > 0) {
        out.push_back(QPartialBranch{{}, true});
        QCurve g;
        for (auto& [k, v] : f) g.emplace(CurveExponent{k.x_exponent, k.y_degree - j0}, std::move(v));
        f = std::move(g);
    }
    std::vector<CurveExponent> keys;
    keys.reserve(f.size());
    for (const auto& [k, v] : f) keys.push_back(k);
    for (auto& edge : newton_polygon(keys)) {
        // Only positive exponents continue a branch through the origin; the constant term was
        // already split off by the caller.
        if (edge.gamma <= 0) continue;
        QDegreeMap h;
        for (auto& [k, v] : collect_edge_terms(std::move(edge.points), f)) h[k.y_degree] += v;
        auto roots = qpoly_rational_roots(qdegree_map_to_qpoly(h));
        // Past the factorisation bounds the edge cannot be followed: the
        // branches through it end here, not exact.
        if (!roots) {
            out.push_back(QPartialBranch{{}, false, true});
            continue;
        }
        for (const auto& c : *roots) {
            // A zero coefficient would add no term and leave the remainder at the same exponent,
            // so it is not followed.
            if (c == 0) continue;
            const mpq_class rest = bound - edge.gamma;
            // The term is kept although its exponent reaches the bound.
            // rational_branches_at_origin removes it when it applies the precision.
            if (rest <= 0) {
                out.push_back(QPartialBranch{{QSeriesTerm{edge.gamma, c}}, false});
                continue;
            }
            QCurve g = qcurve_substitute_branch(f, edge.gamma, c);
            for (auto& sub : rational_newton_branches(g, rest, depth + 1)) {
                QPartialBranch b{{QSeriesTerm{edge.gamma, c}}, sub.exact, sub.stopped};
                for (auto& t : sub.terms) b.terms.push_back({edge.gamma + t.exponent, std::move(t.coefficient)});
                out.push_back(std::move(b));
            }
        }
    }
    return out;
}

RationalBranch make_rational_branch(std::vector<QSeriesTerm> terms, std::optional<mpq_class> precision) {
    RationalBranch b;
    // This must precede the moves below, since it may shorten the terms and lower the precision
    // along with them.
    b.ramification = sort_and_cut_branch(terms, precision);
    b.terms = std::move(terms);
    b.precision = std::move(precision);
    return b;
}

std::vector<RationalBranch> rational_branches_at_origin(std::span<const CurveTerm> curve, std::uint32_t precision) {
    for (const auto& t : curve)
        if (t.coefficient != 0 && (t.x_degree > kMaxCurveDegree || t.y_degree > kMaxCurveDegree)) return {};
    QCurve f = qcurve_from_terms(curve);
    if (f.empty()) return {};
    // Without a common power of x, the curve at x = 0 is a nonzero polynomial in y, and its roots
    // are the possible values y(0).
    qcurve_drop_x_power(f);
    const mpq_class n = rational_of(precision);
    QDegreeMap at0;
    for (const auto& [k, v] : f)
        if (k.x_exponent == 0) at0[k.y_degree] += v;
    auto roots = qpoly_rational_roots(qdegree_map_to_qpoly(at0));
    if (!roots) return {};
    std::vector<RationalBranch> out;
    for (const auto& r : *roots) {
        QCurve g = qcurve_shift_y(f, r);
        for (auto& pb : rational_newton_branches(g, n, 0)) {
            std::vector<QSeriesTerm> terms;
            if (r != 0) terms.push_back({mpq_class(0), r});
            for (auto& t : pb.terms) terms.push_back(std::move(t));
            std::optional<mpq_class> prec;
            if (!pb.exact) {
                prec = n;
                // A branch given up early is known only below its last term,
                // whose successors were never computed.
                if (pb.stopped) prec = terms.empty() ? mpq_class(0) : std::min(n, terms.back().exponent);
                std::erase_if(terms, [&](const QSeriesTerm& t) { return t.exponent >= *prec; });
            }
            out.push_back(make_rational_branch(std::move(terms), std::move(prec)));
        }
    }
    return out;
}

std::vector<RationalBranch> curve_translate(std::span<const CurveTerm> curve, const mpq_class& c,
                                            std::uint32_t precision) {
    if (c == 0) return rational_branches_at_origin(curve, precision);
    for (const auto& t : curve)
        if (t.coefficient != 0 && (t.x_degree > kMaxCurveDegree || t.y_degree > kMaxCurveDegree)) return {};
    std::map<std::pair<std::uint32_t, std::uint32_t>, mpq_class> work;
    for (const auto& t : curve) {
        if (t.coefficient == 0) continue;
        // Substituting x + c for x brings the point x = c to 0: with c = 3, x^2 becomes x^2 + 6x +
        // 9. Like powers from different terms merge in `work`, and no degree rises, so the bounds
        // checked above still hold.
        mpq_class cp = 1;  // c^(n − i), i running down from n
        for (std::uint32_t i = t.x_degree + 1; i-- > 0;) {
            mpq_class v = t.coefficient * mpq_class(binomial_integer(t.x_degree, i)) * cp;
            if (v != 0) work[{i, t.y_degree}] += v;
            cp *= c;
        }
    }
    std::vector<CurveTerm> moved;
    moved.reserve(work.size());
    for (auto& [k, v] : work) moved.push_back({k.first, k.second, std::move(v)});
    return rational_branches_at_origin(moved, precision);
}

}  // namespace quenlith::puiseux
