/*
** Breaking a surface in two and cutting its shown range back at the
** iso-line through an entered point: the pieces reproduce the source over
** their ranges, a grid surface is cut at the parameter of its NURBS form,
** colour, level and the direction rules hold, the kept side follows the
** pick, and a refusal or a missing answer leaves the store as it was.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "curves/n_map.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "framework/stat.h"
#include "program_view.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_split.h"

namespace {

/* A point projects to within the tolerance (5e-5 of the size here) of
** its foot: in parameters of a unit range over a square of side S, 1e-4. */
const double PROJ_U = 1e-4;

struct loaded {
    surf_obj obj;
    double   R[4];
    ent_header h;
    explicit loaded(uint32_t off)
    {
        surf_clear(&obj);
        EXPECT_EQ(surf_load_at(&obj, off), 0);
        EXPECT_EQ(surf_open(&obj), 0);
        EXPECT_EQ(surf_param_range(&obj, R), 0);
        ent_header_get(&h, off);
    }
    ~loaded() { surf_close(&obj); }
};

/* Dense samples of a piece against the source over the piece's range. */
double piece_error(surf_obj *src, surf_obj *piece, const double R[4])
{
    double worst = 0;
    for (int a = 0; a <= 40; a++)
        for (int b = 0; b <= 40; b++) {
            double u = R[0] + (R[2] - R[0]) * a / 40, v = R[1] + (R[3] - R[1]) * b / 40;
            worst = std::fmax(worst, fx::dist(fx::eval(src, u, v), fx::eval(piece, u, v)));
        }
    return worst;
}

/* Breaks the surface at handle at the point p projected without a view;
** the new NURBS surfaces after from. */
std::vector<uint32_t> break_at(int32_t handle, const vec3 &p, int toggle, uint32_t from)
{
    fx::points.push_back(p);
    fx::forms.push_back({toggle, 1});
    EXPECT_EQ(surf_break_or_trim(handle, nullptr, 1), 0);
    return fx::records_from(from, ENT_NURBS_SURF);
}

/* The world point under a pixel at depth 0, as the pick takes it. */
vec3 pixel_world(const int32_t px[2])
{
    const float *inv = view_inverse_ensure();
    float s[3] = {(float)px[0], (float)px[1], 0.0f}, w[3];
    view_project_f(s, w, inv);
    return {w[0], w[1], w[2]};
}

}  // namespace

// Both pieces reproduce the source over their ranges and meet at the
// point's line; the first keeps the colour, the second takes the current
// one; both stay on the level; the source is gone.
TEST(SurfBreak, PiecesReproduceTheSource)
{
    for (double S : fx::SIZES) {
        SCOPED_TRACE(S);
        stat_set_color(3);
        fx::wavy_case w(S);
        int32_t h = w.h;
        uint32_t off = w.off;
        stat_set_color(6);
        uint32_t end = db_end();
        std::vector<uint32_t> made = break_at(h, fx::eval(&w.mem, 0.37, 0.55), 0, end);
        ASSERT_EQ(made.size(), 2u);
        ent_header gone;
        ent_header_get(&gone, off);
        EXPECT_TRUE(gone.flags & ENT_DELETED);
        loaded a(made[0]), b(made[1]);
        EXPECT_NEAR(a.R[2], 0.37, PROJ_U);
        EXPECT_NEAR(b.R[0], a.R[2], 1e-12);
        EXPECT_NEAR(a.R[0], 0, 1e-12);
        EXPECT_NEAR(b.R[2], 1, 1e-12);
        EXPECT_NEAR(a.R[1], 0, 1e-12);
        EXPECT_NEAR(a.R[3], 1, 1e-12);
        EXPECT_LE(piece_error(&w.mem, &a.obj, a.R), 1e-9 * S);
        EXPECT_LE(piece_error(&w.mem, &b.obj, b.R), 1e-9 * S);
        EXPECT_EQ(a.h.colour, 3);
        EXPECT_EQ(b.h.colour, 6);
        EXPECT_EQ(a.h.level, gone.level);
        EXPECT_EQ(b.h.level, gone.level);
        EXPECT_TRUE(fx::errors.empty());
    }
}

// The cut runs at a u value when the natural direction (attribute bit 1)
// and the form's toggle agree, at a v value otherwise.
TEST(SurfBreak, DirectionRules)
{
    struct {
        int n, bit, toggle, at_v;
    } cases[] = {
        {1, 0, 0, 0},
        {2, 0, 1, 1},
        {3, 1, 0, 1},
        {4, 1, 1, 0},   // the toggle on a surface whose bit 1 is set: u
    };
    for (double S : fx::SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(S);
            fx::wavy_case w(S);
            int32_t h = w.h;
            uint32_t off = w.off;
            {
                surf_obj o;
                surf_clear(&o);
                ASSERT_EQ(surf_load_at(&o, off), 0);
                ASSERT_EQ(surf_open(&o), 0);
                uint32_t word = 0;
                surf_flags(&o, &word);
                ASSERT_EQ(surf_set_attr_word(&o, 1, c.bit ? (word | 2) : (word & ~2u)), 0);
                surf_close(&o);
            }
            std::vector<uint32_t> made = break_at(h, fx::eval(&w.mem, 0.3, 0.6), c.toggle, db_end());
            ASSERT_EQ(made.size(), 2u);
            loaded a(made[0]);
            if (c.at_v) {
                EXPECT_NEAR(a.R[3], 0.6, PROJ_U);
                EXPECT_NEAR(a.R[2], 1, 1e-12);
            } else {
                EXPECT_NEAR(a.R[2], 0.3, PROJ_U);
                EXPECT_NEAR(a.R[3], 1, 1e-12);
            }
        }
}

// A grid surface is cut at the parameter of its NURBS form that the
// projected grid parameter maps to; the pieces reproduce that form and
// their shared edge is the grid surface's iso-line.
TEST(SurfBreak, GridCutAtTheMappedParameter)
{
    for (double S : fx::SIZES) {
        SCOPED_TRACE(S);
        fx::reset(S);
        int32_t h;
        uint32_t off = fx::store_grid(S, &h);
        ASSERT_GE(h, 0);
        nurbs_surf nf;
        nurbs_surf_init(&nf);
        uint32_t noff = 0;
        ASSERT_EQ(nurbs_surf_from_entity(&nf, &noff, nullptr, h), 0);
        loaded g(off);
        const double ug = 1.37, vg = 1.6;
        double want = 0;
        ASSERT_EQ(nurbs_surf_map_param(&g.obj, &nf, ug, 0, &want), 0);
        vec3 P = fx::eval(&g.obj, ug, vg);
        std::vector<uint32_t> made = break_at(h, P, 0, db_end());
        ASSERT_EQ(made.size(), 2u);
        loaded a(made[0]), b(made[1]);
        double span = nf.knots_u[nf.n_u] - nf.knots_u[nf.order_u - 1];
        EXPECT_NEAR(a.R[2], want, PROJ_U * span);
        surf_obj nobj;
        surf_clear(&nobj);
        ASSERT_EQ(surf_init_from_record(&nobj, SURF_MEM, &nf), 0);
        ASSERT_EQ(surf_open(&nobj), 0);
        EXPECT_LE(piece_error(&nobj, &a.obj, a.R), 1e-9 * S);
        EXPECT_LE(piece_error(&nobj, &b.obj, b.R), 1e-9 * S);
        // the shared edge is one iso-line u = ue of the grid surface, ue maps
        // to the cut, and the entered point lies on it within the tolerance
        double ue = -1;
        for (int k = 0; k <= 10; k++) {
            double vn = a.R[1] + (a.R[3] - a.R[1]) * k / 10;
            vec3 p = fx::eval(&a.obj, a.R[2], vn), foot;
            vec2 uv{ug, vg};
            ASSERT_EQ(surf_project_point(&g.obj, &p, nullptr, SURF_Q_POINT, &uv, &foot, 1e-4 * tol_world, nullptr), 0);
            EXPECT_LE(fx::dist(p, foot), 1e-6 * S);
            if (k == 0)
                ue = uv.x;
            EXPECT_NEAR(uv.x, ue, 1e-6);
        }
        double mapped = 0;
        ASSERT_EQ(nurbs_surf_map_param(&g.obj, &nf, ue, 0, &mapped), 0);
        EXPECT_NEAR(mapped, a.R[2], 1e-6 * span);
        vec3 on = fx::eval(&g.obj, ue, vg);
        EXPECT_LE(fx::dist(on, P), 2 * tol_world);
        surf_close(&nobj);
        nurbs_surf_free(&nf);
    }
}

// No point, the form escaped, or a line at the surface's edge: nothing in
// the store changes (an edge says why).
TEST(SurfBreak, RefusalsLeaveTheStore)
{
    struct {
        int n;
        int point, form;
        double u;
        int msg;
    } cases[] = {
        {1, 0, 0, 0.5, 0},      // no point entered
        {2, 1, 0, 0.5, 0},      // the form escaped
        {3, 1, 1, 0.0, 3561},   // the line at the low edge
        {4, 1, 1, 1.0, 3561},   // at the high edge
    };
    for (double S : fx::SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(S);
            fx::wavy_case w(S);
            int32_t h = w.h;
            if (c.point)
                fx::points.push_back(fx::eval(&w.mem, c.u, 0.5));
            if (c.form)
                fx::forms.push_back({0, 1});
            std::vector<uint8_t> before = fx::snapshot();
            EXPECT_EQ(surf_break_or_trim(h, nullptr, 1), 0);
            EXPECT_TRUE(fx::snapshot() == before);
            if (c.msg)
                EXPECT_EQ(fx::errors, std::vector<int>{c.msg});
            else
                EXPECT_TRUE(fx::errors.empty());
        }
}

// A store too full for the second piece keeps the surface whole: the first
// piece goes again and the surface is not deleted.
TEST(SurfBreak, FullStoreKeepsTheSurface)
{
    for (double S : fx::SIZES) {
        SCOPED_TRACE(S);
        uint32_t need[2];
        {
            fx::wavy_case w(S);
            std::vector<uint32_t> made = break_at(w.h, fx::eval(&w.mem, 0.37, 0.55), 0, db_end());
            ASSERT_EQ(made.size(), 2u);
            need[0] = ent_rec_size(made[0]);
            need[1] = ent_rec_size(made[1]);
        }
        fx::wavy_case w(S);
        // point lists of zero points fill the store up to room for the
        // first piece and half the second
        uint32_t room = need[0] + need[1] / 2;
        while (db_capacity() - db_end() > room) {
            uint32_t gap = db_capacity() - db_end() - room, n = std::min<uint32_t>((gap - 10) / 24 + 1, 65535);
            uint32_t off = ent_new(ENT_POINT_LIST, 1, 0, 0, 0);
            uint16_t c = (uint16_t)n;
            ent_put(off + ENT_HDR, &c, 2);
            std::vector<uint8_t> zeros(24 * (size_t)n);
            ent_put(off + 10, zeros.data(), 24 * n);
            db_set_end(off + 10 + 24 * n);
        }
        ASSERT_GE(db_capacity() - db_end(), need[0]);
        ASSERT_LT(db_capacity() - db_end(), need[0] + need[1]);
        uint32_t end = db_end();
        std::vector<uint32_t> made = break_at(w.h, fx::eval(&w.mem, 0.37, 0.55), 0, end);
        EXPECT_TRUE(made.empty());
        ent_header h;
        ent_header_get(&h, w.off);
        EXPECT_FALSE(h.flags & ENT_DELETED);
        EXPECT_FALSE(fx::errors.empty());
    }
}

// Trimming keeps the side of the pick; a pick on the line keeps the larger
// parameters; a trim that would leave less than the smallest width is
// refused with a message and the store stays as it was, as it does without
// a point or with the form escaped.
TEST(SurfTrim, KeptSideAndRefusals)
{
    struct {
        int n;
        double first;       // a first trim at this u, picked above it (< 0: below it; 0: none)
        double u, pick_u;   // the line, and where the surface was picked (< 0: on the line)
        double lo, hi;      // range in u after
        int msg;
        int point, form;
    } cases[] = {
        {1, 0, 0.4, 0.8, 0.4, 1, 0, 1, 1},
        {2, 0, 0.4, 0.1, 0, 0.4, 0, 1, 1},
        {3, 0, 0.4, -1, 0.4, 1, 0, 1, 1},
        {4, 0.4, 0.40005, 0.1, 0.4, 1, 3560, 1, 1},   // 5e-5 would be left
        {5, -0.6, 0.59995, 0.9, 0, 0.6, 3560, 1, 1},  // 5e-5 would be left at the top
        {6, 0, 0.4, 0.8, 0, 1, 0, 0, 1},              // no point
        {7, 0, 0.4, 0.8, 0, 1, 0, 1, 0},              // the form escaped
    };
    for (double S : fx::SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(S);
            fx::wavy_case w(S);
            int32_t h = w.h;
            uint32_t off = w.off;
            view_extents(view_current());
            if (c.first != 0) {
                pick_buf pb = fx::pick_at(fx::eval(&w.mem, c.first > 0 ? 0.9 : 0.1, 0.5));
                fx::points.push_back(fx::eval(&w.mem, std::fabs(c.first), 0.5));
                fx::forms.push_back({0, 0});
                ASSERT_EQ(surf_break_or_trim(h, &pb, 0), 0);
                ASSERT_TRUE(fx::errors.empty());
                int32_t nh = -1;
                ASSERT_EQ(ent_index_find(off, &nh), 0);
                h = nh;
            }
            pick_buf pb = fx::pick_at(fx::eval(&w.mem, c.pick_u < 0 ? c.u : c.pick_u, 0.5));
            vec3 p = fx::eval(&w.mem, c.u, 0.5);
            if (c.pick_u < 0)
                p = pixel_world(pb.screen[0]);   // the pick's own point: exactly on the line
            if (c.point)
                fx::points.push_back(p);
            if (c.form)
                fx::forms.push_back({0, 0});
            std::vector<uint8_t> before = fx::snapshot();
            EXPECT_EQ(surf_break_or_trim(h, &pb, 0), 0);
            loaded t(off);
            if (c.msg || !c.point || !c.form) {
                EXPECT_TRUE(fx::snapshot() == before);
            } else {
                vec2 on{0, 0};
                if (c.pick_u < 0) {
                    vec3 foot;
                    surf_project_point(&t.obj, &p, view_active(), SURF_Q_POINT, &on, &foot, tol_world, nullptr);
                }
                EXPECT_NEAR(t.R[0], c.pick_u < 0 ? on.x : c.lo, PROJ_U);
                EXPECT_NEAR(t.R[2], c.hi, PROJ_U);
            }
            EXPECT_NEAR(t.R[1], 0, 1e-12);
            EXPECT_NEAR(t.R[3], 1, 1e-12);
            if (c.msg)
                EXPECT_EQ(fx::errors, std::vector<int>{c.msg});
            else
                EXPECT_TRUE(fx::errors.empty());
        }
}
