// solve: exact solutions of a polynomial system (or its Lex basis when they
// are not finitely many), or real ones by homotopy continuation;
// solve_numerical: the homotopy's points, each as a CertifiedSolution.

#include "solve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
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
#include "ball.hpp"
#include "error_map.hpp"
#include "expr.hpp"
#include "groebner.hpp"
#include "jit/interpreter.hpp"
#include "simplify/engine.hpp"
#include "solver/expr_to_poly.hpp"
#include "solver/homotopy.hpp"
#include "solver/solve.hpp"

namespace quenlith::py {

namespace {

using solver::CertifiedSolution;

// Coordinate i belongs to variable i, which is why the variables are stored beside the solution:
// to_dict needs them as keys.
struct PyCertifiedSolution {
    PyObject_HEAD
    CertifiedSolution* value;           // owned
    std::vector<kernel::ExprId>* vars;  // owned
    // Keeps alive the pool in which the ids in vars have their meaning.
    PyObject* pool;                     // owning reference
};

// Declared ahead because g_solution takes it by name, while its body needs functions and tables
// defined further down.
ClassSpec solution_spec();
LazyClass g_solution(solution_spec);

PyCertifiedSolution* cs(PyObject* o) { return reinterpret_cast<PyCertifiedSolution*>(o); }

// The shortest decimal that reads back to v: positional with at least one
// digit after the point for 1e-4 <= |v| < 1e16 and for zero, otherwise
// digits, "e" and the exponent without a plus sign.
std::string shortest_text(double v) {
    // NaN and the infinities are answered first, since their to_chars text has no exponent for the
    // code below to find.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // signbit also sees the sign of negative zero, so -0.0 gives "-0.0", which a test for v < 0
    // would miss.
    std::string sign = std::signbit(v) ? "-" : "";
    // Zero lies below 1e-4 and would otherwise get the exponent form.
    if (v == 0.0) return sign + "0.0";
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back to the same double.
    // The text is not null-terminated, so r.ptr marks its end.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const auto e_at = sci.find('e');
    // 1234.5 is written as 1.2345e+03, which splits into the digits 12345, once the point is
    // removed, and the exponent 3. atoi accepts the plus sign and the leading zero.
    std::string digits = sci.substr(0, e_at);
    const int exp = std::atoi(sci.c_str() + e_at + 1);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const double a = std::fabs(v);
    if (a >= 1e-4 && a < 1e16) {
        std::string out;
        // For 0.00123 the exponent is -3, so two zeros follow "0." and then the digits 123.
        if (exp < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else {
            // The number of digits before the point. 1234.5 has exponent 3, so four digits go
            // before it and the 5 after. 1500 has only the digits 15, so two zeros fill the gap
            // and ".0" is added.
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len)
                out = digits + std::string(int_len - digits.size(), '0') + ".0";
            else
                out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
        return sign + out;
    }
    // A single digit gets no point, so 1e16 gives "1e16", while 2.5e-7 gives "2.5e-7". to_string
    // writes the exponent with neither plus sign nor leading zero.
    std::string mant = digits.size() == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
    return sign + mant + "e" + std::to_string(exp);
}

// Copies the solution and the variables and takes a reference to the pool, so the object does not
// depend on the vectors it was made from.
PyObject* wrap_solution(const CertifiedSolution& s, const std::vector<kernel::ExprId>& vars, PyObject* pool) {
    auto* o = alloc_instance<PyCertifiedSolution>(certified_solution_type());
    if (!o) return nullptr;
    o->value = new CertifiedSolution(s);
    o->vars = new std::vector<kernel::ExprId>(vars);
    o->pool = pool;
    Py_INCREF(pool);
    return reinterpret_cast<PyObject*>(o);
}

PyObject* sol_coordinates(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return list_of(cs(self)->value->coordinates, PyFloat_FromDouble); });
}
PyObject* sol_max_residual(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return PyFloat_FromDouble(cs(self)->value->max_residual); });
}
// None stands for a solution with no alpha, which keeps it apart from an alpha of 0.0.
PyObject* sol_smale_alpha(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto& a = cs(self)->value->smale_alpha;
        if (!a) return Ref::borrow(Py_None).release();
        return PyFloat_FromDouble(*a);
    });
}
PyObject* sol_smale_certified(PyObject* self, void*) {
    return guard([&]() -> PyObject* { return boolean(cs(self)->value->smale_certified).release(); });
}

// A dict from each variable to make(value i), keys in the order of ids.
template <class Make>
PyObject* row_dict(PyObject* pool, const std::vector<kernel::ExprId>& ids, std::size_t n, Make make) {
    // The Refs here and in the loop release the partly built dict, key and value on any early
    // return.
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    // Stops at the shorter of the two lengths without an error: two values with three ids give a
    // dict of two keys.
    for (std::size_t i = 0; i < n && i < ids.size(); ++i) {
        Ref k = Ref::steal(make_expr(pool, ids[i]));
        if (!k) return nullptr;
        Ref v = Ref::steal(make(i));
        // The dict takes its own references to key and value, so both Refs can drop theirs at the
        // end of the round.
        if (!v || PyDict_SetItem(d.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return d.release();
}

// The form shared by to_dict and by solve with the homotopy method, so both give the same shape of
// dict.
PyObject* coordinate_dict(PyObject* pool, const std::vector<kernel::ExprId>& ids, const std::vector<double>& c) {
    return row_dict(pool, ids, c.size(), [&](std::size_t i) { return PyFloat_FromDouble(c[i]); });
}

PyObject* sol_to_dict(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const PyCertifiedSolution* o = cs(self);
        return coordinate_dict(o->pool, *o->vars, o->value->coordinates);
    });
}

// A new list at each call, with the balls in the order they are stored.
PyObject* sol_enclosures(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        return list_of(cs(self)->value->enclosures, [](const ball::ArbBall& b) { return make_arb_ball(b); });
    });
}

// A residual of 1e-12 that is certified reads "CertifiedSolution(residual=1e-12, certified=true)";
// the flag is in lower case, unlike a Python bool.
PyObject* sol_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const CertifiedSolution& s = *cs(self)->value;
        return str_of("CertifiedSolution(residual=" + shortest_text(s.max_residual) +
                    ", certified=" + (s.smale_certified ? "true" : "false") + ")");
    });
}

// Both owned objects and the pool reference go before free_instance, which frees the fields that
// point to them.
void sol_dealloc(PyObject* self) {
    PyCertifiedSolution* o = cs(self);
    delete o->value;
    delete o->vars;
    Py_XDECREF(o->pool);
    free_instance(self);
}

// All setters are null, so the attributes are read-only from Python.
PyGetSetDef sol_getset[] = {
    {"coordinates", sol_coordinates, nullptr, nullptr, nullptr},
    {"max_residual", sol_max_residual, nullptr, nullptr, nullptr},
    {"smale_alpha", sol_smale_alpha, nullptr, nullptr, nullptr},
    {"smale_certified", sol_smale_certified, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef sol_methods[] = {
    {"to_dict", sol_to_dict, METH_NOARGS, "to_dict($self)\n--\n\n"},
    {"enclosures", sol_enclosures, METH_NOARGS, "enclosures($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ClassSpec solution_spec() {
    ClassSpec s;
    s.name = "CertifiedSolution";
    s.basicsize = sizeof(PyCertifiedSolution);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(sol_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(sol_repr)},
        {Py_tp_getset, sol_getset},
        {Py_tp_methods, sol_methods},
    };
    return s;
}

// The square system converted under the pool's borrow and tracked, both
// without the interpreter lock; nothing, with the exception set, on failure.
std::optional<std::vector<CertifiedSolution>> run_homotopy(const std::vector<ExprRef>& eqs,
                                                           const std::vector<kernel::ExprId>& ids, PyObject* pool,
                                                           const solver::HomotopyOpts& opts) {
    // The system must be square. This is settled before the core is called, so the error goes to
    // the mapper directly.
    if (eqs.size() != ids.size()) {
        map_homotopy_error(solver::HomotopyError::from_solver(solver::SolverError::equation_count_mismatch()));
        return std::nullopt;
    }
    // Taken out here so that the lambda works on plain ids and not on the expression references.
    std::vector<kernel::ExprId> eq_ids = ids_of(eqs);
    return core_call(
        pool,
        [&]() -> std::expected<std::vector<CertifiedSolution>, solver::HomotopyError> {
            std::vector<poly::groebner::GbPoly> system;
            // Every equation is converted over the same ids in the same order, so position i means
            // the same variable throughout the system. The first equation that cannot be converted
            // ends the loop, and its error is built with the equation and the variables at hand.
            for (kernel::ExprId e : eq_ids) {
                auto p = solver::expr_to_poly(e, ids, ids.size(), core_pool(pool));
                if (!p)
                    return std::unexpected(solver::HomotopyError::from_solver(
                        solver::equation_error(e, ids, std::move(p.error()), core_pool(pool))));
                system.push_back(std::move(*p));
            }
            return solver::solve_homotopy_system(system, opts);
        },
        map_homotopy_error);
}

// The 2 lets only equations and vars be given by position; the options after them need their
// names, as the star in the text signature shows.
const Signature sig_solve_numerical("solve_numerical()", {{"equations", true},
                                                          {"vars", true},
                                                          {"max_bezout_paths", false},
                                                          {"certify_prec_bits", false}},
                                    2);

PyObject* py_solve_numerical(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_solve_numerical.parse(args, kwargs, a)) return nullptr;
        auto eqs = arg_expr_list(a[0], "equations");
        if (!eqs) return nullptr;
        auto vars = arg_expr_list(a[1], "vars");
        if (!vars) return nullptr;
        // Supplies the defaults: an option that is left out or None keeps the value it has here.
        solver::HomotopyOpts opts;
        auto paths = arg_none_or(a[2], "max_bezout_paths", opts.max_bezout_paths, u64_in(0, solver::kMaxHomotopyPaths));
        if (!paths) return nullptr;
        auto prec = arg_none_or(a[3], "certify_prec_bits", opts.certify_prec_bits, u32_in(1, solver::kMaxCertifyPrecBits));
        if (!prec) return nullptr;
        opts.max_bezout_paths = *paths;
        opts.certify_prec_bits = *prec;
        // Has to come before the calls to front() below, which are undefined on an empty vector.
        if (eqs->empty() || vars->empty())
            return value_error("solve_numerical requires at least one equation and one variable");
        // MPFR aborts the process on a precision it cannot hold.
        if (opts.certify_prec_bits < 1 || opts.certify_prec_bits > solver::kMaxCertifyPrecBits)
            return value_error("certify_prec_bits must be between 1 and 2147483647");
        // The tracker's own cap: a budget past it would only let the start
        // points of 10^10 paths be made before memory runs out.
        if (opts.max_bezout_paths > solver::kMaxHomotopyPaths)
            return value_error("max_bezout_paths must be between 0 and 1000000, the most paths solve_numerical tracks");
        // Everything is compared with the first equation, so once both tests pass a single pool
        // serves all the ids.
        if (!check_same_pool(eqs->front(), *eqs) || !check_same_pool(eqs->front(), *vars)) return nullptr;
        PyObject* pool = eqs->front().pool_obj();
        std::vector<kernel::ExprId> ids = ids_of(*vars);
        auto r = run_homotopy(*eqs, ids, pool, opts);
        if (!r) return nullptr;
        // Each solution gets its own copy of the ids and its own reference to the pool.
        return list_of(*r, [&](const CertifiedSolution& s) { return wrap_solution(s, ids, pool); });
    });
}


// What the exact road computes without the interpreter lock: the outcome
// and, for solutions, the values of all rows one after the other, as floats
// (numeric) or simplified expressions.
struct ExactSolve {
    // When this holds solutions, just one of the two vectors below is filled, depending on
    // numeric. With any other outcome both stay empty.
    solver::SolveOutcome outcome;
    std::vector<double> numbers;
    std::vector<kernel::ExprId> exprs;
};

// Touches only core data and no Python objects, which is what lets it run without the interpreter
// lock.
std::expected<ExactSolve, solver::SolverError> solve_exact(std::vector<kernel::ExprId> eq_ids,
                                                           const std::vector<kernel::ExprId>& ids, bool numeric,
                                                           const kernel::ExprPool& core) {
    auto r = solver::solve(std::move(eq_ids), ids, core);
    if (!r) return std::unexpected(std::move(r.error()));
    ExactSolve out{std::move(*r), {}, {}};
    // Points into out, not into r, whose content has been moved away.
    const auto* s = std::get_if<solver::SolveOutcome::Solutions>(&out.outcome.value);
    if (s == nullptr) return out;
    std::vector<kernel::ExprId> flat;
    // Rows are laid end to end: for two rows of two values, index 2 is the first value of the
    // second row. row_dicts counts in the same way.
    for (const auto& row : s->solutions) flat.insert(flat.end(), row.begin(), row.end());
    if (numeric) {
        // The bindings are empty, so no variable has a value here. An expression that cannot be
        // evaluated becomes NaN instead of being left out, which keeps one number per value and
        // the indexes in step with the rows.
        const jit::Bindings none;
        for (kernel::ExprId v : flat) out.numbers.push_back(jit::eval_expr(v, none, core).value_or(std::nan("")));
    } else {
        // Simplified in one batch; row_dicts relies on getting one result per value, in the same
        // order.
        for (const auto& d : simplify::simplify_batch(flat, core)) out.exprs.push_back(d.value);
    }
    return out;
}

// One dict per row, from each variable to value(k), k counting the values
// of all rows one after the other.
template <class Value>
PyObject* row_dicts(const std::vector<solver::Solution>& rows, const std::vector<kernel::ExprId>& ids, PyObject* pool,
                    Value value) {
    // Counts the values of the rows already passed. With rows of two values each, the first row
    // starts at 0 and the second at 2, so the rows must be visited in order.
    std::size_t at = 0;
    return list_of(rows, [&](const solver::Solution& row) {
        // The start is saved before at moves on, as the inner lambda needs this row's offset and
        // not the next one's.
        const std::size_t first = at;
        at += row.size();
        return row_dict(pool, ids, row.size(), [&](std::size_t i) { return value(first + i); });
    });
}

const Signature sig_solve("solve()", {{"equations", true}, {"vars", true}, {"numeric", false}, {"method", false}},
                          2);

// Two roads share the checks: "homotopy" gives a list of dicts with float values, and "groebner"
// gives exact solutions, a basis or an empty list.
PyObject* py_solve(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[4];
        if (!sig_solve.parse(args, kwargs, a)) return nullptr;
        auto eqs = arg_expr_list(a[0], "equations");
        if (!eqs) return nullptr;
        auto vars = arg_expr_list(a[1], "vars");
        if (!vars) return nullptr;
        auto numeric = arg_or(a[2], "numeric", false, arg_bool);
        if (!numeric) return nullptr;
        auto method = arg_or(a[3], "method", std::string("groebner"), arg_str);
        if (!method) return nullptr;
        // Guards the front() calls that follow against an empty list.
        if (eqs->empty() || vars->empty())
            return value_error("solve requires at least one equation and one variable");
        if (!check_same_pool(eqs->front(), *eqs) || !check_same_pool(eqs->front(), *vars)) return nullptr;
        // The comparison is exact, so "Groebner" with a capital is refused.
        if (*method != "groebner" && *method != "homotopy")
            return value_error("unknown solve method: " + *method + " (expected 'groebner' or 'homotopy')");
        PyObject* pool = eqs->front().pool_obj();
        std::vector<kernel::ExprId> ids = ids_of(*vars);
        // Runs with the default options and returns coordinates only, as floats whatever numeric
        // says. Residuals and certification are available through solve_numerical.
        if (*method == "homotopy") {
            auto r = run_homotopy(*eqs, ids, pool, solver::HomotopyOpts{});
            if (!r) return nullptr;
            return list_of(*r, [&](const CertifiedSolution& s) { return coordinate_dict(pool, ids, s.coordinates); });
        }
        std::vector<kernel::ExprId> eq_ids = ids_of(*eqs);
        // The solving and the simplifying both happen inside this call, so only the building of
        // Python objects is left for afterwards.
        auto r = core_call(
            pool, [&] { return solve_exact(std::move(eq_ids), ids, *numeric, core_pool(pool)); }, map_solver_error);
        if (!r) return nullptr;
        // The rows come from the outcome and the values from the flat vector that solve_exact
        // filled, so the choice by numeric here must match the one made there.
        if (auto* s = std::get_if<solver::SolveOutcome::Solutions>(&r->outcome.value)) {
            if (*numeric)
                return row_dicts(s->solutions, ids, pool,
                                 [&](std::size_t k) { return PyFloat_FromDouble(r->numbers[k]); });
            return row_dicts(s->solutions, ids, pool, [&](std::size_t k) { return make_expr(pool, r->exprs[k]); });
        }
        // With infinitely many solutions the basis itself is returned, so the caller gets a
        // different type and not a list.
        if (auto* basis = std::get_if<solver::SolveOutcome::Basis>(&r->outcome.value))
            return make_groebner_basis(std::move(basis->basis), {}, nullptr);
        // An outcome with neither solutions nor a basis gives an empty list, which a caller can
        // loop over as usual.
        return PyList_New(0);
    });
}

}  // namespace

// The type's one way out of the unnamed namespace; wrap_solution uses it too.
PyTypeObject* certified_solution_type() { return g_solution.get(); }

// None in this text stands for the defaults in HomotopyOpts.
PyMethodDef fn_solve_numerical = {
    "solve_numerical", as_cfunction(py_solve_numerical), kArgsKw,
    "solve_numerical(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)\n--\n\n"};

// The defaults shown here repeat those given to arg_or in py_solve, so the two must be changed
// together.
PyMethodDef fn_solve = {
    "solve", as_cfunction(py_solve), kArgsKw, "solve(equations, vars, *, numeric=False, method=\"groebner\")\n--\n\n"};

}  // namespace quenlith::py
