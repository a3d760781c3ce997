/*
 * Builds the one-line message of a DiffError by switching on its kind. The function name appears
 * only for the two unknown-function kinds and goes through kernel::quote_text first. The two
 * limits are formatted from their constants in the header, so the text follows when one of them
 * changes.
 */
#include "diff/errors.hpp"

#include <fmt/format.h>

#include "kernel/display.hpp"

namespace quenlith::diff {

std::string DiffError::display() const {
    switch (kind) {
        case DiffErrorKind::UnknownFunction:
            return fmt::format("cannot differentiate unknown function '{}'", kernel::quote_text(name));
        case DiffErrorKind::NonIntegerExponent:
            return "cannot differentiate power with non-integer exponent";
        case DiffErrorKind::ForwardUnknownFunction:
            return fmt::format("diff_forward: unknown function '{}'", kernel::quote_text(name));
        case DiffErrorKind::ForwardNonIntegerExponent:
            return "diff_forward: non-integer exponent";
        case DiffErrorKind::LandauTerm:
            return "cannot differentiate a Landau O term";
        case DiffErrorKind::TooDeep:
            // With kMaxDiffDepth at 20000 this reads "expression nested deeper than 20000 levels
            // cannot be differentiated".
            return fmt::format("expression nested deeper than {} levels cannot be differentiated", kMaxDiffDepth);
        case DiffErrorKind::NoncommutativePowerTooLarge:
            return fmt::format("cannot differentiate a non-commutative power whose exponent exceeds {} bits",
                               kMaxNoncommutativePowerExponentBits);
    }
    return "unknown differentiation error";
}

}  // namespace quenlith::diff
