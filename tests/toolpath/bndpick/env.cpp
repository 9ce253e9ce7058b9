/* The picking dialogue's surroundings scripted: the chaining delivers the
** chains the script names, the side menu answers items and clicks, the
** cursor stands where the script clicked; prompts, item texts and errors
** are logged instead of shown. */
#include "script.h"

#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "surfaces/surf_proj.h"

std::vector<int> errors_shown;
std::deque<chain_answer> chain_script;
std::deque<side_answer> side_script;
std::vector<std::string> ui_log;
// The last scripted click outlives the side menu call that set it, because the surface pick reads
// it in a later call. Nothing here resets it between runs.
static vec2 cursor_uv;

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    ui_log.push_back("error " + std::to_string(n));
    return 1;
}

void msg_prompt_args(int n, const msg_arg *, int)
{
    // Message 0 leaves no entry in the log here, while the second prompt below logs it as "tail
    // 0".
    if (n)
        ui_log.push_back("prompt " + std::to_string(n));
}

void msg_prompt2_args(int n, const msg_arg *, int) { ui_log.push_back("tail " + std::to_string(n)); }

void menu_set_text_msg(int i, int m) { ui_log.push_back("item " + std::to_string(i) + " " + std::to_string(m)); }

int menu(int n, int flags, int, ...)
{
    ui_log.push_back("menu " + std::to_string(n) + " flags " + std::to_string(flags));
    // A script that has run out answers 32, the key for escape, so a dialogue that asks more often
    // than the test foresaw ends instead of waiting.
    if (side_script.empty())
        return 32;
    side_answer a = side_script.front();
    side_script.pop_front();
    if (a.item == -1)
        cursor_uv = a.click;
    return a.item;
}

int surf_pick_uv_cursor(surf_obj *, vec2 *uv)
{
    *uv = cursor_uv;
    return 0;
}

int chain_run_ex(int, chain_filter_fn filter, int menu_no, uint32_t)
{
    ui_log.push_back(std::string("chain ") + std::to_string(menu_no) +
                     (filter == chain_ent_in_owner ? " owner" : " other"));
    if (chain_script.empty())
        return 32;
    chain_answer a = chain_script.front();
    chain_script.pop_front();
    // Only -1 carries curves; for every other answer the chain table is left as it was.
    if (a.result != -1)
        return a.result;
    // The new record goes at the index just past the existing chains, and its elements start where
    // the element table now ends. Both counts are raised before an element is put, so two curves
    // get the places 0 and 1 within the chain.
    uint32_t i = chain_count();
    chain_tab_rec *r = chain_rec_at(i);
    r->first = (uint16_t)chain_elem_count();
    r->count = 0;
    for (const auto &[curve, rev] : a.elems) {
        chain_set_elem_count(chain_elem_count() + 1);
        r->count++;
        chain_elem_put(&curve, rev, i, r->count - 1u);
    }
    return -1;
}

static ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 512));
