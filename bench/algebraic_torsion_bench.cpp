// jacobian_torsion_test on y² = x^(2g+1) + c for genus 2–4, with a torsion
// divisor ((0, 1) on x^(2g+1) + 1, order 2g + 1) and a non-torsion one ((1, 2)
// on x^(2g+1) + 3). For each curve and each of the first four good primes it
// also steps the reduced class to its order and, when pari-gp's `gp` is on
// PATH, times hyperellcharpoly for #J(F_p) on the same reduction and checks
// that the order divides it. Prints microseconds per call.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fp/fp.hpp"
#include "integrate/algebraic/jacobian_torsion.hpp"
#include "bench_timing.hpp"

using namespace quenlith::integrate::algebraic;
using quenlith::poly::QPoly;

namespace {

// Trial division by odd d while d * d <= p, with 2 turned away along with the composites. For p =
// 9, d = 3 still passes 9 <= 9 and divides, so the bound has to include the square root.
bool is_odd_prime(std::uint64_t p) {
    if (p < 3 || p % 2 == 0) return false;
    for (std::uint64_t d = 3; d * d <= p; d += 2)
        if (p % d == 0) return false;
    return true;
}

// Horner's rule from the leading coefficient down, so an empty f gives 0. acc and x stay below p,
// and with the primes under 200 used here the product is far from wrapping 64 bits.
std::uint64_t eval_mod(const FpPoly& f, std::uint64_t x, std::uint64_t p) {
    std::uint64_t acc = 0;
    for (std::size_t i = f.size(); i-- > 0;) acc = (acc * x + f[i]) % p;
    return acc;
}

// f is squarefree exactly when gcd(f, f') is a nonzero constant, which is a polynomial of size 1.
bool squarefree_mod(const FpPoly& f, std::uint64_t p) {
    FpPoly d;
    for (std::size_t i = 1; i < f.size(); ++i) d.push_back((i % p) * f[i] % p);
    while (!d.empty() && d.back() == 0) d.pop_back();
    // A zero derivative means f is constant or a p-th power: x^5 + 1 mod 5 has f' = 5x^4 = 0 and
    // equals (x + 1)^5, so 5 is passed over in genus 2.
    if (d.empty()) return false;
    return std::get<0>(quenlith::fp::fp_poly_xgcd(f, d, p)).size() == 1;
}

// `gp` prints #J(F_p) and milliseconds per hyperellcharpoly call; none when
// gp is not installed.
bool have_gp() { return std::system("command -v gp >/dev/null 2>&1") == 0; }

// #J(F_p) is the characteristic polynomial of Frobenius at 1, hence the subst. The order comes
// back as text with the mean milliseconds; "?" and 0 stand for a failed run.
std::pair<std::string, double> gp_jacobian_order(int deg, long c, std::uint64_t p, int reps) {
    // The dot after the last reps makes gp divide by a real. An exact quotient would print as a
    // fraction such as 57/2000, of which atof reads only 57.
    const std::string script = "f=x^" + std::to_string(deg) + "+" + std::to_string(c) + "; t=getabstime(); for(i=1," +
                               std::to_string(reps) + ",v=subst(hyperellcharpoly(Mod(1," + std::to_string(p) +
                               ")*f),x,1)); print(v,\" \",(getabstime()-t)/" + std::to_string(reps) + ".)";
    // The script holds double quotes but no single ones, so single quotes carry it through the
    // shell intact.
    const std::string cmd = "echo '" + script + "' | gp -q -f 2>/dev/null";
    // pclose runs on every return path below, and unique_ptr skips it when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return {"?", 0};
    char buf[256] = {};
    if (!fgets(buf, sizeof buf, pipe.get())) return {"?", 0};
    std::string line(buf);
    const auto sp = line.find(' ');
    if (sp == std::string::npos) return {"?", 0};
    return {line.substr(0, sp), std::atof(line.c_str() + sp + 1)};
}

}  // namespace

int main() {
    const bool gp = have_gp();
    std::printf("%-5s %-22s %-12s %14s\n", "genus", "curve", "divisor", "test us/call");
    struct Row {
        int g;
        long c;
        DivisorPoint pt;
        const char* name;
    };
    std::vector<Row> rows;
    for (int g = 2; g <= 4; ++g) {
        rows.push_back({g, 1, {0, 1, 1}, "(0,1) torsion"});
        rows.push_back({g, 3, {1, 2, 1}, "(1,2) non-torsion"});
    }
    for (const Row& r : rows) {
        const int deg = 2 * r.g + 1;
        QPoly p(static_cast<std::size_t>(deg) + 1, mpq_class(0));
        p[0] = r.c;
        p.back() = 1;
        TorsionAnswer a;
        const std::vector<DivisorPoint> pts{r.pt};
        const double us = micros_per_call(20, [&] { a = jacobian_torsion_test(p, pts, {}); });
        const char* verdict = a.kind == TorsionAnswer::Kind::Torsion      ? "Torsion"
                              : a.kind == TorsionAnswer::Kind::NonTorsion ? "NonTorsion"
                                                                          : "Undecided";
        std::printf("%-5d x^%d+%-18ld %-12s %14.1f  -> %s", r.g, deg, r.c, r.name, us, verdict);
        if (a.is_torsion()) std::printf("(%u)", a.order);
        std::printf("\n");

        // Per prime: our order search against gp's #J(F_p).
        int used = 0;
        for (std::uint64_t q = 3; q < 200 && used < 4; q += 2) {
            if (!is_odd_prime(q)) continue;
            FpPoly f(static_cast<std::size_t>(deg) + 1, 0);
            f[0] = static_cast<std::uint64_t>(r.c) % q;
            f.back() = 1;
            if (!squarefree_mod(f, q)) continue;
            // The coordinates are the integers 0, 1 and 2, so no denominator can vanish mod q.
            const std::uint64_t x = *rational_mod_p(r.pt.x, q), y = *rational_mod_p(r.pt.y, q);
            if (eval_mod(f, x, q) != y * y % q) continue;
            ++used;
            const FpCurve curve{f, q, static_cast<std::uint64_t>(r.g)};
            const FpMumford d = fp_point_divisor(q, x, y);
            std::uint64_t order = 0;
            const double ous = micros_per_call(50, [&] {
                FpMumford s = d;
                // Starts at d itself and adds d until u is constant, the identity. The group is
                // finite, so this ends; order 5 takes four additions. Both variables are reset
                // here because the body runs 50 times.
                order = 1;
                while (s.u.size() != 1) s = fp_mumford_add(curve, s, d), ++order;
            });
            std::printf("      p=%-4llu order %-6llu step search %9.1f us", static_cast<unsigned long long>(q),
                        static_cast<unsigned long long>(order), ous);
            if (gp) {
                // gp's clock counts milliseconds, so 2000 calls bring the mean down to steps of
                // 0.5 us.
                auto [nj, ms] = gp_jacobian_order(deg, r.c, q, 2000);
                // The order of an element divides the order of its group, which is what the last
                // column tests. "?" parses to 0 here.
                const unsigned long long njv = std::strtoull(nj.c_str(), nullptr, 10);
                std::printf("   gp #J=%-10s %9.1f us  ratio %.2f  %s", nj.c_str(), ms * 1000.0,
                            ms > 0 ? ous / (ms * 1000.0) : 0.0,
                            njv > 0 && njv % order == 0 ? "divides" : "DOES NOT DIVIDE");
            }
            std::printf("\n");
        }
    }
    return 0;
}
