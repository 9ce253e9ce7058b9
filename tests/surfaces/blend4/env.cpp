/*
** env.cpp -- the object tests' design and message stand-ins, Esc at a
** chosen poll, and forms answered by record: the blend mode, the open
** corners choice and the options form's angle.
*/
#include "../object/env.cpp"

#include <cstring>

#include "framework/form.h"

int esc_at = 0, esc_polls = 0;
int check_abort()
{
    ++esc_polls;
    return esc_at > 0 && esc_polls >= esc_at;
}

int         ans_mode = 1, ans_open = 1, ans_cancel = 0, form_runs = 0;
const char *ans_angle = "0.5";

int  form_on_refresh_set(int, form_cb) { return 0; }
void form_on_refresh_reset() {}
void form_disable_fields(const int *) {}

int form_run(form_item *list, int)
{
    form_runs++;
    if (ans_cancel)
        return FORM_CANCELLED;
    for (form_item *f = list; f->record; f++) {
        if (f->record == 866)
            *(uint8_t *)f->value = (uint8_t)ans_mode;
        else if (f->record == 624)
            *(uint8_t *)f->value = (uint8_t)ans_open;
        else if (f->record == 600)
            std::snprintf((char *)f->value, f->size + 1, "%s", ans_angle);
    }
    return FORM_ACCEPTED;
}
