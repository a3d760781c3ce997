#pragma once

#include "base/hash_map.hpp"
#include <gmpxx.h>

#include <functional>
#include <memory>
#include <optional>

#include "ball/arb_ball.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/pool.hpp"

namespace quenlith::ball {

// Which functions an evaluation encloses: sin, cos, exp, log, sqrt and gamma;
// InverseTrig adds tan, asin, acos and atan, which the checks of the
// elliptic-integral output need and interval_eval does not offer; All adds
// sinh, cosh, tanh, erf, erfc, abs, atan2 and the elliptic integrals
// besides, for proofs of non-zeroness and the constants rounded once.
enum class BallFunctions : std::uint8_t { Basic, InverseTrig, All };

// Runs one ball operation of about `work` word operations and gives its
// result: a function of a million bits is a single MPFR call of seconds,
// which only its caller can make stoppable (on another thread, so `op` owns
// copies of its operands).
using BallOpRunner =
    std::function<std::optional<ArbBall>(double work, std::function<std::optional<ArbBall>()> op)>;

// Evaluates expressions to balls under bindings of symbols to balls.
class BallEnv {
public:
    explicit BallEnv(std::uint32_t prec, bool inverse_trig = false)
        : BallEnv(prec, inverse_trig ? BallFunctions::InverseTrig : BallFunctions::Basic) {}
    BallEnv(std::uint32_t prec, BallFunctions functions) : prec_(prec), functions_(functions) { check_prec(prec); }
    void bind(kernel::ExprId symbol, ArbBall b) { bindings_.insert_or_assign(symbol, std::move(b)); }
    std::optional<ArbBall> eval(kernel::ExprId expr, const kernel::ExprPool& pool) const;
    kernel::Truth eval_condition(kernel::ExprId expr, const kernel::ExprPool& pool) const;
    std::optional<double> eval_midpoint(kernel::ExprId expr, const kernel::ExprPool& pool) const;
    std::uint32_t prec() const { return prec_; }
    // Functions, products and powers then run through `run`.
    void run_long_ops_with(BallOpRunner run) { runner_ = std::move(run); }
    // Where a ball reaches past the real domain of sqrt, asin, acos or of a
    // power to an exponent other than an exact integer, the evaluation then
    // takes the function on the part of the ball inside the domain: the
    // enclosure of the values where the expression has one, for a question
    // about those alone (whether a plotted line stays bounded between two
    // samples). A ball wholly outside the domain still has none.
    void take_defined_parts() { defined_parts_ = true; }

private:
    SafeHashMap<kernel::ExprId, ArbBall> bindings_;
    std::uint32_t prec_;
    BallFunctions functions_;
    BallOpRunner runner_;
    bool defined_parts_ = false;
};

// Balls of nodes under bindings of symbols fixed at construction, at one
// precision, each node evaluated once however many are asked for. With
// `defined_parts`, the functions are taken on the parts of the balls inside
// their real domains, as BallEnv::take_defined_parts does.
class MemoBalls {
public:
    MemoBalls(const kernel::ExprPool& pool, std::uint32_t prec, BallFunctions functions,
              SafeHashMap<kernel::ExprId, ArbBall> bindings, bool defined_parts = false);
    ~MemoBalls();
    MemoBalls(const MemoBalls&) = delete;
    MemoBalls& operator=(const MemoBalls&) = delete;
    std::optional<ArbBall> value(kernel::ExprId id);
    // The balls kept, for the owner's bound on them.
    std::size_t kept() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether one expression is shown bounded while one symbol ranges over
// intervals, asked of many of them (where a plotted line may be drawn): the
// balls of the nodes free of the symbol are formed once for all of them.
class BoundedOn {
public:
    BoundedOn(const kernel::ExprPool& pool, kernel::ExprId expr, kernel::ExprId var);
    ~BoundedOn();
    BoundedOn(const BoundedOn&) = delete;
    BoundedOn& operator=(const BoundedOn&) = delete;
    // Whether the expression is shown bounded for the symbol in [a, b]
    // (a <= b; a == b asks about one point): with `everywhere`, also to have
    // a value at every point of it; without, only wherever it has one, so
    // that a radicand touching 0 (sqrt(x^2) at 0) is no reason to fail.
    bool operator()(double a, double b, bool everywhere);
    // The nodes one question evaluates: those that depend on the symbol.
    std::uint64_t nodes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// exp(a)·exp(b)·u as exp(a + b)·u and exp(a)^c as exp(a·c), as they are for
// real a, b, c: the node of the one exponential, for a product of two or
// more exponentials or powers of one, or for a power of one; nothing for any
// other node. A constant such as exp(10^30)·exp(-10^30) has no ball
// otherwise: each factor lies past every exponent MPFR has.
std::optional<kernel::ExprId> one_exponential(const kernel::ExprData& d, const kernel::ExprPool& pool);

// Balls of constant nodes at one precision, with the functions of
// BallFunctions::All, each node evaluated once however many are asked for;
// a node of `exact` has the ball of its rational value there, which the map
// keeps while the balls live, and a product or power whose ball overflowed
// takes that of its one_exponential.
class ConstantBalls {
public:
    ConstantBalls(const kernel::ExprPool& pool, std::uint32_t prec,
                  const SafeHashMap<kernel::ExprId, mpq_class>* exact = nullptr);
    ~ConstantBalls();
    ConstantBalls(const ConstantBalls&) = delete;
    ConstantBalls& operator=(const ConstantBalls&) = delete;
    std::optional<ArbBall> value(kernel::ExprId id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlith::ball
