/*
 * Pins the message text and the numeric index of the polynomial error types. An index is the
 * position of a variant within its own type, so equal numbers from different types are unrelated,
 * and inserting a variant before an existing one would break these checks.
 */
#include <gtest/gtest.h>

#include "poly/errors.hpp"

using namespace quenlith::poly;
using quenlith::fp::ModularError;

TEST(PolyErrors, DisplayTextsAndIndices) {
    EXPECT_EQ(ConversionError::unexpected_symbol("y").display(),
              "unexpected free symbol 'y' in polynomial expression");
    EXPECT_EQ(ConversionError::degree_too_large(1000).display(), "polynomial degree exceeds the limit 1000");
    EXPECT_EQ(ConversionError::degree_too_large(1).index(), 7);
    EXPECT_EQ(FactorError::modulus_not_prime().index(), 3);
    // A wrapping error puts its own prefix before the full text of the inner one, so a change to
    // the wording of ConversionError shows up here too. The same holds for the CRT case below.
    EXPECT_EQ(RealRootError::from_conversion(ConversionError::negative_exponent()).display(),
              "not a polynomial: negative exponent yields a rational function, not a polynomial");
    EXPECT_EQ(SparseGcdError::from_crt(ModularError::invalid_modulus(4)).display(),
              "CRT lifting failed: invalid modulus 4: must be prime \u2265 2");
    // Variants appended later keep the earlier indices.
    EXPECT_EQ(FactorError::degree_too_large(2000).index(), 4);
    EXPECT_EQ(FactorError::size_too_large(65536).index(), 5);
    EXPECT_EQ(RealRootError::degree_too_large(4096).index(), 3);
    EXPECT_EQ(RealRootError::coefficient_too_large(16384).index(), 4);
    EXPECT_EQ(ResultantError::work_limit(10).index(), 2);
    EXPECT_EQ(ModularError::size_limit(10).index(), 4);
    EXPECT_EQ(ModularError::size_limit(16).display(), "coefficient bound exceeds the size limit of 16 bits");
    // 2·T past 2^64 must not wrap.
    EXPECT_EQ(SparseInterpError::prime_too_small(7, 18446744073709551615ull).display(),
              "prime 7 is too small for term_bound 18446744073709551615: need prime > 2\u00b7T = 36893488147419103230");
}
