// Partial fractions, subresultant sequences, real-root isolation, sparse
// interpolation with Python oracles, and the machine-free modular helpers.

#include "poly_algorithms.hpp"

#include <fmt/format.h>

#include <functional>
#include <new>
#include <optional>
#include <string>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "ball.hpp"
#include "convert.hpp"
#include "derived_result.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "poly.hpp"
#include "modular/modular.hpp"
#include "modular/interp.hpp"
#include "number_theory/number_theory.hpp"
#include "poly/partial_fractions.hpp"
#include "poly/real_roots.hpp"
#include "poly/resultant.hpp"
#include "poly/unipoly.hpp"
#include "modular/sparse_gcd.hpp"

namespace quenlith::py {

namespace {


// Shortest round-trip digits in plain positional notation.
std::string plain_float(double d) {
    // fmt switches to exponent form for very large and very small values, and only those need the
    // rewriting below. Infinities and NaN contain no e, so they leave through the early return as
    // fmt prints them.
    std::string s = fmt::format("{}", d);
    auto e = s.find_first_of("eE");
    if (e == std::string::npos) {
        // A whole value is shown without a fraction, so 2.0 gives 2. The size test keeps at least
        // one character in front of the stripped part.
        if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
        return s;
    }
    // stoi reads the sign too, so both e+20 and e-07 work, giving 20 and -7.
    const int exp = std::stoi(s.substr(e + 1));
    std::string mant = s.substr(0, e);
    // The sign is set aside so that digits holds digits only and point can be counted from its
    // start. It is put back on return.
    bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    // point is the number of digits that stand before the decimal point. For 1.5e-07 the digits
    // are 15 and point starts at 1; adding the exponent makes it -6.
    int point = 0;
    for (char c : mant) {
        if (c == '.') point = static_cast<int>(digits.size());
        else digits.push_back(c);
    }
    // A mantissa without a point, as in 1e+20, is a whole number, so all its digits stand before
    // the point.
    if (mant.find('.') == std::string::npos) point = static_cast<int>(digits.size());
    point += exp;
    std::string out;
    if (point <= 0) {
        // The value is below 1, and -point zeros go between the point and the first digit: with
        // digits 15 and point -6 the result is 0.00000015.
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        // The point falls at or after the last digit, so zeros fill the gap: for 1e+20 the one
        // digit has point 21 and gets 20 zeros. With point equal to the digit count nothing is
        // added.
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return neg ? "-" + out : out;
}

// ---- RootInterval -------------------------------------------------------

struct PyRootInterval {
    PyObject_HEAD
    poly::RootInterval* value;
    BorrowFlag borrow;
};

// The cast is unchecked. Slots and methods get a self of the right class from Python, but code
// that takes the object as an argument must test its type first, as py_refine_root does.
poly::RootInterval& iv_of(PyObject* self) { return *reinterpret_cast<PyRootInterval*>(self)->value; }

// The value has to go first, because its pointer lives in the memory that free_instance gives
// back.
void iv_dealloc(PyObject* self) {
    delete reinterpret_cast<PyRootInterval*>(self)->value;
    free_instance(self);
}

// These are the ends as doubles. Callers who need the ends without rounding use lo_exact and
// hi_exact, which return strings.
PyObject* iv_lo(PyObject* self, void*) { return PyFloat_FromDouble(iv_of(self).lo_f64()); }
PyObject* iv_hi(PyObject* self, void*) { return PyFloat_FromDouble(iv_of(self).hi_f64()); }

// The N format hands the two new strings over to the tuple, so they are not released here. If one
// of them is null, Py_BuildValue fails too and the error already set stands.
PyObject* pair_of(const std::pair<std::string, std::string>& p) { return Py_BuildValue("(NN)", str_of(p.first), str_of(p.second)); }

PyObject* iv_lo_exact(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return pair_of(iv_of(self).lo_exact()); });
}
PyObject* iv_hi_exact(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return pair_of(iv_of(self).hi_exact()); });
}

PyObject* iv_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const double lo = iv_of(self).lo_f64(), hi = iv_of(self).hi_f64();
        // The comparison is made on the doubles, so an interval whose distinct exact ends round to
        // the same double also prints as a single number.
        if (lo == hi) return str_of(fmt::format("RootInterval({})", plain_float(lo)));
        return str_of(fmt::format("RootInterval({}, {})", plain_float(lo), plain_float(hi)));
    });
}

// The text up to the -- line is the form from which CPython derives a signature for inspect and
// help, so its layout must be kept.
PyMethodDef iv_methods[] = {
    {"lo_exact", iv_lo_exact, METH_NOARGS, "lo_exact($self)\n--\n\n"},
    {"hi_exact", iv_hi_exact, METH_NOARGS, "hi_exact($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
// The null setters make both attributes read-only from Python.
PyGetSetDef iv_getset[] = {
    {"lo", iv_lo, nullptr, nullptr, nullptr},
    {"hi", iv_hi, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

ClassSpec iv_spec() {
    ClassSpec s;
    s.name = "RootInterval";
    s.module_part = "quenlith";
    // Must be the size of the full struct, since instances are cast to PyRootInterval and its
    // fields lie behind the object header.
    s.basicsize = sizeof(PyRootInterval);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(iv_dealloc)},
        {Py_tp_methods, iv_methods},
        {Py_tp_getset, iv_getset},
        {Py_tp_repr, reinterpret_cast<void*>(iv_repr)},
        {Py_tp_str, reinterpret_cast<void*>(iv_repr)},
    };
    return s;
}

LazyClass g_root_interval(iv_spec);

}  // namespace

// Copies the interval into the new object, so v may be a temporary or an element of a vector that
// dies soon after. A null return means that the class or the instance could not be made.
PyObject* make_interval(const poly::RootInterval& v) {
    PyTypeObject* t = g_root_interval.get();
    if (t == nullptr) return nullptr;
    PyRootInterval* o = alloc_instance<PyRootInterval>(t);
    if (o == nullptr) return nullptr;
    o->value = new poly::RootInterval(v);
    o->borrow = BorrowFlag{};
    return reinterpret_cast<PyObject*>(o);
}

// Keeps the order of the vector; each element becomes an independent RootInterval.
PyObject* interval_list(const std::vector<poly::RootInterval>& ivs) {
    return list_of(ivs, make_interval);
}

namespace {

// ---- MultiPolyFp --------------------------------------------------------

struct PyMultiPolyFp {
    PyObject_HEAD
    fp::MultiPolyFp* value;
    // modular_reduce passes on the pool of its polynomial, while sparse_interp leaves this null. A
    // null pool agrees with any other in modular_lift_crt.
    PyObject* pool;  // owned, may be null
    BorrowFlag borrow;
};

// Unchecked like iv_of: the object must already be known to be a MultiPolyFp.
fp::MultiPolyFp& fp_of(PyObject* self) { return *reinterpret_cast<PyMultiPolyFp*>(self)->value; }

void fp_dealloc(PyObject* self) {
    auto* o = reinterpret_cast<PyMultiPolyFp*>(self);
    delete o->value;
    // The X form is needed because the pool can be null. This gives back the reference taken in
    // make_multipoly_fp.
    Py_XDECREF(o->pool);
    free_instance(self);
}

// Builds a new dict at each access, so changing the returned dict does not change the polynomial,
// and reading the attribute in a loop repeats the whole conversion.
PyObject* fp_terms(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        Ref d = Ref::steal(PyDict_New());
        if (!d) return nullptr;
        for (const auto& [k, c] : fp_of(self).terms()) {
            Ref key = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(k.size())));
            if (!key) return nullptr;
            for (std::size_t i = 0; i < k.size(); ++i) {
                PyObject* e = PyLong_FromUnsignedLong(k[i]);
                if (e == nullptr) return nullptr;
                // PyTuple_SetItem takes over the reference to e, so e must not be released here.
                PyTuple_SetItem(key.get(), static_cast<Py_ssize_t>(i), e);
            }
            Ref v = Ref::steal(PyLong_FromUnsignedLongLong(c));
            // PyDict_SetItem takes references of its own, unlike the tuple call above, so key and
            // v still drop theirs at the end of each round.
            if (!v || PyDict_SetItem(d.get(), key.get(), v.get()) < 0) return nullptr;
        }
        return d.release();
    });
}

// The unsigned conversion matters, because a modulus may be as large as 2^64-1 and would not fit a
// signed 64-bit integer.
PyObject* fp_modulus(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(fp_of(self).modulus()); }
PyObject* fp_total_degree(PyObject* self, PyObject*) { return PyLong_FromUnsignedLongLong(fp_of(self).total_degree()); }
PyObject* fp_is_zero(PyObject* self, PyObject*) { return boolean(fp_of(self).is_zero()).release(); }
PyObject* fp_str(PyObject* self) {
    return guard([&]() -> PyObject* { return str_of(fp_of(self).fmt()); });
}
// Same text as str(), wrapped in the class name so that it is not mistaken for a MultiPoly.
PyObject* fp_repr(PyObject* self) {
    return guard([&]() -> PyObject* { return str_of(fmt::format("MultiPolyFp({})", fp_of(self).fmt())); });
}

PyMethodDef fp_methods[] = {
    {"total_degree", fp_total_degree, METH_NOARGS, nullptr},
    {"is_zero", fp_is_zero, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef fp_getset[] = {
    {"terms", fp_terms, nullptr, nullptr, nullptr},
    {"modulus", fp_modulus, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The slots mirror those of RootInterval, except that str and repr differ here.
ClassSpec fp_spec() {
    ClassSpec s;
    s.name = "MultiPolyFp";
    s.basicsize = sizeof(PyMultiPolyFp);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(fp_dealloc)},
        {Py_tp_methods, fp_methods},
        {Py_tp_getset, fp_getset},
        {Py_tp_str, reinterpret_cast<void*>(fp_str)},
        {Py_tp_repr, reinterpret_cast<void*>(fp_repr)},
    };
    return s;
}

LazyClass g_multipoly_fp(fp_spec);

// The polynomial is moved in. The pool is only borrowed from the caller, so the object takes a
// reference of its own and the caller keeps its one.
PyObject* make_multipoly_fp(fp::MultiPolyFp v, PyObject* pool) {
    PyTypeObject* t = g_multipoly_fp.get();
    if (t == nullptr) return nullptr;
    PyMultiPolyFp* o = alloc_instance<PyMultiPolyFp>(t);
    if (o == nullptr) return nullptr;
    o->value = new fp::MultiPolyFp(std::move(v));
    Py_XINCREF(pool);
    o->pool = pool;
    o->borrow = BorrowFlag{};
    return reinterpret_cast<PyObject*>(o);
}

// ---- oracles ------------------------------------------------------------

// Thrown through the core to abandon an interpolation; the Python error
// that caused it is kept in the adapter.
struct OracleAbort {};

// Lets the core call a Python function as if it were a plain C++ one. When a call fails, the
// Python error is stored here and OracleAbort unwinds the core; the binding catches it and calls
// raise() to report the stored error. Since call() uses the Python API, the interpolation has to
// run with the interpreter lock held.
class OracleAdapter {
public:
    // The modulus is converted to a Python int once and reused for every call. A failure to create
    // it is not reported here but by the first call().
    OracleAdapter(PyObject* callable, std::uint64_t prime, const char* who)
        : callable_(callable), who_(who), prime_(Ref::steal(PyLong_FromUnsignedLongLong(prime))) {}

    std::uint64_t call(Ref arg) {
        // arg may be empty when the caller failed to build it. The pending Python error is then
        // treated like an error of the oracle.
        if (!arg || !prime_) fail("oracle call failed");
        Ref r = Ref::steal(call_one(callable_, arg.get()));
        if (!r) fail("oracle call failed");
        // Any integer is read modulo p; anything else is refused.
        Ref idx = Ref::steal(PyNumber_Index(r.get()));
        // PyNumber_Index accepts ints, bools and objects with __index__, but not floats, so even
        // 2.0 is refused rather than rounded.
        if (!idx) fail("oracle must return int");
        // Python's remainder takes the sign of the divisor, so the result lies in 0 to p-1 even
        // for negative or huge values: -3 modulo 7 gives 4. That is why the conversion to 64 bits
        // below fits.
        Ref red = Ref::steal(PyNumber_Remainder(idx.get(), prime_.get()));
        if (!red) fail("oracle must return int");
        unsigned long long v = PyLong_AsUnsignedLongLong(red.get());
        // The all-ones value signals an error, and PyErr_Occurred confirms it. A remainder cannot
        // equal it, being below a prime argument that is at most 2^64-1.
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) fail("oracle must return int");
        return v;
    }

    // Raises ValueError "{who}: {what}: {description}" chained to the cause;
    // a KeyboardInterrupt or SystemExit of the oracle (Ctrl-C while it runs)
    // is no fault of the oracle and goes on as it is.
    std::nullptr_t raise() {
        // Takes the reference out of the adapter. From here each path must hand it on exactly
        // once: PyErr_SetRaisedException and PyException_SetCause both take ownership.
        PyObject* cause = cause_.release();
        if (cause != nullptr && PyErr_GivenExceptionMatches(cause, PyExc_Exception) == 0) {
            PyErr_SetRaisedException(cause);
            return nullptr;
        }
        std::string desc = "unknown error";
        if (cause != nullptr) {
            Ref s = Ref::steal(PyObject_Str(cause));
            Ref tn = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(cause)), "__name__"));
            const char* su = s ? PyUnicode_AsUTF8AndSize(s.get(), nullptr) : nullptr;
            const char* tu = tn ? PyUnicode_AsUTF8AndSize(tn.get(), nullptr) : nullptr;
            // str() of the exception or the lookup of its class name may itself fail. That second
            // error is dropped, and the fallbacks in the next line stand in for the missing text.
            PyErr_Clear();
            // An oracle of sparse_interp that raises ValueError("bad") ends up as "sparse_interp:
            // oracle call failed: ValueError: bad".
            desc = fmt::format("{}: {}", tu ? tu : "Exception", su ? su : "");
        }
        PyErr_SetString(PyExc_ValueError, fmt::format("{}: {}: {}", who_, what_, desc).c_str());
        if (cause != nullptr) {
            // A cause can only be attached to an exception object, so the error just set is
            // fetched, linked to the cause and set again.
            PyObject* exc = PyErr_GetRaisedException();
            PyException_SetCause(exc, cause);
            PyErr_SetRaisedException(exc);
        }
        // The null pointer type lets a binding write return ad.raise() and leave with the error
        // set.
        return nullptr;
    }

private:
    // Moves the pending Python error into cause_, which leaves no error set while the core
    // unwinds. With no error pending, cause_ stays null and raise() says "unknown error". Only the
    // pointer what is kept, so it must be a string literal.
    [[noreturn]] void fail(const char* what) {
        what_ = what;
        cause_ = Ref::steal(PyErr_GetRaisedException());
        throw OracleAbort{};
    }

    // Borrowed: the arguments of the running binding keep the callable alive, so an adapter must
    // not outlive that call.
    PyObject* callable_;
    const char* who_;
    Ref prime_;
    const char* what_ = "";
    Ref cause_;
};

// The entries are in the order in which parse() fills the array a, so the indices used below
// depend on this list.
const Signature sig_interp_uni("sparse_interp_univariate()", {{"eval", true}, {"term_bound", true}, {"prime", true}});
PyObject* py_interp_uni(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_interp_uni.parse(args, kwargs, a)) return nullptr;
        auto t = arg_u64(a[1], "term_bound");
        if (!t) return nullptr;
        // 0 and 1 are refused before the adapter is built: a remainder by 0 would fail in each
        // oracle call, and modulo 1 every value is 0.
        auto p = arg_u64_in(a[2], "prime", 2, 0xffffffffffffffffULL);
        if (!p) return nullptr;
        OracleAdapter ad(a[0], *p, "sparse_interp_univariate");
        std::expected<modular::InterpTerms, poly::SparseInterpError> r;
        try {
            // Not wrapped in without_gil, unlike the other long computations here, because the
            // lambda creates Python objects and calls the oracle.
            r = modular::sparse_interp_univariate(
                [&](std::uint64_t x) { return ad.call(Ref::steal(PyLong_FromUnsignedLongLong(x))); }, *t, *p);
        } catch (const OracleAbort&) {
            return ad.raise();
        }
        // Reached only if the oracle itself never failed; this is the core's own verdict on the
        // interpolation.
        if (!r) return map_sparse_interp_error(r.error());
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (auto [c, e] : *r) {
            // Each item is a tuple of the coefficient followed by the exponent. The casts give
            // Py_BuildValue exactly the type that K reads from its variable arguments.
            Ref item = Ref::steal(Py_BuildValue("(KK)", static_cast<unsigned long long>(c),
                                                static_cast<unsigned long long>(e)));
            if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
        }
        return list.release();
    });
}

const Signature sig_interp("sparse_interp()", {{"eval", true}, {"vars", true}, {"term_bound", true},
                                              {"degree_bound", true}, {"prime", true}, {"seed", false}});
PyObject* py_interp(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[6];
        if (!sig_interp.parse(args, kwargs, a)) return nullptr;
        auto vars = arg_expr_list(a[1], "vars");
        if (!vars) return nullptr;
        auto t = arg_u64(a[2], "term_bound");
        if (!t) return nullptr;
        // The degree bound is limited to 32 bits, while the term bound and the seed may use 64.
        auto d = arg_u32(a[3], "degree_bound");
        if (!d) return nullptr;
        auto p = arg_u64_in(a[4], "prime", 2, 0xffffffffffffffffULL);
        if (!p) return nullptr;
        // An omitted seed counts as 0, which must agree with the seed=0 in the signature text of
        // fn_sparse_interp.
        auto seed = arg_or(a[5], "seed", 0, arg_u64);
        if (!seed) return nullptr;
        // The ids name the result's variables, all in one pool.
        if (!vars->empty() && !check_same_pool(vars->front(), *vars)) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(*vars);
        OracleAdapter ad(a[0], *p, "sparse_interp");
        // The optional holds nothing until the core returns, so no placeholder result has to be
        // constructed. After the try block it is filled, since the catch branch leaves the
        // function.
        std::optional<std::expected<fp::MultiPolyFp, poly::SparseInterpError>> r;
        try {
            r = modular::sparse_interp(
                [&](const std::vector<std::uint64_t>& pt) {
                    // The oracle gets the whole point as one list argument, not as separate
                    // arguments. If the list cannot be built, the Ref is empty and call() turns
                    // that into a failure.
                    return ad.call(Ref::steal(list_of(pt, PyLong_FromUnsignedLongLong)));
                },
                ids, *t, *d, *p, *seed);
        } catch (const OracleAbort&) {
            return ad.raise();
        }
        // The first star opens the optional, and what remains is the expected value or error of
        // the core.
        if (!*r) return map_sparse_interp_error(r->error());
        // The result is made without a pool, so it keeps no reference to the pool of vars.
        return make_multipoly_fp(std::move(**r), nullptr);
    });
}

// ---- expression functions -----------------------------------------------

const Signature sig_apart("apart()", {{"expr", true}, {"var", true}});
PyObject* py_apart(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_apart.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {"expr", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, x] = *es;
        // e and x refer into es, a local that outlives the call, so they stay valid while other
        // Python threads run.
        auto r = without_gil([&] { return poly::apart(e.id, x.id, e.core()); });
        if (!r) return value_error(r.error().display());
        return make_expr(e.pool_obj(), *r);
    });
}

// The whole computation, pool reads included, runs without the interpreter
// lock, so its pure steps need no runner of their own.
const poly::ComputeRunner run_in_place = [](const std::function<void()>& f) { f(); };

const Signature sig_prs("subresultant_prs()", {{"p", true}, {"q", true}, {"var", true}});
PyObject* py_prs(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_prs.parse(args, kwargs, a)) return nullptr;
        static const char* const names[3] = {"p", "q", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [p, q, x] = *es;
        // All three ids are looked up in the pool of p, which is why the common pool had to be
        // checked first.
        auto r = without_gil([&] { return poly::subresultant_prs(p.id, q.id, x.id, p.core(), run_in_place); });
        if (!r) return map_resultant_error(r.error());
        // The sequence consists of ids in that same pool, so p's pool object is enough to wrap
        // each of them.
        return expr_list(p.pool_obj(), r->sequence);
    });
}

const Signature sig_real_roots("real_roots()", {{"poly", true}, {"var", true}});
PyObject* py_real_roots(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_real_roots.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {"poly", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, x] = *es;
        // Works in two steps: the expression is first read as a polynomial in x, which needs the
        // pool, and the roots are then isolated from that polynomial alone.
        auto u = without_gil([&] { return poly::UniPoly::from_symbolic(e.id, x.id, e.core()); });
        // A failed conversion is wrapped as a RealRootError, so both steps report through the same
        // mapping.
        if (!u) return map_real_root_error(poly::RealRootError::from_conversion(u.error()));
        auto r = without_gil([&] { return poly::isolate_real_roots(u->poly); });
        if (!r) return map_real_root_error(r.error());
        return interval_list(*r);
    });
}

const Signature sig_resultant("resultant()", {{"p", true}, {"q", true}, {"var", true}});
PyObject* py_resultant(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_resultant.parse(args, kwargs, a)) return nullptr;
        static const char* const names[3] = {"p", "q", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [p, q, x] = *es;
        auto r = without_gil([&] { return poly::resultant(p.id, q.id, x.id, p.core(), run_in_place); });
        if (!r) return map_resultant_error(r.error());
        // Unlike subresultant_prs, which returns a bare list of expressions, this hands the core's
        // whole result to a derived-result object together with the pool.
        return make_derived_result(std::move(*r), p.pool_obj(), {lean::LeanMode::Decided, std::nullopt});
    });
}

const Signature sig_refine_root("refine_root()", {{"poly", true}, {"interval", true}, {"var", true}});
PyObject* py_refine_root(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_refine_root.parse(args, kwargs, a)) return nullptr;
        // The arguments are converted one by one because the middle one is no expression. They are
        // checked in order, so the error names the first bad one.
        auto e = arg_expr(a[0], "poly");
        if (!e) return nullptr;
        // This test must precede iv_of below, which casts without checking.
        if (PyObject_TypeCheck(a[1], root_interval_type()) == 0) {
            wrong_type(a[1], "RootInterval");
            return arg_error("interval");
        }
        auto x = arg_expr(a[2], "var");
        if (!x) return nullptr;
        if (!check_same_pool({&*e, &*x})) return nullptr;
        auto u = without_gil([&] { return poly::UniPoly::from_symbolic(e->id, x->id, e->core()); });
        if (!u) return map_real_root_error(poly::RealRootError::from_conversion(std::move(u.error())));
        // Polynomials that this check refuses are reported before any refinement starts.
        if (auto big = poly::root_size_error(u->poly)) return map_real_root_error(*big);
        // A reference into the Python object, not a copy. The call's arguments keep that object
        // alive while the lock is released, and the class offers Python no way to change it.
        const poly::RootInterval& interval = iv_of(a[1]);
        auto ball = without_gil([&] { return poly::refine_root(u->poly, interval, 53); });
        if (!ball) return value_error("refine_root: interval does not isolate a root");
        return make_arb_ball(std::move(*ball));
    });
}

// ---- modular helpers on integers ----------------------------------------

std::optional<mpz_class> decimal_arg(PyObject* o, const char* name, const char* invalid) {
    // The integer travels as text, so its size is not bound to 64 bits. An empty result means that
    // a Python error is set: the one from arg_str for an unsuitable object, or ValueError with the
    // text of invalid for a string that does not parse.
    auto s = arg_str(o, name);
    if (!s) return std::nullopt;
    auto v = number_theory::parse_decimal_integer(*s);
    if (!v) {
        value_error(invalid);
        return std::nullopt;
    }
    return *v;
}

const Signature sig_rr("modular_rational_reconstruction()", {{"n_str", true}, {"m_str", true}});
PyObject* py_rational_reconstruction(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_rr.parse(args, kwargs, a)) return nullptr;
        auto n = decimal_arg(a[0], "n_str", "invalid integer for n");
        if (!n) return nullptr;
        auto m = decimal_arg(a[1], "m_str", "invalid integer for m");
        if (!m) return nullptr;
        auto r = modular::rational_reconstruction(*n, *m);
        // Finding no fraction is an ordinary outcome and gives None, not an exception. Ref::borrow
        // followed by release yields the new reference that the caller expects.
        if (!r) return Ref::borrow(Py_None).release();
        // Both numbers go back as decimal strings, matching the form of the arguments.
        return Py_BuildValue("(NN)", str_of(r->first.get_str(10)), str_of(r->second.get_str(10)));
    });
}

const Signature sig_lucky("modular_select_lucky_prime()", {{"avoid_divisor_str", true}, {"used", true}});
PyObject* py_lucky(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_lucky.parse(args, kwargs, a)) return nullptr;
        auto avoid = decimal_arg(a[0], "avoid_divisor_str", "invalid integer for avoid_divisor");
        if (!avoid) return nullptr;
        // A str is itself a sequence and would otherwise be read character by character, so it is
        // refused before the conversion.
        if (refuse_text_sequence(a[1], "used")) return nullptr;
        // PySequence_List accepts any iterable and builds a new list, so generators and sets work,
        // and later changes to the caller's own list have no effect on the loop.
        Ref seq = Ref::steal(PySequence_List(a[1]));
        if (!seq) return arg_error("used");
        std::vector<std::uint64_t> used;
        for (Py_ssize_t i = 0; i < PyList_Size(seq.get()); ++i) {
            auto v = arg_u64(PyList_GetItem(seq.get(), i), "used");
            if (!v) return nullptr;
            used.push_back(*v);
        }
        auto p = modular::select_lucky_prime(*avoid, used);
        // An empty result means the search ended without a prime that meets both conditions, which
        // is reported as ValueError.
        if (!p) return value_error("select_lucky_prime: no suitable prime found below 1_000_000");
        return PyLong_FromUnsignedLongLong(*p);
    });
}

// A sequence argument that is not a str, as a new list.
Ref arg_sequence(PyObject* o, const char* name) {
    // An empty Ref tells the caller that an error is set, so it only has to return null. The new
    // list owns references to its items.
    if (refuse_text_sequence(o, name)) return Ref();
    Ref seq = Ref::steal(PySequence_List(o));
    if (!seq) arg_error(name);
    return seq;
}

const Signature sig_reduce("modular_reduce()", {{"poly", true}, {"p", true}});
PyObject* py_modular_reduce(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_reduce.parse(args, kwargs, a)) return nullptr;
        PyMultiPoly* f = arg_multipoly(a[0], "poly");
        if (f == nullptr) return nullptr;
        // Keeps the object, and with it the pool read at the end, alive while the second argument
        // is converted.
        Ref hold = Ref::borrow(reinterpret_cast<PyObject*>(f));
        auto p = arg_u64_in(a[1], "p", 2, 0xffffffffffffffffULL);
        if (!p) return nullptr;
        // Runs with the lock held, which multipoly_of needs because it may build the term map at
        // this moment.
        auto r = modular::modular_reduce(multipoly_of(f), *p);
        if (!r) return map_modular_error(r.error());
        return make_multipoly_fp(std::move(*r), f->pool);
    });
}

const Signature sig_lift("modular_lift_crt()", {{"polys", true}, {"primes", true}});
PyObject* py_modular_lift_crt(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_lift.parse(args, kwargs, a)) return nullptr;
        Ref polys = arg_sequence(a[0], "polys");
        if (!polys) return nullptr;
        std::vector<PyMultiPolyFp*> imgs;
        // The images stay alive while they are copied without the lock.
        std::vector<Ref> held;
        for (Py_ssize_t i = 0; i < PyList_Size(polys.get()); ++i) {
            // PyList_GetItem returns a borrowed reference; the push into held below is what gives
            // this function its own.
            PyObject* o = PyList_GetItem(polys.get(), i);
            if (!PyObject_TypeCheck(o, g_multipoly_fp.get())) {
                wrong_type(o, "MultiPolyFp");
                return arg_error("polys");
            }
            imgs.push_back(reinterpret_cast<PyMultiPolyFp*>(o));
            held.push_back(Ref::borrow(o));
        }
        Ref primes = arg_sequence(a[1], "primes");
        if (!primes) return nullptr;
        std::vector<std::uint64_t> ps;
        for (Py_ssize_t i = 0; i < PyList_Size(primes.get()); ++i) {
            auto v = arg_u64_in(PyList_GetItem(primes.get(), i), "primes", 2, 0xffffffffffffffffULL);
            if (!v) return nullptr;
            ps.push_back(*v);
        }
        // The two lists are paired by index, and the loop below reads ps[i] for each image, so a
        // shorter list of primes would be read past its end.
        if (imgs.size() != ps.size()) return value_error("polys and primes must have the same length");
        // Finds the one pool shared by all images. The first non-null pool becomes the reference
        // for the rest: null, A, null, A gives A, while A followed by B is refused. If no image
        // has a pool, the result has none either.
        PyObject* pool = nullptr;
        for (const PyMultiPolyFp* img : imgs) {
            if (!pools_agree(pool, img->pool)) return same_pool_error();
            if (pool == nullptr) pool = img->pool;
        }
        auto r = without_gil([&] {
            std::vector<std::pair<fp::MultiPolyFp, std::uint64_t>> pairs;
            for (std::size_t i = 0; i < imgs.size(); ++i) {
                // Copying many large images can take long, so cancellation is polled before each
                // one.
                poll_cancel();
                pairs.emplace_back(*imgs[i]->value, ps[i]);
            }
            return modular::lift_crt(pairs);
        });
        if (!r) return map_modular_error(r.error());
        // pool is a borrowed pointer, still valid because held keeps the images and they own it.
        return make_multipoly(std::move(*r), pool);
    });
}

const Signature sig_mignotte("modular_mignotte_bound()", {{"poly", true}});
PyObject* py_mignotte(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_mignotte.parse(args, kwargs, a)) return nullptr;
        PyMultiPoly* f = arg_multipoly(a[0], "poly");
        if (f == nullptr) return nullptr;
        auto r = modular::mignotte_bound_checked(multipoly_of(f));
        if (!r) return map_modular_error(r.error());
        // The bound can outgrow 64 bits, so it is returned as a decimal string, as the other
        // helpers on big integers do.
        return str_of(r->get_str(10));
    });
}

// Runs the core gcd_sparse and maps its failure; the result keeps the pool
// of f, else that of g.
PyObject* map_sparse_gcd_error(PyMultiPoly* f, PyMultiPoly* g, std::uint64_t term_bound, std::uint32_t degree_bound,
                               std::uint64_t seed) {
    // Both objects are held for the whole call, since pf and pg point into them while the lock is
    // released.
    Ref hf = Ref::borrow(reinterpret_cast<PyObject*>(f)), hg = Ref::borrow(reinterpret_cast<PyObject*>(g));
    // The term maps must be obtained here, before the lock is given up, because their first use
    // builds them.
    const poly::MultiPoly &pf = multipoly_of(f), &pg = multipoly_of(g);
    auto r = without_gil([&] { return modular::gcd_sparse(pf, pg, term_bound, degree_bound, seed); });
    if (!r) return raise_sparse_gcd_error(r.error());
    // When both pools are set they are the same one, as py_gcd_sparse has checked, so taking the
    // first that is not null loses nothing.
    return make_multipoly(std::move(*r), f->pool != nullptr ? f->pool : g->pool);
}

const Signature sig_gcd("gcd_sparse()", {{"f", true}, {"g", true}, {"term_bound", true}, {"degree_bound", true},
                                        {"seed", false}});
PyObject* py_gcd_sparse(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[5];
        if (!sig_gcd.parse(args, kwargs, a)) return nullptr;
        PyMultiPoly* f = arg_multipoly(a[0], "f");
        if (f == nullptr) return nullptr;
        PyMultiPoly* g = arg_multipoly(a[1], "g");
        if (g == nullptr) return nullptr;
        auto t = arg_u64(a[2], "term_bound");
        if (!t) return nullptr;
        auto d = arg_u32(a[3], "degree_bound");
        if (!d) return nullptr;
        auto seed = arg_or(a[4], "seed", 0, arg_u64);
        if (!seed) return nullptr;
        // Checked before the computation starts, because equal variable ids from two pools could
        // stand for different variables.
        if (!pools_agree(f->pool, g->pool)) return same_pool_error();
        return map_sparse_gcd_error(f, g, *t, *d, *seed);
    });
}

}  // namespace

// The class objects live in the unnamed namespace, so code outside reaches them only through these
// two functions.
PyTypeObject* root_interval_type() { return g_root_interval.get(); }
PyTypeObject* multipoly_fp_type() { return g_multipoly_fp.get(); }

// In this and the following entries the flag kArgsKw has to match functions that take args and
// kwargs. The names in the signature text repeat those of the Signature object and must be changed
// together with it.
PyMethodDef fn_modular_reduce = {
    "modular_reduce", as_cfunction(py_modular_reduce), kArgsKw, "modular_reduce(poly, p)\n--\n\n"};
PyMethodDef fn_modular_lift_crt = {
    "modular_lift_crt", as_cfunction(py_modular_lift_crt), kArgsKw, "modular_lift_crt(polys, primes)\n--\n\n"};
PyMethodDef fn_modular_mignotte_bound = {
    "modular_mignotte_bound", as_cfunction(py_mignotte), kArgsKw, "modular_mignotte_bound(poly)\n--\n\n"};
// The default shown for seed repeats the 0 given to arg_or in py_gcd_sparse.
PyMethodDef fn_gcd_sparse = {
    "gcd_sparse", as_cfunction(py_gcd_sparse), kArgsKw, "gcd_sparse(f, g, term_bound, degree_bound, seed=0)\n--\n\n"};
PyMethodDef fn_apart = {"apart", as_cfunction(py_apart), kArgsKw, "apart(expr, var)\n--\n\n"};
PyMethodDef fn_subresultant_prs = {
    "subresultant_prs", as_cfunction(py_prs), kArgsKw, "subresultant_prs(p, q, var)\n--\n\n"};
PyMethodDef fn_sparse_interp_univariate = {
    "sparse_interp_univariate", as_cfunction(py_interp_uni), kArgsKw,
    "sparse_interp_univariate(eval, term_bound, prime)\n--\n\n"};
PyMethodDef fn_sparse_interp = {
    "sparse_interp", as_cfunction(py_interp), kArgsKw,
    "sparse_interp(eval, vars, term_bound, degree_bound, prime, seed=0)\n--\n\n"};
PyMethodDef fn_real_roots = {"real_roots", as_cfunction(py_real_roots), kArgsKw, "real_roots(poly, var)\n--\n\n"};
PyMethodDef fn_resultant = {"resultant", as_cfunction(py_resultant), kArgsKw, "resultant(p, q, var)\n--\n\n"};
PyMethodDef fn_refine_root = {
    "refine_root", as_cfunction(py_refine_root), kArgsKw, "refine_root(poly, interval, var)\n--\n\n"};
PyMethodDef fn_modular_rational_reconstruction = {
    "modular_rational_reconstruction", as_cfunction(py_rational_reconstruction), kArgsKw,
    "modular_rational_reconstruction(n_str, m_str)\n--\n\n"};
PyMethodDef fn_modular_select_lucky_prime = {
    "modular_select_lucky_prime", as_cfunction(py_lucky), kArgsKw,
    "modular_select_lucky_prime(avoid_divisor_str, used)\n--\n\n"};

}  // namespace quenlith::py
