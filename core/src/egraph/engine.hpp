#pragma once

#include "base/hash_map.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/error.hpp"
#include "egraph/rule.hpp"
#include "egraph/runner.hpp"
#include "egraph/sexpr.hpp"

namespace quenlith::egraph {

// Default bound on the e-nodes of one e-graph: saturation stops there, so a
// rule set that keeps growing the graph cannot exhaust memory.
inline constexpr std::size_t kDefaultNodeCap = 300'000;
// Largest term (in nodes) that extraction writes out; the node cap bounds it
// too, since a small e-graph can stand for a tree exponentially larger.
inline constexpr std::uint64_t kMaxExtractedSize = 10'000'000;

struct EngineOptions {
    std::size_t node_cap = kDefaultNodeCap;
};

// An e-graph driven by a program text. Accepted forms:
//   (datatype NAME (CTOR SORT ...) ...)   sorts: i64, String, a datatype
//   (ruleset NAME)
//   (rewrite LHS RHS :ruleset NAME)
//   (rule (FACT ...) ((union A B) ...) :ruleset NAME)  fact: (= VAR PAT) or PAT
//   (let NAME TERM)
//   (run NAME COUNT)
//   (extract TERM)                        outputs the cheapest equal term
//   (set-option iteration_limit N)        total iterations over all runs
// with `;` comments. Pattern variables are identifiers that name no
// constructor; action terms may use the i64 primitives + and *, and a match
// whose primitive overflows does not fire.
class Engine {
public:
    Engine() = default;
    explicit Engine(EngineOptions opts) : opts_(opts) {}

    // Runs every command in order. On success, the texts the commands output;
    // on failure, the error of the first failing command.
    std::expected<std::vector<std::string>, EngineError> run_program(std::string_view text);

    const EGraph& egraph() const { return g_; }
    // One report per executed run command, in order.
    const std::vector<RunReport>& run_reports() const { return reports_; }
    std::uint64_t total_iterations() const { return total_iterations_; }

private:
    struct Ruleset {
        std::string name;
        std::vector<Rule> rules;
    };
    struct Value {
        Sort sort;
        std::uint64_t word;
    };

    using Result = std::expected<void, EngineError>;
    Result command(const SexprArena& a, std::uint32_t s, std::vector<std::string>& out);
    Result cmd_datatype(const SexprArena& a, std::uint32_t s);
    Result cmd_ruleset(const SexprArena& a, std::uint32_t s);
    Result cmd_rewrite(const SexprArena& a, std::uint32_t s);
    Result cmd_rule(const SexprArena& a, std::uint32_t s);
    Result cmd_let(const SexprArena& a, std::uint32_t s);
    Result cmd_run(const SexprArena& a, std::uint32_t s);
    Result cmd_extract(const SexprArena& a, std::uint32_t s, std::vector<std::string>& out);
    Result cmd_set_option(const SexprArena& a, std::uint32_t s);

    // Evaluates a ground term (constructors, literals, primitives, global
    // names) into the e-graph without native recursion.
    std::expected<Value, EngineError> eval_ground(const SexprArena& a, std::uint32_t s);
    // The ruleset named by a trailing ":ruleset NAME" in kids[from...].
    std::expected<std::uint32_t, EngineError> ruleset_option(const SexprArena& a, std::uint32_t s,
                                                             std::size_t from);

    EngineOptions opts_;
    EGraph g_;
    std::vector<Ruleset> rulesets_;
    SafeHashMap<std::string, std::uint32_t> ruleset_index_;
    SafeHashMap<std::string, Value> globals_;
    std::optional<std::uint64_t> iteration_limit_;
    std::uint64_t total_iterations_ = 0;
    std::vector<RunReport> reports_;
    // Set once a run stops at the cap: later runs do not search again.
    bool capped_ = false;
};

}  // namespace quenlith::egraph
