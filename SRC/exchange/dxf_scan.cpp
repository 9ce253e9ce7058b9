/*
** dxf_scan.cpp -- the DXF line and group reader and the scanner.
**
** 1. The file is read as pairs of lines through one buffer of our own, so
**    that block re-reads can seek; a line keeps 511 characters, the rest is
**    dropped; CR, LF, CR LF and LF CR each end one line.
** 2. A group code is an integer line within the codes the format defines;
**    anything else is no code, dropped, and the next line is read as one.
** 3. Group-0 names are compared whole: a name that only begins like a
**    known one (BLOCK_RECORD, ARC_DIMENSION, LAYER_INDEX) is another kind.
** 4. The name EOF ends the scan; what follows it is not read.
** 5. Every way out of dxf_read (the end, Esc, a return to the main menu
**    thrown through it) restores the colour, the level and the cursor and
**    frees the tables: the restoring is one guard object on the stack.
*/
#include "exchange/dxf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/db_v.h"
#include "database/ent.h"
#include "exchange/dxf_int.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "platform/plat.h"

/* ---- the line reader ---- */

static struct {
    FILE    *f;
    int64_t  base;              /* file offset of buf[0] */
    int64_t  size;              /* file size, 0 when unknown */
    uint32_t len, at;
    uint32_t line_no;
    int      end;
    char     buf[1 << 16];
    char     line[DXF_LINE];
} rd;

int dxf_bad;

static int dxf_fill()
{
    rd.base += rd.len;
    rd.at = 0;
    rd.len = (uint32_t)std::fread(rd.buf, 1, sizeof rd.buf, rd.f);
    return rd.len > 0;
}

static inline int dxf_getc()
{
    if (rd.at == rd.len && !dxf_fill())
        return EOF;
    return (unsigned char)rd.buf[rd.at++];
}

static inline int dxf_peekc()
{
    if (rd.at == rd.len && !dxf_fill())
        return EOF;
    return (unsigned char)rd.buf[rd.at];
}

/* One line into rd.line; 0 at the end of the stream. */
static int dxf_line()
{
    if (rd.end)
        return 0;
    uint32_t n = 0;
    int c = dxf_getc();
    if (c == EOF) {
        rd.end = 1;
        rd.line[0] = 0;
        return 0;
    }
    for (; c != EOF; c = dxf_getc()) {
        if (c == '\r' || c == '\n') {
            int pair = c == '\r' ? '\n' : '\r';
            if (dxf_peekc() == pair)
                rd.at++;
            break;
        }
        if (n < DXF_LINE - 1)
            rd.line[n++] = (char)c;
    }
    rd.line[n] = 0;
    rd.line_no++;
    return 1;
}

int dxf_at_end() { return rd.end; }
uint32_t dxf_line_no() { return rd.line_no; }

dxf_pos dxf_tell()
{
    return {rd.base + rd.at, rd.line_no};
}

void dxf_seek(const dxf_pos *p)
{
    if (p->at >= rd.base && p->at <= rd.base + rd.len) {
        rd.at = (uint32_t)(p->at - rd.base);
    } else if (std::fseek(rd.f, (long)p->at, SEEK_SET) == 0) {
        rd.base = p->at;
        rd.len = rd.at = 0;
    } else {
        rd.end = 1;
        return;
    }
    rd.end = 0;
    rd.line_no = p->line;
}

static const char *dxf_skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    return s;
}

int dxf_group()
{
    if (!dxf_line())
        return 0;
    const char *s = dxf_skip_blanks(rd.line);
    if (!((*s >= '0' && *s <= '9') || *s == '-' || *s == '+'))
        return DXF_NOT_CODE;
    if (*s == '+')
        s++;
    const char *e = s + std::strlen(s);
    int v = 0;
    auto r = std::from_chars(s, e, v);
    if (r.ec != std::errc() || *dxf_skip_blanks(r.ptr) != 0)
        return DXF_NOT_CODE;
    /* the format's codes; xdata runs to 1071 */
    if (v < -5 || v > 1071)
        return DXF_NOT_CODE;
    return v;
}

double dxf_real()
{
    if (!dxf_line())
        return 0;
    const char *s = dxf_skip_blanks(rd.line);
    if (*s == '+')
        s++;
    double v = 0;
    auto r = std::from_chars(s, s + std::strlen(s), v);
    if (r.ec == std::errc::result_out_of_range) {
        dxf_bad = 1;
        return 0;
    }
    if (r.ec != std::errc())
        return 0;
    if (!std::isfinite(v)) {
        dxf_bad = 1;
        return 0;
    }
    return v;
}

int32_t dxf_int()
{
    if (!dxf_line())
        return 0;
    const char *s = dxf_skip_blanks(rd.line);
    if (*s == '+')
        s++;
    long long v = 0;
    auto r = std::from_chars(s, s + std::strlen(s), v);
    if (r.ec == std::errc::result_out_of_range)
        return *s == '-' ? INT32_MIN : INT32_MAX;
    if (r.ec != std::errc())
        return 0;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

const char *dxf_string()
{
    dxf_line();
    return rd.line;
}

const char *dxf_name()
{
    dxf_line();
    char *s = rd.line;
    size_t n = std::strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = 0;
    return dxf_skip_blanks(s);
}

void dxf_skip()
{
    dxf_line();
}

/* ---- the report, Esc and progress ---- */

static dxf_report rep;
static int      warned_zero;
static uint32_t last_tick;

const dxf_report *dxf_last_report() { return &rep; }

int dxf_stopping() { return rep.stopped || rd.end; }

int dxf_poll()
{
    if (rep.stopped)
        return 1;
    if (check_abort()) {
        rep.stopped = 1;
        return 1;
    }
    uint32_t now = plat_tick_ms();
    if (now - last_tick >= 500) {
        last_tick = now;
        int pc = rd.size > 0 ? (int)(100 * (rd.base + rd.at) / rd.size) : 0;
        msg_prompt(DXF_MSG_PROGRESS, pc > 100 ? 100 : pc);
    }
    return 0;
}

void dxf_problem_at(int msg, uint32_t line)
{
    if (msg == DXF_MSG_ZERO && !warned_zero) {
        /* the store's own refusal text, shown once for the whole file */
        warned_zero = 1;
        msg_prompt(DXF_MSG_ZERO_LINE);
    }
    if (rep.problems++ == 0) {
        rep.first_problem = msg;
        rep.first_line = line;
    }
}

/* The name line of the entity being read: problems are told there. */
static uint32_t ent_line;

void dxf_problem(int msg)
{
    dxf_problem_at(msg, ent_line ? ent_line : rd.line_no);
}

void dxf_left_out(const char *name)
{
    for (uint32_t i = 0; i < rep.left_kinds; i++)
        if (std::strcmp(rep.left_name[i], name) == 0) {
            rep.left_count[i]++;
            return;
        }
    if (rep.left_kinds < DXF_LEFT_KINDS && std::strlen(name) < sizeof rep.left_name[0]) {
        std::strcpy(rep.left_name[rep.left_kinds], name);
        rep.left_count[rep.left_kinds++] = 1;
        return;
    }
    rep.left_more++;
}

void dxf_paper_left()
{
    rep.paper++;
}

void dxf_made(DXF_MADE kind)
{
    rep.made[kind]++;
}

/* ---- the held name ---- */

static char held[DXF_LINE];
static int  held_set;

void dxf_hold_name(const char *name)
{
    std::snprintf(held, sizeof held, "%s", name);
    held_set = 1;
}

const char *dxf_held_name()
{
    if (!held_set)
        return nullptr;
    held_set = 0;
    return held;
}

/* ---- the scanners ---- */

typedef void (*dxf_reader)(const dxf_ctx *ctx);
struct dxf_kind {
    const char *name;
    dxf_reader  read;
};

static const dxf_kind dxf_top_kinds[] = {
    {"ARC", dxf_read_arc},          {"CIRCLE", dxf_read_arc},   {"LINE", dxf_read_line},
    {"LAYER", dxf_read_layer},      {"POINT", dxf_read_point},  {"3DLINE", dxf_read_line},
    {"POLYLINE", dxf_read_polyline}, {"BLOCK", dxf_read_block_def},
    {"INSERT", dxf_read_insert},    {"3DFACE", dxf_read_face},  {"ELLIPSE", dxf_read_ellipse},
};
static const dxf_kind dxf_block_kinds[] = {
    {"ARC", dxf_read_arc},          {"CIRCLE", dxf_read_arc},   {"LINE", dxf_read_line},
    {"POINT", dxf_read_point},      {"3DLINE", dxf_read_line},  {"POLYLINE", dxf_read_polyline},
    {"INSERT", dxf_read_insert},    {"3DFACE", dxf_read_face},  {"ELLIPSE", dxf_read_ellipse},
};

/* One entity read; what it stored that a design would not open again is
** removed and told at its line. */
static void dxf_read_kept(dxf_reader read, const dxf_ctx *ctx)
{
    uint32_t from = db_end();
    read(ctx);
    if (ent_values_refuse_new(from) > 0)
        dxf_problem(DXF_MSG_RANGE);
}

/* Names that structure the file rather than draw: never "left out". */
static int dxf_structural(const char *name)
{
    static const char *const names[] = {"SECTION", "ENDSEC", "TABLE", "ENDTAB", "ENDBLK",
                                        "SEQEND", "VERTEX", "EOF", "BLOCK"};
    for (const char *n : names)
        if (std::strcmp(n, name) == 0)
            return 1;
    return 0;
}

static dxf_reader dxf_find(const dxf_kind *set, size_t n, const char *name)
{
    for (size_t i = 0; i < n; i++)
        if (std::strcmp(set[i].name, name) == 0)
            return set[i].read;
    return nullptr;
}

/* The sections whose unread entities are reported. */
enum DXF_SECTION { DXF_SEC_NONE, DXF_SEC_ENTITIES, DXF_SEC_OTHER };

/* Names the format has met so far: none in a whole file means it is no DXF. */
static uint32_t known_names;

static void dxf_scan_top()
{
    static const dxf_ctx top = {nullptr, nullptr};
    int section = DXF_SEC_NONE;
    int want_section = 0;
    int g = dxf_group();
    while (!rd.end && !rep.stopped) {
        if (g == DXF_NOT_CODE) {
            g = dxf_group();
            continue;
        }
        if (g != 0) {
            if (g == 2 && want_section) {
                section = std::strcmp(dxf_name(), "ENTITIES") == 0 ? DXF_SEC_ENTITIES
                                                                   : DXF_SEC_OTHER;
                want_section = 0;
            } else {
                dxf_skip();
            }
            g = dxf_group();
            continue;
        }
        const char *held_name = dxf_held_name();
        const char *name = held_name ? held_name : dxf_name();
        if (!held_name && rd.end)
            break;
        if (std::strcmp(name, "EOF") == 0) {
            known_names++;
            break;
        }
        want_section = std::strcmp(name, "SECTION") == 0;
        dxf_reader read = dxf_find(dxf_top_kinds, std::size(dxf_top_kinds), name);
        known_names += read || dxf_structural(name);
        if (!read) {
            if (section != DXF_SEC_OTHER && !dxf_structural(name) && name[0])
                dxf_left_out(name);
            g = dxf_group();
            continue;
        }
        if (dxf_poll())
            break;
        ent_line = rd.line_no;
        dxf_read_kept(read, &top);
        /* a reader stops after the group 0 of the next name, or at the end */
        g = 0;
    }
}

void dxf_scan_block(const dxf_ctx *ctx)
{
    int colour = stat_get_color(), level = stat_get_level();
    int g = dxf_group();
    while (!rd.end && !rep.stopped) {
        if (g == DXF_NOT_CODE) {
            g = dxf_group();
            continue;
        }
        if (g != 0) {
            dxf_skip();
            g = dxf_group();
            continue;
        }
        const char *held_name = dxf_held_name();
        const char *name = held_name ? held_name : dxf_name();
        if (!held_name && rd.end)
            break;
        if (std::strcmp(name, "ENDBLK") == 0 || std::strcmp(name, "EOF") == 0)
            break;
        dxf_reader read = dxf_find(dxf_block_kinds, std::size(dxf_block_kinds), name);
        if (!read) {
            g = dxf_group();
            continue;
        }
        if (dxf_poll())
            break;
        ent_line = rd.line_no;
        dxf_read_kept(read, ctx);
        g = 0;
    }
    stat_put_color(colour);
    stat_put_level(level);
}

/* ---- one import ---- */

/* A file with a NUL byte near its start is no text: the binary form of the
** format begins with a sentinel line naming DXF and ending CR LF 0x1A 0x00;
** any other such file is no drawing at all. 0 text, 1 binary DXF, 2 other. */
static int dxf_is_binary()
{
    char head[64];
    size_t n = std::fread(head, 1, sizeof head, rd.f);
    int bin = std::memchr(head, 0, n) != nullptr;
    if (std::fseek(rd.f, (long)rd.base, SEEK_SET) != 0) {
        /* not seekable: what was read stays in the buffer */
        std::memcpy(rd.buf, head, n);
        rd.len = (uint32_t)n;
    }
    if (!bin)
        return 0;
    const char *sub = static_cast<const char *>(std::memchr(head, 0x1A, n));
    size_t at = sub ? (size_t)(sub - head) : 0;
    int sentinel = sub && at >= 2 && at + 1 < n && head[at - 2] == '\r' && head[at - 1] == '\n' &&
                   head[at + 1] == 0 && std::string(head, at).find("DXF") != std::string::npos;
    return sentinel ? 1 : 2;
}

/* Appends line to text, broken at ", " so that no line is wider than the
** report box can show; continued lines are indented. */
static void dxf_report_line(std::string &text, const std::string &line)
{
    constexpr size_t cols = 60;
    if (!text.empty())
        text += "\n";
    size_t at = 0;
    while (line.size() - at > cols - (at ? 2 : 0)) {
        size_t room = cols - (at ? 2 : 0);
        size_t cut = line.rfind(", ", at + room - 1);
        if (cut == std::string::npos || cut < at)
            cut = line.rfind(' ', at + room);
        if (cut == std::string::npos || cut <= at)
            break;                          /* one word wider than the box */
        size_t next = line[cut] == ',' ? cut + 2 : cut + 1;
        text.append(line, at, (line[cut] == ',' ? cut + 1 : cut) - at);
        text += "\n  ";
        at = next;
    }
    text.append(line, at, std::string::npos);
}

/* A message's text with one value, however long the value. */
template <typename T>
static std::string dxf_fmt(int msg, T value)
{
    std::string format = msg_get(msg);
    int n = std::snprintf(nullptr, 0, format.c_str(), value);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, format.c_str(), value);
    return out;
}

/* The report's text bound: the error box keeps 267 characters, its own
** closing line included. */
constexpr size_t DXF_REPORT_MAX = 230;

static void dxf_report_show()
{
    /* the progress is over: the prompt line is cleared before the box */
    msg_prompt(0);
    std::string made, text, rest;
    for (uint32_t k = 0; k < DXF_M_COUNT; k++) {
        if (!rep.made[k])
            continue;
        if (!made.empty())
            made += ", ";
        made += dxf_fmt(DXF_MSG_KIND0 + (int)k, rep.made[k]);
    }
    if (made.empty())
        made = msg_get(DXF_MSG_NOTHING);
    dxf_report_line(text, dxf_fmt(DXF_MSG_REPORT, made.c_str()));
    if (rep.paper)
        dxf_report_line(rest, dxf_fmt(DXF_MSG_PAPER, rep.paper));
    if (rep.problems) {
        std::string what = msg_get(rep.first_problem), format = msg_get(DXF_MSG_LINE);
        char line[256];
        std::snprintf(line, sizeof line, format.c_str(), rep.first_line, what.c_str());
        std::string l = line;
        if (rep.problems > 1) {
            l += ' ';
            l += dxf_fmt(DXF_MSG_MORE, rep.problems - 1);
        }
        dxf_report_line(rest, l);
    }
    if (rep.stopped)
        dxf_report_line(rest, msg_get(DXF_MSG_STOPPED));
    /* the kinds left out, as many as the bound leaves room for after the
       other lines; the entities of the rest are counted after "..." */
    std::string left;
    uint32_t more = rep.left_more;
    char part[64];
    for (uint32_t i = 0; i < rep.left_kinds; i++) {
        std::snprintf(part, sizeof part, "%s%u %s", left.empty() ? "" : ", ", rep.left_count[i],
                      rep.left_name[i]);
        std::string with = text;
        dxf_report_line(with, dxf_fmt(DXF_MSG_LEFT, (left + part + ", 99999 ...").c_str()));
        if (with.size() + 1 + rest.size() > DXF_REPORT_MAX) {
            for (uint32_t j = i; j < rep.left_kinds; j++)
                more += rep.left_count[j];
            break;
        }
        left += part;
    }
    if (more) {
        std::snprintf(part, sizeof part, "%s%u ...", left.empty() ? "" : ", ", more);
        left += part;
    }
    if (!left.empty())
        dxf_report_line(text, dxf_fmt(DXF_MSG_LEFT, left.c_str()));
    if (!rest.empty())
        text += "\n" + rest;
    msg_error_text(0, "%s", text.c_str());
}

namespace {
/* Invariant 5: what dxf_read changed of the program's state comes back
** however the import ends. */
struct dxf_restore {
    int colour, level, cursor;
    dxf_restore()
    {
        colour = stat_get_color();
        level = stat_get_level();
        cur_get_mode(&cursor);
    }
    ~dxf_restore()
    {
        dxf_layers_free();
        dxf_blocks_free();
        dxf_polyface_free();
        held_set = 0;
        stat_put_color(colour);
        stat_put_level(level);
        cur_set_mode(cursor);
        msg_prompt(0);
        rd.f = nullptr;
    }
};
}

int dxf_read(FILE *stream)
{
    rep = dxf_report{};
    warned_zero = 0;
    ent_line = 0;
    msg_prompt(DXF_MSG_PROGRESS, 0);
    dxf_restore guard;
    cur_set_mode(CUR_WAIT);
    last_tick = plat_tick_ms();

    rd.f = stream;
    rd.len = rd.at = 0;
    rd.line_no = 0;
    rd.end = 0;
    long start = std::ftell(stream);
    rd.base = start < 0 ? 0 : start;
    rd.size = 0;
    if (start >= 0 && std::fseek(stream, 0, SEEK_END) == 0) {
        long size = std::ftell(stream);
        rd.size = size > 0 ? size : 0;
        if (std::fseek(stream, start, SEEK_SET) != 0)
            rd.size = 0;
    }
    known_names = 0;
    int binary = dxf_is_binary();
    if (binary) {
        rep.refused = 1;
        dxf_problem_at(binary == 1 ? DXF_MSG_BINARY : DXF_MSG_NOT_DXF_DATA, 1);
    } else {
        dxf_scan_top();
        if (!known_names && !rep.stopped) {
            rep.refused = 1;
            dxf_problem_at(DXF_MSG_NOT_DXF, 1);
        }
    }
    dxf_report_show();
    return 0;
}
