/*
** mfile_test.cpp -- the motion file: bytes written, read back by a second
** reader from the layout tables; the tool plane; arcs of both senses; the
** reader's refusals and damaged files; failures that keep the old file.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>

#include "doubles.h"
#include "mread.h"
#include "database/db_v.h"
#include "framework/cfg.h"
#include "framework/file.h"
#include "framework/parr.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/toolinfo.h"

namespace {

// The directory is made on the first call and its name kept for the whole process, so a file
// written by one call is found by the next. mkdtemp writes the final name into its argument, which
// is why the template is a local array and not a string literal.
std::string tmpdir()
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_mfile_XXXXXX";
        d = mkdtemp(t);
    }
    return d;
}

// Tests pass a bare name to mfile_create and read the result back under the same name with ".inc"
// added. The returned string is a temporary; its c_str() lives to the end of the full expression,
// long enough for the call it is passed to.
std::string path(const char *name) { return tmpdir() + "/" + name; }

// Narrows to float before copying the bytes, so the expected data carries the same rounding as
// four-byte values in the file. 0.6, for one, has no exact float and would not match as a double.
void put_f32s(std::vector<uint8_t> &v, std::initializer_list<double> xs)
{
    for (double x : xs) {
        float f = (float)x;
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        v.insert(v.end(), b, b + 4);
    }
}

TEST(MotionFile, EmptyFileIsHeaderAndBlock)
{
    dbl_reset();
    ASSERT_EQ(mfile_create(path("empty").c_str(), "wb"), 1);
    ASSERT_EQ(mfile_close(), 0);
    std::vector<uint8_t> b = mr_bytes(path("empty.inc"));
    // 94 header bytes, a two-byte record head and 95 words of two bytes: 94 + 2 + 190 = 286.
    ASSERT_EQ(b.size(), 286u);
    EXPECT_EQ(mr_u16(b, 0), 59111);
    EXPECT_EQ(mr_u16(b, 2), 302);
    EXPECT_EQ(b[94], 221);
    EXPECT_EQ(b[95], 95);
    for (size_t i = 96; i < 286; i++)
        ASSERT_EQ(b[i], 0) << i;
}

/* Every code of the table, with and without the multi-axis forms. */
TEST(MotionFile, EveryCodeByteForByte)
{
    // kind goes to mfile_emit and ma to dbl_ma_kind; code and words are what the file must then
    // hold. With ma set the code is kind + 100. Words count two bytes, so a point alone is 3
    // floats = 12 bytes = 6 words, and code 182 has 7 floats = 14 words.
    struct C {
        int n, kind, ma, code, words;
    } cases[] = {
        {1, 0, 0, 0, 6},     {2, 1, 0, 1, 6},     {3, 11, 0, 11, 6},   {4, 14, 0, 14, 6},
        {5, 15, 0, 15, 12},  {6, 16, 0, 16, 12},  {7, 40, 0, 40, 6},   {8, 41, 0, 41, 6},
        {9, 42, 0, 42, 6},   {10, 82, 0, 82, 8},  {11, 0, 1, 100, 12}, {12, 1, 1, 101, 12},
        {13, 11, 1, 111, 12}, {14, 14, 1, 114, 12}, {15, 15, 1, 115, 18}, {16, 16, 1, 116, 18},
        {17, 40, 1, 140, 12}, {18, 41, 1, 141, 12}, {19, 42, 1, 142, 12}, {20, 82, 1, 182, 14},
    };
    dbl_reset();
    ASSERT_EQ(mfile_create(path("codes").c_str(), "wb"), 1);
    // The three vectors differ from one another, so a record with the wrong one, or with two
    // swapped, fails the byte comparison.
    vec3 p = {1.5, -2.25, 3.125}, a = {0, 0.6, 0.8}, s = {1, 0, 0};
    for (const C &c : cases) {
        dbl_ma_kind = c.ma;
        mfile_emit((uint32_t)c.kind, &p, &a, &s, 0.75);
    }
    // The flag is a global that outlives this test; it goes back to 0 before the other records and
    // the later tests.
    dbl_ma_kind = 0;
    // 27 characters and the closing zero make 28 bytes, the 14 words expected below. The empty
    // text that follows must add no record at all, which the record count checks.
    mfile_put_text("twenty-seven characters ok!");
    mfile_put_text("");
    tool_rec t = {};
    t.corner_radius = 0.1;
    t.radius = 0.25;
    t.flat_radius = 0.15;
    t.dim4 = 0.3;
    t.kind = TLIB_MILL;
    t.number = 12;
    t.selector = 2;
    t.prog_point = 0;
    mfile_put_tool(&t);
    // The same tool_rec is written a second time with only these three fields changed, so the
    // first 18 data bytes of both records can be compared by the same layout.
    t.kind = TLIB_LATHE;
    t.orient_code = 3;
    t.orient = 5;
    mfile_put_tool(&t);
    uint8_t twenty[4] = {1, 2, 3, 4};
    mfile_put_rec(220, nullptr, 0);
    mfile_put_rec(204, twenty, 4);
    ASSERT_EQ(mfile_close(), 0);

    mr_file m = mr_read(path("codes.inc"));
    ASSERT_TRUE(m.ok);
    // The block, the 20 table cases, then five more: one text, two tools, 220 and 204.
    ASSERT_EQ(m.recs.size(), 1 + std::size(cases) + 5);
    EXPECT_EQ(m.recs[0].code, 221);
    for (size_t i = 0; i < std::size(cases); i++) {
        const C &c = cases[i];
        SCOPED_TRACE(c.n);
        const mr_rec &r = m.recs[i + 1];
        EXPECT_EQ(r.code, c.code);
        ASSERT_EQ(r.words, c.words);
        std::vector<uint8_t> want;
        put_f32s(want, {p.x, p.y, p.z});
        // The arc and 182 codes are tested before the general range because they are also 100 or
        // more; taken later, they would be given the axis alone.
        if (c.code == 115 || c.code == 116)
            put_f32s(want, {a.x, a.y, a.z, s.x, s.y, s.z});
        else if (c.code == 182)
            put_f32s(want, {0.75, a.x, a.y, a.z});
        else if (c.code >= 100)
            put_f32s(want, {a.x, a.y, a.z});
        else if (c.code == 15 || c.code == 16)
            put_f32s(want, {s.x, s.y, s.z});
        else if (c.code == 82)
            put_f32s(want, {0.75});
        EXPECT_EQ(r.data, want);
    }
    size_t k = 1 + std::size(cases);
    EXPECT_EQ(m.recs[k].code, 210);
    EXPECT_EQ(m.recs[k].words, 14);
    // The string is built up to the first zero byte, so equality also shows that the text is
    // closed inside its record.
    EXPECT_EQ(std::string((const char *)m.recs[k].data.data()), "twenty-seven characters ok!");
    const mr_rec &t7 = m.recs[k + 1];
    EXPECT_EQ(t7.code, 7);
    ASSERT_EQ(t7.words, 9);
    EXPECT_FLOAT_EQ(mr_f32(t7.data, 0), 0.1f);
    EXPECT_FLOAT_EQ(mr_f32(t7.data, 4), 0.25f);
    EXPECT_FLOAT_EQ(mr_f32(t7.data, 8), 0.15f);
    EXPECT_FLOAT_EQ(mr_f32(t7.data, 12), 0.3f);
    // Worked out, 1 + 4 + 0 + 3072 = 3077: the selector 2 starts at bit 1 and the tool number 12
    // at bit 8.
    EXPECT_EQ(mr_u16(t7.data, 16), 1 | (2 << 1) | (0 << 4) | (12 << 8));
    const mr_rec &t9 = m.recs[k + 2];
    EXPECT_EQ(t9.code, 9);
    ASSERT_EQ(t9.words, 17);
    // Here the field at bit 4 is 2 instead of 0, which gives 1 + 4 + 32 + 3072 = 3109, although
    // prog_point is 0 for both tools.
    EXPECT_EQ(mr_u16(t9.data, 16), 1 | (2 << 1) | (2 << 4) | (12 << 8));
    EXPECT_EQ(mr_u16(t9.data, 18), 3);
    EXPECT_EQ(mr_u16(t9.data, 20), 5);
    // Bytes 22 to 33 fill up the 17 words (34 bytes) and must be zero, not leftovers of an earlier
    // record.
    for (int i = 22; i < 34; i++)
        EXPECT_EQ(t9.data[i], 0);
    EXPECT_EQ(m.recs[k + 3].code, 220);
    EXPECT_EQ(m.recs[k + 3].words, 0);
    EXPECT_EQ(m.recs[k + 4].code, 204);
    EXPECT_EQ(m.recs[k + 4].words, 2);
}

/* A text longer than a record holds is cut, never wraps the word count. */
TEST(MotionFile, LongTextCapped)
{
    // The word count is one byte, so 255 words or 510 bytes is the most a record can say. 508
    // characters and a zero are 509 bytes, rounded up to 510; 509 characters fill it exactly; 510
    // would need 256 words, which wraps to 0, so the text is cut.
    struct {
        int n;
        size_t len, words;
    } cases[] = {{1, 1, 1}, {2, 508, 255}, {3, 509, 255}, {4, 510, 255}, {5, 2000, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        ASSERT_EQ(mfile_create(path("text").c_str(), "wb"), 1);
        std::string s(c.len, 'x');
        mfile_put_text(s.c_str());
        // A record behind the text shows a wrong length: the reader would step to the wrong place
        // and not find code 220 next.
        mfile_put_rec(220, nullptr, 0);
        mfile_close();
        mr_file m = mr_read(path("text.inc"));
        ASSERT_TRUE(m.ok);
        ASSERT_EQ(m.recs.size(), 3u);
        EXPECT_EQ(m.recs[1].words, (int)c.words);
        EXPECT_EQ(m.recs[1].data.back(), 0);
        EXPECT_EQ(m.recs[2].code, 220);
    }
}

/* A stopped generation keeps its records, ends with the INCOMPLETE text the
** post programs look for, says so once, and reports failure; without output
** there is nothing to mark. */
TEST(MotionFile, StoppedOutputMarkedIncomplete)
{
    dbl_reset();
    ASSERT_EQ(mfile_create(path("stop").c_str(), "wb"), 1);
    mfile_put_rec(220, nullptr, 0);
    // The result is -1 even though the file is completed and put in place, so a caller cannot take
    // a stopped run for a good one.
    EXPECT_EQ(mfile_close_incomplete(), -1);
    EXPECT_EQ(mfile_is_open(), 0);
    mr_file m = mr_read(path("stop.inc"));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.recs.size(), 3u);
    EXPECT_EQ(m.recs[1].code, 220);
    EXPECT_EQ(m.recs[2].code, 210);
    // Built from the whole data, padding included. Searching backwards from position 0 can match
    // only there, which makes the next check a test of the prefix.
    std::string text(m.recs[2].data.begin(), m.recs[2].data.end());
    EXPECT_EQ(text.rfind("INCOMPLETE", 0), 0u);
    int said = 0;
    for (const auto &e : dbl_msgs)
        said += e.n == 1374;
    EXPECT_EQ(said, 1);
    // Nothing is open any more, yet the call still reports failure.
    EXPECT_EQ(mfile_close_incomplete(), -1);
}

/* With a tilted tool plane, record 206 maps each point read back to the
** point given in tool-plane coordinates. */
TEST(MotionFile, TiltedPlaneRecord206)
{
    dbl_reset();
    view_rec v = {};
    double ax = 0.4, az = 1.1;
    double ca = std::cos(ax), sa = std::sin(ax), cz = std::cos(az), sz = std::sin(az);
    /* R = Rz * Rx, row-major; columns are the view axes in the world */
    double R[9] = {cz, -sz * ca, sz * sa, sz, cz * ca, -cz * sa, 0, sa, ca};
    // Copied in the order laid out above: rot[0] to rot[2] are the first row, not the first view
    // axis.
    std::memcpy(v.rot, R, sizeof R);
    double t[3] = {2.0, -1.0, 0.5};
    std::memcpy(v.trans, t, sizeof t);
    ASSERT_EQ(mfile_create(path("plane").c_str(), "wb"), 1);
    mfile_set_plane(&v, 2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<vec3> given;
    for (int i = 0; i < 50; i++) {
        // A braced list is evaluated from left to right, so the three draws go to x, y and z in a
        // fixed order and the seed gives the same points on each run.
        vec3 p = {u(rng), u(rng), u(rng)};
        given.push_back(p);
        mfile_move_to(1, &p);
    }
    mfile_close();
    mr_file m = mr_read(path("plane.inc"));
    ASSERT_TRUE(m.ok);
    // The block, one record 206 and 50 moves: the plane is written once, ahead of the first move,
    // and not again for the following ones.
    ASSERT_EQ(m.recs.size(), 52u);
    ASSERT_EQ(m.recs[1].code, 206);
    // 48 words are 96 bytes, or 12 doubles: nine of a matrix and three of an offset.
    ASSERT_EQ(m.recs[1].words, 48);
    double w[12];
    for (int i = 0; i < 12; i++)
        w[i] = mr_f64(m.recs[1].data, 8 * i);
    for (int i = 0; i < 50; i++) {
        SCOPED_TRACE(i);
        const mr_rec &r = m.recs[2 + i];
        ASSERT_EQ(r.code, 1);
        double x = mr_f32(r.data, 0), y = mr_f32(r.data, 4), z = mr_f32(r.data, 8);
        // The file point is a row vector multiplied from the left, so w[0], w[1], w[2] are where
        // the file's x axis goes, and the offset is added last.
        double bx = x * w[0] + y * w[3] + z * w[6] + w[9];
        double by = x * w[1] + y * w[4] + z * w[7] + w[10];
        double bz = x * w[2] + y * w[5] + z * w[8] + w[11];
        // Coordinates stay below about 20, where neighbouring floats lie some 2e-6 apart, so 1e-4
        // leaves room for rounding but not for a wrong sign or a missed offset.
        EXPECT_NEAR(bx, given[i].x, 1e-4);
        EXPECT_NEAR(by, given[i].y, 1e-4);
        EXPECT_NEAR(bz, given[i].z, 1e-4);
        /* and the file point is the world point R (p + t) */
        double wx = R[0] * (given[i].x + t[0]) + R[1] * (given[i].y + t[1]) + R[2] * (given[i].z + t[2]);
        // Needed beside the check above, which would also pass if the points and record 206 were
        // wrong in ways that cancel out.
        EXPECT_NEAR(x, wx, 1e-4);
    }
    // The plane stays set from file to file; left in place, it would tilt the output of later
    // tests.
    mfile_set_plane(nullptr, 2);
}

// Turns v by th radians counter-clockwise about n, which must have unit length. For v = (1,0,0), n
// = (0,0,1) and a quarter turn, the cross product x is (0,1,0) and d is 0, so the result is
// (0,1,0).
vec3 rot_about(const vec3 &v, const vec3 &n, double th)
{
    /* Rodrigues: independent of the product's vector code */
    double c = std::cos(th), s = std::sin(th);
    double d = v.x * n.x + v.y * n.y + v.z * n.z;
    vec3 x = {n.y * v.z - n.z * v.y, n.z * v.x - n.x * v.z, n.x * v.y - n.y * v.x};
    return {v.x * c + x.x * s + n.x * d * (1 - c), v.y * c + x.y * s + n.y * d * (1 - c),
            v.z * c + x.z * s + n.z * d * (1 - c)};
}

/* Arcs of either sense, reversed moves and negative sweeps: the readers'
** rule (start = previous position, counter-clockwise about the normal for
** 3 and 13, clockwise for 2 and 12) rebuilds points on the arc given. */
TEST(MotionFile, ArcsRebuiltByReaderRule)
{
    dbl_reset();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    struct A {
        arc_rec arc;
        int reversed, plunge;
    };
    std::vector<A> arcs;
    ASSERT_EQ(mfile_create(path("arcs").c_str(), "wb"), 1);
    for (int i = 0; i < 64; i++) {
        arc_rec a;
        vec3 n = {u(rng), u(rng), u(rng)};
        v3_unit(&n);
        vec3 s = {u(rng), u(rng), u(rng)};
        // The start direction has to be at right angles to the normal and of unit length, or the
        // points computed from s and v below would not lie on a circle.
        v3_reject(&s, &n);
        v3_unit(&s);
        a.c = {u(rng) * 5, u(rng) * 5, u(rng) * 5};
        a.n = n;
        a.s = s;
        a.r = 0.5 + std::fabs(u(rng)) * 3;
        // The size runs from 0.2 to 5.7 radians, short of a full turn (6.28), so start and end
        // stay apart and the angle can be recovered from them. Odd i gives a negative sweep.
        a.sweep = (0.2 + std::fabs(u(rng)) * 5.5) * ((i & 1) ? -1 : 1);
        // The three low bits of i choose sign, direction and plunge, so 64 arcs cover each of the
        // eight combinations eight times. For i = 5 (binary 101): negative sweep, not reversed,
        // plunge.
        int rev = (i >> 1) & 1, plunge = (i >> 2) & 1;
        arcs.push_back({a, rev, plunge});
        vec3 v;
        v3_cross(&v, &n, &s);
        // A reversed arc is cut from its far end, so the move before it must go to the point at
        // the full sweep angle.
        double a0 = rev ? a.sweep : 0.0;
        vec3 st = a.c;
        v3_add_scaled(&st, &st, &s, a.r * std::cos(a0));
        v3_add_scaled(&st, &st, &v, a.r * std::sin(a0));
        // The arc record holds no start point; a reader takes the previous position. This move
        // must therefore come directly before its arc.
        mfile_emit(0, &st, nullptr, nullptr, 0);
        mfile_put_arc(&a, (uint32_t)rev, (uint32_t)plunge);
    }
    mfile_close();
    mr_file m = mr_read(path("arcs.inc"));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.recs.size(), 1 + 2 * arcs.size());
    for (size_t i = 0; i < arcs.size(); i++) {
        SCOPED_TRACE(i);
        const A &g = arcs[i];
        const mr_rec &mv = m.recs[1 + 2 * i], &ar = m.recs[2 + 2 * i];
        ASSERT_EQ(ar.words, 20);
        int code = ar.code;
        // Plunge arcs use 12 and 13, the others 2 and 3.
        EXPECT_EQ(code >= 12, g.plunge == 1);
        vec3 S = {mr_f32(mv.data, 0), mr_f32(mv.data, 4), mr_f32(mv.data, 8)};
        vec3 c = {mr_f32(ar.data, 0), mr_f32(ar.data, 4), mr_f32(ar.data, 8)};
        vec3 n = {mr_f32(ar.data, 12), mr_f32(ar.data, 16), mr_f32(ar.data, 20)};
        vec3 E = {mr_f32(ar.data, 24), mr_f32(ar.data, 28), mr_f32(ar.data, 32)};
        // Clockwise about n is counter-clockwise about -n, so after the flip one angle formula
        // serves all four codes.
        if (code == 2 || code == 12)
            n = {-n.x, -n.y, -n.z};
        vec3 a0 = {S.x - c.x, S.y - c.y, S.z - c.z}, a1 = {E.x - c.x, E.y - c.y, E.z - c.z};
        double th = v3_angle_axis_2pi(&a0, &a1, &n);
        // By the reader's rule an arc that ends where it starts is a full circle, not an empty
        // one. The sweeps drawn here do not come near it.
        if (th < 1e-6)
            th = 2 * M_PI;
        EXPECT_NEAR(th, std::fabs(g.arc.sweep), 1e-3);
        /* samples of the rebuilt arc lie on the given arc's sweep */
        for (int k = 1; k < 8; k++) {
            vec3 q = rot_about(a0, n, th * k / 8.0);
            // The file runs a reversed arc from the end of the given sweep to its start: at k = 2
            // a quarter of the path is done and the given arc is at 0.75 of its sweep.
            double frac = g.reversed ? 1.0 - k / 8.0 : k / 8.0;
            vec3 v;
            v3_cross(&v, &g.arc.n, &g.arc.s);
            double ang = g.arc.sweep * frac;
            vec3 want = g.arc.c;
            v3_add_scaled(&want, &want, &g.arc.s, g.arc.r * std::cos(ang));
            v3_add_scaled(&want, &want, &v, g.arc.r * std::sin(ang));
            EXPECT_NEAR(c.x + q.x, want.x, 2e-4);
            EXPECT_NEAR(c.y + q.y, want.y, 2e-4);
            EXPECT_NEAR(c.z + q.z, want.z, 2e-4);
        }
    }
}

// "wb" empties an existing file, so the loops below can reuse one name for file after file with no
// bytes left from a longer one.
void write_raw(const std::string &p, const std::vector<uint8_t> &b)
{
    FILE *f = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A bare header, low byte first, with no block record after it. 59111 becomes the bytes 231, 230
// and 302 becomes 46, 1.
std::vector<uint8_t> header(uint16_t magic, uint16_t version)
{
    std::vector<uint8_t> h(94, 0);
    h[0] = magic & 255;
    h[1] = magic >> 8;
    h[2] = version & 255;
    h[3] = version >> 8;
    return h;
}

TEST(MotionFile, OpenRefusals)
{
    std::vector<uint8_t> good = header(59111, 302);
    // One byte less than a header: the longest file that must still be refused as too short.
    std::vector<uint8_t> shortf(good.begin(), good.begin() + 93);
    write_raw(path("r_short.inc"), shortf);
    write_raw(path("r_magic.inc"), header(59110, 302));
    write_raw(path("r_ver.inc"), header(59111, 303));
    write_raw(path("r_old.inc"), header(59111, 301));
    write_raw(path("r_good.inc"), good);
    write_raw(path("r_ext.x"), good);
    mkdir(path("r_dir.inc").c_str(), 0700);
    // A plain open for reading waits on a FIFO until a writer comes, and none does here, so the
    // refusal must also come without blocking.
    mkfifo(path("r_fifo.inc").c_str(), 0600);
    // The link's target is a device, so this is refused only if the type checked is that of the
    // target.
    symlink("/dev/null", path("r_dev.inc").c_str());
    struct {
        int n;
        std::string name;
        int result, msg;
    } cases[] = {
        {1, path("r_short"), -1, 256}, {2, path("r_magic"), -1, 256}, {3, path("r_ver"), -1, 674},
        {4, path("r_old"), 0, 0},      {5, path("r_good"), 0, 0},     {6, path("r_ext.x"), 0, 0},
        {7, path("r_none"), -1, 45},   {8, path("r_dir"), -1, 628},   {9, path("r_fifo"), -1, 628},
        {10, path("r_dev"), -1, 628},    {11, "", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        EXPECT_EQ(mfile_open(c.name.c_str()), c.result);
        if (c.msg) {
            EXPECT_EQ(dbl_count(c.msg), 1);
        } else {
            EXPECT_TRUE(dbl_msgs.empty());
        }
        if (c.result == 0 && !c.name.empty()) {
            // Reading starts right behind the 94 header bytes, for the accepted older version 301
            // as well.
            EXPECT_EQ(mfile_in_offset(), 94);
        }
        mfile_close_in();
    }
}

/* The shared record walk on every truncation of a good file and on a corpus
** of damaged files: exactly 2 x words bytes per record, a cut record refused
** with the file name and its offset, no stray read. */
TEST(MotionFile, RecordWalkTruncatedAndDamaged)
{
    dbl_reset();
    ASSERT_EQ(mfile_create(path("walk").c_str(), "wb"), 1);
    vec3 p = {1, 2, 3};
    for (int i = 0; i < 5; i++)
        mfile_emit(1, &p, nullptr, nullptr, 0);
    mfile_put_text("hello");
    mfile_put_rec(220, nullptr, 0);
    mfile_close();
    std::vector<uint8_t> b = mr_bytes(path("walk.inc"));
    mr_file m = mr_read(path("walk.inc"));
    // ends[i] is the offset of record i, and the last entry is the file's length. Here it runs 94,
    // 286, then 300 to 356 in steps of 14 for the moves, 364 after the text and 366 after the bare
    // 220.
    std::vector<size_t> ends = {94};
    for (const mr_rec &r : m.recs)
        ends.push_back(ends.back() + 2 + 2 * r.words);
    // Takes every length from the header alone to the whole file, so a cut falls inside each
    // record head and at each data byte.
    for (size_t len = 94; len <= b.size(); len++) {
        SCOPED_TRACE(len);
        write_raw(path("cut.inc"), std::vector<uint8_t>(b.begin(), b.begin() + (long)len));
        dbl_reset();
        ASSERT_EQ(mfile_open(path("cut").c_str()), 0);
        mrec_in r;
        int got = 0, res;
        while ((res = mfile_read_rec(&r)) == 1) {
            EXPECT_EQ(r.offset, (int64_t)ends[got]);
            got++;
        }
        // A file that stops between two records is a normal end (0); one that stops inside a
        // record is an error (-1).
        bool on_boundary = std::find(ends.begin(), ends.end(), len) != ends.end();
        EXPECT_EQ(res, on_boundary ? 0 : -1);
        if (!on_boundary) {
            ASSERT_EQ(dbl_count(1290), 1);
            // After got whole records the cut one starts at ends[got]. With 301 bytes, the block
            // and one move are read and the message must name 300.
            EXPECT_NE(dbl_msgs[0].text.find("@" + std::to_string(ends[got])), std::string::npos);
        }
        mfile_close_in();
    }
    /* damaged: random bytes over the records; the walk ends and consumes
    ** what the words say */
    std::mt19937 rng(3);
    // The damage starts at byte 94, so the header stays good and the open must succeed each time.
    // Every third file is also cut at a random length.
    for (int k = 0; k < 300; k++) {
        std::vector<uint8_t> d = b;
        int hits = 1 + (int)(rng() % 6);
        for (int h = 0; h < hits; h++)
            d[94 + rng() % (d.size() - 94)] = (uint8_t)rng();
        if (k % 3 == 0)
            d.resize(94 + rng() % (d.size() - 94));
        write_raw(path("bad.inc"), d);
        dbl_reset();
        ASSERT_EQ(mfile_open(path("bad").c_str()), 0);
        mrec_in r;
        int64_t at = 94;
        int res, guard = 0;
        // The guard turns a walk that makes no progress into a failed check instead of a test that
        // hangs.
        while ((res = mfile_read_rec(&r)) == 1 && guard++ < 10000) {
            /* a gap is records left out for values out of range, reported */
            if (r.offset != at) {
                ASSERT_GT(r.offset, at);
                ASSERT_EQ(dbl_count(2102), 1);
            }
            // Where the next record must start if nothing is left out, and also the end of this
            // one, which may not pass the end of the file.
            at = r.offset + 2 + 2 * r.words;
            ASSERT_LE(at, (int64_t)d.size());
            // A negative minimum means there is none to hold for this code; random bytes produce
            // such codes too.
            int mw = mrec_min_words(r.code);
            if (mw >= 0) {
                ASSERT_GE(r.words, mw);
            }
        }
        ASSERT_LT(guard, 10000);
        mfile_close_in();
    }
}

/* Moves and arcs holding NaN, infinity, a value beyond 1e12 or a negative
** radius are left out of the walk, the first of a file reported with its
** offset; the records around them are read as written. */
TEST(MotionFile, RecordsWithValuesOutOfRangeAreLeftOut)
{
    const float nan = std::nanf(""), inf = HUGE_VALF;
    struct {
        uint8_t code;
        std::vector<float> v;
        bool kept;
    } recs[] = {
        {0, {0, 0, 1}, true},
        {1, {nan, 0, 0}, false},
        {1, {1, inf, 0}, false},
        {1, {1, 2e12f, 0}, false},
        {3, {0, 0, 0, 0, 0, 1, 1, 0, 0, -1}, false},
        {3, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1}, true},
        {1, {2, 2, 0}, true},
        {1, {-nan, 0, 0}, false},
    };
    dbl_reset();
    ASSERT_EQ(mfile_create(path("vals").c_str(), "wb"), 1);
    std::vector<int64_t> kept;
    // The offset behind the block; the read loop uses it to pass over the block record, which is
    // not in the table.
    int64_t first = mfile_offset(), bad = -1;
    for (const auto &r : recs) {
        int64_t at = mfile_offset();
        // The writer takes these values without complaint and returns 0; leaving them out is the
        // reader's work.
        ASSERT_EQ(mfile_put_rec(r.code, r.v.data(), (int)(4 * r.v.size())), 0);
        if (r.kept)
            kept.push_back(at);
        else if (bad < 0)
            bad = at;
    }
    mfile_close();
    // Cleared between writing and reading, so the messages counted below come from the walk alone.
    dbl_reset();
    ASSERT_EQ(mfile_open(path("vals").c_str()), 0);
    mrec_in r;
    std::vector<int64_t> read;
    while (mfile_read_rec(&r) == 1)
        if (r.offset >= first)
            read.push_back(r.offset);
    mfile_close_in();
    EXPECT_EQ(read, kept);
    // Five records are left out but one message is given, naming the first: offset 300, behind the
    // 14-byte move at 286.
    ASSERT_EQ(dbl_count(2102), 1);
    EXPECT_NE(dbl_msgs[0].text.find("@" + std::to_string(bad)), std::string::npos);
}

// Kept outside the hook because it is a plain function pointer and can carry no state. Both are
// set anew before each run.
int fail_at, calls;
// Writes, syncs and renames share one count, so stepping fail_at moves the failure through the
// whole save. A result other than 0 is the error the operation fails with; other operations pass
// uncounted.
int fail_nth_write(int, const char *what)
{
    if (std::strcmp(what, "write") != 0 && std::strcmp(what, "fsync") != 0 && std::strcmp(what, "rename") != 0)
        return 0;
    return ++calls == fail_at ? 28 /* ENOSPC */ : 0;
}

// The dot after "keep.inc" matters: it matches names with something added, but not the finished
// file itself.
int leftover_temporaries()
{
    int n = 0;
    DIR *d = opendir(tmpdir().c_str());
    while (dirent *e = readdir(d))
        n += std::strstr(e->d_name, "keep.inc.") != nullptr;
    closedir(d);
    return n;
}

void write_big(const char *name, int moves)
{
    mfile_create(path(name).c_str(), "wb");
    vec3 p = {0, 0, 0};
    // A failed write closes the output, and the loop then stops instead of emitting into a file
    // that is gone. The results are left to the callers, which judge by the file and the messages.
    for (int i = 0; i < moves && mfile_is_open(); i++) {
        p.x = i;
        mfile_emit(1, &p, nullptr, nullptr, 0);
    }
    mfile_close();
}

/* A failure at the n-th write (disk full), at the sync or at the rename
** keeps the old file whole and leaves no temporary. */
TEST(MotionFile, FailedWriteKeepsOldFile)
{
    dbl_reset();
    write_big("keep", 10);
    std::vector<uint8_t> old = mr_bytes(path("keep.inc"));
    // Ten moves of 2 + 12 bytes behind the 286 of an empty file.
    ASSERT_EQ(old.size(), 286u + 10 * 14);
    for (int n = 1; n <= 6; n++) {
        SCOPED_TRACE(n);
        dbl_reset();
        fail_at = n;
        calls = 0;
        plat_io_fault_set(fail_nth_write);
        // About 280,000 bytes. The save must reach at least six counted operations, or the last
        // rounds would succeed and replace the old file.
        write_big("keep", 20000);   /* several buffer flushes */
        // Taken out before the checks, so that no later file operation meets the fault.
        plat_io_fault_set(nullptr);
        EXPECT_EQ(mr_bytes(path("keep.inc")), old);
        EXPECT_EQ(dbl_count(591), 1);
        EXPECT_EQ(leftover_temporaries(), 0);
    }
}

/* Killed at the n-th write: the old file is still whole. */
TEST(MotionFile, KilledWriteKeepsOldFile)
{
    dbl_reset();
    write_big("kill", 10);
    std::vector<uint8_t> old = mr_bytes(path("kill.inc"));
    for (int n = 1; n <= 3; n++) {
        pid_t pid = fork();
        // The child leaves through _exit on every path, so it never returns into the test runner
        // or runs the parent's exit handlers and stdio flushes a second time.
        if (pid == 0) {
            fail_at = n;
            calls = 0;
            plat_io_fault_set([](int, const char *what) {
                if (std::strcmp(what, "write") == 0 && ++calls == fail_at)
                    _exit(9);
                return 0;
            });
            write_big("kill", 20000);
            // Reached if there were fewer than n writes. The parent expects status 9, so a run
            // that was not killed fails the test instead of passing unnoticed.
            _exit(0);
        }
        int st;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 9);
        EXPECT_EQ(mr_bytes(path("kill.inc")), old);
    }
}

TEST(MotionFile, HeaderUpgradeMovesName)
{
    std::vector<uint8_t> h = header(59111, 301);
    // Nine bytes are the eight letters and the closing zero. The name sits at offset 24 in version
    // 301 and must be found at 56 after the upgrade.
    std::memcpy(h.data() + 24, "PARTNAME", 9);
    write_raw(path("old301.inc"), h);
    int fd = open(path("old301.inc").c_str(), O_RDWR);
    ASSERT_EQ(mfile_hdr_upgrade(fd), 0);
    close(fd);
    std::vector<uint8_t> b = mr_bytes(path("old301.inc"));
    EXPECT_EQ(mr_u16(b, 2), 302);
    EXPECT_STREQ((const char *)b.data() + 56, "PARTNAME");
}

/* The part's name in the header, which the posted program is named by: a
** design saved or opened under a file name is called by it, not by a new
** design's "untitled"; a name of the design's own stays; a new design
** without a file stays "untitled". At most 36 characters and a zero. */
TEST(MotionFile, PartNameOfTheSavedDesign)
{
    // Four characters over the limit of 36, so the last case shows the cut.
    const std::string long_name(40, 'n');
    struct {
        const char *slot, *design;
        std::string want;
    } cases[] = {
        /* 0 */ {"", "untitled", "untitled"},
        /* 1 */ {"/work/parts/", "untitled", "untitled"},
        /* 2 */ {"/work/parts/capplate_mm.dsn", "untitled", "capplate_mm"},
        /* 3 */ {"/work/parts/cap.v2.dsn", "untitled", "cap.v2"},
        /* 4 */ {"/work/parts/cap.dsn", "BRACKET-7", "BRACKET-7"},
        /* 5 */ {"/work/parts/cap.dsn", "", "cap"},
        /* 6 */ {nullptr, "untitled", std::string(36, 'n')},
    };
    /* the design's store lives in a child: the other tests run without one */
    int fds[2];
    // The child sends the 38 name bytes of each case through this pipe, and the checks run in the
    // parent, where a failure is reported by the test runner.
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        cfg_settings()->data_kb = 1024;
        cfg_settings()->disp_kb = 256;
        cfg_settings()->disp_page_kb = 16;
        // The exit codes 2 to 5 tell which step failed; the parent prints the wait status.
        if (db_open() != 0)
            _exit(2);
        path_slot *ps = path_slot_get(SLOT_DSN);
        for (const auto &c : cases) {
            std::string slot = c.slot ? c.slot : "/work/parts/" + long_name + ".dsn";
            std::snprintf(ps->path, sizeof ps->path, "%s", slot.c_str());
            // Each case starts from a fresh design header, so no name is carried over from the
            // case before.
            db_header_new();
            db_reset_end(94);
            char *h = static_cast<char *>(parr_at(db_store(), 0, 94));
            if (!h)
                _exit(3);
            // Bytes 56 to 93 are cleared first: a short name would otherwise keep the tail of the
            // "untitled" that was there.
            std::memset(h + 56, 0, 38);
            std::memcpy(h + 56, c.design, std::strlen(c.design));
            if (mfile_create(path("named").c_str(), "wb") != 1 || mfile_close() != 0)
                _exit(4);
            std::vector<uint8_t> b = mr_bytes(path("named.inc"));
            /* the header's bytes 56 to 93 as they are */
            if (b.size() != 286 || write(fds[1], b.data() + 56, 38) != 38)
                _exit(5);
        }
        _exit(0);
    }
    // The parent has to close its own copy of the write end, or the read loop would never see the
    // end of the data after the child has gone.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(fds[0]);
    int st;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    // 38 bytes for each of the seven cases, 266 in all; less means that the child stopped early.
    ASSERT_EQ(got.size(), 38 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        std::string name = got.substr(38 * i, 38);
        EXPECT_EQ(std::string(name.c_str()), cases[i].want);
        // Everything behind the name must be zero up to the end of the header, even when a longer
        // name was cut.
        for (size_t k = cases[i].want.size(); k < 38; k++)
            EXPECT_EQ(name[k], 0) << k;      /* byte 92 among them */
    }
}

}  // namespace
