/*
** Points projected onto surfaces from the Create menu's point command, on a
** design the test writes: a rational sphere and a wavy bicubic of 20 x 20
** spans stored as NURBS surfaces, points entered above them. The options
** form and point entry are answered from scripts; until surfaces are drawn
** a surface gets one display record here so that it has a handle. The
** points made must lie on the feet the test knows: radial on the sphere, and
** on the wavy surface the foot a point was lifted from along the normal
** (or, seen along the construction view, the surface point below it).
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "construct/create.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/form.h"
#include "framework/pt_in.h"
#include "display/view.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

/* ---- scripts standing in for the user ---------------------------------- */

namespace {
std::deque<std::vector<int>> forms;
std::deque<vec3>             points;
}  // namespace

int form_run(form_item *list, int)
{
    if (forms.empty())
        return FORM_CANCELLED;
    std::vector<int> a = forms.front();
    forms.pop_front();
    size_t k = 0;
    for (form_item *f = list; f->record && k < a.size(); f++)
        if (f->value && f->size == 1)
            *static_cast<int8_t *>(f->value) = (int8_t)a[k++];
    return FORM_ACCEPTED;
}

int pt_in_get2(int, uint32_t, vec3 *out)
{
    if (points.empty())
        return PT_BACK;
    *out = points.front();
    points.pop_front();
    return PT_GIVEN;
}

/* One record per surface, its first and last control points, so that a
** surface entity has a handle. */
uint32_t dl_build_surface(uint32_t offset, int build, uint32_t first)
{
    if (build) {
        ent_header h;
        ent_header_get(&h, offset);
        disp_rec *r = dl_rec_put(first);
        vec3      a{0, 0, 0}, b{1, 1, 0};
        if (r) {
            dl_line_rec(r, offset, &h, &a, &b);
            r->type = h.type;
        }
    }
    return offset;
}

namespace {

const double H = 0.70710678118654752;
/* The command projects to its own tolerance (the same at every size). */
const double CMD_TOL = 5e-5;

struct made {
    std::vector<vec3> pts;
    std::vector<std::pair<vec3, vec3>> lines;
};

made ents_from(uint32_t from)
{
    made m;
    for (uint32_t off = from; off < db_end();) {
        ent_header h;
        ent_header_get(&h, off);
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        double d[6];
        if (h.type == ENT_POINT) {
            ent_get(d, off + ENT_HDR, 24);
            m.pts.push_back({d[0], d[1], d[2]});
        } else if (h.type == ENT_LINE) {
            ent_get(d, off + ENT_HDR, 48);
            m.lines.push_back({{d[0], d[1], d[2]}, {d[3], d[4], d[5]}});
        }
        off += size;
    }
    return m;
}

double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/* The sphere about c of radius R, stored with a handle. */
int32_t store_sphere(const vec3 &c, double R, nurbs_surf *s)
{
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, H, 1, H, 1, H, 1, H, 1};
    const double ck[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double sr[5] = {0, 1, 1, 1, 0}, sz[5] = {-1, -1, 0, 1, 1}, sw[5] = {1, H, 1, H, 1};
    const double sk[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 9, 5, 3, 3);
    s->order_u = s->order_v = 3;
    s->n_u = 9;
    s->n_v = 5;
    std::memcpy(s->knots_u, ck, sizeof ck);
    std::memcpy(s->knots_v, sk, sizeof sk);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 9; i++)
            s->net[j * 9 + i] = {c.x + cx[i] * sr[j] * R, c.y + cy[i] * sr[j] * R, c.z + sz[j] * R,
                                 cw[i] * sw[j]};
    s->flags = NURBS_RATIONAL;
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 10;
    uint32_t off;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, &h), 0);
    return h;
}

/* The wavy bicubic over [0, L] x [0, L] at height z0. */
int32_t store_wavy(double L, double z0, nurbs_surf *s)
{
    const int n = 23;
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, n, n, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = n;
    for (int k = 0; k < n + 4; k++)
        s->knots_u[k] = s->knots_v[k] = std::fmin(std::fmax(k - 3, 0), 20) / 20.0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            double x = i / (n - 1.0), y = j / (n - 1.0);
            s->net[j * n + i] = {x * L, y * L,
                                 z0 + L * (0.08 * std::sin(6 * M_PI * x) * std::cos(5 * M_PI * y) + 0.05 * x * y), 1};
        }
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 10;
    uint32_t off;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, &h), 0);
    return h;
}

/* Point and unit normal of the stored record's in-memory twin. */
void wavy_at(const nurbs_surf *s, double u, double v, vec3 *p, vec3 *n)
{
    vec3 d[4];
    nurbs_surf_eval_derivs(s, u, v, 1, d);
    *p = d[0];
    v3_cross(n, &d[2], &d[1]);
    v3_unit(n);
}

/* The surface point straight below (x, y): Newton on x and y. */
vec3 wavy_below(const nurbs_surf *s, double x, double y, double L)
{
    double u = x / L, v = y / L;
    vec3   d[4];
    for (int it = 0; it < 50; it++) {
        nurbs_surf_eval_derivs(s, u, v, 1, d);
        double ex = x - d[0].x, ey = y - d[0].y;
        double a = d[2].x, b = d[1].x, c = d[2].y, e = d[1].y, det = a * e - b * c;
        u += (e * ex - b * ey) / det;
        v += (a * ey - c * ex) / det;
    }
    nurbs_surf_eval_derivs(s, u, v, 0, d);
    return d[0];
}

}  // namespace

TEST(PtsOnSurf, SphereAndWavyBicubic)
{
    for (double size : {1.0, 1e3}) {
        SCOPED_TRACE(size);
        uint32_t   start = db_end();
        nurbs_surf sph, wav;
        vec3       c{3 * size, -2 * size, 0.5 * size};
        double     R = 1.5 * size, L = 4 * size;
        int32_t    hs = store_sphere(c, R, &sph);
        int32_t    hw = store_wavy(L, -size, &wav);
        ASSERT_GE(hs, 0);
        ASSERT_GE(hw, 0);
        uint32_t from = db_end();

        /* the sphere, nearest points: form 636 = 0, 387 = 1, a point, the
        ** normal line; points entered round it inside and out */
        std::vector<vec3> round = {{1.1, 0.3, 0.2}, {-0.4, 0.5, 1.9}, {0.2, -0.7, -0.3},
                                   {0.0, 0.01, 2.5}, {-2.2, -1.0, 0.4}};
        forms = {{0, 1, 1, 1}};
        points.clear();
        for (const vec3 &q : round)
            points.push_back({c.x + q.x * size, c.y + q.y * size, c.z + q.z * size});
        EXPECT_EQ(pts_on_surf_cmd(hs), 31);
        made m = ents_from(from);
        ASSERT_EQ(m.pts.size(), round.size());
        ASSERT_EQ(m.lines.size(), round.size());
        for (size_t k = 0; k < round.size(); k++) {
            double l = std::sqrt(round[k].x * round[k].x + round[k].y * round[k].y + round[k].z * round[k].z);
            vec3   foot{c.x + R * round[k].x / l, c.y + R * round[k].y / l, c.z + R * round[k].z / l};
            EXPECT_LT(dist(m.pts[k], foot), CMD_TOL) << k;
            /* the normal line starts at the foot and points radially */
            EXPECT_LT(dist(m.lines[k].first, foot), CMD_TOL);
            vec3 e = m.lines[k].second, s0 = m.lines[k].first;
            vec3 dir{e.x - s0.x, e.y - s0.y, e.z - s0.z};
            double dl = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            EXPECT_NEAR(std::fabs(dir.x * round[k].x + dir.y * round[k].y + dir.z * round[k].z) / (dl * l), 1.0, 1e-6);
        }

        /* the wavy surface, nearest points: lifted along the normal from known feet */
        from = db_end();
        forms = {{0, 1, 1, 0}};
        std::vector<vec3> feet;
        points.clear();
        const double uv[][3] = {{0.31, 0.47, 0.02}, {0.62, 0.18, -0.015}, {0.83, 0.77, 0.01},
                                {0.12, 0.91, 0.025}, {0.5, 0.5, -0.02}};
        for (const auto &t : uv) {
            vec3 p, n;
            wavy_at(&wav, t[0], t[1], &p, &n);
            feet.push_back(p);
            points.push_back({p.x + t[2] * L * n.x, p.y + t[2] * L * n.y, p.z + t[2] * L * n.z});
        }
        EXPECT_EQ(pts_on_surf_cmd(hw), 31);
        m = ents_from(from);
        ASSERT_EQ(m.pts.size(), feet.size());
        for (size_t k = 0; k < feet.size(); k++)
            EXPECT_LT(dist(m.pts[k], feet[k]), CMD_TOL) << k;

        /* along the construction view (top): the surface point below each */
        from = db_end();
        forms = {{0, 0, 1, 0}};
        points.clear();
        std::vector<vec3> above = {{1.3, 0.7, 2.0}, {2.9, 3.1, 5.0}, {0.4, 2.2, -3.0}};
        for (const vec3 &q : above)
            points.push_back({q.x * size, q.y * size, q.z * size});
        EXPECT_EQ(pts_on_surf_cmd(hw), 31);
        m = ents_from(from);
        ASSERT_EQ(m.pts.size(), above.size());
        for (size_t k = 0; k < above.size(); k++) {
            vec3 want = wavy_below(&wav, above[k].x * size, above[k].y * size, L);
            EXPECT_LT(dist(m.pts[k], want), CMD_TOL) << k;
        }

        /* Esc from the form: nothing made */
        from = db_end();
        forms.clear();
        EXPECT_EQ(pts_on_surf_cmd(hs), -1);
        EXPECT_EQ(db_end(), from);
        nurbs_surf_free(&sph);
        nurbs_surf_free(&wav);
        (void)start;
    }
}

/* A screen pick: the surface point under a pixel of the current view. */
TEST(PtsOnSurf, PickUnderAPixel)
{
    nurbs_surf wav;
    const double L = 4.0;
    int32_t h = store_wavy(L, -1.0, &wav);
    ASSERT_GE(h, 0);
    surf_obj o;
    std::memset(&o, 0, sizeof o);
    ASSERT_EQ(surf_load_by_index(&o, h), 0);
    ASSERT_EQ(surf_open(&o), 0);
    const view_rec *v = view_current();
    double rot[9];
    std::memcpy(rot, v->rot, sizeof rot);
    vec3 w;
    view_get_axis(&w, rot, 2);
    for (const auto &t : {std::pair{0.3, 0.6}, std::pair{0.75, 0.2}, std::pair{0.5, 0.5}}) {
        vec3 p, n;
        wavy_at(&wav, t.first, t.second, &p, &n);
        double s[2];
        view_oracle(p, s);
        int32_t px[2] = {(int32_t)std::lround(s[0]), (int32_t)std::lround(s[1])};
        vec2    uv{};
        EXPECT_EQ(surf_pick_uv(&o, px, &uv), 0);
        /* the foot lies on the surface under the pixel: within a pixel of p
        ** across the viewing direction */
        vec3 foot;
        surf_eval(&o, SURF_Q_POINT, &uv, &foot);
        double f[2];
        view_oracle(foot, f);
        EXPECT_NEAR(f[0], px[0], 0.01);
        EXPECT_NEAR(f[1], px[1], 0.01);
    }
    surf_close(&o);
    nurbs_surf_free(&wav);
}
