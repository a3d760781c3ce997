// The identities of exp, the trigonometric and hyperbolic functions, log
// and gamma: how a function atom reads through the atoms of the identities.

#include "zero/state.hpp"

#include <algorithm>

#include "kernel/views.hpp"
#include "zero/pole_arguments.hpp"

namespace quenlith::zero {

// The reading of a function atom under the identities, nothing when none
// applies or a bound is passed (the atom then stays as it is).
const Identity* ZeroState::identity_of(ExprId atom) {
    return readings.of(atom, [&] { return build_identity(atom); });
}

std::optional<Identity> ZeroState::build_identity(ExprId atom) {
    if (is_virtual(atom)) return std::nullopt;
    if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(atom))) return power_identity(*pw);
    const auto* f = std::get_if<kernel::Func>(&pool.node(atom));
    if (f == nullptr || f->args.size() != 1) return std::nullopt;
    using H = kernel::Head;
    const H head = pool.head(atom);
    const ExprId u = f->args[0];
    Identity id;
    if (head == H::Gamma) return gamma_identity(u);
    if (head == H::Log) {
        auto v = as_number(u);
        if (!v || sgn(*v) <= 0 || *v == 1 || rational_bits(*v) > kMaxZeroLogSplitBits) return std::nullopt;
        id.kind = Identity::Kind::Log;
        for (int side = 0; side < 2; ++side) {
            const mpz_class& m = side == 0 ? v->get_num() : v->get_den();
            if (m == 1) continue;
            const std::int64_t sign = side == 0 ? 1 : -1;
            SmallFactors split = small_factors(m);
            for (const auto& [p, e] : split.primes)
                id.parts.push_back({sign * static_cast<std::int64_t>(e), {}, 1, log_atom(mpz_class(p))});
            if (split.cofactor != 1) id.parts.push_back({sign, {}, 1, log_atom(split.cofactor)});
        }
        return id;
    }
    const bool hyperbolic = kernel::HeadSet{H::Sinh, H::Cosh, H::Tanh}.contains(head);
    const bool trig = kernel::HeadSet{H::Sin, H::Cos, H::Tan}.contains(head);
    if (head != H::Exp && !hyperbolic && !trig) return std::nullopt;
    auto terms = linear_terms(u, trig ? kMaxZeroTrigTerms : kMaxZeroExpTerms);
    if (!terms) return std::nullopt;
    reduce_argument_terms(*terms);
    id.kind = head == H::Exp    ? Identity::Kind::Exp
              : head == H::Sinh ? Identity::Kind::Sinh
              : head == H::Cosh ? Identity::Kind::Cosh
              : head == H::Tanh ? Identity::Kind::Tanh
              : head == H::Sin  ? Identity::Kind::Sin
              : head == H::Cos  ? Identity::Kind::Cos
                                : Identity::Kind::Tan;
    const mpz_class max_multiple = trig ? kMaxZeroTrigMultiple : kMaxZeroPowExponent;
    for (const auto& [c, mono] : *terms) {
        const auto* g = mono.size() == 1 ? std::get_if<kernel::Func>(&pool.node(mono[0])) : nullptr;
        const H g_head = g != nullptr ? pool.head(mono[0]) : H::Other;
        // Multiples of pi read by their turns, whatever their size: only
        // the parity of k in k·pi/2 counts, so tan(10^400·acos(0)) is 0.
        {
            Identity::Part part;
            part.mono = mono;
            if (trig && (g_head == H::Acos || g_head == H::Asin)) {
                // cos(acos(v)) and cos(asin(v)) read as values of v, which
                // an atom of its own would not be tied to; whole quarter
                // turns, the only way to write pi, read as their values.
                part.quarter = quarter_turns(mono[0], c);
                if (part.quarter >= 0) {
                    part.mono.clear();
                    id.parts.push_back(std::move(part));
                    continue;
                }
                // Other rational multiples of pi, as pi/4 = acos(0)/2, read
                // through a unit root; past its bound they are angles of
                // their own.
                if (auto turns = pi_multiple(mono[0], c); turns && set_turn(part, *turns, true)) {
                    id.parts.push_back(std::move(part));
                    continue;
                }
                auto v = as_number(g->args[0]);
                if (g_head != H::Acos || !v || sgn(*v) != 0) return std::nullopt;
            } else if (!trig) {
                if (auto q = imaginary_quarter_turns(mono, c); q >= 0) {
                    // exp(i·q·pi/2) is i^q.
                    part.quarter = q;
                    part.mono.clear();
                    id.parts.push_back(std::move(part));
                    continue;
                }
                if (mono.size() == 2 && g_head != H::Log) {
                    // exp(i·t) for a rational multiple t of pi that is no
                    // quarter turn.
                    for (int k = 0; k < 2; ++k) {
                        if (!pool.is_imaginary_unit(mono[k]) || pool.is_imaginary_unit(mono[1 - k])) continue;
                        if (auto turns = pi_multiple(mono[1 - k], c); turns && set_turn(part, *turns, false)) break;
                    }
                    if (part.turn_den != 0) {
                        id.parts.push_back(std::move(part));
                        continue;
                    }
                }
            }
        }
        const mpz_class& n = c.get_num();
        if (abs(n) > max_multiple || c.get_den() > kMaxZeroPowExponent) return std::nullopt;
        const auto den = static_cast<std::uint32_t>(c.get_den().get_ui());
        Identity::Part part;
        part.n = n.get_si();
        part.mono = mono;
        part.den = den;
        if (!trig && g_head == H::Log && g->args.size() == 1) {
            // exp(n·log(v)/d) = (v^(1/d))^n wherever log(v) is defined, v^(1/d)
            // being the principal root: the atom of the power itself.
            part.is_power = true;
            part.power_of =
                den == 1 ? g->args[0] : pool.pow(g->args[0], pool.rational(1, static_cast<std::int32_t>(den)));
        }
        if (!part.is_power && abs(n) <= kMaxZeroTrigMultiple) {
            // Asked of the factors, not of a node of the pool: a pool
            // without the imaginary unit would gain it.
            auto is_i = [&](ExprId f) { return pool.is_imaginary_unit(f); };
            if (std::count_if(mono.begin(), mono.end(), is_i) == 1) {
                part.imaginary = true;
                part.real = mono;
                part.real.erase(std::find_if(part.real.begin(), part.real.end(), is_i));
            }
        }
        id.parts.push_back(std::move(part));
    }
    const auto imaginary = std::count_if(id.parts.begin(), id.parts.end(), [](const Identity::Part& p) {
        return p.imaginary;
    });
    if (static_cast<std::size_t>(imaginary) > kMaxZeroEulerTerms)
        for (Identity::Part& part : id.parts) part.imaginary = false;
    // An argument whose terms cancel is 0: no quarter turn.
    if (id.parts.empty()) {
        Identity::Part zero;
        zero.quarter = 0;
        id.parts.push_back(std::move(zero));
    }
    return id;
}

// c·t as a rational multiple of pi when t is acos or asin of -1, 0 or 1.
std::optional<mpq_class> ZeroState::pi_multiple(ExprId t, const mpq_class& c) const {
    const auto* g = std::get_if<kernel::Func>(&pool.node(t));
    const kernel::Head h = pool.head(t);
    if (g == nullptr || g->args.size() != 1 || (h != kernel::Head::Acos && h != kernel::Head::Asin))
        return std::nullopt;
    auto v = as_number(g->args[0]);
    if (!v || v->get_den() != 1 || abs(*v) > 1) return std::nullopt;
    mpq_class r = c * (h == kernel::Head::Acos ? 1 - *v : *v) / 2;
    r.canonicalize();
    return r;
}

// The part as turns·pi through the unit root of its denominator, the one
// atom a root of -1 of that order is, when that is within its bound; `even`
// doubles an odd denominator, so that i is a power of the root.
bool ZeroState::set_turn(Identity::Part& part, const mpq_class& turns, bool even) {
    mpz_class den = turns.get_den(), num = turns.get_num();
    if (even && mpz_odd_p(den.get_mpz_t())) {
        den *= 2;
        num *= 2;
    }
    if (den > kMaxZeroTurnDenominator) return false;
    // e^(i·pi·num/den) repeats with period 2·den in num.
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), num.get_mpz_t(), mpz_class(2 * den).get_mpz_t());
    part.turn = r.get_si();
    part.turn_den = static_cast<std::uint32_t>(den.get_ui());
    part.mono.clear();
    part.imaginary = false;
    part.real.clear();
    return true;
}

// The terms of an argument that hold a factor other than a symbol or its
// power, but for the multiples of acos(0) and i·acos(0) that the quarter
// turns read, are read with the rational terms in the normal form under the
// identities, when there are two or more of them, or one beside plain terms
// or a rational one (which it may cancel, as y·cos(pi/3) - y/2 does, and
// which are read with it then): when that holds no atom of the identities
// and no more terms, it takes their place, so that log(4) - 2·log(2),
// exp(1/2)^2 - exp(1) or sin(x)^2 + cos(x)^2 - 1 inside sin, cos, tan or
// exp is 0 there too, as it is outside. Where that reading fails on a bound
// the terms stay; a value it finds undefined leaves the function without
// one.
void ZeroState::reduce_argument_terms(std::vector<LinearTerm>& terms) {
    if (readings.nested() >= kMaxZeroNestedReadings) return;
    // Asked of the node, not by building acos(0): the pool gains nothing.
    auto half_pi = [&](ExprId f) {
        auto a = kernel::unary_func_arg(pool, f, kernel::Head::Acos);
        if (!a) return false;
        auto v = as_number(*a);
        return v && sgn(*v) == 0;
    };
    auto quarter_like = [&](const std::vector<ExprId>& mono) {
        if (mono.size() == 1) return half_pi(mono[0]) || pool.is_imaginary_unit(mono[0]);
        return mono.size() == 2 && ((half_pi(mono[0]) && pool.is_imaginary_unit(mono[1])) ||
                                    (half_pi(mono[1]) && pool.is_imaginary_unit(mono[0])));
    };
    auto plain = [&](ExprId f) {
        if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(f)))
            return pool.tag(pw->base) == Tag::Symbol && pool.tag(pw->exp) == Tag::Integer;
        return pool.tag(f) == Tag::Symbol;
    };
    std::vector<LinearTerm> kept, read, plain_terms;
    int candidates = 0;
    for (LinearTerm& t : terms) {
        const bool candidate =
            !t.mono.empty() && !quarter_like(t.mono) && !std::all_of(t.mono.begin(), t.mono.end(), plain);
        candidates += candidate;
        if (candidate || t.mono.empty()) read.push_back(std::move(t));
        else if (quarter_like(t.mono)) kept.push_back(std::move(t));
        else plain_terms.push_back(std::move(t));
    }
    // One such term may cancel against the plain ones and the rational
    // constant, as y·cos(pi/3) - y/2 does; they are read with it.
    if (candidates == 1) {
        read.insert(read.end(), std::make_move_iterator(plain_terms.begin()),
                    std::make_move_iterator(plain_terms.end()));
    } else {
        kept.insert(kept.end(), std::make_move_iterator(plain_terms.begin()),
                    std::make_move_iterator(plain_terms.end()));
    }
    auto restore = [&] {
        terms = std::move(kept);
        terms.insert(terms.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    };
    // One such term alone does not cancel: the reading, and the nodes its
    // normal form would make, are spared.
    if (candidates == 0 || read.size() < 2) {
        restore();
        return;
    }
    std::vector<ExprId> parts;
    for (const LinearTerm& t : read) {
        std::vector<ExprId> factors = t.mono;
        if (t.c != 1) factors.push_back(pool.number(t.c));
        parts.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
    }
    const ExprId sum = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    readings.enter_nested();
    const std::expected<std::optional<ExprId>, GiveUp> reduced = attempt([&] {
        prepare(sum);
        Context c(*this, sum, true);
        return c.plain_expr(c.value_of(sum));
    });
    readings.leave_nested();
    if (!reduced.has_value()) {
        // A division by zero in the arguments leaves the whole decision
        // without a value, as it would have outside the nested reading.
        if (reduced.error().undefined) throw reduced.error();
        restore();
        return;
    }
    std::optional<std::vector<LinearTerm>> now;
    if (*reduced) now = linear_terms(canonical(**reduced), read.size());
    if (!now) {
        restore();
        return;
    }
    terms = std::move(kept);
    for (LinearTerm& t : *now)
        if (sgn(t.c) != 0) terms.push_back(std::move(t));
}

// k with f(v) = k·acos(0) = k·pi/2 for the rationals v where the
// inverse function f has a rational multiple of pi as its value, other
// than 0 and acos(0) itself.
std::optional<mpq_class> ZeroState::multiple_of_acos0(kernel::Head f, const mpq_class& v) {
    const mpq_class half(1, 2);
    if (f == kernel::Head::Acos) {
        if (v == -1) return mpq_class(2);
        if (v == half) return mpq_class(2, 3);
        if (v == -half) return mpq_class(4, 3);
    } else if (f == kernel::Head::Asin) {
        if (abs(v) == 1) return mpq_class(sgn(v));
        if (abs(v) == half) return mpq_class(sgn(v), 3);
    } else if (f == kernel::Head::Atan) {
        if (abs(v) == 1) return mpq_class(sgn(v), 2);
    }
    return std::nullopt;
}

// c·t as a whole number of quarter turns modulo 4 when t is acos or
// asin of -1, 0 or 1 (pi, pi/2, 0 or -pi/2); -1 otherwise.
int ZeroState::quarter_turns(ExprId t, const mpq_class& c) const {
    const auto* g = std::get_if<kernel::Func>(&pool.node(t));
    const kernel::Head h = pool.head(t);
    if (g == nullptr || g->args.size() != 1 || (h != kernel::Head::Acos && h != kernel::Head::Asin)) return -1;
    auto v = as_number(g->args[0]);
    if (!v || v->get_den() != 1 || abs(*v) > 1) return -1;
    // acos(v) = (1 - v)·pi/2, asin(v) = v·pi/2 at these v.
    const mpq_class turns = c * (h == kernel::Head::Acos ? 1 - *v : *v);
    if (turns.get_den() != 1) return -1;
    mpz_class q;
    mpz_fdiv_r_ui(q.get_mpz_t(), turns.get_num_mpz_t(), 4);
    return static_cast<int>(q.get_si());
}

// The quarter turns of a term i·c·t of an exp; -1 when it is none.
int ZeroState::imaginary_quarter_turns(const std::vector<ExprId>& mono, const mpq_class& c) const {
    if (mono.size() != 2) return -1;
    for (int k = 0; k < 2; ++k)
        if (pool.is_imaginary_unit(mono[k]) && !pool.is_imaginary_unit(mono[1 - k]))
            return quarter_turns(mono[1 - k], c);
    return -1;
}

// b^u for a positive rational b is exp(u·log(b)) by the principal value,
// so that 2^(n+1) is 2·2^n.
std::optional<Identity> ZeroState::power_identity(const kernel::Pow& pw) {
    auto b = as_number(pw.base);
    if (!b || sgn(*b) <= 0 || *b == 1 || as_number(pw.exp) || pool.tag(pw.exp) == Tag::Float) return std::nullopt;
    auto terms = linear_terms(pw.exp, kMaxZeroExpTerms);
    if (!terms) return std::nullopt;
    Identity id;
    id.kind = Identity::Kind::Exp;
    for (auto& [c, mono] : *terms) {
        if (abs(c.get_num()) > kMaxZeroPowExponent || c.get_den() > kMaxZeroPowExponent) return std::nullopt;
        Identity::Part part;
        part.n = c.get_num().get_si();
        part.den = static_cast<std::uint32_t>(c.get_den().get_ui());
        if (mono.empty() && part.den == 1) {
            part.is_power = true;
            part.power_of = pw.base;
        }
        mono.insert(std::lower_bound(mono.begin(), mono.end(), pw.base), pw.base);
        part.mono = std::move(mono);
        id.parts.push_back(std::move(part));
    }
    return id;
}

// gamma(u) with u = v + n, n the integer part of u's rational constant,
// so that every gamma whose argument differs from u by an integer reads
// through the one atom gamma(v). An argument that is a nonpositive
// integer is a pole and stays as it is.
std::optional<Identity> ZeroState::gamma_identity(ExprId u) {
    std::optional<mpq_class> c = as_number(u);
    const bool constant = c.has_value();
    std::vector<ExprId> terms;
    if (!c) {
        c = mpq_class(0);
        const auto* s = std::get_if<kernel::Add>(&pool.node(u));
        if (s == nullptr) terms.push_back(u);
        else
            for (ExprId t : s->terms) {
                if (auto v = as_number(t)) *c += *v;
                else terms.push_back(t);
            }
        std::sort(terms.begin(), terms.end());
    }
    mpz_class n;
    mpz_fdiv_q(n.get_mpz_t(), c->get_num_mpz_t(), c->get_den_mpz_t());
    mpq_class shift = *c - n;
    // A constant integer reads through gamma(1) = 1; gamma(0) is a pole.
    const bool one = constant && c->get_den() == 1;
    if (one) {
        if (n <= 0) return std::nullopt;
        n -= 1;
    }
    if (abs(n) > kMaxZeroGammaShift) return std::nullopt;
    Identity id;
    id.kind = Identity::Kind::Gamma;
    Identity::Part part;
    part.n = n.get_si();
    part.power_of = u;
    part.a = one ? 0 : gamma_atom(std::move(terms), std::move(shift));
    id.parts.push_back(std::move(part));
    return id;
}

ExprId ZeroState::gamma_atom(std::vector<ExprId> terms, mpq_class shift) {
    auto key = std::make_pair(std::move(terms), std::move(shift));
    return readings.gamma_atom(std::move(key), [&](const std::pair<std::vector<ExprId>, mpq_class>& k) {
        count();
        AtomInfo info;
        info.kind = AtomInfo::Kind::Gamma;
        info.mono = k.first;
        info.shift = k.second;
        return new_virtual(std::move(info));
    });
}

// The terms i·θ of exps met so far as cos θ + i·sin θ where sin or
// cos of θ's term is met too (or every one of them, under `euler`), else
// as factors exp(i·θ): the atoms of the one stay unrelated to those of the
// other.
void ZeroState::Context::read_imaginary_terms(SafeHashSet<ExprId>& found, std::vector<ExprId>& stack) {
    for (const Identity::Part* part : imaginary_) {
        if (!every_euler_ && !terms_[1].contains(part->real)) {
            find_or_add(terms_[0], part->mono).emplace_back(part->n, part->den);
            parts_.emplace_back(false, part);
            kept_imaginary_exps_ = true;
            continue;
        }
        Identity::Part& angle = real_part(*part);
        euler_.emplace(part, &angle);
        find_or_add(terms_[1], angle.mono).emplace_back(angle.n, angle.den);
        parts_.emplace_back(true, &angle);
        add_atom(st_.pool.imaginary_unit(), found, stack);  // in the pool: the term holds it
    }
    imaginary_.clear();
}

// n·θ/den of a term i·n·θ/den, kept as long as the parts that point to it.
Identity::Part& ZeroState::Context::real_part(const Identity::Part& part) {
    Identity::Part& angle = angles_.emplace_back();
    angle.n = part.n;
    angle.mono = part.real;
    angle.den = part.den;
    return angle;
}

// One denominator for all the parts over one term and of one kind, so
// that exp(x/2)·exp(x/3) and exp(5x/6) are powers of exp(x/6), and
// sin(x/2) and cos(x) are read through sin(x/2) and cos(x/2); unless
// it or the multiples it makes pass their bounds.
void ZeroState::Context::share_denominators() {
    for (int trig = 0; trig < 2; ++trig) {
        shared_[trig].clear();
        for (const auto& [mono, parts] : terms_[trig]) {
            mpz_class l = 1;
            for (const auto& [n, den] : parts) mpz_lcm_ui(l.get_mpz_t(), l.get_mpz_t(), den);
            const mpz_class cap = trig ? kMaxZeroTrigMultiple : kMaxZeroPowExponent;
            bool fits = l <= kMaxZeroPowExponent;
            for (const auto& [n, den] : parts)
                if (fits && abs(mpz_class(static_cast<long>(n)) * (l / den)) > cap) fits = false;
            shared_[trig].emplace(std::vector<ExprId>(mono), fits ? static_cast<std::uint32_t>(l.get_ui()) : 0);
        }
    }
}

// The exp or sin atom of a part and the multiple of it the part is.
std::pair<ExprId, std::int64_t> ZeroState::Context::part_atom(bool trig, const Identity::Part& part) {
    std::uint32_t shared = shared_[trig].at(part.mono);
    std::uint32_t den = shared != 0 ? shared : part.den;
    ExprId atom = st_.function_atom(trig ? AtomInfo::Kind::Sin : AtomInfo::Kind::Exp, part.mono, den);
    return {atom, part.n * static_cast<std::int64_t>(den / part.den)};
}

const RatFn& ZeroState::Context::identity_value(ExprId atom, const Identity& ident) {
    if (auto it = identity_values_.find(atom); it != identity_values_.end()) return it->second;
    RatFn v = compute_identity(ident);
    return identity_values_.emplace(atom, std::move(v)).first->second;
}

RatFn ZeroState::Context::compute_identity(const Identity& ident) {
    using K = Identity::Kind;
    if (ident.kind == K::Log) {
        RatFn acc = constant(0);
        for (const Identity::Part& part : ident.parts)
            acc = add(acc, mul(constant(mpq_class(part.n)), atom_power(part.a, 1)));
        return acc;
    }
    if (ident.kind == K::Gamma) {
        const Identity::Part& part = ident.parts.front();
        const RatFn v = add(value_of(part.power_of), constant(mpq_class(-part.n)));
        // An argument that the identities make an integer is a pole
        // or a factorial, whatever its plain reading: gamma(v) of
        // v = 0 times the factor v would read a pole as 0.
        if (is_const(v.num) && is_const(v.den)) {
            flint::FlintInteger a, b;
            fmpz_mpoly_get_fmpz(a.raw(), v.num.raw(), ctx_->raw());
            fmpz_mpoly_get_fmpz(b.raw(), v.den.raw(), ctx_->raw());
            mpq_class u(fmpz_value(a.raw()), fmpz_value(b.raw()));
            u.canonicalize();
            u += part.n;
            if (u.get_den() == 1) {
                if (is_gamma_pole(u)) throw GiveUp{true};
                if (u > kMaxZeroGammaShift + 1) throw GiveUp{};
                mpz_class f;
                mpz_fac_ui(f.get_mpz_t(), u.get_num().get_ui() - 1);
                return constant(mpq_class(f));
            }
        }
        const std::int64_t m = part.n < 0 ? -part.n : part.n;
        RatFn factors = constant(1);
        for (std::int64_t j = 0; j < m; ++j) {
            st_.count();
            factors = mul(factors, add(v, constant(mpq_class(part.n > 0 ? j : -(j + 1)))));
        }
        RatFn base = part.a != 0 ? atom_power(part.a, 1) : constant(1);
        if (part.n > 0) return mul(base, factors);
        divisors_.push_back(poly_copy(factors.num));
        return mul(base, power(factors, -1));
    }
    if (ident.kind == K::Sin || ident.kind == K::Cos || ident.kind == K::Tan) {
        std::optional<std::pair<RatFn, RatFn>> sum;  // sin and cos of the parts so far
        for (const Identity::Part& part : ident.parts) {
            auto [s, c] = sin_cos(part);
            if (!sum) {
                sum.emplace(std::move(s), std::move(c));
                continue;
            }
            RatFn ns = add(mul(sum->first, c), mul(sum->second, s));
            RatFn nc = add(mul(sum->second, c), neg(mul(sum->first, s)));
            sum.emplace(std::move(ns), std::move(nc));
        }
        if (!sum) throw Panic("zero decision: a trigonometric identity without parts");
        if (ident.kind == K::Sin) return std::move(sum->first);
        if (ident.kind == K::Cos) return std::move(sum->second);
        divisors_.push_back(poly_copy(sum->second.num));
        return mul(sum->first, power(sum->second, -1));
    }
    RatFn x = constant(1);
    for (const Identity::Part& part : ident.parts) {
        if (part.is_power) {
            // exp(n·log(v)) is v^n where v is not 0: at 0 it has no value.
            RatFn b = value_of(part.power_of);
            if (is_zero(b.num)) throw GiveUp{true};
            add_divisor(part.power_of, b.num);
            x = mul(x, power(b, part.n));
        } else if (part.quarter >= 0) {
            if (part.quarter >= 2) x = neg(x);
            if (part.quarter % 2 == 1) x = mul(x, atom_power(st_.pool.imaginary_unit(), 1));
        } else if (part.turn_den != 0) {
            x = mul(x, atom_power(st_.unit_root(part.turn_den), part.turn));
        } else if (auto it = euler_.find(&part); it != euler_.end()) {
            auto [s, c] = sin_cos(*it->second);
            x = mul(x, add(c, mul(atom_power(st_.pool.imaginary_unit(), 1), s)));
        } else {
            auto [exp_atom, n] = part_atom(false, part);
            x = mul(x, atom_power(exp_atom, n));
        }
    }
    if (ident.kind == K::Exp) return x;
    RatFn inv = power(x, -1);
    if (ident.kind == K::Sinh) return mul(constant(mpq_class(1, 2)), add(x, neg(inv)));
    if (ident.kind == K::Cosh) return mul(constant(mpq_class(1, 2)), add(x, inv));
    RatFn d = add(x, inv);
    divisors_.push_back(poly_copy(d.num));
    return mul(add(x, neg(inv)), power(d, -1));
}

// sin and cos of the multiple n·θ a trigonometric part is, by the
// addition formulas over the atoms of θ.
std::pair<RatFn, RatFn> ZeroState::Context::sin_cos(const Identity::Part& part) {
    st_.count();
    if (part.quarter >= 0) {
        static constexpr int kSin[4] = {0, 1, 0, -1}, kCos[4] = {1, 0, -1, 0};
        return {constant(kSin[part.quarter]), constant(kCos[part.quarter])};
    }
    if (part.turn_den != 0) {
        // With w = e^(i·pi/D), D even, and i = w^(D/2): cos = (w^t + w^-t)/2
        // and sin = (w^t - w^-t)/(2i), every power taken modulo w^(2D) = 1.
        const ExprId w = st_.unit_root(part.turn_den);
        const std::int64_t period = 2 * static_cast<std::int64_t>(part.turn_den), half = part.turn_den / 2;
        auto wp = [&](std::int64_t k) { return atom_power(w, ((k % period) + period) % period); };
        RatFn halfc = constant(mpq_class(1, 2));
        RatFn s = mul(halfc, add(wp(part.turn - half), neg(wp(-part.turn - half))));
        return {std::move(s), mul(halfc, add(wp(part.turn), wp(-part.turn)))};
    }
    if (auto it = hyperbolic_.find(&part); it != hyperbolic_.end()) {
        // sin(i·θ) = i·(e^θ - e^-θ)/2 and cos(i·θ) = (e^θ + e^-θ)/2.
        auto [exp_atom, n] = part_atom(false, *it->second);
        RatFn x = atom_power(exp_atom, n), inv = atom_power(exp_atom, -n);
        RatFn half = constant(mpq_class(1, 2));
        RatFn s = mul(mul(half, atom_power(st_.pool.imaginary_unit(), 1)), add(x, neg(inv)));
        return {std::move(s), mul(half, add(x, inv))};
    }
    auto [sin_atom, n] = part_atom(true, part);
    RatFn s1 = atom_power(sin_atom, 1), c1 = atom_power(st_.atoms.info(sin_atom).partner, 1);
    RatFn s = copy(s1), c = copy(c1);
    const std::int64_t m = n < 0 ? -n : n;
    for (std::int64_t k = 1; k < m; ++k) {
        RatFn next = add(mul(s1, c), mul(c1, s));
        c = add(mul(c1, c), neg(mul(s1, s)));
        s = std::move(next);
    }
    if (n < 0) s = neg(s);
    return {std::move(s), std::move(c)};
}

}  // namespace quenlith::zero
