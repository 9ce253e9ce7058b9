/*
** corpus_test.cpp -- damaged and odd motion files through every reader:
** the replay, the joining, the path editor's load and the sample post. Each
** reads on by the word count or refuses; none reads past the data.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/mfile_fix.h"
#include "env.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"
#include "toolpath/ped.h"

namespace {

int run_post(const std::string &in, const std::string &out)
{
    const char *d = std::getenv("QX_BIN_DIR");
    std::string cmd = "'";
    cmd += d ? d : QX_BIN_DIR;
    cmd += "/qxpost' '";
    cmd += in;
    cmd += "' '";
    cmd += out;
    cmd += "' 2>/dev/null";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct verdict {
    int replay, join, edit, post;
};

verdict all_readers(const mf_bytes &f, const std::string &dir, bool post = true)
{
    std::string in = dir + "/c.inc", out = dir + "/c.nc", joined = dir + "/j.inc";
    f.save(in);
    verdict v;
    v.replay = mfile_replay(in.c_str(), 0);
    FILE *o = std::fopen(joined.c_str(), "wb");
    int fd = plat_open(in.c_str(), O_RDONLY, 0);
    v.join = mfile_copy_header(1, fd, o);
    if (v.join == 0)
        v.join = mfile_copy_rest(fd, o);
    plat_close(fd);
    std::fclose(o);
    v.edit = ped_load(in.c_str());
    ped_cleanup();
    v.post = post ? run_post(in, out) : -1;
    return v;
}

mf_bytes fixture()
{
    mf_bytes f;
    f.rec(210, {}, 2).rec(7, {0, 2, 0, 0}, 1).rec(204, {100});
    f.rec(0, {0, 0, 5}).rec(1, {1, 0, -1}).rec(3, {0, 0, -1, 0, 0, 1, 0, 1, -1, 1}).rec(220, {});
    return f;
}

TEST(Corpus, EveryTruncation)
{
    std::string d = scratch();
    mf_bytes f = fixture();
    std::vector<size_t> bounds = {94};
    for (size_t a = 286;; a += 2 + 2u * f.b[a + 1]) {
        bounds.push_back(a);
        if (a >= f.b.size())
            break;
    }
    for (size_t n = 0; n <= f.b.size(); n++) {
        SCOPED_TRACE(n);
        log_reset();
        mf_bytes t = f;
        t.b.resize(n);
        /* the post is a process of its own: inside the header and the
           block record every cut is alike, so it runs on a few of them */
        bool post = n < 4 || (n >= 92 && n <= 97) || n >= 280;
        verdict v = all_readers(t, d, post);
        bool whole = std::find(bounds.begin(), bounds.end(), n) != bounds.end();
        EXPECT_EQ(v.replay, whole ? 0 : -1);
        EXPECT_EQ(v.join, whole ? 0 : -1);
        EXPECT_EQ(v.edit, whole ? 0 : -1);
        if (post) {
            EXPECT_EQ(v.post, whole ? 0 : 2);
        }
    }
}

TEST(Corpus, OddRecords)
{
    std::string d = scratch();
    struct {
        const char *what;
        mf_bytes    file;
        verdict     want;
    } cases[] = {
        /* 0 */ {"count too small for a move", fixture().rec(1, {1, 2}), {-1, 0, -1, 2}},
        /* 1 */ {"tool plane of 47 words", fixture().rec(206, {}, 47), {-1, 0, -1, 2}},
        /* 2 */ {"tool plane of 48 words", fixture().rec(206, {}, 48), {0, 0, 0, 0}},
        /* 3 */ {"200 and 202 with payload", fixture().rec(200, {1, 2}).rec(202, {3}).rec(1, {0, 0, 0}),
                 {0, 0, 0, 0}},
        /* 4 */ {"records after the stop code", fixture().raw({255}).rec(1, {0, 0, 0}), {0, 0, 0, 0}},
        /* 5 */ {"bad magic", mf_bytes(59112).rec(1, {0, 0, 0}), {-1, -1, -1, 2}},
        /* 6 */ {"bad version", mf_bytes(59111, 303).rec(1, {0, 0, 0}), {-1, -1, -1, 2}},
        /* 7 */ {"unknown code with payload", fixture().rec(99, {1, 2, 3, 4}), {0, 0, 0, 3}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        log_reset();
        verdict v = all_readers(cases[i].file, d);
        EXPECT_EQ(v.replay, cases[i].want.replay);
        EXPECT_EQ(v.join, cases[i].want.join);
        EXPECT_EQ(v.edit, cases[i].want.edit);
        EXPECT_EQ(v.post, cases[i].want.post);
    }
}

}  // namespace
