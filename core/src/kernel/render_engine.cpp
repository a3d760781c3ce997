/*
 * Holds the parts of the renderer that do not depend on a dialect: the arena of text ropes, and
 * the checks and arithmetic for numbers in products and powers. make() stores a text with its
 * length, superscript flag and leading character, worked out from its pieces, so layouts can ask
 * about a text without building it. Sizes are tested before digits are made, and flatten() writes
 * the final string.
 */
#include "kernel/render_engine.hpp"

#include <algorithm>

#include "base/cancel.hpp"

namespace quenlith::kernel::render_detail {

namespace {

bool is_superscript_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

}  // namespace

// Levels are tried from the tightest down, so a value between two gets the lower: 31 reports 30,
// and 15 reports 10.
unsigned reported_precedence(unsigned prec) {
    for (unsigned level : {kPrecAtom, kPrecPower, kPrecProduct}) {
        if (prec >= level) return level;
    }
    return kPrecSum;
}

// A referenced text must already be in this arena, as its summary is read here; references thus
// point backwards and cannot form a cycle.
TextRef TextArena::make(Builder&& b) {
    Node n{std::move(b.pieces_), 0, true, 0};
    bool lead_found = false;
    for (const auto& p : n.pieces) {
        if (p.ref == kNoRef) {
            n.len += p.lit.size();
            if (n.sup) {
                for (char c : p.lit) {
                    if (!is_superscript_char(c)) {
                        n.sup = false;
                        break;
                    }
                }
            }
            if (!lead_found) {
                // A piece of braces alone leaves the search open: "{" followed by "2}" gives the
                // lead '2'.
                if (auto at = p.lit.find_first_not_of('{'); at != std::string::npos) {
                    n.lead = p.lit[at];
                    lead_found = true;
                }
            }
        } else {
            // Saturating: a shared text doubles with every level that repeats it.
            n.len = std::min(n.len + nodes_[p.ref].len, std::uint64_t{kMaxDisplayBytes} + 1);
            n.sup = n.sup && nodes_[p.ref].sup;
            if (!lead_found && nodes_[p.ref].lead != 0) {
                n.lead = nodes_[p.ref].lead;
                lead_found = true;
            }
        }
    }
    // Stays set once raised, even if the long text is not part of the final one.
    if (n.len > kMaxDisplayBytes) over_ = true;
    // The index kNoRef marks a literal piece, so no node may receive it.
    if (nodes_.size() >= kNoRef) panic("rendered text has too many parts");
    nodes_.push_back(std::move(n));
    return static_cast<TextRef>(nodes_.size() - 1);
}

// Walks the rope depth first; each stack entry holds a node and the index of its next piece.
std::string TextArena::flatten(TextRef r, std::size_t limit) const {
    std::string out;
    out.reserve(std::min<std::uint64_t>(nodes_[r].len, limit));
    std::vector<std::pair<TextRef, std::size_t>> stack{{r, 0}};
    while (!stack.empty()) {
        poll_cancel();
        auto& [node, pos] = stack.back();
        const auto& pieces = nodes_[node].pieces;
        if (pos == pieces.size()) {
            stack.pop_back();
            continue;
        }
        // Advance pos before the push below, which may reallocate the stack and leave the
        // reference dangling.
        const auto& p = pieces[pos++];
        if (p.ref != kNoRef) {
            stack.emplace_back(p.ref, 0);
        } else if (p.lit.size() < limit - out.size()) {
            out += p.lit;
        } else {
            // Also takes a piece that fits exactly: with limit 10 and 7 bytes written, 3 more are
            // added whole and the walk ends.
            out.append(p.lit, 0, limit - out.size());
            break;
        }
    }
    return out;
}

std::size_t min_number_text_size(const ExprData& d) {
    if (const auto* i = std::get_if<Integer>(&d)) return min_integer_text_size(i->value);
    if (const auto* q = std::get_if<Rational>(&d)) {
        // The bar is not counted, which keeps this a lower bound.
        return min_integer_text_size(q->value.get_num()) + min_integer_text_size(q->value.get_den());
    }
    if (const auto* f = std::get_if<Float>(&d)) return min_float_text_size(f->value);
    return 0;
}

bool coefficient_fits(TextArena& arena, const ExprPool& pool, std::span<const ExprId> factors) {
    std::size_t total = 0;
    for (ExprId f : factors) {
        const ExprData& d = pool.node(f);
        // Floats are skipped because they never enter the folded coefficient.
        if (!std::holds_alternative<Float>(d)) total += min_number_text_size(d);
    }
    return arena.fits(total);
}

mpq_class fold_numeric_coefficient(const ExprPool& pool, std::span<const ExprId> factors) {
    // Starting from 1 makes a product without exact numbers fold to 1; factors 2 and 3/4 give 3/2.
    mpq_class c(1);
    for (ExprId f : factors) {
        const ExprData& d = pool.node(f);
        if (const auto* i = std::get_if<Integer>(&d)) {
            c *= mpq_class(i->value);
        } else if (const auto* q = std::get_if<Rational>(&d)) {
            c *= q->value;
        }
    }
    return c;
}

bool is_i64_integer(const ExprPool& pool, ExprId id) {
    const auto* i = std::get_if<Integer>(&pool.node(id));
    static_assert(sizeof(long) == sizeof(std::int64_t), "the 64-bit range test relies on a 64-bit long");
    return i != nullptr && mpz_fits_slong_p(i->value.get_mpz_t()) != 0;
}

std::optional<mpz_class> negative_i64_exponent(const ExprPool& pool, ExprId exp) {
    if (!is_i64_integer(pool, exp)) return std::nullopt;
    const mpz_class& v = std::get<Integer>(pool.node(exp)).value;
    if (sgn(v) >= 0) return std::nullopt;
    // Negated as a big integer, since the magnitude of the lowest 64-bit value, 2^63, does not fit
    // in a signed 64-bit integer.
    return mpz_class(-v);
}

}  // namespace quenlith::kernel::render_detail
