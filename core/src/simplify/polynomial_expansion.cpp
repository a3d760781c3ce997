#include "simplify/polynomial_expansion.hpp"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "base/hash_map.hpp"
#include "kernel/fold.hpp"
#include "kernel/id_map.hpp"
#include "kernel/views.hpp"
#include "poly/limits.hpp"
#include "poly/sparse_poly.hpp"
#include "simplify/rules.hpp"

namespace quenlith::simplify {

using namespace kernel;
using poly::SparsePoly;

namespace {

// Fingerprints: values modulo the Mersenne prime 2^61 - 1.
constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;

std::uint64_t add_mod(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t s = a + b;
    return s >= kPrime ? s - kPrime : s;
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t lo = static_cast<std::uint64_t>(p & kPrime), hi = static_cast<std::uint64_t>(p >> 61);
    return add_mod(lo, hi);
}

std::uint64_t pow_mod(std::uint64_t b, std::uint64_t e) {
    std::uint64_t r = 1;
    for (; e != 0; e >>= 1, b = mul_mod(b, b))
        if (e & 1) r = mul_mod(r, b);
    return r;
}

std::uint64_t mix(std::uint64_t z) {
    z += 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The point at which an atom is evaluated: for a symbol from its id, for a
// function from its name and its arguments' values, so that equal atoms get
// equal values.
std::uint64_t point(std::uint64_t key) { return mix(key) % (kPrime - 1) + 1; }

std::uint64_t integer_value(const mpz_class& n) { return mpz_fdiv_ui(n.get_mpz_t(), kPrime); }

// a^(p - 2) = 1/a for a ≠ 0 modulo the prime.
std::uint64_t inverse_mod(std::uint64_t a) { return pow_mod(a, kPrime - 2); }

// The largest coefficient, in bits, of a product of numbers that the rules
// may form while they multiply out: "const_fold" leaves a product of numbers
// past 2^24 bits unfolded, which no polynomial normal form has.
constexpr double kMaxCoefficientLog2 = static_cast<double>(1u << 22);

// Fingerprints the checks of the products may merge, in all.
constexpr std::size_t kMaxFingerprintWork = std::size_t{1} << 26;

// Terms built between two polls.
constexpr std::size_t kPollTerms = 4096;

// Polynomials smaller than this are kept to the end of the walk, spared the
// count of parents that lets a larger one go after its last.
constexpr std::size_t kCountedTerms = 64;

// The words the normal forms of the parts of an expansion may hold in all
// (a few megabytes); the whole and the arguments of functions are built
// whatever their size.
constexpr double kMaxLoggedWords = static_cast<double>(1u << 20);

enum class Kind : std::uint8_t { Number, Symbol, Func, Pow, Add, Mul };

// What the walk knows of one node.
struct Node {
    Kind kind;
    std::uint32_t poly;   // in Walk::polys_
    std::uint64_t value;  // the fingerprint
    // Symbol, Func: the atom's slot; Pow: its base's slot and the exponent.
    std::uint32_t slot = 0;
    std::uint32_t exp = 0;
    // Whether a sum stands at or below the node (outside atoms).
    bool holds_sum = false;
    // The fingerprints of the places strictly below the node that may come
    // to stand as factors of a product while the rules work, in Walk::sets
    // (0: none): the factors holding a sum of the products down there. A
    // term of a sum never does: the sum splices a term that becomes a sum
    // in the same pass, before any product above can distribute it.
    std::uint32_t set = 0;
    // log2 of a bound on the sum of the absolute values of the numerator's
    // coefficients, plus that of the denominator (Walk::dens_).
    double weight = 0;
    // The terms of the expansion without any collected: a bound on the
    // estimate's.
    double terms = 1;
    // Whether the second pass builds the node's normal form: the log then
    // has a step at it. The whole, the arguments of functions and products
    // are built; past a bound on the words they hold, the products inside a
    // large expansion are not, lest the pool keep every partial product.
    // The step of a node above covers those that are not.
    bool logged = false;
    // The node, and the nodes of its children for the second pass (in
    // Walk::kids_): the arguments of a function, the base of a power.
    ExprId id = 0;
    std::uint32_t kids_begin = 0, kids_count = 0;
};

// Slots by key, in tables kept from one walk to the next
// (base/hash_map.hpp).
template <class K>
using SlotMap = SafeHashMap<K, std::uint32_t>;

// The lists of a walk, kept by each thread from one walk to the next so
// that a small expansion allocates little; past kKeptListItems items a list
// is let go at the end of the walk.
struct WalkLists {
    static constexpr std::size_t kKeptListItems = 1024;
    std::vector<Node> nodes;
    std::vector<std::uint32_t> kids;
    std::vector<SparsePoly> polys;
    std::vector<mpz_class> dens;
    std::vector<std::vector<std::uint64_t>> sets;
    std::vector<std::uint64_t> mine, next;
    SlotMap<ExprId> symbol_slots;
    // Keyed by views of func_keys, which stay in place as it grows: a key
    // copied into a table could fail halfway and leave it broken.
    SlotMap<std::string_view> func_slots;
    std::deque<std::string> func_keys;
    std::string key;
    std::vector<ExprId> atom_normals;
    std::vector<std::unique_ptr<FoldScratch<std::uint32_t>>> scratch;
    bool busy = false;

    template <class L>
    static void reset(L& list) {
        if (list.size() > kKeptListItems || list.capacity() > kKeptListItems) L().swap(list);
        else list.clear();
    }
    void reset() {
        reset(nodes);
        reset(kids);
        reset(polys);
        reset(dens);
        reset(sets);
        reset(mine);
        reset(next);
        if (symbol_slots.size() > kKeptListItems) decltype(symbol_slots)().swap(symbol_slots);
        else symbol_slots.clear();
        if (func_slots.size() > kKeptListItems) decltype(func_slots)().swap(func_slots);
        else func_slots.clear();
        if (func_keys.size() > kKeptListItems) decltype(func_keys)().swap(func_keys);
        else func_keys.clear();
        if (key.capacity() > kKeptListItems) std::string().swap(key);
        reset(atom_normals);
        if (scratch.size() > 4) scratch.resize(4);
        for (auto& f : scratch) {
            reset(f->stack);
            reset(f->kids);
            reset(f->values);
        }
    }
};

// Two passes over the expression. The first reads it and the polynomials
// it stands for and makes no node: where it finds anything else, the rules
// meet the pool as they would have without it. The second builds the
// normal forms bottom-up, with a step at each node that changes.
//
// A polynomial with rational coefficients is an integer one over a positive
// denominator, the two without a common factor. Its like terms are
// collected as those with integer coefficients are: the rules keep a term
// with a Rational coefficient apart from one with another, so that the
// product of the x + 1/j for j = 1..m would have 2^m terms where its
// expansion has m + 1.
class Walk {
public:
    Walk(const ExprPool& pool, const std::function<bool()>& refused, WalkLists& lists)
        : pool_(pool), refused_(refused), lists_(lists), nodes_(lists.nodes), kids_(lists.kids), polys_(lists.polys),
          dens_(lists.dens), sets_(lists.sets), gather_mine_(lists.mine), gather_next_(lists.next), symbol_slots_(lists.symbol_slots),
          func_slots_(lists.func_slots), func_keys_(lists.func_keys), key_(lists.key), scratch_(lists.scratch), atom_normals_(lists.atom_normals) {
        sets_.emplace_back();
    }
    ~Walk() { lists_.reset(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    ExpandedOutcome run(ExprId expr) {
        root_ = expr;
        auto n = read(expr);
        if (failure_) return std::unexpected(*failure_);
        if (!n) return std::nullopt;
        return build(expr);
    }

private:
    using Step = FoldStep<std::uint32_t>;

    static SimplifyError refusal() { return SimplifyError{SimplifyError::Kind::ExpansionTooLarge, kMaxExpandedTerms}; }

    // Whether the estimate of the whole lets it be expanded; asked once.
    bool estimate_passed() {
        if (!estimated_) {
            estimated_ = true;
            estimate_refused_ = refused_();
        }
        return !estimate_refused_;
    }

    std::uint32_t keep(Node n, SparsePoly p, ExprId id, std::span<const std::uint32_t> kids = {},
                       mpz_class den = 1) {
        polys_.push_back(std::move(p));
        dens_.push_back(std::move(den));
        n.poly = static_cast<std::uint32_t>(polys_.size() - 1);
        n.id = id;
        n.kids_begin = static_cast<std::uint32_t>(kids_.size());
        n.kids_count = static_cast<std::uint32_t>(kids.size());
        kids_.insert(kids_.end(), kids.begin(), kids.end());
        nodes_.push_back(n);
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    // --- the first pass ---

    // The node of `root` (memo of the whole call: what a node stands for
    // depends on the node alone), or nothing.
    std::optional<std::uint32_t> read(ExprId root) {
        const ExprData& d = pool_.node(root);
        if (!memo_.contains(root)) {
            if (tag_of(d) != Tag::Add && tag_of(d) != Tag::Mul) {
                // A leaf: no walk is needed.
                Step s = step(root, d);
                if (!s.value) return std::nullopt;
                memo_.emplace(root, *s.value);
            } else {
                auto expand = [&](ExprId id, const ExprData& node) { return step(id, node); };
                auto combine = [&](ExprId id, const ExprData& node, std::span<const std::uint32_t> kids) {
                    return join(id, node, kids);
                };
                auto guard = [](std::size_t depth) { return depth <= kMaxRewriteDepth; };
                // One walk runs at each depth of functions at a time; each
                // keeps its lists for the next.
                while (scratch_.size() <= nesting_) scratch_.push_back(std::make_unique<FoldScratch<std::uint32_t>>());
                if (!fold_into_reusing<std::uint32_t>(*scratch_[nesting_], root, pool_, memo_, expand, combine, guard) ||
                    failure_)
                    return std::nullopt;
            }
        }
        const std::uint32_t n = memo_.at(root);
        // The whole, and each argument of a function, is built.
        nodes_[n].logged = true;
        return n;
    }

    // The children of a node the walk reads, as the second pass builds them.
    static std::span<const ExprId> readable_children(const ExprData& d) {
        switch (tag_of(d)) {
            case Tag::Add: return std::get<Add>(d).terms;
            case Tag::Mul: return std::get<Mul>(d).factors;
            case Tag::Func: return std::get<Func>(d).args;
            case Tag::Pow: return {&std::get<Pow>(d).base, 1};
            default: return {};
        }
    }

    // How often each node stands as a child, so that the polynomial of one
    // that is no longer needed can go once its last parent has it.
    void count_uses(ExprId root) {
        std::vector<ExprId> todo{root};
        uses_.emplace(root, 1);
        while (!todo.empty()) {
            poll_cancel();
            const ExprId id = todo.back();
            todo.pop_back();
            for (ExprId c : readable_children(pool_.node(id)))
                if (uses_[c]++ == 0) todo.push_back(c);
        }
    }

    std::uint32_t slot_of(ExprId symbol) {
        auto [it, fresh] = symbol_slots_.try_emplace(symbol, static_cast<std::uint32_t>(atom_normals_.size()));
        if (fresh) atom_normals_.push_back(symbol);
        return it->second;
    }

    // The slot and value of a symbol or function standing as an atom, or
    // nothing when it is none.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> atom(ExprId id, absl::InlinedVector<std::uint32_t, 4>& args) {
        const ExprData& d = pool_.node(id);
        if (std::holds_alternative<Symbol>(d)) {
            // The only symbol without a value is the infinity.
            if (pool_.is_imaginary_unit(id) || !pool_.is_commutative(id) || is_infinity_symbol(pool_, id))
                return std::nullopt;
            return std::pair{slot_of(id), point(id)};
        }
        const auto* f = std::get_if<Func>(&d);
        if (f == nullptr || f->args.empty() || nesting_ >= kMaxPolynomialNesting) return std::nullopt;
        // The log of a sum that vanishes identically (sin(x)^2 + cos(x)^2 - 1)
        // has no value, and the rules keep a term holding it apart.
        if (pool_.head(id) == Head::Log) return std::nullopt;
        // Each argument is such a polynomial on its own. None may be a
        // number: the rules fold or keep a function of one. A function of
        // the others has a value at generic values of their symbols.
        std::uint64_t value = mix(std::hash<std::string_view>{}(f->name));
        ++nesting_;
        for (ExprId a : f->args) {
            auto n = read(a);
            if (!n) {
                --nesting_;
                return std::nullopt;
            }
            args.push_back(*n);
            const SparsePoly& p = polys_[nodes_[*n].poly];
            if (p.is_zero() || (p.size() == 1 && p.powers(0).empty())) {
                --nesting_;
                return std::nullopt;
            }
            value = mix(value ^ nodes_[*n].value);
        }
        --nesting_;
        // The key is written once every argument is read: reading one may
        // key atoms of its own.
        key_.assign(f->name);
        key_.push_back('\0');
        for (std::uint32_t n : args) write_key(polys_[nodes_[n].poly], dens_[nodes_[n].poly]);
        auto it = func_slots_.find(std::string_view(key_));
        if (it == func_slots_.end()) {
            func_keys_.push_back(key_);
            it = func_slots_.emplace(std::string_view(func_keys_.back()), static_cast<std::uint32_t>(atom_normals_.size()))
                     .first;
            // Its normal form is known once the second pass has built it.
            atom_normals_.push_back(id);
        }
        return std::pair{it->second, point(value)};
    }

    // Appends to key_ the text that tells apart the polynomials of one call
    // exactly: its terms in lexicographic order, powers and coefficients,
    // and its denominator.
    void write_key(const SparsePoly& p, const mpz_class& den) {
        auto put = [&](std::uint64_t v) { key_.append(reinterpret_cast<const char*>(&v), sizeof v); };
        const mpz_srcptr d = den.get_mpz_t();
        put(static_cast<std::uint64_t>(d->_mp_size));
        for (int i = 0; i < std::abs(d->_mp_size); ++i) put(d->_mp_d[i]);
        put(p.size());
        const std::vector<std::uint32_t> order = p.size() == 1 ? std::vector<std::uint32_t>{0} : p.lex_order();
        for (std::uint32_t t : order) {
            const auto powers = p.powers(t);
            put(powers.size());
            for (const auto& q : powers) put(std::uint64_t{q.var} << 32 | q.exp);
            const fmpz* c = p.coefficient(t);
            if (!COEFF_IS_MPZ(*c)) {
                put(0);
                put(static_cast<std::uint64_t>(*c));
            } else {
                const mpz_srcptr z = COEFF_TO_PTR(*c);
                put(static_cast<std::uint64_t>(z->_mp_size));
                for (int i = 0; i < std::abs(z->_mp_size); ++i) put(z->_mp_d[i]);
            }
        }
    }

    Step leaf(std::optional<std::uint32_t> n) { return Step::of(n); }

    Step step(ExprId id, const ExprData& d) {
        if (failure_) return leaf(std::nullopt);
        switch (tag_of(d)) {
            case Tag::Integer: {
                const mpz_class& v = std::get<Integer>(d).value;
                return leaf(keep(Node{Kind::Number, 0, integer_value(v), 0, 0, false, 0, poly::log2_abs(v)},
                                 SparsePoly::constant(v), id));
            }
            case Tag::Rational: {
                const mpq_class& v = std::get<Rational>(d).value;
                const std::uint64_t den = integer_value(v.get_den());
                // A denominator the prime divides has no fingerprint.
                if (den == 0) return leaf(std::nullopt);
                const std::uint64_t value = mul_mod(integer_value(v.get_num()), inverse_mod(den));
                return leaf(keep(Node{Kind::Number, 0, value, 0, 0, false, 0, poly::log2_abs(v)},
                                 SparsePoly::constant(v.get_num()), id, {}, v.get_den()));
            }
            case Tag::Symbol:
            case Tag::Func: {
                absl::InlinedVector<std::uint32_t, 4> args;
                auto a = atom(id, args);
                if (!a) return leaf(std::nullopt);
                const Kind kind = tag_of(d) == Tag::Symbol ? Kind::Symbol : Kind::Func;
                return leaf(keep(Node{kind, 0, a->second, a->first}, SparsePoly::power(a->first, 1), id, args));
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                const auto* e = std::get_if<Integer>(&pool_.node(p.exp));
                if (e == nullptr || sgn(e->value) <= 0 || !e->value.fits_uint_p()) return leaf(std::nullopt);
                const Tag base = pool_.tag(p.base);
                if (base != Tag::Symbol && base != Tag::Func) return leaf(std::nullopt);
                // The base is read as a node of its own, so that the second
                // pass builds it first.
                auto b = read(p.base);
                if (!b) return leaf(std::nullopt);
                const std::uint32_t k = static_cast<std::uint32_t>(e->value.get_ui());
                const Node& atom = nodes_[*b];
                const std::uint32_t base_node = *b;
                return leaf(keep(Node{Kind::Pow, 0, pow_mod(atom.value, k), atom.slot, k},
                                 SparsePoly::power(atom.slot, k), id, {&base_node, 1}));
            }
            // The rules leave a sum or product of one argument as it is.
            case Tag::Add:
                if (std::get<Add>(d).terms.size() < 2) return leaf(std::nullopt);
                return Step::over_view(std::get<Add>(d).terms);
            case Tag::Mul:
                if (std::get<Mul>(d).factors.size() < 2) return leaf(std::nullopt);
                return Step::over_view(std::get<Mul>(d).factors);
            default: return leaf(std::nullopt);
        }
    }

    // The set of the places below a sum or product over `kids` that may
    // stand as factors; nothing when two factors of a product share a value
    // there, or past the work bound.
    std::optional<std::uint32_t> gather(std::span<const std::uint32_t> kids, bool product) {
        std::size_t count = 0;
        for (std::uint32_t k : kids) count += sets_[nodes_[k].set].size() + (product && nodes_[k].holds_sum ? 1 : 0);
        if (count == 0) return 0u;
        // Sorted lists, merged one child at a time: a value the merged
        // children and the next one share stands at two disjoint places.
        // One child's places may share values, as they never stand side by
        // side. The scratch lists are the walk's, kept from call to call.
        std::vector<std::uint64_t> merged;
        auto& mine = gather_mine_;
        auto& next = gather_next_;
        for (std::uint32_t k : kids) {
            const Node& n = nodes_[k];
            const auto& below = sets_[n.set];
            mine.assign(below.begin(), below.end());
            if (product && n.holds_sum) {
                auto at = std::lower_bound(mine.begin(), mine.end(), n.value);
                if (at == mine.end() || *at != n.value) mine.insert(at, n.value);
            }
            if (mine.empty()) continue;
            fingerprint_work_ += merged.size() + mine.size();
            if (fingerprint_work_ > kMaxFingerprintWork) return std::nullopt;
            next.clear();
            next.reserve(merged.size() + mine.size());
            std::size_t i = 0, j = 0;
            while (i < merged.size() || j < mine.size()) {
                if (j == mine.size() || (i < merged.size() && merged[i] < mine[j])) {
                    next.push_back(merged[i++]);
                } else if (i == merged.size() || mine[j] < merged[i]) {
                    next.push_back(mine[j++]);
                } else {
                    if (product) return std::nullopt;
                    next.push_back(merged[i++]);
                    ++j;
                }
            }
            std::swap(merged, next);
        }
        sets_.push_back(std::move(merged));
        return static_cast<std::uint32_t>(sets_.size() - 1);
    }

    std::optional<std::uint32_t> join(ExprId id, const ExprData& d, std::span<const std::uint32_t> kids) {
        if (failure_) return std::nullopt;
        const bool sum = tag_of(d) == Tag::Add;
        Node n{sum ? Kind::Add : Kind::Mul, 0, sum ? 0u : 1u};
        n.holds_sum = sum;
        n.terms = sum ? 0 : 1;
        for (std::uint32_t k : kids) {
            const Node& c = nodes_[k];
            n.holds_sum = n.holds_sum || c.holds_sum;
            if (sum) {
                n.terms += c.terms;
            } else {
                if (n.terms * c.terms > static_cast<double>(kMaxExpandedTerms) && !estimate_passed()) {
                    failure_ = refusal();
                    return std::nullopt;
                }
                n.terms *= c.terms;
            }
        }
        // The common denominator of a sum's terms, or the product of the
        // factors' (reduced with the polynomial below).
        mpz_class den = 1;
        for (std::uint32_t k : kids) {
            const mpz_class& kid_den = dens_[nodes_[k].poly];
            if (kid_den == 1) continue;
            if (sum) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), kid_den.get_mpz_t());
            else den *= kid_den;
        }
        if (sum) {
            double top = 0;
            for (std::uint32_t k : kids) top = std::max(top, nodes_[k].weight);
            double scaled = 0;
            for (std::uint32_t k : kids) {
                n.value = add_mod(n.value, nodes_[k].value);
                scaled += std::exp2(nodes_[k].weight - top);
            }
            // Each numerator is scaled by at most the common denominator,
            // which the sum's denominator adds once more.
            n.weight = top + std::log2(std::max(scaled, 1.0)) + 2 * poly::log2_abs(den);
        } else {
            for (std::uint32_t k : kids) {
                n.value = mul_mod(n.value, nodes_[k].value);
                n.weight += nodes_[k].weight;
            }
        }
        if (n.weight > kMaxCoefficientLog2) return std::nullopt;
        std::optional<std::uint32_t> set = 0u;
        if (n.holds_sum) set = gather(kids, !sum);
        if (!set) return std::nullopt;
        n.set = *set;

        SparsePoly p;
        if (sum) {
            std::size_t room = 0, powers = 0;
            for (std::uint32_t k : kids) {
                room += polys_[nodes_[k].poly].size();
                powers += polys_[nodes_[k].poly].powers_size();
            }
            p.reserve(room, powers);
            for (std::uint32_t k : kids) {
                // Each term and factor takes new coefficients: a request
                // that failed ends the walk here, before the next ones take
                // what memory the reserve gave back.
                poll_cancel();
                const SparsePoly& term = polys_[nodes_[k].poly];
                const mpz_class& kid_den = dens_[nodes_[k].poly];
                if (kid_den == den) {
                    p.add(term);
                } else {
                    SparsePoly scaled = term.clone();
                    scaled.scale(den / kid_den);
                    p.add(scaled);
                }
            }
            p.compact();
        } else {
            // One factor at a time, like terms collected after each.
            const SparsePoly* acc = &polys_[nodes_[kids[0]].poly];
            for (std::size_t i = 1; i < kids.size(); ++i) {
                poll_cancel();
                const SparsePoly& f = polys_[nodes_[kids[i]].poly];
                const double words = 1 + (acc->max_coefficient_log2() + f.max_coefficient_log2()) / 64;
                work_ += static_cast<double>(acc->size()) * static_cast<double>(f.size()) * words;
                if (work_ > kMaxPolynomialExpansionWork) return std::nullopt;
                auto r = SparsePoly::mul(*acc, f);
                if (!r) return std::nullopt;
                p = std::move(*r);
                acc = &p;
            }
        }
        lowest_terms(p, den);
        // The second pass builds as many terms again.
        work_ += static_cast<double>(p.size());
        if (work_ > kMaxPolynomialExpansionWork) return std::nullopt;
        // Products have steps of their own: each multiplies out its factors.
        // A sum's step is that of the product or sum it stands in, which
        // splices and collects it there.
        const double words = sum ? 0 : normal_form_words(p, den);
        if (!sum && logged_words_ + words <= kMaxLoggedWords) {
            logged_words_ += words;
            n.logged = true;
        }
        // A child read by no other parent and not built needs its
        // polynomial no more. Small ones are not worth the count of parents,
        // which is taken at the first large one: a child read before then
        // keeps a count too high to reach 0, and stays.
        for (ExprId c : readable_children(d)) {
            const std::uint32_t k = memo_.at(c);
            if (!counted_) {
                if (polys_[nodes_[k].poly].size() < kCountedTerms) continue;
                count_uses(root_);
                counted_ = true;
            }
            if (--uses_[c] != 0) continue;
            if (!nodes_[k].logged) {
                polys_[nodes_[k].poly] = SparsePoly{};
                dens_[nodes_[k].poly] = 1;
            }
            if (nodes_[k].set != 0) std::vector<std::uint64_t>().swap(sets_[nodes_[k].set]);
        }
        return keep(n, std::move(p), id, kids, std::move(den));
    }

    // The numerator and denominator without a common factor.
    static void lowest_terms(SparsePoly& p, mpz_class& den) {
        if (den == 1) return;
        if (p.is_zero()) {
            den = 1;
            return;
        }
        mpz_class g = p.content();
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), den.get_mpz_t());
        if (g == 1) return;
        p.divide_exact(g);
        den /= g;
    }

    // The machine words the normal form of a polynomial adds to the pool,
    // about: a node for each term and each power, and the coefficients
    // with the denominator.
    static double normal_form_words(const SparsePoly& p, const mpz_class& den) {
        const double den_words = den == 1 ? 0.0 : static_cast<double>(mpz_size(den.get_mpz_t()));
        double words = 0;
        for (std::size_t t = 0; t < p.size(); ++t) {
            const fmpz* c = p.coefficient(t);
            words += 1 + static_cast<double>(p.powers(t).size()) + den_words +
                     (COEFF_IS_MPZ(*c) ? static_cast<double>(std::abs(COEFF_TO_PTR(*c)->_mp_size)) : 0.0);
        }
        return words;
    }

    // --- the second pass ---

    // The nodes were read children first: in that order each is built over
    // its children's forms, the normal form where the log has a step and
    // the node rebuilt over them elsewhere.
    DerivedResult build(ExprId root) {
        std::vector<ExprId> form(nodes_.size());
        absl::InlinedVector<ExprId, 8> kids;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (i % kPollTerms == kPollTerms - 1) poll_cancel();
            const Node& n = nodes_[i];
            kids.clear();
            for (std::uint32_t k = 0; k < n.kids_count; ++k) kids.push_back(form[kids_[n.kids_begin + k]]);
            const ExprData& d = pool_.node(n.id);
            switch (n.kind) {
                case Kind::Number: form[i] = n.id; break;
                case Kind::Symbol:
                    form[i] = n.id;
                    atom_normals_[n.slot] = n.id;
                    break;
                case Kind::Func: {
                    const auto& f = std::get<Func>(d);
                    form[i] = std::ranges::equal(kids, f.args) ? n.id : pool_.func(f.name, std::span<const ExprId>(kids));
                    atom_normals_[n.slot] = form[i];
                    break;
                }
                case Kind::Pow: {
                    const auto& p = std::get<Pow>(d);
                    const ExprId rebuilt = kids[0] == p.base ? n.id : pool_.pow(kids[0], p.exp);
                    form[i] = n.exp == 1 ? kids[0] : rebuilt;
                    if (n.exp == 1) log_.push_back(RewriteStep{PowOne::kName, rebuilt, kids[0], {}});
                    break;
                }
                case Kind::Add:
                case Kind::Mul: {
                    const bool sum = n.kind == Kind::Add;
                    // The node over its children's forms, as the rules
                    // rebuild it: itself when they are its children, in order.
                    const std::span<const ExprId> own = sum ? std::span<const ExprId>(std::get<Add>(d).terms)
                                                            : std::span<const ExprId>(std::get<Mul>(d).factors);
                    const std::span<const ExprId> now(kids);
                    const bool same = std::ranges::equal(own, now) && std::is_sorted(own.begin(), own.end());
                    const ExprId rebuilt = same ? n.id : sum ? pool_.add(now) : pool_.mul(now);
                    if (!n.logged) {
                        form[i] = rebuilt;
                        break;
                    }
                    form[i] = expression(polys_[n.poly], dens_[n.poly]);
                    if (form[i] != rebuilt) log_.push_back(RewriteStep{rule_of(sum, now, form[i]), rebuilt, form[i], {}});
                    break;
                }
            }
        }
        return DerivedResult{form[memo_.at(root)], std::move(log_)};
    }

    // The rule whose work the step of a sum or product over `normals` to
    // `normal` does, or does the main part of.
    RuleName rule_of(bool sum, std::span<const ExprId> normals, ExprId normal) const {
        bool numbers = true, distributes = false, zero = false, nested = false;
        std::size_t neutral = 0, spliced = 0;
        for (ExprId n : normals) {
            const ExprData& d = pool_.node(n);
            numbers = numbers && (std::holds_alternative<Integer>(d) || std::holds_alternative<Rational>(d));
            distributes = distributes || std::holds_alternative<Add>(d);
            zero = zero || is_integer_value(d, 0);
            if (is_integer_value(d, sum ? 0 : 1)) ++neutral;
            if (const auto* a = std::get_if<Add>(&d); a != nullptr && sum) {
                nested = true;
                spliced += a->terms.size();
            } else if (const auto* m = std::get_if<Mul>(&d); m != nullptr && !sum) {
                nested = true;
                spliced += m->factors.size();
            } else {
                ++spliced;
            }
        }
        // A splice that merges nothing leaves as many arguments as it took.
        const ExprData& out = pool_.node(normal);
        const std::size_t left = sum ? (std::holds_alternative<Add>(out) ? std::get<Add>(out).terms.size() : 1)
                                     : (std::holds_alternative<Mul>(out) ? std::get<Mul>(out).factors.size() : 1);
        const bool flat = nested && left == spliced;
        if (numbers) return ConstFold::kName;
        if (sum) return neutral + 1 == normals.size() ? AddZero::kName : flat ? FlattenAdd::kName : SubSelf::kName;
        if (zero) return MulZero::kName;
        if (neutral + 1 == normals.size()) return MulOne::kName;
        if (distributes) return ExpandMul::kName;
        return flat ? FlattenMul::kName : CollectMulFactors::kName;
    }

    // c/den in lowest terms; none for 1.
    std::optional<ExprId> number(const fmpz* c, const mpz_class& den) {
        if (den == 1) {
            if (fmpz_is_one(c)) return std::nullopt;
            if (!COEFF_IS_MPZ(*c)) return pool_.integer_i64(*c);
            mpz_class v;
            fmpz_get_mpz(v.get_mpz_t(), c);
            return pool_.integer_big(std::move(v));
        }
        mpq_class q;
        fmpz_get_mpz(q.get_num_mpz_t(), c);
        q.get_den() = den;
        q.canonicalize();
        if (q == 1) return std::nullopt;
        return pool_.number(q);
    }

    // The normal form of a polynomial: the layout the rules leave, a sum of
    // terms, each the product of its coefficient (left out when 1) and its
    // atoms and their powers, the pool's constructors ordering both. Every
    // atom it holds is built by then: it stands below.
    ExprId expression(const SparsePoly& p, const mpz_class& den) {
        if (p.is_zero()) return pool_.integer(0);
        absl::InlinedVector<ExprId, 8> terms;
        terms.reserve(p.size());
        absl::InlinedVector<ExprId, 8> factors;
        for (std::size_t t = 0; t < p.size(); ++t) {
            if (t % kPollTerms == kPollTerms - 1) poll_cancel();
            factors.clear();
            if (auto c = number(p.coefficient(t), den)) factors.push_back(*c);
            for (const auto& q : p.powers(t)) {
                const ExprId a = atom_normals_[q.var];
                factors.push_back(q.exp == 1 ? a : pool_.pow(a, pool_.integer_i64(q.exp)));
            }
            if (factors.empty()) terms.push_back(pool_.integer(1));
            else if (factors.size() == 1) terms.push_back(factors[0]);
            else terms.push_back(pool_.mul(std::span<const ExprId>(factors)));
        }
        if (terms.size() == 1) return terms[0];
        return pool_.add(std::span<const ExprId>(terms));
    }

    const ExprPool& pool_;
    const std::function<bool()>& refused_;
    bool estimated_ = false, estimate_refused_ = false;
    IdMap<std::uint32_t> memo_;
    unsigned nesting_ = 0;
    WalkLists& lists_;
    std::vector<Node>& nodes_;
    std::vector<std::uint32_t>& kids_;
    std::vector<SparsePoly>& polys_;
    std::vector<mpz_class>& dens_;  // by poly
    std::vector<std::vector<std::uint64_t>>& sets_;  // sets_[0] is the empty set
    std::vector<std::uint64_t>&gather_mine_, &gather_next_;
    SlotMap<ExprId>& symbol_slots_;
    SlotMap<std::string_view>& func_slots_;
    std::deque<std::string>& func_keys_;
    std::string& key_;
    std::vector<std::unique_ptr<FoldScratch<std::uint32_t>>>& scratch_;  // by depth of functions
    std::vector<ExprId>& atom_normals_;  // by slot
    DerivationLog log_;
    std::optional<SimplifyError> failure_;
    double work_ = 0;
    std::size_t fingerprint_work_ = 0;
    IdMap<std::uint32_t> uses_;
    bool counted_ = false;
    ExprId root_ = 0;
    double logged_words_ = 0;
};

}  // namespace

ExpandedOutcome expand_polynomial(ExprId expr, const ExprPool& pool, const std::function<bool()>& refused) {
    if (!pool.is_commutative(expr)) return std::nullopt;
    thread_local WalkLists kept;
    // A walk inside a walk of the same thread (none calls one today) gets
    // lists of its own.
    std::unique_ptr<WalkLists> own;
    WalkLists* lists = &kept;
    if (kept.busy) lists = (own = std::make_unique<WalkLists>()).get();
    lists->busy = true;
    struct Release {
        WalkLists* lists;
        ~Release() { lists->busy = false; }
    } release{lists};
    Walk walk(pool, refused, *lists);
    return walk.run(expr);
}

}  // namespace quenlith::simplify
