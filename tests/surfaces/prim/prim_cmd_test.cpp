/*
** Menu 773 keyed in the program as a user would: each kind with its form's
** defaults placed at a typed point on the top view's axes; the cylinder at
** three sizes under every axes option (the fourth with two vectors given);
** Esc and back at the form, the point and the vector prompts storing
** nothing; the exact-geometry mode given back.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "framework/help.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim/fix.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf_disp.h"

namespace {

std::string pc_sync()
{
    return "screenshot " + testing::TempDir() + "prim_cmd_sync_" + std::to_string(getpid()) + ".png\n";
}

/* The keys run in menu 773 of an empty design; the surfaces it stored. */
std::vector<nurbs_surf> pc_run(const std::string &keys, int *result = nullptr)
{
    fresh_store();
    int mode = rational_mode_get();
    EXPECT_EQ(plat_script_text(keys.c_str()), 0);
    int r = prim_surf_menu();
    evt_drain();
    std::remove((testing::TempDir() + "prim_cmd_sync_" + std::to_string(getpid()) + ".png").c_str());
    EXPECT_EQ(rational_mode_get(), mode);
    if (result)
        *result = r;
    std::vector<nurbs_surf> out;
    for (uint32_t off : live(ENT_NURBS_SURF)) {
        nurbs_surf s{};
        EXPECT_EQ(nurbs_surf_from_rec(off, &s), 0);
        out.push_back(s);
    }
    return out;
}

void pc_free(std::vector<nurbs_surf> &v)
{
    for (nurbs_surf &s : v)
        nurbs_surf_free(&s);
}

/* A kind's form accepted as it stands, one typed point, the point prompt
** and the menu left. */
std::string pc_kind_keys(char key, const vec3 &P)
{
    return std::string("key ") + key + "\nwait 20\n" + pc_sync() + "key return\nwait 20\n" + pc_sync() +
           typed(P.x, P.y, P.z) + pc_sync() + "key back\nwait 20\n" + pc_sync() + "key back\nwait 20\n";
}

} // namespace

/* Each kind with its defaults at P on the top view's axes: the first axis
** X, the second Y. */
TEST(PrimCommand, EachKindPlacesItsShapeAtThePoint)
{
    const vec3 P = {1, 2, 3}, X = {1, 0, 0};
    const double tol = 1e-12;
    struct { int n; char key; std::function<void(const nurbs_surf &)> check; } cases[] = {
        {0, 'c', [&](const nurbs_surf &s) {   /* height 2, radius 1 along X */
             prim_sample(&s, 20, [&](double, double, const vec3 &p) {
                 double z, rho;
                 prim_cyl_coords(p, P, X, &z, &rho);
                 EXPECT_NEAR(rho, 1.0, tol);
                 EXPECT_GE(z, -tol);
                 EXPECT_LE(z, 2.0 + tol);
             });
         }},
        {1, 'o', [&](const nurbs_surf &s) {   /* height 2, radii 1 and 0.5 */
             prim_sample(&s, 20, [&](double, double, const vec3 &p) {
                 double z, rho;
                 prim_cyl_coords(p, P, X, &z, &rho);
                 EXPECT_NEAR(rho, 1.0 - 0.25 * z, tol);
             });
         }},
        {2, 's', [&](const nurbs_surf &s) {
             prim_sample(&s, 20, [&](double, double, const vec3 &p) { EXPECT_NEAR(v3_dist(&p, &P), 1.0, tol); });
         }},
        {3, 't', [&](const nurbs_surf &s) {   /* radii 2 and 0.5 about X */
             prim_sample(&s, 20, [&](double, double, const vec3 &p) {
                 double z, rho;
                 prim_cyl_coords(p, P, X, &z, &rho);
                 EXPECT_NEAR(std::hypot(rho - 2.0, z), 0.5, tol);
             });
         }},
        {4, 'l', [&](const nurbs_surf &s) {   /* the discs end TOLERANCE off the axis */
             double z, rho;
             prim_cyl_coords(prim_at(&s, s.u_range[0], s.v_range[0]), P, X, &z, &rho);
             EXPECT_NEAR(rho, tol_world, tol);
             prim_cyl_coords(prim_at(&s, 0.5 * (s.u_range[0] + s.u_range[1]), s.v_range[0]), P, X, &z, &rho);
             EXPECT_NEAR(rho, 1.0, tol);
         }},
        {5, 'b', [&](const nurbs_surf &s) {   /* 2 along Y, 1 along Z, 3 deep along X */
             EXPECT_NEAR(s.u_range[1] - s.u_range[0], 6.0, tol);
             vec3 c = prim_at(&s, 3.0, s.v_range[1]);
             EXPECT_NEAR(c.x, P.x + 3.0, tol);
             EXPECT_NEAR(c.y, P.y + 2.0, tol);
             EXPECT_NEAR(c.z, P.z + 1.0, tol);
         }},
        {6, 'p', [&](const nurbs_surf &s) {   /* 2 along X, 1 along Y */
             vec3 c = prim_at(&s, s.u_range[1], s.v_range[1]);
             EXPECT_NEAR(c.x, P.x + 2.0, tol);
             EXPECT_NEAR(c.y, P.y + 1.0, tol);
             EXPECT_NEAR(c.z, P.z, tol);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int                     r = 0;
        std::vector<nurbs_surf> got = pc_run(pc_kind_keys(c.key, P), &r);
        EXPECT_EQ(r, 1);
        ASSERT_EQ(got.size(), 1u);
        c.check(got[0]);
        if (c.n != 6) {
            EXPECT_EQ(got[0].flags & 24, 24);   /* lines at the span boundaries */
        }
        EXPECT_EQ(got[0].u_lines, surf_disp_lines_u());
        EXPECT_EQ(got[0].v_lines, surf_disp_lines_v());
        pc_free(got);
    }
}

namespace {

/* Two typed points as a vector from the origin along d. */
std::string pc_vector_keys(const vec3 &d)
{
    return prim_two_points_click() + pc_sync() + typed(0, 0, 0) + typed(d.x, d.y, d.z) + pc_sync();
}

/* The cylinder's form set to the axes option (cycled on from *cur) and
** the sizes, placed at P; with option 3 the two axes typed. */
std::string pc_cylinder_keys(int opt, int *cur, double h, double r, const vec3 &P)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "key tab\ntext %g\nkey tab\ntext %g\nkey tab\ntext 0\nkey tab\ntext 360\n", h, r);
    std::string k = "key c\nwait 20\n" + pc_sync();
    for (; *cur != opt; *cur = (*cur + 1) % 4)
        k += "key space\n";
    k += buf + std::string("key return\nwait 20\n") + pc_sync() + typed(P.x, P.y, P.z) + pc_sync();
    if (opt == 3)
        k += pc_vector_keys(PRIM_AXES[3][0]) + pc_vector_keys(PRIM_AXES[3][1]);
    return k + "key back\nwait 20\n" + pc_sync() + "key back\nwait 20\n";
}

} // namespace

/* The cylinder through the command at three sizes for each axes option:
** radius, height along the first axis, the seam toward the second. */
TEST(PrimCommand, CylinderAtThreeSizesForEachAxesOption)
{
    int cur = 0;
    for (int opt = 0; opt < 4; opt++)
        for (double size : PRIM_SIZES) {
            SCOPED_TRACE(testing::Message() << "option " << opt << " size " << size);
            vec3 P = {1 * size, 2 * size, 3 * size}, a = PRIM_AXES[opt][0], b = PRIM_AXES[opt][1];
            v3_unit(&a);
            v3_add_scaled(&b, &b, &a, -v3_dot(&b, &a));
            v3_unit(&b);
            std::vector<nurbs_surf> got = pc_run(pc_cylinder_keys(opt, &cur, 2 * size, size, P));
            ASSERT_EQ(got.size(), 1u);
            double tol = 1e-12 * size;
            prim_sample(&got[0], 20, [&](double, double, const vec3 &p) {
                double z, rho;
                prim_cyl_coords(p, P, a, &z, &rho);
                EXPECT_NEAR(rho, size, tol);
                EXPECT_GE(z, -tol);
                EXPECT_LE(z, 2 * size + tol);
            });
            vec3 seam = prim_at(&got[0], got[0].u_range[0], got[0].v_range[0]), want = P;
            v3_add_scaled(&want, &want, &b, size);
            EXPECT_NEAR(v3_dist(&seam, &want), 0.0, tol);
            pc_free(got);
        }
}

/* Esc or back at each prompt: nothing stored, the menu left with 1. */
TEST(PrimCommand, LeavingAtEachPromptStoresNothing)
{
    const std::string form = "key c\nwait 20\n" + pc_sync(), accept = "key return\nwait 20\n" + pc_sync(),
                      point = typed(1, 2, 3) + pc_sync(), leave = "key back\nwait 20\n";
    struct { int n; std::string keys; } cases[] = {
        {1, form + "key escape\nwait 20\n" + pc_sync() + leave},                  // the form
        {2, form + accept + "key escape\nwait 20\n" + pc_sync() + leave},         // the point prompt
        {3, form + accept + "key back\nwait 20\n" + pc_sync() + leave},
        {4, "key escape\nwait 20\n"},                                             // menu 773 itself
        {5, "key p\nwait 20\n" + pc_sync() + "key space\nkey space\nkey space\n" + accept + point +
                "key escape\nwait 20\n" + pc_sync() + leave},                     // a vector prompt
        {6, "key p\nwait 20\n" + pc_sync() + accept + point + pc_vector_keys({1, 0, 0}) +
                "key back\nwait 20\n" + pc_sync() + leave},                       // the second one (option 3 kept)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int                     r = 0;
        std::vector<nurbs_surf> got = pc_run(c.keys, &r);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(got.size(), 0u);
        EXPECT_EQ(store_bytes().size(), 0u);
        pc_free(got);
    }
}
