// A design of grid surfaces written by the test, opened by the real program
// from its command line and saved under a new name through the File menu
// as a user would: every grid record comes back byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "grid_fix.h"
#include "program_view.h"

namespace {

// Walks the records from the end of the file header, stepping by the length ent_size_in gives, and
// copies out whole those whose first byte is ENT_GRID_SURF, in file order. The test runs it on the
// store's bytes and on the saved file alike.
std::vector<std::vector<uint8_t>> grid_records(const std::vector<uint8_t> &file)
{
    std::vector<std::vector<uint8_t>> out;
    uint32_t end = (uint32_t)file.size(), off = DSN_HEADER_SIZE;
    while (off < end) {
        uint32_t size = ent_size_in(file.data(), off, end);
        // A size of zero must end the walk, since off would never advance; the counts asserted in
        // the test notice a walk cut short.
        if (size == 0)
            break;
        if (file[off] == ENT_GRID_SURF)
            out.emplace_back(file.begin() + off, file.begin() + off + size);
        off += size;
    }
    return out;
}

}  // namespace

TEST(GridProgram, SavedDesignKeepsItsGridRecords)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    grid_fresh(2);
    grid_sample(sphere_fix(2), 5, 7);
    grid_store(2, 2, [](int i, int j) {
        grid_node n{};
        n.P = {(double)j, 0, 3.0 * i};
        n.Pu = {1, 0, 0};
        n.Pv = {0, 0, 1};
        n.su = 1;
        n.sv = 3;
        return n;
    }, GRID_RULED_V, 1);
    grid_sample(cylinder_fix(0.5), 3, 4);
    uint32_t end = db_end();
    std::vector<uint8_t> mine(end);
    // Copied from offset 0, so the design header comes along and the bytes can be written out as a
    // design file.
    ent_get(mine.data(), 0, end);
    std::vector<std::vector<uint8_t>> before = grid_records(mine);
    ASSERT_EQ(before.size(), 3u);

    std::string d = testing::TempDir() + "quirmex_grid_save/";
    mkdir(d.c_str(), 0755);
    std::string design = d + "grids.dsn", saved = d + "grids_saved.dsn";
    // A file left by an earlier run would otherwise be read back as this run's result if the save
    // did not happen.
    std::remove(saved.c_str());
    FILE *f = std::fopen(design.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(mine.data(), 1, mine.size(), f);
    std::fclose(f);
    std::string script = d + "save.txt";
    f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("wait 200\nkey f\nwait 100\nkey s\nfile " + saved + "\nwait 300\n").c_str(), f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    std::string back = program_file(saved);
    ASSERT_GT(back.size(), (size_t)DSN_HEADER_SIZE) << out;
    std::vector<std::vector<uint8_t>> after = grid_records(std::vector<uint8_t>(back.begin(), back.end()));
    // Must stop the test on a mismatch: the loop below indexes after by the count of before.
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); k++)
        EXPECT_EQ(after[k], before[k]) << k;
}
