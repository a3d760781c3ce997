/*
 * Checks hybrid systems, which join a continuous ODE with events made of a guard expression and an
 * ordered list of resets. The Event calls work on a single event, and the HybridODE calls gather
 * guards, reset variables and text over all of them. add_event returns the extended system, so its
 * result has to be stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ode/hybrid.hpp"

using namespace quenlith::ode;
using quenlith::kernel::Domain;

namespace {

TEST(OdeHybrid, ResetsGuardsAndText) {
    ExprPool p;
    ExprId t = p.symbol("t", Domain::Real), x = p.symbol("x", Domain::Real), v = p.symbol("v", Domain::Real);
    ExprId w = p.symbol("w", Domain::Real);
    ExprId zero = p.integer(0), one = p.integer(1), two = p.integer(2);
    Event e = Event::new_("jump", x, {{v, zero}});
    EXPECT_EQ(Event::apply_reset(e, {one, two}, {x, v}), (std::vector<ExprId>{one, zero}));
    // Resets run in list order, so the later value 2 for v wins. The third state has no variable
    // beside it and is dropped from the result.
    Event twice = Event::new_("twice", x, {{v, zero}, {v, two}});
    EXPECT_EQ(Event::apply_reset(twice, {one, one, one}, {x, v}), (std::vector<ExprId>{one, two}));
    EXPECT_EQ(Event::fmt(Event::new_("e", x, {}), p), "event 'e' \u2195 [x]: no reset");
    e.direction = 1;
    EXPECT_EQ(Event::fmt(e, p), "event 'jump' \u2191 [x]: v := 0");

    auto ode = ODE::new_({x}, {v}, t, p);
    ASSERT_TRUE(ode);
    HybridODE h{*ode, {}};
    EXPECT_EQ(HybridODE::fmt(h, p), "Continuous dynamics:\n  dx/dt = v");
    h = HybridODE::add_event(h, Event::new_("a", p.add({x, p.integer(-1)}), {{x, zero}, {v, zero}}));
    h = HybridODE::add_event(h, Event::new_("b", v, {{v, one}, {w, one}}));
    EXPECT_EQ(HybridODE::guards(h), (std::vector<ExprId>{h.events[0].condition, v}));
    // Variables come in the order of their first reset and without repeats: v is reset by both
    // events but listed once.
    EXPECT_EQ(HybridODE::reset_variables(h), (std::vector<ExprId>{x, v, w}));
    EXPECT_TRUE(HybridODE::guard_depends_on(h, x, p));
    // w is only the target of a reset; what an event assigns does not count as a dependence of its
    // guard.
    EXPECT_FALSE(HybridODE::guard_depends_on(h, w, p));
    EXPECT_EQ(HybridODE::clone(h).events.size(), 2u);
    EXPECT_EQ(HybridODE::fmt(h, p).substr(HybridODE::fmt(h, p).find("Events:")),
              "Events:\n  event 'a' \u2195 [(x + -1)]: x := 0, v := 0\n  event 'b' \u2195 [v]: v := 1, w := 1");
}

TEST(OdeHybrid, DeepSharedGuardAndSignClass) {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
    ExprId g = x;
    for (int i = 0; i < 200000; ++i) g = p.add({p.integer(1), p.mul({p.integer(2), g})});
    // Each turn uses g twice, so these 64 levels alone have 2^64 paths on top of the 200000 nested
    // ones.
    for (int i = 0; i < 64; ++i) g = p.add({g, p.mul({p.integer(3), g})});
    EXPECT_TRUE(hybrid_depends_on(g, x, p));
    EXPECT_FALSE(hybrid_depends_on(g, y, p));
    EXPECT_EQ(integer_sign_class(p.integer(0), p), 0);
    EXPECT_EQ(integer_sign_class(p.integer(5), p), 1);
    EXPECT_EQ(integer_sign_class(p.integer(-5), p), 2);
    // Class 3 covers whatever is no integer, including the positive fraction 1/2.
    EXPECT_EQ(integer_sign_class(p.rational(1, 2), p), 3);
    EXPECT_EQ(integer_sign_class(x, p), 3);
}

}  // namespace
