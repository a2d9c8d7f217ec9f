#!/usr/bin/env python3
"""Reference roots for the root-finder tests: eigenvalues of the companion matrix of each
monic polynomial z^n + c_1 z^(n-1) + ... + c_n, computed by numpy's LAPACK eigenvalue solver.

Regenerate with:  /usr/bin/python3 tests/data/roots_numpy.py > tests/data/roots_numpy.txt

Output: per polynomial a line "n c_1 ... c_n", then n lines "re im", then a blank line.
"""
import numpy as np

rng = np.random.default_rng(20240611)


def companion_roots(c):
    n = len(c)
    comp = np.zeros((n, n))
    comp[0, :] = -np.asarray(c)
    comp[1:, :-1] = np.eye(n - 1)
    return np.linalg.eigvals(comp)


def product(*factors):
    p = np.array([1.0])
    for f in factors:
        p = np.convolve(p, f)
    return p


def seasonal(coefs, period):
    f = np.zeros(period * len(coefs) + 1)
    f[0] = 1.0
    for k, v in enumerate(coefs, start=1):
        f[k * period] = v
    return f


cases = []
# Random coefficients of low and medium degree (roots inside and outside the unit circle).
for n in (2, 3, 5, 8, 13):
    cases.append(rng.uniform(-0.9, 0.9, size=n))
# Regular MA(1) times seasonal MA(1) of period 12 (degree 13), and regular MA(2) times
# seasonal MA(2) of period 12 (degree 26), with random invertible parameters.
t1, T1 = rng.uniform(-0.9, 0.9, size=2)
cases.append(product([1.0, t1], seasonal([T1], 12))[1:])
t = rng.uniform(-0.6, 0.6, size=2)
T = rng.uniform(-0.6, 0.6, size=2)
cases.append(product([1.0, t[0], t[1]], seasonal(list(T), 12))[1:])
# The same structure with a non-invertible regular factor (roots outside the unit circle).
cases.append(product([1.0, -2.3, 1.5625], seasonal([-0.4, 0.2], 12))[1:])

for c in cases:
    roots = companion_roots(c)
    print(len(c), " ".join(repr(float(v)) for v in c))
    for z in roots:
        print(repr(float(z.real)), repr(float(z.imag)))
    print()
