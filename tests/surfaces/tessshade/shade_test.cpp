/*
** shade_test.cpp -- tool reference meshes on the screen, in the program as
** its start-up leaves it, headless: a square plate with a round hole and a
** hemisphere turned 120 degrees over, a tilted bowl (inside it the ball
** meets the surface's back side), tessellated for a ball; their facets put
** into the shading arrays in three colours, the front sides, the back
** sides and the edge chains, and drawn by the shaded display. The
** screenshot is written to look at; the test checks that every class has
** facets and shows on the screen, and that the hole, wider than the ball,
** stays open in its middle.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/shade.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/svc.h"
#include "kernel/pnorm.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/surf.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

#include "../tri/trim_fix.h"

std::vector<int> errors_shown;

namespace {

constexpr int W = 1024, H = 768;
constexpr int FRONT = 10, BACK = 9, EDGE = 12;
constexpr double BALL = 0.5, TOL = 0.01;

/* A hemisphere of radius 3 about c, turned by a about the X axis through c:
** the sphere's northern half kept by a trim loop on the parameter square. */
uint32_t hemisphere(vec3 c, double a)
{
    nurbs_surf s = sphere_net(3, {0, 0, 0});
    for (uint32_t i = 0; i < s.n_u * s.n_v; i++) {
        nurbs_cp &p = s.net[i];
        double y = p.y * std::cos(a) - p.z * std::sin(a), z = p.y * std::sin(a) + p.z * std::cos(a);
        p = {c.x + p.x, c.y + y, c.z + z, p.w};
    }
    uint32_t e = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &e, nullptr), 0);
    nurbs_surf_free(&s);
    trim_loops(e, {{{0, 1}, {4, 1}, {4, 2}, {0, 2}}});
    return e;
}

/* A plate [0, 10]^2 at z = 0 with a hole of radius 2 about (5, 5). */
uint32_t plate()
{
    uint32_t e = square_surface(10);
    ring outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, hole;
    for (int i = 0; i < 48; i++) {
        double a = -2 * M_PI * i / 48;
        hole.push_back({5 + 2 * std::cos(a), 5 + 2 * std::sin(a)});
    }
    trim_loops(e, {outer, hole});
    return e;
}

struct counts {
    int front = 0, back = 0, edge = 0;
};

/* The facets into the shading arrays: edge chains (data 1) in one colour,
** the others by the side of the surface they were emitted on: their
** points' normals along the surface's own normal there (own), or against it. */
template <class F> void to_shading(tess_mesh *m, counts *n, F own)
{
    for (uint32_t i = 0; i < m->nfacets; i++) {
        tess_facet *f = tess_mesh_facet(m, i);
        uint32_t v[3];
        double along = 0;
        int k = 0;
        for (const tess_point *p : {f->a, f->b, f->c}) {
            vec3 q{p->x, p->y, p->z}, nn;
            v3_unpack_unit(p->normal, &nn);
            vec3 o = own(q);
            along += v3_dot(&nn, &o);
            v[k++] = shade_vert_add(&q, &nn);
        }
        int colour = f->data == 1 ? EDGE : along >= 0 ? FRONT : BACK;
        /* a facet without area (an arc of no angle) is refused, nothing else */
        int r = shade_tri_add(colour, 0, v[0], v[1], v[2]);
        ASSERT_NE(r, -2);
        if (r == 0)
            (colour == EDGE ? n->edge : colour == FRONT ? n->front : n->back)++;
    }
}

/* Pixels of one of the three colours' shades, told by their strongest
** primary: green the front, blue the back, red the edge chains. */
size_t shades_of(const shot &s, int palette)
{
    int want = palette == FRONT ? 1 : palette == BACK ? 2 : 0;
    size_t n = 0;
    for (int y = 60; y < s.h - 60; y++)
        for (int x = 95; x < s.w; x++) {
            uint32_t p = s.px[(size_t)y * s.w + x];
            double c[3] = {(double)(p & 255), (double)(p >> 8 & 255), (double)(p >> 16 & 255)};
            bool strongest = c[want] > 40;
            for (int k = 0; k < 3; k++)
                strongest = strongest && (k == want || c[want] > 1.5 * c[k]);
            n += strongest;
        }
    return n;
}

}  // namespace

TEST(TessShade, PlateAndHemisphereForABallInThreeColours)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_tessshade", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    view_rec top{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    tool_rec ball{};
    ball.corner_radius = ball.radius = ball.dim4 = BALL;

    shade_opts *o = shade_opts_get();
    o->depth = 1, o->target = 1, o->colouring = 1, o->one_colour = 1;
    std::strcpy(o->ambient, "0.25");
    std::strcpy(o->shininess, "0.5");
    std::strcpy(o->light[0], "0.4");
    std::strcpy(o->light[1], "0.6");
    std::strcpy(o->light[2], "1");
    shade_setup();
    ASSERT_EQ(shade_init(0), 0);
    counts n;
    const vec3 bowl{16, 5, 0};
    for (int k = 0; k < 2; k++) {
        uint32_t e = k == 0 ? plate() : hemisphere(bowl, 2 * M_PI / 3);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        /* the surface's own normal: the plate's is constant, the sphere's
        ** radial, outward or inward as its evaluation says at one place */
        vec2 uv{1, 1.5};
        vec3 p0, n0;
        ASSERT_EQ(surf_eval(&obj, SURF_Q_POINT, &uv, &p0), 0);
        ASSERT_EQ(surf_eval(&obj, SURF_Q_NORMAL, &uv, &n0), 0);
        vec3 d0{p0.x - bowl.x, p0.y - bowl.y, p0.z - bowl.z};
        double outward = v3_dot(&n0, &d0) >= 0 ? 1 : -1;
        tess_mesh *m = tess_mesh_new(2000000, 0, 0);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(tess_surface(m, &obj, &ball, &top, &z, TOL, 0, 0), 0);
        if (k == 0)
            to_shading(m, &n, [&](const vec3 &) { return n0; });
        else
            to_shading(m, &n, [&](const vec3 &q) {
                vec3 d{outward * (q.x - bowl.x), outward * (q.y - bowl.y), outward * (q.z - bowl.z)};
                return d;
            });
        tess_mesh_free(m);
        surf_close(&obj);
    }
    EXPECT_GT(n.front, 100);
    EXPECT_GT(n.back, 50);
    EXPECT_GT(n.edge, 100);

    /* seen from above and a little in front, 36 pixels a unit, the middle
    ** of the two in the middle of the graphics area */
    view_rec *v = view_current();
    view_set_standard(v, 1);
    double r[9];
    std::memcpy(r, v->rot, sizeof r);
    view_rot_about_axis(r, 0, -0.5);
    std::memcpy(v->rot, r, sizeof r);
    const float centre[3] = {0, 0, 0};
    std::memcpy(v->centre, centre, sizeof centre);
    v->zoom = (float)(36 / dd_aspect_x());
    v->off_x = v->off_y = 0;
    double mid[2];
    view_oracle({9.75, 5, 1}, mid);
    const frect *fr = frect_main();
    v->off_x = (float)(fr->cx - mid[0]);
    v->off_y = (float)(fr->cy - mid[1]);
    view_update(v);
    view_activate();
    dd_clear();
    const int colours[3] = {FRONT, BACK, EDGE};
    ASSERT_EQ(shade_show(3, colours, 0), 0);
    (void)fb_copy();
    std::string file = scratch.dir + "tess_shaded.png";
    ASSERT_EQ(plat_screenshot(file.c_str()), 0);
    shot s;
    ASSERT_TRUE(png_load(file, &s));
    EXPECT_GT(shades_of(s, FRONT), 2000u);
    EXPECT_GT(shades_of(s, BACK), 200u);
    EXPECT_GT(shades_of(s, EDGE), 500u);
    /* the hole's middle: background (the ball rolls 0.5 into a hole of 2) */
    double c[2];
    view_oracle({5, 5, BALL}, c);
    EXPECT_EQ(fb_pixel((int)c[0], (int)c[1]), pal_rgb(col_get(2)));
    /* the plate beside the hole: shaded */
    view_oracle({2, 2, BALL}, c);
    EXPECT_NE(fb_pixel((int)c[0], (int)c[1]), pal_rgb(col_get(2)));
    std::printf("screenshot: %s\n", file.c_str());
    shade_free(0);
    app_shutdown();
    plat_shutdown();
}
