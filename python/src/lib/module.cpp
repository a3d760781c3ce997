// Module start-up and the one registration table. The table lists every
// function, class and exception class of the module in its fixed order;
// rows of areas not built yet are `pending` and are skipped, so __all__
// only names what works.

#include <atomic>

#include "api/descriptions.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "ball.hpp"
#include "constructors.hpp"
#include "diff.hpp"
#include "derived_result.hpp"
#include "diophantine.hpp"
#include "egraph.hpp"
#include "export.hpp"
#include "integrate.hpp"
#include "lattice.hpp"
#include "logic.hpp"
#include "expr.hpp"
#include "fps.hpp"
#include "groebner.hpp"
#include "ideal.hpp"
#include "matrix.hpp"
#include "dae.hpp"
#include "error_map.hpp"
#include "flint/allocator.hpp"
#include "hybrid.hpp"
#include "ode.hpp"
#include "number_theory.hpp"
#include "numeric.hpp"
#include "pattern.hpp"
#include "poly.hpp"
#include "poly_algorithms.hpp"
#include "primitive.hpp"
#include "series.hpp"
#include "simplify.hpp"
#include "solve.hpp"
#include "sum.hpp"
#include "transform.hpp"

namespace quenlith::py {

namespace {

// One entry of the registration table. `kind` decides which pointer is set: a Function row fills
// `function`, a Class row fills `class_type` and `name`, and a Pending row fills just `name`.
// module_init reads a pointer only under its matching kind.
struct Row {
    enum Kind { Function, Class, Pending } kind;
    PyMethodDef* function = nullptr;
    PyTypeObject* (*class_type)() = nullptr;
    const char* name = nullptr;  // the class name; for pending rows, the name it will have
};

// Takes the definition by reference and keeps its address. The PyMethodDef must therefore outlive
// the module, because CPython function objects go on pointing at it; the namespace-scope `fn_`
// objects meet this. `name` stays null here, since the definition carries its own.
constexpr Row fn(PyMethodDef& d) { return {Row::Function, &d, nullptr, nullptr}; }
// Stores the accessor itself without calling it, so building the table creates no Python type. The
// call happens in module_init, when the interpreter is running and a failure can be reported.
constexpr Row cls(const char* name, PyTypeObject* (*t)()) { return {Row::Class, nullptr, t, name}; }
// Both pointers stay null, so a row of this kind must never reach the Function or Class branch of
// module_init.
constexpr Row pending(const char* name) { return {Row::Pending, nullptr, nullptr, name}; }

// clang-format off
const Row kRegistration[] = {
    fn(fn_version), fn(fn_derived_result_context_simplify), fn(fn_simplify), fn(fn_simplify_egraph),
    fn(fn_simplify_egraph_with),
    cls("EgraphConfig", egraph_config_type),
    fn(fn_simplify_with), fn(fn_simplify_expanded), fn(fn_simplify_trig), fn(fn_simplify_log_exp),
    fn(fn_diff), fn(fn_diff_forward), fn(fn_integrate), fn(fn_integrate_definite), fn(fn_apart),
    fn(fn_series), fn(fn_limit), fn(fn_sum_indefinite), fn(fn_sum_definite),
    fn(fn_product_indefinite), fn(fn_product_definite), fn(fn_solve_linear_recurrence_homogeneous),
    fn(fn_rsolve), fn(fn_verify_wz_pair), fn(fn_match_pattern), fn(fn_make_rule), fn(fn_subs),
    fn(fn_sin), fn(fn_cos), fn(fn_exp), fn(fn_log), fn(fn_sqrt), fn(fn_tan), fn(fn_sinh), fn(fn_cosh),
    fn(fn_tanh), fn(fn_asin), fn(fn_acos), fn(fn_atan), fn(fn_erf), fn(fn_erfc), fn(fn_abs), fn(fn_sign),
    fn(fn_floor), fn(fn_ceil), fn(fn_round), fn(fn_gamma), fn(fn_heaviside), fn(fn_dirac_delta),
    fn(fn_dsolve), fn(fn_laplace_transform), fn(fn_inverse_laplace_transform),
    fn(fn_fourier_transform), fn(fn_inverse_fourier_transform), fn(fn_z_transform),
    fn(fn_inverse_z_transform), fn(fn_multilimit), fn(fn_asymptotic_expand), fn(fn_series_solve),
    cls("Fps", fps_type),
    fn(fn_atan2), fn(fn_min), fn(fn_max), fn(fn_elliptic_k), fn(fn_elliptic_e), fn(fn_elliptic_f),
    fn(fn_elliptic_pi),
    cls("Domain", domain_type), cls("ExprPool", pool_type), cls("Expr", expr_type), cls("DerivedResult", derived_result_type),
    cls("Series", series_type), cls("UniPoly", unipoly_type), cls("MultiPoly", multipoly_type),
    cls("UniPolyFactorization", unipoly_factorization_type),
    cls("MultiPolyFactorization", multipoly_factorization_type), cls("UniPolyFactorModP", unipoly_factor_mod_p_type),
    cls("RationalFunction", rational_function_type),
    cls("RewriteRule", rewrite_rule_type),
    fn(fn_grad), fn(fn_jacobian),
    cls("Matrix", matrix_type), cls("ODE", ode_type),
    fn(fn_lower_to_first_order),
    cls("DAE", dae_type),
    fn(fn_pantelides),
    cls("Port", port_type), cls("AcausalSystem", acausal_system_type),
    fn(fn_resistor),
    cls("SensitivitySystem", sensitivity_system_type),
    fn(fn_sensitivity_system), fn(fn_adjoint_system),
    cls("Event", event_type), cls("HybridODE", hybrid_ode_type),
    fn(fn_compile_expr), fn(fn_eval_expr), fn(fn_jit_is_available),
    cls("CompiledFn", compiled_fn_type), cls("CompileCache", compile_cache_type), cls("ArbBall", arb_ball_type),
    fn(fn_interval_eval), fn(fn_simplify_par), fn(fn_horner), fn(fn_emit_c),
    fn(fn_collect_like_terms), fn(fn_simplify_pauli), fn(fn_simplify_clifford_orthogonal),
    fn(fn_poly_normal),
    cls("PrimitiveRegistry", primitive_registry_type),
    fn(fn_piecewise), fn(fn_satisfiable), fn(fn_And), fn(fn_Or), fn(fn_Not), fn(fn_Forall), fn(fn_Exists),
    fn(fn_decide), fn(fn_cad_project), fn(fn_cad_lift), fn(fn_to_lean), fn(fn_to_stablehlo),
    cls("GbPoly", gbpoly_type), cls("GroebnerBasis", groebner_basis_type),
    cls("RosenfeldGroebnerResult", rosenfeld_groebner_result_type), cls("DaeIndexReduction", dae_index_reduction_type),
    cls("PrimaryComponent", primary_component_type), cls("RegularChain", regular_chain_type),
    cls("CertifiedSolution", certified_solution_type), cls("DiophantineSolution", diophantine_solution_type),
    fn(fn_solve_numerical), fn(fn_diophantine), fn(fn_solve), fn(fn_triangularize),
    fn(fn_primary_decomposition), fn(fn_radical), fn(fn_rosenfeld_groebner), fn(fn_dae_index_reduce),
    fn(fn_resultant), fn(fn_subresultant_prs), fn(fn_sparse_interp_univariate), fn(fn_sparse_interp),
    fn(fn_gcd_sparse),
    cls("RootInterval", root_interval_type),
    fn(fn_real_roots), fn(fn_refine_root), fn(fn_factor_univariate_mod_p),
    fn(fn_lat_lll_reduce_rows), fn(fn_guess_relation),
    cls("MultiPolyFp", multipoly_fp_type),
    fn(fn_modular_reduce), fn(fn_modular_lift_crt), fn(fn_modular_rational_reconstruction),
    fn(fn_modular_mignotte_bound), fn(fn_modular_select_lucky_prime),
    cls("DirichletChi", dirichlet_chi_type),
    fn(fn_nt_isprime), fn(fn_nt_factorint), fn(fn_nt_nextprime), fn(fn_nt_totient),
    fn(fn_nt_jacobi), fn(fn_nt_nthroot_mod), fn(fn_nt_discrete_log), fn(fn_plot_svg),
    fn(fn_plot_dot),
};
// clang-format on

bool module_init(PyObject* m) {
    // Rows are handled in table order and the first failure ends the import. False makes init
    // return null, so the failing step has to leave a Python exception set.
    for (const Row& r : kRegistration) {
        switch (r.kind) {
            case Row::Function:
                describe_function(r.function);
                if (!add_function(m, r.function)) return false;
                break;
            case Row::Class: {
                // The accessor can fail while it builds the type. The null test comes first in the
                // condition, so add_value is not handed a null object in that case.
                PyTypeObject* t = r.class_type();
                if (t == nullptr || !add_value(m, r.name, reinterpret_cast<PyObject*>(t))) return false;
                break;
            }
            case Row::Pending: break;
        }
    }
    // Exceptions are walked by number, from 0 to kExcCount - 1, and each number is cast to Exc.
    // The enumerators must stay contiguous from zero: a gap would produce an Exc value with no
    // exception behind it, and one numbered at or past kExcCount would not be exported.
    for (int i = 0; i < kExcCount; ++i) {
        Exc e = static_cast<Exc>(i);
        if (!document_exception(e) || !add_value(m, exc_name(e), exc_type(e))) return false;
    }
    // help(quenlith) opens with what the module is and how to start.
    if (PyModule_SetDocString(m, description("quenlith")) < 0) return false;
    // A plain constant that Python code can test. It is added last, so its result is also the
    // result of the whole function.
    return add_value(m, "HAS_EGRAPH", Py_True);
}

// Without slots this is single-phase initialization: PyInit_quenlith returns the finished module
// instead of this definition. The method table is null because module_init adds the functions, and
// the empty doc string is replaced there too.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "quenlith", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Id of the interpreter that claimed the module, or -1 while none has. Real ids start at 0, so -1
// cannot clash with one. It is atomic because interpreters need not share one GIL, and two of them
// could arrive here together.
std::atomic<std::int64_t> g_interpreter{-1};
// Owning reference to the finished module, null until an init succeeds. It is kept for later
// imports and is not given up here.
PyObject* g_module = nullptr;

// Claims the process for one interpreter, then builds the module or hands back the cached one. The
// claim comes before g_module is read, so a different interpreter never receives an object
// belonging to the first. If building fails, the claim stays but g_module is still null, so the
// same interpreter can try again.
PyObject* init() {
    std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) {
        // Returning null from an init function without an exception set is itself an error in
        // CPython, so one is supplied when the failed lookup left none.
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        return nullptr;
    }
    std::int64_t expected = -1;
    // On the first import the exchange stores `id` and succeeds. Afterwards it fails and writes
    // the stored id into `expected`, which separates the two remaining cases. With 0 stored, a
    // repeat import from interpreter 0 sees expected == id and goes on, while interpreter 1 sees 0
    // != 1 and gets the ImportError.
    if (!g_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "quenlith does not support sub-interpreters: it can only be imported once per process, "
                        "in the interpreter that imported it first");
        return nullptr;
    }
    // A repeated import gets a new reference to the same module, so types and exception classes
    // keep their identity. The caller owns what is returned, and g_module keeps its own reference.
    if (g_module != nullptr) return Ref::borrow(g_module).release();
    // Out of memory inside GMP or FLINT, a call then raises MemoryError
    // where the process would end.
    flint::install_allocator();
    flint::take_thread_locals();
    Ref m = Ref::steal(PyModule_Create2(&g_module_def, PYTHON_API_VERSION));
    if (!m) return nullptr;
    // On failure `m` drops the half-filled module, and g_module is not touched, so a partial
    // module is never cached.
    if (!module_init(m.get())) return nullptr;
    // Checked again because module_init runs Python API calls, during which another init may have
    // stored its module. In that case the stored one wins and `m` releases the duplicate.
    if (g_module == nullptr) g_module = m.release();
    return Ref::borrow(g_module).release();
}

}  // namespace

}  // namespace quenlith::py

// The import system looks this symbol up by name, so the suffix must equal the module name. C
// linkage prevents name mangling, and default visibility keeps the symbol exported even in a build
// that hides symbols.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_quenlith() {
    return quenlith::py::guard([] { return quenlith::py::init(); });
}
