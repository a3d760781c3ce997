#pragma once

// The Smith normal form of an integer matrix with its unimodular transforms.

#include <gmpxx.h>

#include <cstddef>
#include <expected>
#include <tuple>
#include <vector>

#include "matrix/errors.hpp"
#include "matrix/normal_form.hpp"

namespace quenlith::matrix {

using IntRows = std::vector<std::vector<mpz_class>>;

struct SmithZ {
    std::vector<mpz_class> diagonal;
    IntRows u;
    IntRows v;
};

// Rows r1 and r2 become x·R1 + y·R2 and z·R1 + w·R2, both from the old rows.
void combine_rows(IntRows& a, std::size_t r1, std::size_t r2, const mpz_class& x, const mpz_class& y,
                  const mpz_class& z, const mpz_class& w);
void combine_cols(IntRows& a, std::size_t c1, std::size_t c2, const mpz_class& x, const mpz_class& y,
                  const mpz_class& z, const mpz_class& w);
// a / b; a zero b or a non-zero remainder panics.
mpz_class exact_quotient(const mpz_class& a, const mpz_class& b);

// A is m×n and taken; U·A·V = diag(d), d non-negative, each non-zero value
// dividing the next, zeros last, det U = ±1 = det V.
SmithZ smith_step(IntRows a, std::size_t m, std::size_t n);
// (D, U, V) in row form.
std::tuple<IntRows, IntRows, IntRows> smith_normal_form_z(IntRows a);
// (D, U, V) with U·A·V = D; `TooLarge` past the bounds of normal_form.hpp.
std::expected<std::tuple<IntMatrix, IntMatrix, IntMatrix>, MatrixShapeError> smith_normal_form(const IntMatrix& a);

}  // namespace quenlith::matrix
