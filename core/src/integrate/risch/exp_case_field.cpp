/*
 * Recognises the radical constants of an expression, builds a modulus for the number field they
 * generate, and converts between expressions and polynomials or fractions over that field.
 * classify_constant_radicals reduces the collected radicals to one tag, and minimal_polynomial
 * turns that tag into a modulus plus the image of each radical node. Those images feed
 * KFractionReader, the single fold behind the four input conversions, which differ only in how a
 * leaf is mapped and whether denominators are allowed. The output conversions go the other way and
 * need the same ConstantRadicals, because the coefficients are powers of its generator γ and mean
 * nothing without it. Coefficient vectors run from the lowest power up.
 */
#include "integrate/risch/exp_case_field.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <functional>
#include <variant>

#include "field/expr_fold.hpp"
#include "integrate/risch/walk.hpp"
#include "kernel/views.hpp"
#include "poly/limits.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::risch {

using namespace field;

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// The mpz_class parameter forces a GMP expression such as -2 * (p + qq) to a value before it
// becomes a rational.
mpq_class q_of(const mpz_class& z) { return mpq_class(z); }
mpz_class z_of(std::int64_t v) { return mpz_class(static_cast<long>(v)); }

// Positive Integer nodes of 64 bits, the only radicands of constant radicals.
std::optional<std::int64_t> integer_radicand(const ExprPool& pool, ExprId e) {
    auto v = kernel::as_i64(pool, e);
    // 0 and 1 are their own roots and a negative radicand has no real square root, so none of them
    // adds a radical to the field.
    if (!v || *v <= 1) return std::nullopt;
    return v;
}

// An empty list stands for the zero polynomial or element and must still give a node, hence the
// Integer 0; a single piece is returned bare rather than as a one-term sum.
ExprId sum_of(std::vector<ExprId> pieces, const ExprPool& pool) {
    if (pieces.empty()) return pool.integer(0);
    if (pieces.size() == 1) return pieces[0];
    return pool.add(std::move(pieces));
}

// c·g^i with the coefficient and the power 1 left out where they are 1.
ExprId monomial(ExprId c, ExprId g, std::size_t i, const ExprPool& pool) {
    if (i == 0) return c;
    const bool one = kernel::is_integer_one(pool, c);
    const ExprId power = i == 1 ? g : pool.pow(g, pool.integer_i64(static_cast<std::int64_t>(i)));
    return one ? power : pool.mul({c, power});
}

// elem turns one field coefficient into an expression, so the same loop serves both the
// bare-generator and the ConstantRadicals output. Coefficients that are zero in the field are
// skipped, and pieces are emitted from the lowest power up.
template <class ElemToExpr>
ExprId kpoly_to_expr_with(const KPoly& p, ExprId var, const ExprPool& pool, ElemToExpr&& elem) {
    std::vector<ExprId> pieces;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (nf_is_zero(p[i])) continue;
        pieces.push_back(monomial(elem(p[i]), var, i, pool));
    }
    return sum_of(std::move(pieces), pool);
}

// An empty denominator counts as 1. The constant coefficient is copied and stripped of trailing
// zeros first, so {1, 0} is recognised as 1 just like {1}.
bool is_constant_one(const KPoly& den) {
    if (den.empty()) return true;
    if (kpoly_degree(den) >= 1) return false;
    NfElem c = den[0];
    while (!c.empty() && c.back() == 0) c.pop_back();
    return c.size() == 1 && c[0] == 1;
}

// A denominator of 1 is dropped; any other, a constant such as 2 included, is written as a power
// -1 with no common factor cancelled.
template <class ToExpr>
ExprId kratfn_to_expr_with(const KPoly& num, const KPoly& den, const ExprPool& pool, ToExpr&& to_expr) {
    const ExprId n = to_expr(num);
    if (is_constant_one(den)) return n;
    return pool.mul({n, pool.pow(to_expr(den), pool.integer(-1))});
}

// Bits of every rational in p together, at least 1: a power p^n is refused
// when n times this passes the constant bound.
std::uint64_t kpoly_bits(const KPoly& p) {
    // Starting at 1 keeps the product with the exponent nonzero even for the zero polynomial, so
    // huge exponents are still refused.
    std::uint64_t bits = 1;
    for (const auto& c : p)
        for (const auto& r : c)
            bits += mpz_sizeinbase(r.get_num_mpz_t(), 2) + mpz_sizeinbase(r.get_den_mpz_t(), 2);
    return bits;
}

using LeafMap = std::function<std::optional<NfElem>(ExprId)>;

// One fold for every input conversion. In polynomial mode a negative power needs a constant base,
// so the denominator stays [1].
struct KFractionReader {
    ExprId var;
    const NumberField& k;
    const ExprPool& pool;
    // Maps a node to its field element, or to nothing when the node is no radical of this field.
    LeafMap leaf;
    bool polynomial;

    KPoly one() const { return {nf_from_int(k, 1)}; }

    // Raises a fraction to an integer power, with every size check made before kpoly_pow runs, so
    // an oversized exponent costs nothing. A negative exponent swaps numerator and denominator,
    // which is why a zero numerator is refused.
    std::optional<KRatFn> power(const KRatFn& b, std::int64_t n) const {
        // -INT64_MIN does not fit in 64 bits, so this value has to go before the negation below.
        if (n == INT64_MIN) return std::nullopt;
        const std::uint64_t mag = static_cast<std::uint64_t>(n < 0 ? -n : n);
        // The zero polynomial has a negative degree, which is how the next line detects a zero
        // base.
        const std::int64_t dn = kpoly_degree(b.first), dd = kpoly_degree(b.second);
        if (n < 0 && dn < 0) return std::nullopt;
        const std::int64_t top = std::max<std::int64_t>(dn, dd);
        if (mag > static_cast<std::uint64_t>(poly::kMaxRatfnConstantBits)) return std::nullopt;
        // The larger of the two degrees bounds the result, since the power multiplies both: ((x^2
        // + 1)/x)^3 is checked with 2 · 3 = 6.
        if (top > 0 && static_cast<std::uint64_t>(top) * mag > static_cast<std::uint64_t>(poly::kMaxRatfnDegree))
            return std::nullopt;
        if ((kpoly_bits(b.first) + kpoly_bits(b.second)) * mag > poly::kMaxRatfnConstantBits) return std::nullopt;
        const auto e = static_cast<std::uint32_t>(mag);
        if (n >= 0) return KRatFn{kpoly_pow(k, b.first, e), kpoly_pow(k, b.second, e)};
        if (!polynomial) return KRatFn{kpoly_pow(k, b.second, e), kpoly_pow(k, b.first, e)};
        // Only a constant base can be inverted without leaving polynomials. The base b0/d0 becomes
        // d0 · b0^-1, a single field element, and the denominator returns to [1]; for example 2^-3
        // is formed as (1/2)^3.
        if (dn != 0 || dd != 0) return std::nullopt;
        // In a ring with zero divisors a nonzero element can lack an inverse, so the failure has
        // to be passed on.
        auto inv = nf_inverse(k, b.first[0]);
        if (!inv) return std::nullopt;
        return KRatFn{kpoly_pow(k, {nf_mul(k, *inv, b.second[0])}, e), one()};
    }

    // The last resort of the fold: Integer nodes that fit in 64 bits and Rational nodes are read,
    // and any other leaf makes the conversion absent. Trimming turns a 0 into the empty
    // polynomial, the form in which power detects a zero base.
    std::optional<KRatFn> number(ExprId e) const {
        const auto& d = pool.node(e);
        if (std::holds_alternative<kernel::Integer>(d)) {
            auto v = kernel::as_i64(pool, e);
            if (!v) return std::nullopt;
            return KRatFn{kpoly_trim({k.from_base(Rational{}.from_i64(*v))}), one()};
        }
        if (const auto* r = std::get_if<kernel::Rational>(&d)) return KRatFn{kpoly_trim({k.from_base(r->value)}), one()};
        return std::nullopt;
    }

    bool degree_ok(const KPoly& p) const { return kpoly_degree(p) <= poly::kMaxRatfnDegree; }

    std::optional<KRatFn> run(ExprId root) const {
        auto expand = [&](ExprId e, const kernel::ExprData& d) -> FoldStep<KRatFn> {
            // The variable becomes the coefficient list [0, 1] over the denominator [1].
            if (e == var) return FoldStep<KRatFn>::of(KRatFn{KPoly{NfElem{}, nf_from_int(k, 1)}, one()});
            // Leaves are tried before the arithmetic step because a radical such as 2^(1/3) is
            // itself a Pow node and would otherwise be treated as an ordinary power.
            if (auto img = leaf(e)) return FoldStep<KRatFn>::of(KRatFn{kpoly_trim({*img}), one()});
            if (auto s = arithmetic_step<KRatFn>(d, pool)) return std::move(*s);
            return FoldStep<KRatFn>::of(number(e));
        };
        auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const KRatFn> kids) {
            auto r = std::holds_alternative<kernel::Pow>(d) ? power(kids[0], expanded_power_exponent(d, pool))
                                                            : combine_terms(d, kids);
            // Over a ring with zero divisors a product of nonzero
            // denominators can vanish; such a fraction is no value.
            if (r && kpoly_degree(r->second) < 0) r.reset();
            return r;
        };
        return fold_once<KRatFn>(root, pool, expand, combine);
    }

    // Folds the children of a sum from 0/1 or of a product from 1/1. The degree of each product is
    // tested before it is formed, so the accumulator cannot outgrow the limit midway and be
    // noticed only at the end.
    std::optional<KRatFn> combine_terms(const kernel::ExprData& d, std::span<const KRatFn> kids) const {
        const bool sum = std::holds_alternative<kernel::Add>(d);
        KRatFn acc = sum ? KRatFn{KPoly{}, one()} : KRatFn{one(), one()};
        for (const KRatFn& v : kids) {
            if (sum) {
                // The three tests match the three products of kratfn_add: both cross terms of the
                // numerator and the common denominator.
                if (kpoly_degree(acc.first) + kpoly_degree(v.second) > poly::kMaxRatfnDegree ||
                    kpoly_degree(acc.second) + kpoly_degree(v.first) > poly::kMaxRatfnDegree ||
                    kpoly_degree(acc.second) + kpoly_degree(v.second) > poly::kMaxRatfnDegree)
                    return std::nullopt;
                // Plain polynomials skip the cross multiplication, which would only multiply by 1.
                if (is_constant_one(acc.second) && is_constant_one(v.second))
                    acc.first = kpoly_add(k, acc.first, v.first);
                else
                    acc = kratfn_add(k, acc, v);
            } else {
                if (kpoly_degree(acc.first) + kpoly_degree(v.first) > poly::kMaxRatfnDegree ||
                    kpoly_degree(acc.second) + kpoly_degree(v.second) > poly::kMaxRatfnDegree)
                    return std::nullopt;
                acc = KRatFn{kpoly_mul(k, acc.first, v.first), kpoly_mul(k, acc.second, v.second)};
            }
        }
        if (!degree_ok(acc.first) || !degree_ok(acc.second)) return std::nullopt;
        return acc;
    }
};

// Maps g to γ, the element with coefficients [0, 1], and leaves every other node unmapped.
LeafMap generator_leaf(ExprId g) {
    return [g](ExprId e) -> std::optional<NfElem> {
        if (e != g) return std::nullopt;
        return NfElem{0, 1};
    };
}

// The closure holds the span and not the images themselves, so the caller's array must outlive the
// reader that uses it.
LeafMap images_leaf(std::span<const RadicalImage> images) {
    return [images](ExprId e) -> std::optional<NfElem> {
        for (const auto& im : images)
            if (im.node == e) return im.value;
        return std::nullopt;
    };
}

// Dropping the denominator is correct only for a reader in polynomial mode, where it stays [1]; a
// general fraction would lose a factor here.
std::optional<KPoly> polynomial_part(std::optional<KRatFn> r) {
    if (!r) return std::nullopt;
    return std::move(r->first);
}

}  // namespace

bool is_perfect_square_i64(std::int64_t x) {
    if (x < 0) return false;
    const mpz_class v = z_of(x);
    return mpz_perfect_square_p(v.get_mpz_t()) != 0;
}

bool is_perfect_power_i64(std::int64_t a, std::uint32_t n) {
    if (n == 0) return false;
    // The principal n-th root of a negative number is not real for n >= 2:
    // (-8)^(1/3) is 1 + i·sqrt(3), not -2.
    if (a < 0) return n == 1;
    mpz_class v = z_of(a), r;
    // mpz_root returns nonzero exactly when the root is exact: 8 with n = 3 gives 2 and true, 12
    // with n = 2 gives false.
    return mpz_root(r.get_mpz_t(), v.get_mpz_t(), n) != 0;
}

// Appends to both lists without clearing them and without removing duplicates. An exact root such
// as √9 is not recorded, since it adds nothing to Q.
void collect_constant_radicals(ExprId expr, const ExprPool& pool, std::vector<SquareRootRecord>& sqrts,
                               std::vector<RootRecord>& roots) {
    walk_once(expr, pool, [&](ExprId e, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            const auto* r = std::get_if<kernel::Rational>(&pool.node(p->exp));
            auto a = integer_radicand(pool, p->base);
            // Only exponents of the form 1/g are recorded, so 2^(2/3) is not. The bound on the
            // denominator makes the narrowing to 32 bits on the next line exact. A square root
            // written as 2^(1/2) lands in roots with n = 2, not in sqrts.
            if (r != nullptr && a && r->value.get_num() == 1 && r->value.get_den() < mpz_class(1ul << 32)) {
                const auto g = static_cast<std::uint32_t>(r->value.get_den().get_ui());
                if (!is_perfect_power_i64(*a, g)) {
                    roots.push_back({*a, g, e});
                    return false;
                }
            }
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d); f != nullptr && f->args.size() == 1) {
            // The argument of a Sqrt or Cbrt node is not pushed, whether or not the node is
            // recorded.
            if (pool.head(e) == kernel::Head::Sqrt) {
                if (auto v = integer_radicand(pool, f->args[0]); v && !is_perfect_square_i64(*v))
                    sqrts.push_back({*v, e});
            } else if (pool.head(e) == kernel::Head::Cbrt) {
                if (auto v = integer_radicand(pool, f->args[0]); v && !is_perfect_power_i64(*v, 3))
                    roots.push_back({*v, 3, e});
            } else {
                stack.push_back(f->args[0]);
            }
        }
        return false;
    });
}

// Chooses the tag from the number of distinct radicands. No radicals at all, three square roots,
// or a square root mixed with another root all keep the default Unsupported tag. Reducibility is
// not examined here: √2 with √8 still yields SqrtPair, and reducible must be asked separately.
ConstantRadicals classify_constant_radicals(ExprId expr, const ExprPool& pool) {
    std::vector<SquareRootRecord> all_s, s;
    std::vector<RootRecord> all_r, r;
    collect_constant_radicals(expr, pool, all_s, all_r);
    for (const auto& x : all_s)
        if (std::none_of(s.begin(), s.end(), [&](const auto& y) { return y.d == x.d; })) s.push_back(x);
    for (const auto& x : all_r)
        if (std::none_of(r.begin(), r.end(), [&](const auto& y) { return y.a == x.a && y.n == x.n; })) r.push_back(x);
    ConstantRadicals out;
    if (s.size() == 1 && r.empty()) {
        out.tag = ConstantRadicals::Tag::Sqrt;
        out.node = s[0].node;
        out.d = s[0].d;
    } else if (s.size() == 2 && r.empty()) {
        // The pair is ordered by radicand, not by order of appearance, to keep p < q: √3 found
        // before √2 still gives d = 2 and q = 3.
        const bool swap = s[1].d < s[0].d;
        const auto& lo = s[swap ? 1 : 0];
        const auto& hi = s[swap ? 0 : 1];
        out.tag = ConstantRadicals::Tag::SqrtPair;
        out.node = lo.node;
        out.d = lo.d;
        out.node_q = hi.node;
        out.q = hi.d;
    } else if (s.empty() && r.size() == 1 && r[0].n <= poly::kMaxRatfnDegree) {
        out.tag = ConstantRadicals::Tag::Root;
        out.node = r[0].node;
        out.d = r[0].a;
        out.n = r[0].n;
    }
    return out;
}

std::pair<std::vector<mpq_class>, std::vector<RadicalImage>> ConstantRadicals::minimal_polynomial() const {
    switch (tag) {
        case Tag::Sqrt: return {{q_of(-z_of(d)), 0, 1}, {{node, {0, 1}}}};
        case Tag::SqrtPair: {
            // With γ = √p + √q, γ^2 = p + q + 2√(pq), and squaring again gives γ^4 - 2(p + q)γ^2 +
            // (p - q)^2 = 0. Since γ^3 = (p + 3q)√p + (3p + q)√q, γ and γ^3 can be solved for both
            // roots. For p = 2, q = 3 the modulus is z^4 - 10z^2 + 1, √2 = (γ^3 - 9γ)/2 and √3 =
            // (11γ - γ^3)/2. The division needs p ≠ q, which the classifier ensures by keeping one
            // record per radicand.
            const mpz_class p = z_of(d), qq = z_of(q), diff = p - qq;
            const mpq_class two_diff = q_of(2 * diff);
            std::vector<mpq_class> m{q_of(diff * diff), 0, q_of(-2 * (p + qq)), 0, 1};
            NfElem ip{0, q_of(3 * p + qq) / two_diff, 0, mpq_class(-1) / two_diff};
            NfElem iq{0, q_of(-(p + 3 * qq)) / two_diff, 0, mpq_class(1) / two_diff};
            return {std::move(m), {{node, std::move(ip)}, {node_q, std::move(iq)}}};
        }
        case Tag::Root: {
            // The modulus is z^n - a and the radical itself is γ. Writing img[1] needs n ≥ 2,
            // which holds for classified roots because a first root is exact and never recorded.
            std::vector<mpq_class> m(n + 1, mpq_class(0));
            m[0] = q_of(-z_of(d));
            m[n] = 1;
            NfElem img(n, mpq_class(0));
            img[1] = 1;
            return {std::move(m), {{node, std::move(img)}}};
        }
        case Tag::Unsupported: break;
    }
    panic("ConstantRadicals::minimal_polynomial called on Unsupported");
}

bool ConstantRadicals::reducible() const {
    switch (tag) {
        case Tag::Sqrt: return is_perfect_square_i64(d);
        case Tag::SqrtPair: {
            // Q(√p, √q) has degree 4 exactly when p, q and p·q are no squares.
            const mpz_class pq = z_of(d) * z_of(q);
            // √2 with √8 is caught by the product: 2 · 8 = 16 is a square although neither
            // radicand is.
            return is_perfect_square_i64(d) || is_perfect_square_i64(q) || mpz_perfect_square_p(pq.get_mpz_t()) != 0;
        }
        case Tag::Root: {
            // z^n − a factors exactly when a = b^p for a prime p dividing n
            // (b < 0 allowed for odd p), or when 4 divides n and a = -4·c^4.
            const mpz_class a = z_of(d);
            // The sign is handled apart from the root: a negative a can be an odd power only, and
            // its absolute value is then tested.
            auto is_power = [&](std::uint32_t p) {
                if (sgn(a) < 0 && p % 2 == 0) return false;
                mpz_class r, m = abs(a);
                return mpz_root(r.get_mpz_t(), m.get_mpz_t(), p) != 0;
            };
            // The -4·c^4 case: a = -4 with n = 4 gives c = 1, and z^4 + 4 = (z^2 + 2z + 2)(z^2 -
            // 2z + 2). Radicals from classify_constant_radicals have a > 1 and do not enter it.
            if (n % 4 == 0 && sgn(a) < 0 && mpz_divisible_ui_p(a.get_mpz_t(), 4)) {
                mpz_class c = -a / 4, r;
                if (mpz_root(r.get_mpz_t(), c.get_mpz_t(), 4) != 0) return true;
            }
            // Trial division visits each prime factor of n once. For a = 8, n = 6, p = 2 fails
            // since 8 is no square, m drops to 3, and the leftover prime 3 succeeds because 8 =
            // 2^3.
            std::uint32_t m = n;
            for (std::uint32_t p = 2; p * p <= m; ++p) {
                if (m % p != 0) continue;
                if (is_power(p)) return true;
                while (m % p == 0) m /= p;
            }
            return m > 1 && is_power(m);
        }
        case Tag::Unsupported: break;
    }
    return false;
}

// Unlike collect_constant_radicals it looks only for Sqrt nodes, ignoring roots written as powers,
// and it descends into functions of several arguments. Repeated radicands stay in the list, one
// entry per node.
void collect_integer_square_roots(ExprId expr, const ExprPool& pool, std::vector<IntegerSquareRoot>& out) {
    walk_once(expr, pool, [&](ExprId e, const kernel::ExprData& d, std::vector<ExprId>& stack) {
        if (const auto* p = std::get_if<kernel::Pow>(&d)) {
            stack.push_back(p->exp);
            stack.push_back(p->base);
        } else if (const auto* f = std::get_if<kernel::Func>(&d)) {
            if (pool.head(e) == kernel::Head::Sqrt && f->args.size() == 1) {
                if (auto v = integer_radicand(pool, f->args[0]); v && !is_perfect_square_i64(*v)) out.push_back({*v, e});
                return false;
            }
            // Pushed in reverse so that the first argument ends up on top of the stack.
            stack.insert(stack.end(), f->args.rbegin(), f->args.rend());
        }
        return false;
    });
}

// Either part may come from a plain coefficient list; an empty denominator means 1.
ExprId ratfn_to_expr(std::span<const mpq_class> num, std::span<const mpq_class> den, ExprId var, const ExprPool& pool) {
    const ExprId n = poly::qpoly_to_expr(poly::QPoly(num.begin(), num.end()), var, pool);
    if (den.empty()) return n;
    const poly::QPoly d = poly::qpoly_trim(poly::QPoly(den.begin(), den.end()));
    if (d.size() == 1 && d[0] == 1) return n;
    return pool.mul({n, pool.pow(poly::qpoly_to_expr(d, var, pool), pool.integer(-1))});
}

// Reads the coefficients of 1 and g only, so it fits fields of degree 2; missing coefficients
// count as 0, and a zero element gives the Integer 0.
ExprId nf_elem_to_expr_gen(std::span<const mpq_class> elem, ExprId g, const ExprPool& pool) {
    std::vector<ExprId> pieces;
    const mpq_class c0 = elem.size() > 0 ? elem[0] : mpq_class(0);
    const mpq_class c1 = elem.size() > 1 ? elem[1] : mpq_class(0);
    if (c0 != 0) pieces.push_back(pool.number(c0));
    if (c1 != 0) pieces.push_back(monomial(pool.number(c1), g, 1, pool));
    return sum_of(std::move(pieces), pool);
}

ExprId kpoly_to_expr_gen(const KPoly& p, ExprId var, ExprId g, const ExprPool& pool) {
    return kpoly_to_expr_with(p, var, pool, [&](const NfElem& c) { return nf_elem_to_expr_gen(c, g, pool); });
}

// Writes an element in the original radical nodes. It panics on Unsupported, so callers must have
// a usable classification first.
ExprId nf_elem_to_expr(const NfElem& e, const ConstantRadicals& radicals, const ExprPool& pool) {
    using Tag = ConstantRadicals::Tag;
    auto coeff = [&](std::size_t i) { return i < e.size() ? e[i] : mpq_class(0); };
    switch (radicals.tag) {
        case Tag::Sqrt: return nf_elem_to_expr_gen(e, radicals.node, pool);
        case Tag::SqrtPair: {
            const mpq_class p = q_of(z_of(radicals.d)), q = q_of(z_of(radicals.q));
            // Substitutes γ^2 = p + q + 2√p√q and γ^3 = (p + 3q)√p + (3p + q)√q and gathers the
            // coefficients of 1, √p, √q and √p√q. With p = 2, q = 3, the element γ^3 gives u = 11
            // and v = 9, that is 11√2 + 9√3, while γ^2 gives 5 + 2√2√3.
            const mpq_class c = coeff(0) + (p + q) * coeff(2);
            const mpq_class u = coeff(1) + (p + 3 * q) * coeff(3);
            const mpq_class v = coeff(1) + (3 * p + q) * coeff(3);
            const mpq_class w = 2 * coeff(2);
            std::vector<ExprId> pieces;
            if (c != 0) pieces.push_back(pool.number(c));
            auto piece = [&](const mpq_class& k, ExprId g) {
                if (k != 0) pieces.push_back(monomial(pool.number(k), g, 1, pool));
            };
            piece(u, radicals.node);
            piece(v, radicals.node_q);
            piece(w, pool.mul({radicals.node, radicals.node_q}));
            return sum_of(std::move(pieces), pool);
        }
        case Tag::Root: {
            std::vector<ExprId> pieces;
            for (std::size_t i = 0; i < e.size(); ++i)
                if (e[i] != 0) pieces.push_back(monomial(pool.number(e[i]), radicals.node, i, pool));
            return sum_of(std::move(pieces), pool);
        }
        case Tag::Unsupported: break;
    }
    panic("nf_elem_to_expr called on Unsupported constant radicals");
}

ExprId kpoly_to_expr(const KPoly& p, ExprId var, const ConstantRadicals& radicals, const ExprPool& pool) {
    return kpoly_to_expr_with(p, var, pool, [&](const NfElem& c) { return nf_elem_to_expr(c, radicals, pool); });
}

ExprId kratfn_to_expr(const KPoly& num, const KPoly& den, ExprId var, const ConstantRadicals& radicals,
                      const ExprPool& pool) {
    return kratfn_to_expr_with(num, den, pool, [&](const KPoly& p) { return kpoly_to_expr(p, var, radicals, pool); });
}

ExprId kratfn_to_expr_gen(const KPoly& num, const KPoly& den, ExprId var, ExprId g, const ExprPool& pool) {
    return kratfn_to_expr_with(num, den, pool, [&](const KPoly& p) { return kpoly_to_expr_gen(p, var, g, pool); });
}

// For k = 1 the existing θ node is reused, so the result keeps the very node of the integrand.
// Negative k takes the general form, k = -2 giving exp(-2·η).
ExprId exp_power_expr(std::int64_t k, ExprId eta, ExprId theta, const ExprPool& pool) {
    if (k == 0) return pool.integer(1);
    if (k == 1) return theta;
    return pool.func(kernel::Head::Exp, {pool.mul({pool.integer_i64(k), eta})});
}

// Cross-multiplies without cancelling, so 1/x + 1/x comes out as 2x/x^2. Repeated sums therefore
// raise the degrees, which combine_terms checks before calling.
KRatFn kratfn_add(const NumberField& k, const KRatFn& a, const KRatFn& b) {
    return {kpoly_add(k, kpoly_mul(k, a.first, b.second), kpoly_mul(k, b.first, a.second)),
            kpoly_mul(k, a.second, b.second)};
}

// Returns a whole fraction: the reader is not in polynomial mode, so 1/x is accepted here.
std::optional<KRatFn> expr_to_kpoly(ExprId e, ExprId var, std::span<const RadicalImage> images, const NumberField& k,
                                    const ExprPool& pool) {
    return KFractionReader{var, k, pool, images_leaf(images), false}.run(e);
}

// Polynomial mode: x/2 is accepted because 2 has an inverse in the field, while 1/x is absent.
std::optional<KPoly> expr_to_kpoly_gen(ExprId c, ExprId x, ExprId e, const NumberField& k, const ExprPool& pool) {
    return polynomial_part(KFractionReader{x, k, pool, generator_leaf(e), true}.run(c));
}

std::optional<KPoly> expr_to_kpoly_images(ExprId c, ExprId x, std::span<const RadicalImage> images,
                                          const NumberField& k, const ExprPool& pool) {
    return polynomial_part(KFractionReader{x, k, pool, images_leaf(images), true}.run(c));
}

std::optional<KRatFn> expr_to_kratfn_gen(ExprId c, ExprId x, ExprId e, const NumberField& k, const ExprPool& pool) {
    return KFractionReader{x, k, pool, generator_leaf(e), false}.run(c);
}

}  // namespace quenlith::integrate::risch
