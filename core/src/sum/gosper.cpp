#include "sum/gosper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "calculus/limit.hpp"
#include "calculus/limit_predicates.hpp"
#include "flint/poly.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"
#include "simplify/engine.hpp"
#include "sum/limits.hpp"
#include "sum/one_term.hpp"
#include "sum/term_walk.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"

namespace quenlith::sum {

namespace {

using poly::kMaxRatfnDegree;

using simplify::simplified;

poly::QPoly from_integers(const std::vector<mpz_class>& cs) {
    std::vector<mpq_class> q;
    q.reserve(cs.size());
    for (const auto& c : cs) q.emplace_back(c);
    return poly::qpoly_trim(std::move(q));
}

}  // namespace

poly::QPoly rat_poly_compose_linear(const poly::QPoly& p, const mpq_class& alpha, const mpq_class& beta) {
    if (p.empty()) return {};
    poly::QPoly l = poly::qpoly_add(poly::qpoly_mul(poly::qpoly_constant(alpha), poly::QPoly{0, 1}),
                                   poly::qpoly_constant(beta));
    // Horner from the top: one multiplication by the linear form per
    // coefficient.
    poly::QPoly s;
    for (std::size_t i = p.size(); i-- > 0;)
        s = poly::qpoly_add(poly::qpoly_mul(s, l), poly::qpoly_constant(p[i]));
    return s;
}

std::optional<poly::QPoly> rat_poly_exact_div(const poly::QPoly& p, const poly::QPoly& q) {
    if (q.empty()) return std::nullopt;
    auto [quo, rem] = poly::qpoly_divrem(p, q);
    if (!rem.empty()) return std::nullopt;
    return std::move(quo);
}

namespace {

// p = poly / l with poly in Z[k] and l ≥ 1 the lcm of the denominators.
struct Cleared {
    flint::FlintPoly poly;
    mpz_class l;
};

Cleared cleared(const poly::QPoly& p) {
    mpz_class l = 1;
    for (const auto& c : p) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    std::vector<mpz_class> ints;
    ints.reserve(p.size());
    for (const auto& c : p) ints.push_back(mpz_class(c * mpq_class(l)));
    return {flint::FlintPoly::from_integers(ints), std::move(l)};
}

// poly · s as a QPoly.
poly::QPoly scaled_back(const flint::FlintPoly& poly, const mpq_class& s) {
    std::vector<mpq_class> out;
    out.reserve(static_cast<std::size_t>(poly.length()));
    for (std::int64_t i = 0; i < poly.length(); ++i) out.push_back(mpq_class(poly.coefficient(i).to_integer()) * s);
    return poly::qpoly_trim(std::move(out));
}

}  // namespace

RatUniFrac RatUniFrac::create(poly::QPoly num, poly::QPoly den) {
    if (num.empty()) return zero();
    // The gcd over Z (FLINT's modular algorithm) rather than Euclid over Q,
    // whose remainders swell with the degree: the running products of a
    // term's factor ratios reach degrees in the thousands.
    if (poly::qpoly_degree(num) > 0 && poly::qpoly_degree(den) > 0) {
        Cleared n = cleared(num), d = cleared(den);
        flint::FlintPoly g = flint::FlintPoly::gcd(n.poly, d.poly);
        if (g.degree() > 0) {
            num = scaled_back(flint::FlintPoly::div(n.poly, g), mpq_class(mpz_class(1), n.l));
            den = scaled_back(flint::FlintPoly::div(d.poly, g), mpq_class(mpz_class(1), d.l));
        }
    }
    if (!den.empty() && poly::qpoly_lc(den) != 1) {
        mpq_class s = 1 / poly::qpoly_lc(den);
        num = poly::qpoly_scale(num, s);
        den = poly::qpoly_scale(den, s);
    }
    return {std::move(num), std::move(den)};
}

RatUniFrac RatUniFrac::zero() { return {poly::QPoly{}, poly::qpoly_one()}; }
RatUniFrac RatUniFrac::one() { return {poly::qpoly_one(), poly::qpoly_one()}; }
RatUniFrac RatUniFrac::from_rational(mpq_class c) { return {poly::qpoly_constant(std::move(c)), poly::qpoly_one()}; }
RatUniFrac RatUniFrac::from_poly(poly::QPoly p) { return {std::move(p), poly::qpoly_one()}; }

namespace {

// The product through FLINT: schoolbook products over Q cost the square of
// the degree in rational operations.
poly::QPoly product(const poly::QPoly& a, const poly::QPoly& b) {
    if (poly::qpoly_degree(a) <= 0 || poly::qpoly_degree(b) <= 0) return poly::qpoly_mul(a, b);
    Cleared x = cleared(a), y = cleared(b);
    return scaled_back(flint::FlintPoly::mul(x.poly, y.poly), mpq_class(mpz_class(1), mpz_class(x.l * y.l)));
}

}  // namespace

RatUniFrac RatUniFrac::mul(const RatUniFrac& a, const RatUniFrac& b) {
    return create(product(a.num, b.num), product(a.den, b.den));
}
RatUniFrac operator*(RatUniFrac a, RatUniFrac b) { return RatUniFrac::mul(a, b); }

RatUniFrac RatUniFrac::add(RatUniFrac a, RatUniFrac b) {
    return create(poly::qpoly_add(poly::qpoly_mul(a.num, b.den), poly::qpoly_mul(b.num, a.den)),
                  poly::qpoly_mul(a.den, b.den));
}

RatUniFrac RatUniFrac::neg(RatUniFrac a) { return {poly::qpoly_scale(a.num, mpq_class(-1)), std::move(a.den)}; }

std::optional<RatUniFrac> RatUniFrac::recip(const RatUniFrac& a) {
    if (a.num.empty()) return std::nullopt;
    return create(a.den, a.num);
}

RatUniFrac RatUniFrac::compose_linear(const RatUniFrac& a, const mpq_class& alpha, const mpq_class& beta) {
    return create(rat_poly_compose_linear(a.num, alpha, beta), rat_poly_compose_linear(a.den, alpha, beta));
}

std::int64_t RatUniFrac::degree() const {
    return std::max<std::int64_t>({poly::qpoly_degree(num), poly::qpoly_degree(den), 0});
}

// ---------------------------------------------------------------------------
// Hypergeometric-term analysis

std::expected<RatUniFrac, SumError> gamma_term_ratio(std::int64_t a, const mpq_class& b) {
    if (a == 0) return RatUniFrac::one();
    if (a < 0) return std::unexpected(SumError::not_hypergeometric("gamma linear argument with negative slope not supported"));
    if (a > kMaxRatfnDegree) return std::unexpected(SumError::not_hypergeometric("gamma slope"));
    poly::QPoly num = poly::qpoly_one();
    for (std::int64_t i = 0; i < a; ++i) {
        poly::QPoly f = poly::qpoly_add(poly::qpoly_mul(poly::qpoly_constant(mpq_class(a)), poly::QPoly{0, 1}),
                                       poly::qpoly_constant(b + mpq_class(i)));
        num = poly::qpoly_mul(num, f);
    }
    return RatUniFrac::create(std::move(num), poly::qpoly_one());
}

RatUniFrac rat_frac_pow(RatUniFrac r, std::uint64_t n) {
    RatUniFrac out = RatUniFrac::one();
    while (true) {
        if (n & 1) out = RatUniFrac::mul(out, r);
        n >>= 1;
        if (n == 0) break;
        r = RatUniFrac::mul(r, r);
    }
    return out;
}

namespace {

bool is_one(const RatUniFrac& r) { return r == RatUniFrac::one(); }

class TermAnalysis : public RatioWalk<TermAnalysis, SumError> {
public:
    TermAnalysis(const ExprPool& pool, ExprId k) : pool_(pool), k_(k) {}

    static SumError too_deep() { return SumError::not_hypergeometric("expression nested too deeply"); }
    static std::unexpected<SumError> fail(std::string m) {
        return std::unexpected(SumError::not_hypergeometric(std::move(m)));
    }

    std::expected<RatUniFrac, SumError> compute(ExprId t, std::uint32_t depth) {
        if (t == k_) return RatUniFrac::create(rat_poly_compose_linear(poly::QPoly{0, 1}, 1, 1), poly::QPoly{0, 1});
        const kernel::ExprData& node = pool_.node(t);
        if (std::holds_alternative<kernel::Symbol>(node) || std::holds_alternative<kernel::Integer>(node) ||
            std::holds_alternative<kernel::Rational>(node) || std::holds_alternative<kernel::Float>(node))
            return RatUniFrac::one();
        if (std::holds_alternative<kernel::Add>(node)) {
            // A sum free of k is a constant factor, as a symbol or a number is.
            if (poly::is_free_of(t, k_, pool_)) return RatUniFrac::one();
            auto p = poly::UniPoly::from_symbolic(t, k_, pool_);
            poly::QPoly q;
            if (p) {
                if (p->degree() > kMaxRatfnDegree) return fail("exponent too large");
                q = from_integers(p->integer_coefficients());
            } else if (auto rational = poly::expr_to_qpoly(t, k_, pool_)) {
                // A polynomial with Rational coefficients has the ratio of its
                // integer multiple, as k/2 + 1/4 has that of (2k + 1)/4.
                q = poly::qpoly_trim(std::move(*rational));
            } else {
                return fail("expected polynomial in k: " + p.error().display());
            }
            return RatUniFrac::create(rat_poly_compose_linear(q, 1, 1), q);
        }
        if (const auto* m = std::get_if<kernel::Mul>(&node))
            return product_of(m->factors, depth, SumError::not_hypergeometric("exponent too large"));
        if (const auto* p = std::get_if<kernel::Pow>(&node)) {
            const auto* e = std::get_if<kernel::Integer>(&pool_.node(p->exp));
            if (e == nullptr) {
                // c^k is hypergeometric in truth; the detail says what the
                // analysis reads, not what the term is.
                if (!poly::is_free_of(p->exp, k_, pool_))
                    return fail("the summation index stands in an exponent; a power is read only with an integer "
                                "exponent, so c^k is refused");
                return fail("non-integer exponent");
            }
            if (e->value < std::numeric_limits<std::int32_t>::min() ||
                e->value > std::numeric_limits<std::int32_t>::max())
                return fail("exponent too large");
            std::int64_t n = e->value.get_si();
            if (n == 0) return RatUniFrac::one();
            auto r = run(p->base, depth + 1);
            if (!r) return r;
            if (is_one(*r)) return RatUniFrac::one();
            RatUniFrac base = std::move(*r);
            if (n < 0) {
                auto inv = RatUniFrac::recip(base);
                if (!inv) return fail("zero factor in a denominator");
                base = std::move(*inv);
            }
            std::uint64_t m = static_cast<std::uint64_t>(n < 0 ? -n : n);
            if (static_cast<std::uint64_t>(base.degree()) * m > static_cast<std::uint64_t>(kMaxRatfnDegree))
                return fail("exponent too large");
            return rat_frac_pow(std::move(base), m);
        }
        if (const auto* f = std::get_if<kernel::Func>(&node)) {
            if (pool_.head(t) != kernel::Head::Gamma || f->args.size() != 1)
                return fail(fmt::format("unsupported hypergeometric factor `{}`", kernel::quote_text(f->name)));
            auto u = poly::UniPoly::from_symbolic(f->args[0], k_, pool_);
            if (!u) return fail("gamma argument must be polynomial in k: " + u.error().display());
            if (u->degree() >= 2) return fail("gamma argument must be linear in k");
            auto cs = u->integer_coefficients();
            mpz_class b = cs.empty() ? mpz_class(0) : cs[0];
            mpz_class a = cs.size() < 2 ? mpz_class(0) : cs[1];
            if (!a.fits_slong_p()) return fail("gamma slope");
            return gamma_term_ratio(a.get_si(), mpq_class(b));
        }
        return fail("unsupported expression shape");
    }

private:
    const ExprPool& pool_;
    ExprId k_;
};

}  // namespace

std::expected<RatUniFrac, SumError> hypergeometric_term(const ExprPool& pool, ExprId t, ExprId k) {
    return TermAnalysis(pool, k).run(t, 0);
}

// ---------------------------------------------------------------------------
// Gosper's algorithm

poly::QPoly shifted_gcd(const poly::QPoly& f, const poly::QPoly& g, std::int64_t i) {
    return poly::qpoly_gcd(f, rat_poly_compose_linear(g, 1, mpq_class(mpz_class(static_cast<long>(i)))));
}

std::optional<mpz_class> dispersion(const poly::QPoly& f, const poly::QPoly& g) {
    if (poly::qpoly_degree(f) < 1 || poly::qpoly_degree(g) < 1) return std::nullopt;
    auto ff = cleared(f).poly.factor();
    auto fg = cleared(g).poly.factor();
    if (!ff || !fg) return std::nullopt;
    std::optional<mpz_class> best;
    for (const auto& [p, mp] : ff->second) {
        const std::int64_t d = p.length() - 1;
        if (d < 1) continue;
        const poly::QPoly pq = scaled_back(p, 1);
        for (const auto& [q, mq] : fg->second) {
            if (q.length() - 1 != d) continue;
            const poly::QPoly qq = scaled_back(q, 1);
            // p(k) ∝ q(k + h) fixes h by the coefficients of k^d and k^(d−1).
            mpq_class h = (poly::qpoly_coeff(pq, d - 1) / poly::qpoly_lc(pq) -
                           poly::qpoly_coeff(qq, d - 1) / poly::qpoly_lc(qq)) /
                          mpq_class(static_cast<long>(d));
            if (h.get_den() != 1 || sgn(h) <= 0 || (best && h.get_num() <= *best)) continue;
            const poly::QPoly shifted = rat_poly_compose_linear(qq, 1, h);
            if (poly::qpoly_scale(pq, poly::qpoly_lc(qq)) == poly::qpoly_scale(shifted, poly::qpoly_lc(pq)))
                best = h.get_num();
        }
    }
    return best;
}

GosperForm gosper_normal_form(poly::QPoly f, poly::QPoly g, std::int64_t min_bound) {
    if (f.empty()) return {poly::QPoly{}, poly::qpoly_one(), poly::qpoly_one()};
    if (g.empty()) panic("gosper_normal_form: denominator is zero");
    mpq_class z = poly::qpoly_lc(f) / poly::qpoly_lc(g);
    f = poly::qpoly_scale(f, 1 / poly::qpoly_lc(f));
    g = poly::qpoly_scale(g, 1 / poly::qpoly_lc(g));
    poly::QPoly c = poly::qpoly_one();
    const std::int64_t bound =
        std::max(std::max<std::int64_t>(poly::qpoly_degree(f) + poly::qpoly_degree(g), 1) + 32, min_bound);
    for (std::int64_t i = 1; i <= bound; ++i) {
        // A split restarts the scan, so the passes are up to the degree
        // times the bound, each a gcd.
        poll_cancel();
        poly::QPoly s = shifted_gcd(f, g, i);
        if (s.empty() || s == poly::qpoly_one()) continue;
        auto f2 = rat_poly_exact_div(f, s);
        auto g2 = rat_poly_exact_div(g, rat_poly_compose_linear(s, 1, mpq_class(static_cast<long>(-i))));
        if (!f2 || !g2) continue;
        f = std::move(*f2);
        g = std::move(*g2);
        for (std::int64_t m = 1; m <= i; ++m)
            c = poly::qpoly_mul(c, rat_poly_compose_linear(s, 1, mpq_class(static_cast<long>(-m))));
        i = 0;
    }
    return {poly::qpoly_scale(f, z), std::move(g), std::move(c)};
}

std::size_t gauss_jordan_reduce(std::vector<std::vector<mpq_class>>& m, std::vector<mpq_class>& h) {
    const std::size_t rows = m.size(), cols = rows == 0 ? 0 : m[0].size();
    std::size_t p = 0;
    for (std::size_t j = 0; j < cols && p < rows; ++j) {
        std::size_t i = p;
        while (i < rows && m[i][j] == 0) ++i;
        if (i == rows) continue;
        std::swap(m[i], m[p]);
        std::swap(h[i], h[p]);
        mpq_class inv = 1 / m[p][j];
        for (std::size_t jj = j; jj < cols; ++jj) m[p][jj] *= inv;
        h[p] *= inv;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r == p || m[r][j] == 0) continue;
            mpq_class f = m[r][j];
            for (std::size_t jj = j; jj < cols; ++jj) m[r][jj] -= f * m[p][jj];
            h[r] -= f * h[p];
        }
        ++p;
    }
    return p;
}

std::optional<poly::QPoly> solve_gosper_equation(const poly::QPoly& a, const poly::QPoly& B, const poly::QPoly& c,
                                                std::int64_t w) {
    for (std::int64_t d = 0; d <= w; ++d) {
        std::vector<poly::QPoly> cols;
        cols.reserve(static_cast<std::size_t>(d + 1));
        std::int64_t rows = std::max<std::int64_t>(poly::qpoly_degree(c), 0);
        poly::QPoly mono = poly::qpoly_one();
        for (std::int64_t j = 0; j <= d; ++j) {
            poly::QPoly col = poly::qpoly_sub(poly::qpoly_mul(a, rat_poly_compose_linear(mono, 1, 1)),
                                             poly::qpoly_mul(B, mono));
            rows = std::max<std::int64_t>(rows, std::max<std::int64_t>(poly::qpoly_degree(col), 0));
            cols.push_back(std::move(col));
            mono = poly::qpoly_mul(mono, poly::QPoly{0, 1});
        }
        const std::size_t R = static_cast<std::size_t>(rows + 1), C = static_cast<std::size_t>(d + 1);
        std::vector<std::vector<mpq_class>> M(R, std::vector<mpq_class>(C));
        std::vector<mpq_class> h(R);
        for (std::size_t i = 0; i < R; ++i) {
            for (std::size_t j = 0; j < C; ++j) M[i][j] = poly::qpoly_coeff(cols[j], static_cast<std::int64_t>(i));
            h[i] = poly::qpoly_coeff(c, static_cast<std::int64_t>(i));
        }
        gauss_jordan_reduce(M, h);
        bool consistent = true;
        for (std::size_t i = 0; i < R && consistent; ++i) {
            bool zero_row = std::all_of(M[i].begin(), M[i].end(), [](const mpq_class& v) { return v == 0; });
            if (zero_row && h[i] != 0) consistent = false;
        }
        if (!consistent) continue;
        std::vector<mpq_class> x(C);
        for (std::size_t row = R; row-- > 0;) {
            std::size_t j = 0;
            while (j < C && M[row][j] == 0) ++j;
            if (j == C) continue;
            mpq_class v = h[row];
            for (std::size_t jj = j + 1; jj < C; ++jj) v -= M[row][jj] * x[jj];
            x[j] = v / M[row][j];
        }
        poly::QPoly X = poly::qpoly_trim(std::move(x));
        if (X.empty()) continue;
        poly::QPoly check = poly::qpoly_sub(
            poly::qpoly_sub(poly::qpoly_mul(a, rat_poly_compose_linear(X, 1, 1)), poly::qpoly_mul(B, X)), c);
        if (!check.empty()) continue;
        return X;
    }
    return std::nullopt;
}

std::expected<std::optional<RatUniFrac>, SumError> gosper(const RatUniFrac& r, std::int64_t min_shift_bound) {
    RatUniFrac n = RatUniFrac::create(r.num, r.den);
    if (n.num.empty()) return RatUniFrac::zero();
    if (n.degree() > kMaxGosperDegree)
        return std::unexpected(SumError::degree_bound(static_cast<std::uint64_t>(n.degree()), kMaxGosperDegree));
    GosperForm form = gosper_normal_form(n.num, n.den, min_shift_bound);
    poly::QPoly B = rat_poly_compose_linear(form.b, 1, -1);
    const std::int64_t na = static_cast<std::int64_t>(form.a.size());
    const std::int64_t nB = static_cast<std::int64_t>(B.size());
    const std::int64_t nc = static_cast<std::int64_t>(form.c.size());
    std::vector<std::int64_t> candidates;
    auto single = [&] { candidates.push_back(nc - 1 - std::max(na - 1, nB - 1)); };
    if (na != nB || poly::qpoly_lc(form.a) != poly::qpoly_lc(B)) {
        single();
    } else if (na == 1) {
        candidates.push_back(nc);
        candidates.push_back(0);
    } else {
        candidates.push_back(nc - na + 1);
        if (poly::qpoly_lc(form.a) != 0) {
            mpq_class q = (poly::qpoly_coeff(B, na - 2) - poly::qpoly_coeff(form.a, na - 2)) / poly::qpoly_lc(form.a);
            double dn = q.get_num().get_d(), dd = q.get_den().get_d();
            double v = dd == 0 ? std::numeric_limits<double>::quiet_NaN() : dn / dd;
            if (std::isfinite(v)) {
                double rv = std::round(v);
                if (std::fabs(v - rv) < 1e-9) {
                    double cl = std::clamp(rv, -2147483648.0, 2147483647.0);
                    candidates.push_back(static_cast<std::int64_t>(cl));
                }
            }
        }
    }
    std::int64_t w = 25;
    for (std::int64_t c : candidates)
        if (c >= 0) w = std::max(w, c);
    if (w > kMaxGosperDegree)
        return std::unexpected(SumError::degree_bound(static_cast<std::uint64_t>(w), kMaxGosperDegree));
    auto x = solve_gosper_equation(form.a, B, form.c, w);
    if (!x) {
        // No solution proves there is no antidifference only when no shift
        // h ≥ 1 is left with a(k) and b(k + h) sharing a factor: the search
        // looks only at shifts up to its bound, and a wider one may be
        // needed (1/(k(k + 40)) has an antidifference).
        const std::optional<mpz_class> h = dispersion(form.a, form.b);
        if (!h || *h <= min_shift_bound) return std::optional<RatUniFrac>{};
        if (*h > kMaxGosperDegree)
            return std::unexpected(SumError::degree_bound(
                h->fits_ulong_p() ? h->get_ui() : std::numeric_limits<std::uint64_t>::max(), kMaxGosperDegree));
        return gosper(r, h->get_si());
    }
    return std::optional<RatUniFrac>(RatUniFrac::create(poly::qpoly_mul(B, *x), form.c));
}

// ---------------------------------------------------------------------------
// Sums and WZ pairs

ExprId rat_poly_to_expr(const ExprPool& pool, ExprId k, const poly::QPoly& p) {
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const mpq_class& c = p[i];
        if (c == 0) continue;
        ExprId cn = pool.number(c);
        if (i == 0)
            terms.push_back(cn);
        else if (i == 1)
            terms.push_back(pool.mul({cn, k}));
        else
            terms.push_back(pool.mul({cn, pool.intern(kernel::Pow{k, pool.integer_i64(static_cast<std::int64_t>(i))})}));
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    std::sort(terms.begin(), terms.end());
    return pool.intern(kernel::Add{std::move(terms)});
}

namespace {

ExprId add2(const ExprPool& pool, ExprId a, ExprId b) {
    std::vector<ExprId> t{a, b};
    std::sort(t.begin(), t.end());
    return pool.intern(kernel::Add{std::move(t)});
}
ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({e, pool.integer(-1)}); }

ExprId substituted(const ExprPool& pool, ExprId e, ExprId var, ExprId value) {
    kernel::SubsMap m;
    m.emplace(var, value);
    return simplified(kernel::subs(e, m, pool), pool);
}

std::string quoted(const ExprPool& pool, ExprId e) { return kernel::display(pool, e, kernel::kMaxQuotedBytes); }

}  // namespace

namespace {

// F = R·t with its rational part in lowest terms: the factors of t that
// are rational functions of k are multiplied into the certificate and the
// product reduced, so that R = 1/k against t = k⁴ + k² leaves no pole at 0.
// The denominator that remains vanishes only where F has a pole.
struct ReducedAntidifference {
    RatUniFrac rational;
    std::vector<ExprId> rest;  // the factors of t that are not rational in k
    ExprId value;
};

ReducedAntidifference reduced(const ExprPool& pool, ExprId t, ExprId k, const RatUniFrac& certificate) {
    std::vector<ExprId> factors{t};
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(t))) factors = m->factors;
    RatUniFrac rational = certificate;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
        auto q = poly::expr_to_ratfn(f, k, pool);
        if (q && rational.degree() + std::max(poly::qpoly_degree(q->first), poly::qpoly_degree(q->second)) <=
                     kMaxRatfnDegree) {
            rational = RatUniFrac::mul(rational, RatUniFrac::create(std::move(q->first), std::move(q->second)));
        } else {
            rest.push_back(f);
        }
    }
    ExprId r = rat_poly_to_expr(pool, k, rational.num);
    if (poly::qpoly_degree(rational.den) > 0)
        r = pool.mul({r, pool.intern(kernel::Pow{rat_poly_to_expr(pool, k, rational.den), pool.integer(-1)})});
    std::vector<ExprId> others = rest;
    rest.push_back(r);
    return {std::move(rational), std::move(others), simplified(rest.size() == 1 ? r : pool.mul(std::move(rest)), pool)};
}

struct Antidifference {
    RatUniFrac certificate;
    ExprId value;  // F = R·term, simplified
    ExprId term;   // the summand, or the one term it was read as
};

struct TermRead {
    RatUniFrac ratio;
    ExprId term;
    bool as_one_term;  // term is the one term t was read as, not t
};

// The term ratio of the one term that t is, its sums of parts over one
// denominator and its gamma factors relative to the least argument of each
// slope, so that every spelling of the term (1/(k(k + 1)) or 1/k − 1/(k + 1),
// k·Γ(k + 1) or Γ(k + 2) − Γ(k + 1)) is summed as one. What that reading does
// not take, or finds past its bounds, is analysed as it stands, and refused
// in the analysis's words.
std::expected<TermRead, SumError> term_ratio(const ExprPool& pool, ExprId t, ExprId k) {
    auto one = one_hypergeometric_term(pool, t, k);
    if (one)
        if (auto r = hypergeometric_term(pool, *one, k)) return TermRead{std::move(*r), *one, true};
    if (!one && one.error() == OneTermRefusal::NotOneTerm)
        return std::unexpected(SumError::not_hypergeometric(
            "the parts of a sum differ by gamma factors, not by a rational function of k, so they are not one "
            "hypergeometric term"));
    auto r = hypergeometric_term(pool, t, k);
    if (r) return TermRead{std::move(*r), t, false};
    // A part that is no hypergeometric term says why (1/k + sin(k)).
    if (const auto* a = std::get_if<kernel::Add>(&pool.node(t)))
        for (ExprId part : a->terms)
            if (auto p = hypergeometric_term(pool, part, k); !p) return std::unexpected(std::move(p.error()));
    return std::unexpected(std::move(r.error()));
}

std::expected<Antidifference, SumError> antidifference(const ExprPool& pool, ExprId t, ExprId k) {
    auto read = term_ratio(pool, t, k);
    if (!read) return std::unexpected(std::move(read.error()));
    const auto& [ratio, term, as_one_term] = *read;
    // A factor free of k without a value (0^-1, gamma(0), the reciprocal of
    // a constant that is 0 through an identity) passes as a constant of the
    // term; its sum has no value, and the antidifference would carry it.
    if (!zero::has_value(t, pool)) return std::unexpected(SumError::not_hypergeometric("a part without a value"));
    auto cert = gosper(ratio);
    if (!cert) return std::unexpected(std::move(cert.error()));
    if (!*cert) return std::unexpected(SumError::not_gosper_summable());
    RatUniFrac R = std::move(**cert);
    if (as_one_term) {
        // The one term is written over one denominator; its value in
        // lowest terms is what the sum of parts has for an antidifference.
        ExprId f = reduced(pool, term, k, R).value;
        return Antidifference{std::move(R), f, term};
    }
    ExprId n = rat_poly_to_expr(pool, k, R.num);
    if (!R.den.empty()) {
        ExprId d = rat_poly_to_expr(pool, k, R.den);
        n = pool.mul({n, pool.intern(kernel::Pow{d, pool.integer(-1)})});
    }
    ExprId f = simplified(pool.mul({t, n}), pool);
    return Antidifference{std::move(R), f, t};
}

// Factoring the rational part past this degree costs more than the limit
// gains from it.
inline constexpr std::int64_t kMaxFactoredDegree = 256;

// The factors over Z of the rational part of the antidifference, as the
// powers of irreducible polynomials and one rational constant, times the
// other factors: the form in which the limit driver compares growth factor
// by factor, where a sum such as k² + k would meet ∞ − ∞.
ExprId factored_form(const ExprPool& pool, ExprId k, const ReducedAntidifference& f, const std::vector<ExprId>& rest) {
    std::vector<ExprId> factors = rest;
    mpq_class constant = 1;
    auto put = [&](const poly::QPoly& p, int sign) {
        Cleared c = cleared(p);
        auto fac = c.poly.factor();
        if (!fac) return;
        mpq_class part(flint::FlintInteger::to_integer(fac->first), c.l);
        part.canonicalize();
        if (sign > 0)
            constant *= part;
        else
            constant /= part;
        for (const auto& [g, m] : fac->second) {
            ExprId base = rat_poly_to_expr(pool, k, scaled_back(g, 1));
            factors.push_back(pool.intern(kernel::Pow{base, pool.integer_i64(sign * static_cast<std::int64_t>(m))}));
        }
    };
    put(f.rational.num, 1);
    put(f.rational.den, -1);
    factors.push_back(pool.number(constant));
    return simplified(pool.mul(std::move(factors)), pool);
}

// The antidifference at a bound: its value there, or at ±∞ its limit, which
// must be decided and either free of ∞ or ±∞ itself.
std::expected<ExprId, SumError> at_bound(const ExprPool& pool, const ReducedAntidifference& f, ExprId k, ExprId b) {
    if (calculus::is_signed_infinity(b, pool)) {
        const ExprId g = f.rational.is_zero() || f.rational.degree() > kMaxFactoredDegree
                             ? f.value
                             : factored_form(pool, k, f, f.rest);
        auto l = calculus::limit_at_infinite_end(g, k, b, pool);
        if (!l) return std::unexpected(SumError::bound_substitution("limit of the antidifference " + l.error()));
        return *l;
    }
    if (auto v = kernel::as_rational(pool, b); v && poly::qpoly_eval(f.rational.den, *v) == 0)
        return std::unexpected(SumError::bound_substitution("antidifference undefined at " + quoted(pool, b)));
    ExprId value = substituted(pool, f.value, k, b);
    if (!zero::has_value(value, pool))
        return std::unexpected(SumError::bound_substitution("antidifference undefined at " + quoted(pool, b)));
    return value;
}

}  // namespace

std::expected<DerivedResult, SumError> gosper_indefinite(const ExprPool& pool, ExprId t, ExprId k) {
    auto f = antidifference(pool, t, k);
    if (!f) return std::unexpected(std::move(f.error()));
    return DerivedResult::from_step(f->value, kernel::RewriteStep{"gosper_indefinite", t, f->value, {}});
}

std::expected<DerivedResult, SumError> gosper_definite_telescope(const ExprPool& pool, ExprId t, ExprId k, ExprId lo,
                                                                 ExprId hi) {
    // A term with a pole inside the range has no sum, whether or not it
    // has an antidifference: telescoping across the pole would give a
    // finite but wrong value.
    if (auto pole = first_pole_in_range(pool, t, k, lo, hi))
        return std::unexpected(SumError::bound_substitution(fmt::format("term undefined at {}", pole->get_str())));
    // With hi < lo − 1 the telescoped value is minus the sum from hi + 1 to
    // lo − 1, whose poles count as well.
    if (auto l = kernel::as_rational(pool, lo), h = kernel::as_rational(pool, hi); l && h && *h + 1 < *l) {
        const ExprId from = pool.number(mpq_class(*h + 1)), to = pool.number(mpq_class(*l - 1));
        if (auto pole = first_pole_in_range(pool, t, k, from, to))
            return std::unexpected(SumError::bound_substitution(fmt::format("term undefined at {}", pole->get_str())));
    }
    auto ind = antidifference(pool, t, k);
    if (!ind) return std::unexpected(std::move(ind.error()));
    auto done = [&](ExprId v) {
        return DerivedResult::from_step(v, kernel::RewriteStep{"gosper_definite_telescope", t, v, {}});
    };
    // At an infinite bound the antidifference's limit stands for its value:
    // ∞ is not a number to substitute.
    const bool hi_infinite = calculus::is_signed_infinity(hi, pool);
    ExprId h = hi_infinite ? hi : simplified(add2(pool, hi, pool.integer(1)), pool);
    // The empty range; ∞ to ∞ is none, where F(∞) − F(∞) is decided by the
    // limits below.
    if (!hi_infinite && h == lo) return done(pool.integer(0));
    const ReducedAntidifference f = reduced(pool, ind->term, k, ind->certificate);
    auto upper = at_bound(pool, f, k, h);
    if (!upper) return std::unexpected(std::move(upper.error()));
    auto lower = at_bound(pool, f, k, lo);
    if (!lower) return std::unexpected(std::move(lower.error()));
    const bool up_inf = calculus::is_signed_infinity(*upper, pool), low_inf = calculus::is_signed_infinity(*lower, pool);
    if (up_inf || low_inf) {
        // A divergent sum: the infinite end decides it, unless both are
        // infinite with the same sign.
        const bool up_plus = calculus::is_infinity(*upper, pool), low_plus = calculus::is_infinity(*lower, pool);
        if (up_inf && low_inf && up_plus == low_plus)
            return std::unexpected(SumError::bound_substitution("the antidifference tends to " +
                                                                quoted(pool, *upper) + " at both bounds"));
        if (up_inf) return done(*upper);
        return done(low_plus ? calculus::neg_infinity(pool) : pool.pos_infinity());
    }
    // One bound a number and the other symbolic: a pole on the symbolic
    // side of the number is inside the range for every value of the
    // symbolic bound past it, where the closed form would telescope across
    // it to a finite but wrong value.
    auto symbolic = [&](ExprId b) { return !kernel::as_rational(pool, b) && !calculus::is_signed_infinity(b, pool); };
    std::optional<mpq_class> beyond;
    if (kernel::as_rational(pool, lo) && symbolic(hi))
        beyond = first_pole_in_range(pool, t, k, lo, pool.pos_infinity());
    else if (symbolic(lo) && kernel::as_rational(pool, hi))
        beyond = first_pole_in_range(pool, t, k, calculus::neg_infinity(pool), hi);
    if (beyond)
        return std::unexpected(SumError::bound_substitution(fmt::format("term undefined at {}", beyond->get_str())));
    return done(simplified(add2(pool, *upper, neg(pool, *lower)), pool));
}

bool verify_wz_pair(const ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k) {
    ExprId kp = simplified(add2(pool, k, pool.integer(1)), pool);
    ExprId np = simplified(add2(pool, n, pool.integer(1)), pool);
    ExprId left = simplified(add2(pool, substituted(pool, f, n, np), neg(pool, f)), pool);
    ExprId right = simplified(add2(pool, substituted(pool, g, k, kp), neg(pool, g)), pool);
    // The two differences are equal when that is decided exactly, not only
    // when the simplifier brings them to one form; undecided is not equal.
    return left == right || zero::decide_equal(left, right, pool) == zero::ZeroAnswer::Zero;
}

}  // namespace quenlith::sum
