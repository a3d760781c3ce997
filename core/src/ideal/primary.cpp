#include "ideal/primary.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/integer.hpp"
#include "flint/mat.hpp"
#include "flint/qseries.hpp"
#include "fp/fp.hpp"
#include "fp/multipoly_fp.hpp"
#include "poly/groebner/buchberger.hpp"
#include "poly/groebner/fglm.hpp"
#include "poly/groebner/zpoly.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"
#include "poly/qpoly.hpp"
#include "poly/unipoly.hpp"

namespace quenlith::ideal {

namespace {

using flint::FlintInteger;
using flint::FlintPoly;
using poly::groebner::buchberger;
using poly::groebner::ExponentOverflow;
using poly::groebner::Monomial;

template <class T>
using Result = std::expected<T, IdealError>;

// The Gröbner layer throws ExponentOverflow and WorkBoundExceeded from deep
// inside its arithmetic; every entry here turns them into the error value.
template <class F>
auto catching_overflow(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ExponentOverflow&) {
        return std::unexpected(IdealError::exponent_overflow());
    } catch (const poly::groebner::WorkBoundExceeded& w) {
        return std::unexpected(IdealError::work_bound(w.limit, w.what));
    }
}

// Products modulo a word-size prime, inline: fp_mul divides 128 bits by a
// call, which was most of the elimination modulo primes here.
nmod_t word_modulus(fp::u64 p) {
    nmod_t mod;
    nmod_init(&mod, p);
    return mod;
}

std::vector<GbPoly> concat(std::span<const GbPoly> a, std::span<const GbPoly> b) {
    std::vector<GbPoly> out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The reduced GRevLex basis of the ideal the generators span, where every
// zero-dimensional route starts, at the same cost from any generating set
// (Buchberger over Q from a Lex basis of caprasse ran past a minute).
std::vector<GbPoly> grevlex_basis(std::vector<GbPoly> gens) {
    return poly::groebner::groebner_basis(std::move(gens), MonomialOrder::GRevLex);
}

// A Lex basis of a zero-dimensional ideal is far cheaper through a GRevLex
// basis and the change of order than directly. The callers hand a GRevLex
// basis already, which Buchberger only confirms.
std::vector<GbPoly> groebner(std::vector<GbPoly> gens, MonomialOrder order) {
    std::size_t n = gens.empty() ? 0 : gens.front().n_vars;
    if (order != MonomialOrder::Lex || n < 2) return buchberger(std::move(gens), order);
    std::vector<GbPoly> g = buchberger(gens, MonomialOrder::GRevLex);
    poly::groebner::WorkMeter meter;
    if (poly::groebner::is_zero_dimensional(g, n))
        if (auto b = poly::groebner::fglm(g, n, meter)) return std::move(*b);
    return buchberger(std::move(gens), MonomialOrder::Lex);
}

GroebnerBasis basis_of(std::vector<GbPoly> gens, MonomialOrder order) { return {groebner(std::move(gens), order), order}; }

// A basis under `order` followed by a few more polynomials: Buchberger
// under that order directly, which keeps the work already done.
GroebnerBasis extended(std::vector<GbPoly> gens, MonomialOrder order) { return {buchberger(std::move(gens), order), order}; }

GbPoly variable_polynomial(std::size_t n, std::size_t k) {
    if (k >= n) panic("variable index beyond the ring");
    Monomial e(n, 0);
    e[k] = 1;
    return GbPoly::monomial(std::move(e), 1);
}

// A new variable t in front: e becomes (0, e).
GbPoly lift_with_new_variable(const GbPoly& p) {
    GbPoly out = GbPoly::zero(p.n_vars + 1);
    for (const auto& [e, c] : p.terms) {
        Monomial f;
        f.reserve(e.size() + 1);
        f.push_back(0);
        f.insert(f.end(), e.begin(), e.end());
        out.terms.emplace(std::move(f), c);
    }
    return out;
}

GbPoly multiply_by_new_variable(const GbPoly& lifted) {
    GbPoly out = GbPoly::zero(lifted.n_vars);
    for (const auto& [e, c] : lifted.terms) {
        Monomial f = e;
        f[0] += 1;
        out.terms.emplace(std::move(f), c);
    }
    return out;
}

// The elements free of t, with t removed.
std::vector<GbPoly> eliminate_first_variable(const std::vector<GbPoly>& basis) {
    std::vector<GbPoly> out;
    for (const GbPoly& p : basis) {
        bool free = std::all_of(p.terms.begin(), p.terms.end(), [](const auto& t) { return t.first[0] == 0; });
        if (!free) continue;
        GbPoly q = GbPoly::zero(p.n_vars - 1);
        for (const auto& [e, c] : p.terms) q.terms.emplace(Monomial(e.begin() + 1, e.end()), c);
        out.push_back(std::move(q));
    }
    return out;
}

// I : x_k^∞, as the t-free part of I + (t·x_k − 1). The elimination needs
// t above every other variable, which only Lex gives here, whatever order
// the result is wanted in.
GroebnerBasis saturation(const GroebnerBasis& I, std::size_t n, std::size_t k) {
    std::vector<GbPoly> gens;
    for (const GbPoly& p : I.polys) gens.push_back(lift_with_new_variable(p));
    GbPoly tx = multiply_by_new_variable(lift_with_new_variable(variable_polynomial(n, k)));
    gens.push_back(GbPoly::sub(tx, GbPoly::constant(1, n + 1)));
    return extended(eliminate_first_variable(buchberger(std::move(gens), MonomialOrder::Lex)), I.order);
}

// A ∩ B as the t-free part of t·A + (1 − t)·B.
GroebnerBasis intersection(std::span<const GbPoly> a, std::span<const GbPoly> b, MonomialOrder order) {
    std::vector<GbPoly> gens;
    for (const GbPoly& p : a) gens.push_back(multiply_by_new_variable(lift_with_new_variable(p)));
    for (const GbPoly& p : b) {
        GbPoly l = lift_with_new_variable(p);
        gens.push_back(GbPoly::sub(multiply_by_new_variable(l), l));
    }
    return extended(eliminate_first_variable(buchberger(std::move(gens), MonomialOrder::Lex)), order);
}

bool same_ideal(std::span<const GbPoly> a, std::span<const GbPoly> b, MonomialOrder order) {
    return ideal_contained(a, b, order) && ideal_contained(b, a, order);
}

// --- univariate polynomials over Q, as coefficient lists constant first ---

using Coeffs = std::vector<mpq_class>;

Coeffs coeffs_of(const FlintPoly& p) {
    Coeffs out;
    for (std::int64_t i = 0; i < p.length(); ++i) out.emplace_back(p.coefficient(i).to_integer());
    return out;
}

FlintPoly flint_of(const std::vector<mpz_class>& c) { return FlintPoly::from_integers(c); }

Coeffs monic(Coeffs c) {
    while (!c.empty() && c.back() == 0) c.pop_back();
    if (c.empty()) return c;
    mpq_class lc = c.back();
    for (mpq_class& v : c) v /= lc;
    return c;
}

// FLINT works with whatever size it is handed; the coefficients here come
// from exact elimination and can grow, so they are bounded first.
Result<FlintPoly> bounded_integer_model(std::span<const mpq_class> c) {
    auto p = integer_model(c);
    if (!p) panic("integer model of the zero polynomial");
    for (std::int64_t i = 0; i < p->length(); ++i)
        if (poly::log2_abs(p->coefficient(i).to_integer()) > static_cast<double>(poly::kMaxFactorCoefficientBits))
            return std::unexpected(IdealError::factorization_failed(
                poly::FactorError::size_too_large(poly::kMaxFactorCoefficientBits).display()));
    return std::move(*p);
}

Result<Coeffs> squarefree_part(std::span<const mpq_class> c) {
    auto p = bounded_integer_model(c);
    if (!p) return std::unexpected(p.error());
    if (p->degree() < 1) return monic(coeffs_of(*p));
    FlintPoly g = FlintPoly::gcd(*p, p->derivative());
    return monic(coeffs_of(FlintPoly::div(*p, g)));
}

// Irreducible factors over Z (primitive) with multiplicities.
Result<std::vector<std::pair<FlintPoly, std::uint32_t>>> factor_over_z(std::span<const mpq_class> c) {
    auto p = bounded_integer_model(c);
    if (!p) return std::unexpected(p.error());
    poly::UniPoly u(std::move(*p), 0);
    auto f = u.factor_z();
    if (!f) return std::unexpected(IdealError::factorization_failed(f.error().display()));
    std::vector<std::pair<FlintPoly, std::uint32_t>> out;
    for (auto& [g, e] : f->factors)
        if (g.poly.degree() > 0) out.emplace_back(std::move(g.poly), e);
    return out;
}

GbPoly univariate(std::span<const mpq_class> c, std::size_t n, std::size_t k) {
    GbPoly out = GbPoly::zero(n);
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] == 0) continue;
        Monomial e(n, 0);
        e[k] = static_cast<std::uint32_t>(i);
        out.terms.emplace(std::move(e), c[i]);
    }
    return out;
}

// --- Q[x]/I for zero-dimensional I ---

Result<std::vector<Monomial>> staircase(std::span<const GbPoly> basis, MonomialOrder order, std::size_t n) {
    std::vector<Monomial> lms;
    for (const GbPoly& g : basis)
        if (auto m = g.leading_monomial(order)) lms.push_back(std::move(*m));
    std::vector<Monomial> out;
    std::set<Monomial> seen;
    std::vector<Monomial> todo{Monomial(n, 0)};
    seen.insert(todo.back());
    while (!todo.empty()) {
        Monomial m = std::move(todo.back());
        todo.pop_back();
        bool standard = std::none_of(lms.begin(), lms.end(),
                                     [&](const Monomial& l) { return poly::groebner::monomial_divides(l, m); });
        if (!standard) continue;
        if (out.size() == kMaxQuotientDimension) return std::unexpected(IdealError::quotient_too_large(kMaxQuotientDimension));
        for (std::size_t j = 0; j < n; ++j) {
            Monomial u = m;
            u[j] += 1;
            if (seen.insert(u).second) todo.push_back(std::move(u));
        }
        out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// An element of Q[x]/I: integer coordinates over the standard monomials
// and a positive common denominator, without common content, so that the
// arithmetic is over the integers.
struct ZVec {
    std::vector<mpz_class> num;
    mpz_class den = 1;
};

void normalize(ZVec& v) {
    mpz_class g = v.den;
    for (const mpz_class& x : v.num) {
        if (g == 1) return;
        if (sgn(x) != 0) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_mpz_t());
    }
    if (g == 1) return;
    for (mpz_class& x : v.num)
        if (sgn(x) != 0) mpz_divexact(x.get_mpz_t(), x.get_mpz_t(), g.get_mpz_t());
    mpz_divexact(v.den.get_mpz_t(), v.den.get_mpz_t(), g.get_mpz_t());
}

std::vector<mpq_class> rational(const ZVec& v) {
    std::vector<mpq_class> out(v.num.size());
    for (std::size_t i = 0; i < v.num.size(); ++i) {
        if (sgn(v.num[i]) == 0) continue;
        out[i] = mpq_class(v.num[i], v.den);
        out[i].canonicalize();
    }
    return out;
}

// Multiplication by a fixed element on Q[x]/I: integer columns over one
// common denominator.
class LinearMap {
public:
    LinearMap(std::size_t d, std::vector<std::vector<std::pair<std::size_t, mpq_class>>> columns) : d_(d) {
        for (const auto& col : columns)
            for (const auto& [r, c] : col) mpz_lcm(den_.get_mpz_t(), den_.get_mpz_t(), c.get_den_mpz_t());
        for (const auto& col : columns) {
            std::vector<std::pair<std::size_t, mpz_class>> z;
            for (const auto& [r, c] : col) {
                mpz_class v;
                mpz_divexact(v.get_mpz_t(), den_.get_mpz_t(), c.get_den_mpz_t());
                v *= c.get_num();
                z.emplace_back(r, std::move(v));
            }
            cols_.push_back(std::move(z));
        }
    }

    // The map whose column j is columns[j], each in lowest terms (its
    // denominator coprime to the content of its numerators): the same map,
    // and the same common denominator, as from their rational entries.
    static LinearMap from_columns(std::size_t d, const std::vector<ZVec>& columns) {
        LinearMap m(d, {});
        for (const ZVec& col : columns) mpz_lcm(m.den_.get_mpz_t(), m.den_.get_mpz_t(), col.den.get_mpz_t());
        mpz_class f;
        for (const ZVec& col : columns) {
            mpz_divexact(f.get_mpz_t(), m.den_.get_mpz_t(), col.den.get_mpz_t());
            std::vector<std::pair<std::size_t, mpz_class>> z;
            for (std::size_t r = 0; r < col.num.size(); ++r)
                if (sgn(col.num[r]) != 0) z.emplace_back(r, col.num[r] * f);
            m.cols_.push_back(std::move(z));
        }
        return m;
    }

    ZVec apply(const ZVec& v) const {
        ZVec out{std::vector<mpz_class>(d_), v.den * den_};
        for (std::size_t j = 0; j < cols_.size(); ++j) {
            if (sgn(v.num[j]) == 0) continue;
            poll_cancel();
            for (const auto& [r, c] : cols_[j]) mpz_addmul(out.num[r].get_mpz_t(), v.num[j].get_mpz_t(), c.get_mpz_t());
        }
        normalize(out);
        return out;
    }

    // The map modulo a prime p (p < 2^62), sparse columns as the map's;
    // nothing where p divides the denominator.
    std::optional<std::vector<std::vector<std::pair<std::size_t, fp::u64>>>> modulo(fp::u64 p) const {
        const nmod_t mod = word_modulus(p);
        const fp::u64 inv = fp::fp_inverse(fp::residue_u64(den_, p), p);
        if (inv == 0) return std::nullopt;
        std::vector<std::vector<std::pair<std::size_t, fp::u64>>> out(cols_.size());
        for (std::size_t j = 0; j < cols_.size(); ++j)
            for (const auto& [r, c] : cols_[j]) {
                const fp::u64 x = nmod_mul(fp::residue_u64(c, p), inv, mod);
                if (x != 0) out[j].emplace_back(r, x);
            }
        return out;
    }

    // The map as d·M for the integer matrix B held (column j the image of
    // basis vector j) and its common denominator d.
    flint::FlintMat integer_matrix() const {
        flint::FlintMat b(d_, d_);
        for (std::size_t j = 0; j < cols_.size(); ++j)
            for (const auto& [r, c] : cols_[j])
                fmpz_set_mpz(b.entry(static_cast<std::int64_t>(r), static_cast<std::int64_t>(j)), c.get_mpz_t());
        return b;
    }
    const mpz_class& denominator() const { return den_; }

    // The minimal polynomial of the element it multiplies by, monic,
    // constant term first: that of its matrix, since the annihilator of 1
    // in a commutative algebra annihilates every element. FLINT finds it
    // modulo primes, where the powers eliminated over Q swell.
    Coeffs minimal_polynomial() const {
        std::vector<mpz_class> z = flint::minpoly_primitive(integer_matrix(), den_);
        Coeffs out(z.begin(), z.end());
        return monic(std::move(out));
    }

private:
    std::size_t d_;
    mpz_class den_ = 1;
    std::vector<std::vector<std::pair<std::size_t, mpz_class>>> cols_;
};

// a/b ≡ u modulo m with |a| and b at most √(m/2); nothing when there is none.
std::optional<mpq_class> reconstruct(const mpz_class& u, const mpz_class& m) {
    mpz_class bound = m / 2;
    mpz_sqrt(bound.get_mpz_t(), bound.get_mpz_t());
    // FLINT's half-gcd form of the extended Euclidean walk; with m odd,
    // 2·bound² < m, so the answer is unique.
    flint::FlintInteger a, mm, b;
    fmpz_set_mpz(a.raw(), u.get_mpz_t());
    fmpz_set_mpz(mm.raw(), m.get_mpz_t());
    fmpz_set_mpz(b.raw(), bound.get_mpz_t());
    fmpz_mod(a.raw(), a.raw(), mm.raw());
    struct Owned {
        fmpq_t v;
        Owned() { fmpq_init(v); }
        ~Owned() { fmpq_clear(v); }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
    } r;
    if (!fmpq_reconstruct_fmpz_2(r.v, a.raw(), mm.raw(), b.raw(), b.raw())) return std::nullopt;
    mpq_class out;
    fmpq_get_mpq(out.get_mpq_t(), r.v);
    return out;
}

// Primes tried for a minimal polynomial before FLINT's bound is used.
inline constexpr std::size_t kMaxMinimalPolynomialPrimes = 64;

class Quotient {
public:
    // `grevlex` is a reduced GRevLex basis: its coefficients stay far
    // smaller than those of a Lex basis, and every normal form is taken
    // modulo it.
    static Result<Quotient> make(std::vector<GbPoly> grevlex, std::size_t n) {
        Quotient q;
        q.n_ = n;
        q.g_ = std::move(grevlex);
        auto s = staircase(q.g_, MonomialOrder::GRevLex, n);
        if (!s) return std::unexpected(s.error());
        q.stairs_ = std::move(*s);
        for (std::size_t i = 0; i < q.stairs_.size(); ++i) q.index_.emplace(poly::groebner::Monomial(q.stairs_[i]), i);
        q.columns_.assign(n, std::vector<std::optional<Column>>(q.stairs_.size()));
        q.variable_maps_.resize(n);
        return q;
    }

    std::size_t dimension() const { return stairs_.size(); }
    // For every standard monomial but 1, a variable k and the standard
    // monomial it is x_k times (the staircase is closed under division);
    // each comes after the one it is a multiple of.
    std::vector<std::pair<std::size_t, std::size_t>> predecessors() const {
        std::vector<std::pair<std::size_t, std::size_t>> out(dimension(), {n_, 0});
        for (std::size_t j = 0; j < dimension(); ++j) {
            Monomial m = stairs_[j];
            auto k = static_cast<std::size_t>(std::find_if(m.begin(), m.end(), [](std::uint32_t x) { return x != 0; }) - m.begin());
            if (k == n_) continue;
            m[k] -= 1;
            out[j] = {k, index_.at(m)};
        }
        return out;
    }
    std::size_t n_vars() const { return n_; }
    const std::vector<GbPoly>& basis() const { return g_; }

    ZVec one() const {
        ZVec v{std::vector<mpz_class>(dimension())};
        v.num[index_.at(Monomial(n_, 0))] = 1;
        return v;
    }

    // Multiplication by Σ c_k·x_k. The columns of multiplication by x_k are
    // the normal forms of x_k times the standard monomials, each found
    // once: most are standard monomials themselves, and only those on the
    // border are reduced.
    LinearMap form_map(std::span<const mpq_class> c) const {
        std::vector<Column> cols(dimension());
        for (std::size_t j = 0; j < dimension(); ++j) {
            std::map<std::size_t, mpq_class> acc;
            for (std::size_t k = 0; k < n_; ++k) {
                if (sgn(c[k]) == 0) continue;
                for (const auto& [r, v] : column(k, j)) acc[r] += c[k] * v;
            }
            for (auto& [r, v] : acc)
                if (sgn(v) != 0) cols[j].emplace_back(r, std::move(v));
        }
        return LinearMap(dimension(), std::move(cols));
    }

    const LinearMap& variable_map(std::size_t k) const {
        if (!variable_maps_[k]) variable_maps_[k].emplace(form_map(unit_form(k)));
        return *variable_maps_[k];
    }

    // The minimal polynomial of the element `form` multiplies by, monic,
    // constant term first. Modulo primes from the first dependency among
    // its powers, lifted by the Chinese remainder theorem and rational
    // reconstruction: the powers below that degree are independent modulo
    // a prime, hence over Q, so a lift that annihilates 1 exactly is the
    // minimal polynomial. The lift needs primes for the size of the answer
    // alone, where FLINT's bound on the whole matrix asks many more; when
    // the primes tried do not give it, FLINT's.
    Coeffs minimal_polynomial(const LinearMap& form) const {
        const std::size_t D = dimension();
        const std::size_t at_one = index_.at(Monomial(n_, 0));
        std::vector<mpz_class> residues;
        mpz_class modulus = 1;
        std::optional<Coeffs> last;
        std::size_t used = 0;
        for (fp::u64 p = (fp::u64{1} << 62) - 1; used < kMaxMinimalPolynomialPrimes && p > (fp::u64{1} << 61); p -= 2) {
            if (!fp::is_prime_u64(p)) continue;
            poll_cancel();
            const nmod_t mod = word_modulus(p);
            const auto map = form.modulo(p);
            if (!map) continue;
            // Echelon rows of the powers so far, each with its combination
            // of them.
            std::vector<std::vector<fp::u64>> rows, combs;
            std::vector<std::size_t> pivots;
            std::vector<fp::u64> v(D, 0), dep;
            v[at_one] = 1;
            for (std::size_t m = 0; m <= D; ++m) {
                poll_cancel();
                std::vector<fp::u64> w = v, c(m + 1, 0);
                c[m] = 1;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const fp::u64 f = w[pivots[i]];
                    if (f == 0) continue;
                    for (std::size_t r = 0; r < D; ++r)
                        if (rows[i][r] != 0) w[r] = fp::fp_sub(w[r], nmod_mul(f, rows[i][r], mod), p);
                    for (std::size_t r = 0; r < combs[i].size(); ++r)
                        if (combs[i][r] != 0) c[r] = fp::fp_sub(c[r], nmod_mul(f, combs[i][r], mod), p);
                }
                auto piv = std::find_if(w.begin(), w.end(), [](fp::u64 x) { return x != 0; });
                if (piv == w.end()) {
                    dep = std::move(c);  // Σ c_i·ℓ^i = 0 with c_m = 1
                    break;
                }
                const fp::u64 inv = fp::fp_inverse(*piv, p);
                for (auto& x : w) x = nmod_mul(x, inv, mod);
                for (auto& x : c) x = nmod_mul(x, inv, mod);
                pivots.push_back(static_cast<std::size_t>(piv - w.begin()));
                rows.push_back(std::move(w));
                combs.push_back(std::move(c));
                std::vector<fp::u64> next(D, 0);
                for (std::size_t j = 0; j < D; ++j)
                    if (v[j] != 0)
                        for (const auto& [r, x] : (*map)[j]) next[r] = fp::fp_add(next[r], nmod_mul(v[j], x, mod), p);
                v = std::move(next);
            }
            if (dep.empty()) panic("minimal polynomial of degree above the dimension");
            // A prime of lower degree is unlucky; a higher degree makes every
            // earlier prime so.
            if (dep.size() < residues.size()) continue;
            if (dep.size() > residues.size()) {
                residues.assign(dep.size(), 0);
                modulus = 1;
                last.reset();
            }
            ++used;
            const fp::u64 minv = fp::fp_inverse(fp::residue_u64(modulus, p), p);
            for (std::size_t i = 0; i < dep.size(); ++i) {
                const fp::u64 t = nmod_mul(fp::fp_sub(dep[i], fp::residue_u64(residues[i], p), p), minv, mod);
                residues[i] += modulus * mpz_class(static_cast<unsigned long>(t));
            }
            modulus *= mpz_class(static_cast<unsigned long>(p));
            Coeffs now;
            for (const mpz_class& a : residues) {
                auto q = reconstruct(a, modulus);
                if (!q) break;
                now.push_back(std::move(*q));
            }
            if (now.size() != residues.size() || (last && *last == now)) continue;
            last = now;
            auto z = integer_model(now);
            if (!z) continue;
            const ZVec zero = evaluate(*z, form);
            if (std::all_of(zero.num.begin(), zero.num.end(), [](const mpz_class& x) { return sgn(x) == 0; })) return now;
        }
        return form.minimal_polynomial();
    }

    // u(ℓ) for the element ℓ that `form` multiplies by, by Horner's rule.
    ZVec evaluate(const FlintPoly& u, const LinearMap& form) const {
        const std::size_t at_one = index_.at(Monomial(n_, 0));
        ZVec acc{std::vector<mpz_class>(dimension())};
        for (std::int64_t i = u.length(); i-- > 0;) {
            acc = form.apply(acc);
            mpz_class ui = u.coefficient(i).to_integer();
            if (sgn(ui) != 0) mpz_addmul(acc.num[at_one].get_mpz_t(), ui.get_mpz_t(), acc.den.get_mpz_t());
            normalize(acc);
        }
        return acc;
    }

    // Whether 1, ℓ, …, ℓ^(D−1) are independent modulo a prime, for the
    // linear form ℓ = Σ c_k·x_k and D the dimension: then they are over Q
    // too, and ℓ takes D distinct values on the points of a radical ideal.
    // Dependent modulo the prime, they may still be independent over Q.
    // Nothing where a denominator vanishes modulo the prime.
    std::optional<bool> powers_independent_mod_p(std::span<const mpq_class> c) const {
        constexpr std::uint64_t p = 2147483647;  // 2^31 − 1
        const nmod_t mod = word_modulus(p);
        auto modq = [&](const mpq_class& q, std::uint64_t& out) {
            const std::uint64_t den = mpz_fdiv_ui(q.get_den_mpz_t(), p);
            if (den == 0) return false;
            out = nmod_mul(mpz_fdiv_ui(q.get_num_mpz_t(), p), fp::fp_inverse(den, p), mod);
            return true;
        };
        const std::size_t d = dimension();
        std::vector<std::uint64_t> form(n_);
        for (std::size_t k = 0; k < n_; ++k)
            if (!modq(c[k], form[k])) return std::nullopt;
        // The map ℓ·, column j holding ℓ times standard monomial j.
        std::vector<std::vector<std::uint64_t>> map(d, std::vector<std::uint64_t>(d, 0));
        for (std::size_t k = 0; k < n_; ++k) {
            if (form[k] == 0) continue;
            for (std::size_t j = 0; j < d; ++j)
                for (const auto& [r, v] : column(k, j)) {
                    std::uint64_t m;
                    if (!modq(v, m)) return std::nullopt;
                    map[j][r] = fp::fp_add(map[j][r], nmod_mul(form[k], m, mod), p);
                }
        }
        std::vector<std::vector<std::uint64_t>> rows;  // echelon, row i pivoting at pivots[i]
        std::vector<std::size_t> pivots;
        std::vector<std::uint64_t> v(d, 0);
        v[index_.at(Monomial(n_, 0))] = 1;
        for (std::size_t step = 0; step < d; ++step) {
            poll_cancel();
            std::vector<std::uint64_t> w = v;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const std::uint64_t f = w[pivots[i]];
                if (f == 0) continue;
                for (std::size_t r = 0; r < d; ++r) w[r] = fp::fp_sub(w[r], nmod_mul(f, rows[i][r], mod), p);
            }
            auto piv = std::find_if(w.begin(), w.end(), [](std::uint64_t x) { return x != 0; });
            if (piv == w.end()) return false;
            const std::uint64_t inv = fp::fp_inverse(*piv, p);
            for (auto& x : w) x = nmod_mul(x, inv, mod);
            pivots.push_back(static_cast<std::size_t>(piv - w.begin()));
            rows.push_back(std::move(w));
            std::vector<std::uint64_t> next(d, 0);
            for (std::size_t j = 0; j < d; ++j) {
                if (v[j] == 0) continue;
                for (std::size_t r = 0; r < d; ++r)
                    if (map[j][r] != 0) next[r] = fp::fp_add(next[r], nmod_mul(v[j], map[j][r], mod), p);
            }
            v = std::move(next);
        }
        return true;
    }

private:
    using Column = std::vector<std::pair<std::size_t, mpq_class>>;

    std::vector<mpq_class> unit_form(std::size_t k) const {
        std::vector<mpq_class> c(n_);
        c[k] = 1;
        return c;
    }

    const Column& column(std::size_t k, std::size_t j) const {
        std::optional<Column>& col = columns_[k][j];
        if (col) return *col;
        Monomial u = stairs_[j];
        u[k] += 1;
        col.emplace();
        if (auto it = index_.find(u); it != index_.end()) {
            col->emplace_back(it->second, 1);
        } else {
            GbPoly nf = GbPoly::reduce_by(GbPoly::monomial(std::move(u), 1), g_, MonomialOrder::GRevLex);
            for (const auto& [e, v] : nf.terms) col->emplace_back(index_.at(e), v);
        }
        return *col;
    }

    std::size_t n_ = 0;
    std::vector<GbPoly> g_;
    std::vector<Monomial> stairs_;
    poly::groebner::StaircaseIndex index_;
    mutable std::vector<std::vector<std::optional<Column>>> columns_;
    mutable std::vector<std::optional<LinearMap>> variable_maps_;
};

GroebnerBasis ideal_plus(const Quotient& A, std::vector<ZVec> qs, MonomialOrder order);

// Seidenberg: for zero-dimensional I, I plus the square-free part of the
// minimal polynomial of every variable is the radical. Its GRevLex basis,
// read off Q[x]/I: a Gröbner basis of I plus those univariate polynomials
// swells their coefficients through every reduction.
Result<std::vector<GbPoly>> radical_grevlex(const Quotient& A, std::size_t n) {
    std::vector<ZVec> nilpotent;
    for (std::size_t k = 0; k < n; ++k) {
        Coeffs m = A.minimal_polynomial(A.variable_map(k));
        auto s = squarefree_part(m);
        if (!s) return std::unexpected(s.error());
        if (s->size() == m.size()) continue;
        auto z = bounded_integer_model(*s);
        if (!z) return std::unexpected(z.error());
        nilpotent.push_back(A.evaluate(*z, A.variable_map(k)));
    }
    if (nilpotent.empty()) return A.basis();
    return ideal_plus(A, std::move(nilpotent), MonomialOrder::GRevLex).polys;
}

// The linear form of try c: x0 first, then x0 plus other variables with
// small coefficients drawn from a fixed sequence, their range widening every
// four tries and, past try 24, doubling every try. Small coefficients keep
// the powers of the form, and all that is computed from them, small; the
// forms that fail to separate lie on finitely many hyperplanes, which the
// draws soon leave, though a symmetric system puts up to 3^n of them in the
// way of small ones.
std::vector<mpq_class> separating_candidate(std::size_t n, std::uint32_t c) {
    std::vector<mpq_class> form(n);
    form[0] = 1;
    if (c == 0) return form;
    const std::uint64_t range = c < 24 ? 1 + c / 4 : std::uint64_t{1} << (c - 19);
    for (std::size_t i = 1; i < n; ++i) {
        // splitmix64 of (try, variable)
        std::uint64_t z = (static_cast<std::uint64_t>(c) << 32 | i) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        form[i] = static_cast<long>(z % (2 * range + 1)) - static_cast<long>(range);
    }
    return form;
}

struct SeparatingSplit {
    std::vector<mpq_class> form;  // the coefficients of the linear form
    Coeffs minimal;               // of the form on A
    std::vector<std::pair<FlintPoly, std::uint32_t>> factors;
};

// A linear form whose minimal polynomial on A has a square-free part of
// degree `points` (it then takes distinct values on the distinct points),
// and the factors of that minimal polynomial; nothing when no form tried
// separates.
// The minimal polynomial on A = Q[x]/I of the form of try c, once found.
struct FormMinimal {
    std::uint32_t c = 0;
    Coeffs minimal;
};

Result<std::optional<SeparatingSplit>> separating_split(const Quotient& A, const Quotient& radical, std::size_t n,
                                                        const std::optional<FormMinimal>& known) {
    const std::size_t points = radical.dimension();
    for (std::uint32_t c = 0; c < kMaxSeparatingTries; ++c) {
        std::vector<mpq_class> form = separating_candidate(n, c);
        // Most forms of a symmetric system take equal values at some
        // points; the test modulo a prime turns them down cheaply, and a
        // form it passes separates.
        const std::optional<bool> mod_p = radical.powers_independent_mod_p(form);
        if (mod_p == false) continue;
        Coeffs minimal = known && known->c == c ? known->minimal : A.minimal_polynomial(A.form_map(form));
        auto s = squarefree_part(minimal);
        if (!s) return std::unexpected(s.error());
        if (s->size() != points + 1) {
            if (mod_p) panic("a form that separates modulo a prime and not over Q");
            continue;
        }
        auto f = factor_over_z(minimal);
        if (!f) return std::unexpected(f.error());
        return SeparatingSplit{std::move(form), std::move(minimal), std::move(*f)};
    }
    return std::nullopt;
}

// Q[x]/I, Q[x]/√I and a linear form separating the points, for the
// zero-dimensional I whose GRevLex basis is `grevlex`.
struct Separated {
    Quotient ideal;
    std::optional<Quotient> own_radical;  // none when I is radical
    SeparatingSplit split;
    // Polynomials whose common zeros are I's: its generators or its basis,
    // whichever has fewer terms (katsura-5's 6 generators against 22).
    std::vector<GbPoly> zero_test;
    // The ideal's own quotient when it is radical, with the normal forms
    // found so far.
    const Quotient& radical() const { return own_radical ? *own_radical : ideal; }
};

// A linear form whose minimal polynomial on A = Q[x]/I has degree dim A
// makes A ≅ Q[T]/(μ); when μ is square-free, A is reduced, so I is its own
// radical and the form separates its points. Tried on the first forms of
// separating_split, in its order and with its test modulo a prime: for a
// radical I that test runs on A, so the same form is taken, without the
// minimal polynomials of every variable the radical is built from (a third
// of katsura-5's decomposition). Nothing when the first forms do not settle
// it; a form of degree dim A whose μ has a square says I is not radical.
// A minimal polynomial that shows I not radical is kept in `seen` for
// separating_split, which often takes the same form.
Result<std::optional<SeparatingSplit>> radical_split(const Quotient& A, std::size_t n, std::optional<FormMinimal>& seen) {
    constexpr std::uint32_t kRadicalTries = 8;
    for (std::uint32_t c = 0; c < kRadicalTries; ++c) {
        std::vector<mpq_class> form = separating_candidate(n, c);
        const std::optional<bool> mod_p = A.powers_independent_mod_p(form);
        if (mod_p == false) continue;
        if (!mod_p) return std::nullopt;
        Coeffs minimal = A.minimal_polynomial(A.form_map(form));
        auto s = squarefree_part(minimal);
        if (!s) return std::unexpected(s.error());
        if (s->size() != A.dimension() + 1) {
            seen = FormMinimal{c, std::move(minimal)};
            return std::nullopt;
        }
        auto f = factor_over_z(minimal);
        if (!f) return std::unexpected(f.error());
        return SeparatingSplit{std::move(form), std::move(minimal), std::move(*f)};
    }
    return std::nullopt;
}

std::size_t term_count(std::span<const GbPoly> ps) {
    std::size_t t = 0;
    for (const GbPoly& p : ps) t += p.terms.size();
    return t;
}

// `grevlex` is the reduced GRevLex basis of the ideal `generators` span.
Result<Separated> separate(std::vector<GbPoly> grevlex, std::size_t n, std::span<const GbPoly> generators) {
    std::vector<GbPoly> zero_test = term_count(generators) < term_count(grevlex)
                                        ? std::vector<GbPoly>(generators.begin(), generators.end())
                                        : grevlex;
    auto A = Quotient::make(std::move(grevlex), n);
    if (!A) return std::unexpected(A.error());
    std::optional<FormMinimal> seen;
    auto fast = radical_split(*A, n, seen);
    if (!fast) return std::unexpected(fast.error());
    if (*fast) return Separated{std::move(*A), std::nullopt, std::move(**fast), std::move(zero_test)};
    auto R = radical_grevlex(*A, n);
    if (!R) return std::unexpected(R.error());
    auto Ar = Quotient::make(std::move(*R), n);
    if (!Ar) return std::unexpected(Ar.error());
    auto split = separating_split(*A, *Ar, n, seen);
    if (!split) return std::unexpected(split.error());
    if (!*split) return std::unexpected(IdealError::incomplete());
    return Separated{std::move(*A), std::move(*Ar), std::move(**split), std::move(zero_test)};
}

// FGLM on a quotient of Q[x] whose elements are vectors, given by the
// vector of 1 and multiplication by a variable: the walk reads the basis of
// the ideal off the linear relations among the images of the monomials.
class VectorFglm {
public:
    using Vector = ZVec;
    using Times = std::function<ZVec(const ZVec&, std::size_t)>;

    VectorFglm(ZVec one, Times times, std::size_t width) : one_(std::move(one)), times_(std::move(times)) {
        sys_.width = width;
    }

    ZVec one() const { return one_; }
    ZVec times(const ZVec& v, std::size_t j) const {
        poll_cancel();
        return times_(v, j);
    }
    std::optional<std::vector<mpq_class>> dependent(const ZVec& v) {
        return poly::groebner::fglm_linear_algebra(sys_, rational(v));
    }
    // t − Σ a_k·s_k for t = Σ a_k·s_k in the quotient.
    void element(const Monomial& t, const std::vector<mpq_class>& a, const std::vector<Monomial>& standard) {
        GbPoly g = GbPoly::from_term(t, 1);
        for (std::size_t k = 0; k < a.size(); ++k)
            if (sgn(a[k]) != 0) g = GbPoly::add(g, GbPoly::from_term(standard[k], -a[k]));
        out.push_back(std::move(g));
    }

    std::vector<GbPoly> out;

private:
    ZVec one_;
    Times times_;
    poly::groebner::FglmLinearSystem sys_;
};

// The basis under `order`; `bound` bounds the quotient's dimension.
GroebnerBasis walk(VectorFglm field, std::size_t n, std::size_t bound, MonomialOrder order) {
    if (!poly::groebner::walk_staircase(field, order, n, bound)) panic("component walk past its visit bound");
    interreduce(field.out, order);
    return {std::move(field.out), order};
}

// I + (q_1, …, q_m) for elements q_i of A = Q[x]/I. The subspace U it
// spans in A is spanned by the q_i times the standard monomials; its
// reduced echelon form, found modulo primes, gives A/U coordinates on the
// non-pivot positions: v ↦ v − Σ_t v_(p_t)·u_t there. FGLM on A/U, whose
// vectors are only dim A/U long, gives the basis. (Closing the q_i under
// the variables one vector at a time eliminated over Q, and carried every
// vector's combination of U's, which the walk drops.)
GroebnerBasis ideal_plus(const Quotient& A, std::vector<ZVec> qs, MonomialOrder order) {
    const std::size_t D = A.dimension(), n = A.n_vars();
    const auto pred = A.predecessors();
    const std::size_t at_one = static_cast<std::size_t>(
        std::find_if(pred.begin(), pred.end(), [n](const auto& p) { return p.first == n; }) - pred.begin());
    flint::FlintMat span(qs.size() * D, D);
    std::int64_t row = 0;
    for (const ZVec& q : qs) {
        std::vector<ZVec> multiples(D);
        multiples[at_one] = q;
        for (std::size_t j = 0; j < D; ++j) {
            if (j == at_one) continue;
            const auto [k, from] = pred[j];
            if (from >= j && from != at_one) panic("standard monomial before its divisor");
            multiples[j] = A.variable_map(k).apply(multiples[from]);
        }
        // Scaling a row changes nothing of the span.
        for (const ZVec& v : multiples) {
            for (std::size_t r = 0; r < D; ++r)
                if (sgn(v.num[r]) != 0) fmpz_set_mpz(span.entry(row, static_cast<std::int64_t>(r)), v.num[r].get_mpz_t());
            ++row;
        }
    }
    const flint::Rref U = flint::rref(span);
    std::vector<bool> is_pivot(D, false);
    for (std::size_t p : U.pivots) is_pivot[p] = true;
    std::vector<std::size_t> free;  // A/U coordinate i sits at position free[i] of A
    for (std::size_t j = 0; j < D; ++j)
        if (!is_pivot[j]) free.push_back(j);
    const std::size_t dimension = free.size();
    // Integers over one denominator: den_U·v_j − Σ_t v_(p_t)·r(t, j).
    auto project = [&U, &free](const ZVec& v) {
        ZVec out{std::vector<mpz_class>(free.size()), v.den * U.den};
        mpz_class r;
        for (std::size_t i = 0; i < free.size(); ++i) {
            poll_cancel();
            mpz_class& x = out.num[i];
            x = v.num[free[i]] * U.den;
            for (std::size_t t = 0; t < U.pivots.size(); ++t) {
                const mpz_class& vp = v.num[U.pivots[t]];
                if (sgn(vp) == 0) continue;
                const fmpz* e = U.r.entry(static_cast<std::int64_t>(t), static_cast<std::int64_t>(free[i]));
                if (fmpz_is_zero(e)) continue;
                fmpz_get_mpz(r.get_mpz_t(), e);
                mpz_submul(x.get_mpz_t(), vp.get_mpz_t(), r.get_mpz_t());
            }
        }
        normalize(out);
        return out;
    };
    // x_k times a class, through its representative on the free positions.
    auto times = [&A, &free, D, project](const ZVec& v, std::size_t k) {
        ZVec lift{std::vector<mpz_class>(D), v.den};
        for (std::size_t i = 0; i < free.size(); ++i) lift.num[free[i]] = v.num[i];
        return project(A.variable_map(k).apply(lift));
    };
    VectorFglm field(project(A.one()), times, dimension);
    if (poly::groebner::walk_staircase(field, order, n, dimension) != dimension)
        panic("quotient walk short of its dimension");
    interreduce(field.out, order);
    return {std::move(field.out), order};
}

// The component of I at the points of the factor g^e of the separating
// form's minimal polynomial μ on A = Q[x]/I. The cofactor h = μ/g^e of ℓ
// vanishes on every other component of A and is a unit on this one, so the
// kernel of a ↦ a·h(ℓ) is this component's ideal, and FGLM over the images
// x^a·h(ℓ) gives its basis: linear algebra over A, where a Gröbner basis of
// I plus g^e(ℓ) swells the coefficients through every reduction.
GroebnerBasis primary_component(const Separated& s, const FlintPoly& ge, MonomialOrder order) {
    const Quotient& A = s.ideal;
    auto mu = bounded_integer_model(s.split.minimal);
    if (!mu) panic("integer model of a minimal polynomial");
    ZVec w = A.evaluate(FlintPoly::div(*mu, ge), A.form_map(s.split.form));
    auto times = [&A](const ZVec& v, std::size_t k) { return A.variable_map(k).apply(v); };
    return walk(VectorFglm(std::move(w), times, A.dimension()), A.n_vars(), A.dimension(), order);
}

// On Q[x]/√I the separating form ℓ is a primitive element: its powers
// 1, ℓ, …, ℓ^(P−1) are a basis, and x_k = R_k(ℓ) there. At the points of
// the factor g of ℓ's minimal polynomial, Q[x]/P ≅ Q[T]/(g) with x_k acting
// as R_k(T) mod g, so each prime's basis comes from vectors of length deg g.
std::vector<Coeffs> shape_of(const Separated& s) {
    const Quotient& A = s.radical();
    const std::size_t P = A.dimension(), n = A.n_vars();
    // One solve for every R_k at once: the columns of K are the powers of ℓ
    // on √I, each kept as integers over its own denominator, those of the
    // right side the x_k. Then R_k's coefficient of ℓ^i is y(i, k) times
    // the denominator of ℓ^i over that of x_k.
    const LinearMap form = A.form_map(s.split.form);
    flint::FlintMat K(P, P), X(P, n);
    std::vector<mpz_class> power_den(P), x_den(n);
    ZVec power = A.one();
    for (std::size_t i = 0; i < P; ++i) {
        if (i > 0) power = form.apply(power);
        for (std::size_t r = 0; r < P; ++r)
            if (sgn(power.num[r]) != 0)
                fmpz_set_mpz(K.entry(static_cast<std::int64_t>(r), static_cast<std::int64_t>(i)), power.num[r].get_mpz_t());
        power_den[i] = power.den;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const ZVec x = A.variable_map(k).apply(A.one());
        for (std::size_t r = 0; r < P; ++r)
            if (sgn(x.num[r]) != 0)
                fmpz_set_mpz(X.entry(static_cast<std::int64_t>(r), static_cast<std::int64_t>(k)), x.num[r].get_mpz_t());
        x_den[k] = x.den;
    }
    auto y = flint::solve(K, X);
    if (!y) panic("separating form is no primitive element");
    std::vector<Coeffs> shape(n, Coeffs(P));
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < P; ++i) {
            mpq_class& c = shape[k][i];
            c = (*y)[i][k];
            if (sgn(c) == 0) continue;
            mpq_class f(power_den[i], x_den[k]);
            f.canonicalize();
            c *= f;
        }
        shape[k] = poly::qpoly_trim(std::move(shape[k]));
    }
    return shape;
}

// Whether x_k = r_k(T) (k < n) is a zero of `basis` over Q[T]/(g) at which
// the form takes the value T. The form separates the zeros, so that zero is
// the one at the points of g: then r_k = R_k mod g.
bool is_point_of(std::span<const GbPoly> basis, std::span<const mpq_class> form, const std::vector<Coeffs>& r,
                 const Coeffs& g) {
    const std::size_t n = r.size();
    const flint::QSeries gq = flint::QSeries::from_coefficients(g);
    auto reduce = [&gq](flint::QSeries& a) { fmpq_poly_rem(a.raw(), a.raw(), gq.raw()); };
    std::vector<flint::QSeries> rq;
    for (const Coeffs& c : r) rq.push_back(flint::QSeries::from_coefficients(c));
    {
        Coeffs ell{0, -1};
        for (std::size_t k = 0; k < n; ++k) ell = poly::qpoly_add(ell, poly::qpoly_scale(r[k], form[k]));
        flint::QSeries e = flint::QSeries::from_coefficients(ell);
        reduce(e);
        if (!e.is_zero()) return false;
    }
    // Every monomial's value, from that of the monomial it is x_k times.
    std::map<Monomial, flint::QSeries> value;
    value.emplace(Monomial(n, 0), flint::QSeries::small_constant(1));
    std::function<const flint::QSeries&(const Monomial&)> at = [&](const Monomial& m) -> const flint::QSeries& {
        if (auto it = value.find(m); it != value.end()) return it->second;
        std::size_t k = 0;
        while (m[k] == 0) ++k;
        Monomial below = m;
        below[k] -= 1;
        flint::QSeries v;
        fmpq_poly_mul(v.raw(), at(below).raw(), rq[k].raw());
        reduce(v);
        return value.emplace(m, std::move(v)).first->second;
    };
    FlintInteger c;
    for (const GbPoly& p : basis) {
        // p times the lcm of its denominators, whose zeros are p's.
        mpz_class den = 1;
        for (const auto& [e, q] : p.terms) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), q.get_den_mpz_t());
        flint::QSeries sum, t;
        for (const auto& [e, q] : p.terms) {
            poll_cancel();
            mpz_class z = q.get_num() * (den / q.get_den());
            fmpz_set_mpz(c.raw(), z.get_mpz_t());
            fmpq_poly_scalar_mul_fmpz(t.raw(), at(e).raw(), c.raw());
            fmpq_poly_add(sum.raw(), sum.raw(), t.raw());
        }
        if (!sum.is_zero()) return false;
    }
    return true;
}

// Bounds of the modular route to the primes' points below.
inline constexpr std::size_t kMaxShapePrimes = 48;

// For every factor g of the separating form's minimal polynomial and every
// variable, R_k mod g (deg g entries): modulo primes, from the powers of ℓ
// on √I, lifted by the Chinese remainder theorem and rational
// reconstruction, and checked exactly as a zero of √I over Q[T]/(g). R_k
// itself has coefficients of thousands of bits where R_k mod g has tens;
// nothing when the primes tried do not give them.
std::optional<std::vector<std::vector<Coeffs>>> points_modulo_primes(const Separated& s,
                                                                     const std::vector<Coeffs>& factors) {
    const Quotient& A = s.radical();
    const std::size_t P = A.dimension(), n = A.n_vars(), F = factors.size();
    const LinearMap form = A.form_map(s.split.form);
    std::vector<ZVec> xs;
    for (std::size_t k = 0; k < n; ++k) xs.push_back(A.variable_map(k).apply(A.one()));
    const ZVec one = A.one();
    // residues[f][k][i] and their modulus.
    std::vector<std::vector<std::vector<mpz_class>>> residues(F, std::vector<std::vector<mpz_class>>(n));
    for (std::size_t f = 0; f < F; ++f)
        for (auto& v : residues[f]) v.assign(factors[f].size() - 1, 0);
    // The reconstruction of each residue, while later primes keep it.
    std::vector<std::vector<std::vector<std::optional<mpq_class>>>> known(F, std::vector<std::vector<std::optional<mpq_class>>>(n));
    for (std::size_t f = 0; f < F; ++f)
        for (auto& v : known[f]) v.resize(factors[f].size() - 1);
    mpz_class modulus = 1;
    std::optional<std::vector<std::vector<Coeffs>>> last;
    std::size_t used = 0;
    for (fp::u64 p = (fp::u64{1} << 62) - 1; used < kMaxShapePrimes && p > (fp::u64{1} << 61); p -= 2) {
        if (!fp::is_prime_u64(p)) continue;
        poll_cancel();
        const nmod_t mod = word_modulus(p);
        auto modq = [p, &mod](const mpz_class& num, const mpz_class& den) -> std::optional<fp::u64> {
            const fp::u64 inv = fp::fp_inverse(fp::residue_u64(den, p), p);
            if (inv == 0) return std::nullopt;
            return nmod_mul(fp::residue_u64(num, p), inv, mod);
        };
        // The factors modulo p, of their degree over Q.
        std::vector<fp::FpPoly> gs;
        bool bad = false;
        for (const Coeffs& g : factors) {
            fp::FpPoly gp;
            for (const mpq_class& c : g) {
                auto r = modq(c.get_num(), c.get_den());
                if (!r) bad = true;
                gp.push_back(r.value_or(0));
            }
            if (bad || gp.back() == 0) {
                bad = true;
                break;
            }
            gs.push_back(std::move(gp));
        }
        if (bad) continue;
        // The augmented [ℓ^0 … ℓ^(P−1) | x_0 … x_(n−1)], row r holding
        // entry r of each, solved by Gauss–Jordan elimination.
        const auto map = form.modulo(p);
        if (!map) continue;
        std::vector<std::vector<fp::u64>> rows(P, std::vector<fp::u64>(P + n));
        std::vector<fp::u64> v(P);
        for (std::size_t r = 0; r < P; ++r) v[r] = modq(one.num[r], one.den).value_or(0);
        for (std::size_t i = 0; i < P; ++i) {
            if (i > 0) {
                std::vector<fp::u64> w(P, 0);
                for (std::size_t j = 0; j < P; ++j)
                    if (v[j] != 0)
                        for (const auto& [r, c] : (*map)[j]) w[r] = fp::fp_add(w[r], nmod_mul(v[j], c, mod), p);
                v = std::move(w);
            }
            for (std::size_t r = 0; r < P; ++r) rows[r][i] = v[r];
        }
        for (std::size_t k = 0; k < n && !bad; ++k)
            for (std::size_t r = 0; r < P && !bad; ++r) {
                auto x = modq(xs[k].num[r], xs[k].den);
                if (!x) bad = true;
                rows[r][P + k] = x.value_or(0);
            }
        for (std::size_t c = 0; c < P && !bad; ++c) {
            poll_cancel();
            std::size_t piv = c;
            while (piv < P && rows[piv][c] == 0) ++piv;
            if (piv == P) {
                bad = true;
                break;
            }
            std::swap(rows[piv], rows[c]);
            const fp::u64 inv = fp::fp_inverse(rows[c][c], p);
            for (fp::u64& x : rows[c]) x = nmod_mul(x, inv, mod);
            for (std::size_t r = 0; r < P; ++r) {
                const fp::u64 f = rows[r][c];
                if (r == c || f == 0) continue;
                for (std::size_t j = c; j < P + n; ++j)
                    if (rows[c][j] != 0) rows[r][j] = fp::fp_sub(rows[r][j], nmod_mul(f, rows[c][j], mod), p);
            }
        }
        if (bad) continue;
        std::vector<fp::FpPoly> R(n, fp::FpPoly(P));
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t i = 0; i < P; ++i) R[k][i] = rows[i][P + k];
            R[k] = fp::fp_poly_trim(std::move(R[k]));
        }
        ++used;
        // Lift: a ← a + m·((r − a)/m mod p).
        const mpz_class pz = mpz_class(static_cast<unsigned long>(p));
        const fp::u64 minv = fp::fp_inverse(fp::residue_u64(modulus, p), p);
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t k = 0; k < n; ++k) {
                auto rem = fp::fp_poly_divrem(R[k], gs[f], p);
                if (!rem) panic("division by a zero polynomial modulo p");
                const fp::FpPoly& rr = rem->second;
                for (std::size_t i = 0; i < residues[f][k].size(); ++i) {
                    const fp::u64 ri = i < rr.size() ? rr[i] : 0;
                    mpz_class& a = residues[f][k][i];
                    const fp::u64 t = nmod_mul(fp::fp_sub(ri, fp::residue_u64(a, p), p), minv, mod);
                    a += modulus * mpz_class(static_cast<unsigned long>(t));
                    // u/v from the modulus before stays the reconstruction
                    // when u ≡ v·r modulo p too: it is then a solution within
                    // the larger bound, and the solution there is unique.
                    std::optional<mpq_class>& q = known[f][k][i];
                    if (q && fp::residue_u64(q->get_num(), p) != nmod_mul(fp::residue_u64(q->get_den(), p), ri, mod))
                        q.reset();
                }
            }
        modulus *= pz;
        std::vector<std::vector<Coeffs>> now(F, std::vector<Coeffs>(n));
        bool ok = true;
        for (std::size_t f = 0; f < F && ok; ++f)
            for (std::size_t k = 0; k < n && ok; ++k)
                for (std::size_t i = 0; i < residues[f][k].size(); ++i) {
                    std::optional<mpq_class>& q = known[f][k][i];
                    if (!q) q = reconstruct(residues[f][k][i], modulus);
                    if (!q) {
                        ok = false;
                        break;
                    }
                    now[f][k].push_back(*q);
                }
        if (!ok) {
            last.reset();
            continue;
        }
        // Reconstructions that hold by chance are rare, and the check is exact.
        if (!last || *last != now) {
            bool all = true;
            for (std::size_t f = 0; f < F && all; ++f) all = is_point_of(s.zero_test, s.split.form, now[f], factors[f]);
            if (all) return now;
        }
        last = std::move(now);
    }
    return std::nullopt;
}

std::vector<GroebnerBasis> primes_of(const Separated& s, MonomialOrder order) {
    const std::size_t n = s.radical().n_vars();
    std::vector<Coeffs> factors;
    for (const auto& [gz, e] : s.split.factors) factors.push_back(poly::qpoly_monic(coeffs_of(gz)));
    // R_k mod g for every factor, by primes when they give it, else from
    // the exact R_k.
    std::vector<std::vector<Coeffs>> points;
    if (auto m = points_modulo_primes(s, factors)) {
        points = std::move(*m);
    } else {
        std::vector<flint::QSeries> shape;
        for (const Coeffs& R : shape_of(s)) shape.push_back(flint::QSeries::from_coefficients(R));
        for (const Coeffs& g : factors) {
            const flint::QSeries gq = flint::QSeries::from_coefficients(g);
            std::vector<Coeffs> at;
            for (const flint::QSeries& R : shape) {
                // Only the remainder: the quotient's coefficients, put in
                // lowest terms, would cost gcds of numbers as long as R's.
                flint::QSeries rem;
                fmpq_poly_rem(rem.raw(), R.raw(), gq.raw());
                at.push_back(rem.coefficients());
            }
            points.push_back(std::move(at));
        }
    }
    std::vector<GroebnerBasis> out;
    for (std::size_t f = 0; f < factors.size(); ++f) {
        const Coeffs& g = factors[f];
        const std::size_t d = g.size() - 1;
        // Multiplication by x_k on Q[T]/(g), column j holding T^j·R_k mod g,
        // each column T times the one before reduced by g, over the
        // integers: with G = γ·g integral (γ the lcm of g's denominators,
        // g monic), T·(c/δ) mod g = (γ·(T·c − top·T^d) − top·(G − γ·T^d))/(γ·δ).
        // (In rationals every step put d entries in lowest terms.)
        mpz_class gamma = 1;
        for (const mpq_class& c : g) mpz_lcm(gamma.get_mpz_t(), gamma.get_mpz_t(), c.get_den_mpz_t());
        std::vector<mpz_class> G(d);
        for (std::size_t i = 0; i < d; ++i) {
            G[i] = g[i].get_num();
            G[i] *= gamma / g[i].get_den();
        }
        std::vector<LinearMap> act;
        for (const Coeffs& at : points[f]) {
            ZVec col{std::vector<mpz_class>(d)};
            for (const mpq_class& c : at) mpz_lcm(col.den.get_mpz_t(), col.den.get_mpz_t(), c.get_den_mpz_t());
            for (std::size_t i = 0; i < at.size() && i < d; ++i)
                if (sgn(at[i]) != 0) col.num[i] = at[i].get_num() * (col.den / at[i].get_den());
            normalize(col);
            std::vector<ZVec> cols;
            for (std::size_t j = 0; j < d; ++j) {
                if (j > 0) {
                    poll_cancel();
                    const mpz_class top = col.num[d - 1];
                    for (std::size_t i = d; i-- > 1;) col.num[i].swap(col.num[i - 1]);
                    col.num[0] = 0;
                    if (sgn(top) != 0) {
                        for (std::size_t i = 0; i < d; ++i) {
                            col.num[i] *= gamma;
                            mpz_submul(col.num[i].get_mpz_t(), top.get_mpz_t(), G[i].get_mpz_t());
                        }
                        col.den *= gamma;
                        normalize(col);
                    }
                }
                cols.push_back(col);
            }
            act.push_back(LinearMap::from_columns(d, cols));
        }
        auto times = [act = std::move(act)](const ZVec& v, std::size_t k) { return act[k].apply(v); };
        ZVec one{std::vector<mpz_class>(d)};
        one.num[0] = 1;
        out.push_back(walk(VectorFglm(std::move(one), std::move(times), d), n, d, order));
    }
    return out;
}

// The components come as bases under `order`.
Result<std::vector<PrimaryComponent>> zero_dimensional_components(std::vector<GbPoly> grevlex,
                                                                  std::span<const GbPoly> generators, std::size_t n,
                                                                  MonomialOrder order) {
    auto s = separate(std::move(grevlex), n, generators);
    if (!s) return std::unexpected(s.error());
    std::vector<GroebnerBasis> primes = primes_of(*s, order);
    // A radical ideal is its own primes' intersection.
    const bool radical = s->ideal.dimension() == s->radical().dimension();
    std::vector<PrimaryComponent> out;
    for (std::size_t i = 0; i < primes.size(); ++i) {
        const auto& [g, e] = s->split.factors[i];
        GroebnerBasis q = radical ? primes[i] : primary_component(*s, FlintPoly::pow(g, e), order);
        out.push_back({std::move(q), std::move(primes[i])});
    }
    return out;
}

// --- positive-dimensional pieces ---

// p times the lcm of its denominators, over the variables 0, 1, …, n − 1
// (as ExprIds), and back into n variables.
poly::MultiPoly integer_multipoly(const GbPoly& p) {
    mpz_class den = 1;
    for (const auto& [e, c] : p.terms) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
    poly::MultiPoly m;
    for (std::size_t i = 0; i < p.n_vars; ++i) m.vars.push_back(static_cast<kernel::ExprId>(i));
    for (const auto& [e, c] : p.terms) {
        poly::ExpKey k(e.begin(), e.end());
        fp::trim_in_place(k);
        mpq_class v = c * den;
        m.terms.emplace(std::move(k), v.get_num());
    }
    return m;
}

GbPoly from_multipoly(const poly::MultiPoly& m, std::size_t n) {
    GbPoly q = GbPoly::zero(n);
    for (const auto& [k, c] : m.terms) {
        if (k.size() > n) panic("polynomial beyond the ring's variables");
        Monomial x(n, 0);
        std::copy(k.begin(), k.end(), x.begin());
        q.terms.emplace(std::move(x), mpq_class(c));
    }
    return q;
}

// The variable p is linear in with a constant coefficient, when it has one:
// p = c·x_v + h with h free of x_v.
std::optional<std::size_t> linear_variable(const GbPoly& p) {
    for (std::size_t v = 0; v < p.n_vars; ++v) {
        std::size_t with_v = 0;
        bool pure = false;
        for (const auto& [e, c] : p.terms) {
            if (e[v] == 0) continue;
            ++with_v;
            pure = e[v] == 1 && poly::groebner::total_degree(e) == 1;
        }
        if (with_v == 1 && pure) return v;
    }
    return std::nullopt;
}

// p with x_v replaced by h; nothing past the term bound.
std::optional<GbPoly> substitute(const GbPoly& p, std::size_t v, const GbPoly& h) {
    std::vector<GbPoly> powers{GbPoly::constant(1, p.n_vars)};
    GbPoly out = GbPoly::zero(p.n_vars);
    for (const auto& [e, c] : p.terms) {
        while (powers.size() <= e[v]) {
            powers.push_back(GbPoly::mul(powers.back(), h));
            if (powers.back().terms.size() > kMaxEliminationTerms) return std::nullopt;
        }
        Monomial rest = e;
        rest[v] = 0;
        out = GbPoly::add(out, GbPoly::mul_term(powers[e[v]], rest, c));
        if (out.terms.size() > kMaxEliminationTerms) return std::nullopt;
    }
    return out;
}

// Q[x]/I ≅ Q[y]/R after eliminating the variables that some generator
// determines linearly; I is prime when R is zero, and a principal R splits
// into the powers of its irreducible factors.
Result<std::vector<PrimaryComponent>> positive_dimensional_components(const GroebnerBasis& I, std::size_t n) {
    std::vector<GbPoly> rest = I.polys;
    for (;;) {
        std::optional<std::size_t> found, var;
        for (std::size_t i = 0; i < rest.size() && !found; ++i)
            if ((var = linear_variable(rest[i]))) found = i;
        if (!found) break;
        GbPoly p = std::move(rest[*found]);
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*found));
        Monomial ev(n, 0);
        ev[*var] = 1;
        mpq_class c = p.terms.at(ev);
        p.terms.erase(ev);
        GbPoly h = GbPoly::scale(p, -1 / c);
        std::vector<GbPoly> next;
        for (const GbPoly& q : rest) {
            auto s = substitute(q, *var, h);
            if (!s) return std::unexpected(IdealError::incomplete());
            if (!s->is_zero()) next.push_back(std::move(*s));
        }
        rest = std::move(next);
    }
    std::vector<GbPoly> r = buchberger(std::move(rest), I.order);
    if (r.empty()) return std::vector<PrimaryComponent>{{I, I}};
    if (r.size() != 1) return std::unexpected(IdealError::incomplete());

    auto f = integer_multipoly(r[0]).factor_z();
    if (!f) return std::unexpected(IdealError::factorization_failed(f.error().display()));
    std::vector<std::pair<GbPoly, std::uint32_t>> factors;
    for (const auto& [g, e] : f->factors) {
        GbPoly q = from_multipoly(g, n);
        if (q.total_degree() > 0) factors.emplace_back(std::move(q), e);
    }
    if (factors.size() == 1 && factors[0].second == 1) return std::vector<PrimaryComponent>{{I, I}};
    std::vector<PrimaryComponent> out;
    for (const auto& [g, e] : factors) {
        GbPoly power = GbPoly::constant(1, n);
        for (std::uint32_t i = 0; i < e; ++i) power = GbPoly::mul(power, g);
        out.push_back({extended(concat(I.polys, std::span(&power, 1)), I.order),
                       extended(concat(I.polys, std::span(&g, 1)), I.order)});
    }
    return out;
}

Result<std::vector<PrimaryComponent>> leaf_components(const GroebnerBasis& I, std::size_t n) {
    if (n == 0) return std::vector<PrimaryComponent>{{I, I}};
    if (is_zero_dimensional_ideal(I.polys, I.order))
        return zero_dimensional_components(grevlex_basis(I.polys), I.polys, n, I.order);
    return positive_dimensional_components(I, n);
}

// One generator list per irreducible factor of the first element
// univariate in x0, that factor's power appended; nothing below two factors.
Result<std::optional<std::vector<std::vector<GbPoly>>>> factor_split(const std::vector<GbPoly>& basis, std::size_t n) {
    const GbPoly* f = nullptr;
    for (const GbPoly& p : basis) {
        bool uni = !p.is_zero() && std::all_of(p.terms.begin(), p.terms.end(), [](const auto& t) {
            return std::all_of(t.first.begin() + 1, t.first.end(), [](std::uint32_t x) { return x == 0; });
        });
        if (uni) {
            f = &p;
            break;
        }
    }
    if (f == nullptr) return std::nullopt;
    // The dense coefficient list and the factorisation grow with the degree.
    if (f->degree_in(0) > poly::kMaxFactorDegree)
        return std::unexpected(
            IdealError::factorization_failed(poly::FactorError::degree_too_large(poly::kMaxFactorDegree).display()));
    Coeffs c(f->degree_in(0) + 1);
    for (const auto& [e, v] : f->terms) c[e[0]] = v;
    auto factors = factor_over_z(c);
    if (!factors) return std::unexpected(factors.error());
    if (factors->size() < 2) return std::nullopt;
    std::vector<std::vector<GbPoly>> out;
    for (const auto& [g, e] : *factors) {
        std::vector<GbPoly> gens = basis;
        gens.push_back(univariate(monic(coeffs_of(FlintPoly::pow(g, e))), n, 0));
        out.push_back(std::move(gens));
    }
    return out;
}

// The splits nest at most kMaxDecompositionDepth deep, so the recursion is
// bounded whatever the input.
Result<std::vector<PrimaryComponent>> decompose(GroebnerBasis I, std::size_t depth) {
    if (depth > kMaxDecompositionDepth) return std::unexpected(IdealError::recursion_depth_exceeded());
    if (is_unit_ideal(I.polys)) return std::vector<PrimaryComponent>{};
    if (I.polys.empty()) return std::vector<PrimaryComponent>{{I, I}};
    std::size_t n = I.polys.front().n_vars;
    const MonomialOrder order = I.order;
    // The separating linear form splits a zero-dimensional ideal completely;
    // the saturations below would only cost eliminations in one more
    // variable to reach the same components.
    if (n == 0 || is_zero_dimensional_ideal(I.polys, order)) return leaf_components(I, n);
    auto both = [&](GroebnerBasis a, GroebnerBasis b) -> Result<std::vector<PrimaryComponent>> {
        auto l = decompose(std::move(a), depth + 1);
        if (!l) return l;
        auto r = decompose(std::move(b), depth + 1);
        if (!r) return r;
        l->insert(l->end(), std::make_move_iterator(r->begin()), std::make_move_iterator(r->end()));
        return l;
    };
    for (std::size_t k = 0; k < n; ++k) {
        GroebnerBasis S = saturation(I, n, k);
        GbPoly xk = variable_polynomial(n, k);
        GroebnerBasis J = extended(concat(I.polys, std::span(&xk, 1)), order);
        if (is_unit_ideal(S.polys) || is_unit_ideal(J.polys)) continue;
        if (same_ideal(S.polys, I.polys, order) || same_ideal(J.polys, I.polys, order)) continue;
        GroebnerBasis K = intersection(S.polys, J.polys, order);
        if (same_ideal(K.polys, I.polys, order)) return both(std::move(S), std::move(J));
    }
    if (order == MonomialOrder::Lex) {
        auto r = factor_split(I.polys, n);
        if (!r) return std::unexpected(r.error());
        if (*r) {
            std::vector<PrimaryComponent> out;
            for (auto& gens : **r) {
                auto sub = decompose(extended(std::move(gens), order), depth + 1);
                if (!sub) return sub;
                out.insert(out.end(), std::make_move_iterator(sub->begin()), std::make_move_iterator(sub->end()));
            }
            return out;
        }
    }
    return leaf_components(I, n);
}

}  // namespace

bool is_zero_dimensional_ideal(std::span<const GbPoly> basis, MonomialOrder order) {
    if (basis.empty()) return false;
    std::size_t n = basis.front().n_vars;
    std::vector<bool> pure(n, false);
    for (const GbPoly& g : basis) {
        auto m = g.leading_monomial(order);
        if (!m) continue;
        std::size_t nonzero = 0, at = 0;
        for (std::size_t i = 0; i < m->size(); ++i)
            if ((*m)[i] != 0) ++nonzero, at = i;
        if (nonzero == 0) return true;  // the unit ideal
        if (nonzero == 1 && at < n) pure[at] = true;
    }
    return std::all_of(pure.begin(), pure.end(), [](bool b) { return b; });
}

bool is_unit_ideal(std::span<const GbPoly> basis) {
    return std::any_of(basis.begin(), basis.end(), [](const GbPoly& p) {
        if (p.terms.size() != 1) return false;
        const auto& [e, c] = *p.terms.begin();
        return c != 0 && std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; });
    });
}

std::optional<FlintPoly> integer_model(std::span<const mpq_class> c) {
    std::size_t len = c.size();
    while (len > 0 && c[len - 1] == 0) --len;
    if (len == 0) return std::nullopt;
    mpz_class l = 1;
    for (std::size_t i = 0; i < len; ++i) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c[i].get_den_mpz_t());
    std::vector<mpz_class> a(len);
    mpz_class g = 0;
    for (std::size_t i = 0; i < len; ++i) {
        mpq_class v = c[i] * l;
        a[i] = v.get_num();
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), a[i].get_mpz_t());
    }
    if (g != 0)
        for (mpz_class& v : a) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), g.get_mpz_t());
    return flint_of(a);
}

GbPoly square_free_part(const GbPoly& p) {
    if (p.total_degree() < 2) return p;
    const poly::MultiPoly f = integer_multipoly(p);
    // In characteristic 0, gcd(f, ∂f/∂x_0, …, ∂f/∂x_(n−1)) is the product
    // of f's repeated factors, each to one power less.
    std::optional<poly::MultiPoly> g = f;
    for (std::size_t j = 0; j < p.n_vars && g && g->total_degree() > 0; ++j) {
        poly::MultiPoly d{f.vars, {}};
        for (const auto& [k, c] : f.terms) {
            if (j >= k.size() || k[j] == 0) continue;
            poly::ExpKey e = k;
            e[j] -= 1;
            fp::trim_in_place(e);
            d.terms.emplace(std::move(e), c * k[j]);
        }
        if (!d.is_zero()) g = poly::MultiPoly::gcd(*g, d);
    }
    if (!g || g->total_degree() == 0) return p;
    auto q = poly::MultiPoly::exact_quotient(f, *g);
    if (!q) return p;
    return from_multipoly(q->primitive_part(), p.n_vars);
}

namespace {

// The radical of the ideal whose reduced GRevLex basis is `grevlex`.
Result<GroebnerBasis> radical_from_grevlex(std::vector<GbPoly> grevlex, MonomialOrder order) {
    if (grevlex.empty()) return GroebnerBasis{{}, order};
    std::size_t n = grevlex.front().n_vars;
    if (n == 0 || is_unit_ideal(grevlex)) return basis_of(std::move(grevlex), order);
    if (!is_zero_dimensional_ideal(grevlex, MonomialOrder::GRevLex)) return std::unexpected(IdealError::not_supported());
    auto A = Quotient::make(std::move(grevlex), n);
    if (!A) return std::unexpected(A.error());
    auto R = radical_grevlex(*A, n);
    if (!R) return std::unexpected(R.error());
    return basis_of(std::move(*R), order);
}

}  // namespace

std::expected<GroebnerBasis, IdealError> radical(std::vector<GbPoly> generators, MonomialOrder order) {
    if (generators.empty()) return std::unexpected(IdealError::empty_generators());
    if (!poly::groebner::consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&]() -> Result<GroebnerBasis> {
        return radical_from_grevlex(grevlex_basis(std::move(generators)), order);
    });
}

std::expected<GroebnerBasis, IdealError> radical_ideal(std::span<const GbPoly> basis, MonomialOrder order) {
    return catching_overflow([&]() -> Result<GroebnerBasis> {
        return radical_from_grevlex(grevlex_basis({basis.begin(), basis.end()}), order);
    });
}

std::expected<std::vector<PrimaryComponent>, IdealError> primary_decomposition(std::vector<GbPoly> generators,
                                                                               MonomialOrder order) {
    if (generators.empty()) return std::unexpected(IdealError::empty_generators());
    if (!poly::groebner::consistent_n_vars(generators)) return std::unexpected(IdealError::inconsistent_n_vars());
    return catching_overflow([&]() -> Result<std::vector<PrimaryComponent>> {
        std::size_t n = generators.front().n_vars;
        std::vector<GbPoly> grevlex = grevlex_basis(generators);
        if (is_unit_ideal(grevlex)) return std::vector<PrimaryComponent>{};
        Result<std::vector<PrimaryComponent>> comps;
        if (n > 0 && is_zero_dimensional_ideal(grevlex, MonomialOrder::GRevLex))
            comps = zero_dimensional_components(std::move(grevlex), generators, n, order);
        else
            comps = decompose(GroebnerBasis{order == MonomialOrder::GRevLex ? std::move(grevlex)
                                                                              : buchberger(std::move(generators), order),
                                            order},
                              0);
        if (!comps) return comps;
        for (std::size_t i = 1; i < comps->size();) {
            bool dup = false;
            for (std::size_t j = 0; j < i && !dup; ++j)
                dup = same_ideal((*comps)[i].primary.polys, (*comps)[j].primary.polys, order);
            if (dup)
                comps->erase(comps->begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        return comps;
    });
}

std::expected<std::vector<GroebnerBasis>, IdealError> zero_dimensional_primes(std::span<const GbPoly> generators,
                                                                              MonomialOrder order) {
    return catching_overflow([&]() -> Result<std::vector<GroebnerBasis>> {
        std::vector<GbPoly> grevlex = grevlex_basis({generators.begin(), generators.end()});
        if (grevlex.empty() || is_unit_ideal(grevlex)) return std::vector<GroebnerBasis>{};
        std::size_t n = grevlex.front().n_vars;
        if (n == 0) return std::vector<GroebnerBasis>{basis_of(std::move(grevlex), order)};
        if (!is_zero_dimensional_ideal(grevlex, MonomialOrder::GRevLex)) return std::unexpected(IdealError::not_supported());
        auto s = separate(std::move(grevlex), n, generators);
        if (!s) return std::unexpected(s.error());
        return primes_of(*s, order);
    });
}

std::expected<PrimitiveElement, IdealError> zero_dimensional_points(std::span<const GbPoly> generators) {
    return catching_overflow([&]() -> Result<PrimitiveElement> {
        std::vector<GbPoly> grevlex = grevlex_basis({generators.begin(), generators.end()});
        if (grevlex.empty()) return std::unexpected(IdealError::not_supported());
        const std::size_t n = grevlex.front().n_vars;
        if (is_unit_ideal(grevlex)) return PrimitiveElement{std::vector<mpq_class>(n), flint_of({mpz_class(1)}), {}};
        if (n == 0 || !is_zero_dimensional_ideal(grevlex, MonomialOrder::GRevLex))
            return std::unexpected(IdealError::not_supported());
        auto s = separate(std::move(grevlex), n, generators);
        if (!s) return std::unexpected(s.error());
        FlintPoly mu = flint_of({mpz_class(1)});
        for (const auto& [g, e] : s->split.factors) mu = FlintPoly::mul(mu, g);
        return PrimitiveElement{s->split.form, std::move(mu), shape_of(*s)};
    });
}

std::expected<GroebnerBasis, IdealError> ideal_intersection(std::span<const GbPoly> a, std::span<const GbPoly> b,
                                                            MonomialOrder order) {
    return catching_overflow([&]() -> Result<GroebnerBasis> { return intersection(a, b, order); });
}

bool ideal_contained(std::span<const GbPoly> a, std::span<const GbPoly> b, MonomialOrder order) {
    return std::all_of(a.begin(), a.end(),
                       [&](const GbPoly& p) { return GbPoly::reduce_by(p, b, order).is_zero(); });
}

}  // namespace quenlith::ideal
