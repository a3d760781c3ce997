/*
 * Turns symbolic expressions into dense integer polynomials in one variable and does arithmetic,
 * gcd and factoring on them through FLINT. Integer conversion tries two direct readers first, one
 * for an already expanded sum and one for sums of products. They decline without an error, and a
 * general walk over maps from degree to coefficient then converts the expression or says why it
 * cannot. Rational input takes the same walk over fractions, after which the denominators are
 * cleared. During conversion, the degree and size of a product or power are estimated before it is
 * formed, so an oversized expression ends in an error, not in a huge allocation.
 */
#include "poly/unipoly.hpp"

#include <algorithm>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/integer.hpp"
#include "flint/stoppable.hpp"
#include "poly/univariate_factor.hpp"
#include "poly/expansion_size.hpp"
#include "poly/limits.hpp"
#include "poly/walk.hpp"

namespace quenlith::poly {

namespace {

using flint::FlintInteger;
using flint::FlintPoly;
using kernel::ExprData;

// A function reports its own name, so that the error tells which one stopped the conversion; both
// quantifiers share one label.
std::string uni_unsupported_name(const ExprData& node) {
    switch (kernel::tag_of(node)) {
        case kernel::Tag::Func: return std::get<kernel::Func>(node).name;
        case kernel::Tag::Piecewise: return "Piecewise";
        case kernel::Tag::Predicate: return "Predicate";
        case kernel::Tag::Forall:
        case kernel::Tag::Exists: return "quantifier";
        case kernel::Tag::BigO: return "BigO";
        case kernel::Tag::RootSum: return "RootSum";
        default: return "unknown";
    }
}

// The maps are ordered by degree, so the last key is the greatest. An empty map (zero) also gives
// 0, so a caller that must tell zero from a constant has to test for emptiness itself.
std::uint64_t max_degree(const auto& m) { return m.empty() ? 0 : m.rbegin()->first; }

ConversionError degree_error() { return ConversionError::degree_too_large(kMaxDenseDegree); }
ConversionError size_error() { return ConversionError::size_too_large(kMaxPolyBits); }

template <class Map>
double max_log2(const Map& m) {
    // Starting from 0 keeps the result from going below 0, also for an empty map.
    double best = 0;
    for (const auto& [d, c] : m) best = std::max(best, log2_abs(c));
    return best;
}

// log2 of the sum of the absolute coefficients, which bounds every
// coefficient of a power by its e-th power; summed relative to the largest
// term so no double overflows.
template <class Map>
double log2_abs_sum(const Map& m) {
    // For coefficients 4 and 4, best is 2, each term adds 2^0 to rel, and the result is 2 +
    // log2(2) = 3, the log2 of 8. For an empty map rel stays 0, and the floor of 1 keeps the
    // logarithm finite.
    const double best = max_log2(m);
    double rel = 0;
    for (const auto& [d, c] : m) rel += std::exp2(log2_abs(c) - best);
    return best + std::log2(std::max(rel, 1.0));
}

// The last argument is the most coefficients the product can have: a polynomial of degree n has n
// + 1 of them.
bool product_too_large(double ta, double tb, double la, double lb, double degree_sum) {
    return product_peak_too_large(ta, tb, la, lb, degree_sum + 1);
}

// Here k is the number of terms, e the exponent and ls the log2 of the sum of absolute
// coefficients. The power has at most C(e+k-1, k-1) terms, the ways to pick e factors out of k
// terms, and at most degree + 1. For x^2 + x + 1 squared that is min(C(4, 2), 4 + 1) = min(6, 5) =
// 5.
bool power_too_large(double k, double e, double ls, double degree) {
    return power_peak_too_large(k, e, ls, std::min(binomial_estimate(e + k - 1, k - 1), degree + 1));
}

// FLINT returns the bit count negated when some coefficient is negative, hence the absolute value.
// A bit count is at least the log2 of the coefficient, so it serves as an upper bound.
double max_bits(const FlintPoly& p) { return static_cast<double>(std::labs(fmpz_poly_max_bits(p.raw()))); }

// Scans the whole dense vector, so it costs the length of p and not the number of its terms.
double nonzero_terms(const FlintPoly& p) {
    slong n = 0;
    for (slong i = 0; i < p.length(); ++i) n += !fmpz_is_zero(p.raw()->coeffs + i);
    return static_cast<double>(n);
}

// Sparse products stay in the map; larger ones go through FLINT, which gives
// the same coefficients.
constexpr std::size_t kDenseProductThreshold = 64;

// Memory goes by the greatest degree, not by the number of entries, so the degree must be bounded
// before this is called. The room is made at once from the last key, which saves growing the
// vector term by term.
FlintPoly flint_from_map(const UniPoly::DegreeMap& m) {
    FlintPoly p;
    if (!m.empty()) fmpz_poly_fit_length(p.raw(), static_cast<slong>(m.rbegin()->first) + 1);
    for (const auto& [d, c] : m) p.set_coefficient(d, FlintInteger::from_integer(c));
    return p;
}

// Zero coefficients are skipped, since the map code takes an empty map for zero and its size for
// the number of terms. Degrees come in increasing order, so the hint at the end makes each
// insertion constant time.
UniPoly::DegreeMap map_from_flint(const FlintPoly& p) {
    UniPoly::DegreeMap m;
    for (slong i = 0; i < p.length(); ++i) {
        if (fmpz_is_zero(p.raw()->coeffs + i)) continue;
        m.emplace_hint(m.end(), static_cast<std::uint32_t>(i), p.coefficient(i).to_integer());
    }
    return m;
}

// m·L with L the lcm of the denominators: integer coefficients, so large
// rational products go through FLINT like integer ones.
std::pair<UniPoly::DegreeMap, mpz_class> integer_image(const UniPoly::RationalDegreeMap& m) {
    // For x/2 + 1/3 the lcm is 6 and the image is 3x + 2. The lcm is complete before the second
    // loop, so l / c.get_den() there divides exactly.
    mpz_class l = 1;
    for (const auto& [d, c] : m) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    UniPoly::DegreeMap out;
    for (const auto& [d, c] : m) out.emplace_hint(out.end(), d, c.get_num() * (l / c.get_den()));
    return {std::move(out), std::move(l)};
}

// Undoes integer_image after the arithmetic: each coefficient is divided by den, which must be
// positive. canonicalize is needed because GMP's rational functions expect lowest terms; 6 over 4
// becomes 3/2.
UniPoly::RationalDegreeMap rational_from(UniPoly::DegreeMap&& m, const mpz_class& den) {
    UniPoly::RationalDegreeMap out;
    for (auto& [d, c] : m) {
        mpq_class q(std::move(c), den);
        q.canonicalize();
        out.emplace_hint(out.end(), d, std::move(q));
    }
    return out;
}

// Adds up every pair of terms and erases an entry that cancels, so that no zero is stored. In (x +
// 1)(x - 1) degree 1 receives 1 and then -1 and leaves the map. The degrees are added in 32 bits,
// which relies on the callers' degree check.
template <class Coef>
std::map<std::uint32_t, Coef> schoolbook(const std::map<std::uint32_t, Coef>& a, const std::map<std::uint32_t, Coef>& b) {
    std::map<std::uint32_t, Coef> r;
    for (const auto& [d1, c1] : a)
        for (const auto& [d2, c2] : b) {
            Coef c = c1 * c2;
            if (sgn(c) == 0) continue;
            auto [it, fresh] = r.try_emplace(d1 + d2, c);
            if (!fresh) {
                it->second += c;
                if (sgn(it->second) == 0) r.erase(it);
            }
        }
    return r;
}

// A polynomial during conversion: the degree of an entry is its key plus
// `shift`, so multiplying by x^d is O(1) and a Horner chain p = p*x + 1 costs
// O(log n) per level instead of a copy of p. Keys go negative when a low
// term is added after a shift. `bits` bounds log2 of every coefficient from
// above, so the size checks need no scan.
template <class Coef>
struct Shifted {
    // Holds no zero coefficient, and key + shift is never negative, though the key alone may be.
    std::map<std::int64_t, Coef> terms;
    std::int64_t shift = 0;
    // Merging and cancellation do not lower it, so it may lie above the true maximum until
    // unflatten measures again.
    double bits = 0;
};

// The cast needs key + shift to be at least 0. After x·p + 1 the new constant has key -1 under
// shift 1, which gives degree 0.
template <class Coef>
std::uint64_t max_degree(const Shifted<Coef>& s) {
    return s.terms.empty() ? 0 : static_cast<std::uint64_t>(s.terms.rbegin()->first + s.shift);
}

// Adding the same shift to every key keeps their order, so inserting at the end stays right. The
// coefficients are moved out, and s is not to be used afterwards.
template <class Coef>
std::map<std::uint32_t, Coef> flatten(Shifted<Coef>&& s) {
    std::map<std::uint32_t, Coef> out;
    for (auto& [k, c] : s.terms) out.emplace_hint(out.end(), static_cast<std::uint32_t>(k + s.shift), std::move(c));
    return out;
}

// Starts again with shift 0 and a bound measured from the coefficients, which drops any slack the
// running bound had gathered.
template <class Coef>
Shifted<Coef> unflatten(std::map<std::uint32_t, Coef>&& m) {
    Shifted<Coef> s;
    s.bits = max_log2(m);
    for (auto& [k, c] : m) s.terms.emplace_hint(s.terms.end(), k, std::move(c));
    return s;
}

// The operations that detail::walk_expr works with while it converts an expression. Over mpz_class
// a fraction is refused, over mpq_class it is accepted. Results travel as Map with its cheap
// shift; Flat, keyed by true degrees, is used where a real product or power is formed.
template <class Coef>
struct UniOps {
    using Flat = std::map<std::uint32_t, Coef>;
    using Map = Shifted<Coef>;
    ExprId var;

    static Map constant(Coef c) {
        Map m;
        // Has to be read before c is moved into the map. A zero constant leaves the map empty,
        // which is how zero is represented throughout.
        m.bits = log2_abs(c);
        if (sgn(c) != 0) m.terms.emplace(0, std::move(c));
        return m;
    }

    // The variable is told apart by its id before its node is read, so the
    // size estimate makes no polynomial of it to learn that it is accepted.
    bool is_variable(ExprId id) const { return id == var; }
    // The constant 1 at key 0 with a shift of 1, which is degree 1.
    Map variable(ExprId) const {
        Map m = constant(Coef(1));
        m.shift = 1;
        return m;
    }
    // Coefficients are numbers here, so a symbol other than var is an error, not a parameter.
    std::expected<Map, ConversionError> symbol(ExprId id, const kernel::Symbol& s) {
        if (is_variable(id)) return variable(id);
        return std::unexpected(ConversionError::unexpected_symbol(s.name));
    }
    std::expected<Map, ConversionError> integer(const mpz_class& n) { return constant(Coef(n)); }
    std::expected<Map, ConversionError> rational(const mpq_class& q) {
        if constexpr (std::is_same_v<Coef, mpz_class>) {
            // This error is the one that makes from_symbolic_rational_with_multiplier repeat the
            // walk over fractions.
            return std::unexpected(ConversionError::non_integer_coefficient());
        } else {
            return constant(q);
        }
    }
    Map zero() { return {}; }
    Map one() { return constant(Coef(1)); }
    void add_into(Map& acc, Map&& other) {
        // The smaller map is merged into the larger, so adding a constant to a long polynomial
        // costs one insertion whichever side it stands on. The shifts travel with the swap.
        if (acc.terms.size() < other.terms.size()) std::swap(acc, other);
        acc.bits = std::max(acc.bits, other.bits);
        for (auto& [k, c] : other.terms) {
            // The other map's key is turned into a degree and then into a key of acc: a constant
            // (key 0, shift 0) added to an acc with shift 1 gets key -1.
            auto [it, fresh] = acc.terms.try_emplace(k + other.shift - acc.shift, std::move(c));
            if (!fresh) {
                // try_emplace leaves its argument unmoved when the key exists, so c still holds
                // its value here.
                it->second += c;
                // A sum can exceed both operands, so the bound is raised to the merged value; a
                // cancelled entry is erased to keep the map free of zeros.
                if (sgn(it->second) == 0) acc.terms.erase(it);
                else acc.bits = std::max(acc.bits, log2_abs(it->second));
            }
        }
    }
    // The bounds of a product and a power, on the operands' sizes: read off
    // the real operands, or off the estimate of the whole expression before
    // the walk.
    static std::optional<ConversionError> shape_product(const TermShape& a, const TermShape& b) {
        // The degrees are doubles, so estimates far past the limit add up without wrapping round.
        // The degree is tested first and so decides which error is reported when both bounds are
        // passed.
        if (a.degree + b.degree > static_cast<double>(kMaxDenseDegree)) return degree_error();
        if (product_too_large(a.terms, b.terms, a.bits, b.bits, a.degree + b.degree)) return size_error();
        return std::nullopt;
    }
    static std::optional<ConversionError> shape_power(const TermShape& a, std::uint64_t e) {
        const double k = static_cast<double>(e);
        if (a.degree * k > static_cast<double>(kMaxDenseDegree)) return degree_error();
        // A first or zeroth power, or a power of zero, does not grow beyond its operand, so past
        // the degree test there is nothing to bound.
        if (e <= 1 || a.terms == 0) return std::nullopt;
        if (a.terms == 1) {
            // The power of a single term c·x^d is c^k·x^(dk), so its bits are those of c times k
            // and no count of terms is needed.
            if (a.bits * k > static_cast<double>(kMaxPolyBits)) return size_error();
            return std::nullopt;
        }
        // With n terms of at most b bits, the absolute sum is at most n·2^b, so b + log2(n) bounds
        // its log2 without a scan. Three terms with largest coefficient 4 give 2 + 1.58, the log2
        // of 12.
        if (power_too_large(a.terms, k, a.bits + std::log2(a.terms), a.degree * k)) return size_error();
        return std::nullopt;
    }
    static TermShape shape_of(const Map& m) {
        return {static_cast<double>(m.terms.size()), static_cast<double>(max_degree(m)), m.bits, 1, 0};
    }

    // The operands come by value so that their maps can be reused. A factor of one term is worked
    // into the other operand in place; just two operands of several terms each reach mul_flat.
    std::expected<Map, ConversionError> mul(Map a, Map b) {
        if (a.terms.empty() || b.terms.empty()) return Map{};
        if (auto e = shape_product(shape_of(a), shape_of(b))) return std::unexpected(std::move(*e));
        // Brings a one-term operand into b, so that the case below handles it on either side.
        if (a.terms.size() == 1) std::swap(a, b);
        if (b.terms.size() == 1) {
            const auto& [k, c] = *b.terms.begin();
            // Multiplying by x^k moves every degree alike, so the shift changes and no key is
            // touched.
            a.shift += k + b.shift;
            a.bits += b.bits;
            // Skipping the factor 1 is what keeps multiplication by a bare power of the variable
            // independent of the length of a.
            if (c != 1)
                for (auto& [d, ca] : a.terms) ca *= c;
            return a;
        }
        auto r = mul_flat(flatten(std::move(a)), flatten(std::move(b)));
        if (!r) return std::unexpected(std::move(r.error()));
        return unflatten(std::move(*r));
    }
    // The bounds are checked inside pow_flat, on true degrees and actual coefficients instead of
    // the running bound.
    std::expected<Map, ConversionError> pow(Map m, std::uint32_t e) {
        auto r = pow_flat(flatten(std::move(m)), e);
        if (!r) return std::unexpected(std::move(r.error()));
        return unflatten(std::move(*r));
    }
    std::string unsupported(const ExprData& node) { return uni_unsupported_name(node); }

    // The callers check the bounds on the coefficients; a rational product
    // checks its integer images too, which carry the lcm of the
    // denominators.
    static std::expected<Flat, ConversionError> mul_flat(const Flat& a, const Flat& b) {
        // Counts pairs of terms: 8 by 8 terms gives 64 and stays in the map, 9 by 8 gives 72 and
        // goes to FLINT.
        if (a.size() * b.size() <= kDenseProductThreshold) return schoolbook(a, b);
        if constexpr (std::is_same_v<Coef, mpz_class>) {
            return map_from_flint(FlintPoly::mul(flint_from_map(a), flint_from_map(b)));
        } else {
            auto [ia, la] = integer_image(a);
            auto [ib, lb] = integer_image(b);
            if (product_too_large(ia.size(), ib.size(), max_log2(ia), max_log2(ib),
                                  static_cast<double>(max_degree(a) + max_degree(b))))
                return std::unexpected(size_error());
            // The images are a·la and b·lb, so their product is a·b·la·lb, and dividing by la * lb
            // gives back a·b.
            return rational_from(map_from_flint(FlintPoly::mul(flint_from_map(ia), flint_from_map(ib))), la * lb);
        }
    }

    static std::expected<Flat, ConversionError> mul_checked(const Flat& a, const Flat& b) {
        if (a.empty() || b.empty()) return Flat{};
        if (max_degree(a) + max_degree(b) > kMaxDenseDegree) return std::unexpected(degree_error());
        if (product_too_large(a.size(), b.size(), max_log2(a), max_log2(b),
                              static_cast<double>(max_degree(a) + max_degree(b))))
            return std::unexpected(size_error());
        return mul_flat(a, b);
    }

    // The order of the cases matters: exponent 0 is answered before the empty map, so 0^0 is 1,
    // and the degree is checked before the cases that build a result.
    static std::expected<Flat, ConversionError> pow_flat(const Flat& m, std::uint32_t e) {
        if (e == 0) return Flat{{0u, Coef(1)}};
        if (m.empty()) return Flat{};
        // Widened to 64 bits, the product of two 32-bit numbers cannot overflow.
        if (max_degree(m) * static_cast<std::uint64_t>(e) > kMaxDenseDegree) return std::unexpected(degree_error());
        if (e == 1) return m;
        if (m.size() == 1) {
            const auto& [d, c] = *m.begin();
            Coef r;
            // Tested before the power is computed, since a single term can still have an enormous
            // coefficient.
            if (log2_abs(c) * e > static_cast<double>(kMaxPolyBits)) return std::unexpected(size_error());
            if constexpr (std::is_same_v<Coef, mpz_class>) {
                r = flint::pow_stoppable(c, e);
            } else {
                // Numerator and denominator are raised separately. Powers of coprime numbers are
                // coprime, so the fraction stays in lowest terms without another gcd.
                r = Coef(flint::pow_stoppable(c.get_num(), e), flint::pow_stoppable(c.get_den(), e));
            }
            return Flat{{static_cast<std::uint32_t>(static_cast<std::uint64_t>(d) * e), std::move(r)}};
        }
        if (power_too_large(m.size(), e, log2_abs_sum(m), static_cast<double>(max_degree(m)) * e))
            return std::unexpected(size_error());
        if constexpr (std::is_same_v<Coef, mpz_class>) {
            return map_from_flint(FlintPoly::pow(flint_from_map(m), e));
        } else {
            auto [im, l] = integer_image(m);
            // The second check is needed because clearing the denominators can make the numerators
            // much larger than the fractions the first check measured.
            if (power_too_large(im.size(), e, log2_abs_sum(im), static_cast<double>(max_degree(m)) * e))
                return std::unexpected(size_error());
            mpz_class le;
            mpz_pow_ui(le.get_mpz_t(), l.get_mpz_t(), e);
            // (m·l)^e is m^e·l^e, so dividing by le gives m^e.
            return rational_from(map_from_flint(FlintPoly::pow(flint_from_map(im), e)), le);
        }
    }
};

// An expanded polynomial in var, a sum of terms c, var, var^k, c·var and
// c·var^k with Integer c (or one such term), read straight into the dense
// polynomial: most conversions are of this shape, and the walk's maps,
// memo tables and estimates cost many times the reading itself. Any other
// shape, and a degree or coefficient near the bounds, gives nothing, and
// the walk converts (or refuses) it.
constexpr std::size_t kExpandedMaxLimbs = std::size_t{1} << 12;

// The degree of var or var^k, or -1.
std::int64_t monomial_degree(ExprId id, ExprId var, const ExprPool& pool) {
    // The variable is recognised by id before any node is read. Exponent 0 is accepted and gives
    // degree 0.
    if (id == var) return 1;
    const auto* p = std::get_if<kernel::Pow>(&pool.node(id));
    if (p == nullptr || p->base != var) return -1;
    const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp));
    if (k == nullptr) return -1;
    const mpz_srcptr z = k->value.get_mpz_t();
    // The limb count is tested before the low limb is trusted: 2^64 + 3 would otherwise read as 3
    // with 64-bit limbs. Negative exponents are declined because the result would not be a
    // polynomial.
    if (mpz_sgn(z) < 0 || mpz_size(z) > 1 || mpz_getlimbn(z, 0) > kMaxDenseDegree) return -1;
    return static_cast<std::int64_t>(mpz_getlimbn(z, 0));
}

// c added into the coefficient at fmpz f.
void add_coefficient(fmpz* f, mpz_srcptr c) {
    // A magnitude of one limb is added without a temporary, and the sign chooses between adding
    // and subtracting. Zero has no limbs and takes the general path below, where it adds nothing.
    if (mpz_size(c) == 1 && mpz_getlimbn(c, 0) <= static_cast<mp_limb_t>(COEFF_MAX)) {
        const ulong v = mpz_getlimbn(c, 0);
        if (mpz_sgn(c) > 0) fmpz_add_ui(f, f, v);
        else fmpz_sub_ui(f, f, v);
        return;
    }
    fmpz_t t;
    fmpz_init(t);
    fmpz_set_mpz(t, c);
    fmpz_add(f, f, t);
    fmpz_clear(t);
}

// Makes one pass over the terms and adds each coefficient at its degree, so the terms may come in
// any order and repeat a degree. An empty result means that the shape was not recognised, not that
// expr is no polynomial.
std::optional<FlintPoly> read_expanded(ExprId expr, ExprId var, const ExprPool& pool, std::size_t max_terms) {
    // A lone term is treated as a sum of one. The span points at the parameter itself, so it is
    // good just for this call.
    std::span<const ExprId> terms(&expr, 1);
    if (expr != var)
        if (const auto* a = std::get_if<kernel::Add>(&pool.node(expr))) terms = a->terms;
    if (terms.size() > max_terms) return std::nullopt;
    FlintPoly p;
    fmpz_poly_struct* r = p.raw();
    // A dense polynomial has about as many terms as coefficients: room for
    // them at once saves growing the vector as the degrees come.
    fmpz_poly_fit_length(r, static_cast<slong>(std::min<std::size_t>(terms.size(), kMaxDenseDegree + 1)));
    // One past the greatest degree seen. Coefficients are written beyond the polynomial's own
    // length, which is set once at the end; this relies on FLINT zeroing the room it allocates.
    slong len = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i % 4096 == 4095) poll_cancel();
        const ExprId t = terms[i];
        // A d that stays -1 marks a term that cannot be read, and a null c stands for coefficient
        // 1.
        std::int64_t d = -1;
        mpz_srcptr c = nullptr;
        if (t == var) {
            d = 1;
        } else {
            const ExprData& node = pool.node(t);
            if (const auto* n = std::get_if<kernel::Integer>(&node)) {
                d = 0;
                c = n->value.get_mpz_t();
            } else if (const auto* m = std::get_if<kernel::Mul>(&node)) {
                if (m->factors.size() != 2) return std::nullopt;
                // The number may be either factor. For 3·x^2 the loop finds 3, takes degree 2 from
                // the other factor and stops; for two numbers d stays -1 and the read is declined.
                for (int j = 0; j < 2 && d < 0; ++j) {
                    const auto* n2 = std::get_if<kernel::Integer>(&pool.node(m->factors[j]));
                    if (n2 == nullptr) continue;
                    d = monomial_degree(m->factors[1 - j], var, pool);
                    c = n2->value.get_mpz_t();
                }
            } else {
                d = monomial_degree(t, var, pool);
            }
        }
        if (d < 0 || (c != nullptr && mpz_size(c) > kExpandedMaxLimbs)) return std::nullopt;
        if (d >= len) {
            // The coefficient array may move when it grows, so r->coeffs is read afresh at each
            // use and not kept in a pointer.
            if (d >= r->alloc) fmpz_poly_fit_length(r, d + 1);
            len = d + 1;
        }
        if (c == nullptr) fmpz_add_ui(r->coeffs + d, r->coeffs + d, 1);
        else add_coefficient(r->coeffs + d, c);
    }
    _fmpz_poly_set_length(r, len);
    // FLINT expects a nonzero leading coefficient. In x^2 - x^2 + x the slot of degree 2 was
    // written and cancelled, and it has to be cut off for the degree to be 1.
    _fmpz_poly_normalise(r);
    return p;
}

// A sum of products read into one dense table of coefficients: each term
// of a sum is added into the sum's table times the monomial its product
// carries, so c·y·(a sum) costs a pass over the sum's terms and no
// polynomial of its own, and a product of sums or a power of one is formed
// by FLINT once. Declines (and the walk converts or refuses) on any node it
// does not read, a compound node read a second time (the walk converts
// shared nodes once), a depth past kReaderDepth, and degrees or sizes near
// the walk's bounds.
class ProductReader {
public:
    ProductReader(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}

    // t += c·var^d·(the polynomial of id); false to decline.
    bool add(ExprId id, std::uint64_t d, const fmpz* c, FlintPoly& t) {
        // The count also feeds degree_limit(), so it has to advance on every node read and not
        // just serve the cancellation check.
        if (++visits_ % 4096 == 0) poll_cancel();
        std::uint64_t k = 0;
        // Leaves are handled before the depth check, so a variable power or a number is still read
        // at the deepest level.
        if (variable_power(id, k)) return add_term(t, d + k, c, nullptr);
        const ExprData& node = pool_.node(id);
        if (const auto* n = std::get_if<kernel::Integer>(&node)) {
            if (mpz_size(n->value.get_mpz_t()) > kExpandedMaxLimbs) return false;
            return add_term(t, d, c, n->value.get_mpz_t());
        }
        if (depth_ >= kReaderDepth) return false;
        if (std::holds_alternative<kernel::Add>(node)) {
            if (!first_read(id)) return false;
            ++depth_;
            // A refusal returns at once, with depth_ still raised and t partly filled. That is
            // fine because false ends the whole read and read_products drops both; a reader is not
            // to be used again after it.
            for (ExprId term : std::get<kernel::Add>(node).terms)
                if (!add(term, d, c, t)) return false;
            --depth_;
            return true;
        }
        if (std::holds_alternative<kernel::Mul>(node)) return add_product(id, d, c, t);
        if (const auto* p = std::get_if<kernel::Pow>(&node)) {
            const auto* e = std::get_if<kernel::Integer>(&pool_.node(p->exp));
            // FlintPoly::pow takes a 32-bit exponent, so the value is compared with 2^32 - 1
            // before it is narrowed.
            if (e == nullptr || sgn(e->value) < 0 || mpz_cmp_ui(e->value.get_mpz_t(), 4294967295ul) > 0) return false;
            if (!first_read(id)) return false;
            const auto exp = static_cast<std::uint32_t>(e->value.get_ui());
            FlintPoly base;
            ++depth_;
            // The base is gathered in a table of its own, with multiplier 1 and degree 0, because
            // d and c apply to the finished power and not to the base.
            if (!add(p->base, 0, one_.raw(), base)) return false;
            --depth_;
            if (exp > 1 && !base.is_zero()) {
                if (static_cast<double>(base.degree()) * exp > static_cast<double>(degree_limit())) return false;
                if (power_too_large(nonzero_terms(base), exp, max_bits(base) + std::log2(nonzero_terms(base)),
                                    static_cast<double>(base.degree()) * exp))
                    return false;
            }
            return add_poly(t, d, c, FlintPoly::pow(base, exp));
        }
        return false;
    }

private:
    static constexpr int kReaderDepth = 64;
    static constexpr std::uint64_t kReaderSlack = 4096;
    static constexpr std::size_t kReaderBits = std::size_t{1} << 20;

    // A dense table is worth its length only when the expression holds
    // about as many terms.
    std::uint64_t degree_limit() const {
        // Grows as nodes are read: after 100 visits it is 4096 + 1600 = 5696, or kMaxDenseDegree
        // if that is lower. A high power met early can therefore be declined here and still be
        // converted by the walk.
        return std::min<std::uint64_t>(kMaxDenseDegree, kReaderSlack + 16 * visits_);
    }
    // True the first time an id is seen. Without this, a chain of sums that each hold the one
    // below twice would double the work at every level.
    bool first_read(ExprId id) { return seen_.insert(id).second; }

    // var itself or var^k with k an Integer node in range.
    bool variable_power(ExprId id, std::uint64_t& k) const {
        if (id == var_) {
            k = 1;
            return true;
        }
        const auto* p = std::get_if<kernel::Pow>(&pool_.node(id));
        if (p == nullptr || p->base != var_) return false;
        const auto* e = std::get_if<kernel::Integer>(&pool_.node(p->exp));
        // fits_ulong_p comes before get_ui, which would silently keep the low bits of a larger
        // number.
        if (e == nullptr || sgn(e->value) < 0 || !e->value.fits_ulong_p() || e->value.get_ui() > kMaxDenseDegree)
            return false;
        k = e->value.get_ui();
        return true;
    }

    // t[d] += c (times n when given).
    bool add_term(FlintPoly& t, std::uint64_t d, const fmpz* c, mpz_srcptr n) {
        if (d > degree_limit()) return false;
        fmpz_poly_struct* r = t.raw();
        const slong at = static_cast<slong>(d);
        // Extends the table to cover degree d; the slots skipped in between count as zero
        // coefficients.
        if (at >= r->length) {
            fmpz_poly_fit_length(r, at + 1);
            _fmpz_poly_set_length(r, at + 1);
        }
        fmpz* slot = r->coeffs + at;
        if (n == nullptr) {
            fmpz_add(slot, slot, c);
        } else if (fmpz_is_zero(slot)) {
            fmpz_set_mpz(slot, n);
            if (!fmpz_is_one(c)) fmpz_mul(slot, slot, c);
        } else {
            // The scratch number keeps its room from one term to the next.
            fmpz_set_mpz(scratch_.raw(), n);
            fmpz_addmul(slot, c, scratch_.raw());
        }
        return true;
    }

    // t += c·var^d·p.
    bool add_poly(FlintPoly& t, std::uint64_t d, const fmpz* c, const FlintPoly& p) {
        // Zero is answered first because it has no proper degree to add to d below.
        if (p.is_zero()) return true;
        if (d + static_cast<std::uint64_t>(p.degree()) > degree_limit()) return false;
        fmpz_poly_struct* r = t.raw();
        // One past the highest slot written: for d = 2 and a p of length 3, slots 2, 3 and 4 are
        // touched and top is 5.
        const slong top = static_cast<slong>(d) + p.length();
        if (top > r->length) {
            fmpz_poly_fit_length(r, top);
            _fmpz_poly_set_length(r, top);
        }
        for (slong i = 0; i < p.length(); ++i) fmpz_addmul(r->coeffs + static_cast<slong>(d) + i, c, p.raw()->coeffs + i);
        return true;
    }

    // A product: its numbers and powers of var make one monomial; of the
    // other factors, a single one is added into t times that monomial, and
    // several are multiplied first.
    bool add_product(ExprId id, std::uint64_t d, const fmpz* c, FlintPoly& t) {
        // A copy, because c belongs to the caller, who goes on using it for the next terms of its
        // sum.
        flint::FlintInteger coef;
        fmpz_set(coef.raw(), c);
        absl::InlinedVector<ExprId, 4> rest;
        // An explicit stack flattens nested products without recursion, so they do not count
        // towards the depth limit.
        absl::InlinedVector<ExprId, 8> todo{id};
        while (!todo.empty()) {
            const ExprId f = todo.back();
            todo.pop_back();
            std::uint64_t k = 0;
            if (variable_power(f, k)) {
                d += k;
                continue;
            }
            const ExprData& node = pool_.node(f);
            if (const auto* n = std::get_if<kernel::Integer>(&node)) {
                if (mpz_size(n->value.get_mpz_t()) > kExpandedMaxLimbs) return false;
                fmpz_set_mpz(scratch_.raw(), n->value.get_mpz_t());
                fmpz_mul(coef.raw(), coef.raw(), scratch_.raw());
                // Each number has its own limit, but many of them in one product could still build
                // a huge coefficient, so the running product is bounded as well.
                if (fmpz_bits(coef.raw()) > kReaderBits) return false;
                continue;
            }
            if (const auto* m = std::get_if<kernel::Mul>(&node)) {
                // Nested products are read as one (each once, so that no
                // chain of shared products unfolds); the order of the
                // factors does not change the product.
                if (f != id && !first_read(f)) return false;
                for (ExprId g : m->factors) todo.push_back(g);
                continue;
            }
            rest.push_back(f);
        }
        // The degrees of the powers are summed in the loop without a test; the sum is checked once
        // here, before any table is touched.
        if (d > degree_limit()) return false;
        // A monomial costs its factors however often it is read; a product
        // holding more is read once.
        if (!rest.empty() && !first_read(id)) return false;
        ++depth_;
        if (rest.empty()) {
            --depth_;
            return add_term(t, d, coef.raw(), nullptr);
        }
        if (rest.size() == 1) {
            // The monomial is handed down and the factor's terms go straight into t. For 3·x·(x +
            // 2) the call passes coefficient 3 and degree 1, the term x adds 3 at degree 2, and
            // the term 2 adds 6 at degree 1.
            if (!add(rest[0], d, coef.raw(), t)) return false;
            --depth_;
            return true;
        }
        FlintPoly acc;
        if (!add(rest[0], 0, one_.raw(), acc)) return false;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            FlintPoly f;
            if (!add(rest[i], 0, one_.raw(), f)) return false;
            // Once the product is zero it stays zero, but the remaining factors are still read, so
            // one that this reader cannot take makes it decline all the same.
            if (acc.is_zero() || f.is_zero()) {
                acc = FlintPoly();
                continue;
            }
            const double degree = static_cast<double>(acc.degree() + f.degree());
            // Both bounds are tested on the factors before FLINT multiplies them, and the degree
            // is held to the same limit as the table it will be added to.
            if (degree > static_cast<double>(degree_limit()) ||
                product_too_large(nonzero_terms(acc), nonzero_terms(f), max_bits(acc), max_bits(f), degree))
                return false;
            acc = FlintPoly::mul(acc, f);
        }
        --depth_;
        return add_poly(t, d, coef.raw(), acc);
    }

    ExprId var_;
    const ExprPool& pool_;
    // Nodes visited so far, used both to pace the cancellation checks and to set the degree limit.
    std::uint64_t visits_ = 0;
    int depth_ = 0;
    // Compound nodes already read. Variable powers, numbers and products that are pure monomials
    // are not entered, so they may repeat.
    SafeHashSet<ExprId> seen_;
    // The multiplier for factors and bases that are read into a table of their own.
    flint::FlintInteger one_ = flint::FlintInteger::from_i64(1);
    // Shared by add_term and add_product, so its value holds just until the next number is loaded
    // and must not be kept across a call to add.
    flint::FlintInteger scratch_;
};

std::optional<FlintPoly> read_products(ExprId expr, ExprId var, const ExprPool& pool) {
    ProductReader reader(var, pool);
    FlintPoly t;
    const flint::FlintInteger one = flint::FlintInteger::from_i64(1);
    if (!reader.add(expr, 0, one.raw(), t)) return std::nullopt;
    // Leading terms that cancelled leave zeros at the top of the table, which have to go before
    // the degree of the result is read.
    _fmpz_poly_normalise(t.raw());
    return t;
}

// The coefficient vectors do not say which variable they belong to, so mixing two would give a
// wrong polynomial without any sign. A mismatch is a mistake in the caller and panics instead of
// returning an error.
void require_same_var(const UniPoly& a, const UniPoly& b) {
    if (a.var != b.var)
        panic("UniPoly arithmetic requires both operands to share the same variable (ExprId(" +
              std::to_string(a.var) + ") and ExprId(" + std::to_string(b.var) + "))");
}

}  // namespace

std::expected<UniPoly::DegreeMap, ConversionError> UniPoly::degree_map_from_expr(ExprId expr, ExprId var,
                                                                                 const ExprPool& pool) {
    UniOps<mpz_class> ops{var};
    auto m = detail::walk_expr(expr, pool, ops);
    if (!m) return std::unexpected(std::move(m.error()));
    return flatten(std::move(*m));
}

std::expected<UniPoly::RationalDegreeMap, ConversionError> UniPoly::rational_degree_map_from_expr(
    ExprId expr, ExprId var, const ExprPool& pool) {
    UniOps<mpq_class> ops{var};
    auto m = detail::walk_expr(expr, pool, ops);
    if (!m) return std::unexpected(std::move(m.error()));
    return flatten(std::move(*m));
}

UniPoly UniPoly::from_degree_map(const DegreeMap& m, ExprId var) {
    // A map does not bound its own degree, and one entry of a huge degree would allocate the whole
    // dense vector, so the limit is enforced before the conversion.
    if (max_degree(m) > kMaxDenseDegree) panic("UniPoly::from_degree_map: degree past the dense limit");
    return UniPoly(flint_from_map(m), var);
}

// An empty result means that this reader does not take the expression or that it has more than
// max_terms terms; the caller has to try another conversion before calling it no polynomial.
std::optional<UniPoly> UniPoly::from_expanded(ExprId expr, ExprId var, const ExprPool& pool, std::size_t max_terms) {
    auto p = read_expanded(expr, var, pool, max_terms);
    if (!p) return std::nullopt;
    return UniPoly(std::move(*p), var);
}

std::optional<UniPoly> UniPoly::from_products(ExprId expr, ExprId var, const ExprPool& pool) {
    auto p = read_products(expr, var, pool);
    if (!p) return std::nullopt;
    return UniPoly(std::move(*p), var);
}

// Runs from the cheapest reader to the most general. The first two give no reason when they
// decline, so an error comes from the walk.
std::expected<UniPoly, ConversionError> UniPoly::from_symbolic(ExprId expr, ExprId var, const ExprPool& pool) {
    if (auto p = from_expanded(expr, var, pool)) return std::move(*p);
    if (auto p = from_products(expr, var, pool)) return std::move(*p);
    auto m = degree_map_from_expr(expr, var, pool);
    if (!m) return std::unexpected(std::move(m.error()));
    return from_degree_map(*m, var);
}

// Drops the multiplier, so the result equals expr only up to a positive integer factor. A caller
// that needs the exact value has to use the variant below.
std::expected<UniPoly, ConversionError> UniPoly::from_symbolic_rational(ExprId expr, ExprId var,
                                                                       const ExprPool& pool) {
    auto r = from_symbolic_rational_with_multiplier(expr, var, pool);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->first);
}

// The returned polynomial is expr times the returned integer, which is the lcm of the coefficient
// denominators. For x/2 + 1/3 that is 3x + 2 with 6; when the first two attempts succeed the
// multiplier is 1.
std::expected<std::pair<UniPoly, mpz_class>, ConversionError> UniPoly::from_symbolic_rational_with_multiplier(
    ExprId expr, ExprId var, const ExprPool& pool) {
    if (auto p = from_expanded(expr, var, pool)) return std::pair<UniPoly, mpz_class>(std::move(*p), 1);
    auto m = degree_map_from_expr(expr, var, pool);
    if (m) return std::pair<UniPoly, mpz_class>(from_degree_map(*m, var), mpz_class(1));
    // Just a fractional coefficient is worth a second walk; other errors are passed on as they
    // are.
    if (m.error().kind != ConversionError::Kind::NonIntegerCoefficient) return std::unexpected(std::move(m.error()));
    auto q = rational_degree_map_from_expr(expr, var, pool);
    if (!q) return std::unexpected(std::move(q.error()));
    mpz_class l = 1;
    for (const auto& [d, c] : *q) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
    DegreeMap im;
    for (const auto& [d, c] : *q) {
        mpq_class s = c * mpq_class(l);
        // l is a multiple of each denominator, so s is a whole number and its numerator is its
        // full value.
        if (sgn(s) != 0) im.emplace(d, s.get_num());
    }
    return std::pair<UniPoly, mpz_class>(from_degree_map(im, var), std::move(l));
}

// Gives the simplest form for each case: no exponent 1, no coefficient 1, no sum around a single
// term, and the integer 0 for the zero polynomial.
ExprId UniPoly::to_expr(const ExprPool& pool) const {
    std::vector<ExprId> terms;
    for (slong i = 0; i < poly.length(); ++i) {
        if (fmpz_is_zero(poly.raw()->coeffs + i)) continue;
        mpz_class c = poly.coefficient(i).to_integer();
        if (i == 0) {
            terms.push_back(pool.integer_big(std::move(c)));
            continue;
        }
        ExprId power = i == 1 ? var : pool.intern(kernel::Pow{var, pool.integer_i64(i)});
        terms.push_back(c == 1 ? power : pool.mul({pool.integer_big(std::move(c)), power}));
    }
    if (terms.empty()) return pool.integer(0);
    if (terms.size() == 1) return terms[0];
    // The sum is interned directly, so its terms are put in order of id here; that need not be the
    // order of degrees.
    std::sort(terms.begin(), terms.end());
    return pool.intern(kernel::Add{std::move(terms)});
}

// Lowest degree first with zeros included, so the index is the degree. The zero polynomial gives
// an empty vector.
std::vector<mpz_class> UniPoly::integer_coefficients() const {
    std::vector<mpz_class> out;
    out.reserve(static_cast<std::size_t>(poly.length()));
    // Millions of coefficients take a second.
    for (slong i = 0; i < poly.length(); ++i) {
        if (i % 4096 == 0) poll_cancel();
        out.push_back(poly.coefficient(i).to_integer());
    }
    return out;
}

// Horner's rule from the leading coefficient down. For 2x^2 + 3 at 1/2, acc goes 2, then 2·1/2 + 0
// = 1, then 1·1/2 + 3 = 7/2. Zero returns early because it has no leading coefficient to start
// from.
mpq_class UniPoly::eval_rational(const mpq_class& x) const {
    if (is_zero()) return 0;
    mpq_class acc(poly.leading_coefficient().to_integer());
    for (slong k = degree() - 1; k >= 0; --k) acc = acc * x + mpq_class(poly.coefficient(k).to_integer());
    return acc;
}

UniPoly UniPoly::add_ref(const UniPoly& a, const UniPoly& b) {
    require_same_var(a, b);
    return UniPoly(FlintPoly::add(a.poly, b.poly), a.var);
}

UniPoly UniPoly::sub_ref(const UniPoly& a, const UniPoly& b) {
    require_same_var(a, b);
    return UniPoly(FlintPoly::sub(a.poly, b.poly), a.var);
}

UniPoly UniPoly::mul_ref(const UniPoly& a, const UniPoly& b) {
    require_same_var(a, b);
    return UniPoly(FlintPoly::mul(a.poly, b.poly), a.var);
}

// Uses lcm = a·b / gcd(a, b), where the division is exact because the gcd divides the product. For
// x^2 - 1 and x - 1 the gcd is x - 1 and the result is x^2 - 1.
UniPoly UniPoly::lcm(const UniPoly& a, const UniPoly& b) {
    require_same_var(a, b);
    // lcm with a zero operand is zero; FLINT cannot divide by the zero gcd.
    if (a.is_zero() || b.is_zero()) return UniPoly(FlintPoly(), a.var);
    FlintPoly prod = FlintPoly::mul(a.poly, b.poly);
    FlintPoly g = FlintPoly::gcd(a.poly, b.poly);
    return UniPoly(FlintPoly::div(prod, g), a.var);
}

// Different variables give an empty result here, where add_ref, mul_ref and lcm panic, so the
// caller has to test for it.
std::optional<UniPoly> UniPoly::gcd(const UniPoly& a, const UniPoly& b) {
    if (a.var != b.var) return std::nullopt;
    return UniPoly(FlintPoly::gcd(a.poly, b.poly), a.var);
}

// Division without fractions: some power of b's leading coefficient times a equals q·b + r. That
// power is not returned, so q and r belong to a multiple of a, not to a itself. Different
// variables give nothing, but a zero divisor panics.
std::optional<std::pair<UniPoly, UniPoly>> UniPoly::pseudo_divrem(const UniPoly& a, const UniPoly& b) {
    if (a.var != b.var) return std::nullopt;
    if (b.is_zero()) panic("UniPoly::pseudo_divrem: division by the zero polynomial");
    auto r = FlintPoly::pseudo_divrem(a.poly, b.poly);
    return std::make_pair(UniPoly(std::move(r.q), a.var), UniPoly(std::move(r.r), a.var));
}

// Has no bound on the size of the result; pow_checked tests first and then calls this.
UniPoly UniPoly::pow(const UniPoly& p, std::uint32_t e) { return UniPoly(FlintPoly::pow(p.poly, e), p.var); }

std::expected<UniPoly, ConversionError> UniPoly::pow_checked(const UniPoly& p, std::uint32_t e) {
    if (e > 1 && !p.is_zero()) {
        if (static_cast<std::uint64_t>(std::max<std::int64_t>(p.degree(), 0)) * e > kMaxDenseDegree)
            return std::unexpected(degree_error());
        double len = nonzero_terms(p.poly);
        // Bits of the largest coefficient plus log2 of the number of terms, which bounds the log2
        // of the absolute sum that power_too_large expects.
        double ls = max_bits(p.poly) + std::log2(len);
        if (power_too_large(len, e, ls, static_cast<double>(p.degree()) * e)) return std::unexpected(size_error());
    }
    return pow(p, e);
}

// The size is estimated from the operands before anything is multiplied. Zero operands skip the
// estimate, since their product is zero.
std::expected<UniPoly, ConversionError> UniPoly::mul_checked(const UniPoly& a, const UniPoly& b) {
    require_same_var(a, b);
    if (!a.is_zero() && !b.is_zero() &&
        product_too_large(nonzero_terms(a.poly), nonzero_terms(b.poly), max_bits(a.poly),
                          max_bits(b.poly), static_cast<double>(a.degree() + b.degree())))
        return std::unexpected(size_error());
    return mul_ref(a, b);
}

// Divides out gcd(p, p') until that gcd is constant. For x^3 - x^2 the derivative is 3x^2 - 2x and
// the gcd x, leaving x^2 - x, whose gcd with 2x - 1 is constant, so the loop ends. Constants and
// zero come back unchanged.
UniPoly UniPoly::squarefree_part() const {
    if (degree() < 1) return clone();
    FlintPoly cur = poly.clone();
    while (true) {
        FlintPoly d = cur.derivative();
        if (d.is_zero()) break;
        // The gcd over the integers also takes in a number common to both, so 2x^2 becomes x,
        // while 2x, having no repeated factor, stays 2x.
        FlintPoly g = FlintPoly::gcd(cur, d);
        if (g.degree() < 1) break;
        cur = FlintPoly::div(cur, g);
    }
    return UniPoly(std::move(cur), var);
}

std::string UniPoly::fmt_debug() const { return "UniPoly(var=ExprId(" + std::to_string(var) + "), " + fmt() + ")"; }

// Zero, the degree and the coefficient size are tested before FLINT is called. Zero goes first
// because it has no factorisation and its degree would not survive the unsigned cast.
std::expected<UniPolyFactorization, FactorError> UniPoly::factor_z() const {
    if (is_zero()) return std::unexpected(FactorError::zero_polynomial());
    if (static_cast<std::uint64_t>(degree()) > kMaxFactorDegree)
        return std::unexpected(FactorError::degree_too_large(kMaxFactorDegree));
    if (max_bits(poly) > static_cast<double>(kMaxFactorCoefficientBits))
        return std::unexpected(FactorError::size_too_large(kMaxFactorCoefficientBits));
    auto f = factor_univariate_z(poly);
    if (!f) return std::unexpected(FactorError::flint_failure());
    UniPolyFactorization out;
    // The unit times each factor raised to its multiplicity gives the polynomial back, which is
    // what expand computes.
    out.unit = f->first.to_integer();
    for (auto& [g, k] : f->second) out.factors.emplace_back(UniPoly(std::move(g), var), k);
    return out;
}

// Starts from the constant unit, so an empty factor list gives that constant. var just labels the
// result and is not compared with the variable of the factors, so the caller must pass the same
// one.
UniPoly UniPolyFactorization::expand(ExprId var) const {
    FlintPoly acc;
    fmpz_poly_set_coeff_fmpz(acc.raw(), 0, FlintInteger::from_integer(unit).raw());
    for (const auto& [g, k] : factors) acc = FlintPoly::mul(acc, FlintPoly::pow(g.poly, k));
    return UniPoly(std::move(acc), var);
}

// Takes coefficients lowest degree first, of either sign, and returns factors in the same layout
// with residues from 0 to modulus - 1.
std::expected<UniPolyFactorModP, FactorError> factor_univariate_mod_p(std::span<const std::int64_t> coeffs,
                                                                      std::uint64_t modulus) {
    if (modulus < 2) return std::unexpected(FactorError::modulus_too_small());
    // FLINT's factorisation assumes a field and aborts or misbehaves otherwise.
    if (!flint::is_prime_u64(modulus)) return std::unexpected(FactorError::modulus_not_prime());
    // Trailing zeros do not count: only the degree decides the work.
    std::size_t len = coeffs.size();
    while (len > 0 && static_cast<__int128>(coeffs[len - 1]) % static_cast<__int128>(modulus) == 0) --len;
    // With modulus 5, the input 1, 2, 10 keeps two coefficients, because 10 is 0 there, and has
    // degree 1.
    coeffs = coeffs.first(len);
    // An empty factor list stands for a nonzero constant (the leading
    // coefficient is not reported), so zero cannot be given one.
    if (len == 0) return std::unexpected(FactorError::zero_polynomial());
    // len counts coefficients, one more than the degree.
    if (len > kMaxFactorDegree + 1) return std::unexpected(FactorError::degree_too_large(kMaxFactorDegree));
    flint::NmodPoly p(modulus);
    // The wider type holds both a negative coefficient and a modulus above 2^63; in 64 bits one of
    // the two would be misread.
    const __int128 m = static_cast<__int128>(modulus);
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
        __int128 r = static_cast<__int128>(coeffs[i]) % m;
        // The remainder takes the sign of the dividend: -3 % 5 is -3, and adding 5 gives 2. The
        // second remainder brings values that were not negative back into range.
        r = (r + m) % m;
        p.set_coefficient(static_cast<std::int64_t>(i), static_cast<std::uint64_t>(r));
    }
    UniPolyFactorModP out{{}, modulus};
    // Cantor–Zassenhaus: about d^2 operations on polynomials of degree d.
    const double d = static_cast<double>(p.degree());
    // The closure owns p and copies modulus, so it refers to nothing in this frame, and the degree
    // was read above, before p is moved in.
    out.factors = flint::run_stoppable(d * d * d, [p = std::move(p), modulus] {
        flint::NmodPolyFactor rec;
        rec.factor(p);
        std::vector<std::pair<std::vector<std::uint64_t>, std::uint32_t>> factors;
        for (std::int64_t i = 0; i < rec.count(); ++i) {
            flint::NmodPoly f = rec.factor_poly(i, modulus);
            // A factor of degree n has n + 1 coefficients, copied out lowest degree first because
            // f is gone at the end of the iteration.
            std::vector<std::uint64_t> c(static_cast<std::size_t>(f.degree() + 1));
            for (std::size_t j = 0; j < c.size(); ++j) c[j] = f.coefficient(static_cast<std::int64_t>(j));
            factors.emplace_back(std::move(c), rec.exponent(i));
        }
        return factors;
    });
    return out;
}

}  // namespace quenlith::poly
