/*
 * Exposes the core matrix to Python as a type whose instances own a heap-allocated value and a
 * strong reference to the pool that its entry ids belong to. Constructors check that the entries
 * share one pool before building the value, and results are wrapped by make_matrix or make_expr
 * with that same pool. Most methods parse their arguments, take a shared borrow of the pool, run
 * one core operation with the GIL released, and turn its error into a Python exception. The free
 * function jacobian follows the same path, starting from two lists of expressions.
 */
#include "matrix.hpp"

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "matrix/eigen.hpp"
#include "matrix/elimination.hpp"
#include "simplify/engine.hpp"

namespace quenlith::py {

namespace {

using matrix::Matrix;

// Declared ahead because g_matrix needs the function here, while the tables that it refers to are
// defined further down.
ClassSpec matrix_spec();
LazyClass g_matrix(matrix_spec);

// An unchecked cast: o must be self of a slot or method of this type, or have passed is_matrix.
PyMatrix* as_matrix(PyObject* o) { return reinterpret_cast<PyMatrix*>(o); }
const Matrix& mat(PyObject* o) { return *as_matrix(o)->value; }
PyObject* pool_obj(PyObject* o) { return as_matrix(o)->pool; }
// The flag lives in the pool object, so matrices that share a pool also share its borrow state.
BorrowFlag& pool_borrow(PyObject* pool) { return reinterpret_cast<PyExprPool*>(pool)->borrow; }
// PyObject_TypeCheck also accepts instances of subclasses.
bool is_matrix(PyObject* o) { return PyObject_TypeCheck(o, matrix_type()) != 0; }

// The type is a parameter so that constructing a subclass yields an instance of that subclass. The
// new object takes its own reference to pool; the caller keeps the one it had.
PyObject* alloc_matrix(PyTypeObject* type, Matrix value, PyObject* pool) {
    auto* o = alloc_instance<PyMatrix>(type);
    if (o == nullptr) return nullptr;
    o->value = new Matrix(std::move(value));
    Py_INCREF(pool);
    o->pool = pool;
    return reinterpret_cast<PyObject*>(o);
}

// free_instance comes last because both fields are read out of self. The reference dropped here is
// the one alloc_matrix took, and it may be the last one keeping the pool alive.
void matrix_dealloc(PyObject* self) {
    delete as_matrix(self)->value;
    Py_DECREF(as_matrix(self)->pool);
    free_instance(self);
}

PyObject* size_obj(std::size_t n) { return PyLong_FromSize_t(n); }

// Takes over the reference of each item, and an item may be null. Callers can therefore pass
// freshly made objects without checking them: if the second of two failed, the first is released
// here and the null result passes the pending exception on.
template <class... Items>
PyObject* tuple_of(Items... items) {
    PyObject* raw[] = {items...};
    for (PyObject* r : raw)
        if (r == nullptr) {
            for (PyObject* q : raw) Py_XDECREF(q);
            return nullptr;
        }
    PyObject* t = PyTuple_New(sizeof...(Items));
    if (t == nullptr) {
        for (PyObject* q : raw) Py_DECREF(q);
        return nullptr;
    }
    // PyTuple_SetItem takes over the reference, so the items are not released afterwards.
    for (std::size_t i = 0; i < sizeof...(Items); ++i) PyTuple_SetItem(t, static_cast<Py_ssize_t>(i), raw[i]);
    return t;
}

// Wraps copies of the matrices in the given pool. An early return drops the partly filled list
// along with the matrices already stored in it; slots not yet filled are null, which list
// deallocation accepts.
PyObject* matrix_list(const std::vector<Matrix>& ms, PyObject* pool) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(ms.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        PyObject* m = make_matrix(ms[i], pool);
        if (m == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), m);
    }
    return list.release();
}

// The rows argument of the constructor and from_rows.
PyObject* matrix_from_py_rows(PyTypeObject* type, PyObject* rows_arg) {
    std::vector<std::vector<ExprRef>> rows;
    bool ok = for_each_item(
        rows_arg, "rows", [&](std::size_t n) { rows.reserve(n); },
        [&](Ref row) {
            auto r = arg_expr_list(row.get(), "rows");
            if (!r) return false;
            rows.push_back(std::move(*r));
            return true;
        });
    if (!ok) return nullptr;
    // These two checks must come before the pool is read from rows[0][0], which would be out of
    // bounds if there were no rows or the first row were empty.
    if (rows.empty()) return value_error("Matrix must have at least one row");
    if (rows[0].empty()) return value_error("matrix rows must not be empty");
    PyObject* pool = rows[0][0].pool_obj();
    std::vector<std::vector<kernel::ExprId>> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) {
        // The first entry sets the pool and the rows are checked against it, since only bare ids
        // are kept from here on and they no longer show where they came from.
        if (!check_pool(pool, r)) return nullptr;
        std::vector<kernel::ExprId> row;
        row.reserve(r.size());
        for (const auto& e : r) row.push_back(e.id);
        ids.push_back(std::move(row));
    }
    // Row lengths have not been compared up to this point; the ids are handed over as read, and a
    // refusal comes back as an error to map.
    auto m = Matrix::from_rows(ids);
    if (!m) return map_matrix_error(m.error());
    return alloc_matrix(type, std::move(*m), pool);
}

const Signature sig_new("Matrix()", {{"rows", true}});
PyObject* matrix_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_new.parse(args, kwargs, a)) return nullptr;
        // Passes on the type that Python is constructing, so a subclass call keeps its type.
        return matrix_from_py_rows(type, a[0]);
    });
}

const Signature sig_from_rows("Matrix.from_rows()", {{"rows", true}});
PyObject* m_from_rows(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_from_rows.parse(args, kwargs, a)) return nullptr;
        // A static method receives no class, so the result is a plain Matrix even when this is
        // called through a subclass.
        return matrix_from_py_rows(matrix_type(), a[0]);
    });
}

PyObject* get_rows(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return size_obj(mat(self).rows); });
}
PyObject* get_cols(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return size_obj(mat(self).cols); });
}

const Signature sig_shape("Matrix.shape()", {});
PyObject* m_shape(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // With no parameters declared there is nothing to store, so a null output array is passed.
        if (!sig_shape.parse(args, kwargs, nullptr)) return nullptr;
        return tuple_of(size_obj(mat(self).rows), size_obj(mat(self).cols));
    });
}

const Signature sig_get("Matrix.get()", {{"r", true}, {"c", true}});
PyObject* m_get(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_get.parse(args, kwargs, a)) return nullptr;
        // A negative index or one past 64 bits lies outside the shape as
        // much as one past the last row: the same IndexError.
        auto index = [](PyObject* o, const char* name) -> std::optional<std::uint64_t> {
            auto v = arg_u64(o, name);
            // Only a ValueError is replaced; another kind of exception, such as a TypeError,
            // passes through unchanged. Either way the empty result tells the caller that an
            // exception is pending.
            if (!v && PyErr_ExceptionMatches(PyExc_ValueError)) {
                PyErr_Clear();
                raise(PyExc_IndexError, "Matrix index out of range");
            }
            return v;
        };
        auto r = index(a[0], "r");
        if (!r) return nullptr;
        auto c = index(a[1], "c");
        if (!c) return nullptr;
        const Matrix& m = mat(self);
        // Each coordinate against its own bound: a column past the last
        // would otherwise read into the next row.
        if (*r >= m.rows || *c >= m.cols) return raise(PyExc_IndexError, "Matrix index out of range");
        // Indices count from zero: in a matrix of 2 rows and 3 columns, (1, 2) is the last entry,
        // while (0, 3) and (2, 0) have been refused above.
        return make_expr(pool_obj(self), m.at(*r, *c));
    });
}

const Signature sig_to_list("Matrix.to_list()", {});
PyObject* m_to_list(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_to_list.parse(args, kwargs, nullptr)) return nullptr;
        const Matrix& m = mat(self);
        Ref outer = Ref::steal(PyList_New(static_cast<Py_ssize_t>(m.rows)));
        if (!outer) return nullptr;
        for (std::size_t i = 0; i < m.rows; ++i) {
            PyObject* row = PyList_New(static_cast<Py_ssize_t>(m.cols));
            if (row == nullptr) return nullptr;
            // The outer list takes over the row before it is filled, so a failure below frees
            // everything through outer. From here row is only a borrowed pointer, valid as long as
            // outer holds it.
            PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(i), row);
            for (std::size_t j = 0; j < m.cols; ++j) {
                PyObject* e = make_expr(pool_obj(self), m.at(i, j));
                if (e == nullptr) return nullptr;
                PyList_SetItem(row, static_cast<Py_ssize_t>(j), e);
            }
        }
        return outer.release();
    });
}

const Signature sig_transpose("Matrix.transpose()", {});
PyObject* m_transpose(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        if (!sig_transpose.parse(args, kwargs, nullptr)) return nullptr;
        // Transposing is done without the pool, so no borrow is taken; the result refers to the
        // same pool as self.
        return make_matrix(mat(self).transpose(), pool_obj(self));
    });
}

// A method that runs one core operation under a shared borrow of the pool.
template <class F>
PyObject* with_pool(PyObject* self, const Signature& sig, PyObject* args, PyObject* kwargs, F&& body) {
    // The borrow outlives the call to body, so wrapping the result also happens under it. The body
    // receives the core pool for computing and the Python pool object for wrapping. These methods
    // accept no arguments besides self.
    return guard([&]() -> PyObject* {
        if (!sig.parse(args, kwargs, nullptr)) return nullptr;
        SharedBorrow b(pool_borrow(pool_obj(self)));
        if (!b) return nullptr;
        return body(mat(self), core_pool(pool_obj(self)), pool_obj(self));
    });
}

// Defines sig_NAME and m_NAME, with BODY as the braces of a lambda that sees m, pool and po.
// Braces do not shield commas from the preprocessor, so a comma in BODY must stand inside
// parentheses: a declaration such as "int i, j;" would split it into two macro arguments.
#define QUENLITH_MATRIX_METHOD(NAME, BODY)                                            \
    const Signature sig_##NAME("Matrix." #NAME "()", {});                             \
    PyObject* m_##NAME(PyObject* self, PyObject* args, PyObject* kwargs) {            \
        return with_pool(self, sig_##NAME, args, kwargs,                              \
                         [&](const Matrix& m, const kernel::ExprPool& pool, PyObject* po) -> PyObject* BODY); \
    }

// Collects the diagonal ids and adds one sum node over them to the pool; for [[a, b], [c, d]] that
// is the sum of a and d. The shape check comes first because the loop runs over the rows and uses
// i as the column too, which would pass the last column of a tall matrix.
QUENLITH_MATRIX_METHOD(trace, {
    if (!m.is_square()) return value_error("trace() requires a square matrix");
    std::vector<kernel::ExprId> d;
    for (std::size_t i = 0; i < m.rows; ++i) d.push_back(m.at(i, i));
    return make_expr(po, pool.add(std::move(d)));
})

QUENLITH_MATRIX_METHOD(simplify, { return make_matrix(without_gil([&] { return Matrix::simplify(m, pool); }), po); })

QUENLITH_MATRIX_METHOD(det, {
    auto r = without_gil([&] { return Matrix::det(m, pool); });
    if (!r) return map_matrix_error(r.error());
    return make_expr(po, *r);
})

QUENLITH_MATRIX_METHOD(inverse, {
    auto r = without_gil([&] { return Matrix::inverse(m, pool); });
    if (!r) return map_matrix_error(r.error());
    return make_matrix(std::move(*r), po);
})

QUENLITH_MATRIX_METHOD(rank, {
    auto r = without_gil([&] { return Matrix::rank(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return size_obj(*r);
})

QUENLITH_MATRIX_METHOD(nullspace, {
    auto r = without_gil([&] { return Matrix::nullspace(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return matrix_list(*r, po);
})

QUENLITH_MATRIX_METHOD(row_space, {
    auto r = without_gil([&] { return Matrix::row_space(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return matrix_list(*r, po);
})

QUENLITH_MATRIX_METHOD(column_space, {
    auto r = without_gil([&] { return Matrix::column_space(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return matrix_list(*r, po);
})

QUENLITH_MATRIX_METHOD(lu, {
    auto r = without_gil([&] { return Matrix::lu(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    Ref perm = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r->perm.size())));
    if (!perm) return nullptr;
    for (std::size_t i = 0; i < r->perm.size(); ++i) {
        // The permutation is built before the two factors, so a failure here leaves no other
        // objects to release. Later tuple_of takes over the list and frees it if wrapping either
        // factor fails.
        PyObject* v = size_obj(r->perm[i]);
        if (v == nullptr) return nullptr;
        PyList_SetItem(perm.get(), static_cast<Py_ssize_t>(i), v);
    }
    return tuple_of(make_matrix(r->l, po), make_matrix(r->u, po), perm.release());
})

QUENLITH_MATRIX_METHOD(qr, {
    auto r = without_gil([&] { return Matrix::qr(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return tuple_of(make_matrix(r->first, po), make_matrix(r->second, po));
})

QUENLITH_MATRIX_METHOD(cholesky, {
    auto r = without_gil([&] { return Matrix::cholesky(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return make_matrix(std::move(*r), po);
})

QUENLITH_MATRIX_METHOD(jordan_form, {
    auto r = without_gil([&] { return Matrix::jordan_form(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return tuple_of(make_matrix(r->first, po), make_matrix(r->second, po));
})

QUENLITH_MATRIX_METHOD(rational_canonical_form, {
    auto r = without_gil([&] { return Matrix::rational_canonical_form(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return tuple_of(make_matrix(r->first, po), make_matrix(r->second, po));
})

QUENLITH_MATRIX_METHOD(minimal_polynomial, {
    auto r = without_gil([&] { return Matrix::minimal_polynomial(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return make_expr(po, r->first);
})

QUENLITH_MATRIX_METHOD(matrix_exp, {
    auto r = without_gil([&] { return Matrix::matrix_exp(m, pool); });
    if (!r) return map_linear_algebra_error(r.error());
    return make_matrix(std::move(*r), po);
})

QUENLITH_MATRIX_METHOD(characteristic_polynomial_lambda_minus_m, {
    auto r = without_gil([&] { return Matrix::characteristic_polynomial_lambda_minus_m(m, pool); });
    if (!r) return map_eigen_error(r.error());
    return tuple_of(make_expr(po, r->first), make_expr(po, r->second));
})

QUENLITH_MATRIX_METHOD(eigenvals, {
    auto r = without_gil([&] { return Matrix::eigenvals(m, pool); });
    if (!r) return map_eigen_error(r.error());
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    for (const auto& [value, mult] : *r) {
        // The wrapped eigenvalue is the dict key, so Python hashes and compares expressions here.
        // If two values compared equal, the later multiplicity would replace the earlier one.
        Ref k = Ref::steal(make_expr(po, value));
        Ref v = Ref::steal(size_obj(mult));
        if (!k || !v || PyDict_SetItem(d.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return d.release();
})

QUENLITH_MATRIX_METHOD(eigenvects, {
    auto r = without_gil([&] { return Matrix::eigenvects(m, pool); });
    if (!r) return map_eigen_error(r.error());
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r->size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < r->size(); ++i) {
        // A reference into the result, which stays alive until the method returns; the basis
        // matrices are copied out of it when wrapped.
        const auto& t = (*r)[i];
        // The three parts are made before tuple_of looks at them, so one of them may be null; it
        // then releases the others and returns null.
        PyObject* item = tuple_of(make_expr(po, t.value), size_obj(t.multiplicity), matrix_list(t.basis, po));
        if (item == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
})

QUENLITH_MATRIX_METHOD(diagonalize, {
    auto r = without_gil([&] { return Matrix::diagonalize(m, pool); });
    if (!r) return map_eigen_error(r.error());
    return tuple_of(make_matrix(r->first, po), make_matrix(r->second, po));
})

#undef QUENLITH_MATRIX_METHOD

PyObject* matrix_repr(PyObject* self) {
    // Printing follows the entry ids into the pool, hence the borrow. The GIL stays held here, and
    // the length is passed explicitly rather than found by a terminator.
    return guard([&]() -> PyObject* {
        SharedBorrow b(pool_borrow(pool_obj(self)));
        if (!b) return nullptr;
        std::string s = Matrix::to_string(mat(self), core_pool(pool_obj(self)));
        return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    });
}

// Op selects the operation: 0 adds, 1 subtracts and 2 is the matrix product, matching the three
// number slots in matrix_spec.
template <int Op>
PyObject* matrix_binary(PyObject* a, PyObject* b) {
    return guard([&]() -> PyObject* {
        // Python may call a number slot with the Matrix as either operand, so both are checked.
        // NotImplemented lets the other operand's type try before Python raises a TypeError.
        if (!is_matrix(a) || !is_matrix(b)) Py_RETURN_NOTIMPLEMENTED;
        // Ids of another pool would name unrelated nodes of this one.
        if (pool_obj(a) != pool_obj(b)) return pool_error();
        // One borrow covers both operands, because they have just been shown to share the pool.
        SharedBorrow guard_pool(pool_borrow(pool_obj(a)));
        if (!guard_pool) return nullptr;
        const kernel::ExprPool& pool = core_pool(pool_obj(a));
        const Matrix &ma = mat(a), &mb = mat(b);
        // Both operands stay referenced by the calling expression while the GIL is released, so ma
        // and mb remain valid.
        auto r = without_gil([&] {
            return Op == 0   ? Matrix::add(ma, mb, pool)
                   : Op == 1 ? Matrix::sub(ma, mb, pool)
                             : Matrix::mul(ma, mb, pool);
        });
        if (!r) return map_matrix_error(r.error());
        return make_matrix(std::move(*r), pool_obj(a));
    });
}

// The setter fields are null, which makes both attributes read-only. The all-null entry ends the
// table.
PyGetSetDef matrix_getset[] = {
    {"rows", get_rows, nullptr, nullptr, nullptr},
    {"cols", get_cols, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The type keeps pointers into this table, so it needs static storage and the closing null entry.
// A method made by the macro is reachable from Python only if it is also listed here. The text
// before "--" is what Python's inspect module reads as the signature.
PyMethodDef matrix_methods[] = {
    {"from_rows", as_cfunction(m_from_rows), kArgsKw | METH_STATIC, "from_rows(rows)\n--\n\n"},
    {"shape", as_cfunction(m_shape), kArgsKw, "shape($self)\n--\n\n"},
    {"trace", as_cfunction(m_trace), kArgsKw, "trace($self)\n--\n\n"},
    {"get", as_cfunction(m_get), kArgsKw, "get($self, r, c)\n--\n\n"},
    {"transpose", as_cfunction(m_transpose), kArgsKw, "transpose($self)\n--\n\n"},
    {"det", as_cfunction(m_det), kArgsKw, "det($self)\n--\n\n"},
    {"characteristic_polynomial_lambda_minus_m", as_cfunction(m_characteristic_polynomial_lambda_minus_m), kArgsKw,
     "characteristic_polynomial_lambda_minus_m($self)\n--\n\n"},
    {"eigenvals", as_cfunction(m_eigenvals), kArgsKw, "eigenvals($self)\n--\n\n"},
    {"eigenvects", as_cfunction(m_eigenvects), kArgsKw, "eigenvects($self)\n--\n\n"},
    {"diagonalize", as_cfunction(m_diagonalize), kArgsKw, "diagonalize($self)\n--\n\n"},
    {"nullspace", as_cfunction(m_nullspace), kArgsKw, "nullspace($self)\n--\n\n"},
    {"rank", as_cfunction(m_rank), kArgsKw, "rank($self)\n--\n\n"},
    {"column_space", as_cfunction(m_column_space), kArgsKw, "column_space($self)\n--\n\n"},
    {"row_space", as_cfunction(m_row_space), kArgsKw, "row_space($self)\n--\n\n"},
    {"lu", as_cfunction(m_lu), kArgsKw, "lu($self)\n--\n\n"},
    {"qr", as_cfunction(m_qr), kArgsKw, "qr($self)\n--\n\n"},
    {"cholesky", as_cfunction(m_cholesky), kArgsKw, "cholesky($self)\n--\n\n"},
    {"jordan_form", as_cfunction(m_jordan_form), kArgsKw, "jordan_form($self)\n--\n\n"},
    {"rational_canonical_form", as_cfunction(m_rational_canonical_form), kArgsKw,
     "rational_canonical_form($self)\n--\n\n"},
    {"minimal_polynomial", as_cfunction(m_minimal_polynomial), kArgsKw, "minimal_polynomial($self)\n--\n\n"},
    {"matrix_exp", as_cfunction(m_matrix_exp), kArgsKw, "matrix_exp($self)\n--\n\n"},
    {"inverse", as_cfunction(m_inverse), kArgsKw, "inverse($self)\n--\n\n"},
    {"simplify", as_cfunction(m_simplify), kArgsKw, "simplify($self)\n--\n\n"},
    {"to_list", as_cfunction(m_to_list), kArgsKw, "to_list($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Only the matrix product slot is filled, so products are written with @, and * is not defined for
// the type. The size must be that of PyMatrix, the struct that alloc_matrix fills and
// matrix_dealloc takes apart.
ClassSpec matrix_spec() {
    ClassSpec s;
    s.name = "Matrix";
    s.text_signature = "(rows)";
    s.basicsize = sizeof(PyMatrix);
    s.constructor = matrix_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(matrix_dealloc)},
        {Py_tp_methods, matrix_methods},
        {Py_tp_getset, matrix_getset},
        {Py_tp_repr, reinterpret_cast<void*>(matrix_repr)},
        {Py_nb_add, reinterpret_cast<void*>(matrix_binary<0>)},
        {Py_nb_subtract, reinterpret_cast<void*>(matrix_binary<1>)},
        {Py_nb_matrix_multiply, reinterpret_cast<void*>(matrix_binary<2>)},
    };
    return s;
}

const Signature sig_jacobian("jacobian()", {{"f_vec", true}, {"x_vec", true}});
PyObject* py_jacobian(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[2];
        if (!sig_jacobian.parse(args, kwargs, a)) return nullptr;
        auto f = arg_expr_list(a[0], "f_vec");
        if (!f) return nullptr;
        auto x = arg_symbol_list(a[1], "x_vec");
        if (!x) return nullptr;
        // Must precede the pool check, which reads the first element of f.
        if (f->empty() || x->empty()) return value_error("f_vec and x_vec must be non-empty");
        // The first function sets the pool, and both lists are compared with it; ids from
        // elsewhere would name unrelated nodes.
        if (!check_same_pool((*f)[0], *f) || !check_same_pool((*f)[0], *x)) return nullptr;
        PyObject* pool = (*f)[0].pool_obj();
        SharedBorrow b(pool_borrow(pool));
        if (!b) return nullptr;
        // The bare ids are copied out while the GIL is held, so the core call works on plain
        // vectors and not on the Python references held by f and x.
        std::vector<kernel::ExprId> fi, xi;
        for (const auto& e : *f) fi.push_back(e.id);
        for (const auto& e : *x) xi.push_back(e.id);
        auto r = without_gil([&] { return Matrix::jacobian(fi, xi, core_pool(pool)); });
        // This error goes out as a ValueError with the core's own text, not through
        // map_matrix_error as elsewhere.
        if (!r) return value_error(r.error().display());
        return make_matrix(std::move(*r), pool);
    });
}

}  // namespace

// May return null, which make_matrix checks before allocating.
PyTypeObject* matrix_type() { return g_matrix.get(); }

// Wraps a result as the base Matrix type, even when the method was called on a subclass instance.
// The value is moved into the new object, and the pool reference stays with the caller.
PyObject* make_matrix(matrix::Matrix value, PyObject* pool) {
    PyTypeObject* t = matrix_type();
    if (t == nullptr) return nullptr;
    return alloc_matrix(t, std::move(value), pool);
}

PyMethodDef fn_jacobian = {"jacobian", as_cfunction(py_jacobian), kArgsKw, "jacobian(f_vec, x_vec)\n--\n\n"};

}  // namespace quenlith::py
