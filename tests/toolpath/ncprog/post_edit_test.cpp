/*
** post_edit_test.cpp -- the program itself, headless, as a new user drives
** it: NC, the 2-axis machine, its post tasks and "Post" on a stored motion
** file (the NC program equal to the expected one, line by line); the path
** editor on a square: stepping, deleting a record and the next, inserting a
** rapid at a clicked point, saving under another name (read back by the
** layout reader). Each state is a screenshot to look at.
*/
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "../core/mread.h"
#include "../post/every_fix.h"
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
