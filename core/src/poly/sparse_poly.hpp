#pragma once

// A polynomial with integer coefficients in numbered variables, kept term by
// term, where a term lists only the variables it holds. A dense exponent
// vector costs every term the whole variable list: a product of two sums of
// 500 symbols each has 250000 terms of one or two variables, which as dense
// keys are 250000 vectors of 1000 entries. Here a term costs its own length.

#include <gmpxx.h>

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "flint/compat.hpp"

namespace quenlith::poly {

class SparsePoly {
public:
    // One variable of a term with its exponent (never 0); a term's list is
    // in increasing order of variables.
    struct Power {
        std::uint32_t var;
        std::uint32_t exp;
        bool operator==(const Power&) const = default;
    };

    SparsePoly() = default;  // zero
    ~SparsePoly();
    SparsePoly(SparsePoly&& o) noexcept;
    SparsePoly& operator=(SparsePoly&& o) noexcept;
    SparsePoly(const SparsePoly&) = delete;
    SparsePoly& operator=(const SparsePoly&) = delete;
    SparsePoly clone() const;

    static SparsePoly constant(const mpz_class& c);
    // var^exp with coefficient 1; exp may be 0 (the constant 1).
    static SparsePoly power(std::uint32_t var, std::uint32_t exp);

    // Terms, the zero ones that a sum left behind included until compact().
    std::size_t size() const { return terms_.size(); }
    std::span<const Power> powers(std::size_t term) const {
        return {powers_.data() + terms_[term].start, terms_[term].length};
    }
    const fmpz* coefficient(std::size_t term) const { return &terms_[term].coeff; }
    // After compact(): whether there is no term.
    bool is_zero() const { return terms_.empty(); }
    // The greatest exponent of each variable that a term holds, by variable.
    std::vector<Power> top() const;
    // log2 of the largest coefficient in absolute value (0 for 0 and ±1).
    double max_coefficient_log2() const;

    // Adds `other` term by term; like terms merge, and a merge that cancels
    // leaves a zero term until compact(). The terms merged into are listed
    // in `merged` when it is given.
    void add(const SparsePoly& other, std::vector<std::uint32_t>* merged = nullptr);
    // Appends a term whose powers no term holds yet.
    void append(std::span<const Power> p, const mpz_class& c);
    void append(std::span<const Power> p, const fmpz* c);
    // Drops the zero terms.
    void compact();
    // Every coefficient times c (nonzero), or divided by c where c divides
    // all of them.
    void scale(const mpz_class& c);
    void divide_exact(const mpz_class& c);
    // The gcd of the coefficients, 0 for no term.
    mpz_class content() const;
    // Room for this many terms and powers in all.
    void reserve(std::size_t terms, std::size_t powers);
    // The powers of all terms together.
    std::size_t powers_size() const { return powers_.size(); }
    // The product, like terms merged and none zero; nothing when an exponent
    // would pass 2^32 - 1. The loop over pairs answers Ctrl-C.
    static std::optional<SparsePoly> mul(const SparsePoly& a, const SparsePoly& b);

    // The term indices in the lexicographic order of exponent vectors with
    // variable 0 most significant, smallest first: the order of a dense
    // exponent vector's comparison, an absent variable counting as 0.
    std::vector<std::uint32_t> lex_order() const;

private:
    // Appends a term of coefficient 0; every container it needs grows first,
    // so that a failure leaves the polynomial as it was.
    void push_term(std::span<const Power> p, std::uint64_t hash);
    // The term with these powers, or none; the index is built on first use.
    std::optional<std::uint32_t> find(std::span<const Power> p, std::uint64_t hash);
    // Enters a term into an index with room for it.
    void index_term(std::uint32_t term);

    // One term: its coefficient, where its powers stand in powers_, and a
    // hash of them that adds under multiplication, so that a product's is
    // known before its powers are merged.
    struct Term {
        fmpz coeff;
        std::uint64_t hash;
        std::uint32_t start;
        std::uint32_t length;
    };
    // Most polynomials an expansion meets are a number, an atom or a short
    // sum: their lists stand in the object, and up to kLinearTerms terms are
    // searched in place rather than through an index.
    static constexpr std::size_t kLinearTerms = 16;
    absl::InlinedVector<Term, 4> terms_;
    absl::InlinedVector<Power, 4> powers_;
    // Terms by hash, made once the terms outgrow the search in place: open
    // addressing over a power-of-two table of term + 1 (0 for none), at
    // most half full. It grows into a table of its own before a term is
    // added, so that a failed allocation leaves every term indexed and the
    // table whole (an abseil table that fails to grow is left broken).
    struct Index {
        std::vector<std::uint32_t> slots;
    };
    // Room in the index for `terms` terms in all.
    void index_room(std::size_t terms);
    std::unique_ptr<Index> index_;
    // Whether a merge may have left a zero term.
    bool zeros_ = false;
};

}  // namespace quenlith::poly
