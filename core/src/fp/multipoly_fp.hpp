#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flint/nmod_mpoly.hpp"
#include "kernel/expr_data.hpp"

namespace quenlith::fp {

// Exponent vector, one entry per variable position, no trailing zeros.
using ExpKey = std::vector<std::uint32_t>;
// The terms of a polynomial over F_p as a map, increasing in the
// lexicographic order of the exponent vectors: the form a polynomial is
// read in and out at the borders, and the working form of the
// interpolation's recursion.
using FpTermMap = std::map<ExpKey, std::uint64_t>;

class MultiPolyFpBuilder;

// A multivariate polynomial over F_p, p a word-size modulus (a prime for
// the modular methods; the ring operations here take any p >= 2), over a
// list of variables: FLINT's nmod_mpoly, variable i of its context standing
// for vars()[i]. A value: copies are deep.
class MultiPolyFp {
public:
    // The zero polynomial.
    MultiPolyFp(std::vector<kernel::ExprId> vars, std::uint64_t modulus);
    // The sum of the terms, their coefficients taken modulo p; no key may be
    // longer than the variable list (than 1 when it is empty).
    static MultiPolyFp from_terms(std::vector<kernel::ExprId> vars, std::uint64_t modulus, const FpTermMap& terms);
    MultiPolyFp(const MultiPolyFp& o) : vars_(o.vars_), poly_(o.poly_.clone()) {}
    MultiPolyFp& operator=(const MultiPolyFp& o);
    MultiPolyFp(MultiPolyFp&&) noexcept = default;
    MultiPolyFp& operator=(MultiPolyFp&&) noexcept = default;

    const std::vector<kernel::ExprId>& vars() const { return vars_; }
    std::uint64_t modulus() const { return poly_.ctx()->modulus(); }
    bool is_zero() const { return poly_.is_zero(); }
    std::size_t term_count() const { return poly_.length(); }
    // Keys without trailing zeros, coefficients in 1 … p − 1.
    FpTermMap terms() const;
    // Calls f(exponents, coefficient) for every term, in decreasing
    // lexicographic order of the exponents; the span, of one entry per
    // variable of FLINT's context, lives until the next call.
    template <class F>
    void for_each_term(F&& f) const {
        std::vector<flint::flint_ulong> e(poly_.ctx()->width());
        const std::size_t n = poly_.length();
        for (std::size_t i = 0; i < n; ++i) {
            poly_.exponents(i, e);
            f(std::span<const flint::flint_ulong>(e), poly_.coefficient(i));
        }
    }
    // The value at a point, one coordinate a variable (missing ones 0).
    std::uint64_t evaluate(const std::vector<std::uint64_t>& point) const;

    std::uint64_t total_degree() const;
    std::string fmt() const;
    bool operator==(const MultiPolyFp& o) const;
    const flint::NmodMPoly& flint() const { return poly_; }

private:
    friend class MultiPolyFpBuilder;

    std::vector<kernel::ExprId> vars_;
    flint::NmodMPoly poly_;
};

// Builds a polynomial term by term, in any order, adding like terms.
class MultiPolyFpBuilder {
public:
    MultiPolyFpBuilder(std::vector<kernel::ExprId> vars, std::uint64_t modulus)
        : p_(std::move(vars), modulus), e_(p_.poly_.ctx()->width()) {}
    // Adds c·x^key, c taken modulo p; the key no longer than the variable
    // list (than 1 when it is empty), missing exponents 0.
    template <class E>
    void add(std::span<const E> key, std::uint64_t c) {
        if (key.size() > e_.size()) too_long();
        std::fill(e_.begin(), e_.end(), 0);
        std::copy(key.begin(), key.end(), e_.begin());
        p_.poly_.push_term(c, e_);
    }
    void add(const ExpKey& key, std::uint64_t c) { add(std::span<const std::uint32_t>(key), c); }
    MultiPolyFp finish() && {
        p_.poly_.normalise();
        return std::move(p_);
    }

private:
    [[noreturn]] static void too_long();

    MultiPolyFp p_;
    std::vector<flint::flint_ulong> e_;
};

// Drops zero exponents at the end of a key.
inline void trim_in_place(ExpKey& k) {
    while (!k.empty() && k.back() == 0) k.pop_back();
}

inline ExpKey trim_key(ExpKey k) {
    trim_in_place(k);
    return k;
}

// The largest exponent sum over the keys of a term map, whatever its
// coefficients are.
template <class TermMap>
std::uint64_t max_total_degree(const TermMap& terms) {
    std::uint64_t best = 0;
    for (const auto& [k, c] : terms) {
        std::uint64_t s = 0;
        for (auto e : k) s += e;
        if (s > best) best = s;
    }
    return best;
}

}  // namespace quenlith::fp
