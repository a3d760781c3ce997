/*
 * Computes resultants and subresultant remainder sequences of two symbolic expressions over the
 * integers. Both entry points convert the operands while the pool is at hand, estimate the cost
 * from degrees and coefficient sizes, and refuse work above a fixed limit before anything long
 * starts. The long middle part then goes through run_compute and touches no pool, and the result
 * is turned back into expressions afterwards. resultant() hands the arithmetic to FLINT, by a
 * dense route for one variable and a sparse one otherwise, while subresultant_prs() does its own
 * arithmetic on GMP coefficient vectors.
 */
#include "poly/resultant.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/cancel.hpp"
#include "flint/poly.hpp"
#include "flint/stoppable.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::poly {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// A key may be shorter than n, and the exponents it leaves out count as zero.
std::vector<std::uint64_t> degrees(const TermMap& t, std::size_t n) {
    std::vector<std::uint64_t> out(n, 0);
    for (const auto& [k, c] : t)
        for (std::size_t i = 0; i < k.size() && i < n; ++i) out[i] = std::max<std::uint64_t>(out[i], k[i]);
    return out;
}

double max_coefficient_bits(const TermMap& t) {
    double best = 0;
    for (const auto& [k, c] : t) best = std::max(best, static_cast<double>(mpz_sizeinbase(c.get_mpz_t(), 2)));
    return best;
}

// Sylvester size squared, times the box of result monomials, times the
// coefficient words of the operands.
double resultant_work(const TermMap& p, const TermMap& q, std::size_t nvars, std::size_t k) {
    // With p = x^2 + y, q = x + y^3 and x eliminated, n = 2 and m = 1, the box is 2·3 + 1·1 + 1 =
    // 8, and the work is 9 · 8 · 1.03125 = 74.25. Doubles keep huge degrees from wrapping round to
    // a small estimate.
    const auto dp = degrees(p, nvars), dq = degrees(q, nvars);
    const double n = static_cast<double>(dp[k]), m = static_cast<double>(dq[k]);
    double box = 1;
    for (std::size_t v = 0; v < nvars; ++v)
        if (v != k) box *= n * static_cast<double>(dq[v]) + m * static_cast<double>(dp[v]) + 1;
    const double words = 1 + (max_coefficient_bits(p) + max_coefficient_bits(q)) / 64;
    return (n + m) * (n + m) * box * words;
}

// Gives the map as a dense one-variable polynomial, or nothing when a key names a second variable
// or the top degree passes kMaxDenseDegree. An empty key is the constant term, and an empty map is
// the zero polynomial.
std::optional<flint::FlintPoly> dense_image(const TermMap& t) {
    flint::FlintPoly f;
    if (t.empty()) return f;
    const ExpKey& top = t.rbegin()->first;
    if (top.size() > 1 || (!top.empty() && top[0] > kMaxDenseDegree)) return std::nullopt;
    // The last key has the highest exponent, so one allocation holds every coefficient; a constant
    // needs one slot.
    fmpz_poly_fit_length(f.raw(), static_cast<slong>(top.empty() ? 1 : top[0] + 1));
    for (const auto& [k, c] : t) {
        if (k.size() > 1) return std::nullopt;
        fmpz_poly_set_coeff_fmpz(f.raw(), k.empty() ? 0 : k[0], flint::FlintInteger::from_integer(c).raw());
    }
    return f;
}

// The closures passed here write to locals of their callers by reference, and those are read right
// after the call, so a runner must have finished f when it returns.
void run_compute(const ComputeRunner& run, const std::function<void()>& f) {
    if (run) run(f);
    else f();
}

}  // namespace

namespace detail {

std::optional<TermMap> resultant_terms_mpoly(TermMap p, TermMap q, std::size_t nvars, std::size_t k,
                                             const ComputeRunner& run) {
    auto ctx = FlintMPolyCtx::create(nvars);
    // The estimate has to be taken here, since p and q are moved from below.
    const double work = resultant_work(p, q, nvars, k);
    // Only the number of variables matters to the conversion.
    const std::vector<ExprId> ids(nvars);
    FlintMPoly fp = MultiPoly{ids, std::move(p)}.to_flint(ctx), fq = MultiPoly{ids, std::move(q)}.to_flint(ctx);
    FlintMPoly fr(ctx);
    int ok = 0;
    run_compute(run, [&] {
        // The closure owns its operands and returns its result by value, so it refers to nothing
        // in this frame.
        std::tie(fr, ok) = flint::run_stoppable(work, [fp = std::move(fp), fq = std::move(fq), k] {
            FlintMPoly fr(fp.ctx());
            int ok = fmpz_mpoly_resultant(fr.raw(), fp.raw(), fq.raw(), static_cast<slong>(k), fr.ctx()->raw());
            return std::pair(std::move(fr), ok);
        });
    });
    if (ok == 0) return std::nullopt;
    TermMap back = MultiPoly::from_flint(fr);
    TermMap out;
    // Variable k is gone from the result, so its slot is cut out of each key and trailing zeros
    // are dropped to restore the short form. With k = 1, the key (2, 0, 3) becomes (2, 3) and (2,
    // 0, 0) becomes (2).
    for (auto& [key, c] : back) {
        ExpKey e = key;
        if (e.size() > k) e.erase(e.begin() + static_cast<std::ptrdiff_t>(k));
        while (!e.empty() && e.back() == 0) e.pop_back();
        out[e] += c;
    }
    std::erase_if(out, [](const auto& t) { return t.second == 0; });
    return out;
}

std::optional<TermMap> resultant_terms_univariate(const TermMap& p, const TermMap& q, const ComputeRunner& run) {
    auto fp = dense_image(p);
    if (!fp) return std::nullopt;
    auto fq = dense_image(q);
    if (!fq) return std::nullopt;
    flint::FlintInteger r;
    run_compute(run, [&] { r = flint::FlintPoly::resultant(*fp, *fq); });
    TermMap out;
    // A zero resultant stays an empty map, as the zero polynomial has no terms.
    if (!r.is_zero()) out.emplace(ExpKey{}, r.to_integer());
    return out;
}

}  // namespace detail

std::expected<kernel::DerivedResult, ResultantError> resultant(ExprId p, ExprId q, ExprId var, const ExprPool& pool,
                                                               const ComputeRunner& run) {
    std::set<ExprId> syms;
    collect_free_symbols(p, pool, syms);
    collect_free_symbols(q, pool, syms);
    // Inserting var even when neither operand holds it guarantees that the search for k below
    // succeeds.
    syms.insert(var);
    const std::vector<ExprId> vars(syms.begin(), syms.end());
    const std::size_t k = static_cast<std::size_t>(std::find(vars.begin(), vars.end(), var) - vars.begin());
    auto tp = MultiPoly::terms_from_expr(p, vars, pool);
    if (!tp) return std::unexpected(ResultantError::from_conversion(tp.error()));
    auto tq = MultiPoly::terms_from_expr(q, vars, pool);
    if (!tq) return std::unexpected(ResultantError::from_conversion(tq.error()));
    if (resultant_work(*tp, *tq, vars.size(), k) > static_cast<double>(kMaxResultantWork))
        return std::unexpected(ResultantError::work_limit(kMaxResultantWork));
    // With one variable the multivariate routine still runs its generic
    // pseudo-remainder sequence over polynomial coefficients; the dense
    // univariate routine (multimodular) gives the same integer several times
    // faster.
    std::optional<TermMap> out;
    // The operands go in by const reference, so they are still whole if this gives nothing and the
    // multivariate route has to take over.
    if (vars.size() == 1) out = detail::resultant_terms_univariate(*tp, *tq, run);
    if (!out) {
        out = detail::resultant_terms_mpoly(std::move(*tp), std::move(*tq), vars.size(), k, run);
        if (!out) return std::unexpected(ResultantError::flint_failure());
    }
    // The keys of out have slot k removed, so rest must list the other variables in the same order
    // as vars.
    std::vector<ExprId> rest;
    for (ExprId v : vars)
        if (v != var) rest.push_back(v);
    ExprId r = MultiPoly{rest, std::move(*out)}.to_expr(pool);
    return kernel::DerivedResult::from_step(r, kernel::RewriteStep{"Resultant", p, r, {}});
}

namespace {

using ZPoly = std::vector<mpz_class>;  // constant first, trimmed

void trim(ZPoly& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}
// The zero polynomial is the empty vector and gets degree -1, below every constant.
std::int64_t deg(const ZPoly& a) { return static_cast<std::int64_t>(a.size()) - 1; }

// lc(b)^e · a mod b with exactly e factors, b nonzero.
ZPoly prem(ZPoly r, const ZPoly& b, std::int64_t e) {
    // Take x^2 + 1 by 2x + 1 with e = 2: the first pass leaves -x + 2, the second leaves 5, and
    // both factors are used up.
    const mpz_class& lb = b.back();
    while (!r.empty() && deg(r) >= deg(b)) {
        poll_cancel();
        const mpz_class l = r.back();
        const std::size_t s = static_cast<std::size_t>(deg(r) - deg(b));
        for (auto& c : r) c *= lb;
        for (std::size_t j = 0; j < b.size(); ++j) r[s + j] -= l * b[j];
        trim(r);
        --e;
    }
    // Cancellation can lower the degree by more than one in a pass, which leaves factors unused.
    // For x^2 + 1 by 2x with e = 2, one pass gives 2, and the remaining factor makes it 4.
    if (e > 0) {
        mpz_class f;
        mpz_pow_ui(f.get_mpz_t(), lb.get_mpz_t(), static_cast<unsigned long>(e));
        for (auto& c : r) c *= f;
    }
    return r;
}

// The exponent must not be negative, because it is cast to an unsigned type.
mpz_class powz(const mpz_class& b, std::int64_t e) {
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), static_cast<unsigned long>(e));
    return r;
}

// The sequence starting A0, A1 with deg A0 >= deg A1.
std::vector<ZPoly> prs_sequence(ZPoly A0, ZPoly A1) {
    // The sequence has at least two entries, even when A1 is zero, and ends with the last nonzero
    // remainder otherwise. From x^2 + 1 and 2x + 1 it runs on to 5 and stops, since a constant
    // divides with remainder zero.
    std::vector<ZPoly> seq{A0, A1};
    if (!A1.empty()) {
        std::int64_t delta = deg(A0) - deg(A1);
        mpz_class beta = (delta + 1) % 2 == 0 ? 1 : -1;
        mpz_class psi = -1;
        for (std::size_t i = 1;; ++i) {
            const ZPoly& prev = seq[i - 1];
            const ZPoly& cur = seq[i];
            ZPoly R = prem(prev, cur, delta + 1);
            if (R.empty()) break;
            // By subresultant theory beta divides each coefficient of the pseudo-remainder.
            // mpz_divexact relies on that and does not check it, so beta and psi must follow the
            // recurrence exactly.
            for (auto& c : R) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), beta.get_mpz_t());
            const mpz_class lc = cur.back();
            // The update is psi = (-lc)^delta / psi^(delta - 1). For delta = 1 that is just -lc,
            // and for delta = 0 psi stays as it is, so neither case needs a division.
            if (delta == 1) {
                psi = -lc;
            } else if (delta >= 2) {
                mpz_class num = powz(-lc, delta), den = powz(psi, delta - 1);
                mpz_divexact(psi.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
            }
            // cur refers into seq, and the push below may move the storage, so everything needed
            // from it is read first.
            const std::int64_t next_delta = deg(cur) - deg(R);
            beta = -lc * powz(psi, next_delta);
            seq.push_back(std::move(R));
            delta = next_delta;
        }
    }
    return seq;
}

}  // namespace

std::expected<PrsResult, ResultantError> subresultant_prs(ExprId p, ExprId q, ExprId var, const ExprPool& pool,
                                                          const ComputeRunner& run) {
    auto a0 = UniPoly::from_symbolic(p, var, pool);
    if (!a0) return std::unexpected(ResultantError::from_conversion(a0.error()));
    auto a1 = UniPoly::from_symbolic(q, var, pool);
    if (!a1) return std::unexpected(ResultantError::from_conversion(a1.error()));
    ZPoly A0 = a0->integer_coefficients(), A1 = a1->integer_coefficients();
    trim(A0);
    trim(A1);
    // A zero operand has degree -1 and so ends up as A1, where it is never used as a divisor.
    if (deg(A0) < deg(A1)) std::swap(A0, A1);
    {
        double bits = 0;
        for (const ZPoly* z : {&A0, &A1})
            for (const auto& c : *z) bits = std::max(bits, static_cast<double>(mpz_sizeinbase(c.get_mpz_t(), 2)));
        const double n = static_cast<double>(std::max<std::int64_t>(deg(A0), 0));
        // The cost bound is skipped for a zero A1, since no division is then made.
        if (!A1.empty() && n * n * (n + 2 * bits) > static_cast<double>(kMaxPrsWork))
            return std::unexpected(ResultantError::work_limit(kMaxPrsWork));
    }
    std::vector<ZPoly> seq;
    run_compute(run, [&] { seq = prs_sequence(std::move(A0), std::move(A1)); });
    PrsResult out;
    for (const ZPoly& z : seq) {
        UniPoly u(flint::FlintPoly::from_integers(z), var);
        out.sequence.push_back(u.to_expr(pool));
    }
    out.steps.push_back(kernel::RewriteStep{"SubresultantPRS", out.sequence.front(), out.sequence.back(), {}});
    return out;
}

}  // namespace quenlith::poly
