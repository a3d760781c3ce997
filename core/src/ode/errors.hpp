#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quenlith::ode {

// Error of building and lowering ODE systems.
struct OdeError {
    enum class Kind : std::uint8_t { CountMismatch = 0, NotFirstOrder = 1, Diff = 2 };
    Kind kind;
    std::string message;  // Diff: the differentiation error's text

    static OdeError count_mismatch() { return {Kind::CountMismatch, {}}; }
    static OdeError not_first_order() { return {Kind::NotFirstOrder, {}}; }
    static OdeError diff(std::string m) { return {Kind::Diff, std::move(m)}; }

    std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
    std::string display() const {
        switch (kind) {
            case Kind::CountMismatch: return "variable and RHS count mismatch";
            case Kind::NotFirstOrder: return "ODE is not first-order";
            case Kind::Diff: return "differentiation error: " + message;
        }
        return {};
    }
    bool operator==(const OdeError&) const = default;
};

}  // namespace quenlith::ode
