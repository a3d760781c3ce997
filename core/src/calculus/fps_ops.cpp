// Sum, product, inverse, quotient, composition, reversion, derivative,
// integral and shift of power series.

#include <utility>

#include "calculus/fps.hpp"
#include "calculus/fps_internal.hpp"

namespace quenlith::calculus {

namespace {

#define FPS_TRY(name, request)                                          \
    auto name##_at = (request);                                         \
    if (!name##_at) return std::unexpected(std::move(name##_at.error())); \
    const mpq_class& name = **name##_at

// The coefficients a_0, a_1, .. of a series as integers over one common
// denominator. Sums of products of exact rationals then need no gcd per term,
// only one reduction per result; the value is the same.
class ScaledCoeffs {
public:
    // Takes the coefficients of f up to `len` entries.
    std::expected<void, FpsError> extend(const Fps& f, std::size_t len) {
        while (v_.size() < len) {
            auto p = f.at(v_.size());
            if (!p) return std::unexpected(std::move(p.error()));
            push(**p);
        }
        return {};
    }
    void push(const mpq_class& a) {
        const mpz_class& q = a.get_den();
        if (!mpz_divisible_p(den_.get_mpz_t(), q.get_mpz_t())) {
            mpz_class g;
            mpz_gcd(g.get_mpz_t(), den_.get_mpz_t(), q.get_mpz_t());
            mpz_class f;
            mpz_divexact(f.get_mpz_t(), q.get_mpz_t(), g.get_mpz_t());
            for (mpz_class& x : v_)
                if (sgn(x) != 0) x *= f;
            den_ *= f;
        }
        mpz_class k;
        mpz_divexact(k.get_mpz_t(), den_.get_mpz_t(), q.get_mpz_t());
        v_.push_back(a.get_num() * k);
    }
    const mpz_class& num(std::size_t i) const { return v_[i]; }
    const mpz_class& den() const { return den_; }
    std::size_t size() const { return v_.size(); }

private:
    mpz_class den_ = 1;
    std::vector<mpz_class> v_;
};

// The sum of a_i b_(n-i) for i = lo .. n.
mpq_class dot_reversed(const ScaledCoeffs& a, const ScaledCoeffs& b, std::size_t lo, std::size_t n) {
    mpz_class s;
    for (std::size_t i = lo; i <= n; ++i) {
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

// Truncated powers b^1, b^2, .. of a series b, each kept as far as it has
// been needed. Coefficient n of a composition or a reversion needs the
// powers up to n one entry further than coefficient n - 1 did, so keeping
// them turns the rebuild of every power for every coefficient into one new
// entry per power; the values are the same.
class PowerTable {
public:
    // Extends b^1 .. b^tmax to `len` entries each; `base` is b, the same
    // series at every call.
    std::expected<void, FpsError> ensure(const Fps& base, std::size_t tmax, std::size_t len) {
        auto ok = b_.extend(base, len);
        if (!ok) return ok;
        while (pw_.size() + 1 < tmax) pw_.emplace_back();
        for (std::size_t t = 2; t <= tmax; ++t) {
            const ScaledCoeffs& prev = t == 2 ? b_ : pw_[t - 3];
            ScaledCoeffs& cur = pw_[t - 2];
            while (cur.size() < len) cur.push(dot_reversed(b_, prev, 0, cur.size()));
        }
        return {};
    }
    // Entry m of b^t (t >= 1), after ensure.
    mpq_class get(std::size_t t, std::size_t m) const {
        const ScaledCoeffs& row = t == 1 ? b_ : pw_[t - 2];
        mpq_class r(row.num(m), row.den());
        r.canonicalize();
        return r;
    }

private:
    ScaledCoeffs b_;
    std::vector<ScaledCoeffs> pw_;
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
    return make_fps({*this, g}, [fs = ScaledCoeffs(), gs = ScaledCoeffs()](std::vector<Fps>& op, std::size_t n,
                                                                           const FpsPrefix&) mutable -> FpsCoeff {
        auto a = fs.extend(op[0], n + 1);
        if (!a) return std::unexpected(std::move(a.error()));
        auto b = gs.extend(op[1], n + 1);
        if (!b) return std::unexpected(std::move(b.error()));
        return dot_reversed(fs, gs, 0, n);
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
    return make_fps({*this, g}, [powers = PowerTable()](std::vector<Fps>& op, std::size_t n,
                                                        const FpsPrefix&) mutable -> FpsCoeff {
        if (n > kMaxFpsPowerIndex) return std::unexpected(FpsError::index_too_large(n, kMaxFpsPowerIndex));
        FPS_TRY(fn, op[0].at(n));
        (void)fn;
        if (n == 0) return **op[0].at(0);
        auto ok = powers.ensure(op[1], n, n + 1);
        if (!ok) return std::unexpected(std::move(ok.error()));
        mpq_class acc, term;
        for (std::size_t t = 1; t <= n; ++t) {
            const mpq_class& ft = **op[0].at(t);
            const mpq_class p = powers.get(t, n);
            if (sgn(ft) == 0 || sgn(p) == 0) continue;
            mpq_mul(term.get_mpq_t(), p.get_mpq_t(), ft.get_mpq_t());
            acc += term;
        }
        return acc;
    });
}

std::expected<Fps, FpsError> Fps::revert() const {
    auto f0 = at(0);
    if (!f0) return std::unexpected(std::move(f0.error()));
    if (sgn(**f0) != 0) return std::unexpected(FpsError::requires_zero_constant());
    auto f1 = at(1);
    if (!f1) return std::unexpected(std::move(f1.error()));
    if (sgn(**f1) == 0) return std::unexpected(FpsError::requires_nonzero_constant());
    // h = f / x; u = x / f.
    Fps h = make_fps({*this}, [](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) -> FpsCoeff {
        FPS_TRY(a, op[0].at(n + 1));
        return a;
    });
    auto u = h.inverse();
    if (!u) return std::unexpected(std::move(u.error()));
    return make_fps({*u}, [powers = PowerTable()](std::vector<Fps>& op, std::size_t n, const FpsPrefix&) mutable -> FpsCoeff {
        if (n > kMaxFpsPowerIndex) return std::unexpected(FpsError::index_too_large(n, kMaxFpsPowerIndex));
        if (n == 0) return mpq_class(0);
        // Lagrange inversion: n r_n is the coefficient of x^(n-1) in u^n.
        auto ok = powers.ensure(op[0], n, n);
        if (!ok) return std::unexpected(std::move(ok.error()));
        mpq_class v = powers.get(n, n - 1);
        v /= mpz_class(static_cast<unsigned long>(n));
        return v;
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
