/*
** grid_fit.cpp -- header set-up and fit of grid surfaces. The fit works on
** a copy of the nodes and writes them back only when every row and column
** was solved, so a grid refused for coincident nodes keeps its old values.
** Tangents are slopes per unit chord (per unit span with GRID_UNIFORM),
** twists per unit of both; a negative length marks a tangent the fit keeps
** as a given slope.
*/
#include "curves/grid_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/n_interp.h"
#include "curves/spl1d.h"
#include "database/db_int.h"
#include "database/ent.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf_disp.h"

namespace {

constexpr int MSG_COINCIDENT = 274;
constexpr int MSG_RULED_TWO_ROWS = 449;
constexpr uint32_t FLD_KIND = 220, FLD_SPANS = 221, FLD_TITLE = 222;

/* The nodes of a grid, row after row, in the per-command pool. */
grid_node *nodes_load(const grid_hdr *h)
{
    grid_node *n = (grid_node *)emalloc((uint32_t)(h->rows * h->cols * sizeof(grid_node)));
    for (int r = 0; r < h->rows; r++)
        for (int c = 0; c < h->cols; c++)
            std::memcpy(&n[r * h->cols + c], grid_surf_node(r, c, h), sizeof(grid_node));
    return n;
}

void nodes_store(const grid_hdr *h, const grid_node *n)
{
    for (int r = 0; r < h->rows; r++)
        for (int c = 0; c < h->cols; c++)
            if (grid_node *w = grid_surf_node_w(r, c, h))
                std::memcpy(w, &n[r * h->cols + c], sizeof(grid_node));
}

double coord(const vec3 &p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }
void   coord_set(vec3 *p, int k, double v) { (k == 0 ? p->x : k == 1 ? p->y : p->z) = v; }

/* One row (along u) or column (along v) of count nodes stride apart:
** lengths, then the slopes of the spline through the points; -1 when two
** neighbours coincide. */
int fit_line(grid_node *first, int count, int stride, bool along_v, int unit)
{
    auto node = [&](int i) -> grid_node & { return first[(size_t)i * stride]; };
    auto len = [&](int i) { return along_v ? node(i).sv : node(i).su; };
    auto set_len = [&](int i, double l) { (along_v ? node(i).sv : node(i).su) = l; };
    std::memset(spl1d.K, 0, (size_t)count);
    spl1d.K[0] = spl1d.K[count - 1] = SPL1D_FREE;
    for (int i = 0; i + 1 < count; i++) {
        double l = len(i);
        if (l < 0)
            spl1d.K[i] = SPL1D_SLOPE;
        else if (unit)
            l = 1.0;
        else {
            vec3 a = node(i).P, b = node(i + 1).P;
            l = v3_dist(&a, &b);
            if (l < INTERP_POINT_TOL)
                return -1;
        }
        set_len(i, l);
        spl1d.H[i] = std::fabs(l);
    }
    if (len(count - 1) > 0)
        set_len(count - 1, len(count - 2));
    if (len(count - 1) < 0)
        spl1d.K[count - 1] = SPL1D_SLOPE;
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < count; i++) {
            spl1d.Y[i] = coord(node(i).P, k);
            spl1d.D[i] = coord(along_v ? node(i).Pv : node(i).Pu, k);
        }
        spl1d_solve(count - 1);
        for (int i = 0; i < count; i++) {
            vec3 t = along_v ? node(i).Pv : node(i).Pu;
            coord_set(&t, k, spl1d.D[i]);
            (along_v ? node(i).Pv : node(i).Pu) = t;
        }
    }
    return 0;
}

/* Tangents and twists on the copy; 0, 1 or 2. */
int fit_nodes(const grid_hdr *h, grid_node *n, int twist_only)
{
    int rows = h->rows, cols = h->cols, unit = h->fit_flags & GRID_UNIFORM ? 1 : 0;
    if (!twist_only) {
        for (int c = 0; c < cols; c++)
            if (fit_line(n + c, rows, cols, true, unit) != 0)
                return 2;
        for (int r = 0; r < rows; r++)
            if (fit_line(n + (size_t)r * cols, cols, 1, false, unit) != 0)
                return 1;
    }
    /* kind 0: the slope of the v tangents along each row. The patch
       multiplies a twist by both lengths, as it does a tangent by its own,
       so the slope is per unit of the u lengths, not per node step (which
       would grow the twist with the size of the part). */
    bool fitted = grid_kind(h) == GRID_KIND_FITTED;
    for (int r = 0; r < rows; r++) {
        grid_node *row = n + (size_t)r * cols;
        /* a row with a span of no length (twists asked of a row its
           creator left without lengths) gets zero twists, not a division
           by zero: the patch multiplies them by that length anyway */
        bool spans = fitted;
        for (int c = 0; spans && c + 1 < cols; c++)
            spans = (spl1d.H[c] = std::fabs(row[c].su)) > 0.0;
        if (!spans) {
            for (int c = 0; c < cols; c++)
                row[c].Puv = vec3{0, 0, 0};
            continue;
        }
        std::memset(spl1d.K, 0, (size_t)cols);
        spl1d.K[0] = spl1d.K[cols - 1] = SPL1D_FREE;
        for (int k = 0; k < 3; k++) {
            for (int c = 0; c < cols; c++)
                spl1d.Y[c] = coord(row[c].Pv, k);
            spl1d_solve(cols - 1);
            for (int c = 0; c < cols; c++) {
                vec3 w = row[c].Puv;
                coord_set(&w, k, spl1d.D[c]);
                row[c].Puv = w;
            }
        }
    }
    return 0;
}

/* Node (r, c) of the copy, clamped, with absolute lengths; flags as
** grid_surf_node_clamped. */
int clamp_index(int *r, int *c, int rows, int cols)
{
    int f = 0;
    if (*r < 0 || *r >= rows)
        *r = std::clamp(*r, 0, rows - 1), f |= 2;
    if (*c < 0 || *c >= cols)
        *c = std::clamp(*c, 0, cols - 1), f |= 1;
    return f;
}

void lengths_abs(grid_node *n)
{
    n->su = std::fabs(n->su);
    n->sv = std::fabs(n->sv);
}

int node_clamped(const grid_node *n, int rows, int cols, int r, int c, grid_node *out)
{
    int f = clamp_index(&r, &c, rows, cols);
    *out = n[(size_t)r * cols + c];
    lengths_abs(out);
    return f;
}

/* Grid flags with bit 0 set for kind 1 and clear for any other. */
uint16_t ruled_fixed(uint16_t flags)
{
    bool ruled = ((flags & GRID_TWIST_MASK) >> 2) == GRID_KIND_RULED;
    return ruled ? (uint16_t)(flags | GRID_RULED_V) : (uint16_t)(flags & ~GRID_RULED_V);
}

/* Adini's twists on the copy. The formula reads no twist and only the
** magnitudes of the lengths, so nodes are rewritten in place. */
void adini_nodes(int rows, int cols, grid_node *n)
{
    auto inv = [](double x) { return x > INTERP_POINT_TOL ? 1.0 / x : x; };
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            grid_node m[3][3];
            int f = 0, g = 0;
            for (int dr = -1; dr <= 1; dr++)
                for (int dc = -1; dc <= 1; dc++) {
                    int fl = node_clamped(n, rows, cols, r + dr, c + dc, &m[dr + 1][dc + 1]);
                    if (dr == -1 && dc == -1)
                        f = fl;
                    if (dr == 1 && dc == 1)
                        g = fl;
                }
            double a = f & 1 ? 0.0 : m[1][0].su, b = g & 1 ? 0.0 : m[1][1].su;
            double cv = f & 2 ? 0.0 : m[0][1].sv, d = g & 2 ? 0.0 : m[1][1].sv;
            /* the corner factor is an area: inverted when both of its
               lengths are, so that small grids get their twist */
            double hu = inv(a + b), hv = inv(cv + d);
            double huv = a + b > INTERP_POINT_TOL && cv + d > INTERP_POINT_TOL ? hu * hv : (a + b) * (cv + d);
            grid_node out = m[1][1];
            vec3 w;
            for (int k = 0; k < 3; k++)
                coord_set(&w, k,
                          (coord(m[2][1].Pu, k) - coord(m[0][1].Pu, k)) * hv +
                              (coord(m[1][2].Pv, k) - coord(m[1][0].Pv, k)) * hu -
                              (coord(m[2][2].P, k) - coord(m[2][0].P, k) - coord(m[0][2].P, k) +
                               coord(m[0][0].P, k)) * huv);
            out.Puv = w;
            n[(size_t)r * cols + c] = out;
        }
}

}  // namespace

int grid_kind(const grid_hdr *h) { return (h->fit_flags & GRID_TWIST_MASK) >> 2; }

grid_hdr *set_surf_h(uint32_t offset, int ask)
{
    if (ent_type_at(offset) != ENT_GRID_SURF) {
        msg_error_text(1, "internal: set_surf_h\n");
        return nullptr;
    }
    grid_hdr *h = (grid_hdr *)db_bytes_rw(offset + sizeof(ent_header), sizeof(grid_hdr));
    if (!h)
        return nullptr;
    h->u_min = h->v_min = 0.0;
    h->reserved0[0] = h->reserved0[1] = 0.0;
    h->u_max = h->cols - 1.0;
    h->v_max = h->rows - 1.0;
    h->iso_u = (uint16_t)surf_disp_lines_u();
    h->iso_v = (uint16_t)surf_disp_lines_v();
    h->disp_flags = (uint16_t)surf_disp_lines_flags();
    h->reserved1 = 0;
    h->reserved2[0] = h->reserved2[1] = 0;
    if (!ask)
        return h;
    int8_t kind = h->rows == 2 ? GRID_KIND_RULED : -1, spans = -1;
    form_item form[] = {{FLD_KIND, nullptr, &kind, 1},
                        {FLD_SPANS, nullptr, &spans, 1},
                        {FLD_TITLE, nullptr, nullptr, 0},
                        {0, nullptr, nullptr, 0}};
    for (;;) {
        if (form_run(form, 1) == FORM_CANCELLED)
            return nullptr;
        if (kind != GRID_KIND_RULED || h->rows == 2)
            break;
        msg_error(0, MSG_RULED_TWO_ROWS);
        kind = GRID_KIND_FITTED;
    }
    /* the form may have moved the store's pages: write through a fresh pointer */
    h = (grid_hdr *)db_bytes_rw(offset + sizeof(ent_header), sizeof(grid_hdr));
    if (!h)
        return nullptr;
    uint16_t f = h->fit_flags & (uint16_t)~(GRID_TWIST_MASK | GRID_UNIFORM);
    f |= (uint16_t)((kind & 3) << 2);
    f |= (uint16_t)(spans & 1 ? GRID_UNIFORM : 0);
    h->fit_flags = ruled_fixed(f);
    return h;
}

void grid_surf_fix_flags(uint32_t offset)
{
    grid_hdr *h = (grid_hdr *)db_bytes_rw(offset + sizeof(ent_header), sizeof(grid_hdr));
    if (!h)
        return;
    h->fit_flags = ruled_fixed(h->fit_flags);
}

int grid_surf_fit_tangents(const grid_hdr *h, int twist_only)
{
    grid_node *n = nodes_load(h);
    int rc = fit_nodes(h, n, twist_only);
    if (rc == 0)
        nodes_store(h, n);
    efree(n);
    return rc;
}

int grid_surf_node_clamped(int r, int c, const grid_hdr *h, grid_node *out)
{
    int f = clamp_index(&r, &c, h->rows, h->cols);
    std::memcpy(out, grid_surf_node(r, c, h), sizeof *out);
    lengths_abs(out);
    return f;
}

int grid_surf_twist_adini(const grid_hdr *h)
{
    grid_node *n = nodes_load(h);
    adini_nodes(h->rows, h->cols, n);
    nodes_store(h, n);
    efree(n);
    return 0;
}

int grid_surf_fit(uint32_t offset, int twist_only)
{
    if (!twist_only && !set_surf_h(offset, 1))
        return 3;
    grid_hdr h;
    if (!grid_surf_header(&h, offset))
        return 3;
    grid_surf_fix_flags(offset);
    h.fit_flags = ruled_fixed(h.fit_flags);
    int kind = grid_kind(&h), rc = 0;
    if (!(twist_only && (kind == GRID_KIND_RULED || kind == GRID_KIND_ADINI))) {
        spl1d_alloc(std::max(h.rows, h.cols));
        rc = grid_surf_fit_tangents(&h, twist_only);
        spl1d_free();
    }
    if (rc != 0)
        msg_error(0, MSG_COINCIDENT, rc == 1 ? "U" : "V");
    else if (kind == GRID_KIND_ADINI)
        grid_surf_twist_adini(&h);
    return rc;
}
