/*
 * Builds candidate integral bases and discriminants for extensions of Q(x) given by a polynomial
 * in y, working with exact rational functions. Traces carry most of the work: the trace of an
 * element comes from multiplying it by powers of y in the field, and both the integrality test and
 * the discriminant are computed from such traces. The radical basis takes its denominators from
 * the square-free split of P, then puts each candidate through the integrality test before
 * accepting it. No state is kept between calls.
 */
#include "integrate/algebraic/integral_basis.hpp"

#include <utility>

#include "base/panic.hpp"

namespace quenlith::integrate::algebraic {

namespace {

const field::RatFnField kQx{};

// Swaps numerator and denominator. Zero is a caller's error and panics, so the elimination below
// must pick a nonzero pivot first.
RatFn ratfn_inverse(const RatFn& a) {
    if (a.num.empty()) panic("nonzero pivot invertible");
    return RatFn::create(a.den, a.num);
}

}  // namespace

std::vector<QPoly> qpoly_squarefree(const QPoly& p0) {
    QPoly p = poly::qpoly_trim(p0);
    if (p.size() < 2) return {};
    QPoly c = poly::qpoly_gcd(p, poly::qpoly_derivative(p));
    QPoly w = poly::qpoly_divrem(p, c).first;
    std::vector<QPoly> out;
    // On entry to each pass, w holds the distinct factors not yet emitted and c their surplus
    // copies. Factors of w absent from c have the current multiplicity. For (x+1)·x², c = x and w
    // = x(x+1): the first pass emits x+1, the second x.
    for (;;) {
        QPoly g = poly::qpoly_gcd(c, w);
        out.push_back(poly::qpoly_trim(poly::qpoly_divrem(w, g).first));
        if (poly::qpoly_degree(c) <= 0) break;
        c = poly::qpoly_divrem(c, g).first;
        w = std::move(g);
        if (poly::qpoly_degree(w) <= 0) break;
    }
    return out;
}

RatFn alg_trace(const AlgField& field, const AlgElem& element) {
    const std::int64_t n = field.degree();
    RatFn acc = RatFn::from_i64(0);
    AlgElem power = field.from_int(1);
    // Sums the diagonal of the multiplication matrix: the y^i coefficient of y^i·element. On y² =
    // P, a + b·y gives a + a = 2a.
    for (std::int64_t i = 0; i < n; ++i) {
        AlgElem t = field.mul(power, element);
        // A product may hold fewer than i + 1 coefficients; a missing one counts as zero.
        if (static_cast<std::int64_t>(t.coeffs.size()) > i) acc = RatFn::add(acc, t.coeffs[static_cast<std::size_t>(i)]);
        if (i + 1 < n) power = field.mul(power, AlgElem::y());
    }
    return acc;
}

bool is_integral_element(std::span<const QPoly> modulus, const AlgElem& element) {
    auto field = AlgField::create(modulus);
    if (!field) return false;
    const auto n = static_cast<std::size_t>(field->degree());
    std::vector<RatFn> s(n + 1, RatFn::from_i64(0));
    AlgElem power = field->from_int(1);
    for (std::size_t k = 1; k <= n; ++k) {
        power = field->mul(power, element);
        s[k] = alg_trace(*field, power);
    }
    // Newton's identities give the elementary symmetric functions of the
    // conjugates, the characteristic polynomial's coefficients up to sign.
    std::vector<RatFn> c(n + 1, RatFn::from_i64(0));
    c[0] = RatFn::from_i64(1);
    for (std::size_t k = 1; k <= n; ++k) {
        RatFn acc = RatFn::from_i64(0);
        // k·c[k] = Σ (−1)^(i−1)·c[k−i]·s[i]. For y on y² = P, s[1] = 0 and s[2] = 2P, so c[2] =
        // −P.
        for (std::size_t i = 1; i <= k; ++i) {
            RatFn t = kQx.mul(c[k - i], s[i]);
            acc = RatFn::add(acc, i % 2 == 1 ? t : RatFn::neg(t));
        }
        c[k] = kQx.mul(acc, RatFn::create(QPoly{mpq_class(1)}, QPoly{mpq_class(static_cast<long>(k))}));
    }
    for (std::size_t k = 1; k <= n; ++k)
        if (!c[k].num.empty() && c[k].den.size() != 1) return false;
    return true;
}

std::optional<std::vector<AlgElem>> radical_integral_basis(std::uint64_t n, const QPoly& p) {
    if (n <= 1 || n > field::kMaxAlgRadicalIndex) return std::nullopt;
    QPoly pt = poly::qpoly_trim(p);
    if (pt.empty()) return std::nullopt;
    std::vector<QPoly> modulus(n + 1);
    modulus[0] = poly::qpoly_scale(pt, mpq_class(-1));
    modulus[n] = poly::qpoly_one();
    const std::vector<QPoly> parts = qpoly_squarefree(pt);
    std::vector<AlgElem> basis;
    basis.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        QPoly d = poly::qpoly_one();
        for (std::size_t k = 1; k <= parts.size(); ++k) {
            // The floor keeps the n-th power polynomial. With n = 3, P = (x+1)·x² and i = 2, only
            // k = 2 contributes (⌊4/3⌋ = 1), giving y²/x, whose cube is x(x+1)².
            const std::uint64_t e = k * i / n;
            for (std::uint64_t r = 0; r < e; ++r) d = poly::qpoly_mul(d, parts[k - 1]);
        }
        AlgElem el;
        el.coeffs.assign(i, RatFn::from_i64(0));
        el.coeffs.push_back(RatFn::create(poly::qpoly_one(), d));
        if (!is_integral_element(modulus, el)) return std::nullopt;
        basis.push_back(std::move(el));
    }
    return basis;
}

QPoly power_basis_discriminant(std::span<const QPoly> modulus) {
    std::int64_t deg = -1;
    for (std::size_t i = 0; i < modulus.size(); ++i)
        if (poly::qpoly_degree(modulus[i]) >= 0) deg = static_cast<std::int64_t>(i);
    if (deg <= 0) return poly::qpoly_one();
    auto field = AlgField::create(modulus);
    if (!field) return {};
    const auto n = static_cast<std::size_t>(field->degree());
    std::vector<RatFn> t;
    t.reserve(2 * n - 1);
    AlgElem power = field->from_int(1);
    // Entries i + j of the matrix reach 2n − 2, hence 2n − 1 traces.
    for (std::size_t j = 0; j + 1 < 2 * n; ++j) {
        t.push_back(alg_trace(*field, power));
        power = field->mul(power, AlgElem::y());
    }
    std::vector<std::vector<RatFn>> m(n, std::vector<RatFn>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m[i][j] = t[i + j];
    RatFn det = RatFn::from_i64(1);
    for (std::size_t r = 0; r < n; ++r) {
        std::size_t piv = r;
        while (piv < n && m[piv][r].num.empty()) ++piv;
        if (piv == n) return {};
        if (piv != r) {
            std::swap(m[piv], m[r]);
            // A row swap flips the determinant's sign. For y² = P the traces 2, 0, 2P give 4P.
            det = RatFn::neg(det);
        }
        det = kQx.mul(det, m[r][r]);
        const RatFn inv = ratfn_inverse(m[r][r]);
        for (std::size_t i = r + 1; i < n; ++i) {
            if (m[i][r].num.empty()) continue;
            const RatFn f = kQx.mul(m[i][r], inv);
            for (std::size_t j = r; j < n; ++j) m[i][j] = kQx.sub(m[i][j], kQx.mul(f, m[r][j]));
        }
    }
    return poly::qpoly_trim(det.num);
}

}  // namespace quenlith::integrate::algebraic
