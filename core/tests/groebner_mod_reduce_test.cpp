// Top reduction modulo a prime against a term map that subtracts each
// reducer's multiple from the whole polynomial: the same reducers, chosen
// the same way, must leave the same polynomial and take the same steps,
// whatever the lengths of polynomial and reducers (which decide how the
// geobucket's parts fill and spill into each other).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace {

using namespace quenlith::poly::groebner;

using Mono = std::vector<std::uint32_t>;

std::uint64_t degree(const Mono& m) {
    std::uint64_t d = 0;
    for (std::uint32_t e : m) d += e;
    return d;
}

struct Greater {
    const Ring* ring;
    bool operator()(const Mono& a, const Mono& b) const {
        return ring->compare(a.data(), degree(a), b.data(), degree(b)) > 0;
    }
};
using TermMap = std::map<Mono, std::uint64_t, Greater>;

ModPoly to_mod(const TermMap& t) {
    ModPoly p;
    for (const auto& [m, c] : t) {
        p.exps.insert(p.exps.end(), m.begin(), m.end());
        p.degs.push_back(degree(m));
        p.coeffs.push_back(static_cast<std::uint32_t>(c));
    }
    return p;
}

// The first reducer in the list whose leading monomial divides the term.
struct FirstDivisor final : ModReducerFinder {
    const std::vector<ModPoly>* reducers;
    std::size_t n;
    const ModPoly* find(const std::uint32_t* m, std::uint64_t, std::uint64_t) override {
        for (const ModPoly& r : *reducers)
            if (divides(r.mono(0, n), m, n)) return &r;
        return nullptr;
    }
};

// The reference: every step rewrites the map; the steps are counted.
TermMap reduce_by_map(TermMap p, const std::vector<ModPoly>& reducers, std::size_t n, std::uint64_t prime,
                      std::uint64_t& steps) {
    FirstDivisor finder;
    finder.reducers = &reducers;
    finder.n = n;
    while (!p.empty()) {
        const Mono lead = p.begin()->first;
        const std::uint64_t c = p.begin()->second;
        const ModPoly* r = finder.find(lead.data(), degree(lead), 0);
        if (!r) break;
        ++steps;
        for (std::size_t i = 0; i < r->size(); ++i) {
            Mono m(n);
            for (std::size_t v = 0; v < n; ++v) m[v] = lead[v] - r->exps[v] + r->exps[i * n + v];
            std::uint64_t& slot = p[m];
            slot = (slot + (prime - c) * r->coeffs[i]) % prime;
            if (slot == 0) p.erase(m);
        }
    }
    if (!p.empty()) {
        // Monic, by Fermat's inverse.
        std::uint64_t inv = 1, b = p.begin()->second, e = prime - 2;
        for (; e; e >>= 1, b = b * b % prime)
            if (e & 1) inv = inv * b % prime;
        for (auto& [m, c] : p) c = c * inv % prime;
    }
    return p;
}

// Terms of degree at most max_deg, below `below` where given: with tails
// no higher in degree than their leads, every step keeps the degree, so a
// top reduction ends within the few monomials of that degree, in lex too.
TermMap random_terms(std::mt19937& rng, const Ring& ring, std::size_t terms, std::uint64_t max_deg, const Mono* below,
                     std::uint64_t prime) {
    const std::size_t n = ring.n();
    std::uniform_int_distribution<std::uint32_t> exp(0, static_cast<std::uint32_t>(max_deg));
    std::uniform_int_distribution<std::uint64_t> coeff(1, prime - 1);
    TermMap t(Greater{&ring});
    for (std::size_t tries = 0; t.size() < terms && tries < 200 * terms; ++tries) {
        Mono m(n);
        for (auto& e : m) e = exp(rng);
        if (degree(m) > max_deg || (below && !Greater{&ring}(*below, m))) continue;
        t[m] = coeff(rng);
    }
    return t;
}

TEST(GroebnerModReduce, TopReductionLeavesWhatWholeMergesLeave) {
    constexpr std::size_t n = 4;
    // A prime of 7 makes coefficients cancel often, also between the heads
    // of different parts; the largest prime below 2^31 tests the products.
    for (std::uint64_t prime : {std::uint64_t{7}, std::uint64_t{2147483647}}) {
        for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GRevLex}) {
            const Ring ring(n, order);
            std::mt19937 rng(static_cast<unsigned>(prime) + static_cast<unsigned>(order));
            // Reducers of one to a hundred and more terms, monic: the
            // polynomial's tail meets parts of every size.
            const std::vector<Mono> leads = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 1},
                                             {1, 1, 2, 0}, {0, 2, 1, 2}, {2, 0, 2, 2}};
            const std::size_t lengths[] = {1, 3, 20, 60, 150};
            ModTopReduction work(ring, static_cast<std::uint32_t>(prime));
            std::uint64_t all_steps = 0;
            for (int round = 0; round < 6; ++round) {
                std::vector<ModPoly> reducers;
                for (std::size_t k = 0; k < leads.size(); ++k) {
                    TermMap r = random_terms(rng, ring, lengths[(k + round) % 5] - 1, degree(leads[k]), &leads[k], prime);
                    r[leads[k]] = 1;
                    reducers.push_back(to_mod(r));
                }
                const TermMap p = random_terms(rng, ring, round % 2 ? 20 : 200, 12, nullptr, prime);
                std::uint64_t steps = 0;
                const ModPoly expected = to_mod(reduce_by_map(p, reducers, n, prime, steps));
                all_steps += steps;
                FirstDivisor finder;
                finder.reducers = &reducers;
                finder.n = n;
                for (ModTopReduction* w : {static_cast<ModTopReduction*>(nullptr), &work}) {
                    ModPoly got = to_mod(p);
                    WorkMeter meter;
                    mod_reduce_top(got, ring, finder, meter, static_cast<std::uint32_t>(prime), w);
                    EXPECT_EQ(got.exps, expected.exps) << "prime " << prime << " round " << round;
                    EXPECT_EQ(got.degs, expected.degs) << "prime " << prime << " round " << round;
                    EXPECT_EQ(got.coeffs, expected.coeffs) << "prime " << prime << " round " << round;
                    EXPECT_EQ(meter.steps(), steps) << "prime " << prime << " round " << round;
                }
            }
            EXPECT_GT(all_steps, 100u) << "the cases reduce too little to test the parts";
        }
    }
}

}  // namespace
