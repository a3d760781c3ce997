/*
 * Keeps mathematical functions in a table and finds out what each can do by calling it on sample
 * arguments. Registration probes a primitive first, then stores it with its capability bits under
 * its name and, for a named head, in a second index by head. Evaluation and forward
 * differentiation look the primitive up in one of these indexes and answer nothing when none is
 * found.
 */
#include <algorithm>

#include "primitive/builtin.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::primitive {

// One non-empty answer sets a bit; refusing all the samples leaves it clear. A primitive is called
// here with one, two and three arguments whatever it expects, so it must check the count before
// reading them.
Capabilities probe_capabilities(const Primitive& p) {
    Capabilities caps = 0;
    // Points of every arity inside the domains of the built-in primitives
    // (the elliptic integrals need m < 1, or a small amplitude).
    const std::vector<std::vector<double>> probes = {{1.0}, {1.0, 2.0}, {1.0, 2.0, 3.0},
                                                     {0.5}, {0.5, 0.3}, {0.2, 0.3, 0.4}};
    // The later points give a second try: elliptic_f(1.0, 2.0) has no value because 2 sin^2(1) is
    // about 1.42, while elliptic_f(0.5, 0.3) has one.
    for (const auto& xs : probes) {
        if (p.numeric_f64(xs)) {
            caps |= NUMERIC_F64;
            break;
        }
    }
    for (const auto& xs : probes) {
        std::vector<ArbBall> balls;
        for (double x : xs) balls.emplace_back(x, 0.0, 128);
        if (p.numeric_ball(balls)) {
            caps |= NUMERIC_BALL;
            break;
        }
    }
    {
        ExprPool scratch;
        ExprId x = scratch.internal_symbol("probe", kernel::Domain::Real);
        ExprId y = scratch.internal_symbol("probe_y", kernel::Domain::Real);
        ExprId z = scratch.internal_symbol("probe_z", kernel::Domain::Real);
        const std::vector<ExprId> l1{x}, l2{x, y}, l3{x, y, z};
        // Each argument takes a turn as the variable, so a function of two arguments
        // differentiable only in y is still found, by the third pair.
        const std::pair<const std::vector<ExprId>*, ExprId> pairs[] = {{&l1, x}, {&l2, x}, {&l2, y},
                                                                       {&l3, x}, {&l3, y}, {&l3, z}};
        for (const auto& [args, v] : pairs) {
            // The probe arguments are symbols: their derivatives are 1 and 0,
            // the values full differentiation gives them.
            const ArgDiff symbol_diff = [&scratch, v](ExprId u) -> std::optional<ExprId> {
                return scratch.integer(u == v ? 1 : 0);
            };
            if (p.diff_forward_with(*args, v, scratch, symbol_diff)) {
                caps |= DIFF_FORWARD;
                break;
            }
        }
        // Here v serves as the adjoint, and only the presence of a result counts.
        for (const auto& [args, v] : pairs) {
            if (p.diff_reverse(*args, v, scratch)) {
                caps |= DIFF_REVERSE;
                break;
            }
        }
        if (p.simplify(l1, scratch) || p.simplify(l2, scratch) || p.simplify(l3, scratch)) caps |= SIMPLIFY;
    }
    if (p.lean_theorem()) caps |= LEAN_THEOREM;
    return caps;
}

// Probing precedes any change to the table, so an exception there leaves the registry as it was.
// The key views the characters name() returns, which must live as long as the entry.
void PrimitiveRegistry::register_primitive(std::unique_ptr<Primitive> p) {
    Capabilities caps = probe_capabilities(*p);
    std::string_view key = p->name();
    // Erase first: the stored key refers to the old primitive's name.
    entries_.erase(key);
    const kernel::Head head = kernel::head_of_name(key);
    const Primitive* stored = p.get();
    entries_.emplace(key, Entry{std::move(p), caps});
    // On a replacement this also overwrites the pointer to the old primitive, which the erase has
    // destroyed.
    if (head != kernel::Head::Other) by_head_[kernel::head_index(head)] = stored;
}

PrimitiveRegistry PrimitiveRegistry::default_registry() {
    PrimitiveRegistry r;
    for (auto& p : builtin_primitives()) r.register_primitive(std::move(p));
    return r;
}

const PrimitiveRegistry& PrimitiveRegistry::shared() {
    static const PrimitiveRegistry registry = default_registry();
    return registry;
}

// An unknown name gives 0, as does a registered primitive without abilities; is_registered tells
// them apart.
Capabilities PrimitiveRegistry::capabilities(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? 0 : it->second.caps;
}

bool PrimitiveRegistry::is_registered(std::string_view name) const { return entries_.contains(name); }

// The registry keeps ownership: the pointer holds until that name is registered again or the
// registry is destroyed.
const Primitive* PrimitiveRegistry::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second.prim.get();
}

// Marks are only ever set, so the caller must initialise `failed`. With marks 0, 1, 0 and no value
// at x[2], only out[0] is written and the marks become 0, 1, 1.
void Primitive::numeric_f64_block(const double* x, std::size_t m, double* out, std::uint8_t* failed) const {
    for (std::size_t j = 0; j < m; ++j) {
        if (failed[j]) continue;
        if (auto v = numeric_f64(std::span<const double>(&x[j], 1))) {
            out[j] = *v;
        } else {
            failed[j] = 1;
        }
    }
}

std::optional<double> PrimitiveRegistry::numeric_f64(std::string_view name, std::span<const double> xs) const {
    const Primitive* p = find(name);
    if (p == nullptr) return std::nullopt;
    return p->numeric_f64(xs);
}

// An empty result means either no such primitive or no value at xs.
std::optional<double> PrimitiveRegistry::numeric_f64(kernel::Head head, std::string_view name,
                                                     std::span<const double> xs) const {
    const Primitive* p = find(head, name);
    if (p == nullptr) return std::nullopt;
    return p->numeric_f64(xs);
}

std::optional<ExprId> PrimitiveRegistry::diff_forward_with(kernel::Head head, std::string_view name,
                                                           std::span<const ExprId> args, ExprId var,
                                                           const ExprPool& pool, const ArgDiff& d) const {
    const Primitive* p = find(head, name);
    if (p == nullptr) return std::nullopt;
    return p->diff_forward_with(args, var, pool, d);
}

std::optional<ExprId> PrimitiveRegistry::diff_forward_with(std::string_view name, std::span<const ExprId> args,
                                                           ExprId var, const ExprPool& pool,
                                                           const ArgDiff& d) const {
    const Primitive* p = find(name);
    if (p == nullptr) return std::nullopt;
    return p->diff_forward_with(args, var, pool, d);
}

std::vector<std::pair<std::string, Capabilities>> PrimitiveRegistry::sorted_names() const {
    std::vector<std::pair<std::string, Capabilities>> v;
    v.reserve(entries_.size());
    for (const auto& [k, e] : entries_) v.emplace_back(std::string(k), e.caps);
    // Hash table order is arbitrary; sorting makes the listing repeatable.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
}

std::string PrimitiveRegistry::coverage_report_markdown(
    const std::vector<std::pair<std::string, Capabilities>>& rows) {
    std::string out =
        "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean |\n"
        "|---|---|---|---|---|---|---|---|\n";
    bool first = true;
    for (const auto& [name, caps] : rows) {
        if (!first) out += '\n';
        first = false;
        out += "| ";
        out += name;
        // The flags must follow the header's column order: caps of 9 (SIMPLIFY and NUMERIC_F64)
        // ticks the first and fourth columns.
        for (Capabilities flag : {SIMPLIFY, DIFF_FORWARD, DIFF_REVERSE, NUMERIC_F64, NUMERIC_BALL, LOWER_LLVM,
                                  LEAN_THEOREM}) {
            out += " | ";
            out += (caps & flag) ? "\u2713" : "\u2717";
        }
        out += " |";
    }
    return out;
}

}  // namespace quenlith::primitive
