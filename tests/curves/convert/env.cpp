/*
** env.cpp -- the design database opened once and the recording stand-ins
** of the message module.
*/
#include "env.h"
#include "grid_record.h"
#include "store_env.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/pool.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"
#include "surfaces/grid_surf.h"

// Gives the conversion tests one design database, set up once through a global test environment,
// and the helpers they share. fresh_design empties the database and the other global state,
// call_log included, so that no test sees what another left behind. store_grid_sheet can then
// write a sheet with known derivatives into the empty design, and surf_dev_over compares two
// surfaces densely at equal parameters.
std::vector<std::string> call_log;

// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
static ::testing::Environment *const design_env =
    ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 512));

void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    call_log.clear();
    qreset();
}

double surf_dev_over(const nurbs_surf *a, const nurbs_surf *b, double u0, double u1, double v0,
                     double v1, int n)
{
    double dev = 0;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            // The last sample takes u1 itself, since the computed value could round to just past
            // the range.
            double u = i == n ? u1 : u0 + (u1 - u0) * i / n;
            double v = j == n ? v1 : v0 + (v1 - v0) * j / n;
            dev = std::max(dev, pt_dist(surf_pt(a, u, v), surf_pt(b, u, v)));
        }
    return dev;
}

long pool_blocks_in_use()
{
    pool_walk_entry w = {};
    long            n = 0;
    while (pool_walk_next(mem_main_pool(), &w) == 1)
        n += w.in_use == 1;
    return n;
}

#include "curves/msg_log.h"

const char *msg_get(int n)
{
    // Five buffers used in turn keep the last five results valid; a sixth call overwrites the
    // oldest.
    static char text[5][32];
    static int  slot;
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}

/* A smooth sheet sampled at the nodes, spacings 1.5 along the rows and 0.8
** across, tangents and twists per unit of the spacings. */
uint32_t store_grid_sheet(double size, const double range[4])
{
    grid_hdr h = grid_record_hdr(SHEET_ROWS, SHEET_COLS, 5);
    h.u_min = range[0];
    h.v_min = range[1];
    h.u_max = range[2];
    h.v_max = range[3];
    return grid_record_store(h, [size](int i, int j) {
        const double a = 1.5, b = 0.8;
        double    x = a * j, y = b * i;
        grid_node n{};
        n.P   = {size * x, size * y, size * 0.3 * std::sin(x) * std::cos(0.7 * y)};
        n.Pu  = {size, 0, size * 0.3 * std::cos(x) * std::cos(0.7 * y)};
        // The factor 0.21 is 0.3 * 0.7, from differentiating 0.3 * cos(0.7 * y) by y.
        n.Pv  = {0, size, -size * 0.21 * std::sin(x) * std::sin(0.7 * y)};
        n.Puv = {0, 0, -size * 0.21 * std::cos(x) * std::sin(0.7 * y)};
        n.su  = a;
        n.sv  = b;
        return n;
    });
}
