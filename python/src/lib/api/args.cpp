/*
 * Turns the raw arguments of a Python call into C++ values, or leaves a Python exception pending
 * that names the argument at fault. Signature::parse first sorts positional and keyword arguments
 * into slots of borrowed references, and the extractors then convert one slot each. An extractor
 * that fails lets the Python C API or wrong_type raise a plain error, then has arg_error or
 * arg_range_error replace it with one that carries the parameter name and keeps the first as its
 * cause. Those wrappers inspect the pending exception, so they must run straight after the
 * failure, before anything clears it.
 */
#include "api/args.hpp"

#include <fmt/format.h>

#include <cstring>

#include "api/errors.hpp"
#include "api/ref.hpp"
#include "kernel/display.hpp"

namespace quenlith::py {

namespace {

// Joins names as Python's own messages do: 'a', then 'a' and 'b', then 'a', 'b', and 'c', with the
// last comma only from three names on.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) out += " and ";
            else if (i + 1 == names.size()) out += ", and ";
            else out += ", ";
        }
        out += "'" + names[i] + "'";
    }
    return out;
}

// Returns false in every case, so that parse can raise and return in one statement.
bool missing(const std::string& desc, const std::vector<std::string>& names, const char* kind) {
    type_error(fmt::format("{} missing {} required {} {}: {}", desc, names.size(), kind,
                           names.size() == 1 ? "argument" : "arguments", quoted_list(names)));
    return false;
}

}  // namespace

// A negative positional count means that all parameters may be passed by position.
Signature::Signature(std::string desc, std::initializer_list<Param> params, int positional)
    : desc_(std::move(desc)), params_(params) {
    positional_ = positional < 0 ? static_cast<int>(params_.size()) : positional;
    // One past the last required positional parameter. For a required, b optional and c required
    // but keyword-only, positional_ is 2 and this is 1.
    required_positional_ = 0;
    for (int i = 0; i < positional_; ++i)
        if (params_[i].required) required_positional_ = i + 1;
}

// Checks in a fixed order: too many positionals, then bad keywords, then missing positionals, then
// missing keyword-only ones; the first problem found is the one raised. out must have room for
// size() entries, and its references last only as long as args and kwargs do.
bool Signature::parse(PyObject* args, PyObject* kwargs, PyObject** out) const {
    std::size_t n = params_.size();
    // Null marks a slot as not given, and both the duplicate check and the missing checks below
    // rely on it.
    for (std::size_t i = 0; i < n; ++i) out[i] = nullptr;
    Py_ssize_t given = args != nullptr ? PyTuple_Size(args) : 0;
    if (given > positional_) {
        const char* was = given == 1 ? "was" : "were";
        // With optional positionals the text gives a span, such as "takes from 1 to 3 positional
        // arguments but 4 were given".
        if (required_positional_ != positional_) {
            type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given", desc_,
                                   required_positional_, positional_, given, was));
        } else {
            type_error(fmt::format("{} takes {} positional arguments but {} {} given", desc_, positional_, given, was));
        }
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i) out[i] = PyTuple_GetItem(args, i);
    if (kwargs != nullptr) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            Py_ssize_t len = 0;
            const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
            // Reached for a key that is not a str and for one that has no UTF-8 form. The second
            // leaves an encoding error pending, which is cleared in favour of the TypeError.
            if (k == nullptr) {
                PyErr_Clear();
                type_error(fmt::format("{} keywords must be strings", desc_));
                return false;
            }
            std::size_t found = n;
            for (std::size_t i = 0; i < n; ++i) {
                // The length is compared first, so a prefix of a name does not match and memcmp
                // stays inside both strings.
                if (std::strlen(params_[i].name) == static_cast<std::size_t>(len) &&
                    std::memcmp(params_[i].name, k, static_cast<std::size_t>(len)) == 0) {
                    found = i;
                    break;
                }
            }
            if (found == n) {
                type_error(fmt::format("{} got an unexpected keyword argument '{}'", desc_, std::string_view(k, len)));
                return false;
            }
            // The slot was already filled by position, as in a call f(1, x=2) where x is the first
            // parameter.
            if (out[found] != nullptr) {
                type_error(fmt::format("{} got multiple values for argument '{}'", desc_, params_[found].name));
                return false;
            }
            out[found] = value;
        }
    }
    std::vector<std::string> absent;
    // Slots below given were filled by position, so the search starts there.
    for (int i = static_cast<int>(given); i < required_positional_; ++i)
        if (params_[i].required && out[i] == nullptr) absent.emplace_back(params_[i].name);
    if (!absent.empty()) return missing(desc_, absent, "positional");
    // Keyword-only parameters are looked at only once no positional one is missing, so a message
    // does not mix the two kinds.
    for (std::size_t i = positional_; i < n; ++i)
        if (params_[i].required && out[i] == nullptr) absent.emplace_back(params_[i].name);
    if (!absent.empty()) return missing(desc_, absent, "keyword");
    return true;
}

namespace {

// Raises cls(message) whose cause is `original`, the exception it replaces.
std::nullptr_t raise_caused_by(PyObject* cls, const std::string& message, Ref original) {
    Ref m = Ref::steal(PyUnicode_FromString(message.c_str()));
    if (!m) return nullptr;
    Ref wrapped = Ref::steal(call_one(cls, m.get()));
    if (!wrapped) return nullptr;
    // PyException_SetCause takes over the reference, hence the release. PyErr_SetObject below
    // takes a reference of its own, and wrapped still drops its own on return.
    PyException_SetCause(wrapped.get(), original.release());
    PyErr_SetObject(cls, wrapped.get());
    return nullptr;
}

}  // namespace

std::nullptr_t arg_error(const char* name) {
    // Only a TypeError gains the prefix; an encoding or overflow error, for example, stays pending
    // as it was raised.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
    // Taking the exception also clears the error indicator, which must be clear before str() runs
    // Python code below.
    Ref original = Ref::steal(PyErr_GetRaisedException());
    Ref text = Ref::steal(PyObject_Str(original.get()));
    std::string msg = "argument '";
    msg += name;
    msg += "': ";
    // If the text cannot be read, the message ends after the prefix, and the original is still
    // attached as the cause.
    if (text) {
        const char* s = utf8(text.get());
        if (s != nullptr) msg += s;
        else PyErr_Clear();
    } else {
        PyErr_Clear();
    }
    return raise_caused_by(PyExc_TypeError, msg, std::move(original));
}

std::nullptr_t arg_range_error(const char* name, std::string_view lo, std::string_view hi) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return arg_error(name);
    Ref original = Ref::steal(PyErr_GetRaisedException());
    return raise_caused_by(PyExc_ValueError,
                           fmt::format("argument '{}': must be an integer from {} to {}", name, lo, hi),
                           std::move(original));
}

// Falls back to "object" and clears the error, because callers use the name inside a message for
// an exception they are about to raise.
std::string type_name(PyObject* o) {
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(o)));
    if (!name) {
        PyErr_Clear();
        return "object";
    }
    const char* s = utf8(name.get());
    if (s == nullptr) {
        PyErr_Clear();
        return "object";
    }
    return s;
}

std::nullptr_t wrong_type(PyObject* o, const char* expected) {
    return type_error(fmt::format("'{}' object cannot be converted to '{}'", type_name(o), expected));
}

std::nullptr_t unknown_name(const char* name, std::string_view what, std::string_view given,
                            std::initializer_list<std::string_view> accepted) {
    std::string list;
    std::size_t i = 0;
    for (std::string_view a : accepted) {
        // The conditional is evaluated before the append, so the last name follows " or " and the
        // earlier ones a comma.
        if (i > 0) list += i + 1 == accepted.size() ? " or " : ", ";
        list += fmt::format("\"{}\"", a);
        ++i;
    }
    return value_error(
        fmt::format("argument '{}': unknown {} '{}' (expected {})", name, what, kernel::quote_text(given), list));
}

bool refuse_text_sequence(PyObject* o, const char* name) {
    if (!PyUnicode_Check(o) && !PyBytes_Check(o) && !PyByteArray_Check(o)) return false;
    // Text is a sequence of characters to Python, never of the items asked for.
    type_error(fmt::format("'{}' object is not taken as a sequence of items; pass a list or tuple", type_name(o)));
    arg_error(name);
    return true;
}

std::optional<std::string> arg_str(PyObject* o, const char* name) {
    if (!PyUnicode_Check(o)) {
        wrong_type(o, "str");
        arg_error(name);
        return std::nullopt;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    // A str holding a lone surrogate fails here with UnicodeEncodeError, which is not a TypeError,
    // so arg_error passes it on unchanged.
    if (s == nullptr) {
        arg_error(name);
        return std::nullopt;
    }
    // Built with the length, so zero characters inside the text are kept.
    return std::string(s, static_cast<std::size_t>(n));
}

std::optional<std::int64_t> arg_i64(PyObject* o, const char* name) {
    long long v = PyLong_AsLongLong(o);
    // -1 is also a valid value, so only a pending exception tells failure apart from it.
    if (v == -1 && PyErr_Occurred()) {
        arg_range_error(name, "-9223372036854775808", "9223372036854775807");
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

namespace {

// An unsigned argument of at most `max`, whose refusal names the range
// lo..hi; index objects are accepted as for any integer argument.
std::optional<std::uint64_t> unsigned_arg(PyObject* o, const char* name, std::uint64_t max, std::uint64_t lo,
                                          std::uint64_t hi) {
    // PyLong_AsUnsignedLongLong accepts only int objects, so __index__ is applied first; a float
    // is refused at this step.
    Ref idx = Ref::steal(PyNumber_Index(o));
    if (!idx) {
        arg_error(name);
        return std::nullopt;
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
    bool failed = v == static_cast<unsigned long long>(-1) && PyErr_Occurred();
    // A value too wide for the parameter is raised as an overflow, so that it takes the same path
    // to the range message as one Python itself refuses.
    if (!failed && v > max) {
        overflow_error("out of range integral type conversion attempted");
        failed = true;
    }
    if (failed) {
        // lo and hi serve the message only. With lo 1, hi 10 and a 32-bit max, 50 is returned as
        // it is, while -1 and 4294967296 give "must be an integer from 1 to 10".
        arg_range_error(name, std::to_string(lo), std::to_string(hi));
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(v);
}

}  // namespace

std::optional<std::uint64_t> arg_u64(PyObject* o, const char* name) {
    return unsigned_arg(o, name, 0xffffffffffffffffULL, 0, 0xffffffffffffffffULL);
}

std::optional<std::uint32_t> arg_u32(PyObject* o, const char* name) { return arg_u32_in(o, name, 0, 0xffffffffU); }

std::optional<std::uint64_t> arg_u64_in(PyObject* o, const char* name, std::uint64_t lo, std::uint64_t hi) {
    return unsigned_arg(o, name, 0xffffffffffffffffULL, lo, hi);
}

std::optional<std::uint32_t> arg_u32_in(PyObject* o, const char* name, std::uint32_t lo, std::uint32_t hi) {
    auto v = unsigned_arg(o, name, 0xffffffffULL, lo, hi);
    if (!v) return std::nullopt;
    // The maximum passed above is the largest 32-bit value, so the cast loses nothing.
    return static_cast<std::uint32_t>(*v);
}

// Compares with the two singletons, so 1, 0 and other truthy or falsy objects are refused.
std::optional<bool> arg_bool(PyObject* o, const char* name) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    wrong_type(o, "bool");
    arg_error(name);
    return std::nullopt;
}

std::optional<double> arg_f64(PyObject* o, const char* name) {
    double v = PyFloat_AsDouble(o);
    // As with arg_i64, -1.0 may be a real value. An int too large for a double raises
    // OverflowError, which arg_error leaves without the parameter name.
    if (v == -1.0 && PyErr_Occurred()) {
        arg_error(name);
        return std::nullopt;
    }
    return v;
}

}  // namespace quenlith::py
