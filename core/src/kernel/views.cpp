#include "kernel/views.hpp"

#include "kernel/lowercase_letters.hpp"

namespace quenlith::kernel {

std::vector<ExprId> children(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    switch (tag_of(d)) {
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Pow: return {std::get<Pow>(d).base, std::get<Pow>(d).exp};
        case Tag::Func: return std::get<Func>(d).args;
        default: return {};
    }
}

std::vector<ExprId> children_all(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* b = std::get_if<BigO>(&d)) return {b->arg};
    return children(pool, id);
}

std::vector<ExprId> value_children(const ExprData& d) {
    std::vector<ExprId> r(value_child_count(d));
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = value_child(d, i);
    return r;
}

std::vector<ExprId> free_symbols_node_step(const ExprPool& pool, ExprId id, std::set<ExprId>& out) {
    const ExprData& d = pool.node(id);
    switch (tag_of(d)) {
        case Tag::Symbol: out.insert(id); return {};
        case Tag::Integer: case Tag::Rational: case Tag::Float: return {};
        case Tag::Add: return std::get<Add>(d).terms;
        case Tag::Mul: return std::get<Mul>(d).factors;
        case Tag::Func: return std::get<Func>(d).args;
        case Tag::Predicate: return std::get<Predicate>(d).args;
        case Tag::Piecewise: {
            const auto& p = std::get<Piecewise>(d);
            std::vector<ExprId> r;
            r.reserve(p.branches.size() * 2 + 1);
            for (auto [c, v] : p.branches) {
                r.push_back(c);
                r.push_back(v);
            }
            r.push_back(p.default_value);
            return r;
        }
        case Tag::BigO: return {std::get<BigO>(d).arg};
        case Tag::RootSum: {
            const auto& r = std::get<RootSum>(d);
            return {r.poly, r.var, r.summand};
        }
        case Tag::Pow: return {std::get<Pow>(d).base, std::get<Pow>(d).exp};
        case Tag::Forall: return {std::get<Forall>(d).var, std::get<Forall>(d).body};
        case Tag::Exists: return {std::get<Exists>(d).var, std::get<Exists>(d).body};
    }
    return {};
}

std::optional<mpq_class> as_rational(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* i = std::get_if<Integer>(&d)) return mpq_class(i->value);
    if (const auto* q = std::get_if<Rational>(&d)) return q->value;
    return std::nullopt;
}

std::optional<std::pair<mpz_class, std::optional<mpz_class>>> leaf_rational_parts(const ExprPool& pool, ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* i = std::get_if<Integer>(&d)) return std::make_pair(i->value, std::optional<mpz_class>{});
    if (const auto* q = std::get_if<Rational>(&d))
        return std::make_pair(mpz_class(q->value.get_num()), std::optional<mpz_class>(q->value.get_den()));
    return std::nullopt;
}

std::optional<mpz_class> as_integer(const ExprPool& pool, ExprId id) {
    if (const auto* i = std::get_if<Integer>(&pool.node(id))) return i->value;
    return std::nullopt;
}

std::optional<std::int64_t> as_i64(const ExprPool& pool, ExprId id) {
    const auto* i = std::get_if<Integer>(&pool.node(id));
    if (i == nullptr || !mpz_fits_slong_p(i->value.get_mpz_t())) return std::nullopt;
    return static_cast<std::int64_t>(mpz_get_si(i->value.get_mpz_t()));
}

bool is_symbol(const ExprPool& pool, ExprId id) { return pool.tag(id) == Tag::Symbol; }

std::optional<std::string> symbol_name_opt(const ExprPool& pool, ExprId id) {
    if (const auto* s = std::get_if<Symbol>(&pool.node(id))) return s->name;
    return std::nullopt;
}

bool is_infinity_symbol(const ExprPool& pool, ExprId id) {
    const auto* s = std::get_if<Symbol>(&pool.node(id));
    return s != nullptr && s->name == "\u221e";
}

namespace {

// Decodes the first code point of UTF-8 text; -1 when there is none.
long first_code_point(std::string_view s) {
    if (s.empty()) return -1;
    auto b = static_cast<unsigned char>(s[0]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || s.size() < static_cast<std::size_t>(len)) return -1;
    if (len == 1) return b;
    long cp = b & (0x7f >> len);
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
    return cp;
}

}  // namespace

bool has_lowercase_initial(std::string_view name) {
    const long cp = first_code_point(name);
    return cp >= 0 && is_lowercase_letter(static_cast<char32_t>(cp));
}

bool is_wildcard_symbol(const ExprPool& pool, ExprId id, bool allow_wildcards) {
    if (!allow_wildcards) return false;
    const auto* s = std::get_if<Symbol>(&pool.node(id));
    return s != nullptr && has_lowercase_initial(s->name);
}

void collect_symbol_names(const ExprPool& pool, ExprId root, std::set<std::string>& out) {
    absl::flat_hash_set<ExprId> seen;
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
        ExprId id = stack.back();
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        const ExprData& d = pool.node(id);
        if (const auto* s = std::get_if<Symbol>(&d)) {
            out.insert(s->name);
            continue;
        }
        switch (tag_of(d)) {
            case Tag::Pow: case Tag::Add: case Tag::Mul: case Tag::Func:
                for (ExprId c : children(pool, id)) stack.push_back(c);
                break;
            default: break;
        }
    }
}

std::optional<ExprId> unary_func_arg(const ExprPool& pool, ExprId id, std::string_view name) {
    const auto* f = std::get_if<Func>(&pool.node(id));
    if (f != nullptr && f->name == name && f->args.size() == 1) return f->args[0];
    return std::nullopt;
}

bool is_exp_of(const ExprPool& pool, ExprId id, ExprId arg) {
    auto a = unary_func_arg(pool, id, "exp");
    return a && *a == arg;
}

bool is_sin_func(const ExprPool& pool, ExprId id) {
    const auto* f = std::get_if<Func>(&pool.node(id));
    return f != nullptr && f->name == "sin";
}

}  // namespace quenlith::kernel
