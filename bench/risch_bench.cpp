// Baseline of the Risch foundation on degree-20 inputs: RatFn arithmetic
// (products, gcds, normalisation) beside FLINT's fmpq_poly on the same
// inputs, and solve_rational_rde (no peer). Prints microseconds per call.
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "field/alg_field.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "integrate/risch/tower_field.hpp"

using namespace quenlith::integrate::risch;
using namespace quenlith::field;
using namespace quenlith::poly;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDegree = 20;
constexpr int kInputs = 16;

// Coefficients n/d with n in -100..100 and d in 1..9. GMP's rational arithmetic expects lowest
// terms, so 6/4 has to become 3/2 before use. A zero leading coefficient is replaced by 1, which
// keeps the degree exact.
QPoly random_poly(std::mt19937_64& rng, int deg) {
    QPoly p(deg + 1);
    for (auto& c : p) {
        c = mpq_class(static_cast<long>(rng() % 201) - 100, 1 + static_cast<long>(rng() % 9));
        c.canonicalize();
    }
    if (p.back() == 0) p.back() = 1;
    return p;
}

// Owns one FLINT polynomial from init to clear. Copying is deleted because two objects holding the
// same fmpq_poly_t would both clear it; for that reason the vectors in main hold pointers.
struct Fmpq {
    fmpq_poly_t p;
    Fmpq() { fmpq_poly_init(p); }
    explicit Fmpq(const QPoly& q) : Fmpq() {
        // A single scratch rational carries each coefficient across; FLINT stores its own copy, so
        // c can be reused and then cleared.
        fmpq_t c;
        fmpq_init(c);
        for (std::size_t i = 0; i < q.size(); ++i) {
            fmpq_set_mpq(c, q[i].get_mpq_t());
            fmpq_poly_set_coeff_fmpq(p, static_cast<slong>(i), c);
        }
        fmpq_clear(c);
    }
    ~Fmpq() { fmpq_poly_clear(p); }
    Fmpq(const Fmpq&) = delete;
    Fmpq& operator=(const Fmpq&) = delete;
};

// Hands body the index of the input to use, cycling through the 16. 2000 calls use each input 125
// times, while the 8 calls of the equation solvers reach only inputs 0 to 7.
double micros_per_call(int reps, const std::function<void(int)>& body) {
    auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) body(r % kInputs);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
}

}  // namespace

int main() {
    std::mt19937_64 rng(20);
    std::vector<QPoly> a, b, c;
    for (int i = 0; i < kInputs; ++i) {
        a.push_back(random_poly(rng, kDegree));
        b.push_back(random_poly(rng, kDegree));
        c.push_back(random_poly(rng, 4));
    }
    // Numerator and denominator sharing a degree-4 factor, so that
    // normalisation has something to cancel.
    std::vector<QPoly> na, nb;
    for (int i = 0; i < kInputs; ++i) {
        na.push_back(qpoly_mul(a[i], c[i]));
        nb.push_back(qpoly_mul(b[i], c[i]));
    }
    std::vector<RatFn> ra, rb;
    for (int i = 0; i < kInputs; ++i) {
        ra.push_back(RatFn::create(a[i], b[i]));
        // The shifted indices keep the operands unrelated: b[i]/a[i] would make the product with
        // ra[i] exactly 1. At i = 15 they wrap around to b[0] and a[2].
        rb.push_back(RatFn::create(b[(i + 1) % kInputs], a[(i + 3) % kInputs]));
    }
    std::vector<Fmpq*> fa, fb, fna, fnb;
    for (int i = 0; i < kInputs; ++i) {
        fa.push_back(new Fmpq(a[i]));
        fb.push_back(new Fmpq(b[i]));
        fna.push_back(new Fmpq(na[i]));
        fnb.push_back(new Fmpq(nb[i]));
    }
    const RatFnField F;
    // Volatile, and read again in the return value, so the optimiser cannot drop the timed work as
    // unused.
    volatile std::size_t sink = 0;

    std::printf("risch_bench: degree-%d inputs, microseconds per call\n", kDegree);
    double q_mul = micros_per_call(2000, [&](int i) { sink = sink + qpoly_mul(a[i], b[i]).size(); });
    double f_mul = micros_per_call(2000, [&](int i) {
        // Constructed inside the timed body, so FLINT's time includes allocating and freeing the
        // result, as the QPoly side does.
        Fmpq r;
        fmpq_poly_mul(r.p, fa[i]->p, fb[i]->p);
        sink = sink + static_cast<std::size_t>(fmpq_poly_length(r.p));
    });
    std::printf("  product            QPoly %10.1f   fmpq_poly %10.1f   ratio %6.1f\n", q_mul, f_mul, q_mul / f_mul);
    // The inputs have degree 24 and share a factor of degree 4, so the gcd has at least that
    // degree.
    double q_gcd = micros_per_call(200, [&](int i) { sink = sink + qpoly_gcd(na[i], nb[i]).size(); });
    double f_gcd = micros_per_call(200, [&](int i) {
        Fmpq r;
        fmpq_poly_gcd(r.p, fna[i]->p, fnb[i]->p);
        sink = sink + static_cast<std::size_t>(fmpq_poly_length(r.p));
    });
    std::printf("  gcd                QPoly %10.1f   fmpq_poly %10.1f   ratio %6.1f\n", q_gcd, f_gcd, q_gcd / f_gcd);
    double q_norm = micros_per_call(200, [&](int i) { sink = sink + RatFn::create(na[i], nb[i]).den.size(); });
    // The same reduction written out in FLINT calls: cancel the gcd, then make the denominator
    // monic. Dividing n and d by the same lc leaves the value of the fraction unchanged.
    double f_norm = micros_per_call(200, [&](int i) {
        Fmpq g, n, d;
        fmpq_poly_gcd(g.p, fna[i]->p, fnb[i]->p);
        fmpq_poly_div(n.p, fna[i]->p, g.p);
        fmpq_poly_div(d.p, fnb[i]->p, g.p);
        fmpq_t lc;
        fmpq_init(lc);
        // Copies the leading coefficient out before d is scaled, because that scaling turns it
        // into 1.
        fmpq_poly_get_coeff_fmpq(lc, d.p, fmpq_poly_degree(d.p));
        fmpq_poly_scalar_div_fmpq(n.p, n.p, lc);
        fmpq_poly_scalar_div_fmpq(d.p, d.p, lc);
        fmpq_clear(lc);
        sink = sink + static_cast<std::size_t>(fmpq_poly_length(d.p));
    });
    std::printf("  normalisation      RatFn %10.1f   fmpq_poly %10.1f   ratio %6.1f\n", q_norm, f_norm, q_norm / f_norm);
    double r_mul = micros_per_call(100, [&](int i) { sink = sink + F.mul(ra[i], rb[i]).den.size(); });
    double r_add = micros_per_call(100, [&](int i) { sink = sink + F.add(ra[i], rb[i]).den.size(); });
    std::printf("  RatFn product %10.1f   RatFn sum %10.1f   (each renormalised; no peer)\n", r_mul, r_add);

    // y' + f·y = g: f = p/q with q of degree 20, g = r/s of degree 20 over a
    // squarefree denominator; and the polynomial-coefficient entry.
    int solved = 0;
    double rde = micros_per_call(8, [&](int i) {
        // Here f = a[i]/b[i] and g = c[i]/a[i + 1], with no solution planted.
        auto r = solve_rational_rde(a[i], b[i], c[i], a[(i + 1) % kInputs]);
        // Counts a call only when the outer result and the value inside it are both present.
        // solved adds up both solver loops, so it is at most 16.
        solved += r && *r ? 1 : 0;
    });
    double rde_poly = micros_per_call(8, [&](int i) {
        RatFn y = RatFn::create(c[i], b[i]);
        RatFn f = RatFn::from_poly(a[i]);
        // Builds g as y' + f*y from a chosen y = c/b, so this equation has a rational solution.
        // The construction is part of the reported time.
        RatFn g = F.add(RatFn::derivative(y), F.mul(f, y));
        auto r = solve_rational_rde_poly_coeff(a[i], g.num, g.den);
        solved += r && *r ? 1 : 0;
    });
    std::printf("  solve_rational_rde %10.1f   solve_rational_rde_poly_coeff (incl. building g) %10.1f   solved %d\n",
                rde, rde_poly, solved);

    // tower_rde_ansatz, bounded form at x-degree 48, θ = exp(x): f = 1/(θ + x)
    // and g = 4θ⁴ (no solution of θ-degree 3), so every candidate runs.
    {
        const TowerField<Exp> level{RatFn::from_i64(1)};
        const TExpr th = TExpr::theta();
        // Coefficient lists run from the constant term in θ upwards, so the denominator {x, 1} is
        // x + θ.
        const TExpr f = TExpr::create({RatFn::from_i64(1)}, {RatFn::from_poly(QPoly{0, 1}), RatFn::from_i64(1)});
        const TExpr t2 = TExpr::mul(th, th);
        const TExpr g0 = TExpr::mul(TExpr::from_i64(4), TExpr::mul(t2, t2));
        // The right-hand side passed to the solver is 4θ⁴/(θ + 1). θ + 1 is not zero, so its
        // inverse exists.
        const TExpr g = TExpr::mul(g0, *TExpr::inverse(TExpr::add(th, TExpr::from_i64(1))));
        auto t0 = Clock::now();
        // Timed once, unlike the averaged rows above. The candidates are counted for printing only
        // after the clock has stopped.
        auto y = tower_rde_ansatz<Exp>(level, f, g, true, 48);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("  tower_rde_ansatz<Exp> u = 48, %zu candidates: %10.1f ms (solved %d; no peer)\n",
                    tower_denominator_candidates<Exp>(f, g).size(), ms, y ? 1 : 0);
    }
    // Frees the polynomials allocated with new above, whose destructors release FLINT's memory.
    for (int i = 0; i < kInputs; ++i) {
        delete fa[i];
        delete fb[i];
        delete fna[i];
        delete fnb[i];
    }
    return sink == 0xFFFFFFFF ? 1 : 0;
}
