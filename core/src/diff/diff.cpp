#include "diff/diff.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "base/cancel.hpp"
#include "diff/id_slots.hpp"
#include "diff/poly_path.hpp"
#include "kernel/fold.hpp"
#include "kernel/id_map.hpp"
#include "kernel/views.hpp"
#include "primitive/primitive.hpp"
#include "zero/definedness.hpp"

namespace quenlith::diff {

using namespace kernel;

namespace {

// The rules of the steps differentiation logs itself; each states that the
// step's after-expression is the derivative of its before-expression.
constexpr std::array<std::string_view, 17> kDerivativeRules = {
    "diff_const",   "diff_identity", "diff_univariate_poly", "power_rule_n0", "power_rule_n1",   "power_rule",
    "sum_rule",     "product_rule",  "diff_piecewise",       "diff_root_sum", "diff_sqrt",       "diff_sin",
    "diff_cos",     "diff_exp",      "diff_log",             "diff_primitive_registry", "diff_forward",
};

constexpr bool listed_rule(std::string_view rule) {
    return std::find(kDerivativeRules.begin(), kDerivativeRules.end(), rule) != kDerivativeRules.end();
}

}  // namespace

bool is_derivative_rule(std::string_view rule) { return listed_rule(rule); }

namespace {

// A rule of the list, checked when the program is compiled.
struct DerivativeRule {
    RuleName name;
    consteval DerivativeRule(const char* rule) : name(RuleName::constant(rule)) {
        if (!listed_rule(name)) panic("diff: a derivative step of an unlisted rule");
    }
};

RewriteStep step(DerivativeRule rule, ExprId before, ExprId after) { return RewriteStep{rule.name, before, after, {}}; }

// Powers up to this many factors differentiate to the plain sum of their n
// products; larger ones are built by repeated squaring so that the
// derivative stays a DAG of logarithmic size.
inline constexpr unsigned long kMaxFlatNoncommutativePowerTerms = 32;

bool noncommutative_power_too_large(const mpz_class& n) {
    return mpz_sizeinbase(n.get_mpz_t(), 2) > kMaxNoncommutativePowerExponentBits;
}

// d(B^n) for a base that need not commute with its own derivative: the sum
// over i of B^i·B'·B^(n-1-i), never n·B^(n-1)·B'. A negative power is the
// positive power of B^-1, whose derivative is -B^-1·B'·B^-1.
ExprId noncommutative_power_derivative(ExprId base, ExprId dbase, const mpz_class& n, const ExprPool& pool) {
    const bool inverse = n < 0;
    const mpz_class m = inverse ? mpz_class(-n) : n;
    auto power = [&](const mpz_class& k) -> ExprId {
        if (!inverse && k == 1) return base;
        return pool.pow(base, pool.integer_big(inverse ? mpz_class(-k) : k));
    };
    auto product = [&](std::vector<ExprId> fs) { return fs.size() == 1 ? fs[0] : pool.mul(std::move(fs)); };
    if (m <= kMaxFlatNoncommutativePowerTerms) {
        const unsigned long count = m.get_ui();
        std::vector<ExprId> terms;
        for (unsigned long i = 0; i < count; ++i) {
            std::vector<ExprId> fs;
            if (inverse) {
                fs = {pool.integer(-1), power(i + 1), dbase, power(count - i)};
            } else {
                if (i > 0) fs.push_back(power(i));
                fs.push_back(dbase);
                if (count - 1 - i > 0) fs.push_back(power(count - 1 - i));
            }
            terms.push_back(product(std::move(fs)));
        }
        return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
    }
    // Left to right over the bits of m: (B^k)' gives (B^2k)' = (B^k)'·B^k +
    // B^k·(B^k)' and (B^(k+1))' = (B^k)'·B + B^k·B'.
    const ExprId dstep = inverse ? pool.mul({pool.integer(-1), power(1), dbase, power(1)}) : dbase;
    mpz_class k = 1;
    ExprId dk = dstep;
    for (long bit = static_cast<long>(mpz_sizeinbase(m.get_mpz_t(), 2)) - 2; bit >= 0; --bit) {
        const ExprId pk = power(k);
        dk = pool.add({pool.mul({dk, pk}), pool.mul({pk, dk})});
        k *= 2;
        if (mpz_tstbit(m.get_mpz_t(), static_cast<mp_bitcnt_t>(bit))) {
            const ExprId pk2 = power(k);
            dk = pool.add({pool.mul({dk, power(1)}), pool.mul({pk2, dstep})});
            k += 1;
        }
    }
    return dk;
}

// The children whose derivatives the rules read: a power's base, the values
// of a Piecewise, the summand of a RootSum, every child of a sum, product
// or function; none of a leaf.
std::vector<ExprId> rule_children(const ExprData& n) {
    switch (tag_of(n)) {
        case Tag::Add: return std::get<Add>(n).terms;
        case Tag::Mul: return std::get<Mul>(n).factors;
        case Tag::Pow: return {std::get<Pow>(n).base};
        case Tag::Func: return std::get<Func>(n).args;
        case Tag::Piecewise: {
            const auto& pw = std::get<Piecewise>(n);
            std::vector<ExprId> kids;
            for (const auto& br : pw.branches) kids.push_back(br.second);
            kids.push_back(pw.default_value);
            return kids;
        }
        case Tag::RootSum: return {std::get<RootSum>(n).summand};
        default: return {};
    }
}

// The same as the children of a fold step, read in place unless the node
// keeps them apart.
template <class T>
FoldStep<T> rule_children_step(const ExprData& n) {
    switch (tag_of(n)) {
        case Tag::Add: return FoldStep<T>::over_view(std::get<Add>(n).terms);
        case Tag::Mul: return FoldStep<T>::over_view(std::get<Mul>(n).factors);
        case Tag::Func: return FoldStep<T>::over_view(std::get<Func>(n).args);
        case Tag::Pow: return FoldStep<T>::over_view({&std::get<Pow>(n).base, 1});
        case Tag::RootSum: return FoldStep<T>::over_view({&std::get<RootSum>(n).summand, 1});
        default: return FoldStep<T>::over(rule_children(n));
    }
}

// The bound of the depth of the rule walk, and the place where a long
// differentiation answers Ctrl-C.
auto rule_stack_guard(std::optional<DiffError>& error) {
    return [&error](std::size_t depth) {
        poll_cancel();
        if (depth <= kMaxDiffDepth) return true;
        error = DiffError::too_deep();
        return false;
    };
}

// The registry's forward rule of a one-argument head, with the argument's
// derivative as it stands: the chain rule's product.
ExprId registry_chain(Head head, ExprId u, ExprId du, ExprId var, const ExprPool& pool) {
    const primitive::Primitive* p = primitive::PrimitiveRegistry::shared().find(head, head_name(head));
    std::optional<ExprId> d;
    if (p != nullptr)
        d = p->diff_forward_with(std::span<const ExprId>(&u, 1), var, pool,
                                 [du](ExprId) -> std::optional<ExprId> { return du; });
    if (!d) panic("diff: a built-in head without its derivative rule");
    return *d;
}

// The registry's reverse rule of a one-argument head: what the adjoint of
// the application passes on to its argument.
ExprId registry_adjoint(Head head, ExprId u, ExprId adjoint, const ExprPool& pool) {
    const primitive::Primitive* p = primitive::PrimitiveRegistry::shared().find(head, head_name(head));
    std::optional<std::vector<ExprId>> a;
    if (p != nullptr) a = p->diff_reverse(std::span<const ExprId>(&u, 1), adjoint, pool);
    if (!a || a->size() != 1) panic("diff: a built-in head without its adjoint rule");
    return (*a)[0];
}

// ---- Symbolic differentiation -----------------------------------------

class Symbolic {
public:
    // With `constants`, every node free of var is a constant whose
    // derivative is 0: the rules would build f'(c)·0 for a constant f(c),
    // which has no value where f' has a pole at c (asin(1), sqrt(0)), and
    // refuse a constant whose function they cannot differentiate.
    Symbolic(ExprId var, const ExprPool& pool, bool constants = false)
        : var_(var), pool_(pool), poly_(var, pool), constants_(constants) {}

    std::expected<ExprId, DiffError> run(ExprId root) {
        auto expand = [this](ExprId e, const ExprData& node) { return start(e, node); };
        auto combine = [this](ExprId e, const ExprData& node, std::span<const ExprId> ds) {
            return finish(e, node, ds);
        };
        if (!fold_into<ExprId>(root, pool_, memo_, expand, combine, rule_stack_guard(error_), Stacking::Every))
            return std::unexpected(std::move(*error_));
        return memo_.at(root);
    }

    // The steps in the order they were taken, each made once in a log of
    // its final size.
    DerivationLog take_log() {
        DerivationLog log;
        log.reserve(steps_.size());
        for (const Taken& t : steps_) {
            RewriteStep& s = log.emplace_back();
            s.rule = t.rule;
            s.before = t.before;
            s.after = t.after;
        }
        steps_.clear();
        return log;
    }

private:
    ExprId var_;
    const ExprPool& pool_;
    SlotMemo<ExprId> memo_;
    std::optional<DiffError> error_;
    SafeHashMap<ExprId, ExprId> simplified_;
    // A step as it is taken: a log of whole steps would move every step
    // each time it grows.
    struct Taken {
        RuleName rule;
        ExprId before, after;
    };
    std::vector<Taken> steps_;
    PolyFastPath poly_;
    std::optional<zero::DefinednessDecider> defined_;
    // The product rule's lists, kept from node to node.
    std::vector<ExprId> terms_, others_;
    bool constants_;
    kernel::FreeMemo free_;

    ExprId done(ExprId e, ExprId d, DerivativeRule rule) {
        steps_.push_back(Taken{rule.name, e, d});
        return d;
    }
    std::nullopt_t fail(DiffError e) {
        error_ = std::move(e);
        return std::nullopt;
    }
    // Leaves finish at once; compound nodes queue their children.
    FoldStep<ExprId> start(ExprId e, const ExprData& node) {
        const Tag tag = tag_of(node);
        if (constants_ && tag != Tag::Symbol && kernel::free_of(pool_, e, var_, kernel::Through::Every, kernel::Binders::Respect, free_))
            return FoldStep<ExprId>::of(done(e, pool_.integer(0), "diff_const"));
        // Only sums, products and powers can be integer polynomials in the
        // variable; every other node would only fill the estimate's memo.
        if (tag == Tag::Add || tag == Tag::Mul || tag == Tag::Pow) {
            if (auto d = poly_.try_derivative(e)) return FoldStep<ExprId>::of(done(e, *d, "diff_univariate_poly"));
        }
        switch (tag) {
            case Tag::Symbol:
                if (e == var_) return FoldStep<ExprId>::of(done(e, pool_.integer(1), "diff_identity"));
                return FoldStep<ExprId>::of(done(e, pool_.integer(0), "diff_const"));
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float:
            case Tag::Predicate:
            case Tag::Forall:
            case Tag::Exists: return FoldStep<ExprId>::of(done(e, pool_.integer(0), "diff_const"));
            case Tag::BigO: return FoldStep<ExprId>::of(fail(DiffError::landau_term()));
            case Tag::Pow: {
                const auto& p = std::get<Pow>(node);
                auto n = as_rational(pool_, p.exp);
                if (!n) return FoldStep<ExprId>::of(fail(DiffError::non_integer_exponent()));
                // A fractional power of a base that may not commute with its
                // derivative has no closed-form derivative.
                if (!pool_.is_commutative(p.base)) {
                    if (n->get_den() != 1) return FoldStep<ExprId>::of(fail(DiffError::non_integer_exponent()));
                    if (noncommutative_power_too_large(n->get_num()))
                        return FoldStep<ExprId>::of(fail(DiffError::noncommutative_power_too_large()));
                }
                if (*n == 0) return FoldStep<ExprId>::of(done(e, pool_.integer(0), "power_rule_n0"));
                break;
            }
            default: break;
        }
        return rule_children_step<ExprId>(node);
    }

    // `ds` are the derivatives of the node's rule_children, in their order.
    std::optional<ExprId> finish(ExprId e, const ExprData& node, std::span<const ExprId> ds) {
        switch (tag_of(node)) {
            case Tag::Add: return done(e, pool_.add(ds), "sum_rule");
            case Tag::Mul: {
                const auto& fs = std::get<Mul>(node).factors;
                // A non-commutative product keeps each factor's derivative at
                // the factor's own position.
                const bool commutative = pool_.is_commutative(e);
                terms_.resize(fs.size());
                for (std::size_t i = 0; i < fs.size(); ++i) {
                    ExprId di = ds[i];
                    if (fs.size() == 1) {
                        terms_[i] = di;
                    } else if (!commutative) {
                        others_.assign(fs.begin(), fs.end());
                        others_[i] = di;
                        terms_[i] = pool_.mul(std::span<const ExprId>(others_));
                    } else if (fs.size() == 2) {
                        // Most products have two factors: the rest is the other one.
                        terms_[i] = pool_.mul({di, fs[1 - i]});
                    } else {
                        others_.clear();
                        for (std::size_t j = 0; j < fs.size(); ++j)
                            if (j != i) others_.push_back(fs[j]);
                        terms_[i] = pool_.mul({di, pool_.mul(std::span<const ExprId>(others_))});
                    }
                }
                const std::span<const ExprId> ts(terms_);
                ExprId r = ts.empty() ? pool_.integer(0) : (ts.size() == 1 ? ts[0] : pool_.add(ts));
                return done(e, r, "product_rule");
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(node);
                mpq_class n = *as_rational(pool_, p.exp);
                ExprId db = ds[0];
                if (n == 1) return done(e, db, "power_rule_n1");
                if (!pool_.is_commutative(p.base))
                    return done(e, noncommutative_power_derivative(p.base, db, n.get_num(), pool_), "power_rule");
                ExprId nn = pool_.number(n);
                ExprId nm1 = pool_.number(n - 1);
                return done(e, pool_.mul({nn, pool_.pow(p.base, nm1), db}), "power_rule");
            }
            case Tag::Func: {
                auto r = finish_func(e, std::get<Func>(node), ds);
                if (r && constant_arguments(e, ds) && !has_value(*r) && has_value(e)) {
                    // A function of constants is a constant, and where it has
                    // a value its derivative is 0: the chain rule writes 0
                    // times the outer derivative at the constant, which has
                    // none at a branch point (acos'(-1) = -1/sqrt(1 - 1), in
                    // 2/sqrt(pi) with pi = acos(-1)), and a second derivative
                    // of erf would hold 0·0^(-1/2).
                    steps_.pop_back();
                    return done(e, pool_.integer(0), "diff_const");
                }
                return r;
            }
            case Tag::Piecewise: {
                const auto& pw = std::get<Piecewise>(node);
                std::vector<std::pair<ExprId, ExprId>> br;
                for (std::size_t i = 0; i < pw.branches.size(); ++i) br.emplace_back(pw.branches[i].first, ds[i]);
                return done(e, pool_.piecewise(std::move(br), ds.back()), "diff_piecewise");
            }
            case Tag::RootSum: {
                const auto& rs = std::get<RootSum>(node);
                return done(e, pool_.root_sum(rs.poly, rs.var, ds[0]), "diff_root_sum");
            }
            default: break;
        }
        panic("diff: unexpected node kind on the rule stack");
    }

    // Arguments free of var whose derivatives are 0 as they stand: sqrt(x - x)
    // is no constant of the rules, and has no derivative.
    bool constant_arguments(ExprId e, std::span<const ExprId> ds) {
        return !ds.empty() &&
               std::all_of(ds.begin(), ds.end(), [this](ExprId d) { return kernel::is_integer_zero(pool_, d); }) &&
               kernel::free_of(pool_, e, var_, kernel::Through::Every, kernel::Binders::Respect, free_);
    }
    bool has_value(ExprId e) {
        if (!defined_) defined_.emplace(pool_);
        return defined_->has_value(e);
    }

    std::optional<ExprId> finish_func(ExprId e, const Func& fn, std::span<const ExprId> ds) {
        if (fn.args.size() == 1) {
            const ExprId u = fn.args[0];
            const ExprId du = ds[0];
            // The registry's rules with the argument's derivative as it
            // stands, each logged under a step of its own.
            switch (const Head head = pool_.head(e)) {
                case Head::Sqrt: return done(e, registry_chain(head, u, du, var_, pool_), "diff_sqrt");
                case Head::Sin: return done(e, registry_chain(head, u, du, var_, pool_), "diff_sin");
                case Head::Cos: return done(e, registry_chain(head, u, du, var_, pool_), "diff_cos");
                case Head::Exp: return done(e, registry_chain(head, u, du, var_, pool_), "diff_exp");
                // u'·u^-1, where the registry's rule has u^-1·u': the order
                // stays for factors that do not commute.
                case Head::Log: return done(e, pool_.mul({du, pool_.pow(u, pool_.integer(-1))}), "diff_log");
                default: break;
            }
        }
        // The registry's rule needs the simplified derivative of each
        // argument; those computed here are reused, so nested functions cost
        // one simplification per argument instead of a fresh differentiation.
        primitive::ArgDiff arg_diff = [this](ExprId u) -> std::optional<ExprId> {
            if (auto it = simplified_.find(u); it != simplified_.end()) return it->second;
            std::optional<ExprId> r;
            if (const ExprId* du = memo_.find(u)) {
                r = then_simplify(DerivedResult{*du, {}}, pool_).value;
            } else {
                auto full = diff(u, var_, pool_);
                if (!full) return std::nullopt;
                r = full->value;
            }
            simplified_.emplace(u, *r);
            return r;
        };
        auto r = primitive::PrimitiveRegistry::shared().diff_forward_with(pool_.head(e), fn.name, fn.args, var_, pool_,
                                                                          arg_diff);
        if (!r) return fail(DiffError::unknown_function(fn.name));
        return done(e, *r, "diff_primitive_registry");
    }
};

// ---- Forward mode -------------------------------------------------------

struct Dual {
    ExprId v;
    ExprId d;
};

class Forward {
public:
    // `constants` as for Symbolic.
    Forward(ExprId var, const ExprPool& pool, bool constants = false)
        : var_(var), pool_(pool), constants_(constants) {}

    std::expected<Dual, DiffError> run(ExprId root) {
        auto expand = [this](ExprId e, const ExprData& node) { return start(e, node); };
        auto combine = [this](ExprId e, const ExprData& node, std::span<const Dual> cs) { return finish(e, node, cs); };
        if (!fold_into<Dual>(root, pool_, memo_, expand, combine, rule_stack_guard(error_), Stacking::Every))
            return std::unexpected(std::move(*error_));
        return memo_.at(root);
    }

private:
    ExprId var_;
    const ExprPool& pool_;
    IdMap<Dual> memo_;
    std::optional<DiffError> error_;
    bool constants_;
    kernel::FreeMemo free_;

    ExprId add2(ExprId a, ExprId b) const { return pool_.add({a, b}); }

    FoldStep<Dual> start(ExprId e, const ExprData& node) {
        if (constants_ && tag_of(node) != Tag::Symbol &&
            kernel::free_of(pool_, e, var_, kernel::Through::Every, kernel::Binders::Respect, free_))
            return FoldStep<Dual>::of(Dual{e, pool_.integer(0)});
        switch (tag_of(node)) {
            case Tag::Symbol: return FoldStep<Dual>::of(Dual{e, pool_.integer(e == var_ ? 1 : 0)});
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float:
            case Tag::Predicate:
            case Tag::Forall:
            case Tag::Exists: return FoldStep<Dual>::of(Dual{e, pool_.integer(0)});
            case Tag::BigO: return FoldStep<Dual>::of(fail(DiffError::landau_term()));
            case Tag::Pow: {
                const auto& p = std::get<Pow>(node);
                auto parts = leaf_rational_parts(pool_, p.exp);
                if (!parts) return FoldStep<Dual>::of(fail(DiffError::forward_non_integer_exponent()));
                // As in symbolic mode: no fractional power of a base that may
                // not commute with its derivative.
                if (!pool_.is_commutative(p.base)) {
                    if (parts->second && *parts->second != 1)
                        return FoldStep<Dual>::of(fail(DiffError::forward_non_integer_exponent()));
                    if (noncommutative_power_too_large(parts->first))
                        return FoldStep<Dual>::of(fail(DiffError::noncommutative_power_too_large()));
                }
                break;
            }
            case Tag::Func: {
                const auto& fn = std::get<Func>(node);
                if (fn.args.size() != 1) return FoldStep<Dual>::of(fail(DiffError::forward_unknown_function(fn.name)));
                break;
            }
            default: break;
        }
        // A function outside the six is refused after its argument, so that
        // the first error in depth-first order is the one reported.
        return rule_children_step<Dual>(node);
    }

    std::nullopt_t fail(DiffError e) {
        error_ = std::move(e);
        return std::nullopt;
    }
    // `cs` are the pairs of the node's rule_children, in their order.
    std::optional<Dual> finish(ExprId e, const ExprData& node, std::span<const Dual> cs);
};

std::optional<Dual> Forward::finish(ExprId e, const ExprData& node, std::span<const Dual> cs) {
    const ExprId zero = pool_.integer(0), one = pool_.integer(1);
    switch (tag_of(node)) {
        case Tag::Add: {
            ExprId v = zero, dd = zero;
            for (const Dual& c : cs) {
                v = add2(v, c.v);
                dd = add2(dd, c.d);
            }
            return Dual{v, dd};
        }
        case Tag::Mul: {
            const bool commutative = pool_.is_commutative(e);
            ExprId P = one, Q = zero;
            for (const Dual& c : cs) {
                // In a non-commutative product the derivative of the earlier
                // factors stays on the left of the new factor.
                ExprId tail = commutative ? pool_.mul({c.v, Q}) : pool_.mul({Q, c.v});
                ExprId nq = add2(pool_.mul({P, c.d}), tail);
                P = pool_.mul({P, c.v});
                Q = nq;
            }
            return Dual{P, Q};
        }
        case Tag::Pow: {
            const auto& p = std::get<Pow>(node);
            const Dual b = cs[0];
            auto parts = *leaf_rational_parts(pool_, p.exp);
            mpq_class q = parts.second ? mpq_class(parts.first, *parts.second) : mpq_class(parts.first);
            q.canonicalize();
            if (!parts.second && q == 0) return Dual{one, zero};
            if (!parts.second && q == 1) return b;
            if (!pool_.is_commutative(b.v))
                return Dual{pool_.pow(b.v, pool_.number(q)),
                            noncommutative_power_derivative(b.v, b.d, q.get_num(), pool_)};
            ExprId n = pool_.number(q);
            ExprId nm1 = pool_.number(q - 1);
            return Dual{pool_.pow(b.v, n), pool_.mul({n, pool_.pow(b.v, nm1), b.d})};
        }
        case Tag::Func: {
            const auto& fn = std::get<Func>(node);
            const Dual u = cs[0];
            auto f1 = [&](Head h, ExprId a) { return pool_.func(h, {a}); };
            Dual r{};
            switch (const Head head = pool_.head(e)) {
                case Head::Sin:
                case Head::Cos:
                case Head::Exp: {
                    // The value first: the nodes keep the order they were made in.
                    const ExprId v = f1(head, u.v);
                    r = {v, registry_chain(head, u.v, u.d, var_, pool_)};
                    break;
                }
                // Not the registry's rules: here atan's 1 + u^2 is made before
                // its value and sqrt's -1 before 2·sqrt(u) (pow's arguments
                // are evaluated right to left), the registry's after, and in a
                // fresh pool the order of ids is that of a product's factors;
                // its log rule writes u^-1·u', another product where the
                // factors do not commute.
                case Head::Log: r = {f1(Head::Log, u.v), pool_.mul({u.d, pool_.pow(u.v, pool_.integer(-1))})}; break;
                case Head::Sqrt: {
                    ExprId sv = f1(Head::Sqrt, u.v);
                    r = {sv, pool_.mul({u.d, pool_.pow(pool_.mul({pool_.integer(2), sv}), pool_.integer(-1))})};
                    break;
                }
                case Head::Atan: {
                    ExprId den = add2(one, pool_.pow(u.v, pool_.integer(2)));
                    r = {f1(Head::Atan, u.v), pool_.mul({u.d, pool_.pow(den, pool_.integer(-1))})};
                    break;
                }
                default: return fail(DiffError::forward_unknown_function(fn.name));
            }
            return r;
        }
        case Tag::Piecewise: {
            const auto& pw = std::get<Piecewise>(node);
            std::vector<std::pair<ExprId, ExprId>> vb, db;
            for (std::size_t i = 0; i < pw.branches.size(); ++i) {
                const ExprId c = pw.branches[i].first;
                vb.emplace_back(c, cs[i].v);
                db.emplace_back(c, cs[i].d);
            }
            const Dual dflt = cs.back();
            return Dual{pool_.piecewise(std::move(vb), dflt.v), pool_.piecewise(std::move(db), dflt.d)};
        }
        case Tag::RootSum: {
            const auto& rs = std::get<RootSum>(node);
            const Dual f = cs[0];
            return Dual{pool_.root_sum(rs.poly, rs.var, f.v), pool_.root_sum(rs.poly, rs.var, f.d)};
        }
        default: break;
    }
    panic("diff_forward: unexpected node kind on the rule stack");
}

}  // namespace

namespace {

std::expected<DerivedResult, DiffError> diff_by(ExprId expr, ExprId var, const ExprPool& pool, bool constants) {
    Symbolic s(var, pool, constants);
    auto r = s.run(expr);
    if (!r) return std::unexpected(std::move(r.error()));
    return then_simplify(DerivedResult{*r, s.take_log()}, pool);
}

std::expected<DerivedResult, DiffError> diff_forward_by(ExprId expr, ExprId var, const ExprPool& pool,
                                                        bool constants);

// Errors that a part free of the variable can cause on its own.
bool constant_may_cause(const DiffError& e) {
    switch (e.kind) {
        case DiffErrorKind::UnknownFunction:
        case DiffErrorKind::NonIntegerExponent:
        case DiffErrorKind::ForwardUnknownFunction:
        case DiffErrorKind::ForwardNonIntegerExponent: return true;
        default: return false;
    }
}

// The rules' derivative, unless it has no value or a constant part stopped
// them: then the one that takes every part free of var for a constant, and
// NoValue when that has none either (sqrt(x - x), whose argument is 0 where
// sqrt has no derivative) or the expression itself has none.
template <class Run>
std::expected<DerivedResult, DiffError> defined_derivative(ExprId expr, const ExprPool& pool, Run run) {
    // The rules first: the decision may intern nodes of its own, which would
    // move the ids, and so the order of terms, of the derivative.
    auto first = run(false);
    zero::DefinednessDecider defined(pool);
    if (!defined.has_value(expr)) return std::unexpected(DiffError::no_value());
    if (first ? defined.has_value(first->value) : !constant_may_cause(first.error())) return first;
    auto again = run(true);
    if (!again) return first ? std::unexpected(std::move(again.error())) : first;
    if (!defined.has_value(again->value)) return std::unexpected(DiffError::no_value());
    return again;
}

}  // namespace

std::expected<DerivedResult, DiffError> diff(ExprId expr, ExprId var, const ExprPool& pool) {
    return diff_by(expr, var, pool, false);
}

std::expected<DerivedResult, DiffError> diff_defined(ExprId expr, ExprId var, const ExprPool& pool) {
    return defined_derivative(expr, pool, [&](bool constants) { return diff_by(expr, var, pool, constants); });
}

std::expected<DerivedResult, DiffError> diff_forward_defined(ExprId expr, ExprId var, const ExprPool& pool) {
    return defined_derivative(expr, pool, [&](bool constants) { return diff_forward_by(expr, var, pool, constants); });
}

primitive::ArgDiff full_arg_diff(ExprId var, const ExprPool& pool) {
    return [var, &pool](ExprId u) -> std::optional<ExprId> {
        auto r = diff(u, var, pool);
        if (!r) return std::nullopt;
        return r->value;
    };
}

std::expected<DerivedResult, DiffError> diff_forward(ExprId expr, ExprId var, const ExprPool& pool) {
    return diff_forward_by(expr, var, pool, false);
}

namespace {

std::expected<DerivedResult, DiffError> diff_forward_by(ExprId expr, ExprId var, const ExprPool& pool,
                                                        bool constants) {
    Forward f(var, pool, constants);
    auto r = f.run(expr);
    if (!r) return std::unexpected(std::move(r.error()));
    DerivedResult simp = then_simplify(DerivedResult{r->d, {}}, pool);
    DerivedResult out{simp.value, {}};
    push_step(out.steps, step("diff_forward", expr, simp.value));
    for (auto& s : simp.steps) out.steps.push_back(std::move(s));
    return out;
}

}  // namespace

// ---- Reverse mode -------------------------------------------------------

namespace {

// The children symbolic differentiation enters, in its own order, as a fold
// step; none for a node it refuses whatever the variable (a Landau term, a
// symbolic exponent). A power with exponent 0 has none: its derivative is 0
// without looking at the base.
template <class T>
std::optional<FoldStep<T>> diff_children_step(const ExprPool& pool, ExprId e) {
    const ExprData& n = pool.node(e);
    switch (tag_of(n)) {
        case Tag::BigO: return std::nullopt;
        case Tag::Pow: {
            auto q = as_rational(pool, std::get<Pow>(n).exp);
            if (!q) return std::nullopt;
            if (*q == 0) return FoldStep<T>::over_view({});
            break;
        }
        default: break;
    }
    return rule_children_step<T>(n);
}

bool diff_children(const ExprPool& pool, ExprId e, std::vector<ExprId>& kids) {
    kids.clear();
    auto s = diff_children_step<std::uint8_t>(pool, e);
    if (!s) return false;
    const std::span<const ExprId> named = s->kids();
    kids.assign(named.begin(), named.end());
    return true;
}

// Whether symbolic differentiation of `expr` stays within its depth bound
// and meets none of the nodes it refuses whatever the variable. No node of
// its walk lies deeper than the longest root-to-leaf path, which therefore
// bounds it. `reached` gets the symbols the derivative depends on.
bool diff_walk_is_clean(ExprId expr, const ExprPool& pool, SafeHashSet<ExprId>& reached) {
    // The length in edges of the longest path down from each node.
    auto expand = [&](ExprId e, const ExprData&) {
        auto s = diff_children_step<std::size_t>(pool, e);
        if (!s) return FoldStep<std::size_t>::of(std::nullopt);
        if (is_symbol(pool, e)) reached.insert(e);
        return std::move(*s);
    };
    auto combine = [&](ExprId, const ExprData&, std::span<const std::size_t> below) -> std::optional<std::size_t> {
        const std::size_t w = below.empty() ? 0 : 1 + *std::max_element(below.begin(), below.end());
        if (w + 1 > kMaxDiffDepth) return std::nullopt;
        return w;
    };
    IdMap<std::size_t> memo;
    return fold_into<std::size_t>(expr, pool, memo, expand, combine, [](std::size_t) { return true; });
}

// The gradient as one symbolic derivative per variable: what reverse mode
// falls back on wherever symbolic differentiation would report an error, so
// that the error reported is the one of the first variable that has it.
std::expected<std::vector<ExprId>, DiffError> grad_by_diff(ExprId expr, std::span<const ExprId> vars,
                                                           const ExprPool& pool) {
    std::vector<ExprId> out;
    SafeHashMap<ExprId, ExprId> done;
    for (ExprId v : vars) {
        if (auto it = done.find(v); it != done.end()) {
            out.push_back(it->second);
            continue;
        }
        auto r = diff(expr, v, pool);
        if (!r) return std::unexpected(std::move(r.error()));
        done.emplace(v, r->value);
        out.push_back(r->value);
    }
    return out;
}

// The functions whose adjoint rule the reverse mode has.
constexpr HeadSet kReverseTable{Head::Sin, Head::Cos, Head::Exp, Head::Log, Head::Tan, Head::Sqrt, Head::Atan};

// Reverse mode proper; none when some part of the expression needs the
// symbolic derivative's verdict instead.
std::optional<std::vector<ExprId>> grad_by_adjoints(ExprId expr, std::span<const ExprId> vars,
                                                    const SafeHashSet<ExprId>& reached,
                                                    const ExprPool& pool) {
    auto simplify_value = [&](ExprId e) { return then_simplify(DerivedResult{e, {}}, pool).value; };
    auto add2 = [&](ExprId a, ExprId b) { return pool.add({a, b}); };

    // Which nodes pass their adjoint on by the table; the rest are handed to
    // symbolic differentiation as a whole.
    auto table_children = [&](ExprId e, std::vector<ExprId>& kids) -> bool {
        const ExprData& n = pool.node(e);
        switch (tag_of(n)) {
            case Tag::Func: {
                const auto& f = std::get<Func>(n);
                if (f.args.size() != 1 || !kReverseTable.contains(pool.head(e))) return false;
                kids = f.args;
                return true;
            }
            case Tag::Piecewise:
            case Tag::RootSum:
            case Tag::BigO: return false;
            // Sums, products, powers (b^0 passing nothing on) and leaves as
            // differentiation enters them.
            default: return diff_children(pool, e, kids);
        }
    };

    SafeHashSet<ExprId> opaque;
    const std::vector<ExprId> order = post_order_list(expr, pool, [&](ExprId id, const ExprData&) {
        std::vector<ExprId> kids;
        if (!table_children(id, kids)) {
            opaque.insert(id);
            kids.clear();
        }
        return kids;
    });

    // A requested id that is no symbol is a constant to differentiation; its
    // entry is the symbolic derivative, not the adjoint of that subexpression.
    std::vector<ExprId> symbols;
    {
        SafeHashSet<ExprId> seen;
        for (ExprId v : vars)
            if (is_symbol(pool, v) && seen.insert(v).second) symbols.push_back(v);
    }

    SafeHashMap<ExprId, ExprId> adj;
    std::vector<ExprId> others;  // a product's other factors, kept from node to node
    auto contribute = [&](ExprId c, ExprId v) {
        auto it = adj.find(c);
        if (it == adj.end()) {
            adj.emplace(c, v);
        } else {
            it->second = add2(it->second, v);
        }
    };
    adj.emplace(expr, pool.integer(1));
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const ExprId e = *it;
        auto ai = adj.find(e);
        if (ai == adj.end()) continue;
        const ExprId A = ai->second;
        const ExprData& n = pool.node(e);
        if (opaque.contains(e)) {
            // The chain rule through the whole node: A * d(e)/d(v) for every
            // requested symbol. Where differentiation refuses the node for a
            // variable, it refuses the whole expression.
            for (ExprId v : symbols) {
                auto r = diff(e, v, pool);
                if (!r) return std::nullopt;
                if (reached.contains(v)) contribute(v, pool.mul({A, r->value}));
            }
            continue;
        }
        switch (tag_of(n)) {
            case Tag::Add:
                for (ExprId t : std::get<Add>(n).terms) contribute(t, A);
                break;
            case Tag::Mul: {
                const auto& fs = std::get<Mul>(n).factors;
                for (std::size_t i = 0; i < fs.size(); ++i) {
                    ExprId R;
                    if (fs.size() == 1) {
                        R = pool.integer(1);
                    } else if (fs.size() == 2) {
                        R = fs[1 - i];
                    } else {
                        others.clear();
                        for (std::size_t j = 0; j < fs.size(); ++j)
                            if (j != i) others.push_back(fs[j]);
                        R = pool.mul(std::span<const ExprId>(others));
                    }
                    contribute(fs[i], pool.mul({A, R}));
                }
                break;
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(n);
                mpq_class q = *as_rational(pool, p.exp);
                if (q == 0) break;
                if (q == 1) {
                    contribute(p.base, A);
                    break;
                }
                contribute(p.base, pool.mul({A, p.exp, pool.pow(p.base, pool.number(q - 1))}));
                break;
            }
            case Tag::Func: {
                const auto& f = std::get<Func>(n);
                const ExprId u = f.args[0];
                const Head head = pool.head(e);
                if (head == Head::Sin || head == Head::Exp || head == Head::Log) {
                    contribute(u, registry_adjoint(head, u, A, pool));
                    break;
                }
                // Forms of their own, where the registry's rules differ:
                // A·(-1·sin(u)) is a nested product, tan' is cos(u)^-2, not
                // 1 + tan(u)^2, and the -1 of sqrt's and atan's factors is
                // made before the rest of them (pow's arguments are
                // evaluated right to left), the registry's after: in a fresh
                // pool the ids, and so the order of factors, would differ.
                ExprId L;
                switch (head) {
                    case Head::Cos: L = pool.mul({pool.integer(-1), pool.func(kernel::Head::Sin, {u})}); break;
                    case Head::Tan: L = pool.pow(pool.func(kernel::Head::Cos, {u}), pool.integer(-2)); break;
                    case Head::Sqrt:
                        L = pool.pow(pool.mul({pool.integer(2), pool.func(kernel::Head::Sqrt, {u})}), pool.integer(-1));
                        break;
                    default: L = pool.pow(add2(pool.integer(1), pool.pow(u, pool.integer(2))), pool.integer(-1));
                }
                contribute(u, pool.mul({A, L}));
                break;
            }
            default: break;
        }
    }
    std::vector<ExprId> out;
    SafeHashMap<ExprId, ExprId> entry;
    for (ExprId v : vars) {
        auto [it, fresh] = entry.try_emplace(v, ExprId{});
        if (fresh) {
            if (!is_symbol(pool, v)) {
                auto r = diff(expr, v, pool);
                if (!r) return std::nullopt;
                it->second = r->value;
            } else {
                auto a = adj.find(v);
                it->second = a == adj.end() || !reached.contains(v) ? pool.integer(0) : simplify_value(a->second);
            }
        }
        out.push_back(it->second);
    }
    return out;
}

}  // namespace

std::expected<std::vector<ExprId>, DiffError> grad(ExprId expr, std::span<const ExprId> vars, const ExprPool& pool) {
    if (vars.empty()) return std::vector<ExprId>{};
    // One adjoint cannot carry factors on both sides, so non-commutative
    // input is differentiated symbolically, one variable at a time. So is
    // input that symbolic differentiation refuses: the gradient's answer is
    // always the derivative's, error included.
    SafeHashSet<ExprId> reached;
    if (!pool.is_commutative(expr) || !diff_walk_is_clean(expr, pool, reached)) return grad_by_diff(expr, vars, pool);
    if (auto r = grad_by_adjoints(expr, vars, reached, pool)) return std::move(*r);
    return grad_by_diff(expr, vars, pool);
}

std::expected<std::vector<ExprId>, DiffError> grad_defined(ExprId expr, std::span<const ExprId> vars,
                                                           const ExprPool& pool) {
    auto g = grad(expr, vars, pool);
    zero::DefinednessDecider defined(pool);
    if (!defined.has_value(expr)) return std::unexpected(DiffError::no_value());
    if (!g && !constant_may_cause(g.error())) return g;
    if (g && std::all_of(g->begin(), g->end(), [&](ExprId d) { return defined.has_value(d); })) return g;
    // A part without a value or a refusal: each partial derivative as diff
    // gives it where that has a value.
    std::vector<ExprId> out;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (g && defined.has_value((*g)[i])) {
            out.push_back((*g)[i]);
            continue;
        }
        auto d = diff_defined(expr, vars[i], pool);
        if (!d) return std::unexpected(std::move(d.error()));
        out.push_back(d->value);
    }
    return out;
}

}  // namespace quenlith::diff
