#include "fp/multipoly_fp.hpp"

#include <fmt/format.h>

namespace quenlith::fp {

std::uint64_t MultiPolyFp::total_degree() const { return max_total_degree(terms); }

std::string MultiPolyFp::fmt() const {
    if (terms.empty()) return fmt::format("0 (mod {})", modulus);
    std::string out;
    bool first = true;
    for (const auto& [k, c] : terms) {
        if (!first) out += " + ";
        first = false;
        out += std::to_string(c);
        for (std::size_t i = 0; i < k.size(); ++i) {
            if (k[i] == 0) continue;
            out += k[i] == 1 ? fmt::format("*x{}", i) : fmt::format("*x{}^{}", i, k[i]);
        }
    }
    return out + fmt::format(" (mod {})", modulus);
}

}  // namespace quenlith::fp
