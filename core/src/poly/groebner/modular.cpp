/*
 * Polynomials modulo a word prime are kept as three parallel arrays, largest term first, and are
 * reduced at their leading terms to see whether they vanish. Subtractions and the joining of parts
 * all go through merge_terms, one sorted merge with a nonzero factor. A top reduction calls start,
 * then alternates nonzero and step, and ends with finish: nonzero takes the leading term out of
 * the parts into lead_, and step cancels it by adding a multiple of the reducer's tail. Stored
 * coefficients stay nonzero residues, so a polynomial is zero just when its arrays are empty.
 */
#include "poly/groebner/modular.hpp"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "fp/fp.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly::groebner {

namespace {

// The vectors keep their capacity, so a cleared part can be refilled without allocating.
void clear(ModPoly& p) {
    p.exps.clear();
    p.degs.clear();
    p.coeffs.clear();
}

void push(ModPoly& p, const std::uint32_t* m, std::uint64_t d, std::uint32_t c, std::size_t n) {
    p.exps.insert(p.exps.end(), m, m + n);
    p.degs.push_back(d);
    p.coeffs.push_back(c);
}

// x^t · m into out, refusing exponents past the sparse bound.
void shifted(std::uint32_t* out, const std::uint32_t* m, const std::uint32_t* t, std::size_t n) {
    for (std::size_t p = 0; p < n; ++p) {
        // Added in 64 bits: the sum of two 32-bit exponents could wrap and slip under the bound.
        std::uint64_t e = std::uint64_t{m[p]} + t[p];
        if (e > kMaxSparseExponent) throw ExponentOverflow{};
        out[p] = static_cast<std::uint32_t>(e);
    }
}

// out = A[a..] + s·x^t·B[b..] modulo the prime (s nonzero; without Shift,
// t is 1), both sorted and neither out. Throws ExponentOverflow like
// shifted.
template <bool Shift>
void merge_terms(ModPoly& out, const ModPoly& A, std::size_t a, const ModPoly& B, std::size_t b, std::uint64_t s,
                 const std::uint32_t* t, std::uint64_t dt, const Ring& ring_in, std::uint64_t prime) {
    // Local copies of the ring and the arrays: the stores of each term are
    // of the types of their fields, which would otherwise be read again.
    const Ring ring = ring_in;
    const std::size_t n = ring.n();
    const std::size_t na = A.size(), nb = B.size();
    const std::uint32_t* const ae = A.exps.data();
    const std::uint64_t* const ad = A.degs.data();
    const std::uint32_t* const ac = A.coeffs.data();
    const std::uint32_t* const be = B.exps.data();
    const std::uint64_t* const bdeg = B.degs.data();
    const std::uint32_t* const bc = B.coeffs.data();
    // Room for the case where no two terms combine, trimmed at the end. With 5 terms left of A and
    // 3 of B there is room for 8; if one pair cancels, 6 are kept.
    const std::size_t cap = (na - a) + (nb - b);
    out.exps.resize(cap * n);
    out.degs.resize(cap);
    out.coeffs.resize(cap);
    std::uint32_t* const oe = out.exps.data();
    std::uint64_t* const od = out.degs.data();
    std::uint32_t* const oc = out.coeffs.data();
    std::size_t k = 0;
    auto put = [&](const std::uint32_t* m, std::uint64_t d, std::uint32_t c) {
        // A loop: n is a handful, where a call to memmove costs more.
        std::uint32_t* o = oe + k * n;
        for (std::size_t q = 0; q < n; ++q) o[q] = m[q];
        od[k] = d;
        oc[k] = c;
        ++k;
    };
    // s·c by Shoup's precomputed quotient: with p below 2^31 and c below
    // 2^32, c·s − ⌊c·⌊2^32·s/p⌋/2^32⌋·p lies in [0, 2p).
    const std::uint64_t s_quot = (s << 32) / prime;
    // Two multiplications and a shift replace a division per term. For p = 7, s = 3, c = 5 the
    // quotient s_quot is 1840700269, c·s_quot shifted down is 2, and r = 15 − 14 = 1. One
    // conditional subtraction is enough since r is below 2p.
    auto times_s = [&](std::uint32_t c) {
        const std::uint64_t r = c * s - ((c * s_quot) >> 32) * prime;
        return static_cast<std::uint32_t>(r >= prime ? r - prime : r);
    };
    absl::InlinedVector<std::uint32_t, 16> buf(Shift ? n : 0);
    const std::uint32_t* bm = nullptr;
    // Points bm at B's current monomial, or sets it to null past the end, which is what stops the
    // loops below. With Shift, bm points into buf, so a term must be put before the next load
    // overwrites it.
    auto load_b = [&]() {
        if (b == nb) {
            bm = nullptr;
        } else if constexpr (Shift) {
            shifted(buf.data(), be + b * n, t, n);
            bm = buf.data();
        } else {
            bm = be + b * n;
        }
    };
    load_b();
    while (a < na && bm) {
        const std::uint64_t bd = bdeg[b] + dt;
        const int cmp = ring.compare(ae + a * n, ad[a], bm, bd);
        // A's term is the larger, so it goes first to keep out sorted. B's term stays loaded and
        // is not shifted again.
        if (cmp > 0) {
            put(ae + a * n, ad[a], ac[a]);
            ++a;
            continue;
        }
        std::uint32_t v = times_s(bc[b]);
        // Equal monomials become one term. Both summands are below the prime, so a single
        // subtraction brings the sum back into range.
        if (cmp == 0) {
            const std::uint64_t sum = std::uint64_t{ac[a]} + v;
            v = static_cast<std::uint32_t>(sum >= prime ? sum - prime : sum);
            ++a;
        }
        // A sum that cancels is dropped, as 3 + 4 modulo 7 would be; this keeps zero coefficients
        // out of every result.
        if (v != 0) put(bm, bd, v);
        ++b;
        load_b();
    }
    // One side is used up here, so at most one of the two loops below has work.
    for (; a < na; ++a) put(ae + a * n, ad[a], ac[a]);
    // s and B's coefficients are nonzero residues, so are their products.
    for (; bm; ++b, load_b()) put(bm, bdeg[b] + dt, times_s(bc[b]));
    out.exps.resize(k * n);
    out.degs.resize(k);
    out.coeffs.resize(k);
}

// out = A[a_from..] − c·x^t·B[1..], both sorted, A's terms as they are.
void sub_shifted(ModPoly& out, const ModPoly& A, std::size_t a_from, const ModPoly& B, std::uint32_t c,
                 const std::uint32_t* t, std::uint64_t dt, const Ring& ring, std::uint64_t prime) {
    // A zero factor leaves only A's terms, and starting B at its end means none of it is read. It
    // can't go through the general call: prime − c would be the prime itself, not a nonzero
    // residue.
    if (c == 0) {
        merge_terms<false>(out, A, a_from, B, B.size(), 1, nullptr, 0, ring, prime);
        return;
    }
    // Subtracting c times a term is adding prime − c times it. B starts at its second term, so the
    // caller must already have accounted for the leading one.
    merge_terms<true>(out, A, a_from, B, 1, prime - c, t, dt, ring, prime);
}

// The part sizes grow by four from this.
constexpr std::size_t kFirstPartTerms = 16;

// The least i whose capacity 16·4^i holds the terms: 16 terms give part 0, 17 and 64 give part 1,
// 65 give part 2.
std::size_t part_for(std::size_t terms) {
    std::size_t i = 0;
    for (std::size_t cap = kFirstPartTerms; cap < terms; cap *= 4) ++i;
    return i;
}

std::size_t part_capacity(std::size_t i) {
    std::size_t cap = kFirstPartTerms;
    while (i-- > 0) cap *= 4;
    return cap;
}

}  // namespace

std::uint64_t ModPoly::bytes() const {
    return exps.size() * sizeof(std::uint32_t) + degs.size() * sizeof(std::uint64_t) +
           coeffs.size() * sizeof(std::uint32_t);
}

std::optional<ModPoly> mod_image(const ZPoly& p, std::size_t n, std::uint32_t prime) {
    if (p.empty()) return std::nullopt;
    // The floor remainder is nonnegative for negative coefficients too: −3 modulo 7 gives 4.
    std::uint32_t lc = static_cast<std::uint32_t>(mpz_fdiv_ui(p.coeffs.front().get_mpz_t(), prime));
    if (lc == 0) return std::nullopt;
    // Held in 64 bits so that c * inv below doesn't wrap. Modulo 7, coefficients 3 and 5 have the
    // inverse 5 of the leading one applied and become 1 and 4.
    const std::uint64_t inv = fp::fp_inverse(lc, prime);
    ModPoly out;
    out.exps.reserve(p.exps.size());
    out.degs.reserve(p.size());
    out.coeffs.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        auto c = static_cast<std::uint32_t>(mpz_fdiv_ui(p.coeffs[i].get_mpz_t(), prime));
        // Leaving out vanished terms doesn't disturb the order of the others.
        if (c == 0) continue;
        push(out, p.mono(i, n), p.degs[i], static_cast<std::uint32_t>(c * inv % prime), n);
    }
    return out;
}

ModPoly mod_mul_monomial(const ModPoly& f, const std::uint32_t* t, const Ring& ring) {
    const std::size_t n = ring.n();
    std::uint64_t dt = 0;
    for (std::size_t p = 0; p < n; ++p) dt += t[p];
    ModPoly out;
    out.exps.resize(f.exps.size());
    // Multiplying by one monomial keeps the terms in order, so nothing is sorted and the
    // coefficients are copied as they are.
    for (std::size_t i = 0; i < f.size(); ++i) shifted(out.exps.data() + i * n, f.exps.data() + i * n, t, n);
    out.degs.reserve(f.size());
    for (std::uint64_t d : f.degs) out.degs.push_back(d + dt);
    out.coeffs = f.coeffs;
    return out;
}

void mod_make_monic(ModPoly& p, std::uint32_t prime) {
    if (p.coeffs.empty() || p.coeffs.front() == 1) return;
    // The terms kept are nonzero, so the leading one has an inverse.
    const std::uint64_t inv = fp::fp_inverse(p.coeffs.front(), prime);
    for (std::uint32_t& c : p.coeffs) c = static_cast<std::uint32_t>(c * inv % prime);
}

// Drops what an earlier run left but keeps its buffers. p is swapped whole into the part of its
// size, so the caller's object receives that part's old arrays, emptied. An empty p lands in part
// 0 and makes nonzero() false.
void ModTopReduction::start(ModPoly&& p) {
    for (Part& part : parts_) {
        clear(part.p);
        part.head = 0;
    }
    found_ = false;
    const std::size_t i = part_for(p.size());
    if (parts_.size() <= i) parts_.resize(i + 1);
    std::swap(parts_[i].p, p);
    clear(p);
}

// Each round finds the largest monomial among the heads of the live parts, adds up the
// coefficients of the parts that share it and moves those heads on. If the sum vanishes, another
// round follows. Modulo 7, heads 5x³, x² and 2x³ give mask 101 in binary and sum 0, so both x³
// heads are skipped and x² is next. The early return matters: a second search before step would
// overwrite lead_ and lose its term.
bool ModTopReduction::nonzero() {
    if (found_) return true;
    const std::size_t n = ring_.n();
    for (;;) {
        std::size_t best = parts_.size();
        std::uint64_t mask = 0, sum = 0;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const Part& part = parts_[i];
            if (part.live() == 0) continue;
            int c = 1;
            if (best != parts_.size()) {
                const Part& b = parts_[best];
                c = ring_.compare(part.p.mono(part.head, n), part.p.degs[part.head], b.p.mono(b.head, n),
                                  b.p.degs[b.head]);
            }
            // A larger head restarts the tally, and the test after it then records this part as
            // its first entry.
            if (c > 0) {
                best = i;
                mask = 0;
                sum = 0;
            }
            if (c >= 0) {
                // The mask has a bit for each of 64 parts; with capacities growing by four, memory
                // runs out long before that many exist.
                mask |= std::uint64_t{1} << i;
                sum += part.p.coeffs[part.head];
            }
        }
        if (best == parts_.size()) return false;
        for (std::size_t i = 0; i < parts_.size(); ++i)
            if ((mask >> i) & 1) ++parts_[i].head;
        sum %= prime_;
        if (sum == 0) continue;
        // The heads stay consumed: the lead term lives in lead_ until a
        // step cancels it or finish puts it back.
        const Part& b = parts_[best];
        // The heads have already moved on, so the term taken is at head − 1. It is copied because
        // the next merge replaces the part's arrays.
        lead_.assign(b.p.mono(b.head - 1, n), b.p.mono(b.head - 1, n) + n);
        lead_deg_ = b.p.degs[b.head - 1];
        lead_c_ = static_cast<std::uint32_t>(sum);
        found_ = true;
        return true;
    }
}

// The merge writes to scratch_, which is then swapped in, so b must be neither this part's
// polynomial nor scratch_. Terms before head are left behind, which is why head returns to 0.
void ModTopReduction::merge_into(std::size_t i, const ModPoly& b, std::size_t b_from, std::uint32_t s,
                                 const std::uint32_t* t, std::uint64_t dt) {
    Part& part = parts_[i];
    if (t)
        merge_terms<true>(scratch_, part.p, part.head, b, b_from, s, t, dt, ring_, prime_);
    else
        merge_terms<false>(scratch_, part.p, part.head, b, b_from, s, nullptr, 0, ring_, prime_);
    std::swap(part.p, scratch_);
    part.head = 0;
}

std::uint64_t ModTopReduction::bytes() const {
    std::uint64_t terms = 0;
    for (const Part& part : parts_) terms += part.live();
    return terms * (ring_.n() * sizeof(std::uint32_t) + sizeof(std::uint64_t) + sizeof(std::uint32_t));
}

// As r is monic, lead_c_·x^t·r has exactly the term in lead_ on top. That term is already out of
// the parts, so only r's tail is merged, with factor −lead_c_. Modulo 7, 3x² + x reduced by x + 2
// has t = x and factor 4; the tail gives 4·2 = 1, and x becomes 2x.
void ModTopReduction::step(const ModPoly& r, WorkMeter& meter) {
    const std::size_t n = ring_.n();
    meter.step();
    found_ = false;
    if (r.size() > 1) {
        t_.resize(n);
        // r's leading monomial divides the lead, so no difference wraps.
        for (std::size_t q = 0; q < n; ++q) t_[q] = lead_[q] - r.exps[q];
        std::size_t i = part_for(r.size() - 1);
        if (parts_.size() <= i) parts_.resize(i + 1);
        merge_into(i, r, 1, prime_ - lead_c_, t_.data(), lead_deg_ - r.degs[0]);
        // A part past its capacity is poured into the next, which may overflow in turn: 17 live
        // terms in part 0 move to part 1, which holds 64. Afterwards every part is within its
        // capacity again.
        for (; parts_[i].live() > part_capacity(i); ++i) {
            // Grown before the parts are referred to.
            if (parts_.size() <= i + 1) parts_.resize(i + 2);
            merge_into(i + 1, parts_[i].p, parts_[i].head, 1, nullptr, 0);
            clear(parts_[i].p);
            parts_[i].head = 0;
        }
    }
    meter.check(bytes());
}

ModPoly ModTopReduction::finish() {
    const std::size_t n = ring_.n();
    ModPoly out;
    if (!nonzero()) return out;
    std::size_t last = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i].live() != 0) last = i;
    // Smaller parts are merged into the highest live one. If only the lead is left, last stays 0
    // and that part adds nothing.
    for (std::size_t i = 0; i < last; ++i) {
        if (parts_[i].live() == 0) continue;
        merge_into(last, parts_[i].p, parts_[i].head, 1, nullptr, 0);
        clear(parts_[i].p);
        parts_[i].head = 0;
    }
    const Part& rest = parts_[last];
    const std::size_t size = 1 + rest.live();
    out.exps.reserve(size * n);
    out.degs.reserve(size);
    out.coeffs.reserve(size);
    // The lead goes first without a merge: every head equal to it was consumed, so the remaining
    // terms are all smaller.
    push(out, lead_.data(), lead_deg_, lead_c_, n);
    out.exps.insert(out.exps.end(), rest.p.exps.begin() + static_cast<std::ptrdiff_t>(rest.head * n), rest.p.exps.end());
    out.degs.insert(out.degs.end(), rest.p.degs.begin() + static_cast<std::ptrdiff_t>(rest.head), rest.p.degs.end());
    out.coeffs.insert(out.coeffs.end(), rest.p.coeffs.begin() + static_cast<std::ptrdiff_t>(rest.head),
                      rest.p.coeffs.end());
    for (Part& part : parts_) {
        clear(part.p);
        part.head = 0;
    }
    found_ = false;
    mod_make_monic(out, prime_);
    return out;
}

void mod_reduce_top(ModPoly& p, const Ring& ring, ModReducerFinder& finder, WorkMeter& meter, std::uint32_t prime,
                    ModTopReduction* work) {
    const std::size_t n = ring.n();
    std::optional<ModTopReduction> own;
    ModTopReduction& red = work ? *work : own.emplace(ring, prime);
    red.start(std::move(p));
    while (red.nonzero()) {
        const ModPoly* r = finder.find(red.lead(), red.lead_deg(), divisor_mask(red.lead(), n));
        // The irreducible lead stays in lead_, and finish puts it back in front.
        if (!r) break;
        red.step(*r, meter);
    }
    p = red.finish();
}

bool mod_spoly_vanishes(const ModPoly& f, const ModPoly& g, const Ring& ring, ModReducerFinder& finder,
                        WorkMeter& meter) {
    const std::size_t n = ring.n();
    // Both polynomials must be nonempty and monic: then the leading terms of uf·f and ug·g are
    // equal and cancel, and only the tails are built.
    const auto [uf, ug, duf, dug] = lcm_cofactors(f.exps.data(), g.exps.data(), n);
    // uf·f − ug·g: f's tail shifted, less g's.
    ModPoly shifted_f, cur;
    for (std::size_t i = 1; i < f.size(); ++i) {
        shifted_f.exps.resize(shifted_f.exps.size() + n);
        shifted(shifted_f.exps.data() + (i - 1) * n, f.exps.data() + i * n, uf.data(), n);
        shifted_f.degs.push_back(f.degs[i] + duf);
        shifted_f.coeffs.push_back(f.coeffs[i]);
    }
    // shifted_f already lacks its leading term, so it is read from 0, while sub_shifted itself
    // skips the one of g.
    sub_shifted(cur, shifted_f, 0, g, 1, ug.data(), dug, ring, kZeroTestPrime);
    mod_reduce_top(cur, ring, finder, meter, kZeroTestPrime);
    return cur.coeffs.empty();
}

}  // namespace quenlith::poly::groebner
