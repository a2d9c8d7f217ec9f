# Reference least-squares fit for tests/model/linalg_test.cpp: a 12 x 4 design (a constant, a
# trend, a seasonal cosine and a pseudo-random column) and a response, with the coefficients,
# the residual sum of squares and |diag(R)| computed by numpy. Regenerate with:
#   /usr/bin/python3 tests/data/linalg_lstsq.py > tests/data/linalg_lstsq.txt
import numpy as np

rng = np.random.default_rng(20240611)
m, n = 12, 4
t = np.arange(1, m + 1, dtype=float)
X = np.column_stack([np.ones(m), t, np.cos(2 * np.pi * t / 12), rng.normal(size=m)])
y = 3.0 - 0.4 * t + 2.0 * X[:, 2] + 0.7 * X[:, 3] + rng.normal(scale=0.3, size=m)
coef, ssr, rank, _ = np.linalg.lstsq(X, y, rcond=None)
r = np.linalg.qr(X, mode="r")
print("# numpy", np.__version__, "lstsq / qr; line 1: m n; then m rows of X and y;")
print("# then the n coefficients, the residual sum of squares, and |diag(R)|")
print(m, n)
for i in range(m):
    print(" ".join(repr(float(v)) for v in X[i]), repr(float(y[i])))
print(" ".join(repr(float(v)) for v in coef))
print(repr(float(ssr[0])))
print(" ".join(repr(float(abs(v))) for v in np.diag(r)))
