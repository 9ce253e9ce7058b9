/*
** setup_test.cpp -- the operation's set-up from the selection to the job,
** with the form, the check pick and the flow pick answered by the test:
** every surface picked as a check surface ends with 1158, a flow surface
** that is the only drive surface stays one, picked among several it
** leaves the drive list, and always the check list; a step-over or
** tolerance of 0 or below becomes its absolute value, at least 1e-4 of
** a unit part.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "ax3_fix.h"
#include "database/dl.h"
#include "database/pick.h"
#include "framework/bset.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "toolpath/tool_form.h"

namespace {
std::vector<uint32_t> check_answer;     /* the check surfaces picked */
int32_t               flow_answer = -1; /* the flow surface's handle */
ax3_form              form_answer{};
char                  tol_answer[10];

}  // namespace

/* The program's dialogs answered as a user would (the messages are
** logged by the surface tests' stand-in). */
int tool_form_run_hooks(int, int, form_item *, form_item *, void (*)(), const tf_hook *)
{
    ax3_form_values = form_answer;
    std::memcpy(cut_params.tolerance, tol_answer, sizeof tol_answer);
    return 0;
}

int pick_select_from_list(uint32_t **out, uint32_t *count, const uint32_t *, uint32_t, uint32_t, int)
{
    *out = ax3_list(check_answer);
    *count = (uint32_t)check_answer.size();
    return 0;
}

/* Every menu the set-up waits in gets a click. */
int menu(int, int, int, ...) { return -1; }

int32_t pick_head_index() { return flow_answer; }

namespace {

struct shown {
    uint32_t off;
    int32_t  handle;
};

shown show(const nurbs_surf &s)
{
    shown r{0, -1};
    EXPECT_EQ(nurbs_surf_store(&s, 1, &r.off, &r.handle), 0);
    return r;
}

void select(const std::vector<shown> &v)
{
    bset_clear(&sel_set);
    for (const shown &s : v)
        sel_set.bits[(uint32_t)s.handle >> 5] |= 1u << ((uint32_t)s.handle & 31);
}

std::vector<uint32_t> list_of(const uint32_t *l, uint32_t n) { return {l, l + n}; }

}  // namespace

TEST(Ax3SetUp, ChecksFlowAndFormValues)
{
    struct row {
        const char           *what;
        std::vector<int>      selected, checks;  /* indices into the surfaces */
        int                   flow;              /* index, -1 parallel */
        const char           *step, *tol;
        int                   rc;
        std::vector<int>      drive, check_left;
        std::vector<int>      errs;
        double                want_step, want_tol;  /* in units of the size, 0 unchecked, -1 the floor */
    };
    /* surfaces: 0 a plate, 1 a second plate beside it, 2 a wall */
    const std::vector<row> rows = {
        {"every surface a check surface", {0, 1}, {0, 1}, 1, ".05", ".001", -1, {}, {}, {1158}, 0, 0},
        {"the flow surface alone stays a drive surface", {0}, {}, 0, ".05", ".001", 0, {0}, {}, {}, 0.05, 1e-3},
        {"picked among several it leaves", {0, 1}, {}, 0, ".05", ".001", 0, {1}, {}, {}, 0, 0},
        {"a check surface as flow surface leaves the checks", {0, 2}, {2}, 2, ".05", ".001", 0, {0}, {}, {}, 0, 0},
        {"the last drive surface left after the checks stays", {0, 2}, {2}, 0, ".05", ".001", 0, {0}, {2}, {}, 0, 0},
        {"step-over and tolerance negative", {0}, {}, 0, "-.05", "-.002", 0, {0}, {}, {}, 0.05, 2e-3},
        {"step-over and tolerance 0", {0}, {}, 0, "0", "0", 0, {0}, {}, {}, -1, -1},
    };
    for (double S : SCALES)
        for (const row &r : rows) {
            SCOPED_TRACE(::testing::Message() << r.what << " at size " << S);
            fresh_design();
            nurbs_surf a = make_plane({0, 0, 0}, {S, 0, 0}, {0, S, 0});
            nurbs_surf b = make_plane({S, 0, 0}, {S, 0, 0}, {0, S, 0});
            nurbs_surf w = make_plane({0, 1.2 * S, 0}, {S, 0, 0}, {0, 0, 0.3 * S});
            const std::vector<shown> surf = {show(a), show(b), show(w)};
            std::vector<shown> sel;
            for (int i : r.selected)
                sel.push_back(surf[(size_t)i]);
            select(sel);
            ax3_tool_set({0.1 * S, 0.1 * S, 0}, 1e-3 * S);
            /* the texts a user types are in the part's units */
            auto typed = [&](char (&text)[10], const char *v) {
                ax3_text(text, std::atof(v) * S);
            };
            form_answer = ax3_form{};
            typed(form_answer.step_over, r.step);
            typed(tol_answer, r.tol);
            form_answer.check_pick = r.checks.empty() ? 0 : 1;
            ax3_text(form_answer.check_allowance, 0);
            form_answer.pattern = 1;
            std::snprintf(form_answer.slope, sizeof form_answer.slope, "60");
            check_answer.clear();
            for (int i : r.checks)
                check_answer.push_back(surf[(size_t)i].off);
            flow_answer = surf[(size_t)r.flow].handle;
            call_log.clear();
            ax3_job job;
            ASSERT_EQ(ax3_params(&job), r.rc);
            std::vector<int> errs;
            for (const std::string &e : call_log)
                if (e.rfind("error ", 0) == 0)
                    errs.push_back(std::atoi(e.c_str() + 6));
            EXPECT_EQ(errs, r.errs);
            if (r.rc != 0) {
                EXPECT_EQ(job.drive_list, nullptr) << "the lists are freed";
                EXPECT_EQ(job.check_list, nullptr);
                continue;
            }
            std::vector<uint32_t> want_drive, want_check;
            for (int i : r.drive)
                want_drive.push_back(surf[(size_t)i].off);
            for (int i : r.check_left)
                want_check.push_back(surf[(size_t)i].off);
            EXPECT_EQ(list_of(job.drive_list, job.drive_count), want_drive);
            EXPECT_EQ(list_of(job.check_list, job.check_count), want_check);
            /* the floor: 1e-4, in proportion below a part of unit size
            ** (the plate's diagonal) */
            const double floor = 1e-4 * std::min(1.0, std::sqrt(2.0) * S);
            if (r.want_step != 0) {
                EXPECT_NEAR(job.step_over, r.want_step < 0 ? floor : r.want_step * S, 1e-9 * S);
                EXPECT_NEAR(job.tolerance, r.want_tol < 0 ? floor : r.want_tol * S, 1e-9 * S);
            }
            ax3_job_free(&job);
        }
}
