/*
** replay_test.cpp -- replaying stored motion files: what the tool display is
** asked to draw, the height range, the stops, damaged and odd-length
** records; joining files byte for byte.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "doubles.h"
#include "mfile_fix.h"
#include "mread.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"

namespace {

// Builds small motion files in memory, saves them to a temporary directory and runs the replay and
// join functions on them. The doubles record draw calls and messages, which the tests compare with
// the expected counts, sweeps and heights. Those records, the height range and the tool guard are
// global, so a test has to reset what it relies on before each run. The directory is made on the
// first call and shared by the tests, which overwrite their files from case to case.
std::string dir()
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_replay_XXXXXX";
        d = mkdtemp(t);
    }
    return d;
}
std::string at(const char *name) { return dir() + "/" + name; }

struct replay_case {
    const char *what;
    mf_bytes    file;
    uint32_t    mode;
    int         result;
    // Compared exactly, which works because the heights in the table are small whole numbers that
    // a float holds without rounding.
    double      zmax, zmin;    /* -DBL_MAX, DBL_MAX: empty */
    int         draws;         /* tool display calls */
    int         err;           /* message expected, or 0 */
};

// Each row is one file and one replay. In row 1 the rapid to height 5 counts only once a feed
// leaves it, giving 5 to -2; in row 0 no feed follows, so the range stays empty. In row 7 the last
// record promises 6 words, 12 bytes, but has 2, so the replay fails after one draw and keeps the
// range 2 to 2.
TEST(Replay, RecordsRangesAndStops)
{
    const double E1 = -DBL_MAX, E2 = DBL_MAX;
    std::vector<replay_case> cases = {
        /* 0 */ {"rapids only leave the range empty",
                 mf_bytes().rec(0, {1, 2, 3}).rec(0, {4, 5, 6}), 0, 0, E1, E2, 2, 0},
        /* 1 */ {"first feed after a rapid takes the rapid's height",
                 mf_bytes().rec(0, {0, 0, 5}).rec(1, {1, 0, 1}).rec(1, {2, 0, -2}).raw({255}),
                 0, 0, 5, -2, 3, 0},
        /* 2 */ {"multi-axis move stops under 0x4",
                 mf_bytes().rec(1, {0, 0, 1}).rec(101, {1, 0, 0, 0, 0, 1}).rec(1, {0, 0, 9}),
                 MFILE_PLAY_STOP_MULTI, 4, 1, 1, 1, 0},
        /* 3 */ {"multi-axis move drawn without 0x4",
                 mf_bytes().rec(100, {0, 0, 3, 0, 1, 0}).rec(101, {1, 0, 0, 0, 0, 1}),
                 0, 0, 3, 0, 2, 0},
        /* 4 */ {"207 stops under 0x4", mf_bytes().rec(207, {}, 26).rec(1, {0, 0, 1}),
                 MFILE_PLAY_STOP_MULTI, 4, E1, E2, 0, 0},
        /* 5 */ {"200 and 202 with payload are read on by their word count",
                 mf_bytes().rec(200, {7, 7, 7}).rec(202, {1}).rec(1, {0, 0, -1}), 0, 0, -1, -1, 1, 0},
        /* 6 */ {"records after the stop code are not played",
                 mf_bytes().rec(1, {0, 0, 2}).raw({255}).rec(1, {0, 0, -50}), 0, 0, 2, 2, 1, 0},
        /* 7 */ {"a cut record ends the replay as damaged",
                 mf_bytes().rec(1, {0, 0, 2}).raw({1, 6, 0, 0}), 0, -1, 2, 2, 1, 1290},
        /* 8 */ {"a count too small for its code is refused",
                 mf_bytes().rec(1, {0, 0, 2}).rec(206, {1, 2}), 0, -1, 2, 2, 1, 1290},
        /* 9 */ {"holes and cycles drawn, heights of the hole point",
                 mf_bytes().rec(0, {0, 0, 10}).rec(81, {}, 17).rec(82, {1, 1, 0, 4}).rec(80, {}),
                 0, 0, 10, 0, 2, 0},   /* the rapid, the hole as its cycle; 81 sets the cycle */
        /* 10 */ {"unknown codes are skipped by their count",
                  mf_bytes().rec(150, {9, 9}).rec(5, {1}).rec(11, {0, 0, 7}), 0, 0, 7, 7, 1, 0},
        /* 11 */ {"bad magic is not a motion file", mf_bytes(1234).rec(1, {0, 0, 1}), 0, -1, E1, E2, 0, 256},
        /* 12 */ {"old version without block record plays",
                  mf_bytes(59111, 301, false).rec(1, {0, 0, 4}), 0, 0, 4, 4, 1, 0},
        /* 13 */ {"unknown version refused", mf_bytes(59111, 299).rec(1, {0, 0, 1}), 0, -1, E1, E2, 0, 674},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        replay_case &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        dbl_reset();
        mfile_zrange_reset();
        std::string p = at("r.inc");
        c.file.save(p);
        EXPECT_EQ(mfile_replay(p.c_str(), c.mode), c.result);
        EXPECT_EQ(mfile_zrange_max(), c.zmax);
        EXPECT_EQ(mfile_zrange_min(), c.zmin);
        EXPECT_EQ((int)dbl_draws.size(), c.draws);
        // A row with a message number wants that message exactly once; a row with 0 wants silence.
        // The streamed dbl_msgs[0] is evaluated only when the check fails, so an empty list is not
        // indexed.
        if (c.err)
            EXPECT_EQ(dbl_count(c.err), 1);
        else
            EXPECT_TRUE(dbl_msgs.empty()) << dbl_msgs[0].n;
    }
}

/* Arcs start where the previous record ended: the sweep and the rise come
** from the stored centre, normal and end, by the sense of the code. */
TEST(Replay, ArcsFromTheirStart)
{
    // The rapid puts the start at (1, 0, 0) and the centre is the origin. Ending at (0, 1, 0),
    // code 3 turns a quarter, +90 degrees, while code 2 goes the long way round, -270. Turning the
    // normal over makes code 3 take the long way too, still with a positive sweep. In row 3 start
    // and end agree in x and y, which means a full turn and not none.
    struct {
        int    code;
        double nz, ex, ey, ez;
        double sweep, rise;
    } cases[] = {
        /* 0 */ {3, 1, 0, 1, 0, M_PI / 2, 0},
        /* 1 */ {2, 1, 0, 1, 0, -3 * M_PI / 2, 0},
        /* 2 */ {3, -1, 0, 1, 0, 3 * M_PI / 2, 0},
        /* 3 */ {13, 1, 1, 0, -2, 2 * M_PI, -2},       /* a full helical turn */
        /* 4 */ {12, 1, -1, 0, 0, -M_PI, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(i);
        dbl_reset();
        mf_bytes f;
        // Payload order is centre, normal, end and radius.
        f.rec(0, {1, 0, 0}).rec(c.code, {0, 0, 0, 0, 0, c.nz, c.ex, c.ey, c.ez, 1});
        f.save(at("a.inc"));
        ASSERT_EQ(mfile_replay(at("a.inc").c_str(), 0), 0);
        // Draw 0 is the rapid and draw 1 the arc; the assert keeps the index below in bounds.
        ASSERT_EQ(dbl_draws.size(), 2u);
        EXPECT_EQ(dbl_draws[1].code, -1);
        EXPECT_NEAR(dbl_draws[1].sweep, c.sweep, 1e-6);
        EXPECT_NEAR(dbl_draws[1].rise, c.rise, 1e-6);
        // The arc starts at height 0, so the lower of 0 and its end is the minimum. Row 4 wants 0
        // right after row 3 reached -2, so no height may carry over between runs.
        EXPECT_EQ(mfile_zrange_min(), std::min(0.0, c.ez));
    }
}

TEST(Replay, ToolGuardTakesFirstToolOnly)
{
    for (uint32_t guard : {0u, 1u}) {
        dbl_reset();
        mfile_tool_guard = guard;
        mf_bytes f;
        f.rec(7, {0, 1, 0, 0}, 1).rec(1, {0, 0, 0}).rec(7, {0, 2, 0, 0}, 1).rec(7, {0, 3, 0, 0}, 1);
        f.save(at("t.inc"));
        EXPECT_EQ(mfile_replay(at("t.inc").c_str(), 0), 0);
        EXPECT_EQ(dbl_count(396), guard ? 2 : 0);
        // Zero leaves the guard off. Otherwise it counts tool records: from 1, three tools bring
        // it to 4, and the second and third each raise message 396 without failing the replay.
        EXPECT_EQ(mfile_tool_guard, guard ? 4u : 0u);
        // The guard is a global, so it is cleared for the tests that follow.
        mfile_tool_guard = 0;
    }
}

/* Joining: one header and one block record, then every input's records in
** order, their own block records and stop codes left out. */
TEST(Join, ThreeFilesByteForByte)
{
    dbl_reset();
    std::vector<mf_bytes> in = {
        mf_bytes().rec(0, {0, 0, 5}).rec(1, {1, 2, 3}).rec(210, {}, 3),
        mf_bytes(59111, 301, false).rec(200, {1}).rec(1, {4, 5, 6}).raw({255}),
        mf_bytes().rec(3, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1}).rec(220, {}),
    };
    std::string out = at("joined.inc");
    FILE *o = std::fopen(out.c_str(), "wb");
    ASSERT_NE(o, nullptr);
    std::vector<uint8_t> want;
    for (size_t i = 0; i < in.size(); i++) {
        std::string p = at(std::string("j").append(std::to_string(i)).c_str());
        in[i].save(p);
        int fd = plat_open(p.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        // Only the first input writes its header, but the call is made for each one: the rest is
        // read from the same descriptor and has to start after the header.
        ASSERT_EQ(mfile_copy_header(i == 0, fd, o), 0);
        ASSERT_EQ(mfile_copy_rest(fd, o), 0);
        plat_close(fd);
        std::vector<uint8_t> body = in[i].body();
        // back() on an empty vector is undefined, hence the first test. Only the last byte is
        // looked at, so no input here may end in a payload byte of 255.
        if (!body.empty() && body.back() == 255)
            body.pop_back();
        want.insert(want.end(), body.begin(), body.end());
    }
    // Closing flushes the buffered output; reading the file back earlier could miss its tail.
    std::fclose(o);
    std::vector<uint8_t> got = mr_bytes(out);
    // The block record takes 192 bytes: code, count and 95 words of two bytes. Its zero payload
    // therefore fills bytes 96 to 285, and the joined records start at 286.
    ASSERT_EQ(got.size(), 94 + 192 + want.size());
    EXPECT_EQ(mr_u16(got, 0), 59111);
    EXPECT_EQ(mr_u16(got, 2), 302);
    EXPECT_EQ(std::string((char *)got.data() + 56), "FIXTURE");     /* the input's name */
    EXPECT_EQ(got[94], 221);
    EXPECT_EQ(got[95], 95);
    for (int i = 96; i < 286; i++)
        ASSERT_EQ(got[i], 0);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 286, got.end()), want);
    EXPECT_TRUE(dbl_msgs.empty());
    mfile_zrange_reset();
    EXPECT_EQ(mfile_replay(out.c_str(), 0), 0);
    // The maximum 6 comes from the second input and the minimum 0 from the arc in the third. Had
    // the second input's stop code been copied, the replay would end there with a minimum of 3.
    EXPECT_EQ(mfile_zrange_min(), 0);
    EXPECT_EQ(mfile_zrange_max(), 6);
}

TEST(Join, RefusedInputs)
{
    struct {
        const char *what;
        mf_bytes    file;
        // Joining reports by its own numbers: a bad magic is 50 here but 256 in a replay. Where
        // header is -1, rest is not looked at.
        int         header, rest, err;
    } cases[] = {
        /* 0 */ {"bad magic", mf_bytes(4711), -1, 0, 50},
        /* 1 */ {"unknown version", mf_bytes(59111, 400), -1, 0, 27},
        /* 2 */ {"cut record", mf_bytes().rec(1, {1, 2, 3}).raw({1, 6, 0}), 0, -1, 193},
        /* 3 */ {"count byte missing", mf_bytes().raw({1}), 0, -1, 193},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(c.what);
        dbl_reset();
        std::string p = at("bad.inc");
        c.file.save(p);
        FILE *o = std::fopen(at("bad_out.inc").c_str(), "wb");
        int fd = plat_open(p.c_str(), O_RDONLY, 0);
        EXPECT_EQ(mfile_copy_header(1, fd, o), c.header);
        // After a refused header the records are not copied, so the single message expected below
        // comes from the header call alone.
        if (c.header == 0) {
            EXPECT_EQ(mfile_copy_rest(fd, o), c.rest);
        }
        plat_close(fd);
        std::fclose(o);
        EXPECT_EQ(dbl_count(c.err), 1);
    }
}

}  // namespace
