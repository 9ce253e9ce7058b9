/*
** script.h -- the answers the tangent-match tests give the menus and forms,
** and what the command showed.
*/
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "kernel/vec.h"

/* A menu answer: a result, or (-1) a click at a world point. */
struct step {
    int  result;
    vec3 at;
};

/* A form answer: cancel, or the option bytes and angle text. */
struct form_answer {
    bool        accept;
    uint8_t     both, method, trim;
    const char *angle;
};

extern std::deque<step>        menu_script, option_script;   /* option_script: menu 744 */
extern std::deque<form_answer> form_script;
extern std::vector<int>        errors;
extern std::vector<uint32_t>   forms_shown;
