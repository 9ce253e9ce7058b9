/*
** env.cpp -- the object tests' design and message stand-ins, and the
** two-curve tests' own stand-ins: Esc at a chosen poll and a scripted form.
*/
#include "../object/env.cpp"

#include "surfaces/twocurve/fix.h"

#include <cstring>

#include "framework/form.h"

int esc_at = 0, esc_polls = 0;
int check_abort()
{
    ++esc_polls;
    return esc_at > 0 && esc_polls >= esc_at;
}

form_answer form_next{};
int         form_runs = 0;
form_cb     form_refresh_fn = nullptr;
std::vector<int> form_disabled;

int form_on_refresh_set(int i, form_cb fn)
{
    if (i == 1)
        form_refresh_fn = fn;
    return 0;
}

void form_on_refresh_reset() { form_refresh_fn = nullptr; }

void form_disable_fields(const int *list)
{
    form_disabled.clear();
    for (const int *p = list; p && *p != -1; p++)
        form_disabled.push_back(*p);
}

/* The fields in order: title, method, angle, label, w1, w2. */
int form_run(form_item *list, int)
{
    form_runs++;
    if (form_next.choice >= 0)
        *(int8_t *)list[1].value = (int8_t)form_next.choice;
    if (form_refresh_fn)
        form_refresh_fn();
    if (form_next.cancel)
        return FORM_CANCELLED;
    const char *texts[3] = {form_next.angle, form_next.w1, form_next.w2};
    int         at[3]    = {2, 4, 5};
    for (int k = 0; k < 3; k++)
        if (texts[k])
            std::snprintf((char *)list[at[k]].value, list[at[k]].size + 1, "%s", texts[k]);
    return FORM_ACCEPTED;
}

