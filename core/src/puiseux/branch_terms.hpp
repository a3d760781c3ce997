#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quenlith::puiseux {

// Sorts the terms of a branch by exponent and returns its ramification, the
// lcm of the exponent denominators. A term that would carry that lcm past 64
// bits, or whose exponent times it does not fit a signed 64-bit t-exponent,
// ends the branch there: it is cut, and `precision` lowered to the cut.
template <class Term>
std::uint64_t sort_and_cut_branch(std::vector<Term>& terms, std::optional<mpq_class>& precision) {
    std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.exponent < b.exponent; });
    const mpz_class max64 = (mpz_class(1) << 64) - 1;
    auto cut = [&](std::size_t at) {
        const mpq_class e = terms[at].exponent;
        if (!precision || e < *precision) precision = e;
        terms.resize(at);
    };
    mpz_class l = 1;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        mpz_class next;
        mpz_lcm(next.get_mpz_t(), l.get_mpz_t(), terms[i].exponent.get_den_mpz_t());
        if (next > max64) {
            cut(i);
            break;
        }
        l = std::move(next);
    }
    for (std::size_t i = 0; i < terms.size(); ++i) {
        mpq_class k = terms[i].exponent * l;
        if (!mpz_fits_slong_p(k.get_num_mpz_t())) {
            cut(i);
            l = 1;
            for (const auto& t : terms) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), t.exponent.get_den_mpz_t());
            break;
        }
    }
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
    return mpz_get_ui(l.get_mpz_t());
}

}  // namespace quenlith::puiseux
