/*
 * Exact arithmetic on integer polynomials for a basis computation: conversion from and to rational
 * polynomials, S-polynomials, reduction without fractions, and the mutual reduction of a set.
 * Constant factors don't matter to an ideal, so results are divided by their content and given a
 * positive leading coefficient instead of being kept monic. S-polynomials and reduction steps both
 * shift the tails and combine them in merge. zpoly_reduce asks a finder for a divisor of each
 * leading term; ReducerSet is such a finder, and autoreduce feeds it polynomials as they settle.
 * WorkMeter stops a run that takes too many steps or too much storage.
 */
#include "poly/groebner/zpoly.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly::groebner {

std::uint64_t ZPoly::bytes() const {
    std::uint64_t b = exps.size() * sizeof(std::uint32_t) + degs.size() * sizeof(std::uint64_t) +
                      coeffs.size() * sizeof(mpz_class);
    // The number objects are counted above; this adds the limbs they hold on the heap, which
    // dominate once coefficients grow.
    for (const mpz_class& c : coeffs) b += mpz_size(c.get_mpz_t()) * sizeof(mp_limb_t);
    return b;
}

std::uint64_t ZPoly::total_degree() const {
    std::uint64_t d = 0;
    // The leading term need not have the largest degree: in lex with x before y, x + y⁵ leads with
    // degree 1 but has total degree 5. Zero gives 0.
    for (std::uint64_t e : degs) d = std::max(d, e);
    return d;
}

// Sets bit p mod 64 for each variable present, so x₀x₂ gives 101 in binary. If a divides b, every
// bit of a's mask is in b's. The converse fails, as exponents are ignored and variables 0 and 64
// share a bit, so the mask can only rule divisors out.
std::uint64_t divisor_mask(const std::uint32_t* m, std::size_t n) {
    std::uint64_t mask = 0;
    for (std::size_t p = 0; p < n; ++p)
        if (m[p] != 0) mask |= std::uint64_t{1} << (p & 63);
    return mask;
}

bool divides(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    for (std::size_t p = 0; p < n; ++p)
        if (a[p] > b[p]) return false;
    return true;
}

void WorkMeter::steps_exceeded() const {
    throw WorkBoundExceeded{WorkBoundExceeded::Bound::ReductionSteps, max_steps_, "reduction steps"};
}

void WorkMeter::merge(std::uint64_t terms) {
    merged_ += terms;
    if (merged_ > max_merged_)
        throw WorkBoundExceeded{WorkBoundExceeded::Bound::MergedTerms, max_merged_, "terms merged by reduction steps"};
}

WorkMeter WorkMeter::trial(std::uint64_t steps) const {
    WorkMeter t = *this;
    // Allows that many steps beyond those already counted, but no more than the present limit.
    // With limit 100 and 40 counted, 10 gives 50 and 70 gives 100. The inner min keeps the
    // subtraction from wrapping once the count has passed the limit, and the sum is formed only
    // where it fits.
    t.max_steps_ = steps < max_steps_ - std::min(steps_, max_steps_) ? steps_ + steps : max_steps_;
    return t;
}

void WorkMeter::check(std::uint64_t bytes) const {
    if (held_ + bytes > max_bytes_) throw WorkBoundExceeded{WorkBoundExceeded::Bound::Storage, max_bytes_, "bytes of polynomial storage"};
}

namespace {

// A growing term array whose coefficient objects are reused across
// rounds, so a reduction step allocates only when a polynomial grows.
struct Buf {
    // The first len terms are in use; what lies beyond is spare storage with old values. Since
    // exps grows by n entries with each coefficient, one buffer must be used with the same n
    // throughout.
    std::vector<std::uint32_t> exps;
    std::vector<std::uint64_t> degs;
    std::vector<mpz_class> coeffs;
    std::size_t len = 0;

    // Only the length is reset: the numbers keep their limbs for the next round.
    void clear() { len = 0; }
    // The coefficient slot of a new last term with monomial m.
    mpz_class& push(const std::uint32_t* m, std::uint64_t d, std::size_t n) {
        if (len == coeffs.size()) {
            coeffs.emplace_back();
            degs.push_back(0);
            exps.resize(exps.size() + n);
        }
        // m must not point into this buffer, as the growth above can move exps.
        std::copy(m, m + n, exps.data() + len * n);
        degs[len] = d;
        // The slot may still hold the number of an earlier round, so the caller has to overwrite
        // it, not add to it.
        return coeffs[len++];
    }
    const std::uint32_t* mono(std::size_t i, std::size_t n) const { return exps.data() + i * n; }
    std::uint64_t bytes(std::size_t from, std::size_t n) const {
        std::uint64_t b = (len - from) * (n * sizeof(std::uint32_t) + sizeof(std::uint64_t) + sizeof(mpz_class));
        for (std::size_t i = from; i < len; ++i) b += mpz_size(coeffs[i].get_mpz_t()) * sizeof(mp_limb_t);
        return b;
    }
};

// Terms of x^t·P[from..], monomials written into scratch arrays.
struct Shifted {
    std::vector<std::uint32_t> exps;
    std::vector<std::uint64_t> degs;
};

// Shifts terms from up to, but not including, to. Taking from = 1 leaves out a leading term that
// the caller knows will cancel.
void shift_into(Shifted& s, const std::vector<std::uint32_t>& exps, const std::vector<std::uint64_t>& degs,
                std::size_t from, std::size_t to, const std::uint32_t* t, std::uint64_t dt, std::size_t n) {
    std::size_t k = to - from;
    s.exps.resize(k * n);
    s.degs.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint32_t* m = exps.data() + (from + i) * n;
        std::uint32_t* o = s.exps.data() + i * n;
        for (std::size_t p = 0; p < n; ++p) {
            std::uint64_t e = std::uint64_t{m[p]} + t[p];
            if (e > kMaxSparseExponent) throw ExponentOverflow{};
            o[p] = static_cast<std::uint32_t>(e);
        }
        s.degs[i] = degs[from + i] + dt;
    }
}

// A view that owns nothing: the arrays behind it must not grow or move while merge runs.
struct Side {
    const std::uint32_t* exps;
    const std::uint64_t* degs;
    const mpz_class* coeffs;
    std::size_t count;
};

// out (empty) = ca·A − cb·B over sorted term lists. When `steal_a` holds,
// A's coefficients may be moved out (they belong to a buffer about to be
// dropped) and ca is 1.
void merge(Buf& out, Side A, const mpz_class& ca, Side B, const mpz_class& cb, const Ring& ring, mpz_class* steal_a) {
    const std::size_t n = ring.n();
    const bool a_one = ca == 1;
    std::size_t i = 0, j = 0;
    // Takes a term of A alone, in the cheapest way allowed: a swap when A is about to be dropped,
    // a copy when the factor is 1, a product otherwise. The swap also hands the slot's old limbs
    // to A's buffer for later use.
    auto take_a = [&](std::size_t k) {
        mpz_class& slot = out.push(A.exps + k * n, A.degs[k], n);
        if (steal_a) mpz_swap(slot.get_mpz_t(), steal_a[k].get_mpz_t());
        else if (a_one) slot = A.coeffs[k];
        else mpz_mul(slot.get_mpz_t(), ca.get_mpz_t(), A.coeffs[k].get_mpz_t());
    };
    while (i < A.count && j < B.count) {
        poll_cancel();
        int c = ring.compare(A.exps + i * n, A.degs[i], B.exps + j * n, B.degs[j]);
        if (c > 0) {
            take_a(i++);
        } else if (c < 0) {
            mpz_class& slot = out.push(B.exps + j * n, B.degs[j], n);
            mpz_mul(slot.get_mpz_t(), cb.get_mpz_t(), B.coeffs[j].get_mpz_t());
            mpz_neg(slot.get_mpz_t(), slot.get_mpz_t());
            ++j;
        } else {
            // Equal monomials: the slot first gets A's part, then cb times B's coefficient is
            // subtracted in place.
            mpz_class& slot = out.push(A.exps + i * n, A.degs[i], n);
            if (steal_a) mpz_swap(slot.get_mpz_t(), steal_a[i].get_mpz_t());
            else if (a_one) slot = A.coeffs[i];
            else mpz_mul(slot.get_mpz_t(), ca.get_mpz_t(), A.coeffs[i].get_mpz_t());
            mpz_submul(slot.get_mpz_t(), cb.get_mpz_t(), B.coeffs[j].get_mpz_t());
            // A cancelled term is taken back by shortening the list; its slot is reused by the
            // next push.
            if (sgn(slot) == 0) --out.len;
            ++i;
            ++j;
        }
    }
    for (; i < A.count; ++i) {
        poll_cancel();
        take_a(i);
    }
    for (; j < B.count; ++j) {
        poll_cancel();
        mpz_class& slot = out.push(B.exps + j * n, B.degs[j], n);
        mpz_mul(slot.get_mpz_t(), cb.get_mpz_t(), B.coeffs[j].get_mpz_t());
        mpz_neg(slot.get_mpz_t(), slot.get_mpz_t());
    }
}

// Moves the terms from index from on into a polynomial. The coefficients are swapped out, so b
// keeps only empty numbers; the sugar is left for the caller to set.
ZPoly to_zpoly(Buf& b, std::size_t from, std::size_t n) {
    ZPoly p;
    std::size_t k = b.len - from;
    p.exps.assign(b.exps.begin() + static_cast<std::ptrdiff_t>(from * n),
                  b.exps.begin() + static_cast<std::ptrdiff_t>(b.len * n));
    p.degs.assign(b.degs.begin() + static_cast<std::ptrdiff_t>(from), b.degs.begin() + static_cast<std::ptrdiff_t>(b.len));
    p.coeffs.resize(k);
    for (std::size_t i = 0; i < k; ++i) mpz_swap(p.coeffs[i].get_mpz_t(), b.coeffs[from + i].get_mpz_t());
    return p;
}

// Divides out the gcd of the coefficients in [from, len) of a and all of r;
// most calls end after two coefficients with gcd 1.
void remove_content(Buf& a, std::size_t from, Buf& r) {
    // Starts at zero, and gcd(0, c) is |c|, so the first coefficient needs no special case. It
    // stays zero only if there are no terms.
    mpz_class g;
    auto scan = [&](Buf& b, std::size_t start) {
        for (std::size_t i = start; i < b.len; ++i) {
            poll_cancel();
            mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), b.coeffs[i].get_mpz_t());
            if (g == 1) return false;
        }
        return true;
    };
    // r and a are two pieces of one polynomial, so they must be divided by the same number. With 6
    // in r and 4, 10 in a, g is 2 and they become 3 and 2, 5.
    if (!scan(r, 0) || !scan(a, from) || g == 0) return;
    for (Buf* b : {&r, &a})
        for (std::size_t i = b == &a ? from : 0; i < b->len; ++i) {
            poll_cancel();
            mpz_divexact(b->coeffs[i].get_mpz_t(), b->coeffs[i].get_mpz_t(), g.get_mpz_t());
        }
}

}  // namespace

// The coefficients of a run over Q can reach millions of bits, where a
// pass over the terms of one polynomial takes seconds: the passes poll per
// term.
void make_primitive(ZPoly& p) {
    if (p.empty()) return;
    mpz_class g;
    for (const mpz_class& c : p.coeffs) {
        poll_cancel();
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
        if (g == 1) break;
    }
    // Giving g the sign of the leading coefficient makes that coefficient positive after the
    // division: −4x + 6 has g = −2 and becomes 2x − 3. With content 1 and a negative lead, g is −1
    // and the division still runs.
    if (sgn(p.coeffs.front()) < 0) g = -g;
    if (g == 1) return;
    for (mpz_class& c : p.coeffs) {
        poll_cancel();
        mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
    }
}

ZPoly zpoly_from(const GbPoly& p, const Ring& ring) {
    const std::size_t n = ring.n();
    std::vector<const GbPoly::Term*> terms;
    terms.reserve(p.terms.size());
    mpz_class den = 1;
    for (const auto& t : p.terms) {
        if (t.first.size() != n) panic("zpoly_from: exponent vector of another length");
        terms.push_back(&t);
        // The lcm of the denominators clears all fractions at once: x/2 + 1/3 has den 6 and
        // becomes 3x + 2.
        mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), t.second.get_den_mpz_t());
    }
    std::vector<std::uint64_t> deg(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) deg[i] = total_degree(terms[i]->first);
    std::vector<std::size_t> idx(terms.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    // Indices are sorted, largest monomial first, and the degrees are worked out beforehand so
    // that comparisons don't sum exponents again. Map keys are distinct, so no two terms tie.
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        return ring.compare(terms[a]->first.data(), deg[a], terms[b]->first.data(), deg[b]) > 0;
    });
    ZPoly z;
    z.exps.reserve(terms.size() * n);
    z.degs.reserve(terms.size());
    z.coeffs.resize(terms.size());
    for (std::size_t k = 0; k < idx.size(); ++k) {
        const GbPoly::Term* t = terms[idx[k]];
        z.exps.insert(z.exps.end(), t->first.begin(), t->first.end());
        z.degs.push_back(deg[idx[k]]);
        // Exact, since den is a multiple of each denominator; multiplying by the numerator gives
        // the scaled coefficient.
        mpz_divexact(z.coeffs[k].get_mpz_t(), den.get_mpz_t(), t->second.get_den_mpz_t());
        z.coeffs[k] *= t->second.get_num();
    }
    // The sugar of an input polynomial is its total degree; S-polynomials and reductions derive
    // theirs from it.
    z.sugar = z.total_degree();
    make_primitive(z);
    return z;
}

namespace {

// p made monic over Q. With `steal`, p's coefficients are divided in place
// and their storage becomes the numerators (p is left with junk).
template <bool steal>
GbPoly to_gbpoly(std::conditional_t<steal, ZPoly&, const ZPoly&> p, const Ring& ring) {
    const std::size_t n = ring.n();
    GbPoly g = GbPoly::zero(n);
    if (p.empty()) return g;
    // A reference into p, read for every term. The leading coefficient must therefore stay in
    // place even when the others are taken.
    const mpz_class& lc = p.coeffs.front();
    // The terms in the order of the map's keys (Lex on the exponent
    // vectors), each placed at its end.
    std::vector<std::size_t> idx(p.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    // In lex the terms are already sorted, only downwards, so reversing gives the order of the
    // keys. Other orders need a real sort.
    if (ring.order() == MonomialOrder::Lex) {
        std::reverse(idx.begin(), idx.end());
    } else {
        std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            return std::lexicographical_compare(p.mono(a, n), p.mono(a, n) + n, p.mono(b, n), p.mono(b, n) + n);
        });
    }
    mpz_class d;
    // Word-size values take a path without big-number gcds. LONG_MIN is left out because its
    // absolute value doesn't fit in a long.
    const bool small_lc = mpz_fits_slong_p(lc.get_mpz_t()) && lc != LONG_MIN;
    for (std::size_t i : idx) {
        const std::uint32_t* m = p.mono(i, n);
        // Made in its place: a moved mpq_class allocates again.
        mpq_class& c = g.terms.try_emplace(g.terms.end(), Monomial(m, m + n))->second;
        // The leading term becomes 1 without touching p's coefficient, which lc still refers to.
        if (i == 0) {
            c = 1;
            continue;
        }
        if (small_lc && mpz_fits_slong_p(p.coeffs[i].get_mpz_t()) && p.coeffs[i] != LONG_MIN) {
            const long a = mpz_get_si(p.coeffs[i].get_mpz_t()), b = mpz_get_si(lc.get_mpz_t());
            // e takes the sign of the leading coefficient so that the denominator b / e is
            // positive. For a = 6 and b = −4, e is −2 and the fraction −3/2, already in lowest
            // terms.
            const long e = b < 0 ? -std::gcd(a, b) : std::gcd(a, b);
            if constexpr (steal) {
                mpz_set_si(p.coeffs[i].get_mpz_t(), a / e);
                mpz_swap(c.get_num_mpz_t(), p.coeffs[i].get_mpz_t());
            } else {
                mpz_set_si(c.get_num_mpz_t(), a / e);
            }
            mpz_set_si(c.get_den_mpz_t(), b / e);
            continue;
        }
        // The same with big numbers: d divides both and carries the sign of lc, so the fraction is
        // canonical without a further call.
        mpz_gcd(d.get_mpz_t(), p.coeffs[i].get_mpz_t(), lc.get_mpz_t());
        if (sgn(lc) < 0) d = -d;
        if constexpr (steal) {
            mpz_divexact(p.coeffs[i].get_mpz_t(), p.coeffs[i].get_mpz_t(), d.get_mpz_t());
            mpz_swap(c.get_num_mpz_t(), p.coeffs[i].get_mpz_t());
        } else {
            mpz_divexact(c.get_num_mpz_t(), p.coeffs[i].get_mpz_t(), d.get_mpz_t());
        }
        mpz_divexact(c.get_den_mpz_t(), lc.get_mpz_t(), d.get_mpz_t());
    }
    return g;
}

}  // namespace

GbPoly zpoly_to_gbpoly(const ZPoly& p, const Ring& ring) { return to_gbpoly<false>(p, ring); }
// The rvalue overload consumes p's coefficients, so the polynomial must not be used afterwards.
GbPoly zpoly_to_gbpoly(ZPoly&& p, const Ring& ring) { return to_gbpoly<true>(p, ring); }

// The cofactors that raise a and b to their lcm, with their degrees. For x²y and xy³ the lcm is
// x²y³, so uf is y², ug is x, duf is 2 and dug is 1. In each variable at least one of the two is
// zero.
LcmCofactors lcm_cofactors(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    LcmCofactors c{std::vector<std::uint32_t>(n), std::vector<std::uint32_t>(n)};
    for (std::size_t p = 0; p < n; ++p) {
        std::uint32_t l = std::max(a[p], b[p]);
        c.uf[p] = l - a[p];
        c.ug[p] = l - b[p];
        c.duf += c.uf[p];
        c.dug += c.ug[p];
    }
    return c;
}

ZPoly zpoly_spoly(const ZPoly& f, const ZPoly& g, const Ring& ring) {
    const std::size_t n = ring.n();
    if (f.empty() || g.empty()) panic("zpoly_spoly: a zero polynomial");
    const auto [uf, ug, duf, dug] = lcm_cofactors(f.mono(0, n), g.mono(0, n), n);
    mpz_class d, a, b;
    // Cross factors cancel the leading terms over the integers. With leading coefficients 4 and 6,
    // d is 2, a is 3 and b is 2, and 3·4 − 2·6 = 0. Dividing by the gcd keeps the factors small.
    mpz_gcd(d.get_mpz_t(), f.coeffs.front().get_mpz_t(), g.coeffs.front().get_mpz_t());
    mpz_divexact(a.get_mpz_t(), g.coeffs.front().get_mpz_t(), d.get_mpz_t());
    mpz_divexact(b.get_mpz_t(), f.coeffs.front().get_mpz_t(), d.get_mpz_t());
    Shifted sf, sg;
    // Both tails start at index 1, as the leading terms are known to cancel.
    shift_into(sf, f.exps, f.degs, 1, f.size(), uf.data(), duf, n);
    shift_into(sg, g.exps, g.degs, 1, g.size(), ug.data(), dug, n);
    Buf out;
    merge(out, Side{sf.exps.data(), sf.degs.data(), f.coeffs.data() + 1, f.size() - 1}, a,
          Side{sg.exps.data(), sg.degs.data(), g.coeffs.data() + 1, g.size() - 1}, b, ring, nullptr);
    ZPoly s = to_zpoly(out, 0, n);
    // The sugar is the larger of the two shifted ones, not the degree of what remains after
    // cancellation.
    s.sugar = std::max(f.sugar + duf, g.sugar + dug);
    make_primitive(s);
    return s;
}

ZPoly zpoly_mul_monomial(const ZPoly& f, const std::uint32_t* t, const Ring& ring) {
    const std::size_t n = ring.n();
    std::uint64_t dt = 0;
    for (std::size_t p = 0; p < n; ++p) dt += t[p];
    Shifted s;
    shift_into(s, f.exps, f.degs, 0, f.size(), t, dt, n);
    ZPoly r;
    r.exps = std::move(s.exps);
    r.degs = std::move(s.degs);
    r.coeffs = f.coeffs;
    r.sugar = f.sugar + dt;
    return r;
}

// The working storage of a reduction, kept between calls so that buffers and numbers grown once
// are used again.
struct ReduceScratch::Buffers {
    Buf cur, next, rem;
    Shifted sg;
    std::vector<std::uint32_t> t;
    mpz_class d, qa, qb, one = 1;
};

ReduceScratch::ReduceScratch() : buffers_(std::make_unique<Buffers>()) {}
// Defined where Buffers is complete, which destroying the unique_ptr requires.
ReduceScratch::~ReduceScratch() = default;

// The polynomial is held in two pieces: rem, terms found irreducible, and cur from head on, terms
// still to be looked at. Their sum is a constant multiple of the input, less multiples of the
// reducers, so whatever scales one piece must scale the other. All of rem is larger than all of
// cur.
void zpoly_reduce(ZPoly& p, const Ring& ring, ReducerFinder& finder, bool full, WorkMeter& meter,
                  ReduceScratch* scratch) {
    const std::size_t n = ring.n();
    if (p.empty()) return;
    std::optional<ReduceScratch> own;
    if (!scratch) scratch = &own.emplace();
    ReduceScratch::Buffers& bufs = scratch->buffers();
    Buf& cur = bufs.cur;
    Buf& next = bufs.next;
    Buf& rem = bufs.rem;
    cur.clear();
    rem.clear();
    // The coefficients are swapped out of p, which is filled again only at the end. If a bound is
    // exceeded in between, p is left with leftover numbers.
    for (std::size_t i = 0; i < p.size(); ++i) mpz_swap(cur.push(p.mono(i, n), p.degs[i], n).get_mpz_t(), p.coeffs[i].get_mpz_t());
    std::uint64_t sugar = p.sugar;
    std::size_t head = 0;
    std::vector<std::uint32_t>& t = bufs.t;
    t.resize(n);
    Shifted& sg = bufs.sg;
    mpz_class &d = bufs.d, &qa = bufs.qa, &qb = bufs.qb;
    const mpz_class& one = bufs.one;
    std::uint64_t since_content = 0;
    while (head < cur.len) {
        const std::uint32_t* m = cur.mono(head, n);
        const ZPoly* g = finder.find(m, cur.degs[head], divisor_mask(m, n));
        // Without a reducer, a top reduction is finished, while a full one sets the term aside and
        // goes on with the next.
        if (!g) {
            if (!full) break;
            mpz_swap(rem.push(m, cur.degs[head], n).get_mpz_t(), cur.coeffs[head].get_mpz_t());
            ++head;
            continue;
        }
        meter.step();
        const std::uint32_t* lg = g->mono(0, n);
        for (std::size_t q = 0; q < n; ++q) t[q] = m[q] - lg[q];
        std::uint64_t dt = cur.degs[head] - g->degs[0];
        const mpz_class& a = cur.coeffs[head];
        const mpz_class& b = g->coeffs.front();
        // For a = 6 and b = 4, d is 2, qa is 3 and qb is 2, so 2·6 − 3·4 cancels the leading term.
        mpz_gcd(d.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        mpz_divexact(qa.get_mpz_t(), a.get_mpz_t(), d.get_mpz_t());
        mpz_divexact(qb.get_mpz_t(), b.get_mpz_t(), d.get_mpz_t());
        // The sign is moved to qa, so that qb = −1 also counts as 1 and gets the cheap path below.
        if (sgn(qb) < 0) {
            qa = -qa;
            qb = -qb;
        }
        // cur ← qb·cur − qa·x^t·g: the leading terms cancel.
        meter.merge(cur.len - head - 1 + g->size() - 1);
        shift_into(sg, g->exps, g->degs, 1, g->size(), t.data(), dt, n);
        next.clear();
        // When b divides a, cur is not scaled. Its coefficients can then be swapped into next,
        // since cur is dropped right after the merge.
        const bool unit = qb == 1;
        merge(next, Side{cur.exps.data() + (head + 1) * n, cur.degs.data() + head + 1, cur.coeffs.data() + head + 1, cur.len - head - 1},
              unit ? one : qb, Side{sg.exps.data(), sg.degs.data(), g->coeffs.data() + 1, g->size() - 1}, qa, ring,
              unit ? cur.coeffs.data() + head + 1 : nullptr);
        // rem belongs to the same polynomial as cur and has to take the same factor, or the result
        // would no longer be a multiple of the input modulo the reducers.
        if (!unit)
            for (std::size_t i = 0; i < rem.len; ++i) {
                poll_cancel();
                rem.coeffs[i] *= qb;
            }
        // The merge began after the cancelled term, so next holds just what remains and is read
        // from 0. The pointers and references taken from cur before this are not to be used any
        // more.
        std::swap(cur, next);
        head = 0;
        sugar = std::max(sugar, dt + g->sugar);
        // Searching for a common factor costs gcds over the coefficients, so it is done at every
        // fourth step, and storage is checked along with it. Waiting longer would let the factors
        // qb pile up.
        if (++since_content >= 4) {
            since_content = 0;
            remove_content(cur, head, rem);
            meter.check(cur.bytes(head, n) + rem.bytes(0, n));
        }
    }
    // The remainder, then the terms left unreduced.
    const std::size_t k = rem.len + (cur.len - head);
    p.exps.resize(k * n);
    p.degs.resize(k);
    p.coeffs.resize(k);
    std::size_t at = 0;
    const auto take = [&](Buf& b, std::size_t i) {
        std::copy(b.mono(i, n), b.mono(i, n) + n, p.exps.data() + at * n);
        p.degs[at] = b.degs[i];
        mpz_swap(p.coeffs[at].get_mpz_t(), b.coeffs[i].get_mpz_t());
        ++at;
    };
    // Terms were moved to rem as leading terms, so they are larger than what is left in cur, and
    // putting one list after the other is already sorted.
    for (std::size_t i = 0; i < rem.len; ++i) take(rem, i);
    for (std::size_t i = head; i < cur.len; ++i) take(cur, i);
    cur.clear();
    rem.clear();
    p.sugar = sugar;
    make_primitive(p);
}

void ReducerSet::add(const ZPoly* p) {
    if (p->empty()) return;
    // The weight estimates the cost of a step: 3 terms with leading coefficient 5, which has 3
    // bits, weigh 3·(1 + 3) = 12.
    std::uint64_t w = p->size() * (1 + mpz_sizeinbase(p->coeffs.front().get_mpz_t(), 2));
    // The set keeps the address, along with a mask and weight worked out now. The polynomial must
    // stay where it is, with its leading term unchanged, until it is removed.
    entries_.push_back(Entry{p, divisor_mask(p->mono(0, ring_.n()), ring_.n()), w});
}

void ReducerSet::remove(const ZPoly* p) {
    std::erase_if(entries_, [&](const Entry& e) { return e.p == p; });
}

const ZPoly* ReducerSet::find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) {
    const std::size_t n = ring_.n();
    // The shortest reducer, weighed by the size of its leading coefficient:
    // every step multiplies the polynomial being reduced by a factor of it.
    const ZPoly* best = nullptr;
    std::uint64_t best_w = 0;
    for (const Entry& e : entries_) {
        // Cheap tests that rule out most non-divisors before the exponents are compared: a divisor
        // has no variable that m lacks and no larger degree.
        if (e.p == excluded_ || (e.mask & ~mask) != 0 || e.p->degs[0] > deg) continue;
        std::uint64_t w = e.weight;
        // On equal weight the entry added first is kept, so the choice depends only on the order
        // of adding.
        if (best && w >= best_w) continue;
        if (divides(e.p->mono(0, n), m, n)) {
            best = e.p;
            best_w = w;
        }
    }
    return best;
}

std::vector<ZPoly> autoreduce(std::vector<ZPoly> polys, const Ring& ring, WorkMeter& meter, bool full) {
    const std::size_t n = ring.n();
    auto lm_less = [&](const ZPoly& a, const ZPoly& b) {
        return ring.compare(a.mono(0, n), a.degs[0], b.mono(0, n), b.degs[0]) < 0;
    };
    // The polynomial sits behind a pointer so that its address, which the reducer set stores,
    // survives moves between queue and kept. pos remembers its place in the input.
    struct Item {
        std::unique_ptr<ZPoly> p;
        std::size_t pos;
    };
    // Smallest leading monomial first: a polynomial can only be reduced by
    // ones with smaller leading monomials, so in a Gröbner basis taken in
    // this order nothing already kept is touched again.
    auto later = [&](const Item& a, const Item& b) { return lm_less(*b.p, *a.p); };
    std::vector<Item> queue;
    // The heap puts on top the item that later ranks last, which is the smallest leading monomial
    // because that comparison is reversed.
    auto push = [&](Item it) {
        queue.push_back(std::move(it));
        std::push_heap(queue.begin(), queue.end(), later);
    };
    for (std::size_t i = 0; i < polys.size(); ++i)
        if (!polys[i].empty()) push(Item{std::make_unique<ZPoly>(std::move(polys[i])), i});
    std::vector<Item> kept;
    ReducerSet reducers(ring);
    ReduceScratch scratch;
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), later);
        Item f = std::move(queue.back());
        queue.pop_back();
        zpoly_reduce(*f.p, ring, reducers, full, meter, &scratch);
        // Reduced to zero: the polynomial follows from those already kept and is dropped.
        if (f.p->empty()) continue;
        const std::uint32_t* lf = f.p->mono(0, n);
        // A kept polynomial that the new one can reduce goes back to the queue. With full any of
        // its terms counts, otherwise only the leading one: a new leading term y sends back x² + y
        // in the first case but not in the second.
        for (std::size_t k = 0; k < kept.size();) {
            ZPoly& r = *kept[k].p;
            bool hit = false;
            if (lm_less(*f.p, r))
                for (std::size_t i = 0; i < (full ? r.size() : 1) && !hit; ++i) hit = divides(lf, r.mono(i, n), n);
            if (!hit) {
                ++k;
                continue;
            }
            // It leaves the set before it is queued, since its next reduction will change it and
            // must not find it as its own reducer.
            reducers.remove(kept[k].p.get());
            push(std::move(kept[k]));
            // The next item moves into place k, so k is not advanced.
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
        }
        reducers.add(f.p.get());
        kept.push_back(std::move(f));
    }
    // Restores the order of the input, which the queue had changed.
    std::sort(kept.begin(), kept.end(), [](const Item& a, const Item& b) { return a.pos < b.pos; });
    std::vector<ZPoly> out;
    out.reserve(kept.size());
    for (Item& it : kept) out.push_back(std::move(*it.p));
    return out;
}

}  // namespace quenlith::poly::groebner
