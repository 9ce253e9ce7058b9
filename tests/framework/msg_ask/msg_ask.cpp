/*
** msg_ask.cpp -- the yes/no question as the form engine receives it: one
** choice field of record 58 whose prompt is the question and whose value
** starts at the default. The form engine is a double that answers.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/evt.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"

namespace {

struct seen_form {
    int         calls;
    uint32_t    record;
    std::string label;
    int         start;        /* the choice byte the form was given */
    uint32_t    size;
    int         flags;
    int         ends;         /* descriptor 1 ends the list */
} seen;

int answer_result;            /* what the form returns */
int answer_choice;            /* the choice the user leaves, -1: untouched */

}  // namespace

int form_run(form_item *list, int flags)
{
    seen.calls++;
    seen.record = list[0].record;
    seen.label = list[0].label ? list[0].label : "";
    seen.start = static_cast<signed char *>(list[0].value)[0];
    seen.size = list[0].size;
    seen.flags = flags;
    seen.ends = list[1].record == 0;
    if (answer_choice >= 0)
        static_cast<signed char *>(list[0].value)[0] = static_cast<signed char>(answer_choice);
    return answer_result;
}

TEST(YesNo, AsksThroughFieldRecord58)
{
    hook_init();
    mem_init();
    if (const char *bin = getenv("QX_BIN_DIR"))
        setenv("quirmex", bin, 1);
    ASSERT_EQ(msg_init(), 0);
    struct { int n; int def; int result; int choice; int want; } cases[] = {
        {1, 1, 10, -1, 1},    // accepted as offered: the default
        {2, 0, 10, -1, 0},
        {3, 1, 10, 0, 0},     // the user chose no
        {4, 0, 10, 1, 1},     // the user chose yes
        {5, 1, 27, -1, 27},   // Esc
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        seen = {};
        answer_result = c.result;
        answer_choice = c.choice;
        EXPECT_EQ(msg_yes_no(279, c.def), c.want);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.record, 58u);
        EXPECT_EQ(seen.label, msg_get(279));
        EXPECT_EQ(seen.start, c.def ? 1 : 0);
        EXPECT_EQ(seen.size, 1u);
        EXPECT_EQ(seen.flags, 1);
        EXPECT_EQ(seen.ends, 1);
    }
    /* a question of its own, as it stands */
    answer_result = 10;
    answer_choice = -1;
    EXPECT_EQ(msg_yes_no_text("Save 50% of it?", 1), 1);
    EXPECT_EQ(seen.label, "Save 50% of it?");
    msg_close(nullptr);
}
