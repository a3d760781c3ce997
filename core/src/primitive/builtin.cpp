/*
 * Implements the built-in mathematical functions, from the sine to the elliptic integrals, as
 * objects that print a call, build derivative expressions and evaluate at doubles or at Arb balls.
 * For the functions built on the shared unary base, that base checks the arguments and obtains the
 * argument's derivative, leaving the subclass just the formula; the elliptic integrals do these
 * steps themselves. Derivatives come in two directions that are written separately: forward takes
 * the derivatives of the arguments, reverse takes the factor arriving from the result. An empty
 * optional means that no answer is available, so callers must test for it. The objects hold no
 * data of their own, and new nodes go into the pool passed with the call. A factory at the end
 * creates the set and hands over its ownership.
 */
#include "primitive/builtin.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "ball/ball_heads.hpp"
#include "kernel/display.hpp"
#include "kernel/heads.hpp"
#include "primitive/special.hpp"

namespace quenlith::primitive {

namespace {

using Args = std::span<const ExprId>;
using kernel::Head;

std::string arg_text(Args args, std::size_t i, const ExprPool& pool) {
    // An absent argument prints as an empty string, since the display methods do not check the
    // argument count: a sine without arguments shows as sin().
    return i < args.size() ? kernel::display(pool, args[i]) : std::string();
}

// Node builders over one pool, on the caller's lists: differentiation asks
// these rules of nearly every function node it meets.
struct B {
    // Held by reference, so a B must not outlive its pool. The rules below create one per call and
    // drop it on return.
    const ExprPool& p;
    ExprId i(int k) const { return p.integer(k); }
    ExprId mul(std::initializer_list<ExprId> v) const { return p.mul(v); }
    ExprId add(std::initializer_list<ExprId> v) const { return p.add(v); }
    ExprId pw(ExprId a, ExprId b) const { return p.pow(a, b); }
    ExprId f(Head h, std::initializer_list<ExprId> a) const { return p.func(h, a); }
    // Numerator first: r(-1, 2) is the exact exponent -1/2, which a double exponent would not keep
    // as a rational.
    ExprId r(int n, int d) const { return p.rational(n, d); }
    // k·2/√π with π as acos(−1): 2·π^(−1/2), exact, so that a derivative, a
    // series or a limit through it keeps its value (a double's rounding
    // residue would stand as a term of its own).
    ExprId two_over_sqrt_pi(int k) const { return mul({i(2 * k), pw(f(Head::Acos, {i(-1)}), r(-1, 2))}); }
    // Quotients in these rules are written as products with a power of -1, so a/b is mul({a,
    // inv(b)}).
    ExprId inv(ExprId a) const { return pw(a, i(-1)); }
    // sqrt(1 - m sin(phi)^2)
    ExprId delta(ExprId phi, ExprId m) const {
        // The parameter m enters linearly, so it is m = k^2 and not the modulus k. With sin(phi) =
        // 1 and m = 3/4 the root is sqrt(1 - 3/4) = 1/2. The derivatives of all three incomplete
        // integrals use this same root.
        return f(Head::Sqrt, {add({i(1), mul({i(-1), mul({m, pw(f(Head::Sin, {phi}), i(2))})})})});
    }
    // sqrt(1 - u^2)
    ExprId unit_root(ExprId u) const { return f(Head::Sqrt, {add({i(1), mul({i(-1), pw(u, i(2))})})}); }
};

// A one-argument primitive whose derivative is L(u) * u' and whose reverse
// contribution is a * L(u).
class UnaryPrimitive : public Primitive {
public:
    // Forward mode: asks d for the derivative of the argument and passes it to the subclass's
    // forward, which multiplies it in (the chain rule). The variable itself is not read here,
    // because d already answers for it. If d has no answer, neither has this method. Only the
    // first argument is looked at.
    std::optional<ExprId> diff_forward_with(Args args, ExprId var, const ExprPool& pool,
                                            const ArgDiff& d) const override {
        if (args.empty()) return std::nullopt;
        auto du = d(args[0]);
        if (!du) return std::nullopt;
        // The temporary B lives until the call returns, which is long enough because the rules
        // give back node ids and keep no reference to it.
        return forward(B{pool}, args[0], *du);
    }
    // Reverse mode: a is the derivative of the final result with respect to this node, and the
    // vector holds what flows on to the argument. No derivative of the argument is needed here, so
    // this path never calls an ArgDiff.
    std::optional<std::vector<ExprId>> diff_reverse(Args args, ExprId a, const ExprPool& pool) const override {
        if (args.empty()) return std::nullopt;
        auto r = reverse(B{pool}, args[0], a);
        if (!r) return std::nullopt;
        return std::vector<ExprId>{*r};
    }

protected:
    // Without an override a subclass has no derivative in that direction. Neither default falls
    // back on the other, so a new function must override both forward and reverse, with the same
    // L(u), to work in both modes.
    virtual std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const { return std::nullopt; }
    virtual std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const { return std::nullopt; }
};

// The prefix is made a std::string first, since two character pointers cannot be joined with +.
// Functions with several arguments, or with another notation such as |x|, write their own display.
#define QL_DISPLAY(fmt_prefix)                                                   \
    std::string display(Args args, const ExprPool& pool) const override {       \
        return std::string(fmt_prefix) + "(" + arg_text(args, 0, pool) + ")";   \
    }

// A primitive's head, and its name from the head table.
#define QL_HEAD(h)                        \
    static constexpr Head kHead = h;      \
    std::string_view name() const override { return kernel::head_name(kHead); }

using Fn1 = double (*)(double);

// Uses the first value and ignores further ones; only an empty list gives no result. The functions
// of several arguments check their exact count instead.
std::optional<double> first(std::span<const double> xs, Fn1 f) {
    if (xs.empty()) return std::nullopt;
    return f(xs[0]);
}

// The formula at every point of a block, called directly rather than through
// a pointer; a point that failed before is evaluated too (the formulas are
// pure and never fail), and its result is ignored.
template <class F>
void each(const double* x, std::size_t m, double* out, F f) {
    // The array out must have room for m values. Every point is written, and m = 0 touches neither
    // array.
    for (std::size_t j = 0; j < m; ++j) out[j] = f(x[j]);
}

// The one-point and the block evaluation of a one-argument formula that
// always has a value: one formula, so both give the same bits.
#define QL_F64(fn)                                                                                     \
    std::optional<double> numeric_f64(std::span<const double> xs) const override { return first(xs, fn); } \
    void numeric_f64_block(const double* x, std::size_t m, double* out, std::uint8_t*) const override {  \
        each(x, m, out, fn);                                                                             \
    }

// The ball counterpart of first: f is a pointer to a member function of ArbBall, called on the
// first ball.
std::optional<ArbBall> first_ball(std::span<const ArbBall> xs, ball::BallFn f) {
    if (xs.empty()) return std::nullopt;
    // The inner parentheses are required: a call binds tighter than .*, so without them f would be
    // called before being bound to the ball.
    return (xs[0].*f)();
}

// The pattern for the unary functions that follow: the macros supply name, text and double
// evaluation, and the class adds the ball evaluation and the two derivative rules.
class SinPrimitive final : public UnaryPrimitive {
public:
    // kHead is the single key of the class: the name, the double formula and the ball routine are
    // all looked up by it. A class copied from this one must change the head here, and also the
    // display text and the rules, which do not depend on it.
    QL_HEAD(Head::Sin)
    QL_DISPLAY("sin")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.sin_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // For sin(x^2), u is x^2 and du is 2x, which gives cos(x^2)·2x.
        return b.mul({b.f(Head::Cos, {u}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        // In 3·sin(x) the sine receives a = 3 and passes 3·cos(x) on to x.
        return b.mul({a, b.f(Head::Cos, {u})});
    }
};

class CosPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Cos)
    QL_DISPLAY("cos")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.cos_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // The sign is a factor of -1, as no separate negation node is built in these rules. The
        // reverse rule has to carry the same factor.
        return b.mul({b.i(-1), b.f(Head::Sin, {u}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.i(-1), b.f(Head::Sin, {u})});
    }
};

class ExpPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Exp)
    QL_DISPLAY("exp")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.exp_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // The derivative contains the same call exp(u) again, so differentiating repeatedly adds
        // factors from du but no new function.
        return b.mul({b.f(Head::Exp, {u}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.f(Head::Exp, {u})});
    }
};

class LogPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Log)
    QL_DISPLAY("log")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.log_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // L(u) is 1/u, written as u^(-1). It has no absolute value and no condition on the sign of
        // u.
        return b.mul({b.inv(u), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override { return b.mul({a, b.inv(u)}); }
};

class SqrtPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Sqrt)
    QL_DISPLAY("sqrt")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.sqrt_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // L(u) is 1/(2·sqrt(u)): at u = 9 this is 1/(2·3) = 1/6. The 2 and the root are multiplied
        // first and inverted as one product.
        return b.mul({du, b.inv(b.mul({b.i(2), b.f(Head::Sqrt, {u})}))});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.inv(b.mul({b.i(2), b.f(Head::Sqrt, {u})}))});
    }
};

class TanPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Tan)
    QL_DISPLAY("tan")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.tan_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // Uses 1 + tan(u)^2 rather than 1/cos(u)^2, so the derivative stays in terms of the
        // tangent itself. At u = π/4 it is 1 + 1 = 2.
        return b.mul({b.add({b.i(1), b.pw(b.f(Head::Tan, {u}), b.i(2))}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.add({b.i(1), b.pw(b.f(Head::Tan, {u}), b.i(2))})});
    }
};

class SinhPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Sinh)
    QL_DISPLAY("sinh")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.sinh_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        return b.mul({b.f(Head::Cosh, {u}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.f(Head::Cosh, {u})});
    }
};

class CoshPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Cosh)
    QL_DISPLAY("cosh")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.cosh_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // Unlike the cosine, there is no factor of -1: the hyperbolic cosine differentiates to
        // plus the hyperbolic sine.
        return b.mul({b.f(Head::Sinh, {u}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.f(Head::Sinh, {u})});
    }
};

class TanhPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Tanh)
    QL_DISPLAY("tanh")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.tanh_deriv"; }

protected:
    // 1 - tanh(u)^2, which equals 1/cosh(u)^2 and is 1 at u = 0. Both directions call it, so they
    // cannot drift apart.
    static ExprId sech2(const B& b, ExprId u) {
        return b.add({b.i(1), b.mul({b.i(-1), b.pw(b.f(Head::Tanh, {u}), b.i(2))})});
    }
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        return b.mul({sech2(b, u), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, sech2(b, u)});
    }
};

// Names no Lean theorem, so the answer of the Primitive base stands; the same holds for the arc
// cosine and the error functions.
class AsinPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Asin)
    QL_DISPLAY("asin")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // L(u) is 1/sqrt(1 - u^2): at u = 3/5 the root is 4/5 and the factor 5/4. It grows without
        // bound as u approaches 1 or -1.
        return b.mul({du, b.inv(b.unit_root(u))});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.inv(b.unit_root(u))});
    }
};

class AcosPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Acos)
    QL_DISPLAY("acos")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // The arc sine's rule with the sign turned, because asin(u) + acos(u) is constant and the
        // two derivatives must cancel.
        return b.mul({b.i(-1), du, b.inv(b.unit_root(u))});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.i(-1), b.inv(b.unit_root(u))});
    }
};

class AtanPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Atan)
    QL_DISPLAY("atan")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.arctan_deriv"; }

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // L(u) is 1/(1 + u^2), for example 1/5 at u = 2. For real u the denominator is at least 1,
        // so unlike the arc sine's rule it has no real singular point.
        return b.mul({du, b.inv(b.add({b.i(1), b.pw(u, b.i(2))}))});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.inv(b.add({b.i(1), b.pw(u, b.i(2))}))});
    }
};

// Takes its double formula from erf_f64 instead of the head table; the ball evaluation is still
// looked up by head.
class ErfPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Erf)
    QL_DISPLAY("erf")
    QL_F64(erf_f64)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }

protected:
    // exp(-u^2). The square is taken before the factor of -1, so the exponent is -(u^2) and not
    // (-u)^2.
    static ExprId gauss(const B& b, ExprId u) { return b.f(Head::Exp, {b.mul({b.i(-1), b.pw(u, b.i(2))})}); }
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // The constant is built from exact nodes, not a double. At u = 0 the Gaussian is 1, and
        // the slope is 2/√π, about 1.128.
        return b.mul({b.two_over_sqrt_pi(1), gauss(b, u), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.two_over_sqrt_pi(1), gauss(b, u)});
    }
};

class ErfcPrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Erfc)
    QL_DISPLAY("erfc")
    QL_F64(erfc_f64)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }

protected:
    static ExprId gauss(const B& b, ExprId u) { return b.f(Head::Exp, {b.mul({b.i(-1), b.pw(u, b.i(2))})}); }
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // The argument -1 makes the leading constant -2/√π. Since erfc(u) = 1 - erf(u), this must
        // stay the exact negative of the rule for erf.
        return b.mul({b.two_over_sqrt_pi(-1), gauss(b, u), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.two_over_sqrt_pi(-1), gauss(b, u)});
    }
};

// The step function, which can be evaluated at doubles; the class adds no ball evaluation.
class HeavisidePrimitive final : public UnaryPrimitive {
public:
    QL_HEAD(Head::Heaviside)
    QL_DISPLAY("\u03b8")
    QL_F64(kernel::head_facts(kHead).real)

protected:
    std::optional<ExprId> forward(const B& b, ExprId u, ExprId du) const override {
        // The derivative of a step is a Dirac delta, so the result holds a DiracDelta node. The
        // class for that head supplies no numeric evaluation, so such a derivative is meant for
        // symbolic use.
        return b.mul({b.f(Head::DiracDelta, {u}), du});
    }
    std::optional<ExprId> reverse(const B& b, ExprId u, ExprId a) const override {
        return b.mul({a, b.f(Head::DiracDelta, {u})});
    }
};

// E(m)/(2m(1-m)) - K(m)/(2m)
ExprId q_k(const B& b, ExprId m) {
    // The derivative of the complete integral K with respect to m. At m = 1/2 the first
    // denominator is 2·(1/2)·(1/2) = 1/2 and the second is 1, so the value is 2E - K, about 2.7013
    // - 1.8541 = 0.847.
    ExprId one_minus_m = b.add({b.i(1), b.mul({b.i(-1), m})});
    return b.add({b.mul({b.f(Head::EllipticE, {m}), b.inv(b.mul({b.i(2), m, one_minus_m}))}),
                  b.mul({b.i(-1), b.f(Head::EllipticK, {m}), b.inv(b.mul({b.i(2), m}))})});
}
// (E(m) - K(m))/(2m)
ExprId q_e1(const B& b, ExprId m) {
    // The derivative of the complete integral E with respect to m. At m = 1/2 the denominator is
    // 1, leaving E - K, about 1.3506 - 1.8541 = -0.503: E falls as m grows, while K rises.
    return b.mul({b.add({b.f(Head::EllipticE, {m}), b.mul({b.i(-1), b.f(Head::EllipticK, {m})})}),
                  b.inv(b.mul({b.i(2), m}))});
}
// (E(phi,m) - F(phi,m))/(2m)
ExprId q_e2(const B& b, ExprId phi, ExprId m) {
    // The form of q_e1 with the incomplete integrals in place of the complete ones. The
    // two-argument EllipticE node uses the same head as the complete integral, and the argument
    // order is phi, then m.
    return b.mul({b.add({b.f(Head::EllipticE, {phi, m}), b.mul({b.i(-1), b.f(Head::EllipticF, {phi, m})})}),
                  b.inv(b.mul({b.i(2), m}))});
}
// E/(2m(1-m)) - F/(2m) - sin(2phi)/(4(1-m)Delta)
ExprId q_f(const B& b, ExprId phi, ExprId m) {
    // The derivative of the incomplete integral F with respect to m, phi held fixed. The first two
    // terms have the form of q_k, and the third comes from the upper limit phi.
    ExprId one_minus_m = b.add({b.i(1), b.mul({b.i(-1), m})});
    ExprId t1 = b.mul({b.f(Head::EllipticE, {phi, m}), b.inv(b.mul({b.i(2), m, one_minus_m}))});
    ExprId t2 = b.mul({b.i(-1), b.f(Head::EllipticF, {phi, m}), b.inv(b.mul({b.i(2), m}))});
    ExprId one_minus_m2 = b.add({b.i(1), b.mul({b.i(-1), m})});
    // Subtracts sin(2phi)/(4(1-m)Delta). At phi = π/2 the sine is 0 and the term vanishes, and the
    // rest agrees with q_k, as it must because F(π/2, m) = K(m). This is a quick check when
    // changing any of the terms.
    ExprId t3 = b.mul({b.i(-1), b.f(Head::Sin, {b.mul({b.i(2), phi})}),
                       b.inv(b.mul({b.mul({b.i(4), one_minus_m2}), b.delta(phi, m)}))});
    return b.add({t1, t2, t3});
}

// Takes the parameter m as its argument. It does the work of UnaryPrimitive itself: check the
// argument, get its derivative, multiply by q_k.
class EllipticKPrimitive final : public Primitive {
public:
    QL_HEAD(Head::EllipticK)
    QL_DISPLAY("EllipticK")
    std::optional<ExprId> diff_forward_with(Args args, ExprId var, const ExprPool& pool,
                                            const ArgDiff& d) const override {
        if (args.empty()) return std::nullopt;
        auto dm = d(args[0]);
        if (!dm) return std::nullopt;
        B b{pool};
        return b.mul({q_k(b, args[0]), *dm});
    }
    std::optional<std::vector<ExprId>> diff_reverse(Args args, ExprId a, const ExprPool& pool) const override {
        if (args.empty()) return std::nullopt;
        B b{pool};
        return std::vector<ExprId>{b.mul({a, q_k(b, args[0])})};
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        // Evaluation wants exactly one value, whereas the derivative methods above only require
        // that the list is not empty.
        if (xs.size() != 1) return std::nullopt;
        return elliptic_k(xs[0]);
    }
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return ball::ball_value(kHead, xs);
    }
};

// One head stands for two functions, told apart by the number of arguments: E(m) is the complete
// integral and E(phi, m) the incomplete one. The parameter m is therefore args[0] in the first
// form and args[1] in the second, and each method has to branch on the count before reading it.
class EllipticEPrimitive final : public Primitive {
public:
    QL_HEAD(Head::EllipticE)
    std::string display(Args args, const ExprPool& pool) const override {
        if (args.size() >= 2) return "EllipticE(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
        return "EllipticE(" + arg_text(args, 0, pool) + ")";
    }
    std::optional<ExprId> diff_forward_with(Args args, ExprId var, const ExprPool& pool,
                                            const ArgDiff& d) const override {
        if (args.empty()) return std::nullopt;
        B b{pool};
        if (args.size() == 1) {
            auto dm = d(args[0]);
            if (!dm) return std::nullopt;
            return b.mul({q_e1(b, args[0]), *dm});
        }
        // The total derivative needs both partial ones, so a failure for either argument gives up
        // the whole result, even if the other is known.
        auto dphi = d(args[0]);
        if (!dphi) return std::nullopt;
        auto dm = d(args[1]);
        if (!dm) return std::nullopt;
        // The partial derivative in phi is the integrand sqrt(1 - m sin(phi)^2) itself; the one in
        // m is q_e2.
        return b.add({b.mul({b.delta(args[0], args[1]), *dphi}), b.mul({q_e2(b, args[0], args[1]), *dm})});
    }
    std::optional<std::vector<ExprId>> diff_reverse(Args args, ExprId a, const ExprPool& pool) const override {
        if (args.empty()) return std::nullopt;
        B b{pool};
        if (args.size() == 1) return std::vector<ExprId>{b.mul({a, q_e1(b, args[0])})};
        // The contributions stand in the order of the arguments, phi before m; swapping them would
        // send each factor to the wrong argument.
        return std::vector<ExprId>{b.mul({a, b.delta(args[0], args[1])}), b.mul({a, q_e2(b, args[0], args[1])})};
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        if (xs.size() == 1) return elliptic_e(xs[0]);
        if (xs.size() == 2) return elliptic_e_inc(xs[0], xs[1]);
        return std::nullopt;
    }
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return ball::ball_value(kHead, xs);
    }
    // The parameter n is the number of arguments: the two-argument form reports the cost of an
    // incomplete integral, and every other count reports 1.
    std::uint64_t numeric_f64_work(std::size_t n) const override { return n == 2 ? kIncompleteEllipticWork : 1; }
};

// The incomplete integral F(phi, m). It has no one-argument form: the complete integral is the
// separate head EllipticK, so counts other than two are refused by both derivative methods and by
// the double evaluation.
class EllipticFPrimitive final : public Primitive {
public:
    QL_HEAD(Head::EllipticF)
    std::string display(Args args, const ExprPool& pool) const override {
        return "EllipticF(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
    }
    std::optional<ExprId> diff_forward_with(Args args, ExprId var, const ExprPool& pool,
                                            const ArgDiff& d) const override {
        if (args.size() != 2) return std::nullopt;
        auto dphi = d(args[0]);
        if (!dphi) return std::nullopt;
        auto dm = d(args[1]);
        if (!dm) return std::nullopt;
        B b{pool};
        // In phi the integrand is the reciprocal of the one for E, hence the inv around delta. The
        // part in m is q_f.
        return b.add({b.mul({b.inv(b.delta(args[0], args[1])), *dphi}), b.mul({q_f(b, args[0], args[1]), *dm})});
    }
    std::optional<std::vector<ExprId>> diff_reverse(Args args, ExprId a, const ExprPool& pool) const override {
        if (args.size() != 2) return std::nullopt;
        B b{pool};
        return std::vector<ExprId>{b.mul({a, b.inv(b.delta(args[0], args[1]))}),
                                   b.mul({a, q_f(b, args[0], args[1])})};
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        if (xs.size() != 2) return std::nullopt;
        return elliptic_f(xs[0], xs[1]);
    }
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return ball::ball_value(kHead, xs);
    }
    std::uint64_t numeric_f64_work(std::size_t n) const override { return n == 2 ? kIncompleteEllipticWork : 1; }
};

// The integral of the third kind with arguments n, phi, m in that order, so the angle is in the
// middle and not first as in E and F. Only a derivative in phi is provided: there is no reverse
// rule here, and the forward one requires n and m to be constant.
class EllipticPiPrimitive final : public Primitive {
public:
    QL_HEAD(Head::EllipticPi)
    std::string display(Args args, const ExprPool& pool) const override {
        return "EllipticPi(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ", " +
               arg_text(args, 2, pool) + ")";
    }
    std::optional<ExprId> diff_forward_with(Args args, ExprId var, const ExprPool& pool,
                                            const ArgDiff& d) const override {
        if (args.size() != 3) return std::nullopt;
        auto dn = d(args[0]);
        if (!dn) return std::nullopt;
        auto dm = d(args[2]);
        if (!dm) return std::nullopt;
        B b{pool};
        ExprId zero = b.i(0);
        // Compares node ids with the pool's integer 0. A derivative that equals zero but is still
        // stored as another expression does not pass, and the result is then empty rather than a
        // formula with the terms for n and m left out.
        if (*dn != zero || *dm != zero) return std::nullopt;
        auto dphi = d(args[1]);
        if (!dphi) return std::nullopt;
        ExprId n = args[0], phi = args[1], m = args[2];
        // The factor 1 - n·sin(phi)^2, by which this integrand differs from that of F. For n = 0
        // it is 1, and the derivative below becomes 1/delta, the same as for EllipticF.
        ExprId q = b.add({b.i(1), b.mul({b.i(-1), b.mul({n, b.pw(b.f(Head::Sin, {phi}), b.i(2))})})});
        return b.mul({b.inv(b.mul({q, b.delta(phi, m)})), *dphi});
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        if (xs.size() != 3) return std::nullopt;
        return elliptic_pi(xs[0], xs[1], xs[2]);
    }
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return ball::ball_value(kHead, xs);
    }
    std::uint64_t numeric_f64_work(std::size_t n) const override { return n == 3 ? kIncompleteEllipticWork : 1; }
};

// Derives from Primitive directly and adds no derivative rule, only display and evaluation. The
// sign and the rounding functions below do the same.
class AbsPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Abs)
    std::string display(Args args, const ExprPool& pool) const override { return "|" + arg_text(args, 0, pool) + "|"; }
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
};

// Evaluated at doubles only; unlike the absolute value, it adds no ball evaluation.
class SignPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Sign)
    QL_DISPLAY("sign")
    QL_F64(kernel::head_facts(kHead).real)
};

// Only a name and a display text: the delta has no ordinary value at a point, so no evaluation is
// defined. The node arises as the derivative of the Heaviside step.
class DiracDeltaPrimitive final : public Primitive {
public:
    QL_HEAD(Head::DiracDelta)
    QL_DISPLAY("\u03b4")
};

class FloorPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Floor)
    QL_DISPLAY("floor")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
};

class CeilPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Ceil)
    QL_DISPLAY("ceil")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
};

class RoundPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Round)
    QL_DISPLAY("round")
    QL_F64(kernel::head_facts(kHead).real)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
};

// The arguments are y, then x, as for std::atan2: atan2(1, -1) is 3π/4, in the second quadrant,
// where atan(1/-1) would give -π/4. No derivative rule is added.
class Atan2Primitive final : public Primitive {
public:
    QL_HEAD(Head::Atan2)
    std::string display(Args args, const ExprPool& pool) const override {
        return "atan2(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        if (xs.size() != 2) return std::nullopt;
        return std::atan2(xs[0], xs[1]);
    }
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return ball::ball_value(kHead, xs);
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.arctan2"; }
};

// Doubles go through gamma_f64 rather than the head table, balls through the lookup by head. The
// class adds no derivative rule.
class GammaPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Gamma)
    QL_DISPLAY("\u0393")
    QL_F64(gamma_f64)
    std::optional<ArbBall> numeric_ball(std::span<const ArbBall> xs) const override {
        return first_ball(xs, ball::ball_evaluator(kHead));
    }
    std::optional<std::string_view> lean_theorem() const override { return "Real.Gamma"; }
};

// The smaller of exactly two values. No derivative rule or ball evaluation is added here.
class MinPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Min)
    std::string display(Args args, const ExprPool& pool) const override {
        return "min(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        if (xs.size() != 2) return std::nullopt;
        double a = xs[0], b = xs[1];
        // A NaN counts as missing and the other value wins, so min(NaN, 2) is 2. If both are NaN,
        // b is returned and the result is NaN. These tests must come before the comparison, which
        // is false for a NaN and would always choose b.
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        // On a tie b is returned, which shows only for signed zeros: min(-0.0, 0.0) is 0.0, while
        // min(0.0, -0.0) is -0.0.
        return a < b ? a : b;
    }
};

class MaxPrimitive final : public Primitive {
public:
    QL_HEAD(Head::Max)
    std::string display(Args args, const ExprPool& pool) const override {
        return "max(" + arg_text(args, 0, pool) + ", " + arg_text(args, 1, pool) + ")";
    }
    std::optional<double> numeric_f64(std::span<const double> xs) const override {
        if (xs.size() != 2) return std::nullopt;
        double a = xs[0], b = xs[1];
        // The same rule as for the minimum: a single NaN is dropped, so max(NaN, 2) is 2, and only
        // two of them give NaN.
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        return a > b ? a : b;
    }
};

#undef QL_DISPLAY
#undef QL_HEAD

}  // namespace

// Creates a new, independent set of objects on each call, and the caller owns them through the
// unique pointers. The classes are local to this file, so a newly written one can be reached from
// outside only once it has its own line here.
std::vector<std::unique_ptr<Primitive>> builtin_primitives() {
    std::vector<std::unique_ptr<Primitive>> v;
    v.push_back(std::make_unique<SinPrimitive>());
    v.push_back(std::make_unique<CosPrimitive>());
    v.push_back(std::make_unique<ExpPrimitive>());
    v.push_back(std::make_unique<LogPrimitive>());
    v.push_back(std::make_unique<SqrtPrimitive>());
    v.push_back(std::make_unique<TanPrimitive>());
    v.push_back(std::make_unique<SinhPrimitive>());
    v.push_back(std::make_unique<CoshPrimitive>());
    v.push_back(std::make_unique<TanhPrimitive>());
    v.push_back(std::make_unique<AsinPrimitive>());
    v.push_back(std::make_unique<AcosPrimitive>());
    v.push_back(std::make_unique<AtanPrimitive>());
    v.push_back(std::make_unique<ErfPrimitive>());
    v.push_back(std::make_unique<ErfcPrimitive>());
    v.push_back(std::make_unique<EllipticKPrimitive>());
    v.push_back(std::make_unique<EllipticEPrimitive>());
    v.push_back(std::make_unique<EllipticFPrimitive>());
    v.push_back(std::make_unique<EllipticPiPrimitive>());
    v.push_back(std::make_unique<AbsPrimitive>());
    v.push_back(std::make_unique<SignPrimitive>());
    v.push_back(std::make_unique<HeavisidePrimitive>());
    v.push_back(std::make_unique<DiracDeltaPrimitive>());
    v.push_back(std::make_unique<FloorPrimitive>());
    v.push_back(std::make_unique<CeilPrimitive>());
    v.push_back(std::make_unique<RoundPrimitive>());
    v.push_back(std::make_unique<Atan2Primitive>());
    v.push_back(std::make_unique<GammaPrimitive>());
    v.push_back(std::make_unique<MinPrimitive>());
    v.push_back(std::make_unique<MaxPrimitive>());
    return v;
}

}  // namespace quenlith::primitive
