/*
** keep_plain.h -- the spline reduction's walk done plainly, sample by
** sample with every candidate node tried afresh: the oracle the kept nodes
** are checked against, in the tests and the benchmark.
*/
#pragma once
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/spl.h"

/* Stored nodes are packed: read through a copy. */
inline spl_node_rec keep_plain_node(const spl_header *hd, int i)
{
    spl_node_rec n;
    std::memcpy(&n, spl_node(i, hd), sizeof n);
    return n;
}

/* The spline's point at the parameter t. */
inline vec3 spl_point_at(const spl_header *hd, double t)
{
    spl_pos pos{};
    pos.t = t;
    spl_locate(&pos, hd);
    vec3 p;
    spl_seg_point(&p, hd, &pos);
    return p;
}

/* The walk sample by sample, every candidate tried afresh. */
inline std::vector<int> keep_plain(const spl_header *hd, double tol)
{
    int m = hd->n;
    std::vector<int> keep{0};
    int i = 0;
    for (bool again = true; again;) {
        again = false;
        const spl_node_rec a = keep_plain_node(hd, i);
        for (int j = i + 2; j < m; j++) {
            double H = a.h;
            for (int k = i + 1; k < j; k++)
                H += std::fabs(keep_plain_node(hd, k).h);
            const spl_node_rec b = keep_plain_node(hd, j);
            double H2 = H * H, c[4][3];
            for (int q = 0; q < 3; q++) {
                c[0][q] = a.p[q];
                c[1][q] = a.t[q];
                c[2][q] = 3 * (b.p[q] - a.p[q]) / H2 - (2 * a.t[q] + b.t[q]) / H;
                c[3][q] = (b.t[q] - a.t[q]) / (3 * H2) - 2 * c[2][q] / (3 * H);
            }
            double s = 0;
            bool   bad = false;
            for (double t = i; t < j && !bad; t += 0.5) {
                spl_pos pos{};
                pos.t = t;
                spl_locate(&pos, hd);
                vec3 S;
                spl_seg_point(&S, hd, &pos);
                double s2 = s * s, s3 = s2 * s, e[3] = {S.x, S.y, S.z}, d2 = 0;
                for (int q = 0; q < 3; q++) {
                    double d = e[q] - (c[0][q] + c[1][q] * s + c[2][q] * s2 + c[3][q] * s3);
                    d2 += d * d;
                }
                bad = d2 > tol * tol;
                s += 0.5 * std::fabs(keep_plain_node(hd, pos.seg).h);
            }
            if (bad) {
                keep.push_back(j - 1);
                i = j - 1;
                again = true;
                break;
            }
        }
    }
    keep.push_back(m - 1);
    return keep;
}

