/*
** pst.cpp -- post tasks. The section of the current machine type is
** compiled anew each time the menu is chosen, so edits of the task file take
** effect at once. Programs are started without a shell: a command string is
** split into words first and the motion file's name is put into each word,
** so a name is always one argument, whatever characters it holds.
*/
#include "toolpath/pst.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"

// Reads a machine's section of a task file, turns it into a small byte program and runs its tasks
// from a menu. pst_menu is the way in: pst_compile finds the section through pst_find_section,
// reads it with pst_token and fills a pst_program with opcodes, tagged strings and a start offset
// per task. For a chosen task, pst_run asks for the motion file if needed and hands the offset to
// pst_exec, which carries out one line after another until a zero byte or a failure. The scanner's
// line number and file name are shared statics, so only one task file can be read at a time.
enum {
    PST_MENU_N = 37, PST_MSG_MISSING = 265, PST_MSG_FULL = 266, PST_MSG_SYNTAX = 267,
    PST_MSG_WAIT = 268, PST_MSG_NO_SECTION = 759, PST_MSG_PROMPT = 1076,
    PST_MSG_TOO_LONG = 1600, PST_MSG_EXIT = 1601, PST_MSG_SIGNAL = 1602, PST_MSG_QUOTE = 1603,
    PST_MSG_DONE = 2080, PST_MSG_STOPPED = 2081, PST_MSG_EXIT_WHY = 4540, PST_MSG_NO_WIRE_POST = 4793,
};

// The order is part of the code format: pst_token returns PST_APPEND plus the index, and
// pst_stopped turns an opcode back into its word the same way. A new word needs its place here, in
// the token values and in the count of 14 in pst_token's loop.
static const char *const pst_keywords[] = {
    "append", "begin", "cd", "command", "copy", "del", "end", "menu",
    "ren", "set", "status", "task", "text", "wait",
};
// Indexed by nc_cut_menu_index(), so the order must follow that menu. pst_compile falls back to
// entry 3 for an index outside 0 to 5, and pst_menu relies on wire_edm being entry 0.
static const char *const pst_machines[] = {
    "wire_edm", "lathe", "2_Axis", "3_Axis", "4_Axis", "5_Axis",
};

// Counted up by pst_token alone. Whoever starts a file or seeks back in it must set this too, or
// messages name the wrong line.
static int  pst_lineno = 1;
static char pst_fname[4096];

int pst_line() { return pst_lineno; }

// Takes c as fgetc gave it, either EOF or an unsigned char value, which is the range isalnum
// accepts. Going through a plain char first could make bytes above 127 negative.
static int pst_is_word_char(int c) { return std::isalnum(c) || c == '_'; }

// Reads the next token and returns its kind; buf gets the text and must hold PST_TOKEN_MAX + 1
// bytes. A character that starts neither a string nor a word is returned as its own code. Blanks
// and # comments are skipped, with their newlines counted. An overlong token is still read to its
// end, so that the next call starts at a token border, but it yields PST_TOO_LONG with the text
// cut.
int pst_token(FILE *f, char *buf)
{
    buf[0] = 0;
    int c;
    for (;;) {
        c = std::fgetc(f);
        if (c == EOF)
            return PST_EOF;
        if (c == '\n') {
            pst_lineno++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            continue;
        if (c == '#') {
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            if (c == EOF)
                return PST_EOF;
            pst_lineno++;
            continue;
        }
        break;
    }
    if (c == '"') {
        int n = 0, too_long = 0;
        for (;;) {
            c = std::fgetc(f);
            if (c == EOF || c == '\n')
                return PST_EOF;          /* an open string ends the file */
            if (c == '"')
                break;
            if (n < PST_TOKEN_MAX)
                buf[n++] = (char)c;
            else
                too_long = 1;
        }
        buf[n] = 0;
        return too_long ? PST_TOO_LONG : PST_STRING;
    }
    if (pst_is_word_char(c)) {
        int n = 0, too_long = 0, digits = 1;
        int first = c;
        while (c != EOF && pst_is_word_char(c)) {
            if (!std::isdigit(c))
                digits = 0;
            if (n < PST_TOKEN_MAX)
                buf[n++] = (char)c;
            else
                too_long = 1;
            c = std::fgetc(f);
        }
        // The character that ended the word belongs to the next token. Were it dropped, a newline
        // would go uncounted and an opening quote or # would be lost.
        if (c != EOF)
            std::ungetc(c, f);
        buf[n] = 0;
        if (too_long)
            return PST_TOO_LONG;
        // A word that starts with a digit skips the keyword search: 12 is a number, while 2_Axis
        // is a plain word, as the machine names need.
        if (std::isdigit(first))
            return digits ? PST_NUMBER : PST_WORD;
        for (int k = 0; k < 14; k++)
            if (std::strcmp(buf, pst_keywords[k]) == 0)
                return PST_APPEND + k;
        return PST_WORD;
    }
    buf[0] = (char)c;
    buf[1] = 0;
    return c;
}

static void pst_syntax() { msg_error(0, PST_MSG_SYNTAX, pst_fname, pst_lineno); }

// Leaves f just behind the machine name and returns 0, so the caller can read the section's body
// straight on; offset gets the same position, or -1 when there is no such section. Machine names
// match without regard to case, but the word begin must be lower case, since pst_token compares
// keywords exactly.
int pst_find_section(long *offset, FILE *f, const char *begin, const char *machine)
{
    char buf[PST_TOKEN_MAX + 1];
    int t;
    while ((t = pst_token(f, buf)) != PST_EOF) {
        if (t != PST_BEGIN || std::strcmp(begin, "begin") != 0)
            continue;
        t = pst_token(f, buf);
        if (t != PST_WORD) {
            // A begin without a name is reported, yet the search goes on, so a broken section does
            // not hide a good one further down.
            pst_syntax();
            if (t == PST_EOF)
                break;
            continue;
        }
        if (strcasecmp(buf, machine) == 0) {
            *offset = std::ftell(f);
            return 0;
        }
    }
    *offset = -1;
    return -1;
}

/* ---- compiling ---------------------------------------------------------- */

struct pst_writer {
    // The program being filled, owned by the caller of pst_compile.
    pst_program *p;
    // The next free byte in p->code. Offsets stored for tasks and status texts are taken from it
    // before the byte they point at is written.
    uint32_t     at;
};

/* Every write must end before the last byte of the code area. */
static int pst_put(pst_writer *w, const void *bytes, uint32_t n)
{
    // Refusing at + n equal to PST_CODE keeps the last byte at the zero that pst_compile's memset
    // put there, so the code area always ends in a terminator.
    if (w->at + n >= PST_CODE) {
        msg_error(0, PST_MSG_FULL, pst_fname, pst_lineno);
        return -1;
    }
    std::memcpy(w->p->code + w->at, bytes, n);
    w->at += n;
    return 0;
}

static int pst_put_byte(pst_writer *w, int b)
{
    uint8_t c = (uint8_t)b;
    return pst_put(w, &c, 1);
}

// Stores a tag byte, the text and its zero, which is the layout pst_operand reads back: "dir"
// takes 5 bytes. The size is tested for the whole record before the first byte goes in, so a full
// program holds no half string.
static int pst_put_string(pst_writer *w, const char *s)
{
    uint32_t n = (uint32_t)std::strlen(s);
    if (w->at + n + 2 >= PST_CODE) {
        msg_error(0, PST_MSG_FULL, pst_fname, pst_lineno);
        return -1;
    }
    w->p->code[w->at++] = PST_STRING;
    std::memcpy(w->p->code + w->at, s, n + 1);
    w->at += n + 1;
    return 0;
}

// Returns the open task file, which the caller must close, or null after a message. An absolute
// name, or one that exists from the current directory, is opened as it stands; another one goes
// through file_find, and pst_fname then takes the path found so that later messages name the real
// file.
static FILE *pst_open_file()
{
    cfg_rec *c = cfg_settings();
    const char *name = c && c->post_file[0] ? c->post_file : "quirmex.pst";
    std::snprintf(pst_fname, sizeof pst_fname, "%s", name);
    struct stat st;
    FILE *f = nullptr;
    if (name[0] == '/' || stat(name, &st) == 0) {
        // Tested before fopen because opening a FIFO for reading would block until something
        // writes to it.
        if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
            msg_is_device(name);
            return nullptr;
        }
        f = std::fopen(name, "r");
    } else {
        char full[4096];
        f = file_find(name, "r", full, sizeof full, 0);
        if (f)
            std::snprintf(pst_fname, sizeof pst_fname, "%s", full);
    }
    if (!f) {
        msg_error(0, PST_MSG_MISSING, name);
        return nullptr;
    }
    // Tested again on the open file: this covers a file that came from file_find, and a name that
    // changed between the stat and the open.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        msg_is_device(name);
        return nullptr;
    }
    return f;
}

// Returns 1 with p filled, or 0 after a message. Besides filling p it sets the menu items' texts
// as it meets them, so a failure halfway can leave some of them already changed.
int pst_compile(pst_program *p)
{
    FILE *f = pst_open_file();
    if (!f)
        return 0;
    pst_lineno = 1;
    std::memset(p, 0, sizeof *p);
    // Offset 0 is a real place in the code, so the memset alone could not mark a task as absent.
    for (int i = 0; i < PST_TASKS; i++)
        p->code_off[i] = p->status_off[i] = PST_NONE;
    int type = nc_cut_menu_index();
    const char *machine = type >= 0 && type < 6 ? pst_machines[type] : pst_machines[3];
    long off;
    if (pst_find_section(&off, f, "begin", machine) != 0) {
        std::fclose(f);
        msg_error(0, PST_MSG_NO_SECTION, machine, pst_fname);
        return 0;
    }
    pst_writer w = {p, 0};
    int task = -1;
    char buf[PST_TOKEN_MAX + 1];
    int ok = 0;
    for (;;) {
        int t = pst_token(f, buf);
        if (t == PST_EOF || t == PST_END) {
            // An end of file closes the section just as the word end does. The final zero has to
            // fit as well, or the compile fails.
            ok = pst_put_byte(&w, 0) == 0;
            break;
        }
        if (t == PST_APPEND || t == PST_CD || t == PST_COMMAND || t == PST_COPY || t == PST_DEL
            || t == PST_REN || t == PST_SET || t == PST_STATUS || t == PST_TASK) {
            if (pst_put_byte(&w, t) != 0)
                break;
            /* the operand is checked when it comes: it must be a string */
            long at = std::ftell(f);
            // The look ahead may cross newlines, so the line number is kept along with the file
            // position. Both are put back and the string is then read a second time by the loop,
            // which writes it through the PST_STRING branch.
            int line = pst_lineno;
            int n = pst_token(f, buf);
            if (n != PST_STRING) {
                pst_syntax();
                break;
            }
            std::fseek(f, at, SEEK_SET);
            pst_lineno = line;
            // The opcode is already written, so w.at is where the string's tag will go. With the
            // opcode at 10, status_off becomes 11 and the text starts at 12, which is why pst_run
            // reads at so + 1. A later status line in the same task takes the place of an earlier
            // one here.
            if (t == PST_STATUS && task >= 0)
                p->status_off[task] = w.at;
        } else if (t == PST_TEXT || t == PST_WAIT) {
            if (pst_put_byte(&w, t) != 0)
                break;
        } else if (t == PST_BEGIN) {
            // A begin inside the section only has its name skipped and writes nothing, so without
            // an end before it the compile runs on into the section that follows.
            if (pst_token(f, buf) != PST_WORD) {
                pst_syntax();
                break;
            }
        } else if (t == PST_MENU) {
            // The zero ends the task before this one; without it pst_exec would run on from one
            // task into the next.
            if (pst_put_byte(&w, 0) != 0)
                break;
            int n = pst_token(f, buf);
            long v = n == PST_NUMBER ? std::strtol(buf, nullptr, 10) : 0;
            // Numbers in the file count from 1 and the arrays from 0, so menu 3 fills entry 2. A
            // digit string too large for long is clamped by strtol and so fails the upper bound.
            if (n != PST_NUMBER || v < 1 || v > PST_TASKS || pst_token(f, buf) != PST_STRING) {
                pst_syntax();
                break;
            }
            task = (int)v - 1;
            char item[12];             /* menu items show 11 characters */
            size_t len = strnlen(buf, 11);
            std::memcpy(item, buf, len);
            item[len] = 0;
            menu_set_text(task, item);
            p->code_off[task] = w.at;
        } else if (t == PST_STRING) {
            // Only the first % is looked at. A placeholder behind some other % leaves the flag
            // unset, and pst_expand_str then asks for the file when it gets there.
            const char *pc = std::strchr(buf, '%');
            if (task >= 0 && pc && (pc[1] == 'p' || pc[1] == 'n' || pc[1] == 'N'))
                p->needs_file[task] = 1;
            if (pst_put_string(&w, buf) != 0)
                break;
        } else if (t == PST_NUMBER) {
            long v = std::strtol(buf, nullptr, 10);
            // The operand has a single byte in the code, so 255 is the largest value that
            // survives.
            if (v > 255) {
                pst_syntax();
                break;
            }
            uint8_t b[2] = {PST_NUMBER, (uint8_t)v};
            if (pst_put(&w, b, 2) != 0)
                break;
        } else {
            pst_syntax();
            break;
        }
    }
    std::fclose(f);
    return ok ? 1 : 0;
}

/* ---- running ------------------------------------------------------------ */

/* The motion file's parts: the directory through its last slash, the name,
** and the name cut at its last dot. */
static void pst_name_parts(std::string *dir, std::string *name, std::string *stem)
{
    // With /jobs/part.v2.nc the parts are /jobs/, part.v2.nc and part.v2. A path without a slash
    // gives an empty directory, and without a slot all three are empty. The dot is sought in the
    // name alone, so one in a directory does not cut anything.
    path_slot *ps = path_slot_get(SLOT_INC);
    std::string full = ps ? ps->path : "";
    size_t slash = full.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    *dir = full.substr(0, base);
    *name = full.substr(base);
    size_t dot = name->rfind('.');
    *stem = dot == std::string::npos ? *name : name->substr(0, dot);
}

// Puts the motion file's directory for %p, its name for %n and its stem for %N; other % signs are
// copied as they are. With /jobs/part.nc, "%p%N.out" becomes /jobs/part.out. Returns 1 when done,
// 0 when the user cancelled the file question and -1 after a message when the result is too long,
// so callers must test for 1 and not for nonzero.
static int pst_expand_str(std::string *out, const char *in, int *asked)
{
    out->clear();
    for (const char *s = in; *s; s++) {
        if (s[0] == '%' && (s[1] == 'p' || s[1] == 'n' || s[1] == 'N')) {
            // The flag belongs to the caller and lasts for a whole task, so one answer serves
            // every placeholder in it.
            if (!*asked) {
                if (file_dlg_ask(SLOT_INC, 0) != 0)
                    return 0;
                *asked = 1;
            }
            std::string dir, name, stem;
            pst_name_parts(&dir, &name, &stem);
            *out += s[1] == 'p' ? dir : s[1] == 'n' ? name : stem;
            s++;
        } else {
            *out += *s;
        }
    }
    if (out->size() >= PATH_MAX) {
        msg_error(0, PST_MSG_TOO_LONG, PATH_MAX - 1);
        return -1;
    }
    return 1;
}

// The same expansion into a fixed buffer, with the same results. A buffer of 8 takes at most 7
// characters, and out is left untouched unless 1 is returned.
int pst_expand(char *out, size_t size, const char *in, int *asked)
{
    std::string s;
    int r = pst_expand_str(&s, in, asked);
    if (r != 1)
        return r;
    if (s.size() >= size) {
        msg_error(0, PST_MSG_TOO_LONG, (int)size - 1);
        return -1;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 1;
}

// A target that exists must be a regular file with write permission. The test matters for
// pst_rename above all: a POSIX rename needs rights on the directory and not on the file it
// replaces, so a read-only target would otherwise be lost.
static int pst_writable_or_absent(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 1;
    return access(path, W_OK) == 0 && S_ISREG(st.st_mode);
}

// Returns 0 or -1 and shows no message; pst_exec reports the failure through pst_stopped. The
// source must be a regular file, which is checked on the open descriptor. The buffer is static, so
// two copies must not run at once.
int pst_copy_file(const char *src, const char *dst, int append)
{
    if (!pst_writable_or_absent(dst))
        return -1;
    int in = plat_open(src, O_RDONLY, 0);
    if (in < 0)
        return -1;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(in);
        return -1;
    }
    static uint8_t buf[16384];
    if (!append) {
        /* the copy replaces the target whole or not at all */
        plat_afile out;
        if (plat_afile_open(&out, dst) != 0) {
            plat_close(in);
            return -1;
        }
        int64_t n;
        while ((n = plat_read(in, buf, sizeof buf)) > 0)
            if (plat_afile_write(&out, buf, (size_t)n) != 0)
                break;
        plat_close(in);
        // n is 0 only when the source was read to its end. A read error leaves it negative and a
        // failed write breaks out with it still positive, so one test catches both.
        if (n != 0) {
            plat_afile_abort(&out);
            return -1;
        }
        return plat_afile_commit(&out) == 0 ? 0 : -1;
    }
    struct stat dst_st;
    // Must be found out before the open below, whose O_CREAT would make the target exist. The
    // cleanup needs it to choose between cutting the file back and removing it.
    int existed = stat(dst, &dst_st) == 0;
    if (existed && dst_st.st_ino == st.st_ino && dst_st.st_dev == st.st_dev) {
        plat_close(in);        /* appending a file to itself never ends */
        return -1;
    }
    int out = plat_open(dst, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0) {
        plat_close(in);
        return -1;
    }
    // The length before the first write, to which a failed append is cut back.
    off_t old_size = lseek(out, 0, SEEK_END);
    int64_t n;
    int r = 0;
    while ((n = plat_read(in, buf, sizeof buf)) > 0)
        if (plat_write(out, buf, (size_t)n) != 0) {
            r = -1;
            break;
        }
    if (n < 0)
        r = -1;
    // A failed flush to disk counts as a failed append, while the old length is still at hand to
    // undo it.
    if (r == 0 && plat_fsync(out) != 0)
        r = -1;
    if (r != 0) {
        /* a failed append leaves the target as it was */
        if (existed)
            (void)plat_ftruncate(out, (uint64_t)old_size);
        plat_close(out);
        if (!existed)
            plat_unlink(dst);
        plat_close(in);
        return -1;
    }
    plat_close(in);
    return plat_close(out) == 0 ? 0 : -1;
}

int pst_rename(const char *from, const char *to)
{
    if (!pst_writable_or_absent(to))
        return -1;
    return plat_rename(from, to) == 0 ? 0 : -1;
}

/* The string operand at pc, or null when the next byte is not a string. */
static const char *pst_operand(const pst_program *p, uint32_t *pc)
{
    // On success pc moves past the tag, the text and its zero: for "dir" with its tag at 10 it
    // goes to 15. On null it stays put, so the caller can go on and read that byte as the next
    // opcode.
    if (*pc >= PST_CODE || p->code[*pc] != PST_STRING)
        return nullptr;
    const char *s = (const char *)p->code + *pc + 1;
    size_t n = strnlen(s, PST_CODE - *pc - 1);
    if (*pc + 1 + n >= PST_CODE)
        return nullptr;
    *pc += (uint32_t)n + 2;
    return s;
}

/* What a program waited for says on its error output goes to a file as
** well as to ours, so that a failure can be shown with its reason: the
** last line it wrote, without the program's own name in front. */
struct pst_errout {
    // Null means that nothing is being captured, which pst_errout_end takes as its sign to do
    // nothing.
    FILE *file = nullptr;
    // A duplicate of the real error output, held so that descriptor 2 can be put back.
    int   saved = -1;
};

// Points descriptor 2 at a temporary file, which a started program inherits. The flush comes first
// so that our own buffered text still goes to the old place. If a step fails, error output stays
// as it was and the program merely runs without a captured reason.
static void pst_errout_begin(pst_errout *e)
{
    std::fflush(stderr);
    e->file = std::tmpfile();
    if (!e->file)
        return;
    e->saved = dup(2);
    if (e->saved < 0 || dup2(fileno(e->file), 2) < 0) {
        if (e->saved >= 0)
            close(e->saved);
        e->saved = -1;
        std::fclose(e->file);
        e->file = nullptr;
    }
}

// Puts descriptor 2 back, repeats the captured text there and returns its last line. For
// /usr/bin/post that wrote "post: cannot open x" the result is "cannot open x". The text is
// written out before it is trimmed, so the repeat is complete.
static std::string pst_errout_end(pst_errout *e, const std::string &prog)
{
    if (!e->file)
        return {};
    std::fflush(stderr);
    dup2(e->saved, 2);
    close(e->saved);
    std::string text;
    char buf[4096];
    size_t n;
    std::rewind(e->file);
    while ((n = std::fread(buf, 1, sizeof buf, e->file)) > 0)
        text.append(buf, n);
    std::fclose(e->file);
    e->file = nullptr;
    if (!text.empty())
        (void)!write(2, text.data(), text.size());
    // Without this a final newline would make the last line an empty one.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t at = text.find_last_of('\n');
    std::string last = at == std::string::npos ? text : text.substr(at + 1);
    size_t slash = prog.find_last_of('/');
    std::string name = (slash == std::string::npos ? prog : prog.substr(slash + 1)) + ": ";
    if (last.compare(0, name.size(), name) == 0)
        last.erase(0, name.size());
    // Control characters become blanks because the line goes into a one-line message.
    for (char &c : last)
        if ((unsigned char)c < 32 || c == 127)
            c = ' ';
    return last;
}

/* A program line: split into words first, then the placeholders put into
** each word, so that a name stays one argument. 1 to go on, 0 to end. */
static int pst_start(const char *line, int wait, int *asked)
{
    std::vector<std::string> words, argv;
    // A line of blanks alone yields no words and is refused here too, so argv[0] exists further
    // down.
    if (plat_split_words(line, &words) != 0 || words.empty()) {
        msg_error(0, PST_MSG_QUOTE, line);
        return 0;
    }
    for (const std::string &w : words) {
        std::string e;
        if (pst_expand_str(&e, w.c_str(), asked) != 1)
            return 0;
        argv.push_back(e);
    }
    pst_errout err;
    // Only a program waited for is captured: one left running could still be writing when the file
    // is read. pst_errout_end is called either way and returns an empty string if nothing was
    // begun.
    if (wait)
        pst_errout_begin(&err);
    int r = run_external_argv(wait ? 0 : 1, argv);
    std::string why = pst_errout_end(&err, argv[0]);
    evt_drain();
    if (r < 0)
        return 0;      /* could not start: what follows would use its missing output */
    if (!wait || r == 0)
        return 1;
    // Results from PLAT_RUN_SIGNAL up carry a signal number on top of that base, so this test has
    // to come before those that show r as an exit code.
    if (r >= PLAT_RUN_SIGNAL)
        msg_error(0, PST_MSG_SIGNAL, argv[0].c_str(), r - PLAT_RUN_SIGNAL);
    else if (!why.empty())
        msg_error(0, PST_MSG_EXIT_WHY, argv[0].c_str(), r, why.c_str());
    else
        msg_error(0, PST_MSG_EXIT, argv[0].c_str(), r);
    return 0;
}

/* A line of the task that failed without a word of its own. */
static int pst_stopped(int op)
{
    // Returns 0 so that pst_exec can report and end the task in one return.
    const char *what = op >= PST_APPEND && op <= PST_WAIT ? pst_keywords[op - PST_APPEND]
                     : op == PST_NUMBER                   ? "number"
                                                          : "word";
    msg_error(0, PST_MSG_STOPPED, what);
    return 0;
}

/* 1 when the task ran to its end, 0 when a line ended it (with its
** message, or the user's cancel of the file question). */
static int pst_exec(pst_program *p, uint32_t pc, int *asked)
{
    std::string a, b;
    for (;;) {
        if (pc >= PST_CODE)
            return 1;
        int op = p->code[pc++];
        if (op == 0)
            return 1;
        // A string right behind an opcode is taken here for every kind of line, also for those
        // that make no use of it, such as text and wait.
        const char *s = pst_operand(p, &pc);
        switch (op) {
        case PST_APPEND: {
            std::vector<std::string> names;
            // append takes as many strings as follow it. Two names add the first to the second;
            // with more, the last is the target, so a, b, c writes a over c and then adds b.
            for (const char *t = s; t; t = pst_operand(p, &pc)) {
                if (pst_expand_str(&a, t, asked) != 1)
                    return 0;
                names.push_back(a);
            }
            if (names.size() < 2)
                return pst_stopped(op);
            if (names.size() == 2) {
                if (pst_copy_file(names[0].c_str(), names[1].c_str(), 1) != 0)
                    return pst_stopped(op);
                break;
            }
            const std::string &z = names.back();
            if (pst_copy_file(names[0].c_str(), z.c_str(), 0) != 0)
                return pst_stopped(op);
            // The last name is the target itself, so the comparison ends the loop there at the
            // latest, and sooner if an earlier name equals it.
            for (size_t i = 1; i < names.size() && names[i] != z; i++)
                if (pst_copy_file(names[i].c_str(), z.c_str(), 1) != 0)
                    return pst_stopped(op);
            break;
        }
        case PST_CD:
            if (!s)
                return pst_stopped(op);
            if (pst_expand_str(&a, s, asked) != 1)
                return 0;
            // This moves the whole process and nothing here moves it back, so relative names in
            // later lines and later tasks start from the new directory.
            if (chdir(a.c_str()) != 0)
                return pst_stopped(op);
            break;
        case PST_COMMAND:
        case PST_TASK:
            if (!s)
                return pst_stopped(op);
            // Both start a program, but only command waits for it, so only command can end the
            // task on a bad exit code.
            if (!pst_start(s, op == PST_COMMAND, asked))
                return 0;
            break;
        case PST_COPY:
        case PST_REN: {
            const char *t = s ? pst_operand(p, &pc) : nullptr;
            if (!t)
                return pst_stopped(op);
            // s and t point into the code while the results go to separate strings, since both
            // names are needed at once.
            if (pst_expand_str(&a, s, asked) != 1 || pst_expand_str(&b, t, asked) != 1)
                return 0;
            int r = op == PST_COPY ? pst_copy_file(a.c_str(), b.c_str(), 0)
                                   : pst_rename(a.c_str(), b.c_str());
            if (r != 0)
                return pst_stopped(op);
            break;
        }
        case PST_DEL:
            if (!s)
                return pst_stopped(op);
            if (pst_expand_str(&a, s, asked) != 1)
                return 0;
            (void)plat_unlink(a.c_str());
            break;
        case PST_SET: {
            // The first = divides name and value, so A=b=c sets A to b=c. The value is taken as
            // written, without placeholders, and stays in the environment after the task.
            const char *eq = s ? std::strchr(s, '=') : nullptr;
            if (!eq || eq == s)
                return pst_stopped(op);
            std::string name(s, (size_t)(eq - s));
            if (setenv(name.c_str(), eq + 1, 1) != 0)
                return pst_stopped(op);
            break;
        }
        case PST_STATUS:
            if (!s)
                return pst_stopped(op);
            // The text goes in as an argument and not as the format, so a % in it is shown as it
            // is.
            msg_prompt_text("%s", s);
            break;
        case PST_TEXT:
            break;
        case PST_WAIT:
            msg_prompt(PST_MSG_WAIT);
            wait_key_or_click(7);
            break;
        default:
            return pst_stopped(op);
        }
    }
}

/* The status text of the task that ran to its end, for the menu's next
** prompt to say so; null when none did. */
static const char *pst_done;

// Returns 1 in every case; whether the task got to its end shows only in pst_done. A status text
// is what makes a task run: without one, pst_exec is not called.
int pst_run(pst_program *p, int task)
{
    pst_done = nullptr;
    if (task < 0 || task >= PST_TASKS || p->code_off[task] == PST_NONE)
        return 1;
    uint32_t so = p->status_off[task];
    int runs = so < PST_CODE && p->code[so] == PST_STRING;
    if (runs)
        msg_prompt_text("%s", (const char *)p->code + so + 1);
    int asked = 0;
    // Asked before the first line is carried out, so a cancel here leaves no task half done.
    // Setting asked keeps pst_expand_str from putting the question again.
    if (p->needs_file[task]) {
        if (file_dlg_ask(SLOT_INC, 0) != 0) {
            msg_prompt(0);
            return 1;
        }
        asked = 1;
    }
    // Points into p's code and not at a copy, so it may be used only while p is allocated.
    pst_done = runs && pst_exec(p, p->code_off[task], &asked) ? (const char *)p->code + so + 1 : nullptr;
    msg_prompt(0);
    evt_drain();
    return 1;
}

/* Whether a section runs a post: a program other than the sample post's
** listing (the shipped wire section only lists and copies). */
static int pst_runs_a_post(const pst_program *p)
{
    // Walks the whole area, record by record, and does not stop at a zero, because zeros also
    // stand between tasks. Strings and numbers are stepped over in full so that their bytes are
    // not taken for opcodes.
    for (uint32_t i = 0; i < PST_CODE;) {
        uint8_t op = p->code[i];
        if (op == PST_STRING) {
            i += 1 + (uint32_t)strnlen((const char *)p->code + i + 1, PST_CODE - i - 1) + 1;
            continue;
        }
        // The opcode is at i, the string's tag at i + 1 and its text at i + 2; 10 is the length of
        // the prefix compared.
        if ((op == PST_COMMAND || op == PST_TASK) && i + 1 < PST_CODE && p->code[i + 1] == PST_STRING &&
            std::strncmp((const char *)p->code + i + 2, "qxpost -l ", 10) != 0)
            return 1;
        i += op == PST_NUMBER ? 2 : 1;
    }
    return 0;
}

int pst_menu()
{
    pst_program *p = static_cast<pst_program *>(emalloc(sizeof(pst_program)));
    if (!p)
        return 0;
    if (!pst_compile(p)) {
        efree(p);
        return 0;
    }
    // Comes after pst_compile, which has set the item texts by then; the loop restores the saved
    // state before each showing of the menu.
    menu_override_save();
    /* the machine's tasks say so when none of them posts a wire path */
    const int wire_only = nc_cut_menu_index() == 0 && !pst_runs_a_post(p);
    int r;
    pst_done = nullptr;
    for (;;) {
        if (pst_done)
            msg_prompt(PST_MSG_DONE, pst_done);
        else if (wire_only)
            msg_prompt(PST_MSG_NO_WIRE_POST);
        else
            msg_prompt(PST_MSG_PROMPT);
        // Cleared once shown, so the message appears for one prompt only. It also means that the
        // loop is left with pst_done null, and no pointer into p outlives the efree below.
        pst_done = nullptr;
        menu_override_restore();
        r = menu(PST_MENU_N, 0, 0);
        // 31 and 32 both leave, and the difference counts only after p is freed: 31 goes back a
        // menu, 32 escapes. Other values outside the task range simply show the menu again.
        if (r == 31 || r == 32)
            break;
        if (r >= 0 && r < PST_TASKS)
            pst_run(p, r);
    }
    efree(p);
    if (r == 31)
        menu_back();
    else
        menu_escape();
    return 0;
}
