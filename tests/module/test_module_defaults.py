# Parameters with a default: where the signature shows None, passing None is
# the same as leaving the argument out; where it shows a value, None is a
# wrong type and refused with the parameter's name.
import pytest

import quenlith as q

p = q.ExprPool()
x, t, dx = p.symbol("x"), p.symbol("t"), p.symbol("dx")


def mp():
    return q.MultiPoly.from_symbolic(x + 1, [x])


NOT_NONE = [
    (lambda: q.solve([x - 1], [x], numeric=None), "numeric", "cannot be converted to 'bool'"),
    (lambda: q.solve([x - 1], [x], method=None), "method", "cannot be converted to 'str'"),
    (lambda: q.emit_c(x**2, x, var_name=None), "var_name", "cannot be converted to 'str'"),
    (lambda: q.emit_c(x**2, x, fn_name=None), "fn_name", "cannot be converted to 'str'"),
    (lambda: q.to_stablehlo(x, [x], fn_name=None), "fn_name", "cannot be converted to 'str'"),
    (lambda: q.plot_svg(x, x, 0.0, 1.0, width=None), "width", "cannot be interpreted as an integer"),
    (lambda: q.plot_svg(x, x, 0.0, 1.0, n_pts=None), "n_pts", "cannot be interpreted as an integer"),
    (lambda: q.Fps.from_expr(x, x, order=None), "order", "cannot be interpreted as an integer"),
    (lambda: q.ArbBall(0.5, rad=None), "rad", "must be real number, not NoneType"),
    (lambda: q.ArbBall(0.5, prec=None), "prec", "cannot be interpreted as an integer"),
    (lambda: q.gcd_sparse(mp(), mp(), 4, 4, seed=None), "seed", "cannot be interpreted as an integer"),
    (lambda: q.sparse_interp(lambda pt: 1, [x], 2, 2, 101, seed=None), "seed", "cannot be interpreted as an integer"),
    (lambda: q.guess_relation([p.float(1.0)], precision_bits=None), "precision_bits",
     "cannot be interpreted as an integer"),
    (lambda: q.nt_nextprime("7", proved=None), "proved", "cannot be converted to 'bool'"),
]


@pytest.mark.parametrize("call, name, text", NOT_NONE)
def test_none_is_refused_where_the_default_is_a_value(call, name, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).startswith(f"argument '{name}': ")
    assert text in str(info.value)


def decay_dae():
    return q.DAE.new([dx - x], [x], [dx], t)


def outcome(r):
    return r.consistent, r.truncated, r.prolongation_rounds, len(r.final_basis())


SAME_AS_ABSENT = [
    (lambda: outcome(q.rosenfeld_groebner(decay_dae(), max_prolong_rounds=None)),
     lambda: outcome(q.rosenfeld_groebner(decay_dae()))),
    (lambda: p.symbol("y", commutative=None), lambda: p.symbol("y")),
    (lambda: p.float(0.5, prec=None), lambda: p.float(0.5)),
    (lambda: [s.coordinates for s in q.solve_numerical([x**2 - 4], [x], max_bezout_paths=None)],
     lambda: [s.coordinates for s in q.solve_numerical([x**2 - 4], [x])]),
]


@pytest.mark.parametrize("with_none, without", SAME_AS_ABSENT)
def test_none_means_the_default_where_the_default_is_none(with_none, without):
    assert with_none() == without()
