#include "lattice.hpp"

#include <mpfr.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "lattice/lll.hpp"
#include "numeric/pslq.hpp"

namespace quenlith::py {

namespace {

// Entries are ints of any size (or objects with __index__).
std::optional<lattice::Basis> arg_rows(PyObject* o) {
    lattice::Basis rows;
    bool ok = for_each_item(
        o, "rows", [&](std::size_t n) { rows.reserve(n); },
        [&](Ref row) {
            lattice::LatticeRow r;
            bool row_ok = for_each_item(
                row.get(), "rows", [&](std::size_t n) { r.reserve(n); },
                [&](Ref item) {
                    Ref idx = Ref::steal(PyNumber_Index(item.get()));
                    if (!idx) {
                        arg_error("rows");
                        return false;
                    }
                    auto v = py_int_to_mpz(idx.get());
                    if (!v) return false;
                    r.push_back(std::move(*v));
                    return true;
                });
            if (row_ok) rows.push_back(std::move(r));
            return row_ok;
        });
    if (!ok) return std::nullopt;
    return rows;
}

// A list of int of each value, or nothing with OverflowError(message) when
// one does not fit in 64 bits.
PyObject* i64_list(const std::vector<mpz_class>& values, const char* message) {
    return list_of(values, [&](const mpz_class& v) -> PyObject* {
        if (mpz_fits_slong_p(v.get_mpz_t()) == 0) return overflow_error(message);
        return PyLong_FromLong(mpz_get_si(v.get_mpz_t()));
    });
}

const Signature sig_lll("lat_lll_reduce_rows()", {{"rows", true}, {"delta_num", false}, {"delta_den", false}});
PyObject* py_lll(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_lll.parse(args, kwargs, a)) return nullptr;
        auto rows = arg_rows(a[0]);
        if (!rows) return nullptr;
        std::optional<std::int64_t> num, den;
        if (a[1] != nullptr && a[1] != Py_None) {
            num = arg_i64(a[1], "delta_num");
            if (!num) return nullptr;
        }
        if (a[2] != nullptr && a[2] != Py_None) {
            den = arg_i64(a[2], "delta_den");
            if (!den) return nullptr;
        }
        if (num.has_value() != den.has_value()) return value_error("delta_num and delta_den must be given together");
        if (den && *den == 0) return value_error("delta_den must not be 0");
        auto reduced = without_gil([&] {
            if (!num) return lattice::lll_reduce_rows(*rows);
            mpq_class delta(mpz_class(static_cast<long>(*num)), mpz_class(static_cast<long>(*den)));
            delta.canonicalize();
            return lattice::lll_reduce_rows_with_delta(*rows, std::move(delta));
        });
        if (!reduced) return map_lattice_error(reduced.error());
        return list_of(*reduced, [](const auto& row) { return list_of(row, mpz_to_py); });
    });
}

// A non-negative int below 2^128.
std::optional<numeric::U128> arg_u128(PyObject* o, const char* name) {
    auto fail = [&]() -> std::optional<numeric::U128> {
        arg_error(name);
        return std::nullopt;
    };
    Ref idx = Ref::steal(PyNumber_Index(o));
    if (!idx) return fail();
    auto v = py_int_to_mpz(idx.get());
    if (!v) return fail();
    if (sgn(*v) < 0 || mpz_sizeinbase(v->get_mpz_t(), 2) > 128) {
        overflow_error(sgn(*v) < 0 ? "can't convert negative int to unsigned" : "int too big to convert");
        arg_range_error(name, "0", "340282366920938463463374607431768211455");
        return std::nullopt;
    }
    mpz_class high = *v >> 64;
    mpz_class low = *v - (high << 64);
    return (static_cast<numeric::U128>(mpz_get_ui(high.get_mpz_t())) << 64) | mpz_get_ui(low.get_mpz_t());
}

// Optional sign, digits with at most one decimal point (at least one
// digit), then an optional exponent: what a decimal constant may be. The
// float reader alone would also take "inf" and "nan".
bool is_decimal_text(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

// One constant at prec bits: a float (or anything with a float conversion)
// by its binary64 value, else a decimal string.
std::optional<MpFloat> constant(PyObject* o, mpfr_prec_t prec) {
    double d = PyFloat_AsDouble(o);
    if (!(d == -1.0 && PyErr_Occurred())) return MpFloat(d, prec);
    PyErr_Clear();
    if (!PyUnicode_Check(o)) {
        type_error("each constant must be a float or decimal string");
        return std::nullopt;
    }
    // str.strip of the base type, so a subclass cannot change what is read.
    Ref strip = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "strip"));
    if (!strip) return std::nullopt;
    Ref stripped = Ref::steal(PyObject_CallFunctionObjArgs(strip.get(), o, nullptr));
    if (!stripped) return std::nullopt;
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(stripped.get(), &n);
    if (s == nullptr) return std::nullopt;
    if (!is_decimal_text(std::string_view(s, static_cast<std::size_t>(n)))) {
        value_error("could not parse decimal string as floating constant");
        return std::nullopt;
    }
    MpFloat x(prec);
    mpfr_strtofr(x.get(), s, nullptr, 10, MPFR_RNDN);
    return x;
}

const Signature sig_guess("guess_relation()",
                          {{"constants", true}, {"precision_bits", false}, {"max_abs_coeff", false}});
PyObject* py_guess(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_guess.parse(args, kwargs, a)) return nullptr;
        auto bits = arg_or(a[1], "precision_bits", 664, u32_in(numeric::kMinRelationPrecisionBits, 0xffffffffU));
        if (!bits) return nullptr;
        const std::uint32_t precision_bits = *bits;
        std::optional<numeric::U128> bound;
        if (a[2] != nullptr && a[2] != Py_None) {
            bound = arg_u128(a[2], "max_abs_coeff");
            if (!bound) return nullptr;
        }
        if (!PyList_Check(a[0])) return type_error("constants must be a list");
        Py_ssize_t n = PyList_Size(a[0]);
        // MPFR aborts the process on a precision outside its range, so a
        // precision the search refuses is reported before any constant is
        // made; a list too short for a search keeps that error first.
        if (n >= 2 && precision_bits < numeric::kMinRelationPrecisionBits)
            return map_pslq_error(numeric::PslqError::precision_too_low(precision_bits));
        // Refused before a single constant is converted at full precision.
        if (static_cast<std::size_t>(n) > numeric::kMaxRelationConstants)
            return map_pslq_error(numeric::PslqError::too_many_constants(static_cast<std::uint64_t>(n)));
        const mpfr_prec_t prec = std::clamp(precision_bits, numeric::kMinRelationPrecisionBits,
                                            numeric::kMaxRelationPrecisionBits);
        std::vector<MpFloat> constants;
        constants.reserve(static_cast<std::size_t>(n));
        // A float conversion may change the list; it is read as it stands at each index.
        for (Py_ssize_t i = 0; i < PyList_Size(a[0]); ++i) {
            Ref item = Ref::borrow(PyList_GetItem(a[0], i));
            if (!item) return nullptr;
            auto x = constant(item.get(), prec);
            if (!x) return nullptr;
            constants.push_back(std::move(*x));
        }
        auto r = without_gil([&] { return numeric::guess_integer_relation(constants, precision_bits, bound); });
        if (!r) return map_pslq_error(r.error());
        if (!r->has_value()) Py_RETURN_NONE;
        return i64_list(**r, "coefficient overflows i64; report for bigint output");
    });
}

}  // namespace

PyMethodDef fn_lat_lll_reduce_rows = {
    "lat_lll_reduce_rows", as_cfunction(py_lll), kArgsKw,
    "lat_lll_reduce_rows(rows, delta_num=None, delta_den=None)\n--\n\n"};
PyMethodDef fn_guess_relation = {
    "guess_relation", as_cfunction(py_guess), kArgsKw,
    "guess_relation(constants, precision_bits=664, max_abs_coeff=None)\n--\n\n"};

}  // namespace quenlith::py
