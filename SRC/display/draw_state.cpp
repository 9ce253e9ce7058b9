/*
** draw_state.cpp -- the drawing state of the screen (apertures, chord
** tolerance, pixel aspect, the curve pen), saved and put back around
** printing; apart from the drawing routines so that the configuration can
** set it without pulling them in.
*/
#include <cstring>

#include "display/draw.h"
#include "display/draw_int.h"
#include "display/view.h"
#include "framework/dd.h"

draw_state_rec draw_st;
const view_rec *draw_walk_view;
float draw_walk_m[16];
uint32_t draw_colour_override;

/* ---- state ------------------------------------------------------------- */

void    view_set_aperture_x(int32_t a) { draw_st.ap_x = a; }
void    view_set_aperture_y(int32_t a) { draw_st.ap_y = a; }
int32_t view_aperture_x() { return draw_st.ap_x; }
int32_t view_aperture_y() { return draw_st.ap_y; }
void    view_set_chord_tol(double t) { draw_st.chord = t; draw_st.chord2 = t * t; }
double  view_chord_tol() { return draw_st.chord; }
void    view_set_aspect(double aspect) { draw_st.aspect = aspect; }
double  view_aspect() { return draw_st.aspect; }

void view_state_save(view_state *out)
{
    out->aperture_y = draw_st.ap_y;
    out->aperture_x = draw_st.ap_x;
    out->aspect = draw_st.aspect;
    out->chord_tol = draw_st.chord;
    out->pen_next = draw_st.pen_next;
    out->pen_tan_valid = draw_st.pen_tan_ok;
    std::memcpy(out->pen_end, draw_st.pen_end, sizeof draw_st.pen_end);
    std::memcpy(out->pen_tan, draw_st.pen_tan, sizeof draw_st.pen_tan);
}

void view_state_restore(const view_state *in)
{
    draw_st.ap_y = in->aperture_y;
    draw_st.ap_x = in->aperture_x;
    draw_st.aspect = in->aspect;
    view_set_chord_tol(in->chord_tol);
    draw_st.pen_next = in->pen_next;
    draw_st.pen_tan_ok = in->pen_tan_valid;
    std::memcpy(draw_st.pen_end, in->pen_end, sizeof draw_st.pen_end);
    std::memcpy(draw_st.pen_tan, in->pen_tan, sizeof draw_st.pen_tan);
}

int32_t view_text_width(const char *text)
{
    return text ? (int32_t)std::strlen(text) * dd_char_width() : 0;
}
