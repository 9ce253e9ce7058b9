/*
** main.cpp -- the File menu's Points item in the real program, headless,
** driven by keys and file-dialog answers as a user gives them: a file of
** rows read as point lists and as a control-point surface (its own form
** answered), a cancelled dialog and a cancelled options form reading
** nothing. Screenshots go to exchange_xyz_cmd/.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;

/* Pixels of the graphics area that differ between two screens. */
int area_changes(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    int r[4], n = 0;
    view_get_rect(r);
    for (int y = r[1] + 2; y < r[3] - 2; y++)
        for (int x = r[0] + 2; x < r[2] - 2; x++)
            n += a[(size_t)y * W + (size_t)x] != b[(size_t)y * W + (size_t)x];
    return n;
}

/* The types of the records from offset on. */
std::vector<int> types_from(uint32_t off)
{
    std::vector<int> t;
    while (off < db_end()) {
        uint32_t size = ent_size_at(off, db_end());
        if (!size)
            break;
        t.push_back(ent_type_at(off));
        off += size;
    }
    return t;
}

class PointsCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(program_up(W, H), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
    /* Runs the File menu over the script; the script ends with its back item. */
    int run(const std::string &lines)
    {
        EXPECT_EQ(plat_script_text((lines + "key BackSpace\n").c_str()), 0);
        return dsn_file_menu();
    }
};

}  // namespace

TEST_F(PointsCommand, BuildersFromTheFileMenu)
{
    std::string dir = "exchange_xyz_cmd";
    mkdir(dir.c_str(), 0755);
    /* a wavy net of 4 rows of 6 points around the view's middle */
    std::string rows;
    for (int i = 0; i < 4; i++) {
        if (i)
            rows += "NEWROW\n";
        for (int j = 0; j < 6; j++) {
            char row[64];
            std::snprintf(row, sizeof row, "X%d Y%d Z%d\n", 1 + j, 1 + i, (i + j) % 3);
            rows += row;
        }
    }
    std::string sample = scratch_write(dir, "net.xyz", rows);
    const struct {
        const char      *name;
        std::string      keys;          /* after the file is chosen */
        std::vector<int> made;
    } cases[] = {
        {"lists", "wait 10\nkey space\nkey space\nwait 10\nscreenshot exchange_xyz_cmd/xyz_form.png\nkey return\n", {ENT_POINT_LIST, ENT_POINT_LIST, ENT_POINT_LIST, ENT_POINT_LIST}},
        /* the form offers the last choice again: six on from it is 8, the
        ** control-point surface, whose own form is taken as it stands */
        {"surface", "wait 10\nkey space\nkey space\nkey space\nkey space\nkey space\nkey space\nkey return\nwait 10\n"
                    "screenshot exchange_xyz_cmd/xyz_surface_form.png\nkey return\n",
         {ENT_NURBS_SURF}},
        {"options cancelled", "wait 10\nkey Escape\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t before = db_end();
        std::vector<uint32_t> blank = fb_copy();
        EXPECT_EQ(run("key i\nfile " + sample + "\n" + c.keys + "wait 100\nscreenshot " + dir + "/xyz_" + c.name +
                      ".png\n"),
                  31);
        EXPECT_EQ(types_from(before), c.made);
        if (!c.made.empty()) {
            EXPECT_GT(area_changes(blank, fb_copy()), 200);
        }
    }
    /* a cancelled dialog reads nothing */
    uint32_t before = db_end();
    EXPECT_EQ(run("key i\nfile-cancel\n"), 31);
    EXPECT_EQ(db_end(), before);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
