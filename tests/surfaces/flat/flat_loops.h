/*
** flat_loops.h -- loops drawn as entities in a tilted frame, with their
** distance functions, chained; and the readers of what a flat surface
** stored: records by type, trim tables, distances of trim curves from
** their loops.
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "flat_fix.h"
#include "kernel/arcline.h"
#include "kernel/chain.h"
#include "surfaces/surf.h"

/* The tilted frame the loops are drawn in: origin, two axes, normal. */
struct fs_frame {
    vec3 o, e1, e2, n;
};

inline fs_frame fs_tilted(double s)
{
    fs_frame f;
    f.o = {0.3 * s, -0.2 * s, 0.5 * s};
    double c = std::cos(0.6), sn = std::sin(0.6);
    f.e1 = {c, 0, sn};
    f.e2 = {-sn * 0.6, 0.8, c * 0.6};
    v3_cross(&f.n, &f.e1, &f.e2);
    return f;
}

inline vec3 fs_at(const fs_frame &f, double x, double y, double z = 0)
{
    return {f.o.x + x * f.e1.x + y * f.e2.x + z * f.n.x, f.o.y + x * f.e1.y + y * f.e2.y + z * f.n.y,
            f.o.z + x * f.e1.z + y * f.e2.z + z * f.n.z};
}

/* Plane coordinates of a world point: x, y in the frame and the height off it. */
inline vec3 fs_local(const fs_frame &f, const vec3 &p)
{
    vec3 d;
    v3_sub(&d, &f.o, &p);   /* p - o */
    return {v3_dot(&d, &f.e1), v3_dot(&d, &f.e2), v3_dot(&d, &f.n)};
}

/* A loop drawn as entities and its distance function in plane coordinates. */
struct fs_loop {
    std::vector<int32_t> handles;
    std::function<double(double, double)> dist;
};

inline fs_loop fs_rect(const fs_frame &f, double x0, double y0, double x1, double y1, double z = 0)
{
    fs_loop l;
    vec3 p[4] = {fs_at(f, x0, y0, z), fs_at(f, x1, y0, z), fs_at(f, x1, y1, z), fs_at(f, x0, y1, z)};
    for (int i = 0; i < 4; i++)
        l.handles.push_back(ent_new_line(&p[i], &p[(i + 1) % 4]));
    l.dist = [=](double x, double y) {
        double dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
        if (dx <= 0 && dy <= 0)
            return std::min(-dx, -dy);
        return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
    };
    return l;
}

inline fs_loop fs_circle(const fs_frame &f, double cx, double cy, double r, double z = 0, double sweep = 2 * M_PI)
{
    fs_loop l;
    arc_rec a{};
    a.c = fs_at(f, cx, cy, z);
    a.n = f.n;
    a.s = f.e1;
    a.sweep = sweep;
    a.r = r;
    l.handles.push_back(ent_new_arc(&a));
    l.dist = [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); };
    return l;
}

/* The loops as chains of a new chaining, one each. */
inline void fs_chain(const std::vector<fs_loop> &loops)
{
    static chain_params p{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 0, 2, &p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    for (const fs_loop &l : loops) {
        vec3f e;
        for (int32_t h : l.handles)
            ASSERT_EQ(chain_add_entity(&e, (uint32_t)h, 0), 0);
        chain_new_record(1);
    }
    ASSERT_EQ(chain_count(), loops.size());
}

/* Live records of a type, in store order. */
inline std::vector<uint32_t> fs_records(uint8_t type, uint32_t from = DSN_HEADER_SIZE)
{
    std::vector<uint32_t> out;
    for (uint32_t at = from; at < db_end();) {
        uint32_t n = ent_size_at(at, db_end());
        if (!n)
            break;
        ent_header h;
        ent_header_get(&h, at);
        if (h.type == type && !(h.flags & ENT_DELETED))
            out.push_back(at);
        at += n;
    }
    return out;
}

struct fs_trim {
    curve_link_head head;
    std::vector<curve_link_entry> e;
};

inline fs_trim fs_trailer(uint32_t curve)
{
    fs_trim t;
    uint32_t at = ent_curve_link(curve);
    EXPECT_NE(at, 0u);
    ent_get(&t.head, at, sizeof t.head);
    t.e.resize(t.head.n);
    EXPECT_EQ(t.head.code & CURVE_LINK_WIDE, CURVE_LINK_WIDE);
    ent_get(t.e.data(), at + 44, 20 * t.head.n);
    return t;
}

/* Signed area of a trim table's (u, v) polygon. */
inline double fs_area(const fs_trim &t)
{
    double a = 0;
    for (size_t i = 0; i + 1 < t.e.size(); i++)
        a += (double)t.e[i].uv1[0] * t.e[i + 1].uv1[1] - (double)t.e[i + 1].uv1[0] * t.e[i].uv1[1];
    return 0.5 * a;
}

/* Worst distance of a trim curve's table points, mapped through its plane,
** and of its own points from the loop, off the plane included. */
inline double fs_trim_off_loop(uint32_t curve, surf_obj *plane, const fs_frame &f, const fs_loop &l)
{
    fs_trim t = fs_trailer(curve);
    double worst = 0;
    for (const curve_link_entry &e : t.e) {
        vec2 uv{e.uv1[0], e.uv1[1]};
        vec3 p;
        surf_eval(plane, SURF_Q_POINT, &uv, &p);
        vec3 q = fs_local(f, p);
        worst = std::max(worst, std::hypot(l.dist(q.x, q.y), q.z));
    }
    curve_obj c{};
    EXPECT_EQ(curve_load_at(&c, curve), 0);
    EXPECT_EQ(curve_open(&c), 0);
    double r[2];
    curve_param_range(&c, r);
    for (int i = 0; i <= 200; i++) {
        double u = r[0] + (r[1] - r[0]) * i / 200;
        vec3 p;
        curve_eval(&c, CURVE_Q_POINT, &u, &p);
        vec3 q = fs_local(f, p);
        worst = std::max(worst, std::hypot(l.dist(q.x, q.y), q.z));
    }
    curve_close(&c);
    return worst;
}

inline void fs_open_surface(surf_obj *s, uint32_t off)
{
    surf_clear(s);
    ASSERT_EQ(surf_load_at(s, off), 0);
    ASSERT_EQ(surf_open(s), 0);
}

inline vec3 fs_normal(surf_obj *s)
{
    double r[4];
    surf_param_range(s, r);
    vec2 uv{0.5 * (r[0] + r[2]), 0.5 * (r[1] + r[3])};
    vec3 du, dv, n;
    surf_eval(s, SURF_Q_DU, &uv, &du);
    surf_eval(s, SURF_Q_DV, &uv, &dv);
    v3_cross(&n, &du, &dv);
    v3_unit(&n);
    return n;
}

