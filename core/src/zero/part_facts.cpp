/*
 * Keeps one facts cache and one count of open walks per thread; a count, unlike a flag, stays
 * nonzero until the outermost of nested WalkScopes ends.
 */
#include "zero/part_facts.hpp"

namespace quenlith::zero {

namespace {

thread_local detail::FactsCache t_facts;
thread_local int t_walking = 0;

}  // namespace

namespace detail {

FactsCache& thread_facts() { return t_facts; }

FactsCache& facts_of(const kernel::ExprPool& pool) {
    t_facts.reset_for(pool);
    return t_facts;
}

WalkScope::WalkScope() { ++t_walking; }
WalkScope::~WalkScope() { --t_walking; }

}  // namespace detail

bool deciding_inside_walk() { return t_walking != 0; }

}  // namespace quenlith::zero
