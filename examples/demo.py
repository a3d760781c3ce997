"""A short tour: build a few expressions in a pool and print them."""
import quenlith

print("quenlith", quenlith.version(), "e-graph:", quenlith.HAS_EGRAPH)
