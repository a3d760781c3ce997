// Ball proofs: a part is nonzero where a ball of its real or imaginary part
// at a sample point excludes 0.

#include "zero/state.hpp"

#include "base/cancel.hpp"
#include "flint/compat.hpp"
#include "flint/integer.hpp"
#include "zero/pole_arguments.hpp"

namespace quenlith::zero {

namespace detail {

bool finite(const ball::ArbBall& b) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    return mpfr_number_p(lo.get()) != 0 && mpfr_number_p(hi.get()) != 0;
}

bool excludes_zero(const ball::ArbBall& b) {
    MpFloat lo = b.lo_down(), hi = b.hi_up();
    if (lo.is_nan() || hi.is_nan()) return false;
    return mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0;
}

// Sample points for the symbols, inside each symbol's domain: integers for an
// integer symbol, and on both sides of 0 where the domain allows.
mpq_class domain_point(kernel::Domain dom, std::size_t k, int sample) {
    long kk = static_cast<long>(k % 1000);
    bool negative_ok = dom == kernel::Domain::Real || dom == kernel::Domain::Complex ||
                       dom == kernel::Domain::NonZero || dom == kernel::Domain::Integer;
    bool neg = sample == 1 && negative_ok;
    mpq_class v;
    if (dom == kernel::Domain::Integer) {
        v = sample == 0 ? mpq_class(kk + 2) : mpq_class(neg ? -(kk + 3) : kk + 5);
    } else if (sample == 0) {
        v = mpq_class(3 * kk + 7, 2 * kk + 5);
    } else {
        v = mpq_class(5 * kk + 11, 3 * kk + 4);
        if (neg) v = -v;
    }
    v.canonicalize();
    return v;
}

}  // namespace detail

// The independent symbols met so far, in the order of their ids.
std::vector<ExprId> AtomTable::symbols() const {
    std::vector<ExprId> syms;
    for (const auto& [id, info] : infos_)
        if (info.symbol) syms.push_back(id);
    std::sort(syms.begin(), syms.end());
    return syms;
}

// The balls at one precision and sample point of the symbols the state
// knows: each symbol at the point of its place among them, so that a
// new symbol moves the points and the balls are made again.
SafeHashMap<ExprId, ball::ArbBall> BallCaches::bindings(const std::vector<ExprId>& syms, std::uint32_t prec,
                                                        int sample) const {
    SafeHashMap<ExprId, ball::ArbBall> out;
    for (std::size_t i = 0; i < syms.size(); ++i) {
        kernel::Domain dom = std::get<kernel::Symbol>(pool_.node(syms[i])).domain;
        out.insert_or_assign(syms[i], ball::ArbBall::from_rational(domain_point(dom, i, sample), prec));
    }
    return out;
}

ball::MemoBalls& BallCaches::real(std::uint32_t prec, int sample, std::vector<ExprId> syms) {
    std::size_t kept = 0;
    for (const auto& [key, k] : kept_) kept += k.balls->kept() + (k.complex ? k.complex->kept() : 0);
    if (kept > kMaxZeroKeptBalls) kept_.clear();
    Kept& k = kept_[{prec, sample}];
    if (k.balls == nullptr || k.symbols != syms) {
        k.balls = std::make_unique<ball::MemoBalls>(pool_, prec, ball::BallFunctions::All,
                                                    bindings(syms, prec, sample));
        k.complex.reset();
        k.symbols = std::move(syms);
    }
    return *k.balls;
}

ComplexBalls& BallCaches::complex(std::uint32_t prec, int sample, std::vector<ExprId> syms) {
    real(prec, sample, std::move(syms));
    Kept& k = kept_.at({prec, sample});
    if (k.complex == nullptr) k.complex = std::make_unique<ComplexBalls>(pool_, prec, bindings(k.symbols, prec, sample));
    return *k.complex;
}

// Whether num has a term in an atom other than an independent symbol.
bool ZeroState::Context::only_symbols(const FlintMPoly& p) const {
    std::vector<slong> deg(order_.size() == 0 ? 1 : order_.size());
    fmpz_mpoly_degrees_si(deg.data(), p.raw(), ctx_->raw());
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (deg[i] > 0 && !st_.atoms.info(order_[i]).symbol) return false;
    return true;
}

// Whether p is one term whose atoms are symbols or atoms that never
// vanish: exp(u), K(m), a head with one zero at a number other than that
// one (log(c) for c other than 0 and 1, acos(3)), and roots of nonzero
// rationals (the imaginary unit among them).
bool ZeroState::Context::nonzero_monomial(const FlintMPoly& p) const {
    if (len_of(p) != 1) return false;
    std::vector<slong> deg(order_.size() == 0 ? 1 : order_.size());
    fmpz_mpoly_degrees_si(deg.data(), p.raw(), ctx_->raw());
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (deg[i] <= 0) continue;
        const ExprId a = order_[i];
        const AtomInfo& info = st_.atoms.info(a);
        if (info.symbol) continue;
        // exp never vanishes, nor gamma off its poles, nor log of an
        // integer above 1.
        if (info.kind == AtomInfo::Kind::Exp || info.kind == AtomInfo::Kind::Log ||
            info.kind == AtomInfo::Kind::Gamma)
            continue;
        if (info.kind != AtomInfo::Kind::Node) return false;
        if (info.root != 0) {
            auto b = st_.as_number(info.base);
            if (b && sgn(*b) != 0) continue;
            return false;
        }
        const auto* f = std::get_if<kernel::Func>(&st_.pool.node(a));
        if (f == nullptr || f->args.size() != 1) return false;
        // K(m) = pi/(2·agm(1, sqrt(1 - m))) is never 0, nor is exp.
        const kernel::Head h = st_.pool.head(a);
        if (h == kernel::Head::Exp || h == kernel::Head::EllipticK) continue;
        // A head with one zero is none at another number: log(c) for c
        // other than 1, acos(3), whose balls on the cut straddle 0. (The
        // poles of the head table, log(0) among them, never reach the
        // decision.)
        if (auto z = kernel::head_facts(h).sole_zero) {
            auto c = st_.as_number(f->args[0]);
            if (c && *c != *z && !pole_at_rational(h, *c)) continue;
        }
        return false;
    }
    return true;
}

// Balls of the real and imaginary parts of p with each symbol at its
// sample point, each unit root at its angle and each other atom
// evaluated there, by its complex ball where it has no real one (exp(i),
// |1 - i|); nothing when such an atom has neither. `overflow`, when given,
// tells whether a part is unbounded although every atom's ball is finite:
// its products passed the exponent range, which no precision widens.
// `missing`, when given, is set to the first atom without a ball.
std::optional<std::pair<ball::ArbBall, ball::ArbBall>> ZeroState::Context::ball_of(const FlintMPoly& p,
                                                                                   std::uint32_t prec, int sample,
                                                                                   bool* overflow,
                                                                                   std::optional<ExprId>* missing) const {
    using ball::ArbBall;
    ball::MemoBalls& env = st_.balls_at(prec, sample);
    std::vector<ComplexBall> vals;
    vals.reserve(order_.size());
    std::vector<mpq_class> turns(order_.size());  // the angle of a unit root over pi
    std::vector<slong> deg(std::max<std::size_t>(order_.size(), 1));
    fmpz_mpoly_degrees_si(deg.data(), p.raw(), ctx_->raw());
    bool complex = false;
    bool atoms_finite = true;
    bool off_line = false;  // an atom has a complex ball only
    for (std::size_t i = 0; i < order_.size(); ++i) {
        vals.push_back(ComplexBall::of_real(ArbBall::from_f64(0.0, prec)));
        if (deg[i] <= 0) continue;
        const AtomInfo& info = st_.atoms.info(order_[i]);
        if (info.unit_root) {
            turns[i] = mpq_class(1, info.root);
            complex = true;
            continue;
        }
        auto b = info.kind == AtomInfo::Kind::Node ? env.value(order_[i]) : identity_ball(info, env, prec);
        if (b) {
            atoms_finite = atoms_finite && finite(*b);
            vals.back() = ComplexBall::of_real(std::move(*b));
            continue;
        }
        auto cb = complex_atom_ball(order_[i], info, prec, sample);
        if (!cb) {
            if (missing != nullptr) *missing = order_[i];
            return std::nullopt;
        }
        atoms_finite = atoms_finite && cb->finite();
        off_line = off_line || !cb->is_real();
        vals.back() = std::move(*cb);
    }
    std::optional<ArbBall> pi;
    if (complex) {
        auto quarter = ArbBall::from_f64(1.0, prec).atan();
        if (!quarter) return std::nullopt;
        pi = ArbBall::mul(ArbBall::from_f64(4.0, prec), *quarter);
    }
    ArbBall re = ArbBall::from_f64(0.0, prec), im = ArbBall::from_f64(0.0, prec);
    std::vector<flint::flint_ulong> exps(std::max<std::size_t>(order_.size(), 1));
    // The powers of an atom recur over the terms.
    SafeHashMap<std::pair<std::size_t, flint::flint_ulong>, ComplexBall> powers;
    slong n = fmpz_mpoly_length(p.raw(), ctx_->raw());
    for (slong t = 0; t < n; ++t) {
        // Thousands of terms, each a product of balls, at each of
        // the precisions tried: the sum answers Ctrl-C as it goes.
        if (t % 64 == 63) poll_cancel();
        flint::FlintInteger c;
        fmpz_mpoly_get_term_coeff_fmpz(c.raw(), p.raw(), t, ctx_->raw());
        fmpz_mpoly_get_term_exp_ui(exps.data(), p.raw(), t, ctx_->raw());
        ComplexBall term = ComplexBall::of_real(ArbBall::from_integer(fmpz_value(c.raw()), prec));
        mpq_class turn = 0;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (exps[i] == 0) continue;
            if (sgn(turns[i]) != 0) {
                turn += turns[i] * static_cast<unsigned long>(exps[i]);
                continue;
            }
            auto it = powers.find({i, exps[i]});
            if (it == powers.end()) {
                std::optional<ComplexBall> pw =
                    vals[i].is_real() ? ComplexBall::of_real(ArbBall::powi(vals[i].re, static_cast<std::int64_t>(exps[i])))
                                      : complex_ball::powi(vals[i], static_cast<std::int64_t>(exps[i]));
                if (!pw) return std::nullopt;
                it = powers.emplace(std::make_pair(i, exps[i]), std::move(*pw)).first;
            }
            term = complex_ball::mul(term, it->second);
        }
        // The angle modulo 2·pi, in [0, 2); its quarter turns are exact.
        mpz_class whole;
        mpz_fdiv_q(whole.get_mpz_t(), turn.get_num_mpz_t(), turn.get_den_mpz_t());
        turn -= whole - (whole % 2 == 0 ? mpz_class(0) : mpz_class(1));
        // The term times e^(i·pi·turn).
        if (turn == 0) {
            re = ArbBall::add(re, term.re);
            if (off_line) im = ArbBall::add(im, term.im);
        } else if (turn == mpq_class(1, 2)) {
            im = ArbBall::add(im, term.re);
            if (off_line) re = ArbBall::sub(re, term.im);
        } else if (turn == 1) {
            re = ArbBall::sub(re, term.re);
            if (off_line) im = ArbBall::sub(im, term.im);
        } else if (turn == mpq_class(3, 2)) {
            im = ArbBall::sub(im, term.re);
            if (off_line) re = ArbBall::add(re, term.im);
        } else {
            ArbBall angle = ArbBall::mul(ArbBall::from_rational(turn, prec), *pi);
            auto co = angle.cos();
            auto si = angle.sin();
            if (!co || !si) return std::nullopt;
            const ComplexBall r = complex_ball::mul(term, ComplexBall{std::move(*co), std::move(*si)});
            re = ArbBall::add(re, r.re);
            im = ArbBall::add(im, r.im);
        }
    }
    if (overflow != nullptr) *overflow = atoms_finite && !(finite(re) && finite(im));
    return std::make_pair(std::move(re), std::move(im));
}

bool ZeroState::Context::has_ball(ExprId atom, std::uint32_t prec, int sample) const {
    const AtomInfo& info = st_.atoms.info(atom);
    ball::MemoBalls& env = st_.balls_at(prec, sample);
    if (info.kind == AtomInfo::Kind::Node ? env.value(atom).has_value() : identity_ball(info, env, prec).has_value())
        return true;
    return complex_atom_ball(atom, info, prec, sample).has_value();
}

std::optional<ComplexBall> ZeroState::Context::complex_atom_ball(ExprId atom, const AtomInfo& info, std::uint32_t prec,
                                                                int sample) const {
    ComplexBalls& cenv = st_.complex_balls_at(prec, sample);
    if (info.kind == AtomInfo::Kind::Node) return cenv.value(atom);
    if (info.kind != AtomInfo::Kind::Exp && info.kind != AtomInfo::Kind::Sin && info.kind != AtomInfo::Kind::Cos)
        return std::nullopt;
    // exp, sin or cos of mono/den, a factor of which (i) has no real ball.
    ComplexBall arg = complex_ball::constant(1, prec);
    for (ExprId f : info.mono) {
        std::optional<ComplexBall> b;
        if (auto v = st_.as_number(f)) {
            if (auto l = ball::ArbBall::from_rational(*v, prec).log()) b = ComplexBall::of_real(std::move(*l));
        } else {
            b = cenv.value(f);
        }
        if (!b) return std::nullopt;
        arg = complex_ball::mul(arg, *b);
    }
    if (info.den != 1) {
        auto q = complex_ball::div(arg, complex_ball::constant(static_cast<long>(info.den), prec));
        if (!q) return std::nullopt;
        arg = std::move(*q);
    }
    const kernel::Head head = info.kind == AtomInfo::Kind::Exp   ? kernel::Head::Exp
                              : info.kind == AtomInfo::Kind::Sin ? kernel::Head::Sin
                                                                 : kernel::Head::Cos;
    return complex_ball::function(head, std::span<const ComplexBall>(&arg, 1));
}

std::optional<ball::ArbBall> ZeroState::Context::identity_ball(const AtomInfo& info, ball::MemoBalls& env,
                                                              std::uint32_t prec) const {
    using ball::ArbBall;
    if (info.kind == AtomInfo::Kind::Log) return ArbBall::from_integer(info.log_of, prec).log();
    ArbBall arg = ArbBall::from_integer(mpz_class(1), prec);
    if (info.kind == AtomInfo::Kind::Gamma) return std::nullopt;
    for (ExprId f : info.mono) {
        auto v = st_.as_number(f);
        auto b = v ? ArbBall::from_rational(*v, prec).log() : env.value(f);
        if (!b) return std::nullopt;
        arg = ArbBall::mul(arg, *b);
    }
    if (info.den != 1) {
        auto q = ArbBall::div(arg, ArbBall::from_integer(mpz_class(info.den), prec));
        if (!q) return std::nullopt;
        arg = std::move(*q);
    }
    switch (info.kind) {
        case AtomInfo::Kind::Exp: return arg.exp();
        case AtomInfo::Kind::Sin: return arg.sin();
        case AtomInfo::Kind::Cos: return arg.cos();
        default: return std::nullopt;
    }
}

bool proved_nonzero(ZeroState::Context& c, const FlintMPoly& p) {
    if (is_const(p) || c.only_symbols(p) || c.nonzero_monomial(p)) return true;
    // A product of atoms that never vanish and a nonzero polynomial in the
    // symbols, as x·(x + 1)·gamma(x) is.
    // The balls then look at the cofactor alone: the atoms of the content
    // may have none, as exp(i·sqrt(2)) in log(-3/2)^3·exp(sqrt(-2)).
    FlintMPoly rest = poly_copy(p);
    if (!is_zero(p)) {
        FlintMPoly m(p.ctx());
        fmpz_mpoly_term_content(m.raw(), p.raw(), p.ctx()->raw());
        if (!is_const(m) && c.nonzero_monomial(m)) {
            rest = poly_divexact(p, m);
            if (c.only_symbols(rest)) return true;
        }
    }
    // A ball of the real or the imaginary part at a sample point that
    // excludes 0 shows that p is not identically zero. Without symbols both
    // samples are one point.
    const int samples = c.has_symbols() ? 2 : 1;
    for (int sample = 0; sample < samples; ++sample) {
        // An atom without a ball at one precision may have one at the next
        // (tan(acos(0) - 10^-100) is near its pole at 128 bits): the others
        // are evaluated again only once it has.
        std::optional<ExprId> missing;
        for (std::uint32_t prec = kZeroBallFirstPrec; prec <= kZeroBallLastPrec; prec *= 2) {
            if (missing && !c.has_ball(*missing, prec, sample)) continue;
            bool overflow = false;
            missing.reset();
            auto b = c.ball_of(rest, prec, sample, &overflow, &missing);
            if (!b) {
                if (!missing) break;
                continue;
            }
            if (excludes_zero(b->first) || excludes_zero(b->second)) return true;
            if (overflow) break;
        }
    }
    return false;
}

// Zero when the reduced numerator vanishes; NonZero when the numerator and
// every base the expression divides by are proved nonzero: the normal form
// may have cancelled a factor that vanishes, as in h/h.
ZeroAnswer answer_of(ZeroState::Context& c, const RatFn& f) {
    if (is_zero(f.num)) return ZeroAnswer::Zero;
    if (!proved_nonzero(c, f.num)) return ZeroAnswer::Unknown;
    for (const FlintMPoly& d : c.divisors())
        if (!proved_nonzero(c, d)) return ZeroAnswer::Unknown;
    return ZeroAnswer::NonZero;
}

}  // namespace quenlith::zero
