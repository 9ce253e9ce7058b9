/*
** pick_test.cpp -- the picks of a followed chain read by the prompts the
** user sees and the chain table left: a stop pick off the chain, and
** profiles holding elements shorter than the chaining tolerance, at three
** sizes with the tolerance scaled alike.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "env.h"

#include "database/pick.h"
#include "display/math_consts.h"
#include "framework/cfg.h"
#include "framework/msg.h"
#include "kernel/chain.h"

namespace {

class Picks : public Design {
protected:
    static void SetUpTestSuite()
    {
        const char *bin = std::getenv("QX_BIN_DIR");
#ifdef QX_BIN_DIR
        if (!bin)
            bin = QX_BIN_DIR;
#endif
        ASSERT_NE(bin, nullptr) << "QX_BIN_DIR names the directory of the built message file";
        msg_close(nullptr);
        std::snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s/quirmex.msg", bin);
        ASSERT_EQ(msg_init(), 0);
    }
    static void TearDownTestSuite() { msg_close(nullptr); }
    void SetUp() override
    {
        Design::SetUp();
        steps.clear();
        tol_keep = chain_tol;
    }
    void TearDown() override { chain_tol = tol_keep; }

    /* Runs the chaining menu with the options over every curve. */
    int run(uint32_t options, int *count)
    {
        prompts.clear();
        chain_menus = 0;
        params = {0, 2, 0, 0, 0.0, nullptr};
        EXPECT_EQ(chain_begin(1, 1, 2, &params), 0);
        chain_mark_candidates(0xFFFFFFFFu);
        chain_cmd_mode_set(1);
        menu_hook = chain_menu;
        *count = 0;
        return chain_interactive(0, nullptr, 0, options, count, nullptr);
    }

    chain_params params{};
    float tol_keep = 0;
};

std::vector<uint32_t> counts()
{
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i <= chain_count(); i++)
        c.push_back(chain_rec_at(i)->count);
    return c;
}

}  // namespace

/* A pocket's stop pick on an island: the square, closed without the pick,
** is kept and the island's pick starts the next chain, which Done follows
** round. On an open run the pick cannot end the chain: it is refused with
** its message, the run is given back (candidates again), and a pick on the
** run then ends it. Without several chains a closed chain refuses it too.
** At sizes 1e-3, 1 and 1e3, the chaining tolerance scaled alike. */
TEST_F(Picks, AStopPickOffTheChainIsNeverSwallowed)
{
    struct row {
        int n;
        uint32_t options;
        std::vector<int> script;          /* -1 .. -3: clicks on the square, the island, the run's end */
        int result, count;
        std::vector<uint32_t> chains;     /* element counts, the current record last */
        std::vector<int> prompts, errors;
    } rows[] = {
        {1, 243, {-1, -2, 10, 10}, -1, 2, {4, 1, 0}, {31, 32, 32, 31}, {}},
        {2, 243, {-3, -2, -4, 10}, -1, 1, {2, 0}, {31, 32, 32, 31}, {2020}},
        {3, 0, {-1, -2, 10}, -1, 1, {4}, {31, 32, 32}, {2020}},
    };
    for (double k : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(k) + " row " + std::to_string(r.n));
            fresh_design();
            chain_tol = (float)(2e-4 * k);
            auto at = [k](double x, double y) { return vec3{x * k, y * k, 0}; };
            vec3 c[4] = {at(0, 0), at(10, 0), at(10, 10), at(0, 10)};
            int32_t sq[4];
            for (int i = 0; i < 4; i++)
                sq[i] = add_line(c[i], c[(i + 1) % 4]);
            arc_rec isl{};
            isl.c = at(5, 5);
            isl.n = {0, 0, 1};
            isl.s = {1, 0, 0};
            isl.sweep = 2 * M_PI;
            isl.r = 2 * k;
            int32_t island = add_arc(isl);
            int32_t open_run[2] = {add_line(at(40, 0), at(50, 0)), add_line(at(50, 0), at(60, 0))};
            for (int s : r.script) {
                if (s == -1)
                    steps.push_back({-1, sq[0], at(0, 0)});
                else if (s == -2)
                    steps.push_back({-1, island, at(7, 5)});
                else if (s == -3)
                    steps.push_back({-1, open_run[0], at(40, 0)});
                else if (s == -4)
                    steps.push_back({-1, open_run[1], at(60, 0)});
                else
                    steps.push_back({s, 0, {}});
            }
            int count;
            EXPECT_EQ(run(r.options, &count), r.result);
            EXPECT_EQ(count, r.count);
            EXPECT_EQ(counts(), r.chains);
            EXPECT_EQ(prompts, r.prompts);
            EXPECT_EQ(errors_shown, r.errors);
            for (uint32_t i = 0; i < (uint32_t)r.count; i++)
                EXPECT_EQ(chain_is_closed(i), r.n != 2) << "chain " << i;
            if (r.n == 2) {
                EXPECT_TRUE(chain_is_marked((uint32_t)island)) << "the refused pick stays free";
                EXPECT_FALSE(chain_is_marked((uint32_t)open_run[0]));
            }
            if (r.n == 1) {
                EXPECT_EQ(chain_elem_ref(1, 0) & CHAIN_OFF_MASK, offset_of(island));
            }
            chain_end();
        }
    }
}

/* A square whose corner holds elements shorter than the chaining tolerance
** (half of it): one line, three lines in a row, or a short arc. Picked on
** its first side or on the short element itself, Done follows the whole
** profile round without a branch menu, and Done leaves the chaining with
** one closed chain of every element; at sizes 1e-3, 1 and 1e3. */
TEST_F(Picks, ElementsShorterThanTheToleranceJoinTheChain)
{
    enum { LINE, THREE, ARC };
    struct row {
        int n;
        int slivers;
        bool pick_sliver;
    } rows[] = {{1, LINE, false}, {2, LINE, true}, {3, THREE, false}, {4, THREE, true}, {5, ARC, false}, {6, ARC, true}};
    for (double scale : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " row " + std::to_string(r.n));
            fresh_design();
            chain_tol = (float)(2e-4 * scale);
            const double s = scale, h = 1e-4 * scale;     /* a sliver: half the tolerance */
            std::vector<int32_t> ents;
            int32_t first_side = add_line({0, 0, 0}, {10 * s, 0, 0});
            ents.push_back(first_side);
            double x = 10 * s;
            int32_t sliver = -1;
            if (r.slivers == ARC) {
                arc_rec a = arc_between({x, 0, 0}, {x + h, h, 0}, M_PI / 2);
                sliver = add_arc(a);
                ents.push_back(sliver);
                x += h;
            } else {
                for (int k = 0; k < (r.slivers == THREE ? 3 : 1); k++) {
                    int32_t l = add_line({x, 0, 0}, {x + h, 0, 0});
                    if (k == 0)
                        sliver = l;
                    ents.push_back(l);
                    x += h;
                }
            }
            const double y = r.slivers == ARC ? h : 0;
            ents.push_back(add_line({x, y, 0}, {x, 10 * s, 0}));
            ents.push_back(add_line({x, 10 * s, 0}, {0, 10 * s, 0}));
            ents.push_back(add_line({0, 10 * s, 0}, {0, 0, 0}));
            if (r.pick_sliver)
                steps.push_back({-1, sliver, {10 * s, 0, 0}});
            else
                steps.push_back({-1, first_side, {0, 0, 0}});
            steps.push_back({10, 0, {}});
            steps.push_back({10, 0, {}});
            int count;
            EXPECT_EQ(run(243, &count), -1);
            EXPECT_EQ(count, 1);
            EXPECT_EQ(menu_calls, chain_menus) << "no branch menu";
            EXPECT_EQ(prompts, (std::vector<int>{31, 32, 31}));
            ASSERT_EQ(chain_rec_at(0)->count, ents.size());
            EXPECT_EQ(chain_is_closed(0), 1);
            for (int32_t e : ents)
                EXPECT_FALSE(chain_is_marked((uint32_t)e)) << "every element is chained";
            EXPECT_TRUE(errors_shown.empty());
            chain_end();
        }
    }
}
