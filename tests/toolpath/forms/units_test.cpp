/*
** units_test.cpp -- tools and materials arrive in the design's units: the
** shipped millimetre library's metric tools, the current tool
** after a change of units (a library tool read again, a tool of one's own
** converted), a missing millimetre library, and spindle speeds the tool
** record cannot hold.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/menu.h"
#include "framework/menu/ui.h"
#include "framework/units.h"
#include "machining/hog.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/mat.h"
#include "toolpath/tool_form.h"
#include "toolpath/toolinfo.h"

#include "shipped_library.h"

namespace {

/* The libraries shipped beside the program, nothing chosen yet. */
void use_shipped_libraries_fresh()
{
    use_shipped_libraries();
    mat_clear();
}

/* Back to inch units and nothing loaded, whatever a case left. */
struct inch_again {
    ~inch_again()
    {
        units_set_inch(0);
        tlib_forget();
        mat_clear();
    }
};

/* The tool numbers of a section of the library in use. */
std::vector<int> section_tools(int kind)
{
    std::vector<int> out;
    int count;
    if (tlib_load_section(&count, tlib_section_names[kind]) != 0)
        return out;
    for (int s = 0; s < count; s++) {
        int32_t off, n;
        if (tlib_index_get(s, &off, &n) == 0 && off >= 0 && n > 0)
            out.push_back(n);
    }
    tlib_close();
    return out;
}

}  // namespace

/* The millimetre library holds metric tools: flat, ball and bull-nose end
** mills of 1 to 20 mm, centre and twist drills in the usual steps, each
** named by its size in millimetres; chosen in millimetres each arrives with
** its texts, and the material library gives every one of them, in every
** material, a speed and a chip that fit its size. */
TEST_F(Ui, TheMillimetreLibraryHoldsMetricTools)
{
    inch_again restore;
    use_shipped_libraries_fresh();
    units_set_metric(0);
    const double sizes[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20};
    std::vector<double> flat, ball, bull, centre, twist;
    int checked = 0;
    for (int kind : {TLIB_MILL, TLIB_DRILL}) {
        for (int n : section_tools(kind)) {
            SCOPED_TRACE(std::string(tlib_section_names[kind]) + " " + std::to_string(n));
            ui_script(paced("key return\n").c_str());   /* a spindle limit's message, if any */
            ASSERT_EQ(tlib_select(kind, n), 0);
            const tool_rec t = tool_cur;
            const double d = 2 * t.radius;
            char size[32];
            std::snprintf(size, sizeof size, "%g mm", d);
            EXPECT_NE(std::strstr(t.name, size), nullptr) << t.name;
            EXPECT_EQ(std::strpbrk(t.name, "/\""), nullptr) << t.name;
            const size_t families = flat.size() + ball.size() + bull.size() + centre.size() + twist.size();
            if (kind == TLIB_MILL && std::strncmp(t.name, "Flat", 4) == 0 && t.corner_radius == 0)
                flat.push_back(d);
            else if (kind == TLIB_MILL && std::strncmp(t.name, "Ball", 4) == 0 && t.corner_radius == t.radius)
                ball.push_back(d);
            else if (kind == TLIB_MILL && std::strncmp(t.name, "Bull", 4) == 0 && t.corner_radius > 0 &&
                     t.corner_radius < t.radius / 2)
                bull.push_back(d);
            else if (kind == TLIB_DRILL && std::strncmp(t.name, "Centre", 6) == 0 && t.param[4] == 60)
                centre.push_back(d);
            else if (kind == TLIB_DRILL && std::strncmp(t.name, "Drill", 5) == 0 && t.param[4] == 118)
                twist.push_back(d);
            EXPECT_NEAR(cut_text_value(cut_params.radius), t.radius, 1e-9);
            /* roughers and face mills take chips of their own */
            const bool family = flat.size() + ball.size() + bull.size() + centre.size() + twist.size() > families;
            for (int m = 1; m <= 6 && family; m++) {
                /* a small cutter in a fast material: the spindle's limit
                   is proposed with a message */
                ui_script(paced("key return\n").c_str());
                ASSERT_EQ(mat_select(m), 0);
                const double rpm = mat_calc_value(5), fpt = mat_calc_value(1);
                EXPECT_GE(rpm, 100.0) << m;
                EXPECT_LE(rpm, 50000.0) << m;
                /* a chip of 0.2 % to 2 % of the diameter */
                EXPECT_GE(fpt / d, 0.002) << m << " " << fpt;
                EXPECT_LE(fpt / d, 0.02) << m << " " << fpt;
            }
            checked++;
        }
    }
    for (const auto &[family, got] : {std::pair{"flat", &flat}, {"ball", &ball}, {"bull-nose", &bull}})
        for (double d : sizes)
            EXPECT_NE(std::find(got->begin(), got->end(), d), got->end()) << family << " " << d;
    EXPECT_GE(centre.size(), 4u);
    for (double d = 1; d <= 13; d += 0.5)
        EXPECT_NE(std::find(twist.begin(), twist.end(), d), twist.end()) << "drill " << d;
    for (double d : {3.3, 4.2, 6.8, 8.5, 10.2})     /* the tap drills of M4 to M12 */
        EXPECT_NE(std::find(twist.begin(), twist.end(), d), twist.end()) << "drill " << d;
    EXPECT_GE(checked, 80);
}

/* A change of units between two operations: the current tool stays the
** cutter it is, its lengths converted, whether typed or from a library (the
** other library's tool of its number is another size); it is then a tool
** of one's own. */
TEST_F(Ui, TheCurrentToolFollowsAChangeOfUnits)
{
    inch_again restore;
    use_shipped_libraries_fresh();
    units_set_inch(0);
    ASSERT_EQ(tlib_select(TLIB_MILL, 1), 0);   /* flat end mill 1/2 */
    units_set_metric(0);
    EXPECT_EQ(tlib_cur_mill(), 0);
    EXPECT_DOUBLE_EQ(+tool_cur.radius, 6.35);
    EXPECT_STREQ(cut_params.radius, "6.35");
    EXPECT_STREQ(cut_params.tool_number, "0");
    units_set_inch(0);
    EXPECT_EQ(tlib_cur_mill(), 0);
    EXPECT_DOUBLE_EQ(+tool_cur.radius, 0.25);
    /* a library tool chosen in millimetres is read from their library */
    units_set_metric(0);
    ASSERT_EQ(tlib_select(TLIB_MILL, 9), 0);
    EXPECT_STREQ(tool_cur.name, "Flat end mill 12 mm");
    EXPECT_DOUBLE_EQ(+tool_cur.radius, 6.0);
    units_set_inch(0);
    EXPECT_EQ(tlib_cur_mill(), 0);
    EXPECT_NEAR(+tool_cur.radius, 6.0 / 25.4, 1e-15);

    /* the user's own: radius .3, corner .05, typed */
    std::strcpy(cut_params.radius, "0.3");
    std::strcpy(cut_params.corner_radius, "0.05");
    tool_apply_form(TLIB_MILL);
    ASSERT_EQ(tlib_num_mill(), 0);
    units_set_metric(0);
    EXPECT_EQ(tlib_cur_mill(), 0);
    EXPECT_NEAR(+tool_cur.radius, 7.62, 1e-12);
    EXPECT_NEAR(+tool_cur.corner_radius, 1.27, 1e-12);
    EXPECT_NEAR(+tool_cur.flat_radius, 6.35, 1e-12);
    EXPECT_STREQ(cut_params.radius, "7.62");
    EXPECT_STREQ(cut_params.corner_radius, "1.27");
    /* and back, once only however often it is asked */
    units_set_inch(0);
    EXPECT_EQ(tlib_cur_mill(), 0);
    EXPECT_EQ(tlib_cur_mill(), 0);
    EXPECT_NEAR(+tool_cur.radius, 0.3, 1e-12);
    EXPECT_STREQ(cut_params.radius, "0.3");
}

/* In millimetres a library without its millimetre twin is not read: the
** message names both, and the current tool stays as it was. */
TEST_F(Ui, AnInchLibraryIsNeverReadForMillimetres)
{
    inch_again restore;
    std::string tol = bin_file("quirmex.tol");
    FILE *in = std::fopen(tol.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(in)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(in);
    std::string lonely = ui_scratch("lonely.tol", text);
    tlib_file_set(lonely.c_str());
    tlib_forget();
    units_set_inch(0);
    ASSERT_EQ(tlib_select(TLIB_MILL, 2), 0);
    const double inch_radius = tool_cur.radius;
    units_set_metric(0);
    ui_script(paced("key return\n").c_str());    /* the message */
    EXPECT_EQ(tlib_select(TLIB_MILL, 1), -1);
    EXPECT_EQ(+tool_cur.radius, inch_radius);
    EXPECT_EQ(+tool_cur.number, 2);
}

/* The feed calculation in millimetres from the millimetre materials gives,
** for the same cutter, the inch calculation's spindle speed and its feed
** times 25.4; a speed
** above what the tool record holds is proposed at that limit, with a
** message. */
TEST_F(Ui, FeedsInMillimetresAndTheSpindleLimit)
{
    inch_again restore;
    use_shipped_libraries_fresh();
    struct {
        int tool, material;
    } cases[] = {{1, 1}, {2, 2}, {5, 3}, {10, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool * 100 + c.material);
        units_set_inch(0);
        ASSERT_EQ(tlib_select(TLIB_MILL, c.tool), 0);
        ASSERT_EQ(mat_select(c.material), 0);
        const double rpm = mat_calc_value(5), feed = mat_calc_value(6);
        const std::string spindle = cut_params.spindle;
        units_set_metric(0);
        ASSERT_EQ(tlib_cur_mill(), 0);              /* the same cutter, converted */
        ASSERT_EQ(mat_current(), c.material);      /* read again from the millimetre library */
        EXPECT_EQ(mat_calc_value(5), rpm);
        EXPECT_NEAR(mat_calc_value(6), feed * UNITS_MM_PER_INCH, 1e-9 * feed);
        EXPECT_EQ(cut_params.spindle, spindle);
        EXPECT_NEAR(cut_text_value(cut_params.feed), feed * UNITS_MM_PER_INCH, 0.005);
    }

    /* a 0.2 mm engraver in aluminium: 243.84 m/min over 0.63 mm is 388,000
    ** rpm, the calculation's 50,000, and the record's 32,767 proposed */
    units_set_metric(0);
    ASSERT_EQ(tlib_select(TLIB_MILL, 2), 0);
    std::strcpy(cut_params.radius, "0.1");
    tool_apply_form(TLIB_MILL);
    ui_script(paced("key return\n").c_str());    /* the message */
    ASSERT_EQ(mat_select(2), 0);
    EXPECT_EQ(mat_calc_value(5), 50000.0);
    EXPECT_STREQ(cut_params.spindle, "32767");
}

/* The feed page is left only with values the tool record holds: a typed
** spindle speed beyond it is refused there (the message, then the page
** again), before any motion file is opened. */
TEST_F(Ui, TheFeedPageRefusesASpindleSpeedTheRecordCannotHold)
{
    inch_again restore;
    use_shipped_libraries_fresh();
    units_set_inch(0);
    ASSERT_EQ(tlib_select(TLIB_MILL, 1), 0);
    ui_script(paced("key return\nkey return\n").c_str());    /* the tool is no longer new to the page */
    ASSERT_EQ(tool_form_run(TLIB_MILL, 0x4000, first_page, second_page), 0);
    struct {
        const char *spindle, *script;
        int result;
    } cases[] = {
        {"3000", "key return\nkey return\n", 0},
        /* page 2 refused: the message, page 2 again, Esc to page 1, Esc */
        {"40000", "key return\nkey return\nkey return\nkey escape\nkey escape\n", -1},
        {"32767", "key return\nkey return\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spindle);
        ASSERT_EQ(tlib_select(TLIB_MILL, 1), 0);
        std::strcpy(cut_params.spindle, c.spindle);
        ui_script(paced(c.script).c_str());
        /* the material's number and speed stand (bit 32): the typed one is tried */
        EXPECT_EQ(tool_form_run(TLIB_MILL, 0x4020, first_page, second_page), c.result);
        EXPECT_STREQ(cut_params.spindle, c.spindle);
    }
}

/* Lengths of the NC forms follow a switch of units: a value still at the
** old units' default takes the new one, a typed value is converted, the
** tool's own texts are left to the tool, and a round trip restores them. */
TEST_F(Ui, FormLengthsFollowASwitchOfUnits)
{
    inch_again restore;
    units_set_inch(0);
    cut_params.clearance[0] = cut_params.feed_dist[0] = cut_params.tolerance[0] = '\0';
    nc_form_defaults();
    EXPECT_STREQ(cut_params.clearance, "1.0");
    std::snprintf(cut_params.feed_dist, sizeof cut_params.feed_dist, "0.5");
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".002");
    units_set_metric(0);
    EXPECT_GT(fld_units_follow(1), 0);
    EXPECT_STREQ(cut_params.clearance, "25.0") << "the default in millimetres";
    EXPECT_STREQ(cut_params.feed_dist, "12.7") << "a typed inch value converted";
    EXPECT_STREQ(cut_params.tolerance, ".002") << "the tool converts its own texts";
    units_set_inch(0);
    fld_units_follow(0);
    EXPECT_STREQ(cut_params.clearance, "1.0");
    EXPECT_STREQ(cut_params.feed_dist, "0.5");
    /* a value that is no number is left as typed */
    std::snprintf(cut_params.feed_dist, sizeof cut_params.feed_dist, "abc");
    units_set_metric(0);
    fld_units_follow(1);
    EXPECT_STREQ(cut_params.feed_dist, "abc");
    cut_params.clearance[0] = cut_params.feed_dist[0] = cut_params.tolerance[0] = '\0';
}

/* Every length a form keeps between uses starts at the menu file's default
** of the units in force (millimetres from the configuration too) and is
** converted by a switch of units at run time: the Flow, cut-parameter and
** Rough values, each in both units and back. A length whose form loads its
** default each time it opens has one of each units in the menu file. */
TEST_F(Ui, FormDefaultsInBothUnits)
{
    inch_again restore;
    struct {
        int n, record;
        char *value;
        size_t size;
    } kept[] = {
        {1, 85, cut_params.stepover, sizeof cut_params.stepover},     /* Flow's scallop */
        {3, 1019, cut_params.t1019, sizeof cut_params.t1019},         /* surface stock */
        {4, 89, cut_params.clearance, sizeof cut_params.clearance},
        {5, 131, hog_set.step_over, sizeof hog_set.step_over},        /* Rough's zig-zag step */
        {6, 133, hog_set.proj_tol, sizeof hog_set.proj_tol},
        {7, 135, hog_set.step_down, sizeof hog_set.step_down},
        {8, 627, hog_set.height, sizeof hog_set.height},              /* link height */
    };
    auto defaults_of = [](int metric) {
        if (metric)
            units_set_metric(0);
        else
            units_set_inch(0);
    };
    /* (the filter tolerance is the tool's own text: the tool converts it) */
    for (int start : {0, 1}) {
        SCOPED_TRACE(start ? "started in millimetres" : "started in inches");
        for (auto &k : kept)
            k.value[0] = '\0';
        defaults_of(start);
        nc_form_defaults();
        hog_form_defaults();
        for (int step = 0; step < 3; step++) {
            int metric = (start + step) % 2;
            if (step > 0) {
                defaults_of(metric);
                fld_units_follow(metric);
            }
            for (const auto &k : kept) {
                SCOPED_TRACE(k.n);
                char want[FLD_REC_TEXT];
                ASSERT_EQ(fld_default_text(k.record, want, sizeof want), 0);
                EXPECT_STREQ(k.value, want) << (metric ? "mm" : "inch");
            }
        }
    }
    /* the forms that load their defaults each time: circle radius, fillet,
    ** chamfer, note height, offset, lengths and tolerances, the chain's
    ** point spacing, the iso-curve distance, the vector length and the
    ** grid's spacings */
    for (int record : {73, 79, 454, 455, 934, 235, 71, 77, 499, 63, 912, 1003, 288, 312, 78, 438, 755, 495, 496}) {
        SCOPED_TRACE(record);
        double inch, mm;
        units_set_inch(0);
        ASSERT_EQ(fld_default_value(record, &inch), 0);
        units_set_metric(0);
        ASSERT_EQ(fld_default_value(record, &mm), 0);
        EXPECT_GT(mm, inch * 20);
        EXPECT_LT(mm, inch * 30);
    }
    for (auto &k : kept)
        k.value[0] = '\0';
}

/* The thread form's values mean what its fields say in either units: its
** defaults are an M40 x 1.5 thread's (pitch 1.5, depth 0.92, first cut
** 0.25, last cut 0.05) in millimetres and a 16 per inch thread's in inches,
** the infeed angle, the spring passes and the starts the same in both; a
** switch of units takes a default to the new units' default and converts a
** typed length, a pitch given as threads per unit the other way, and leaves
** leads given in pitches as they are. */
TEST_F(Ui, TheThreadFormFollowsASwitchOfUnits)
{
    inch_again restore;
    struct {
        const char *what;
        char       *value;
        const char *inch, *mm;
    } defaults[] = {
        {"pitch", lathe_vals.pitch, ".0625", "1.5"},
        {"depth", lathe_vals.thread_v[0], ".04", "0.92"},
        {"first cut", lathe_vals.thread_v[1], ".01", "0.25"},
        {"last cut", lathe_vals.thread_v[2], ".002", "0.05"},
        {"infeed angle", lathe_vals.thread_v[3], "29.5", "29.5"},
        {"spring passes", lathe_vals.thread_count1, "1", "1"},
        {"starts", lathe_vals.thread_count2, "1", "1"},
    };
    for (int start : {0, 1}) {
        SCOPED_TRACE(start ? "started in millimetres" : "started in inches");
        if (start)
            units_set_metric(0);
        else
            units_set_inch(0);
        for (auto &d : defaults)
            d.value[0] = '\0';
        lathe_forms_init();
        for (int step = 0; step < 3; step++) {
            int metric = (start + step) % 2;
            if (step > 0) {
                if (metric)
                    units_set_metric(0);
                else
                    units_set_inch(0);
                fld_units_follow(metric);
                lathe_thread_units_follow();
            }
            for (const auto &d : defaults)
                EXPECT_STREQ(d.value, metric ? d.mm : d.inch) << d.what;
        }
    }
    /* typed in inches: 16 threads per inch, a lead-in of .1, a lead-out of
    ** 2 pitches; in millimetres 16 / 25.4 per mm, 2.54 and 2 pitches */
    units_set_inch(0);
    lathe_forms_init();
    std::snprintf(lathe_vals.pitch, sizeof lathe_vals.pitch, "16");
    lathe_vals.pitch_kind = 1;
    std::snprintf(lathe_vals.lead_in, sizeof lathe_vals.lead_in, ".1");
    lathe_vals.lead_in_pitches = 0;
    std::snprintf(lathe_vals.lead_out, sizeof lathe_vals.lead_out, "2");
    lathe_vals.lead_out_pitches = 1;
    const double inch_pitch = lathe_thread_pitch(), inch_in = lathe_thread_lead_in(inch_pitch);
    units_set_metric(0);
    fld_units_follow(1);
    lathe_thread_units_follow();
    EXPECT_NEAR(std::atof(lathe_vals.pitch), 16 / 25.4, 1e-6);
    EXPECT_NEAR(lathe_thread_pitch(), inch_pitch * 25.4, 1e-5);
    EXPECT_NEAR(lathe_thread_lead_in(lathe_thread_pitch()), inch_in * 25.4, 1e-5);
    EXPECT_STREQ(lathe_vals.lead_out, "2");
    units_set_inch(0);
    fld_units_follow(0);
    lathe_thread_units_follow();
    EXPECT_NEAR(std::atof(lathe_vals.pitch), 16, 1e-4);
    EXPECT_NEAR(std::atof(lathe_vals.lead_in), 0.1, 1e-6);
    lathe_vals.pitch_kind = 0;
    lathe_vals.lead_out_pitches = 0;
}
