#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/error.hpp"

namespace quenlith::egraph {

// The cheapest term of every class by AST size: each node costs one plus the
// costs of its datatype children. Among nodes of equal cost the smaller node
// wins (constructor declaration order, then fields), so the choice depends on
// nothing but the e-graph's contents.
class Extractor {
public:
    // Needs a rebuilt e-graph.
    explicit Extractor(const EGraph& g);
    // Cost of the best term of the class (saturating), nothing when the class
    // has no finite term.
    std::optional<std::uint64_t> cost(ClassId c) const;
    // The best term as text, "(Ctor field ...)" with strings quoted; fails
    // when the term would be larger than `max_size` nodes.
    std::expected<std::string, EngineError> text(ClassId c, std::uint64_t max_size) const;

private:
    const EGraph& g_;
    std::vector<std::uint64_t> cost_;
    std::vector<ENode> best_;
    std::vector<bool> done_;
};

}  // namespace quenlith::egraph
