/*
** safe_test.cpp -- guarded math, bounded strings and bounded failure boxes;
** assertion reports of damaged lists; the end after a protection fault.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>

#include "doubles.h"
#include "framework/app.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/safe.h"
#include "framework/stack.h"
#include "platform/plat.h"

namespace {

// Feeds the guarded helpers values at and past their limits and checks both the result and the
// report. Assertion reports arrive in rec.errors through the msg_error_text double, while the
// failure boxes are read from captured stderr. The fixture gives each test a fresh layer and an
// empty record. The protection fault test stays outside the fixture, because it ends its process
// and sets up the platform itself.
class Safe : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell_layer_up();
        rec_reset();
    }
};

}  // namespace

TEST_F(Safe, GuardedMathReportsOnlyBeyondItsMargin)
{
    // Arguments outside the domain are clamped to its edge, and a report is added only past a
    // small margin: acos of 1.00005 gives 0 silently, 1.001 gives 0 with one report.
    struct { int n; double (*fn)(double); double x; double want; size_t reports; } cases[] = {
        {1, safe_acos, 1.00005, 0.0, 0},
        {2, safe_acos, 1.001, 0.0, 1},
        {3, safe_acos, -1.00005, M_PI, 0},
        {4, safe_acos, -1.5, M_PI, 1},
        {5, safe_acos, 0.5, std::acos(0.5), 0},
        {6, safe_sqrt, 4.0, 2.0, 0},
        {7, safe_sqrt, -1e-5, 0.0, 0},
        {8, safe_sqrt, -1e-4, 0.0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        rec.errors.clear();
        EXPECT_DOUBLE_EQ(c.fn(c.x), c.want);
        ASSERT_EQ(rec.errors.size(), c.reports);
        if (c.reports) {
            // rfind with position 0 tests for a prefix, so the report must begin with this text.
            EXPECT_EQ(rec.errors[0].rfind("assertion failed\n", 0), 0u);
        }
    }
}

TEST_F(Safe, SprintfIsBounded)
{
    // The size counts characters without the terminator: size 5 stores "abcde" and a zero at index
    // 5, so the buffer needs size + 1 bytes. An exact fit returns 0, a cut returns -1. Size 513 is
    // refused, and there only the return value is checked.
    struct { int n; int size; std::string arg; int want; std::string text; } cases[] = {
        {1, 5, "abcdefgh", -1, "abcde"},
        {2, 8, "abcdefgh", 0, "abcdefgh"},
        {3, 10, "abc", 0, "abc"},
        {4, 512, std::string(600, 'y'), -1, std::string(512, 'y')},
        {5, 513, "abc", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string buf(700, '#');
        EXPECT_EQ(safe_sprintf(c.size, buf.data(), "%s", c.arg.c_str()), c.want);
        if (c.size <= 512) {
            EXPECT_EQ(std::string(buf.c_str()), c.text);
            // The byte at index size is zero even for a short text, as with "abc" and size 10.
            EXPECT_EQ(buf[c.size], 0);
            EXPECT_EQ(buf[c.size + 1], '#');           /* nothing written beyond */
        }
    }
}

TEST_F(Safe, StrncpyAndStrncat)
{
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(safe_strncpy(4, buf, "abcdef"), buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(safe_strncpy(8, buf, "ab"), buf);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(buf[8], 0);
    // A null source returns null but still empties the destination.
    EXPECT_EQ(safe_strncpy(4, buf, nullptr), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(safe_strncpy(-1, buf, "x"), nullptr);
    EXPECT_EQ(safe_strncpy(4, nullptr, "x"), nullptr);

    strcpy(buf, "ab");
    // The bound is the total length, not the number of characters added: "ab" has room for three
    // more, giving "abcde".
    EXPECT_EQ(safe_strncat(5, buf, "cdefg"), buf);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(safe_strncat(5, buf, "x"), nullptr);     /* no room: unchanged */
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(safe_strncat(5, nullptr, "x"), nullptr);
    EXPECT_EQ(safe_strncat(5, buf, nullptr), nullptr);

    EXPECT_EQ(safe_atoi(nullptr), 0);
    EXPECT_EQ(safe_atof(nullptr), 0.0);
    EXPECT_EQ(safe_atoi("42"), 42);
    EXPECT_DOUBLE_EQ(safe_atof("2.5"), 2.5);
}

TEST_F(Safe, FailureBoxesAreBounded)
{
    std::string big(2000, 'z');
    testing::internal::CaptureStderr();
    error_box(0, "%s", big.c_str());
    sys_error_box(0, big.c_str(), 2, 1);
    sys_error_box(0, "CreateProcess failed:\n ", 2, 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The newline in the pattern fixes the cut at exactly 511 characters; one more would break the
    // match.
    EXPECT_NE(err.find("ERROR: " + std::string(511, 'z') + "\n"), std::string::npos);
    EXPECT_NE(err.find("SYSTEM ERROR: " + std::string(511, 'z') + "\n"), std::string::npos);
    // Error code 2 supplies the system text, which follows the caller's text directly. In the long
    // case above no room is left for it.
    EXPECT_NE(err.find("SYSTEM ERROR: CreateProcess failed:\n No such file or directory"), std::string::npos) << err;
}

TEST_F(Safe, DamagedListIsReportedAndLeftAlone)
{
    lst *l = lst_create();
    int v[3] = {1, 2, 3};
    int *p[3];
    for (int i = 0; i < 3; i++)
        p[i] = (int *)lst_append(l, &v[i], sizeof v[i]);
    lst_node *tail = l->tail;
    // The node header sits just before its data, so stepping back one node from p[1] gives the
    // middle node. The tail now names it while the links still run on to p[2].
    l->tail = ((lst_node *)p[1]) - 1;           /* the header contradicts the links */
    EXPECT_EQ(lst_remove(l, p[2]), -1);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_NE(rec.errors[0].find("stack.cpp"), std::string::npos);
    // The true tail goes back first, so that the count and the destroy work on a consistent list.
    // The refused removal left all three nodes in place.
    l->tail = tail;
    EXPECT_EQ(lst_count(l), 3u);
    lst_destroy(l);
}

// Leaves a mark on stderr, the only trace of the flush that the parent process can match.
static void flushed()
{
    fputs("flushed what can be saved\n", stderr);
}

TEST(SafeDeath, ProtectionFaultFlushesAndEnds)
{
    // The statement runs in a child process. It must die of SIGSEGV itself, after the fault text
    // and then the flush mark; a failed start exits with 9 and so cannot pass for the fault.
    EXPECT_EXIT(
        {
            plat_options opt = {};
            opt.backend = PLAT_HEADLESS;
            if (plat_init(&opt) != 0)
                _exit(9);
            app_set_crash_flush(flushed);
            gpf_install();
            raise(SIGSEGV);
            _exit(0);                     /* never: the fault ends the program */
        },
        ::testing::KilledBySignal(SIGSEGV), "GP Fault\nflushed what can be saved");
}
