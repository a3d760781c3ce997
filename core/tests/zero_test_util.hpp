#pragma once

#include <gmpxx.h>

#include <string>

namespace quenlith::zero_test {

// A decimal text (a reference value printed by mpmath) as an exact rational.
inline mpq_class decimal(const std::string& s) {
    const auto dot = s.find('.');
    if (dot == std::string::npos) return mpq_class(mpz_class(s, 10));
    mpz_class den;
    mpz_ui_pow_ui(den.get_mpz_t(), 10, s.size() - dot - 1);
    mpq_class q(mpz_class(s.substr(0, dot) + s.substr(dot + 1), 10), den);
    q.canonicalize();
    return q;
}

}  // namespace quenlith::zero_test
