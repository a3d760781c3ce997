#include "api/descriptions.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "base/panic.hpp"

namespace quenlith::py {

namespace {

struct Entry {
    std::string_view name;
    const char* text;
};

constexpr Entry kEntries[] = {
#include "descriptions.inc"
};

constexpr std::string_view kSignatureEnd = "\n--\n\n";

}  // namespace

const char* description(std::string_view name) {
    const Entry* end = std::end(kEntries);
    const Entry* it =
        std::lower_bound(std::begin(kEntries), end, name, [](const Entry& e, std::string_view n) { return e.name < n; });
    return it != end && it->name == name ? it->text : nullptr;
}

namespace {

// The description of a public member, or a panic naming it.
const char* member_text(std::string_view class_name, const char* member) {
    const char* text = description(fmt::format("{}.{}", class_name, member));
    if (text == nullptr) panic(fmt::format("no description for {}.{}", class_name, member));
    return text;
}

}  // namespace

void describe_function(PyMethodDef* def) {
    // Records live for the process and the module body may run again after
    // a failed import, so each record is given its text once.
    static std::unordered_map<const PyMethodDef*, std::string> docs;
    if (docs.contains(def)) return;
    std::string_view signature = def->ml_doc != nullptr ? def->ml_doc : "";
    if (!signature.ends_with(kSignatureEnd) || signature.find(kSignatureEnd) + kSignatureEnd.size() != signature.size())
        panic(fmt::format("the record of {} holds more than its text signature line", def->ml_name));
    const char* text = description(def->ml_name);
    if (text == nullptr) panic(fmt::format("no description for the module function {}", def->ml_name));
    def->ml_doc = docs.emplace(def, std::string(signature) + text).first->second.c_str();
}

void describe_members(std::string_view class_name, PyMethodDef* methods, PyGetSetDef* getset) {
    // As for functions: records live for the process, and a class whose
    // making failed is made again on its next use.
    static std::unordered_map<const void*, std::string> docs;
    for (PyMethodDef* def = methods; def != nullptr && def->ml_name != nullptr; ++def) {
        if (def->ml_name[0] == '_' || docs.contains(def)) continue;
        std::string_view signature = def->ml_doc != nullptr ? def->ml_doc : "";
        if (!signature.empty() && (!signature.ends_with(kSignatureEnd) ||
                                   signature.find(kSignatureEnd) + kSignatureEnd.size() != signature.size()))
            panic(fmt::format("the record of {}.{} holds more than its text signature line", class_name, def->ml_name));
        const char* text = member_text(class_name, def->ml_name);
        def->ml_doc = docs.emplace(def, std::string(signature) + text).first->second.c_str();
    }
    for (PyGetSetDef* def = getset; def != nullptr && def->name != nullptr; ++def) {
        if (def->name[0] == '_' || docs.contains(def)) continue;
        if (def->doc != nullptr) panic(fmt::format("the record of {}.{} holds a text of its own", class_name, def->name));
        def->doc = docs.emplace(def, member_text(class_name, def->name)).first->second.c_str();
    }
}

}  // namespace quenlith::py
