/*
** filletshot_test.cpp -- a design made headless and opened by the real
** program: a cylinder cut by a tilted plane, the curve where they meet, a
** rolling-ball fillet of constant radius above the plane and one whose
** radius grows along half the cut below it, and a circle laid onto the
** cylinder. The program opens the file and saves it back byte for byte;
** its screenshot is kept to be looked at.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/cstep_surf.h"
#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/stack.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ssi.h"
#include "surfaces/ssi_var.h"
#include "surfaces/surf.h"

namespace {

const double HW = 0.70710678118654752;

/* A NURBS surface stored and drawn; its entity offset. */
uint32_t store(nurbs_surf *s)
{
    uint32_t off = 0;
    int32_t  h = 0;
    EXPECT_EQ(nurbs_surf_store(s, 1, &off, &h), 0);
    return off;
}

void cylinder(nurbs_surf *s, double r, double z0, double z1)
{
    static const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    static const double cw[9] = {1, HW, 1, HW, 1, HW, 1, HW, 1};
    static const double ku[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 9, 2, 3, 2);
    s->order_u = 3, s->order_v = 2, s->n_u = 9, s->n_v = 2;
    std::memcpy(s->knots_u, ku, sizeof ku);
    const double kv[4] = {0, 0, 1, 1};
    std::memcpy(s->knots_v, kv, sizeof kv);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 9; i++) {
            double w = cw[i];
            s->net[j * 9 + i] = {cx[i] * r * w, cy[i] * r * w, (j ? z1 : z0) * w, w};
        }
    s->flags = NURBS_RATIONAL;
    s->u_range[0] = 0, s->u_range[1] = 1, s->v_range[0] = 0, s->v_range[1] = 1;
    s->u_lines = s->v_lines = 8;
}

void flat(nurbs_surf *s, vec3 o, vec3 e1, vec3 e2)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 2, 2, 2, 2);
    s->order_u = s->order_v = 2, s->n_u = s->n_v = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(s->knots_u, k, sizeof k);
    std::memcpy(s->knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s->net[j * 2 + i] = {o.x + i * e1.x + j * e2.x, o.y + i * e1.y + j * e2.y, o.z + i * e1.z + j * e2.z, 1};
    s->flags = 0;
    s->u_range[0] = 0, s->u_range[1] = 1, s->v_range[0] = 0, s->v_range[1] = 1;
    s->u_lines = s->v_lines = 4;
}

std::vector<uint8_t> bytes_of(const std::string &path)
{
    std::string s = program_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

int count_type(uint32_t from, uint8_t type)
{
    int n = 0;
    for (uint32_t o = from; o < db_end(); o += ent_rec_size(o))
        n += ent_type_at(o) == type;
    return n;
}

}  // namespace

TEST(FilletDesign, SavedHeadlessOpenedByTheProgram)
{
    program_scratch tmp("filletshot", testing::TempDir());
    ASSERT_FALSE(tmp.dir.empty());
    std::string design = tmp.dir + "fillets.dsn";
    ASSERT_EQ(program_up(1024, 768), 0);
    auto t_start = std::chrono::steady_clock::now();
    auto lap = [&](const char *what) {
        double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count();
        printf("    %-28s %.2f s\n", what, sec);
    };

    /* a cylinder of radius 1 and a plane through its axis tilted 20 degrees */
    nurbs_surf cyl, pl;
    cylinder(&cyl, 1.0, -0.5, 3.0);
    double a = 20.0 * M_PI / 180.0;
    flat(&pl, {-3, -3 * std::cos(a), 1.5 - 3 * std::sin(a)}, {6, 0, 0}, {0, 6 * std::cos(a), 6 * std::sin(a)});
    uint32_t ec = store(&cyl), ep = store(&pl);
    surf_obj A, B;
    surf_clear(&A);
    surf_clear(&B);
    ASSERT_EQ(surf_load_at(&A, ec), 0);
    ASSERT_EQ(surf_load_at(&B, ep), 0);
    ASSERT_EQ(surf_open(&A), 0);
    ASSERT_EQ(surf_open(&B), 0);

    /* where they meet: one closed curve */
    uint32_t from = db_end();
    ssi_params keep = ssi_par;
    ssi_par = {SSI_PLAIN, 0, 0, 0};
    ASSERT_EQ(ssi_run(&A, &B), 0);
    ASSERT_EQ(count_type(from, ENT_NURBS_CURVE), 1);
    uint32_t cut = from;
    lap("intersection");

    /* a ball of radius 0.25 outside the cylinder, above the plane */
    from = db_end();
    ssi_par = {SSI_FILLET, 0.25, 0, 0.25};
    ASSERT_EQ(ssi_run(&A, &B), 0);
    EXPECT_EQ(count_type(from, ENT_GRID_SURF), 1);
    EXPECT_EQ(count_type(from, ENT_SPLINE), 2);
    surf_close(&A);
    surf_close(&B);
    lap("constant fillet");

    /* below the plane (its normal turned over), the radius growing from
    ** 0.1 to 0.3 along half of the cut */
    static ssi_fillet_ctx ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(surf_load_at(&ctx.slot[0].obj, ec), 0);
    ASSERT_EQ(surf_load_at(&ctx.slot[1].obj, ep), 0);
    surf_set_flags(&ctx.slot[1].obj, 1);
    ASSERT_EQ(curve_load_at(&ctx.rail, cut), 0);
    ASSERT_EQ(curve_open(&ctx.rail), 0);
    double rr[2];
    curve_param_range(&ctx.rail, rr);
    ctx.t0 = rr[0] + 0.25 * (rr[1] - rr[0]);
    ctx.t1 = rr[0] + 0.75 * (rr[1] - rr[0]);
    double total = 0, s0 = 0, s1 = 0;
    curve_arclen_build(&ctx.rail, 0, &total);
    curve_arclen_at(&ctx.rail, ctx.t0, &s0);
    curve_arclen_at(&ctx.rail, ctx.t1, &s1);
    ctx.L = s1 - s0;
    curve_arclen_free(&ctx.rail);
    lst         *law = lst_create();
    ssi_law_pair p0{0, 0.1, 0}, p1{ctx.L, 0.3, 0};
    lst_append(law, &p0, sizeof p0);
    lst_append(law, &p1, sizeof p1);
    ASSERT_EQ(ssi_law_prepare(&ctx, law), 0);
    ASSERT_EQ(ssi_law_build(&ctx, law), 0);
    lst_destroy(law);
    from = db_end();
    ssi_par = {SSI_FILLET_VAR, 0, 0, 0};
    ASSERT_EQ(ssi_var_run(&ctx), 0);
    EXPECT_EQ(count_type(from, ENT_GRID_SURF), 1);
    EXPECT_EQ(count_type(from, ENT_SPLINE), 2);
    curve_close(&ctx.law);
    curve_close(&ctx.rail);
    spl_free(ctx.law_spl);
    ssi_var_ctx = nullptr;
    ssi_par = keep;
    lap("varying fillet");

    /* a circle in the plane x = 1.6 laid onto the cylinder */
    ASSERT_EQ(surf_load_at(&A, ec), 0);
    ASSERT_EQ(surf_open(&A), 0);
    curve_obj circle;
    std::memset(&circle, 0, sizeof circle);
    struct {
        arc_rec a;
        double  t0, t1;
    } arc{{{1.6, 0, 2.3}, {1, 0, 0}, {0, 1, 0}, 2 * M_PI, 0.45}, 0, 2 * M_PI};
    ASSERT_EQ(curve_init_from_data(&circle, CURVE_ARC, &arc), 0);
    ASSERT_EQ(curve_open(&circle), 0);
    from = db_end();
    ASSERT_EQ(cstep_curve_on_surf(&circle, &A, ssi_tol, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_GE(count_type(from, ENT_NURBS_CURVE), 1);
    curve_close(&circle);
    surf_close(&A);
    lap("projected circle");

    /* an oblique look before the save, to be looked at */
    mkdir("surfaces_filletshot", 0755);
    ASSERT_EQ(view_select(7, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    EXPECT_EQ(plat_screenshot("surfaces_filletshot/fillets_oblique.png"), 0);

    snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    nurbs_surf_free(&cyl);
    nurbs_surf_free(&pl);
    app_shutdown();
    plat_shutdown();
    std::vector<uint8_t> saved = bytes_of(design);
    ASSERT_GT(saved.size(), 1000u);

    /* the program opens it, shows it fitted and saves it back unchanged */
    std::string shot_path = tmp.dir + "fillets.png";
    std::string script = tmp.dir + "look.txt";
    FILE       *f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "click 16 13\nwait 300\nscreenshot %s\nscreenshot surfaces_filletshot/fillets.png\n"
                    "key f\nwait 100\nkey s\nfile %s\nwait 300\n",
                 shot_path.c_str(), design.c_str());
    std::fclose(f);
    struct stat before;
    ASSERT_EQ(stat(design.c_str(), &before), 0);
    std::string out = program_run("--script=" + script + " " + design);
    struct stat after;
    ASSERT_EQ(stat(design.c_str(), &after), 0);
    /* written again by the program, not merely left alone */
    EXPECT_TRUE(after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
    EXPECT_EQ(out.find("line skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("status 0"), std::string::npos) << out;
    /* apart from the stored views' screen fields: the opened design is
       fitted again from the view it was saved in */
    {
        std::vector<uint8_t> got = bytes_of(design);
        EXPECT_EQ(program_design_without_fits(std::string(got.begin(), got.end())),
                  program_design_without_fits(std::string(saved.begin(), saved.end())));
    }
    shot s;
    ASSERT_TRUE(png_load(shot_path, &s));
    int lit = 0;
    for (int y = 60; y < s.h - 100; y++)
        for (int x = 95; x < s.w; x++)
            lit += (s.px[(size_t)y * s.w + x] & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 2000);
}
