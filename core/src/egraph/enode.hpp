#pragma once

#include <absl/hash/hash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlith::egraph {

using ClassId = std::uint32_t;

// The widest constructor the engine accepts; the term language needs two.
inline constexpr std::size_t kMaxArity = 4;

// A field sort: a primitive or one of the declared datatypes.
struct Sort {
    enum class Kind : std::uint8_t { I64, String, Data };
    Kind kind = Kind::Data;
    std::uint32_t datatype = 0;
    friend bool operator==(const Sort&, const Sort&) = default;
};

// One application of a constructor. Every field is a 64-bit word: a class id
// for a datatype field, the two's-complement bits for an i64 field, the index
// of an interned string for a String field. Unused words stay zero, so
// equality and hashing can look at the whole array.
struct ENode {
    std::uint32_t op = 0;
    std::uint32_t arity = 0;
    std::array<std::uint64_t, kMaxArity> args{};

    friend bool operator==(const ENode&, const ENode&) = default;
    friend auto operator<=>(const ENode&, const ENode&) = default;
    template <typename H>
    friend H AbslHashValue(H h, const ENode& n) {
        return H::combine(std::move(h), n.op, n.args[0], n.args[1], n.args[2], n.args[3]);
    }
};

struct Constructor {
    std::string name;
    std::vector<Sort> fields;
    std::uint32_t datatype = 0;
    // Bit i set when field i holds a class id.
    std::uint32_t data_mask = 0;
};

}  // namespace quenlith::egraph
