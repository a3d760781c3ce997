#include "stablehlo/stablehlo.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "ball/constant_fold.hpp"
#include "base/cancel.hpp"
#include "eval/walk.hpp"
#include "kernel/display.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/text_size.hpp"

namespace quenlith::stablehlo {

using namespace kernel;

std::string stablehlo_number_text(double v) {
    // MLIR reads no spelling of a non-finite float; it takes the bit pattern
    // as a hexadecimal literal of the type's width.
    if (!std::isfinite(v)) return fmt::format("0x{:016X}", std::bit_cast<std::uint64_t>(v));
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string t(buf, r.ptr);
    // Without a point MLIR reads digits as an integer, which a tensor<f64>
    // refuses, and an exponent after bare digits as a separate token.
    if (t.find('.') == std::string::npos) {
        const auto e = t.find('e');
        t.insert(e == std::string::npos ? t.size() : e, ".0");
    }
    return t;
}

namespace {

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    auto ok0 = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!ok0(s[0])) return false;
    for (char c : s)
        if (!(ok0(c) || (c >= '0' && c <= '9') || c == '$' || c == '.')) return false;
    return true;
}

// The operation of a function, or nothing when it has none.
std::string_view operation_of(kernel::Head head) {
    switch (head) {
        case kernel::Head::Sqrt: return "sqrt";
        case kernel::Head::Sin: return "sine";
        case kernel::Head::Cos: return "cosine";
        case kernel::Head::Exp: return "exponential";
        case kernel::Head::Log: return "log";
        default: return {};
    }
}

class Lowering {
public:
    // Exact constants become the doubles the evaluators read for them, and a
    // sum or product whose constants combine is lowered as its combined
    // form, so a module computes what eval_expr computes.
    Lowering(ExprId root, const ExprPool& pool, ball::ConstantFacts* facts)
        : pool_(pool), planned_(ball::planned_constants(root, pool, facts)), constants_(planned_.doubles) {}

    SafeHashMap<ExprId, std::string> names;
    std::vector<std::string> lines;

    bool too_large() const { return bytes_ > kMaxStablehloOutputBytes; }
    static std::unexpected<StablehloError> too_large_error() {
        return std::unexpected(
            StablehloError{fmt::format("to_stablehlo: module exceeds {} bytes", kMaxStablehloOutputBytes)});
    }

    std::expected<std::string, StablehloError> lower(ExprId id, std::size_t depth) {
        if (auto it = names.find(id); it != names.end()) return it->second;
        if (auto it = constants_.find(id); it != constants_.end()) {
            // NaN marks a constant without a value, or past every ball, which
            // no double stands for.
            if (std::isnan(it->second))
                return fail(fmt::format("to_stablehlo: a constant has no double value: {}",
                                        kernel::display(pool_, id, kernel::kMaxQuotedBytes)));
            std::string c = constant(it->second);
            names.emplace(id, std::string(c));
            return c;
        }
        if (auto it = planned_.combined.find(id); it != planned_.combined.end()) {
            auto r = lower(it->second, depth);
            if (r) names.emplace(id, std::string(*r));
            return r;
        }
        if (depth > kMaxStablehloDepth)
            return fail(fmt::format("to_stablehlo: expression nested deeper than {}", kMaxStablehloDepth));
        if (too_large()) return too_large_error();
        poll_cancel();
        // Each node is lowered once and its value named for every later use:
        // the module follows the shared DAG, not the tree it unfolds to.
        auto r = lower_node(id, depth);
        if (r) names.emplace(id, std::string(*r));
        return r;
    }

    // The bytes the lines of id's lowering are sure to take, or `cap` when
    // that is less: a line for each step of a sum or product, for each
    // function and power, each of at least kLeastLineBytes; inputs and
    // constants are counted as nothing, and so is a node the lowering
    // refuses. Each node is lowered once however often it is used, so its
    // lines are counted once: the sum runs over the nodes of the DAG, which
    // the measure meets once each.
    std::uint64_t least_size(ExprId id, std::uint64_t cap) const {
        std::uint64_t total = 0;
        unfolded_text_size(pool_, id, cap, [&](ExprId at, const ExprData& d, std::vector<ExprId>& shown) {
            total = std::min(cap, total + own_lines(at, d, shown));
            return std::uint64_t{0};
        });
        return total;
    }

private:
    // A factor u^-1 of a product that the product divides by u, as the
    // evaluators do: every one but those read as constants.
    std::optional<ExprId> divisor_of(ExprId factor) const {
        if (constants_.contains(factor)) return std::nullopt;
        return eval::reciprocal_base(pool_.node(factor), [&](ExprId e) { return &pool_.node(e); });
    }

    std::uint64_t own_lines(ExprId at, const ExprData& given, std::vector<ExprId>& shown) const {
        if (names.contains(at) || constants_.contains(at)) return 0;
        auto form = planned_.combined.find(at);
        const ExprId node = form == planned_.combined.end() ? at : form->second;
        const ExprData& d = form == planned_.combined.end() ? given : pool_.node(node);
        switch (tag_of(d)) {
            case Tag::Add: {
                const auto& ids = std::get<Add>(d).terms;
                shown = ids;
                return ids.empty() ? 0 : kLeastLineBytes * std::uint64_t{ids.size() - 1};
            }
            case Tag::Mul: {
                // A step per further factor of the numerator and of the
                // denominator, and the division.
                std::uint64_t numerator = 0, denominator = 0;
                for (ExprId f : std::get<Mul>(d).factors) {
                    const auto base = divisor_of(f);
                    shown.push_back(base.value_or(f));
                    ++(base ? denominator : numerator);
                }
                if (denominator == 0) return numerator == 0 ? 0 : kLeastLineBytes * (numerator - 1);
                return kLeastLineBytes * (std::max<std::uint64_t>(numerator, 1) - 1 + denominator);
            }
            case Tag::Pow: {
                const auto& p = std::get<Pow>(d);
                shown.push_back(p.base);
                if (!std::holds_alternative<Integer>(pool_.node(p.exp))) shown.push_back(p.exp);
                return kLeastLineBytes;
            }
            case Tag::Func: {
                const auto& f = std::get<Func>(d);
                if (operation_of(pool_.head(node)).empty() || f.args.empty()) return 0;
                shown = f.args;
                return kLeastLineBytes;
            }
            default: return 0;
        }
    }

    std::expected<std::string, StablehloError> lower_node(ExprId id, std::size_t depth) {
        const ExprData& d = pool_.node(id);
        switch (tag_of(d)) {
            case Tag::Integer:
            case Tag::Rational:
            case Tag::Float: return constant(*number_f64(d));
            case Tag::Add: return fold(std::get<Add>(d).terms, "add", depth);
            case Tag::Mul: return product(std::get<Mul>(d).factors, depth);
            case Tag::Pow: return power(std::get<Pow>(d), depth);
            case Tag::Func: return func(pool_.head(id), std::get<Func>(d), depth);
            case Tag::Symbol:
                return fail(fmt::format("to_stablehlo: symbol {} is not among the inputs", kernel::quote_text(std::get<Symbol>(d).name)));
            default: return fail("to_stablehlo: unsupported node");
        }
    }

    // "%v0 = stablehlo.sine %v1 : tensor<f64>" and its indent.
    static constexpr std::uint64_t kLeastLineBytes = 40;

    static std::unexpected<StablehloError> fail(std::string m) { return std::unexpected(StablehloError{std::move(m)}); }

    std::string fresh() { return fmt::format("%v{}", counter_++); }

    void line(std::string l) {
        bytes_ += l.size() + 5;
        lines.push_back(std::move(l));
    }

    std::string constant(double v) {
        std::string d = fresh();
        line(fmt::format("{} = stablehlo.constant dense<{}> : tensor<f64>", d, stablehlo_number_text(v)));
        return d;
    }

    std::expected<std::string, StablehloError> fold(const std::vector<ExprId>& ids, std::string_view op,
                                                    std::size_t depth) {
        if (ids.empty()) return fail("to_stablehlo: unsupported node");
        std::vector<std::string> vals;
        for (ExprId c : ids) {
            auto v = lower(c, depth + 1);
            if (!v) return v;
            vals.push_back(std::move(*v));
        }
        std::string acc = vals[0];
        for (std::size_t i = 1; i < vals.size(); ++i) {
            std::string d = fresh();
            line(fmt::format("{} = stablehlo.{} {}, {} : tensor<f64>", d, op, acc, vals[i]));
            acc = std::move(d);
        }
        return acc;
    }

    // The factors u^-1 that the product divides by go to one denominator:
    // numerator / (u1 · u2 ...), with 1 for a numerator of no factors.
    std::expected<std::string, StablehloError> product(const std::vector<ExprId>& factors, std::size_t depth) {
        std::vector<ExprId> numerator, denominator;
        for (ExprId f : factors) {
            if (auto base = divisor_of(f)) {
                denominator.push_back(*base);
            } else {
                numerator.push_back(f);
            }
        }
        if (denominator.empty()) return fold(factors, "multiply", depth);
        std::expected<std::string, StablehloError> num =
            numerator.empty() ? std::expected<std::string, StablehloError>(constant(1.0))
                              : fold(numerator, "multiply", depth);
        if (!num) return num;
        auto den = fold(denominator, "multiply", depth);
        if (!den) return den;
        std::string d = fresh();
        line(fmt::format("{} = stablehlo.divide {}, {} : tensor<f64>", d, *num, *den));
        return d;
    }

    std::expected<std::string, StablehloError> power(const Pow& p, std::size_t depth) {
        auto b = lower(p.base, depth + 1);
        if (!b) return b;
        const auto* k = std::get_if<Integer>(&pool_.node(p.exp));
        if (k != nullptr && mpz_fits_slong_p(k->value.get_mpz_t())) {
            long v = mpz_get_si(k->value.get_mpz_t());
            if (v == -1) {
                std::string one = constant(1.0);
                std::string d = fresh();
                line(fmt::format("{} = stablehlo.divide {}, {} : tensor<f64>", d, one, *b));
                return d;
            }
            if (v == 0) return constant(1.0);
            if (v == 2) {
                std::string d = fresh();
                line(fmt::format("{} = stablehlo.multiply {}, {} : tensor<f64>", d, *b, *b));
                return d;
            }
        }
        auto e = lower(p.exp, depth + 1);
        if (!e) return e;
        std::string d = fresh();
        line(fmt::format("{} = stablehlo.power {}, {} : tensor<f64>", d, *b, *e));
        return d;
    }

    std::expected<std::string, StablehloError> func(kernel::Head head, const Func& f, std::size_t depth) {
        const std::string_view op = operation_of(head);
        if (op.empty() || f.args.empty()) return fail(fmt::format("to_stablehlo: unsupported function: {}", kernel::quote_text(f.name)));
        std::vector<std::string> vals;
        for (ExprId a : f.args) {
            auto v = lower(a, depth + 1);
            if (!v) return v;
            vals.push_back(std::move(*v));
        }
        std::string d = fresh();
        line(fmt::format("{} = stablehlo.{} {} : tensor<f64>", d, op, vals[0]));
        return d;
    }

    const ExprPool& pool_;
    ball::PlannedConstants planned_;
    const SafeHashMap<ExprId, double>& constants_;
    std::uint64_t counter_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace

std::expected<std::string, StablehloError> to_stablehlo(ExprId expr, const std::vector<ExprId>& inputs,
                                                        std::string_view fn_name, const ExprPool& pool,
                                                        ball::ConstantFacts* facts) {
    if (!is_identifier(fn_name)) return std::unexpected(StablehloError{"to_stablehlo: fn_name is not an identifier"});
    // An argument stands for a symbol: a compound input such as x + 1 would
    // cut the expression at that node and read its value from the caller.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (std::holds_alternative<Symbol>(pool.node(inputs[i]))) continue;
        const std::string shown = kernel::display(pool, inputs[i], kernel::kMaxQuotedBytes);
        return std::unexpected(StablehloError{fmt::format("to_stablehlo: input {} is not a symbol: {}", i, shown)});
    }
    Lowering low(expr, pool, facts);
    for (std::size_t i = 0; i < inputs.size(); ++i) low.names[inputs[i]] = fmt::format("%arg{}", i);
    if (low.least_size(expr, kMaxStablehloOutputBytes + 1) > kMaxStablehloOutputBytes)
        return Lowering::too_large_error();
    auto result = low.lower(expr, 0);
    if (!result) return std::unexpected(result.error());
    // The lines of the last nodes lowered count too.
    if (low.too_large()) return Lowering::too_large_error();
    std::string params;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) params += ", ";
        params += fmt::format("%arg{}: tensor<f64>", i);
    }
    std::string body;
    for (std::size_t i = 0; i < low.lines.size(); ++i) {
        if (i > 0) body += "\n    ";
        body += low.lines[i];
    }
    return fmt::format("module {{\n  func.func @{}({}) -> tensor<f64> {{\n    {}\n    return {} : tensor<f64>\n  }}\n}}",
                       fn_name, params, body, *result);
}

}  // namespace quenlith::stablehlo
