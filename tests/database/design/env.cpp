// The database program's fixture and its stand-ins, shared with the entity
// store tests, plus the few calls the design file makes beyond them.
#include "../ents/fixture.cpp"
#include "../ents/doubles.cpp"

#include "design_env.h"

#include "database/dsn.h"
#include "framework/popup.h"

uint32_t dbl_lvl_first, dbl_view_first;
int dbl_yes_no_answer = 1;
std::vector<int> dbl_questions;

uint32_t lvl_chain_first() { return dbl_lvl_first; }
uint32_t view_chain_first() { return dbl_view_first; }
uint32_t dim_style_first() { return dbl_style_first; }
void dbl_style_first_put(uint32_t off) { dbl_style_first = off; }
/* The design file's calls into the views and highlighting, answered here so
** that the tests need no screen. */
void     view_store_current() {}
int      view_init_standard() { return 0; }
void     view_forget(int) {}
int      view_extents(view_rec *) { return 1; }
void     view_mark_stale() {}
uint32_t view_redraw(view_rec *, int) { return 0; }
void     hilite_entity(int32_t) {}
void msg_prompt2_args(int, const msg_arg *, int) {}
void msg_prompt_push() {}
void msg_prompt_pop() {}
int msg_yes_no(int n, int)
{
    dbl_questions.push_back(n);
    return dbl_yes_no_answer;
}
void msg_is_device(const char *) { dbl_msgs.push_back({'e', 628, 0, 0, 0, {}}); }

void design_reset()
{
    fresh_design();
    dbl_lvl_first = dbl_view_first = 0;
    dim_style_chain_clear();
    dbl_yes_no_answer = 1;
    dbl_questions.clear();
    while (popup_count() > 0)
        popup_pop();
    while (db_deleted_pop())
        ;
}
