// The questions for the input and output, the settings form, Esc, records
// of unexpected lengths, and the edge cases of the stepping on a plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/math_consts.h"
#include "env.h"
#include "framework/file.h"
#include "surfaces/proj/fixture.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/toolinfo.h"

namespace {

std::string dir_name()
{
    static std::string d;
    if (d.empty()) {
        d = "/tmp/qx_projf_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
    }
    return d;
}

std::string path(const std::string &leaf) { return dir_name() + "/" + leaf; }

bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

/* A dialog field; a figure cut short to fit would be another figure. */
void set_text(char *t, size_t n, const char *v)
{
    int len = std::snprintf(t, n, "%s", v);
    EXPECT_TRUE(len >= 0 && (size_t)len < n) << v << " does not fit a field of " << n;
}

/* A plain flat file: a tool, a rapid, a plunge and a few feeds. */
mf_bytes small_file(double s = 1.0)
{
    mf_bytes m;
    m.rec(7, {0, 0, 0, 0}, 1);
    m.rec(201, {0, 0, 0, 0, 0, 0, 0, 1.0 * s, 0});
    m.rec(0, {0.2 * s, 0.2 * s, 1.5 * s});
    m.rec(11, {0.2 * s, 0.2 * s, 0.2 * s});
    m.rec(1, {0.6 * s, 0.3 * s, 0.2 * s});
    m.rec(1, {0.7 * s, 0.7 * s, 0.2 * s});
    m.rec(0, {0.7 * s, 0.7 * s, 1.5 * s});
    return m;
}

void settings(double s)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", 0.05 * s);
    set_text(nc_proj_set.step, sizeof nc_proj_set.step, b);
    std::snprintf(b, sizeof b, "%g", 0.0003 * s);
    set_text(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, b);
    std::snprintf(b, sizeof b, "%g", 2.0 * s);
    set_text(nc_proj_set.miss, sizeof nc_proj_set.miss, b);
    std::snprintf(b, sizeof b, "%g", 1.0 * s);
    set_text(cut_params.clearance, sizeof cut_params.clearance, b);
    nc_proj_set.add_height = 0;
}

struct plane_fixture {
    fx_surf f;
    double  keep_tol;
    explicit plane_fixture(double s)
    {
        fx_make(&f, FX_PLANE, s);
        keep_tol = tol_world;
        tol_world = 1e-5 * s;
        settings(s);
        log_reset();
    }
    ~plane_fixture()
    {
        tol_world = keep_tol;
        fx_close(&f);
        mfile_tool_guard = 0;
    }
    /* The projection as the roughing runs it, into the file named out. */
    int run(const mf_bytes &in, const std::string &out, tool_rec *tool)
    {
        in.save(path("in.inc"));
        mfile_tool_guard = 1;
        EXPECT_EQ(mfile_open_out(out.c_str(), 1), 1);
        return nc_project_files_loop(path("in.inc").c_str(), &f.obj, tool);
    }
};

vec3 at(const mr_rec &r) { return {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)}; }

}  // namespace

/* One file under another name is still the input: the output question
** comes again with message 254, and nothing is written over the input. */
TEST(ProjectFiles, OutputNamingTheInputIsRefusedWhateverItsSpelling)
{
    log_reset();
    small_file().save(path("a.inc"));
    unlink(path("link.inc").c_str());
    ASSERT_EQ(symlink(path("a.inc").c_str(), path("link.inc").c_str()), 0);
    const char *same[] = {"a.inc", "./a.inc", "link.inc", "a"};
    dlg_answers.push_back(path("a.inc"));
    for (const char *s : same)
        dlg_answers.push_back(dir_name() + "/" + s);
    dlg_answers.push_back(path("b.inc"));
    ASSERT_EQ(nc_ask_files(nullptr), 1);
    EXPECT_EQ(log_count("error 254"), 4);
    EXPECT_TRUE(mfile_is_open());
    mfile_discard();
    mfile_close_in();
    EXPECT_FALSE(exists(path("b.inc")));
    EXPECT_EQ(mr_bytes(path("a.inc")), small_file().b);
}

/* A cancelled output question goes back to the input question; cancelling
** that gives up without writing anything. A file that is no motion file
** is refused and the input asked for again. */
TEST(ProjectFiles, CancelGoesBackAndNothingIsWritten)
{
    log_reset();
    small_file().save(path("c.inc"));
    FILE *junk = std::fopen(path("junk.inc").c_str(), "wb");
    std::fputs("not a motion file at all, just text", junk);
    std::fclose(junk);
    dlg_answers = {path("junk.inc"), path("c.inc"), "", ""};
    EXPECT_EQ(nc_ask_files(nullptr), 0);
    EXPECT_EQ(log_count("error 256"), 1);
    std::vector<std::string> dialogs;
    for (const std::string &e : call_log)
        if (e.rfind("dialog", 0) == 0)
            dialogs.push_back(e);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"dialog 6", "dialog 6", "dialog 5 save", "dialog 6"}));
    EXPECT_FALSE(mfile_is_open());
}

/* Esc ends the projection with the lift to the clearance, and the output
** is marked incomplete and said to be so. */
TEST(ProjectFiles, EscLiftsToClearanceAndMarksTheOutputIncomplete)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        plane_fixture fx(s);
        tool_rec t{};
        abort_at = 5;
        std::string out = path("esc.inc");
        EXPECT_EQ(fx.run(small_file(s), out, &t), 1);
        mr_file m = mr_read(out);
        ASSERT_TRUE(m.ok);
        ASSERT_GE(m.recs.size(), 3u);
        const mr_rec &text = m.recs.back(), &lift = m.recs[m.recs.size() - 2];
        EXPECT_EQ(text.code, 210);
        EXPECT_EQ(std::string((const char *)text.data.data()).rfind(MFILE_INCOMPLETE, 0), 0u);
        EXPECT_EQ(lift.code, 0);
        EXPECT_FLOAT_EQ(at(lift).z, (float)(1.0 * s));
        EXPECT_EQ(log_count("error 1374"), 1);
        abort_at = -1;
    }
}

/* Records are taken by their stored word count: longer or shorter records
** than usual, and codes the projection does not know, leave the moves
** after them as they would be without them; unknown records are copied. */
TEST(ProjectFiles, RecordsOfUnexpectedLengthsDoNotShiftTheRest)
{
    plane_fixture fx(1.0);
    tool_rec t{};
    mf_bytes plain = small_file(), odd;
    odd.rec(7, {0, 0, 0, 0}, 1);
    odd.rec(201, {0, 0, 0, 0, 0, 0, 0, 1.0, 0});
    odd.rec(206, {}, 50);
    odd.rec(221, {}, 96);
    odd.rec(204, {2.5, 7.0});
    odd.rec(200, {}, 3);
    odd.rec(203, {}, 1);
    odd.rec(77, {1.25}, 3);
    std::vector<uint8_t> tail(plain.b.begin() + 94 + 192 + 2 + 18 + 2 + 36, plain.b.end());
    odd.b.insert(odd.b.end(), tail.begin(), tail.end());
    fx.run(plain, path("plain.inc"), &t);
    fx.run(odd, path("odd.inc"), &t);
    mr_file a = mr_read(path("plain.inc")), b = mr_read(path("odd.inc"));
    ASSERT_TRUE(a.ok && b.ok);
    std::vector<const mr_rec *> ma, mb;
    for (const mr_rec &r : a.recs)
        if (r.code <= 42)
            ma.push_back(&r);
    for (const mr_rec &r : b.recs)
        if (r.code <= 42)
            mb.push_back(&r);
    ASSERT_EQ(ma.size(), mb.size());
    for (size_t i = 0; i < ma.size(); i++) {
        EXPECT_EQ(ma[i]->code, mb[i]->code);
        EXPECT_EQ(ma[i]->data, mb[i]->data);
    }
    /* copied whole: the feed value and the unknown record */
    EXPECT_EQ(mr_count(b, 204), 1);
    EXPECT_EQ(mr_count(b, 77), 1);
    for (const mr_rec &r : b.recs)
        if (r.code == 77) {
            EXPECT_EQ(r.words, 5);
            EXPECT_FLOAT_EQ(mr_f32(r.data, 0), 1.25f);
        }
    EXPECT_EQ(mr_count(b, 200) + mr_count(b, 203), 0);
}

/* At a tool change the form comes up; a step length or arc tolerance not
** above 0 is refused there and the form shown again; a cancelled form ends
** the projection with what was written so far. */
TEST(ProjectFiles, SettingsNotAboveZeroAreRefusedInTheForm)
{
    plane_fixture fx(1.0);
    struct row {
        const char *step, *arc;
        int refused;
    } rows[] = {{"0", "0.0003", 1}, {"-0.1", "0.0003", 1}, {"0.05", "0", 1}, {"0.05", "0.0003", 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.step) + " " + r.arc);
        log_reset();
        small_file().save(path("f_in.inc"));
        form_answers.push_back([&] {
            set_text(nc_proj_set.step, sizeof nc_proj_set.step, r.step);
            set_text(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, r.arc);
            return true;
        });
        form_answers.push_back([] {
            settings(1.0);
            return true;
        });
        mfile_tool_guard = 0;
        tool_rec t{};
        ASSERT_EQ(mfile_open_out(path("f_out.inc").c_str(), 1), 1);
        EXPECT_EQ(nc_project_files_loop(path("f_in.inc").c_str(), &fx.f.obj, &t), 1);
        EXPECT_EQ(log_count("error 2540"), r.refused);
        EXPECT_EQ(log_count("form 204"), 1 + r.refused);
        mr_file m = mr_read(path("f_out.inc"));
        EXPECT_GT(mr_count(m, 1), 5);
        EXPECT_EQ(mr_count(m, 7), 1);
        EXPECT_EQ(mr_count(m, 201), 1);
        form_answers.clear();
    }
    /* cancelled: the projection ends, the output holds no move */
    log_reset();
    ASSERT_EQ(mfile_open_out(path("f_out.inc").c_str(), 1), 1);
    tool_rec t{};
    EXPECT_EQ(nc_project_files_loop(path("f_in.inc").c_str(), &fx.f.obj, &t), 1);
    mr_file m = mr_read(path("f_out.inc"));
    EXPECT_EQ(mr_count(m, 1) + mr_count(m, 0) + mr_count(m, 11), 0);
}

/* The stepping's edge cases on a plane at three sizes: a feed of 0.12 with
** step 0.05 gives three steps; an arc of radius 0.0002 under the tolerance
** 0.0003 is cut into steps of at most 0.2 radian; points off the surface
** sit at the miss height; a rapid below the clearance before a plunge keeps
** its height above the surface, one before no plunge goes at the clearance
** (at its flat height it would run through the part); code 40 marks only
** the first step. */
TEST(ProjectFiles, SteppingEdgeCasesOnAPlane)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(s));
        plane_fixture fx(s);
        mf_bytes in;
        in.rec(7, {0, 0, 0, 0}, 1);
        in.rec(201, {0, 0, 0, 0, 0, 0, 0, 1.0 * s, 0});
        in.rec(0, {0.2 * s, 0.2 * s, 0.5 * s});
        in.rec(11, {0.2 * s, 0.2 * s, 0.45 * s});
        in.rec(40, {0.32 * s, 0.2 * s, 0.45 * s});
        /* a half turn of radius 0.0002 about a centre beside the point */
        in.rec(3, {0.3202 * s, 0.2 * s, 0.45 * s, 0, 0, 1, 0.3204 * s, 0.2 * s, 0.45 * s, 0.0002 * s});
        in.rec(1, {0.8 * s, 0.2 * s, 0.45 * s});
        in.rec(1, {1.3 * s, 0.2 * s, 0.45 * s});
        in.rec(0, {0.5 * s, 0.5 * s, 0.1 * s});
        tool_rec t{};
        std::string out = path("edge.inc");
        ASSERT_EQ(fx.run(in, out, &t), 1);
        mr_file m = mr_read(out);
        std::vector<const mr_rec *> mv;
        for (const mr_rec &r : m.recs)
            if (r.code <= 42 && r.code != 7)
                mv.push_back(&r);
        /* rapid, 2 plunge steps (0.05 / 0.05 rounds to 1, plus 1), 3 steps
        ** of the 40 move, 16 arc steps (pi / 0.2), 11 + 11 feeds, the end */
        ASSERT_EQ(mv.size(), 1u + 2 + 3 + 16 + 11 + 11 + 1 + 1);
        EXPECT_EQ(mv.back()->code, 0);
        EXPECT_FLOAT_EQ(at(*mv.back()).z, (float)(1.0 * s)) << "a rapid before no plunge goes at the clearance";
        mv.pop_back();
        const double tol = 1e-6 * s;
        EXPECT_EQ(mv[0]->code, 0);
        EXPECT_NEAR(at(*mv[0]).z, 0.05 * s, tol) << "the rapid keeps its height above the plunge";
        EXPECT_EQ(mv[1]->code, 11);
        EXPECT_NEAR(at(*mv[1]).z, 0.0, tol);
        EXPECT_EQ(mv[3]->code, 40);
        EXPECT_EQ(mv[4]->code, 1);
        EXPECT_NEAR(at(*mv[4]).x, 0.24 * s, tol);
        EXPECT_NEAR(at(*mv[5]).x, 0.28 * s, tol);
        for (int k = 0; k < 16; k++) {
            vec3 p = at(*mv[6 + k]);
            double ang = std::atan2(p.y - 0.2 * s, p.x - 0.3202 * s);
            EXPECT_NEAR(std::fabs(ang), M_PI - k * M_PI / 16, 1e-3) << k;
        }
        for (size_t i = 22; i < mv.size(); i++) {
            vec3 p = at(*mv[i]);
            if (p.x > 1.0 * s + tol)
                EXPECT_FLOAT_EQ(p.z, (float)(2.0 * s)) << i;
            else
                EXPECT_NEAR(p.z, 0.0, tol) << i;
        }
    }
}
