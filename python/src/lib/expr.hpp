#pragma once

// The Python objects of the kernel: ExprPool (owns a kernel pool inline)
// and Expr (a pool reference and an id), with the conversions every
// binding uses to take expressions in and hand them out.

#include "api/python.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/call.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "kernel/pool.hpp"

namespace quenlith::py {

struct PyExprPool {
    PyObject_HEAD
    kernel::ExprPool* pool;  // owned; released with the object
    BorrowFlag borrow;
};

struct PyExpr {
    PyObject_HEAD
    PyObject* pool;  // owning reference to a PyExprPool
    kernel::ExprId id;
    BorrowFlag borrow;
};

PyTypeObject* expr_type();
PyTypeObject* pool_type();
PyTypeObject* domain_type();

inline bool is_expr(PyObject* o) { return PyObject_TypeCheck(o, expr_type()) != 0; }
inline bool is_pool(PyObject* o) { return PyObject_TypeCheck(o, pool_type()) != 0; }
inline kernel::ExprPool& core_pool(PyObject* pool) { return *reinterpret_cast<PyExprPool*>(pool)->pool; }
// The borrow flag of a pool object; every core computation that reads the
// pool holds it shared.
inline BorrowFlag& borrow_of(PyObject* pool) { return reinterpret_cast<PyExprPool*>(pool)->borrow; }

// shared_without_gil and core_call (api/call.hpp) under the borrow of the
// pool object `pool`.
template <class F>
auto shared_without_gil(PyObject* pool, F&& f) {
    return shared_without_gil(borrow_of(pool), std::forward<F>(f));
}
template <class F, class MapError>
auto core_call(PyObject* pool, F&& f, MapError&& map_error) {
    return core_call(borrow_of(pool), std::forward<F>(f), std::forward<MapError>(map_error));
}

// A new Expr on the pool object (a PyExprPool) with that id; null with an
// exception set on failure.
PyObject* make_expr(PyObject* pool, kernel::ExprId id);
// A new ExprPool object that takes over `pool`.
PyObject* new_pool_object(std::unique_ptr<kernel::ExprPool> pool);

// An expression argument: its pool object and its id.
struct ExprRef {
    Ref pool;
    kernel::ExprId id = 0;
    kernel::ExprPool& core() const { return core_pool(pool.get()); }
    PyObject* pool_obj() const { return pool.get(); }
};

// extract_expr: TypeError "'{}' object cannot be converted to 'Expr'" for
// anything but an Expr.
std::optional<ExprRef> extract_expr(PyObject* o);
// As extract_expr for the parameter `name` ("argument 'name': ...").
std::optional<ExprRef> arg_expr(PyObject* o, const char* name);
// A list/tuple (any sequence but str) of Expr for the parameter `name`.
std::optional<std::vector<ExprRef>> arg_expr_list(PyObject* o, const char* name);

// A variable argument (what is integrated, differentiated or expanded in):
// as arg_expr, and an Expr that is not a symbol raises TypeError
// "argument '{name}': expected a symbol, got {kind}" (a sum, an integer, ...).
std::optional<ExprRef> arg_symbol(PyObject* o, const char* name);
std::optional<std::vector<ExprRef>> arg_symbol_list(PyObject* o, const char* name);
// The same check for an Expr already extracted.
bool check_symbol(const ExprRef& e, const char* name);

// N expression arguments in signature order, those at [first_symbol,
// end_symbol) converted as arg_symbol, the others as arg_expr; nothing with
// the first argument error set. Pools are not compared yet.
template <std::size_t N>
std::optional<std::array<ExprRef, N>> arg_exprs(PyObject* const* a, const char* const (&names)[N],
                                                std::size_t first_symbol = N, std::size_t end_symbol = N) {
    std::array<ExprRef, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto e = i >= first_symbol && i < end_symbol ? arg_symbol(a[i], names[i]) : arg_expr(a[i], names[i]);
        if (!e) return std::nullopt;
        out[i] = std::move(*e);
    }
    return out;
}

// The ids of expression arguments, in order.
std::vector<kernel::ExprId> ids_of(const std::vector<ExprRef>& es);
// A new list of the Expr of `pool` with these ids, in order.
PyObject* expr_list(PyObject* pool, const std::vector<kernel::ExprId>& ids);

// Pool membership. For operators, `subs` and ExprPool methods: PoolError.
bool check_pool(PyObject* pool, const ExprRef& e);
bool check_pool(PyObject* pool, const std::vector<ExprRef>& es);
// For module functions of several expressions: ValueError "expressions must
// belong to the same ExprPool".
bool check_same_pool(std::initializer_list<const ExprRef*> es);
// As above for one expression and a list of them (e.g. `expr` and `vars`).
bool check_same_pool(const ExprRef& first, const std::vector<ExprRef>& rest);
// As above for the arguments arg_exprs read.
template <std::size_t N>
bool check_same_pool(const std::array<ExprRef, N>& es) {
    for (const auto& e : es)
        if (!check_same_pool({&es[0], &e})) return false;
    return true;
}

// The value expression of an object that stands for one (a DerivedResult),
// registered by the class that provides it. Returns false when `o` is not
// such an object.
using ValueExprReader = bool (*)(PyObject* o, ExprRef& out);
void set_derived_result_reader(ValueExprReader reader);
bool read_derived_result(PyObject* o, ExprRef& out);

}  // namespace quenlith::py
