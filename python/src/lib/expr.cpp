/*
 * Implements the Python Expr class and the helpers that other bindings use to take expressions in
 * and hand them back. An Expr is a small handle, a reference to its Python pool object plus a node
 * id, and the id has meaning only together with that pool. Incoming objects go through
 * extract_expr to an ExprRef, bindings with several expressions then check that the pools agree,
 * and results return through make_expr. The operators coerce the other operand into the Expr's
 * pool and build new nodes there; existing nodes are not altered. Display, hashing and node
 * inspection read the handle and its pool.
 */
#include "expr.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <string>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "convert.hpp"
#include "kernel/display.hpp"
#include "kernel/latex.hpp"
#include "kernel/unicode.hpp"

namespace quenlith::py {

namespace k = quenlith::kernel;

// ---------------------------------------------------------------- helpers

PyObject* make_expr(PyObject* pool, k::ExprId id) {
    // Every Expr holds its own reference to the pool, released in expr_dealloc, so the pool
    // outlives its handles. The caller must pass an id that belongs to this pool, as nothing here
    // checks it.
    PyExpr* e = alloc_instance<PyExpr>(expr_type());
    if (e == nullptr) return nullptr;
    Py_INCREF(pool);
    e->pool = pool;
    e->id = id;
    e->borrow = BorrowFlag{};
    return reinterpret_cast<PyObject*>(e);
}

namespace {

// Which constructor of the pool makes the Expr a Python number stands for,
// as the end of the refusal of that number; empty for other objects.
std::string number_hint(PyObject* o) {
    // Comes first because bool is a subclass of int in Python: True would otherwise be answered
    // with advice about pool.integer.
    if (PyBool_Check(o)) return {};
    if (PyLong_Check(o)) {
        auto v = py_int_to_mpz(o);
        if (!v) {
            // The hint is optional. A failure while making it is cleared, so that the caller can
            // raise the type error this text was meant for.
            PyErr_Clear();
            return {};
        }
        // Integers of up to about 24 digits are shown in full and longer ones as the letter n. So
        // 5 gives " (use pool.integer(5))", while a 100-digit number gives " (use
        // pool.integer(n))".
        const bool short_text = mpz_sizeinbase(v->get_mpz_t(), 10) <= 24;
        return fmt::format(" (use pool.integer({}))", short_text ? v->get_str() : std::string("n"));
    }
    if (PyFloat_Check(o)) {
        const double d = PyFloat_AsDouble(o);
        // Infinities and NaN have no literal that could be pasted into Python code, so the
        // placeholder v stands in for them; 0.5 is shown as pool.float(0.5).
        auto text = std::isfinite(d) ? py_str(o) : std::optional<std::string>("v");
        if (!text) {
            PyErr_Clear();
            return {};
        }
        return fmt::format(" (use pool.float({}))", *text);
    }
    std::string num, den;
    // Three outcomes: negative for an error, 1 for a fraction whose parts are now in num and den,
    // and anything else for an object that gets no hint.
    const int fraction = non_integral_fraction(o, num, den);
    if (fraction < 0) PyErr_Clear();
    if (fraction != 1) return {};
    // Keeps the message short: 1/3 is spelled out as pool.rational(1, 3), but when both parts
    // together exceed 48 characters only the general form is shown.
    if (num.size() + den.size() > 48) return " (use pool.rational(p, q))";
    return fmt::format(" (use pool.rational({}, {}))", num, den);
}

}  // namespace

// The one gate from a Python object to an ExprRef. A wrong type is refused with a hint if the
// object is a number, since numbers are the likeliest thing to be passed by mistake where no pool
// is at hand to convert them.
std::optional<ExprRef> extract_expr(PyObject* o) {
    if (!is_expr(o)) {
        std::string hint = number_hint(o);
        if (hint.empty()) wrong_type(o, "Expr");
        else type_error(fmt::format("'{}' object cannot be converted to 'Expr'{}", type_name(o), hint));
        return std::nullopt;
    }
    auto* e = reinterpret_cast<PyExpr*>(o);
    // The shared borrow covers just the reading of the two fields. The ExprRef returned carries
    // the pool and id itself and does not depend on the borrow.
    SharedBorrow b(e->borrow);
    if (!b) return std::nullopt;
    return ExprRef{Ref::borrow(e->pool), e->id};
}

// Leaves the exception from extract_expr in place and lets arg_error relate it to the parameter
// name.
std::optional<ExprRef> arg_expr(PyObject* o, const char* name) {
    auto r = extract_expr(o);
    if (!r) arg_error(name);
    return r;
}

std::optional<std::vector<ExprRef>> arg_expr_list(PyObject* o, const char* name) {
    std::vector<ExprRef> out;
    // Stops at the first item that is not an Expr; what was collected up to then is discarded. The
    // first callback reserves room from the item count it is given.
    bool ok = for_each_item(
        o, name, [&](std::size_t n) { out.reserve(n); },
        [&](Ref item) {
            auto e = extract_expr(item.get());
            if (!e) return arg_error(name), false;
            out.push_back(std::move(*e));
            return true;
        });
    if (!ok) return std::nullopt;
    return out;
}

namespace {

// Wording for error messages, with the article included so it fits after "got". Both quantifiers
// share one phrase. There is no default case, which lets a compiler warn when a new tag is left
// out.
std::string_view kind_words(k::Tag t) {
    switch (t) {
        case k::Tag::Symbol: return "a symbol";
        case k::Tag::Integer: return "an integer";
        case k::Tag::Rational: return "a rational";
        case k::Tag::Float: return "a float";
        case k::Tag::Add: return "a sum";
        case k::Tag::Mul: return "a product";
        case k::Tag::Pow: return "a power";
        case k::Tag::Func: return "a function application";
        case k::Tag::Piecewise: return "a piecewise expression";
        case k::Tag::Predicate: return "a predicate";
        case k::Tag::Forall:
        case k::Tag::Exists: return "a quantified formula";
        case k::Tag::BigO: return "an order term";
        case k::Tag::RootSum: return "a root sum";
    }
    return "an expression";
}

}  // namespace

// Looks at the node's tag alone. For x + 1 passed as `var` the message reads: argument 'var':
// expected a symbol, got a sum.
bool check_symbol(const ExprRef& e, const char* name) {
    k::Tag t = e.core().tag(e.id);
    if (t == k::Tag::Symbol) return true;
    type_error(fmt::format("argument '{}': expected a symbol, got {}", name, kind_words(t)));
    return false;
}

std::optional<ExprRef> arg_symbol(PyObject* o, const char* name) {
    auto r = arg_expr(o, name);
    // When r is empty the exception is already set, so the symbol check is skipped and the empty
    // value returned as it is.
    if (r && !check_symbol(*r, name)) return std::nullopt;
    return r;
}

// Converts the whole list before testing for symbols, so an item of the wrong type is reported
// ahead of an earlier item that is an Expr but not a symbol.
std::optional<std::vector<ExprRef>> arg_symbol_list(PyObject* o, const char* name) {
    auto r = arg_expr_list(o, name);
    if (!r) return r;
    for (const auto& e : *r)
        if (!check_symbol(e, name)) return std::nullopt;
    return r;
}

// Drops the pools and keeps the order. Check that the pools agree before calling this, because the
// ids alone no longer show where they came from.
std::vector<k::ExprId> ids_of(const std::vector<ExprRef>& es) {
    std::vector<k::ExprId> out;
    out.reserve(es.size());
    for (const auto& e : es) out.push_back(e.id);
    return out;
}

// Wraps each id as an Expr of the given pool, in the same order; all ids must belong to it.
PyObject* expr_list(PyObject* pool, const std::vector<k::ExprId>& ids) {
    return list_of(ids, [&](k::ExprId id) { return make_expr(pool, id); });
}

// Pools are compared by the identity of the Python object, so two pools with equal contents still
// count as different. This form is for a call that has one governing pool; check_same_pool is for
// expressions that must agree among themselves and raises a different error.
bool check_pool(PyObject* pool, const ExprRef& e) {
    if (e.pool.get() == pool) return true;
    pool_error();
    return false;
}

bool check_pool(PyObject* pool, const std::vector<ExprRef>& es) {
    for (const auto& e : es)
        if (!check_pool(pool, e)) return false;
    return true;
}

// The first expression sets the pool and the others are compared with it. An empty list passes.
bool check_same_pool(std::initializer_list<const ExprRef*> es) {
    PyObject* first = nullptr;
    for (const ExprRef* e : es) {
        if (first == nullptr) first = e->pool.get();
        else if (e->pool.get() != first) {
            same_pool_error();
            return false;
        }
    }
    return true;
}

bool check_same_pool(const ExprRef& first, const std::vector<ExprRef>& rest) {
    for (const auto& e : rest) {
        if (e.pool.get() != first.pool.get()) {
            same_pool_error();
            return false;
        }
    }
    return true;
}

namespace {
// A hook that lets derived results be read as expressions without this code knowing their class.
// It is null until set_derived_result_reader is called, and until then read_derived_result answers
// false and leaves `out` untouched.
ValueExprReader g_derived_reader = nullptr;
}
void set_derived_result_reader(ValueExprReader reader) { g_derived_reader = reader; }
bool read_derived_result(PyObject* o, ExprRef& out) { return g_derived_reader != nullptr && g_derived_reader(o, out); }

// ---------------------------------------------------------------- the class

namespace {

PyExpr* as_expr(PyObject* o) { return reinterpret_cast<PyExpr*>(o); }

// Gives back the pool reference that make_expr took. It has to happen before free_instance, as the
// field is gone afterwards.
void expr_dealloc(PyObject* self) {
    Py_XDECREF(as_expr(self)->pool);
    free_instance(self);
}

// SipHash-1-3 with a zero key over the 4 little-endian bytes of the id: the
// hash depends on the id alone, never on the pool or the node.
Py_hash_t id_hash(std::uint32_t id) {
    auto rotl = [](std::uint64_t x, int b) { return std::rotl(x, b); };
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    // The final SipHash block: the input length, 4, in the top byte and the id in the low four
    // bytes. Id 7 gives 0x0400000000000007. Since the input is shorter than eight bytes, this is
    // the only block.
    std::uint64_t b = (std::uint64_t{4} << 56) | id;
    v3 ^= b;
    // One round for the block, then three to finish after v2 is changed: the 1 and 3 in the
    // algorithm's name.
    round();
    v0 ^= b;
    v2 ^= 0xff;
    round();
    round();
    round();
    auto h = static_cast<Py_hash_t>(v0 ^ v1 ^ v2 ^ v3);
    // Python reserves -1 as the error return of a hash slot, so a real hash of -1 is moved to -2.
    return h == -1 ? -2 : h;
}

// Agrees with equality: equal Exprs have the same id and so the same hash. Equal ids in different
// pools share a hash but compare unequal, which costs only a collision.
Py_hash_t expr_hash(PyObject* self) { return id_hash(as_expr(self)->id); }

// Serves as both repr and str. The text is made without the GIL and only turned into a Python
// string once the lock is held again; an expression that cannot be displayed raises ValueError.
PyObject* expr_str(PyObject* self) {
    return guard([&]() -> PyObject* {
        PyExpr* e = as_expr(self);
        auto text = without_gil([&] { return k::display_checked(core_pool(e->pool), e->id); });
        if (!text) return value_error(text.error().display());
        return PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()));
    });
}

// Equality means the same node of the same pool; nothing is simplified or coerced, and the result
// is a plain bool, not a predicate expression.
PyObject* expr_richcompare(PyObject* self, PyObject* other, int op) {
    return guard([&]() -> PyObject* {
        if (op == Py_EQ) {
            // NotImplemented lets Python ask the other operand; if that declines too, == falls
            // back to identity, so comparing an Expr with the int 2 is False and not an error.
            if (!is_expr(other)) return not_implemented().release();
            PyExpr* a = as_expr(self);
            PyExpr* b = as_expr(other);
            return boolean(a->pool == b->pool && a->id == b->id).release();
        }
        if (op == Py_NE) {
            // Goes through Python's full == protocol, so that != is its exact opposite even when
            // the other operand's class decides the answer.
            Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
            if (!eq) return nullptr;
            int t = PyObject_IsTrue(eq.get());
            if (t < 0) return nullptr;
            return boolean(t == 0).release();
        }
        // Ordering is declined, so x < y raises TypeError unless the other operand's class handles
        // it.
        return not_implemented().release();
    });
}

enum class Op { Add, Sub, Mul, Div };

// Builds `left op right` in the pool, in the node order the operators promise.
k::ExprId build(const k::ExprPool& p, Op op, k::ExprId left, k::ExprId right) {
    switch (op) {
        case Op::Add: return p.add({left, right});
        case Op::Mul: return p.mul({left, right});
        // There are no subtraction or division nodes: a - b becomes a + (-1 * b), and a / b below
        // becomes a * b^-1. Each node is made in a statement of its own, which fixes the order in
        // which they enter the pool.
        case Op::Sub: {
            k::ExprId m1 = p.integer_i64(-1);
            k::ExprId m = p.mul({m1, right});
            return p.add({left, m});
        }
        case Op::Div: {
            k::ExprId m1 = p.integer_i64(-1);
            k::ExprId inv = p.pow(right, m1);
            return p.mul({left, inv});
        }
    }
    // Not reached for the four operators; it gives the function a return value on every path.
    return left;
}

// Python calls a number slot with the operands in source order, whichever of them is the Expr, so
// both positions are tried. For 2 - x the first test fails, 2 is coerced into the pool of x, and
// build still receives it on the left, giving 2 + (-1 * x).
PyObject* binary(PyObject* a, PyObject* b, Op op) {
    return guard([&]() -> PyObject* {
        if (is_expr(a)) {
            PyExpr* ea = as_expr(a);
            Coerced c = coerce_operand(ea->pool, b);
            // Error means that an exception is set and must be passed on. A status that is neither
            // Error nor Ok falls through, ending in NotImplemented so that the other operand's
            // class gets its chance.
            if (c.status == Coerced::Error) return nullptr;
            if (c.status == Coerced::Ok) return make_expr(ea->pool, build(core_pool(ea->pool), op, ea->id, c.id));
        }
        if (is_expr(b)) {
            PyExpr* eb = as_expr(b);
            Coerced c = coerce_operand(eb->pool, a);
            if (c.status == Coerced::Error) return nullptr;
            if (c.status == Coerced::Ok) return make_expr(eb->pool, build(core_pool(eb->pool), op, c.id, eb->id));
        }
        return not_implemented().release();
    });
}

PyObject* expr_add(PyObject* a, PyObject* b) { return binary(a, b, Op::Add); }
PyObject* expr_sub(PyObject* a, PyObject* b) { return binary(a, b, Op::Sub); }
PyObject* expr_mul(PyObject* a, PyObject* b) { return binary(a, b, Op::Mul); }
PyObject* expr_div(PyObject* a, PyObject* b) { return binary(a, b, Op::Div); }

// Uses guard_int because this slot returns an int, not an object. The truth value is decided by
// expr_truth from the node itself.
int expr_bool(PyObject* self) {
    return guard_int([&]() -> int {
        PyExpr* e = as_expr(self);
        return expr_truth(core_pool(e->pool).node(e->id)) ? 1 : 0;
    });
}

// Builds -1 * x, the same product that subtraction makes for its right operand, so x - y and x +
// (-y) ask the pool for the same nodes.
PyObject* expr_neg(PyObject* self) {
    return guard([&]() -> PyObject* {
        PyExpr* e = as_expr(self);
        const k::ExprPool& p = core_pool(e->pool);
        k::ExprId m1 = p.integer_i64(-1);
        return make_expr(e->pool, p.mul({m1, e->id}));
    });
}

PyObject* expr_pow(PyObject* a, PyObject* b, PyObject* modulo) {
    return guard([&]() -> PyObject* {
        // The power slot is also called when only the exponent is an Expr, as in 2 ** x. That form
        // is declined here, unlike the other operators, which accept an Expr on either side.
        if (!is_expr(a)) return not_implemented().release();
        // A modulus would be silently dropped otherwise, giving a wrong answer.
        if (modulo != Py_None) return type_error("pow() with a modulus is not supported for Expr");
        PyExpr* e = as_expr(a);
        const k::ExprPool& p = core_pool(e->pool);
        if (is_expr(b)) {
            PyExpr* x = as_expr(b);
            // Ids of two pools cannot be combined in one node, so the exponent must come from the
            // same pool as the base.
            if (x->pool != e->pool) return pool_error();
            return make_expr(e->pool, p.pow(e->id, x->id));
        }
        // A result of -1 is ambiguous: it is both a valid exponent, as in x ** -1, and the error
        // value of this call. Only a pending exception marks it as a failure.
        long long n = PyLong_AsLongLong(b);
        if (n == -1 && PyErr_Occurred()) {
            // Read before the exception is cleared, as the test depends on it. It tells an int
            // outside the 64-bit range, such as 2**63, from an object that is not an integer at
            // all.
            const bool too_large = PyLong_Check(b) && PyErr_ExceptionMatches(PyExc_OverflowError);
            PyErr_Clear();
            if (too_large) {
                auto text = py_str(b);
                if (!text) return nullptr;
                // The class stays that of an operand ** does not take.
                return type_error(fmt::format(
                    "exponent {} is too large for ** (which takes -2^63 to 2^63 - 1); Expr.pow_expr(pool.integer(n)) "
                    "takes any integer",
                    kernel::quote_text(*text)));
            }
            // Handed back, a Fraction would retry with its float value, and
            // the TypeError would name a float the user never wrote.
            std::string num, den;
            // With num and den set to 1 and 2, the message names pool.rational(1, 2) as the
            // exponent 1/2, so the user can copy the exact form.
            const int fraction = non_integral_fraction(b, num, den);
            if (fraction < 0) return nullptr;
            if (fraction > 0)
                return type_error(fmt::format("** takes an int or an Expr as the exponent, not a Fraction: "
                                              "pool.rational({0}, {1}) is the exponent {0}/{1}",
                                              num, den));
            // Any other exponent, such as a string, is left to Python, which tries the other
            // operand and then raises its usual TypeError.
            return not_implemented().release();
        }
        k::ExprId exp = p.integer_i64(n);
        return make_expr(e->pool, p.pow(e->id, exp));
    });
}

const Signature sig_display_latex("Expr.display_latex()", {});
const Signature sig_display_unicode("Expr.display_unicode()", {});
const Signature sig_pow_expr("Expr.pow_expr()", {{"exp", true}});
const Signature sig_node_tag("Expr.node_tag()", {});
const Signature sig_node("Expr.node()", {});

// Declared ahead because the methods below use it before its definition.
Ref text(std::string_view s);

PyObject* m_display_latex(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_display_latex.parse(args, kwargs, nullptr)) return nullptr;
        PyExpr* e = as_expr(self);
        // Rendering runs without the GIL, so the callback touches no Python API for creating
        // objects; the string is built after it returns.
        auto r = without_gil([&] { return k::render_latex(core_pool(e->pool), e->id); });
        if (!r) return value_error(r.error().display());
        return text(r->text).release();
    });
}

PyObject* m_display_unicode(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_display_unicode.parse(args, kwargs, nullptr)) return nullptr;
        PyExpr* e = as_expr(self);
        auto r = without_gil([&] { return k::render_unicode(core_pool(e->pool), e->id); });
        if (!r) return value_error(r.error().display());
        return text(r->text).release();
    });
}

// The counterpart of ** for an exponent that is already an Expr. It has no 64-bit limit, because
// the integer was put into the pool beforehand.
PyObject* m_pow_expr(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_pow_expr.parse(args, kwargs, a)) return nullptr;
        auto exp = arg_expr(a[0], "exp");
        if (!exp) return nullptr;
        PyExpr* e = as_expr(self);
        if (!check_pool(e->pool, *exp)) return nullptr;
        return make_expr(e->pool, core_pool(e->pool).pow(e->id, exp->id));
    });
}

// A coarse classification with three answers: everything but symbols and integers is "other". Use
// node() for the exact kind.
PyObject* m_node_tag(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_node_tag.parse(args, kwargs, nullptr)) return nullptr;
        PyExpr* e = as_expr(self);
        k::Tag t = core_pool(e->pool).tag(e->id);
        const char* s = t == k::Tag::Symbol ? "symbol" : t == k::Tag::Integer ? "integer" : "other";
        return PyUnicode_FromString(s);
    });
}

Ref text(std::string_view s) { return Ref::steal(str_of(s)); }

const char* predicate_text(k::PredicateKind kind) {
    // Indexed by the enum's numeric value, so the order must match k::PredicateKind exactly, and a
    // new kind needs an entry at the same position.
    static constexpr const char* names[] = {"lt", "le", "gt", "ge", "eq", "ne", "and", "or", "not", "true", "false"};
    return names[static_cast<int>(kind)];
}

// Describes one level of the tree as a Python list: a kind name first, then the parts, with child
// nodes as Expr objects of the same pool. For a sum of x and 2 the list is "add" followed by a
// list of the two terms.
PyObject* m_node(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_node.parse(args, kwargs, nullptr)) return nullptr;
        PyExpr* e = as_expr(self);
        PyObject* pool = e->pool;
        auto ex = [&](k::ExprId id) { return Ref::steal(make_expr(pool, id)); };
        auto exs = [&](const std::vector<k::ExprId>& ids) { return Ref::steal(expr_list(pool, ids)); };
        // Works on a copy of the node data, so making Python objects for the children does not
        // rely on a reference into the pool.
        k::ExprData d = core_pool(pool).get(e->id);
        return std::visit(
            [&](const auto& n) -> PyObject* {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, k::Symbol>) {
                    return list_of({text("symbol"), text(n.name)});
                } else if constexpr (std::is_same_v<T, k::Integer>) {
                    // Numbers are passed as text, so that an integer of any size, and the
                    // numerator and denominator of a rational, arrive without loss.
                    return list_of({text("integer"), text(k::fmt_integer(n.value))});
                } else if constexpr (std::is_same_v<T, k::Rational>) {
                    return list_of({text("rational"), text(k::fmt_integer(n.value.get_num())),
                                    text(k::fmt_integer(n.value.get_den()))});
                } else if constexpr (std::is_same_v<T, k::Float>) {
                    return list_of({text("float"), text(k::fmt_float(n.value))});
                } else if constexpr (std::is_same_v<T, k::Add>) {
                    return list_of({text("add"), exs(n.terms)});
                } else if constexpr (std::is_same_v<T, k::Mul>) {
                    return list_of({text("mul"), exs(n.factors)});
                } else if constexpr (std::is_same_v<T, k::Pow>) {
                    return list_of({text("pow"), ex(n.base), ex(n.exp)});
                } else if constexpr (std::is_same_v<T, k::Func>) {
                    return list_of({text("func"), text(n.name), exs(n.args)});
                } else if constexpr (std::is_same_v<T, k::Piecewise>) {
                    Ref branches = Ref::steal(PyList_New(0));
                    if (!branches) return nullptr;
                    for (const auto& [c, v] : n.branches) {
                        Ref ce = ex(c);
                        Ref ve = ex(v);
                        // Both parts are tested before packing, since PyTuple_Pack needs valid
                        // objects. The tuple and the list take references of their own, so the
                        // Refs can release theirs at the end of each pass.
                        if (!ce || !ve) return nullptr;
                        Ref pair = Ref::steal(PyTuple_Pack(2, ce.get(), ve.get()));
                        if (!pair || PyList_Append(branches.get(), pair.get()) < 0) return nullptr;
                    }
                    // The branches keep their order as (condition, value) pairs, and the default
                    // value comes last as a separate item.
                    return list_of({text("piecewise"), branches, ex(n.default_value)});
                } else if constexpr (std::is_same_v<T, k::Predicate>) {
                    return list_of({text("predicate"), text(predicate_text(n.kind)), exs(n.args)});
                } else if constexpr (std::is_same_v<T, k::Forall>) {
                    return list_of({text("forall"), ex(n.var), ex(n.body)});
                } else if constexpr (std::is_same_v<T, k::Exists>) {
                    return list_of({text("exists"), ex(n.var), ex(n.body)});
                } else if constexpr (std::is_same_v<T, k::BigO>) {
                    return list_of({text("big_o"), ex(n.arg)});
                } else {
                    // Makes the list of alternatives complete at compile time: a new node type
                    // without a branch above stops the build here instead of being reported as a
                    // root sum.
                    static_assert(std::is_same_v<T, k::RootSum>);
                    return list_of({text("root_sum"), ex(n.poly), ex(n.var), ex(n.summand)});
                }
            },
            d);
    });
}

PyMethodDef expr_methods[] = {
    {"display_latex", as_cfunction(m_display_latex), kArgsKw, "display_latex($self)\n--\n\n"},
    {"display_unicode", as_cfunction(m_display_unicode), kArgsKw, "display_unicode($self)\n--\n\n"},
    {"pow_expr", as_cfunction(m_pow_expr), kArgsKw, "pow_expr($self, exp)\n--\n\n"},
    {"node_tag", as_cfunction(m_node_tag), kArgsKw, "node_tag($self)\n--\n\n"},
    {"node", as_cfunction(m_node), kArgsKw, "node($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Names no constructor; the Expr objects in this code come from make_expr. Hash and comparison are
// set together because Python does not inherit the hash for a class that defines its own
// comparison.
ClassSpec expr_spec() {
    ClassSpec s;
    s.name = "Expr";
    s.basicsize = sizeof(PyExpr);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(expr_dealloc)},
        {Py_tp_hash, reinterpret_cast<void*>(expr_hash)},
        {Py_tp_repr, reinterpret_cast<void*>(expr_str)},
        {Py_tp_str, reinterpret_cast<void*>(expr_str)},
        {Py_tp_richcompare, reinterpret_cast<void*>(expr_richcompare)},
        {Py_nb_add, reinterpret_cast<void*>(expr_add)},
        {Py_nb_subtract, reinterpret_cast<void*>(expr_sub)},
        {Py_nb_multiply, reinterpret_cast<void*>(expr_mul)},
        {Py_nb_true_divide, reinterpret_cast<void*>(expr_div)},
        {Py_nb_power, reinterpret_cast<void*>(expr_pow)},
        {Py_nb_negative, reinterpret_cast<void*>(expr_neg)},
        {Py_nb_bool, reinterpret_cast<void*>(expr_bool)},
        {Py_tp_methods, expr_methods},
    };
    return s;
}

LazyClass g_expr_class(expr_spec);

}  // namespace

PyTypeObject* expr_type() { return g_expr_class.get(); }

}  // namespace quenlith::py
