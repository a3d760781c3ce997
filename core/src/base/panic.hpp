#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quenlith {

// Thrown when an internal invariant is violated. It ends the current call;
// the Python entry guard turns it into the module's panic exception.
class Panic : public std::exception {
public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

[[noreturn]] inline void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace quenlith
