#pragma once

// The shared expression walk of the polynomial conversions. It runs on an
// explicit stack, so deep expressions cannot overflow the C++ stack, and
// visits children in stored order, each fully before the next, so the first
// failing argument decides the error. Shared subexpressions are converted
// once, and only shared ones are kept: a chain such as Horner's
// p = p*x + 1 holds one polynomial at a time, not one per level.

#include <absl/container/inlined_vector.h>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"
#include "poly/expansion_size.hpp"

namespace quenlith::poly::detail {

// Ops supplies: Map; symbol(id, const kernel::Symbol&), integer(const mpz_class&),
// rational(const mpq_class&) -> expected<Map>; zero(), one() -> Map;
// add_into(Map&, Map&&); mul(Map, Map) -> expected<Map>;
// pow(const Map&, uint32_t) -> expected<Map>; unsupported(const ExprData&) -> string.
// Optionally: Error (the error type, else ConversionError) and Exponent (the
// exponent pow takes, else uint32_t); is_variable(id) -> bool and
// variable(id) -> Map, tried before anything else on every node;
// floating(const kernel::Float&) -> expected<Map>; exponent(const ExprData&)
// -> expected<Exponent> reading a Pow's exponent node; unsupported_error(node)
// -> Error; add_into may return optional<Error>; leaf(id) ->
// optional<expected<Map>>, a node the Ops reads whole (a monomial, say),
// nothing for any other, with is_leaf(id) -> bool telling the same nodes
// apart: the walk neither counts nor enters a leaf's children. An Ops that also supplies
// shape_product(a, b), shape_power(base, k) (and optionally shape_sum(s))
// -> optional<Error> over TermShapes has its
// bounds checked on the expansion estimate of the whole expression before
// the walk does any arithmetic.
template <class Ops, class = void>
struct WalkError {
    using type = ConversionError;
};
template <class Ops>
struct WalkError<Ops, std::void_t<typename Ops::Error>> {
    using type = typename Ops::Error;
};
template <class Ops, class = void>
struct WalkExponent {
    using type = std::uint32_t;
};
template <class Ops>
struct WalkExponent<Ops, std::void_t<typename Ops::Exponent>> {
    using type = typename Ops::Exponent;
};

// The roles of the nodes for the expansion estimate are those the walk
// gives them: a node the Ops reads as a variable is one, numbers and leaves
// the Ops accepts are constants and variables, and a node it refuses ends
// the estimate, since the walk will refuse it itself.
template <class Ops>
struct WalkExpansion {
    using Refusal = typename WalkError<Ops>::type;
    Ops& ops;
    const kernel::ExprPool& pool;

    std::optional<Refusal> product(const TermShape& a, const TermShape& b) { return ops.shape_product(a, b); }
    std::optional<Refusal> power(const TermShape& a, std::uint64_t k) { return ops.shape_power(a, k); }
    std::optional<Refusal> sum(const TermShape& s) {
        if constexpr (requires { ops.shape_sum(s); }) return ops.shape_sum(s);
        else return std::nullopt;
    }

    ExpansionRole role(kernel::ExprId id) {
        if constexpr (requires { ops.is_variable(id); })
            if (ops.is_variable(id)) return ExpansionRole::atom(id);
        const kernel::ExprData& node = pool.node(id);
        switch (kernel::tag_of(node)) {
            case kernel::Tag::Symbol:
                return ops.symbol(id, std::get<kernel::Symbol>(node)) ? ExpansionRole::atom(id) : ExpansionRole::stop();
            case kernel::Tag::Integer: {
                const mpz_class& v = std::get<kernel::Integer>(node).value;
                return ExpansionRole::number(log2_abs(v), 0, sgn(v) == 0);
            }
            case kernel::Tag::Rational: {
                const mpq_class& q = std::get<kernel::Rational>(node).value;
                if (q.get_den() == 1) return ExpansionRole::number(log2_abs(q.get_num()), 0, sgn(q) == 0);
                if (!ops.rational(q)) return ExpansionRole::stop();
                return ExpansionRole::number(log2_abs(q), 0, sgn(q) == 0);
            }
            case kernel::Tag::Float:
                if constexpr (requires { ops.floating(std::get<kernel::Float>(node)); }) {
                    const kernel::Float& f = std::get<kernel::Float>(node);
                    if (!ops.floating(f)) return ExpansionRole::stop();
                    // The exact rational of a double: 53 bits of mantissa
                    // over a power of two.
                    const double d = f.value.to_double();
                    if (d == 0) return ExpansionRole::number(0, 0, true);
                    return ExpansionRole::number(std::fabs(std::log2(std::fabs(d))) + 54);
                } else {
                    return ExpansionRole::stop();
                }
            case kernel::Tag::Add:
            case kernel::Tag::Mul: return ExpansionRole::arith();
            case kernel::Tag::Pow: {
                const kernel::ExprData& en = pool.node(std::get<kernel::Pow>(node).exp);
                if constexpr (requires { ops.exponent(en); }) {
                    auto k = ops.exponent(en);
                    if (!k || *k < 0) return ExpansionRole::stop();
                } else {
                    if (kernel::tag_of(en) != kernel::Tag::Integer) return ExpansionRole::stop();
                    const mpz_class& e = std::get<kernel::Integer>(en).value;
                    if (sgn(e) < 0 || mpz_cmp_ui(e.get_mpz_t(), 4294967295ul) > 0) return ExpansionRole::stop();
                }
                return ExpansionRole::arith();
            }
            default: return ExpansionRole::stop();
        }
    }
};

template <class Ops>
std::expected<typename Ops::Map, typename WalkError<Ops>::type> walk_expr(kernel::ExprId root,
                                                                          const kernel::ExprPool& pool, Ops& ops) {
    if constexpr (requires(const TermShape& s) { ops.shape_product(s, s); }) {
        WalkExpansion<Ops> policy{ops, pool};
        if (auto refusal = expansion_refusal(root, pool, policy)) return std::unexpected(std::move(*refusal));
    }
    using Map = typename Ops::Map;
    using ConversionError = typename WalkError<Ops>::type;
    using Exponent = typename WalkExponent<Ops>::type;
    auto is_variable = [&](kernel::ExprId id) {
        if constexpr (requires { ops.is_variable(id); }) return ops.is_variable(id);
        else return false;
    };
    using kernel::ExprData;
    using kernel::ExprId;
    enum class Kind { Add, Mul, Pow };
    auto children = [&](ExprId id) -> std::span<const ExprId> {
        if (is_variable(id)) return {};
        if constexpr (requires { ops.is_leaf(id); })
            if (ops.is_leaf(id)) return {};
        const ExprData& node = pool.node(id);
        switch (kernel::tag_of(node)) {
            case kernel::Tag::Add: return std::get<kernel::Add>(node).terms;
            case kernel::Tag::Mul: return std::get<kernel::Mul>(node).factors;
            case kernel::Tag::Pow: return {&std::get<kernel::Pow>(node).base, 1};
            default: return {};
        }
    };
    // How often each node is read by the parents the walk will visit; a node
    // read twice or more is memoised, and its entry is handed over by move
    // on the last read.
    SafeHashMap<ExprId, std::uint32_t> uses;
    // Most conversions read a handful of nodes: room for them at once
    // spares the table's first growths.
    uses.reserve(8);
    {
        absl::InlinedVector<ExprId, 8> todo{root};
        uses.emplace(root, 1);
        while (!todo.empty()) {
            poll_cancel();
            ExprId id = todo.back();
            todo.pop_back();
            for (ExprId c : children(id))
                if (uses[c]++ == 0) todo.push_back(c);
        }
    }
    struct Frame {
        ExprId id;
        Kind kind;
        const kernel::IdList* kids;  // owned by the pool's node, stable
        ExprId pow_base;
        std::size_t next;
        bool fresh;  // no child combined yet
        Map acc;
        Exponent exp;
    };
    // A short stack costs no allocation.
    absl::InlinedVector<Frame, 4> stack;
    SafeHashMap<ExprId, Map> memo;

    // A finished map (leaf or memo hit) goes to `leaf`, and enter answers
    // true; false when a frame was pushed; or the error.
    std::optional<Map> leaf;
    auto enter = [&](ExprId id) -> std::expected<bool, ConversionError> {
        if constexpr (requires { ops.variable(id); })
            if (is_variable(id)) {
                leaf.emplace(ops.variable(id));
                return true;
            }
        if constexpr (requires { ops.leaf(id); })
            if (auto whole = ops.leaf(id)) {
                if (!*whole) return std::unexpected(std::move(whole->error()));
                leaf.emplace(std::move(**whole));
                return true;
            }
        if (!memo.empty())
            if (auto it = memo.find(id); it != memo.end()) {
                if (--uses[id] > 0) {
                    leaf.emplace(it->second);
                } else {
                    leaf.emplace(std::move(it->second));
                    memo.erase(it);
                }
                return true;
            }
        const ExprData& node = pool.node(id);
        auto lift = [&](std::expected<Map, ConversionError>&& r) -> std::expected<bool, ConversionError> {
            if (!r) return std::unexpected(std::move(r.error()));
            leaf.emplace(std::move(*r));
            return true;
        };
        switch (kernel::tag_of(node)) {
            case kernel::Tag::Symbol: return lift(ops.symbol(id, std::get<kernel::Symbol>(node)));
            case kernel::Tag::Integer: return lift(ops.integer(std::get<kernel::Integer>(node).value));
            case kernel::Tag::Rational: {
                const mpq_class& q = std::get<kernel::Rational>(node).value;
                if (q.get_den() == 1) return lift(ops.integer(q.get_num()));
                return lift(ops.rational(q));
            }
            case kernel::Tag::Float:
                if constexpr (requires { ops.floating(std::get<kernel::Float>(node)); })
                    return lift(ops.floating(std::get<kernel::Float>(node)));
                else
                    return std::unexpected(ConversionError::non_integer_coefficient());
            case kernel::Tag::Add:
                stack.push_back(Frame{id, Kind::Add, &std::get<kernel::Add>(node).terms, 0, 0, true, ops.zero(), 0});
                return false;
            case kernel::Tag::Mul:
                // The first factor takes the place of the product's 1; a
                // product of none is made 1 at its end.
                stack.push_back(Frame{id, Kind::Mul, &std::get<kernel::Mul>(node).factors, 0, 0, true, ops.zero(), 0});
                return false;
            case kernel::Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(node);
                const ExprData& en = pool.node(p.exp);
                Exponent k{};
                if constexpr (requires { ops.exponent(en); }) {
                    auto r = ops.exponent(en);
                    if (!r) return std::unexpected(std::move(r.error()));
                    k = *r;
                } else {
                    if (kernel::tag_of(en) != kernel::Tag::Integer)
                        return std::unexpected(ConversionError::non_constant_exponent());
                    const mpz_class& e = std::get<kernel::Integer>(en).value;
                    if (sgn(e) < 0) return std::unexpected(ConversionError::negative_exponent());
                    if (mpz_cmp_ui(e.get_mpz_t(), 4294967295ul) > 0) return std::unexpected(ConversionError::exponent_too_large());
                    k = static_cast<std::uint32_t>(e.get_ui());
                }
                stack.push_back(Frame{id, Kind::Pow, nullptr, p.base, 0, true, ops.zero(), k});
                return false;
            }
            default:
                if constexpr (requires { ops.unsupported_error(node); })
                    return std::unexpected(ops.unsupported_error(node));
                else
                    return std::unexpected(ConversionError::unsupported_function(ops.unsupported(node)));
        }
    };

    auto combine = [&](Frame& f, Map&& m) -> std::optional<ConversionError> {
        if (f.fresh && f.kind != Kind::Pow) {
            f.fresh = false;
            f.acc = std::move(m);
            return std::nullopt;
        }
        switch (f.kind) {
            case Kind::Add:
                if constexpr (std::is_void_v<decltype(ops.add_into(f.acc, std::move(m)))>) {
                    ops.add_into(f.acc, std::move(m));
                    return std::nullopt;
                } else {
                    return ops.add_into(f.acc, std::move(m));
                }
            case Kind::Mul: {
                auto r = ops.mul(std::move(f.acc), std::move(m));
                if (!r) return std::move(r.error());
                f.acc = std::move(*r);
                return std::nullopt;
            }
            case Kind::Pow: f.acc = std::move(m); return std::nullopt;
        }
        return std::nullopt;
    };

    {
        auto r = enter(root);
        if (!r) return std::unexpected(std::move(r.error()));
        if (*r) return std::move(*leaf);
    }
    while (true) {
        poll_cancel();
        Frame& f = stack.back();
        std::size_t nkids = f.kind == Kind::Pow ? 1 : f.kids->size();
        if (f.next < nkids) {
            ExprId c = f.kind == Kind::Pow ? f.pow_base : (*f.kids)[f.next];
            ++f.next;
            std::size_t depth = stack.size();
            auto r = enter(c);
            if (!r) return std::unexpected(std::move(r.error()));
            if (*r) {
                if (auto err = combine(stack[depth - 1], std::move(*leaf))) return std::unexpected(std::move(*err));
                leaf.reset();
            }
            continue;
        }
        Map done;
        if (f.kind == Kind::Pow) {
            auto r = ops.pow(f.acc, f.exp);
            if (!r) return std::unexpected(std::move(r.error()));
            done = std::move(*r);
        } else if (f.kind == Kind::Mul && f.fresh) {
            done = ops.one();
        } else {
            done = std::move(f.acc);
        }
        ExprId id = f.id;
        stack.pop_back();
        if (stack.empty()) return done;
        if (uses[id] > 1) {
            --uses[id];
            // Copied before it goes in: a copy that fails inside the table
            // would leave it broken.
            Map copy = done;
            memo.emplace(id, std::move(copy));
        }
        if (auto err = combine(stack.back(), std::move(done))) return std::unexpected(std::move(*err));
    }
}

}  // namespace quenlith::poly::detail
