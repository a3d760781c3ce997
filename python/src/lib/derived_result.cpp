/*
 * Gives Python a read-only object that pairs a rewritten expression with the log of steps behind
 * it. make_derived_result is the way in: from_core moves the core result into a record beside its
 * pool, and wrap_derived_result hands that record to a new Python object. The readers of nodes and
 * texts go through read_record, which holds the borrows they need. Step texts are rendered on
 * first read and cached in the record, and the derivation text is built from those cached steps.
 * Equality looks at the pool and the value id, not at the log.
 */
#include "derived_result.hpp"
#include "export.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include "api/args.hpp"
#include "api/build.hpp"
#include "api/errors.hpp"
#include "api/guard.hpp"
#include "convert.hpp"
#include "expr.hpp"
#include "kernel/display.hpp"

namespace quenlith::py {

namespace k = kernel;

std::optional<DerivedResultRecord> DerivedResultRecord::from_core(k::DerivedResult result, Ref pool,
                                                                  lean::LeanClaims claims) {
    // Taken while `pool` still holds the object, since the move into the record below empties it.
    // The flag belongs to the pool object, which the record then keeps alive until the borrow
    // ends.
    SharedBorrow borrow(borrow_of(pool.get()));
    if (!borrow) return std::nullopt;
    DerivedResultRecord r;
    // The id has to be read before the next line moves `result` away.
    r.value = result.value;
    r.result = std::move(result);
    r.claims = claims;
    r.pool = std::move(pool);
    return r;
}

// Returns a reference into the cache, so it is valid only as long as the record is. The cache is
// filled without a lock of its own.
const std::vector<StepText>& DerivedResultRecord::steps() const {
    if (steps_) return *steps_;
    const k::ExprPool& p = core_pool(pool.get());
    // Consecutive steps share expressions; each is printed once. A step
    // quotes its expressions cut at the quoting bound: a rewrite of a shared
    // subexpression would otherwise print the tree it unfolds to, once for
    // every step, so that a log of 41 nodes took 51 MB.
    SafeHashMap<k::ExprId, std::string> shown;
    // Looks up or renders one id. For a log a to b, b to c, the text of b is found the second
    // time, so three expressions are displayed instead of four.
    auto show = [&](k::ExprId id) -> const std::string& {
        auto it = shown.find(id);
        if (it == shown.end()) it = shown.emplace(id, k::display(p, id, k::kMaxQuotedBytes)).first;
        return it->second;
    };
    std::vector<StepText> out;
    out.reserve(result.steps.size());
    for (const auto& s : result.steps) {
        // Braced initialisers run left to right, so the `before` text is already copied into its
        // field when the second show call may grow the map and move its strings.
        StepText t{std::string(s.rule), show(s.before), show(s.after), {}};
        for (const auto& c : s.side_conditions) t.side_conditions.push_back(c.fmt_with_pool(p));
        out.push_back(std::move(t));
    }
    // Stored only when every step is done: an exception halfway leaves the cache empty, and the
    // next call starts again.
    steps_ = std::move(out);
    return *steps_;
}

// Joins the steps one per line with no trailing newline, numbered from 1, each followed by its
// side conditions in brackets. A rule r with condition c reads "step 1: r applied to a → b  [c]".
// An empty log gives "(no steps)", so the text is never empty.
const std::string& DerivedResultRecord::derivation() const {
    if (derivation_) return *derivation_;
    const auto& st = steps();
    std::string out;
    if (st.empty()) out = "(no steps)";
    for (std::size_t i = 0; i < st.size(); ++i) {
        if (i > 0) out += '\n';
        out += fmt::format("step {}: {} applied to {} \u2192 {}", i + 1, st[i].rule, st[i].before, st[i].after);
        for (const auto& c : st[i].side_conditions) out += fmt::format("  [{}]", c);
    }
    derivation_ = std::move(out);
    return *derivation_;
}

namespace {

PyDerivedResult* as_dr(PyObject* o) { return reinterpret_cast<PyDerivedResult*>(o); }

void dr_dealloc(PyObject* self) {
    // The record is owned by this object alone and holds the reference to the pool, so deleting it
    // also gives that reference up. It must go before the instance memory does.
    delete as_dr(self)->record;
    free_instance(self);
}

PyObject* dr_value(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        // This getter needs just the id and the pool pointer, not the nodes, so it takes the
        // result's borrow without the pool's.
        SharedBorrow b(as_dr(self)->borrow);
        if (!b) return nullptr;
        const DerivedResultRecord& r = *as_dr(self)->record;
        return make_expr(r.pool.get(), r.value);
    });
}

// f(record) with the result's borrow and its pool's borrow held shared, as
// every reader of the texts and nodes needs; nothing, with the borrow's
// error set, when either is held exclusively.
template <class F>
auto read_record(PyObject* self, F&& f) -> std::optional<decltype(f(std::declval<const DerivedResultRecord&>()))> {
    SharedBorrow b(as_dr(self)->borrow);
    if (!b) return std::nullopt;
    const DerivedResultRecord& r = *as_dr(self)->record;
    SharedBorrow pb(borrow_of(r.pool.get()));
    if (!pb) return std::nullopt;
    return f(r);
}

PyObject* dr_derivation(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        // A refused borrow gives an empty optional and a failed conversion gives a null inside it;
        // value_or turns both into the null return that tells Python an error is set.
        return read_record(self, [](const DerivedResultRecord& r) { return str_of(r.derivation()); }).value_or(nullptr);
    });
}

PyObject* dr_steps(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        return read_record(self, [](const DerivedResultRecord& r) {
            // Builds a new list of new dicts on each read, so a caller who edits them leaves the
            // cached texts as they were.
            return list_of(r.steps(), [](const StepText& s) -> PyObject* {
                Ref d = Ref::steal(PyDict_New());
                if (!d || !dict_set(d.get(), "rule", str_of(s.rule)) || !dict_set(d.get(), "before", str_of(s.before)) ||
                    !dict_set(d.get(), "after", str_of(s.after)) ||
                    !dict_set(d.get(), "side_conditions", list_of(s.side_conditions, str_of)))
                    return nullptr;
                return d.release();
            });
        }).value_or(nullptr);
    });
}

PyObject* dr_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        return read_record(self, [](const DerivedResultRecord& r) {
                   return str_of(fmt::format("DerivedResult(value={})", k::display(core_pool(r.pool.get()), r.value)));
               })
            .value_or(nullptr);
    });
}

// Truth is that of the value's node, not of whether the log has steps. The fallback is -1, which
// is how a truth slot reports an error.
int dr_bool(PyObject* self) {
    return guard_int([&]() -> int {
        return read_record(self, [](const DerivedResultRecord& r) -> int {
                   return expr_truth(core_pool(r.pool.get()).node(r.value)) ? 1 : 0;
               })
            .value_or(-1);
    });
}

// Equality by pool object identity and value id, never an exception of its own.
bool dr_equals(PyObject* self, PyObject* other) {
    const DerivedResultRecord& r = *as_dr(self)->record;
    if (is_derived_result(other)) {
        const DerivedResultRecord& o = *as_dr(other)->record;
        // Ids mean something only within one pool, so the pool pointers must match too. Two
        // results that reached the same node by different steps are equal.
        return o.pool.get() == r.pool.get() && o.value == r.value;
    }
    if (is_expr(other)) {
        auto* e = reinterpret_cast<PyExpr*>(other);
        return e->pool == r.pool.get() && e->id == r.value;
    }
    return false;
}

// Other operand types get a plain False for ==, not NotImplemented. Orderings are declined, so
// Python raises TypeError for them unless the other operand handles them.
PyObject* dr_richcompare(PyObject* self, PyObject* other, int op) {
    return guard([&]() -> PyObject* {
        if (op == Py_EQ) {
            SharedBorrow b(as_dr(self)->borrow);
            if (!b) return nullptr;
            return boolean(dr_equals(self, other)).release();
        }
        if (op == Py_NE) {
            // Goes back through Python's own comparison, so != is the negation of ==. That call
            // treats identical objects as equal without entering the Py_EQ branch.
            int eq = PyObject_RichCompareBool(self, other, Py_EQ);
            if (eq < 0) return nullptr;
            return boolean(eq == 0).release();
        }
        return not_implemented().release();
    });
}

// Null setters make all four attributes read-only; the all-null entry ends the table.
PyGetSetDef dr_getset[] = {
    {"value", dr_value, nullptr, nullptr, nullptr},
    {"derivation", dr_derivation, nullptr, nullptr, nullptr},
    {"steps", dr_steps, nullptr, nullptr, nullptr},
    {"certificate", derived_result_certificate, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// False means `o` is of another type and `out` is untouched, so it is not an error and sets no
// exception.
bool read_value(PyObject* o, ExprRef& out) {
    if (!is_derived_result(o)) return false;
    const DerivedResultRecord& r = *as_dr(o)->record;
    out = ExprRef{r.pool, r.value};
    return true;
}

ClassSpec dr_spec() {
    ClassSpec s;
    s.name = "DerivedResult";
    s.basicsize = sizeof(PyDerivedResult);
    s.slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(dr_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(dr_repr)},
        {Py_nb_bool, reinterpret_cast<void*>(dr_bool)},
        {Py_tp_richcompare, reinterpret_cast<void*>(dr_richcompare)},
        {Py_tp_getset, dr_getset},
    };
    // subs reads a result's value through this once the class exists.
    set_derived_result_reader(read_value);
    return s;
}

LazyClass g_dr_class(dr_spec);

}  // namespace

PyTypeObject* derived_result_type() { return g_dr_class.get(); }

PyObject* wrap_derived_result(DerivedResultRecord record) {
    PyDerivedResult* o = alloc_instance<PyDerivedResult>(derived_result_type());
    if (o == nullptr) return nullptr;
    // The record moves to the heap because the Python object holds just a pointer to it, which
    // dr_dealloc deletes.
    o->record = new DerivedResultRecord(std::move(record));
    o->borrow = BorrowFlag{};
    return reinterpret_cast<PyObject*>(o);
}

// Takes its own reference to the borrowed `pool`. Null means from_core was refused the pool's
// borrow and has left the Python error set.
PyObject* make_derived_result(k::DerivedResult result, PyObject* pool, lean::LeanClaims claims) {
    auto rec = DerivedResultRecord::from_core(std::move(result), Ref::borrow(pool), claims);
    if (!rec) return nullptr;
    return wrap_derived_result(std::move(*rec));
}

}  // namespace quenlith::py
