#pragma once

// What each name of the module does, in one text: its docstring, shown by
// help() and copied into docs/reference.md. The texts are kept in
// scripts/reference_descriptions.py and compiled in at build time; the
// bindings hold only the text signature lines. The public methods and
// properties of a class have theirs under "Class.member".

#include "api/python.hpp"

#include <string_view>

namespace quenlith::py {

// The docstring body of a name of the module, or null for a name that has
// none (the test module's own names).
const char* description(std::string_view name);

// Gives a module function's record its body: the record holds the text
// signature line and "\n--\n\n" only, and afterwards points to that line
// followed by the function's description. Done once per record; a record
// with a body of its own, or a function without a description, is a panic.
void describe_function(PyMethodDef* def);

// Gives the public methods and properties of the class `class_name` their
// descriptions ("Matrix.det"), the same way: a method record holds its text
// signature line or nothing, a property record no text. Either array may be
// null. Done once per record; a record with a text of its own, or a public
// member without a description, is a panic. Names beginning with "_" keep
// their records as they are.
void describe_members(std::string_view class_name, PyMethodDef* methods, PyGetSetDef* getset);

}  // namespace quenlith::py
