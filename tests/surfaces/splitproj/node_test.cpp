/*
** The sample-grid nodes around a spot picked on a drawn iso-line: the
** nodes on either side along the picked line, lines along u and along v,
** segments drawn with and against their parameter, a pick exactly at a
** sample, before the second sample, and on the entity's first two records.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "database/dl.h"
#include "display/math_consts.h"
#include "fix.h"
#include "surfaces/surf.h"
#include "surfaces/surf_pick.h"
#include "surfaces/surf_sample.h"

namespace {

/* The drawn segment of the entity at handle that passes nearest to p: its
** record, the part flag (0 A to B, 1 B to the next record's A) and the
** distance. */
uint32_t seg_near(int32_t handle, const vec3 &p, int *part, double *d_out)
{
    uint32_t best = 0;
    double bd = 1e300;
    for (uint32_t i = (uint32_t)handle + 2; dl_rec(i); i++) {
        const disp_rec *r = dl_rec(i), *nx = dl_rec(i + 1);
        if (r->type != 13)
            break;
        for (int s = 0; s < 2; s++) {
            if (!(r->flags & (s ? DL_SEG_B : DL_SEG_A)) || (s && !nx))
                continue;
            const float *fa = s ? r->b : r->a, *fb = s ? nx->a : r->b;
            vec3 a{fa[0], fa[1], fa[2]}, b{fb[0], fb[1], fb[2]};
            vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ap{p.x - a.x, p.y - a.y, p.z - a.z};
            double L2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
            double t = L2 > 0 ? (ab.x * ap.x + ab.y * ap.y + ab.z * ap.z) / L2 : 0;
            t = std::fmin(1, std::fmax(0, t));
            vec3 q{a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z};
            double d = fx::dist(p, q);
            if (d < bd)
                bd = d, best = i, *part = s;
        }
    }
    *d_out = bd;
    return best;
}

/* The picked segment turned to run the other way. */
void reverse_seg(uint32_t i, int part)
{
    float *a = part ? dl_rec_put(i)->b : dl_rec_put(i)->a;
    float *b = part ? dl_rec_put(i + 1)->a : dl_rec_put(i)->b;
    float t[3];
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
}

}  // namespace

// Along the line v = 0.5 (drawn, and a sample line) and the line u = 0.25:
// a spot midway between two samples gives those two, in order, whether the
// segment was drawn with its parameter or against it.
TEST(SurfNodes, LinesAlongUAndV)
{
    struct {
        int n;
        int along_v;        // the picked line runs along v
        double at;          // the spot's parameter along the line
        double fixed;       // the line's fixed parameter
        double lo, hi;      // the samples expected on either side
        int reversed;
    } cases[] = {
        {1, 0, 0.375, 0.5, 0.25, 0.5, 0},
        {2, 0, 0.375, 0.5, 0.25, 0.5, 1},
        {3, 1, 0.625, 0.25, 0.5, 0.75, 0},
        {4, 1, 0.625, 0.25, 0.5, 0.75, 1},
        {5, 0, 0.1, 0.75, 0.0, 0.25, 0},    // before the second sample
        {6, 1, 0.9, 1.0, 0.75, 1.0, 1},
    };
    for (double S : fx::SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(S);
            fx::wavy_case w(S);
            int32_t h = w.h;
            uint32_t off = w.off;
            surf_obj o;
            surf_clear(&o);
            ASSERT_EQ(surf_load_at(&o, off), 0);
            ASSERT_EQ(surf_open(&o), 0);
            double u = c.along_v ? c.fixed : c.at, v = c.along_v ? c.at : c.fixed;
            vec3 p = fx::eval(&o, u, v);
            double d;
            int part = 0;
            uint32_t rec = seg_near(h, p, &part, &d);
            ASSERT_LT(d, 0.02 * S);
            fx::second_seg = part;
            if (c.reversed)
                reverse_seg(rec, part);
            vec3 p0, p1;
            double uv0[2], uv1[2];
            ASSERT_EQ(mesh_nearest_node_ex(off, rec, &p, &p0, &p1, uv0, uv1), 0);
            double w0[2] = {c.along_v ? c.fixed : c.lo, c.along_v ? c.lo : c.fixed};
            double w1[2] = {c.along_v ? c.fixed : c.hi, c.along_v ? c.hi : c.fixed};
            EXPECT_NEAR(uv0[0], w0[0], 1e-12);
            EXPECT_NEAR(uv0[1], w0[1], 1e-12);
            EXPECT_NEAR(uv1[0], w1[0], 1e-12);
            EXPECT_NEAR(uv1[1], w1[1], 1e-12);
            EXPECT_LE(fx::dist(p0, fx::eval(&o, w0[0], w0[1])), 1e-12 * S);
            EXPECT_LE(fx::dist(p1, fx::eval(&o, w1[0], w1[1])), 1e-12 * S);
            surf_close(&o);
        }
}

// A pick exactly at a sample gives that sample and the one before it (the
// flat square's samples are exact in single precision at sizes 2^-10, 1,
// 2^10); on the entity's first two records both nodes are the first
// record's point and the parameters zero.
TEST(SurfNodes, AtASampleAndOnTheMarker)
{
    const double sizes[3] = {1.0 / 1024, 1, 1024};
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::reset(S);
        nurbs_surf s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, 5, 5, 2, 2);
        s.order_u = s.order_v = 2;
        s.n_u = s.n_v = 5;
        const double k[7] = {0, 0, 0.25, 0.5, 0.75, 1, 1};
        std::memcpy(s.knots_u, k, sizeof k);
        std::memcpy(s.knots_v, k, sizeof k);
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++)
                s.net[j * 5 + i] = {S * i / 4, S * j / 4, 0, 1};
        s.u_range[1] = s.v_range[1] = 1;
        s.u_lines = s.v_lines = 5;
        int32_t h;
        uint32_t off = fx::store(&s, &h);
        vec3 p{0.25 * S, 0.5 * S, 0}, p0, p1;
        double d, uv0[2], uv1[2];
        int part = 0;
        uint32_t rec = seg_near(h, p, &part, &d);
        fx::second_seg = part;
        ASSERT_LT(d, 1e-9 * S);
        ASSERT_EQ(mesh_nearest_node_ex(off, rec, &p, &p0, &p1, uv0, uv1), 0);
        EXPECT_EQ(uv1[0], 0.25);
        EXPECT_EQ(uv0[0], 0.0);
        EXPECT_EQ(uv0[1], 0.5);
        EXPECT_EQ(uv1[1], 0.5);
        EXPECT_LE(fx::dist(p1, p), 1e-12 * S);
        const disp_rec *m = dl_rec((uint32_t)h);
        vec3 first{m->a[0], m->a[1], m->a[2]};
        for (uint32_t r : {(uint32_t)h, (uint32_t)h + 1}) {
            SCOPED_TRACE(r);
            ASSERT_EQ(mesh_nearest_node_ex(off, r, &p, &p0, &p1, uv0, uv1), 0);
            EXPECT_EQ(fx::dist(p0, first), 0.0);
            EXPECT_EQ(fx::dist(p1, first), 0.0);
            EXPECT_EQ(uv0[0] + uv0[1] + uv1[0] + uv1[1], 0.0);
        }
        // a record offset that holds no surface: -1
        EXPECT_EQ(mesh_nearest_node(off + 1, rec, &p, &p0, &p1), -1);
        nurbs_surf_free(&s);
    }
}

// The second segment of a two-point record (the pick's part flag) is the
// one from its B to the next record's A.
TEST(SurfNodes, SecondSegmentOfARecord)
{
    for (double S : fx::SIZES) {
        SCOPED_TRACE(S);
        fx::wavy_case w(S);
        uint32_t rec = (uint32_t)w.h + 2;
        const disp_rec *r = dl_rec(rec), *nx = dl_rec(rec + 1);
        ASSERT_TRUE(r && nx && (r->flags & DL_SEG_B));
        curve_obj c;
        for (int seg = 0; seg < 2; seg++) {
            fx::second_seg = seg;
            ASSERT_EQ(disp_seg_curve(&c, rec), 0);
            vec3 a, b;
            double t0 = 0, t1 = 1;
            curve_eval(&c, 0, &t0, &a);
            curve_eval(&c, 0, &t1, &b);
            const float *wa = seg ? r->b : r->a, *wb = seg ? nx->a : r->b;
            EXPECT_EQ(fx::dist(a, {wa[0], wa[1], wa[2]}), 0.0);
            EXPECT_LE(fx::dist(b, {wb[0], wb[1], wb[2]}), 1e-15 * S);
            disp_seg_curve_close(&c);
        }
    }
}
