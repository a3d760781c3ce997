#pragma once

// The signs that the shapes of constants show, with no ball and no normal
// form: sign_by_shape (definedness.hpp) over a whole constant, and the step
// from the signs of a node's children to its own, which the walk for
// undefined values takes as it goes.

#include <gmpxx.h>

#include "kernel/pool.hpp"
#include "kernel/views.hpp"

namespace quenlith::zero::detail {

// The one-argument functions whose sign follows from that of their
// argument, and those whose argument is read as a rational.
bool sign_follows_argument(kernel::Head head);

// The sign of a one-argument function at a rational argument, 0 where it
// shows none: inside the head's real domain (kernel/heads.hpp), where it
// has one.
int sign_at_rational(kernel::Head head, const mpq_class& v);

// The sign of a node from those of its children, 0 where the shape shows
// none.
template <class SignOf>
int own_shape_sign(const kernel::ExprPool& pool, kernel::ExprId id, const kernel::ExprData& d, SignOf&& sign_of) {
    using kernel::Head;
    using kernel::Tag;
    switch (kernel::tag_of(d)) {
        case Tag::Integer: return sgn(std::get<kernel::Integer>(d).value);
        case Tag::Rational: return sgn(std::get<kernel::Rational>(d).value);
        case Tag::Add: {
            const auto& terms = std::get<kernel::Add>(d).terms;
            const int first = sign_of(terms[0]);
            for (kernel::ExprId t : terms)
                if (sign_of(t) != first) return 0;
            return first;
        }
        case Tag::Mul: {
            int s = 1;
            for (kernel::ExprId f : std::get<kernel::Mul>(d).factors) s *= sign_of(f);
            return s;
        }
        case Tag::Pow: {
            const auto& p = std::get<kernel::Pow>(d);
            const int base = sign_of(p.base);
            const auto* n = std::get_if<kernel::Integer>(&pool.node(p.exp));
            if (base > 0 && (n != nullptr || kernel::as_rational(pool, p.exp) || sign_of(p.exp) != 0)) return 1;
            if (base < 0 && n != nullptr) return mpz_even_p(n->value.get_mpz_t()) ? 1 : -1;
            return 0;
        }
        case Tag::Func: {
            const auto& f = std::get<kernel::Func>(d);
            const Head head = pool.head(id);
            if (f.args.size() != 1 || !sign_follows_argument(head)) return 0;
            const int a = sign_of(f.args[0]);
            switch (head) {
                case Head::Sqrt:
                case Head::Gamma: return a > 0 ? 1 : 0;
                case Head::Exp:
                case Head::Cosh:
                case Head::Abs:
                case Head::Erfc: return a != 0 ? 1 : 0;
                case Head::Atan:
                case Head::Sinh:
                case Head::Tanh:
                case Head::Asinh:
                case Head::Erf: return a;
                default: break;
            }
            auto v = kernel::as_rational(pool, f.args[0]);
            if (!v) return 0;
            return sign_at_rational(head, *v);
        }
        default: return 0;
    }
}

}  // namespace quenlith::zero::detail
