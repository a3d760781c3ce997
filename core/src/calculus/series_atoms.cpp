/*
 * Does truncated power series arithmetic in which each coefficient is a polynomial in a few atoms
 * with rational coefficients. A value is held as a list of entries, each a monomial of the atoms
 * with a rational series beside it, in strictly decreasing monomial order. Most operations work
 * entry by entry or pair by pair on the rational series, merge equal monomials and drop series
 * that vanish. Inverse, exponential, sine, logarithm and rational power build a list of rational
 * numbers and hand it to the composition, which runs on products and sums. An exceeded bound
 * yields an empty optional, while a broken precondition panics.
 */
#include "calculus/series_atoms.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "base/panic.hpp"

namespace quenlith::calculus {

namespace {

using flint::MQBudget;
using flint::MQContext;
using flint::MQPoly;
using flint::QSeries;
using Terms = std::vector<std::pair<AtomMonomial, mpq_class>>;

// Guards conditions the caller must keep, so a failure panics instead of returning nothing as an
// exceeded budget does.
void require(bool ok, const char* what) {
    if (!ok) panic(std::string("AtomSeries: ") + what);
}

// Rounds up: 4 gives 2 and 5 gives 3. Both 0 and 1 give 1, so the result is never zero.
std::uint64_t log2_ceil(std::uint64_t n) { return n <= 1 ? 1 : static_cast<std::uint64_t>(std::bit_width(n - 1)); }

// Strict order for every sort, merge and search of entries here; the largest monomial comes first.
bool greater(const AtomMonomial& a, const AtomMonomial& b) { return a > b; }

// a·b, or nothing past the degree bound.
bool monomial_product(const AtomMonomial& a, const AtomMonomial& b, std::uint64_t max_degree, AtomMonomial& out) {
    // Exponents are added in 64 bits, so the sum cannot wrap before it is compared with the bound
    // and with the 16 bits it is stored in. When the result is false, out may be partly written
    // and must not be read.
    for (std::size_t i = 0; i < kMaxAtoms; ++i) {
        const std::uint64_t d = std::uint64_t{a[i]} + b[i];
        if (d > max_degree || d > std::numeric_limits<std::uint16_t>::max()) return false;
        out[i] = static_cast<std::uint16_t>(d);
    }
    return true;
}

// The largest single exponent, not the total degree: exponents 2 and 3 give 3.
std::uint64_t monomial_degree(const AtomMonomial& m) {
    return *std::max_element(m.begin(), m.end());
}

// The terms of a polynomial of the atoms, in decreasing order of their
// monomials, as the series keeps them.
Terms atom_terms(const MQPoly& p) {
    Terms t;
    const std::size_t n = p.terms();
    if (n == 0) return t;
    t.reserve(n);
    std::array<flint::flint_ulong, kMaxAtoms> e{};
    for (std::size_t i = 0; i < n; ++i) {
        p.term_exponents(i, e);
        AtomMonomial m{};
        for (std::size_t k = 0; k < kMaxAtoms; ++k) {
            // Stops an exponent too large for the 16-bit slot from being cut silently, which would
            // turn it into another monomial.
            require(e[k] <= std::numeric_limits<std::uint16_t>::max(), "exponent out of range");
            m[k] = static_cast<std::uint16_t>(e[k]);
        }
        t.push_back({m, p.term_coefficient(i)});
    }
    return t;
}

// Admits a product of polynomials of these sizes as MQPoly::mul does.
bool admit(std::uint64_t terms_a, std::uint64_t degree_a, std::uint64_t bits_a, std::uint64_t terms_b,
           std::uint64_t degree_b, std::uint64_t bits_b, MQBudget& budget) {
    // A coefficient of the product sums at most min(terms_a, terms_b) products, and the logarithm
    // allows for the carries of that sum. With 3 and 5 terms it adds log2_ceil(4) = 2 bits. The
    // charge comes last, so a product refused by the degree or bit bound costs nothing.
    const flint::MQBounds& bd = budget.bounds();
    if (degree_a + degree_b > bd.degree) return false;
    if (bits_a + bits_b + log2_ceil(std::min(terms_a, terms_b) + 1) > bd.bits) return false;
    return budget.charge(terms_a, terms_b, bits_a + bits_b);
}

}  // namespace

// Puts the series at the monomial with all exponents zero. A zero series gives the empty list,
// which is the one form of zero the other methods expect.
AtomSeries AtomSeries::of_q(const MQContext& ctx, QSeries q) {
    AtomSeries r(ctx);
    if (!q.is_zero()) r.e_.push_back({AtomMonomial{}, std::move(q)});
    return r;
}

AtomSeries AtomSeries::lift(const MQContext& ctx, const QSeries& q) { return of_q(ctx, q.clone()); }

AtomSeries AtomSeries::constant(const MQPoly& c) {
    AtomSeries r(c.context());
    Terms t = atom_terms(c);
    r.e_.reserve(t.size());
    for (const auto& [m, v] : t) r.e_.push_back({m, QSeries::constant(v)});
    return r;
}

AtomSeries AtomSeries::clone() const {
    AtomSeries r(*ctx_);
    r.e_.reserve(e_.size());
    for (const auto& [m, s] : e_) r.e_.push_back({m, s.clone()});
    return r;
}

// Gives the rational series when the sole entry is the one free of atoms. Null means either that
// atoms occur or that the value is zero, so callers for which zero matters test is_zero
// separately.
const QSeries* AtomSeries::over_q() const {
    if (e_.empty() || (e_.size() == 1 && e_[0].first == AtomMonomial{})) return e_.empty() ? nullptr : &e_[0].second;
    return nullptr;
}

std::int64_t AtomSeries::length() const {
    std::int64_t n = 0;
    for (const auto& [m, s] : e_) n = std::max(n, s.length());
    return n;
}

// Gathers the i-th coefficient of each entry into one polynomial. The entries are already in
// decreasing order, so the terms come out sorted as from_sorted_terms needs. An index that is
// negative or past the end gives the zero polynomial.
MQPoly AtomSeries::coefficient(std::int64_t i) const {
    std::vector<mpq_class> c;
    std::vector<flint::flint_ulong> e;
    c.reserve(e_.size());
    e.reserve(e_.size() * kMaxAtoms);
    for (const auto& [m, s] : e_) {
        if (i < 0 || i >= s.length() || s.coefficient_sign(i) == 0) continue;
        e.insert(e.end(), m.begin(), m.end());
        s.coefficient_into(i, c.emplace_back());
    }
    return MQPoly::from_sorted_terms(*ctx_, std::move(c), std::move(e));
}

void AtomSeries::set_coefficient(std::int64_t i, const MQPoly& c) {
    require(i >= 0, "negative index");
    // Clears the old coefficient in every entry first, because monomials absent from c would
    // otherwise keep their former value at i.
    for (auto& [m, s] : e_)
        if (i < s.length()) s.set_coefficient(i, mpq_class(0));
    for (const auto& [m, v] : atom_terms(c)) {
        // The search uses the decreasing order, and inserting at the place found keeps that order
        // without a new sort.
        auto it = std::lower_bound(e_.begin(), e_.end(), m,
                                   [](const Entry& e, const AtomMonomial& key) { return greater(e.first, key); });
        if (it == e_.end() || it->first != m) it = e_.insert(it, {m, QSeries()});
        it->second.set_coefficient(i, v);
    }
    // Clearing can leave an entry with nothing in it, as when the constant term is removed by
    // setting it to the zero polynomial.
    drop_zero();
}

// A measure of size for the budget, summed over the entries. The static scale builds the same sum
// for its polynomial, so the two must change together.
std::uint64_t AtomSeries::bits() const {
    if (e_.empty()) return 0;
    std::uint64_t b = 2;
    for (const auto& [m, s] : e_) b += 2 * s.bits();
    return b;
}

// Starts from length(), so a zero value reports 0; compose therefore tests for zero before it
// relies on this index.
std::int64_t AtomSeries::lowest_index() const {
    std::int64_t low = length();
    for (const auto& [m, s] : e_) low = std::min(low, s.lowest_index());
    return low;
}

void AtomSeries::drop_zero() {
    e_.erase(std::remove_if(e_.begin(), e_.end(), [](const Entry& e) { return e.second.is_zero(); }), e_.end());
}

void AtomSeries::shift_down(std::int64_t k) {
    for (auto& [m, s] : e_) s.shift_down(k);
    // An entry can lose all its coefficients in the shift, and an empty series must not stay in
    // the list.
    drop_zero();
}

void AtomSeries::shift_up(std::int64_t k) {
    for (auto& [m, s] : e_) s.shift_up(k);
}

void AtomSeries::truncate(std::int64_t n) {
    for (auto& [m, s] : e_) s.truncate(std::max<std::int64_t>(n, 0));
    drop_zero();
}

void AtomSeries::inflate(std::int64_t k) {
    for (auto& [m, s] : e_) s.inflate(k);
}

void AtomSeries::deflate(std::int64_t k) {
    for (auto& [m, s] : e_) s.deflate(k);
}

void AtomSeries::negate() {
    for (auto& [m, s] : e_) s.negate();
}

void AtomSeries::scale(const mpq_class& c) {
    // Multiplying by zero would leave zero series in the list, so it is emptied instead. A nonzero
    // factor makes no entry vanish, and the loop needs no cleanup.
    if (sgn(c) == 0) {
        e_.clear();
        return;
    }
    for (auto& [m, s] : e_) s.scale(c);
}

bool AtomSeries::fits(MQBudget& budget) const {
    // What MQSeries checks of every coefficient it makes, and of the whole,
    // measured from above: a coefficient has a term of each monomial at most.
    const flint::MQBounds& bd = budget.bounds();
    const std::uint64_t terms = e_.size();
    if (terms > bd.terms) return false;
    for (const auto& [m, s] : e_)
        if (monomial_degree(m) > bd.degree) return false;
    const std::uint64_t b = bits();
    if (b > bd.bits) return false;
    const auto len = static_cast<std::uint64_t>(length());
    // Divides instead of multiplying terms, bits and length, whose product might overflow. With a
    // size limit of 1000, 3 terms and 10 bits, 1000 / 3 / 10 = 33 is the greatest length allowed.
    // The first two tests keep the divisors from being zero.
    return terms == 0 || b == 0 || len <= bd.series_size / terms / b;
}

// Merges the two sorted lists in one pass. A monomial found in both is added once, and left out if
// the sum cancels.
std::optional<AtomSeries> AtomSeries::add(const AtomSeries& a, const AtomSeries& b, MQBudget& budget) {
    AtomSeries r(*a.ctx_);
    r.e_.reserve(a.e_.size() + b.e_.size());
    std::size_t i = 0, j = 0;
    while (i < a.e_.size() || j < b.e_.size()) {
        if (j == b.e_.size() || (i < a.e_.size() && greater(a.e_[i].first, b.e_[j].first))) {
            r.e_.push_back({a.e_[i].first, a.e_[i].second.clone()});
            ++i;
        } else if (i == a.e_.size() || greater(b.e_[j].first, a.e_[i].first)) {
            r.e_.push_back({b.e_[j].first, b.e_[j].second.clone()});
            ++j;
        } else {
            QSeries s = QSeries::add(a.e_[i].second, b.e_[j].second);
            if (!s.is_zero()) r.e_.push_back({a.e_[i].first, std::move(s)});
            ++i;
            ++j;
        }
    }
    if (!r.fits(budget)) return std::nullopt;
    return r;
}

std::optional<AtomSeries> AtomSeries::mul(const AtomSeries& a, const AtomSeries& b, std::int64_t n, MQBudget& budget) {
    AtomSeries r(*a.ctx_);
    if (a.is_zero() || b.is_zero() || n <= 0) return r;
    // With no atoms on either side the product is made directly over Q, without a charge to the
    // budget or a check by fits.
    if (const QSeries* qa = a.over_q())
        if (const QSeries* qb = b.over_q()) return of_q(*a.ctx_, QSeries::mul(*qa, *qb, n));
    // The products of coefficients MQSeries::mul would make, from above.
    const auto la = static_cast<std::uint64_t>(std::min(a.length(), n));
    const auto lb = static_cast<std::uint64_t>(std::min(b.length(), n));
    std::uint64_t da = 0, db = 0;
    for (const auto& [m, s] : a.e_) da = std::max(da, monomial_degree(m));
    for (const auto& [m, s] : b.e_) db = std::max(db, monomial_degree(m));
    if (!admit(a.e_.size() * la, da, a.bits(), b.e_.size() * lb, db, b.bits(), budget)) return std::nullopt;
    std::vector<Entry> prods;
    prods.reserve(a.e_.size() * b.e_.size());
    for (const auto& [ma, sa] : a.e_)
        for (const auto& [mb, sb] : b.e_) {
            AtomMonomial m;
            if (!monomial_product(ma, mb, budget.bounds().degree, m)) return std::nullopt;
            QSeries s = QSeries::mul(sa, sb, n);
            if (!s.is_zero()) prods.push_back({m, std::move(s)});
        }
    // Different pairs can give the same monomial, and sorting puts these side by side so that one
    // pass can add them.
    std::stable_sort(prods.begin(), prods.end(), [](const Entry& x, const Entry& y) { return greater(x.first, y.first); });
    for (Entry& p : prods) {
        if (!r.e_.empty() && r.e_.back().first == p.first) {
            r.e_.back().second = QSeries::add(r.e_.back().second, p.second);
        } else {
            r.e_.push_back(std::move(p));
        }
    }
    // Cancelled entries are removed only after the merge, since a sum that is zero midway may
    // still receive another product. For atom y, (y + 1)(y - 1) gives -y and y, whose entry
    // cancels and goes here.
    r.drop_zero();
    if (!r.fits(budget)) return std::nullopt;
    return r;
}

std::optional<AtomSeries> AtomSeries::scale(const AtomSeries& a, const MQPoly& c, MQBudget& budget) {
    // A rational factor leaves the monomials as they are, so no products are charged and only the
    // result is checked.
    if (auto q = c.rational()) {
        AtomSeries r = a.clone();
        r.scale(*q);
        if (!r.fits(budget)) return std::nullopt;
        return r;
    }
    // What mul(a, constant(c)) gives and charges, with each product of a
    // series and a number of c made as a multiple of the series.
    AtomSeries r(*a.ctx_);
    // Unlike mul this takes no truncation degree, and the result keeps every power of a.
    if (a.is_zero() || c.is_zero()) return r;
    const auto la = static_cast<std::uint64_t>(std::max<std::int64_t>(a.length(), 1));
    std::uint64_t da = 0, dc = 0, bc = 2;
    for (const auto& [m, s] : a.e_) da = std::max(da, monomial_degree(m));
    const Terms ct = atom_terms(c);
    for (const auto& [m, v] : ct) {
        dc = std::max(dc, monomial_degree(m));
        bc += 2 * QSeries::constant(v).bits();
    }
    if (!admit(a.e_.size() * la, da, a.bits(), c.terms(), dc, bc, budget)) return std::nullopt;
    std::vector<Entry> prods;
    prods.reserve(a.e_.size() * c.terms());
    for (const auto& [ma, sa] : a.e_)
        for (const auto& [mc, v] : ct) {
            AtomMonomial m;
            if (!monomial_product(ma, mc, budget.bounds().degree, m)) return std::nullopt;
            QSeries t = sa.clone();
            t.scale(v);
            prods.push_back({m, std::move(t)});
        }
    // Distinct monomials of c make distinct products with one of a.
    if (c.terms() > 1 || a.e_.size() > 1) {
        std::stable_sort(prods.begin(), prods.end(),
                         [](const Entry& x, const Entry& y) { return greater(x.first, y.first); });
        for (Entry& p : prods) {
            if (!r.e_.empty() && r.e_.back().first == p.first) {
                r.e_.back().second = QSeries::add(r.e_.back().second, p.second);
            } else {
                r.e_.push_back(std::move(p));
            }
        }
    } else {
        r.e_ = std::move(prods);
    }
    r.drop_zero();
    if (!r.fits(budget)) return std::nullopt;
    return r;
}

// Finds Σ f[k]·a^k modulo x^n by Horner's rule, from the highest needed coefficient down. The
// series a must have no constant term; otherwise every power could reach every coefficient, and
// cutting the sum short would be wrong.
std::optional<AtomSeries> AtomSeries::compose(const std::vector<mpq_class>& f, const AtomSeries& a, std::int64_t n,
                                              MQBudget& budget) {
    AtomSeries r(*a.ctx_);
    if (n <= 0 || f.empty()) return r;
    // A zero series counts as starting at n, which makes k_max 1 and leaves just f[0].
    const std::int64_t v = a.is_zero() ? n : a.lowest_index();
    require(v >= 1, "composition with a series that has a constant term");
    // Terms f_k a^k with k·v >= n vanish modulo x^n.
    const auto k_max = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(f.size()), (n + v - 1) / v));
    if (k_max == 0) return r;
    r = of_q(*a.ctx_, QSeries::constant(f[k_max - 1]));
    // The test reads k before the decrement, so the first pass uses f[k_max - 2] and the last
    // f[0]. Each pass turns r into r·a + f[k], cut at x^n by mul.
    for (std::size_t k = k_max - 1; k-- > 0;) {
        auto p = mul(r, a, n, budget);
        if (!p) return std::nullopt;
        auto s = add(*p, of_q(*a.ctx_, QSeries::constant(f[k])), budget);
        if (!s) return std::nullopt;
        r = std::move(*s);
    }
    // MQSeries computes the same by a recurrence that multiplies each
    // coefficient of a with each of the result: charged here as well, so
    // that this route meets every bound that one meets.
    const auto la = static_cast<std::uint64_t>(std::min(a.length(), n));
    if (!budget.charge(a.e_.size() * la, r.e_.size() * static_cast<std::uint64_t>(std::max<std::int64_t>(r.length(), 1)),
                       a.bits() + r.bits()))
        return std::nullopt;
    return r;
}

// The caller must pass the inverse of a(0) as inv0; nothing here verifies it. For a = 2 + y·x with
// y an atom and inv0 = 1/2, u is -y·x/2 and the result begins 1/2 - y·x/4.
std::optional<AtomSeries> AtomSeries::inverse(const AtomSeries& a, const MQPoly& inv0, std::int64_t n,
                                              MQBudget& budget) {
    require(!a.is_zero() && !a.coefficient(0).is_zero(), "inverse of a series without constant term");
    if (n <= 0) return AtomSeries(*a.ctx_);
    if (const QSeries* q = a.over_q())
        if (inv0.rational()) return of_q(*a.ctx_, QSeries::inverse(*q, n));
    // 1/a = inv0 · Σ u^k, u = -inv0 · (a - a(0)): what MQSeries's
    // recurrence gives, which reads inv0 and never a(0).
    AtomSeries tail = a.clone();
    tail.set_coefficient(0, MQPoly(*a.ctx_));
    tail.truncate(n);
    auto u = scale(tail, inv0, budget);
    if (!u) return std::nullopt;
    u->negate();
    // The list of n ones makes compose sum the geometric series 1 + u + u^2 + ..., and n of them
    // suffice because u starts at x or later.
    auto geometric = compose(std::vector<mpq_class>(static_cast<std::size_t>(n), mpq_class(1)), *u, n, budget);
    if (!geometric) return std::nullopt;
    return scale(*geometric, inv0, budget);
}

std::optional<AtomSeries> AtomSeries::pow(const AtomSeries& a, std::uint64_t e, std::int64_t n, MQBudget& budget) {
    if (const QSeries* q = a.over_q()) return of_q(*a.ctx_, QSeries::pow(*q, e, n));
    AtomSeries one = of_q(*a.ctx_, QSeries::constant(mpq_class(1)));
    // Makes the unit zero when n is not positive, so that an exponent of 0 also respects the
    // truncation.
    one.truncate(n);
    return flint::power_by_squaring(std::move(one), a.clone(), e,
                                    [&](const AtomSeries& x, const AtomSeries& y) { return mul(x, y, n, budget); });
}

std::optional<AtomSeries> AtomSeries::exp(const AtomSeries& a, std::int64_t n, MQBudget& budget) {
    require(a.is_zero() || a.lowest_index() >= 1, "exp of a series with a constant term");
    if (n <= 0) return AtomSeries(*a.ctx_);
    // Zero must be handled before over_q, which returns null for it.
    if (a.is_zero()) return of_q(*a.ctx_, QSeries::constant(mpq_class(1)));
    if (const QSeries* q = a.over_q()) return of_q(*a.ctx_, QSeries::exp(*q, n));
    std::vector<mpq_class> f(static_cast<std::size_t>(n));
    mpz_class fact = 1;
    // Fills f with 1/k!, the factorial growing from k = 2 on: n = 4 gives 1, 1, 1/2, 1/6. As a has
    // no constant term, a^k for k >= n adds nothing, and n numbers are enough.
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (k > 1) fact *= static_cast<unsigned long>(k);
        f[k] = mpq_class(mpz_class(1), fact);
    }
    return compose(f, a, n, budget);
}

// The pair is sine first, then cosine, or their hyperbolic forms. Each comes from a separate
// composition, so the budget is charged for both, and failure of either gives nothing.
std::optional<std::pair<AtomSeries, AtomSeries>> AtomSeries::sin_cos(const AtomSeries& a, std::int64_t n,
                                                                     bool hyperbolic, MQBudget& budget) {
    require(a.is_zero() || a.lowest_index() >= 1, "sine of a series with a constant term");
    const MQContext& ctx = *a.ctx_;
    if (n <= 0) return std::pair{AtomSeries(ctx), AtomSeries(ctx)};
    if (a.is_zero()) return std::pair{AtomSeries(ctx), of_q(ctx, QSeries::constant(mpq_class(1)))};
    if (const QSeries* q = a.over_q()) {
        using Fn = QSeries::Fn;
        return std::pair{of_q(ctx, QSeries::elementary(hyperbolic ? Fn::Sinh : Fn::Sin, *q, n)),
                         of_q(ctx, QSeries::elementary(hyperbolic ? Fn::Cosh : Fn::Cos, *q, n))};
    }
    std::vector<mpq_class> fs(static_cast<std::size_t>(n)), fc(static_cast<std::size_t>(n));
    mpz_class fact = 1;
    // Each k fills one list and leaves 0 in the other. For n = 6 the circular sine list is 0, 1,
    // 0, -1/6, 0, 1/120 and the cosine list 1, 0, -1/2, 0, 1/24, 0.
    for (std::size_t k = 0; k < fs.size(); ++k) {
        if (k > 1) fact *= static_cast<unsigned long>(k);
        // sin: (-1)^j/(2j+1)!, cos: (-1)^j/(2j)!, without the signs for
        // the hyperbolic pair.
        const int sign = hyperbolic || (k / 2) % 2 == 0 ? 1 : -1;
        (k % 2 == 1 ? fs : fc)[k] = mpq_class(mpz_class(sign), fact);
    }
    auto s = compose(fs, a, n, budget);
    if (!s) return std::nullopt;
    auto c = compose(fc, a, n, budget);
    if (!c) return std::nullopt;
    return std::pair{std::move(*s), std::move(*c)};
}

std::optional<AtomSeries> AtomSeries::log(const AtomSeries& a, std::int64_t n, MQBudget& budget) {
    require(!a.is_zero() && a.coefficient(0).is_one(), "log of a series whose constant term is not 1");
    if (n <= 0) return AtomSeries(*a.ctx_);
    if (const QSeries* q = a.over_q()) return of_q(*a.ctx_, QSeries::log(*q, n));
    // Writes a as 1 + u, since compose accepts only a series without constant term.
    AtomSeries u = a.clone();
    u.set_coefficient(0, MQPoly(*a.ctx_));
    std::vector<mpq_class> f(static_cast<std::size_t>(n));
    // The coefficients of log(1 + u): f[0] stays 0, then 1, -1/2, 1/3 and so on.
    for (std::size_t k = 1; k < f.size(); ++k)
        f[k] = mpq_class(mpz_class(k % 2 == 1 ? 1 : -1), mpz_class(static_cast<unsigned long>(k)));
    return compose(f, u, n, budget);
}

std::optional<AtomSeries> AtomSeries::power(const AtomSeries& a, const mpq_class& alpha, std::int64_t n,
                                            MQBudget& budget) {
    require(!a.is_zero() && a.coefficient(0).is_one(), "power of a series whose constant term is not 1");
    if (n <= 0) return AtomSeries(*a.ctx_);
    if (const QSeries* q = a.over_q()) {
        // Over Q the power is exp(alpha · log a). The constant term 1 makes the logarithm start at
        // x or later, so its exponential has rational coefficients.
        QSeries lg = QSeries::log(*q, n);
        lg.scale(alpha);
        return of_q(*a.ctx_, QSeries::exp(lg, n));
    }
    AtomSeries u = a.clone();
    u.set_coefficient(0, MQPoly(*a.ctx_));
    // The binomial coefficients of alpha.
    std::vector<mpq_class> f(static_cast<std::size_t>(n));
    f[0] = 1;
    // Each coefficient follows from the one before by the factor (alpha - (k - 1)) / k. For alpha
    // = 1/2 the list is 1, 1/2, -1/8, 1/16.
    for (std::size_t k = 1; k < f.size(); ++k) {
        const mpz_class j(static_cast<unsigned long>(k));
        f[k] = f[k - 1] * (alpha - mpq_class(j - 1)) / mpq_class(j);
    }
    return compose(f, u, n, budget);
}

AtomSeries AtomSeries::derivative() const {
    AtomSeries r(*ctx_);
    for (const auto& [m, s] : e_) {
        QSeries d;
        fmpq_poly_derivative(d.raw(), s.raw());
        // An entry that is constant in x has derivative zero and is left out.
        if (!d.is_zero()) r.e_.push_back({m, std::move(d)});
    }
    return r;
}

AtomSeries AtomSeries::integral() const {
    AtomSeries r(*ctx_);
    for (const auto& [m, s] : e_) {
        QSeries d;
        fmpq_poly_integral(d.raw(), s.raw());
        // The constant of integration is 0, so 1 + 3x becomes x + 3/2·x^2. A nonzero series has a
        // nonzero integral, so no entry needs dropping. The length grows by one and is not cut
        // back here.
        r.e_.push_back({m, std::move(d)});
    }
    return r;
}

}  // namespace quenlith::calculus
