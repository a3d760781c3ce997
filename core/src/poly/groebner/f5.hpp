#pragma once

// A signature-based Gröbner basis in the manner of Faugère's F5: every
// basis polynomial carries a signature, a module monomial t·e_i recording
// which multiple of generator i it stands for, and signatures are processed
// in increasing order. For each signature one multiple of a basis element
// is reduced, only by reducers of smaller signature; a signature divisible
// by that of a known syzygy (a reduction to zero, or the Koszul syzygy of
// two basis elements) is skipped, and a polynomial that a reducer of the
// same signature would cancel at the top is dropped. Without those two
// rules the run keeps adding redundant elements of growing signature and
// never ends. The collected basis ends with the interreduction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "poly/groebner/f4.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

// Signatures compare by monomial under the run's order, then by index.
struct Signature {
    Monomial monomial;
    std::uint64_t index = 0;
    static Signature unit(std::size_t n_vars, std::uint64_t index) { return {Monomial(n_vars, 0), index}; }
};

// The reduced basis, as buchberger gives it. Throws ExponentOverflow and
// WorkBoundExceeded; the basis entry points catch them. The run merges at
// most `max_merged` terms in its reduction steps.
std::vector<GbPoly> f5(std::vector<GbPoly> generators, MonomialOrder order,
                       std::uint64_t max_merged = kMaxGroebnerMergedTerms);
// The same run on primitive integer polynomials (a zero one keeps its
// index), on the caller's meter: the reduced basis, primitive, sorted by
// leading monomial, greatest first.
std::vector<ZPoly> f5_over_q(std::vector<ZPoly> generators, const Ring& ring, WorkMeter& meter);
// What one prime's signature run did, without its coefficients: for each
// element it kept, the multiple it started from and the reducer of each
// step, and the interreduction at the end (an F4 trace). Most of a run's
// reductions end in zero or in an element dropped for its signature; a run
// for a further prime on generators of the same supports repeats only the
// steps of the elements that the reduced basis comes from, and checks each
// leading monomial on the way. Where one differs, the run is done in full
// and recorded in its place. As with F4's, a repetition shares an unlucky
// recording prime's error, which the caller's proof finds.
class SignatureTrace {
public:
    SignatureTrace();
    SignatureTrace(SignatureTrace&&) noexcept;
    SignatureTrace& operator=(SignatureTrace&&) noexcept;
    ~SignatureTrace();
    bool recorded() const;
    std::uint64_t bytes() const;
    void clear();

    struct Data;

private:
    friend std::vector<ModPoly> f5_mod_p(const std::vector<ModPoly>&, const Ring&, std::uint32_t, WorkMeter&,
                                         SignatureTrace*);
    std::unique_ptr<Data> data_;
};

// The same run over Z/p (p below 2^31) on the generators' images (nonzero,
// monic, terms sorted in the ring's order), its basis interreduced: the
// reduced basis over Z/p, as f4_basis gives it. With an empty trace the run
// records itself into it; with a recorded one it repeats the recording.
std::vector<ModPoly> f5_mod_p(const std::vector<ModPoly>& gens, const Ring& ring, std::uint32_t p, WorkMeter& meter,
                              SignatureTrace* trace = nullptr);

}  // namespace quenlith::poly::groebner
