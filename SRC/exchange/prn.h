/*
** prn.h -- printing the picture on one page: the graphics area's pixels
** stretched onto the page or the entities redrawn as lines, at a scale or
** fitted, centred. Pages are PDF or PostScript drawn at the page record's
** resolution and go to a printer queue or into a file.
*/
#pragma once
#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;

/* The device: paper in millimetres and its resolution. */
struct prn_page {
    double  w_mm, h_mm;
    int32_t dpi;
};
/* What the page rectangle steps read of the device. */
struct prn_caps {
    int32_t horzres, vertres;      /* pixels */
    int32_t horzsize, vertsize;    /* millimetres */
    int32_t logx, logy;            /* pixels per inch */
};

enum PRN_DEST : int32_t { PRN_DEST_PRINTER = 0, PRN_DEST_PDF = 1, PRN_DEST_PS = 2 };
constexpr int PRN_NAME_MAX = 60;

struct prn_options {
    int32_t vector;            /* 0 bitmap page */
    int32_t fit;
    double  scale;             /* paper length per model length, current units */
    int32_t gray;
    int32_t white_bg;
    int32_t col15_as_0;
    int32_t frame;
    double  pen_width;         /* current units, 0 thinnest */
    int32_t paper;             /* row of prn_paper_mm */
    int32_t dest;              /* PRN_DEST */
    char    name[PRN_NAME_MAX + 1];   /* queue ("" the default one) or file */
};

extern prn_options prn_opts;

/* Paper rows of the form: 0 A4, 1 Letter, 2 A3, 3 Legal, 4 A5. */
constexpr int PRN_PAPER_ROWS = 5;
void prn_paper_mm(int row, double *w, double *h);
constexpr int32_t PRN_DPI = 600;

void prn_page_caps(const prn_page *page, prn_caps *caps);
/* The scale as paper length per model length, whatever the units. */
double prn_scale_ratio(const prn_options *o);
/* The picture's size in millimetres. */
void prn_picture_size(double *w_mm, double *h_mm);
/* The centred page rectangle and the same cut to the printable area
** (left, top, right, bottom in pixels). 0, or -1 when nothing of it is on
** the paper. */
int  prn_page_rect(const prn_caps *caps, const prn_options *o, double w_mm, double h_mm, int32_t page[4],
                   int32_t cut[4]);
/* Cohen-Sutherland against the clip rectangle {left, right, bottom, top}
** (bottom the greater y): 1 with p cut to it, 0 wholly outside. */
int  prn_clip_line(float p[4], const float clip[4]);
/* The pen width in device pixels, at least 1. */
int  prn_pen_pixels(const prn_options *o, const prn_caps *caps);

/* Colour changes of a packed DIB for gray and white background. */
uint32_t prn_gray_rgb(uint32_t rgb);                 /* 0x00RRGGBB */
uint16_t prn_gray_555(uint16_t v);
void     prn_dib_colours(std::vector<uint8_t> *dib, uint32_t bk_rgb, int gray, int white_bg);

/* Drawing into a cairo context whose units are the page's pixels. */
int  prn_draw_to_dc(cairo_t *cr, const prn_page *page);

/* Printing the picture with the given options to their destination, the
** captured DIB (may be empty) as the bitmap page's source. 0 printed, 1
** cancelled, -1 failed (the user told). */
int  prn_print(const prn_options *o, std::vector<uint8_t> *dib, double w_mm, double h_mm);
/* The options form over o: 1 confirmed. */
int  prn_dialog(prn_options *o, double w_mm, double h_mm);
