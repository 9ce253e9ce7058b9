/*
** env.cpp -- the design database opened once and the recording stand-ins
** of the message module.
*/
#include "env.h"
#include "store_env.h"

#include <cstdio>

#include "framework/pool.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"

std::vector<std::string> call_log;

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
    static char text[5][32];
    static int  slot;
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}
