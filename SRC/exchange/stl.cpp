/*
** stl.cpp -- STL export of grid and NURBS surfaces.
**
** 1. Each surface is triangulated into the shading arrays and every
**    triangle is written from there, so no mesh of the whole export is
**    kept; the facet is drawn as it is written.
** 2. The facet normal is the edge normal turned to agree with most of the
**    surface normals at the corners; the corner order follows it.
** 3. The file is built beside its target and put in place by stl_end only
**    when every byte reached it; a binary header never begins "solid", so
**    readers that sniff the first bytes take it for what it is.
*/
#include "exchange/stl.h"
#include "exchange/xchg.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "database/dl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "framework/bset.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/svc.h"
#include "platform/plat.h"
#include "surfaces/surf.h"

namespace {
struct stl_state {
    plat_afile af;
    FILE      *f;
    int        open;
    int        format;          /* 0 binary, 1 ASCII */
    int        failed;          /* errno of the first failed write */
    uint32_t   count;
    long       count_pos;
    char       name[81];
    int        precision;
    int        mesh;
    double     tol;
    uint32_t   tick;
    int        shading;         /* the shading arrays are ours to free */
};
}
static stl_state stl;
static stl_opts  stl_form_vals = {"", 0, "6", "0.01", "4"};
static char      stl_buf[1 << 16];

static void stl_segs_forget();

stl_opts *stl_opts_get() { return &stl_form_vals; }
int stl_is_open() { return stl.open; }
uint32_t stl_facet_count() { return stl.count; }

void stl_set_params(int mesh, double tol, int precision)
{
    stl.mesh = mesh;
    stl.tol = tol;
    /* %G takes 1 for 0; beyond 17 digits an f32 has nothing more to say */
    stl.precision = precision < 1 ? 1 : precision > 17 ? 17 : precision;
}

static int stl_on_abandon(event *)
{
    stl_end();
    return 0;
}

/* Bytes of the binary layout are gathered here and handed to the stream a
** buffer at a time: a facet is 50 bytes, too few to go through the stream
** one by one. */
static uint8_t stl_out[1 << 16];
static size_t  stl_out_n;

static void stl_drain()
{
    if (stl_out_n && std::fwrite(stl_out, 1, stl_out_n, stl.f) != stl_out_n && !stl.failed)
        stl.failed = errno ? errno : EIO;
    stl_out_n = 0;
}

static void stl_put(const void *p, size_t n)
{
    if (stl_out_n + n > sizeof stl_out)
        stl_drain();
    std::memcpy(stl_out + stl_out_n, p, n);
    stl_out_n += n;
}

static void stl_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void stl_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = std::vfprintf(stl.f, fmt, ap);
    va_end(ap);
    if (r < 0 && !stl.failed)
        stl.failed = errno ? errno : EIO;
}

static int stl_blank(const char *s)
{
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return 0;
    return 1;
}

/* The header or solid name: the text, or message 929 when it says nothing;
** a binary header that would read as the start of an ASCII file gets a
** prefix. */
static void stl_name_make(char out[81], int format, const char *text)
{
    const char *t = text && !stl_blank(text) ? text : msg_get(STL_MSG_HEADER);
    const char *s = t;
    while (*s == ' ' || *s == '\t')
        s++;
    const char *prefix = format == 0 && strncasecmp(s, "solid", 5) == 0 ? "binary " : "";
    std::snprintf(out, 81, "%s%s", prefix, t);
}

int stl_open(const char *name, int format, const char *text)
{
    if (stl.open)
        stl_close();
    xchg_file_begin();
    int r = plat_afile_open(&stl.af, name);
    if (r != 0) {
        if (r == -2)
            msg_is_device(name);
        else
            msg_open_failed(name);
        return -1;
    }
    int fd = dup(stl.af.fd);
    stl.f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!stl.f) {
        if (fd >= 0)
            close(fd);
        plat_afile_abort(&stl.af);
        msg_open_failed(name);
        return -1;
    }
    std::setvbuf(stl.f, stl_buf, _IOFBF, sizeof stl_buf);
    stl_out_n = 0;
    stl.format = format == 1;
    stl.failed = 0;
    stl.count = 0;
    stl_name_make(stl.name, stl.format, text);
    if (stl.format == 0) {
        char h[STL_BIN_HEADER];
        std::memset(h, ' ', sizeof h);
        std::memcpy(h, stl.name, std::strlen(stl.name));
        stl_put(h, sizeof h);
        stl.count_pos = STL_BIN_HEADER;
        uint32_t zero = 0;
        stl_put(&zero, 4);
    } else {
        stl_printf("solid %s\r\n", stl.name);
    }
    stl.tick = plat_tick_ms();
    stl_segs_forget();
    xchg_facets_reset();
    stl.open = 1;
    hook_add_mask(6, stl_on_abandon);
    return 0;
}

void stl_close()
{
    if (!stl.open)
        return;
    stl.open = 0;
    hook_remove_mask(6, stl_on_abandon);
    stl_out_n = 0;
    std::fclose(stl.f);
    stl.f = nullptr;
    if (stl.shading)
        shade_free(0);
    stl.shading = 0;
    plat_afile_abort(&stl.af);
}

int stl_end()
{
    if (!stl.open)
        return 0;
    stl.open = 0;
    hook_remove_mask(6, stl_on_abandon);
    if (stl.format == 0) {
        uint8_t c[4] = {(uint8_t)stl.count, (uint8_t)(stl.count >> 8), (uint8_t)(stl.count >> 16),
                        (uint8_t)(stl.count >> 24)};
        stl_drain();
        if (std::fflush(stl.f) != 0 || std::fseek(stl.f, stl.count_pos, SEEK_SET) != 0) {
            if (!stl.failed)
                stl.failed = errno ? errno : EIO;
        } else {
            stl_put(c, 4);
            stl_drain();
        }
    } else {
        stl_printf("endsolid %s\r\n", stl.name);
    }
    if ((std::fflush(stl.f) != 0 || std::ferror(stl.f)) && !stl.failed)
        stl.failed = errno ? errno : EIO;
    if (std::fclose(stl.f) != 0 && !stl.failed)
        stl.failed = errno ? errno : EIO;
    stl.f = nullptr;
    if (stl.shading)
        shade_free(0);
    stl.shading = 0;
    if (!stl.failed && plat_afile_commit(&stl.af) != 0)
        stl.failed = errno ? errno : EIO;
    if (stl.failed)
        plat_afile_abort(&stl.af);
    msg_prompt(0);
    if (stl.failed) {
        msg_error(0, STL_MSG_WRITE_FAILED, std::strerror(stl.failed));
        return -1;
    }
    return 0;
}

/* ---- facets ---- */

static void stl_ascii_facet(const float v[4][3])
{
    int p = stl.precision;
    stl_printf("   facet normal  %.*G %.*G %.*G\r\n      outer loop\r\n", p, (double)v[0][0], p, (double)v[0][1],
               p, (double)v[0][2]);
    for (int k = 1; k < 4; k++)
        stl_printf("         vertex  %.*G %.*G %.*G\r\n", p, (double)v[k][0], p, (double)v[k][1], p,
                   (double)v[k][2]);
    stl_printf("      endloop\r\n   endfacet\r\n");
}

static void stl_binary_facet(const float v[4][3])
{
    uint8_t b[STL_BIN_FACET];
    static_assert(sizeof(float) == 4 && STL_BIN_FACET == 12 * 4 + 2);
    std::memcpy(b, v, 48);      /* little-endian host */
    b[48] = b[49] = 0;
    stl_put(b, sizeof b);
}

/* The facets' edges as they are drawn. A fine mesh puts many facets in one
** pixel, so most of its edges land on screen segments drawn moments
** before: a solid line takes the same pixels whichever way it runs, and
** drawing it again in the colour it already has changes nothing. Edges
** whose segment was drawn lately in the same colour are left out, as is a
** corner dot that another edge of the facet covers. The memory of drawn
** segments is forgotten whenever something else may have drawn over them:
** another colour, line style or view, a progress prompt, the next
** surface. */
namespace {
struct stl_seg {
    int32_t  x0, y0, x1, y1;
    uint32_t gen;
};
constexpr uint32_t STL_SEGS = 1u << 12;
stl_seg  stl_segs[STL_SEGS];
struct stl_corner {
    double   p[3];
    float    s[2];
    uint32_t gen;
};
constexpr uint32_t STL_CORNERS = 1u << 12;
stl_corner stl_corners[STL_CORNERS];
uint32_t stl_seg_gen = 1;
int      stl_seg_colour = -1, stl_seg_style = -1;
float    stl_seg_proj[16];
}

static void stl_segs_forget()
{
    if (++stl_seg_gen == 0) {
        std::memset(stl_segs, 0, sizeof stl_segs);
        std::memset(stl_corners, 0, sizeof stl_corners);
        stl_seg_gen = 1;
    }
}

/* 1 when the segment from a to b was drawn since the memory was last
** forgotten; else it is remembered as drawn now. */
static int stl_seg_seen(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    if (ay > by || (ay == by && ax > bx)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    uint32_t h = ((uint32_t)ax * 0x9E3779B1u) ^ ((uint32_t)ay * 0x85EBCA77u) ^ ((uint32_t)bx * 0xC2B2AE3Du) ^
                 ((uint32_t)by * 0x27D4EB2Fu);
    stl_seg &e = stl_segs[(h ^ (h >> 15)) & (STL_SEGS - 1)];
    if (e.gen == stl_seg_gen && e.x0 == ax && e.y0 == ay && e.x1 == bx && e.y1 == by)
        return 1;
    e = {ax, ay, bx, by, stl_seg_gen};
    return 0;
}

/* A corner's place on the screen: the facets around a corner come close
** together, so each is projected about once. */
static void stl_project(const double *p, const float *m, float out[2])
{
    uint64_t bx, by, bz;
    std::memcpy(&bx, p, 8);
    std::memcpy(&by, p + 1, 8);
    std::memcpy(&bz, p + 2, 8);
    uint64_t h = (bx ^ (by * 0x9E3779B97F4A7C15ull) ^ (bz * 0xC2B2AE3D27D4EB4Full)) * 0xFF51AFD7ED558CCDull;
    stl_corner &c = stl_corners[(h >> 40) & (STL_CORNERS - 1)];
    if (c.gen == stl_seg_gen && std::memcmp(c.p, p, sizeof c.p) == 0) {
        out[0] = c.s[0];
        out[1] = c.s[1];
        return;
    }
    vec3 a = {p[0], p[1], p[2]};
    view_project_2d(&a, out, m);
    std::memcpy(c.p, p, sizeof c.p);
    c.s[0] = out[0];
    c.s[1] = out[1];
    c.gen = stl_seg_gen;
}

static void stl_draw_facet(const double *p1, const double *p2, const double *p3, int colour)
{
    const float *m = view_current()->proj;
    const int style = dd_get_linestyle();
    if (colour != stl_seg_colour || style != stl_seg_style || std::memcmp(m, stl_seg_proj, sizeof stl_seg_proj)) {
        stl_segs_forget();
        std::memcpy(stl_seg_proj, m, sizeof stl_seg_proj);
        stl_seg_colour = colour;
        stl_seg_style = style;
    }
    const double *p[3] = {p1, p2, p3};
    float s[3][2];
    for (int k = 0; k < 3; k++)
        stl_project(p[k], m, s[k]);
    /* the shortcut only where clip_draw would hand each edge to the
    ** driver as it stands: every corner inside, a solid line not drawn by
    ** exclusive-or */
    const frect *r = frect_current();
    int inside = style == 0 || style == 4;
    for (int k = 0; k < 3 && inside; k++)
        inside = s[k][0] >= r->left && s[k][0] <= r->right && s[k][1] >= r->top && s[k][1] <= r->bottom;
    if (!inside) {
        for (int k = 0; k < 3; k++)
            clip_draw(s[k], s[(k + 1) % 3], colour, 1);
        return;
    }
    int32_t ix[3], iy[3];
    for (int k = 0; k < 3; k++) {
        ix[k] = (int32_t)s[k][0];
        iy[k] = (int32_t)s[k][1];
    }
    const bool one_dot = ix[0] == ix[1] && ix[1] == ix[2] && iy[0] == iy[1] && iy[1] == iy[2];
    for (int k = 0; k < 3; k++) {
        int b = (k + 1) % 3;
        /* a dot at a corner that an edge of some length ends on */
        if (ix[k] == ix[b] && iy[k] == iy[b] && (!one_dot || k > 0))
            continue;
        if (stl_seg_seen(ix[k], iy[k], ix[b], iy[b]))
            continue;
        dd_set_color(colour);
        dd_line(ix[k], iy[k], ix[b], iy[b]);
    }
}

void stl_write_facet(const double n[3], const double *p1, const double *p2, const double *p3, int colour)
{
    const double *src[4] = {n, p1, p2, p3};
    float v[4][3];
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            v[i][k] = (float)src[i][k] + 0.0f;     /* no "-0" in the file */
    if (stl.format == 1)
        stl_ascii_facet(v);
    else
        stl_binary_facet(v);
    stl_draw_facet(p1, p2, p3, colour);
    stl.count++;
    stl_progress(0);
}

int stl_triangle(uint32_t, uint32_t, uint32_t, const mesh_vertex *v0, const mesh_vertex *v1, const mesh_vertex *v2,
                 int colour)
{
    const double *p1 = v0->pt, *p2 = v1->pt, *p3 = v2->pt;
    double a[3], b[3];
    for (int k = 0; k < 3; k++) {
        a[k] = p2[k] - p1[k];
        b[k] = p3[k] - p2[k];
    }
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    /* degenerate: the sine of the corner angle, so the test holds at any size */
    if (!(len > 1e-8 * la * lb))
        return -1;
    for (double &c : n)
        c /= len;
    int votes = 0;
    for (const mesh_vertex *v : {v0, v1, v2})
        votes += n[0] * v->normal[0] + n[1] * v->normal[1] + n[2] * v->normal[2] >= 0 ? 1 : -1;
    if (votes < 0) {
        for (double &c : n)
            c = -c;
        std::swap(p2, p3);
    }
    stl_write_facet(n, p1, p2, p3, colour);
    return 0;
}

int stl_progress(int force)
{
    uint32_t now = plat_tick_ms();
    if (!force && now - stl.tick < 500)
        return 0;
    stl.tick = now;
    msg_prompt(STL_MSG_PROGRESS, (long)stl.count);
    stl_segs_forget();
    return 0;
}

static int stl_tri_progress(int) { return stl_progress(0); }

/* ---- the selection ---- */

/* A surface that does not load or open is passed over. */
static void stl_write_one(uint32_t h)
{
    surf_obj s{};
    uint8_t type = dl_rec(h)->type;
    if (!surf_is_type(type) || surf_load_by_index(&s, (int32_t)h) != 0 || surf_open(&s) != 0) {
        surf_close(&s);
        xchg_left_add(type);
        return;
    }
    surf_triangulate(&s, stl.mesh, stl.tol, stl_tri_progress);
    stl_progress(0);
    stl_segs_forget();
    if (xchg_facets_add(shade_tri_count()) == 0)
        shade_each_tri(stl_triangle);
    shade_reset();
    surf_close(&s);
}

/* Each selected surface once, though one shown with its control polygon
** has a second head record. */
int stl_write_selected()
{
    int mode = CUR_ARROW;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    for (uint32_t h : xchg_take_selected()) {
        if (check_abort() || xchg_facets_declined())
            break;
        stl_write_one(h);
    }
    cur_set_mode(mode);
    return 0;
}

int stl_pick_cmd()
{
    uint32_t keep = sel_get_type_mask();
    sel_set_type_mask(XCHG_PICK_TYPES);
    bset_clear(&sel_set);
    msg_prompt(STL_MSG_PICK);
    int r = pick_select(stl_write_selected);
    sel_set_type_mask(keep);
    return r;
}

/* All surfaces: what is no surface was never asked for, so it is neither
** taken nor told as left out. */
int stl_all_cmd()
{
    uint32_t keep = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    sel_select_all_filtered(0);
    stl_write_selected();
    bset_clear(&sel_set);
    sel_set_type_mask(keep);
    return 0;
}

/* ---- the form and the command ---- */

static form_item stl_form[] = {
    {STL_FORM_TITLE, nullptr, nullptr, 0},
    {731, nullptr, nullptr, 0},
    {726, nullptr, nullptr, 40},
    {727, nullptr, nullptr, 1},
    {728, nullptr, nullptr, 2},
    {729, nullptr, nullptr, 9},
    {730, nullptr, nullptr, 2},
    {0, nullptr, nullptr, 0},
};

static void stl_format_refresh()
{
    static const int off[] = {4, -1};
    static const int none[] = {-1};
    form_disable_fields(stl_form_vals.format == 1 ? none : off);
}

int stl_options_form()
{
    stl_form[2].value = stl_form_vals.header;
    stl_form[3].value = &stl_form_vals.format;
    stl_form[4].value = stl_form_vals.precision;
    stl_form[5].value = stl_form_vals.tol;
    stl_form[6].value = stl_form_vals.mesh;
    static char preset[sizeof stl_form_vals.tol];
    xchg_tol_default(stl_form_vals.tol, sizeof stl_form_vals.tol, preset, surf_pick_mask());
    fld_defaults(stl_form);
    for (;;) {
        form_on_refresh_reset();
        form_on_refresh_set(3, stl_format_refresh);
        int r = form_run(stl_form, 0);
        form_on_refresh_reset();
        if (r != FORM_ACCEPTED)
            return -1;
        char *end;
        double tol = std::strtod(stl_form_vals.tol, &end);
        if (end != stl_form_vals.tol && tol > 0 && std::isfinite(tol))
            break;
        msg_error(0, STL_MSG_BAD_TOL);
    }
    return 0;
}

int stl_export_cmd()
{
    if (file_dlg_ask(SLOT_STL, 1) != 0 || stl_options_form() != 0)
        return -1;
    stl_set_params(std::atoi(stl_form_vals.mesh), std::strtod(stl_form_vals.tol, nullptr),
                   std::atoi(stl_form_vals.precision));
    if (stl_open(path_slot_get(SLOT_STL)->path, stl_form_vals.format == 1, stl_form_vals.header) != 0)
        return -1;
    shade_init(0);
    stl.shading = 1;
    xchg_left_reset();
    int r;
    for (;;) {
        msg_prompt(STL_MSG_PICK);
        r = menu(STL_MENU, 0, 0);
        if (r == 0) {
            if (stl_pick_cmd() == 32) {
                r = 32;
                break;
            }
        } else if (r == 1) {
            stl_all_cmd();
        } else if (r == 2 || r == 31 || r == 32 || r < -1) {
            break;
        }
        if (xchg_facets_declined())
            break;
        stl_progress(1);
    }
    if (xchg_facets_declined())
        stl_close();        /* the file as it was, or none */
    else
        stl_end();
    xchg_left_tell();
    view_redraw(view_current(), 0);     /* the facets drawn while writing go */
    if (r == 32)
        menu_escape();
    else
        menu_back();
    return 0;
}
