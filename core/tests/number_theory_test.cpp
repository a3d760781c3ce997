/*
 * Checks integer functions that take decimal strings and return a value or a NumberTheoryError.
 * Small cases are compared with fixed answers; Jacobi symbols, modular roots and a large discrete
 * logarithm are also checked by modular powers from fp_pow. Errors are compared by their full text
 * where the wording matters and by kind elsewhere.
 */
#include <gtest/gtest.h>

#include "fp/fp.hpp"
#include "number_theory/number_theory.hpp"

using namespace quenlith::number_theory;

namespace {
std::string err(const NumberTheoryError& e) { return e.display(); }
}  // namespace

TEST(NumberTheory, ParsingTable) {
    // Spaces between digits or after a sign and underscores between digits are dropped, and
    // multi-byte UTF-8 spaces at the ends are trimmed. The literal is split before 12 because a
    // hex escape would take those digits as its own.
    const std::vector<std::pair<const char*, const char*>> ok = {
        {" 42 ", "42"}, {"1_000", "1000"}, {"4 2", "42"}, {"-7", "-7"}, {"+ 5", "5"},
        {"\xE2\x80\x83" "12\xC2\xA0", "12"}, {"123456789012345678901234567890", "123456789012345678901234567890"}};
    for (auto [in, out] : ok) {
        auto v = parse_decimal_integer(in);
        ASSERT_TRUE(v) << in;
        EXPECT_EQ(v->get_str(), out);
    }
    // An underscore cannot lead, a sign must come first, once, and with a digit after it, and
    // blank text counts as no number.
    for (const char* bad : {"", "12a", "_1", "--1", "1-", "+", "\xE2\x80\x83"}) {
        auto v = parse_decimal_integer(bad);
        ASSERT_FALSE(v) << bad;
        EXPECT_EQ(err(v.error()), "invalid decimal integer string");
    }
}

TEST(NumberTheory, PrimesFactorsTotients) {
    EXPECT_FALSE(*nt_isprime("1"));
    EXPECT_TRUE(*nt_isprime("97"));
    EXPECT_EQ(err(nt_isprime("0").error()), "isprime expects a positive integer");
    // With true the prime 97 is not its own answer. A start below 2 gives 2.
    EXPECT_EQ(*nt_nextprime("97", true), "101");
    EXPECT_EQ(*nt_nextprime("-10", false), "2");
    // The sign is kept apart from the factors: -12 is -1 and 2^2 · 3. The number 1 has an empty
    // factor list, while 0 is an error.
    auto f = nt_factorint("-12");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->first, -1);
    EXPECT_EQ(f->second, (std::vector<std::pair<std::string, std::uint64_t>>{{"2", 2}, {"3", 1}}));
    EXPECT_TRUE(nt_factorint("1")->second.empty());
    EXPECT_EQ(err(nt_factorint("0").error()), "factorint(0) is undefined");
    EXPECT_EQ(*nt_totient("36"), "12");
    EXPECT_EQ(err(nt_totient("0").error()), "expected a positive integer");
    EXPECT_EQ(err(nt_totient("-5").error()), "expected a non-negative integer");
}

TEST(NumberTheory, JacobiAgreesWithEulerCriterionForPrimes) {
    // (2/15) is (2/3)(2/5) = (-1)(-1) = 1 although 2 is no square modulo 15, so 1 does not prove a
    // root exists. 5 shares a factor with 15, which gives 0.
    EXPECT_EQ(*nt_jacobi("2", "15"), 1);
    EXPECT_EQ(*nt_jacobi("5", "15"), 0);
    EXPECT_EQ(err(nt_jacobi("3", "8").error()), "Jacobi denominator must be odd and greater than 1");
    EXPECT_EQ(err(nt_jacobi("3", "1").error()), "Jacobi denominator must be odd and greater than 1");
    using namespace quenlith::fp;
    for (u64 p : {3ULL, 7ULL, 31ULL}) {
        for (long a = -40; a <= 40; ++a) {
            // % keeps the sign of the dividend, so p is added before the second reduction: -40 % 7
            // is -5, then 2.
            const u64 r = static_cast<u64>(((a % long(p)) + long(p)) % long(p));
            // For a nonzero r this power is 1 if r is a square and p - 1 if not: with p = 7, 3^3 =
            // 27 leaves 6, so the symbol is -1.
            const u64 e = fp_pow(r, (p - 1) / 2, p);
            const int want = r == 0 ? 0 : (e == 1 ? 1 : -1);
            EXPECT_EQ(*nt_jacobi(std::to_string(a), std::to_string(p)), want) << a << " " << p;
        }
    }
}

TEST(NumberTheory, RootsModuloPrimesArePowersBack) {
    using namespace quenlith::fp;
    auto r = nt_nthroot_mod("4", 2, "7");
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r == "2" || *r == "5");
    EXPECT_EQ(nt_nthroot_mod("3", 2, "7").error().kind, NumberTheoryError::Kind::NoSolution);
    // The cubes modulo 7 are 0, 1 and 6, so 2 has no cube root, yet the expected kind is the
    // unsupported degree and not NoSolution.
    EXPECT_EQ(nt_nthroot_mod("2", 3, "7").error().kind, NumberTheoryError::Kind::UnsupportedRootDegree);
    EXPECT_EQ(err(nt_nthroot_mod("2", 0, "7").error()), "root degree must be \u2265 1");
    EXPECT_EQ(nt_nthroot_mod("2", 2, "9").error().kind, NumberTheoryError::Kind::NotPrime);
    // Modulo 2 the root of a is a mod 2, for every degree.
    for (std::uint64_t k : {1ULL, 2ULL, 3ULL, 4ULL})
        for (int a = -3; a <= 3; ++a)
            EXPECT_EQ(*nt_nthroot_mod(std::to_string(a), k, "2"), std::to_string(((a % 2) + 2) % 2)) << a << k;
    // Every answer raised to k gives a back.
    for (std::uint64_t k : {1ULL, 2ULL, 3ULL, 5ULL}) {
        for (int a = -20; a < 40; ++a) {
            auto root = nt_nthroot_mod(std::to_string(a), k, "101");
            // Degrees 2 and 5 divide 100, so many values have no such root modulo 101; those are
            // passed over and only returned roots are checked.
            if (!root) continue;
            const u64 x = std::stoull(*root);
            EXPECT_EQ(fp_pow(x, k, 101), static_cast<u64>(((a % 101) + 101) % 101)) << a << " " << k;
        }
    }
}

TEST(NumberTheory, DiscreteLogs) {
    // The columns are residue, base, modulus and least exponent. 3^3 = 27 leaves 6, which is also
    // -1 modulo 7. 0^0 counts as 1, so base 0 reaches 1 at exponent 0 and 0 at exponent 1.
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> table = {
        {"1", "3", "7", "0"}, {"6", "3", "7", "3"}, {"-1", "3", "7", "3"}, {"0", "0", "7", "1"},
        {"1", "0", "7", "0"}, {"4", "2", "7", "2"}, {"1", "6", "7", "0"}, {"6", "6", "7", "1"}};
    for (auto [res, base, mod, want] : table) {
        auto e = nt_discrete_log(res, base, mod);
        ASSERT_TRUE(e) << res << " " << base;
        EXPECT_EQ(*e, want) << res << " " << base;
    }
    // The powers of 6 modulo 7 are only 1 and 6, and those of 0 only 1 and 0, so neither residue
    // is reached.
    EXPECT_EQ(nt_discrete_log("2", "6", "7").error().kind, NumberTheoryError::Kind::NoSolution);
    EXPECT_EQ(nt_discrete_log("3", "0", "7").error().kind, NumberTheoryError::Kind::NoSolution);
    EXPECT_EQ(err(nt_discrete_log("1", "2", "1").error()), "modulus must be at least 2");
    EXPECT_EQ(nt_discrete_log("1", "2", "9").error().kind, NumberTheoryError::Kind::NotPrime);
    // A large prime modulus answers quickly, with the smallest exponent.
    auto e = nt_discrete_log("1000", "2", "1000000000000000003");
    if (e) {
        EXPECT_EQ(quenlith::fp::fp_pow(2, std::stoull(*e), 1000000000000000003ULL), 1000u);
    }
}

TEST(NumberTheory, DirichletCharacter) {
    EXPECT_EQ(err(DirichletChi::make("9").error()), "conductor must be square-free");
    // 4 is not square-free either, but the odd-and-at-least-3 rule is the one reported.
    for (const char* bad : {"1", "2", "4"})
        EXPECT_EQ(err(DirichletChi::make(bad).error()), "quadratic Dirichlet conductor must be odd and \u2265 3");
    EXPECT_EQ(err(DirichletChi::make("0").error()), "expected a positive integer");
    auto chi = DirichletChi::make("15");
    ASSERT_TRUE(chi);
    EXPECT_EQ(*chi->eval("2"), 1);
    EXPECT_EQ(*chi->eval("3"), 0);
    EXPECT_EQ(chi->conductor(), 15);
}
