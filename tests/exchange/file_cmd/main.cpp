/*
** main.cpp -- the File menu's DXF command in the real program, headless,
** driven by keys and file-dialog answers as a user gives them: a drawing
** read and shown, the back item, names that are no files (a FIFO, a
** device), a missing file, and a write that must leave the old file alone.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "exchange/dxf.h"
#include "framework/msg.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;

std::vector<int> errors;

std::string source(const char *rel)
{
    const char *src = getenv("QX_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + rel;
}

std::string bytes_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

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

uint32_t store_end() { return db_end(); }

}  // namespace

extern "C++" {
void real_device(const char *) asm("__real__Z13msg_is_devicePKc");
void real_open_failed(const char *) asm("__real__Z15msg_open_failedPKc");
void dbl_device(const char *) asm("__wrap__Z13msg_is_devicePKc");
void dbl_open_failed(const char *) asm("__wrap__Z15msg_open_failedPKc");
}
void dbl_device(const char *name)
{
    errors.push_back(628);
    real_device(name);
}
void dbl_open_failed(const char *name)
{
    errors.push_back(45);
    real_open_failed(name);
}

class DxfCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(program_up(W, H), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
    void SetUp() override { errors.clear(); }
    /* Runs the File menu over the script; the script ends with its back item. */
    int run(const std::string &lines)
    {
        EXPECT_EQ(plat_script_text((lines + "key BackSpace\n").c_str()), 0);
        return dsn_file_menu();
    }
};

TEST_F(DxfCommand, ReadsADrawingAndShowsIt)
{
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    std::string sample = source("tests/exchange/dxf/data/drawing_r12.dxf");
    uint32_t before = store_end();
    std::vector<uint32_t> blank = fb_copy();
    EXPECT_EQ(run("key d\nkey r\nfile " + sample + "\nwait 100\nscreenshot " + dir +
                  "dxf_read_report.png\nkey Return\nwait 100\nscreenshot " + dir + "dxf_read.png\n"),
              31);
    const dxf_report *r = dxf_last_report();
    EXPECT_EQ(r->refused, 0);
    EXPECT_EQ(r->stopped, 0);
    EXPECT_GT(r->made[DXF_M_LINE] + r->made[DXF_M_ARC], 0u);
    EXPECT_GT(store_end(), before);
    EXPECT_GT(area_changes(blank, fb_copy()), 2000);
    EXPECT_TRUE(errors.empty());
}

/* Names the reader must never be handed: each is refused with its message
** and the dialog comes back (answered by a cancel); the design is untouched. */
TEST_F(DxfCommand, RefusedNamesAskAgainAndReadNothing)
{
    /* the dialog gives names without an extension the format's own */
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    std::string fifo = dir + "fifo.dxf", dev = dir + "device.dxf", sub = dir + "folder.dxf";
    unlink(fifo.c_str());
    unlink(dev.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", dev.c_str()), 0);
    mkdir(sub.c_str(), 0755);
    std::string missing = dir + "missing.dxf";
    unlink(missing.c_str());
    struct {
        int no;
        std::string script;
        std::vector<int> errors;
    } cases[] = {
        {1, "key d\nkey BackSpace\n", {}},                                              // back: no dialog
        {2, "key d\nkey r\nfile-cancel\n", {}},                                         // cancelled dialog
        {3, "key d\nkey r\nfile " + fifo + "\nkey Return\nfile-cancel\n", {628}},      // never blocks
        {4, "key d\nkey r\nfile " + dev + "\nkey Return\nfile-cancel\n", {628}},         // a device
        {5, "key d\nkey r\nfile " + sub + "\nkey Return\nfile-cancel\n", {628}},       // a directory
        {6, "key d\nkey r\nfile " + missing + "\nkey Return\nfile-cancel\n", {45}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        errors.clear();
        uint32_t before = store_end();
        EXPECT_EQ(run(c.script), 31);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(store_end(), before);
    }
    unlink(fifo.c_str());
    unlink(dev.c_str());
}

/* Writing is not built yet: the old file keeps every byte. */
TEST_F(DxfCommand, WriteLeavesTheOldFileWhole)
{
    mkdir("exchange_file_cmd", 0755);
    std::string out = "exchange_file_cmd/old.dxf";
    {
        std::ofstream f(out, std::ios::binary);
        f << "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
    }
    std::string old = bytes_of(out);
    EXPECT_EQ(run("key d\nkey w\nfile " + out + "\n"), 31);
    EXPECT_EQ(bytes_of(out), old);
    unlink(out.c_str());
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
