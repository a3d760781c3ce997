#include "lean/lean_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "diff/diff.hpp"
#include "kernel/display.hpp"
#include "kernel/fold.hpp"
#include "kernel/text_size.hpp"
#include "kernel/views.hpp"
#include "zero/zero.hpp"

namespace quenlith::lean {

using namespace kernel;

namespace {

enum : unsigned { kUsesDeriv = 1, kUsesArctan = 2, kUsesInverse = 4, kUsesGamma = 8, kUsesFloor = 16 };

// The modules a certificate imports, in order: those of the general header,
// those of the derivative header, and the ones a text needs for what it
// uses (bits of a writer's `uses`).
struct Import {
    std::string_view module;
    bool general, derivative;
    unsigned used_by;
};
constexpr std::array<Import, 13> kImports = {{
    {"Mathlib.Tactic", true, true, 0},
    {"Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic", true, false, 0},
    {"Mathlib.Analysis.SpecialFunctions.Log.Basic", true, false, 0},
    {"Mathlib.MeasureTheory.Integral.IntervalIntegral", true, false, 0},
    {"Mathlib.Analysis.Calculus.Deriv.Basic", false, true, kUsesDeriv},
    {"Mathlib.Analysis.Calculus.Deriv.Pow", false, true, 0},
    {"Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv", false, true, 0},
    {"Mathlib.Analysis.SpecialFunctions.ExpDeriv", false, true, 0},
    {"Mathlib.Analysis.SpecialFunctions.Log.Deriv", false, true, 0},
    {"Mathlib.Analysis.SpecialFunctions.Trigonometric.Arctan", false, false, kUsesArctan},
    {"Mathlib.Analysis.SpecialFunctions.Trigonometric.Inverse", false, false, kUsesInverse},
    {"Mathlib.Analysis.SpecialFunctions.Gamma.Basic", false, false, kUsesGamma},
    {"Mathlib.Data.Real.Archimedean", false, false, kUsesFloor},
}};

// The built-in functions by their Mathlib names: the text before and after
// the argument, and the module it needs.
struct LeanFunction {
    Head head;
    std::string_view before, after;
    unsigned uses;
};
constexpr std::array<LeanFunction, 16> kLeanFunctions = {{
    {Head::Sin, "Real.sin ", "", 0},        {Head::Cos, "Real.cos ", "", 0},
    {Head::Tan, "Real.tan ", "", 0},        {Head::Exp, "Real.exp ", "", 0},
    {Head::Log, "Real.log ", "", 0},        {Head::Sqrt, "Real.sqrt ", "", 0},
    {Head::Sinh, "Real.sinh ", "", 0},      {Head::Cosh, "Real.cosh ", "", 0},
    {Head::Tanh, "Real.tanh ", "", 0},      {Head::Asin, "Real.arcsin ", "", kUsesInverse},
    {Head::Acos, "Real.arccos ", "", kUsesInverse}, {Head::Atan, "Real.arctan ", "", kUsesArctan},
    {Head::Gamma, "Real.Gamma ", "", kUsesGamma}, {Head::Abs, "|", "|", 0},
    {Head::Floor, "(\u230a", "\u230b : \u211d)", kUsesFloor}, {Head::Ceil, "(\u2308", "\u2309 : \u211d)", kUsesFloor},
}};
bool is_mathlib_function(Head head) {
    return std::any_of(kLeanFunctions.begin(), kLeanFunctions.end(), [&](const auto& lf) { return head == lf.head; });
}
// Built-in functions with no Mathlib function of the same values: a text
// naming them would name a variable of Lean's instead.
constexpr HeadSet kNoLeanFunction{
    Head::Atan2, Head::Erf,       Head::Erfc,      Head::Sign,      Head::Heaviside,  Head::DiracDelta,
    Head::Round, Head::EllipticK, Head::EllipticE, Head::EllipticF, Head::EllipticPi,
};

struct TacticRow {
    std::string_view rule;
    const char* tactic;
};

constexpr std::array kDerivTactics = {
    TacticRow{"sum_rule", "by simp [deriv_add]"},
    TacticRow{"diff_const", "by simp [deriv_const]"},
    TacticRow{"power_rule_n0", "by simp [deriv_const]"},
    TacticRow{"power_rule", "by simp [deriv_pow, deriv_mul]"},
    TacticRow{"power_rule_n1", "by simp [deriv_pow, deriv_mul]"},
    TacticRow{"product_rule", "by simp [deriv_mul]"},
    TacticRow{"diff_identity", "by simp [deriv_id]"},
    TacticRow{"diff_univariate_poly", "by simp [deriv_pow, deriv_add, deriv_mul, deriv_const]"},
};

constexpr std::array kGeneralTactics = {
    TacticRow{"const_fold", "by norm_num"},
    TacticRow{"add_zero", "by simp [add_zero]"},
    TacticRow{"mul_one", "by simp [mul_one]"},
    TacticRow{"mul_zero", "by simp [mul_zero]"},
    TacticRow{"pow_one", "by simp [pow_one]"},
    TacticRow{"pow_zero", "by simp [pow_zero]"},
    TacticRow{"sin_neg", "by simp [Real.sin_neg]"},
    TacticRow{"cos_neg", "by simp [Real.cos_neg]"},
    TacticRow{"log_of_exp", "by simp [Real.log_exp]"},
    TacticRow{"exp_of_log", "by simp [Real.exp_log (by positivity)]"},
    TacticRow{"log_of_product", "by rw [Real.log_mul (by positivity) (by positivity)]"},
    TacticRow{"log_of_pow", "by rw [Real.log_pow]"},
    TacticRow{"sin_sq_plus_cos_sq", "by rw [Real.sin_sq_add_cos_sq]"},
    TacticRow{"tan_expand", "by rw [Real.tan_eq_sin_div_cos]"},
    TacticRow{"int_sin", "by simp [MeasureTheory.integral_sin]"},
    TacticRow{"int_cos", "by simp [MeasureTheory.integral_cos]"},
    TacticRow{"int_exp", "by simp [MeasureTheory.integral_exp]"},
    TacticRow{"log_rule", "by simp [MeasureTheory.integral_inv_of_pos (by positivity)]"},
    TacticRow{"power_rule", "by ring"},
    TacticRow{"constant_rule", "by ring"},
    TacticRow{"sum_rule", "by ring"},
    TacticRow{"constant_multiple_rule", "by ring"},
    TacticRow{"collect_add_terms", "by ring"},
    TacticRow{"collect_mul_factors", "by ring"},
    TacticRow{"flatten_mul", "by ring"},
    TacticRow{"flatten_add", "by ring"},
    TacticRow{"canonical_order", "by ring"},
    TacticRow{"expand_mul", "by ring"},
};

// Words of Lean 4 that cannot stand as a plain identifier.
constexpr std::array<std::string_view, 40> kLeanKeywords = {
    "fun", "let", "in", "have", "show", "by", "at", "from", "example", "theorem", "lemma", "def", "if", "then",
    "else", "do", "match", "with", "end", "open", "import", "namespace", "section", "variable", "universe",
    "where", "structure", "class", "instance", "deriving", "mutual", "sorry", "Type", "Prop", "Sort", "forall",
    "exists", "return", "for", "unless",
};

bool is_plain_identifier(std::string_view name) {
    if (name.empty()) return false;
    auto c0 = static_cast<unsigned char>(name[0]);
    if (!(std::isalpha(c0) || c0 == '_')) return false;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (!(std::isalnum(c) || c == '_' || c == '\'')) return false;
    }
    for (auto kw : kLeanKeywords) {
        if (name == kw) return false;
    }
    return name != "_";
}

// A symbol or function name as Lean reads it back as one name: plain
// identifiers as they are, anything else between guillemets.
std::expected<std::string, LeanError> lean_name(std::string_view name) {
    if (is_plain_identifier(name)) return std::string(name);
    if (name.empty() || name.find("\u00ab") != std::string_view::npos ||
        name.find("\u00bb") != std::string_view::npos || name.find('\n') != std::string_view::npos ||
        name.find('\r') != std::string_view::npos) {
        return std::unexpected(LeanError{"to_lean: a symbol or function name is empty or contains \u00ab, \u00bb or a line break"});
    }
    return "\u00ab" + std::string(name) + "\u00bb";
}

// Whether a number node is negative, or with `or_zero` not positive.
bool negative_number(const ExprData& d, bool or_zero) {
    int sign = 0;
    if (const auto* i = std::get_if<Integer>(&d)) sign = sgn(i->value);
    else if (const auto* q = std::get_if<Rational>(&d)) sign = sgn(q->value);
    else if (const auto* f = std::get_if<Float>(&d)) {
        if (!mpfr_number_p(f->value.get())) return false;
        sign = mpfr_sgn(f->value.get());
    } else {
        return false;
    }
    return sign < 0 || (or_zero && sign == 0);
}

// Whether Lean's total function gives name(a) a value the expression lacks:
// 0 for the square root of a negative number, log |a| for the logarithm of
// one not positive.
bool lean_total_value(Head head, const ExprData& a) {
    return (head == Head::Sqrt && negative_number(a, false)) || (head == Head::Log && negative_number(a, true));
}

// What the Lean text of id is sure to take, or `cap` when that is less: the
// brackets and type of each number and symbol, the brackets of each sum,
// product and power, a function's argument (only the first of a Mathlib
// function is written).
std::uint64_t least_size(const ExprPool& pool, ExprId id, std::uint64_t cap) {
    return unfolded_text_size(pool, id, cap, [&](ExprId e, const ExprData& d, std::vector<ExprId>& shown) {
        constexpr std::uint64_t kTyped = std::string_view("( : \u211d)").size();
        switch (tag_of(d)) {
            case Tag::Symbol: return kTyped + std::get<Symbol>(d).name.size();
            case Tag::Integer: return kTyped + min_integer_text_size(std::get<Integer>(d).value);
            case Tag::Rational: return kTyped;
            case Tag::Float: return std::uint64_t{5};
            case Tag::Add:
            case Tag::Mul: {
                const auto& ids = tag_of(d) == Tag::Add ? std::get<Add>(d).terms : std::get<Mul>(d).factors;
                shown = ids;
                return 2 + 3 * (ids.empty() ? 0 : std::uint64_t{ids.size() - 1});
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                shown.push_back(p.base);
                if (!std::holds_alternative<Integer>(pool.node(p.exp))) shown.push_back(p.exp);
                return std::uint64_t{2};
            }
            case Tag::Func: {
                const auto& f = std::get<Func>(d);
                if (is_mathlib_function(pool.head(e)) && !f.args.empty()) shown.push_back(f.args[0]);
                else shown = f.args;
                return std::uint64_t{1};
            }
            default: return std::uint64_t{5};
        }
    });
}

// A certificate or term this long has the length of the whole measured
// first, so that one far past the bound is refused without writing the rest.
constexpr std::size_t kMeasureLeanAfterBytes = std::size_t{1} << 20;

// Whether the writer surely finds the text of id faithful: it holds only
// symbols, integers, rationals, sums, products, powers of bases that are no
// negative number, and Mathlib functions of one argument to which Lean's
// function gives the expression's value.
bool surely_faithful(const ExprPool& pool, ExprId id) {
    using Step = FoldStep<std::uint8_t>;
    auto expand = [&](ExprId e, const ExprData& d) -> Step {
        switch (tag_of(d)) {
            case Tag::Symbol:
            case Tag::Integer:
            case Tag::Rational: return Step::of(1);
            case Tag::Add: return Step::over_view(std::get<Add>(d).terms);
            case Tag::Mul: return Step::over_view(std::get<Mul>(d).factors);
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                if (std::holds_alternative<Integer>(pool.node(p.exp))) return Step::over({p.base});
                if (negative_number(pool.node(p.base), false)) return Step::of(std::nullopt);
                return Step::over({p.base, p.exp});
            }
            case Tag::Func: {
                const auto& f = std::get<Func>(d);
                const bool plain = f.args.size() == 1 && is_mathlib_function(pool.head(e)) &&
                                   !lean_total_value(pool.head(e), pool.node(f.args[0]));
                if (!plain) return Step::of(std::nullopt);
                return Step::over_view(f.args);
            }
            default: return Step::of(std::nullopt);
        }
    };
    auto combine = [](ExprId, const ExprData&, std::span<const std::uint8_t>) {
        return std::optional<std::uint8_t>(1);
    };
    return fold_once<std::uint8_t>(id, pool, expand, combine).has_value();
}

std::unexpected<LeanError> too_large() {
    return std::unexpected(LeanError{fmt::format("to_lean: certificate exceeds {} bytes", kMaxLeanOutputBytes)});
}

// Writes expressions as Lean terms of type ℝ. Where Lean's reading of a
// term differs from the expression's value (a node with no Lean text, a
// function Mathlib lacks, a number with no real root or logarithm, where
// Lean's total functions give 0 or log |c|), `unfaithful` says why, and a
// statement holding the term is not made.
class LeanWriter {
public:
    explicit LeanWriter(const ExprPool& pool) : pool_(pool) {}

    std::string unfaithful;
    unsigned uses = 0;

    std::expected<void, LeanError> expr(ExprId id, std::string& out, std::size_t depth = 0) {
        if (depth > kMaxLeanDepth) {
            return std::unexpected(LeanError{fmt::format("to_lean: expression nested deeper than {}", kMaxLeanDepth)});
        }
        if (out.size() > kMaxLeanOutputBytes) return too_large();
        if (depth == 0) {
            root_ = id;
            before_root_ = out.size();
            measured_ = false;
        }
        // A power's base is written apart from its text: whichever text
        // grows long first has the whole term measured.
        if (!measured_ && out.size() > kMeasureLeanAfterBytes) {
            measured_ = true;
            const std::uint64_t room = kMaxLeanOutputBytes - before_root_;
            if (least_size(pool_, root_, room + 1) > room) return too_large();
        }
        const ExprData& d = pool_.node(id);
        switch (tag_of(d)) {
            case Tag::Symbol: {
                auto n = lean_name(std::get<Symbol>(d).name);
                if (!n) return std::unexpected(n.error());
                out += "(" + *n + " : \u211d)";
                return {};
            }
            case Tag::Integer: out += "(" + fmt_integer(std::get<Integer>(d).value) + " : \u211d)"; return {};
            case Tag::Rational: {
                const auto& q = std::get<Rational>(d).value;
                out += "(" + q.get_num().get_str() + " / " + q.get_den().get_str() + " : \u211d)";
                return {};
            }
            case Tag::Float: return float_text(std::get<Float>(d), out);
            case Tag::Add: return list(std::get<Add>(d).terms, " + ", out, depth);
            case Tag::Mul: return list(std::get<Mul>(d).factors, " * ", out, depth);
            case Tag::Pow: return power(std::get<Pow>(d), out, depth);
            case Tag::Func: return func(pool_.head(id), std::get<Func>(d), out, depth);
            default:
                not_faithful("a piecewise, logical, order or RootSum term has no Lean text here");
                out += "sorry";
                return {};
        }
    }

private:
    void not_faithful(std::string why) {
        if (unfaithful.empty()) unfaithful = std::move(why);
    }

    // A Float as the decimal of its exact binary value: Lean reads a decimal
    // literal as the rational it shows, and the shortest decimal that rounds
    // to the float (0.1) is another number.
    std::expected<void, LeanError> float_text(const Float& f, std::string& out) {
        mpfr_srcptr v = f.value.get();
        if (!mpfr_number_p(v)) {
            not_faithful(fmt_float(f.value) + " is no real number");
            out += "sorry";
            return {};
        }
        mpz_class m;
        const long e = mpfr_zero_p(v) ? 0 : static_cast<long>(mpfr_get_z_2exp(m.get_mpz_t(), v));
        const std::size_t bits = mpz_sizeinbase(m.get_mpz_t(), 2) + static_cast<std::size_t>(e < 0 ? -e : e);
        if (bits > kMaxLeanFloatBits)
            return std::unexpected(
                LeanError{fmt::format("to_lean: a Float needs more than {} bits written exactly", kMaxLeanFloatBits)});
        std::string digits;
        if (e >= 0) {
            digits = mpz_class(m << e).get_str();
        } else {
            // m·2^e = m·5^k / 10^k with k = -e.
            const unsigned long k = static_cast<unsigned long>(-e);
            mpz_class five;
            mpz_ui_pow_ui(five.get_mpz_t(), 5, k);
            mpz_class a = abs(m) * five;
            std::string t = a.get_str();
            if (t.size() <= k) t.insert(0, k + 1 - t.size(), '0');
            t.insert(t.size() - k, ".");
            while (t.back() == '0') t.pop_back();
            if (t.back() == '.') t.pop_back();
            digits = (sgn(m) < 0 ? "-" : "") + t;
        }
        out += "(" + digits + " : \u211d)";
        return {};
    }

    std::expected<void, LeanError> list(const std::vector<ExprId>& ids, std::string_view sep, std::string& out,
                                        std::size_t depth) {
        out += "(";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i > 0) out += sep;
            if (auto r = expr(ids[i], out, depth + 1); !r) return r;
        }
        out += ")";
        return {};
    }

    std::expected<void, LeanError> power(const Pow& p, std::string& out, std::size_t depth) {
        const auto* k = std::get_if<Integer>(&pool_.node(p.exp));
        std::string base;
        if (auto r = expr(p.base, base, depth + 1); !r) return r;
        if (k != nullptr) {
            const mpz_class& v = k->value;
            if (v == -1) {
                out += "(" + base + ")\u207b\u00b9";
                return {};
            }
            // -k with 2 <= k <= 2^63
            static const mpz_class kLimit = mpz_class(1) << 63;
            if (v < -1 && -v <= kLimit) {
                out += "(" + base + ")\u207b\u00b9 ^ (" + mpz_class(-v).get_str() + " : \u2115)";
                return {};
            }
            if (v >= 0) {
                out += "(" + base + ") ^ (" + v.get_str() + " : \u2115)";
                return {};
            }
        }
        if (k == nullptr && negative_number(pool_.node(p.base), false))
            not_faithful(display(pool_, p.base, kMaxQuotedBytes) + " to a power that is not an integer has no real value");
        out += "(" + base + ") ^ ";
        return expr(p.exp, out, depth + 1);
    }

    // An argument after a function name: application binds tighter than ^,
    // so a power or an application is put in parentheses.
    std::expected<void, LeanError> argument(ExprId a, std::string& out, std::size_t depth) {
        const Tag t = tag_of(pool_.node(a));
        const bool wrap = t == Tag::Pow || t == Tag::Func;
        if (wrap) out += "(";
        if (auto r = expr(a, out, depth + 1); !r) return r;
        if (wrap) out += ")";
        return {};
    }

    std::expected<void, LeanError> func(Head head, const Func& f, std::string& out, std::size_t depth) {
        if (!f.args.empty()) {
            for (const auto& lf : kLeanFunctions) {
                if (head != lf.head) continue;
                if (lean_total_value(head, pool_.node(f.args[0])))
                    not_faithful(display(pool_, f.args[0], kMaxQuotedBytes) + " has no real " +
                                 (head == Head::Log ? "logarithm" : "square root"));
                uses |= lf.uses;
                out += lf.before;
                if (lf.after.empty()) {
                    if (auto r = argument(f.args[0], out, depth); !r) return r;
                } else if (auto r = expr(f.args[0], out, depth + 1); !r) {
                    return r;
                }
                out += lf.after;
                return {};
            }
            if ((head == Head::Min || head == Head::Max) && f.args.size() == 2) {
                out += "(" + f.name;
                for (ExprId a : f.args) {
                    out += " ";
                    if (auto r = argument(a, out, depth); !r) return r;
                }
                out += ")";
                return {};
            }
        }
        if (kNoLeanFunction.contains(head) || is_mathlib_function(head) || head == Head::Min || head == Head::Max)
            not_faithful(f.name + " has no Mathlib function of the same values written here");
        auto n = lean_name(f.name);
        if (!n) return std::unexpected(n.error());
        out += *n + " (";
        for (std::size_t i = 0; i < f.args.size(); ++i) {
            if (i > 0) out += ", ";
            if (auto r = expr(f.args[i], out, depth + 1); !r) return r;
        }
        out += ")";
        return {};
    }

    const ExprPool& pool_;
    ExprId root_ = 0;
    std::size_t before_root_ = 0;
    bool measured_ = false;
};

enum class Claim { Equation, Derivative, Antiderivative };

// What a step is stated as, or nothing when it is not shown to hold in any
// form the mode allows.
std::optional<Claim> claim_of(const RewriteStep& s, const ExprPool& pool, LeanClaims claims,
                              zero::ZeroDecider& zero) {
    switch (claims.mode) {
        case LeanMode::General: return Claim::Equation;
        case LeanMode::Derivative:
            return diff::is_derivative_rule(s.rule) ? Claim::Derivative : Claim::Equation;
        case LeanMode::Decided:
        case LeanMode::Antiderivative: {
            if (zero.decide_equal(s.before, s.after) == zero::ZeroAnswer::Zero) return Claim::Equation;
            if (claims.mode == LeanMode::Decided || !claims.variable ||
                !std::holds_alternative<Symbol>(pool.node(*claims.variable)))
                return std::nullopt;
            auto d = diff::diff(s.after, *claims.variable, pool);
            if (d && zero.decide_equal(d->value, s.before) == zero::ZeroAnswer::Zero) return Claim::Antiderivative;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string one_line(std::string s) {
    // A comment ends at a line break; keep the text on its line.
    for (char& ch : s)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return s;
}

// The statement, tactic and side-condition comment of one step; a step not
// stated is a comment saying why.
std::expected<std::string, LeanError> step_block(const RewriteStep& step, const ExprPool& pool, LeanClaims claims,
                                                 zero::ZeroDecider& zero, unsigned& uses) {
    LeanWriter w(pool);
    std::string before, after;
    if (auto r = w.expr(step.before, before); !r) return std::unexpected(r.error());
    if (auto r = w.expr(step.after, after); !r) return std::unexpected(r.error());
    std::string out;
    std::optional<Claim> claim;
    if (!w.unfaithful.empty()) {
        out = "-- Not stated: " + one_line(w.unfaithful);
    } else if (!(claim = claim_of(step, pool, claims, zero))) {
        out = claims.mode == LeanMode::Antiderivative
                  ? "-- Not stated: the step is not shown to be an equation or an antiderivative"
                  : "-- Not stated: the step is not shown to be an equation";
    } else if (*claim == Claim::Equation) {
        out = fmt::format("example : {} = {}", before, after);
    } else {
        const auto* s = claims.variable ? std::get_if<Symbol>(&pool.node(*claims.variable)) : nullptr;
        auto name = lean_name(s != nullptr ? std::string_view(s->name) : std::string_view("x"));
        if (!name) return std::unexpected(name.error());
        const bool derivative = *claim == Claim::Derivative;
        out = fmt::format("example : deriv (fun ({} : \u211d) => {}) {} = {}", *name, derivative ? before : after,
                          *name, derivative ? after : before);
        w.uses |= kUsesDeriv;
    }
    if (claim) {
        out += " :=\n  ";
        out += lean_tactic(step.rule, *claim == Claim::Derivative ? LeanMode::Derivative : LeanMode::General);
        uses |= w.uses;
    }
    if (!step.side_conditions.empty()) {
        out += "\n  -- Side conditions: ";
        for (std::size_t i = 0; i < step.side_conditions.size(); ++i) {
            if (i > 0) out += ", ";
            out += one_line(step.side_conditions[i].fmt_with_pool(pool));
        }
    }
    return out;
}

// The header of the mode, with the modules the body uses besides.
std::string header(LeanMode mode, unsigned uses) {
    const bool deriv = mode == LeanMode::Derivative;
    std::string out;
    for (const auto& m : kImports)
        if ((deriv ? m.derivative : m.general) || (uses & m.used_by) != 0) out += fmt::format("import {}\n", m.module);
    out += deriv ? "\nopen Real\n\n" : "\nopen Real MeasureTheory\n\n";
    return out;
}

}  // namespace

const char* lean_tactic(std::string_view rule, LeanMode mode) {
    if (mode == LeanMode::Derivative) {
        for (const auto& row : kDerivTactics)
            if (row.rule == rule) return row.tactic;
        return "by sorry";
    }
    for (const auto& row : kGeneralTactics)
        if (row.rule == rule) return row.tactic;
    return "by ring_nf; simp";
}

std::expected<std::string, LeanError> to_lean_expr(ExprId id, const ExprPool& pool) {
    std::string out;
    LeanWriter w(pool);
    if (auto r = w.expr(id, out); !r) return std::unexpected(r.error());
    return out;
}

std::expected<std::string, LeanError> to_lean_with_header(const DerivedResult& result, const ExprPool& pool,
                                                          LeanClaims claims) {
    std::string body;
    unsigned uses = 0;
    if (result.steps.empty()) {
        LeanWriter w(pool);
        std::string e;
        if (auto r = w.expr(result.value, e); !r) return std::unexpected(r.error());
        body = "-- No rewrite steps recorded.\n";
        if (w.unfaithful.empty()) body += "example : " + e + " = " + e + " :=\n  rfl\n";
        else body += "-- Not stated: " + one_line(w.unfaithful) + "\n";
        return header(claims.mode, w.uses) + body;
    }
    // Where every faithful step is stated, the terms of those surely
    // faithful are sure to be written: once the certificate grows long, the
    // rest of a log whose terms pass the bound is refused unwritten.
    const bool faithful_stated = claims.mode == LeanMode::General || claims.mode == LeanMode::Derivative;
    bool measured = false;
    zero::ZeroDecider zero(pool);
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        if (faithful_stated && !measured && body.size() > kMeasureLeanAfterBytes) {
            measured = true;
            std::uint64_t least = body.size();
            for (std::size_t j = i; j < result.steps.size() && least <= kMaxLeanOutputBytes; ++j) {
                const RewriteStep& s = result.steps[j];
                if (!surely_faithful(pool, s.before) || !surely_faithful(pool, s.after)) continue;
                least += least_size(pool, s.before, kMaxLeanOutputBytes + 1);
                least += least_size(pool, s.after, kMaxLeanOutputBytes + 1);
            }
            if (least > kMaxLeanOutputBytes) return too_large();
        }
        const RewriteStep& s = result.steps[i];
        body += fmt::format("-- Step {}: {}\n", i + 1, one_line(std::string(s.rule)));
        auto block = step_block(s, pool, claims, zero, uses);
        if (!block) return block;
        body += *block;
        body += "\n\n";
        if (body.size() > kMaxLeanOutputBytes) return too_large();
    }
    return header(claims.mode, uses) + body;
}

std::expected<std::string, LeanError> to_lean(const DerivedResult& result, const ExprPool& pool) {
    return to_lean_with_header(result, pool, LeanClaims{});
}

}  // namespace quenlith::lean
