/*
 * Holds sparse multivariate polynomials with integer coefficients and does their arithmetic. The
 * powers of all terms lie end to end in one shared array, and each term keeps its coefficient, its
 * hash and its slice of that array. Sums and products look a monomial up by hash, by a plain scan
 * while the list is short and through an open-addressing index after that, and then either update
 * the term found or push a new one. Cancelled terms stay listed under the zeros_ flag until
 * compact() removes them. Coefficients are raw fmpz words, so the polynomial itself must clear
 * them.
 */
#include "poly/sparse_poly.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/cancel.hpp"
#include "flint/integer.hpp"

namespace quenlith::poly {

namespace {

// The weight of a variable in a term's hash: exponent times weight, summed.
std::uint64_t weight(std::uint32_t var) {
    std::uint64_t z = var + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // The last bit makes the weight odd, so multiplying by it modulo 2^64 is invertible and two
    // different powers of one variable never share a hash.
    return (z ^ (z >> 31)) | 1;
}

// The hash is linear in the exponents, so the hash of a product is the wrapping sum of its
// factors' hashes; mul() uses this instead of hashing again. The empty monomial hashes to 0.
std::uint64_t hash_of(std::span<const SparsePoly::Power> p) {
    std::uint64_t h = 0;
    for (const auto& q : p) h += q.exp * weight(q.var);
    return h;
}

// The powers of a term being made: most terms hold a few variables.
using Scratch = absl::InlinedVector<SparsePoly::Power, 8>;

// The powers of the product of two terms into `out`; false when an
// exponent would pass 2^32 - 1.
bool merge(std::span<const SparsePoly::Power> a, std::span<const SparsePoly::Power> b, Scratch& out) {
    // Both lists must be in rising order of variable, and the result is then in that order too.
    // When false is returned, out holds only part of the product.
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].var == b[j].var) {
            const std::uint64_t e = std::uint64_t{a[i].exp} + b[j].exp;
            if (e > 0xFFFFFFFFull) return false;
            out.push_back({a[i].var, static_cast<std::uint32_t>(e)});
            ++i;
            ++j;
        } else if (a[i].var < b[j].var) {
            out.push_back(a[i++]);
        } else {
            out.push_back(b[j++]);
        }
    }
    // Lists are short: one power at a time costs less than a range insert.
    for (; i < a.size(); ++i) out.push_back(a[i]);
    for (; j < b.size(); ++j) out.push_back(b[j]);
    return true;
}

// The binary logarithm of |c|, with 0 for a zero coefficient. A large number is split into a
// fraction and an exponent because it may not fit a double: 2^100 gives 0.5 and 101, hence 101 - 1
// = 100.
double log2_abs(const fmpz* c) {
    if (fmpz_is_zero(c) || fmpz_is_pm1(c)) return 0;
    if (!COEFF_IS_MPZ(*c)) return std::log2(std::fabs(static_cast<double>(*c)));
    long e = 0;
    const double d = mpz_get_d_2exp(&e, COEFF_TO_PTR(*c));
    return static_cast<double>(e) + std::log2(std::fabs(d));
}

// Pairs of terms multiplied between two polls.
constexpr std::size_t kPollPairs = 4096;

}  // namespace

// Terms do not free their own numbers, so whatever drops a live term has to clear its coefficient.
SparsePoly::~SparsePoly() {
    for (Term& t : terms_) fmpz_clear(&t.coeff);
}

SparsePoly::SparsePoly(SparsePoly&& o) noexcept
    : terms_(std::move(o.terms_)), powers_(std::move(o.powers_)), index_(std::move(o.index_)), zeros_(o.zeros_) {
    // The numbers are this object's now, however the list moved.
    o.terms_.clear();
}

SparsePoly& SparsePoly::operator=(SparsePoly&& o) noexcept {
    if (this != &o) {
        // The old numbers must be freed before the list is replaced, as nothing would refer to
        // them afterwards.
        for (Term& t : terms_) fmpz_clear(&t.coeff);
        terms_ = std::move(o.terms_);
        o.terms_.clear();
        powers_ = std::move(o.powers_);
        index_ = std::move(o.index_);
        zeros_ = o.zeros_;
    }
    return *this;
}

// The powers are copied whole, so each term's start stays valid. The index is left out, and find()
// builds one again when it is needed.
SparsePoly SparsePoly::clone() const {
    SparsePoly r;
    r.powers_ = powers_;
    r.zeros_ = zeros_;
    r.terms_.reserve(terms_.size());
    for (const Term& t : terms_) {
        // The coefficient starts at 0 and is then set, because copying the word of a large fmpz
        // would leave two owners of one number.
        r.terms_.push_back(Term{0, t.hash, t.start, t.length});
        fmpz_set(&r.terms_.back().coeff, &t.coeff);
    }
    return r;
}

SparsePoly SparsePoly::constant(const mpz_class& c) {
    SparsePoly r;
    if (sgn(c) == 0) return r;
    r.push_term({}, 0);
    fmpz_set_mpz(&r.terms_.back().coeff, c.get_mpz_t());
    return r;
}

SparsePoly SparsePoly::power(std::uint32_t var, std::uint32_t exp) {
    SparsePoly r;
    const Power p{var, exp};
    // Exponent 0 gives the constant 1 with no powers, the same form constant() makes, so the two
    // compare equal in find().
    if (exp == 0) r.push_term({}, 0);
    else r.push_term({&p, 1}, hash_of({&p, 1}));
    fmpz_one(&r.terms_.back().coeff);
    return r;
}

// Adds a term with coefficient 0 that the caller fills in. It does not look for an equal monomial,
// so the caller must know that there is none.
void SparsePoly::push_term(std::span<const Power> p, std::uint64_t hash) {
    // Room is made before the term is listed: a rebuild enters the terms present at that moment,
    // so the new one goes in exactly once, through index_term().
    if (index_) index_room(terms_.size() + 1);
    powers_.reserve(powers_.size() + p.size());
    // A fresh term's coefficient is 0, which is fmpz's initialised value.
    terms_.push_back(Term{0, hash, static_cast<std::uint32_t>(powers_.size()), static_cast<std::uint32_t>(p.size())});
    for (const Power& q : p) powers_.push_back(q);
    if (index_) index_term(static_cast<std::uint32_t>(terms_.size() - 1));
}

namespace {
std::size_t home(std::uint64_t hash, std::size_t mask) {
    // The high half is folded in and the product's upper bits are used; the mask works because the
    // table size is a power of two.
    return static_cast<std::size_t>((hash ^ (hash >> 32)) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}
}  // namespace

// Keeps the table at most half full, so that every probe reaches an empty slot and ends. For 100
// terms the size goes 64, 128, 256. A slot holds the term number plus one, and 0 means empty.
void SparsePoly::index_room(std::size_t terms) {
    if (index_ && 2 * terms <= index_->slots.size()) return;
    std::size_t size = 64;
    while (size < 2 * terms) size *= 2;
    auto grown = std::make_unique<Index>();
    grown->slots.assign(size, 0);
    for (std::uint32_t t = 0; t < terms_.size(); ++t) {
        std::size_t i = home(terms_[t].hash, size - 1);
        while (grown->slots[i] != 0) i = (i + 1) & (size - 1);
        grown->slots[i] = t + 1;
    }
    index_ = std::move(grown);
}

void SparsePoly::index_term(std::uint32_t term) {
    const std::size_t mask = index_->slots.size() - 1;
    std::size_t i = home(terms_[term].hash, mask);
    while (index_->slots[i] != 0) i = (i + 1) & mask;
    index_->slots[i] = term + 1;
}

// Equal hashes are only a hint, and the powers decide. Terms whose coefficient has cancelled to
// zero are found as well, so a later addition reuses their entry.
std::optional<std::uint32_t> SparsePoly::find(std::span<const Power> p, std::uint64_t hash) {
    if (!index_ && terms_.size() <= kLinearTerms) {
        for (std::uint32_t t = 0; t < terms_.size(); ++t)
            if (terms_[t].hash == hash && std::ranges::equal(powers(t), p)) return t;
        return std::nullopt;
    }
    // Building for twice the present count leaves room to grow before the next rebuild.
    if (!index_) index_room(2 * terms_.size());
    const std::size_t mask = index_->slots.size() - 1;
    for (std::size_t i = home(hash, mask); index_->slots[i] != 0; i = (i + 1) & mask) {
        const std::uint32_t t = index_->slots[i] - 1;
        if (terms_[t].hash == hash && std::ranges::equal(powers(t), p)) return t;
    }
    return std::nullopt;
}

// Gives the highest exponent of each variable, in order of variable. Sorting puts the largest
// exponent first within a variable, so the first entry is kept: x^2·y and x^5 give x^5 and y.
// Terms with a zero coefficient count until compact() has run.
std::vector<SparsePoly::Power> SparsePoly::top() const {
    std::vector<Power> all(powers_.begin(), powers_.end());
    std::sort(all.begin(), all.end(), [](const Power& a, const Power& b) {
        return a.var != b.var ? a.var < b.var : a.exp > b.exp;
    });
    std::vector<Power> out;
    for (const Power& p : all)
        if (out.empty() || out.back().var != p.var) out.push_back(p);
    return out;
}

double SparsePoly::max_coefficient_log2() const {
    const fmpz* big = nullptr;
    for (const Term& t : terms_)
        if (big == nullptr || fmpz_cmpabs(&t.coeff, big) > 0) big = &t.coeff;
    return big == nullptr ? 0.0 : log2_abs(big);
}

void SparsePoly::reserve(std::size_t terms, std::size_t powers) {
    terms_.reserve(terms);
    powers_.reserve(powers);
    // An index that will be needed is made at its size at once.
    if (terms > kLinearTerms) index_room(terms);
}

// Terms that cancel are left in place, so the positions written to merged stay valid until the
// caller runs compact().
void SparsePoly::add(const SparsePoly& other, std::vector<std::uint32_t>* merged) {
    for (std::size_t t = 0; t < other.size(); ++t) {
        const fmpz* c = other.coefficient(t);
        if (fmpz_is_zero(c)) continue;
        const auto p = other.powers(t);
        if (auto at = find(p, other.terms_[t].hash)) {
            fmpz& mine = terms_[*at].coeff;
            fmpz_add(&mine, &mine, c);
            zeros_ = zeros_ || fmpz_is_zero(&mine);
            if (merged != nullptr) merged->push_back(*at);
        } else {
            push_term(p, other.terms_[t].hash);
            fmpz_set(&terms_.back().coeff, c);
        }
    }
}

// An equal monomial already in the list is not looked for, so the caller must append distinct
// ones.
void SparsePoly::append(std::span<const Power> p, const mpz_class& c) {
    push_term(p, hash_of(p));
    fmpz_set_mpz(&terms_.back().coeff, c.get_mpz_t());
    zeros_ = zeros_ || sgn(c) == 0;
}

void SparsePoly::append(std::span<const Power> p, const fmpz* c) {
    push_term(p, hash_of(p));
    fmpz_set(&terms_.back().coeff, c);
    zeros_ = zeros_ || fmpz_is_zero(c);
}

// Slides the remaining terms and their powers to the left, keeping their order. Slices lie in term
// order, so the write position never passes the powers still to be read. With lengths 2, 1, 3 and
// the middle term zero, the third slice moves from start 3 to start 2.
void SparsePoly::compact() {
    if (!zeros_) return;
    zeros_ = false;
    std::size_t kept = 0, at = 0;
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        Term& term = terms_[t];
        if (fmpz_is_zero(&term.coeff)) continue;  // a zero fmpz holds nothing to clear
        std::copy(powers_.begin() + term.start, powers_.begin() + term.start + term.length,
                  powers_.begin() + static_cast<std::ptrdiff_t>(at));
        term.start = static_cast<std::uint32_t>(at);
        at += term.length;
        terms_[kept++] = term;  // the word moves: its number is not copied
    }
    // The tail is dropped without clearing, since its numbers were either zero or now belong to
    // the entries moved down.
    terms_.resize(kept);
    powers_.resize(at);
    // Term positions have changed, so the slots of the old index would point at the wrong terms.
    index_.reset();
}

void SparsePoly::scale(const mpz_class& c) {
    flint::FlintInteger f;
    fmpz_set_mpz(f.raw(), c.get_mpz_t());
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        if (t % kPollPairs == kPollPairs - 1) poll_cancel();
        fmpz_mul(&terms_[t].coeff, &terms_[t].coeff, f.raw());
    }
}

// c must be nonzero and divide every coefficient, as fmpz_divexact does not check this; a nonzero
// content() is such a divisor.
void SparsePoly::divide_exact(const mpz_class& c) {
    flint::FlintInteger f;
    fmpz_set_mpz(f.raw(), c.get_mpz_t());
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        if (t % kPollPairs == kPollPairs - 1) poll_cancel();
        fmpz_divexact(&terms_[t].coeff, &terms_[t].coeff, f.raw());
    }
}

// The gcd starts from 0, so the first coefficient enters by its absolute value, and it stops early
// at 1: for 6, -9, 4 it goes 6, 3, 1. The zero polynomial gives 0.
mpz_class SparsePoly::content() const {
    flint::FlintInteger g;
    for (std::size_t t = 0; t < terms_.size() && !fmpz_is_one(g.raw()); ++t) {
        if (t % kPollPairs == kPollPairs - 1) poll_cancel();
        fmpz_gcd(g.raw(), g.raw(), &terms_[t].coeff);
    }
    mpz_class out;
    fmpz_get_mpz(out.get_mpz_t(), g.raw());
    return out;
}

// Gives nothing when an exponent of the product would pass 32 bits. Zero operands give the zero
// polynomial.
std::optional<SparsePoly> SparsePoly::mul(const SparsePoly& a, const SparsePoly& b) {
    SparsePoly r;
    if (a.is_zero() || b.is_zero()) return r;
    Scratch scratch;
    // By a single term the terms stay apart: no look-up is needed.
    if (a.size() == 1 || b.size() == 1) {
        const SparsePoly& many = a.size() == 1 ? b : a;
        const SparsePoly& one = a.size() == 1 ? a : b;
        const auto m = one.powers(0);
        const fmpz* c = one.coefficient(0);
        if (fmpz_is_zero(c)) return r;
        r.terms_.reserve(many.size());
        r.powers_.reserve(many.powers_.size() + many.size() * m.size());
        for (std::size_t t = 0; t < many.size(); ++t) {
            if (t % kPollPairs == kPollPairs - 1) poll_cancel();
            if (fmpz_is_zero(many.coefficient(t))) continue;
            if (!merge(many.powers(t), m, scratch)) return std::nullopt;
            r.push_term(scratch, many.terms_[t].hash + one.terms_[0].hash);
            fmpz_mul(&r.terms_.back().coeff, many.coefficient(t), c);
        }
        return r;
    }
    {
        // Room for every pair up to a bound; a product that collects much
        // grows no further than it needs.
        const std::size_t most = std::min<std::size_t>(a.size() * b.size(), std::size_t{1} << 16);
        const std::size_t width = (a.powers_.size() / a.size() + b.powers_.size() / b.size() + 1);
        r.reserve(most, most * width);
    }
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const fmpz* ca = a.coefficient(i);
        if (fmpz_is_zero(ca)) continue;
        const auto pa = a.powers(i);
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (++pairs % kPollPairs == 0) poll_cancel();
            const fmpz* cb = b.coefficient(j);
            if (fmpz_is_zero(cb)) continue;
            if (!merge(pa, b.powers(j), scratch)) return std::nullopt;
            const std::uint64_t h = a.terms_[i].hash + b.terms_[j].hash;
            if (auto at = r.find(scratch, h)) {
                fmpz& c = r.terms_[*at].coeff;
                fmpz_addmul(&c, ca, cb);
                // In (x + y)(x - y) the xy term reaches zero here. It stays listed because a later
                // pair may still add to it, and the flag makes the final compact() check each
                // coefficient.
                r.zeros_ = r.zeros_ || fmpz_is_zero(&c);
            } else {
                r.push_term(scratch, h);
                fmpz_mul(&r.terms_.back().coeff, ca, cb);
            }
        }
    }
    r.compact();
    return r;
}

// Gives term positions from the smallest to the largest, without moving the terms. With x before y
// the order is 1, y^3, x, xy, x^2.
std::vector<std::uint32_t> SparsePoly::lex_order() const {
    std::vector<std::uint32_t> order(size());
    std::iota(order.begin(), order.end(), 0u);
    auto less = [&](std::uint32_t x, std::uint32_t y) {
        const auto a = powers(x), b = powers(y);
        std::size_t i = 0, j = 0;
        while (true) {
            // A monomial that runs out first is the smaller one. Equal monomials give false, which
            // std::sort needs from a strict order.
            if (i == a.size()) return j != b.size();
            if (j == b.size()) return false;
            if (a[i].var == b[j].var) {
                if (a[i].exp != b[j].exp) return a[i].exp < b[j].exp;
                ++i;
                ++j;
            } else {
                // The one holding the smaller variable is the larger there.
                return a[i].var > b[j].var;
            }
        }
    };
    std::sort(order.begin(), order.end(), less);
    return order;
}

}  // namespace quenlith::poly
