/*
** plot_desc.h -- plotter descriptions: the plotter the configuration names,
** its entry in the description file (with the entries it takes over), the
** paper and resolution the user confirms, and the pen of each colour.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#pragma pack(push, 1)
struct plt_rec {
    int32_t cb, cn, dl, rx;
    int32_t pen;            /* "sn" first, then the current colour's pen */
    int32_t kind;
    int32_t line_limit;
    char    line_start[8];
    char    line_end[8];
    char    mv[8], pd[8], pu[8];
    char    in[80], fl[80];
    char    pc[16];
    char    sp, s2, st, prompt;
    char    tm[80];
    float   rs, lt, ll, lr, lb;
};
#pragma pack(pop)
static_assert(sizeof(plt_rec) == 348 && offsetof(plt_rec, in) == 68 && offsetof(plt_rec, pc) == 228 &&
              offsetof(plt_rec, sp) == 244 && offsetof(plt_rec, tm) == 248 && offsetof(plt_rec, rs) == 328 &&
              std::is_trivially_copyable_v<plt_rec>);

constexpr int PLT_PAPER_ROWS = 12;
constexpr int PLT_PAPER_A4 = 7;

enum PLT_MSG : int {
    PLT_MSG_PENS = 703,         /* an incomplete pen set */
    PLT_MSG_NO_FILE = 726,
    PLT_MSG_NO_PLOTTER = 747,
    PLT_MSG_NO_ENTRY = 748,     /* the name */
    PLT_MSG_KIND = 904,         /* the name */
    PLT_MSG_TOO_LONG = 2862,    /* the capability, the entry */
    PLT_MSG_TC_LOOP = 2863,     /* the entry */
    PLT_MSG_BAD_PC = 2864,      /* the entry */
    PLT_MSG_BAD_RS = 2865,      /* the entry */
    PLT_MSG_BAD_RX = 2866,      /* the entry */
};

/* Paper rows in millimetres: width, height. */
void plt_paper_mm(int index, double *w, double *h);
/* The row a paper token of the Plotter line names: A to E, A0 to A6;
** anything else A4, for the form to correct. */
int  plt_paper_index(const char *token);

void plot_settings_default(plt_rec *rec);
/* The pen table from a pen line ("pen1 1 2 ..."): 0 when it held 16 pens;
** -1 when fewer (the ones read are kept, the rest 0). */
int  plt_pens_parse(const char *line, int32_t pens[16]);
/* Capability text with its escapes replaced, in place. */
void plt_unescape(char *s);

/* Reads the entry of name (and those it takes over) from an open
** description file into rec: 0, or -1 after telling the user. */
int  plt_read(FILE *f, const char *name, plt_rec *rec);

/* Everything before a plot: the record (defaults set by the caller), the
** pen table, the paper row and the smoothness factor; 0, or -1 after the
** message or when the form was cancelled. */
int  plt_load(plt_rec *rec, int32_t pens[16], int *penset, int *paper, double *smooth);
