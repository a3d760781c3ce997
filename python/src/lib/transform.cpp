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
        auto es = arg_exprs(a, names, 1, 3);
        if (!es || !check_same_pool(*es)) return nullptr;
        const auto& [e, u, v] = *es;
        auto r = core_call(e.pool_obj(), [&] { return Core(e.core(), e.id, u.id, v.id); }, Map);
        if (!r) return nullptr;
        return make_expr(e.pool_obj(), *r);
    });
}

#define QUENLITH_TRANSFORM(name, core, map, p0, p1, p2)                                                   \
    const char* const names_##name[3] = {p0, p1, p2};                                                    \
    const Signature sig_##name(#name "()", {{p0, true}, {p1, true}, {p2, true}});                         \
    PyObject* py_##name(PyObject*, PyObject* args, PyObject* kwargs) {                                    \
        return three_exprs<core, map>(args, kwargs, sig_##name, names_##name);                            \
    }

QUENLITH_TRANSFORM(laplace_transform, transform::laplace_transform, map_laplace_error, "f", "t", "s")
QUENLITH_TRANSFORM(inverse_laplace_transform, transform::inverse_laplace_transform, map_laplace_error, "big_f", "s",
                   "t")
QUENLITH_TRANSFORM(fourier_transform, transform::fourier_transform, map_fourier_error, "f", "x", "xi")
QUENLITH_TRANSFORM(inverse_fourier_transform, transform::inverse_fourier_transform, map_fourier_error, "g", "xi", "x")
QUENLITH_TRANSFORM(z_transform, transform::z_transform, map_z_transform_error, "a", "n", "z")
QUENLITH_TRANSFORM(inverse_z_transform, transform::inverse_z_transform, map_z_transform_error, "big_x", "z", "n")

#undef QUENLITH_TRANSFORM

}  // namespace

PyMethodDef fn_laplace_transform = {
    "laplace_transform", as_cfunction(py_laplace_transform), kArgsKw,
    "laplace_transform(f, t, s)\n--\n\nThe Laplace transform L{f}(s) = \u222b\u2080^\u221e f(t)\u00b7e^(\u2212s\u00b7t) dt, "
    "read off a table of forms (constants, powers of t, exponentials, sines, cosines, their hyperbolic forms, steps "
    "and deltas) with linearity and the frequency-shift, time-shift and multiplication-by-t theorems. A symbolic "
    "shift T in heaviside(t \u2212 T) or diracdelta(t \u2212 T) is taken as a delay (T \u2265 0)."};
PyMethodDef fn_inverse_laplace_transform = {
    "inverse_laplace_transform", as_cfunction(py_inverse_laplace_transform), kArgsKw,
    "inverse_laplace_transform(big_f, s, t)\n--\n\nThe inverse Laplace transform of F(s) as a function of t: a "
    "rational function of s, split into partial fractions with simple or repeated linear poles and simple "
    "irreducible quadratic poles, optionally times delay factors e^(\u2212T\u00b7s) with T \u2265 0."};
PyMethodDef fn_fourier_transform = {
    "fourier_transform", as_cfunction(py_fourier_transform), kArgsKw,
    "fourier_transform(f, x, xi)\n--\n\nThe Fourier transform F{f}(\u03be) = \u222b f(x)\u00b7e^(\u22122\u03c0\u00b7i\u00b7x\u00b7\u03be) dx "
    "in the unitary, ordinary-frequency convention. The result holds the real symbol \"pi\" for \u03c0."};
PyMethodDef fn_inverse_fourier_transform = {
    "inverse_fourier_transform", as_cfunction(py_inverse_fourier_transform), kArgsKw,
    "inverse_fourier_transform(g, xi, x)\n--\n\nThe inverse Fourier transform of g(\u03be) as a function of x, "
    "f(x) = \u222b g(\u03be)\u00b7e^(2\u03c0\u00b7i\u00b7x\u00b7\u03be) d\u03be (the forward transform at \u2212x)."};
PyMethodDef fn_z_transform = {
    "z_transform", as_cfunction(py_z_transform), kArgsKw,
    "z_transform(a, n, z)\n--\n\nThe unilateral z-transform Z{a[n]}(z) = \u03a3_{n\u22650} a[n]\u00b7z^(\u2212n), read off a "
    "table of sequences (constants, n, n\u00b2, b^n, sin(\u03c9n), cos(\u03c9n)) with linearity and the scaling and "
    "differentiation theorems."};
PyMethodDef fn_inverse_z_transform = {
    "inverse_z_transform", as_cfunction(py_inverse_z_transform), kArgsKw,
    "inverse_z_transform(big_x, z, n)\n--\n\nThe inverse z-transform of X(z) as a causal sequence in n, from the "
    "partial fractions of X(z)/z: simple and double linear poles away from 0 and simple complex-conjugate pole "
    "pairs."};

}  // namespace quenlith::py
