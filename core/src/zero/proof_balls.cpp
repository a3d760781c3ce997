/*
 * Hands out real and complex balls of constant nodes at a chosen precision level, and tells what a
 * ball proves about zero and gamma's poles. Each request goes through one cache per thread, which
 * is pointed at the caller's pool before it is read. The two tests at the end use no cache and
 * answer false for a ball that is not finite.
 */
#include "zero/proof_balls.hpp"

#include <mpfr.h>

#include <array>
#include <memory>

#include "ball/ball_env.hpp"
#include "zero/sample_points.hpp"
#include "zero/state.hpp"

namespace quenlith::zero::detail {

using kernel::ExprId;
using kernel::ExprPool;

namespace {

// The balls of the constant nodes of the pool last asked, one memo per
// precision, kept per thread as the facts are: the proofs ask of the
// arguments and bases that the simplifiers meet again and again.
class ProofBalls : public PoolBallSlots<kProofLevels, kProofLevels> {
public:
    std::optional<ball::ArbBall> value(ExprId id, int level) {
        return real(static_cast<std::size_t>(level), [&] {
                   return std::make_unique<ball::MemoBalls>(pool(), kZeroBallFirstPrec << level,
                                                            ball::BallFunctions::All,
                                                            SafeHashMap<ExprId, ball::ArbBall>{});
               })
            .value(id);
    }
    // The real ball is tried first at the same level, and the complex evaluator is asked only when
    // there is none.
    std::optional<ComplexBall> complex_value(ExprId id, int level) {
        if (auto r = value(id, level)) return ComplexBall::of_real(std::move(*r));
        return complex(static_cast<std::size_t>(level), [&] {
                   return std::make_unique<ComplexBalls>(pool(), kZeroBallFirstPrec << level,
                                                         SafeHashMap<ExprId, ball::ArbBall>{});
               })
            .value(id);
    }
};
thread_local ProofBalls t_proof_balls;

ProofBalls& proof_balls(const ExprPool& pool) {
    // This must come before any lookup, because the evaluators are built over the pool the cache
    // currently holds.
    t_proof_balls.reset_for(pool);
    return t_proof_balls;
}

}  // namespace

std::optional<ball::ArbBall> proof_ball(const ExprPool& pool, ExprId c, int level) {
    return proof_balls(pool).value(c, level);
}

std::optional<ComplexBall> proof_complex_ball(const ExprPool& pool, ExprId c, int level) {
    return proof_balls(pool).complex_value(c, level);
}

bool ball_excludes_zero(const ball::ArbBall& b) { return finite(b) && excludes_zero(b); }

bool ball_off_gamma_poles(const ball::ArbBall& b) {
    if (!finite(b)) return false;
    // The ends are rounded outward, so up becomes the least integer not below the ball. If it lies
    // above hi, the ball holds no integer: [-2.7, -2.2] gives -2 > -2.2 and passes, while [-2.5,
    // -1.5] contains -2 and fails.
    MpFloat lo = b.lo_down(), hi = b.hi_up(), up(lo);
    mpfr_ceil(up.get(), lo.get());
    return mpfr_sgn(lo.get()) > 0 || mpfr_greater_p(up.get(), hi.get()) != 0;
}

}  // namespace quenlith::zero::detail
