#include "integrate/front_end/exp_cofactor.hpp"

#include "base/cancel.hpp"
#include "base/hash_map.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "integrate/risch/exp_case_field.hpp"
#include "kernel/views.hpp"
#include "poly/limits.hpp"
#include "poly/qpoly_expr.hpp"
#include "poly/walk.hpp"

namespace quenlith::integrate::front_end {

using kernel::ExprId;
using kernel::ExprPool;
using poly::QPoly;

namespace {

// Parts (distinct products of constants) a cofactor is read into at most:
// each becomes an integral of its own.
constexpr std::size_t kMaxCofactorParts = 256;
// Products of two coefficients one product of fractions may take (pairs of
// parts times their lengths), some tenths of a second.
constexpr double kMaxCofactorWork = static_cast<double>(1u << 26);

// A product of constants: (atom, exponent) with the atoms increasing.
using Monomial = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// N/D with N a polynomial in the constants over Q[var] and D in Q[var],
// neither reduced; every QPoly trimmed, no part of N zero, D nonzero.
struct Fraction {
    std::map<Monomial, QPoly> num;
    QPoly den;
};

std::int64_t degree_of(const QPoly& p) { return std::max<std::int64_t>(poly::qpoly_degree(p), 0); }

double bits_of(const QPoly& p) {
    double best = 0;
    for (const auto& c : p)
        best = std::max(best, static_cast<double>(mpz_sizeinbase(c.get_num_mpz_t(), 2) +
                                                  mpz_sizeinbase(c.get_den_mpz_t(), 2)));
    return best;
}

// What the bounds read of a fraction: its parts, the largest degree, length
// and coefficient of a part of N, the degree of D, and the largest exponent
// of a constant.
struct Size {
    double parts = 0, length = 1, bits = 0;
    std::int64_t degree = 0, den_degree = 0, power = 0;
};

Size size_of(const Fraction& f) {
    Size s;
    s.parts = static_cast<double>(f.num.size());
    s.den_degree = degree_of(f.den);
    s.length = static_cast<double>(f.den.size());
    s.bits = bits_of(f.den);
    for (const auto& [m, p] : f.num) {
        s.degree = std::max(s.degree, degree_of(p));
        s.length = std::max(s.length, static_cast<double>(p.size()));
        s.bits = std::max(s.bits, bits_of(p));
        for (const auto& [a, k] : m) s.power = std::max<std::int64_t>(s.power, k);
    }
    return s;
}

// Whether a product of fractions of these sizes, with `parts` parts, stays
// within the bounds: its degrees and the exponents of its constants, its
// work, and the total bits of its coefficients as the rational reading of an
// expression estimates them, before any coefficient is formed.
bool product_fits(const Size& a, const Size& b, double parts) {
    if (a.degree + b.degree > poly::kMaxRatfnDegree || a.den_degree + b.den_degree > poly::kMaxRatfnDegree ||
        a.power + b.power > poly::kMaxRatfnDegree)
        return false;
    if (std::max(a.parts, 1.0) * std::max(b.parts, 1.0) * a.length * b.length > kMaxCofactorWork) return false;
    const double bits = (parts + 1) * (a.length + b.length) *
                        (a.bits + b.bits + std::log2(std::min(a.length, b.length) * a.parts * b.parts + 1) + 1);
    return bits <= static_cast<double>(poly::kMaxRatfnConstantBits);
}

void add_part(std::map<Monomial, QPoly>& into, const Monomial& m, QPoly p) {
    auto [it, fresh] = into.try_emplace(m, std::move(p));
    if (fresh) return;
    it->second = poly::qpoly_add(it->second, p);
    if (it->second.empty()) into.erase(it);
}

// N·q for q in Q[var].
std::map<Monomial, QPoly> scaled(const std::map<Monomial, QPoly>& num, const QPoly& q) {
    std::map<Monomial, QPoly> out;
    for (const auto& [m, p] : num) add_part(out, m, poly::qpoly_mul(p, q));
    return out;
}

// The walk of the polynomial conversions over the cofactor: var, numbers,
// sums, products and natural powers are read as they stand, a power of a
// base holding var to a negative Integer as a rational function over Q, and
// every other node free of var (a symbol, π, log(3), atan2(1, 1), a sum of
// constants) as a constant of its own. A constant's sum is not multiplied
// out: it is one constant. A root of a rational number is read with its
// power that is rational, sqrt(2)^2 = 2, as the expanded form has it.
struct CofactorOps {
    using Map = Fraction;
    ExprId var;
    const ExprPool& pool;
    poly::FreeMemo& free;
    std::vector<ExprId> atoms;
    SafeHashMap<ExprId, std::uint32_t> index;
    // a^n = power for the atom a = q^(p/n), sqrt(q) or cbrt(q) with q
    // rational: (q^(p/n))^n = q^p on the principal branch.
    struct Root {
        std::uint32_t n;
        mpq_class power;
    };
    std::vector<std::optional<Root>> roots;

    std::optional<Root> root_of(ExprId id) const {
        std::optional<mpq_class> q;
        mpq_class e;
        if (auto a = kernel::unary_func_arg(pool, id, kernel::Head::Sqrt)) {
            q = kernel::as_rational(pool, *a);
            e = mpq_class(1, 2);
        } else if (auto b = kernel::unary_func_arg(pool, id, kernel::Head::Cbrt)) {
            q = kernel::as_rational(pool, *b);
            e = mpq_class(1, 3);
        } else if (const auto* p = std::get_if<kernel::Pow>(&pool.node(id))) {
            auto r = kernel::as_rational(pool, p->exp);
            if (r) q = kernel::as_rational(pool, p->base), e = *r;
        }
        if (!q || *q == 0 || e.get_den() == 1 || e.get_den() > poly::kMaxRatfnDegree || !e.get_num().fits_slong_p())
            return std::nullopt;
        const unsigned long k = std::labs(e.get_num().get_si());
        const double bits = static_cast<double>(mpz_sizeinbase(q->get_num_mpz_t(), 2) +
                                                mpz_sizeinbase(q->get_den_mpz_t(), 2));
        if (bits * static_cast<double>(k) > static_cast<double>(poly::kMaxRatfnConstantBits)) return std::nullopt;
        mpq_class power;
        mpz_pow_ui(power.get_num_mpz_t(), q->get_num_mpz_t(), k);
        mpz_pow_ui(power.get_den_mpz_t(), q->get_den_mpz_t(), k);
        power.canonicalize();
        if (sgn(e) < 0) power = 1 / power;
        return Root{static_cast<std::uint32_t>(e.get_den().get_ui()), std::move(power)};
    }

    // The product of two products of constants, and the rational number the
    // powers of roots that reach their index give.
    std::pair<Monomial, mpq_class> times(const Monomial& a, const Monomial& b) const {
        Monomial out;
        out.reserve(a.size() + b.size());
        mpq_class scale = 1;
        std::size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
            if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
                out.push_back(a[i++]);
                continue;
            }
            if (i == a.size() || b[j].first < a[i].first) {
                out.push_back(b[j++]);
                continue;
            }
            std::uint32_t k = a[i].second + b[j].second;
            if (const auto& r = roots[a[i].first]; r && k >= r->n) {
                // Both exponents are below n, so the sum passes it once.
                scale *= r->power;
                k -= r->n;
            }
            if (k != 0) out.emplace_back(a[i].first, k);
            ++i;
            ++j;
        }
        return {std::move(out), std::move(scale)};
    }

    static Fraction constant(QPoly c) {
        Fraction f{{}, poly::qpoly_one()};
        if (!c.empty()) f.num.emplace(Monomial{}, std::move(c));
        return f;
    }
    Fraction atom(ExprId id) {
        auto [it, fresh] = index.try_emplace(id, static_cast<std::uint32_t>(atoms.size()));
        if (fresh) {
            atoms.push_back(id);
            roots.push_back(root_of(id));
        }
        Fraction f{{}, poly::qpoly_one()};
        f.num.emplace(Monomial{{it->second, 1}}, poly::qpoly_one());
        return f;
    }

    bool natural_power(ExprId id) const {
        const auto* p = std::get_if<kernel::Pow>(&pool.node(id));
        if (p == nullptr) return false;
        const auto* k = std::get_if<kernel::Integer>(&pool.node(p->exp));
        return k != nullptr && sgn(k->value) >= 0 && mpz_cmp_ui(k->value.get_mpz_t(), 4294967295ul) <= 0;
    }
    bool is_leaf(ExprId id) {
        if (id == var) return false;
        const auto tag = pool.tag(id);
        if (!poly::is_free_of_memo(id, var, pool, free))
            return tag == kernel::Tag::Pow && !natural_power(id) &&
                   std::holds_alternative<kernel::Integer>(pool.node(std::get<kernel::Pow>(pool.node(id)).exp));
        switch (tag) {
            case kernel::Tag::Integer:
            case kernel::Tag::Rational:
            case kernel::Tag::Float:
            case kernel::Tag::Symbol:
            case kernel::Tag::Mul: return false;
            case kernel::Tag::Pow: return !natural_power(id);
            default: return true;
        }
    }
    std::optional<std::expected<Fraction, poly::ConversionError>> leaf(ExprId id) {
        if (!is_leaf(id)) return std::nullopt;
        if (poly::is_free_of_memo(id, var, pool, free)) return atom(id);
        auto r = poly::expr_to_ratfn(id, var, pool);
        if (!r) return std::unexpected(poly::ConversionError::unsupported_function("power"));
        QPoly den = poly::qpoly_trim(std::move(r->second));
        if (den.empty()) return std::unexpected(poly::ConversionError::zero_denominator());
        Fraction f = constant(poly::qpoly_trim(std::move(r->first)));
        f.den = std::move(den);
        return f;
    }

    std::expected<Fraction, poly::ConversionError> symbol(ExprId id, const kernel::Symbol&) {
        if (id != var) return atom(id);
        return constant(QPoly{mpq_class(0), mpq_class(1)});
    }
    std::expected<Fraction, poly::ConversionError> integer(const mpz_class& n) {
        return constant(poly::qpoly_constant(mpq_class(n)));
    }
    std::expected<Fraction, poly::ConversionError> rational(const mpq_class& q) {
        return constant(poly::qpoly_constant(q));
    }
    Fraction zero() { return constant({}); }
    Fraction one() { return constant(poly::qpoly_one()); }

    std::optional<poly::ConversionError> add_into(Fraction& acc, Fraction&& other) {
        if (!poly::qpoly_eq(acc.den, other.den)) {
            // N1·D2 + N2·D1 over D1·D2.
            const Size a = size_of(acc), b = size_of(other);
            Size da = a, db = b;
            da.parts = db.parts = 1;
            da.degree = a.den_degree;
            db.degree = b.den_degree;
            if (!product_fits(a, db, a.parts) || !product_fits(b, da, b.parts)) return too_large();
            acc.num = scaled(acc.num, other.den);
            other.num = scaled(other.num, acc.den);
            acc.den = poly::qpoly_mul(acc.den, other.den);
        }
        for (auto& [m, p] : other.num) add_part(acc.num, m, std::move(p));
        if (acc.num.size() > kMaxCofactorParts) return too_large();
        return std::nullopt;
    }
    std::expected<Fraction, poly::ConversionError> mul(Fraction a, Fraction b) {
        // The parts of the product first, from its products of constants
        // alone, so the bounds act before any polynomial is multiplied.
        std::map<Monomial, std::vector<std::tuple<const QPoly*, const QPoly*, mpq_class>>> pairs;
        for (const auto& [ma, pa] : a.num)
            for (const auto& [mb, pb] : b.num) {
                auto [m, scale] = times(ma, mb);
                pairs[std::move(m)].emplace_back(&pa, &pb, std::move(scale));
                if (pairs.size() > kMaxCofactorParts) return std::unexpected(*too_large());
            }
        if (!product_fits(size_of(a), size_of(b), static_cast<double>(pairs.size())))
            return std::unexpected(*too_large());
        Fraction out{{}, poly::qpoly_mul(a.den, b.den)};
        for (auto& [m, ps] : pairs)
            for (const auto& [pa, pb, scale] : ps) {
                poll_cancel();
                add_part(out.num, m, poly::qpoly_scale(poly::qpoly_mul(*pa, *pb), scale));
            }
        return out;
    }
    std::expected<Fraction, poly::ConversionError> pow(const Fraction& f, std::uint32_t n) {
        // A constant other than a root met in two powers in f, a^i and a^j,
        // meets n + 1 powers in f^n, one part each.
        if (n >= kMaxCofactorParts) {
            std::map<std::uint32_t, std::uint32_t> seen;
            for (const auto& [m, p] : f.num)
                for (std::uint32_t a = 0; a < atoms.size(); ++a) {
                    if (roots[a]) continue;
                    std::uint32_t e = 0;
                    for (const auto& [b, k] : m)
                        if (b == a) e = k;
                    auto [it, fresh] = seen.try_emplace(a, e);
                    if (!fresh && it->second != e) return std::unexpected(*too_large());
                }
        }
        Fraction r = one(), b = f;
        while (n > 0) {
            if (n & 1) {
                auto next = mul(std::move(r), b);
                if (!next) return next;
                r = std::move(*next);
            }
            n >>= 1;
            if (n > 0) {
                auto sq = mul(b, b);
                if (!sq) return sq;
                b = std::move(*sq);
            }
        }
        return r;
    }
    std::string unsupported(const kernel::ExprData&) { return "cofactor"; }

    static std::optional<poly::ConversionError> too_large() {
        return poly::ConversionError::size_too_large(kMaxCofactorParts);
    }
};

// The cofactor C, the product of `deps`, read as Σ_m m·N_m/D: its products
// of constants m and for each the rational function N_m/D over Q.
std::optional<Fraction> read_cofactor(const std::vector<ExprId>& deps, ExprId var, const ExprPool& pool,
                                      poly::FreeMemo& free, std::vector<ExprId>& atoms) {
    CofactorOps ops{var, pool, free, {}, {}, {}};
    std::optional<Fraction> acc;
    for (ExprId g : deps) {
        auto r = poly::detail::walk_expr(g, pool, ops);
        if (!r) return std::nullopt;
        if (!acc) {
            acc = std::move(*r);
            continue;
        }
        auto m = ops.mul(std::move(*acc), std::move(*r));
        if (!m) return std::nullopt;
        acc = std::move(*m);
    }
    atoms = std::move(ops.atoms);
    return acc;
}

// k·exp(η)·m·N/D for each part of the cofactor, N/D reduced with D monic.
std::optional<ExprId> read_product(ExprId f, ExprId var, const ExprPool& pool, poly::FreeMemo& free) {
    const auto* mf = std::get_if<kernel::Mul>(&pool.node(f));
    if (mf == nullptr || !pool.is_commutative(f)) return std::nullopt;
    std::vector<ExprId> consts, deps;
    std::optional<ExprId> exponential;
    for (ExprId g : mf->factors) {
        if (poly::is_free_of_memo(g, var, pool, free)) {
            consts.push_back(g);
            continue;
        }
        auto eta = kernel::unary_func_arg(pool, g, kernel::Head::Exp);
        if (eta && !exponential) {
            exponential = g;
            continue;
        }
        deps.push_back(g);
    }
    if (!exponential || deps.empty()) return std::nullopt;
    std::vector<ExprId> atoms;
    auto c = read_cofactor(deps, var, pool, free, atoms);
    // A cofactor that is 0 stays as written: its factors may have no value
    // where 0 would claim one.
    if (!c || c->num.empty()) return std::nullopt;
    std::vector<ExprId> terms;
    for (const auto& [m, part] : c->num) {
        const QPoly g = poly::qpoly_gcd(part, c->den);
        QPoly num = poly::qpoly_exquo(part, g), den = poly::qpoly_exquo(c->den, g);
        num = poly::qpoly_scale(num, 1 / poly::qpoly_lc(den));
        den = poly::qpoly_monic(den);
        std::vector<ExprId> out = consts;
        out.push_back(*exponential);
        for (const auto& [a, k] : m) out.push_back(k == 1 ? atoms[a] : pool.pow(atoms[a], pool.integer_i64(k)));
        const ExprId r = risch::ratfn_to_expr(num, den, var, pool);
        if (const auto* rm = std::get_if<kernel::Mul>(&pool.node(r)))
            out.insert(out.end(), rm->factors.begin(), rm->factors.end());
        else
            out.push_back(r);
        terms.push_back(pool.mul(std::move(out)));
    }
    const ExprId rebuilt = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    return rebuilt == f ? std::nullopt : std::optional<ExprId>(rebuilt);
}

}  // namespace

ExprId read_exponential_cofactors(ExprId f, ExprId var, const ExprPool& pool) {
    poly::FreeMemo free;
    if (auto r = read_product(f, var, pool, free)) return *r;
    const auto* a = std::get_if<kernel::Add>(&pool.node(f));
    if (a == nullptr) return f;
    std::vector<ExprId> terms;
    bool changed = false;
    for (ExprId t : a->terms) {
        auto r = read_product(t, var, pool, free);
        changed |= r.has_value();
        const ExprId u = r.value_or(t);
        // A term read into several parts is spliced in, so each part is a
        // term of the sum the integrator takes term by term.
        if (const auto* parts = std::get_if<kernel::Add>(&pool.node(u)); parts != nullptr && r)
            terms.insert(terms.end(), parts->terms.begin(), parts->terms.end());
        else
            terms.push_back(u);
    }
    return changed ? pool.add(std::move(terms)) : f;
}

}  // namespace quenlith::integrate::front_end
