/*
 * Stands in for the user's side of the program and builds the surfaces the tests work on. Forms,
 * point entry, the pick flag and the abort check answer from shared script variables, while error
 * calls are logged. Setting up a case empties the store and these scripts together, so a test must
 * fill its scripts after that, not before. The remaining helpers store and draw surfaces, then
 * read the store back for comparison.
 */
#include "fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace fx {
std::deque<std::vector<int>> forms;
std::deque<vec3>             points;
std::vector<int>             errors;
int                          second_seg = 0;
int                          esc = 0;
}  // namespace fx

// Each run uses up one scripted list, even if the form has fewer fields than the list has choices.
// Only items with a one-byte value take a choice; others are passed over without consuming one.
// When the choices run out, later items keep their values.
int form_run(form_item *list, int)
{
    if (fx::forms.empty())
        return FORM_CANCELLED;
    std::vector<int> a = fx::forms.front();
    fx::forms.pop_front();
    size_t k = 0;
    for (form_item *f = list; f->record && k < a.size(); f++)
        if (f->value && f->size == 1)
            *static_cast<int8_t *>(f->value) = (int8_t)a[k++];
    return FORM_ACCEPTED;
}

int pt_in_get2(int, uint32_t, vec3 *out)
{
    if (fx::points.empty())
        return PT_BACK;
    *out = fx::points.front();
    fx::points.pop_front();
    return PT_GIVEN;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    fx::errors.push_back(n);
    return 0;
}

/* An error given as text (a full store says so): -1 stands for it. */
int msg_error_text(int, const char *, ...)
{
    fx::errors.push_back(-1);
    return 0;
}

int pick_second_seg() { return fx::second_seg; }
int check_abort() { return fx::esc; }

namespace fx {

void reset(double S)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    forms.clear();
    points.clear();
    errors.clear();
    second_seg = 0;
    esc = 0;
    // the tolerance block as the unit switch would scale it
    static const double tw = tol_world, t4 = tol_1e4, t6 = tol_1e6, st = ssi_tol_get(), ms = surf_max_step;
    // The base values are statics captured on the first call, so scales never compound: a reset to
    // 1e-3 followed by one to 1e3 gives 1e3 times the base, not 1 times.
    tol_world = tw * S;
    tol_1e4 = t4 * S;
    tol_1e6 = t6 * S;
    // Recomputed from the scaled tolerance because a square grows with S squared.
    tol_1e6_sq = tol_1e6 * tol_1e6;
    ssi_tol_set(st * S);
    surf_max_step = ms * S;
}

static double height(double x, double y) { return 0.15 * std::sin(1.3 * x) * std::cos(0.9 * y); }

void wavy(nurbs_surf *s, double S)
{
    // Ten knots are the 6 control points plus order 4.
    const double k[10] = {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 6, 6, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = 6;
    std::memcpy(s->knots_u, k, sizeof k);
    std::memcpy(s->knots_v, k, sizeof k);
    // Heights come from the indices, not the scaled positions, so the patch has the same shape at
    // every S.
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 6; i++)
            s->net[j * 6 + i] = {S * i / 5.0, S * j / 5.0, S * 4 * height(i, j), 1};
    s->u_range[0] = s->v_range[0] = 0;
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 5;
}

uint32_t store(const nurbs_surf *s, int32_t *handle)
{
    uint32_t off = 0;
    *handle = -1;
    // A non-fatal check, since gtest's fatal ones cannot be used in a function that returns a
    // value.
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, handle), 0);
    return off;
}

wavy_case::wavy_case(double S)
{
    reset(S);
    wavy(&src, S);
    off = store(&src, &h);
    surf_clear(&mem);
    EXPECT_EQ(surf_init_from_record(&mem, SURF_MEM, &src), 0);
    EXPECT_EQ(surf_open(&mem), 0);
}

wavy_case::~wavy_case()
{
    // Closed first, while the control data it was set up from still exists.
    surf_close(&mem);
    nurbs_surf_free(&src);
}

uint32_t store_grid_nodes(int rows, int cols, const std::function<grid_node(int, int)> &node,
                          int32_t *handle)
{
    uint32_t off = ent_new_cur(ENT_GRID_SURF);
    grid_hdr h{};
    h.rows = (uint16_t)rows;
    h.cols = (uint16_t)cols;
    h.u_max = cols - 1;
    h.v_max = rows - 1;
    h.iso_u = h.iso_v = 5;
    ent_put(off + ENT_HDR, &h, sizeof h);
    // Set after the header was written, so only the local copy used to place the nodes carries it.
    h.node_offset = off + sizeof(grid_surf_rec);
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            grid_node n = node(i, j);
            std::memcpy(grid_surf_node_w(i, j, &h), &n, sizeof n);
        }
    // The end must take in the node array before drawing; 4 x 5 nodes add 20 node sizes after the
    // record.
    db_set_end(off + sizeof(grid_surf_rec) + sizeof(grid_node) * rows * cols);
    *handle = dl_build(off, DL_ONE, 0);
    return off;
}

uint32_t store_grid(double S, int32_t *handle)
{
    const int rows = 4, cols = 5;
    // One unit of u or v is one cell, so derivatives carry the factors hx and hy. With S = 1, hx
    // is 0.25 and the first node's Pu is (0.25, 0, 0.6 * 6.5 * 0.25 = 0.975).
    double hx = S / (cols - 1), hy = S / (rows - 1), a = 1.3 * 5 / S, b = 0.9 * 5 / S, A = 0.6 * S;
    return store_grid_nodes(rows, cols, [&](int i, int j) {
        double x = j * hx, y = i * hy;
        double sx = std::sin(a * x), cx = std::cos(a * x), sy = std::sin(b * y), cy = std::cos(b * y);
        grid_node n{};
        n.P = {x, y, A * sx * cy};
        n.Pu = {hx, 0, A * a * hx * cx * cy};
        n.Pv = {0, hy, -A * b * hy * sx * sy};
        n.Puv = {0, 0, -A * a * b * hx * hy * cx * sy};
        n.su = n.sv = 1;
        return n;
    }, handle);
}

std::vector<uint8_t> snapshot()
{
    std::vector<uint8_t> b(db_end());
    ent_get(b.data(), 0, db_end());
    return b;
}

// The start must be a record boundary, as each step relies on the size found there. Deleted
// records are stepped over but not listed.
std::vector<uint32_t> records_from(uint32_t from, uint8_t type)
{
    std::vector<uint32_t> out;
    for (uint32_t off = from; off < db_end();) {
        ent_header h;
        ent_header_get(&h, off);
        uint32_t size = ent_rec_size(off);
        // A zero size would never advance the loop.
        if (!size)
            break;
        if (h.type == type && !(h.flags & ENT_DELETED))
            out.push_back(off);
        off += size;
    }
    return out;
}

pick_buf pick_at(const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    pick_buf b{};
    // Rounding can put the pick up to half a pixel from the point on each axis.
    b.screen[0][0] = (int32_t)std::lround(s[0]);
    b.screen[0][1] = (int32_t)std::lround(s[1]);
    b.count = 1;
    return b;
}

vec3 eval(surf_obj *obj, double u, double v)
{
    vec2 uv{u, v};
    vec3 p{0, 0, 0};
    surf_eval(obj, SURF_Q_POINT, &uv, &p);
    return p;
}

double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace fx
