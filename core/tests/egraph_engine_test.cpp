#include <gtest/gtest.h>

#include <string>

#include "egraph/engine.hpp"
#include "egraph/extract.hpp"

using namespace quenlith::egraph;

namespace {

const char* kDecl =
    "(datatype E (Num i64) (Var String) (Add E E) (Mul E E) (F E) (G E))\n"
    "(ruleset r)\n";

std::vector<std::string> run_ok(Engine& e, const std::string& text) {
    auto r = e.run_program(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : std::vector<std::string>{};
}

// The class of a ground term already in the e-graph, found by extracting it.
ENode leaf_var(Engine& e, const std::string& name) {
    ENode n;
    n.op = *e.egraph().signature().find_constructor("Var");
    n.arity = 1;
    n.args[0] = const_cast<Signature&>(e.egraph().signature()).intern_string(name);
    return n;
}

}  // namespace

TEST(EgraphEngine, CongruenceClosureMergesParents) {
    // a = b must make F(a) = F(b) and then G(F(a)) = G(F(b)) without any rule.
    Engine e;
    run_ok(e, std::string(kDecl) +
                  "(rule ((= e (Var \"a\"))) ((union e (Var \"b\"))) :ruleset r)\n"
                  "(let t1 (G (F (Var \"a\"))))\n"
                  "(let t2 (G (F (Var \"b\"))))\n"
                  "(run r 1)\n");
    EGraph& g = const_cast<EGraph&>(e.egraph());
    auto a = g.lookup(leaf_var(e, "a"));
    auto b = g.lookup(leaf_var(e, "b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    ENode fa;
    fa.op = *g.signature().find_constructor("F");
    fa.arity = 1;
    fa.args[0] = *a;
    ENode ga = fa;
    ga.op = *g.signature().find_constructor("G");
    ga.args[0] = *g.lookup(fa);
    auto gfa = g.lookup(ga);
    ASSERT_TRUE(gfa);
    // Five distinct nodes were created, but only three classes remain.
    std::size_t roots = 0;
    for (ClassId c = 0; c < g.class_id_count(); ++c) roots += g.is_root(c);
    EXPECT_EQ(roots, 3u);
    // The extracted text of either term is the same representative.
    auto out = run_ok(e, "(extract t1)\n(extract t2)\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], out[1]);
}

TEST(EgraphEngine, CyclesSaturateAndExtractFinite) {
    // x = F(x) makes the class cyclic: infinitely many terms, one finite best.
    // Commutativity also cycles; both must saturate and stop early.
    Engine e;
    auto out = run_ok(e, std::string(kDecl) +
                             "(rewrite (F ?x) ?x :ruleset r)\n"
                             "(rewrite (Add ?x ?y) (Add ?y ?x) :ruleset r)\n"
                             "(let t (Add (F (F (Var \"x\"))) (Var \"y\")))\n"
                             "(run r 100)\n"
                             "(extract t)\n"
                             "(extract (F (Var \"x\")))\n");
    ASSERT_EQ(e.run_reports().size(), 1u);
    EXPECT_EQ(e.run_reports()[0].reason, StopReason::Saturated);
    EXPECT_LT(e.run_reports()[0].iterations, 100u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "(Var \"x\")");
    // Both orders of the sum cost 3; the tie goes to the node whose children
    // were created first, on every run.
    EXPECT_TRUE(out[0] == "(Add (Var \"x\") (Var \"y\"))" || out[0] == "(Add (Var \"y\") (Var \"x\"))") << out[0];
    for (int i = 0; i < 3; ++i) {
        Engine again;
        EXPECT_EQ(run_ok(again, std::string(kDecl) +
                                    "(rewrite (F ?x) ?x :ruleset r)\n"
                                    "(rewrite (Add ?x ?y) (Add ?y ?x) :ruleset r)\n"
                                    "(let t (Add (F (F (Var \"x\"))) (Var \"y\")))\n"
                                    "(run r 100)\n"
                                    "(extract t)\n")[0],
                  out[0]);
    }
}

TEST(EgraphEngine, RunCountsAndIterationLimit) {
    // Each iteration folds one more F around a number: a chain of 6 needs 6
    // iterations plus one to see nothing change.
    std::string prog = std::string(kDecl) + "(rule ((= e (F (Num ?a)))) ((union e (Num (+ ?a 1)))) :ruleset r)\n" +
                       "(let t (F (F (F (F (F (F (Num 0))))))))\n";
    {
        Engine e;
        auto out = run_ok(e, prog + "(run r 2)\n(extract t)\n(run r 50)\n(extract t)\n");
        ASSERT_EQ(e.run_reports().size(), 2u);
        EXPECT_EQ(e.run_reports()[0].iterations, 2u);
        EXPECT_EQ(e.run_reports()[0].reason, StopReason::IterationCount);
        EXPECT_EQ(e.run_reports()[1].reason, StopReason::Saturated);
        EXPECT_EQ(e.run_reports()[1].iterations, 5u);
        EXPECT_EQ(out[0], "(F (F (F (F (Num 2)))))");
        EXPECT_EQ(out[1], "(Num 6)");
    }
    {
        Engine e;
        run_ok(e, "(set-option iteration_limit 3)\n" + prog + "(run r 2)\n(run r 2)\n(run r 2)\n");
        ASSERT_EQ(e.run_reports().size(), 3u);
        EXPECT_EQ(e.run_reports()[1].iterations, 1u);
        EXPECT_EQ(e.run_reports()[1].reason, StopReason::IterationLimit);
        EXPECT_EQ(e.run_reports()[2].iterations, 0u);
        EXPECT_EQ(e.total_iterations(), 3u);
    }
}

TEST(EgraphEngine, NodeCapStopsAGrowingRun) {
    // F(x) -> F(F(x)) grows forever; the cap ends the run, extraction still works.
    Engine e(EngineOptions{50});
    auto out = run_ok(e, std::string(kDecl) + "(rewrite (F ?x) (G (F (Add ?x ?x))) :ruleset r)\n" +
                             "(let t (F (Var \"x\")))\n(run r 1000)\n(extract t)\n");
    ASSERT_EQ(e.run_reports().size(), 1u);
    EXPECT_EQ(e.run_reports()[0].reason, StopReason::NodeCap);
    EXPECT_LE(e.egraph().node_count(), 50u + 8u);  // at most one match's nodes past the cap
    EXPECT_EQ(out.at(0), "(F (Var \"x\"))");
    // A let term larger than the cap is a failure, not a crash.
    Engine small(EngineOptions{3});
    auto r = small.run_program(std::string(kDecl) + "(let t (F (G (F (G (Var \"x\"))))))\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineError::Kind::Limit);
}

TEST(EgraphEngine, CapBoundsTheSearchAndTheExtractedTerm) {
    // Every Num equal to every other and all sums of them folded: one class
    // holds the Num nodes, and the fold rule's matches are the square of
    // its size. The cap ends the run and keeps ending later ones.
    Engine e(EngineOptions{500});
    auto out = run_ok(e, std::string(kDecl) +
                             "(rewrite (Num ?a) (Num 0) :ruleset r)\n"
                             "(rewrite (Num 0) (Add (Num 1) (Num 0)) :ruleset r)\n"
                             "(rule ((= e (Add (Num ?a) (Num ?b)))) ((union e (Num (+ ?a ?b)))) :ruleset r)\n"
                             "(let t (Num 7))\n(run r 100)\n(run r 100)\n(extract t)\n");
    ASSERT_EQ(e.run_reports().size(), 2u);
    EXPECT_EQ(e.run_reports()[0].reason, StopReason::NodeCap);
    // Once capped, later runs do not search again.
    EXPECT_EQ(e.run_reports()[1].reason, StopReason::NodeCap);
    EXPECT_EQ(e.run_reports()[1].iterations, 0u);
    EXPECT_LE(e.egraph().node_count(), 500u + 8u);
    EXPECT_EQ(out.size(), 1u);

    // Twelve squarings: 13 e-nodes, a tree of 8191 nodes, past a cap of 1000.
    std::string t = "(Var \"x\")";
    for (int k = 0; k < 12; ++k) t = "(Mul " + t + " " + t + ")";
    Engine small(EngineOptions{1000});
    auto r = small.run_program(std::string(kDecl) + "(let t " + t + ")\n(extract t)\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineError::Kind::Limit);
    Engine large(EngineOptions{10000});
    EXPECT_EQ(run_ok(large, std::string(kDecl) + "(let t " + t + ")\n(extract t)\n").at(0), t);
}

TEST(EgraphEngine, PrimitiveRulesFoldAndOverflowDoesNotFire) {
    Engine e;
    auto out = run_ok(e, std::string(kDecl) +
                             "(rule ((= e (Add (Num ?a) (Num ?b)))) ((union e (Num (+ ?a ?b)))) :ruleset r)\n"
                             "(rule ((= e (Mul (Num ?a) (Num ?b)))) ((union e (Num (* ?a ?b)))) :ruleset r)\n"
                             "(let a (Mul (Add (Num 2) (Num 3)) (Num -4)))\n"
                             "(let b (Add (Num 9223372036854775807) (Num 1)))\n"
                             "(let c (Mul (Num -9223372036854775808) (Num -1)))\n"
                             "(run r 5)\n(extract a)\n(extract b)\n(extract c)\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "(Num -20)");
    EXPECT_EQ(out[1], "(Add (Num 9223372036854775807) (Num 1))");
    EXPECT_EQ(out[2], "(Mul (Num -9223372036854775808) (Num -1))");
}

TEST(EgraphEngine, MultiFactRulesJoinOnSharedVariables) {
    // Fires only where the same x sits under both F and G.
    Engine e;
    auto out = run_ok(e, std::string(kDecl) +
                             "(rule ((= a (F ?x)) (= b (G ?x))) ((union a b)) :ruleset r)\n"
                             "(let p (F (Var \"x\")))\n(let q (G (Var \"x\")))\n(let s (G (Var \"y\")))\n"
                             "(run r 3)\n(extract (Add p q))\n(extract (Add p s))\n");
    EXPECT_EQ(out[0], "(Add (F (Var \"x\")) (F (Var \"x\")))");
    EXPECT_EQ(out[1], "(Add (F (Var \"x\")) (G (Var \"y\")))");
}

TEST(EgraphEngine, DeepTermsNeedNoNativeStack) {
    std::string t;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) t += "(F ";
    t += "(Var \"x\")";
    t.append(depth, ')');
    Engine e;
    auto out = run_ok(e, std::string(kDecl) + "(rewrite (F (F ?x)) (F ?x) :ruleset r)\n(let t " + t +
                             ")\n(extract t)\n(run r 1)\n(extract t)\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), t.size());
    EXPECT_EQ(out[1], "(F (Var \"x\"))");  // one iteration collapses the whole chain by congruence
}

TEST(EgraphEngine, StringsRoundTripEscaped) {
    Engine e;
    auto out = run_ok(e, std::string(kDecl) + "(extract (Var \"a\\\"b\\\\c; (d\"))\n");
    EXPECT_EQ(out.at(0), "(Var \"a\\\"b\\\\c; (d\")");
}

TEST(EgraphEngine, RejectsWhatItDoesNotSpeak) {
    struct Case {
        const char* text;
        EngineError::Kind kind;
    };
    const Case cases[] = {
        {"(datatype E (Num i64)", EngineError::Kind::Syntax},
        {"(datatype E (Num i64)))", EngineError::Kind::Syntax},
        {"(extract (Var \"x))", EngineError::Kind::Syntax},
        {"(check (Num 1))", EngineError::Kind::Syntax},
        {"42", EngineError::Kind::Syntax},
        {"(datatype E (Num f64))", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (datatype E (Var String))", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (let t (Num \"x\"))", EngineError::Kind::Type},
        {"(datatype E (Num i64)) (let t (Num 1 2))", EngineError::Kind::Type},
        {"(datatype E (Num i64)) (let t (Num 99999999999999999999))", EngineError::Kind::Type},
        {"(datatype E (Num i64)) (let t (Tan (Num 1)))", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (extract u)", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (let t (Num 1)) (let t (Num 2))", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (run nope 1)", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (ruleset r) (run r -1)", EngineError::Kind::Syntax},
        {"(datatype E (Num i64)) (ruleset r) (rewrite (Num ?a) ?b :ruleset r)", EngineError::Kind::Name},
        {"(datatype E (Num i64)) (ruleset r) (rewrite (Num ?a) ?a :ruleset r)", EngineError::Kind::Type},
        {"(datatype E (Num i64)) (ruleset r) (rewrite (Num ?a) (Num 1))", EngineError::Kind::Syntax},
        {"(datatype E (Num i64)) (ruleset r) (rewrite ?a (Num 1) :ruleset r)", EngineError::Kind::Syntax},
        {"(datatype E (Num i64)) (ruleset r) (rewrite (Num (+ ?a 1)) (Num 1) :ruleset r)", EngineError::Kind::Type},
        {"(datatype E (Num i64)) (ruleset r) (rule ((= e (Num ?a))) ((delete e)) :ruleset r)",
         EngineError::Kind::Syntax},
        {"(set-option node_limit 5)", EngineError::Kind::Name},
        {"(set-option iteration_limit x)", EngineError::Kind::Syntax},
    };
    for (const Case& c : cases) {
        Engine e;
        auto r = e.run_program(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text << " -> " << r.error().display();
    }
    // Too deep a rule pattern is refused, not matched on the native stack.
    std::string deep = "(datatype E (Var String) (F E)) (ruleset r) (rewrite ";
    for (int i = 0; i < 100; ++i) deep += "(F ";
    deep += "?x";
    deep.append(100, ')');
    deep += " ?x :ruleset r)";
    Engine e;
    auto r = e.run_program(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineError::Kind::Limit);
    EXPECT_EQ(r.error().line, 1u);
    EXPECT_NE(r.error().display().find("line 1"), std::string::npos);
    // So is a shallow pattern with too many nodes (a balanced tree of 511).
    std::string wide = "?x";
    for (int i = 0; i < 8; ++i) wide = "(Add " + wide + " " + wide + ")";
    Engine w;
    r = w.run_program(std::string(kDecl) + "(rewrite " + wide + " ?x :ruleset r)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineError::Kind::Limit);
}

TEST(EgraphEngine, ErrorTextsNameTheLineAndTheKind) {
    EXPECT_EQ((EngineError{EngineError::Kind::Syntax, 3, "unbalanced ')'"}).display(),
              "e-graph program, line 3: syntax error: unbalanced ')'");
    EXPECT_EQ((EngineError{EngineError::Kind::Type, 1, "x"}).display(), "e-graph program, line 1: type error: x");
    EXPECT_EQ((EngineError{EngineError::Kind::Name, 2, "y"}).display(), "e-graph program, line 2: name error: y");
    EXPECT_EQ((EngineError{EngineError::Kind::Limit, 0, "z"}).display(), "e-graph program, line 0: limit exceeded: z");
    EXPECT_EQ(static_cast<int>(EngineError::Kind::Limit), 3);
}
