/*
 * Runs the DXF reader against the real entity store without a user interface. Messages, status,
 * level names and entity drawing are replaced by doubles that note what they were asked in the
 * dbl_ variables. A test starts from fresh_design, which clears both the store and those notes,
 * imports a text through dxf_run, and then decodes the stored bytes with store_walk. nurbs_point
 * and spline_point evaluate the decoded curves from their stored arrays, so results can be
 * compared with closed forms.
 */
#include "env.h"
#include "store_env.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "platform/plat.h"

/* Stores of 16384 KB of entity bytes and 8192 KB of display records. */
static ::testing::Environment *const dxf_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(16384, 8192));

std::vector<std::pair<int, std::string>> dbl_level_names;
int dbl_colour = 7, dbl_level = 0;
int dbl_draws;
int dbl_esc_after = -1;
std::vector<int> dbl_prompts;
std::vector<std::string> dbl_boxes;
std::vector<int> dbl_box_prompts;

// Indexed by level number, 0 to 255. LVL_NAMED is set once a level has received its name.
uint8_t level_flags[256];

// Resets the store, its index, the visible and selected sets, the display list and the level
// filter together with the doubles. State added to a double has to be reset here too, or it leaks
// into the next test.
void fresh_design()
{
    db_header_new();
    // New records start directly behind the design header; store_walk and the tests that address
    // the first entity count on it.
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    dbl_level_names.clear();
    dbl_colour = 7;
    dbl_level = 0;
    dbl_draws = 0;
    dbl_esc_after = -1;
    dbl_prompts.clear();
    dbl_boxes.clear();
    dbl_box_prompts.clear();
    std::memset(level_flags, 0, sizeof level_flags);
    // An Esc queued by dbl_draw_entity may still be waiting when a test ends. Emptying the queue
    // keeps it from reaching the next import.
    qreset();
}

int dbl_prompt_count(int n)
{
    int c = 0;
    for (int p : dbl_prompts)
        c += p == n;
    return c;
}

/* The source tree: from ctest's environment, else from this file's path. */
static std::string source_dir()
{
    if (const char *src = std::getenv("QX_SOURCE_DIR"))
        return src;
    std::string f = __FILE__;
    // Everything from the last "/tests/" on is cut off, which leaves the root of the source tree.
    // A relative path from the compiler only works when the tests run from the matching directory.
    return f.substr(0, f.rfind("/tests/"));
}

/* ---- doubles: messages, status, levels, drawing ---- */

int msg_init() { return 0; }
int msg_close(event *) { return 0; }
int msg_count() { return 2000; }
/* The texts of the message file in the source tree, so that reports are
** formatted as the user sees them. */
static std::map<int, std::string> &dbl_texts()
{
    // Filled on the first call and kept. If the file cannot be read the map stays empty, and
    // msg_get falls back to texts like "#123".
    static std::map<int, std::string> t;
    if (!t.empty())
        return t;
    std::ifstream in(source_dir() + "/resources/quirmex.msg.txt");
    std::string line;
    while (std::getline(in, line)) {
        // An entry is a number, a tab and the text. Empty lines, lines starting with # and lines
        // without a tab are skipped.
        size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        std::string text;
        for (size_t i = tab + 1; i < line.size(); i++) {
            // A backslash followed by n or t becomes a line feed or tab, and before another
            // character it is dropped. A lone backslash at the end of the line is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char e = line[++i];
                text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                text += line[i];
            }
        }
        t[std::atoi(line.c_str())] = text;
    }
    return t;
}
const char *msg_get(int n)
{
    auto &t = dbl_texts();
    auto it = t.find(n);
    if (it != t.end())
        return it->second.c_str();
    // Numbers without a text share eight buffers in turn, so a caller may hold up to eight such
    // results at once; the ninth overwrites the first.
    static char text[8][32];
    static int slot;
    slot = (slot + 1) % 8;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}
int msg_copy(int n, char *buf, int size)
{
    // A text that does not fit is cut to size - 1 characters. The result is the length actually
    // stored, counting the closing zero.
    std::snprintf(buf, (size_t)size, "%s", msg_get(n));
    return (int)std::strlen(buf) + 1;
}
void msg_prompt_args(int n, const msg_arg *, int) { dbl_prompts.push_back(n); }
int msg_error_text(int kind, const char *format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dbl_boxes.push_back(buf);
    // Remembers which prompt was the latest when the box appeared, or 0 if there had been none.
    dbl_box_prompts.push_back(dbl_prompts.empty() ? 0 : dbl_prompts.back());
    return kind == 0 ? 1 : 0;
}
int msg_error_args(int kind, int n, const msg_arg *, int)
{
    std::string box = "#";
    box += std::to_string(n);
    dbl_boxes.push_back(box);
    return kind == 0 ? 1 : 0;
}
void msg_open_failed(const char *) {}
void msg_flash_text(int, int, const char *, unsigned) {}
void msg_flash(int) {}
int msg_show_at_args(int, int, int, const msg_arg *, int) { return 0; }

int stat_get_color() { return dbl_colour; }
int stat_get_level() { return dbl_level; }
void stat_put_color(int c) { dbl_colour = c; }
void stat_put_level(int v) { dbl_level = v; }

int lvl_name_add(int level, const char *name)
{
    // The first name given to a level stays. A second one is not recorded and gets 0 back.
    if (level_flags[level] & LVL_NAMED)
        return 0;
    level_flags[level] |= LVL_NAMED;
    dbl_level_names.push_back({level, name});
    return 1;
}

/* The store's drawing of a new entity is wrapped at link time (see
** tests/tests.cmake): it is counted instead of drawn, so no view is needed. */
void dbl_draw_entity(int32_t) asm("__wrap__Z11draw_entityi");
void dbl_draw_entity(int32_t)
{
    // The counter starts at 0 and is raised before the comparison, so a value of 3 queues Esc
    // once, while the third entity is drawn, and -1 is never reached.
    if (++dbl_draws == dbl_esc_after) {
        event e{};
        e.type = EVT_KEY;
        e.p[0] = 27;
        qenter(&e);
    }
}

/* ---- running ---- */

std::string dxf_text(std::initializer_list<const char *> lines)
{
    std::string s;
    for (const char *l : lines) {
        s += l;
        s += '\n';
    }
    return s;
}

const dxf_report *dxf_run(const std::string &text)
{
    FILE *f = std::tmpfile();
    // Written by length, so zero bytes inside the text reach the reader too. The rewind that
    // follows is needed before the stream may be read.
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    dxf_read(f);
    std::fclose(f);
    return dxf_last_report();
}

std::string data_path(const char *name)
{
    return source_dir() + "/tests/exchange/dxf/data/" + name;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const dxf_report *dxf_run_file(const std::string &path)
{
    return dxf_run(read_file(path));
}

/* ---- reading the store back ---- */

static vec3 getv(uint32_t at)
{
    // Copied out because a record's doubles need not be aligned; those of a point list begin 2
    // bytes after its header.
    double d[3];
    ent_get(d, at, 24);
    return {d[0], d[1], d[2]};
}

// Steps from record to record by the size the store reports. A size of 0 marks a damaged record;
// it fails the test and ends the walk, since the offset could not advance. Types without a case
// still give an entry with their header fields.
std::vector<srec> store_walk(int with_deleted)
{
    std::vector<srec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_size_at(off, db_end());
        if (!size) {
            ADD_FAILURE() << "bad record at " << off;
            break;
        }
        ent_header h;
        ent_header_get(&h, off);
        srec r;
        r.off = off;
        r.type = h.type;
        r.flags = h.flags;
        r.level = h.level;
        r.colour = h.colour;
        uint32_t d = off + ENT_HDR;
        switch (h.type) {
        case ENT_POINT: r.pts = {getv(d)}; break;
        case ENT_LINE: r.pts = {getv(d), getv(d + 24)}; break;
        case ENT_POINT_LIST: {
            uint16_t n;
            ent_get(&n, d, 2);
            for (uint32_t i = 0; i < n; i++)
                r.pts.push_back(getv(d + 2 + 24 * i));
            break;
        }
        case ENT_POINT_GRID: {
            ent_get(&r.rows, d, 2);
            ent_get(&r.cols, d + 2, 2);
            // The cast makes the product unsigned; two 16 bit counts multiplied as int could
            // overflow.
            for (uint32_t i = 0; i < (uint32_t)r.rows * r.cols; i++)
                r.pts.push_back(getv(d + 4 + 24 * i));
            break;
        }
        case ENT_ARC: ent_get(&r.arc, d, sizeof r.arc); break;
        case ENT_SPLINE: {
            uint16_t n;
            ent_get(&n, d, 2);
            for (uint32_t i = 0; i < n; i++) {
                // Each node takes 56 bytes: point 24, tangent 24, scale 8. The nodes are counted
                // from the start of the record, not from d.
                uint32_t at = off + sizeof(ent_spline_rec) + 56 * i;
                r.pts.push_back(getv(at));
                r.tan.push_back(getv(at + 24));
                double hh;
                ent_get(&hh, at + 48, 8);
                r.h.push_back(hh);
            }
            break;
        }
        case ENT_NURBS_CURVE: {
            uint16_t k, n;
            ent_get(&k, d, 2);
            ent_get(&n, d + 2, 2);
            r.order = k;
            ent_get(&r.t0, d + 4, 8);
            ent_get(&r.t1, d + 12, 8);
            ent_get(&r.flags12, d + 20, 2);
            r.knots.resize(k + n);
            ent_get(r.knots.data(), d + 36, 8 * (k + n));
            // Knots, points and weights follow each other as three arrays. With order 3 and 3
            // points the knots take 48 bytes, so the points start at d + 84 and the weights at d +
            // 156.
            uint32_t at = d + 36 + 8 * (k + n);
            for (uint32_t i = 0; i < n; i++)
                r.pts.push_back(getv(at + 24 * i));
            r.w.resize(n);
            ent_get(r.w.data(), at + 24 * n, 8 * n);
            break;
        }
        default: break;
        }
        if (with_deleted || !(h.flags & ENT_DELETED))
            out.push_back(r);
        off += size;
    }
    return out;
}

std::vector<srec> of_type(const std::vector<srec> &all, uint8_t type)
{
    std::vector<srec> out;
    for (const srec &r : all)
        if (r.type == type)
            out.push_back(r);
    return out;
}

/* De Boor on the homogeneous points, straight from the stored arrays. */
vec3 nurbs_point(const srec &r, double t)
{
    int k = r.order, n = (int)r.pts.size();
    int span = k - 1;
    // Finds the knot interval holding t and steps over the empty ones between repeated knots. On
    // the full circle t = PI moves span from 2 to 6, which selects points 4 to 6. The limit n - 1
    // keeps the end parameter in the last piece.
    while (span < n - 1 && t >= r.knots[span + 1])
        span++;
    // Room for curves up to order 8.
    double p[8][4];
    for (int j = 0; j < k; j++) {
        const vec3 &q = r.pts[span - k + 1 + j];
        double w = r.w[span - k + 1 + j];
        p[j][0] = q.x * w;
        p[j][1] = q.y * w;
        p[j][2] = q.z * w;
        p[j][3] = w;
    }
    // Works in place, with j running down because p[j - 1] must still hold the value of the
    // previous round.
    for (int l = 1; l < k; l++)
        for (int j = k - 1; j >= l; j--) {
            int i = span - k + 1 + j;
            double den = r.knots[i + k - l] - r.knots[i];
            // Repeated knots can make the interval empty; the guard avoids a division by zero.
            double a = den > 0 ? (t - r.knots[i]) / den : 0;
            for (int c = 0; c < 4; c++)
                p[j][c] = (1 - a) * p[j - 1][c] + a * p[j][c];
        }
    return {p[k - 1][0] / p[k - 1][3], p[k - 1][1] / p[k - 1][3], p[k - 1][2] / p[k - 1][3]};
}

vec3 spline_point(const srec &r, double t)
{
    int n = (int)r.pts.size();
    int seg = (int)std::floor(t);
    // The last parameter n - 1 belongs to the last segment with s = 1, not to one beyond it. At
    // least two nodes are required.
    if (seg >= n - 1)
        seg = n - 2;
    if (seg < 0)
        seg = 0;
    double s = t - seg, h = std::fabs(r.h[seg]);
    const vec3 &p0 = r.pts[seg], &p1 = r.pts[seg + 1], &t0 = r.tan[seg], &t1 = r.tan[seg + 1];
    // Cubic Hermite weights: a and b blend the end points, c and d the tangents scaled by h. At s
    // = 0.5 both points count one half and the tangents h/8 and -h/8.
    double a = 2 * s * s * s - 3 * s * s + 1, b = 3 * s * s - 2 * s * s * s;
    double c = h * (s * s * s - 2 * s * s + s), d = h * (s * s * s - s * s);
    return {a * p0.x + b * p1.x + c * t0.x + d * t1.x, a * p0.y + b * p1.y + c * t0.y + d * t1.y,
            a * p0.z + b * p1.z + c * t0.z + d * t1.z};
}
