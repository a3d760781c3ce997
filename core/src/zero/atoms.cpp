// Atoms and their relations: the nodes of the pool read into numbers,
// atoms and rewrites, their canonical expressions, and the atoms of one
// normal form.

#include "zero/state.hpp"

#include <algorithm>

#include "kernel/views.hpp"
#include "zero/pole_arguments.hpp"

namespace quenlith::zero {

namespace detail {

// Functions whose value at 0 is 0, and those whose value there is 1.
bool vanishes_at_zero(kernel::Head f) {
    using H = kernel::Head;
    return kernel::HeadSet{H::Sin, H::Tan, H::Sinh, H::Tanh, H::Asin, H::Atan, H::Erf, H::Abs, H::Sign}.contains(f);
}
bool is_one_at_zero(kernel::Head f) {
    using H = kernel::Head;
    return kernel::HeadSet{H::Cos, H::Cosh, H::Exp, H::Erfc}.contains(f);
}

}  // namespace detail

ExprId ZeroState::new_virtual(AtomInfo info) {
    auto id = atoms.add_virtual(std::move(info), pool.len());
    if (!id) throw GiveUp{};
    return *id;
}

// exp, sin or cos of mono/den; sin and exp(mono/den), den > 1, after
// the atom they are tied to.
ExprId ZeroState::function_atom(AtomInfo::Kind kind, const std::vector<ExprId>& mono, std::uint32_t den) {
    std::vector<std::uint32_t> key{static_cast<std::uint32_t>(kind), den};
    key.insert(key.end(), mono.begin(), mono.end());
    return readings.function_atom(std::move(key), [&](const std::vector<std::uint32_t>&) {
        count();
        AtomInfo info;
        info.kind = kind;
        info.mono = mono;
        info.den = den;
        if (kind == AtomInfo::Kind::Sin) {
            info.partner = function_atom(AtomInfo::Kind::Cos, mono, den);
            info.root = 2;
        } else if (kind == AtomInfo::Kind::Exp && den > 1) {
            // exp(log(v)/den)^den is v itself.
            const auto* g = mono.size() == 1 ? std::get_if<kernel::Func>(&pool.node(mono[0])) : nullptr;
            if (g != nullptr && pool.head(mono[0]) == kernel::Head::Log && g->args.size() == 1) info.base = g->args[0];
            else if (mono.size() == 1 && as_number(mono[0])) info.base = mono[0];
            else info.partner = function_atom(AtomInfo::Kind::Exp, mono, 1);
            info.root = den;
        }
        return new_virtual(std::move(info));
    });
}

ExprId ZeroState::log_atom(const mpz_class& m) {
    return readings.log_atom(m, [&](const mpz_class&) {
        count();
        AtomInfo info;
        info.kind = AtomInfo::Kind::Log;
        info.log_of = m;
        return new_virtual(std::move(info));
    });
}

// A canonical u as sum c·mono with rational c; nothing past max_terms.
std::optional<std::vector<ZeroState::LinearTerm>> ZeroState::linear_terms(ExprId u, std::size_t max_terms) const {
    std::vector<ExprId> terms;
    if (const auto* s = std::get_if<kernel::Add>(&pool.node(u))) terms.assign(s->terms.begin(), s->terms.end());
    else terms.push_back(u);
    if (terms.size() > max_terms) return std::nullopt;
    std::vector<LinearTerm> out;
    out.reserve(terms.size());
    for (ExprId term : terms) {
        LinearTerm lt{mpq_class(1), {}};
        if (auto v = as_number(term)) {
            lt.c = *v;
        } else if (const auto* m = std::get_if<kernel::Mul>(&pool.node(term))) {
            // A quotient is the product of its numerator, which may be
            // a product with a coefficient, and the inverse denominator.
            for (ExprId f : m->factors) {
                if (auto v = as_number(f)) {
                    lt.c *= *v;
                } else if (const auto* inner = std::get_if<kernel::Mul>(&pool.node(f))) {
                    for (ExprId g : inner->factors) {
                        if (auto w = as_number(g)) lt.c *= *w;
                        else lt.mono.push_back(g);
                    }
                } else {
                    lt.mono.push_back(f);
                }
            }
        } else {
            lt.mono.push_back(term);
        }
        std::sort(lt.mono.begin(), lt.mono.end());
        out.push_back(std::move(lt));
    }
    return out;
}

// f(u + j·pi·M) for f = sin or cos, an integer j and a product M of
// integer symbols (or their powers) as (-1)^M·f(u) for an odd j and f(u)
// for an even one, and tan(u + j·pi·M) as tan(u): tan has period pi. The
// turns the identities read are only those of constants, so that sin(pi·k)
// is 0 and cos(pi·(k + 1/2)) a zero of the cosine for every integer k.
// Nothing when the argument holds no such term.
std::optional<ExprId> ZeroState::shed_integer_turns(kernel::Head head, ExprId u) {
    auto terms = linear_terms(u, kMaxZeroTrigTerms);
    if (!terms) return std::nullopt;
    auto integer_symbol = [&](ExprId s) {
        const auto* sym = std::get_if<kernel::Symbol>(&pool.node(s));
        return sym != nullptr && sym->domain == kernel::Domain::Integer;
    };
    auto integer_valued = [&](ExprId f) {
        if (const auto* pw = std::get_if<kernel::Pow>(&pool.node(f))) {
            auto e = as_number(pw->exp);
            return integer_symbol(pw->base) && e && e->get_den() == 1 && sgn(*e) > 0;
        }
        return integer_symbol(f);
    };
    auto product = [&](std::vector<ExprId> factors) {
        return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
    };
    std::vector<ExprId> rest, odd;
    bool shed = false;
    for (const LinearTerm& t : *terms) {
        std::optional<mpq_class> turns;
        std::vector<ExprId> m;
        for (ExprId f : t.mono) {
            if (!turns)
                if ((turns = pi_multiple(f, t.c))) continue;
            m.push_back(f);
        }
        if (turns && turns->get_den() == 1 && !m.empty() && std::all_of(m.begin(), m.end(), integer_valued)) {
            shed = true;
            if (mpz_odd_p(turns->get_num_mpz_t()) != 0) odd.push_back(product(std::move(m)));
            continue;
        }
        std::vector<ExprId> factors = t.mono;
        if (t.c != 1 || factors.empty()) factors.push_back(pool.number(t.c));
        rest.push_back(product(std::move(factors)));
    }
    if (!shed) return std::nullopt;
    const ExprId arg = rest.empty() ? pool.integer(0) : rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
    const ExprId f = pool.func(head, {arg});
    if (head == kernel::Head::Tan || odd.empty()) return f;
    // A sign of its own for each term, so that cos(pi·(k + m)) is
    // (-1)^k·(-1)^m, the product the decision reads as one.
    std::vector<ExprId> factors;
    for (ExprId m : odd) factors.push_back(pool.pow(pool.integer(-1), m));
    factors.push_back(f);
    return pool.mul(std::move(factors));
}

ExprId ZeroState::register_atom(ExprId id, AtomInfo info) {
    atoms.add_node(id, info);
    return id;
}

// Reads every leaf below `root`, innermost first, so that a leaf's
// arguments find the leaves inside them already read.
void ZeroState::prepare(ExprId root) {
    if (atoms.prepared(root)) return;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> kids;
    while (!stack.empty()) {
        auto [id, expanded] = stack.back();
        if (atoms.prepared(id)) {
            stack.pop_back();
            continue;
        }
        Shape s = shape(id);
        if (!expanded) {
            count();
            stack.back().second = true;
            if (s == Shape::Number) continue;
            children(id, s, kids);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (!atoms.prepared(*it)) stack.push_back({*it, false});
            continue;
        }
        stack.pop_back();
        if (s == Shape::Leaf && atoms.leaf(id) == nullptr) atoms.set_leaf(id, read_leaf(id));
        atoms.mark_prepared(id);
    }
}

const Leaf& ZeroState::leaf(ExprId id) {
    if (const Leaf* l = atoms.leaf(id)) return *l;
    // Only nodes built by the decision itself arrive unread; they are
    // shallow over what is read already.
    prepare(id);
    const Leaf* l = atoms.leaf(id);
    if (l == nullptr) throw Panic("zero decision: leaf not read");
    return *l;
}

Leaf ZeroState::read_leaf(ExprId id) {
    const ExprData& d = pool.node(id);
    switch (kernel::tag_of(d)) {
        case Tag::Symbol: {
            if (id == pool.pos_infinity()) throw GiveUp{};
            if (pool.is_imaginary_unit(id)) return atom_leaf(unit_root(2));
            AtomInfo info;
            info.symbol = true;
            return atom_leaf(register_atom(id, info));
        }
        case Tag::Pow: {
            const auto& p = std::get<kernel::Pow>(d);
            return read_power(canonical(p.base), canonical(p.exp), p.exp);
        }
        case Tag::Func: {
            const auto& f = std::get<kernel::Func>(d);
            std::vector<ExprId> args;
            args.reserve(f.args.size());
            for (ExprId a : f.args) args.push_back(canonical(a));
            return read_func(pool.head(id), f.name, std::move(args));
        }
        default: return atom_leaf(register_atom(id, AtomInfo{}));  // opaque
    }
}

Leaf ZeroState::read_func(kernel::Head head, const std::string& name, std::vector<ExprId> args) {
    using H = kernel::Head;
    if (args.size() == 1) {
        if (head == H::Sqrt) {
            ExprId r = pool.pow(args[0], pool.rational(1, 2));
            prepare(r);
            return rewrite_leaf(r);
        }
        if (auto v = as_number(args[0])) {
            if (sgn(*v) == 0) {
                if (vanishes_at_zero(head)) return number_leaf(0);
                if (is_one_at_zero(head)) return number_leaf(1);
            }
            if (head == H::Log && *v == 1) return number_leaf(0);
            if (head == H::Abs) return number_leaf(abs(*v));
            if (head == H::Sign) return number_leaf(sgn(*v));
            if (head == H::Floor || head == H::Ceil) {
                mpz_class r;
                if (head == H::Floor) mpz_fdiv_q(r.get_mpz_t(), v->get_num_mpz_t(), v->get_den_mpz_t());
                else mpz_cdiv_q(r.get_mpz_t(), v->get_num_mpz_t(), v->get_den_mpz_t());
                return number_leaf(mpq_class(r));
            }
            // At a pole of the head table (log 0, atanh(1), K(1)) there is
            // no value to read.
            if (pole_at_rational(head, *v)) throw GiveUp{};
            // Halves round away from 0, as the double formula does.
            if (head == H::Round) {
                mpz_class r;
                mpq_class shifted = abs(*v) + mpq_class(1, 2);
                mpz_fdiv_q(r.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
                return number_leaf(mpq_class(sgn(*v) < 0 ? mpz_class(-r) : r));
            }
            if (head == H::Heaviside) return number_leaf(sgn(*v) > 0 ? mpq_class(1) : sgn(*v) < 0 ? mpq_class(0) : mpq_class(1, 2));
            if (head == H::Acos && *v == 1) return number_leaf(0);
            // pi, ±pi/2, ±pi/4, ±pi/3 and their kin as multiples of the
            // one atom acos(0), so that the multiples of them cancel and
            // whole quarter turns read as their values.
            if (auto k = multiple_of_acos0(head, *v)) {
                ExprId r = pool.mul({pool.number(*k), pool.func(kernel::Head::Acos, {pool.integer(0)})});
                prepare(r);
                return rewrite_leaf(r);
            }
            if (head == H::EllipticE && *v == 1) return number_leaf(1);
        }
        // exp(log(u)) is u wherever log(u) is defined, so only where u
        // is not 0; log(exp(c)) is c
        // for a real c only, so only for rationals.
        if (head == H::Exp) {
            if (auto u = kernel::unary_func_arg(pool, args[0], H::Log)) {
                Leaf l = rewrite_leaf(*u);
                l.nonzero = true;
                return l;
            }
        }
        // |c·e^(i·pi·k)·prod b^e| is c·prod b^e: a unit root has modulus 1.
        if (head == H::Abs) {
            if (auto polar = unit_polar(args[0])) {
                std::vector<ExprId> factors{pool.number(polar->c)};
                for (const auto& [rb, re] : polar->roots) factors.push_back(pool.pow(pool.number(rb), pool.number(re)));
                ExprId r = factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
                prepare(r);
                return rewrite_leaf(r);
            }
        }
        if (head == H::Log) {
            if (auto u = kernel::unary_func_arg(pool, args[0], H::Exp))
                if (auto c = as_number(*u)) return number_leaf(*c);
            // On the principal branch log(c·e^(i·pi·k)) = log(c) + i·pi·k
            // for c > 0 and k in (-1, 1]: log(-2) is log(2) + i·pi, and
            // log((-1)^(1/7)) is i·pi/7, no real number.
            if (auto polar = unit_polar(args[0]); polar && sgn(polar->k) != 0) {
                std::vector<ExprId> terms{pool.mul({pool.number(2 * polar->k), pool.imaginary_unit(),
                                                    pool.func(kernel::Head::Acos, {pool.integer(0)})})};
                if (polar->c != 1) terms.push_back(pool.func(kernel::Head::Log, {pool.number(polar->c)}));
                for (const auto& [rb, re] : polar->roots)
                    terms.push_back(pool.mul({pool.number(re), pool.func(kernel::Head::Log, {pool.number(rb)})}));
                ExprId r = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
                prepare(r);
                return rewrite_leaf(r);
            }
        }
        if (head == H::Sin || head == H::Cos || head == H::Tan) {
            if (auto r = shed_integer_turns(head, args[0])) {
                prepare(*r);
                return rewrite_leaf(*r);
            }
        }
        // cos(acos(u)) = sin(asin(u)) = u and cos(asin(u)) = sin(acos(u))
        // = (1 - u^2)^(1/2) on the principal branches, for every complex
        // u (acos(u) is pi/2 - asin(u)): the zeros of a cosine there (the
        // poles of tan) are decided.
        if (head == H::Cos || head == H::Sin) {
            const ExprData& a = pool.node(args[0]);
            const H inner = pool.head(args[0]);
            if (const auto* f = std::get_if<kernel::Func>(&a); f && f->args.size() == 1) {
                const bool inverse = inner == (head == H::Cos ? H::Acos : H::Asin);
                if (inverse) return rewrite_leaf(f->args[0]);
                if (inner == H::Asin || inner == H::Acos) {
                    ExprId u2 = pool.pow(f->args[0], pool.integer(2));
                    ExprId r = pool.pow(pool.add({pool.integer(1), pool.mul({pool.integer(-1), u2})}),
                                        pool.rational(1, 2));
                    prepare(r);
                    return rewrite_leaf(r);
                }
            }
        }
    }
    // E(phi, m), F(phi, m) and Pi(n, phi, m) integrate from 0 to phi, so
    // they are 0 at phi = 0 (they are odd in phi).
    if (args.size() == 2 && (head == H::EllipticE || head == H::EllipticF)) {
        if (auto phi = as_number(args[0]); phi && sgn(*phi) == 0) return number_leaf(0);
    }
    if (args.size() == 3 && head == H::EllipticPi) {
        if (auto phi = as_number(args[1]); phi && sgn(*phi) == 0) return number_leaf(0);
    }
    if (args.size() == 2) {
        auto a = as_number(args[0]), b = as_number(args[1]);
        if (a && b) {
            if (head == H::Min) return number_leaf(std::min(*a, *b));
            if (head == H::Max) return number_leaf(std::max(*a, *b));
            if (head == H::Atan2 && sgn(*a) == 0 && sgn(*b) > 0) return number_leaf(0);
        }
    }
    return atom_leaf(register_atom(pool.func_string(name, std::move(args)), AtomInfo{}));
}

// The expression every equal expression maps to.
ExprId ZeroState::canonical(ExprId e) {
    if (auto known = atoms.canonical(e)) return *known;
    ExprId r;
    Shape s = shape(e);
    if (s == Shape::Number) {
        r = pool.number(number_value(e));
    } else {
        prepare(e);
        const Leaf* l = s == Shape::Leaf ? &leaf(e) : nullptr;
        if (l && l->kind == Leaf::Kind::Number) {
            r = pool.number(l->value);
        } else if (l && l->kind == Leaf::Kind::AtomPow && l->power == 1) {
            r = l->atom;
        } else {
            Context c(*this, e, false);
            RatFn f = c.value_of(e);
            r = c.to_expr(f);
        }
    }
    atoms.set_canonical(e, r);
    return r;
}

// Under `identities` the function atoms read by their identities;
// canonical expressions are built without them, over atoms of the pool.
ZeroState::Context::Context(ZeroState& st, ExprId root, bool identities, bool euler)
    : st_(st), identities_(identities), every_euler_(euler) {
    collect(root);
    std::sort(order_.begin(), order_.end());
    for (std::size_t i = 0; i < order_.size(); ++i) index_.emplace(order_[i], i);
    ctx_ = FlintMPolyCtx::create(std::max<std::size_t>(order_.size(), 1));
    for (ExprId a : order_)
        if (st_.atoms.info(a).root != 0) radicals_.push_back(a);
    // Outer radicals first: substituting one can raise the degree of
    // the radicals inside its base, never the other way round.
    std::sort(radicals_.begin(), radicals_.end(),
              [&](ExprId a, ExprId b) { return st_.atoms.info(a).seq > st_.atoms.info(b).seq; });
}

// The atoms reached from root through the arithmetic, and those of the
// bases of the radicals among them.
void ZeroState::Context::collect(ExprId root) {
    SafeHashSet<ExprId> seen;
    SafeHashSet<ExprId> found;
    std::vector<ExprId> stack{root};
    std::vector<ExprId> kids;
    for (;;) {
        while (!stack.empty()) {
            ExprId id = stack.back();
            stack.pop_back();
            if (!seen.insert(id).second) continue;
            st_.count();
            Shape s = st_.shape(id);
            if (s == Shape::Number) continue;
            if (s == Shape::Arith) {
                st_.children(id, s, kids);
                for (ExprId k : kids) stack.push_back(k);
                continue;
            }
            const Leaf& l = st_.leaf(id);
            if (l.kind == Leaf::Kind::Rewrite) {
                stack.push_back(l.rewrite);
            } else if (l.kind == Leaf::Kind::AtomPow) {
                const Identity* ident = identities_ ? st_.identity_of(l.atom) : nullptr;
                if (ident == nullptr) {
                    add_atom(l.atom, found, stack);
                    continue;
                }
                st_.readings.set_used(true);
                const bool trig = is_trig(*ident);
                for (const Identity::Part& part : ident->parts) {
                    if (part.is_power) {
                        stack.push_back(part.power_of);
                    } else if (part.quarter >= 0) {
                        // The factor i^q of an exp; sin and cos of
                        // quarter turns are numbers.
                        if (!trig && part.quarter % 2 == 1)
                            add_atom(st_.pool.imaginary_unit(), found, stack);  // in the pool: the term holds it
                    } else if (part.turn_den != 0) {
                        add_atom(st_.unit_root(part.turn_den), found, stack);
                    } else if (ident->kind == Identity::Kind::Gamma) {
                        if (part.a != 0) add_atom(part.a, found, stack);
                        stack.push_back(part.power_of);
                    } else if (ident->kind == Identity::Kind::Log) {
                        add_atom(part.a, found, stack);
                    } else if (!trig && part.imaginary) {
                        imaginary_.push_back(&part);
                    } else if (part.imaginary) {
                        // sin and cos of i·θ through exp(θ), as sinh
                        // and cosh of θ are read.
                        Identity::Part& angle = real_part(part);
                        hyperbolic_.emplace(&part, &angle);
                        find_or_add(terms_[0], angle.mono).emplace_back(angle.n, angle.den);
                        parts_.emplace_back(false, &angle);
                        add_atom(st_.pool.imaginary_unit(), found, stack);  // in the pool: the term holds it
                    } else {
                        find_or_add(terms_[trig], part.mono).emplace_back(part.n, part.den);
                        parts_.emplace_back(trig, &part);
                    }
                }
            }
        }
        read_imaginary_terms(found, stack);
        if (parts_.size() == resolved_) return;
        // The atoms of the parts over their shared denominators; the
        // bases these tie to may hold more parts, which can change them.
        resolved_ = parts_.size();
        share_denominators();
        for (const auto& [trig, part] : parts_) add_atom(part_atom(trig, *part).first, found, stack);
    }
}

// The atom and what its relation ties it to.
void ZeroState::Context::add_atom(ExprId a, SafeHashSet<ExprId>& found, std::vector<ExprId>& stack) {
    if (!found.insert(a).second) return;
    order_.push_back(a);
    if (order_.size() > kMaxZeroAtoms) throw GiveUp{};
    const AtomInfo& info = st_.atoms.info(a);
    if (info.partner != 0) add_atom(info.partner, found, stack);
    else if (info.root != 0) stack.push_back(info.base);
}

}  // namespace quenlith::zero
