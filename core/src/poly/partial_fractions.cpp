#include "poly/partial_fractions.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/cancel.hpp"
#include "flint/qseries.hpp"
#include "kernel/display.hpp"
#include "kernel/views.hpp"
#include "poly/limits.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::poly {

using kernel::ExprId;

std::string ApartError::display() const {
    switch (kind) {
        case Kind::NotRational: return "apart: input is not a rational function of the variable";
        case Kind::ZeroDenominator: return "apart: zero denominator";
        case Kind::FactorizationFailed: return "apart: denominator factorization failed";
        case Kind::DegreeTooLarge:
            return fmt::format("apart: numerator or denominator degree exceeds the limit {}", kMaxRatfnDegree);
        case Kind::SizeTooLarge:
            return fmt::format("apart: coefficient size exceeds the limit of {} bits", kMaxRatfnConstantBits);
        case Kind::SymbolicCoefficient:
            return fmt::format("apart: the coefficients must be rational numbers, and the input holds the symbol {} "
                               "besides the variable",
                               kernel::quote_text(symbol));
    }
    return {};
}

namespace {

std::unexpected<ApartError> fail(ApartError::Kind k) { return std::unexpected(ApartError{k}); }

// Why e, refused by the reader of rational functions of x, is refused: a
// symbol beside x stands in a coefficient, or a quotient divides by a
// polynomial that is zero, or it is no rational function of x at all.
ApartError refusal(ExprId e, ExprId x, const kernel::ExprPool& pool) {
    const kernel::Symbol* other = nullptr;
    kernel::any_node(pool, e, [&](ExprId id) {
        if (id != x) other = std::get_if<kernel::Symbol>(&pool.node(id));
        return other != nullptr;
    });
    if (other != nullptr) return {ApartError::Kind::SymbolicCoefficient, other->name};
    const bool zero_divisor = kernel::any_node(pool, e, [&](ExprId id) {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(id));
        const auto* n = p != nullptr ? std::get_if<kernel::Integer>(&pool.node(p->exp)) : nullptr;
        if (n == nullptr || sgn(n->value) >= 0) return false;
        auto base = expr_to_ratfn(p->base, x, pool);
        return base && qpoly_trim(std::move(base->first)).empty();
    });
    return {zero_divisor ? ApartError::Kind::ZeroDenominator : ApartError::Kind::NotRational};
}

// The arithmetic runs on FLINT's rational polynomials, an integer
// polynomial over one common denominator: a product or quotient costs one
// content gcd, where a vector of GMP rationals pays a gcd for every
// coefficient of every operation. Coefficients come back as rationals once,
// for the terms of the result.
using flint::QSeries;

QSeries div_exact(const QSeries& a, const QSeries& b) {
    QSeries q;
    fmpq_poly_div(q.raw(), a.raw(), b.raw());
    return q;
}

QSeries mod(const QSeries& a, const QSeries& b) {
    QSeries r;
    fmpq_poly_rem(r.raw(), a.raw(), b.raw());
    return r;
}

QSeries mul(const QSeries& a, const QSeries& b) {
    QSeries r;
    fmpq_poly_mul(r.raw(), a.raw(), b.raw());
    return r;
}

QSeries monic(QSeries a) {
    fmpq_poly_make_monic(a.raw(), a.raw());
    return a;
}

std::int64_t degree(const QSeries& a) { return fmpq_poly_degree(a.raw()); }

// Monic irreducible factors with their multiplicities.
using Factors = std::vector<std::pair<QSeries, std::uint32_t>>;

// The factors over Q of the nonconstant P, an integer polynomial; none when
// the factorisation fails.
std::optional<Factors> factor_q(const UniPoly& P) {
    auto fac = P.factor_z();
    if (!fac) return std::nullopt;
    Factors fs;
    for (const auto& [f, e] : fac->factors) {
        if (f.degree() < 1) continue;
        QSeries fq;
        fmpq_poly_set_fmpz_poly(fq.raw(), f.poly.raw());
        fs.emplace_back(monic(std::move(fq)), e);
    }
    if (fs.empty()) return std::nullopt;
    return fs;
}

// P times the common denominator of its coefficients.
UniPoly integer_multiple(const QSeries& P, ExprId x) {
    flint::FlintPoly z;
    fmpq_poly_get_numerator(z.raw(), P.raw());
    return UniPoly(std::move(z), x);
}

// The polynomial b over a constant, as an integer polynomial; none for any
// other b.
std::optional<UniPoly> integer_polynomial(ExprId b, ExprId x, const kernel::ExprPool& pool) {
    if (auto u = UniPoly::from_expanded(b, x, pool)) return u;
    auto r = expr_to_ratfn(b, x, pool);
    if (!r || qpoly_degree(qpoly_trim(std::move(r->second))) != 0) return std::nullopt;
    return integer_multiple(QSeries::from_coefficients(r->first), x);
}

// The factors of the denominator read from the input, when e is a product
// c·P·Π b_j^(−n_j) of polynomials: the irreducible factors of each base
// b_j, each with n_j times its multiplicity in b_j, less its multiplicity in
// g, the factor common to numerator and denominator. Factoring bases of small
// degree costs far less than factoring their expanded product (a product of
// thirty quartics is factored 40 times faster one by one). None for any
// other shape, or when the denominator holds more than the bases (a quotient
// inside P), and the denominator is factored whole. `unreduced` is the
// denominator's degree before g went out; no base is factored past it.
std::optional<Factors> factors_from_input(ExprId e, ExprId x, const kernel::ExprPool& pool, std::int64_t unreduced,
                                          QSeries g) {
    std::vector<std::pair<QSeries, std::int64_t>> found;
    std::int64_t room = unreduced;
    std::vector<std::pair<ExprId, std::int64_t>> stack{{e, 1}};
    while (!stack.empty()) {
        const auto [id, n] = stack.back();
        stack.pop_back();
        const auto& node = pool.node(id);
        if (const auto* m = std::get_if<kernel::Mul>(&node)) {
            for (ExprId f : m->factors) stack.emplace_back(f, n);
            continue;
        }
        if (const auto* p = std::get_if<kernel::Pow>(&node)) {
            const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp));
            std::int64_t nk = 0;
            if (k == nullptr || !k->value.fits_slong_p() || __builtin_mul_overflow(n, k->value.get_si(), &nk) ||
                nk < -kMaxRatfnDegree)
                return std::nullopt;
            stack.emplace_back(p->base, nk);
            continue;
        }
        // A factor of the numerator: a quotient inside it shows in the degree.
        if (n > 0) continue;
        auto base = integer_polynomial(id, x, pool);
        if (!base) return std::nullopt;
        if (base->degree() < 1) continue;
        room += n * base->degree();
        if (room < 0) return std::nullopt;
        poll_cancel();
        auto fs = factor_q(*base);
        if (!fs) return std::nullopt;
        for (auto& [f, k] : *fs) {
            auto known = std::find_if(found.begin(), found.end(), [&](const auto& c) {
                return fmpq_poly_equal(c.first.raw(), f.raw()) != 0;
            });
            if (known == found.end()) found.emplace_back(std::move(f), -n * k);
            else known->second -= n * k;
        }
    }
    if (room != 0) return std::nullopt;
    Factors out;
    for (auto& [f, m] : found) {
        QSeries q;
        while (m > 0 && fmpq_poly_degree(g.raw()) > 0 && fmpq_poly_divides(q.raw(), g.raw(), f.raw())) {
            std::swap(g, q);
            --m;
        }
        if (m > 0) out.emplace_back(std::move(f), static_cast<std::uint32_t>(m));
    }
    if (fmpq_poly_degree(g.raw()) != 0 || out.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::expected<ExprId, ApartError> apart(ExprId e, ExprId x, const kernel::ExprPool& pool) {
    auto nd = expr_to_ratfn_checked(e, x, pool);
    if (!nd) {
        switch (nd.error()) {
            case RatfnFailure::DegreeTooLarge: return fail(ApartError::Kind::DegreeTooLarge);
            case RatfnFailure::SizeTooLarge: return fail(ApartError::Kind::SizeTooLarge);
            case RatfnFailure::NotRational: break;
        }
        return std::unexpected(refusal(e, x, pool));
    }
    QSeries N = QSeries::from_coefficients(nd->first), D = QSeries::from_coefficients(nd->second);
    if (D.is_zero()) return fail(ApartError::Kind::ZeroDenominator);
    const std::int64_t unreduced = degree(D);
    QSeries common;
    {
        fmpq_poly_gcd(common.raw(), N.raw(), D.raw());
        N = div_exact(N, common);
        D = div_exact(D, common);
    }
    // N/l over the monic D: the scale of D moves into the numerators.
    {
        fmpq_t l;
        fmpq_init(l);
        fmpq_poly_get_coeff_fmpq(l, D.raw(), degree(D));
        fmpq_poly_scalar_div_fmpq(N.raw(), N.raw(), l);
        fmpq_clear(l);
    }
    D = monic(std::move(D));
    if (degree(D) == 0) return qpoly_to_expr(N.coefficients(), x, pool);
    std::vector<ExprId> terms;
    QSeries q, r;
    fmpq_poly_divrem(q.raw(), r.raw(), N.raw(), D.raw());
    if (!q.is_zero()) terms.push_back(qpoly_to_expr(q.coefficients(), x, pool));
    if (!r.is_zero()) {
        auto fs = factors_from_input(e, x, pool, unreduced, std::move(common));
        if (!fs) fs = factor_q(integer_multiple(D, x));
        if (!fs) return fail(ApartError::Kind::FactorizationFailed);
        const std::size_t k = fs->size();
        // A_i/f_i^e_i for each factor, with r/D = Σ A_i/f_i^e_i: A_i is r
        // times the inverse of D/f_i^e_i modulo f_i^e_i, the cofactor being
        // coprime to the power. A_i is then written in powers of f_i, whose
        // digits d_j (A_i = Σ d_j f_i^j) are the numerators of the terms.
        std::vector<std::vector<QSeries>> digits(k);
        for (std::size_t i = 0; i < k; ++i) {
            poll_cancel();
            const auto& [f, m] = (*fs)[i];
            QSeries P;
            fmpq_poly_pow(P.raw(), f.raw(), m);
            QSeries A;
            if (k == 1) {
                A = mod(r, P);
            } else {
                const QSeries cofactor = mod(div_exact(D, P), P);
                QSeries g, s, t;
                fmpq_poly_xgcd(g.raw(), s.raw(), t.raw(), cofactor.raw(), P.raw());
                A = mod(mul(mod(r, P), s), P);
            }
            for (std::uint32_t j = 0; j < m; ++j) {
                QSeries quo, d;
                fmpq_poly_divrem(quo.raw(), d.raw(), A.raw(), f.raw());
                digits[i].push_back(std::move(d));
                A = std::move(quo);
            }
        }
        for (std::size_t i = 0; i < k; ++i) {
            const ExprId base = qpoly_to_expr((*fs)[i].first.coefficients(), x, pool);
            const std::size_t e = digits[i].size();
            for (std::size_t j = 0; j < e; ++j) {
                const QSeries& d = digits[i][e - 1 - j];
                if (d.is_zero()) continue;
                const ExprId power = pool.pow(base, pool.integer_i64(-static_cast<std::int64_t>(j + 1)));
                terms.push_back(pool.mul({qpoly_to_expr(d.coefficients(), x, pool), power}));
            }
        }
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

}  // namespace quenlith::poly
