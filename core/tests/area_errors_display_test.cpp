/*
 * Pins the exact text that the error types of the calculus, matrix, lattice, numeric, solver,
 * real, integration, summation, transform, ODE, DAE and differential algebra areas produce. Each
 * row builds an error through a factory function, renders it with display() and compares the
 * string with a literal, so any change of wording, spacing or punctuation needs a matching change
 * here. The second test does not go through text: it converts eigenvalue errors into linear
 * algebra errors and compares the resulting objects with ==. The two tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "calculus/errors.hpp"
#include "dae/errors.hpp"
#include "diffalg/errors.hpp"
#include "integrate/errors.hpp"
#include "lattice/errors.hpp"
#include "matrix/errors.hpp"
#include "numeric/errors.hpp"
#include "ode/errors.hpp"
#include "real/errors.hpp"
#include "solver/diophantine.hpp"
#include "solver/errors.hpp"
#include "sum/errors.hpp"
#include "transform/errors.hpp"

using namespace quenlith;

// Texts with payloads, nested errors and non-ASCII characters: the places a
// display can go wrong.
TEST(AreaErrors, DisplayTexts) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {calculus::FpsError::series_failed("boom").display(), "series expansion failed: boom"},
        {calculus::SeriesError::not_analytic().display(), "series expansion point is a singularity of the expression"},
        {calculus::SeriesError::order_too_large().display(), "series order must be <= 256"},
        {calculus::SeriesError::from_diff(diff::DiffError::unknown_function("f")).display(),
         "cannot differentiate unknown function 'f'"},
        {calculus::LimitError::from_series(calculus::SeriesError::invalid_order()).display(),
         "series order must be >= 1"},
        {calculus::LimitError::two_sided_pole().display(),
         "two-sided limit undefined at this pole; pass dir \"+\" or \"-\""},
        {calculus::LimitError::depth_exceeded().display(), "limit refinement depth exceeded"},
        {calculus::AsymptoticError::series_failed().display(), "could not form a series of f(1/t) at t -> 0"},
        {calculus::AsymptoticError::too_deep().display(),
         "expression nested deeper than 2000 levels cannot be expanded"},
        {matrix::MatrixError::dimension_mismatch("").display(), "dimension mismatch: "},
        {matrix::MatrixError::non_rational_entries().display(), "matrix entries must be rational constants"},
        {matrix::MatrixError::determinant_too_large(9).display(),
         "determinant of a symbolic 9\u00d79 matrix: symbolic determinants are limited to order 8"},
        {matrix::EigenError::determinant_too_large(9).display(),
         "characteristic polynomial: determinant of a symbolic 9\u00d79 matrix: symbolic determinants are limited "
         "to order 8"},
        {matrix::EigenError::unsupported_factor_degree(3).display(),
         "irreducible characteristic factor of degree 3; only degrees 1\u20132 are supported"},
        {matrix::EigenError::singular_eigenvectors().display(),
         "eigenvector matrix is singular \u2014 no diagonal decomposition"},
        {matrix::EigenError::factorization(poly::FactorError::zero_polynomial()).display(),
         "factorization failed: cannot factor the zero polynomial"},
        {matrix::LinearAlgebraError::min_poly_factor_degree(4).display(),
         "irreducible factor of degree 4 in minimal polynomial"},
        {matrix::LinearAlgebraError::canonical_form_too_large(13).display(),
         "rational canonical form of a 13\u00d713 matrix: the order is limited to 12 and the entries to 32-bit "
         "numerators and denominators"},
        {lattice::LatticeError::row_length(1, 3, 2).display(), "row 1 has length 2; expected ambient dimension 3"},
        {lattice::LatticeError::bad_delta(mpq_class(1, 5)).display(),
         "LLL Lov\u00e1sz factor \u03b4 must lie strictly between \u00bc and 1"},
        {lattice::LatticeError::swap_limit(9).display(),
         "LLL reduction aborted after 9 swaps (degenerate span or oversized basis)"},
        {lattice::LatticeError::dependent_rows().display(), "LLL basis rows are linearly dependent"},
        {numeric::PslqError::from_lattice(lattice::LatticeError::row_length(1, 3, 2)).display(),
         "row 1 has length 2; expected ambient dimension 3"},
        {numeric::PslqError::too_few_constants().display(), "guess_relation needs at least two constants"},
        {numeric::PslqError::scaled_magnitudes_vanished().display(),
         "scaled magnitudes vanished (check precision or literals)"},
        {numeric::PslqError::precision_too_low(32).display(), "precision_bits (32); require \u226564 MPFR bits"},
        {solver::SolverError::unsupported_degree(3).display(),
         "back-substitution requires solving a degree-3 univariate polynomial (only degree \u2264 2 is currently "
         "supported)"},
        {solver::SolverError::not_triangular("y").display(),
         "triangular decomposition: several basis polynomials share main variable y"},
        {solver::HomotopyError::from_solver(solver::SolverError::not_polynomial("x")).display(),
         "not a polynomial: x"},
        {solver::HomotopyError::bezout_budget_exceeded(64).display(),
         "B\u00e9zout path budget 64 exceeds max_bezout_paths"},
        {solver::DiophantineError::message("").display(), "diophantine: "},
        {solver::DiophantineError::non_integer_coefficients().display(),
         "diophantine: coefficients must be rational integers"},
        {solver::DiophantineError::unsupported("degree > 2 is not supported").display(),
         "diophantine: unsupported: degree > 2 is not supported"},
        {solver::DiophantineError::no_integer_solution().display(), "diophantine: no integer solution"},
        {real::CadError::from_conversion(poly::ConversionError::zero_denominator()).display(), "denominator is zero"},
        {real::CadError::cad("nested").display(), "CAD: nested"},
        {integrate::IntegrationError::unsupported_extension_degree(3).display(),
         "integrate: algebraic extension of degree 3 is not supported"},
        {integrate::IntegrationError::non_elementary("exp(x^2)").display(),
         "integrate: no elementary antiderivative exists: exp(x^2)"},
        {sum::ProductError::non_linear_factor().display(),
         "product: term has a non-linear irreducible factor over \u2124"},
        {sum::SumError::not_gosper_summable().display(), "sum: term is not Gosper-summable"},
        {sum::SumError::degree_bound(999999, 64).display(), "sum: Gosper search limit exceeded: degree 999999 above 64"},
        {sum::RsolveError::other("no sequence term in equation").display(), "rsolve: no sequence term in equation"},
        {sum::RsolveError::unsupported("complex roots").display(), "rsolve: unsupported: complex roots"},
        {sum::RsolveError::initial_values("need two integers").display(), "rsolve: initial values: need two integers"},
        {sum::LinearRecurrenceError::unsupported_order(0).display(), "recurrence order 0 is not supported (max 2)"},
        {sum::LinearRecurrenceError::initial_value_count(1, 0).display(), "expected 1 initial value(s), got 0"},
        {transform::ZTransformError::cannot_invert("z").display(),
         "inverse_z_transform: cannot invert z [E-TRANSFORM-102]"},
        {transform::FourierError::same_variable().display(),
         "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]"},
        {ode::OdeError::diff("d").display(), "differentiation error: d"},
        {ode::DsolveError::unsupported("order 0 ODE").display(), "dsolve: unsupported ODE: order 0 ODE"},
        {ode::DsolveError::verification_failed("r").display(), "dsolve: candidate failed verification: r"},
        {ode::DsolveError::diff("d").display(), "dsolve: differentiation error: d"},
        {ode::SeriesSolveError::not_analytic("e").display(), "series_solve: not analytic at x\u2080: e"},
        {ode::SeriesSolveError::irregular_singular().display(),
         "series_solve: irregular singular point (no Frobenius series)"},
        {ode::SeriesSolveError::irrational_indicial_roots().display(),
         "series_solve: irrational indicial roots are not handled"},
        {ode::SeriesSolveError::leading_coefficient_zero().display(),
         "series_solve: leading coefficient p(x) is identically zero"},
        {ode::SeriesSolveError::residual_check_failed("c").display(),
         "series_solve: candidate failed exact-residual check: c"},
        {ode::SeriesSolveError::second_solution_declined("s").display(), "series_solve: second solution declined: s"},
        {ode::SeriesSolveError::order_too_large(249).display(), "series_solve: order must be <= 249"},
        {dae::DaeError::diff("d").display(), "differentiation error: d"},
        {dae::DaeError::index_too_high().display(), "DAE structural index too high (> 10)"},
        {dae::DaeError::structurally_inconsistent().display(), "DAE is structurally inconsistent"},
        {dae::DaeError::length_mismatch().display(), "variables and derivatives must have the same length"},
        {diffalg::DiffAlgError::diff("d").display(), "differentiation error: d"},
        {diffalg::DiffAlgError::from_solver_error(solver::SolverError::not_polynomial("function 'f' is not a polynomial"))
             .display(),
         "not a polynomial: not a polynomial: function 'f' is not a polynomial"},
        {diffalg::DiffAlgError::empty_system().display(), "empty equation system"},
        {diffalg::DiffAlgError::length_mismatch().display(), "variables and derivatives must have the same length"},
    };
    // The whole table, with every display() call, is built before the first comparison. EXPECT_EQ
    // does not stop the loop, so one run reports all mismatches. The rows carry no label; the two
    // strings printed on failure are what identifies a row, and long texts split over several
    // literals need their joining space inside one of the pieces.
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// LinearAlgebraError::from_eigen has to map each kind of eigenvalue error to its counterpart and
// carry over the data inside: a nested conversion error, a factor degree or a matrix size. The
// check is only as strong as operator== on LinearAlgebraError: if that compared kinds alone, a
// lost payload would go unnoticed here. A new EigenError kind needs its own line, since nothing in
// this test walks through the kinds by itself.
TEST(AreaErrors, EigenToLinearAlgebraKeepsThePayload) {
    using matrix::EigenError;
    using matrix::LinearAlgebraError;
    // A nested error with its own payload, the symbol name y. The same object feeds both sides of
    // the next comparison, so the expected value is built directly from it and does not pass
    // through the conversion.
    auto conv = poly::ConversionError::unexpected_symbol("y");
    // The kind keeps its name on both sides here, so what is at stake is the inner error, which
    // has to arrive two levels deep: the outer kind, then the conversion error with its symbol.
    EXPECT_EQ(LinearAlgebraError::from_eigen(EigenError::char_poly(conv)), LinearAlgebraError::char_poly(conv));
    // The kind changes its name but the degree must survive: 5 goes in as an unsupported factor of
    // the characteristic polynomial and comes out as a factor degree of the minimal polynomial.
    // The displayed text of the two kinds differs as well, as the table above shows for degrees 3
    // and 4.
    EXPECT_EQ(LinearAlgebraError::from_eigen(EigenError::unsupported_factor_degree(5)),
              LinearAlgebraError::min_poly_factor_degree(5));
    // A change of kind with no payload: a matrix that cannot be diagonalised is reported as a
    // failed nullspace. The original reason cannot be read back from the converted error, so code
    // that needs to tell the two apart has to look before converting.
    EXPECT_EQ(LinearAlgebraError::from_eigen(EigenError::not_diagonalizable()), LinearAlgebraError::nullspace_failed());
    // The simplest case, a kind without data that exists under the same name in both types.
    EXPECT_EQ(LinearAlgebraError::from_eigen(EigenError::not_square()), LinearAlgebraError::not_square());
    // The size 9 is one above the limit of 8 quoted in the display text, and it has to come
    // through as a number, because the message prints it twice, as 9×9.
    EXPECT_EQ(LinearAlgebraError::from_eigen(EigenError::determinant_too_large(9)),
              LinearAlgebraError::determinant_too_large(9));
}
