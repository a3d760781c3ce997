/*
 * Decides whether some nonzero multiple of a divisor, given as places with rational residues, is
 * principal on y² = P. The residues and the genus settle the easy cases first. Genus one then goes
 * through a short Weierstrass curve, where the divisor becomes one rational point and the question
 * becomes the order of that point. The curve and the map that carries places onto it are chosen
 * together, by the degree of P and by whether it has a rational root. The place maps and the point
 * search are also open to callers, so that they can repeat the same choice of model.
 */
#include "integrate/algebraic/find_order.hpp"

#include <functional>
#include <string>
#include <vector>

#include "base/panic.hpp"

namespace quenlith::integrate::algebraic {

namespace {

// Degrees are read from size() below, so a zero leading coefficient would select the wrong branch.
QPoly trimmed(QPoly p) { return poly::qpoly_trim(std::move(p)); }

// The short curve with its place map, for one of the three models.
struct Model {
    // The curve is y² = x³ + a·x + b; place gives none where it has no affine image to offer.
    mpq_class a;
    mpq_class b;
    std::function<std::optional<EcPoint>(const DivisorPlace&)> place;
};

// Expects p already trimmed. The lambdas capture copies because the returned place map outlives
// the locals here.
std::optional<Model> genus_one_model(const QPoly& p, std::span<const DivisorPlace> places) {
    if (p.size() == 4) {
        auto w = cubic_to_weierstrass(p);
        if (!w) return std::nullopt;
        const mpq_class c3 = w->scale, c2 = w->shift;
        return Model{w->a, w->b, [c3, c2](const DivisorPlace& d) { return map_place_cubic(c3, c2, d); }};
    }
    // In the quartic models a point at infinity goes to an affine point (u = 0, v = ±√lc(P) in the
    // root model), but the place maps give none for it and find_order would count it as the
    // identity. A nonzero residue there is therefore refused, while a zero one contributes
    // nothing.
    if (p.size() != 5 || has_weighted_infinite_place(places)) return std::nullopt;
    if (auto r = rational_root(p)) {
        auto w = weierstrass_model(p, *r);
        if (!w) return std::nullopt;
        const mpq_class root = w->root, c3 = w->scale, c2 = w->shift;
        return Model{w->a, w->b,
                     [root, c3, c2](const DivisorPlace& d) { return map_place_root(root, c3, c2, d); }};
    }
    auto model = quartic_point_model(p, places);
    if (!model) return std::nullopt;
    const QuarticPointModel m = std::move(*model);
    return Model{m.curve.a, m.curve.b,
                 [m](const DivisorPlace& d) { return map_place_point(m.map, m.c3, m.c2, d); }};
}

}  // namespace

std::optional<QuarticPointModel> quartic_point_model(const QPoly& p, std::span<const DivisorPlace> divisor) {
    auto pt = quartic_point_search(p);
    if (!pt) return std::nullopt;
    // The map has a zero divisor over the chosen x, so a place there refuses the whole model; no
    // second point is tried.
    for (const DivisorPlace& d : divisor)
        if (!d.second.at_infinity && d.second.x == pt->first) return std::nullopt;
    auto map = quartic_weierstrass_map(p, pt->first, pt->second);
    if (!map) return std::nullopt;
    auto w = cubic_to_weierstrass(map->cubic);
    if (!w) return std::nullopt;
    if (map->cubic.size() < 4) panic("quartic_point_model: the map's cubic has fewer than four coefficients");
    // Copied out before the map itself is moved into the result.
    mpq_class c3 = map->cubic[3], c2 = map->cubic[2];
    return QuarticPointModel{std::move(*map), std::move(*w), std::move(c3), std::move(c2)};
}

// Multiplying v² = c3·u³ + c2·u² + … by c3² makes it monic in c3·u, and the shift by c2/3 removes
// the square term. For v² = 2u³ + 3u² + 4 the point (0, 2) goes to (1, 4) on y² = x³ − 3x + 18.
EcPoint to_short_weierstrass(const mpq_class& c3, const mpq_class& c2, const mpq_class& u, const mpq_class& v) {
    mpq_class x = c3 * u + c2 / 3, y = c3 * v;
    return EcPoint::affine(std::move(x), std::move(y));
}

// A cubic has a single point at infinity, the identity of the group, so none stands for the
// identity here and not for a failure.
std::optional<EcPoint> map_place_cubic(const mpq_class& c3, const mpq_class& c2, const DivisorPlace& place) {
    if (place.second.at_infinity) return std::nullopt;
    return to_short_weierstrass(c3, c2, place.second.x, place.first);
}

// With u = 1/(x − root) and v = y·u² the quartic becomes a cubic in u. The place over the root
// itself goes to u = ∞, which is the identity, hence none.
std::optional<EcPoint> map_place_root(const mpq_class& root, const mpq_class& c3, const mpq_class& c2,
                                      const DivisorPlace& place) {
    if (place.second.at_infinity || place.second.x == root) return std::nullopt;
    const mpq_class u = 1 / mpq_class(place.second.x - root);
    return to_short_weierstrass(c3, c2, u, mpq_class(place.first * u * u));
}

std::optional<EcPoint> map_place_point(const QuarticCubicMap& map, const mpq_class& c3, const mpq_class& c2,
                                       const DivisorPlace& place) {
    if (place.second.at_infinity) return std::nullopt;
    auto uv = quartic_point_to_cubic(map, place.second.x, place.first);
    if (!uv) return std::nullopt;
    return to_short_weierstrass(c3, c2, uv->first, uv->second);
}

bool has_weighted_infinite_place(std::span<const DivisorPlace> places) {
    for (const DivisorPlace& d : places)
        if (d.second.at_infinity && d.second.residue != 0) return true;
    return false;
}

std::optional<std::uint64_t> curve_genus(std::uint64_t n, const QPoly& p0) {
    const QPoly p = trimmed(p0);
    if (p.empty() || n < 2 || p.size() == 1) return std::nullopt;
    const std::uint64_t d = p.size() - 1;
    // A nonconstant common factor with P′ means a repeated root, where the genus formula below no
    // longer holds.
    const QPoly h = poly::qpoly_gcd(p, trimmed(poly::qpoly_derivative(p)));
    if (h.size() > 1) return std::nullopt;
    const mpz_class nn = mpz_class(std::to_string(n)), dd = mpz_class(std::to_string(d));
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), nn.get_mpz_t(), dd.get_mpz_t());
    // t is twice the genus. For n = 2, degree 3 gives 3 − 2 − 1 + 2 = 2 and degree 4 gives 4 − 2 −
    // 2 + 2 = 2, both genus 1; degree 5 gives 5 − 2 − 1 + 2 = 4, genus 2.
    const mpz_class t = (nn - 1) * dd - nn - g + 2;
    if (t < 0 || mpz_odd_p(t.get_mpz_t()) || !mpz_fits_ulong_p(mpz_class(t / 2).get_mpz_t())) return std::nullopt;
    return static_cast<std::uint64_t>(mpz_class(t / 2).get_ui());
}

std::optional<std::pair<mpq_class, mpq_class>> quartic_point_search(const QPoly& p0) {
    const QPoly p = trimmed(p0);
    if (p.size() != 5) return std::nullopt;
    // Whole numbers come before fractions. For x⁴ + 1 the values at −8 to −1 are not squares but
    // P(0) = 1 is, so the result is (0, 1).
    for (int u = 1; u <= 4; ++u) {
        for (int v = -8; v <= 8; ++v) {
            mpq_class x(v, u);
            x.canonicalize();
            const mpq_class val = poly::qpoly_eval(p, x);
            if (val <= 0) continue;
            const mpz_class& num = val.get_num();
            const mpz_class& den = val.get_den();
            // val is in lowest terms, so it is a rational square exactly when its numerator and
            // denominator both are.
            if (mpz_perfect_square_p(num.get_mpz_t()) == 0 || mpz_perfect_square_p(den.get_mpz_t()) == 0) continue;
            mpz_class rn, rd;
            mpz_sqrt(rn.get_mpz_t(), num.get_mpz_t());
            mpz_sqrt(rd.get_mpz_t(), den.get_mpz_t());
            mpq_class y(rn, rd);
            y.canonicalize();
            return std::pair{x, y};
        }
    }
    return std::nullopt;
}

TorsionAnswer find_order(const QPoly& p0, std::span<const DivisorPlace> places) {
    mpq_class total = 0;
    bool all_zero = true;
    for (const DivisorPlace& d : places) {
        total += d.second.residue;
        if (d.second.residue != 0) all_zero = false;
    }
    // A principal divisor has degree zero, so a nonzero total cannot be settled by the steps
    // below.
    if (total != 0) return TorsionAnswer::undecided();
    if (all_zero) return TorsionAnswer::torsion(1);
    const auto g = curve_genus(2, p0);
    if (!g) return TorsionAnswer::undecided();
    // On a curve of genus zero every divisor of degree zero is principal.
    if (*g == 0) return TorsionAnswer::torsion(1);
    if (*g >= 2) return torsion_order(2, p0, places, {});
    const QPoly p = trimmed(p0);
    auto model = genus_one_model(p, places);
    if (!model) return TorsionAnswer::undecided();

    mpz_class l = 1;
    // Clears denominators, then the common factor gk is divided out to keep the multipliers small.
    // Residues 2/3 and −2/3 give l = 3, k = 2 and −2, gk = 2, and multipliers 1 and −1.
    for (const DivisorPlace& d : places) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), d.second.residue.get_den().get_mpz_t());
    std::vector<mpz_class> k;
    k.reserve(places.size());
    mpz_class gk = 0;
    for (const DivisorPlace& d : places) {
        const mpq_class s = d.second.residue * l;
        k.push_back(s.get_num());
        mpz_gcd(gk.get_mpz_t(), gk.get_mpz_t(), k.back().get_mpz_t());
    }
    if (gk == 0) return TorsionAnswer::torsion(1);

    EcPoint sum = EcPoint::identity();
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto point = model->place(places[i]);
        // A place without an affine image counts as the identity and leaves the sum unchanged.
        if (!point) continue;
        if (!EcPoint::is_on_curve(model->a, model->b, *point)) return TorsionAnswer::undecided();
        mpz_class q;
        mpz_divexact(q.get_mpz_t(), k[i].get_mpz_t(), gk.get_mpz_t());
        // |q| within the cap also keeps the negation of q inside 64 bits.
        const mpz_class mag = abs(q);
        if (mag > mpz_class(static_cast<unsigned long>(kMaxEcMultiplier))) return TorsionAnswer::undecided();
        const std::uint64_t m = mag.get_ui();
        auto term = EcPoint::mul(model->a, m, q >= 0 ? *point : EcPoint::neg(*point));
        if (!term) return TorsionAnswer::undecided();
        auto s = EcPoint::add(model->a, sum, *term);
        if (!s) return TorsionAnswer::undecided();
        sum = std::move(*s);
    }
    // Having no order is read as a definite answer. Over Q that can be settled by a finite search,
    // since Mazur's theorem bounds the order of a rational torsion point by 12.
    auto order = EcPoint::torsion_order(model->a, sum);
    if (!order) return TorsionAnswer::non_torsion();
    return TorsionAnswer::torsion(*order);
}

}  // namespace quenlith::integrate::algebraic
