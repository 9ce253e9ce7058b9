/*
** post_edit_test.cpp -- the program itself, headless, as a new user drives
** it: NC, the 2-axis machine, its post tasks and "Post" on a stored motion
** file (the NC program equal to the expected one, line by line); the path
** editor on a square: stepping, deleting a record and the next, inserting a
** rapid at a clicked point, saving under another name (read back by the
** layout reader); File > Motion > View of a stored file, whole, paused and
** stopped with Esc, its path checked pixel by pixel where the test's own
** projection of the start-up view puts it. Each state is a screenshot to
** look at.
*/
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../core/mread.h"
#include "../post/every_fix.h"
#include "png_shot.h"
#include "program_view.h"
#include "run_program.h"
#include "screen_read.h"

namespace {

std::string source(const char *rel)
{
    const char *src = getenv("QX_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + rel;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

/* A screenshot's pixels (RGBA), empty when it cannot be read. */
std::vector<uint32_t> png_pixels(const std::string &path, unsigned *w)
{
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> px;
    if (!png_image_begin_read_from_file(&im, path.c_str()))
        return px;
    im.format = PNG_FORMAT_RGBA;
    px.resize((size_t)im.width * im.height);
    *w = im.width;
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr))
        px.clear();
    png_image_free(&im);
    return px;
}

/* Pixels of the graphics area (right of the menu, below the prompt line)
** that differ between two screenshots. */
int area_changes(const std::string &a, const std::string &b)
{
    unsigned wa = 0, wb = 0;
    std::vector<uint32_t> pa = png_pixels(a, &wa), pb = png_pixels(b, &wb);
    if (pa.empty() || pa.size() != pb.size() || wa != wb)
        return -1;
    int n = 0;
    unsigned h = (unsigned)(pa.size() / wa);
    for (unsigned y = 60; y + 30 < h; y++)
        for (unsigned x = 200; x < wa; x++)     /* clear of the menu and the axis triad */
            n += pa[(size_t)y * wa + x] != pb[(size_t)y * wa + x];
    return n;
}

/* From the start to the 2-axis cut menu: NC, Machine, the 2-axis row. */
const char *to_two_axis = "wait 100\nkey n\nwait 200\nkey m\nwait 200\nclick 40 108\nwait 200\n";
const char *quit = "key escape\nwait 200\nkey q\nwait 100\nkey return\n";

/* A square at depth -1 between two rapids, in view of the start-up view. */
mf_bytes square()
{
    mf_bytes f;
    f.rec(0, {1, 1, 1}).rec(1, {1, 1, -1}).rec(1, {6, 1, -1}).rec(1, {6, 5, -1}).rec(1, {1, 5, -1});
    f.rec(0, {1, 5, 1}).rec(220, {});
    return f;
}

}  // namespace

TEST(NcProgram, PostTaskWritesTheExpectedProgram)
{
    std::string dir = config_dir("", "_post");
    std::string inc = dir + "/every.inc", nc = dir + "/every.nc", shot = dir + "/post_tasks.png",
                done = dir + "/posted.png";
    std::remove(nc.c_str());
    every_record().save(inc);
    run_result r = run_in(dir, std::string(to_two_axis) + "key t\nwait 200\nscreenshot " + shot +
                                   "\nclick 40 64\nfile " + inc + "\nwait 1000\nscreenshot " + done + "\n" + quit);
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::string> got = lines_of(scratch_read(nc)),
                             want = lines_of(scratch_read(source("tests/toolpath/post/fixtures/every.nc")));
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_FALSE(scratch_read(shot).empty());
    printf("screenshots: %s %s\n", shot.c_str(), done.c_str());
}

TEST(NcProgram, PathEditorStepsDeletesInsertsAndSavesAs)
{
    std::string dir = config_dir("", "_ped");
    std::string inc = dir + "/square.inc", out = dir + "/square_edited.inc";
    std::remove(out.c_str());
    mf_bytes f = square();
    f.save(inc);
    std::string s0 = dir + "/ped_0_menu.png", s1 = dir + "/ped_1_loaded.png", s2 = dir + "/ped_2_step.png",
                s3 = dir + "/ped_3_deleted.png", s4 = dir + "/ped_4_rapid.png", s5 = dir + "/ped_5_saved.png";
    std::string script = std::string(to_two_axis) + "screenshot " + s0 + "\nkey p\nfile " + inc + "\nwait 500\n" +
                         "screenshot " + s1 + "\nkey Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\n" +
                         "screenshot " + s2 + "\n" +
                         /* delete the current record and the next, back to the editor */
                         "key d\nwait 200\nkey n\nwait 200\nscreenshot " + s3 + "\nkey BackSpace\nwait 200\n" +
                         /* insert a rapid at the cursor, then leave the point loop and the menu */
                         "key i\nwait 200\nkey r\nwait 200\nkey c\nwait 100\nclick 600 300\nwait 200\n" +
                         "screenshot " + s4 + "\nkey BackSpace\nwait 200\nkey BackSpace\nwait 200\n" +
                         /* save and leave, under another name */
                         "key s\nfile " + out + "\nwait 300\nscreenshot " + s5 + "\n" + quit;
    run_result r = run_in(dir, script);
    EXPECT_EQ(r.code, 0) << r.out;
    printf("screenshots: %s %s %s %s %s %s\n", s0.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str(),
           s5.c_str());

    /* the path is drawn, not only its marker */
    EXPECT_GT(area_changes(s0, s1), 400);

    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok);
    mr_file before = mr_read(inc);
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(m.header, before.header);
    /* 221, rapid, feed, [two feeds deleted], feed to (6,5), the new rapid, ... */
    std::vector<int> codes;
    for (const mr_rec &x : m.recs)
        codes.push_back(x.code);
    ASSERT_EQ(codes, (std::vector<int>{221, 0, 1, 0, 1, 0, 220}));
    EXPECT_EQ(m.recs[1].data, before.recs[1].data);
    EXPECT_EQ(m.recs[2].data, before.recs[4].data);       /* the feed to (6, 5, -1) stays */
    EXPECT_EQ(m.recs[4].data, before.recs[5].data);
    EXPECT_EQ(m.recs[5].data, before.recs[6].data);
    /* the inserted rapid: 6 words, a point of the start-up view's plane
    ** inside the area shown */
    const mr_rec &rapid = m.recs[3];
    EXPECT_EQ(rapid.words, 6);
    float x = mr_f32(rapid.data, 0), y = mr_f32(rapid.data, 4), z = mr_f32(rapid.data, 8);
    EXPECT_GT(x, 0.5f);
    EXPECT_LT(x, 10.0f);
    EXPECT_GT(y, 0.5f);
    EXPECT_LT(y, 8.0f);
    EXPECT_EQ(z, 0.0f);
}

namespace {

/* A rounded rectangle fed at depth -1 after a tool record (a bull-nose
** mill) and a rapid down; the elements of the path as the test's own closed
** forms, t from 0 to 1: the four sides and the four corner arcs of radius
** 0.5, counter-clockwise from the bottom side. */
mf_bytes rounded()
{
    mf_bytes f;
    f.rec(7, {0.125, 0.5, 0.375, 0}, 1);
    f.rec(0, {1.5, 1, 1}).rec(1, {1.5, 1, -1}).rec(1, {5.5, 1, -1});
    f.rec(3, {5.5, 1.5, -1, 0, 0, 1, 6, 1.5, -1, 0.5}).rec(1, {6, 4.5, -1});
    f.rec(3, {5.5, 4.5, -1, 0, 0, 1, 5.5, 5, -1, 0.5}).rec(1, {1.5, 5, -1});
    f.rec(3, {1.5, 4.5, -1, 0, 0, 1, 1, 4.5, -1, 0.5}).rec(1, {1, 1.5, -1});
    f.rec(3, {1.5, 1.5, -1, 0, 0, 1, 1.5, 1, -1, 0.5}).rec(0, {1.5, 1, 1}).rec(220, {});
    return f;
}

vec3 rounded_at(int element, double t)
{
    auto line = [t](double ax, double ay, double bx, double by) {
        return vec3{ax + t * (bx - ax), ay + t * (by - ay), -1};
    };
    auto arc = [t](double cx, double cy, double from_deg) {
        double a = (from_deg + 90 * t) * M_PI / 180;
        return vec3{cx + 0.5 * std::cos(a), cy + 0.5 * std::sin(a), -1};
    };
    switch (element) {
    case 0: return line(1.5, 1, 5.5, 1);
    case 1: return arc(5.5, 1.5, -90);
    case 2: return line(6, 1.5, 6, 4.5);
    case 3: return arc(5.5, 4.5, 0);
    case 4: return line(5.5, 5, 1.5, 5);
    case 5: return arc(1.5, 4.5, 90);
    case 6: return line(1, 4.5, 1, 1.5);
    default: return arc(1.5, 1.5, 180);
    }
}

/* Whether the screenshot differs from the one before the view within a
** pixel of where the start-up view puts p. */
bool drawn_at(const shot &before, const shot &after, const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    int x = (int)std::lround(s[0]), y = (int)std::lround(s[1]);
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            size_t i = (size_t)(y + dy) * (size_t)after.w + (size_t)(x + dx);
            if (after.px[i] != before.px[i])
                return true;
        }
    return false;
}

/* Elements whose inner points (clear of the joints, where the cutter's XOR
** lines cross the trace) all show, or all do not. */
void expect_elements(const shot &before, const shot &after, const std::vector<int> &elements, bool shown)
{
    for (int e : elements)
        for (double t = 0.2; t < 0.85; t += 0.15) {
            vec3 p = rounded_at(e, t);
            EXPECT_EQ(drawn_at(before, after, p), shown) << "element " << e << " at t " << t;
        }
}

/* The shipped configuration with the tool display's wait and bits given. */
std::string display_config(const std::string &tag, int toolwait, int cutdisplay)
{
    std::string dir = config_dir("", tag);
    std::ifstream in(dir + "/quirmex.cfg");
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TOOLWAIT", 0) == 0)
            line = "TOOLWAIT " + std::to_string(toolwait);
        else if (line.rfind("CUTDISPLAY", 0) == 0)
            line = "CUTDISPLAY " + std::to_string(cutdisplay);
        out << line << "\n";
    }
    in.close();
    std::ofstream(dir + "/quirmex.cfg") << out.str();
    return dir;
}

}  // namespace

/* File > Motion > View draws the whole stored path and leaves it in the
** display list; with a delay per move it is drawn move by move (paused
** part way, Enter runs it on to the end), and Esc stops it where it is. */
TEST(NcProgram, MotionViewDrawsTheStoredPath)
{
    ASSERT_EQ(program_up(1024, 768), 0);      /* the start-up view the oracle projects with */
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
    struct {
        int no;
        int toolwait, cutdisplay;
        std::string during, after;             /* script after the file is chosen, and after shot 1 */
        std::vector<int> shown1, hidden1, shown2, hidden2;
    } cases[] = {
        /* no delay: all at once; back at the main menu and repainted it stays */
        {1, 0, 0, "", "key escape\nwait 200\nkey escape\nwait 200\nminimize\nwait 100\nrestore\nwait 300\n",
         all, {}, all, {}},
        /* 100 ms a move, the cutter shown: Enter after about four and a half
           moves holds the view after the right side; Enter again runs on */
        {2, 2, 8, "wait 450\nkey return\nwait 100\n", "key return\nwait 3000\n",
         {0, 1, 2}, {5, 6, 7}, all, {}},
        /* Esc at the same time stops it there for good */
        {3, 2, 8, "wait 450\nkey escape\nwait 100\n", "wait 3000\n", {0, 1, 2}, {5, 6, 7}, {0, 1, 2}, {5, 6, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        std::string dir = display_config("_view" + std::to_string(c.no), c.toolwait, c.cutdisplay);
        std::string inc = dir + "/rounded.inc";
        rounded().save(inc);
        std::string s0 = dir + "/view_0_menu.png", s1 = dir + "/view_1_drawn.png", s2 = dir + "/view_2_later.png";
        std::string script = "wait 100\nkey f\nwait 200\nkey t\nwait 200\nscreenshot " + s0 + "\nkey v\nfile " + inc +
                             "\n" + c.during + "screenshot " + s1 + "\n" + c.after + "screenshot " + s2 + "\n" + quit;
        run_result r = run_in(dir, script);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("line skipped"), std::string::npos) << r.out;
        printf("screenshots: %s %s %s\n", s0.c_str(), s1.c_str(), s2.c_str());
        shot a, b, d;
        ASSERT_TRUE(png_load(s0, &a) && png_load(s1, &b) && png_load(s2, &d));
        ASSERT_TRUE(a.w == 1024 && b.w == 1024 && d.w == 1024 && a.h == 768);
        expect_elements(a, b, c.shown1, true);
        expect_elements(a, b, c.hidden1, false);
        expect_elements(a, d, c.shown2, true);
        expect_elements(a, d, c.hidden2, false);
        /* the path and nothing else: inside the rectangle stays as it was */
        for (vec3 p : {vec3{3.5, 3, -1}, vec3{2, 2, -1}, vec3{5, 4, -1}, vec3{1.5, 4.2, -1}})
            EXPECT_FALSE(drawn_at(a, d, p)) << p.x << " " << p.y;
    }
    app_shutdown();
    plat_shutdown();
}
