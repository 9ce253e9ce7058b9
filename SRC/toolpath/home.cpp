/*
** home.cpp -- the home point the lathe operations start and end at, asked
** once and offered again for the rest of the run.
*/
#include "display/mark.h"
#include "framework/msg.h"
#include "toolpath/tool_axis.h"

vec3 *pt_in_get(int msg);

static double home_point[3] = {0.0, 0.0, 1.0};   /* z 1: none given yet */

double *home_point_get() { return home_point; }

/* A first-time user must give a point; with one stored, going back keeps it. */
double *home_point_ask(vec3 *out)
{
    do {
        if (home_point[2] == 0.0)
            msg_prompt2(698, home_point[0], home_point[1]);
        vec3 *p = pt_in_get(692);
        if (p) {
            home_point[0] = p->x;
            home_point[1] = p->y;
            home_point[2] = 0.0;
        }
        mark_remove_last();
    } while (home_point[2] > 0.0);
    if (out)
        *out = {home_point[0], home_point[1], home_point[2]};
    msg_prompt2(0);
    msg_prompt(0);
    return home_point;
}
