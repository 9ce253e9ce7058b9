/*
** Primitives and the revolution in the program as its start-up leaves it,
** headless, keyed as a new user would from the Create menu of an empty
** design: menu 773's seven kinds with their forms as they come, each placed
** at a typed point; a profile turned 270 degrees by item 7 of the surface
** menu. Screenshots at each step for the developer to look at; Esc and back
** at every prompt change nothing; the design saved and opened again holds
** the same bytes and picture.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "curves/n_arc.h"
#include "database/dsn.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim/fix.h"

namespace {

std::string ps_dir;

std::string ps_shot(const std::string &name) { return "wait 50\nscreenshot " + ps_dir + name + "\n"; }

/* A screenshot is taken only once everything before it was handled: the
** keys after it cannot reach an earlier prompt. */
std::string ps_sync() { return ps_shot("sync.png"); }

/* The keys run from the Create menu. */
void ps_create(const std::string &keys)
{
    ASSERT_EQ(plat_script_text(keys.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    evt_drain();
}

void ps_fit()
{
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
}

struct ps_kind {
    char        key;
    const char *name;
    vec3        at;
};

const ps_kind PS_KINDS[7] = {
    {'c', "cylinder", {0, 0, 0}},         {'o', "cone", {4, 0, 0}},
    {'s', "sphere", {9, 0, 0}},           {'t', "torus", {14, 0, 0}},
    {'l', "closed_cylinder", {0, 6, 0}},  {'b', "box", {4, 6, 0}},
    {'p', "plane", {9, 6, 0}},
};

/* The profile a user drew beforehand, beside the primitives. */
const std::vector<vec3> PS_PROFILE = {{14, 6, 0}, {15, 6, 0}, {15, 6, 2}, {14.5, 6, 3}};

} // namespace

TEST(PrimSession, PrimitivesAndRevolutionFromAnEmptyDesign)
{
    program_scratch scratch("quirmex_prim", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    ps_dir = scratch.dir;
    fresh_store();
    ps_fit();

    /* Create, Surfaces, Primitives: each kind's form as it comes, one
    ** point typed, the point prompt left */
    std::string k = "key s\nwait 20\nkey r\nwait 20\n" + ps_shot("01_primitives_menu.png");
    int         n = 2;
    for (const ps_kind &p : PS_KINDS) {
        char num[16];
        std::snprintf(num, sizeof num, "%02d_", n++);
        k += std::string("key ") + p.key + "\nwait 20\n" + ps_shot(num + std::string(p.name) + "_form.png") +
             "key return\nwait 20\n" + typed(p.at.x, p.at.y, p.at.z) + "wait 100\n";
        std::snprintf(num, sizeof num, "%02d_", n++);
        /* the tool bar's fit button, to see each new one with the others */
        k += "click 17 13\nwait 100\n" + ps_shot(num + std::string(p.name) + ".png") + "key back\nwait 20\n";
    }
    k += "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ps_create(k);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 7u);

    /* the profile a user drew */
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_from_polyline((uint16_t)PS_PROFILE.size(), PS_PROFILE.data(), &c);
    ASSERT_EQ(nurbs_curve_store(&c, 1, nullptr, nullptr), 0);
    nurbs_curve_free(&c);
    ps_fit();

    /* Esc and back at every prompt: nothing changes (before the turn,
    ** whose last edge covers the profile seen from the top) */
    vec3                 pick = {14.25, 6, 0};   /* on the profile's first piece */
    std::vector<uint8_t> before = store_bytes();
    k = "key s\nwait 20\nkey r\nwait 20\n";
    for (const ps_kind &p : PS_KINDS)
        k += std::string("key ") + p.key + "\nwait 20\n" + ps_sync() + "key escape\nwait 20\n" + ps_sync() +
             "key " + p.key + "\nwait 20\n" + ps_sync() + "key return\nwait 20\n" + ps_sync() +
             "key back\nwait 20\n" + ps_sync() + "key " + p.key + "\nwait 20\n" + ps_sync() +
             "key return\nwait 20\n" + ps_sync() + "key escape\nwait 20\n" + ps_sync();
    k += "key back\nwait 20\n" + ps_sync();
    k += "key v\nwait 20\n" + ps_sync() + "key back\nwait 20\n" + ps_sync();               // axis: back
    k += "key v\nwait 20\n" + ps_sync() + prim_two_points_click() + typed(14, 6, 0) + typed(14, 6, 1) +
         ps_sync() + "key back\nwait 20\n" + ps_sync();                                // chaining: back
    k += "key v\nwait 20\n" + ps_sync() + prim_two_points_click() + typed(14, 6, 0) + typed(14, 6, 1) +
         ps_sync() + "key s\nwait 20\n" + ps_sync() + "click " + program_at(pick) + "\nwait 100\n" + ps_sync() +
         "key escape\nwait 20\n" + ps_sync();                                           // the form
    k += "key back\nwait 20\nkey back\nwait 20\n";
    ps_create(k);
    EXPECT_EQ(store_bytes(), before);

    /* Surfaces, Revolve: the axis by two typed points, the profile picked,
    ** 90 to 0 degrees */
    k = "key s\nwait 20\nkey v\nwait 20\n" + ps_shot("16_revolve_axis.png") + prim_two_points_click() +
        typed(14, 6, 0) + typed(14, 6, 1) + ps_shot("17_revolve_chain.png") + "key s\nwait 20\n" + ps_sync() +
        "click " + program_at(pick) + "\nwait 100\n" + ps_shot("18_revolve_form.png") +
        "text 90\nkey tab\ntext 0\nkey return\nwait 200\n" + ps_shot("19_revolved.png") +
        "key back\nwait 20\nkey back\nwait 20\n";
    ps_create(k);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 8u);

    /* an oblique look at all eight */
    view_rec *v = view_current();
    double    rot[9];
    std::memcpy(rot, v->rot, sizeof rot);
    view_rot_about_axis(rot, 2, -0.6);
    view_rot_about_axis(rot, 0, 0.9);
    std::memcpy(v->rot, rot, sizeof rot);
    view_update(v);
    zoom_fit_cmd();
    EXPECT_EQ(plat_screenshot((ps_dir + "20_oblique.png").c_str()), 0);

    /* saved, cleared, opened again: the same bytes, the same picture */
    std::vector<uint32_t>             pixels = graphics_pixels();
    std::vector<std::vector<uint8_t>> bytes = records_of({ENT_NURBS_CURVE, ENT_NURBS_SURF});
    std::string                       design = ps_dir + "primitives.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(records_of({ENT_NURBS_CURVE, ENT_NURBS_SURF}), bytes);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((ps_dir + "21_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(pixels, graphics_pixels()), 0);
    std::printf("screenshots: %s\n", ps_dir.c_str());
}
