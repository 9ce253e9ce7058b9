/*
** cadl_read.cpp -- importing a CADL file: one record a line, bulk numbers
** in ARRAY blocks that later records use, coordinates in world or view
** coordinates.
**
** 1. Each record is placed by making its colour and level the current
**    ones; a record without a colour takes the colour current at the start,
**    one without a layer the starting level. Both are put back at the end.
** 2. Every scan is width-limited and every number must be finite, else the
**    record is skipped; the counts of a record must match the last ARRAY.
** 3. An ARRAY that is cut short ("}" or the end of the file before its
**    n x m values), holds anything but numbers, or whose n x m does not fit
**    the store is skipped, and so are the records that would use it; the
**    lines after the fault are read as records again.
** 4. A line longer than the record width is cut there; its rest is never
**    taken for a record of its own.
** 5. What a record stores must open again: an entity holding a value the
**    design file would drop is removed (ent_values_refuse_new), an arc of
**    more than a turn is kept as a full turn from its start; both are
**    told once at the end with the count and the first line.
*/
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "database/db_v.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "exchange/cadl.h"
#include "exchange/conic_rec.h"
#include "exchange/xchg.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "kernel/mx.h"
#include "kernel/warn.h"

namespace {

constexpr int CADL_MSG_NO_STORE = 608;
constexpr size_t CADL_LINE = 510;           /* characters of a record line kept */
constexpr size_t CADL_TOKEN = 64;           /* characters of one ARRAY value */
constexpr int CADL_MSG_RANGE = 3961;        /* entities left out for their values */
constexpr int CADL_MSG_SWEEP = 3962;        /* arcs of more than a turn */

struct cadl_state {
    FILE     *f;
    int       colour0, level0;
    double   *store;
    uint32_t  n, m;                 /* dimensions of the last ARRAY; 0 none */
    uint16_t *map;                  /* file view number to design view number */
    uint32_t  line_no;              /* lines read so far */
    uint32_t  record_line;          /* the line of the record being read */
    uint32_t  refused, refused_line, swept, swept_line;
    char      line[CADL_LINE + 1];
};

int cadl_getc(cadl_state *s)
{
    int c = std::fgetc(s->f);
    s->line_no += c == '\n';
    return c;
}

void cadl_ungetc(cadl_state *s, int c)
{
    s->line_no -= c == '\n';
    std::ungetc(c, s->f);
}

/* One line, cut to CADL_LINE characters; 0 at the end of the file. */
int cadl_line(cadl_state *s)
{
    size_t k = 0;
    int c, any = 0;
    while ((c = cadl_getc(s)) != EOF) {
        any = 1;
        if (c == '\n')
            break;
        if (k < CADL_LINE)
            s->line[k++] = (char)c;
    }
    if (k && s->line[k - 1] == '\r')
        k--;
    s->line[k] = 0;
    return any;
}

int cadl_finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

/* The view a record's view number names (null: the record is ignored),
** its rotation in rot. */
int cadl_view(cadl_state *s, uint32_t v, double rot[9])
{
    if (v >= CADL_VIEW_LIMIT)
        return -1;
    const view_rec *view = s->map[v] ? view_stored_ptr(s->map[v]) : view_active();
    if (!view)
        return -1;
    std::memcpy(rot, view->rot, sizeof(double) * 9);
    return 0;
}

vec3 cadl_map(const double r[9], vec3 p)
{
    return {r[0] * p.x + r[1] * p.y + r[2] * p.z, r[3] * p.x + r[4] * p.y + r[5] * p.z,
            r[6] * p.x + r[7] * p.y + r[8] * p.z};
}

/* The record's colour and level made current; fields read: whether the
** colour and the layer were given. */
void cadl_place(cadl_state *s, int has_colour, uint32_t colour, int has_layer, uint32_t layer)
{
    stat_put_color(has_colour ? cadl_colour_in(colour) : s->colour0);
    if (!has_layer || layer == 0) {
        stat_put_level(s->level0);
        return;
    }
    int level = (int)(layer % 256);
    char name[32];
    std::snprintf(name, sizeof name, "CDL layer %u", layer);
    lvl_name_add(level, name);
    stat_put_level(level);
}

/* ---- ARRAY ---- */

/* The next value of an ARRAY body: 1 a number in *v, 0 the closing "}",
** -1 anything else or the end of the file. */
int cadl_value(cadl_state *s, double *v)
{
    int c;
    do
        c = cadl_getc(s);
    while (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c == '}')
        return 0;
    if (c == EOF)
        return -1;
    char tok[CADL_TOKEN + 1];
    size_t k = 0;
    while (c != EOF && c != ',' && c != '}' && !std::isspace(c)) {
        if (k == CADL_TOKEN)
            return -1;
        tok[k++] = (char)c;
        c = cadl_getc(s);
    }
    if (c != EOF)
        cadl_ungetc(s, c);
    tok[k] = 0;
    char *end;
    *v = std::strtod(tok, &end);
    return *end == 0 && std::isfinite(*v) ? 1 : -1;
}

/* The rest of the line a fault ended the ARRAY on; its further value lines
** begin with no keyword, so they are passed over as records. */
void cadl_array_skip(cadl_state *s)
{
    int c;
    while ((c = cadl_getc(s)) != EOF && c != '\n') {
    }
}

void cadl_array(cadl_state *s, const char *rest)
{
    int n = 0, m = 1;
    int got = std::sscanf(rest, " %*[^[] [ %9d ] [ %9d", &n, &m);
    s->n = s->m = 0;
    uint64_t count = (uint64_t)n * (uint64_t)m;
    if (got < 1 || n < 1 || m < 1 || count > CADL_STORE_MAX)
        return;
    for (uint64_t i = 0; i < count; i++) {
        double v;
        if (cadl_value(s, &v) != 1) {
            cadl_array_skip(s);
            return;
        }
        s->store[i] = v;
    }
    /* the "}" after the last value, when it is there */
    int c;
    do
        c = cadl_getc(s);
    while (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c == '}') {
        while ((c = cadl_getc(s)) != EOF && c != '\n') {
        }
    } else if (c != EOF) {
        cadl_ungetc(s, c);
    }
    s->n = (uint32_t)n;
    s->m = (uint32_t)m;
}

/* ---- entities ---- */

void cadl_arc(cadl_state *s, const double c[3], double r, double a0, double a1, int circle,
              uint32_t view)
{
    double rot[9];
    if (!(r > 0) || cadl_view(s, view, rot))
        return;
    double start = 0, sweep = m_2pi;
    if (!circle) {
        if (a1 < a0)
            a0 -= 360;
        start = a0 * rad_per_deg;
        sweep = a1 * rad_per_deg - start;
        if (sweep > m_2pi) {
            /* the store keeps at most a turn, all that is drawn of more */
            sweep = m_2pi;
            if (s->swept++ == 0)
                s->swept_line = s->record_line;
        }
        if (sweep < 1e-5) {
            start = 0;
            sweep = m_2pi;
        }
    }
    arc_rec arc{};
    vec3 centre = cadl_map(rot, {c[0], c[1], c[2]});
    vec3 dir = cadl_map(rot, {std::cos(start), std::sin(start), 0});
    vec3 normal = {rot[2], rot[5], rot[8]};
    arc.c = centre;
    arc.s = dir;
    arc.n = normal;
    arc.r = r;
    arc.sweep = sweep;
    ent_new_arc(&arc);
}

/* A point list of the store's points; closed when its ends are apart. */
void cadl_plist(std::vector<vec3> &pts, int close)
{
    if (pts.empty())
        return;
    if (close && v3_dist(&pts.front(), &pts.back()) > chain_tol)
        pts.push_back(pts.front());
    ent_new_polyline(pts, (uint8_t)stat_get_color());
}

void cadl_view_rec(cadl_state *s, const char *rest)
{
    unsigned num = 0;
    double r[9];
    if (std::sscanf(rest, "%5u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &num, &r[0], &r[1], &r[2], &r[3],
                    &r[4], &r[5], &r[6], &r[7], &r[8]) < 10 ||
        num == 0 || num >= CADL_VIEW_LIMIT || !cadl_finite(r, 9))
        return;
    if (std::fabs(r[0]) < 1e-8 && std::fabs(r[1]) < 1e-8 && std::fabs(r[2]) < 1e-8)
        return;
    view_rec v{};
    std::snprintf(v.name, sizeof v.name, "CADL view %u.", num);
    std::memcpy(v.rot, r, sizeof r);
    uint16_t number = (uint16_t)num;
    /* a number the file already used, or one a view of the design holds */
    if (s->map[num] || view_stored_ptr((int)num)) {
        const view_rec *old = view_stored_ptr((int)num);
        if (old && !view_rotation_differs(old, &v)) {
            s->map[num] = (uint16_t)num;
            return;
        }
        number = 0;
        for (uint16_t k = 50; k < CADL_VIEW_LIMIT && !number; k++)
            if (!view_stored_ptr(k) && (k > 8 || !s->map[k]))
                number = k;
        if (!number)
            return;
    }
    v.number = number;
    view_reset(&v);
    if (view_store(&v) == 0)
        s->map[num] = number;
}

struct cadl_seg {
    vec3 a, b, c, d;
};

vec3 cadl_lin(double ka, const vec3 &a, double kb, const vec3 &b, double kc, const vec3 &c, double kd,
              const vec3 &d)
{
    return {ka * a.x + kb * b.x + kc * c.x + kd * d.x, ka * a.y + kb * b.y + kc * c.y + kd * d.y,
            ka * a.z + kb * b.z + kc * c.z + kd * d.z};
}

/* A Hermite spline through the segments' start points; rot maps view
** coordinates (null: world). */
void cadl_spline(std::vector<cadl_seg> &seg, const double *rot)
{
    const cadl_seg &last = seg.back();
    cadl_seg end{};
    end.d = cadl_lin(1, last.a, 1, last.b, 1, last.c, 1, last.d);
    end.c = cadl_lin(3, last.a, 2, last.b, 1, last.c, 0, last.d);
    seg.push_back(end);
    struct node {
        vec3   p, t;
        double h;
    };
    std::vector<node> nodes;
    size_t cur = 0;
    double h_prev = 0;
    vec3 e_prev{};
    for (size_t next = 1; next < seg.size(); next++) {
        double len = v3_dist(&seg[cur].d, &seg[next].d);
        if (len < tol_world) {
            /* a segment too short to keep: the next one starts in its place */
            cur = next;
            continue;
        }
        const cadl_seg &g = seg[cur];
        double h = len;
        double e = v3_len(&e_prev);
        if (!nodes.empty() && e >= 1e-8) {
            double k = e / h_prev;
            h = v3_len(&g.c) / k;
            if (!(h > 0) || !std::isfinite(h))
                h = len;
        }
        nodes.push_back({g.d, cadl_lin(0, g.a, 0, g.b, 1 / h, g.c, 0, g.d), h});
        h_prev = h;
        e_prev = cadl_lin(3, g.a, 2, g.b, 1, g.c, 0, g.d);
        cur = next;
    }
    if (nodes.empty())
        return;
    nodes.push_back({end.d, cadl_lin(0, end.a, 0, end.b, 1 / h_prev, end.c, 0, end.d), 0});
    if (ent_ptlist_set_type(ENT_SPLINE) ||
        ent_ptlist_begin((uint8_t)stat_get_color(), (uint8_t)stat_get_level()))
        return;
    for (node &q : nodes) {
        if (rot) {
            q.p = cadl_map(rot, q.p);
            q.t = cadl_map(rot, q.t);
        }
        if (!cadl_finite(&q.p.x, 3) || !cadl_finite(&q.t.x, 3) || ent_ptlist_add(&q.p, &q.t, q.h)) {
            ent_ptlist_end();
            return;
        }
    }
    ent_ptlist_end();
}

void cadl_spline_rec(cadl_state *s, const char *rest)
{
    char kind[16] = {};
    int count = 0;
    unsigned colour = 0, layer = 0, view = 0;
    double depth = 0;
    int got = std::sscanf(rest, " %15[^,], %*[^,],%9d,%9u,%9u", kind, &count, &colour, &layer);
    for (size_t k = std::strlen(kind); k && std::isspace((unsigned char)kind[k - 1]); k--)
        kind[k - 1] = 0;
    int c2 = std::strcmp(kind, "C2") == 0;
    if (!c2 && std::strcmp(kind, "C3") != 0)
        return;
    if (c2) {
        colour = layer = 0;
        got = std::sscanf(rest, " %15[^,], %*[^,],%9d,%lf,%5u,%9u,%9u", kind, &count, &depth, &view,
                          &colour, &layer);
        if (got < 2 || !std::isfinite(depth))
            return;
        got -= 2;       /* fields from the colour on count as for C3 */
    }
    if (got < 2 || count < 1 || s->n != (uint32_t)count || s->m != (c2 ? 8u : 12u))
        return;
    double rot[9];
    if (c2 && cadl_view(s, view, rot))
        return;
    cadl_place(s, got >= 3, colour, got >= 4, layer);
    std::vector<cadl_seg> seg((size_t)count);
    for (size_t i = 0; i < seg.size(); i++) {
        const double *row = s->store + i * s->m;
        auto poly = [&](int j) { return &row[4 * j]; };
        vec3 *co[4] = {&seg[i].a, &seg[i].b, &seg[i].c, &seg[i].d};
        for (int k = 0; k < 4; k++) {
            co[k]->x = poly(0)[k];
            co[k]->y = poly(1)[k];
            co[k]->z = c2 ? (k == 3 ? depth : 0) : poly(2)[k];
        }
    }
    cadl_spline(seg, c2 ? rot : nullptr);
}

void cadl_conic(cadl_state *s, const char *rest)
{
    double v[11] = {};
    unsigned view = 0, colour = 0, layer = 0;
    int got = std::sscanf(rest, "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%5u,%9u,%9u", &v[0], &v[1],
                          &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &view, &colour,
                          &layer);
    double rot[9];
    if (got < 10 || !cadl_finite(v, 11) || cadl_view(s, view, rot))
        return;
    cadl_place(s, got >= 13, colour, got >= 14, layer);
    conic_rec in = {v[0], v[1], v[2], v[3], v[4], v[5], v[10], v[6], v[7], v[8], v[9]};
    conic_rec canon;
    xform place;
    if (conic_canonical(&canon, &place, &in))
        return;
    /* the canonical frame to view coordinates, then the view to world */
    xform w;
    w.x = cadl_map(rot, place.x);
    w.y = cadl_map(rot, place.y);
    w.z = cadl_map(rot, place.z);
    w.t = cadl_map(rot, place.t);
    int off = conic_to_nurbs(&canon, &w);
    if (off > 0)
        ent_show((uint32_t)off);
}

void cadl_record(cadl_state *s)
{
    static const char *const keys[] = {"ARC",      "CIRCLE", "LINE",    "POINT",   "SPLINE",
                                       "VIEW",     "ARRAY",  "POLYLINE", "VLINE",  "VPOINT",
                                       "POLYGON",  "VPOLYGON", "CONIC"};
    int key = -1;
    for (int k = 0; k < 13 && key < 0; k++)
        if (std::strncmp(s->line, keys[k], std::strlen(keys[k])) == 0)
            key = k;
    if (key < 0)
        return;
    const char *rest = s->line + std::strlen(keys[key]);
    /* every record starts from the colour and level of the start */
    stat_put_color(s->colour0);
    stat_put_level(s->level0);
    double v[9] = {};
    unsigned view = 0, colour = 0, layer = 0;
    int got;
    double rot[9];
    switch (key) {
    case 0:         /* ARC */
        got = std::sscanf(rest, "%lf,%lf,%lf,%lf,%lf,%lf,%5u,%9u,%9u", &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], &view, &colour, &layer);
        if (got < 7 || !cadl_finite(v, 6))
            return;
        cadl_place(s, got >= 8, colour, got >= 9, layer);
        cadl_arc(s, v, v[3], v[4], v[5], 0, view);
        return;
    case 1:         /* CIRCLE */
        got = std::sscanf(rest, "%lf,%lf,%lf,%lf,%5u,%9u,%9u", &v[0], &v[1], &v[2], &v[3], &view, &colour,
                          &layer);
        if (got < 5 || !cadl_finite(v, 4))
            return;
        cadl_place(s, got >= 6, colour, got >= 7, layer);
        cadl_arc(s, v, v[3], 0, 0, 1, view);
        return;
    case 2:         /* LINE */
    case 8: {       /* VLINE */
        if (key == 2)
            got = std::sscanf(rest, "%lf,%lf,%lf,%lf,%lf,%lf,%9u,%9u", &v[0], &v[1], &v[2], &v[3], &v[4],
                              &v[5], &colour, &layer) + 1;
        else
            got = std::sscanf(rest, "%lf,%lf,%lf,%lf,%lf,%lf,%5u,%9u,%9u", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &view, &colour, &layer);
        if (got < 7 || !cadl_finite(v, 6) || (key == 8 && cadl_view(s, view, rot)))
            return;
        cadl_place(s, got >= 8, colour, got >= 9, layer);
        vec3 p0 = {v[0], v[1], v[2]}, p1 = {v[3], v[4], v[5]};
        if (key == 8) {
            p0 = cadl_map(rot, p0);
            p1 = cadl_map(rot, p1);
        }
        ent_new_line(&p0, &p1);
        return;
    }
    case 3:         /* POINT */
    case 9: {       /* VPOINT */
        if (key == 3)
            got = std::sscanf(rest, "%lf,%lf,%lf,%9u,%9u", &v[0], &v[1], &v[2], &colour, &layer) + 1;
        else
            got = std::sscanf(rest, "%lf,%lf,%lf,%5u,%9u,%9u", &v[0], &v[1], &v[2], &view, &colour, &layer);
        if (got < 4 || !cadl_finite(v, 3) || (key == 9 && cadl_view(s, view, rot)))
            return;
        cadl_place(s, got >= 5, colour, got >= 6, layer);
        vec3 p = {v[0], v[1], v[2]};
        if (key == 9)
            p = cadl_map(rot, p);
        ent_new_point(&p);
        return;
    }
    case 4: cadl_spline_rec(s, rest); return;
    case 5: cadl_view_rec(s, rest); return;
    case 6: cadl_array(s, rest); return;
    case 7:         /* POLYLINE */
    case 10: {      /* POLYGON */
        int count = 0;
        got = key == 7 ? std::sscanf(rest, "%9d, %*[^,],%*f,%*d,%*d,%*d,%9u,%9u", &count, &colour, &layer)
                       : std::sscanf(rest, "%*d,%*d,%9d, %*[^,],%9u,%9u", &count, &colour, &layer);
        if (got < 1 || count < 1 || s->n != 3 * (uint32_t)count)
            return;
        cadl_place(s, got >= 2, colour, got >= 3, layer);
        std::vector<vec3> pts((size_t)count);
        for (size_t i = 0; i < pts.size(); i++)
            pts[i] = {s->store[3 * i], s->store[3 * i + 1], s->store[3 * i + 2]};
        cadl_plist(pts, key == 10);
        return;
    }
    case 11: {      /* VPOLYGON */
        int count = 0;
        double depth = 0;
        got = std::sscanf(rest, "%*d,%*d,%9d, %*[^,],%lf,%5u,%9u,%9u", &count, &depth, &view, &colour,
                          &layer);
        if (got < 1 || count < 1 || s->n != 2 * (uint32_t)count || !std::isfinite(depth) ||
            cadl_view(s, view, rot))
            return;
        cadl_place(s, got >= 4, colour, got >= 5, layer);
        std::vector<vec3> pts((size_t)count);
        for (size_t i = 0; i < pts.size(); i++)
            pts[i] = cadl_map(rot, {s->store[2 * i], s->store[2 * i + 1], depth});
        cadl_plist(pts, 1);
        return;
    }
    case 12: cadl_conic(s, rest); return;
    default: return;
    }
}

}  // namespace

int cadl_read(FILE *f)
{
    cadl_state s{};
    s.f = f;
    s.colour0 = stat_get_color();
    s.level0 = stat_get_level();
    std::unique_ptr<double[]> store(new (std::nothrow) double[CADL_STORE_MAX]);
    std::unique_ptr<uint16_t[]> map(new (std::nothrow) uint16_t[CADL_VIEW_LIMIT]());
    if (!store || !map) {
        msg_error(0, CADL_MSG_NO_STORE, std::strerror(ENOMEM));
        return -1;
    }
    s.store = store.get();
    s.map = map.get();
    for (uint16_t v = 1; v < CADL_VIEW_LIMIT; v++)
        if (v <= 8 || view_stored_ptr(v))
            s.map[v] = v;
    warn_once_begin();
    for (;;) {
        s.record_line = s.line_no + 1;
        if (!cadl_line(&s))
            break;
        uint32_t from = db_end();
        cadl_record(&s);
        if (ent_values_refuse_new(from) > 0 && s.refused++ == 0)
            s.refused_line = s.record_line;
    }
    warn_once_end();
    if (s.swept)
        msg_error(0, CADL_MSG_SWEEP, s.swept, s.swept_line);
    if (s.refused)
        msg_error(0, CADL_MSG_RANGE, s.refused, s.refused_line);
    stat_put_color(s.colour0);
    stat_put_level(s.level0);
    return 0;
}
