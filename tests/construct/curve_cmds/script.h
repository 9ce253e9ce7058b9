/*
** script.h -- the answers the curve command tests give the menus, forms and
** point requests, and what the commands showed.
*/
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "construct/nurbs_create.h"
#include "framework/form.h"
#include "kernel/vec.h"

/* A menu answer: a result, or (-1) a click at a world point; a point
** request's answer: its result and the point. */
struct step {
    int  result;
    vec3 at;
};
extern std::deque<step>                                 menu_script;
extern std::deque<std::pair<std::string, std::string>> form_script;        /* "" first: cancel */
extern std::deque<spl_create_form>                      nurbs_form_script;  /* method -1: cancel */
extern std::deque<step>                                 point_script;
extern std::vector<int>                                 errors, prompts;
extern std::vector<int>                                 menu_masks;
extern std::vector<uint32_t>                            form_records;
/* When set, answers a form first: its result, or 0 to leave the form to
** the scripts above. */
extern std::function<int(form_item *)> form_hook;

/* The scripts and logs emptied, no form answered first. */
inline void script_reset()
{
    menu_script.clear();
    form_script.clear();
    nurbs_form_script.clear();
    point_script.clear();
    errors.clear();
    prompts.clear();
    menu_masks.clear();
    form_hook = nullptr;
}
