#include "jit/compiled_fn.hpp"

#include "base/hash_map.hpp"
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "ball/constant_fold.hpp"
#include "base/cancel.hpp"
#include "base/panic.hpp"
#include "eval/walk.hpp"
#include "jit/f64_arithmetic.hpp"
#include "jit/interpreter.hpp"
#include "kernel/display.hpp"
#include "kernel/fold.hpp"
#include "kernel/views.hpp"
#include "primitive/primitive.hpp"

namespace quenlith::jit {

using kernel::ExprData;
using kernel::ExprId;
using kernel::PredicateKind;
using kernel::Tag;
using kernel::Truth;

namespace {

// Div is a product with factors u^-1: the product of the others over the
// product of the bases u.
enum class Op : std::uint8_t { Input, Const, Add, Mul, Div, Pow, Func };

struct Instr {
    Op op;
    std::uint32_t input = 0;  // Input: the index of its value
    double c = 0.0;           // Const
    std::vector<std::uint32_t> args;  // registers of the operands, in stored order (Div: the numerator's)
    std::vector<std::uint32_t> den;   // Div: registers of the bases of the denominator
    const primitive::Primitive* prim = nullptr;
};

constexpr std::size_t kChunk = 256;

// The tape's operations at one point. An operand names an input, a constant
// or an earlier step: the source in its top two bits, the index below, so
// that neither the inputs nor the constants are copied per call. Sums and
// products of two operands, quotients of two, and functions of one, need no
// operand list.
enum class StepOp : std::uint8_t { Add2, Mul2, Div2, Add, Mul, Div, Pow, Func1, Func };

constexpr std::uint32_t kSourceShift = 30;
constexpr std::uint32_t kIndexMask = (1u << kSourceShift) - 1;
// Tapes with more registers than an operand can name are walked instead.
constexpr std::size_t kMaxStepRegisters = kIndexMask;
enum Source : std::uint32_t { FromInput = 0, FromConst = 1, FromStep = 2 };

constexpr std::uint32_t operand(Source s, std::size_t index) {
    return (static_cast<std::uint32_t>(s) << kSourceShift) | static_cast<std::uint32_t>(index);
}

struct Step {
    StepOp op;
    std::uint32_t a = 0;  // first operand, or where the operand list starts
    std::uint32_t b = 0;  // second operand, or the length of the list
    std::uint32_t c = 0;  // Div: how many operands of the list the numerator has
    const primitive::Primitive* prim = nullptr;
};

}  // namespace

// The snapshot of the nodes, and for expressions made only of numbers,
// symbols, sums, products, powers and functions a register tape evaluated a
// chunk of points at a time with the same operations in the same order.
struct Plan {
    std::vector<ExprId> inputs;
    SafeHashMap<ExprId, ExprData> snapshot;
    ExprId root = 0;
    bool use_tape = false;
    bool always_nan = false;
    bool has_func = false;
    bool has_div = false;
    std::vector<Instr> tape;
    // The tape for one point.
    std::vector<Step> steps;
    std::vector<std::uint32_t> step_args;
    std::vector<double> consts;
    std::uint32_t result = 0;

    void plan_steps();
    double eval_walk(std::span<const double> v) const;
    double eval_point(const double* v) const;
    double eval_steps(const double* v) const;
    template <bool kPolled>
    double run_steps(const double* v, double* reg) const;
    void eval_tape(const double* flat, std::size_t stride, std::size_t first, std::size_t count, double* out) const;
};

namespace {

struct CompiledPolicy : F64Arithmetic {
    static constexpr bool kPredicateValues = false;
    static constexpr bool kRestrictOperands = true;

    const Plan& plan;

    const ExprData* node(ExprId id) {
        auto it = plan.snapshot.find(id);
        return it == plan.snapshot.end() ? nullptr : &it->second;
    }
    // The snapshot holds a factor u^-1 only where the product divides by u:
    // a constant one is there as its double.
    eval::Factor reciprocal(ExprId, const ExprData&, double&) { return eval::Factor::Divides; }
    std::optional<Truth> shortcut(ExprId) { return std::nullopt; }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A sum or product over a block: it starts from `unit` and takes the operands
// left to right, as the walk does; the first two steps share one pass.
template <class F>
void fold(double* dst, std::size_t m, const std::vector<std::uint32_t>& args, const std::vector<const double*>& row,
          double unit, F f) {
    if (args.empty()) {
        std::fill_n(dst, m, unit);
        return;
    }
    const double* a = row[args[0]];
    if (args.size() == 1) {
        for (std::size_t j = 0; j < m; ++j) dst[j] = f(unit, a[j]);
        return;
    }
    const double* b = row[args[1]];
    for (std::size_t j = 0; j < m; ++j) dst[j] = f(f(unit, a[j]), b[j]);
    for (std::size_t k = 2; k < args.size(); ++k) {
        const double* c = row[args[k]];
        for (std::size_t j = 0; j < m; ++j) dst[j] = f(dst[j], c[j]);
    }
}

}  // namespace

double Plan::eval_walk(std::span<const double> v) const {
    SafeHashMap<ExprId, double> b;
    const std::size_t n = std::min(v.size(), inputs.size());
    for (std::size_t k = 0; k < n; ++k) b.insert_or_assign(inputs[k], v[k]);
    CompiledPolicy p{{b}, *this};
    eval::Walk<CompiledPolicy> w(p);
    auto r = w.value(root);
    return r ? *r : kNaN;
}

// The tape at one point, with the operations of eval_tape in the same order
// (so the same bits). At one point the call costs more than the arithmetic,
// so the steps are small and the registers sit on the stack.
void Plan::plan_steps() {
    std::vector<std::uint32_t> at(tape.size());
    for (std::size_t r = 0; r < tape.size(); ++r) {
        poll_cancel();
        const Instr& ins = tape[r];
        switch (ins.op) {
            case Op::Input: at[r] = operand(FromInput, ins.input); continue;
            case Op::Const:
                at[r] = operand(FromConst, consts.size());
                consts.push_back(ins.c);
                continue;
            default: break;
        }
        Step s{StepOp::Pow};
        const std::size_t n = ins.args.size();
        if (ins.op == Op::Add || ins.op == Op::Mul) {
            const bool add = ins.op == Op::Add;
            s.op = n == 2 ? (add ? StepOp::Add2 : StepOp::Mul2) : (add ? StepOp::Add : StepOp::Mul);
        } else if (ins.op == Op::Div) {
            s.op = n == 1 && ins.den.size() == 1 ? StepOp::Div2 : StepOp::Div;
        } else if (ins.op == Op::Func) {
            s.op = n == 1 ? StepOp::Func1 : StepOp::Func;
            s.prim = ins.prim;
        }
        if (s.op == StepOp::Add || s.op == StepOp::Mul || s.op == StepOp::Func || s.op == StepOp::Div) {
            s.a = static_cast<std::uint32_t>(step_args.size());
            s.b = static_cast<std::uint32_t>(n + ins.den.size());
            s.c = static_cast<std::uint32_t>(n);
            for (std::uint32_t k : ins.args) step_args.push_back(at[k]);
            for (std::uint32_t k : ins.den) step_args.push_back(at[k]);
        } else if (s.op == StepOp::Div2) {
            s.a = at[ins.args[0]];
            s.b = at[ins.den[0]];
        } else {
            s.a = at[ins.args[0]];
            if (n > 1) s.b = at[ins.args[1]];
        }
        at[r] = operand(FromStep, steps.size());
        steps.push_back(s);
    }
    result = at.back();
}

namespace {

// A function of several arguments at one point, out of the steps' loop.
template <class At>
[[gnu::noinline]] std::optional<double> call_func(const Step& s, const std::uint32_t* list, const At& at) {
    double args_on_stack[8];
    std::vector<double> args_on_heap;
    double* argv = args_on_stack;
    if (s.b > std::size(args_on_stack)) {
        args_on_heap.resize(s.b);
        argv = args_on_heap.data();
    }
    for (std::uint32_t k = 0; k < s.b; ++k) argv[k] = at(list[s.a + k]);
    return s.prim->numeric_f64(std::span<const double>(argv, s.b));
}

// The value of one step into r, with at(o) the value of operand o; false
// where its function has none. (An optional would be written in two parts
// and read back in one, which stalls every step.)
template <class At>
[[gnu::always_inline]] inline bool step_value(const Step& s, const std::uint32_t* list, const At& at, double& r) {
    switch (s.op) {
        case StepOp::Add2: r = (0.0 + at(s.a)) + at(s.b); return true;
        case StepOp::Mul2: r = (1.0 * at(s.a)) * at(s.b); return true;
        case StepOp::Add:
            r = 0.0;
            for (std::uint32_t k = 0; k < s.b; ++k) r = r + at(list[s.a + k]);
            return true;
        case StepOp::Mul:
            r = 1.0;
            for (std::uint32_t k = 0; k < s.b; ++k) r = r * at(list[s.a + k]);
            return true;
        case StepOp::Div2: r = (1.0 * at(s.a)) / (1.0 * at(s.b)); return true;
        case StepOp::Div: {
            double num = 1.0, den = 1.0;
            for (std::uint32_t k = 0; k < s.c; ++k) num = num * at(list[s.a + k]);
            for (std::uint32_t k = s.c; k < s.b; ++k) den = den * at(list[s.a + k]);
            r = num / den;
            return true;
        }
        case StepOp::Pow: r = eval::pow_f64(at(s.a), at(s.b)); return true;
        case StepOp::Func1: {
            const double x = at(s.a);
            const std::optional<double> value = s.prim->numeric_f64(std::span<const double>(&x, 1));
            if (!value) return false;
            r = *value;
            return true;
        }
        case StepOp::Func: {
            const std::optional<double> value = call_func(s, list, at);
            if (!value) return false;
            r = *value;
            return true;
        }
    }
    return false;
}

}  // namespace

// The steps at the point v, each step's value into the next register; a
// long plan polls for Ctrl-C every kStepsPerPoll steps.
template <bool kPolled>
double Plan::run_steps(const double* v, double* reg) const {
    const double* const src[3] = {v, consts.data(), reg};
    const auto at = [&](std::uint32_t o) { return src[o >> kSourceShift][o & kIndexMask]; };
    double* out = reg;
    for (const Step& s : steps) {
        if constexpr (kPolled)
            if (static_cast<std::size_t>(out - reg) % kStepsPerPoll == 0) poll_cancel();
        if (!step_value(s, step_args.data(), at, *out++)) return kNaN;
    }
    return at(result);
}

[[gnu::noinline]] double Plan::eval_steps(const double* v) const {
    constexpr std::size_t kOnStack = 32;
    if (steps.size() <= kOnStack) {
        double reg[kOnStack];
        return run_steps<false>(v, reg);
    }
    const std::unique_ptr<double[]> reg(new double[steps.size()]);
    return run_steps<true>(v, reg.get());
}

double Plan::eval_point(const double* v) const {
    if (always_nan) return kNaN;
    if (steps.size() != 1) return eval_steps(v);
    // One step is the whole formula: its operands are inputs and constants,
    // and its value needs no register.
    const double* c = consts.data();
    const auto at = [v, c](std::uint32_t o) {
        return (o >> kSourceShift) == FromInput ? v[o & kIndexMask] : c[o & kIndexMask];
    };
    double r = 0.0;
    return step_value(steps[0], step_args.data(), at, r) ? r : kNaN;
}

void Plan::eval_tape(const double* flat, std::size_t stride, std::size_t first, std::size_t count,
                     double* out) const {
    if (always_nan) {
        for (std::size_t j = 0; j < count; ++j) out[j] = kNaN;
        return;
    }
    // Scratch for one block of points, no larger than the call: a one-point
    // call must not pay for a full block.
    const std::size_t block = std::min(kChunk, count);
    if (block == 0) return;
    // Every register is written before it is read: no need to clear them.
    std::unique_ptr<double[]> regs(new double[tape.size() * block]);
    // Inputs are read where they lie and constants are written once; every
    // other instruction reads its operands through these rows.
    std::vector<const double*> row(tape.size());
    for (std::size_t r = 0; r < tape.size(); ++r) {
        row[r] = &regs[r * block];
        if (tape[r].op == Op::Const) std::fill_n(&regs[r * block], block, tape[r].c);
    }
    std::vector<std::uint8_t> failed(has_func ? block : 0);
    std::vector<double> den(has_div ? block : 0);
    std::vector<double> argv;
    for (std::size_t base = 0; base < count; base += block) {
        const std::size_t m = std::min(block, count - base);
        std::fill(failed.begin(), failed.end(), 0);
        for (std::size_t r = 0; r < tape.size(); ++r) {
            if (r % kStepsPerPoll == 0) poll_cancel();
            const Instr& ins = tape[r];
            double* dst = &regs[r * block];
            switch (ins.op) {
                case Op::Input:
                    row[r] = flat + ins.input * stride + first + base;
                    break;
                case Op::Const: break;
                case Op::Add: fold(dst, m, ins.args, row, 0.0, std::plus<double>{}); break;
                case Op::Mul: fold(dst, m, ins.args, row, 1.0, std::multiplies<double>{}); break;
                case Op::Div:
                    fold(dst, m, ins.args, row, 1.0, std::multiplies<double>{});
                    fold(den.data(), m, ins.den, row, 1.0, std::multiplies<double>{});
                    for (std::size_t j = 0; j < m; ++j) dst[j] = dst[j] / den[j];
                    break;
                // A constant exponent is one value for the whole block, so the
                // compiler takes the power's choice of form out of the loop.
                case Op::Pow: {
                    const double* b = row[ins.args[0]];
                    const double* e = row[ins.args[1]];
                    if (tape[ins.args[1]].op == Op::Const) {
                        const double c = tape[ins.args[1]].c;
                        for (std::size_t j = 0; j < m; ++j) dst[j] = eval::pow_f64(b[j], c);
                    } else {
                        for (std::size_t j = 0; j < m; ++j) dst[j] = eval::pow_f64(b[j], e[j]);
                    }
                    break;
                }
                case Op::Func: {
                    // One call for the whole block: the primitive runs its
                    // own formula over it, the same one as at one point.
                    if (ins.args.size() == 1) {
                        ins.prim->numeric_f64_block(row[ins.args[0]], m, dst, failed.data());
                        break;
                    }
                    argv.resize(ins.args.size());
                    for (std::size_t j = 0; j < m; ++j) {
                        if (failed[j]) continue;
                        for (std::size_t k = 0; k < ins.args.size(); ++k) argv[k] = row[ins.args[k]][j];
                        auto v = ins.prim->numeric_f64(argv);
                        if (v) {
                            dst[j] = *v;
                        } else {
                            failed[j] = 1;
                        }
                    }
                    break;
                }
            }
        }
        const double* res = row[tape.size() - 1];
        if (has_func) {
            for (std::size_t j = 0; j < m; ++j) out[base + j] = failed[j] ? kNaN : res[j];
        } else {
            std::copy_n(res, m, out + base);
        }
    }
}

namespace {

// A walk looks each node up and keeps its value in a map: some thirty
// times a step of the tape.
constexpr std::uint64_t kWalkNodeWork = 32;

// The work of a call at one point: each node and operand, and what its
// function may spend.
std::uint64_t point_work(const Plan& plan) {
    const auto& registry = primitive::PrimitiveRegistry::shared();
    std::uint64_t work = 0;
    for (const auto& [id, d] : plan.snapshot) {
        poll_cancel();
        const std::vector<ExprId> children = kernel::value_children(d);
        work += 1 + children.size();
        if (const auto* fn = std::get_if<kernel::Func>(&d))
            if (const primitive::Primitive* prim = registry.find(fn->name))
                work += prim->numeric_f64_work(fn->args.size());
    }
    return plan.use_tape ? work : work * kWalkNodeWork;
}

}  // namespace

CompiledFn CompiledFn::build(ExprId expr, std::span<const ExprId> inputs, const kernel::ExprPool& pool,
                             const CompileOptions&, ball::ConstantFacts* facts) {
    auto plan = std::make_shared<Plan>();
    plan->inputs.assign(inputs.begin(), inputs.end());
    plan->root = expr;
    // Exact constants are rounded once, here: the plan holds their doubles
    // as leaves, the same values the interpreter reads, and a sum or
    // product whose constants combine holds the node of its combined form.
    const auto planned = ball::planned_constants(expr, pool, facts);
    const auto& constants = planned.doubles;
    const SafeHashSet<ExprId> input_set(inputs.begin(), inputs.end());
    std::optional<ExprId> missing;
    // A factor u^-1 of a product that the product divides by u, as the
    // interpreter's walk does: every one but those read as constants.
    auto divisor_of = [&](ExprId factor) -> std::optional<ExprId> {
        if (constants.contains(factor)) return std::nullopt;
        return eval::reciprocal_base(pool.node(factor), [&](ExprId e) { return &pool.node(e); });
    };
    // Snapshot each node as it is first reached; post-order kept for the tape.
    const std::vector<ExprId> order = kernel::post_order_list(expr, pool, [&](ExprId id, const ExprData& d) {
        if (!missing && std::holds_alternative<kernel::Symbol>(d) && !input_set.contains(id)) missing = id;
        if (auto it = constants.find(id); it != constants.end()) {
            // A constant without a value (NaN) is left out, so that, as in
            // the interpreter, a point that reaches it has none.
            if (!std::isnan(it->second)) plan->snapshot.emplace(id, double_node(it->second));
            return std::vector<ExprId>{};
        }
        const auto combined = planned.combined.find(id);
        const ExprData& node = combined == planned.combined.end() ? d : pool.node(combined->second);
        plan->snapshot.emplace(id, ExprData(node));
        std::vector<ExprId> kids = kernel::value_children(node);
        if (std::holds_alternative<kernel::Mul>(node)) {
            // A product reads the base of a divisor in its place; the walk
            // finds the divisor by its node and exponent.
            for (ExprId& k : kids) {
                if (auto base = divisor_of(k)) {
                    plan->snapshot.emplace(k, ExprData(pool.node(k)));
                    const ExprId e = std::get<kernel::Pow>(pool.node(k)).exp;
                    plan->snapshot.emplace(e, ExprData(pool.node(e)));
                    k = *base;
                }
            }
        }
        return kids;
    });
    bool tape_ok = true;
    for (const auto& [id, d] : plan->snapshot) {
        Tag t = kernel::tag_of(d);
        if (t != Tag::Symbol && t != Tag::Integer && t != Tag::Rational && t != Tag::Float && t != Tag::Add &&
            t != Tag::Mul && t != Tag::Pow && t != Tag::Func) {
            tape_ok = false;
            break;
        }
    }
    if (tape_ok) {
        SafeHashMap<ExprId, std::uint32_t> input_index;
        for (std::size_t k = 0; k < inputs.size(); ++k) input_index.insert_or_assign(inputs[k], k);
        SafeHashMap<ExprId, std::uint32_t> reg;
        const auto& registry = primitive::PrimitiveRegistry::shared();
        for (ExprId id : order) {
            poll_cancel();
            Instr ins{Op::Const};
            auto at = plan->snapshot.find(id);
            if (at == plan->snapshot.end()) {
                // Every point reaches it: none has a value.
                plan->always_nan = true;
                ins.c = kNaN;
                reg.emplace(id, static_cast<std::uint32_t>(plan->tape.size()));
                plan->tape.push_back(std::move(ins));
                continue;
            }
            const ExprData& d = at->second;
            switch (kernel::tag_of(d)) {
                case Tag::Symbol: {
                    auto it = input_index.find(id);
                    if (it == input_index.end()) {
                        plan->always_nan = true;
                    } else {
                        ins.op = Op::Input;
                        ins.input = it->second;
                    }
                    break;
                }
                case Tag::Integer:
                case Tag::Rational:
                case Tag::Float: ins.c = *kernel::number_f64(d); break;
                case Tag::Add:
                    ins.op = Op::Add;
                    for (ExprId c : std::get<kernel::Add>(d).terms) ins.args.push_back(reg.at(c));
                    break;
                case Tag::Mul:
                    ins.op = Op::Mul;
                    for (ExprId c : std::get<kernel::Mul>(d).factors) {
                        if (auto base = divisor_of(c)) {
                            ins.op = Op::Div;
                            ins.den.push_back(reg.at(*base));
                        } else {
                            ins.args.push_back(reg.at(c));
                        }
                    }
                    plan->has_div = plan->has_div || ins.op == Op::Div;
                    break;
                case Tag::Pow:
                    ins.op = Op::Pow;
                    ins.args = {reg.at(std::get<kernel::Pow>(d).base), reg.at(std::get<kernel::Pow>(d).exp)};
                    break;
                case Tag::Func: {
                    const auto& fn = std::get<kernel::Func>(d);
                    ins.op = Op::Func;
                    plan->has_func = true;
                    for (ExprId c : fn.args) ins.args.push_back(reg.at(c));
                    ins.prim = registry.find(fn.name);
                    if (ins.prim == nullptr) plan->always_nan = true;
                    break;
                }
                default: break;
            }
            reg.emplace(id, static_cast<std::uint32_t>(plan->tape.size()));
            plan->tape.push_back(std::move(ins));
        }
        if (plan->tape.size() < kMaxStepRegisters && inputs.size() < kMaxStepRegisters) {
            plan->use_tape = true;
            plan->plan_steps();
        }
    }
    CompiledFn f;
    f.missing_input_ = missing;
    f.n_inputs_ = inputs.size();
    const std::uint64_t work = point_work(*plan);
    f.brief_ = work <= kMaxBriefCallWork;
    f.brief_parts_ = work <= kMaxBriefCallWork / kSerialPart;
    f.plan_ = std::move(plan);
    return f;
}

double CompiledFn::call(std::span<const double> values) const {
    if (values.size() != n_inputs_) panic(fmt::format("expected {} inputs, got {}", n_inputs_, values.size()));
    if (plan_->use_tape) return plan_->eval_point(values.data());
    return plan_->eval_walk(values);
}

void CompiledFn::call_batch(std::span<const std::span<const double>> arrays, std::size_t n_points,
                            std::span<double> out) const {
    if (arrays.size() != n_inputs_)
        panic(fmt::format("expected {} input arrays, got {}", n_inputs_, arrays.size()));
    std::vector<double> flat;
    for (const auto& a : arrays) {
        if (a.size() != n_points) panic("all input arrays must have the same length");
        flat.insert(flat.end(), a.begin(), a.end());
    }
    call_batch_flat(flat, out, n_points);
}

void CompiledFn::call_batch_flat(std::span<const double> flat, std::span<double> out, std::size_t n_points) const {
    std::size_t total = 0;
    if (__builtin_mul_overflow(n_inputs_, n_points, &total) || flat.size() != total)
        panic(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(), n_inputs_, n_points));
    if (out.size() < n_points) panic("output slice shorter than the number of points");
    call_batch_flat_part(flat, n_points, 0, out.first(n_points));
}

void CompiledFn::call_batch_flat_part(std::span<const double> flat, std::size_t n_points, std::size_t first,
                                      std::span<double> out) const {
    std::size_t total = 0;
    if (__builtin_mul_overflow(n_inputs_, n_points, &total) || flat.size() != total)
        panic(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(), n_inputs_, n_points));
    if (first > n_points || out.size() > n_points - first) panic("batch part past the number of points");
    if (plan_->use_tape) {
        plan_->eval_tape(flat.data(), n_points, first, out.size(), out.data());
        return;
    }
    std::vector<double> buf(n_inputs_);
    for (std::size_t j = 0; j < out.size(); ++j) {
        for (std::size_t i = 0; i < n_inputs_; ++i) buf[i] = flat[i * n_points + first + j];
        out[j] = plan_->eval_walk(buf);
    }
}

namespace {

// The parts of a streamed batch go through a ring of slots: whoever claims
// a part first evaluates it, the worker or the calling thread when the part
// it needs next is not ready (on a busy machine the worker may not run at
// all), and the sink takes the parts in order. The worker claims a part
// only while a slot is free, and waits for half of the ring to be free
// again, so the calling thread wakes it at most twice per round.
class Stream : public std::enable_shared_from_this<Stream> {
public:
    Stream(const CompiledFn& f, std::span<const double> flat, std::size_t n_points)
        : f_(f), flat_(flat), n_points_(n_points), n_parts_((n_points + kStreamPart - 1) / kStreamPart),
          slots_(new double[kStreamSlots * kStreamPart]), done_(kStreamSlots, 0) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // False when no thread could be had. The worker shares the stream, so
    // that it may end after the call: on a busy machine it may not even have
    // started by then.
    bool start() {
        try {
            std::thread([self = shared_from_this()] { self->work(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Once this returns the worker evaluates nothing more, so the inputs and
    // the function may go; it waits only for a part the worker is on.
    void finish() noexcept {
        std::unique_lock<std::mutex> lock(m_);
        stop_ = true;
        space_.notify_one();
        idle_.wait(lock, [&] { return !busy_; });
    }

    void run(BatchSink& sink) {
        for (std::size_t p = 0; p < n_parts_; ++p) {
            std::unique_lock<std::mutex> lock(m_);
            // While the worker is on part p, the calling thread evaluates the
            // next free part itself rather than wait.
            while (done_[p % kStreamSlots] != p + 1) {
                if (failed_) std::rethrow_exception(error_);
                if (claimed_ < n_parts_ && claimed_ - consumed_ < kStreamSlots) {
                    const std::size_t q = claimed_++;
                    lock.unlock();
                    if (!evaluate(q, &sink)) return;
                    lock.lock();
                    done_[q % kStreamSlots] = q + 1;
                    continue;
                }
                waiting_ = true;
                const bool ready = ready_.wait_for(lock, std::chrono::milliseconds(10), [&] {
                    return done_[p % kStreamSlots] == p + 1 || failed_;
                });
                waiting_ = false;
                if (ready) continue;
                lock.unlock();
                if (!sink.keep_going()) return;
                lock.lock();
            }
            lock.unlock();
            if (!sink.take(first(p), std::span<const double>(slot(p), size(p)))) return;
            lock.lock();
            consumed_ = p + 1;
            const bool wake = worker_waits_ && claimed_ - consumed_ <= kStreamSlots / 2;
            lock.unlock();
            if (wake) space_.notify_one();
        }
    }

private:
    std::size_t first(std::size_t part) const { return part * kStreamPart; }
    std::size_t size(std::size_t part) const { return std::min(kStreamPart, n_points_ - first(part)); }
    double* slot(std::size_t part) const { return &slots_[(part % kStreamSlots) * kStreamPart]; }

    // Part p into its slot, a few blocks at a time: a stopped batch waits
    // for no more than an evaluation on the calling thread would between its
    // checks, and the calling thread asks `poll` between them.
    bool evaluate(std::size_t p, BatchSink* poll) {
        const std::size_t m = size(p);
        for (std::size_t done = 0; done < m; done += kSerialPart) {
            if (stop_.load(std::memory_order_relaxed)) return false;
            if (done > 0 && poll != nullptr && !poll->keep_going()) return false;
            const std::size_t k = std::min(kSerialPart, m - done);
            f_.call_batch_flat_part(flat_, n_points_, first(p) + done, std::span<double>(slot(p) + done, k));
        }
        return true;
    }

    void work() noexcept {
        try {
            for (;;) {
                std::size_t p = 0;
                {
                    std::unique_lock<std::mutex> lock(m_);
                    if (claimed_ - consumed_ >= kStreamSlots) {
                        worker_waits_ = true;
                        space_.wait(lock, [&] { return stop_ || claimed_ - consumed_ <= kStreamSlots / 2; });
                        worker_waits_ = false;
                    }
                    if (stop_ || claimed_ == n_parts_) return;
                    p = claimed_++;
                    busy_ = true;
                }
                const bool whole = evaluate(p, nullptr);
                bool wake = false;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    busy_ = false;
                    if (whole) done_[p % kStreamSlots] = p + 1;
                    wake = waiting_;
                }
                idle_.notify_one();
                if (wake) ready_.notify_one();
                if (!whole) return;
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m_);
                busy_ = false;
                error_ = std::current_exception();
                failed_ = true;
            }
            idle_.notify_one();
            ready_.notify_one();
        }
    }

    const CompiledFn& f_;
    std::span<const double> flat_;
    std::size_t n_points_;
    std::size_t n_parts_;
    std::unique_ptr<double[]> slots_;
    std::mutex m_;
    std::condition_variable ready_;  // the worker finished a part, or failed
    std::condition_variable space_;  // half the ring is free, or the batch stopped
    std::condition_variable idle_;   // the worker left a part
    std::size_t claimed_ = 0;        // parts claimed so far (all below it)
    std::size_t consumed_ = 0;       // parts the sink has taken
    std::vector<std::size_t> done_;  // per slot: 1 + the part the worker finished in it
    bool waiting_ = false;           // the calling thread waits for a part
    bool worker_waits_ = false;
    bool busy_ = false;              // the worker evaluates a part
    // Written under the lock; evaluations also read it between their checks.
    std::atomic<bool> stop_{false};
    bool failed_ = false;
    std::exception_ptr error_;
};

}  // namespace

void CompiledFn::call_batch_flat_streamed(std::span<const double> flat, std::size_t n_points,
                                          BatchSink& sink) const {
    std::size_t total = 0;
    if (__builtin_mul_overflow(n_inputs_, n_points, &total) || flat.size() != total)
        panic(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(), n_inputs_, n_points));
    if (n_points >= kStreamMinPoints) {
        auto stream = std::make_shared<Stream>(*this, flat, n_points);
        if (stream->start()) {
            struct Finish {
                Stream& s;
                ~Finish() { s.finish(); }
            } finish{*stream};
            stream->run(sink);
            return;
        }
    }
    double part[kSerialPart];
    for (std::size_t first = 0; first < n_points; first += kSerialPart) {
        const std::size_t m = std::min(kSerialPart, n_points - first);
        call_batch_flat_part(flat, n_points, first, std::span<double>(part, m));
        if (!sink.take(first, std::span<const double>(part, m))) return;
    }
}

std::expected<CompiledFn, JitError> compile_expr(ExprId expr, std::span<const ExprId> inputs,
                                                 const kernel::ExprPool& pool, ball::ConstantFacts* facts) {
    CompiledFn f = CompiledFn::build(expr, inputs, pool, CompileOptions{}, facts);
    if (f.missing_input_) {
        const auto& name = std::get<kernel::Symbol>(pool.node(*f.missing_input_)).name;
        return std::unexpected(JitError{JitErrorKind::MissingInput, kernel::quote_text(name)});
    }
    return f;
}

}  // namespace quenlith::jit
