// The polynomial arithmetic of the normal form, under the work bounds of one
// decision.

#include "zero/state.hpp"

#include <algorithm>
#include <bit>

#include "base/cancel.hpp"
#include "flint/compat.hpp"
#include "flint/integer.hpp"

namespace quenlith::zero {

namespace detail {

// The running totals of the current thread's decision. While it is null nothing is summed up, but
// the limits on a single polynomial still apply.
thread_local ArithMeter* t_meter = nullptr;

// Charges work to the running total, so that many small products cannot add up without end.
// Cancellation is polled first, even when no meter is set.
void spend_mul(std::size_t work) {
    poll_cancel();
    if (t_meter == nullptr) return;
    t_meter->mul_work += work;
    if (t_meter->mul_work > kMaxZeroTotalMulWork) throw GiveUp{};
}

// Counts the terms of values that value_of stores. The total only grows here, so it bounds what
// one decision keeps, as spend_mul bounds what it computes.
void keep_terms(std::size_t terms) {
    poll_cancel();
    if (t_meter == nullptr) return;
    t_meter->kept_terms += terms;
    if (t_meter->kept_terms > kMaxZeroKeptTerms) throw GiveUp{};
}

// FLINT returns the bit count negated when some coefficient is negative; only the size matters
// here.
std::size_t bits_of(const FlintMPoly& p) {
    slong b = fmpz_mpoly_max_bits(p.raw());
    return static_cast<std::size_t>(b < 0 ? -b : b);
}

std::size_t len_of(const FlintMPoly& p) { return static_cast<std::size_t>(fmpz_mpoly_length(p.raw(), p.ctx()->raw())); }

bool is_zero(const FlintMPoly& p) { return fmpz_mpoly_is_zero(p.raw(), p.ctx()->raw()) != 0; }
bool is_one(const FlintMPoly& p) { return fmpz_mpoly_is_one(p.raw(), p.ctx()->raw()) != 0; }
bool is_const(const FlintMPoly& p) { return fmpz_mpoly_is_fmpz(p.raw(), p.ctx()->raw()) != 0; }

// The largest degree of one atom: read from the packed exponents, where the
// total degree sums each term's exponents in GMP integers (most of the time
// of a decision over long sums went there).
std::size_t atom_degree(const FlintMPoly& p) {
    // FLINT reports degree −1 for the zero polynomial, which must not reach the unsigned result.
    if (is_zero(p)) return 0;
    const fmpz_mpoly_ctx_struct* ctx = p.ctx()->raw();
    if (!fmpz_mpoly_degrees_fit_si(p.raw(), ctx)) throw GiveUp{};
    // At least one slot, so that max_element has something to point at when the context has no
    // variables.
    std::vector<slong> degs(static_cast<std::size_t>(std::max<slong>(ctx->minfo->nvars, 1)), 0);
    fmpz_mpoly_degrees_si(degs.data(), p.raw(), ctx);
    const slong d = *std::max_element(degs.begin(), degs.end());
    return static_cast<std::size_t>(d < 0 ? 0 : d);
}

// A bound on atom_degree from the width of the packed exponent fields,
// read without a pass over the terms.
std::size_t atom_degree_bound(const FlintMPoly& p) {
    // A field of b bits holds at most 2^b − 1, so 8 bits give 255. From 32 bits on the bound is
    // the largest size_t, which makes the callers fall back to the exact degree.
    const auto bits = p.raw()->bits;
    return bits < 32 ? (std::size_t{1} << bits) - 1 : std::numeric_limits<std::size_t>::max();
}

// Whether the degrees of a and b in one atom may sum past kMaxZeroDegree.
bool degrees_past_bound(const FlintMPoly& a, const FlintMPoly& b) {
    const std::size_t da = atom_degree_bound(a), db = atom_degree_bound(b);
    // The first test keeps kMaxZeroDegree − da from wrapping. When the cheap bounds already fit,
    // the exact pass over both polynomials is skipped.
    if (da <= kMaxZeroDegree && db <= kMaxZeroDegree - da) return false;
    return atom_degree(a) + atom_degree(b) > kMaxZeroDegree;
}

// Applied to results once they are built. The exact degree is read only if the bound from the
// field width is too large, as that bound may overshoot.
void check_size(const FlintMPoly& p) {
    if (len_of(p) > kMaxZeroTerms || bits_of(p) > kMaxZeroCoeffBits ||
        (atom_degree_bound(p) > kMaxZeroDegree && atom_degree(p) > kMaxZeroDegree))
        throw GiveUp{};
}

FlintMPoly poly_const(const std::shared_ptr<FlintMPolyCtx>& ctx, const mpz_class& v) {
    FlintMPoly r(ctx);
    flint::FlintInteger z = flint::FlintInteger::from_integer(v);
    fmpz_mpoly_set_fmpz(r.raw(), z.raw(), ctx->raw());
    return r;
}

FlintMPoly poly_copy(const FlintMPoly& a) {
    FlintMPoly r(a.ctx());
    fmpz_mpoly_set(r.raw(), a.raw(), a.ctx()->raw());
    return r;
}

// a*b, refused before FLINT allocates past the bounds.
FlintMPoly poly_mul(const FlintMPoly& a, const FlintMPoly& b) {
    const auto& ctx = a.ctx();
    FlintMPoly r(ctx);
    if (is_zero(a) || is_zero(b)) return r;
    std::size_t la = len_of(a), lb = len_of(b);
    // This limits a single product; spend_mul then charges the same amount to the total of the
    // decision.
    if (la * lb > kMaxZeroMulWork) throw GiveUp{};
    spend_mul(la * lb);
    // A coefficient of the product sums at most min(la, lb) partial products, so it needs the bits
    // of both factors plus those of that count. With 10 and 20 bits and 3 and 5 terms: 10 + 20 + 2
    // + 1 = 33.
    std::size_t bits = bits_of(a) + bits_of(b) + static_cast<std::size_t>(std::bit_width(std::min(la, lb))) + 1;
    if (bits > kMaxZeroCoeffBits || degrees_past_bound(a, b)) throw GiveUp{};
    fmpz_mpoly_mul(r.raw(), a.raw(), b.raw(), ctx->raw());
    check_size(r);
    return r;
}

// A sum walks the terms of both operands: sums kept adding into one value
// cost the square of its length, so they spend on the meter as products do.
FlintMPoly poly_add(const FlintMPoly& a, const FlintMPoly& b) {
    spend_mul(len_of(a) + len_of(b));
    FlintMPoly r(a.ctx());
    fmpz_mpoly_add(r.raw(), a.raw(), b.raw(), a.ctx()->raw());
    check_size(r);
    return r;
}

// Repeated squaring through poly_mul, so each step is checked against the bounds. For n = 5 result
// becomes a, base goes to a^2 and a^4, and result ends as a^5; n = 0 gives 1.
FlintMPoly poly_pow(const FlintMPoly& a, std::uint64_t n) {
    FlintMPoly result = poly_const(a.ctx(), 1);
    FlintMPoly base = poly_copy(a);
    while (n > 0) {
        if (n & 1) result = poly_mul(result, base);
        n >>= 1;
        // No square after the last bit: it would go unused and might alone pass a bound and end
        // the decision.
        if (n > 0) base = poly_mul(base, base);
    }
    return result;
}

FlintMPoly poly_divexact(const FlintMPoly& a, const FlintMPoly& b) {
    FlintMPoly q(a.ctx());
    // normalise divides by a common divisor, so a remainder means a broken invariant and is a
    // Panic, not the GiveUp of a bound that was reached.
    if (!fmpz_mpoly_divides(q.raw(), a.raw(), b.raw(), a.ctx()->raw())) throw Panic("zero decision: inexact division");
    return q;
}

// Lowest terms, positive leading coefficient of the denominator.
void normalise(RatFn& f) {
    const auto& ctx = f.num.ctx();
    // Zero is stored as 0/1 whatever its denominator was, so testing the numerator is enough to
    // recognise it.
    if (is_zero(f.num)) {
        f.den = poly_const(ctx, 1);
        return;
    }
    if (!is_one(f.den)) {
        FlintMPoly g(ctx);
        if (!fmpz_mpoly_gcd(g.raw(), f.num.raw(), f.den.raw(), ctx->raw())) throw GiveUp{};
        if (!is_one(g)) {
            f.num = poly_divexact(f.num, g);
            f.den = poly_divexact(f.den, g);
        }
    }
    // Term 0 is the leading one in the monomial order. Moving its sign up gives x/(−2·y) and
    // −x/(2·y) the same form, (−x)/(2·y).
    flint::FlintInteger lead;
    fmpz_mpoly_get_term_coeff_fmpz(lead.raw(), f.den.raw(), 0, ctx->raw());
    if (fmpz_sgn(lead.raw()) < 0) {
        fmpz_mpoly_neg(f.num.raw(), f.num.raw(), ctx->raw());
        fmpz_mpoly_neg(f.den.raw(), f.den.raw(), ctx->raw());
    }
}

mpz_class fmpz_value(const fmpz* v) { return flint::fmpz_to_mpz(v); }

// Bits of numerator and denominator together, the size that rational_pow scales by the exponent.
std::size_t rational_bits(const mpq_class& v) {
    return mpz_sizeinbase(v.get_num_mpz_t(), 2) + mpz_sizeinbase(v.get_den_mpz_t(), 2);
}

// v^n under the bit bound; 0^(negative) is undefined.
mpq_class rational_pow(const mpq_class& v, std::int64_t n) {
    // A zero base passes only with a positive exponent; 0^0 gives up just as a negative power
    // does.
    if (sgn(v) == 0) {
        if (n <= 0) throw GiveUp{};
        return 0;
    }
    // Adding 1 before the minus and again after it keeps the smallest int64 from overflowing: n =
    // −3 gives −(−2) + 1 = 3.
    std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    // Dividing the bound by m avoids an overflow in bits·m, and the test on m keeps that division
    // from being by 0.
    if (m != 0 && rational_bits(v) > kMaxZeroCoeffBits / m) throw GiveUp{};
    mpz_class p, q;
    mpz_pow_ui(p.get_mpz_t(), v.get_num_mpz_t(), m);
    mpz_pow_ui(q.get_mpz_t(), v.get_den_mpz_t(), m);
    mpq_class r = n < 0 ? mpq_class(q, p) : mpq_class(p, q);
    // A negative power swaps the parts and can leave a negative denominator: (−2/3)^(−3) starts as
    // 27/(−8) and becomes −27/8.
    r.canonicalize();
    return r;
}

}  // namespace detail

// Evaluates the DAG bottom-up with a stack of its own, so deep nesting does not use up the call
// stack. An entry is met twice: first it pushes the operands that have no value yet, then it is
// computed from them. values_ keeps each result, so a shared node is computed once.
RatFn ZeroState::Context::value_of(ExprId root) {
    // The bounds below are checked on an estimate of the whole
    // expansion first: a DAG such as r = r·r + r repeated has an
    // expansion far past them, reached only after the products
    // below the first that fails.
    Expansion policy{st_, identities_};
    if (poly::expansion_refusal(root, st_.pool, policy)) throw GiveUp{};
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        // Two parents may both push a node before it has a value; the later entry is dropped here.
        if (values_.contains(id)) {
            stack.pop_back();
            continue;
        }
        Shape s = st_.shape(id);
        if (!expanded) {
            stack.back().second = true;
            if (s == Shape::Arith) {
                st_.children(id, s, kids);
                for (ExprId k : kids)
                    if (!values_.contains(k)) stack.push_back({k, false});
            } else if (s == Shape::Leaf) {
                // A Rewrite leaf stands for another expression, which must have its value before
                // compute looks it up.
                const Leaf& l = st_.leaf(id);
                if (l.kind == Leaf::Kind::Rewrite && !values_.contains(l.rewrite))
                    stack.push_back({l.rewrite, false});
            }
            continue;
        }
        stack.pop_back();
        RatFn v = compute(id, s);
        // Charged before the value is stored, so one that passes the limit never enters values_.
        keep_terms(len_of(v.num) + len_of(v.den));
        values_.emplace(id, std::move(v));
    }
    return copy(values_.at(root));
}

// f as an expression when it holds no atom of the identities.
std::optional<ExprId> ZeroState::Context::plain_expr(const RatFn& f) {
    // poly_expr panics on an identity atom, so the degrees of numerator and denominator are
    // searched for one before to_expr is called.
    std::vector<slong> deg(std::max<std::size_t>(order_.size(), 1));
    for (const FlintMPoly* p : {&f.num, &f.den}) {
        fmpz_mpoly_degrees_si(deg.data(), p->raw(), ctx_->raw());
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (deg[i] > 0 && st_.is_virtual(order_[i])) return std::nullopt;
    }
    return to_expr(f);
}

ExprId ZeroState::Context::to_expr(const RatFn& f) {
    const ExprPool& pool = st_.pool;
    if (is_zero(f.num)) return pool.integer(0);
    // A constant denominator goes into the coefficients, so (x + 2)/4 is written as x/4 + 1/2
    // instead of a product with 4^(−1).
    if (is_const(f.den)) {
        flint::FlintInteger d;
        fmpz_mpoly_get_fmpz(d.raw(), f.den.raw(), ctx_->raw());
        return poly_expr(f.num, fmpz_value(d.raw()));
    }
    return pool.mul({poly_expr(f.num, 1), pool.pow(poly_expr(f.den, 1), pool.integer(-1))});
}

// Resolves an atom in a fixed order: its identity if identities are on, then 0 if it is a root of
// a zero base, and otherwise a power of its generator in the polynomial ring. The first two must
// come earlier, as a generator counts as a nonzero unknown.
RatFn ZeroState::Context::atom_power(ExprId atom, std::int64_t p) {
    if (identities_)
        if (const Identity* ident = st_.identity_of(atom)) {
            const RatFn& x = identity_value(atom, *ident);
            if (p < 0) add_divisor(atom, x.num);
            return power(x, p);
        }
    // A root of a base that this normal form reads as 0 is 0, as
    // sqrt(h^2) is for an h that is 0 only through an identity.
    if (const AtomInfo& info = st_.atoms.info(atom);
        p != 0 && info.root != 0 && !info.unit_root && info.partner == 0 && info.kind == AtomInfo::Kind::Node &&
        is_zero(radical_base(atom).num)) {
        // The same signal that power gives for a division by zero.
        if (p < 0) throw GiveUp{true};
        return constant(0);
    }
    std::size_t i = index_.at(atom);
    std::uint64_t m = p < 0 ? static_cast<std::uint64_t>(-(p + 1)) + 1 : static_cast<std::uint64_t>(p);
    // Tested before poly_pow, so an oversized exponent is refused without any multiplication.
    if (m > kMaxZeroDegree) throw GiveUp{};
    FlintMPoly g(ctx_);
    fmpz_mpoly_gen(g.raw(), static_cast<slong>(i), ctx_->raw());
    RatFn f{poly_pow(g, m), poly_const(ctx_, 1)};
    if (p < 0) {
        // The atom itself is passed as the divisor, not its power, since g^m is 0 exactly where g
        // is. This happens before the swap moves the power into the denominator.
        add_divisor(atom, g);
        std::swap(f.num, f.den);
    }
    reduce(f);
    return f;
}

// Works on one node and reads its operands from values_, so value_of must have stored them first.
RatFn ZeroState::Context::compute(ExprId id, Shape s) {
    const ExprPool& pool = st_.pool;
    if (s == Shape::Number) return constant(st_.number_value(id));
    if (s == Shape::Leaf) {
        const Leaf& l = st_.leaf(id);
        switch (l.kind) {
            case Leaf::Kind::Number: return constant(l.value);
            case Leaf::Kind::AtomPow: return atom_power(l.atom, l.power);
            case Leaf::Kind::Rewrite: {
                const RatFn& v = values_.at(l.rewrite);
                // A rewrite marked nonzero fails when its value turns out to be 0; otherwise its
                // numerator is noted as a divisor.
                if (l.nonzero) {
                    if (is_zero(v.num)) throw GiveUp{true};
                    add_divisor(l.rewrite, v.num);
                }
                return copy(v);
            }
        }
    }
    const ExprData& d = pool.node(id);
    if (const auto* a = std::get_if<kernel::Add>(&d)) {
        RatFn acc = constant(0);
        for (ExprId t : a->terms) acc = add(acc, values_.at(t));
        return acc;
    }
    if (const auto* m = std::get_if<kernel::Mul>(&d)) {
        RatFn acc = constant(1);
        for (ExprId f : m->factors) acc = mul(acc, values_.at(f));
        return acc;
    }
    const auto& p = std::get<kernel::Pow>(d);
    // std::get throws for anything but an Integer, so a power may count as Arith only when its
    // exponent is a literal Integer; the value must also fit a long.
    long n = std::get<kernel::Integer>(pool.node(p.exp)).value.get_si();
    // Noted before the inversion, because normalise can later cancel the base and leave no trace
    // of the division in the result.
    if (n < 0) add_divisor(p.base, values_.at(p.base).num);
    return power(values_.at(p.base), n);
}

// Equal denominators are kept as they are, which avoids three products. Adding numerators raises
// no degree, so normalise is enough there: 1/6 + 1/6 is 2/6 and then 1/3.
RatFn ZeroState::Context::add(const RatFn& a, const RatFn& b) {
    RatFn r{FlintMPoly(ctx_), FlintMPoly(ctx_)};
    if (fmpz_mpoly_equal(a.den.raw(), b.den.raw(), ctx_->raw())) {
        r.num = poly_add(a.num, b.num);
        r.den = poly_copy(a.den);
    } else {
        r.num = poly_add(poly_mul(a.num, b.den), poly_mul(b.num, a.den));
        r.den = poly_mul(a.den, b.den);
        // Cross products can lift a radical to its degree, as in
        // 1/sqrt(2) - sqrt(2)/2 = (2 - sqrt(2)^2)/(2·sqrt(2)).
        reduce(r);
        return r;
    }
    normalise(r);
    return r;
}

RatFn ZeroState::Context::mul(const RatFn& a, const RatFn& b) {
    RatFn r{poly_mul(a.num, b.num), poly_mul(a.den, b.den)};
    reduce(r);
    return r;
}

// Squares and multiplies through mul, so every intermediate is reduced before it can grow further.
// A negative n inverts once at the end, and n = 0 gives 1 for any a.
RatFn ZeroState::Context::power(const RatFn& a, long n) {
    std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
    RatFn r{poly_const(ctx_, 1), poly_const(ctx_, 1)};
    RatFn base = copy(a);
    while (m > 0) {
        if (m & 1) r = mul(r, base);
        m >>= 1;
        if (m > 0) base = mul(base, base);
    }
    if (n < 0) {
        if (is_zero(r.num)) throw GiveUp{true};  // a division by zero
        std::swap(r.num, r.den);
        // The swap can bring a negative sign into the denominator: −2/3 becomes 3/(−2), and
        // normalise turns that into −3/2.
        normalise(r);
    }
    return r;
}

// Writes p/den as a sum with one term per monomial, with den divided into each coefficient:
// 3·x^2·y over 6 becomes 1/2·x^2·y. den must not be 0.
ExprId ZeroState::Context::poly_expr(const FlintMPoly& p, const mpz_class& den) {
    const ExprPool& pool = st_.pool;
    std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1));
    std::vector<ExprId> terms;
    slong n = fmpz_mpoly_length(p.raw(), ctx_->raw());
    for (slong i = 0; i < n; ++i) {
        flint::FlintInteger c;
        fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), i, ctx_->raw());
        fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), i, ctx_->raw());
        mpq_class coeff(fmpz_value(c.raw()), den);
        coeff.canonicalize();
        std::vector<ExprId> factors;
        for (std::size_t v = 0; v < order_.size(); ++v) {
            if (exps[v] == 0) continue;
            if (st_.is_virtual(order_[v])) throw Panic("zero decision: an identity atom in a canonical expression");
            factors.push_back(exps[v] == 1 ? order_[v]
                                           : pool.pow(order_[v], pool.integer_i64(static_cast<std::int64_t>(exps[v]))));
        }
        // A coefficient of 1 is left out beside atoms, but a term without atoms needs it, or the
        // constant 1 would be an empty product.
        if (coeff != 1 || factors.empty()) factors.push_back(st_.pool.number(coeff));
        terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
    }
    if (terms.empty()) return pool.integer(0);
    return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace quenlith::zero
