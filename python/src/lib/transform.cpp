// The Laplace, Fourier and z transforms and their inverses.

#include "transform.hpp"

#include "api/args.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "transform/fourier.hpp"
#include "transform/laplace.hpp"
#include "transform/ztransform.hpp"

namespace quenlith::py {

namespace {

// Every transform takes (expression, its variable, the result's variable),
// both variables symbols, and answers one expression of the first
// argument's pool.
template <auto Core, auto Map>
PyObject* three_exprs(PyObject* args, PyObject* kwargs, const Signature& sig, const char* const (&names)[3]) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig.parse(args, kwargs, a)) return nullptr;
        // The range 1, 3 requires symbols for the two variables, while the expression at index 0
        // may be anything.
        auto es = arg_exprs(a, names, 1, 3);
        // Core gets three ids but only the pool of the first expression, so ids from another pool
        // must be turned away before the call.
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, u, v] = *es;
        // Core and Map are template arguments, so each transform gets its own instantiation and
        // needs no function pointers at run time.
        auto r = core_call(e.pool_obj(), [&] { return Core(e.core(), e.id, u.id, v.id); }, Map);
        if (!r) return nullptr;
        return make_expr(e.pool_obj(), *r);
    });
}

// One use defines three things for a transform: the argument names, the signature and the Python
// entry. The name is both pasted and quoted, so laplace_transform gives py_laplace_transform and
// the text "laplace_transform()". The parameter names feed both the signature and the names array,
// which keeps the two in step.
#define QUENLITH_TRANSFORM(name, core, map, p0, p1, p2)                                                   \
    const char* const names_##name[3] = {p0, p1, p2};                                                    \
    const Signature sig_##name(#name "()", {{p0, true}, {p1, true}, {p2, true}});                         \
    PyObject* py_##name(PyObject*, PyObject* args, PyObject* kwargs) {                                    \
        return three_exprs<core, map>(args, kwargs, sig_##name, names_##name);                            \
    }

// A transform and its inverse share one error mapper and swap their variables: laplace_transform
// takes t and then s, its inverse s and then t.
QUENLITH_TRANSFORM(laplace_transform, transform::laplace_transform, map_laplace_error, "f", "t", "s")
QUENLITH_TRANSFORM(inverse_laplace_transform, transform::inverse_laplace_transform, map_laplace_error, "big_f", "s",
                   "t")
QUENLITH_TRANSFORM(fourier_transform, transform::fourier_transform, map_fourier_error, "f", "x", "xi")
QUENLITH_TRANSFORM(inverse_fourier_transform, transform::inverse_fourier_transform, map_fourier_error, "g", "xi", "x")
QUENLITH_TRANSFORM(z_transform, transform::z_transform, map_z_transform_error, "a", "n", "z")
QUENLITH_TRANSFORM(inverse_z_transform, transform::inverse_z_transform, map_z_transform_error, "big_x", "z", "n")

#undef QUENLITH_TRANSFORM

}  // namespace

// The parameter names are spelled again in the doc text, apart from the macro arguments above, so
// renaming a parameter means changing both places.
PyMethodDef fn_laplace_transform = {
    "laplace_transform", as_cfunction(py_laplace_transform), kArgsKw, "laplace_transform(f, t, s)\n--\n\n"};
PyMethodDef fn_inverse_laplace_transform = {
    "inverse_laplace_transform", as_cfunction(py_inverse_laplace_transform), kArgsKw,
    "inverse_laplace_transform(big_f, s, t)\n--\n\n"};
PyMethodDef fn_fourier_transform = {
    "fourier_transform", as_cfunction(py_fourier_transform), kArgsKw, "fourier_transform(f, x, xi)\n--\n\n"};
PyMethodDef fn_inverse_fourier_transform = {
    "inverse_fourier_transform", as_cfunction(py_inverse_fourier_transform), kArgsKw,
    "inverse_fourier_transform(g, xi, x)\n--\n\n"};
PyMethodDef fn_z_transform = {"z_transform", as_cfunction(py_z_transform), kArgsKw, "z_transform(a, n, z)\n--\n\n"};
PyMethodDef fn_inverse_z_transform = {
    "inverse_z_transform", as_cfunction(py_inverse_z_transform), kArgsKw, "inverse_z_transform(big_x, z, n)\n--\n\n"};

}  // namespace quenlith::py
