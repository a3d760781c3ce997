#pragma once

// Matching of (args, kwargs) against an entry's parameter list, with the
// interpreter's own TypeError texts, and the wrapping of a failed argument
// conversion as "argument 'name': ...".

#include "api/python.hpp"
#include "api/ref.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith::py {

// A parameter list as the text signature shows it. Parameters are given in
// order; the first `positional` may be passed by position, the rest only
// by keyword. `required` parameters have no default.
class Signature {
public:
    struct Param {
        const char* name;
        bool required;
    };
    // desc is the start of every message: "simplify()" or "ExprPool.symbol()".
    Signature(std::string desc, std::initializer_list<Param> params, int positional = -1);

    // Fills out[0..size) with borrowed references, null for what was not
    // given; on a mismatch raises TypeError and returns false.
    bool parse(PyObject* args, PyObject* kwargs, PyObject** out) const;
    std::size_t size() const { return params_.size(); }
    const std::string& desc() const { return desc_; }

private:
    std::string desc_;
    std::vector<Param> params_;
    int positional_;
    int required_positional_;
};

// Replaces a pending TypeError by TypeError "argument '{name}': {message}"
// whose cause is the original; other exceptions pass unchanged. Returns
// null so conversion code can `return arg_error("x");`.
std::nullptr_t arg_error(const char* name);

// Replaces a pending OverflowError (an int outside the width of its
// parameter) by ValueError "argument '{name}': must be an integer from {lo}
// to {hi}" whose cause is the original; any other error goes to arg_error.
std::nullptr_t arg_range_error(const char* name, std::string_view lo, std::string_view hi);

// Small argument extractors; an int out of the range of the parameter's
// width is the ValueError of arg_range_error. Each returns nothing with the argument error
// set (already wrapped with the parameter name).
std::optional<std::string> arg_str(PyObject* o, const char* name);
std::optional<std::int64_t> arg_i64(PyObject* o, const char* name);
std::optional<std::uint32_t> arg_u32(PyObject* o, const char* name);
std::optional<std::uint64_t> arg_u64(PyObject* o, const char* name);

// As arg_u32 and arg_u64 for a parameter the callee takes only from lo to
// hi: an int the width cannot hold (a negative one among them) is refused
// with that range, since the width's would tell the user nothing; one the
// width holds but outside the range is left to the callee, whose own
// refusal names its bound.
std::optional<std::uint32_t> arg_u32_in(PyObject* o, const char* name, std::uint32_t lo, std::uint32_t hi);
std::optional<std::uint64_t> arg_u64_in(PyObject* o, const char* name, std::uint64_t lo, std::uint64_t hi);
// The converter of arg_or for such a parameter.
inline auto u32_in(std::uint32_t lo, std::uint32_t hi) {
    return [lo, hi](PyObject* o, const char* name) { return arg_u32_in(o, name, lo, hi); };
}
inline auto u64_in(std::uint64_t lo, std::uint64_t hi) {
    return [lo, hi](PyObject* o, const char* name) { return arg_u64_in(o, name, lo, hi); };
}
std::optional<bool> arg_bool(PyObject* o, const char* name);
std::optional<double> arg_f64(PyObject* o, const char* name);

// A parameter with a default: `fallback` when the argument was not given,
// else convert(o, name) (one of the extractors above, or another of that
// form). None is converted like any value, so it is refused where the
// converter refuses it.
template <class T, class Convert>
auto arg_or(PyObject* o, const char* name, T fallback, Convert&& convert) -> decltype(convert(o, name)) {
    if (o == nullptr) return fallback;
    return convert(o, name);
}
// As arg_or for a parameter whose default is None: None also gives `fallback`.
template <class T, class Convert>
auto arg_none_or(PyObject* o, const char* name, T fallback, Convert&& convert) -> decltype(convert(o, name)) {
    if (o == nullptr || o == Py_None) return fallback;
    return convert(o, name);
}

// "'{type name}' object cannot be converted to '{expected}'" as TypeError.
std::nullptr_t wrong_type(PyObject* o, const char* expected);

// ValueError "argument '{name}': unknown {what} '{given}' (expected "a",
// "b" or "c")", the given text cut at the quoting bound.
std::nullptr_t unknown_name(const char* name, std::string_view what, std::string_view given,
                            std::initializer_list<std::string_view> accepted);

// Whether `o` is text (a str, bytes or bytearray) given where a sequence of
// values is expected: its items are characters or bytes, never the values
// meant. Raises the argument error of `name` when it is.
bool refuse_text_sequence(PyObject* o, const char* name);
// The __name__ of an object's type.
std::string type_name(PyObject* o);

// Runs each(item, index) over a sequence argument (any sequence but str),
// in order, with `size_hint(n)` called once first. A str, a non-sequence or
// a failing sequence raises the argument error of `name`; `each` returns
// false with its own (already wrapped) exception set.
template <class SizeHint, class Each>
bool for_each_item(PyObject* o, const char* name, SizeHint&& size_hint, Each&& each) {
    if (refuse_text_sequence(o, name)) return false;
    if (!PySequence_Check(o)) {
        wrong_type(o, "Sequence");
        arg_error(name);
        return false;
    }
    Py_ssize_t n = PySequence_Size(o);
    if (n < 0) {
        arg_error(name);
        return false;
    }
    size_hint(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item = Ref::steal(PySequence_GetItem(o, i));
        if (!item) {
            arg_error(name);
            return false;
        }
        if (!each(std::move(item))) return false;
    }
    return true;
}

}  // namespace quenlith::py
