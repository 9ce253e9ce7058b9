/*
** approach_test.cpp -- approach, link and leave edge cases as exact record
** sequences, and the pass-end rules.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "doubles.h"
#include "mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace {

// Scratch directory shared by both tests. It stays empty until apath() first needs it, so
// emptiness is the sign that nothing has been created yet.
std::string appr_dir;

std::string apath()
{
    if (appr_dir.empty()) {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char t[] = "/tmp/qx_appr_XXXXXX";
        appr_dir = mkdtemp(t);
        // Registered once, because the branch is skipped as soon as appr_dir is set. The lambda
        // reads appr_dir when the process exits, so the string must still hold the path then.
        std::atexit([] { std::filesystem::remove_all(appr_dir); });
    }
    return appr_dir + "/a";
}

// A record cut down to what the tests compare. Records too short to hold a point keep p at zero,
// which is what an expected {222, {}} matches.
struct rec {
    int code;
    vec3 p;
};

// Reads back what the last mfile_create/mfile_close pair left. The tests create the file as
// apath(), but the records are read from the same name with ".inc" added. Record 0 is skipped, so
// index 0 of the result is the file's second record.
std::vector<rec> read_all()
{
    mr_file m = mr_read(apath() + ".inc");
    std::vector<rec> out;
    for (size_t i = 1; i < m.recs.size(); i++) {
        const mr_rec &r = m.recs[i];
        rec x{r.code, {0, 0, 0}};
        // The point is three 32-bit floats at byte offsets 0, 4 and 8.
        if (r.words >= 6)
            x.p = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
        out.push_back(x);
    }
    return out;
}

// One stream setup, the passes fed through it and the records expected. Each inner vector of
// passes is one pass, ended by its own tp_end_pass.
struct Case {
    int n;
    const char *what;
    uint32_t flags;
    double feed, retract, lift, link_dist, clear;
    uint32_t comp;
    std::vector<std::vector<vec3>> passes;
    int from;                  /* compare from the record after the from-th 220 (0: from the start) */
    std::vector<rec> want;     /* a prefix of what follows */
};

TEST(Approach, EdgeCases)
{
    const double none = DBL_MAX;
    // Heights follow from the settings: a cut at z -1 with feed distance 0.1 gives a feed plane at
    // -0.9, and a link lift of 0.5 gives -0.5. Passes 0.2 apart stay within the link distance of
    // 10, while case 7 puts them 5 apart against 0.25. Case 4 needs clearance 5 so that its cut at
    // z 1 lies below the clearance.
    std::vector<Case> cases = {
        {1, "compensation 41 at the rapid point, 40 at the leave's", 0, 0.1, 0.5, 0, 10, 1, 41,
         {{{0, 0, -1}, {1, 0, -1}}},
         0,
         {{0, {0, 0, 1}}, {41, {0, 0, 1}}, {0, {0, 0, -0.9}}, {11, {0, 0, -1}}, {222, {}}, {1, {1, 0, -1}},
          {220, {}}, {0, {1, 0, 1}}, {40, {1, 0, 1}}}},
        {2, "link lift: up along the axis, across, down", 0, 0.1, 0.5, 0.5, 10, 1, 0,
         {{{0, 0, -1}, {1, 0, -1}}, {{1, 0.2, -1}, {0, 0.2, -1}}},
         1,
         {{1, {1, 0, -0.5}}, {1, {1, 0.2, -0.5}}, {11, {1, 0.2, -1}}, {222, {}}}},
        {3, "next pass 2 lower: across at the current height, then down", 0, 0.1, 0.5, 0, 10, 1, 0,
         {{{0, 0, -1}, {1, 0, -1}}, {{1, 0.2, -3}, {0, 0.2, -3}}},
         1,
         {{1, {1, 0.2, -1}}, {11, {1, 0.2, -3}}, {222, {}}}},
        {4, "next pass 2 higher: up first, then across", 0, 0.1, 0.5, 0, 10, 5, 0,
         {{{0, 0, -1}, {1, 0, -1}}, {{1, 0.2, 1}, {0, 0.2, 1}}},
         1,
         {{1, {1, 0, 1}}, {1, {1, 0.2, 1}}, {222, {}}}},
        {5, "no feed distance: no feed plane, the plunge starts at the clearance", 0, none, 0.5, 0, 10, 1, 0,
         {{{0, 0, -1}, {1, 0, -1}}},
         0,
         {{0, {0, 0, 1}}, {11, {0, 0, -1}}, {222, {}}}},
        {6, "a cut point above the clearance: straight to it, no leave rapid", 0, none, 0.5, 0, 10, 1, 0,
         {{{0, 0, 1.5}, {1, 0, 1.5}}},
         0,
         {{0, {0, 0, 1.5}}, {222, {}}, {1, {1, 0, 1.5}}, {220, {}}}},
        {7, "a far next pass: full leave and approach at the clearance", TP_LEAVE_FAR, 0.1, 0.5, 0, 0.25, 1, 0,
         {{{0, 0, -1}, {10, 0, -1}}, {{10, 5, -1}, {11, 5, -1}}},
         1,
         {{0, {10, 0, 1}}, {0, {10, 5, 1}}, {0, {10, 5, -0.9}}, {11, {10, 5, -1}}, {222, {}}}},
        {8, "style 2: the same approach with the default axis", tp_style_bits(2), 0.1, 0.5, 0, 10, 1, 0,
         {{{0, 0, -1}, {1, 0, -1}}},
         0,
         {{0, {0, 0, 1}}, {0, {0, 0, -0.9}}, {11, {0, 0, -1}}, {222, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.what);
        dbl_reset();
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%.3f", c.clear);
        ASSERT_EQ(mfile_create(apath().c_str(), "wb"), 1);
        // The stream is fully set up before its first move. The fields are written directly where
        // the test uses no setter.
        tp_stream *s = tp_open_default(c.flags, nullptr);
        tp_set_feed_distance(s, c.feed);
        s->retract_dist = c.retract;
        s->link_lift = c.lift;
        tp_set_link_distance(s, c.link_dist);
        tp_set_move_kinds(s, 0, 1, 1, 1);
        s->comp_code = c.comp;
        for (const auto &pass : c.passes) {
            for (const vec3 &p : pass)
                tp_move_to(s, &p);
            tp_end_pass(s);
        }
        // The stream is closed before the file, and both before read_all opens the result.
        tp_close(s);
        mfile_close();
        std::vector<rec> r = read_all();
        size_t i = 0;
        // The record is tested before i advances, so i ends just past the from-th 220. With from 0
        // the loop does not run and the comparison starts at record 0.
        for (int k = 0; k < c.from; i++)
            if (i < r.size() && r[i].code == 220)
                k++;
        // Keeps r[i + j] in range below. Records after the expected ones are not looked at.
        ASSERT_GE(r.size(), i + c.want.size());
        for (size_t j = 0; j < c.want.size(); j++) {
            const rec &g = r[i + j];
            EXPECT_EQ(g.code, c.want[j].code) << j;
            // The tolerance covers the 32-bit storage: -0.9 comes back about 2.4e-8 off.
            EXPECT_NEAR(g.p.x, c.want[j].p.x, 1e-6) << j;
            EXPECT_NEAR(g.p.y, c.want[j].p.y, 1e-6) << j;
            EXPECT_NEAR(g.p.z, c.want[j].p.z, 1e-6) << j;
        }
    }
}

// Checks the pass end twice over: by the value tp_end_pass returns and by the number of 220
// records in the file. A dropped pass gives -1 and no 220.
TEST(Approach, PassEndRules)
{
    struct {
        int n;
        double len;       /* pass length */
        int twice;        /* end the pass twice */
        int result, n220;
    } cases[] = {
        {1, 2e-5, 0, -1, 0},     /* exactly min_len: dropped */
        {2, 2.5e-5, 0, 0, 1},    /* slightly longer: kept */
        {3, 1.0, 1, 0, 1},       /* a second end writes nothing more */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
        ASSERT_EQ(mfile_create(apath().c_str(), "wb"), 1);
        tp_stream *s = tp_open_default(TP_RAW, nullptr);
        vec3 a = {0, 0, 0}, b = {c.len, 0, 0};
        // Two points c.len apart along x make up the whole pass, so its length is exactly the
        // value under test.
        tp_line(s, &a, 1, nullptr);
        tp_line(s, &b, 1, nullptr);
        EXPECT_EQ(tp_end_pass(s), c.result);
        // The repeated end still returns 0, so only the count of 220 records below shows that it
        // wrote nothing.
        if (c.twice) {
            EXPECT_EQ(tp_end_pass(s), 0);
        }
        tp_close(s);
        mfile_close();
        int n220 = 0;
        for (const rec &x : read_all())
            n220 += x.code == 220;
        EXPECT_EQ(n220, c.n220);
    }
}

}  // namespace
