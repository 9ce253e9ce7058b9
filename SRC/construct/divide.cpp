/*
** divide.cpp -- Edit item 3: a picked curve divided into parts of equal
** length. Lines and arcs divide by their own parameter, which is already
** proportional to length; splines and NURBS curves go through an
** arc-length table, and their pieces are cut from the curve's NURBS form,
** so that each piece is the curve itself over its part of the range.
** Everything that can fail is worked out before the picked entity is
** deleted: a division either happens whole or changes nothing.
*/
#include "construct/divide.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "construct/edit_menu.h"
#include "curves/curve.h"
#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr int DV_F_COUNT = 119, DV_F_REPLACE = 120, DV_F_POINTS = 121, DV_F_LINES = 122;
constexpr int DV_COUNT_TEXT = 3;
constexpr int DV_FEW_PARTS = 144, DV_NOTHING_CHOSEN = 1133, DV_GROUPED = 661;
constexpr uint32_t DV_SAMPLES = 3;      /* arc-length samples per span */
/* A cut this close to a knot (a share of the mean span, or of the part
** when parts are shorter) is made at the knot: no sliver spans. */
constexpr double DV_SNAP = 1e-3;

/* The form's values stay from one division to the next. */
char   dv_count[DV_COUNT_TEXT + 1] = "2";
int8_t dv_replace = -1, dv_points = -1, dv_lines = -1;

/* The head handle of the entity at offset, -1 when it has none. */
int32_t dv_handle_of(uint32_t offset)
{
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        if (r && r->type != DL_FREED && (r->flags & DL_HEAD) && r->off == offset)
            return (int32_t)i;
    }
    return -1;
}

void dv_delete(uint32_t offset)
{
    int32_t h = dv_handle_of(offset);
    if (h >= 0)
        ent_delete_handle(h);
    else
        ent_delete(offset);
}

bool dv_grouped(uint32_t offset)
{
    uint32_t g = 0;
    return grp_find_owner(offset, &g) == 0;
}

/* Points and chords through the n + 1 division points. */
void dv_points_lines(const std::vector<vec3> &p, int points, int lines)
{
    if (points)
        for (const vec3 &q : p)
            ent_new_point(&q);
    if (lines)
        for (size_t i = 1; i < p.size(); i++)
            ent_new_line(&p[i - 1], &p[i]);
}

int dv_line(uint32_t offset, int n, int points, int lines, int replace)
{
    vec3 e[2];
    ent_get(e, offset + ENT_HDR, sizeof e);
    /* i / n for each point, the ends exactly: pieces that cover the line */
    std::vector<vec3> p((size_t)n + 1);
    for (int i = 0; i <= n; i++) {
        double f = (double)i / n;
        p[(size_t)i] = i == n ? e[1]
                              : vec3{e[0].x + f * (e[1].x - e[0].x), e[0].y + f * (e[1].y - e[0].y),
                                     e[0].z + f * (e[1].z - e[0].z)};
    }
    if (replace)
        dv_delete(offset);
    dv_points_lines(p, points, replace || lines);
    return 0;
}

int dv_arc(uint32_t offset, int n, int points, int lines, int replace)
{
    arc_rec a;
    ent_get(&a, offset + ENT_HDR, sizeof a);
    double step = a.sweep / n;
    vec3   nu;
    v3_cross(&nu, &a.n, &a.s);
    std::vector<vec3> d((size_t)n + 1), p((size_t)n + 1);
    for (int i = 0; i <= n; i++) {
        double c = std::cos(i * step), s = std::sin(i * step);
        vec3  &q = d[(size_t)i];
        q = {c * a.s.x + s * nu.x, c * a.s.y + s * nu.y, c * a.s.z + s * nu.z};
        p[(size_t)i] = {a.c.x + a.r * q.x, a.c.y + a.r * q.y, a.c.z + a.r * q.z};
    }
    if (replace) {
        dv_delete(offset);
        for (int i = 0; i < n; i++) {
            arc_rec k = a;
            k.s = d[(size_t)i];
            k.sweep = step;
            ent_new_arc(&k);
        }
    }
    dv_points_lines(p, points, lines);
    return 0;
}

/* The parameters of the curve object at arc lengths i L / n, i = 1 to
** n - 1; with ends, also its range's ends first and last. */
int dv_arclen_params(curve_obj *obj, int n, int ends, std::vector<double> *t)
{
    double L = 0;
    if (curve_arclen_build(obj, DV_SAMPLES, &L) != 0 || !(L > 0))
        return -1;
    double r[2];
    curve_param_range(obj, r);
    t->clear();
    if (ends)
        t->push_back(r[0]);
    int rc = 0;
    for (int i = 1; i < n && rc == 0; i++) {
        double ti = 0;
        rc = curve_param_at_arclen(obj, L * i / n, &ti);
        t->push_back(ti);
    }
    if (ends)
        t->push_back(r[1]);
    curve_arclen_free(obj);
    return rc;
}

/* The snap distance of a split: a share of the mean span and of the
** spacing of the cuts, so that it follows the curve's own parameter. */
double dv_split_tol(const nurbs_curve *c, int count)
{
    double a = c->knots[c->order - 1], b = c->knots[c->n];
    int spans = 0;
    for (uint32_t k = c->order - 1; k < c->n; k++)
        if (c->knots[k + 1] > c->knots[k])
            spans++;
    double span = spans ? (b - a) / spans : b - a;
    return DV_SNAP * std::fmin(span, (b - a) / (count + 1));
}

void dv_free_pieces(std::vector<nurbs_curve> &pieces)
{
    for (nurbs_curve &c : pieces)
        nurbs_curve_free(&c);
}

/* The pieces stored, as splines when the curve was one. */
void dv_store_pieces(std::vector<nurbs_curve> &pieces, bool spline)
{
    for (nurbs_curve &c : pieces) {
        uint32_t ent = 0;
        int32_t  h = -1;
        if (!spline) {
            nurbs_curve_store(&c, 1, &ent, &h);
            continue;
        }
        spl_header    hdr;
        spl_node_rec *nodes = nullptr;
        if (spl_from_nurbs(&c, &hdr, &nodes) == 0) {
            spl_store(&hdr, nodes, 1, &ent, &h);
            efree_any(nodes);
        }
    }
}

/* The pieces of a replaced spline or NURBS curve, worked out whole. */
int dv_pieces(uint32_t offset, int n, std::vector<nurbs_curve> *pieces)
{
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    if (nurbs_curve_from_record(offset, &nc, 0) != 0 || nc.n == 0) {
        nurbs_curve_free(&nc);
        return -1;
    }
    /* the object frees the arrays of the curve it is opened on */
    nurbs_curve  walk;
    nurbs_curve_copy(&walk, &nc);
    nurbs_curve *wp = &walk;
    curve_obj    obj{};
    std::vector<double> t;
    int rc = -1;
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &wp) == 0 && curve_open(&obj) == 0) {
        rc = dv_arclen_params(&obj, n, 0, &t);
        curve_close(&obj);
    } else {
        nurbs_curve_free(&walk);
    }
    if (rc == 0) {
        pieces->assign((size_t)n, nurbs_curve{});
        rc = nurbs_split_at(&nc, t.data(), n - 1, pieces->data());
        if (rc != 0)
            pieces->clear();
    }
    nurbs_curve_free(&nc);
    return rc;
}
}  // namespace

int nurbs_split_at(const nurbs_curve *curve, const double *params, int count,
                   nurbs_curve *pieces)
{
    for (int i = 0; i <= count; i++)
        nurbs_curve_init(&pieces[i]);
    if (count <= 0) {
        nurbs_curve_copy(&pieces[0], curve);
        return 0;
    }
    double tol = dv_split_tol(curve, count);
    nurbs_curve rest;
    nurbs_curve_copy(&rest, curve);
    for (int i = 0; i < count; i++) {
        nurbs_curve right;
        nurbs_curve_init(&right);
        if (nurbs_curve_split(params[i], &rest, &pieces[i], &right, tol) != 0) {
            nurbs_curve_free(&rest);
            for (int k = 0; k <= count; k++)
                nurbs_curve_free(&pieces[k]);
            return -1;
        }
        nurbs_curve_free(&rest);
        rest = right;
    }
    pieces[count] = rest;
    return 0;
}

int divide_curve_arclen(uint32_t offset, int n, int points, int lines, int replace)
{
    uint8_t type = ent_type_checked(offset);
    if (type != ENT_SPLINE && type != ENT_NURBS_CURVE)
        return -1;
    std::vector<nurbs_curve> pieces;
    if (replace && (n < 2 || dv_pieces(offset, n, &pieces) != 0))
        return -1;
    /* the division points on the curve as it is shown */
    std::vector<vec3> p;
    if (points || lines) {
        curve_obj obj{};
        std::vector<double> t;
        int rc = -1;
        if (curve_load_at(&obj, offset) == 0 && curve_open(&obj) == 0) {
            rc = dv_arclen_params(&obj, n, 1, &t);
            for (size_t i = 0; rc == 0 && i < t.size(); i++) {
                vec3 q;
                rc = curve_eval(&obj, CURVE_Q_POINT, &t[i], &q) < 0 ? -1 : 0;
                p.push_back(q);
            }
            curve_close(&obj);
        }
        if (rc != 0) {
            dv_free_pieces(pieces);
            return -1;
        }
    }
    if (replace) {
        dv_delete(offset);
        dv_store_pieces(pieces, type == ENT_SPLINE);
        dv_free_pieces(pieces);
    }
    dv_points_lines(p, points, lines);
    return 0;
}

int divide_entity(uint32_t offset, int n, int points, int lines, int replace)
{
    uint8_t type = ent_type_checked(offset);
    if (n < 1 || !(type == ENT_LINE || type == ENT_ARC || type == ENT_SPLINE || type == ENT_NURBS_CURVE))
        return 0;
    /* a group's member would leave its group pointing at a deleted record */
    if (replace && dv_grouped(offset)) {
        msg_error(0, DV_GROUPED);
        return -1;
    }
    switch (type) {
    case ENT_LINE: return dv_line(offset, n, points, lines, replace);
    case ENT_ARC: return dv_arc(offset, n, points, lines, replace);
    default: return divide_curve_arclen(offset, n, points, lines, replace);
    }
}

int divide_pick()
{
    uint32_t off = ent_offset(pick_head_index(), 0, nullptr);
    if (!off)
        return 1;
    form_item form[] = {
        {DV_F_COUNT, nullptr, dv_count, DV_COUNT_TEXT},
        {DV_F_REPLACE, nullptr, &dv_replace, 1},
        {DV_F_POINTS, nullptr, &dv_points, 1},
        {DV_F_LINES, nullptr, &dv_lines, 1},
        {0, nullptr, nullptr, 0},
    };
    for (;;) {
        if (form_run(form, 0) != FORM_ACCEPTED)
            return 1;
        char *end = nullptr;
        errno = 0;
        long n = std::strtol(dv_count, &end, 10);
        while (end && *end == ' ')
            end++;
        if (end == dv_count || (end && *end) || errno == ERANGE || n < 2) {
            msg_error(0, DV_FEW_PARTS);
            continue;
        }
        if (dv_replace != 0 && dv_points != 0 && dv_lines != 0) {
            msg_error(0, DV_NOTHING_CHOSEN);
            continue;
        }
        divide_entity(off, (int)n, dv_points == 0, dv_lines == 0, dv_replace == 0);
        return 1;
    }
}
