/*
** xyz_build.cpp -- the builders of the point import: the rows a point
** source gives become points, lines, point lists, one point grid, Hermite
** splines, NURBS curves or one NURBS surface. Lists and grids go straight
** into the entity store as the points come; the NURBS builders gather
** their points in temporary paged arrays.
*/
#include "exchange/xyz_import.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "curves/knot_place.h"
#include "curves/n_chain.h"
#include "curves/n_interp.h"
#include "curves/n_util.h"
#include "curves/spl_thru.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "surfaces/nurbs_ent.h"

namespace {

/* Consecutive points closer than this are one point of a NURBS row. */
constexpr double PTS_SAME = 1e-8;
/* Interpolation end code: both end handles from the points. */
constexpr int PTS_ENDS_FREE = 3;

/* Fields of the options forms. */
constexpr int FLD_CURVE_TITLE = 581, FLD_CURVE_KNOTS = 997, FLD_CURVE_DEGREE = 583,
              FLD_CURVE_FLAG = 582;
constexpr int FLD_SURF_TITLE = 576, FLD_SURF_KNOTS_U = 995, FLD_SURF_KNOTS_V = 996,
              FLD_SURF_DEGREE_U = 579, FLD_SURF_DEGREE_V = 580, FLD_SURF_FLAG = 577;

/* The record under way of pts_rec_begin. */
struct pts_rec {
    uint32_t off;
    uint32_t pos;
    uint32_t head;
    uint32_t n;
};
pts_rec rec;

/* The source of the spline builder. */
FILE      *spl_file;
xyz_source spl_src;

/* Values of the options forms: kept from import to import. */
struct pts_form_values {
    int8_t knots = 1, knots_v = 1, flag = 0;
    char   degree[3] = "3", degree_v[3] = "3";
    int    order = 4, order_v = 4;
    int    done;            /* asked in this import */
};
pts_form_values cf, sf;

parr rows_arr, grid_arr;

}  // namespace

/* ---- records written as the points come ---- */

uint32_t pts_rec_begin(uint8_t type, uint32_t head)
{
    if (ent_room(ENT_HDR + head))
        return 0;
    rec.off = ent_new_cur(type);
    rec.head = head;
    rec.pos = rec.off + ENT_HDR + head;
    rec.n = 0;
    return rec.off;
}

int pts_rec_put(const vec3 *p)
{
    if (ent_room((uint64_t)rec.pos + 24 - db_end()))
        return -1;
    double d[3] = {p->x, p->y, p->z};
    ent_put(rec.pos, d, sizeof d);
    rec.pos += 24;
    rec.n++;
    return 0;
}

uint32_t pts_rec_count() { return rec.n; }

int32_t pts_rec_end(const uint16_t *counts, int n_counts)
{
    ent_put(rec.off + ENT_HDR, counts, 2 * (uint32_t)n_counts);
    db_set_end(rec.pos);
    return ent_show(rec.off);
}

/* ---- temporary point arrays ---- */

static int pts_parr_create(parr *a, uint32_t count)
{
    if (parr_create(a, count, 1024, sizeof(vec3), PARR_ELEMS, PARR_TEMP) == 0)
        return 0;
    msg_error(1, XYZ_MSG_NO_ARRAY, parr_error_text());
    return -1;
}

int pts_parr_open(parr *a) { return pts_parr_create(a, PTS_CURVE_MAX + 1); }

int pts_parr_open_big(parr *a, uint32_t count) { return pts_parr_create(a, count); }

void pts_parr_close(parr *a)
{
    if (a->flags & PARR_LIVE)
        parr_free(a);
}

static vec3 *parr_pts(parr *a) { return (vec3 *)a->base; }

/* The points of one row into a, consecutive repeats dropped: their count,
** or -1 past the limit (told). */
static long pts_gather_row(FILE *f, xyz_source src, parr *a, uint32_t start, uint32_t limit)
{
    uint32_t n = start;
    vec3 p;
    while (src(f, &p)) {
        if (n > start) {
            const vec3 *q = (const vec3 *)parr_elem(a, n - 1);
            if (v3_dist(q, &p) < PTS_SAME)
                continue;
        }
        if (n >= limit) {
            msg_error(0, XYZ_MSG_TOO_MANY, (long)limit);
            return -1;
        }
        *(vec3 *)parr_elem(a, n++) = p;
    }
    return n - start;
}

/* ---- builders ---- */

int pts_build_points(FILE *f, xyz_source src)
{
    vec3 p;
    while (src(f, &p)) {
        if (ent_room(sizeof(ent_point_rec)))
            return -1;
        ent_new_point(&p);
    }
    return 0;
}

int pts_build_lines(FILE *f, xyz_source src)
{
    vec3 prev, p;
    if (!src(f, &prev))
        return 0;
    while (src(f, &p)) {
        if (v3_dist(&prev, &p) >= tol_world) {
            if (ent_room(sizeof(ent_line_rec)))
                return -1;
            ent_new_line(&prev, &p);
        }
        prev = p;
    }
    return 0;
}

/* A list ends at the row's end or when full; the rest of a longer row
** comes to the next call as a row of its own, so it continues in a new
** list. */
int pts_build_list(FILE *f, xyz_source src)
{
    vec3 p;
    if (!src(f, &p))
        return 0;
    if (!pts_rec_begin(ENT_POINT_LIST, 2))
        return -1;
    int rc = 0;
    for (;;) {
        if (pts_rec_put(&p) != 0) {
            rc = -1;
            break;
        }
        if (rec.n == PTS_ROW_MAX || !src(f, &p))
            break;
    }
    if (rec.n == 0)
        return -1;
    uint16_t n = (uint16_t)rec.n;
    pts_rec_end(&n, 1);
    return rc;
}

int pts_build_grid(FILE *f, xyz_source src)
{
    uint32_t start = db_end();
    if (!pts_rec_begin(ENT_POINT_GRID, 4))
        return -1;
    uint32_t rows = 0, cols = 0;
    int msg = 0, gap = 0;
    while (!xyz_at_end(f)) {
        uint32_t n = 0;
        vec3 p;
        while (src(f, &p)) {
            if (++n > PTS_ROW_MAX) {
                msg = XYZ_MSG_GRID_SIZE;
                break;
            }
            if (pts_rec_put(&p) != 0) {
                db_reset_end(start);
                return -1;
            }
        }
        if (msg)
            break;
        if (check_abort()) {
            db_reset_end(start);
            return -1;
        }
        /* a row mark at either end of the file makes no row; an empty row
        ** between rows is one of another length */
        if (n == 0) {
            gap = rows > 0;
            continue;
        }
        if (gap) {
            msg = XYZ_MSG_UNEQUAL;
            break;
        }
        if (rows == 0) {
            cols = n;
        } else if (n != cols) {
            msg = XYZ_MSG_UNEQUAL;
            break;
        }
        if (++rows > PTS_ROW_MAX) {
            msg = XYZ_MSG_GRID_SIZE;
            break;
        }
    }
    if (!msg && (rows < 2 || cols < 2))
        msg = XYZ_MSG_FEW_ROWS;
    if (msg) {
        db_reset_end(start);
        msg_error(0, msg);
        return -1;
    }
    uint16_t counts[2] = {(uint16_t)rows, (uint16_t)cols};
    pts_rec_end(counts, 2);
    return 0;
}

int pts_spline_source(vec3 *out) { return spl_src(spl_file, out) ? 1 : 6; }

int pts_build_spline(FILE *f, xyz_source src)
{
    spl_file = f;
    spl_src = src;
    uint32_t off;
    spl_create_from_source(&off, pts_spline_source);
    return 0;
}

/* One row gathered and, when it keeps two points or more, made into a
** curve by make (0, or -1 when it made none) and stored: 0, or -1 after a
** reported failure. */
static int pts_row_curve(FILE *f, xyz_source src, int (*make)(nurbs_curve *, const vec3 *, int))
{
    if (pts_parr_open(&rows_arr) != 0)
        return -1;
    long n = pts_gather_row(f, src, &rows_arr, 0, PTS_CURVE_MAX);
    int rc = n < 0 ? -1 : 0;
    if (n >= 2) {
        nurbs_curve c;
        nurbs_curve_init(&c);
        if (make(&c, parr_pts(&rows_arr), (int)n) == 0 && nurbs_curve_store(&c, 1, nullptr, nullptr) != 0)
            rc = -1;
        nurbs_curve_free(&c);
    }
    pts_parr_close(&rows_arr);
    return rc;
}

static int pts_make_interp(nurbs_curve *c, const vec3 *pts, int n)
{
    return nurbs_interp_points(pts, n, PTS_ENDS_FREE, c);
}

/* The row as control points, the order lowered to the point count. */
static int pts_make_ctrl(nurbs_curve *c, const vec3 *pts, int n)
{
    int k = spl_order < n ? spl_order : n;
    if (nurbs_curve_alloc_chk(c, (uint32_t)n, (uint32_t)k) != 0)
        return -1;
    nurbs_curve_on_points(c, n, pts);
    return 0;
}

int pts_build_curve_interp(FILE *f, xyz_source src) { return pts_row_curve(f, src, pts_make_interp); }

/* A builder's options form, once per import: 0, or -1 when cancelled. */
static int pts_form_once(int *done, int (*form)())
{
    if (*done)
        return 0;
    if (form() != 0)
        return -1;
    *done = 1;
    return 0;
}

/* An order from the degree text: 1 to the highest order, else 0. */
static int pts_order_of(const char *degree)
{
    char *end;
    long d = std::strtol(degree, &end, 10);
    while (*end == ' ')
        end++;
    if (end == degree || *end || d < 0 || d + 1 > NURBS_MAX_ORDER)
        return 0;
    return (int)d + 1;
}

/* The form until its values pass the check (its message shown each time
** they do not): 0, or -1 when cancelled. */
static int pts_form_ask(form_item *items, int (*check)())
{
    for (;;) {
        if (form_run(items, 0) == FORM_CANCELLED)
            return -1;
        int m = check();
        if (m == 0)
            return 0;
        msg_error(0, m);
    }
}

int pts_curve_form_check()
{
    cf.order = pts_order_of(cf.degree);
    return cf.order ? 0 : XYZ_MSG_ORDER;
}

int pts_curve_form()
{
    form_item items[] = {
        {FLD_CURVE_TITLE, nullptr, nullptr, 0},
        {FLD_CURVE_KNOTS, nullptr, &cf.knots, 1},
        {FLD_CURVE_DEGREE, nullptr, cf.degree, 2},
        {FLD_CURVE_FLAG, nullptr, &cf.flag, 1},
        {0, nullptr, nullptr, 0},
    };
    if (pts_form_ask(items, pts_curve_form_check) != 0)
        return -1;
    spl_order = cf.order;
    spl_knot_method = cf.knots == 1 ? 1 : 0;
    spl_show_polygon = cf.flag == 1;
    return 0;
}

int pts_build_curve_ctrl(FILE *f, xyz_source src)
{
    if (pts_form_once(&cf.done, pts_curve_form) != 0)
        return -1;
    return pts_row_curve(f, src, pts_make_ctrl);
}

/* Every row of the file into rows_arr, all of one length: 0 with the
** counts, -1 after telling why not. */
static int pts_gather_net(FILE *f, xyz_source src, uint32_t *rows, uint32_t *cols)
{
    if (pts_parr_open_big(&rows_arr, PTS_SURF_MAX + 1) != 0)
        return -1;
    uint32_t r = 0, c = 0, total = 0;
    int gap = 0;
    while (!xyz_at_end(f)) {
        long n = pts_gather_row(f, src, &rows_arr, total, PTS_SURF_MAX);
        if (n < 0)
            return -1;
        /* a row mark at either end of the file makes no row */
        if (n == 0) {
            gap = r > 0;
            if (check_abort())
                return -1;
            continue;
        }
        if (r == 0) {
            c = (uint32_t)n;
        } else if ((uint32_t)n != c || gap) {
            msg_error(0, XYZ_MSG_UNEQUAL);
            return -1;
        }
        r++;
        total += (uint32_t)n;
        if (check_abort())
            return -1;
    }
    if (total < 3 || r < 2) {
        msg_error(0, XYZ_MSG_FEW_SURF);
        return -1;
    }
    *rows = r;
    *cols = c;
    return 0;
}

static int pts_surf_store(nurbs_surf *s)
{
    return nurbs_surf_store_vrows(s, 1, nullptr, nullptr) == 0 ? 0 : -1;
}

/* Source row or column i of n in the padded layout: the ends outside the
** handle slots. */
static uint32_t pts_padded(uint32_t i, uint32_t n)
{
    return i == 0 ? 0 : i == n - 1 ? n + 1 : i + 1;
}

int pts_build_surf_interp(FILE *f, xyz_source src)
{
    uint32_t R, C;
    int rc = pts_gather_net(f, src, &R, &C);
    if (rc == 0) {
        uint32_t m = R + 2, n = C + 2;
        rc = pts_parr_open_big(&grid_arr, m * n);
        if (rc == 0) {
            /* the handle rows and columns stay zero: the end conditions fill them */
            for (uint32_t i = 0; i < m * n; i++)
                *(vec3 *)parr_elem(&grid_arr, i) = vec3{0, 0, 0};
            for (uint32_t i = 0; i < R; i++)
                for (uint32_t j = 0; j < C; j++)
                    *(vec3 *)array2d_at(grid_arr.base, pts_padded(j, C), n, pts_padded(i, R), sizeof(vec3)) =
                        parr_pts(&rows_arr)[(size_t)i * C + j];
            nurbs_surf s;
            nurbs_surf_init(&s);
            nurbs_surf_alloc(&s, m, n, 4, 4);
            s.n_u = m;
            s.n_v = n;
            s.order_u = s.order_v = 4;
            if (interp_surface_grid(parr_pts(&grid_arr), (int)m, (int)n, &s, nullptr, nullptr, nullptr,
                                    nullptr) != 0) {
                msg_error(0, XYZ_MSG_NO_SURF);
                rc = -1;
            } else {
                rc = pts_surf_store(&s);
            }
            nurbs_surf_free(&s);
        }
        pts_parr_close(&grid_arr);
    }
    pts_parr_close(&rows_arr);
    return rc;
}

int pts_surf_form_check()
{
    sf.order = pts_order_of(sf.degree);
    sf.order_v = pts_order_of(sf.degree_v);
    return sf.order && sf.order_v ? 0 : XYZ_MSG_ORDER;
}

int pts_surf_form()
{
    form_item items[] = {
        {FLD_SURF_TITLE, nullptr, nullptr, 0},
        {FLD_SURF_KNOTS_U, nullptr, &sf.knots, 1},
        {FLD_SURF_KNOTS_V, nullptr, &sf.knots_v, 1},
        {FLD_SURF_DEGREE_U, nullptr, sf.degree, 2},
        {FLD_SURF_DEGREE_V, nullptr, sf.degree_v, 2},
        {FLD_SURF_FLAG, nullptr, &sf.flag, 1},
        {0, nullptr, nullptr, 0},
    };
    if (pts_form_ask(items, pts_surf_form_check) != 0)
        return -1;
    srf_order_u = sf.order;
    srf_order_v = sf.order_v;
    srf_knot_method_u = sf.knots == 1 ? 1 : 0;
    srf_knot_method_v = sf.knots_v == 1 ? 1 : 0;
    spl_show_polygon = sf.flag == 1;
    return 0;
}

int pts_build_surf_ctrl(FILE *f, xyz_source src)
{
    if (pts_form_once(&sf.done, pts_surf_form) != 0)
        return -1;
    uint32_t R, C;
    int rc = pts_gather_net(f, src, &R, &C);
    if (rc == 0) {
        nurbs_surf s;
        nurbs_surf_init(&s);
        uint32_t ku = (uint32_t)srf_order_u < R ? (uint32_t)srf_order_u : R;
        uint32_t kv = (uint32_t)srf_order_v < C ? (uint32_t)srf_order_v : C;
        nurbs_surf_alloc(&s, R, C, ku, kv);
        s.n_u = R;
        s.n_v = C;
        /* rows along u, v fastest, as gathered */
        const vec3 *pts = parr_pts(&rows_arr);
        for (size_t i = 0; i < (size_t)R * C; i++)
            s.net[i] = nurbs_cp{pts[i].x, pts[i].y, pts[i].z, 1.0};
        nurbs_surf_on_net(&s);
        rc = pts_surf_store(&s);
        nurbs_surf_free(&s);
    }
    pts_parr_close(&rows_arr);
    return rc;
}

int pts_build(FILE *f, xyz_source src, int kind)
{
    switch (kind) {
    case PTS_POINTS: return pts_build_points(f, src);
    case PTS_LINES: return pts_build_lines(f, src);
    case PTS_LIST: return pts_build_list(f, src);
    case PTS_GRID: return pts_build_grid(f, src);
    case PTS_SPLINE: return pts_build_spline(f, src);
    case PTS_CURVE_INTERP: return pts_build_curve_interp(f, src);
    case PTS_CURVE_CTRL: return pts_build_curve_ctrl(f, src);
    case PTS_SURF_INTERP: return pts_build_surf_interp(f, src);
    case PTS_SURF_CTRL: return pts_build_surf_ctrl(f, src);
    default: return 0;
    }
}

/* A new import asks the options forms again. */
void pts_forms_reset()
{
    cf.done = 0;
    sf.done = 0;
}
