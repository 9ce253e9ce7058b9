/*
** surf_skin.cpp -- the surface menu's loft through one family of curves:
** the curves turned to run alike, brought onto common parameters by arc
** length (at their knots, at their section parameters, or as the user
** chooses), cleared of multiple knots and fitted; two curves make the
** two-curve surface.
*/
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "curves/curve.h"
#include "curves/knot_rem.h"
#include "curves/knot_util.h"
#include "curves/n_compat.h"
#include "display/math_consts.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/interp.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ruled.h"
#include "surfaces/skin.h"
#include "surfaces/surf_menu.h"

namespace {
constexpr int SKIN_PROMPT = 1086, SKIN_LONG_CURVE = 3820, SKIN_WEIGHTS = 3821;
constexpr uint32_t SKIN_F_KNOTS = 882, SKIN_F_PARAMS = 880, SKIN_F_BOTH = 881;
/* rows of knots in section coordinates line up within this share */
constexpr double SKIN_MATCH_TOL = 1e-8;
constexpr double SKIN_LONG_ARC  = 10000.0;

/* the one choice the three alignment forms share */
int8_t skin_align_choice = 1;

/* A curve's section parameters: its record's with params, else its range. */
const double *skin_params_of(const pick_rec *sec, const nurbs_curve *c, int params, double own[2],
                             uint32_t *m)
{
    if (params)
        return sec->joints;
    own[0] = c->t0;
    own[1] = c->t1;
    *m     = 1;
    return own;
}

/* Arc lengths from each curve's start to its n parameters at[k * n ..]:
** the mean at every one into target; long[0..1] the 1-based curve and
** parameter of the first length above SKIN_LONG_ARC (0 when none). -1
** when an object cannot be made. */
int skin_mean_lengths(nurbs_curve *curves, uint32_t count, const double *at, uint32_t n,
                      double *target, int *longest)
{
    std::vector<double> sum(n, 0.0);
    longest[0] = longest[1] = 0;
    int rc = 0;
    for (uint32_t k = 0; k < count && rc == 0; k++) {
        nurbs_curve *mem = &curves[k];
        curve_obj    obj{};
        if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem) != 0 || curve_open(&obj) != 0)
            return -1;
        double total = 0.0;
        rc           = curve_arclen_build(&obj, 3, &total);
        for (uint32_t j = 0; j < n && rc == 0; j++) {
            double t = std::fmin(std::fmax(at[(size_t)k * n + j], mem->t0), mem->t1), s = 0.0;
            rc       = curve_arclen_at(&obj, t, &s);
            sum[j] += s;
            if (s > SKIN_LONG_ARC && longest[0] == 0) {
                longest[0] = (int)k + 1;
                longest[1] = (int)j + 1;
            }
        }
        /* the object is made over the caller's record: it must not free it */
        obj.kind = CURVE_NURBS_REC;
        curve_close(&obj);
    }
    for (uint32_t j = 0; j < n; j++)
        target[j] = sum[j] / count;
    return rc == 0 ? 0 : -1;
}
} // namespace

void skin_orient_curves(pick_rec *sections, nurbs_curve *curves, uint32_t count)
{
    for (uint32_t k = 1; k < count; k++) {
        if (!nurbs_curve_is_reversed(&curves[0], &curves[k], tol_world))
            continue;
        nurbs_curve_reverse(&curves[k]);
        if (sections[k].joints)
            knot_reverse(sections[k].joints, (int)sections[k].members, 1);
    }
}

int skin_knot_table(const nurbs_curve *curves, uint32_t count, double **table, int *per_row)
{
    *table   = nullptr;
    *per_row = 0;
    std::vector<double> all;
    for (uint32_t k = 0; k < count; k++) {
        double *row = nullptr;
        int     n   = 0;
        if (knot_distinct(curves[k].knots, (int)(curves[k].n + curves[k].order), &row, &n) != 0)
            return -1;
        if (k > 0 && n != *per_row) {
            efree_any(row);
            return -1;
        }
        *per_row = n;
        all.insert(all.end(), row, row + n);
        efree_any(row);
    }
    if (count == 0 || *per_row < 2)
        return -1;
    *table = (double *)emalloc((uint32_t)(all.size() * sizeof(double)));
    if (!*table)
        return -1;
    std::copy(all.begin(), all.end(), *table);
    return 0;
}

int skin_knots_match(const pick_rec *sections, const nurbs_curve *curves, uint32_t count,
                     int has_params, const double *table, int per_row)
{
    std::vector<double> first((size_t)per_row), row((size_t)per_row);
    for (uint32_t k = 0; k < count; k++) {
        double        own[2];
        uint32_t      m = sections[k].members;
        const double *p = skin_params_of(&sections[k], &curves[k], has_params, own, &m);
        for (int j = 0; j < per_row; j++) {
            double   x = table[(size_t)k * per_row + j];
            uint32_t s = 1;
            while (s < m && x > p[s])
                s++;
            double w = p[s] - p[s - 1];
            if (!(w > 0))
                return 0;
            row[(size_t)j] = (s - 1) + (x - p[s - 1]) / w;
        }
        double last = row[(size_t)per_row - 1];
        if (!(last > 0))
            return 0;
        for (double &v : row)
            v /= last;
        if (k == 0)
            first = row;
        for (int j = 0; j < per_row; j++)
            if (std::fabs(row[(size_t)j] - first[(size_t)j]) > SKIN_MATCH_TOL)
                return 0;
    }
    return 1;
}

int skin_method_form(int knots, int params)
{
    uint32_t record = knots && params ? SKIN_F_BOTH : knots ? SKIN_F_KNOTS : SKIN_F_PARAMS;
    if (record != SKIN_F_BOTH && skin_align_choice == 2)
        skin_align_choice = 1;
    form_item list[] = {{record, nullptr, &skin_align_choice, 1}, {0, nullptr, nullptr, 0}};
    if (form_run(list, 1) == FORM_CANCELLED)
        return -1;
    if (skin_align_choice == 0)
        return SKIN_ALIGN_NONE;
    if (record == SKIN_F_BOTH)
        return skin_align_choice == 2 ? SKIN_ALIGN_SECTIONS : SKIN_ALIGN_KNOTS;
    return record == SKIN_F_KNOTS ? SKIN_ALIGN_KNOTS : SKIN_ALIGN_SECTIONS;
}

int skin_align_sections(pick_rec *sections, nurbs_curve *curves, uint32_t count, uint32_t m)
{
    uint32_t            n = m + 1;
    std::vector<double> at((size_t)count * n), target(n);
    for (uint32_t k = 0; k < count; k++)
        std::copy(sections[k].joints, sections[k].joints + n, at.begin() + (ptrdiff_t)k * n);
    int longest[2];
    if (skin_mean_lengths(curves, count, at.data(), n, target.data(), longest) != 0)
        return -1;
    target[0] = 0.0;
    return netsurf_align_family(n, count, curves, target.data(), at.data());
}

int skin_align_knots(nurbs_curve *curves, uint32_t count, double *table, int per_row)
{
    uint32_t            n = (uint32_t)per_row;
    std::vector<double> target(n);
    int                 longest[2];
    if (skin_mean_lengths(curves, count, table, n, target.data(), longest) != 0)
        return -1;
    if (longest[0])
        msg_error(0, SKIN_LONG_CURVE, longest[0], longest[1]);
    target[0] = 0.0;
    return netsurf_align_family(n, count, curves, target.data(), table);
}

int nurbs_surf_skin(pick_rec *sections, nurbs_curve *curves, uint32_t count, uint32_t has_params,
                    uint32_t, uint32_t m, uint32_t mode)
{
    msg_prompt(SKIN_PROMPT);
    if (m <= 1)
        has_params = 0;
    /* section parameters only when every record has m sections */
    for (uint32_t k = 0; k < count && has_params; k++)
        if (!sections[k].joints || sections[k].members != m)
            has_params = 0;
    skin_orient_curves(sections, curves, count);
    double *table   = nullptr;
    int     per_row = 0;
    int     knots   = skin_knot_table(curves, count, &table, &per_row) == 0;
    int     lined   = knots && skin_knots_match(sections, curves, count, (int)has_params, table,
                                                per_row);
    int     align   = lined && !has_params ? SKIN_ALIGN_KNOTS : SKIN_ALIGN_NONE;
    int     build   = 1;
    if ((knots && !lined) || has_params) {
        align = skin_method_form(knots, (int)has_params);
        build = align >= 0;
    }
    if (build) {
        /* a failed alignment leaves the curves' shapes: the fitting goes on */
        if (align == SKIN_ALIGN_SECTIONS && has_params)
            (void)skin_align_sections(sections, curves, count, m);
        else if (align == SKIN_ALIGN_KNOTS && knots)
            (void)skin_align_knots(curves, count, table, per_row);
        for (uint32_t k = 0; k < count; k++)
            (void)nurbs_remove_knots(&curves[k], 0);
        if (count == 2) {
            ruled_store(curves);
        } else {
            nurbs_surf s;
            nurbs_surf_init(&s);
            int rc = skin_curves(curves, count, nullptr, 0, &s, nullptr, SKIN_REMOVE_KNOTS, mode);
            if (rc == 0) {
                nurbs_surf_set_disp_counts(&s);
                nurbs_surf_store(&s, 1, nullptr, nullptr);
                nurbs_surf_free(&s);
            } else if (rc == SKIN_WEIGHTS_DIP) {
                msg_error(0, SKIN_WEIGHTS);
            }
        }
    }
    efree_any(table);
    /* the records keep what the steps made of their curves, for the caller to free */
    for (uint32_t k = 0; k < count; k++)
        sections[k].curve = curves[k];
    return 0;
}
