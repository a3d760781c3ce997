/*
 * Converts expressions to sparse rational polynomials by evaluating them in polynomial arithmetic.
 * expr_to_poly hands a GbOps to the generic tree walk, which combines Lazy values; the final one
 * is read out as a GbPoly. The shape_ methods apply the size bounds to estimates, and the
 * arithmetic applies bounds again to the real operands. Refusals travel as strings in
 * std::expected, except an exponent out of range, which is thrown by flat() and turned into a
 * string in expr_to_poly. equation_error later turns such a string into a SolverError.
 */
#include "solver/expr_to_poly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "poly/expansion_size.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"
#include "poly/walk.hpp"

namespace quenlith::solver {

namespace {

using kernel::ExprData;
using kernel::ExprId;
using kernel::Tag;
using poly::groebner::ExponentOverflow;
using poly::groebner::GbPoly;
using poly::groebner::Monomial;
using Result = std::expected<GbPoly, std::string>;

std::string too_many_terms() { return fmt::format("polynomial too large: more than {} terms", kMaxConvertTerms); }

// Starts from 0, so the zero polynomial gives 0 and the result is never negative.
double max_coeff_bits(const GbPoly& p) {
    double m = 0;
    for (const auto& [e, c] : p.terms) m = std::max(m, poly::log2_abs(c));
    return m;
}

std::string coefficients_too_large(std::uint64_t limit) {
    return fmt::format("polynomial too large: coefficients above {} bits", limit);
}

// The bounds of a product of two polynomials with ta and tb terms whose
// largest coefficients have la and lb bits.
std::optional<std::string> check_product(double ta, double tb, double la, double lb) {
    // Counts are passed as doubles so that an estimate far beyond 64 bits cannot wrap around and
    // slip under the bound. 4096 by 4096 terms is exactly 2^24 pairs and passes; 4097 by 4096 is
    // refused.
    if (ta * tb > static_cast<double>(kMaxConvertProductWork))
        return fmt::format("polynomial too large: a product of {} by {} terms", static_cast<std::uint64_t>(ta),
                           static_cast<std::uint64_t>(tb));
    double bits = poly::product_bits_estimate(ta, tb, la, lb, static_cast<double>(kMaxConvertTerms));
    if (bits > static_cast<double>(poly::kMaxPolyBits)) return coefficients_too_large(poly::kMaxPolyBits);
    return std::nullopt;
}

// The bounds of a power of a polynomial of `terms` terms and total degree
// `degree`, before its products.
std::optional<std::string> check_power(double terms, double degree, std::uint64_t k) {
    // A power of a single term is a single term however large k is, so neither bound below
    // applies. Its coefficient is bounded in the products and its exponents are checked in flat().
    if (terms < 2) return std::nullopt;
    // A power of k of a polynomial of two or more terms has at least
    // k + 1 terms (its Newton polytope is k times the base's).
    if (static_cast<double>(k) + 1 > static_cast<double>(kMaxConvertTerms)) return too_many_terms();
    // The term bound alone lets high degrees through: (x^20 + 1)^60000 has only 60001 terms, but
    // its degree of 1200000 is above 2^20 and it is refused here.
    if (degree * static_cast<double>(k) > static_cast<double>(kMaxConvertDegree))
        return fmt::format("polynomial too large: total degree above {}", kMaxConvertDegree);
    return std::nullopt;
}

std::expected<GbPoly, std::string> product(const GbPoly& a, const GbPoly& b) {
    if (auto err = check_product(static_cast<double>(a.terms.size()), static_cast<double>(b.terms.size()),
                                 max_coeff_bits(a), max_coeff_bits(b)))
        return std::unexpected(std::move(*err));
    GbPoly r = GbPoly::mul(a, b);
    // The pair bound still admits products with up to 2^24 distinct terms, so the terms are
    // counted again once like ones have been collected.
    if (r.terms.size() > kMaxConvertTerms) return std::unexpected(too_many_terms());
    return r;
}

// Binary powering, with each multiplication going through product() and its bounds. For k = 13
// (binary 1101) the result picks up base, base^4 and base^8. k = 0 gives 1 for every base, zero
// included.
std::expected<GbPoly, std::string> power(GbPoly base, std::uint64_t k, std::size_t n_vars) {
    if (auto err = check_power(static_cast<double>(base.terms.size()), static_cast<double>(base.total_degree()), k))
        return std::unexpected(std::move(*err));
    GbPoly result = GbPoly::constant(1, n_vars);
    while (k != 0) {
        if (k & 1) {
            auto r = product(result, base);
            if (!r) return r;
            result = std::move(*r);
        }
        k >>= 1;
        // After the top bit no further square is needed; computing it could break a bound although
        // the power itself is within it.
        if (k != 0) {
            auto b = product(base, base);
            if (!b) return b;
            base = std::move(*b);
        }
    }
    return result;
}

// A polynomial during conversion: the exponent vector of an entry is its
// key plus `shift` (empty for zero), so multiplying by a monomial is O(n)
// rather than a copy of every term, and a Horner chain p = p*x + 1 costs
// O(log n) per level. Keys go negative when a low term is added after a
// shift. Exponents are checked against 32 bits when the terms are read out.
struct Lazy {
    // add_into erases entries that cancel to zero, which keeps the size a true term count: mul
    // relies on it to recognise zero and single-term factors.
    std::map<std::vector<std::int64_t>, mpq_class> terms;
    // Either empty, meaning all zeros, or one entry per position; read it through at(), which
    // handles both.
    std::vector<std::int64_t> shift;
};
using LazyResult = std::expected<Lazy, std::string>;

class GbOps {
public:
    using Map = Lazy;
    using Error = std::string;
    using Exponent = std::int64_t;

    GbOps(const VariableIndex& vars, std::size_t n) : vars_(vars), n_(n) {}

    bool is_variable(ExprId id) const { return vars_.position(id).has_value(); }

    // The bounds of mul, pow and add_into below, on the expansion estimate.
    std::optional<Error> shape_product(const poly::TermShape& a, const poly::TermShape& b) const {
        // Multiplying by a single term adds no terms, so only the coefficients can grow, and their
        // bit sizes simply add. This matches the shortcut in mul, which is not held to the pair
        // bound either.
        if (a.terms <= 1 || b.terms <= 1) {
            if (a.bits + b.bits > static_cast<double>(poly::kMaxPolyBits))
                return coefficients_too_large(poly::kMaxPolyBits);
            return std::nullopt;
        }
        if (auto err = check_product(a.terms, b.terms, a.bits, b.bits)) return err;
        return shape_sum(poly::shape_product(a, b));
    }
    // Replays the loop of power() on estimates, so a power that would grow too large is refused
    // before any of it is multiplied out. Keep the two loops in step.
    std::optional<Error> shape_power(const poly::TermShape& a, std::uint64_t k) const {
        if (auto err = check_power(a.terms, a.degree, k)) return err;
        // By repeated squaring, as power() multiplies.
        poly::TermShape result = poly::TermShape::one(), base = a;
        while (k != 0) {
            if (k & 1) {
                if (auto err = shape_product(result, base)) return err;
                result = poly::shape_product(result, base);
            }
            k >>= 1;
            if (k != 0) {
                if (auto err = shape_product(base, base)) return err;
                base = poly::shape_product(base, base);
            }
        }
        return std::nullopt;
    }
    std::optional<Error> shape_sum(const poly::TermShape& s) const {
        if (s.terms > static_cast<double>(kMaxConvertTerms)) return too_many_terms();
        return std::nullopt;
    }
    Map variable(ExprId id) const {
        Map m;
        std::vector<std::int64_t> e(n_, 0);
        // The position is dereferenced unchecked, so call this only for ids that is_variable
        // accepts. With variables [x, y], y becomes the key {0, 1} with coefficient 1.
        e[*vars_.position(id)] = 1;
        m.terms.emplace(std::move(e), 1);
        return m;
    }
    // Reached for a symbol outside the variable list, which is never treated as a parameter: the
    // conversion fails.
    LazyResult symbol(ExprId, const kernel::Symbol& s) const {
        return std::unexpected(fmt::format("free symbol '{}' not in variable list", kernel::quote_text(s.name)));
    }
    LazyResult integer(const mpz_class& v) const { return lazy(GbPoly::constant(mpq_class(v), n_)); }
    LazyResult rational(const mpq_class& v) const { return lazy(GbPoly::constant(v, n_)); }
    LazyResult floating(const kernel::Float& f) const {
        double d = f.value.to_double();
        // NaN prints without the sign bit it may carry.
        if (std::isnan(d)) return std::unexpected(std::string("non-finite float nan in polynomial"));
        if (!std::isfinite(d)) return std::unexpected(fmt::format("non-finite float {} in polynomial", d));
        // The rational is the exact value of the double, so 0.1 becomes 3602879701896397/2^55 and
        // not 1/10. Infinities and NaN have no rational value and must be turned away first.
        return lazy(GbPoly::constant(mpq_class(d), n_));
    }
    Map zero() const { return {}; }
    Map one() const { return *lazy(GbPoly::constant(1, n_)); }
    std::expected<Exponent, Error> exponent(const ExprData& en) const {
        if (kernel::tag_of(en) != Tag::Integer) return std::unexpected(std::string("symbolic or non-integer exponent"));
        const mpz_class& k = std::get<kernel::Integer>(en).value;
        // The range test must precede get_si, which silently drops the high bits of a value that
        // does not fit. Negative exponents pass here; pow decides whether the base allows them.
        if (abs(k) > mpz_class(std::to_string(poly::kMaxSparseExponent)))
            return std::unexpected(
                fmt::format("exponent {} exceeds the limit {}", k.get_str(), poly::kMaxSparseExponent));
        return static_cast<Exponent>(k.get_si());
    }
    Error unsupported_error(const ExprData& node) const {
        if (kernel::tag_of(node) == Tag::Func)
            return fmt::format("function '{}' is not a polynomial", kernel::quote_text(std::get<kernel::Func>(node).name));
        return "unsupported expression node";
    }

    std::optional<Error> add_into(Map& acc, Map&& other) const {
        // Addition commutes, so the smaller operand is merged into the larger and the loop costs
        // only the smaller one's terms.
        if (acc.terms.size() < other.terms.size()) std::swap(acc, other);
        for (auto& [k, c] : other.terms) {
            std::vector<std::int64_t> key = k;
            // Re-expresses the key relative to acc's shift. If acc is x^2 + x, held as keys 1 and
            // 0 with shift 1, then adding the constant 1 stores the key 0 + 0 - 1 = -1.
            for (std::size_t p = 0; p < n_; ++p) key[p] += at(other.shift, p) - at(acc.shift, p);
            // try_emplace leaves its arguments unmoved when the key already exists, so `c` is
            // still intact for the addition below. A plain emplace would not promise that.
            auto [it, fresh] = acc.terms.try_emplace(std::move(key), std::move(c));
            if (fresh) continue;
            it->second += c;
            if (sgn(it->second) == 0) acc.terms.erase(it);
        }
        if (acc.terms.size() > kMaxConvertTerms) return too_many_terms();
        return std::nullopt;
    }

    LazyResult mul(Map a, Map b) const {
        if (a.terms.empty() || b.terms.empty()) return Map{};
        // Brings a single-term factor, if there is one, into `b`, so one branch serves both
        // orders.
        if (a.terms.size() == 1) std::swap(a, b);
        if (b.terms.size() == 1) {
            const auto& [k, c] = *b.terms.begin();
            if (a.shift.empty()) a.shift.assign(n_, 0);
            // The true exponent of b's term is its key plus its shift; adding that to a's shift
            // multiplies every term of `a` without touching a key.
            for (std::size_t p = 0; p < n_; ++p) a.shift[p] += k[p] + at(b.shift, p);
            // A coefficient of 1 skips the pass over all terms, which keeps multiplying by a plain
            // variable independent of the size of `a`.
            if (c != 1) {
                if (poly::log2_abs(c) + max_coeff_bits(a) > static_cast<double>(poly::kMaxPolyBits))
                    return std::unexpected(fmt::format("polynomial too large: coefficients above {} bits", poly::kMaxPolyBits));
                for (auto& [e, x] : a.terms) x *= c;
            }
            return a;
        }
        // Both factors have at least two terms here. GbPoly works on true exponents, so the shifts
        // are folded in first, and the result starts again with an empty shift.
        auto r = product(flat(a), flat(b));
        if (!r) return std::unexpected(std::move(r.error()));
        return lazy(std::move(*r));
    }

    LazyResult pow(const Map& m, Exponent k) const {
        if (k >= 0) {
            auto r = power(flat(m), static_cast<std::uint64_t>(k), n_);
            if (!r) return std::unexpected(std::move(r.error()));
            return lazy(std::move(*r));
        }
        // A negative power is a coefficient when its base is a constant:
        // x/2 is x·2^(-1). Of a variable it is not a polynomial.
        GbPoly base = flat(m);
        // Must come before the first term is read, since a zero polynomial has none.
        if (base.is_zero()) return std::unexpected(std::string("division by zero in polynomial"));
        const auto& [e, c] = *base.terms.begin();
        if (base.terms.size() != 1 || std::any_of(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; }))
            return std::unexpected(fmt::format("negative exponent {} in polynomial", k));
        std::uint64_t j = static_cast<std::uint64_t>(-k);
        // The bits of c^j grow as j times those of c, so the size is judged before the power is
        // computed.
        if (poly::log2_abs(c) * static_cast<double>(j) > static_cast<double>(poly::kMaxRatfnConstantBits))
            return std::unexpected(
                fmt::format("polynomial too large: coefficients above {} bits", poly::kMaxRatfnConstantBits));
        // The inverse is in lowest terms with a positive denominator, and raising both parts to
        // the same power keeps it so; no reduction is needed. For c = -2/3 and k = -3 the inverse
        // is -3/2 and r is -27/8.
        mpq_class inv = 1 / c, r;
        mpz_pow_ui(r.get_num_mpz_t(), inv.get_num_mpz_t(), j);
        mpz_pow_ui(r.get_den_mpz_t(), inv.get_den_mpz_t(), j);
        return lazy(GbPoly::constant(r, n_));
    }

    // The terms as a polynomial; an exponent past 32 bits is the overflow
    // the arithmetic reports.
    GbPoly flat(const Map& m) const {
        GbPoly g = GbPoly::zero(n_);
        for (const auto& [k, c] : m.terms) {
            Monomial e(n_);
            for (std::size_t p = 0; p < n_; ++p) {
                std::int64_t v = k[p] + at(m.shift, p);
                // A negative key is normal, but key plus shift must not be negative. The sum is
                // tested in 64 bits before the narrowing below, which would otherwise wrap.
                if (v < 0 || static_cast<std::uint64_t>(v) > poly::kMaxSparseExponent) throw ExponentOverflow{};
                e[p] = static_cast<std::uint32_t>(v);
            }
            // Adding the same shift to every key keeps their lexicographic order, so the end is
            // the natural place to insert. The hint affects speed, not the result.
            g.terms.emplace_hint(g.terms.end(), std::move(e), c);
        }
        return g;
    }

private:
    static std::int64_t at(const std::vector<std::int64_t>& s, std::size_t p) { return s.empty() ? 0 : s[p]; }
    static double max_coeff_bits(const Map& m) {
        double b = 0;
        for (const auto& [e, c] : m.terms) b = std::max(b, poly::log2_abs(c));
        return b;
    }
    // Cannot fail; it returns the expected type so that the fallible operations can return it
    // directly.
    static LazyResult lazy(GbPoly g) {
        Map m;
        for (auto& [e, c] : g.terms) m.terms.emplace_hint(m.terms.end(), std::vector<std::int64_t>(e.begin(), e.end()), c);
        return m;
    }

    // Held by reference: the index must outlive this object and the walk that uses it.
    const VariableIndex& vars_;
    std::size_t n_;
};

}  // namespace

VariableIndex::VariableIndex(std::span<const ExprId> vars) : vars_(vars.begin(), vars.end()) {
    // Filled from the back so that the earliest position is written last and stays: for [x, y, x]
    // the entry for x is first 2, then 0.
    for (std::size_t i = vars.size(); i-- > 0;) index_[vars[i]] = i;
}

std::optional<std::size_t> VariableIndex::position(ExprId id) const {
    auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::expected<GbPoly, std::string> expr_to_poly(ExprId root, const VariableIndex& vars, std::size_t n_vars,
                                                const kernel::ExprPool& pool) {
    // variable() writes at a variable's position in a vector of n_vars entries, so a smaller
    // n_vars would write past its end.
    if (n_vars < vars.size()) panic("expr_to_poly: n_vars smaller than the variable list");
    GbOps ops(vars, n_vars);
    try {
        auto m = poly::detail::walk_expr(root, pool, ops);
        if (!m) return std::unexpected(std::move(m.error()));
        // Stays inside the try block: this last read-out can throw just as those made during the
        // walk can.
        GbPoly g = ops.flat(*m);
        // At the full 65536 terms, 256 variables give exactly 2^24 entries and pass, while 257 are
        // refused. With no variables each term still counts as one entry.
        if (g.terms.size() * std::max<std::size_t>(n_vars, 1) > kMaxConvertEntries)
            return std::unexpected(fmt::format("polynomial too large: more than {} exponent entries", kMaxConvertEntries));
        return g;
    } catch (const ExponentOverflow&) {
        return std::unexpected(std::string("exponent overflow in polynomial arithmetic"));
    }
}

std::expected<GbPoly, std::string> expr_to_poly(ExprId root, std::span<const ExprId> vars, std::size_t n_vars,
                                                const kernel::ExprPool& pool) {
    // The temporary index lives until the end of this full expression, so the reference GbOps
    // keeps to it stays valid for the whole conversion.
    return expr_to_poly(root, VariableIndex(vars), n_vars, pool);
}

std::expected<std::vector<GbPoly>, std::string> exprs_to_gbpolys(const kernel::ExprPool& pool,
                                                                 std::span<const ExprId> es,
                                                                 std::span<const ExprId> vars) {
    VariableIndex index(vars);
    std::vector<GbPoly> out;
    std::uint64_t entries = 0;
    for (ExprId e : es) {
        auto g = expr_to_poly(e, index, vars.size(), pool);
        if (!g) return std::unexpected(std::move(g.error()));
        // The total runs over the whole system, so equations that each fit may still be refused
        // together. The results keep the order of `es`, and the first failure discards those
        // already converted.
        entries += g->terms.size() * std::max<std::size_t>(vars.size(), 1);
        if (entries > kMaxConvertEntries)
            return std::unexpected(fmt::format("polynomial system too large: more than {} exponent entries", kMaxConvertEntries));
        out.push_back(std::move(*g));
    }
    return out;
}

std::expected<GbPoly, std::string> expr_to_gbpoly(const kernel::ExprPool& pool, ExprId e,
                                                  std::span<const ExprId> vars) {
    return expr_to_poly(e, vars, vars.size(), pool);
}

SolverError equation_error(ExprId e, std::span<const ExprId> vars, std::string reason, const kernel::ExprPool& pool) {
    std::set<ExprId> symbols;
    poly::collect_free_symbols(e, pool, symbols);
    for (ExprId s : symbols) {
        // A free symbol takes precedence over `reason`: with only x listed, sin(a*x) is reported
        // for the symbol a, not for the function. Among several, the one first in id order is
        // named.
        if (std::find(vars.begin(), vars.end(), s) != vars.end()) continue;
        const auto& sym = std::get<kernel::Symbol>(pool.node(s));
        return SolverError::free_symbol(kernel::quote_text(sym.name));
    }
    return SolverError::not_polynomial(std::move(reason));
}

}  // namespace quenlith::solver
