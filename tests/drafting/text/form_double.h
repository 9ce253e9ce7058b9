// The form engine stood in for by a script: each form the code runs is
// handed to the test's function, which fills the value buffers, presses
// buttons through the callbacks it was given, and answers a form result.
#pragma once
#include <functional>
#include <vector>

#include "framework/form.h"
#include "framework/msg.h"

struct form_script {
    std::function<int(form_item *, int)> run;     /* unset: the form is cancelled */
    form_cb change[16] = {}, refresh[16] = {};
    std::vector<int> disabled;                    /* of the last form_disable_fields */
    int forms = 0;
    std::vector<int> errors;                      /* message numbers shown */
};

form_script &form_double();
