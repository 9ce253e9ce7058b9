/*
** tool_info_test.cpp -- the records that open an operation's motion file,
** read back by the layout-table reader (mread.h): their order for every
** tool kind and rotary mode, every word of records 201, 4 and 207, the depth
** offset of the next move, values that do not fit refused before anything
** is written, and a tool record read back into the current tool.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "doubles.h"
#include "mread.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

namespace {

// Keeps the motion and material files of these tests in a temporary directory of their own,
// created on the first call and reused afterwards.
std::string tpath(const char *name)
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_tinfo_XXXXXX";
        d = mkdtemp(t);
    }
    return d + "/" + name;
}

void set_text(char *dst, size_t n, const char *s) { std::snprintf(dst, n, "%s", s); }
// The size comes from sizeof on the field, so the macro works for character arrays and not for
// pointers. Text that is too long is cut and still terminated.
#define TEXT(field, s) set_text(cut_params.field, sizeof cut_params.field, s)

/* The form texts every case starts from. */
void base_texts()
{
    TEXT(code_a, "11");
    TEXT(code_b, "12");
    TEXT(code_c, "13");
    TEXT(code1, "21");
    TEXT(code2, "22");
    TEXT(code3, "23");
    TEXT(wire_code, "24");
    TEXT(lathe_code, "7");
    TEXT(code_d, "65535");
    TEXT(spindle, "1200");
    TEXT(clearance, "1.5");
    TEXT(feed, "12.5");
    TEXT(plunge, "6.25");
    TEXT(comment[0], "FIRST");
    TEXT(comment[1], "");
    for (int i = 0; i < 4; i++)
        set_text(cut_params.wire[i], sizeof cut_params.wire[i], std::to_string(0.5 + i).c_str());
    cut_params.wire_choice = 3;
    cut_params.selector = 6;
    cut_params.css = 1;
    cut_params.tool_option = 1;
    cut_params.lathe_tool_option = 0;
    cut_params.dir_mill = 1;
    cut_params.dir_lathe = 0;
    cut_params.dir_lathe_drill = 1;
}

// Stores the low byte first, the order in which the expected records are compared. Bits above the
// sixteenth are dropped, so negative values are masked by the caller.
void put16(std::vector<uint8_t> &b, size_t off, unsigned v)
{
    b[off] = (uint8_t)(v & 255);
    b[off + 1] = (uint8_t)(v >> 8);
}
void putf(std::vector<uint8_t> &b, size_t off, float f) { std::memcpy(&b[off], &f, 4); }

/* Record 201 as the layout table has it, from the texts above. */
std::vector<uint8_t> expect_201(int kind, int metric, int material)
{
    std::vector<uint8_t> b(36, 0);
    put16(b, 0, 11);
    put16(b, 2, 12);
    put16(b, 4, 13);
    put16(b, 6, 21);
    // The third code comes before the second in the record, and for wire EDM its place is taken by
    // the wire code.
    put16(b, 8, kind == TLIB_WIRE_EDM ? 24 : 23);
    put16(b, 10, 22);
    put16(b, 12, kind == TLIB_LATHE || kind == TLIB_LATHE_DRILL ? 7 : 0);
    // Direction is stored as the sign of the speed. The base texts set direction 1 for milling and
    // for the lathe drill but 0 for the lathe, so -1200 appears as the word 64336 for the first
    // group.
    int spindle = (kind == TLIB_MILL || kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL) ? -1200 : 1200;
    put16(b, 14, (unsigned)(spindle & 0xFFFF));
    put16(b, 16, 6 & 3);
    putf(b, 28, 1.5f);
    unsigned option = kind == TLIB_LATHE ? 0 : 1;
    // The material number takes the upper ten bits and is cut to fit: 1500 & 1023 is 476, which
    // shifted by 6 gives 30464, or 30465 with the option bit. No material, -1, comes out as 1023,
    // the same bits as material number 1023.
    unsigned flags = option | (kind == TLIB_LATHE ? 2u : 0u) | (metric ? 4u : 0u) | (((unsigned)material & 1023u) << 6);
    put16(b, 32, flags);
    put16(b, 34, 65535);
    return b;
}

// Makes material n current, or none for -1. The same one-line library is written under both names
// because the file read depends on the units in force, so the caller has to set the units first.
void pick_material(int n)
{
    if (n == -1) {
        mat_clear();
        return;
    }
    for (const char *name : {"m.mat", "m_mm.mat"}) {
        FILE *f = std::fopen(tpath(name).c_str(), "wb");
        std::fprintf(f, "version 2.0\n%d, Big, 300, .002\n", n);
        std::fclose(f);
    }
    mat_file_set(tpath("m.mat").c_str());
    mat_select(n);
    TEXT(spindle, "1200");   /* the selection computed its own */
    TEXT(feed, "12.5");
    TEXT(plunge, "6.25");
}

TEST(ToolInfo, OrderAndWordsByKindAndRotaryMode)
{
    const vec3 p4 = {1, 2, 3}, a4 = {0, 3, 4}, p1 = {-1, 0, 5}, a1 = {0, 0, 2};
    // The lathe writes record 9 where the other kinds write 7. Wire EDM adds record 4 after 201,
    // and a rotary mode adds 207 just before the feeds 204 and 205.
    struct {
        int n, kind, rotary, metric, material, prog_point;
        std::vector<int> order;
    } cases[] = {
        {1, TLIB_MILL, 0, 0, 1500, 0, {210, 206, 7, 201, 204, 205}},
        {2, TLIB_DRILL, 0, 1, -1, 1, {210, 206, 7, 201, 204, 205}},
        {3, TLIB_LATHE, 0, 0, 3, 0, {210, 206, 9, 201, 204, 205}},
        {4, TLIB_LATHE_DRILL, 0, 0, 1023, 1, {210, 206, 7, 201, 204, 205}},
        {5, TLIB_WIRE_EDM, 0, 0, 1, 0, {210, 206, 7, 201, 4, 204, 205}},
        {6, TLIB_MILL, 1, 0, 1500, 0, {210, 206, 7, 201, 207, 204, 205}},
        {7, TLIB_MILL, 3, 1, 2, 1, {210, 206, 7, 201, 207, 204, 205}},
        {8, TLIB_WIRE_EDM, 4, 0, -1, 0, {210, 206, 7, 201, 4, 207, 204, 205}},
    };
    // Two axes are prepared with different points and directions: modes 3 and 4 must use the first
    // and mode 1 the second. Neither direction has length 1, so record 207 also shows that they
    // are normalised.
    nc_axis_point_dir_set(&p4, &a4);
    nc_rot5_mode_set(1);
    nc_axis_pair_set(&p1, &a1, nullptr, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        base_texts();
        if (c.metric)
            units_set_metric(0);
        else
            units_set_inch(0);
        pick_material(c.material);     /* from the library of the units in force */
        tool_cur = {};
        tool_cur.kind = c.kind;
        tool_cur.number = 9;
        tool_cur.corner_radius = 0.0625;
        tool_cur.radius = 0.25;
        tool_cur.prog_point = c.prog_point;
        // The test doubles supply the machine kind and rotary mode, and both must be set before
        // tool_info_write chooses its records.
        dbl_ma_kind = c.rotary ? 1 : 0;
        dbl_rotary = c.rotary;
        std::string name = "order" + std::to_string(c.n);
        ASSERT_EQ(mfile_create(tpath(name.c_str()).c_str(), "wb"), 1);
        ASSERT_EQ(tool_info_write(&tool_cur), 0);
        // This move follows the tool records so that the depth offset they leave behind can be
        // seen in its coordinates.
        const vec3 p = {1.0, 2.0, 3.0};
        mfile_move_to(1, &p);
        ASSERT_EQ(mfile_close(), 0);
        // Drops the depth offset of this case, which would otherwise shift the point of the next
        // one.
        mfile_depth_clear();
        mr_file m = mr_read(tpath(name.c_str()) + ".inc");
        ASSERT_TRUE(m.ok);
        std::vector<int> codes;
        // Records coded 221 are left out of the order check, which concerns the tool records and
        // the move.
        for (const mr_rec &r : m.recs)
            if (r.code != 221)
                codes.push_back(r.code);
        std::vector<int> want = c.order;
        // The same straight move is recorded as 101 instead of 1 when a rotary mode is on.
        want.push_back(c.rotary ? 101 : 1);
        EXPECT_EQ(codes, want);
        for (const mr_rec &r : m.recs) {
            if (r.code == 210) {
                EXPECT_EQ(std::string((const char *)r.data.data()), "FIRST");
            } else if (r.code == 201) {
                EXPECT_EQ(r.words, 18);
                EXPECT_EQ(r.data, expect_201(c.kind, c.metric, c.material));
            } else if (r.code == 4) {
                // Four wire values and the choice, written as a float, fill the first 20 bytes.
                // The remaining 20 of the 40 must be zero.
                ASSERT_EQ(r.words, 20);
                for (int i = 0; i < 4; i++)
                    EXPECT_FLOAT_EQ(mr_f32(r.data, 4 * i), 0.5f + i);
                EXPECT_FLOAT_EQ(mr_f32(r.data, 16), 3.0f);
                for (size_t i = 20; i < 40; i++)
                    EXPECT_EQ(r.data[i], 0);
            } else if (r.code == 207) {
                ASSERT_EQ(r.words, 26);
                EXPECT_EQ(mr_u16(r.data, 0), 0);
                // Rotary mode 1 is written as 5 here, with nc_rot5_mode_set(1) in force; the other
                // modes keep their number.
                EXPECT_EQ(mr_u16(r.data, 2), c.rotary == 1 ? 5 : c.rotary);
                const vec3 &pp = c.rotary == 1 ? p1 : p4;
                // The direction (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8), and (0, 0, 2)
                // becomes (0, 0, 1). Six doubles follow the two leading words, which makes 4 + 48
                // = 52 bytes, or 26 words.
                vec3 dd = c.rotary == 1 ? vec3{0, 0, 1} : vec3{0, 0.6, 0.8};
                const double want7[6] = {pp.x, pp.y, pp.z, dd.x, dd.y, dd.z};
                for (int i = 0; i < 6; i++)
                    EXPECT_DOUBLE_EQ(mr_f64(r.data, 4 + 8 * i), want7[i]);
            } else if (r.code == 204 || r.code == 205) {
                EXPECT_EQ(r.words, 2);
                EXPECT_FLOAT_EQ(mr_f32(r.data, 0), r.code == 204 ? 12.5f : 6.25f);
            } else if (r.code == 1 || r.code == 101) {
                /* the depth offset moves the point back along the tool
                ** direction: X for the lathe drill, else Z */
                double d = c.prog_point ? 0.0 : 0.0625;
                bool x = c.kind == TLIB_LATHE_DRILL;
                if (c.kind != TLIB_LATHE) {
                    EXPECT_FLOAT_EQ(mr_f32(r.data, 0), (float)(1.0 - (x ? d : 0)));
                    EXPECT_FLOAT_EQ(mr_f32(r.data, 8), (float)(3.0 - (x ? 0 : d)));
                }
            }
        }
    }
    // Units, rotary mode and the doubles are global, so they go back to their defaults for the
    // tests that follow.
    units_set_inch(0);
    nc_rot5_mode_set(0);
    dbl_ma_kind = dbl_rotary = 0;
}

/* Values that do not fit their words, and two rotary axes, write nothing. */
TEST(ToolInfo, RefusedBeforeAnyRecord)
{
    // The limits are tried from both sides. Speed stops at 32767 in either direction because the
    // sign shares its word, while a code may use 0 to 65535. Rotary mode 2 is refused whatever the
    // texts hold.
    struct {
        int n;
        const char *spindle, *code1;
        int dir, rotary, msg;
    } cases[] = {
        {1, "32767", "1", 0, 0, 0},
        {2, "32768", "1", 0, 0, 1371},
        {3, "32767", "1", 1, 0, 0},
        {4, "40000", "1", 1, 0, 1371},
        {5, "1", "65536", 0, 0, 1370},
        {6, "1", "-1", 0, 0, 1370},
        {7, "1", "1", 0, 2, 1291},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        base_texts();
        TEXT(spindle, c.spindle);
        TEXT(code1, c.code1);
        cut_params.dir_mill = (int8_t)c.dir;
        tool_cur = {};
        tool_cur.kind = TLIB_MILL;
        dbl_ma_kind = c.rotary ? 1 : 0;
        dbl_rotary = c.rotary;
        std::string name = "refuse" + std::to_string(c.n);
        ASSERT_EQ(mfile_create(tpath(name.c_str()).c_str(), "wb"), 1);
        EXPECT_EQ(tool_info_write(&tool_cur), c.msg ? -1 : 0);
        ASSERT_EQ(mfile_close(), 0);
        mr_file m = mr_read(tpath(name.c_str()) + ".inc");
        ASSERT_TRUE(m.ok);
        if (c.msg) {
            EXPECT_EQ(dbl_count(c.msg), 1);
            // Finding one record shows that all values are checked before the first tool record is
            // written. A late check would leave 210 or 206 behind in the file.
            ASSERT_EQ(m.recs.size(), 1u);   /* the block record alone */
        } else {
            int spindle = 0;
            for (const mr_rec &r : m.recs)
                if (r.code == 201)
                    spindle = (int16_t)mr_u16(r.data, 14);
            EXPECT_EQ(spindle, c.dir ? -32767 : 32767);
        }
    }
    dbl_ma_kind = dbl_rotary = 0;
}

/* A tool record read back makes its tool current with the recorded sizes. */
TEST(ToolInfo, ToolFromMotionRecord)
{
    const char *src = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    tlib_file_set((std::string(src) + "/resources/quirmex.tol").c_str());
    tlib_forget();
    dbl_reset();
    // The payload is four floats followed by one word that packs the tool: the kind starts at bit
    // 4 and the number at bit 8. Tool 5 therefore adds 5 * 256 = 1280 to that word.
    std::vector<uint8_t> pay(18, 0);
    putf(pay, 0, 0.0625f);
    putf(pay, 4, 0.375f);
    putf(pay, 8, 0.3125f);
    putf(pay, 12, 0.5625f);
    put16(pay, 16, (unsigned)(TLIB_MILL << 4 | 5 << 8));
    ASSERT_EQ(tool_from_motion_rec(pay.data(), (int)pay.size()), 0);
    int number = tool_cur.number, kind = tool_cur.kind;
    EXPECT_EQ(number, 5);
    EXPECT_EQ(kind, TLIB_MILL);
    // The name is not in the payload. It comes from the library entry found by kind and number,
    // which is why the shipped library is set first.
    EXPECT_STREQ(tool_cur.name, "Bull nose 3/4 R.0625");
    // The sizes come from the record and are written with five decimals. The last, 0.5, equals the
    // recorded 0.5625 less the corner radius 0.0625.
    EXPECT_STREQ(cut_params.corner_radius, "0.06250");
    EXPECT_STREQ(cut_params.radius, "0.37500");
    EXPECT_STREQ(cut_params.dim4, "0.50000");
    // Ten bytes end before the word with kind and number, so the record is refused.
    EXPECT_EQ(tool_from_motion_rec(pay.data(), 10), -1);
}

}  // namespace
