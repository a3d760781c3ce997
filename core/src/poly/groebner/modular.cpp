#include "poly/groebner/modular.hpp"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "fp/fp.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly::groebner {

namespace {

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
        std::uint64_t e = std::uint64_t{m[p]} + t[p];
        if (e > kMaxSparseExponent) throw ExponentOverflow{};
        out[p] = static_cast<std::uint32_t>(e);
    }
}

// out = A[a_from..] − c·x^t·B[1..], both sorted, A's terms as they are.
void sub_shifted(ModPoly& out, const ModPoly& A, std::size_t a_from, const ModPoly& B, std::uint32_t c,
                 const std::uint32_t* t, std::uint64_t dt, const Ring& ring, std::uint64_t prime) {
    const std::size_t n = ring.n();
    clear(out);
    std::vector<std::uint32_t> m(n);
    std::size_t i = a_from, j = 1;
    bool have_b = false;
    auto load_b = [&]() {
        have_b = j < B.size();
        if (have_b) shifted(m.data(), B.exps.data() + j * n, t, n);
    };
    load_b();
    const std::uint64_t neg_c = c == 0 ? 0 : prime - c;
    while (i < A.coeffs.size() || have_b) {
        int cmp = !have_b ? 1 : i == A.coeffs.size() ? -1 : ring.compare(A.exps.data() + i * n, A.degs[i], m.data(), B.degs[j] + dt);
        if (cmp > 0) {
            push(out, A.exps.data() + i * n, A.degs[i], A.coeffs[i], n);
            ++i;
            continue;
        }
        auto v = static_cast<std::uint32_t>(neg_c * B.coeffs[j] % prime);
        if (cmp == 0) {
            v = static_cast<std::uint32_t>((std::uint64_t{A.coeffs[i]} + v) % prime);
            ++i;
        }
        if (v != 0) push(out, m.data(), B.degs[j] + dt, v, n);
        ++j;
        load_b();
    }
}

}  // namespace

std::uint64_t ModPoly::bytes() const {
    return exps.size() * sizeof(std::uint32_t) + degs.size() * sizeof(std::uint64_t) +
           coeffs.size() * sizeof(std::uint32_t);
}

std::optional<ModPoly> mod_image(const ZPoly& p, std::size_t n, std::uint32_t prime) {
    if (p.empty()) return std::nullopt;
    std::uint32_t lc = static_cast<std::uint32_t>(mpz_fdiv_ui(p.coeffs.front().get_mpz_t(), prime));
    if (lc == 0) return std::nullopt;
    const std::uint64_t inv = fp::fp_inverse(lc, prime);
    ModPoly out;
    out.exps.reserve(p.exps.size());
    out.degs.reserve(p.size());
    out.coeffs.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        auto c = static_cast<std::uint32_t>(mpz_fdiv_ui(p.coeffs[i].get_mpz_t(), prime));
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
    for (std::size_t i = 0; i < f.size(); ++i) shifted(out.exps.data() + i * n, f.exps.data() + i * n, t, n);
    out.degs.reserve(f.size());
    for (std::uint64_t d : f.degs) out.degs.push_back(d + dt);
    out.coeffs = f.coeffs;
    return out;
}

void mod_reduce_step(ModPoly& p, const ModPoly& r, ModPoly& scratch, const Ring& ring, WorkMeter& meter,
                     std::uint32_t prime) {
    const std::size_t n = ring.n();
    meter.step();
    absl::InlinedVector<std::uint32_t, 16> t(n);
    for (std::size_t q = 0; q < n; ++q) t[q] = p.exps[q] - r.exps[q];
    sub_shifted(scratch, p, 1, r, p.coeffs[0], t.data(), p.degs[0] - r.degs[0], ring, prime);
    std::swap(p, scratch);
    meter.check(p.bytes());
}

void mod_make_monic(ModPoly& p, std::uint32_t prime) {
    if (p.coeffs.empty() || p.coeffs.front() == 1) return;
    // The terms kept are nonzero, so the leading one has an inverse.
    const std::uint64_t inv = fp::fp_inverse(p.coeffs.front(), prime);
    for (std::uint32_t& c : p.coeffs) c = static_cast<std::uint32_t>(c * inv % prime);
}

void mod_reduce_top(ModPoly& p, const Ring& ring, ModReducerFinder& finder, WorkMeter& meter, std::uint32_t prime) {
    const std::size_t n = ring.n();
    ModPoly next;
    while (!p.coeffs.empty()) {
        const std::uint32_t* m = p.exps.data();
        const ModPoly* r = finder.find(m, p.degs[0], divisor_mask(m, n));
        if (!r) break;
        mod_reduce_step(p, *r, next, ring, meter, prime);
    }
    mod_make_monic(p, prime);
}

bool mod_spoly_vanishes(const ModPoly& f, const ModPoly& g, const Ring& ring, ModReducerFinder& finder,
                        WorkMeter& meter) {
    const std::size_t n = ring.n();
    const auto [uf, ug, duf, dug] = lcm_cofactors(f.exps.data(), g.exps.data(), n);
    // uf·f − ug·g: f's tail shifted, less g's.
    ModPoly shifted_f, cur;
    for (std::size_t i = 1; i < f.size(); ++i) {
        shifted_f.exps.resize(shifted_f.exps.size() + n);
        shifted(shifted_f.exps.data() + (i - 1) * n, f.exps.data() + i * n, uf.data(), n);
        shifted_f.degs.push_back(f.degs[i] + duf);
        shifted_f.coeffs.push_back(f.coeffs[i]);
    }
    sub_shifted(cur, shifted_f, 0, g, 1, ug.data(), dug, ring, kZeroTestPrime);
    mod_reduce_top(cur, ring, finder, meter, kZeroTestPrime);
    return cur.coeffs.empty();
}

}  // namespace quenlith::poly::groebner
