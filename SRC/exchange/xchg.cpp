/*
** xchg.cpp -- the File menu's exchange commands: ask read or write, ask for
** the file, open it and hand the stream to the format's reader or writer.
** A name that is not a regular file (a device, a FIFO, a directory) is
** refused before anything is read from it or written to it, and the open
** never waits on one.
*/
#include "exchange/xchg.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "database/dl.h"
#include "database/ent.h"
#include "curves/curve.h"
#include "database/pick.h"
#include "exchange/dxf.h"
#include "kernel/arcbox.h"
#include "kernel/arcline.h"
#include "framework/bset.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"

/* Read or write: 0 or 1; anything else ends the command. */
int xchg_choose_mode(const char *format)
{
    menu_set_text(-1, format);
    int item = menu(XCHG_MENU_MODE, 0, 0);
    if (item == 31)
        menu_back();
    else if (item == 32)
        menu_escape();
    return item == 0 || item == 1 ? item : -1;
}

FILE *xchg_open(const char *name, int *not_file)
{
    *not_file = 0;
    int fd = plat_open(name, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        *not_file = 1;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (f == nullptr) {
        int err = errno;
        plat_close(fd);
        errno = err;
    }
    return f;
}

static uint32_t xchg_taken;         /* entities handed to the writer of this export */
/* Records already handed to the writer of this file: picked again (a
** second "All shown", a window over picked ones) they are not written
** twice, nor counted twice among those left out. */
static std::unordered_set<uint32_t> xchg_in_file;
constexpr int XCHG_MSG_IN_FILE = 4781, XCHG_MSG_IN_FILE_AGAIN = 4782;

void xchg_file_begin()
{
    xchg_taken = 0;
    xchg_in_file.clear();
}

std::vector<uint32_t> xchg_take_selected()
{
    std::vector<uint32_t> out;
    std::unordered_set<uint32_t> seen;
    uint32_t n = dl_count(), again = 0;
    for (uint32_t w = 0; sel_set.bits && w < sel_set.words && w * 32 < n; w++)
        while (sel_set.bits[w]) {
            uint32_t b = (uint32_t)__builtin_ctz(sel_set.bits[w]);
            sel_set.bits[w] &= ~(1u << b);
            const disp_rec *r = dl_rec(w * 32 + b);
            if (!r || !(r->flags & DL_HEAD) || r->type == DL_FREED || !seen.insert(r->off).second)
                continue;
            if (xchg_in_file.insert(r->off).second)
                out.push_back(w * 32 + b);
            else
                again++;
        }
    xchg_taken += (uint32_t)out.size();
    uint32_t held = (uint32_t)xchg_in_file.size();
    if (again)
        pick_tell_set(XCHG_MSG_IN_FILE_AGAIN, held, again);
    else
        pick_tell_set(XCHG_MSG_IN_FILE, held, 0);
    return out;
}

static uint32_t xchg_left[32];       /* by entity type */
constexpr int XCHG_MSG_LEFT = 3964;     /* the count and the list */
constexpr int XCHG_MSG_KIND0 = 3965;    /* + type: the kind's name */

void xchg_left_reset() { std::memset(xchg_left, 0, sizeof xchg_left); }

void xchg_left_add(uint8_t type) { xchg_left[type & 31]++; }

uint32_t xchg_left_count(uint8_t type) { return xchg_left[type & 31]; }

void xchg_left_tell()
{
    char list[512] = "";
    size_t at = 0;
    uint32_t total = 0;
    for (int t = 0; t < 32; t++) {
        if (!xchg_left[t])
            continue;
        total += xchg_left[t];
        int k = std::snprintf(list + at, sizeof list - at, "%s%s %u", at ? ", " : "",
                              msg_get(XCHG_MSG_KIND0 + (t < 19 ? t : 0)), xchg_left[t]);
        if (k > 0)
            at = std::min(sizeof list - 1, at + (size_t)k);
    }
    if (total)
        msg_error(0, XCHG_MSG_LEFT, total, list);
    xchg_left_reset();
}

/* The box of one entity as the writers write it, in the store's doubles:
** end points and the arc's extreme points, points on curves and surfaces
** (sampled densely enough that the box is within a small share of its
** size). 0 when it has points, else -1. */
static int xchg_ent_box(uint32_t e, double lo[3], double hi[3])
{
    int any = 0;
    auto take = [&](const vec3 &p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        const double q[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], q[k]);
            hi[k] = std::max(hi[k], q[k]);
        }
        any = 1;
    };
    auto pt = [](uint32_t at) {
        vec3 p;
        ent_get(&p, at, sizeof p);
        return p;
    };
    ent_header h;
    ent_header_get(&h, e);
    switch (h.type) {
    case ENT_POINT: take(pt(e + ENT_HDR)); break;
    case ENT_LINE:
        take(pt(e + ENT_HDR));
        take(pt(e + ENT_HDR + 24));
        break;
    case ENT_POINT_LIST: {
        uint16_t n;
        ent_get(&n, e + ENT_HDR, 2);
        for (uint32_t i = 0; i < n; i++)
            take(pt(e + (uint32_t)sizeof(ent_plist_rec) + 24 * i));
        break;
    }
    case ENT_POINT_GRID: {
        uint16_t rc[2];
        ent_get(rc, e + ENT_HDR, 4);
        for (uint32_t i = 0; i < (uint32_t)rc[0] * rc[1]; i++)
            take(pt(e + (uint32_t)sizeof(ent_pgrid_rec) + 24 * i));
        break;
    }
    case ENT_ARC: {
        arc_rec a;
        ent_get(&a, e + ENT_HDR, sizeof a);
        vec3 w, s, t, l, u;
        v3_cross(&w, &a.n, &a.s);
        s = {a.c.x + a.r * a.s.x, a.c.y + a.r * a.s.y, a.c.z + a.r * a.s.z};
        double cs = std::cos(a.sweep), sn = std::sin(a.sweep);
        t = {a.c.x + a.r * (cs * a.s.x + sn * w.x), a.c.y + a.r * (cs * a.s.y + sn * w.y),
             a.c.z + a.r * (cs * a.s.z + sn * w.z)};
        arc_box3(&a, &s, &t, &l, &u);
        take(l);
        take(u);
        break;
    }
    case ENT_SPLINE:
    case ENT_NURBS_CURVE: {
        curve_obj c{};
        double r[2];
        uint32_t spans = 1;
        if (curve_load_at(&c, e) == 0 && curve_open(&c) == 0 && curve_param_range(&c, r) == 0) {
            if (curve_span_count(&c, 0, &spans) != 0 || spans < 1)
                spans = 1;
            uint32_t n = std::min<uint32_t>(std::max<uint32_t>(16 * spans, 64), 1024);
            for (uint32_t i = 0; i <= n; i++) {
                vec3 p;
                if (curve_eval_point(&c, r[0] + (r[1] - r[0]) * i / n, &p) == 0)
                    take(p);
            }
        }
        curve_close(&c);
        break;
    }
    case ENT_GRID_SURF:
    case ENT_NURBS_SURF: {
        surf_obj s{};
        double box[4];
        uint32_t su = 2, sv = 2;
        if (surf_load_at(&s, e) == 0 && surf_open(&s) == 0 && surf_param_range(&s, box) == 0) {
            if (surf_sample_count_u(&s, 2, 0, 2, 1.0, &su) != 0)
                su = 2;
            if (surf_sample_count_v(&s, 2, 0, 2, 1.0, &sv) != 0)
                sv = 2;
            /* a default of two digits needs no finer box: a design of
            ** many patches opens its form without a wait */
            uint32_t nu = std::min<uint32_t>(std::max<uint32_t>(4 * su, 8), 32);
            uint32_t nv = std::min<uint32_t>(std::max<uint32_t>(4 * sv, 8), 32);
            for (uint32_t i = 0; i <= nu; i++)
                for (uint32_t j = 0; j <= nv; j++) {
                    vec2 uv = {box[0] + (box[2] - box[0]) * i / nu, box[1] + (box[3] - box[1]) * j / nv};
                    vec3 p = {};
                    if (surf_eval(&s, SURF_Q_POINT, &uv, &p) == 0)
                        take(p);
                }
        }
        surf_close(&s);
        break;
    }
    default: break;
    }
    return any ? 0 : -1;
}

int xchg_extent(uint32_t type_mask, double lo[3], double hi[3])
{
    for (int k = 0; k < 3; k++) {
        lo[k] = DBL_MAX;
        hi[k] = -DBL_MAX;
    }
    int any = 0;
    std::unordered_set<uint32_t> seen;
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        if (!r || !(r->flags & DL_HEAD) || r->type == DL_FREED || r->type == DL_CONT || r->type == DL_TRACE ||
            !((type_mask >> (r->type & 31)) & 1) || dl_surf_marker(r) || !seen.insert(r->off).second)
            continue;
        if (xchg_ent_box(r->off, lo, hi) == 0)
            any = 1;
    }
    return any ? 0 : -1;
}

void xchg_tol_default(char *tol, size_t size, char *preset, uint32_t type_mask)
{
    /* before the first default, whatever the form holds is its own default */
    if (tol[0] && preset[0] && std::strcmp(tol, preset) != 0)
        return;
    double lo[3], hi[3];
    if (xchg_extent(type_mask, lo, hi) != 0)
        return;
    /* scaled first: the squares of a far part's sides do not overflow */
    double big = 0;
    for (int k = 0; k < 3; k++)
        big = std::max(big, hi[k] - lo[k]);
    if (!(big > 0) || !std::isfinite(big))
        return;
    double d = 0;
    for (int k = 0; k < 3; k++)
        d += ((hi[k] - lo[k]) / big) * ((hi[k] - lo[k]) / big);
    std::snprintf(tol, size, "%.2g", XCHG_TOL_PART * big * std::sqrt(d));
    std::snprintf(preset, size, "%s", tol);
}

constexpr int XCHG_MSG_UNTOUCHED = 4460;
constexpr int XCHG_MSG_FACETS_ASK = 3984;    /* the count, the limit */
constexpr int XCHG_MSG_FACETS_NO = 3985;

static uint64_t xchg_facets;
static int      xchg_facets_state;          /* 0 below the limit, 1 accepted, -1 declined */

void xchg_facets_reset()
{
    xchg_facets = 0;
    xchg_facets_state = 0;
}

int xchg_facets_declined() { return xchg_facets_state < 0; }

int xchg_facets_add(uint64_t n)
{
    if (xchg_facets_state < 0)
        return -1;
    xchg_facets += n;
    if (xchg_facets_state == 0 && xchg_facets > XCHG_FACETS_ASK) {
        char q[256];
        uint32_t shown = (uint32_t)std::min<uint64_t>(xchg_facets, UINT32_MAX);
        msg_format_n(q, sizeof q, XCHG_MSG_FACETS_ASK, shown, XCHG_FACETS_ASK);
        xchg_facets_state = msg_yes_no_text(q, 0) == 1 ? 1 : -1;
        if (xchg_facets_state < 0)
            msg_error(0, XCHG_MSG_FACETS_NO);
    }
    return xchg_facets_state < 0 ? -1 : 0;
}

static int xchg_finished;           /* 1 written whole, -1 failed, 0 not finished */

void xchg_write_finished(int ok) { xchg_finished = ok ? 1 : -1; }

/* A writer left by Back or Esc before anything was picked writes nothing:
** an old file of that name stays as it was. 0 when that is so (the file
** is given up), else the writer's own result. */
int xchg_untouched_left(int menu_result, int ok)
{
    if ((menu_result != 31 && menu_result != 32 && menu_result >= -1) || xchg_taken != 0)
        return ok;
    xchg_write_finished(0);
    msg_flash(XCHG_MSG_UNTOUCHED);
    return 0;
}

/* The writer gets a stream on a temporary beside the target and closes it
** itself; the target is replaced only when the writer says it is done, so
** a cancelled or failed export leaves the old file as it was. An escape
** that leaves through the writer keeps the file when the writer finished
** it on that way out, and removes the temporary otherwise. */
int xchg_write(const char *name, int (*write)(FILE *), int *not_file)
{
    *not_file = 0;
    plat_afile af;
    int r = plat_afile_open(&af, name);
    if (r != 0) {
        *not_file = r == -2;
        return -1;
    }
    int fd = dup(af.fd);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (f == nullptr) {
        int err = errno;
        if (fd >= 0)
            close(fd);
        plat_afile_abort(&af);
        errno = err;
        return -1;
    }
    xchg_finished = 0;
    try {
        r = write(f);
    } catch (...) {
        if (xchg_finished != 1 || plat_afile_commit(&af) != 0)
            plat_afile_abort(&af);
        throw;
    }
    if (r == 1) {
        if (plat_afile_commit(&af) != 0)
            return -1;
    } else {
        plat_afile_abort(&af);
    }
    return 0;
}

namespace {
struct xchg_format {
    const char *title;
    int slot;
    int read_prompt;                 /* 0: the reader shows its own progress */
    int (*read)(FILE *);             /* the command closes the stream */
    int (*write)(FILE *);            /* closes the stream itself */
};
}

/* The dialog again after a file that cannot be opened; 1 once a file was
** processed, 0 when the user left. */
static int xchg_command(const xchg_format &fmt)
{
    int mode = xchg_choose_mode(fmt.title);
    if (mode < 0)
        return 0;
    path_slot *ps = path_slot_get(fmt.slot);
    for (;;) {
        if (file_dlg_ask(fmt.slot, mode) != 0)
            return 0;
        const char *name = ps->path;
        int not_file;
        if (mode == 1) {
            if (xchg_write(name, fmt.write, &not_file) == 0)
                return 1;
        } else if (FILE *f = xchg_open(name, &not_file)) {
            if (fmt.read_prompt)
                msg_prompt(fmt.read_prompt);
            fmt.read(f);
            if (fmt.read_prompt)
                msg_prompt(0);
            std::fclose(f);
            return 1;
        }
        if (not_file)
            msg_is_device(name);
        else
            msg_open_failed(name);
    }
}

int cadl_command()
{
    static const xchg_format cadl = {"CADL", SLOT_CDL, XCHG_MSG_READING, cadl_read, cadl_export_menu};
    return xchg_command(cadl);
}

int dxf_command()
{
    static const xchg_format dxf = {"DXF", SLOT_DXF, 0, dxf_read, dxf_export};
    return xchg_command(dxf);
}
