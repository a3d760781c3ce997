#include "calculus/branch_cuts.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "calculus/limit_predicates.hpp"
#include "calculus/series.hpp"
#include "kernel/fold.hpp"
#include "kernel/heads.hpp"
#include "kernel/subs.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"

namespace quenlith::calculus {

namespace k = kernel;

namespace {

thread_local std::uint32_t t_branch_cut_nesting = 0;

class Nesting {
public:
    Nesting() { ++t_branch_cut_nesting; }
    ~Nesting() { --t_branch_cut_nesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// One cut of one node: the coordinate w, nothing where the node may sit on
// the cut in a way not read.
struct CutSite {
    std::optional<ExprId> w;
    k::CutValue value = k::CutValue::Neither;
    bool jumps = false;
};

// How a coordinate comes to the cut on one side of the point: along it
// (0), from where Im w > 0 (1) or < 0 (-1); nothing where that is not
// found.
using Side = std::optional<int>;

// The sides for var = point + t and var = point - t, t > 0 small (at ±oo
// the one side there is, as `after`). Both 0 where w does not leave the cut
// or is not on it.
struct Crossing {
    Side after = 0, before = 0;
    bool leaves() const { return after != 0 || before != 0; }
};

constexpr Crossing kUnread{std::nullopt, std::nullopt};

class CutReader {
public:
    CutReader(ExprId var, ExprId point, const ExprPool& pool)
        : var_(var), point_(point), pool_(pool), z_(pool), minus_i_(pool.mul({pool.integer(-1), pool.imaginary_unit()})),
          infinite_(is_infinity(point, pool) || is_neg_infinity(point, pool)) {
        at_point_.emplace(var, point);
    }

    // The cuts of node e, coordinate by coordinate.
    std::vector<CutSite> sites(ExprId e) {
        std::vector<CutSite> out;
        const k::ExprData& d = pool_.node(e);
        if (const auto* p = std::get_if<k::Pow>(&d)) {
            // b^e = exp(e·log(b)) for e not an integer: log's cut in b, where
            // a rational e not an integer makes the values jump.
            auto r = k::as_rational(pool_, p->exp);
            if (r && r->get_den() == 1) return out;
            const auto* s = std::get_if<k::Symbol>(&pool_.node(p->exp));
            if (s != nullptr && s->domain == k::Domain::Integer) return out;
            out.push_back({p->base, k::CutValue::FromAbove, r.has_value()});
            return out;
        }
        const auto* f = std::get_if<k::Func>(&d);
        if (f == nullptr) return out;
        const k::Head h = pool_.head(e);
        if (h == k::Head::Other) return out;
        for (const k::CutFacts& c : k::head_facts(h).cuts) {
            if (c.coordinate == k::CutCoordinate::None || c.arity != f->args.size()) continue;
            const ExprId u = f->args[c.arg];
            if (!contains_var(u, var_, pool_) &&
                (c.coordinate != k::CutCoordinate::OneMinusArgPastAmplitude ||
                 !contains_var(f->args[c.amplitude], var_, pool_)))
                continue;
            if (auto cut = site(c, *f)) out.push_back(*cut);
        }
        return out;
    }

    Crossing crossing(const CutSite& site) {
        if (!site.w) return kUnread;
        const ExprId w = *site.w;
        if (!contains_var(w, var_, pool_)) return {};
        // A value shown off the cut is no cut; one not found as it stands
        // ((-1/t)^-1 at t = 0) is the expansion's, and a sign not decided is
        // no cut.
        const ExprId v = at(w);
        const zero::Sign sv = contains_var(v, var_, pool_) ? zero::Sign::Unknown : sign(v);
        if (sv != zero::Sign::Negative && sv != zero::Sign::Unknown) return {};
        if (auto t = taylor_coefficients(simp(w, pool_), var_, point_, kBranchCutOrder, pool_)) {
            if (sv == zero::Sign::Unknown && !starts_on_cut(*t)) return {};
            const auto [side, order] = first_side(*t);
            if (side == 0) return real_near(w, var_, point_, false) || whole(*t, w) ? Crossing{} : kUnread;
            // At ±oo the expansion is in the positive 1/x (-1/x): one side.
            if (infinite_ || !side) return {side, infinite_ ? Side(0) : side};
            return {side, order % 2 == 0 ? side : Side(-*side)};
        }
        // Without an expansion in var, each side on its own: var = point ±
        // s^2 for s > 0, where the square roots of the branch points expand.
        if (infinite_) return sv == zero::Sign::Negative ? kUnread : Crossing{};
        const ExprId s = pool_.internal_symbol("cut_s", k::Domain::Positive);
        Crossing out;
        const bool real = real_near(w, var_, point_, false);
        for (int dir : {1, -1}) {
            const ExprId off = pool_.mul({pool_.integer(dir), pool_.pow(s, pool_.integer(2))});
            k::SubsMap m;
            m.emplace(var_, k::is_integer_zero(pool_, point_) ? off : pool_.add({point_, off}));
            const ExprId ws = simp(k::subs(w, m, pool_), pool_);
            auto t = taylor_coefficients(ws, s, pool_.integer(0), kBranchCutOrder, pool_);
            if (!t) return sv == zero::Sign::Negative ? kUnread : Crossing{};
            if (sv == zero::Sign::Unknown && !starts_on_cut(*t)) return {};
            Side side = first_side(*t).first;
            if (side == 0 && !real && !real_near(ws, s, pool_.integer(0), true) && !whole(*t, ws))
                side = std::nullopt;
            (dir > 0 ? out.after : out.before) = side;
        }
        return out;
    }

    zero::Sign sign(ExprId e) { return z_.constant_sign(simp(e, pool_)); }

private:
    ExprId at(ExprId e) { return simp(k::subs(e, at_point_, pool_), pool_); }

    // Whether the expansion t of e is all of e, so that coefficients all
    // real make e real.
    bool whole(const TaylorExpansion& t, ExprId e) {
        std::vector<ExprId> terms{e};
        for (std::size_t i = 0; i < t.coeffs.size(); ++i) {
            const std::int64_t n = static_cast<std::int64_t>(t.valuation) + static_cast<std::int64_t>(i);
            terms.push_back(minus(pool_.mul({t.coeffs[i], pool_.pow(t.base, pool_.integer(n))})));
        }
        return z_.decide(simp(pool_.add(terms), pool_)) == zero::ZeroAnswer::Zero;
    }

    static bool real_sign(zero::Sign s) {
        return s == zero::Sign::Negative || s == zero::Sign::Zero || s == zero::Sign::Positive;
    }

    // Whether w is real for real var near the point (for var > point only,
    // where right_only).
    bool real_near(ExprId w, ExprId var, ExprId point, bool right_only) {
        PhaseReader r{*this, var, point, right_only};
        return r.phase(w) == Phase::Real;
    }

    // The phase a value keeps near the point: real, or i times a real.
    enum class Phase : std::uint8_t { Real, Imaginary };

    // Which phase each node of a coordinate keeps near the point: built from
    // var, real or imaginary constants and real symbols by arithmetic, heads
    // real on the reals, and roots and functions with cuts of what keeps a
    // sign there. Coefficients read all real say nothing of those not read
    // (-2 + i·x^9 leaves the cut at the ninth): only this shows a coordinate
    // stays on its cut.
    struct PhaseReader {
        CutReader& cuts;
        ExprId var, point;
        bool right_only;
        k::FreeMemo free_memo{};
        k::SubsMap at_point{};

        bool free(ExprId e) {
            return k::free_of(cuts.pool_, e, var, k::Through::Operators, k::Binders::Respect, free_memo);
        }
        ExprId at(ExprId e) { return simp(k::subs(e, at_point, cuts.pool_), cuts.pool_); }

        // The sign e keeps near the point: its value's, or where that is 0
        // and only var > point is read, its expansion's leading one.
        zero::Sign sign_near(ExprId e) {
            const ExprPool& pool = cuts.pool_;
            if (cuts.infinite_ && !free(e)) return zero::Sign::Unknown;
            const ExprId v = at(e);
            if (contains_var(v, var, pool)) return zero::Sign::Unknown;
            const zero::Sign s = cuts.sign(v);
            if (s != zero::Sign::Zero || !right_only) return s;
            auto t = taylor_coefficients(e, var, point, kBranchCutOrder, pool);
            if (!t) return zero::Sign::Unknown;
            for (ExprId c : t->coeffs) {
                const zero::Sign cs = cuts.sign(c);
                if (cs != zero::Sign::Zero) return cs == zero::Sign::NonReal ? zero::Sign::Unknown : cs;
            }
            return zero::Sign::Unknown;
        }

        std::optional<Phase> phase(ExprId w) {
            const ExprPool& pool = cuts.pool_;
            const bool point_real = cuts.infinite_ || real_sign(cuts.sign(point));
            if (!point_real) return std::nullopt;
            at_point.emplace(var, point);
            using Step = k::FoldStep<Phase>;
            auto expand = [&](ExprId id, const k::ExprData& d) -> Step {
                if (id == var) return Step::of(Phase::Real);
                if (pool.is_imaginary_unit(id)) return Step::of(Phase::Imaginary);
                if (const auto* s = std::get_if<k::Symbol>(&d)) {
                    const bool real = s->domain != k::Domain::Complex && s->domain != k::Domain::NonZero;
                    return Step::of(real ? std::optional<Phase>(Phase::Real) : std::nullopt);
                }
                if (free(id)) {
                    if (real_sign(cuts.sign(id))) return Step::of(Phase::Real);
                    if (real_sign(cuts.sign(pool.mul({cuts.minus_i_, id})))) return Step::of(Phase::Imaginary);
                }
                if (std::holds_alternative<k::Integer>(d) || std::holds_alternative<k::Rational>(d))
                    return Step::of(Phase::Real);
                if (std::holds_alternative<k::Add>(d) || std::holds_alternative<k::Mul>(d) ||
                    std::holds_alternative<k::Pow>(d) || std::holds_alternative<k::Func>(d))
                    return Step::over(k::children(pool, id));
                return Step::of(std::nullopt);
            };
            auto combine = [&](ExprId id, const k::ExprData& d, std::span<const Phase> kids) -> std::optional<Phase> {
                if (std::holds_alternative<k::Add>(d)) {
                    for (Phase ph : kids)
                        if (ph != kids[0]) return std::nullopt;
                    return kids[0];
                }
                if (std::holds_alternative<k::Mul>(d)) {
                    std::size_t imaginary = 0;
                    for (Phase ph : kids) imaginary += ph == Phase::Imaginary ? 1 : 0;
                    return imaginary % 2 == 0 ? Phase::Real : Phase::Imaginary;
                }
                if (const auto* p = std::get_if<k::Pow>(&d)) {
                    if (kids[1] != Phase::Real) return std::nullopt;
                    if (auto n = k::as_integer(pool, p->exp))
                        return kids[0] == Phase::Real || mpz_even_p(n->get_mpz_t()) != 0 ? Phase::Real
                                                                                       : Phase::Imaginary;
                    if (kids[0] != Phase::Real) return std::nullopt;
                    const auto* s = std::get_if<k::Symbol>(&pool.node(p->exp));
                    if (s != nullptr && s->domain == k::Domain::Integer) return Phase::Real;
                    const zero::Sign b = sign_near(p->base);
                    if (b == zero::Sign::Positive) return Phase::Real;
                    // A negative base to an odd number of halves is i times a real.
                    auto r = k::as_rational(pool, p->exp);
                    if (b == zero::Sign::Negative && r && r->get_den() == 2) return Phase::Imaginary;
                    return std::nullopt;
                }
                const auto* f = std::get_if<k::Func>(&d);
                const k::Head h = pool.head(id);
                if (f == nullptr || h == k::Head::Other) return std::nullopt;
                for (Phase ph : kids)
                    if (ph != Phase::Real) return std::nullopt;
                if (k::head_facts(h).real_on_reals) return Phase::Real;
                if (f->args.size() != 1 || (cuts.infinite_ && !free(f->args[0]))) return std::nullopt;
                if (off_every_cut(h, at(f->args[0]), pool)) return Phase::Real;
                return std::nullopt;
            };
            return k::fold_once<Phase>(w, pool, expand, combine);
        }
    };

    // Whether the expansion's value at the point may lie on the cut: it is
    // shown negative, or is shown real in symbols without a sign found (-b
    // for a positive b, a for a real a), negative for a whole range of them.
    // A complex parameter puts it on the cut only at values off the generic
    // ones.
    bool starts_on_cut(const TaylorExpansion& t) {
        if (t.valuation < 0) return false;
        const ExprId c0 = t.valuation > 0 || t.coeffs.empty() ? pool_.integer(0) : t.coeffs[0];
        const zero::Sign s = sign(c0);
        if (s == zero::Sign::Negative) return true;
        if (s != zero::Sign::Unknown) return false;
        // Only arithmetic in the symbols: a function of them (e + tanh(sqrt(b)))
        // may keep a sign the decision does not find.
        bool symbol = false, func = false;
        k::any_node(pool_, c0, [&](ExprId e) {
            const k::ExprData& d = pool_.node(e);
            func = func || std::holds_alternative<k::Func>(d);
            symbol = symbol || (std::holds_alternative<k::Symbol>(d) && !pool_.is_imaginary_unit(e) &&
                                !is_infinity(e, pool_));
            return func;
        });
        return symbol && !func && real_near(c0, var_, point_, false);
    }

    // The sign of Im w beside the point from the first coefficient off the
    // line, with its order: 0 where every coefficient read is real, nothing
    // where one before it may be off the line too or its imaginary part has
    // no sign found.
    std::pair<Side, std::int64_t> first_side(const TaylorExpansion& t) {
        bool undecided = false;
        for (std::size_t i = 0; i < t.coeffs.size(); ++i) {
            const std::int64_t n = static_cast<std::int64_t>(t.valuation) + static_cast<std::int64_t>(i);
            if (n <= 0) continue;
            const zero::Sign s = sign(t.coeffs[i]);
            if (s == zero::Sign::Unknown) undecided = true;
            if (s != zero::Sign::NonReal) continue;
            if (undecided) return {std::nullopt, n};
            const zero::Sign im = z_.real_part_sign(simp(pool_.mul({minus_i_, t.coeffs[i]}), pool_));
            if (im == zero::Sign::Positive) return {1, n};
            if (im == zero::Sign::Negative) return {-1, n};
            return {std::nullopt, n};
        }
        return {0, 0};
    }

    ExprId shifted(ExprId e, long by) { return pool_.add({e, pool_.integer(by)}); }
    ExprId minus(ExprId e) { return pool_.mul({pool_.integer(-1), e}); }

    // The cut c of f: nothing where the point is shown off it or its place
    // is not decided (an amplitude not shown real).
    std::optional<CutSite> site(const k::CutFacts& c, const k::Func& f) {
        using CC = k::CutCoordinate;
        const ExprId u = f.args[c.arg];
        const ExprId two = pool_.integer(2);
        auto at_w = [&](ExprId w) { return CutSite{w, c.value, c.jumps}; };
        switch (c.coordinate) {
            case CC::None: break;
            case CC::Arg: return at_w(u);
            case CC::ArgMinusOne: return at_w(shifted(u, -1));
            case CC::OneMinusSquare: return at_w(shifted(minus(pool_.pow(u, two)), 1));
            case CC::OnePlusSquare: return at_w(shifted(pool_.pow(u, two), 1));
            case CC::OneMinusArg: return at_w(shifted(minus(u), 1));
            case CC::OneMinusArgPastAmplitude: {
                const ExprId phi = f.args[c.amplitude];
                const ExprId phi0 = at(phi);
                if (contains_var(phi0, var_, pool_)) return std::nullopt;
                // pi/2 as acos(0).
                const ExprId quarter = pool_.func(k::Head::Acos, {pool_.integer(0)});
                const zero::Sign below = sign(pool_.add({quarter, minus(phi0)}));
                const zero::Sign above = sign(pool_.add({quarter, phi0}));
                if (below == zero::Sign::Positive && above == zero::Sign::Positive)
                    return at_w(shifted(minus(pool_.mul({u, pool_.pow(pool_.func(k::Head::Sin, {phi}), two)})), 1));
                // At ±pi/2 a moving amplitude takes either coordinate.
                const bool at_edge = below == zero::Sign::Zero || above == zero::Sign::Zero;
                if (at_edge && contains_var(phi, var_, pool_)) return CutSite{std::nullopt, c.value, c.jumps};
                if (at_edge || below == zero::Sign::Negative || above == zero::Sign::Negative)
                    return at_w(shifted(minus(u), 1));
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    ExprId var_, point_;
    const ExprPool& pool_;
    zero::ZeroDecider z_;
    ExprId minus_i_;
    bool infinite_;
    k::SubsMap at_point_;
};

}  // namespace

bool leaves_branch_cut(ExprId expr, ExprId var, ExprId point, const ExprPool& pool) {
    // A question not asked proves nothing: past the nesting the argument may
    // leave a cut.
    if (t_branch_cut_nesting >= kMaxBranchCutNesting) return true;
    Nesting nesting;
    CutReader reader(var, point, pool);
    return k::any_node(pool, expr, [&](ExprId e) {
        for (const CutSite& s : reader.sites(e))
            if (reader.crossing(s).leaves()) return true;
        return false;
    });
}

CutApproach cut_approach(ExprId expr, ExprId var, ExprId point, LimitDirection dir, const ExprPool& pool) {
    if (t_branch_cut_nesting >= kMaxBranchCutNesting) return CutApproach::Refused;
    Nesting nesting;
    CutReader reader(var, point, pool);
    const bool infinite = is_infinity(point, pool) || is_neg_infinity(point, pool);
    CutApproach out = CutApproach::Clear;
    k::any_node(pool, expr, [&](ExprId e) {
        for (const CutSite& s : reader.sites(e)) {
            const Crossing c = reader.crossing(s);
            if (!c.leaves()) continue;
            const bool from_above = s.value == k::CutValue::FromAbove;
            // Along the cut the limit is the value there, which is the limit
            // from above for log and the roots.
            auto limit_of = [&](const Side& side) -> Side {
                if (!side || *side != 0 || !from_above) return side;
                return 1;
            };
            const Side a = limit_of(c.after), b = limit_of(c.before);
            const bool two = !infinite && dir == LimitDirection::TwoSided;
            if (two && a && b && *a != 0 && *b != 0 && *a != *b && e == expr && s.jumps) {
                out = CutApproach::SidesDiffer;
                return true;
            }
            std::vector<Side> sides;
            if (infinite || dir != LimitDirection::Minus) sides.push_back(c.after);
            if (!infinite && dir != LimitDirection::Plus) sides.push_back(c.before);
            bool value_side = true, along = true;
            for (const Side& side : sides) {
                value_side = value_side && side && (*side == 0 || (*side > 0 && from_above));
                along = along && side == 0;
            }
            if (!value_side) out = CutApproach::Refused;
            else if (!along && out == CutApproach::Clear) out = CutApproach::FromValueSide;
        }
        return false;
    });
    return out;
}

bool off_every_cut(k::Head h, ExprId l, const ExprPool& pool) {
    const ExprId t = pool.internal_symbol("cut_l", k::Domain::Real);
    const ExprId node = pool.func(h, {t});
    CutReader reader(t, l, pool);
    k::SubsMap at;
    at.emplace(t, l);
    for (const CutSite& s : reader.sites(node)) {
        if (!s.w) return false;
        if (reader.sign(k::subs(*s.w, at, pool)) != zero::Sign::Positive) return false;
    }
    return true;
}

}  // namespace quenlith::calculus
