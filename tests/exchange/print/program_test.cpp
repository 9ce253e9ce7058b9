/*
** program_test.cpp -- the real program run headless as a new user keys it,
** with no display: a drawing read in (File, DXF), Print Setup (110) set to
** a PDF file, Print (109), then the clipboard copies 105 and 106, which
** without a display land in files beside the program's working directory.
** The page is read back by poppler; screenshots of each step stay in the
** run's directory (kept with QX_KEEP_RUN).
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "exchange/hardcopy.h"
#include "png_shot.h"
#include "program_view.h"

TEST(PrintProgram, SetupPrintAndCopyAsAUser)
{
    if (!have("pdftoppm"))
        GTEST_SKIP() << "poppler-utils are not installed (tools/install-deps.sh --test)";
    program_scratch run("qx_print_program", "/tmp/");
    ASSERT_FALSE(run.dir.empty());
    program_dir_stock(run.dir);
    std::string sample = std::string(getenv("QX_SOURCE_DIR")) + "/tests/exchange/dxf/data/drawing_r12.dxf";
    int n = 0;
    /* every key waits for the program to ask: a screenshot is taken only
       when it waits */
    auto key = [&](const std::string &k) {
        return k + "\nscreenshot " + run.dir + "step_" + std::to_string(++n) + ".png\n";
    };
    std::string s = "wait 100\n" + key("key f") + key("key d") + "key r\nfile " + sample + "\nwait 100\n" +
                    key("key Return") + key("key BackSpace") + key("key BackSpace") + key("command 110");
    for (int i = 0; i < 9; i++)      /* to "Print to" */
        s += key("key Tab");
    s += key("key space") + key("key Tab") + key("text " + run.dir + "page.pdf") + key("key Return");
    s += key("command 109") + key("key Return") + "screenshot " + run.dir + "printed.png\n";
    s += key("command 105") + key("key Return") + key("command 106") + key("key Return");
    std::string out = program_script_in(run.dir, s, "");

    std::string pdf = run.dir + "page.pdf";
    std::string info = run_out("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info << out;
    /* the page shows the drawing: ink on the paper, the paper white at its
       corners (the picture is fitted and centred) */
    ASSERT_EQ(system(("pdftoppm -png -singlefile -r 30 '" + pdf + "' '" + run.dir + "page'").c_str()), 0);
    shot pg;
    ASSERT_TRUE(png_load(run.dir + "page.png", &pg));
    size_t ink = 0;
    for (uint32_t px : pg.px)
        ink += (px & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, pg.px.size() / 3) << "the bitmap page holds the dark graphics area";
    EXPECT_EQ(pg.px[0] & 0xFFFFFF, 0xFFFFFFu);

    shot clip;
    ASSERT_TRUE(png_load(run.dir + "quirmex_clip.png", &clip)) << out;
    EXPECT_GT(clip.w, 0);
    std::string svg = program_file(run.dir + "quirmex_clip.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("<path"), std::string::npos) << "the drawing's lines are in the copy";
}
