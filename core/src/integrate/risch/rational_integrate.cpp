/*
 * Integrates a rational function over Q by splitting it into pieces with known antiderivatives.
 * integrate_rational brings the input to lowest terms, divides off the polynomial part, separates
 * the denominator's factors by multiplicity and applies Hermite's step to the repeated ones. What
 * remains over a square-free denominator goes first to the resultant method for rational residues,
 * then, if that yields nothing, to a treatment factor by factor that gives log, atan and RootSum
 * terms. An empty optional means a step gave up; it is passed upward unless another method can
 * take over. Coefficient vectors run from the constant term upward.
 */
#include "integrate/risch/rational_integrate.hpp"

#include <algorithm>

#include "field/linear_system.hpp"
#include "field/number_field.hpp"
#include "flint/poly.hpp"
#include "integrate/risch/log_case.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/resultant.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::Head;
using kernel::ExprPool;
using namespace poly;

namespace {

const Rational kQ{};

QPoly mod(const QPoly& a, const QPoly& m) { return fpoly_divrem(kQ, a, m).second; }

// The running value starts at 1, so a zero polynomial, which has no coefficients, leaves it
// unchanged.
mpz_class den_lcm(std::initializer_list<const QPoly*> ps) {
    mpz_class l = 1;
    for (const QPoly* p : ps)
        for (const auto& c : *p) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    return l;
}

// A factor of 1 is left out, so the term stays a bare logarithm instead of a product with 1.
ExprId scaled(const mpq_class& c, ExprId e, const ExprPool& pool) {
    if (c == 1) return e;
    return pool.mul({pool.number(c), e});
}

ExprId log_of(const QPoly& g, ExprId var, const ExprPool& pool) {
    return pool.func(Head::Log, {qpoly_to_expr(g, var, pool)});
}

// The integer polynomial in `sym` that the resultant of n - sym*d' and d in
// var is, after both are scaled to integer coefficients.
std::optional<QPoly> rt_resultant(const QPoly& n, const QPoly& dprime, const QPoly& d, ExprId sym, ExprId var,
                                  const ExprPool& pool) {
    // n and d' share the factor l1 because n - sym*d' must be scaled as a whole for its roots in
    // sym to stay where they are; d has its own factor, which changes the resultant only by a
    // constant. With n = 1/2 and d' = 2x, l1 is 2 and the first polynomial becomes 1 - 4x*sym.
    const mpq_class l1(den_lcm({&n, &dprime})), l2(den_lcm({&d}));
    ExprId lhs = qpoly_to_expr(qpoly_scale(n, l1), var, pool);
    ExprId rhs = pool.mul({pool.integer(-1), sym, qpoly_to_expr(qpoly_scale(dprime, l1), var, pool)});
    ExprId lin = pool.add({lhs, rhs});
    auto r = poly::resultant(lin, qpoly_to_expr(qpoly_scale(d, l2), var, pool), var, pool);
    if (!r) return std::nullopt;
    auto u = poly::UniPoly::from_symbolic(r->value, sym, pool);
    // A resultant that is constant in sym has no roots, hence no residues to read off.
    if (!u || u->degree() < 1) return std::nullopt;
    QPoly out;
    for (const auto& c : u->integer_coefficients()) out.emplace_back(c);
    return qpoly_trim(std::move(out));
}

// The variable over the roots of a resultant or of a RootSum's polynomial,
// beside the rational functions of var.
ExprId root_var(ExprId var, const ExprPool& pool) { return pool.bound_symbol(kernel::Domain::Complex, {var}); }

ExprId sorted_add2(ExprId a, ExprId b, const ExprPool& pool) { return pool.add({a, b}); }

}  // namespace

// At step i, w is the product of the factors of multiplicity i or more, and gcd(w, z) picks out
// those of multiplicity exactly i. For x(x+1)^2: g = x+1, w = x^2+x, y = 3x+1 and z = x, so step 1
// yields x and leaves w = x+1 with z = 0; step 2 yields x+1 and leaves w = 1, which ends the loop.
// The zero polynomial gives an empty list, a nonzero constant the single entry (1, 1).
std::optional<SquarefreeDecomposition> squarefree_decomposition(const QPoly& p) {
    QPoly f = qpoly_monic(qpoly_trim(p));
    if (f.empty()) return SquarefreeDecomposition{};
    QPoly fp = qpoly_derivative(f);
    QPoly g = qpoly_gcd(f, fp);
    if (qpoly_degree(g) <= 0) return SquarefreeDecomposition{{f, 1}};
    QPoly w = qpoly_quo(f, g), y = qpoly_quo(fp, g);
    QPoly z = qpoly_sub(y, qpoly_derivative(w));
    // No multiplicity exceeds deg f, so w is down to a constant before i gets this far; the bound
    // keeps the loop finite whatever the gcds return.
    const std::uint64_t bound = static_cast<std::uint64_t>(qpoly_degree(f)) + 3;
    SquarefreeDecomposition out;
    for (std::uint64_t i = 1;; ++i) {
        if (qpoly_degree(w) <= 0) return out;
        if (i == bound) return std::nullopt;
        QPoly h = qpoly_gcd(w, z);
        if (qpoly_degree(h) >= 1) out.emplace_back(qpoly_monic(h), i);
        w = qpoly_quo(w, h);
        y = qpoly_quo(z, h);
        z = qpoly_sub(y, qpoly_derivative(w));
    }
}

// Peels off one modulus at a time: with s·M_i + t·P_i = 1, C_i is rest·t mod M_i, and what is left
// becomes a numerator over P_i. For a = 1 and moduli x, x+1: t = 1, C_0 = 1, and the rest is (1 −
// (x+1))/x = −1, so 1/x − 1/(x+1). The fraction must be proper: with a single modulus the
// remainder drops any polynomial part.
std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& moduli) {
    const std::size_t n = moduli.size();
    if (n == 0) return std::nullopt;
    if (n == 1) return std::vector<QPoly>{mod(a, moduli[0])};
    // Suffix products: P_i = M_{i+1} ... M_{n-1}, built once instead of per step.
    std::vector<QPoly> suffix(n, qpoly_one());
    for (std::size_t i = n - 1; i-- > 0;) suffix[i] = qpoly_mul(moduli[i + 1], suffix[i + 1]);
    QPoly rest = qpoly_trim(a);
    std::vector<QPoly> out;
    out.reserve(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QPoly& p = suffix[i];
        auto [g, s, t] = fpoly_xgcd(kQ, moduli[i], p);
        // A gcd with one coefficient is a constant, so the two are coprime. t is used below
        // without dividing by g, which relies on that constant being 1.
        if (g.size() != 1) return std::nullopt;
        QPoly c = mod(qpoly_mul(rest, t), moduli[i]);
        // The division is exact, since c was chosen to make rest − c·p vanish modulo moduli[i].
        rest = qpoly_quo(qpoly_sub(rest, qpoly_mul(c, p)), moduli[i]);
        out.push_back(std::move(c));
    }
    // The last numerator needs no inverse and no reduction: for a proper fraction its degree is
    // already below that of the last modulus.
    out.push_back(std::move(rest));
    return out;
}

// Each root c of the resultant is a residue, and gcd(n − c·d', d) collects the roots of d that
// have it. For 1/(x^2−1) the residues are 1/2 and −1/2 with gcds x−1 and x+1, giving log(x−1)/2 −
// log(x+1)/2. Gives nothing as soon as one residue is irrational, and integrate_rational then
// works factor by factor.
std::optional<std::vector<ExprId>> emit_log_part(const QPoly& n, const QPoly& d, const QPoly& dprime, ExprId var,
                                                 const ExprPool& pool) {
    const ExprId z = root_var(var, pool);
    auto r = rt_resultant(n, dprime, d, z, var, pool);
    if (!r) return std::nullopt;
    auto u = poly::UniPoly(flint::FlintPoly(), z);
    {
        std::vector<mpz_class> ints;
        for (const auto& c : *r) ints.push_back(c.get_num());
        u = poly::UniPoly(flint::FlintPoly::from_integers(ints), z);
    }
    auto fac = u.factor_z();
    if (!fac) return std::nullopt;
    std::vector<mpq_class> roots;
    for (const auto& [f, mult] : fac->factors) {
        // An irreducible factor of higher degree has irrational roots, which this method does not
        // express.
        if (f.degree() != 1) return std::nullopt;
        auto c = f.integer_coefficients();
        // The factor is c[0] + c[1]·z, so 2z − 1 gives 1/2. GMP needs the fraction in canonical
        // form, with a positive denominator, before the comparison in std::find means anything.
        mpq_class root(-c[0], c[1]);
        root.canonicalize();
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    std::vector<ExprId> terms;
    std::int64_t degsum = 0;
    for (const auto& c : roots) {
        QPoly g = qpoly_monic(qpoly_gcd(qpoly_sub(n, qpoly_scale(dprime, c)), d));
        if (qpoly_degree(g) < 1) continue;
        degsum += qpoly_degree(g);
        terms.push_back(scaled(c, log_of(g, var, pool), pool));
    }
    // Each root of d has exactly one residue, so the gcds for distinct residues share no root and
    // their degrees must add up to deg d. A smaller sum means that some logarithm was not found.
    if (degsum != qpoly_degree(d)) return std::nullopt;
    return terms;
}

flint::FlintPoly integer_multiple(const QPoly& p) {
    return flint::FlintPoly::from_integers(poly::qpoly_integer_multiple(p));
}

// The product of the returned factors is p made monic; the constant factor in front is dropped.
std::optional<std::vector<QPoly>> irreducible_factors_over_q(const QPoly& p) {
    poly::UniPoly u(integer_multiple(p), 0);
    auto fac = u.factor_z();
    if (!fac) return std::nullopt;
    std::vector<QPoly> out;
    for (const auto& [f, mult] : fac->factors) {
        QPoly q;
        for (const auto& c : f.integer_coefficients()) q.emplace_back(c);
        q = qpoly_monic(qpoly_trim(std::move(q)));
        for (std::uint32_t i = 0; i < mult; ++i) out.push_back(q);
    }
    return out;
}

namespace {

// For f = x^2 + p·x + q and a = a1·x + a0, a equals (a1/2)·f' + k/2. The first part integrates to
// a logarithm of f, and the rest is (k/2)/f, whose form depends on the sign of the discriminant.
// For 1/(x^2+1), k = 2 and disc = −4, which gives 2·(1/√4)·atan(2x/√4), that is atan(x).
std::optional<std::vector<ExprId>> quadratic_terms(const QPoly& f, const QPoly& a, ExprId var, const ExprPool& pool) {
    std::vector<ExprId> terms;
    const mpq_class p = poly::qpoly_coeff(f, 1), q = poly::qpoly_coeff(f, 0);
    const mpq_class a1 = poly::qpoly_coeff(a, 1), a0 = poly::qpoly_coeff(a, 0);
    if (a1 != 0) terms.push_back(scaled(a1 / 2, log_of(f, var, pool), pool));
    const mpq_class k = 2 * a0 - a1 * p, disc = p * p - 4 * q;
    if (k == 0) return terms;
    const ExprId lin = sorted_add2(pool.mul({pool.integer(2), var}), pool.number(p), pool);
    // disc is never 0 here, because f is irreducible over Q. A negative value means complex roots
    // and an atan; a positive one means two irrational real roots and a difference of logarithms:
    // 1/(x^2−2) has k = 2 and disc = 8, so (1/√8)·(log(2x−√8) − log(2x+√8)).
    if (disc < 0) {
        ExprId s = pool.func(Head::Sqrt, {pool.number(-disc)});
        ExprId w = pool.pow(s, pool.integer(-1));
        terms.push_back(pool.mul({pool.mul({pool.number(k), w}), pool.func(Head::Atan, {pool.mul({lin, w})})}));
    } else {
        ExprId s = pool.func(Head::Sqrt, {pool.number(disc)});
        ExprId w = pool.pow(s, pool.integer(-1));
        ExprId minus = sorted_add2(lin, pool.mul({pool.integer(-1), s}), pool);
        ExprId plus = sorted_add2(lin, s, pool);
        ExprId logs = sorted_add2(pool.func(Head::Log, {minus}),
                                  pool.mul({pool.integer(-1), pool.func(Head::Log, {plus})}), pool);
        terms.push_back(pool.mul({pool.mul({pool.number(k / 2), w}), logs}));
    }
    return terms;
}

}  // namespace

// gcd(A - z·f', f) over Q[z]/(r) by the Euclidean algorithm.
std::optional<KPoly> log_argument_gcd(const QPoly& f, const QPoly& a, const QPoly& fp, const QPoly& rz) {
    const NumberField k(kQ, rz);
    const std::size_t len = std::max(a.size(), fp.size());
    KPoly ak(len);
    for (std::size_t i = 0; i < len; ++i) {
        // The element is the polynomial a_i − f'_i·z in z, so coefficients 1 and 3 give 1 − 3z,
        // reduced modulo r. The vector is as long as the longer of a and f', and the shorter one
        // counts as 0 past its end.
        NfElem e{poly::qpoly_coeff(a, static_cast<std::int64_t>(i)), -poly::qpoly_coeff(fp, static_cast<std::int64_t>(i))};
        ak[i] = k.reduce(e);
    }
    KPoly fk;
    for (const auto& c : f) fk.push_back(k.reduce(NfElem{c}));
    return kpoly_gcd(k, kpoly_trim(std::move(ak)), kpoly_trim(std::move(fk)));
}

// The same gcd when r has the degree n of f. Then the n residues
// z_i = A(α_i)/f'(α_i) are distinct, each gcd is x − α_i, and α is a
// polynomial in w = A/f' mod f: solving Σ c_j w^j = α in Q[x]/(f) gives
// the monic gcd x − Σ c_j z^j without the coefficient growth of Euclid's
// algorithm over a field of degree n (seconds at n = 10 with random
// coefficients, against milliseconds here).
std::optional<KPoly> log_argument_by_residue_map(const QPoly& f, const QPoly& a, const QPoly& fp, const QPoly& rz) {
    // Here the field is Q[x]/(f), not the one over the residues: x itself plays the root α, and f'
    // has an inverse because f is irreducible. For f = x^3 − 2 and a = 1, w = 1/(3α^2) = α/6, so α
    // = 6w and the result is x − 6z.
    const NumberField l(kQ, f);
    auto inv = nf_inverse(l, l.reduce(fp));
    if (!inv) return std::nullopt;
    const NfElem w = nf_mul(l, l.reduce(a), *inv);
    const std::size_t n = static_cast<std::size_t>(qpoly_degree(f));
    std::vector<std::vector<mpq_class>> rows(n, std::vector<mpq_class>(n));
    std::vector<NfElem> powers{nf_from_int(l, 1)};
    for (std::size_t j = 0; j < n; ++j) {
        // Column j holds the coordinates of w^j in the basis 1, α, α^2, …, so the unknowns are the
        // weights of the powers of w.
        for (std::size_t i = 0; i < n; ++i) rows[i][j] = poly::qpoly_coeff(powers[j], static_cast<std::int64_t>(i));
        if (j + 1 < n) powers.push_back(nf_mul(l, powers[j], w));
    }
    // The right-hand side is α itself, with a 1 at coordinate 1, which exists only from degree 2
    // on; the test has to come before rhs[1] is written.
    if (n < 2) return std::nullopt;
    std::vector<mpq_class> rhs(n);
    rhs[1] = 1;
    auto c = solve_linear_system_q(std::move(rows), std::move(rhs), n);
    if (!c) return std::nullopt;
    // The solution must be exact: Σ c_j w^j = α.
    NfElem alpha;
    for (std::size_t j = 0; j < n; ++j) alpha = qpoly_add(alpha, poly::qpoly_scale(powers[j], (*c)[j]));
    if (!poly::qpoly_eq(qpoly_trim(alpha), QPoly{0, 1})) return std::nullopt;
    const NumberField k(kQ, rz);
    // The weights found for powers of w are now read as a polynomial in z in the other field,
    // since w and z stand for the same residue; negated, it is the constant term of x − Σ c_j z^j.
    NfElem g0 = k.reduce(poly::qpoly_scale(qpoly_trim(*c), -1));
    return KPoly{std::move(g0), NfElem{1}};
}

namespace {

// Handles an irreducible f of degree 3 or more. The residues are the roots of the resultant; a
// rational one gives a plain logarithm, and a set of conjugate ones gives a single RootSum.
std::optional<std::vector<ExprId>> higher_terms(const QPoly& f, const QPoly& a, ExprId var, const ExprPool& pool) {
    const ExprId z = root_var(var, pool);
    const QPoly fp = qpoly_derivative(f);
    auto r = rt_resultant(a, fp, f, z, var, pool);
    if (!r) return std::nullopt;
    // Dividing by the gcd with the derivative leaves each residue once, however many roots of f
    // share it. For x/(x^4+1) the four roots give only two residues, each twice, and z^2 + 1/16
    // remains.
    QPoly rsf = qpoly_monic(qpoly_quo(*r, qpoly_gcd(*r, qpoly_derivative(*r))));
    auto zf = irreducible_factors_over_q(rsf);
    if (!zf) return std::nullopt;
    // Residues of a degree between 1 and deg f give logarithms of
    // polynomials of degree 2 or more over Q(z), which cross the branch cut
    // of log on the real line where f has no root, so their RootSum jumps.
    // The sum over the roots β of f of (a/f')(β)·log(x − β) is the same
    // integral without the jumps: x − β is real only at a real root.
    const std::int64_t df = qpoly_degree(f);
    if (std::any_of(zf->begin(), zf->end(), [&](const QPoly& rz) {
            const std::int64_t dr = qpoly_degree(rz);
            return dr > 1 && dr < df;
        })) {
        const NumberField l(kQ, f);
        auto inv = nf_inverse(l, l.reduce(fp));
        if (!inv) return std::nullopt;
        // (a/f') is rewritten as a polynomial in the root, so the summand has no division. For
        // x/(x^4+1) it is 1/(4β^2) = −β^2/4, as β^4 = −1.
        const NfElem residue = nf_mul(l, l.reduce(a), *inv);
        const ExprId arg = pool.add({var, pool.mul({pool.integer(-1), z})});
        return std::vector<ExprId>{pool.root_sum(qpoly_to_expr(f, z, pool), z,
                                                 pool.mul({qpoly_to_expr(residue, z, pool), pool.func(Head::Log, {arg})}))};
    }
    std::vector<ExprId> terms;
    for (const QPoly& rz : *zf) {
        const std::int64_t dr = qpoly_degree(rz);
        if (dr == 0) continue;
        if (dr == 1) {
            // rz is monic, so it reads z + rz[0] and its root is −rz[0]. With 3x^2/(x^3−2) the
            // residue is 1, a − f' is 0, and the gcd with f is f itself, giving log(x^3−2).
            const mpq_class c = -rz[0];
            QPoly g = qpoly_monic(qpoly_gcd(qpoly_sub(a, qpoly_scale(fp, c)), f));
            if (qpoly_degree(g) >= 1) terms.push_back(scaled(c, log_of(g, var, pool), pool));
            continue;
        }
        std::optional<KPoly> g;
        // The shortcut needs as many distinct residues as f has roots. It may still return
        // nothing, in which case Euclid's algorithm computes the same gcd.
        if (dr == qpoly_degree(f)) g = log_argument_by_residue_map(f, a, fp, rz);
        if (!g) g = log_argument_gcd(f, a, fp, rz);
        // A gcd of degree 0 would put a constant in the logarithm and lose this part of the
        // integral, so the whole attempt is abandoned.
        if (!g || kpoly_degree(*g) <= 0) return std::nullopt;
        std::vector<ExprId> gterms;
        for (std::size_t i = 0; i < g->size(); ++i) {
            if (nf_is_zero((*g)[i])) continue;
            ExprId ci = qpoly_to_expr((*g)[i], z, pool);
            if (i == 0) gterms.push_back(ci);
            else if (i == 1) gterms.push_back(poly::mul_by_coeff(ci, var, pool));
            else gterms.push_back(poly::mul_by_coeff(ci, pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(i))), pool));
        }
        if (gterms.empty()) return std::nullopt;
        ExprId gx = gterms.size() == 1 ? gterms[0] : pool.add(std::move(gterms));
        // z is the same bound symbol in rz, in the weight and in the coefficients of gx, so one
        // term covers all the conjugate residues.
        terms.push_back(pool.root_sum(qpoly_to_expr(rz, z, pool), z, pool.mul({z, pool.func(Head::Log, {gx})})));
    }
    return terms;
}

}  // namespace

namespace {

// Σ over the roots β of an irreducible f of (a/f′)(β)·log(x − β): the
// logarithmic part of a/f whatever its degree, with no resultant and no
// inverse modulo f. deg a < deg f, so a residue that is one rational number
// c for every root means a = c·f′, which gives c·log(f).
std::vector<ExprId> root_sum_terms(const QPoly& f, const QPoly& a, ExprId var, const ExprPool& pool) {
    const QPoly fp = qpoly_derivative(f);
    if (auto c = qpoly_constant_ratio(a, fp)) return {scaled(*c, log_of(f, var, pool), pool)};
    const ExprId z = root_var(var, pool);
    const ExprId arg = pool.add({var, pool.mul({pool.integer(-1), z})});
    // f is irreducible, so f' is nonzero at every root of f and the power −1 is defined there.
    const ExprId residue = poly::mul_by_coeff(qpoly_to_expr(a, z, pool),
                                              pool.pow(qpoly_to_expr(fp, z, pool), pool.integer(-1)), pool);
    return {pool.root_sum(qpoly_to_expr(f, z, pool), z, pool.mul({residue, pool.func(Head::Log, {arg})}))};
}

}  // namespace

std::optional<std::vector<ExprId>> rational_log_part(const QPoly& n, const QPoly& d, ExprId var, const ExprPool& pool) {
    // d has to be square-free: a repeated factor would appear as two equal moduli, and
    // partial_fraction_numerators then returns nothing.
    auto factors = irreducible_factors_over_q(d);
    if (!factors || factors->empty()) return std::nullopt;
    auto nums = partial_fraction_numerators(n, *factors);
    if (!nums) return std::nullopt;
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < std::min(factors->size(), nums->size()); ++i) {
        const QPoly& f = (*factors)[i];
        QPoly a = qpoly_trim((*nums)[i]);
        if (a.empty()) continue;
        std::optional<std::vector<ExprId>> part;
        switch (qpoly_degree(f)) {
            // f is monic and linear and a is a constant, so the term is that constant times
            // log(f).
            case 1: part = std::vector<ExprId>{scaled(poly::qpoly_coeff(a, 0), log_of(f, var, pool), pool)}; break;
            case 2: part = quadratic_terms(f, a, var, pool); break;
            default:
                if (qpoly_degree(f) > kMaxResultantFactorDegree)
                    part = root_sum_terms(f, a, var, pool);
                else
                    part = higher_terms(f, a, var, pool);
                break;
        }
        if (!part) return std::nullopt;
        terms.insert(terms.end(), part->begin(), part->end());
    }
    return terms;
}

namespace {

// Reduces a / V^k (k >= 2) by Hermite's step; appends the entries (B, e) and
// returns the numerator left over V.
std::optional<QPoly> hermite_reduce(QPoly a, const QPoly& v, std::uint64_t k, std::vector<std::pair<QPoly, std::uint64_t>>& entries) {
    const QPoly vp = qpoly_derivative(v);
    const NumberField mod_v(kQ, v);
    a = qpoly_trim(std::move(a));
    do {
        // k is lowered first, so from here on it is the exponent e stored with b, not that of the
        // current denominator.
        --k;
        const mpq_class kq(mpz_class(std::to_string(k)));
        QPoly r = mod(qpoly_scale(vp, kq), v);
        // The inverse exists when v is square-free, as then v' shares no factor with v and the
        // multiplier k is not 0.
        auto u = nf_inverse(mod_v, r);
        if (!u) return std::nullopt;
        QPoly b = mod(qpoly_mul(qpoly_scale(a, -1), *u), v);
        QPoly num = qpoly_sub(qpoly_add(a, qpoly_mul(qpoly_scale(vp, kq), b)), qpoly_mul(qpoly_derivative(b), v));
        a = qpoly_quo(num, v);
        entries.emplace_back(std::move(b), k);
    } while (k > 1);
    return a;
}

}  // namespace

std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, const ExprPool& pool) {
    auto rf = poly::expr_to_ratfn(expr, var, pool);
    if (!rf) return std::nullopt;
    QPoly num = qpoly_trim(rf->first), den = qpoly_trim(rf->second);
    if (den.empty()) return std::nullopt;
    const mpq_class inv = 1 / den.back();
    num = qpoly_scale(num, inv);
    den = qpoly_scale(den, inv);
    // Common factors are cancelled first, so that poles which are not really there produce no
    // terms. A zero numerator skips this and ends as the integral 0.
    if (!num.empty()) {
        QPoly g = qpoly_gcd(num, den);
        num = qpoly_quo(num, g);
        den = qpoly_monic(qpoly_quo(den, g));
    }
    std::vector<ExprId> terms;
    auto [quot, rem] = qpoly_divrem(num, den);
    QPoly ppart = qpoly_trim(qpoly_integrate(quot));
    if (!ppart.empty()) terms.push_back(qpoly_to_expr(ppart, var, pool));
    if (!rem.empty()) {
        QPoly ln, ld;
        auto sqf = squarefree_decomposition(den);
        if (!sqf) {
            ln = rem;
            ld = den;
        } else {
            std::vector<QPoly> moduli;
            for (const auto& [v, k] : *sqf) {
                // Multiplicities above 38·4 = 152 are refused before the powers are expanded.
                if (k > static_cast<std::uint64_t>(kMaxLogPartDegree) * 4) return std::nullopt;
                moduli.push_back(qpoly_pow(v, static_cast<std::uint32_t>(k)));
            }
            auto c = partial_fraction_numerators(rem, moduli);
            if (!c) return std::nullopt;
            QPoly dstar = qpoly_one();
            for (const auto& [v, k] : *sqf) dstar = qpoly_mul(dstar, v);
            QPoly acc;
            for (std::size_t i = 0; i < std::min(sqf->size(), c->size()); ++i) {
                const auto& [v, k] = (*sqf)[i];
                // The pieces left over their own v are brought to the common denominator dstar by
                // multiplying each with dstar/v, so that one numerator goes to the logarithmic
                // part.
                QPoly qi = qpoly_quo(dstar, v);
                if (k == 1) {
                    acc = qpoly_add(acc, qpoly_mul((*c)[i], qi));
                    continue;
                }
                std::vector<std::pair<QPoly, std::uint64_t>> entries;
                auto a = hermite_reduce((*c)[i], v, k, entries);
                if (!a) return std::nullopt;
                acc = qpoly_add(acc, qpoly_mul(*a, qi));
                ExprId vx = qpoly_to_expr(v, var, pool);
                for (const auto& [b, e] : entries)
                    terms.push_back(pool.mul({qpoly_to_expr(b, var, pool),
                                              pool.pow(vx, pool.integer_big(-mpz_class(std::to_string(e))))}));
            }
            ln = qpoly_trim(std::move(acc));
            ld = std::move(dstar);
        }
        if (!ln.empty()) {
            // Hermite's step may leave nothing over some v, which then divides both sides. For 1/x
            // + 1/(x+1)^2 the numerator is x+1 over x(x+1), and cancelling leaves 1/x. The
            // logarithmic part expects coprime arguments.
            QPoly g = qpoly_gcd(ln, ld);
            ln = qpoly_quo(ln, g);
            ld = qpoly_monic(qpoly_quo(ld, g));
        }
        // A zero numerator has no logarithmic part; the resultant would
        // still offer the residue 0 and a term 0·log(D).
        if (!ln.empty() && qpoly_degree(ld) >= 1) {
            // Past the bound the resultant of the whole denominator is not
            // formed: each irreducible factor gives its own logarithms.
            std::optional<std::vector<ExprId>> logs;
            if (qpoly_degree(ld) <= kMaxLogPartDegree) logs = emit_log_part(ln, ld, qpoly_derivative(ld), var, pool);
            if (!logs) logs = rational_log_part(ln, ld, var, pool);
            if (!logs) return std::nullopt;
            terms.insert(terms.end(), logs->begin(), logs->end());
        }
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    // The node is interned directly rather than built by pool.add, so the order of its terms is
    // fixed here and does not depend on the order in which the parts were found.
    std::sort(terms.begin(), terms.end());
    return pool.intern(kernel::Add{std::move(terms)});
}

}  // namespace quenlith::integrate::risch
