/*
 * Defines when two nodes count as the same node and computes a keyed hash that agrees with it.
 * Both look one level deep: children are compared and hashed as ids, so the two nodes must take
 * their ids from the same pool. Equality and hash have to change together, since a field hashed
 * but not compared could give equal nodes different hashes.
 */
#include "kernel/expr_data.hpp"

#include <cstring>

namespace quenlith::kernel {

bool float_node_eq(const Float& a, const Float& b) {
    // Precision is part of identity: 0.5 at 53 bits and 0.5 at 100 bits are different nodes.
    if (a.prec != b.prec) return false;
    bool an = a.value.is_nan(), bn = b.value.is_nan();
    // NaN equals NaN here, unlike in IEEE comparison; otherwise a NaN node could never be found
    // again.
    if (an || bn) return an && bn;
    // +0 and -0 are two values (atan2, 1/x and the printers tell them apart),
    // so they are two nodes.
    return mpfr_cmp(a.value.get(), b.value.get()) == 0 && mpfr_signbit(a.value.get()) == mpfr_signbit(b.value.get());
}

bool node_eq(const ExprData& a, const ExprData& b) {
    // Past this point both variants hold the same alternative, so the std::get calls on b cannot
    // throw.
    if (a.index() != b.index()) return false;
    switch (tag_of(a)) {
        case Tag::Symbol: {
            const auto& x = std::get<Symbol>(a);
            const auto& y = std::get<Symbol>(b);
            // The same name with another domain or commutativity is another symbol.
            return x.name == y.name && x.domain == y.domain && x.commutative == y.commutative;
        }
        case Tag::Integer: return std::get<Integer>(a).value == std::get<Integer>(b).value;
        case Tag::Rational: return std::get<Rational>(a).value == std::get<Rational>(b).value;
        case Tag::Float: return float_node_eq(std::get<Float>(a), std::get<Float>(b));
        // The lists compare in order, so terms {3, 5} and {5, 3} are different nodes; any sorting
        // has to come before this.
        case Tag::Add: return std::get<Add>(a).terms == std::get<Add>(b).terms;
        case Tag::Mul: return std::get<Mul>(a).factors == std::get<Mul>(b).factors;
        case Tag::Pow: {
            const auto& x = std::get<Pow>(a);
            const auto& y = std::get<Pow>(b);
            return x.base == y.base && x.exp == y.exp;
        }
        case Tag::Func: {
            const auto& x = std::get<Func>(a);
            const auto& y = std::get<Func>(b);
            return x.name == y.name && x.args == y.args;
        }
        case Tag::Piecewise: {
            const auto& x = std::get<Piecewise>(a);
            const auto& y = std::get<Piecewise>(b);
            return x.branches == y.branches && x.default_value == y.default_value;
        }
        case Tag::Predicate: {
            const auto& x = std::get<Predicate>(a);
            const auto& y = std::get<Predicate>(b);
            return x.kind == y.kind && x.args == y.args;
        }
        case Tag::Forall: {
            const auto& x = std::get<Forall>(a);
            const auto& y = std::get<Forall>(b);
            // The bound variable compares by id, so renaming it gives a different node.
            return x.var == y.var && x.body == y.body;
        }
        case Tag::Exists: {
            const auto& x = std::get<Exists>(a);
            const auto& y = std::get<Exists>(b);
            return x.var == y.var && x.body == y.body;
        }
        case Tag::BigO: return std::get<BigO>(a).arg == std::get<BigO>(b).arg;
        case Tag::RootSum: {
            const auto& x = std::get<RootSum>(a);
            const auto& y = std::get<RootSum>(b);
            return x.poly == y.poly && x.var == y.var && x.summand == y.summand;
        }
    }
    return false;
}

std::uint64_t node_hash(const ExprData& d, std::uint64_t key) {
    // The hasher takes the tag as its first word, which keeps apart kinds that feed the same
    // words, such as Forall and Exists with equal var and body.
    NodeHasher h(key, tag_of(d));
    switch (tag_of(d)) {
        case Tag::Symbol: {
            const auto& s = std::get<Symbol>(d);
            h.bytes(s.name);
            // The shift frees the low bit for the flag: a commutative Complex symbol gives 1 << 1
            // | 1 = 3.
            h.word(static_cast<std::uint64_t>(s.domain) << 1 | (s.commutative ? 1 : 0));
            break;
        }
        case Tag::Integer: h.mpz(std::get<Integer>(d).value.get_mpz_t()); break;
        case Tag::Rational: {
            const auto& q = std::get<Rational>(d).value;
            h.mpz(q.get_num_mpz_t());
            h.mpz(q.get_den_mpz_t());
            break;
        }
        case Tag::Float: {
            // Equal floats (NaNs of either sign) feed equal words.
            const auto& f = std::get<Float>(d);
            h.word(f.prec);
            mpfr_srcptr v = f.value.get();
            // NaN, zeros and infinities feed just a class word, as MPFR gives their significand no
            // meaning. The sign of a NaN is left out because equality ignores it, while both zeros
            // and both infinities get words of their own.
            if (mpfr_nan_p(v)) h.word(1);
            else if (mpfr_zero_p(v)) h.word(mpfr_signbit(v) ? 7 : 2);
            else if (mpfr_inf_p(v)) h.word(mpfr_signbit(v) ? 3 : 4);
            else {
                h.word(mpfr_signbit(v) ? 5 : 6);
                h.word(static_cast<std::uint64_t>(mpfr_get_exp(v)));
                // Rounds up to whole limbs: with 64-bit limbs, 53 bits take (53 + 63) / 64 = 1
                // limb and 65 bits take 2.
                std::size_t limbs = (mpfr_get_prec(v) + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
                // MPFR keeps significands normalized and the unused low bits of the lowest limb
                // zero, so equal values at one precision have equal limbs.
                for (std::size_t i = 0; i < limbs; ++i) h.word(v->_mpfr_d[i]);
            }
            break;
        }
        // ids() feeds the length and then the ids packed in pairs; code that hashes such a node
        // from its parts must feed the same sequence to find it.
        case Tag::Add: h.ids(std::get<Add>(d).terms); break;
        case Tag::Mul: h.ids(std::get<Mul>(d).factors); break;
        case Tag::Pow: h.word(std::get<Pow>(d).base); h.word(std::get<Pow>(d).exp); break;
        case Tag::Func: h.bytes(std::get<Func>(d).name); h.ids(std::get<Func>(d).args); break;
        case Tag::Piecewise: {
            const auto& p = std::get<Piecewise>(d);
            // The branch count goes first, so that lists of different lengths feed different
            // sequences.
            h.word(p.branches.size());
            for (auto [c, v] : p.branches) {
                h.word(c);
                h.word(v);
            }
            h.word(p.default_value);
            break;
        }
        case Tag::Predicate: {
            const auto& p = std::get<Predicate>(d);
            h.word(static_cast<std::uint64_t>(p.kind));
            h.ids(p.args);
            break;
        }
        case Tag::Forall: h.word(std::get<Forall>(d).var); h.word(std::get<Forall>(d).body); break;
        case Tag::Exists: h.word(std::get<Exists>(d).var); h.word(std::get<Exists>(d).body); break;
        case Tag::BigO: h.word(std::get<BigO>(d).arg); break;
        case Tag::RootSum: {
            const auto& r = std::get<RootSum>(d);
            h.word(r.poly);
            h.word(r.var);
            h.word(r.summand);
            break;
        }
    }
    return h.finish();
}

}  // namespace quenlith::kernel
