/*
 * Follows an expression through e-graph simplification: the writer turns it into term text, the
 * program text wraps that in rules and a schedule, the engine runs it, the reader parses the
 * extracted term, and post passes finish the folding. Some tests check one stage by itself, others
 * go through simplify_egraph from end to end. The side table filled by the writer has to reach the
 * reader, because generated tokens can be resolved only through it. Program texts are compared
 * byte for byte, while random expressions are compared by numeric value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "egraph/engine.hpp"
#include "simplify/egraph/egraph_simplify.hpp"
#include "simplify/egraph/post_passes.hpp"
#include "simplify/egraph/program_text.hpp"
#include "simplify/egraph/term_cost.hpp"
#include "simplify/egraph/term_reader.hpp"
#include "simplify/egraph/term_writer.hpp"
#include "simplify/egraph/rule_bridge.hpp"
#include "simplify/engine.hpp"
#include "kernel/display.hpp"

using namespace quenlith::kernel;
using namespace quenlith::simplify;

namespace {

// Builds one section heading of the program text, where n is the number of line-drawing characters
// after the title. It differs from heading to heading and has to match the generated text exactly.
std::string bar(std::string_view title, int n) {
    std::string s = "; \u2500\u2500 " + std::string(title) + " ";
    for (int i = 0; i < n; ++i) s += "\u2500";
    return s + "\n";
}

// Must match the generated declaration to the byte, spaces included. Variants also uses its length
// to cut out the start of a program.
const std::string kDatatype =
    "(datatype Expr\n  (Num i64)\n  (Var String)\n  (Add Expr Expr)\n  (Mul Expr Expr)\n  (Pow Expr Expr)\n"
    "  (Sin Expr)\n  (Cos Expr)\n  (Exp Expr)\n  (Log Expr)\n  (Sqrt Expr))\n";

// The last line, which starts with a semicolon, is a comment in the program's own language, but it
// is still part of the compared text.
const std::string kConstFold =
    "(ruleset const-fold)\n"
    "(rule ((= e (Add (Num ?a) (Num ?b))))\n      ((union e (Num (+ ?a ?b))))\n      :ruleset const-fold)\n"
    "(rule ((= e (Mul (Num ?a) (Num ?b))))\n      ((union e (Num (* ?a ?b))))\n      :ruleset const-fold)\n"
    "; integer powers are folded after extraction: the engine's i64 ^ is exclusive-or\n";

// The pool is declared first because x and y are interned from it during construction.
struct Fixture {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    ExprId y = pool.symbol("y", Domain::Real);
    ExprId i(long v) { return pool.integer_i64(v); }
    // Takes decimal digits, for integers that do not fit the 64-bit argument of i.
    ExprId big(const char* dec) { return pool.integer_big(mpz_class(dec)); }
};

// Numeric value of an expression of the term language plus rationals, at
// the given symbol values; NaN where it is undefined.
double eval(const ExprPool& pool, ExprId id, const std::map<ExprId, double>& at) {
    const ExprData& d = pool.node(id);
    switch (tag_of(d)) {
        // A symbol without a given value makes at() throw instead of counting as 0.
        case Tag::Symbol: return at.at(id);
        case Tag::Integer: return std::get<Integer>(d).value.get_d();
        case Tag::Rational: return std::get<Rational>(d).value.get_d();
        case Tag::Add: {
            double s = 0;
            for (ExprId t : std::get<Add>(d).terms) s += eval(pool, t, at);
            return s;
        }
        case Tag::Mul: {
            double s = 1;
            for (ExprId t : std::get<Mul>(d).factors) s *= eval(pool, t, at);
            return s;
        }
        case Tag::Pow: {
            double b = eval(pool, std::get<Pow>(d).base, at), e = eval(pool, std::get<Pow>(d).exp, at);
            // std::pow would return an infinity here. NaN marks the point as undefined, as is done
            // for log and sqrt outside their domains.
            if (b == 0 && e < 0) return NAN;
            return std::pow(b, e);
        }
        case Tag::Func: {
            const auto& f = std::get<Func>(d);
            // Only the first argument is read, which is enough for the five functions known here.
            // Any other name gives NaN.
            double a = eval(pool, f.args.at(0), at);
            if (f.name == "sin") return std::sin(a);
            if (f.name == "cos") return std::cos(a);
            if (f.name == "exp") return std::exp(a);
            // Zero is excluded too, where std::log would give minus infinity.
            if (f.name == "log") return a > 0 ? std::log(a) : NAN;
            if (f.name == "sqrt") return a >= 0 ? std::sqrt(a) : NAN;
            return NAN;
        }
        default: return NAN;
    }
}

}  // namespace

TEST(EgraphProgram, DefaultTextForXPlusZero) {
    Fixture f;
    EgraphSideTable table;
    std::string term = write_egraph_term(f.pool.add({f.x, f.i(0)}), f.pool, table);
    EXPECT_EQ(term, "(Add (Var \"x\") (Num 0))");
    // The full default program. There is no commutativity rule in it, so both orders of a pattern
    // are written out, such as (Add ?x (Num 0)) and (Add (Num 0) ?x). The schedule shrinks and
    // folds constants, explores, then shrinks and folds again, so that what exploration uncovers
    // is still reduced.
    const std::string expected =
        "\n" + kDatatype + "\n" + bar("match-disjoint shrink groups (distinct LHS root symbols)", 16) +
        "(ruleset shrink-add)\n"
        "(rewrite (Add ?x (Num 0)) ?x :ruleset shrink-add)\n"
        "(rewrite (Add (Num 0) ?x) ?x :ruleset shrink-add)\n"
        "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink-add)\n"
        "(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink-add)\n"
        "\n(ruleset shrink-mul)\n"
        "(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink-mul)\n"
        "(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink-mul)\n"
        "(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink-mul)\n"
        "(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink-mul)\n"
        "(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink-mul)\n"
        "(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink-mul)\n"
        "\n(ruleset shrink-pow)\n"
        "(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink-pow)\n"
        "(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink-pow)\n"
        "\n(ruleset explore-trig)\n"
        "(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset explore-trig)\n"
        "(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset explore-trig)\n"
        "(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore-trig)\n"
        "(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore-trig)\n"
        "\n(ruleset explore-log)\n"
        "(rewrite (Exp (Log ?x)) ?x :ruleset explore-log)\n"
        "(rewrite (Log (Exp ?x)) ?x :ruleset explore-log)\n"
        "\n(ruleset explore-mul)\n"
        "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore-mul)\n"
        "\n" +
        bar("constant folding", 58) + kConstFold + "\n" + bar("phased schedule", 59) +
        "(let __expr (Add (Var \"x\") (Num 0)))\n"
        "(run shrink-add 5)\n(run shrink-mul 5)\n(run shrink-pow 5)\n(run const-fold 3)\n"
        "(run explore-trig 3)\n(run explore-log 3)\n(run explore-mul 3)\n"
        "(run shrink-add 5)\n(run shrink-mul 5)\n(run shrink-pow 5)\n(run const-fold 3)\n"
        "(extract __expr)\n\n";
    std::string text = egraph_program_text(term, EgraphConfig{});
    EXPECT_EQ(text, expected);
    // Our engine speaks exactly this text.
    quenlith::egraph::Engine engine;
    // Running the text shows that generator and engine agree on the language, which a comparison
    // of strings alone cannot show.
    auto out = engine.run_program(text);
    ASSERT_TRUE(out) << out.error().display();
    // A program gives one output for each extract command, and this one has a single extract.
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ(out->back(), "(Var \"x\")");
}

// Goes through the configuration switches and checks how each changes the rules, the schedule and
// the options of the program.
TEST(EgraphProgram, Variants) {
    const std::string T = "(Var \"x\")";
    EgraphConfig no_trig;
    no_trig.include_trig_rules = false;
    std::string d = egraph_program_text(T, no_trig);
    // A group that is switched off keeps its ruleset line with an empty body, and only its run
    // command disappears from the schedule.
    EXPECT_NE(d.find("(ruleset explore-trig)\n\n\n(ruleset explore-log)\n"), std::string::npos);
    EXPECT_EQ(d.find("(run explore-trig"), std::string::npos);
    EXPECT_EQ(d.find("(Sin ?x"), std::string::npos);

    EgraphConfig no_log;
    no_log.include_log_exp_rules = false;
    d = egraph_program_text(T, no_log);
    EXPECT_NE(d.find("(ruleset explore-log)\n\n\n(ruleset explore-mul)\n"), std::string::npos);
    EXPECT_EQ(d.find("(run explore-log"), std::string::npos);

    // Without real exp arguments only exp(log(x)) -> x stays in the group.
    d = egraph_program_text(T, EgraphConfig{}, false);
    EXPECT_NE(d.find("(ruleset explore-log)\n(rewrite (Exp (Log ?x)) ?x :ruleset explore-log)\n\n(ruleset explore-mul)\n"),
              std::string::npos);
    EXPECT_EQ(d.find("(Log (Exp ?x))"), std::string::npos);
    // The group still holds one rule, so its run command stays, unlike when include_log_exp_rules
    // is false.
    EXPECT_NE(d.find("(run explore-log 3)\n"), std::string::npos);

    EgraphConfig phased;
    // Without the disjoint schedule, the groups merge into one shrink and one explore ruleset. The
    // iteration counts chosen below differ from each other, so a swapped count would show in the
    // schedule.
    phased.disjoint_schedule = false;
    phased.include_trig_rules = false;
    phased.include_log_exp_rules = false;
    phased.shrink_iters = 7;
    // A count of 0 does not drop the command: the schedule still says (run const-fold 0).
    phased.const_fold_iters = 0;
    phased.explore_iters = 2;
    std::string p = egraph_program_text(T, phased);
    const std::string phased_rules =
        "\n" + bar("shrink ruleset: identity / absorption / cancellation", 21) + "(ruleset shrink)\n" +
        "(rewrite (Add ?x (Num 0)) ?x :ruleset shrink)\n";
    // Compares just the start of the text. The extra 1 in the length is for the leading newline.
    EXPECT_EQ(p.substr(0, 1 + kDatatype.size() + phased_rules.size()), "\n" + kDatatype + phased_rules);
    EXPECT_NE(p.find("(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink)\n\n" +
                     bar("explore ruleset: trig and log/exp identities (default: both enabled)", 6) +
                     "(ruleset explore)\n\n\n(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)\n\n" +
                     bar("constant folding", 58)),
              std::string::npos);
    const std::string schedule = bar("phased schedule", 59) + "(let __expr (Var \"x\"))\n" +
                                 "(run shrink 7)\n(run const-fold 0)\n(run explore 2)\n(run shrink 7)\n"
                                 "(run const-fold 0)\n(extract __expr)\n\n";
    // Compares the end of the text, where shrink and const-fold are repeated after explore.
    EXPECT_EQ(p.substr(p.size() - schedule.size()), schedule);

    EgraphConfig limited;
    limited.iter_limit = 7;
    // The limit has to be set ahead of every run command, and it stands even before the datatype.
    EXPECT_TRUE(egraph_program_text(T, limited).starts_with("\n(set-option iteration_limit 7)\n(datatype Expr\n"));

    // Every variant runs in the engine and keeps a plain variable.
    for (const EgraphConfig& c : {no_trig, no_log, phased, limited}) {
        // Each program declares the datatype Expr and binds __expr, and a second declaration in
        // the same engine is a name error, so every variant gets an engine of its own.
        quenlith::egraph::Engine engine;
        auto out = engine.run_program(egraph_program_text(T, c));
        ASSERT_TRUE(out) << out.error().display();
        EXPECT_EQ(out->back(), T);
    }
}

TEST(EgraphTerm, WriterFoldsSumsAndProtectsLeaves) {
    Fixture f;
    ExprPool& p = f.pool;
    ExprId z = p.symbol("z", Domain::Real);
    EgraphSideTable t;
    // The pool's sum can have many terms, but the language has only a binary Add, so terms are
    // folded to the left: x + y first, then z.
    EXPECT_EQ(write_egraph_term(p.add({f.x, f.y, z}), p, t), "(Add (Add (Var \"x\") (Var \"y\")) (Var \"z\"))");
    EXPECT_EQ(write_egraph_term(p.func("sin", {p.pow(f.x, f.i(-2))}), p, t), "(Sin (Pow (Var \"x\") (Num -2)))");

    // Names that are not identifiers, names two symbols share, and every
    // value the language cannot hold become generated tokens that read back
    // to the very node.
    ExprId weird = p.symbol("x\") (Var \"y", Domain::Real);
    // Has the same name as f.x but another domain, so the text x alone could not tell the two
    // apart once both are in one expression.
    ExprId x_pos = p.symbol("x", Domain::Positive);
    ExprId huge = f.big("1180591620717411303424");  // 2^70
    ExprId neg_huge = f.big("-1180591620717411303424");
    ExprId half = p.rational(1, 2);
    ExprId fl = p.float_(0.25, 53);
    ExprId tan = p.func("tan", {f.x});
    ExprId atan2 = p.func("atan2", {f.x, f.y});
    ExprId pw = p.piecewise({{p.lt(f.x, f.i(0)), f.y}}, f.x);
    // Holds one of each awkward case, including sin without an argument, which the one-argument
    // Sin cannot express.
    ExprId e = p.add({p.mul({weird, x_pos, f.x}), huge, neg_huge, half, fl, tan, atan2, pw, p.func("sin", {})});
    EgraphSideTable table;
    std::string text = write_egraph_term(e, p, table);
    // 2^70 must appear neither written out in full nor, as the next check covers, clamped to the
    // largest 64-bit integer.
    EXPECT_EQ(text.find("1180591620717411303424"), std::string::npos);
    EXPECT_EQ(text.find("9223372036854775807"), std::string::npos);
    // x is shared by two symbols, so no leaf is written by its name.
    for (std::size_t at = text.find("(Var \""); at != std::string::npos; at = text.find("(Var \"", at + 1))
        EXPECT_EQ(text[at + 6], '%') << text;
    for (auto& [name, id] : table) EXPECT_TRUE(name[0] == '%') << name;
    // Eleven nodes need a token: weird, both symbols named x, the two huge integers, 1/2, the
    // float, tan(x), atan2(x, y), the piecewise and the empty sin. The last four are replaced
    // whole, so y, which occurs only inside them, has no entry.
    EXPECT_EQ(table.size(), 11u);
    auto back = read_egraph_term(text, p, &table);
    ASSERT_TRUE(back);
    // Equal ids show that the exact nodes came back, with domains, precision and big values
    // intact.
    EXPECT_EQ(*back, e);

    // A Positive x alone is written by name and comes back as itself.
    EgraphSideTable t2;
    // The name is unambiguous in this expression, so it is used directly. The table still records
    // which symbol it stands for, and without that entry the reader could not restore the Positive
    // domain.
    EXPECT_EQ(write_egraph_term(p.mul({x_pos, x_pos}), p, t2), "(Mul (Var \"x\") (Var \"x\"))");
    EXPECT_EQ(read_egraph_term("(Var \"x\")", p, &t2), x_pos);
    // A Var the table lacks is not accepted.
    EXPECT_EQ(read_egraph_term("(Var \"q\")", p, &t2), std::nullopt);
}

TEST(EgraphTerm, ReaderAcceptsExactlyTheLanguage) {
    Fixture f;
    ExprPool& p = f.pool;
    auto r = read_egraph_term("(Add (Var \"x\") (Add (Var \"y\") (Num 2)))", p);
    ASSERT_TRUE(r);
    // Nested binary sums are read back as one flat sum, the reverse of the writer's fold.
    EXPECT_EQ(*r, p.add({f.x, f.y, f.i(2)}));
    EXPECT_EQ(read_egraph_term("  (Mul (Num -3) (Pow (Sqrt (Var \"x\")) (Log (Num 1))))\n", p),
              p.mul({f.i(-3), p.pow(p.func("sqrt", {f.x}), p.func("log", {f.i(1)}))}));
    // A bare integer is accepted as a term, even with a plus sign.
    EXPECT_EQ(read_egraph_term("+12", p), f.i(12));
    // Covers empty input, unknown and wrongly cased operators, too few and too many arguments, a
    // decimal, an integer past 64 bits and a missing parenthesis. Each is refused as a whole, with
    // no partial term returned.
    for (const char* bad : {"", "()", "(Tan (Num 1))", "(Num 1.5)", "(Num)", "(Add (Num 1))", "(Num 99999999999999999999)",
                            "(Add (Num 1) (Num 2)", "-", "(num 1)", "(Add (Num 1) (Num 2) (Num 3))"})
        EXPECT_EQ(read_egraph_term(bad, p), std::nullopt) << bad;
    // Reading a symbol without a side table gives the Real symbol.
    EXPECT_EQ(read_egraph_term("(Var \"x\")", p), f.x);

    // The parenthesis inside the quoted name must not close the term. The rest comes back without
    // its surrounding blanks.
    auto s = split_first_term("  (Var \"a)\") (Num 1) ");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, "(Var \"a)\")");
    EXPECT_EQ(s->second, "(Num 1)");
    // A term that is never closed gives nullopt rather than the text up to the end.
    EXPECT_EQ(split_first_term("(Var \"x\""), std::nullopt);
    auto atom = split_first_term("12 (Num 1)");
    ASSERT_TRUE(atom);
    EXPECT_EQ(atom->first, "12");
    EXPECT_EQ(atom->second, "(Num 1)");
}

TEST(EgraphTerm, DeepTermsRoundTripWithoutRecursion) {
    // A sum of 20,000 terms is a left fold 20,000 deep.
    Fixture f;
    ExprPool& p = f.pool;
    std::vector<ExprId> terms;
    // The coefficients start at 2 and each symbol is new, so no product has a factor 0 or 1 and no
    // two terms are alike.
    for (int k = 0; k < 20000; ++k) terms.push_back(p.mul({f.i(k + 2), p.symbol("v" + std::to_string(k), Domain::Real)}));
    ExprId e = p.add(terms);
    EgraphSideTable table;
    std::string text = write_egraph_term(e, p, table);
    EXPECT_EQ(read_egraph_term(text, p, &table), e);
    // One node for the sum and three for each term (product, number, symbol), which makes 60001.
    // The sum counts once, although it is written as a chain of binary Adds.
    EXPECT_EQ(egraph_tree_size(e, p), 1u + 20000u * 3u);
}

TEST(EgraphTerm, CountsDistinctNodes) {
    Fixture f;
    ExprPool& p = f.pool;
    ExprId xx = p.mul({f.x, f.x});
    quenlith::SafeHashSet<ExprId> seen;
    count_dag_nodes(p.add({xx, xx}), p, seen);
    // The sum, x*x and x. The second use of xx and the second factor x add nothing.
    EXPECT_EQ(seen.size(), 3u);
    // count_dag_nodes adds to the set it is given, so the set is emptied before the next count.
    seen.clear();
    count_dag_nodes(p.piecewise({{p.lt(f.x, f.i(0)), f.y}}, p.big_o(f.x)), p, seen);
    EXPECT_EQ(seen.size(), 6u);  // piecewise, lt, x, 0, y, O(x)
}

TEST(EgraphCost, Measures) {
    const double two[] = {2.0, 3.0};
    const double none[] = {0.0};
    // The children cost 2 + 3 = 5, so Pow itself adds 3.
    EXPECT_DOUBLE_EQ(OpWeightedCost::cost("Pow", two), 8.0);
    EXPECT_DOUBLE_EQ(OpWeightedCost::cost("Var", {}), 0.1);
    EXPECT_DOUBLE_EQ(OpWeightedCost::cost("Tan", {}), 2.0);
    // The children's 2 + 3 plus 1 for the node. Depth, on the next line, takes the larger child
    // instead: 3 + 1 = 4.
    EXPECT_DOUBLE_EQ(AstSizeCost::cost("Add", two), 6.0);
    EXPECT_DOUBLE_EQ(AstDepthCost::cost("Add", two), 4.0);
    EXPECT_DOUBLE_EQ(AstDepthCost::cost("Num", {}), 1.0);
    const double with_nan[] = {NAN, 2.0};
    // A NaN child is passed over in the maximum, which leaves 2 + 1 = 3, wherever the NaN stands.
    EXPECT_DOUBLE_EQ(AstDepthCost::cost("Add", with_nan), 3.0);
    // Three times the plain size of 6. Below, where one child costs 1, the same operator gets just
    // its plain size: 1 + 3 + 1 = 5.
    EXPECT_DOUBLE_EQ(PenalizedSizeCost::cost("Add", two), 18.0);
    EXPECT_DOUBLE_EQ(PenalizedSizeCost::cost("Sub", std::span<const double>(none, 1)), 1.0);
    const double small[] = {1.0, 3.0};
    EXPECT_DOUBLE_EQ(PenalizedSizeCost::cost("Add", small), 5.0);
    EXPECT_DOUBLE_EQ(PenalizedSizeCost::cost("Pow", small), 10.0);
    // Plain size 6 plus a tiny surcharge for Mul, far below the 1 that a whole node costs, so that
    // it matters between terms of equal size.
    EXPECT_DOUBLE_EQ(MulTieBreakSizeCost::cost("Mul", two), 6.000002);
}

TEST(EgraphSimplify, Examples) {
    Fixture f;
    ExprPool& p = f.pool;
    // x + 0 -> x with one step.
    ExprId xp0 = p.add({f.x, f.i(0)});
    DerivedResult r = simplify_egraph(xp0, p);
    EXPECT_EQ(r.value, f.x);
    // The whole trip through the engine is logged as one step from input to result, not one step
    // for each rule that fired.
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].rule, "egraph_simplify");
    EXPECT_EQ(r.steps[0].before, xp0);
    EXPECT_EQ(r.steps[0].after, f.x);
    EXPECT_TRUE(r.steps[0].side_conditions.empty());

    struct Case {
        ExprId in, out;
    };
    // Some of these match no rule of the program: x + x and integer powers are left to the passes
    // after extraction. For example, 3^4 becomes 81, and its square root then becomes 9.
    const Case cases[] = {
        {p.add({f.x, f.x}), p.mul({f.i(2), f.x})},
        {p.add({f.x, p.mul({f.i(-1), f.x})}), f.i(0)},
        {p.pow(f.i(2), f.i(10)), f.i(1024)},
        {p.pow(f.i(-1), f.i(-3)), f.i(-1)},
        {p.pow(f.i(2), f.i(-1)), p.rational(1, 2)},
        {p.add({p.pow(p.func("sin", {f.x}), f.i(2)), p.pow(p.func("cos", {f.x}), f.i(2))}), f.i(1)},
        {p.func("exp", {p.func("log", {p.add({f.y, f.i(0)})})}), f.y},
        {p.mul({f.i(-1), p.mul({f.i(-1), f.y})}), f.y},
        {p.mul({f.i(3), f.i(4), f.x}), p.mul({f.i(12), f.x})},
        {p.func("sqrt", {p.pow(f.i(3), f.i(4))}), f.i(9)},
    };
    for (const Case& c : cases) EXPECT_EQ(simplify_egraph(c.in, p).value, c.out) << c.in;

    // Nothing to do: the same id and an empty log.
    ExprId plain = p.add({f.x, p.func("sin", {f.y})});
    r = simplify_egraph(plain, p);
    EXPECT_EQ(r.value, plain);
    // An unchanged result logs no step, so an empty log means that nothing was done.
    EXPECT_TRUE(r.steps.empty());
}

// Each setting is checked by its effect on a result, where Variants looks at the program text.
TEST(EgraphSimplify, ConfigurationChangesWhatRuns) {
    Fixture f;
    ExprPool& p = f.pool;
    ExprId pyth = p.add({p.pow(p.func("sin", {f.x}), f.i(2)), p.pow(p.func("cos", {f.x}), f.i(2))});
    EgraphConfig no_trig;
    no_trig.include_trig_rules = false;
    // The identity comes from the trig rules alone, so without them the sum has to come back as
    // the same node.
    EXPECT_EQ(simplify_egraph_with(pyth, p, no_trig).value, pyth);
    EgraphConfig phased;
    phased.disjoint_schedule = false;
    EXPECT_EQ(simplify_egraph_with(pyth, p, phased).value, f.i(1));
    // Constants fold only through the program's rules: with no const-fold run
    // the engine keeps 2 + 3, and only the post passes fold it.
    EgraphConfig limited;
    // The limit counts over all runs of a program. shrink-add is scheduled first and uses up the
    // single iteration, so const-fold gets none.
    limited.iter_limit = 1;
    EXPECT_EQ(simplify_egraph_with(p.add({f.x, p.add({f.i(2), f.i(3)})}), p, limited).value,
              p.add({f.x, f.i(5)}));
}

TEST(EgraphSimplify, NodeLimitAndNonCommutative) {
    Fixture f;
    ExprPool& p = f.pool;
    ExprId e = p.add({f.x, f.i(0)});  // three distinct nodes
    EgraphConfig c;
    // The limit is inclusive: an input of three distinct nodes still runs with a limit of 3.
    c.node_limit = 3;
    EXPECT_EQ(simplify_egraph_with(e, p, c).value, f.x);
    c.node_limit = 2;
    DerivedResult r = simplify_egraph_with(e, p, c);
    EXPECT_EQ(r.value, e);
    // With a limit of 2 the input is returned as it was, but the refusal is logged in a step whose
    // before and after are the same node.
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].rule, "egraph_node_limit_exceeded");
    EXPECT_EQ(r.steps[0].before, e);
    EXPECT_EQ(r.steps[0].after, e);

    ExprId a = p.intern(Symbol{"A", Domain::Real, false});
    ExprId nc = p.add({p.mul({a, f.i(1)}), f.i(0)});
    // Non-commutative input has to give what the rule-based simplifier gives, down to the sequence
    // of rule names in the log.
    DerivedResult by_rules = simplify(nc, p);
    r = simplify_egraph(nc, p);
    EXPECT_EQ(r.value, by_rules.value);
    ASSERT_EQ(r.steps.size(), by_rules.steps.size());
    for (std::size_t k = 0; k < r.steps.size(); ++k) EXPECT_EQ(r.steps[k].rule, by_rules.steps[k].rule);
}

TEST(EgraphSimplify, LeavesComeBackExactly) {
    Fixture f;
    ExprPool& p = f.pool;
    // Integers past 64 bits are not saturated on the way through.
    ExprId big = f.big("1180591620717411303424");  // 2^70
    ExprId e = p.add({f.x, big});
    DerivedResult r = simplify_egraph(e, p);
    // Both id and log show that 2^70 came back as it was. A clamped value would have changed the
    // sum.
    EXPECT_EQ(r.value, e);
    EXPECT_TRUE(r.steps.empty());
    // 2^70 + 2^70 is 2^71, so folding outside the engine uses exact integers.
    EXPECT_EQ(simplify_egraph(p.add({big, big, f.i(0)}), p).value, f.big("2361183241434822606848"));
    // A Positive symbol comes back as itself, not as a Real one.
    ExprId xp = p.symbol("x", Domain::Positive);
    // Rebuilding the symbol from its name alone would give the Real x, which is a different node.
    EXPECT_EQ(simplify_egraph(p.add({xp, f.i(0)}), p).value, xp);
    // Names the program cannot quote safely, and nodes outside the language.
    ExprId evil = p.symbol("x\")) (run shrink-add 1000000) (extract (Var \"y", Domain::Real);
    ExprId tan = p.func("tan", {p.add({f.y, f.i(0)})});
    // The name of evil contains quotes and complete commands, so it has to travel as a generated
    // token. tan and 2/3 are outside the language and do the same.
    r = simplify_egraph(p.mul({p.add({evil, f.i(0)}), tan, p.rational(2, 3), f.i(1)}), p);
    // The post passes still reach inside the opaque tan.
    EXPECT_EQ(r.value, p.mul({evil, p.func("tan", {f.y}), p.rational(2, 3)})) << display(p, r.value);
}

TEST(EgraphSimplify, DivisionByZeroDoesNotUniteZeroAndOne) {
    Fixture f;
    ExprPool& p = f.pool;
    // 0·0^-1 matches both x·0 -> 0 and x·x^-1 -> 1; the engine is skipped.
    ExprId zero_inv = p.pow(f.i(0), f.i(-1));
    // If the 0 and 1 reached from 0*0^-1 were united, y*1 would equal y*0 and so 0, and the whole
    // sum would shrink to x. That is why the next check is that the result is not x.
    ExprId e = p.add({f.x, p.mul({f.i(0), zero_inv}), p.mul({f.y, f.i(1)})});
    DerivedResult r = simplify_egraph(e, p);
    EXPECT_NE(r.value, f.x);
    // The division by zero is still there; the post passes did what the
    // rule-based simplifier does.
    quenlith::SafeHashSet<ExprId> seen;
    count_dag_nodes(r.value, p, seen);
    EXPECT_TRUE(seen.contains(zero_inv));
    EXPECT_TRUE(seen.contains(f.y));
    // The same when the base only becomes 0 by constant folding.
    ExprId folded_zero = p.add({f.i(2), f.i(-2)});
    ExprId e2 = p.add({f.x, p.mul({folded_zero, p.pow(folded_zero, f.i(-1))})});
    // The test has to fold 2 + (-2) to see the zero, because the engine's constant folding would
    // find it as well.
    EXPECT_TRUE(has_zero_base_negative_power(e2, p));
    EXPECT_NE(simplify_egraph(e2, p).value, f.x);
    // A symbolic base is not known to be 0, so x*x^-1 is still left to the engine.
    EXPECT_FALSE(has_zero_base_negative_power(p.mul({f.x, p.pow(f.x, f.i(-1))}), p));
}

TEST(EgraphSimplify, ZeroBaseFoundAfterFolding) {
    Fixture f;
    ExprPool& p = f.pool;
    // (x·0)^-1 only becomes 0^-1 once x·0 folds; the skip must see it.
    for (long k : {3L, 100L}) {
        // The expression is x*k + 0*(x*0)^-1. The second term hides its zero base behind the rule
        // x*0 -> 0.
        ExprId e = p.add({p.mul({f.x, f.i(k)}), p.mul({f.i(0), p.pow(p.mul({f.x, f.i(0)}), f.i(-1))})});
        EXPECT_TRUE(has_zero_base_negative_power(e, p));
        DerivedResult r = simplify_egraph(e, p);
        quenlith::SafeHashSet<ExprId> seen;
        count_dag_nodes(r.value, p, seen);
        // The base may fold to 0, but the division by zero itself has to remain visible in the
        // result.
        EXPECT_TRUE(seen.contains(p.pow(f.i(0), f.i(-1)))) << display(p, r.value);
        // Once 0 equals 1, other integers would follow and k could be replaced by another number,
        // so x*k has to survive with its own coefficient.
        EXPECT_TRUE(seen.contains(p.mul({f.x, f.i(k)}))) << display(p, r.value);
    }
    // x^0 -> 1 and x^1 -> x fold whatever x is.
    for (ExprId zero_base : {p.add({p.pow(f.x, f.i(0)), f.i(-1)}), p.pow(p.mul({f.y, f.i(0)}), f.i(1))})
        EXPECT_TRUE(has_zero_base_negative_power(p.pow(zero_base, f.i(-1)), p)) << display(p, zero_base);
    // x*2 does not fold to a constant, so the check must not flag each product that contains a
    // symbol.
    EXPECT_FALSE(has_zero_base_negative_power(p.pow(p.mul({f.x, f.i(2)}), f.i(-1)), p));
}

TEST(EgraphSimplify, CollapsedEgraphStaysWithinTheCap) {
    // Given the engine directly, 0·(x·0)^-1 unites 0 with 1 and then with
    // every integer; one class ends up holding most nodes and a pattern's
    // matches grow as the product of its class sizes. The run must stop at
    // the cap instead of exhausting memory.
    Fixture f;
    ExprPool& p = f.pool;
    // The same shape as in the test above, but written straight to a program, because
    // simplify_egraph would not run the engine on it.
    ExprId e = p.add({p.mul({f.x, f.i(100)}), p.mul({f.i(0), p.pow(p.mul({f.x, f.i(0)}), f.i(-1))})});
    EgraphSideTable table;
    std::string program = egraph_program_text(write_egraph_term(e, p, table), EgraphConfig{});
    // The small cap gives a quick case, and the default one shows that the bound holds at the size
    // used in practice.
    for (std::size_t cap : {std::size_t{2000}, quenlith::egraph::kDefaultNodeCap}) {
        quenlith::egraph::Engine engine(quenlith::egraph::EngineOptions{cap});
        auto out = engine.run_program(program);
        bool capped = false;
        for (const auto& r : engine.run_reports()) capped = capped || r.reason == quenlith::egraph::StopReason::NodeCap;
        EXPECT_TRUE(capped);
        // The cap can be passed by the few nodes of the match being applied when it is reached,
        // which the 16 allows for.
        EXPECT_LE(engine.egraph().node_count(), cap + 16);
        // Extraction may also end in an error, which is accepted. If it gives a term, its text has
        // to stay in proportion to the cap.
        if (out) {
            ASSERT_EQ(out->size(), 1u);
            EXPECT_LE(out->back().size(), 64 * cap);
        }
    }
}

TEST(EgraphSimplify, ResultNoLargerThanTheSharedInput) {
    Fixture f;
    ExprPool& p = f.pool;
    // Fifteen squarings: 17 distinct nodes, a tree of 2^15 copies of x + 1.
    ExprId e = p.add({f.x, f.i(1)});
    for (int k = 0; k < 15; ++k) e = p.mul({e, e});
    // Makes sure the input is small enough as a tree to be accepted at all, since otherwise the
    // checks below would hold without testing extraction. Written out, it has 2^15 copies of the
    // three-node x + 1 and 2^15 - 1 products, 131071 nodes in all.
    ASSERT_LT(egraph_tree_size(e, p), kMaxEgraphTermSize);
    DerivedResult r = simplify_egraph(e, p);
    // The cost is measured with sharing. A term that is smaller as a tree can need more distinct
    // nodes, and such a result must not replace the input.
    EXPECT_LE(egraph_dag_cost(r.value, p), egraph_dag_cost(e, p));
    EXPECT_EQ(r.value, e);
    EXPECT_TRUE(r.steps.empty());
    // x·x has two edges, so the measure sees a product's repeated factors.
    EXPECT_EQ(egraph_dag_cost(p.mul({f.x, f.x}), p), 4u);
    // Three distinct nodes (outer product, inner product, x) and two edges from each product make
    // 7. In the line above it is two nodes and two edges.
    EXPECT_EQ(egraph_dag_cost(p.mul({p.mul({f.x, f.x}), p.mul({f.x, f.x})}), p), 7u);
}

TEST(EgraphSimplify, HugeWorkIsBounded) {
    Fixture f;
    ExprPool& p = f.pool;
    // x squared sixty times: 61 distinct nodes, a tree of 2^60 leaves.
    ExprId e = f.x;
    for (int k = 0; k < 60; ++k) e = p.mul({e, e});
    // The size has to be found without visiting 2^60 leaves, and the input is then turned away
    // before any text is written.
    EXPECT_GT(egraph_tree_size(e, p), kMaxEgraphTermSize);
    auto t0 = std::chrono::steady_clock::now();
    DerivedResult r = simplify_egraph(e, p);
    EXPECT_EQ(r.value, e);
    // Walking the tree instead of its 61 distinct nodes would not finish in any reasonable time,
    // so a loose limit is enough.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // An exact power past the folding bound stays a power.
    ExprId pw = p.pow(f.i(3), f.i(4294967295LL));
    // The exact value of 3^4294967295 would have about two billion decimal digits, so it must not
    // be computed.
    EXPECT_EQ(fold_integer_powers(pw, p), pw);
    EXPECT_EQ(simplify_egraph(pw, p).value, pw);
    EXPECT_EQ(fold_integer_powers(p.pow(f.i(0), f.i(5)), p), f.i(0));
    // 0^0 folds to 1, in line with the program's rule (Pow ?x (Num 0)) -> 1.
    EXPECT_EQ(fold_integer_powers(p.pow(f.i(0), f.i(0)), p), f.i(1));
}

TEST(EgraphSimplify, NormalizeSumsCoefficientsExactly) {
    Fixture f;
    ExprPool& p = f.pool;
    ExprId k = f.i(std::numeric_limits<std::int64_t>::max());
    ExprId e = p.add({p.mul({k, f.x}), p.mul({f.x, f.i(5)}), f.x});
    // The coefficient is found on either side of x, and a bare x counts as 1. The sum
    // 9223372036854775807 + 5 + 1 passes the 64-bit range and has to stay exact.
    EXPECT_EQ(normalize_pass(e, p), p.mul({f.big("9223372036854775813"), f.x}));
    // A term whose coefficient reaches 0 is dropped, and a sum with one term left becomes that
    // term. With no term left, as below, the result is 0.
    EXPECT_EQ(normalize_pass(p.add({f.x, p.mul({f.i(-1), f.x}), f.y}), p), f.y);
    EXPECT_EQ(normalize_pass(p.add({f.x, p.mul({f.i(-1), f.x})}), p), f.i(0));
}

TEST(EgraphSimplify, PreservesValueOnRandomExpressions) {
    // Where the input is finite, the result has the same value.
    Fixture f;
    ExprPool& p = f.pool;
    // The constant seed gives the same expressions on each run, so a failure can be repeated.
    std::mt19937_64 rng(2024);
    // The order matters: indices 2 to 6 are the integers, and exponents are picked from that
    // range.
    std::vector<ExprId> leaves{f.x, f.y, f.i(0), f.i(1), f.i(-1), f.i(2), f.i(3), p.rational(1, 2)};
    // Works on a stack of open operands: each round pops one or two and pushes their combination,
    // so the stack is never empty and one expression remains.
    auto random_expr = [&](int size) {
        std::vector<ExprId> open;
        for (int k = 0; k < size; ++k) open.push_back(leaves[rng() % leaves.size()]);
        // Goes on until a single expression is left, then with a chance of two in three wraps it
        // in one more operation.
        while (open.size() > 1 || rng() % 3) {
            ExprId a = open.back();
            open.pop_back();
            ExprId r;
            switch (rng() % 9) {
                case 0: r = p.func("sin", {a}); break;
                case 1: r = p.func("cos", {a}); break;
                case 2: r = p.func("exp", {a}); break;
                case 3: r = p.func("log", {a}); break;
                // Picks 0, 1, -1, 2 or 3, which includes the cases x^0, x^1 and negative powers
                // but leaves out 1/2.
                case 4: r = p.pow(a, leaves[2 + rng() % 5]); break;
                case 5: r = p.func("sqrt", {a}); break;
                default: {
                    // A sum or product needs a second operand. When the stack has run out, a
                    // random leaf is added instead.
                    if (open.empty()) {
                        r = p.add({a, leaves[rng() % leaves.size()]});
                        break;
                    }
                    ExprId b = open.back();
                    open.pop_back();
                    r = rng() % 2 ? p.add({a, b}) : p.mul({a, b});
                }
            }
            open.push_back(r);
            // Another way out once one expression is left, so that few results grow far beyond
            // their starting operands.
            if (open.size() == 1 && rng() % 4 == 0) break;
        }
        return open[0];
    };
    int compared = 0;
    for (int t = 0; t < 300; ++t) {
        ExprId e = random_expr(2 + static_cast<int>(rng() % 6));
        ExprId out = simplify_egraph(e, p).value;
        for (double xv : {0.7, 1.9, -0.4}) {
            std::map<ExprId, double> at{{f.x, xv}, {f.y, 0.3 + xv}};
            double a = eval(p, e, at);
            // Points where the input is undefined or infinite are skipped. Elsewhere the output
            // must be finite too, since a NaN in b fails the comparison.
            if (!std::isfinite(a)) continue;
            double b = eval(p, out, at);
            // The tolerance is relative for large values, because exp and powers can make them
            // big, and absolute near zero.
            EXPECT_NEAR(a, b, 1e-9 * (1 + std::fabs(a))) << "input " << e << " output " << out;
            ++compared;
        }
    }
    // Guards against a test that passes because nearly everything was skipped: of at most 900
    // points, more than 300 have to be compared.
    EXPECT_GT(compared, 300);
}
