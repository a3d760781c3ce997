/*
 * Gives Python the ExprPool class, whose objects own one kernel expression pool each and build
 * expressions in it. A builder call parses its arguments against a static Signature, converts them
 * to kernel values, checks that expression arguments belong to this pool, and wraps the id the
 * kernel returns with make_expr. A failing step returns nullptr at once, with the Python error
 * already set by the helper that failed, so later steps can rely on the earlier ones. Pools come
 * from the constructor or from load_from, and both paths end in new_pool_object, which hands the
 * kernel pool to the Python object until deallocation.
 */
#include <fmt/format.h>

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "convert.hpp"
#include "domain.hpp"
#include "error_map.hpp"
#include "kernel/display.hpp"
#include "kernel/pool_file.hpp"
#include "expr.hpp"

namespace quenlith::py {

namespace k = quenlith::kernel;

namespace {

// An unchecked cast, so o must already be known to be an ExprPool instance.
PyExprPool* as_pool(PyObject* o) { return reinterpret_cast<PyExprPool*>(o); }

// Ends the ownership that new_pool_object handed over with release(). The pool has to be deleted
// before free_instance, because the pointer to it lives in the instance's own memory.
void pool_dealloc(PyObject* self) {
    delete as_pool(self)->pool;
    free_instance(self);
}

const Signature sig_new("ExprPool.__new__()", {});

// The object's type comes from pool_type() inside new_pool_object, not from the type argument.
PyObject* pool_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_new.parse(args, kwargs, nullptr)) return nullptr;
        return new_pool_object(std::make_unique<k::ExprPool>());
    });
}

// Every builder: parse, convert, check that all expressions are of this
// pool, then intern.
using Sig = Signature;
// Opens both a method and the lambda that guard runs, and END_METHOD closes the two, so they must
// be used as a pair. A return in the body leaves the lambda, and guard then supplies the method's
// result. The lambda captures by reference, which is how the body reaches self, args and kwargs.
#define POOL_METHOD(fn) \
    PyObject* fn(PyObject* self, PyObject* args, PyObject* kwargs) { return guard([&]() -> PyObject* {
#define END_METHOD \
    });            \
    }

const Sig sig_enter("ExprPool.__enter__()", {});
POOL_METHOD(m_enter)
if (!sig_enter.parse(args, kwargs, nullptr)) return nullptr;
// The caller owns what a method returns, so self is handed back as a reference of its own.
return Ref::borrow(self).release();
END_METHOD

const Sig sig_exit("ExprPool.__exit__()", {{"_exc_type", true}, {"_exc_val", true}, {"_exc_tb", true}});
POOL_METHOD(m_exit)
PyObject* a[3];
if (!sig_exit.parse(args, kwargs, a)) return nullptr;
// A false result tells the with statement to let an exception from its block propagate. The pool
// is not closed here and stays usable after the block.
return boolean(false).release();
END_METHOD

const Sig sig_symbol("ExprPool.symbol()", {{"name", true}, {"domain", false}, {"commutative", false}});
POOL_METHOD(m_symbol)
PyObject* a[3];
// An optional argument that was left out is nullptr in its slot, which is why the code below tests
// for both nullptr and None.
if (!sig_symbol.parse(args, kwargs, a)) return nullptr;
auto name = arg_str(a[0], "name");
if (!name) return nullptr;
// The names of the variables that RootSums and quantifiers bind are kept
// for them, so that no symbol of the user's is ever one of them.
if (k::bound_symbol_index(*name))
    return value_error(fmt::format("argument 'name': '{}' is the name of a bound variable (ρ with a subscript index); "
                                   "choose another name",
                                   k::quote_text(*name)));
// So are the names of the algorithms' own working variables.
if (k::is_internal_symbol_name(*name))
    return value_error(fmt::format("argument 'name': '{}' is the name of an internal variable (beginning with two "
                                   "underscores); choose another name",
                                   k::quote_text(*name)));
k::Domain domain = k::Domain::Real;
// Both a missing domain and an explicit None keep Real.
if (a[1] != nullptr && a[1] != Py_None) {
    if (PyObject_TypeCheck(a[1], domain_type())) {
        domain = domain_value(a[1]);
    } else if (PyUnicode_Check(a[1])) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(a[1], &n);
        // The conversion can fail even for a real str, for example one with a lone surrogate, and
        // Python's error is then already set.
        if (s == nullptr) return nullptr;
        // Any case, so that the names Domain prints ("Positive",
        // "NonNegative") are read too; any other text is refused.
        std::string t(s, static_cast<std::size_t>(n));
        // Only the ASCII letters change, independent of the locale, so the bytes of multi-byte
        // characters stay as they are. "NonNegative" becomes "nonnegative", with 'N' (78) turning
        // into 78 - 65 + 97 = 110, 'n'.
        for (char& c : t)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The comparisons use the lowered copy t, but the error at the end quotes s, the text as
        // the user wrote it.
        if (t == "real") domain = k::Domain::Real;
        else if (t == "complex") domain = k::Domain::Complex;
        else if (t == "integer") domain = k::Domain::Integer;
        else if (t == "positive") domain = k::Domain::Positive;
        else if (t == "nonneg" || t == "nonnegative") domain = k::Domain::NonNegative;
        else if (t == "nonzero") domain = k::Domain::NonZero;
        else
            return unknown_name("domain", "domain", std::string_view(s, static_cast<std::size_t>(n)),
                                {"real", "complex", "integer", "positive", "nonneg", "nonnegative", "nonzero"});
    } else {
        return type_error("domain must be a str (e.g. 'real') or quenlith.Domain");
    }
}
// The result is an optional holding a bool. The test below asks whether the conversion failed, not
// whether the flag is false: commutative=False passes it and reaches the Symbol through
// *commutative.
auto commutative = arg_none_or(a[2], "commutative", true, arg_bool);
if (!commutative) return nullptr;
const k::ExprPool& p = core_pool(self);
return make_expr(self, p.intern(k::Symbol{std::move(*name), domain, *commutative}));
END_METHOD

const Sig sig_integer("ExprPool.integer()", {{"n", true}});
POOL_METHOD(m_integer)
PyObject* a[1];
if (!sig_integer.parse(args, kwargs, a)) return nullptr;
auto id = py_int_to_integer_node(self, a[0]);
if (!id) return nullptr;
return make_expr(self, *id);
END_METHOD

const Sig sig_rational("ExprPool.rational()", {{"p", true}, {"q", true}});
POOL_METHOD(m_rational)
PyObject* a[2];
if (!sig_rational.parse(args, kwargs, a)) return nullptr;
// p is converted before q, so when both are bad the error is about p.
auto p = arg_int(a[0], "p");
if (!p) return nullptr;
auto q = arg_int(a[1], "q");
if (!q) return nullptr;
// The kernel constructor treats a zero denominator as a broken invariant;
// here it is user input.
if (*q == 0) return zero_division_error("division by zero");
return make_expr(self, core_pool(self).rational_big(std::move(*p), std::move(*q)));
END_METHOD

// The ids of an expression list argument, all of this pool.
std::optional<std::vector<k::ExprId>> pool_ids(PyObject* self, PyObject* o, const char* name) {
    // The pool check must come before ids_of, since after it only bare ids go on to the kernel. An
    // empty optional means a Python error is set; an empty list is not an error here and yields an
    // empty vector.
    auto xs = arg_expr_list(o, name);
    if (!xs || !check_pool(self, *xs)) return std::nullopt;
    return ids_of(*xs);
}

const Sig sig_func("ExprPool.func()", {{"name", true}, {"args", true}});
POOL_METHOD(m_func)
PyObject* a[2];
if (!sig_func.parse(args, kwargs, a)) return nullptr;
auto name = arg_str(a[0], "name");
if (!name) return nullptr;
auto ids = pool_ids(self, a[1], "args");
if (!ids) return nullptr;
// The node is interned directly with its arguments in the order given, whereas add and mul hand
// their ids to the pool's own builders.
return make_expr(self, core_pool(self).intern(k::Func{std::move(*name), std::move(*ids)}));
END_METHOD

const Sig sig_add("ExprPool.add()", {{"args", true}});
POOL_METHOD(m_add)
PyObject* a[1];
if (!sig_add.parse(args, kwargs, a)) return nullptr;
auto ids = pool_ids(self, a[0], "args");
if (!ids) return nullptr;
return make_expr(self, core_pool(self).add(std::move(*ids)));
END_METHOD

const Sig sig_mul("ExprPool.mul()", {{"args", true}});
POOL_METHOD(m_mul)
PyObject* a[1];
if (!sig_mul.parse(args, kwargs, a)) return nullptr;
auto ids = pool_ids(self, a[0], "args");
if (!ids) return nullptr;
return make_expr(self, core_pool(self).mul(std::move(*ids)));
END_METHOD

const Sig sig_float("ExprPool.float()", {{"value", true}, {"prec", false}});
POOL_METHOD(m_float)
PyObject* a[2];
if (!sig_float.parse(args, kwargs, a)) return nullptr;
// A decimal text is read as float() reads it, to the double nearest it,
// with float()'s ValueError for one that is no number.
std::optional<double> v;
// The text goes through a double whatever prec is, so "0.1" with prec=200 starts from the double
// nearest 0.1 and not from 200 correct bits of 0.1.
if (PyUnicode_Check(a[0])) {
    Ref parsed = Ref::steal(PyFloat_FromString(a[0]));
    if (!parsed) return nullptr;
    v = PyFloat_AsDouble(parsed.get());
} else {
    v = arg_f64(a[0], "value");
}
if (!v) return nullptr;
// The default of 53 bits is the precision of a double, so v fits without further rounding.
auto prec = arg_none_or(a[1], "prec", 53, u32_in(1, k::kMaxFloatPrecision));
if (!prec) return nullptr;
// Refused here rather than by the kernel, whose refusal is a panic.
const std::string range = fmt::format("prec takes 1 to {} bits", k::kMaxFloatPrecision);
// The order of the two tests picks the message: a value of 2147483648 (1u << 31) or more that gets
// this far is called an overflow, while 0 falls to the second test.
if (*prec >= (1u << 31)) return value_error("overflow: " + range);
if (*prec == 0 || *prec > k::kMaxFloatPrecision) return value_error("precision out of range: " + range);
return make_expr(self, core_pool(self).float_(*v, *prec));
END_METHOD

const Sig sig_big_o("ExprPool.big_o()", {{"arg", true}});
POOL_METHOD(m_big_o)
PyObject* a[1];
if (!sig_big_o.parse(args, kwargs, a)) return nullptr;
auto x = arg_expr(a[0], "arg");
if (!x || !check_pool(self, *x)) return nullptr;
return make_expr(self, core_pool(self).big_o(x->id));
END_METHOD

const Sig sig_pos_infinity("ExprPool.pos_infinity()", {});
POOL_METHOD(m_pos_infinity)
if (!sig_pos_infinity.parse(args, kwargs, nullptr)) return nullptr;
return make_expr(self, core_pool(self).pos_infinity());
END_METHOD

using Binary = k::ExprId (k::ExprPool::*)(k::ExprId, k::ExprId) const;
// Shared body of the six comparisons, with f naming the kernel method to call. Both operands are
// converted before either is checked against the pool, so a wrong type in b is reported ahead of a
// foreign a.
PyObject* binary_pred(PyObject* self, PyObject* args, PyObject* kwargs, const Sig& sig, Binary f) {
    PyObject* a[2];
    if (!sig.parse(args, kwargs, a)) return nullptr;
    auto x = arg_expr(a[0], "a");
    if (!x) return nullptr;
    auto y = arg_expr(a[1], "b");
    if (!y || !check_pool(self, *x) || !check_pool(self, *y)) return nullptr;
    return make_expr(self, (core_pool(self).*f)(x->id, y->id));
}

// meth serves three times: in the signature's variable, in the handler's name and as the
// k::ExprPool member, so it must be a kernel method that fits Binary. name must be a string
// literal, because it is joined to its neighbours: "lt" gives "ExprPool.lt()".
#define BINARY_PRED(meth, name)                                                      \
    const Sig sig_##meth("ExprPool." name "()", {{"a", true}, {"b", true}});        \
    PyObject* m_##meth(PyObject* self, PyObject* args, PyObject* kwargs) {           \
        return guard([&] { return binary_pred(self, args, kwargs, sig_##meth, &k::ExprPool::meth); }); \
    }
BINARY_PRED(lt, "lt")
BINARY_PRED(le, "le")
BINARY_PRED(gt, "gt")
BINARY_PRED(ge, "ge")
BINARY_PRED(pred_eq, "pred_eq")
BINARY_PRED(pred_ne, "pred_ne")

const Sig sig_pred_and("ExprPool.pred_and()", {{"args", true}});
POOL_METHOD(m_pred_and)
PyObject* a[1];
if (!sig_pred_and.parse(args, kwargs, a)) return nullptr;
auto ids = pool_ids(self, a[0], "args");
if (!ids) return nullptr;
// An empty list is passed on as it is, so its meaning is decided by the kernel's pred_and; pred_or
// works the same way.
return make_expr(self, core_pool(self).pred_and(std::move(*ids)));
END_METHOD

const Sig sig_pred_or("ExprPool.pred_or()", {{"args", true}});
POOL_METHOD(m_pred_or)
PyObject* a[1];
if (!sig_pred_or.parse(args, kwargs, a)) return nullptr;
auto ids = pool_ids(self, a[0], "args");
if (!ids) return nullptr;
return make_expr(self, core_pool(self).pred_or(std::move(*ids)));
END_METHOD

const Sig sig_pred_not("ExprPool.pred_not()", {{"a", true}});
POOL_METHOD(m_pred_not)
PyObject* a[1];
if (!sig_pred_not.parse(args, kwargs, a)) return nullptr;
auto x = arg_expr(a[0], "a");
if (!x || !check_pool(self, *x)) return nullptr;
return make_expr(self, core_pool(self).pred_not(x->id));
END_METHOD

const Sig sig_pred_true("ExprPool.pred_true()", {});
POOL_METHOD(m_pred_true)
if (!sig_pred_true.parse(args, kwargs, nullptr)) return nullptr;
return make_expr(self, core_pool(self).pred_true());
END_METHOD

const Sig sig_pred_false("ExprPool.pred_false()", {});
POOL_METHOD(m_pred_false)
if (!sig_pred_false.parse(args, kwargs, nullptr)) return nullptr;
return make_expr(self, core_pool(self).pred_false());
END_METHOD

using Quant = k::ExprId (k::ExprPool::*)(k::ExprId, k::ExprId) const;
// Does for forall and exists what binary_pred does for comparisons; it is separate because the
// arguments are called var and body in errors.
PyObject* quantifier(PyObject* self, PyObject* args, PyObject* kwargs, const Sig& sig, Quant f) {
    PyObject* a[2];
    if (!sig.parse(args, kwargs, a)) return nullptr;
    auto v = arg_expr(a[0], "var");
    if (!v) return nullptr;
    auto b = arg_expr(a[1], "body");
    if (!b || !check_pool(self, *v) || !check_pool(self, *b)) return nullptr;
    return make_expr(self, (core_pool(self).*f)(v->id, b->id));
}
const Sig sig_forall("ExprPool.forall()", {{"var", true}, {"body", true}});
PyObject* m_forall(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&] { return quantifier(self, args, kwargs, sig_forall, &k::ExprPool::forall); });
}
const Sig sig_exists("ExprPool.exists()", {{"var", true}, {"body", true}});
PyObject* m_exists(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&] { return quantifier(self, args, kwargs, sig_exists, &k::ExprPool::exists); });
}

const Sig sig_save_to("ExprPool.save_to()", {{"path", true}});
POOL_METHOD(m_save_to)
PyObject* a[1];
if (!sig_save_to.parse(args, kwargs, a)) return nullptr;
auto path = arg_str(a[0], "path");
if (!path) return nullptr;
// Runs with the GIL held, unlike the load below, as it reads a pool that Python code can already
// reach.
auto r = k::pool_checkpoint(core_pool(self), *path);
if (!r) return map_pool_file_error(r.error(), *path);
return none().release();
END_METHOD

const Sig sig_load_from("ExprPool.load_from()", {{"path", true}});
// Registered with METH_STATIC, so there is no instance to use and the first parameter stays
// unnamed. The result is a new pool, not a change to an existing one.
PyObject* m_load_from(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_load_from.parse(args, kwargs, a)) return nullptr;
        auto path = arg_str(a[0], "path");
        if (!path) return nullptr;
        // Other Python threads can run during the load, so the lambda must not touch Python
        // objects; it uses only the converted path. The result has two layers: an empty outer one
        // means there is no such file, and an inner error means the file was found but could not
        // be loaded. Only after both tests may **r be moved out.
        auto r = without_gil([&] { return k::pool_load_from(*path); });
        if (!r) return raise(PyExc_FileNotFoundError, "pool file not found: " + k::quote_text(*path));
        if (!*r) return map_pool_file_error(r->error(), *path);
        return new_pool_object(std::move(**r));
    });
}

// The text up to the "--" line is what CPython exposes as the signature for inspect and help, so
// it must be kept in step with the Signature object that does the parsing: arguments marked false
// there show "=None" here. load_from has no $self because it is static. The all-null entry ends
// the table.
PyMethodDef pool_methods[] = {
    {"__enter__", as_cfunction(m_enter), kArgsKw, "__enter__($self)\n--\n\n"},
    {"__exit__", as_cfunction(m_exit), kArgsKw, "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"},
    {"symbol", as_cfunction(m_symbol), kArgsKw, "symbol($self, name, domain=None, commutative=None)\n--\n\n"},
    {"integer", as_cfunction(m_integer), kArgsKw, "integer($self, n)\n--\n\n"},
    {"rational", as_cfunction(m_rational), kArgsKw, "rational($self, p, q)\n--\n\n"},
    {"func", as_cfunction(m_func), kArgsKw, "func($self, name, args)\n--\n\n"},
    {"add", as_cfunction(m_add), kArgsKw, "add($self, args)\n--\n\n"},
    {"mul", as_cfunction(m_mul), kArgsKw, "mul($self, args)\n--\n\n"},
    {"float", as_cfunction(m_float), kArgsKw, "float($self, value, prec=None)\n--\n\n"},
    {"big_o", as_cfunction(m_big_o), kArgsKw, "big_o($self, arg)\n--\n\n"},
    {"pos_infinity", as_cfunction(m_pos_infinity), kArgsKw, "pos_infinity($self)\n--\n\n"},
    {"lt", as_cfunction(m_lt), kArgsKw, "lt($self, a, b)\n--\n\n"},
    {"le", as_cfunction(m_le), kArgsKw, "le($self, a, b)\n--\n\n"},
    {"gt", as_cfunction(m_gt), kArgsKw, "gt($self, a, b)\n--\n\n"},
    {"ge", as_cfunction(m_ge), kArgsKw, "ge($self, a, b)\n--\n\n"},
    {"pred_eq", as_cfunction(m_pred_eq), kArgsKw, "pred_eq($self, a, b)\n--\n\n"},
    {"pred_ne", as_cfunction(m_pred_ne), kArgsKw, "pred_ne($self, a, b)\n--\n\n"},
    {"pred_and", as_cfunction(m_pred_and), kArgsKw, "pred_and($self, args)\n--\n\n"},
    {"pred_or", as_cfunction(m_pred_or), kArgsKw, "pred_or($self, args)\n--\n\n"},
    {"pred_not", as_cfunction(m_pred_not), kArgsKw, "pred_not($self, a)\n--\n\n"},
    {"pred_true", as_cfunction(m_pred_true), kArgsKw, "pred_true($self)\n--\n\n"},
    {"pred_false", as_cfunction(m_pred_false), kArgsKw, "pred_false($self)\n--\n\n"},
    {"forall", as_cfunction(m_forall), kArgsKw, "forall($self, var, body)\n--\n\n"},
    {"exists", as_cfunction(m_exists), kArgsKw, "exists($self, var, body)\n--\n\n"},
    {"save_to", as_cfunction(m_save_to), kArgsKw, "save_to($self, path)\n--\n\n"},
    {"load_from", as_cfunction(m_load_from), kArgsKw | METH_STATIC, "load_from(path)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec pool_spec() {
    ClassSpec s;
    s.name = "ExprPool";
    s.text_signature = "()";
    // Must be the size of the full struct, since new_pool_object writes the pool and borrow fields
    // into the allocated instance.
    s.basicsize = sizeof(PyExprPool);
    s.constructor = pool_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(pool_dealloc)},
        {Py_tp_methods, pool_methods},
    };
    return s;
}

LazyClass g_pool_class(pool_spec);

}  // namespace

PyTypeObject* pool_type() { return g_pool_class.get(); }

// Takes ownership of pool in every case. On either early return the unique_ptr still holds it and
// destroys it.
PyObject* new_pool_object(std::unique_ptr<k::ExprPool> pool) {
    PyTypeObject* t = pool_type();
    if (t == nullptr) return nullptr;
    PyExprPool* o = alloc_instance<PyExprPool>(t);
    if (o == nullptr) return nullptr;
    // Released only now that an object exists to own it; from here pool_dealloc is what deletes
    // the pool.
    o->pool = pool.release();
    o->borrow = BorrowFlag{};
    return reinterpret_cast<PyObject*>(o);
}

}  // namespace quenlith::py
