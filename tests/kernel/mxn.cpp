/* Square and general dense matrices: inverse, transpose, products, and the
** Bernstein conversion matrices against closed forms. */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "framework/mem.h"
#include "kernel/mxn.h"

using mat = std::vector<double>;

static mat mul(const mat &A, const mat &B, int n, int m, int k)
{
    mat C((size_t)n * m);
    EXPECT_EQ(mx_mul_general(A.data(), B.data(), C.data(), n, m, k), 0);
    return C;
}

/* Diagonally dominant, so well conditioned, with the given scale. */
static mat random_matrix(std::mt19937 &rng, int n, double scale)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    mat                                    A((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            A[(size_t)i * n + j] = scale * (u(rng) + (i == j ? 2.0 * n * (u(rng) > 0 ? 1 : -1) : 0));
    return A;
}

TEST(MatrixSquare, InverseTimesMatrixIsIdentityAtEveryScale)
{
    std::mt19937 rng(7);
    for (double scale : {1e-3, 1.0, 1e3})
        for (int n = 1; n <= 8; n++) {
            mat A = random_matrix(rng, n, scale), inv((size_t)n * n);
            ASSERT_EQ(mx_invert_square(A.data(), inv.data(), n), 0);
            mat P = mul(A, inv, n, n, n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    EXPECT_NEAR(P[(size_t)i * n + j], i == j ? 1.0 : 0.0, 1e-13 * n)
                        << "n " << n << " scale " << scale;
            /* in place gives the same inverse */
            mat B = A;
            ASSERT_EQ(mx_invert_square(B.data(), B.data(), n), 0);
            for (size_t e = 0; e < B.size(); e++)
                EXPECT_NEAR(B[e], inv[e], 1e-14 * std::fabs(inv[e]) + 1e-300);
        }
}

TEST(MatrixSquare, PivotsPastAZeroDiagonal)
{
    mat A = {0, 2, 0, 4, 0, 0, 0, 0, 8}, inv(9);
    ASSERT_EQ(mx_invert_square(A.data(), inv.data(), 3), 0);
    mat want = {0, 0.25, 0, 0.5, 0, 0, 0, 0, 0.125};
    for (size_t e = 0; e < 9; e++)
        EXPECT_DOUBLE_EQ(inv[e], want[e]);
}

/* A singular matrix is reported whatever its size; a regular one far from
** unit size is not mistaken for singular. */
TEST(MatrixSquare, SingularReportedRelativeToTheMatrix)
{
    for (double scale : {1e-12, 1e-3, 1.0, 1e3}) {
        mat rank2 = {1, 2, 3, 2, 4, 6, 1, 0, 1};
        mat diag  = {1, 0, 0, 0, 2, 0, 0, 0, 4};
        for (double &v : rank2)
            v *= scale;
        for (double &v : diag)
            v *= scale;
        mat inv(9);
        EXPECT_EQ(mx_invert_square(rank2.data(), inv.data(), 3), -1) << scale;
        ASSERT_EQ(mx_invert_square(diag.data(), inv.data(), 3), 0) << scale;
        EXPECT_DOUBLE_EQ(inv[0] * scale, 1.0);
        EXPECT_DOUBLE_EQ(inv[4] * scale, 0.5);
        EXPECT_DOUBLE_EQ(inv[8] * scale, 0.25);
    }
}

TEST(MatrixSquare, TransposeIdentityAndProduct)
{
    mat A = {1, 2, 3, 4, 5, 6, 7, 8, 9}, T(9);
    mx_transpose_square(T.data(), A.data(), 3);
    EXPECT_EQ(T, (mat{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    mat B = A;
    mx_transpose_square(B.data(), B.data(), 3);
    EXPECT_EQ(B, T);
    mat I(16);
    mx_identity_square(I.data(), 4);
    EXPECT_EQ(I, (mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    /* (2 x 3) (3 x 2) by hand */
    mat L = {1, 2, 3, 4, 5, 6}, R = {7, 8, 9, 10, 11, 12};
    EXPECT_EQ(mul(L, R, 2, 2, 3), (mat{58, 64, 139, 154}));
}

TEST(MatrixSquare, FactorialsAndBinomials)
{
    struct {
        int    n, k;
        double want;
    } bin[] = {{0, 0, 1}, {5, 0, 1}, {5, 5, 1}, {5, 2, 10}, {20, 10, 184756},
               {20, 3, 1140}, {5, 6, 0}, {5, -1, 0}};
    for (auto &b : bin)
        EXPECT_EQ(binomial(b.n, b.k), b.want) << b.n << " " << b.k;
    EXPECT_EQ(factorial(0), 1.0);
    EXPECT_EQ(factorial(1), 1.0);
    EXPECT_EQ(factorial(10), 3628800.0);
    EXPECT_EQ(factorial(20), 2432902008176640000.0);
}

/* Column i of M holds the power coefficients of the Bernstein polynomial
** B(i, n-1); the inverse maps the monomial s^j to the Bezier values
** C(i, j) / C(n-1, j). */
TEST(MatrixSquare, BernsteinMatricesAgainstClosedForms)
{
    static const int once = mem_init();
    (void)once;
    for (int n = 2; n <= 21; n++) {
        mat M((size_t)n * n);
        bernstein_power_matrix(M.data(), n);
        int p = n - 1;
        if (n <= 8)
            for (double s : {0.0, 0.3, 0.75, 1.0})
                for (int i = 0; i < n; i++) {
                    double v = 0.0;
                    for (int j = n - 1; j >= 0; j--)
                        v = v * s + M[(size_t)j * n + i];
                    EXPECT_NEAR(v, binomial(p, i) * std::pow(s, i) * std::pow(1 - s, p - i), 1e-13);
                }
        double *inv = nullptr;
        ASSERT_EQ(bernstein_inverse_matrix(&inv, n), 0);
        double tol = n <= 12 ? 1e-12 : 1e-6;   /* the power basis loses digits with the order */
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                EXPECT_NEAR(inv[i * n + j], binomial(i, j) / binomial(p, j), tol) << n;
        efree(inv);
    }
    double *inv = nullptr;
    EXPECT_EQ(bernstein_inverse_matrix(&inv, 1), 1);
    EXPECT_EQ(inv, nullptr);
}
