/*
** picked_again_test.cpp -- chains started from point vectors, in the
** program as its start-up leaves it, headless, clicked as a user does:
** accumulation on, All shown and Done, All shown and Done again, Done. The
** point vector picked the second time starts no second chain.
*/
#include <gtest/gtest.h>

#include <string>

#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "kernel/chain.h"
#include "platform/plat.h"
#include "program_view.h"
#include "session_aids.h"

TEST(PickedAgain, APointVectorChainedOnce)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    const vec3 c[4] = {{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    const vec3 pv[2] = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_GE(ent_new_point_vector(pv), 0);
    program_view_box({-2, -2, 0}, {12, 8, 0});

    chain_params cp{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &cp), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    std::string s = panel_item(5) + panel_item(3) + panel_item(10) + panel_item(3) + panel_item(10) + panel_item(10);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    int count = 0;
    EXPECT_EQ(chain_from_point_vectors(&count), 10);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(chain_count(), 1u);
    chain_end();
    /* accumulation is remembered for the run: off again for whoever follows */
    ASSERT_EQ(plat_script_text((panel_item(5) + panel_item(12)).c_str()), 0);
    EXPECT_EQ(pick_select([] { return 0; }), 31);
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
