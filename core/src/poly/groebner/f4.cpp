#include "poly/groebner/f4.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <utility>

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

// Exponent vectors interned once, so that a term is a 32-bit index. The
// hash is linear in the exponents, so a product's hash is the sum of its
// factors' hashes and a multiplication costs one probe.
class MonomialTable {
public:
    explicit MonomialTable(const Ring& ring) : ring_(ring), n_(ring.n()), weights_(ring.n()), scratch_(ring.n()) {
        u64 s = 0x5eed5eed12345678ull;
        for (u64& w : weights_) w = splitmix(s) | 1;
        slots_.assign(1u << 12, kNone);
    }

    std::size_t n() const { return n_; }
    std::size_t size() const { return degs_.size(); }
    const u32* exps(u32 m) const { return exps_.data() + std::size_t{m} * n_; }
    u64 degree(u32 m) const { return degs_[m]; }
    u64 bytes() const {
        return exps_.capacity() * sizeof(u32) + (degs_.capacity() + masks_.capacity() + hashes_.capacity()) * sizeof(u64) +
               slots_.capacity() * sizeof(u32);
    }

    u32 intern(const u32* e) {
        std::copy(e, e + n_, scratch_.begin());
        u64 h = 0, d = 0;
        for (std::size_t k = 0; k < n_; ++k) {
            h += weights_[k] * scratch_[k];
            d += scratch_[k];
        }
        return find_or_insert(h, d);
    }

    u32 times(u32 a, u32 b) {
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k) {
            u64 s = u64{ea[k]} + eb[k];
            if (s > kMaxSparseExponent) throw ExponentOverflow{};
            scratch_[k] = static_cast<u32>(s);
        }
        return find_or_insert(hashes_[a] + hashes_[b], degs_[a] + degs_[b]);
    }

    // a / b for b dividing a.
    u32 quotient(u32 a, u32 b) {
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        for (std::size_t k = 0; k < n_; ++k) scratch_[k] = ea[k] - eb[k];
        return find_or_insert(hashes_[a] - hashes_[b], degs_[a] - degs_[b]);
    }

    u32 lcm(u32 a, u32 b) {
        const u32* ea = exps(a);
        const u32* eb = exps(b);
        u64 h = 0, d = 0;
        for (std::size_t k = 0; k < n_; ++k) {
            scratch_[k] = std::max(ea[k], eb[k]);
            h += weights_[k] * scratch_[k];
            d += scratch_[k];
        }
        return find_or_insert(h, d);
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

    int compare(u32 a, u32 b) const { return a == b ? 0 : ring_.compare(exps(a), degs_[a], exps(b), degs_[b]); }

private:
    u32 find_or_insert(u64 h, u64 d) {
        std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>((h ^ (h >> 29)) * 0x9e3779b97f4a7c15ull >> 17) & mask;
        while (true) {
            u32 s = slots_[i];
            if (s == kNone) break;
            if (hashes_[s] == h && std::equal(scratch_.begin(), scratch_.end(), exps(s))) return s;
            i = (i + 1) & mask;
        }
        if (degs_.size() >= kNone - 1) panic("f4: monomial table overflow");
        const u32 id = static_cast<u32>(degs_.size());
        exps_.insert(exps_.end(), scratch_.begin(), scratch_.end());
        degs_.push_back(d);
        hashes_.push_back(h);
        masks_.push_back(divisor_mask(scratch_.data(), n_));
        slots_[i] = id;
        if (2 * degs_.size() > slots_.size()) rehash();
        return id;
    }

    void rehash() {
        std::vector<u32> fresh(slots_.size() * 2, kNone);
        std::size_t mask = fresh.size() - 1;
        for (u32 id = 0; id < degs_.size(); ++id) {
            u64 h = hashes_[id];
            std::size_t i = static_cast<std::size_t>((h ^ (h >> 29)) * 0x9e3779b97f4a7c15ull >> 17) & mask;
            while (fresh[i] != kNone) i = (i + 1) & mask;
            fresh[i] = id;
        }
        slots_ = std::move(fresh);
    }

    const Ring& ring_;
    std::size_t n_;
    std::vector<u64> weights_;
    std::vector<u32> scratch_;
    std::vector<u32> exps_;
    std::vector<u64> degs_, hashes_, masks_;
    std::vector<u32> slots_;
};

struct Element {
    std::vector<u32> mons;  // descending
    u64 sugar = 0;
    bool active = true;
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
// its terms as matrix columns, ascending; its coefficients are the source's
// until a reduction gives it its own.
struct Row {
    std::vector<u32> cols;
    u32 source = 0;
    bool generator = false;
};

struct Matrix {
    std::vector<Row> rows;
    std::vector<u32> lower;    // rows to reduce
    std::vector<u32> columns;  // monomials, descending
    std::vector<u32> pivot;    // per column: its pivot row, or kNone
};

// What F4 does without looking at coefficients: the leading monomials of the
// basis, its pairs under the criteria of Gebauer and Möller, and the shape of
// each matrix. The two arithmetics (residues, integers) sit on top.
class Skeleton {
public:
    Skeleton(const Ring& ring, WorkMeter& meter) : ring_(ring), mods_(ring), meter_(meter) {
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
        basis_.push_back(std::move(h));
        struct Cand {
            u32 i;
            u32 lcm;
            bool coprime;
            int state;  // 0 waiting, 1 kept, 2 dropped
        };
        std::vector<Cand> cands;
        for (u32 i = 0; i < k; ++i) {
            if (!basis_[i].active) continue;
            const u32 li = basis_[i].lm();
            cands.push_back(Cand{i, mods_.lcm(li, lh), mods_.coprime(li, lh), 0});
        }
        for (Cand& a : cands) {
            if (!a.coprime)
                for (const Cand& b : cands)
                    if (&b != &a && b.state != 2 && mods_.divides(b.lcm, a.lcm)) {
                        a.state = 2;
                        break;
                    }
            if (a.state == 0) a.state = 1;
        }
        std::erase_if(pairs_, [&](const Pair& p) {
            if (p.j == kNone || !mods_.divides(lh, p.lcm)) return false;
            return mods_.lcm(basis_[p.i].lm(), lh) != p.lcm && mods_.lcm(basis_[p.j].lm(), lh) != p.lcm;
        });
        for (const Cand& c : cands) {
            if (c.state != 1 || c.coprime) continue;
            u64 key = mods_.degree(c.lcm);
            if (!graded()) {
                const u32 li = basis_[c.i].lm();
                key = std::max(basis_[c.i].sugar + mods_.degree(c.lcm) - mods_.degree(li),
                               basis_[k].sugar + mods_.degree(c.lcm) - mods_.degree(lh));
            }
            pairs_.push_back(Pair{c.i, k, c.lcm, key});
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

    // The active element whose leading monomial divides m, shortest first.
    u32 reducer(u32 m) const {
        u32 best = kNone;
        for (u32 e : active_)
            if ((best == kNone || basis_[e].mons.size() < basis_[best].mons.size()) && mods_.divides(basis_[e].lm(), m))
                best = e;
        return best;
    }

    // Builds a matrix: for each pair its two rows (one of each lcm a pivot,
    // the others to reduce), each generator as a row to reduce, each element
    // of `own` as the pivot of its leading monomial; then, for every column
    // a leading monomial divides and that has no pivot yet, a multiple of an
    // active element with that leading monomial (symbolic preprocessing).
    Matrix build(const std::vector<Pair>& selected, const std::vector<u32>& own = {}) {
        Matrix mx;
        std::vector<u32> todo;
        absl::flat_hash_map<u64, u32> made;  // (element, multiplier) -> row
        absl::flat_hash_map<u32, u32> pivot_of;
        std::vector<std::uint8_t> role;  // 0 none, 1 pivot, 2 lower
        u64 bytes = 0;
        auto make_row = [&](const Element& src, u32 source, bool generator, u32 mult) {
            Row r;
            r.source = source;
            r.generator = generator;
            r.cols.reserve(src.mons.size());
            for (u32 m : src.mons) {
                u32 t = mult == one_ ? m : mods_.times(m, mult);
                r.cols.push_back(t);
                todo.push_back(t);
            }
            bytes += src.mons.size() * 2 * sizeof(u32) + sizeof(Row);
            if (bytes > (u64{1} << 20)) {
                meter_.check(bytes + mods_.bytes());
            }
            mx.rows.push_back(std::move(r));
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
            pivot_of.emplace(basis_[e].lm(), r);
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
                if (!pivot_of.contains(p.lcm)) {
                    pivot_of.emplace(p.lcm, r);
                    role[r] = 1;
                } else {
                    mx.lower.push_back(r);
                    role[r] = 2;
                }
            }
        }
        absl::flat_hash_map<u32, u32> col_of;
        for (std::size_t k = 0; k < todo.size(); ++k) {
            const u32 m = todo[k];
            if (!col_of.emplace(m, 0).second) continue;
            mx.columns.push_back(m);
            if (pivot_of.contains(m)) continue;
            const u32 e = reducer(m);
            if (e == kNone) continue;
            u32 r = element_row(e, mods_.quotient(m, basis_[e].lm()));
            if (role[r] == 2) std::erase(mx.lower, r);
            role[r] = 1;
            pivot_of.emplace(m, r);
        }
        std::vector<u32>().swap(todo);
        std::sort(mx.columns.begin(), mx.columns.end(), [&](u32 a, u32 b) { return mods_.compare(a, b) > 0; });
        for (u32 c = 0; c < mx.columns.size(); ++c) col_of[mx.columns[c]] = c;
        for (Row& r : mx.rows)
            for (u32& m : r.cols) m = col_of[m];
        meter_.check(bytes + mods_.bytes() + mx.columns.size() * (3 * sizeof(u64) + 3 * sizeof(u32)));
        mx.pivot.assign(mx.columns.size(), kNone);
        for (const auto& [m, r] : pivot_of) mx.pivot[col_of[m]] = r;
        std::sort(mx.lower.begin(), mx.lower.end(), [&](u32 a, u32 b) {
            const Row& ra = mx.rows[a];
            const Row& rb = mx.rows[b];
            if (ra.cols.front() != rb.cols.front()) return ra.cols.front() < rb.cols.front();
            return ra.cols.size() < rb.cols.size();
        });
        return mx;
    }

    const Ring& ring_;
    MonomialTable mods_;
    WorkMeter& meter_;
    u32 one_ = 0;
    std::vector<Element> gens_;
    std::vector<Element> basis_;
    std::vector<u32> active_;
    std::vector<Pair> pairs_;
    u64 held_ = 0;
};

// F4 over Z/p.
class PrimeF4 final : Skeleton {
public:
    PrimeF4(const Ring& ring, u32 p, WorkMeter& meter) : Skeleton(ring, meter), p_(p), pp_(u64{p} * p) {}

    std::vector<ModPoly> run(const std::vector<ModPoly>& gens) {
        for (const ModPoly& g : gens) {
            if (g.size() == 0) continue;
            gen_coeffs_.push_back(monic(g.coeffs));
            add_generator(intern_terms(g.exps, g.size()));
        }
        while (!pairs_.empty()) step();
        return reduced_basis();
    }

    std::vector<ModPoly> reduce(const std::vector<ModPoly>& gb) {
        for (const ModPoly& g : gb) {
            if (g.size() == 0) continue;
            coeffs_.push_back(monic(g.coeffs));
            adopt(Element{intern_terms(g.exps, g.size()), 0, true});
        }
        settle_adopted();
        return reduced_basis();
    }

private:
    u32 inverse(u32 a) const { return static_cast<u32>(fp::fp_inverse(a, p_)); }
    u32 mul(u32 a, u32 b) const { return static_cast<u32>(u64{a} * b % p_); }

    std::vector<u32> monic(std::vector<u32> c) const {
        const u32 inv = inverse(c.front());
        if (inv != 1)
            for (u32& x : c) x = mul(x, inv);
        return c;
    }

    const u32* coeffs_of(const Row& r, std::size_t index) const {
        if (!own_[index].empty()) return own_[index].data();
        return r.generator ? gen_coeffs_[r.source].data() : coeffs_[r.source].data();
    }

    void step() {
        u64 d = 0;
        std::vector<Pair> selected = select(d);
        Matrix mx = build(selected);
        own_.assign(mx.rows.size(), {});
        std::vector<u64> acc(mx.columns.size(), 0);
        std::vector<u32> fresh;
        for (u32 r : mx.lower) {
            if (!reduce_row(mx, r, acc, false)) continue;
            mx.pivot[mx.rows[r].cols.front()] = r;
            fresh.push_back(r);
        }
        // Back-substitution among the new rows, rightmost pivot first, so
        // that each new element is reduced by the others.
        std::sort(fresh.begin(), fresh.end(), [&](u32 a, u32 b) { return mx.rows[a].cols.front() > mx.rows[b].cols.front(); });
        for (u32 r : fresh) reduce_row(mx, r, acc, true);
        std::vector<std::pair<Element, std::vector<u32>>> found;
        for (u32 r : fresh) {
            const Row& row = mx.rows[r];
            Element e;
            e.mons.reserve(row.cols.size());
            for (u32 c : row.cols) e.mons.push_back(mx.columns[c]);
            e.sugar = graded() ? mods_.degree(e.mons.front()) : d;
            found.emplace_back(std::move(e), std::move(own_[r]));
        }
        mx = Matrix{};
        own_.clear();
        std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return mods_.compare(a.first.lm(), b.first.lm()) > 0; });
        for (auto& [e, c] : found) {
            coeffs_.push_back(std::move(c));
            insert(std::move(e));
        }
    }

    // Reduces row r by the pivots of its columns (`tail`: of all but its
    // leading one), leaving it monic with its own coefficients. False when
    // it vanishes.
    bool reduce_row(Matrix& mx, u32 r, std::vector<u64>& acc, bool tail) {
        Row& row = mx.rows[r];
        const u32* rc = coeffs_of(row, r);
        const std::size_t len = row.cols.size();
        const std::size_t from = tail ? 1 : 0;
        if (len <= from) return len > 0;
        std::size_t last = 0;
        for (std::size_t k = from; k < len; ++k) {
            acc[row.cols[k]] = rc[k];
            last = std::max<std::size_t>(last, row.cols[k]);
        }
        std::vector<u32> cols, vals;
        if (tail) {
            cols.push_back(row.cols.front());
            vals.push_back(rc[0]);
        }
        for (std::size_t c = row.cols[from]; c <= last; ++c) {
            if (acc[c] == 0) continue;
            const u32 v = static_cast<u32>(acc[c] % p_);
            acc[c] = 0;
            if (v == 0) continue;
            const u32 pr = mx.pivot[c];
            if (pr == kNone || pr == r) {
                cols.push_back(static_cast<u32>(c));
                vals.push_back(v);
                continue;
            }
            meter_.step();
            const Row& piv = mx.rows[pr];
            const u32* pc = coeffs_of(piv, pr);
            const u64 mult = p_ - v;
            const std::size_t plen = piv.cols.size();
            for (std::size_t k = 1; k < plen; ++k) {
                const u32 col = piv.cols[k];
                u64 a = acc[col] + mult * pc[k];
                acc[col] = a >= pp_ ? a - pp_ : a;
            }
            last = std::max<std::size_t>(last, piv.cols[plen - 1]);
        }
        if (cols.empty()) return false;
        const u32 inv = inverse(vals.front());
        if (inv != 1)
            for (u32& x : vals) x = mul(x, inv);
        row.cols = std::move(cols);
        own_[r] = std::move(vals);
        return true;
    }

    // The active elements, each tail reduced by all the others.
    std::vector<ModPoly> reduced_basis() {
        std::vector<u32> active = active_;
        std::sort(active.begin(), active.end(), [&](u32 a, u32 b) { return mods_.compare(basis_[a].lm(), basis_[b].lm()) < 0; });
        Matrix mx = build({}, active);
        own_.assign(mx.rows.size(), {});
        // Smallest leading monomial first: the rows it reduces by are then
        // already reduced.
        std::vector<u64> acc(mx.columns.size(), 0);
        std::vector<u32> rows;
        for (u32 e : active) {
            const u32 lm = basis_[e].lm();
            auto at = std::lower_bound(mx.columns.begin(), mx.columns.end(), lm, [&](u32 a, u32 b) { return mods_.compare(a, b) > 0; });
            rows.push_back(mx.pivot[static_cast<std::size_t>(at - mx.columns.begin())]);
        }
        for (u32 r : rows) reduce_row(mx, r, acc, true);
        const std::size_t n = ring_.n();
        std::vector<ModPoly> out;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const Row& row = mx.rows[*it];
            const u32* rc = coeffs_of(row, *it);
            ModPoly g;
            for (std::size_t k = 0; k < row.cols.size(); ++k) {
                const u32 m = mx.columns[row.cols[k]];
                g.exps.insert(g.exps.end(), mods_.exps(m), mods_.exps(m) + n);
                g.degs.push_back(mods_.degree(m));
                g.coeffs.push_back(rc[k]);
            }
            out.push_back(std::move(g));
        }
        return out;
    }

    u32 p_;
    u64 pp_;
    std::vector<std::vector<u32>> coeffs_;      // per basis element
    std::vector<std::vector<u32>> gen_coeffs_;  // per generator
    std::vector<std::vector<u32>> own_;         // per row of the current matrix
};

// The same matrices over Z, for proofs: nothing is added to the basis, and a
// row that does not reduce to zero ends the check.
class ExactF4 final : Skeleton {
public:
    ExactF4(const Ring& ring, WorkMeter& meter) : Skeleton(ring, meter) {}

    bool is_groebner_basis(const std::vector<ZPoly>& g) {
        for (const ZPoly& p : g) {
            coeffs_.push_back(&p.coeffs);
            insert(Element{intern_terms(p.exps, p.size()), p.total_degree(), true});
        }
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
            adopt(Element{intern_terms(p.exps, p.size()), 0, true});
        }
        settle_adopted();
        for (const ZPoly& p : f) {
            if (p.empty()) continue;
            gen_coeffs_.push_back(&p.coeffs);
            add_generator(intern_terms(p.exps, p.size()));
        }
        Matrix mx = build(pairs_);
        pairs_.clear();
        return lower_rows_vanish(mx);
    }

private:
    const mpz_class* coeffs_of(const Row& r) const {
        return r.generator ? gen_coeffs_[r.source]->data() : coeffs_[r.source]->data();
    }

    // Each lower row, reduced fraction-free (the row times the pivot's
    // leading coefficient over their gcd, less the pivot times the row's
    // entry over it), must vanish. The limbs of the row's entries count on
    // the meter's storage before each step.
    bool lower_rows_vanish(const Matrix& mx) {
        std::vector<mpz_class> acc(mx.columns.size());
        std::vector<std::uint8_t> live(mx.columns.size(), 0);
        meter_.check(mx.columns.size() * (sizeof(mpz_class) + 1));
        mpz_class g, alpha, beta;
        for (u32 r : mx.lower) {
            const Row& row = mx.rows[r];
            const mpz_class* rc = coeffs_of(row);
            std::size_t last = 0;
            u64 limbs = 0;
            for (std::size_t k = 0; k < row.cols.size(); ++k) {
                acc[row.cols[k]] = rc[k];
                live[row.cols[k]] = 1;
                limbs += mpz_size(rc[k].get_mpz_t());
                last = std::max<std::size_t>(last, row.cols[k]);
            }
            std::uint64_t scaled = 0;
            for (std::size_t c = row.cols.front(); c <= last; ++c) {
                if (!live[c]) continue;
                live[c] = 0;
                if (sgn(acc[c]) == 0) continue;
                const u32 pr = mx.pivot[c];
                if (pr == kNone) return false;
                meter_.step();
                const Row& piv = mx.rows[pr];
                const mpz_class* pc = coeffs_of(piv);
                mpz_gcd(g.get_mpz_t(), acc[c].get_mpz_t(), pc[0].get_mpz_t());
                mpz_divexact(alpha.get_mpz_t(), pc[0].get_mpz_t(), g.get_mpz_t());
                mpz_divexact(beta.get_mpz_t(), acc[c].get_mpz_t(), g.get_mpz_t());
                limbs -= std::min<u64>(limbs, mpz_size(acc[c].get_mpz_t()));
                acc[c] = 0;
                const bool scale = alpha != 1;
                // The entries grow by alpha and by beta times the pivot's.
                meter_.check(sizeof(mp_limb_t) * (limbs * 2 + piv.cols.size() * (mpz_size(beta.get_mpz_t()) + 1) +
                                                  (last - c + 1) * mpz_size(alpha.get_mpz_t())));
                if (scale) {
                    limbs = 0;
                    for (std::size_t k = c + 1; k <= last; ++k)
                        if (live[k]) {
                            acc[k] *= alpha;
                            limbs += mpz_size(acc[k].get_mpz_t());
                        }
                }
                const std::size_t plen = piv.cols.size();
                for (std::size_t k = 1; k < plen; ++k) {
                    const u32 col = piv.cols[k];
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
                last = std::max<std::size_t>(last, piv.cols[plen - 1]);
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
};

}  // namespace

std::vector<ModPoly> f4_basis(const std::vector<ModPoly>& gens, const Ring& ring, std::uint32_t p, WorkMeter& meter) {
    if (p < 2 || p > kMaxF4Prime) panic("f4_basis: prime outside the word range");
    PrimeF4 run(ring, p, meter);
    return run.run(gens);
}

std::vector<ModPoly> f4_reduce_basis(const std::vector<ModPoly>& gb, const Ring& ring, std::uint32_t p, WorkMeter& meter) {
    if (p < 2 || p > kMaxF4Prime) panic("f4_reduce_basis: prime outside the word range");
    PrimeF4 run(ring, p, meter);
    return run.reduce(gb);
}

bool f4_is_groebner_basis(const std::vector<ZPoly>& g, const Ring& ring, WorkMeter& meter) {
    ExactF4 check(ring, meter);
    return check.is_groebner_basis(g);
}

bool f4_reduces_to_zero(const std::vector<ZPoly>& f, const std::vector<ZPoly>& g, const Ring& ring, WorkMeter& meter) {
    ExactF4 check(ring, meter);
    return check.reduces_to_zero(f, g);
}

}  // namespace quenlith::poly::groebner
