/*
** seams_test.cpp -- the branches that hang on modules built elsewhere: the
** tool plane from the construction view, multi-axis moves through the
** stream, the lathe angle texts with open settings, and an output abandoned
** by a return to the main menu.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "doubles.h"
#include "framework/evt.h"
#include "mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

static lathe_settings dbl_lathe = {0, 0};
static int dbl_lathe_open;
lathe_settings *lathe_settings_open() { return dbl_lathe_open ? &dbl_lathe : nullptr; }

namespace {

std::string spath(const char *n)
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_seam_XXXXXX";
        d = mkdtemp(t);
    }
    return d + "/" + n;
}

TEST(Seams, ToolPlaneFollowsTheCoordinateMode)
{
    dbl_reset();
    std::memset(&dbl_view, 0, sizeof dbl_view);
    double R[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};   /* a front view: Z axis along world -Y */
    std::memcpy(dbl_view.rot, R, sizeof R);
    struct {
        int n, mode;
        vec3 axis;
    } cases[] = {{1, 0, {0, 0, 1}}, {2, 1, {0, -1, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_viewcoords = c.mode;
        view_rec *v = mfile_tool_plane();
        double rot[9];
        std::memcpy(rot, v->rot, sizeof rot);
        EXPECT_DOUBLE_EQ(rot[5], c.mode ? -1.0 : 0.0);
        vec3 a;
        mfile_tool_axis(&a);
        EXPECT_DOUBLE_EQ(a.x, c.axis.x);
        EXPECT_DOUBLE_EQ(a.y, c.axis.y);
        EXPECT_DOUBLE_EQ(a.z, c.axis.z);
    }
    dbl_viewcoords = 0;
}

/* With multi-axis output the stream writes code + 100 and the tool axis. */
TEST(Seams, MultiAxisMovesCarryTheAxis)
{
    dbl_reset();
    dbl_ma_kind = 1;
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
    ASSERT_EQ(mfile_create(spath("ma").c_str(), "wb"), 1);
    tp_stream *s = tp_open_default(TP_RAW, nullptr);
    ASSERT_TRUE(s->flags & TP_MULTI_AXIS);
    vec3 a = {0, 0.6, 0.8};
    vec3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {1, 1, 0};
    tp_move_to_axis(s, &p0, 0, &a);
    tp_move_to_axis(s, &p1, 0, &a);
    tp_move_to_axis(s, &p2, 0, &a);
    tp_end_pass(s);
    tp_close(s);
    mfile_close();
    dbl_ma_kind = 0;
    mr_file m = mr_read(spath("ma.inc"));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.recs.size(), 5u);
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.recs[(size_t)i].code, 101);
        ASSERT_EQ(m.recs[(size_t)i].words, 12);
        EXPECT_FLOAT_EQ(mr_f32(m.recs[(size_t)i].data, 16), 0.6f);
        EXPECT_FLOAT_EQ(mr_f32(m.recs[(size_t)i].data, 20), 0.8f);
    }
    EXPECT_EQ(m.recs[4].code, 220);
}

/* Orientation 6 has a column of its own (zeros) instead of reading past the
** table; open lathe settings keep the orientation whole in layouts 2 and 3. */
TEST(Seams, LatheAngleTexts)
{
    const char *src = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    tlib_file_set((std::string(src) + "/resources/quirmex.tol").c_str());
    struct {
        int n, open, layout, tool;
        int orient;
        const char *a0, *a1;
    } cases[] = {
        {1, 0, 0, 1, 2, "0.00", "-90.00"},     /* orient 3 in the file: & 3 = 2 */
        {2, 1, 2, 6, 5, "0.00", "180.00"},     /* file 6 -> 5, kept whole in layout 2 */
        {3, 1, 3, 6, 5, "0.00", "0.00"},       /* layout 3 keeps it too; no angles there */
        {4, 1, 2, 5, 4, "180.00", "0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        tlib_forget();
        dbl_lathe_open = c.open;
        dbl_lathe.layout = c.layout;
        ASSERT_EQ(tlib_select(TLIB_LATHE, c.tool), 0);
        EXPECT_EQ(cut_params.lathe_orient, c.orient);
        EXPECT_STREQ(cut_params.lathe_angle[0], c.a0);
        EXPECT_STREQ(cut_params.lathe_angle[1], c.a1);
    }
    /* orientation 6: the seventh position, zeros, in every layout */
    dbl_lathe_open = 1;
    for (int L = 0; L < 4; L++) {
        dbl_lathe.layout = L;
        cut_params.lathe_orient = 6;
        EXPECT_EQ(lathe_angle_texts(1), 1);
        for (int i = 0; i < 4; i++)
            EXPECT_STREQ(cut_params.lathe_angle[i], "0.00");
    }
    dbl_lathe_open = 0;
}

/* Event 32 in the middle of an output drops it: the old file stays. */
TEST(Seams, AbandonedOutputKeepsOldFile)
{
    dbl_reset();
    ASSERT_EQ(mfile_create(spath("keep").c_str(), "wb"), 1);
    mfile_close();
    std::vector<uint8_t> old = mr_bytes(spath("keep.inc"));
    for (uint32_t type : {(uint32_t)EVT_MAIN_MENU, (uint32_t)EVT_EXIT}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(mfile_create(spath("keep").c_str(), "wb"), 1);
        vec3 p = {1, 2, 3};
        for (int i = 0; i < 5000; i++)
            mfile_emit(1, &p, nullptr, nullptr, 0);
        event e = {type, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
        EXPECT_EQ(mfile_is_open(), 0);
        EXPECT_EQ(mfile_ctx_get(), nullptr);
        EXPECT_EQ(mr_bytes(spath("keep.inc")), old);
    }
}

}  // namespace
