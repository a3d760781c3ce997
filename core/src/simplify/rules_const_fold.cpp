#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "kernel/views.hpp"
#include "simplify/rules.hpp"
#include "zero/definedness.hpp"

namespace quenlith::simplify {

using namespace kernel;

std::optional<mpq_class> as_rational(ExprId id, const ExprPool& pool) { return kernel::as_rational(pool, id); }

namespace {

// Whether the node `d` of id is the imaginary unit: a symbol of another
// domain is not, and its domain is read without its name.
bool is_imaginary_unit_symbol(ExprId id, const ExprData& d, const ExprPool& pool) {
    const auto* s = std::get_if<Symbol>(&d);
    return s != nullptr && s->domain == Domain::Complex && pool.is_imaginary_unit(id);
}
bool is_imaginary_unit_symbol(ExprId id, const ExprPool& pool) { return is_imaginary_unit_symbol(id, pool.node(id), pool); }

// imaginary_unit_exponent of the node `d` of id.
std::optional<mpz_class> imaginary_unit_exponent_of(ExprId id, const ExprData& d, const ExprPool& pool) {
    if (std::holds_alternative<Symbol>(d)) {
        if (is_imaginary_unit_symbol(id, d, pool)) return mpz_class(1);
        return std::nullopt;
    }
    const auto* p = std::get_if<Pow>(&d);
    if (p == nullptr || !is_imaginary_unit_symbol(p->base, pool)) return std::nullopt;
    if (const auto* n = std::get_if<Integer>(&pool.node(p->exp))) return n->value;
    return std::nullopt;
}

}  // namespace

std::optional<mpz_class> imaginary_unit_exponent(ExprId id, const ExprPool& pool) {
    return imaginary_unit_exponent_of(id, pool.node(id), pool);
}

namespace {

// The Mul of the given factors, or the factor itself, or 1 when none is left.
ExprId mul_or_single(std::span<const ExprId> factors, const ExprPool& pool) {
    if (factors.empty()) return pool.integer(1);
    if (factors.size() == 1) return factors[0];
    return pool.mul(factors);
}

// The children a fold keeps, behind one place kept free at the front for
// the number it makes.
class FoldedList {
public:
    FoldedList() { ids_.push_back(ExprId{}); }
    void push_back(ExprId id) { ids_.push_back(id); }
    bool empty() const { return ids_.size() == 1; }
    std::span<const ExprId> kept() const { return std::span<const ExprId>(ids_).subspan(1); }
    // The number first, then the children kept.
    std::span<const ExprId> with_number(ExprId number) {
        ids_[0] = number;
        return ids_;
    }

private:
    IdBuffer ids_;
};

unsigned mod4(const mpz_class& n) { return static_cast<unsigned>(mpz_fdiv_ui(n.get_mpz_t(), 4)); }

ExprId imaginary_power(unsigned k, const ExprPool& pool) {
    switch (k) {
        case 0: return pool.integer(1);
        case 1: return pool.imaginary_unit();
        case 2: return pool.integer(-1);
        default: return pool.mul({pool.integer(-1), pool.imaginary_unit()});
    }
}

// Sizes in bits of the numeric operands of one fold, read before GMP is
// asked for the result.
struct OperandBits {
    std::uint64_t largest = 0;    // of one operand, numerator and denominator
    std::uint64_t numerators = 0;  // summed
    std::uint64_t largest_numerator = 0;
    std::uint64_t denominators = 0;  // summed; a denominator 1 counts nothing
    bool rational = false;           // a Rational node among them

    void add(mpz_srcptr num, mpz_srcptr den) {
        std::uint64_t n = mpz_sizeinbase(num, 2);
        std::uint64_t d = den == nullptr || mpz_cmp_ui(den, 1) == 0 ? 0 : mpz_sizeinbase(den, 2);
        largest = std::max(largest, n + d);
        numerators += n;
        largest_numerator = std::max(largest_numerator, n);
        denominators += d;
    }
    // Whether a result of at most `bits` bits is made: below the bound, or
    // no larger than its largest operand, which is already held, by more
    // than a word.
    bool admits(std::uint64_t bits) const { return bits <= std::max(kMaxFoldedPowerBits, largest + 64); }
};

// The numeric operands' sizes, or nothing when there are fewer than two.
std::optional<OperandBits> numeric_operand_bits(std::span<const ExprId> ids, const ExprPool& pool) {
    OperandBits bits;
    std::size_t count = 0;
    for (ExprId id : ids) {
        const ExprData& d = pool.node(id);
        if (const auto* i = std::get_if<Integer>(&d)) {
            bits.add(i->value.get_mpz_t(), nullptr);
        } else if (const auto* q = std::get_if<Rational>(&d)) {
            bits.add(q->value.get_num_mpz_t(), q->value.get_den_mpz_t());
            bits.rational = true;
        } else {
            continue;
        }
        ++count;
    }
    if (count < 2) return std::nullopt;
    return bits;
}

// The folds below run over mpz_class while every number among the children
// is an Integer (no canonicalising gcd per step), over mpq_class otherwise;
// both build the same nodes.
bool add_value(mpz_class& acc, ExprId id, const ExprPool& pool, bool product) {
    const auto* n = std::get_if<Integer>(&pool.node(id));
    if (n == nullptr) return false;
    if (product) acc *= n->value;
    else acc += n->value;
    return true;
}
bool add_value(mpq_class& acc, ExprId id, const ExprPool& pool, bool product) {
    auto r = as_rational(id, pool);
    if (!r) return false;
    if (product) acc *= *r;
    else acc += *r;
    return true;
}
// The folded number, which the node takes over.
ExprId number_expr(mpz_class&& z, const ExprPool& pool) { return pool.integer_big(std::move(z)); }
ExprId number_expr(mpq_class&& q, const ExprPool& pool) { return pool.number(q); }

template <class Num>
ExprId fold_add_over(const Add& a, const ExprPool& pool) {
    Num sum = 0;
    FoldedList others;
    for (ExprId t : a.terms) {
        if (!add_value(sum, t, pool, false)) others.push_back(t);
    }
    if (others.empty()) return number_expr(std::move(sum), pool);
    if (sum == 0) return others.kept().size() == 1 ? others.kept()[0] : pool.add(others.kept());
    return pool.add(others.with_number(number_expr(std::move(sum), pool)));
}

// Whether at least two of the ids are numbers, read from their kinds alone.
bool two_numbers(std::span<const ExprId> ids, const ExprPool& pool) {
    std::size_t numeric = 0;
    for (ExprId id : ids) {
        const Tag tag = pool.tag(id);
        if ((tag == Tag::Integer || tag == Tag::Rational) && ++numeric == 2) return true;
    }
    return false;
}

std::optional<ExprId> fold_add(const Add& a, const ExprPool& pool) {
    if (!two_numbers(a.terms, pool)) return std::nullopt;
    auto bits = numeric_operand_bits(a.terms, pool);
    if (!bits) return std::nullopt;
    // Over a common denominator: the product of the denominators, and a
    // numerator below the largest one times it, times the number of terms.
    if (!bits->admits(bits->largest_numerator + 2 * bits->denominators + 64)) return std::nullopt;
    return bits->rational ? fold_add_over<mpq_class>(a, pool) : fold_add_over<mpz_class>(a, pool);
}

template <class Num>
ExprId fold_mul_over(const Mul& m, const ExprPool& pool) {
    Num product = 1;
    mpz_class exponent = 0;
    FoldedList others;
    for (ExprId f : m.factors) {
        if (add_value(product, f, pool, true)) continue;
        if (auto e = imaginary_unit_exponent(f, pool)) exponent += *e;
        else others.push_back(f);
    }
    unsigned k = mod4(exponent);
    if (k == 1 || k == 3) others.push_back(pool.imaginary_unit());
    if (k == 2 || k == 3) product = -product;
    if (product == 0) {
        // A zero factor does not swallow a value that is undefined or infinite.
        std::span<const ExprId> kept = others.kept();
        if (std::all_of(kept.begin(), kept.end(), [&](ExprId f) { return zero::has_value(f, pool); }))
            return pool.integer(0);
    }
    if (others.empty()) return number_expr(std::move(product), pool);
    if (product == 1) return mul_or_single(others.kept(), pool);
    return pool.mul(others.with_number(number_expr(std::move(product), pool)));
}

std::optional<ExprId> fold_mul(const Mul& m, const ExprPool& pool) {
    std::size_t numeric = 0, units = 0;
    bool rational = false;
    for (ExprId f : m.factors) {
        const ExprData& d = pool.node(f);
        const Tag tag = tag_of(d);
        if (tag == Tag::Integer || tag == Tag::Rational) {
            ++numeric;
            rational = rational || tag == Tag::Rational;
        } else if ((tag == Tag::Symbol || tag == Tag::Pow) && imaginary_unit_exponent_of(f, d, pool)) {
            ++units;
        }
    }
    if (numeric < 2 && units < 2) return std::nullopt;
    if (auto bits = numeric_operand_bits(m.factors, pool)) {
        if (!bits->admits(bits->numerators + bits->denominators)) return std::nullopt;
    }
    return rational ? fold_mul_over<mpq_class>(m, pool) : fold_mul_over<mpz_class>(m, pool);
}

// b^n for Integer nodes b and n, when it is exact and of bounded size.
std::optional<ExprId> fold_integer_power(const mpz_class& b, const mpz_class& n, const ExprPool& pool) {
    if (b == 1) return pool.integer(1);
    if (b == -1) return pool.integer(mpz_odd_p(n.get_mpz_t()) ? -1 : 1);
    if (n == 0) return pool.integer(1);
    static const mpz_class kLimit = mpz_class(1) << 32;
    mpz_class mag = abs(n);
    if (mag >= kLimit) return std::nullopt;
    if (b == 0) {
        if (n < 0) return std::nullopt;
        return pool.integer(0);
    }
    std::uint64_t e = mag.get_ui();
    std::uint64_t bits = mpz_sizeinbase(b.get_mpz_t(), 2);
    if (bits > kMaxFoldedPowerBits / e) return std::nullopt;
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), static_cast<unsigned long>(e));
    if (n > 0) return pool.integer_big(std::move(r));
    return pool.number(mpq_class(mpz_class(1), r));
}

// b^n for a numeric node b and an Integer node n, when it is exact and of
// bounded size.
std::optional<ExprId> fold_numeric_power(const mpq_class& q, const mpz_class& n, const ExprPool& pool) {
    if (q.get_den() == 1) return fold_integer_power(q.get_num(), n, pool);
    if (n == 0) return pool.integer(1);
    static const mpz_class kLimit = mpz_class(1) << 32;
    mpz_class mag = abs(n);
    if (mag >= kLimit) return std::nullopt;
    std::uint64_t e = mag.get_ui();
    std::uint64_t bits = mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
    if (bits > kMaxFoldedPowerBits / e) return std::nullopt;
    mpz_class num, den;
    mpz_pow_ui(num.get_mpz_t(), q.get_num_mpz_t(), static_cast<unsigned long>(e));
    mpz_pow_ui(den.get_mpz_t(), q.get_den_mpz_t(), static_cast<unsigned long>(e));
    // Powers of a fraction in lowest terms are in lowest terms; a negative
    // exponent turns it over, the sign moving to the new numerator.
    if (n < 0) std::swap(num, den);
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (den == 1) return pool.integer_big(std::move(num));
    return pool.rational_big(std::move(num), std::move(den));
}

// The positive rational r with r^n = v, for a positive rational v, when
// there is one. A root of a degree above the size in bits of v's parts is
// 1 or none, so the degree need not be bounded apart.
std::optional<mpq_class> exact_positive_root(const mpq_class& v, const mpz_class& n) {
    if (sgn(v) <= 0 || n < 2) return std::nullopt;
    std::uint64_t bits = std::max(mpz_sizeinbase(v.get_num_mpz_t(), 2), mpz_sizeinbase(v.get_den_mpz_t(), 2));
    if (v == 1) return mpq_class(1);
    if (!mpz_fits_ulong_p(n.get_mpz_t()) || n.get_ui() > bits) return std::nullopt;
    const unsigned long k = n.get_ui();
    mpz_class num, den;
    if (mpz_root(num.get_mpz_t(), v.get_num_mpz_t(), k) == 0) return std::nullopt;
    if (mpz_root(den.get_mpz_t(), v.get_den_mpz_t(), k) == 0) return std::nullopt;
    // Roots of coprime integers are coprime.
    return mpq_class(num, den);
}

// v^(p/q) of a positive exact number v that is a perfect q-th power. A
// negative base is left alone: its principal power is no real root.
std::optional<ExprId> fold_root_power(const mpq_class& v, const mpq_class& e, const ExprPool& pool) {
    auto root = exact_positive_root(v, e.get_den());
    if (!root) return std::nullopt;
    return fold_numeric_power(*root, e.get_num(), pool);
}

// Tries the power steps in order; a step whose result is the node itself
// hands over to the next one.
std::optional<ExprId> fold_pow(ExprId id, const Pow& p, const ExprPool& pool) {
    const auto* ei = std::get_if<Integer>(&pool.node(p.exp));
    auto accept = [&](ExprId out) -> std::optional<ExprId> {
        if (out == id) return std::nullopt;
        return out;
    };
    if (ei != nullptr && is_imaginary_unit_symbol(p.base, pool)) {
        if (auto r = accept(imaginary_power(mod4(ei->value), pool))) return r;
    }
    if (is_integer_one(pool, p.base)) {
        if (as_rational(p.exp, pool)) return accept(pool.integer(1));
    }
    const auto* bm = std::get_if<Mul>(&pool.node(p.base));
    if (ei != nullptr && bm != nullptr && ei->value != 0 && mpz_even_p(ei->value.get_mpz_t())) {
        for (std::size_t i = 0; i < bm->factors.size(); ++i) {
            if (!is_integer_minus_one(pool, bm->factors[i])) continue;
            IdBuffer rest;
            for (std::size_t j = 0; j < bm->factors.size(); ++j) {
                if (j != i) rest.push_back(bm->factors[j]);
            }
            if (auto r = accept(pool.pow(mul_or_single(rest, pool), p.exp))) return r;
            break;
        }
    }
    if (ei != nullptr) {
        if (const auto* inner = std::get_if<Pow>(&pool.node(p.base))) {
            if (const auto* m = std::get_if<Integer>(&pool.node(inner->exp))) {
                mpz_class prod = m->value * ei->value;
                // (0^-1)^-1 is no 0^1, nor (0^-1)^0 a 0^0: a power without a
                // value keeps none.
                bool gives_value = sgn(m->value) < 0 && sgn(prod) >= 0;
                if (gives_value && !zero::has_value(p.base, pool)) return std::nullopt;
                if (auto r = accept(pool.pow(inner->base, pool.integer_big(std::move(prod))))) return r;
            }
        }
    }
    if (ei != nullptr && bm != nullptr) {
        auto [c, rest] = split_int_coefficient(p.base, pool);
        if (abs(c) >= 2 && !is_integer_one(pool, rest)) {
            ExprId cp = pool.pow(pool.integer_big(c), p.exp);
            if (auto r = accept(pool.mul({cp, pool.pow(rest, p.exp)}))) return r;
        }
    }
    if (ei != nullptr) {
        if (auto b = as_rational(p.base, pool)) {
            if (auto out = fold_numeric_power(*b, ei->value, pool)) return accept(*out);
        }
    }
    if (const auto* er = std::get_if<Rational>(&pool.node(p.exp))) {
        if (auto b = as_rational(p.base, pool)) {
            if (auto out = fold_root_power(*b, er->value, pool)) return accept(*out);
        }
    }
    return std::nullopt;
}

struct FuncValue {
    Head head;
    long at;
    long value;
};

constexpr std::array<FuncValue, 10> kFuncValues{{
    {Head::Exp, 0, 1}, {Head::Cos, 0, 1},  {Head::Cosh, 0, 1}, {Head::Sin, 0, 0}, {Head::Sinh, 0, 0},
    {Head::Tan, 0, 0}, {Head::Atan, 0, 0}, {Head::Asin, 0, 0}, {Head::Log, 1, 0}, {Head::Ln, 1, 0},
}};
static_assert(std::all_of(kFuncValues.begin(), kFuncValues.end(),
                          [](const FuncValue& v) { return v.at == 0 || v.at == 1; }));

// sqrt of a perfect square that "sqrt_integer" does not take: a fraction,
// or an integer beyond a machine word; sqrt(v) and v^(1/2) fold alike.
std::optional<ExprId> fold_sqrt(Head head, const Func& f, const ExprPool& pool) {
    const ExprData& arg = pool.node(f.args[0]);
    if (const auto* n = std::get_if<Integer>(&arg)) {
        if (mpz_sizeinbase(n->value.get_mpz_t(), 2) <= 64 || head != Head::Sqrt) return std::nullopt;
        return fold_root_power(mpq_class(n->value), mpq_class(1, 2), pool);
    }
    if (const auto* q = std::get_if<Rational>(&arg); q != nullptr && head == Head::Sqrt)
        return fold_root_power(q->value, mpq_class(1, 2), pool);
    return std::nullopt;
}

std::optional<ExprId> fold_func(Head head, const Func& f, const ExprPool& pool) {
    if (f.args.size() != 1) return std::nullopt;
    if (auto r = fold_sqrt(head, f, pool)) return r;
    // Every value of the table is at 0 or 1: other arguments need no look
    // at the name.
    const ExprData& arg = pool.node(f.args[0]);
    if (!is_integer_value(arg, 0) && !is_integer_value(arg, 1)) return std::nullopt;
    for (const auto& v : kFuncValues) {
        if (head == v.head && is_integer_value(arg, v.at)) return pool.integer(static_cast<int>(v.value));
    }
    return std::nullopt;
}

}  // namespace

ExprId int_coefficient_rest(ExprId id, const ExprPool& pool, bool& zero_coefficient) {
    zero_coefficient = false;
    const ExprData& d = pool.node(id);
    if (const auto* n = std::get_if<Integer>(&d)) {
        zero_coefficient = sgn(n->value) == 0;
        return pool.integer(1);
    }
    const auto* m = std::get_if<Mul>(&d);
    if (m == nullptr) return id;
    std::span<const ExprId> factors = m->factors;
    auto integer_at = [&](std::size_t i) { return std::get_if<Integer>(&pool.node(factors[i])); };
    // The Integer factors mostly lead a sorted product, and the rest is
    // then a part of its own list.
    std::size_t lead = 0;
    for (; lead < factors.size(); ++lead) {
        const auto* n = integer_at(lead);
        if (n == nullptr) break;
        zero_coefficient = zero_coefficient || sgn(n->value) == 0;
    }
    // factors[lead], when there is one, was read above and is no Integer.
    std::size_t next = lead + 1;
    while (next < factors.size() && integer_at(next) == nullptr) ++next;
    next = std::min(next, factors.size());
    if (next == factors.size()) return lead == 0 ? id : mul_or_single(factors.subspan(lead), pool);
    IdBuffer rest;
    for (std::size_t i = lead; i < next; ++i) rest.push_back(factors[i]);
    for (std::size_t i = next; i < factors.size(); ++i) {
        if (const auto* n = integer_at(i)) zero_coefficient = zero_coefficient || sgn(n->value) == 0;
        else rest.push_back(factors[i]);
    }
    return mul_or_single(rest, pool);
}

void add_int_coefficient(mpz_class& sum, ExprId id, const ExprPool& pool) {
    const ExprData& d = pool.node(id);
    if (const auto* n = std::get_if<Integer>(&d)) {
        sum += n->value;
        return;
    }
    const auto* m = std::get_if<Mul>(&d);
    if (m == nullptr) {
        sum += 1;
        return;
    }
    // Mostly one Integer factor or none: only more need a product of their own.
    const mpz_class* first = nullptr;
    mpz_class product;
    bool several = false;
    for (ExprId f : m->factors) {
        const auto* n = std::get_if<Integer>(&pool.node(f));
        if (n == nullptr) continue;
        if (first == nullptr) {
            first = &n->value;
            continue;
        }
        if (!several) product = *first;
        several = true;
        product *= n->value;
    }
    if (first == nullptr) sum += 1;
    else if (!several) sum += *first;
    else sum += product;
}

std::pair<mpz_class, ExprId> split_int_coefficient(ExprId id, const ExprPool& pool) {
    mpz_class c = 0;
    add_int_coefficient(c, id, pool);
    bool zero = false;
    return {std::move(c), int_coefficient_rest(id, pool, zero)};
}

std::uint64_t isqrt_u64(std::uint64_t n) {
    std::uint64_t x = n;
    std::uint64_t y = n - n / 2;
    while (y < x) {
        x = y;
        y = (x + n / x) / 2;
    }
    return x;
}

std::optional<Rewrite> ConstFold::apply(ExprId id, const ExprPool& pool) const {
    const ExprData& d = pool.node(id);
    std::optional<ExprId> out;
    switch (tag_of(d)) {
        case Tag::Rational: {
            const auto& q = std::get<Rational>(d).value;
            if (q.get_den() == 1) out = pool.number(q);
            break;
        }
        case Tag::Add: out = fold_add(std::get<Add>(d), pool); break;
        case Tag::Mul: out = fold_mul(std::get<Mul>(d), pool); break;
        case Tag::Pow: out = fold_pow(id, std::get<Pow>(d), pool); break;
        case Tag::Func: out = fold_func(pool.head(id), std::get<Func>(d), pool); break;
        default: break;
    }
    if (!out) return std::nullopt;
    return fired(kName, id, *out);
}

std::optional<Rewrite> SqrtInteger::apply(ExprId id, const ExprPool& pool) const {
    auto a = unary_func_arg(pool, id, Head::Sqrt);
    if (!a) return std::nullopt;
    const auto* n = std::get_if<Integer>(&pool.node(*a));
    if (n == nullptr || sgn(n->value) <= 0 || mpz_sizeinbase(n->value.get_mpz_t(), 2) > 64) return std::nullopt;
    std::uint64_t v = 0;
    mpz_export(&v, nullptr, -1, sizeof v, 0, 0, n->value.get_mpz_t());
    std::uint64_t r = isqrt_u64(v);
    if (r * r != v) return std::nullopt;
    mpz_class root;
    mpz_import(root.get_mpz_t(), 1, -1, sizeof r, 0, 0, &r);
    return fired(kName, id, pool.integer_big(std::move(root)));
}

}  // namespace quenlith::simplify
