/*
 * Solves linear recurrences with constant rational coefficients and a polynomial right-hand side
 * in closed form. rsolve brings the equation to a normal form, adds a polynomial particular
 * solution to the general homogeneous one and, when initial values are given, replaces the
 * constants C0, C1, … by fitted values. The normal form stores coeffs[j] as the factor of f(n − j)
 * with coeffs[0] = 1, and the helpers up to the fitting rely on that order.
 * solve_linear_recurrence_homogeneous is a separate entry for orders 1 and 2 whose list runs the
 * other way, coeffs[j] belonging to a(n + j).
 */
#include "sum/rsolve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>

#include "base/cancel.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "poly/unipoly.hpp"
#include "simplify/engine.hpp"
#include "zero/definedness.hpp"
#include "zero/zero.hpp"
#include "sum/gosper.hpp"
#include "sum/limits.hpp"
#include "sum/term_walk.hpp"

namespace quenlith::sum {

namespace {

// The largest right-hand-side degrees the undetermined coefficients handle.
constexpr std::int64_t kMaxOrder1RhsDegree = 40;
// Serves the orders other than 1 as well, and is also the degree up to which
// recurrence_normal_form shifts the right-hand side.
constexpr std::int64_t kMaxOrder2RhsDegree = 42;
// Limits how many distinct roots rational_characteristic_roots divides out, the root 0 counting as
// one. What is left beyond it goes to the handling of the leftover polynomial.
constexpr int kRootPasses = 64;

constexpr const char* kUndetermined = "the initial values do not determine the constants";

using simplify::simplified;

// An initial value is one number: one holding n would put a different
// sequence in at every n, and one without a value fixes no sequence.
std::optional<std::string> initial_value_fault(const ExprPool& pool, ExprId value, ExprId n, std::int64_t index) {
    if (!kernel::free_of(pool, value, n)) return fmt::format("the value at {} depends on the recurrence variable", index);
    if (!zero::has_value(value, pool)) return fmt::format("the value at {} is undefined", index);
    return std::nullopt;
}

// Builds a·b^(−1) unsimplified and without a test of b, so callers have to rule out a zero divisor
// first.
ExprId expr_quotient(const ExprPool& pool, ExprId a, ExprId b) {
    return pool.mul({a, pool.pow(b, pool.integer(-1))});
}
// Sorting by id makes the node independent of the order in which the terms were collected. The
// node is interned directly, so equal terms stay side by side until the caller simplifies.
ExprId sorted_add(const ExprPool& pool, std::vector<ExprId> terms) {
    std::sort(terms.begin(), terms.end());
    return pool.intern(kernel::Add{std::move(terms)});
}
ExprId minus(const ExprPool& pool, ExprId e) { return pool.mul({e, pool.integer(-1)}); }
// Substitutes the integer k for n and simplifies, which is what lets callers test the result for
// being a literal number.
ExprId value_at_index(const ExprPool& pool, ExprId e, ExprId n, std::int64_t k) {
    kernel::SubsMap m;
    m.emplace(n, pool.integer_i64(k));
    return simplified(kernel::subs(e, m, pool), pool);
}
ExprId constant_symbol(const ExprPool& pool, std::size_t i) {
    return pool.symbol_owned(fmt::format("C{}", i), kernel::Domain::Real);
}
bool is_integer(const ExprPool& pool, ExprId e, long v) {
    const mpz_class* i = integer_value(pool, e);
    return i != nullptr && *i == v;
}

// The terms of nested sums (or factors of nested products), in order.
template <class Node, auto Children>
std::vector<ExprId> flattened(const ExprPool& pool, ExprId e) {
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
    // Children are pushed last to first and therefore come off in reading order: a + (b + c)
    // yields a, b, c. An expression of another kind yields itself as the one entry.
    std::vector<ExprId> out;
    std::vector<ExprId> stack{e};
    while (!stack.empty()) {
        ExprId x = stack.back();
        stack.pop_back();
        if (const auto* node = std::get_if<Node>(&pool.node(x))) {
            const auto& ch = node->*Children;
            for (std::size_t i = ch.size(); i-- > 0;) stack.push_back(ch[i]);
        } else {
            out.push_back(x);
        }
    }
    return out;
}
std::vector<ExprId> terms_of(const ExprPool& pool, ExprId e) {
    return flattened<kernel::Add, &kernel::Add::terms>(pool, e);
}
std::vector<ExprId> factors_of(const ExprPool& pool, ExprId e) {
    return flattened<kernel::Mul, &kernel::Mul::factors>(pool, e);
}

// Recognises literal integers and rationals. A constant such as √2 gives nothing, even though it
// is free of n.
std::optional<mpq_class> number_value(const ExprPool& pool, ExprId e) {
    const kernel::ExprData& d = pool.node(e);
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return mpq_class(i->value);
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return q->value;
    return std::nullopt;
}

// Nothing for an index of another shape; `too_deep` set when the index is
// nested past kMaxTermDepth.
std::optional<std::pair<mpq_class, mpq_class>> affine_index_parts(const ExprPool& pool, ExprId index, ExprId n,
                                                                  std::uint32_t depth, bool& too_deep) {
    // The pair (a, b) stands for a·n + b: n − 2 gives (1, −2) and a bare 5 gives (0, 5). The
    // caller has to look at too_deep before reading an empty result as a wrong shape, since both
    // return nothing.
    if (depth > kMaxTermDepth) {
        too_deep = true;
        return std::nullopt;
    }
    ExprId s = simplified(index, pool);
    if (s == n) return std::pair<mpq_class, mpq_class>(1, 0);
    if (auto c = number_value(pool, s)) return std::pair<mpq_class, mpq_class>(0, *c);
    const kernel::ExprData& d = pool.node(s);
    if (const auto* a = std::get_if<kernel::Add>(&d)) {
        std::pair<mpq_class, mpq_class> acc(0, 0);
        // The parts of a sum add up componentwise, and one term that is not affine makes the whole
        // index fail.
        for (ExprId t : a->terms) {
            if (t == n) {
                acc.first += 1;
                continue;
            }
            auto p = affine_index_parts(pool, t, n, depth + 1, too_deep);
            if (!p) return std::nullopt;
            acc.first += p->first;
            acc.second += p->second;
        }
        return acc;
    }
    // Accepts a number times n itself, in either order. Longer products and products with another
    // factor are refused.
    if (const auto* m = std::get_if<kernel::Mul>(&d); m != nullptr && m->factors.size() == 2) {
        for (int i = 0; i < 2; ++i)
            if (m->factors[i] == n)
                if (auto c = number_value(pool, m->factors[1 - i])) return std::pair<mpq_class, mpq_class>(*c, 0);
        return std::nullopt;
    }
    if (const auto* p = std::get_if<kernel::Pow>(&d); p != nullptr && p->base == n && is_integer(pool, p->exp, 1))
        return std::pair<mpq_class, mpq_class>(1, 0);
    return std::nullopt;
}

// Matches function nodes by name, whatever their number of arguments, anywhere in the tree. It
// therefore finds applications that sit inside powers or other functions.
bool contains_sequence(const ExprPool& pool, ExprId e, const std::string& name) {
    return any_subexpression(pool, e, [&](const kernel::ExprData& d) {
        const auto* f = std::get_if<kernel::Func>(&d);
        return f != nullptr && f->name == name;
    });
}

// Roots of a quadratic x² + p·x + q with D = p² − 4q ≥ 0, the square root
// written over an integer radicand.
std::pair<ExprId, ExprId> quadratic_roots(const ExprPool& pool, const mpq_class& p, const mpq_class& d) {
    mpz_class a = d.get_num(), b = d.get_den();
    // √(a/b) is written as √(a·b)/b so that the radicand is an integer: D = 5/4 gives √20/4, which
    // is √5/2. The pair is returned with the plus root first, and the fitting of constants depends
    // on that order.
    ExprId s = expr_quotient(pool, pool.func(kernel::Head::Sqrt, {pool.integer_big(a * b)}), pool.integer_big(b));
    ExprId half = pool.rational(1, 2);
    ExprId mp = pool.number(mpq_class(-p));
    std::vector<ExprId> plus{mp, s}, minus_s{mp, minus(pool, s)};
    ExprId r1 = simplified(pool.mul({half, simplified(sorted_add(pool, plus), pool)}), pool);
    ExprId r2 = simplified(pool.mul({half, simplified(sorted_add(pool, minus_s), pool)}), pool);
    return {r1, r2};
}

// C·n^j·ρ^n, simplified as the homogeneous terms are.
ExprId root_term(const ExprPool& pool, ExprId c, ExprId rho, ExprId n, std::uint64_t j) {
    // The simplifier keeps 1^n standing.
    const bool unit = is_integer(pool, rho, 1);
    // For ρ = 1 the power is left out altogether, so the term is C or C·n^j.
    if (j == 0) return unit ? c : simplified(pool.mul({c, simplified(pool.pow(rho, n), pool)}), pool);
    ExprId nj = pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(j)));
    if (unit) return simplified(pool.mul({c, nj}), pool);
    return simplified(pool.mul({c, simplified(pool.mul({nj, pool.pow(rho, n)}), pool)}), pool);
}

}  // namespace

// Turns the list for f(n), f(n − 1), … into the characteristic polynomial, lowest degree first.
// f(n) − f(n − 1) − f(n − 2) has the list 1, −1, −1 and becomes {−1, −1, 1}, that is x² − x − 1.
poly::QPoly reversed_coefficients(const std::vector<mpq_class>& list) {
    std::vector<mpq_class> c(list.rbegin(), list.rend());
    return poly::qpoly_trim(std::move(c));
}

// Irrational real roots are allowed here, as they stay symbolic square roots; a negative
// discriminant is refused. The coefficients are divided by the leading one first, so the list need
// not be monic.
std::expected<std::pair<ExprId, ExprId>, RsolveError> quadratic_characteristic_roots(
    const ExprPool& pool, const std::vector<mpq_class>& coeffs) {
    poly::QPoly chi = reversed_coefficients(coeffs);
    if (chi.size() != 3) return std::unexpected(RsolveError::unsupported("expected order-2 characteristic"));
    if (chi[2] == 0) return std::unexpected(RsolveError::unsupported("degenerate characteristic"));
    mpq_class p = chi[1] / chi[2], q = chi[0] / chi[2];
    mpq_class d = p * p - 4 * q;
    if (sgn(d) < 0) return std::unexpected(RsolveError::unsupported("complex roots"));
    return quadratic_roots(pool, p, d);
}

// Takes the polynomial lowest degree first and returns its roots with multiplicities, or fails if
// some root is not rational. Roots found are divided out of chi, so the degree that remains tells
// how much is still unexplained.
std::expected<std::vector<CharacteristicRoot>, RsolveError> rational_characteristic_roots(const poly::QPoly& chi_in) {
    poly::QPoly chi = chi_in;
    std::vector<CharacteristicRoot> roots;
    int passes = 0;
    // Zero low coefficients mean a factor x^m, and erasing them divides by it: x³ − x² has m = 2
    // and leaves x − 1.
    if (poly::qpoly_degree(chi) >= 1 && chi[0] == 0) {
        std::uint64_t m = 0;
        while (m < chi.size() && chi[m] == 0) ++m;
        chi.erase(chi.begin(), chi.begin() + static_cast<std::ptrdiff_t>(m));
        roots.push_back({mpq_class(0), m});
        ++passes;
    }
    if (poly::qpoly_degree(chi) >= 1) {
        // The rational roots are those of the linear factors over Z; a search
        // over divisors of the end coefficients would be exponential in
        // their size.
        mpz_class l = 1;
        // Multiplying by the lcm of the denominators leaves the roots unchanged and gives factor_z
        // the integer coefficients it needs.
        for (const auto& c : chi) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
        poly::UniPoly::DegreeMap dm;
        for (std::size_t i = 0; i < chi.size(); ++i) {
            mpq_class e = chi[i] * mpq_class(l);
            if (sgn(e) != 0) dm.emplace(static_cast<std::uint32_t>(i), e.get_num());
        }
        auto fac = poly::UniPoly::from_degree_map(dm, 0).factor_z();
        if (!fac) return std::unexpected(RsolveError::unsupported("characteristic factorisation failed"));
        std::vector<CharacteristicRoot> linear;
        for (const auto& [f, m] : fac->factors) {
            // Factors of higher degree have no rational root. They stay in chi and are judged with
            // the leftover below.
            if (f.degree() != 1) continue;
            auto cs = f.integer_coefficients();
            mpq_class r(-cs[0], cs[1]);
            r.canonicalize();
            linear.push_back({r, m});
        }
        // Ascending order makes the result independent of the order of the factors, and with it
        // which of the constants C0, C1, … goes with which root.
        std::sort(linear.begin(), linear.end(),
                  [](const CharacteristicRoot& a, const CharacteristicRoot& b) { return a.value < b.value; });
        for (const auto& r : linear) {
            if (passes == kRootPasses) break;
            poly::QPoly lin = poly::qpoly_trim({mpq_class(-r.value), mpq_class(1)});
            // One division per multiplicity; the remainder is dropped because r.value is an exact
            // root each time.
            for (std::uint64_t i = 0; i < r.multiplicity; ++i) chi = poly::qpoly_divrem(chi, lin).first;
            roots.push_back(r);
            ++passes;
        }
    }
    // A leftover of degree 1 can come from the limit on passes. A leftover quadratic may do so
    // too, or be irreducible, and the discriminant tells which.
    const std::int64_t e = poly::qpoly_degree(chi);
    if (e == 1) {
        if (chi[1] == 0) return std::unexpected(RsolveError::unsupported("degenerate characteristic"));
        roots.push_back({mpq_class(-chi[0] / chi[1]), 1});
    } else if (e == 2) {
        const mpq_class &c0 = chi[0], &c1 = chi[1], &c2 = chi[2];
        if (c2 == 0) return std::unexpected(RsolveError::unsupported("characteristic degree mismatch"));
        mpq_class delta = c1 * c1 - 4 * c0 * c2;
        if (sgn(delta) < 0) return std::unexpected(RsolveError::unsupported("complex characteristic roots"));
        if (sgn(delta) == 0) {
            roots.push_back({mpq_class(-c1 / (2 * c2)), 2});
        } else {
            // A reduced fraction is the square of a rational exactly when numerator and
            // denominator are both perfect squares, which zero remainders show. For 9/4 the roots
            // are 3 and 2 and s = 3/2; for 5/4 a remainder is left and the case is refused.
            mpz_class sn, rn, sd, rd;
            mpz_sqrtrem(sn.get_mpz_t(), rn.get_mpz_t(), delta.get_num_mpz_t());
            mpz_sqrtrem(sd.get_mpz_t(), rd.get_mpz_t(), delta.get_den_mpz_t());
            if (rn != 0 || rd != 0)
                return std::unexpected(
                    RsolveError::unsupported("order-3+ with irreducible quadratic characteristic tail"));
            mpq_class s(sn, sd);
            s.canonicalize();
            roots.push_back({mpq_class((-c1 + s) / (2 * c2)), 1});
            roots.push_back({mpq_class((-c1 - s) / (2 * c2)), 1});
        }
    } else if (e >= 3) {
        return std::unexpected(RsolveError::unsupported(fmt::format("characteristic leftover degree {}", e)));
    }
    return roots;
}

// Returns the general solution and its constants in the order they are numbered. The list must
// have coeffs[0] = 1, as the normal form guarantees, because orders 1 and 2 read their roots from
// the other entries without dividing.
std::expected<std::pair<ExprId, std::vector<ExprId>>, RsolveError> homogeneous_solution(
    const ExprPool& pool, ExprId n, const std::vector<mpq_class>& coeffs) {
    if (coeffs.size() == 2) {
        ExprId c0 = constant_symbol(pool, 0);
        mpq_class rho = -coeffs[1];
        // For ρ = 1 the solution is the bare constant, since 1^n would otherwise remain in the
        // result.
        if (rho == 1) return std::pair<ExprId, std::vector<ExprId>>(c0, {c0});
        ExprId h = simplified(pool.mul({c0, pool.pow(pool.number(rho), n)}), pool);
        return std::pair<ExprId, std::vector<ExprId>>(h, {c0});
    }
    if (coeffs.size() == 3) {
        auto roots = quadratic_characteristic_roots(pool, coeffs);
        if (!roots) return std::unexpected(roots.error());
        ExprId c0 = constant_symbol(pool, 0), c1 = constant_symbol(pool, 1);
        mpq_class p = coeffs[1], q = coeffs[2];
        ExprId t1, t2;
        // The double root is detected exactly over Q and rebuilt as −p/2. Two equal powers would
        // give one independent solution instead of two, so the second term carries an extra n.
        if (p * p - 4 * q == 0) {
            ExprId r = pool.number(mpq_class(-p / 2));
            if (is_integer(pool, r, 1)) {
                t1 = c0;
                t2 = simplified(pool.mul({c1, n}), pool);
            } else {
                t1 = root_term(pool, c0, r, n, 0);
                t2 = root_term(pool, c1, r, n, 1);
            }
        } else {
            auto term = [&](ExprId c, ExprId r) {
                return is_integer(pool, r, 1) ? c : simplified(pool.mul({c, pool.pow(r, n)}), pool);
            };
            t1 = term(c0, roots->first);
            t2 = term(c1, roots->second);
        }
        return std::pair<ExprId, std::vector<ExprId>>(simplified(sorted_add(pool, {t1, t2}), pool), {c0, c1});
    }
    // Order 0 and orders from 3 up come here and need rational roots. At order 0 the polynomial is
    // a constant without roots, so h is 0 and the list of constants is empty.
    auto roots = rational_characteristic_roots(reversed_coefficients(coeffs));
    if (!roots) return std::unexpected(roots.error());
    std::vector<ExprId> constants, terms;
    for (const auto& r : *roots) {
        ExprId rho = pool.number(r.value);
        // A root of multiplicity m supplies m terms, with n^0 … n^(m − 1). For (x − 1)²·(x − 2)
        // the solution is C0 + C1·n + C2·2^n.
        for (std::uint64_t j = 0; j < r.multiplicity; ++j) {
            ExprId c = constant_symbol(pool, constants.size());
            constants.push_back(c);
            terms.push_back(root_term(pool, c, rho, n, j));
        }
    }
    ExprId h = terms.empty() ? pool.integer(0)
               : terms.size() == 1 ? terms[0]
                                   : simplified(pool.add(std::move(terms)), pool);
    return std::pair<ExprId, std::vector<ExprId>>(h, std::move(constants));
}

// The coefficients of (n − r)^d by the binomial theorem, c[k] = binom(d, k)·(−r)^(d − k). For d =
// 2 and r = 1 they are 1, −2, 1. With r = 0 just the entry k = d survives, because the empty
// product is 1 there.
poly::QPoly shifted_power(std::uint32_t d, const mpq_class& r) {
    std::vector<mpq_class> c(d + 1);
    mpq_class binom = 1;
    for (std::uint32_t k = 0; k <= d; ++k) {
        if (k > 0) {
            // binom(d, k) follows from binom(d, k − 1) by the factor (d − k + 1)/k. The fraction
            // is reduced before use, since GMP expects canonical operands.
            mpq_class step(d - k + 1, k);
            step.canonicalize();
            binom *= step;
        }
        mpq_class pw = 1;
        for (std::uint32_t i = 0; i < d - k; ++i) pw *= -r;
        c[k] = binom * pw;
    }
    return poly::qpoly_trim(std::move(c));
}

std::optional<std::vector<mpq_class>> gauss_jordan_q(std::vector<std::vector<mpq_class>> rows,
                                                     std::vector<mpq_class> rhs) {
    // A square system is regular exactly when every column has a pivot; the
    // rows are then the identity and the right-hand side the solution.
    if (gauss_jordan_reduce(rows, rhs) != rows.size()) return std::nullopt;
    return rhs;
}

namespace {

// Undetermined coefficients b_s … b_D with columns L_i, rows j = 0 … rows − 1.
std::optional<poly::QPoly> solve_ansatz(const poly::QPoly& p, std::int64_t s, std::int64_t d, std::int64_t rows,
                                       const std::vector<poly::QPoly>& images) {
    // The system must be square, so rows has to equal d − s + 1. The row j compares the
    // coefficients of n^j, and the column i − s belongs to the unknown b_i.
    const std::size_t size = static_cast<std::size_t>(rows);
    std::vector<std::vector<mpq_class>> m(size, std::vector<mpq_class>(size));
    std::vector<mpq_class> rhs(size);
    for (std::size_t j = 0; j < size; ++j) {
        for (std::int64_t i = s; i <= d; ++i)
            m[j][static_cast<std::size_t>(i - s)] = poly::qpoly_coeff(images[static_cast<std::size_t>(i)],
                                                                   static_cast<std::int64_t>(j));
        rhs[j] = poly::qpoly_coeff(p, static_cast<std::int64_t>(j));
    }
    auto b = gauss_jordan_q(std::move(m), std::move(rhs));
    if (!b) return std::nullopt;
    // The unknowns go back to their own degrees. The entries below s stay 0, which loses nothing,
    // since those powers solve the homogeneous equation.
    std::vector<mpq_class> c(static_cast<std::size_t>(d + 1));
    for (std::int64_t i = s; i <= d; ++i) c[static_cast<std::size_t>(i)] = (*b)[static_cast<std::size_t>(i - s)];
    return poly::qpoly_trim(std::move(c));
}

}  // namespace

// Divides by x − 1 as long as 1 is a root. The list 1, −2, 1 gives x² − 2x + 1 and the answer 2.
// The test on the degree ends the loop once a constant is left.
std::uint64_t multiplicity_of_one(const std::vector<mpq_class>& coeffs) {
    poly::QPoly chi = reversed_coefficients(coeffs);
    const poly::QPoly lin = poly::qpoly_trim({mpq_class(-1), mpq_class(1)});
    std::uint64_t m = 0;
    while (poly::qpoly_degree(chi) >= 1 && poly::qpoly_eval(chi, mpq_class(1)) == 0) {
        chi = poly::qpoly_divrem(chi, lin).first;
        ++m;
    }
    return m;
}

// Finds a polynomial f with Σ coeffs[j]·f(n − j) = p, or nothing when the degree of the answer
// would exceed max_degree. For f(n) − f(n − 1) = n, m is 1, the images of n and n² are 1 and 2n −
// 1, and the solution is n/2 + n²/2.
std::optional<poly::QPoly> particular_solution(const std::vector<mpq_class>& coeffs, const poly::QPoly& p,
                                               std::int64_t max_degree) {
    const std::int64_t d = poly::qpoly_degree(p);
    // The zero polynomial has degree below 0 and is solved by zero; without this return the number
    // of rows below would come out wrong.
    if (d < 0) return poly::QPoly{};
    // 1 a root of multiplicity m: the operator lowers a polynomial's degree
    // by exactly m, so n^m·(b_0 + … + b_d·n^d) has one solution.
    const auto m = static_cast<std::int64_t>(multiplicity_of_one(coeffs));
    if (d > max_degree - m) return std::nullopt;
    const std::int64_t top = d + m;
    // Entries below m are left empty, since solve_ansatz starts reading at m.
    std::vector<poly::QPoly> images(static_cast<std::size_t>(top + 1));
    for (std::int64_t i = m; i <= top; ++i) {
        poll_cancel();
        poly::QPoly image;
        // The image of n^i is Σ coeffs[j]·(n − j)^i, with zero coefficients skipped to save the
        // expansion.
        for (std::size_t j = 0; j < coeffs.size(); ++j)
            if (sgn(coeffs[j]) != 0)
                image = poly::qpoly_add(image, poly::qpoly_scale(shifted_power(static_cast<std::uint32_t>(i), mpq_class(
                                                                                   static_cast<long>(j))),
                                                                 coeffs[j]));
        images[static_cast<std::size_t>(i)] = std::move(image);
    }
    return solve_ansatz(p, m, top, d + 1, images);
}

std::optional<poly::QPoly> particular_solution_order1(const std::vector<mpq_class>& coeffs, const poly::QPoly& p) {
    return particular_solution(coeffs, p, kMaxOrder1RhsDegree);
}

std::optional<poly::QPoly> particular_solution_order2(const std::vector<mpq_class>& coeffs, const poly::QPoly& p) {
    return particular_solution(coeffs, p, kMaxOrder2RhsDegree);
}

// Reads the equation as an expression equal to zero. Terms holding the sequence go into the table
// by shift; the rest are collected and moved to the right-hand side with the sign reversed.
std::expected<RecurrenceNormalForm, RsolveError> recurrence_normal_form(const ExprPool& pool, ExprId equation,
                                                                        ExprId n, const std::string& seq_name) {
    ExprId e = simplified(equation, pool);
    std::map<std::int64_t, mpq_class> table;
    std::vector<ExprId> rhs_terms;
    for (ExprId term : terms_of(pool, e)) {
        mpq_class c = 1;
        std::vector<ExprId> others;
        std::optional<std::int64_t> shift;
        // The factors of one term are split three ways: numbers multiply into c, an application of
        // the sequence sets the shift, and anything else is kept in others.
        for (ExprId f : factors_of(pool, term)) {
            if (auto v = number_value(pool, f)) {
                c *= *v;
                continue;
            }
            const auto* fn = std::get_if<kernel::Func>(&pool.node(f));
            if (fn == nullptr || fn->name != seq_name) {
                others.push_back(f);
                continue;
            }
            if (fn->args.size() != 1)
                return std::unexpected(RsolveError::other("sequence applications must have exactly one index argument"));
            // A second application in the same term, as in f(n)·f(n − 1), makes the equation
            // nonlinear.
            if (shift) return std::unexpected(RsolveError::nonlinear_term());
            bool too_deep = false;
            auto parts = affine_index_parts(pool, fn->args[0], n, 0, too_deep);
            if (too_deep) return std::unexpected(RsolveError::other("expression nested too deeply"));
            if (!parts)
                return std::unexpected(
                    RsolveError::other("sequence index must be an affine integer shift of the recurrence variable"));
            // Indices such as 2n or a bare 3 are affine but no shift of n, so they are refused.
            if (parts->first != 1)
                return std::unexpected(
                    RsolveError::other("recurrence variable must appear with coefficient 1 in each index"));
            if (parts->second.get_den() != 1) return std::unexpected(RsolveError::other("index shift must be an integer"));
            const mpz_class& off = parts->second.get_num();
            if (!off.fits_slong_p())
                return std::unexpected(RsolveError::other("index shift out of range"));
            shift = static_cast<std::int64_t>(off.get_si());
        }
        if (shift) {
            // Another factor beside the sequence, n·f(n) for instance, is refused as well, because
            // the solution methods need constant coefficients.
            if (!others.empty()) return std::unexpected(RsolveError::nonlinear_term());
            // Equal shifts add up and may cancel to 0 while the entry stays in the table. The test
            // of raw[0] further down catches this for the highest shift.
            table[*shift] += c;
            continue;
        }
        ExprId ce = pool.number(c);
        if (others.empty())
            rhs_terms.push_back(ce);
        else if (others.size() == 1)
            rhs_terms.push_back(c == 1 ? others[0] : simplified(pool.mul({ce, others[0]}), pool));
        else {
            if (c != 1) others.insert(others.begin(), ce);
            rhs_terms.push_back(simplified(pool.mul(std::move(others)), pool));
        }
    }
    if (table.empty()) return std::unexpected(RsolveError::other("no sequence term in equation"));
    const std::int64_t hi = table.rbegin()->first, lo = table.begin()->first;
    // The difference is taken in big integers because hi − lo of two 64-bit shifts can overflow.
    // The narrow subtraction for nf.order comes after the limit has been checked.
    const mpz_class span = mpz_class(static_cast<long>(hi)) - mpz_class(static_cast<long>(lo));
    if (span > kMaxRecurrenceOrder)
        return std::unexpected(RsolveError::unsupported(
            fmt::format("recurrence order {} exceeds the limit {}", span.get_str(), kMaxRecurrenceOrder)));
    RecurrenceNormalForm nf;
    nf.order = hi - lo;
    std::vector<mpq_class> raw(static_cast<std::size_t>(nf.order + 1));
    // The highest shift goes first and shifts that do not occur stay 0: f(n + 2) − f(n + 1) − f(n)
    // gives 1, −1, −1.
    for (const auto& [s, c] : table) raw[static_cast<std::size_t>(hi - s)] = c;
    if (raw[0] == 0) return std::unexpected(RsolveError::other("leading coefficient of f(n) vanishes after normalization"));
    ExprId r = pool.integer(0);
    if (!rhs_terms.empty()) {
        ExprId g = simplified(sorted_add(pool, rhs_terms), pool);
        r = simplified(minus(pool, g), pool);
    }
    // An application inside a power or another function, such as f(n)², is not seen as a factor
    // above and lands among the right-hand terms. This search keeps it from being taken for a
    // known quantity.
    if (contains_sequence(pool, r, seq_name))
        return std::unexpected(RsolveError::other("right-hand side still references the sequence"));
    auto conv = poly::UniPoly::from_symbolic_rational_with_multiplier(r, n, pool);
    if (!conv) return std::unexpected(RsolveError::non_polynomial_rhs(conv.error().display()));
    std::vector<mpq_class> pc;
    for (const auto& c : conv->first.integer_coefficients()) {
        mpq_class q(c, conv->second);
        q.canonicalize();
        pc.push_back(q);
    }
    poly::QPoly p0 = poly::qpoly_trim(std::move(pc));
    nf.coeffs.resize(raw.size());
    // Dividing by the leading coefficient makes coeffs[0] equal to 1, which homogeneous_solution
    // and the fitting in rsolve take for granted.
    for (std::size_t j = 0; j < raw.size(); ++j) nf.coeffs[j] = raw[j] / raw[0];
    // A right-hand side past the degrees the particular solutions handle
    // fails there whatever its coefficients; it is not shifted, since the
    // shift costs the square of the degree.
    if (poly::qpoly_degree(p0) <= kMaxOrder2RhsDegree)
        p0 = rat_poly_compose_linear(p0, 1, mpq_class(mpz_class(static_cast<long>(hi))) * -1);
    // Moving the highest term to f(n) replaces n by n − hi on the right too: f(n + 1) − f(n) = n
    // becomes f(n) − f(n − 1) = n − 1. The right-hand side is then divided by the same leading
    // coefficient as the list.
    nf.rhs = poly::qpoly_scale(p0, 1 / raw[0]);
    return nf;
}

namespace {

// The constants of g = h + p fitted to one value at each given index, for any
// order:
// the basis values at the indices are exact rationals (the roots are), so
// the system is inverted over Q once, and each constant is the combination
// of the values less the particular part the inverse gives.
template <class Residual>
std::expected<ExprId, RsolveError> fit_constants(const ExprPool& pool, ExprId g, ExprId h,
                                                 const std::vector<ExprId>& constants, ExprId n,
                                                 const std::map<std::int64_t, ExprId>& init, Residual residual) {
    // The system is square just when there are as many values as constants. With no constants
    // there is nothing to fit, and g is already the answer.
    const std::size_t r = constants.size();
    if (r != init.size()) return std::unexpected(RsolveError::initial_values(kUndetermined));
    if (r == 0) return g;
    const ExprId zero = pool.integer(0), one = pool.integer(1);
    // [M | I], M[i][c] = φ_c(k_i).
    std::vector<std::vector<mpq_class>> m(r, std::vector<mpq_class>(2 * r));
    std::vector<ExprId> values;
    std::size_t i = 0;
    for (const auto& [k, y] : init) {
        for (std::size_t c = 0; c < r; ++c) {
            poll_cancel();
            kernel::SubsMap only;
            // Setting one constant to 1 and the others to 0 isolates a single basis function φ_c
            // out of h.
            for (std::size_t e = 0; e < r; ++e) only.emplace(constants[e], e == c ? one : zero);
            auto v = number_value(pool, value_at_index(pool, kernel::subs(h, only, pool), n, k));
            // 0^k at a negative k has no value: the constant is not fixed there.
            if (!v) return std::unexpected(RsolveError::initial_values(kUndetermined));
            m[i][c] = *v;
        }
        m[i][r + i] = 1;
        // The residual is the value less the particular part at the index. It is stored under the
        // same i as the matrix row, which keeps both in the order of init.
        values.push_back(residual(k, y));
        ++i;
    }
    for (std::size_t col = 0; col < r; ++col) {
        poll_cancel();
        // The arithmetic is exact, so any nonzero pivot will do. If a column has none, the matrix
        // is singular and the values do not fix the constants.
        std::size_t piv = col;
        while (piv < r && m[piv][col] == 0) ++piv;
        if (piv == r) return std::unexpected(RsolveError::initial_values(kUndetermined));
        std::swap(m[piv], m[col]);
        const mpq_class inv = 1 / m[col][col];
        for (auto& v : m[col]) v *= inv;
        for (std::size_t row = 0; row < r; ++row) {
            if (row == col || m[row][col] == 0) continue;
            // f has to be a copy, because the first step of the loop below sets m[row][col] to 0.
            // That loop can start at col, as the pivot row is already zero to the left of it.
            const mpq_class f = m[row][col];
            for (std::size_t j = col; j < 2 * r; ++j) m[row][j] -= f * m[col][j];
        }
    }
    kernel::SubsMap fit;
    // The right half now holds the inverse, and a constant is its row applied to the residuals v.
    // For the basis 1, n, 2^n at 0, 1, 2 the last row gives C2 = v0 − 2·v1 + v2.
    for (std::size_t c = 0; c < r; ++c) {
        std::vector<ExprId> terms;
        for (std::size_t j = 0; j < r; ++j)
            if (m[c][r + j] != 0) terms.push_back(pool.mul({pool.number(m[c][r + j]), values[j]}));
        fit.emplace(constants[c], terms.empty() ? zero : simplified(pool.add(std::move(terms)), pool));
    }
    return simplified(kernel::subs(g, fit, pool), pool);
}

}  // namespace

// Without initial values the general solution is returned with its constants in it. With them,
// orders 1 and 2 use direct formulas that also work for irrational roots, and the other orders use
// the rational elimination in fit_constants.
std::expected<ExprId, RsolveError> rsolve(const ExprPool& pool, ExprId equation, ExprId n,
                                          const std::string& seq_name,
                                          const std::optional<std::map<std::int64_t, ExprId>>& initials) {
    auto nf = recurrence_normal_form(pool, equation, n, seq_name);
    if (!nf) return std::unexpected(nf.error());
    const std::int64_t order = nf->order;
    // p remains 0 for an equation without right-hand side, so the sum g and the residuals need no
    // special case.
    ExprId p = pool.integer(0);
    if (!nf->rhs.empty()) {
        auto sol = particular_solution(nf->coeffs, nf->rhs, order == 1 ? kMaxOrder1RhsDegree : kMaxOrder2RhsDegree);
        if (!sol) return std::unexpected(RsolveError::unsupported(fmt::format("particular solution (order {}) failed", order)));
        p = rat_poly_to_expr(pool, n, *sol);
    }
    auto hom = homogeneous_solution(pool, n, nf->coeffs);
    if (!hom) return std::unexpected(hom.error());
    ExprId g = simplified(sorted_add(pool, {hom->first, p}), pool);
    if (!initials) return g;
    const auto& init = *initials;
    // The number of values must equal the order, but their indices need not be consecutive or
    // start at 0; the map already keeps them distinct.
    if (static_cast<std::int64_t>(init.size()) != order)
        return std::unexpected(RsolveError::initial_values(
            fmt::format("need {} initial values for order {}, got {}", order, order, init.size())));
    for (const auto& [k, y] : init)
        if (auto fault = initial_value_fault(pool, y, n, k)) return std::unexpected(RsolveError::initial_values(*fault));
    auto residual = [&](std::int64_t k, ExprId y) {
        return simplified(pool.add({y, minus(pool, value_at_index(pool, p, n, k))}), pool);
    };
    auto power_at = [&](ExprId r, std::int64_t k) { return simplified(pool.pow(r, pool.integer_i64(k)), pool); };
    auto undetermined = [] { return std::unexpected(RsolveError::initial_values(kUndetermined)); };
    if (order == 1) {
        auto [k0, y0] = *init.begin();
        mpq_class rho = -nf->coeffs[1];
        // A zero root at a negative index would mean dividing by zero.
        if (rho == 0 && k0 < 0) return undetermined();
        ExprId u0 = residual(k0, y0);
        ExprId w = power_at(pool.number(rho), k0);
        // At this index C0 has the factor ρ^k0. If that is 0, the given value says nothing about
        // C0 and it could not be divided by either. For f(n) = 2·f(n − 1) with f(3) = 8, w is 8
        // and C0 is 1.
        if (is_integer(pool, w, 0)) return undetermined();
        kernel::SubsMap m;
        m.emplace(hom->second[0], expr_quotient(pool, u0, w));
        return simplified(kernel::subs(g, m, pool), pool);
    }
    if (order == 2) {
        if (init.size() != 2) return std::unexpected(RsolveError::initial_values("need two integers"));
        auto it = init.begin();
        auto [k0, y0] = *it++;
        auto [k1, y1] = *it;
        // The roots come from the same function that homogeneous_solution uses, so r1 belongs to
        // C0 and r2 to C1. A changed order in one place would swap the fitted constants.
        auto roots = quadratic_characteristic_roots(pool, nf->coeffs);
        if (!roots) return std::unexpected(roots.error());
        const mpq_class& cp = nf->coeffs[1];
        // Decided on the exact coefficients, by the same test as in homogeneous_solution, so that
        // both use the same pair of basis functions.
        const bool double_root = cp * cp - 4 * nf->coeffs[2] == 0;
        ExprId r1 = roots->first, r2 = roots->second;
        if (double_root) r1 = r2 = pool.number(mpq_class(-cp / 2));
        if ((is_integer(pool, r1, 0) || is_integer(pool, r2, 0)) && (k0 < 0 || k1 < 0)) return undetermined();
        // The value at k of the function that goes with C1: r2^k for two distinct roots, and k·r^k
        // for a double one.
        auto phi2 = [&](std::int64_t k) {
            if (!double_root) return power_at(r2, k);
            return simplified(pool.mul({pool.integer_i64(k), power_at(r1, k)}), pool);
        };
        ExprId a = power_at(r1, k0), b = phi2(k0), c = power_at(r1, k1), d = phi2(k1);
        ExprId u0 = residual(k0, y0), u1 = residual(k1, y1);
        // The determinant of the two basis functions at the two indices. It can vanish even for
        // distinct roots: 1 and −1 at the indices 0 and 2 give four ones and the determinant 0.
        ExprId det = simplified(pool.add({pool.mul({a, d}), pool.mul({c, b, pool.integer(-1)})}), pool);
        // Dividing by the determinant needs it proven nonzero.
        if (zero::decide_zero(det, pool) != zero::ZeroAnswer::NonZero) return undetermined();
        // Cramer's rule for the residuals u0 and u1. For f(n) = f(n − 1) + f(n − 2) with f(0) = 0
        // and f(1) = 1 the determinant is −√5, n0 is −1 and n1 is 1, so C0 = 1/√5 and C1 = −1/√5.
        ExprId n0 = simplified(pool.add({pool.mul({u0, d}), pool.mul({u1, b, pool.integer(-1)})}), pool);
        ExprId n1 = simplified(pool.add({pool.mul({a, u1}), pool.mul({c, u0, pool.integer(-1)})}), pool);
        kernel::SubsMap m;
        m.emplace(hom->second[0], expr_quotient(pool, n0, det));
        m.emplace(hom->second[1], expr_quotient(pool, n1, det));
        return simplified(kernel::subs(g, m, pool), pool);
    }
    return fit_constants(pool, g, hom->first, hom->second, n, init, residual);
}

// Solves c0·a(n) + c1·a(n + 1) = 0, or the same with c2·a(n + 2) added, from the values at 0 and,
// for order 2, at 1. The result is n paired with the closed form, which holds no free constants.
std::expected<std::pair<ExprId, ExprId>, LinearRecurrenceError> solve_linear_recurrence_homogeneous(
    const ExprPool& pool, ExprId n, const std::vector<mpq_class>& coeffs, const std::vector<ExprId>& initials) {
    using E = LinearRecurrenceError;
    // A list of length 0 or 1 contains no recurrence, and both are reported as order 0. The number
    // of initial values is compared with the order before any of them is read.
    if (coeffs.size() < 2) return std::unexpected(E::unsupported_order(0));
    if (coeffs.size() > 3) return std::unexpected(E::unsupported_order(coeffs.size() - 1));
    if (coeffs.size() == 2 && initials.size() != 1) return std::unexpected(E::initial_value_count(1, initials.size()));
    if (coeffs.size() == 3 && initials.size() != 2) return std::unexpected(E::initial_value_count(2, initials.size()));
    for (std::size_t k = 0; k < initials.size(); ++k)
        if (auto fault = initial_value_fault(pool, initials[k], n, static_cast<std::int64_t>(k)))
            return std::unexpected(E::initial_value(*fault));
    if (coeffs.size() == 2) {
        // c1 = 0 leaves c0·a(n) = 0, which is not a recurrence of order 1.
        if (coeffs[1] == 0) return std::unexpected(E::unsupported_order(1));
        // Here the list starts with the lowest shift, so ρ = −c0/c1: the list −6, 2 means 2·a(n +
        // 1) = 6·a(n) and gives ρ = 3.
        mpq_class rho = -coeffs[0] / coeffs[1];
        ExprId v = simplified(pool.mul({initials[0], pool.pow(pool.number(rho), n)}), pool);
        return std::pair<ExprId, ExprId>(n, v);
    }
    if (coeffs[2] == 0) return std::unexpected(E::unsupported_order(2));
    // Dividing by c2 gives x² + p·x + q, the form quadratic_roots expects; it also needs the
    // discriminant not to be negative.
    mpq_class p = coeffs[1] / coeffs[2], q = coeffs[0] / coeffs[2];
    mpq_class d = p * p - 4 * q;
    if (sgn(d) < 0) return std::unexpected(E::unsupported_order(2));
    ExprId a0 = initials[0], a1 = initials[1];
    if (sgn(d) == 0) {
        // One double root r: a(n) = (a0 + (a1/r − a0)·n)·r^n fits a(0) and
        // a(1); the two-root formula would divide by r1 − r2 = 0.
        mpq_class r = -p / 2;
        // The slope below divides by r, so a double root 0 has to be refused.
        if (r == 0) return std::unexpected(E::unsupported_order(2));
        // The slope a1/r − a0 makes the formula meet a(1): with a0 = 1, a1 = 4 and r = 2 it is 1,
        // and (1 + n)·2^n is 4 at n = 1.
        ExprId slope = pool.add({pool.mul({a1, pool.number(mpq_class(1 / r))}), minus(pool, a0)});
        ExprId inner = pool.add({a0, pool.mul({slope, n})});
        ExprId v = simplified(pool.mul({inner, pool.pow(pool.number(r), n)}), pool);
        return std::pair<ExprId, ExprId>(n, v);
    }
    auto [r1, r2] = quadratic_roots(pool, p, d);
    // The discriminant is positive at this point, so r1 − r2 is not zero and can serve as divisor.
    ExprId delta = simplified(sorted_add(pool, {r1, minus(pool, r2)}), pool);
    // The weights a = (a1 − a0·r2)/(r1 − r2) and b = (a0·r1 − a1)/(r1 − r2) add up to a0 and give
    // a1 at n = 1. For the roots 3 and 2 with a0 = 0 and a1 = 1 they are 1 and −1, so a(n) = 3^n −
    // 2^n.
    ExprId a = expr_quotient(
        pool, simplified(sorted_add(pool, {a1, minus(pool, simplified(pool.mul({a0, r2}), pool))}), pool),
        delta);
    ExprId b = expr_quotient(
        pool, simplified(sorted_add(pool, {simplified(pool.mul({a0, r1}), pool), minus(pool, a1)}), pool),
        delta);
    ExprId v = simplified(sorted_add(pool, {simplified(pool.mul({a, pool.pow(r1, n)}), pool),
                                            simplified(pool.mul({b, pool.pow(r2, n)}), pool)}),
                          pool);
    return std::pair<ExprId, ExprId>(n, v);
}

}  // namespace quenlith::sum
