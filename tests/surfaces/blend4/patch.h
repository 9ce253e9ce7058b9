/*
** patch.h -- a bicubic Bezier patch over [0, 1]^2 with a hole over the
** middle ninth: the rows of the neighbouring sub-patches along the hole's
** sides, from the patch's blossom. Shared by the blend tests and bench.
*/
#pragma once
#include "curves/n_util.h"

struct patch {
    nurbs_cp net[4][4];   /* [row j (v)][i (u)] */
};

/* The cubic's blossom at the three parameters t. */
inline nurbs_cp blossom1(const nurbs_cp *q, const double *t)
{
    nurbs_cp w[4] = {q[0], q[1], q[2], q[3]};
    for (int l = 0; l < 3; l++)
        for (int i = 0; i < 3 - l; i++)
            w[i] = nurbs_cp{(1 - t[l]) * w[i].x + t[l] * w[i + 1].x, (1 - t[l]) * w[i].y + t[l] * w[i + 1].y,
                            (1 - t[l]) * w[i].z + t[l] * w[i + 1].z, 1.0};
    return w[0];
}

inline nurbs_cp blossom(const patch &p, const double *tu, const double *tv)
{
    nurbs_cp col[4];
    for (int j = 0; j < 4; j++)
        col[j] = blossom1(p.net[j], tu);
    return blossom1(col, tv);
}

constexpr double A3 = 1.0 / 3, B3 = 2.0 / 3;
constexpr double INNER[4][3]  = {{A3, A3, A3}, {A3, A3, B3}, {A3, B3, B3}, {B3, B3, B3}};
/* side k: the fixed triple of the edge and of the neighbour's next row */
constexpr double EDGE_T[4][3] = {{A3, A3, A3}, {A3, A3, A3}, {B3, B3, B3}, {B3, B3, B3}};
constexpr double NEXT_T[4][3] = {{0, A3, A3}, {0, A3, A3}, {1, B3, B3}, {1, B3, B3}};

/* Side 0 v = 1/3, 1 u = 1/3, 2 v = 2/3, 3 u = 2/3, each from the hole's
** corner nearest the origin: the edge row e and the neighbour's next row r
** (four points each). */
inline void side_rows(const patch &p, int k, nurbs_cp *e, nurbs_cp *r)
{
    bool along_u = k == 0 || k == 2;
    for (int i = 0; i < 4; i++) {
        e[i] = along_u ? blossom(p, INNER[i], EDGE_T[k]) : blossom(p, EDGE_T[k], INNER[i]);
        r[i] = along_u ? blossom(p, INNER[i], NEXT_T[k]) : blossom(p, NEXT_T[k], INNER[i]);
    }
}
