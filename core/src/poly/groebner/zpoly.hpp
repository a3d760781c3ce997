#pragma once

// The working form of the basis computations. A `GbPoly` is a map with a
// rational per term, which makes every reduction step allocate and take
// gcds per coefficient; here a polynomial is a primitive integer polynomial
// (its content removed, leading coefficient positive) with its terms in flat
// arrays, sorted descending in the run's order, so a reduction step is one
// merge of two sorted arrays with integer multiplications. Scaling by a unit
// of Q changes neither the ideal nor the reduced basis.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace quenlith::poly::groebner {

// Bounds on the work of one basis computation. Storage counts the exponent
// vectors and coefficient limbs of every polynomial the run keeps (basis,
// pairs, the polynomial being reduced); steps count the reduction steps of
// the whole run. Past either the run stops with `WorkBoundExceeded`.
inline constexpr std::uint64_t kMaxGroebnerBytes = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMaxGroebnerReductionSteps = std::uint64_t{1} << 24;
// A reduction step merges the rest of the polynomial being reduced with the
// tail of its reducer, so its cost is their length, not one: reducing a
// polynomial of 50000 terms by x - y takes 50000 steps of 50000 terms
// each. The terms merged by the whole run are bounded too.
inline constexpr std::uint64_t kMaxGroebnerMergedTerms = std::uint64_t{1} << 28;
// The signature run over Q in compute_f5 gives way to the primes past this
// many merged terms (katsura-7 merges 2.2e7 in about a second).
inline constexpr std::uint64_t kMaxF5OverQMergedTerms = std::uint64_t{1} << 25;
// Its share where it only makes the GRevLex basis that a Lex basis is
// lifted from (cyclic-6 merges 3.8e6, i1 6.9e6): Reimer-5 passes the larger
// share after 0.7 s, where the F4 lift of the same basis takes 0.15 s.
inline constexpr std::uint64_t kMaxF5OverQGRevLexMergedTerms = std::uint64_t{1} << 23;
// Its share under the other orders where the ideal is not zero-dimensional
// (FGLM does not apply), before the lift: the one-dimensional system in four
// variables merges 9.1e4 terms in 6 ms over Q, where its Lex basis, of
// coefficients of 300 bits, takes 19 primes and an exact proof of 90 ms.
inline constexpr std::uint64_t kMaxF5OverQPositiveDimensionalMergedTerms = std::uint64_t{1} << 20;
// A generator in one variable is handled by a gcd over dense polynomials of
// the least degree among the generators; past this degree the run stops.
inline constexpr std::uint64_t kMaxGroebnerUnivariateDegree = std::uint64_t{1} << 20;
// A normal form found by squaring (GroebnerBasis::reduce) keeps every
// coefficient below this many bits: x^(2^k) modulo x^2 - 2 is 2^(2^(k-1)),
// and squaring it past this bound would take seconds.
inline constexpr std::uint64_t kMaxNormalFormBits = std::uint64_t{1} << 24;

// Thrown from deep inside the arithmetic like ExponentOverflow; the entry
// points turn it into their error value. `what` names the bound.
struct WorkBoundExceeded {
    enum class Bound : std::uint8_t { Storage, ReductionSteps, UnivariateDegree, NormalFormBits, MergedTerms };
    Bound bound;
    std::uint64_t limit;
    std::string what;
};

class Ring {
public:
    Ring(std::size_t n, MonomialOrder order) : n_(n), order_(order) {}
    std::size_t n() const { return n_; }
    MonomialOrder order() const { return order_; }
    // <0, 0, >0 for a against b; degrees are the monomials' total degrees.
    // Inline: the merges of the reductions call it for every term.
    int compare(const std::uint32_t* a, std::uint64_t da, const std::uint32_t* b, std::uint64_t db) const {
        if (order_ != MonomialOrder::Lex && da != db) return da < db ? -1 : 1;
        if (order_ == MonomialOrder::GRevLex) {
            for (std::size_t p = n_; p-- > 0;)
                if (a[p] != b[p]) return a[p] > b[p] ? -1 : 1;
            return 0;
        }
        for (std::size_t p = 0; p < n_; ++p)
            if (a[p] != b[p]) return a[p] < b[p] ? -1 : 1;
        return 0;
    }

private:
    std::size_t n_;
    MonomialOrder order_;
};

struct ZPoly {
    std::vector<std::uint32_t> exps;  // n entries per term
    std::vector<std::uint64_t> degs;
    std::vector<mpz_class> coeffs;
    // The degree the polynomial would have in the homogenized computation:
    // a reduction by t·g raises it to deg t + sugar(g) at least.
    std::uint64_t sugar = 0;

    std::size_t size() const { return coeffs.size(); }
    bool empty() const { return coeffs.empty(); }
    const std::uint32_t* mono(std::size_t i, std::size_t n) const { return exps.data() + i * n; }
    std::uint64_t bytes() const;
    // The largest degree of a term: for a graded order that of the leading
    // term.
    std::uint64_t total_degree() const;
};

// A bit per variable that has a positive exponent (modulo 64): a monomial
// whose mask has a bit the other's lacks cannot divide it.
std::uint64_t divisor_mask(const std::uint32_t* m, std::size_t n);
bool divides(const std::uint32_t* a, const std::uint32_t* b, std::size_t n);

// Counts the run's steps and checks its storage against the bounds.
class WorkMeter {
public:
    WorkMeter() = default;
    // A run that spends from a caller's smaller budget of steps.
    explicit WorkMeter(std::uint64_t max_steps) : max_steps_(max_steps) {}
    // A run that may merge at most `max_merged` terms (below the bound).
    static WorkMeter with_merged_terms(std::uint64_t max_merged) {
        WorkMeter m;
        m.max_merged_ = max_merged < kMaxGroebnerMergedTerms ? max_merged : kMaxGroebnerMergedTerms;
        return m;
    }
    void step() {
        poll_cancel();
        if (++steps_ > max_steps_) [[unlikely]]
            steps_exceeded();
    }
    std::uint64_t steps() const { return steps_; }
    // Counts the terms one reduction step is about to merge.
    void merge(std::uint64_t terms);
    // Throws when `bytes` of working storage come on top of what is held.
    void check(std::uint64_t bytes) const;
    void hold(std::uint64_t bytes) { held_ += bytes; }
    void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }
    // A meter for work that may be given up: the same storage held, at
    // most `steps` more steps and never past this meter's budget. `absorb`
    // takes the steps it spent; `is_own_bound` tells whether the trial
    // stopped at a bound of its own rather than at this meter's.
    WorkMeter trial(std::uint64_t steps) const;
    // The same with at most `bytes` more held, where that stays below the
    // storage bound.
    WorkMeter trial(std::uint64_t steps, std::uint64_t bytes) const {
        WorkMeter t = trial(steps);
        if (bytes < max_bytes_ - std::min(held_, max_bytes_)) t.max_bytes_ = held_ + bytes;
        return t;
    }
    // At most `more` terms merged from now on (never past the bound).
    void limit_merged(std::uint64_t more) {
        if (more < max_merged_ - std::min(merged_, max_merged_)) max_merged_ = merged_ + more;
    }
    void absorb(const WorkMeter& trial) {
        steps_ = std::max(steps_, trial.steps_);
        merged_ = std::max(merged_, trial.merged_);
    }
    bool is_own_bound(const WorkMeter& trial) const {
        return trial.max_steps_ < max_steps_ || trial.max_bytes_ < max_bytes_;
    }

private:
    [[noreturn]] void steps_exceeded() const;
    std::uint64_t max_steps_ = kMaxGroebnerReductionSteps;
    std::uint64_t steps_ = 0;
    std::uint64_t max_merged_ = kMaxGroebnerMergedTerms;
    std::uint64_t merged_ = 0;
    std::uint64_t held_ = 0;
    std::uint64_t max_bytes_ = kMaxGroebnerBytes;
};

ZPoly zpoly_from(const GbPoly& p, const Ring& ring);
// The monic rational polynomial; from an rvalue, p's integers become its
// numerators.
GbPoly zpoly_to_gbpoly(const ZPoly& p, const Ring& ring);
GbPoly zpoly_to_gbpoly(ZPoly&& p, const Ring& ring);
void make_primitive(ZPoly& p);

// The monomials u_f and u_g with u_f·a = u_g·b = lcm(a, b), and their
// degrees.
struct LcmCofactors {
    std::vector<std::uint32_t> uf, ug;
    std::uint64_t duf = 0, dug = 0;
};
LcmCofactors lcm_cofactors(const std::uint32_t* a, const std::uint32_t* b, std::size_t n);

// The S-polynomial of f and g (both nonzero), with its sugar.
ZPoly zpoly_spoly(const ZPoly& f, const ZPoly& g, const Ring& ring);
// t·f for a monomial t.
ZPoly zpoly_mul_monomial(const ZPoly& f, const std::uint32_t* t, const Ring& ring);

// A reducer for a term: `find(m, deg, mask)` returns the polynomial whose
// leading monomial divides m, or null.
struct ReducerFinder {
    virtual ~ReducerFinder() = default;
    virtual const ZPoly* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) = 0;
};

// The term buffers zpoly_reduce works in, with their integers' storage,
// kept from one call to the next by a caller that reduces many
// polynomials.
class ReduceScratch {
public:
    ReduceScratch();
    ~ReduceScratch();
    ReduceScratch(const ReduceScratch&) = delete;
    ReduceScratch& operator=(const ReduceScratch&) = delete;
    struct Buffers;
    Buffers& buffers() { return *buffers_; }

private:
    std::unique_ptr<Buffers> buffers_;
};

// Reduces p in place: its leading term until no reducer is found (`full`
// false), or every term (`full` true). The result is primitive, its sugar
// raised by every step.
void zpoly_reduce(ZPoly& p, const Ring& ring, ReducerFinder& finder, bool full, WorkMeter& meter,
                  ReduceScratch* scratch = nullptr);

// The reducers of a Buchberger run: polynomials with their leading masks,
// searched for the lightest whose leading monomial divides a term.
class ReducerSet final : public ReducerFinder {
public:
    explicit ReducerSet(const Ring& ring) : ring_(ring) {}
    void add(const ZPoly* p);
    void remove(const ZPoly* p);
    // Skipped by find until restored.
    void exclude(const ZPoly* p) { excluded_ = p; }
    const ZPoly* find(const std::uint32_t* m, std::uint64_t deg, std::uint64_t mask) override;

private:
    struct Entry {
        const ZPoly* p;
        std::uint64_t mask;
        std::uint64_t weight;
    };
    const Ring& ring_;
    std::vector<Entry> entries_;
    const ZPoly* excluded_ = nullptr;
};

// A set generating the same ideal in which no leading monomial divides
// another's (`full` false) or no term of any element (`full` true); for a
// Gröbner basis the latter is the reduced basis. Zero polynomials are
// dropped; the survivors keep the relative order of the input.
std::vector<ZPoly> autoreduce(std::vector<ZPoly> polys, const Ring& ring, WorkMeter& meter, bool full);

}  // namespace quenlith::poly::groebner
