/*
** grid_surf.cpp -- evaluation of the stored grid surface.
** With the Hermite basis in s (H0, H1 for points, H2, H3 for tangents) and
** the same in t (G0..G3), the v scale Lv(s) blended from the two lower
** nodes and the u scale Lu(t) from the two left ones, the patch is
**   S = sum over its nodes N (a the column, b the row within the patch) of
**       Ha Gb P + H(2+a) (Lu Gb) Pu + (Lv Ha) G(2+b) Pv + (Lv H(2+a)) (Lu G(2+b)) Puv,
** so every partial is the same sum over the derivatives of the s factors
** and of the t factors; the scales' derivatives enter through the products.
*/
#include "surfaces/grid_surf.h"

#include <cmath>
#include <cstring>

#include "database/db_int.h"
#include "database/db_v.h"
#include "framework/rstore.h"

namespace {

constexpr double NODE_TOL = 1e-8;

/* k-th derivatives (k <= 2) of the four cubic Hermite functions. */
inline void hermite(double x, int k, double h[4])
{
    double x2 = x * x, x3 = x2 * x;
    switch (k) {
    case 0:
        h[0] = 2 * x3 - 3 * x2 + 1;
        h[1] = 3 * x2 - 2 * x3;
        h[2] = x3 - 2 * x2 + x;
        h[3] = x3 - x2;
        break;
    case 1:
        h[0] = 6 * x2 - 6 * x;
        h[1] = 6 * x - 6 * x2;
        h[2] = 3 * x2 - 4 * x + 1;
        h[3] = 3 * x2 - 2 * x;
        break;
    default:
        h[0] = 12 * x - 6;
        h[1] = 6 - 12 * x;
        h[2] = 6 * x - 4;
        h[3] = 6 * x - 2;
        break;
    }
}

/* The factors of one direction for its k-th derivative: the point and
** tangent functions of the two nodes along it, and both multiplied by the
** blended scale of the other direction's tangents. */
struct factors {
    double val[2], tan[2], lval[2], ltan[2];
};

/* Scale blended from s0 (at x = 0) to s1 (at x = 1) by the point functions
** (h, their m-th derivatives at x), held at its end values outside [0, 1];
** its m-th derivative. */
inline double blended_scale(double x, int m, const double h[4], double s0, double s1)
{
    if (x < 0 || x > 1)
        return m ? 0 : (x < 0 ? s0 : s1);
    return s0 * h[0] + s1 * h[1];
}

/* Of the derivative K, known where the quantity is asked: the loops
** unroll and the zero terms go. */
template <int K>
void factors_cubic(double x, double s0, double s1, factors *f)
{
    constexpr int k = K;
    static const double binom[3][3] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 1}};
    double h[3][4], L[3];
    for (int m = 0; m <= k; m++) {
        hermite(x, m, h[m]);
        L[m] = blended_scale(x, m, h[m], s0, s1);
    }
    for (int a = 0; a < 2; a++) {
        f->val[a] = h[k][a];
        f->tan[a] = h[k][2 + a];
        f->lval[a] = f->ltan[a] = 0;
        for (int m = 0; m <= k; m++) {
            f->lval[a] += binom[k][m] * L[m] * h[k - m][a];
            f->ltan[a] += binom[k][m] * L[m] * h[k - m][2 + a];
        }
    }
}

/* Along v of a ruled grid: linear between the rows, each row with its own
** u scale, no v tangents or twists; extrapolated linearly outside. */
template <int K>
void factors_ruled(double t, double su0, double su1, factors *f)
{
    constexpr int k = K;
    f->val[0] = k == 0 ? 1 - t : (k == 1 ? -1 : 0);
    f->val[1] = k == 0 ? t : (k == 1 ? 1 : 0);
    f->lval[0] = su0 * f->val[0];
    f->lval[1] = su1 * f->val[1];
    f->tan[0] = f->tan[1] = f->ltan[0] = f->ltan[1] = 0;
}

template <int KS, int KT>
void grid_eval(vec3 *out, const grid_hdr *h, const grid_eval_pos *p)
{
    const grid_node *n = p->node;
    factors fs, ft;
    factors_cubic<KS>(p->s, std::fabs(n[0].sv), std::fabs(n[1].sv), &fs);
    if (h->fit_flags & GRID_RULED_V)
        factors_ruled<KT>(p->t, std::fabs(n[0].su), std::fabs(n[2].su), &ft);
    else
        factors_cubic<KT>(p->t, std::fabs(n[0].su), std::fabs(n[2].su), &ft);
    double x = 0, y = 0, z = 0;
    for (int b = 0; b < 2; b++)
        for (int a = 0; a < 2; a++) {
            const grid_node &N = n[a + 2 * b];
            double wp = fs.val[a] * ft.val[b], wu = fs.tan[a] * ft.lval[b];
            double wv = fs.lval[a] * ft.tan[b], wt = fs.ltan[a] * ft.ltan[b];
            x += wp * N.P.x + wu * N.Pu.x + wv * N.Pv.x + wt * N.Puv.x;
            y += wp * N.P.y + wu * N.Pu.y + wv * N.Pv.y + wt * N.Puv.y;
            z += wp * N.P.z + wu * N.Pu.z + wv * N.Pv.z + wt * N.Puv.z;
        }
    *out = vec3{x, y, z};
}

bool at_node(const grid_eval_pos *p) { return std::fabs(p->s) < NODE_TOL && std::fabs(p->t) < NODE_TOL; }

uint32_t node_at(int32_t i, int32_t j, const grid_hdr *h)
{
    return h->node_offset + (uint32_t)(h->cols * i + j) * (uint32_t)sizeof(grid_node);
}

int32_t patch_index(double x, int count)
{
    double i = std::trunc(x);
    if (!(i < count - 2))
        return count - 2;
    return i < 0 ? 0 : (int32_t)i;
}

}  // namespace

const grid_node *grid_surf_node(int32_t i, int32_t j, const grid_hdr *h)
{
    return (const grid_node *)rstore_get_bytes(db_store_rs(), node_at(i, j, h), sizeof(grid_node));
}

/* Through the store's own write path, so that autosave sees the page. */
grid_node *grid_surf_node_w(int32_t i, int32_t j, const grid_hdr *h)
{
    return (grid_node *)db_bytes_rw(node_at(i, j, h), sizeof(grid_node));
}

void grid_surf_node_point(vec3 *out, int32_t i, int32_t j, const grid_hdr *h)
{
    std::memcpy(out, grid_surf_node(i, j, h), sizeof *out);
}

void grid_surf_patch_get(grid_eval_pos *pos, const grid_hdr *h)
{
    std::memcpy(&pos->node[0], grid_surf_node(pos->iv, pos->iu, h), 2 * sizeof(grid_node));
    std::memcpy(&pos->node[2], grid_surf_node(pos->iv + 1, pos->iu, h), 2 * sizeof(grid_node));
}

int grid_surf_locate(grid_eval_pos *pos, const grid_hdr *h)
{
    pos->iu = patch_index(pos->u, h->cols);
    pos->s = pos->u - pos->iu;
    pos->iv = patch_index(pos->v, h->rows);
    pos->t = pos->v - pos->iv;
    grid_surf_patch_get(pos, h);
    return 0;
}

void grid_surf_point(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos)
{
    if (at_node(pos))
        *out = pos->node[0].P;
    else
        grid_eval<0, 0>(out, h, pos);
}

void grid_surf_du(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos)
{
    if (at_node(pos)) {
        *out = pos->node[0].Pu;
        v3_scale(out, std::fabs(pos->node[0].su));
    } else {
        grid_eval<1, 0>(out, h, pos);
    }
}

void grid_surf_dv(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos)
{
    if (at_node(pos)) {
        *out = pos->node[0].Pv;
        v3_scale(out, std::fabs(pos->node[0].sv));
    } else {
        grid_eval<0, 1>(out, h, pos);
    }
}

void grid_surf_duu(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos) { grid_eval<2, 0>(out, h, pos); }

void grid_surf_dvv(vec3 *out, const grid_hdr *h, const grid_eval_pos *pos) { grid_eval<0, 2>(out, h, pos); }

int grid_patch_to_bezier(const grid_node nodes[4], vec3 net[16])
{
    grid_node n[4];
    std::memcpy(n, nodes, sizeof n);
    /* each row's u scale, each column's v scale */
    const double lu[2] = {std::fabs(n[0].su), std::fabs(n[2].su)};
    const double lv[2] = {std::fabs(n[0].sv), std::fabs(n[1].sv)};
    auto at = [&](int r, int c) -> vec3 & { return net[4 * r + c]; };
    for (int k = 0; k < 4; k++) {
        int a = k & 1, b = k >> 1;              /* column and row within the patch */
        int r = 3 * b, c = 3 * a;
        int dr = b ? -1 : 1, dc = a ? -1 : 1;   /* inward */
        vec3 P = n[k].P, du = n[k].Pu, dv = n[k].Pv, tw = n[k].Puv;
        v3_scale(&du, lu[b] / 3);
        v3_scale(&dv, lv[a] / 3);
        v3_scale(&tw, lu[b] * lv[a] / 9);
        at(r, c) = P;
        v3_add_scaled(&at(r, c + dc), &P, &du, dc);
        v3_add_scaled(&at(r + dr, c), &P, &dv, dr);
        /* the inner point: both edge points less the corner, the twist added
           with the sign of the product of the inward directions */
        vec3 q;
        v3_add(&q, &at(r, c + dc), &at(r + dr, c));
        v3_add_scaled(&q, &q, &P, -1);
        v3_add_scaled(&at(r + dr, c + dc), &q, &tw, dr * dc);
    }
    return 0;
}
