/*
 * Finds the smallest term of each e-class and writes one out as text. The constructor does all the
 * searching up front, working from leaf nodes to the nodes that use them, and leaves a cost, a
 * chosen node and a settled flag per class. cost and text only read those tables, so an Extractor
 * describes the graph as it was when built and must be made anew after the graph changes.
 */
#include "egraph/extract.hpp"

#include <fmt/format.h>

#include <queue>
#include <tuple>

#include "egraph/sexpr.hpp"

namespace quenlith::egraph {

namespace {

// Testing against UINT64_MAX - b avoids the wrap-around itself. Costs can get that high because a
// shared class is counted at each use.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// A Knuth-style generalisation of Dijkstra: a node's cost is known once all
// of its children's classes are settled, and a class is settled by the
// cheapest of its nodes to come out of the heap. Sizes grow strictly upwards,
// so the first entry of a class to leave the heap is its optimum.
Extractor::Extractor(const EGraph& g) : g_(g) {
    const std::size_t n = g.class_id_count();
    cost_.assign(n, UINT64_MAX);
    best_.assign(n, ENode{});
    done_.assign(n, false);
    const Signature& sig = g.signature();

    struct Ref {
        ClassId cls;
        std::uint32_t node;
    };
    // users lists the nodes that refer to a class, once per occurrence, and waiting counts a
    // node's unsettled occurrences. A node using class x twice starts at 2 and is listed twice
    // under x, so both reach zero together.
    std::vector<std::vector<Ref>> users(n);
    std::vector<std::vector<std::uint32_t>> waiting(n);
    using Entry = std::tuple<std::uint64_t, ENode, ClassId>;
    // Entries compare by cost, then by node, and std::greater puts the smallest on top, which
    // gives the tie-break between nodes of equal cost.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;

    auto node_cost = [&](const ENode& e) {
        std::uint64_t c = 1;
        std::uint32_t mask = sig.constructor(e.op).data_mask;
        for (std::uint32_t i = 0; i < e.arity; ++i)
            if (mask & (1u << i)) c = sat_add(c, cost_[e.args[i]]);
        return c;
    };

    for (ClassId c = 0; c < n; ++c) {
        if (!g.is_root(c)) continue;
        auto nodes = g.nodes(c);
        waiting[c].assign(nodes.size(), 0);
        for (std::uint32_t k = 0; k < nodes.size(); ++k) {
            const ENode& e = nodes[k];
            std::uint32_t mask = sig.constructor(e.op).data_mask;
            for (std::uint32_t i = 0; i < e.arity; ++i) {
                if (!(mask & (1u << i))) continue;
                users[e.args[i]].push_back(Ref{c, k});
                ++waiting[c][k];
            }
            // Nodes without datatype children cost 1 and start the search. A class whose nodes all
            // depend on unsettled classes, such as one that only contains itself, is never
            // settled.
            if (waiting[c][k] == 0) heap.emplace(1, e, c);
        }
    }
    while (!heap.empty()) {
        auto [c_cost, e, c] = heap.top();
        heap.pop();
        if (done_[c]) continue;
        done_[c] = true;
        cost_[c] = c_cost;
        best_[c] = e;
        for (Ref r : users[c]) {
            // The cost is computed only when the last child has been settled, so node_cost reads
            // final values.
            if (--waiting[r.cls][r.node] != 0) continue;
            const ENode& pe = g.nodes(r.cls)[r.node];
            if (!done_[r.cls]) heap.emplace(node_cost(pe), pe, r.cls);
        }
    }
}

std::optional<std::uint64_t> Extractor::cost(ClassId c) const {
    c = g_.find_const(c);
    if (!done_[c]) return std::nullopt;
    return cost_[c];
}

std::expected<std::string, EngineError> Extractor::text(ClassId c, std::uint64_t max_size) const {
    c = g_.find_const(c);
    if (!done_[c]) return std::unexpected(EngineError{EngineError::Kind::Limit, 0, "class has no finite term"});
    // Checked before any output is built, since the text repeats a shared class at every use.
    if (cost_[c] > max_size)
        return std::unexpected(EngineError{EngineError::Kind::Limit, 0,
                                           fmt::format("extracted term has more than {} nodes", max_size)});
    const Signature& sig = g_.signature();
    std::string out;
    // Explicit stack of (class, next field); the term can be as deep as it is large.
    std::vector<std::pair<ClassId, std::uint32_t>> stack{{c, 0}};
    out += '(';
    out += sig.constructor(best_[c].op).name;
    while (!stack.empty()) {
        auto& [cls, field] = stack.back();
        const ENode& e = best_[cls];
        const Constructor& ctor = sig.constructor(e.op);
        if (field == e.arity) {
            out += ')';
            stack.pop_back();
            continue;
        }
        // field is advanced before a child is pushed, because emplace_back can invalidate the
        // references into the stack.
        std::uint32_t i = field++;
        out += ' ';
        switch (ctor.fields[i].kind) {
            case Sort::Kind::I64: out += fmt::format("{}", static_cast<std::int64_t>(e.args[i])); break;
            case Sort::Kind::String: out += quote_string(sig.string_at(e.args[i])); break;
            case Sort::Kind::Data: {
                ClassId child = static_cast<ClassId>(e.args[i]);
                out += '(';
                // The child has a chosen node, because a node is only picked after all its child
                // classes are settled.
                out += sig.constructor(best_[child].op).name;
                stack.emplace_back(child, 0);
                break;
            }
        }
    }
    return out;
}

}  // namespace quenlith::egraph
