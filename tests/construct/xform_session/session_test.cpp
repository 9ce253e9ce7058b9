/*
** session_test.cpp -- lines and arcs transformed only through the Transform
** menu, in the program as its start-up leaves it, headless, keyed as a new
** user would: a quarter turn with three copies, then everything mirrored in
** move mode. Screenshots at each step for the developer to look at; then
** the design is saved, cleared and opened again and must hold the same
** records and show the same picture.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "construct/menus.h"
#include "construct/xform.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"
#include "construct/session_keys.h"

namespace {

constexpr int W = 1024, H = 768;
std::string   dir;

std::string shot(const char *name) { return "wait 50\nscreenshot " + dir + name + "\n"; }

struct rec {
    uint8_t              type;
    std::vector<uint8_t> bytes;
};

std::vector<rec> records()
{
    std::vector<rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        rec r{ent_type_at(off), std::vector<uint8_t>(size)};
        ent_get(r.bytes.data(), off, size);
        if (!(r.bytes[1] & ENT_DELETED) && (r.type == ENT_LINE || r.type == ENT_ARC))
            out.push_back(r);
        off += size;
    }
    return out;
}

vec3 at(const rec &r, uint32_t o)
{
    double d[3];
    std::memcpy(d, r.bytes.data() + o, sizeof d);
    return vec3{d[0], d[1], d[2]};
}

}  // namespace

TEST(XformSession, QuarterTurnsWithCopiesThenAMirror)
{
    ASSERT_EQ(program_up(W, H), 0);
    dir = testing::TempDir() + "quirmex_xform/";
    mkdir(dir.c_str(), 0755);
    vec3 lo = {-6, -6, 0}, hi = {6, 6, 0};
    ent_new_point(&lo);
    ent_new_point(&hi);
    view_extents(view_current());
    ent_undo_last();
    ent_undo_last();
    vec3 a0{1, 0.5, 0}, a1{4, 1.5, 0};
    ASSERT_GE(ent_new_line(&a0, &a1), 0);
    arc_rec arc{{3, 3, 0}, {0, 0, 1}, {1, 0, 0}, 1.5, 1};
    ASSERT_GE(ent_new_arc(&arc), 0);
    view_mark_stale();
    view_redraw(view_current(), 0);

    /* copy mode: rotate by 90 about the origin, three copies, all shown */
    std::string s = shot("01_start.png") + "key c\nwait 20\nkey r\nwait 20\n" + shot("02_select.png") +
                    "key a\nwait 50\n" + shot("03_rotate_angle.png") + "text 90\nkey return\nwait 20\n" +
                    typed(0, 0) + "wait 20\n" + shot("04_copy_form.png") + "text 3\nkey return\nwait 50\n" +
                    shot("05_rotated_copies.png") + "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(xform_menu(), 1);
    std::vector<rec> rs = records();
    ASSERT_EQ(rs.size(), 8u);
    /* copy k: the line's start turned by k quarter turns */
    int k = 0;
    for (const rec &r : rs)
        if (r.type == ENT_LINE) {
            vec3 p = at(r, 8), want = a0;
            for (int i = 0; i < k; i++)
                want = vec3{-want.y, want.x, 0};
            EXPECT_LT(v3_dist(&p, &want), 1e-12) << k;
            k++;
        } else {
            EXPECT_EQ(r.type, ENT_ARC);
        }
    EXPECT_EQ(k, 4);

    /* move mode: mirror everything in the X axis */
    s = "key v\nwait 20\nkey m\nwait 20\nkey a\nwait 50\n" + shot("06_mirror_first_point.png") + typed(-1, 0) +
        typed(1, 0) + "wait 50\n" + shot("07_mirrored.png") + "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(xform_menu(), 1);
    std::vector<rec> ms = records();
    ASSERT_EQ(ms.size(), rs.size());
    for (size_t i = 0; i < rs.size(); i++) {
        vec3 p = at(rs[i], 8), q = at(ms[i], 8), want{p.x, -p.y, p.z};
        EXPECT_LT(v3_dist(&q, &want), 1e-12) << i;
        if (rs[i].type == ENT_ARC) {
            /* the normal turned over: the arc still runs counter-clockwise about it */
            EXPECT_NEAR(at(ms[i], 32).z, -1, 1e-12);
            double sw0, sw1;
            std::memcpy(&sw0, rs[i].bytes.data() + 80, 8);
            std::memcpy(&sw1, ms[i].bytes.data() + 80, 8);
            EXPECT_EQ(sw0, sw1);
        }
    }

    /* saved, cleared, opened again: the same records, the same picture */
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "08_saved.png").c_str()), 0);
    std::vector<uint32_t> before = graphics_pixels();
    std::string design = dir + "xform.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    std::vector<rec> again = records();
    ASSERT_EQ(again.size(), ms.size());
    for (size_t i = 0; i < ms.size(); i++)
        EXPECT_EQ(again[i].bytes, ms[i].bytes) << i;
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((dir + "09_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
