/*
** qxpost_test.cpp -- the sample post-processor run as a program: a fixture
** of every record it carries out, compared line by line with the expected
** program and read back by a G-code reader of this test; its refusals.
*/
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/mfile_fix.h"
#include "env.h"
#include "every_fix.h"
#include "toolpath/rs274_run.h"

namespace {

std::string bin(const char *name)
{
    const char *d = std::getenv("QX_BIN_DIR");
    return std::string(d ? d : QX_BIN_DIR) + "/" + name;
}

/* Runs the post; its exit status, -1 when it did not exit normally. */
int post(const std::vector<std::string> &args, std::string *err = nullptr)
{
    std::string cmd = "'";
    cmd += bin("qxpost");
    cmd += "'";
    for (const std::string &a : args) {
        cmd += " '";
        cmd += a;
        cmd += "'";
    }
    /* per process: the test programs run in parallel */
    std::string err_file = "/tmp/qx_post_err." + std::to_string(getpid());
    cmd += " 2>";
    cmd += err ? err_file : std::string("/dev/null");
    int st = std::system(cmd.c_str());
    if (err)
        *err = slurp(err_file);
    std::remove(err_file.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/* ---- a G-code reader of the test's own ---- */
struct gpos {
    double x, y, z;
};
struct gmove {
    int    g;          /* 0, 1, 2, 3, or the cycle number */
    gpos   end;
    gpos   centre;     /* arcs */
};

std::vector<gmove> read_gcode(const std::string &text)
{
    std::vector<gmove> out;
    std::istringstream in(text);
    std::string line;
    gpos p = {0, 0, 0};
    int plane = 17;
    while (std::getline(in, line)) {
        size_t paren = line.find('(');
        if (paren != std::string::npos)
            line.erase(paren);
        std::map<char, double> w;
        std::vector<int> gs;
        std::istringstream ws(line);
        std::string word;
        while (ws >> word) {
            char k = word[0];
            double v = std::atof(word.c_str() + 1);
            if (k == 'G')
                gs.push_back((int)v);
            else
                w[k] = v;
        }
        int motion = -1;
        for (int g : gs) {
            if (g == 17 || g == 18 || g == 19)
                plane = g;
            if (g <= 3 || (g >= 73 && g <= 89 && g != 80))
                motion = g;
        }
        if (motion < 0)
            continue;
        gpos e = {w.count('X') ? w['X'] : p.x, w.count('Y') ? w['Y'] : p.y, w.count('Z') ? w['Z'] : p.z};
        gmove m = {motion, e, {0, 0, 0}};
        if (motion == 2 || motion == 3) {
            m.centre = {p.x + w['I'], p.y + w['J'], p.z + w['K']};
            if (plane == 17)
                m.centre.z = p.z;
            if (plane == 18)
                m.centre.y = p.y;
            if (plane == 19)
                m.centre.x = p.x;
        }
        out.push_back(m);
        if (motion <= 3)
            p = e;
        else
            p = {e.x, e.y, w.count('R') ? w['R'] : p.z};       /* back at the R plane */
    }
    return out;
}

TEST(SamplePost, EveryRecordAsExpected)
{
    std::string d = scratch();
    mf_bytes f = every_record();
    f.save(d + "/every.inc");
    std::string err;
    ASSERT_EQ(post({d + "/every.inc", d + "/every.nc"}, &err), 0) << err;
    std::string got = slurp(d + "/every.nc");
    std::string want = slurp(std::string(std::getenv("QX_SOURCE_DIR") ? std::getenv("QX_SOURCE_DIR") : "..") +
                             "/tests/toolpath/post/fixtures/every.nc");
    std::istringstream g(got), w(want);
    std::string gl, wl;
    int n = 0;
    while (std::getline(w, wl)) {
        n++;
        ASSERT_TRUE((bool)std::getline(g, gl)) << "line " << n << " missing";
        EXPECT_EQ(gl, wl) << "line " << n;
    }
    EXPECT_FALSE((bool)std::getline(g, gl)) << "extra line " << gl;

    /* each motion record's end point, met by the program within its rounding */
    struct {
        int    g;
        gpos   end, centre;
    } motions[] = {
        {0, {0, 0, 10}, {}}, {1, {0, 0, -1}, {}}, {1, {10, 0, -1}, {}}, {1, {10, 10, -1}, {}},
        {3, {0, 10, -1}, {5, 10, -1}}, {3, {0, 0, -3}, {0, 5, -3}}, {2, {0, 0, -13}, {0, 0, -8}},
        {1, {0, 0, 10}, {}}, {82, {20, 20, -6}, {}}, {82, {30, 20, -6}, {}}, {83, {40, 20, -2}, {}},
        {0, {0, 0, 25}, {}},
    };
    std::vector<gmove> read = read_gcode(got);
    ASSERT_EQ(read.size(), std::size(motions));
    for (size_t i = 0; i < read.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].g, motions[i].g);
        EXPECT_NEAR(read[i].end.x, motions[i].end.x, 5e-5);
        EXPECT_NEAR(read[i].end.y, motions[i].end.y, 5e-5);
        EXPECT_NEAR(read[i].end.z, motions[i].end.z, 5e-5);
        if (read[i].g == 2 || read[i].g == 3) {
            EXPECT_NEAR(read[i].centre.x, motions[i].centre.x, 1e-4);
            EXPECT_NEAR(read[i].centre.y, motions[i].centre.y, 1e-4);
            if (i != 5) {     /* a helix's centre height is its start's in the program */
                EXPECT_NEAR(read[i].centre.z, motions[i].centre.z, 1e-4);
            }
        }
    }

    /* the listing shows every record up to the stop, then the stop */
    ASSERT_EQ(post({"-l", d + "/every.inc", d + "/every.lst"}), 0);
    std::string lst = slurp(d + "/every.lst");
    int lines = 0;
    for (char ch : lst)
        lines += ch == '\n';
    int recs = 0;
    size_t at = 94 + 192;
    while (at < f.b.size() && f.b[at] != 255) {
        recs++;
        at += 2 + 2u * f.b[at + 1];
    }
    EXPECT_EQ(lines, 1 + recs + 1);
    EXPECT_NE(lst.find("\"Face (1) cut\""), std::string::npos);
}

TEST(SamplePost, RefusesWhatItCannotCarryOut)
{
    std::string d = scratch();
    auto base = [] { return mf_bytes().rec(0, {0, 0, 1}); };
    struct {
        const char *what;
        mf_bytes    file;
        int         status;
        const char *says;
    } cases[] = {
        /* 0 */ {"multi-axis move", base().rec(101, {1, 2, 3, 0, 0, 1}), 3, "3-axis"},
        /* 1 */ {"arc off the principal planes", base().rec(3, {0, 0, 0, 0.6, 0.8, 0, 1, 0, 0, 1}), 3, "planes"},
        /* 2 */ {"lathe tool", base().rec(9, {}, 17), 3, "3-axis"},
        /* 3 */ {"wire data", base().rec(4, {}, 20), 3, "no post for wire EDM"},
        /* 4 */ {"stopped generation", base().raw({210, 6, 'I', 'N', 'C', 'O', 'M', 'P', 'L', 'E', 'T', 'E', 0, 0}),
                 4, "stopped"},
        /* 5 */ {"bad magic", mf_bytes(1000), 2, "not a motion file"},
        /* 6 */ {"bad version", mf_bytes(59111, 7), 2, "version"},
        /* 7 */ {"cut record", base().raw({1, 6, 0, 0, 0}), 2, "offset 300"},
        /* 8 */ {"count too small", base().rec(206, {1, 2}), 2, "offset 300"},
        /* 9 */ {"hole without a cycle", base().rec(82, {1, 1, 0, 1}), 3, "cycle"},
        /* 10 */ {"cut block record", mf_bytes(59111, 302, false).raw({221, 95, 0}), 2, "block"},
        /* 11 */ {"wire rapid", base().rec(14, {1, 2, 3}), 3, "no post for wire EDM"},
        /* 12 */ {"wire feed", base().rec(15, {1, 2, 3, 0, 0, 1}), 3, "no post for wire EDM"},
        /* 13 */ {"wire plunge", base().rec(16, {1, 2, 3, 0, 0, 1}), 3, "no post for wire EDM"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(c.what);
        c.file.save(d + "/in.inc");
        spit(d + "/out.nc", "old program");
        std::string err;
        EXPECT_EQ(post({d + "/in.inc", d + "/out.nc"}, &err), c.status);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(slurp(d + "/out.nc"), "old program");     /* nothing half written */
    }
    EXPECT_EQ(post({}), 1);
    EXPECT_EQ(post({d + "/nosuch.inc", d + "/x.nc"}), 2);
    /* an output that is the motion file itself, by its name or another */
    mf_bytes one = base();
    one.save(d + "/part.nc");
    for (const std::string &out : {d + "/part.nc", d + "/./part.nc"}) {
        std::string err;
        EXPECT_EQ(post({d + "/part.nc", out}, &err), 1);
        EXPECT_NE(err.find("write over the motion file"), std::string::npos) << err;
        EXPECT_EQ(slurp(d + "/part.nc"), std::string(one.b.begin(), one.b.end()));
    }
}

/* A lathe's thread as the thread command writes it, over the line at radius
** 10 from Z 0 toward the chuck: the record (side 1, the tool over the line),
** a rapid clear of its start, one in, the feed along it, a rapid out, the
** end of the cycle; each part can be given otherwise. */
struct thread_fix {
    double depth = 0.6, first = 0.2, last = 0.05, pitch = 1, angle = 29.5;
    int    side = 1, starts = 1, spring = 1;
    std::vector<std::array<double, 3>> moves = {{0, 0, 11}, {0, 0, 10}, {1, -20, 10}, {0, -20, 11}};
    bool   end = true;
    mf_bytes file() const
    {
        mf_bytes f;
        u16_rec(f, 201, {{14, 500}, {32, 5}}, 18);
        size_t at = f.b.size();
        u16_rec(f, 84, {{0, side}, {22, starts}, {24, spring}}, 21);
        put_f32(f, at, 2, depth);
        put_f32(f, at, 6, first);
        put_f32(f, at, 10, last);
        put_f32(f, at, 14, pitch);
        put_f32(f, at, 18, angle);
        for (const auto &m : moves) {
            if (m[0] < 0)
                u16_rec(f, 9, {}, 17);     /* a tool change */
            else
                f.rec((int)m[0], {m[1], m[2], 0});
        }
        if (end)
            f.rec(80, {});
        return f;
    }
};

/* A thread the post cannot cut to its depth is refused, naming why, and
** nothing is written: a value of its record that leaves no thread, a line
** approached from the part's side (or from the line itself, as files
** before the passes were made here were), a thread in two pieces, without
** a cut or an end, or with a record inside it that a thread cannot hold. */
TEST(SamplePost, RefusesThreadsItCannotCut)
{
    std::string d = scratch();
    thread_fix ok;
    struct {
        const char *what;
        thread_fix  t;
        const char *says;
    } cases[] = {
        /* 0 */ {"no depth", [] { thread_fix t; t.depth = 0; return t; }(), "depth 0"},
        /* 1 */ {"no first cut", [] { thread_fix t; t.first = 0; return t; }(), "first cut"},
        /* 2 */ {"a negative last cut", [] { thread_fix t; t.last = -0.01; return t; }(), "last cut"},
        /* 3 */ {"no start", [] { thread_fix t; t.starts = 0; return t; }(), "0 starts"},
        /* 4 */ {"an infeed across the flank", [] { thread_fix t; t.angle = 75; return t; }(), "infeed angle 75"},
        /* 5 */ {"cuts too small for the depth", [] { thread_fix t; t.first = 1e-4; t.last = 0; return t; }(),
                 "more than 2000 passes"},
        /* 6 */ {"approached from the part's side", [] { thread_fix t; t.moves[0][2] = 9; return t; }(),
                 "not approached from a point clear"},
        /* 7 */ {"fed onto the line from afar", [] { thread_fix t; t.moves = {{1, 0, 10}, {1, -20, 10}}; return t; }(),
                 "not approached from a point clear"},
        /* 8 */ {"two pieces", [] { thread_fix t; t.moves.push_back({1, -30, 10}); return t; }(), "more than one piece"},
        /* 9 */ {"no cut", [] { thread_fix t; t.moves = {{0, 0, 11}, {0, 0, 10}}; return t; }(), "no cut along it"},
        /* 10 */ {"no end", [] { thread_fix t; t.end = false; return t; }(), "never ended"},
        /* 11 */ {"a tool change inside", [] { thread_fix t; t.moves.insert(t.moves.begin() + 2, {-1, 0, 0}); return t; }(),
                  "record 9 at offset"},
        /* 12 */ {"below the axis", [] { thread_fix t; t.moves = {{0, 0, 1}, {0, 0, 0.3}, {1, -20, 0.3}}; return t; }(),
                  "below the spindle's axis"},
    };
    ok.file().save(d + "/in.inc");
    ASSERT_EQ(post({"-d", d + "/in.inc", d + "/out.nc"}), 0) << "the fixture itself is cut";
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(c.what);
        c.t.file().save(d + "/in.inc");
        spit(d + "/out.nc", "old program");
        std::string err;
        EXPECT_EQ(post({"-d", d + "/in.inc", d + "/out.nc"}, &err), 3);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(slurp(d + "/out.nc"), "old program");
    }
}

/* Feeds as the machine reads them: per minute with two decimals in inches
** and one in millimetres, per revolution (the operation's flag) with G95
** and four, and back to G94. */
TEST(SamplePost, FeedWordsFollowUnitsAndFeedMode)
{
    std::string d = scratch();
    struct {
        int         flags;          /* of the operation record: bit 0 per revolution, bit 2 millimetres */
        double      feed;
        const char *want;
    } cases[] = {
        {0, 18.33, "G20\nS1000 M3\nG0 X0.0000 Y0.0000 Z1.0000\nG1 X1.0000 Y0.0000 Z1.0000 F18.33\n"},
        {4, 300, "G21\nS1000 M3\nG0 X0.0000 Y0.0000 Z1.0000\nG1 X1.0000 Y0.0000 Z1.0000 F300.0\n"},
        {1, 0.012, "G20\nG95\nS1000 M3\nG0 X0.0000 Y0.0000 Z1.0000\nG1 X1.0000 Y0.0000 Z1.0000 F0.0120\n"},
        {5, 0.25, "G21\nG95\nS1000 M3\nG0 X0.0000 Y0.0000 Z1.0000\nG1 X1.0000 Y0.0000 Z1.0000 F0.2500\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        mf_bytes f;
        u16_rec(f, 201, {{14, 1000}, {32, c.flags}}, 18);
        f.rec(204, {c.feed}).rec(0, {0, 0, 1}).rec(1, {1, 0, 1});
        if (c.flags & 1)
            u16_rec(f, 201, {{14, 1000}, {32, c.flags & ~1}}, 18);
        f.save(d + "/f.inc");
        ASSERT_EQ(post({d + "/f.inc", d + "/f.nc"}), 0);
        std::string nc = slurp(d + "/f.nc");
        EXPECT_NE(nc.find(c.want), std::string::npos) << nc;
        if (c.flags & 1) {
            EXPECT_NE(nc.find("G94"), std::string::npos) << nc;
        }
    }
}

}  // namespace

namespace {

/* A comment record of the text, zero-padded to whole words. */
mf_bytes &text_rec(mf_bytes &f, int code, const std::string &t)
{
    size_t words = t.size() / 2 + 1;
    f.raw({(uint8_t)code, (uint8_t)words});
    f.b.insert(f.b.end(), t.begin(), t.end());
    f.b.insert(f.b.end(), 2 * words - t.size(), 0);
    return f;
}

/* Values that are not finite numbers never reach the program: each record
** that carries one is refused as damage, by its code and offset, and the
** old program stays. */
TEST(SamplePost, RefusesValuesThatAreNotNumbers)
{
    std::string d = scratch();
    const double nan = std::nan(""), inf = INFINITY;
    auto base = [] { return mf_bytes().rec(0, {0, 0, 1}); };
    struct {
        const char *what;
        mf_bytes    file;
        const char *says;
    } cases[] = {
        {"rapid", base().rec(0, {nan, 0, inf}), "record 0 at offset 300"},
        {"feed move", base().rec(1, {1, -inf, 0}), "record 1 at offset 300"},
        {"feed", base().rec(204, {nan}).rec(1, {1, 0, 0}), "record 204 at offset 300"},
        {"compensation", base().rec(41, {1, 0, nan}), "record 41 at offset 300"},
        {"arc centre", base().rec(3, {nan, 0, 0, 0, 0, 1, 1, 0, 0, 1}), "record 3 at offset 300"},
        {"tool", base().rec(7, {0, nan, 0, 0}, 1), "record 7 at offset 300"},
        {"hole", base().rec(81, {}, 17).rec(82, {1, 1, inf, 1}), "record 82 at offset 336"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.file.save(d + "/in.inc");
        spit(d + "/out.nc", "old program");
        std::string err;
        EXPECT_EQ(post({d + "/in.inc", d + "/out.nc"}, &err), 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("not a finite number"), std::string::npos) << err;
        EXPECT_EQ(slurp(d + "/out.nc"), "old program");
    }
}

/* Comments of every length come whole: each line a closed comment of at
** most 66 characters, and their texts together the record's text, words
** and all. The longest record holds 509 characters. */
TEST(SamplePost, LongCommentsAreSplitWhole)
{
    std::string d = scratch();
    std::string words;
    while (words.size() < 509)
        words += "Pocket" + std::to_string(words.size()) + " ";
    words.resize(509);
    if (words.back() == ' ')
        words.back() = 'x';
    struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"words", words},
        {"one word", std::string(509, 'w')},
        {"just fits", std::string(64, 'a')},
        {"one more", std::string(65, 'b')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mf_bytes f = mf_bytes().rec(0, {0, 0, 1});
        text_rec(f, 210, c.text).rec(1, {1, 0, 1});
        f.save(d + "/c.inc");
        ASSERT_EQ(post({d + "/c.inc", d + "/c.nc"}), 0);
        std::istringstream in(slurp(d + "/c.nc"));
        std::string line, joined;
        std::vector<size_t> widths;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] != '(')
                continue;
            widths.push_back(line.size());
            EXPECT_LE(line.size(), 66u) << line;
            ASSERT_EQ(line.back(), ')') << line;
            EXPECT_EQ(line.find_first_of("()", 1), line.size() - 1) << line;
            if (!joined.empty() && joined.size() < c.text.size() && c.text[joined.size()] == ' ')
                joined += ' ';
            joined += line.substr(1, line.size() - 2);
        }
        EXPECT_EQ(joined, c.text);
        ASSERT_FALSE(widths.empty());
        for (size_t i = 0; i + 1 < widths.size(); i++)
            EXPECT_GE(widths[i], 2u + 32u) << "a line split short: " << i;
    }
}

}  // namespace

namespace {

/* Compensation by the control (-c): what the control cannot carry out is
** refused with a message, the old program kept; a square's tool-centre path
** becomes the square, entered over a lead-in longer than the radius. */
TEST(SamplePost, ControlCompensation)
{
    std::string d = scratch();
    /* tool 0 of radius 0.5; the path: the square 0..4 offset outward by
    ** the radius, counter-clockwise, tool right of it */
    auto start = [] {
        mf_bytes f;
        f.rec(7, {0, 0.5, 0, 0}, 1).rec(204, {20}).rec(0, {2, -3, 1}).rec(1, {2, -3, -1});
        return f;
    };
    auto square = [&](double lead_y) {
        mf_bytes f = start();
        f.rec(42, {2, lead_y, -1}).rec(1, {4, -0.5, -1});
        f.rec(3, {4, 0, -1, 0, 0, 1, 4.5, 0, -1, 0.5});
        f.rec(1, {4.5, 4, -1}).rec(3, {4, 4, -1, 0, 0, 1, 4, 4.5, -1, 0.5});
        f.rec(1, {0, 4.5, -1}).rec(3, {0, 4, -1, 0, 0, 1, -0.5, 4, -1, 0.5});
        f.rec(1, {-0.5, 0, -1}).rec(3, {0, 0, -1, 0, 0, 1, 0, -0.5, -1, 0.5});
        f.rec(1, {2, -0.5, -1}).rec(40, {2, -3, -1});
        return f;
    };
    square(-0.5).save(d + "/sq.inc");
    ASSERT_EQ(post({"-c", d + "/sq.inc", d + "/sq.nc"}), 0);
    std::string nc = slurp(d + "/sq.nc");
    for (const char *want : {"G42 D0 G1 X2.0000 Y0.0000 Z-1.0000", "G1 X4.0000 Y0.0000 Z-1.0000\nG1 X4.0000 Y4.0000",
                             "G1 X0.0000 Y4.0000 Z-1.0000\nG1 X0.0000 Y0.0000 Z-1.0000\nG1 X2.0000 Y0.0000",
                             "G40 G1 X2.0000 Y-3.0000 Z-1.0000", "D0 holds the diameter of T0"})
        EXPECT_NE(nc.find(want), std::string::npos) << want << "\n" << nc;
    EXPECT_EQ(nc.find("G3"), std::string::npos) << "corner arcs of the tool's radius are corners";

    struct {
        const char *what;
        mf_bytes    file;
        const char *says;
    } cases[] = {
        {"lead-in within the radius", [&] {
             mf_bytes f = start();
             /* the record where the tool already is: the lead-in is the radius */
             f.rec(0, {2, -0.5, -1}).rec(42, {2, -0.5, -1}).rec(1, {4, -0.5, -1}).rec(40, {4, -3, -1});
             return f;
         }(), "not longer than the tool's radius"},
        {"arc tighter than the tool", [&] {
             mf_bytes f = start();
             f.rec(42, {2, -0.5, -1}).rec(1, {4, -0.5, -1});
             f.rec(3, {4, -0.3, -1, 0, 0, 1, 4, -0.1, -1, 0.2}).rec(40, {4, 2, -1});
             return f;
         }(), "tighter than the tool"},
        {"never ended", [&] {
             mf_bytes f = start();
             f.rec(42, {2, -0.5, -1}).rec(1, {4, -0.5, -1});
             return f;
         }(), "never ended"},
        {"tool change inside", [&] {
             mf_bytes f = start();
             f.rec(42, {2, -0.5, -1}).rec(7, {0, 0.5, 0, 0}, 1).rec(40, {4, -3, -1});
             return f;
         }(), "inside a stretch"},
        {"no tool", mf_bytes().rec(0, {0, -3, 1}).rec(42, {0, 0, 0}).rec(40, {1, 1, 1}), "without a tool radius"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.file.save(d + "/in.inc");
        spit(d + "/out.nc", "old program");
        std::string err;
        EXPECT_EQ(post({"-c", d + "/in.inc", d + "/out.nc"}, &err), 3);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(slurp(d + "/out.nc"), "old program");
        /* the wear register posts them all */
        EXPECT_EQ(post({d + "/in.inc", d + "/out.nc"}), 0);
    }
}

}  // namespace

namespace {

/* The distance from p to the circle about c of radius r in the planes
** normal to the principal axis `axis` (a helix's points at any height). */
double off_circle(const gpos &p, const gpos &c, double r, int axis)
{
    double d[3] = {p.x - c.x, p.y - c.y, p.z - c.z};
    d[axis] = 0;
    return std::fabs(std::hypot(d[0], d[1], d[2]) - r);
}

/* Coordinates written with the digits the motion needs: a part of 1e-3 mm,
** 1 mm and 1000 mm, with arcs of half the part's size and of a twentieth of
** it, in XY and in ZX, between lines and a helix, the heights above it the
** same at every size. The program's positions are the file's to 1e-5 of the
** part; no printed arc changes its radius by more than a thousandth; an arc
** the control cannot take as one is written as chords on it; the
** interpreter accepts every program, its moves the file's at its own
** output's four decimals. A move no program can print is refused by name. */
TEST(SamplePost, DigitsFollowTheMotion)
{
    std::string d = scratch();
    const bool rs274 = !interp::rs274_at().empty();
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(s));
        /* the file's positions in order: moves' ends, arcs with their centre */
        struct fm {
            int    g;
            gpos   end, centre;
            int    axis;
        };
        double z = -0.1 * s, r1 = 0.5 * s, r2 = 0.05 * s;
        std::vector<fm> want = {
            {0, {s, 0, 2.5}, {}, 2},
            {1, {s, 0, z}, {}, 2},
            {1, {s, s, z}, {}, 2},
            {3, {0, s, z}, {s / 2, s, z}, 2},
            {1, {0, r2, z}, {}, 2},
            {2, {-r2, 0, z}, {-r2, r2, z}, 2},                        /* quarter turn, clockwise */
            {3, {-r2, 0, z - s / 10}, {0, 0, 0}, 2},                 /* helix: below */
            {2, {-r2 + 2 * r1 * 0.25, 0, z - s / 10}, {-r2 + r1 * 0.25, 0, z - s / 10}, 1},
            {0, {0, 0, 2.5}, {}, 2},
        };
        /* the helix: a whole turn about (0, 0) from (-r2, 0) */
        want[6].centre = {0, 0, z};
        mf_bytes f;
        u16_rec(f, 201, {{14, 1000}, {32, 4}}, 18);
        f.rec(204, {100});
        gpos at = {0, 0, 0};
        for (const fm &m : want) {
            if (m.g <= 1) {
                f.rec(m.g, {m.end.x, m.end.y, m.end.z});
            } else {
                double n[3] = {0, 0, 0};
                n[m.axis] = 1;
                double r = std::hypot(std::hypot(at.x - m.centre.x, at.y - m.centre.y), at.z - m.centre.z);
                if (m.axis == 2)
                    r = std::hypot(at.x - m.centre.x, at.y - m.centre.y);
                f.rec(m.g, {m.centre.x, m.centre.y, m.centre.z, n[0], n[1], n[2], m.end.x, m.end.y, m.end.z, r});
            }
            at = m.end;
        }
        f.save(d + "/dig.inc");
        std::string err;
        ASSERT_EQ(post({d + "/dig.inc", d + "/dig.nc"}, &err), 0) << err;
        std::string nc = slurp(d + "/dig.nc");
        std::vector<gmove> got = read_gcode(nc);
        /* walk the program's moves against the file's: a file arc is one
        ** program arc or chords on it */
        size_t gi = 0;
        gpos from = {0, 0, 0};
        double part_tol = 1e-5 * s;
        for (size_t wi = 0; wi < want.size(); wi++) {
            SCOPED_TRACE("move " + std::to_string(wi));
            const fm &w = want[wi];
            ASSERT_LT(gi, got.size());
            if (w.g >= 2 && got[gi].g == 1) {
                double r = std::hypot(from.x - w.centre.x, w.axis == 2 ? from.y - w.centre.y : from.z - w.centre.z);
                int chords = 0;
                while (gi < got.size() && got[gi].g == 1) {
                    EXPECT_LE(off_circle(got[gi].end, w.centre, r, w.axis), 1e-3 * r + part_tol);
                    chords++;
                    if (std::fabs(got[gi].end.x - w.end.x) <= part_tol && std::fabs(got[gi].end.y - w.end.y) <= part_tol &&
                        std::fabs(got[gi].end.z - w.end.z) <= part_tol)
                        break;
                    gi++;
                }
                ASSERT_LT(gi, got.size()) << "the chords never reach the arc's end";
                EXPECT_GT(chords, 4);
                EXPECT_LT(r, 0.01) << "only an arc too small for the control is cut in chords";
            } else {
                EXPECT_EQ(got[gi].g, w.g);
                if (w.g >= 2) {
                    EXPECT_NEAR(got[gi].centre.x, w.centre.x, part_tol);
                    EXPECT_NEAR(got[gi].centre.y, w.centre.y, part_tol);
                    EXPECT_NEAR(got[gi].centre.z, w.centre.z, part_tol);
                    /* the radius the control reads at both ends */
                    const gpos &c = got[gi].centre, &e = got[gi].end;
                    gpos b = gi ? got[gi - 1].end : gpos{0, 0, 0};
                    double ra = w.axis == 2 ? std::hypot(b.x - c.x, b.y - c.y) : std::hypot(b.x - c.x, b.z - c.z);
                    double rb = w.axis == 2 ? std::hypot(e.x - c.x, e.y - c.y) : std::hypot(e.x - c.x, e.z - c.z);
                    EXPECT_LE(std::fabs(ra - rb), 1e-3 * ra) << ra << " " << rb;
                }
            }
            EXPECT_NEAR(got[gi].end.x, w.end.x, part_tol);
            EXPECT_NEAR(got[gi].end.y, w.end.y, part_tol);
            EXPECT_NEAR(got[gi].end.z, w.end.z, part_tol);
            from = w.end;
            gi++;
        }
        EXPECT_EQ(gi, got.size());
        if (!rs274)
            continue;
        spit(d + "/tool.tbl", "T1 P1 D1\n");
        interp::rs274_run rs = interp::run_rs274(d, "dig.nc", "", "tool.tbl");
        EXPECT_EQ(rs.status, 0) << rs.said;
        EXPECT_EQ(interp::complaints(rs.said), "") << rs.said << nc;
        /* its own output's four decimals: the ends of the moves, in order */
        interp::canon_calls calls = interp::read_canon(rs.canon);
        ASSERT_EQ(calls.unread, 0);
        size_t wi = 0;
        for (const interp::canon_move &m : calls.moves) {
            if (wi == want.size())
                break;
            if (std::fabs(m.x - want[wi].end.x) <= 6e-5 + part_tol && std::fabs(m.y - want[wi].end.y) <= 6e-5 + part_tol &&
                std::fabs(m.z - want[wi].end.z) <= 6e-5 + part_tol)
                wi++;
        }
        EXPECT_EQ(wi, want.size()) << "the interpreter's moves miss the file's move " << wi;
    }

    /* a move the file holds but no program of DEC_MAX decimals can */
    mf_bytes tiny;
    tiny.rec(0, {0, 0, 1e-9}).rec(1, {1e-9, 0, 1e-9});
    tiny.save(d + "/tiny.inc");
    spit(d + "/tiny.nc", "old program");
    std::string err;
    EXPECT_EQ(post({d + "/tiny.inc", d + "/tiny.nc"}, &err), 3);
    EXPECT_NE(err.find("move of length 1e-09 at offset 300"), std::string::npos) << err;
    EXPECT_EQ(slurp(d + "/tiny.nc"), "old program");
}

}  // namespace

namespace {

/* A ball-end tool's program says which point of the tool it is: the ball's
** centre, or the tip when the tool is programmed there; other tools say
** nothing of it. */
TEST(SamplePost, BallEndSaysWhichPointIsProgrammed)
{
    std::string d = scratch();
    struct {
        double      corner, radius, flat;
        int         tip;          /* bit 0 of the tool word */
        const char *says;
    } cases[] = {
        {0.25, 0.25, 0, 0, "(Ball end R0.2500: the program is the centre of its ball)"},
        {0.25, 0.25, 0, 1, "(Ball end R0.2500: the program is the tip of the tool)"},
        {0.1, 0.25, 0.15, 0, nullptr},
        {0, 0.25, 0.25, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flat);
        mf_bytes f;
        size_t t = f.b.size();
        u16_rec(f, 7, {{16, 4 << 8 | c.tip}}, 9);
        put_f32(f, t, 0, c.corner);
        put_f32(f, t, 4, c.radius);
        put_f32(f, t, 8, c.flat);
        f.rec(0, {0, 0, 1}).rec(1, {1, 0, 0});
        f.save(d + "/b.inc");
        ASSERT_EQ(post({d + "/b.inc", d + "/b.nc"}), 0);
        std::string nc = slurp(d + "/b.nc");
        if (c.says) {
            EXPECT_NE(nc.find(std::string("T4 M6 (D0.5000)\n") + c.says + "\n"), std::string::npos) << nc;
        } else {
            EXPECT_EQ(nc.find("Ball end"), std::string::npos) << nc;
        }
    }
}

}  // namespace
