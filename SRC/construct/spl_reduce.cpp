/*
** spl_reduce.cpp -- spline node reduction.
** From the last kept node i every further node j is tried in turn: the cubic
** joining nodes i and j with their tangents must stay within the tolerance
** of the spline at every half-segment sample between them. Trying each j
** afresh costs the whole run again, quadratic in the run's length, so the
** samples of a run are gathered once into a tree of blocks: a block whose
** bound (its reference sample's distance plus how far its samples can
** stray from that sample, relative to the cubic) stays clear of the
** tolerance passes whole; any other block is looked into down to the
** single samples, which are judged exactly. The kept nodes are those the
** sample-by-sample walk keeps.
*/
#include "construct/spl_reduce.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "curves/spl.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "framework/bset.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/vec.h"

double spl_reduce_tol = 0.001;

namespace {
constexpr int SR_GROUPED = 661;
constexpr int SR_TOL_FIELD = 77, SR_TOL_TEXT = 9;
constexpr int SR_TOL_LABEL = 2840;   /* the shared length field asks for a tolerance */
/* A block passes whole only when its bound clears the tolerance by this
** share, so that rounding in the bound cannot pass a sample the exact test
** would refuse. */
constexpr double SR_PRUNE = 0.999;

struct sr_block {
    uint32_t ref;           /* the reference sample */
    double   dd, d2, d3;    /* how far D, s^2 and s^3 stray from the reference's */
};

struct sr_cubic {
    vec3 a0, a1, a2, a3;
    double n2, n3;          /* |a2|, |a3| */
};

struct sr_walk {
    const spl_header *h = nullptr;
    int32_t m = 0;
    /* the spline's samples at t = g / 2, each evaluated once */
    std::vector<vec3>    pt;
    std::vector<double>  half;      /* half the scale of the segment holding t */
    std::vector<uint8_t> have;
    /* the run from node i: sample k is at t = i + k / 2 */
    int32_t i = 0;
    vec3 p0{}, t0{};
    std::vector<double> s;
    std::vector<vec3>   D;          /* sample - p0 - t0 s */
    std::vector<std::vector<sr_block>> level;   /* level[L - 1]: blocks of 2^L samples */
    double s_next = 0;
    sr_cubic c{};
    double tol = 0, tol2 = 0;
};

/* Stored nodes are packed: read through a copy. */
spl_node_rec sr_node(const spl_header *h, int32_t i)
{
    spl_node_rec n;
    std::memcpy(&n, spl_node(i, h), sizeof n);
    return n;
}

vec3 sr_p(const spl_node_rec &n) { return {n.p[0], n.p[1], n.p[2]}; }
vec3 sr_t(const spl_node_rec &n) { return {n.t[0], n.t[1], n.t[2]}; }

const vec3 &sr_sample(sr_walk *w, uint32_t g)
{
    if (!w->have[g]) {
        spl_pos pos{};
        pos.t = 0.5 * g;
        spl_locate(&pos, w->h);
        spl_seg_point(&w->pt[g], w->h, &pos);
        w->half[g] = 0.5 * std::fabs(sr_node(w->h, pos.seg).h);
        w->have[g] = 1;
    }
    return w->pt[g];
}


void sr_run_start(sr_walk *w, int32_t i)
{
    w->i = i;
    spl_node_rec n = sr_node(w->h, i);
    w->p0 = sr_p(n);
    w->t0 = sr_t(n);
    w->s.clear();
    w->D.clear();
    for (auto &l : w->level)
        l.clear();
    w->s_next = 0;
}

/* Grows the blocks that sample k completes. */
void sr_blocks_after(sr_walk *w, uint32_t k)
{
    uint32_t count = k + 1;
    for (uint32_t L = 1; (count & ((1u << L) - 1)) == 0; L++) {
        if (w->level.size() < L)
            w->level.emplace_back();
        uint32_t b = (count >> L) - 1;
        sr_block l{}, r{};
        if (L == 1) {
            l = {2 * b, 0, 0, 0};
            r = {2 * b + 1, 0, 0, 0};
        } else {
            l = w->level[L - 2][2 * b];
            r = w->level[L - 2][2 * b + 1];
        }
        vec3 dD;
        v3_sub(&dD, &w->D[r.ref], &w->D[l.ref]);
        double sl = w->s[l.ref], sr = w->s[r.ref];
        sr_block p{l.ref, 0, 0, 0};
        p.dd = std::fmax(l.dd, r.dd + v3_len(&dD));
        p.d2 = std::fmax(l.d2, r.d2 + std::fabs(sr * sr - sl * sl));
        p.d3 = std::fmax(l.d3, r.d3 + std::fabs(sr * sr * sr - sl * sl * sl));
        w->level[L - 1].push_back(p);
    }
}

void sr_run_extend(sr_walk *w, uint32_t n)
{
    while (w->s.size() < n) {
        uint32_t k = (uint32_t)w->s.size(), g = 2 * (uint32_t)w->i + k;
        const vec3 &S = sr_sample(w, g);
        double s = w->s_next;
        w->s_next = s + w->half[g];
        vec3 D{S.x - w->p0.x - w->t0.x * s, S.y - w->p0.y - w->t0.y * s, S.z - w->p0.z - w->t0.z * s};
        w->s.push_back(s);
        w->D.push_back(D);
        sr_blocks_after(w, k);
    }
}

/* The cubic from node i to node j over the length H. */
void sr_cubic_to(sr_walk *w, int32_t j, double H)
{
    spl_node_rec b = sr_node(w->h, j);
    vec3 p1 = sr_p(b), t1 = sr_t(b);
    sr_cubic &c = w->c;
    c.a0 = w->p0;
    c.a1 = w->t0;
    double H2 = H * H;
    c.a2 = {3 * (p1.x - w->p0.x) / H2 - (2 * w->t0.x + t1.x) / H,
            3 * (p1.y - w->p0.y) / H2 - (2 * w->t0.y + t1.y) / H,
            3 * (p1.z - w->p0.z) / H2 - (2 * w->t0.z + t1.z) / H};
    c.a3 = {(t1.x - w->t0.x) / (3 * H2) - 2 * c.a2.x / (3 * H),
            (t1.y - w->t0.y) / (3 * H2) - 2 * c.a2.y / (3 * H),
            (t1.z - w->t0.z) / (3 * H2) - 2 * c.a2.z / (3 * H)};
    c.n2 = v3_len(&c.a2);
    c.n3 = v3_len(&c.a3);
}

/* Sample k against the cubic: the exact test. */
double sr_dist2(const sr_walk *w, uint32_t k)
{
    const sr_cubic &c = w->c;
    double s = w->s[k], s2 = s * s, s3 = s2 * s;
    const vec3 &S = w->pt[2 * (uint32_t)w->i + k];
    double dx = S.x - (c.a0.x + c.a1.x * s + c.a2.x * s2 + c.a3.x * s3);
    double dy = S.y - (c.a0.y + c.a1.y * s + c.a2.y * s2 + c.a3.y * s3);
    double dz = S.z - (c.a0.z + c.a1.z * s + c.a2.z * s2 + c.a3.z * s3);
    return dx * dx + dy * dy + dz * dz;
}

bool sr_block_ok(const sr_walk *w, uint32_t L, uint32_t b)
{
    if (L == 0)
        return !(sr_dist2(w, b) > w->tol2);
    const sr_block &k = w->level[L - 1][b];
    double bound = std::sqrt(sr_dist2(w, k.ref)) + k.dd + w->c.n2 * k.d2 + w->c.n3 * k.d3;
    if (bound <= SR_PRUNE * w->tol)
        return true;
    return sr_block_ok(w, L - 1, 2 * b) && sr_block_ok(w, L - 1, 2 * b + 1);
}

/* Every sample of the run before node j within the tolerance of the cubic. */
bool sr_run_ok(sr_walk *w, int32_t j)
{
    uint32_t n = 2 * (uint32_t)(j - w->i);
    sr_run_extend(w, n);
    for (uint32_t at = 0; at < n;) {
        uint32_t L = 0;
        while (L < w->level.size() && (at & ((2u << L) - 1)) == 0 && at + (2u << L) <= n)
            L++;
        if (!sr_block_ok(w, L, at >> L))
            return false;
        at += 1u << L;
    }
    return true;
}

void sr_mark(bset *keep, int32_t i)
{
    if ((uint32_t)i < keep->bits_alloc)
        keep->bits[(uint32_t)i >> 5] |= 1u << ((uint32_t)i & 31);
}

double sr_h(const spl_header *h, int32_t i) { return sr_node(h, i).h; }
}  // namespace

int spl_keep_nodes(const spl_header *header, bset *keep, double tol)
{
    bset_clear(keep);
    int32_t m = header->n;
    if (m == 0)
        return 1;
    sr_walk w;
    w.h = header;
    w.m = m;
    w.tol = tol;
    w.tol2 = tol * tol;
    size_t samples = 2 * (size_t)m;
    w.pt.resize(samples);
    w.half.resize(samples);
    w.have.assign(samples, 0);
    sr_mark(keep, 0);
    sr_run_start(&w, 0);
    int32_t j = 2;
    double  H = m > 2 ? sr_h(header, 0) + std::fabs(sr_h(header, 1)) : 0;
    while (j < m) {
        sr_cubic_to(&w, j, H);
        if (sr_run_ok(&w, j)) {
            H += std::fabs(sr_h(header, j));
            j++;
            continue;
        }
        sr_mark(keep, j - 1);
        sr_run_start(&w, j - 1);
        j = w.i + 2;
        if (j < m)
            H = sr_h(header, w.i) + std::fabs(sr_h(header, w.i + 1));
    }
    sr_mark(keep, m - 1);
    return 1;
}

int spl_reduce(int32_t handle, int replace)
{
    const disp_rec *r = ent_head_rec(handle);
    spl_header h;
    if (!r || r->type != ENT_SPLINE || !spl_get_header(&h, r->off) || h.n < 2)
        return 0;
    uint32_t group = 0;
    if (replace && grp_find_owner(r->off, &group) == 0) {
        msg_error(0, SR_GROUPED);
        return 0;
    }
    bset keep;
    if (bset_alloc(&keep, h.n, BSET_PER_COMMAND) != 0)
        return 0;
    spl_keep_nodes(&h, &keep, spl_reduce_tol);
    /* the kept nodes, each taking the scales up to the next kept one */
    std::vector<spl_node_rec> out;
    for (int32_t i = 0; i < h.n; i++) {
        bool kept = (keep.bits[(uint32_t)i >> 5] >> ((uint32_t)i & 31)) & 1;
        spl_node_rec n = sr_node(&h, i);
        if (kept) {
            out.push_back(n);
            out.back().h = 0;
        }
        out.back().h += n.h;
    }
    bset_free(&keep);
    int rc = 0;
    if (ent_ptlist_set_type(ENT_SPLINE) == 0 &&
        ent_ptlist_begin((uint8_t)stat_get_color(), (uint8_t)stat_get_level()) == 0) {
        int bad = 0;
        for (const spl_node_rec &n : out) {
            vec3 p = sr_p(n), t = sr_t(n);
            bad |= ent_ptlist_add(&p, &t, n.h);
        }
        int32_t nh = ent_ptlist_end();
        rc = !bad && nh >= 0;
    }
    ent_ptlist_set_type(ENT_POINT_LIST);
    if (rc && replace)
        ent_delete_handle(handle);
    return rc;
}

int spl_reduce_tol_form()
{
    static char text[SR_TOL_TEXT + 1];
    form_item form[] = {
        {(uint32_t)SR_TOL_FIELD, msg_get(SR_TOL_LABEL), text, SR_TOL_TEXT},
        {0, nullptr, nullptr, 0},
    };
    if (form_run(form, 0) != FORM_ACCEPTED)
        return -1;
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end != text && v > 0)
        spl_reduce_tol = v;
    return 0;
}

int spl_reduce_pick()
{
    spl_reduce(pick_head_index(), 0);
    return 0;
}

int spl_reduce_replace(int32_t handle)
{
    spl_reduce(handle, 1);
    return 0;
}
