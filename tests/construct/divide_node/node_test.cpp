/*
** node_test.cpp -- spline node editing at sizes 1e-3, 1 and 1e3: each
** operation 0 to 6 on the node nearest the pick changes that node's point,
** tangent direction or length and nothing else (a copied direction keeps a
** reversed node's sense), or makes its tangent line, or only shows it;
** grouped splines refused with 661 for every change and the store kept;
** the node-view switch shows a trimmed spline whole and gives the range
** back; a trimmed spline and NURBS curve set back to their natural range
** through the modify menu.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "construct/edit_menu.h"
#include "construct/spl_node.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "dn_script.h"
#include "surface_group.h"

namespace {

vec3 sn_np(const spl_node_rec &n) { return {n.p[0], n.p[1], n.p[2]}; }
vec3 sn_nt(const spl_node_rec &n) { return {n.t[0], n.t[1], n.t[2]}; }

spl_header sn_head(uint32_t off)
{
    spl_header h;
    EXPECT_TRUE(spl_get_header(&h, off));
    return h;
}

/* A spline of 5 nodes that bounds the surface of a surface group: its
** link trailer and a group record naming the surface and it. */
uint32_t sn_grouped_spline(double s)
{
    group_fix g = surface_group(40 * s, 40 * s, s);
    uint32_t spline = dn_spline(s, 5);
    EXPECT_EQ(spline + ent_rec_size(spline), db_end());
    curve_link_head hd{};
    hd.owner[0] = g.surf;
    uint32_t t = db_end();
    EXPECT_EQ(ent_room(sizeof hd), 0);
    ent_put(t, &hd, sizeof hd);
    db_set_end(t + sizeof hd);
    ent_header eh;
    ent_header_get(&eh, spline);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(spline, &eh);
    ent_group_rec gr{};
    gr.h = ent_header{ENT_GROUP, 0, 0, 5, 0};
    gr.count = gr.capacity = 1;
    uint32_t slot[2] = {g.surf, spline};
    uint32_t at = db_end();
    EXPECT_EQ(ent_room(sizeof gr + sizeof slot), 0);
    ent_put(at, &gr, sizeof gr);
    ent_put(at + sizeof gr, slot, sizeof slot);
    db_set_end(at + sizeof gr + sizeof slot);
    ent_put(t + offsetof(curve_link_head, group), &at, 4);
    uint32_t owner = 0;
    EXPECT_EQ(grp_find_owner(spline, &owner), 0);
    return spline;
}

/* A stored curve's range set and its picture built again. */
void sn_set_range(uint32_t off, uint32_t at0, uint32_t at1, double t0, double t1)
{
    ent_put(off + ENT_HDR + at0, &t0, 8);
    ent_put(off + ENT_HDR + at1, &t1, 8);
    dl_erase_entity(dn_handle(off));
    ent_show(off);
}

class Node : public ::testing::Test {
protected:
    void SetUp() override
    {
        dn_reset();
        /* the copied direction and length start afresh */
        spl_node_op(-1, SPL_NODE_LEAVE);
    }
    /* Operation item on the node k of the spline, picked on the curve a
    ** little way from the node, towards the inside. */
    int32_t op(uint32_t off, int k, int item)
    {
        int last = (int)sn_head(off).n - 1;
        dn_pick(dn_curve_point(off, k + (k == last ? -0.2 : 0.2)));
        return spl_node_op(-1, item);
    }
};

}  // namespace

/* Each operation changes what it names on the picked node only: the other
** nodes and the header keep their bytes; a change rebuilds the picture. */
TEST_F(Node, OperationsChangeThePickedNodeOnly)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t off = dn_spline(s, 5);
        /* node 3 turned round, to show a copied direction keeps its sense */
        std::vector<spl_node_rec> n0 = dn_nodes(off);
        for (double &c : n0[3].t)
            c = -c;
        ent_put(sn_head(off).node + 3 * SPL_NODE_SIZE, &n0[3], SPL_NODE_SIZE);
        const vec3 q{2 * s, 3 * s, -s};

        /* 0: the node's values shown, nothing changed */
        std::vector<uint8_t> before = store_bytes();
        int32_t h = dn_handle(off);
        EXPECT_EQ(op(off, 2, 0), h);
        EXPECT_EQ(dn_shown, std::vector<int>{174});
        vec3 t2 = sn_nt(n0[2]);
        std::vector<double> want = {n0[2].p[0], n0[2].p[1], n0[2].p[2], n0[2].t[0], n0[2].t[1], n0[2].t[2],
                                    n0[2].h,    v3_len(&t2)};
        EXPECT_EQ(dn_shown_args, want);
        EXPECT_EQ(store_bytes(), before);

        /* 3: the tangent line, the spline unchanged */
        EXPECT_EQ(op(off, 1, 3), h);
        std::vector<uint32_t> lines = live(ENT_LINE);
        ASSERT_EQ(lines.size(), 1u);
        vec3 l[2];
        ent_get(l, lines[0] + ENT_HDR, sizeof l);
        vec3 p1 = sn_np(n0[1]), e1;
        vec3 t1 = sn_nt(n0[1]);
        v3_add(&e1, &p1, &t1);
        EXPECT_LT(v3_dist(&l[0], &p1), 1e-15 * s);
        EXPECT_LT(v3_dist(&l[1], &e1), 1e-15 * s);
        EXPECT_EQ(dn_nodes(off).size(), 5u);

        struct {
            int item, node;
            std::vector<std::vector<std::string>> forms;
            int changed;    /* the node that changes, -1 none */
        } cases[] = {
            {1, 1, {}, 1},
            {2, 2, {}, 2},
            {4, 4, {{"0.75"}}, 4},
            {4, 4, {{}}, -1},          /* Esc */
            {4, 4, {{"-2"}}, -1},      /* no length */
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "item " << c.item);
            std::vector<spl_node_rec> was = dn_nodes(off);
            std::vector<uint8_t> head(SPL_HEADER_SIZE), head_now(SPL_HEADER_SIZE);
            ent_get(head.data(), off + ENT_HDR, SPL_HEADER_SIZE);
            dn_points = {q};
            dn_forms.assign(c.forms.begin(), c.forms.end());
            for (auto &f : dn_forms)
                for (auto &v : f)
                    v = std::to_string(std::stod(v) * s);
            int32_t before_h = dn_handle(off);
            mark_clear();
            int32_t r = op(off, c.node, c.item);
            std::vector<spl_node_rec> now = dn_nodes(off);
            ent_get(head_now.data(), off + ENT_HDR, SPL_HEADER_SIZE);
            EXPECT_EQ(head_now, head);
            /* the moved node's point takes its marker away; an aim point keeps it */
            EXPECT_EQ(mark_count(), c.item == 2 && c.changed >= 0 ? 1u : 0u);
            for (int k = 0; k < 5; k++) {
                if (k != c.changed) {
                    EXPECT_EQ(std::memcmp(&now[k], &was[k], SPL_NODE_SIZE), 0) << k;
                }
            }
            if (c.changed < 0) {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(dn_handle(off), before_h);
                continue;
            }
            EXPECT_EQ(r, dn_handle(off));
            const spl_node_rec &a = was[c.changed], &b = now[c.changed];
            vec3 ta = sn_nt(a), tb = sn_nt(b), pb = sn_np(b), pa = sn_np(a);
            EXPECT_EQ(a.h, b.h);
            if (c.item == 1) {
                EXPECT_TRUE(pb.x == q.x && pb.y == q.y && pb.z == q.z);
                EXPECT_EQ(std::memcmp(a.t, b.t, sizeof a.t), 0);
            } else {
                EXPECT_EQ(std::memcmp(a.p, b.p, sizeof a.p), 0);
            }
            if (c.item == 2) {
                vec3 d;
                v3_sub(&d, &pa, &q);    /* q - pa */
                v3_unit(&d);
                v3_scale(&d, v3_len(&ta));
                EXPECT_LT(v3_dist(&tb, &d), 1e-15 * 4);
            }
            if (c.item == 4) {
                EXPECT_NEAR(v3_len(&tb), 0.75 * s, 1e-6 * s);    /* the form's "%f" digits */
                vec3 ua = ta, ub = tb;
                v3_unit(&ua);
                v3_unit(&ub);
                EXPECT_LT(v3_dist(&ua, &ub), 1e-15 * 4);
            }
        }

        /* 5: node 0's direction onto nodes 1 (same sense) and 3 (reversed) */
        std::vector<spl_node_rec> was = dn_nodes(off);
        vec3 dir = sn_nt(was[0]);
        v3_unit(&dir);
        EXPECT_EQ(op(off, 0, 5), dn_handle(off));
        EXPECT_EQ(dn_nodes(off)[0].t[0], was[0].t[0]);
        op(off, 1, 5);
        op(off, 3, 5);
        std::vector<spl_node_rec> now = dn_nodes(off);
        for (int k : {1, 3}) {
            vec3 tk = sn_nt(was[k]), got = sn_nt(now[k]);
            vec3 w = dir;
            v3_scale(&w, (k == 3 ? -1 : 1) * v3_len(&tk));
            EXPECT_LT(v3_dist(&got, &w), 1e-15 * 4) << k;
        }
        /* 6: node 1's length onto node 4, its direction kept */
        spl_node_op(-1, SPL_NODE_LEAVE);
        was = dn_nodes(off);
        op(off, 1, 6);
        EXPECT_EQ(std::memcmp(dn_nodes(off).data(), was.data(), 5 * SPL_NODE_SIZE), 0);
        op(off, 4, 6);
        now = dn_nodes(off);
        vec3 l1 = sn_nt(was[1]), t4 = sn_nt(now[4]), o4 = sn_nt(was[4]);
        EXPECT_NEAR(v3_len(&t4), v3_len(&l1), 1e-15 * 4);
        v3_unit(&t4);
        v3_unit(&o4);
        EXPECT_LT(v3_dist(&t4, &o4), 1e-15 * 4);
        EXPECT_TRUE(dn_errors.empty());
    }
}

/* A spline of a group: every change refused with 661, the store as it
** was; showing a node and its tangent line still work. A pick on no
** spline changes nothing. */
TEST_F(Node, GroupedSplineAndOtherPicksAreRefused)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t off = sn_grouped_spline(s);
        zoom_fit_cmd();
        dn_pick(dn_curve_point(off, 2));
        ASSERT_EQ(pick_head_index(), dn_handle(off));
        std::vector<uint8_t> before = store_bytes();
        for (int item : {1, 2, 4, 5, 6}) {
            SCOPED_TRACE(item);
            dn_errors.clear();
            dn_points = {{s, s, s}};
            dn_forms = {{"5"}};
            EXPECT_EQ(op(off, 2, item), -1);
            EXPECT_EQ(dn_errors, std::vector<int>{661});
            EXPECT_EQ(store_bytes(), before);
        }
        dn_errors.clear();
        EXPECT_GE(op(off, 2, 0), 0);
        EXPECT_EQ(dn_shown, std::vector<int>{174});
        EXPECT_EQ(store_bytes(), before);
        EXPECT_TRUE(dn_errors.empty());
        /* a line picked: nothing */
        SetUp();
        vec3 a{0, 0, 0}, b{s, s, 0};
        ASSERT_GE(ent_new_line(&a, &b), 0);
        zoom_fit_cmd();
        before = store_bytes();
        dn_pick({0.5 * s, 0.5 * s, 0});
        dn_points = {{s, 0, 0}};
        for (int item = 0; item < 7; item++)
            EXPECT_EQ(spl_node_op(-1, item), -1);
        EXPECT_EQ(store_bytes(), before);
    }
}

/* With the node-view switch off, the first pick on a trimmed spline shows
** all of it; picking another gives the first its range back, a pick on
** the one shown edits it, and switching the view on or leaving the menu
** gives that one its range back with the edit kept. */
TEST_F(Node, ViewSwitchShowsWholeAndGivesTheRangeBack)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t a = dn_spline(s, 5, 0, 0.5, 3.5), b = dn_spline(s, 5, 14, 1.2, 3.0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        spl_header ha = sn_head(a), hb = sn_head(b);
        const vec3 q{7 * s, -4 * s, s};
        auto range = [](uint32_t off, double t0, double t1) {
            return [=] {
                spl_header h = sn_head(off);
                double     a = h.t0, b = h.t1;    /* packed fields: by value */
                EXPECT_EQ(a, t0);
                EXPECT_EQ(b, t1);
            };
        };
        dn_menu = {
            {8, {}, nullptr},
            {1, {}, nullptr},
            {-1, dn_curve_point(a, 2), nullptr},
            {-1, dn_curve_point(b, 2), range(a, 0, 4)},
            {-1, dn_curve_point(b, 2), [&] {
                 range(a, ha.t0, ha.t1)();
                 range(b, 0, 4)();
                 dn_points = {q};
             }},
            {8, {}, nullptr},     /* on again: the shown one gets its range back */
            {8, {}, range(b, hb.t0, hb.t1)},
            {-1, dn_curve_point(b, 3), nullptr},
            {8, {}, range(b, 0, 4)},     /* on again, as the run started */
            {31, {}, range(b, hb.t0, hb.t1)},
        };
        EXPECT_EQ(spl_node_menu(), 1);
        EXPECT_TRUE(dn_menu.empty());
        range(b, hb.t0, hb.t1)();
        std::vector<spl_node_rec> nb = dn_nodes(b);
        vec3 p2 = sn_np(nb[2]);
        EXPECT_TRUE(p2.x == q.x && p2.y == q.y && p2.z == q.z);
        /* everything else as it was: spline a whole, b but its node */
        std::vector<uint8_t> now = store_bytes();
        ASSERT_EQ(now.size(), before.size());
        uint32_t node2 = hb.node + 2 * SPL_NODE_SIZE - DSN_HEADER_SIZE;
        std::memcpy(now.data() + node2, before.data() + node2, 24);
        EXPECT_EQ(now, before);
        EXPECT_TRUE(dn_errors.empty());
        /* leaving the menu while a spline is shown gives its range back */
        dn_menu = {{8, {}, nullptr}, {0, {}, nullptr}, {-1, dn_curve_point(a, 2), nullptr}, {31, {}, range(a, 0, 4)}};
        EXPECT_EQ(spl_node_menu(), 1);
        range(a, ha.t0, ha.t1)();
        dn_menu = {{8, {}, nullptr}, {31, {}, nullptr}};    /* the view on again */
        EXPECT_EQ(spl_node_menu(), 1);
        EXPECT_TRUE(dn_shown.empty());
    }
}

/* The modify menu's full-range pick mode: a trimmed spline and a trimmed
** NURBS curve get their natural range and nothing else; a grouped curve is
** refused with 661; the node menu opens from item 0 and comes back. */
TEST_F(Node, FullRangeThroughTheModifyMenu)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        uint32_t sp = dn_spline(s, 5, 0, 1.0, 2.5), nc = dn_nurbs(s, 12);
        sn_set_range(nc, 4, 12, 0.4, 2.2);
        group_fix g = surface_group(30 * s, 0, 3 * s);
        sn_set_range(g.curve, 4, 12, 0.25, 0.75);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        vec3 gp = dn_curve_at(g.curve, 0.5);
        dn_menu = {
            {0, {}, nullptr}, {31, {}, nullptr},    /* the node menu and back */
            {2, {}, nullptr},
            {-1, dn_curve_point(sp, 1.7), nullptr},
            {-1, dn_curve_at(nc, 0.5), nullptr},
            {-1, gp, nullptr},
            {31, {}, nullptr},
        };
        EXPECT_EQ(modify_menu(4, 20), 1);
        EXPECT_TRUE(dn_menu.empty());
        EXPECT_EQ(dn_errors, std::vector<int>{661});
        spl_header h = sn_head(sp);
        double     h0 = h.t0, h1 = h.t1;
        EXPECT_EQ(h0, 0.0);
        EXPECT_EQ(h1, 4.0);
        double got[2];
        ent_get(&got[0], nc + ENT_HDR + 4, 8);
        ent_get(&got[1], nc + ENT_HDR + 12, 8);
        EXPECT_EQ(got[0], 0.0);
        EXPECT_EQ(got[1], 3.0);
        /* only those ranges changed */
        std::vector<uint8_t> now = store_bytes();
        for (uint32_t at : {sp + ENT_HDR + 4, sp + ENT_HDR + 20, nc + ENT_HDR + 4, nc + ENT_HDR + 12})
            std::memcpy(now.data() + at - DSN_HEADER_SIZE, before.data() + at - DSN_HEADER_SIZE, 8);
        EXPECT_EQ(now, before);
    }
}

/* The modify menu's selection jobs on every curve shown: Reduce replaces
** each spline by its reduction (a straight one keeps its two end nodes,
** undelete brings the old one back); Point lists makes a point list along
** each NURBS curve after its form and the copy choices. */
TEST_F(Node, ReduceAndPointListsThroughTheModifyMenu)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        /* a straight spline of six nodes, unit tangents, chord scales */
        std::vector<spl_node_rec> n(6);
        for (int i = 0; i < 6; i++)
            n[(size_t)i] = {{s * (1 + 1.5 * i), s * (2 + 0.5 * i), 0}, {0.9486832980505138, 0.31622776601683794, 0},
                            s * std::sqrt(1.5 * 1.5 + 0.25)};
        spl_header h;
        spl_header_init(&h, 6, 0);
        uint32_t ent = 0;
        int32_t  hd = -1;
        ASSERT_EQ(spl_store(&h, n.data(), 1, &ent, &hd), 0);
        uint32_t nc = dn_nurbs(s, 15);
        zoom_fit_cmd();
        (void)nc;
        dn_menu = {{1, {}, nullptr}, {3, {}, nullptr}, {31, {}, nullptr},
                   {4, {}, nullptr}, {3, {}, nullptr}, {31, {}, nullptr}, {31, {}, nullptr}};
        dn_forms = {{std::to_string(1e-6 * s)}, {"1", "0"}, {"0", "0"}};
        EXPECT_EQ(modify_menu(4, 20), 1);
        EXPECT_TRUE(dn_menu.empty());
        EXPECT_TRUE(dn_forms.empty());
        EXPECT_TRUE(dn_errors.empty());
        std::vector<uint32_t> sp = live(ENT_SPLINE);
        ASSERT_EQ(sp.size(), 1u);
        EXPECT_NE(sp[0], ent);
        std::vector<spl_node_rec> kept = dn_nodes(sp[0]);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(std::memcmp(kept[0].p, n[0].p, sizeof n[0].p), 0);
        EXPECT_EQ(std::memcmp(kept[1].p, n[5].p, sizeof n[5].p), 0);
        EXPECT_EQ(live(ENT_POINT_LIST).size(), 1u);
        EXPECT_EQ(live(ENT_NURBS_CURVE).size(), 1u);
        EXPECT_NE(ent_undelete_last(1), 0);
        EXPECT_EQ(live(ENT_SPLINE).size(), 2u);
    }
}
