#include "kernel/eval_const.hpp"

#include <absl/container/flat_hash_map.h>

#include <cmath>

namespace quenlith::kernel {

std::optional<mpq_class> const_rational(ExprId expr, const ExprPool& pool) {
    const ExprData& d = pool.node(expr);
    if (const auto* i = std::get_if<Integer>(&d)) return mpq_class(i->value);
    if (const auto* q = std::get_if<Rational>(&d)) return q->value;
    return std::nullopt;
}

std::optional<double> const_f64(ExprId expr, const ExprPool& pool) {
    const ExprData& d = pool.node(expr);
    if (const auto* i = std::get_if<Integer>(&d)) return mpz_get_d(i->value.get_mpz_t());
    if (const auto* q = std::get_if<Rational>(&d)) {
        double n = mpz_get_d(q->value.get_num_mpz_t());
        double m = mpz_get_d(q->value.get_den_mpz_t());
        if (std::isinf(n) || std::isinf(m)) {
            // Converting the parts apart would give inf/inf; round the value.
            MpFloat t(53);
            mpfr_set_q(t.get(), q->value.get_mpq_t(), MPFR_RNDN);
            return t.to_double();
        }
        return n / m;
    }
    if (const auto* f = std::get_if<Float>(&d)) return f->value.to_double();
    return std::nullopt;
}

namespace {

// Exact comparison of two number nodes: -1, 0, 1, or nullopt when either is
// not a number; `unordered` is set when a NaN takes part.
std::optional<int> compare_numbers(const ExprData& a, const ExprData& b, bool& unordered) {
    unordered = false;
    const auto* fa = std::get_if<Float>(&a);
    const auto* fb = std::get_if<Float>(&b);
    auto exact = [](const ExprData& d) -> std::optional<mpq_class> {
        if (const auto* i = std::get_if<Integer>(&d)) return mpq_class(i->value);
        if (const auto* q = std::get_if<Rational>(&d)) return q->value;
        return std::nullopt;
    };
    if (fa != nullptr && fb != nullptr) {
        if (fa->value.is_nan() || fb->value.is_nan()) {
            unordered = true;
            return 0;
        }
        int c = mpfr_cmp(fa->value.get(), fb->value.get());
        return (c > 0) - (c < 0);
    }
    if (fa != nullptr || fb != nullptr) {
        const Float& f = fa != nullptr ? *fa : *fb;
        auto q = exact(fa != nullptr ? b : a);
        if (!q) return std::nullopt;
        if (f.value.is_nan()) {
            unordered = true;
            return 0;
        }
        // The exact value rounded once, as one value, at the float's precision.
        MpFloat t(static_cast<mpfr_prec_t>(f.prec));
        mpfr_set_q(t.get(), q->get_mpq_t(), MPFR_RNDN);
        int c = fa != nullptr ? mpfr_cmp(f.value.get(), t.get()) : mpfr_cmp(t.get(), f.value.get());
        return (c > 0) - (c < 0);
    }
    auto qa = exact(a);
    if (!qa) return std::nullopt;
    auto qb = exact(b);
    if (!qb) return std::nullopt;
    int c = cmp(*qa, *qb);
    return (c > 0) - (c < 0);
}

Truth eval_relation(PredicateKind kind, const std::vector<ExprId>& args, const ExprPool& pool) {
    // A relation missing an operand (only a foreign pool file can make one)
    // decides nothing.
    if (args.size() < 2) return std::nullopt;
    const ExprData& a = pool.node(args[0]);
    switch (tag_of(a)) {
        case Tag::Integer: case Tag::Rational: case Tag::Float: break;
        default: return std::nullopt;
    }
    bool unordered = false;
    auto c = compare_numbers(a, pool.node(args[1]), unordered);
    if (!c) return std::nullopt;
    if (unordered) return kind == PredicateKind::Ne;
    switch (kind) {
        case PredicateKind::Lt: return *c < 0;
        case PredicateKind::Le: return *c <= 0;
        case PredicateKind::Gt: return *c > 0;
        case PredicateKind::Ge: return *c >= 0;
        case PredicateKind::Eq: return *c == 0;
        case PredicateKind::Ne: return *c != 0;
        default: return std::nullopt;
    }
}

bool is_relation(PredicateKind k) { return static_cast<int>(k) <= static_cast<int>(PredicateKind::Ne); }

// Evaluates a predicate node (kind and arguments given) on an explicit stack,
// sharing answers between repeated subformulas.
Truth eval_tree(PredicateKind root_kind, const std::vector<ExprId>& root_args, const ExprPool& pool) {
    struct Frame {
        PredicateKind kind;
        const std::vector<ExprId>* args;
        ExprId id;  // memo key; unused for the root
        std::size_t next;
        bool root;
    };
    absl::flat_hash_map<ExprId, Truth> memo;
    std::vector<Frame> stack{{root_kind, &root_args, 0, 0, true}};
    Truth last;
    while (true) {
        Frame& f = stack.back();
        std::optional<Truth> done;
        if (is_relation(f.kind)) done = eval_relation(f.kind, *f.args, pool);
        else if (f.kind == PredicateKind::True) done = Truth(true);
        else if (f.kind == PredicateKind::False) done = Truth(false);
        else if (f.kind == PredicateKind::Not) {
            if (f.args->empty()) done = Truth();
            else if (f.next == 1) done = last.has_value() ? Truth(!*last) : Truth();
        } else {
            bool is_and = f.kind == PredicateKind::And;
            if (f.next > 0 && (!last.has_value() || *last != is_and)) done = last;
            else if (f.next == f.args->size()) done = Truth(is_and);
        }
        if (!done) {
            ExprId child = (*f.args)[f.next++];
            if (auto it = memo.find(child); it != memo.end()) {
                last = it->second;
                continue;
            }
            const auto* p = std::get_if<Predicate>(&pool.node(child));
            if (p == nullptr) {
                last = std::nullopt;
                continue;
            }
            stack.push_back({p->kind, &p->args, child, 0, false});
            continue;
        }
        Frame fin = f;
        stack.pop_back();
        if (!fin.root) memo.emplace(fin.id, *done);
        last = *done;
        if (stack.empty()) return last;
    }
}

}  // namespace

Truth eval_const_predicate(PredicateKind kind, const std::vector<ExprId>& args, const ExprPool& pool) {
    return eval_tree(kind, args, pool);
}

Truth eval_const_bool(ExprId expr, const ExprPool& pool) {
    const auto* p = std::get_if<Predicate>(&pool.node(expr));
    if (p == nullptr) return std::nullopt;
    return eval_tree(p->kind, p->args, pool);
}

}  // namespace quenlith::kernel
