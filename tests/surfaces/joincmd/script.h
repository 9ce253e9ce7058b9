/*
** script.h -- the answers the join and extend tests give the menus and
** forms, what the commands showed, and the design sized for a test: the
** unit-scaled tolerances taken to its size as a change of units would.
*/
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/vec.h"

/* A menu answer: a result, or (-1) a click at a world point. */
struct jc_step {
    int  result;
    vec3 at;
};

/* A form answer: cancel, or the option bytes of its fields 1, 2, ... (a
** text field takes `text`). */
struct jc_form {
    bool                 accept;
    std::vector<uint8_t> bytes;
    std::string          text;
};

extern std::deque<jc_step> jc_menu_script;
extern std::deque<jc_form> jc_form_script;
extern std::vector<int>      jc_errors;
extern std::vector<uint32_t> jc_forms_shown;   /* the record of each form's last field */
extern std::vector<uint32_t> jc_masks_seen;    /* the pick type mask at each menu */

/* The design sizes every case runs at. */
extern const double jc_sizes[3];

/* An empty design in the top view, every pick type allowed, the scripts
** and what was shown cleared. */
void jc_reset();

/* The tolerance block at a design size s (1 the program's own); undone by
** its destructor. */
struct jc_size {
    explicit jc_size(double s);
    ~jc_size();
    double saved[5];
};
