#include "poly/partial_fractions.hpp"

#include <fmt/format.h>

#include <algorithm>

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

QPoly rem(const QPoly& a, const QPoly& b) { return qpoly_divrem(a, b).second; }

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
    QPoly N = qpoly_trim(std::move(nd->first)), D = qpoly_trim(std::move(nd->second));
    if (D.empty()) return fail(ApartError::Kind::ZeroDenominator);
    const QPoly g = qpoly_gcd(N, D);
    N = qpoly_divrem(N, g).first;
    D = qpoly_divrem(D, g).first;
    const mpq_class l = D.back();
    N = qpoly_scale(N, 1 / l);
    D = qpoly_monic(D);
    if (qpoly_degree(D) == 0) return qpoly_to_expr(N, x, pool);
    std::vector<ExprId> terms;
    auto [q, r] = qpoly_divrem(N, D);
    if (!q.empty()) terms.push_back(qpoly_to_expr(q, x, pool));
    if (!r.empty()) {
        mpz_class L = 1;
        for (const auto& c : D) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.get_den_mpz_t());
        auto up = UniPoly::from_symbolic(qpoly_to_expr(qpoly_scale(D, mpq_class(L)), x, pool), x, pool);
        if (!up) return fail(ApartError::Kind::FactorizationFailed);
        auto fac = up->factor_z();
        if (!fac) return fail(ApartError::Kind::FactorizationFailed);
        std::vector<std::pair<QPoly, std::uint32_t>> fs;
        for (const auto& [f, e] : fac->factors) {
            QPoly fq;
            for (const auto& c : f.integer_coefficients()) fq.push_back(mpq_class(c));
            fq = qpoly_monic(fq);
            if (qpoly_degree(fq) >= 1) fs.emplace_back(std::move(fq), e);
        }
        if (fs.empty()) return fail(ApartError::Kind::FactorizationFailed);
        const std::size_t k = fs.size();
        std::vector<QPoly> P(k);
        for (std::size_t i = 0; i < k; ++i) {
            P[i] = qpoly_one();
            for (std::uint32_t j = 0; j < fs[i].second; ++j) P[i] = qpoly_mul(P[i], fs[i].first);
        }
        std::vector<QPoly> A(k);
        if (k == 1) {
            A[0] = rem(r, P[0]);
        } else {
            QPoly R = r;
            for (std::size_t i = 0; i + 1 < k; ++i) {
                QPoly Q = qpoly_one();
                for (std::size_t j = i + 1; j < k; ++j) Q = qpoly_mul(Q, P[j]);
                // P[i] and Q are coprime, so t·Q ≡ 1 modulo P[i]. Q is first
                // reduced modulo P[i]: the cofactors of the remainder sequence
                // started from Q itself reach Q's degree, with coefficients
                // that grow at every step.
                const QPoly t = std::get<2>(qpoly_xgcd(P[i], rem(Q, P[i])));
                A[i] = rem(qpoly_mul(t, R), P[i]);
                R = qpoly_divrem(qpoly_sub(R, qpoly_mul(A[i], Q)), P[i]).first;
            }
            A[k - 1] = R;
        }
        for (std::size_t i = 0; i < k; ++i) {
            std::vector<QPoly> digits;
            QPoly a = A[i];
            for (std::uint32_t j = 0; j < fs[i].second; ++j) {
                auto [qq, d] = qpoly_divrem(a, fs[i].first);
                a = qpoly_trim(std::move(qq));
                digits.push_back(qpoly_trim(std::move(d)));
            }
            std::reverse(digits.begin(), digits.end());
            const ExprId base = qpoly_to_expr(fs[i].first, x, pool);
            for (std::size_t j = 0; j < digits.size(); ++j) {
                if (digits[j].empty()) continue;
                const ExprId power = pool.pow(base, pool.integer_i64(-static_cast<std::int64_t>(j + 1)));
                terms.push_back(pool.mul({qpoly_to_expr(digits[j], x, pool), power}));
            }
        }
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

}  // namespace quenlith::poly
