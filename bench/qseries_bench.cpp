// The core side of the composition and reversion rows of bench/fps_peers.py
// past the 1001 coefficients that Fps.compose and Fps.revert allow: exp∘sin
// and the reversion of sin x + x^2 to N terms on the core's series type,
// timed from the operands to the exact rational coefficients. Prints the
// median seconds of the runs, then the seconds of the operation alone and of
// the conversion to rationals of the last run, and a checksum of the result.
//
//   build/bench/bench/qseries_bench compose|revert N [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flint/qseries.hpp"

using quenlith::flint::QSeries;

namespace {

// The first n coefficients of exp (sin = false) or sin.
QSeries elementary(bool sin, long n) {
    std::vector<mpq_class> c(static_cast<std::size_t>(n));
    mpz_class f = 1;
    for (long k = 0; k < n; ++k) {
        if (k > 1) f *= k;
        if (!sin) c[k] = mpq_class(1, f);
        else if (k % 2 == 1) c[k] = mpq_class(k % 4 == 1 ? 1 : -1, f);
    }
    for (mpq_class& q : c) q.canonicalize();
    return QSeries::from_coefficients(c);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "compose") != 0 && std::strcmp(argv[1], "revert") != 0)) {
        std::fprintf(stderr, "usage: %s compose|revert N [RUNS]\n", argv[0]);
        return 2;
    }
    const bool compose = std::strcmp(argv[1], "compose") == 0;
    const long n = std::atol(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    if (n < 2 || n > 20000 || runs < 1) return 2;
    std::vector<double> total;
    double op = 0, convert = 0;
    std::size_t checksum = 0;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        QSeries s = elementary(true, n);
        QSeries out;
        if (compose) {
            QSeries e = elementary(false, n);
            const auto t1 = std::chrono::steady_clock::now();
            out = QSeries::compose(e, s, n);
            op = seconds_since(t1);
        } else {
            s = QSeries::add(s, QSeries::from_coefficients(std::vector<mpq_class>{0, 0, 1}));
            const auto t1 = std::chrono::steady_clock::now();
            out = QSeries::revert(s, n);
            op = seconds_since(t1);
        }
        const auto t2 = std::chrono::steady_clock::now();
        const std::vector<mpq_class> c = out.coefficients();
        convert = seconds_since(t2);
        total.push_back(seconds_since(t0));
        checksum = 0;
        for (const mpq_class& q : c) checksum = checksum * 31 + mpz_sizeinbase(q.get_den_mpz_t(), 2) + mpz_fdiv_ui(q.get_num_mpz_t(), 1000003);
    }
    std::sort(total.begin(), total.end());
    std::printf("%.6f %.6f %.6f %zu\n", total[total.size() / 2], op, convert, checksum);
    return 0;
}
