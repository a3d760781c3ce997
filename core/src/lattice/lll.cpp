#include "lattice/lll.hpp"

#include <mpfr.h>

#include <algorithm>
#include <utility>

#include "base/cancel.hpp"
#include "kernel/mp_float.hpp"
#include "lattice/lll_detail.hpp"

namespace quenlith::lattice {

namespace detail {

namespace {

std::size_t bits(const mpz_class& z) { return mpz_sizeinbase(z.get_mpz_t(), 2); }

}  // namespace

// r = the float of kLllRoundingBits bits nearest to lam/d, rounded to an integer.
// Rounding lam/d exactly agrees with this unless lam/d lies within half an
// ulp below a half-integer (the float may then round up onto it) or is so
// large that the float cannot hold every integer; only those rare cases
// pay for the float.
void round_coefficient(mpz_class& r, const mpz_class& lam, const mpz_class& d, Scratch& s) {
    mpz_class& t = s.u;
    mpz_class& two_d = s.v;
    mpz_class& rem = s.w;
    mpz_abs(t.get_mpz_t(), lam.get_mpz_t());
    mpz_mul_2exp(t.get_mpz_t(), t.get_mpz_t(), 1);
    mpz_add(t.get_mpz_t(), t.get_mpz_t(), d.get_mpz_t());
    mpz_mul_2exp(two_d.get_mpz_t(), d.get_mpz_t(), 1);
    mpz_fdiv_qr(r.get_mpz_t(), rem.get_mpz_t(), t.get_mpz_t(), two_d.get_mpz_t());
    // |lam/d| < 2^e; the float's half ulp there is 2^(e - bits - 1).
    std::size_t e = bits(r) + 1;
    mpz_sub(s.g.get_mpz_t(), two_d.get_mpz_t(), rem.get_mpz_t());
    constexpr std::size_t kMargin = 6;
    bool exact_agrees = e + kMargin < static_cast<std::size_t>(kLllRoundingBits) &&
                        bits(s.g) + static_cast<std::size_t>(kLllRoundingBits) >= e + bits(two_d) + kMargin;
    if (exact_agrees) {
        if (sgn(lam) < 0) mpz_neg(r.get_mpz_t(), r.get_mpz_t());
        return;
    }
    mpq_class mu(lam, d);
    mu.canonicalize();
    MpFloat x(kLllRoundingBits);
    mpfr_set_q(x.get(), mu.get_mpq_t(), MPFR_RNDN);
    if (mpfr_number_p(x.get()) == 0) {
        r = 0;
        return;
    }
    mpfr_round(x.get(), x.get());
    mpfr_get_z(r.get_mpz_t(), x.get(), MPFR_RNDN);
}

void reduce_coefficient(mpz_class& t, const mpz_class& d, Scratch& s) {
    mpz_class r, twice;  // round_coefficient uses all of s
    for (;;) {
        mpz_abs(twice.get_mpz_t(), t.get_mpz_t());
        mpz_mul_2exp(twice.get_mpz_t(), twice.get_mpz_t(), 1);
        if (mpz_cmp(twice.get_mpz_t(), d.get_mpz_t()) <= 0) return;
        round_coefficient(r, t, d, s);
        if (sgn(r) == 0) return;
        mpz_submul(t.get_mpz_t(), r.get_mpz_t(), d.get_mpz_t());
    }
}

// B_k ≥ (δ − μ²)·B_{k−1}, multiplied through by d_k·d_{k−1}·den(δ) > 0.
bool lovasz_integral(const mpz_class& d_next, const mpz_class& d_k, const mpz_class& d_prev, const mpz_class& lam,
                     const mpq_class& delta, Scratch& s) {
    mpz_class& lhs = s.u;
    mpz_class& rhs = s.v;
    mpz_mul(lhs.get_mpz_t(), d_next.get_mpz_t(), d_prev.get_mpz_t());
    mpz_addmul(lhs.get_mpz_t(), lam.get_mpz_t(), lam.get_mpz_t());
    mpz_mul(lhs.get_mpz_t(), lhs.get_mpz_t(), delta.get_den_mpz_t());
    mpz_mul(rhs.get_mpz_t(), d_k.get_mpz_t(), d_k.get_mpz_t());
    mpz_mul(rhs.get_mpz_t(), rhs.get_mpz_t(), delta.get_num_mpz_t());
    return mpz_cmp(lhs.get_mpz_t(), rhs.get_mpz_t()) >= 0;
}

namespace {

// The reducer keeps the Gram–Schmidt data in integral form: d[i] is the
// Gram determinant of the first i rows (d[0] = 1, so B_i = d[i+1]/d[i]) and
// lam[i][j] = d[j+1]·mu[i][j]. These are the same μ and B as the rational
// recomputation gives, but every update is an exact integer division and no
// gcd is ever taken, and an exchange or a size reduction touches only the
// entries it changes instead of rebuilding the whole table.
struct IntegralGs {
    std::vector<mpz_class> d;
    std::vector<std::vector<mpz_class>> lam;  // row i holds i entries
};

void dot(mpz_class& out, const LatticeRow& a, const LatticeRow& b) {
    mpz_set_ui(out.get_mpz_t(), 0);
    for (std::size_t t = 0; t < a.size(); ++t) mpz_addmul(out.get_mpz_t(), a[t].get_mpz_t(), b[t].get_mpz_t());
}

// False when some row lies in the span of the rows before it: its squared
// Gram–Schmidt norm, and so its Gram determinant, is zero.
bool first_pass(const Basis& b, IntegralGs& gs, Scratch& s) {
    std::size_t n = b.size();
    gs.d.assign(n + 1, mpz_class(0));
    gs.d[0] = 1;
    gs.lam.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        poll_cancel();
        gs.lam[i].assign(i, mpz_class(0));
        for (std::size_t j = 0; j <= i; ++j) {
            mpz_class& u = s.u;
            dot(u, b[i], b[j]);
            for (std::size_t l = 0; l < j; ++l) {
                mpz_mul(u.get_mpz_t(), u.get_mpz_t(), gs.d[l + 1].get_mpz_t());
                mpz_submul(u.get_mpz_t(), gs.lam[i][l].get_mpz_t(), gs.lam[j][l].get_mpz_t());
                mpz_divexact(u.get_mpz_t(), u.get_mpz_t(), gs.d[l].get_mpz_t());
            }
            if (j < i) {
                gs.lam[i][j] = u;
            } else {
                if (sgn(u) == 0) return false;
                gs.d[i + 1] = u;
            }
        }
    }
    return true;
}

// Size-reduces row k against rows k−1 … 0. Subtracting r·b_j leaves μ_kl
// for l > j unchanged, so going back to k−1 after each subtraction would only
// skip those again; row j is tried again until it needs nothing, and the
// multiples it takes are subtracted at once.
void size_reduce(Basis& b, IntegralGs& gs, std::size_t k, Scratch& s) {
    mpz_class r, t;
    std::vector<mpz_class>& lk = gs.lam[k];
    for (std::size_t jj = k; jj-- > 0;) {
        t = lk[jj];
        reduce_coefficient(t, gs.d[jj + 1], s);
        mpz_sub(r.get_mpz_t(), lk[jj].get_mpz_t(), t.get_mpz_t());
        if (sgn(r) == 0) continue;
        mpz_divexact(r.get_mpz_t(), r.get_mpz_t(), gs.d[jj + 1].get_mpz_t());
        for (std::size_t c = 0; c < b[k].size(); ++c)
            mpz_submul(b[k][c].get_mpz_t(), r.get_mpz_t(), b[jj][c].get_mpz_t());
        lk[jj] = t;
        for (std::size_t l = 0; l < jj; ++l) mpz_submul(lk[l].get_mpz_t(), r.get_mpz_t(), gs.lam[jj][l].get_mpz_t());
    }
}

bool lovasz_holds(const IntegralGs& gs, std::size_t k, const mpq_class& delta, Scratch& s) {
    return lovasz_integral(gs.d[k + 1], gs.d[k], gs.d[k - 1], gs.lam[k][k - 1], delta, s);
}

// Exchanges rows k−1 and k and brings d and lam up to date for the new order.
void exchange(Basis& b, IntegralGs& gs, std::size_t k, Scratch& s) {
    std::swap(b[k], b[k - 1]);
    for (std::size_t j = 0; j + 1 < k; ++j) std::swap(gs.lam[k][j], gs.lam[k - 1][j]);
    const mpz_class lam = gs.lam[k][k - 1];
    mpz_class nb;  // the new d[k]
    mpz_mul(nb.get_mpz_t(), gs.d[k - 1].get_mpz_t(), gs.d[k + 1].get_mpz_t());
    mpz_addmul(nb.get_mpz_t(), lam.get_mpz_t(), lam.get_mpz_t());
    mpz_divexact(nb.get_mpz_t(), nb.get_mpz_t(), gs.d[k].get_mpz_t());
    mpz_class& t = s.u;
    for (std::size_t i = k + 1; i < b.size(); ++i) {
        std::vector<mpz_class>& li = gs.lam[i];
        t = li[k];
        mpz_mul(li[k].get_mpz_t(), gs.d[k + 1].get_mpz_t(), li[k - 1].get_mpz_t());
        mpz_submul(li[k].get_mpz_t(), lam.get_mpz_t(), t.get_mpz_t());
        mpz_divexact(li[k].get_mpz_t(), li[k].get_mpz_t(), gs.d[k].get_mpz_t());
        mpz_mul(li[k - 1].get_mpz_t(), nb.get_mpz_t(), t.get_mpz_t());
        mpz_addmul(li[k - 1].get_mpz_t(), lam.get_mpz_t(), li[k].get_mpz_t());
        mpz_divexact(li[k - 1].get_mpz_t(), li[k - 1].get_mpz_t(), gs.d[k + 1].get_mpz_t());
    }
    gs.d[k] = std::move(nb);
}


}  // namespace

std::expected<void, LatticeError> integral_reduce(Basis& b, std::size_t k, std::uint64_t steps,
                                                  const mpq_class& delta) {
    std::size_t n = b.size();
    IntegralGs gs;
    Scratch s;
    // Exchanges and size reductions are unimodular, so a basis that starts
    // independent stays so; a dependent one would only swap its zero
    // Gram–Schmidt vector back and forth until the step budget ran out.
    if (!first_pass(b, gs, s)) return std::unexpected(LatticeError::dependent_rows());
    while (k < n) {
        poll_cancel();
        if (steps == kMaxLllSteps) return std::unexpected(LatticeError::swap_limit(kMaxLllSteps + 1));
        size_reduce(b, gs, k, s);
        if (lovasz_holds(gs, k, delta, s)) {
            ++k;
        } else {
            exchange(b, gs, k, s);
            k = std::max<std::size_t>(k - 1, 1);
        }
        ++steps;
    }
    return {};
}

}  // namespace detail

namespace {

bool same_lengths(const Basis& rows) {
    return std::all_of(rows.begin(), rows.end(), [&](const LatticeRow& r) { return r.size() == rows[0].size(); });
}

mpq_class rational_dot(const LatticeRow& a, const std::vector<mpq_class>& b) {
    mpq_class s(0);
    for (std::size_t t = 0; t < a.size(); ++t) s += mpq_class(a[t]) * b[t];
    return s;
}

}  // namespace

std::expected<void, LatticeError> validate_lll_delta(const mpq_class& delta) {
    if (delta > mpq_class(1, 4) && delta < 1) return {};
    return std::unexpected(LatticeError::bad_delta(delta));
}

std::expected<Basis, LatticeError> lll_reduce(const Basis& rows, const mpq_class& delta) {
    if (rows.empty()) return std::unexpected(LatticeError::empty_basis());
    std::size_t m = rows[0].size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() != m) return std::unexpected(LatticeError::row_length(i, m, rows[i].size()));
    if (auto ok = validate_lll_delta(delta); !ok) return std::unexpected(std::move(ok.error()));

    Basis b = rows;
    if (b.size() == 1) return b;
    std::size_t k = 1;
    std::uint64_t steps = 0;
    auto done = detail::float_reduce(b, k, steps, delta);
    if (!done) return std::unexpected(std::move(done.error()));
    if (!*done) {
        auto rest = detail::integral_reduce(b, k, steps, delta);
        if (!rest) return std::unexpected(std::move(rest.error()));
    }
    return b;
}

std::expected<Basis, LatticeError> lll_reduce_rows(const Basis& rows) { return lll_reduce(rows, mpq_class(3, 4)); }

std::expected<Basis, LatticeError> lll_reduce_rows_with_delta(const Basis& rows, mpq_class delta) {
    return lll_reduce(rows, delta);
}

GramSchmidt gram_schmidt(const Basis& rows) {
    std::size_t n = rows.size();
    std::size_t m = rows.empty() ? 0 : rows[0].size();
    GramSchmidt gs;
    gs.mu.assign(n, std::vector<mpq_class>(n, mpq_class(0)));
    gs.bstar.assign(n, {});
    gs.B.assign(n, mpq_class(0));
    for (std::size_t i = 0; i < n; ++i) {
        poll_cancel();
        std::vector<mpq_class> v(m);
        for (std::size_t t = 0; t < m; ++t) v[t] = rows[i][t];
        for (std::size_t j = 0; j < i; ++j) {
            if (sgn(gs.B[j]) == 0) continue;
            mpq_class mu = rational_dot(rows[i], gs.bstar[j]) / gs.B[j];
            for (std::size_t t = 0; t < m; ++t) v[t] -= mu * gs.bstar[j][t];
            gs.mu[i][j] = std::move(mu);
        }
        mpq_class norm(0);
        for (const mpq_class& x : v) norm += x * x;
        gs.bstar[i] = std::move(v);
        gs.B[i] = std::move(norm);
    }
    return gs;
}

bool lovasz_condition(const std::vector<mpq_class>& B, const std::vector<std::vector<mpq_class>>& mu,
                      const mpq_class& delta, std::size_t k) {
    if (k == 0) return true;
    if (sgn(B[k - 1]) == 0) return false;
    const mpq_class& m = mu[k][k - 1];
    return B[k] >= (delta - m * m) * B[k - 1];
}

std::optional<std::string> lll_violation(const Basis& rows, const mpq_class& delta) {
    if (rows.empty() || !same_lengths(rows)) return "shape";
    if (!validate_lll_delta(delta)) return "delta";
    GramSchmidt gs = gram_schmidt(rows);
    const mpq_class half(1, 2);
    for (std::size_t k = 1; k < rows.size(); ++k) {
        for (std::size_t j = 0; j < k; ++j)
            if (abs(gs.mu[k][j]) > half) return "size";
        if (!lovasz_condition(gs.B, gs.mu, delta, k)) return "lovasz";
    }
    return std::nullopt;
}

}  // namespace quenlith::lattice
