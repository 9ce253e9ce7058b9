/*
** lathe_groove.h -- grooves: the second roughing form cut with a grooving
** insert by plunges along its flanks, its walls and bottom finished, and the
** refusal, before anything is written, of a groove the insert cannot cut.
*/
#pragma once
#include <vector>

#include "toolpath/lathe_geom.h"
#include "toolpath/lathe_op.h"

struct tp_stream;

/* Why a groove cannot be cut: the message and its values (the groove's
** corners in the profile's own coordinates). */
struct lathe_groove_why {
    int    msg;                 /* 0 none */
    int    tool;
    double width, room;         /* the insert's width and what the groove gives it */
    double x0, y0, x1, y1;
    double left;                /* the most the insert leaves */
    double a, b;                /* angles: the insert's edges, or its flanks and the pass angle wanted */
    double pass;
};

/* Whether the second form's operation op (its chains, the current tool and
** the form's values read) can cut every groove it meets: 0, or the message
** filled in. */
int  lathe_groove_check(const lathe_op *op, double tol, lathe_groove_why *why);
void lathe_groove_say(const lathe_groove_why *why);

/* The second form with a grooving insert: the plunges (stepped over by less
** than the insert's width), then the walls and bottoms at the finishing
** offsets, into the stream s, from the home point and back. 0, -1 nothing
** to cut, -2 stopped. */
int lathe_groove_cut(lathe_op *op, tp_stream *s, double tol);
