/*
 * Carries numbers both ways between Python objects and the GMP values or expression nodes of the
 * kernel. Reading starts with the cheapest route, a 64-bit integer, and falls back to base 16
 * digits, to numerator and denominator, and to a float or decimal text, depending on the function.
 * A failed attempt leaves a Python exception behind, which has to be cleared before the next
 * attempt, while a final failure stays pending for the caller. py_int_to_integer_node and
 * rational_operand take no pool borrow of their own to create nodes; coerce_operand holds one
 * around both.
 */
#include "convert.hpp"

#include <fmt/format.h>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/ref.hpp"
#include "kernel/display.hpp"

namespace quenlith::py {

namespace {

// Fixed to ASCII because std::isspace depends on the locale and is undefined for negative char
// values, which the bytes of non-ASCII UTF-8 text are where char is signed.
bool is_ascii_blank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

// The bytes are copied out because the UTF-8 buffer belongs to the str object, which s releases on
// return. Passing the length keeps text with embedded NUL characters whole.
std::optional<std::string> py_str(PyObject* o) {
    Ref s = Ref::steal(PyObject_Str(o));
    if (!s) return std::nullopt;
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
    if (p == nullptr) return std::nullopt;
    return std::string(p, static_cast<std::size_t>(n));
}

bool expr_truth(const kernel::ExprData& d) {
    if (const auto* i = std::get_if<kernel::Integer>(&d)) return i->value != 0;
    if (const auto* q = std::get_if<kernel::Rational>(&d)) return q->value.get_num() != 0;
    // MPFR counts +0 and -0 alike as zero, so both are false.
    if (const auto* f = std::get_if<kernel::Float>(&d))
        return mpfr_nan_p(f->value.get()) || !mpfr_zero_p(f->value.get());
    return true;
}

std::optional<std::string> literal_text(PyObject* o) {
    if (!is_expr(o)) return py_str(o);
    auto* e = reinterpret_cast<PyExpr*>(o);
    // The node is read under the borrow and the result is a string of its own, so nothing returned
    // refers to the pool once the borrow ends.
    SharedBorrow b(borrow_of(e->pool));
    if (!b) return std::nullopt;
    const kernel::ExprPool& pool = core_pool(e->pool);
    // Callers parse this text back into a number, and digits cut at kMaxQuotedBytes could not give
    // the value back.
    if (const auto* i = std::get_if<kernel::Integer>(&pool.node(e->id))) return i->value.get_str();
    return kernel::display(pool, e->id, kernel::kMaxQuotedBytes);
}

// Sets no Python exception when the text is no integer, so each caller words its own error. For a
// tab followed by -1_000, the tab is skipped, the sign is taken, the '_' is dropped and "-1000"
// goes to GMP.
std::optional<mpz_class> parse_decimal_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_ascii_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    // A plus is dropped and not copied, since GMP's set_str does not take one.
    if (negative) digits.push_back('-');
    // Until the first digit sets this, a blank or '_' is refused, so "- 5", "_5", a lone sign and
    // empty text all give nothing.
    bool any = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            any = true;
        } else if (any && (c == '_' || is_ascii_blank(c))) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    mpz_class v;
    if (v.set_str(digits, 10) != 0) return std::nullopt;
    return v;
}

// Needs no exception pending on entry: PyLong_AsLongLong returns -1 both for the value -1 and on
// failure, and only PyErr_Occurred tells the two apart.
std::optional<mpz_class> py_int_to_mpz(PyObject* o) {
    long long small = PyLong_AsLongLong(o);
    if (!(small == -1 && PyErr_Occurred())) {
        mpz_class v;
        mpz_set_si(v.get_mpz_t(), 0);
        if (small >= 0) mpz_set_ui(v.get_mpz_t(), static_cast<unsigned long>(small));
        else mpz_set_si(v.get_mpz_t(), static_cast<long>(small));
        return v;
    }
    PyErr_Clear();
    Ref hex = Ref::steal(PyNumber_ToBase(o, 16));
    if (!hex) return std::nullopt;
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(hex.get(), &n);
    if (p == nullptr) return std::nullopt;
    std::string_view t(p, static_cast<std::size_t>(n));
    // Python puts the sign before the prefix, so the sign has to come off first. For -255 the text
    // is "-0xff": the minus is noted, "0x" is removed, "ff" is read as 255 and the result is
    // negated at the end.
    bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    mpz_class v;
    if (v.set_str(std::string(t), 16) != 0) {
        PyErr_SetString(PyExc_SystemError, "unexpected hexadecimal text of an int");
        return std::nullopt;
    }
    if (negative) v = -v;
    return v;
}

// PyNumber_Index refuses a float even when it is whole, so 2.0 does not pass for 2.
std::optional<mpz_class> arg_int(PyObject* o, const char* name) {
    Ref idx = Ref::steal(PyNumber_Index(o));
    if (!idx) {
        arg_error(name);
        return std::nullopt;
    }
    return py_int_to_mpz(idx.get());
}

// A value that fits a long goes straight across. A larger one travels as hexadecimal digits,
// because CPython's digit limit does not apply to bases that are powers of two. The result is a
// new reference.
PyObject* mpz_to_py(const mpz_class& v) {
    if (mpz_fits_slong_p(v.get_mpz_t())) return PyLong_FromLong(mpz_get_si(v.get_mpz_t()));
    std::string hex = v.get_str(16);
    return PyLong_FromString(hex.c_str(), nullptr, 16);
}

std::optional<kernel::ExprId> py_int_to_integer_node(PyObject* pool, PyObject* o) {
    const kernel::ExprPool& core = core_pool(pool);
    long long small = PyLong_AsLongLong(o);
    if (!(small == -1 && PyErr_Occurred())) return core.integer_i64(small);
    PyErr_Clear();
    if (PyLong_Check(o)) {
        auto v = py_int_to_mpz(o);
        if (!v) return std::nullopt;
        return core.integer_big(std::move(*v));
    }
    // Objects that are not ints get here, such as the str "1_000" or an Expr holding a big
    // Integer, whose text literal_text gives whole.
    auto text = literal_text(o);
    if (!text) return std::nullopt;
    auto v = parse_decimal_integer(*text);
    if (!v) {
        // A text that is no integer is a mistaken value; any other object
        // (a float, None) is of the wrong type, whatever its text reads.
        if (PyUnicode_Check(o) || is_expr(o))
            overflow_error(fmt::format("integer literal out of range or invalid: {}", kernel::quote_text(*text)));
        else
            overflow_error(fmt::format("expected an int or the decimal text of one, not '{}': {}", type_name(o),
                                       kernel::quote_text(*text)));
        return std::nullopt;
    }
    return core.integer_big(std::move(*v));
}

Coerced rational_operand(PyObject* pool, PyObject* operand) {
    Ref numbers = Ref::steal(PyImport_ImportModule("numbers"));
    if (!numbers) return {Coerced::Error};
    Ref rational = Ref::steal(PyObject_GetAttrString(numbers.get(), "Rational"));
    if (!rational) return {Coerced::Error};
    // The test is against the abstract class, so any type registered as a numbers.Rational counts,
    // not just fractions.Fraction.
    int is = PyObject_IsInstance(operand, rational.get());
    if (is < 0) return {Coerced::Error};
    if (is == 0) return {Coerced::NotConvertible};
    Ref num = Ref::steal(PyObject_GetAttrString(operand, "numerator"));
    if (!num) return {Coerced::Error};
    Ref den = Ref::steal(PyObject_GetAttrString(operand, "denominator"));
    if (!den) return {Coerced::Error};
    // Parts that are not integers (a symbolic Rational) leave the operand
    // to the conversions after this one.
    Ref num_int = Ref::steal(PyNumber_Index(num.get()));
    // Skipped when the numerator failed, so that no Python call runs with an exception pending and
    // the check below sees that first exception.
    Ref den_int = num_int ? Ref::steal(PyNumber_Index(den.get())) : Ref();
    if (!num_int || !den_int) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return {Coerced::Error};
        PyErr_Clear();
        return {Coerced::NotConvertible};
    }
    auto n = py_int_to_mpz(num_int.get());
    if (!n) return {Coerced::Error};
    auto d = py_int_to_mpz(den_int.get());
    if (!d) return {Coerced::Error};
    // Has to come before canonicalize, where a zero denominator is a division by zero inside GMP
    // and not a Python exception.
    if (*d == 0) {
        zero_division_error("denominator of a rational operand is zero");
        return {Coerced::Error};
    }
    const kernel::ExprPool& core = core_pool(pool);
    mpq_class q(std::move(*n), std::move(*d));
    // Canonical form has no common factor and a positive denominator: 6 and -4 become -3/2, while
    // 4 and 2 become 2/1 and so take the Integer branch below.
    q.canonicalize();
    if (q.get_den() == 1) return {Coerced::Ok, core.integer_big(q.get_num())};
    return {Coerced::Ok, core.rational_big(q.get_num(), q.get_den())};
}

Coerced coerce_operand(PyObject* pool, PyObject* operand) {
    if (is_expr(operand)) {
        auto* e = reinterpret_cast<PyExpr*>(operand);
        SharedBorrow b(e->borrow);
        if (!b) return {Coerced::Error};
        // An id has meaning only in the pool that made it, so an Expr of another pool cannot be
        // used even if its value is a plain number.
        if (e->pool != pool) {
            pool_error();
            return {Coerced::Error};
        }
        return {Coerced::Ok, e->id};
    }
    // The conversions below can run Python code, such as the operand's __index__ or __float__, so
    // the pool is kept alive until they are done. keep is declared before b so that the borrow
    // ends before this reference is dropped.
    Ref keep = Ref::borrow(pool);
    SharedBorrow b(borrow_of(pool));
    if (!b) return {Coerced::Error};
    const kernel::ExprPool& core = core_pool(pool);
    long long small = PyLong_AsLongLong(operand);
    if (!(small == -1 && PyErr_Occurred())) return {Coerced::Ok, core.integer_i64(small)};
    PyErr_Clear();
    // Ints and rationals are tried ahead of the float because float() accepts them too: 2**70 + 1
    // would lose its last bit and Fraction(1, 3) would become inexact.
    if (PyLong_Check(operand)) {
        auto id = py_int_to_integer_node(pool, operand);
        if (!id) return {Coerced::Error};
        return {Coerced::Ok, *id};
    }
    if (Coerced r = rational_operand(pool, operand); r.status != Coerced::NotConvertible) return r;
    double d = PyFloat_AsDouble(operand);
    // A result of -1.0 with no exception pending is a real -1.0. The node gets 53 bits, the
    // precision of a double, so nothing more is lost.
    if (!(d == -1.0 && PyErr_Occurred())) return {Coerced::Ok, core.float_(d, 53)};
    PyErr_Clear();
    return {Coerced::NotConvertible};
}

namespace {
// The caller must have refused a zero denominator. The sign moves to the numerator: 3 and -6 give
// -1/2.
mpq_class make_rational(mpz_class num, mpz_class den) {
    mpq_class q(num, den);
    q.canonicalize();
    return q;
}
}  // namespace

std::optional<mpq_class> py_to_rational(PyObject* o) {
    long long small = PyLong_AsLongLong(o);
    if (!(small == -1 && PyErr_Occurred())) {
        mpz_class v;
        mpz_set_si(v.get_mpz_t(), static_cast<long>(small));
        return mpq_class(v);
    }
    PyErr_Clear();
    // A pair of 64-bit integers is read as numerator and denominator, so (1, 2) is 1/2.
    // PyTuple_GetItem returns borrowed references, which is why no Ref holds them.
    if (PyTuple_Check(o) && PyTuple_Size(o) == 2) {
        long long num = PyLong_AsLongLong(PyTuple_GetItem(o, 0));
        bool ok = !(num == -1 && PyErr_Occurred());
        long long den = ok ? PyLong_AsLongLong(PyTuple_GetItem(o, 1)) : 0;
        ok = ok && !(den == -1 && PyErr_Occurred());
        if (ok) {
            if (den == 0) {
                zero_division_error("Fps coefficient denominator is zero");
                return std::nullopt;
            }
            mpz_class n, d;
            mpz_set_si(n.get_mpz_t(), static_cast<long>(num));
            mpz_set_si(d.get_mpz_t(), static_cast<long>(den));
            return make_rational(n, d);
        }
        PyErr_Clear();
    }
    // An int past 64 bits is read here as well, since Python ints have both attributes, with a
    // denominator of 1. A float has neither, so 0.5 goes on to the text branch and is refused
    // there for its '.'.
    Ref num = Ref::steal(PyObject_GetAttrString(o, "numerator"));
    Ref den = num ? Ref::steal(PyObject_GetAttrString(o, "denominator")) : Ref();
    if (num && den) {
        // An int part is read through its digits in base 16: the decimal
        // text of an int past the interpreter's digit limit cannot be made.
        auto part = [](PyObject* v, const char* what) -> std::optional<mpz_class> {
            if (PyLong_Check(v)) return py_int_to_mpz(v);
            auto t = literal_text(v);
            if (!t) return std::nullopt;
            auto z = parse_decimal_integer(*t);
            if (!z) type_error(fmt::format("invalid {}: {}", what, kernel::quote_text(*t)));
            return z;
        };
        auto n = part(num.get(), "numerator");
        if (!n) return std::nullopt;
        auto d = part(den.get(), "denominator");
        if (!d) return std::nullopt;
        if (*d == 0) {
            zero_division_error("Fps coefficient denominator is zero");
            return std::nullopt;
        }
        return make_rational(*n, *d);
    }
    PyErr_Clear();
    auto text = literal_text(o);
    if (!text) return std::nullopt;
    auto v = parse_decimal_integer(*text);
    if (!v) {
        type_error(fmt::format("cannot coerce {} to a rational", kernel::quote_text(*text)));
        return std::nullopt;
    }
    return mpq_class(*v);
}

int non_integral_fraction(PyObject* o, std::string& num, std::string& den) {
    Ref mod = Ref::steal(PyImport_ImportModule("fractions"));
    if (!mod) return -1;
    Ref cls = Ref::steal(PyObject_GetAttrString(mod.get(), "Fraction"));
    if (!cls) return -1;
    const int is_fraction = PyObject_IsInstance(o, cls.get());
    // Passes on both 0, for an object of another type, and -1, for a failed check.
    if (is_fraction <= 0) return is_fraction;
    Ref n = Ref::steal(PyObject_GetAttrString(o, "numerator"));
    Ref d = n ? Ref::steal(PyObject_GetAttrString(o, "denominator")) : Ref();
    if (!d) return -1;
    Ref one = Ref::steal(PyLong_FromLong(1));
    if (!one) return -1;
    const int integral = PyObject_RichCompareBool(d.get(), one.get(), Py_EQ);
    // A denominator equal to 1 gives 0 and a failed comparison gives -1. In both cases num and den
    // are left as they were.
    if (integral != 0) return integral < 0 ? -1 : 0;
    // Through the ints' digits: the decimal text of an int past the
    // interpreter's digit limit cannot be made.
    auto nz = py_int_to_mpz(n.get());
    if (!nz) return -1;
    auto dz = py_int_to_mpz(d.get());
    if (!dz) return -1;
    num = kernel::quote_text(nz->get_str());
    den = kernel::quote_text(dz->get_str());
    return 1;
}

// Built from the parts as ints, not from decimal text, which the interpreter
// refuses past its digit limit.
PyObject* rational_to_py(const mpq_class& q) {
    // A whole value becomes a plain int, not a Fraction with denominator 1.
    if (q.get_den() == 1) return mpz_to_py(q.get_num());
    Ref mod = Ref::steal(PyImport_ImportModule("fractions"));
    if (!mod) return nullptr;
    Ref cls = Ref::steal(PyObject_GetAttrString(mod.get(), "Fraction"));
    if (!cls) return nullptr;
    Ref num = Ref::steal(mpz_to_py(q.get_num()));
    if (!num) return nullptr;
    Ref den = Ref::steal(mpz_to_py(q.get_den()));
    if (!den) return nullptr;
    // q is in lowest terms with a positive denominator, so the constructor's
    // gcd (slow on Python ints of thousands of digits) can be skipped where
    // the class offers the constructor that trusts this.
    Ref coprime = Ref::steal(PyObject_GetAttrString(cls.get(), "_from_coprime_ints"));
    // Without the private constructor the AttributeError must go before the class itself is called
    // in its place.
    if (!coprime) PyErr_Clear();
    return PyObject_CallFunctionObjArgs(coprime ? coprime.get() : cls.get(), num.get(), den.get(), nullptr);
}

std::optional<std::vector<mpq_class>> py_list_to_rationals(PyObject* o, const char* name) {
    // A mapping or a set would give its keys, in an order of its own, and
    // text its characters or bytes: only sequences and iterators are lists.
    if (refuse_text_sequence(o, name)) return std::nullopt;
    if (!PySequence_Check(o) && !PyIter_Check(o)) {
        wrong_type(o, "Sequence");
        arg_error(name);
        return std::nullopt;
    }
    Ref it = Ref::steal(PyObject_GetIter(o));
    if (!it) return std::nullopt;
    std::vector<mpq_class> out;
    while (true) {
        Ref item = Ref::steal(PyIter_Next(it.get()));
        // PyIter_Next returns null both at the end and on an error, and only a pending exception
        // tells them apart. On an error the values read so far are dropped.
        if (!item) {
            if (PyErr_Occurred()) return std::nullopt;
            break;
        }
        auto q = py_to_rational(item.get());
        if (!q) return std::nullopt;
        out.push_back(std::move(*q));
    }
    return out;
}

}  // namespace quenlith::py
