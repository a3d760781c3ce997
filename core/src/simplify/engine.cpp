#include "simplify/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "base/cancel.hpp"
#include "kernel/views.hpp"
#include "poly/expansion_size.hpp"
#include "simplify/colored_rebuild.hpp"
#include "simplify/polynomial_expansion.hpp"

namespace quenlith::simplify {

using namespace kernel;

std::string SimplifyError::display() const {
    switch (kind) {
        case Kind::TooDeep:
            return fmt::format("expression is nested more than {} levels deep; the simplifier does not walk it",
                               limit);
        case Kind::TooManyRewrites:
            return fmt::format("simplification stopped after {} rewrites; the expression grows too large", limit);
        case Kind::ExpansionTooLarge:
            return fmt::format("the expansion would exceed {} terms; the simplifier does not expand it", limit);
    }
    return {};
}

namespace {

// The children a pass rewrites, in the order it rewrites them. Piecewise
// conditions, quantified variables and everything under a RootSum stay.
void pass_children(const ExprData& d, std::vector<ExprId>& out) {
    switch (tag_of(d)) {
        case Tag::Add: for (ExprId c : std::get<Add>(d).terms) out.push_back(c); break;
        case Tag::Mul: for (ExprId c : std::get<Mul>(d).factors) out.push_back(c); break;
        case Tag::Pow: out.push_back(std::get<Pow>(d).base); out.push_back(std::get<Pow>(d).exp); break;
        case Tag::Func: for (ExprId c : std::get<Func>(d).args) out.push_back(c); break;
        case Tag::Piecewise:
            for (const auto& b : std::get<Piecewise>(d).branches) out.push_back(b.second);
            out.push_back(std::get<Piecewise>(d).default_value);
            break;
        case Tag::Predicate: for (ExprId c : std::get<Predicate>(d).args) out.push_back(c); break;
        case Tag::Forall: out.push_back(std::get<Forall>(d).body); break;
        case Tag::Exists: out.push_back(std::get<Exists>(d).body); break;
        case Tag::BigO: out.push_back(std::get<BigO>(d).arg); break;
        default: break;
    }
}

// The children a pass rewrites where the node keeps them as one list.
inline std::optional<std::span<const ExprId>> own_list(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Func: return std::get<Func>(d).args;
        case Tag::Predicate: return std::get<Predicate>(d).args;
        default: return std::nullopt;
    }
}

// The same children read in place where the node keeps them as one list;
// other kinds are listed into `scratch`.
std::span<const ExprId> pass_children_view(const ExprData& d, std::vector<ExprId>& scratch) {
    if (auto kids = own_list(d)) return *kids;
    scratch.clear();
    pass_children(d, scratch);
    return scratch;
}

// The node again over its rewritten children `nc` (as pass_children lists
// them). `self`, given when no child changed, is the node's own id: such a
// node is itself, unless it is a sum or product stored out of order.
ExprId rebuild(std::optional<ExprId> self, const ExprData& d, const ExprId* nc, std::size_t n, const ExprPool& pool) {
    if (self) {
        bool reorder = (tag_of(d) == Tag::Add || tag_of(d) == Tag::Mul) && !std::is_sorted(nc, nc + n);
        if (!reorder) return *self;
    }
    // The pool copies the children only into a node it does not have yet.
    const std::span<const ExprId> view(nc, n);
    switch (tag_of(d)) {
        case Tag::Add: return pool.add(view);
        case Tag::Mul: return pool.mul(view);
        case Tag::Pow: return pool.pow(nc[0], nc[1]);
        case Tag::Func: return pool.func(std::get<Func>(d).name, view);
        default: break;
    }
    std::vector<ExprId> kids(nc, nc + n);
    switch (tag_of(d)) {
        case Tag::Piecewise: {
            const auto& p = std::get<Piecewise>(d);
            std::vector<std::pair<ExprId, ExprId>> branches;
            branches.reserve(p.branches.size());
            for (std::size_t i = 0; i < p.branches.size(); ++i) branches.emplace_back(p.branches[i].first, kids[i]);
            return pool.piecewise(std::move(branches), kids.back());
        }
        case Tag::Predicate: return pool.predicate(std::get<Predicate>(d).kind, std::move(kids));
        case Tag::Forall: return pool.forall(std::get<Forall>(d).var, kids[0]);
        case Tag::Exists: return pool.exists(std::get<Exists>(d).var, kids[0]);
        case Tag::BigO: return pool.big_o(kids[0]);
        default: return pool.intern(d);
    }
}

static_assert((kChildIsNumber << NormalForms::kFactShift) <= 0xFF, "an id's byte keeps every ChildFact bit");

// The ChildFact bit a node gives the sum or product it is a child of.
std::uint8_t fact_of(const ExprData& k) {
    switch (tag_of(k)) {
        case Tag::Add: return kChildIsAdd;
        case Tag::Mul: return kChildIsMul;
        case Tag::Integer:
            if (is_integer_value(k, 0)) return kChildIsZero;
            if (is_integer_value(k, 1)) return kChildIsOne;
            return kChildIsNumber;
        case Tag::Rational: return kChildIsNumber;
        default: return 0;
    }
}

// The ChildFact bits of a sum's or product's children; 0 for other nodes.
std::uint32_t child_facts(const ExprData& d, const ExprPool& pool) {
    std::span<const ExprId> kids;
    if (const auto* a = std::get_if<Add>(&d)) kids = a->terms;
    else if (const auto* m = std::get_if<Mul>(&d)) kids = m->factors;
    std::uint32_t facts = 0;
    for (ExprId c : kids) facts |= fact_of(pool.node(c));
    return facts;
}

// What the engine reads of each rule of a list once per run: for each node
// kind, and at sums and products for each set of ChildFact bits their
// children may have, the rules that may fire there, in list order.
struct RuleGates {
    static constexpr std::size_t kKinds = static_cast<std::size_t>(Tag::RootSum) + 1;
    static_assert(kKinds == std::variant_size_v<ExprData>, "a node kind past RootSum would have no rules");
    static constexpr std::size_t kFactSets = std::size_t{kChildIsNumber} * 2;
    struct Range {
        std::uint32_t begin = 0, end = 0;
    };
    // The lists, one after another.
    std::vector<const RewriteRule*> asked;
    // The list of kind k at a node whose children have the facts f is
    // range[k][f]; a kind whose rules need no fact has one list for all f.
    std::array<std::array<Range, kFactSets>, kKinds> range{};
    // Whether some rule of the kind needs a fact of the children.
    std::array<bool, kKinds> reads_facts{};
    explicit RuleGates(const RuleList& rules) {
        std::vector<std::uint32_t> kinds;
        kinds.reserve(rules.size());
        for (const auto& rule : rules) kinds.push_back(rule->tags());
        struct Gate {
            const RewriteRule* rule;
            std::uint32_t needs;
        };
        std::vector<Gate> gates;
        for (std::size_t k = 0; k < kKinds; ++k) {
            const std::uint32_t bit = std::uint32_t{1} << k;
            // The children's facts are read only at sums and products.
            const bool lists = bit == tag_bit(Tag::Add) || bit == tag_bit(Tag::Mul);
            gates.clear();
            for (std::size_t i = 0; i < rules.size(); ++i) {
                if ((kinds[i] & bit) == 0) continue;
                gates.push_back(Gate{rules[i].get(), lists ? rules[i]->child_needs_at(static_cast<Tag>(k)) : 0});
                reads_facts[k] = reads_facts[k] || gates.back().needs != 0;
            }
            for (std::size_t f = 0; f < kFactSets; ++f) {
                if (f > 0 && !reads_facts[k]) {
                    range[k][f] = range[k][0];
                    continue;
                }
                range[k][f].begin = static_cast<std::uint32_t>(asked.size());
                for (const Gate& g : gates) {
                    if (g.needs == 0 || (f & g.needs) != 0) asked.push_back(g.rule);
                }
                range[k][f].end = static_cast<std::uint32_t>(asked.size());
            }
        }
    }
    // The rules to ask at a node of kind `kind` whose children have `facts`.
    Range at(std::size_t kind, std::uint32_t facts) const { return range[kind][facts & (kFactSets - 1)]; }
};

// What a walk knows of an id it meets as a child.
struct Seen {
    bool done;  // the pass has its result, `out`, already
    ExprId out;
    std::uint8_t out_fact;  // the ChildFact bit of `out`
    bool out_stays;         // `out` is known to stay (false: not known)
};

// The knowledge of the simplifier's own runs: the run's flags, and the memo
// of one pass. The memo keeps ids only, one word per id in pages, so that a
// pass allocates little more than a word per node it walks.
class RunKnowledge {
public:
    explicit RunKnowledge(NormalForms& normal) : normal_(normal) {}
    static constexpr bool kMarks = true;
    Seen see(ExprId id) const {
        // An id the pass produced has its fact recorded.
        if (const ExprId m = memo_.get(id); m != 0)
            return Seen{true, m - 1, static_cast<std::uint8_t>(normal_.byte(m - 1) >> NormalForms::kFactShift), false};
        const std::uint8_t b = normal_.byte(id);
        if ((b & NormalForms::kStays) != 0)
            return Seen{true, id, static_cast<std::uint8_t>(b >> NormalForms::kFactShift), true};
        return Seen{false, id, 0, false};
    }
    bool settled(ExprId id) const { return normal_.settled(id); }
    bool stays(ExprId id) const { return normal_.stays(id); }
    // `flags` go onto `id`, and the pass's memo of `expr` is `id`.
    void finish(ExprId expr, ExprId id, std::uint8_t flags, std::uint8_t fact) {
        if ((flags | fact) != 0) normal_.mark(id, flags, fact);
        if (id == kLastId) panic("simplifier: the pool's last id has no memo entry");
        ExprId& m = memo_.slot(expr);
        if (m == 0) m = id + 1;
    }

private:
    NormalForms& normal_;
    // One past the id produced, so that 0 is unset; a pool holding the
    // last id would hold 2^32 nodes, hundreds of gigabytes.
    static constexpr ExprId kLastId = ~ExprId{0};
    IdPages<ExprId> memo_;
};

// The knowledge of rewrite_pass: the callers' Memo, and their flags if any.
class CallerKnowledge {
public:
    CallerKnowledge(Memo& memo, NormalForms* normal, const ExprPool& pool) : memo_(memo), normal_(normal), pool_(pool) {}
    static constexpr bool kMarks = false;
    bool marks() const { return normal_ != nullptr; }
    Seen see(ExprId id) const {
        if (auto it = memo_.find(id); it != memo_.end())
            return Seen{true, it->second, fact_of(pool_.node(it->second)), false};
        if (normal_ != nullptr && normal_->stays(id)) return Seen{true, id, fact_of(pool_.node(id)), true};
        return Seen{false, id, 0, false};
    }
    bool settled(ExprId id) const { return normal_ != nullptr && normal_->settled(id); }
    bool stays(ExprId id) const { return normal_ != nullptr && normal_->stays(id); }
    void finish(ExprId expr, ExprId id, std::uint8_t flags, std::uint8_t fact) {
        if (flags != 0) normal_->mark(id, flags, fact);
        memo_.emplace(expr, id);
    }

private:
    Memo& memo_;
    NormalForms* normal_;
    const ExprPool& pool_;
};

// What the rule scans of one walk share.
template <class K>
struct Scan {
    const ExprPool& pool;
    const RuleGates& gates;
    DerivationLog& log;
    std::uint64_t& budget;
    const K& known;
    bool marks;
};

// How a scan at one node ended.
struct Scanned {
    ExprId id;
    const ExprData* data;  // the node of `id`
    bool settled;          // the last scan went through every rule without a firing
};

// Tries the rules at one node until none fires; every firing restarts at
// the first rule. Past the per-node cap the node ends as if none had fired.
// Nothing when the run's rewrite budget is spent. The pool numbers its nodes
// in the order it makes them, and `fresh` is its length at a time after
// which `known` took no mark: it holds no id from `fresh` on. `facts` are
// the ChildFact bits of the children of `id`.
template <class K>
std::optional<Scanned> apply_rules(const Scan<K>& scan, ExprId id, std::uint64_t fresh, std::uint32_t facts) {
    const ExprPool& pool = scan.pool;
    const RuleGates& gates = scan.gates;
    const std::size_t mark = scan.log.size();
    const ExprId rebuilt = id;
    std::uint32_t fired_count = 0;
    const ExprData* data = &pool.node(id);
    const ExprData* const rebuilt_data = data;
    // A scan reaching an id known to settle ends there as the full scan
    // would: nothing more fires.
    auto known_settled = [&] { return scan.marks && id < fresh && scan.known.settled(id); };
    if (known_settled()) return Scanned{id, data, true};
    // A rule is not asked about a node of a kind it never fires at, nor
    // about a sum or product whose children lack what it needs; that saves
    // the call and changes nothing.
    auto kind = static_cast<std::size_t>(tag_of(*data));
    RuleGates::Range next = gates.at(kind, facts);
    std::uint32_t i = next.begin, end = next.end;
    while (i < end) {
        auto r = gates.asked[i]->apply(id, pool);
        if (!r) {
            ++i;
            continue;
        }
        if (++fired_count > kMaxRewritesPerNode) {
            scan.budget += fired_count - 1;
            scan.log.resize(mark);
            return Scanned{rebuilt, rebuilt_data, false};
        }
        if (scan.budget == 0) return std::nullopt;
        --scan.budget;
        r->steps.move_onto(scan.log);
        id = r->id;
        data = &pool.node(id);
        if (known_settled()) return Scanned{id, data, true};
        kind = static_cast<std::size_t>(tag_of(*data));
        next = gates.at(kind, gates.reads_facts[kind] ? child_facts(*data, pool) : 0);
        i = next.begin;
        end = next.end;
    }
    return Scanned{id, data, true};
}

// Whether a pass that meets the node `d` would give it back with no step: no
// rule fires at it, its children are such nodes too, and rebuilding it over them
// gives the node itself (a sum or product stored out of order is rebuilt
// sorted).
template <class K>
bool stays_put(const ExprData& d, const K& known, std::vector<ExprId>& scratch) {
    std::span<const ExprId> kids = pass_children_view(d, scratch);
    if ((tag_of(d) == Tag::Add || tag_of(d) == Tag::Mul) && !std::is_sorted(kids.begin(), kids.end())) return false;
    return std::all_of(kids.begin(), kids.end(), [&](ExprId c) { return known.stays(c); });
}

// The same for a node made over the walk's results `outs` (the same
// children in some order); `all_sure`: each of them is known to stay.
template <class K>
bool stays_put(const ExprData& d, const K& known, const ExprId* outs, bool all_sure, std::size_t n) {
    if (const auto* a = std::get_if<Add>(&d); a != nullptr && !std::is_sorted(a->terms.begin(), a->terms.end()))
        return false;
    if (const auto* m = std::get_if<Mul>(&d); m != nullptr && !std::is_sorted(m->factors.begin(), m->factors.end()))
        return false;
    if (all_sure) return true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!known.stays(outs[i])) return false;
    }
    return true;
}

struct Frame {
    ExprId expr;
    const ExprData* data;
    const ExprId* kids;     // the node's own list of children, or null
    std::size_t kid_base;   // else the first child in the kid stack
    std::size_t kid_count;
    std::size_t next = 0;
    std::size_t out_base;   // first rewritten child in the result stack
    bool changed = false;   // a rewritten child differs from the node's
    bool all_sure = true;   // every rewritten child is known to stay
    std::uint8_t facts = 0; // the ChildFact bits of the rewritten children
};

// The pass over either knowledge. The steps go onto the end of `log`; after
// an error it holds whatever the pass had logged.
template <class K>
std::expected<ExprId, SimplifyError> walk(ExprId expr, const ExprPool& pool, const RuleGates& gates, K& known,
                                          std::uint64_t& budget, DerivationLog& log) {
    const std::uint64_t granted = budget;
    if (Seen s = known.see(expr); s.done) return s.out;
    bool marks = true;
    if constexpr (!K::kMarks) marks = known.marks();
    const Scan<K> scan{pool, gates, log, budget, known, marks};
    std::vector<Frame> frames;
    std::vector<ExprId> kid_stack, out_stack, scratch;
    auto open = [&](ExprId id) __attribute__((always_inline)) -> bool {
        if (frames.size() >= kMaxRewriteDepth) return false;
        const ExprData& d = pool.node(id);
        // Nodes never move in the pool, so a list of children is read where
        // it stands; the kid stack holds only the other kinds'.
        const std::size_t base = kid_stack.size();
        const ExprId* list = nullptr;
        std::size_t count = 0;
        if (auto kids = own_list(d)) {
            list = kids->data();
            count = kids->size();
        } else {
            pass_children(d, kid_stack);
            count = kid_stack.size() - base;
        }
        frames.push_back(Frame{id, &d, list, base, count, 0, out_stack.size()});
        return true;
    };
    if (!open(expr)) return std::unexpected(SimplifyError{SimplifyError::Kind::TooDeep, kMaxRewriteDepth});
    ExprId result = expr;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next < f.kid_count) {
            ExprId c = f.kids != nullptr ? f.kids[f.next] : kid_stack[f.kid_base + f.next];
            if (Seen s = known.see(c); s.done) {
                out_stack.push_back(s.out);
                f.all_sure &= s.out_stays;
                f.facts |= s.out_fact;
                f.changed |= s.out != c;
                ++f.next;
            } else if (!open(c)) {
                return std::unexpected(SimplifyError{SimplifyError::Kind::TooDeep, kMaxRewriteDepth});
            }
            continue;
        }
        poll_cancel();
        // Nothing is marked in `known` from here until the rules are done.
        const std::uint64_t before = pool.len();
        const ExprId* outs = out_stack.data() + f.out_base;
        const ExprId id = rebuild(f.changed ? std::nullopt : std::optional<ExprId>(f.expr), *f.data, outs,
                                  f.kid_count, pool);
        // The rebuilt node has the results for children, so their facts are
        // its children's.
        auto applied = apply_rules(scan, id, before, f.facts);
        if (!applied) return std::unexpected(SimplifyError{SimplifyError::Kind::TooManyRewrites, granted});
        const ExprId out = applied->id;
        std::uint8_t flags = 0;
        if (marks && applied->settled) {
            const bool stays = applied->id == id && tag_of(*f.data) != Tag::Piecewise &&
                                       tag_of(*f.data) != Tag::Predicate
                                   ? stays_put(*applied->data, known, outs, f.all_sure, f.kid_count)
                                   : stays_put(*applied->data, known, scratch);
            flags = stays ? NormalForms::kStays | NormalForms::kSettled : NormalForms::kSettled;
        }
        const std::uint8_t fact = fact_of(*applied->data);
        known.finish(f.expr, out, flags, fact);
        const bool sure = (flags & NormalForms::kStays) != 0;
        kid_stack.resize(f.kid_base);
        out_stack.resize(f.out_base);
        const ExprId self = f.expr;
        frames.pop_back();
        if (frames.empty()) {
            result = out;
        } else {
            Frame& parent = frames.back();
            out_stack.push_back(out);
            parent.all_sure &= sure;
            parent.facts |= fact;
            parent.changed |= out != self;
            ++parent.next;
        }
    }
    return result;
}

}  // namespace

std::expected<PassResult, SimplifyError> rewrite_pass(ExprId expr, const ExprPool& pool, const RuleList& rules,
                                                      Memo& memo) {
    std::uint64_t budget = kMaxRewritesPerRun;
    return rewrite_pass(expr, pool, rules, memo, budget);
}

std::expected<PassResult, SimplifyError> rewrite_pass(ExprId expr, const ExprPool& pool, const RuleList& rules,
                                                      Memo& memo, std::uint64_t& budget) {
    return rewrite_pass(expr, pool, rules, memo, budget, nullptr);
}

std::expected<PassResult, SimplifyError> rewrite_pass(ExprId expr, const ExprPool& pool, const RuleList& rules,
                                                      Memo& memo, std::uint64_t& budget, NormalForms* normal) {
    CallerKnowledge known(memo, normal, pool);
    DerivationLog log;
    auto r = walk(expr, pool, RuleGates(rules), known, budget, log);
    if (!r) return std::unexpected(r.error());
    return PassResult{*r, std::move(log)};
}

std::expected<PassResult, SimplifyError> rebuild_children(const ExprData& node, const ExprPool& pool,
                                                          const RuleList& rules, Memo& memo, std::uint64_t& budget) {
    std::vector<ExprId> kids, done;
    pass_children(node, kids);
    DerivationLog log;
    for (ExprId c : kids) {
        auto r = rewrite_pass(c, pool, rules, memo, budget);
        if (!r) return std::unexpected(r.error());
        done.push_back(r->id);
        for (auto& s : r->steps) log.push_back(std::move(s));
    }
    return PassResult{rebuild(std::nullopt, node, done.data(), done.size(), pool), std::move(log)};
}

namespace {

// A list with its gates.
struct GatedRules {
    RuleList rules;
    RuleGates gates;
    explicit GatedRules(RuleList list) : rules(std::move(list)), gates(rules) {}
};

// The default lists, made once: rules hold no state, so every run, on any
// thread, may share them. They are never destroyed, so that a run still
// going on another thread at exit does not lose them.
const GatedRules& shared_default_rules() {
    static const GatedRules* rules = new GatedRules(default_rule_list());
    return *rules;
}

const GatedRules& shared_expanding_rules() {
    static const GatedRules* rules = [] {
        SimplifyConfig config;
        config.expand = true;
        return new GatedRules(default_rules(config));
    }();
    return *rules;
}

// The run of try_simplify_with, its steps put onto the end of `steps`; after
// an error `steps` is as it was.
std::expected<ExprId, SimplifyError> simplify_onto(ExprId expr, const ExprPool& pool, const RuleGates& rules,
                                                   const SimplifyConfig& config, DerivationLog& steps) {
    const std::size_t mark = steps.size();
    ExprId value = expr;
    std::uint64_t budget = config.max_rewrites;
    NormalForms normal;
    for (std::uint64_t pass = 0; pass < config.max_iters; ++pass) {
        RunKnowledge known(normal);
        auto r = walk(value, pool, rules, known, budget, steps);
        if (!r) {
            steps.resize(mark);
            if (r.error().kind == SimplifyError::Kind::TooManyRewrites) r.error().limit = config.max_rewrites;
            return std::unexpected(r.error());
        }
        if (*r == value) break;
        value = *r;
    }
    if (!config.assumptions.empty()) {
        DerivedResult guarded = colored_rebuild(value, pool, config.assumptions);
        for (auto& s : guarded.steps) steps.push_back(std::move(s));
        value = guarded.value;
    }
    return value;
}

std::expected<DerivedResult, SimplifyError> simplify_result(ExprId expr, const ExprPool& pool, const RuleGates& rules,
                                                            const SimplifyConfig& config) {
    DerivedResult out{expr, {}};
    auto r = simplify_onto(expr, pool, rules, config, out.steps);
    if (!r) return std::unexpected(r.error());
    out.value = *r;
    return out;
}

}  // namespace

std::expected<DerivedResult, SimplifyError> try_simplify_with(ExprId expr, const ExprPool& pool,
                                                              const RuleList& rules, SimplifyConfig config) {
    return simplify_result(expr, pool, RuleGates(rules), config);
}

std::expected<DerivedResult, SimplifyError> try_simplify(ExprId expr, const ExprPool& pool) {
    return simplify_result(expr, pool, shared_default_rules().gates, SimplifyConfig{});
}

namespace {

// The roles the expanding rules give the nodes: sums and products are
// distributed, a positive integer power of an atom is that atom to a degree
// ("collect_mul_factors" adds the exponents of one base), and every other
// node is a factor of its own. "collect_add_terms" collects integer
// coefficients only, so on the rules' road a term with a Rational (or
// Float) factor stays apart from one with another: such a number counts as
// an atom of its own, or the estimate of the product of the x + 1/j would
// be the m + 1 terms of its polynomial where the rules make 2^m. The
// polynomial road collects Rational coefficients as well: for it they are
// numbers; and as it multiplies one factor at a time, collecting after
// each, a product costs it what its result holds, where the rules hold every
// pair of terms before they collect.
struct ExpandedTerms {
    using Refusal = bool;
    const ExprPool& pool;
    // The polynomial road's estimate, else the rules'.
    bool road = false;

    poly::ExpansionRole role(ExprId id) const {
        const ExprData& d = pool.node(id);
        switch (tag_of(d)) {
            case Tag::Add:
            case Tag::Mul: return poly::ExpansionRole::arith();
            case Tag::Integer: return poly::ExpansionRole::number(0, 0, sgn(std::get<Integer>(d).value) == 0);
            // "const_fold" makes an integer of p/1, which then collects.
            case Tag::Rational: {
                const mpq_class& q = std::get<Rational>(d).value;
                if (q.get_den() == 1) return poly::ExpansionRole::number(0);
                if (road) return poly::ExpansionRole::number(poly::log2_abs(q.get_num()), poly::log2_abs(q.get_den()));
                return poly::ExpansionRole::atom(id);
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                const auto* e = std::get_if<Integer>(&pool.node(p.exp));
                const Tag base = pool.tag(p.base);
                if (e != nullptr && sgn(e->value) > 0 && e->value.fits_slong_p() && base != Tag::Add &&
                    base != Tag::Mul && base != Tag::Pow && base != Tag::Integer && base != Tag::Rational &&
                    base != Tag::Float)
                    return poly::ExpansionRole::atom(p.base, e->value.get_si());
                return poly::ExpansionRole::atom(id);
            }
            default: return poly::ExpansionRole::atom(id);
        }
    }
    std::optional<bool> product(const poly::TermShape& a, const poly::TermShape& b) const {
        const double terms = road ? poly::shape_product(a, b).terms : a.terms * b.terms;
        if (terms > static_cast<double>(kMaxExpandedTerms)) return true;
        return std::nullopt;
    }
    std::optional<bool> power(const poly::TermShape&, std::uint64_t) const { return std::nullopt; }
};

bool expansion_refused(ExprId expr, const ExprPool& pool, bool road) {
    ExpandedTerms estimate{pool, road};
    return poly::expansion_refusal(expr, pool, estimate).has_value();
}

std::expected<DerivedResult, SimplifyError> expanding_rules(ExprId expr, const ExprPool& pool) {
    SimplifyConfig config;
    config.expand = true;
    return simplify_result(expr, pool, shared_expanding_rules().gates, config);
}

}  // namespace

std::expected<DerivedResult, SimplifyError> try_simplify_expanded(ExprId expr, const ExprPool& pool) {
    // The estimate comes first on either road; the polynomial road asks for
    // its own only where a product could pass it, and the rules' is asked
    // when the rules take over.
    const std::function<bool()> refused = [&] { return expansion_refused(expr, pool, true); };
    if (ExpandedOutcome fast = expand_polynomial(expr, pool, refused)) return std::move(*fast);
    if (expansion_refused(expr, pool, false))
        return std::unexpected(SimplifyError{SimplifyError::Kind::ExpansionTooLarge, kMaxExpandedTerms});
    auto ruled = expanding_rules(expr, pool);
    if (!ruled) return ruled;
    // The rules keep terms with Rational coefficients apart; where what they
    // leave is a polynomial, the road collects them there (and changes
    // nothing else: on the rest its form is the rules').
    const std::function<bool()> expanded_already = [] { return false; };
    if (ExpandedOutcome collected = expand_polynomial(ruled->value, pool, expanded_already); collected && *collected) {
        for (auto& step : (*collected)->steps) ruled->steps.push_back(std::move(step));
        ruled->value = (*collected)->value;
    }
    return ruled;
}

std::expected<std::vector<DerivedResult>, SimplifyError> try_simplify_batch(const std::vector<ExprId>& exprs,
                                                                            const ExprPool& pool) {
    const RuleGates& rules = shared_default_rules().gates;
    std::vector<DerivedResult> items;
    items.reserve(exprs.size());
    for (ExprId e : exprs) items.push_back(DerivedResult{e, {}});
    std::vector<bool> done(exprs.size(), false);
    std::uint64_t budget = kMaxRewritesPerRun;
    NormalForms normal;
    for (std::uint32_t sweep = 0; sweep < kBatchSweeps; ++sweep) {
        RunKnowledge known(normal);
        bool changed = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (done[i]) continue;
            auto r = walk(items[i].value, pool, rules, known, budget, items[i].steps);
            if (!r) {
                if (r.error().kind == SimplifyError::Kind::TooManyRewrites) r.error().limit = kMaxRewritesPerRun;
                return std::unexpected(r.error());
            }
            if (*r == items[i].value) {
                done[i] = true;
            } else {
                items[i].value = *r;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return items;
}

DerivedResult simplify_with(ExprId expr, const ExprPool& pool, const RuleList& rules, SimplifyConfig config) {
    auto r = try_simplify_with(expr, pool, rules, std::move(config));
    return r ? std::move(*r) : DerivedResult{expr, {}};
}

DerivedResult simplify(ExprId expr, const ExprPool& pool) {
    auto r = try_simplify(expr, pool);
    return r ? std::move(*r) : DerivedResult{expr, {}};
}

ExprId simplified(ExprId expr, const ExprPool& pool) { return simplify(expr, pool).value; }

DerivedResult simplify_expanded(ExprId expr, const ExprPool& pool) {
    auto r = try_simplify_expanded(expr, pool);
    return r ? std::move(*r) : DerivedResult{expr, {}};
}

std::vector<DerivedResult> simplify_batch(const std::vector<ExprId>& exprs, const ExprPool& pool) {
    auto r = try_simplify_batch(exprs, pool);
    if (r) return std::move(*r);
    std::vector<DerivedResult> same;
    for (ExprId e : exprs) same.push_back(DerivedResult{e, {}});
    return same;
}

// The room a derivation's log is given for the simplifier's steps, per step
// it holds: simplifying a derivative logs a little over two steps for each
// step that made it (wide sums and products). With the room there up front
// the log is not moved whole as it grows; a log that outgrows it grows as
// before. No run fires more than its budget of rewrites, so no more room is
// given than that.
constexpr std::size_t kSimplifyStepsPerStep = 3;

DerivedResult then_simplify(DerivedResult result, const ExprPool& pool) {
    // The simplifier's steps go straight onto the end of the log it is given.
    const std::size_t n = result.steps.size();
    result.steps.reserve(n + std::min<std::size_t>(n * kSimplifyStepsPerStep, kMaxRewritesPerRun));
    SimplifyConfig config;
    auto r = simplify_onto(result.value, pool, shared_default_rules().gates, config, result.steps);
    if (r) result.value = *r;
    return result;
}

}  // namespace quenlith::simplify
