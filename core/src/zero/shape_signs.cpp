#include "zero/shape_signs.hpp"

#include "base/hash_map.hpp"

#include <array>
#include <span>
#include <vector>

#include "zero/definedness.hpp"
#include "zero/part_facts.hpp"

namespace quenlith::zero {

using kernel::ExprData;
using kernel::ExprId;
using kernel::ExprPool;
using kernel::Head;
using kernel::HeadSet;
using kernel::Tag;

namespace detail {

bool sign_follows_argument(Head head) {
    static constexpr HeadSet kHeads{Head::Sqrt, Head::Gamma, Head::Exp,  Head::Cosh,  Head::Abs,  Head::Erfc,
                                    Head::Atan, Head::Sinh,  Head::Tanh, Head::Asinh, Head::Erf,  Head::Log,
                                    Head::Acos, Head::Asin,  Head::Atanh, Head::EllipticK};
    return kHeads.contains(head);
}

int sign_at_rational(Head head, const mpq_class& v) {
    if (!kernel::real_domain(head).contains(v)) return 0;
    // log(r) has the sign of r - 1, acos(r) is positive but at 1, asin and
    // atanh have the sign of their argument, and K(m) is positive.
    switch (head) {
        case Head::Log: return sgn(v - 1);
        case Head::Acos: return sgn(1 - v);
        case Head::Asin:
        case Head::Atanh: return sgn(v);
        case Head::EllipticK: return 1;
        default: return 0;
    }
}

}  // namespace detail

namespace {

// The signs that the shapes of the constants of the pool last asked show,
// kept per thread as the facts are: the constants of an input meet the
// proofs and decisions of every step that reads them.
inline constexpr std::size_t kMaxShapeSigns = std::size_t{1} << 18;

class ShapeSigns {
public:
    void reset_for(const ExprPool& pool) {
        if (serial_ == pool.serial() && signs_.size() <= kMaxShapeSigns) return;
        signs_.clear();
        serial_ = pool.serial();
    }
    bool contains(ExprId id) const { return signs_.contains(id); }
    int at(ExprId id) const { return signs_.at(id); }
    void emplace(ExprId id, int sign) { signs_.emplace(id, static_cast<std::int8_t>(sign)); }

private:
    std::uint64_t serial_ = 0;
    SafeHashMap<ExprId, std::int8_t> signs_;
};
thread_local ShapeSigns t_shape_signs;

int rational_sign(const ExprPool& pool, ExprId e) {
    auto v = kernel::as_rational(pool, e);
    return v ? sgn(*v) : 0;
}

}  // namespace

int sign_by_shape(ExprId e, const ExprPool& pool) {
    const Tag tag = pool.tag(e);
    if (tag == Tag::Integer || tag == Tag::Rational) return rational_sign(pool, e);
    if (tag == Tag::Symbol || tag == Tag::Float) return 0;
    if (const detail::FactsCache& facts = detail::thread_facts(); facts.holds_pool(pool))
        if (auto f = facts.find(e)) return f->sign;
    ShapeSigns& signs = t_shape_signs;
    signs.reset_for(pool);
    std::array<ExprId, 2> pair{};
    detail::post_order(
        e, pool, [&](ExprId id) { return signs.contains(id); },
        [&](ExprId id, const ExprData& node, std::vector<ExprId>&) -> std::span<const ExprId> {
            switch (kernel::tag_of(node)) {
                case Tag::Add:
                case Tag::Mul:
                case Tag::Pow: return kernel::operator_children(node, pair);
                case Tag::Func: {
                    const auto& f = std::get<kernel::Func>(node);
                    if (f.args.size() == 1 && detail::sign_follows_argument(pool.head(id)))
                        return kernel::operator_children(node, pair);
                    return {};
                }
                default: return {};
            }
        },
        [&](ExprId id, const ExprData& node, std::span<const ExprId>) {
            signs.emplace(id, detail::own_shape_sign(pool, id, node, [&](ExprId k) { return signs.at(k); }));
            return true;
        });
    return signs.at(e);
}

}  // namespace quenlith::zero
