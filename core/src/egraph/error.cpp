#include "egraph/error.hpp"

#include <fmt/format.h>

namespace quenlith::egraph {

std::string EngineError::display() const {
    const char* what = "syntax error";
    switch (kind) {
        case Kind::Syntax: what = "syntax error"; break;
        case Kind::Type: what = "type error"; break;
        case Kind::Name: what = "name error"; break;
        case Kind::Limit: what = "limit exceeded"; break;
    }
    return fmt::format("e-graph program, line {}: {}: {}", line, what, detail);
}

}  // namespace quenlith::egraph
