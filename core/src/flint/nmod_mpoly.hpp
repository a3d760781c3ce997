#pragma once

// Multivariate polynomials over Z/nZ for a word-size modulus n, on FLINT's
// nmod_mpoly, in the lexicographic order with variable 0 most significant.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "flint/compat.hpp"

namespace quenlith::flint {

// Owner of one FLINT context: `nvars` variables (FLINT's has at least one)
// and the modulus n >= 2, which FLINT would divide by zero for at 0.
// Shared by the polynomials made in it.
class NmodMPolyCtx {
public:
    NmodMPolyCtx(std::size_t nvars, std::uint64_t modulus);
    ~NmodMPolyCtx();
    NmodMPolyCtx(const NmodMPolyCtx&) = delete;
    NmodMPolyCtx& operator=(const NmodMPolyCtx&) = delete;

    static std::shared_ptr<const NmodMPolyCtx> create(std::size_t nvars, std::uint64_t modulus) {
        return std::make_shared<const NmodMPolyCtx>(nvars, modulus);
    }
    std::size_t nvars() const { return nvars_; }
    // The variables of FLINT's context: the length of every exponent list
    // below.
    std::size_t width() const { return nvars_ == 0 ? 1 : nvars_; }
    std::uint64_t modulus() const { return modulus_; }
    nmod_mpoly_ctx_struct* raw() const { return ctx_; }

private:
    std::size_t nvars_;
    std::uint64_t modulus_;
    mutable nmod_mpoly_ctx_struct ctx_[1];
};

// Owner of one polynomial of a context, which it holds alive. Moved (the
// moved-from one keeps its context and is zero), never shared; copies only
// by clone().
class NmodMPoly {
public:
    explicit NmodMPoly(std::shared_ptr<const NmodMPolyCtx> ctx);
    ~NmodMPoly();
    NmodMPoly(NmodMPoly&& o) noexcept;
    NmodMPoly& operator=(NmodMPoly&& o) noexcept;
    NmodMPoly(const NmodMPoly&) = delete;
    NmodMPoly& operator=(const NmodMPoly&) = delete;
    NmodMPoly clone() const;

    const std::shared_ptr<const NmodMPolyCtx>& ctx() const { return ctx_; }
    std::size_t length() const { return static_cast<std::size_t>(nmod_mpoly_length(p_, ctx_->raw())); }
    bool is_zero() const { return length() == 0; }
    // Term i in FLINT's order, decreasing in the lexicographic order of the
    // exponent lists: its coefficient (in 1 .. n - 1) and its exponents
    // (width() of them).
    std::uint64_t coefficient(std::size_t i) const;
    void exponents(std::size_t i, std::span<flint_ulong> out) const;

    // Appends the term c·x^e (c taken modulo n; width() exponents) in any
    // order; normalise() then sorts the terms, adds like ones and drops the
    // zero ones, before any other reading.
    void push_term(std::uint64_t c, std::span<const flint_ulong> e);
    void normalise();

    // The value at a point of width() coordinates, each below n.
    std::uint64_t evaluate(std::span<const flint_ulong> point) const;
    // Same terms, for polynomials of contexts of the same variables and
    // modulus.
    static bool equal(const NmodMPoly& a, const NmodMPoly& b);

    nmod_mpoly_struct* raw() { return p_; }
    const nmod_mpoly_struct* raw() const { return p_; }

private:
    std::shared_ptr<const NmodMPolyCtx> ctx_;
    nmod_mpoly_t p_;
};

}  // namespace quenlith::flint
