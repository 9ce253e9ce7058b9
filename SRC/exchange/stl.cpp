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
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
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

static void stl_put(const void *p, size_t n)
{
    if (std::fwrite(p, 1, n, stl.f) != n && !stl.failed)
        stl.failed = errno ? errno : EIO;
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
        if (std::fflush(stl.f) != 0 || std::fseek(stl.f, stl.count_pos, SEEK_SET) != 0) {
            if (!stl.failed)
                stl.failed = errno ? errno : EIO;
        } else {
            stl_put(c, 4);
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

static void stl_draw_facet(const double *p1, const double *p2, const double *p3, int colour)
{
    /* each corner projected once for the three edges */
    const double *p[3] = {p1, p2, p3};
    const float *m = view_current()->proj;
    float s[3][2];
    for (int k = 0; k < 3; k++) {
        vec3 a = {p[k][0], p[k][1], p[k][2]};
        view_project_2d(&a, s[k], m);
    }
    for (int k = 0; k < 3; k++)
        clip_draw(s[k], s[(k + 1) % 3], colour, 1);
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
    return 0;
}

static int stl_tri_progress(int) { return stl_progress(0); }

/* ---- the selection ---- */

/* A surface that does not load or open is passed over. */
static void stl_write_one(uint32_t h)
{
    surf_obj s{};
    if (surf_load_by_index(&s, (int32_t)h) != 0 || surf_open(&s) != 0) {
        surf_close(&s);
        return;
    }
    surf_triangulate(&s, stl.mesh, stl.tol, stl_tri_progress);
    stl_progress(0);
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
        if (check_abort())
            break;
        stl_write_one(h);
    }
    cur_set_mode(mode);
    return 0;
}

int stl_pick_cmd()
{
    uint32_t keep = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    bset_clear(&sel_set);
    msg_prompt(STL_MSG_PICK);
    int r = pick_select(stl_write_selected);
    sel_set_type_mask(keep);
    return r;
}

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
        stl_progress(1);
    }
    stl_end();
    if (r == 32)
        menu_escape();
    else
        menu_back();
    return 0;
}
