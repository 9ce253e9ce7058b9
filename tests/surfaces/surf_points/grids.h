/*
** grids.h -- what the surface command tests share: a point grid read from a
** DXF polygon mesh through the real import, and the check that a surface
** through a grid passes through every point at its parameters.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "exchange/dxf.h"
#include "platform/plat.h"

/* The mesh of rows x per_row points (point i of row j at j*per_row + i):
** M counts the points of a row, N the rows, vertices M-major. The import's
** report is answered. 0, or -1 when no file could be made. */
inline int read_mesh_dxf(const std::vector<vec3> &pts, int rows, int per_row)
{
    std::string text = "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n66\n1\n70\n16\n71\n" + std::to_string(per_row) +
                       "\n72\n" + std::to_string(rows) + "\n";
    for (int m = 0; m < per_row; m++)
        for (int n = 0; n < rows; n++) {
            const vec3 &p = pts[(size_t)n * per_row + m];
            char b[200];
            std::snprintf(b, sizeof b, "0\nVERTEX\n70\n64\n10\n%.17g\n20\n%.17g\n30\n%.17g\n", p.x, p.y, p.z);
            text += b;
        }
    text += "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
    FILE *f = std::tmpfile();
    if (!f)
        return -1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    if (plat_script_text("key return\n") != 0) {
        std::fclose(f);
        return -1;
    }
    dxf_read(f);
    std::fclose(f);
    return 0;
}

/* A surface through the grid has u across the rows: point i of row j at
** u knot 3 + j and v knot 3 + i. */
inline void expect_through_grid(const nurbs_surf &s, const std::vector<vec3> &pts, int rows, int per_row,
                                double tol)
{
    ASSERT_EQ(s.n_u, (uint32_t)rows + 2);
    ASSERT_EQ(s.n_v, (uint32_t)per_row + 2);
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < per_row; i++) {
            vec3 out[16];
            ASSERT_EQ(nurbs_surf_eval_derivs(&s, s.knots_u[3 + j], s.knots_v[3 + i], 0, out), 0);
            const vec3 &p = pts[(size_t)j * per_row + i];
            std::string at = "point " + std::to_string(i) + " of row " + std::to_string(j);
            EXPECT_NEAR(out[0].x, p.x, tol) << at;
            EXPECT_NEAR(out[0].y, p.y, tol) << at;
            EXPECT_NEAR(out[0].z, p.z, tol) << at;
        }
}
