#pragma once

// Conversions between Python values and kernel values shared by the
// bindings. Every failure is left as the pending Python exception.

#include "api/python.hpp"

#include <gmpxx.h>

#include <optional>
#include <string_view>
#include <vector>

#include "expr.hpp"

namespace quenlith::py {

// An operand of an Expr operator turned into an id of `pool`.
struct Coerced {
    enum Status { Ok, NotConvertible, Error } status;
    kernel::ExprId id = 0;
};
// Expr of the same pool, a 64-bit integer, any int, an exact rational
// (rational_operand), anything float() accepts (at 53 bits), in that order;
// an Expr of another pool is PoolError.
Coerced coerce_operand(PyObject* pool, PyObject* operand);

// The exact node of a numbers.Rational whose numerator and denominator are
// ints (a fractions.Fraction): an Integer node for denominator 1, else a
// Rational node. NotConvertible for any other object.
Coerced rational_operand(PyObject* pool, PyObject* operand);

// The Integer node of an int of any size, or of any object whose str is a
// decimal integer text; OverflowError "integer literal out of range or
// invalid: {}" otherwise.
std::optional<kernel::ExprId> py_int_to_integer_node(PyObject* pool, PyObject* o);

// The exact value of a Python int (through base 16, so that no digit limit
// of decimal conversion applies).
std::optional<mpz_class> py_int_to_mpz(PyObject* o);
// An integer argument of any size (an int, or an object with __index__);
// nothing, with the argument's TypeError, for any other object.
std::optional<mpz_class> arg_int(PyObject* o, const char* name);
// A Python int of the value.
PyObject* mpz_to_py(const mpz_class& v);

// Decimal integer text: leading ASCII blanks and one sign, then digits with
// blanks and '_' allowed between them.
std::optional<mpz_class> parse_decimal_integer(std::string_view text);

std::optional<mpq_class> py_to_rational(PyObject* o);
PyObject* rational_to_py(const mpq_class& q);
// The values of a sequence or an iterator, each read by py_to_rational;
// any other object (a str, bytes, a dict, a set) is the TypeError of the
// argument `name`.
std::optional<std::vector<mpq_class>> py_list_to_rationals(PyObject* o, const char* name);

// 1 when o is a fractions.Fraction whose denominator is not 1, with its
// numerator's and denominator's decimal texts (cut at the quoting bound) in
// num and den; 0 for any other object; -1 with the error set.
int non_integral_fraction(PyObject* o, std::string& num, std::string& den);

// The str() of an object as UTF-8; nothing with the error pending.
std::optional<std::string> py_str(PyObject* o);
// The truth value of an expression, the same for an Expr and a
// DerivedResult's value: false exactly for a number equal to zero (a NaN
// float is true), true for every other node.
bool expr_truth(const kernel::ExprData& d);
// The text a number argument is read from: an expression's text cut at the
// quoting bound (an integer's digits whole), any other object's str().
std::optional<std::string> literal_text(PyObject* o);

}  // namespace quenlith::py
