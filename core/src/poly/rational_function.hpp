#pragma once

#include <expected>
#include <string>
#include <vector>

#include "poly/multipoly.hpp"

namespace quenlith::poly {

// A quotient of two polynomials over one variable list, kept in normal form:
// nonzero denominator, no common integer or polynomial factor, the
// denominator's greatest term positive.
class RationalFunction {
public:
    MultiPoly numer;
    MultiPoly denom;

    static std::expected<RationalFunction, ConversionError> create(MultiPoly numer, MultiPoly denom);
    static std::expected<RationalFunction, ConversionError> from_symbolic(ExprId numer, ExprId denom,
                                                                          std::vector<ExprId> vars,
                                                                          const ExprPool& pool);
    static std::expected<RationalFunction, ConversionError> add(RationalFunction a, RationalFunction b);
    static std::expected<RationalFunction, ConversionError> sub(RationalFunction a, RationalFunction b);
    static std::expected<RationalFunction, ConversionError> mul(RationalFunction a, RationalFunction b);
    static std::expected<RationalFunction, ConversionError> div(RationalFunction a, RationalFunction b);
    static RationalFunction neg(RationalFunction a);

    bool is_zero() const { return numer.is_zero(); }
    std::string fmt() const;
    std::string to_string_with_pool(const ExprPool& pool) const;
};

}  // namespace quenlith::poly
