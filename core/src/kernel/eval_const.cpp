/*
 * Reads exact values and doubles out of number nodes and decides predicates over numbers as true,
 * false or unknown. Conversions to double round once to nearest, with a separate integer path for
 * results too small to carry 53 bits. A predicate, given as a node or as a bare kind and argument
 * list, goes to one stack walk: its relations compare two number nodes, and And, Or and Not
 * combine the answers. The pool is only read, and the walk's memo lasts for one call.
 */
#include "kernel/eval_const.hpp"

#include "base/hash_map.hpp"

#include <cmath>

namespace quenlith::kernel {

// A Float gives nothing, even one holding a whole value such as 2.0, so any result here is exact.
std::optional<mpq_class> const_rational(ExprId expr, const ExprPool& pool) {
    const ExprData& d = pool.node(expr);
    if (const auto* i = std::get_if<Integer>(&d)) return mpq_class(i->value);
    if (const auto* q = std::get_if<Rational>(&d)) return q->value;
    return std::nullopt;
}

namespace {

// The largest double is below 2^1024; the smallest positive one is 2^-1074.
constexpr long kDoubleMaxExp = 1024;
constexpr long kDoubleMinNormalExp = -1021;  // MPFR exponent of 2^-1022
constexpr long kSubnormalScale = 1074;

}  // namespace

double nearest_double(const mpz_class& n) {
    // mpz_sizeinbase ignores the sign and gives 1 for zero, so zero and negative values need no
    // branch of their own.
    const std::size_t bits = mpz_sizeinbase(n.get_mpz_t(), 2);
    if (bits <= 53) return mpz_get_d(n.get_mpz_t());  // exact
    if (bits > static_cast<std::size_t>(kDoubleMaxExp)) return sgn(n) < 0 ? -HUGE_VAL : HUGE_VAL;
    MpFloat t(53);
    // 2^53 + 1 has 54 bits and lies midway between two doubles; it goes to 2^53, whose last bit is
    // even.
    mpfr_set_z(t.get(), n.get_mpz_t(), MPFR_RNDN);
    return t.to_double();
}

double nearest_double(const mpq_class& q) {
    const mpz_srcptr num = q.get_num_mpz_t(), den = q.get_den_mpz_t();
    // Both parts exact as doubles: one IEEE division rounds the quotient once.
    if (mpz_sizeinbase(num, 2) <= 53 && mpz_sizeinbase(den, 2) <= 53) return mpz_get_d(num) / mpz_get_d(den);
    MpFloat t(53);
    mpfr_set_q(t.get(), q.get_mpq_t(), MPFR_RNDN);
    // MPFR's exponent e puts |t| in [2^(e-1), 2^e), so this asks for |t| >= 2^-1022, where a
    // double has all 53 bits.
    if (!mpfr_zero_p(t.get()) && mpfr_get_exp(t.get()) >= kDoubleMinNormalExp) return t.to_double();
    // Below 2^-1022 a double has fewer than 53 bits, so rounding to 53 bits
    // first could round twice: round |q| * 2^1074 to an integer instead.
    const bool negative = mpz_sgn(num) < 0;
    // An exponent below -1075 means |t| < 2^-1076, less than half the smallest positive double, so
    // the result is a zero that keeps the sign.
    if (mpfr_zero_p(t.get()) || mpfr_get_exp(t.get()) < -kSubnormalScale - 1) return negative ? -0.0 : 0.0;
    mpz_class scaled, quot, rem;
    mpz_abs(scaled.get_mpz_t(), num);
    mpz_mul_2exp(scaled.get_mpz_t(), scaled.get_mpz_t(), kSubnormalScale);
    mpz_fdiv_qr(quot.get_mpz_t(), rem.get_mpz_t(), scaled.get_mpz_t(), den);
    // Twice the remainder against the denominator tells whether the dropped fraction is below, at
    // or above one half; a tie goes to the even quotient. For q = 3/2^1075 the quotient is 1 and
    // the remainder 2^1074, a tie on an odd quotient, so it becomes 2 and the result is 2^-1073.
    const int c = cmp(mpz_class(rem * 2), mpz_class(den));
    if (c > 0 || (c == 0 && mpz_odd_p(quot.get_mpz_t()))) ++quot;
    // quot is at most 2^52 here, so neither the conversion nor the scaling rounds again.
    const double r = std::ldexp(mpz_get_d(quot.get_mpz_t()), -static_cast<int>(kSubnormalScale));
    return negative ? -r : r;
}

std::optional<double> number_f64(const ExprData& d) {
    if (const auto* i = std::get_if<Integer>(&d)) return nearest_double(i->value);
    if (const auto* q = std::get_if<Rational>(&d)) return nearest_double(q->value);
    if (const auto* f = std::get_if<Float>(&d)) return f->value.to_double();
    return std::nullopt;
}

std::optional<double> const_f64(ExprId expr, const ExprPool& pool) { return number_f64(pool.node(expr)); }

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
        // NaN is caught first because mpfr_cmp returns 0 for it, which would read as equal.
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
        // This comes before the NaN test, so NaN against a non-number is unknown rather than
        // unordered.
        if (!q) return std::nullopt;
        if (f.value.is_nan()) {
            unordered = true;
            return 0;
        }
        // The exact value rounded once, as one value, at the float's precision.
        MpFloat t(static_cast<mpfr_prec_t>(f.prec));
        // A 53-bit float made by rounding 1/3 to nearest therefore compares equal to the Rational
        // 1/3.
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
    // With a NaN operand Ne is true and the other relations are false, so the answer is still
    // known.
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

// Relies on the enum placing the six relations at 0 to 5, before And.
bool is_relation(PredicateKind k) { return static_cast<int>(k) <= static_cast<int>(PredicateKind::Ne); }

// Evaluates a predicate node (kind and arguments given) on an explicit stack,
// sharing answers between repeated subformulas.
Truth eval_tree(PredicateKind root_kind, const std::vector<ExprId>& root_args, const ExprPool& pool) {
    struct Frame {
        PredicateKind kind;
        // Points at the root's list or at one inside a pool node; both must stay put during the
        // walk.
        const std::vector<ExprId>* args;
        ExprId id;  // memo key; unused for the root
        // Index of the next child to visit; once above 0, `last` holds the answer of child next -
        // 1.
        std::size_t next;
        bool root;
    };
    SafeHashMap<ExprId, Truth> memo;
    std::vector<Frame> stack{{root_kind, &root_args, 0, 0, true}};
    Truth last;
    while (true) {
        Frame& f = stack.back();
        // Two levels of optional: an empty `done` means another child is needed, while a `done`
        // holding an empty Truth means finished with unknown.
        std::optional<Truth> done;
        if (is_relation(f.kind)) done = eval_relation(f.kind, *f.args, pool);
        else if (f.kind == PredicateKind::True) done = Truth(true);
        else if (f.kind == PredicateKind::False) done = Truth(false);
        else if (f.kind == PredicateKind::Not) {
            if (f.args->empty()) done = Truth();
            else if (f.next == 1) done = last.has_value() ? Truth(!*last) : Truth();
        } else {
            bool is_and = f.kind == PredicateKind::And;
            // The first child that is not the neutral value (true for And, false for Or) ends the
            // node, unknown included: And(true, unknown, false) gives unknown without visiting the
            // third child. With no children left the neutral value is the answer, so an empty And
            // is true and an empty Or false.
            if (f.next > 0 && (!last.has_value() || *last != is_and)) done = last;
            else if (f.next == f.args->size()) done = Truth(is_and);
        }
        if (!done) {
            ExprId child = (*f.args)[f.next++];
            // A remembered answer goes into `last` and the same frame runs again, just as if the
            // child had been walked.
            if (auto it = memo.find(child); it != memo.end()) {
                last = it->second;
                continue;
            }
            const auto* p = std::get_if<Predicate>(&pool.node(child));
            if (p == nullptr) {
                last = std::nullopt;
                continue;
            }
            // The push can move the frames and leave `f` dangling, so the loop starts over and
            // fetches the top again.
            stack.push_back({p->kind, &p->args, child, 0, false});
            continue;
        }
        Frame fin = f;
        stack.pop_back();
        // The root has no id to store under; its id field is a placeholder 0 that could match a
        // real node.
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
