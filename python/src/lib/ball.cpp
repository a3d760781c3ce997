// The ArbBall class and interval_eval: thin bodies over the core balls.

#include "ball.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <type_traits>
#include <utility>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "api/module.hpp"
#include "api/ref.hpp"
#include "api/types.hpp"
#include "ball/arb_ball.hpp"
#include "ball/ball_env.hpp"
#include "flint/stoppable.hpp"
#include "expr.hpp"
#include "jit/interpreter.hpp"
#include "poly/multipoly.hpp"

namespace quenlith::py {

namespace {

using ball::ArbBall;

// The object holds a pointer and not the ball itself, because alloc_instance gives raw memory in
// which no C++ member has been constructed. The ball is made in wrap and deleted in ball_dealloc.
struct PyArbBall {
    PyObject_HEAD
    ArbBall* ball;  // owned
};

// The cast is unchecked: o must be an ArbBall object, either the self of a slot or method of the
// class or a value that passed is_ball.
ArbBall& ball_of(PyObject* o) { return *reinterpret_cast<PyArbBall*>(o)->ball; }
bool is_ball(PyObject* o) { return PyObject_TypeCheck(o, arb_ball_type()) != 0; }

// Takes the ball by value and moves it to the heap, so callers hand over temporaries without a
// copy. When the object cannot be allocated the result is null with MemoryError set.
PyObject* wrap(ArbBall b) {
    auto* o = alloc_instance<PyArbBall>(arb_ball_type());
    if (o == nullptr) return nullptr;
    o->ball = new ArbBall(std::move(b));
    return reinterpret_cast<PyObject*>(o);
}

// Precisions outside what an MPFR float can hold are refused before any
// float is made.
// The precisions a ball's floats take.
constexpr std::uint32_t kMinPrec = 1, kMaxPrec = kernel::kMaxFloatPrecision;

// Both ends are allowed: a prec of 1 passes, while 0 sets the ValueError and returns false.
bool check_precision(std::uint32_t prec) {
    if (prec < kMinPrec || prec > kMaxPrec) {
        value_error(fmt::format("precision out of range: prec takes {} to {} bits", kMinPrec, kMaxPrec));
        return false;
    }
    return true;
}

const Signature sig_new("ArbBall()", {{"mid", true}, {"rad", false}, {"prec", false}});
// The type argument can be ignored because ball_spec sets no Py_TPFLAGS_BASETYPE, so Python code
// cannot subclass ArbBall. The arguments are read in the order mid, rad, prec, and the first bad
// one ends the call with its own error.
PyObject* ball_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_new.parse(args, kwargs, a)) return nullptr;
        auto mid = arg_f64(a[0], "mid");
        if (!mid) return nullptr;
        auto rad = arg_or(a[1], "rad", 0.0, arg_f64);
        if (!rad) return nullptr;
        auto prec = arg_or(a[2], "prec", 128, u32_in(kMinPrec, kMaxPrec));
        // The empty test has to come first, since *prec may only be read when the argument was
        // converted.
        if (!prec || !check_precision(*prec)) return nullptr;
        return wrap(ArbBall(*mid, *rad, *prec));
    });
}

// The ball goes first, as the pointer to it lies in the memory that free_instance gives back.
void ball_dealloc(PyObject* self) {
    delete reinterpret_cast<PyArbBall*>(self)->ball;
    free_instance(self);
}

PyObject* get_mid(PyObject* self, void*) { return PyFloat_FromDouble(ball_of(self).mid_f64()); }
PyObject* get_rad(PyObject* self, void*) { return PyFloat_FromDouble(ball_of(self).rad_about_mid_f64()); }
PyObject* get_lo(PyObject* self, void*) {
    return guard([&] { return PyFloat_FromDouble(ball_of(self).lo_f64()); });
}
PyObject* get_hi(PyObject* self, void*) {
    return guard([&] { return PyFloat_FromDouble(ball_of(self).hi_f64()); });
}

const Signature sig_contains("ArbBall.contains()", {{"v", true}});
PyObject* m_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[1];
        if (!sig_contains.parse(args, kwargs, a)) return nullptr;
        auto v = arg_f64(a[0], "v");
        if (!v) return nullptr;
        return PyBool_FromLong(ball_of(self).contains(*v));
    });
}

const Signature sig_is_exact("ArbBall.is_exact()", {});
PyObject* m_is_exact(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // There are no parameters to store, hence the null array; the call still goes through
        // parse so that the arguments are checked against the empty list.
        if (!sig_is_exact.parse(args, kwargs, nullptr)) return nullptr;
        return PyBool_FromLong(ball_of(self).is_exact());
    });
}

// A function of a ball of a million bits is one MPFR call of seconds, a
// product or quotient of a hundred million bits as long: past a few hundred
// words the call runs as a stoppable one, on copies, so that Ctrl-C answers.
double op_work(std::uint32_t prec) {
    // Counts 64-bit words in floating point and squares them, as for schoolbook multiplication. A
    // prec of 128 gives 3 words and a work of 9; 64000 gives 1001 words and 1002001.
    const double words = 1.0 + prec / 64.0;
    return words * words;
}

// Runs job directly when its estimated work is small, and otherwise hands it to
// flint::run_stoppable with the GIL released. In the second case job must not touch Python objects
// and should own its data, which is why the callers capture balls by value.
template <class Job>
std::invoke_result_t<Job&> stoppable(std::uint32_t prec, Job job) {
    const double work = op_work(prec);
    // A work equal to the threshold already counts as long; py_interval_eval draws the line at the
    // same place with >=.
    if (work < flint::kStoppableMinWork) return job();
    return without_gil([&] { return flint::run_stoppable(work, std::move(job)); });
}

// F is a template argument, so one body serves sin, cos, exp, log and sqrt, each of which returns
// an empty optional when it has no result.
template <std::optional<ArbBall> (ArbBall::*F)() const>
std::optional<ArbBall> stoppable_unary(const ArbBall& b) {
    // The init-capture copies the ball, so the job keeps no reference into the Python object.
    return stoppable(b.prec(), [x = b] { return (x.*F)(); });
}

// The shared body of the argument-free functions: check the call against sig, compute, and turn an
// empty result into a ValueError with the text in refusal. The caller passes its own signature so
// that errors name the right method.
template <std::optional<ArbBall> (ArbBall::*F)() const>
PyObject* unary(PyObject* self, PyObject* args, PyObject* kwargs, const Signature& sig, const char* refusal) {
    return guard([&]() -> PyObject* {
        if (!sig.parse(args, kwargs, nullptr)) return nullptr;
        auto r = stoppable_unary<F>(ball_of(self));
        if (!r) return value_error(refusal);
        return wrap(std::move(*r));
    });
}
const Signature sig_sin("ArbBall.sin()", {}), sig_cos("ArbBall.cos()", {}), sig_exp("ArbBall.exp()", {}),
    sig_log("ArbBall.log()", {}), sig_sqrt("ArbBall.sqrt()", {});
PyObject* m_sin(PyObject* s, PyObject* a, PyObject* k) { return unary<&ArbBall::sin>(s, a, k, sig_sin, "sin failed"); }
PyObject* m_cos(PyObject* s, PyObject* a, PyObject* k) { return unary<&ArbBall::cos>(s, a, k, sig_cos, "cos failed"); }
PyObject* m_exp(PyObject* s, PyObject* a, PyObject* k) { return unary<&ArbBall::exp>(s, a, k, sig_exp, "exp failed"); }
PyObject* m_log(PyObject* s, PyObject* a, PyObject* k) {
    return unary<&ArbBall::log>(s, a, k, sig_log, "log undefined for a ball containing non-positive values");
}
PyObject* m_sqrt(PyObject* s, PyObject* a, PyObject* k) {
    return unary<&ArbBall::sqrt>(s, a, k, sig_sqrt, "sqrt undefined for a ball containing negative values");
}

PyObject* nb_neg(PyObject* self) {
    return guard([&] { return wrap(ball_of(self).neg()); });
}
// One body for four operators, with Op fixed by the slot table: 0 adds, 1 subtracts, 2 multiplies
// and 3 divides. The shared guard turns each of them into a Python result the same way.
template <int Op>
PyObject* nb_binary(PyObject* a, PyObject* b) {
    return guard([&]() -> PyObject* {
        // Python calls these slots with the ball on either side, so both operands need the check.
        // NotImplemented lets the other type try; if it has no answer, Python raises TypeError.
        // Plain numbers are not converted, so a float operand gets no answer here either.
        if (!is_ball(a) || !is_ball(b)) Py_RETURN_NOTIMPLEMENTED;
        const ArbBall &x = ball_of(a), &y = ball_of(b);
        // The work is judged by the wider operand: precisions of 128 and 4096 give 4096, that is
        // 65 words and a work of 4225.
        const std::uint32_t prec = std::max(x.prec(), y.prec());
        switch (Op) {
            case 0: return wrap(ArbBall::add(x, y));
            case 1: return wrap(ArbBall::sub(x, y));
            // Products and quotients go through stoppable, whose work grows with the square of the
            // precision; sums and differences above are computed in place.
            case 2: return wrap(stoppable(prec, [x, y] { return ArbBall::mul(x, y); }));
            default: {
                auto q = stoppable(prec, [x, y] { return ArbBall::div(x, y); });
                // An empty quotient is reported as ZeroDivisionError, unlike the ValueError of the
                // functions in unary.
                if (!q) return zero_division_error("division by a ball containing zero");
                return wrap(std::move(*q));
            }
        }
    });
}

// Rust's "{:.2e}": two decimals, the exponent without sign padding.
std::string sci2(double v) {
    // NaN and the infinities are answered first because their printed form has no "e" for the
    // split below.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2e", v);
    std::string s(buf);
    auto e = s.find('e');
    // Reading the exponent as an int drops the plus sign and leading zeros: 1234.5 prints as
    // "1.23e+03" and becomes "1.23e3", and 0.00012 goes from "1.20e-04" to "1.20e-4".
    int exp = std::atoi(s.c_str() + e + 1);
    return s.substr(0, e) + "e" + std::to_string(exp);
}
// Spells NaN and the infinities as sci2 does, so both halves of the repr agree.
std::string fixed6(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return fmt::format("{:.6f}", v);
}

// A midpoint of 1.5 with a radius of 0 reads "ArbBall(1.500000 ± 0.00e0)". Both numbers are
// doubles rounded for display, so the text does not carry the full precision of the ball.
PyObject* ball_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const ArbBall& b = ball_of(self);
        return str_of("ArbBall(" + fixed6(b.mid_f64()) + " \u00b1 " + sci2(b.rad_about_mid_f64()) + ")");
    });
}

// The null setters make the four attributes read-only, and the all-null record ends the table.
PyGetSetDef ball_getset[] = {
    {"mid", get_mid, nullptr, nullptr, nullptr},
    {"rad", get_rad, nullptr, nullptr, nullptr},
    {"lo", get_lo, nullptr, nullptr, nullptr},
    {"hi", get_hi, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each doc holds only a signature in the form CPython reads into __text_signature__; $self marks
// the bound argument, which is left out when the signature is shown. The null record ends the
// table.
PyMethodDef ball_methods[] = {
    {"contains", as_cfunction(m_contains), kArgsKw, "contains($self, v)\n--\n\n"},
    {"is_exact", as_cfunction(m_is_exact), kArgsKw, "is_exact($self)\n--\n\n"},
    {"sin", as_cfunction(m_sin), kArgsKw, "sin($self)\n--\n\n"},
    {"cos", as_cfunction(m_cos), kArgsKw, "cos($self)\n--\n\n"},
    {"exp", as_cfunction(m_exp), kArgsKw, "exp($self)\n--\n\n"},
    {"log", as_cfunction(m_log), kArgsKw, "log($self)\n--\n\n"},
    {"sqrt", as_cfunction(m_sqrt), kArgsKw, "sqrt($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Called by g_ball_class when the type is first needed. The method and getset tables it points to
// are static because the type goes on using them after it is made. str() and repr() share one
// function.
ClassSpec ball_spec() {
    ClassSpec s;
    s.name = "ArbBall";
    s.text_signature = "(mid, rad=0.0, prec=128)";
    s.basicsize = sizeof(PyArbBall);
    s.constructor = ball_new;
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(ball_dealloc)},
        {Py_tp_methods, ball_methods},
        {Py_tp_getset, ball_getset},
        {Py_tp_repr, reinterpret_cast<void*>(ball_repr)},
        {Py_tp_str, reinterpret_cast<void*>(ball_repr)},
        {Py_nb_negative, reinterpret_cast<void*>(nb_neg)},
        {Py_nb_add, reinterpret_cast<void*>(nb_binary<0>)},
        {Py_nb_subtract, reinterpret_cast<void*>(nb_binary<1>)},
        {Py_nb_multiply, reinterpret_cast<void*>(nb_binary<2>)},
        {Py_nb_true_divide, reinterpret_cast<void*>(nb_binary<3>)},
    };
    return s;
}

// Constructing this only stores the function pointer, so no Python call is made during static
// initialization.
LazyClass g_ball_class(ball_spec);

const Signature sig_interval_eval("interval_eval()", {{"expr", true}, {"bindings", true}, {"prec", false}});
// Evaluates an expression with balls in place of its symbols: the dict is copied into a BallEnv,
// the evaluation runs without the GIL, and a failure is traced back to an unbound symbol where
// there is one.
PyObject* py_interval_eval(PyObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        PyObject* a[3];
        if (!sig_interval_eval.parse(args, kwargs, a)) return nullptr;
        auto e = arg_expr(a[0], "expr");
        if (!e) return nullptr;
        if (!PyDict_Check(a[1])) {
            wrong_type(a[1], "dict");
            return arg_error("bindings");
        }
        auto prec = arg_none_or(a[2], "prec", 128, u32_in(kMinPrec, kMaxPrec));
        if (!prec || !check_precision(*prec)) return nullptr;
        // Held until the call returns, so the pool stays borrowed while the evaluation runs
        // without the GIL. It is declared after e, so it is released before e lets go of the pool
        // that holds the flag.
        SharedBorrow borrow(borrow_of(e->pool_obj()));
        if (!borrow) return nullptr;
        ball::BallEnv env(*prec);
        std::set<kernel::ExprId> bound;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(a[1], &pos, &key, &value)) {
            auto k = extract_expr(key);
            if (!k) return nullptr;
            // An id only has meaning inside its own pool, so a key from another pool must be
            // refused before its id is bound.
            if (!check_same_pool({&*e, &*k})) return nullptr;
            if (!is_ball(value)) return wrong_type(value, "ArbBall");
            env.bind(k->id, ball_of(value));
            // Remembers which ids got a ball; only the error path below reads this.
            bound.insert(k->id);
        }
        // The same threshold as in stoppable, tested once for the whole evaluation because every
        // operation is estimated from prec.
        if (op_work(*prec) >= flint::kStoppableMinWork)
            env.run_long_ops_with([](double work, std::function<std::optional<ArbBall>()> op) {
                return flint::run_stoppable(work, std::move(op));
            });
        auto r = without_gil([&] { return env.eval(e->id, e->core()); });
        if (!r) {
            // A symbol without a ball is named, as eval_expr names it.
            std::set<kernel::ExprId> symbols;
            poly::collect_free_symbols(e->id, e->core(), symbols);
            // The set runs in ascending id order, so when several symbols lack a ball the one with
            // the lowest id is named.
            for (kernel::ExprId s : symbols) {
                if (bound.contains(s)) continue;
                return value_error(fmt::format("expression could not be evaluated with ball arithmetic: {}",
                                               jit::refusal_text(s, e->core())));
            }
            // Reached when each free symbol had a ball, so the failure lies in the evaluation
            // itself.
            return value_error("expression could not be evaluated with ball arithmetic");
        }
        return wrap(std::move(*r));
    });
}

}  // namespace

PyTypeObject* arb_ball_type() { return g_ball_class.get(); }

PyMethodDef fn_interval_eval = {
    "interval_eval", as_cfunction(py_interval_eval), kArgsKw, "interval_eval(expr, bindings, prec=None)\n--\n\n"};

// Lets other bindings return a ball without knowing the object layout, which stays private to this
// code.
PyObject* make_arb_ball(ball::ArbBall b) { return wrap(std::move(b)); }

}  // namespace quenlith::py
