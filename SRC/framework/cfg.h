/*
** cfg.h -- the configuration file "quirmex.cfg".
** Read once at start-up, keyword by keyword, into the settings record below
** (and the shared tolerance block); the modules that own a setting read it
** from here. The file is written back only line by line (WinPos, CharFont,
** and the units and machine type chosen while running).
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/wnd.h"

constexpr int CFG_NAME_LEN = 264;       /* file-name values */
constexpr int CFG_PIECE = 118;          /* longest line the reader takes */

/* A coordinate display axes set (LATHEVIEW, LATHEINPUT, LATHEVIEWDIA,
** LATHEINPUTDIA): three axis codes (X Y Z D R or 1..5), an integer and a
** 3 x 3 matrix stored row by row (the file gives it column by column). */
struct cfg_axes {
    char    axis[3];
    int32_t n;
    double  m[9];
    int32_t set;        /* 1 once read */
};

enum CFG_AXES : int { CFG_LATHEVIEW = 0, CFG_LATHEINPUT = 1, CFG_LATHEVIEWDIA = 2, CFG_LATHEINPUTDIA = 3 };

struct cfg_rec {
    int32_t autosave_min;                   /* AUTOSAVE, 0 off */
    int32_t color;                          /* COLOR */
    int32_t data_page_kb, data_kb;          /* DATARAM: entity store */
    int32_t disp_page_kb, disp_kb;          /* DISPLAYRAM: display records, selection sets */
    int32_t tdisp_page_kb, tdisp_kb;        /* TOOLDISPLAYRAM: tool-display traces */
    int32_t text_page_kb, text_kb;          /* TEXTRAM: text records */
    int32_t path_edit_kb;                   /* PathEditVM */
    double  fillet;                         /* FILLET */
    double  chamfer[2];                     /* CHAMFER */
    char    digitizer_exe[CFG_NAME_LEN];    /* DIGITIZER_EXE, empty: none */
    char    message_file[CFG_NAME_LEN];     /* MESSAGE */
    char    menu_file[CFG_NAME_LEN];        /* MENU */
    char    plot_file[CFG_NAME_LEN];        /* PLOT */
    char    color_file[CFG_NAME_LEN];       /* SYSCOLOR */
    char    help_file[CFG_NAME_LEN];        /* SYSHELP */
    char    tool_file[CFG_NAME_LEN];        /* TOOL */
    int32_t tool_num[6];                    /* TOOL: current tool per machine type */
    char    material_file[CFG_NAME_LEN];    /* MATERIAL */
    int32_t material_num;
    char    post_file[CFG_NAME_LEN];        /* POST */
    int32_t flag_2d;                        /* 2D?: word begins with "Y" */
    cfg_axes axes[4];                       /* CFG_AXES */
    double  screen_w, screen_h;             /* SCREENSIZE, in the units in force */
    int32_t wait_ms;                        /* WAIT: flashed messages */
    int32_t rotation_wait_ms;               /* ROTATIONWAIT: poll interval during redraw */
    int32_t tool_wait_level;                /* TOOLWAIT: 0..9 */
    int32_t tool_wait_ms;                   /* TOOLWAIT: 0..450 */
    int32_t cut_display;                    /* CUTDISPLAY bits */
    float   arrow_size[2];                  /* SURFACEARROW sizes */
    int32_t arrow_count;
    screen_font font;                          /* CHARFONT */
    int32_t font_set;                       /* 1 once a CharFont line was read */
    int32_t axis4_kind;                     /* ROT4AXIS: 3 or 4 */
    double  axis4[6];                       /* point, unit direction */
    int32_t axis4_set;
    int32_t axis5_count;                    /* ROT5AXIS: 0..2 */
    double  axis5[2][6];                    /* point, direction per axis */
    int32_t ncdefmode;                      /* NCDEFMODE: machine type 0..5 */
    int32_t wide_line;                      /* WIDELINE */
    int32_t menu_width;                     /* MENUWIDTH */
    int32_t flash_ms;                       /* FLASHTIME */
};

cfg_rec *cfg_settings();
void     cfg_defaults();

[[nodiscard]] int cfg_read();
int  cfg_get_value(const char *key, char *buf, size_t *size);
int  cfg_put_line(const char *line, int keep_old, int report);
/* The value of every active line of key replaced, the rest of each line
** (its comment) and every other line kept; a key not there is appended. */
int  cfg_put_value(const char *key, const char *value, int report);
int  cfg_read_winpos(int32_t rect[4]);
int  str_token_n(const char *text, int n, const char *delims, char *buf, size_t size);
void cfg_dir(char *buf, size_t size);
const char *cfg_file_name();            /* full name found, empty before */
void cfg_path_add_slash(char *path, size_t size);
int  cfg_apply_screen_size();
int  cfg_apply_ncdefmode();
int32_t sec_to_ms(double seconds);
double  ms_to_sec(int32_t ms);
/* The clamps the reader applies, shared with the settings forms: one rule
** for a value whether it comes from the file or from a form. */
double  cfg_clamp_tol(double v);        /* at least 1e-8 (NaN too) */
int32_t cfg_clamp_ms(double seconds);   /* a wait: 0 and up, in milliseconds */
int32_t cfg_clamp_lines(int32_t n);     /* iso-line counts: 0..99 */
int32_t cfg_clamp_level(int32_t n);     /* wait levels: 0..9 */
int32_t cfg_clamp_colour(int32_t n);    /* 0..255 */
void cfg_bad_line(const char *line);
void cfg_ignore_init();
int  cfg_is_ignored(const char *line);
