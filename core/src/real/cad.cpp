#include "real/cad.hpp"

#include "base/hash_map.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "base/panic.hpp"
#include "diff/diff.hpp"
#include "poly/limits.hpp"
#include "poly/multipoly.hpp"
#include "poly/resultant.hpp"

namespace quenlith::real {

namespace {

using Kind = Formula::Kind;
using kernel::PredicateKind;
using poly::RootInterval;
using poly::UniPoly;

// Refining an interval until an atom's other roots leave it stops at this
// precision (bits of the interval width).
constexpr std::uint32_t kMaxSeparationPrecision = 1u << 14;

// Whether p converts to the zero polynomial; a failed conversion counts as
// not zero, except one refused for its size, which the resultant's own
// conversion would meet again after the same work.
CadResult<bool> is_known_zero(const ExprPool& pool, ExprId p, ExprId var) {
    auto u = UniPoly::from_symbolic(p, var, pool);
    if (u) return u->is_zero();
    using K = poly::ConversionError::Kind;
    if (u.error().kind == K::SizeTooLarge || u.error().kind == K::DegreeTooLarge)
        return std::unexpected(CadError::from_conversion(std::move(u.error())));
    return false;
}

// The distinct square-free parts of the inputs, made primitive with a
// positive leading coefficient so that equal root sets compare equal.
std::vector<UniPoly> distinct_squarefree(std::span<const UniPoly> polys) {
    std::set<std::vector<mpz_class>> seen;
    std::vector<UniPoly> out;
    for (const auto& p : polys) {
        UniPoly s = p.squarefree_part();
        std::vector<mpz_class> c = s.integer_coefficients();
        mpz_class g = 0;
        for (const auto& x : c) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_mpz_t());
        if (g != 0) {
            if (c.back() < 0) g = -g;
            for (auto& x : c) mpz_divexact(x.get_mpz_t(), x.get_mpz_t(), g.get_mpz_t());
        }
        if (seen.insert(c).second) out.push_back(UniPoly(flint::FlintPoly::from_integers(c), s.var));
    }
    return out;
}

// combined_squarefree, refusing before the least common multiples when an
// input or the root polynomial could pass what root isolation accepts.
CadResult<UniPoly> combined_checked(std::span<const UniPoly> polys, ExprId var) {
    // The square-free parts take gcds with the derivatives, which for a
    // polynomial past the isolation bounds can run for minutes.
    for (const auto& p : polys)
        if (auto e = poly::root_size_error(p.poly)) return std::unexpected(CadError::from_real_root(std::move(*e)));
    std::vector<UniPoly> parts = distinct_squarefree(polys);
    std::uint64_t degree = 0;
    for (const auto& p : parts) degree += static_cast<std::uint64_t>(std::max<std::int64_t>(p.degree(), 0));
    if (degree > poly::kMaxRootIsolationDegree)
        return std::unexpected(
            CadError::from_real_root(poly::RealRootError::degree_too_large(poly::kMaxRootIsolationDegree)));
    return combined_squarefree(parts, var);
}

CadResult<std::vector<RootInterval>> isolate(const UniPoly& p) {
    if (p.degree() < 1) return std::vector<RootInterval>{};
    auto r = poly::isolate_real_roots(p.poly);
    if (!r) return std::unexpected(CadError::from_real_root(r.error()));
    return std::move(*r);
}

int sign_at(const UniPoly& p, const mpq_class& x) { return sgn(p.eval_rational(x)); }

// The iterative truth of a quantifier-free body: And and Or stop at their
// first operand when it decides them, Not negates; `leaf` answers atoms and
// reports the error of a quantifier node.
template <class Leaf>
CadResult<bool> eval_tree(const Formula& body, Leaf&& leaf) {
    struct Frame {
        const Formula* f;
        bool resume;
    };
    std::vector<Frame> frames{{&body, false}};
    std::vector<bool> values;
    while (!frames.empty()) {
        Frame fr = frames.back();
        frames.pop_back();
        const Formula& f = *fr.f;
        if (fr.resume) {
            const bool v = values.back();
            if (f.kind == Kind::Not) {
                values.back() = !v;
            } else if ((f.kind == Kind::And && !v) || (f.kind == Kind::Or && v)) {
                // decided by the left operand
            } else {
                values.pop_back();
                frames.push_back({f.right.get(), false});
            }
            continue;
        }
        switch (f.kind) {
            case Kind::True: values.push_back(true); break;
            case Kind::False: values.push_back(false); break;
            case Kind::And:
            case Kind::Or:
            case Kind::Not:
                frames.push_back({&f, true});
                frames.push_back({f.left.get(), false});
                break;
            default: {
                auto r = leaf(f);
                if (!r) return std::unexpected(r.error());
                values.push_back(*r);
            }
        }
    }
    return values.back();
}

// Atom polynomials of one body, converted once per call.
class AtomPolys {
public:
    AtomPolys(const ExprPool& pool, ExprId var) : pool_(pool), var_(var) {}
    CadResult<const UniPoly*> get(const Formula& atom) {
        ExprId d = relation_difference(pool_, atom.args[0], atom.args[1]);
        auto it = cache_.find(d);
        if (it == cache_.end()) {
            auto u = UniPoly::from_symbolic(d, var_, pool_);
            if (!u) return std::unexpected(CadError::from_conversion(u.error()));
            it = cache_.emplace(d, std::move(*u)).first;
        }
        return &it->second;
    }
    ExprId var() const { return var_; }

private:
    const ExprPool& pool_;
    ExprId var_;
    SafeHashMap<ExprId, UniPoly> cache_;
};

bool relation_truth(PredicateKind k, int sign) {
    switch (k) {
        case PredicateKind::Lt: return sign < 0;
        case PredicateKind::Le: return sign <= 0;
        case PredicateKind::Gt: return sign > 0;
        case PredicateKind::Ge: return sign >= 0;
        case PredicateKind::Eq: return sign == 0;
        default: return sign != 0;
    }
}

CadResult<bool> eval_with(AtomPolys& polys, const Formula& body, const mpq_class& v) {
    return eval_tree(body, [&](const Formula& f) -> CadResult<bool> {
        if (f.kind != Kind::Atom) return std::unexpected(CadError::cad("quantifiers not allowed inside QF eval"));
        if (f.pred == PredicateKind::True) return true;
        if (f.pred == PredicateKind::False) return false;
        if (!logic::is_relation(f.pred)) return std::unexpected(CadError::cad("non-relational predicate in atom"));
        auto p = polys.get(f);
        if (!p) return std::unexpected(p.error());
        return relation_truth(f.pred, sign_at(**p, v));
    });
}

// The sign of p at the root ξ of s isolated by iv.
CadResult<int> sign_at_root(const UniPoly& p, const UniPoly& s, const RootInterval& iv) {
    auto g = UniPoly::gcd(s, p);
    if (!g) panic("CAD: atom polynomial in another variable");
    auto vanishes = root_in_interval(*g, iv);
    if (!vanishes) return std::unexpected(vanishes.error());
    if (*vanishes) return 0;
    // p(ξ) ≠ 0; once no root of p is left in the interval, p keeps the sign
    // of p(ξ) on all of it.
    RootInterval cur = iv;
    for (std::uint32_t prec = 64;; prec *= 2) {
        auto inside = root_in_interval(p, cur);
        if (!inside) return std::unexpected(inside.error());
        if (!*inside) return sign_at(p, rational_midpoint(cur.lo, cur.hi));
        if (prec > kMaxSeparationPrecision)
            return std::unexpected(CadError::cad("could not separate the roots of an atom from the sample root"));
        auto narrowed = poly::refine_root_interval(s.poly, cur, prec);
        if (!narrowed) panic("CAD: sample interval does not isolate a root");
        cur = *narrowed;
    }
}

CadResult<bool> refine_with(AtomPolys& polys, const Formula& body, const RootInterval& iv, const UniPoly& s) {
    return eval_tree(body, [&](const Formula& f) -> CadResult<bool> {
        if (f.kind != Kind::Atom)
            return std::unexpected(CadError::cad("unexpected quantifier during CAD sample refinement"));
        if (f.pred == PredicateKind::True) return true;
        if (f.pred == PredicateKind::False) return false;
        if (!logic::is_relation(f.pred)) return std::unexpected(CadError::cad("non-relational predicate in atom"));
        auto p = polys.get(f);
        if (!p) return std::unexpected(p.error());
        if ((*p)->is_zero()) return relation_truth(f.pred, 0);
        auto sign = sign_at_root(**p, s, iv);
        if (!sign) return std::unexpected(sign.error());
        return relation_truth(f.pred, *sign);
    });
}

// A rational strictly between each two consecutive roots. Neighbouring
// intervals may share an end, and that end may be a rational root of its
// own; the interval beside such a root is narrowed until it leaves the root.
CadResult<std::vector<mpq_class>> between_roots(const UniPoly& c, const std::vector<RootInterval>& roots) {
    std::vector<mpq_class> out;
    for (std::size_t k = 0; k + 1 < roots.size(); ++k) {
        RootInterval left = roots[k], right = roots[k + 1];
        if (left.hi < right.lo) {
            out.push_back(rational_midpoint(left.hi, right.lo));
            continue;
        }
        const bool left_exact = left.lo == left.hi, right_exact = right.lo == right.hi;
        if (!left_exact && !right_exact) {
            out.push_back(left.hi);
            continue;
        }
        RootInterval& wide = left_exact ? right : left;
        const mpq_class at = left.hi;
        for (std::uint32_t prec = 8;; prec *= 2) {
            if (prec > kMaxSeparationPrecision)
                return std::unexpected(CadError::cad("could not separate neighbouring roots"));
            auto narrowed = poly::refine_root_interval(c.poly, wide, prec);
            if (!narrowed) panic("CAD: root interval does not isolate a root");
            wide = *narrowed;
            if (left_exact ? wide.lo > at : wide.hi < at) break;
        }
        out.push_back(left_exact ? wide.lo : wide.hi);
    }
    return out;
}

// The rational with the least denominator in [lo, hi], 0 < lo < hi, by
// the continued fractions of the two ends: while both lie in one cell
// (f, f + 1), x = f + 1/y maps the interval to one whose simplest point
// gives the simplest x.
mpq_class simplest_positive(mpq_class lo, mpq_class hi) {
    std::vector<mpz_class> terms;
    for (;;) {
        mpz_class f;
        mpz_fdiv_q(f.get_mpz_t(), lo.get_num_mpz_t(), lo.get_den_mpz_t());
        if (lo == f) {
            terms.push_back(f);
            break;
        }
        if (f + 1 <= hi) {
            terms.push_back(f + 1);
            break;
        }
        terms.push_back(f);
        mpq_class a = 1 / (hi - f), b = 1 / (lo - f);
        lo = std::move(a);
        hi = std::move(b);
    }
    mpq_class r(terms.back());
    for (std::size_t i = terms.size() - 1; i-- > 0;) r = mpq_class(terms[i]) + 1 / r;
    return r;
}

mpq_class simplest_in(const mpq_class& lo, const mpq_class& hi) {
    if (lo <= 0 && 0 <= hi) return 0;
    if (hi < 0) return -simplest_positive(-hi, -lo);
    return simplest_positive(lo, hi);
}

// The root of the square-free s in the proper interval iv when it is
// rational; nothing when it is irrational or when telling would pass
// kMaxSeparationPrecision. A rational root p/q has q | lc(s), and two
// distinct such fractions lie at least 1/lc² apart, so once the interval
// is narrower than that the simplest fraction in it is the only candidate.
std::optional<mpq_class> rational_root_in(const UniPoly& s, const RootInterval& iv) {
    const mpz_class lc = s.poly.leading_coefficient().to_integer();
    const std::uint64_t prec = 2 * mpz_sizeinbase(lc.get_mpz_t(), 2) + 2;
    if (prec > kMaxSeparationPrecision) return std::nullopt;
    mpq_class tol(1);
    mpz_class den = 1;
    mpz_mul_2exp(den.get_mpz_t(), den.get_mpz_t(), prec);
    tol /= den;
    RootInterval cur = iv;
    while (cur.hi - cur.lo > tol) {
        auto narrowed = poly::refine_root_interval(s.poly, cur, static_cast<std::uint32_t>(prec));
        if (!narrowed) panic("CAD: root interval does not isolate a root");
        cur = *narrowed;
    }
    mpq_class r = cur.lo == cur.hi ? cur.lo : simplest_in(cur.lo, cur.hi);
    if (sign_at(s, r) != 0) return std::nullopt;
    return r;
}

CadResult<std::vector<UniPoly>> atom_unipolys(const ExprPool& pool, std::span<const ExprId> exprs, ExprId var) {
    std::vector<UniPoly> out;
    for (ExprId e : exprs) {
        auto u = UniPoly::from_symbolic(e, var, pool);
        if (!u) return std::unexpected(CadError::from_conversion(u.error()));
        if (!u->is_zero()) out.push_back(std::move(*u));
    }
    return out;
}

}  // namespace

// ---- Projection and lifting ---------------------------------------------

UniPoly combined_squarefree(std::span<const UniPoly> polys, ExprId var) {
    if (polys.empty()) {
        const std::int64_t one[] = {1};
        return UniPoly::from_coefficients(one, var);
    }
    UniPoly acc = polys[0].clone();
    for (std::size_t i = 1; i < polys.size(); ++i) acc = UniPoly::lcm(acc, polys[i]);
    return acc.squarefree_part();
}

CadResult<std::vector<RootInterval>> cad_lift(const ExprPool& pool, std::span<const ExprId> polys, ExprId main_var) {
    auto us = atom_unipolys(pool, polys, main_var);
    if (!us) return std::unexpected(us.error());
    auto c = combined_checked(*us, main_var);
    if (!c) return std::unexpected(c.error());
    return isolate(*c);
}

CadResult<std::vector<ExprId>> cad_project(const ExprPool& pool, std::span<const ExprId> polys, ExprId elim_var) {
    if (polys.empty()) return std::vector<ExprId>{};
    std::set<ExprId> symbols{elim_var};
    for (ExprId p : polys) poly::collect_free_symbols(p, pool, symbols);
    std::vector<ExprId> remaining;
    for (ExprId s : symbols)
        if (s != elim_var) remaining.push_back(s);
    std::vector<ExprId> collected;
    auto add = [&](ExprId p, ExprId q) -> std::optional<CadError> {
        auto r = poly::resultant(p, q, elim_var, pool);
        if (!r) return CadError::from_resultant(r.error());
        if (std::find(collected.begin(), collected.end(), r->value) == collected.end()) collected.push_back(r->value);
        return std::nullopt;
    };
    std::vector<std::optional<bool>> zero(polys.size());
    auto known_zero = [&](std::size_t i) -> CadResult<bool> {
        if (!zero[i]) {
            auto z = is_known_zero(pool, polys[i], elim_var);
            if (!z) return z;
            zero[i] = *z;
        }
        return *zero[i];
    };
    for (std::size_t i = 0; i < polys.size(); ++i) {
        const ExprId p = polys[i];
        auto d = diff::diff(p, elim_var, pool);
        if (!d) return std::unexpected(CadError::from_diff(d.error()));
        auto p_zero = known_zero(i);
        if (!p_zero) return std::unexpected(p_zero.error());
        if (*p_zero) continue;
        auto d_zero = is_known_zero(pool, d->value, elim_var);
        if (!d_zero) return std::unexpected(d_zero.error());
        if (!*d_zero)
            if (auto e = add(p, d->value)) return std::unexpected(*e);
        for (std::size_t j = i + 1; j < polys.size(); ++j) {
            auto q_zero = known_zero(j);
            if (!q_zero) return std::unexpected(q_zero.error());
            if (!*q_zero)
                if (auto e = add(p, polys[j])) return std::unexpected(*e);
        }
    }
    if (!remaining.empty()) {
        for (ExprId& r : collected) {
            auto n = poly::poly_normal(r, remaining, pool);
            if (!n) return std::unexpected(CadError::from_conversion(n.error()));
            r = *n;
        }
    }
    std::sort(collected.begin(), collected.end());
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    return collected;
}

// ---- Evaluation at sample points ----------------------------------------

ExprId relation_difference(const ExprPool& pool, ExprId lhs, ExprId rhs) {
    ExprId minus_one = pool.integer(-1);
    ExprId m = pool.mul({minus_one, rhs});
    return pool.add({lhs, m});
}

CadResult<std::vector<ExprId>> atom_polynomial(const ExprPool& pool, PredicateKind kind,
                                               const std::vector<ExprId>& args) {
    if (logic::is_relation(kind)) {
        if (args.size() != 2) return std::unexpected(CadError::logic("relational predicate arity must be 2"));
        return std::vector<ExprId>{relation_difference(pool, args[0], args[1])};
    }
    if (kind == PredicateKind::True || kind == PredicateKind::False) return std::vector<ExprId>{};
    return std::unexpected(CadError::cad("only relation atoms are supported in CAD QE"));
}

CadResult<std::vector<ExprId>> collect_qf_atoms(const ExprPool& pool, const Formula& body) {
    std::vector<ExprId> out;
    std::vector<const Formula*> stack{&body};
    while (!stack.empty()) {
        const Formula& f = *stack.back();
        stack.pop_back();
        const Formula* atom = nullptr;
        switch (f.kind) {
            case Kind::Atom: atom = &f; break;
            case Kind::Not:
                if (f.child().kind != Kind::Atom)
                    return std::unexpected(
                        CadError::cad("`Not` expects a relational atom underneath in this CAD fragment"));
                if (!logic::is_relation(f.child().pred))
                    return std::unexpected(CadError::cad("NOT is only supported on relation atoms"));
                atom = &f.child();
                break;
            case Kind::True:
            case Kind::False: break;
            case Kind::And:
            case Kind::Or:
                stack.push_back(f.right.get());
                stack.push_back(f.left.get());
                break;
            case Kind::Forall:
            case Kind::Exists:
                return std::unexpected(CadError::cad("expected quantifier-free Boolean combination of polynomials"));
        }
        if (atom) {
            auto r = atom_polynomial(pool, atom->pred, atom->args);
            if (!r) return std::unexpected(r.error());
            out.insert(out.end(), r->begin(), r->end());
        }
    }
    return out;
}

CadResult<bool> eval_atom_at_sample(const ExprPool& pool, ExprId var, const Formula& body, const mpq_class& v) {
    AtomPolys polys(pool, var);
    return eval_with(polys, body, v);
}

CadResult<bool> refine_sample(const ExprPool& pool, ExprId var, const Formula& body, const RootInterval& iv,
                              const UniPoly& s) {
    AtomPolys polys(pool, var);
    return refine_with(polys, body, iv, s);
}

// Isolating intervals hold their root in the interior unless lo = hi; an end
// may be a root of its own, isolated by a neighbouring degenerate interval.
// So a root of g lies in iv when g vanishes at a degenerate iv, or, for a
// proper iv, when some root of g lies strictly between its ends. For an
// isolating interval (a, b) of g's square-free part t, its one simple root
// lies in (m1, m2) = (a, b) ∩ (lo, hi) exactly when t changes sign between
// just right of m1 and just left of m2; at a root of t that sign is the
// derivative's.
CadResult<bool> root_in_interval(const UniPoly& g, const RootInterval& iv) {
    if (g.degree() < 1) return false;
    UniPoly t = g.squarefree_part();
    if (iv.lo == iv.hi) return sign_at(t, iv.lo) == 0;
    auto roots = isolate(t);
    if (!roots) return std::unexpected(roots.error());
    UniPoly dt = t.derivative();
    auto right_of = [&](const mpq_class& v) {
        int s = sign_at(t, v);
        return s != 0 ? s : sign_at(dt, v);
    };
    auto left_of = [&](const mpq_class& v) {
        int s = sign_at(t, v);
        return s != 0 ? s : -sign_at(dt, v);
    };
    for (const auto& j : *roots) {
        if (j.lo == j.hi) {
            if (iv.lo < j.lo && j.lo < iv.hi) return true;
            continue;
        }
        const mpq_class m1 = std::max(j.lo, iv.lo), m2 = std::min(j.hi, iv.hi);
        if (m1 < m2 && right_of(m1) * left_of(m2) < 0) return true;
    }
    return false;
}

mpq_class rational_midpoint(const mpq_class& a, const mpq_class& b) {
    mpq_class m = (a + b) / 2;
    m.canonicalize();
    return m;
}

// ---- Decision -----------------------------------------------------------

CadResult<Decision> decide(const ExprPool& pool, ExprId id) {
    auto f = Formula::from_expr(pool, id);
    if (!f) return std::unexpected(CadError::logic(f.error()));
    return decide_sentence(pool, *f);
}

CadResult<Decision> decide_sentence(const ExprPool& pool, const Formula& f) {
    Formula g = Formula::fold_constants(Formula::to_nnf(f.clone()));
    if (!Formula::has_quantifier(g)) {
        if (!Formula::collect_symbols(g, pool).empty())
            return std::unexpected(CadError::cad("closed formula unexpectedly contains free symbols"));
        ExprId local = pool.internal_symbol("cad_iv_local", kernel::Domain::Real);
        auto t = eval_atom_at_sample(pool, local, g, mpq_class(0));
        if (!t) return std::unexpected(t.error());
        return Decision{*t, std::nullopt};
    }
    if (g.kind != Kind::Exists && g.kind != Kind::Forall)
        return std::unexpected(CadError::cad("sentence must begin with forall/exists after quantifiers are outermost"));
    if (Formula::has_quantifier(g.child()))
        return std::unexpected(CadError::cad("nested quantifiers are not implemented"));
    if (g.kind == Kind::Exists) return qe_one_var(pool, g.var, std::move(*g.left));
    auto r = qe_one_var(pool, g.var, Formula::to_nnf(Formula::not_(std::move(*g.left))));
    if (!r) return r;
    return Decision{!r->truth, std::nullopt};
}

CadResult<Decision> qe_one_var(const ExprPool& pool, ExprId var, Formula body) {
    for (ExprId s : Formula::collect_symbols(body, pool))
        if (s != var)
            return std::unexpected(CadError::cad(
                "quantifier-free body may only reference the bound variable (constants allowed)"));
    auto atoms = collect_qf_atoms(pool, body);
    if (!atoms) return std::unexpected(atoms.error());
    auto us = atom_unipolys(pool, *atoms, var);
    if (!us) return std::unexpected(us.error());
    auto c = combined_checked(*us, var);
    if (!c) return std::unexpected(c.error());
    mpq_class R = 1;
    if (c->degree() >= 1) {
        std::vector<mpz_class> co = c->integer_coefficients();
        mpz_class sum = 0;
        for (std::size_t i = 0; i + 1 < co.size(); ++i) sum += abs(co[i]);
        R = mpq_class(sum, abs(co.back()));
        R.canonicalize();
        R += 2;
    }
    auto roots = isolate(*c);
    if (!roots) return std::unexpected(roots.error());
    // Samples: a point in every open cell of the line, and every rational
    // root itself; the irrational roots are decided exactly below.
    auto between = between_roots(*c, *roots);
    if (!between) return std::unexpected(between.error());
    std::set<mpq_class> samples(between->begin(), between->end());
    std::vector<mpq_class> candidates{-R};
    for (const auto& iv : *roots) {
        candidates.push_back(iv.lo);
        candidates.push_back(iv.hi);
        if (iv.lo == iv.hi) samples.insert(iv.lo);
    }
    candidates.push_back(R);
    // A rational root the isolation left inside a proper interval is a
    // sample too, so a rational witness is found whenever one exists.
    std::vector<bool> rational_root(roots->size(), false);
    for (std::size_t i = 0; i < roots->size(); ++i) {
        const RootInterval& iv = (*roots)[i];
        if (iv.lo == iv.hi) continue;
        if (auto r = rational_root_in(*c, iv)) {
            samples.insert(*r);
            rational_root[i] = true;
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (std::size_t i = 0; i + 1 < candidates.size(); ++i)
        samples.insert(rational_midpoint(candidates[i], candidates[i + 1]));
    AtomPolys polys(pool, var);
    for (const auto& v : samples) {
        auto t = eval_with(polys, body, v);
        if (!t) return std::unexpected(t.error());
        if (*t) return Decision{true, std::pair{var, v}};
    }
    // Only irrational points are left: the body holds there, but no
    // rational satisfies it, so the sentence is true without a witness.
    for (std::size_t i = 0; i < roots->size(); ++i) {
        const RootInterval& iv = (*roots)[i];
        if (iv.lo == iv.hi || rational_root[i]) continue;
        auto t = refine_with(polys, body, iv, *c);
        if (!t) return std::unexpected(t.error());
        if (*t) return Decision{true, std::nullopt};
    }
    return Decision{false, std::nullopt};
}

}  // namespace quenlith::real
