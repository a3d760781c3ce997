// Radicals: exact roots, the split of rational radicands into small primes,
// the principal roots of negative bases, and the relations t^q = b that
// reduce the powers of a radical t.

#include "zero/state.hpp"

#include "flint/compat.hpp"
#include "flint/integer.hpp"

namespace quenlith::zero {

namespace detail {

// The exact q-th root of a nonnegative integer, if it has one.
std::optional<mpz_class> exact_root(const mpz_class& n, std::uint32_t q) {
    mpz_class r;
    if (mpz_root(r.get_mpz_t(), n.get_mpz_t(), q) == 0) return std::nullopt;
    return r;
}

// The exact q-th root of a nonnegative rational, if it has one. The
// principal root of a negative number is never real: (-8)^(1/3) is
// 1 + i·sqrt(3), not -2.
std::optional<mpq_class> exact_root(const mpq_class& v, std::uint32_t q) {
    if (sgn(v) < 0) return std::nullopt;
    auto a = exact_root(v.get_num(), q);
    if (!a) return std::nullopt;
    auto b = exact_root(v.get_den(), q);
    if (!b) return std::nullopt;
    mpq_class r(*a, *b);
    r.canonicalize();
    return r;
}

// Radicands past this many bits (numerator times denominator^(q-1)) are
// not split: trial division stays cheap beside the rest of a decision.
inline constexpr std::size_t kMaxSplitRadicandBits = 4096;
// Primes below this bound are split off a radicand; a cofactor without
// such primes stays whole.
inline constexpr unsigned kSplitRadicalPrimeBound = 1u << 12;

const std::vector<unsigned>& small_primes() {
    static const std::vector<unsigned> primes = [] {
        std::vector<bool> composite(kSplitRadicalPrimeBound, false);
        std::vector<unsigned> out;
        for (unsigned i = 2; i < kSplitRadicalPrimeBound; ++i) {
            if (composite[i]) continue;
            out.push_back(i);
            for (unsigned j = i * i; j < kSplitRadicalPrimeBound; j += i) composite[j] = true;
        }
        return out;
    }();
    return primes;
}


SmallFactors small_factors(mpz_class m) {
    SmallFactors out;
    for (unsigned p : small_primes()) {
        if (m == 1) break;
        if (!mpz_divisible_ui_p(m.get_mpz_t(), p)) continue;
        mpz_class pz = p;
        out.primes.emplace_back(p, mpz_remove(m.get_mpz_t(), m.get_mpz_t(), pz.get_mpz_t()));
    }
    out.cofactor = std::move(m);
    return out;
}

std::optional<SplitRadical> split_radical(const mpq_class& b, std::uint32_t q) {
    if (sgn(b) <= 0 || q < 2) return std::nullopt;
    const mpz_class& den = b.get_den();
    std::size_t bits = mpz_sizeinbase(b.get_num_mpz_t(), 2) + mpz_sizeinbase(den.get_mpz_t(), 2) * (q - 1);
    if (bits > kMaxSplitRadicandBits) return std::nullopt;
    mpz_class m;
    mpz_pow_ui(m.get_mpz_t(), den.get_mpz_t(), q - 1);
    m *= b.get_num();
    SplitRadical out;
    mpz_class outside = 1;
    SmallFactors split = small_factors(std::move(m));
    for (const auto& [p, e] : split.primes) {
        mpz_class part;
        mpz_ui_pow_ui(part.get_mpz_t(), p, e / q);
        outside *= part;
        if (e % q != 0) out.factors.emplace_back(mpz_class(p), static_cast<std::uint32_t>(e % q));
    }
    if (split.cofactor != 1) {
        if (auto r = exact_root(split.cofactor, q)) outside *= *r;
        else out.factors.emplace_back(split.cofactor, 1);
    }
    out.coeff = mpq_class(outside, den);
    out.coeff.canonicalize();
    if (out.coeff == 1 && out.factors.size() == 1 && out.factors[0].second == 1) return std::nullopt;
    return out;
}


}  // namespace detail

// The principal q-th root e^(i·pi/q) of -1; the imaginary unit for q = 2.
// A canonical u that is a product of a rational c != 0, roots of positive
// rationals and one power of a unit root w = e^(i·pi/q) of an atom, as its
// modulus and angle: u = |c|·prod b^e·e^(i·pi·k) with k in (-1, 1], the
// roots b^e over rational exponents; a negative rational is |c|·e^(i·pi).
std::optional<ZeroState::Polar> ZeroState::unit_polar(ExprId u) const {
    Polar out;
    out.c = 1;
    int roots = 0;
    auto factor = [&](ExprId f) {
        if (auto v = as_number(f)) {
            out.c *= *v;
            return true;
        }
        std::int64_t p = 1;
        auto atom = [&](ExprId a) -> const AtomInfo* {
            const AtomInfo* info = atoms.find(a);
            return info == nullptr || info->root == 0 ? nullptr : info;
        };
        // A root is the node b^(1/q); its powers are powers of it.
        const AtomInfo* info = atom(f);
        if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(f)); pw != nullptr && info == nullptr) {
            const auto* n = std::get_if<kernel::Integer>(&pool.node(pw->exp));
            if (n == nullptr || !n->value.fits_slong_p()) return false;
            p = n->value.get_si();
            info = atom(pw->base);
        }
        if (info == nullptr) return false;
        if (info->unit_root) {
            out.k += mpq_class(p, info->root);
            ++roots;
            return true;
        }
        auto b = as_number(info->base);
        if (!b || sgn(*b) <= 0) return false;
        mpq_class e(p, info->root);
        e.canonicalize();
        out.roots.emplace_back(*b, e);
        return true;
    };
    if (const auto* m = std::get_if<kernel::Mul>(&pool.node(u))) {
        for (ExprId f : m->factors)
            if (!factor(f)) return std::nullopt;
    } else if (!factor(u)) {
        return std::nullopt;
    }
    if (roots > 1 || sgn(out.c) == 0) return std::nullopt;
    if (sgn(out.c) < 0) {
        out.c = -out.c;
        out.k += 1;
    }
    out.k.canonicalize();
    // Into (-1, 1]: k - 2·ceil((k - 1)/2).
    mpq_class shifted = (out.k - 1) / 2;
    mpz_class up;
    mpz_cdiv_q(up.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
    out.k -= 2 * mpq_class(up);
    out.k.canonicalize();
    return out;
}

ExprId ZeroState::unit_root(std::uint32_t q) {
    AtomInfo info;
    info.root = q;
    info.base = pool.integer(-1);
    info.unit_root = true;
    ExprId id = q == 2 ? pool.imaginary_unit()
                       : pool.pow(pool.integer(-1), pool.rational(1, static_cast<std::int32_t>(q)));
    return register_atom(id, info);
}

// Whether a canonical u is <= 0 for every real value of its symbols (in
// their domains): each term a nonpositive rational times factors that
// are nonnegative wherever defined, as even powers of real symbols or
// powers of nonnegative ones.
bool ZeroState::nonpositive(ExprId u) const {
    auto nonnegative_factor = [&](ExprId f) {
        ExprId s = f;
        std::optional<mpq_class> k = mpq_class(1);
        if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(f))) {
            s = pw->base;
            k = as_number(pw->exp);
        }
        const auto* sym = std::get_if<kernel::Symbol>(&pool.node(s));
        if (!k || k->get_den() != 1 || sym == nullptr || !sym->commutative || pool.is_imaginary_unit(s))
            return false;
        switch (sym->domain) {
            case kernel::Domain::Positive: return true;
            case kernel::Domain::NonNegative: return sgn(*k) > 0;
            case kernel::Domain::Complex: return false;
            default: return mpz_even_p(k->get_num_mpz_t()) != 0;
        }
    };
    auto terms = linear_terms(u, kMaxZeroTerms);
    if (!terms) return false;
    return std::all_of(terms->begin(), terms->end(), [&](const LinearTerm& t) {
        return sgn(t.c) <= 0 && std::all_of(t.mono.begin(), t.mono.end(), nonnegative_factor);
    });
}

Leaf ZeroState::read_power(ExprId base, ExprId exp, ExprId original_exp) {
    auto b = as_number(base);
    auto e = as_number(exp);
    if (e && e->get_den() == 1) {
        // An integer power: arithmetic when small; a power too large to
        // expand stays an atom of its own.
        const mpz_class& n = e->get_num();
        if (abs(n) <= kMaxZeroPowExponent) return rewrite_leaf(pool.pow(base, pool.number(*e)));
        if (b) {
            if (!n.fits_slong_p()) throw GiveUp{};
            return number_leaf(rational_pow(*b, n.get_si()));
        }
        return atom_leaf(register_atom(pool.pow(base, pool.number(*e)), AtomInfo{}));
    }
    if (e) {
        const mpz_class& p = e->get_num();
        const mpz_class& q = e->get_den();
        if (!q.fits_ulong_p() || q.get_ui() > kMaxZeroPowExponent || abs(p) > kMaxZeroPowExponent) {
            if (b && sgn(*b) == 0) throw GiveUp{};
            return atom_leaf(register_atom(pool.pow(base, pool.number(*e)), AtomInfo{}));
        }
        std::uint32_t qq = static_cast<std::uint32_t>(q.get_ui());
        std::int64_t pp = p.get_si();
        if (b) {
            if (sgn(*b) == 0) {
                if (pp <= 0) throw GiveUp{};
                return number_leaf(0);
            }
            if (auto r = exact_root(*b, qq)) return number_leaf(rational_pow(*r, pp));
            if (auto split = split_radical(*b, qq)) {
                // b^(p/q) = coeff^p · prod (f^(e/q))^p, each factor a radical of
                // its own that the split leaves whole.
                std::vector<ExprId> parts{pool.number(rational_pow(split->coeff, pp))};
                for (const auto& [f, e] : split->factors) {
                    mpq_class ex(mpz_class(e) * pp, mpz_class(qq));
                    ex.canonicalize();
                    parts.push_back(pool.pow(pool.number(mpq_class(f)), pool.number(ex)));
                }
                ExprId r = pool.mul(std::move(parts));
                prepare(r);
                return rewrite_leaf(r);
            }
            if (sgn(*b) < 0) {
                // The principal value (-a)^(p/q) = a^(p/q)·e^(i·pi·p/q).
                ExprId w = unit_root(qq);
                if (*b == -1) return atom_leaf(w, pp);
                ExprId r = pool.mul({pool.pow(pool.number(-*b), exp), pool.pow(w, pool.integer_i64(pp))});
                prepare(r);
                return rewrite_leaf(r);
            }
        }
        if (auto polar = b ? std::nullopt : unit_polar(base); polar && sgn(polar->k) != 0) {
            // The principal value (m·e^(i·pi·k))^(p/q) = m^(p/q)·e^(i·pi·k·p/q)
            // for m > 0 and k in (-1, 1]: ((-27)^(3/5))^(1/2) is
            // 27^(3/10)·e^(3·i·pi/10), no real number.
            mpq_class turns = polar->k * *e;
            turns.canonicalize();
            // One power per base, so that 3·3^(4/5) to the 1/2 is 3^(9/10).
            std::map<mpq_class, mpq_class> powers{{polar->c, *e}};
            for (const auto& [rb, re] : polar->roots) powers[rb] += re * *e;
            std::vector<ExprId> parts{pool.pow(pool.integer(-1), pool.number(turns))};
            for (auto& [rb, re] : powers) {
                re.canonicalize();
                parts.push_back(pool.pow(pool.number(rb), pool.number(re)));
            }
            ExprId r = pool.mul(std::move(parts));
            prepare(r);
            return rewrite_leaf(r);
        }
        if (!b && nonpositive(base)) {
            // The same principal value for a base -v with v >= 0 for
            // every value of its symbols, so that sqrt(-x^2 - 1) is
            // i·sqrt(x^2 + 1); at v = 0 both sides agree as well.
            ExprId r = pool.mul({pool.pow(pool.mul({pool.integer(-1), base}), exp),
                                 pool.pow(unit_root(qq), pool.integer_i64(pp))});
            prepare(r);
            return rewrite_leaf(r);
        }
        AtomInfo info;
        info.root = qq;
        info.base = base;
        ExprId t = register_atom(pool.pow(base, pool.rational(1, static_cast<std::int32_t>(qq))), info);
        return atom_leaf(t, pp);
    }
    if (b) {
        if (sgn(*b) == 0) throw GiveUp{};
        if (*b == 1) return number_leaf(1);
    }
    // A float or symbolic exponent: the power is its own atom, over the
    // canonical base and the exponent as written when it is a float.
    ExprId ex = pool.tag(original_exp) == Tag::Float ? original_exp : exp;
    return atom_leaf(register_atom(pool.pow(base, ex), AtomInfo{}));
}

const RatFn& ZeroState::Context::radical_base(ExprId t) {
    auto it = radical_bases_.find(t);
    if (it != radical_bases_.end()) return it->second;
    const AtomInfo& info = st_.atoms.info(t);
    RatFn b = info.partner == 0                  ? value_of(info.base)
              : info.kind == AtomInfo::Kind::Exp ? atom_power(info.partner, 1)
                                                 : add(constant(1), neg(power(atom_power(info.partner, 1), 2)));
    return radical_bases_.emplace(t, std::move(b)).first->second;
}

// p with every power t^k, k >= q, of a radical t written as
// t^(k mod q) b^(k div q), as out / den(b)^shift.
FlintMPoly ZeroState::Context::reduce_by(const FlintMPoly& p, ExprId t, std::uint64_t& shift) {
    shift = 0;
    std::size_t v = index_.at(t);
    std::uint32_t q = st_.atoms.info(t).root;
    if (fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(v), ctx_->raw()) < static_cast<slong>(q))
        return poly_copy(p);
    const RatFn& b = radical_base(t);
    slong deg = fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(v), ctx_->raw());
    std::uint64_t top = static_cast<std::uint64_t>(deg) / q;
    std::vector<FlintMPoly> parts;
    for (std::uint64_t a = 0; a <= top; ++a) parts.emplace_back(ctx_);
    std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1));
    slong n = fmpz_mpoly_length(p.raw(), ctx_->raw());
    for (slong i = 0; i < n; ++i) {
        flint::FlintInteger c;
        fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), i, ctx_->raw());
        fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), i, ctx_->raw());
        std::uint64_t a = exps[v] / q;
        exps[v] %= q;
        fmpz_mpoly_push_term_fmpz_ui(parts[a].raw(), c.raw(), exps.data(), ctx_->raw());
    }
    FlintMPoly out(ctx_);
    FlintMPoly num_pow = poly_const(ctx_, 1);
    std::vector<FlintMPoly> den_pows;
    den_pows.push_back(poly_const(ctx_, 1));
    for (std::uint64_t a = 1; a <= top; ++a) den_pows.push_back(poly_mul(den_pows.back(), b.den));
    for (std::uint64_t a = 0; a <= top; ++a) {
        st_.count();
        fmpz_mpoly_sort_terms(parts[a].raw(), ctx_->raw());
        fmpz_mpoly_combine_like_terms(parts[a].raw(), ctx_->raw());
        if (a > 0) num_pow = poly_mul(num_pow, b.num);
        if (is_zero(parts[a])) continue;
        out = poly_add(out, poly_mul(poly_mul(parts[a], num_pow), den_pows[top - a]));
    }
    shift = top;
    return out;
}

// p with every power of the unit root t = e^(i·pi/q) below the degree
// of its minimal polynomial, the cyclotomic polynomial of order 2q.
FlintMPoly ZeroState::Context::reduce_unit_root(const FlintMPoly& p, ExprId t, std::uint32_t q) {
    std::size_t v = index_.at(t);
    auto it = unit_relations_.find(t);
    if (it == unit_relations_.end()) {
        fmpz_poly_t phi;
        fmpz_poly_init(phi);
        fmpz_poly_cyclotomic(phi, 2 * static_cast<ulong>(q));
        FlintMPoly rel(ctx_);
        std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1), 0);
        for (slong k = fmpz_poly_degree(phi); k >= 0; --k) {
            if (fmpz_is_zero(fmpz_poly_get_coeff_ptr(phi, k))) continue;
            exps[v] = static_cast<flint::flint_ulong>(k);
            fmpz_mpoly_push_term_fmpz_ui(rel.raw(), fmpz_poly_get_coeff_ptr(phi, k), exps.data(), ctx_->raw());
        }
        fmpz_poly_clear(phi);
        fmpz_mpoly_sort_terms(rel.raw(), ctx_->raw());
        it = unit_relations_.emplace(t, std::move(rel)).first;
    }
    const FlintMPoly& rel = it->second;
    if (fmpz_mpoly_degree_si(p.raw(), static_cast<slong>(v), ctx_->raw()) <
        fmpz_mpoly_degree_si(rel.raw(), static_cast<slong>(v), ctx_->raw()))
        return poly_copy(p);
    st_.count(len_of(p));
    spend_mul(len_of(p) * len_of(rel));
    FlintMPoly quo(ctx_), rem(ctx_);
    fmpz_mpoly_divrem(quo.raw(), rem.raw(), p.raw(), rel.raw(), ctx_->raw());
    check_size(rem);
    return rem;
}

// Writes f with every radical below its degree q, then in lowest terms.
void ZeroState::Context::reduce(RatFn& f) {
    for (ExprId t : radicals_) {
        const AtomInfo& info = st_.atoms.info(t);
        if (info.unit_root && info.root > 2) {
            f.num = reduce_unit_root(f.num, t, info.root);
            f.den = reduce_unit_root(f.den, t, info.root);
            continue;
        }
        std::uint64_t sn = 0, sd = 0;
        FlintMPoly n = reduce_by(f.num, t, sn);
        FlintMPoly d = reduce_by(f.den, t, sd);
        if (sn != 0 || sd != 0) {
            const FlintMPoly& bd = radical_base(t).den;
            if (sn > sd) d = poly_mul(d, poly_pow(bd, sn - sd));
            if (sd > sn) n = poly_mul(n, poly_pow(bd, sd - sn));
        }
        f.num = std::move(n);
        f.den = std::move(d);
    }
    if (is_zero(f.den)) throw GiveUp{true};  // the denominator vanishes on the relations
    normalise(f);
}

}  // namespace quenlith::zero
