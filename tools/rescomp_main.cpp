/*
** rescomp_main.cpp -- the command of the resource compiler:
**   rescomp msg|col|mnu SOURCE OUTPUT
** The output is written to a temporary name and renamed, so it is whole or
** absent.
*/
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rescomp.h"

namespace {

// Returns 0, or -1 after reporting. Only the .tmp name is touched until the rename, so a failure
// leaves an earlier output as it was.
int rc_write(const char *name, const std::string &bytes)
{
    std::string tmp = std::string(name) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "%s: %s\n", tmp.c_str(), strerror(errno));
        return -1;
    }
    size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
    int bad = n != bytes.size() || fflush(f) != 0;
    // Buffered bytes may fail to reach the disk only at flush or close, so both results count; |=
    // runs fclose even when bad is already set.
    bad |= fclose(f) != 0;
    if (bad || rename(tmp.c_str(), name) != 0) {
        fprintf(stderr, "%s: cannot write\n", name);
        remove(tmp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // These two kinds work on the raw bytes, so they branch off before rc_read and before the
    // check below, which would reject them.
    if (argc == 4 && (strcmp(argv[1], "hlp") == 0 || strcmp(argv[1], "bmp") == 0))
        return rc_extra_main(argv[1], argv[2], argv[3]);
    if (argc != 4 || (strcmp(argv[1], "msg") != 0 && strcmp(argv[1], "col") != 0 && strcmp(argv[1], "mnu") != 0)) {
        fprintf(stderr, "usage: rescomp msg|col|mnu SOURCE OUTPUT\n");
        return 2;
    }
    rc_src = argv[2];
    std::vector<src_line> lines;
    if (rc_read(argv[2], &lines) != 0)
        return 1;
    std::string bytes;
    // The check above leaves mnu as the only other kind.
    int r = strcmp(argv[1], "msg") == 0   ? msg_compile(lines, &bytes)
            : strcmp(argv[1], "col") == 0 ? col_compile(lines, &bytes)
                                          : mnu_compile(lines, &bytes);
    if (r != 0) {
        fprintf(stderr, "%s: %d error%s, %s not written\n", argv[2], rc_errors, rc_errors == 1 ? "" : "s", argv[3]);
        return 1;
    }
    return rc_write(argv[3], bytes) == 0 ? 0 : 1;
}
