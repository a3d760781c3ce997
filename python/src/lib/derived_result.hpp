#pragma once

// The DerivedResult class: an expression with the log of rewrite steps that
// produced it, its texts rendered once at construction.

#include "api/python.hpp"

#include <optional>
#include <string>
#include <vector>

#include "api/ref.hpp"
#include "api/types.hpp"
#include "kernel/derivation.hpp"
#include "kernel/display.hpp"
#include "lean/lean_export.hpp"

namespace quenlith::py {

struct StepText {
    std::string rule;
    std::string before;
    std::string after;
    std::vector<std::string> side_conditions;
};

struct DerivedResultRecord {
    kernel::DerivedResult result;
    // What the log's steps claim: derivatives for diff and diff_forward,
    // antiderivatives for integration, other relations for sums, products
    // and resultants; the Lean certificate states each step as that.
    lean::LeanClaims claims;
    Ref pool;  // the ExprPool object every id lives in
    kernel::ExprId value = 0;
    // The step texts and the derivation text. They are rendered on first
    // use: nodes never change, so the texts are those of construction time,
    // and a long log that nobody reads costs nothing. The caller holds the
    // pool's shared borrow.
    const std::vector<StepText>& steps() const;
    const std::string& derivation() const;

    // Takes over the core result; `pool` is the ExprPool object. Nothing,
    // with the Python error set, when the pool is held exclusively.
    static std::optional<DerivedResultRecord> from_core(kernel::DerivedResult result, Ref pool,
                                                        lean::LeanClaims claims);

private:
    mutable std::optional<std::vector<StepText>> steps_;
    mutable std::optional<std::string> derivation_;
};

struct PyDerivedResult {
    PyObject_HEAD
    DerivedResultRecord* record;  // owned
    BorrowFlag borrow;
};

PyTypeObject* derived_result_type();
inline bool is_derived_result(PyObject* o) { return PyObject_TypeCheck(o, derived_result_type()) != 0; }

// A new DerivedResult object holding the record.
PyObject* wrap_derived_result(DerivedResultRecord record);
// from_core then wrap: what every producer of a DerivedResult returns.
// `pool` is borrowed.
PyObject* make_derived_result(kernel::DerivedResult result, PyObject* pool, lean::LeanClaims claims = {});

}  // namespace quenlith::py
