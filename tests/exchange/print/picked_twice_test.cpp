/*
** picked_twice_test.cpp -- the real program run headless as a user keys
** it: the design of every kind written by DXF, CADL and STL export with
** Pick and All shown pressed once, then the same entities picked again (All
** shown a second time, a window over everything after All shown), and a
** plot to DXF with Pick so and with its own All shown pressed twice. Each
** file holds every entity once: the DXF read back by ezdxf where it is
** installed (else by its entity names), the CADL by its lines, the STL by
** its facets, all equal to the file of one press.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/hardcopy.h"
#include "program_view.h"

namespace {

/* What a DXF file holds, one sorted line per entity: ezdxf's reading, else
** the entity names of the file; *how says which. */
std::vector<std::string> dxf_entities(const std::string &path, std::string *how)
{
    std::vector<std::string> out;
    std::string text = ezdxf_reading(path);
    std::istringstream in(text);
    std::string line;
    if (!text.empty()) {
        *how = "ezdxf";
        while (std::getline(in, line))
            if (line.rfind("AUDIT", 0) != 0 && line.rfind("LAYER", 0) != 0)
                out.push_back(line);
    } else {
        *how = "entity names";
        std::istringstream file(program_file(path));
        std::string prev;
        bool in_entities = false;
        while (std::getline(file, line)) {
            if (line == "ENTITIES")
                in_entities = true;
            if (in_entities && prev == "  0" && line != "SEQEND" && line != "VERTEX")
                out.push_back(line);
            prev = line;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* The CADL file's entity lines, sorted. */
std::vector<std::string> cadl_lines(const std::string &path)
{
    std::vector<std::string> out;
    std::istringstream in(program_file(path));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

/* Facets of an STL file, ASCII or binary; -1 when it is neither. */
long stl_facets(const std::string &path)
{
    std::string b = program_file(path);
    if (b.rfind("solid", 0) == 0 && b.find("facet normal") != std::string::npos) {
        long n = 0;
        for (size_t at = 0; (at = b.find("facet normal", at)) != std::string::npos; at++)
            n++;
        return n;
    }
    if (b.size() < 84)
        return -1;
    uint32_t n;
    std::memcpy(&n, b.data() + 80, 4);
    return b.size() == 84 + 50 * (size_t)n ? (long)n : -1;
}

}  // namespace

TEST(PickedTwice, EveryExportHoldsEachEntityOnce)
{
    program_scratch run("qx_picked_twice", "/tmp/");
    ASSERT_FALSE(run.dir.empty());
    program_dir_stock(run.dir, "tests/exchange/dxf/data/every_kind.dsn");
    /* what the selection loop is given after Pick: All shown once, twice,
    ** and a window over the whole graphics area after it */
    const struct {
        const char *file, *name;
        std::string picks;
    } cases[] = {
        {"once", "all shown once", "key a\nwait 100\n"},
        {"twice", "all shown twice", "key a\nwait 100\nkey a\nwait 100\n"},
        {"window", "a window after all shown",
         "key a\nwait 100\nkey w\nwait 100\nclick 92 57\nwait 50\nmove 600 400\nwait 50\nmove 1020 765\n"
         "wait 50\nclick 1020 765\nwait 300\n"},
    };
    /* each file by a run of its own from the start: View, Fit, then the
    ** writer from the File menu with Pick, the box of what CADL and STL
    ** have no place for taken away */
    const struct {
        const char *ext, *open;
    } writers[] = {
        {".dxf", "key d\nwait 100\nkey w\nfile %s\nwait 100\nkey return\nwait 100\n"},
        {".cdl", "key c\nwait 100\nkey w\nfile %s\nwait 100\n"},
        {".stl", "key x\nfile %s\nwait 100\nkey return\nwait 100\n"},
        {".plot.dxf", "key p\nwait 100\nkey d\nfile %s\nwait 300\n"},
    };
    std::string out;
    for (const auto &c : cases)
        for (const auto &w : writers) {
            std::string file = run.dir + c.file + w.ext;
            char open[512];
            std::snprintf(open, sizeof open, w.open, file.c_str());
            std::string s = "wait 300\nkey v\nwait 100\nkey f\nwait 300\nkey escape\nwait 100\nkey f\nwait 100\n" +
                            std::string(open) + "key p\nwait 100\n" + c.picks +
                            "key BackSpace\nwait 100\nkey e\nwait 300\nkey return\nwait 100\n";
            out += program_script_in(run.dir, s, "every_kind.dsn");
        }

    std::string how;
    const std::string once = run.dir + "once";
    ASSERT_TRUE(program_file_written(once + ".dxf")) << out;
    ASSERT_TRUE(program_file_written(once + ".cdl")) << out;
    ASSERT_TRUE(program_file_written(once + ".stl")) << out;
    std::vector<std::string> dxf1 = dxf_entities(once + ".dxf", &how), cadl1 = cadl_lines(once + ".cdl"),
                             plot1 = dxf_entities(once + ".plot.dxf", &how);
    long stl1 = stl_facets(once + ".stl");
    SCOPED_TRACE(how);
    ASSERT_GT(dxf1.size(), 10u) << out;
    ASSERT_GT(stl1, 0) << out;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string stem = run.dir + c.file;
        ASSERT_TRUE(program_file_written(stem + ".dxf")) << out;
        EXPECT_EQ(dxf_entities(stem + ".dxf", &how), dxf1);
        EXPECT_EQ(cadl_lines(stem + ".cdl"), cadl1);
        EXPECT_EQ(stl_facets(stem + ".stl"), stl1);
        EXPECT_EQ(dxf_entities(stem + ".plot.dxf", &how), plot1);
    }
    /* the plot's own All shown (everything drawn, not only what a pick
    ** takes), pressed once and twice */
    std::vector<std::string> shown[2];
    for (int presses : {1, 2}) {
        std::string name = run.dir + "shown" + std::to_string(presses) + ".plot.dxf";
        out = program_script_in(run.dir,
                                "wait 300\nkey v\nwait 100\nkey f\nwait 300\nkey escape\nwait 100\nkey f\n"
                                "wait 100\nkey p\nwait 100\nkey d\nfile " + name + "\nwait 300\n" +
                                    (presses == 2 ? "key a\nwait 100\n" : "") + "key a\nwait 100\nkey e\nwait 300\n",
                                "every_kind.dsn");
        shown[presses - 1] = dxf_entities(name, &how);
    }
    EXPECT_GT(shown[0].size(), 10u) << out;
    EXPECT_EQ(shown[1], shown[0]);
}
