// The user's side of the Analyze tests: scripted keys, points, menu answers
// and picks, the popups and listing lines kept as texts, and small stores of
// the entity types the report knows.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/msg.h"
#include "kernel/vec.h"

namespace fx {

struct popup {
    int         row, column;
    std::string text;
};

struct pick {
    int32_t head = -1, rec = -1;
    int     second = 0;
    float   screen[2] = {0, 0};
};

struct menu_answer {
    int  result;        /* -1: a click that picks p */
    pick p;
};

extern std::vector<popup>       popups;
extern std::vector<std::string> lines;       /* listing lines */
extern std::vector<int>         errors;      /* message numbers */
extern std::vector<std::string> error_texts;
extern std::deque<int>          keys;        /* answers of the key waits; 0 a click */
extern std::deque<int>          ticks;       /* the clock's timed waits: 0 time-out */
extern std::deque<vec3>         points;      /* point entry; empty: abandoned */
extern std::deque<menu_answer>  answers;
extern pick                     picked;

void reset();
/* An empty design, the coordinate mode off, the construction view the top view. */
void fresh();

/* Message n formatted with its arguments, the axis letters relabelled. */
template <class... A> std::string text(int n, A... a)
{
    char buf[1024];
    msg_format_n(buf, sizeof buf, n, a...);
    return buf;
}
/* Title message t followed by message n (a report with details). */
template <class... A> std::string title_and(const std::string &t, int n, A... a)
{
    return t + text(n, a...);
}

/* The pick of an entity's display record rec (head h) near its A point. */
pick pick_rec(int32_t h, int32_t rec, int second = 0);
pick pick_at(int32_t h, int32_t rec, const vec3 &cursor);

/* A one-span NURBS curve on its control points (order = their count),
** stored and shown: its handle, the record's offset in *off. */
int32_t nurbs_bezier(const std::vector<vec3> &cps, uint32_t *off);

}  // namespace fx
