#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace quenlith::kernel {

// The head of a function application: one value for each function the
// system knows facts of (the built-in primitives and the few other names the
// core builds or reads), and Other for every other name. The pool computes it
// from the name when it interns a Func, so code asks for the head instead of
// comparing names, and a misspelt head does not compile.
enum class Head : std::uint8_t {
    Other = 0,
    Sin, Cos, Tan, Exp, Log, Sqrt,
    Sinh, Cosh, Tanh,
    Asin, Acos, Atan,
    Erf, Erfc,
    EllipticK, EllipticE, EllipticF, EllipticPi,
    Abs, Sign, Heaviside, DiracDelta,
    Floor, Ceil, Round,
    Atan2, Gamma, Min, Max,
    // Names the core builds or reads that no built-in primitive has.
    Cbrt, Ln, Asinh, Acosh, Atanh,
};
inline constexpr std::size_t kHeadCount = static_cast<std::size_t>(Head::Atanh) + 1;

constexpr std::size_t head_index(Head h) { return static_cast<std::size_t>(h); }

// A set of heads, for the lists of functions a rule or a reader accepts.
class HeadSet {
public:
    constexpr HeadSet() = default;
    constexpr HeadSet(std::initializer_list<Head> hs) {
        for (Head h : hs) bits_ |= bit(h);
    }
    constexpr bool contains(Head h) const { return h != Head::Other && (bits_ & bit(h)) != 0; }
    constexpr HeadSet operator|(HeadSet o) const { return HeadSet(bits_ | o.bits_); }

private:
    static_assert(kHeadCount <= 64);
    constexpr explicit HeadSet(std::uint64_t b) : bits_(b) {}
    static constexpr std::uint64_t bit(Head h) { return std::uint64_t{1} << head_index(h); }
    std::uint64_t bits_ = 0;
};

enum class Parity : std::uint8_t { None, Even, Odd };

// Where a function fails to be analytic on the complex plane (principal
// branches); no flag: entire.
using Singularities = std::uint8_t;
inline constexpr Singularities kPoles = 1;       // isolated poles
inline constexpr Singularities kBranchCuts = 2;  // branch points with the principal cuts between them
inline constexpr Singularities kJumps = 4;       // jumps on the real line
inline constexpr Singularities kNotAnalytic = 8; // no complex-analytic extension (abs, a distribution, a real function of two)

inline constexpr std::uint8_t kAnyArity = 0xff;

// Where a head has a pole or no value (principal branches), as conditions on
// its arguments: the definedness rules read every pole from here.
enum class PoleKind : std::uint8_t {
    None,
    // One argument u at a root of c0 + c1·t + c2·t^2 for t = through(u) (t =
    // u where `through` is Other).
    Root,
    // One argument at 0, -1, -2, ...
    NonPositiveInteger,
    // Two arguments, both 0.
    BothZero,
    // (phi, m) with m = 1 and the root condition at phi: F(phi, m) at m = 1
    // is atanh(sin(phi)), infinite where cos(phi) is 0.
    UnitParameter,
    // (n, phi, m): 1 - n·sin(phi)^2 = 0, where the integrand's pole at the
    // end is not integrable, or n = 1 or m = 1 with the root condition at
    // phi (1/cos(phi)^2 and 1/cos(phi) in the integrand).
    ThirdKind,
};

struct PoleFacts {
    PoleKind kind = PoleKind::None;
    Head through = Head::Other;
    std::array<std::int8_t, 3> poly{};
    // No pole at a real argument.
    bool off_line = false;
    // No value there, yet no infinity either: a distribution at its point
    // (diracdelta(0)) is not known undefined.
    bool distribution = false;

    // The arity at which the head has these poles.
    constexpr std::size_t arity() const {
        switch (kind) {
            case PoleKind::None: return 0;
            case PoleKind::Root:
            case PoleKind::NonPositiveInteger: return 1;
            case PoleKind::BothZero:
            case PoleKind::UnitParameter: return 2;
            case PoleKind::ThirdKind: return 3;
        }
        return 0;
    }
    // The root condition is the argument itself: u = 0.
    constexpr bool at_zero() const {
        return kind == PoleKind::Root && through == Head::Other && poly[0] == 0 && poly[1] == 1 && poly[2] == 0;
    }
};

// The real arguments at which a one-argument head that is not real on the
// whole line takes a real value (principal branches): an interval whose
// ends may be open or infinite. The whole line by default.
struct RealDomain {
    std::int8_t lo = 0, hi = 0;
    bool lo_infinite = true, hi_infinite = true;
    bool lo_open = false, hi_open = false;

    // Whether the real number v lies in the interval.
    template <class Number>
    constexpr bool contains(const Number& v) const {
        if (!lo_infinite && (lo_open ? !(v > lo) : v < lo)) return false;
        if (!hi_infinite && (hi_open ? !(v < hi) : v > hi)) return false;
        return true;
    }
    // Whether every real number above or at 0 (with `zero`), or above it
    // (without), lies in the interval.
    constexpr bool holds_half_line(bool zero) const {
        return hi_infinite && (lo_infinite || lo < 0 || (lo == 0 && (!zero || !lo_open)));
    }
};

// Where a head's principal branch is cut, at one count of arguments: the
// arguments at which a coordinate w of them lies on the negative reals
// (-inf, 0), w being what the function sees through a square root or a
// logarithm. Along a cut the values are continuous; across it they jump.
enum class CutCoordinate : std::uint8_t {
    None,
    Arg,             // w = u: the cut (-inf, 0)
    ArgMinusOne,     // w = u - 1: the cut (-inf, 1)
    OneMinusSquare,  // w = 1 - u^2: u real beyond -1 and 1
    OnePlusSquare,   // w = 1 + u^2: u imaginary beyond -i and i
    OneMinusArg,     // w = 1 - u: the cut (1, inf)
    // w = 1 - u·sin(phi)^2 for a real amplitude |phi| < pi/2, 1 - u for
    // |phi| >= pi/2: u·sin(t)^2 passes 1 for some t between 0 and phi.
    OneMinusArgPastAmplitude,
};

// Whose limit the value on a cut is.
enum class CutValue : std::uint8_t {
    // The system holds the values of both sides (asin(2) is either), or is
    // the limit of neither (the real cube root of a negative number).
    Neither,
    // The limit from where Im w > 0: the principal logarithm and roots.
    FromAbove,
};

struct CutFacts {
    CutCoordinate coordinate = CutCoordinate::None;
    std::uint8_t arity = 0;  // the count of arguments the head has this cut at
    std::uint8_t arg = 0;    // the argument u
    std::uint8_t amplitude = 0;  // phi, for OneMinusArgPastAmplitude
    CutValue value = CutValue::Neither;
    // The values of the two sides differ at every point of the cut.
    bool jumps = true;
};
inline constexpr std::size_t kMaxCuts = 4;

// Where a one-argument head with kJumps jumps on the real line, and the
// values it takes just below and just above a jump at u = c, in halves.
enum class StepAt : std::uint8_t {
    None,
    Zero,     // at c = 0 only; the values are below/2 and above/2
    Lattice,  // at every c = k + offset/2, k an integer; the values are c + below/2 and c + above/2
};
struct StepFacts {
    StepAt at = StepAt::None;
    std::int8_t offset = 0;
    std::int8_t below = 0, above = 0;
};

using RealFn = double (*)(double);
using ComplexFn = std::complex<double> (*)(std::complex<double>);

// The facts of one head that need nothing beyond <cmath> and <complex>. The
// ball evaluator sits with the balls (ball/ball_heads.hpp) and the
// derivative rule with the primitives (primitive/builtin.cpp), each read by
// head.
struct HeadFacts {
    std::string_view name;  // "" for Other
    std::uint8_t min_args = 0, max_args = kAnyArity;
    Parity parity = Parity::None;
    Singularities singular = 0;
    // Real at every real argument where it has a value.
    bool real_on_reals = false;
    // The double value of a one-argument head, where <cmath> has it; nullptr
    // where the value needs more (erf, gamma and the elliptic integrals are
    // the primitives' own) or the head takes other than one argument.
    RealFn real = nullptr;
    // The principal value at a complex argument, where <complex> has it.
    ComplexFn complex = nullptr;
    PoleFacts pole{};
    // The one argument at which a one-argument head is 0, where it has
    // just one: an inverse g^-1 is 0 only at g(0), since g(g^-1(u)) = u on
    // the principal branch (acos(u) only at u = 1), whatever its branch
    // cuts.
    std::optional<std::int8_t> sole_zero{};
    RealDomain real_domain{};
    // The cuts, at each count of arguments; none for a head that has no
    // kBranchCuts.
    std::array<CutFacts, kMaxCuts> cuts{};
    // The jumps of a one-argument head that has kJumps.
    StepFacts step{};
};

namespace heads_detail {
using C = std::complex<double>;
inline constexpr HeadFacts unary(std::string_view n, Parity p, Singularities s, bool r, RealFn f, ComplexFn c) {
    return HeadFacts{n, 1, 1, p, s, r, f, c};
}
inline constexpr HeadFacts fixed(std::string_view n, std::uint8_t lo, std::uint8_t hi, Singularities s, bool r) {
    return HeadFacts{n, lo, hi, Parity::None, s, r, nullptr, nullptr};
}
inline constexpr PoleFacts root_pole(Head through, std::int8_t c0, std::int8_t c1, std::int8_t c2, bool off_line = false,
                                    bool distribution = false) {
    return PoleFacts{PoleKind::Root, through, {c0, c1, c2}, off_line, distribution};
}
inline constexpr RealDomain interval(std::int8_t lo, bool lo_open, std::int8_t hi, bool hi_open) {
    return RealDomain{lo, hi, false, false, lo_open, hi_open};
}
inline constexpr RealDomain from(std::int8_t lo, bool open) { return RealDomain{lo, 0, false, true, open, false}; }
inline constexpr RealDomain up_to(std::int8_t hi, bool open) { return RealDomain{0, hi, true, false, false, open}; }
inline constexpr PoleFacts pole_of_kind(PoleKind k, Head through = Head::Other) {
    return PoleFacts{k, through, {0, 1, 0}, false, false};
}
inline constexpr std::array<CutFacts, kMaxCuts> unary_cut(CutCoordinate c, CutValue v = CutValue::Neither) {
    return {CutFacts{c, 1, 0, 0, v, true}};
}
// The cuts of EllipticE(phi, m), EllipticF(phi, m) and of EllipticPi(n, phi,
// m) in m and in n. Pi's integrand 1/((1 - n·sin(t)^2)·sqrt(1 - m·sin(t)^2))
// may change sign on [0, phi], so its jump is not shown to be nonzero.
inline constexpr CutFacts amplitude_cut(std::uint8_t arity, std::uint8_t arg, std::uint8_t phi, bool jumps = true) {
    return CutFacts{CutCoordinate::OneMinusArgPastAmplitude, arity, arg, phi, CutValue::Neither, jumps};
}
inline constexpr CutFacts past_one_cut(std::uint8_t arity, std::uint8_t arg, bool jumps = true) {
    return CutFacts{CutCoordinate::OneMinusArg, arity, arg, 0, CutValue::Neither, jumps};
}
// The real cube root on the real line, the principal one off it.
inline C cbrt_c(C u) { return u.imag() == 0.0 ? C(std::cbrt(u.real()), 0.0) : std::pow(u, 1.0 / 3.0); }
}  // namespace heads_detail

// Indexed by head_index.
inline constexpr std::array<HeadFacts, kHeadCount> kHeadFacts = [] {
    using namespace heads_detail;
    using P = Parity;
    std::array<HeadFacts, kHeadCount> t{};
    auto at = [&](Head h) -> HeadFacts& { return t[head_index(h)]; };
    at(Head::Sin) = unary("sin", P::Odd, 0, true, [](double x) { return std::sin(x); }, [](C u) { return std::sin(u); });
    at(Head::Cos) = unary("cos", P::Even, 0, true, [](double x) { return std::cos(x); }, [](C u) { return std::cos(u); });
    // Poles at pi/2 + k pi.
    at(Head::Tan) = unary("tan", P::Odd, kPoles, true, [](double x) { return std::tan(x); },
                          [](C u) { return std::tan(u); });
    at(Head::Exp) = unary("exp", P::None, 0, true, [](double x) { return std::exp(x); }, [](C u) { return std::exp(u); });
    // Branch point 0, cut (-inf, 0].
    at(Head::Log) = unary("log", P::None, kBranchCuts, false, [](double x) { return std::log(x); },
                          [](C u) { return std::log(u); });
    at(Head::Ln) = unary("ln", P::None, kBranchCuts, false, [](double x) { return std::log(x); },
                         [](C u) { return std::log(u); });
    // Branch point 0, cut (-inf, 0).
    at(Head::Sqrt) = unary("sqrt", P::None, kBranchCuts, false, [](double x) { return std::sqrt(x); },
                           [](C u) { return std::sqrt(u); });
    at(Head::Cbrt) = unary("cbrt", P::Odd, kBranchCuts, true, [](double x) { return std::cbrt(x); }, cbrt_c);
    at(Head::Sinh) = unary("sinh", P::Odd, 0, true, [](double x) { return std::sinh(x); },
                           [](C u) { return std::sinh(u); });
    at(Head::Cosh) = unary("cosh", P::Even, 0, true, [](double x) { return std::cosh(x); },
                           [](C u) { return std::cosh(u); });
    // Poles at i (pi/2 + k pi), off the real line.
    at(Head::Tanh) = unary("tanh", P::Odd, kPoles, true, [](double x) { return std::tanh(x); },
                           [](C u) { return std::tanh(u); });
    // Branch points -1 and 1, cuts (-inf, -1] and [1, inf).
    at(Head::Asin) = unary("asin", P::Odd, kBranchCuts, false, [](double x) { return std::asin(x); },
                           [](C u) { return std::asin(u); });
    at(Head::Acos) = unary("acos", P::None, kBranchCuts, false, [](double x) { return std::acos(x); },
                           [](C u) { return std::acos(u); });
    // Branch points -i and i, cuts along the imaginary axis beyond them.
    at(Head::Atan) = unary("atan", P::Odd, kBranchCuts, true, [](double x) { return std::atan(x); },
                           [](C u) { return std::atan(u); });
    at(Head::Asinh) = unary("asinh", P::Odd, kBranchCuts, true, [](double x) { return std::asinh(x); },
                            [](C u) { return std::asinh(u); });
    // Cut (-inf, 1].
    at(Head::Acosh) = unary("acosh", P::None, kBranchCuts, false, [](double x) { return std::acosh(x); },
                            [](C u) { return std::acosh(u); });
    // Cuts (-inf, -1] and [1, inf).
    at(Head::Atanh) = unary("atanh", P::Odd, kBranchCuts, false, [](double x) { return std::atanh(x); },
                            [](C u) { return std::atanh(u); });
    at(Head::Erf) = unary("erf", P::Odd, 0, true, nullptr, nullptr);
    at(Head::Erfc) = unary("erfc", P::None, 0, true, nullptr, nullptr);
    // Poles at 0, -1, -2, ...
    at(Head::Gamma) = unary("gamma", P::None, kPoles, true, nullptr, nullptr);
    at(Head::Abs) = unary("abs", P::Even, kNotAnalytic, true, [](double x) { return std::fabs(x); }, nullptr);
    at(Head::Sign) = unary("sign", P::Odd, kJumps | kNotAnalytic, true,
                           [](double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }, nullptr);
    at(Head::Heaviside) = unary("heaviside", P::None, kJumps | kNotAnalytic, true,
                                [](double x) { return x > 0 ? 1.0 : (x < 0 ? 0.0 : 0.5); }, nullptr);
    at(Head::DiracDelta) = unary("diracdelta", P::Even, kNotAnalytic, false, nullptr, nullptr);
    at(Head::Floor) = unary("floor", P::None, kJumps | kNotAnalytic, true, [](double x) { return std::floor(x); },
                            nullptr);
    at(Head::Ceil) = unary("ceil", P::None, kJumps | kNotAnalytic, true, [](double x) { return std::ceil(x); },
                           nullptr);
    at(Head::Round) = unary("round", P::None, kJumps | kNotAnalytic, true, [](double x) { return std::round(x); },
                            nullptr);
    // K(m) and E(m) have the cut [1, inf) in m; the incomplete ones are
    // singular where the amplitude's Delta vanishes.
    at(Head::EllipticK) = fixed("EllipticK", 1, 1, kBranchCuts | kPoles, false);
    at(Head::EllipticE) = fixed("EllipticE", 1, 2, kBranchCuts, false);
    at(Head::EllipticF) = fixed("EllipticF", 2, 2, kBranchCuts | kPoles, false);
    at(Head::EllipticPi) = fixed("EllipticPi", 2, 3, kBranchCuts | kPoles, false);
    at(Head::Atan2) = fixed("atan2", 2, 2, kJumps | kNotAnalytic, true);
    at(Head::Min) = fixed("min", 1, kAnyArity, kNotAnalytic, true);
    at(Head::Max) = fixed("max", 1, kAnyArity, kNotAnalytic, true);
    for (Head h : {Head::Sqrt, Head::Cbrt, Head::Asin, Head::Atan, Head::Asinh, Head::Atanh, Head::Abs, Head::Sign})
        at(h).sole_zero = 0;
    for (Head h : {Head::Log, Head::Ln, Head::Acos, Head::Acosh}) at(h).sole_zero = 1;
    // The real domains of the heads that are not real on the whole line.
    at(Head::Log).real_domain = from(0, true);
    at(Head::Ln).real_domain = from(0, true);
    at(Head::Sqrt).real_domain = from(0, false);
    at(Head::Asin).real_domain = interval(-1, false, 1, false);
    at(Head::Acos).real_domain = interval(-1, false, 1, false);
    at(Head::Atanh).real_domain = interval(-1, true, 1, true);
    at(Head::Acosh).real_domain = from(1, false);
    at(Head::EllipticK).real_domain = up_to(1, true);
    at(Head::EllipticE).real_domain = up_to(1, false);
    // The jumps: round(u) is k just below k + 1/2 and k + 1 just above it,
    // whichever way it rounds a tie.
    at(Head::Sign).step = {StepAt::Zero, 0, -2, 2};
    at(Head::Heaviside).step = {StepAt::Zero, 0, 0, 2};
    at(Head::Floor).step = {StepAt::Lattice, 0, -2, 0};
    at(Head::Ceil).step = {StepAt::Lattice, 0, 0, 2};
    at(Head::Round).step = {StepAt::Lattice, 1, -1, 1};
    // The poles, and the points without a value.
    at(Head::Tan).pole = root_pole(Head::Cos, 0, 1, 0);
    at(Head::Tanh).pole = root_pole(Head::Cosh, 0, 1, 0, true);
    // Logarithmic: atan at ±i, atanh at ±1, log at 0.
    at(Head::Atan).pole = root_pole(Head::Other, 1, 0, 1, true);
    at(Head::Atanh).pole = root_pole(Head::Other, 1, 0, -1);
    at(Head::Log).pole = root_pole(Head::Other, 0, 1, 0);
    at(Head::Ln).pole = root_pole(Head::Other, 0, 1, 0);
    at(Head::DiracDelta).pole = root_pole(Head::Other, 0, 1, 0, false, true);
    // K(m) grows like -log(1 - m)/2 as m -> 1.
    at(Head::EllipticK).pole = root_pole(Head::Other, -1, 1, 0);
    at(Head::Gamma).pole = pole_of_kind(PoleKind::NonPositiveInteger);
    // atan2(0, 0) is no angle.
    at(Head::Atan2).pole = pole_of_kind(PoleKind::BothZero);
    at(Head::EllipticF).pole = pole_of_kind(PoleKind::UnitParameter, Head::Cos);
    at(Head::EllipticPi).pole = pole_of_kind(PoleKind::ThirdKind, Head::Cos);
    // The cuts. On those of log and the roots the principal value is the
    // one from above; cbrt is the real root on the line.
    using CC = CutCoordinate;
    for (Head h : {Head::Log, Head::Ln, Head::Sqrt}) at(h).cuts = unary_cut(CC::Arg, CutValue::FromAbove);
    at(Head::Cbrt).cuts = unary_cut(CC::Arg);
    at(Head::Acosh).cuts = unary_cut(CC::ArgMinusOne);
    for (Head h : {Head::Asin, Head::Acos, Head::Atanh}) at(h).cuts = unary_cut(CC::OneMinusSquare);
    for (Head h : {Head::Atan, Head::Asinh}) at(h).cuts = unary_cut(CC::OnePlusSquare);
    at(Head::EllipticK).cuts = {past_one_cut(1, 0)};
    at(Head::EllipticE).cuts = {past_one_cut(1, 0), amplitude_cut(2, 1, 0)};
    at(Head::EllipticF).cuts = {amplitude_cut(2, 1, 0)};
    // Pi(n, m) is the complete integral, Pi(n, pi/2, m).
    at(Head::EllipticPi).cuts = {amplitude_cut(3, 2, 1, false), amplitude_cut(3, 0, 1, false),
                                 past_one_cut(2, 1, false), past_one_cut(2, 0, false)};
    return t;
}();

// A head has cuts listed exactly where its singularities name them.
static_assert([] {
    for (const HeadFacts& f : kHeadFacts)
        if (((f.singular & kBranchCuts) != 0) != (f.cuts[0].coordinate != CutCoordinate::None)) return false;
    return true;
}());

// A one-argument head jumps on the real line exactly where its steps say.
static_assert([] {
    for (const HeadFacts& f : kHeadFacts)
        if (f.max_args == 1 && ((f.singular & kJumps) != 0) != (f.step.at != StepAt::None)) return false;
    return true;
}());

constexpr const HeadFacts& head_facts(Head h) { return kHeadFacts[head_index(h)]; }
// The name of a head; "" for Other.
constexpr std::string_view head_name(Head h) { return head_facts(h).name; }
// The head of a function name; Other for a name without one.
Head head_of_name(std::string_view name);

// The double value of a one-argument head at x, where the table has it.
inline bool has_real_value(Head h) { return head_facts(h).real != nullptr; }
inline double real_value(Head h, double x) { return head_facts(h).real(x); }
inline bool has_complex_value(Head h) { return head_facts(h).complex != nullptr; }
inline std::complex<double> complex_value(Head h, std::complex<double> u) { return head_facts(h).complex(u); }
// The poles of a head applied to n arguments; nullptr for none.
constexpr const PoleFacts* poles_of(Head h, std::size_t n) {
    const PoleFacts& p = head_facts(h).pole;
    return p.kind != PoleKind::None && p.arity() == n ? &p : nullptr;
}
// The real domain of a one-argument head.
constexpr const RealDomain& real_domain(Head h) { return head_facts(h).real_domain; }
// Whether some cut of the head meets the real line.
constexpr bool cut_meets_reals(Head h) {
    for (const CutFacts& c : head_facts(h).cuts)
        if (c.coordinate != CutCoordinate::None && c.coordinate != CutCoordinate::OnePlusSquare) return true;
    return false;
}
// No pole and no cut: analytic on the whole plane.
constexpr bool is_entire(Head h) { return h != Head::Other && head_facts(h).singular == 0; }

}  // namespace quenlith::kernel
