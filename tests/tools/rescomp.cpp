/*
** rescomp.cpp -- the resource compiler run as the build runs it: compiled
** files checked byte by byte against their layouts, and every refusal
** naming its line and leaving no output behind.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string tool()
{
    // With the variable unset the path becomes "./../tools/rescomp", relative to the working
    // directory. The check matters because building a std::string from a null pointer is
    // undefined.
    const char *bin = getenv("QX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/../tools/rescomp";
}

void write_file(const std::string &path, const std::string &text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool is started on it. Binary mode keeps every byte as given.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, the same as an empty file, so tests that
// care about absence ask exists().
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* Files of this test alone: ctest runs the tests side by side. */
std::string own(const std::string &name)
{
    // In MessageRefusals, "case.err" becomes "rescomp_MessageRefusals_case.err". There is no
    // current test outside a running one, so call this only from a test body or its helpers.
    return std::string("rescomp_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

/* Runs the tool; its exit code, with standard error in *err. */
int run(const char *kind, const std::string &source, const std::string &out_name, std::string *err)
{
    // Source and log keep the same names on every call within a test, so each run overwrites the
    // last. The names go into the shell command unquoted and must stay free of spaces and shell
    // characters.
    std::string src = own("case.txt"), log = own("case.err"), out = own(out_name);
    write_file(src, source);
    std::string cmd = tool() + " " + kind + " " + src + " " + out + " 2>" + log;
    int st = system(cmd.c_str());
    *err = read_file(log);
    // -1 stands for a command that did not exit normally; it can match neither the 0 nor the 1 the
    // tests expect.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Low byte first: 101 gives 0x65 0x00. The braces make a string of two characters; parentheses
// would pick the constructor taking a count and a fill character.
std::string le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

}  // namespace

TEST(Rescomp, MessageFileLayout)
{
    std::string err;
    // A file left by an earlier run could otherwise pass for this run's output.
    remove(own("case.msg").c_str());
    ASSERT_EQ(run("msg", "# comment\n3\tthree\\tA\\\\B\n\n1\tone\\nline\n", "case.msg", &err), 0) << err;
    /* header, offsets of messages 0..3 (0 and 2 share the empty record),
       then the records: u16 length with the terminator, the text */
    std::string want = le16(101) + le16(1) + le16(4);
    // Three u16 header fields take 6 bytes and four u32 offsets 16, so the records start at 22.
    unsigned recs = 6 + 4 * 4;
    // The empty record is a length and a terminator, 3 bytes, which puts message 1 at 25. Its text
    // is 8 bytes plus the terminator after a 2-byte length, so message 3 starts at 36. Records
    // follow message number, though the source gives 3 first.
    unsigned empty = recs, one = empty + 3, three = one + 2 + 9;
    want += le32(empty) + le32(one) + le32(empty) + le32(three);
    want += le16(1) + std::string(1, '\0');
    want += le16(9) + std::string("one\nline") + std::string(1, '\0');
    want += le16(10) + std::string("three\tA\\B") + std::string(1, '\0');
    EXPECT_EQ(read_file(own("case.msg")), want);
}

TEST(Rescomp, MessageRefusals)
{
    // The two sides of the limit: 511 bytes must compile, 512 must be refused.
    std::string long_ok(511, 'a'), long_bad(512, 'a');
    struct { int n; std::string source; const char *error; } cases[] = {
        {1, "5\tfive\n7\tseven\n5\tagain\n", ":3: message 5 is already given at line 1"},
        {2, "1\tok\n2\t" + long_bad + "\n", ":2: message 2: text of 512 bytes is longer than 511"},
        {3, "1\tan \\x escape\n", ":1: message 1: unknown escape \\x"},
        {4, "1 no tab\n", ":1: expected a tab after message number 1"},
        {5, "0\tnothing\n", ":1: message 0 stands for no message"},
        {6, "32767\ttoo high\n", ":1: expected a message number from 1 to 32766"},
        {7, "text without a number\n", ":1: expected a message number"},
        /* a text is filled in over its callers' arguments: only the
           conversions the system uses */
        {8, "1\tcount %n here\n", ":1: message 1: \"%n here\" is not a conversion"},
        {9, "1\twidth %*d\n", ":1: message 1: \"%*d\" is not a conversion"},
        {10, "1\twide %999999d\n", ":1: message 1: \"%999999d\" is not a conversion"},
        {11, "1\tends in %\n", ":1: message 1: \"%\" is not a conversion"},
        {12, "1\tplace %2$s\n", ":1: message 1: \"%2$s\" is not a conversion"},
        {13, "1\tpointer %p\n", ":1: message 1: \"%p\" is not a conversion"},
        {14, "1\tlong %lld\n", ":1: message 1: \"%lld\" is not a conversion"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string err;
        write_file(own("kept.msg"), "old");                    // a file from an earlier build
        // Exactly 1 is wanted, since a shell that can't find the tool exits with 127 and must not
        // count as a refusal.
        EXPECT_EQ(run("msg", c.source, "kept.msg", &err), 1);
        // The expected text begins with the colon after the source name, so this pins file, line
        // and wording together.
        EXPECT_NE(err.find(own("case.txt") + c.error), std::string::npos) << err;
        EXPECT_EQ(read_file(own("kept.msg")), "old");          // not replaced
        // No temporary file may stay beside the output after a refusal either.
        EXPECT_FALSE(exists(own("kept.msg") + ".tmp"));
    }
    std::string err;
    EXPECT_EQ(run("msg", "1\t" + long_ok + "\n", "ok.msg", &err), 0) << err;
    // The accepted side of the conversion cases above: width, precision, a minus flag, a single l
    // and a doubled percent sign all pass.
    EXPECT_EQ(run("msg", "1\t%s %d %5.2f %-3ld %g %x %c %%\n", "ok.msg", &err), 0) << err;
    /* an escape counts as the one byte it stands for */
    std::string escaped;
    for (int i = 0; i < 511; i++)
        escaped += "\\n";
    // The source text is 1022 bytes here but compiles to 511, so the limit has to be measured
    // after escapes are replaced.
    EXPECT_EQ(run("msg", "1\t" + escaped + "\n", "ok.msg", &err), 0) << err;
}

TEST(Rescomp, ColourFileLayout)
{
    std::string err;
    ASSERT_EQ(run("col", "# palette first\npalette 3 10 20 30  # a comment\ncolour 26 16\ncolour 1 15\n", "case.col",
                  &err), 0) << err;
    std::string want = le16(100) + le16(3) + le16(1) + le16(2);
    want += le16(3) + le16(2) + le16(10) + le16(20) + le16(30);
    // The source maps 26 before 1, so output in source order would fail here.
    want += le16(1) + le16(15) + le16(26) + le16(16);            // map records by number
    EXPECT_EQ(read_file(own("case.col")), want);
}

TEST(Rescomp, ColourRefusals)
{
    struct { int n; std::string source; const char *error; } cases[] = {
        {1, "palette 20 1 2 3\n", ":1: palette slot 20: only slots 0 to 19"},
        {2, "palette 2 1 256 3\n", ":1: palette slot 2: red, green and blue run from 0 to 255"},
        {3, "palette 2 1 2\n", ":1: palette takes a slot and red, green and blue"},
        {4, "colour 5 1\ncolour 5 2\n", ":2: colour 5 is already mapped at line 1"},
        {5, "palette 1 0 0 0\npalette 1 9 9 9\n", ":2: palette slot 1 is already set at line 1"},
        {6, "colour 255 1\n", ":1: colour 255: logical colours run from 0 to 254"},
        {7, "colour 1 x\n", ":1: expected numbers after 'colour'"},
        {8, "color 1 2\n", ":1: unknown word 'color'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string err;
        // Unlike the message test, this one starts with no output, so a refusal must not create
        // one.
        remove(own("bad.col").c_str());
        EXPECT_EQ(run("col", c.source, "bad.col", &err), 1);
        EXPECT_NE(err.find(own("case.txt") + c.error), std::string::npos) << err;
        EXPECT_FALSE(exists(own("bad.col")));
    }
}

TEST(Rescomp, BuildsTheAuthoredFiles)
{
    /* the files beside the program are what the sources compile to */
    const char *src = getenv("QX_SOURCE_DIR"), *bin = getenv("QX_BIN_DIR");
    // Stops the test here, because a null pointer must not reach the string building below.
    ASSERT_NE(src, nullptr);
    ASSERT_NE(bin, nullptr);
    for (const char *kind : {"msg", "col"}) {
        SCOPED_TRACE(kind);
        std::string out = own(std::string("again.") + kind);
        // Compiles to a name of this test's own, so the built file is only read and stays as the
        // build left it.
        std::string cmd = tool() + " " + kind + " " + src + "/resources/quirmex." + kind + ".txt " + out;
        ASSERT_EQ(system(cmd.c_str()), 0);
        EXPECT_EQ(read_file(out), read_file(std::string(bin) + "/quirmex." + kind));
    }
}
