/*
 * Hands out integer ids for names and strings: a vector holds each kind of entry by position, and
 * the hash map declared after it leads from the text to its id. A find by name may come back
 * empty, while access by id assumes the id was issued by the same object.
 */
#pragma once

#include "base/hash_map.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "egraph/enode.hpp"

namespace quenlith::egraph {

// The declared datatypes and constructors, and the interned strings that
// String fields point at.
class Signature {
public:
    std::optional<std::uint32_t> find_datatype(std::string_view name) const;
    std::optional<std::uint32_t> find_constructor(std::string_view name) const;
    // The sort a field declaration names, if any.
    std::optional<Sort> find_sort(std::string_view name) const;

    std::uint32_t add_datatype(std::string name);
    std::uint32_t add_constructor(Constructor c);

    // No bounds check: op must be below constructor_count(). The reference points into the vector,
    // so growth of ctors_ invalidates it.
    const Constructor& constructor(std::uint32_t op) const { return ctors_[op]; }
    std::size_t constructor_count() const { return ctors_.size(); }
    const std::string& datatype_name(std::uint32_t d) const { return datatypes_[d]; }
    std::string sort_name(Sort s) const;

    std::uint32_t intern_string(std::string_view s);
    const std::string& string_at(std::uint64_t i) const { return strings_[i]; }

private:
    std::vector<std::string> datatypes_;
    SafeHashMap<std::string, std::uint32_t> datatype_index_;
    std::vector<Constructor> ctors_;
    SafeHashMap<std::string, std::uint32_t> ctor_index_;
    std::vector<std::string> strings_;
    SafeHashMap<std::string, std::uint32_t> string_index_;
};

}  // namespace quenlith::egraph
