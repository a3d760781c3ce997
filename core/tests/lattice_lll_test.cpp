#include <gtest/gtest.h>

#include <mpfr.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "lattice/lll.hpp"
#include "lattice/lll_detail.hpp"
#include "lattice/wide_int.hpp"

using namespace quenlith::lattice;

namespace {

Basis basis(std::initializer_list<std::initializer_list<long>> rows) {
    Basis b;
    for (auto r : rows) {
        LatticeRow row;
        for (long v : r) row.emplace_back(v);
        b.push_back(std::move(row));
    }
    return b;
}

const mpq_class kDefault(3, 4);

// The reduction as first stated: Gram–Schmidt recomputed in rationals from
// scratch before every size-reduction test, after every subtraction and
// before every Lovász test, and μ rounded through a 4096-bit float. The
// reducer must follow exactly the same path.
Basis reference_lll(Basis b, const mpq_class& delta) {
    auto round_mu = [](const mpq_class& mu) {
        mpfr_t x;
        mpfr_init2(x, kLllRoundingBits);
        mpfr_set_q(x, mu.get_mpq_t(), MPFR_RNDN);
        mpz_class r;
        if (mpfr_number_p(x)) {
            mpfr_round(x, x);
            mpfr_get_z(r.get_mpz_t(), x, MPFR_RNDN);
        }
        mpfr_clear(x);
        return r;
    };
    std::size_t n = b.size(), k = 1;
    const mpq_class half(1, 2);
    while (k < n) {
        GramSchmidt gs = gram_schmidt(b);
        for (std::size_t j = k; j-- > 0;) {
            if (sgn(gs.B[j]) == 0 || abs(gs.mu[k][j]) <= half) continue;
            mpz_class r = round_mu(gs.mu[k][j]);
            if (sgn(r) == 0) continue;
            for (std::size_t t = 0; t < b[k].size(); ++t) b[k][t] -= r * b[j][t];
            gs = gram_schmidt(b);
            j = k;
        }
        gs = gram_schmidt(b);
        if (lovasz_condition(gs.B, gs.mu, delta, k)) {
            ++k;
        } else {
            std::swap(b[k], b[k - 1]);
            k = std::max<std::size_t>(k - 1, 1);
        }
    }
    return b;
}

mpz_class gram_det(const Basis& b) {
    mpq_class d(1);
    for (const mpq_class& x : gram_schmidt(b).B) d *= x;
    EXPECT_EQ(d.get_den(), 1);
    return d.get_num();
}

Basis random_basis(std::mt19937_64& rng, std::size_t n, std::size_t m, int bits) {
    Basis b(n, LatticeRow(m));
    for (auto& row : b)
        for (auto& x : row) {
            x = 0;
            for (int w = 0; w < bits; w += 32) x = (x << 32) + mpz_class(static_cast<unsigned long>(rng() >> 32));
            x >>= (bits + 31) / 32 * 32 - bits;
            if (rng() & 1) x = -x;
        }
    return b;
}

}  // namespace

TEST(LatticeLll, ValidationOrderAndErrors) {
    EXPECT_EQ(lll_reduce_rows({}).error(), LatticeError::empty_basis());
    EXPECT_EQ(lll_reduce_rows(basis({{1, 2}, {3, 4}, {5, 6, 7}})).error(), LatticeError::row_length(2, 2, 3));
    for (mpq_class bad : {mpq_class(1, 4), mpq_class(1), mpq_class(-1, 2)}) {
        EXPECT_EQ(lll_reduce_rows_with_delta(basis({{1, 0}, {0, 1}}), bad).error(), LatticeError::bad_delta(bad));
        // Reported even for a single row.
        EXPECT_EQ(lll_reduce_rows_with_delta(basis({{7}}), bad).error().kind, LatticeError::Kind::BadDelta);
    }
    EXPECT_TRUE(lll_reduce_rows_with_delta(basis({{1, 0}, {0, 1}}), mpq_class(99, 100)).has_value());
    // A row-length error comes before a bad factor.
    EXPECT_EQ(lll_reduce_rows_with_delta(basis({{1}, {1, 2}}), mpq_class(1)).error().kind,
              LatticeError::Kind::RowLength);
}

TEST(LatticeLll, WorkedExamples) {
    struct Case {
        Basis in, out;
    };
    std::vector<Case> cases = {
        {basis({{2, 0}, {1, 1}}), basis({{1, 1}, {1, -1}})},
        {basis({{3, 0}, {5, 1}}), basis({{-1, 1}, {1, 2}})},
        {basis({{5, -3, 9}}), basis({{5, -3, 9}})},
        {basis({{0, 0}}), basis({{0, 0}})},
        {basis({{}}), basis({{}})},
    };
    for (const auto& c : cases) EXPECT_EQ(lll_reduce_rows(c.in).value(), c.out);
}

TEST(LatticeLll, DependentRowsAreRefused) {
    for (const Basis& b : {basis({{1, 2}, {2, 4}}), basis({{}, {}}), basis({{1, 0}, {0, 1}, {3, 5}}),
                           basis({{1, 0, 0}, {0, 1, 0}, {2, -3, 0}, {0, 0, 1}}), basis({{0, 0}, {1, 1}}),
                           basis({{4, 6}, {0, 0}})})
        EXPECT_EQ(lll_reduce_rows(b).error(), LatticeError::dependent_rows());
    EXPECT_EQ(LatticeError::dependent_rows().display(), "LLL basis rows are linearly dependent");
}

// Random bases of several shapes and sizes, two factors: the same output as
// the from-scratch reduction, a reduced basis, and the same lattice (equal
// Gram determinant, and every reduced row an integer combination of the
// input rows, which with equal determinant makes the change unimodular).
TEST(LatticeLll, MatchesFromScratchReductionOnRandomBases) {
    std::mt19937_64 rng(20231);
    int checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::size_t n = 2 + trial % 5, m = n + trial % 3;
        int bits = trial < 40 ? 8 + trial : 200;
        Basis in = random_basis(rng, n, m, bits);
        mpq_class delta = trial % 2 ? kDefault : mpq_class(99, 100);
        auto got = lll_reduce_rows_with_delta(in, delta);
        if (!got) {
            ASSERT_EQ(got.error(), LatticeError::dependent_rows());
            continue;
        }
        ++checked;
        EXPECT_EQ(*got, reference_lll(in, delta)) << "trial " << trial;
        EXPECT_EQ(lll_violation(*got, delta), std::nullopt);
        EXPECT_EQ(gram_det(*got), gram_det(in));
        // In and out span the same lattice: each out row solves x·in = row
        // in integers (checked on the rational Gram–Schmidt coordinates).
        GramSchmidt gin = gram_schmidt(in);
        for (const LatticeRow& row : *got) {
            std::vector<mpq_class> coord(n);
            for (std::size_t j = n; j-- > 0;) {
                mpq_class dotp(0);
                for (std::size_t t = 0; t < m; ++t) dotp += mpq_class(row[t]) * gin.bstar[j][t];
                coord[j] = dotp / gin.B[j];
            }
            // coord are coefficients on bstar; turn them into coefficients on
            // the rows by back-substitution through mu.
            std::vector<mpq_class> x(n);
            for (std::size_t j = n; j-- > 0;) {
                mpq_class v = coord[j];
                for (std::size_t i = j + 1; i < n; ++i) v -= x[i] * gin.mu[i][j];
                x[j] = v;
            }
            for (const mpq_class& c : x) EXPECT_EQ(c.get_den(), 1);
        }
    }
    EXPECT_GT(checked, 50);
}

// μ = 3/2 − 2^−4200 lies within half an ulp of 3/2 at 4096 bits, so the
// float rounds onto 3/2 and then away from zero to 2, not to the exact 1;
// μ ≈ 2^5000 is beyond what the float holds exactly and takes two
// subtractions.
TEST(LatticeLll, RoundingGoesThroughTheFourThousandBitFloat) {
    mpz_class big = mpz_class(1) << 4200;
    for (const Basis& in : {Basis{{big, 0}, {3 * (big >> 1) - 1, 1}}, Basis{{big, 0}, {3 * (big >> 1) - 1, big}},
                            Basis{{-big, 0}, {3 * (big >> 1) + 1, big}}}) {
        auto got = lll_reduce_rows(in);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, reference_lll(in, kDefault));
        EXPECT_EQ(lll_violation(*got, kDefault), std::nullopt);
        EXPECT_EQ(gram_det(*got), gram_det(in));
    }
    Basis huge = {{1, 0}, {(mpz_class(1) << 5000) + 3, 1}};
    auto got = lll_reduce_rows(huge);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, basis({{1, 0}, {0, 1}}));
}

TEST(LatticeLll, ViolationChecker) {
    EXPECT_EQ(lll_violation(basis({{2, 0}, {1, 1}}), kDefault), "lovasz");
    EXPECT_EQ(lll_violation(basis({{1, 1}, {1, -1}}), kDefault), std::nullopt);
    EXPECT_EQ(lll_violation(basis({{1, 0}, {3, 1}}), kDefault), "size");
    EXPECT_EQ(lll_violation(basis({{1, 2}, {1}}), mpq_class(2)), "shape");
    EXPECT_EQ(lll_violation({}, kDefault), "shape");
    EXPECT_EQ(lll_violation(basis({{1, 0}}), mpq_class(1)), "delta");
    EXPECT_EQ(lll_violation(basis({{1, 0}}), kDefault), std::nullopt);
    // A zero Gram–Schmidt vector before k fails the Lovász test.
    EXPECT_EQ(lll_violation(basis({{0, 0}, {1, 0}}), kDefault), "lovasz");
}

namespace {

// Lattice families that reach every branch of the floating-point reducer:
// generic entries, entries so small that coefficients sit exactly on
// half-integers and Lovász tests hold with equality, knapsack rows whose
// first reductions are far beyond the float's precision, nearly dependent
// rows, entries so large that the floats need a wider exponent or cannot
// serve at all, and the modular lattices [P, 0, …], [r_i, e_i] whose rows
// start nearly parallel and whose Gram entries outgrow a word, and short
// bases scrambled by row operations until an entry has the given bits,
// whose reduced rows end up far shorter than the rows they come from.
enum class Family { Random, Tiny, Knapsack, NearDependent, Huge, Modular, Scrambled };

mpz_class random_int(std::mt19937_64& rng, int bits) {
    mpz_class x = 0;
    for (int w = 0; w < bits; w += 32) x = (x << 32) + mpz_class(static_cast<unsigned long>(rng() >> 32));
    x >>= (bits + 31) / 32 * 32 - bits;
    return rng() & 1 ? mpz_class(-x) : x;
}

Basis make_lattice(Family f, std::mt19937_64& rng, std::size_t n, int bits) {
    Basis b;
    switch (f) {
        case Family::Random:
        case Family::Huge: return random_basis(rng, n, n + rng() % 3, bits);
        case Family::Tiny:
            b.assign(n, LatticeRow(n + rng() % 2));
            for (auto& row : b)
                for (auto& x : row) x = static_cast<long>(rng() % 5) - 2;
            return b;
        case Family::Knapsack:
            b.assign(n, LatticeRow(n + 1, mpz_class(0)));
            for (std::size_t i = 0; i < n; ++i) {
                b[i][i] = 1;
                b[i][n] = abs(random_int(rng, bits)) + 1;
            }
            return b;
        case Family::NearDependent: {
            b = random_basis(rng, n, n, bits);
            // The last row is a combination of the others plus a small nudge.
            LatticeRow last(n, mpz_class(0));
            for (std::size_t i = 0; i + 1 < n; ++i) {
                long c = static_cast<long>(rng() % 7) - 3;
                for (std::size_t t = 0; t < n; ++t) last[t] += c * b[i][t];
            }
            last[rng() % n] += 1;
            b[n - 1] = last;
            return b;
        }
        case Family::Modular: {
            b.assign(n, LatticeRow(n, mpz_class(0)));
            mpz_class p = (mpz_class(1) << bits) + 181;
            b[0][0] = p;
            for (std::size_t i = 1; i < n; ++i) {
                b[i][0] = abs(random_int(rng, bits)) % p;
                b[i][i] = 1;
            }
            return b;
        }
        case Family::Scrambled: {
            b.assign(n, LatticeRow(n));
            for (auto& row : b)
                for (auto& x : row) x = static_cast<long>(rng() % 19) - 9;
            for (std::size_t top = 0; top < static_cast<std::size_t>(bits);) {
                std::size_t i = rng() % n, j = rng() % (n - 1);
                if (j >= i) ++j;
                long c = static_cast<long>(rng() % 3) + 1;
                if (rng() & 1) c = -c;
                for (std::size_t t = 0; t < n; ++t) {
                    b[i][t] += c * b[j][t];
                    top = std::max(top, mpz_sizeinbase(b[i][t].get_mpz_t(), 2));
                }
            }
            return b;
        }
    }
    return b;
}

bool independent(const Basis& b) {
    for (const mpq_class& x : gram_schmidt(b).B)
        if (sgn(x) == 0) return false;
    return true;
}

const std::vector<mpq_class> kFactors = {mpq_class(251, 1000), mpq_class(1, 3), kDefault, mpq_class(99, 100),
                                         mpq_class(999, 1000)};

}  // namespace

// The reducer, and the exact reducer it falls back on, against the
// from-scratch reduction on small bases of every family and Lovász factors
// from near 1/4 to near 1: the same rows, reduced.
TEST(LatticeLll, MatchesFromScratchReductionAcrossFamilies) {
    struct Case {
        Family f;
        int bits;
        std::size_t max_n;
        int trials;
    };
    const std::vector<Case> cases = {
        {Family::Random, 3, 7, 24},   {Family::Random, 30, 6, 24},        {Family::Random, 61, 5, 20},
        {Family::Tiny, 0, 8, 60},     {Family::Knapsack, 62, 5, 20},      {Family::Knapsack, 200, 4, 10},
        {Family::NearDependent, 20, 5, 20}, {Family::Huge, 480, 4, 10},   {Family::Huge, 8100, 3, 6},
        {Family::Modular, 100, 5, 12},      {Family::Modular, 600, 4, 6},     {Family::Scrambled, 60, 7, 12}};
    std::mt19937_64 rng(777);
    int checked = 0, ties = 0;
    for (const Case& c : cases)
        for (int trial = 0; trial < c.trials; ++trial) {
            std::size_t n = 2 + trial % (c.max_n - 1);
            Basis in = make_lattice(c.f, rng, n, c.bits);
            const mpq_class& delta = kFactors[trial % kFactors.size()];
            auto got = lll_reduce_rows_with_delta(in, delta);
            if (!independent(in)) {
                ASSERT_FALSE(got.has_value());
                EXPECT_EQ(got.error(), LatticeError::dependent_rows());
                continue;
            }
            ASSERT_TRUE(got.has_value()) << got.error().display();
            Basis want = reference_lll(in, delta);
            EXPECT_EQ(*got, want) << "family " << static_cast<int>(c.f) << " trial " << trial;
            EXPECT_EQ(lll_violation(*got, delta), std::nullopt);
            // The exact reducer the float one falls back on takes the same path.
            Basis integral = in;
            ASSERT_TRUE(quenlith::lattice::detail::integral_reduce(integral, 1, 0, delta).has_value());
            EXPECT_EQ(integral, want);
            GramSchmidt gs = gram_schmidt(*got);
            for (std::size_t k = 1; k < n; ++k)
                for (std::size_t j = 0; j < k; ++j) ties += abs(gs.mu[k][j]) == mpq_class(1, 2);
            ++checked;
        }
    EXPECT_GT(checked, 150);
    EXPECT_GT(ties, 20);  // the tiny family does reach the half-integer rule
}

// Larger bases, where the from-scratch reduction is too slow, against the
// integral reducer (itself checked against it above and before): the float
// path escalates to wider floats and to exact decisions here.
TEST(LatticeLll, MatchesIntegralReductionOnLargerBases) {
    struct Case {
        Family f;
        std::size_t n;
        int bits;
        mpq_class delta;
    };
    const std::vector<Case> cases = {
        {Family::Random, 24, 30, mpq_class(99, 100)},  {Family::Random, 40, 30, mpq_class(99, 100)},
        {Family::Random, 30, 10, mpq_class(3, 4)},     {Family::Tiny, 30, 0, mpq_class(99, 100)},
        {Family::Tiny, 24, 0, mpq_class(251, 1000)},   {Family::Knapsack, 30, 62, mpq_class(99, 100)},
        {Family::Knapsack, 40, 62, mpq_class(999, 1000)}, {Family::Knapsack, 20, 400, mpq_class(3, 4)},
        {Family::NearDependent, 20, 40, mpq_class(99, 100)}, {Family::Huge, 12, 700, mpq_class(99, 100)},
        {Family::Modular, 30, 200, mpq_class(99, 100)},   {Family::Modular, 16, 800, mpq_class(99, 100)},
        {Family::Knapsack, 30, 100, mpq_class(99, 100)},
    };
    std::mt19937_64 rng(4242);
    for (const Case& c : cases) {
        Basis in = make_lattice(c.f, rng, c.n, c.bits);
        auto got = lll_reduce_rows_with_delta(in, c.delta);
        Basis want = in;
        auto ok = quenlith::lattice::detail::integral_reduce(want, 1, 0, c.delta);
        ASSERT_EQ(got.has_value(), ok.has_value());
        if (!ok) {
            EXPECT_EQ(got.error(), ok.error());
            continue;
        }
        EXPECT_EQ(*got, want) << "family " << static_cast<int>(c.f) << " n " << c.n;
        EXPECT_EQ(lll_violation(*got, c.delta), std::nullopt);
    }
}

// Bases large enough that the running radii of the floats stop deciding
// and the bound from the backward error takes over (the random ones from a
// few dozen rows on): still the path of the exact reduction, ties included.
TEST(LatticeLll, MatchesIntegralReductionWhereTheBackwardErrorBoundDecides) {
    struct Case {
        Family f;
        std::size_t n;
        int bits;
        mpq_class delta;
    };
    const std::vector<Case> cases = {
        {Family::Random, 96, 30, mpq_class(99, 100)},    {Family::Random, 56, 60, mpq_class(3, 4)},
        {Family::Knapsack, 64, 62, mpq_class(99, 100)},  {Family::Tiny, 60, 0, mpq_class(99, 100)},
        {Family::NearDependent, 48, 30, mpq_class(99, 100)}, {Family::Huge, 40, 300, mpq_class(99, 100)},
        {Family::Modular, 48, 150, mpq_class(99, 100)},
    };
    std::mt19937_64 rng(9090);
    for (const Case& c : cases) {
        Basis in = make_lattice(c.f, rng, c.n, c.bits);
        auto got = lll_reduce_rows_with_delta(in, c.delta);
        Basis want = in;
        auto ok = quenlith::lattice::detail::integral_reduce(want, 1, 0, c.delta);
        ASSERT_EQ(got.has_value(), ok.has_value()) << "family " << static_cast<int>(c.f) << " n " << c.n;
        if (!ok) {
            EXPECT_EQ(got.error(), ok.error());
            continue;
        }
        EXPECT_EQ(*got, want) << "family " << static_cast<int>(c.f) << " n " << c.n;
    }
}

// Scrambled short bases of some dozens of rows: the rows met late in the
// reduction are long beside their Gram–Schmidt vectors, so the floats lose
// B_k to cancellation; the coefficients' radii and the exchanges are then
// settled without exact data of the prefix, on the path of the exact
// reduction still.
TEST(LatticeLll, MatchesIntegralReductionOnScrambledBases) {
    struct Case {
        std::size_t n;
        int bits;
        mpq_class delta;
    };
    const std::vector<Case> cases = {
        {32, 200, mpq_class(3, 4)}, {24, 300, mpq_class(99, 100)}, {56, 60, mpq_class(3, 4)},
        {56, 60, mpq_class(99, 100)},
    };
    std::mt19937_64 rng(5150);
    for (const Case& c : cases) {
        Basis in = make_lattice(Family::Scrambled, rng, c.n, c.bits);
        auto got = lll_reduce_rows_with_delta(in, c.delta);
        Basis want = in;
        auto ok = quenlith::lattice::detail::integral_reduce(want, 1, 0, c.delta);
        ASSERT_EQ(got.has_value(), ok.has_value()) << "n " << c.n;
        if (!ok) {
            EXPECT_EQ(got.error(), ok.error());
            continue;
        }
        EXPECT_EQ(*got, want) << "n " << c.n << " bits " << c.bits;
        EXPECT_EQ(lll_violation(*got, c.delta), std::nullopt);
        EXPECT_EQ(gram_det(*got), gram_det(in));
    }
}

// The exact integers of the reducer's basis and Gram entries: every
// operation agrees with GMP as values cross the edge of a long and of the
// 128-bit word in both directions, a value is held as a word exactly when it
// fits one, and the row kernels agree with the entrywise operations.
TEST(LatticeWideInt, AgreesWithGmpAcrossTheWordEdges) {
    std::mt19937_64 rng(2024);
    auto value = [&] {
        static const int sizes[] = {0, 1, 30, 62, 63, 64, 65, 100, 126, 127, 128, 129, 190, 300};
        int bits = sizes[rng() % std::size(sizes)];
        return bits == 0 ? mpz_class(0) : random_int(rng, bits);
    };
    auto holds = [](const WideInt& w, const mpz_class& z) {
        return w.get() == z && w.is_word() == (mpz_sizeinbase(z.get_mpz_t(), 2) <= 127);
    };
    for (int trial = 0; trial < 20000; ++trial) {
        mpz_class a = value(), y = value(), c = value();
        WideInt wa(a), wy(y), wc(c);
        ASSERT_TRUE(holds(wa, a));
        switch (trial % 5) {
            case 0:
                wa.submul(wy, wc);
                a -= y * c;
                break;
            case 1:
                wa.addmul(wy, wc);
                a += y * c;
                break;
            case 2: {
                long l = static_cast<long>(rng());
                wa.submul(l, wc);
                a -= mpz_class(l) * c;
                break;
            }
            case 3:
                wa.add(wy);
                a += y;
                break;
            case 4:
                wa.addmul(wa, wa);  // operands that alias the result
                a += a * a;
                break;
        }
        ASSERT_TRUE(holds(wa, a)) << "trial " << trial;
    }
    // Rows: a small row takes the kernel's multiples of up to four rows,
    // the bit length it reports covers every entry, and a row's bit length
    // counts its GMP entries too.
    for (int trial = 0; trial < 200; ++trial) {
        std::size_t m = 1 + rng() % 40, count = 1 + trial % WideInt::kSmallBatch;
        std::vector<WideInt> x(m);
        std::vector<std::vector<WideInt>> c(count, std::vector<WideInt>(m));
        std::vector<mpz_class> want(m);
        const WideInt* rows[WideInt::kSmallBatch];
        long y[WideInt::kSmallBatch];
        for (std::size_t i = 0; i < count; ++i) {
            rows[i] = c[i].data();
            y[i] = static_cast<long>(rng() % (1L << 20)) - (1L << 19);
        }
        for (std::size_t t = 0; t < m; ++t) {
            want[t] = random_int(rng, 1 + rng() % 60);
            x[t] = WideInt(want[t]);
            for (std::size_t i = 0; i < count; ++i) {
                c[i][t] = WideInt(random_int(rng, 1 + rng() % 39));
                want[t] -= y[i] * c[i][t].get();
            }
        }
        std::size_t bits = WideInt::submul_small(x.data(), y, rows, count, m);
        for (std::size_t t = 0; t < m; ++t) {
            ASSERT_EQ(x[t].get(), want[t]);
            ASSERT_LT(abs(want[t]), mpz_class(1) << bits);
        }
        EXPECT_EQ(WideInt::row_bits(x.data(), m), bits);
        x[rng() % m] = WideInt(mpz_class(-1) << 100);
        EXPECT_EQ(WideInt::row_bits(x.data(), m), 101u);
    }
}
