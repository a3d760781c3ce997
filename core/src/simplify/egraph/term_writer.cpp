/*
 * Turns a pool expression into the prefix text the e-graph engine reads, and measures and screens
 * expressions for it. Size, cost, the zero-base check and the search for shared names all walk the
 * DAG in post-order through one child function, so they see the nodes the writer descends into and
 * treat whatever it writes whole as a leaf. The writer first finds symbol names held by more than
 * one node, then emits text from an explicit stack. Leaves that have no exact text get a token,
 * and the side table leads from each name back to its node.
 */
#include "simplify/egraph/term_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/panic.hpp"
#include "kernel/fold.hpp"
#include "kernel/views.hpp"

namespace quenlith::simplify {

using namespace kernel;

namespace {

// ASCII only, so a name that passes needs no escaping between the quotes. It also rejects '%',
// which keeps symbol names apart from the generated tokens "%0", "%1" and so on.
bool is_plain_identifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The constructor name of a one-argument function the term language knows.
const char* unary_constructor(const ExprPool& pool, ExprId id) {
    // The node must already be known to be a Func, since std::get throws otherwise. The arity test
    // comes before the name, so a Log with two arguments is written whole as a leaf.
    if (std::get<Func>(pool.node(id)).args.size() != 1) return nullptr;
    switch (pool.head(id)) {
        case Head::Sqrt: return "Sqrt";
        case Head::Sin: return "Sin";
        case Head::Cos: return "Cos";
        case Head::Exp: return "Exp";
        case Head::Log: return "Log";
        default: return nullptr;
    }
}

// The children the writer descends into; none for a leaf it writes whole.
std::vector<ExprId> term_children(const ExprPool& pool, ExprId id) {
    // This choice must agree with the switch in write_egraph_term. If the writer descended further
    // than this, it could meet two symbols of one name that the search for shared names had not
    // seen.
    const ExprData& d = pool.node(id);
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Pow: return {std::get<Pow>(d).base, std::get<Pow>(d).exp};
        case Tag::Func:
            if (unary_constructor(pool, id)) return std::get<Func>(d).args;
            return {};
        default: return {};
    }
}

// Post-order over the distinct nodes the writer descends into; `visit` sees
// each node once, after its children.
template <class Visit>
void term_dag_post_order(ExprId root, const ExprPool& pool, Visit&& visit) {
    for (ExprId id : post_order_list(root, pool, [&](ExprId k, const ExprData&) { return term_children(pool, k); }))
        visit(id);
}

std::optional<std::int64_t> fits_i64(const mpz_class& v) {
    // mpz_get_si keeps only the low bits of a value outside the range of long, so the range is
    // tested first.
    if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(mpz_get_si(v.get_mpz_t()));
}

}  // namespace

void count_dag_nodes(ExprId expr, const ExprPool& pool, SafeHashSet<ExprId>& seen) {
    std::vector<ExprId> stack{expr};
    std::set<ExprId> ignored;
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        // A node can be pushed by several parents before it is popped, so the insertion here
        // decides. A node already in the set is not expanded, so the caller may pass one set for
        // several expressions and gather their union.
        if (!seen.insert(id).second) continue;
        for (ExprId k : free_symbols_node_step(pool, id, ignored))
            if (!seen.contains(k)) stack.push_back(k);
    }
}

// Each distinct node is computed once from its children's stored sizes, so heavy sharing costs no
// extra time. With p = x·x of size 3, p + p gives 1 + 3 + 3 = 7.
std::uint64_t egraph_tree_size(ExprId expr, const ExprPool& pool) {
    SafeHashMap<ExprId, std::uint64_t> size;
    term_dag_post_order(expr, pool, [&](ExprId id) {
        std::uint64_t s = 1;
        for (ExprId k : term_children(pool, id)) {
            std::uint64_t c = size[k];
            // Comparing with the room left before adding keeps the sum from wrapping to a small
            // number that would pass a size limit.
            s = s > UINT64_MAX - c ? UINT64_MAX : s + c;
        }
        size[id] = s;
    });
    return size[expr];
}

std::uint64_t egraph_dag_cost(ExprId expr, const ExprPool& pool) {
    std::uint64_t cost = 0;
    // For x·x the product adds 1 + 2 and x adds 1, which makes 4.
    term_dag_post_order(expr, pool, [&](ExprId id) { cost += 1 + term_children(pool, id).size(); });
    return cost;
}

bool has_zero_base_negative_power(ExprId expr, const ExprPool& pool) {
    // The value each node const-folds to under the engine's own folding
    // rules: i64 integers through sums and products, without overflow.
    SafeHashMap<ExprId, std::int64_t> folded;
    bool found = false;
    term_dag_post_order(expr, pool, [&](ExprId id) {
        // Besides saving work, this keeps a hit: a later power with a zero base and a non-negative
        // exponent would set the flag back to false.
        if (found) return;
        const ExprData& d = pool.node(id);
        auto value = [&](ExprId k) -> std::optional<std::int64_t> {
            auto it = folded.find(k);
            if (it == folded.end()) return std::nullopt;
            return it->second;
        };
        switch (tag_of(d)) {
            case Tag::Integer:
                if (auto v = fits_i64(std::get<Integer>(d).value)) folded[id] = *v;
                break;
            case Tag::Add:
            case Tag::Mul: {
                const auto& args = tag_of(d) == Tag::Add ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
                std::int64_t acc = tag_of(d) == Tag::Add ? 0 : 1;
                bool ok = true;
                for (ExprId k : args) {
                    auto v = value(k);
                    // A child without a value ends the fold before it is dereferenced. On overflow
                    // the builtin leaves a wrapped number in acc, which is then not stored.
                    bool overflow = !v || (tag_of(d) == Tag::Add ? __builtin_add_overflow(acc, *v, &acc)
                                                                 : __builtin_mul_overflow(acc, *v, &acc));
                    if (overflow) {
                        ok = false;
                        break;
                    }
                }
                // The zero test below runs even when this fold failed: 2^62 · 4 · 0 overflows at
                // the second factor and still folds to 0.
                if (ok) folded[id] = acc;
                // x·0 -> 0 absorbs any other factor.
                if (tag_of(d) == Tag::Mul &&
                    std::any_of(args.begin(), args.end(), [&](ExprId k) { return value(k) == std::int64_t{0}; }))
                    folded[id] = 0;
                break;
            }
            // Exponents other than 0 and 1 give the power no value, so 2^3 is not entered. For (2
            // + -2)^-1 the sum has already folded to 0 and the exponent to -1, so the power is
            // reported.
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                auto b = value(p.base);
                // x^0 -> 1 and x^1 -> x fold whatever x is.
                if (auto e = value(p.exp); e == std::int64_t{0}) folded[id] = 1;
                else if (e == std::int64_t{1} && b) folded[id] = *b;
                if (!b || *b != 0) break;
                bool negative = false;
                if (auto e = value(p.exp)) negative = *e < 0;
                // The exponent's own node is read too, because integers beyond 64 bits, rationals
                // and floats have no folded value.
                const ExprData& ed = pool.node(p.exp);
                if (const auto* i = std::get_if<Integer>(&ed)) negative = negative || sgn(i->value) < 0;
                if (const auto* q = std::get_if<Rational>(&ed)) negative = negative || sgn(q->value) < 0;
                if (const auto* f = std::get_if<Float>(&ed))
                    negative = negative || (!f->value.is_nan() && mpfr_sgn(f->value.get()) < 0);
                found = negative;
                break;
            }
            default: break;
        }
    });
    return found;
}

std::string write_egraph_term(ExprId expr, const ExprPool& pool, EgraphSideTable& table) {
    // Names shared by two different symbol leaves cannot be written by name.
    SafeHashMap<std::string, ExprId> owner;
    SafeHashSet<std::string> shared;
    term_dag_post_order(expr, pool, [&](ExprId id) {
        if (const auto* s = std::get_if<Symbol>(&pool.node(id))) {
            // Keys are copied before they go in (base/hash_map.hpp).
            auto it = owner.find(s->name);
            if (it == owner.end()) owner.emplace(std::string(s->name), id);
            else if (it->second != id && !shared.contains(s->name)) shared.insert(std::string(s->name));
        }
    });
    SafeHashMap<ExprId, std::string> leaf_text;
    // Numbering restarts at each call, so tokens are unique within one term only and each term
    // needs its own table.
    std::size_t next_token = 0;
    // One text is kept per node, so a leaf that occurs twice gets the same token both times and
    // reads back as one node.
    auto leaf = [&](ExprId id) -> const std::string& {
        auto it = leaf_text.find(id);
        if (it != leaf_text.end()) return it->second;
        const ExprData& d = pool.node(id);
        std::string text;
        if (const auto* i = std::get_if<Integer>(&d)) {
            if (auto v = fits_i64(i->value)) text = fmt::format("(Num {})", *v);
        } else if (const auto* s = std::get_if<Symbol>(&d)) {
            if (is_plain_identifier(s->name) && !shared.contains(s->name)) {
                table.emplace(std::string(s->name), id);
                text = fmt::format("(Var \"{}\")", s->name);
            }
        }
        // Still empty here are integers that do not fit, symbols with an unusual or shared name,
        // and every other kind of leaf. Two different symbols both named x become, say, %0 and %1,
        // and neither is written as x.
        if (text.empty()) {
            std::string token = fmt::format("%{}", next_token++);
            text = fmt::format("(Var \"{}\")", token);
            table.emplace(std::move(token), id);
        }
        return leaf_text.emplace(id, std::move(text)).first->second;
    };

    std::string out;
    struct Frame {
        ExprId id;
        std::size_t next;
    };
    // The explicit stack keeps deep nesting off the call stack. The field next counts the children
    // already handed out, and a frame is visited again after each of them is written.
    std::vector<Frame> stack{{expr, 0}};
    while (!stack.empty()) {
        // This reference dies when push_back reallocates, so each branch advances next before
        // pushing and does not touch the frame afterwards.
        Frame& f = stack.back();
        const ExprData& d = pool.node(f.id);
        const IdList* args = nullptr;
        const char* head = nullptr;
        std::array<ExprId, 2> pow_args{};
        switch (tag_of(d)) {
            case Tag::Add:
                args = &std::get<Add>(d).terms;
                head = "Add";
                // With no argument the fold below would write nothing, and the enclosing
                // constructor would lack an operand.
                if (args->empty()) panic("Add node must have at least one argument — ExprPool invariant violated");
                break;
            case Tag::Mul:
                args = &std::get<Mul>(d).factors;
                head = "Mul";
                if (args->empty()) panic("Mul node must have at least one argument — ExprPool invariant violated");
                break;
            case Tag::Pow:
                pow_args = {std::get<Pow>(d).base, std::get<Pow>(d).exp};
                head = "Pow";
                break;
            case Tag::Func:
                if (const char* c = unary_constructor(pool, f.id)) {
                    args = &std::get<Func>(d).args;
                    head = c;
                }
                break;
            default: break;
        }
        // A function without a constructor leaves head null and so is written as a leaf, its
        // arguments included.
        if (!head) {
            out += leaf(f.id);
            stack.pop_back();
            continue;
        }
        if (tag_of(d) == Tag::Pow) {
            // "(Pow " base " " exponent ")"
            if (f.next == 0) out += "(Pow ";
            if (f.next == 1) out += ' ';
            if (f.next == 2) {
                out += ')';
                stack.pop_back();
                continue;
            }
            ExprId k = pow_args[f.next++];
            stack.push_back(Frame{k, 0});
            continue;
        }
        if (tag_of(d) == Tag::Func) {
            if (f.next == 0) {
                out += '(';
                out += head;
                out += ' ';
                f.next = 1;
                stack.push_back(Frame{(*args)[0], 0});
            } else {
                out += ')';
                stack.pop_back();
            }
            continue;
        }
        // A sum or product is a left fold: "(Add " repeated n-1 times, the
        // first argument, then " " + argument + ")" for each further one.
        const std::size_t n = args->size();
        // For a, b, c the first visit writes "(Add (Add " and then a, the later ones add " b",
        // then ") c", then ")", giving "(Add (Add a b) c)". A single argument is written bare,
        // with no constructor.
        if (f.next == 0) {
            for (std::size_t i = 1; i < n; ++i) {
                out += '(';
                out += head;
                out += ' ';
            }
        } else if (f.next > 1) {
            // The first argument closes nothing, because a pair is complete only once its second
            // operand is written. This precedes the end test, so the last pair is closed as well.
            out += ')';
        }
        if (f.next == n) {
            stack.pop_back();
            continue;
        }
        if (f.next > 0) out += ' ';
        ExprId k = (*args)[f.next++];
        stack.push_back(Frame{k, 0});
    }
    return out;
}

}  // namespace quenlith::simplify
