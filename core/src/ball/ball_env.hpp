#pragma once

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "ball/arb_ball.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/pool.hpp"

namespace quenlith::ball {

// Evaluates expressions to balls under bindings of symbols to balls.
class BallEnv {
public:
    // The functions are sin, cos, exp, log and sqrt; `inverse_trig` adds
    // tan, asin, acos and atan, which the checks of the elliptic-integral
    // output need and interval_eval does not offer.
    explicit BallEnv(std::uint32_t prec, bool inverse_trig = false) : prec_(prec), inverse_trig_(inverse_trig) {
        check_prec(prec);
    }
    void bind(kernel::ExprId symbol, ArbBall b) { bindings_.insert_or_assign(symbol, std::move(b)); }
    std::optional<ArbBall> eval(kernel::ExprId expr, const kernel::ExprPool& pool) const;
    kernel::Truth eval_condition(kernel::ExprId expr, const kernel::ExprPool& pool) const;
    std::optional<double> eval_midpoint(kernel::ExprId expr, const kernel::ExprPool& pool) const;
    std::uint32_t prec() const { return prec_; }

private:
    absl::flat_hash_map<kernel::ExprId, ArbBall> bindings_;
    std::uint32_t prec_;
    bool inverse_trig_;
};

}  // namespace quenlith::ball
