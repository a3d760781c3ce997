#pragma once

// Gröbner bases over a word-size prime field by Faugère's F4. The S-pairs
// of least degree are reduced together as the rows of one sparse matrix
// whose other rows are the multiples of basis elements that reduce their
// terms, and the new elements are read off its echelon form. Over a prime
// field no coefficient grows, and one matrix does the work of many
// reductions that share their reducers. The modular driver (lift.hpp)
// lifts these bases to Q.

#include <cstdint>
#include <memory>
#include <vector>

#include "poly/groebner/modular.hpp"
#include "poly/groebner/zpoly.hpp"

namespace quenlith::poly::groebner {

// Products of two residues below 2^31 fit in 62 bits, so a row accumulates
// in 64-bit words with one correction per entry.
inline constexpr std::uint32_t kMaxF4Prime = 0x7fffffff;

// A trace stops recording past this many bytes (it is then left empty):
// the matrices of a large run are kept only while they are a small part of
// the storage bound.
inline constexpr std::uint64_t kMaxF4TraceBytes = std::uint64_t{1} << 26;

// The monomials that F4's runs in one ring have interned, kept from one run
// to the next: a run over much the same monomials as an earlier one (the
// proof after the primes, the checks after the proof) finds them where it
// would intern them again. Its storage counts on each run's meter.
class F4Monomials {
public:
    explicit F4Monomials(const Ring& ring);
    F4Monomials(F4Monomials&&) noexcept;
    F4Monomials& operator=(F4Monomials&&) noexcept;
    ~F4Monomials();

    std::uint64_t bytes() const;

    struct Table;
    Table& table() { return *table_; }

private:
    std::unique_ptr<Table> table_;
};

// What one prime's run did, without its coefficients: per step the rows
// that its reductions used and the rows that gave new elements. Runs for
// further primes on generators of the same supports redo only its
// arithmetic: the pairs, the symbolic preprocessing and the rows that
// reduced to zero are skipped.
class F4Trace {
public:
    F4Trace();
    F4Trace(F4Trace&&) noexcept;
    F4Trace& operator=(F4Trace&&) noexcept;
    ~F4Trace();
    bool recorded() const;
    std::uint64_t bytes() const;
    void clear();

    struct Data;

private:
    friend std::vector<ModPoly> f4_basis(const std::vector<ModPoly>&, const Ring&, std::uint32_t, WorkMeter&, F4Trace*,
                                         F4Monomials*);
    friend std::vector<ModPoly> f4_reduce_basis(const std::vector<ModPoly>&, const Ring&, std::uint32_t, WorkMeter&,
                                                F4Trace*, F4Monomials*);
    std::unique_ptr<Data> data_;
};

// The reduced Gröbner basis over Z/p (p prime, at most kMaxF4Prime) of the
// ideal of `gens`: nonzero polynomials whose terms are sorted descending in
// the ring's order, coefficients below p. Each element is monic; they come
// sorted by leading monomial, greatest first. Every row operation is a step
// on the meter and every matrix and element counts on its storage; throws
// ExponentOverflow past the exponent bound and WorkBoundExceeded past the
// meter's.
// With an empty trace the run records itself into it. With a recorded one
// the run repeats the recorded steps modulo p and checks that every new
// element has the recorded support; where one differs (p divides a
// coefficient the recording kept, or the generators' supports differ) the
// run is done in full and recorded in its place. A repetition cannot see a
// row that reduced to zero in the recording but would not modulo p: when
// the recording prime was unlucky its repetitions share its error, and a
// caller that finds a wrong result clears the trace.
// Each of these functions takes `monomials` of the same ring (n and order),
// or keeps its own.
std::vector<ModPoly> f4_basis(const std::vector<ModPoly>& gens, const Ring& ring, std::uint32_t p, WorkMeter& meter,
                              F4Trace* trace = nullptr, F4Monomials* monomials = nullptr);
// The reduced basis of the ideal of which `gb` (as for f4_basis) is already
// a Gröbner basis: its minimal elements, each tail reduced by the others.
// A trace records and repeats the reduction as for f4_basis, for inputs of
// the recorded supports.
std::vector<ModPoly> f4_reduce_basis(const std::vector<ModPoly>& gb, const Ring& ring, std::uint32_t p, WorkMeter& meter,
                                     F4Trace* trace = nullptr, F4Monomials* monomials = nullptr);

// The same matrices over Z, as exact checks. Whether g (primitive integer
// polynomials, no leading monomial dividing another's) is a Gröbner basis
// over Q: the S-pairs the criteria of Gebauer and Möller keep, reduced
// together degree by degree, all vanish; the first that does not ends the
// check. With `members`, also whether each of them reduces to zero modulo
// g, in the same matrices (those of its degree).
bool f4_is_groebner_basis(const std::vector<ZPoly>& g, const Ring& ring, WorkMeter& meter,
                          F4Monomials* monomials = nullptr, const std::vector<ZPoly>* members = nullptr);
// Whether every element of f reduces to zero modulo g (any nonzero
// polynomials).
bool f4_reduces_to_zero(const std::vector<ZPoly>& f, const std::vector<ZPoly>& g, const Ring& ring, WorkMeter& meter,
                        F4Monomials* monomials = nullptr);

}  // namespace quenlith::poly::groebner
