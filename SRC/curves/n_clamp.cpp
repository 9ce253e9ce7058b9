/*
** n_clamp.cpp -- clamping curves and surfaces to their range and the knot
** order check.
**
** Invariants:
**  1. Clamping never moves the curve: only points whose basis vanishes on
**     the domain are dropped; the range in use is not cut.
**  2. Every row of a surface direction clamps alike, so the rows share the
**     new knot vector; Esc leaves the surface as it was.
*/
#include "curves/n_clamp.h"

#include "curves/n_join.h"

#include <algorithm>
#include <cstring>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"

int knot_check_sort(double *knots, int k, int total, int dir, const double *range)
{
    (void)range;
    int n = total - k;
    for (int i = k - 1; i < n; i++) {
        if (knots[i + 1] < knots[i]) {
            msg_error_text(0, "%s", msg_get(dir == 0 ? 1149 : 1150));
            std::sort(knots, knots + total);
            return 1;
        }
    }
    return 0;
}

/* Knots below t (or above it, at the end) and those equal to it. */
static void nurbs_end_counts(const nurbs_curve *c, double t, int end, int *outside, int *equal)
{
    int o = 0, e = 0;
    int nk = (int)(c->order + c->n);
    for (int i = 0; i < nk; i++) {
        double x = c->knots[i];
        if (x == t)
            e++;
        else if (end ? x > t : x < t)
            o++;
    }
    *outside = o;
    *equal = e;
}

/* One end of the curve's own domain (knot k - 1, knot n): copies of its
** knot beyond the order carry points whose basis vanishes on the domain,
** and those are dropped. The range in use plays no part (a trimmed curve
** stays whole), and an end held fewer than k times is left as it is:
** pinning its outer knots would move the curve. 1 when points were
** dropped. */
static int nurbs_clamp_end(nurbs_curve *c, int end)
{
    int k = (int)c->order, n = (int)c->n;
    double t = end ? c->knots[n] : c->knots[k - 1];
    int out = 0, eq = 0;
    nurbs_end_counts(c, t, end, &out, &eq);
    int drop = eq - k;
    if (out > 0 || drop <= 0 || drop >= n)
        return 0;
    if (!end) {
        std::memmove(c->knots, c->knots + drop, sizeof(double) * (c->order + c->n - (uint32_t)drop));
        std::memmove(c->cps, c->cps + drop, sizeof(nurbs_cp) * (c->n - (uint32_t)drop));
    }
    c->n -= (uint32_t)drop;
    return 1;
}

int nurbs_curve_clamp(nurbs_curve *c)
{
    int a = nurbs_clamp_end(c, 0);
    int b = nurbs_clamp_end(c, 1);
    return a || b;
}

/* A curve with its own copies of the pair's knots and one polygon. */
static void nurbs_pair_part(const nurbs_curve_pair *p, const nurbs_cp *cps, nurbs_curve *out)
{
    nurbs_curve view;
    nurbs_curve_init(&view);
    view.order = p->order;
    view.n = p->n;
    view.t0 = p->t0;
    view.t1 = p->t1;
    view.flags = p->flags;
    std::memcpy(view.attr_w, p->attr_w, sizeof view.attr_w);
    std::memcpy(view.attr_d, p->attr_d, sizeof view.attr_d);
    view.state = p->state;
    view.knots = p->knots;
    view.cps = (nurbs_cp *)cps;
    nurbs_curve_copy(out, &view);
}

int nurbs_curve_pair_clamp(nurbs_curve_pair *pair)
{
    nurbs_curve a, b;
    nurbs_pair_part(pair, pair->cps, &a);
    nurbs_pair_part(pair, pair->cps2, &b);
    int ra = nurbs_curve_clamp(&a);
    nurbs_curve_clamp(&b);
    if (ra)
        nurbs_curve_pair_set(pair, &a, &b, 1);
    nurbs_curve_free(&a);
    nurbs_curve_free(&b);
    return ra;
}

int nurbs_surf_clamp_dir(nurbs_surf *s, int dir)
{
    uint32_t &n = dir == 0 ? s->n_u : s->n_v;
    uint32_t order = dir == 0 ? s->order_u : s->order_v;
    double *&knots = dir == 0 ? s->knots_u : s->knots_v;
    knot_check_sort(knots, (int)order, (int)(order + n), dir, nullptr);
    uint32_t lines = dir == 0 ? s->n_v : s->n_u;
    nurbs_surf out = *s;
    out.net = nullptr;
    double *new_knots = nullptr;
    for (uint32_t i = 0; i < lines; i++) {
        if (check_abort()) {
            efree_any(out.net);
            efree_any(new_knots);
            return 1;
        }
        nurbs_curve c;
        if (nurbs_surf_row_curve(s, i, dir, &c) != 0)
            break;
        int changed = nurbs_curve_clamp(&c);
        if (i == 0) {
            if (!changed) {
                nurbs_curve_free(&c);
                return 0;
            }
            (dir == 0 ? out.n_u : out.n_v) = c.n;
            out.net = (nurbs_cp *)emalloc((uint32_t)(sizeof(nurbs_cp) * c.n * lines));
        }
        if (dir == 0)
            nurbs_surf_put_row(&out, i, &c);
        else
            nurbs_surf_put_col(&out, i, &c);
        if (i == lines - 1) {
            new_knots = (double *)emalloc((uint32_t)(sizeof(double) * (c.n + c.order)));
            std::memcpy(new_knots, c.knots, sizeof(double) * (c.n + c.order));
        }
        nurbs_curve_free(&c);
    }
    if (!new_knots) {
        efree_any(out.net);
        return 0;
    }
    efree_any(s->net);
    efree_any(knots);
    s->net = out.net;
    knots = new_knots;
    n = dir == 0 ? out.n_u : out.n_v;
    if (dir == 0)
        knot_check_sort(knots, (int)order, (int)(order + n), dir, nullptr);
    return 0;
}

int nurbs_surf_clamp(nurbs_surf *s)
{
    if (nurbs_surf_clamp_dir(s, 0) != 0)
        return 1;
    return nurbs_surf_clamp_dir(s, 1);
}
