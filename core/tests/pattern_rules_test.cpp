/*
 * Applies rewrite rules directly to expressions, without a simplifier around them. The Pauli and
 * Clifford results are checked by evaluating the input and the rewritten product as 2x2 matrices,
 * which tests the rules against arithmetic instead of a second copy of their table. Exact shapes
 * are compared separately, since different expressions can have equal matrices. The last test
 * covers a general pattern rule, the step it records and the cases it declines.
 */
#include <gtest/gtest.h>

#include <array>
#include <complex>

#include "kernel/views.hpp"
#include "pattern/noncommutative_rules.hpp"
#include "pattern/pattern_rule.hpp"

using namespace quenlith::kernel;
namespace pat = quenlith::pattern;

namespace {

using C = std::complex<double>;
using M2 = std::array<C, 4>;  // row-major 2x2

// Entry (r, c) is stored at 2r + c, and a is the left factor. For sx·sy this gives {i, 0, 0, -i},
// which is i·sz.
M2 mat_mul(const M2& a, const M2& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}

// Evaluates a product of generators, ImagUnit and integers as a 2x2 matrix,
// with the generators given by `gen` (name -> matrix).
M2 eval(const ExprPool& p, ExprId e, const std::map<std::string, M2>& gen) {
    const ExprData& d = p.node(e);
    if (const auto* i = std::get_if<Integer>(&d)) {
        // A scalar becomes a multiple of the identity, so it can be multiplied in like a
        // generator.
        double v = i->value.get_d();
        return {v, 0, 0, v};
    }
    if (const auto* s = std::get_if<Symbol>(&d)) {
        // ImagUnit is handled before the lookup because the generator maps do not hold it, and
        // at() throws on an absent name.
        if (s->name == "ImagUnit") return {C(0, 1), 0, 0, C(0, 1)};
        return gen.at(s->name);
    }
    const auto& m = std::get<Mul>(d);
    M2 r{1, 0, 0, 1};
    // The running product stays on the left to keep the stored factor order; reversing it would
    // turn sx·sy into sy·sx and flip the sign.
    for (ExprId f : m.factors) r = mat_mul(r, eval(p, f, gen));
    return r;
}

const std::map<std::string, M2> kPauli = {
    {"sx", {0, 1, 1, 0}}, {"sy", {0, C(0, -1), C(0, 1), 0}}, {"sz", {1, 0, 0, -1}}};
// A faithful real representation of two orthogonal generators squaring to 1.
const std::map<std::string, M2> kClifford = {{"cliff_e1", {0, 1, 1, 0}}, {"cliff_e2", {1, 0, 0, -1}}};

// The false flag makes the symbol non-commutative, so a product keeps its written order. Interning
// the same name again gives the same id, which the id comparisons below rely on.
ExprId nc(const ExprPool& p, const std::string& name) { return p.intern(Symbol{name, Domain::Complex, false}); }

}  // namespace

TEST(NoncommutativeRules, PauliTableMultipliesLikeTheMatrices) {
    ExprPool p;
    pat::PauliAlgebra rule;
    for (const char* a : {"sx", "sy", "sz"}) {
        for (const char* b : {"sx", "sy", "sz"}) {
            ExprId e = p.mul({nc(p, a), nc(p, b)});
            auto r = rule.apply(e, p);
            ASSERT_TRUE(r) << a << b;
            ASSERT_EQ(r->steps.size(), 1u);
            EXPECT_EQ(r->steps[0].rule, "pauli_algebra");
            EXPECT_EQ(r->steps[0].before, e);
            EXPECT_EQ(r->steps[0].after, r->id);
            // The entries are small whole numbers or multiples of i, so the arithmetic is exact
            // and needs no tolerance.
            EXPECT_EQ(eval(p, r->id, kPauli), eval(p, e, kPauli)) << a << b;
        }
    }
    // The Part's shapes: sx·sy = ImagUnit·sz, sy·sx = -1·ImagUnit·sz.
    ExprId i = pat::imag_unit_symbol(p);
    EXPECT_EQ(rule.apply(p.mul({nc(p, "sx"), nc(p, "sy")}), p)->id, p.mul({i, nc(p, "sz")}));
    EXPECT_EQ(rule.apply(p.mul({nc(p, "sy"), nc(p, "sx")}), p)->id, p.mul({p.integer(-1), i, nc(p, "sz")}));
    EXPECT_EQ(rule.apply(p.mul({nc(p, "sz"), nc(p, "sx")}), p)->id, p.mul({i, nc(p, "sy")}));
    // The rule's imaginary unit is a symbol of its own, distinct from the pool's built-in
    // constant.
    EXPECT_NE(i, p.imaginary_unit());
}

// The rule takes a product of exactly two factors, both named sx, sy or sz. A third generator, a
// leading integer, an unknown name, a sum or a lone symbol each makes it decline.
TEST(NoncommutativeRules, PauliDeclines) {
    ExprPool p;
    pat::PauliAlgebra rule;
    ExprId sx = nc(p, "sx"), sy = nc(p, "sy"), sz = nc(p, "sz");
    for (ExprId e : {p.mul({sx, sy, sz}), p.mul({p.integer(2), sx, sy}), p.mul({sx, nc(p, "sw")}),
                     p.mul({sx, p.integer(2)}), p.add({sx, sy}), sx})
        EXPECT_FALSE(rule.apply(e, p));
}

TEST(NoncommutativeRules, PauliOnCommutativeSymbolsUsesStoredOrder) {
    ExprPool p;
    pat::PauliAlgebra rule;
    // Made sy first, so the sorted product is sy·sx whatever order it was written in.
    ExprId sy = p.symbol("sy", Domain::Real), sx = p.symbol("sx", Domain::Real);
    ExprId e = p.mul({sx, sy});
    ASSERT_EQ(std::get<Mul>(p.node(e)).factors[0], sy);
    auto r = rule.apply(e, p);
    ASSERT_TRUE(r);
    // The sign follows the stored order sy·sx, and the resulting sz is the non-commutative symbol
    // even though the inputs commute.
    EXPECT_EQ(r->id, p.mul({p.integer(-1), pat::imag_unit_symbol(p), nc(p, "sz")}));
}

TEST(NoncommutativeRules, CliffordOrthogonal) {
    ExprPool p;
    pat::CliffordOrthogonal rule;
    ExprId e1 = nc(p, "cliff_e1"), e2 = nc(p, "cliff_e2");
    for (auto [f, g] : {std::pair{e1, e1}, std::pair{e2, e2}, std::pair{e1, e2}}) {
        ExprId e = p.mul({f, g});
        auto r = rule.apply(e, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->steps.at(0).rule, "clifford_orthogonal");
        EXPECT_EQ(eval(p, r->id, kClifford), eval(p, e, kClifford));
    }
    EXPECT_EQ(rule.apply(p.mul({e1, e1}), p)->id, p.integer(1));
    // Only e1·e2 is reordered; e2·e1 is declined below. If both were rewritten, the two forms
    // would turn into each other without end.
    EXPECT_EQ(rule.apply(p.mul({e1, e2}), p)->id, p.mul({p.integer(-1), e2, e1}));
    for (ExprId e : {p.mul({e2, e1}), p.mul({e1, nc(p, "cliff_e3")}), p.mul({e1, e2, e1}), p.mul({e1, nc(p, "sx")})})
        EXPECT_FALSE(rule.apply(e, p));
}

TEST(NoncommutativeRules, OneRuleLists) {
    auto pauli = pat::pauli_rules();
    auto cliff = pat::clifford_orthogonal_rules();
    ASSERT_EQ(pauli.size(), 1u);
    ASSERT_EQ(cliff.size(), 1u);
    EXPECT_EQ(pauli[0]->name(), "pauli_algebra");
    EXPECT_EQ(cliff[0]->name(), "clifford_orthogonal");
}

TEST(PatternRuleApply, RewritesOnlyWhatItMatches) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), a = p.symbol("a", Domain::Real);
    // A sum as argument shows that the wildcard a binds a whole subexpression, not just a symbol.
    ExprId x1 = p.add({x, p.integer(1)});
    pat::PatternRule rule("pattern_rule", p.func("f", {a}), p.func("g", {a}));
    auto r = rule.apply(p.func("f", {x1}), p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, p.func("g", {x1}));
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_EQ(r->steps[0].rule, "pattern_rule");
    EXPECT_EQ(r->steps[0].before, p.func("f", {x1}));
    EXPECT_TRUE(r->steps[0].side_conditions.empty());
    EXPECT_FALSE(rule.apply(p.func("g", {x}), p));
    // A rule whose result is the node it was given declines.
    pat::PatternRule same("pattern_rule", p.func("f", {a}), p.func("f", {a}));
    // Declining an unchanged result keeps a rule that matches its own output from being reported
    // as progress again and again.
    EXPECT_FALSE(same.apply(p.func("f", {x}), p));
    auto list = pat::pattern_rule_list({rule, same});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0]->apply(p.func("f", {x}), p));
    EXPECT_FALSE(list[1]->apply(p.func("f", {x}), p));
}
