/*
** mnu_test.cpp -- the menu file: the compiler's bytes and refusals, the
** reader's checks against damaged files, texts cut to their slots, the
** override block, defaults by the units setting and the picture letters.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/units.h"
#include "ui.h"

namespace {

// Puts the low byte first, as the file stores its words: bytes 66 00 hex give 102. The casts to
// unsigned char matter because plain char may be signed, and a byte such as 0xff would otherwise
// widen to a negative number and spoil the high bits. Nothing checks the range, so the caller must
// know that at + 1 lies inside the string.
unsigned u16(const std::string &b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// Builds on u16 with the low half first. The offsets in the index are read this way.
uint32_t u32(const std::string &b, size_t at) { return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16; }

}  // namespace

/* ---- The compiler --------------------------------------------------------- */

TEST(MnuCompile, BytesFollowTheLayoutTable)
{
    std::string out, err;
    // Record numbers 0, 1 and 4 are left out on purpose, so the index must show how gaps are
    // stored. The call returns 0 on success and leaves in out the name that scratch_read takes.
    ASSERT_EQ(ui_rescomp("menu 2 \"Top\"\n"
                         "    \"&Go\"\n"
                         "    \"\\bBack\"\n"
                         "field 3\n"
                         "    prompt \"X: \"\n"
                         "    at -1 7\n"
                         "    inch \"0.5\"\n"
                         "    metric \"12.7\"\n"
                         "    picture \"d#+'9.9'\"\n"
                         "list 5 \"'A|B'\"\n",
                         &out, &err),
              0)
        << err;
    std::string b = scratch_read(out);
    // 42 is the 6 byte header plus six index entries of 6 bytes. It has to be an ASSERT, since the
    // reads below go up to byte 41 without a check of their own.
    ASSERT_GE(b.size(), 42u);
    EXPECT_EQ(u16(b, 0), 102u);
    EXPECT_EQ(u16(b, 2), 2u);
    EXPECT_EQ(u16(b, 4), 6u);                         /* records 0..5 */
    EXPECT_EQ(u32(b, 6 + 2), 0u);                     /* record 0: unused */
    EXPECT_EQ(u32(b, 6 + 6 + 2), 0u);                 /* record 1: unused */
    // The entry of record n starts at 6 + 6 * n and holds its offset 2 bytes in. Record 5
    // therefore has its offset at 6 + 30 + 2 = 38.
    uint32_t m = u32(b, 6 + 12 + 2), f = u32(b, 6 + 18 + 2), l = u32(b, 6 + 30 + 2);
    EXPECT_EQ(m, 6u + 36u);                           /* first record behind the index */
    // Each text has a length byte in front that counts the closing zero too: "Top" is stored as 4,
    // and the backspace with "Back" as 6. The 02 after the title is the number of items. The
    // explicit length 20 is needed because a string built from the literal alone would end at the
    // first zero byte.
    std::string menu_rec = std::string("\x04Top\0\x02\x04&Go\0\0\x06\bBack\0\0", 20);
    EXPECT_EQ(b.substr(m, menu_rec.size()), menu_rec);
    EXPECT_EQ(f, m + menu_rec.size());
    // After the prompt come row and column as single bytes, so row -1 appears as ff, then the inch
    // default, the metric default and the picture. The literal is split after \x04 and \x05
    // because a hex escape takes in every hex digit that follows, and "0.5" or "12.7" would be
    // swallowed in part.
    std::string field_rec = std::string("\x04X: \0\xff\x07\x04" "0.5\0\x05" "12.7\0\x09" "d#+'9.9'\0", 28);
    EXPECT_EQ(b.substr(f, field_rec.size()), field_rec);
    EXPECT_EQ(l, f + field_rec.size());
    // A list uses the field layout: no prompt, position 0 0, its options in both default slots and
    // a picture of just the closing zero.
    std::string list_rec = std::string("\0\0\0\x06'A|B'\0\x06'A|B'\0\x01\0", 19);
    // Without a length, substr runs to the end of the file, so this also fails if anything follows
    // the last record.
    EXPECT_EQ(b.substr(l), list_rec);
}

// Mistakes in a single line are reported at that line, while a field that is wrong as a whole,
// such as one without a position, is reported at the line that opens it.
TEST(MnuCompile, RefusesMistakesNamingTheLine)
{
    // Menus and fields share one set of record numbers, as case 2 shows. Titles and items may have
    // 29 characters, since their slots hold 30 bytes with the closing zero. Choices count from 0,
    // so with two options choice 2 is already too high. Messages count items from 0 but options
    // from 1.
    struct { int n; const char *src; const char *said; } cases[] = {
        {1, "menu 4 \"A\"\n    \"x\"\nmenu 4 \"B\"\n    \"y\"\n", "menu.txt:3: record 4 is already given at line 1"},
        {2, "field 9\n    at 1 1\nmenu 9 \"B\"\n    \"y\"\n", "menu.txt:3: record 9 is already given at line 1"},
        {3, "menu 4 \"Title of exactly thirty chars.\"\n    \"x\"\n", "menu.txt:1: the title of 30 characters"},
        {4, "menu 4 \"A\"\n    \"An item of exactly thirty char\"\n", "menu.txt:2: the item of 30 characters"},
        {5, "field 7\n    at 1 1\n    prompt \"" "0123456789012345678901234567890123456789012345678901234567890123456789"
            "0123456789012345678901234567890123456789012345678901234567890123456789"
            "0123456789012345678901234567890123456789012345678901234567890123456789"
            "01234567890123456789012345678901234567890123456789\"\n", "menu.txt:3: the prompt of 260"},
        {6, "field 7\n    prompt \"a\"\n", "menu.txt:1: field 7 has no position"},
        {7, "field 7\n    at 1 1\n    picture \"m\"\n", "menu.txt:1: field 7: a choice picture"},
        {8, "field 7\n    at 1 1\n    choice 2\n    picture \"m'A|B'\"\n", "menu.txt:3: field 7: choice 2, but there are 2"},
        {9, "menu 4 \"A\"\n    \"&Go\"\n    \"&Get\"\n", "menu.txt:3: menu 4: item 1 has the hot key of item 0"},
        {10, "menu 0 \"A\"\n    \"x\"\n", "menu.txt:1: menu: expected a record number"},
        {11, "field 7\n    at 200 1\n", "menu.txt:2: field 7: 'at' takes a row and a column"},
        {12, "banner 7\n", "menu.txt:1: unknown word 'banner'"},
        {13, "    \"x\"\n", "menu.txt:1: an indented line belongs"},
        {14, "menu 4 \"A\n", "menu.txt:1: the text has no closing quote"},
        /* a key is looked up in the options: no control character there */
        {15, "field 7\n    at 1 1\n    picture \"m'No|\\eYes'\"\n", "menu.txt:1: field 7: option 2 holds the control character 27"},
        {16, "list 8 \"'A|B\\t'\"\n", "menu.txt:1: list 8: option 2 holds the control character 9"},
        {17, "field 7\n    at 1 1\n    picture \"m'A\\x7f|B'\"\n", "menu.txt:1: field 7: option 1 holds the control character 127"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string out, err;
        EXPECT_EQ(ui_rescomp(c.src, &out, &err), 1);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_EQ(scratch_read(out), "");                 /* nothing written */
    }
    std::string out, err;
    EXPECT_EQ(ui_rescomp("menu 4 \"A\"\n" + std::string("") +
                             "    \"1\"\n    \"2\"\n    \"3\"\n    \"4\"\n    \"5\"\n    \"6\"\n    \"7\"\n"
                             "    \"8\"\n    \"9\"\n    \"a\"\n    \"b\"\n    \"c\"\n    \"d\"\n    \"e\"\n"
                             "    \"f\"\n    \"g\"\n    \"h\"\n    \"i\"\n    \"j\"\n    \"k\"\n    \"l\"\n"
                             "    \"m\"\n    \"n\"\n    \"o\"\n    \"p\"\n    \"q\"\n    \"r\"\n    \"s\"\n"
                             "    \"t\"\n    \"u\"\n    \"v\"\n",
                         &out, &err),
              1);
    EXPECT_NE(err.find("menu.txt:32: menu 4: more than 30 items"), std::string::npos) << err;
}

/* Every menu and field record the framework names is in the program's own
** menu file, with the items the code relies on. */
TEST_F(Ui, ProgramMenuFileHoldsTheFrameworkRecords)
{
    menu_buf m;
    ASSERT_EQ(mnu_read_menu(45, &m), 0);
    const char *main_items[] = {"&Create", "&Edit", "&View", "&Transform", "&Delete", "&File",
                                "&Levels", "&NC",    "&Analyze", "&System", "",       "&Quit"};
    // The count includes the empty item at index 10. It has to be an ASSERT because the loop below
    // reads all twelve items.
    ASSERT_EQ(m.count, 12u);
    for (int i = 0; i < 12; i++)
        EXPECT_STREQ(m.items[i], main_items[i]) << i;
    // In menu 45 the items end at 11, so its 12 and 13 name no item of the menu: they are what the
    // search gives when there is no such entry. In menu 5 the escape entry is a real item, 1.
    struct { int n; int back, escape; } menus[] = {
        {3, 12, 13}, {5, 12, 1}, {30, 12, 13}, {31, 12, 13}, {35, 7, 8}, {45, 12, 13}, {748, 12, 13},
    };
    for (const auto &c : menus) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(mnu_read_menu(c.n, &m), 0);
        int back, escape;
        menu_find_back_escape(&m, &back, &escape);
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(escape, c.escape);
    }
    const int fields[] = {58,  126, 127, 128, 129, 132, 181, 183, 184, 185, 186, 187, 188, 189, 190, 191,
                          192, 193, 194, 195, 196, 197, 198, 199, 231, 241, 273, 291, 366, 367, 368, 397,
                          430, 431, 432, 433, 516, 518, 546, 573, 574, 772, 775, 879, 894, 907, 927, 928,
                          929, 930, 931, 932, 933, 939, 941, 1250, 1251, 1252, 1253};
    for (int n : fields) {
        SCOPED_TRACE(n);
        fld_rec r;
        // EXPECT lets the loop go on, so one run names each missing record.
        EXPECT_EQ(fld_read(n, &r), 0);
    }
    /* the yes/no question: options No and Yes */
    fld_rec r;
    ASSERT_EQ(fld_read(58, &r), 0);
    // The flags must be equal, not just contain the choice bit: a further letter in the picture
    // would fail here.
    EXPECT_EQ(fld_picture_flags(r.picture), FLD_CHOICE);
    EXPECT_NE(strstr(r.picture, "'No|Yes'"), nullptr);
}

/* ---- The reader --------------------------------------------------------------- */

TEST(MnuOpen, RefusesFilesItCannotUse)
{
    // The first word is the version and must be 102, the second must be 2, and the third is the
    // number of records. Case 4 promises five records, which need 6 + 30 = 36 bytes, but has only
    // 12.
    struct { int n; std::string bytes; const char *said; } cases[] = {
        {1, mnu_writer{}.bytes(101, 2), "FATAL: Wrong version number in"},
        {2, mnu_writer{}.bytes(102, 3), "is not in the correct .MNU format"},
        {3, std::string("\x66\0\x02\0", 4), "is not in the correct .MNU format"},          /* short header */
        {4, std::string("\x66\0\x02\0\x05\0\0\0\0\0\0\0", 12), "is not in the correct .MNU format"},
        {5, std::string("\x66\0\x02\0\xff\xff", 6), "is not in the correct .MNU format"},   /* count -1 */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string path = ui_scratch("bad" + std::to_string(c.n) + ".mnu", c.bytes);
        // The capture has to start before ui_up, which prints the message, and has to be fetched
        // before the next round, because googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ui_up(path.c_str()), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        ui_down();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui_up("no_such_menu_file.mnu"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FATAL: Can not open menu file no_such_menu_file.mnu"), std::string::npos) << err;
    ui_down();
}

TEST(MnuRead, RecordsOutsideTheFileAreBadNumbers)
{
    // Record 3 is never set, but it still has an index entry because record 4 follows it.
    mnu_writer w;
    w.set(1, mnu_writer::menu("One", {"a", "b"}));
    w.set(2, mnu_writer::menu("Two", {"c"}));
    w.set(4, mnu_writer::field("P", 1, 2, "1", "2", "a"));
    std::string b = w.bytes();
    /* record 2 points into the index, record 3 past the end of the file */
    b[6 + 12 + 2] = 10;
    // The offset is four bytes long, so the upper three must be cleared as well to make it exactly
    // 10.
    b[6 + 12 + 3] = b[6 + 12 + 4] = b[6 + 12 + 5] = 0;
    b[6 + 18 + 2] = static_cast<char>(0xF0);
    b[6 + 18 + 3] = b[6 + 18 + 4] = b[6 + 18 + 5] = 0x7F;
    /* the file ends inside record 4's picture */
    b.resize(b.size() - 2);
    // Opening still succeeds, as the header and the index are whole. Bad records are found when
    // they are read, and one of them does not cost the others.
    ASSERT_EQ(ui_up(ui_scratch("damaged.mnu", b).c_str()), 0);
    menu_buf m;
    // Record 1 comes first so that m holds real text before the failures. The checks for an empty
    // title and a count of 0 then prove that a failed read clears the buffer.
    struct { int n; int want; } cases[] = {{1, 0}, {2, -1}, {3, -1}, {0, -1}, {-1, -1}, {5, -1}, {99, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(mnu_read_menu(c.n, &m), c.want);
        if (c.want != 0) {
            EXPECT_EQ(m.count, 0u);
            EXPECT_STREQ(m.title, "");
        }
    }
    fld_rec r;
    EXPECT_EQ(fld_read(4, &r), -1);
    // The text and the value below start with something other than the expected result, to show
    // that a failed call resets them.
    char t[16] = "x";
    EXPECT_EQ(fld_default_text(4, t, sizeof t), -1);
    EXPECT_STREQ(t, "");
    double v = 7.0;
    EXPECT_EQ(fld_default_value(4, &v), -1);
    EXPECT_EQ(v, 0.0);
    // The menu call reports an unreadable record as -2, unlike the -1 of the readers.
    EXPECT_EQ(menu(2, 0, 0), -2);
    ui_down();
}

TEST(MnuRead, LongTextsAreCutAndTheReaderStaysOnTheRecord)
{
    // The writer is used because the compiler refuses texts this long and more than 30 items.
    mnu_writer w;
    std::vector<std::string> items;
    for (int i = 0; i < 35; i++)
        items.push_back("item " + std::to_string(i));
    items[1] = "an item that is far longer than its slot";
    w.set(1, mnu_writer::menu("a title that is far longer than its slot", items));
    ASSERT_EQ(ui_up(ui_scratch("long.mnu", w.bytes()).c_str()), 0);
    menu_buf m;
    ASSERT_EQ(mnu_read_menu(1, &m), 0);
    EXPECT_EQ(m.count, 30u);
    EXPECT_STREQ(m.title, "a title that is far longer th");
    EXPECT_STREQ(m.items[1], "an item that is far longer th");
    // Item 2 is right only if the reader skips the whole stored length of item 1, not just the 29
    // characters it kept.
    EXPECT_STREQ(m.items[2], "item 2");
    EXPECT_STREQ(m.items[29], "item 29");
    /* the engine returns only items 0..29 */
    ui_queue(EVT_MENU_ITEM, 29);
    // The answer is queued beforehand, so menu() finds it waiting. 29 is the highest index a menu
    // can return.
    EXPECT_EQ(menu(1, 0, 0), 29);
    ui_down();
}

TEST(MnuRead, OverridesChangeTheNextMenuOnly)
{
    ASSERT_EQ(ui_up_source("menu 1 \"File\"\n    \"a\"\n    \"b\"\n    \"c\"\n    \"d\"\n    \"e\"\n"
                           "    \"f\"\n    \"g\"\n    \"h\"\n    \"i\"\n    \"j\"\n    \"k\"\n    \"l\"\n"),
              0);
    menu_buf m;
    menu_set_text(3, "Other");
    menu_set_text(20, "Hidden");
    // Index -1 stands for the title. It is cut to 29 characters, here with a space as the last
    // one.
    menu_set_text(-1, "a new title that is too long for a slot");
    // Saving must come before the read, because the read uses the overrides up.
    menu_override_save();
    ASSERT_EQ(mnu_read_menu(1, &m), 0);
    EXPECT_STREQ(m.items[3], "Other");
    EXPECT_STREQ(m.title, "a new title that is too long ");
    EXPECT_EQ(m.count, 12u);                          /* item 20 stays invisible */
    // The second read shows the texts of the file again.
    ASSERT_EQ(mnu_read_menu(1, &m), 0);
    EXPECT_STREQ(m.items[3], "d");
    EXPECT_STREQ(m.title, "File");
    menu_override_restore();                          /* the items, not the title */
    ASSERT_EQ(mnu_read_menu(1, &m), 0);
    EXPECT_STREQ(m.items[3], "Other");
    EXPECT_STREQ(m.title, "File");
    // A null text takes the override away, so the text from the file returns.
    menu_set_text(3, nullptr);
    menu_set_text(31, "ignored");
    ASSERT_EQ(mnu_read_menu(1, &m), 0);
    EXPECT_STREQ(m.items[3], "d");
    ui_down();
}

/* ---- Field records ------------------------------------------------------------- */

TEST(FldRecord, DefaultsFollowTheUnits)
{
    ASSERT_EQ(ui_up_source("field 2\n    prompt \"Depth: \"\n    at 3 4\n    inch \"0.5\"\n"
                           "    metric \"12.7\"\n    picture \"d#+'9.9'\"\n"
                           "field 3\n    at 1 1\n    choice 1\n    picture \"m'No|Yes'\"\n"
                           "list 4 \"'Off|On|Auto'\"\n"),
              0);
    char t[8];
    double v;
    EXPECT_EQ(fld_default_text(2, t, sizeof t), 0);
    EXPECT_STREQ(t, "0.5");
    EXPECT_EQ(fld_default_value(2, &v), 0);
    EXPECT_DOUBLE_EQ(v, 0.5);
    units_set_metric(0);
    // The size given here counts the closing zero: 3 leaves room for two characters of "12.7".
    EXPECT_EQ(fld_default_text(2, t, 3), 0);          /* cut to the buffer */
    EXPECT_STREQ(t, "12");
    EXPECT_EQ(fld_default_value(2, &v), 0);
    EXPECT_DOUBLE_EQ(v, 12.7);
    // Back to inches, because the cut default "0." further down comes from "0.5".
    units_set_inch(0);

    // For a choice the data is one byte with the option's index. 0 is a valid option, so 255 marks
    // a byte not yet set, and only that one is replaced by the default 1.
    struct { int n; uint8_t before; uint8_t want; } bytes[] = {{1, 0, 0}, {2, 255, 1}, {3, 1, 1}};
    for (const auto &c : bytes) {
        SCOPED_TRACE(c.n);
        char b[2] = {static_cast<char>(c.before), 0};
        form_item d = {3, nullptr, b, 1};
        EXPECT_EQ(fld_default(&d), 0);
        EXPECT_EQ(static_cast<uint8_t>(b[0]), c.want);
    }
    char text[3] = "";
    char kept[4] = "7";
    // The item with record number 0 ends the list. The size of an item leaves out the closing
    // zero, so size 2 needs the three bytes of text. An empty text counts as not set.
    form_item list[] = {{2, nullptr, text, 2}, {2, nullptr, kept, 3}, {0, nullptr, nullptr, 0}};
    EXPECT_EQ(fld_defaults(list), 0);
    EXPECT_STREQ(text, "0.");                         /* cut to the size */
    EXPECT_STREQ(kept, "7");                          /* set values stay */
    // No record 9 exists in this file, so the default fails.
    form_item bad = {9, nullptr, text, 2};
    EXPECT_EQ(fld_default(&bad), -1);

    int col = -1, row = -1;
    // The size 9 serves the position sums only. It is larger than the text buffer, so this item
    // must not be handed to fld_default.
    form_item d = {2, nullptr, text, 9};
    // The column comes first here, although the source gives the row first: "at 3 4" is row 3,
    // column 4.
    EXPECT_EQ(fld_geometry(&d, &col, &row), 0);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(fld_value_pos(&d, &col, nullptr), 0);
    // Start column 4, plus the 7 characters of "Depth: ", plus the item's size 9, gives 20.
    EXPECT_EQ(col, 4 + 7 + 9);
    // Either pointer may be left out, but a call with neither is an error.
    EXPECT_EQ(fld_value_pos(&d, nullptr, nullptr), -1);
    char list_text[8];
    EXPECT_EQ(mnu_read_choices(4, list_text, sizeof list_text), 0);
    // Seven characters and the closing zero fill the buffer. The call still returns 0, so a caller
    // can't tell from the result that options were lost.
    EXPECT_STREQ(list_text, "'Off|On");
    ui_down();
}

TEST(FldPicture, LettersGiveTheInputFlags)
{
    // With '#', a decimal point in the quoted part gives 0x4, and without one it is 0x8. The 0x2
    // of 'a' is also the fallback when no letter sets a kind: "xyz" gives it, and 'd' and 'S' only
    // add 0x200 and 0x800, so "dS" is 0x2 + 0x200 + 0x800 = 0xA02. An '=' adds 0x1000 and stops
    // the fallback, so "d=" has no 0x2. An empty or null picture gives 0, not the fallback.
    struct { int n; const char *pic; uint32_t want; } cases[] = {
        {1, "#+'99.9'", 0x4},
        {2, "#", 0x8},
        {3, "", 0x0},
        {4, nullptr, 0x0},
        {5, "m", 0x1},
        {6, "a=", 0x1002},
        {7, "dS", 0xA02},
        {8, "d+'99'", 0x202},
        {9, "d=", 0x1200},
        {10, "dm'A|B'", 0x201},
        {11, "#+'9'", 0x8},
        {12, "xyz", 0x2},                             /* other characters count for nothing */
        /* the letters end at the options: option texts are no letters */
        {13, "d'Small|Large'", 0x202},
        {14, "'mad#S='", 0x2},
        {15, "m'Small|Sad'", 0x1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(fld_picture_flags(c.pic), c.want);
    }
}
