#pragma once

namespace quenlith::kernel {

// Whether the code point is a lowercase letter: general category Ll of
// Unicode 15.1.0.
bool is_lowercase_letter(char32_t cp);

}  // namespace quenlith::kernel
