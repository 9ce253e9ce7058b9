/*
** rescomp_hlp.cpp -- the help file and the raw-file kinds of rescomp.
**
**   rescomp hlp SOURCE OUTPUT   help file   -> quirmex.hlp (shipped as it is)
**   rescomp bmp SOURCE OUTPUT   tool-bar pictures -> quirmex.bmp
**
** The help file is checked, then copied byte for byte. Before the first
** topic only comment lines ('#' first) and blank lines may stand. A topic
** starts with a line
**     =N Title          N a menu or field record, 1 to 32767
**     =contents Title   the contents
**     =help Title       help on help
** with one blank before a title that is not empty; its text is every line
** up to the next topic line. A malformed or duplicate topic line stops the
** build with the line named; so does a file without a contents topic.
*/
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rescomp.h"

static int rc_raw_read(const char *name, std::string *out)
{
    FILE *f = fopen(name, "rb");
    if (!f) {
        fprintf(stderr, "%s: %s\n", name, strerror(errno));
        return -1;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    int bad = ferror(f);
    fclose(f);
    if (bad) {
        fprintf(stderr, "%s: read error\n", name);
        return -1;
    }
    return 0;
}

static int rc_raw_write(const char *name, const std::string &bytes)
{
    std::string tmp = std::string(name) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "%s: %s\n", tmp.c_str(), strerror(errno));
        return -1;
    }
    bool bad = fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    bad = fclose(f) != 0 || bad;
    if (bad || rename(tmp.c_str(), name) != 0) {
        fprintf(stderr, "%s: cannot be written\n", name);
        remove(tmp.c_str());
        return -1;
    }
    return 0;
}

int hlp_check(const std::string &text)
{
    std::set<long> keys;
    bool in_topic = false, contents = false;
    size_t pos = 0;
    int no = 0;
    while (pos < text.size()) {
        no++;
        size_t nl = text.find('\n', pos);
        std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (l.empty() || l[0] != '=') {
            if (!in_topic && !l.empty() && l[0] != '#' && l.find_first_not_of(" \t") != std::string::npos)
                rc_error(no, "text before the first topic");
            continue;
        }
        long key = 0;
        size_t i = 1;
        if (l.compare(1, 8, "contents") == 0) {
            key = -1;
            i = 9;
        } else if (l.compare(1, 4, "help") == 0) {
            key = -2;
            i = 5;
        } else {
            size_t d = 0;
            while (i < l.size() && l[i] >= '0' && l[i] <= '9' && d < 6) {
                key = key * 10 + (l[i] - '0');
                i++;
                d++;
            }
            if (d == 0 || key < 1 || key > 32767) {
                rc_error(no, "malformed topic line: %s", l.c_str());
                continue;
            }
        }
        if (i + 1 >= l.size() || l[i] != ' ' || l[i + 1] == ' ') {
            rc_error(no, "malformed topic line: %s", l.c_str());
            continue;
        }
        if (!keys.insert(key).second)
            rc_error(no, "duplicate topic: %s", l.c_str());
        in_topic = true;
        contents = contents || key == -1;
    }
    if (!contents)
        rc_error(no, "no contents topic");
    return rc_errors ? -1 : 0;
}

int rc_extra_main(const char *kind, const char *src, const char *dst)
{
    rc_src = src;
    std::string text, out;
    if (rc_raw_read(src, &text) != 0)
        return 1;
    int r = strcmp(kind, "hlp") == 0 ? hlp_check(text) : bmp_compile(text, &out);
    if (r != 0) {
        fprintf(stderr, "%s: %d error%s, %s not written\n", src, rc_errors, rc_errors == 1 ? "" : "s", dst);
        return 1;
    }
    return rc_raw_write(dst, strcmp(kind, "hlp") == 0 ? text : out) == 0 ? 0 : 1;
}
