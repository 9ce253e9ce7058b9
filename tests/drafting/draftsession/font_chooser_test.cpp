/*
** font_chooser_test.cpp -- the font chooser in the program as its start-up
** leaves it, headless, keyed as a user does: a face number out of range is
** refused with the count filled in, and the chooser comes back under its
** own title (the refusal's text once took the title's place).
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drafting/font_dlg.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "platform/plat.h"
#include "program_view.h"

namespace {

std::vector<std::string> titles, boxes;

int record_form(event *e)
{
    const form_field *f = static_cast<const form_field *>(evt_ptr_get(e, 0));
    if (f && f->record == 2400)
        titles.push_back(f->label ? f->label : "");
    return 0;
}

int record_box(event *e)
{
    const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
    if (r && r->text)
        boxes.push_back(r->text);
    return 0;
}

}  // namespace

TEST(FontChooser, AFaceOutOfRangeIsToldAndTheChooserKeepsItsTitle)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    const int count = font_dialog_collect(0, nullptr, nullptr);
    ASSERT_GT(count, 0);
    char want_box[128];
    msg_format_n(want_box, sizeof want_box, 2407, count);
    const std::string title = msg_get(1121);
    for (int typed : {count + 1, 0}) {
        SCOPED_TRACE(typed);
        titles.clear();
        boxes.clear();
        hook_add(EVT_FORM_FIELDS, HOOK_FIRST, record_form);
        hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, record_box);
        /* the number typed over the face number, the refusal taken away,
        ** then the chooser left */
        std::string s = "wait 100\nkey home\nkey end\nkey back\nkey back\nkey back\nkey back\ntext " +
                        std::to_string(typed) + "\nkey return\nwait 200\nkey return\nwait 200\nkey escape\nwait 100\n";
        ASSERT_EQ(plat_script_text(s.c_str()), 0);
        font_logfont lf{};
        uint32_t kind = 0;
        EXPECT_EQ(font_dialog(1121, &lf, &kind, 0), 0);
        hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, record_box);
        hook_remove(EVT_FORM_FIELDS, HOOK_FIRST, record_form);
        ASSERT_EQ(titles.size(), 2u);
        for (const std::string &t : titles)
            EXPECT_EQ(t, title);
        bool told = false;
        for (const std::string &b : boxes)
            told = told || b.find(want_box) != std::string::npos;
        EXPECT_TRUE(told) << want_box;
    }
    app_shutdown();
    plat_shutdown();
}
