// integrate_rational_over_k on degree-10 denominators over Q(√2), with
// fixed-seed numerators of degree 9 (no peer). Prints microseconds per call
// and whether the call answered.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "integrate/risch/k_rational_integrate.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInputs = 16;

// Q(t)/(t^2 - 2), with the modulus listed from the constant term up, so t plays √2. The static is
// built on first use and shared by every helper here.
const NumberField& field() {
    static const NumberField k(Rational{}, {mpq_class(-2), 0, 1});
    return k;
}

// The element a + b√2.
NfElem elem(long a, long b) { return field().reduce(NfElem{mpq_class(a), mpq_class(b)}); }

// Coefficients a + b√2 with a in -9..9 and b in -3..3. The leading one may be zero, so the trimmed
// degree can be less than deg.
KPoly random_numerator(std::mt19937_64& rng, int deg) {
    KPoly p;
    for (int i = 0; i <= deg; ++i)
        p.push_back(elem(static_cast<long>(rng() % 19) - 9, static_cast<long>(rng() % 7) - 3));
    return kpoly_trim(std::move(p));
}

KPoly power(const KPoly& p, int n) { return kpoly_pow(field(), p, static_cast<std::uint32_t>(n)); }

}  // namespace

int main() {
    const NumberField& k = field();
    // Describes the same √2 that generates k; the two have to agree.
    ConstantRadicals rad;
    rad.tag = ConstantRadicals::Tag::Sqrt;
    rad.d = 2;
    const KPoly a{elem(0, -1), elem(1, 0)};    // x − √2
    const KPoly b{elem(1, 1), elem(1, 0)};     // x + 1 + √2
    const KPoly q{elem(-2, 0), elem(0, 0), elem(1, 0)};  // x² − 2
    std::mt19937_64 rng(10);
    struct Case {
        const char* name;
        KPoly den;
    };
    KPoly dense;
    for (int i = 0; i <= 10; ++i) dense.push_back(elem(static_cast<long>(rng() % 19) - 9, static_cast<long>(rng() % 5) - 2));
    // A leading 1 replaces the random coefficient, which might be zero, so the degree is exactly
    // 10.
    dense.back() = elem(1, 0);
    const Case cases[] = {
        {"(x - sqrt2)^5 (x + 1 + sqrt2)^5", kpoly_mul(k, power(a, 5), power(b, 5))},
        {"(x^2 - 2)^5", power(q, 5)},
        {"(x - sqrt2)^10", power(a, 10)},
        {"dense degree 10 (no answer)", dense},
    };
    std::vector<KPoly> nums;
    for (int i = 0; i < kInputs; ++i) nums.push_back(random_numerator(rng, 9));
    for (const auto& c : cases) {
        int answered = 0;
        const int reps = 64;
        auto t0 = Clock::now();
        // 64 calls over 16 numerators use each one four times, so answered counts calls and not
        // distinct inputs.
        for (int r = 0; r < reps; ++r) answered += integrate_rational_over_k(k, rad, nums[r % kInputs], c.den) ? 1 : 0;
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
        std::printf("%-36s %10.1f us/call  answered %d/%d\n", c.name, us, answered, reps);
    }
}
