/*
** env.cpp -- the sweep tests' pools and stand-ins: no Esc, the errors
** recorded instead of shown.
*/
#include "curves/pool_env.cpp"

#include <vector>

#include "framework/msg.h"

std::vector<int> sweep_errors;

int check_abort()
{
    return 0;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    sweep_errors.push_back(n);
    return 1;
}

#include "framework/form.h"

int sweep_form_cancel = 0;
int sweep_forms_run   = 0;

/* The menu file's defaults stand-in: every choice its first option. */
int fld_defaults(form_item *list)
{
    for (form_item *f = list; f->record; f++)
        if (f->value && f->size == 1 && *(int8_t *)f->value == -1)
            *(int8_t *)f->value = 0;
    return 0;
}

int form_run(form_item *, int)
{
    sweep_forms_run++;
    return sweep_form_cancel ? FORM_CANCELLED : FORM_ACCEPTED;
}
