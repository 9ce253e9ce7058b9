/*
** desc_test.cpp -- plotter descriptions read from text: the shipped file,
** a table of entries with what they must give or the message they must
** raise, escapes, paper rows and pen lines.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exchange/plot_desc.h"
#include "framework/msg.h"

/* Errors shown, by number, instead of boxes (wrapped at link time). */
static std::vector<int> shown;
// The label is the linker's --wrap form: "__wrap_" before the mangled name of msg_error_args(int,
// int, const msg_arg *, int). The mangled part encodes the parameter types, so a change of
// signature needs a new label, or calls no longer reach this double.
int dbl_msg_error_args(int, int n, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_msg_error_args(int, int n, const msg_arg *, int)
{
    // Only the number is kept, in the order raised, so a test can compare the whole list and
    // notice an extra message as well as a missing one.
    shown.push_back(n);
    return 0;
}

// QX_SOURCE_DIR wins when set. Otherwise the compiled path is cut at its last "/tests/":
// /w/tests/exchange/plot_desc/desc_test.cpp gives /w. Without that part in the path, rfind returns
// npos and the whole path comes back.
static std::string source_dir()
{
    if (const char *src = std::getenv("QX_SOURCE_DIR"))
        return src;
    std::string f = __FILE__;
    return f.substr(0, f.rfind("/tests/"));
}

/* Reads name from text; the result, the record and the errors. */
static int read_text(const std::string &text, const char *name, plt_rec *r)
{
    // Both the error list and the record start afresh, so a test may reuse one plt_rec for several
    // reads and nothing of an earlier entry shows in a later one.
    shown.clear();
    plot_settings_default(r);
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // The stream was just written; C requires a repositioning before reading from it, and the
    // reader has to start at the first byte.
    std::rewind(f);
    int rc = plt_read(f, name, r);
    std::fclose(f);
    return rc;
}

// The shipped file is loaded once as text and every name is then read from its own temporary copy,
// so each lookup starts at the top of the file.
TEST(PlotDesc, ShippedFileGivesEveryEntry)
{
    FILE *f = std::fopen((source_dir() + "/resources/quirmex.plt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[256];
    // A line over 255 characters arrives in several pieces, which join again unchanged.
    while (std::fgets(buf, sizeof buf, f))
        text += buf;
    std::fclose(f);

    plt_rec r;
    ASSERT_EQ(read_text(text, "penplot", &r), 0);
    EXPECT_EQ(r.kind, 1);
    EXPECT_STREQ(r.in, "IN;");
    EXPECT_STREQ(r.pu, "PU");
    EXPECT_STREQ(r.pd, "PD");
    EXPECT_STREQ(r.mv, "PA");
    EXPECT_STREQ(r.pc, "SP%d");
    EXPECT_STREQ(r.tm, "SP0;");
    EXPECT_EQ(r.sp, ',');
    EXPECT_EQ(r.st, ';');
    EXPECT_EQ(r.pen, 1);
    EXPECT_EQ(r.dl, 0);
    EXPECT_FLOAT_EQ(r.rs, 0.025f);
    EXPECT_FLOAT_EQ(r.lb, 39.0f);

    /* the short name of the same entry */
    plt_rec s;
    ASSERT_EQ(read_text(text, "pp", &s), 0);
    // Compares every byte of the two records, including what lies behind the end of each text, so
    // both reads must leave even the unused bytes alike.
    EXPECT_EQ(std::memcmp(&r, &s, sizeof r), 0);

    /* takes penplot over, replaces its own; "R" in "in" sets dl for kind 2 */
    ASSERT_EQ(read_text(text, "penplot2", &r), 0);
    EXPECT_EQ(r.kind, 2);
    EXPECT_STREQ(r.in, "IN;PR;");
    EXPECT_STREQ(r.mv, "PR");
    EXPECT_STREQ(r.pu, "PU");
    EXPECT_STREQ(r.tm, "SP0;");
    EXPECT_EQ(r.dl, 1);

    ASSERT_EQ(read_text(text, "relplot", &r), 0);
    EXPECT_EQ(r.kind, 3);
    EXPECT_STREQ(r.in, "\033.(*");
    EXPECT_STREQ(r.tm, "\033.)");
    EXPECT_EQ(r.rx, 32);
    EXPECT_EQ(r.cb, 32);
    EXPECT_EQ(r.dl, 1);
    // The default terminator is '\r' (see the defaults row in EntryTable), so a NUL here means the
    // default was replaced.
    EXPECT_EQ(r.st, '\0');
    EXPECT_STREQ(r.pc, "P%c");
    EXPECT_FLOAT_EQ(r.rs, 0.1f);
    // read_text clears the list on each call, so this covers the relplot read alone.
    EXPECT_TRUE(shown.empty());
}

/* Entries, the name read and what must come of it. */
TEST(PlotDesc, EntryTable)
{
    // One entry text and its outcome. msg 0 means that no message may appear, which also holds for
    // some refusals with rc -1, such as an entry without a kind. check is null where there is no
    // record to look at.
    struct row {
        const char *what, *text, *name;
        int rc, msg;
        std::function<void(const plt_rec &)> check;
    } rows[] = {
        {"a capability twice keeps the later", "p|x\n\t:sy#1:pu=A:pu=B:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pu, "B"); }},
        {"the entry's own value beats its parent's",
         "base\n\t:sy#1:pc=SP%d;:pu=PU:\\\n#\nkid\n\t:tc=base:pc=P%d:\\\n#\n", "kid", 0, 0,
         [](const plt_rec &r) {
             EXPECT_STREQ(r.pc, "P%d");
             EXPECT_STREQ(r.pu, "PU");
             EXPECT_EQ(r.kind, 1);
         }},
        {"escapes: \\r terminator, \\E initialisation, octal, colon, backslash",
         "p\n\t:sy#1:st=\\r:in=\\EX\\101\\:\\\\:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) {
             EXPECT_EQ(r.st, '\r');
             EXPECT_STREQ(r.in, "\033XA:\\");
         }},
        {"a name as the start of a longer one is not it",
         "pp2|other\n\t:sy#1:pu=X:\\\n#\npp|mine\n\t:sy#1:pu=Y:\\\n#\n", "pp", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pu, "Y"); }},
        {"capabilities on the name line are not read", "p|:pu=N:\n\t:sy#1:pd=D:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) {
             EXPECT_STREQ(r.pu, "");
             EXPECT_STREQ(r.pd, "D");
         }},
        {"a flag with @ is left as it was", "b\n\t:sy#1:dl:\\\n#\nk\n\t:tc=b:dl@:cn:\\\n#\n", "k", 0, 0,
         [](const plt_rec &r) {
             // The 1 comes from the parent b: "dl@" in k neither sets nor clears it, while the
             // plain "cn" beside it sets its flag.
             EXPECT_EQ(r.dl, 1);
             EXPECT_EQ(r.cn, 1);
         }},
        {"defaults stand where nothing is said", "p\n\t:sy#1:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) {
             EXPECT_EQ(r.sp, ',');
             EXPECT_EQ(r.st, '\r');
             EXPECT_FLOAT_EQ(r.rs, 0.025f);
             EXPECT_FLOAT_EQ(r.ll, 15.0f);
         }},
        {"kind 0 reads nothing", "p\n\t:sy#0:pu=X:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pu, ""); }},
        {"a name used only in a tc field is no entry", "p\n\t:sy#1:tc=q:\\\n#\n", "q", -1, PLT_MSG_NO_ENTRY, nullptr},
        {"unknown plotter", "p\n\t:sy#1:\\\n#\n", "zz", -1, PLT_MSG_NO_ENTRY, nullptr},
        {"a missing parent", "p\n\t:sy#1:tc=gone:\\\n#\n", "p", -1, PLT_MSG_NO_ENTRY, nullptr},
        {"a tc cycle stops", "a\n\t:tc=b:\\\n#\nb\n\t:tc=a:\\\n#\n", "a", -1, PLT_MSG_TC_LOOP, nullptr},
        {"a tc cycle with a kind stops", "a\n\t:sy#1:tc=b:\\\n#\nb\n\t:tc=a:\\\n#\n", "a", -1, PLT_MSG_TC_LOOP,
         nullptr},
        {"kind 5 is refused", "p\n\t:sy#5:\\\n#\n", "p", -1, PLT_MSG_KIND, nullptr},
        {"no kind at all", "p\n\t:pu=X:\\\n#\n", "p", -1, 0, nullptr},
        {"a kind digit past the line end is no kind", "p\n\t:sy#", "p", -1, 0, nullptr},
        {"a text longer than its slot is refused", "p\n\t:sy#1:pu=123456789:\\\n#\n", "p", -1, PLT_MSG_TOO_LONG,
         nullptr},
        {"a text that just fits", "p\n\t:sy#1:pu=1234567:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pu, "1234567"); }},
        {"a pen change with two conversions", "p\n\t:sy#1:pc=SP%d%d:\\\n#\n", "p", -1, PLT_MSG_BAD_PC, nullptr},
        {"a pen change with a string conversion", "p\n\t:sy#1:pc=SP%s:\\\n#\n", "p", -1, PLT_MSG_BAD_PC, nullptr},
        {"a pen change without a conversion", "p\n\t:sy#1:pc=SP1:\\\n#\n", "p", -1, PLT_MSG_BAD_PC, nullptr},
        {"a pen change with a width and a literal percent", "p\n\t:sy#1:pc=SP%02d%%:\\\n#\n", "p", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pc, "SP%02d%%"); }},
        {"a resolution of 0", "p\n\t:sy#1:rs=0:\\\n#\n", "p", -1, PLT_MSG_BAD_RS, nullptr},
        {"a negative resolution", "p\n\t:sy#1:rs=-0.1:\\\n#\n", "p", -1, PLT_MSG_BAD_RS, nullptr},
        {"kind 3 with radix 1", "p\n\t:sy#3:rx#1:\\\n#\n", "p", -1, PLT_MSG_BAD_RX, nullptr},
        {"a trailing backslash in a value reads nothing past it", "p\n\t:sy#1:pu=AB\\", "p", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pu, "AB"); }},
        {"an octal escape at the value's end", "p\n\t:sy#1:pu=A\\1", "p", 0, 0,
         [](const plt_rec &r) { EXPECT_STREQ(r.pu, "A\001"); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        plt_rec rec;
        // EXPECT rather than ASSERT, so a failing row does not keep the later rows from running.
        EXPECT_EQ(read_text(r.text, r.name, &rec), r.rc);
        if (r.msg)
            EXPECT_EQ(shown, std::vector<int>{r.msg});
        else
            EXPECT_TRUE(shown.empty());
        // Calling an empty std::function throws, hence the test of r.check first.
        if (r.check && r.rc == 0)
            r.check(rec);
    }
}

/* A line longer than a description line may be is cut, and what follows
** it is still read. */
TEST(PlotDesc, LongLinesAreCut)
{
    // The 400 z's push ":pu=Q:" beyond the cut, so pu keeps its empty default, while pd on the
    // next line is still found.
    std::string text = "p\n\t:sy#1:\\\n\t:" + std::string(400, 'z') + ":pu=Q:\\\n\t:pd=D:\\\n#\n";
    plt_rec r;
    ASSERT_EQ(read_text(text, "p", &r), 0);
    EXPECT_STREQ(r.pu, "");
    EXPECT_STREQ(r.pd, "D");
}

TEST(PlotDesc, UnescapeTable)
{
    // An octal escape takes at most three digits and stops at the first non-octal one: \0411 is
    // '!' (octal 041) then '1', and \18 is byte 1 then '8'. An unknown escape or a lone final
    // backslash just loses the backslash.
    struct row {
        const char *in, *out;
    } rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"\\E", "\033"},
        {"\\n\\r", "\n\r"},
        {"\\101B", "AB"},
        {"\\0411", "!1"},
        {"\\7", "\007"},
        {"\\18", "\0018"},
        {"\\\\E", "\\E"},
        {"a\\:b", "a:b"},
        {"\\q", "q"},
        {"end\\", "end"},
    };
    for (const row &r : rows) {
        // plt_unescape rewrites its argument in place, so each literal is copied to a writable
        // buffer first. A new row must fit in 31 characters.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", r.in);
        plt_unescape(buf);
        EXPECT_STREQ(buf, r.out) << r.in;
    }
}

TEST(PlotDesc, PaperRowsAndTokens)
{
    // Letters A to E count from 0 in either case. For the A sizes the index is 11 less the digit:
    // A0 gives 11, A4 gives 7, A6 gives 5. A7 would give 4, which is E's, and falls back to 7 (A4)
    // like any unknown or empty token.
    struct row {
        const char *token;
        int index;
        double w, h;
    } rows[] = {
        {"A", 0, 215.9, 279.4}, {"C", 2, 431.8, 558.8}, {"e", 4, 863.6, 1117.6}, {"A4", 7, 210, 297},
        {"A0", 11, 841, 1189}, {"A6", 5, 105, 148},  {"A7", 7, 210, 297},      {"F", 7, 210, 297},
        {"", 7, 210, 297},      {"Letter", 7, 210, 297},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.token);
        int i = plt_paper_index(r.token);
        EXPECT_EQ(i, r.index);
        double w, h;
        plt_paper_mm(i, &w, &h);
        // The tolerance is relative, a billionth of the size, which leaves room for rounding only.
        EXPECT_NEAR(w, r.w, 1e-9 * r.w);
        EXPECT_NEAR(h, r.h, 1e-9 * r.h);
    }
}

TEST(PlotDesc, PenLines)
{
    int32_t pens[16];
    EXPECT_EQ(plt_pens_parse("pen1 1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8", pens), 0);
    EXPECT_EQ(pens[0], 1);
    EXPECT_EQ(pens[15], 8);

    // Fills the array with nonzero bytes, so the zeros expected below must have been written by
    // the parser.
    std::memset(pens, 0x55, sizeof pens);
    // Eight numbers instead of sixteen: the result is -1, yet the pens read are kept and the rest
    // become 0. A tab separates as well as a space.
    EXPECT_EQ(plt_pens_parse("pen2\t8 7 6 5 4 3 2 1", pens), -1);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(pens[i], 8 - i);
    for (int i = 8; i < 16; i++)
        EXPECT_EQ(pens[i], 0);

    // Reading stops at the x. The array still held 7 and 6 in places 1 and 2 from the line before,
    // so the 2 and the 0 both come from this call.
    EXPECT_EQ(plt_pens_parse("pen3 1 2 x 4", pens), -1);
    EXPECT_EQ(pens[1], 2);
    EXPECT_EQ(pens[2], 0);
    EXPECT_EQ(plt_pens_parse("", pens), -1);
}
