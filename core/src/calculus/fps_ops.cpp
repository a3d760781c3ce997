// Sum, product, inverse, quotient, composition, reversion, derivative,
// integral and shift of power series.

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "calculus/fps.hpp"
#include "base/cancel.hpp"
#include "calculus/fps_internal.hpp"
#include "flint/qseries.hpp"

namespace quenlith::calculus {

namespace {

#define FPS_TRY(name, request)                                          \
    auto name##_at = (request);                                         \
    if (!name##_at) return std::unexpected(std::move(name##_at.error())); \
    const mpq_class& name = **name##_at

// The coefficients a_0, a_1, .. of a series as integers over one common
// denominator. Sums of products of exact rationals then need no gcd per term,
// only one reduction per result; the value is the same.
// Pairwise coprime denominators make the common one as long as all of them
// together, and every numerator as long again: each step that would take the
// numerators past their bound is refused before the denominator grows.
class ScaledCoeffs {
public:
    // The numerators may take max_bits, and past that floor up to `ratio`
    // times the bits of the entries themselves, never past ceiling.
    explicit ScaledCoeffs(std::uint64_t max_bits, std::uint64_t ratio = 0, std::uint64_t ceiling = 0)
        : max_bits_(max_bits), ratio_(ratio), ceiling_(ceiling) {}
    // Takes the coefficients of f up to `len` entries; false, with nothing
    // taken, when their numerators over the common denominator would pass
    // the bound.
    // The common denominator takes all the new entries' denominators
    // first, so that the numerators already held are rescaled once per
    // extension rather than once per new denominator.
    std::expected<bool, FpsError> extend(const Fps& f, std::size_t len) {
        std::vector<const mpq_class*> fresh;
        std::expected<void, FpsError> status;
        for (std::size_t i = v_.size(); i < len; ++i) {
            auto p = f.at(i);
            if (!p) {
                status = std::unexpected(std::move(p.error()));
                break;
            }
            fresh.push_back(*p);
        }
        Sizes after = sizes_;
        for (const mpq_class* a : fresh) after.add(*a);
        bool fits = fits_in(after, den_);
        if (fits && fresh.size() > 1) {
            mpz_class d = den_;
            for (const mpq_class* a : fresh) {
                poll_cancel();
                if (mpz_divisible_p(d.get_mpz_t(), a->get_den_mpz_t())) continue;
                mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), a->get_den_mpz_t());
                if (!fits_in(after, d)) {
                    fits = false;
                    break;
                }
            }
            if (fits) rescale(d);
        }
        for (std::size_t i = 0; fits && i < fresh.size(); ++i) fits = push(*fresh[i]);
        if (!status) return std::unexpected(std::move(status.error()));
        return fits;
    }
    // False, with nothing taken, when the numerators would pass the bound.
    bool push(const mpq_class& a) {
        const mpz_class& q = a.get_den();
        Sizes after = sizes_;
        after.add(a);
        if (!fits_in(after, den_)) return false;
        if (!mpz_divisible_p(den_.get_mpz_t(), q.get_mpz_t())) {
            mpz_class d;
            mpz_lcm(d.get_mpz_t(), den_.get_mpz_t(), q.get_mpz_t());
            if (!fits_in(after, d)) return false;
            rescale(d);
        }
        mpz_class k;
        mpz_divexact(k.get_mpz_t(), den_.get_mpz_t(), q.get_mpz_t());
        v_.push_back(a.get_num() * k);
        sizes_ = after;
        return true;
    }
    const mpz_class& num(std::size_t i) const { return v_[i]; }
    // Moves to the denominator d, a multiple of the present one.
    void rescale(const mpz_class& d) {
        if (d == den_) return;
        mpz_class f;
        mpz_divexact(f.get_mpz_t(), d.get_mpz_t(), den_.get_mpz_t());
        for (mpz_class& x : v_)
            if (sgn(x) != 0) x *= f;
        den_ = d;
    }
    std::span<const mpz_class> nums(std::size_t len) const { return {v_.data(), len}; }
    // Bits of the denominator plus bits of the largest of the first len
    // numerators.
    std::uint64_t bits(std::size_t len) const {
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < len; ++i)
            if (sgn(v_[i]) != 0) m = std::max<std::uint64_t>(m, mpz_sizeinbase(v_[i].get_mpz_t(), 2));
        return m + mpz_sizeinbase(den_.get_mpz_t(), 2);
    }
    const mpz_class& den() const { return den_; }
    std::size_t size() const { return v_.size(); }

private:
    // The nonzero entries' sizes, from which those of their numerators over
    // a common denominator d follow: p/q becomes p·(d/q), of at least
    // bits(p) + bits(d) - bits(q) - 1 bits.
    struct Sizes {
        std::uint64_t nonzero = 0;
        std::int64_t excess = 0;  // the sum of bits(p) - bits(q) - 1
        std::uint64_t own = 0;    // the sum of bits(p) + bits(q)
        void add(const mpq_class& a) {
            if (sgn(a) == 0) return;
            ++nonzero;
            const std::size_t p = mpz_sizeinbase(a.get_num_mpz_t(), 2), q = mpz_sizeinbase(a.get_den_mpz_t(), 2);
            excess += static_cast<std::int64_t>(p) - static_cast<std::int64_t>(q) - 1;
            own += p + q;
        }
        // A lower bound of the numerators' bits over d; every q divides d.
        std::uint64_t scaled_bits(const mpz_class& d) const {
            const auto total = static_cast<std::int64_t>(nonzero * mpz_sizeinbase(d.get_mpz_t(), 2)) + excess;
            return total < 0 ? 0 : static_cast<std::uint64_t>(total);
        }
    };
    bool fits_in(const Sizes& sizes, const mpz_class& d) const {
        const std::uint64_t bits = sizes.scaled_bits(d);
        if (bits <= max_bits_) return true;
        return bits <= ceiling_ && bits / std::max<std::uint64_t>(sizes.own, 1) < ratio_;
    }
    std::uint64_t max_bits_, ratio_, ceiling_;
    mpz_class den_ = 1;
    std::vector<mpz_class> v_;
    Sizes sizes_;
};

// The operands of a product taken coefficient by coefficient. Sums over a
// common denominator beat sums of rationals while the numerators stay within
// a small multiple of the coefficients themselves, as for the denominators
// n! of the elementary series or lcm(1 .. n) of log(1 + x) at any index up to
// kMaxFpsIndex; pairwise coprime large denominators make them grow with the
// square of the length, and an operand's own cache bounds them.
constexpr std::uint64_t kScaledFloorBits = std::uint64_t{1} << 28;
constexpr std::uint64_t kScaledRatio = 64;
ScaledCoeffs scaled_state() { return ScaledCoeffs(kScaledFloorBits, kScaledRatio, kMaxFpsCacheBits); }

// The sum of a_i b_(n-i) for i = lo .. n.
mpq_class dot_reversed(const ScaledCoeffs& a, const ScaledCoeffs& b, std::size_t lo, std::size_t n) {
    mpz_class s;
    for (std::size_t i = lo; i <= n; ++i) {
        poll_cancel();
        const mpz_class& x = a.num(i);
        if (sgn(x) == 0) continue;
        const mpz_class& y = b.num(n - i);
        if (sgn(y) == 0) continue;
        mpz_addmul(s.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
    }
    mpq_class r(s, a.den() * b.den());
    r.canonicalize();
    return r;
}

// The first m coefficients of f, or fewer when a request at or past `need`
// fails (a series whose expansion stops there); a failure below `need` is
// the caller's error.
std::expected<std::vector<mpq_class>, FpsError> prefix(const Fps& f, std::size_t m, std::size_t need) {
    // The last one first, so that a batched operand computes all m at once;
    // if it fails, the walk below finds how far the series goes.
    if (m > 0) (void)f.at(m - 1);
    std::vector<mpq_class> out;
    out.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        auto p = f.at(i);
        if (!p) {
            if (i < need) return std::unexpected(std::move(p.error()));
            break;
        }
        out.push_back(**p);
    }
    return out;
}

std::uint64_t log2_ceil(std::uint64_t n) { return n <= 1 ? 1 : static_cast<std::uint64_t>(std::bit_width(n - 1)); }

// Largest size in bits of one coefficient of the operands and the result of
// a product of known prefixes done by FLINT in one call, times their number;
// past it, or for fewer than kMinFpsProductBatch coefficients, the product
// runs coefficient by coefficient, polling Ctrl-C. One call of this size
// takes well under a tenth of a second.
constexpr std::uint64_t kMaxFpsProductBatchBits = std::uint64_t{1} << 26;
constexpr std::size_t kMinFpsProductBatch = 32;

// Coefficients 0 .. m-1 of f*g in one product of the operands' prefixes
// over their common denominators, or nothing when an operand fails below m
// or the sizes pass the bound (the caller then goes coefficient by
// coefficient and meets the same error at the same index). Coefficient i of
// the product reads only a_0 .. a_i and b_0 .. b_i, so this asks the
// operands nothing the coefficient-by-coefficient product would not.
// The operands are scaled apart from the coefficient-by-coefficient state:
// there every numerator is over the common denominator of the entries read
// so far only, which keeps the early sums small.
std::optional<std::vector<mpq_class>> product_prefix(const Fps& f, const Fps& g, std::size_t m) {
    // One operand's numerators are at most m times the size bounded below.
    ScaledCoeffs fs(kMaxFpsProductBatchBits), gs(kMaxFpsProductBatchBits);
    if (!f.at(m - 1)) return std::nullopt;
    if (auto fits = fs.extend(f, m); !fits || !*fits) return std::nullopt;
    if (!g.at(m - 1)) return std::nullopt;
    if (auto fits = gs.extend(g, m); !fits || !*fits) return std::nullopt;
    const std::uint64_t each = fs.bits(m) + gs.bits(m) + log2_ceil(m);
    if (each > kMaxFpsProductBatchBits / m) return std::nullopt;
    poll_cancel();
    const auto len = static_cast<std::int64_t>(m);
    auto r = flint::QSeries::mul(flint::QSeries::from_scaled(fs.nums(m), fs.den()),
                                 flint::QSeries::from_scaled(gs.nums(m), gs.den()), len)
                 .coefficients();
    r.resize(m);
    return r;
}

// Coefficients of a composition or reversion, computed a batch at a time by
// one series operation of flint/qseries on the operands' prefixes (over
// fast products, modulo word primes where it can).
// A batch reaches the highest index the running request asks for, and is
// at least half as long again as the last one, so reading n coefficients one
// by one still costs only a few such operations; rebuilding the powers of
// the inner series for every coefficient cost n products of series for each.
class Batch {
public:
    // `run` takes the operand prefixes, all of one length m, and gives the
    // result modulo x^m, or an error.
    template <class Run>
    FpsCoeff get(std::vector<Fps>& op, std::size_t n, const FpsPrefix& known, Run run) {
        // A request past the bound fails there whatever comes before it.
        const std::size_t target = known.target();
        if (target > kMaxFpsPowerIndex)
            return std::unexpected(FpsError::index_too_large(target, kMaxFpsPowerIndex));
        if (n < have_.size()) return have_[n];
        std::size_t m = std::min<std::size_t>(
            std::max<std::size_t>({have_.size() + have_.size() / 2, target + 1, 16}), kMaxFpsPowerIndex + 1);
        std::vector<flint::QSeries> in;
        for (const Fps& f : op) {
            auto c = prefix(f, m, n + 1);
            if (!c) return std::unexpected(std::move(c.error()));
            m = std::min(m, c->size());
            in.push_back(flint::QSeries::from_coefficients(*c));
        }
        for (flint::QSeries& s : in) s.truncate(static_cast<std::int64_t>(m));
        auto r = run(in, static_cast<std::int64_t>(m));
        // A batch reaching past the request may be too large where the
        // request itself is not.
        if (!r && r.error().kind == FpsError::Kind::CoefficientsTooLarge && target + 1 < m) {
            m = target + 1;
            for (flint::QSeries& s : in) s.truncate(static_cast<std::int64_t>(m));
            r = run(in, static_cast<std::int64_t>(m));
        }
        if (!r) return std::unexpected(std::move(r.error()));
        have_ = r->coefficients();
        have_.resize(m);
        return have_[n];
    }

private:
    std::vector<mpq_class> have_;
};

}  // namespace

Fps Fps::add(const Fps& g) const {
    return make_fps({*this, g}, [](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        FPS_TRY(a, op[0].at(n));
        FPS_TRY(b, op[1].at(n));
        return mpq_class(a + b);
    });
}

Fps Fps::sub(const Fps& g) const {
    return make_fps({*this, g}, [](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        FPS_TRY(a, op[0].at(n));
        FPS_TRY(b, op[1].at(n));
        return mpq_class(a - b);
    });
}

Fps Fps::scale(mpq_class c) const {
    return make_fps({*this}, [c = std::move(c)](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        FPS_TRY(a, op[0].at(n));
        return mpq_class(c * a);
    });
}

Fps Fps::mul(const Fps& g) const {
    return make_fps({*this, g}, [fs = scaled_state(), gs = scaled_state(), scaled = true,
                                  batch = std::vector<mpq_class>(),
                                  tried = std::size_t{0}](std::vector<Fps>& op, std::size_t n,
                                                          const FpsPrefix& known) mutable -> FpsCoeff {
        if (n < batch.size()) {
            mpq_class c = batch[n];
            if (n + 1 == batch.size()) batch = {};
            return c;
        }
        // One attempt per request reaching further: a refused one is not
        // retried for each coefficient of the same request.
        if (known.target() >= n + kMinFpsProductBatch && known.target() >= tried) {
            tried = known.target() + 1;
            if (auto r = product_prefix(op[0], op[1], known.target() + 1)) {
                batch = std::move(*r);
                return batch[n];
            }
        }
        if (scaled) {
            auto a = fs.extend(op[0], n + 1);
            if (!a) return std::unexpected(std::move(a.error()));
            auto b = *a ? gs.extend(op[1], n + 1) : false;
            if (!b) return std::unexpected(std::move(b.error()));
            if (*b) return dot_reversed(fs, gs, 0, n);
            // Numerators over the common denominators as large as the
            // operands' caches may be: from here on, sums of rationals.
            scaled = false;
            fs = scaled_state();
            gs = scaled_state();
        }
        FPS_TRY(an, op[0].at(n));
        FPS_TRY(bn, op[1].at(n));
        (void)an;
        (void)bn;
        mpq_class s, term;
        for (std::size_t i = 0; i <= n; ++i) {
            poll_cancel();
            const mpq_class& x = **op[0].at(i);
            if (sgn(x) == 0) continue;
            const mpq_class& y = **op[1].at(n - i);
            if (sgn(y) == 0) continue;
            mpq_mul(term.get_mpq_t(), x.get_mpq_t(), y.get_mpq_t());
            s += term;
        }
        return s;
    });
}

std::expected<Fps, FpsError> Fps::inverse() const {
    auto f0 = at(0);
    if (!f0) return std::unexpected(std::move(f0.error()));
    if (sgn(**f0) == 0) return std::unexpected(FpsError::requires_nonzero_constant());
    return make_fps({*this}, [](std::vector<Fps>& op, std::size_t n, const FpsPrefix& known) -> FpsCoeff {
        FPS_TRY(fn, op[0].at(n));
        (void)fn;
        const mpq_class& f0 = **op[0].at(0);
        if (n == 0) return mpq_class(1 / f0);
        mpq_class s, term;
        for (std::size_t i = 1; i <= n; ++i) {
            poll_cancel();
            const mpq_class& fi = **op[0].at(i);
            if (sgn(fi) == 0) continue;
            mpq_mul(term.get_mpq_t(), fi.get_mpq_t(), known[n - i].get_mpq_t());
            s += term;
        }
        return mpq_class(-s / f0);
    });
}

std::expected<Fps, FpsError> Fps::div(const Fps& g) const {
    auto inv = g.inverse();
    if (!inv) return std::unexpected(std::move(inv.error()));
    return mul(*inv);
}

std::expected<Fps, FpsError> Fps::compose(const Fps& g) const {
    auto g0 = g.at(0);
    if (!g0) return std::unexpected(std::move(g0.error()));
    if (sgn(**g0) != 0) return std::unexpected(FpsError::requires_zero_constant());
    return make_fps({*this, g}, [batch = Batch()](std::vector<Fps>& op, std::size_t n,
                                                  const FpsPrefix& known) mutable -> FpsCoeff {
        return batch.get(op, n, known, [](const std::vector<flint::QSeries>& in,
                                   std::int64_t m) -> std::expected<flint::QSeries, FpsError> {
            const auto um = static_cast<std::uint64_t>(m);
            if (in[0].bits() + um * (in[1].bits() + log2_ceil(um)) > kMaxFpsCoefficientBits)
                return std::unexpected(FpsError::coefficients_too_large(kMaxFpsCoefficientBits));
            auto r = flint::QSeries::compose(in[0], in[1], m, kMaxFpsBatchBits);
            if (!r) return std::unexpected(FpsError::coefficients_too_large(kMaxFpsBatchBits));
            return std::move(*r);
        });
    });
}

std::expected<Fps, FpsError> Fps::revert() const {
    auto f0 = at(0);
    if (!f0) return std::unexpected(std::move(f0.error()));
    if (sgn(**f0) != 0) return std::unexpected(FpsError::requires_zero_constant());
    auto f1 = at(1);
    if (!f1) return std::unexpected(std::move(f1.error()));
    if (sgn(**f1) == 0) return std::unexpected(FpsError::requires_nonzero_constant());
    return make_fps({*this}, [batch = Batch()](std::vector<Fps>& op, std::size_t n,
                                               const FpsPrefix& known) mutable -> FpsCoeff {
        return batch.get(op, n, known, [](const std::vector<flint::QSeries>& in,
                                   std::int64_t m) -> std::expected<flint::QSeries, FpsError> {
            const auto um = static_cast<std::uint64_t>(m);
            if (um * (in[0].bits() + log2_ceil(um)) > kMaxFpsCoefficientBits)
                return std::unexpected(FpsError::coefficients_too_large(kMaxFpsCoefficientBits));
            auto r = flint::QSeries::revert(in[0], m, kMaxFpsBatchBits);
            if (!r) return std::unexpected(FpsError::coefficients_too_large(kMaxFpsBatchBits));
            return std::move(*r);
        });
    });
}

Fps Fps::derivative() const {
    return make_fps({*this}, [](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        FPS_TRY(a, op[0].at(static_cast<std::uint64_t>(n) + 1));
        return mpq_class(a * mpz_class(static_cast<unsigned long>(n + 1)));
    });
}

Fps Fps::integral() const {
    return make_fps({*this}, [](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n == 0) return mpq_class(0);
        FPS_TRY(a, op[0].at(n - 1));
        return mpq_class(a / mpz_class(static_cast<unsigned long>(n)));
    });
}

Fps Fps::shift(std::uint64_t k) const {
    return make_fps({*this}, [k](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        if (n < k) return mpq_class(0);
        FPS_TRY(a, op[0].at(n - k));
        return a;
    });
}

}  // namespace quenlith::calculus
