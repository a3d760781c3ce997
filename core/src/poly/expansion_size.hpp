#pragma once

// Estimates of the polynomials an expression expands to, made bottom-up
// over its shared DAG before any arithmetic. A conversion checks each
// product and power of the estimate against the bounds it would check on
// the real operands, so that an input past them is refused at once instead
// of after the products below the one that fails: r = r·r + r sixty times
// over is a DAG of 121 nodes whose expansion has 2^60 terms. The estimates
// are those of the real sizes unless terms cancel, which only makes the real
// sizes smaller.

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"
#include "kernel/pool.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly {

// One polynomial: its terms (0 for the zero polynomial), its total degree
// and the least total degree of a term, log2 of its largest coefficient in
// absolute value, and a bit for each
// variable it may hold (a variable's bit is its id modulo 64, so that two
// variables may share one and be counted once: the bound on terms below
// counts the bits).
struct TermShape {
    double terms = 0;
    double degree = 0;
    double bits = 0;
    std::uint64_t vars = 0;
    double low = 0;

    static TermShape number(double bits) { return {1, 0, bits, 0, 0}; }
    static TermShape one() { return {1, 0, 0, 0, 0}; }
    bool is_zero() const { return terms == 0; }
    bool is_one() const { return terms == 1 && degree == 0 && bits == 0; }
};

inline std::uint64_t variable_bit(kernel::ExprId id) { return std::uint64_t{1} << (id % 64); }

// The most terms a polynomial in the variables of `vars` can have whose
// terms have total degrees from `low` to `degree`.
inline double term_box(double degree, std::uint64_t vars, double low = 0) {
    const double n = static_cast<double>(std::popcount(vars));
    if (n == 0) return 1;
    if (n == 1) return degree - low + 1;
    const double below = low >= 1 ? binomial_estimate(low - 1 + n, n) - 1 : 0;
    return std::max(1.0, binomial_estimate(degree + n, n) - below);
}

// The product of polynomials of these shapes: each coefficient is a sum of
// at most min(ta, tb) products of coefficients.
inline TermShape shape_product(const TermShape& a, const TermShape& b) {
    if (a.is_zero() || b.is_zero()) return {};
    const double small = std::min(a.terms, b.terms);
    TermShape r;
    r.degree = a.degree + b.degree;
    r.low = a.low + b.low;
    r.vars = a.vars | b.vars;
    // A box holds at least one term.
    const double pairs = a.terms * b.terms;
    r.terms = pairs <= 1 ? pairs : std::min(pairs, term_box(r.degree, r.vars, r.low));
    r.bits = a.bits + b.bits + (small > 1 ? std::log2(small) : 0.0);
    return r;
}

// The k-th power: every coefficient is at most the k-th power of the sum of
// the base's.
inline TermShape shape_power(const TermShape& a, std::uint64_t k) {
    if (k == 0) return TermShape::one();
    if (a.is_zero()) return {};
    const double e = static_cast<double>(k);
    TermShape r;
    r.degree = a.degree * e;
    r.low = a.low * e;
    r.vars = a.vars;
    if (a.terms <= 1) {
        r.terms = 1;
        r.bits = a.bits * e;
        return r;
    }
    r.terms = std::min(binomial_estimate(e + a.terms - 1, a.terms - 1), term_box(r.degree, r.vars, r.low));
    r.bits = e * (a.bits + std::log2(a.terms));
    return r;
}

// How a node takes part in an expansion. Arith: an Add, a Mul or a Pow
// whose exponent is an Integer node, read through its children. Number: a
// constant with the log2 of its numerator and denominator (zero when
// `zero`). Atom: a variable (or an atom of its own), whose bit is that of
// the id `atom`, to the power `power`.
// Alias: expands as the node `alias` does. Term: one term of total degree
// `power` over the variable bits `vars`, its coefficient of `num_bits`,
// whose factors the conversion multiplies itself (a monomial read whole).
// Stop: the conversion refuses the node itself, so the estimate has nothing
// to add from here on.
struct ExpansionRole {
    enum class Kind : std::uint8_t { Arith, Number, Atom, Alias, Term, Stop };
    Kind kind = Kind::Stop;
    double num_bits = 0;
    double den_bits = 0;
    bool zero = false;
    std::int64_t power = 1;
    kernel::ExprId alias = 0;
    kernel::ExprId atom_id = 0;
    std::uint64_t vars = 0;

    static ExpansionRole arith() { return {Kind::Arith}; }
    static ExpansionRole stop() { return {Kind::Stop}; }
    static ExpansionRole number(double num_bits, double den_bits = 0, bool zero = false) {
        return {Kind::Number, num_bits, den_bits, zero};
    }
    static ExpansionRole atom(kernel::ExprId atom, std::int64_t power = 1) {
        return {Kind::Atom, 0, 0, false, power, 0, atom};
    }
    static ExpansionRole alias_of(kernel::ExprId id) { return {Kind::Alias, 0, 0, false, 1, id}; }
    static ExpansionRole term(std::int64_t degree, double bits, std::uint64_t vars, bool zero = false) {
        return {Kind::Term, bits, 0, zero, degree, 0, 0, vars};
    }
};

// Policy supplies: Refusal (a type); role(ExprId) -> ExpansionRole; product(a, b)
// and power(base, k) -> optional<Refusal>, the checks of one product and
// one power; optionally sum(s) -> optional<Refusal>, the check of a sum.
// A product or power of two constants 1 is not checked. The shapes of a
// quotient are those of its numerator and denominator; a sum is taken as
// over a common denominator, which is the smaller of the possible sizes.
//
// Returns the first refusal in the order a walk that combines children in
// stored order would meet it, or nothing; then, when no node stopped the
// estimate, `shape` (if given) receives the estimate of the numerator. One
// visit per node.
template <class Policy>
std::optional<typename Policy::Refusal> expansion_refusal(kernel::ExprId root, const kernel::ExprPool& pool,
                                                          Policy& policy, TermShape* shape = nullptr) {
    using kernel::ExprData;
    using kernel::ExprId;
    using Refusal = typename Policy::Refusal;
    // Zero by default.
    struct Shape {
        TermShape num, den = TermShape::one();
    };
    auto sum_check = [&](const TermShape& s) -> std::optional<Refusal> {
        if constexpr (requires { policy.sum(s); }) return policy.sum(s);
        else return std::nullopt;
    };
    auto times = [&](const TermShape& a, const TermShape& b, TermShape& out) -> std::optional<Refusal> {
        if (!(a.is_one() && b.is_one()))
            if (auto r = policy.product(a, b)) return r;
        out = shape_product(a, b);
        return std::nullopt;
    };
    auto raise = [&](const TermShape& a, std::uint64_t k, TermShape& out) -> std::optional<Refusal> {
        if (!a.is_one())
            if (auto r = policy.power(a, k)) return r;
        out = shape_power(a, k);
        return std::nullopt;
    };

    enum class Kind : std::uint8_t { Add, Mul, Pow, Alias };
    struct Frame {
        ExprId id;
        Kind kind;
        std::span<const ExprId> kids;  // owned by the pool's node, stable
        ExprId alias = 0;
        std::size_t next = 0;
        bool fresh = true;  // no child folded in yet
        Shape acc;
        // Add: the degree ranges and coefficient bits of the nonzero terms
        // folded in; a coefficient of the sum adds those of the terms whose
        // ranges hold its degree.
        struct Term {
            double low, degree, bits;
        };
        absl::InlinedVector<Term, 2> terms;
    };
    SafeHashMap<ExprId, Shape> memo;
    // Most estimates read a handful of nodes: room for them at once spares
    // the first growths, and a short stack costs no allocation.
    absl::InlinedVector<Frame, 4> stack;
    memo.reserve(7);

    // Done: `done` holds the node's shape; Pushed: a frame was pushed; Stop:
    // the estimate ends without a refusal.
    enum class Entered { Done, Pushed, Stop };
    Shape done;
    auto enter = [&](ExprId id) -> Entered {
        if (auto it = memo.find(id); it != memo.end()) {
            done = it->second;
            return Entered::Done;
        }
        const ExpansionRole role = policy.role(id);
        switch (role.kind) {
            case ExpansionRole::Kind::Stop: return Entered::Stop;
            case ExpansionRole::Kind::Number:
                done = role.zero ? Shape{} : Shape{TermShape::number(role.num_bits), TermShape::number(role.den_bits)};
                memo.emplace(id, done);
                return Entered::Done;
            case ExpansionRole::Kind::Atom: {
                const double d = static_cast<double>(role.power < 0 ? -role.power : role.power);
                const TermShape a{1, d, 0, variable_bit(role.atom_id), d};
                done = role.power < 0 ? Shape{TermShape::one(), a} : Shape{a, TermShape::one()};
                memo.emplace(id, done);
                return Entered::Done;
            }
            case ExpansionRole::Kind::Term: {
                // Read again where it recurs: a look-up would cost as much.
                const double d = static_cast<double>(role.power);
                done = role.zero ? Shape{} : Shape{TermShape{1, d, role.num_bits, role.vars, d}, TermShape::one()};
                return Entered::Done;
            }
            case ExpansionRole::Kind::Alias: stack.push_back(Frame{id, Kind::Alias, {}, role.alias}); return Entered::Pushed;
            case ExpansionRole::Kind::Arith: break;
        }
        const ExprData& node = pool.node(id);
        switch (kernel::tag_of(node)) {
            case kernel::Tag::Add: stack.push_back(Frame{id, Kind::Add, std::get<kernel::Add>(node).terms}); break;
            case kernel::Tag::Mul: stack.push_back(Frame{id, Kind::Mul, std::get<kernel::Mul>(node).factors}); break;
            case kernel::Tag::Pow: stack.push_back(Frame{id, Kind::Pow, {&std::get<kernel::Pow>(node).base, 1}}); break;
            default: return Entered::Stop;
        }
        return Entered::Pushed;
    };

    // Folds a finished child into its parent's frame.
    auto combine = [&](Frame& f, const Shape& c) -> std::optional<Refusal> {
        const bool first = f.fresh;
        f.fresh = false;
        switch (f.kind) {
            case Kind::Add:
                if (c.num.is_zero()) return std::nullopt;
                f.acc.num.low = f.terms.empty() ? c.num.low : std::min(f.acc.num.low, c.num.low);
                f.terms.push_back({c.num.low, c.num.degree, c.num.bits});
                f.acc.num.terms += c.num.terms;
                f.acc.num.degree = std::max(f.acc.num.degree, c.num.degree);
                f.acc.num.bits = std::max(f.acc.num.bits, c.num.bits);
                f.acc.num.vars |= c.num.vars;
                f.acc.den.vars |= c.den.vars;
                f.acc.den.terms = std::max(f.acc.den.terms, c.den.terms);
                f.acc.den.degree = std::max(f.acc.den.degree, c.den.degree);
                f.acc.den.bits = std::max(f.acc.den.bits, c.den.bits);
                return std::nullopt;
            case Kind::Mul: {
                if (first) {
                    f.acc = c;
                    return std::nullopt;
                }
                Shape r;
                if (auto e = times(f.acc.num, c.num, r.num)) return e;
                if (auto e = times(f.acc.den, c.den, r.den)) return e;
                f.acc = r;
                return std::nullopt;
            }
            case Kind::Pow:
            case Kind::Alias: f.acc = c; return std::nullopt;
        }
        return std::nullopt;
    };
    // The shape of a frame whose children are all folded in.
    auto finish = [&](const Frame& f, Shape& out) -> std::optional<Refusal> {
        switch (f.kind) {
            case Kind::Add: {
                if (f.terms.empty()) {
                    out = Shape{};
                    return std::nullopt;
                }
                out = f.acc;
                if (f.terms.size() == 1) return sum_check(out.num);
                out.num.terms = std::min(out.num.terms, term_box(out.num.degree, out.num.vars, out.num.low));
                // The most ranges that hold one degree: starts before ends
                // at equal degrees.
                absl::InlinedVector<std::pair<double, int>, 8> ends;
                for (const auto& t : f.terms) {
                    ends.emplace_back(t.low, -1);
                    ends.emplace_back(t.degree, 1);
                }
                std::sort(ends.begin(), ends.end());
                int open = 0, most = 1;
                for (auto [d, kind] : ends) {
                    open -= kind;
                    most = std::max(most, open);
                }
                double weight = 0;
                for (const auto& t : f.terms) weight += std::exp2(t.bits - out.num.bits);
                out.num.bits += std::log2(std::min(weight, static_cast<double>(most)));
                return sum_check(out.num);
            }
            case Kind::Mul:
                out = f.fresh ? Shape{TermShape::one(), TermShape::one()} : f.acc;
                return std::nullopt;
            case Kind::Alias: out = f.acc; return std::nullopt;
            case Kind::Pow: break;
        }
        const mpz_class& k = std::get<kernel::Integer>(pool.node(std::get<kernel::Pow>(pool.node(f.id)).exp)).value;
        const bool negative = sgn(k) < 0;
        const mpz_class m = abs(k);
        const std::uint64_t e = m.fits_ulong_p() ? m.get_ui() : ~std::uint64_t{0};
        Shape r;
        if (auto err = raise(negative ? f.acc.den : f.acc.num, e, r.num)) return err;
        if (auto err = raise(negative ? f.acc.num : f.acc.den, e, r.den)) return err;
        out = r;
        return std::nullopt;
    };

    switch (enter(root)) {
        case Entered::Stop: return std::nullopt;
        case Entered::Done:
            if (shape != nullptr) *shape = done.num;
            return std::nullopt;
        case Entered::Pushed: break;
    }
    while (!stack.empty()) {
        poll_cancel();
        Frame& f = stack.back();
        const std::size_t nkids = f.kind == Kind::Alias ? 1 : f.kids.size();
        if (f.next < nkids) {
            const ExprId c = f.kind == Kind::Alias ? f.alias : f.kids[f.next];
            ++f.next;
            const std::size_t depth = stack.size();
            const Entered en = enter(c);
            if (en == Entered::Stop) return std::nullopt;
            if (en == Entered::Done)
                if (auto err = combine(stack[depth - 1], done)) return err;
            continue;
        }
        Shape out;
        if (auto err = finish(f, out)) return err;
        const ExprId id = f.id;
        stack.pop_back();
        memo.emplace(id, out);
        if (stack.empty()) {
            if (shape != nullptr) *shape = out.num;
            return std::nullopt;
        }
        if (auto err = combine(stack.back(), out)) return err;
    }
    return std::nullopt;
}

}  // namespace quenlith::poly
