/*
** xyz_import.cpp -- point files: recognising the layout, the four readers
** and their point sources. A source hands out the points of one row at a
** time; the builder of the chosen kind (xyz_build.cpp) takes them.
*/
#include "exchange/xyz_import.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "database/ent.h"
#include "exchange/xchg.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "kernel/warn.h"

namespace {

/* State of the import under way. */
struct xyz_state {
    long lines;             /* text lines read */
    long first_error;       /* first line that gave no point, 0 none */
    int  at_end;            /* the source met the end of the file or gave up */
    /* NC */
    int  nc_feed;
    int  nc_first;
    vec3 nc_pos;
    /* binary grid */
    long   grid_rows_left;
    long   grid_heights_left;   /* of the row under way; -1 between rows */
    long   grid_k;
    double grid_a, grid_b, grid_step;
    long   grid_dir;
    long   grid_words;          /* words of the whole file */
    long   grid_word;           /* next word to read */
    int    grid_bad;            /* the file is damaged: reported once */
};
xyz_state st;

/* Bytes of the search window of the layout recognition. */
constexpr int SNIFF_WINDOW = 8192;

}  // namespace

void xyz_line_reset()
{
    st = xyz_state{};
    st.nc_first = 1;
    st.grid_heights_left = -1;
    pts_forms_reset();
}

int xyz_at_end(FILE *f) { return st.at_end || std::feof(f); }

long xyz_first_error_line() { return st.first_error; }

static void xyz_error_line()
{
    if (st.first_error == 0)
        st.first_error = st.lines;
}

/* One line of at most max characters, line end dropped: 1, 2 when the line
** was longer (the rest is skipped: one line all the same), 0 at the end of
** the file. CR, LF and CR LF end lines. */
static int xyz_get_line(FILE *f, char *buf, int max)
{
    int c = getc_unlocked(f);
    if (c == EOF) {
        st.at_end = 1;
        return 0;
    }
    int k = 0, over = 0;
    while (c != EOF && c != '\n' && c != '\r') {
        if (k < max)
            buf[k++] = (char)c;
        else
            over = 1;
        c = getc_unlocked(f);
    }
    if (c == '\r') {
        int d = getc_unlocked(f);
        if (d != '\n' && d != EOF)
            ungetc(d, f);
    }
    buf[k] = '\0';
    st.lines++;
    return over ? 2 : 1;
}

/* Up to three numbers as "%lf %lf %lf" reads them: the count read. */
static int xyz_scan3(const char *s, double v[3])
{
    int n = 0;
    while (n < 3) {
        char *end;
        double d = std::strtod(s, &end);
        if (end == s)
            break;
        v[n++] = d;
        s = end;
    }
    return n;
}

/* A point the store takes: every coordinate finite and within the range of
** stored values (a larger one would overflow the display's arithmetic). */
static int xyz_point_ok(const vec3 *p)
{
    return ent_value_ok(p->x) && ent_value_ok(p->y) && ent_value_ok(p->z);
}

/* Two or three numbers make a point (z 0 when two); 1 when they did. */
static int xyz_point_of(const char *s, vec3 *p)
{
    double v[3] = {0, 0, 0};
    if (xyz_scan3(s, v) < 2)
        return 0;
    *p = vec3{v[0], v[1], v[2]};
    return xyz_point_ok(p);
}

/* The text of an XYZ line made ready for scanning: upper case (ASCII
** letters only, whatever the locale), the letters X, Y, Z and commas
** blanked. 1 when an N was met (a row mark may follow), 0 else; *blank set
** when the line holds nothing but blanks and tabs. */
static int xyz_normalise(char *s, int *blank)
{
    int n = 0;
    *blank = 1;
    for (; *s; s++) {
        char c = *s;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        if (c == 'X' || c == 'Y' || c == 'Z' || c == ',')
            c = ' ';
        else if (c != ' ' && c != '\t')
            *blank = 0;
        n |= c == 'N';
        *s = c;
    }
    return n;
}

int xyz_parse_line(FILE *f, vec3 *p)
{
    char line[XYZ_LINE_MAX + 1];
    for (;;) {
        int r = xyz_get_line(f, line, XYZ_LINE_MAX);
        if (r == 0)
            return 0;
        if (r == 2) {
            xyz_error_line();
            return 0;
        }
        /* X, Y and Z are not letters of the row mark: blanking them first
        ** leaves it whole */
        int blank;
        if (xyz_normalise(line, &blank) && std::strstr(line, "NEWROW"))
            return 0;
        if (blank)
            continue;
        if (xyz_point_of(line, p))
            return 1;
        xyz_error_line();
        return 0;
    }
}

int xyz_arec_point(FILE *f, vec3 *p)
{
    char line[XYZ_LINE_MAX + 1];
    for (;;) {
        int r = xyz_get_line(f, line, XYZ_LINE_MAX);
        if (r == 0)
            return 0;
        if (line[0] != 'A' && line[0] != 'd')
            continue;
        if (r == 2) {
            xyz_error_line();
            return 0;
        }
        if (std::strchr(line, 'd'))
            return 0;
        if (xyz_point_of(line + 1, p))
            return 1;
        xyz_error_line();
        return 0;
    }
}

/* ---- NC code ---- */

/* The number right after a letter (0 when none can be read); the text
** after it in *end. */
static double nc_number(const char *s, const char **end)
{
    char *e;
    double v = std::strtod(s, &e);
    *end = e == s ? s : e;
    return e == s || !std::isfinite(v) ? 0.0 : v;
}

void xyz_nc_line(const char *line, vec3 *pos, int *feed)
{
    for (const char *s = std::strchr(line, 'G'); s; s = std::strchr(s, 'G')) {
        s++;
        long g = 0;
        while (*s >= '0' && *s <= '9') {
            if (g < 100000)
                g = g * 10 + (*s - '0');
            s++;
        }
        if (g == 0)
            *feed = 0;
        else if (g >= 1 && g <= 3)
            *feed = 1;
    }
    double *axis[3] = {&pos->x, &pos->y, &pos->z};
    static const char letters[3] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; i++)
        if (const char *s = std::strchr(line, letters[i])) {
            const char *end;
            *axis[i] = nc_number(s + 1, &end);
        }
}

int xyz_nc_point(FILE *f, vec3 *p)
{
    char line[XYZ_NC_LINE_MAX + 1];
    if (xyz_get_line(f, line, XYZ_NC_LINE_MAX) == 0)
        return 0;
    if (st.nc_first) {
        st.nc_first = 0;
        st.nc_pos = vec3{0, 0, 0};
        xyz_nc_line(line, &st.nc_pos, &st.nc_feed);
        return 0;
    }
    for (;;) {
        xyz_nc_line(line, &st.nc_pos, &st.nc_feed);
        if (!st.nc_feed)
            return 0;
        /* a position out of range gives no point; the row goes on */
        if (xyz_point_ok(&st.nc_pos)) {
            *p = st.nc_pos;
            return 1;
        }
        if (xyz_get_line(f, line, XYZ_NC_LINE_MAX) == 0)
            return 0;
    }
}

/* ---- binary grid ---- */

int grid_read_word(FILE *f, uint32_t *w)
{
    uint8_t b[4] = {0, 0, 0, 0};
    size_t got = std::fread(b, 1, 4, f);
    *w = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    st.grid_word++;
    return got == 4 ? 0 : -1;
}

double grid_read_f32(FILE *f)
{
    uint32_t w;
    grid_read_word(f, &w);
    float v;
    std::memcpy(&v, &w, 4);
    return (double)v;
}

long grid_read_int(FILE *f, int *ok)
{
    double v = grid_read_f32(f);
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) {
        *ok = 0;
        return 0;
    }
    *ok = 1;
    return (long)std::trunc(v);
}

int grid_seek_word(FILE *f, long word)
{
    st.grid_word = word;
    return std::fseek(f, word * 4, SEEK_SET);
}

int grid_seek_end(FILE *f)
{
    st.at_end = 1;
    return std::fseek(f, 0, SEEK_END);
}

/* A bad count or a file cut short ends the rows, told once. */
static int grid_damaged(FILE *f)
{
    if (!st.grid_bad)
        msg_error(0, XYZ_MSG_GRID_BAD, st.grid_word * 4);
    st.grid_bad = 1;
    grid_seek_end(f);
    return 0;
}

int grid_next_point(FILE *f, vec3 *p)
{
    for (;;) {
        if (st.at_end)
            return 0;
        if (st.grid_heights_left < 0) {
            if (st.grid_rows_left <= 0) {
                grid_seek_end(f);
                return 0;
            }
            /* a record: N, a, b and N - 2 heights, at least one */
            int  ok;
            long at = st.grid_word;
            long n = grid_read_int(f, &ok);
            long heights = n - 2 < 1 ? 1 : n - 2;
            if (!ok || st.grid_words - at < 3 + heights) {
                st.grid_word = at;
                return grid_damaged(f);
            }
            st.grid_a = grid_read_f32(f);
            st.grid_b = grid_read_f32(f);
            st.grid_heights_left = heights;
            st.grid_k = 0;
            st.grid_rows_left--;
        }
        if (st.grid_heights_left == 0) {
            st.grid_heights_left = -1;
            if (st.grid_rows_left <= 0)
                grid_seek_end(f);
            return 0;
        }
        double z = grid_read_f32(f);
        double along = st.grid_b + (double)st.grid_k * st.grid_step;
        st.grid_k++;
        st.grid_heights_left--;
        *p = st.grid_dir == 0 ? vec3{st.grid_a, along, z} : vec3{along, st.grid_a, z};
        if (xyz_point_ok(p))
            return 1;
    }
}

/* ---- layout recognition ---- */

int file_find_bytes(FILE *f, const char *bytes, int n)
{
    std::rewind(f);
    int k = 0;
    for (int read = 0; read < SNIFF_WINDOW; read++) {
        int c = getc_unlocked(f);
        if (c == EOF)
            return -1;
        if (c == (unsigned char)bytes[k]) {
            if (++k == n)
                return 0;
        } else {
            k = c == (unsigned char)bytes[0] ? 1 : 0;
            if (k == n)
                return 0;
        }
    }
    return -1;
}

/* The first line that is not blank reads as two or three numbers: XYZ rows
** whatever letters follow later. */
static int xyz_first_line_numbers(FILE *f)
{
    std::rewind(f);
    char line[XYZ_LINE_MAX + 1];
    int r;
    while ((r = xyz_get_line(f, line, XYZ_LINE_MAX)) != 0) {
        if (r == 2)
            return 0;
        int blank;
        xyz_normalise(line, &blank);
        if (blank)
            continue;
        vec3 p;
        return xyz_point_of(line, &p);
    }
    return 0;
}

int xyz_sniff_format(FILE *f)
{
    std::rewind(f);
    uint8_t head[20];
    size_t got = std::fread(head, 1, sizeof head, f);
    int layout = XYZ_ASCII;
    if (got >= 4 && head[0] == 0x00 && head[1] == 0x00 && head[2] == 0xA0 && head[3] == 0x41)
        layout = XYZ_GRID;
    else if (xyz_first_line_numbers(f))
        layout = XYZ_ASCII;
    else if ((got >= 1 && head[0] == 'A') || file_find_bytes(f, "\nA", 2) == 0)
        layout = XYZ_AREC;
    else if (file_find_bytes(f, "G0", 2) == 0 || file_find_bytes(f, "G1", 2) == 0 ||
             file_find_bytes(f, "G2", 2) == 0 || file_find_bytes(f, "G3", 2) == 0)
        layout = XYZ_NC;
    std::rewind(f);
    st.at_end = 0;
    st.lines = 0;
    return layout;
}

int xyz_kind_of_option(int choice)
{
    static const int kinds[9] = {PTS_POINTS, PTS_LINES, PTS_LIST, PTS_GRID, PTS_SPLINE,
                                 PTS_CURVE_INTERP, PTS_CURVE_CTRL, PTS_SURF_INTERP, PTS_SURF_CTRL};
    return choice >= 0 && choice < 9 ? kinds[choice] : PTS_POINTS;
}

/* ---- readers ---- */

/* The point source of the row under way, watched: where the row's largest
** values stand, the file's lines, so that a row the store refuses is told
** by the lines that made it (not by where the row begins). */
static xyz_source xyz_watched_src;
static std::vector<std::pair<double, long>> xyz_row_sizes;   /* largest coordinate, line */

static int xyz_watched(FILE *f, vec3 *p)
{
    int r = xyz_watched_src(f, p);
    if (r == 1)
        xyz_row_sizes.emplace_back(std::fmax(std::fabs(p->x), std::fmax(std::fabs(p->y), std::fabs(p->z))),
                                   st.lines);
    return r;
}

/* The lines of the row's values at least half its largest: the ones that
** carry the curve beyond what a design keeps. */
static void xyz_refused_lines(std::vector<long> *out)
{
    double most = 0;
    for (const auto &v : xyz_row_sizes)
        most = std::fmax(most, v.first);
    for (const auto &v : xyz_row_sizes)
        if (v.first >= 0.5 * most)
            out->push_back(v.second);
}

/* The rows through the builder until the end of the file, Esc or a failing
** builder; error lines told afterwards by the text of name_msg. A row whose
** curve or surface the store refuses (a value the design file would not
** keep) is counted and passed over, so the rows after it still come in. */
static int xyz_read_rows(FILE *f, xyz_source src, int kind, int name_msg)
{
    warn_once_begin();
    msg_prompt(XYZ_MSG_READING);
    ent_store_refused_take();
    unsigned refused = 0;
    std::vector<long> lines;
    xyz_watched_src = src;
    while (!xyz_at_end(f)) {
        if (check_abort())
            break;
        xyz_row_sizes.clear();
        if (pts_build(f, xyz_watched, kind) != 0) {
            if (ent_store_refused_take() == 0)
                break;
            refused++;
            xyz_refused_lines(&lines);
        }
    }
    xyz_row_sizes.clear();
    msg_prompt(0);
    warn_once_end();
    if (refused) {
        /* the lines named, as many as the message has room for */
        std::string list;
        for (size_t i = 0; i < lines.size() && list.size() < 96; i++)
            list += (i ? ", " : "") + std::to_string(lines[i]);
        if (list.size() >= 96)
            list += ", ...";
        msg_error(0, XYZ_MSG_RANGE, refused, list.c_str());
    }
    if (name_msg && st.first_error) {
        msg_error(0, XYZ_MSG_BAD_LINE, msg_get(name_msg), st.first_error);
        return -1;
    }
    return st.grid_bad ? -1 : 0;
}

int xyz_read_ascii(FILE *f, int kind) { return xyz_read_rows(f, xyz_parse_line, kind, XYZ_MSG_ASCII_NAME); }

int xyz_read_nc(FILE *f, int kind) { return xyz_read_rows(f, xyz_nc_point, kind, 0); }

int xyz_read_arec(FILE *f, int kind) { return xyz_read_rows(f, xyz_arec_point, kind, XYZ_MSG_AREC_NAME); }

int xyz_read_grid(FILE *f, int kind)
{
    struct stat sb;
    st.grid_words = fstat(fileno(f), &sb) == 0 ? (long)(sb.st_size / 4) : 0;
    grid_seek_word(f, 1);
    int  ok;
    long rows = grid_read_int(f, &ok);
    grid_seek_word(f, 5);
    st.grid_step = grid_read_f32(f);
    grid_seek_word(f, 11);
    int  dir_ok;
    st.grid_dir = grid_read_int(f, &dir_ok);
    if (!dir_ok)
        st.grid_dir = 1;
    grid_seek_word(f, 21);
    /* a count past the rows the file holds stops at its end, with a message */
    if (!ok || rows < 1 || st.grid_words < 21 || !std::isfinite(st.grid_step)) {
        st.grid_word = 1;
        grid_damaged(f);
    }
    st.grid_rows_left = rows;
    return xyz_read_rows(f, grid_next_point, kind, 0);
}

int xyz_import_stream(FILE *f, int kind)
{
    int layout = xyz_sniff_format(f);
    xyz_line_reset();
    std::rewind(f);
    switch (layout) {
    case XYZ_GRID: return xyz_read_grid(f, kind);
    case XYZ_NC: return xyz_read_nc(f, kind);
    case XYZ_AREC: return xyz_read_arec(f, kind);
    default: return xyz_read_ascii(f, kind);
    }
}

/* The stream closed and the cursor put back however the import ends: a
** failure returning to the main menu leaves through here as well. */
namespace {
struct xyz_import_guard {
    FILE *f;
    int   mode = -1;
    ~xyz_import_guard()
    {
        if (mode >= 0)
            cur_set_mode(mode);
        std::fclose(f);
    }
};
}  // namespace

int xyz_import(const char *name)
{
    int not_file;
    FILE *f = xchg_open(name, &not_file);
    if (!f) {
        if (not_file)
            msg_is_device(name);
        else
            msg_open_failed(name);
        return 0;
    }
    xyz_import_guard g{f};
    static int8_t choice = 0;      /* the last choice offered again */
    form_item items[] = {{XYZ_FIELD_BUILDER, nullptr, &choice, 1}, {0, nullptr, nullptr, 0}};
    if (form_run(items, 0) == FORM_CANCELLED)
        return -1;
    int kind = xyz_kind_of_option(choice);
    int mode;
    cur_get_mode(&mode);
    g.mode = mode;
    cur_set_mode(CUR_WAIT);
    xyz_import_stream(f, kind);
    return 1;
}

int xyz_import_cmd()
{
    path_slot *ps = path_slot_get(SLOT_DIR);
    for (;;) {
        if (file_dlg_ask(SLOT_DIR, 0) != 0)
            return 0;
        if (xyz_import(ps->path) != 0)
            return 1;
    }
}

uint8_t *array2d_at(uint8_t *base, uint32_t column, uint32_t columns, uint32_t row, uint32_t elem)
{
    return base + ((size_t)row * columns + column) * elem;
}
