/*
 * Shows that an expression's real part is positive by walking it from its leaves up and carrying
 * sets of possible signs. Symbols give the signs of their domains, constants are put to the
 * decider, and sums, products, powers and functions combine what their operands gave. Each step
 * may widen a set but should not drop a sign the value can take, since the final answer rests on
 * positive being the only one left. What no rule covers becomes a part of unknown kind and signs,
 * which leads to the answer false.
 */
#include "zero/real_parts.hpp"

#include <mpfr.h>

#include <cstdint>

#include "kernel/views.hpp"

namespace quenlith::zero::detail {

using kernel::ExprData;
using kernel::ExprId;
using kernel::Head;
using kernel::Tag;

namespace {

// What the reader knows of a part: the value is real for every value of
// the symbols, or i times such a real, or neither; `signs` are the signs
// the real (or the real times i) can take, and `re_signs` those of the real
// part, as sets of kNegative, kZero and kPositive.
constexpr std::uint8_t kNegative = 1, kZero = 2, kPositive = 4, kAnySign = 7;
// The defaults claim nothing. For Other, `signs` says nothing, yet `re_signs` may still be narrow,
// and sums make use of that.
struct RealPart {
    enum class Kind : std::uint8_t { Real, Imaginary, Other };
    Kind kind = Kind::Other;
    std::uint8_t signs = kAnySign;
    std::uint8_t re_signs = kAnySign;
};
RealPart real_part(std::uint8_t signs) { return {RealPart::Kind::Real, signs, signs}; }
RealPart imaginary_part(std::uint8_t signs) { return {RealPart::Kind::Imaginary, signs, kZero}; }
RealPart other_part(std::uint8_t re_signs = kAnySign) { return {RealPart::Kind::Other, kAnySign, re_signs}; }

std::uint8_t sign_bit(int s) { return s < 0 ? kNegative : s == 0 ? kZero : kPositive; }
// Zero stays and the other two bits swap: zero or positive (6) becomes zero or negative (3).
std::uint8_t negated(std::uint8_t s) {
    return static_cast<std::uint8_t>((s & kZero) | ((s & kNegative) ? kPositive : 0) | ((s & kPositive) ? kNegative : 0));
}
// The signs a + b can take, and a·b.
std::uint8_t sum_signs(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Bit i stands for the sign i - 1, so these loops depend on the values 1, 2 and 4 of
            // the constants.
            if (!(a & (1 << i)) || !(b & (1 << j))) continue;
            const int x = i - 1, y = j - 1;
            // Opposite signs can add up to anything, as the sizes are unknown; otherwise the sign
            // of x + y is exact. Positive (4) plus zero or positive (6) gives 4, positive plus
            // negative gives 7.
            r |= x == -y && x != 0 ? kAnySign : sign_bit(x + y);
        }
    return r;
}
std::uint8_t product_signs(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if ((a & (1 << i)) && (b & (1 << j))) r |= sign_bit((i - 1) * (j - 1));
    return r;
}

// Whether every real number of the signs, none of them negative, lies in
// the head's real domain (kernel/heads.hpp).
bool signs_in_real_domain(Head head, std::uint8_t signs) {
    return (signs & kNegative) == 0 && kernel::real_domain(head).holds_half_line((signs & kZero) != 0);
}

class Reader {
public:
    Reader(ConstantAnswers& answers, const FactsCache& facts) : answers_(answers), pool_(answers.pool()), facts_(facts) {}

    // Called on parts of at most kMaxUndefinedBaseNodes nodes, so the
    // recursion is as shallow.
    RealPart read(ExprId e) {
        using K = RealPart::Kind;
        const ExprData& d = pool_.node(e);
        switch (kernel::tag_of(d)) {
            case Tag::Integer: return real_part(sign_bit(sgn(std::get<kernel::Integer>(d).value)));
            case Tag::Rational: return real_part(sign_bit(sgn(std::get<kernel::Rational>(d).value)));
            case Tag::Float: {
                const auto& v = std::get<kernel::Float>(d).value;
                // mpfr_sgn returns 0 for a NaN, which would otherwise be read as a real zero.
                if (v.is_nan()) return other_part();
                return real_part(sign_bit(mpfr_sgn(v.get())));
            }
            case Tag::Symbol: {
                // The unit and the infinities are symbols too, so they are picked out before the
                // domain is looked at.
                if (pool_.is_imaginary_unit(e)) return imaginary_part(kPositive);
                if (kernel::is_infinity_symbol(pool_, e)) return other_part();
                switch (std::get<kernel::Symbol>(d).domain) {
                    case kernel::Domain::Positive: return real_part(kPositive);
                    case kernel::Domain::NonNegative: return real_part(kZero | kPositive);
                    case kernel::Domain::NonZero: return real_part(kNegative | kPositive);
                    case kernel::Domain::Complex: return other_part();
                    // A domain not named above counts as real, so one with values off the real
                    // line needs a case of its own.
                    default: return real_part(kAnySign);
                }
            }
            default: break;
        }
        // Constants are settled here and do not reach the rules by shape below. One not shown real
        // stays Other even where its real part is known, so a product with it as a factor is not
        // read.
        if (facts_.at(e).constant) {
            switch (answers_.decider().constant_sign(e)) {
                case Sign::Negative: return real_part(kNegative);
                case Sign::Zero: return real_part(kZero);
                case Sign::Positive: return real_part(kPositive);
                case Sign::NonReal:
                case Sign::Unknown: break;
            }
            switch (answers_.decider().real_part_sign(e)) {
                case Sign::Negative: return other_part(kNegative);
                case Sign::Zero: return other_part(kZero);
                case Sign::Positive: return other_part(kPositive);
                default: return other_part();
            }
        }
        if (const auto* a = std::get_if<kernel::Add>(&d)) {
            // Zero is the neutral start of both sums.
            RealPart r{K::Real, kZero, kZero};
            bool imaginary = true;
            for (ExprId t : a->terms) {
                const RealPart p = read(t);
                // Real parts add whatever the kinds are: for a positive x and a real y, x + i·y
                // gives 4 plus 2, which is 4, so the sum is Other with a positive real part.
                r.re_signs = sum_signs(r.re_signs, p.re_signs);
                if (p.kind != K::Real) r.kind = K::Other;
                if (p.kind != K::Imaginary) imaginary = false;
                r.signs = sum_signs(r.signs, p.signs);
            }
            if (imaginary) return imaginary_part(r.signs);
            if (r.kind == K::Real) return real_part(r.re_signs);
            return other_part(r.re_signs);
        }
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            std::uint8_t signs = kPositive;
            int units = 0;
            for (ExprId f : m->factors) {
                const RealPart p = read(f);
                // The real part of a product also depends on the imaginary parts of its factors,
                // so `re_signs` alone cannot help here.
                if (p.kind == K::Other) return other_part();
                units += p.kind == K::Imaginary;
                signs = product_signs(signs, p.signs);
            }
            // i·i = -1.
            if ((units / 2) % 2 == 1) signs = negated(signs);
            // With three factors i, units is 3: the sign is flipped once and the odd count leaves
            // an imaginary part, -i.
            return units % 2 == 0 ? real_part(signs) : imaginary_part(signs);
        }
        if (const auto* pw = std::get_if<kernel::Pow>(&d)) {
            const RealPart b = read(pw->base);
            if (b.kind != K::Real) return other_part();
            if (const auto* n = std::get_if<kernel::Integer>(&pool_.node(pw->exp))) {
                const std::uint8_t nonzero = b.signs & static_cast<std::uint8_t>(~kZero);
                // A base of 0 contributes a zero only under a positive exponent. For a real x of
                // any sign, x^2 gives positive and zero, 6.
                const std::uint8_t zero_part = sgn(n->value) > 0 ? (b.signs & kZero) : 0;
                if (mpz_even_p(n->value.get_mpz_t()))
                    return real_part(static_cast<std::uint8_t>((nonzero ? kPositive : 0) | zero_part));
                return real_part(static_cast<std::uint8_t>(nonzero | zero_part));
            }
            // A real power of a base that is never negative.
            if ((b.signs & kNegative) == 0 && read(pw->exp).kind == K::Real)
                return real_part(b.signs == kPositive ? kPositive : static_cast<std::uint8_t>(b.signs | kPositive));
            return other_part();
        }
        if (const auto* fn = std::get_if<kernel::Func>(&d); fn != nullptr && fn->args.size() == 1) {
            const Head head = pool_.head(e);
            const RealPart u = read(fn->args[0]);
            // Comes before the test for a real argument because the modulus of i·x is known as
            // well: with x nonzero it is positive.
            if (head == Head::Abs)
                return real_part(u.kind != K::Other && !(u.signs & kZero) ? kPositive : kZero | kPositive);
            if (u.kind != K::Real) return other_part();
            switch (head) {
                case Head::Exp:
                case Head::Cosh:
                // Positive at every real argument, whatever its sign.
                case Head::Erfc: return real_part(kPositive);
                // Odd and increasing through 0.
                case Head::Sinh:
                case Head::Tanh:
                case Head::Atan:
                case Head::Erf:
                case Head::Sign:
                case Head::Asinh: return real_part(u.signs);
                case Head::Sqrt:
                    if (signs_in_real_domain(head, u.signs)) return real_part(u.signs);
                    break;
                case Head::Sin:
                case Head::Cos:
                case Head::Floor:
                case Head::Ceil:
                case Head::Round:
                // The sign is lost but realness is kept, which is enough for exp(sin(x)) to be
                // read as positive.
                case Head::Gamma: return real_part(kAnySign);
                case Head::Log:
                case Head::Ln:
                    if (signs_in_real_domain(head, u.signs)) return real_part(kAnySign);
                    break;
                default: break;
            }
            return other_part();
        }
        return other_part();
    }

private:
    ConstantAnswers& answers_;
    const kernel::ExprPool& pool_;
    const FactsCache& facts_;
};

}  // namespace

// False means only that positivity was not shown.
bool real_part_positive(ConstantAnswers& answers, ExprId u, const FactsCache& facts) {
    if (facts.at(u).size > kMaxUndefinedBaseNodes) return false;
    // The set must be exactly positive: x^2 + 1 gives 6 plus 4, which is 4, and passes, while x^2
    // alone gives 6 and does not.
    return Reader(answers, facts).read(u).re_signs == kPositive;
}

}  // namespace quenlith::zero::detail
