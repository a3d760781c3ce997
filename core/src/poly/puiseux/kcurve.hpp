#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "integrate/risch/number_field.hpp"
#include "poly/puiseux/types.hpp"

namespace quenlith::poly::puiseux {

using integrate::risch::KPoly;
using integrate::risch::NfElem;
using integrate::risch::NumberField;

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

}  // namespace quenlith::poly::puiseux
