// The projection tests' doubles (env.h).
#include "env.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "kernel/mx.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

// The surfaces of the projection tests and the store they live in.
#include "surfaces/proj/fixture.cpp"

std::vector<std::string> call_log;
std::deque<std::string> dlg_answers;
std::deque<std::function<bool()>> form_answers;
long abort_at = -1, abort_calls;
std::vector<tm_tri> test_mesh;
int mesh_builds;

// Leaves test_mesh and mesh_builds as they are, so a test that counts builds must compare with an
// earlier value or zero the counter itself.
void log_reset()
{
    call_log.clear();
    dlg_answers.clear();
    form_answers.clear();
    abort_at = -1;
    abort_calls = 0;
}

// Compares whole entries: "dialog 3" does not count "dialog 3 save".
int log_count(const std::string &entry)
{
    int n = 0;
    for (const std::string &s : call_log)
        n += s == entry;
    return n;
}

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    call_log.push_back("error " + std::to_string(n));
    return kind == 0 ? 1 : 0;
}
void msg_prompt_args(int n, const msg_arg *, int) { call_log.push_back("prompt " + std::to_string(n)); }
void msg_flash(int n) { call_log.push_back("flash " + std::to_string(n)); }

// Calls are counted only while abort_at is not negative. With abort_at = 3 the first two calls
// return 0, the third and later ones 1, until the log is reset.
int check_abort() { return abort_at >= 0 && ++abort_calls >= abort_at; }

int file_dlg_ask(int slot, int save)
{
    call_log.push_back(std::string("dialog ") + std::to_string(slot) + (save ? " save" : ""));
    // An empty queue cancels just as "" does, but only the "" is there to be popped.
    if (dlg_answers.empty() || dlg_answers.front().empty()) {
        if (!dlg_answers.empty())
            dlg_answers.pop_front();
        return -1;
    }
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s",
                  dlg_answers.front().c_str());
    dlg_answers.pop_front();
    return 0;
}

int tool_form_run(int, int, form_item *, form_item *second)
{
    // A non-null second must point to at least two items, as the logged number comes from the item
    // after it.
    call_log.push_back("form " + std::to_string(second ? second[1].record : 0));
    if (form_answers.empty())
        return -1;
    // Copied before the pop destroys the queued element; the call may then fill in form values
    // before its result accepts or cancels.
    auto a = form_answers.front();
    form_answers.pop_front();
    return a() ? 0 : -1;
}

/* The library is not read: the stored tool is taken as it stands. */
int tlib_select(int, int) { return 0; }

/* The cutter is not drawn. */
void tool_dsp_begin(const tool_rec *) {}
void tool_dsp_resume(const tool_rec *) {}
void tool_dsp_reset() {}
void tool_dsp_tool(const tool_rec *) {}
void tool_dsp_move(const vec3 *, const vec3 *, int) {}
int  tool_dsp_cycle(const vec3 *, const vec3 *, int, double) { return 1; }
void tool_dsp_cycle_set(const uint8_t *) {}
void tool_dsp_cycle_clear() {}
void tool_dsp_set_xform(const xform *) {}
void tool_dsp_arc(const arc_rec *, int, double) {}

/* ---- the test mesh ---------------------------------------------------- */

struct tess_mesh {
    std::vector<tm_tri> tris;
};

/* Twice the triangle's signed area in plan; 0 for a wall. */
static double tm_plan_det(const tm_tri &t)
{
    return (t.p[1].x - t.p[0].x) * (t.p[2].y - t.p[0].y) - (t.p[1].y - t.p[0].y) * (t.p[2].x - t.p[0].x);
}

/* Barycentric (s, t) of (x, y) in the triangle's plan; false outside, and
** for a wall, which has no plan coordinates (both then 0). */
static bool tm_bary(const tm_tri &t, double x, double y, double *s, double *r)
{
    double ax = t.p[1].x - t.p[0].x, ay = t.p[1].y - t.p[0].y;
    double bx = t.p[2].x - t.p[0].x, by = t.p[2].y - t.p[0].y;
    // The determinant's sign cancels in both quotients, so either winding of the triangle works.
    double det = tm_plan_det(t);
    if (det == 0) {
        *s = *r = 0;
        return false;
    }
    double px = x - t.p[0].x, py = y - t.p[0].y;
    *s = (px * by - py * bx) / det;
    *r = (ax * py - ay * px) / det;
    // The slack keeps points on a shared edge from falling between two triangles through rounding.
    const double e = 1e-12;
    return *s >= -e && *r >= -e && *s + *r <= 1 + e;
}

// Where triangles overlap in plan the highest wins, the earlier one on a tie. The normal is
// blended from the corners and not brought back to unit length; on a miss neither output is
// written.
static int tm_height_in(const std::vector<tm_tri> &tris, double x, double y, double *z, vec3 *normal)
{
    double best = -DBL_MAX;
    for (const tm_tri &t : tris) {
        double s, r;
        if (!tm_bary(t, x, y, &s, &r))
            continue;
        double h = t.p[0].z + s * (t.p[1].z - t.p[0].z) + r * (t.p[2].z - t.p[0].z);
        if (h > best) {
            best = h;
            if (normal)
                for (int k = 0; k < 3; k++) {
                    auto c = [&](const vec3 &v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
                    double w = (1 - s - r) * c(t.n[0], k) + s * c(t.n[1], k) + r * c(t.n[2], k);
                    (k == 0 ? normal->x : k == 1 ? normal->y : normal->z) = w;
                }
        }
    }
    if (best == -DBL_MAX)
        return -1;
    *z = best;
    return 0;
}

int tm_height(double x, double y, double *z, vec3 *normal) { return tm_height_in(test_mesh, x, y, z, normal); }

int tess_selection_mesh(const tool_rec *, const view_rec *, double, uint32_t, const uint32_t *, uint32_t,
                        void *, tess_mesh **mesh_out)
{
    // Counted per call, so a test can tell a reused mesh from a rebuilt one.
    mesh_builds++;
    *mesh_out = new tess_mesh{test_mesh};
    return 0;
}

// Looks up the height along z only: p's own z and the direction argument play no part.
int tess_mesh_drop(tess_mesh *mesh, const vec3 *p, const vec3 *, vec3 *point_out, vec3 *normal_out)
{
    double z;
    if (tm_height_in(mesh->tris, p->x, p->y, &z, normal_out) != 0)
        return -1;
    if (point_out)
        *point_out = {p->x, p->y, z};
    return 0;
}

/* Each triangle's piece of the segment in plan, on the triangle's plane. */
int tess_mesh_section(tess_mesh *mesh, const vec3 *a, const vec3 *b, tess_piece_fn cb, void *ctx)
{
    for (const tm_tri &t : mesh->tris) {
        if (tm_plan_det(t) == 0)
            continue;   /* a wall: its neighbours' edges carry the section */
        // The piece is kept as the range lo..hi of the fraction along a-b, cut down by each edge
        // in turn.
        double lo = 0, hi = 1;
        bool empty = false;
        for (int e = 0; e < 3 && !empty; e++) {
            const vec3 &p = t.p[e], &q = t.p[(e + 1) % 3], &o = t.p[(e + 2) % 3];
            /* inside: the side of edge p-q where o lies */
            auto side = [&](double x, double y) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
            // The sign of so turns each distance positive towards the inside, whichever way the
            // triangle winds.
            double so = side(o.x, o.y), sa = side(a->x, a->y) * (so > 0 ? 1 : -1),
                   sb = side(b->x, b->y) * (so > 0 ? 1 : -1);
            // With sa = -1 and sb = 3 the segment enters at 1 / 4, so lo becomes 0.25. The signs
            // differ in both divisions, so the divisor is never zero.
            if (sa < 0 && sb < 0)
                empty = true;
            else if (sa < 0)
                lo = std::fmax(lo, sa / (sa - sb));
            else if (sb < 0)
                hi = std::fmin(hi, sa / (sa - sb));
        }
        // Drops a segment that merely touches a corner. One running along a shared edge is
        // reported by both triangles.
        if (empty || hi <= lo)
            continue;
        vec3 pq[2];
        for (int k = 0; k < 2; k++) {
            double f = k ? hi : lo;
            double x = a->x + f * (b->x - a->x), y = a->y + f * (b->y - a->y), s, r;
            // The result is ignored on purpose: an end on an edge may round to just outside, yet s
            // and r are still set.
            tm_bary(t, x, y, &s, &r);
            pq[k] = {x, y, t.p[0].z + s * (t.p[1].z - t.p[0].z) + r * (t.p[2].z - t.p[0].z)};
        }
        // Pieces arrive in mesh order, not in order along the segment, though each runs from a
        // towards b.
        cb(0, &pq[0], &pq[1], ctx);
    }
    return 0;
}

void tess_mesh_free(tess_mesh *mesh) { delete mesh; }
