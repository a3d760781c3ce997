#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "field/number_field.hpp"
#include "puiseux/types.hpp"

namespace quenlith::puiseux {

using field::KPoly;
using field::NfElem;
using field::NumberField;

// A curve with coefficients in a number field passed beside it; no entry is
// zero.
using KCurve = std::map<CurveExponent, NfElem>;
using KDegreeMap = std::map<std::uint32_t, NfElem>;

struct KSeriesTerm {
    mpq_class exponent;
    NfElem coefficient;
};

struct KPartialBranch {
    std::vector<KSeriesTerm> terms;
    bool exact = true;
    bool stopped = false;  // as in QPartialBranch
};

// A partial branch whose coefficients live in Q[z]/(modulus), an extension of
// the field the recursion was called with; generator_image is that field's
// generator written in it.
struct ExtPartialBranch {
    QPoly modulus;
    NfElem generator_image;
    std::vector<KSeriesTerm> terms;
    std::uint64_t field_degree = 1;
    bool exact = true;
    bool stopped = false;
};

struct PuiseuxBranch {
    QPoly place;
    std::vector<KSeriesTerm> terms;
    std::uint64_t field_degree = 1;
    std::uint64_t ramification = 1;
    std::optional<mpq_class> precision;

    // Drops zero terms and, when not exact, terms at or past the precision;
    // sorts; a term that would carry the ramification or a t-exponent past
    // 64 bits ends the branch there, not exact.
    static PuiseuxBranch create(std::span<const mpq_class> place, std::uint64_t field_degree,
                                std::vector<KSeriesTerm> terms, bool exact, const mpq_class& precision);
};

struct PlaceBranch {
    PuiseuxBranch branch;
    QPoly coefficient_field;
};

struct ExpansionBranch {
    std::vector<KSeriesTerm> terms;
    std::optional<QPoly> coefficient_field;
    std::uint64_t field_degree = 1;
    std::uint64_t ramification = 1;
    std::optional<mpq_class> precision;
};

NfElem nf_const(const NumberField& k, const mpq_class& c);
NfElem nf_generator(const NumberField& k);
NfElem nf_pow(const NumberField& k, const NfElem& a, std::uint32_t n);

KCurve kcurve_translate_x(const NumberField& k, std::span<const CurveTerm> curve, const NfElem& a);
KCurve kcurve_shift_y(const NumberField& k, const KCurve& curve, const NfElem& b);
void kcurve_drop_x_power(KCurve& curve);
KPoly kdegree_map_to_kpoly(const NumberField& k, const KDegreeMap& map);
KCurve kcurve_substitute_branch(const NumberField& k, const KCurve& curve, const mpq_class& gamma, const NfElem& b);
// Every coefficient, a polynomial in K's generator, evaluated at its image a
// in the larger field l.
KCurve kcurve_embed(const NumberField& l, const KCurve& curve, const NfElem& a);
NfElem qpoly_eval_in_nf(const NumberField& k, std::span<const mpq_class> q, const NfElem& a);

// Shared steps of the Newton recursions over a number field.
// Drops zero entries and divides by the largest power of y; returns that
// power (a positive one means y = 0 is an exact branch here).
std::uint32_t kcurve_strip_y_power(KCurve& curve);
// The polynomial in y of an edge's points, read from the curve.
KPoly kcurve_edge_polynomial(const NumberField& k, const KCurve& curve, const NewtonEdge& edge);
// The degree of a place polynomial, 0 for a constant or empty one.
std::int64_t place_degree(std::span<const mpq_class> p);
// A branch above a rational place in the general record.
PuiseuxBranch puiseux_from_rational(RationalBranch branch);

// The curve moved to a root α of p (degree ≥ 2): K = Q[z]/(p), F(x + α, y)
// divided by its power of x, and its polynomial in y at x = 0. None for a
// curve past kMaxCurveDegree or one that vanishes.
struct PlaceCurve {
    NumberField k;
    NfElem alpha;
    KCurve curve;
    KPoly at_place;
};
std::optional<PlaceCurve> curve_at_place(std::span<const CurveTerm> curve, std::span<const mpq_class> p);

}  // namespace quenlith::puiseux
