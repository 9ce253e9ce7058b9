/*
 * Plays the user's part for the analysis code under test and builds the geometry it works on. A
 * test calls reset, queues answers in forms, stores entities and runs the analysis; form_run hands
 * over the queued answers and analyze_report keeps the results in reports. The abort and trim
 * doubles read globals that must be set after reset, which turns both off. The shape builders fill
 * a caller's curve or surface for curve and surf to store, and the record readers fetch what was
 * drawn from the database by offset.
 */
#include "fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "construct/analyze_geo.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace fx {
std::deque<form_ans> forms;
std::vector<report>  reports;
long                 abort_at = -1;
uint32_t             trim_off = 0;
double               trim_r = 0;
static long          abort_calls = 0;
}  // namespace fx

// Each run uses up one scripted answer, and an empty script cancels. One-byte fields draw on
// choices and the others on texts, with separate counters: sizes 1, 20, 1 take choices[0],
// texts[0], choices[1]. Items without a value use up nothing, and fields beyond the script keep
// what they held.
int form_run(form_item *list, int)
{
    if (fx::forms.empty())
        return FORM_CANCELLED;
    fx::form_ans a = fx::forms.front();
    fx::forms.pop_front();
    size_t c = 0, t = 0;
    for (form_item *f = list; f->record; f++) {
        if (!f->value)
            continue;
        if (f->size == 1) {
            if (c < a.choices.size())
                *static_cast<int8_t *>(f->value) = (int8_t)a.choices[c];
            c++;
        } else {
            // The field's buffer must hold size characters plus the terminator; a longer text is
            // cut to size characters.
            if (t < a.texts.size())
                std::snprintf(static_cast<char *>(f->value), f->size + 1, "%s", a.texts[t].c_str());
            t++;
        }
    }
    return FORM_ACCEPTED;
}

// Numbers and texts go to separate lists, so their order relative to each other is lost, and
// arguments of other kinds are dropped. Texts are copied into strings and so outlive the caller's
// buffers.
void analyze_report(int n, const msg_arg *args, int count)
{
    fx::report r{n, {}, {}};
    for (int i = 0; i < count; i++) {
        if (args[i].kind == 'f')
            r.nums.push_back(args[i].f);
        else if (args[i].kind == 's')
            r.texts.emplace_back(args[i].s);
    }
    fx::reports.push_back(r);
}

int msg_error_text(int, const char *, ...) { return 0; }
int msg_error_args(int, int, const msg_arg *, int) { return 0; }

int check_abort()
{
    // The short circuit leaves the counter alone while abort_at is negative. Counting starts at 0,
    // so after a reset abort_at = 2 lets two calls pass and the third answers Esc.
    return fx::abort_at >= 0 && fx::abort_calls++ >= fx::abort_at;
}

int grp_has_owner(uint32_t offset) { return fx::trim_off && offset == fx::trim_off; }

int bnd_point_inside(const vec2 *p)
{
    if (!fx::trim_off)
        return 1;
    // The comparison is strict, so a point exactly on the circle counts as outside.
    return std::hypot(p->x - 0.5, p->y - 0.5) < fx::trim_r;
}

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
    reports.clear();
    abort_at = -1;
    abort_calls = 0;
    trim_off = 0;
    // the tolerance block as the unit switch would scale it
    static const double tw = tol_world, t4 = tol_1e4, t6 = tol_1e6, st = ssi_tol_get(), ms = surf_max_step;
    // The statics above are initialised on the first call only, so each size scales the starting
    // values, not the previous result: sizes 1e-3 and then 1 end at tw, not at tw * 1e-3.
    tol_world = tw * S;
    tol_1e4 = t4 * S;
    tol_1e6 = t6 * S;
    // The square is taken from the scaled value and so grows with S squared; scaling it by S alone
    // would put it out of step with tol_1e6.
    tol_1e6_sq = tol_1e6 * tol_1e6;
    ssi_tol_set(st * S);
    surf_max_step = ms * S;
}

int32_t line(const vec3 &a, const vec3 &b) { return ent_new_line(&a, &b); }

int32_t curve(const nurbs_curve *c)
{
    uint32_t off = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_curve_store(c, 1, &off, &h), 0);
    return h;
}

int32_t surf(const nurbs_surf *s)
{
    uint32_t off = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, &h), 0);
    return h;
}

// Four quarter arcs share their end poles, and the double knots at 0.25, 0.5 and 0.75 separate
// them. Corner poles weigh cos 45 degrees, which makes the arcs exact: at t = 0.125, x is (1 + 2w)
// / (2 + 2w) = 0.7071 of r. Positions are stored without being multiplied by the weight.
void circle(nurbs_curve *c, const vec3 &o, double r)
{
    const double w = std::sqrt(0.5);
    const double k[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double p[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, 9, 3);
    c->order = 3;
    c->n = 9;
    c->flags = NURBS_RATIONAL;
    std::memcpy(c->knots, k, sizeof k);
    for (int i = 0; i < 9; i++)
        c->cps[i] = {o.x + r * p[i][0], o.y + r * p[i][1], o.z, p[i][2]};
    c->t0 = 0;
    c->t1 = 1;
}

void plane(nurbs_surf *s, const vec3 &p00, const vec3 &p10, const vec3 &p01, const vec3 &p11)
{
    const double k[4] = {0, 0, 1, 1};
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 2, 2, 2, 2);
    s->order_u = s->order_v = 2;
    s->n_u = s->n_v = 2;
    std::memcpy(s->knots_u, k, sizeof k);
    std::memcpy(s->knots_v, k, sizeof k);
    // The net runs along u first, so pole (i, j) sits at j * n_u + i; that puts p10 at 1 and p01
    // at 2.
    s->net[0] = {p00.x, p00.y, p00.z, 1};
    s->net[1] = {p10.x, p10.y, p10.z, 1};
    s->net[2] = {p01.x, p01.y, p01.z, 1};
    s->net[3] = {p11.x, p11.y, p11.z, 1};
    s->u_range[0] = s->v_range[0] = 0;
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 3;
}

void revolve(nurbs_surf *s, const std::vector<nurbs_cp> &prof, int order,
             const std::vector<double> &knots)
{
    // u: the quarter turn; v: the profile
    const double w = std::sqrt(0.5);
    const double ku[6] = {0, 0, 0, 1, 1, 1};
    const double rot[3][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}};   // x, y factor, weight
    uint32_t nv = (uint32_t)prof.size();
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 3, nv, 3, (uint32_t)order);
    s->order_u = 3;
    s->order_v = (uint32_t)order;
    s->n_u = 3;
    s->n_v = nv;
    s->flags = NURBS_RATIONAL;
    std::memcpy(s->knots_u, ku, sizeof ku);
    // The copy is unchecked: knots must hold prof.size() + order values, and they should span 0 to
    // 1 to match the v range set below.
    std::memcpy(s->knots_v, knots.data(), knots.size() * sizeof(double));
    // A profile pole's x is its radius, its y is ignored and its weight multiplies that of the
    // arc. A pole with x = 2, z = 5, w = 1 gives (2, 0, 5), (2, 2, 5) and (0, 2, 5) with weights
    // 1, 0.7071 and 1.
    for (uint32_t j = 0; j < nv; j++)
        for (int i = 0; i < 3; i++)
            s->net[j * 3 + i] = {prof[j].x * rot[i][0], prof[j].x * rot[i][1], prof[j].z,
                                 prof[j].w * rot[i][2]};
    s->u_range[0] = s->v_range[0] = 0;
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 3;
}

void quarter_cylinder(nurbs_surf *s, double r, double len)
{
    // u: the arc from the top (0, y, r) to the side (r, y, 0); v: along y
    const double w = std::sqrt(0.5);
    const double ku[6] = {0, 0, 0, 1, 1, 1}, kv[4] = {0, 0, 1, 1};
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 3, 2, 3, 2);
    s->order_u = 3;
    s->order_v = 2;
    s->n_u = 3;
    s->n_v = 2;
    s->flags = NURBS_RATIONAL;
    std::memcpy(s->knots_u, ku, sizeof ku);
    std::memcpy(s->knots_v, kv, sizeof kv);
    const double p[3][3] = {{0, r, 1}, {r, r, w}, {r, 0, 1}};   // x, z, weight
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            s->net[j * 3 + i] = {p[i][0], j * len, p[i][1], p[i][2]};
    s->u_range[0] = s->v_range[0] = 0;
    s->u_range[1] = s->v_range[1] = 1;
    s->u_lines = s->v_lines = 3;
}

// The walk goes from record to record by size, so from must be the start of a record, such as a
// db_end() taken before the analysis ran. Deleted records are stepped over but not returned.
std::vector<uint32_t> records_from(uint32_t from, uint8_t type)
{
    std::vector<uint32_t> out;
    for (uint32_t off = from; off < db_end();) {
        ent_header h;
        ent_header_get(&h, off);
        uint32_t size = ent_rec_size(off);
        // A zero size would leave off where it is and loop forever.
        if (!size)
            break;
        if (h.type == type && !(h.flags & ENT_DELETED))
            out.push_back(off);
        off += size;
    }
    return out;
}

vec3 point_of(uint32_t off)
{
    vec3 p{};
    ent_get(&p, off + ENT_HDR, sizeof p);
    return p;
}

// The two end points lie back to back right after the entity header.
void line_of(uint32_t off, vec3 *a, vec3 *b)
{
    ent_get(a, off + ENT_HDR, sizeof *a);
    ent_get(b, off + ENT_HDR + sizeof *a, sizeof *b);
}

int colour_of(uint32_t off)
{
    ent_header h{};
    ent_header_get(&h, off);
    return h.colour;
}

// Screen positions come from the view in force at the call and are rounded to whole pixels, while
// the world points stay exact.
pick_buf picks(int32_t h0, const vec3 &w0, int32_t h1, const vec3 &w1)
{
    pick_buf b{};
    const vec3 w[2] = {w0, w1};
    for (int i = 0; i < 2; i++) {
        double s[2];
        view_oracle(w[i], s);
        b.screen[i][0] = (int32_t)std::lround(s[0]);
        b.screen[i][1] = (int32_t)std::lround(s[1]);
        b.world[i] = w[i];
    }
    b.handle[0] = (uint32_t)h0;
    b.handle[1] = (uint32_t)h1;
    b.count = 2;
    return b;
}

double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace fx
