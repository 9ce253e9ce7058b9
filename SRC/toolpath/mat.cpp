/*
** mat.cpp -- the material library and the feed calculation.
**
** Invariants:
** 1. The file is open only during one look-up; the index lives in the
**    per-command pool meanwhile and never holds more than MAT_SLOTS entries.
** 2. Materials are found by their number, never by their position: a number
**    missing from the library leaves material 0 ("none") and zero pairs.
** 3. The pair of a tool class exists only when the entry has that many
**    pairs; a class beyond them (or column 0) gives no pair and no feeds.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/mat.h"
#include "toolpath/mat_int.h"
#include "toolpath/toolinfo.h"

struct mat_slot {
    int32_t offset;
    int32_t number;
};

static FILE     *mat_file;
static mat_slot *mat_index;
static int       mat_count;
static double    mat_pairs[MAT_PAIRS][2];
static int       mat_pair_count;
static double    mat_spindle, mat_feed, mat_plunge;
static char      mat_lines[7][64];
static char      mat_used[4096] = "quirmex.mat";    /* the file of the units in force */
static int       mat_units = -1;                     /* the units the pairs were read in */
constexpr int    MAT_MSG_SPINDLE_CLAMPED = 2065;
constexpr long   MAT_SPINDLE_MAX = 32767;            /* what the tool record holds */
static double    mat_values[7];
static long      mat_clamp_told = -1;               /* the clamped speed last told */

const char *mat_calc_line(int i) { return i >= 0 && i < 7 ? mat_lines[i] : ""; }
double mat_calc_value(int i) { return i >= 0 && i < 7 ? mat_values[i] : 0.0; }
double mat_spindle_get() { return mat_spindle; }
double mat_feed_get() { return mat_feed; }
double mat_plunge_get() { return mat_plunge; }

static int mat_getline(char *line, int max) { return tlib_line_get(mat_file, line, max); }

static int mat_is_entry(const char *line)
{
    char c = line[0];
    return c != '\0' && c != ' ' && c != '\t' && c != '#' && c != 'v' && c != 'b' && c != 'e';
}

/* The library of the units in force; a bare name is looked for in the
** current directory first, then along the system's search path. */
static int mat_open()
{
    mat_file = tlib_lib_open(mat_name, mat_used, sizeof mat_used, 526);
    return mat_file ? 0 : -1;
}

void mat_close()
{
    if (mat_index)
        efree(mat_index);
    mat_index = nullptr;
    mat_count = 0;
    if (mat_file)
        std::fclose(mat_file);
    mat_file = nullptr;
}

static void mat_read()
{
    char line[MAT_LINE];
    std::rewind(mat_file);
    int i = 0;
    for (;;) {
        long off = std::ftell(mat_file);
        if (!mat_getline(line, sizeof line))
            break;
        if (!mat_is_entry(line))
            continue;
        if (i == MAT_SLOTS) {
            msg_error(0, 756, mat_used);
            break;
        }
        int num = -1;
        if (std::sscanf(line, "%d", &num) != 1)
            num = -1;
        mat_index[i++] = {static_cast<int32_t>(off), num};
    }
    mat_count = i;
}

int mat_load(int *count)
{
    mat_close();
    if (mat_open() != 0)
        return -1;
    char line[MAT_LINE], word[MAT_LINE];
    float v = 0.0f;
    if (!mat_getline(line, sizeof line) || std::sscanf(line, "%255s %f", word, &v) != 2 ||
        std::strcmp(word, "version") != 0 || v != 2.0f) {
        msg_error(0, 552, mat_used);
        mat_close();
        return -1;
    }
    mat_index = static_cast<mat_slot *>(emalloc(MAT_SLOTS * sizeof(mat_slot)));
    mat_read();
    if (mat_count == 0) {
        msg_error(0, 527, mat_used);
        mat_close();
        return -1;
    }
    *count = mat_count;
    return 0;
}

int mat_read_line(char *line, int max, int slot)
{
    line[0] = '\0';
    if (!mat_file || slot < 0 || slot >= mat_count)
        return -1;
    if (std::fseek(mat_file, mat_index[slot].offset, SEEK_SET) != 0 || !mat_getline(line, max))
        return -1;
    return 0;
}

int mat_slot_number(int slot, int *number)
{
    *number = -1;
    if (slot < 0 || slot >= mat_count)
        return -1;
    *number = mat_index[slot].number;
    return *number < 0 ? -1 : 0;
}

int mat_find_number(int n, int *slot)
{
    for (int i = 0; i < mat_count; i++)
        if (mat_index[i].number == n) {
            *slot = i;
            return 0;
        }
    *slot = -1;
    return -1;
}

/* A leading quote is dropped, two quotes stand for one, the text ends at
** its last quote; 15 characters are kept. */
static void mat_name_of(const char *field, char *name)
{
    char buf[MAT_LINE];
    const char *p = field;
    if (*p == '"')
        p++;
    int n = 0;
    for (; *p && n < MAT_LINE - 1; p++) {
        if (p[0] == '"' && p[1] == '"') {
            buf[n++] = '"';
            p++;
            continue;
        }
        buf[n++] = *p;
    }
    buf[n] = '\0';
    if (field[0] == '"') {
        char *last = std::strrchr(buf, '"');
        if (last)
            *last = '\0';
    }
    buf[15] = '\0';
    std::memcpy(name, buf, std::strlen(buf) + 1);
}

static int mat_number_field(const char *s, double *out)
{
    char *end;
    *out = std::strtod(s, &end);
    return end != s && std::isfinite(*out) ? 0 : -1;
}

/* Pairs in order, at most ten; a pair without its feed keeps its speed and
** ends the list. */
static int mat_pairs_of(char **f, int nf, double pairs[][2])
{
    int n = 0;
    for (int i = 2; i < nf && n < MAT_PAIRS; i += 2) {
        double s, fe = 0.0;
        if (mat_number_field(f[i], &s) != 0)
            break;
        pairs[n][0] = s;
        if (i + 1 >= nf || mat_number_field(f[i + 1], &fe) != 0) {
            pairs[n][1] = 0.0;
            break;
        }
        pairs[n][1] = fe;
        n++;
    }
    return n;
}

int mat_pair_of(const double pairs[][2], int count, int column, double *speed, double *feed)
{
    if (column < 1 || column > count)
        return -1;
    *speed = pairs[column - 1][0];
    *feed = pairs[column - 1][1];
    return 0;
}

int mat_parse(const char *line, int *number, char *name, double *speed, double *feed)
{
    char buf[MAT_LINE];
    std::snprintf(buf, sizeof buf, "%s", line);
    char *f[2 + 2 * MAT_PAIRS + 1];
    int nf = tlib_split_fields(buf, f, 2 + 2 * MAT_PAIRS + 1);
    if (nf < 2)
        return -1;
    *number = std::atoi(f[0]);
    mat_name_of(f[1], name);
    double pairs[MAT_PAIRS][2] = {};
    int np = mat_pairs_of(f, nf, pairs);
    return mat_pair_of(pairs, np, tool_cur.mat_column, speed, feed);
}

int mat_load_entry(int n)
{
    if (n == -1)
        return 0;
    mat_cur = 0;
    std::memset(mat_pairs, 0, sizeof mat_pairs);
    mat_pair_count = 0;
    int slot;
    char line[MAT_LINE];
    int r = -1;
    if (mat_find_number(n, &slot) == 0 && mat_read_line(line, sizeof line, slot) == 0) {
        char *f[2 + 2 * MAT_PAIRS + 1];
        int nf = tlib_split_fields(line, f, 2 + 2 * MAT_PAIRS + 1);
        if (nf >= 2) {
            mat_pair_count = mat_pairs_of(f, nf, mat_pairs);
            mat_units = units_is_metric();
            mat_cur = n;
            r = 0;
        }
    }
    std::snprintf(cut_params.material, sizeof cut_params.material, "%d", mat_cur);
    mat_feeds(3);
    return r;
}

/* Materials are looked up by their number: one missing is material 0. */
int mat_select(int n)
{
    if (n == -1) {
        mat_cur = -1;
        return 0;
    }
    int count;
    if (mat_load(&count) != 0) {
        mat_cur = 0;
        std::memset(mat_pairs, 0, sizeof mat_pairs);
        mat_pair_count = 0;
        return -1;
    }
    int r = mat_load_entry(n);
    mat_close();
    return r;
}

int mat_current()
{
    if (mat_cur == -1)
        mat_select(mat_default);
    else if (mat_cur > 0 && mat_units != units_is_metric())
        mat_select(mat_cur);   /* the pairs of the other units' library */
    return mat_cur;
}

static void mat_text(char *out, size_t size, const char *format, double v)
{
    std::snprintf(out, size, format, v);
}

void mat_feeds_told_reset() { mat_clamp_told = -1; }

/* A wire has no spindle and no teeth: no speed is computed for it (the
** material's cutting speed over a wire's radius would ask for an rpm no
** record holds), and the window shows the wire's own values. Its diameter
** is the library's radius doubled where the entry gives none of its own. */
static void mat_wire_values(const char *fmt)
{
    constexpr int MAT_MSG_WIRE = 4786;     /* diameter, offset, power, voltage, flushing off, on, no spindle */
    const double dia = tool_cur.param[0] > 0 ? tool_cur.param[0] : 2.0 * tool_cur.radius;
    const double vals[4] = {dia, tool_cur.param[1], tool_cur.param[3], tool_cur.param[2]};
    for (int i = 0; i < 4; i++) {
        mat_text(cut_params.wire[i], sizeof cut_params.wire[i], fmt, vals[i]);
        msg_format_n(mat_lines[i], sizeof mat_lines[i], MAT_MSG_WIRE + i, vals[i]);
        mat_values[i] = vals[i];
    }
    cut_params.wire_choice = static_cast<int8_t>(tool_cur.teeth);
    msg_format_n(mat_lines[4], sizeof mat_lines[4], MAT_MSG_WIRE + (tool_cur.teeth ? 5 : 4));
    mat_lines[5][0] = '\0';
    msg_format_n(mat_lines[6], sizeof mat_lines[6], MAT_MSG_WIRE + 6);
    mat_values[4] = tool_cur.teeth;
    mat_values[5] = mat_values[6] = 0.0;
}

void mat_feeds(int what)
{
    bool lathe = tool_cur.kind == TLIB_LATHE;
    double d, teeth;
    if (lathe) {
        d = lathe_turning_radius();     /* none open: no speed can be told */
        teeth = 1;
        what |= 3;
    } else {
        d = tool_cur.radius;
        teeth = tool_cur.teeth;
    }
    const char *fmt = nc_tool_option() ? "%.4f" : "%.2f";
    if (tool_cur.kind == TLIB_WIRE_EDM) {
        mat_wire_values(fmt);
        return;
    }
    double v, f;
    if (mat_pair_of(mat_pairs, mat_pair_count, tool_cur.mat_column, &v, &f) != 0 || !(d > 0.0))
        return;
    bool metric = units_is_metric() != 0;
    double k = metric ? 1000.0 : 12.0;
    double rpm = std::trunc(v * k / (M_PI * 2.0 * d));
    rpm = rpm < 1.0 ? 1.0 : rpm > 50000.0 ? 50000.0 : rpm;
    double fpt = tool_cur.chip_factor * f;
    double feed = teeth * rpm * fpt;
    double lo = metric ? 12.7 : 0.5, hi = metric ? 12700.0 : 500.0;
    feed = feed < lo ? lo : feed > hi ? hi : feed;
    if ((what & 3) && mat_cur != 0) {
        if (what & 1) {
            long spindle = lathe && cut_params.css > 0 ? static_cast<long>(v) : static_cast<long>(rpm);
            if (spindle > MAT_SPINDLE_MAX) {
                /* told once: the feed page computes again what loading
                ** the material for it did */
                if (spindle != mat_clamp_told)
                    msg_error(0, MAT_MSG_SPINDLE_CLAMPED, spindle, static_cast<int>(MAT_SPINDLE_MAX));
                mat_clamp_told = spindle;
                spindle = MAT_SPINDLE_MAX;
            } else {
                mat_clamp_told = -1;
            }
            mat_spindle = static_cast<double>(spindle);
            if (spindle < 0)
                spindle = 0;
            std::snprintf(cut_params.spindle, sizeof cut_params.spindle, "%d", static_cast<int>(spindle));
        }
        if (what & 2) {
            mat_feed = nc_tool_option() ? fpt : feed;
            mat_plunge = mat_feed * 0.5;
            mat_text(cut_params.feed, sizeof cut_params.feed, fmt, mat_feed);
            mat_text(cut_params.plunge, sizeof cut_params.plunge, fmt, mat_plunge);
            mat_feed = cut_text_value(cut_params.feed);
            mat_plunge = cut_text_value(cut_params.plunge);
        }
    }
    const double vals[7] = {2.0 * d, fpt, teeth, v, f, rpm, feed};
    for (int i = 0; i < 7; i++)
        mat_values[i] = vals[i];
    const char *m = msg_get(lathe ? 112 : 528);
    std::snprintf(mat_lines[0], sizeof mat_lines[0], m ? m : "%g", 2.0 * d);
    const struct {
        int msg;
        double v;
    } rest[6] = {{529, fpt}, {530, teeth}, {531, v}, {532, f}, {542, rpm}, {543, feed}};
    for (int i = 0; i < 6; i++) {
        const char *t = msg_get(rest[i].msg);
        std::snprintf(mat_lines[i + 1], sizeof mat_lines[i + 1], t ? t : "%g", rest[i].v);
    }
}

void mat_take_feeds()
{
    /* the spindle's direction is no value of the material's */
    double s = std::fabs(static_cast<double>(tool_spindle(tool_cur.kind)));
    if (s != mat_spindle) {
        mat_cur = 0;
        mat_spindle = s;
    }
    double fe = cut_text_value(cut_params.feed);
    if (std::fabs(fe - mat_feed) > 1e-4) {
        mat_cur = 0;
        mat_feed = fe;
    }
    double pl = cut_text_value(cut_params.plunge);
    if (std::fabs(pl - mat_plunge) > 1e-4) {
        mat_cur = 0;
        mat_plunge = pl;
    }
    std::snprintf(cut_params.material, sizeof cut_params.material, "%d", mat_cur);
}
