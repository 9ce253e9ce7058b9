/*
** file.cpp -- start-up file search, path slots, file names, file dialogs,
** log file, window title and placement.
**
** Paths use '/'. A dot is a name's extension only after the last '/', so a
** directory with a dot in its name never lends a file an extension.
*/
#include "framework/file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/msg.h"
#include "platform/plat.h"

// Finds the program's own files through an ordered list of directories, keeps a table of the last
// path per file type, and runs file dialogs that read and update that table. The dialogs work on
// the slots' path buffers in place, so a choice made in one call is the starting point of the
// next. A save choice is tested against the support files, which are sought in the same
// directories as the start-up search. The program's directory should therefore be set before any
// search or save dialog. The remembered window rectangle and the log use static storage of their
// own and reach the configuration through the cfg functions.
constexpr int FILE_MSG_SUPPORT = 4541;     /* the name */

// Empty means unknown: the search and the support-file test then leave this directory out.
static char file_exe_dir[260];
static char file_known[16];

// Indexed by PATH_SLOT, so the rows must keep that enum's order, as must the message table below.
// An extension has at most three characters, because ext holds four bytes with the terminator.
static path_slot file_slots[SLOT_COUNT] = {
    {"", "", 1}, {"", "dsn", 1}, {"", "cdl", 1}, {"", "igs", 1},
    {"", "dxf", 1}, {"", "inc", 1}, {"", "inc", 1}, {"", "plt", 1},
    {"", "dsn", 1}, {"", "stl", 1}, {"", "shx", 1},
};

/* Dialog filter message of each slot; 0: none. */
static const int file_filter_msg[SLOT_COUNT] = {779, 783, 785, 787, 789, 791, 797, 793, 783, 930, 0};

// x, y, width and height; meaningful only once file_winpos_set is true.
static int32_t file_winpos[4];
static bool    file_winpos_set;

// Owns the text that log_path returns, so it must outlive the call.
static std::string file_log;    /* any length of path */

void file_set_exe_dir(const char *dir)
{
    snprintf(file_exe_dir, sizeof file_exe_dir, "%s", dir ? dir : "");
}

// An unknown number gives an empty string. The result lies in one shared buffer which the next
// call overwrites, so copy it before asking for a second name. A longer name added here must still
// fit the 16 bytes of file_known.
const char *file_known_name(int n)
{
    const char *s = n == FILE_CFG ? "quirmex.cfg" : n == FILE_TOOLBAR ? "quirmex.bmp"
                  : n == FILE_DRIVER ? "quirnt.so" : "";
    strcpy(file_known, s);
    return file_known;
}

FILE *fopen_tracked(const char *name, const char *mode) { return fopen(name, mode); }
int   fclose_tracked(FILE *f) { return f ? fclose(f) : -1; }

/* dir + '/' when missing + name; empty when it would not fit 259 characters. */
static std::string file_join(const char *dir, const char *name)
{
    std::string s = dir;
    if (!s.empty() && s.back() != '/')
        s += '/';
    s += name;
    return s.size() < 260 ? s : std::string();
}

// Tries the name as given, then under the environment variable's directory, then under the
// program's directory, and returns the first that opens. The caller closes the file. An empty
// entry in tries stands for a candidate that is unset or too long, and is skipped. full is written
// only on success.
FILE *file_find(const char *name, const char *mode, char *full, size_t size, int warn)
{
    std::string tries[3];
    tries[0] = strlen(name) < 260 ? name : "";
    const char *env = plat_getenv("quirmex");
    if (env != nullptr && strlen(env) < 260)
        tries[1] = file_join(env, name);
    if (file_exe_dir[0] != '\0')
        tries[2] = file_join(file_exe_dir, name);
    for (const std::string &t : tries) {
        if (t.empty())
            continue;
        /* a directory of the name opens for reading but is no file */
        if (plat_path_kind(t.c_str()) == 2)
            continue;
        FILE *f = fopen_tracked(t.c_str(), mode);
        if (f == nullptr)
            continue;
        // If the absolute form can't be had, the path that opened is handed back as it was tried.
        if (full != nullptr && size != 0 && plat_full_path(t.c_str(), full, size) != 0)
            snprintf(full, size, "%s", t.c_str());
        return f;
    }
    if (warn)
        error_box(0, "Warning: %s file not found in\ncurrent directory or \n%s environment var path or\n%s (the exe directory)",
                  name, "quirmex", file_exe_dir);
    return nullptr;
}

FILE *file_open_known(int n, const char *mode, int warn)
{
    return file_find(file_known_name(n), mode, nullptr, 0, warn);
}

// Opens the file for reading just to prove that it can be, then closes it and reports the path. On
// failure buf becomes empty, unless size is 0.
int file_find_path(const char *name, char *buf, size_t size, int warn)
{
    char full[4096];
    FILE *f = file_find(name, "r", full, sizeof full, warn);
    if (f == nullptr) {
        if (size != 0)
            buf[0] = '\0';
        return -1;
    }
    fclose_tracked(f);
    snprintf(buf, size, "%s", full);
    return 0;
}

int file_known_path(int n, char *buf, size_t size, int warn)
{
    return file_find_path(file_known_name(n), buf, size, warn);
}

/* ---- Support files ------------------------------------------------------ */

/* A name with its directory resolved (links followed) when it exists: two
** spellings of one place compare equal. */
static std::string file_resolved(const std::string &name)
{
    std::string s = name;
    size_t slash = s.rfind('/');
    // A name without a slash lies in "."; a name directly under the root needs "/" itself, since
    // cutting at position 0 would leave an empty directory.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
    std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
    // Only the directory is resolved, so a file not yet written can still be compared. With /work
    // current, "./a.cfg" and "/work/a.cfg" both become "/work/a.cfg". The buffer realpath
    // allocates is freed here.
    char *real = realpath(dir.c_str(), nullptr);
    if (real) {
        std::string r = real;
        free(real);
        return (r == "/" ? r : r + "/") + base;
    }
    // The directory doesn't exist or can't be resolved: settle for the absolute path, or for the
    // name unchanged.
    char full[4096];
    return plat_full_path(name.c_str(), full, sizeof full) == 0 ? std::string(full) : name;
}

// Gathers the names of the support files and the directories they may be found in, then compares
// the target with every pairing. A match needs no existing file: a new file that the search would
// pick up counts too. An empty or null name gives 0.
int file_is_support(const char *name)
{
    if (!name || !name[0])
        return 0;
    // Each call's text is copied into its own string before the next call reuses the shared
    // buffer.
    std::vector<std::string> names = {file_known_name(FILE_CFG), file_known_name(FILE_TOOLBAR),
                                      file_known_name(FILE_DRIVER)};
    const cfg_rec *c = cfg_settings();
    for (const char *n : {c->message_file, c->menu_file, c->plot_file, c->color_file, c->help_file,
                          c->tool_file, c->material_file, c->post_file})
        names.push_back(n);
    /* the libraries of a metric session */
    for (const char *n : {c->tool_file, c->material_file}) {
        std::string s = n;
        // "_mm" goes before the extension: "lib/tool.dat" gives "lib/tool_mm.dat". In
        // "my.dir/tool" the dot precedes the slash and belongs to the directory, so the result is
        // "my.dir/tool_mm".
        size_t slash = s.rfind('/'), dot = s.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            dot = s.size();
        names.push_back(s.substr(0, dot) + "_mm" + s.substr(dot));
    }
    std::vector<std::string> dirs = {"."};
    if (const char *env = plat_getenv("quirmex"))
        dirs.push_back(env);
    if (file_exe_dir[0])
        dirs.push_back(file_exe_dir);
    std::string target = file_resolved(name);
    struct stat ts, ss;
    bool exists = stat(name, &ts) == 0;
    // Equal paths match even when nothing exists there; equal device and inode numbers also catch
    // another link to the same file. ts is read only when the first stat filled it.
    auto same = [&](const std::string &cand) {
        return file_resolved(cand) == target ||
               (exists && stat(cand.c_str(), &ss) == 0 && ss.st_dev == ts.st_dev && ss.st_ino == ts.st_ino);
    };
    for (const std::string &n : names) {
        if (n.empty())
            continue;
        // A name with a directory of its own is compared as it stands, not joined to the search
        // directories.
        if (n.find('/') != std::string::npos) {
            if (same(n))
                return 1;
            continue;
        }
        for (const std::string &d : dirs)
            if (same(file_join(d.c_str(), n.c_str())))
                return 1;
    }
    /* fonts: any of the font type in the fonts' directory or the search's */
    const char *base = strrchr(target.c_str(), '/');
    const char *dot = strrchr(base ? base : target.c_str(), '.');
    if (dot && strcasecmp(dot + 1, file_slots[SLOT_FONT].ext) == 0) {
        std::string dir = target.substr(0, target.rfind('/') + 1);
        if (file_slots[SLOT_FONT].path[0])
            dirs.push_back(file_slots[SLOT_FONT].path);
        for (const std::string &d : dirs) {
            // The "x" is a dummy name that lets file_resolved treat d as the directory part;
            // cutting it off leaves the directory with its trailing slash, the form that dir has.
            std::string r = file_resolved(file_join(d.c_str(), "x"));
            if (r.substr(0, r.size() - 1) == dir)
                return 1;
        }
    }
    return 0;
}

/* ---- Names -------------------------------------------------------------- */

path_slot *path_slot_get(int slot)
{
    return slot >= 0 && slot < SLOT_COUNT ? &file_slots[slot] : nullptr;
}

/* Where the name part of a path begins. */
static const char *file_name_part(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Splits "/a/part.DSN" with ext "dsn" into dir "/a/" and name "part"; case is ignored and any
// other extension stays in the name. dir and name may each be null, else they need 260 bytes.
// Returns name when given, otherwise a pointer into path where the bare name ends, here at ".DSN".
const char *path_split(const char *path, const char *ext, char *dir, char *name)
{
    const char *base = file_name_part(path);
    if (dir != nullptr)
        snprintf(dir, 260, "%.*s", (int)(base - path), path);
    const char *end = base + strlen(base);
    const char *dot = strrchr(base, '.');
    if (ext != nullptr && dot != nullptr && strcasecmp(dot + 1, ext) == 0)
        end = dot;
    if (name != nullptr) {
        snprintf(name, 260, "%.*s", (int)(end - base), base);
        return name;
    }
    return end;
}

// Without force an existing extension is kept; with it, "part.txt" and "dsn" give "part.dsn". src
// is copied before dst is written, so both may be the same buffer.
void path_set_ext(char *dst, size_t size, const char *src, const char *ext, int force)
{
    if (size == 0)
        return;
    std::string s = src;
    size_t base = s.rfind('/');
    size_t dot = s.rfind('.');
    bool has_ext = dot != std::string::npos && (base == std::string::npos || dot > base);
    if (has_ext && !force) {
        snprintf(dst, size, "%s", s.c_str());
        return;
    }
    if (has_ext)
        s.erase(dot);
    s += '.';
    s += ext;
    snprintf(dst, size, "%s", s.c_str());
}

// Keeps the trailing slash: "/d/part.dsn" becomes "/d/". A path without a slash becomes empty.
void path_slot_dir_only(int slot)
{
    path_slot *ps = path_slot_get(slot);
    if (ps != nullptr)
        *(char *)file_name_part(ps->path) = '\0';
}

// Puts base in the directory of the slot's last path and adds the slot's extension, unless base
// already has one.
void file_type_name(char *buf, size_t size, const char *base, int slot)
{
    path_slot *ps = path_slot_get(slot);
    std::string s = ps ? std::string((const char *)ps->path, file_name_part(ps->path)) : std::string();
    s += base;
    path_set_ext(buf, size, s.c_str(), ps ? ps->ext : "", 0);
}

/* ---- Dialogs ------------------------------------------------------------ */

/* Default extension of a dialog: the pattern of the slot's current filter,
** after its dot, up to a ';'. The message's last character separates the
** description and pattern texts. */
static std::string file_dlg_ext(const char *filter, uint32_t index)
{
    size_t n = strlen(filter);
    if (n == 0 || index == 0)
        return {};
    char sep = filter[n - 1];
    std::string f(filter, n);
    size_t pos = 0;
    for (uint32_t field = 0; pos < n; field++) {
        size_t end = f.find(sep, pos);
        if (end == std::string::npos)
            end = n;
        // Fields count from 0 and alternate description and pattern, so filter 1 has its pattern
        // in field 1 and filter 2 in field 3.
        if (field == 2 * index - 1) {
            std::string pat = f.substr(pos, end - pos);
            size_t dot = pat.find('.');
            if (dot == std::string::npos)
                return {};
            // For "*.dsn;*.cdl" the dot is at 1 and the semicolon at 5, so three characters,
            // "dsn", are taken. With no semicolon the count is huge and substr stops at the end. A
            // wildcard such as the "*" of "*.*" is no extension to append.
            std::string ext = pat.substr(dot + 1, pat.find(';', dot) - dot - 1);
            return ext.find_first_of("*?") == std::string::npos ? ext : std::string();
        }
        pos = end + 1;
    }
    return {};
}

// name is both the starting path and the result. Returns 0 when chosen, 1 when cancelled or when
// the slot or size is unusable, leaving name as it was, and 2 when the choice doesn't fit, with
// name emptied.
static int file_dlg(int slot, char *name, size_t size, int save)
{
    path_slot *ps = path_slot_get(slot);
    if (ps == nullptr || size == 0)
        return 1;
    std::string work = strlen(name) < 260 ? name : "";
    const char *filter = file_filter_msg[slot] ? msg_get(file_filter_msg[slot]) : "";
    std::string ext = file_dlg_ext(filter, ps->filter);
    // A relative start is made absolute against the current directory; if that can't be read it
    // stays relative.
    if (!work.empty() && work[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr)
            work = file_join(cwd, work.c_str());
    }
    char chosen[4096] = "";    /* room to see that a name is too long */
    plat_file_req req{};
    req.save = save;
    req.title = "";
    req.filter = filter;
    req.initial = work.c_str();
    req.out = chosen;
    req.size = sizeof chosen;
    std::string full;
    for (;;) {
        if (plat_file_dialog(&req) != 1)
            return 1;
        full = chosen;
        // The extension must be added before the support test, which has to judge the name that
        // will really be written.
        if (!ext.empty() && strchr(file_name_part(chosen), '.') == nullptr)
            full += "." + ext;
        /* whatever dialog chose it: an output never replaces the program's own files */
        if (!save || !file_is_support(full.c_str()))
            break;
        msg_error(0, FILE_MSG_SUPPORT, full.c_str());
        req.initial = work.c_str();
    }
    if (full.size() >= size) {
        name[0] = '\0';
        return 2;
    }
    strcpy(name, full.c_str());
    return 0;
}

int file_dlg_save(int slot, char *name, size_t size) { return file_dlg(slot, name, size, 1); }
int file_dlg_open(int slot, char *name, size_t size) { return file_dlg(slot, name, size, 0); }

// Edits the slot's path directly. After a name that is too long it reports and asks again, now
// from an empty path since file_dlg cleared it. A cancel gives -1.
int file_dlg_ask(int slot, int save)
{
    path_slot *ps = path_slot_get(slot);
    if (ps == nullptr)
        return -1;
    int r;
    while ((r = file_dlg(slot, ps->path, sizeof ps->path, save)) == 2)
        msg_error(0, 927);
    return r == 0 ? 0 : -1;
}

/* ---- Window title and placement ----------------------------------------- */

int title_get(char *buf, size_t size) { return plat_window_title_get(buf, size) == 0 ? 0 : -1; }
int title_set(const char *text) { return plat_window_title_set(text); }

// Turns inclusive corners into origin and size: x0 10 and x1 109 give a width of 100. A window
// with a negative origin is refused and rect stays untouched.
int wnd_get_rect(int32_t rect[4])
{
    plat_rect r;
    if (plat_window_rect(&r) != 0 || r.x0 < 0 || r.y0 < 0)
        return -1;
    rect[0] = r.x0;
    rect[1] = r.y0;
    rect[2] = r.x1 - r.x0 + 1;
    rect[3] = r.y1 - r.y0 + 1;
    return 0;
}

// Records the placement only in the restored state, so minimizing or maximizing doesn't overwrite
// the last normal one. The 0 returned says nothing about whether it was recorded.
int winpos_remember(event *)
{
    int32_t r[4];
    if (plat_window_state() != PLAT_SIZE_RESTORED || wnd_get_rect(r) != 0)
        return 0;
    memcpy(file_winpos, r, sizeof r);
    file_winpos_set = true;
    return 0;
}

// Writes nothing when no placement was recorded in this run.
int winpos_save()
{
    if (!file_winpos_set)
        return 0;
    char line[119];
    snprintf(line, sizeof line, "WinPos\t%d %d %d %d\n", file_winpos[0], file_winpos[1],
             file_winpos[2], file_winpos[3]);
    cfg_put_line(line, 0, 0);
    return 0;
}

/* ---- Log ---------------------------------------------------------------- */

/* Built on every call: the directory follows the configuration file found. */
const char *log_path()
{
    char dir[4096];
    cfg_dir(dir, sizeof dir);
    file_log = dir;
    file_log += "quirmex.log";
    return file_log.c_str();
}

FILE *log_open(const char *mode) { return fopen_tracked(log_path(), mode); }

// Opens, appends and closes on each call, so an entry is handed to the system before the call
// returns. If the log can't be opened the message is dropped silently.
void log_printf(const char *fmt, ...)
{
    FILE *f = log_open("a");
    if (f == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    char stamp[64];
    // Without a time text a bare line end takes its place, so the next entry still starts on a new
    // line.
    if (plat_local_time_text(stamp, sizeof stamp) != 0)
        snprintf(stamp, sizeof stamp, "\n");
    fprintf(f, ":%s", stamp);
    fclose_tracked(f);
}
