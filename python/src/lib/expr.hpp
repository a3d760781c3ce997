#pragma once

// The Python objects of the kernel: ExprPool (owns a kernel pool inline)
// and Expr (a pool reference and an id), with the conversions every
// binding uses to take expressions in and hand them out.

#include "api/python.hpp"

#include <memory>
#include <optional>
#include <vector>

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

// Pool membership. For operators, `subs` and ExprPool methods: PoolError.
bool check_pool(PyObject* pool, const ExprRef& e);
bool check_pool(PyObject* pool, const std::vector<ExprRef>& es);
// For module functions of several expressions: ValueError "expressions must
// belong to the same ExprPool".
bool check_same_pool(std::initializer_list<const ExprRef*> es);
// As above for one expression and a list of them (e.g. `expr` and `vars`).
bool check_same_pool(const ExprRef& first, const std::vector<ExprRef>& rest);

// The value expression of an object that stands for one (a DerivedResult),
// registered by the class that provides it. Returns false when `o` is not
// such an object.
using ValueExprReader = bool (*)(PyObject* o, ExprRef& out);
void set_derived_result_reader(ValueExprReader reader);
bool read_derived_result(PyObject* o, ExprRef& out);

}  // namespace quenlith::py
