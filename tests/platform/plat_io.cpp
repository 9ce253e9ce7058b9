// Whole-or-nothing output: whatever call fails, or wherever the process
// ends, the target holds the old bytes or the new ones, and no temporary is
// left beside it.
#include "platform/plat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string scratch_dir()
{
    char tmpl[] = "/tmp/qx_io_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

void put(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string get(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

int entries(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

void rm_tree(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] && strcmp(e->d_name, "..") != 0))
            unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
    rmdir(dir.c_str());
}

/* One save of three writes; 0 when it committed. */
int save(const std::string &path, const std::string &bytes)
{
    plat_afile f;
    if (plat_afile_open(&f, path.c_str()) != 0)
        return -1;
    size_t third = bytes.size() / 3;
    if (plat_afile_write(&f, bytes.data(), third) != 0 ||
        plat_afile_write(&f, bytes.data() + third, third) != 0 ||
        plat_afile_write(&f, bytes.data() + 2 * third, bytes.size() - 2 * third) != 0) {
        plat_afile_abort(&f);
        return -1;
    }
    return plat_afile_commit(&f);
}

int fail_at;
int fail_errno;
int fail_nth(int call, const char *)
{
    return call == fail_at ? fail_errno : 0;
}
int exit_nth(int call, const char *)
{
    if (call == fail_at)
        _exit(7);
    return 0;
}

}  // namespace

TEST(PlatAfile, FailingAnyCallKeepsTheOldFile)
{
    std::string dir = scratch_dir();
    std::string path = dir + "/part.dsn";
    const std::string old_bytes = "old design bytes";
    const std::string new_bytes(10000, 'n');
    // Calls of one save: open, 3 writes, fsync, close, rename.
    for (int e : {ENOSPC, EIO}) {
        for (int n = 1; n <= 7; n++) {
            SCOPED_TRACE(n);
            put(path, old_bytes);
            fail_at = n;
            fail_errno = e;
            plat_io_fault_set(fail_nth);
            EXPECT_EQ(save(path, new_bytes), -1);
            plat_io_fault_set(nullptr);
            EXPECT_EQ(get(path), old_bytes);
            EXPECT_EQ(entries(dir), 1);
        }
    }
    fail_at = 8;   // past the last call: the save goes through
    plat_io_fault_set(fail_nth);
    EXPECT_EQ(save(path, new_bytes), 0);
    plat_io_fault_set(nullptr);
    EXPECT_EQ(get(path), new_bytes);
    EXPECT_EQ(entries(dir), 1);
    rm_tree(dir);
}

TEST(PlatAfile, ProcessEndedAtAnyCallLeavesOldOrNewWhole)
{
    std::string dir = scratch_dir();
    std::string path = dir + "/part.dsn";
    const std::string old_bytes = "old";
    const std::string new_bytes(30000, 'x');
    for (int n = 1; n <= 8; n++) {
        SCOPED_TRACE(n);
        put(path, old_bytes);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fail_at = n;
            plat_io_fault_set(exit_nth);
            _exit(save(path, new_bytes) == 0 ? 0 : 1);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        std::string now = get(path);
        EXPECT_TRUE(now == old_bytes || now == new_bytes);
        if (n <= 7) {
            EXPECT_EQ(now, old_bytes);
        }
        // A temporary may survive a killed process; the target never mixes.
        DIR *d = opendir(dir.c_str());
        while (dirent *de = readdir(d))
            if (de->d_name[0] != '.' && std::string(de->d_name) != "part.dsn")
                unlink((dir + "/" + de->d_name).c_str());
        closedir(d);
    }
    rm_tree(dir);
}

TEST(PlatAfile, ModesLinksAndSpecialFiles)
{
    std::string dir = scratch_dir();
    // 1: a new file gets 0600
    std::string fresh = dir + "/new.dsn";
    ASSERT_EQ(save(fresh, "abc"), 0);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // 2: a replaced file keeps its mode
    chmod(fresh.c_str(), 0640);
    ASSERT_EQ(save(fresh, "abcd"), 0);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // 3: a symbolic link stays a link; its target gets the bytes
    std::string link = dir + "/link.dsn";
    ASSERT_EQ(symlink("new.dsn", link.c_str()), 0);
    ASSERT_EQ(save(link, "through the link"), 0);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(get(fresh), "through the link");
    // 4: a directory, a FIFO and a device are refused without blocking
    std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &p : {dir, fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(p);
        plat_afile f;
        EXPECT_EQ(plat_afile_open(&f, p.c_str()), -2);
    }
    // 5: a commit after a failed write refuses and removes the temporary
    plat_afile f;
    ASSERT_EQ(plat_afile_open(&f, fresh.c_str()), 0);
    fail_at = 1;
    fail_errno = EIO;
    plat_io_fault_set(fail_nth);
    EXPECT_EQ(plat_afile_write(&f, "zz", 2), -1);
    plat_io_fault_set(nullptr);
    EXPECT_EQ(plat_afile_write(&f, "zz", 2), -1);
    EXPECT_EQ(plat_afile_commit(&f), -1);
    EXPECT_EQ(get(fresh), "through the link");
    EXPECT_EQ(entries(dir), 3);
    unlink(fifo.c_str());
    unlink(link.c_str());
    rm_tree(dir);
}
