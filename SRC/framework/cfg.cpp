/*
** cfg.cpp -- reading and rewriting the configuration file.
**
** Invariants:
** 1. Every key the reader handles has one row in cfg_keys, in the order in
**    which the reader tests them; a row's handler scans the value and stores
**    it, or answers -1 so that the line is reported.
** 2. A reported line changes no setting: multi-value keys scan into locals
**    and store only what passed its checks. The tolerance floor of 1e-8 is
**    the one exception and holds whether or not the line was good.
** 3. A physical line is one line whatever its length: a line longer than the
**    reader takes is reported once (unless what it carries past the limit is
**    a comment) and never read as a second line.
** 4. The file is rewritten through a temporary file in its own directory,
**    renamed over it in one step: the file is either old or new, never half.
** 5. Every length in the file is an inch value, whatever its UNITS line
**    says: that line only chooses the units the program works in, and the
**    lengths are converted once the whole file is read. A units choice
**    written back therefore changes that line alone.
*/
#include "framework/cfg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/app.h"
#include "framework/dd.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/units.h"
#include "display/math_consts.h"
#include "surfaces/surf_disp.h"
#include "toolpath/cut_menu.h"
#include "display/view.h"

static cfg_rec cfg_values;
static char    cfg_full[4096];          /* full name of the file found */
static char    cfg_ignored[11][16];
static bool    cfg_ignored_ready;

static const char *const cfg_ignored_keys[11] = {
    "Plotter", "Pen", "WinPos", "APTPath", "CSFPath", "DESPath",
    "FSTPath", "IGSPath", "NCALPath", "SPACPath", "VDAPath",
};

cfg_rec *cfg_settings() { return &cfg_values; }

void cfg_defaults()
{
    cfg_rec &c = cfg_values;
    c = cfg_rec{};
    c.autosave_min = 5;
    c.color = 15;
    c.data_page_kb = 4;
    c.data_kb = 40960;
    c.disp_page_kb = 128;
    c.disp_kb = 20480;
    c.tdisp_page_kb = 4;
    c.tdisp_kb = 50;
    c.text_page_kb = 64;
    c.text_kb = 8192;
    c.path_edit_kb = 1024;
    c.fillet = 0.5;
    c.chamfer[0] = c.chamfer[1] = 0.1;
    strcpy(c.message_file, "quirmex.msg");
    strcpy(c.menu_file, "quirmex.mnu");
    strcpy(c.plot_file, "quirmex.plt");
    strcpy(c.color_file, "quirmex.col");
    strcpy(c.help_file, "quirmex.hlp");
    strcpy(c.tool_file, "quirmex.tol");
    for (int32_t &t : c.tool_num)
        t = 1;
    strcpy(c.material_file, "quirmex.mat");
    c.material_num = 1;
    strcpy(c.post_file, "quirmex.pst");
    c.screen_w = 9.5;
    c.screen_h = 6.5;
    c.wait_ms = 20;
    c.rotation_wait_ms = 1;
    c.arrow_size[0] = 0.375f;
    c.arrow_size[1] = 0.25f;
    c.arrow_count = 14;
    c.axis4_kind = 4;
    c.ncdefmode = 1;
    c.menu_width = 10;
    c.flash_ms = 250;
}

/* Static initialisation leaves the record all zero; the defaults come in
** before anything can read it. */
static const bool cfg_defaults_done = (cfg_defaults(), true);

/* Saturates: a time read from a file may be any number. */
int32_t sec_to_ms(double seconds)
{
    double ms = std::floor(seconds * 1000.0 + 0.5);
    if (!(ms > -2147483648.0))
        return INT32_MIN;
    return ms < 2147483647.0 ? (int32_t)ms : INT32_MAX;
}
double  ms_to_sec(int32_t ms) { return ms * 0.001; }

double cfg_clamp_tol(double v) { return v >= tol_zero ? v : tol_zero; }

int32_t cfg_clamp_ms(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    return seconds >= 2147483.0 ? INT32_MAX : sec_to_ms(seconds);
}

int32_t cfg_clamp_lines(int32_t n) { return n < 1 ? 0 : n > 99 ? 99 : n; }
int32_t cfg_clamp_level(int32_t n) { return n < 0 ? 0 : n > 9 ? 9 : n; }
int32_t cfg_clamp_colour(int32_t n) { return n < 0 ? 0 : n > 255 ? 255 : n; }

const char *cfg_file_name() { return cfg_full; }

void cfg_dir(char *buf, size_t size)
{
    if (size == 0)
        return;
    const char *slash = strrchr(cfg_full, '/');
    size_t n = slash ? (size_t)(slash - cfg_full) + 1 : 0;
    if (n >= size)
        n = size - 1;
    memcpy(buf, cfg_full, n);
    buf[n] = '\0';
}

void cfg_path_add_slash(char *path, size_t size)
{
    size_t n = strlen(path);
    if (n != 0 && path[n - 1] != '/' && n + 1 < size) {
        path[n] = '/';
        path[n + 1] = '\0';
    }
}

void cfg_bad_line(const char *line)
{
    error_box(0, "The following line of the %s file is not recognized:\n\n%s\n(Press a key...)\n\n",
              cfg_full, line);
}

void cfg_ignore_init()
{
    if (cfg_ignored_ready)
        return;
    for (int i = 0; i < 11; i++) {
        size_t j = 0;
        for (; cfg_ignored_keys[i][j] != '\0' && j + 1 < sizeof cfg_ignored[i]; j++)
            cfg_ignored[i][j] = (char)toupper((unsigned char)cfg_ignored_keys[i][j]);
        cfg_ignored[i][j] = '\0';
    }
    cfg_ignored_ready = true;
}

int cfg_is_ignored(const char *line)
{
    cfg_ignore_init();
    for (const auto &key : cfg_ignored) {
        size_t j = 0;
        while (key[j] != '\0' && toupper((unsigned char)line[j]) == key[j])
            j++;
        if (key[j] == '\0')
            return 1;
    }
    return 0;
}

/* ---- Reading lines ------------------------------------------------------ */

/* Reads one physical line: its first CFG_PIECE characters into buf (no line
** end), the rest consumed. Returns 0 at the end of the file, else 1, with
** *longer set when characters were dropped. */
static int cfg_read_piece(FILE *f, char *buf, bool *longer)
{
    size_t n = 0;
    int ch;
    *longer = false;
    while ((ch = fgetc(f)) != EOF && ch != '\n') {
        if (n < (size_t)CFG_PIECE)
            buf[n++] = (char)ch;
        else if (ch != '\r')
            *longer = true;
    }
    if (n != 0 && buf[n - 1] == '\r')
        n--;
    buf[n] = '\0';
    return ch == EOF && n == 0 && !*longer ? 0 : 1;
}

static bool cfg_key_is(const char *line, const char *key)
{
    size_t n = strlen(key);
    if (strncasecmp(line, key, n) != 0)
        return false;
    return line[n] == '\0' || isspace((unsigned char)line[n]);
}

constexpr int32_t CFG_MENU_WIDTH_MAX = 64;     /* characters of the menu panel */

/* ---- Handlers of the keys ----------------------------------------------- */

static int cfg_int(const char *line, int32_t *out)
{
    int v;
    if (sscanf(line, "%*s %d", &v) != 1)
        return -1;
    *out = v;
    return 0;
}

static int cfg_double(const char *line, double *out)
{
    double v;
    if (sscanf(line, "%*s %lf", &v) != 1 || !std::isfinite(v))
        return -1;
    *out = v;
    return 0;
}

static int cfg_word(const char *line, char *out)
{
    char w[CFG_NAME_LEN];
    if (sscanf(line, "%*s %263s", w) != 1)
        return -1;
    strcpy(out, w);
    return 0;
}

/* A wait in seconds: from none to a day; anything else is a bad line, as
** a value out of range is for every key. */
static int cfg_ms(const char *line, int32_t *out)
{
    double s;
    if (cfg_double(line, &s) != 0 || s < 0.0 || s > 86400.0)
        return -1;
    *out = cfg_clamp_ms(s);
    return 0;
}

/* A store size: page granularity and capacity in KB. The capacity must fit
** the 32-bit byte counts of the paged arrays and hold at least one page. */
static int cfg_store(const char *line, int32_t *page, int32_t *total)
{
    int p = *page, t = *total;
    int n = sscanf(line, "%*s %d %d", &p, &t);
    if (n < 1 || p < 1 || t < p || t > 4194303)
        return -1;
    *page = p;
    *total = t;
    return 0;
}

static int cfg_slot(const char *line, int slot)
{
    path_slot *ps = path_slot_get(slot);
    char w[sizeof ps->path];
    if (sscanf(line, "%*s %259s", w) != 1)
        return -1;
    snprintf(ps->path, sizeof ps->path, "%s", w);
    cfg_path_add_slash(ps->path, sizeof ps->path);
    return 0;
}

static int cfg_tolerance(const char *line, double *out)
{
    int r = cfg_double(line, out);
    *out = cfg_clamp_tol(*out);
    return r;
}

static int k_autosave(const char *l) { return cfg_int(l, &cfg_values.autosave_min); }

static int k_color(const char *l)
{
    int32_t v;
    if (cfg_int(l, &v) != 0 || v < 0 || v > 255)
        return -1;
    cfg_values.color = v;
    return 0;
}

static int k_dataram(const char *l) { return cfg_store(l, &cfg_values.data_page_kb, &cfg_values.data_kb); }
static int k_dispram(const char *l) { return cfg_store(l, &cfg_values.disp_page_kb, &cfg_values.disp_kb); }
static int k_tdispram(const char *l) { return cfg_store(l, &cfg_values.tdisp_page_kb, &cfg_values.tdisp_kb); }
static int k_textram(const char *l) { return cfg_store(l, &cfg_values.text_page_kb, &cfg_values.text_kb); }

static int k_pathedit(const char *l)
{
    int32_t v;
    if (cfg_int(l, &v) != 0 || v < 1 || v > 4194303)
        return -1;
    cfg_values.path_edit_kb = v;
    return 0;
}

static int k_dsnpath(const char *l) { return cfg_slot(l, SLOT_DSN); }
static int k_cdlpath(const char *l) { return cfg_slot(l, SLOT_CDL); }
static int k_dxfpath(const char *l) { return cfg_slot(l, SLOT_DXF); }
static int k_pltpath(const char *l) { return cfg_slot(l, SLOT_PLT); }
static int k_stlpath(const char *l) { return cfg_slot(l, SLOT_STL); }
static int k_fontpath(const char *l) { return cfg_slot(l, SLOT_FONT); }
static int k_toolpath(const char *l) { return cfg_slot(l, SLOT_TOOL); }
static int k_dirpath(const char *l) { return cfg_slot(l, SLOT_DIR); }

static int k_incpath(const char *l)
{
    if (cfg_slot(l, SLOT_INC) != 0)
        return -1;
    strcpy(path_slot_get(SLOT_INC2)->path, path_slot_get(SLOT_INC)->path);
    return 0;
}

static int k_fillet(const char *l) { return cfg_double(l, &cfg_values.fillet); }

static int k_chamfer(const char *l)
{
    return sscanf(l, "%*s %lf %lf", &cfg_values.chamfer[0], &cfg_values.chamfer[1]) >= 1 ? 0 : -1;
}

/* Keys that are accepted and whose values nothing uses. */
static int k_unused_word(const char *l)
{
    char w[CFG_NAME_LEN];
    return sscanf(l, "%*s %263s", w) == 1 ? 0 : -1;
}

static int k_unused_int(const char *l)
{
    int v;
    return sscanf(l, "%*s %d", &v) == 1 ? 0 : -1;
}

static int k_graphics(const char *l)
{
    char w[CFG_NAME_LEN];
    int v;
    return sscanf(l, "%*s %263s %d", w, &v) >= 1 ? 0 : -1;
}

static int k_none(const char *) { return 0; }

static int k_digitizer(const char *l) { return cfg_word(l, cfg_values.digitizer_exe); }
static int k_message(const char *l) { return cfg_word(l, cfg_values.message_file); }
static int k_menu(const char *l) { return cfg_word(l, cfg_values.menu_file); }
static int k_plot(const char *l) { return cfg_word(l, cfg_values.plot_file); }
static int k_syscolor(const char *l) { return cfg_word(l, cfg_values.color_file); }
static int k_syshelp(const char *l) { return cfg_word(l, cfg_values.help_file); }
static int k_post(const char *l) { return cfg_word(l, cfg_values.post_file); }

static int k_tool(const char *l)
{
    int32_t *t = cfg_values.tool_num;
    char w[CFG_NAME_LEN];
    int n = sscanf(l, "%*s %263s %d %d %d %d %d %d", w, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    if (n < 1)
        return -1;
    strcpy(cfg_values.tool_file, w);
    return 0;
}

static int k_material(const char *l)
{
    char w[CFG_NAME_LEN];
    int n = sscanf(l, "%*s %263s %d", w, &cfg_values.material_num);
    if (n < 1)
        return -1;
    strcpy(cfg_values.material_file, w);
    return 0;
}

static int k_2d(const char *l)
{
    char w[CFG_NAME_LEN];
    if (sscanf(l, "%*s %263s", w) != 1)
        return -1;
    cfg_values.flag_2d = w[0] == 'Y';
    return 0;
}

static int cfg_axes_line(const char *l, int which)
{
    cfg_axes a{};
    double m[9];
    int n = sscanf(l, "%*s %c %c %c %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &a.axis[0], &a.axis[1],
                   &a.axis[2], &a.n, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8]);
    if (n != 13)
        return -1;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            a.m[r * 3 + c] = m[c * 3 + r];  /* the file gives columns */
    a.set = 1;
    cfg_values.axes[which] = a;
    return 0;
}

static int k_latheview(const char *l) { return cfg_axes_line(l, CFG_LATHEVIEW); }
static int k_latheinput(const char *l) { return cfg_axes_line(l, CFG_LATHEINPUT); }
static int k_latheviewdia(const char *l) { return cfg_axes_line(l, CFG_LATHEVIEWDIA); }
static int k_latheinputdia(const char *l) { return cfg_axes_line(l, CFG_LATHEINPUTDIA); }

static int k_screensize(const char *l)
{
    return sscanf(l, "%*s %lf %lf", &cfg_values.screen_w, &cfg_values.screen_h) >= 1 ? 0 : -1;
}

static int k_smoothness(const char *l) { return sscanf(l, "%*s %f", &smoothness) == 1 ? 0 : -1; }
static int k_chaintol(const char *l)
{
    float v;
    if (sscanf(l, "%*s %f", &v) != 1)
        return -1;
    chain_tol = (float)cfg_clamp_tol(v);
    return 0;
}
static int k_tolerance(const char *l) { return cfg_tolerance(l, &tol_world); }
static int k_surfmaxstep(const char *l) { return cfg_tolerance(l, &surf_max_step); }
static int k_surfparamtol(const char *l) { return cfg_tolerance(l, &surf_param_tol); }

static int k_surfinttol(const char *l)
{
    double t;
    if (cfg_double(l, &t) != 0)
        return -1;
    ssi_tol_set(cfg_clamp_tol(t));
    return 0;
}

static int k_viewtol(const char *l)
{
    double deg;
    if (cfg_double(l, &deg) != 0)
        return -1;
    double rad = deg * rad_per_deg;
    tol_angle = cfg_clamp_tol(rad);
    return 0;
}

static int k_wait(const char *l) { return cfg_ms(l, &cfg_values.wait_ms); }
static int k_rotationwait(const char *l) { return cfg_ms(l, &cfg_values.rotation_wait_ms); }
static int k_flashtime(const char *l) { return cfg_ms(l, &cfg_values.flash_ms); }

/* Below 1 a time in seconds (0..450 ms), else a wait level (0..9, 50 ms each). */
static int k_toolwait(const char *l)
{
    double v;
    if (cfg_double(l, &v) != 0)
        return -1;
    if (v < 1.0) {
        int32_t ms = sec_to_ms(v);
        ms = ms < 0 ? 0 : ms > 450 ? 450 : ms;
        cfg_values.tool_wait_ms = ms;
        cfg_values.tool_wait_level = ms / 50;
    } else {
        double lv = std::floor(v + 0.5);
        int32_t level = lv > 9.0 ? 9 : (int32_t)lv;
        cfg_values.tool_wait_level = level;
        cfg_values.tool_wait_ms = level * 50;
    }
    return 0;
}

static int k_cutdisplay(const char *l) { return cfg_int(l, &cfg_values.cut_display); }

static int k_surfacearrow(const char *l)
{
    cfg_rec &c = cfg_values;
    return sscanf(l, "%*s %f %f %d", &c.arrow_size[0], &c.arrow_size[1], &c.arrow_count) >= 1 ? 0 : -1;
}

/* The face name is read with a bound: a longer name is refused, never
** written past the font record. */
static int k_charfont(const char *l)
{
    screen_font f{};
    int v[13];
    int end = -1;
    int n = sscanf(l, "%*s %d %d %d %d %d %d %d %d %d %d %d %d %d \"%31[^\"]\"%n", &v[0], &v[1],
                   &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                   f.face, &end);
    if (n != 14 || end < 0)
        return -1;
    for (int i = 0; i < 13; i++)
        f.v[i] = (uint32_t)v[i];
    cfg_values.font = f;
    cfg_values.font_set = 1;
    dd_font_set(&cfg_values.font);
    return 0;
}

static int k_rot4axis(const char *l)
{
    int k;
    double a[6];
    if (sscanf(l, "%*s %d %lf %lf %lf %lf %lf %lf", &k, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) != 7)
        return -1;
    double len = std::sqrt(a[3] * a[3] + a[4] * a[4] + a[5] * a[5]);
    if (len < tol_zero)
        return -1;          /* an axis needs a direction */
    cfg_rec &c = cfg_values;
    c.axis4_kind = k == 3 ? 3 : 4;
    for (int i = 0; i < 3; i++) {
        c.axis4[i] = a[i];
        c.axis4[3 + i] = a[3 + i] / len;
    }
    c.axis4_set = 1;
    return 0;
}

static int k_rot5axis(const char *l)
{
    int k;
    double a[12];
    int n = sscanf(l, "%*s %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &k, &a[0], &a[1],
                   &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11]);
    if (n < 1 || k < 0 || k > 2 || n < 1 + 6 * k)
        return -1;
    cfg_values.axis5_count = k;
    for (int i = 0; i < 6 * k; i++)
        cfg_values.axis5[i / 6][i % 6] = a[i];
    return 0;
}

/* Machine types are 0..5; a negative mode means the default. */
static int k_ncdefmode(const char *l)
{
    int32_t v;
    if (cfg_int(l, &v) != 0 || v > 5)
        return -1;
    cfg_values.ncdefmode = v < 0 ? 1 : v;
    return 0;
}

static int k_surfacedisplay(const char *l)
{
    int u, v;
    if (sscanf(l, "%*s %d %d", &u, &v) != 2)
        return -1;
    surf_disp_lines_set(cfg_clamp_lines(u), cfg_clamp_lines(v));
    return 0;
}

/* The units the UNITS line asks for; applied when the whole file is read
** (invariant 5). */
static int cfg_metric;

static int k_units(const char *l)
{
    char ch;
    if (sscanf(l, "%*s %c", &ch) != 1)
        return -1;
    ch = (char)toupper((unsigned char)ch);
    if (ch == 'I')
        cfg_metric = 0;
    else if (ch == 'M')
        cfg_metric = 1;
    else
        return -1;
    return 0;
}

/* Every length of the file is an inch value: in millimetres the tolerance
** block and the lengths kept here are converted once, wherever the UNITS
** line stands. */
static void cfg_apply_units()
{
    if (!cfg_metric)
        return;
    units_set_metric(0);
    cfg_rec &c = cfg_values;
    for (double *v : {&c.screen_w, &c.screen_h, &c.fillet, &c.chamfer[0], &c.chamfer[1], &c.axis4[0],
                      &c.axis4[1], &c.axis4[2], &c.axis5[0][0], &c.axis5[0][1], &c.axis5[0][2],
                      &c.axis5[1][0], &c.axis5[1][1], &c.axis5[1][2]})
        *v *= UNITS_MM_PER_INCH;
    for (float &a : c.arrow_size)
        a = (float)(a * UNITS_MM_PER_INCH);
}

static int k_wideline(const char *l)
{
    int v;
    cfg_values.wide_line = sscanf(l, "%*s %d", &v) == 1 ? v : 0;
    return 0;
}

static int k_menuwidth(const char *l)
{
    int32_t v;
    if (cfg_int(l, &v) != 0 || v < 1 || v > CFG_MENU_WIDTH_MAX)
        return -1;
    cfg_values.menu_width = v;
    return 0;
}

struct cfg_key {
    const char *key;
    int (*fn)(const char *line);
};

static const cfg_key cfg_keys[] = {
    {"AUTOSAVE", k_autosave},
    {"COLOR", k_color},
    {"DATARAM", k_dataram},
    {"DISPLAYRAM", k_dispram},
    {"TOOLDISPLAYRAM", k_tdispram},
    {"TEXTRAM", k_textram},
    {"PathEditVM", k_pathedit},
    {"DSNPATH", k_dsnpath},
    {"INCPATH", k_incpath},
    {"CDLPATH", k_cdlpath},
    {"DXFPATH", k_dxfpath},
    {"PLTPATH", k_pltpath},
    {"STLPATH", k_stlpath},
    {"FONTPATH", k_fontpath},
    {"TOOLPATH", k_toolpath},
    {"FILLET", k_fillet},
    {"CHAMFER", k_chamfer},
    {"GRAPHICS", k_graphics},
    {"POINTER", k_unused_word},
    {"DIGITIZER_EXE", k_digitizer},
    {"MESSAGE", k_message},
    {"MENU", k_menu},
    {"PLOT", k_plot},
    {"SYSCOLOR", k_syscolor},
    {"SYSHELP", k_syshelp},
    {"TOOL", k_tool},
    {"MATERIAL", k_material},
    {"POST", k_post},
    {"DIRPATH", k_dirpath},
    {"2D?", k_2d},
    {"TEMPPATH", k_unused_word},
    {"MenuColors", k_none},
    {"LATHEVIEW", k_latheview},
    {"LATHEINPUT", k_latheinput},
    {"LATHEVIEWDIA", k_latheviewdia},
    {"LATHEINPUTDIA", k_latheinputdia},
    {"AxesColors", k_none},
    {"SCREENSIZE", k_screensize},
    {"SMOOTHNESS", k_smoothness},
    {"CHAINTOL", k_chaintol},
    {"TOLERANCE", k_tolerance},
    {"SURFINTTOL", k_surfinttol},
    {"SURFMAXSTEP", k_surfmaxstep},
    {"SURFPARAMTOL", k_surfparamtol},
    {"VIEWTOL", k_viewtol},
    {"WAIT", k_wait},
    {"ROTATIONWAIT", k_rotationwait},
    {"TOOLWAIT", k_toolwait},
    {"MOUSEFLIP", k_unused_int},
    {"CUTDISPLAY", k_cutdisplay},
    {"SURFACEARROW", k_surfacearrow},
    {"CHARFONT", k_charfont},
    {"ROT4AXIS", k_rot4axis},
    {"ROT5AXIS", k_rot5axis},
    {"NCDEFMODE", k_ncdefmode},
    {"SURFACEDISPLAY", k_surfacedisplay},
    {"UNITS", k_units},
    {"DOSTIMER", k_unused_int},
    {"WIDELINE", k_wideline},
    {"MENUWIDTH", k_menuwidth},
    {"FLASHTIME", k_flashtime},
};
static_assert(std::size(cfg_keys) == 61);

/* One line of the file: comment cut, disabled and empty lines skipped, the
** key looked up; anything unknown or unreadable is reported. */
static void cfg_line(const char *piece, bool longer)
{
    char line[CFG_PIECE + 1];
    strcpy(line, piece);
    char *hash = strchr(line, '#');
    if (hash != nullptr)
        *hash = '\0';
    if (line[0] == '\0' || isspace((unsigned char)line[0]))
        return;
    if (longer && hash == nullptr) {
        cfg_bad_line(piece);
        return;
    }
    for (const cfg_key &k : cfg_keys) {
        if (cfg_key_is(line, k.key)) {
            if (k.fn(line) != 0)
                cfg_bad_line(piece);
            return;
        }
    }
    if (!cfg_is_ignored(line))
        cfg_bad_line(piece);
}

int cfg_read()
{
    cfg_ignore_init();
    cfg_defaults();
    /* the file's lengths are read into an inch block */
    units_set_inch(0);
    cfg_metric = 0;
    FILE *f = file_find(file_known_name(FILE_CFG), "r", cfg_full, sizeof cfg_full, 1);
    if (f == nullptr)
        return -1;
    char piece[CFG_PIECE + 1];
    bool longer;
    while (cfg_read_piece(f, piece, &longer))
        cfg_line(piece, longer);
    fclose_tracked(f);
    cfg_apply_units();
    cfg_apply_screen_size();
    return 0;
}

/* ---- Single lines: look-up and rewrite ---------------------------------- */

int cfg_get_value(const char *key, char *buf, size_t *size)
{
    if (key == nullptr || key[0] == '\0' || isspace((unsigned char)key[0]) || *size == 0)
        return -1;
    char full[sizeof cfg_full];
    /* quiet: a missing file is reported once, by the reader of start-up */
    FILE *f = file_find(file_known_name(FILE_CFG), "r", full, sizeof full, 0);
    if (f == nullptr)
        return -1;
    char piece[CFG_PIECE + 2];
    bool longer;
    int r = -1;
    while (cfg_read_piece(f, piece, &longer)) {
        if (piece[0] == '\0' || isspace((unsigned char)piece[0]) || !cfg_key_is(piece, key))
            continue;
        size_t n = strlen(piece);
        if (n > *size - 1)
            n = *size - 1;
        memcpy(buf, piece, n);
        buf[n] = '\0';
        *size = n;
        r = 0;
        break;
    }
    fclose_tracked(f);
    return r;
}

int cfg_read_winpos(int32_t rect[4])
{
    char line[CFG_PIECE + 2];
    size_t size = sizeof line;
    if (cfg_get_value("WinPos", line, &size) != 0)
        return -1;
    char tok[CFG_PIECE + 2];
    for (int i = 0; i < 4; i++) {
        if (str_token_n(line, i + 1, " \n\t", tok, sizeof tok) != 0)
            return -1;
        rect[i] = atoi(tok);
    }
    return 0;
}

int str_token_n(const char *text, int n, const char *delims, char *buf, size_t size)
{
    if (text == nullptr || text[0] == '\0' || n < 0 || size == 0)
        return -1;
    char copy[257];
    snprintf(copy, sizeof copy, "%s", text);
    char *save = nullptr;
    char *tok = strtok_r(copy, delims, &save);
    for (int i = 0; tok != nullptr && i < n; i++)
        tok = strtok_r(nullptr, delims, &save);
    if (tok == nullptr)
        return -1;
    snprintf(buf, size, "%s", tok);
    return 0;
}

/* First word of a line equals the key of another, without regard to case. */
static bool cfg_same_key(const char *line, const char *other)
{
    size_t n = strcspn(other, " \t\r\n");
    return n != 0 && strncasecmp(line, other, n) == 0 &&
           (line[n] == '\0' || isspace((unsigned char)line[n]));
}

/* The configuration file rewritten through a temporary file beside it, so
** that the rename replaces it in one step (invariant 4): every line, with
** whether a line end followed it, goes through edit, which writes it as it
** is or changed; tail(out, ended) then writes what is added at the end
** (ended: the file's last line was terminated). */
template <class Edit, class Tail> static int cfg_rewrite(const char *path, int report, Edit edit, Tail tail)
{
    char full[sizeof cfg_full];
    FILE *in;
    if (path) {
        std::snprintf(full, sizeof full, "%s", path);
        in = fopen_tracked(full, "r");
        if (in == nullptr && report)
            msg_open_failed(full);
    } else {
        in = file_find(file_known_name(FILE_CFG), "r", full, sizeof full, report);
    }
    if (in == nullptr)
        return -1;
    std::string tmp = full;
    tmp += ".XXXXXX";
    int fd = mkstemp(tmp.data());
    FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (out == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(tmp.c_str());
        }
        fclose_tracked(in);
        if (report)
            msg_error(0, 776);
        return -1;
    }
    struct stat st;
    if (fstat(fileno(in), &st) == 0)
        fchmod(fd, st.st_mode & 07777);

    std::string cur;
    bool ended = true;
    for (;;) {
        cur.clear();
        int ch;
        while ((ch = fgetc(in)) != EOF && ch != '\n')
            cur += (char)ch;
        if (ch == EOF && cur.empty())
            break;
        ended = ch == '\n';
        edit(cur, ended, out);
        if (ch == EOF)
            break;
    }
    tail(out, ended);
    bool ok = !ferror(in) && fflush(out) == 0 && fsync(fd) == 0;
    fclose_tracked(in);
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(tmp.c_str(), full) != 0) {
        unlink(tmp.c_str());
        if (report)
            msg_error(0, 815);
        return -1;
    }
    return 0;
}

static void cfg_put_text(const std::string &text, bool ended, FILE *out)
{
    fputs(text.c_str(), out);
    if (ended)
        fputc('\n', out);
}

int cfg_put_line(const char *line, int keep_old, int report)
{
    if (line == nullptr || line[0] == '\0' || isspace((unsigned char)line[0])) {
        if (report)
            msg_error(0, 775);
        return -1;
    }
    bool found = false;
    auto put_new = [&](FILE *out) {
        fputs(line, out);
        size_t len = strlen(line);
        if (len == 0 || line[len - 1] != '\n')
            fputc('\n', out);
    };
    auto edit = [&](const std::string &cur, bool ended, FILE *out) {
        if (found || cur.empty() || isspace((unsigned char)cur[0]) || !cfg_same_key(cur.c_str(), line)) {
            cfg_put_text(cur, ended, out);
            return;
        }
        found = true;
        put_new(out);
        if (keep_old) {
            fputc(' ', out);
            fputs(cur.c_str(), out);
            fputc('\n', out);
        }
    };
    auto tail = [&](FILE *out, bool) {
        if (found)
            return;
        if (report)
            msg_error(0, 777);
        fputc('\n', out);
        put_new(out);
    };
    return cfg_rewrite(nullptr, report, edit, tail);
}

/* A line's value replaced in place: the key and the comment keep their
** columns where the new value fits (the comment moves right only as far as
** a longer value needs). */
static std::string cfg_with_value(const std::string &line, const char *value)
{
    size_t k = 0;
    while (k < line.size() && !isspace((unsigned char)line[k]))
        k++;
    size_t v0 = k;
    while (v0 < line.size() && (line[v0] == ' ' || line[v0] == '\t'))
        v0++;
    size_t hash = line.find('#', v0);
    size_t v1 = hash == std::string::npos ? line.size() : hash;
    size_t end = v1;
    while (end > v0 && isspace((unsigned char)line[end - 1]))
        end--;
    std::string out = line.substr(0, v0 == k ? k : v0);
    if (v0 == k)
        out += ' ';
    out += value;
    if (hash == std::string::npos)
        return out + line.substr(end);      /* a line end's \r stays */
    size_t column = hash;
    if (out.size() + 1 > column)
        column = out.size() + 1;
    out.append(column - out.size(), ' ');
    return out + line.substr(hash);
}

/* Into the file read at start-up: the one the next start reads too. */
int cfg_put_value(const char *key, const char *value, int report)
{
    if (cfg_full[0] == '\0')
        return -1;          /* no configuration was read: nothing to keep */
    if (key == nullptr || key[0] == '\0' || isspace((unsigned char)key[0]) || strchr(key, ' ') ||
        value == nullptr || strpbrk(value, "#\n\r")) {
        if (report)
            msg_error(0, 775);
        return -1;
    }
    bool found = false;
    auto edit = [&](const std::string &cur, bool ended, FILE *out) {
        if (cur.empty() || isspace((unsigned char)cur[0]) || !cfg_key_is(cur.c_str(), key)) {
            cfg_put_text(cur, ended, out);
            return;
        }
        /* every line of the key: the reader takes the last, and none may
           say otherwise */
        found = true;
        cfg_put_text(cfg_with_value(cur, value), ended, out);
    };
    auto tail = [&](FILE *out, bool ended) {
        if (found)
            return;
        if (!ended)
            fputc('\n', out);
        fprintf(out, "%s %s\n", key, value);
    };
    return cfg_rewrite(cfg_full, report, edit, tail);
}

/* The window's pixels are square, whatever the shape of the screen or the
** window: a physical height that does not match the screen's shape would
** make the two pixel densities differ and draw every circle as an ellipse.
** So the height follows from the width and the screen's pixels; a
** configured one counts only while the screen's size is not known. */
int cfg_apply_screen_size()
{
    double h = cfg_values.screen_h;
    irect s;
    dd_screen_rect(&s);
    if (s.x1 > 0 && s.y1 > 0)
        h = cfg_values.screen_w * (s.y1 + 1) / (s.x1 + 1);
    dd_set_screen_width(cfg_values.screen_w);
    dd_set_screen_height(h);
    view_set_aspect(dd_aspect_x());
    return 0;
}

int cfg_apply_ncdefmode()
{
    nc_cut_menu_set(cfg_values.ncdefmode);
    return 0;
}
