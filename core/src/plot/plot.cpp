#include "plot/plot.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "base/cancel.hpp"
#include "kernel/display.hpp"

namespace quenlith::plot {

using namespace kernel;

namespace {

// The plot's check, asked at most a given number of times: nothing once
// they are spent.
class BudgetedCheck {
public:
    BudgetedCheck(const FiniteCheck& finite_on, std::uint64_t budget) : finite_on_(finite_on), left_(budget) {}
    std::optional<bool> operator()(double a, double b, bool everywhere) {
        if (left_ == 0) return std::nullopt;
        --left_;
        return finite_on_(a, b, everywhere);
    }

private:
    const FiniteCheck& finite_on_;
    std::uint64_t left_;
};

// Whether the segment [a, b], on which the check has just failed, is
// drawn: it is not when a piece of it, kMaxPlotSegmentHalvings halvings
// down, is not shown bounded where the expression has a value, which is
// where it has a pole or no value at all. Pieces are halved while the
// expression is not shown bounded and defined on them. Running out of the
// segment's checks first shows nothing either way, and the segment is
// drawn; nothing when the plot's checks run out first.
std::optional<bool> segment_drawn(BudgetedCheck& finite_on, double a, double b) {
    struct Piece {
        double a, b;
        unsigned halvings;
    };
    std::vector<Piece> stack{{a, b, 0}};
    unsigned checks = 1;
    bool known_to_fail = true;
    while (!stack.empty()) {
        const Piece p = stack.back();
        stack.pop_back();
        if (!known_to_fail) {
            if (++checks > kMaxPlotSegmentChecks) return true;
            const std::optional<bool> bounded = finite_on(p.a, p.b, true);
            if (!bounded) return std::nullopt;
            if (*bounded) continue;
        }
        known_to_fail = false;
        // Halves of the ends, not of their difference, which can overflow.
        const double m = p.a * 0.5 + p.b * 0.5;
        if (p.halvings == kMaxPlotSegmentHalvings || !(p.a < m && m < p.b)) {
            if (++checks > kMaxPlotSegmentChecks) return true;
            const std::optional<bool> bounded = finite_on(p.a, p.b, false);
            if (!bounded) return std::nullopt;
            if (*bounded) continue;
            return false;
        }
        stack.push_back({m, p.b, p.halvings + 1});
        stack.push_back({p.a, m, p.halvings + 1});
    }
    return true;
}

// Marks the samples first + 1 .. last (consecutive, none dropped between)
// that begin a new polyline. One check over a stretch of samples covers
// every segment in it: a smooth expression is checked once over all of
// them, not once per segment, which for an expression of many nodes cost
// far more than its samples. Only a stretch the check fails on is split, at
// its middle sample, down to the segments that fail alone. False when
// `knows` says the check is not to be used, which it is asked only once a
// stretch fails, or when the checks are spent: what they have not decided
// by then is drawn, as a plot without a check draws it.
template <class Knows>
bool break_at_poles(BudgetedCheck& finite_on, Knows& knows, const std::vector<double>& xs, std::size_t first,
                    std::size_t last, std::vector<bool>& starts) {
    std::vector<std::pair<std::size_t, std::size_t>> stack{{first, last}};
    while (!stack.empty()) {
        const auto [j, k] = stack.back();
        stack.pop_back();
        const std::optional<bool> bounded = finite_on(xs[j], xs[k], true);
        if (!bounded) return false;
        if (*bounded) continue;
        if (!knows()) return false;
        if (k == j + 1) {
            const std::optional<bool> drawn = segment_drawn(finite_on, xs[j], xs[k]);
            if (!drawn) return false;
            starts[k] = !*drawn;
            continue;
        }
        const std::size_t m = j + (k - j) / 2;
        stack.push_back({m, k});
        stack.push_back({j, m});
    }
    return true;
}

}  // namespace

std::expected<std::string, PlotError> plot_svg_sampled(const Sampler& sample, double lo, double hi,
                                                       std::uint32_t width, std::uint32_t height, std::uint64_t n_pts,
                                                       std::uint32_t padding, const FiniteCheck& finite_on,
                                                       std::uint64_t check_nodes) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::unexpected(PlotError{"plot_svg: lo and hi must be finite"});
    if (!(lo < hi)) return std::unexpected(PlotError{"plot_svg: lo must be less than hi"});
    if (width == 0 || height == 0) return std::unexpected(PlotError{"plot_svg: width and height must be positive"});
    // A margin of half the image or more leaves no room to draw in: the
    // points would fall on or outside the canvas.
    if (2 * std::uint64_t{padding} >= width || 2 * std::uint64_t{padding} >= height)
        return std::unexpected(PlotError{"plot_svg: padding must be less than half of width and of height"});
    if (n_pts > kMaxPlotSamples)
        return std::unexpected(PlotError{fmt::format("plot_svg: n_pts exceeds the limit {}", kMaxPlotSamples)});
    std::uint64_t m = n_pts >= 3 ? n_pts - 1 : 1;
    std::vector<double> xs, ys;
    // Whether each kept sample begins a new polyline.
    std::vector<bool> starts;
    xs.reserve(m + 1);
    ys.reserve(m + 1);
    starts.reserve(m + 1);
    // hi - lo overflows only for ends of opposite signs near the double range;
    // there the weighted ends add a non-positive to a non-negative part and
    // cannot overflow.
    const bool wide = !std::isfinite(hi - lo);
    std::uint64_t last_kept = 0;
    for (std::uint64_t i = 0; i <= m; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(m);
        double x = wide ? lo * (1.0 - t) + hi * t : static_cast<double>(i) * (hi - lo) / static_cast<double>(m) + lo;
        auto y = sample(x);
        if (!y || !std::isfinite(*y)) continue;
        starts.push_back(xs.empty() || last_kept + 1 != i);
        xs.push_back(x);
        ys.push_back(*y);
        last_kept = i;
    }
    if (finite_on && xs.size() >= 2) {
        // A check that fails at the first sample knows nothing of the
        // expression; one that holds on a stretch knows it there, so the
        // question waits for a stretch that fails. The checks are bounded in
        // all: a deep expression near many poles paid hundreds of them for
        // each of its samples.
        BudgetedCheck check(finite_on, plot_check_budget(m + 1, check_nodes));
        std::optional<bool> usable;
        auto knows = [&] {
            if (!usable) usable = check(xs[0], xs[0], true);
            return usable.value_or(false);
        };
        for (std::size_t j = 0; j < xs.size();) {
            std::size_t k = j + 1;
            while (k < xs.size() && !starts[k]) ++k;
            if (k - j >= 2 && !break_at_poles(check, knows, xs, j, k - 1, starts)) break;
            j = k;
        }
    }
    std::string open = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n"
        "  <rect width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n",
        width, height);
    if (xs.empty()) {
        return open + fmt::format(
                          "  <text x=\"{}\" y=\"{}\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite "
                          "values</text>\n</svg>",
                          width / 2, height / 2);
    }
    double ymax = ys[0], ymin = ys[0];
    for (double y : ys) {
        ymax = std::max(ymax, y);
        ymin = std::min(ymin, y);
    }
    double yr = ymax - ymin;
    if (std::fabs(yr) < 1e-14) yr = 1.0;
    const bool tall = !std::isfinite(yr);
    double xr = hi - lo;
    double pw = static_cast<double>(width) - 2.0 * padding, ph = static_cast<double>(height) - 2.0 * padding;
    std::string out = std::move(open);
    const std::string_view close =
        "\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
        "stroke-linecap=\"round\"/>\n";
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double px = wide ? (xs[i] * 0.5 - lo * 0.5) / (hi * 0.5 - lo * 0.5) * pw + padding
                         : (xs[i] - lo) / xr * pw + padding;
        double py = tall ? (ymax * 0.5 - ys[i] * 0.5) / (ymax * 0.5 - ymin * 0.5) * ph + padding
                         : (ymax - ys[i]) / yr * ph + padding;
        if (starts[i]) {
            if (i > 0) out += close;
            out += "  <polyline points=\"";
        } else {
            out += ' ';
        }
        out += fmt::format("{:.2f},{:.2f}", px, py);
    }
    out += close;
    return out + "</svg>";
}

namespace {

// A DOT label is a double-quoted string: backslashes and quotes are escaped,
// and a line break becomes DOT's own line break so it cannot end the label.
std::string escape_name(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string dot_label(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Symbol: return "sym\\n" + escape_name(std::get<Symbol>(d).name);
        case Tag::Integer: return "int\\n" + fmt_integer(std::get<Integer>(d).value);
        case Tag::Rational: return "rat\\n" + fmt_rational(std::get<Rational>(d).value);
        case Tag::Float: return "float\\n" + fmt_float(std::get<Float>(d).value);
        case Tag::Add: return "Add";
        case Tag::Mul: return "Mul";
        case Tag::Pow: return "Pow";
        case Tag::Func: return "fn\\n" + escape_name(std::get<Func>(d).name);
        case Tag::Piecewise: return "Piecewise";
        case Tag::Predicate: return "pred\\n" + std::string(fmt_predicate_kind(std::get<Predicate>(d).kind));
        case Tag::Forall: return "Forall";
        case Tag::Exists: return "Exists";
        case Tag::BigO: return "BigO";
        case Tag::RootSum: return "RootSum";
    }
    return {};
}

std::vector<ExprId> dot_children(const ExprData& d) {
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Pow: return {std::get<Pow>(d).base, std::get<Pow>(d).exp};
        case Tag::Func: return std::get<Func>(d).args;
        case Tag::Predicate: return std::get<Predicate>(d).args;
        case Tag::Piecewise: {
            std::vector<ExprId> r;
            for (auto [c, v] : std::get<Piecewise>(d).branches) {
                r.push_back(c);
                r.push_back(v);
            }
            r.push_back(std::get<Piecewise>(d).default_value);
            return r;
        }
        case Tag::Forall: return {std::get<Forall>(d).var, std::get<Forall>(d).body};
        case Tag::Exists: return {std::get<Exists>(d).var, std::get<Exists>(d).body};
        case Tag::BigO: return {std::get<BigO>(d).arg};
        default: return {};
    }
}

}  // namespace

std::string plot_dot(const ExprPool& pool, ExprId expr) {
    std::string out = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
    // Depth-first with an explicit stack: a node's line, then for each child
    // its subtree followed by the edge into it.
    struct Frame {
        ExprId id;
        std::vector<ExprId> kids;
        std::size_t next;
    };
    SafeHashSet<ExprId> visited;
    std::vector<Frame> stack;
    auto enter = [&](ExprId id) {
        if (!visited.insert(id).second) return false;
        poll_cancel();
        const ExprData& d = pool.node(id);
        out += fmt::format("  n{} [label=\"{}\"];\n", id, dot_label(d));
        stack.push_back({id, dot_children(d), 0});
        return true;
    };
    enter(expr);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next > 0) out += fmt::format("  n{} -> n{};\n", f.id, f.kids[f.next - 1]);
        if (f.next == f.kids.size()) {
            stack.pop_back();
            continue;
        }
        ExprId child = f.kids[f.next++];
        enter(child);
    }
    return out + "}\n";
}

}  // namespace quenlith::plot
