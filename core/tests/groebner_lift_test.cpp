// Bases lifted from word primes against the exact Buchberger run, which
// never looks at a prime: the reduced basis is unique, so both must give the
// same set, and each must pass the defining checks of expect_reduced_gb.

#include <random>

#include "groebner_test_util.hpp"
#include "poly/groebner/basis.hpp"
#include "poly/groebner/f4.hpp"
#include "poly/groebner/f5.hpp"
#include "poly/groebner/fglm.hpp"
#include "poly/groebner/lift.hpp"
#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace {

using namespace gbtest;
using quenlith::poly::groebner::buchberger;
using quenlith::poly::groebner::GroebnerBasis;

constexpr MonomialOrder kOrders[] = {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GRevLex};

// The primes a lift takes first, from 2^31 down.
const char* const kFirstPrimes[] = {"2147483647", "2147483629", "2147483587", "2147483579", "2147483563",
                                    "2147483549", "2147483543", "2147483497", "2147483489", "2147483477"};

mpz_class product_of_first_primes(std::size_t k) {
    mpz_class p = 1;
    for (std::size_t i = 0; i < k; ++i) p *= mpz_class(kFirstPrimes[i]);
    return p;
}

// Every entry point gives Buchberger's basis under the graded orders. In lex
// the exact Buchberger run may take minutes, so the lex basis is checked by
// its defining properties and by membership: each element reduces to zero
// modulo Buchberger's GRevLex basis, so it lies in the ideal.
void expect_every_entry_agrees(const std::vector<GbPoly>& sys, const std::string& what) {
    const std::vector<GbPoly> grevlex = buchberger(sys, MonomialOrder::GRevLex);
    for (MonomialOrder o : kOrders) {
        auto g = GroebnerBasis::compute(sys, o);
        ASSERT_TRUE(g) << what;
        auto f = GroebnerBasis::compute_f5(sys, o);
        ASSERT_TRUE(f) << what;
        EXPECT_EQ(as_set(f->polys), as_set(g->polys)) << what << " f5 order " << int(o);
        expect_reduced_gb(g->polys, sys, o);
        if (o != MonomialOrder::Lex) {
            EXPECT_EQ(as_set(g->polys), as_set(o == MonomialOrder::GRevLex ? grevlex : buchberger(sys, o)))
                << what << " order " << int(o);
            continue;
        }
        auto l = GroebnerBasis::compute_lex_via_fglm(sys);
        ASSERT_TRUE(l) << what;
        EXPECT_EQ(as_set(l->polys), as_set(g->polys)) << what << " via fglm";
        for (const GbPoly& e : g->polys)
            EXPECT_TRUE(GbPoly::reduce_by(e, grevlex, MonomialOrder::GRevLex).is_zero()) << what << " lex element";
    }
}

TEST(GroebnerLift, BenchmarkFamiliesAgreeWithBuchberger) {
    // Zero-dimensional (katsura, cyclic-5), positive-dimensional (cyclic-4)
    // and the inhomogeneous Arnborg–Lazard system go through every mode of
    // the lift: graded, homogenized, change of order and direct.
    expect_every_entry_agrees(arnborg_lazard(), "arnborg-lazard");
    expect_every_entry_agrees(katsura(3), "katsura-3");
    expect_every_entry_agrees(cyclic(4), "cyclic-4");
    // Homogeneous: the homogeneous parts of cyclic-4.
    std::vector<GbPoly> hom = cyclic(4);
    hom.pop_back();
    expect_every_entry_agrees(hom, "cyclic-4 without its last generator");
}

TEST(GroebnerLift, RandomSystemsAgreeWithBuchberger) {
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> den(1, 6);
    for (int round = 0; round < 60; ++round) {
        std::vector<GbPoly> f = random_system(rng, 4, 4, [&] { return den(rng); });
        expect_every_entry_agrees(f, "round " + std::to_string(round));
    }
}

TEST(GroebnerLift, CoefficientsBuiltAgainstThePrimesAreProvenOrComputedOverQ) {
    // Modulo each of the first ten primes the images have other leading
    // monomials, or vanish, or reconstruct to a basis the proof refuses.
    const mpz_class q = product_of_first_primes(10);
    auto m = [](mpq_class c, std::uint32_t a, std::uint32_t b, std::uint32_t d) { return T{std::move(c), {a, b, d}}; };
    const std::vector<std::vector<GbPoly>> systems = {
        // x² + Q·y·z, x·y: modulo the primes the pair vanishes and y²·z is lost.
        {P(3, {m(1, 2, 0, 0), m(mpq_class(q), 0, 1, 1)}), P(3, {m(1, 1, 1, 0)})},
        // Q·x − 1 is a unit modulo the primes.
        {P(3, {m(mpq_class(q), 1, 0, 0), m(-1, 0, 0, 0)}), P(3, {m(1, 0, 2, 0), m(-1, 1, 0, 0)}), P(3, {m(1, 0, 0, 1), m(-2, 0, 1, 0)})},
        // A tail coefficient that is a multiple of the primes, and a
        // rational one whose denominator is.
        {P(3, {m(1, 2, 0, 0), m(mpq_class(q + 1), 0, 1, 0), m(-3, 0, 0, 0)}),
         P(3, {m(1, 0, 2, 0), m(mpq_class(1, q), 0, 0, 1), m(-1, 0, 0, 0)}), P(3, {m(1, 0, 0, 2), m(-1, 1, 0, 0)})},
    };
    for (std::size_t k = 0; k < systems.size(); ++k) expect_every_entry_agrees(systems[k], "system " + std::to_string(k));
}

TEST(GroebnerLift, TracedRunsGiveEachPrimesOwnBasis) {
    // A run (F4 or signatures) recorded modulo one prime and repeated modulo
    // another must give the other's own basis. Adding the second prime to a coefficient
    // leaves its images there as they were and changes them modulo the
    // first, so the repeated run meets cancellations the recording did not
    // (or the other way round) and has to notice.
    using namespace quenlith::poly::groebner;
    const std::uint32_t p1 = 2147483647u, p2 = 2147483629u;
    std::vector<std::vector<GbPoly>> systems = {cyclic(4), katsura(3), arnborg_lazard()};
    std::mt19937 rng(59);
    std::uniform_int_distribution<int> den(1, 3);
    for (int k = 0; k < 6; ++k) systems.push_back(random_system(rng, 2, 4, [&] { return den(rng); }));
    // Lex runs of Arnborg–Lazard pass the storage bound.
    std::vector<bool> in_lex(systems.size(), true);
    in_lex[2] = false;
    const std::size_t plain = systems.size();
    for (std::size_t s = 0; s < plain; ++s)
        for (std::size_t g = 0; g < systems[s].size(); ++g) {
            std::vector<GbPoly> moved = systems[s];
            auto it = std::next(moved[g].terms.begin(), moved[g].terms.size() > 1 ? 1 : 0);
            it->second += p2;
            systems.push_back(std::move(moved));
            in_lex.push_back(in_lex[s]);
        }
    auto images = [](const std::vector<GbPoly>& sys, const Ring& ring, std::uint32_t p) {
        std::vector<ModPoly> out;
        for (const GbPoly& f : sys)
            if (!f.is_zero())
                if (auto im = mod_image(zpoly_from(f, ring), ring.n(), p)) out.push_back(std::move(*im));
        return out;
    };
    auto same = [](const std::vector<ModPoly>& a, const std::vector<ModPoly>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].exps != b[k].exps || a[k].coeffs != b[k].coeffs) return false;
        return true;
    };
    for (MonomialOrder o : {MonomialOrder::GRevLex, MonomialOrder::Lex}) {
        for (std::size_t s = 0; s < systems.size(); ++s) {
            if (o == MonomialOrder::Lex && !in_lex[s]) continue;
            const Ring ring(systems[s].front().n_vars, o);
            const std::vector<ModPoly> at1 = images(systems[s], ring, p1), at2 = images(systems[s], ring, p2);
            // Lex runs of inhomogeneous systems may take long; those past a
            // small budget are left out.
            WorkMeter meter(20000);
            F4Trace trace;
            std::vector<ModPoly> own1;
            try {
                own1 = f4_basis(at1, ring, p1, meter);
            } catch (const WorkBoundExceeded&) {
                EXPECT_EQ(o, MonomialOrder::Lex) << "system " << s;
                continue;
            }
            EXPECT_TRUE(same(f4_basis(at1, ring, p1, meter, &trace), own1)) << "system " << s;
            ASSERT_TRUE(trace.recorded()) << "system " << s;
            EXPECT_TRUE(same(f4_basis(at1, ring, p1, meter, &trace), own1)) << "system " << s << " repeated";
            EXPECT_TRUE(same(f4_basis(at2, ring, p2, meter, &trace), f4_basis(at2, ring, p2, meter)))
                << "system " << s << (o == MonomialOrder::Lex ? " lex" : " grevlex");
            // The signature run's trace, which repeats only the reductions
            // of the elements the reduced basis comes from.
            WorkMeter sig_meter(200000);
            SignatureTrace sig;
            std::vector<ModPoly> sig1;
            try {
                sig1 = f5_mod_p(at1, ring, p1, sig_meter);
            } catch (const WorkBoundExceeded&) {
                continue;
            }
            EXPECT_TRUE(same(sig1, own1)) << "system " << s;
            EXPECT_TRUE(same(f5_mod_p(at1, ring, p1, sig_meter, &sig), own1)) << "system " << s;
            ASSERT_TRUE(sig.recorded()) << "system " << s;
            EXPECT_TRUE(same(f5_mod_p(at1, ring, p1, sig_meter, &sig), own1)) << "system " << s << " repeated";
            EXPECT_TRUE(same(f5_mod_p(at2, ring, p2, sig_meter, &sig), f5_mod_p(at2, ring, p2, sig_meter)))
                << "system " << s << (o == MonomialOrder::Lex ? " lex" : " grevlex") << " by signatures";
        }
    }
}

TEST(GroebnerLift, LexBasesAsGeneratorsGiveTheBasesOfTheIdeal) {
    // Generators that are a zero-dimensional lex basis are proven by their
    // standard monomials: reduced (FGLM on each prime's image), with a tail
    // that another leading monomial divides and scaled (F4 on the images),
    // and one whose lex leading monomials are those of a basis without it
    // being one (x² + y, x·y − 1, y³ − y: an S-pair leaves x + y²).
    auto m = [](mpq_class k, std::uint32_t e0, std::uint32_t e1) { return T{std::move(k), {e0, e1}}; };
    const std::vector<GbPoly> not_a_basis = {P(2, {m(1, 2, 0), m(1, 0, 1)}), P(2, {m(1, 1, 1), m(-1, 0, 0)}),
                                             P(2, {m(1, 0, 3), m(-1, 0, 1)})};
    for (const auto& sys : {katsura(3), katsura(4), arnborg_lazard(), not_a_basis}) {
        auto lex = GroebnerBasis::compute(sys, MonomialOrder::Lex);
        ASSERT_TRUE(lex);
        std::vector<GbPoly> tail = lex->polys, scaled = lex->polys;
        tail.front() = GbPoly::add(tail.front(), tail.back());
        for (GbPoly& g : scaled) g = GbPoly::scale(g, mpq_class(3, 7));
        for (const auto& gens : {sys, lex->polys, tail, scaled})
            for (MonomialOrder o : kOrders) {
                auto g = GroebnerBasis::compute(gens, o);
                ASSERT_TRUE(g);
                EXPECT_EQ(as_set(g->polys), as_set(o == MonomialOrder::Lex ? lex->polys : buchberger(sys, o)))
                    << int(o);
            }
    }
}

TEST(GroebnerLift, LexBasesOfLargeCoefficientsAreExact) {
    // The basis must be the one that exact FGLM makes of Buchberger's
    // GRevLex basis. katsura-4: a univariate polynomial of degree 16 whose
    // coefficients take many primes, changed over Q. A shape basis of
    // 12,000-bit coefficients: the entries of FGLM over Q pass their bound,
    // and the change of order runs modulo primes.
    const mpq_class a(mpz_class(1) << 12000), b((mpz_class(3) << 12000) + 1), c((mpz_class(5) << 12000) + 7);
    auto m = [](mpq_class k, std::uint32_t e0, std::uint32_t e1, std::uint32_t e2) { return T{std::move(k), {e0, e1, e2}}; };
    const std::vector<GbPoly> wide = {P(3, {m(1, 1, 0, 0), m(-b, 0, 0, 1), m(-1, 0, 0, 0)}),
                                      P(3, {m(1, 0, 1, 0), m(-1, 0, 0, 2), m(-c, 0, 0, 0)}),
                                      P(3, {m(1, 0, 0, 3), m(-a, 0, 0, 1), m(-1, 0, 0, 0)})};
    for (const auto& sys : {katsura(4), wide}) {
        const std::size_t n = sys.front().n_vars;
        quenlith::poly::groebner::WorkMeter meter;
        auto exact = quenlith::poly::groebner::fglm(buchberger(sys, MonomialOrder::GRevLex), n, meter);
        ASSERT_TRUE(exact);
        auto l = GroebnerBasis::compute_lex_via_fglm(sys);
        ASSERT_TRUE(l);
        EXPECT_EQ(as_set(l->polys), as_set(*exact)) << n;
        auto f = GroebnerBasis::compute_f5(sys, MonomialOrder::Lex);
        ASSERT_TRUE(f);
        EXPECT_EQ(as_set(f->polys), as_set(*exact)) << n;
    }
    expect_reduced_gb(GroebnerBasis::compute(katsura(4), MonomialOrder::Lex)->polys, katsura(4), MonomialOrder::Lex);
}

TEST(GroebnerLift, LexBasesFromThePrimeEngineWithoutChangeOfOrder) {
    // Kept from FGLM, each prime's Lex basis comes from the prime engine
    // started from the GRevLex basis, and the candidate is proven against
    // that basis: zero-dimensional ideals, the generators in both orders,
    // must give the basis of exact FGLM.
    namespace g = quenlith::poly::groebner;
    for (const auto& sys : {katsura(3), katsura(4), arnborg_lazard(), cyclic(5)}) {
        const std::size_t n = sys.front().n_vars;
        g::WorkMeter exact_meter;
        auto exact = g::fglm(buchberger(sys, MonomialOrder::GRevLex), n, exact_meter);
        ASSERT_TRUE(exact);
        for (bool reversed : {false, true}) {
            std::vector<GbPoly> gens = sys;
            if (reversed) std::reverse(gens.begin(), gens.end());
            const g::Ring grevlex(n, MonomialOrder::GRevLex), lex(n, MonomialOrder::Lex);
            std::vector<g::ZPoly> zg, zl;
            for (const GbPoly& f : gens) {
                zg.push_back(g::zpoly_from(f, grevlex));
                zl.push_back(g::zpoly_from(f, lex));
            }
            for (g::PrimeEngine engine : {g::PrimeEngine::F4, g::PrimeEngine::Signature}) {
                g::WorkMeter meter;
                auto b = g::lifted_basis(zg, grevlex, g::PrimeEngine::F4, meter);
                ASSERT_TRUE(b);
                auto l = g::lifted_basis(zl, lex, engine, meter, &*b, false, false);
                ASSERT_TRUE(l) << n << reversed;
                std::vector<GbPoly> got;
                for (const g::ZPoly& f : *l) got.push_back(g::zpoly_to_gbpoly(f, lex));
                EXPECT_EQ(as_set(got), as_set(*exact)) << n << " reversed " << reversed << " engine " << int(engine);
            }
        }
    }
}

}  // namespace
