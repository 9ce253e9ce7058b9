/*
** units.cpp -- the inch/metric switch over the tolerance block.
**
** Invariant: the derived squares of the tolerance block are recomputed from
** their bases after every switch, never scaled on their own, so they stay
** exact squares however often the units change.
*/
#include "framework/units.h"

#include "framework/cfg.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "exchange/dde.h"
#include "framework/stat.h"

static int units_metric;    /* 0 inch, 1 metric */
static void (*units_followers[16])(double factor);
static int units_nfollowers;

void units_follow_add(void (*fn)(double factor))
{
    for (int i = 0; i < units_nfollowers; i++)
        if (units_followers[i] == fn)
            return;
    if (units_nfollowers < (int)(sizeof units_followers / sizeof units_followers[0]))
        units_followers[units_nfollowers++] = fn;
}

int units_is_metric() { return units_metric; }

/* Going back to inch divides rather than multiplying by a rounded
** reciprocal, so a round trip restores every value to the last bit or so. */
static double units_apply(double v, bool metric)
{
    return metric ? v * UNITS_MM_PER_INCH : v / UNITS_MM_PER_INCH;
}

static void units_scale(bool metric, int rescale)
{
    double *d[] = {&tol_world, &tol_1e4, &tol_2e5, &tol_1e6, &ssi_tol,
                   &surf_max_step, &tol_1e2, &tol_1e1, &surf_param_tol};
    for (double *v : d)
        *v = units_apply(*v, metric);
    float *s[] = {&tol_f_1e4, &tol_f_2e5, &chain_tol};
    for (float *v : s)
        *v = (float)units_apply(*v, metric);
    if (rescale) {
        cfg_rec *c = cfg_settings();
        stat_set_scale(units_apply(stat_get_scale(), metric));
        if (metric)
            prn_settings_to_mm();
        else
            prn_settings_to_inch();
        for (float &a : c->arrow_size)
            a = (float)units_apply(a, metric);
        c->screen_w = units_apply(c->screen_w, metric);
        c->screen_h = units_apply(c->screen_h, metric);
        cfg_apply_screen_size();
        /* After the pixel densities: the views rebuild their projections
        ** from the new zoom and the new density together, so the picture
        ** keeps its size (a fit taken on a projection built from the new
        ** zoom and the old density came out 25.4 times off). */
        view_units_scale(metric ? UNITS_MM_PER_INCH : 1.0 / UNITS_MM_PER_INCH);
        for (int i = 0; i < units_nfollowers; i++)
            units_followers[i](metric ? UNITS_MM_PER_INCH : 1.0 / UNITS_MM_PER_INCH);
    }
    tol_2e5_sq = tol_2e5 * tol_2e5;
    tol_f_2e5_sq = tol_f_2e5 * tol_f_2e5;
    tol_1e6_sq = tol_1e6 * tol_1e6;
    ssi_tol_set(ssi_tol);
}

void units_set_metric(int rescale)
{
    if (units_metric == 1)
        return;
    units_scale(true, rescale);
    units_metric = 1;
}

void units_set_inch(int rescale)
{
    if (units_metric == 0)
        return;
    units_scale(false, rescale);
    units_metric = 0;
}
