/*
** ctrl_edit_test.cpp -- control-point editing of a line, a NURBS curve and a
** grid surface driven through picks where the view shows them: the picked
** points move by the vector, every other byte of the copy is the
** conversion's, the rest of the store unchanged; back and escape at every
** prompt before the first move leave the store byte for byte (a NURBS curve
** with a removable double knot, attribute words and a trailer too); a
** curve or surface of a group is refused with 1139 and the group kept.
** Menu 373's changes on a NURBS curve: the polygon toggled, a knot inserted
** without moving the curve, values at or outside the range refused with
** 383, point lists and splines on the curve.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "construct/ctrl_edit.h"
#include "curves/curve.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "construct/curve_cmds/store_view.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"

extern "C" void __real__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count);

namespace {
const double sizes[] = {1e-3, 1.0, 1e3};

/* A menu answer: a result, or (-1) a click at a world point; a point
** request's answer: its result and the point. */
struct step {
    int  result;
    vec3 at;
};
std::deque<step>        menu_script, point_script;
std::deque<std::string> form_script;   /* "" cancels; "c,extra" for the point-list form */
std::vector<int>        errors, menus, clicks;   /* clicks: the click callbacks' results */
}  // namespace

extern "C" int __wrap__Z4menuiiiz(int n, int flags, int mask, ...)
{
    (void)mask;
    menus.push_back(n);
    if (menu_script.empty())
        return 32;
    step s = menu_script.front();
    menu_script.pop_front();
    if (s.result != -1)
        return s.result;
    menu_click_fn cb = nullptr;
    if (flags & MENU_CLICK_FN) {
        va_list ap;
        va_start(ap, mask);
        cb = va_arg(ap, menu_click_fn);
        va_end(ap);
    }
    double px[2];
    view_oracle(s.at, px);
    if (cb)
        clicks.push_back(cb((int)std::lround(px[0]), (int)std::lround(px[1])));
    return -1;
}

extern "C" int __wrap__Z8form_runP9form_itemi(form_item *items, int)
{
    std::string a = form_script.empty() ? std::string() : form_script.front();
    if (!form_script.empty())
        form_script.pop_front();
    if (a.empty())
        return FORM_CANCELLED;
    if (items[0].record == 385) {
        *(int8_t *)items[0].value = (int8_t)(a[0] - '0');
        std::strncpy((char *)items[1].value, a.c_str() + 2, items[1].size);
    } else {
        std::strncpy((char *)items[0].value, a.c_str(), items[0].size);
    }
    return FORM_ACCEPTED;
}

extern "C" int __wrap__Z10pt_in_get2ijP4vec3(int, uint32_t, vec3 *out)
{
    if (point_script.empty())
        return PT_BACK;
    step s = point_script.front();
    point_script.pop_front();
    *out = s.at;
    return s.result;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

extern "C" void __wrap__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count)
{
    __real__Z15msg_prompt_argsiPK7msg_argi(n, args, count);
}

namespace {

std::vector<uint8_t> rec_bytes(uint32_t off)
{
    std::vector<uint8_t> b(ent_size_at(off, db_end()));
    if (!b.empty())
        ent_get(b.data(), off, (uint32_t)b.size());
    return b;
}

int32_t handle_of(uint32_t off)
{
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *r = dl_rec(i);
        if (r && (r->flags & DL_HEAD) && r->type != DL_FREED && r->off == off)
            return (int32_t)i;
    }
    return -1;
}

vec3 add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

/* The cubic with knots 0,0,0,0,1,2,3,3,3,3 of six points, scaled; with
** order 6 the single span on the same points. */
nurbs_curve cubic(double s, uint32_t order = 4)
{
    nurbs_curve c{};
    EXPECT_EQ(nurbs_curve_alloc_chk(&c, 6, order), 0);
    c.order = order;
    c.n = 6;
    const double k4[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, k6[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    if (order == 6)
        std::memcpy(c.knots, k6, sizeof k6);
    else
        std::memcpy(c.knots, k4, sizeof k4);
    const double P[6][2] = {{0, 0}, {1, 1.5}, {2, -1}, {3, 1.5}, {4, -1}, {5, 0}};
    for (int i = 0; i < 6; i++)
        c.cps[i] = {P[i][0] * s, P[i][1] * s, 0.1 * i * s, 1.0};
    c.t0 = 0;
    c.t1 = order == 6 ? 1 : 3;
    return c;
}

uint32_t store_curve(nurbs_curve *c)
{
    uint32_t ent = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_curve_store(c, 1, &ent, &h), 0);
    nurbs_curve_free(c);
    return ent;
}

/* The curve stored, drawn and in view. */
uint32_t shown_curve(nurbs_curve c)
{
    uint32_t off = store_curve(&c);
    zoom_fit_cmd();
    return off;
}

/* The plane z = x/2 + y/4 as a grid of 3 x 4 nodes. */
uint32_t plane_grid(double s)
{
    uint32_t off = plane_grid_store(s, 3, 4);
    ent_show(off);
    return off;
}

uint32_t line(double s)
{
    vec3    p0{0, 0, 0}, p1{4 * s, 1.5 * s, 0.5 * s};
    int32_t h = ent_new_line(&p0, &p1);
    EXPECT_GE(h, 0);
    return dl_rec((uint32_t)h)->off;
}

/* A point of the stored curve the view shows. */
vec3 curve_point(uint32_t off, double f)
{
    curve_obj obj{};
    EXPECT_EQ(curve_load_at(&obj, off), 0);
    EXPECT_EQ(curve_open(&obj), 0);
    double r[2];
    EXPECT_EQ(curve_param_range(&obj, r), 0);
    double t = r[0] + f * (r[1] - r[0]);
    vec3   p{};
    EXPECT_EQ(curve_eval(&obj, CURVE_Q_POINT, &t, &p), 0);
    curve_close(&obj);
    return p;
}

/* Picks what the view shows at a world point as the current pick. */
void pick(const vec3 &at)
{
    double px[2];
    view_oracle(at, px);
    pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
}

class CtrlEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        menu_script.clear();
        point_script.clear();
        form_script.clear();
        errors.clear();
        menus.clear();
        clicks.clear();
        mark_clear();
        sel_allow_all_types();
    }
    /* The command from a caller's menu 34 item 2; checks what it leaves. */
    int run()
    {
        pick_ctx *ctx = pick_ctx_top();
        uint32_t  mask = sel_get_type_mask();
        int       r = ctrl_edit_cmd(2, 34);
        EXPECT_EQ(pick_ctx_top(), ctx);
        EXPECT_EQ(sel_get_type_mask(), mask);
        EXPECT_EQ(mark_count(), 0u);
        return r;
    }
};

/* The fixture of kind k at size s: its offset and where to pick it. */
struct picked {
    uint32_t off;
    vec3     at;
};
picked make(int k, double s)
{
    if (k == 0) {
        uint32_t off = line(s);
        zoom_fit_cmd();
        return {off, curve_point(off, 0.5)};
    }
    if (k == 1) {
        uint32_t off = shown_curve(cubic(s));
        return {off, curve_point(off, 0.5)};
    }
    uint32_t off = plane_grid(s);
    zoom_fit_cmd();
    /* the middle of the first row's second span: an edge the view draws */
    double x = 1.8 * s;
    return {off, {x, 0, x / 2}};
}
}  // namespace

/* Picked points (one clicked twice) move by each vector given; every other
** control point, the knots, weights, flags and header are the conversion's
** bytes; the picked entity is only marked deleted, the rest of the store
** is as it was. */
TEST_F(CtrlEdit, PickedPointsMoveByTheVectorTheRestUnchanged)
{
    for (int k = 0; k < 3; k++)
        for (double s : sizes) {
            SCOPED_TRACE(testing::Message() << "kind " << k << " size " << s);
            SetUp();
            picked   p = make(k, s);
            int32_t  h = handle_of(p.off);
            ASSERT_GE(h, 0);
            nurbs_curve rc{};
            nurbs_surf  rs{};
            uint32_t    o = 0;
            uint32_t    n;
            std::vector<nurbs_cp> ref;
            if (k < 2) {
                ASSERT_EQ(nurbs_curve_from_entity(&rc, &o, h, 2), 0);
                ref.assign(rc.cps, rc.cps + rc.n);
            } else {
                ASSERT_EQ(nurbs_surf_from_entity(&rs, &o, nullptr, h), 0);
                ref.assign(rs.net, rs.net + rs.n_u * rs.n_v);
            }
            n = (uint32_t)ref.size();
            ASSERT_GE(n, 2u);
            std::vector<uint8_t> before = store_bytes();
            uint32_t             end = db_end();
            /* the first and the last point, the first clicked twice */
            uint32_t sel[2] = {0, n - 1};
            vec3     d1{0.25 * s, -0.5 * s, 0.125 * s}, d2{-0.5 * s, 0.75 * s, 0};
            vec3     from{0.3 * s, 0.2 * s, 0};
            menu_script = {{-1, p.at},
                           {-1, {ref[0].x, ref[0].y, ref[0].z}},
                           {-1, {ref[0].x, ref[0].y, ref[0].z}},
                           {-1, {ref[n - 1].x, ref[n - 1].y, ref[n - 1].z}},
                           {0, {}},
                           {31, {}}};
            point_script = {{PT_GIVEN, from},
                            {PT_GIVEN, add(from, d1)},
                            {PT_GIVEN, add(add(from, d1), d2)},
                            {PT_ITEM10_CHOSEN, {}}};
            EXPECT_EQ(run(), 31);
            EXPECT_TRUE(errors.empty());
            EXPECT_TRUE(menu_script.empty());
            EXPECT_TRUE(point_script.empty());
            /* the old entity marked deleted, nothing else before it changed */
            std::vector<uint8_t> now = store_bytes();
            ASSERT_GE(now.size(), before.size());
            std::vector<uint8_t> head(now.begin(), now.begin() + (long)before.size());
            ent_header oh;
            ent_header_get(&oh, p.off);
            EXPECT_TRUE(oh.flags & ENT_DELETED);
            head[p.off - DSN_HEADER_SIZE + 1] &= (uint8_t)~ENT_DELETED;
            EXPECT_EQ(head, before);
            EXPECT_LT(handle_of(p.off), 0);
            uint8_t type = k < 2 ? ENT_NURBS_CURVE : ENT_NURBS_SURF;
            std::vector<uint32_t> made = live(type);
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0], end);
            EXPECT_GE(handle_of(made[0]), 0);
            std::vector<nurbs_cp> got;
            if (k < 2) {
                nurbs_curve gc{};
                ASSERT_EQ(nurbs_curve_from_rec(made[0], &gc), 0);
                EXPECT_EQ(gc.order, rc.order);
                EXPECT_EQ(gc.flags, rc.flags);
                ASSERT_EQ(gc.n, rc.n);
                EXPECT_EQ(std::memcmp(gc.knots, rc.knots, sizeof(double) * (gc.n + gc.order)), 0);
                got.assign(gc.cps, gc.cps + gc.n);
                nurbs_curve_free(&gc);
            } else {
                nurbs_surf gs{};
                ASSERT_EQ(nurbs_surf_from_rec(made[0], &gs), 0);
                EXPECT_EQ(gs.flags & ~NURBS_SHOW_NET, rs.flags & ~NURBS_SHOW_NET);
                EXPECT_FALSE(gs.flags & NURBS_SHOW_NET);
                EXPECT_EQ(gs.order_u, 4u);   /* the grid's bicubic form */
                EXPECT_EQ(gs.order_v, 4u);
                EXPECT_EQ(gs.u_lines, rs.u_lines);
                EXPECT_EQ(gs.v_lines, rs.v_lines);
                ASSERT_EQ(gs.n_u * gs.n_v, n);
                EXPECT_EQ(std::memcmp(gs.knots_u, rs.knots_u, sizeof(double) * (gs.n_u + gs.order_u)), 0);
                EXPECT_EQ(std::memcmp(gs.knots_v, rs.knots_v, sizeof(double) * (gs.n_v + gs.order_v)), 0);
                got.assign(gs.net, gs.net + n);
                nurbs_surf_free(&gs);
            }
            ASSERT_EQ(got.size(), n);
            vec3         d = add(d1, d2);
            const double tol = 1e-12 * s;
            for (uint32_t i = 0; i < n; i++) {
                SCOPED_TRACE(i);
                if (i == sel[0] || i == sel[1]) {
                    EXPECT_NEAR(got[i].x, ref[i].x + d.x, tol);
                    EXPECT_NEAR(got[i].y, ref[i].y + d.y, tol);
                    EXPECT_NEAR(got[i].z, ref[i].z + d.z, tol);
                    EXPECT_EQ(got[i].w, ref[i].w);
                } else {
                    EXPECT_EQ(std::memcmp(&got[i], &ref[i], sizeof got[i]), 0);
                }
            }
            nurbs_curve_free(&rc);
            nurbs_surf_free(&rs);
        }
}

/* The selection marks a point once however often it is clicked near; with
** every point selected a click does nothing. */
TEST_F(CtrlEdit, EachPointIsSelectedOnce)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        picked p = make(0, s);
        vec3   a{0, 0, 0}, b{4 * s, 1.5 * s, 0.5 * s};
        menu_script = {{-1, p.at}, {-1, a}, {-1, a}, {-1, b}, {-1, a}, {32, {}}};
        std::vector<uint8_t> before = store_bytes();
        EXPECT_EQ(run(), 32);
        ASSERT_EQ(clicks.size(), 5u);   /* the entity's pick, then the selection's */
        EXPECT_EQ(std::vector<int>(clicks.begin() + 1, clicks.end()), (std::vector<int>{1, 1, 1, 0}));
        EXPECT_EQ(menus, (std::vector<int>{34, 55, 55, 55, 55, 55}));
        EXPECT_EQ(store_bytes(), before);
    }
}

namespace {
/* A stored cubic with a removable double knot, attribute words and a
** trailer naming owner, written as the design file lays it out. */
uint32_t nurbs_with_trailer(double s, uint32_t owner = 0)
{
    std::vector<uint8_t> b;
    auto put = [&](const void *p, size_t n) {
        const uint8_t *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
    };
    ent_header h{ENT_NURBS_CURVE, ENT_HAS_LINK, 0, 5, 0};
    put(&h, sizeof h);
    const uint16_t order = 4, n = 7, flags = 0, attr_w[3] = {7, 9, 0};
    const double   t0 = 0, t1 = 3;
    const uint32_t attr_d[2] = {0x1234, 0};
    put(&order, 2), put(&n, 2), put(&t0, 8), put(&t1, 8), put(&flags, 2), put(attr_w, 6), put(attr_d, 8);
    /* the knot 1 twice where the curve is smooth: a removable knot */
    const double k[11] = {0, 0, 0, 0, 1, 1, 2, 3, 3, 3, 3};
    put(k, sizeof k);
    const double P[7][2] = {{0, 0}, {1, 1.5}, {1.5, 0.25}, {2.5, -1}, {3, 1.5}, {4, -1}, {5, 0}};
    for (int i = 0; i < 7; i++) {
        const double p[3] = {P[i][0] * s, P[i][1] * s, 0};
        put(p, sizeof p);
    }
    for (int i = 0; i < 7; i++) {
        const double w = 1;
        put(&w, 8);
    }
    curve_link_head t{};
    t.owner[0] = owner;
    put(&t, sizeof t);
    uint32_t off = db_end();
    EXPECT_EQ(ent_room(b.size()), 0);
    ent_put(off, b.data(), (uint32_t)b.size());
    db_set_end(off + (uint32_t)b.size());
    EXPECT_EQ(ent_size_at(off, db_end()), b.size());
    EXPECT_GE(ent_show(off), 0);
    return off;
}
}  // namespace

/* Back and escape at the pick, in the selection and at the from- and
** to-points (before a move) leave the store byte for byte, the entity shown
** again; escapes end the command with 32. */
TEST_F(CtrlEdit, BackAndEscapeBeforeAMoveRestoreTheStore)
{
    struct at {
        const char       *where;
        std::deque<step>  menu, points;
        int               result;
    };
    for (int k = 0; k < 4; k++)
        for (double s : sizes) {
            SetUp();
            picked p{};
            if (k < 3) {
                p = make(k, s);
            } else {
                p.off = nurbs_with_trailer(s);
                zoom_fit_cmd();
                p.at = curve_point(p.off, 0.5);
            }
            vec3 c0 = p.at;   /* any click in the selection picks some point */
            const at cases[] = {
                {"pick menu back", {{31, {}}}, {}, 31},
                {"pick menu escape", {{32, {}}}, {}, 32},
                {"selection back", {{-1, p.at}, {-1, c0}, {31, {}}, {31, {}}}, {}, 31},
                {"selection escape", {{-1, p.at}, {-1, c0}, {32, {}}}, {}, 32},
                {"from back", {{-1, p.at}, {-1, c0}, {0, {}}, {31, {}}}, {{PT_BACK, {}}}, 31},
                {"from escape", {{-1, p.at}, {-1, c0}, {0, {}}}, {{PT_ESCAPE, {}}}, 32},
                {"to back", {{-1, p.at}, {-1, c0}, {0, {}}, {31, {}}}, {{PT_GIVEN, c0}, {PT_BACK, {}}}, 31},
                {"to escape", {{-1, p.at}, {-1, c0}, {0, {}}}, {{PT_GIVEN, c0}, {PT_ESCAPE, {}}}, 32},
            };
            for (const at &c : cases) {
                SCOPED_TRACE(testing::Message() << "kind " << k << " size " << s << " " << c.where);
                std::vector<uint8_t> before = store_bytes();
                menu_script = c.menu;
                point_script = c.points;
                errors.clear();
                EXPECT_EQ(run(), c.result);
                EXPECT_TRUE(menu_script.empty());
                EXPECT_TRUE(point_script.empty());
                EXPECT_TRUE(errors.empty());
                EXPECT_EQ(store_bytes(), before);
                EXPECT_GE(handle_of(p.off), 0);
                if (k == 3) {
                    int32_t ih = -1;
                    EXPECT_EQ(ent_index_find(p.off, &ih), 0);
                    EXPECT_EQ(ih, handle_of(p.off));
                }
            }
        }
}

/* A curve or a surface of a group: message 1139, the store as it was, the
** group and its members kept. */
TEST_F(CtrlEdit, GroupMembersAreRefused)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        nurbs_surf su{};
        nurbs_surf_alloc(&su, 2, 2, 2, 2);
        su.order_u = su.order_v = 2;
        su.n_u = su.n_v = 2;
        const double kn[4] = {0, 0, 1, 1};
        std::memcpy(su.knots_u, kn, sizeof kn);
        std::memcpy(su.knots_v, kn, sizeof kn);
        su.net[0] = {0, 0, 0, 1};
        su.net[1] = {5 * s, 0, 0, 1};
        su.net[2] = {0, 5 * s, 0, 1};
        su.net[3] = {5 * s, 5 * s, 0, 1};
        su.u_range[1] = su.v_range[1] = 1;
        su.u_lines = su.v_lines = 3;
        uint32_t surf = 0;
        int32_t  sh = -1;
        ASSERT_EQ(nurbs_surf_store(&su, 1, &surf, &sh), 0);
        nurbs_surf_free(&su);
        uint32_t curve = nurbs_with_trailer(s, surf);
        EXPECT_EQ(surf_attr_set(surf, curve), 0);
        ent_group_rec g{};
        g.h = ent_header{ENT_GROUP, 0, 0, 5, 0};
        g.count = g.capacity = 1;
        uint32_t             slot[2] = {surf, curve};
        std::vector<uint8_t> gb(sizeof g + sizeof slot);
        std::memcpy(gb.data(), &g, sizeof g);
        std::memcpy(gb.data() + sizeof g, slot, sizeof slot);
        uint32_t grp = db_end();
        ASSERT_EQ(ent_room(gb.size()), 0);
        ent_put(grp, gb.data(), (uint32_t)gb.size());
        db_set_end(grp + (uint32_t)gb.size());
        uint32_t t = ent_curve_link(curve);
        ASSERT_NE(t, 0u);
        ent_put(t + 28, &grp, 4);
        ASSERT_TRUE(grp_has_owner(curve));
        ASSERT_TRUE(grp_has_owner(surf));
        zoom_fit_cmd();
        for (uint32_t off : {curve, surf}) {
            SCOPED_TRACE(off == curve ? "curve" : "surface");
            vec3 at = off == curve ? curve_point(curve, 0.5) : vec3{2.5 * s, 0, 0};
            std::vector<uint8_t> before = store_bytes();
            menu_script = {{-1, at}, {31, {}}};
            errors.clear();
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(errors, std::vector<int>{1139});
            EXPECT_EQ(store_bytes(), before);
            EXPECT_GE(handle_of(off), 0);
        }
    }
}

/* ---- menu 373 ---- */

namespace {
/* Points of a stored curve at n + 1 even parameters of its range. */
std::vector<vec3> samples(uint32_t off, int n = 24)
{
    std::vector<vec3> out;
    for (int i = 0; i <= n; i++)
        out.push_back(curve_point(off, (double)i / n));
    return out;
}


/* The distance of p from the curve: the nearest of the samples, refined by
** golden sections between its neighbours. */
double dist_to(uint32_t off, const vec3 &p)
{
    auto d = [&](double f) {
        vec3 q = curve_point(off, f);
        return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
    };
    const int n = 200;
    int       best = 0;
    for (int i = 1; i <= n; i++)
        if (d((double)i / n) < d((double)best / n))
            best = i;
    double a = std::fmax(0.0, (best - 1.0) / n), b = std::fmin(1.0, (best + 1.0) / n);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 80; it++) {
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (d(x1) < d(x2))
            b = x2;
        else
            a = x1;
    }
    return d((a + b) / 2);
}
}  // namespace

/* Item 3 flips the polygon bit and nothing else; twice gives the bytes back. */
TEST_F(CtrlEdit, ToggleNetFlipsOnlyThePolygonBit)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t off = shown_curve(cubic(s));
        std::vector<uint8_t> before = rec_bytes(off), full = store_bytes();
        pick(curve_point(off, 0.5));
        EXPECT_EQ(nurbs_toggle_net_cmd(), 1);
        std::vector<uint8_t> after = rec_bytes(off);
        ASSERT_EQ(after.size(), before.size());
        before[ENT_HDR + 20] ^= NURBS_SHOW_NET;
        EXPECT_EQ(after, before);
        pick(curve_point(off, 0.5));
        EXPECT_EQ(nurbs_toggle_net_cmd(), 1);
        EXPECT_EQ(store_bytes(), full);
        /* no NURBS curve picked */
        SetUp();
        line(s);
        zoom_fit_cmd();
        pick(curve_point(live(ENT_LINE)[0], 0.5));
        std::vector<uint8_t> b = store_bytes();
        EXPECT_EQ(nurbs_toggle_net_cmd(), 0);
        EXPECT_EQ(nurbs_rec_insert_knot_cmd(), 0);
        EXPECT_EQ(store_bytes(), b);
    }
}

/* Item 5: a value inside the range adds a curve with one more knot and point
** that does not move (the example of 1.5); 1, once or twice, passes (its
** multiplicity stays below the degree); the range ends, values outside, a
** knot of full multiplicity and text that is no number give 383 and store
** nothing; a cancelled form stores nothing and shows nothing. */
TEST_F(CtrlEdit, KnotInsertionKeepsTheCurveAndRefusesWithMessage383)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        struct row {
            const char *text;
            int         result;
            bool        inserted;
        } rows[] = {{"1.5", 1, true}, {"1", 1, true},   {"0.25", 1, true}, {"0", 1, false},
                    {"3", 1, false},  {"-1", 1, false}, {"3.5", 1, false}, {"abc", 1, false},
                    {"", 0, false}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.text);
            SetUp();
            uint32_t off = shown_curve(cubic(s));
            std::vector<uint8_t> orig = rec_bytes(off), before = store_bytes();
            std::vector<vec3>    shape = samples(off);
            pick(curve_point(off, 0.5));
            form_script = {r.text};
            EXPECT_EQ(nurbs_rec_insert_knot_cmd(), r.result);
            EXPECT_EQ(rec_bytes(off), orig);
            std::vector<uint32_t> all = live(ENT_NURBS_CURVE);
            if (!r.inserted) {
                EXPECT_EQ(store_bytes(), before);
                EXPECT_EQ(errors, r.result ? std::vector<int>{383} : std::vector<int>{});
                continue;
            }
            EXPECT_TRUE(errors.empty());
            ASSERT_EQ(all.size(), 2u);
            nurbs_curve a{}, b{};
            ASSERT_EQ(nurbs_curve_from_rec(off, &a), 0);
            ASSERT_EQ(nurbs_curve_from_rec(all[1], &b), 0);
            EXPECT_EQ(b.n, a.n + 1);
            EXPECT_EQ(b.order, a.order);
            double t = std::strtod(r.text, nullptr);
            int    found = 0;
            for (uint32_t i = 0; i < b.n + b.order; i++)
                found += b.knots[i] == t;
            int had = 0;
            for (uint32_t i = 0; i < a.n + a.order; i++)
                had += a.knots[i] == t;
            EXPECT_EQ(found, had + 1);
            if (std::strcmp(r.text, "1.5") == 0) {
                /* P0, P1, 1/4 P1 + 3/4 P2, 1/2 P2 + 1/2 P3, 3/4 P3 + 1/4 P4, P4, P5 */
                const double w[7][2] = {{0, 0}, {1, 0}, {0.25, 0.75}, {0.5, 0.5}, {0.75, 0.25}, {1, 0}, {1, 0}};
                const int    base[7] = {0, 1, 1, 2, 3, 4, 5};
                for (int i = 0; i < 7; i++) {
                    int      j = base[i];
                    nurbs_cp q = a.cps[j], q1 = a.cps[j + (j < 5 ? 1 : 0)];
                    double   f0 = i == 0 ? 1 : w[i][0], f1 = i == 0 ? 0 : w[i][1];
                    EXPECT_NEAR(b.cps[i].x, f0 * q.x + f1 * q1.x, 1e-12 * s) << i;
                    EXPECT_NEAR(b.cps[i].y, f0 * q.y + f1 * q1.y, 1e-12 * s) << i;
                }
            }
            nurbs_curve_free(&a);
            nurbs_curve_free(&b);
            std::vector<vec3> now = samples(all[1]);
            for (size_t i = 0; i < shape.size(); i++) {
                EXPECT_NEAR(now[i].x, shape[i].x, 1e-9 * s) << i;
                EXPECT_NEAR(now[i].y, shape[i].y, 1e-9 * s) << i;
                EXPECT_NEAR(now[i].z, shape[i].z, 1e-9 * s) << i;
            }
        }
    }
}

/* Item 5 twice at 1 brings the knot to the degree's multiplicity: the third
** time is refused with 383. */
TEST_F(CtrlEdit, KnotOfFullMultiplicityIsRefused)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t off = shown_curve(cubic(s));
        for (int i = 0; i < 3; i++) {
            std::vector<uint32_t> all = live(ENT_NURBS_CURVE);
            uint32_t              cur = all.back();
            /* the older ones leave the picture so the pick finds the newest */
            for (uint32_t o : all)
                if (o != cur && handle_of(o) >= 0)
                    ent_delete_handle(handle_of(o));
            std::vector<uint8_t> before = store_bytes();
            pick(curve_point(cur, 0.2));
            form_script = {"1"};
            errors.clear();
            EXPECT_EQ(nurbs_rec_insert_knot_cmd(), 1);
            if (i < 2) {
                EXPECT_TRUE(errors.empty()) << i;
                EXPECT_EQ(live(ENT_NURBS_CURVE).size(), 2u) << i;
            } else {
                EXPECT_EQ(errors, std::vector<int>{383});
                EXPECT_EQ(store_bytes(), before);
            }
        }
        (void)off;
    }
}

/* Item 4: point lists of a cubic (one sample a span plus the extra), splines
** of it, every point on the curve; the curve itself unchanged. */
TEST_F(CtrlEdit, PointListsAndSplinesLieOnTheCurve)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        /* samples a span: a cubic 1 (the extra only for point lists), a
        ** rational cubic 3 and order 6 five, each with the extra */
        struct row {
            const char *form;
            int         kind;    /* 0 the cubic, 1 rational, 2 order 6 of one span */
            uint8_t     type;
            uint16_t    count;   /* points or nodes */
        } rows[] = {{"1,2", 0, ENT_POINT_LIST, 3 * 3 + 1}, {"0,2", 0, ENT_SPLINE, 3 * 1 + 1},
                    {"0,2", 1, ENT_SPLINE, 3 * 5 + 1},     {"0,2", 2, ENT_SPLINE, 1 * 7 + 1},
                    {"1,1", 2, ENT_POINT_LIST, 1 * 6 + 1}};
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.form << " kind " << r.kind);
            SetUp();
            nurbs_curve c = cubic(s, r.kind == 2 ? 6 : 4);
            if (r.kind == 1) {
                c.flags |= NURBS_RATIONAL;
                c.cps[2].w = 2;
                c.cps[3].w = 0.5;
            }
            uint32_t off = shown_curve(c);
            std::vector<uint8_t> orig = rec_bytes(off);
            nurbs_ptlist_options.make_ptlist = (int8_t)(r.form[0] - '0');
            std::strcpy(nurbs_ptlist_options.extra, r.form + 2);
            EXPECT_EQ(nurbs_to_ptlist(handle_of(off), 0), 0);
            EXPECT_EQ(rec_bytes(off), orig);
            std::vector<uint32_t> made = live(r.type);
            ASSERT_EQ(made.size(), 1u);
            uint16_t n = 0;
            ent_get(&n, made[0] + ENT_HDR, 2);
            EXPECT_EQ(n, r.count);
            if (r.type == ENT_POINT_LIST) {
                std::vector<vec3> pts(n);
                ent_get(pts.data(), made[0] + sizeof(ent_plist_rec), (uint32_t)(sizeof(vec3) * n));
                for (uint16_t i = 0; i < n; i++)
                    EXPECT_LT(dist_to(off, pts[i]), 1e-9 * s) << i;
            }
            for (double f : {0.0, 1.0}) {
                vec3 q = curve_point(made[0], f);
                EXPECT_LT(dist_to(off, q), 1e-9 * s) << f;
            }
        }
    }
}
