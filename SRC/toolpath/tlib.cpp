/*
** tlib.cpp -- the tool library file and the current tool.
**
** Invariants:
** 1. The file is open only between tlib_load_section and tlib_close; the
**    index lives in the per-command pool meanwhile and never holds more than
**    TLIB_SLOTS slots, headings and padding included.
** 2. Tools are found by their number, never by their slot: a number missing
**    from its section is reported and nothing is applied.
** 3. An entry is applied (tool record and cut-parameter texts) only when it
**    parses with all its fields; a failed parse changes nothing.
** 4. A line longer than 254 characters is skipped whole, never read as two.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "framework/expr.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/rline.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/toolinfo.h"

// Reads tools from a sectioned text library and puts the chosen one in force, as numbers in
// tool_cur and as form texts in cut_params. tlib_load_section opens the file and indexes one
// section; slots can be read and numbers looked up until tlib_close drops both. tlib_select runs
// that whole cycle, finding and test-parsing the entry before applying it. tlib_cur remembers a
// number for each kind, while tlib_last_kind and tlib_last_number say what tool_cur now holds;
// tlib_current_tool reloads when the two disagree. Number 0 stands for a tool that comes from no
// library entry.
tool_rec tool_cur;
char     tool_size_text[16];

// Indexed by tool kind, so the order must agree with the TLIB_ kind values; tlib_select admits 0
// to 5 only.
const char *const tlib_section_names[6] = {"mill", "drill", "lathe", "lathe_drill", "digitize", "wire_edm"};

// One row of the list. An offset of -1 marks a padding row without a file line, and number 0 with
// a real offset marks a heading.
struct tlib_slot {
    int32_t offset;
    int32_t number;
};

static FILE      *tlib_file;
static tlib_slot *tlib_index;
static int        tlib_count;
static int        tlib_cur[6] = {1, 1, 1, 1, 1, 1};
// A value of -1 matches no kind or number in use, so the next tlib_select has to read the library.
static int        tlib_last_kind = -1, tlib_last_number = -1;
static char       tlib_name[4096] = "quirmex.tol";
static char       tlib_used[4096] = "quirmex.tol";     /* the file of the units in force */
// Stays -1 until an entry has been applied; tlib_units_follow converts nothing before then.
static int        tlib_units = -1;                     /* the units of the loaded tool */
constexpr int     TLIB_MSG_NO_MM_LIBRARY = 2064;
// Layout, orientation and lathe tool number for which the angle texts were last written; -1 makes
// the first call write them.
static int        tlib_angle_last[3] = {-1, -1, -1};

void tlib_file_set(const char *name) { std::snprintf(tlib_name, sizeof tlib_name, "%s", name); }

void tlib_forget()
{
    tlib_last_kind = -1;
    tlib_last_number = -1;
}

/* ---- lines ------------------------------------------------------------- */

int tlib_line_get(FILE *f, char *line, int max)
{
    char buf[TLIB_LINE + 2];
    for (;;) {
        if (!read_line(buf, sizeof buf, f))
            return 0;
        size_t n = std::strlen(buf);
        bool ended = n > 0 && buf[n - 1] == '\n';
        // A full buffer without a newline is a cut line, whereas a shorter one without a newline
        // is just the last line of the file and is kept.
        if (!ended && n == sizeof buf - 1) {
            /* cut by the buffer: skip the rest of the line whole */
            do {
                if (!read_line(buf, sizeof buf, f))
                    return 0;
                n = std::strlen(buf);
            } while (n == 0 || buf[n - 1] != '\n');
            continue;
        }
        if (ended)
            buf[--n] = '\0';
        // The length is taken after the newline is removed: 254 characters pass, 255 are skipped.
        if (n > 254)
            continue;
        std::snprintf(line, static_cast<size_t>(max), "%s", buf);
        return 1;
    }
}

static int tlib_getline(char *line, int max) { return tlib_line_get(tlib_file, line, max); }

/* The next entry line of the section: 1, or 0 at "end" or the file end. */
static int tlib_entry_line(char *line, int max)
{
    char buf[TLIB_LINE];
    while (tlib_getline(buf, sizeof buf)) {
        // Must be tested before the first-letter filter below, which drops lines starting with 'e'
        // and would run on into the next section.
        if (std::strncmp(buf, "end", 3) == 0)
            return 0;
        // The first character decides, so an indented entry is ignored, and so are comments and
        // the "version" and "begin" lines.
        char c = buf[0];
        if (c == '\0' || c == ' ' || c == '\t' || c == '#' || c == 'v' || c == 'b' || c == 'e')
            continue;
        std::snprintf(line, static_cast<size_t>(max), "%s", buf);
        return 1;
    }
    return 0;
}

// Gives the name as it stands in inches and puts _mm before the extension in metric:
// "lib/quirmex.tol" becomes "lib/quirmex_mm.tol".
void tlib_units_name(const char *name, char *out, size_t size)
{
    if (!units_is_metric()) {
        std::snprintf(out, size, "%s", name);
        return;
    }
    // The dot is looked for after the last slash only, so a dot in a directory name is not taken
    // for an extension.
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    const char *dot = std::strrchr(base, '.');
    // Without an extension, or with a leading dot only, the suffix goes at the end: "tools"
    // becomes "tools_mm" and ".tol" becomes ".tol_mm".
    if (!dot || dot == base)
        dot = base + std::strlen(base);
    std::snprintf(out, size, "%.*s_mm%s", static_cast<int>(dot - name), name, dot);
}

// Returns an open regular file that the caller must close, or null after reporting. The name tried
// is left in used either way, for later messages.
FILE *tlib_lib_open(const char *name, char *used, size_t size, int msg_missing)
{
    tlib_units_name(name, used, size);
    struct stat st;
    FILE *f = nullptr;
    char full[4096];
    // A name with a slash, or one found in the working directory, is opened directly; any other
    // goes through file_find.
    if (std::strchr(used, '/') || stat(used, &st) == 0) {
        /* a device or a pipe is never opened: reading it could block */
        if (stat(used, &st) == 0 && S_ISREG(st.st_mode))
            f = std::fopen(used, "r");
    } else {
        f = file_find(used, "r", full, sizeof full, 0);
    }
    // Checked again on the open handle, which also covers what file_find returned and a path that
    // changed after the stat.
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f)
            std::fclose(f);
        if (units_is_metric())
            msg_error(0, TLIB_MSG_NO_MM_LIBRARY, used, name);
        else
            msg_error(0, msg_missing, used);
        return nullptr;
    }
    return f;
}

static int tlib_open()
{
    tlib_file = tlib_lib_open(tlib_name, tlib_used, sizeof tlib_used, 476);
    return tlib_file ? 0 : -1;
}

static int tlib_check_version()
{
    char line[TLIB_LINE], word[TLIB_LINE];
    double v = 0.0;
    std::rewind(tlib_file);
    // The first line must read "version 2.02". Comparing doubles exactly works because the text
    // and the constant convert to the same value.
    if (!tlib_getline(line, sizeof line) || std::sscanf(line, "%255s %lf", word, &v) != 2 ||
        std::strcmp(word, "version") != 0 || v != 2.02) {
        msg_error(0, 551, tlib_used);
        return -1;
    }
    return 0;
}

// May be called with nothing open. Clearing the count and the pointers makes the slot functions
// refuse until the next load.
void tlib_close()
{
    if (tlib_index)
        efree(tlib_index);
    tlib_index = nullptr;
    tlib_count = 0;
    if (tlib_file)
        std::fclose(tlib_file);
    tlib_file = nullptr;
}

// Fills tlib_index from the named section and returns the number of entries, headings included but
// padding not; 0 means the section is absent or empty.
static int tlib_build_index(const char *section)
{
    char line[TLIB_LINE];
    std::rewind(tlib_file);
    bool found = false;
    while (tlib_getline(line, sizeof line)) {
        if (line[0] == '#')
            continue;
        if (std::strstr(line, "begin") && std::strstr(line, section)) {
            found = true;
            break;
        }
    }
    int i = 0, entries = 0;
    if (found) {
        for (;;) {
            // Taken before the read, so the offset may point at skipped lines ahead of the entry.
            // tlib_read_slot reads through tlib_entry_line as well, skips the same lines and
            // arrives at the same entry.
            long off = std::ftell(tlib_file);
            if (!tlib_entry_line(line, sizeof line))
                break;
            int num = 0;
            if (std::sscanf(line, "%d", &num) != 1)
                num = 0;
            // A heading starts a new page of 15 rows: with 17 slots filled, slots 17 to 29 become
            // padding and the heading lands in slot 30.
            if (num == 0)
                while (i % 15 != 0 && i < TLIB_SLOTS)
                    tlib_index[i++] = {-1, 0};
            // The padding alone can use up the index, so the limit is tested again before the
            // heading is stored.
            if (i >= TLIB_SLOTS) {
                msg_error(0, 757, tlib_used);
                i = TLIB_SLOTS - 1;
                break;
            }
            tlib_index[i++] = {static_cast<int32_t>(off), num};
            entries++;
            // Reaching the limit is reported and the slot just filled is given up, which leaves
            // TLIB_SLOTS - 1 slots in use.
            if (i == TLIB_SLOTS) {
                msg_error(0, 757, tlib_used);
                i = TLIB_SLOTS - 1;
                break;
            }
        }
        // The last page is filled up to 15 rows as well, except after an overflow, where the count
        // already stands at TLIB_SLOTS - 1.
        if (i % 15 != 0 && i < TLIB_SLOTS - 1)
            while (i % 15 != 0 && i < TLIB_SLOTS)
                tlib_index[i++] = {-1, 0};
    }
    tlib_count = i;
    return entries;
}

// On success the file and the index stay open and the caller must call tlib_close; each failure
// closes them here. A section loaded earlier is dropped first.
int tlib_load_section(int *count, const char *section)
{
    tlib_close();
    if (tlib_open() != 0)
        return -1;
    if (tlib_check_version() != 0) {
        tlib_close();
        return -1;
    }
    tlib_index = static_cast<tlib_slot *>(emalloc(TLIB_SLOTS * sizeof(tlib_slot)));
    if (!tlib_index) {
        tlib_close();
        return -1;
    }
    // A section without entries is treated like a missing one, so a successful load has at least
    // one slot.
    if (tlib_build_index(section) == 0) {
        msg_error(0, 477, section, tlib_used);
        tlib_close();
        return -1;
    }
    if (count)
        *count = tlib_count;
    return 0;
}

int tlib_count_get() { return tlib_count; }

// The outputs are written only on success; a slot out of range or a closed library gives -1.
int tlib_index_get(int slot, int32_t *offset, int32_t *number)
{
    if (!tlib_index || slot < 0 || slot >= tlib_count)
        return -1;
    *offset = tlib_index[slot].offset;
    *number = tlib_index[slot].number;
    return 0;
}

int tlib_read_slot(char *line, int max, int slot)
{
    if (!tlib_index || slot < 0 || slot >= tlib_count)
        return -1;
    // A padding slot is no error: it gives an empty line and success, and callers must test for
    // the empty text.
    if (tlib_index[slot].offset < 0) {
        line[0] = '\0';
        return 0;
    }
    if (std::fseek(tlib_file, tlib_index[slot].offset, SEEK_SET) != 0)
        return -1;
    return tlib_entry_line(line, max) ? 0 : -1;
}

// Takes the number from the entry's line. Padding, headings and failed reads all leave 0, so only
// the return value tells a failure apart.
int tlib_slot_number(int slot, int *number)
{
    char line[TLIB_LINE];
    *number = 0;
    if (tlib_read_slot(line, sizeof line, slot) != 0)
        return -1;
    if (std::sscanf(line, "%d", number) != 1)
        *number = 0;
    return 0;
}

// Slot 0 has to be readable before the search begins. If n is missing, the result is -1 and line
// still holds the text of slot 0, so it must not be used.
int tlib_read_number(int n, char *line, int max)
{
    if (tlib_count < 1 || tlib_read_slot(line, max, 0) != 0)
        return -1;
    for (int i = 0; i < tlib_count; i++)
        if (tlib_index[i].offset >= 0 && tlib_index[i].number == n)
            return tlib_read_slot(line, max, i);
    return -1;
}

/* ---- parsing ----------------------------------------------------------- */

enum { TLIB_MAX_FIELDS = 64 };

// Splits in place by writing a NUL over each comma, so the line is used up and the pointers live
// only as long as it does. Blanks before a field are dropped, those after it stay. An empty line
// yields one empty field.
int tlib_split_fields(char *line, char **f, int max)
{
    int n = 0;
    char *p = line;
    while (n < max) {
        while (*p == ' ' || *p == '\t')
            p++;
        f[n++] = p;
        char *c = std::strchr(p, ',');
        if (!c)
            break;
        *c = '\0';
        p = c + 1;
    }
    return n;
}

// Copies at most 40 characters, so out needs room for 41. With pairs set, a doubled quote stands
// for one: "1/2"" ball" in outer quotes becomes 1/2" ball.
static void tlib_name_copy(char *out, const char *field, bool pairs)
{
    char t[128];
    int k = 0;
    const char *p = field;
    if (*p == '"')
        p++;
    while (*p && k < 40) {
        if (pairs && p[0] == '"' && p[1] == '"') {
            t[k++] = '"';
            p += 2;
            continue;
        }
        t[k++] = *p++;
    }
    t[k] = '\0';
    // The last quote is the closing one, and it is cut off only if the field also began with a
    // quote.
    char *q = std::strrchr(t, '"');
    if (q && field[0] == '"')
        *q = '\0';
    t[40] = '\0';
    std::memcpy(out, t, std::strlen(t) + 1);
}

// Keeps at most width characters and never more than dst can hold with its terminator.
static void tlib_text(char *dst, size_t size, const char *field, size_t width)
{
    size_t w = width < size - 1 ? width : size - 1;
    std::snprintf(dst, w + 1, "%s", field);
}

// Looks at the first character only, so "0.5" counts as 0 and an empty field counts as 1.
static int tlib_flag(const char *f) { return f[0] == '0' ? 0 : 1; }

// Fields are numbered from 1 as in the entry. A missing one reads as empty text and so converts to
// 0, which lets the parsers run through short lines and judge the count at the end.
static const char *tlib_field(char **f, int n, int i) { return i <= n ? f[i - 1] : ""; }

/* "1e999" is no size: the entry is refused and the field read as 0. */
static double tlib_size(const char *text, bool *sane)
{
    double v = std::atof(text);
    // Written as a negated comparison so that a NaN, which fails every comparison, is refused too.
    if (!(std::fabs(v) <= EXPR_SIZE_MAX)) {
        *sane = false;
        v = 0.0;
    }
    return v;
}

// A path over 80 characters is dropped whole, since a shortened one would name some other file.
static void tlib_shape_file(tool_shape *s, const char *text)
{
    if (std::strlen(text) > 80)
        s->file[0] = '\0';
    else
        std::snprintf(s->file, sizeof s->file, "%s", text);
}

static void tlib_size_text(const tool_rec *t)
{
    double m = t->radius > t->dim4 ? t->radius : t->dim4;
    std::snprintf(tool_size_text, 16, "%g", m);
}

// Uses up line and overwrites *t even when it fails. With apply set, the texts in cut_params are
// also written before the result is known, so tlib_apply_entry does a trial run on a copy first.
int tlib_parse_tool(char *line, tool_rec *t, int kind, int apply)
{
    char *f[TLIB_MAX_FIELDS];
    int n = tlib_split_fields(line, f, TLIB_MAX_FIELDS);
    auto I = [&](int i) { return std::atoi(tlib_field(f, n, i)); };
    bool sane = true;
    auto D = [&](int i) { return tlib_size(tlib_field(f, n, i), &sane); };
    std::memset(t, 0, sizeof *t);
    t->number = I(1);
    tlib_name_copy(t->name, tlib_field(f, n, 2), true);
    t->code1 = I(3);
    t->code2 = I(4);
    t->code3 = I(5);
    t->corner_radius = D(6);
    t->radius = D(7);
    // The radius is never below the corner radius: corner 0.25 with radius 0.125 gives radius 0.25
    // and flat_radius 0.
    if (t->radius < t->corner_radius)
        t->radius = t->corner_radius;
    t->flat_radius = t->radius - t->corner_radius;
    for (int i = 0; i < 5; i++)
        t->param[i] = D(8 + i);
    t->teeth = I(13);
    t->mat_column = I(14);
    // Masks the character code itself: '0' to '3' give 0 to 3, and an empty field gives 0.
    t->selector = tlib_field(f, n, 15)[0] & 3;
    t->alt_mode = I(16);
    t->alt_value = D(17);
    t->tolerance = D(18);
    t->dim4_rel = D(19);
    t->dim4 = t->dim4_rel + t->corner_radius;
    t->chip_factor = D(20);
    t->prog_point = I(21);
    int sc = I(22);
    // Clamped to the five shapes read here. Their name and value pairs start at field 23, beyond
    // the 22 required, so missing ones read as empty and 0.
    t->shape_count = sc < 0 ? 0 : sc > 5 ? 5 : sc;
    for (int i = 0; i < t->shape_count; i++) {
        tlib_shape_file(&t->shapes[i], tlib_field(f, n, 23 + 2 * i));
        t->shapes[i].value = I(24 + 2 * i);
    }
    t->kind = kind;
    if (apply) {
        cut_param_block &c = cut_params;
        std::snprintf(c.tool_number, sizeof c.tool_number, "%d", t->number);
        // The texts are copied from the entry rather than printed from the numbers, so the form
        // shows sizes as the library writes them.
        tlib_text(c.code1, sizeof c.code1, tlib_field(f, n, 3), 5);
        tlib_text(c.code2, sizeof c.code2, tlib_field(f, n, 4), 5);
        tlib_text(c.code3, sizeof c.code3, tlib_field(f, n, 5), 5);
        tlib_text(c.corner_radius, sizeof c.corner_radius, tlib_field(f, n, 6), 9);
        tlib_text(c.radius, sizeof c.radius, tlib_field(f, n, 7), 9);
        c.selector = static_cast<int8_t>(t->selector);
        c.alt_mode = static_cast<int8_t>(tlib_flag(tlib_field(f, n, 16)));
        tlib_text(c.alt_value, sizeof c.alt_value, tlib_field(f, n, 17), 9);
        tlib_text(c.tolerance, sizeof c.tolerance, tlib_field(f, n, 18), 9);
        // Field 19 is the relative size, so this text matches dim4_rel and not t->dim4, which has
        // the corner radius added.
        tlib_text(c.dim4, sizeof c.dim4, tlib_field(f, n, 19), 9);
        c.prog_point = static_cast<int8_t>(tlib_flag(tlib_field(f, n, 21)));
        tlib_size_text(t);
    }
    return n >= 22 && sane ? 0 : -1;
}

// Works like tlib_parse_tool with a different field order, and likewise consumes line and
// overwrites *t. Quote pairs in the name are not folded, and at least 25 fields are required.
int tlib_parse_lathe_tool(char *line, tool_rec *t, int kind, int apply)
{
    char *f[TLIB_MAX_FIELDS];
    int n = tlib_split_fields(line, f, TLIB_MAX_FIELDS);
    auto I = [&](int i) { return std::atoi(tlib_field(f, n, i)); };
    bool sane = true;
    auto D = [&](int i) { return tlib_size(tlib_field(f, n, i), &sane); };
    std::memset(t, 0, sizeof *t);
    t->number = I(1);
    tlib_name_copy(t->name, tlib_field(f, n, 2), false);
    t->code1 = I(3);
    t->lathe_code = I(4);
    t->code2 = I(5);
    t->code3 = I(6);
    t->corner_radius = D(7);
    t->radius = D(8);
    // Field 9 packs two values: 13 gives flags 1 and orient_code 3, while 3 gives flags 0 and the
    // same code.
    int f9 = I(9);
    t->flags = f9 >= 10 ? 1 : 0;
    t->orient_code = (f9 >= 10 ? f9 - 10 : f9) & 7;
    int o = I(10);
    // The file counts orientations from 1 to 7 and the record from 0 to 6; values outside are
    // clamped, so 0 gives 0 and 9 gives 6.
    t->orient = (o < 1 ? 1 : o > 7 ? 7 : o) - 1;
    t->dim3 = D(11);
    t->dim4 = D(12);
    t->dim5 = D(13);
    t->lathe_int = I(14);
    t->lathe_toggle = I(15) & 1;
    t->mat_column = I(16);
    // Set only when applying; after a trial parse the selector is still 0 from the memset.
    if (apply)
        t->selector = I(17) & 3;
    t->lathe_real[0] = D(18);
    t->lathe_real[1] = D(19);
    t->tolerance = D(20);
    t->lathe_real3 = D(21);
    t->dim4_rel = D(22);
    t->chip_factor = D(23);
    t->prog_point = I(24);
    int sc = I(25);
    t->shape_count = sc < 0 ? 0 : sc > 5 ? 5 : sc;
    for (int i = 0; i < t->shape_count; i++)
        tlib_shape_file(&t->shapes[i], tlib_field(f, n, 26 + i));
    t->kind = kind;
    if (apply) {
        cut_param_block &c = cut_params;
        tlib_text(c.code1, sizeof c.code1, tlib_field(f, n, 3), 5);
        tlib_text(c.lathe_code, sizeof c.lathe_code, tlib_field(f, n, 4), 2);
        tlib_text(c.code2, sizeof c.code2, tlib_field(f, n, 5), 5);
        tlib_text(c.code3, sizeof c.code3, tlib_field(f, n, 6), 5);
        tlib_text(c.corner_radius, sizeof c.corner_radius, tlib_field(f, n, 7), 9);
        tlib_text(c.radius, sizeof c.radius, tlib_field(f, n, 8), 9);
        /* the second edge and the clearance are the insert's own: the
        ** lead-in angle and length beside them on the form keep theirs */
        const int src[7] = {11, 0, 0, 14, 18, 19, 21};
        // src holds the field number for each lathe_text entry, and 0 means leave it alone: entry
        // 3 takes field 14, while entries 1 and 2 are not touched.
        for (int i = 0; i < 7; i++)
            if (src[i])
                tlib_text(c.lathe_text[i], sizeof c.lathe_text[i], tlib_field(f, n, src[i]), i == 6 ? 9 : 7);
        c.lathe_toggle = static_cast<int8_t>(t->lathe_toggle);
        c.selector = static_cast<int8_t>(t->selector);
        tlib_text(c.tolerance, sizeof c.tolerance, tlib_field(f, n, 20), 9);
        tlib_text(c.dim4, sizeof c.dim4, tlib_field(f, n, 22), 9);
        c.prog_point = static_cast<int8_t>(tlib_flag(tlib_field(f, n, 24)));
        tlib_size_text(t);
    }
    return n >= 25 && sane ? 0 : -1;
}

// Only TLIB_LATHE has its own field order; lathe drills are read like mills.
static int tlib_parse(char *line, tool_rec *t, int kind, int apply)
{
    return kind == TLIB_LATHE ? tlib_parse_lathe_tool(line, t, kind, apply) : tlib_parse_tool(line, t, kind, apply);
}

// Tells whether tool n exists and parses, changing neither tool_cur nor cut_params. It returns 0
// when found, not a slot, and needs a loaded section. Number 0 is refused because headings carry
// it.
int tlib_find_tool(int n, int count, int kind)
{
    if (n == 0 || count < 1 || tlib_count < 1)
        return -1;
    char line[TLIB_LINE];
    for (int i = 0; i < tlib_count; i++) {
        if (tlib_index[i].offset < 0 || tlib_index[i].number != n)
            continue;
        if (tlib_read_slot(line, sizeof line, i) != 0)
            continue;
        tool_rec t;
        if (tlib_parse(line, &t, kind, 0) == 0 && t.number == n)
            return 0;
    }
    return -1;
}

/* ---- the current tool -------------------------------------------------- */

int tlib_apply_entry(int kind, int n)
{
    // A tool outside the library has no entry to read, so the present values stay in force.
    if (n == 0)
        return 0;
    char line[TLIB_LINE], copy[TLIB_LINE];
    if (tlib_read_number(n, line, sizeof line) != 0)
        return -1;
    // Parsing cuts the line up at its commas, so the trial parse gets a copy and the real one an
    // intact line.
    std::memcpy(copy, line, sizeof copy);
    tool_rec t;
    if (tlib_parse(copy, &t, kind, 0) != 0)
        return -1;   /* invariant 3 */
    tlib_parse(line, &tool_cur, kind, 1);
    tlib_units = units_is_metric();
    if (kind == TLIB_LATHE) {
        lathe_settings *ls = lathe_settings_open();
        int o = tool_cur.orient;
        // Only layouts 2 and 3 keep orientations above 3; elsewhere, or without settings, they
        // wrap: 4 becomes 0 and 5 becomes 1.
        if (!(ls && (ls->layout == 2 || ls->layout == 3)))
            o &= 3;
        cut_params.lathe_orient = static_cast<int8_t>(o);
        lathe_angle_texts(1);
    }
    if (kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL) {
        // The form shows a diameter while the record holds a radius: 0.25 is written as 0.500000.
        std::snprintf(cut_params.drill_diameter, sizeof cut_params.drill_diameter, "%8.6f", 2.0 * tool_cur.radius);
        std::snprintf(cut_params.point_angle, sizeof cut_params.point_angle, "%8.6f", tool_cur.param[4]);
    }
    return 0;
}

// Puts tool n in force, or does nothing if it already is in the present units. Number 0 is only
// recorded, leaving tool_cur as it stands. On failure the chosen number in tlib_cur is kept.
int tlib_select(int kind, int n)
{
    if (kind < 0 || kind > 5)
        return -1;
    if (kind == tlib_last_kind && n == tlib_last_number && (n == 0 || tlib_units == units_is_metric()))
        return 0;
    int r = 0;
    if (n != 0) {
        // Set before the entry is applied, because lathe_angle_texts writes nothing unless the
        // last kind is TLIB_LATHE.
        tlib_last_kind = kind;
        int count;
        if (tlib_load_section(&count, tlib_section_names[kind]) != 0) {
            // With no valid last number, the next call tries the library again instead of taking
            // the tool as loaded.
            tlib_last_number = -1;
            return -1;
        }
        if (tlib_find_tool(n, count, kind) != 0) {
            /* Looked up by number: a missing one is reported, never swapped. */
            msg_error(0, 1292, n, tlib_section_names[kind], tlib_used);
            tlib_close();
            tlib_last_number = -1;
            return -1;
        }
        r = tlib_apply_entry(kind, n);
        tlib_close();
        if (r != 0) {
            tlib_last_number = -1;
            return -1;
        }
    }
    tlib_last_kind = kind;
    tlib_last_number = n;
    tlib_cur[kind] = n;
    return r;
}

/* A length text rewritten in the other units; an empty text stays empty. */
static void tlib_scale_text(char *text, size_t size, double f)
{
    if (!text[0])
        return;
    char t[32];
    // Six significant digits are kept: 0.5 inch times 25.4 gives 12.7.
    std::snprintf(t, sizeof t, "%.6g", cut_text_value(text) * f);
    size_t n = strnlen(t, size - 1);
    std::memcpy(text, t, n);
    text[n] = '\0';
}

/* The current tool follows a change of units as the cutter it is: its
** lengths and their texts are converted, so that an inch size is never
** taken for millimetres. The two libraries hold tools of different sizes
** (inch and metric series), so a library tool is not read again by its
** number from the other one: it stays, converted, as a tool of one's own. */
static void tlib_units_follow()
{
    int metric = units_is_metric();
    if (tlib_units < 0 || tlib_units == metric)
        return;
    if (tlib_last_number != 0 && tlib_last_kind >= 0 && tlib_last_kind <= 5) {
        // Both numbers become 0 together, so tlib_current_tool finds them equal for this kind and
        // does not load over the converted tool.
        tlib_cur[tlib_last_kind] = 0;
        tlib_last_number = 0;
        tool_cur.number = 0;
        std::snprintf(cut_params.tool_number, sizeof cut_params.tool_number, "0");
    }
    double f = metric ? UNITS_MM_PER_INCH : 1.0 / UNITS_MM_PER_INCH;
    tool_rec &t = tool_cur;
    t.corner_radius *= f;
    t.radius *= f;
    t.tolerance *= f;
    t.dim4_rel *= f;
    // The lathe parser leaves flat_radius and alt_value at 0 and takes dim4 straight from its own
    // field, so these are converted for the other kinds only.
    if (t.kind != TLIB_LATHE) {
        t.flat_radius *= f;
        t.dim4 *= f;
        t.alt_value *= f;
        // Stops before param[4], which tlib_apply_entry uses as the drill point angle and which
        // does not change with the units.
        for (int i = 0; i < 4; i++)
            t.param[i] *= f;
    }
    cut_param_block &c = cut_params;
    // Runs parallel to sizes below; an entry added to one needs its partner at the same place in
    // the other.
    char *texts[] = {c.corner_radius, c.radius, c.tolerance, c.dim4, c.alt_value, c.drill_diameter};
    size_t sizes[] = {sizeof c.corner_radius, sizeof c.radius, sizeof c.tolerance, sizeof c.dim4,
                      sizeof c.alt_value, sizeof c.drill_diameter};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++)
        tlib_scale_text(texts[i], sizes[i], f);
    // Recorded last, so a second call in the same units returns early and does not convert twice.
    tlib_units = metric;
}

// Makes sure the tool chosen for kind is the one in force and returns its number. A result of 0
// means either a tool outside the library or a failed load.
int tlib_current_tool(int kind)
{
    if (kind < 0 || kind > 5)
        return 0;
    // Has to come before the comparison, since it may turn the chosen number into 0.
    tlib_units_follow();
    if (kind != tlib_last_kind || tlib_cur[kind] != tlib_last_number ||
        (tlib_cur[kind] != 0 && tlib_units != units_is_metric()))
        if (tlib_select(kind, tlib_cur[kind]) != 0)
            return 0;
    return tlib_cur[kind];
}

// These five may read the library and replace tool_cur; the tlib_num_ functions below just return
// the remembered number.
int tlib_cur_mill() { return tlib_current_tool(TLIB_MILL); }
int tlib_cur_drill() { return tlib_current_tool(TLIB_DRILL); }
int tlib_cur_lathe() { return tlib_current_tool(TLIB_LATHE); }
int tlib_cur_lathe_drill() { return tlib_current_tool(TLIB_LATHE_DRILL); }
int tlib_cur_wire() { return tlib_current_tool(TLIB_WIRE_EDM); }
int tlib_num_mill() { return tlib_cur[TLIB_MILL]; }
int tlib_num_drill() { return tlib_cur[TLIB_DRILL]; }
int tlib_num_lathe() { return tlib_cur[TLIB_LATHE]; }
int tlib_num_lathe_drill() { return tlib_cur[TLIB_LATHE_DRILL]; }
int tlib_num_wire() { return tlib_cur[TLIB_WIRE_EDM]; }

// Changes the choice only; the entry is loaded by the next tlib_current_tool for that kind. A kind
// out of range is ignored.
void tlib_cur_set(int kind, int n)
{
    if (kind >= 0 && kind <= 5)
        tlib_cur[kind] = n;
}

int tlib_cur_get(int kind) { return kind >= 0 && kind <= 5 ? tlib_cur[kind] : 0; }

// For a caller that has applied the entry itself, as tlib_choose does; tlib_cur is left alone.
void tlib_mark_loaded(int kind, int n)
{
    tlib_last_kind = kind;
    tlib_last_number = n;
}

// Cuts the tie to the library while the sizes in tool_cur stay. With both numbers at 0,
// tlib_current_tool does not read the old entry back over them.
void tool_detach(int kind)
{
    tlib_last_number = 0;
    if (kind >= 0 && kind <= 5)
        tlib_cur[kind] = 0;
    mat_choice_clear();
    if (kind != TLIB_LATHE)
        tool_cur.shapes[0].value = 1;
}

// Keeps the relations tlib_parse_tool sets up: corner 0.1, radius 0.3 and dim4 1 give flat_radius
// 0.2 and a total dim4 of 1.1. The texts in cut_params are not touched.
void tool_set_geometry(double corner, double radius, double dim4, int prog_point)
{
    tool_cur.corner_radius = corner;
    tool_cur.radius = radius < corner ? corner : radius;
    tool_cur.flat_radius = tool_cur.radius - corner;
    tool_cur.alt_mode = 0;
    tool_cur.alt_value = 0;
    tool_cur.tolerance = 0;
    tool_cur.dim4_rel = dim4;
    tool_cur.dim4 = dim4 + corner;
    tool_cur.prog_point = prog_point;
}

/* Four angles per machine layout and orientation; orientation 6 (the seventh
** position of the file's 1..7) has no tip direction of its own and shows 0. */
static const double tlib_angles[4][7][4] = {
    {{180, 90, 180, 60}, {0, 90, 0, 120}, {0, -90, 0, -120}, {180, -90, 180, -60}, {}, {}, {}},
    {{-90, 0, -90, 30}, {-90, 90, -90, 120}, {90, -90, 90, -120}, {90, 0, 90, -30}, {}, {}, {}},
    {{-90, 90, -90, 90}, {-90, 90, -90, 90}, {90, -90, 90, -90}, {90, -90, 90, -90}, {180, 0, 180, 0},
     {0, 180, 0, 180}, {}},
    {{180, 0, 180, 0}, {0, 180, 0, 180}, {0, 180, 0, 180}, {180, 0, 180, 0}, {}, {}, {}},
};

// Writes the four angle texts for the present layout and orientation, and returns 1 if it did or 0
// if it left them. Without force they are rewritten only after a change of layout, orientation or
// lathe tool, so edited angles survive repeated calls.
int lathe_angle_texts(int force)
{
    lathe_settings *ls = lathe_settings_open();
    int O = cut_params.lathe_orient < 0 ? 0 : cut_params.lathe_orient;
    int L = ls ? ls->layout : 0;
    // Done before the early returns, so the settings follow the orientation even when no lathe
    // tool is loaded.
    if (ls)
        ls->orient = O;
    // This clamp and the one on O keep the indexes inside tlib_angles.
    if (L < 0 || L > 3)
        L = 0;
    if (O > 6)
        O = 6;
    if (tlib_last_kind != TLIB_LATHE)
        return 0;
    if (!force && tlib_angle_last[0] == L && tlib_angle_last[1] == O && tlib_angle_last[2] == tlib_cur[TLIB_LATHE])
        return 0;
    tlib_angle_last[0] = L;
    tlib_angle_last[1] = O;
    tlib_angle_last[2] = tlib_cur[TLIB_LATHE];
    // Layout 0 with orientation 0 gives 180.00, 90.00, 180.00 and 60.00.
    for (int i = 0; i < 4; i++)
        std::snprintf(cut_params.lathe_angle[i], sizeof cut_params.lathe_angle[i], "%0.2f", tlib_angles[L][O][i]);
    return 1;
}
