/*
** mesh_test.cpp -- the shading mesh and the light: appends refused and
** accepted, the vertex store running full, the light set-up against closed
** forms and against the light function evaluated with pow, the view key.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "display/shade.h"
#include "display/shade_int.h"
#include "display/view.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/msg.h"

namespace {

void set_light(const char *ambient, const char *shine, const char *lx, const char *ly, const char *lz)
{
    shade_opts *o = shade_opts_get();
    std::strcpy(o->ambient, ambient);
    std::strcpy(o->shininess, shine);
    std::strcpy(o->light[0], lx);
    std::strcpy(o->light[1], ly);
    std::strcpy(o->light[2], lz);
    shade_setup();
}

uint32_t vert(double x, double y, double z)
{
    vec3 p = {x, y, z}, n = {0, 0, 1};
    return shade_vert_add(&p, &n);
}

}  // namespace

TEST(Mesh, TrianglesRefusedAndAdded)
{
    ASSERT_EQ(shade_init(0), 0);
    vert(0, 0, 0);
    vert(1, 0, 0);
    vert(0, 1, 0);
    vert(2, 0, 0);                      // on the line of the first two
    struct { int n; uint32_t i0, i1, i2; int want; uint32_t count; } cases[] = {
        {1, 0, 1, 2, 0, 1},
        {2, 0, 1, 3, -1, 1},            // collinear
        {3, 0, 0, 1, -1, 1},            // a repeated vertex
        {4, 0, 1, 4, -2, 1},            // the index equal to the vertex count
        {5, 99, 1, 2, -2, 1},
        {6, 2, 1, 0, 0, 2},             // the other winding is a triangle too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(shade_tri_add(3, 0, c.i0, c.i1, c.i2), c.want);
        EXPECT_EQ(shade_tri_count(), c.count);
    }
    shade_free(0);
    EXPECT_EQ(shade_tri_count(), 0u);
    EXPECT_EQ(shade_vert_count(), 0u);
}

/* The store takes a million vertices; the next one is reported once and
** every failure gives the same value, which no triangle accepts. */
TEST(Mesh, VertexStoreRunsFull)
{
    ASSERT_EQ(shade_init(0), 0);
    vec3 p = {0, 0, 0}, n = {0, 0, 1};
    for (uint32_t i = 0; i < SHADE_MAX_RECS; i++) {
        p.x = i;
        ASSERT_EQ(shade_vert_add(&p, &n), i);
    }
    msg_prompt_text("%s", "");
    EXPECT_EQ(shade_vert_add(&p, &n), SHADE_NO_VERT);
    EXPECT_EQ(std::string(msg_prompt_line()), std::string(msg_get(804)));
    msg_prompt_text("%s", "");
    EXPECT_EQ(shade_vert_add(&p, &n), SHADE_NO_VERT);
    EXPECT_EQ(std::string(msg_prompt_line()), "");
    EXPECT_EQ(shade_tri_add(1, 0, 0, 1, SHADE_NO_VERT), -2);
    shade_free(0);
}

/* Closed forms of the set-up: below shininess 0.25 there is no highlight
** and the ramp top falls linearly; the ambient level is at most 0.5. */
TEST(Light, SetupClosedForms)
{
    struct { int n; const char *amb, *shine; double ambient, k_spec, ramp_top, exp; } cases[] = {
        {1, "0.2", "0.2", 0.2, 0.0, 0.68, 1.0},
        {2, "0.2", "0", 0.2, 0.0, 1.0, 1.0},
        {3, "0.8", "0.1", 0.5, 0.0, 0.84, 1.0},
        {4, "0.1", "1", 0.1, -1, -1, 1000.0},
        {5, "0.1", "0.5", 0.1, -1, -1, 62.5},
        {6, "0.1", "7", 0.1, -1, -1, 1000.0},      // shininess held to 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        set_light(c.amb, c.shine, "1", "1", "1");
        shade_light get;
        shade_light_get(&get);
        EXPECT_DOUBLE_EQ(get.ambient, c.ambient);
        EXPECT_NEAR(get.spec_exp, c.exp, 1e-9);
        if (c.k_spec >= 0) {
            EXPECT_EQ(get.k_spec, c.k_spec);
            EXPECT_NEAR(get.ramp_top, c.ramp_top, 1e-12);
            EXPECT_NEAR(get.k_diffuse, 1.0, 1e-12);
        }
    }
}

/* The light function evaluated with pow along the arc from L to H and over
** a dense sampling of the sphere: its peak is the ramp's top (1 after the
** set-up's normalisation), and no normal leaves the ramp. */
TEST(Light, PeakReachesTheRampTopAndNoNormalLeavesIt)
{
    const char *shines[] = {"0.3", "0.5", "0.8", "1", "0.1"};
    int codes[1] = {4};
    for (const char *s : shines) {
        SCOPED_TRACE(s);
        set_light("0.2", s, "0.3", "-0.5", "1");
        shade_light g;
        shade_light_get(&g);
        double best = 0;
        for (int i = 0; i <= 20000; i++) {
            double t = i / 20000.0;
            vec3 n = {g.light_dir.x + (g.half_dir.x - g.light_dir.x) * t,
                      g.light_dir.y + (g.half_dir.y - g.light_dir.y) * t,
                      g.light_dir.z + (g.half_dir.z - g.light_dir.z) * t};
            v3_unit(&n);
            double c = v3_dot(&n, &g.half_dir);
            double v = std::fabs(v3_dot(&n, &g.light_dir)) * g.k_diffuse +
                       (c > 0 ? std::pow(c, g.spec_exp) : 0.0) * g.k_spec;
            best = std::max(best, v);
        }
        EXPECT_NEAR(best, 1.0, 0.02);
        ASSERT_EQ(dd_shade_palette(1, 1, codes, 0.2, 0.9), 0);
        shade_set_ramp(4);
        double base = dd_ramp_first(dd_ramp_of_color(4)), span = dd_ramp_length(dd_ramp_of_color(4)) - 1;
        double top = 0;
        for (int i = 0; i <= 200; i++)
            for (int j = 0; j <= 400; j++) {
                double th = M_PI * i / 200, ph = 2 * M_PI * j / 400;
                vec3 n = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
                double v = shade_intensity(&n);
                ASSERT_GE(v, base);
                ASSERT_LE(v, base + span);
                top = std::max(top, v);
            }
        EXPECT_GT(top, base + span * 0.97);
        /* both sides of a surface are lit alike */
        vec3 l = g.light_dir, m = {-l.x, -l.y, -l.z};
        EXPECT_DOUBLE_EQ(shade_intensity(&l), shade_intensity(&m));
    }
}
