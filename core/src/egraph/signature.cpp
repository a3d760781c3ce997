/*
 * Keeps the datatypes, constructors and interned strings of a program, each in a vector whose
 * position is the id, with a hash map from name to id beside it. Vector and map must grow
 * together, and entries are only appended here, so an id once given stays valid.
 */
#include "egraph/signature.hpp"

namespace quenlith::egraph {

std::optional<std::uint32_t> Signature::find_datatype(std::string_view name) const {
    auto it = datatype_index_.find(std::string(name));
    if (it == datatype_index_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> Signature::find_constructor(std::string_view name) const {
    auto it = ctor_index_.find(std::string(name));
    if (it == ctor_index_.end()) return std::nullopt;
    return it->second;
}

std::optional<Sort> Signature::find_sort(std::string_view name) const {
    // The built-in names are tested first, so they win over a datatype of the same name.
    if (name == "i64") return Sort{Sort::Kind::I64, 0};
    if (name == "String") return Sort{Sort::Kind::String, 0};
    if (auto d = find_datatype(name)) return Sort{Sort::Kind::Data, *d};
    return std::nullopt;
}

std::uint32_t Signature::add_datatype(std::string name) {
    auto id = static_cast<std::uint32_t>(datatypes_.size());
    // Named by the index only once it is there; the key is copied first.
    std::string key = name;
    datatypes_.push_back(std::move(name));
    datatype_index_.emplace(std::move(key), id);
    return id;
}

// Overwrites any data_mask the caller set. Bit i is set when field i holds a class id: fields i64,
// Data, Data give binary 110, which is 6.
std::uint32_t Signature::add_constructor(Constructor c) {
    auto id = static_cast<std::uint32_t>(ctors_.size());
    c.data_mask = 0;
    for (std::size_t i = 0; i < c.fields.size(); ++i)
        if (c.fields[i].kind == Sort::Kind::Data) c.data_mask |= 1u << i;
    std::string key = c.name;
    ctors_.push_back(std::move(c));
    ctor_index_.emplace(std::move(key), id);
    return id;
}

std::string Signature::sort_name(Sort s) const {
    switch (s.kind) {
        case Sort::Kind::I64: return "i64";
        case Sort::Kind::String: return "String";
        case Sort::Kind::Data: return datatypes_[s.datatype];
    }
    return "?";
}

// Equal text always yields the same id, which lets strings be compared by id alone.
std::uint32_t Signature::intern_string(std::string_view s) {
    auto it = string_index_.find(std::string(s));
    if (it != string_index_.end()) return it->second;
    auto id = static_cast<std::uint32_t>(strings_.size());
    strings_.emplace_back(s);
    string_index_.emplace(std::string(s), id);
    return id;
}

}  // namespace quenlith::egraph
