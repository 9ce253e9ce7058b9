/*
** pst_test.cpp -- the post task file: tokens, the compiled block byte for
** byte, the compile's refusals with their line numbers, and tasks run for
** real in a scratch folder (file operations checked on disk, programs
** started without a shell whatever the motion file is called).
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "env.h"
#include "every_fix.h"
#include "framework/cfg.h"
#include "platform/plat.h"
#include "toolpath/pst.h"

namespace {

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

/* A task file in a scratch folder, named in the configuration. */
std::string use_file(const std::string &text)
{
    // The folder is made once, on the first call, and kept for the whole run. Later calls
    // overwrite the same tasks.pst, so a compile sees only the text given last, whichever test
    // wrote it.
    static std::string dir = scratch();
    std::string p = dir + "/tasks.pst";
    spit(p, text);
    std::snprintf(cfg_settings()->post_file, sizeof cfg_settings()->post_file, "%s", p.c_str());
    return p;
}

TEST(PostTokens, CodesAndTexts)
{
    // Cases 8 to 10 pin the length limit: 123 characters fit, while 124 give PST_TOO_LONG with the
    // first 123 kept. The rest of the long token is swallowed, since the next token read is the
    // "x" after it. Case 2 shows that keywords match in lower case only.
    struct {
        std::string text;
        std::vector<std::pair<int, std::string>> want;
        int lines;
    } cases[] = {
        /* 0 */ {"begin 3_Axis end", {{PST_BEGIN, "begin"}, {PST_WORD, "3_Axis"}, {PST_END, "end"}}, 1},
        /* 1 */ {"menu 12 \"Post it\"", {{PST_MENU, "menu"}, {PST_NUMBER, "12"}, {PST_STRING, "Post it"}}, 1},
        /* 2 */ {"Menu MENU _x", {{PST_WORD, "Menu"}, {PST_WORD, "MENU"}, {PST_WORD, "_x"}}, 1},
        /* 3 */ {"# note\r\n\r\nwait\n# end", {{PST_WAIT, "wait"}}, 4},
        /* 4 */ {"copy \"a\" = ;", {{PST_COPY, "copy"}, {PST_STRING, "a"}, {'=', "="}, {';', ";"}}, 1},
        /* 5 */ {"text \"open\nwait", {{PST_TEXT, "text"}}, 1},          /* an open string ends the file */
        /* 6 */ {"\"\" 007", {{PST_STRING, ""}, {PST_NUMBER, "007"}}, 1},
        /* 7 */ {"append cd command del ren set status task",
                 {{PST_APPEND, "append"}, {PST_CD, "cd"}, {PST_COMMAND, "command"}, {PST_DEL, "del"},
                  {PST_REN, "ren"}, {PST_SET, "set"}, {PST_STATUS, "status"}, {PST_TASK, "task"}}, 1},
        /* 8 */ {"\"" + std::string(123, 'a') + "\"", {{PST_STRING, std::string(123, 'a')}}, 1},
        /* 9 */ {"\"" + std::string(124, 'a') + "\" x", {{PST_TOO_LONG, std::string(123, 'a')}, {PST_WORD, "x"}}, 1},
        /* 10 */ {std::string(130, 'w') + " x", {{PST_TOO_LONG, std::string(123, 'w')}, {PST_WORD, "x"}}, 1},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        // The stream reads the string's own bytes without a copy, so the text must outlive it. The
        // cast only drops const, as mode "r" never writes.
        FILE *f = fmemopen((void *)cases[i].text.data(), cases[i].text.size(), "r");
        char buf[PST_TOKEN_MAX + 1];
        std::vector<std::pair<int, std::string>> got;
        int t;
        (void)pst_find_section;      /* the line count starts with a compile */
        // One buffer serves all the tokens; push_back copies its text into a string before the
        // next call overwrites it.
        while ((t = pst_token(f, buf)) != PST_EOF)
            got.push_back({t, buf});
        std::fclose(f);
        EXPECT_EQ(got, cases[i].want);
    }
}

/* The block of a small section, byte for byte from the layout: code area,
** then code offsets, status offsets and needs-file flags. */
TEST(PostCompile, BlockByteForByte)
{
    log_reset();
    // Machine type 3 selects the 3_Axis section. The 2_Axis section in front must be passed over,
    // or its "Wrong" would turn up in menu_texts[0], and the lower-case "3_axis" must still match.
    machine_type = 3;
    use_file("begin 2_Axis\nmenu 1 \"Wrong\"\nend\n"
             "begin 3_axis # any case\n"
             "menu 2 \"Post the file now\"\n"
             "status \"Posting\"\n"
             "command \"qxpost %p%n %p%N.nc\"\n"
             "wait\n"
             "menu 1 \"Plain\"\n"
             "status \"S\"\n"
             "text 7\n"
             "end\n");
    pst_program p;
    // Filling the block with a pattern first exposes fields the compile leaves unset: an undefined
    // task's offset would read 0xABABABAB instead of PST_NONE.
    std::memset(&p, 0xAB, sizeof p);
    ASSERT_EQ(pst_compile(&p), 1);
    std::vector<uint8_t> want = {0};                           /* before the first menu line */
    // A string operand is the marker 201, its characters and a closing zero, which the + 1 takes
    // in. "Posting" thus occupies 9 bytes.
    auto str = [&](const char *s) {
        want.push_back(201);
        want.insert(want.end(), s, s + std::strlen(s) + 1);
    };
    // Offsets count from the start of the code area. The leading zero makes t1 = 1, the PST_STATUS
    // byte itself, and s1 = 2, the 201 marker of its string. Menu 2 comes first in the file, so
    // its code lies before that of menu 1.
    uint32_t t1 = (uint32_t)want.size();
    want.push_back(PST_STATUS);
    uint32_t s1 = (uint32_t)want.size();
    str("Posting");
    want.push_back(PST_COMMAND);
    str("qxpost %p%n %p%N.nc");
    want.push_back(PST_WAIT);
    // A zero closes a task's code, here where the next menu line begins. By now 35 bytes are
    // written, so t0 = 35 and s0 = 36.
    want.push_back(0);
    uint32_t t0 = (uint32_t)want.size();
    want.push_back(PST_STATUS);
    uint32_t s0 = (uint32_t)want.size();
    str("S");
    want.push_back(PST_TEXT);
    // A number operand is the marker 202 and one byte of value, which is why Refusals expects
    // "text 256" to be turned down.
    want.push_back(202);
    want.push_back(7);
    want.push_back(0);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&p);
    // The code area starts 4 bytes into the struct. With 10000 bytes of code the first table falls
    // at 10004, and each table of twelve 4-byte entries takes 48 bytes, giving 10052 and 10100.
    // Changing the size or order of the fields breaks these numbers.
    EXPECT_EQ(std::vector<uint8_t>(b + 4, b + 4 + want.size()), want);
    // memcpy reads the value without treating the byte pointer as a pointer to integers, which
    // would break the aliasing rules.
    auto u32 = [&](size_t off) {
        uint32_t v;
        std::memcpy(&v, b + off, 4);
        return v;
    };
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        // Menu line n fills entry n - 1, whatever the order in the file; the ten entries without a
        // menu line hold PST_NONE.
        EXPECT_EQ(u32(10004 + 4 * (size_t)i), i == 0 ? t0 : i == 1 ? t1 : PST_NONE);
        EXPECT_EQ(u32(10052 + 4 * (size_t)i), i == 0 ? s0 : i == 1 ? s1 : PST_NONE);
        // Only menu 2 carries placeholders, in its command string, so only entry 1 is flagged as
        // needing a file.
        EXPECT_EQ(u32(10100 + 4 * (size_t)i), i == 1 ? 1u : 0u);
    }
    EXPECT_EQ(menu_texts[1], "Post the fi");          /* 11 characters */
    EXPECT_EQ(menu_texts[0], "Plain");
    EXPECT_TRUE(call_log.empty());
}

TEST(PostCompile, Refusals)
{
    // A logged message and a failed compile are separate things: case 8 logs error 267 and still
    // returns 1, so result and msg are checked independently.
    struct {
        const char *what;
        std::string text;
        int         result;
        std::string msg;      /* logged message, "" none */
        int         line;     /* the reader's line at the refusal, 0 any */
    } cases[] = {
        /* 0 */ {"menu 13", "begin 3_Axis\n\nmenu 13 \"x\"\nend", 0, "error 267", 3},
        /* 1 */ {"menu 0", "begin 3_Axis\nmenu 0 \"x\"\nend", 0, "error 267", 2},
        /* 2 */ {"menu without string", "begin 3_Axis\nmenu 1 wait\nend", 0, "error 267", 2},
        /* 3 */ {"operand not a string", "begin 3_Axis\nmenu 1 \"a\"\ncopy 5\nend", 0, "error 267", 3},
        /* 4 */ {"stray word", "begin 3_Axis\nmenu 1 \"a\"\n\n\nfoo\nend", 0, "error 267", 5},
        /* 5 */ {"number above 255", "begin 3_Axis\nmenu 1 \"a\"\ntext 256\nend", 0, "error 267", 3},
        /* 6 */ {"token too long", "begin 3_Axis\nmenu 1 \"a\"\ndel \"" + std::string(124, 'x') + "\"\nend", 0,
                 "error 267", 3},
        /* 7 */ {"no section", "begin 2_Axis\nend\n", 0, "error 759", 0},
        /* 8 */ {"begin with a number is reported, the search goes on",
                 "begin 5\nbegin 3_Axis\nmenu 1 \"a\"\nend", 1, "error 267", 0},
        /* 9 */ {"empty section", "begin 3_Axis end", 1, "", 0},
        /* 10 */ {"section without end takes in the next",
                  "begin 3_Axis\nmenu 1 \"a\"\nbegin lathe\nmenu 2 \"b\"\nend", 1, "", 0},
        /* 11 */ {"program area full", "begin 3_Axis\nmenu 1 \"a\"\n" + [] {
                      // Each del line compiles to 63 bytes: the code, the 201 marker, 60
                      // characters and the zero. After 158 of them 9955 bytes are used, and the
                      // next would need 10018 of the 10000, so 200 lines are sure to overflow.
                      std::string s;
                      for (int i = 0; i < 200; i++)
                          s += "del \"" + std::string(60, 'f') + "\"\n";
                      return s;
                  }() + "end", 0, "error 266", 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        log_reset();
        machine_type = 3;
        use_file(c.text);
        pst_program p;
        EXPECT_EQ(pst_compile(&p), c.result);
        if (c.msg.empty()) {
            EXPECT_TRUE(call_log.empty());
        } else {
            EXPECT_EQ(log_count(c.msg), 1);
        }
        // pst_line() keeps its value after the compile has returned, so the position of the
        // refusal can still be asked for here.
        if (c.line) {
            EXPECT_EQ(pst_line(), c.line);
        }
        if (i == 9) {
            for (const std::string &t : menu_texts) {
                EXPECT_EQ(t, "");          /* the menu file's texts stay */
            }
        }
        // A "begin" inside an open section does not close it. The lathe's menu 2 therefore lands
        // in the 3_Axis program as entry 1.
        if (i == 10) {
            EXPECT_NE(p.code_off[1], PST_NONE);
        }
    }
    // Two failures that no text in the table can produce: a path that cannot be opened gives error
    // 265, and /dev/null, which opens but yields no bytes, gives error 628.
    log_reset();
    std::snprintf(cfg_settings()->post_file, sizeof cfg_settings()->post_file, "%s", "/nonexistent/x.pst");
    pst_program p;
    EXPECT_EQ(pst_compile(&p), 0);
    EXPECT_EQ(log_count("error 265"), 1);
    log_reset();
    std::snprintf(cfg_settings()->post_file, sizeof cfg_settings()->post_file, "%s", "/dev/null");
    EXPECT_EQ(pst_compile(&p), 0);
    EXPECT_EQ(log_count("error 628"), 1);
}

TEST(PostExpand, NameParts)
{
    // %N drops only the last extension, so PART.V2.INC gives PART.V2. %p keeps its closing slash
    // and is empty for a name without a folder. Other percent sequences, a lone % at the end
    // included, pass through unchanged.
    struct {
        const char *file, *in, *out;
    } cases[] = {
        /* 0 */ {"/jobs/PART.V2.INC", "%N", "PART.V2"},
        /* 1 */ {"/jobs/PART.V2.INC", "%n", "PART.V2.INC"},
        /* 2 */ {"/jobs/PART.V2.INC", "%p", "/jobs/"},
        /* 3 */ {"/jobs/PART.V2.INC", "%p%N.nc and %x %% %", "/jobs/PART.V2.nc and %x %% %"},
        /* 4 */ {"plain", "[%p][%n][%N]", "[][plain][plain]"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        log_reset();
        dlg_answers = {cases[i].file};
        // This flag carries the state between calls: at 0 the next expansion asks for the file,
        // and afterwards the same file is used again. It must start at 0 for each run.
        int asked = 0;
        char out[PATH_MAX];
        EXPECT_EQ(pst_expand(out, sizeof out, cases[i].in, &asked), 1);
        EXPECT_STREQ(out, cases[i].out);
        EXPECT_EQ(dlg_asks, 1);
        EXPECT_EQ(pst_expand(out, sizeof out, cases[i].in, &asked), 1);
        EXPECT_EQ(dlg_asks, 1);       /* asked once per run */
    }
    log_reset();
    // An empty answer stands for a cancelled question and gives 0, distinct from the -1 of a
    // result that does not fit.
    dlg_answers = {""};
    int asked = 0;
    char out[64];
    EXPECT_EQ(pst_expand(out, sizeof out, "%n", &asked), 0);
    dlg_answers = {"/jobs/PART.V2.INC"};
    // Clearing the flag makes the next call ask again and take up the new answer. The full result,
    // /jobs/PART.V2.INC, has 17 characters, so 8 bytes cannot hold it.
    asked = 0;
    EXPECT_EQ(pst_expand(out, 8, "%p%n", &asked), -1);      /* never cut */
    EXPECT_EQ(log_count("error 1600"), 1);
}

/* ---- running tasks for real ---- */

struct run_dir {
    std::string d = scratch();
    std::string at(const std::string &n) const { return d + "/" + n; }
};

/* Runs task 1 of a 3_Axis section made of the lines given. */
void run_task(const std::string &body, std::deque<std::string> answers = {})
{
    // The log is cleared first, so the counts a caller checks afterwards belong to this run alone.
    log_reset();
    machine_type = 3;
    use_file("begin 3_Axis\nmenu 1 \"t\"\n" + body + "\nend\n");
    pst_program p;
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_EQ(pst_compile(&p), 1);
    dlg_answers = answers;
    EXPECT_EQ(pst_run(&p, 0), 1);
}

TEST(PostRun, FileOperationsOnDisk)
{
    run_dir r;
    // With two names append adds to the target, so "old" becomes "oldnew". With more names the
    // last is the target and starts afresh: case 3 ends with "abc", not "oldabc". In case 4 the
    // target's name among the sources stops the joining after A, which is not reported as a
    // failure. Deleting a missing file is no failure either, as case 6 goes on to its copy.
    struct {
        const char *what;
        std::string body;
        std::vector<std::pair<std::string, std::string>> before, after;   /* file, contents ("-": absent) */
    } cases[] = {
        /* 0 */ {"copy replaces", "status \"s\" copy \"A\" \"B\"", {{"A", "new"}, {"B", "old"}}, {{"A", "new"}, {"B", "new"}}},
        /* 1 */ {"append keeps", "status \"s\" append \"A\" \"B\"", {{"A", "new"}, {"B", "old"}}, {{"B", "oldnew"}}},
        /* 2 */ {"append creates", "status \"s\" append \"A\" \"B\"", {{"A", "new"}}, {{"B", "new"}}},
        /* 3 */ {"append of several into the last", "status \"s\" append \"A\" \"B\" \"C\" \"Z\"",
                 {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"Z", "old"}}, {{"Z", "abc"}}},
        /* 4 */ {"append stops at the target's own name", "status \"s\" append \"A\" \"Z\" \"B\" \"Z\"",
                 {{"A", "a"}, {"B", "b"}, {"Z", "old"}}, {{"Z", "a"}}},
        /* 5 */ {"ren replaces", "status \"s\" ren \"A\" \"B\"", {{"A", "a"}, {"B", "b"}}, {{"A", "-"}, {"B", "a"}}},
        /* 6 */ {"del", "status \"s\" del \"A\" del \"none\" copy \"B\" \"C\"", {{"A", "a"}, {"B", "b"}},
                 {{"A", "-"}, {"C", "b"}}},
        /* 7 */ {"a failed copy ends the task", "status \"s\" copy \"none\" \"B\" copy \"A\" \"C\"", {{"A", "a"}},
                 {{"B", "-"}, {"C", "-"}}},
        /* 8 */ {"no status: nothing runs", "copy \"A\" \"B\"", {{"A", "a"}}, {{"B", "-"}}},
        /* 9 */ {"a number stops the task", "status \"s\" copy \"A\" \"B\" text 3 copy \"A\" \"C\"", {{"A", "a"}},
                 {{"B", "a"}, {"C", "-"}}},
        /* 10 */ {"cd then relative names", "status \"s\" cd \"sub\" copy \"A\" \"B\"", {{"sub/A", "x"}},
                  {{"sub/B", "x"}}},
        /* 11 */ {"a failed cd ends the task", "status \"s\" cd \"nosuch\" copy \"A\" \"B\"", {{"A", "x"}},
                  {{"B", "-"}}},
    };
    /* the cases a line ends early, said by message 2081; the others run to
    ** their end, or never start (no status) */
    const std::vector<size_t> stopped = {7, 9, 11};
    // Relative names in the tasks depend on the process's working folder, so it is saved here and
    // put back after each run.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        std::string d = r.at("case" + std::to_string(i));
        mkdir(d.c_str(), 0755);
        // The sub folder is there for the cd of case 10; "nosuch" is not made, so that case 11
        // fails.
        mkdir((d + "/sub").c_str(), 0755);
        for (auto &f : c.before)
            spit(d + "/" + f.first, f.second);
        ASSERT_EQ(chdir(d.c_str()), 0);
        run_task(c.body);
        // This also undoes the task's own cd, which changes the folder of the whole process and
        // outlasts the task.
        ASSERT_EQ(chdir(cwd), 0);
        bool stops = std::find(stopped.begin(), stopped.end(), i) != stopped.end();
        EXPECT_EQ(log_count("error 2081"), stops ? 1 : 0);
        for (auto &f : c.after) {
            if (f.second == "-") {
                EXPECT_FALSE(exists(d + "/" + f.first)) << f.first;
            }
            else {
                EXPECT_EQ(slurp(d + "/" + f.first), f.second) << f.first;
            }
        }
    }
}

TEST(PostRun, SetQuestionAndUndefinedTasks)
{
    // The runs below share this folder and build on one another: the file left by the last
    // successful one is compiled again further down.
    run_dir r;
    spit(r.at("m.inc"), "motion");
    /* the file question comes before anything runs, once */
    run_task("status \"s\" set \"QX_PST_A=%n\" copy \"%p%n\" \"%p%N.bak\"", {r.at("m.inc")});
    EXPECT_EQ(dlg_asks, 1);
    EXPECT_STREQ(getenv("QX_PST_A"), "%n");          /* set takes its string unexpanded */
    EXPECT_EQ(slurp(r.at("m.bak")), "motion");
    /* cancelled: nothing runs, and the cancel is no failure to report */
    run_task("status \"s\" copy \"%p%n\" \"%p%N.two\"", {""});
    EXPECT_FALSE(exists(r.at("m.two")));
    EXPECT_EQ(log_count("error"), 0);
    /* no placeholder: no question */
    run_task("status \"s\" set \"QX_PST_B=1\"");
    EXPECT_EQ(dlg_asks, 0);
    EXPECT_STREQ(getenv("QX_PST_B"), "1");
    /* a set without a name ends the task */
    run_task("status \"s\" set \"=x\" set \"QX_PST_C=1\"");
    // The variable stays unset because the line after the failed set is never reached.
    EXPECT_EQ(getenv("QX_PST_C"), nullptr);
    EXPECT_EQ(log_count("error 2081"), 1);
    /* tasks no menu line defined run nothing */
    pst_program p;
    ASSERT_EQ(pst_compile(&p), 1);
    log_reset();
    for (int t = 1; t < 12; t++) {
        EXPECT_EQ(pst_run(&p, t), 1);
    }
    EXPECT_EQ(log_count("status"), 0);
    /* an expansion over the path limit ends the task with a message */
    std::string many;
    // Forty placeholders take only 80 characters in the task file, under the 123 a string may
    // have. Each expands to a folder of at least 200 characters, so the result passes 8000 and
    // exceeds PATH_MAX on Linux. The folder need not exist, as the expansion fails before any file
    // is opened.
    for (int i = 0; i < 40; i++)
        many += "%p";
    std::string deep = r.d;
    while (deep.size() < 200)
        deep += "/dddddddddd";
    run_task("status \"s\" copy \"" + many + "\" \"x\" wait", {deep + "/n.inc"});
    EXPECT_EQ(log_count("error 1600"), 1);
    EXPECT_EQ(log_count("error 2081"), 0);      /* its own message said why */
    EXPECT_EQ(log_count("wait"), 0);
}

/* A program that writes each of its arguments, ended by a zero byte, to
** the file named by ARGS_OUT. */
std::string arg_writer(const run_dir &r)
{
    std::string p = r.at("argw");
    // A zero byte is the one separator that cannot occur inside an argument; a newline could, and
    // one of the names below has one. ARGS_OUT reaches the script through the environment, put
    // there by the task's set line.
    spit(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$ARGS_OUT\"\n");
    chmod(p.c_str(), 0755);
    return p;
}

TEST(PostRun, HostileNamesAreOneArgumentEach)
{
    run_dir r;
    std::string w = arg_writer(r);
    const char *names[] = {
        "two words.inc", "it's.inc", "semi;colon.inc", "pipe|cat.inc", "$(touch PWNED1).inc",
        "`touch PWNED2`.inc", "star*.inc", "new\nline.inc", "n\xc3\xa4me \xe2\x82\xac.inc", "\"quoted\".inc",
    };
    for (size_t i = 0; i < std::size(names); i++) {
        SCOPED_TRACE(i);
        std::string motion = r.at(names[i]);
        spit(motion, "x");
        // The output file is numbered, not named after the motion file, because set takes its
        // string as written. The whole "ARGS_OUT=" string must stay within 123 characters, so the
        // scratch path has to be short.
        std::string out = r.at("args" + std::to_string(i));
        // %p%n stands without quotes on purpose: the line must be split into arguments before the
        // name goes in, or "two words.inc" would arrive as two. The single quotes show that
        // grouping in the line itself still works.
        run_task("status \"s\" set \"ARGS_OUT=" + out + "\" command \"" + w +
                 " %p%n 'fixed word' %N.nc\"", {motion});
        std::string n = names[i];
        // For "two words.inc" the three arguments are the full path, "fixed word" and "two
        // words.nc", each followed by its zero byte.
        std::string want = motion + '\0' + "fixed word" + '\0' + n.substr(0, n.rfind('.')) + ".nc" + '\0';
        EXPECT_EQ(slurp(out), want);
        EXPECT_EQ(log_count("error"), 0);
    }
    // A shell reading the names would have run touch and left these files, either in the working
    // folder or beside the motion files, so both places are checked.
    EXPECT_FALSE(exists("PWNED1"));
    EXPECT_FALSE(exists("PWNED2"));
    EXPECT_FALSE(exists(r.at("PWNED1")));
    EXPECT_FALSE(exists(r.at("PWNED2")));
}

TEST(PostRun, CommandWaitsTaskDoesNotFailuresEndTheTask)
{
    run_dir r;
    spit(r.at("nc"), "program");
    // Each task gets a copy line added at its end, and the copied file shows whether the task went
    // on past the program. In case 2 the shell replaces $$ by its own process number and so kills
    // itself.
    struct {
        const char *what;
        std::string body;
        const char *msg;          /* "" none */
        bool copied;
    } cases[] = {
        /* 0 */ {"command waits", "status \"s\" command \"sh -c 'sleep 0.3; touch " + r.at("done0") + "'\"", "", true},
        /* 1 */ {"exit status ends the task", "status \"s\" command \"sh -c 'exit 3'\"", "error 1601", false},
        /* 2 */ {"a signal ends the task", "status \"s\" command \"sh -c 'kill -9 $$'\"", "error 1602", false},
        /* 3 */ {"a program that cannot start ends the task", "status \"s\" command \"/nonexistent/prog\"",
                 "start failed", false},
        /* 4 */ {"open quote", "status \"s\" command \"sh -c 'x\"", "error 1603", false},
        /* 5 */ {"task goes on at once", "status \"s\" task \"sh -c 'sleep 0.5; touch " + r.at("done5") + "'\"", "",
                 true},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(c.what);
        std::string target = r.at("copy" + std::to_string(i));
        run_task(c.body + " copy \"" + r.at("nc") + "\" \"" + target + "\"");
        if (*c.msg) {
            EXPECT_EQ(log_count(c.msg), 1);
        } else {
            EXPECT_EQ(log_count("error") + log_count("start failed"), 0);
        }
        EXPECT_EQ(exists(target), c.copied);
    }
    // The file is written after a 0.3 second sleep, so finding it shows that the command was
    // waited for.
    EXPECT_TRUE(exists(r.at("done0")));
    // This depends on time: the check must come within the 0.5 seconds the program sleeps. Case 5
    // therefore has to stay last in the table.
    EXPECT_FALSE(exists(r.at("done5")));       /* still sleeping */
    // Polls for up to 2 seconds, so a slow machine does not fail the test.
    for (int i = 0; i < 100 && !exists(r.at("done5")); i++)
        usleep(20000);
    EXPECT_TRUE(exists(r.at("done5")));
    int reaped = 0;
    // The shell may still be ending when its file appears, so the reaping is tried for up to a
    // second. Exactly one child is left to collect, since the commands were already waited for by
    // their own lines.
    for (int i = 0; i < 100 && reaped == 0; i++) {
        reaped = plat_reap();
        usleep(10000);
    }
    EXPECT_EQ(reaped, 1);
}

/* A program that fails shows why in the window: the last line it wrote to
** its error output, without its own name in front; the post's refusal of a
** 4-axis path for a machine whose A axis is elsewhere names that machine.
** A program that says nothing keeps the plain message. */
TEST(PostRun, FailureShowsTheProgramsReason)
{
    run_dir r;
    // The environment variable, if set, takes precedence over the QX_BIN_DIR macro built into the
    // test. The qxpost program must exist there for the first two cases.
    const char *bin_dir = std::getenv("QX_BIN_DIR");
    std::string qxpost = std::string(bin_dir ? bin_dir : QX_BIN_DIR) + "/qxpost";
    /* a 4-axis path: the set-up record of an A axis through the origin, one move */
    mf_bytes f;
    // The position is taken before the record is added, so that the bytes of this record can be
    // changed in place afterwards.
    size_t at = f.b.size();
    u16_rec(f, 207, {{2, 4}}, 26);
    double x_dir = 1;
    // Writes the double 1.0 over 8 bytes starting 30 bytes into the record. memcpy is used because
    // the buffer is plain bytes with no promise of alignment.
    std::memcpy(f.b.data() + at + 2 + 28, &x_dir, 8);
    f.rec(100, {0, 0, 10, 0, 0, 1});
    f.save(r.at("c4.inc"));
    struct {
        const char *what;
        std::string line;
        const char *msg;
        // The arguments are shown joined by bars. In case 2 "|4|two" is the exit status and then
        // the last line, with "sh: " taken off and the earlier "one" dropped.
        std::vector<std::string> says;     /* in the arguments shown */
    } cases[] = {
        /* 0 */ {"the post's refusal", "command \"'" + qxpost + "' -k a:0,5 %p%n %p%N.nc\"", "error 4540",
                 {"qxpost|3|", "c4.inc: the 4-axis mill a:0,5 turns about X", "record 207"}},
        /* 1 */ {"a 3-axis post", "command \"'" + qxpost + "' %p%n %p%N.nc\"", "error 4540",
                 {"|3|", "c4.inc: a 3-axis mill cannot carry out record 207"}},
        /* 2 */ {"the last line of several", "command \"sh -c 'echo one >&2; echo sh: two >&2; exit 4'\"",
                 "error 4540", {"|4|two"}},
        /* 3 */ {"nothing said", "command \"sh -c 'exit 3'\"", "error 1601", {"|3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_task("status \"s\" " + c.line + " copy \"%p%n\" \"%p%N.bak\"", {r.at("c4.inc")});
        ASSERT_EQ(log_count(c.msg), 1);
        // Must hold before the loop below reads error_args[0], hence ASSERT and not EXPECT.
        ASSERT_EQ(error_args.size(), 1u);
        for (const std::string &w : c.says)
            EXPECT_NE(error_args[0].find(w), std::string::npos) << error_args[0];
        EXPECT_FALSE(exists(r.at("c4.nc")));
        EXPECT_FALSE(exists(r.at("c4.bak")));      /* the task ended there */
    }
}

/* A failing write keeps the target whole: the copy leaves the old file,
** the append cuts it back. */
int fail_writes(int, const char *what) { return std::strcmp(what, "write") == 0 ? 28 : 0; }

TEST(PostRun, FailedWritesKeepTheTarget)
{
    run_dir r;
    spit(r.at("src"), std::string(40000, 's'));
    // Both ways of writing must meet the same promise, so each round starts again from a fresh
    // "old contents".
    for (int append : {0, 1}) {
        SCOPED_TRACE(append);
        spit(r.at("dst"), "old contents");
        plat_io_fault_set(fail_writes);
        EXPECT_EQ(pst_copy_file(r.at("src").c_str(), r.at("dst").c_str(), append), -1);
        // The fault stays in force until it is cleared; taking it out here limits it to the one
        // call above. The next copy then fails for its missing source alone.
        plat_io_fault_set(nullptr);
        EXPECT_EQ(slurp(r.at("dst")), "old contents");
        EXPECT_EQ(pst_copy_file(r.at("nosuch").c_str(), r.at("dst").c_str(), append), -1);
        EXPECT_EQ(slurp(r.at("dst")), "old contents");
    }
    plat_io_fault_set(fail_writes);
    // Appending to a file that does not exist yet creates it, so after a failed write it must be
    // removed again, not left empty.
    EXPECT_EQ(pst_copy_file(r.at("src").c_str(), r.at("fresh").c_str(), 1), -1);
    plat_io_fault_set(nullptr);
    EXPECT_FALSE(exists(r.at("fresh")));
    EXPECT_EQ(pst_copy_file(r.at("dst").c_str(), r.at("dst").c_str(), 1), -1);   /* onto itself */
    EXPECT_EQ(slurp(r.at("dst")), "old contents");
}

TEST(PostMenu, RunsChosenTasksUntilBack)
{
    run_dir r;
    spit(r.at("A"), "a");
    // 31 is the Back answer and 32 is escape; both must leave the menu with result 0.
    for (int last : {31, 32}) {
        log_reset();
        machine_type = 2;
        use_file("begin 2_Axis\nmenu 3 \"Copy\"\nstatus \"c\"\ncopy \"" + r.at("A") + "\" \"" + r.at("B") +
                 "\"\nend\n");
        // Answers count from 0: 5 picks task 6, 2 picks task 3, and the last one leaves. Three
        // answers mean the menu is shown three times, each with its own prompt.
        menu_answers = {5, 2, last};
        EXPECT_EQ(pst_menu(), 0);
        EXPECT_EQ(log_count("menu 37"), 3);
        /* the menu's prompt after each run: task 6 is undefined and does
        ** nothing, task 3 says it is done */
        std::vector<std::string> prompts;
        for (const std::string &l : call_log)
            if (l.rfind("prompt 1076", 0) == 0 || l.rfind("prompt 2080", 0) == 0)
                prompts.push_back(l);
        EXPECT_EQ(prompts, (std::vector<std::string>{"prompt 1076", "prompt 1076", "prompt 2080"}));
        EXPECT_EQ(log_count("status c"), 2);        /* shown as the task starts, then by its line */
        EXPECT_EQ(slurp(r.at("B")), "a");
        EXPECT_EQ(log_count(last == 31 ? "back" : "escape"), 1);
        // Removed so that the second round has to make the copy itself and cannot pass on the
        // first round's file.
        unlink(r.at("B").c_str());
    }
}

/* A wire section that only lists and copies (the one shipped) says so in
** the menu's prompt, naming the machine; one that runs a post of its own,
** and any other machine's section, asks for a task as before. */
TEST(PostMenu, AWireSectionWithoutAPostSaysSo)
{
    // The listing does start qxpost, but with -l, and so must not count as a post. The second case
    // adds a command with another program, which is enough to bring back the ordinary prompt.
    const std::string list = "menu 1 \"Listing\"\nstatus \"l\"\ncommand \"qxpost -l %p%n %p%N.lst\"\n",
                      copy = "menu 2 \"Copy\"\nstatus \"c\"\ncopy \"%p%n\" \"%p%N.bak\"\n";
    struct {
        const char *what;
        int machine;
        std::string section;
        const char *prompt;
    } cases[] = {
        {"listing and copy", 0, "begin wire_edm\n" + list + copy + "end\n", "prompt 4793"},
        {"a wire post of its own", 0,
         "begin wire_edm\n" + list + "menu 3 \"Post\"\nstatus \"p\"\ncommand \"wirepost %p%n\"\nend\n",
         "prompt 1076"},
        {"a 3-axis mill that only lists", 3, "begin 3_Axis\n" + list + "end\n", "prompt 1076"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log_reset();
        machine_type = c.machine;
        use_file(c.section);
        // Leaving at once shows the menu a single time, so its prompt is logged exactly once.
        menu_answers = {31};
        EXPECT_EQ(pst_menu(), 0);
        EXPECT_EQ(log_count(c.prompt), 1);
    }
    // machine_type is shared by the whole test program, so it is set back to the mill most tests
    // here use.
    machine_type = 3;
}

}  // namespace
