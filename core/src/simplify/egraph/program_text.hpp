#pragma once

#include <string>
#include <string_view>

#include "simplify/egraph/egraph_config.hpp"

namespace quenlith::simplify {

// The engine program that saturates `term` under the rule groups and
// schedule of `config` and extracts the cheapest equal term. The engine's
// variables carry no domain, so log(exp(x)) -> x is written only when the
// caller has found every exp argument of the term real.
std::string egraph_program_text(std::string_view term, const EgraphConfig& config, bool log_of_exp_sound = true);

}  // namespace quenlith::simplify
