/* Chain-start vectors over nested chains, and the vector command's entities. */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "construct/cons.h"
#include "curves/cci.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "doubles.h"
#include "framework/cmd.h"
#include "framework/vin_cmd.h"
#include "kernel/chain.h"
#include "kernel/ctree.h"
#include "toolpath/mfile.h"

/* ---- doubles of the chaining, the side prompt and the candidates ---- */

static ipt click_at;
static int click_given = 1;
static int chain_table_open;
static int cand_cleared;
static int32_t picked_rec = -1;

int chain_begin(uint32_t, int, uint32_t, chain_params *)
{
    chain_table_open = 1;
    return 0;
}
void chain_end() { chain_table_open = 0; }
uint32_t chain_count() { return static_cast<uint32_t>(shapes.size()); }
void chain_mark_candidates(uint32_t) {}
int chain_pick_chains(int *count)
{
    *count = static_cast<int>(shapes.size());
    return 10;
}
void hilite_clear_all() {}
int cand_clear(int forget)
{
    cand_cleared = forget;
    return 0;
}
int cont_side_prompt(int title, ipt *pos)
{
    EXPECT_EQ(title, 559);
    *pos = click_at;
    return click_given ? 0 : -1;
}
/* The screen is the top view at 100 pixels a unit. */
int cplane_screen_pt_in(const view_rec *, const vec3 *, const ipt *screen, vec3 *out)
{
    *out = {screen->x / 100.0, screen->y / 100.0, 0};
    return 1;
}
int32_t pick_rec_index() { return picked_rec; }

/* Vector input as a user who takes item 1 from (0, 0, 0) to (0, 0, 5) and
** then goes back: the vector goes to the accept callback. */
static int vin_requests;
int vin_get_ex(int msg, uint32_t flags, ray *out, vin_accept_fn accept_cb, vin_item_fn)
{
    vin_requests++;
    EXPECT_EQ(msg, 966);
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(out, nullptr);
    ray r = {{0, 0, 0}, {0, 0, 1}};
    accept_cb(&flags, &r);
    return 3;
}

/* The turning sense of a chain by a test line across its start corner:
** 1 when the line crosses the chain an even number of times. */
int chain_dir_test(chain_rec *rec, const view_rec *view)
{
    vec3 p, a, b;
    ctree_rec_start(&p, &a, rec);
    ctree_rec_end(nullptr, &b, rec);
    v3_unit(&a);
    v3_unit(&b);
    v3_scale(&b, -1.0);
    vec3 z = {0, 0, 1}, d;
    double ang = v3_angle_axis(&a, &b, &z);
    if (std::fabs(m_pi - std::fabs(ang)) < 1e-4) {
        v3_cross(&d, &z, &a);
    } else {
        v3_add(&d, &a, &b);
        if (ang < 1e-4)
            v3_scale(&d, -1.0);
    }
    v3_unit(&d);
    chain_rec line;
    std::memset(&line, 0, sizeof line);
    tplane_test_line(&line, &p, &d, rec, view, 1);
    cci_rec *list = nullptr;
    int32_t n = 0;
    cci_intersect(&line.curve, &rec->curve, view, &list, &n, 0, 5e-5);
    curve_table_release(&line.curve);
    curve_close(&line.curve);
    return n % 2 == 0 ? 1 : 0;
}

namespace {
std::vector<ray> made;

/* The six doubles of a point-vector entity (or the first six of a line). */
std::vector<double> ent_doubles(uint32_t rec)
{
    std::vector<double> v(6);
    std::memcpy(v.data(), ent_data_at(dl_rec(rec)->off), 6 * sizeof(double));
    return v;
}
int collect(uint32_t *flags, ray *r)
{
    EXPECT_NE(flags, nullptr);   /* the request's, which a callback may set */
    made.push_back(*r);
    return 0;
}

int parity(const vec3 &p)
{
    int k = 0;
    for (const shape &s : shapes)
        k += shape_contains(s, p);
    return k % 2;
}
}  // namespace

/* Every vector points to the clicked side: a step along it lies inside as
** many chains, modulo 2, as the click. */
TEST(ChainStarts, PointToTheClickedSide)
{
    const std::vector<shape> fixture = {square(0, 0, 8, 1), square(0, 0, 5, 0), square(0, 0, 2, 1),
                                        circle(12, 0, 1.5, 0), circle(0, 0, 1, 1)};
    struct {
        int n;
        ipt click;
        int selector;   /* 1 or 2 */
    } cases[] = {
        {1, {50, 50}, 2},      /* inside the innermost circle (depth 4) */
        {2, {150, 30}, 1},     /* inside the 2-square (depth 3), nearest it */
        {3, {300, 0}, 2},      /* outside the 2-square, nearest it */
        {4, {600, 0}, 1},      /* outside the 5-square (depth 2), nearest it */
        {5, {1200, 50}, 1},    /* inside the side circle (depth 1) */
        {6, {1500, 1500}, 2},  /* outside everything, nearest the 8-square */
        {7, {0, 900}, 2},      /* outside the 8-square (depth 1) */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        shapes = fixture;
        made.clear();
        click_at = c.click;
        ray r = {{1, 2, 3}, {4, 5, 6}};
        uint32_t flags = 4;
        ASSERT_EQ(vin_chain_item(&flags, &r, collect, nullptr), 0);
        EXPECT_EQ(r.d.z, 0.0);   /* the result is cleared */
        EXPECT_EQ(vin_side_selector(), c.selector);
        EXPECT_EQ(chain_table_open, 0);
        vec3 cp = {c.click.x / 100.0, c.click.y / 100.0, 0};
        ASSERT_EQ(made.size(), fixture.size());
        for (const ray &v : made) {
            EXPECT_NEAR(v3_len(&v.d), 1.0, 1e-12);
            vec3 q;
            v3_add_scaled(&q, &v.p, &v.d, 1e-3);
            EXPECT_EQ(parity(q), parity(cp)) << v.p.x << "," << v.p.y;
        }
    }
}

TEST(ChainStarts, NothingToMakeOrCancelled)
{
    struct {
        int n;
        std::vector<shape> s;
        int click;
        int rc;
    } cases[] = {
        {1, {}, 1, 0},                          /* no chain: an empty forest, no vector */
        {2, {square(0, 0, 2, 1)}, 0, -1},       /* the side click cancelled */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        shapes = c.s;
        made.clear();
        click_given = c.click;
        uint32_t flags = 4;
        EXPECT_EQ(vin_chain_starts(&flags, collect), c.rc);
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(chain_table_open, 0);
    }
    click_given = 1;
}

/* The vector command's own callback at every chain start: one entity each,
** and item 8 then offers to finish (it writes through the flags). */
TEST(ChainStarts, VectorCommandMakesOneEntityPerChain)
{
    shapes = {square(0, 0, 8, 1), square(0, 0, 2, 0), circle(12, 0, 1.5, 1)};
    click_at = {50, 50};
    uint32_t flags = 4, at = dl_count();
    ray r{};
    ASSERT_EQ(vin_chain_item(&flags, &r, vin_cmd_accept, nullptr), 0);
    EXPECT_EQ(flags, 6u);
    size_t heads = 0;
    for (uint32_t i = at; i < dl_count(); i++)
        heads += dl_rec(i)->type == ENT_POINT_VECTOR && (dl_rec(i)->flags & DL_HEAD);
    EXPECT_EQ(heads, shapes.size());
}

TEST(VectorCommand, AcceptMakesAnEntityAndFlipRestores)
{
    uint32_t at = dl_count();
    EXPECT_EQ(vin_command(), 0);   /* back: to the calling menu */
    EXPECT_EQ(vin_requests, 1);
    ASSERT_GT(dl_count(), at);
    ASSERT_EQ(dl_rec(at)->type, ENT_POINT_VECTOR);
    std::vector<double> pv = ent_doubles(at);
    EXPECT_EQ(pv[2], 0.0);
    EXPECT_EQ(pv[5], 1.0);

    uint32_t flags = 4;
    ray r = {{0, 0, 0}, {0, 0, 1}};
    created_count = cand_shown = 0;
    int32_t h = -1;
    uint32_t before = dl_count();
    EXPECT_EQ(vin_cmd_accept(&flags, &r), 0);
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(created_count, 1u);
    EXPECT_EQ(cand_shown, 1u);
    ASSERT_GT(dl_count(), before);
    h = static_cast<int32_t>(before);
    disp_rec *d = dl_rec(static_cast<uint32_t>(h));
    ASSERT_EQ(d->type, ENT_POINT_VECTOR);
    std::vector<double> v = ent_doubles(static_cast<uint32_t>(h));
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[5], 1.0);
    EXPECT_EQ(vin_cmd_item8(&flags), 1);
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(cand_cleared, 1);

    /* flipping twice gives the first direction back; no pick changes nothing */
    struct {
        int n;
        int32_t rec;
        double want_z;
    } flips[] = {{1, h, -1.0}, {2, h, 1.0}, {3, h, -1.0}, {4, h, 1.0}, {5, -1, 1.0}};
    for (auto &f : flips) {
        SCOPED_TRACE(f.n);
        picked_rec = f.rec;
        EXPECT_EQ(vin_flip_picked(), 0);
        v = ent_doubles(static_cast<uint32_t>(h));
        EXPECT_EQ(v[5], f.want_z);
        EXPECT_EQ(v[3], 0.0);
    }
    /* a line is not reversed */
    vec3 a = {1, 1, 0}, b = {2, 1, 0};
    at = dl_count();
    ent_new_line(&a, &b);
    picked_rec = static_cast<int32_t>(at);
    EXPECT_EQ(vin_flip_picked(), 0);
    EXPECT_EQ(ent_doubles(at)[3], 2.0);
    picked_rec = -1;
}
