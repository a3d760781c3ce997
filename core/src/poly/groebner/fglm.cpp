#include "poly/groebner/fglm.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <deque>
#include <queue>
#include <utility>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "fp/fp.hpp"
#include "poly/groebner/buchberger.hpp"

namespace quenlith::poly::groebner {

namespace {

constexpr MonomialOrder kSource = MonomialOrder::GRevLex;
constexpr MonomialOrder kTarget = MonomialOrder::Lex;

std::vector<Monomial> leading_monomials(std::span<const GbPoly> basis) {
    std::vector<Monomial> out;
    for (const GbPoly& g : basis)
        if (auto m = g.leading_monomial(kSource)) out.push_back(std::move(*m));
    return out;
}

}  // namespace

bool is_zero_dimensional(std::span<const GbPoly> basis, std::size_t n_vars) {
    if (n_vars == 0) return true;
    if (basis.empty()) return false;
    std::vector<Monomial> lms = leading_monomials(basis);
    for (std::size_t v = 0; v < n_vars; ++v) {
        bool found = false;
        for (const Monomial& m : lms) {
            if (v >= m.size() || m[v] == 0) continue;
            bool pure = true;
            for (std::size_t p = 0; p < m.size() && pure; ++p) pure = p == v || m[p] == 0;
            if (pure) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::optional<std::vector<Monomial>> fglm_staircase(std::span<const GbPoly> basis, std::size_t n_vars) {
    // Grown from 1 by multiplying standard monomials by each variable: every
    // standard monomial other than 1 is such a product (its divisors are
    // standard too), and the work stays proportional to D·n rather than to
    // all monomials of each degree.
    std::vector<Monomial> lms = leading_monomials(basis);
    std::vector<Monomial> out;
    Monomial one(n_vars, 0);
    if (divisible_by_any(lms, one)) return out;
    SafeHashSet<Monomial> seen;
    seen.insert(Monomial(one));
    out.push_back(one);
    for (std::size_t k = 0; k < out.size(); ++k) {
        for (std::size_t j = 0; j < n_vars; ++j) {
            Monomial u = times_var(out[k], j);
            if (seen.contains(u) || divisible_by_any(lms, u)) continue;
            if (total_degree(u) >= kFglmMaxStaircaseDegree) return std::nullopt;
            if (out.size() >= kMaxFglmDimension) return std::nullopt;
            seen.insert(Monomial(u));
            out.push_back(std::move(u));
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Monomial& a, const Monomial& b) { return kSource.compare(a, b) < 0; });
    return out;
}

std::vector<mpq_class> fglm_coordinates(const GbPoly& p, const StaircaseIndex& index, std::size_t width) {
    std::vector<mpq_class> v(width);
    for (const auto& [e, c] : p.terms)
        if (auto it = index.find(e); it != index.end()) v[it->second] = c;
    return v;
}

namespace {

std::uint64_t limbs_of(const std::vector<mpz_class>& v) {
    std::uint64_t l = 0;
    for (const mpz_class& x : v) l += mpz_size(x.get_mpz_t());
    return l;
}

}  // namespace

std::optional<std::vector<mpq_class>> fglm_linear_algebra(FglmLinearSystem& sys, std::vector<mpq_class> v,
                                                          WorkMeter* meter) {
    // (w, c) with w = Σ c_k·v_k + c_new·v, integral: start from s·v. The
    // entries can reach millions of bits, where one pass over a row takes
    // seconds: every pass polls per entry.
    mpz_class s = 1;
    for (const mpq_class& x : v) {
        poll_cancel();
        mpz_lcm(s.get_mpz_t(), s.get_mpz_t(), x.get_den_mpz_t());
    }
    std::vector<mpz_class> w(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        poll_cancel();
        if (sgn(v[k]) == 0) continue;
        mpz_divexact(w[k].get_mpz_t(), s.get_mpz_t(), v[k].get_den_mpz_t());
        w[k] *= v[k].get_num();
    }
    std::vector<mpz_class> c(sys.added + 1);
    c[sys.added] = s;
    mpz_class g, alpha, beta;
    auto remove_content = [&]() {
        g = 0;
        for (const auto* vec : {&w, &c})
            for (const mpz_class& x : *vec) {
                poll_cancel();
                mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_mpz_t());
                if (g == 1) return;
            }
        if (g == 0) return;
        for (auto* vec : {&w, &c})
            for (mpz_class& x : *vec) {
                poll_cancel();
                if (sgn(x) != 0) mpz_divexact(x.get_mpz_t(), x.get_mpz_t(), g.get_mpz_t());
            }
    };
    const std::uint64_t entries = w.size() + c.size();
    std::uint64_t held = meter ? limbs_of(w) + limbs_of(c) : 0;
    for (std::size_t r = 0; r < sys.rows.size(); ++r) {
        poll_cancel();
        const std::size_t p = sys.pivots[r];
        if (sgn(w[p]) == 0) continue;
        const auto& row = sys.rows[r];
        const auto& comb = sys.combinations[r];
        mpz_gcd(g.get_mpz_t(), w[p].get_mpz_t(), row[p].get_mpz_t());
        mpz_divexact(alpha.get_mpz_t(), row[p].get_mpz_t(), g.get_mpz_t());
        mpz_divexact(beta.get_mpz_t(), w[p].get_mpz_t(), g.get_mpz_t());
        if (meter) {
            meter->step();
            meter->merge(entries);
            // An entry alpha·x − beta·y has at most the limbs of x and y,
            // alpha's and beta's, and one more.
            const std::uint64_t most =
                held + sys.limbs[r] + entries * (mpz_size(alpha.get_mpz_t()) + mpz_size(beta.get_mpz_t()) + 1);
            meter->check(most * sizeof(mp_limb_t) + entries * sizeof(mpz_class));
        }
        // (w, c) ← alpha·(w, c) − beta·(row, comb): entry p cancels.
        for (std::size_t k = 0; k < w.size(); ++k) {
            poll_cancel();
            if (alpha != 1) w[k] *= alpha;
            if (sgn(row[k]) != 0) mpz_submul(w[k].get_mpz_t(), beta.get_mpz_t(), row[k].get_mpz_t());
        }
        for (std::size_t k = 0; k < c.size(); ++k) {
            poll_cancel();
            if (alpha != 1) c[k] *= alpha;
            if (k < comb.size() && sgn(comb[k]) != 0) mpz_submul(c[k].get_mpz_t(), beta.get_mpz_t(), comb[k].get_mpz_t());
        }
        remove_content();
        if (meter) held = limbs_of(w) + limbs_of(c);
    }
    auto h = std::find_if(w.begin(), w.end(), [](const mpz_class& x) { return sgn(x) != 0; });
    if (h == w.end()) {
        // 0 = Σ c_k v_k + c_new·v, and c_new is not 0 since the v_k are
        // independent.
        std::vector<mpq_class> a(sys.added);
        for (std::size_t k = 0; k < sys.added; ++k) {
            if (sgn(c[k]) == 0) continue;
            a[k] = mpq_class(-c[k], c[sys.added]);
            a[k].canonicalize();
        }
        return a;
    }
    sys.pivots.push_back(static_cast<std::size_t>(h - w.begin()));
    sys.limbs.push_back(limbs_of(w) + limbs_of(c));
    sys.rows.push_back(std::move(w));
    sys.combinations.push_back(std::move(c));
    ++sys.added;
    return std::nullopt;
}

namespace {

// Normal forms over Q as polynomials, reduced by the GRevLex basis, and
// their coordinates eliminated fraction-free.
class RationalFglm {
public:
    using Vector = GbPoly;

    RationalFglm(std::span<const GbPoly> basis, std::size_t n, const std::vector<Monomial>& staircase,
                 WorkMeter& meter, std::uint64_t max_bits)
        : basis_(basis), n_(n), meter_(meter), max_bits_(max_bits) {
        for (std::size_t k = 0; k < staircase.size(); ++k) index_.emplace(Monomial(staircase[k]), k);
        sys_.width = staircase.size();
    }
    RationalFglm(const RationalFglm&) = delete;
    RationalFglm& operator=(const RationalFglm&) = delete;
    ~RationalFglm() { meter_.release(held_); }

    GbPoly one() const { return GbPoly::constant(1, n_); }

    GbPoly times(const GbPoly& v, std::size_t j) const {
        meter_.step();
        Monomial xj(n_, 0);
        xj[j] = 1;
        return GbPoly::reduce_by(GbPoly::mul_term(v, xj, 1), basis_, kSource);
    }

    // Throws TooLong when the row it adds has an entry past the bound. An
    // independent v is kept by the walk, as is the row it adds.
    std::optional<std::vector<mpq_class>> dependent(const GbPoly& v) {
        auto a = fglm_linear_algebra(sys_, fglm_coordinates(v, index_, sys_.width), &meter_);
        if (a) return a;
        for (const auto* row : {&sys_.rows.back(), &sys_.combinations.back()})
            for (const mpz_class& x : *row)
                if (mpz_sizeinbase(x.get_mpz_t(), 2) > max_bits_) throw TooLong{};
        std::uint64_t limbs = sys_.limbs.back();
        for (const auto& [e, c] : v.terms) limbs += mpz_size(c.get_num_mpz_t()) + mpz_size(c.get_den_mpz_t());
        hold(limbs * sizeof(mp_limb_t) + (sys_.width + sys_.added) * sizeof(mpz_class) +
             v.terms.size() * (sizeof(mpq_class) + n_ * sizeof(std::uint32_t) + 64));
        return a;
    }

    struct TooLong {};

    // t − Σ a_k·s_k for t = Σ a_k·s_k modulo the ideal.
    void element(const Monomial& t, const std::vector<mpq_class>& a, const std::vector<Monomial>& standard) {
        GbPoly g = GbPoly::from_term(t, 1);
        for (std::size_t k = 0; k < a.size(); ++k)
            if (sgn(a[k]) != 0) g = GbPoly::add(g, GbPoly::from_term(standard[k], -a[k]));
        out.push_back(std::move(g));
    }

    std::vector<GbPoly> out;

private:
    void hold(std::uint64_t b) {
        meter_.hold(b);
        held_ += b;
        meter_.check(0);
    }

    std::span<const GbPoly> basis_;
    std::size_t n_;
    WorkMeter& meter_;
    StaircaseIndex index_;
    FglmLinearSystem sys_;
    std::uint64_t max_bits_;
    std::uint64_t held_ = 0;
};

}  // namespace

std::optional<std::vector<GbPoly>> fglm(std::span<const GbPoly> basis, std::size_t n_vars, WorkMeter& meter,
                                        std::uint64_t max_bits) {
    if (n_vars <= 1) return std::vector<GbPoly>(basis.begin(), basis.end());
    auto staircase = fglm_staircase(basis, n_vars);
    if (!staircase) return std::nullopt;
    const std::size_t d = staircase->size();
    if (d == 0) return std::vector<GbPoly>{GbPoly::constant(1, n_vars)};
    RationalFglm field(basis, n_vars, *staircase, meter, max_bits);
    try {
        if (walk_staircase(field, kTarget, n_vars, d) != d) return std::nullopt;
    } catch (const RationalFglm::TooLong&) {
        return std::nullopt;
    } catch (const WorkBoundExceeded&) {
        return std::nullopt;
    }
    interreduce(field.out, kTarget);
    return std::move(field.out);
}

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// v += c·w over Z/p.
void add_scaled(std::vector<u32>& v, const std::vector<u32>& w, u64 c, u32 p) {
    if (c == 0) return;
    for (std::size_t k = 0; k < v.size(); ++k)
        if (w[k] != 0) v[k] = static_cast<u32>((v[k] + c * w[k]) % p);
}

class PrimeFglm {
public:
    PrimeFglm(const std::vector<ModPoly>& basis, std::size_t n, MonomialOrder source, u32 p, WorkMeter& meter)
        : basis_(basis), n_(n), source_(source), p_(p), meter_(meter) {}
    PrimeFglm(const PrimeFglm&) = delete;
    PrimeFglm& operator=(const PrimeFglm&) = delete;
    ~PrimeFglm() { meter_.release(held_); }

    std::optional<std::vector<ModPoly>> run(MonomialOrder target) {
        std::vector<GbPoly> leads;
        for (std::size_t k = 0; k < basis_.size(); ++k) {
            Monomial lm(basis_[k].exps.begin(), basis_[k].exps.begin() + static_cast<std::ptrdiff_t>(n_));
            lm_of_.emplace(Monomial(lm), k);
            leads.push_back(GbPoly::from_term(std::move(lm), 1));
        }
        auto staircase = fglm_staircase(leads, n_);
        if (!staircase) return std::nullopt;
        staircase_ = std::move(*staircase);
        d_ = staircase_.size();
        if (d_ == 0) return std::vector<ModPoly>{unit()};
        for (std::size_t k = 0; k < d_; ++k) index_.emplace(Monomial(staircase_[k]), k);
        border();
        return change_order(target);
    }

private:
    ModPoly unit() const {
        ModPoly one;
        one.exps.assign(n_, 0);
        one.degs.push_back(0);
        one.coeffs.push_back(1);
        return one;
    }

    void hold(u64 b) {
        meter_.hold(b);
        held_ += b;
        meter_.check(0);
    }

    // The normal forms of every x_j·s outside the staircase, smallest first:
    // a leading monomial gives minus its tail; any other b = x_i·s is x_j·b'
    // for some j ≠ i with b' = x_i·(s / x_j) also on the border and smaller,
    // and NF(b) = Σ NF(b')_t · NF(x_j·t). Each x_j·s is looked up once, into
    // mul_: the index of a standard monomial, or of a border one past
    // kBorder.
    void border() {
        struct Entry {
            Monomial m;
            std::size_t var;  // b = x_var · s
        };
        std::vector<Entry> todo;
        SafeHashMap<Monomial, u32> seen;  // border monomial -> its entry in todo
        mul_.assign(d_ * n_, 0);
        for (std::size_t t = 0; t < d_; ++t)
            for (std::size_t j = 0; j < n_; ++j) {
                Monomial b = times_var(staircase_[t], j);
                if (auto it = index_.find(b); it != index_.end()) {
                    mul_[t * n_ + j] = static_cast<u32>(it->second);
                    continue;
                }
                auto [it, fresh] = seen.emplace(Monomial(b), static_cast<u32>(todo.size()));
                if (fresh) todo.push_back(Entry{std::move(b), j});
                mul_[t * n_ + j] = kBorder + it->second;
            }
        // Smallest first; the table then points at the sorted places.
        std::vector<u32> order(todo.size());
        for (u32 k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](u32 a, u32 b) { return source_.compare(todo[a].m, todo[b].m) < 0; });
        std::vector<u32> place(todo.size());
        for (u32 k = 0; k < order.size(); ++k) place[order[k]] = k;
        for (u32& x : mul_)
            if (x >= kBorder) x = kBorder + place[x - kBorder];
        nf_.assign(todo.size(), {});
        for (u32 k = 0; k < order.size(); ++k) {
            Entry& e = todo[order[k]];
            hold(d_ * sizeof(u32) + e.m.size() * sizeof(u32) + 64);
            std::vector<u32> v(d_, 0);
            if (auto it = lm_of_.find(e.m); it != lm_of_.end()) {
                const ModPoly& g = basis_[it->second];
                for (std::size_t t = 1; t < g.size(); ++t) {
                    Monomial m(g.exps.begin() + static_cast<std::ptrdiff_t>(t * n_),
                               g.exps.begin() + static_cast<std::ptrdiff_t>((t + 1) * n_));
                    v[index_.at(m)] = g.coeffs[t] == 0 ? 0 : p_ - g.coeffs[t];
                }
            } else {
                std::size_t j = pick(e.m, e.var);
                Monomial smaller = e.m;
                --smaller[j];
                const std::vector<u32>& w = nf_[place[seen.at(smaller)]];
                for (std::size_t t = 0; t < d_; ++t) {
                    if (w[t] == 0) continue;
                    meter_.step();
                    add_times_var(v, t, j, w[t]);
                }
            }
            nf_[k] = std::move(v);
        }
    }

    // A variable j ≠ i such that b / x_j is still a multiple of a leading
    // monomial.
    std::size_t pick(const Monomial& b, std::size_t i) const {
        for (const ModPoly& g : basis_) {
            const u32* l = g.exps.data();
            bool divides = true;
            for (std::size_t q = 0; q < n_ && divides; ++q) divides = l[q] <= b[q];
            if (!divides) continue;
            for (std::size_t j = 0; j < n_; ++j)
                if (j != i && b[j] > l[j]) return j;
        }
        panic("fglm_mod_p: a border monomial without a smaller border neighbour");
    }

    // v += c · NF(x_j · s_t).
    void add_times_var(std::vector<u32>& v, std::size_t t, std::size_t j, u32 c) {
        const u32 m = mul_[t * n_ + j];
        if (m < kBorder) {
            v[m] = static_cast<u32>((v[m] + u64{c}) % p_);
            return;
        }
        add_scaled(v, nf_[m - kBorder], c, p_);
    }

public:
    // What the staircase walk asks of the field: normal forms as vectors
    // over the standard monomials.
    using Vector = std::vector<u32>;

    std::vector<u32> one() const {
        std::vector<u32> v(d_, 0);
        v[index_.at(Monomial(n_, 0))] = 1;
        return v;
    }

    // Reduced by the echelon rows over the standard monomials, each with
    // its combination of the vectors added before: the combination of v
    // (last entry for v itself) that vanishes, or nothing, and v reduced
    // becomes a row.
    std::optional<std::vector<u32>> dependent(std::vector<u32> v) {
        std::vector<u32> c(rows_.size() + 1, 0);
        c[rows_.size()] = 1;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const u32 x = v[pivots_[r]];
            if (x == 0) continue;
            meter_.step();
            add_scaled(v, rows_[r], p_ - x, p_);
            const std::vector<u32>& cr = combs_[r];
            for (std::size_t k = 0; k < cr.size(); ++k)
                if (cr[k] != 0) c[k] = static_cast<u32>((c[k] + u64{p_ - x} * cr[k]) % p_);
        }
        auto h = std::find_if(v.begin(), v.end(), [](u32 x) { return x != 0; });
        if (h == v.end()) return c;
        const u32 inv = static_cast<u32>(fp::fp_inverse(*h, p_));
        for (u32& x : v) x = static_cast<u32>(u64{x} * inv % p_);
        for (u32& x : c) x = static_cast<u32>(u64{x} * inv % p_);
        pivots_.push_back(static_cast<std::size_t>(h - v.begin()));
        hold(2 * d_ * sizeof(u32));
        rows_.push_back(std::move(v));
        combs_.push_back(std::move(c));
        return std::nullopt;
    }

    // c_t·t + Σ c_k·s_k vanishes: the new element is t + Σ (c_k / c_t)·s_k.
    void element(const Monomial& t, const std::vector<u32>& c, const std::vector<Monomial>& standard) {
        const u32 ct = c[standard.size()];
        const u32 inv = static_cast<u32>(fp::fp_inverse(ct, p_));
        std::vector<std::pair<Monomial, u32>> terms{{t, 1}};
        for (std::size_t k = 0; k < standard.size(); ++k)
            if (c[k] != 0) terms.emplace_back(standard[k], static_cast<u32>(u64{c[k]} * inv % p_));
        std::sort(terms.begin(), terms.end(), [&](const auto& a, const auto& b) { return target_.compare(a.first, b.first) > 0; });
        ModPoly g;
        for (const auto& [m, x] : terms) {
            g.exps.insert(g.exps.end(), m.begin(), m.end());
            g.degs.push_back(total_degree(m));
            g.coeffs.push_back(x);
        }
        out_.push_back(std::move(g));
    }

    // NF(x_j · u) from NF(u).
    std::vector<u32> times(const std::vector<u32>& w, std::size_t j) {
        std::vector<u32> v(d_, 0);
        for (std::size_t t = 0; t < d_; ++t) {
            if (w[t] == 0) continue;
            meter_.step();
            add_times_var(v, t, j, w[t]);
        }
        return v;
    }

private:
    std::optional<std::vector<ModPoly>> change_order(MonomialOrder target) {
        target_ = target;
        if (walk_staircase(*this, target, n_, d_) != d_) return std::nullopt;
        const Ring ring(n_, target);
        std::sort(out_.begin(), out_.end(), [&](const ModPoly& a, const ModPoly& b) {
            return ring.compare(a.exps.data(), a.degs[0], b.exps.data(), b.degs[0]) > 0;
        });
        return std::move(out_);
    }

    const std::vector<ModPoly>& basis_;
    std::size_t n_;
    MonomialOrder source_;
    u32 p_;
    WorkMeter& meter_;
    std::vector<Monomial> staircase_;
    std::size_t d_ = 0;
    StaircaseIndex index_;
    SafeHashMap<Monomial, std::size_t> lm_of_;
    static constexpr u32 kBorder = u32{1} << 31;
    std::vector<u32> mul_;               // per standard monomial and variable (border)
    std::vector<std::vector<u32>> nf_;  // of the border monomials, in the source order
    MonomialOrder target_ = MonomialOrder::Lex;
    std::vector<std::vector<u32>> rows_, combs_;
    std::vector<std::size_t> pivots_;
    std::vector<ModPoly> out_;
    u64 held_ = 0;
};

}  // namespace

std::optional<std::vector<ModPoly>> fglm_mod_p(const std::vector<ModPoly>& basis, std::size_t n, MonomialOrder target,
                                               std::uint32_t p, WorkMeter& meter, MonomialOrder source) {
    if (n == 0) return basis;
    PrimeFglm run(basis, n, source, p, meter);
    return run.run(target);
}

}  // namespace quenlith::poly::groebner
