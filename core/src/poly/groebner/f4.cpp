#include "poly/groebner/f4.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <optional>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "fp/fp.hpp"
#include "poly/limits.hpp"

namespace quenlith::poly::groebner {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 kNone = 0xffffffffu;

u64 splitmix(u64& s) {
    u64 z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Exponent vectors interned once, so that a term is a 32-bit index. While
// every exponent (and, in the graded orders, the degree) fits a field of
// 64 / fields bits, a monomial is keyed by its order packed into one integer
// (key_of): equal keys are equal monomials, keys compare as the monomials
// do, and the key is linear in the exponents, so that a product's key is the
// sum of its factors' less the key of 1 and a multiplication is one probe
// that compares one word. Past that width the table keys by a random linear
// hash and compares exponent vectors.
class MonomialTable {
public:
    explicit MonomialTable(const Ring& ring) : ring_(ring), n_(ring.n()), weights_(ring.n()), scratch_(ring.n()) {
        u64 s = 0x5eed5eed12345678ull;
        for (u64& w : weights_) w = splitmix(s) | 1;
        slots_.assign(1u << 8, kNone);
        const bool graded = ring.order() != MonomialOrder::Lex;
        const std::size_t fields = n_ + (graded ? 1 : 0);
        width_ = fields == 0 ? 0 : 64 / fields;
        top_ = width_ >= 64 ? ~u64{0} : (u64{1} << width_) - 1;
        packed_ = width_ != 0;
        if (packed_) key_one_ = key_of(scratch_.data(), 0);
    }

    const Ring& ring() const { return ring_; }

    std::size_t n() const { return n_; }
    std::size_t size() const { return degs_.size(); }
    const u32* exps(u32 m) const { return exps_.data() + std::size_t{m} * n_; }
    u64 degree(u32 m) const { return degs_[m]; }
    u64 bytes() const {
        return exps_.capacity() * sizeof(u32) + (degs_.capacity() + masks_.capacity() + hashes_.capacity()) * sizeof(u64) +
               (slots_.capacity() + top_exp_.capacity()) * sizeof(u32);
    }

    u32 intern(const u32* e) {
        u64 d = 0;
        u32 top = 0;
        for (std::size_t k = 0; k < n_; ++k) {
            scratch_[k] = e[k];
            d += e[k];
            top = std::max(top, e[k]);
        }
        return find_or_insert(d, top);
    }

    u32 times(u32 a, u32 b) {
        const u64 d = degs_[a] + degs_[b];
        const bool fits =
            packed_ && u64{top_exp_[a]} + top_exp_[b] <= top_ && (ring_.order() == MonomialOrder::Lex || d <= top_);
        std::size_t slot = 0;
        const u64 key = hashes_[a] + hashes_[b] - key_one_;
        if (fits)
            if (const u32 s = find_key(key, slot); s != kNone) return s;
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k) {
            u64 s = u64{ea[k]} + eb[k];
            if (s > kMaxSparseExponent) throw ExponentOverflow{};
            scratch_[k] = static_cast<u32>(s);
        }
        return fits ? insert_at(slot, key, d) : find_or_insert(d);
    }

    // The largest exponent and degree among ms.
    void bounds(const std::vector<u32>& ms, u64& top, u64& d) const {
        top = d = 0;
        for (u32 m : ms) {
            top = std::max<u64>(top, top_exp_[m]);
            d = std::max(d, degs_[m]);
        }
    }
    // Whether every product of b with a monomial of those bounds has its key
    // packed: then times_packed() multiplies them.
    bool packs_products(u64 top, u64 d, u32 b) const {
        return packed_ && top + top_exp_[b] <= std::min<u64>(top_, kMaxSparseExponent) &&
               (ring_.order() == MonomialOrder::Lex || d + degs_[b] <= top_);
    }
    // a · b where packs_products() holds for a and b.
    u32 times_packed(u32 a, u32 b) {
        std::size_t slot = 0;
        const u64 key = hashes_[a] + hashes_[b] - key_one_;
        if (const u32 s = find_key(key, slot); s != kNone) return s;
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k) scratch_[k] = ea[k] + eb[k];
        return insert_at(slot, key, degs_[a] + degs_[b]);
    }

    // a / b for b dividing a.
    u32 quotient(u32 a, u32 b) {
        std::size_t slot = 0;
        const u64 key = hashes_[a] - hashes_[b] + key_one_;
        if (packed_)
            if (const u32 s = find_key(key, slot); s != kNone) return s;
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k) scratch_[k] = ea[k] - eb[k];
        return packed_ ? insert_at(slot, key, degs_[a] - degs_[b]) : find_or_insert(degs_[a] - degs_[b]);
    }

    bool divides(u32 a, u32 b) const {
        if ((masks_[a] & ~masks_[b]) != 0 || degs_[a] > degs_[b]) return false;
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k)
            if (ea[k] > eb[k]) return false;
        return true;
    }

    bool coprime(u32 a, u32 b) const {
        if ((masks_[a] & masks_[b]) == 0) return true;
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k)
            if (ea[k] != 0 && eb[k] != 0) return false;
        return true;
    }

    // Monomials sorted greatest first.
    void sort_descending(std::vector<u32>& ms) const {
        if (!packed_) {
            std::sort(ms.begin(), ms.end(), [&](u32 a, u32 b) { return compare(a, b) > 0; });
            return;
        }
        std::vector<std::pair<u64, u32>> keyed(ms.size());
        for (std::size_t i = 0; i < ms.size(); ++i) keyed[i] = {hashes_[ms[i]], ms[i]};
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < ms.size(); ++i) ms[i] = keyed[i].second;
    }

    int compare(u32 a, u32 b) const {
        if (a == b) return 0;
        if (packed_) return hashes_[a] < hashes_[b] ? -1 : 1;
        return ring_.compare(exps(a), degs_[a], exps(b), degs_[b]);
    }
    u64 mask(u32 m) const { return masks_[m]; }

    // lcm(a, b) into out (n exponents), not interned; its degree.
    u64 lcm_into(u32 a, u32 b, u32* out) const {
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        u64 d = 0;
        for (std::size_t k = 0; k < n_; ++k) {
            out[k] = std::max(ea[k], eb[k]);
            d += out[k];
        }
        return d;
    }
    // Whether lcm(a, b) is l.
    bool lcm_is(u32 a, u32 b, u32 l) const {
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        const u32* el = exps(l);
        for (std::size_t k = 0; k < n_; ++k)
            if (std::max(ea[k], eb[k]) != el[k]) return false;
        return true;
    }
    u32 intern_exps(const u32* e, u64 d) {
        std::copy(e, e + n_, scratch_.begin());
        return find_or_insert(d);
    }

    // A divisibility filter finer than divisor_mask where the variables are
    // few: each variable has 64 / n bits, bit j set when its exponent is
    // above j, so a | b needs mask(a) ⊆ mask(b), and two monomials are
    // coprime exactly when their masks share no bit (each variable's first
    // bit is set when it occurs).
    u64 mask_of(const u32* e) const {
        if (n_ == 0 || n_ > 32) return divisor_mask(e, n_);
        if (n_ == 1) return e[0] >= 64 ? ~u64{0} : (u64{1} << e[0]) - 1;
        const std::size_t per = 64 / n_;
        u64 mask = 0;
        for (std::size_t k = 0; k < n_; ++k) {
            const std::size_t bits = std::min<std::size_t>(e[k], per);
            mask |= ((u64{1} << bits) - 1) << (k * per);
        }
        return mask;
    }
    // The mask of lcm(a, b): the union of theirs where the fields are
    // per variable.
    u64 lcm_mask(u32 a, u32 b, const u32* lcm) const {
        return n_ != 0 && n_ <= 32 ? masks_[a] | masks_[b] : mask_of(lcm);
    }

private:
    static std::size_t slot_of(u64 h, std::size_t mask) {
        return static_cast<std::size_t>((h ^ (h >> 29)) * 0x9e3779b97f4a7c15ull >> 17) & mask;
    }

    // The monomial of a packed key, or kNone and the free slot it would
    // take.
    u32 find_key(u64 key, std::size_t& slot) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
            const u32 s = slots_[i];
            if (s == kNone || hashes_[s] == key) {
                slot = i;
                return s;
            }
        }
    }

    // The monomial of scratch_ (of degree d), interned when new.
    u32 find_or_insert(u64 d) {
        u32 top = 0;
        for (std::size_t k = 0; k < n_; ++k) top = std::max(top, scratch_[k]);
        return find_or_insert(d, top);
    }
    // The same where top is scratch_'s largest exponent.
    u32 find_or_insert(u64 d, u32 top) {
        u64 h = 0;
        if (packed_) {
            const bool fits = (ring_.order() == MonomialOrder::Lex || d <= top_) && top <= top_;
            if (fits) h = key_of(scratch_.data(), d);
            else unpack();
        }
        if (!packed_)
            for (std::size_t k = 0; k < n_; ++k) h += weights_[k] * scratch_[k];
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slot_of(h, mask);
        while (true) {
            u32 s = slots_[i];
            if (s == kNone) break;
            if (hashes_[s] == h && (packed_ || same_exps(exps(s)))) return s;
            i = (i + 1) & mask;
        }
        return insert_at(i, h, d);
    }

    // scratch_ (of degree d and hash h) as a new monomial in the free slot i.
    u32 insert_at(std::size_t i, u64 h, u64 d) {
        if (degs_.size() >= kNone - 1) panic("f4: monomial table overflow");
        const u32 id = static_cast<u32>(degs_.size());
        // A few exponents: element by element rather than a call to memmove.
        for (std::size_t k = 0; k < n_; ++k) exps_.push_back(scratch_[k]);
        degs_.push_back(d);
        hashes_.push_back(h);
        masks_.push_back(mask_of(scratch_.data()));
        top_exp_.push_back(n_ == 0 ? 0 : *std::max_element(scratch_.begin(), scratch_.end()));
        slots_[i] = id;
        if (2 * degs_.size() > slots_.size()) rehash(slots_.size() * 2);
        return id;
    }

    // The degree first, then the exponents, the variable that decides a tie
    // highest (the last one under grevlex, where the smaller exponent is the
    // greater monomial); every field at most top_.
    u64 key_of(const u32* e, u64 d) const {
        const bool graded = ring_.order() != MonomialOrder::Lex;
        const bool rev = ring_.order() == MonomialOrder::GRevLex;
        if (width_ >= 64) return n_ == 0 ? (graded ? d : 0) : rev ? top_ - e[0] : e[0];
        u64 key = graded ? d : 0;
        if (rev)
            for (std::size_t k = n_; k-- > 0;) key = (key << width_) | (top_ - e[k]);
        else
            for (std::size_t k = 0; k < n_; ++k) key = (key << width_) | e[k];
        return key;
    }

    // Past the width the table keys by the linear hash.
    void unpack() {
        packed_ = false;
        for (std::size_t m = 0; m < degs_.size(); ++m) {
            u64 h = 0;
            for (std::size_t k = 0; k < n_; ++k) h += weights_[k] * exps_[m * n_ + k];
            hashes_[m] = h;
        }
        rehash(slots_.size());
    }

    bool same_exps(const u32* e) const {
        for (std::size_t k = 0; k < n_; ++k)
            if (scratch_[k] != e[k]) return false;
        return true;
    }

    void rehash(std::size_t size) {
        std::vector<u32> fresh(size, kNone);
        std::size_t mask = fresh.size() - 1;
        for (u32 id = 0; id < degs_.size(); ++id) {
            std::size_t i = slot_of(hashes_[id], mask);
            while (fresh[i] != kNone) i = (i + 1) & mask;
            fresh[i] = id;
        }
        slots_ = std::move(fresh);
    }

    Ring ring_;
    std::size_t n_;
    std::vector<u64> weights_;
    std::vector<u32> scratch_;
    std::vector<u32> exps_;
    std::vector<u64> degs_, hashes_, masks_;
    std::vector<u32> top_exp_;  // the largest exponent of each monomial
    std::vector<u32> slots_;
    std::size_t width_ = 0;
    u64 top_ = 0;
    u64 key_one_ = 0;
    bool packed_ = true;
};

struct Element {
    std::vector<u32> mons;  // descending
    u64 sugar = 0;
    bool active = true;
    u64 bits = 0;  // of its longest coefficient, over Z
    // The largest exponent and degree among its terms, for packs_products.
    u64 top = 0, deg = 0;
    u32 lm() const { return mons.front(); }
};

// A pair of basis elements, or (j = kNone) a generator still to be reduced.
struct Pair {
    u32 i = 0;
    u32 j = kNone;
    u32 lcm = 0;
    u64 key = 0;
};

// A row: a multiple of a basis element or of a generator (`generator`),
// its terms as matrix columns, ascending, held in its matrix's `entries`;
// its coefficients are the source's until a reduction gives it its own.
struct Row {
    u32 begin = 0;
    u32 size = 0;
    u32 source = 0;
    bool generator = false;
};

struct Matrix {
    std::vector<Row> rows;
    std::vector<u32> entries;  // the rows' terms, one row after the other
    std::span<const u32> cols(const Row& r) const { return {entries.data() + r.begin, r.size}; }
    std::span<u32> cols(const Row& r) { return {entries.data() + r.begin, r.size}; }
    // A row of `size` terms at the end of `entries`, to be filled.
    Row& add_row(std::size_t size) {
        if (entries.size() + size > std::numeric_limits<u32>::max()) panic("f4: matrix too large");
        Row& r = rows.emplace_back();
        r.begin = static_cast<u32>(entries.size());
        r.size = static_cast<u32>(size);
        entries.resize(entries.size() + size);
        return r;
    }
    std::vector<u32> lower;    // rows to reduce
    std::vector<u32> columns;  // monomials, descending
    std::vector<u32> pivot;    // per column: its pivot row, or kNone
};

// What F4 does without looking at coefficients: the leading monomials of the
// basis, its pairs under the criteria of Gebauer and Möller, and the shape of
// each matrix. The two arithmetics (residues, integers) sit on top.
class Skeleton {
public:
    Skeleton(const Ring& ring, WorkMeter& meter, MonomialTable* shared)
        : ring_(ring), own_(shared ? nullptr : std::make_unique<MonomialTable>(ring)), mods_(shared ? *shared : *own_),
          meter_(meter) {
        if (shared && (shared->ring().n() != ring.n() || shared->ring().order() != ring.order()))
            panic("f4: monomials of another ring");
        std::vector<u32> zero(ring.n(), 0);
        one_ = mods_.intern(zero.data());
    }
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;
    ~Skeleton() { meter_.release(held_); }

protected:
    bool graded() const { return ring_.order() != MonomialOrder::Lex; }

    // The terms of an input polynomial, which must come sorted descending:
    // a row's first column is taken as its leading one.
    template <class Exps>
    std::vector<u32> intern_terms(const Exps& exps, std::size_t count) {
        std::vector<u32> mons;
        mons.reserve(count);
        for (std::size_t t = 0; t < count; ++t) {
            mons.push_back(mods_.intern(exps.data() + t * ring_.n()));
            if (t > 0 && mods_.compare(mons[t - 1], mons[t]) <= 0) panic("f4: input terms out of order");
        }
        return mons;
    }

    u64 degree_of(const std::vector<u32>& mons) const {
        u64 d = 0;
        for (u32 m : mons) d = std::max(d, mods_.degree(m));
        return d;
    }

    void hold(u64 b) {
        meter_.hold(b);
        held_ += b;
        meter_.check(0);
    }

    void add_generator(std::vector<u32> mons) {
        const u64 d = degree_of(mons);
        const u32 lm = mons.front();
        hold(mons.size() * 2 * sizeof(u32));
        gens_.push_back(Element{std::move(mons), d, false});
        pairs_.push_back(Pair{static_cast<u32>(gens_.size() - 1), kNone, lm, graded() ? mods_.degree(lm) : d});
    }

    // A new element h: its pairs with the active elements, less those another
    // new pair's lcm divides (one of equal lcms kept) and the coprime ones;
    // waiting pairs whose lcm lm(h) divides and whose lcms with h both differ
    // from it are dropped; active elements that lm(h) divides retire.
    void insert(Element h) {
        const u32 k = static_cast<u32>(basis_.size());
        const u32 lh = h.lm();
        hold(h.mons.size() * 2 * sizeof(u32));
        mods_.bounds(h.mons, h.top, h.deg);
        basis_.push_back(std::move(h));
        // The lcms with h, interned only for the pairs kept, their masks
        // side by side for the scan below.
        struct Cand {
            u32 i;
            u64 deg;
            bool coprime;
            bool kept;
        };
        const std::size_t n = ring_.n();
        std::vector<Cand> cands;
        std::vector<u32>& lcms = cand_exps_;
        std::vector<u64>& masks = cand_masks_;
        lcms.resize(std::size_t{k} * n);
        masks.clear();
        for (u32 i = 0; i < k; ++i) {
            if (!basis_[i].active) continue;
            const u32 li = basis_[i].lm();
            u32* e = lcms.data() + cands.size() * n;
            const u64 d = mods_.lcm_into(li, lh, e);
            cands.push_back(Cand{i, d, mods_.coprime(li, lh), true});
            masks.push_back(mods_.lcm_mask(li, lh, e));
        }
        const std::size_t m = cands.size();
        // Each lcm is tested against those of no larger degree, smallest
        // first: the one that divides it mostly comes early.
        std::vector<u32>& by_deg = cand_order_;
        by_deg.resize(m);
        std::iota(by_deg.begin(), by_deg.end(), u32{0});
        std::stable_sort(by_deg.begin(), by_deg.end(), [&](u32 x, u32 y) { return cands[x].deg < cands[y].deg; });
        for (std::size_t a = 0; a < m; ++a) {
            if (cands[a].coprime) continue;
            const u64 not_a = ~masks[a];
            const u64 da = cands[a].deg;
            const u32* ea = lcms.data() + a * n;
            for (const u32 b : by_deg) {
                if (cands[b].deg > da) break;
                if ((masks[b] & not_a) != 0 || !cands[b].kept || b == a) continue;
                const u32* eb = lcms.data() + b * n;
                std::size_t v = 0;
                while (v < n && eb[v] <= ea[v]) ++v;
                if (v == n) {
                    cands[a].kept = false;
                    break;
                }
            }
        }
        std::erase_if(pairs_, [&](const Pair& p) {
            if (p.j == kNone || !mods_.divides(lh, p.lcm)) return false;
            return !mods_.lcm_is(basis_[p.i].lm(), lh, p.lcm) && !mods_.lcm_is(basis_[p.j].lm(), lh, p.lcm);
        });
        for (std::size_t c = 0; c < cands.size(); ++c) {
            const Cand& cd = cands[c];
            if (!cd.kept || cd.coprime) continue;
            const u32 lcm = mods_.intern_exps(lcms.data() + c * n, cd.deg);
            u64 key = cd.deg;
            if (!graded()) {
                const u32 li = basis_[cd.i].lm();
                key = std::max(basis_[cd.i].sugar + cd.deg - mods_.degree(li),
                               basis_[k].sugar + cd.deg - mods_.degree(lh));
            }
            pairs_.push_back(Pair{cd.i, k, lcm, key});
        }
        meter_.check(pairs_.size() * sizeof(Pair));
        for (u32 i = 0; i < k; ++i)
            if (basis_[i].active && mods_.divides(lh, basis_[i].lm())) {
                basis_[i].active = false;
                std::erase(active_, i);
            }
        active_.push_back(k);
    }

    // Elements taken as they are, with no pairs: of those whose leading
    // monomial another's divides only the first of equal ones stays active.
    void adopt(Element e) {
        hold(e.mons.size() * 2 * sizeof(u32));
        mods_.bounds(e.mons, e.top, e.deg);
        basis_.push_back(std::move(e));
    }
    void settle_adopted() {
        active_.clear();
        for (u32 i = 0; i < basis_.size(); ++i) {
            basis_[i].active = true;
            for (u32 j = 0; j < basis_.size() && basis_[i].active; ++j)
                if (i != j && mods_.divides(basis_[j].lm(), basis_[i].lm()) &&
                    (basis_[j].lm() != basis_[i].lm() || j < i))
                    basis_[i].active = false;
            if (basis_[i].active) active_.push_back(i);
        }
    }

    // The pairs of least key, taken out of the queue.
    std::vector<Pair> select(u64& key) {
        key = pairs_.front().key;
        for (const Pair& p : pairs_) key = std::min(key, p.key);
        std::vector<Pair> out;
        const u64 d = key;
        std::erase_if(pairs_, [&](const Pair& p) {
            if (p.key != d) return false;
            out.push_back(p);
            return true;
        });
        return out;
    }

    // The active element whose leading monomial divides m, shortest first,
    // of the shorter coefficients among the shortest, and of those the first
    // in active_: the first that divides in the order of lead_masks.
    u32 reducer(u32 m) const {
        const u64 not_m = ~mods_.mask(m);
        const u64* masks = lead_masks_.data();
        const std::size_t size = lead_masks_.size();
        std::size_t i = 0;
        while (i < size) {
            // Four masks at a time until one passes the filter.
            while (i + 4 <= size && (masks[i] & not_m) != 0 && (masks[i + 1] & not_m) != 0 &&
                   (masks[i + 2] & not_m) != 0 && (masks[i + 3] & not_m) != 0)
                i += 4;
            const std::size_t end = std::min(size, i + 4);
            for (; i < end; ++i) {
                if ((masks[i] & not_m) != 0) continue;
                const u32 e = lead_ids_[i];
                if (mods_.divides(basis_[e].lm(), m)) return e;
            }
        }
        return kNone;
    }
    // The active elements in the order reducer() prefers them, with the
    // masks of their leading monomials side by side for its scan, made at
    // the start of a build.
    void lead_masks() {
        lead_ids_ = active_;
        std::stable_sort(lead_ids_.begin(), lead_ids_.end(), [&](u32 x, u32 y) {
            const Element& a = basis_[x];
            const Element& b = basis_[y];
            return a.mons.size() < b.mons.size() || (a.mons.size() == b.mons.size() && a.bits < b.bits);
        });
        lead_masks_.resize(lead_ids_.size());
        for (std::size_t i = 0; i < lead_ids_.size(); ++i) lead_masks_[i] = mods_.mask(basis_[lead_ids_[i]].lm());
    }

    // Builds a matrix: for each pair its two rows (one of each lcm a pivot,
    // the others to reduce), each generator as a row to reduce, each element
    // of `own` as the pivot of its leading monomial; then, for every column
    // a leading monomial divides and that has no pivot yet, a multiple of an
    // active element with that leading monomial (symbolic preprocessing).
    Matrix build(const std::vector<Pair>& selected, const std::vector<u32>& own = {}) {
        lead_masks();
        Matrix mx;
        // Room for a matrix of the last one's size, which the next mostly
        // is about.
        mx.entries.reserve(last_entries_);
        mx.rows.reserve(last_rows_);
        SafeHashMap<u64, u32> made;  // (element, multiplier) -> row
        std::vector<std::uint8_t> role;  // 0 none, 1 pivot, 2 lower
        u64 bytes = 0;
        auto make_row = [&](const Element& src, u32 source, bool generator, u32 mult) {
            Row& r = mx.add_row(src.mons.size());
            r.source = source;
            r.generator = generator;
            u32* cols = mx.entries.data() + r.begin;
            if (mult == one_) {
                std::copy(src.mons.begin(), src.mons.end(), cols);
            } else if (mods_.packs_products(src.top, src.deg, mult)) {
                for (std::size_t k = 0; k < src.mons.size(); ++k) cols[k] = mods_.times_packed(src.mons[k], mult);
            } else {
                for (std::size_t k = 0; k < src.mons.size(); ++k) cols[k] = mods_.times(src.mons[k], mult);
            }
            bytes += src.mons.size() * 2 * sizeof(u32) + sizeof(Row);
            if (bytes > (u64{1} << 20)) {
                meter_.check(bytes + mods_.bytes());
            }
            role.push_back(0);
            return static_cast<u32>(mx.rows.size() - 1);
        };
        auto element_row = [&](u32 e, u32 mult) {
            u64 key = (u64{e} << 32) | mult;
            auto it = made.find(key);
            if (it != made.end()) return it->second;
            u32 r = make_row(basis_[e], e, false, mult);
            made.emplace(key, r);
            return r;
        };
        for (u32 e : own) {
            u32 r = element_row(e, one_);
            role[r] = 1;
            at(pivot_of_, basis_[e].lm()) = r;
        }
        for (const Pair& p : selected) {
            if (p.j == kNone) {
                u32 r = make_row(gens_[p.i], p.i, true, one_);
                role[r] = 2;
                mx.lower.push_back(r);
                continue;
            }
            for (u32 e : {p.i, p.j}) {
                u32 r = element_row(e, mods_.quotient(p.lcm, basis_[e].lm()));
                if (role[r] != 0) continue;
                if (u32& piv = at(pivot_of_, p.lcm); piv == kNone) {
                    piv = r;
                    role[r] = 1;
                } else {
                    mx.lower.push_back(r);
                    role[r] = 2;
                }
            }
        }
        // Every term of every row, those of the rows it adds included. A
        // row added here leads with a column that had no pivot, which no
        // row of a pair does (the first of each lcm is its pivot): it is
        // new, and needs no entry in `made`.
        for (std::size_t k = 0; k < mx.entries.size(); ++k) {
            // Each column scans the active elements for a reducer: on a
            // large matrix this loop alone runs for seconds.
            if (k % 64 == 0) poll_cancel();
            const u32 m = mx.entries[k];
            if (u32& c = at(col_of_, m); c != kNone) continue;
            else c = 0;
            mx.columns.push_back(m);
            if (at(pivot_of_, m) != kNone) continue;
            const u32 e = reducer(m);
            if (e == kNone) continue;
            const u32 r = make_row(basis_[e], e, false, mods_.quotient(m, basis_[e].lm()));
            role[r] = 1;
            at(pivot_of_, m) = r;
        }
        last_entries_ = mx.entries.size();
        last_rows_ = mx.rows.size();
        mods_.sort_descending(mx.columns);
        for (u32 c = 0; c < mx.columns.size(); ++c) col_of_[mx.columns[c]] = c;
        for (u32& m : mx.entries) m = col_of_[m];
        meter_.check(bytes + mods_.bytes() + (col_of_.capacity() + pivot_of_.capacity()) * sizeof(u32) +
                     mx.columns.size() * (3 * sizeof(u64) + 3 * sizeof(u32)));
        mx.pivot.resize(mx.columns.size());
        for (u32 c = 0; c < mx.columns.size(); ++c) {
            const u32 m = mx.columns[c];
            mx.pivot[c] = pivot_of_[m];
            pivot_of_[m] = kNone;
            col_of_[m] = kNone;
        }
        std::sort(mx.lower.begin(), mx.lower.end(), [&](u32 a, u32 b) {
            const Row& ra = mx.rows[a];
            const Row& rb = mx.rows[b];
            const u32 la = mx.entries[ra.begin], lb = mx.entries[rb.begin];
            if (la != lb) return la < lb;
            return ra.size < rb.size;
        });
        return mx;
    }

    // The entry of a monomial in a per-monomial table, which grows with the
    // monomial table; entries are kNone outside a build.
    u32& at(std::vector<u32>& table, u32 m) {
        if (m >= table.size()) [[unlikely]]
            grow(table);
        return table[m];
    }
    [[gnu::noinline]] void grow(std::vector<u32>& table) {
        table.resize(std::max<std::size_t>(mods_.size(), 2 * table.size()), kNone);
    }

    const Ring& ring_;
    std::unique_ptr<MonomialTable> own_;
    MonomialTable& mods_;
    WorkMeter& meter_;
    u32 one_ = 0;
    std::vector<Element> gens_;
    std::vector<Element> basis_;
    std::vector<u32> active_;
    std::vector<Pair> pairs_;
    std::vector<u32> col_of_, pivot_of_;  // per monomial, during a build
    std::vector<u64> lead_masks_;
    std::vector<u32> lead_ids_;
    std::vector<u32> cand_exps_;  // insert's lcms, n exponents each
    std::vector<u64> cand_masks_;
    std::vector<u32> cand_order_;
    std::size_t last_entries_ = 0, last_rows_ = 0;  // of the last matrix built
    u64 held_ = 0;
};

}  // namespace

struct F4Trace::Data {
    // One matrix: the rows its reductions used (the others dropped, the
    // rest renumbered), `lower` the rows that gave new elements in the
    // order they were reduced, `pivot` the pivots before them.
    struct Step {
        Matrix mx;
        std::vector<std::vector<u32>> reduced;  // per row of `lower`, its columns once reduced
        std::vector<u32> order;                  // rows of `lower` as their elements enter the basis
    };
    std::vector<std::vector<u32>> gen_exps;
    std::vector<Step> steps;
    Step last;                 // the tail reduction of the minimal basis, `lower` smallest first
    std::vector<ModPoly> shape;  // the result without its coefficients
    u64 bytes = 0;
    bool complete = false;
};

namespace {

// F4 over Z/p.
class PrimeF4 final : Skeleton {
public:
    PrimeF4(const Ring& ring, u32 p, WorkMeter& meter, MonomialTable* shared, F4Trace::Data* record = nullptr)
        : Skeleton(ring, meter, shared), p_(p), pp_(u64{p} * p), record_(record) {}

    std::vector<ModPoly> run(const std::vector<ModPoly>& gens) {
        for (const ModPoly& g : gens) {
            if (g.size() == 0) continue;
            gen_coeffs_.push_back(monic(g.coeffs));
            add_generator(intern_terms(g.exps, g.size()));
            if (record_) record_->gen_exps.push_back(g.exps);
        }
        while (!pairs_.empty()) step();
        return reduced_basis();
    }

    std::vector<ModPoly> reduce(const std::vector<ModPoly>& gb) {
        for (const ModPoly& g : gb) {
            if (g.size() == 0) continue;
            coeffs_.push_back(monic(g.coeffs));
            adopt(Element{intern_terms(g.exps, g.size()), 0, true});
            if (record_) record_->gen_exps.push_back(g.exps);
        }
        settle_adopted();
        return reduced_basis();
    }

    // A recorded reduction repeated modulo this prime; nothing where a
    // support differs from the recorded one.
    std::optional<std::vector<ModPoly>> replay_reduce(const F4Trace::Data& t, const std::vector<ModPoly>& gb) {
        std::size_t k = 0;
        for (const ModPoly& g : gb) {
            if (g.size() == 0) continue;
            if (k >= t.gen_exps.size() || g.exps != t.gen_exps[k++]) return std::nullopt;
            coeffs_.push_back(monic(g.coeffs));
        }
        if (k != t.gen_exps.size() || !replay_step(t.last, true)) return std::nullopt;
        return recorded_result(t);
    }

    // The recorded run's arithmetic modulo this prime; nothing where a
    // support differs from the recorded one.
    std::optional<std::vector<ModPoly>> replay(const F4Trace::Data& t, const std::vector<ModPoly>& gens) {
        std::size_t k = 0;
        for (const ModPoly& g : gens) {
            if (g.size() == 0) continue;
            if (k >= t.gen_exps.size() || g.exps != t.gen_exps[k++]) return std::nullopt;
            gen_coeffs_.push_back(monic(g.coeffs));
        }
        if (k != t.gen_exps.size()) return std::nullopt;
        for (const F4Trace::Data::Step& st : t.steps) {
            if (!replay_step(st, false)) return std::nullopt;
            for (u32 r : st.order) coeffs_.push_back(std::move(own_[r]));
        }
        if (!replay_step(t.last, true)) return std::nullopt;
        return recorded_result(t);
    }

private:
    // The result of a replay: the recorded shape with this prime's
    // coefficients.
    std::vector<ModPoly> recorded_result(const F4Trace::Data& t) const {
        std::vector<ModPoly> out;
        const auto& rows = t.last.mx.lower;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const u32 r = rows[rows.size() - 1 - i];
            ModPoly g;
            g.exps = t.shape[i].exps;
            g.degs = t.shape[i].degs;
            const u32* rc = coeffs_of(t.last.mx.rows[r], r);
            g.coeffs.assign(rc, rc + g.degs.size());
            out.push_back(std::move(g));
        }
        return out;
    }

    u32 inverse(u32 a) const {
        if (a == 0) panic("f4: a row leading with 0");
        return static_cast<u32>(fp::fp_inverse(a, p_));
    }
    u32 mul(u32 a, u32 b) const { return static_cast<u32>(u64{a} * b % p_); }

    std::vector<u32> monic(std::vector<u32> c) const {
        const u32 inv = inverse(c.front());
        if (inv != 1)
            for (u32& x : c) x = mul(x, inv);
        return c;
    }

    // Empty rows of their own for a matrix of `count` rows, keeping the
    // storage of the previous matrix's.
    void reset_rows(std::size_t count) {
        if (own_.size() < count) {
            own_.resize(count);
            own_cols_.resize(count);
        }
        for (std::size_t r = 0; r < count; ++r) {
            own_[r].clear();
            own_cols_[r].clear();
        }
    }

    const u32* coeffs_of(const Row& r, std::size_t index) const {
        if (!own_[index].empty()) return own_[index].data();
        return r.generator ? gen_coeffs_[r.source].data() : coeffs_[r.source].data();
    }
    std::span<const u32> cols_of(const Matrix& mx, std::size_t index) const {
        return own_cols_[index].empty() ? mx.cols(mx.rows[index]) : std::span<const u32>(own_cols_[index]);
    }

    // Reduces the lower rows, those that do not vanish becoming pivots, and
    // then reduces those by each other, rightmost pivot first: the rows that
    // give new elements, reduced.
    std::vector<u32> eliminate(const Matrix& mx, const std::vector<u32>& lower) {
        reset_rows(mx.rows.size());
        acc_.assign(pivot_.size(), 0);
        std::vector<u32> fresh;
        for (u32 r : lower) {
            const std::size_t used = used_.size();
            if (!reduce_row(mx, r, false)) {
                used_.resize(used);
                continue;
            }
            pivot_[own_cols_[r].front()] = r;
            fresh.push_back(r);
        }
        std::vector<u32> back = fresh;
        std::sort(back.begin(), back.end(), [&](u32 a, u32 b) { return own_cols_[a].front() > own_cols_[b].front(); });
        for (u32 r : back) reduce_row(mx, r, true);
        return fresh;
    }

    void step() {
        u64 d = 0;
        std::vector<Pair> selected = select(d);
        Matrix mx = build(selected);
        pivot_ = mx.pivot;
        used_.clear();
        std::vector<u32> fresh = eliminate(mx, mx.lower);
        std::vector<std::pair<Element, u32>> found;
        for (u32 r : fresh) {
            Element e;
            const std::span<const u32> cols = cols_of(mx, r);
            e.mons.reserve(cols.size());
            for (u32 c : cols) e.mons.push_back(mx.columns[c]);
            e.sugar = graded() ? mods_.degree(e.mons.front()) : d;
            found.emplace_back(std::move(e), r);
        }
        std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return mods_.compare(a.first.lm(), b.first.lm()) > 0; });
        if (record_) {
            std::vector<u32> order;
            for (const auto& f : found) order.push_back(f.second);
            if (auto st = recorded(mx, fresh, order)) record_->steps.push_back(std::move(*st));
        }
        for (auto& [e, r] : found) {
            coeffs_.push_back(std::move(own_[r]));
            insert(std::move(e));
        }
    }

    // The step as the trace keeps it: the rows the reductions used and the
    // reduced ones, with the columns those have now; nothing once the
    // trace passes its bound, which ends the recording.
    std::optional<F4Trace::Data::Step> recorded(Matrix& mx, const std::vector<u32>& reduced, const std::vector<u32>& order) {
        std::vector<u32> keep(mx.rows.size(), kNone);
        for (u32 r : used_) keep[r] = 0;
        for (u32 r : reduced) keep[r] = 0;
        F4Trace::Data::Step st;
        u64 bytes = mx.pivot.size() * sizeof(u32);
        std::vector<std::vector<u32>> now;
        for (u32 r : reduced) {
            const std::span<const u32> cols = cols_of(mx, r);
            now.emplace_back(cols.begin(), cols.end());
            bytes += sizeof(std::vector<u32>) + now.back().size() * sizeof(u32);
        }
        u32 next = 0;
        for (u32 r = 0; r < mx.rows.size(); ++r) {
            if (keep[r] == kNone) continue;
            keep[r] = next++;
            const Row& row = mx.rows[r];
            bytes += sizeof(Row) + row.size * sizeof(u32);
            Row& kept = st.mx.add_row(row.size);
            kept.source = row.source;
            kept.generator = row.generator;
            const std::span<const u32> cols = mx.cols(row);
            std::copy(cols.begin(), cols.end(), st.mx.entries.begin() + kept.begin);
        }
        record_->bytes += bytes;
        if (record_->bytes > kMaxF4TraceBytes) {
            *record_ = F4Trace::Data{};
            record_->bytes = kMaxF4TraceBytes + 1;
            record_ = nullptr;
            return std::nullopt;
        }
        hold(bytes);
        st.mx.pivot = std::move(mx.pivot);
        for (u32& pr : st.mx.pivot)
            if (pr != kNone) pr = keep[pr];
        st.reduced.resize(st.mx.rows.size());
        for (std::size_t k = 0; k < reduced.size(); ++k) {
            st.mx.lower.push_back(keep[reduced[k]]);
            st.reduced[keep[reduced[k]]] = std::move(now[k]);
        }
        for (u32 r : order) st.order.push_back(keep[r]);
        return st;
    }

    bool replay_step(const F4Trace::Data::Step& st, bool tails) {
        pivot_ = st.mx.pivot;
        used_.clear();
        meter_.check(st.mx.pivot.size() * sizeof(u64));
        if (tails) {
            reset_rows(st.mx.rows.size());
            acc_.assign(pivot_.size(), 0);
            for (u32 r : st.mx.lower) {
                reduce_row(st.mx, r, true);
                const std::span<const u32> cols = cols_of(st.mx, r);
                if (!std::equal(cols.begin(), cols.end(), st.reduced[r].begin(), st.reduced[r].end())) return false;
            }
            return true;
        }
        std::vector<u32> fresh = eliminate(st.mx, st.mx.lower);
        if (fresh.size() != st.mx.lower.size()) return false;
        for (u32 r : fresh)
            if (own_cols_[r] != st.reduced[r]) return false;
        return true;
    }

    // Reduces row r by the pivots of its columns (`tail`: of all but its
    // leading one), leaving it monic with its own coefficients. False when
    // it vanishes.
    bool reduce_row(const Matrix& mx, u32 r, bool tail) {
        const Row& row = mx.rows[r];
        const u32* rc = coeffs_of(row, r);
        const std::span<const u32> rcols = cols_of(mx, r);
        const std::size_t len = rcols.size();
        const std::size_t from = tail ? 1 : 0;
        if (len <= from) return len > 0;
        std::size_t last = 0;
        for (std::size_t k = from; k < len; ++k) {
            acc_[rcols[k]] = rc[k];
            last = std::max<std::size_t>(last, rcols[k]);
        }
        // Each column comes out once at most.
        if (cols_buf_.size() < pivot_.size()) {
            cols_buf_.resize(pivot_.size());
            vals_buf_.resize(pivot_.size());
        }
        u32* cols = cols_buf_.data();
        u32* vals = vals_buf_.data();
        std::size_t out = 0;
        if (tail) {
            cols[0] = rcols.front();
            vals[0] = rc[0];
            out = 1;
        }
        for (std::size_t c = rcols[from]; c <= last; ++c) {
            if (acc_[c] == 0) continue;
            const u32 v = static_cast<u32>(acc_[c] % p_);
            acc_[c] = 0;
            if (v == 0) continue;
            const u32 pr = pivot_[c];
            if (pr == kNone || pr == r) {
                cols[out] = static_cast<u32>(c);
                vals[out++] = v;
                continue;
            }
            meter_.step();
            if (record_) used_.push_back(pr);
            const Row& piv = mx.rows[pr];
            const u32* pc = coeffs_of(piv, pr);
            const std::span<const u32> pcols = cols_of(mx, pr);
            const u64 mult = p_ - v;
            const std::size_t plen = pcols.size();
            for (std::size_t k = 1; k < plen; ++k) {
                const u32 col = pcols[k];
                u64 a = acc_[col] + mult * pc[k];
                acc_[col] = a >= pp_ ? a - pp_ : a;
            }
            last = std::max<std::size_t>(last, pcols[plen - 1]);
        }
        if (out == 0) return false;
        const u32 inv = inverse(vals[0]);
        if (inv != 1)
            for (std::size_t k = 0; k < out; ++k) vals[k] = mul(vals[k], inv);
        own_cols_[r].assign(cols, cols + out);
        own_[r].assign(vals, vals + out);
        return true;
    }

    // The active elements, each tail reduced by all the others.
    std::vector<ModPoly> reduced_basis() {
        std::vector<u32> active = active_;
        std::sort(active.begin(), active.end(), [&](u32 a, u32 b) { return mods_.compare(basis_[a].lm(), basis_[b].lm()) < 0; });
        Matrix mx = build({}, active);
        reset_rows(mx.rows.size());
        pivot_ = mx.pivot;
        used_.clear();
        // Smallest leading monomial first: the rows it reduces by are then
        // already reduced.
        acc_.assign(mx.columns.size(), 0);
        std::vector<u32> rows;
        for (u32 e : active) {
            const u32 lm = basis_[e].lm();
            auto at = std::lower_bound(mx.columns.begin(), mx.columns.end(), lm, [&](u32 a, u32 b) { return mods_.compare(a, b) > 0; });
            rows.push_back(mx.pivot[static_cast<std::size_t>(at - mx.columns.begin())]);
        }
        for (u32 r : rows) reduce_row(mx, r, true);
        const std::size_t n = ring_.n();
        std::vector<ModPoly> out;
        out.reserve(rows.size());
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const Row& row = mx.rows[*it];
            const u32* rc = coeffs_of(row, *it);
            const std::span<const u32> cols = cols_of(mx, *it);
            ModPoly g;
            g.exps.reserve(cols.size() * n);
            g.degs.reserve(cols.size());
            for (std::size_t k = 0; k < cols.size(); ++k) {
                const u32 m = mx.columns[cols[k]];
                g.exps.insert(g.exps.end(), mods_.exps(m), mods_.exps(m) + n);
                g.degs.push_back(mods_.degree(m));
            }
            g.coeffs.assign(rc, rc + cols.size());
            out.push_back(std::move(g));
        }
        if (record_)
            if (auto st = recorded(mx, rows, {})) {
                record_->last = std::move(*st);
                for (const ModPoly& g : out) record_->shape.push_back(ModPoly{g.exps, g.degs, {}});
                record_->complete = true;
            }
        return out;
    }

    u32 p_;
    u64 pp_;
    F4Trace::Data* record_;
    std::vector<std::vector<u32>> coeffs_;      // per basis element
    std::vector<std::vector<u32>> gen_coeffs_;  // per generator
    std::vector<std::vector<u32>> own_;         // per row of the current matrix, once reduced
    std::vector<std::vector<u32>> own_cols_;    // its columns then
    std::vector<u32> pivot_;                    // per column of the current matrix
    std::vector<u32> used_;                     // pivots the reductions took, when recording
    std::vector<u64> acc_;
    std::vector<u32> cols_buf_, vals_buf_;  // a row being reduced
};

// The same matrices over Z, for proofs: nothing is added to the basis, and a
// row that does not reduce to zero ends the check.
class ExactF4 final : Skeleton {
public:
    ExactF4(const Ring& ring, WorkMeter& meter, MonomialTable* shared) : Skeleton(ring, meter, shared) {}

    bool is_groebner_basis(const std::vector<ZPoly>& g, const std::vector<ZPoly>* members) {
        for (const ZPoly& p : g) {
            coeffs_.push_back(&p.coeffs);
            small_.push_back(small_coeffs(p.coeffs));
            insert(Element{intern_terms(p.exps, p.size()), p.total_degree(), true, bits_of(p)});
        }
        if (members) add_generators(*members);
        while (!pairs_.empty()) {
            u64 d = 0;
            Matrix mx = build(select(d));
            if (!lower_rows_vanish(mx)) return false;
        }
        return true;
    }

    bool reduces_to_zero(const std::vector<ZPoly>& f, const std::vector<ZPoly>& g) {
        for (const ZPoly& p : g) {
            coeffs_.push_back(&p.coeffs);
            small_.push_back(small_coeffs(p.coeffs));
            adopt(Element{intern_terms(p.exps, p.size()), 0, true, bits_of(p)});
        }
        settle_adopted();
        add_generators(f);
        Matrix mx = build(pairs_);
        pairs_.clear();
        return lower_rows_vanish(mx);
    }

private:
    // The rows of f, to reduce to zero.
    void add_generators(const std::vector<ZPoly>& f) {
        for (const ZPoly& p : f) {
            if (p.empty()) continue;
            gen_coeffs_.push_back(&p.coeffs);
            gen_small_.push_back(small_coeffs(p.coeffs));
            add_generator(intern_terms(p.exps, p.size()));
        }
    }

    static u64 bits_of(const ZPoly& p) {
        u64 b = 0;
        for (const mpz_class& c : p.coeffs) b = std::max<u64>(b, mpz_sizeinbase(c.get_mpz_t(), 2));
        return b;
    }

    const mpz_class* coeffs_of(const Row& r) const {
        return r.generator ? gen_coeffs_[r.source]->data() : coeffs_[r.source]->data();
    }
    // The same in machine words, or null where one is past 64 bits.
    const std::int64_t* small_coeffs_of(const Row& r) const {
        const Small& c = r.generator ? gen_small_[r.source] : small_[r.source];
        return c.coeffs.empty() ? nullptr : c.coeffs.data();
    }
    // The bits of its longest coefficient, where small_coeffs_of is not null.
    int small_bits_of(const Row& r) const { return r.generator ? gen_small_[r.source].bits : small_[r.source].bits; }

    struct Small {
        std::vector<std::int64_t> coeffs;
        int bits = 0;
    };
    static Small small_coeffs(const std::vector<mpz_class>& c) {
        Small out;
        out.coeffs.reserve(c.size());
        for (const mpz_class& x : c) {
            if (!mpz_fits_slong_p(x.get_mpz_t())) return {};
            const std::int64_t v = mpz_get_si(x.get_mpz_t());
            out.coeffs.push_back(v);
            out.bits = std::max(out.bits, bit_length(magnitude(v)));
        }
        return out;
    }

    // Each lower row, reduced fraction-free (the row times the pivot's
    // leading coefficient over their gcd, less the pivot times the row's
    // entry over it), must vanish. Most rows of bases with short
    // coefficients stay within 128 bits all the way (noon-5: every row, its
    // entries below 2^40), and are reduced in machine words; a row that
    // would leave them, or uses an element with a longer coefficient, is
    // reduced again in GMP integers.
    bool lower_rows_vanish(const Matrix& mx) {
        std::vector<mpz_class> acc;
        std::vector<i128> small(mx.columns.size());
        std::vector<u64> small_live(mx.columns.size() / 64 + 1, 0);
        std::vector<std::uint8_t> live;
        meter_.check(mx.columns.size() * (sizeof(i128) + 1));
        for (u32 r : mx.lower) {
            switch (small_row(mx, r, small, small_live)) {
                case RowEnd::Vanishes: continue;
                case RowEnd::Remains: return false;
                case RowEnd::TooLong: break;
            }
            if (acc.empty()) {
                meter_.check(mx.columns.size() * (sizeof(mpz_class) + sizeof(i128) + 2));
                acc.resize(mx.columns.size());
                live.assign(mx.columns.size(), 0);
            }
            if (!big_row_vanishes(mx, r, acc, live)) return false;
        }
        return true;
    }

    using i128 = __int128;
    using u128 = unsigned __int128;
    enum class RowEnd : std::uint8_t { Vanishes, Remains, TooLong };

    static u128 magnitude(i128 v) { return v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v); }
    static int bit_length(u128 v) {
        const u64 hi = static_cast<u64>(v >> 64), lo = static_cast<u64>(v);
        return hi != 0 ? 128 - __builtin_clzll(hi) : lo != 0 ? 64 - __builtin_clzll(lo) : 0;
    }

    // Row r in 128-bit words; TooLong (every entry dead again) where a
    // product or sum would not fit or an element has a coefficient past 64
    // bits. `live` holds a bit per column. While a bound on the entries'
    // bits (the row's, then grown by each step: times alpha, less beta
    // times the pivot's) stays below 127 the arithmetic needs no overflow
    // checks; past it each product and sum is checked.
    RowEnd small_row(const Matrix& mx, u32 r, std::vector<i128>& acc, std::vector<u64>& live) {
        const Row& row = mx.rows[r];
        const std::int64_t* rc = small_coeffs_of(row);
        if (!rc) return RowEnd::TooLong;
        const std::span<const u32> rcols = mx.cols(row);
        const std::size_t first = rcols.front();
        std::size_t last = 0;
        for (std::size_t k = 0; k < rcols.size(); ++k) {
            acc[rcols[k]] = rc[k];
            live[rcols[k] >> 6] |= u64{1} << (rcols[k] & 63);
            last = std::max<std::size_t>(last, rcols[k]);
        }
        const auto give_up = [&](RowEnd end) {
            for (std::size_t w = first >> 6; w <= last >> 6; ++w) live[w] = 0;
            return end;
        };
        // Each live column in (c, last] in turn.
        const auto each_live = [&](std::size_t c, auto&& f) {
            for (std::size_t w = (c + 1) >> 6; w <= last >> 6; ++w) {
                u64 bits = live[w];
                if (w == (c + 1) >> 6) bits &= ~u64{0} << ((c + 1) & 63);
                while (bits != 0) {
                    const std::size_t k = (w << 6) | static_cast<std::size_t>(__builtin_ctzll(bits));
                    bits &= bits - 1;
                    if (!f(k)) return false;
                }
            }
            return true;
        };
        int bound = small_bits_of(row);
        std::uint64_t scaled = 0;
        std::size_t c = first;
        for (;;) {
            std::size_t w = c >> 6;
            u64 bits = live[w] & (~u64{0} << (c & 63));
            while (bits == 0 && w < last >> 6) bits = live[++w];
            if (bits == 0) break;
            c = (w << 6) | static_cast<std::size_t>(__builtin_ctzll(bits));
            live[w] &= ~(u64{1} << (c & 63));
            const i128 v = acc[c];
            if (v == 0) continue;
            const u32 pr = mx.pivot[c];
            if (pr == kNone) return give_up(RowEnd::Remains);
            const Row& piv = mx.rows[pr];
            const std::int64_t* pc = small_coeffs_of(piv);
            if (!pc) return give_up(RowEnd::TooLong);
            meter_.step();
            // The leading coefficient of a primitive element is positive.
            const u64 lc = static_cast<u64>(pc[0]);
            i128 alpha = 1, beta = 0;
            const u128 mv = magnitude(v);
            if (mv >> 64 == 0) {
                const u64 m = static_cast<u64>(mv);
                const u64 g = std::gcd(m, lc);
                alpha = static_cast<i128>(lc / g);
                beta = v < 0 ? -static_cast<i128>(m / g) : static_cast<i128>(m / g);
            } else {
                const u64 rem = static_cast<u64>(mv % lc);
                const u64 g = rem == 0 ? lc : std::gcd(rem, lc);
                alpha = static_cast<i128>(lc / g);
                beta = v / static_cast<i128>(g);
            }
            const std::span<const u32> pcols = mx.cols(piv);
            const std::size_t plen = pcols.size();
            const int grown = std::max(bound + bit_length(static_cast<u128>(alpha)),
                                       bit_length(magnitude(beta)) + small_bits_of(piv)) + 1;
            if (grown <= 126) {
                bound = grown;
                if (alpha != 1)
                    each_live(c, [&](std::size_t k) {
                        acc[k] *= alpha;
                        return true;
                    });
                const auto subtract = [&](auto b) {
                    for (std::size_t k = 1; k < plen; ++k) {
                        const u32 col = pcols[k];
                        u64& word = live[col >> 6];
                        const u64 bit = u64{1} << (col & 63);
                        const i128 prod = static_cast<i128>(b) * pc[k];
                        acc[col] = (word & bit) ? acc[col] - prod : -prod;
                        word |= bit;
                    }
                };
                // One word's multiplier takes one multiplication a term.
                if (static_cast<std::int64_t>(beta) == beta) subtract(static_cast<std::int64_t>(beta));
                else subtract(beta);
            } else {
                bound = 127;
                if (alpha != 1 &&
                    !each_live(c, [&](std::size_t k) { return !__builtin_mul_overflow(acc[k], alpha, &acc[k]); }))
                    return give_up(RowEnd::TooLong);
                for (std::size_t k = 1; k < plen; ++k) {
                    const u32 col = pcols[k];
                    u64& word = live[col >> 6];
                    const u64 bit = u64{1} << (col & 63);
                    i128 prod;
                    if (__builtin_mul_overflow(beta, static_cast<i128>(pc[k]), &prod)) return give_up(RowEnd::TooLong);
                    const i128 from = (word & bit) ? acc[col] : 0;
                    word |= bit;
                    if (__builtin_sub_overflow(from, prod, &acc[col])) return give_up(RowEnd::TooLong);
                }
            }
            last = std::max<std::size_t>(last, pcols[plen - 1]);
            // Scaling compounds; the content it brings is taken out now and
            // then, and the bound is made exact again.
            if ((alpha != 1 && ++scaled % 8 == 0) || bound > 126) {
                u128 g = 0, top = 0;
                each_live(c, [&](std::size_t k) {
                    const u128 m = magnitude(acc[k]);
                    if (g != 1) g = gcd128(g, m);
                    top = std::max(top, m);
                    return true;
                });
                if (g > 1) {
                    each_live(c, [&](std::size_t k) {
                        acc[k] /= static_cast<i128>(g);
                        return true;
                    });
                    top /= g;
                }
                bound = bit_length(top);
            }
        }
        return RowEnd::Vanishes;
    }

    static u128 gcd128(u128 a, u128 b) {
        while (b != 0) {
            const u128 t = a % b;
            a = b;
            b = t;
        }
        return a;
    }

    // Row r in GMP integers; every entry is dead again when it vanishes.
    bool big_row_vanishes(const Matrix& mx, u32 r, std::vector<mpz_class>& acc, std::vector<std::uint8_t>& live) {
        mpz_class g, alpha, beta;
        {
            const Row& row = mx.rows[r];
            const mpz_class* rc = coeffs_of(row);
            const std::span<const u32> rcols = mx.cols(row);
            std::size_t last = 0;
            u64 limbs = 0;
            for (std::size_t k = 0; k < rcols.size(); ++k) {
                acc[rcols[k]] = rc[k];
                live[rcols[k]] = 1;
                limbs += mpz_size(rc[k].get_mpz_t());
                last = std::max<std::size_t>(last, rcols[k]);
            }
            std::uint64_t scaled = 0;
            for (std::size_t c = rcols.front(); c <= last; ++c) {
                if (!live[c]) continue;
                live[c] = 0;
                if (sgn(acc[c]) == 0) continue;
                const u32 pr = mx.pivot[c];
                if (pr == kNone) return false;
                meter_.step();
                const Row& piv = mx.rows[pr];
                const mpz_class* pc = coeffs_of(piv);
                const std::span<const u32> pcols = mx.cols(piv);
                mpz_gcd(g.get_mpz_t(), acc[c].get_mpz_t(), pc[0].get_mpz_t());
                mpz_divexact(alpha.get_mpz_t(), pc[0].get_mpz_t(), g.get_mpz_t());
                mpz_divexact(beta.get_mpz_t(), acc[c].get_mpz_t(), g.get_mpz_t());
                limbs -= std::min<u64>(limbs, mpz_size(acc[c].get_mpz_t()));
                acc[c] = 0;
                const bool scale = alpha != 1;
                // The entries grow by alpha and by beta times the pivot's.
                meter_.check(sizeof(mp_limb_t) * (limbs * 2 + pcols.size() * (mpz_size(beta.get_mpz_t()) + 1) +
                                                  (last - c + 1) * mpz_size(alpha.get_mpz_t())));
                if (scale) {
                    limbs = 0;
                    for (std::size_t k = c + 1; k <= last; ++k)
                        if (live[k]) {
                            acc[k] *= alpha;
                            limbs += mpz_size(acc[k].get_mpz_t());
                        }
                }
                const std::size_t plen = pcols.size();
                for (std::size_t k = 1; k < plen; ++k) {
                    const u32 col = pcols[k];
                    if (!live[col]) {
                        live[col] = 1;
                        mpz_mul(acc[col].get_mpz_t(), beta.get_mpz_t(), pc[k].get_mpz_t());
                        mpz_neg(acc[col].get_mpz_t(), acc[col].get_mpz_t());
                    } else {
                        limbs -= std::min<u64>(limbs, mpz_size(acc[col].get_mpz_t()));
                        mpz_submul(acc[col].get_mpz_t(), beta.get_mpz_t(), pc[k].get_mpz_t());
                    }
                    limbs += mpz_size(acc[col].get_mpz_t());
                }
                last = std::max<std::size_t>(last, pcols[plen - 1]);
                // Scaling compounds; the content it brings is taken out now
                // and then.
                if (scale && ++scaled % 8 == 0) limbs = remove_content(acc, live, c + 1, last, limbs);
            }
        }
        return true;
    }

    // The limbs of the entries afterwards (`limbs` when nothing changed).
    static u64 remove_content(std::vector<mpz_class>& acc, const std::vector<std::uint8_t>& live, std::size_t from,
                              std::size_t to, u64 limbs) {
        mpz_class g;
        for (std::size_t k = from; k <= to; ++k) {
            if (!live[k] || sgn(acc[k]) == 0) continue;
            mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), acc[k].get_mpz_t());
            if (g == 1) return limbs;
        }
        if (g <= 1) return limbs;
        limbs = 0;
        for (std::size_t k = from; k <= to; ++k)
            if (live[k] && sgn(acc[k]) != 0) {
                mpz_divexact(acc[k].get_mpz_t(), acc[k].get_mpz_t(), g.get_mpz_t());
                limbs += mpz_size(acc[k].get_mpz_t());
            }
        return limbs;
    }

    std::vector<const std::vector<mpz_class>*> coeffs_;
    std::vector<const std::vector<mpz_class>*> gen_coeffs_;
    std::vector<Small> small_, gen_small_;
};

}  // namespace

struct F4Monomials::Table {
    MonomialTable mods;
};

F4Monomials::F4Monomials(const Ring& ring) : table_(std::make_unique<Table>(Table{MonomialTable(ring)})) {}
F4Monomials::F4Monomials(F4Monomials&&) noexcept = default;
F4Monomials& F4Monomials::operator=(F4Monomials&&) noexcept = default;
F4Monomials::~F4Monomials() = default;
std::uint64_t F4Monomials::bytes() const { return table_->mods.bytes(); }

namespace {

MonomialTable* shared_table(F4Monomials* m) { return m ? &m->table().mods : nullptr; }

}  // namespace

F4Trace::F4Trace() = default;
F4Trace::F4Trace(F4Trace&&) noexcept = default;
F4Trace& F4Trace::operator=(F4Trace&&) noexcept = default;
F4Trace::~F4Trace() = default;
bool F4Trace::recorded() const { return data_ != nullptr; }
std::uint64_t F4Trace::bytes() const { return data_ ? data_->bytes : 0; }
void F4Trace::clear() { data_.reset(); }

std::vector<ModPoly> f4_basis(const std::vector<ModPoly>& gens, const Ring& ring, std::uint32_t p, WorkMeter& meter,
                              F4Trace* trace, F4Monomials* monomials) {
    if (p < 2 || p > kMaxF4Prime) panic("f4_basis: prime outside the word range");
    if (trace && trace->data_) {
        PrimeF4 again(ring, p, meter, shared_table(monomials));
        if (auto b = again.replay(*trace->data_, gens)) return std::move(*b);
        trace->data_.reset();
    }
    auto record = trace ? std::make_unique<F4Trace::Data>() : nullptr;
    PrimeF4 run(ring, p, meter, shared_table(monomials), record.get());
    std::vector<ModPoly> b = run.run(gens);
    if (record && record->complete) trace->data_ = std::move(record);
    return b;
}

std::vector<ModPoly> f4_reduce_basis(const std::vector<ModPoly>& gb, const Ring& ring, std::uint32_t p, WorkMeter& meter,
                                     F4Trace* trace, F4Monomials* monomials) {
    if (p < 2 || p > kMaxF4Prime) panic("f4_reduce_basis: prime outside the word range");
    if (trace && trace->data_) {
        PrimeF4 again(ring, p, meter, shared_table(monomials));
        if (auto b = again.replay_reduce(*trace->data_, gb)) return std::move(*b);
        trace->data_.reset();
    }
    auto record = trace ? std::make_unique<F4Trace::Data>() : nullptr;
    PrimeF4 run(ring, p, meter, shared_table(monomials), record.get());
    std::vector<ModPoly> b = run.reduce(gb);
    if (record && record->complete) trace->data_ = std::move(record);
    return b;
}

bool f4_is_groebner_basis(const std::vector<ZPoly>& g, const Ring& ring, WorkMeter& meter, F4Monomials* monomials,
                          const std::vector<ZPoly>* members) {
    ExactF4 check(ring, meter, shared_table(monomials));
    return check.is_groebner_basis(g, members);
}

bool f4_reduces_to_zero(const std::vector<ZPoly>& f, const std::vector<ZPoly>& g, const Ring& ring, WorkMeter& meter,
                        F4Monomials* monomials) {
    ExactF4 check(ring, meter, shared_table(monomials));
    return check.reduces_to_zero(f, g);
}

}  // namespace quenlith::poly::groebner
