/*
** lead_form_test.cpp -- the stream's lead-in, lead-out and ramp forms over
** the real form view: the summaries and the types derived from them, the
** values the stream set-up reads, the fields each type leaves editable, the
** alternative unit labels and the remembered first ramp value.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/form.h"
#include "framework/menu/ui.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"

namespace {

std::string shot(const char *name) { return std::string(std::getenv("QX_BIN_DIR")) + "/../tests/" + name; }

void set_text(char *dst, const char *s) { std::snprintf(dst, 16, "%s", s); }

} // namespace

TEST_F(Ui, LeadDefaultsSummariesAndTypes)
{
    lead_form_defaults();
    /* The menu file's first entries: no leads, no ramp. */
    EXPECT_STREQ(cut_params.lead_text[0], "None");
    EXPECT_STREQ(cut_params.lead_text[1], "None");
    EXPECT_STREQ(cut_params.lead_text[2], "None");
    EXPECT_EQ(lead_in_type(), 0);
    EXPECT_NEAR(lead_in_length(), 0.1, 1e-12);
    EXPECT_EQ(lead_ramp_type(), 0);
    EXPECT_EQ(lead_ramp_flag(), 0);

    struct C {
        const char *in, *out, *ramp;
        int tin, tout, tramp;
    } cases[] = {
        /* 0 */ {"Backward", "Forward", "Helix", 2, 2, 2},
        /* 1 */ {"Angled vector", "Fixed vector", "Zig-zag", 3, 4, 1},
        /* 2: a text that names no entry reads as the first */
        {"Sideways", "None", "Spiral", 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        set_text(cut_params.lead_text[0], cases[i].in);
        set_text(cut_params.lead_text[1], cases[i].out);
        set_text(cut_params.lead_text[2], cases[i].ramp);
        lead_from_texts();
        EXPECT_EQ(lead_in_type(), cases[i].tin) << i;
        EXPECT_EQ(lead_out_type(), cases[i].tout) << i;
        EXPECT_EQ(lead_ramp_type(), cases[i].tramp) << i;
        lead_settings l;
        lead_form_get(&l);
        EXPECT_EQ(l.in_type, cases[i].tin) << i;
        EXPECT_EQ(l.out_type, cases[i].tout) << i;
    }
}

/* Accepting the lead-in form sets the summary of the chosen type; the form
** shows only what the type uses. */
TEST_F(Ui, LeadInFormByType)
{
    lead_form_defaults();
    struct C {
        const char *type, *name;
    } cases[] = {
        {"None", "lead_in_none.png"},
        {"Tool axis", "lead_in_axis.png"},
        {"Angled vector", "lead_in_vector.png"},
    };
    for (const C &c : cases) {
        set_text(cut_params.lead_text[0], c.type);
        lead_from_texts();
        ui_script(("screenshot " + shot(c.name) + "\nkey return\n").c_str());
        EXPECT_EQ(lead_in_form(), 0);
        EXPECT_STREQ(cut_params.lead_text[0], c.type);
    }
    /* Cancelled: 27, the summary stays. */
    ui_script("key escape\n");
    EXPECT_EQ(lead_in_form(), 27);
    EXPECT_STREQ(cut_params.lead_text[0], "Angled vector");
}

TEST_F(Ui, RampFormLabelsAndValues)
{
    lead_form_defaults();
    set_text(cut_params.lead_text[2], "Helix");
    lead_from_texts();
    lead_ramp_label_mode_set(0);
    ui_script(("screenshot " + shot("ramp_helix_alt.png") + "\nkey return\n").c_str());
    EXPECT_EQ(lead_ramp_form(), 0);
    lead_ramp_label_mode_set(1);
    EXPECT_STREQ(cut_params.lead_text[2], "Helix");
    EXPECT_EQ(lead_ramp_type(), 2);
    /* The helix keeps its own first value (diameter default .5 inch). */
    EXPECT_NEAR(lead_ramp_value1(), 0.5, 1e-12);
    EXPECT_NEAR(lead_ramp_value2(), 0.05, 1e-12);
}
