/*
** nc_project.cpp -- the exact projection of a motion file onto one surface
** object, the commands and the questions both variants share.
**
** 1. All geometry runs in the tool plane: an input point is brought there
**    (unless a roughing pass already is), projected along the plane's Z
**    axis onto the surface offset for the tool, and written back through
**    the output frame. The projection measures across the tool axis, so a
**    point keeps its place across it and only its height changes.
** 2. The input is read by the stored word count of each record; the one
**    record a rapid looks ahead at is held and taken next.
** 3. Esc writes the lift to the clearance and closes the output marked
**    incomplete: a short file never passes for a finished one.
*/
#include "toolpath/nc_project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

nc_proj_settings nc_proj_set = {"0.05", "0.0003", "2.0", "0.001", -1};

/* The tool page's first lists: the tool number is field 1, where the tool
** form writes the library's number and hangs its choose button. */
static form_item proj_mill_tool[] = {
    {59, nullptr, nullptr, 0}, {344, nullptr, cut_params.tool_number, 6},
    {60, nullptr, cut_params.corner_radius, 9}, {61, nullptr, cut_params.radius, 9},
    {117, nullptr, cut_params.dim4, 9}, {80, nullptr, &cut_params.prog_point, 1}, {0, nullptr, nullptr, 0},
};
static form_item proj_drill_tool[] = {
    {260, nullptr, nullptr, 0}, {345, nullptr, cut_params.tool_number, 6},
    {261, nullptr, cut_params.drill_diameter, 9}, {0, nullptr, nullptr, 0},
};

static form_item proj_list[] = {
    {NC_PROJ_TITLE, nullptr, nullptr, 0},       {NC_PROJ_STEP, nullptr, nc_proj_set.step, 9},
    {NC_PROJ_ARC, nullptr, nc_proj_set.arc_tol, 9}, {NC_PROJ_OPTION, nullptr, &nc_proj_set.add_height, 1},
    {NC_PROJ_CLEAR, nullptr, cut_params.clearance, 7}, {NC_PROJ_MISS, nullptr, nc_proj_set.miss, 7},
    {0, nullptr, nullptr, 0},
};

static form_item proj_mesh_list[] = {
    {NC_PROJ_TITLE, nullptr, nullptr, 0},       {NC_PROJ_MESH_TOL, nullptr, nc_proj_set.mesh_tol, 9},
    {NC_PROJ_ARC, nullptr, nc_proj_set.arc_tol, 9}, {NC_PROJ_OPTION, nullptr, &nc_proj_set.add_height, 1},
    {NC_PROJ_CLEAR, nullptr, cut_params.clearance, 7}, {NC_PROJ_MISS, nullptr, nc_proj_set.miss, 7},
    {0, nullptr, nullptr, 0},
};

float nc_rec_f32(const uint8_t *d, int off)
{
    float f;
    std::memcpy(&f, d + off, 4);
    return f;
}

vec3 nc_rec_v3(const uint8_t *d, int off) { return {nc_rec_f32(d, off), nc_rec_f32(d, off + 4), nc_rec_f32(d, off + 8)}; }

void nc_arc_begin(uint8_t code, const uint8_t *data, const vec3 *from, double tol, nc_arc_steps *a)
{
    arc_rec arc;
    mfile_arc_of(code, data, from, &arc, &a->end, &a->rise);
    a->rad = std::fabs(arc.r);
    double step = tol < a->rad ? 2.0 * std::acos((a->rad - tol) / a->rad) : 0.2;
    if (!(step > 0.0))
        step = 0.2;
    a->count = (int)std::fmin(std::trunc(std::fabs(arc.sweep) / step) + 1.0, 1e7);
    a->c = arc.c;
    a->s = arc.s;
    a->n = arc.n;
    a->sweep = arc.sweep;
    vec3 d;
    v3_sub(&d, &arc.c, from);
    a->h0 = v3_dot(&d, &arc.n);
    v3_cross(&a->v, &arc.n, &arc.s);
}

void nc_arc_at(const nc_arc_steps *a, int k, vec3 *p)
{
    double f = (double)k / a->count, ang = f * a->sweep;
    *p = a->c;
    v3_add_scaled(p, p, &a->s, a->rad * std::cos(ang));
    v3_add_scaled(p, p, &a->v, a->rad * std::sin(ang));
    v3_add_scaled(p, p, &a->n, a->h0 + f * a->rise);
}

int nc_info_take(const uint8_t *data, int words, uint8_t *tool7, int *tool7_n, const tool_rec *tool,
                 uint8_t *info)
{
    uint16_t word = 0;
    if (*tool7_n >= 18)
        std::memcpy(&word, tool7 + 16, 2);
    if (*tool7_n >= 18 && ((word >> 4) & 15) == TLIB_LATHE)
        return 0;
    if (2 * words < TINFO_201)
        return 0;
    std::memcpy(info, data, 510);
    /* no tool record before it: the tool the projection runs with */
    if (*tool7_n < 18)
        *tool7_n = mfile_tool_rec(tool, tool7);
    return 1;
}

/* ---- files -------------------------------------------------------------- */

/* The name a dialog gave with the motion files' extension. */
static void np_full_name(char *out, size_t size, const char *name)
{
    path_set_ext(out, size, name, "inc", 0);
}

/* One file under two names ("./a.inc", a link, another spelling of the
** directory) is caught by what the names lead to, not by how they read. */
int nc_same_file(const char *a, const char *b)
{
    char fa[4096], fb[4096];
    np_full_name(fa, sizeof fa, a);
    np_full_name(fb, sizeof fb, b);
    if (std::strcmp(fa, fb) == 0)
        return 1;
    struct stat sa, sb;
    if (stat(fa, &sa) != 0 || stat(fb, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int nc_ask_files(const char *name)
{
    if (name && name[0] && mfile_open(name) == 0) {
        /* the caller's output is already open when it names the input
        ** (or its writer only draws: the projected path is a trace) */
        if (mfile_is_open() || mfile_ctx_get())
            return 1;
        char in[4096];
        std::snprintf(in, sizeof in, "%s", name);
        for (;;) {
            msg_prompt(NC_PROJ_MSG_OUTPUT);
            if (file_dlg_ask(SLOT_INC, 1) != 0) {
                mfile_close_in();
                msg_prompt(0);
                return 0;
            }
            const char *out = path_slot_get(SLOT_INC)->path;
            if (nc_same_file(in, out)) {
                msg_error(0, NC_PROJ_MSG_SAME);
                continue;
            }
            if (mfile_open_out(out, 1))
                return 1;
        }
    }
    for (;;) {
        msg_prompt(NC_PROJ_MSG_INPUT);
        if (file_dlg_ask(SLOT_INC2, 0) != 0) {
            msg_prompt(0);
            return 0;
        }
        char in[4096];
        std::snprintf(in, sizeof in, "%s", path_slot_get(SLOT_INC2)->path);
        if (mfile_open(in) != 0)
            continue;
        for (;;) {
            msg_prompt(NC_PROJ_MSG_OUTPUT);
            if (file_dlg_ask(SLOT_INC, 1) != 0) {
                mfile_close_in();
                break;
            }
            const char *out = path_slot_get(SLOT_INC)->path;
            if (nc_same_file(in, out)) {
                msg_error(0, NC_PROJ_MSG_SAME);
                continue;
            }
            if (mfile_open_out(out, 1)) {
                msg_prompt(0);
                return 1;
            }
        }
    }
}

/* ---- the tool change ----------------------------------------------------- */

/*
** A tool that comes down the axis meets the side of the surface that faces
** up: the offset for it belongs on that side, whichever way the stored
** normal points. What is seen from above decides: over a grid of cells
** across the axis the highest sample of each, its normal up or down.
** Multi-axis output takes the normal as the axis and keeps it as stored.
*/
static void np_face_tool(surf_obj *surf)
{
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    double r[4];
    if (kind != 0 || surf_param_range(surf, r) != 0)
        return;
    const int n = 33;
    std::vector<vec3> pts, nrm;
    pts.reserve((size_t)n * n);
    nrm.reserve((size_t)n * n);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            /* off the edges and poles by a little: a normal is defined there */
            vec2 uv = {r[0] + (r[2] - r[0]) * (i + 0.5) / n, r[1] + (r[3] - r[1]) * (j + 0.5) / n};
            vec3 p, nv, q, m;
            if (surf_eval(surf, SURF_Q_POINT | SURF_Q_BASE, &uv, &p) != 0 ||
                surf_eval(surf, SURF_Q_NORMAL, &uv, &nv) != 0)
                continue;
            mfile_pt_from_out(&p, &q);
            mfile_vec_from_out(&nv, &m);
            pts.push_back(q);
            nrm.push_back(m);
        }
    if (pts.empty())
        return;
    double b[4] = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const vec3 &q : pts) {
        b[0] = std::fmin(b[0], q.x);
        b[1] = std::fmin(b[1], q.y);
        b[2] = std::fmax(b[2], q.x);
        b[3] = std::fmax(b[3], q.y);
    }
    const int cells = 16;
    double w = std::fmax(b[2] - b[0], b[3] - b[1]) / cells;
    if (!(w > 0.0))
        return;
    std::vector<int> top((size_t)cells * cells, -1);
    for (size_t k = 0; k < pts.size(); k++) {
        int cx = std::clamp((int)((pts[k].x - b[0]) / w), 0, cells - 1);
        int cy = std::clamp((int)((pts[k].y - b[1]) / w), 0, cells - 1);
        int &t = top[(size_t)cy * cells + cx];
        if (t < 0 || pts[k].z > pts[(size_t)t].z)
            t = (int)k;
    }
    double up = 0.0;
    for (int t : top)
        if (t >= 0)
            up += nrm[(size_t)t].z;
    uint32_t flags = 0;
    if (up < 0.0 && surf_flags(surf, &flags) == 0)
        surf_set_flags(surf, flags ^ 1u);
}

int nc_surface_offset_for_tool(surf_obj *surf, const tool_rec *tool)
{
    np_face_tool(surf);
    if (tool->kind == TLIB_MILL || tool->kind == TLIB_DRILL)
        surf_set_offset(surf, tool->dim4, tool->corner_radius, tool->radius);
    vec3 axis;
    mfile_tool_axis(&axis);
    tool_axis_set(&axis, nullptr);
    uint32_t nu, nv;
    surf_grid_release(surf);
    surf_grid_acquire(surf, 5, 0, 3, 1.0, &nu, &nv);
    return 0;
}

/* The settings as numbers; 0 when one that must be above 0 is not. */
static int np_settings_ok(int mesh)
{
    double step = cut_text_value(mesh ? nc_proj_set.mesh_tol : nc_proj_set.step);
    double arc = cut_text_value(nc_proj_set.arc_tol);
    return step > 0.0 && arc > 0.0;
}

int nc_tool_change(surf_obj *surf, tool_rec *tool, uint8_t *tool_payload, int tool_bytes,
                   uint8_t *info, nc_mesh_ctx *mesh)
{
    if (!mfile_tool_guard) {
        /* the stored tool, its dimension 4 made its corner radius: no allowance */
        uint8_t t[34] = {};
        std::memcpy(t, tool_payload, (size_t)(tool_bytes < 34 ? tool_bytes : 34));
        std::memcpy(t + 12, t, 4);
        if (tool_from_motion_rec(t, tool_bytes) != 0)
            return 0;
        uint16_t word;
        std::memcpy(&word, t + 16, 2);
        double clear = nc_rec_f32(info, 28);
        if (word & 1) {
            clear -= nc_rec_f32(t, 0);
            cut_params.prog_point = 0;
        } else {
            cut_params.prog_point = 1;
        }
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%-.3f", clear);
        int kind = (word >> 4) & 15;
        int bits = kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL ? 0x8000 : 0;
        for (;;) {
            if (tool_form_run(kind, bits, bits ? proj_drill_tool : proj_mill_tool, mesh ? proj_mesh_list : proj_list) != 0)
                return 0;
            if (np_settings_ok(mesh != nullptr))
                break;
            msg_error(0, NC_PROJ_MSG_BAD);
        }
        *tool = tool_cur;
        clear = cut_text_value(cut_params.clearance);
        if (tool->prog_point == 0)
            clear += tool->corner_radius;
        float f = (float)clear;
        std::memcpy(info + 28, &f, 4);
    }
    mfile_tool_rec(tool, tool_payload);
    if (mesh) {
        mesh->miss = cut_text_value(nc_proj_set.miss);
        mesh->option = nc_proj_set.add_height == 1;
        return nc_mesh_update(mesh, tool) == 0 ? 1 : 0;
    }
    nc_surface_offset_for_tool(surf, tool);
    return 1;
}

/* ---- the exact variant --------------------------------------------------- */

/*
** Where the surface offset for the tool folds (a hollow tighter than the
** tool, a valley under a flat end), the axis line meets it more than once
** and only the highest meeting keeps the tool out of the surface. The
** triangles of the offset surface's sample grid, bucketed across the tool
** axis, give the highest one near enough to start the search from. The
** surface's own triangles go in beside them: where its normal faces away
** from the tool the offset lies under it, inside its outline, and over
** the band between the two outlines, or a rim whose offset sheet runs
** steeply down, they give the start under the axis the tool climbs from.
*/
struct np_tri {
    vec3 p[3];          /* tool plane */
    vec2 uv[3];
    double box[4];      /* x min, y min, x max, y max */
};

struct np_index {
    std::vector<np_tri>   tris;
    std::vector<uint32_t> start, items;     /* bucket b: items[start[b] .. start[b + 1]) */
    double x0, y0, cell;
    int    nx, ny;
};

static np_index np_idx;

static void np_index_build(surf_obj *surf)
{
    np_index &ix = np_idx;
    ix.tris.clear();
    ix.start.clear();
    ix.items.clear();
    ix.nx = ix.ny = 0;
    uint32_t nu = 0, nv = 0;
    if (surf_grid_acquire(surf, 5, 0, 3, 1.0, &nu, &nv) != 0)
        return;
    if (nu >= 2 && nv >= 2) {
        /* the offset grid's points, then the surface's own at the same parameters */
        const size_t n = (size_t)nu * nv;
        std::vector<vec3> pts(2 * n);
        std::vector<vec2> uvs(2 * n);
        for (uint32_t j = 0; j < nv; j++)
            for (uint32_t i = 0; i < nu; i++) {
                size_t k = (size_t)j * nu + i;
                vec3 w;
                surf_grid_point(surf, i, j, &w);
                mfile_pt_from_out(&w, &pts[k]);
                surf_sample_at(surf, i, j, &uvs[k]);
                uvs[n + k] = uvs[k];
                vec3 b = w;
                surf_eval(surf, SURF_Q_POINT | SURF_Q_BASE, &uvs[k], &b);
                mfile_pt_from_out(&b, &pts[n + k]);
            }
        for (size_t sheet = 0; sheet < 2 * n; sheet += n) {
            for (uint32_t j = 0; j + 1 < nv; j++)
                for (uint32_t i = 0; i + 1 < nu; i++) {
                    size_t k = sheet + (size_t)j * nu + i;
                    const size_t c[2][3] = {{k, k + 1, k + nu}, {k + nu + 1, k + nu, k + 1}};
                    for (const auto &t : c) {
                        np_tri tr;
                        for (int m = 0; m < 3; m++) {
                            tr.p[m] = pts[t[m]];
                            tr.uv[m] = uvs[t[m]];
                        }
                        tr.box[0] = std::fmin(tr.p[0].x, std::fmin(tr.p[1].x, tr.p[2].x));
                        tr.box[1] = std::fmin(tr.p[0].y, std::fmin(tr.p[1].y, tr.p[2].y));
                        tr.box[2] = std::fmax(tr.p[0].x, std::fmax(tr.p[1].x, tr.p[2].x));
                        tr.box[3] = std::fmax(tr.p[0].y, std::fmax(tr.p[1].y, tr.p[2].y));
                        /* grown by the barycentric test's margin: a point on a
                        ** shared edge (a seam's points lie a rounding error
                        ** either side of it) stays inside the upper triangles */
                        double m = 1e-9 * (tr.box[2] - tr.box[0] + tr.box[3] - tr.box[1]);
                        tr.box[0] -= m;
                        tr.box[1] -= m;
                        tr.box[2] += m;
                        tr.box[3] += m;
                        ix.tris.push_back(tr);
                    }
                }
        }
    }
    surf_grid_release(surf);
    if (ix.tris.empty())
        return;
    double b[4] = {ix.tris[0].box[0], ix.tris[0].box[1], ix.tris[0].box[2], ix.tris[0].box[3]};
    for (const np_tri &t : ix.tris) {
        b[0] = std::fmin(b[0], t.box[0]);
        b[1] = std::fmin(b[1], t.box[1]);
        b[2] = std::fmax(b[2], t.box[2]);
        b[3] = std::fmax(b[3], t.box[3]);
    }
    double w = b[2] - b[0], h = b[3] - b[1], side = std::sqrt(ix.tris.size() / 4.0);
    ix.cell = std::fmax(w, h) / std::fmax(side, 1.0);
    if (!(ix.cell > 0.0)) {
        ix.tris.clear();
        return;
    }
    ix.x0 = b[0];
    ix.y0 = b[1];
    ix.nx = (int)std::fmin(w / ix.cell, 4096.0) + 1;
    ix.ny = (int)std::fmin(h / ix.cell, 4096.0) + 1;
    auto range = [&](const np_tri &t, int r[4]) {
        r[0] = std::clamp((int)((t.box[0] - ix.x0) / ix.cell), 0, ix.nx - 1);
        r[1] = std::clamp((int)((t.box[1] - ix.y0) / ix.cell), 0, ix.ny - 1);
        r[2] = std::clamp((int)((t.box[2] - ix.x0) / ix.cell), 0, ix.nx - 1);
        r[3] = std::clamp((int)((t.box[3] - ix.y0) / ix.cell), 0, ix.ny - 1);
    };
    ix.start.assign((size_t)ix.nx * ix.ny + 1, 0);
    for (const np_tri &t : ix.tris) {
        int r[4];
        range(t, r);
        for (int y = r[1]; y <= r[3]; y++)
            for (int x = r[0]; x <= r[2]; x++)
                ix.start[(size_t)y * ix.nx + x + 1]++;
    }
    for (size_t k = 1; k < ix.start.size(); k++)
        ix.start[k] += ix.start[k - 1];
    ix.items.resize(ix.start.back());
    std::vector<uint32_t> fill(ix.start.begin(), ix.start.end() - 1);
    for (uint32_t n = 0; n < ix.tris.size(); n++) {
        int r[4];
        range(ix.tris[n], r);
        for (int y = r[1]; y <= r[3]; y++)
            for (int x = r[0]; x <= r[2]; x++)
                ix.items[fill[(size_t)y * ix.nx + x]++] = n;
    }
}

static double np_index_top(const np_index &ix, size_t b, const vec3 *q, vec2 *uv);

/* The parameters under the highest triangle at q's place across the axis,
** or near it just outside the outline; 0, or -1 when none lies there. */
static int np_index_start(const vec3 *q, vec2 *uv)
{
    const np_index &ix = np_idx;
    if (ix.nx == 0)
        return -1;
    /* the cell in doubles first: a point far off the index is no int */
    const double fx = std::floor((q->x - ix.x0) / ix.cell), fy = std::floor((q->y - ix.y0) / ix.cell);
    if (!(fx >= -1 && fy >= -1 && fx <= ix.nx && fy <= ix.ny))
        return -1;
    const int x = (int)fx, y = (int)fy;
    bool inside = x >= 0 && y >= 0 && x < ix.nx && y < ix.ny;
    if (inside && np_index_top(ix, (size_t)y * ix.nx + x, q, uv) > -DBL_MAX)
        return 0;
    /* just outside the grid's outline (its chords cut inside a curved
    ** edge): the triangle nearest around starts the search, from its
    ** middle (its corners can lie on an edge where the search stalls) */
    double near = DBL_MAX;
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, ix.ny - 1); yy++)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, ix.nx - 1); xx++) {
            size_t b = (size_t)yy * ix.nx + xx;
            for (uint32_t k = ix.start[b]; k < ix.start[b + 1]; k++) {
                const np_tri &t = ix.tris[ix.items[k]];
                double cx = (t.p[0].x + t.p[1].x + t.p[2].x) / 3, cy = (t.p[0].y + t.p[1].y + t.p[2].y) / 3;
                double dd = std::hypot(cx - q->x, cy - q->y);
                if (dd < near) {
                    near = dd;
                    uv->x = (t.uv[0].x + t.uv[1].x + t.uv[2].x) / 3;
                    uv->y = (t.uv[0].y + t.uv[1].y + t.uv[2].y) / 3;
                }
            }
        }
    return near < DBL_MAX ? 0 : -1;
}

/* The highest triangle of bucket b over q: its height, its parameters
** there to uv; -DBL_MAX when none lies there. */
static double np_index_top(const np_index &ix, size_t b, const vec3 *q, vec2 *uv)
{
    double best = -DBL_MAX;
    for (uint32_t k = ix.start[b]; k < ix.start[b + 1]; k++) {
        const np_tri &t = ix.tris[ix.items[k]];
        if (q->x < t.box[0] || q->x > t.box[2] || q->y < t.box[1] || q->y > t.box[3])
            continue;
        double ax = t.p[1].x - t.p[0].x, ay = t.p[1].y - t.p[0].y;
        double bx = t.p[2].x - t.p[0].x, by = t.p[2].y - t.p[0].y;
        double det = ax * by - ay * bx;
        double scale = ax * ax + ay * ay + bx * bx + by * by;
        if (!(std::fabs(det) > 1e-14 * scale))
            continue;
        double px = q->x - t.p[0].x, py = q->y - t.p[0].y;
        double s = (px * by - py * bx) / det, r = (ax * py - ay * px) / det;
        const double e = 1e-9;
        if (s < -e || r < -e || s + r > 1 + e)
            continue;
        double z = t.p[0].z + s * (t.p[1].z - t.p[0].z) + r * (t.p[2].z - t.p[0].z);
        if (z > best) {
            best = z;
            uv->x = t.uv[0].x + s * (t.uv[1].x - t.uv[0].x) + r * (t.uv[2].x - t.uv[0].x);
            uv->y = t.uv[0].y + s * (t.uv[1].y - t.uv[0].y) + r * (t.uv[2].y - t.uv[0].y);
        }
    }
    return best;
}

/* The surface offset for the tool, and the index of its grid. */
static void np_offset(surf_obj *surf, const tool_rec *tool)
{
    nc_surface_offset_for_tool(surf, tool);
    np_index_build(surf);
}

struct np_run {
    surf_obj *surf;
    tool_rec *tool;
    tool_rec  zero;
    view_rec  plane;            /* the output frame: its Z column the tool axis */
    int       pending;          /* 0 start, 1 after a rapid, 2 a cut's end point waits */
    vec3      last;             /* last input point, input coordinates */
    vec3      written;          /* last written point, tool plane */
    int       have_written;
    double    clear;
    double    step, arc_tol, miss;
    int       option;
    vec2      uv;
    int       multi, rotary;
    uint8_t   tool7[34];
    int       tool7_n;
    mrec_in   held;
    int       have_held;
};

/* Input coordinates to the tool plane: a roughing pass is there already. */
static void np_to_plane(const vec3 *p, vec3 *q)
{
    if (mfile_tool_guard)
        *q = *p;
    else
        mfile_pt_from_out(p, q);
}

static void np_read_settings(np_run *r)
{
    r->step = cut_text_value(nc_proj_set.step);
    r->arc_tol = cut_text_value(nc_proj_set.arc_tol);
    r->miss = cut_text_value(nc_proj_set.miss);
    r->option = nc_proj_set.add_height == 1;
}

/* Projects q (tool plane) down the axis; out the point to write (tool
** plane), axis the tool axis in the output frame. 0 on the surface, -1 a
** miss (at the miss height). */
/*
** The offset surface alone does not place every tool: the flat bottom of a
** bull-nose or flat end has no place on it (over a ridge or a peak the
** offsets of the two sides part), and where it folds the meeting found may
** be a lower sheet. So the height is checked on the tool itself: the
** reference height the tool needs for a surface point at distance rho off
** its axis is z + lift - e(rho), e the rise of the corner there; from a
** start the surface is climbed across the axis, inside the tool's reach,
** to where that height is highest.
*/
struct np_tool_shape {
    double reach, flat, corner, lift;
};

static double np_rise(const np_tool_shape &t, double rho)
{
    if (rho <= t.flat)
        return 0.0;
    double e = std::fmin(rho - t.flat, t.corner);
    return t.corner - std::sqrt(std::fmax(t.corner * t.corner - e * e, 0.0));
}

static int np_climb(np_run *r, const vec3 *q, const np_tool_shape &ts, int under, vec2 *uv, double *z)
{
    auto at = [&](const vec2 &t, vec3 *p, vec3 *su, vec3 *sv) {
        vec3 w, du, dv;
        if (surf_eval(r->surf, SURF_Q_POINT | SURF_Q_BASE, &t, &w) != 0 ||
            surf_eval(r->surf, SURF_Q_DU | SURF_Q_BASE, &t, &du) != 0 ||
            surf_eval(r->surf, SURF_Q_DV | SURF_Q_BASE, &t, &dv) != 0)
            return false;
        mfile_pt_from_out(&w, p);
        mfile_vec_from_out(&du, su);
        mfile_vec_from_out(&dv, sv);
        return true;
    };
    /* the parameter step moving the plan by (dx, dy) */
    auto solve = [](const vec3 &su, const vec3 &sv, double dx, double dy, vec2 *d) {
        double det = su.x * sv.y - su.y * sv.x;
        if (!(std::fabs(det) > 1e-300))
            return false;
        d->x = (dx * sv.y - dy * sv.x) / det;
        d->y = (su.x * dy - su.y * dx) / det;
        return true;
    };
    auto height = [&](const vec3 &p) { return p.z + ts.lift - np_rise(ts, std::hypot(p.x - q->x, p.y - q->y)); };
    double tol = tol_world, reach = ts.reach * (1.0 - 1e-9);
    /* the surface point over (x, y) by Newton's steps from t */
    auto land = [&](vec2 *t, double x, double y, vec3 *p, vec3 *su, vec3 *sv, int steps) {
        for (int it = 0; it < steps; it++) {
            vec2 d;
            if (!at(*t, p, su, sv))
                return false;
            if (std::fabs(x - p->x) + std::fabs(y - p->y) < 0.01 * tol)
                return true;
            if (!solve(*su, *sv, x - p->x, y - p->y, &d))
                return false;
            v2_add(t, t, &d);
            surf_clamp_uv(r->surf, t);
        }
        return at(*t, p, su, sv);
    };
    vec2 t = *uv;
    vec3 p, su, sv;
    bool got = under ? land(&t, q->x, q->y, &p, &su, &sv, 12) : at(t, &p, &su, &sv);
    if (under && (!got || std::hypot(p.x - q->x, p.y - q->y) > ts.reach)) {
        /* Newton's steps across a rim seen from above (the surface's
        ** tangent near the axis) can run off: the start itself, when the
        ** tool reaches it, is climbed from instead */
        vec2 t0 = *uv;
        vec3 p0, su0, sv0;
        if (at(t0, &p0, &su0, &sv0) && std::hypot(p0.x - q->x, p0.y - q->y) <= ts.reach) {
            t = t0;
            p = p0;
            su = su0;
            sv = sv0;
            got = true;
        }
    }
    if (!got)
        return -1;
    if (under) {
        /* the tool can rest on more than one high point (a rim across a
        ** ridge, a ball over a hollow narrower than itself): the climb
        ** starts from the highest of a few around the axis */
        double h0 = height(p);
        vec2 best = t;
        for (int k = 0; k < 16; k++) {
            double a = (k % 8) * (M_PI / 4) + (k < 8 ? 0.0 : M_PI / 8);
            double f = (k < 8 ? 0.999 : 0.6) * (ts.flat > 0.0 ? ts.flat : ts.reach);
            vec2 tk = t;
            vec3 pk, suk, svk;
            if (land(&tk, q->x + f * std::cos(a), q->y + f * std::sin(a), &pk, &suk, &svk, 6) &&
                std::hypot(pk.x - q->x, pk.y - q->y) <= ts.reach && height(pk) > h0) {
                h0 = height(pk);
                best = tk;
            }
        }
        t = best;
        if (!at(t, &p, &su, &sv))
            return -1;
    }
    if (std::hypot(p.x - q->x, p.y - q->y) > ts.reach + tol)
        return -1;
    double h = height(p);
    /* a climb's step is kept where the tool still reaches the point and
    ** stands higher there; otherwise the next try is half as long */
    auto take = [&](bool ok, const vec2 &t2, const vec3 &p2, const vec3 &su2, const vec3 &sv2, double *step) {
        double h2;
        if (ok && std::hypot(p2.x - q->x, p2.y - q->y) <= ts.reach && (h2 = height(p2)) > h) {
            t = t2;
            p = p2;
            su = su2;
            sv = sv2;
            h = h2;
        } else {
            *step *= 0.5;
        }
    };
    auto plan_climb = [&]() {
        double step = 0.25 * ts.reach;
        for (int it = 0; it < 200 && step > 0.01 * tol; it++) {
            /* the gradient of the height in the plan: the surface's, less the corner's */
            double det = su.x * sv.y - su.y * sv.x;
            if (!(std::fabs(det) > 1e-300))
                break;
            double gx = (su.z * sv.y - sv.z * su.y) / det, gy = (sv.z * su.x - su.z * sv.x) / det;
            double ox = p.x - q->x, oy = p.y - q->y, rho = std::hypot(ox, oy);
            if (rho > ts.flat && rho > 0.0) {
                double e = std::fmin(rho - ts.flat, ts.corner * (1.0 - 1e-12));
                double de = e / std::sqrt(std::fmax(ts.corner * ts.corner - e * e, 1e-300));
                gx -= de * ox / rho;
                gy -= de * oy / rho;
            }
            if (rho >= reach * (1.0 - 1e-6) && gx * ox + gy * oy > 0.0) {
                /* held at the rim: along it */
                double g = (gx * ox + gy * oy) / (rho * rho);
                gx -= g * ox;
                gy -= g * oy;
            }
            double gl = std::hypot(gx, gy);
            if (!(gl > 1e-12))
                break;
            double nx = p.x + step * gx / gl, ny = p.y + step * gy / gl;
            double mx = nx - q->x, my = ny - q->y, m = std::hypot(mx, my);
            if (m > reach) {
                nx = q->x + mx * reach / m;
                ny = q->y + my * reach / m;
            }
            vec2 t2 = t;
            vec3 p2, su2, sv2;
            bool ok = land(&t2, nx, ny, &p2, &su2, &sv2, 4);
            take(ok, t2, p2, su2, sv2, &step);
        }
    };
    /* Over a rim seen from above (a wall bulging out below the top: a
    ** torus's or a sphere's equator) the plan folds back and the climb
    ** above, which moves in the plan, stops on the underside at the fold
    ** while the tool rests higher up on the far side. The surface itself
    ** is climbed from there, along its own steepest rise, across the
    ** fold and across the seam of a closed surface. */
    double box[4];
    surf_param_range(r->surf, box);
    const int closed = surf_closed_flags(r->surf);
    auto wrap = [&](vec2 *w) {
        double *c[2] = {&w->x, &w->y};
        for (int d = 0; d < 2; d++) {
            double lo = std::fmin(box[d], box[d + 2]), hi = std::fmax(box[d], box[d + 2]), span = hi - lo;
            if (closed > 0 && (closed >> d & 1) && span > 0.0 && (*c[d] < lo || *c[d] > hi))
                *c[d] = lo + (*c[d] - lo - span * std::floor((*c[d] - lo) / span));
        }
        surf_clamp_uv(r->surf, w);
    };
    auto surface_climb = [&]() {
        const double h0 = h;
        double step = 0.25 * ts.reach;
        for (int it = 0; it < 200 && step > 0.01 * tol; it++) {
            double ox = p.x - q->x, oy = p.y - q->y, rho = std::hypot(ox, oy);
            double hu = su.z, hv = sv.z;
            if (rho > ts.flat && rho > 0.0) {
                double e = std::fmin(rho - ts.flat, ts.corner * (1.0 - 1e-12));
                double de = e / std::sqrt(std::fmax(ts.corner * ts.corner - e * e, 1e-300));
                hu -= de * (ox * su.x + oy * su.y) / rho;
                hv -= de * (ox * sv.x + oy * sv.y) / rho;
            }
            const double E = v3_dot(&su, &su), F = v3_dot(&su, &sv), G = v3_dot(&sv, &sv), det = E * G - F * F;
            if (!(det > 1e-300))
                break;
            /* the steepest rise along the surface */
            double du = (G * hu - F * hv) / det, dv = (E * hv - F * hu) / det;
            if (rho >= reach * (1.0 - 1e-6)) {
                /* held at the rim: along it */
                double ru = (ox * su.x + oy * su.y) / rho, rv = (ox * sv.x + oy * sv.y) / rho;
                double wu = (G * ru - F * rv) / det, wv = (E * rv - F * ru) / det, out = du * ru + dv * rv;
                double ww = wu * ru + wv * rv;
                if (out > 0.0 && ww > 0.0) {
                    du -= out / ww * wu;
                    dv -= out / ww * wv;
                }
            }
            /* its length on the surface, and the rise per unit of it */
            double len = std::sqrt(std::fmax(E * du * du + 2 * F * du * dv + G * dv * dv, 0.0));
            if (!(len > 0.0) || !((du * hu + dv * hv) / len * ts.reach > 0.01 * tol))
                break;
            vec2 t2 = {t.x + step * du / len, t.y + step * dv / len};
            wrap(&t2);
            vec3 p2, su2, sv2;
            bool ok = at(t2, &p2, &su2, &sv2);
            if (ok && std::hypot(p2.x - q->x, p2.y - q->y) > reach) {
                /* past the tool's reach: back onto its rim */
                double mx = p2.x - q->x, my = p2.y - q->y, m = std::hypot(mx, my);
                ok = land(&t2, q->x + mx * reach / m, q->y + my * reach / m, &p2, &su2, &sv2, 4);
            }
            take(ok, t2, p2, su2, sv2, &step);
        }
        return h > h0;
    };
    /* the plan's climb again from the far side: it follows the tool's rim */
    plan_climb();
    for (int round = 0; round < 4 && surface_climb(); round++)
        plan_climb();
    *uv = t;
    *z = h;
    return 0;
}

static int np_project(np_run *r, const vec3 *q, double offset, vec3 *out, vec3 *axis)
{
    vec3 w, foot;
    mfile_pt_to_out(q, &w);
    const vec2 prev = r->uv;
    np_index_start(q, &r->uv);
    vec2 start = r->uv;
    int rc = surf_project_point_tol(r->surf, &w, &r->plane, SURF_Q_POINT, &r->uv, &foot);
    if (rc != 0) {
        /* the index's start can lie across a steep rim from the meeting;
        ** the last point's rest lies one step away */
        r->uv = prev;
        rc = surf_project_point_tol(r->surf, &w, &r->plane, SURF_Q_POINT, &r->uv, &foot);
    }
    const int met = rc == 0;
    *out = *q;
    if (rc == 0) {
        vec3 f;
        mfile_pt_from_out(&foot, &f);
        out->z = f.z;
    }
    double d, r1, r2;
    if (surf_get_offset(r->surf, &d, &r1, &r2) == 0 && r2 > 0.0) {
        np_tool_shape ts = {r2, std::fmax(r2 - r1, 0.0), r1, d};
        /* from the meeting found and from the point under the axis; with
        ** no meeting also from the start itself (Newton's steps towards
        ** the axis can stop on a rim, where the plan no longer moves with
        ** the parameters and no climb leaves it) and from the last rest:
        ** a climb finds a height the tool needs at least, so the highest
        ** of them is kept */
        for (int k = 0; k < 4; k++) {
            if (k == 0 ? !met : k >= 2 && met)
                continue;
            vec2 t = k == 0 ? r->uv : k == 3 ? prev : start;
            double zc;
            if (np_climb(r, q, ts, k == 1, &t, &zc) == 0 && (rc != 0 || zc > out->z)) {
                out->z = zc;
                r->uv = t;
                rc = 0;
            }
        }
    }
    if (!met && rc == 0) {
        /* where the climbs stopped short of the top (a steep side, where
        ** the plan hardly moves with the parameters), the offset surface
        ** is met from there */
        vec2 t = r->uv;
        if (surf_project_point_tol(r->surf, &w, &r->plane, SURF_Q_POINT, &t, &foot) == 0) {
            vec3 f;
            mfile_pt_from_out(&foot, &f);
            if (f.z > out->z) {
                out->z = f.z;
                r->uv = t;
            }
        }
    }
    if (rc != 0) {
        /* a failed search leaves uv anywhere: the next starts afresh */
        double box[4];
        surf_param_range(r->surf, box);
        r->uv = vec2{0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3])};
    }
    out->z += offset;
    if (r->option)
        out->z += q->z;
    if (rc != 0)
        out->z = r->miss;
    if (!r->multi)
        return rc;
    vec3 z = {0, 0, 1};
    mfile_vec_to_out(&z, axis);
    if (rc == 0) {
        vec3 n;
        if (surf_eval(r->surf, SURF_Q_NORMAL, &r->uv, &n) == 0) {
            if (r->rotary == 3) {
                vec3 p, a;
                surf_eval(r->surf, SURF_Q_POINT | SURF_Q_BASE, &r->uv, &p);
                nc_axis4_tool_axis(&p, &n, r->tool, &a, nullptr);
                if (v3_unit(&a))
                    *axis = a;
            } else {
                *axis = n;
                if (r->rotary == 4)
                    nc_rotary_axis_adjust(axis, nullptr);
            }
        }
    }
    return rc;
}

static void np_write(np_run *r, uint32_t code, const vec3 *p, const vec3 *axis, int hole, double depth)
{
    if (r->multi) {
        vec3 o;
        mfile_pt_to_out(p, &o);
        if (hole)
            mfile_emit(MREC_HOLE, &o, axis, nullptr, depth);
        else
            mfile_put_point_axis(code, &o, axis);
    } else if (hole) {
        mfile_move_to_hole(MREC_HOLE, p, depth);
    } else {
        mfile_move_to(code, p);
    }
    r->written = *p;
    r->have_written = 1;
}

static void np_put(np_run *r, uint32_t code, const vec3 *q)
{
    vec3 p, axis;
    np_project(r, q, 0.0, &p, &axis);
    np_write(r, code, &p, &axis, 0, 0.0);
}

/* The end point of the last cut, still to be written. */
static void np_flush(np_run *r)
{
    if (r->pending != 2)
        return;
    vec3 q;
    np_to_plane(&r->last, &q);
    np_put(r, MREC_FEED, &q);
    r->pending = 1;
}

/* The next record, the held one first; 1, 0 at the end, -1 damaged. */
static int np_next(np_run *r, mrec_in *rec)
{
    if (r->have_held) {
        *rec = r->held;
        r->have_held = 0;
        return 1;
    }
    return mfile_read_rec(rec);
}

static void np_rapid(np_run *r, const vec3 *p)
{
    np_flush(r);
    vec3 q;
    np_to_plane(p, &q);
    vec3 out = q;
    if (q.z < r->clear) {
        /* a plunge after the rapid keeps its depth above the surface */
        if (!r->have_held && mfile_read_rec(&r->held) == 1)
            r->have_held = 1;
        if (r->have_held && r->held.code == MREC_PLUNGE) {
            vec3 nq, axis;
            vec3 np = nc_rec_v3(r->held.data, 0);
            np_to_plane(&np, &nq);
            np_project(r, &q, q.z - nq.z, &out, &axis);
        } else {
            /* kept at its flat depth it could run through the part */
            out.z = r->clear;
        }
    } else {
        out.z = r->clear;
    }
    vec3 axis = {0, 0, 1};
    mfile_vec_to_out(&axis, &axis);
    np_write(r, MREC_RAPID, &out, &axis, 0, 0.0);
    r->last = *p;
    r->pending = 1;
}

static void np_feed(np_run *r, uint8_t code, const vec3 *p)
{
    if (r->pending == 0) {
        /* no point before it: the move's end is where the cut starts */
        r->last = *p;
        r->pending = 2;
        return;
    }
    vec3 a, b;
    np_to_plane(&r->last, &a);
    np_to_plane(p, &b);
    vec3 d;
    v3_sub(&d, &a, &b);
    double L = v3_len(&d);
    if (r->pending == 1 && L < 1e-8)
        return;
    int n = (int)std::fmin(std::trunc(L / r->step + 0.5) + 1.0, 1e7);
    uint32_t c = code == 101 ? (uint32_t)MREC_FEED : (uint32_t)code;
    for (int k = 0; k < n; k++) {
        vec3 q;
        v3_add_scaled(&q, &a, &d, (double)k / n);
        uint32_t ck = c >= MREC_COMP_OFF && c <= MREC_COMP_RIGHT && k > 0 ? (uint32_t)MREC_FEED : c;
        np_put(r, ck, &q);
        if (k % 256 == 255 && check_abort())
            break;
    }
    r->last = *p;
    r->pending = 2;
}

static void np_arc(np_run *r, const mrec_in *rec)
{
    if (r->pending == 0) {
        r->last = nc_rec_v3(rec->data, 24);
        r->pending = 2;
        return;
    }
    nc_arc_steps a;
    nc_arc_begin(rec->code, rec->data, &r->last, r->arc_tol, &a);
    for (int k = 0; k < a.count; k++) {
        vec3 p, q;
        nc_arc_at(&a, k, &p);
        np_to_plane(&p, &q);
        np_put(r, MREC_FEED, &q);
        if (k % 256 == 255 && check_abort())
            break;
    }
    r->last = a.end;
    r->pending = 2;
}

static void np_hole(np_run *r, const mrec_in *rec)
{
    np_flush(r);
    vec3 p = nc_rec_v3(rec->data, 0), q;
    double depth = nc_rec_f32(rec->data, 12);
    np_to_plane(&p, &q);
    np_offset(r->surf, &r->zero);
    vec3 out, axis;
    np_project(r, &q, 0.0, &out, &axis);
    np_offset(r->surf, r->tool);
    np_write(r, MREC_HOLE, &out, &axis, 1, depth);
    r->last = p;
    r->pending = 1;
}

/* 1 goes on, 0 ends the projection. */
static int np_tool_info(np_run *r, mrec_in *rec)
{
    uint8_t info[510];
    if (!nc_info_take(rec->data, rec->words, r->tool7, &r->tool7_n, r->tool, info))
        return 0;
    np_flush(r);
    r->clear = nc_rec_f32(info, 28);
    if (!nc_tool_change(r->surf, r->tool, r->tool7, r->tool7_n, info, nullptr))
        return 0;
    np_index_build(r->surf);
    np_read_settings(r);
    r->clear = nc_rec_f32(info, 28);
    r->tool7_n = mfile_tool_rec(r->tool, r->tool7);
    mfile_put_rec(r->tool7_n == 34 ? MREC_TOOL_LATHE : MREC_TOOL, r->tool7, r->tool7_n);
    mfile_put_rec(MREC_TOOL_INFO, info, 2 * rec->words);
    tool_dsp_tool(r->tool);
    return 1;
}

int nc_project_one(surf_obj *surf, tool_rec *tool)
{
    static np_run r;
    std::memset(&r, 0, sizeof r);
    r.surf = surf;
    r.tool = tool;
    std::memset(&r.zero, 0, sizeof r.zero);
    r.zero.kind = TLIB_MILL;
    nc_axis_mode_get(&r.multi, &r.rotary);
    r.multi = r.multi != 0;
    np_read_settings(&r);
    r.clear = cut_text_value(cut_params.clearance);
    double box[4];
    surf_param_range(surf, box);
    r.uv = vec2{0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3])};
    tool_dsp_reset();
    tool_dsp_begin(tool);
    np_offset(surf, tool);
    r.plane = *mfile_tool_plane();
    mfile_set_plane(&r.plane, 2);
    int result = 0;
    mrec_in rec;
    for (;;) {
        if (check_abort()) {
            result = 1;
            break;
        }
        int got = np_next(&r, &rec);
        if (got <= 0) {
            result = got < 0 ? -1 : 0;
            break;
        }
        const uint8_t *d = rec.data;
        int nbytes = 2 * rec.words;
        switch (rec.code) {
        case 0: case 100: {
            vec3 p = nc_rec_v3(d, 0);
            np_rapid(&r, &p);
            break;
        }
        case 1: case 11: case 40: case 41: case 42: case 101: {
            vec3 p = nc_rec_v3(d, 0);
            np_feed(&r, rec.code, &p);
            break;
        }
        case 2: case 3: case 12: case 13:
            np_arc(&r, &rec);
            break;
        case 82: case 182:
            np_hole(&r, &rec);
            break;
        case 7: case 9:
            r.tool7_n = nbytes < 34 ? nbytes : 34;
            std::memcpy(r.tool7, d, (size_t)r.tool7_n);
            break;
        case 201:
            if (!np_tool_info(&r, &rec))
                result = -1;
            break;
        case 206: case 221: case 200: case 202: case 203:
            break;
        case 80:
            np_flush(&r);
            mfile_put_rec(MREC_CYCLE_END, nullptr, 0);
            tool_dsp_cycle_clear();
            np_offset(surf, tool);
            break;
        case 81:
            np_flush(&r);
            mfile_put_rec(MREC_CYCLE, d, nbytes);
            if (nbytes >= TOOL_DSP_CYCLE)
                tool_dsp_cycle_set(d);
            np_offset(surf, &r.zero);
            break;
        default:
            mfile_put_rec(rec.code, d, nbytes);
            break;
        }
        if (result != 0)
            break;
    }
    np_flush(&r);
    if (result == 1) {
        if (r.have_written) {
            vec3 up = r.written;
            up.z = r.clear;
            mfile_move_to(256, &up);
        }
    }
    np_idx = np_index{};
    return result;
}

int nc_project_files_loop(const char *name, surf_obj *surf, tool_rec *tool)
{
    if (!nc_ask_files(name))
        return 0;
    int r = nc_project_one(surf, tool);
    if (r == 1)
        mfile_close_incomplete();
    else
        mfile_finish();
    mfile_close_in();
    tool_dsp_reset();
    return 1;
}

int nc_project_clicked()
{
    surf_obj surf;
    std::memset(&surf, 0, sizeof surf);
    if (surf_load_by_index(&surf, pick_head_index()) != 0)
        return 0;
    int cursor = 0;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_OWN);
    mfile_tool_guard = 0;
    if (surf_open(&surf) == 0) {
        tool_rec tool = tool_cur;
        nc_project_files_loop(nullptr, &surf, &tool);
        surf_close(&surf);
    }
    cur_set_mode(cursor);
    return 1;
}

int nc_project_4axis()
{
    nc_axis_mode_set(1, nc_rot4_mode_get());
    nc_project_clicked();
    return 0;
}

int nc_project_5axis()
{
    nc_axis_mode_set(1, nc_rot5_mode_get());
    nc_project_clicked();
    return 0;
}

int nc_project_cmd()
{
    msg_prompt(NC_PROJ_MSG_SELECT);
    sel_set_type_mask(surf_pick_mask() | (1u << 8) | (1u << 12));
    if (pick_select(nc_project_selected) == 32)
        menu_escape();
    return 0;
}
