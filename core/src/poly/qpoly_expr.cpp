/*
 * Converts expressions in a pool to polynomials or quotients of polynomials in x, and polynomials
 * back to expressions. The converters share walk_post_order, which computes each distinct node
 * once from its children's stored results, so deep or heavily shared expressions neither exhaust
 * the C++ stack nor repeat work. Degree and coefficient size are estimated from the operands
 * before a product or power is formed, and the finished value is measured again before it is
 * stored. Smaller helpers test whether an expression depends on x, fold constants to rationals and
 * split constant factors off a product.
 */
#include "poly/qpoly_expr.hpp"

#include "poly/limits.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/cancel.hpp"
#include "flint/poly.hpp"
#include "kernel/views.hpp"
#include "poly/expansion_size.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// Callers go on to read the value with get_si, which returns a long, so the value must fit a long
// and a long must have 64 bits.
bool fits_i64(const mpz_class& v) {
    return mpz_fits_slong_p(v.get_mpz_t()) != 0 && sizeof(long) == 8;
}

// The index of the one nonzero coefficient of p, or none: a monomial is
// multiplied and raised to powers by moving and scaling that coefficient.
std::optional<std::size_t> monomial_index(const QPoly& p) {
    // The zero polynomial has no nonzero coefficient and so gives none, just like a polynomial
    // with two or more terms.
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (sgn(p[i]) == 0) continue;
        if (at) return std::nullopt;
        at = i;
    }
    return at;
}

bool is_one(const QPoly& p) { return p.size() == 1 && p[0] == 1; }

bool integral(const QPoly& p) {
    for (const auto& c : p)
        if (mpz_cmp_ui(c.get_den_mpz_t(), 1) != 0) return false;
    return true;
}

// Below this length a product of integer polynomials is summed term by term;
// above it FLINT multiplies.
constexpr std::size_t kIntegerSchoolbookLength = 8;

// Copies numerators only, so p must have integer coefficients. The entries are written before the
// length is set, and the normalise step then strips leading zeros as FLINT requires.
void to_fmpz_poly(flint::FlintPoly& out, const QPoly& p) {
    fmpz_poly_struct* r = out.raw();
    fmpz_poly_fit_length(r, static_cast<slong>(p.size()));
    for (std::size_t i = 0; i < p.size(); ++i) fmpz_set_mpz(r->coeffs + i, p[i].get_num_mpz_t());
    _fmpz_poly_set_length(r, static_cast<slong>(p.size()));
    _fmpz_poly_normalise(r);
}

// a·b for polynomials with integer coefficients: their numerators are
// multiplied as integers, with no gcd per coefficient as rationals would take.
QPoly integer_product(const QPoly& a, const QPoly& b) {
    if (a.empty() || b.empty()) return {};
    // The entries start as 0/1 and only their numerators are written below, so each stays a
    // rational in lowest terms without canonicalize.
    QPoly r(a.size() + b.size() - 1);
    if (std::min(a.size(), b.size()) < kIntegerSchoolbookLength) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            poll_cancel();
            if (sgn(a[i]) == 0) continue;
            for (std::size_t j = 0; j < b.size(); ++j)
                mpz_addmul(r[i + j].get_num_mpz_t(), a[i].get_num_mpz_t(), b[j].get_num_mpz_t());
        }
    } else {
        flint::FlintPoly fa, fb;
        to_fmpz_poly(fa, a);
        to_fmpz_poly(fb, b);
        const flint::FlintPoly fr = flint::FlintPoly::mul(fa, fb);
        for (slong i = 0; i < fr.length(); ++i) fmpz_get_mpz(r[static_cast<std::size_t>(i)].get_num_mpz_t(), fr.raw()->coeffs + i);
    }
    return qpoly_trim(std::move(r));
}

// a·b. Sums and products in expressions mostly multiply by the denominator
// 1 or by a term c·x^k, which need no polynomial product, and otherwise
// mostly multiply integer polynomials.
QPoly times(const QPoly& a, const QPoly& b) {
    if (is_one(a)) return qpoly_trim(b);
    if (is_one(b)) return qpoly_trim(a);
    // Looks for a single-term factor, first in b and then in a; mono ends up pointing at it and
    // other at the remaining factor. If neither qualifies, the pointers are not used and the full
    // product is taken.
    const QPoly* mono = &b;
    const QPoly* other = &a;
    auto k = monomial_index(b);
    if (!k) {
        k = monomial_index(a);
        std::swap(mono, other);
    }
    if (!k) return integral(a) && integral(b) ? integer_product(a, b) : qpoly_mul(a, b);
    const QPoly o = qpoly_trim(*other);
    if (o.empty()) return {};
    const mpq_class& c = (*mono)[*k];
    // Shifts by k and scales by c: (1 + 2x)·3x^2 has o = {1, 2}, k = 2 and c = 3, giving {0, 0, 3,
    // 6}. A nonzero rational times a nonzero rational is nonzero, so the top entry stays nonzero
    // and no trim is needed.
    QPoly r(o.size() + *k);
    for (std::size_t i = 0; i < o.size(); ++i)
        if (sgn(o[i]) != 0) r[i + *k] = o[i] * c;
    return r;
}

// a + b into a: a sum of polynomial terms costs no copy of the sum so far
// at every term.
void add_into(QPoly& a, const QPoly& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        if (sgn(b[i]) != 0) a[i] += b[i];
    while (!a.empty() && sgn(a.back()) == 0) a.pop_back();
}

// p^n by squaring; the same value as n successive multiplications.
QPoly qpoly_pow_u64(const QPoly& p, std::uint64_t n) {
    if (n == 0) return qpoly_one();
    if (auto k = monomial_index(p)) {
        // Powers of a coprime numerator and denominator stay coprime, so the coefficient needs no
        // canonicalize. Callers must have bounded the degree and the size already, since this
        // allocates k·n + 1 entries.
        QPoly r(*k * n + 1);
        mpz_pow_ui(r.back().get_num_mpz_t(), p[*k].get_num_mpz_t(), static_cast<unsigned long>(n));
        mpz_pow_ui(r.back().get_den_mpz_t(), p[*k].get_den_mpz_t(), static_cast<unsigned long>(n));
        return r;
    }
    QPoly r = qpoly_one(), b = p;
    // For n = 5, binary 101, r becomes p, b goes through p^2 and p^4, and r ends as p^5. The test
    // on n before squaring skips a last square that would be larger than any needed.
    while (n > 0) {
        if (n & 1) r = times(r, b);
        n >>= 1;
        if (n > 0) b = times(b, b);
    }
    return r;
}

// Counts the zero polynomial as degree 0, so that degree sums and the casts to unsigned never meet
// -1.
std::int64_t deg_of(const QPoly& p) { return std::max<std::int64_t>(qpoly_degree(p), 0); }

bool too_large(const RatfnPair& r) {
    return qpoly_degree(r.first) > kMaxRatfnDegree || qpoly_degree(r.second) > kMaxRatfnDegree;
}

// Zero still counts as 2 bits, one for the numerator and one for the denominator, so a long vector
// of zeros is charged for its length.
double coeff_bits(const mpq_class& c) {
    return static_cast<double>(mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2));
}

double max_bits(const QPoly& p) {
    double best = 0;
    for (const auto& c : p) best = std::max(best, coeff_bits(c));
    return best;
}

double total_bits(const QPoly& p) {
    double sum = 0;
    for (const auto& c : p) sum += coeff_bits(c);
    return sum;
}

constexpr double kBitsLimit = static_cast<double>(kMaxRatfnConstantBits);

// Upper estimates of the total coefficient bits of a·b and p^n, from the
// operands alone, so the check comes before GMP allocates.
double product_bits(const QPoly& a, const QPoly& b) {
    if (a.empty() || b.empty()) return 0;
    // Charges la + lb - 1 coefficients, each with the widest entry of both factors plus room for
    // adding up to min(la, lb) products. For (1 + x)·(1 + x) that is 3·(2 + 2 + 1 + 1) = 18 bits,
    // while the product {1, 2, 1} takes 7.
    const double la = static_cast<double>(a.size()), lb = static_cast<double>(b.size());
    return (la + lb - 1) * (max_bits(a) + max_bits(b) + std::log2(std::min(la, lb)) + 1);
}

double power_bits(const QPoly& p, std::uint64_t n) {
    if (p.empty() || n == 0) return 0;
    // Works in double, so a huge exponent gives a huge estimate rather than wrapping round to a
    // small one. For (1 + x)^3 the estimate is (1·3 + 1)·3·(2 + 1) = 36 bits, against 10 for {1,
    // 3, 3, 1}.
    const double e = static_cast<double>(n);
    const double len = static_cast<double>(p.size());
    return (static_cast<double>(deg_of(p)) * e + 1) * e * (max_bits(p) + std::log2(len));
}

bool result_too_big(const RatfnPair& r) { return total_bits(r.first) + total_bits(r.second) > kBitsLimit; }

// For a power only the base is an operand; finish reads the exponent straight from the node as a
// literal integer. Other node kinds count as leaves.
std::vector<ExprId> operands(const ExprPool& pool, ExprId id) {
    const auto& d = pool.node(id);
    if (auto* a = std::get_if<kernel::Add>(&d)) return a->terms;
    if (auto* m = std::get_if<kernel::Mul>(&d)) return m->factors;
    if (auto* p = std::get_if<kernel::Pow>(&d)) return {p->base};
    return {};
}

// Visits the nodes below root once each, children before parents, on an
// explicit stack. expand(id, push) pushes the children id needs and
// finish(id) computes id into `done`; either returns false to stop the walk.
template <class Done, class Expand, class Finish>
bool walk_post_order(ExprId root, const Done& done, Expand&& expand, Finish&& finish) {
    // The flag tells whether a node's children have been pushed. A node is met first to push them
    // and again, once they are done, to be finished. In a·a the node a is pushed twice: the first
    // copy popped is computed, and the second is found in done and dropped. finish must store its
    // result, because parents look it up there.
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (done.contains(id)) {
            stack.pop_back();
            continue;
        }
        if (!expanded) {
            // Has to be set before expand runs, since after a push the top of the stack is a
            // child.
            stack.back().second = true;
            if (!expand(id, [&](ExprId c) {
                    if (!done.contains(c)) stack.push_back({c, false});
                }))
                return false;
            continue;
        }
        stack.pop_back();
        if (!finish(id)) return false;
    }
    return true;
}

// The nodes the conversion reads, as the estimate of the expansion reads
// them; it stops at any other node, and refuses a product, power or sum
// whose degree passes the bound.
struct RatfnDegrees {
    using Refusal = RatfnFailure;
    // Passed to expansion_refusal, which asks for the role of a node and for a verdict on each
    // estimated degree. Degrees arrive as doubles, so the sums and products taken here cannot
    // wrap.
    const ExprPool& pool;
    ExprId x;

    // Looks at one node only, not at its operands. A power qualifies by its exponent alone, which
    // must be a literal integer and may be negative.
    bool readable(ExprId id) const {
        const auto& node = pool.node(id);
        if (id == x) return true;
        // Integers of any size: the size bounds judge them with the rest.
        if (std::holds_alternative<kernel::Integer>(node)) return true;
        if (auto* p = std::get_if<kernel::Pow>(&node)) {
            auto* ex = std::get_if<kernel::Integer>(&pool.node(p->exp));
            return ex != nullptr && fits_i64(ex->value);
        }
        return std::holds_alternative<kernel::Rational>(node) || std::holds_alternative<kernel::Add>(node) ||
               std::holds_alternative<kernel::Mul>(node);
    }
    // The test against x comes before the node kind is looked at, so x itself is an atom whatever
    // kind of node it is. Numbers hand over the log2 of their numerator and denominator, and an
    // Integer also says whether it is zero.
    ExpansionRole role(ExprId id) const {
        if (!readable(id)) return ExpansionRole::stop();
        if (id == x) return ExpansionRole::atom(id);
        const auto& node = pool.node(id);
        if (auto* n = std::get_if<kernel::Integer>(&node))
            return ExpansionRole::number(log2_abs(n->value), 0, sgn(n->value) == 0);
        if (auto* q = std::get_if<kernel::Rational>(&node))
            return ExpansionRole::number(log2_abs(q->value.get_num()), log2_abs(q->value.get_den()));
        return ExpansionRole::arith();
    }
    static std::optional<RatfnFailure> past(double degree) {
        if (degree > static_cast<double>(kMaxRatfnDegree)) return RatfnFailure::DegreeTooLarge;
        return std::nullopt;
    }
    std::optional<RatfnFailure> sum(const TermShape& s) const { return past(s.degree); }
    std::optional<RatfnFailure> product(const TermShape& a, const TermShape& b) const {
        return past(a.degree + b.degree);
    }
    std::optional<RatfnFailure> power(const TermShape& a, std::uint64_t k) const {
        return past(a.degree * static_cast<double>(k));
    }
};

}  // namespace

// Returns numerator and denominator without cancelling common factors: a product node holding x
// and x^-1 gives x over x. Callers that need lowest terms must reduce the pair themselves.
std::expected<RatfnPair, RatfnFailure> expr_to_ratfn_checked(ExprId e, ExprId x, const ExprPool& pool) {
    // The degree is estimated over the shared DAG first: r = r·r + r nested
    // deep is refused at once, not after every product below the first one
    // past the bound. The estimate ends at the first node the conversion
    // does not read; past a refusal such a node may still follow, and the
    // conversion then says which failure it meets first.
    {
        RatfnDegrees degrees{pool, x};
        if (auto refusal = expansion_refusal(e, pool, degrees))
            if (!kernel::any_node(pool, e, [&](ExprId id) { return !degrees.readable(id); }))
                return std::unexpected(*refusal);
    }
    // Expressions may be deeper than the C++ stack, and shared subexpressions
    // are converted once.
    SafeHashMap<ExprId, RatfnPair> done;
    RatfnFailure failure = RatfnFailure::NotRational;
    // Records the reason and returns false, which stops the walk; the reason is read once the walk
    // has returned.
    auto fail = [&](RatfnFailure f) {
        failure = f;
        return false;
    };
    // x is never opened up, so it may itself be a compound expression.
    auto expand = [&](ExprId id, auto&& push) {
        if (id != x)
            for (ExprId c : operands(pool, id)) push(c);
        return true;
    };
    auto finish = [&](ExprId id) {
        RatfnPair out;
        const auto& node = pool.node(id);
        if (id == x) {
            out = {QPoly{0, 1}, qpoly_one()};
        } else if (auto* n = std::get_if<kernel::Integer>(&node)) {
            // Integer 0 is stored as {0}, not as the empty normal form. Zero tests on these pairs
            // therefore use qpoly_degree, which gives -1 for both.
            out = {QPoly{mpq_class(n->value)}, qpoly_one()};
        } else if (auto* q = std::get_if<kernel::Rational>(&node)) {
            out = {QPoly{q->value}, qpoly_one()};
        } else if (auto* a = std::get_if<kernel::Add>(&node)) {
            // Adds the terms one by one as a/b + c/d = (a·d + c·b)/(b·d), starting from 0/1. For
            // 1/x + 1/(x + 1) the numerator is (1 + x) + x = 1 + 2x and the denominator is x +
            // x^2.
            out = {QPoly{}, qpoly_one()};
            for (ExprId t : a->terms) {
                const RatfnPair& c = done.at(t);
                // Both cross products and the new denominator are judged from degrees alone,
                // before any of them is formed.
                if (deg_of(out.second) + deg_of(c.second) > kMaxRatfnDegree ||
                    std::max(deg_of(out.first) + deg_of(c.second), deg_of(c.first) + deg_of(out.second)) >
                        kMaxRatfnDegree)
                    return fail(RatfnFailure::DegreeTooLarge);
                if (product_bits(out.first, c.second) + product_bits(c.first, out.second) +
                        product_bits(out.second, c.second) >
                    kBitsLimit)
                    return fail(RatfnFailure::SizeTooLarge);
                // With both denominators 1 the numerators can be added in place. This keeps a long
                // polynomial sum from rebuilding its running total for every term.
                if (is_one(out.second) && is_one(c.second)) add_into(out.first, c.first);
                else out = {qpoly_add(times(out.first, c.second), times(c.first, out.second)), times(out.second, c.second)};
            }
        } else if (auto* m = std::get_if<kernel::Mul>(&node)) {
            // Numerators and denominators are multiplied separately, so each has its own degree
            // test, while the size limit covers the two together.
            out = {qpoly_one(), qpoly_one()};
            for (ExprId f : m->factors) {
                const RatfnPair& c = done.at(f);
                if (deg_of(out.first) + deg_of(c.first) > kMaxRatfnDegree ||
                    deg_of(out.second) + deg_of(c.second) > kMaxRatfnDegree)
                    return fail(RatfnFailure::DegreeTooLarge);
                if (product_bits(out.first, c.first) + product_bits(out.second, c.second) > kBitsLimit)
                    return fail(RatfnFailure::SizeTooLarge);
                out = {times(out.first, c.first), times(out.second, c.second)};
            }
        } else if (auto* p = std::get_if<kernel::Pow>(&node)) {
            auto* ex = std::get_if<kernel::Integer>(&pool.node(p->exp));
            if (ex == nullptr || !fits_i64(ex->value)) return fail(RatfnFailure::NotRational);
            const std::int64_t n = ex->value.get_si();
            const RatfnPair& b = done.at(p->base);
            // Subtracting in unsigned arithmetic gives the magnitude even for the least 64-bit
            // integer, whose negation does not fit a signed value. An exponent of 0 leaves mag =
            // 0, and both powers below become 1.
            const std::uint64_t mag = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
            const QPoly* top = &b.first;
            const QPoly* bot = &b.second;
            if (n < 0) {
                // A zero base has no reciprocal, so a negative exponent on it is refused before
                // numerator and denominator are swapped.
                if (qpoly_degree(b.first) < 0) return fail(RatfnFailure::NotRational);
                std::swap(top, bot);
            }
            const std::uint64_t dmax = static_cast<std::uint64_t>(std::max(deg_of(*top), deg_of(*bot)));
            // Dividing the bound avoids the product mag·dmax, which could overflow. If the bound
            // were 100, a base of degree 3 could be raised to at most 33. A constant base has dmax
            // = 0 and is limited by the size test alone.
            if (dmax > 0 && mag > static_cast<std::uint64_t>(kMaxRatfnDegree) / dmax)
                return fail(RatfnFailure::DegreeTooLarge);
            if (power_bits(*top, mag) + power_bits(*bot, mag) > kBitsLimit)
                return fail(RatfnFailure::SizeTooLarge);
            out = {qpoly_pow_u64(*top, mag), qpoly_pow_u64(*bot, mag)};
        } else {
            return fail(RatfnFailure::NotRational);
        }
        // Measures the real result, cancellation included. For a bare number, which passes none of
        // the estimates above, this is where its size is judged.
        if (too_large(out)) return fail(RatfnFailure::DegreeTooLarge);
        if (result_too_big(out)) return fail(RatfnFailure::SizeTooLarge);
        done.emplace(id, std::move(out));
        return true;
    };
    if (!walk_post_order(e, done, expand, finish)) return std::unexpected(failure);
    return std::move(done.at(e));
}

// For callers that only need to know whether the conversion worked; the reason for a failure is
// dropped.
std::optional<RatfnPair> expr_to_ratfn(ExprId e, ExprId x, const ExprPool& pool) {
    auto r = expr_to_ratfn_checked(e, x, pool);
    if (!r) return std::nullopt;
    return std::move(*r);
}

// The memo carries answers from one query to the next. Callers here keep one memo for a single x
// and pool and pass it to each query.
bool is_free_of_memo(ExprId e, ExprId x, const ExprPool& pool, FreeMemo& memo) {
    return kernel::free_of(pool, e, x, kernel::Through::Every, kernel::Binders::Ignore, memo);
}

namespace {

std::uint64_t bits_of(const mpq_class& q) {
    return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

const kernel::Integer* integer_node(const ExprPool& pool, ExprId id) {
    return std::get_if<kernel::Integer>(&pool.node(id));
}

// b^n within kMaxRatfnConstantBits, or none; the size is judged before the
// power is formed.
std::optional<mpq_class> bounded_power(const mpq_class& b, std::int64_t n) {
    // The order of the cases matters: n = 0 gives 1 even for base 0, and after that a zero base
    // gives 0 for a positive exponent and none for a negative one.
    if (n == 0) return mpq_class(1);
    if (sgn(b) == 0) {
        if (n < 0) return std::nullopt;
        return mpq_class(0);
    }
    const std::uint64_t mag = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // Powers of 1 and -1 never grow, so any exponent is accepted; for -1 the parity of mag decides
    // the sign, as in (-1)^7 = -1.
    if (b.get_den() == 1 && (b.get_num() == 1 || b.get_num() == -1))
        return mpq_class((b.get_num() == -1 && (mag & 1)) ? -1 : 1);
    // Every other rational has |log2| of numerator plus denominator at least 1.
    if (static_cast<double>(mag) * log2_abs(b) > static_cast<double>(kMaxRatfnConstantBits)) return std::nullopt;
    mpz_class num, den;
    mpz_pow_ui(num.get_mpz_t(), b.get_num_mpz_t(), static_cast<unsigned long>(mag));
    mpz_pow_ui(den.get_mpz_t(), b.get_den_mpz_t(), static_cast<unsigned long>(mag));
    // A negative exponent swaps the two parts, which can put the sign in the denominator:
    // (-2/3)^-3 forms 27/-8, and canonicalize turns it into -27/8.
    mpq_class r(n < 0 ? den : num, n < 0 ? num : den);
    r.canonicalize();
    return r;
}

}  // namespace

bool is_free_of(ExprId e, ExprId x, const ExprPool& pool) {
    FreeMemo memo;
    return is_free_of_memo(e, x, pool, memo);
}

bool depends_on(ExprId e, ExprId x, const ExprPool& pool) { return !is_free_of(e, x, pool); }

// Reads integers, rationals, products, and powers with a literal integer exponent. Any other node,
// a sum included, ends the walk with none.
std::optional<mpq_class> constant_to_rational(ExprId e, const ExprPool& pool) {
    SafeHashMap<ExprId, mpq_class> done;
    auto expand = [&](ExprId id, auto&& push) {
        const auto& node = pool.node(id);
        if (auto* m = std::get_if<kernel::Mul>(&node)) {
            for (ExprId f : m->factors) push(f);
        } else if (auto* p = std::get_if<kernel::Pow>(&node)) {
            push(p->base);
        }
        return true;
    };
    auto finish = [&](ExprId id) {
        const auto& node = pool.node(id);
        mpq_class out;
        if (auto* n = std::get_if<kernel::Integer>(&node)) {
            if (mpz_sizeinbase(n->value.get_mpz_t(), 2) > kMaxRatfnConstantBits) return false;
            out = mpq_class(n->value);
        } else if (auto* q = std::get_if<kernel::Rational>(&node)) {
            out = q->value;
        } else if (auto* m = std::get_if<kernel::Mul>(&node)) {
            out = 1;
            for (ExprId f : m->factors) {
                const mpq_class& v = done.at(f);
                // out starts as 1, which counts as 2 bits; the extra 2 keeps that starting value
                // from using up part of the first factor's allowance.
                if (bits_of(out) + bits_of(v) > kMaxRatfnConstantBits + 2) return false;
                out *= v;
            }
        } else if (auto* p = std::get_if<kernel::Pow>(&node)) {
            const kernel::Integer* ex = integer_node(pool, p->exp);
            if (ex == nullptr || !fits_i64(ex->value)) return false;
            auto r = bounded_power(done.at(p->base), ex->value.get_si());
            if (!r) return false;
            out = std::move(*r);
        } else {
            return false;
        }
        done.emplace(id, std::move(out));
        return true;
    };
    if (!walk_post_order(e, done, expand, finish)) return std::nullopt;
    return done.at(e);
}

// Subexpressions free of x are not walked but folded whole by constant_to_rational, so a constant
// it cannot read makes the conversion fail. Unlike expr_to_ratfn, this gives none for a negative
// power of anything containing x.
std::optional<QPoly> expr_to_qpoly(ExprId e, ExprId x, const ExprPool& pool) {
    FreeMemo free_memo;
    auto is_free = [&](ExprId id) { return is_free_of_memo(id, x, pool, free_memo); };
    // A power of a polynomial factor is multiplied out when its exponent is a
    // non-negative Integer; the degree and size bounds are judged before.
    auto power_exponent = [&](const kernel::Pow& p) -> std::optional<std::uint64_t> {
        // An exponent past the degree bound is refused here, which also keeps the value small
        // enough for get_ui to return it exactly.
        const kernel::Integer* n = integer_node(pool, p.exp);
        if (n == nullptr || sgn(n->value) < 0 || n->value > kMaxRatfnDegree) return std::nullopt;
        return n->value.get_ui();
    };
    SafeHashMap<ExprId, QPoly> done;
    auto expand = [&](ExprId id, auto&& push) {
        if (id == x || is_free(id)) return true;
        const auto& node = pool.node(id);
        if (auto* a = std::get_if<kernel::Add>(&node)) {
            for (ExprId t : a->terms) push(t);
        } else if (auto* m = std::get_if<kernel::Mul>(&node)) {
            // Constant factors are not pushed, so finish must convert them itself and not look
            // them up in done. Terms of a sum are all pushed, constant or not.
            for (ExprId f : m->factors)
                if (!is_free(f)) push(f);
        } else if (auto* p = std::get_if<kernel::Pow>(&node)) {
            if (!power_exponent(*p)) return false;
            push(p->base);
        } else {
            return false;
        }
        return true;
    };
    auto finish = [&](ExprId id) {
        const auto& node = pool.node(id);
        QPoly out;
        if (id == x) {
            out = QPoly{0, 1};
        } else if (is_free(id)) {
            auto c = constant_to_rational(id, pool);
            if (!c) return false;
            out = qpoly_trim(QPoly{*c});
        } else if (auto* a = std::get_if<kernel::Add>(&node)) {
            for (ExprId t : a->terms) out = qpoly_add(out, done.at(t));
        } else if (auto* m = std::get_if<kernel::Mul>(&node)) {
            // Constants are gathered in coeff and applied once at the end, so the polynomial
            // products do not carry them. For (1/2)·x·(x + 3)·4, coeff ends as 2, out as {0, 3,
            // 1}, and the result is {0, 6, 2}.
            mpq_class coeff = 1;
            out = qpoly_one();
            for (ExprId f : m->factors) {
                if (is_free(f)) {
                    auto c = constant_to_rational(f, pool);
                    if (!c || bits_of(coeff) + bits_of(*c) > kMaxRatfnConstantBits + 2) return false;
                    coeff *= *c;
                    continue;
                }
                const QPoly& v = done.at(f);
                if (deg_of(out) + deg_of(v) > kMaxRatfnDegree || product_bits(out, v) > kBitsLimit) return false;
                out = times(out, v);
            }
            out = qpoly_scale(out, coeff);
        } else {
            const auto& p = std::get<kernel::Pow>(node);
            // The exponent can be read without a test because expand has already stopped the walk
            // at any power without a usable one.
            const std::uint64_t n = *power_exponent(p);
            const QPoly& b = done.at(p.base);
            const std::uint64_t d = static_cast<std::uint64_t>(deg_of(b));
            if ((d > 0 && n > static_cast<std::uint64_t>(kMaxRatfnDegree) / d) || power_bits(b, n) > kBitsLimit)
                return false;
            out = qpoly_trim(qpoly_pow_u64(b, n));
        }
        // Sums have no estimate of their own and are judged here. Their degree needs no test,
        // since adding never raises it above that of the largest term.
        if (total_bits(out) > kBitsLimit) return false;
        done.emplace(id, std::move(out));
        return true;
    };
    if (!walk_post_order(e, done, expand, finish)) return std::nullopt;
    return done.at(e);
}

// Returns (c, v) with e = c·v and c free of x. Only the top product is split, so 2·a·x·sin(x)
// gives 2·a and x·sin(x), while any other node goes whole to one side with 1 on the other.
std::pair<ExprId, ExprId> split_constant_factor(ExprId e, ExprId x, const ExprPool& pool) {
    const ExprId one = pool.integer(1);
    FreeMemo memo;
    const auto* m = std::get_if<kernel::Mul>(&pool.node(e));
    if (m == nullptr) {
        if (is_free_of_memo(e, x, pool, memo)) return {e, one};
        return {one, e};
    }
    std::vector<ExprId> constant, variable;
    for (ExprId f : m->factors) (is_free_of_memo(f, x, pool, memo) ? constant : variable).push_back(f);
    // With nothing to split off, e itself is returned instead of an equal product built again.
    if (constant.empty()) return {one, e};
    auto join = [&](std::vector<ExprId>& v) {
        if (v.empty()) return one;
        if (v.size() == 1) return v[0];
        return pool.mul(std::move(v));
    };
    ExprId c = join(constant);
    return {c, join(variable)};
}

// A literal 1 returns e unchanged, so no product node is requested for it.
ExprId mul_by_coeff(ExprId c, ExprId e, const ExprPool& pool) {
    if (const kernel::Integer* n = integer_node(pool, c); n != nullptr && n->value == 1) return e;
    return pool.mul({c, e});
}

// Builds terms from the constant upwards: {3, 0, 1} gives the terms 3 and x^2. The constant is
// pushed without a power of x, a coefficient of 1 is left out, and a single term is returned bare
// rather than wrapped in a sum.
ExprId qpoly_to_expr(const QPoly& p0, ExprId x, const ExprPool& pool) {
    QPoly p = qpoly_trim(p0);
    if (p.empty()) return pool.integer(0);
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const mpq_class& c = p[i];
        if (c == 0) continue;
        if (i == 0) {
            terms.push_back(pool.number(c));
            continue;
        }
        ExprId mono = i == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
        terms.push_back(c == 1 ? mono : pool.mul({pool.number(c), mono}));
    }
    if (terms.size() == 1) return terms[0];
    return pool.add(std::move(terms));
}

}  // namespace quenlith::poly
