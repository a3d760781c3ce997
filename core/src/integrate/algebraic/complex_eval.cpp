/*
 * Computes a complex double value for an expression by walking its tree with eval::Walk and the
 * hooks of ComplexPolicy. Bindings travel in an environment map that leaf consults first. A
 * RootSum sends control back into eval_in, once per root, with the root bound to its variable and
 * the nesting count raised by one. Hooks that cannot give a value return none.
 */
#include "integrate/algebraic/complex_eval.hpp"

#include "base/hash_map.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "eval/walk.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "poly/qpoly_expr.hpp"

namespace quenlith::integrate::algebraic {

using kernel::ExprId;
using kernel::ExprPool;
using C = std::complex<double>;

namespace {

// RootSums nested deeper than this, and over polynomials of higher degree,
// have no value here: the roots come from a double iteration that is only
// trusted for small degrees.
constexpr std::size_t kMaxRootSumNesting = 4;
constexpr std::int64_t kMaxRootSumDegree = 64;

// Declared ahead because ComplexPolicy::root_sum recurses through it, while its body needs the
// complete policy.
std::optional<C> eval_in(ExprId e, const SafeHashMap<ExprId, C>& env, std::size_t nesting,
                         const ExprPool& pool);

// The functions whose principal value at a complex point is read.
constexpr kernel::HeadSet kElementary{kernel::Head::Exp,  kernel::Head::Log,  kernel::Head::Sqrt, kernel::Head::Cbrt,
                                      kernel::Head::Sin,  kernel::Head::Cos,  kernel::Head::Tan,  kernel::Head::Asin,
                                      kernel::Head::Acos, kernel::Head::Atan};

// Holds references to the pool and the environment, so both must outlive it; eval_in keeps the
// policy on its own stack for a single walk.
struct ComplexPolicy {
    using Value = C;
    static constexpr bool kPredicateValues = false;
    static constexpr bool kRestrictOperands = false;
    static constexpr bool kConditionsNeedPredicate = true;

    const ExprPool& pool;
    const SafeHashMap<ExprId, C>& env;
    std::size_t nesting;

    const kernel::ExprData* node(ExprId id) { return &pool.node(id); }
    std::optional<C> leaf(ExprId id, const kernel::ExprData& d) {
        // The binding comes before the node type, so whatever id is bound takes its bound value. A
        // symbol without a binding falls to the end and has none.
        if (auto it = env.find(id); it != env.end()) return it->second;
        if (const auto* i = std::get_if<kernel::Integer>(&d)) return C(i->value.get_d(), 0.0);
        if (const auto* r = std::get_if<kernel::Rational>(&d)) return C(r->value.get_d(), 0.0);
        if (const auto* rs = std::get_if<kernel::RootSum>(&d)) return root_sum(*rs);
        return std::nullopt;
    }
    C add_zero() { return C(0.0, 0.0); }
    C add(C a, C b) { return a + b; }
    C mul_one() { return C(1.0, 0.0); }
    C mul(C a, C b) { return a * b; }
    std::optional<C> pow(C b, C e, const kernel::ExprData& exp) {
        // The exponent node is inspected, not its double value, so an integer power avoids the
        // general complex power and its branch of the logarithm.
        if (const auto* k = std::get_if<kernel::Integer>(&exp); k != nullptr && k->value.fits_sint_p())
            return std::pow(b, static_cast<int>(k->value.get_si()));
        // A general power is defined through log b, which does not exist at 0. The limit 0 is used
        // when the real part of the exponent is positive, as in 0^(1/2); 0^(-1/2) has no value.
        if (b == C(0.0, 0.0)) return e.real() > 0 ? std::optional<C>(C(0.0, 0.0)) : std::nullopt;
        return std::pow(b, e);
    }
    kernel::Head head(ExprId id) { return pool.head(id); }
    std::optional<C> func(kernel::Head h, const std::string&, std::vector<C>& args) {
        if (args.size() != 1 || !kElementary.contains(h)) return std::nullopt;
        return kernel::complex_value(h, args[0]);
    }
    kernel::Truth compare(kernel::PredicateKind, const C&, const C&) { return std::nullopt; }
    C truth_value(bool t) { return C(t ? 1.0 : 0.0, 0.0); }
    std::optional<kernel::Truth> shortcut(ExprId) { return std::nullopt; }

    std::optional<C> root_sum(const kernel::RootSum& rs) {
        // The top level runs at nesting 0, so four RootSums inside each other are evaluated and a
        // fifth is refused before its roots are sought.
        if (nesting >= kMaxRootSumNesting) return std::nullopt;
        auto p = poly::expr_to_qpoly(rs.poly, rs.var, pool);
        if (!p) return std::nullopt;
        // Trimming first keeps zero leading coefficients out of the degree test. A constant
        // polynomial has no roots to sum over and is refused.
        const QPoly q = poly::qpoly_trim(*p);
        if (poly::qpoly_degree(q) < 1 || poly::qpoly_degree(q) > kMaxRootSumDegree) return std::nullopt;
        std::vector<double> coeffs;
        for (const auto& c : q) coeffs.push_back(c.get_d());
        auto roots = poly_roots_f64(coeffs);
        if (!roots) return std::nullopt;
        // Work on a copy: the root overrides an outer binding of the same variable only within
        // this summand. For t^2 + 1 with summand t^2 the roots i and -i each add about -1, giving
        // -2.
        SafeHashMap<ExprId, C> inner = env;
        C sum(0.0, 0.0);
        for (const C& r : *roots) {
            inner.insert_or_assign(rs.var, r);
            auto v = eval_in(rs.summand, inner, nesting + 1, pool);
            // One root without a value voids the sum, since a partial sum would pass for the real
            // one.
            if (!v) return std::nullopt;
            sum += *v;
        }
        return sum;
    }
};

std::optional<C> eval_in(ExprId e, const SafeHashMap<ExprId, C>& env, std::size_t nesting,
                         const ExprPool& pool) {
    ComplexPolicy p{pool, env, nesting};
    eval::Walk<ComplexPolicy> w(p);
    return w.value(e);
}

}  // namespace

std::optional<C> eval_c64_at(ExprId e, ExprId var, C z, const ExprPool& pool) {
    // Only var is bound at the start, so another free symbol in e has no value.
    const SafeHashMap<ExprId, C> env{{var, z}};
    return eval_in(e, env, 0, pool);
}

}  // namespace quenlith::integrate::algebraic
