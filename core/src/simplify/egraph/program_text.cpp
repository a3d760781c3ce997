/*
 * Writes the text of an engine program in a fixed order: options, the term datatype, the rulesets,
 * constant folding, the term itself, the run schedule and the final extraction. The rules live in
 * tables whose rows are picked by position, so the same rows serve both a layout with one shrink
 * and one explore ruleset and a layout split by the operator at the root of the pattern. Ruleset
 * names in the declarations, the rules and the run lines have to agree.
 */
#include "simplify/egraph/program_text.hpp"

#include <fmt/format.h>

#include <array>

namespace quenlith::simplify {

namespace {

struct Rewrite {
    const char* lhs;
    const char* rhs;
};

// The index lists in egraph_program_text refer to rows by position: 0, 1, 8 and 9 have Add at the
// root, 2 to 5, 10 and 11 have Mul, and 6 and 7 have Pow. Moving a row would put rules in the
// wrong ruleset. Sums and products appear in both operand orders because the program has no
// commutativity rule.
constexpr std::array<Rewrite, 12> kShrink{{
    {"(Add ?x (Num 0))", "?x"},
    {"(Add (Num 0) ?x)", "?x"},
    {"(Mul ?x (Num 1))", "?x"},
    {"(Mul (Num 1) ?x)", "?x"},
    {"(Mul ?x (Num 0))", "(Num 0)"},
    {"(Mul (Num 0) ?x)", "(Num 0)"},
    {"(Pow ?x (Num 1))", "?x"},
    {"(Pow ?x (Num 0))", "(Num 1)"},
    {"(Add ?x (Mul (Num -1) ?x))", "(Num 0)"},
    {"(Add (Mul (Num -1) ?x) ?x)", "(Num 0)"},
    {"(Mul ?x (Pow ?x (Num -1)))", "(Num 1)"},
    {"(Mul (Pow ?x (Num -1)) ?x)", "(Num 1)"},
}};
// Squares are matched both as a product and as a power of 2, since no rule here turns one form
// into the other.
constexpr std::array<Rewrite, 4> kTrig{{
    {"(Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x)))", "(Num 1)"},
    {"(Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x)))", "(Num 1)"},
    {"(Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2)))", "(Num 1)"},
    {"(Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2)))", "(Num 1)"},
}};
// log_exp_text leaves out row 1 when log(exp(x)) is not known to be sound, so the order of the two
// rows matters.
constexpr std::array<Rewrite, 2> kLogExp{{
    {"(Exp (Log ?x))", "?x"},
    {"(Log (Exp ?x))", "?x"},
}};
constexpr Rewrite kDoubleNeg{"(Mul (Num -1) (Mul (Num -1) ?x))", "?x"};

// A section comment: "; ──", the title, and a rule of box-drawing characters.
std::string header(std::string_view title, int tail) {
    std::string s = "; ── ";
    s += title;
    s += ' ';
    // The tail counts characters, not bytes; each one takes three bytes in UTF-8.
    for (int i = 0; i < tail; ++i) s += "\u2500";
    s += '\n';
    return s;
}

void rewrite(std::string& out, const Rewrite& r, std::string_view ruleset) {
    out += fmt::format("(rewrite {} {} :ruleset {})\n", r.lhs, r.rhs, ruleset);
}

template <std::size_t N>
void rewrites(std::string& out, const std::array<Rewrite, N>& rs, std::initializer_list<int> which,
              std::string_view ruleset) {
    for (int i : which) rewrite(out, rs[static_cast<std::size_t>(i)], ruleset);
}

void trig_text(std::string& out, const EgraphConfig& c, std::string_view ruleset) {
    if (!c.include_trig_rules) {
        // A switched-off group leaves an empty line under its ruleset declaration, which the
        // caller has already written.
        out += '\n';
        return;
    }
    rewrites(out, kTrig, {0, 1, 2, 3}, ruleset);
}

void log_exp_text(std::string& out, const EgraphConfig& c, bool log_of_exp_sound, std::string_view ruleset) {
    if (!c.include_log_exp_rules) {
        out += '\n';
        return;
    }
    if (log_of_exp_sound) rewrites(out, kLogExp, {0, 1}, ruleset);
    else rewrites(out, kLogExp, {0}, ruleset);
}

void run(std::string& out, std::string_view ruleset, std::uint64_t n) { out += fmt::format("(run {} {})\n", ruleset, n); }

}  // namespace

std::string egraph_program_text(std::string_view term, const EgraphConfig& c, bool log_of_exp_sound) {
    std::string out = "\n";
    if (c.iter_limit) out += fmt::format("(set-option iteration_limit {})\n", *c.iter_limit);
    out +=
        "(datatype Expr\n"
        "  (Num i64)\n"
        "  (Var String)\n"
        "  (Add Expr Expr)\n"
        "  (Mul Expr Expr)\n"
        "  (Pow Expr Expr)\n"
        "  (Sin Expr)\n"
        "  (Cos Expr)\n"
        "  (Exp Expr)\n"
        "  (Log Expr)\n"
        "  (Sqrt Expr))\n";
    // Both layouts carry the same rules and differ only in how they are grouped and run.
    if (!c.disjoint_schedule) {
        out += '\n';
        out += header("shrink ruleset: identity / absorption / cancellation", 21);
        out += "(ruleset shrink)\n";
        rewrites(out, kShrink, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "shrink");
        out += '\n';
        out += header("explore ruleset: trig and log/exp identities (default: both enabled)", 6);
        out += "(ruleset explore)\n";
        trig_text(out, c, "explore");
        log_exp_text(out, c, log_of_exp_sound, "explore");
        rewrite(out, kDoubleNeg, "explore");
    } else {
        out += '\n';
        out += header("match-disjoint shrink groups (distinct LHS root symbols)", 16);
        out += "(ruleset shrink-add)\n";
        rewrites(out, kShrink, {0, 1, 8, 9}, "shrink-add");
        out += "\n(ruleset shrink-mul)\n";
        rewrites(out, kShrink, {2, 3, 4, 5, 10, 11}, "shrink-mul");
        out += "\n(ruleset shrink-pow)\n";
        rewrites(out, kShrink, {6, 7}, "shrink-pow");
        out += "\n(ruleset explore-trig)\n";
        trig_text(out, c, "explore-trig");
        out += "\n(ruleset explore-log)\n";
        log_exp_text(out, c, log_of_exp_sound, "explore-log");
        out += "\n(ruleset explore-mul)\n";
        rewrite(out, kDoubleNeg, "explore-mul");
    }
    out += '\n';
    out += header("constant folding", 58);
    // Only two literal operands match. The union puts the folded number into the class of the
    // original sum or product, so (Add (Num 2) (Num 3)) also becomes (Num 5).
    out +=
        "(ruleset const-fold)\n"
        "(rule ((= e (Add (Num ?a) (Num ?b))))\n"
        "      ((union e (Num (+ ?a ?b))))\n"
        "      :ruleset const-fold)\n"
        "(rule ((= e (Mul (Num ?a) (Num ?b))))\n"
        "      ((union e (Num (* ?a ?b))))\n"
        "      :ruleset const-fold)\n"
        "; integer powers are folded after extraction: the engine's i64 ^ is exclusive-or\n";
    out += '\n';
    out += header("phased schedule", 59);
    // The term is bound before the first run, so that the rules have something to work on.
    out += fmt::format("(let __expr {})\n", term);
    // With the default counts the single layout runs shrink 5, const-fold 3, explore 3, shrink 5,
    // const-fold 3. The second half matters because exploring makes new constants: x·(sin² + cos²)
    // becomes x·1 there, and only the next shrink turns that into x.
    const std::uint64_t S = c.shrink_iters, C = c.const_fold_iters, E = c.explore_iters;
    if (!c.disjoint_schedule) {
        run(out, "shrink", S);
        run(out, "const-fold", C);
        run(out, "explore", E);
        run(out, "shrink", S);
        run(out, "const-fold", C);
    } else {
        run(out, "shrink-add", S);
        run(out, "shrink-mul", S);
        run(out, "shrink-pow", S);
        run(out, "const-fold", C);
        // A group that is off has an empty ruleset here, so its run is left out. In the single
        // layout explore still runs, because it also holds the double negation rule.
        if (c.include_trig_rules) run(out, "explore-trig", E);
        if (c.include_log_exp_rules) run(out, "explore-log", E);
        run(out, "explore-mul", E);
        run(out, "shrink-add", S);
        run(out, "shrink-mul", S);
        run(out, "shrink-pow", S);
        run(out, "const-fold", C);
    }
    // Extraction comes last, and run_engine reads the last output as the answer.
    out += "(extract __expr)\n";
    out += '\n';
    return out;
}

}  // namespace quenlith::simplify
