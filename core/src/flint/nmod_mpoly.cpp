/*
 * Wraps FLINT's sparse multivariate polynomials modulo n in owning objects that check their
 * arguments before FLINT sees them. A context fixes the variables, order and modulus, and a
 * polynomial shares ownership of its context because FLINT needs it even to clear the terms. Terms
 * go in unsorted through push_term, and normalise has to run before they are read, evaluated or
 * compared.
 */
#include "flint/nmod_mpoly.hpp"

#include <string>

#include "base/panic.hpp"

namespace quenlith::flint {

namespace {

void require(bool ok, const char* what) {
    if (!ok) panic(std::string("NmodMPoly: ") + what);
}

}  // namespace

NmodMPolyCtx::NmodMPolyCtx(std::size_t nvars, std::uint64_t modulus) : nvars_(nvars), modulus_(modulus) {
    require(modulus >= 2, "modulus below 2");
    // Uses width(), not nvars_, so a ring of 0 variables still gets the one variable FLINT needs.
    nmod_mpoly_ctx_init(ctx_, static_cast<slong>(width()), ORD_LEX, static_cast<flint_ulong>(modulus));
}

NmodMPolyCtx::~NmodMPolyCtx() { nmod_mpoly_ctx_clear(ctx_); }

NmodMPoly::NmodMPoly(std::shared_ptr<const NmodMPolyCtx> ctx) : ctx_(std::move(ctx)) {
    require(ctx_ != nullptr, "no context");
    nmod_mpoly_init(p_, ctx_->raw());
}

NmodMPoly::~NmodMPoly() { nmod_mpoly_clear(p_, ctx_->raw()); }

// Copies o's context pointer instead of moving it: o's destructor still needs it to clear the
// fresh zero that the swap leaves there.
NmodMPoly::NmodMPoly(NmodMPoly&& o) noexcept : ctx_(o.ctx_) {
    nmod_mpoly_init(p_, ctx_->raw());
    nmod_mpoly_swap(p_, o.p_, ctx_->raw());
}

NmodMPoly& NmodMPoly::operator=(NmodMPoly&& o) noexcept {
    if (this != &o) {
        // The polynomials go with their contexts.
        nmod_mpoly_swap(p_, o.p_, ctx_->raw());
        std::swap(ctx_, o.ctx_);
    }
    return *this;
}

NmodMPoly NmodMPoly::clone() const {
    NmodMPoly r(ctx_);
    nmod_mpoly_set(r.p_, p_, ctx_->raw());
    return r;
}

std::uint64_t NmodMPoly::coefficient(std::size_t i) const {
    require(i < length(), "term out of range");
    return nmod_mpoly_get_term_coeff_ui(p_, static_cast<slong>(i), ctx_->raw());
}

void NmodMPoly::exponents(std::size_t i, std::span<flint_ulong> out) const {
    require(i < length() && out.size() == ctx_->width(), "term out of range");
    nmod_mpoly_get_term_exp_ui(out.data(), p_, static_cast<slong>(i), ctx_->raw());
}

void NmodMPoly::push_term(std::uint64_t c, std::span<const flint_ulong> e) {
    require(e.size() == ctx_->width(), "exponent list of another length");
    // Modulo 7, c = 10 is stored as 3; a multiple of n goes in as a zero term that normalise()
    // later drops.
    nmod_mpoly_push_term_ui_ui(p_, static_cast<flint_ulong>(c % ctx_->modulus()), e.data(), ctx_->raw());
}

void NmodMPoly::normalise() {
    // Sorting comes first because only neighbouring terms are merged: modulo 5, 3x + 1 + 2x
    // becomes 3x + 2x + 1, then 1.
    nmod_mpoly_sort_terms(p_, ctx_->raw());
    nmod_mpoly_combine_like_terms(p_, ctx_->raw());
}

std::uint64_t NmodMPoly::evaluate(std::span<const flint_ulong> point) const {
    require(point.size() == ctx_->width(), "point of another length");
    for (flint_ulong v : point) require(v < ctx_->modulus(), "coordinate not reduced");
    return nmod_mpoly_evaluate_all_ui(p_, point.data(), ctx_->raw());
}

bool NmodMPoly::equal(const NmodMPoly& a, const NmodMPoly& b) {
    require(a.ctx_->width() == b.ctx_->width() && a.ctx_->modulus() == b.ctx_->modulus(),
            "polynomials of different rings");
    // Two contexts of the same variables, order and modulus are the same
    // context to FLINT.
    return nmod_mpoly_equal(a.p_, b.p_, a.ctx_->raw()) != 0;
}

}  // namespace quenlith::flint
