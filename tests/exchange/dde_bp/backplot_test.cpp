/*
** backplot_test.cpp -- the incremental back-plot in the program brought up
** headless in this process: a streamed sequence of moves is written to a
** motion file, read back here by a reader of the file's layout (header,
** block record, tool records, one record per accepted move with its code and
** f32 values) and drawn where the view puts each move; names that would
** reach outside the motion-file directory or replace what is not a motion
** file are refused and change nothing.
*/
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/view.h"
#include "exchange/dde.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "exchange/motion_read.h"
#include "program_view.h"
#include "toolpath/mfile.h"

namespace {
std::vector<int> errors;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return 0;
}

namespace {

constexpr int W = 1024, H = 768;

std::string scratch()
{
    std::string base = testing::TempDir() + "qxbp_XXXXXX";
    std::vector<char> b(base.begin(), base.end());
    b.push_back('\0');
    return mkdtemp(b.data()) ? std::string(b.data()) : std::string();
}

std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

/* The screen point of a world point, and whether the pixels there differ
   from before. */
struct probe {
    vec3     p;
    uint32_t before;
    int      x, y;
};

probe look(double x, double y, double z)
{
    probe r = {{x, y, z}, 0, 0, 0};
    double s[2];
    view_oracle(r.p, s);
    r.x = static_cast<int>(std::lround(s[0]));
    r.y = static_cast<int>(std::lround(s[1]));
    r.before = fb_pixel(r.x, r.y);
    return r;
}

bool drawn(const probe &r)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (fb_pixel(r.x + dx, r.y + dy) != r.before)
                return true;
    return false;
}

struct program : testing::Test {
    static void SetUpTestSuite() { ASSERT_EQ(program_up(W, H), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
};

}  // namespace

TEST_F(program, AStreamedSequenceIsWrittenAndDrawnMoveByMove)
{
    std::string dir = scratch();
    ASSERT_FALSE(dir.empty());
    snprintf(path_slot_get(SLOT_INC)->path, sizeof path_slot_get(SLOT_INC)->path, "%s", dir.c_str());
    bp_state_set(1);     /* the mode is open, as main-menu result 100 leaves it */
    EXPECT_EQ(dde_execute("[IncLine(1 0 0)]").failed, 1) << "a move before the file is ignored";
    dde_tally t = dde_execute("[IncFilename(\"BP_ONE\")][IncFilename(\"other\")]");
    EXPECT_EQ(t.ran, 1);
    EXPECT_EQ(t.failed, 1) << "a second file name while one is open is ignored";
    EXPECT_EQ(bp_state_get(), 2);
    EXPECT_TRUE(mfile_is_open());
    /* the first arc starts at the origin: centre (0 0.5 0), half a turn to (0 1 0) */
    EXPECT_EQ(dde_execute("[IncArcCCW(0 0.5 0 0 0 1 0 1 0 0.5)][IncRapid(0 1 0.5)]").ran, 2);
    EXPECT_EQ(dde_execute("[IncToolRef(0 1)]").ran, 1);
    EXPECT_EQ(bp_state_get(), 3);

    probe line1 = look(0.75, 1, 0), line2 = look(1.5, 1.75, 0),
          cw = look(1.5 - 0.5 * std::sqrt(0.5), 3 + 0.5 * std::sqrt(0.5), 0), ccw = look(2.5, 3.5, 0);
    EXPECT_EQ(dde_execute("[IncPlunge(0 1 0)][IncLine(1.5 1 0)][IncLine(1.5 2.5 0)]").ran, 3);
    /* clockwise from below the centre round to its right: three quarters */
    EXPECT_EQ(dde_execute("[IncArcCW(1.5 3 0 0 0 1 2 3 0 0.5)]").ran, 1);
    EXPECT_EQ(dde_execute("[IncArcCCW(2 3.5 0 0 0 1 2 4 0 0.5)]").ran, 1);
    /* a value the file's f32 cannot hold is refused, not written */
    EXPECT_EQ(dde_execute("[IncLine(1e300 0 0)]").failed, 1);
    /* an arc whose start lies on its centre has no start direction */
    EXPECT_EQ(dde_execute("[IncArcCW(2 4 0 0 0 1 2.5 4 0 0.5)]").failed, 1);
    EXPECT_TRUE(drawn(line1));
    EXPECT_TRUE(drawn(line2));
    EXPECT_TRUE(drawn(cw)) << "the clockwise arc's middle, left above its centre";
    EXPECT_TRUE(drawn(ccw));
    mkdir("exchange_backplot", 0755);
    EXPECT_EQ(plat_screenshot("exchange_backplot/streamed.png"), 0);

    dde_execute("[IncBackplot(0)]");
    EXPECT_EQ(bp_state_get(), 0);
    EXPECT_FALSE(mfile_is_open());
    EXPECT_EQ(dde_execute("[IncLine(9 9 9)]").failed, 1) << "after the stop moves are ignored";
    struct stat st;
    EXPECT_NE(stat((dir + "/other.inc").c_str(), &st), 0);

    std::vector<motion_rec> recs;
    std::string why;
    ASSERT_TRUE(read_motion(dir + "/bp_one.inc", &recs, &why)) << why;
    /* the moves in order; tool and plane records between them */
    std::vector<motion_rec> moves;
    bool tool = false;
    for (const motion_rec &r : recs) {
        if (r.code == MREC_TOOL)
            tool = true;
        if (r.code <= 3 || r.code == 11)
            moves.push_back(r);
    }
    EXPECT_TRUE(tool) << "the tool reference writes a tool record";
    struct want {
        uint8_t            code;
        std::vector<float> f;
    } wants[] = {
        {3, {0, 0.5, 0, 0, 0, 1, 0, 1, 0, 0.5}},
        {0, {0, 1, 0.5}},
        {11, {0, 1, 0}},
        {1, {1.5, 1, 0}},
        {1, {1.5, 2.5, 0}},
        {2, {1.5, 3, 0, 0, 0, 1, 2, 3, 0, 0.5}},
        {3, {2, 3.5, 0, 0, 0, 1, 2, 4, 0, 0.5}},
    };
    ASSERT_EQ(moves.size(), std::size(wants));
    for (size_t i = 0; i < moves.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(moves[i].code, wants[i].code);
        ASSERT_EQ(moves[i].f.size(), wants[i].f.size());
        for (size_t k = 0; k < wants[i].f.size(); k++)
            EXPECT_NEAR(moves[i].f[k], wants[i].f[k], 1e-5) << k;
    }
    /* the tool record comes after the rapid, before the plunge */
    size_t tool_at = 0, rapid_at = 0, plunge_at = 0;
    for (size_t i = 0; i < recs.size(); i++) {
        if (recs[i].code == MREC_TOOL && !tool_at)
            tool_at = i;
        if (recs[i].code == 0 && !rapid_at)
            rapid_at = i;
        if (recs[i].code == 11 && !plunge_at)
            plunge_at = i;
    }
    EXPECT_LT(rapid_at, tool_at);
    EXPECT_LT(tool_at, plunge_at);
}

TEST_F(program, NamesOutsideTheDirectoryAndFilesThatAreNoMotionFilesAreRefused)
{
    std::string top = scratch();
    ASSERT_FALSE(top.empty());
    std::string dir = top + "/inc";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    snprintf(path_slot_get(SLOT_INC)->path, sizeof path_slot_get(SLOT_INC)->path, "%s", dir.c_str());
    /* what lies around: a text file, a link out of the directory, a FIFO */
    {
        FILE *f = fopen((dir + "/plain.inc").c_str(), "w");
        fputs("hello", f);
        fclose(f);
        f = fopen((top + "/outside.txt").c_str(), "w");
        fputs("keep", f);
        fclose(f);
    }
    ASSERT_EQ(symlink((top + "/outside.txt").c_str(), (dir + "/link.inc").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.inc").c_str(), 0600), 0);
    std::set<std::string> top_before = listing(top), dir_before = listing(dir);

    struct {
        const char *text;
        int         message;
    } cases[] = {
        {"[IncFilename(\"..\")]", 1950},
        {"[IncFilename(\"../x\")]", 1950},     /* the scan stops at "/": ".." */
        {"[IncFilename(\"a:b\")]", 1950},
        {"[IncFilename(\"x\\y\")]", 1950},
        {"[IncFilename(\".\")]", 1950},
        {"[IncFilename(\"a..b\")]", 1950},
        {"[IncFilename(\"plain\")]", 1951},
        {"[IncFilename(\"link\")]", 1951},
        {"[IncFilename(\"fifo\")]", 1951},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        errors.clear();
        bp_state_set(1);
        EXPECT_EQ(dde_execute(c.text).failed, 1);
        EXPECT_EQ(bp_state_get(), 1) << "a refused name leaves the mode waiting for another";
        EXPECT_EQ(errors, std::vector<int>{c.message});
        EXPECT_FALSE(mfile_is_open());
    }
    bp_end();
    EXPECT_EQ(listing(top), top_before);
    EXPECT_EQ(listing(dir), dir_before);
    char buf[16] = {};
    FILE *f = fopen((dir + "/plain.inc").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, f), 5u);
    fclose(f);
    EXPECT_STREQ(buf, "hello");
    f = fopen((top + "/outside.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, f), 4u);
    fclose(f);
    EXPECT_EQ(std::string(buf, 4), "keep");

    /* a motion file of an earlier back-plot is replaced */
    bp_state_set(1);
    EXPECT_EQ(dde_execute("[IncFilename(\"again\")][IncLine(1 1 0)][IncBackplot(0)]").ran, 3);
    bp_state_set(1);
    errors.clear();
    EXPECT_EQ(dde_execute("[IncFilename(\"again.inc\")][IncBackplot(0)]").ran, 2);
    EXPECT_TRUE(errors.empty());
    std::vector<motion_rec> recs;
    std::string why;
    ASSERT_TRUE(read_motion(dir + "/again.inc", &recs, &why)) << why;
    for (const motion_rec &r : recs)
        EXPECT_NE(r.code, MREC_FEED) << "the new file holds no move of the old one";
}
