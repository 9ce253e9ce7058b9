/*
** bevel.cpp -- bevel boxes and the drop-down arrow.
** A box is its outline (the margin), inside it the bevel rows (the border),
** and inside both the face; text and fills start inside both.
*/
#include "framework/bevel.h"

#include <cmath>

#include "framework/dd.h"

// Rectangles here include both corner pixels, and every shape is placed by insets from them: the
// outline ring at 0, the bevel rings from 1 inward, then the face. At the standard width of 2 the
// face starts 3 pixels in, which the fill, text position and arrow all assume.
constexpr int BEVEL_WIDTH = 2;
constexpr int BEVEL_MARGIN = 1;

int bevel_width()  { return BEVEL_WIDTH; }
int bevel_margin() { return BEVEL_MARGIN; }

// Changes the current colour and leaves it changed, so the caller must save and restore the
// attributes. Crossed corners draw nothing, which lets small boxes lose their inner rings.
void bevel_edge(const irect *r, int left_top, int right_bottom)
{
    if (r->x0 > r->x1 || r->y0 > r->y1)
        return;
    dd_set_color(left_top);
    dd_line(r->x0, r->y1, r->x0, r->y0);
    dd_line(r->x0, r->y0, r->x1, r->y0);
    dd_set_color(right_bottom);
    dd_line(r->x1, r->y0, r->x1, r->y1);
    dd_line(r->x1, r->y1, r->x0, r->y1);
}

static void bevel_frame(const irect *r, int k, int colour_lt, int colour_rb)
{
    irect f = {r->x0 + k, r->y0 + k, r->x1 - k, r->y1 - k};
    bevel_edge(&f, colour_lt, colour_rb);
}

// For r 0..9 and width 2 the face covers 3..6, the bevel rings sit at insets 1 and 2, and the
// outline at 0. A width other than 2 moves the face away from where bevel_fill and bevel_text_pos
// expect it.
void bevel_box_ex(const irect *r, int face, int light, int dark, int outline, int width)
{
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(0);
    irect in = {r->x0 + BEVEL_MARGIN + width, r->y0 + BEVEL_MARGIN + width, r->x1 - BEVEL_MARGIN - width,
                r->y1 - BEVEL_MARGIN - width};
    if (in.x0 <= in.x1 && in.y0 <= in.y1) {
        dd_set_color(face);
        dd_fill_rect(&in);
    }
    for (int i = 0; i < width; i++)
        bevel_frame(r, BEVEL_MARGIN + i, light, dark);
    for (int i = 0; i < BEVEL_MARGIN; i++)
        bevel_frame(r, i, outline, outline);
    dd_attrs_restore(&keep);
    dd_flush();
}

void bevel_box(const irect *r, int face, int light, int dark, int outline)
{
    bevel_box_ex(r, face, light, dark, outline, BEVEL_WIDTH);
}

// Swapping light and dark is the whole pressed effect; the geometry stays the same.
void bevel_box_pressed(const irect *r, int face, int light, int dark, int outline)
{
    bevel_box_ex(r, face, dark, light, outline, BEVEL_WIDTH);
}

void bevel_fill(const irect *r, int colour)
{
    int k = BEVEL_MARGIN + BEVEL_WIDTH;
    irect in = {r->x0 + k, r->y0 + k, r->x1 - k, r->y1 - k};
    if (in.x0 > in.x1 || in.y0 > in.y1)
        return;
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_color(colour);
    dd_fill_rect(&in);
    dd_attrs_restore(&keep);
}

void bevel_text(const ipt *at, const char *text, int fg, int bg)
{
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_color(fg);
    dd_set_bkcolor(bg);
    dd_set_text_pos(at);
    dd_text_out(text);
    dd_attrs_restore(&keep);
}

// Raised text starts 3 pixels in, pressed text 5, so a label shifts down and right with the press.
void bevel_text_pos(const irect *r, int pressed, ipt *out)
{
    int k = BEVEL_MARGIN + (pressed ? 2 : 1) * BEVEL_WIDTH;
    *out = {r->x0 + k, r->y0 + k};
}

/* Nearest whole pixel, halves upward. */
static int bevel_round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

void bevel_arrow(const irect *r, int colour)
{
    int k = BEVEL_MARGIN + BEVEL_WIDTH;
    int x0 = r->x0 + k, y0 = r->y0 + k;
    // A rectangle 0..25 leaves 26 - 6 = 20 pixels.
    int w = r->x1 - r->x0 + 1 - 2 * k, h = r->y1 - r->y0 + 1 - 2 * k;
    if (w < 1 || h < 1)
        return;
    // With w = h = 20, a is 13, t is 15 and the shaft width s is 5.
    int a = bevel_round(0.65 * w), t = bevel_round(0.75 * h);
    int s = bevel_round(0.4 * a);
    // If a is 8, s rounds to 3 and becomes 2; a zero s goes up to 1 instead of below zero.
    if (s % 2 != a % 2)
        s += s > 0 ? -1 : 1;              /* same parity as a, so it centres */
    int ax = x0 + (w - a) / 2, ay = y0 + (h - t) / 2;
    int shaft_end = bevel_round(0.8 * t - a / 2.0);
    int tip = bevel_round(0.8 * t);
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(0);
    dd_set_color(colour);
    int sx = ax + (a - s) / 2;
    for (int y = 0; y < shaft_end && s > 0; y++)
        dd_line(sx, ay + y, sx + s - 1, ay + y);
    // The head loses one pixel per side each row: in the 20-pixel case rows 6 to 12 run from 13
    // wide to 1. In a low, wide face shaft_end goes negative, so the head starts at row 0 and is
    // cut off before its point.
    for (int y = shaft_end < 0 ? 0 : shaft_end, n = a; y <= tip && n > 0; y++, n -= 2) {
        int x = ax + (a - n) / 2;
        dd_line(x, ay + y, x + n - 1, ay + y);
    }
    dd_line(ax, ay + t, ax + a - 1, ay + t);
    dd_attrs_restore(&keep);
    dd_flush();
}
