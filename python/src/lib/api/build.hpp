#pragma once

// Building the values an entry hands back: str from C++ text, lists made
// item by item, dicts keyed by str. Each returns a new reference, or null
// (false) with the Python error set; a failed item fails the whole value.

#include "api/python.hpp"

#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/ref.hpp"

namespace quenlith::py {

// A new str of the UTF-8 text.
inline PyObject* str_of(std::string_view s) {
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// A new list of make(item) (a new reference or null) for every item, in
// order. The items are moved into make when the container is an rvalue.
template <class Items, class Make>
PyObject* list_of(Items&& items, Make&& make) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (auto&& item : items) {
        PyObject* o = nullptr;
        if constexpr (std::is_rvalue_reference_v<Items&&>) o = make(std::move(item));
        else o = make(item);
        if (o == nullptr) return nullptr;
        PyList_SetItem(list.get(), i++, o);
    }
    return list.release();
}

// A new list of the items, in order; null if one of them is null.
inline PyObject* list_of(std::initializer_list<Ref> items) {
    return list_of(items, [](const Ref& item) { return Ref(item).release(); });
}

// Sets d[key] to `value`, a new reference that it takes over whatever
// happens; false when value is null (its error pending) or the insertion fails.
inline bool dict_set(PyObject* d, const char* key, PyObject* value) {
    Ref owned = Ref::steal(value);
    return owned && PyDict_SetItemString(d, key, owned.get()) == 0;
}

}  // namespace quenlith::py
