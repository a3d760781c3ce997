#include "solver/diophantine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/cancel.hpp"
#include "solver/errors.hpp"
#include "solver/expr_to_poly.hpp"

namespace quenlith::solver {

using kernel::ExprId;
using kernel::ExprPool;

const char* DiophantineSolution::kind_name() const {
    switch (kind) {
        case Kind::ParametricLinear: return "parametric_linear";
        case Kind::Finite: return "finite";
        case Kind::PellFundamental: return "pell_fundamental";
        case Kind::PellGeneralized: return "pell_generalized";
        case Kind::NoSolution: return "no_solution";
    }
    return "";
}

namespace {

std::uint64_t bits(const mpz_class& n) { return n == 0 ? 0 : mpz_sizeinbase(n.get_mpz_t(), 2); }

mpz_class gcd(const mpz_class& a, const mpz_class& b) {
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return g;
}

mpz_class isqrt(const mpz_class& n) {
    mpz_class r;
    mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
    return r;
}

std::optional<mpz_class> exact_sqrt(const mpz_class& n) {
    if (n < 0) return std::nullopt;
    mpz_class r, rem;
    mpz_sqrtrem(r.get_mpz_t(), rem.get_mpz_t(), n.get_mpz_t());
    if (rem != 0) return std::nullopt;
    return r;
}

bool divisible(const mpz_class& n, const mpz_class& d) { return mpz_divisible_p(n.get_mpz_t(), d.get_mpz_t()) != 0; }

mpz_class divexact(const mpz_class& n, const mpz_class& d) {
    mpz_class q;
    mpz_divexact(q.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    return q;
}

DiophantineSolution no_solution() { return DiophantineSolution{}; }

ExprPair intern_pair(const ExprPool& pool, const IntPair& p) {
    ExprId x = pool.integer_big(p.first);
    return {x, pool.integer_big(p.second)};
}

ExprId parameter_symbol(const ExprPool& pool) { return pool.symbol("_t", kernel::Domain::Integer); }

// ---- Pell-type equations ------------------------------------------------

// The convergent p_k/q_k of √D from its partial quotients, by binary
// splitting of the products of [[a, 1], [1, 0]], so a long expansion costs a
// few large multiplications instead of one addition per quotient.
struct Mat2 {
    mpz_class a, b, c, d;
};
Mat2 mat_mul(const Mat2& x, const Mat2& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

class Quotients {
public:
    explicit Quotients(mpz_class a0) { q_.push_back(std::move(a0)); }
    void push(mpz_class a) { q_.push_back(std::move(a)); }
    void set_period(std::uint64_t l) { period_ = l; }
    bool period_known() const { return period_ != 0; }
    std::uint64_t period() const { return period_; }
    // a_i; past the first period the quotients a_1 … a_L repeat.
    const mpz_class& at(std::uint64_t i) const {
        if (i < q_.size()) return q_[i];
        return q_[1 + (i - 1) % period_];
    }

private:
    std::vector<mpz_class> q_;
    std::uint64_t period_ = 0;
};

// Depth is the logarithm of the quotient count, at most about 20.
Mat2 convergent_product(const Quotients& q, std::uint64_t lo, std::uint64_t hi) {
    if (hi - lo == 1) return {q.at(lo), 1, 1, 0};
    poll_cancel();
    std::uint64_t mid = lo + (hi - lo) / 2;
    return mat_mul(convergent_product(q, lo, mid), convergent_product(q, mid, hi));
}

std::expected<IntPair, DiophantineError> build_convergent(const Quotients& q, std::uint64_t k) {
    std::uint64_t estimate = 0;
    for (std::uint64_t i = 0; i <= k; ++i) {
        estimate += bits(q.at(i)) + 1;
        if (estimate > kMaxPellSolutionBits)
            return std::unexpected(
                DiophantineError::unsupported(fmt::format("Pell solution exceeds {} bits", kMaxPellSolutionBits)));
    }
    Mat2 m = convergent_product(q, 0, k + 1);
    return IntPair{std::move(m.a), std::move(m.c)};
}

// The scan keeps only the small state (m, d, a) of the expansion and reads
// p_k² − D·q_k² as (−1)^(k+1)·d_(k+1); p and q are built only at a hit. The
// values d_k, and with them the signed values, repeat with period L (or 2L
// with the sign), so the scan stops after two periods.
std::expected<std::optional<IntPair>, DiophantineError> scan_convergents(const mpz_class& D, const mpz_class& N) {
    if (D <= 0 || exact_sqrt(D)) return std::optional<IntPair>{};
    const mpz_class a0 = isqrt(D);
    mpz_class m = 0, d = 1, a = a0;
    Quotients quotients(a0);
    std::uint64_t limit = kMaxPellConvergents;
    for (std::uint64_t k = 0; k < limit; ++k) {
        poll_cancel();
        mpz_class m1 = d * a - m;
        mpz_class num = D - m1 * m1;
        if (d == 0 || !divisible(num, d)) return std::optional<IntPair>{};
        mpz_class d1 = divexact(num, d);
        if (d1 == 0) return std::optional<IntPair>{};
        mpz_class a1;
        mpz_class s = a0 + m1;
        mpz_fdiv_q(a1.get_mpz_t(), s.get_mpz_t(), d1.get_mpz_t());
        const bool hit = (k % 2 == 1) ? d1 == N : -d1 == N;
        if (hit) {
            auto pq = build_convergent(quotients, k);
            if (!pq) return std::unexpected(pq.error());
            return std::optional<IntPair>{std::move(*pq)};
        }
        if (!quotients.period_known()) {
            quotients.push(a1);
            if (d1 == 1) {
                quotients.set_period(k + 1);
                limit = std::min<std::uint64_t>(limit, 2 * (k + 1));
            }
        }
        m = std::move(m1);
        d = std::move(d1);
        a = std::move(a1);
    }
    return std::optional<IntPair>{};
}

}  // namespace

std::optional<IntPair> pell_continued_fraction(const mpz_class& D, const mpz_class& N) {
    auto r = scan_convergents(D, N);
    if (!r) return std::nullopt;
    return *r;
}

namespace {

// Every class of solutions of x² − D·y² = N (N ≠ 0) has its least
// non-negative y within Nagell's bound y² ≤ uy²·|N| / (2·(ux ± 1)) (+ for
// N > 0), (ux, uy) the fundamental unit: a search for the least y overall
// that reaches it has seen every class.
std::optional<mpz_class> nagell_bound(const mpz_class& N, const IntPair& unit) {
    if (N == 0) return std::nullopt;
    const mpz_class den = 2 * (N > 0 ? mpz_class(unit.first + 1) : mpz_class(unit.first - 1));
    if (den <= 0) return std::nullopt;
    return isqrt(mpz_class(unit.second * unit.second * abs(N) / den));
}

// Whether x² ≡ N + D·y² has no solution modulo some m up to the bound: then
// x² − D·y² = N has none in integers.
bool impossible_modulo_small(const mpz_class& D, const mpz_class& N) {
    std::vector<char> square;
    for (std::uint32_t m = 2; m <= kMaxPellObstructionModulus; ++m) {
        square.assign(m, 0);
        for (std::uint64_t x = 0; x < m; ++x) square[x * x % m] = 1;
        const std::uint64_t d = mpz_fdiv_ui(D.get_mpz_t(), m), n = mpz_fdiv_ui(N.get_mpz_t(), m);
        bool solvable = false;
        for (std::uint64_t y = 0; y < m && !solvable; ++y) solvable = square[(n + d * (y * y % m)) % m] != 0;
        if (!solvable) return true;
    }
    return false;
}

}  // namespace

std::optional<IntPair> pell_bounded_search(std::optional<IntPair> prior, const mpz_class& D, const mpz_class& N,
                                           const std::optional<IntPair>& unit) {
    if (prior) return prior;
    // Past Nagell's bound the search finds nothing it would not have found
    // below it.
    std::uint64_t last = kMaxPellSearchY;
    if (unit)
        if (auto y_max = nagell_bound(N, *unit); y_max && *y_max < last) last = y_max->get_ui();
    // s = N + D·y², stepped by D·(2y + 1).
    mpz_class s = N, step = D;
    const mpz_class twice_d = 2 * D;
    for (std::uint64_t y = 0; y <= last; ++y) {
        if (y % 1024 == 0) poll_cancel();
        if (s >= 0 && mpz_perfect_square_p(s.get_mpz_t()) != 0) return IntPair{isqrt(s), mpz_class(y)};
        s += step;
        step += twice_d;
    }
    return std::nullopt;
}

DiophantineResult solve_pell(const ExprPool& pool, const mpz_class& a, const mpz_class& D, const mpz_class& N) {
    const mpz_class g = gcd(gcd(a, D), abs(N));
    const mpz_class a1 = divexact(a, g), D1 = divexact(D, g), N1 = divexact(N, g);
    if (N1 == 0) {
        // a1·X² = D1·Y²: the lines X = ±r·Y (or Y = ±r·X) when the ratio is a
        // square, else only the origin.
        std::optional<mpz_class> r;
        bool x_multiple = false;
        if (divisible(D1, a1) && (r = exact_sqrt(divexact(D1, a1)))) {
            x_multiple = true;
        } else if (divisible(a1, D1)) {
            r = exact_sqrt(divexact(a1, D1));
        }
        // a1 and D1 are coprime: the ratio is a square of a fraction only when
        // both are squares, as in 4·X² = 9·Y², and then the lines are
        // (±√D1·t, √a1·t).
        const std::optional<mpz_class> ra = r ? std::nullopt : exact_sqrt(a1);
        const std::optional<mpz_class> rd = ra ? exact_sqrt(D1) : std::nullopt;
        if (ra && rd) {
            DiophantineSolution s;
            s.kind = DiophantineSolution::Kind::ParametricLinear;
            ExprId t = parameter_symbol(pool);
            ExprId y = pool.mul({pool.integer_big(*ra), t});
            s.parametric = {pool.mul({pool.integer_big(*rd), t}), y, pool.mul({pool.integer_big(-*rd), t}), y};
            s.parameter = t;
            return s;
        }
        if (!r) {
            ExprId zero = pool.integer(0);
            DiophantineSolution s;
            s.kind = DiophantineSolution::Kind::Finite;
            s.points.push_back({zero, zero});
            return s;
        }
        DiophantineSolution s;
        s.kind = DiophantineSolution::Kind::ParametricLinear;
        ExprId t = parameter_symbol(pool);
        ExprId rt = pool.mul({pool.integer_big(*r), t});
        ExprId neg_rt = pool.mul({pool.integer_big(-*r), t});
        if (x_multiple) {
            s.parametric = {rt, t, neg_rt, t};
        } else {
            s.parametric = {t, rt, t, neg_rt};
        }
        s.parameter = t;
        return s;
    }
    const mpz_class h = gcd(a1, D1);
    if (!divisible(N1, h)) return no_solution();
    const mpz_class a2 = divexact(a1, h), D2 = divexact(D1, h), N2 = divexact(N1, h);
    if (a2 != 1)
        return std::unexpected(DiophantineError::unsupported(
            "Pell-type equation must reduce to x\u00b2 - D\u00b7y\u00b2 = N (leading x\u00b2 coefficient 1 after gcd)"));
    auto unit = scan_convergents(D2, 1);
    if (!unit) return std::unexpected(unit.error());
    if (!*unit) {
        // A D that is not a square always has a unit; the scan only gave out
        // before the end of its first period.
        if (D2 <= 0 || exact_sqrt(D2))
            return std::unexpected(DiophantineError::unsupported("no fundamental unit (D may be a perfect square)"));
        return std::unexpected(DiophantineError::unsupported(
            fmt::format("no fundamental unit within the first {} convergents of \u221aD", kMaxPellConvergents)));
    }
    if (N2 == 1) {
        DiophantineSolution s;
        s.kind = DiophantineSolution::Kind::PellFundamental;
        s.pell_d = pool.integer_big(D2);
        s.fundamental = intern_pair(pool, **unit);
        return s;
    }
    auto scanned = scan_convergents(D2, N2);
    if (!scanned) return std::unexpected(scanned.error());
    auto particular = pell_bounded_search(std::move(*scanned), D2, N2, **unit);
    if (!particular) {
        // None exists when the search reached Nagell's bound or the equation
        // fails modulo a small m; otherwise the search only gave out.
        const auto y_max = nagell_bound(N2, **unit);
        if ((y_max && *y_max <= kMaxPellSearchY) || impossible_modulo_small(D2, N2)) return no_solution();
        return std::unexpected(DiophantineError::no_integer_solution());
    }
    DiophantineSolution s;
    s.kind = DiophantineSolution::Kind::PellGeneralized;
    s.pell_d = pool.integer_big(D2);
    s.pell_n = pool.integer_big(N2);
    s.pell_particular = intern_pair(pool, *particular);
    s.pell_unit = intern_pair(pool, **unit);
    return s;
}

// ---- Sums of two squares ------------------------------------------------

namespace {

constexpr const char* kNotFactored = "sum of two squares: could not factor n within the work limit";
constexpr std::array<unsigned, 12> kSmallPrimes = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

struct Gaussian {
    mpz_class re, im;
};
Gaussian gmul(const Gaussian& x, const Gaussian& y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
Gaussian gpow(const Gaussian& x, std::uint64_t e) {
    Gaussian r{1, 0};
    for (std::uint64_t i = 0; i < e; ++i) r = gmul(r, x);
    return r;
}

bool probable_prime(const mpz_class& x) {
    if (x <= 1) return false;
    if (x == 2 || x == 3) return true;
    if (mpz_even_p(x.get_mpz_t())) return false;
    return mpz_probab_prime_p(x.get_mpz_t(), 40) != 0;
}

// Brent's form of Pollard's rho on a composite x with f(w) = w² + c,
// charged to a step budget shared by every attempt of the factorisation.
std::optional<mpz_class> rho_split(const mpz_class& x, std::uint64_t& budget) {
    constexpr std::uint64_t kBatch = 128;
    for (unsigned long c = 1; budget > 0; ++c) {
        auto f = [&](mpz_class& w) {
            w = w * w + c;
            w %= x;
        };
        mpz_class y = 2, xs, ys, q = 1, g = 1;
        std::uint64_t r = 1;
        bool out_of_budget = false;
        while (g == 1 && !out_of_budget) {
            xs = y;
            for (std::uint64_t i = 0; i < r; ++i) f(y);
            for (std::uint64_t k = 0; k < r && g == 1; k += kBatch) {
                ys = y;
                const std::uint64_t n = std::min(kBatch, r - k);
                if (budget < n) {
                    out_of_budget = true;
                    break;
                }
                budget -= n;
                poll_cancel();
                for (std::uint64_t i = 0; i < n; ++i) {
                    f(y);
                    q = q * abs(xs - y) % x;
                }
                g = gcd(q, x);
            }
            r *= 2;
        }
        if (out_of_budget) return std::nullopt;
        if (g == x) {
            // The batch overshot; step through it one difference at a time.
            do {
                f(ys);
                g = gcd(abs(xs - ys), x);
            } while (g == 1);
        }
        if (g != x) return g;
    }
    return std::nullopt;
}

using FactorList = std::vector<std::pair<mpz_class, std::uint64_t>>;

// The prime factorisation of an odd m > 1, or nothing when rho does not
// finish within its budget.
std::optional<FactorList> factor_odd(mpz_class m) {
    FactorList out;
    for (unsigned p : kSmallPrimes) {
        if (m < 2) break;
        std::uint64_t e = 0;
        while (mpz_divisible_ui_p(m.get_mpz_t(), p)) {
            mpz_divexact_ui(m.get_mpz_t(), m.get_mpz_t(), p);
            ++e;
        }
        if (e > 0) out.emplace_back(mpz_class(p), e);
    }
    std::vector<mpz_class> primes, stack;
    if (m > 1) stack.push_back(m);
    // A step costs about the square of the size; past 256 bits the budget
    // shrinks in proportion so the work stays within the same bound.
    const std::uint64_t size = std::max<std::uint64_t>(bits(m), 256);
    std::uint64_t budget = kMaxRhoSteps * 256 / size;
    while (!stack.empty()) {
        mpz_class x = std::move(stack.back());
        stack.pop_back();
        if (x <= 1) continue;
        if (probable_prime(x)) {
            primes.push_back(std::move(x));
            continue;
        }
        // Rho needs about √p steps for a factor p, also for a power p^k;
        // a perfect power is split by its root instead.
        if (mpz_perfect_power_p(x.get_mpz_t()) != 0) {
            mpz_class r;
            for (unsigned long k = 2;; ++k) {
                if (mpz_root(r.get_mpz_t(), x.get_mpz_t(), k) != 0) break;
            }
            stack.push_back(divexact(x, r));
            stack.push_back(std::move(r));
            continue;
        }
        auto d = rho_split(x, budget);
        if (!d) return std::nullopt;
        stack.push_back(divexact(x, *d));
        stack.push_back(std::move(*d));
    }
    std::sort(primes.begin(), primes.end());
    for (auto& p : primes) {
        if (!out.empty() && out.back().first == p) {
            ++out.back().second;
        } else {
            out.emplace_back(std::move(p), 1);
        }
    }
    return out;
}

// The Gaussian prime a + b·i of norm p ≡ 1 (mod 4): the smaller square root
// of −1 modulo p, then Cornacchia's descent. Nothing when p is no prime
// after all.
std::optional<Gaussian> gaussian_prime(const mpz_class& p) {
    const mpz_class e = (p - 1) / 4, half = (p - 1) / 2;
    mpz_class z = 2, t;
    for (;; ++z) {
        if (z >= p) return std::nullopt;
        mpz_class w;
        mpz_powm(w.get_mpz_t(), z.get_mpz_t(), half.get_mpz_t(), p.get_mpz_t());
        if (w == p - 1) break;
        if (w != 1) return std::nullopt;
    }
    mpz_powm(t.get_mpz_t(), z.get_mpz_t(), e.get_mpz_t(), p.get_mpz_t());
    if ((t * t + 1) % p != 0) return std::nullopt;
    if (t > p / 2) t = p - t;
    mpz_class r0 = p, r1 = t;
    while (r1 * r1 > p) {
        mpz_class r2 = r0 % r1;
        r0 = std::move(r1);
        r1 = std::move(r2);
    }
    auto b = exact_sqrt(p - r1 * r1);
    if (!b) return std::nullopt;
    return Gaussian{r1, *b};
}

// A set beside the list: a search of the list itself made the tens of
// thousands of representations a bound allows cost seconds.
void append_new(std::vector<IntPair>& list, std::set<IntPair>& listed, IntPair p) {
    if (listed.insert(p).second) list.push_back(std::move(p));
}

DiophantineSolution finite_points(const ExprPool& pool, const std::vector<IntPair>& pairs) {
    DiophantineSolution s;
    s.kind = DiophantineSolution::Kind::Finite;
    for (const auto& p : pairs) {
        auto [x, y] = intern_pair(pool, p);
        s.points.push_back({x, y});
    }
    return s;
}

}  // namespace

std::vector<IntPair> gaussian_pairs(const mpz_class& u, const mpz_class& v) {
    mpz_class au = abs(u), av = abs(v);
    mpz_class s = std::min(au, av), l = std::max(au, av);
    std::vector<IntPair> out{{s, l}};
    if (s != l) out.emplace_back(l, s);
    return out;
}

DiophantineResult two_squares(const ExprPool& pool, const mpz_class& n) {
    if (n < 0) return no_solution();
    if (n == 0) return finite_points(pool, {{0, 0}});
    if (bits(n) > kMaxTwoSquaresBits) return std::unexpected(DiophantineError::unsupported(kNotFactored));
    const std::uint64_t j = mpz_scan1(n.get_mpz_t(), 0);
    mpz_class m;
    mpz_tdiv_q_2exp(m.get_mpz_t(), n.get_mpz_t(), j);
    const Gaussian two_part = gpow({1, 1}, j);
    if (m == 1) {
        auto pairs = gaussian_pairs(two_part.re, two_part.im);
        return finite_points(pool, pairs);
    }
    auto factors = factor_odd(m);
    if (!factors) return std::unexpected(DiophantineError::unsupported(kNotFactored));
    for (const auto& [p, e] : *factors)
        if (p % 4 == 3 && e % 2 == 1) return no_solution();
    // Every representation is base·∏ π^k·π̄^(e−k) up to a unit, π running
    // over the Gaussian primes of the split primes p ≡ 1 (mod 4).
    Gaussian base{1, 0};
    std::vector<std::pair<Gaussian, std::uint64_t>> split;
    std::uint64_t combinations = 1;
    for (const auto& [p, e] : *factors) {
        if (p % 4 == 3) {
            mpz_class pe;
            mpz_pow_ui(pe.get_mpz_t(), p.get_mpz_t(), e / 2);
            base.re *= pe;
            base.im *= pe;
            continue;
        }
        auto pi = gaussian_prime(p);
        if (!pi) return std::unexpected(DiophantineError::unsupported(kNotFactored));
        split.emplace_back(*pi, e);
        combinations = e + 1 > kMaxTwoSquaresPairs || combinations * (e + 1) > kMaxTwoSquaresPairs
                           ? kMaxTwoSquaresPairs + 1
                           : combinations * (e + 1);
    }
    Gaussian acc = base;
    for (const auto& [pi, e] : split) acc = gmul(acc, gpow(pi, e));
    acc = gmul(acc, two_part);
    std::vector<IntPair> list = gaussian_pairs(acc.re, acc.im);
    if (combinations > kMaxTwoSquaresPairs)
        return std::unexpected(DiophantineError::unsupported(
            fmt::format("sum of two squares: n has more than {} representations", kMaxTwoSquaresPairs)));
    std::vector<Gaussian> all{gmul(base, two_part)};
    for (const auto& [pi, e] : split) {
        const Gaussian conj{pi.re, -pi.im};
        std::vector<Gaussian> next;
        next.reserve(all.size() * (e + 1));
        for (std::uint64_t k = 0; k <= e; ++k) {
            poll_cancel();
            const Gaussian f = gmul(gpow(pi, k), gpow(conj, e - k));
            for (const auto& z : all) next.push_back(gmul(z, f));
        }
        all = std::move(next);
    }
    std::set<IntPair> reps;
    for (const auto& z : all) reps.insert(gaussian_pairs(z.re, z.im).front());
    std::set<IntPair> listed(list.begin(), list.end());
    for (const auto& [s, l] : reps) {
        append_new(list, listed, {s, l});
        if (s < l) append_new(list, listed, {l, s});
    }
    return finite_points(pool, list);
}

// ---- The classification -------------------------------------------------

namespace {

DiophantineResult linear(const ExprPool& pool, const mpz_class& a, const mpz_class& b, const mpz_class& c) {
    if (a == 0 && b == 0) {
        if (c == 0) return std::unexpected(DiophantineError::unsupported("the equation does not involve the unknowns"));
        return no_solution();
    }
    const mpz_class g = gcd(a, b);
    if (!divisible(-c, g)) return no_solution();
    mpz_class r0 = a, r1 = b, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
    while (r1 != 0) {
        poll_cancel();
        mpz_class q;
        mpz_tdiv_q(q.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
        mpz_class r2 = r0 - q * r1, s2 = s0 - q * s1, t2 = t0 - q * t1;
        r0 = std::move(r1), r1 = std::move(r2);
        s0 = std::move(s1), s1 = std::move(s2);
        t0 = std::move(t1), t1 = std::move(t2);
    }
    if (r0 < 0) {
        s0 = -s0;
        t0 = -t0;
    }
    const mpz_class k = divexact(-c, g);
    ExprId t = parameter_symbol(pool);
    ExprId bg = pool.integer_big(divexact(b, g));
    ExprId xprod = pool.mul({bg, t});
    ExprId minus_one = pool.integer(-1);
    ExprId ag = pool.integer_big(divexact(a, g));
    ExprId yprod = pool.mul({minus_one, ag, t});
    ExprId x0 = pool.integer_big(s0 * k);
    ExprId xexpr = pool.add({x0, xprod});
    ExprId y0 = pool.integer_big(t0 * k);
    ExprId yexpr = pool.add({y0, yprod});
    DiophantineSolution s;
    s.kind = DiophantineSolution::Kind::ParametricLinear;
    s.parametric = {xexpr, yexpr};
    s.parameter = t;
    return s;
}

void swap_pair(ExprPair& p) { std::swap(p.first, p.second); }

// The Pell solver answers for (X, Y) with X the unknown of the positive
// square; this puts its answer back into the order of the unknowns.
DiophantineSolution to_unknown_order(DiophantineSolution s) {
    for (std::size_t i = 0; i + 1 < s.parametric.size(); i += 2) std::swap(s.parametric[i], s.parametric[i + 1]);
    for (auto& p : s.points) std::reverse(p.begin(), p.end());
    swap_pair(s.fundamental);
    swap_pair(s.pell_particular);
    swap_pair(s.pell_unit);
    return s;
}

}  // namespace

DiophantineResult diophantine(const ExprPool& pool, ExprId equation, std::span<const ExprId> vars) {
    if (vars.size() != 2) return std::unexpected(DiophantineError::unsupported("exactly two variables are required"));
    auto poly = expr_to_poly(equation, vars, 2, pool);
    if (!poly) return std::unexpected(DiophantineError::message(SolverError::not_polynomial(poly.error()).display()));
    std::uint64_t degree = 0;
    for (const auto& [mono, c] : poly->terms) {
        if (c.get_den() != 1) return std::unexpected(DiophantineError::non_integer_coefficients());
        degree = std::max<std::uint64_t>(degree, std::uint64_t{mono[0]} + mono[1]);
    }
    if (degree > 2) return std::unexpected(DiophantineError::unsupported("degree > 2 is not supported"));
    auto coeff = [&](std::uint32_t i, std::uint32_t j) -> mpz_class {
        auto it = poly->terms.find({i, j});
        return it == poly->terms.end() ? mpz_class(0) : mpz_class(it->second.get_num());
    };
    if (degree < 2) return linear(pool, coeff(1, 0), coeff(0, 1), coeff(0, 0));
    const mpz_class A = coeff(2, 0), B = coeff(1, 1), C = coeff(0, 2), D = coeff(1, 0), E = coeff(0, 1),
                    F = coeff(0, 0);
    if (B != 0 || D != 0 || E != 0)
        return std::unexpected(DiophantineError::unsupported("quadratic with linear or xy terms is not implemented"));
    const mpz_class g = gcd(gcd(A, C), F);
    const mpz_class a = divexact(A, g), c = divexact(C, g), f = divexact(F, g);
    if (a == 0 || c == 0) return std::unexpected(DiophantineError::unsupported("unrecognized binary quadratic shape"));
    if (a == c) {
        if (!divisible(f, a)) return no_solution();
        return two_squares(pool, divexact(-f, a));
    }
    if (sgn(a) == sgn(c))
        return std::unexpected(
            DiophantineError::unsupported("x\u00b2 and y\u00b2 must have equal coefficients for the ellipse case"));
    if (a > 0) return solve_pell(pool, a, -c, -f);
    auto r = solve_pell(pool, c, -a, -f);
    if (!r) return r;
    return to_unknown_order(std::move(*r));
}

}  // namespace quenlith::solver
