#pragma once

#include <string>
#include <string_view>

#include "simplify/egraph/egraph_config.hpp"

namespace quenlith::simplify {

// The engine program that saturates `term` under the rule groups and
// schedule of `config` and extracts the cheapest equal term.
std::string egraph_program_text(std::string_view term, const EgraphConfig& config);

}  // namespace quenlith::simplify
