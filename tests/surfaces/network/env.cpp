/*
** env.cpp -- the network tests' pools and stand-ins: Esc at a chosen poll
** and the errors recorded instead of shown.
*/
#include "curves/pool_env.cpp"

#include "surfaces/network/fix.h"

int esc_at = 0, esc_polls = 0;
std::vector<shown_error> errors;

int check_abort()
{
    ++esc_polls;
    return esc_at > 0 && esc_polls >= esc_at;
}

int msg_error_args(int, int n, const msg_arg *args, int count)
{
    shown_error e{n, {}};
    for (int k = 0; k < count; k++)
        e.args.push_back(args[k].i);
    errors.push_back(e);
    return 1;
}

#include <cstdio>

#include "framework/form.h"

char             fld_text[10] = "0.0005";
int              fld_choice   = 0;
int              form_answer_b[2] = {0, 0};
int              form_cancel       = 0;
std::vector<int> form_disabled;
static form_cb   form_refresh_fn = nullptr;
static int       form_refresh_at = -1;

/* The menu file's defaults stand-in: every choice fld_choice, every text
** fld_text. */
int fld_defaults(form_item *list)
{
    for (form_item *f = list; f->record; f++) {
        if (!f->value)
            continue;
        if (f->size == 1)
            *(int8_t *)f->value = (int8_t)fld_choice;
        else
            std::snprintf((char *)f->value, f->size + 1, "%s", fld_text);
    }
    return 0;
}

int form_on_refresh_set(int i, form_cb fn)
{
    form_refresh_at = i;
    form_refresh_fn = fn;
    return 0;
}

void form_on_refresh_reset()
{
    form_refresh_fn = nullptr;
    form_refresh_at = -1;
}

void form_disable_fields(const int *list)
{
    form_disabled.clear();
    for (const int *p = list; p && *p != -1; p++)
        form_disabled.push_back(*p);
}

/* Answers the two limit choices (records 944 and 960), then refreshes as
** the form does after a change of its field. */
int form_run(form_item *list, int)
{
    for (form_item *f = list; f->record; f++) {
        if (f->record == 944)
            *(int8_t *)f->value = (int8_t)form_answer_b[0];
        if (f->record == 960)
            *(int8_t *)f->value = (int8_t)form_answer_b[1];
    }
    if (form_refresh_fn && form_refresh_at == 5 && list[5].record == 944)
        form_refresh_fn();
    return form_cancel ? FORM_CANCELLED : FORM_ACCEPTED;
}
