/*
 * Answers the form and message calls from one shared form_script, which a test fills in before
 * running the code that opens a form.
 */
#include "form_double.h"

form_script &form_double()
{
    // Lives for the whole program, so counts, errors and callbacks carry over between tests until
    // cleared.
    static form_script s;
    return s;
}

int form_run(form_item *list, int)
{
    form_script &s = form_double();
    s.forms++;
    return s.run ? s.run(list, 0) : FORM_CANCELLED;
}

int form_on_change_set(int i, form_cb fn)
{
    if (i >= 0 && i < 16)
        form_double().change[i] = fn;
    return 0;
}

int form_on_refresh_set(int i, form_cb fn)
{
    if (i >= 0 && i < 16)
        form_double().refresh[i] = fn;
    return 0;
}

void form_on_change_reset()
{
    for (auto &f : form_double().change)
        f = nullptr;
}

void form_on_refresh_reset()
{
    for (auto &f : form_double().refresh)
        f = nullptr;
}

void form_disable_fields(const int *list)
{
    // Each call replaces the previous list; the input must end in -1.
    form_double().disabled.clear();
    for (const int *p = list; *p != -1; p++)
        form_double().disabled.push_back(*p);
}

/* Errors are recorded, not shown: the test program has no one to answer. */
int msg_error_args(int, int n, const msg_arg *, int)
{
    form_double().errors.push_back(n);
    return 0;
}
