#include "integrate/risch/exp_case_sqrt.hpp"

namespace quenlith::integrate::risch {

std::optional<mpq_class> exact_rational_sqrt(const mpq_class& value) {
    mpq_class q = value;
    q.canonicalize();
    if (sgn(q) < 0) return std::nullopt;
    mpz_class s, t;
    mpz_sqrt(s.get_mpz_t(), q.get_num_mpz_t());
    mpz_sqrt(t.get_mpz_t(), q.get_den_mpz_t());
    if (s * s != q.get_num() || t * t != q.get_den()) return std::nullopt;
    mpq_class r(s, t);
    r.canonicalize();
    return r;
}

}  // namespace quenlith::integrate::risch
