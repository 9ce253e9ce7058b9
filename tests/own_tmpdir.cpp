/*
** own_tmpdir.cpp -- every test process its own scratch directory.
**
** ctest runs the tests of one program side by side, each in a process of
** its own; a fixed file name under the shared temporary directory would be
** written by two of them at once. The directory is made when the tests
** start and removed when they all pass (kept on a failure, or with
** QX_KEEP_RUN, to be looked at). A process started by a test inherits its
** parent's directory and leaves it alone.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class own_tmpdir : public ::testing::EmptyTestEventListener {
    std::string dir;

    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        const char *have = getenv("TEST_TMPDIR");
        if (have && *have)
            return;
        const char *base = getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/qxtest_XXXXXX";
        if (!mkdtemp(t.data()))
            return;             // the shared directory, as before
        dir = t;
        setenv("TEST_TMPDIR", dir.c_str(), 1);
        own_cfg();
    }

    /* The program writes back what a user chooses (the units, the machine
    ** type) into the configuration it read: every program this process
    ** starts reads a copy of the build's, so that no test changes it for
    ** the others. A test that names a configuration of its own still can. */
    void own_cfg()
    {
        const char *bin = getenv("QX_BIN_DIR"), *have = getenv("quirmex");
        if (!bin || !*bin || (have && *have))
            return;
        std::string from = std::string(bin) + "/quirmex.cfg", to = dir + "/cfg/";
        if (access(from.c_str(), R_OK) != 0 ||
            system(("mkdir -p '" + to + "' && cp '" + from + "' '" + to + "quirmex.cfg'").c_str()) != 0)
            return;
        setenv("quirmex", to.c_str(), 1);
    }

    void OnTestProgramEnd(const ::testing::UnitTest &u) override
    {
        if (dir.empty() || !u.Passed() || getenv("QX_KEEP_RUN"))
            return;
        unsetenv("TEST_TMPDIR");
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }
};

const bool own_tmpdir_added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new own_tmpdir);
    return true;
}();

} // namespace
