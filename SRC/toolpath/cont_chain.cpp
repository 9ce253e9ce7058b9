/*
** cont_chain.cpp -- the chain cut: the tool follows one chain once, its
** centre on the chain, beside it at its radius, or touching it along the
** path normal, at the chain's own heights, with the stream's leads and the
** chain cut's ramp entry.
*/
#include <cfloat>
#include <cmath>

#include "framework/cur.h"
#include "framework/form.h"
#include "kernel/chain.h"
#include "toolpath/c2d.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tp.h"

int8_t cont_toolpos;
int8_t cont_walk_side;
cont_ramp_rec cont_chain_ramp_rec;

static tool_rec chain_tool;

/* The tool placed touching the point along m: only the normal position
** keeps the stock (the only position whose stock field is offered). */
static void tool_place(vec3 *out, const vec3 *m, double stock)
{
    out->x += m->x * stock;
    out->y += m->y * stock;
    out->z += m->z * stock;
}

static int axis_cross(vec3 *n, const vec3 *t)
{
    vec3 a;
    mfile_tool_axis(&a);
    tool_axis_set(&a, nullptr);
    v3_cross(n, &a, t);
    double l = v3_len(n);
    if (l < 1e-8)
        return -1;
    v3_scale(n, 1.0 / l);
    return 0;
}

int cont_tool_normal_pos(vec3 *out, const vec3 *p, const vec3 *t)
{
    *out = *p;
    vec3 n, m;
    if (axis_cross(&n, t) != 0)
        return -1;
    v3_cross(&m, t, &n);
    if (!v3_unit(&m))
        return -1;
    tool_place(out, &m, cut_text_value(cut_params.dim4));
    return 0;
}

int cont_tool_side_pos(vec3 *out, const vec3 *p, const vec3 *t, double sign)
{
    *out = *p;
    vec3 n, m;
    if (axis_cross(&n, t) != 0)
        return -1;
    v3_scale(&n, sign * cut_text_value(cut_params.radius));
    v3_cross(&m, t, &n);
    if (!v3_unit(&m))
        return -1;
    *out = {p->x + n.x, p->y + n.y, p->z + n.z};
    return 0;
}

int cont_tool_right_pos(vec3 *out, const vec3 *p, const vec3 *t) { return cont_tool_side_pos(out, p, t, -1.0); }
int cont_tool_left_pos(vec3 *out, const vec3 *p, const vec3 *t) { return cont_tool_side_pos(out, p, t, 1.0); }

/* A ramp value by its unit kind: 1 the tool size, 2 the step-over, as
** the stream's own ramp values take it. */
static double ramp_value(const char *text, uint8_t kind)
{
    return cut_text_value(text) * fld_unit_factor(kind, nc_stepover);
}

double cont_ramp_value_a(const cont_ramp_rec *r) { return ramp_value(r->v1, r->v1_kind); }
double cont_ramp_value_b(const cont_ramp_rec *r) { return ramp_value(r->v2, r->v2_kind); }

static const int toolpos_side[4] = {0, 0, 1, 2};

void cont_chain_ramp(tp_stream *s, const vec3 *start_tan)
{
    const cont_ramp_rec *r = &cont_chain_ramp_rec;
    vec3 t{start_tan->x, start_tan->y, 0};
    vec3 d{-t.y, t.x, 0};
    if (r->sub_kind == 1) {
        d = {1, 0, 0};
    } else if (!v3_unit(&d))
        d = {1, 0, 0};
    double a = cut_text_value(r->angle) * M_PI / 180.0;
    int pos = cont_toolpos < 0 || cont_toolpos > 3 ? 0 : cont_toolpos;
    int side = toolpos_side[pos];
    int flag = r->flag == 255 ? 0 : r->flag;
    int f = 0;
    double adj;
    if (flag == 0 && (pos == 2 || (pos <= 1 && cont_walk_side == 1))) {
        f = 1;
        adj = cont_ramp_angle_adjust(r->type, a, 0, side);
    } else
        adj = cont_ramp_angle_adjust(r->type, a, 1, side);
    vec3 dir;
    cont_rotate_z(&dir, &d, adj);
    tp_ramp_set(r->type, r->sub_kind == 255 ? 0 : r->sub_kind, cont_ramp_value_a(r), cont_ramp_value_b(r), a,
                (uint8_t)flag, s);
    vec3 origin{0, 0, 0};
    tp_ramp_set_geom(&dir, &origin, (uint32_t)f, s);
}

int cont_chain_cut(const tool_rec *tool, int chain, double offset)
{
    int mode;
    cur_get_mode(&mode);
    cur_set_mode(4);
    c2d_pos_fn pos = nullptr;
    switch (cont_toolpos) {
    case 1: pos = cont_tool_normal_pos; break;
    case 2: pos = cont_tool_right_pos; break;
    case 3: pos = cont_tool_left_pos; break;
    default: break;
    }
    if (pos && tool)
        chain_tool = *tool;
    tp_stream *s = tp_open_default(4, nullptr);
    if (!s) {
        cur_set_mode(mode);
        return -1;
    }
    tp_setup_from_params(s, 1);
    if (!cut_text_empty(cut_params.ref_height))
        tp_set_ref_height(s, cut_text_value(cut_params.ref_height));
    vec3 p, t;
    chain_end_pt_dir(&p, &t, (uint32_t)chain, 0);
    if (cont_chain_ramp_rec.type != 0 && cont_chain_ramp_rec.type != 255)
        cont_chain_ramp(s, &t);
    int walked = c2d_walk_chain(s, (uint32_t)chain, nullptr, offset, pos, cont_walk_side == 1 ? 2 : 1, nullptr, 1);
    /* the stream closes short only when it holds no pass: nothing was written */
    int rc = tp_close(s);
    cur_set_mode(mode);
    if (walked == 1)
        return CONT_STOPPED;
    if (walked < 0)
        return -1;
    return rc < 0 ? CONT_EMPTY : 0;
}
