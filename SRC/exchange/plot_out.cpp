/*
** plot_out.cpp -- plotter commands from segments.
**
** 1. A stroke that starts where the pen is goes on with the pen down; a
**    stroke that ends there is drawn backwards; others start from the end
**    nearer the pen, which keeps pen-up travel short.
** 2. The compact relative code writes each move as one code character for
**    the digit counts of x and y, then the digits in the entry's radix.
** 3. Kind 3 breaks its output into lines of the plotter's buffer length.
*/
#include "exchange/plot_out.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// One plot's state from plot_out_begin to plot_out_end. The description and the output string
// belong to the caller and must outlive it; cx and cy are where the pen stands.
struct plot_state {
    plt_rec     *r;
    int32_t      pens[16];
    std::string *out;
    float        cx, cy;
    int          line_len;
    float        H;
};
}
static plot_state po;

// Row is the class of x, column that of y: 0 to 2 for negative moves of three to one digits, 3 for
// none, 4 to 6 for positive moves of one to three. The centre entry is not reached, as
// plot_rel_move drops a move of nothing.
static const uint8_t plot_code[7][7] = {
    {19, 43, 47, 31, 46, 42, 18}, {51, 23, 59, 35, 58, 22, 50}, {55, 63, 27, 39, 26, 62, 54},
    {29, 33, 37, 0, 38, 34, 30},  {53, 61, 25, 36, 24, 60, 52}, {49, 21, 57, 32, 56, 20, 48},
    {17, 41, 45, 28, 44, 40, 16},
};

void plot_kind3_setup(plt_rec *r)
{
    // The line strings come from the entry itself: up to two leading characters of "in" open a
    // line, the last character of "tm" closes it.
    std::memset(r->line_start, 0, sizeof r->line_start);
    std::memcpy(r->line_start, r->in, std::strlen(r->in) < 2 ? std::strlen(r->in) : 2);
    std::memset(r->line_end, 0, sizeof r->line_end);
    size_t tl = std::strlen(r->tm);
    if (tl)
        r->line_end[0] = r->tm[tl - 1];
    r->line_limit = -2;
    // Tests each adjacent pair in the string; when several pairs set the limit, the last one
    // holds.
    for (const char *p = r->in; p[0] && p[1]; p++) {
        if (p[0] != '(')
            continue;
        switch (p[1]) {
        case '&': r->prompt = '>'; break;
        case '*': r->line_limit = 126; break;
        case '+': r->line_limit = 254; break;
        case ',': r->line_limit = 510; break;
        case '-': r->line_limit = 1022; break;
        default: break;
        }
    }
}

static void plot_line_account(size_t n)
{
    if (po.r->kind != 3)
        return;
    // Breaks before the text, not inside it, so a relative move stays whole: with a limit of 126,
    // 124 characters used and 3 to come, the three start the next line. The strings added here are
    // not counted.
    if (po.line_len + (long)n > po.r->line_limit) {
        po.out->append(po.r->line_end);
        if (po.r->prompt)
            po.out->push_back(po.r->prompt);
        po.out->append(po.r->line_start);
        po.line_len = 0;
    }
    po.line_len += (int)n;
}

static void plot_put_text(const char *s, size_t n)
{
    if (n == 0)
        return;
    plot_line_account(n);
    po.out->append(s, n);
}

static void plot_put_str(const char *s) { plot_put_text(s, std::strlen(s)); }

static void plot_put_char(char c) { plot_put_text(&c, 1); }

static void plot_put_term()
{
    if (po.r->st)
        plot_put_char(po.r->st);
}

void plot_select_pen(int pen)
{
    const char *pc = po.r->pc;
    if (!pc[0])
        return;
    const char *pct = std::strchr(pc, '%');
    for (const char *p = pc; p < pct; p++)
        plot_put_char(*p);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, pct, po.r->cb + pen);
    if (n > 0)
        plot_put_text(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
    plot_put_term();
}

/* Digits of one component in the radix; its class. */
static int plot_rel_digits(float v, char *digits, int *count)
{
    *count = 0;
    if (std::fabs(v) < 1e-4f)
        return 3;
    // Rounds to whole units, then splits into up to three digits: with rx 32, -40 is 1 and 8, two
    // digits, so class 1. A value of 0.3 rounds to no digits and gets class 3, like zero.
    long b = po.r->rx;
    long m = (long)std::floor(std::fabs(v) + 0.5f);
    long d2 = m / (b * b), d1 = (m % (b * b)) / b, d0 = m % b;
    int n = d2 ? 3 : d1 ? 2 : d0 ? 1 : 0;
    long d[3] = {d2, d1, d0};
    for (int i = 3 - n; i < 3; i++)
        digits[(*count)++] = (char)(po.r->cb + d[i]);
    return v > 0 ? 3 + n : 3 - n;
}

void plot_rel_move(float x, float y)
{
    char dx[3], dy[3];
    int nx, ny;
    int cx = plot_rel_digits(x, dx, &nx), cy = plot_rel_digits(y, dy, &ny);
    if (cx == 3 && cy == 3)
        return;
    char buf[8];
    size_t n = 0;
    buf[n++] = (char)(plot_code[cx][cy] + po.r->cb);
    for (int i = 0; i < nx; i++)
        buf[n++] = dx[i];
    for (int i = 0; i < ny; i++)
        buf[n++] = dy[i];
    plot_put_text(buf, n);
}

/* A relative move longer than the largest step goes in equal steps. */
static void plot_rel_split(float x, float y)
{
    // The longer component sets the count for both, so the pieces stay on the line: 40000 by 100
    // goes as two moves of 20000 by 50.
    double nx = std::ceil(std::fabs(x) / PLOT_LARGEST_STEP), ny = std::ceil(std::fabs(y) / PLOT_LARGEST_STEP);
    double n = nx > ny ? nx : ny;
    if (n <= 0 || !std::isfinite(n))
        return;
    float sx = (float)(x / n), sy = (float)(y / n);
    for (long i = 0; i < (long)n; i++)
        plot_rel_move(sx, sy);
}

/* Kind 8 is accepted for its strings; it has no coordinate form, so no
** coordinates are written for it. */
void plot_abs_coord(float x, float y)
{
    switch (po.r->kind) {
    case 1:
    case 2: {
        plot_put_str(po.r->mv);
        char buf[64];
        // y goes first and reversed: with H at 1000 a y of 200 becomes 800, or -200 when cn is
        // set.
        long a = (long)(po.r->cn ? -y : po.H - y), b = (long)x;
        int n = std::snprintf(buf, sizeof buf, "%ld%c%ld", a, po.r->sp, b);
        // A zero sp would have put a NUL byte between the numbers, so they are formatted again one
        // by one.
        if (po.r->sp == '\0') {
            /* no separator character: the two numbers as they come */
            n = std::snprintf(buf, sizeof buf, "%ld", a);
            plot_put_text(buf, (size_t)n);
            n = std::snprintf(buf, sizeof buf, "%ld", b);
        }
        plot_put_text(buf, (size_t)n);
        break;
    }
    case 3: plot_rel_split(x, y); break;
    default: break;
    }
}

void plot_out_begin(plt_rec *r, const int32_t pens[16], float H, std::string *out)
{
    po.r = r;
    std::memcpy(po.pens, pens, sizeof po.pens);
    po.out = out;
    po.H = H;
    po.line_len = 0;
    // Comes before the first output, because plot_line_account reads the limit and line strings
    // set here.
    if (r->kind == 3)
        plot_kind3_setup(r);
    plot_put_str(r->in);
    if (r->pc[0]) {
        std::string prefix(r->pc, std::strcspn(r->pc, "%"));
        if (!std::strstr(r->in, prefix.c_str()))
            plot_select_pen(r->pen);
    }
    // From here the record's pen holds a colour instead of a pen number, which is what
    // plot_segment compares. The first colour that uses the pen is taken.
    for (int i = 0; i < 16; i++)
        if (po.pens[i] == r->pen) {
            r->pen = i;
            break;
        }
    po.cx = po.cy = 0;
}

static void plot_up_down(float x0, float y0, float x1, float y1)
{
    if (po.r->dl) {
        // The end is made relative first, while x0 is still absolute: with the pen at 10, a stroke
        // from 12 to 20 gives 2, then 8.
        x1 -= x0;
        y1 -= y0;
        x0 -= po.cx;
        y0 -= po.cy;
    }
    plot_put_str(po.r->pu);
    plot_abs_coord(x0, y0);
    plot_put_term();
    plot_put_str(po.r->pd);
    plot_abs_coord(x1, y1);
}

int plot_segment(float x1, float y1, float x2, float y2, int colour)
{
    float nx = x2, ny = y2;
    if (colour != po.r->pen) {
        po.r->pen = colour;
        plot_select_pen(po.pens[colour & 15]);
    }
    if (std::fabs(x1 - po.cx) < PLOT_MEET && std::fabs(y1 - po.cy) < PLOT_MEET) {
        if (po.r->dl)
            plot_abs_coord(x2 - x1, y2 - y1);
        else
            plot_abs_coord(x2, y2);
    } else if (std::fabs(x2 - po.cx) < PLOT_MEET && std::fabs(y2 - po.cy) < PLOT_MEET) {
        if (po.r->dl)
            plot_abs_coord(x1 - x2, y1 - y2);
        else
            plot_abs_coord(x1, y1);
        nx = x1;
        ny = y1;
    } else {
        double d1 = std::hypot(x1 - po.cx, y1 - po.cy), d2 = std::hypot(x2 - po.cx, y2 - po.cy);
        // At equal distances the stroke keeps its given direction.
        if (d2 < d1) {
            plot_up_down(x2, y2, x1, y1);
            nx = x1;
            ny = y1;
        } else {
            plot_up_down(x1, y1, x2, y2);
        }
    }
    po.cx = nx;
    po.cy = ny;
    // Closes the last coordinate, which the branches above leave open.
    plot_put_term();
    return 0;
}

void plot_out_end()
{
    if (po.r->kind == 3) {
        plot_put_str(po.r->pu);
        // The relative code has no absolute origin command, so the way back is the negated pen
        // position.
        plot_rel_split(-po.cx, -po.cy);
    }
    plot_put_str(po.r->tm);
}
