#include "poly/partial_fractions.hpp"

#include <fmt/format.h>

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
    {
        QSeries g;
        fmpq_poly_gcd(g.raw(), N.raw(), D.raw());
        N = div_exact(N, g);
        D = div_exact(D, g);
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
        // D over its common denominator is the integer polynomial to factor.
        mpz_class L;
        fmpz_get_mpz(L.get_mpz_t(), fmpq_poly_denref(D.raw()));
        auto up = UniPoly::from_symbolic(qpoly_to_expr(qpoly_scale(D.coefficients(), mpq_class(L)), x, pool), x, pool);
        if (!up) return fail(ApartError::Kind::FactorizationFailed);
        auto fac = up->factor_z();
        if (!fac) return fail(ApartError::Kind::FactorizationFailed);
        std::vector<std::pair<QSeries, std::uint32_t>> fs;
        for (const auto& [f, e] : fac->factors) {
            if (f.degree() < 1) continue;
            QSeries fq;
            fmpq_poly_set_fmpz_poly(fq.raw(), f.poly.raw());
            fs.emplace_back(monic(std::move(fq)), e);
        }
        if (fs.empty()) return fail(ApartError::Kind::FactorizationFailed);
        const std::size_t k = fs.size();
        // A_i/f_i^e_i for each factor, with r/D = Σ A_i/f_i^e_i: A_i is r
        // times the inverse of D/f_i^e_i modulo f_i^e_i, the cofactor being
        // coprime to the power. A_i is then written in powers of f_i, whose
        // digits d_j (A_i = Σ d_j f_i^j) are the numerators of the terms.
        std::vector<std::vector<QSeries>> digits(k);
        for (std::size_t i = 0; i < k; ++i) {
            poll_cancel();
            const auto& [f, e] = fs[i];
            QSeries P;
            fmpq_poly_pow(P.raw(), f.raw(), e);
            QSeries A;
            if (k == 1) {
                A = mod(r, P);
            } else {
                const QSeries cofactor = mod(div_exact(D, P), P);
                QSeries g, s, t;
                fmpq_poly_xgcd(g.raw(), s.raw(), t.raw(), cofactor.raw(), P.raw());
                A = mod(mul(mod(r, P), s), P);
            }
            for (std::uint32_t j = 0; j < e; ++j) {
                QSeries quo, d;
                fmpq_poly_divrem(quo.raw(), d.raw(), A.raw(), f.raw());
                digits[i].push_back(std::move(d));
                A = std::move(quo);
            }
        }
        for (std::size_t i = 0; i < k; ++i) {
            const ExprId base = qpoly_to_expr(fs[i].first.coefficients(), x, pool);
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
