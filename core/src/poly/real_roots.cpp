/*
 * Isolates the real roots of integer polynomials in rational intervals and refines them.
 * isolate_real_roots makes the polynomial square-free, searches the positive roots of q(x) and of
 * q(-x) by counting sign variations, mirrors the second set, and then separates and sorts the
 * intervals. refine_root_interval narrows one interval by exact bisection; refine_root starts from
 * it, tries Newton's method for higher precision and returns a ball. Signs that decide where a
 * root lies are computed exactly, so floating point can propose a root but not vouch for it.
 */
#include "poly/real_roots.hpp"

#include <flint/fmpq.h>
#include <flint/fmpz_poly.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/integer.hpp"
#include "poly/limits.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::poly {

using flint::FlintInteger;
using flint::FlintPoly;

namespace {

// Owns one fmpq_t from init to clear. Copying is deleted because two owners would clear the same
// number twice.
class Fq {
public:
    Fq() { fmpq_init(v_); }
    explicit Fq(const mpq_class& q) {
        fmpq_init(v_);
        fmpq_set_mpq(v_, q.get_mpq_t());
    }
    ~Fq() { fmpq_clear(v_); }
    Fq(const Fq&) = delete;
    Fq& operator=(const Fq&) = delete;
    fmpq* get() { return v_; }

private:
    fmpq_t v_;
};

int sign_at(const FlintPoly& p, const mpq_class& x) {
    Fq a(x), r;
    fmpz_poly_evaluate_fmpq(r.get(), p.raw(), a.get());
    return fmpq_sgn(r.get());
}

// By Descartes' rule the positive roots number at most this count and differ from it by an even
// number: 0 means none, 1 means exactly one. Zero coefficients are skipped, so x^2 - 2 counts 1
// and x^2 - 3x + 1 counts 2.
std::int64_t sign_variations(const FlintPoly& p) {
    std::int64_t v = 0;
    int last = 0;
    const slong n = fmpz_poly_length(p.raw());
    for (slong i = 0; i < n; ++i) {
        const int s = fmpz_sgn(fmpz_poly_get_coeff_ptr(p.raw(), i));
        if (s == 0) continue;
        if (last != 0 && s != last) ++v;
        last = s;
    }
    return v;
}

// Dividing out the content keeps the coefficients small after repeated shifts. A sign flip of the
// whole polynomial may come with it, which changes neither its roots nor its sign variations.
void make_primitive(FlintPoly& p) { fmpz_poly_primitive_part(p.raw(), p.raw()); }

// An integer s ≥ 1 below every positive root of p (p(0) ≠ 0), or 0 when the
// bound found is below 1. The bound is the reciprocal of the Kioustelidis
// bound 2·max (|q_i|/q_n)^(1/(n−i)) over the negative q_i of the reversed
// polynomial, taken with bit lengths so it only errs on the safe side.
mpz_class positive_root_lower_bound(const FlintPoly& p) {
    const slong len = fmpz_poly_length(p.raw());
    const slong n = len - 1;
    if (n < 1) return 0;
    // q_i = p_{n−i}; q_n = p_0.
    const fmpz* p0 = fmpz_poly_get_coeff_ptr(p.raw(), 0);
    const int lead_sign = fmpz_sgn(p0);
    if (lead_sign == 0) return 0;
    const std::int64_t lead_bits = static_cast<std::int64_t>(fmpz_bits(p0));
    bool any = false;
    std::int64_t k = 0;
    for (slong i = 0; i < n; ++i) {
        const fmpz* qi = fmpz_poly_get_coeff_ptr(p.raw(), n - i);
        // A coefficient with the sign of p(0), or zero, does not enter the bound.
        if (fmpz_sgn(qi) * lead_sign >= 0) continue;
        // |q_i| is below 2^bits(q_i) and |q_n| at least 2^(lead_bits - 1), so their ratio is below
        // 2^num. c is num/den rounded up, for negative num too, since integer division truncates.
        const std::int64_t num = static_cast<std::int64_t>(fmpz_bits(qi)) - lead_bits + 1;
        const std::int64_t den = n - i;
        const std::int64_t c = num >= 0 ? (num + den - 1) / den : -((-num) / den);
        if (!any || c > k) k = c;
        any = true;
    }
    // Without a coefficient of opposite sign there is no positive root, hence nothing to bound.
    if (!any) return 0;
    // The reversed polynomial's roots are below 2^(k+1), so those of p lie above 2^e. For x - 100:
    // num = 1 - 7 + 1 = -5, k = -5, e = 4, and the bound is 16.
    const std::int64_t e = -(k + 1);
    if (e < 0) return 0;
    mpz_class s = 1;
    mpz_mul_2exp(s.get_mpz_t(), s.get_mpz_t(), static_cast<mp_bitcnt_t>(e));
    return s;
}

// A piece of the search: a positive root x of P stands for the root (Ax + B)/(Cx + D) of the
// input, which lies between B/D (x = 0) and A/C (x → ∞). C = 0 means no finite end there. flag
// marks a P from which an exact root was just divided out.
struct SearchItem {
    FlintPoly P;
    mpz_class A, B, C, D;
    bool flag;
};

mpq_class ratio(const mpz_class& a, const mpz_class& b) {
    mpq_class q(a, b);
    q.canonicalize();
    return q;
}

// Appends an interval or point for each positive root of q, in no particular order. q must be
// square-free, and nonzero at 0, or 0 is listed too. An interval may still end at a root found
// exactly; separate_root_ends deals with that. For x^2 - 2 two splits lead to the map (x + 2)/(x +
// 1), whose ends 2 and 1 give [1, 2].
std::expected<void, RealRootError> isolate_positive_roots(const FlintPoly& q, std::vector<RootInterval>& out) {
    if (q.is_zero()) return {};
    std::vector<SearchItem> stack;
    stack.push_back({q.clone(), 1, 0, 0, 1, false});
    std::uint64_t passes = 0;
    FlintInteger tmp, one;
    fmpz_one(one.raw());
    while (!stack.empty()) {
        poll_cancel();
        // The work is bounded by this count; on reaching it the whole search fails, and entries
        // already put in out are not a complete answer.
        if (passes == kMaxRootSearchPasses) return std::unexpected(RealRootError::search_limit());
        ++passes;
        SearchItem it = std::move(stack.back());
        stack.pop_back();
        if (it.P.is_zero()) continue;
        // A zero constant term is a root at x = 0, which the map sends to B/D.
        if (fmpz_is_zero(fmpz_poly_get_coeff_ptr(it.P.raw(), 0))) {
            const mpq_class r = ratio(it.B, it.D);
            out.push_back({r, r});
            fmpz_poly_shift_right(it.P.raw(), it.P.raw(), 1);
            if (it.P.is_zero()) continue;
            it.flag = true;
            stack.push_back(std::move(it));
            continue;
        }
        // P(1): the sum of the coefficients.
        fmpz_zero(tmp.raw());
        for (slong i = 0; i < fmpz_poly_length(it.P.raw()); ++i)
            fmpz_add(tmp.raw(), tmp.raw(), fmpz_poly_get_coeff_ptr(it.P.raw(), i));
        // The root x = 1 must be taken out before a split, because it is the border of both halves
        // and would otherwise be a root at x = 0 in each.
        if (fmpz_is_zero(tmp.raw())) {
            const mpq_class r = ratio(it.A + it.B, it.C + it.D);
            out.push_back({r, r});
            FlintPoly lin;
            fmpz_poly_set_coeff_si(lin.raw(), 0, -1);
            fmpz_poly_set_coeff_si(lin.raw(), 1, 1);
            fmpz_poly_div(it.P.raw(), it.P.raw(), lin.raw());
            if (it.P.is_zero()) continue;
            // Stops the one-variation shortcut on the next pass: the point just found may lie
            // inside this piece, and the interval would then hold two roots.
            it.flag = true;
            stack.push_back(std::move(it));
            continue;
        }
        const int s1 = fmpz_sgn(tmp.raw());
        const std::int64_t V = sign_variations(it.P);
        if (V == 0) continue;
        // One variation proves a single root, but the piece can be reported only once both ends
        // are finite.
        if (V == 1 && !it.flag && it.C != 0) {
            mpq_class a = ratio(it.B, it.D), b = ratio(it.A, it.C);
            // Splitting off (0, 1) reverses the direction of the map, so A/C can be the smaller
            // end.
            if (b < a) std::swap(a, b);
            out.push_back({a, b});
            continue;
        }
        it.flag = false;
        const int s0 = fmpz_sgn(fmpz_poly_get_coeff_ptr(it.P.raw(), 0));
        // With opposite signs at 0 and 1 a root lies between them, and no lower bound of 1 or more
        // exists; the bound is then not computed.
        if (it.P.degree() >= 1 && s0 == s1) {
            const mpz_class s = positive_root_lower_bound(it.P);
            if (s >= 1) {
                FlintInteger sf;
                fmpz_set_mpz(sf.raw(), s.get_mpz_t());
                fmpz_poly_taylor_shift(it.P.raw(), it.P.raw(), sf.raw());
                make_primitive(it.P);
                // Replacing x by x + s turns Ax + B into Ax + (B + As), and likewise for C and D.
                it.B += it.A * s;
                it.D += it.C * s;
                stack.push_back(std::move(it));
                continue;
            }
        }
        FlintPoly right = it.P.clone();
        fmpz_poly_taylor_shift(right.raw(), right.raw(), one.raw());
        make_primitive(right);
        FlintPoly left;
        fmpz_poly_reverse(left.raw(), it.P.raw(), fmpz_poly_length(it.P.raw()));
        fmpz_poly_taylor_shift(left.raw(), left.raw(), one.raw());
        make_primitive(left);
        // The half x > 1 is reached by x = y + 1, the half 0 < x < 1 by x = 1/(y + 1). The latter
        // turns the map into (By + A + B)/(Dy + C + D), hence the swapped columns in the next
        // push.
        if (!right.is_zero()) stack.push_back({std::move(right), it.A, it.A + it.B, it.C, it.C + it.D, false});
        if (!left.is_zero()) stack.push_back({std::move(left), it.B, it.A + it.B, it.D, it.C + it.D, false});
    }
    return {};
}

// mpq_get_d truncates, so a positive upper end may come out slightly low; the exact strings keep
// the true ends.
double to_double_toward_zero(const mpq_class& q) { return mpq_get_d(q.get_mpq_t()); }

std::pair<std::string, std::string> exact(const mpq_class& q) {
    return {q.get_num().get_str(10), q.get_den().get_str(10)};
}

// Dividing by gcd(p, p') leaves every root simple: (x - 1)^2(x + 2) becomes (x - 1)(x + 2).
// Bisection depends on this, since the sign does not change across a root of even multiplicity.
FlintPoly squarefree(const FlintPoly& p) {
    FlintPoly d = p.derivative();
    if (d.is_zero()) return p.clone();
    FlintPoly g = FlintPoly::gcd(p, d);
    if (g.degree() < 1) return p.clone();
    return FlintPoly::div(p, g);
}

// f divided by (den·x − num) for each end of iv that is a root of f.
FlintPoly without_root_ends(const FlintPoly& f, const RootInterval& iv) {
    FlintPoly g = f.clone();
    for (const mpq_class* end : {&iv.lo, &iv.hi}) {
        // A point interval has one end, not two; its factor must be divided out once.
        if (iv.lo == iv.hi && end == &iv.hi) break;
        if (sign_at(f, *end) != 0) continue;
        FlintPoly lin;
        FlintInteger a, b;
        fmpz_set_mpz(a.raw(), end->get_num_mpz_t());
        fmpz_set_mpz(b.raw(), end->get_den_mpz_t());
        fmpz_neg(a.raw(), a.raw());
        fmpz_poly_set_coeff_fmpz(lin.raw(), 0, a.raw());
        fmpz_poly_set_coeff_fmpz(lin.raw(), 1, b.raw());
        g = FlintPoly::div(g, lin);
    }
    return g;
}

// Narrows every proper interval of `out` that ends at a root of the
// square-free f (a rational root found exactly, listed as its own point),
// so each closed interval holds exactly one root. The interval's own root
// is a simple root of the quotient g of f by those end factors, strictly
// inside, so bisection by g's sign leaves the ends behind in finitely many
// steps (as many as the bits separating the roots).
void separate_root_ends(const FlintPoly& f, std::vector<RootInterval>& out) {
    for (auto& iv : out) {
        if (iv.lo == iv.hi) continue;
        const bool lo_root = sign_at(f, iv.lo) == 0, hi_root = sign_at(f, iv.hi) == 0;
        if (!lo_root && !hi_root) continue;
        const FlintPoly g = without_root_ends(f, iv);
        mpq_class lo = iv.lo, hi = iv.hi;
        const int slo = sign_at(g, lo);
        // The search promises one simple root of g strictly inside, so g must have opposite signs
        // at the ends.
        if (slo == 0 || slo == sign_at(g, hi)) panic("isolate_real_roots: interval without its root");
        // Stops as soon as neither end is a root of f. For (x - 1)(x^2 - 3) on [1, 2], g = x^2 - 3
        // is negative at 3/2, so lo moves there and [3/2, 2] is kept.
        while (sign_at(f, lo) == 0 || sign_at(f, hi) == 0) {
            mpq_class mid = (lo + hi) / 2;
            const int sm = sign_at(g, mid);
            if (sm == 0) {
                lo = hi = mid;
                break;
            }
            (sm == slo ? lo : hi) = std::move(mid);
        }
        iv = {std::move(lo), std::move(hi)};
    }
}

}  // namespace

double RootInterval::lo_f64() const { return to_double_toward_zero(lo); }
double RootInterval::hi_f64() const { return to_double_toward_zero(hi); }
std::pair<std::string, std::string> RootInterval::lo_exact() const { return exact(lo); }
std::pair<std::string, std::string> RootInterval::hi_exact() const { return exact(hi); }

std::optional<RealRootError> root_size_error(const FlintPoly& poly) {
    if (poly.degree() > 0 && static_cast<std::uint64_t>(poly.degree()) > kMaxRootIsolationDegree)
        return RealRootError::degree_too_large(kMaxRootIsolationDegree);
    // fmpz_poly_max_bits returns a negative count when some coefficient is negative, hence the
    // absolute value.
    if (static_cast<std::uint64_t>(std::labs(fmpz_poly_max_bits(poly.raw()))) > kMaxRootCoefficientBits)
        return RealRootError::coefficient_too_large(kMaxRootCoefficientBits);
    return std::nullopt;
}

std::expected<std::vector<RootInterval>, RealRootError> isolate_real_roots(const FlintPoly& poly) {
    if (poly.is_zero()) return std::unexpected(RealRootError::zero_polynomial());
    std::vector<RootInterval> out;
    if (poly.degree() == 0) return out;
    // Checked before the square-free step, whose gcd is already costly on huge input.
    if (auto e = root_size_error(poly)) return std::unexpected(std::move(*e));
    FlintPoly q = squarefree(poly);
    make_primitive(q);  // also makes the leading coefficient positive
    // Keeps the factor x that q may lose below: an interval can end at the root 0, and
    // separate_root_ends must recognise it.
    const FlintPoly sqf = q.clone();
    if (fmpz_is_zero(fmpz_poly_get_coeff_ptr(q.raw(), 0))) {
        out.push_back({0, 0});
        fmpz_poly_shift_right(q.raw(), q.raw(), 1);
    }
    if (q.degree() >= 1) {
        if (auto r = isolate_positive_roots(q, out); !r) return std::unexpected(r.error());
        FlintPoly neg = q.clone();
        // Negating the odd coefficients gives q(-x), whose positive roots are the negative roots
        // of q. Its interval [1, 2] becomes [-2, -1].
        for (slong i = 1; i < fmpz_poly_length(neg.raw()); i += 2)
            fmpz_neg(fmpz_poly_get_coeff_ptr(neg.raw(), i), fmpz_poly_get_coeff_ptr(neg.raw(), i));
        std::vector<RootInterval> negs;
        if (auto r = isolate_positive_roots(neg, negs); !r) return std::unexpected(r.error());
        for (auto& iv : negs) out.push_back({-iv.hi, -iv.lo});
    }
    separate_root_ends(sqf, out);
    // Sorting comes after the separation; before it, a point and the interval starting at that
    // point would have equal keys.
    std::stable_sort(out.begin(), out.end(), [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
    return out;
}

std::expected<std::vector<RootInterval>, RealRootError> real_roots(kernel::ExprId expr, kernel::ExprId var,
                                                                   const kernel::ExprPool& pool) {
    auto u = UniPoly::from_symbolic(expr, var, pool);
    if (!u) return std::unexpected(RealRootError::from_conversion(u.error()));
    return isolate_real_roots(u->poly);
}

// Needs an interval with exactly one root inside, or a point that is a root. It checks the sign
// change, not the number of roots, and fails with NotIsolating when the ends show none.
std::expected<RootInterval, RefineFailure> refine_root_interval(const FlintPoly& poly, const RootInterval& iv,
                                                                std::uint32_t prec) {
    if (poly.is_zero() || iv.lo > iv.hi) return std::unexpected(RefineFailure::NotIsolating);
    FlintPoly f = squarefree(poly);
    if (iv.lo == iv.hi) {
        if (sign_at(f, iv.lo) != 0) return std::unexpected(RefineFailure::NotIsolating);
        return iv;
    }
    // An exact root at an end belongs to that end, not to the interior.
    f = without_root_ends(f, iv);
    mpq_class lo = iv.lo, hi = iv.hi;
    int slo = sign_at(f, lo);
    const int shi = sign_at(f, hi);
    if (slo == 0 || shi == 0 || slo == shi) return std::unexpected(RefineFailure::NotIsolating);
    mpq_class tol = 1;
    mpz_class den = 1;
    mpz_mul_2exp(den.get_mpz_t(), den.get_mpz_t(), prec);
    tol /= den;
    // lo keeps the sign slo and hi the opposite one, so the root stays between them. A call makes
    // at most 300 halvings: from width 1 with prec 400 it ends at 2^-300.
    for (int k = 0; k < 300 && hi - lo > tol; ++k) {
        poll_cancel();
        mpq_class mid = (lo + hi) / 2;
        const int sm = sign_at(f, mid);
        if (sm == 0) return RootInterval{mid, mid};
        if (sm == slo) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return RootInterval{lo, hi};
}

namespace {

// Bisection to 2^-prec costs prec exact signs, each a Horner evaluation at
// a rational of about prec bits, whose numbers grow to degree·prec bits:
// past a few hundred bits on a polynomial of high degree that dominates.
// Newton's method in floating point from an interval of 2^-kNewtonStartBits
// reaches the root in a few steps, and two exact signs about its result
// prove the root there (the interval isolates one root, and the new one
// lies inside it); nothing when they do not, and bisection takes over.
constexpr std::uint32_t kNewtonStartBits = 64;

// f must be square-free with no root at the ends of iv. Returns an interval of width 2^-prec
// inside iv, or a point if one of its ends is the root.
std::optional<RootInterval> newton_interval(const FlintPoly& f, const RootInterval& iv, std::uint32_t prec) {
    const slong deg = fmpz_poly_degree(f.raw());
    if (deg < 1) return std::nullopt;
    const auto w = static_cast<mpfr_prec_t>(prec + 64 + static_cast<std::uint32_t>(std::labs(fmpz_poly_max_bits(f.raw()))));
    std::vector<MpFloat> c;
    mpz_class z;
    for (slong i = 0; i <= deg; ++i) {
        c.emplace_back(w);
        fmpz_get_mpz(z.get_mpz_t(), fmpz_poly_get_coeff_ptr(f.raw(), i));
        mpfr_set_z(c.back().get(), z.get_mpz_t(), MPFR_RNDN);
    }
    MpFloat t(w), v(w), dv(w), step(w);
    const mpq_class mid = (iv.lo + iv.hi) / 2;
    mpfr_set_q(t.get(), mid.get_mpq_t(), MPFR_RNDN);
    bool settled = false;
    // The cap grows with the bit length of w: w = 194 allows 16 + 2·8 = 32 steps.
    for (int k = 0; k < 16 + 2 * static_cast<int>(std::bit_width(static_cast<std::uint64_t>(w))) && !settled; ++k) {
        poll_cancel();
        mpfr_set_zero(v.get(), 1);
        mpfr_set_zero(dv.get(), 1);
        for (slong i = deg; i >= 0; --i) {
            // Horner's scheme for f and f' together. dv must take the old v, so it is updated
            // first. For x^2 - 2 at t = 1 the loop ends with v = -1, dv = 2, and t moves to 3/2.
            mpfr_mul(dv.get(), dv.get(), t.get(), MPFR_RNDN);
            mpfr_add(dv.get(), dv.get(), v.get(), MPFR_RNDN);
            mpfr_mul(v.get(), v.get(), t.get(), MPFR_RNDN);
            mpfr_add(v.get(), v.get(), c[static_cast<std::size_t>(i)].get(), MPFR_RNDN);
        }
        if (mpfr_zero_p(dv.get()) || !mpfr_number_p(dv.get())) return std::nullopt;
        mpfr_div(step.get(), v.get(), dv.get(), MPFR_RNDN);
        mpfr_sub(t.get(), t.get(), step.get(), MPFR_RNDN);
        if (!mpfr_number_p(t.get())) return std::nullopt;
        // Zero is tested first because it has no meaningful exponent.
        settled = mpfr_zero_p(step.get()) || mpfr_get_exp(step.get()) < -static_cast<mpfr_exp_t>(prec) - 2;
    }
    if (!settled) return std::nullopt;
    mpq_class at;
    mpfr_get_q(at.get_mpq_t(), t.get());
    mpq_class half = 1;
    mpz_class den = 1;
    mpz_mul_2exp(den.get_mpz_t(), den.get_mpz_t(), prec + 1);
    half /= den;
    RootInterval out{at - half, at + half};
    // Outside iv the iteration may have found a different root of f.
    if (out.lo < iv.lo || out.hi > iv.hi) return std::nullopt;
    const int slo = sign_at(f, out.lo), shi = sign_at(f, out.hi);
    if (slo == 0) return RootInterval{out.lo, out.lo};
    if (shi == 0) return RootInterval{out.hi, out.hi};
    // Equal signs leave the root unproved, so the caller falls back to bisection.
    if (slo == shi) return std::nullopt;
    return out;
}

}  // namespace

// Returns a ball about the root isolated by interval. Up to 64 bits bisection does the work;
// beyond that Newton's method starts from the narrowed interval.
std::expected<ball::ArbBall, RefineFailure> refine_root(const FlintPoly& poly, const RootInterval& interval,
                                                        std::uint32_t prec) {
    auto iv = refine_root_interval(poly, interval, std::min(prec, kNewtonStartBits));
    if (!iv) return std::unexpected(iv.error());
    if (prec > kNewtonStartBits && iv->lo != iv->hi) {
        const FlintPoly f = without_root_ends(squarefree(poly), *iv);
        if (auto n = newton_interval(f, *iv, prec)) {
            iv = std::move(*n);
        } else {
            // Each call halves at most 300 times: on from where the last
            // one stopped until the width is 2^-prec.
            mpq_class width = 1;
            mpz_class den = 1;
            mpz_mul_2exp(den.get_mpz_t(), den.get_mpz_t(), prec);
            width /= den;
            while (iv->hi - iv->lo > width) {
                auto r = refine_root_interval(poly, *iv, prec);
                if (!r) return std::unexpected(r.error());
                // An unchanged interval means no more progress, and the loop would otherwise not
                // end.
                if (*r == *iv) break;
                iv = std::move(r);
            }
        }
    }
    const std::uint32_t bits = std::max<std::uint32_t>(prec, 53);
    ball::ArbBall mid = ball::ArbBall::from_rational((iv->lo + iv->hi) / 2, bits);
    if (iv->lo == iv->hi) return mid;
    MpFloat rad(static_cast<mpfr_prec_t>(bits));
    const mpq_class half = (iv->hi - iv->lo) / 2;
    // Rounded up, so the radius does not come out smaller than half the interval's width.
    mpfr_set_q(rad.get(), half.get_mpq_t(), MPFR_RNDU);
    return ball::ArbBall::add(mid, ball::ArbBall(MpFloat(static_cast<mpfr_prec_t>(bits)), std::move(rad), bits));
}

}  // namespace quenlith::poly
