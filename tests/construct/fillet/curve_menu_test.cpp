/*
** curve_menu_test.cpp -- the curve menu's loop with the menus and the form
** answered from a script: the reduction pick mode and its tolerance, Esc in
** the form, the sub-menus.
*/
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "construct/create.h"
#include "database/pick.h"
#include "framework/form.h"

extern double spl_reduce_tol;

namespace {
struct menu_seen {
    int n, flags, mask;
};
std::deque<int>        menu_answers;
std::vector<menu_seen> menus_seen;
std::deque<std::string> form_answers;   /* "" : Esc */
}  // namespace

extern "C" int __wrap__Z4menuiiiz(int n, int flags, int mask, ...)
{
    menus_seen.push_back({n, flags, mask});
    if (menu_answers.empty())
        return 32;
    int r = menu_answers.front();
    menu_answers.pop_front();
    return r;
}

extern "C" int __wrap__Z8form_runP9form_itemi(form_item *items, int)
{
    std::string a = form_answers.empty() ? "" : form_answers.front();
    if (!form_answers.empty())
        form_answers.pop_front();
    if (a.empty())
        return FORM_CANCELLED;
    std::strncpy((char *)items[0].value, a.c_str(), items[0].size);
    return FORM_ACCEPTED;
}

/* Each row: the answers to the menus and the form, then what the menus were
** shown with and the tolerance kept. */
TEST(CurveMenu, ReductionModeSubMenusAndEsc)
{
    struct row {
        std::vector<int>         answers;
        std::vector<std::string> forms;
        std::vector<menu_seen>   want;
        double                   tol;
    } rows[] = {
        /* Esc in the form: the menu comes back plain */
        {{2, 31}, {""}, {{370, 0, 0}, {370, 0, 0}}, 0.5},
        /* a tolerance: the spline pick mode, item 2 lit; another item ends it */
        {{2, 4, 31}, {"0.01"}, {{370, 0, 0}, {370, 3, 4}, {370, 0, 0}}, 0.01},
        /* the spline and ellipse sub-menus, each left with back */
        {{0, 31, 3, 31, 31}, {}, {{370, 0, 0}, {1022, 0, 0}, {370, 0, 0}, {508, 0, 0}, {370, 0, 0}}, 0.5},
    };
    for (const row &r : rows) {
        spl_reduce_tol = 0.5;
        menu_answers.assign(r.answers.begin(), r.answers.end());
        form_answers.assign(r.forms.begin(), r.forms.end());
        menus_seen.clear();
        pick_ctx *before = pick_ctx_top();
        EXPECT_EQ(curve_menu(), 1);
        EXPECT_EQ(pick_ctx_top(), before);   /* its pick context is gone */
        ASSERT_EQ(menus_seen.size(), r.want.size());
        for (size_t i = 0; i < r.want.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(menus_seen[i].n, r.want[i].n);
            EXPECT_EQ(menus_seen[i].flags, r.want[i].flags);
            EXPECT_EQ(menus_seen[i].mask, r.want[i].mask);
        }
        EXPECT_DOUBLE_EQ(spl_reduce_tol, r.tol);
    }
}
