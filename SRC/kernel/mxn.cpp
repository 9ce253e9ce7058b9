/*
** mxn.cpp -- dense matrices for the Bezier conversions.
**
** The inverse is Gauss-Jordan elimination with partial pivoting. A pivot
** that is negligible against the largest entry of the matrix means the
** matrix is singular to working precision: the result is then -1 and the
** output holds no inverse, so that no caller builds control points from it.
*/
#include "kernel/mxn.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/mem.h"

void mx_identity_square(double *A, int n)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            A[i * n + j] = i == j ? 1.0 : 0.0;
}

void mx_transpose_square(double *out, const double *A, int n)
{
    if (out == A) {
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                std::swap(out[i * n + j], out[j * n + i]);
        return;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            out[j * n + i] = A[i * n + j];
}

/* C (n x m) = A (n x k) B (k x m); C must not be A or B. */
int mx_mul_general(const double *A, const double *B, double *C, int n, int m, int k)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            double s = 0.0;
            for (int l = 0; l < k; l++)
                s += A[i * k + l] * B[l * m + j];
            C[i * m + j] = s;
        }
    return 0;
}

int mx_invert_square(const double *A, double *out, int n)
{
    if (n < 1)
        return -1;
    std::vector<double> a(A, A + (size_t)n * n);
    double              big = 0.0;
    for (double v : a)
        big = std::fmax(big, std::fabs(v));
    /* relative to the matrix's own size, so that a scaled matrix inverts alike */
    double tiny = 1e-14 * big * n;
    mx_identity_square(out, n);
    for (int k = 0; k < n; k++) {
        int piv = k;
        for (int i = k + 1; i < n; i++)
            if (std::fabs(a[(size_t)i * n + k]) > std::fabs(a[(size_t)piv * n + k]))
                piv = i;
        if (!(std::fabs(a[(size_t)piv * n + k]) > tiny))
            return -1;
        if (piv != k)
            for (int j = 0; j < n; j++) {
                std::swap(a[(size_t)piv * n + j], a[(size_t)k * n + j]);
                std::swap(out[piv * n + j], out[k * n + j]);
            }
        for (int i = 0; i < n; i++) {
            if (i == k)
                continue;
            double f = -a[(size_t)i * n + k] / a[(size_t)k * n + k];
            if (f == 0.0)
                continue;
            for (int j = 0; j < n; j++) {
                a[(size_t)i * n + j] += f * a[(size_t)k * n + j];
                out[i * n + j] += f * out[k * n + j];
            }
        }
    }
    for (int i = 0; i < n; i++) {
        double d = a[(size_t)i * n + i];
        for (int j = 0; j < n; j++)
            out[i * n + j] /= d;
    }
    return 0;
}

double factorial(int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; i++)
        f *= i;
    return f;
}

double binomial(int n, int k)
{
    if (k < 0 || k > n)
        return 0.0;
    if (k > n - k)
        k = n - k;
    double b = 1.0;
    for (int i = 1; i <= k; i++)
        b = b * (n - k + i) / i;   /* exact: every partial product is a binomial */
    return b;
}

/* Column i: the power coefficients of the i-th Bernstein polynomial of
** degree n - 1 (row j the coefficient of s^j). */
void bernstein_power_matrix(double *M, int n)
{
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            double v = 0.0;
            if (j >= i) {
                v = binomial(n - 1, i) * binomial(n - 1 - i, j - i);
                if ((j - i) & 1)
                    v = -v;
            }
            M[j * n + i] = v;
        }
}

/* A new array (per-command pool) mapping power coefficients to Bezier
** control values; 1 for an order below 2 or a failed inverse. */
int bernstein_inverse_matrix(double **out, int n)
{
    if (n < 2)
        return 1;
    std::vector<double> M((size_t)n * n);
    bernstein_power_matrix(M.data(), n);
    double *inv = (double *)emalloc((uint32_t)(sizeof(double) * (size_t)n * n));
    if (!inv)
        return 1;
    if (mx_invert_square(M.data(), inv, n) != 0) {
        efree(inv);
        return 1;
    }
    *out = inv;
    return 0;
}
