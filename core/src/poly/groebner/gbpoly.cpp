/*
 * Arithmetic on monomials and on sparse polynomials with rational coefficients, including the
 * S-polynomial and multivariate division steps that Gröbner basis work rests on. A polynomial is a
 * map from exponent vectors to coefficients, and its operations store no zero coefficient, so an
 * empty map is the zero polynomial. The map is keyed in Lex order whatever order a caller works
 * in, so the order is passed to each operation that needs a leading term. Division alone keeps its
 * working polynomial sorted in the caller's order and moves the remainder back to Lex keys at the
 * end.
 */
#include "poly/groebner/gbpoly.hpp"

#include <algorithm>
#include <string>

#include "base/cancel.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly::groebner {

std::uint64_t total_degree(MonomialView m) {
    std::uint64_t s = 0;
    for (std::uint32_t e : m) s += e;
    return s;
}

std::strong_ordering MonomialOrder::compare(MonomialView a, MonomialView b) const {
    auto lex = [&]() -> std::strong_ordering {
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t p = 0; p < n; ++p)
            if (a[p] != b[p]) return a[p] <=> b[p];
        // On a common prefix the shorter vector is the smaller.
        return a.size() <=> b.size();
    };
    if (v_ == Lex) return lex();
    std::uint64_t da = total_degree(a), db = total_degree(b);
    if (da != db) return da <=> db;
    if (v_ == GrLex) return lex();
    // GRevLex on equal degrees: the last position that differs decides, and the smaller exponent
    // there makes the greater monomial, hence b against a. For (1,0,1) and (0,2,0), both of degree
    // 2, the last entries are 1 and 0, so the first is smaller, while GrLex would call it greater.
    std::size_t ia = a.size(), ib = b.size();
    while (ia > 0 && ib > 0) {
        --ia;
        --ib;
        if (a[ia] != b[ib]) return b[ib] <=> a[ia];
    }
    return std::strong_ordering::equal;
}

std::optional<MonomialOrder> MonomialOrder::parse(std::string_view name) {
    // Full Unicode lower-casing maps no character outside ASCII onto the
    // letters of these names, so an ASCII fold decides the same matches.
    std::string s;
    s.reserve(name.size());
    for (char ch : name) {
        // Where char is signed, a byte past 0x7F is negative and the range test below would miss
        // it.
        auto u = static_cast<unsigned char>(ch);
        if (u >= 0x80) return std::nullopt;
        s.push_back(u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : ch);
    }
    if (s == "lex") return MonomialOrder(Lex);
    if (s == "grlex") return MonomialOrder(GrLex);
    if (s == "grevlex" || s == "degrevlex") return MonomialOrder(GRevLex);
    return std::nullopt;
}

Monomial monomial_lcm(MonomialView a, MonomialView b) {
    std::size_t n = std::min(a.size(), b.size());
    Monomial out(n);
    for (std::size_t p = 0; p < n; ++p) out[p] = std::max(a[p], b[p]);
    return out;
}

Monomial monomial_mul(MonomialView a, MonomialView b) {
    std::size_t n = std::min(a.size(), b.size());
    Monomial out(n);
    for (std::size_t p = 0; p < n; ++p) {
        // Summed in 64 bits, so two large 32-bit exponents can't wrap before the limit is checked.
        std::uint64_t s = std::uint64_t{a[p]} + b[p];
        if (s > kMaxSparseExponent) throw ExponentOverflow{};
        out[p] = static_cast<std::uint32_t>(s);
    }
    return out;
}

Monomial monomial_div(MonomialView a, MonomialView b) {
    std::size_t n = std::min(a.size(), b.size());
    Monomial out(n);
    // The subtraction is unsigned and wraps if b doesn't divide a, so callers establish
    // divisibility first, by monomial_divides or by taking a as an lcm.
    for (std::size_t p = 0; p < n; ++p) out[p] = a[p] - b[p];
    return out;
}

// Note the argument order: true when b divides a. Vectors of different lengths never divide one
// another.
bool monomial_divides(MonomialView b, MonomialView a) {
    if (a.size() != b.size()) return false;
    for (std::size_t p = 0; p < a.size(); ++p)
        if (b[p] > a[p]) return false;
    return true;
}

GbPoly GbPoly::zero(std::size_t n_vars) { return GbPoly{{}, n_vars}; }

GbPoly GbPoly::constant(const mpq_class& c, std::size_t n_vars) {
    GbPoly p = zero(n_vars);
    if (sgn(c) != 0) p.terms.emplace(Monomial(n_vars, 0), c);
    return p;
}

GbPoly GbPoly::from_term(Monomial e, mpq_class c) {
    GbPoly p = zero(e.size());
    if (sgn(c) != 0) p.terms.emplace(std::move(e), std::move(c));
    return p;
}

// The pointer refers into this polynomial's own map, so it lasts only as long as that term does;
// null for the zero polynomial. Lex is the map's key order, so its leading term is simply the last
// entry, while other orders need a scan of the terms.
const GbPoly::Term* GbPoly::leading_term(MonomialOrder order) const {
    if (terms.empty()) return nullptr;
    if (order == MonomialOrder::Lex) return &*terms.rbegin();
    const Term* best = &*terms.begin();
    for (const Term& t : terms)
        if (order.compare(t.first, best->first) > 0) best = &t;
    return best;
}

std::optional<Monomial> GbPoly::leading_monomial(MonomialOrder order) const {
    const Term* t = leading_term(order);
    if (!t) return std::nullopt;
    return t->first;
}

std::optional<mpq_class> GbPoly::leading_coefficient(MonomialOrder order) const {
    const Term* t = leading_term(order);
    if (!t) return std::nullopt;
    return t->second;
}

std::uint32_t GbPoly::degree_in(std::size_t v) const {
    std::uint32_t d = 0;
    for (const auto& [e, c] : terms)
        if (v < e.size()) d = std::max(d, e[v]);
    return d;
}

std::uint64_t GbPoly::total_degree() const {
    std::uint64_t d = 0;
    for (const auto& [e, c] : terms) d = std::max(d, groebner::total_degree(e));
    return d;
}

namespace {
// Coefficients can reach millions of bits, where one pass over the terms
// takes seconds: the passes poll per term.
void add_into(std::map<Monomial, mpq_class>& acc, const Monomial& e, const mpq_class& c) {
    poll_cancel();
    // A fresh key takes c as it is, so c must not be zero; a sum that cancels is erased, which
    // keeps zero coefficients out of the map.
    auto [it, fresh] = acc.try_emplace(e, c);
    if (fresh) return;
    it->second += c;
    if (sgn(it->second) == 0) acc.erase(it);
}
}  // namespace

GbPoly GbPoly::add(const GbPoly& p, const GbPoly& q) {
    GbPoly r = p;
    for (const auto& [e, c] : q.terms) add_into(r.terms, e, c);
    return r;
}

GbPoly GbPoly::neg(const GbPoly& p) {
    GbPoly r = p;
    for (auto& [e, c] : r.terms) c = -c;
    return r;
}

GbPoly GbPoly::sub(const GbPoly& p, const GbPoly& q) { return add(p, neg(q)); }

GbPoly GbPoly::scale(const GbPoly& p, const mpq_class& s) {
    // Multiplying through by zero would leave entries with zero coefficients, so this case returns
    // an empty map instead.
    if (sgn(s) == 0) return zero(p.n_vars);
    GbPoly r = p;
    for (auto& [e, c] : r.terms) {
        poll_cancel();
        c *= s;
    }
    return r;
}

GbPoly GbPoly::mul_term(const GbPoly& p, MonomialView m, const mpq_class& c) {
    GbPoly r = zero(p.n_vars);
    if (sgn(c) == 0) return r;
    // Adding a fixed monomial keeps the Lex key order, so the terms append.
    for (const auto& [e, a] : p.terms) {
        poll_cancel();
        r.terms.emplace_hint(r.terms.end(), monomial_mul(e, m), a * c);
    }
    return r;
}

GbPoly GbPoly::mul(const GbPoly& p, const GbPoly& q) {
    GbPoly r = zero(p.n_vars);
    mpq_class prod;
    for (const auto& [ea, a] : p.terms)
        for (const auto& [eb, b] : q.terms) {
            prod = a * b;
            add_into(r.terms, monomial_mul(ea, eb), prod);
        }
    return r;
}

GbPoly GbPoly::make_monic(const GbPoly& p, MonomialOrder order) {
    const Term* t = p.leading_term(order);
    if (!t) return p;
    mpq_class inv = 1 / t->second;
    return scale(p, inv);
}

GbPoly GbPoly::s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order) {
    const Term* tf = f.leading_term(order);
    const Term* tg = g.leading_term(order);
    if (!tf || !tg) return zero(f.n_vars);
    // Both multiples get leading term 1 times the lcm, which then cancels. Under Lex, 2x^2 + y and
    // 3xy + 1 have lcm x^2y; multiplying by y/2 and x/3 and subtracting leaves y^2/2 - x/3.
    Monomial l = monomial_lcm(tf->first, tg->first);
    Monomial uf = monomial_div(l, tf->first), ug = monomial_div(l, tg->first);
    mpq_class cf = 1 / tf->second, cg = 1 / tg->second;
    return add(mul_term(f, uf, cf), neg(mul_term(g, ug, cg)));
}

namespace {

// The order refined by Lex, so vectors of unequal length never merge as keys.
struct OrderLess {
    // Under GRevLex (0,1) and (1) have equal degree and equal last entries, so compare calls them
    // equal; the tie-break keeps both as separate keys.
    MonomialOrder order;
    bool operator()(const Monomial& a, const Monomial& b) const {
        auto c = order.compare(a, b);
        if (c != 0) return c < 0;
        return a < b;
    }
};

}  // namespace

GbPoly GbPoly::reduce_by(const GbPoly& f, std::span<const GbPoly> divisors, MonomialOrder order) {
    std::vector<const GbPoly*> ptrs;
    ptrs.reserve(divisors.size());
    for (const GbPoly& d : divisors) ptrs.push_back(&d);
    return reduce_by_ptrs(f, ptrs, order);
}

// Full division: the leading term of the working polynomial is either cancelled by a divisor or
// moved to the remainder, so in the end no remainder term is divisible by a divisor's leading
// monomial. Dividing x^2y by xy - 1 takes q = 1 and e = x, and leaves x.
GbPoly reduce_by_ptrs(const GbPoly& f, std::span<const GbPoly* const> divisors, MonomialOrder order) {
    using Term = GbPoly::Term;
    if (f.is_zero()) return GbPoly::zero(f.n_vars);
    struct Lead {
        const Monomial* m;
        const mpq_class* c;
        std::uint64_t deg;
        const GbPoly* d;
    };
    std::vector<std::optional<Lead>> leads;
    leads.reserve(divisors.size());
    for (const GbPoly* d : divisors) {
        const Term* t = d->leading_term(order);
        // A zero divisor keeps an empty slot, so indices into leads still match those of divisors.
        if (!t) leads.emplace_back();
        else leads.push_back(Lead{&t->first, &t->second, total_degree(t->first), d});
    }
    // The working polynomial is kept in the order itself, so its leading
    // term is the last key rather than a scan per step.
    std::map<Monomial, mpq_class, OrderLess> w(f.terms.begin(), f.terms.end(), OrderLess{order});
    std::vector<std::pair<Monomial, mpq_class>> rem;
    const bool graded = order != MonomialOrder::Lex;
    const std::size_t k = divisors.size();
    std::size_t s = 0;
    mpq_class q, delta;
    while (!w.empty()) {
        poll_cancel();
        auto lead = std::prev(w.end());
        const Monomial& m = lead->first;
        std::uint64_t dm = graded ? total_degree(m) : 0;
        std::optional<std::size_t> found;
        // The search starts at the divisor that last succeeded and wraps round. Unless the
        // divisors form a Gröbner basis, the remainder can depend on which one is picked.
        for (std::size_t t = 0; t < k; ++t) {
            std::size_t i = (s + t) % k;
            const auto& L = leads[i];
            if (!L) continue;
            // A monomial of higher degree can't divide m, so the entrywise test is skipped.
            if (graded && L->deg > dm) continue;
            if (monomial_divides(*L->m, m)) {
                found = i;
                break;
            }
        }
        if (!found) {
            // m refers to the key inside the map node, so it is copied out before the erase.
            rem.emplace_back(m, std::move(lead->second));
            w.erase(lead);
            continue;
        }
        const Lead& L = *leads[*found];
        // q and e are computed before the loop, since it erases the leading node once that term
        // cancels, and m and lead dangle from then on.
        q = lead->second / *L.c;
        Monomial e = monomial_div(m, *L.m);
        // A step over large coefficients takes long on its own.
        for (const auto& [de, dc] : L.d->terms) {
            poll_cancel();
            Monomial key = monomial_mul(de, e);
            delta = q * dc;
            // A missing key starts at zero, so one subtraction serves new and existing terms. The
            // divisor's leading term lands on m and cancels exactly; its other terms land on
            // smaller monomials, so the leading monomial falls at every step.
            auto [it, fresh] = w.try_emplace(std::move(key));
            it->second -= delta;
            if (sgn(it->second) == 0) w.erase(it);
        }
        s = *found;
    }
    GbPoly r = GbPoly::zero(f.n_vars);
    for (auto& [e, c] : rem) r.terms.emplace(std::move(e), std::move(c));
    return r;
}

}  // namespace quenlith::poly::groebner
