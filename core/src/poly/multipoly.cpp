#include "poly/multipoly.hpp"

#include <algorithm>
#include <numeric>
#include <cstdlib>

#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "flint/integer.hpp"
#include "flint/stoppable.hpp"
#include "fp/multipoly_fp.hpp"
#include "kernel/views.hpp"
#include "poly/expansion_size.hpp"
#include "poly/limits.hpp"
#include "poly/sparse_poly.hpp"
#include "poly/unipoly.hpp"
#include "poly/univariate_factor.hpp"
#include "poly/walk.hpp"

namespace quenlith::poly {

// Trailing zeros of `top` are not stored.
struct ProductShape {
    std::size_t terms = 0;
    std::vector<std::uint64_t> top;
    double bits = 0;
};

namespace {

using flint::fmpz_set_mpz_class;
using flint::fmpz_to_mpz;
using kernel::ExprData;

ConversionError exponent_overflow() { return ConversionError::degree_too_large(kMaxSparseExponent); }
ConversionError size_error() { return ConversionError::size_too_large(kMaxPolyBits); }

double max_log2(const TermMap& m) {
    double best = 0;
    for (const auto& [k, c] : m) best = std::max(best, log2_abs(c));
    return best;
}

// Products with more term pairs than this run in FLINT (same result).
constexpr std::size_t kFlintProductThreshold = 256;

std::size_t key_width(const TermMap& m) {
    std::size_t n = 0;
    for (const auto& [k, c] : m) n = std::max(n, k.size());
    return n;
}

std::vector<std::uint64_t> max_exponents(const TermMap& m, std::size_t n) {
    std::vector<std::uint64_t> out(n, 0);
    for (const auto& [k, c] : m)
        for (std::size_t i = 0; i < k.size(); ++i) out[i] = std::max<std::uint64_t>(out[i], k[i]);
    return out;
}

using fp::trim_in_place;

// Terms a conversion handles between two polls: a few hundred microseconds.
constexpr std::size_t kConversionPollTerms = 4096;

FlintMPoly terms_to_flint(const TermMap& m, const std::shared_ptr<FlintMPolyCtx>& ctx) {
    FlintMPoly f(ctx);
    const std::size_t n = ctx->nvars();
    std::vector<flint::flint_ulong> exps(n);
    flint::FlintInteger c;
    fmpz_mpoly_fit_length(f.raw(), static_cast<slong>(m.size()), ctx->raw());
    // Conversions of large operands follow one another between the FLINT
    // calls of one algorithm: each answers Ctrl-C on its own.
    std::size_t done = 0;
    for (const auto& [k, coef] : m) {
        if (++done % kConversionPollTerms == 0) poll_cancel();
        std::fill(exps.begin(), exps.end(), 0);
        for (std::size_t i = 0; i < k.size() && i < n; ++i) exps[i] = k[i];
        fmpz_set_mpz_class(c.raw(), coef);
        fmpz_mpoly_push_term_fmpz_ui(f.raw(), c.raw(), exps.data(), ctx->raw());
    }
    fmpz_mpoly_sort_terms(f.raw(), ctx->raw());
    fmpz_mpoly_combine_like_terms(f.raw(), ctx->raw());
    return f;
}


ProductShape shape_of(const TermMap& m) {
    return ProductShape{m.size(), max_exponents(m, key_width(m)), max_log2(m)};
}

ProductShape shape_of(const FlintMPoly& f) {
    FlintMPolyCtx& ctx = *f.ctx();
    ProductShape s;
    s.terms = static_cast<std::size_t>(fmpz_mpoly_length(f.raw(), ctx.raw()));
    if (s.terms == 0) return s;
    std::vector<slong> degs(ctx.nvars());
    fmpz_mpoly_degrees_si(degs.data(), f.raw(), ctx.raw());
    std::size_t width = degs.size();
    while (width > 0 && degs[width - 1] <= 0) --width;
    s.top.assign(degs.begin(), degs.begin() + static_cast<std::ptrdiff_t>(width));
    // log2_abs is monotone in |c|, so the largest magnitude gives the bound.
    const fmpz* big = f.raw()->coeffs;
    for (std::size_t i = 1; i < s.terms; ++i)
        if (fmpz_cmpabs(f.raw()->coeffs + i, big) > 0) big = f.raw()->coeffs + i;
    s.bits = log2_abs(fmpz_to_mpz(big));
    return s;
}

// Counting gives up past this many steps of its walk, a product of about as
// many pairs as FLINT finishes in a few seconds: sums scattered a few to a
// window cost a look at every row for each window.
constexpr std::uint64_t kMaxCountedWork = std::uint64_t{1} << 31;

// The number of distinct sums x + y, counted until it passes `limit` (a
// count above `limit` is all that is told then, and also where the walk
// passes kMaxCountedWork), for x and y the terms' exponent vectors packed
// into one index: packed in mixed radix over a box that holds every sum, an
// index of a sum is the sum of the indices. The sums are marked window by
// window in a bitmap of a few hundred kilobytes, each row x + y walked once
// over all windows, and a window starts at the least sum not yet marked, so
// that the empty stretches of a sparse product cost nothing.
std::uint64_t count_sums(std::vector<std::uint64_t> x, std::vector<std::uint64_t> y, std::uint64_t span,
                         std::uint64_t limit) {
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    if (x.size() > y.size()) std::swap(x, y);
    // About a thousand windows over the span, each at most 2^22 bits.
    std::uint64_t window = std::uint64_t{1} << 16;
    while (window < (std::uint64_t{1} << 22) && window * 1024 < span) window <<= 1;
    std::vector<std::uint64_t> marks(window / 64);
    std::vector<std::size_t> next(x.size(), 0);
    std::uint64_t total = 0, work = 0;
    while (true) {
        poll_cancel();
        std::uint64_t base = ~std::uint64_t{0};
        for (std::size_t i = 0; i < x.size(); ++i)
            if (next[i] < y.size()) base = std::min(base, x[i] + y[next[i]]);
        if (base == ~std::uint64_t{0}) return total;
        const std::uint64_t end = base + window;
        std::uint64_t last = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            std::size_t j = next[i];
            const std::uint64_t xi = x[i];
            for (; j < y.size() && xi + y[j] < end; ++j) {
                const std::uint64_t at = xi + y[j] - base;
                marks[at >> 6] |= std::uint64_t{1} << (at & 63);
            }
            // A row's sums rise with j.
            if (j > next[i]) last = std::max(last, (xi + y[j - 1] - base) >> 6);
            work += j - next[i];
            next[i] = j;
        }
        for (std::uint64_t k = 0; k <= last; ++k) {
            total += static_cast<std::uint64_t>(std::popcount(marks[k]));
            marks[k] = 0;
        }
        work += x.size() + last;
        if (total > limit || work > kMaxCountedWork) return std::max(total, limit + 1);
    }
}

// The refusals of a product of two nonzero operands, before any work. The
// result has at most min(ta·tb, box) terms; where that is too many, the
// terms are counted: the sums of the operands' exponent vectors are the
// result's monomials (or more, where terms cancel), and a product the
// machine can hold is computed. pack_a and pack_b (strides, out) fill `out`
// with the packed exponent vectors of each operand's terms.
template <class PackA, class PackB>
std::optional<ConversionError> check_product(const ProductShape& a, const ProductShape& b, PackA&& pack_a,
                                             PackB&& pack_b) {
    const std::size_t n = std::max(a.top.size(), b.top.size());
    auto at = [](const ProductShape& s, std::size_t i) { return i < s.top.size() ? s.top[i] : 0; };
    for (std::size_t i = 0; i < n; ++i)
        if (at(a, i) + at(b, i) > kMaxSparseExponent) return exponent_overflow();
    double box = 1;
    for (std::size_t i = 0; i < n; ++i) box *= static_cast<double>(at(a, i) + at(b, i)) + 1;
    const double ta = static_cast<double>(a.terms), tb = static_cast<double>(b.terms);
    if (!product_peak_too_large(ta, tb, a.bits, b.bits, box)) return std::nullopt;
    // The most terms the bound lets through (its estimate grows with the
    // terms), against the least a product has: |A + B| >= |A| + |B| - 1.
    const double per_term = kProductPeakFactor * product_bits_estimate(1, 1, a.bits, b.bits, 1) +
                            kProductPeakFactor * (std::min(ta, tb) > 1 ? std::log2(std::min(ta, tb)) : 0.0);
    const double most = std::floor(static_cast<double>(kMaxPolyBits) / per_term);
    // The packed indices stay below the box, which must fit in 64 bits.
    if (most < ta + tb - 1 || box >= 0x1p63 || ta * tb > static_cast<double>(kMaxCountedWork)) return size_error();
    std::vector<std::uint64_t> strides(n);
    std::uint64_t stride = 1;
    for (std::size_t i = 0; i < n; ++i) {
        strides[i] = stride;
        stride *= at(a, i) + at(b, i) + 1;
    }
    std::vector<std::uint64_t> xa, xb;
    pack_a(std::span<const std::uint64_t>(strides), xa);
    pack_b(std::span<const std::uint64_t>(strides), xb);
    // The estimate in doubles decides, as it does without a count.
    auto limit = static_cast<std::uint64_t>(most);
    while (limit > 0 && product_peak_too_large(ta, tb, a.bits, b.bits, static_cast<double>(limit))) --limit;
    if (count_sums(std::move(xa), std::move(xb), stride, limit) > limit) return size_error();
    return std::nullopt;
}

// The packed exponent vectors of a term map's keys and of a FLINT
// polynomial's terms, for check_product.
auto packer(const TermMap& m) {
    return [&m](std::span<const std::uint64_t> strides, std::vector<std::uint64_t>& out) {
        out.reserve(m.size());
        for (const auto& [k, c] : m) {
            std::uint64_t idx = 0;
            for (std::size_t i = 0; i < k.size() && i < strides.size(); ++i) idx += k[i] * strides[i];
            out.push_back(idx);
        }
    };
}

auto packer(const FlintMPoly& f) {
    return [&f](std::span<const std::uint64_t> strides, std::vector<std::uint64_t>& out) {
        FlintMPolyCtx& ctx = *f.ctx();
        const slong len = fmpz_mpoly_length(f.raw(), ctx.raw());
        std::vector<flint::flint_ulong> exps(ctx.nvars());
        out.reserve(static_cast<std::size_t>(len));
        for (slong t = 0; t < len; ++t) {
            if ((t + 1) % static_cast<slong>(kConversionPollTerms) == 0) poll_cancel();
            fmpz_mpoly_get_term_exp_ui(exps.data(), f.raw(), t, ctx.raw());
            std::uint64_t idx = 0;
            for (std::size_t i = 0; i < exps.size() && i < strides.size(); ++i) idx += exps[i] * strides[i];
            out.push_back(idx);
        }
    };
}

std::shared_ptr<FlintMPolyCtx> ctx_for(std::size_t n) { return FlintMPolyCtx::create(std::max<std::size_t>(n, 1)); }

TermMap schoolbook(const TermMap& a, const TermMap& b) {
    TermMap r;
    ExpKey key;
    for (const auto& [ea, ca] : a)
        for (const auto& [eb, cb] : b) {
            mpz_class c = ca * cb;
            if (sgn(c) == 0) continue;
            key.assign(std::max(ea.size(), eb.size()), 0);
            for (std::size_t i = 0; i < ea.size(); ++i) key[i] += ea[i];
            for (std::size_t i = 0; i < eb.size(); ++i) key[i] += eb[i];
            trim_in_place(key);
            auto [it, fresh] = r.try_emplace(key, c);
            if (!fresh) {
                it->second += c;
                if (sgn(it->second) == 0) r.erase(it);
            }
        }
    return r;
}

std::expected<TermMap, ConversionError> power_terms(const TermMap& m, std::uint32_t e) {
    if (e == 0) return TermMap{{ExpKey{}, mpz_class(1)}};
    if (m.empty()) return TermMap{};
    const std::size_t n = key_width(m);
    for (std::uint64_t d : max_exponents(m, n))
        if (d * e > kMaxSparseExponent) return std::unexpected(exponent_overflow());
    if (e == 1) return m;
    {
        double k = static_cast<double>(m.size());
        double box = 1;
        for (std::uint64_t d : max_exponents(m, n)) box *= static_cast<double>(d) * e + 1;
        double terms = std::min(binomial_estimate(e + k - 1, k - 1), box);
        double ls = max_log2(m) + (k > 1 ? std::log2(k) : 0.0);
        if (power_peak_too_large(k, e, ls, terms)) return std::unexpected(size_error());
    }
    if (m.size() == 1) {
        const auto& [k, c] = *m.begin();
        ExpKey key = k;
        for (auto& x : key) x *= e;
        return TermMap{{std::move(key), flint::pow_stoppable(c, e)}};
    }
    auto ctx = ctx_for(n);
    FlintMPoly base = terms_to_flint(m, ctx);
    const double work = static_cast<double>(m.size()) * static_cast<double>(m.size()) * static_cast<double>(e);
    FlintMPoly r = flint::run_stoppable(work, [base = std::move(base), e] {
        FlintMPoly r(base.ctx());
        if (!fmpz_mpoly_pow_ui(r.raw(), base.raw(), e, r.ctx()->raw())) panic("MultiPoly: FLINT power failed");
        return r;
    });
    return MultiPoly::from_flint(r);
}

// A polynomial during conversion: an entry's exponents are its key plus
// `shift`, so multiplying by a monomial is O(1) (times the coefficient when
// that is not 1) and a Horner chain p = p*x + 1 costs O(log n) per level
// instead of a copy of p. Keys have one slot per variable, so their order is
// the order of the exponent vectors even when entries go negative; `top`
// bounds each variable's exponent and `bits` each coefficient's log2 from
// above, so the size checks need no scan.
struct ShiftedTerms {
    std::map<std::vector<std::int64_t>, mpz_class> terms;
    std::vector<std::int64_t> shift;
    std::vector<std::uint64_t> top;
    double bits = 0;
};

struct MultiOps {
    using Map = ShiftedTerms;
    std::span<const ExprId> vars;

    // The bounds of mul and pow below on the expansion estimate. The
    // exponent bound is per variable, which a total degree cannot tell.
    static std::optional<ConversionError> shape_product(const TermShape& a, const TermShape& b) {
        if (a.terms <= 1 || b.terms <= 1) {
            const double t = std::max(a.terms, b.terms);
            if (product_bits_estimate(t, 1.0, a.bits, b.bits, t) > static_cast<double>(kMaxPolyBits))
                return size_error();
            return std::nullopt;
        }
        if (product_peak_too_large(a.terms, b.terms, a.bits, b.bits, term_box(a.degree + b.degree, a.vars | b.vars, a.low + b.low)))
            return size_error();
        return std::nullopt;
    }
    static std::optional<ConversionError> shape_power(const TermShape& a, std::uint64_t e) {
        if (e <= 1 || a.terms == 0) return std::nullopt;
        const double k = a.terms, n = static_cast<double>(e);
        const double terms = std::min(binomial_estimate(n + k - 1, k - 1), term_box(a.degree * n, a.vars, a.low * n));
        if (power_peak_too_large(k, n, a.bits + (k > 1 ? std::log2(k) : 0.0), terms)) return size_error();
        return std::nullopt;
    }

    Map constant(mpz_class c) const {
        Map m{{}, std::vector<std::int64_t>(vars.size(), 0), std::vector<std::uint64_t>(vars.size(), 0), log2_abs(c)};
        if (sgn(c) != 0) m.terms.emplace(std::vector<std::int64_t>(vars.size(), 0), std::move(c));
        return m;
    }
    TermMap flatten(Map&& m) const {
        TermMap out;
        for (auto& [k, c] : m.terms) {
            ExpKey key(k.size());
            for (std::size_t i = 0; i < k.size(); ++i) key[i] = static_cast<std::uint32_t>(k[i] + m.shift[i]);
            trim_in_place(key);
            out.emplace_hint(out.end(), std::move(key), std::move(c));
        }
        return out;
    }
    Map unflatten(TermMap&& t) const {
        Map m = constant(0);
        m.bits = max_log2(t);
        for (auto& [k, c] : t) {
            std::vector<std::int64_t> key(vars.size(), 0);
            for (std::size_t i = 0; i < k.size() && i < key.size(); ++i) {
                key[i] = k[i];
                m.top[i] = std::max<std::uint64_t>(m.top[i], k[i]);
            }
            m.terms.emplace_hint(m.terms.end(), std::move(key), std::move(c));
        }
        return m;
    }

    std::expected<Map, ConversionError> symbol(ExprId id, const kernel::Symbol& s) {
        for (std::size_t i = 0; i < vars.size(); ++i)
            if (vars[i] == id) {
                Map m = constant(1);
                m.shift[i] = 1;
                m.top[i] = 1;
                return m;
            }
        return std::unexpected(ConversionError::unexpected_symbol(s.name));
    }
    std::expected<Map, ConversionError> integer(const mpz_class& n) { return constant(n); }
    std::expected<Map, ConversionError> rational(const mpq_class&) {
        return std::unexpected(ConversionError::non_integer_coefficient());
    }
    Map zero() { return constant(0); }
    Map one() { return constant(1); }
    void add_into(Map& acc, Map&& other) {
        if (acc.terms.size() < other.terms.size()) std::swap(acc, other);
        acc.bits = std::max(acc.bits, other.bits);
        for (std::size_t i = 0; i < vars.size(); ++i) acc.top[i] = std::max(acc.top[i], other.top[i]);
        for (auto& [k, c] : other.terms) {
            std::vector<std::int64_t> key = k;
            for (std::size_t i = 0; i < key.size(); ++i) key[i] += other.shift[i] - acc.shift[i];
            auto [it, fresh] = acc.terms.try_emplace(std::move(key), std::move(c));
            if (!fresh) {
                it->second += c;
                if (sgn(it->second) == 0) acc.terms.erase(it);
                else acc.bits = std::max(acc.bits, log2_abs(it->second));
            }
        }
    }
    std::expected<Map, ConversionError> mul(Map a, Map b) {
        if (a.terms.empty() || b.terms.empty()) return zero();
        if (a.terms.size() == 1) std::swap(a, b);
        if (b.terms.size() != 1) {
            auto r = MultiPoly::mul_terms(flatten(std::move(a)), flatten(std::move(b)));
            if (!r) return std::unexpected(std::move(r.error()));
            return unflatten(std::move(*r));
        }
        for (std::size_t i = 0; i < vars.size(); ++i)
            if (a.top[i] + b.top[i] > kMaxSparseExponent) return std::unexpected(exponent_overflow());
        if (product_bits_estimate(static_cast<double>(a.terms.size()), 1.0, a.bits, b.bits,
                                  static_cast<double>(a.terms.size())) > static_cast<double>(kMaxPolyBits))
            return std::unexpected(size_error());
        const auto& [mono, c] = *b.terms.begin();
        for (std::size_t i = 0; i < vars.size(); ++i) {
            a.shift[i] += mono[i] + b.shift[i];
            a.top[i] += b.top[i];
        }
        a.bits += b.bits;
        if (c != 1)
            for (auto& [k, ca] : a.terms) ca *= c;
        return a;
    }
    std::expected<Map, ConversionError> pow(Map m, std::uint32_t e) {
        auto r = power_terms(flatten(std::move(m)), e);
        if (!r) return std::unexpected(std::move(r.error()));
        return unflatten(std::move(*r));
    }
    std::string unsupported(const ExprData& node) {
        if (kernel::tag_of(node) == kernel::Tag::Func) return std::get<kernel::Func>(node).name;
        return "piecewise_or_predicate";
    }
};

// The conversion term by term, defined with SparseOps below: nothing where
// MultiOps is to answer (a refusal or an error among them).
std::optional<SparsePoly> sparse_walk(ExprId expr, std::span<const ExprId> vars, const ExprPool& pool);
TermMap sparse_to_terms(const SparsePoly& p);

void require_same_vars(const MultiPoly& a, const MultiPoly& b) {
    if (!same_vars(a.vars, b.vars)) panic("MultiPoly arithmetic requires both operands to share the same variable list");
}

template <class Name>
std::string format_terms(const TermMap& terms, Name&& name) {
    if (terms.empty()) return "0";
    std::string out;
    bool first = true;
    for (const auto& [k, c] : terms) {
        if (first) {
            if (sgn(c) < 0) out += "-";
        } else {
            out += sgn(c) < 0 ? " - " : " + ";
        }
        first = false;
        mpz_class a = abs(c);
        bool has_var = std::any_of(k.begin(), k.end(), [](std::uint32_t e) { return e != 0; });
        if (!(a == 1 && has_var)) out += a.get_str();
        for (std::size_t i = 0; i < k.size(); ++i) {
            if (k[i] == 0) continue;
            out += name(i);
            if (k[i] != 1) out += "^" + std::to_string(k[i]);
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<FlintMPolyCtx> FlintMPolyCtx::create(std::size_t nvars) { return std::make_shared<FlintMPolyCtx>(nvars); }

std::shared_ptr<FlintMPolyCtx> FlintMPolyCtx::shared(std::size_t nvars) {
    static std::mutex lock;
    static std::map<std::size_t, std::weak_ptr<FlintMPolyCtx>> live;
    std::lock_guard guard(lock);
    std::erase_if(live, [](const auto& e) { return e.second.expired(); });
    auto& slot = live[nvars];
    if (auto ctx = slot.lock()) return ctx;
    auto ctx = create(nvars);
    slot = ctx;
    return ctx;
}

CachedMultiPoly::CachedMultiPoly(MultiPoly p) : vars_(p.vars), poly_(std::make_unique<MultiPoly>(std::move(p))) {}

CachedMultiPoly::CachedMultiPoly(std::vector<ExprId> vars, FlintMPoly f)
    : vars_(std::move(vars)), flint_(std::make_unique<FlintMPoly>(std::move(f))) {}

const MultiPoly& CachedMultiPoly::poly() const {
    std::lock_guard guard(lock_);
    if (!poly_) poly_ = std::make_unique<MultiPoly>(MultiPoly{vars_, MultiPoly::from_flint(*flint_)});
    return *poly_;
}

const FlintMPoly& CachedMultiPoly::flint() const {
    std::lock_guard guard(lock_);
    if (!flint_) flint_ = std::make_unique<FlintMPoly>(poly_->to_flint(FlintMPolyCtx::shared(std::max<std::size_t>(vars_.size(), 1))));
    return *flint_;
}

const ProductShape& CachedMultiPoly::shape() const {
    std::lock_guard guard(lock_);
    if (!shape_) shape_ = std::make_shared<const ProductShape>(poly_ ? shape_of(poly_->terms) : shape_of(*flint_));
    return *shape_;
}

std::size_t CachedMultiPoly::term_count() const { return shape().terms; }

bool CachedMultiPoly::is_zero() const {
    std::lock_guard guard(lock_);
    if (poly_) return poly_->is_zero();
    return fmpz_mpoly_is_zero(flint_->raw(), flint_->ctx()->raw());
}

std::expected<CachedMultiPoly, ConversionError> CachedMultiPoly::mul(const CachedMultiPoly& a, const CachedMultiPoly& b) {
    if (!same_vars(a.vars_, b.vars_)) panic("MultiPoly arithmetic requires both operands to share the same variable list");
    const ProductShape& sa = a.shape();
    const ProductShape& sb = b.shape();
    if (sa.terms == 0 || sb.terms == 0) return CachedMultiPoly(MultiPoly{a.vars_, {}});
    auto pack = [](const CachedMultiPoly& p) {
        return [&p](std::span<const std::uint64_t> strides, std::vector<std::uint64_t>& out) {
            std::lock_guard guard(p.lock_);
            if (p.poly_) packer(p.poly_->terms)(strides, out);
            else packer(*p.flint_)(strides, out);
        };
    };
    if (auto e = check_product(sa, sb, pack(a), pack(b))) return std::unexpected(std::move(*e));
    if (sa.terms * sb.terms <= kFlintProductThreshold)
        return CachedMultiPoly(MultiPoly{a.vars_, schoolbook(a.poly().terms, b.poly().terms)});
    const FlintMPoly& fa = a.flint();
    const FlintMPoly& fb = b.flint();
    auto product = [](const FlintMPoly& x, const FlintMPoly& y) {
        FlintMPoly r(x.ctx());
        fmpz_mpoly_mul(r.raw(), x.raw(), y.raw(), x.ctx()->raw());
        return r;
    };
    // A large product runs for seconds inside FLINT: it stays answerable.
    const double work = static_cast<double>(sa.terms) * static_cast<double>(sb.terms);
    if (fa.ctx() == fb.ctx()) return CachedMultiPoly(a.vars_, flint::run_stoppable_on(work, product, fa, fb));
    const FlintMPoly moved = b.poly().to_flint(fa.ctx());
    return CachedMultiPoly(a.vars_, flint::run_stoppable_on(work, product, fa, moved));
}

bool same_vars(std::span<const ExprId> a, std::span<const ExprId> b) { return std::ranges::equal(a, b); }

std::expected<TermMap, ConversionError> MultiPoly::terms_from_expr(ExprId expr, std::span<const ExprId> vars,
                                                                   const ExprPool& pool) {
    if (auto p = sparse_walk(expr, vars, pool)) return sparse_to_terms(*p);
    MultiOps ops{vars};
    auto m = detail::walk_expr(expr, pool, ops);
    if (!m) return std::unexpected(std::move(m.error()));
    return ops.flatten(std::move(*m));
}

std::expected<MultiPoly, ConversionError> MultiPoly::from_symbolic(ExprId expr, std::vector<ExprId> vars,
                                                                   const ExprPool& pool) {
    auto t = terms_from_expr(expr, vars, pool);
    if (!t) return std::unexpected(std::move(t.error()));
    return MultiPoly{std::move(vars), std::move(*t)};
}

MultiPoly MultiPoly::constant(std::vector<ExprId> vars, std::int64_t c) {
    MultiPoly p{std::move(vars), {}};
    if (c != 0) p.terms.emplace(ExpKey{}, mpz_class(static_cast<long>(c)));
    return p;
}

namespace {

// The Integer node of each coefficient. Most coefficients fit a word, and
// the small ones the pool keeps at hand; the node is the same whichever
// constructor makes it.
struct CoefficientIds {
    const ExprPool& pool;
    ExprId word(slong v) const {
        if (v >= INT32_MIN && v <= INT32_MAX) return pool.integer(static_cast<std::int32_t>(v));
        return pool.integer_i64(v);
    }
    ExprId operator()(const fmpz* c) const {
        if (!COEFF_IS_MPZ(*c)) return word(*c);
        return pool.integer_big(fmpz_to_mpz(c));
    }
    ExprId operator()(const mpz_class& c) const {
        if (c.fits_slong_p()) return word(c.get_si());
        return pool.integer_big(c);
    }
};

// The canonical layout of a polynomial's expression, terms given in the
// order of the term map by `each(visit)`, which calls visit(coefficient,
// powers) for each term (the coefficient an mpz_class or an fmpz*) with its
// (variable index, exponent) pairs in increasing order of variables: every
// term the product of its Integer coefficient and its powers, the sum of
// them sorted by id. The nodes are made in that order, so the layout's ids
// do not depend on how the terms were found.
template <class Each>
ExprId layout_expr(std::size_t count, std::span<const ExprId> vars, const ExprPool& pool, Each&& each) {
    if (count == 0) return pool.integer(0);
    absl::InlinedVector<ExprId, 16> ids;
    ids.reserve(count);
    std::size_t done = 0;
    const CoefficientIds coefficient{pool};
    absl::InlinedVector<ExprId, 8> factors;
    each([&](const auto& c, auto&& powers) {
        if (++done % kConversionPollTerms == 0) poll_cancel();
        factors.clear();
        factors.push_back(coefficient(c));
        for (const auto& [i, e] : powers) {
            if (e == 0 || i >= vars.size()) continue;
            factors.push_back(e == 1 ? vars[i] : pool.pow(vars[i], pool.integer_i64(e)));
        }
        ids.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::span<const ExprId>(factors)));
    });
    if (ids.size() == 1) return ids[0];
    std::sort(ids.begin(), ids.end());
    return pool.add(std::span<const ExprId>(ids));
}

}  // namespace

ExprId MultiPoly::to_expr(const ExprPool& pool) const {
    return layout_expr(terms.size(), vars, pool, [&](auto&& visit) {
        std::vector<std::pair<std::size_t, std::uint32_t>> powers;
        for (const auto& [k, c] : terms) {
            powers.clear();
            for (std::size_t i = 0; i < k.size(); ++i) powers.emplace_back(i, k[i]);
            visit(c, powers);
        }
    });
}

void MultiPoly::add_terms(TermMap& acc, TermMap other) {
    for (auto& [k, c] : other) {
        auto it = acc.find(k);
        if (it == acc.end()) {
            acc.emplace(k, std::move(c));
        } else {
            it->second += c;
            if (sgn(it->second) == 0) acc.erase(it);
        }
    }
}

std::expected<TermMap, ConversionError> MultiPoly::mul_terms(const TermMap& a, const TermMap& b) {
    if (a.empty() || b.empty()) return TermMap{};
    if (auto e = check_product(shape_of(a), shape_of(b), packer(a), packer(b))) return std::unexpected(std::move(*e));
    if (a.size() * b.size() <= kFlintProductThreshold) return schoolbook(a, b);
    auto ctx = ctx_for(std::max(key_width(a), key_width(b)));
    FlintMPoly fa = terms_to_flint(a, ctx), fb = terms_to_flint(b, ctx);
    FlintMPoly r = flint::run_stoppable(static_cast<double>(a.size()) * static_cast<double>(b.size()),
                                        [fa = std::move(fa), fb = std::move(fb)] {
        FlintMPoly r(fa.ctx());
        fmpz_mpoly_mul(r.raw(), fa.raw(), fb.raw(), r.ctx()->raw());
        return r;
    });
    return from_flint(r);
}

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
    require_same_vars(a, b);
    add_terms(a.terms, std::move(b.terms));
    return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
    require_same_vars(a, b);
    for (auto& [k, c] : b.terms) c = -c;
    add_terms(a.terms, std::move(b.terms));
    return a;
}

MultiPoly MultiPoly::neg(MultiPoly a) {
    for (auto& [k, c] : a.terms) c = -c;
    return a;
}

std::expected<MultiPoly, ConversionError> MultiPoly::mul(const MultiPoly& a, const MultiPoly& b) {
    require_same_vars(a, b);
    auto t = mul_terms(a.terms, b.terms);
    if (!t) return std::unexpected(std::move(t.error()));
    return MultiPoly{a.vars, std::move(*t)};
}

mpz_class MultiPoly::integer_content() const {
    mpz_class g = 0;
    for (const auto& [k, c] : terms) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    return g;
}

MultiPoly MultiPoly::primitive_part() const {
    mpz_class c = integer_content();
    if (c == 0) return *this;
    return divexact_integer(c);
}

MultiPoly MultiPoly::divexact_integer(const mpz_class& d) const {
    if (d == 0) panic("MultiPoly::divexact_integer: division by zero");
    MultiPoly r{vars, terms};
    for (auto& [k, c] : r.terms) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), d.get_mpz_t());
    return r;
}

std::uint64_t MultiPoly::total_degree() const { return fp::max_total_degree(terms); }

std::string MultiPoly::fmt() const {
    return format_terms(terms, [](std::size_t i) { return "x" + std::to_string(i); });
}

std::string MultiPoly::to_string_with_pool(const ExprPool& pool) const {
    return format_terms(terms, [&](std::size_t i) {
        if (i < vars.size()) {
            const ExprData& node = pool.node(vars[i]);
            if (kernel::tag_of(node) == kernel::Tag::Symbol) return std::get<kernel::Symbol>(node).name;
        }
        return "x" + std::to_string(i);
    });
}

FlintMPoly MultiPoly::to_flint(const std::shared_ptr<FlintMPolyCtx>& ctx) const {
    if (ctx->nvars() != std::max<std::size_t>(vars.size(), 1))
        panic("MultiPoly::to_flint: context has the wrong number of variables");
    return terms_to_flint(terms, ctx);
}

TermMap MultiPoly::from_flint(const FlintMPoly& f) {
    TermMap out;
    FlintMPolyCtx& ctx = *f.ctx();
    const std::size_t m = ctx.nvars();
    const slong len = fmpz_mpoly_length(f.raw(), ctx.raw());
    std::vector<flint::flint_ulong> exps(m);
    flint::FlintInteger coeff;
    fmpz* c = coeff.raw();
    // FLINT lists terms greatest first, so each one goes in front.
    for (slong i = 0; i < len; ++i) {
        if ((i + 1) % static_cast<slong>(kConversionPollTerms) == 0) poll_cancel();
        fmpz_mpoly_get_term_coeff_fmpz(c, f.raw(), i, ctx.raw());
        if (fmpz_is_zero(c)) continue;
        fmpz_mpoly_get_term_exp_ui(exps.data(), f.raw(), i, ctx.raw());
        std::size_t len = m;
        while (len > 0 && static_cast<std::uint32_t>(exps[len - 1]) == 0) --len;
        ExpKey key(len);
        for (std::size_t j = 0; j < len; ++j) key[j] = static_cast<std::uint32_t>(exps[j]);
        auto it = out.emplace_hint(out.begin(), std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                   std::forward_as_tuple());
        fmpz_get_mpz(it->second.get_mpz_t(), c);
    }
    return out;
}

std::optional<FlintMPoly> MultiPoly::divides(const FlintMPoly& a, const FlintMPoly& b) {
    if (a.ctx() != b.ctx()) panic("MultiPoly::divides: operands from different contexts");
    // FLINT aborts on a zero divisor.
    if (fmpz_mpoly_is_zero(b.raw(), b.ctx()->raw())) return std::nullopt;
    FlintMPoly q(a.ctx());
    if (fmpz_mpoly_divides(q.raw(), a.raw(), b.raw(), a.ctx()->raw())) return q;
    return std::nullopt;
}

bool MultiPoly::gcd_too_large(const MultiPoly& a, const MultiPoly& b) {
    // FLINT answers a monomial operand directly. Otherwise it divides the
    // exponents of each variable, less each operand's least one, by their
    // common gcd and works on dense images as long as what is left spans; it
    // aborts the process when one cannot be allocated.
    if (!same_vars(a.vars, b.vars) || a.terms.size() <= 1 || b.terms.size() <= 1) return false;
    const std::size_t n = a.vars.size();
    auto exponent = [](const ExpKey& k, std::size_t i) { return i < k.size() ? std::uint64_t{k[i]} : 0; };
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t lo[2], hi[2], stride = 0;
        const MultiPoly* ops[2] = {&a, &b};
        for (int j = 0; j < 2; ++j) {
            lo[j] = ~std::uint64_t{0};
            hi[j] = 0;
            for (const auto& [k, c] : ops[j]->terms) {
                lo[j] = std::min(lo[j], exponent(k, i));
                hi[j] = std::max(hi[j], exponent(k, i));
            }
            for (const auto& [k, c] : ops[j]->terms) stride = std::gcd(stride, exponent(k, i) - lo[j]);
        }
        for (int j = 0; j < 2; ++j)
            if (stride != 0 && (hi[j] - lo[j]) / stride > kMaxDenseDegree) return true;
    }
    return false;
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
    if (!same_vars(a.vars, b.vars) || a.is_zero() || b.is_zero()) return std::nullopt;
    if (gcd_too_large(a, b)) return std::nullopt;
    auto ctx = ctx_for(a.vars.size());
    FlintMPoly fa = a.to_flint(ctx), fb = b.to_flint(ctx);
    const double work = static_cast<double>(a.terms.size()) * static_cast<double>(b.terms.size());
    auto g = flint::run_stoppable(work, [fa = std::move(fa), fb = std::move(fb)]() -> std::optional<FlintMPoly> {
        FlintMPoly g(fa.ctx());
        if (!fmpz_mpoly_gcd(g.raw(), fa.raw(), fb.raw(), g.ctx()->raw())) return std::nullopt;
        return g;
    });
    if (!g) return std::nullopt;
    MultiPoly r{a.vars, from_flint(*g)};
    if (!r.terms.empty() && sgn(r.terms.rbegin()->second) < 0)
        for (auto& [k, c] : r.terms) c = -c;
    return r;
}

std::optional<MultiPoly> MultiPoly::exact_quotient(const MultiPoly& a, const MultiPoly& b) {
    if (b.is_zero()) return std::nullopt;
    auto ctx = ctx_for(a.vars.size());
    FlintMPoly fa = a.to_flint(ctx);
    FlintMPoly fb = terms_to_flint(b.terms, ctx);
    // A division of large operands runs for seconds inside FLINT (the
    // primitive parts of the sparse gcd): it must stay answerable.
    const double words = 1.0 + static_cast<double>(std::abs(fmpz_mpoly_max_bits(fa.raw()))) / 64.0;
    const double work = static_cast<double>(a.terms.size()) * static_cast<double>(b.terms.size()) * words;
    auto q = flint::run_stoppable(work, [fa = std::move(fa), fb = std::move(fb)] { return divides(fa, fb); });
    if (!q) return std::nullopt;
    return MultiPoly{a.vars, from_flint(*q)};
}

std::optional<flint::FlintPoly> MultiPoly::to_univariate_flint() const {
    for (const auto& [k, c] : terms) {
        if (k.size() > 1) return std::nullopt;
        // A dense image of a huge sparse degree would exhaust memory.
        if (!k.empty() && k[0] > kMaxDenseDegree) return std::nullopt;
    }
    flint::FlintPoly f;
    for (const auto& [k, c] : terms)
        fmpz_poly_set_coeff_fmpz(f.raw(), k.empty() ? 0 : k[0], flint::FlintInteger::from_integer(c).raw());
    return f;
}

MultiPoly MultiPoly::from_univariate_flint(const flint::FlintPoly& f, std::vector<ExprId> vars) {
    MultiPoly p{std::move(vars), {}};
    for (slong d = 0; d < f.length(); ++d) {
        const fmpz* c = f.raw()->coeffs + d;
        if (fmpz_is_zero(c)) continue;
        p.terms.emplace_hint(p.terms.end(), d == 0 ? ExpKey{} : ExpKey{static_cast<std::uint32_t>(d)}, fmpz_to_mpz(c));
    }
    return p;
}

namespace {

// Terms in at most two variables, homogeneous of one total degree when in
// two: u is the earlier variable of the list, w the later one (none when
// one variable occurs).
struct BinaryForm {
    std::size_t u;
    std::optional<std::size_t> w;
    std::uint64_t degree = 0;
};

std::optional<BinaryForm> binary_form(const TermMap& terms) {
    std::vector<std::size_t> held;
    for (const auto& [k, c] : terms)
        for (std::size_t i = 0; i < k.size(); ++i)
            if (k[i] != 0 && std::find(held.begin(), held.end(), i) == held.end()) {
                if (held.size() == 2) return std::nullopt;
                held.push_back(i);
            }
    if (held.empty()) return std::nullopt;
    std::sort(held.begin(), held.end());
    BinaryForm b{held[0], std::nullopt, 0};
    if (held.size() == 1) return b;
    b.w = held[1];
    const auto exponent = [](const ExpKey& k, std::size_t i) { return i < k.size() ? std::uint64_t{k[i]} : 0; };
    bool first = true;
    for (const auto& [k, c] : terms) {
        const std::uint64_t d = exponent(k, b.u) + exponent(k, *b.w);
        if (first) b.degree = d;
        else if (d != b.degree) return std::nullopt;
        first = false;
    }
    return b;
}

ExpKey binary_key(const BinaryForm& b, std::uint32_t eu, std::uint32_t ew) {
    ExpKey k(b.w && ew != 0 ? *b.w + 1 : (eu != 0 ? b.u + 1 : 0), 0);
    if (eu != 0) k[b.u] = eu;
    if (ew != 0) k[*b.w] = ew;
    return k;
}

// A form F(u, w) of degree n factors as its dehomogenisation f(u) = F(u, 1):
// each factor g of f of degree d gives w^d·g(u/w), and w^(n - deg f) divides
// F. Factored in one variable, f takes the routes that avoid recombining
// many modular factors (x^n - y^n), which FLINT's multivariate factoriser
// does not. The factors keep FLINT's normalisation (primitive, positive
// leading coefficient in u, which leads in the lexicographic order), and
// the list runs u, then w, then the others in the one-variable order.
MultiPolyFactorization factor_binary_form(const MultiPoly& m, const BinaryForm& b) {
    flint::FlintPoly f;
    for (const auto& [k, c] : m.terms) {
        const std::uint32_t e = b.u < k.size() ? k[b.u] : 0;
        f.set_coefficient(e, flint::FlintInteger::from_integer(c));
    }
    auto got = factor_univariate_z(f);
    if (!got) panic("factor_binary_form: the dehomogenised polynomial is zero");
    MultiPolyFactorization out;
    out.unit = got->first.to_integer();
    std::uint32_t u_power = 0;
    std::vector<std::pair<MultiPoly, std::uint32_t>> rest;
    for (auto& [g, k] : got->second) {
        if (g.degree() == 1 && fmpz_is_zero(g.raw()->coeffs) && fmpz_is_one(g.raw()->coeffs + 1)) {
            u_power = k;
            continue;
        }
        MultiPoly h{m.vars, {}};
        const auto d = static_cast<std::uint32_t>(g.degree());
        for (std::uint32_t i = 0; i <= d; ++i) {
            const fmpz* c = g.raw()->coeffs + i;
            if (!fmpz_is_zero(c)) h.terms.emplace(binary_key(b, i, b.w ? d - i : 0), fmpz_to_mpz(c));
        }
        rest.emplace_back(std::move(h), k);
    }
    if (u_power != 0) out.factors.emplace_back(MultiPoly{m.vars, {{binary_key(b, 1, 0), mpz_class(1)}}}, u_power);
    if (b.w && b.degree > static_cast<std::uint64_t>(f.degree()))
        out.factors.emplace_back(MultiPoly{m.vars, {{binary_key(b, 0, 1), mpz_class(1)}}},
                                 static_cast<std::uint32_t>(b.degree - static_cast<std::uint64_t>(f.degree())));
    for (auto& e : rest) out.factors.push_back(std::move(e));
    return out;
}

}  // namespace

std::expected<MultiPolyFactorization, FactorError> MultiPoly::factor_z() const {
    if (is_zero()) return std::unexpected(FactorError::zero_polynomial());
    if (total_degree() > kMaxFactorDegree) return std::unexpected(FactorError::degree_too_large(kMaxFactorDegree));
    if (max_log2(terms) > static_cast<double>(kMaxFactorCoefficientBits))
        return std::unexpected(FactorError::size_too_large(kMaxFactorCoefficientBits));
    // Below the split's degree FLINT's multivariate answer stays, in its order.
    if (total_degree() >= static_cast<std::uint64_t>(kBinomialSplitMinDegree))
        if (auto b = binary_form(terms)) return factor_binary_form(*this, *b);
    auto ctx = ctx_for(vars.size());
    FlintMPoly f = to_flint(ctx);
    // The job reads and writes FLINT values only; they become MultiPoly
    // values back here.
    struct Factored {
        bool ok = false;
        mpz_class unit;
        std::vector<std::pair<FlintMPoly, std::uint32_t>> bases;
    };
    const double work = static_cast<double>(terms.size()) * static_cast<double>(terms.size()) *
                        static_cast<double>(std::max<std::uint64_t>(total_degree(), 1));
    Factored got = flint::run_stoppable(work, [f = std::move(f)] {
        Factored got;
        fmpz_mpoly_ctx_struct* c = f.ctx()->raw();
        fmpz_mpoly_factor_t rec;
        fmpz_mpoly_factor_init(rec, c);
        struct Release {
            fmpz_mpoly_factor_struct* r;
            fmpz_mpoly_ctx_struct* c;
            ~Release() { fmpz_mpoly_factor_clear(r, c); }
        } release{rec, c};
        if (!fmpz_mpoly_factor(rec, f.raw(), c) || fmpz_cmp_ui(rec->constant_den, 1) != 0) return got;
        got.ok = true;
        fmpz_t k;
        fmpz_init(k);
        fmpz_mpoly_factor_get_constant_fmpz(k, rec, c);
        got.unit = fmpz_to_mpz(k);
        fmpz_clear(k);
        slong len = fmpz_mpoly_factor_length(rec, c);
        for (slong i = 0; i < len; ++i) {
            FlintMPoly base(f.ctx());
            fmpz_mpoly_factor_get_base(base.raw(), rec, i, c);
            got.bases.emplace_back(std::move(base), static_cast<std::uint32_t>(fmpz_mpoly_factor_get_exp_si(rec, i, c)));
        }
        return got;
    });
    if (!got.ok) return std::unexpected(FactorError::flint_failure());
    MultiPolyFactorization out;
    out.unit = std::move(got.unit);
    for (auto& [base, e] : got.bases) out.factors.emplace_back(MultiPoly{vars, from_flint(base)}, e);
    return out;
}

std::expected<MultiPoly, ConversionError> MultiPolyFactorization::expand() const {
    std::vector<ExprId> vars = factors.empty() ? std::vector<ExprId>{} : factors.front().first.vars;
    MultiPoly acc{vars, {}};
    if (sgn(unit) != 0) acc.terms.emplace(ExpKey{}, unit);
    for (const auto& [g, k] : factors) {
        auto gk = power_terms(g.terms, k);
        if (!gk) return std::unexpected(std::move(gk.error()));
        auto r = MultiPoly::mul(acc, MultiPoly{vars, std::move(*gk)});
        if (!r) return r;
        acc = std::move(*r);
    }
    return acc;
}

namespace {

// Most polynomials of a conversion hold a few variables: their bounds stand
// in the object.
using Tops = absl::InlinedVector<SparsePoly::Power, 4>;

// SparsePoly::top(), which sorts a copy of all powers: a few are merged in
// place.
Tops tops_of(const SparsePoly& p) {
    constexpr std::size_t kMergedInPlace = 32;
    if (p.powers_size() > kMergedInPlace) {
        const std::vector<SparsePoly::Power> top = p.top();
        return Tops(top.begin(), top.end());
    }
    Tops out;
    for (std::size_t t = 0; t < p.size(); ++t)
        for (const auto& q : p.powers(t)) {
            std::size_t i = out.size();
            while (i > 0 && out[i - 1].var > q.var) --i;
            if (i > 0 && out[i - 1].var == q.var) {
                out[i - 1].exp = std::max(out[i - 1].exp, q.exp);
                continue;
            }
            out.push_back(q);
            std::rotate(out.begin() + static_cast<std::ptrdiff_t>(i), out.end() - 1, out.end());
        }
    return out;
}

// MultiOps over polynomials whose terms list only the variables they hold,
// with the same bounds tracked and the same refusals: the conversion of
// poly_normal, where a dense key per term costs every term the whole list
// and a term map a node per term. A power of a polynomial of several terms
// in more than kDenseProductVars variables, and every refusal, is left to
// MultiOps: any error here sends the expression there.
struct SparseMap {
    SparsePoly poly;
    // Bounds on each variable's exponent and on the coefficients' log2, as
    // MultiOps keeps them; a variable not listed is bounded by 0.
    Tops top;
    double bits = 0;

    SparseMap() = default;
    SparseMap(SparsePoly p, Tops t, double b) : poly(std::move(p)), top(std::move(t)), bits(b) {}
    SparseMap(SparseMap&&) noexcept = default;
    SparseMap& operator=(SparseMap&&) noexcept = default;
    // The walk keeps a copy of a shared node's value.
    SparseMap(const SparseMap& o) : poly(o.poly.clone()), top(o.top), bits(o.bits) {}
};

// Merges two lists of bounds by `combine` over the union of their variables;
// false when a bound would pass 32 bits.
template <class Combine>
bool merge_tops(std::span<const SparsePoly::Power> a, std::span<const SparsePoly::Power> b, Tops& out,
                Combine&& combine) {
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        std::uint32_t var;
        std::uint64_t x = 0, y = 0;
        if (j == b.size() || (i < a.size() && a[i].var < b[j].var)) {
            var = a[i].var;
            x = a[i++].exp;
        } else if (i == a.size() || b[j].var < a[i].var) {
            var = b[j].var;
            y = b[j++].exp;
        } else {
            var = a[i].var;
            x = a[i++].exp;
            y = b[j++].exp;
        }
        const std::uint64_t e = combine(x, y);
        if (e > kMaxSparseExponent) return false;
        out.push_back({var, static_cast<std::uint32_t>(e)});
    }
    return true;
}

// Each bound of `into` raised to the one `by` gives its variable: a term of
// a few variables goes into a sum of many in place, where a merge would
// copy the sum's bounds at every term.
void raise_tops(Tops& into, std::span<const SparsePoly::Power> by) {
    constexpr std::size_t kInPlace = 8;
    if (by.size() > kInPlace) {
        Tops top;
        merge_tops(into, by, top, [](std::uint64_t x, std::uint64_t y) { return std::max(x, y); });
        into = std::move(top);
        return;
    }
    for (const auto& p : by) {
        auto it = std::lower_bound(into.begin(), into.end(), p.var,
                                   [](const SparsePoly::Power& q, std::uint32_t v) { return q.var < v; });
        if (it != into.end() && it->var == p.var) it->exp = std::max(it->exp, p.exp);
        else into.insert(it, p);
    }
}

// log2_abs of the number, read in place: log2_abs's table holds the
// values of the same formula.
double log2_abs_fmpz(const fmpz* c) {
    if (COEFF_IS_MPZ(*c)) return detail::log2_abs_computed(COEFF_TO_PTR(*c));
    const slong v = *c;
    if (v == 0) return 0;
    mp_limb_t limb = v < 0 ? 0 - static_cast<mp_limb_t>(v) : static_cast<mp_limb_t>(v);
    mpz_t z;
    return detail::log2_abs_computed(mpz_roinit_n(z, &limb, v < 0 ? -1 : 1));
}

// A product of polynomials in at most this many variables together, with
// more than kFlintProductThreshold pairs of terms, goes through FLINT over
// those variables alone: their dense keys are short, and FLINT packs them.
// A smaller product costs less term by term than its conversions.
constexpr std::size_t kDenseProductVars = 32;

// The terms of p as dense keys over the variables of `used`, renumbered
// from 0.
TermMap dense_terms(const SparsePoly& p, std::span<const SparsePoly::Power> used) {
    SafeHashMap<std::uint32_t, std::uint32_t> slot;
    for (std::uint32_t i = 0; i < used.size(); ++i) slot.emplace(used[i].var, i);
    TermMap out;
    for (std::size_t t = 0; t < p.size(); ++t) {
        if (fmpz_is_zero(p.coefficient(t))) continue;
        ExpKey key(used.size(), 0);
        for (const auto& q : p.powers(t)) key[slot.at(q.var)] = q.exp;
        trim_in_place(key);
        out.emplace(std::move(key), fmpz_to_mpz(p.coefficient(t)));
    }
    return out;
}

SparsePoly sparse_terms(const TermMap& m, std::span<const SparsePoly::Power> used) {
    SparsePoly out;
    std::vector<SparsePoly::Power> powers;
    for (const auto& [k, c] : m) {
        powers.clear();
        for (std::size_t i = 0; i < k.size(); ++i)
            if (k[i] != 0) powers.push_back({used[i].var, k[i]});
        out.append(powers, c);
    }
    return out;
}

// a*b through MultiPoly::mul_terms, over the variables of `used`.
std::optional<SparsePoly> product_through_terms(const SparsePoly& a, const SparsePoly& b,
                                                std::span<const SparsePoly::Power> used) {
    auto r = MultiPoly::mul_terms(dense_terms(a, used), dense_terms(b, used));
    if (!r) return std::nullopt;
    return sparse_terms(*r, used);
}

struct SparseOps {
    using Map = SparseMap;
    std::span<const ExprId> vars;
    // Past a few variables they are found by id; the first place of one
    // listed twice is its number.
    static constexpr std::size_t kSearchedVars = 16;
    SafeHashMap<ExprId, std::uint32_t> index;
    std::vector<std::uint32_t> merged_;

    const ExprPool* pool = nullptr;

    SparseOps(std::span<const ExprId> v, const ExprPool& p) : vars(v), pool(&p) {
        if (v.size() <= kSearchedVars) return;
        index.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) index.try_emplace(v[i], static_cast<std::uint32_t>(i));
    }
    std::optional<std::uint32_t> slot(ExprId id) const {
        if (vars.size() <= kSearchedVars) {
            for (std::size_t i = 0; i < vars.size(); ++i)
                if (vars[i] == id) return static_cast<std::uint32_t>(i);
            return std::nullopt;
        }
        auto it = index.find(id);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }

    // Leaves the expression to MultiOps, which refuses it with its error.
    static std::expected<Map, ConversionError> decline() { return std::unexpected(size_error()); }

    // The exponent of a power of a variable to an Integer node that mul and
    // pow take, with the variable's number; nothing for any other node.
    std::optional<SparsePoly::Power> variable_power(ExprId id) const {
        const ExprData& d = pool->node(id);
        if (kernel::tag_of(d) == kernel::Tag::Symbol) {
            const auto i = slot(id);
            if (!i) return std::nullopt;
            return SparsePoly::Power{*i, 1};
        }
        const auto* p = std::get_if<kernel::Pow>(&d);
        if (p == nullptr || kernel::tag_of(pool->node(p->base)) != kernel::Tag::Symbol) return std::nullopt;
        const auto* e = std::get_if<kernel::Integer>(&pool->node(p->exp));
        if (e == nullptr || sgn(e->value) < 0 || !e->value.fits_uint_p()) return std::nullopt;
        const auto i = slot(p->base);
        if (!i) return std::nullopt;
        return SparsePoly::Power{*i, static_cast<std::uint32_t>(e->value.get_ui())};
    }
    // Products of Integer nodes and variable powers, and a variable power
    // alone, are monomials: read whole, they cost one term instead of a
    // polynomial for every factor and a product for every pair.
    bool is_leaf(ExprId id) const {
        const ExprData& d = pool->node(id);
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            for (ExprId f : m->factors)
                if (!std::holds_alternative<kernel::Integer>(pool->node(f)) && !variable_power(f)) return false;
            return !m->factors.empty();
        }
        return std::holds_alternative<kernel::Pow>(d) && variable_power(id);
    }
    // mul's and pow's result and refusals, factor by factor in stored
    // order: the coefficients' bits and the exponents are checked until a
    // factor 0 makes the product 0.
    std::optional<std::expected<Map, ConversionError>> leaf(ExprId id) {
        if (!is_leaf(id)) return std::nullopt;
        const ExprData& d = pool->node(id);
        const ExprId* first = &id;
        std::size_t count = 1;
        if (const auto* m = std::get_if<kernel::Mul>(&d)) {
            first = m->factors.data();
            count = m->factors.size();
        }
        flint::FlintInteger c;
        fmpz_one(c.raw());
        double bits = 0;
        Tops powers;
        for (std::size_t k = 0; k < count; ++k) {
            const ExprData& f = pool->node(first[k]);
            if (const auto* n = std::get_if<kernel::Integer>(&f)) {
                const double b = log2_abs(n->value);
                if (bits + b + 1 > static_cast<double>(kMaxPolyBits)) return decline();
                bits += b;
                if (sgn(n->value) == 0) return zero();
                flint::FlintInteger v;
                fmpz_set_mpz(v.raw(), n->value.get_mpz_t());
                fmpz_mul(c.raw(), c.raw(), v.raw());
                continue;
            }
            const SparsePoly::Power p = *variable_power(first[k]);
            if (p.exp == 0) continue;
            auto it = std::lower_bound(powers.begin(), powers.end(), p.var,
                                       [](const SparsePoly::Power& q, std::uint32_t v) { return q.var < v; });
            if (it == powers.end() || it->var != p.var) {
                powers.insert(it, p);
            } else {
                if (std::uint64_t{it->exp} + p.exp > kMaxSparseExponent) return decline();
                it->exp += p.exp;
            }
        }
        SparsePoly r;
        r.append(powers, c.raw());
        return Map{std::move(r), std::move(powers), log2_abs_fmpz(c.raw())};
    }

    Map constant(const mpz_class& c) const { return Map{SparsePoly::constant(c), {}, log2_abs(c)}; }
    std::expected<Map, ConversionError> symbol(ExprId id, const kernel::Symbol& s) {
        const auto i = slot(id);
        if (!i) return std::unexpected(ConversionError::unexpected_symbol(s.name));
        return Map{SparsePoly::power(*i, 1), {{*i, 1}}, 0.0};
    }
    std::expected<Map, ConversionError> integer(const mpz_class& n) { return constant(n); }
    std::expected<Map, ConversionError> rational(const mpq_class&) {
        return std::unexpected(ConversionError::non_integer_coefficient());
    }
    Map zero() { return constant(mpz_class(0)); }
    Map one() { return constant(mpz_class(1)); }
    std::optional<ConversionError> add_into(Map& acc, Map&& other) {
        if (acc.poly.size() < other.poly.size()) std::swap(acc, other);
        acc.bits = std::max(acc.bits, other.bits);
        raise_tops(acc.top, other.top);
        merged_.clear();
        acc.poly.add(other.poly, &merged_);
        // A merged coefficient that does not vanish may be the largest.
        for (std::uint32_t t : merged_)
            if (!fmpz_is_zero(acc.poly.coefficient(t))) acc.bits = std::max(acc.bits, log2_abs_fmpz(acc.poly.coefficient(t)));
        // Terms that cancelled stay until the sum is read: dropping them at
        // every term would rebuild the sum and its index each time.
        return std::nullopt;
    }
    std::expected<Map, ConversionError> mul(Map&& x, Map&& y) {
        x.poly.compact();
        y.poly.compact();
        if (x.poly.is_zero() || y.poly.is_zero()) return zero();
        // b is the single term where one is.
        const Map* ap = &x;
        const Map* bp = &y;
        if (ap->poly.size() == 1) std::swap(ap, bp);
        const Map& a = *ap;
        const Map& b = *bp;
        if (b.poly.size() != 1) {
            // MultiPoly::mul_terms's checks, on the exact shapes.
            const Tops ta = tops_of(a.poly), tb = tops_of(b.poly);
            Tops top;
            if (!merge_tops(ta, tb, top, [](std::uint64_t x, std::uint64_t y) { return x + y; })) return decline();
            double box = 1;
            for (const auto& p : top) box *= static_cast<double>(p.exp) + 1;
            if (product_peak_too_large(static_cast<double>(a.poly.size()), static_cast<double>(b.poly.size()),
                                       a.poly.max_coefficient_log2(), b.poly.max_coefficient_log2(), box))
                return decline();
            const bool dense = top.size() <= kDenseProductVars && a.poly.size() * b.poly.size() > kFlintProductThreshold;
            auto r = dense ? product_through_terms(a.poly, b.poly, top) : SparsePoly::mul(a.poly, b.poly);
            if (!r) return decline();
            // Degrees add in a product: no cancellation reaches the top term
            // of a variable.
            const double bits = r->max_coefficient_log2();
            return Map{std::move(*r), std::move(top), bits};
        }
        Tops top;
        if (!merge_tops(a.top, b.top, top, [](std::uint64_t x, std::uint64_t y) { return x + y; })) return decline();
        if (product_bits_estimate(static_cast<double>(a.poly.size()), 1.0, a.bits, b.bits,
                                  static_cast<double>(a.poly.size())) > static_cast<double>(kMaxPolyBits))
            return decline();
        auto r = SparsePoly::mul(a.poly, b.poly);
        if (!r) return decline();
        return Map{std::move(*r), std::move(top), a.bits + b.bits};
    }
    std::expected<Map, ConversionError> pow(const Map& m, std::uint32_t e) {
        if (e == 0) return one();
        SparsePoly base = m.poly.clone();
        base.compact();
        if (base.is_zero()) return zero();
        const Tops top = tops_of(base);
        if (base.size() != 1) {
            if (top.size() > kDenseProductVars) return power_by_squaring(std::move(base), top, e);
            // MultiOps's power, through FLINT over the variables it holds.
            auto r = power_terms(dense_terms(base, top), e);
            if (!r) return decline();
            // The top terms of a variable do not cancel in a power either.
            Tops raised = top;
            for (auto& p : raised) p.exp *= e;
            const double bits = max_log2(*r);
            return Map{sparse_terms(*r, top), std::move(raised), bits};
        }
        // power_terms's checks for one term.
        double box = 1;
        for (const auto& p : top) {
            if (std::uint64_t{p.exp} * e > kMaxSparseExponent) return decline();
            box *= static_cast<double>(p.exp) * e + 1;
        }
        if (e == 1) {
            const double bits = base.max_coefficient_log2();
            return Map{std::move(base), top, bits};
        }
        const double terms = std::min(binomial_estimate(e, 0), box);
        if (power_peak_too_large(1, e, base.max_coefficient_log2(), terms)) return decline();
        std::vector<SparsePoly::Power> powers(base.powers(0).begin(), base.powers(0).end());
        for (auto& p : powers) p.exp *= e;
        mpz_class c = flint::pow_stoppable(fmpz_to_mpz(base.coefficient(0)), e);
        SparsePoly r;
        r.append(powers, c);
        Map out{std::move(r), {}, 0.0};
        out.top = tops_of(out.poly);
        out.bits = out.poly.max_coefficient_log2();
        return out;
    }
    std::string unsupported(const ExprData&) { return {}; }

    // A power of a sum in more variables than a dense key should hold, by
    // products term by term, under power_terms's checks.
    std::expected<Map, ConversionError> power_by_squaring(SparsePoly base, const Tops& top, std::uint32_t e) {
        double box = 1;
        for (const auto& p : top) {
            if (std::uint64_t{p.exp} * e > kMaxSparseExponent) return decline();
            box *= static_cast<double>(p.exp) * e + 1;
        }
        Tops raised = top;
        for (auto& p : raised) p.exp *= e;
        if (e > 1) {
            const double k = static_cast<double>(base.size());
            const double terms = std::min(binomial_estimate(e + k - 1, k - 1), box);
            if (power_peak_too_large(k, e, base.max_coefficient_log2() + std::log2(k), terms)) return decline();
        }
        std::optional<SparsePoly> r;
        for (std::uint32_t bit = std::uint32_t{1} << (31 - std::countl_zero(e)); bit != 0; bit >>= 1) {
            if (r) {
                r = SparsePoly::mul(*r, *r);
                if (!r) return decline();
            }
            if (e & bit) {
                r = r ? SparsePoly::mul(*r, base) : base.clone();
                if (!r) return decline();
            }
        }
        const double bits = r->max_coefficient_log2();
        return Map{std::move(*r), std::move(raised), bits};
    }
};

// The expansion estimate before SparseOps's walk, with MultiOps's bounds.
// The nodes SparseOps takes are sums, products, integers, the variables,
// and their powers to an Integer exponent MultiOps accepts; any other stops
// the estimate, and the expression is MultiOps's to answer, before any work.
struct SparseExpansion {
    using Refusal = ConversionError;
    const ExprPool& pool;
    const SparseOps& ops;

    ExpansionRole role(ExprId id) const {
        const ExprData& d = pool.node(id);
        if (kernel::tag_of(d) != kernel::Tag::Symbol && ops.is_leaf(id)) return monomial(id);
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol: return ops.slot(id) ? ExpansionRole::atom(id) : ExpansionRole::stop();
            case kernel::Tag::Integer: {
                const mpz_class& v = std::get<kernel::Integer>(d).value;
                return ExpansionRole::number(log2_abs(v), 0, sgn(v) == 0);
            }
            case kernel::Tag::Add:
            case kernel::Tag::Mul: return ExpansionRole::arith();
            case kernel::Tag::Pow: {
                const auto* e = std::get_if<kernel::Integer>(&pool.node(std::get<kernel::Pow>(d).exp));
                if (e == nullptr || sgn(e->value) < 0 || !e->value.fits_uint_p()) return ExpansionRole::stop();
                return ExpansionRole::arith();
            }
            default: return ExpansionRole::stop();
        }
    }
    // A monomial SparseOps reads whole, as the estimate's products of its
    // factors would shape it.
    ExpansionRole monomial(ExprId id) const {
        std::span<const ExprId> factors(&id, 1);
        if (const auto* m = std::get_if<kernel::Mul>(&pool.node(id))) factors = m->factors;
        std::int64_t degree = 0;
        double bits = 0;
        std::uint64_t vars = 0;
        bool zero = false;
        for (ExprId f : factors) {
            const ExprData& d = pool.node(f);
            if (const auto* n = std::get_if<kernel::Integer>(&d)) {
                bits += log2_abs(n->value);
                zero = zero || sgn(n->value) == 0;
                continue;
            }
            const auto p = ops.variable_power(f);
            degree += p->exp;
            if (p->exp != 0) vars |= variable_bit(kernel::tag_of(d) == kernel::Tag::Symbol ? f : std::get<kernel::Pow>(d).base);
        }
        return ExpansionRole::term(degree, bits, vars, zero);
    }
    std::optional<ConversionError> product(const TermShape& a, const TermShape& b) const {
        return MultiOps::shape_product(a, b);
    }
    std::optional<ConversionError> power(const TermShape& a, std::uint64_t k) const {
        return MultiOps::shape_power(a, k);
    }
};

// What a walk over the expression as a tree, each shared node read at each
// of its places, finds before the estimate: a node SparseOps does not take,
// bounds under which no check of the estimate and none of SparseOps's can
// refuse, or neither.
enum class SparseBounds { Stopped, Within, Unknown };

// Bounds on the polynomial of a node, each at least the estimate's and the
// real one's: its terms, the log2 of its coefficients and the exponent of a
// variable. A sum's coefficients add those of at most all its terms, a
// product's those of at most min(ta, tb) pairs, and a power's are at most
// the power of the sum of the base's; a power of t >= 2 terms has fewer
// than 2 t^k + 1, which passes the estimate's binomial however it rounds.
// The checks are the estimate's and SparseOps's widest: the product peak
// over the larger of ta*tb and max(ta, tb) terms, the power peak at
// kPowerPeakFactor. Past `max_visits` nodes the bounds do not decide.
SparseBounds sparse_bounds(ExprId expr, const ExprPool& pool, const SparseOps& ops, std::size_t max_visits) {
    constexpr double kMaxTerms = 4294967296.0;
    struct Bound {
        double terms = 0, bits = 0;
        std::uint64_t exp = 0;
    };
    auto log2_up = [](double t) { return t > 1 ? std::log2(t) : 0.0; };
    auto product = [&](const Bound& a, const Bound& b, Bound& out) {
        const double bits = a.bits + b.bits + log2_up(std::min(a.terms, b.terms));
        const double terms = std::max(a.terms * b.terms, std::max(a.terms, b.terms));
        if (terms > kMaxTerms || kProductPeakFactor * terms * (bits + 1) > static_cast<double>(kMaxPolyBits))
            return false;
        out = Bound{a.terms * b.terms, bits, a.exp + b.exp};
        return out.exp <= kMaxSparseExponent;
    };
    auto power = [&](const Bound& a, std::uint64_t k, Bound& out) {
        if (k == 0) {
            out = Bound{1, 0, 0};
            return true;
        }
        const double ls = a.bits + log2_up(a.terms);
        const double lt = a.terms > 1 ? static_cast<double>(k) * std::log2(a.terms) : 0.0;
        if (lt > 32) return false;
        const double terms = a.terms > 1 ? 2 * std::exp2(lt) + 1 : 2;
        const double bits = static_cast<double>(k) * ls;
        if (kPowerPeakFactor * terms * (bits + 1) > static_cast<double>(kMaxPolyBits)) return false;
        // Both factors are below 2^32.
        const std::uint64_t exp = a.exp * k;
        out = Bound{a.terms > 1 ? terms : a.terms, bits, exp};
        return exp <= kMaxSparseExponent;
    };
    struct Frame {
        std::span<const ExprId> kids;
        std::size_t next = 0;
        kernel::Tag tag;
        std::uint64_t k = 0;
        Bound acc;
    };
    absl::InlinedVector<Frame, 16> stack;
    std::size_t visits = 0;
    Bound done;
    // Pushes a frame for an inner node, or leaves a leaf's bound in `done`.
    auto enter = [&](ExprId id) -> std::optional<SparseBounds> {
        if (++visits > max_visits) return SparseBounds::Unknown;
        const ExprData& d = pool.node(id);
        switch (kernel::tag_of(d)) {
            case kernel::Tag::Symbol:
                if (!ops.slot(id)) return SparseBounds::Stopped;
                done = Bound{1, 0, 1};
                return std::nullopt;
            case kernel::Tag::Integer: {
                const mpz_class& v = std::get<kernel::Integer>(d).value;
                done = Bound{sgn(v) == 0 ? 0.0 : 1.0, log2_abs(v), 0};
                return std::nullopt;
            }
            case kernel::Tag::Add: stack.push_back(Frame{std::get<kernel::Add>(d).terms, 0, kernel::Tag::Add, 0, Bound{}}); break;
            case kernel::Tag::Mul: stack.push_back(Frame{std::get<kernel::Mul>(d).factors, 0, kernel::Tag::Mul, 0, Bound{}}); break;
            case kernel::Tag::Pow: {
                const auto& p = std::get<kernel::Pow>(d);
                const auto* e = std::get_if<kernel::Integer>(&pool.node(p.exp));
                if (e == nullptr || sgn(e->value) < 0 || !e->value.fits_uint_p()) return SparseBounds::Stopped;
                stack.push_back(Frame{{&p.base, 1}, 0, kernel::Tag::Pow, e->value.get_ui(), Bound{}});
                break;
            }
            default: return SparseBounds::Stopped;
        }
        return std::nullopt;
    };
    // Folds a child's bound into its parent's frame; false where the
    // bounds no longer decide.
    auto fold = [&](Frame& f, const Bound& c) {
        const bool first = f.next == 1;
        switch (f.tag) {
            case kernel::Tag::Add:
                f.acc.terms += c.terms;
                f.acc.bits = first ? c.bits : std::max(f.acc.bits, c.bits);
                f.acc.exp = std::max(f.acc.exp, c.exp);
                return true;
            case kernel::Tag::Mul:
                if (first) {
                    f.acc = c;
                    return true;
                }
                return product(Bound(f.acc), c, f.acc);
            default: f.acc = c; return true;
        }
    };
    if (auto r = enter(expr)) return *r;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.kids.size()) {
            const ExprId c = f.kids[f.next++];
            const std::size_t depth = stack.size();
            if (auto r = enter(c)) return *r;
            if (stack.size() == depth && !fold(stack[depth - 1], done)) return SparseBounds::Unknown;
            continue;
        }
        switch (f.tag) {
            case kernel::Tag::Add: f.acc.bits += log2_up(static_cast<double>(f.kids.size())); break;
            case kernel::Tag::Mul:
                if (f.kids.empty()) f.acc = Bound{1, 0, 0};
                break;
            default:
                if (!power(Bound(f.acc), f.k, f.acc)) return SparseBounds::Unknown;
                break;
        }
        done = f.acc;
        stack.pop_back();
        if (!stack.empty() && !fold(stack.back(), done)) return SparseBounds::Unknown;
    }
    return SparseBounds::Within;
}

}  // namespace

namespace {

// poly_normal through SparseOps; nothing where MultiOps is to answer.
// A small expression is walked for its bounds in a few microseconds; past
// this many visits the estimate decides.
constexpr std::size_t kBoundedVisits = 1024;

// Below this many variables a long chain of products by one term, such as
// Horner's p = p*x + 1 a hundred thousand times, costs MultiOps a shift of
// its keys per link and SparseOps a copy of every term: there only an
// expression of at most kFewVisits visits within the bounds, a product of
// a few sums say, goes term by term.
constexpr std::size_t kSparseConversionVars = 16;
constexpr std::size_t kFewVisits = 64;

// The polynomial of expr through SparseOps; nothing where MultiOps is to
// answer.
std::optional<SparsePoly> sparse_walk(ExprId expr, std::span<const ExprId> vars, const ExprPool& pool) {
    SparseOps ops(vars, pool);
    const bool few = vars.size() < kSparseConversionVars;
    switch (sparse_bounds(expr, pool, ops, few ? kFewVisits : kBoundedVisits)) {
        case SparseBounds::Stopped: return std::nullopt;
        case SparseBounds::Within: break;
        case SparseBounds::Unknown: {
            if (few) return std::nullopt;
            SparseExpansion estimate{pool, ops};
            // The estimate leaves `shape` as it is where a node stops it.
            TermShape shape;
            shape.terms = -1;
            if (expansion_refusal(expr, pool, estimate, &shape) || shape.terms < 0) return std::nullopt;
            break;
        }
    }
    auto m = detail::walk_expr(expr, pool, ops);
    if (!m) return std::nullopt;
    m->poly.compact();
    return std::move(m->poly);
}

std::optional<ExprId> sparse_poly_normal(ExprId expr, std::span<const ExprId> vars, const ExprPool& pool) {
    auto p = sparse_walk(expr, vars, pool);
    if (!p) return std::nullopt;
    const std::vector<std::uint32_t> order = p->lex_order();
    return layout_expr(p->size(), vars, pool, [&](auto&& visit) {
        for (std::uint32_t t : order) visit(p->coefficient(t), p->powers(t));
    });
}

// The term map of a SparsePoly: dense keys, trailing zeros dropped.
TermMap sparse_to_terms(const SparsePoly& p) {
    TermMap out;
    std::size_t done = 0;
    for (std::uint32_t t : p.lex_order()) {
        if (++done % kConversionPollTerms == 0) poll_cancel();
        const auto powers = p.powers(t);
        ExpKey key(powers.empty() ? 0 : powers.back().var + 1, 0);
        for (const auto& q : powers) key[q.var] = q.exp;
        auto it = out.emplace_hint(out.end(), std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                   std::forward_as_tuple());
        fmpz_get_mpz(it->second.get_mpz_t(), p.coefficient(t));
    }
    return out;
}

}  // namespace

std::expected<ExprId, ConversionError> poly_normal(ExprId expr, std::vector<ExprId> vars, const ExprPool& pool) {
    // In one variable the expression is read into one dense table and laid
    // out from it.
    if (vars.size() == 1 && kernel::tag_of(pool.node(vars[0])) == kernel::Tag::Symbol)
        if (auto u = UniPoly::from_products(expr, vars[0], pool)) {
            const fmpz_poly_struct* f = u->poly.raw();
            std::size_t count = 0;
            for (slong i = 0; i < f->length; ++i) count += !fmpz_is_zero(f->coeffs + i);
            return layout_expr(count, vars, pool, [&](auto&& visit) {
                for (slong i = 0; i < f->length; ++i) {
                    if (fmpz_is_zero(f->coeffs + i)) continue;
                    const std::array<SparsePoly::Power, 1> power{{{0, static_cast<std::uint32_t>(i)}}};
                    visit(f->coeffs + i, power);
                }
            });
        }
    if (auto r = sparse_poly_normal(expr, vars, pool)) return *r;
    auto p = MultiPoly::from_symbolic(expr, std::move(vars), pool);
    if (!p) return std::unexpected(std::move(p.error()));
    return p->to_expr(pool);
}

void collect_free_symbols(ExprId expr, const ExprPool& pool, std::set<ExprId>& out) {
    std::vector<ExprId> stack{expr};
    std::set<ExprId> seen;
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        auto kids = kernel::free_symbols_node_step(pool, id, out);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
}

}  // namespace quenlith::poly
