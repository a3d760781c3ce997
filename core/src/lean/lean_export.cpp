#include "lean/lean_export.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <string_view>

#include "kernel/display.hpp"
#include "kernel/views.hpp"

namespace quenlith::lean {

using namespace kernel;

namespace {

constexpr std::string_view kGeneralHeader =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
    "import Mathlib.Analysis.SpecialFunctions.Log.Basic\n"
    "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
    "\n"
    "open Real MeasureTheory\n"
    "\n";

constexpr std::string_view kDerivHeader =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.Calculus.Deriv.Basic\n"
    "import Mathlib.Analysis.Calculus.Deriv.Pow\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Log.Deriv\n"
    "\n"
    "open Real\n"
    "\n";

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

class LeanWriter {
public:
    explicit LeanWriter(const ExprPool& pool) : pool_(pool) {}

    std::expected<void, LeanError> expr(ExprId id, std::string& out, std::size_t depth = 0) {
        if (depth > kMaxLeanDepth) {
            return std::unexpected(LeanError{fmt::format("to_lean: expression nested deeper than {}", kMaxLeanDepth)});
        }
        if (out.size() > kMaxLeanOutputBytes) return too_large();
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
            case Tag::Float: out += "(" + fmt_float(std::get<Float>(d).value) + " : \u211d)"; return {};
            case Tag::Add: return list(std::get<Add>(d).terms, " + ", out, depth);
            case Tag::Mul: return list(std::get<Mul>(d).factors, " * ", out, depth);
            case Tag::Pow: return power(std::get<Pow>(d), out, depth);
            case Tag::Func: return func(std::get<Func>(d), out, depth);
            default: out += "sorry"; return {};
        }
    }

private:
    static std::unexpected<LeanError> too_large() {
        return std::unexpected(LeanError{fmt::format("to_lean: certificate exceeds {} bytes", kMaxLeanOutputBytes)});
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
        out += "(" + base + ") ^ ";
        return expr(p.exp, out, depth + 1);
    }

    std::expected<void, LeanError> func(const Func& f, std::string& out, std::size_t depth) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kReal = {{
            {"sin", "Real.sin "}, {"cos", "Real.cos "}, {"exp", "Real.exp "}, {"log", "Real.log "},
            {"sqrt", "Real.sqrt "},
        }};
        for (auto [name, lean] : kReal) {
            if (f.name == name && !f.args.empty()) {
                out += lean;
                return expr(f.args[0], out, depth + 1);
            }
        }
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
};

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

std::expected<std::string, LeanError> lean_step_block(const RewriteStep& step, const ExprPool& pool, LeanMode mode,
                                                      ExprId variable) {
    auto before = to_lean_expr(step.before, pool);
    if (!before) return before;
    auto after = to_lean_expr(step.after, pool);
    if (!after) return after;
    std::string out;
    if (mode == LeanMode::Derivative) {
        const auto* s = std::get_if<Symbol>(&pool.node(variable));
        auto name = lean_name(s != nullptr ? std::string_view(s->name) : std::string_view("x"));
        if (!name) return std::unexpected(name.error());
        out = fmt::format("example : deriv (fun ({} : \u211d) => {}) {} = {}", *name, *before, *name, *after);
    } else {
        out = fmt::format("example : {} = {}", *before, *after);
    }
    out += " :=\n  ";
    out += lean_tactic(step.rule, mode);
    if (!step.side_conditions.empty()) {
        out += "\n  -- Side conditions: ";
        for (std::size_t i = 0; i < step.side_conditions.size(); ++i) {
            if (i > 0) out += ", ";
            std::string c = step.side_conditions[i].fmt_with_pool(pool);
            // A comment ends at a line break; keep the condition on its line.
            for (char& ch : c)
                if (ch == '\n' || ch == '\r') ch = ' ';
            out += c;
        }
    }
    return out;
}

std::expected<std::string, LeanError> to_lean_with_header(const DerivedResult& result, const ExprPool& pool,
                                                          std::optional<ExprId> variable) {
    LeanMode mode = variable ? LeanMode::Derivative : LeanMode::General;
    std::string out(mode == LeanMode::Derivative ? kDerivHeader : kGeneralHeader);
    if (result.steps.empty()) {
        auto e = to_lean_expr(result.value, pool);
        if (!e) return e;
        out += "-- No rewrite steps recorded.\nexample : " + *e + " = " + *e + " :=\n  rfl\n";
        return out;
    }
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const RewriteStep& s = result.steps[i];
        std::string rule = s.rule;
        for (char& ch : rule)
            if (ch == '\n' || ch == '\r') ch = ' ';
        out += fmt::format("-- Step {}: {}\n", i + 1, rule);
        auto block = lean_step_block(s, pool, mode, variable.value_or(0));
        if (!block) return block;
        out += *block;
        out += "\n\n";
        if (out.size() > kMaxLeanOutputBytes) {
            return std::unexpected(LeanError{fmt::format("to_lean: certificate exceeds {} bytes", kMaxLeanOutputBytes)});
        }
    }
    return out;
}

std::expected<std::string, LeanError> to_lean(const DerivedResult& result, const ExprPool& pool) {
    return to_lean_with_header(result, pool, std::nullopt);
}

}  // namespace quenlith::lean
