/*
** dxf_ent.cpp -- DXF layers, colours, coordinate systems and the simple
** entities: points, lines, arcs and circles, 3-D faces, ellipses.
**
** 1. Layers become levels: the first definition of a name wins and takes
**    the first level that is neither named, hidden nor locked. Names are
**    looked up through a hash, first definition kept, in any case; level
**    names that the cut to 29 characters would make alike are told apart.
** 2. An entity is placed by making its colour and level the current ones
**    before it is created; dxf_read puts the user's back at the end.
** 3. LINE, POINT, 3DFACE and ELLIPSE lie in world (block) coordinates;
**    ARC, CIRCLE and 2-D polylines in the object coordinate system of
**    their extrusion.
** 4. A value that is no finite number refuses its entity; an arc radius of
**    1e-8 or less is refused; a zero-length line is skipped (one prompt
**    for the whole file).
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "construct/arc_spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "exchange/conic.h"
#include "exchange/dxf_int.h"
#include "framework/stat.h"

/* ---- matrices ---- */

void dxf_mx_identity(dxf_matrix *a)
{
    std::memset(a, 0, sizeof *a);
    for (int i = 0; i < 4; i++)
        a->m[i][i] = 1.0;
}

void dxf_mx_point(vec3 *out, const dxf_matrix *a, const vec3 *p)
{
    const double (*m)[4] = a->m;
    vec3 r = {m[0][0] * p->x + m[0][1] * p->y + m[0][2] * p->z + m[0][3],
              m[1][0] * p->x + m[1][1] * p->y + m[1][2] * p->z + m[1][3],
              m[2][0] * p->x + m[2][1] * p->y + m[2][2] * p->z + m[2][3]};
    *out = r;
}

void dxf_mx_dir(vec3 *out, const dxf_matrix *a, const vec3 *d)
{
    const double (*m)[4] = a->m;
    vec3 r = {m[0][0] * d->x + m[0][1] * d->y + m[0][2] * d->z,
              m[1][0] * d->x + m[1][1] * d->y + m[1][2] * d->z,
              m[2][0] * d->x + m[2][1] * d->y + m[2][2] * d->z};
    *out = r;
}

void dxf_mx_mul(dxf_matrix *out, const dxf_matrix *a, const dxf_matrix *b)
{
    dxf_matrix r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += a->m[i][k] * b->m[k][j];
            r.m[i][j] = s;
        }
    *out = r;
}

int dxf_unit_scaled(vec3 *v)
{
    /* by the largest part first: the squares of (1e200, 1e200, 1e200) or
       of (1e-200, 0, 0) would overflow or vanish */
    double big = std::max({std::fabs(v->x), std::fabs(v->y), std::fabs(v->z)});
    if (!(big > 0) || !std::isfinite(big))
        return -1;
    vec3 u = {v->x / big, v->y / big, v->z / big};
    double l = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    *v = {u.x / l, u.y / l, u.z / l};
    return 0;
}

void dxf_ocs_matrix(dxf_matrix *out, const vec3 *n_in)
{
    dxf_mx_identity(out);
    vec3 nu = *n_in, *n = &nu;
    if (dxf_unit_scaled(n) != 0)
        return;
    vec3 ax, ay;
    v3_arbitrary_axis(&ax, n);
    v3_cross(&ay, n, &ax);
    v3_unit(&ay);
    const vec3 *col[3] = {&ax, &ay, n};
    for (int j = 0; j < 3; j++) {
        out->m[0][j] = col[j]->x;
        out->m[1][j] = col[j]->y;
        out->m[2][j] = col[j]->z;
    }
}

/* ---- colours and layers ---- */

int dxf_colour_in(int32_t c)
{
    static const uint8_t t[16] = {15, 12, 14, 10, 11, 9, 13, 15, 8, 12, 14, 10, 11, 9, 13, 15};
    uint32_t a = c < 0 ? 0u - (uint32_t)c : (uint32_t)c;
    return t[a & 15];
}

struct dxf_layer {
    uint32_t level;
    uint32_t colour;
};
/* Layer names are one name in any case, as the drawing programs take them:
** the key is the name in capitals. */
static std::unordered_map<std::string, dxf_layer> dxf_layers;
static std::unordered_set<std::string> dxf_level_names;     /* given by this import */

static std::string dxf_layer_key(const char *name)
{
    std::string k(name);
    for (char &c : k)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return k;
}

/* The first 29 characters of a layer name; when that cut makes the name of
** a level this import already named, its end becomes ~2, ~3 ... so that
** every layer keeps a name of its own. */
static void dxf_level_name(char *out, size_t size, const char *name)
{
    std::snprintf(out, size, "%s", name);
    for (int n = 2; !dxf_level_names.insert(dxf_layer_key(out)).second && n < 1000; n++) {
        char tail[8];
        int t = std::snprintf(tail, sizeof tail, "~%d", n);
        size_t keep = std::min(std::strlen(name), size - 1 - (size_t)t);
        std::snprintf(out, size, "%.*s%s", (int)keep, name, tail);
    }
}

void dxf_layer_add(const char *name, int32_t colour)
{
    std::string key = dxf_layer_key(name);
    if (dxf_layers.count(key))
        return;
    uint32_t level = 0;
    for (uint32_t l = 0; l < 256; l++)
        if (level_flags[l] == 0) {
            level = l;
            break;
        }
    if (!(level_flags[level] & LVL_NAMED)) {
        char lname[30];
        dxf_level_name(lname, sizeof lname, name);
        lvl_name_add((int)level, lname);
    }
    dxf_layers.emplace(std::move(key), dxf_layer{level, (uint32_t)dxf_colour_in(colour)});
}

void dxf_layer_find(const char *name, uint32_t *level, uint32_t *colour)
{
    auto it = dxf_layers.find(dxf_layer_key(name));
    if (it == dxf_layers.end()) {
        *level = 0;
        *colour = 15;
        return;
    }
    *level = it->second.level;
    *colour = it->second.colour;
}

void dxf_layers_free()
{
    dxf_layers.clear();
    dxf_layers.rehash(0);
    dxf_level_names.clear();
    dxf_level_names.rehash(0);
}

/* ---- attributes ---- */

void dxf_attr_init(dxf_ent_attr *e)
{
    e->a.layer[0] = 0;
    e->a.colour = -1;
    e->has_layer = 0;
    e->has_colour = 0;
    e->paper = 0;
}

int dxf_attr_group(dxf_ent_attr *e, int code)
{
    if (code == 8) {
        std::snprintf(e->a.layer, sizeof e->a.layer, "%s", dxf_string());
        e->has_layer = 1;
        return 1;
    }
    if (code == 62) {
        e->a.colour = dxf_int();
        e->has_colour = 1;
        return 1;
    }
    if (code == 67) {
        e->paper = dxf_int() == 1;
        return 1;
    }
    return 0;
}

int dxf_paper_space(const dxf_ent_attr *e)
{
    if (!e->paper)
        return 0;
    dxf_paper_left();
    return 1;
}

void dxf_attr_resolve(dxf_attrs *out, const dxf_attrs *inh, const dxf_ent_attr *e)
{
    /* no group 8 is layer "0", the layer a block's entities take from their insert */
    std::snprintf(out->layer, sizeof out->layer, "%s", e->has_layer ? e->a.layer : "0");
    if (inh && std::strcmp(out->layer, "0") == 0)
        std::memcpy(out->layer, inh->layer, sizeof out->layer);
    uint32_t level, colour;
    if (inh && e->has_colour && e->a.colour == 0) {
        out->colour = inh->colour;
    } else if (!e->has_colour) {
        dxf_layer_find(out->layer, &level, &colour);
        out->colour = (int32_t)colour;
    } else {
        out->colour = dxf_colour_in(e->a.colour);
    }
}

void dxf_attr_level(const dxf_attrs *resolved)
{
    uint32_t level, colour;
    dxf_layer_find(resolved->layer, &level, &colour);
    stat_put_level((int)level);
    stat_put_color(resolved->colour);
}

void dxf_place(const dxf_ctx *ctx, const dxf_ent_attr *e, int block_rule)
{
    if (ctx->inh || block_rule) {
        dxf_attrs r;
        dxf_attr_resolve(&r, ctx->inh, e);
        dxf_attr_level(&r);
        return;
    }
    uint32_t level, colour;
    if (e->has_layer) {
        dxf_layer_find(e->a.layer, &level, &colour);
        stat_put_level((int)level);
        if (!e->has_colour)
            stat_put_color((int)colour);
    }
    if (e->has_colour)
        stat_put_color(dxf_colour_in(e->a.colour));
}

/* ---- storing ---- */

uint32_t dxf_show(uint32_t offset)
{
    return (uint32_t)ent_show(offset);
}

/* The store end moved: a record was written. */
static int dxf_stored(uint32_t before)
{
    return db_end() != before;
}

void dxf_store_point(const vec3 *p)
{
    uint32_t before = db_end();
    ent_new_point(p);
    if (dxf_stored(before))
        dxf_made(DXF_M_POINT);
}

void dxf_store_line(const vec3 *p0, const vec3 *p1, int report_zero)
{
    if (v3_dist(p0, p1) < 1e-8) {
        if (report_zero)
            dxf_problem(DXF_MSG_ZERO);
        return;
    }
    uint32_t before = db_end();
    ent_new_line(p0, p1);
    if (dxf_stored(before))
        dxf_made(DXF_M_LINE);
}

/* An arc in block coordinates that a non-uniform scale maps: a spline of
** it, its nodes mapped, the arc kept deleted. */
static void dxf_arc_as_spline(const arc_rec *arc, const dxf_matrix *m)
{
    uint64_t need = sizeof(ent_arc_rec) + sizeof(ent_spline_rec) + 56ull * 120;
    if ((uint64_t)db_end() + need > db_capacity()) {
        ent_new_arc(arc);       /* the store reports that it is full */
        return;
    }
    uint32_t a = ent_new(ENT_ARC, (uint8_t)stat_get_color(), (uint8_t)stat_get_level(),
                         ENT_DELETED, 0);
    ent_put(a + ENT_HDR, arc, sizeof *arc);
    db_set_end(a + sizeof(ent_arc_rec));
    uint32_t s = arc_to_spline(a, 1);
    if (!s)
        return;
    uint16_t n;
    ent_get(&n, s + ENT_HDR, 2);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t at = s + sizeof(ent_spline_rec) + 56 * i;
        double node[7];
        ent_get(node, at, sizeof node);
        vec3 p = {node[0], node[1], node[2]}, t = {node[3], node[4], node[5]};
        dxf_mx_point(&p, m, &p);
        dxf_mx_dir(&t, m, &t);
        double out[7] = {p.x, p.y, p.z, t.x, t.y, t.z, node[6]};
        ent_put(at, out, sizeof out);
    }
    dxf_show(s);
    dxf_made(DXF_M_SPLINE);
}

void dxf_store_arc(const arc_rec *arc, const dxf_matrix *spline_map)
{
    if (!(arc->r > 1e-8)) {
        dxf_problem(DXF_MSG_RADIUS);
        return;
    }
    if (spline_map) {
        dxf_arc_as_spline(arc, spline_map);
        return;
    }
    uint32_t before = db_end();
    ent_new_arc(arc);
    if (dxf_stored(before))
        dxf_made(DXF_M_ARC);
}

void dxf_store_plist(std::span<const vec3> pts)
{
    /* a point list counts its points in 16 bits: longer runs go on in a
       new list from the last point */
    size_t i = 0;
    while (pts.size() - i >= 2) {
        size_t n = std::min<size_t>(pts.size() - i, 0xFFFF);
        if (ent_ptlist_set_type(ENT_POINT_LIST) ||
            ent_ptlist_begin((uint8_t)stat_get_color(), (uint8_t)stat_get_level()))
            return;
        for (size_t k = 0; k < n; k++)
            if (ent_ptlist_add(&pts[i + k], nullptr, 0))
                break;
        uint32_t before = db_end();
        ent_ptlist_end();
        if (!dxf_stored(before))
            return;
        dxf_made(DXF_M_PLIST);
        i += n - 1;
    }
}

int dxf_bulge_arc(arc_rec *out, const vec3 *p0, const vec3 *p1, double b, const vec3 *n)
{
    vec3 d, q, u, c;
    v3_sub(&d, p0, p1);
    double l = v3_len(&d);
    if (l < 1e-8)
        return -1;
    v3_lincomb(&q, p0, 0.5, p1, 0.5);
    vec3 nn = *n;
    if (dxf_unit_scaled(&nn) != 0)
        return -1;
    v3_cross(&u, &d, &nn);
    if (dxf_unit_scaled(&u) != 0)
        return -1;
    /* (1 - b^2) / 4b and (1 + b^2) / 4b without squaring a large bulge */
    double h = l * (1 / b - b) / 4;
    double r = std::fabs(l * (1 / b + b) / 4);
    if (!std::isfinite(h) || !std::isfinite(r))
        return -2;
    v3_add_scaled(&c, &q, &u, -h);
    out->c = c;
    out->r = r;
    out->sweep = std::fabs(4 * std::atan(b));
    v3_sub(&out->s, &c, p0);
    if (dxf_unit_scaled(&out->s) != 0)
        return -1;
    out->n = nn;
    if (b < 0)
        v3_scale(&out->n, -1.0);
    return 0;
}

/* ---- readers ---- */

/* Arc ends nearer than this (degrees, after whole turns) are one point:
** the arc is a full circle. */
constexpr double DXF_SAME_DEG = 1e-9;

/* The groups of one entity up to the next group 0: each code is handed to
** take, which reads its value and returns 1, or 0 to have it dropped. */
template <typename F>
static void dxf_groups(F take)
{
    for (;;) {
        int g = dxf_group();
        if (dxf_at_end()) {
            dxf_problem(DXF_MSG_CUT);
            return;
        }
        if (g == 0)
            return;
        if (g == DXF_NOT_CODE)
            continue;
        if (!take(g))
            dxf_skip();
    }
}

static void dxf_xyz(vec3 *p, int code, int base)
{
    double v = dxf_real();
    if (code == base)
        p->x = v;
    else if (code == base + 10)
        p->y = v;
    else
        p->z = v;
}

/* Groups 10..30 + k of a point. */
static int dxf_is_pt(int code, int k)
{
    return code == 10 + k || code == 20 + k || code == 30 + k;
}

static int dxf_refused()
{
    if (!dxf_bad)
        return 0;
    dxf_problem(DXF_MSG_NOT_FINITE);
    return 1;
}

void dxf_read_layer(const dxf_ctx *)
{
    std::string name = "Unnamed DXF Layer";
    int32_t colour = 15;
    dxf_bad = 0;
    dxf_groups([&](int g) {
        if (g == 2) {
            name = dxf_string();
            return 1;
        }
        if (g == 62) {
            colour = dxf_int();
            return 1;
        }
        return 0;
    });
    dxf_layer_add(name.c_str(), colour);
}

void dxf_read_point(const dxf_ctx *ctx)
{
    dxf_ent_attr at;
    dxf_attr_init(&at);
    vec3 p = {0, 0, 0};
    dxf_bad = 0;
    dxf_groups([&](int g) {
        if (dxf_attr_group(&at, g))
            return 1;
        if (dxf_is_pt(g, 0) || g == 38) {
            dxf_xyz(&p, g == 38 ? 30 : g, 10);
            return 1;
        }
        return 0;
    });
    if (dxf_refused() || dxf_paper_space(&at))
        return;
    dxf_place(ctx, &at, 0);
    if (ctx->m)
        dxf_mx_point(&p, ctx->m, &p);
    dxf_store_point(&p);
}

void dxf_read_line(const dxf_ctx *ctx)
{
    dxf_ent_attr at;
    dxf_attr_init(&at);
    vec3 p[2] = {};
    dxf_bad = 0;
    dxf_groups([&](int g) {
        if (dxf_attr_group(&at, g))
            return 1;
        if (dxf_is_pt(g, 0) || dxf_is_pt(g, 1)) {
            int k = g % 10;
            dxf_xyz(&p[k], g - k, 10);
            return 1;
        }
        if (g == 38) {
            p[0].z = p[1].z = dxf_real();
            return 1;
        }
        return 0;
    });
    if (dxf_refused() || dxf_paper_space(&at))
        return;
    dxf_place(ctx, &at, 0);
    if (ctx->m) {
        dxf_mx_point(&p[0], ctx->m, &p[0]);
        dxf_mx_point(&p[1], ctx->m, &p[1]);
    }
    dxf_store_line(&p[0], &p[1], 1);
}

void dxf_read_arc(const dxf_ctx *ctx)
{
    dxf_ent_attr at;
    dxf_attr_init(&at);
    vec3 c = {0, 0, 0}, ext = {0, 0, 0};
    double r = 1.0, a0 = 0, a1 = 360;
    dxf_bad = 0;
    dxf_groups([&](int g) {
        if (dxf_attr_group(&at, g))
            return 1;
        if (dxf_is_pt(g, 0) || g == 38) {
            dxf_xyz(&c, g == 38 ? 30 : g, 10);
            return 1;
        }
        if (g == 210 || g == 220 || g == 230) {
            dxf_xyz(&ext, g, 210);
            return 1;
        }
        switch (g) {
        case 40: r = dxf_real(); return 1;
        case 50: a0 = dxf_real(); return 1;
        case 51: a1 = dxf_real(); return 1;
        }
        return 0;
    });
    if (dxf_refused() || dxf_paper_space(&at))
        return;
    /* both angles by whole turns into [0, 360): the arc runs
       counter-clockwise from the start to the end, and only ends that
       coincide make a full circle */
    a0 = std::fmod(a0, 360.0);
    a1 = std::fmod(a1, 360.0);
    if (a0 < 0)
        a0 += 360;
    if (a1 < 0)
        a1 += 360;
    double deg = a1 - a0;
    if (deg < 0)
        deg += 360;
    if (deg <= DXF_SAME_DEG || deg >= 360 - DXF_SAME_DEG) {
        a0 = 0;
        deg = 360;
    }
    a0 *= rad_per_deg;
    double sweep = deg * rad_per_deg;
    dxf_place(ctx, &at, 0);

    dxf_matrix ocs, m;
    dxf_ocs_matrix(&ocs, &ext);
    if (ctx->m)
        dxf_mx_mul(&m, ctx->m, &ocs);
    else
        m = ocs;
    /* An arc stays an arc where the map is a similarity in its plane: the
       images of the plane's axes equally long and square. What the map does
       across the plane (an insert's z scale, 0 in many 2-D drawings) does
       not change its shape. Otherwise it is built in block coordinates and
       its spline mapped. */
    vec3 ax = {m.m[0][0], m.m[1][0], m.m[2][0]}, ay = {m.m[0][1], m.m[1][1], m.m[2][1]};
    double la = v3_len(&ax), lb = v3_len(&ay), big = std::max(la, lb);
    int spline = !(big > 0 && std::fabs(la - lb) <= 1e-8 * big &&
                   std::fabs(v3_dot(&ax, &ay)) <= 1e-8 * big * big);
    if (spline) {
        m = ocs;
        ax = {m.m[0][0], m.m[1][0], m.m[2][0]};
        ay = {m.m[0][1], m.m[1][1], m.m[2][1]};
        la = 1.0;
    }
    arc_rec arc;
    arc.r = r * la;
    arc.sweep = sweep;
    dxf_mx_point(&arc.c, &m, &c);
    vec3 sd = {std::cos(a0), std::sin(a0), 0};
    dxf_mx_dir(&arc.s, &m, &sd);
    v3_unit(&arc.s);
    /* the turn of the plane's axes: a mirrored map turns the other way */
    v3_cross(&arc.n, &ax, &ay);
    v3_unit(&arc.n);
    dxf_store_arc(&arc, spline ? ctx->m : nullptr);
}

void dxf_read_face(const dxf_ctx *ctx)
{
    dxf_ent_attr at;
    dxf_attr_init(&at);
    vec3 p[4] = {};
    int has4 = 0;
    int32_t flags = 0;
    dxf_bad = 0;
    dxf_groups([&](int g) {
        if (dxf_attr_group(&at, g))
            return 1;
        for (int k = 0; k < 4; k++)
            if (dxf_is_pt(g, k)) {
                dxf_xyz(&p[k], g - k, 10);
                has4 = has4 || k == 3;
                return 1;
            }
        if (g == 70) {
            flags = dxf_int();
            return 1;
        }
        return 0;
    });
    if (dxf_refused() || dxf_paper_space(&at))
        return;
    /* a face of three corners: its fourth is its third */
    if (!has4)
        p[3] = p[2];
    dxf_place(ctx, &at, 0);
    if (ctx->m)
        for (vec3 &q : p)
            dxf_mx_point(&q, ctx->m, &q);
    /* an edge without length is no edge: triangles repeat a corner */
    for (int k = 0; k < 4; k++)
        if (!(flags & (1 << k)))
            dxf_store_line(&p[k], &p[(k + 1) & 3], 0);
}

void dxf_read_ellipse(const dxf_ctx *ctx)
{
    dxf_ent_attr at;
    dxf_attr_init(&at);
    vec3 c = {0, 0, 0}, maj = {0, 0, 0}, ext = {0, 0, 0};
    double ratio = 1.0, t0 = 0, t1 = 2 * m_pi;
    dxf_bad = 0;
    dxf_groups([&](int g) {
        if (dxf_attr_group(&at, g))
            return 1;
        if (dxf_is_pt(g, 0)) {
            dxf_xyz(&c, g, 10);
            return 1;
        }
        if (dxf_is_pt(g, 1)) {
            dxf_xyz(&maj, g - 1, 10);
            return 1;
        }
        if (g == 210 || g == 220 || g == 230) {
            dxf_xyz(&ext, g, 210);
            return 1;
        }
        switch (g) {
        case 40: ratio = dxf_real(); return 1;
        case 41: t0 = dxf_real(); return 1;
        case 42: t1 = dxf_real(); return 1;
        }
        return 0;
    });
    if (dxf_refused() || dxf_paper_space(&at))
        return;
    dxf_place(ctx, &at, 1);

    /* Centre and major axis are world (block) coordinates; the minor axis
       lies along N x major. An end below the start runs on through the
       parameter 0. */
    if (dxf_unit_scaled(&ext) != 0)
        ext = {0, 0, 1};
    double a = std::hypot(maj.x, maj.y, maj.z), b = ratio * a;
    if (!std::isfinite(a) || !std::isfinite(b)) {
        dxf_problem(DXF_MSG_RANGE);
        return;
    }
    vec3 xu = maj, yu;
    if (a < 1e-8 || std::fabs(b) < 1e-8 || dxf_unit_scaled(&xu) != 0) {
        dxf_problem(DXF_MSG_ELLIPSE);
        return;
    }
    v3_cross(&yu, &ext, &xu);
    if (!v3_unit(&yu)) {
        dxf_problem(DXF_MSG_ELLIPSE);
        return;
    }
    t0 = std::fmod(t0, 2 * m_pi);
    t1 = std::fmod(t1, 2 * m_pi);
    if (t1 <= t0 + 1e-9)
        t1 += 2 * m_pi;
    if (t1 - t0 > 2 * m_pi)
        t1 = t0 + 2 * m_pi;

    conic_pt pts[CONIC_MAX_POINTS];
    double knots[CONIC_MAX_KNOTS];
    uint32_t count, nk, order;
    static const vec3 origin = {0, 0, 0};
    if (ellipse_nurbs(&origin, a, b, t0, t1, 0.0, &count, pts, &nk, knots, &order)) {
        dxf_problem(DXF_MSG_ELLIPSE);
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        vec3 p;
        v3_lincomb(&p, &xu, pts[i].x, &yu, pts[i].y);
        v3_add(&p, &p, &c);
        if (ctx->m)
            dxf_mx_point(&p, ctx->m, &p);
        pts[i].x = p.x;
        pts[i].y = p.y;
        pts[i].z = p.z;
    }
    nurbs_curve_head head;
    conic_header(&head, order, count, knots[0], knots[nk - 1]);
    head.flags |= CONIC_RATIONAL;
    ent_header fields = {ENT_NURBS_CURVE, 0, (uint8_t)stat_get_level(),
                         (uint8_t)stat_get_color(), 0};
    uint32_t off;
    if (nurbs_entity_write(&off, &fields, &head, knots, pts)) {
        dxf_problem(DXF_MSG_NO_ROOM);
        return;
    }
    dxf_show(off);
    dxf_made(DXF_M_NURBS);
}
