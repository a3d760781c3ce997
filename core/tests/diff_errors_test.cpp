/*
 * Pins, character for character, the messages that differentiation and JIT errors render.
 * DiffError values come from named factories, JitError values from a kind and a detail string, and
 * only display() is compared.
 */
#include <gtest/gtest.h>

#include "diff/errors.hpp"
#include "jit/errors.hpp"

using quenlith::diff::DiffError;

TEST(DiffErrors, DisplayTexts) {
    EXPECT_EQ(DiffError::unknown_function("f").display(), "cannot differentiate unknown function 'f'");
    EXPECT_EQ(DiffError::unknown_function("").display(), "cannot differentiate unknown function ''");
    // The name goes in verbatim: a quote or newline inside it is not escaped, just as the empty
    // name above leaves two adjacent quotes.
    EXPECT_EQ(DiffError::unknown_function("a'b\nc").display(), "cannot differentiate unknown function 'a'b\nc'");
    EXPECT_EQ(DiffError::non_integer_exponent().display(), "cannot differentiate power with non-integer exponent");
    EXPECT_EQ(DiffError::forward_unknown_function("tan").display(), "diff_forward: unknown function 'tan'");
    EXPECT_EQ(DiffError::forward_non_integer_exponent().display(), "diff_forward: non-integer exponent");
    EXPECT_EQ(DiffError::landau_term().display(), "cannot differentiate a Landau O term");
}

TEST(JitErrors, DisplayTexts) {
    using quenlith::jit::JitError;
    using quenlith::jit::JitErrorKind;
    // The kind picks the wording around the detail; MissingInput alone sets it in mid-sentence.
    EXPECT_EQ((JitError{JitErrorKind::UnsupportedNode, "Forall"}).display(), "unsupported expression node: Forall");
    EXPECT_EQ((JitError{JitErrorKind::CompileFailed, "x"}).display(), "JIT compilation failed: x");
    EXPECT_EQ((JitError{JitErrorKind::InitError, "x"}).display(), "LLVM/Cranelift init error: x");
    EXPECT_EQ((JitError{JitErrorKind::NotAvailable, "x"}).display(), "JIT not available: x");
    EXPECT_EQ((JitError{JitErrorKind::MissingInput, "y"}).display(), "the symbol y is not among the inputs");
}
