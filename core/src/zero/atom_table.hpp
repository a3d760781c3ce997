#pragma once

// The atoms of one zero decision and the readings of the nodes of the pool
// into them, each kept once: the leaf of each node that is not plain
// arithmetic, the canonical atoms with their relations, the canonical
// expression of each node and the nodes whose leaves below are read.

#include <gmpxx.h>

#include "base/hash_map.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::zero::detail {

// How a node that is not plain arithmetic reads: a number, a power of a
// canonical atom, or another expression (built of canonical atoms) that
// stands for it.
struct Leaf {
    enum class Kind : std::uint8_t { Number, AtomPow, Rewrite };
    Kind kind = Kind::Number;
    mpq_class value;
    kernel::ExprId atom = 0;
    std::int64_t power = 1;
    kernel::ExprId rewrite = 0;
    // A rewrite that holds only where its value is not 0, as exp(log(u)) = u:
    // the value is undefined where it is decided 0, and a quotient by it.
    bool nonzero = false;
};

struct AtomInfo {
    std::uint64_t seq = 0;  // creation order: an atom is made after the atoms of its arguments
    bool symbol = false;    // an independent variable
    std::uint32_t root = 0;  // q of a radical b^(1/q), tied to its base by t^q = b; 0 otherwise
    kernel::ExprId base = 0;  // canonical expression of b
    // A radical of -1: the principal root e^(i·pi/q), tied to -1 by the
    // cyclotomic polynomial of order 2q, its minimal polynomial.
    bool unit_root = false;
    // An atom of the identities, not a node of the pool: exp, sin or cos of
    // mono/den (mono a product of canonical factors, empty for 1), or log of
    // an integer. exp(mono/den) with den > 1 is tied to exp(mono) as a
    // radical of order den; sin to cos by sin^2 = 1 - cos^2, a radical of
    // order 2. `partner` is the atom of that relation. A number b among the
    // factors of mono stands for log(b). Gamma is gamma(v), v the sum of
    // the terms mono and the rational `shift` in [0, 1).
    enum class Kind : std::uint8_t { Node, Exp, Sin, Cos, Log, Gamma };
    Kind kind = Kind::Node;
    mpq_class shift;
    std::vector<kernel::ExprId> mono;
    std::uint32_t den = 1;
    mpz_class log_of;
    kernel::ExprId partner = 0;
};

class AtomTable {
public:
    // The facts of a registered atom.
    const AtomInfo& info(kernel::ExprId atom) const { return infos_.at(atom); }
    // The facts of an atom, nullptr for an id that is none.
    const AtomInfo* find(kernel::ExprId atom) const {
        auto it = infos_.find(atom);
        return it == infos_.end() ? nullptr : &it->second;
    }
    // Registers a node as an atom, once, read as its own first power.
    void add_node(kernel::ExprId id, const AtomInfo& info) {
        auto [it, fresh] = infos_.try_emplace(id, info);
        if (!fresh) return;
        it->second.seq = next_seq_++;
        Leaf l;
        l.kind = Leaf::Kind::AtomPow;
        l.atom = id;
        leaves_.insert_or_assign(id, l);
    }
    // A new atom of the identities, numbered down from the top of the id
    // range, far from every id the pool (of `pool_len` nodes) hands out;
    // nothing once the two would meet.
    std::optional<kernel::ExprId> add_virtual(AtomInfo info, std::size_t pool_len) {
        if (next_virtual_ <= pool_len + 1) return std::nullopt;
        const kernel::ExprId id = next_virtual_--;
        info.seq = next_seq_++;
        infos_.emplace(id, std::move(info));
        return id;
    }
    bool is_virtual(kernel::ExprId id) const { return id > next_virtual_; }
    // The independent symbols met so far, in the order of their ids.
    std::vector<kernel::ExprId> symbols() const;

    // The leaf of a node read already; nullptr before. Leaves stay where
    // they are while the table grows.
    const Leaf* leaf(kernel::ExprId id) const {
        auto it = leaves_.find(id);
        return it == leaves_.end() ? nullptr : &it->second;
    }
    void set_leaf(kernel::ExprId id, Leaf l) { leaves_.insert_or_assign(id, std::move(l)); }
    // Whether the leaves below a node are read.
    bool prepared(kernel::ExprId id) const { return prepared_.contains(id); }
    void mark_prepared(kernel::ExprId id) { prepared_.insert(id); }
    // The canonical expression of a node, once made; a canonical
    // expression is its own.
    std::optional<kernel::ExprId> canonical(kernel::ExprId e) const {
        auto it = canon_.find(e);
        if (it == canon_.end()) return std::nullopt;
        return it->second;
    }
    void set_canonical(kernel::ExprId e, kernel::ExprId r) {
        canon_.emplace(e, r);
        canon_.emplace(r, r);
    }

private:
    SafeNodeHashMap<kernel::ExprId, Leaf> leaves_;     // nodes that are not arithmetic, read once
    SafeNodeHashMap<kernel::ExprId, AtomInfo> infos_;  // canonical atoms
    SafeHashMap<kernel::ExprId, kernel::ExprId> canon_;  // expression -> its canonical expression
    SafeHashSet<kernel::ExprId> prepared_;             // nodes whose leaves below are read
    std::uint64_t next_seq_ = 0;
    kernel::ExprId next_virtual_ = std::numeric_limits<kernel::ExprId>::max();
};

}  // namespace quenlith::zero::detail
