/*
** spl1d.cpp -- the cubic spline engine in second-derivative form.
** A section runs between two nodes with non-zero codes; inside it the
** half second derivatives c(i) solve one tridiagonal system, eliminated
** forwards into G and Q and substituted back into the slopes. Given
** slopes at inner nodes therefore split the spline into clamped pieces.
*/
#include "curves/spl1d.h"

#include <cstring>

#include "framework/mem.h"
#include "framework/msg.h"

spl1d_work spl1d;

static int spl1d_capacity;     /* nodes of the parameter interface */
static int spl1d_count;        /* nodes of its last run */

void spl1d_alloc(int n)
{
    size_t k = (size_t)n + 1;
    /* one block: six f64 arrays, then the codes */
    uint8_t *b = (uint8_t *)emalloc((uint32_t)(k * (6 * sizeof(double) + 1)));
    std::memset(b, 0, k * (6 * sizeof(double) + 1));
    double *d = (double *)b;
    spl1d.Y = d;
    spl1d.D = d + k;
    spl1d.H = d + 2 * k;
    spl1d.R = d + 3 * k;
    spl1d.G = d + 4 * k;
    spl1d.Q = d + 5 * k;
    spl1d.K = b + 6 * k * sizeof(double);
}

void spl1d_free()
{
    if (spl1d.Y)
        efree(spl1d.Y);
    spl1d = {};
}

void spl1d_solve(int last)
{
    int a = 0;
    for (int i = 1; i <= last; i++)
        if (spl1d.K[i] != 0) {
            spl1d_solve_section(a, i, spl1d.K[a], spl1d.K[i]);
            a = i;
        }
}

void spl1d_solve_section(int a, int b, int code_a, int code_b)
{
    double *Y = spl1d.Y, *D = spl1d.D, *H = spl1d.H, *R = spl1d.R, *G = spl1d.G, *Q = spl1d.Q;
    auto    sl = [&](int i) { return (Y[i + 1] - Y[i]) / H[i]; };
    switch (code_a) {
    case 1: R[a] = 3.0 * (sl(a) - D[a]); break;
    case 2: R[a] = 0.0; break;
    case 3: D[a] = sl(a), R[a] = 0.0; break;
    case 4: D[a] = (Y[a] - Y[a - 1]) / H[a - 1], R[a] = 3.0 * (sl(a) - D[a]); break;
    default: msg_error_text(1, "internal: spline 1\n"); return;
    }
    switch (code_b) {
    case 1: R[b] = 3.0 * (D[b] - sl(b - 1)); break;
    case 2: R[b] = 0.0; break;
    case 3: D[b] = sl(b), R[b] = 3.0 * (D[b] - sl(b - 1)); break;
    case 4: D[b] = sl(b - 1), R[b] = 0.0; break;
    default: msg_error_text(1, "internal: spline 1\n"); return;
    }
    for (int i = a + 1; i < b; i++)
        R[i] = 3.0 * (Y[i + 1] * H[i - 1] - (H[i - 1] + H[i]) * Y[i] + Y[i - 1] * H[i]) /
               (H[i - 1] * H[i]);
    G[a] = code_a == 2 ? 0.0 : 0.5;
    Q[a] = R[a] / (2.0 * H[a]);
    for (int i = a + 1; i < b; i++) {
        double den = 2.0 * (H[i - 1] + H[i]) - G[i - 1] * H[i - 1];
        G[i] = H[i] / den;
        Q[i] = (R[i] - H[i - 1] * Q[i - 1]) / den;
    }
    Q[b] = code_b == 2 ? 0.0 : (R[b] - Q[b - 1] * H[b - 1]) / ((2.0 - G[b - 1]) * H[b - 1]);
    /* back substitution: c(i) is kept in Q[i] once it is known */
    for (int i = b - 1; i >= a; i--) {
        Q[i] -= G[i] * Q[i + 1];
        D[i] = sl(i) - (2.0 * Q[i] + Q[i + 1]) * H[i] / 3.0;
        if (i == b - 1)
            D[b] = D[b - 1] + (Q[b - 1] + Q[b]) * H[b - 1];
    }
}

int spl1d_open(int n)
{
    spl1d_alloc(n);
    spl1d_capacity = n;
    return 0;
}

int spl1d_close()
{
    spl1d_free();
    spl1d_capacity = spl1d_count = 0;
    return 0;
}

int spl1d_natural_ends(int n)
{
    if (n < 2 || n - 1 >= spl1d_capacity)
        return -1;
    for (int i = 1; i <= n - 2; i++)
        spl1d.K[i] = 0;
    spl1d.K[0] = spl1d.K[n - 1] = 2;
    return 0;
}

int spl1d_set_param(int i, double s)
{
    if (i < 0 || i >= spl1d_capacity)
        return -1;
    if (i > 0)
        spl1d.H[i - 1] = s - spl1d.H[i - 1];
    spl1d.H[i] = s;
    return 0;
}

int spl1d_set(int i, int kind, double v)
{
    if (i < 0 || i >= spl1d_capacity)
        return -1;
    if (kind == 0)
        spl1d.Y[i] = v;
    else if (kind == 1)
        spl1d.D[i] = v, spl1d.K[i] = 1;
    else
        return -1;
    return 0;
}

int spl1d_run(int n)
{
    spl1d_solve(n - 1);
    spl1d_count = n;
    return 0;
}

int spl1d_get_step(int i, double *out)
{
    if (i < 0 || i >= spl1d_capacity)
        return -1;
    *out = i < spl1d_count - 1 ? spl1d.H[i] : 0.0;
    return 0;
}

int spl1d_get(int i, int kind, double *out)
{
    if (i < 0 || i >= spl1d_capacity || (kind != 0 && kind != 1))
        return -1;
    *out = kind == 0 ? spl1d.Y[i] : spl1d.D[i];
    return 0;
}
