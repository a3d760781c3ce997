#include "pattern/noncommutative_rules.hpp"

#include <array>
#include <memory>
#include <string>

namespace quenlith::pattern {

using kernel::Domain;
using kernel::Mul;
using kernel::Symbol;

ExprId imag_unit_symbol(const ExprPool& pool) { return pool.symbol("ImagUnit", Domain::Complex); }

namespace {

// The two factors of a product of exactly two symbols, in stored order.
const Symbol* two_symbol_factors(ExprId id, const ExprPool& pool, ExprId& f0, ExprId& f1, const Symbol*& second) {
    const auto* m = std::get_if<Mul>(&pool.node(id));
    if (m == nullptr || m->factors.size() != 2) return nullptr;
    const auto* s0 = std::get_if<Symbol>(&pool.node(m->factors[0]));
    const auto* s1 = std::get_if<Symbol>(&pool.node(m->factors[1]));
    if (s0 == nullptr || s1 == nullptr) return nullptr;
    f0 = m->factors[0];
    f1 = m->factors[1];
    second = s1;
    return s0;
}

// A generator that squares to 1 raised to an integer power n >= 2: the
// default rules collect g·g into g^2 before a table rule sees the product.
// g^n is 1 for even n and g for odd n.
std::optional<ExprId> involution_power(ExprId id, const ExprPool& pool, bool (*is_generator)(const Symbol&)) {
    const auto* p = std::get_if<kernel::Pow>(&pool.node(id));
    if (p == nullptr) return std::nullopt;
    const auto* s = std::get_if<Symbol>(&pool.node(p->base));
    const auto* n = std::get_if<kernel::Integer>(&pool.node(p->exp));
    if (s == nullptr || n == nullptr || s->commutative || n->value < 2 || !is_generator(*s)) return std::nullopt;
    return mpz_even_p(n->value.get_mpz_t()) ? pool.integer(1) : p->base;
}

bool is_pauli(const Symbol& s) { return s.name == "sx" || s.name == "sy" || s.name == "sz"; }
bool is_clifford(const Symbol& s) { return s.name == "cliff_e1" || s.name == "cliff_e2"; }

int pauli_index(const std::string& name) {
    if (name == "sx") return 0;
    if (name == "sy") return 1;
    if (name == "sz") return 2;
    return -1;
}

}  // namespace

std::optional<simplify::Rewrite> PauliAlgebra::apply(ExprId id, const ExprPool& pool) const {
    ExprId f0, f1;
    const Symbol* s1 = nullptr;
    const Symbol* s0 = two_symbol_factors(id, pool, f0, f1, s1);
    if (s0 == nullptr) {
        if (auto r = involution_power(id, pool, is_pauli)) return simplify::fired(name(), id, *r);
        return std::nullopt;
    }
    // The generators the table writes are always the non-commutative Complex
    // ones, whatever symbols of the same name the product holds.
    ExprId i = imag_unit_symbol(pool);
    ExprId minus_one = pool.integer(-1);
    std::array<ExprId, 3> s = {pool.intern(Symbol{"sx", Domain::Complex, false}),
                               pool.intern(Symbol{"sy", Domain::Complex, false}),
                               pool.intern(Symbol{"sz", Domain::Complex, false})};
    int a = pauli_index(s0->name), b = pauli_index(s1->name);
    if (a < 0 || b < 0) return std::nullopt;
    ExprId result;
    if (a == b) {
        result = pool.integer(1);
    } else {
        // sa·sb = ±i·sc for the third index c, + when (a, b) is cyclic.
        int c = 3 - a - b;
        bool cyclic = (b - a + 3) % 3 == 1;
        result = cyclic ? pool.mul({i, s[c]}) : pool.mul({minus_one, i, s[c]});
    }
    return simplify::fired(name(), id, result);
}

std::optional<simplify::Rewrite> CliffordOrthogonal::apply(ExprId id, const ExprPool& pool) const {
    ExprId f0, f1;
    const Symbol* s1 = nullptr;
    const Symbol* s0 = two_symbol_factors(id, pool, f0, f1, s1);
    if (s0 == nullptr) {
        if (auto r = involution_power(id, pool, is_clifford)) return simplify::fired(name(), id, *r);
        return std::nullopt;
    }
    if (s0->name.size() != 8 || s1->name.size() != 8) return std::nullopt;
    bool e1_first = s0->name == "cliff_e1", e2_first = s0->name == "cliff_e2";
    bool e1_second = s1->name == "cliff_e1", e2_second = s1->name == "cliff_e2";
    ExprId result;
    if ((e1_first && e1_second) || (e2_first && e2_second)) {
        result = pool.integer(1);
    } else if (e1_first && e2_second) {
        result = pool.mul({pool.integer(-1), f1, f0});
    } else {
        return std::nullopt;
    }
    return simplify::fired(name(), id, result);
}

simplify::RuleList pauli_rules() {
    simplify::RuleList list;
    list.push_back(std::make_unique<PauliAlgebra>());
    return list;
}

simplify::RuleList clifford_orthogonal_rules() {
    simplify::RuleList list;
    list.push_back(std::make_unique<CliffordOrthogonal>());
    return list;
}

}  // namespace quenlith::pattern
