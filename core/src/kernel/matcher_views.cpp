/*
 * Flattens one pool node into a small tagged record, so that matching and instantiation can switch
 * on a kind and read a name, an integer or child ids without handling the node types. Children
 * stay as ids, and the caller views each in turn. A node that fits no listed kind comes back as
 * Other, with its other fields empty.
 */
#include "kernel/matcher_views.hpp"

#include "kernel/views.hpp"

namespace quenlith::kernel {

namespace {

// The compound cases, shared by the subject and the pattern view.
bool compound_view(const ExprData& d, MatcherView& v) {
    switch (tag_of(d)) {
        case Tag::Add:
            v.kind = MatcherView::Kind::Sum;
            // The view's vector holds its own copy of the ids, so changing it leaves the pool's
            // node as it was.
            v.args = std::get<Add>(d).terms;
            return true;
        case Tag::Mul:
            v.kind = MatcherView::Kind::Product;
            v.args = std::get<Mul>(d).factors;
            return true;
        case Tag::Pow:
            v.kind = MatcherView::Kind::Power;
            v.args = {std::get<Pow>(d).base, std::get<Pow>(d).exp};
            return true;
        case Tag::Func:
            v.kind = MatcherView::Kind::Function;
            v.name = std::get<Func>(d).name;
            v.args = std::get<Func>(d).args;
            return true;
        // v is left untouched here, so a rational or a float keeps the default kind Other.
        default: return false;
    }
}

}  // namespace

MatcherView matcher_node_view(const ExprPool& pool, ExprId id, bool allow_wildcards) {
    const ExprData& d = pool.node(id);
    MatcherView v;
    if (const auto* s = std::get_if<Symbol>(&d)) {
        // With wildcards on, x gives Wildcard and X gives Symbol; with them off, both give Symbol.
        v.kind = allow_wildcards && has_lowercase_initial(s->name) ? MatcherView::Kind::Wildcard
                                                                   : MatcherView::Kind::Symbol;
        v.name = s->name;
        return v;
    }
    if (const auto* i = std::get_if<Integer>(&d)) {
        v.kind = MatcherView::Kind::Integer;
        v.integer = i->value;
        return v;
    }
    // The result can be ignored, since false means v still says Other.
    compound_view(d, v);
    return v;
}

MatcherView matcher_subject_view(const ExprPool& pool, ExprId id) { return matcher_node_view(pool, id, false); }

InstantiateView pattern_instantiate_view(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    InstantiateView v;
    switch (tag_of(d)) {
        case Tag::Symbol:
            // A symbol that fails this test stays Other without a name, so the caller has to reuse
            // its id.
            if (has_lowercase_initial(std::get<Symbol>(d).name)) {
                v.kind = InstantiateView::Kind::Wildcard;
                v.name = std::get<Symbol>(d).name;
            }
            break;
        case Tag::Add:
            v.kind = InstantiateView::Kind::Sum;
            v.args = std::get<Add>(d).terms;
            break;
        case Tag::Mul:
            v.kind = InstantiateView::Kind::Product;
            v.args = std::get<Mul>(d).factors;
            break;
        case Tag::Pow:
            v.kind = InstantiateView::Kind::Power;
            v.args = {std::get<Pow>(d).base, std::get<Pow>(d).exp};
            break;
        case Tag::Func:
            v.kind = InstantiateView::Kind::Function;
            v.name = std::get<Func>(d).name;
            v.args = std::get<Func>(d).args;
            break;
        // Integers end here too, unlike in the matcher's view: this one has no field for a value.
        default: break;
    }
    return v;
}

}  // namespace quenlith::kernel
