// Residue divisors of B·√P·dx on y² = P for deg P 3–12 and poles of B up to
// order 8 (residue_divisor and residue_divisor_is_complete per call), and,
// with the arguments `ib REPS TERMS`, the integral basis of one curve given as
// "xdeg,ydeg,coefficient;…" (radical curves y^n − P take the radical basis,
// others van Hoeij's); bench/puiseux_peers.py drives that mode against
// Singular. Prints microseconds per call.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "integrate/algebraic/integral_basis.hpp"
#include "integrate/algebraic/residues.hpp"
#include "integrate/algebraic/vanhoeij.hpp"
#include "bench_timing.hpp"

using namespace quenlith::integrate::algebraic;
using quenlith::poly::QPoly;

namespace {

// P with P(0) = 1 and a square leading coefficient, so both places over 0 and
// at infinity are rational and the divisor can be complete.
QPoly radicand(std::mt19937_64& rng, int deg) {
    QPoly p(static_cast<std::size_t>(deg) + 1);
    for (auto& c : p) c = static_cast<long>(rng() % 7) - 3;
    p[0] = 1;
    p.back() = 1;
    return p;
}

int residues() {
    std::printf("%-6s %-6s %14s %14s %s\n", "deg P", "pole", "divisor us", "complete us", "places");
    std::mt19937_64 rng(31);
    for (int deg = 3; deg <= 12; deg += 3) {
        const QPoly p = radicand(rng, deg);
        for (int k = 1; k <= 8; k *= 2) {
            QPoly den(static_cast<std::size_t>(k) + 1);
            den[static_cast<std::size_t>(k)] = 1;
            den = quenlith::poly::qpoly_mul(den, QPoly{-1, 1});
            const std::vector<RatFn> w{RatFn::from_i64(0), RatFn::create(QPoly{1, 1}, den)};
            std::size_t places = 0;
            const double a = micros_per_call(20, [&] { places = residue_divisor(2, p, w).size(); });
            bool complete = false;
            const double b = micros_per_call(20, [&] { complete = residue_divisor_is_complete(2, p, w); });
            std::printf("%-6d %-6d %14.1f %14.1f %zu%s\n", deg, k, a, b, places, complete ? "" : " (incomplete)");
        }
    }
    return 0;
}

int integral_basis(int reps, const std::string& spec) {
    std::vector<QPoly> q;
    std::stringstream in(spec);
    std::string item;
    while (std::getline(in, item, ';')) {
        unsigned i = 0, j = 0;
        long num = 0;
        if (std::sscanf(item.c_str(), "%u,%u,%ld", &i, &j, &num) != 3) return 2;
        if (q.size() <= j) q.resize(j + 1);
        if (q[j].size() <= i) q[j].resize(i + 1);
        q[j][i] += num;
    }
    for (auto& c : q) c = quenlith::poly::qpoly_trim(std::move(c));
    const std::size_t n = q.size() - 1;
    bool radical = q[n] == QPoly{1} && !q[0].empty();
    for (std::size_t i = 1; i < n; ++i) radical = radical && q[i].empty();
    std::optional<std::vector<AlgElem>> basis;
    const double us = micros_per_call(reps, [&] {
        basis = radical ? radical_integral_basis(n, quenlith::poly::qpoly_scale(q[0], -1)) : vanhoeij_integral_basis(q);
    });
    std::printf("%s %.1f\n", basis ? (radical ? "radical" : "vanhoeij") : "none", us);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "ib") return integral_basis(std::atoi(argv[2]), argv[3]);
    return residues();
}
