/*
** export_program_test.cpp -- the real program run headless as a user keys
** it: a design holding every kind the writers take (two points, lines,
** arcs, lists, a grid, a spline, two NURBS curves and six NURBS surfaces)
** is fitted on the screen (View, Fit), then written by File > DXF > Write
** and File > CADL > Write with All shown. Everything drawn is what All
** shown takes: both points are in both files (the surfaces' drawing once
** left the first point's record marked as not drawn). The DXF is read back
** by ezdxf where it is installed, else by its entity names.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/hardcopy.h"
#include "program_view.h"

namespace {
/* The points of a DXF file: by ezdxf (audited clean), else by the names of
** its entities; *how says which. */
std::vector<std::vector<double>> dxf_points(const std::string &path, std::string *how)
{
    std::vector<std::vector<double>> pts;
    std::string out = ezdxf_reading(path);
    if (!out.empty()) {
        *how = "ezdxf";
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string kind, layer;
            int colour;
            double x, y, z;
            if (l >> kind >> layer >> colour >> x >> y >> z && kind == "POINT")
                pts.push_back({x, y, z});
        }
        return pts;
    }
    *how = "entity names";
    std::string text = program_file(path);
    for (size_t at = 0; (at = text.find("  0\nPOINT\n", at)) != std::string::npos; at++) {
        double p[3] = {NAN, NAN, NAN};
        for (int k = 0; k < 3; k++) {
            size_t c = text.find(std::string(" ") + char('1' + k) + "0\n", at);
            if (c != std::string::npos)
                p[k] = std::strtod(text.c_str() + c + 4, nullptr);
        }
        pts.push_back({p[0], p[1], p[2]});
    }
    return pts;
}
}  // namespace

TEST(ExportProgram, AllShownWritesEveryPointDrawn)
{
    program_scratch run("qx_export_program", "/tmp/");
    ASSERT_FALSE(run.dir.empty());
    program_dir_stock(run.dir, "tests/exchange/dxf/data/every_kind.dsn");
    std::string s = "wait 300\nkey v\nwait 100\nkey f\nwait 300\nkey escape\nwait 100\n"
                    /* File, DXF, Write: the form as it comes, All shown, Return */
                    "key f\nwait 100\nkey d\nwait 100\nkey w\nfile " + run.dir + "all.dxf\nwait 100\n"
                    "key return\nwait 100\nkey p\nwait 100\nkey a\nwait 100\n"
                    "screenshot " + run.dir + "dxf_written.png\nkey BackSpace\nwait 100\nkey e\nwait 300\n"
                    /* File, CADL, Write, All shown */
                    "key c\nwait 100\nkey w\nfile " + run.dir + "all.cdl\nwait 100\nkey p\nwait 100\n"
                    "key a\nwait 100\nkey BackSpace\nwait 100\nkey e\nwait 300\n";
    std::string out = program_script_in(run.dir, s, "every_kind.dsn");

    /* the design's two points, as stored */
    const double want[2][3] = {{1.25, -2.5, 0.125}, {0.1234567, 0.7654321, 0.3333333}};
    auto has = [&](const std::vector<std::vector<double>> &pts, const double *p) {
        for (const std::vector<double> &q : pts)
            if (std::fabs(q[0] - p[0]) < 1e-9 && std::fabs(q[1] - p[1]) < 1e-9 && std::fabs(q[2] - p[2]) < 1e-9)
                return true;
        return false;
    };
    ASSERT_TRUE(program_file_written(run.dir + "all.dxf")) << out;
    std::string how;
    std::vector<std::vector<double>> dxf = dxf_points(run.dir + "all.dxf", &how);
    SCOPED_TRACE(how);
    EXPECT_EQ(dxf.size(), 2u) << out;
    for (const double *p : want)
        EXPECT_TRUE(has(dxf, p)) << p[0] << " " << p[1] << " " << p[2];

    ASSERT_TRUE(program_file_written(run.dir + "all.cdl")) << out;
    std::istringstream cadl(program_file(run.dir + "all.cdl"));
    std::vector<std::vector<double>> cpts;
    std::string line;
    while (std::getline(cadl, line))
        if (line.rfind("POINT ", 0) == 0) {
            double x, y, z;
            ASSERT_EQ(std::sscanf(line.c_str() + 6, "%lf,%lf,%lf", &x, &y, &z), 3) << line;
            cpts.push_back({x, y, z});
        }
    EXPECT_EQ(cpts.size(), 2u);
    for (const double *p : want)
        EXPECT_TRUE(has(cpts, p)) << p[0] << " " << p[1] << " " << p[2];
}
