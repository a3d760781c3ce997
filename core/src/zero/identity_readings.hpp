#pragma once

// How the function atoms of one zero decision read under the identities of
// exp, the trigonometric and hyperbolic functions, log and gamma, and the
// atoms of the identities those readings are made of, each kept once.

#include <gmpxx.h>

#include "base/hash_map.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quenlith::zero::detail {

// How a function atom reads under the identities: exp(u) = prod E^n, sin,
// cos and tan of u = sum n·θ through sin θ and cos θ, sinh, cosh and tanh
// through exp(u), log of a positive rational as sum e·log(p), and gamma(v + n)
// as gamma(v) times the n factors from v up (or over those below v, n < 0),
// with a the atom gamma(v) and power_of the canonical v. A part with
// `is_power` is power_of^n, for exp(n·log(power_of)).
struct Identity {
    enum class Kind : std::uint8_t { Exp, Sinh, Cosh, Tanh, Sin, Cos, Tan, Log, Gamma };
    // n·mono/den of the argument, or e·log(p) with a the atom of log(p).
    struct Part {
        std::int64_t n = 1;
        std::vector<kernel::ExprId> mono;
        std::uint32_t den = 1;
        kernel::ExprId a = 0;
        bool is_power = false;
        kernel::ExprId power_of = 0;
        // A term i·n·real/den of an exp, which may read as cos + i·sin of
        // n·real/den, or of sin or cos, which reads through exp(n·real/den).
        bool imaginary = false;
        std::vector<kernel::ExprId> real;
        // A term that is q quarter turns, q in 0..3 (an integer multiple of
        // acos(0), acos(-1), asin(1) or asin(-1)), in place of mono: the
        // sine and cosine of a trigonometric one are 0 or ±1, and one times
        // i of an exp is the factor i^q. -1: none.
        int quarter = -1;
        // A term that is the rational multiple turn/turn_den of pi that is
        // no whole quarter turn, in place of mono: read through the unit
        // root w = e^(i·pi/turn_den), whose minimal polynomial ties its
        // powers, so that sin(pi/4)^2 is 1/2. exp of i times it is w^turn
        // (in lowest terms); its sine and cosine are sums of powers of w
        // (turn_den even, so that i is a power of w). 0: none.
        std::int64_t turn = 0;
        std::uint32_t turn_den = 0;
    };
    Kind kind = Kind::Exp;
    std::vector<Part> parts;
};

class IdentityReadings {
public:
    // The reading of a function atom, made by `build()` when first asked;
    // nullptr where none applies.
    template <class Build>
    const Identity* of(kernel::ExprId atom, Build&& build) {
        auto it = readings_.find(atom);
        if (it == readings_.end()) it = readings_.emplace(atom, build()).first;
        return it->second ? &*it->second : nullptr;
    }
    // The atom of exp, sin or cos of mono/den (the key), of log of an
    // integer, and of gamma of terms plus a shift, made by `make()` when
    // first asked.
    template <class Make>
    kernel::ExprId function_atom(std::vector<std::uint32_t> key, Make&& make) {
        return find_or_make(function_atoms_, std::move(key), make);
    }
    template <class Make>
    kernel::ExprId log_atom(const mpz_class& m, Make&& make) {
        return find_or_make(log_atoms_, m, make);
    }
    template <class Make>
    kernel::ExprId gamma_atom(std::pair<std::vector<kernel::ExprId>, mpq_class> key, Make&& make) {
        return find_or_make(gamma_atoms_, std::move(key), make);
    }

    // Whether the normal form of the decision under way read an atom
    // through its identity.
    bool used() const { return used_; }
    void set_used(bool used) { used_ = used; }
    // Arguments of function atoms read in a normal form of their own, one
    // inside another.
    int nested() const { return nested_; }
    void enter_nested() { ++nested_; }
    void leave_nested() { --nested_; }

private:
    template <class Map, class Key, class Make>
    static kernel::ExprId find_or_make(Map& map, Key key, Make& make) {
        if (auto it = map.find(key); it != map.end()) return it->second;
        // `make` may make other atoms of the same map first.
        const kernel::ExprId id = make(key);
        map.emplace(std::move(key), id);
        return id;
    }

    SafeNodeHashMap<kernel::ExprId, std::optional<Identity>> readings_;  // function atom -> its reading
    SafeHashMap<std::vector<std::uint32_t>, kernel::ExprId> function_atoms_;
    std::map<mpz_class, kernel::ExprId> log_atoms_;
    std::map<std::pair<std::vector<kernel::ExprId>, mpq_class>, kernel::ExprId> gamma_atoms_;
    bool used_ = false;
    int nested_ = 0;
};

}  // namespace quenlith::zero::detail
