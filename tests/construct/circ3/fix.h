/* What the three-element and chamfer tests share: the errors shown (by
** number, or the construction failures by their text), the store's bytes,
** and picks placed where the view shows a world point. */
#pragma once
#include <string>
#include <vector>

#include "kernel/vec.h"

extern std::vector<int>         c3f_errors;   /* numbers of msg_error */
extern std::vector<std::string> c3f_texts;    /* texts of msg_error_text */

void                 c3f_clear_log();
std::vector<uint8_t> c3f_store();             /* every byte of the store */
/* The screen position of a world point in the current view. */
void                 c3f_screen(int32_t out[2], const vec3 &p);
/* The text the construction failure of a negative code shows. */
std::string          c3f_cons_text(int code);
