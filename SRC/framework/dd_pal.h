/*
** dd_pal.h -- opening and closing the display: the driver library found by
** the start-up file search with its version test and first commands, the
** default palette, the shading ramps (hue ramps over colour entries 20 to
** 255, computed in the HLS model) and the bitmap output of shaded images.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"

[[nodiscard]] int dd_open();          /* 0, or -1: the display stage fails */
int  dd_load_driver();                /* 0; -1 not found or too old; the system error when it cannot load */
int  dd_close();

void dd_palette_cmd(int slot, int kind, int a, int b, int c);
void dd_set_palette(int slot, int kind, int red, int green, int blue);   /* slots below 20 only */
void dd_default_palette();

/* Shading ramps: n colour codes (or codes 0.. when null), lowest lightness l0
** and pivot p, 0 < p < 1. 0 or -1. */
[[nodiscard]] int dd_shade_palette(int use_static, int n, const int *codes, double l0, double pivot);
void   dd_shade_ramps(int n, const int *codes);
int    dd_ramp_lightness(int step, int length, double l0, double pivot, double *out);
void   dd_direct_ramps(double l0, double pivot);
int    dd_build_palette(int use_static, int size, double l0, double pivot);
int    dd_realize_palette();
void   dd_release_palette(int flag);
int    dd_ramp_of_color(int c);
int    dd_ramp_first(int i);
int    dd_ramp_length(int i);
int    dd_color_group(int c);
void   dd_hls_to_rgb(double hue, double l, double s, uint8_t rgb[3]);
double dd_hls_value(double m1, double m2, double h);

/* Shaded images: rows of 24-bit pixels (blue, green, red), bottom-up. */
int  dd_dib_init();
int  dd_dib_draw(const ipt *p, const ipt *size, const uint8_t *pixels);
void dd_dib_free();
void dd_ramp_rgb(double v, uint8_t out[3]);
void dd_color_caps(int *mode, int *count);

/* The table dd_ramp_rgb reads (made by dd_dib_init): each entry's colour and
** the step to the next. A pixel loop takes it once and colours inline. */
struct dd_interp { uint16_t r, g, b; int16_t dr, dg, db; };
const dd_interp *dd_ramp_table();

inline void dd_ramp_rgb_in(const dd_interp *tab, double v, uint8_t out[3])
{
    /* the table has 256 entries: a value outside it takes the nearest end */
    if (!(v >= 0.0))
        v = 0.0;
    if (v > 255.0)
        v = 255.0;
    int i = static_cast<int>(v);
    double f = v - i;
    const dd_interp &t = tab[i];
    out[0] = static_cast<uint8_t>(t.b + t.db * f);
    out[1] = static_cast<uint8_t>(t.g + t.dg * f);
    out[2] = static_cast<uint8_t>(t.r + t.dr * f);
}
