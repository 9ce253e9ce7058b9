/*
** apex_test.cpp -- the angle pass's second limit by tool: around the top of
** a sphere the normals stay near the tool axis while their parts across it
** turn fast. A ball (no flat bottom) leaves a face there once its normals
** are within 7.5 degrees; a bull-nose with a flat of a few tolerances, whose
** contact point swings with those parts, goes on toward 2 degrees (as far
** as the split depth lets it).
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "curves/n_util.h"
#include "display/view.h"
#include "kernel/pnorm.h"
#include "surfaces/surf.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/gen_bnd.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

void fresh_design();
nurbs_surf make_sphere(double R, const vec3 &c);
uint32_t store_surf(const nurbs_surf *s);

namespace {

constexpr double DEG = std::numbers::pi / 180;

struct apex {
    int facets = 0;          /* drive facets with a corner within 12 degrees of the top */
    double widest = 0;       /* the largest angle between two corner normals of those
                                with a corner within 4 degrees, where the parts across
                                the axis turn by far more than 7.5 degrees a facet */
};

/* A sphere of radius S about the origin with its poles on the Y axis (its
** top a regular point), tessellated for the tool. */
apex around_the_top(double S, const tool_rec &t)
{
    fresh_design();
    nurbs_surf ns = make_sphere(S, {0, 0, 0});
    for (uint32_t i = 0; i < ns.n_u * ns.n_v; i++) {
        nurbs_cp &p = ns.net[i];
        double y = p.z, z = -p.y;
        p.y = y, p.z = z;
    }
    uint32_t e = store_surf(&ns);
    surf_obj obj{};
    EXPECT_EQ(surf_load_at(&obj, e), 0);
    EXPECT_EQ(surf_open(&obj), 0);
    view_rec top{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    vec3 z{0, 0, 1};
    tess_mesh *m = tess_mesh_new(4000000, 0, 0);
    EXPECT_EQ(tess_surface(m, &obj, &t, &top, &z, 1e-3 * S, 0, 0), 0);
    apex a;
    for (uint32_t i = 0; i < m->nfacets; i++) {
        tess_facet *f = tess_mesh_facet(m, i);
        if (f->data != 0)
            continue;
        vec3 n[3];
        bool near_top = false, at_top = false;
        int k = 0;
        for (const tess_point *p : {f->a, f->b, f->c}) {
            v3_unpack_unit(p->normal, &n[k]);
            near_top = near_top || n[k].z > std::cos(12 * DEG);
            at_top = at_top || n[k].z > std::cos(4 * DEG);
            k++;
        }
        a.facets += near_top;
        if (!at_top)
            continue;
        for (int j = 0; j < 3; j++)
            a.widest = std::max(a.widest, std::acos(std::clamp(v3_dot(&n[j], &n[(j + 1) % 3]), -1.0, 1.0)));
    }
    tess_mesh_free(m);
    surf_close(&obj);
    bnd_free();
    return a;
}

}  // namespace

TEST(TessApex, BallStopsAtSevenAndAHalfDegreesBullNoseGoesFiner)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        vec3 z{0, 0, 1};
        tool_axis_set(&z, nullptr);
        const double r = 0.1 * S, tol = 1e-3 * S;
        tool_rec ball{}, bull{};
        ball.corner_radius = ball.radius = ball.dim4 = r;
        bull.corner_radius = bull.dim4 = r;
        bull.radius = r + 20 * tol;
        bull.flat_radius = 20 * tol;
        apex b = around_the_top(S, ball), n = around_the_top(S, bull);
        EXPECT_GT(b.facets, 10);
        /* normals packed into a word: a little slack on the angles */
        EXPECT_LE(b.widest, 7.5 * DEG + 1e-3);
        EXPECT_GT(b.widest, 2 * DEG);
        /* the bull-nose's faces head for 2 degrees; those split to depth 9
        ** (counted from the chord pass) stay wider */
        EXPECT_LT(n.widest, b.widest);
        EXPECT_GT(n.facets, 2 * b.facets);
    }
}
