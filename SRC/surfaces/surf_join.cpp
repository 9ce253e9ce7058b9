/*
** surf_join.cpp -- two surfaces joined along an edge of each.
**
** Both are first brought onto one structure along their joint edges and
** onto one order across them; the result runs across the joint in u: the
** first surface's lines in front, turned so that its joint edge comes
** last, then the second's lines after its joint line, which the first's
** edge line stands for. The joint value stays order - 1 times in the u
** knots (a C0 joint) until the removal takes out what the shape allows.
** With tangency asked on the join form, the second surface is first made
** tangent to the first along the joint; the form's values live here, as
** every caller of the joins reads them.
*/
#include "surfaces/surf_join.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "curves/knot_util.h"
#include "curves/n_compat.h"
#include "curves/n_edge.h"
#include "curves/n_surf_rem.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/tmatch.h"

join_form_vals join_form = {255, 255, 255, ""};

static uint32_t join_byte(uint8_t b)
{
    return b == 255 ? 0u : b;
}

int join_tangency_options(join_tangency *out)
{
    out->both   = join_byte(join_form.both) != 0;
    out->method = join_byte(join_form.method) != 0 ? 0u : 1u;
    char text[JOIN_ANGLE_TEXT + 1];
    memcpy(text, join_form.angle, JOIN_ANGLE_TEXT);
    text[JOIN_ANGLE_TEXT] = '\0';   /* no more than the field holds is read */
    double a = std::strtod(text, nullptr);
    out->angle = std::isfinite(a) ? std::fabs(a) * rad_per_deg : 0.0;
    return join_form.tangency == 1;
}

/* A surface seen across its joint edge: a the index across, b along. */
struct join_side {
    nurbs_surf *s;
    uint32_t    mask;
    int         in_u;      /* the joint is a u edge: the surface is crossed in u */
    int         at_min;    /* the joint is the u min or v min edge */
    uint32_t    across;    /* points across the joint */
    uint32_t    along;     /* points along it */
};

static int join_side_of(nurbs_surf *s, uint32_t mask, join_side *out)
{
    if (mask != 1 && mask != 2 && mask != 4 && mask != 8)
        return -1;
    out->s      = s;
    out->mask   = mask;
    out->in_u   = mask == 1 || mask == 2;
    out->at_min = mask == 1 || mask == 4;
    out->across = out->in_u ? s->n_u : s->n_v;
    out->along  = out->in_u ? s->n_v : s->n_u;
    return 0;
}

static const nurbs_cp *join_point(const join_side *j, uint32_t a, uint32_t b)
{
    const nurbs_surf *s = j->s;
    return j->in_u ? &s->net[(size_t)b * s->n_u + a] : &s->net[(size_t)a * s->n_u + b];
}

/* The second surface's weights scaled by the mean ratio of the joint
** weights: its shape stays, its joint weights come near the first's. */
static void nurbs_surf_join_weights(const join_side *j1, const join_side *j2)
{
    uint32_t last1 = j1->at_min ? 0 : j1->across - 1, last2 = j2->at_min ? 0 : j2->across - 1;
    double   sum = 0.0;
    uint32_t n   = std::min(j1->along, j2->along);
    for (uint32_t b = 0; b < n; b++)
        sum += join_point(j1, last1, b)->w / join_point(j2, last2, b)->w;
    if (n == 0)
        return;
    double      f     = sum / n;
    nurbs_surf *s     = j2->s;
    int         homog = s->state & NURBS_HOMOGENEOUS;
    for (size_t i = 0; i < (size_t)s->n_u * s->n_v; i++) {
        s->net[i].w *= f;
        if (homog) {
            s->net[i].x *= f;
            s->net[i].y *= f;
            s->net[i].z *= f;
        }
    }
}

static void nurbs_surf_join_nets(const join_side *j1, const join_side *j2, nurbs_surf *out)
{
    uint32_t c1 = j1->across, c2 = j2->across;
    for (uint32_t b = 0; b < out->n_v; b++) {
        nurbs_cp *row = out->net + (size_t)b * out->n_u;
        for (uint32_t c = 0; c < c1; c++)
            row[c] = *join_point(j1, j1->at_min ? c1 - 1 - c : c, b);
        for (uint32_t m = 0; m + 1 < c2; m++)
            row[c1 + m] = *join_point(j2, j2->at_min ? m + 1 : c2 - 2 - m, b);
    }
}

static void join_dir_knots(const join_side *j, double **knots, uint32_t *order)
{
    nurbs_surf *s = j->s;
    *knots        = j->in_u ? s->knots_u : s->knots_v;
    *order        = j->in_u ? s->order_u : s->order_v;
}

static int nurbs_surf_join_knots(const join_side *j1, const join_side *j2, nurbs_surf *out,
                                 int mode, double *joint)
{
    nurbs_surf *s1 = j1->s, *s2 = j2->s;
    double      r = 1.0;
    if (mode & SURF_JOIN_SCALE) {
        uint32_t e1 = 0, e2 = 0;
        double   m1 = 0.0, m2 = 0.0;
        nurbs_edge_code(j1->mask, &e1);
        nurbs_edge_code(j2->mask, &e2);
        if (nurbs_surf_edge_cross_mean(s1, (int)e1, &m1) == 0 &&
            nurbs_surf_edge_cross_mean(s2, (int)e2, &m2) == 0 && m1 > 0.0 && m2 > 0.0)
            r = m2 / m1;
    }
    const double *range1 = j1->in_u ? s1->u_range : s1->v_range;
    const double *range2 = j2->in_u ? s2->u_range : s2->v_range;
    double        e1 = range1[1], L2 = range2[1] - range2[0];
    if (nurbs_surf_reparam(s2, j2->in_u ? 0 : 1, e1, e1 + L2 * r) != 0)
        return -1;
    double  *k1, *k2;
    uint32_t o1, o2;
    join_dir_knots(j1, &k1, &o1);
    join_dir_knots(j2, &k2, &o2);
    if (o1 != o2)
        return -1;
    uint32_t k = o1, c1 = j1->across, c2 = j2->across;
    /* mirrored as copies: the inputs' knots stay those of their nets */
    std::vector<double> m1(k1, k1 + k + c1), m2(k2, k2 + k + c2);
    if (j1->at_min)
        knot_reverse(m1.data(), (int)c1, (int)k);
    if (!j2->at_min)
        knot_reverse(m2.data(), (int)c2, (int)k);
    memcpy(out->knots_u, m1.data(), ((size_t)k + c1 - 1) * sizeof(double));
    memcpy(out->knots_u + k + c1 - 1, m2.data() + k, (size_t)c2 * sizeof(double));
    memcpy(out->knots_v, j1->in_u ? s1->knots_v : s1->knots_u,
           ((size_t)out->order_v + out->n_v) * sizeof(double));
    out->u_range[0] = out->knots_u[out->order_u - 1];
    out->u_range[1] = out->knots_u[out->n_u];
    out->v_range[0] = out->knots_v[out->order_v - 1];
    out->v_range[1] = out->knots_v[out->n_v];
    out->flags      = (uint16_t)(s1->flags | ((s1->flags | s2->flags) & NURBS_RATIONAL));
    out->attr_w[0]  = s1->attr_w[0];
    out->attr_w[1]  = s1->attr_w[1];
    out->attr_w[2]  = s1->attr_w[2];
    out->attr_d[0]  = s1->attr_d[0];
    out->attr_d[1]  = 0;
    out->state      = 0;
    uint16_t a1 = j1->in_u ? s1->u_lines : s1->v_lines, a2 = j2->in_u ? s2->u_lines : s2->v_lines;
    uint16_t b1 = j1->in_u ? s1->v_lines : s1->u_lines, b2 = j2->in_u ? s2->v_lines : s2->u_lines;
    out->u_lines = (uint16_t)(a2 ? a1 + a2 - 1 : a1);
    out->v_lines = std::max(b1, b2);
    *joint       = e1;
    return 0;
}

/* The orientation word read through the first surface's joint edge. */
static uint16_t join_orientation(uint16_t w, uint32_t mask)
{
    auto swap23 = [](uint16_t x) {
        return (uint16_t)((x & ~12u) | ((x & 4u) << 1) | ((x & 8u) >> 1));
    };
    switch (mask) {
    case 1: return (uint16_t)(w ^ 5);
    case 8: return swap23((uint16_t)(w ^ 3));
    case 4: return swap23((uint16_t)(w ^ 10));
    default: return w;
    }
}

int nurbs_surf_join(nurbs_surf *pair, const uint32_t *masks, nurbs_surf *out, int mode)
{
    join_side j1, j2;
    nurbs_surf_init(out);
    if (join_side_of(&pair[0], masks[0], &j1) != 0 || join_side_of(&pair[1], masks[1], &j2) != 0)
        return -1;
    uint32_t codes[2] = {0, 0};
    nurbs_edge_code(masks[0], &codes[0]);
    nurbs_edge_code(masks[1], &codes[1]);
    /* with tangency asked on the join form, the second surface is first
    ** made tangent to the first (both changed when the form says so) */
    join_tangency t;
    if (join_tangency_options(&t)) {
        static const int32_t two[2] = {0, 1};   /* two surfaces, never one matched to itself */
        if (nurbs_surf_make_tangent(0, pair, codes, t.both, t.method, t.angle, two) != 0)
            return -1;
    }
    /* the direction along each joint edge is matched */
    if (nurbs_surf_match_edges(&pair[0], j1.in_u ? 1 : 0, &pair[1], j2.in_u ? 1 : 0, codes) != 0)
        return -1;
    if ((pair[0].flags | pair[1].flags) & NURBS_RATIONAL) {
        (void)join_side_of(&pair[0], masks[0], &j1);
        (void)join_side_of(&pair[1], masks[1], &j2);
        nurbs_surf_join_weights(&j1, &j2);
    }
    if (nurbs_surf_match_orders(&pair[0], &pair[1], j1.in_u ? 0 : 1, j2.in_u ? 0 : 1) != 0)
        return -1;
    (void)join_side_of(&pair[0], masks[0], &j1);
    (void)join_side_of(&pair[1], masks[1], &j2);
    uint32_t ka = j1.in_u ? pair[0].order_v : pair[0].order_u;
    uint32_t kb = j2.in_u ? pair[1].order_v : pair[1].order_u;
    /* the match leaves both edges on one structure; nothing is read past
    ** either net when it could not */
    if (j1.along != j2.along || ka != kb || (pair[0].state & NURBS_HOMOGENEOUS) !=
                                                 (pair[1].state & NURBS_HOMOGENEOUS))
        return -1;
    nurbs_surf r;
    nurbs_surf_init(&r);
    r.order_u = j1.in_u ? pair[0].order_u : pair[0].order_v;
    r.order_v = ka;
    r.n_u     = j1.across + j2.across - 1;
    r.n_v     = j1.along;
    nurbs_surf_alloc(&r, r.n_u, r.n_v, r.order_u, r.order_v);
    nurbs_surf_join_nets(&j1, &j2, &r);
    double joint = 0.0;
    if (nurbs_surf_join_knots(&j1, &j2, &r, mode, &joint) != 0) {
        nurbs_surf_free(&r);
        return -1;
    }
    r.state = pair[0].state & NURBS_HOMOGENEOUS;
    uint32_t removed = 0;
    (void)nurbs_surf_remove_knot(&r, joint, 0, 0, &removed);
    r.attr_w[2] = join_orientation(r.attr_w[2], masks[0]);
    *out        = r;
    return 0;
}
