/*
 * Turns quartics and cubics into Weierstrass form and does exact arithmetic on the resulting
 * points. A quartic goes through a rational root to a cubic and then to short form, or through a
 * rational point with nonzero ordinate to a cubic in u. EcPoint::add carries the group law, and
 * the line functions pair each addition with the quotient of lines that witnesses it.
 * divisor_function and miller_function chain such steps, keeping a running point and a growing
 * factor list, and cancel common factors at the end. Inputs outside a formula's domain give none.
 */
#include "integrate/algebraic/elliptic.hpp"

namespace quenlith::integrate::algebraic {

namespace {

// divisor_function takes one chord per unit of multiplicity; the divisors of
// the torsion tests have small coefficients, and a caller handing over
// 2^62 must get an answer, not a loop that never ends.
inline constexpr std::uint64_t kMaxDivisorChordSteps = 4096;

QPoly trimmed(QPoly p) { return poly::qpoly_trim(std::move(p)); }

}  // namespace

// Zero exactly when X^3 + a·X + b has a repeated root. For a = -1, b = 0 it is -16·(-4) = 64.
mpq_class ec_discriminant(const mpq_class& a, const mpq_class& b) {
    mpq_class d = -16 * (4 * a * a * a + 27 * b * b);
    return d;
}

bool ec_is_nonsingular(const mpq_class& a, const mpq_class& b) { return ec_discriminant(a, b) != 0; }

// An empty list is the zero polynomial and makes the product empty. {1, 2} and {3, 4} give {3, 10,
// 8}; the result is not trimmed.
std::vector<mpq_class> coeff_convolve(const std::vector<mpq_class>& p, const std::vector<mpq_class>& q) {
    if (p.empty() || q.empty()) return {};
    std::vector<mpq_class> r(p.size() + q.size() - 1);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j) r[i + j] += p[i] * q[j];
    return r;
}

std::optional<ShortWeierstrass> cubic_to_weierstrass(const QPoly& c_in) {
    const QPoly c = trimmed(c_in);
    if (c.size() != 4 || c[3] == 0) return std::nullopt;
    const mpq_class &c0 = c[0], &c1 = c[1], &c2 = c[2], &c3 = c[3];
    // Multiplying the cubic by c3^2 makes it monic in c3·u, and the shift by c2/3 removes the
    // square term. For u^3 + 3u^2 + 3u + 2 this gives a = 0 and b = 2 - 3 + 2 = 1, with X = u + 1.
    mpq_class a = c1 * c3 - c2 * c2 / 3;
    mpq_class b = c0 * c3 * c3 - c1 * c2 * c3 / 3 + 2 * c2 * c2 * c2 / 27;
    if (ec_discriminant(a, b) == 0) return std::nullopt;
    return ShortWeierstrass{std::move(a), std::move(b), c3, c2};
}

std::optional<std::vector<mpq_class>> quartic_to_cubic(const QPoly& p_in, const mpq_class& x0) {
    const QPoly p = trimmed(p_in);
    if (p.size() != 5) return std::nullopt;
    std::vector<mpq_class> q(4);
    // Synthetic division by x - x0: q is the quotient, and the test below demands that the
    // remainder P(x0) is zero.
    q[3] = p[4];
    q[2] = p[3] + x0 * q[3];
    q[1] = p[2] + x0 * q[2];
    q[0] = p[1] + x0 * q[1];
    if (p[0] + x0 * q[0] != 0) return std::nullopt;
    std::vector<mpq_class> r(4);
    std::vector<mpq_class> w{mpq_class(1)};
    const std::vector<mpq_class> l{mpq_class(1), x0};
    // u^4·P(x0 + 1/u) equals the sum of q_i·u^(3-i)·(1 + x0·u)^i, and w holds that last power. For
    // P = x^4 - 1 and x0 = 1 all q_i are 1 and r becomes {1, 4, 6, 4}.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < w.size(); ++j)
            if (3 - i + j < 4) r[3 - i + j] += q[i] * w[j];
        if (i < 3) w = coeff_convolve(w, l);
    }
    return r;
}

std::optional<WeierstrassCurve> weierstrass_model(const QPoly& p, const mpq_class& x0) {
    auto cubic = quartic_to_cubic(p, x0);
    if (!cubic) return std::nullopt;
    // The leading coefficient of the cubic is P'(x0), so a repeated root x0 drops the degree and
    // is refused here.
    auto sw = cubic_to_weierstrass(QPoly(cubic->begin(), cubic->end()));
    if (!sw) return std::nullopt;
    return WeierstrassCurve{std::move(sw->a), std::move(sw->b), x0, std::move(sw->scale), std::move(sw->shift)};
}

std::optional<QuarticCubicMap> quartic_weierstrass_map(const QPoly& p_in, const mpq_class& e, const mpq_class& f) {
    const QPoly p = trimmed(p_in);
    if (p.size() != 5 || f == 0) return std::nullopt;
    std::vector<mpq_class> d(5);
    std::vector<mpq_class> w{mpq_class(1)};
    const std::vector<mpq_class> shift{e, mpq_class(1)};
    // Taylor shift: d receives the coefficients of P(e + X), with w holding (e + X)^i.
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = 0; j < w.size() && j < 5; ++j) d[j] += p[i] * w[j];
        w = coeff_convolve(w, shift);
        if (w.size() > 5) w.resize(5);
    }
    // d[0] is P(e), so this rejects an (e, f) that is not on the quartic.
    if (d[0] != f * f) return std::nullopt;
    mpq_class alpha = d[1] / (2 * f);
    const mpq_class beta = d[2] - alpha * alpha;
    // Setting y = f + alpha·X + u·X^2 cancels the two lowest powers of X and leaves a quadratic in
    // X, whose discriminant is this cubic in u. Its leading coefficient -8f is nonzero because f
    // is. For P = x^4 + 1 at (0, 1) it is -8u^3 + 8u.
    std::vector<mpq_class> s{d[3] * d[3] - 4 * d[4] * beta, 8 * f * d[4] - 4 * alpha * d[3], 4 * d[2], -8 * f};
    return QuarticCubicMap{std::move(s), e, f, std::move(alpha), d[3], d[4]};
}

std::optional<std::pair<mpq_class, mpq_class>> quartic_point_to_cubic(const QuarticCubicMap& m, const mpq_class& x,
                                                                      const mpq_class& y) {
    const mpq_class big_x = x - m.e;
    // u is found by dividing by X^2, so both points above x = e have no image here. Whether (x, y)
    // lies on the quartic is not checked.
    if (big_x == 0) return std::nullopt;
    mpq_class u = (y - m.f - m.alpha * big_x) / (big_x * big_x);
    mpq_class v = 2 * big_x * (u * u - m.d4) - m.d3 + 2 * m.alpha * u;
    return std::pair{std::move(u), std::move(v)};
}

// --- group law ---------------------------------------------------------------------

std::optional<EcPoint> EcPoint::add(const mpq_class& a, const EcPoint& p, const EcPoint& q) {
    if (p.infinity) return q;
    if (q.infinity) return p;
    mpq_class lambda;
    if (p.x == q.x) {
        // Tested before equality so that doubling a point with y = 0 gives O instead of dividing
        // by 2·y.
        if (p.y + q.y == 0) return EcPoint::identity();
        if (p.y != q.y) return std::nullopt;
        lambda = (3 * p.x * p.x + a) / (2 * p.y);
    } else {
        lambda = (q.y - p.y) / (q.x - p.x);
    }
    mpq_class x3 = lambda * lambda - p.x - q.x;
    // Reflects the third intersection of the line with the curve. With a = 0, doubling (2, 3) has
    // lambda = 2 and yields (0, 1).
    mpq_class y3 = lambda * (p.x - x3) - p.y;
    return EcPoint::affine(std::move(x3), std::move(y3));
}

EcPoint EcPoint::neg(const EcPoint& p) {
    if (p.infinity) return p;
    return EcPoint::affine(p.x, -p.y);
}

// Binary method: t runs through P, 2P, 4P and r collects those whose bit is set. n = 6 adds 2P and
// then 4P; n = 0 gives O.
std::optional<EcPoint> EcPoint::mul(const mpq_class& a, std::uint64_t n, const EcPoint& p) {
    EcPoint r = identity();
    EcPoint t = p;
    while (n > 0) {
        if ((n & 1U) != 0) {
            auto s = add(a, r, t);
            if (!s) return std::nullopt;
            r = std::move(*s);
        }
        n >>= 1U;
        // The last doubling would be thrown away; skipping it also keeps
        // 2^63·P from building one more point of huge height.
        if (n == 0) break;
        auto d = add(a, t, t);
        if (!d) return std::nullopt;
        t = std::move(*d);
    }
    return r;
}

std::optional<std::uint32_t> EcPoint::torsion_order(const mpq_class& a, const EcPoint& p) {
    EcPoint t = p;
    for (std::uint32_t k = 1;; ++k) {
        // Here t is k·P. The limit is tested after the next addition, so 12·P has still been
        // compared with O. With a = 0, (2, 3) has 3P = (-1, 0) and order 6.
        if (t.infinity) return k;
        auto s = add(a, t, p);
        if (!s) return std::nullopt;
        t = std::move(*s);
        if (k == 12) return std::nullopt;
    }
}

bool EcPoint::is_on_curve(const mpq_class& a, const mpq_class& b, const EcPoint& p) {
    if (p.infinity) return true;
    return p.y * p.y == p.x * p.x * p.x + a * p.x + b;
}

// --- line functions ---------------------------------------------------------------------

LineStep tangent_line(const mpq_class& a, const EcPoint& p) {
    if (p.infinity) return {{}, {}, EcPoint::identity()};
    // The tangent at y = 0 is vertical and the point doubles to O, so no slope is computed.
    if (p.y == 0) return {{LineFactor::vertical(p.x)}, {}, EcPoint::identity()};
    mpq_class lambda = (3 * p.x * p.x + a) / (2 * p.y);
    mpq_class nu = p.y - lambda * p.x;
    EcPoint r = *EcPoint::add(a, p, p);  // y ≠ 0: doubling is defined
    // The quotient has divisor 2·(P) - (2P) - (O). For (2, 3) with a = 0 it is (Y - 2X + 1)/X, and
    // the point is (0, 1).
    LineStep s{{LineFactor::line(std::move(lambda), std::move(nu))}, {}, r};
    if (!r.infinity) s.denominator.push_back(LineFactor::vertical(r.x));
    return s;
}

std::optional<LineStep> chord_line(const mpq_class& a, const EcPoint& p, const EcPoint& q) {
    // Adding O changes nothing, so the function is 1 and the other point is passed through.
    if (p.infinity || q.infinity) return LineStep{{}, {}, p.infinity ? q : p};
    if (p.x == q.x) {
        if (p.y + q.y == 0) return LineStep{{LineFactor::vertical(p.x)}, {}, EcPoint::identity()};
        if (p.y != q.y) return std::nullopt;
        return tangent_line(a, p);
    }
    mpq_class lambda = (q.y - p.y) / (q.x - p.x);
    mpq_class nu = p.y - lambda * p.x;
    // The x differ, so add cannot refuse and the dereference holds. The quotient has divisor (P) +
    // (Q) - (P+Q) - (O).
    EcPoint r = *EcPoint::add(a, p, q);
    LineStep s{{LineFactor::line(std::move(lambda), std::move(nu))}, {}, r};
    if (!r.infinity) s.denominator.push_back(LineFactor::vertical(r.x));
    return s;
}

void cancel_line_factors(LineFunction& f) {
    std::size_t j = 0;
    while (j < f.numerator.size()) {
        bool removed = false;
        for (std::size_t k = 0; k < f.denominator.size(); ++k) {
            if (f.denominator[k] == f.numerator[j]) {
                // One numerator entry cancels one denominator entry, which respects multiplicity:
                // A·A·B over A leaves A·B. j stays put after an erase because the next factor has
                // moved into its place.
                f.denominator.erase(f.denominator.begin() + static_cast<std::ptrdiff_t>(k));
                f.numerator.erase(f.numerator.begin() + static_cast<std::ptrdiff_t>(j));
                removed = true;
                break;
            }
        }
        if (!removed) ++j;
    }
}

std::optional<LineFunction> divisor_function(const mpq_class& a,
                                             const std::vector<std::pair<EcPoint, std::int64_t>>& terms) {
    std::uint64_t budget = kMaxDivisorChordSteps;
    // s is the sum of the points taken so far, and f has the divisor of those terms minus (s),
    // balanced at O. It therefore becomes the wanted function only when s ends at O.
    EcPoint s = EcPoint::identity();
    LineFunction f;
    auto append = [](std::vector<LineFactor>& to, const std::vector<LineFactor>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    for (const auto& [p, m] : terms) {
        if (m == 0) continue;
        // Unsigned subtraction gives the magnitude even for the smallest int64, whose negation
        // would overflow. The budget is shared by all terms.
        const std::uint64_t count = m > 0 ? static_cast<std::uint64_t>(m) : 0 - static_cast<std::uint64_t>(m);
        if (count > budget) return std::nullopt;
        budget -= count;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (m > 0) {
                auto step = chord_line(a, s, p);
                if (!step) return std::nullopt;
                append(f.numerator, step->numerator);
                append(f.denominator, step->denominator);
                s = std::move(step->point);
            } else {
                // Removing p steps back to t = s - p. The chord from t through p leads to s again,
                // so its inverse, with numerator and denominator swapped, takes one (P) away.
                auto t = EcPoint::add(a, s, EcPoint::neg(p));
                if (!t) return std::nullopt;
                auto step = chord_line(a, *t, p);
                if (!step) return std::nullopt;
                append(f.numerator, step->denominator);
                append(f.denominator, step->numerator);
                s = std::move(*t);
            }
        }
    }
    cancel_line_factors(f);
    if (!s.infinity) return std::nullopt;
    return f;
}

std::optional<LineFunction> miller_function(const mpq_class& a, const EcPoint& p, std::uint32_t n) {
    LineFunction f;
    if (n == 0) return f;
    // The highest set bit is consumed by starting at t = P with f = 1. Afterwards t is k·P and f
    // has divisor k·(P) - (kP) - (k-1)·(O), k being the bits read so far; n = 6 passes through k =
    // 1, 2, 3, 6. Unlike divisor_function, nothing here tests whether n·P is O.
    int top = 31;
    while (((n >> top) & 1U) == 0) --top;
    EcPoint t = p;
    for (int bit = top - 1; bit >= 0; --bit) {
        // Squaring doubles the factor lists; n < 2^32 keeps them below 2^33
        // entries only in theory, so the lists are bounded like the divisor
        // walk.
        if (f.numerator.size() + f.denominator.size() > kMaxDivisorChordSteps) return std::nullopt;
        // Copies are needed because a vector may not insert a range of itself. Appending each list
        // to itself squares f.
        const auto num = f.numerator, den = f.denominator;
        f.numerator.insert(f.numerator.end(), num.begin(), num.end());
        f.denominator.insert(f.denominator.end(), den.begin(), den.end());
        LineStep step = tangent_line(a, t);
        f.numerator.insert(f.numerator.end(), step.numerator.begin(), step.numerator.end());
        f.denominator.insert(f.denominator.end(), step.denominator.begin(), step.denominator.end());
        t = std::move(step.point);
        if (((n >> bit) & 1U) != 0) {
            auto chord = chord_line(a, t, p);
            if (!chord) return std::nullopt;
            f.numerator.insert(f.numerator.end(), chord->numerator.begin(), chord->numerator.end());
            f.denominator.insert(f.denominator.end(), chord->denominator.begin(), chord->denominator.end());
            t = std::move(chord->point);
        }
    }
    cancel_line_factors(f);
    return f;
}

}  // namespace quenlith::integrate::algebraic
