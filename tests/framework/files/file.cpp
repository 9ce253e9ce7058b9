/*
** File plumbing: the search order of support files, names from path slots,
** the dialogs over the slots, the log line and the window placement.
*/
#include "framework/file.h"

#include <gtest/gtest.h>

#include "framework/cfg.h"
#include "platform/plat.h"
#include "files_fixture.h"

namespace {

using File = TmpDir;

/* File dialogs are answered from the script. */
using FileWindow = TmpDir;

// The current directory comes first, then the directory named by the environment variable, then
// that of the program. Each copy holds a different text, so the content shows which one was
// opened.
TEST_F(File, SearchOrder)
{
    write(dir / "env" / "quirmex.cfg", "env");
    write(dir / "exe" / "quirmex.cfg", "exe");
    file_set_exe_dir((dir / "exe").c_str());
    setenv("quirmex", (dir / "env").c_str(), 1);

    // The order of the cases matters: each takes away the place that won before, first the local
    // copy and then the variable. The wanted text is also the name of the subdirectory, except for
    // the current directory itself.
    struct { int n; bool in_cwd, env_set; const char *want; } cases[] = {
        {1, true, true, "cwd"},     // a copy in the current directory wins
        {2, false, true, "env"},
        {3, false, false, "exe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        if (c.in_cwd)
            write(dir / "quirmex.cfg", "cwd");
        else
            std::filesystem::remove(dir / "quirmex.cfg");
        if (!c.env_set)
            unsetenv("quirmex");
        char full[512];
        FILE *f = file_find("quirmex.cfg", "r", full, sizeof full, 1);
        ASSERT_NE(f, nullptr);
        char text[8] = "";
        fgets(text, sizeof text, f);
        fclose_tracked(f);
        EXPECT_STREQ(text, c.want);
        std::string where = c.in_cwd ? dir.string() : (dir / c.want).string();
        EXPECT_EQ(std::string(full), where + "/quirmex.cfg");
        char path[512];
        // Asking for the path alone has to agree with the search that opened the file.
        EXPECT_EQ(file_known_path(FILE_CFG, path, sizeof path, 0), 0);
        EXPECT_STREQ(path, full);
    }
    EXPECT_EQ(taken(), "");

    // nowhere: the warning names the variable and the program's directory
    EXPECT_EQ(file_open_known(FILE_TOOLBAR, "r", 1), nullptr);
    EXPECT_EQ(taken(), box("Warning: quirmex.bmp file not found in\ncurrent directory or \nquirmex environment var path or\n" +
                           (dir / "exe").string() + " (the exe directory)"));
    // Filled beforehand, so the check shows that a failed search empties the buffer and does not
    // leave an old path in it.
    char path[64] = "x";
    EXPECT_EQ(file_find_path("nothing.here", path, sizeof path, 0), -1);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(taken(), "");                 // no warning asked for
    EXPECT_STREQ(file_known_name(FILE_DRIVER), "quirnt.so");
    // A number without a file gives an empty string and not a null pointer, so the result can be
    // printed or compared directly.
    EXPECT_STREQ(file_known_name(7), "");
}

TEST_F(File, SplitAndExtensions)
{
    // The extension is cut only when it is the one asked for, without regard to case: part.DSN
    // loses it for dsn, while part.dsn keeps it for dxf. A null extension cuts nothing.
    struct { int n; const char *path, *ext, *dir, *name; } split[] = {
        {1, "/a/b.c/name", "dsn", "/a/b.c/", "name"},       // a dot in the directory is no extension
        {2, "/a/part.DSN", "dsn", "/a/", "part"},
        {3, "/a/part.dsn", "dxf", "/a/", "part.dsn"},
        {4, "part.dsn", nullptr, "", "part.dsn"},
        {5, "/", "dsn", "/", ""},
    };
    for (const auto &c : split) {
        SCOPED_TRACE(c.n);
        char d[260], nm[260];
        EXPECT_EQ(path_split(c.path, c.ext, d, nm), nm);
        EXPECT_STREQ(d, c.dir);
        EXPECT_STREQ(nm, c.name);
        // Without output buffers the result points into the path itself, at the end of the name.
        // For /a/part.DSN that is the dot, so the text before it is directory and name together.
        const char *end = path_split(c.path, c.ext, nullptr, nullptr);
        EXPECT_EQ(std::string(c.path, end), std::string(c.dir) + c.name);
    }

    // Without force an extension is added only where there is none, so part.old stays; with force
    // it is replaced. Only a dot after the last slash counts.
    struct { int n; const char *src, *ext; int force; const char *want; } ext[] = {
        {1, "part.old", "dsn", 0, "part.old"},
        {2, "part.old", "dsn", 1, "part.dsn"},
        {3, "part", "dsn", 0, "part.dsn"},
        {4, "part", "dsn", 1, "part.dsn"},
        {5, "/a.b/part", "inc", 0, "/a.b/part.inc"},
        {6, "/a.b/part", "inc", 1, "/a.b/part.inc"},
    };
    for (const auto &c : ext) {
        SCOPED_TRACE(c.n);
        char out[64];
        path_set_ext(out, sizeof out, c.src, c.ext, c.force);
        EXPECT_STREQ(out, c.want);
    }
    // Five characters and the terminator: the name is cut and the extension finds no room.
    char small[6];
    path_set_ext(small, sizeof small, "longname", "dsn", 0);
    EXPECT_STREQ(small, "longn");           // bounded

    char out[300];
    path_slot *ps = path_slot_get(SLOT_DSN);
    ps->path[0] = '\0';
    file_type_name(out, sizeof out, "bracket", SLOT_DSN);
    EXPECT_STREQ(out, "bracket.dsn");
    // Only the directory of the slot is used; its old file name is dropped. The slot's extension
    // is added to a bare name, but bracket.v2 already has one and keeps it.
    strcpy(ps->path, "/parts/old.dsn");
    file_type_name(out, sizeof out, "bracket", SLOT_DSN);
    EXPECT_STREQ(out, "/parts/bracket.dsn");
    file_type_name(out, sizeof out, "bracket.v2", SLOT_DSN);
    EXPECT_STREQ(out, "/parts/bracket.v2");
    path_slot_dir_only(SLOT_DSN);
    EXPECT_STREQ(ps->path, "/parts/");
    // SLOT_COUNT is one past the last slot, the first number that gets a null pointer.
    EXPECT_EQ(path_slot_get(SLOT_COUNT), nullptr);
    EXPECT_STREQ(path_slot_get(SLOT_FONT)->ext, "shx");
    EXPECT_STREQ(path_slot_get(SLOT_INC2)->ext, "inc");
    // The slots are shared by the tests of the process; a path left here would turn up in names
    // built by a later one.
    ps->path[0] = '\0';
}

TEST_F(FileWindow, Dialogs)
{
    path_slot *ps = path_slot_get(SLOT_DSN);
    ps->path[0] = '\0';
    char name[260] = "rel.dsn";

    // The answer has to be scripted before the dialog opens. The results are told apart: 0 for a
    // name, 1 for cancel, 2 for a name that does not fit.
    ASSERT_EQ(plat_script_text("file /parts/bracket.dsn\n"), 0);
    EXPECT_EQ(file_dlg_open(SLOT_DSN, name, sizeof name), 0);
    EXPECT_STREQ(name, "/parts/bracket.dsn");

    ASSERT_EQ(plat_script_text("file-cancel\n"), 0);
    EXPECT_EQ(file_dlg_save(SLOT_DSN, name, sizeof name), 1);
    EXPECT_STREQ(name, "/parts/bracket.dsn");  // cancel leaves the name

    // The answer has 18 characters and the buffer 10 bytes. The name is emptied, not cut short, so
    // a caller cannot go on with the path of some other file.
    char tiny[10] = "a";
    ASSERT_EQ(plat_script_text("file /parts/bracket.dsn\n"), 0);
    EXPECT_EQ(file_dlg_save(SLOT_DSN, tiny, sizeof tiny), 2);
    EXPECT_STREQ(tiny, "");

    // too long once, then a good name: message 927 in between
    ASSERT_EQ(plat_script_text(("file /" + std::string(200, 'n') + "/" + std::string(80, 'n') +
                                 "\nwait 10\nkey 27\nfile /parts/x.dsn\n").c_str()), 0);
    // The first answer is 282 characters long. It brings up message 927, the scripted key closes
    // that, and the same call asks again and stores the second answer in the slot.
    EXPECT_EQ(file_dlg_ask(SLOT_DSN, 1), 0);
    EXPECT_STREQ(ps->path, "/parts/x.dsn");
    EXPECT_EQ(popups_seen(), std::vector<std::string>{popup(927)});
    EXPECT_EQ(file_dlg_ask(SLOT_DSN, 0), -1);   // no answer: cancelled
    EXPECT_STREQ(ps->path, "/parts/x.dsn");
    ps->path[0] = '\0';
}

TEST_F(File, LogLineAtEachStart)
{
    // a configuration directory far longer than a hundred characters
    std::filesystem::path deep = dir / std::string(120, 'd') / std::string(60, 'e');
    write(deep / "quirmex.cfg", "COLOR 1\n");
    file_set_exe_dir(deep.c_str());
    ASSERT_EQ(cfg_read(), 0);
    // The log stands beside the configuration file that was read, so cfg_read has to come before
    // the first log_printf.
    EXPECT_EQ(std::string(log_path()), (deep / "quirmex.log").string());
    log_printf("run");
    log_printf("run");
    // "run:" and the fixed 25-character local time text, twice
    std::string text = read(deep / "quirmex.log");
    // Each entry is "run:" and 25 characters, the last of them the line break: 29 in all and 58
    // for two. The exact size also shows that the second entry was appended and nothing else
    // written.
    ASSERT_EQ(text.size(), 2 * (4 + 25u)) << text;
    for (int i = 0; i < 2; i++) {
        std::string l = text.substr(i * 29, 29);
        char wd[4], mon[4];
        int day, h, m, sec, year;
        EXPECT_EQ(l.substr(0, 4), "run:");
        EXPECT_EQ(sscanf(l.c_str() + 4, "%3s %3s %d %d:%d:%d %d", wd, mon, &day, &h, &m, &sec, &year), 7) << l;
        EXPECT_GE(year, 2020);
        EXPECT_EQ(l.back(), '\n');
    }
}

TEST_F(FileWindow, WindowPlacementIsSavedOnlyWhenRemembered)
{
    write(dir / "quirmex.cfg", "COLOR 1\n");
    // Nothing has been remembered yet, so saving succeeds without touching the file.
    EXPECT_EQ(winpos_save(), 0);
    EXPECT_EQ(read(dir / "quirmex.cfg"), "COLOR 1\n");

    EXPECT_EQ(plat_window_state(), (int)PLAT_SIZE_MAXIMIZED);
    EXPECT_EQ(winpos_remember(nullptr), 0);         // maximised: not taken
    EXPECT_EQ(winpos_save(), 0);
    EXPECT_EQ(read(dir / "quirmex.cfg"), "COLOR 1\n");

    ASSERT_EQ(plat_script_text("restore\nsize 640 480\n"), 0);
    // The scripted commands act only while messages are pumped; the state is checked before the
    // placement is taken, since a window still maximised would be ignored.
    plat_pump_all();
    plat_pump_all();
    ASSERT_EQ(plat_window_state(), (int)PLAT_SIZE_RESTORED);
    EXPECT_EQ(winpos_remember(nullptr), 0);         // a normal window
    ASSERT_EQ(plat_script_text("minimize\n"), 0);
    plat_pump_all();
    EXPECT_EQ(winpos_remember(nullptr), 0);         // minimised: the last normal one stays
    EXPECT_EQ(winpos_save(), 0);
    // The saved size is that of the normal window, 640 by 480, although the window is minimised by
    // now. The empty line arises because a line break goes before the appended line and COLOR 1
    // already ended with one.
    EXPECT_EQ(read(dir / "quirmex.cfg"), "COLOR 1\n\nWinPos\t0 0 640 480\n");
    EXPECT_EQ(taken(), "");                 // silent

    int32_t r[4];
    // The window is still minimised here, and the width reported is that of its normal state.
    EXPECT_EQ(wnd_get_rect(r), 0);
    EXPECT_EQ(r[2], 640);
    char title[32];
    EXPECT_EQ(title_set("QUIRMEX - part.dsn"), 0);
    EXPECT_EQ(title_get(title, sizeof title), 0);
    EXPECT_STREQ(title, "QUIRMEX - part.dsn");
}

}  // namespace
