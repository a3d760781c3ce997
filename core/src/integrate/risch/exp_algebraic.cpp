#include "integrate/risch/exp_algebraic.hpp"

#include <cmath>
#include <variant>

#include "integrate/risch/walk.hpp"

namespace quenlith::integrate::risch {

using kernel::ExprId;
using kernel::ExprPool;

std::optional<double> eval_f64_at(ExprId e, ExprId var, double t, const ExprPool& pool) {
    using Step = FoldStep<double>;
    auto expand = [&](ExprId id, const kernel::ExprData& d) -> Step {
        if (id == var) return Step::of(t);
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Integer: return Step::of(std::get<kernel::Integer>(d).value.get_d());
            case kernel::Tag::Rational: return Step::of(std::get<kernel::Rational>(d).value.get_d());
            case kernel::Tag::Add: return Step::over(std::get<kernel::Add>(d).terms);
            case kernel::Tag::Mul: return Step::over(std::get<kernel::Mul>(d).factors);
            case kernel::Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                return Step::over({p.base, p.exp});
            }
            case kernel::Tag::Func: {
                const auto& f = std::get<kernel::Func>(d);
                if (f.args.size() == 1 && (f.name == "exp" || f.name == "log" || f.name == "sqrt" || f.name == "cbrt"))
                    return Step::over(f.args);
                return Step::of(std::nullopt);
            }
            default: return Step::of(std::nullopt);
        }
    };
    auto combine = [&](ExprId, const kernel::ExprData& d, std::span<const double> v) -> std::optional<double> {
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Add: {
                double s = 0.0;
                for (double x : v) s += x;
                return s;
            }
            case kernel::Tag::Mul: {
                double s = 1.0;
                for (double x : v) s *= x;
                return s;
            }
            case kernel::Tag::Pow: return std::pow(v[0], v[1]);
            case kernel::Tag::Func: {
                const std::string& name = std::get<kernel::Func>(d).name;
                if (name == "exp") return std::exp(v[0]);
                if (name == "log") return std::log(v[0]);
                if (name == "sqrt") return std::sqrt(v[0]);
                return std::cbrt(v[0]);
            }
            default: return std::nullopt;
        }
    };
    return fold_once<double>(e, pool, expand, combine);
}

}  // namespace quenlith::integrate::risch
