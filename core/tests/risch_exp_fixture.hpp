#pragma once

// A pool with the integration variable x and expressions read from text,
// shared by the exponential-case tests.

#include <gtest/gtest.h>

#include <string>

#include "integrate/rule_table.hpp"
#include "kernel/pool.hpp"
#include "parse/parser.hpp"

namespace quenlith::test_support {

struct RischExpPool {
    kernel::ExprPool p;
    parse::VarMap vars;
    kernel::ExprId x = e("x");

    kernel::ExprId e(const std::string& s) {
        auto r = parse::parse(s, p, vars);
        if (!r) {
            ADD_FAILURE() << "cannot parse " << s;
            return p.integer(0);
        }
        return *r;
    }
    std::string show(kernel::ExprId id) const { return integrate::fmt_plain(p, id); }
};

}  // namespace quenlith::test_support
