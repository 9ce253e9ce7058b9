/*
** tess_edge.cpp -- the edge chains of the tool reference mesh: along every
** boundary loop of a domain the tool rolls from the surface normal over to
** the horizontal across the edge; bands of facets follow its reference
** point, and fans of them turn around the loop's convex corners.
** Arc points are pushed outward so that the polygon circumscribes the arc:
** a facet inside the swept tool would be a gouge.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "display/view.h"
#include "framework/mem.h"
#include "kernel/pnorm.h"
#include "surfaces/psolid.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "surfaces/tess_vec.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

/* Nodes closer than this share a place on a loop, relative to its size;
** normals closer than it (the sine of their angle) share a direction. */
static constexpr double EDGE_TOL = 1e-4;

enum EDGE_PROFILE_FLAG : uint32_t {
    EDGE_OPTION = 1,
    EDGE_CORNER = 2,
    EDGE_REVERSED = 0x10000,
};

struct edge_entry {
    double      angle;
    tess_point *pt;
};

struct edge_profile {
    vec3        P, d, N, g, axis;
    double      angle;
    double      corner_cos;
    uint32_t    flags;
    int32_t     count;
    edge_entry *e;
};

struct edge_env {
    tess_mesh      *mesh;
    const tool_rec *tool;
    const view_rec *plane;
    const vec3     *T;
    double          s;
    double          share;      /* a profile's or a span's share of the chord tolerance */
    int             failed;     /* a store refused a record */
};

static vec3 ev_unit(const vec3 &a)
{
    double l = tv_len(a);
    return l > 0 ? tv_mul(a, 1 / l) : a;
}
static vec3 ev_reject(const vec3 &v, const vec3 &n) { return tv_sub(v, tv_mul(n, tv_dot(v, n))); }
static double ev_angle(const vec3 &a, const vec3 &b) { return std::atan2(tv_len(tv_cross(a, b)), tv_dot(a, b)); }

/* v turned by angle about the unit axis k. */
static vec3 ev_rotate(const vec3 &v, const vec3 &k, double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return tv_add(tv_add(tv_mul(v, c), tv_mul(tv_cross(k, v), s)), tv_mul(k, tv_dot(k, v) * (1 - c)));
}

/* ---- profiles ---- */

static edge_profile *edge_profile_alloc()
{
    auto *p = (edge_profile *)emalloc(sizeof(edge_profile));
    std::memset(p, 0, sizeof *p);
    return p;
}

static void edge_profile_free(edge_profile *p)
{
    if (!p)
        return;
    if (p->e)
        efree(p->e);
    efree(p);
}

static int edge_profile_new(const vec3 *P, const vec3 *N, const vec3 *dir, const vec3 *T, const vec3 *axis,
                            double corner_cos, uint32_t flags, edge_profile **out)
{
    edge_profile *p = edge_profile_alloc();
    if (!p)
        return -1;
    p->P = *P;
    p->N = *N;
    p->d = ev_unit(ev_reject(*dir, *N));
    vec3 e = tv_cross(*T, p->d);
    if (tv_len(e) >= 0.087)
        e = ev_unit(e);
    else
        e = tv_mul(*N, -1);
    if ((flags & EDGE_OPTION) && tv_dot(*N, e) < 0)
        e = tv_mul(*N, -1);
    vec3 last;
    if (tv_dot(*N, *T) >= 0) {
        p->g = *N;
        last = e;
    } else {
        p->g = tv_mul(e, -1);
        last = tv_mul(*N, -1);
        flags |= EDGE_REVERSED;
    }
    p->angle = ev_angle(p->g, last);
    p->flags = flags;
    if (flags & EDGE_CORNER) {
        p->axis = *axis;
        p->corner_cos = corner_cos;
    }
    *out = p;
    return 0;
}

static int line_meet_impl(vec3 *out, const vec3 &p1, const vec3 &d1, const vec3 &p2, const vec3 &d2,
                          const vec3 &n)
{
    vec3 w = tv_sub(p2, p1);
    vec3 c = tv_cross(d1, d2);
    double cn = tv_dot(c, n);
    if (std::fabs(cn) < 1e-8)
        return -1;
    *out = tv_add(p1, tv_mul(d1, tv_dot(tv_cross(w, d2), n) / cn));
    return 0;
}

int line_meet_in_plane(vec3 *out, const vec3 *p1, const vec3 *d1, const vec3 *p2, const vec3 *d2,
                       const vec3 *n)
{
    return line_meet_impl(out, *p1, *d1, *p2, *d2, *n);
}

double tool_horizontal_radius(const tool_rec *tool, const vec3 *axis, const vec3 *n, vec3 *out)
{
    *out = ev_reject(*n, *axis);
    if (tv_len(*out) < 1e-4)
        return 0;
    *out = ev_unit(*out);
    if (std::fabs(tool->corner_radius - tool->radius) < 1e-4 * tool->radius)
        return tool->dim4;
    vec3 q[3], dirs[3] = {*n, ev_rotate(*n, *axis, 0.01), ev_rotate(*n, *axis, -0.01)};
    for (int i = 0; i < 3; i++) {
        vec3 p;
        tool_offset_point(&p, vec3{0, 0, 0}, dirs[i], 0, tool->dim4, tool->flat_radius);
        q[i] = ev_reject(p, *axis);
    }
    vec3 e1 = tv_sub(q[1], q[0]), e2 = tv_sub(q[2], q[0]);
    vec3 z = ev_unit(tv_cross(e1, e2));
    vec3 m1 = tv_mul(tv_add(q[0], q[1]), 0.5), m2 = tv_mul(tv_add(q[0], q[2]), 0.5);
    /* unit bisectors: the meet's zero test then judges their angle, not
    ** the chords' lengths, which go with the tool's size */
    vec3 c;
    if (line_meet_impl(&c, m1, ev_unit(tv_cross(z, e1)), m2, ev_unit(tv_cross(z, e2)), z) != 0)
        return 0;
    /* the record is packed: its fields are read by value */
    return std::min(tv_len(tv_sub(c, q[0])), double{tool->radius});
}

static tess_point *edge_point(edge_env *env, const vec3 &p, const vec3 &c)
{
    vec3 pw, cw;
    view_world_to_local(&p, &pw, env->plane);
    view_dir_world_to_local(&c, &cw, env->plane);
    tess_point *t = tess_mesh_add_point(env->mesh, &pw, &cw);
    if (!t)
        env->failed = 1;
    return t;
}

/* The axis the profile's contact direction turns about, from g to its
** last direction. */
static vec3 edge_profile_axis(const edge_env *env, const edge_profile *p)
{
    vec3 end_dir = p->flags & EDGE_REVERSED ? tv_mul(p->N, -1) : vec3{};
    if (!(p->flags & EDGE_REVERSED)) {
        vec3 e = tv_cross(*env->T, p->d);
        end_dir = tv_len(e) >= 0.087 ? ev_unit(e) : tv_mul(p->N, -1);
        if ((p->flags & EDGE_OPTION) && tv_dot(p->N, end_dir) < 0)
            end_dir = tv_mul(p->N, -1);
    }
    /* opposite ends (a vertical wall's top edge, nothing horizontal across
    ** it): the arc turns toward N x d, out across the edge and over it */
    vec3 k = tv_cross(p->g, end_dir);
    return tv_len(k) > 1e-12 ? ev_unit(k) : tv_mul(p->d, -1);
}

/* The reference point of the tool touching P in the direction turned t
** from g, pushed out by the horizontal radius times (1 / cos(w) - 1): w
** the widest half step beside it, so the polygon circumscribes the arc. */
static vec3 edge_profile_at(const edge_env *env, const edge_profile *p, const vec3 &k, double t, double w)
{
    const vec3 c = ev_rotate(p->g, k, t);
    vec3 pt;
    tool_offset_point(&pt, p->P, c, 0, env->tool->dim4, env->tool->flat_radius);
    if (w > 0 && std::cos(w) > 0) {
        vec3 out;
        double r = tool_horizontal_radius(env->tool, &p->d, &c, &out);
        pt = tv_add(pt, tv_mul(out, r * (1 / std::cos(w) - 1)));
    }
    if ((p->flags & EDGE_CORNER) && p->corner_cos > 0) {
        vec3 out;
        double r = tool_horizontal_radius(env->tool, &p->axis, &c, &out);
        pt = tv_add(pt, tv_mul(out, r * (1 / p->corner_cos - 1)));
    }
    return pt;
}

/* The point of the segment a b nearest x. */
static vec3 ev_seg_near(const vec3 &x, const vec3 &a, const vec3 &b)
{
    const vec3 ab = tv_sub(b, a);
    const double l2 = tv_dot(ab, ab), t = l2 > 0 ? std::clamp(tv_dot(tv_sub(x, a), ab) / l2, 0.0, 1.0) : 0.0;
    return tv_add(a, tv_mul(ab, t));
}

static int edge_profile_points(edge_env *env, edge_profile *p)
{
    if (p->count)
        return 0;
    int n = std::max((int)(std::fabs(p->angle) / env->s) + 1, 2);
    double step = p->angle / (n - 1);
    const vec3 k = edge_profile_axis(env, p);
    /* half steps at the ends, whole ones between */
    std::vector<double> t(1, 0.0);
    for (int i = 1; i < n; i++)
        t.push_back((i - 0.5) * step);
    t.push_back(p->angle);
    /* A flat-bottomed tool's reference point swings round its flat as the
    ** contact passes under the axis, far faster than the contact turns:
    ** steps whose chord cuts into the tool by more than the share are
    ** halved, down to a thousandth of the arc. */
    const double least = std::fabs(p->angle) / 1024;
    /* a ball's polygon circumscribes its arc as it stands */
    const bool flat = env->tool->flat_radius > 0;
    std::vector<vec3> at;
    for (int round = 0; round < 12; round++) {
        const size_t m = t.size();
        at.resize(m);
        for (size_t i = 0; i < m; i++) {
            double w = 0;
            if (i > 0 && i + 1 < m)
                for (size_t j : {i - 1, i + 1})
                    w = std::max(w, std::fabs(t[j] - t[i]) * (j == 0 || j + 1 == m ? 1.0 : 0.5));
            at[i] = edge_profile_at(env, p, k, t[i], w);
        }
        /* a step's facets go inside the tool where the reference point of
        ** the contact between its ends lies beyond their chord, out along
        ** that contact's direction (across a flat the chord is level with
        ** it, and the flat is where the tool stands) */
        std::vector<double> more;
        for (size_t i = 0; i + 1 < m && flat; i++) {
            const double h = (t[i] + t[i + 1]) / 2;
            if (!(std::fabs(t[i + 1] - t[i]) > least))
                continue;
            const vec3 x = edge_profile_at(env, p, k, h, 0), c = ev_rotate(p->g, k, h);
            if (tv_dot(tv_sub(x, ev_seg_near(x, at[i], at[i + 1])), c) > env->share)
                more.push_back(h);
        }
        if (more.empty())
            break;
        t.insert(t.end(), more.begin(), more.end());
        std::sort(t.begin(), t.end());
    }
    const int count = (int)t.size();
    p->e = (edge_entry *)emalloc((uint32_t)count * (uint32_t)sizeof(edge_entry));
    p->count = count;
    for (int i = 0; i < count; i++) {
        p->e[i].angle = t[(size_t)i];
        p->e[i].pt = edge_point(env, at[(size_t)i], ev_rotate(p->g, k, t[(size_t)i]));
        if (!p->e[i].pt)
            return -1;
    }
    return 0;
}

static int edge_chain_stitch(edge_env *env, edge_profile *p, edge_profile *q)
{
    if (edge_profile_points(env, p) != 0 || edge_profile_points(env, q) != 0)
        return -1;
    double sp = 0, sq = 0;
    if ((p->flags & EDGE_REVERSED) && (q->flags & EDGE_REVERSED)) {
        double lp = p->e[p->count - 1].angle, lq = q->e[q->count - 1].angle;
        (lp < lq ? sp : sq) = std::fabs(lp - lq);
    }
    const double inf = std::numeric_limits<double>::infinity();
    int i = 0, j = 0;
    for (;;) {
        double pa = i + 1 < p->count ? p->e[i + 1].angle + sp : inf;
        double qa = j + 1 < q->count ? q->e[j + 1].angle + sq : inf;
        if (pa == inf && qa == inf)
            break;
        tess_point *f[3] = {p->e[i].pt, q->e[j].pt, nullptr};
        if (pa < qa)
            f[2] = p->e[++i].pt;
        else
            f[2] = q->e[++j].pt;
        if (!tess_mesh_add_facet(env->mesh, f, 1)) {
            env->failed = 1;
            return -1;
        }
    }
    return 0;
}

/* The offset of x's reference point from its edge point Pl (in the tool
** plane) at contact angle t, held within its arc, between its entries; *i
** the entry to search from, for angles that only grow. */
static vec3 edge_profile_reach(const edge_profile *x, const vec3 &Pl, double t, int *i)
{
    const edge_entry *e = x->e;
    if (*i + 1 >= x->count || e[*i].angle > t)
        *i = 0;
    while (*i + 2 < x->count && e[*i + 1].angle < t)
        ++*i;
    const edge_entry &a = e[*i], &b = e[*i + 1];
    const double span = b.angle - a.angle;
    const double f = span > 0 ? std::clamp((t - a.angle) / span, 0.0, 1.0) : 0.0;
    const vec3 A{a.pt->x, a.pt->y, a.pt->z}, B{b.pt->x, b.pt->y, b.pt->z};
    return tv_sub(tv_add(A, tv_mul(tv_sub(B, A), f)), Pl);
}

/* Stitches p to q through profiles between them. Facets joining two nodes'
** profiles are flat between entries of the same contact angle; where the
** nodes lie far apart and their normals differ (a twisted patch's straight
** edge) the reference points of one angle part by a good share of the
** tool's radius and the facets cut under the tool swept between them.
** Profiles at points and normals taken along the edge close that up. */
static int edge_chain_span(edge_env *env, edge_profile *p, edge_profile *q)
{
    if (edge_profile_points(env, p) != 0 || edge_profile_points(env, q) != 0)
        return -1;
    /* how far the two profiles' reference points part at one contact angle,
    ** read off the entries they have already */
    vec3 Pp, Pq;
    view_world_to_local(&p->P, &Pp, env->plane);
    view_world_to_local(&q->P, &Pq, env->plane);
    double apart = 0;
    for (const edge_profile *x : {p, q}) {
        int ip = 0, iq = 0;
        for (int i = 0; i < x->count; i++) {
            const double t = x->e[i].angle;
            apart = std::max(apart, tv_len(tv_sub(edge_profile_reach(p, Pp, t, &ip), edge_profile_reach(q, Pq, t, &iq))));
        }
    }
    /* a chord of an arc of radius rho sags by about its length squared over
    ** 8 rho */
    const double rho = std::max(double{env->tool->radius}, double{env->tool->dim4});
    const double len = std::sqrt(8 * rho * env->share);
    const int n = len > 0 ? (int)std::min(64.0, std::ceil(apart / len)) : 1;
    /* the contact on the surface's side: the point its facets end at */
    auto side = [](const edge_profile *x) {
        return x->flags & EDGE_REVERSED ? x->e[x->count - 1].pt : x->e[0].pt;
    };
    edge_profile *prev = p;
    tess_point *a0 = nullptr, *b0 = nullptr, *last = nullptr, *last_c = nullptr;
    int rc = 0;
    /* the surface's straight edge at fraction f, in the tool plane */
    auto chord = [&](double f, const tess_point *by) -> tess_point * {
        const vec3 c{a0->x + (b0->x - a0->x) * f, a0->y + (b0->y - a0->y) * f, a0->z + (b0->z - a0->z) * f};
        vec3 nl;
        v3_unpack_unit(by->normal, &nl);
        tess_point *t = tess_mesh_add_point(env->mesh, &c, &nl);
        if (!t)
            env->failed = 1;
        return t;
    };
    /* the sliver between the edge and the profiles' first points, in
    ** quads along it: a fan from one end would lay long facets over many
    ** cells of the mesh's index */
    auto sliver = [&](tess_point *c0, tess_point *i0, tess_point *i1, tess_point *c1) {
        tess_point *f1[3] = {c0, i0, i1}, *f2[3] = {c0, i1, c1};
        if (!tess_mesh_add_facet(env->mesh, f1, 1) || (c1 != i1 && !tess_mesh_add_facet(env->mesh, f2, 1))) {
            env->failed = 1;
            return -1;
        }
        return 0;
    };
    if (n > 1) {
        a0 = side(p);
        b0 = side(q);
        last = last_c = a0;
    }
    for (int i = 1; i < n && rc == 0; i++) {
        const double f = (double)i / n;
        const vec3 P = tv_add(p->P, tv_mul(tv_sub(q->P, p->P), f));
        const vec3 N = ev_unit(tv_add(tv_mul(p->N, 1 - f), tv_mul(q->N, f)));
        vec3 d = tv_add(tv_mul(p->d, 1 - f), tv_mul(q->d, f));
        if (!(tv_len(d) > 1e-8))
            d = tv_sub(q->P, p->P);
        edge_profile *cur;
        if (edge_profile_new(&P, &N, &d, env->T, nullptr, 0, p->flags & q->flags & EDGE_OPTION, &cur) != 0) {
            rc = -1;
            break;
        }
        rc = edge_chain_stitch(env, prev, cur);
        /* the profiles between start off the straight edge the surface's
        ** facets end at */
        if (rc == 0) {
            tess_point *c = chord(f, side(cur));
            rc = c ? sliver(last_c, last, side(cur), c) : -1;
            last = side(cur);
            last_c = c;
        }
        if (prev != p)
            edge_profile_free(prev);
        prev = cur;
    }
    if (rc == 0)
        rc = edge_chain_stitch(env, prev, q);
    if (rc == 0 && n > 1)
        rc = sliver(last_c, last, b0, b0);   /* the last a triangle */
    if (prev != p)
        edge_profile_free(prev);
    return rc;
}

static int edge_chain_fan(edge_env *env, edge_profile *a, edge_profile *b)
{
    double t = ev_angle(a->d, b->d);
    int n = std::max((int)(t / env->s) + 1, 2);
    double step = t / (n - 1);
    vec3 k = tv_dot(tv_cross(a->d, b->d), a->N) >= 0 ? a->N : tv_mul(a->N, -1);
    vec3 d = a->d;
    edge_profile *prev = a;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        edge_profile *cur = b;
        if (i < n - 1) {
            d = ev_rotate(d, k, i == 0 ? step / 2 : step);
            if (edge_profile_new(&a->P, &a->N, &d, env->T, &a->N, std::cos(step / 2), a->flags | EDGE_CORNER,
                                 &cur) != 0)
                return -1;
        }
        rc = edge_chain_stitch(env, prev, cur);
        if (prev != a)
            edge_profile_free(prev);
        prev = cur;
    }
    if (prev != b && prev != a)
        edge_profile_free(prev);
    return rc;
}

static int edge_chain_classify(double s, const vec3 *P, const vec3 *N, const vec3 *T, const vec3 *in,
                               const vec3 *out, uint32_t option, edge_profile **first, edge_profile **second)
{
    *first = *second = nullptr;
    vec3 a = ev_reject(*in, *N), b = ev_reject(*out, *N);
    /* in and out are chords of the loop: their length goes with the part */
    bool ha = tv_len(a) > 1e-8 * tv_len(*in), hb = tv_len(b) > 1e-8 * tv_len(*out);
    if (!ha && !hb)
        return 0;
    a = ha ? ev_unit(a) : a;
    b = hb ? ev_unit(b) : b;
    if (ha && hb && ev_angle(a, b) >= s) {
        int cls = tv_dot(tv_cross(a, b), *N) > 0 ? 2 : 3;
        if (edge_profile_new(P, N, &a, T, nullptr, 0, option, first) != 0 ||
            edge_profile_new(P, N, &b, T, nullptr, 0, option, second) != 0)
            return 0;
        return cls;
    }
    vec3 m = ev_unit(tv_add(a, b));
    if (edge_profile_new(P, N, &m, T, nullptr, 0, option, first) != 0)
        return 0;
    return 1;
}

static int edge_chain_node(edge_env *env, int cls, edge_profile *prev, edge_profile *first, edge_profile *second)
{
    if (cls < 1 || cls > 3)
        return -1;
    if (prev && edge_chain_span(env, prev, first) != 0)
        return -1;
    if (cls == 3)
        return edge_chain_fan(env, first, second);
    return 0;
}

/* ---- loop walks ---- */

static const tess_node *edge_node(const psolid_half *h) { return tess_node_of(psolid_half_start(h)); }
static tess_node *edge_node_mut(const psolid_half *h) { return tess_node_of(psolid_half_start(h)); }

static int edge_loop_mark_flips(psolid_half *first, double tol)
{
    psolid_half *h = first;
    vec3 D{};
    bool found = false;
    do {
        vec3 c = tv_sub(edge_node(h->next)->point, edge_node(h)->point);
        if (tv_len(c) > tol) {
            D = c;
            found = true;
            break;
        }
        h = h->next;
    } while (h != first);
    if (!found)
        return -1;
    psolid_half *start = h->next, *k = start;
    do {
        tess_node *prev = edge_node_mut(k->prev), *cur = edge_node_mut(k);
        vec3 c = tv_sub(cur->point, prev->point);
        if (tv_len(c) > tol)
            D = c;
        else {
            vec3 x = tv_cross(prev->normal, cur->normal);
            if (tv_len(x) > EDGE_TOL) {
                vec3 w = ev_unit(tv_cross(x, prev->normal));
                if (tv_dot(w, D) < 0) {
                    w = tv_mul(w, -1);
                    prev->flags |= TESS_FLIP;
                    cur->flags |= TESS_FLIP;
                }
                D = w;
            }
        }
        k = k->next;
    } while (k != start);
    return 0;
}

static int edge_loop_dir(const psolid_half *q, double tol, int forward, vec3 *out)
{
    const tess_node *nq = edge_node(q);
    for (const psolid_half *h = forward ? q->next : q->prev; h != q; h = forward ? h->next : h->prev) {
        const tess_node *nn = edge_node(h);
        vec3 c = forward ? tv_sub(nn->point, nq->point) : tv_sub(nq->point, nn->point);
        if (tv_len(c) > tol) {
            *out = c;
            return 0;
        }
        vec3 x = tv_cross(nq->normal, nn->normal);
        if (tv_len(x) > EDGE_TOL) {
            *out = forward ? ev_unit(tv_cross(x, nq->normal)) : ev_unit(tv_cross(nq->normal, x));
            if (nq->flags & TESS_FLIP)
                *out = tv_mul(*out, -1);
            return 0;
        }
    }
    return -1;
}

static int edge_chain_loop(edge_env *env, psolid_face *loop)
{
    psolid_half *first = loop->half;
    if (!first)
        return -1;
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    psolid_half *h = first;
    do {
        const vec3 &p = edge_node(h)->point;
        const double x[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; i++) {
            lo[i] = std::min(lo[i], x[i]);
            hi[i] = std::max(hi[i], x[i]);
        }
        h = h->next;
    } while (h != first);
    const double tol = EDGE_TOL * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (edge_loop_mark_flips(first, tol) != 0)
        return -1;
    /* The profiles circumscribe their arcs, but a facet stitched between
    ** two nodes joins directions a step apart plus the turn of the normal
    ** about the edge between them, and its middle falls inside the swept
    ** tool (2 to 6 tol along a twisted edge): where the normals turn about
    ** the loop, a quarter of the limit keeps those facets within the
    ** tolerance. Round a plane's or a revolved surface's edge they do not. */
    double turn = 0;
    h = first;
    do {
        const tess_node *a = edge_node(h), *b = edge_node(h->next);
        vec3 c = tv_sub(b->point, a->point);
        if (tv_len(c) > tol && !((a->flags | b->flags) & TESS_NO_NORMAL)) {
            c = ev_unit(c);
            vec3 na = ev_reject(a->normal, c), nb = ev_reject(b->normal, c);
            if (tv_len(na) > 0.087 && tv_len(nb) > 0.087)
                turn = std::max(turn, ev_angle(na, nb));
        }
        h = h->next;
    } while (h != first);
    const double whole = env->s;
    if (turn > whole / 64)
        env->s = whole / 4;
    vec3 in, out;
    if (edge_loop_dir(first, tol, 0, &in) != 0)
        return -1;
    edge_profile *prev = nullptr, *loop_first = nullptr;
    int rc = 0;
    h = first;
    do {
        if (edge_loop_dir(h, tol, 1, &out) != 0) {
            rc = -1;
            break;
        }
        psolid_vertex *v = psolid_half_start(h);
        const tess_node *n = tess_node_of(v);
        uint32_t option = v->reserved != 0 && n->su != 0 ? (uint32_t)EDGE_OPTION : 0u;
        edge_profile *a, *b;
        int cls = edge_chain_classify(env->s, &n->point, &n->normal, env->T, &in, &out, option, &a, &b);
        if (cls != 0) {
            if (edge_chain_node(env, cls, prev, a, b) != 0)
                rc = -1;
            if (prev && prev != loop_first)
                edge_profile_free(prev);
            prev = cls >= 2 ? b : a;
            if (!loop_first)
                loop_first = a;
            if (a != prev && a != loop_first)
                edge_profile_free(a);
        } else {
            edge_profile_free(a);
            edge_profile_free(b);
        }
        in = out;
        h = h->next;
    } while (h != first && !env->failed);
    if (loop_first && prev && !env->failed && edge_chain_span(env, prev, loop_first) != 0)
        rc = -1;
    if (prev != loop_first)
        edge_profile_free(prev);
    edge_profile_free(loop_first);
    env->s = whole;
    return rc;
}

int edge_profile_entries(tess_mesh *mesh, const tool_rec *tool, const view_rec *plane, const vec3 *T, double s,
                         const vec3 *P, const vec3 *N, const vec3 *dir, double *angles, vec3 *points, int max)
{
    edge_env env = {mesh, tool, plane, T, s, INFINITY, 0};
    edge_profile *p;
    if (edge_profile_new(P, N, dir, T, nullptr, 0, 0, &p) != 0)
        return -1;
    int n = edge_profile_points(&env, p) == 0 ? p->count : -1;
    for (int i = 0; i < n && i < max; i++) {
        angles[i] = p->e[i].angle;
        points[i] = {p->e[i].pt->x, p->e[i].pt->y, p->e[i].pt->z};
    }
    edge_profile_free(p);
    return n;
}

int edge_chains_emit(tess_mesh *mesh, psolid_mesh *dom, const tool_rec *tool, const view_rec *plane,
                     const vec3 *axis, double limit_a, double limit_b, double tol)
{
    edge_env env = {mesh, tool, plane, axis, std::min(limit_a, limit_b), tol / 8, 0};
    for (uint32_t i = 0; i < dom->nloops && !env.failed; i++)
        edge_chain_loop(&env, psolid_loop_at(dom, i));
    /* a full store leaves a gap along the edge: the surface fails */
    return env.failed ? -2 : 0;
}
