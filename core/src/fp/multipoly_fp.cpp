/*
 * Converts polynomials over F_p between term maps and FLINT's form, and evaluates, measures,
 * prints and compares them. Input passes through the builder, which pushes raw terms and sorts and
 * merges them only in finish, so nothing may read the polynomial before that. Output walks FLINT's
 * terms, and printing goes through the term map.
 */
#include "fp/multipoly_fp.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/panic.hpp"

namespace quenlith::fp {

MultiPolyFp::MultiPolyFp(std::vector<kernel::ExprId> vars, std::uint64_t modulus)
    : vars_(std::move(vars)), poly_(flint::NmodMPolyCtx::create(vars_.size(), modulus)) {}

MultiPolyFp MultiPolyFp::from_terms(std::vector<kernel::ExprId> vars, std::uint64_t modulus, const FpTermMap& terms) {
    MultiPolyFpBuilder b(std::move(vars), modulus);
    for (const auto& [k, c] : terms) b.add(k, c);
    return std::move(b).finish();
}

void MultiPolyFpBuilder::too_long() { panic("MultiPolyFp: a key longer than the variable list"); }

MultiPolyFp& MultiPolyFp::operator=(const MultiPolyFp& o) {
    // The temporary selects the defaulted move assignment, so a copy that throws leaves the target
    // unchanged.
    if (this != &o) *this = MultiPolyFp(o);
    return *this;
}

FpTermMap MultiPolyFp::terms() const {
    FpTermMap out;
    // FLINT's order is the map's, reversed: each key goes in at the front.
    for_each_term([&](std::span<const flint::flint_ulong> e, std::uint64_t c) {
        ExpKey k(e.begin(), e.end());
        // Trimming keeps the order, since a prefix sorts before its extensions: (1,1), (1,0)
        // become [1,1], [1].
        trim_in_place(k);
        out.emplace_hint(out.begin(), std::move(k), c);
    });
    return out;
}

std::uint64_t MultiPolyFp::evaluate(const std::vector<std::uint64_t>& point) const {
    const std::uint64_t p = modulus();
    // Missing coordinates stay 0 and surplus ones are ignored.
    std::vector<flint::flint_ulong> x(poly_.ctx()->width(), 0);
    for (std::size_t i = 0; i < x.size() && i < point.size(); ++i) x[i] = point[i] % p;
    return poly_.evaluate(x);
}

std::uint64_t MultiPolyFp::total_degree() const {
    std::uint64_t best = 0;
    for_each_term([&](std::span<const flint::flint_ulong> e, std::uint64_t) {
        std::uint64_t s = 0;
        for (auto v : e) s += v;
        best = std::max(best, s);
    });
    return best;
}

std::string MultiPolyFp::fmt() const {
    if (is_zero()) return fmt::format("0 (mod {})", modulus());
    std::string out;
    bool first = true;
    // Map order puts the constant first: {[]: 3, [2,0,1]: 1} modulo 7 prints "3 + 1*x0^2*x2 (mod
    // 7)".
    for (const auto& [k, c] : terms()) {
        if (!first) out += " + ";
        first = false;
        out += std::to_string(c);
        for (std::size_t i = 0; i < k.size(); ++i) {
            if (k[i] == 0) continue;
            out += k[i] == 1 ? fmt::format("*x{}", i) : fmt::format("*x{}^{}", i, k[i]);
        }
    }
    return out + fmt::format(" (mod {})", modulus());
}

bool MultiPolyFp::operator==(const MultiPolyFp& o) const {
    // The variable order counts, and equal lists and moduli are established before FLINT compares
    // terms.
    return vars_ == o.vars_ && modulus() == o.modulus() && flint::NmodMPoly::equal(poly_, o.poly_);
}

}  // namespace quenlith::fp
