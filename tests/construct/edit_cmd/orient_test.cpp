/*
** orient_test.cpp -- Edit, Surface attributes, Orient: the normals of the
** selected surfaces turned towards or away from a keyed point, each
** surface once, at three sizes.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "construct/curve_cmds/store_view.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "construct/surf_attr_cmd.h"
#include "edit_fix.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf.h"

namespace {

std::string or_sync()
{
    return "screenshot " + testing::TempDir() + "orient_sync_" + std::to_string(getpid()) + ".png\n";
}

/* The outward unit normal's agreement with the sphere's surface normal
** at the middle of its ranges: +1 out, -1 in. */
int or_facing(uint32_t off, const vec3 &centre)
{
    surf_obj s;
    surf_clear(&s);
    EXPECT_EQ(surf_load_at(&s, off), 0);
    EXPECT_EQ(surf_open(&s), 0);
    double r[4];
    surf_param_range(&s, r);
    vec2 uv = {0.5 * (r[0] + r[2]), 0.5 * (r[1] + r[3])};
    vec3 p, n;
    surf_eval(&s, SURF_Q_POINT, &uv, &p);
    surf_eval(&s, SURF_Q_NORMAL, &uv, &n);
    surf_close(&s);
    vec3 out = {p.x - centre.x, p.y - centre.y, p.z - centre.z};
    return v3_dot(&n, &out) > 0 ? 1 : -1;
}

}  // namespace

/* A sphere made by the primitive faces out; Orient towards its centre
** (keyed) turns it in, away from the centre turns it out again, and a
** second Towards leaves an inward sphere as it is. */
TEST(EditOrient, KeyedPointTurnsTheSelectedNormals)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        fresh_store();
        const vec3 C = {0.5 * s, -0.25 * s, 0.1 * s}, A = {0, 0, 1}, B = {1, 0, 0};
        nurbs_surf ns;
        nurbs_surf_init(&ns);
        ASSERT_EQ(prim_sphere(&C, &A, &B, 2 * s, -1.2, 1.2, 0.0, 5.0, &ns), 0);
        ns.u_lines = ns.v_lines = 5;
        uint32_t off = 0;
        ASSERT_EQ(nurbs_surf_store(&ns, 1, &off, nullptr), 0);
        nurbs_surf_free(&ns);
        ASSERT_EQ(or_facing(off, C), 1);
        /* All shown, the form's sense, the keyed centre, Esc */
        auto run = [&](bool away) {
            std::string k = or_sync() + "click 40 131\nwait 50\n" + or_sync();
            k += away ? "key a\nwait 20\n" : "key t\nwait 20\n";   /* the choice by its first letter */
            k += "key return\nwait 50\n" + or_sync() + typed(C.x, C.y, C.z) + or_sync() + "key escape\nwait 20\n";
            EXPECT_EQ(plat_script_text(k.c_str()), 0);
            surf_orient_cmd();
            evt_drain();
        };
        run(false);
        EXPECT_EQ(or_facing(off, C), -1);
        run(false);
        EXPECT_EQ(or_facing(off, C), -1);
        run(true);
        EXPECT_EQ(or_facing(off, C), 1);
    }
    std::remove((testing::TempDir() + "orient_sync_" + std::to_string(getpid()) + ".png").c_str());
}
