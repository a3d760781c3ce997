// Python classes UniPoly, MultiPoly, RationalFunction and their
// factorisations, and the module functions poly_normal,
// factor_univariate_mod_p, horner and emit_c.

#include "poly.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "convert.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "flint/stoppable.hpp"
#include "horner/horner.hpp"
#include "kernel/display.hpp"
#include "poly/limits.hpp"

namespace quenlith::py {

namespace {

using poly::ConversionError;
using poly::CachedMultiPoly;
using poly::MultiPoly;
using poly::RationalFunction;
using poly::UniPoly;

// Owns the core result through a raw pointer that owner_dealloc releases. Python never sees the
// stored factors themselves, only clones made by factor_list.
struct PyUniPolyFactorization {
    PyObject_HEAD
    poly::UniPolyFactorization* value;
};

// Carries no pool, so the factors it hands out have none either and print through fmt() instead of
// through a pool.
struct PyMultiPolyFactorization {
    PyObject_HEAD
    poly::MultiPolyFactorization* value;
};

// Its factors are bare coefficient sequences, so factor_list returns lists of ints here and not
// polynomial objects.
struct PyUniPolyFactorModP {
    PyObject_HEAD
    poly::UniPolyFactorModP* value;
};

struct PyRationalFunction {
    PyObject_HEAD
    RationalFunction* value;
    // Null when the function was built from two UniPoly values, which bring no pool along; set
    // when it came from from_symbolic.
    PyObject* pool;  // owning reference or null
};

// Gives Python a str, not an int. The `unit` attributes and integer_content() therefore return
// text, whereas UniPoly.coefficients() converts its values through mpz_to_py.
PyObject* decimal_str(const mpz_class& v) { return str_of(v.get_str()); }

// A list/tuple (any sequence but str) of Python ints.
template <class T, class Extract>
std::optional<std::vector<T>> arg_int_list(PyObject* o, const char* name, Extract extract) {
    // The first element that `extract` refuses makes the whole result empty, so no partial list
    // gets out. An empty sequence is accepted and gives an empty vector, which is distinct from
    // failure.
    std::vector<T> out;
    bool ok = for_each_item(
        o, name, [&](std::size_t n) { out.reserve(n); },
        [&](Ref item) {
            auto v = extract(item.get(), name);
            if (!v) return false;
            out.push_back(*v);
            return true;
        });
    if (!ok) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- UniPoly

ClassSpec unipoly_spec();
ClassSpec unipoly_factorization_spec();
ClassSpec multipoly_spec();
ClassSpec multipoly_factorization_spec();
ClassSpec factor_mod_p_spec();
ClassSpec rational_function_spec();

// Each holder is given only the address of its spec function. The specs need method tables that
// stand further down, and those methods need the type accessors, so the declarations above break
// the circle.
LazyClass g_unipoly(unipoly_spec);
LazyClass g_unipoly_factorization(unipoly_factorization_spec);
LazyClass g_multipoly(multipoly_spec);
LazyClass g_multipoly_factorization(multipoly_factorization_spec);
LazyClass g_factor_mod_p(factor_mod_p_spec);
LazyClass g_rational_function(rational_function_spec);

// PyObject_TypeCheck also accepts instances of subclasses. The operator helpers and argument
// readers rely on these tests before they cast.
bool is_unipoly(PyObject* o) { return PyObject_TypeCheck(o, unipoly_type()) != 0; }
bool is_multipoly(PyObject* o) { return PyObject_TypeCheck(o, multipoly_type()) != 0; }
bool is_rational_function(PyObject* o) { return PyObject_TypeCheck(o, rational_function_type()) != 0; }
// An unchecked cast: the caller must already know the type, either from is_unipoly or because
// Python called a method of the class. The reference is valid only while the object lives.
const UniPoly& uni(PyObject* o) { return *reinterpret_cast<PyUniPoly*>(o)->value; }
PyMultiPoly* multi(PyObject* o) { return reinterpret_cast<PyMultiPoly*>(o); }
PyRationalFunction* ratfn(PyObject* o) { return reinterpret_cast<PyRationalFunction*>(o); }

// Limit passed to the quick reader in uni_from_symbolic. When that reader returns nothing, the
// general conversion takes over.
constexpr std::size_t kBriefExpandedTerms = 4096;

const Signature sig_uni_from_symbolic("UniPoly.from_symbolic()", {{"expr", true}, {"var", true}});
// Reads the polynomial in two stages: a quick attempt under the lock for input that is already
// expanded, then the general conversion through core_call. Only the second stage reports
// conversion errors.
PyObject* uni_from_symbolic(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_uni_from_symbolic.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {"expr", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, v] = *es;
        // An expanded polynomial of a few thousand terms is read in well
        // under a millisecond, less than releasing the lock and watching for
        // Ctrl-C would cost.
        {
            // The block ends the shared borrow before core_call starts on the same pool.
            SharedBorrow b(borrow_of(e.pool_obj()));
            if (!b) return nullptr;
            // An empty result is no error here; it only means that the general conversion below
            // has to decide.
            if (auto p = UniPoly::from_expanded(e.id, v.id, e.core(), kBriefExpandedTerms))
                return make_unipoly(std::move(*p));
        }
        auto r = core_call(
            e.pool_obj(), [&] { return UniPoly::from_symbolic(e.id, v.id, e.core()); }, map_conversion_error);
        if (!r) return nullptr;
        return make_unipoly(std::move(*r));
    });
}

const Signature sig_uni_from_coefficients("UniPoly.from_coefficients()", {{"coefficients", true}, {"var", true}});
// Builds the polynomial from integer expressions. The variable is read after the coefficients, and
// its pool then becomes the one they are checked against.
PyObject* uni_from_coefficients(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_uni_from_coefficients.parse(args, kwargs, a)) return nullptr;
        auto cs = arg_expr_list(a[0], "coefficients");
        if (!cs) return nullptr;
        auto v = arg_expr(a[1], "var");
        if (!v) return nullptr;
        // Coefficients are read in the pool of var; ids of another pool would
        // name unrelated nodes.
        if (!check_pool(v->pool_obj(), *cs)) return nullptr;
        // Held to the end of the call, because the loop keeps references to nodes inside the pool
        // while it reads them.
        SharedBorrow b(borrow_of(v->pool_obj()));
        if (!b) return nullptr;
        const kernel::ExprPool& pool = v->core();
        // Integers of any size: each is already held by the pool, and the
        // polynomial takes a copy of each.
        std::vector<mpz_class> c;
        c.reserve(cs->size());
        for (std::size_t i = 0; i < cs->size(); ++i) {
            const kernel::ExprData& node = pool.node((*cs)[i].id);
            // The index in the message counts from 0: for the coefficients 1, y, 3 the error names
            // index 1. No polynomial has been built at that point.
            if (kernel::tag_of(node) != kernel::Tag::Integer)
                return type_error("UniPoly.from_coefficients: coefficient at index " + std::to_string(i) +
                                  " is not an integer expression");
            c.push_back(std::get<kernel::Integer>(node).value);
        }
        return make_unipoly(UniPoly(flint::FlintPoly::from_integers(c), v->id));
    });
}

PyObject* uni_degree(PyObject* self, PyObject*) {
    // The conversion is signed, so a negative degree would reach Python as it is;
    // MultiPoly.total_degree() uses an unsigned one.
    return guard([&]() -> PyObject* { return PyLong_FromLongLong(uni(self).degree()); });
}

PyObject* uni_is_zero(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return boolean(uni(self).is_zero()).release(); });
}

PyObject* uni_coefficients(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        // Builds a new list on each call, so changing it in Python leaves the polynomial as it
        // was.
        return list_of(uni(self).integer_coefficients(), mpz_to_py);
    });
}

const Signature sig_uni_gcd("UniPoly.gcd()", {{"other", true}});
PyObject* uni_gcd(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_uni_gcd.parse(args, kwargs, a)) return nullptr;
        const UniPoly* other = arg_unipoly(a[0], "other");
        if (!other) return nullptr;
        const UniPoly& u = uni(self);
        // Both operands are kept alive by the running call, and the work reads only core data, so
        // the lock can be given up meanwhile.
        auto g = without_gil([&] { return UniPoly::gcd(u, *other); });
        // An empty result is reported as a variable mismatch, the one failure this method tells
        // apart.
        if (!g) return value_error("gcd: variable mismatch");
        return make_unipoly(std::move(*g));
    });
}

PyObject* uni_factor_z(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const UniPoly& u = uni(self);
        // The lambda is called on the spot to bound the life of ReleaseGil. The lock is held again
        // before the error is mapped or a Python object is created, both of which need it.
        auto f = [&] {
            ReleaseGil unlocked;
            return u.factor_z();
        }();
        if (!f) return map_factor_error(f.error());
        return reinterpret_cast<PyObject*>(
            make_owner<PyUniPolyFactorization>(unipoly_factorization_type(), std::move(*f)));
    });
}

PyObject* uni_str(PyObject* self) {
    return guard([&]() -> PyObject* { return str_of(uni(self).fmt()); });
}

PyObject* uni_repr(PyObject* self) {
    // Wraps the text of str() in the class name.
    return guard([&]() -> PyObject* { return str_of("UniPoly(" + uni(self).fmt() + ")"); });
}

// Shared frame of the binary operators. Python may call a number slot with the UniPoly on either
// side, so both operands are tested. With `p + 1` the answer is NotImplemented, which lets Python
// try the other operand and raise TypeError in the end.
template <class Op>
PyObject* uni_binary(PyObject* a, PyObject* b, Op op) {
    return guard([&]() -> PyObject* {
        if (!is_unipoly(a) || !is_unipoly(b)) return not_implemented().release();
        return op(uni(a), uni(b));
    });
}

PyObject* uni_add(PyObject* a, PyObject* b) {
    return uni_binary(a, b, [](const UniPoly& x, const UniPoly& y) -> PyObject* {
        // A UniPoly has one variable, so a sum across two variables has no representation. The
        // test is on the variable's id.
        if (x.var != y.var) return value_error("UniPoly arithmetic requires both operands to share the same variable");
        return make_unipoly(UniPoly::add_ref(x, y));
    });
}

PyObject* uni_sub(PyObject* a, PyObject* b) {
    // The operands arrive in their written order, which matters here: x is the left one.
    return uni_binary(a, b, [](const UniPoly& x, const UniPoly& y) -> PyObject* {
        if (x.var != y.var) return value_error("UniPoly arithmetic requires both operands to share the same variable");
        return make_unipoly(UniPoly::sub_ref(x, y));
    });
}

PyObject* uni_mul(PyObject* a, PyObject* b) {
    return uni_binary(a, b, [](const UniPoly& x, const UniPoly& y) -> PyObject* {
        // Products of two different variables are refused as well, although they exist
        // mathematically; MultiPoly is the class with several variables.
        if (x.var != y.var) return value_error("UniPoly arithmetic requires both operands to share the same variable");
        return make_unipoly(UniPoly::mul_ref(x, y));
    });
}

// `//` and `%`: FLINT aborts the process on a zero divisor, so it is
// refused here.
PyObject* uni_floordiv(PyObject* a, PyObject* b) {
    return uni_binary(a, b, [](const UniPoly& x, const UniPoly& y) -> PyObject* {
        if (x.var != y.var) return value_error("//: variable mismatch");
        if (y.is_zero()) return zero_division_error("//: division by zero");
        // The quotient is the first half of the pair, and `%` takes the second half of the same
        // computation. The result is dereferenced without a test, so it relies on the two checks
        // above having returned first.
        auto qr = UniPoly::pseudo_divrem(x, y);
        return make_unipoly(std::move(qr->first));
    });
}

PyObject* uni_mod(PyObject* a, PyObject* b) {
    return uni_binary(a, b, [](const UniPoly& x, const UniPoly& y) -> PyObject* {
        if (x.var != y.var) return value_error("%: variable mismatch");
        // Comes after the variable check, so a zero divisor in another variable is reported as a
        // mismatch, just as with `//`.
        if (y.is_zero()) return zero_division_error("%: division by zero");
        auto qr = UniPoly::pseudo_divrem(x, y);
        return make_unipoly(std::move(qr->second));
    });
}

// Python passes None as `modulo` for the `**` operator and a third value only for pow(). The
// exponent has to be a Python int, and bool counts as one, so `p ** True` is the first power.
PyObject* uni_pow(PyObject* a, PyObject* b, PyObject* modulo) {
    return guard([&]() -> PyObject* {
        // The UniPoly may also be the exponent, as in `2 ** p`; that case is left to Python
        // through NotImplemented.
        if (!is_unipoly(a)) return not_implemented().release();
        if (modulo != Py_None) return type_error("pow() with a modulus is not supported for UniPoly");
        if (!PyLong_Check(b)) {
            // As for Expr **: a Fraction handed back retries as a float.
            std::string num, den;
            // The result has three cases: negative for an exception already set, positive for a
            // fraction whose parts are now in `num` and `den`, and zero for any other type.
            const int fraction = non_integral_fraction(b, num, den);
            if (fraction < 0) return nullptr;
            if (fraction > 0)
                return type_error(fmt::format("exponent {}/{} is no integer; UniPoly ** takes 0 to 4294967295", num, den));
            return not_implemented().release();
        }
        int overflow = 0;
        long long e = PyLong_AsLongLongAndOverflow(b, &overflow);
        // -1 is also a valid value, so only a pending exception marks a failed conversion.
        if (e == -1 && PyErr_Occurred()) return nullptr;
        // The upper bound is the largest value of 32 unsigned bits, so the cast to uint32_t below
        // loses nothing: 4294967295 passes and 4294967296 is refused.
        if (overflow != 0 || e < 0 || e > 0xFFFFFFFFLL) {
            auto text = py_str(b);
            if (!text) return nullptr;
            const bool negative = overflow < 0 || e < 0;
            // The class stays that of an operand ** does not take.
            return type_error(fmt::format("exponent {} is {} for UniPoly ** (which takes 0 to 4294967295{})",
                                          kernel::quote_text(*text), negative ? "negative" : "too large",
                                          negative ? "; a polynomial has no negative powers" : ""));
        }
        // An exponent in range can still be refused by the core; that surfaces as ValueError,
        // while an exponent out of range is a TypeError.
        auto r = UniPoly::pow_checked(uni(a), static_cast<std::uint32_t>(e));
        if (!r) return value_error(r.error().display());
        return make_unipoly(std::move(*r));
    });
}

// The two from_ entries are static, so they receive no class and return a plain UniPoly even when
// called through a subclass. The null entry ends the table.
PyMethodDef unipoly_methods[] = {
    {"from_symbolic", as_cfunction(uni_from_symbolic), kArgsKw | METH_STATIC, "from_symbolic(expr, var)\n--\n\n"},
    {"from_coefficients", as_cfunction(uni_from_coefficients), kArgsKw | METH_STATIC,
     "from_coefficients(coefficients, var)\n--\n\n"},
    {"degree", uni_degree, METH_NOARGS, nullptr},
    {"is_zero", uni_is_zero, METH_NOARGS, nullptr},
    {"coefficients", uni_coefficients, METH_NOARGS, nullptr},
    {"gcd", as_cfunction(uni_gcd), kArgsKw, "gcd($self, other)\n--\n\n"},
    {"factor_z", uni_factor_z, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Sets no constructor, unlike the spec of RationalFunction; the static from_ methods are the way
// in from Python. Deallocation can use the generic owner_dealloc because the object owns nothing
// but `value`.
ClassSpec unipoly_spec() {
    ClassSpec s;
    s.name = "UniPoly";
    s.basicsize = sizeof(PyUniPoly);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<PyUniPoly>)},
        {Py_tp_methods, unipoly_methods},
        {Py_tp_str, reinterpret_cast<void*>(uni_str)},
        {Py_tp_repr, reinterpret_cast<void*>(uni_repr)},
        {Py_nb_add, reinterpret_cast<void*>(uni_add)},
        {Py_nb_subtract, reinterpret_cast<void*>(uni_sub)},
        {Py_nb_multiply, reinterpret_cast<void*>(uni_mul)},
        {Py_nb_floor_divide, reinterpret_cast<void*>(uni_floordiv)},
        {Py_nb_remainder, reinterpret_cast<void*>(uni_mod)},
        {Py_nb_power, reinterpret_cast<void*>(uni_pow)},
    };
    return s;
}

// -------------------------------------------------- UniPolyFactorization

PyObject* uf_unit(PyObject* self, void*) {
    // The constant that factor_list leaves out, as decimal text.
    return guard([&]() -> PyObject* { return decimal_str(reinterpret_cast<PyUniPolyFactorization*>(self)->value->unit); });
}

// The (factor, multiplicity) pairs of a factorisation as a list of tuples;
// `make` wraps one factor as a new Python object.
template <class Factors, class Make>
PyObject* factor_pairs(const Factors& fs, Make&& make) {
    // The new list starts with empty slots. If a step below fails, Ref drops the half-filled list,
    // which Python permits with slots still null.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(fs.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < fs.size(); ++i) {
        Ref p = Ref::steal(make(fs[i].first));
        if (!p) return nullptr;
        Ref k = Ref::steal(PyLong_FromUnsignedLong(fs[i].second));
        if (!k) return nullptr;
        // PyTuple_Pack takes references of its own, so `p` and `k` still release theirs at the end
        // of each round.
        PyObject* t = PyTuple_Pack(2, p.get(), k.get());
        if (!t) return nullptr;
        // PyList_SetItem steals the reference to `t`, so it must not be released here. A factor x
        // + 1 of multiplicity 2 becomes the tuple (x + 1, 2).
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t);
    }
    return list.release();
}

// The classes of factorisations: an owner of the core's result with one
// attribute and factor_list.
template <class Owner>
ClassSpec factorization_spec(const char* name, PyMethodDef* methods, PyGetSetDef* getset) {
    // The finished class goes on using the method and attribute tables it is given, so these must
    // have static storage, as the arrays in this file do.
    ClassSpec s;
    s.name = name;
    s.basicsize = sizeof(Owner);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc<Owner>)},
        {Py_tp_methods, methods},
        {Py_tp_getset, getset},
    };
    return s;
}

// Clones each factor, so the returned polynomials stay usable after the factorisation object is
// gone.
PyObject* uf_factor_list(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        return factor_pairs(reinterpret_cast<PyUniPolyFactorization*>(self)->value->factors,
                            [](const auto& f) { return make_unipoly(f.clone()); });
    });
}

// The setter is null, which makes `unit` read-only from Python.
PyGetSetDef uf_getset[] = {
    {"unit", uf_unit, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef uf_methods[] = {
    {"factor_list", uf_factor_list, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec unipoly_factorization_spec() { return factorization_spec<PyUniPolyFactorization>("UniPolyFactorization", uf_methods, uf_getset); }

// --------------------------------------------------------------- MultiPoly

void multipoly_dealloc(PyObject* self) {
    // Two things are owned here, the polynomial and the pool reference, so the generic
    // owner_dealloc does not suffice. The pool may be null, hence the tolerant decref.
    auto* o = multi(self);
    delete o->value;
    Py_XDECREF(o->pool);
    free_instance(self);
}

const Signature sig_multi_from_symbolic("MultiPoly.from_symbolic()", {{"expr", true}, {"vars", true}});
PyObject* multi_from_symbolic(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_multi_from_symbolic.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto vs = arg_expr_list(a[1], "vars");
        if (!vs) return nullptr;
        // Has to come before ids_of: bare ids no longer tell which pool they belong to.
        if (!check_same_pool(*e, *vs)) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(*vs);
        auto r = core_call(
            e->pool_obj(), [&] { return MultiPoly::from_symbolic(e->id, ids, e->core()); }, map_conversion_error);
        if (!r) return nullptr;
        // The pool is kept with the result so that str() can later print through it and the
        // operators can compare pools.
        return make_multipoly(std::move(*r), e->pool_obj());
    });
}

PyObject* multi_is_zero(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return boolean(multi(self)->value->is_zero()).release(); });
}

PyObject* multi_total_degree(PyObject* self, PyObject*) {
    // multipoly_of gives the MultiPoly behind the cached holder; is_zero above asks the holder
    // directly.
    return guard([&]() -> PyObject* { return PyLong_FromUnsignedLongLong(multipoly_of(multi(self)).total_degree()); });
}

PyObject* multi_integer_content(PyObject* self, PyObject*) {
    // Returned as decimal text, like the `unit` of a factorisation.
    return guard([&]() -> PyObject* { return decimal_str(multipoly_of(multi(self)).integer_content()); });
}

PyObject* multi_primitive_part(PyObject* self, PyObject*) {
    // The quotient keeps the variables of this polynomial, so it is given the same pool.
    return guard([&]() -> PyObject* { return make_multipoly(multipoly_of(multi(self)).primitive_part(), multi(self)->pool); });
}

// Picks the pool of a result, null only if both operands have none. A factor from factor_list has
// no pool, so combined with a polynomial from from_symbolic it takes that one's. The pointer is
// borrowed; make_multipoly takes a reference of its own. Callers test pools_agree first.
PyObject* either_pool(PyMultiPoly* a, PyMultiPoly* b) { return a->pool ? a->pool : b->pool; }

const Signature sig_multi_gcd("MultiPoly.gcd()", {{"other", true}});
PyObject* multi_gcd(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_multi_gcd.parse(args, kwargs, a)) return nullptr;
        PyMultiPoly* other = arg_multipoly(a[0], "other");
        if (!other) return nullptr;
        // Variable ids can be compared only within one pool, so this comes before the core looks
        // at the variable lists.
        if (!pools_agree(multi(self)->pool, other->pool)) return pool_error();
        const MultiPoly& p = multipoly_of(multi(self));
        const MultiPoly& q = multipoly_of(other);
        auto g = without_gil([&] { return MultiPoly::gcd(p, q); });
        // An empty result has more than one cause. Only after a failure is the core asked whether
        // the size was to blame, which gives the degree error; the other causes share the
        // ValueError below.
        if (!g && MultiPoly::gcd_too_large(p, q))
            return map_conversion_error(poly::ConversionError::degree_too_large(poly::kMaxDenseDegree));
        if (!g) return value_error("gcd: incompatible variable lists or zero polynomial");
        return make_multipoly(std::move(*g), either_pool(multi(self), other));
    });
}

PyObject* multi_factor_z(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const MultiPoly& m = multipoly_of(multi(self));
        // As in uni_factor_z, the lambda limits the unlocked stretch to the core call. `m` stays
        // valid because the caller holds `self`.
        auto f = [&] {
            ReleaseGil unlocked;
            return m.factor_z();
        }();
        if (!f) return map_factor_error(f.error());
        return reinterpret_cast<PyObject*>(
            make_owner<PyMultiPolyFactorization>(multipoly_factorization_type(), std::move(*f)));
    });
}

PyObject* multi_str(PyObject* self) {
    return guard([&]() -> PyObject* {
        PyMultiPoly* m = multi(self);
        // Without a pool there is nothing to look the variables up in, so the plain formatter is
        // used.
        if (!m->pool) return str_of(multipoly_of(m).fmt());
        return str_of(multipoly_of(m).to_string_with_pool(core_pool(m->pool)));
    });
}

PyObject* multi_repr(PyObject* self) {
    // Uses the plain formatter even when a pool is present, so repr() and str() of one polynomial
    // can differ.
    return guard([&]() -> PyObject* { return str_of("MultiPoly(" + multipoly_of(multi(self)).fmt() + ")"); });
}

// Shared frame of the MultiPoly operators. The checks run in a fixed order: operand types, then
// pools, then variable lists, since equal ids mean the same variable only within one pool. `op`
// receives the cached holders and a borrowed pool for the result.
template <class Op>
PyObject* multi_binary(PyObject* a, PyObject* b, Op op) {
    return guard([&]() -> PyObject* {
        if (!is_multipoly(a) || !is_multipoly(b)) return not_implemented().release();
        PyMultiPoly *x = multi(a), *y = multi(b);
        if (!pools_agree(x->pool, y->pool)) return pool_error();
        if (!poly::same_vars(x->value->vars(), y->value->vars()))
            return value_error("MultiPoly arithmetic requires matching variable lists");
        return op(*x->value, *y->value, either_pool(x, y));
    });
}

PyObject* multi_add(PyObject* a, PyObject* b) {
    return multi_binary(a, b, [](const CachedMultiPoly& x, const CachedMultiPoly& y, PyObject* pool) {
        // Addition works on the plain polynomials, whereas multiplication below hands the cached
        // holders to the core.
        return make_multipoly(MultiPoly::add(x.poly(), y.poly()), pool);
    });
}

PyObject* multi_sub(PyObject* a, PyObject* b) {
    // The left operand stays on the left through multi_binary, as the difference requires.
    return multi_binary(a, b, [](const CachedMultiPoly& x, const CachedMultiPoly& y, PyObject* pool) {
        return make_multipoly(MultiPoly::sub(x.poly(), y.poly()), pool);
    });
}

PyObject* multi_mul(PyObject* a, PyObject* b) {
    return multi_binary(a, b, [](const CachedMultiPoly& x, const CachedMultiPoly& y, PyObject* pool) -> PyObject* {
        // A large product runs for seconds: other threads go on meanwhile,
        // and Ctrl-C stops it.
        const double pairs = static_cast<double>(x.term_count()) * static_cast<double>(y.term_count());
        // Below the threshold the product runs with the lock held, which spares a small
        // multiplication the cost of releasing and retaking it.
        auto r = pairs < flint::kStoppableMinWork ? CachedMultiPoly::mul(x, y)
                                                  : without_gil([&] { return CachedMultiPoly::mul(x, y); });
        if (!r) return map_conversion_error(r.error());
        return make_multipoly(std::move(*r), pool);
    });
}

PyMethodDef multipoly_methods[] = {
    {"from_symbolic", as_cfunction(multi_from_symbolic), kArgsKw | METH_STATIC, "from_symbolic(expr, vars)\n--\n\n"},
    {"is_zero", multi_is_zero, METH_NOARGS, nullptr},
    {"total_degree", multi_total_degree, METH_NOARGS, nullptr},
    {"integer_content", multi_integer_content, METH_NOARGS, nullptr},
    {"primitive_part", multi_primitive_part, METH_NOARGS, nullptr},
    {"gcd", as_cfunction(multi_gcd), kArgsKw, "gcd($self, other)\n--\n\n"},
    {"factor_z", multi_factor_z, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Fills only the slots for `+`, `-` and `*`. Python itself raises TypeError for `//`, `%` and `**`
// on a MultiPoly, which UniPoly does support.
ClassSpec multipoly_spec() {
    ClassSpec s;
    s.name = "MultiPoly";
    s.basicsize = sizeof(PyMultiPoly);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(multipoly_dealloc)},
        {Py_tp_methods, multipoly_methods},
        {Py_tp_str, reinterpret_cast<void*>(multi_str)},
        {Py_tp_repr, reinterpret_cast<void*>(multi_repr)},
        {Py_nb_add, reinterpret_cast<void*>(multi_add)},
        {Py_nb_subtract, reinterpret_cast<void*>(multi_sub)},
        {Py_nb_multiply, reinterpret_cast<void*>(multi_mul)},
    };
    return s;
}

// ------------------------------------------------ MultiPolyFactorization

PyObject* mf_unit(PyObject* self, void*) {
    return guard(
        [&]() -> PyObject* { return decimal_str(reinterpret_cast<PyMultiPolyFactorization*>(self)->value->unit); });
}

// The factors are wrapped with a null pool, because the factorisation does not know one. They can
// still be combined with polynomials that have a pool; see either_pool.
PyObject* mf_factor_list(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        return factor_pairs(reinterpret_cast<PyMultiPolyFactorization*>(self)->value->factors,
                            [](const auto& f) { return make_multipoly(f, nullptr); });
    });
}

PyGetSetDef mf_getset[] = {
    {"unit", mf_unit, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef mf_methods[] = {
    {"factor_list", mf_factor_list, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec multipoly_factorization_spec() { return factorization_spec<PyMultiPolyFactorization>("MultiPolyFactorization", mf_methods, mf_getset); }

// ---------------------------------------------------- UniPolyFactorModP

PyObject* fp_modulus(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        // Unsigned, since the modulus may use all 64 bits.
        return PyLong_FromUnsignedLongLong(reinterpret_cast<PyUniPolyFactorModP*>(self)->value->modulus);
    });
}

// Each factor appears as a list of ints paired with its multiplicity. No variable is attached,
// just as the input was a bare coefficient list.
PyObject* fp_factor_list(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        return factor_pairs(reinterpret_cast<PyUniPolyFactorModP*>(self)->value->factors,
                            [](const auto& cs) { return list_of(cs, PyLong_FromUnsignedLongLong); });
    });
}

PyGetSetDef fp_getset[] = {
    {"modulus", fp_modulus, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef fp_methods[] = {
    {"factor_list", fp_factor_list, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec factor_mod_p_spec() { return factorization_spec<PyUniPolyFactorModP>("UniPolyFactorModP", fp_methods, fp_getset); }

// -------------------------------------------------------- RationalFunction

PyObject* make_rational_function(RationalFunction v, PyObject* pool) {
    // Takes ownership of the value and a new reference to `pool`, which may be null. The caller's
    // own reference is left alone, so a borrowed pool can be passed.
    auto* o = alloc_instance<PyRationalFunction>(rational_function_type());
    if (!o) return nullptr;
    o->value = new RationalFunction(std::move(v));
    o->pool = pool;
    Py_XINCREF(pool);
    return reinterpret_cast<PyObject*>(o);
}

// The counterpart of make_rational_function: frees the value, then gives back the pool reference
// if there is one.
void rational_function_dealloc(PyObject* self) {
    auto* o = ratfn(self);
    delete o->value;
    Py_XDECREF(o->pool);
    free_instance(self);
}

// Rewrites dense coefficients as sparse terms in the same variable, for the RationalFunction
// constructor, whose core works on MultiPoly.
MultiPoly unipoly_to_multipoly(const UniPoly& p) {
    MultiPoly m{{p.var}, {}};
    auto cs = p.integer_coefficients();
    for (std::size_t k = 0; k < cs.size(); ++k) {
        // Zero coefficients are left out, so the zero polynomial ends up with no terms at all.
        if (sgn(cs[k]) == 0) continue;
        // The constant term has the empty key, not a key holding 0. The coefficients 3, 0, 2 give
        // the terms {} with 3 and {2} with 2.
        m.terms.emplace(k == 0 ? poly::ExpKey{} : poly::ExpKey{static_cast<std::uint32_t>(k)}, cs[k]);
    }
    return m;
}

const Signature sig_rf_new("RationalFunction()", {{"numer", true}, {"denom", true}});
// Accepts UniPoly arguments only; several variables go through from_symbolic. Both polynomials are
// copied into MultiPoly form, so the arguments are not tied to the result.
PyObject* rf_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_rf_new.parse(args, kwargs, a)) return nullptr;
        const UniPoly* n = arg_unipoly(a[0], "numer");
        if (!n) return nullptr;
        const UniPoly* d = arg_unipoly(a[1], "denom");
        if (!d) return nullptr;
        // Cancellation would treat two different variables as one.
        if (n->var != d->var) return value_error("RationalFunction: numer and denom must share one variable");
        auto r = RationalFunction::create(unipoly_to_multipoly(*n), unipoly_to_multipoly(*d));
        if (!r) return map_conversion_error(r.error());
        // No pool can be passed on, because arg_unipoly yields only the core polynomial. Such a
        // function prints through fmt().
        return make_rational_function(std::move(*r), nullptr);
    });
}

const Signature sig_rf_from_symbolic("RationalFunction.from_symbolic()",
                                     {{"numer", true}, {"denom", true}, {"vars", true}});
PyObject* rf_from_symbolic(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_rf_from_symbolic.parse(args, kwargs, a)) return nullptr;
        auto n = arg_expr(a[0], "numer");
        if (!n) return nullptr;
        auto d = arg_expr(a[1], "denom");
        if (!d) return nullptr;
        auto vs = arg_expr_list(a[2], "vars");
        if (!vs) return nullptr;
        // The numerator is the common reference point: checked against the denominator and then
        // against the variables, it ties all of them to one pool.
        if (!check_same_pool({&*n, &*d}) || !check_same_pool(*n, *vs)) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(*vs);
        auto r = core_call(
            n->pool_obj(), [&] { return RationalFunction::from_symbolic(n->id, d->id, ids, n->core()); },
            map_conversion_error);
        if (!r) return nullptr;
        return make_rational_function(std::move(*r), n->pool_obj());
    });
}

PyObject* rf_numer(PyObject* self, PyObject*) {
    // Wraps a copy with the function's pool, so the returned MultiPoly is independent of this
    // object.
    return guard([&]() -> PyObject* { return make_multipoly(ratfn(self)->value->numer, ratfn(self)->pool); });
}

PyObject* rf_denom(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return make_multipoly(ratfn(self)->value->denom, ratfn(self)->pool); });
}

PyObject* rf_is_zero(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* { return boolean(ratfn(self)->value->is_zero()).release(); });
}

PyObject* rf_neg(PyObject* self) {
    return guard([&]() -> PyObject* {
        // Negation yields a new object with the same pool; the operand is unchanged.
        return make_rational_function(RationalFunction::neg(*ratfn(self)->value), ratfn(self)->pool);
    });
}

PyObject* rf_str(PyObject* self) {
    return guard([&]() -> PyObject* {
        PyRationalFunction* r = ratfn(self);
        // Same choice as in multi_str: the pool decides how the variables are written.
        if (!r->pool) return str_of(r->value->fmt());
        return str_of(r->value->to_string_with_pool(core_pool(r->pool)));
    });
}

PyObject* rf_repr(PyObject* self) {
    return guard([&]() -> PyObject* { return str_of("RationalFunction(" + ratfn(self)->value->fmt() + ")"); });
}

// Like multi_binary, but `op` may fail, and its error is mapped to a Python exception. An int or a
// polynomial as the other operand yields NotImplemented; nothing is promoted to a
// RationalFunction.
template <class Op>
PyObject* rf_binary(PyObject* a, PyObject* b, Op op) {
    return guard([&]() -> PyObject* {
        if (!is_rational_function(a) || !is_rational_function(b)) return not_implemented().release();
        PyRationalFunction *x = ratfn(a), *y = ratfn(b);
        if (!pools_agree(x->pool, y->pool)) return pool_error();
        // The numerators' variable lists stand for the whole operands; the denominators are not
        // compared here.
        if (!poly::same_vars(x->value->numer.vars, y->value->numer.vars))
            return value_error("MultiPoly arithmetic requires matching variable lists");
        auto r = op(*x->value, *y->value);
        if (!r) return map_conversion_error(r.error());
        // The same rule as either_pool: the first pool present goes to the result.
        return make_rational_function(std::move(*r), x->pool ? x->pool : y->pool);
    });
}

// The core functions are passed as they are, with the operands in written order, which matters for
// subtraction and division.
PyObject* rf_add(PyObject* a, PyObject* b) { return rf_binary(a, b, RationalFunction::add); }
PyObject* rf_sub(PyObject* a, PyObject* b) { return rf_binary(a, b, RationalFunction::sub); }
PyObject* rf_mul(PyObject* a, PyObject* b) { return rf_binary(a, b, RationalFunction::mul); }
PyObject* rf_div(PyObject* a, PyObject* b) { return rf_binary(a, b, RationalFunction::div); }

PyMethodDef rf_methods[] = {
    {"from_symbolic", as_cfunction(rf_from_symbolic), kArgsKw | METH_STATIC,
     "from_symbolic(numer, denom, vars)\n--\n\n"},
    {"numer", rf_numer, METH_NOARGS, nullptr},
    {"denom", rf_denom, METH_NOARGS, nullptr},
    {"is_zero", rf_is_zero, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The one class here that can be called from Python to build an instance. Division is the true
// division slot, so it is written `/`, while UniPoly offers `//`.
ClassSpec rational_function_spec() {
    ClassSpec s;
    s.name = "RationalFunction";
    s.text_signature = "(numer, denom)";
    s.basicsize = sizeof(PyRationalFunction);
    s.constructor = rf_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(rational_function_dealloc)},
        {Py_tp_methods, rf_methods},
        {Py_tp_str, reinterpret_cast<void*>(rf_str)},
        {Py_tp_repr, reinterpret_cast<void*>(rf_repr)},
        {Py_nb_negative, reinterpret_cast<void*>(rf_neg)},
        {Py_nb_add, reinterpret_cast<void*>(rf_add)},
        {Py_nb_subtract, reinterpret_cast<void*>(rf_sub)},
        {Py_nb_multiply, reinterpret_cast<void*>(rf_mul)},
        {Py_nb_true_divide, reinterpret_cast<void*>(rf_div)},
    };
    return s;
}

// ---------------------------------------------------------- module functions

const Signature sig_poly_normal("poly_normal()", {{"expr", true}, {"vars", true}});
PyObject* py_poly_normal(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_poly_normal.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        auto vs = arg_expr_list(a[1], "vars");
        if (!vs) return nullptr;
        if (!check_same_pool(*e, *vs)) return nullptr;
        std::vector<kernel::ExprId> ids = ids_of(*vs);
        // The lambda moves `ids` out by reference, so it must run no more than once and `ids` must
        // not be read after it.
        auto r =
            core_call(e->pool_obj(), [&] { return poly::poly_normal(e->id, std::move(ids), e->core()); }, map_conversion_error);
        if (!r) return nullptr;
        // The result is an id in the pool of `expr`, so it is wrapped with that pool.
        return make_expr(e->pool_obj(), *r);
    });
}

const Signature sig_factor_mod_p("factor_univariate_mod_p()", {{"coeffs", true}, {"modulus", true}});
PyObject* py_factor_univariate_mod_p(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_factor_mod_p.parse(args, kwargs, a)) return nullptr;
        // Coefficients must fit 64 signed bits, and negative ones are accepted as input. They are
        // copied out of the Python sequence here.
        auto cs = arg_int_list<std::int64_t>(a[0], "coeffs", arg_i64);
        if (!cs) return nullptr;
        // Only the range is checked at this point: 0 and 1 are refused, and the largest modulus is
        // 2^64 - 1. Further demands on the modulus are left to the core, whose error is mapped
        // below.
        auto m = arg_u64_in(a[1], "modulus", 2, 0xffffffffffffffffULL);
        if (!m) return nullptr;
        // The coefficients and the modulus are C++ copies by now, so no Python object is touched
        // while the lock is released.
        auto r = [&] {
            ReleaseGil unlocked;
            return poly::factor_univariate_mod_p(*cs, *m);
        }();
        if (!r) return map_factor_error(r.error());
        return reinterpret_cast<PyObject*>(make_owner<PyUniPolyFactorModP>(unipoly_factor_mod_p_type(), std::move(*r)));
    });
}

const Signature sig_horner("horner()", {{"expr", true}, {"var", true}});
PyObject* py_horner(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_horner.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {"expr", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, v] = *es;
        // Core failures become ValueError here, not the conversion errors that poly_normal maps.
        auto r = core_call(e.pool_obj(), [&] { return horner::horner(e.id, v.id, e.core()); }, as_value_error);
        if (!r) return nullptr;
        return make_expr(e.pool_obj(), *r);
    });
}

const Signature sig_emit_c("emit_c()", {{"expr", true}, {"var", true}, {"var_name", false}, {"fn_name", false}});
PyObject* py_emit_c(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_emit_c.parse(args, kwargs, a)) return nullptr;
        static const char* const names[2] = {"expr", "var"};
        auto es = arg_exprs(a, names);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, v] = *es;
        // The defaults `x` and `eval_poly` apply when the argument is left out; they pass through
        // the same name checks as names given by the caller.
        auto var_name = arg_or(a[2], "var_name", std::string("x"), arg_str);
        if (!var_name) return nullptr;
        auto fn_name = arg_or(a[3], "fn_name", std::string("eval_poly"), arg_str);
        if (!fn_name) return nullptr;
        // The names go into generated source: only plain identifiers, so no
        // name can add code of its own.
        if (!horner::is_c_identifier(*var_name)) return value_error("emit_c: var_name is not a C identifier");
        if (!horner::is_c_identifier(*fn_name)) return value_error("emit_c: fn_name is not a C identifier");
        // The flag separates the two uses of a name: false for the variable, true for the
        // function. The spelling has been checked before, so this test sees only well-formed
        // identifiers.
        if (horner::is_reserved_c_name(*var_name, false)) return value_error("emit_c: var_name is reserved in C");
        if (horner::is_reserved_c_name(*fn_name, true)) return value_error("emit_c: fn_name is reserved in C");
        auto r = core_call(
            e.pool_obj(), [&] { return horner::emit_c(e.id, v.id, *var_name, *fn_name, e.core()); },
            as_value_error);
        if (!r) return nullptr;
        // The generated source is returned as a str with no link to the pool.
        return str_of(*r);
    });
}

}  // namespace

// The accessors have external linkage while the holders stay private to this file, so other
// bindings reach the classes only through these functions.
PyTypeObject* unipoly_type() { return g_unipoly.get(); }
PyTypeObject* multipoly_type() { return g_multipoly.get(); }
PyTypeObject* unipoly_factorization_type() { return g_unipoly_factorization.get(); }
PyTypeObject* multipoly_factorization_type() { return g_multipoly_factorization.get(); }
PyTypeObject* unipoly_factor_mod_p_type() { return g_factor_mod_p.get(); }
PyTypeObject* rational_function_type() { return g_rational_function.get(); }

// Takes the polynomial by value and moves it into the new object, so callers pass a temporary or
// move their own.
PyObject* make_unipoly(UniPoly value) {
    return reinterpret_cast<PyObject*>(make_owner<PyUniPoly>(unipoly_type(), std::move(value)));
}

// The overload that does the work; the one for a plain MultiPoly wraps its value and ends here.
// `pool` is borrowed and may be null, and the object adds its own reference.
PyObject* make_multipoly(CachedMultiPoly value, PyObject* pool) {
    auto* o = alloc_instance<PyMultiPoly>(multipoly_type());
    if (!o) return nullptr;
    o->value = new CachedMultiPoly(std::move(value));
    o->pool = pool;
    Py_XINCREF(pool);
    return reinterpret_cast<PyObject*>(o);
}

PyObject* make_multipoly(MultiPoly value, PyObject* pool) { return make_multipoly(CachedMultiPoly(std::move(value)), pool); }

// Returns a pointer into the Python object, so it is valid only while the caller holds the
// argument. On a wrong type the exception is set first and arg_error is then given the argument's
// name.
const UniPoly* arg_unipoly(PyObject* o, const char* name) {
    if (!is_unipoly(o)) {
        wrong_type(o, "UniPoly");
        arg_error(name);
        return nullptr;
    }
    return &uni(o);
}

// Returns the Python object and not the polynomial, because gcd needs the pool of its operand too.
PyMultiPoly* arg_multipoly(PyObject* o, const char* name) {
    if (!is_multipoly(o)) {
        wrong_type(o, "MultiPoly");
        arg_error(name);
        return nullptr;
    }
    return multi(o);
}

// Function objects keep a pointer to their PyMethodDef, so these entries must live as long as the
// module; as globals they do.
PyMethodDef fn_poly_normal = {"poly_normal", as_cfunction(py_poly_normal), kArgsKw, "poly_normal(expr, vars)\n--\n\n"};
PyMethodDef fn_factor_univariate_mod_p = {
    "factor_univariate_mod_p", as_cfunction(py_factor_univariate_mod_p), kArgsKw,
    "factor_univariate_mod_p(coeffs, modulus)\n--\n\n"};
PyMethodDef fn_horner = {"horner", as_cfunction(py_horner), kArgsKw, "horner(expr, var)\n--\n\n"};
PyMethodDef fn_emit_c = {
    "emit_c", as_cfunction(py_emit_c), kArgsKw, "emit_c(expr, var, var_name='x', fn_name='eval_poly')\n--\n\n"};

}  // namespace quenlith::py
