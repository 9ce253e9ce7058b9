/*
** Help: the topic lines of the help file, a topic for every menu and every
** editable field of the menu file, F1 in menu 35 and in a tolerance field
** with the screen exactly as before afterwards, and the two failures.
*/
#include <cstring>
#include <set>

#include "env.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/menu.h"
#include "framework/timer.h"
#include "framework/twin.h"

namespace {

TEST(HelpParse, TopicLines)
{
    struct { int n; const char *text; int want; int bad; } cases[] = {
        {1, "=contents Contents\nline\n=help Help\n=35 System\nx\n", 3, 0},
        {2, "# comment\n\n=contents C\n", 1, 0},
        {3, "=contents C\n=35 A\n=35 B\n", -1, 3},                // duplicate
        {4, "=contents C\n=contents D\n", -1, 2},
        {5, "=contents C\n=x Title\n", -1, 2},                    // no number
        {6, "=contents C\n=35Title\n", -1, 2},                    // no blank
        {7, "=contents C\n=35 \n", -1, 2},                        // no title
        {8, "=contents C\n=0 Zero\n", -1, 2},                     // not a record
        {9, "=contents C\n=40000 Big\n", -1, 2},
        {10, "text first\n=contents C\n", -1, 1},                 // text before any topic
        {11, "", 0, 0},
        {12, "=contents C\r\n=7 Seven\r\nbody\r\n", 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        help_topic t[8];
        int bad = 0;
        EXPECT_EQ(help_parse(c.text, strlen(c.text), t, 8, &bad), c.want);
        EXPECT_EQ(bad, c.bad);
    }
    const char *s = "=contents Contents\nline one\nline two\n=35 System Settings\nbody\n";
    help_topic t[4];
    ASSERT_EQ(help_parse(s, strlen(s), t, 4, nullptr), 2);
    EXPECT_EQ(t[0].key, HELP_TOPIC_CONTENTS);
    EXPECT_EQ(std::string(t[0].body, t[0].body_len), "line one\nline two\n");
    EXPECT_EQ(t[1].key, 35);
    EXPECT_EQ(std::string(t[1].title, t[1].title_len), "System Settings");
}

/* The build's checker refuses what the viewer would refuse, naming the line. */
TEST(HelpParse, TheBuildStopsOnABadTopic)
{
    struct { int n; const char *text; bool ok; const char *says; } cases[] = {
        {1, "=contents C\n=5 Branch\n", true, ""},
        {2, "=contents C\n=5 A\n=5 B\n", false, ":3: duplicate topic"},
        {3, "=contents C\n=5x\n", false, ":2: malformed topic line"},
        {4, "=5 A\n", false, "no contents topic"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string out, err;
        EXPECT_EQ(run_rescomp("hlp", c.text, &out, &err), c.ok ? "ok" : "failed");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        if (c.ok) {
            EXPECT_EQ(out, c.text);      // shipped as it is
        }
    }
}

/* Every menu and every field with a picture in the menu source has a topic
** in the help file the build put beside the program. */
TEST(HelpFile, EveryMenuAndEditableFieldHasATopic)
{
    std::string text = read_file(std::string(getenv("QX_BIN_DIR")) + "/quirmex.hlp");
    ASSERT_FALSE(text.empty());
    std::vector<help_topic> t(2000);
    int n = help_parse(text.data(), text.size(), t.data(), (int)t.size(), nullptr);
    ASSERT_GT(n, 2);
    std::set<int32_t> keys;
    for (int i = 0; i < n; i++)
        keys.insert(t[i].key);
    EXPECT_TRUE(keys.count(HELP_TOPIC_CONTENTS));
    EXPECT_TRUE(keys.count(HELP_TOPIC_HELP));
    std::string src = read_file(std::string(getenv("QX_SOURCE_DIR")) + "/resources/quirmex.mnu.txt");
    ASSERT_FALSE(src.empty());
    int menus = 0, fields = 0, field = 0;
    size_t pos = 0;
    while (pos < src.size()) {
        size_t nl = src.find('\n', pos);
        std::string l = src.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? src.size() : nl + 1;
        int num;
        if (sscanf(l.c_str(), "menu %d", &num) == 1) {
            menus++;
            field = 0;
            EXPECT_TRUE(keys.count(num)) << "menu " << num << " has no help topic";
        } else if (sscanf(l.c_str(), "field %d", &num) == 1) {
            field = num;
        } else if (field && l.find("picture") != std::string::npos) {
            fields++;
            EXPECT_TRUE(keys.count(field)) << "field " << field << " has no help topic";
            field = 0;
        } else if (!l.empty() && l[0] != ' ') {
            field = 0;
        }
    }
    EXPECT_GE(menus, 7);
    EXPECT_GE(fields, 40);
}

struct help_watch {
    std::vector<uint32_t> before, during;
    uint32_t context = 0;
    int windows = 0;
};
help_watch *watch;

/* Before help opens (it runs after this hook) and when its closing key
** comes (the window still up). */
int watch_help_key(event *)
{
    watch->before = fb_copy();
    return 0;
}
int watch_key(event *e)
{
    if (twin_count() > 0 && evt_key_char(e) == 27 && watch->during.empty()) {
        watch->during = fb_copy();
        watch->context = help_context();
        watch->windows = twin_count();
    }
    return 0;
}

class Help : public Program {
protected:
    help_watch w;
    void SetUp() override
    {
        Program::SetUp();
        watch = &w;
        hook_add(EVT_HELP_KEY, HOOK_FIRST, watch_help_key);
        hook_add(EVT_KEY, HOOK_FIRST | HOOK_ALWAYS, watch_key);
    }
    void TearDown() override
    {
        hook_remove(EVT_HELP_KEY, HOOK_FIRST, watch_help_key);
        hook_remove(EVT_KEY, HOOK_FIRST | HOOK_ALWAYS, watch_key);
        Program::TearDown();
    }
};

TEST_F(Help, F1InTheSettingsMenuShowsItsTopicAndRestoresTheScreen)
{
    /* F1, Esc closes help; the screen then is read before Backspace leaves */
    static std::vector<uint32_t> after;
    after.clear();
    script("key F1\nwait 10\nscreenshot " + testing::TempDir() + "quirmex_help_menu35.png\nkey escape\nwait 10\nkey back\n");
    hook_add(EVT_TWIN_CLOSE, HOOK_ALWAYS, [](event *) {
        after = fb_copy();
        return 0;
    });
    EXPECT_EQ(settings_menu(), 1);
    EXPECT_EQ(w.context, 35u);
    EXPECT_EQ(w.windows, 1);
    ASSERT_FALSE(w.before.empty());
    ASSERT_FALSE(after.empty());
    int changed = 0;
    for (size_t i = 0; i < w.before.size(); i++)
        changed += w.before[i] != w.during[i];
    EXPECT_GT(changed, 1000) << "the help window was not drawn";
    EXPECT_EQ(after, w.before) << "the screen was not restored";
}

TEST_F(Help, F1InAToleranceFieldShowsTheFieldsTopic)
{
    static std::vector<uint32_t> after;
    after.clear();
    hook_add(EVT_TWIN_CLOSE, HOOK_ALWAYS, [](event *) {
        after = fb_copy();
        return 0;
    });
    script("key tab\nwait 10\nkey F1\nwait 10\nscreenshot " + testing::TempDir() +
           "quirmex_help_field195.png\nkey escape\nwait 10\nkey escape\n");
    EXPECT_EQ(settings_tol_form(), FORM_CANCELLED);
    EXPECT_EQ(w.context, 195u);
    EXPECT_EQ(w.windows, 1);
    EXPECT_EQ(after, w.before);
}

TEST_F(Program, MissingOrEmptyHelpFile)
{
    snprintf(cfg_settings()->help_file, CFG_NAME_LEN, "%s", "nowhere.hlp");
    testing::internal::CaptureStderr();
    EXPECT_EQ(help_show(HELP_CONTENTS, 0), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to locate help file"), std::string::npos) << err;
    FILE *f = fopen("empty.hlp", "w");
    fputs("# nothing here\n", f);
    fclose(f);
    snprintf(cfg_settings()->help_file, CFG_NAME_LEN, "%s", "empty.hlp");
    testing::internal::CaptureStderr();
    EXPECT_EQ(help_show(HELP_CONTEXT, 35), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error executing Windows Help function"), std::string::npos) << err;
    /* a context without a topic of its own shows the contents */
    f = fopen("empty.hlp", "w");
    fputs("=contents Contents\nthe contents\n", f);
    fclose(f);
    script("key escape\n");
    EXPECT_EQ(help_show(HELP_CONTEXT, 999), 1);
    EXPECT_EQ(twin_count(), 0);
}

}  // namespace

namespace {

/* The window menu's Help contents and Help on help open the text window
** from the window procedure; it closes on Esc and the wait goes on. */
TEST_F(Program, WindowMenuCommandsShowHelp)
{
    static int opened, closed;
    opened = closed = 0;
    hook_add(EVT_TWIN_OPEN, HOOK_ALWAYS, [](event *) { opened++; return 0; });
    hook_add(EVT_TWIN_CLOSE, HOOK_ALWAYS, [](event *) { closed++; return 0; });
    for (int cmd : {102, 103}) {
        SCOPED_TRACE(cmd);
        opened = closed = 0;
        script("command " + std::to_string(cmd) + "\nwait 50\nkey escape\nwait 50\nkey a\n");
        EXPECT_EQ(wait_key_or_click(1), 'a');
        drain();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(twin_count(), 0);
    }
}

}  // namespace
