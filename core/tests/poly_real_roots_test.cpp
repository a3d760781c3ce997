#include <gtest/gtest.h>

#include <random>

#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"

using namespace quenlith::poly;
using quenlith::flint::FlintPoly;

namespace {
using QP = std::vector<mpq_class>;  // constant first

void trim(QP& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}
QP rem(QP a, const QP& b) {
    trim(a);
    while (a.size() >= b.size() && !a.empty()) {
        mpq_class c = a.back() / b.back();
        std::size_t s = a.size() - b.size();
        for (std::size_t j = 0; j < b.size(); ++j) a[s + j] -= c * b[j];
        trim(a);
    }
    return a;
}
int sgn_at(const QP& p, const mpq_class& x) {
    mpq_class v = 0;
    for (std::size_t i = p.size(); i > 0; --i) v = v * x + p[i - 1];
    return sgn(v);
}
// Sturm sequence of a square-free polynomial, written independently of the
// isolation code.
struct Sturm {
    std::vector<QP> seq;
    explicit Sturm(QP p) {
        trim(p);
        QP d;
        for (std::size_t i = 1; i < p.size(); ++i) d.push_back(p[i] * int(i));
        seq = {p, d};
        while (!seq.back().empty()) {
            QP r = rem(seq[seq.size() - 2], seq.back());
            for (auto& c : r) c = -c;
            seq.push_back(r);
        }
        seq.pop_back();
    }
    int var_at(const mpq_class& x) const {
        int v = 0, last = 0;
        for (const auto& s : seq) {
            int g = sgn_at(s, x);
            if (g == 0) continue;
            if (last && g != last) ++v;
            last = g;
        }
        return v;
    }
    int var_inf(int side) const {
        int v = 0, last = 0;
        for (const auto& s : seq) {
            int g = sgn(s.back()) * ((side < 0 && (s.size() - 1) % 2) ? -1 : 1);
            if (last && g != last) ++v;
            last = g;
        }
        return v;
    }
};

QP sqf_of(const std::vector<mpz_class>& c) {
    FlintPoly p = FlintPoly::from_integers(c);
    FlintPoly d = p.derivative();
    FlintPoly g = FlintPoly::gcd(p, d);
    FlintPoly q = g.degree() >= 1 ? FlintPoly::div(p, g) : p.clone();
    QP out;
    for (std::int64_t i = 0; i <= q.degree(); ++i) out.push_back(mpq_class(q.coefficient(i).to_integer()));
    return out;
}

// Every interval isolates exactly one root and together they hold all of them.
void check_isolation(const std::vector<mpz_class>& c) {
    auto r = isolate_real_roots(FlintPoly::from_integers(c));
    ASSERT_TRUE(r);
    QP f = sqf_of(c);
    Sturm st(f);
    for (std::size_t i = 0; i < r->size(); ++i) {
        const auto& iv = (*r)[i];
        ASSERT_LE(iv.lo, iv.hi);
        if (iv.lo == iv.hi) {
            EXPECT_EQ(sgn_at(f, iv.lo), 0);
        } else {
            // Closed ends included: an end is never a root.
            EXPECT_NE(sgn_at(f, iv.lo), 0) << "interval " << i;
            EXPECT_NE(sgn_at(f, iv.hi), 0) << "interval " << i;
            EXPECT_EQ(st.var_at(iv.lo) - st.var_at(iv.hi), 1) << "interval " << i;
        }
        if (i > 0) EXPECT_LE((*r)[i - 1].hi, iv.lo);
    }
    EXPECT_EQ(int(r->size()), st.var_inf(-1) - st.var_inf(1));
}

std::vector<mpz_class> Z(std::initializer_list<long> l) { return std::vector<mpz_class>(l.begin(), l.end()); }
}  // namespace

TEST(RealRoots, SmallExamples) {
    EXPECT_EQ(isolate_real_roots(FlintPoly()).error().display(),
              "zero polynomial has infinitely many roots (E-ROOT-002)");
    EXPECT_TRUE(isolate_real_roots(FlintPoly::from_integers(Z({5})))->empty());
    EXPECT_EQ(*isolate_real_roots(FlintPoly::from_integers(Z({0, 1}))), (std::vector<RootInterval>{{0, 0}}));
    EXPECT_EQ(*isolate_real_roots(FlintPoly::from_integers(Z({0, -1, 0, 1}))),
              (std::vector<RootInterval>{{-1, -1}, {0, 0}, {1, 1}}));
    // (x − 1)²(x + 2): repeated roots once.
    EXPECT_EQ(*isolate_real_roots(FlintPoly::from_integers(Z({2, -3, 0, 1}))),
              (std::vector<RootInterval>{{-2, -2}, {1, 1}}));
    EXPECT_TRUE(isolate_real_roots(FlintPoly::from_integers(Z({1, 0, 1})))->empty());
    auto neg = isolate_real_roots(FlintPoly::from_integers(Z({2, 0, -1})));
    EXPECT_EQ(*neg, *isolate_real_roots(FlintPoly::from_integers(Z({-2, 0, 1}))));
    ASSERT_EQ(neg->size(), 2u);
    EXPECT_LT((*neg)[0].hi, 0);
    EXPECT_GT((*neg)[1].lo, 0);
    RootInterval h{mpq_class(-1, 2), 1};
    EXPECT_EQ(h.lo_exact(), (std::pair<std::string, std::string>{"-1", "2"}));
    EXPECT_EQ(h.lo_f64(), -0.5);
}

TEST(RealRoots, IsolatingIntervalsCheckedBySturmCounts) {
    check_isolation(Z({2, 0, -1}));
    check_isolation(Z({2, -2, -1, 1}));  // (x − 1)(x² − 2)
    check_isolation(Z({-6, 11, -6, 1}));
    // Exact roots found during the search sit at the ends of the next
    // interval until it is narrowed: −5x·(3x + 1) and x·(3x + 1)·(x² − 2).
    check_isolation(Z({0, -5, -15}));
    check_isolation(Z({0, -2, -6, 1, 3}));
    std::mt19937 rng(21);
    for (int it = 0; it < 40; ++it) {
        std::vector<mpz_class> c(2 + rng() % 12);
        for (auto& v : c) v = long(rng() % 41) - 20;
        if (c.back() == 0) c.back() = 1;
        check_isolation(c);
    }
    // Products of linear factors, with repeated and rational roots.
    for (int it = 0; it < 10; ++it) {
        FlintPoly p = FlintPoly::from_integers(Z({1}));
        for (int k = 0; k < 6; ++k) {
            long a = long(rng() % 7) + 1, b = long(rng() % 41) - 20;
            p = FlintPoly::mul(p, FlintPoly::from_integers(Z({b, a})));
        }
        std::vector<mpz_class> c;
        for (std::int64_t i = 0; i <= p.degree(); ++i) c.push_back(p.coefficient(i).to_integer());
        check_isolation(c);
    }
}

TEST(RealRoots, LargeAndCloseRootsFinishWithinThePassLimit) {
    // Roots near 10^9 and a pair 1 apart near 10^6 need the lower-bound shift.
    check_isolation(Z({-1000000000, 1}));
    FlintPoly p = FlintPoly::mul(FlintPoly::from_integers(Z({-1000000, 1})), FlintPoly::from_integers(Z({-1000001, 1})));
    p = FlintPoly::mul(p, FlintPoly::from_integers(Z({-2, 0, 1})));
    std::vector<mpz_class> c;
    for (std::int64_t i = 0; i <= p.degree(); ++i) c.push_back(p.coefficient(i).to_integer());
    check_isolation(c);
    // Mignotte-like x^40 − 2(50x − 1)²: two roots very close to 1/50.
    std::vector<mpz_class> m(41, 0);
    m[40] = 1;
    m[2] -= 2 * 2500;
    m[1] += 2 * 2 * 50;
    m[0] -= 2;
    check_isolation(m);
    mpz_class big = 1;
    big <<= 200;
    check_isolation({-big, 0, 1});
}

TEST(RealRoots, RefinementIsExactAndChecksItsInterval) {
    FlintPoly third = FlintPoly::from_integers(Z({-1, 3}));
    auto r = refine_root_interval(third, {0, 1}, 53);
    ASSERT_TRUE(r);
    EXPECT_LE(r->lo, mpq_class(1, 3));
    EXPECT_GE(r->hi, mpq_class(1, 3));
    mpq_class w = r->hi - r->lo;
    EXPECT_LE(w * (mpz_class(1) << 53), 1);
    FlintPoly two = FlintPoly::from_integers(Z({-2, 0, 1}));
    r = refine_root_interval(two, {1, 2}, 53);
    ASSERT_TRUE(r);
    EXPECT_LT(r->lo * r->lo, 2);
    EXPECT_GT(r->hi * r->hi, 2);
    EXPECT_LE((r->hi - r->lo) * (mpz_class(1) << 53), 1);
    // An interval with no sign change is refused; so is one ending at a root
    // with no other root inside.
    EXPECT_FALSE(refine_root_interval(two, {2, 3}, 53));
    EXPECT_FALSE(refine_root_interval(third, {mpq_class(1, 3), 1}, 53));
    // (x − 1)(x² − 2) on [1, 2]: the exact root 1 at the end is divided out
    // and the refinement converges to √2, not to 1.
    FlintPoly p = FlintPoly::from_integers(Z({2, -2, -1, 1}));
    r = refine_root_interval(p, {1, 2}, 60);
    ASSERT_TRUE(r);
    EXPECT_LT(r->lo * r->lo, 2);
    EXPECT_GT(r->hi * r->hi, 2);
    // A repeated root is refined through the square-free part.
    FlintPoly sq = FlintPoly::mul(two.clone(), two.clone());
    EXPECT_TRUE(refine_root_interval(sq, {1, 2}, 53));
    EXPECT_EQ(*refine_root_interval(third, {mpq_class(1, 3), mpq_class(1, 3)}, 53),
              (RootInterval{mpq_class(1, 3), mpq_class(1, 3)}));
    EXPECT_FALSE(refine_root_interval(third, {1, 1}, 53));
    // The balls hold the root: 1/3 is not a double, yet it lies inside.
    for (const RootInterval& iv : {RootInterval{0, 1}, RootInterval{mpq_class(1, 3), mpq_class(1, 3)}}) {
        auto b = refine_root(third, iv, 53);
        ASSERT_TRUE(b);
        mpq_class lo, hi;
        mpfr_get_q(lo.get_mpq_t(), b->lo_down().get());
        mpfr_get_q(hi.get_mpq_t(), b->hi_up().get());
        EXPECT_LE(lo, mpq_class(1, 3));
        EXPECT_GE(hi, mpq_class(1, 3));
        EXPECT_LT(b->rad_f64(), 1e-15);
    }
    auto half = refine_root(FlintPoly::from_integers(Z({-1, 2})), {mpq_class(1, 2), mpq_class(1, 2)}, 53);
    EXPECT_EQ(half->rad_f64(), 0.0);
    EXPECT_FALSE(refine_root(two, {2, 3}, 53));
}
