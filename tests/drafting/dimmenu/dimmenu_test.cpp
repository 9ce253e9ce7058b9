/*
** dimmenu_test.cpp -- the dimension menu in the program as its start-up
** leaves it, headless: its first use makes style 1 from the menu file's
** defaults; the style form's rule on a short outside line.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "database/db_v.h"
#include "drafting/dimmenu.h"
#include "framework/msg.h"
#include "program_view.h"

namespace {
constexpr int W = 1024, H = 768;
}

TEST(DimensionMenu, FirstUseMakesStyleOneFromTheDefaults)
{
    ASSERT_EQ(program_up(W, H), 0);
    dim_style_chain_clear();
    ASSERT_EQ(dim_style_count(), 0);
    ASSERT_EQ(plat_script_text("wait 20\nkey back\nwait 20\n"), 0);
    EXPECT_EQ(dim_menu(), 0);
    ASSERT_EQ(dim_style_count(), 1);
    EXPECT_EQ(dim_style_current(), 1);
    uint8_t s[DIM_STYLE_SIZE];
    dim_style_get(1, s);
    int16_t number;
    std::memcpy(&number, s + DS_NUMBER, 2);
    ASSERT_EQ(number, 1);
    double arrow, out;
    std::memcpy(&arrow, s + DS_ARROW_LEN, 8);
    std::memcpy(&out, s + DS_OUT_LEN, 8);
    EXPECT_GT(arrow, 0);
    EXPECT_GE(out, arrow);
    uint32_t flags;
    std::memcpy(&flags, s + DS_FLAGS, 4);
    EXPECT_TRUE(flags & DSF_ARROWS);
    EXPECT_TRUE(flags & DSF_LINE_OWN);      /* the menu file's colour -1: the entity's own */
    EXPECT_STREQ((const char *)s + DS_FONT + 24, msg_get(1120));
    /* a second use finds the style there */
    ASSERT_EQ(plat_script_text("wait 20\nkey back\nwait 20\n"), 0);
    EXPECT_EQ(dim_menu(), 0);
    EXPECT_EQ(dim_style_count(), 1);

    /* the style form and its pages, to look at; Esc leaves the styles alone */
    std::string dir = testing::TempDir() + "quirmex_dimmenu/";
    mkdir(dir.c_str(), 0755);
    std::string script = "wait 20\nkey y\nwait 50\nscreenshot " + dir + "01_style_form.png\n" +
                         "click 203 183\nwait 50\nscreenshot " + dir + "02_lines.png\n" +
                         "key esc\nwait 20\nclick 195 221\nwait 50\nscreenshot " + dir + "03_text.png\n" +
                         "key esc\nwait 20\nclick 211 259\nwait 50\nscreenshot " + dir + "04_format.png\n" +
                         "key esc\nwait 20\nkey esc\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(script.c_str()), 0);
    EXPECT_EQ(dim_menu(), 0);
    EXPECT_EQ(dim_style_count(), 1);

    /* an outside line shorter than the arrow is raised to it, with a message */
    dim_form_block b;
    dim_style_to_form(s, &b);
    std::snprintf(b.t[DFT_OUT_LEN], 10, "%f", arrow / 2);
    ASSERT_EQ(plat_script_text("wait 20\nkey return\nwait 20\n"), 0);
    dim_style_from_form(&b, s);
    std::memcpy(&out, s + DS_OUT_LEN, 8);
    EXPECT_EQ(out, arrow);
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
