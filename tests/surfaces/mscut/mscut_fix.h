/*
** mscut_fix.h -- what the section tests share: the unit-scaled block at a
** size, the planes run with their pieces caught instead of stored, and a
** trimming with a round hole written as stored boundary curves.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../ssi/ssi_fix.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "machining/mscut.h"
#include "surfaces/ssi.h"
#include "surfaces/surf_attr.h"

/* Each piece's points, in the order the planes gave them. */
inline std::vector<std::vector<vec3>> got;

inline int mscut_sink(surf_obj *, surf_obj *)
{
    std::vector<vec3> c;
    for (uint32_t i = 0; i < ssi_rec_count(); i++)
        c.push_back(ssi_rec_at(i)->point);
    got.push_back(c);
    return 0;
}

/* The whole unit-scaled block at a size. */
struct scale_scope {
    tol_scope base;
    double t2, t2s, t1e2;
    explicit scale_scope(double s) : base(s), t2(tol_2e5), t2s(tol_2e5_sq), t1e2(tol_1e2)
    {
        tol_2e5 = 2e-5 * s;
        tol_2e5_sq = tol_2e5 * tol_2e5;
        tol_1e2 = 0.01 * s;
    }
    ~scale_scope()
    {
        tol_2e5 = t2;
        tol_2e5_sq = t2s;
        tol_1e2 = t1e2;
    }
};

/* The planes through pt + k step containing dir and the top view's z. */
inline mscut_result cut(const std::vector<uint32_t> &surfs, vec3 pt, vec3 dir, vec3 step, double tol)
{
    got.clear();
    ssi_conv saved = ssi_conv_fns;
    ssi_conv_fns.curves = mscut_sink;
    view_rec v;
    std::memset(&v, 0, sizeof v);
    vec3 x{1, 0, 0}, y{0, 1, 0};
    view_from_dirs(&v, &x, &y);
    mscut_result r{};
    EXPECT_EQ(mscut_planes(surfs.data(), (uint32_t)surfs.size(), &pt, &dir, &step, &v, tol, &r), 0);
    ssi_conv_fns = saved;
    return r;
}

/* The surface's trimming: its parameter square and a hole, a circle of
** radius 0.25 about (0.5, 0.5) as a 64-gon; each loop one closed chain of
** two stored curves whose trailers hold the points and, at bytes 18 and
** 22, offsets (the hole's: 0.125 s and 0.0625 s). */
inline void trim_hole(uint32_t eb, double s)
{
    const int N = 64;
    std::vector<std::vector<vec2>> loops(2);
    loops[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int i = 0; i <= N; i++) {
        double t = -2 * M_PI * (i % N) / N;
        loops[1].push_back({0.5 + 0.25 * std::cos(t), 0.5 + 0.25 * std::sin(t)});
    }
    uint32_t prev_tr = 0, first = 0;
    for (auto &L : loops) {
        size_t h = L.size() / 2;
        uint32_t cv[2], tr[2];
        for (int piece = 0; piece < 2; piece++) {
            std::vector<float> e;
            for (size_t i = piece ? h : 0; i <= (piece ? L.size() - 1 : h); i++)
                e.insert(e.end(), {(float)L[i].x, (float)L[i].y, 0, 0});
            nurbs_curve c{};
            double knots[4] = {0, 0, 1, 1};
            nurbs_cp cps[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
            c.order = 2;
            c.n = 2;
            c.t0 = 0;
            c.t1 = 1;
            c.knots = knots;
            c.cps = cps;
            ent_header attr{12, 1, 0, 1, 0};
            ASSERT_EQ(nurbs_curve_store_attr(&c, &attr, 0, &cv[piece], nullptr), 0);
            curve_link_head lh{};
            lh.n = (uint16_t)(e.size() / 4);
            lh.owner[0] = eb;
            /* bytes 18 and 22: the curve's offsets from its surface */
            lh.a = &L == &loops[1] && piece ? 0.125f * (float)s : 0.0f;
            lh.b = &L == &loops[1] && !piece ? 0.0625f * (float)s : 0.0f;
            lh.code = (uint16_t)(piece ? (16 | 2) : 16);
            lh.s1 = (uint16_t)(lh.n - 2);
            lh.f1 = 1;
            uint32_t end = db_end();
            ent_put(end, &lh, sizeof lh);
            ent_put(end + sizeof lh, e.data(), (uint32_t)(e.size() * 4));
            db_set_end(end + sizeof lh + (uint32_t)(e.size() * 4));
            ent_header hh;
            ent_header_get(&hh, cv[piece]);
            hh.flags |= ENT_HAS_LINK;
            ent_header_put(cv[piece], &hh);
            tr[piece] = end;
        }
        ent_put(tr[0] + 10, &cv[1], 4);
        if (prev_tr)
            ent_put(prev_tr + 10, &cv[0], 4);
        else
            first = cv[0];
        prev_tr = tr[1];
    }
    ASSERT_EQ(surf_attr_set(eb, first), 0);
}

