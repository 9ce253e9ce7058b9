/*
** note_edit.cpp -- the note text editor.
** The text lives in an array of 60-byte lines; the form shows four of them
** through four slots, and paging stores the slots back and loads the next
** four. A line longer than a slot, given from elsewhere, is wrapped onto the
** following lines so that no character is lost.
*/
#include "drafting/note_edit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/view.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/size_ary.h"
#include "kernel/vec.h"

namespace {

// Runs the note form and turns what was typed into one text and its 260-byte header.
// note_text_edit splits the incoming text into the shared line array, binds the slots and value
// fields to a form, and joins the lines again once the form closes. The array, the window start
// and the slots are file-wide state, so one text is edited at a time. Slots reach the array only
// through note_window_store, which therefore has to run before the window moves and before the
// lines are joined.
constexpr int NOTE_SLOT_CHARS = NOTE_LINE - 1;
constexpr int NOTE_NUM_CHARS = 9;           /* the number fields' width */
constexpr int NOTE_LABEL_LEN = 34;

size_ary ne_lines;
// Nonzero while ne_lines owns an array; note_line_count gives 0 otherwise, which keeps the loops
// below off a freed array.
int      ne_live;
char     ne_slots[4][NOTE_LINE];
char    *ne_slot_ptr[4] = {ne_slots[0], ne_slots[1], ne_slots[2], ne_slots[3]};
// Index of the array line shown in slot 0. It stays at or above 0 but may lie past the last line
// if an append failed.
uint32_t ne_start;
char     ne_height[16], ne_angle[16], ne_gap[16];
uint8_t  ne_spacing = 255;
char     ne_page[2][6];
char     ne_label[NOTE_LABEL_LEN + 1];
// Position of the label item in the form table in use: 12 in the note form, 7 in the dimension
// form.
int      ne_label_field = 12;
font_spec ne_font;

/* records of the four line fields */
const uint32_t ne_line_rec[4] = {742, 895, 896, 897};

char *line_at(uint32_t i) { return static_cast<char *>(ne_lines.data) + (size_t)i * NOTE_LINE; }

// Drops any earlier array first, so a text left behind by a failed split is released here. On
// failure ne_live stays 0.
int lines_new()
{
    note_lines_free();
    if (sary_init(&ne_lines, NOTE_LINE, 4, 4) != 0)
        return -1;
    ne_live = 1;
    ne_start = 0;
    return 0;
}

int line_append(const char *s, size_t n)
{
    // The zero fill ends a line of up to 59 characters and gives all 60 bytes a value, as whole
    // lines are copied between array and slots.
    char l[NOTE_LINE] = {};
    std::memcpy(l, s, n < (size_t)NOTE_SLOT_CHARS ? n : (size_t)NOTE_SLOT_CHARS);
    return sary_append(&ne_lines, l);
}

/* A text that reads back exactly as the value within the field's width,
** "%f" when it fits; -1 when no such text fits. */
int number_text(char *out, double v)
{
    char buf[64];
    // Fewer decimals are tried until the text fits 9 characters and reads back equal. 123.25 is 10
    // characters with six decimals, so it becomes "123.25000"; one third never reads back equal
    // and gives -1.
    for (int prec = 6; prec >= 0; prec--) {
        int n = std::snprintf(buf, sizeof buf, "%.*f", prec, v);
        if (n > 0 && n <= NOTE_NUM_CHARS && std::strtod(buf, nullptr) == v) {
            std::memcpy(out, buf, (size_t)n + 1);
            return 0;
        }
    }
    return -1;
}

double number_of(const char *s) { return std::strtod(s, nullptr); }

void put64(uint8_t *h, int off, double v) { std::memcpy(h + off, &v, 8); }

void put_vec(uint8_t *h, int off, const vec3 &v)
{
    put64(h, off, v.x);
    put64(h, off + 8, v.y);
    put64(h, off + 16, v.z);
}

vec3 unit(const vec3 &v)
{
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back as it is, which avoids a division by zero.
    return l > 0 ? vec3{v.x / l, v.y / l, v.z / l} : v;
}

void reload_lines()
{
    int d = form_view_count();
    // With no form on screen there is nothing to redraw; the slots are already up to date.
    if (d <= 0)
        return;
    // The slots are items 1 to 4 in both form tables, after the title item 0, hence the 1 + i.
    for (int i = 0; i < 4; i++)
        form_reload_field((int)ne_line_rec[i], 1 + i, d);
}

}  // namespace

font_spec *note_font_spec() { return &ne_font; }
uint32_t note_line_count() { return ne_live ? ne_lines.count : 0; }
const char *note_line_at(uint32_t i) { return i < note_line_count() ? line_at(i) : nullptr; }
uint32_t note_window_start() { return ne_start; }
char *note_slot(int i) { return ne_slots[i]; }
char *note_field_text(int which) { return which == 0 ? ne_height : which == 1 ? ne_angle : ne_gap; }
uint8_t *note_spacing_byte() { return &ne_spacing; }
const char *note_label_text() { return ne_label; }

int note_form_set_values(double height, double angle, uint8_t spacing, double gap)
{
    // All three numbers are formatted into temporaries first, so one that does not fit leaves
    // every field and the spacing byte as they were.
    char h[16], a[16], g[16];
    if (number_text(h, height) || number_text(a, angle) || number_text(g, gap))
        return -1;      /* a value that cannot be shown whole is not shown cut */
    std::memcpy(ne_height, h, sizeof h);
    std::memcpy(ne_angle, a, sizeof a);
    std::memcpy(ne_gap, g, sizeof g);
    ne_spacing = spacing;
    return 0;
}

void note_lines_free()
{
    if (ne_live)
        sary_free(&ne_lines, 0);
    ne_live = 0;
}

char **note_split_lines(char **slots, const char *text)
{
    (void)slots;
    if (lines_new() != 0)
        return nullptr;
    const char *p = text;
    for (;;) {
        const char *e = std::strchr(p, '\n');
        size_t n = e ? (size_t)(e - p) : std::strlen(p);
        /* a piece wider than a line goes on over the next lines */
        size_t k = 0;
        // A do loop, so that an empty piece still makes an empty line. A piece of 130 characters
        // becomes lines of 59, 59 and 12.
        do {
            size_t take = n - k > (size_t)NOTE_SLOT_CHARS ? (size_t)NOTE_SLOT_CHARS : n - k;
            if (line_append(p + k, take) != 0)
                return nullptr;
            k += take;
        } while (k < n);
        if (!e)
            break;
        p = e + 1;
    }
    // Fills up to a multiple of four with at least one blank line to type in: 2 lines become 4,
    // while 4 become 8.
    uint32_t want = ne_lines.count / 4 * 4 + 4;
    while (ne_lines.count < want)
        if (line_append("", 0) != 0)
            return nullptr;
    for (int i = 0; i < 4; i++)
        std::memcpy(ne_slots[i], line_at((uint32_t)i), NOTE_LINE);
    note_window_label();
    return ne_slot_ptr;
}

char **note_lines_empty(char **slots)
{
    (void)slots;
    if (lines_new() != 0)
        return nullptr;
    for (int i = 0; i < 4; i++) {
        if (line_append("", 0) != 0)
            return nullptr;
        ne_slots[i][0] = 0;
    }
    note_window_label();
    return ne_slot_ptr;
}

void note_window_store()
{
    // Slots with no line behind them are skipped. The window start must still be the one the slots
    // were loaded with, or the text lands on other lines.
    for (uint32_t i = 0; i < 4; i++)
        if (ne_start + i < note_line_count()) {
            // Ends the slot in its last byte, so a field filled to 59 characters cannot run on in
            // the array.
            ne_slots[i][NOTE_SLOT_CHARS] = 0;
            std::memcpy(line_at(ne_start + i), ne_slots[i], NOTE_LINE);
        }
}

void note_window_load()
{
    for (uint32_t i = 0; i < 4; i++) {
        if (ne_start + i < note_line_count())
            std::memcpy(ne_slots[i], line_at(ne_start + i), NOTE_LINE);
        else
            ne_slots[i][0] = 0;
    }
    note_window_label();
    reload_lines();
}

void note_window_scroll(int delta)
{
    // Saves the slots under the old start before it changes; otherwise the edits on this page
    // would be overwritten by the load.
    note_window_store();
    long s = (long)ne_start + delta;
    ne_start = s < 0 ? 0 : (uint32_t)s;
    // Paging down past the end adds a blank page: with 4 lines and a start of 4, the array grows
    // to 8.
    if (delta > 0 && ne_start >= note_line_count())
        for (int i = 0; i < 4; i++)
            line_append("", 0);
    note_window_load();
}

void note_page_up() { note_window_scroll(-4); }
void note_page_down() { note_window_scroll(4); }

void note_label_field_set(int field) { ne_label_field = field; }

void note_window_label()
{
    char buf[NOTE_LABEL_LEN + 1];
    msg_format_n(buf, sizeof buf, 1063, (int)(ne_start + 1));
    size_t n = std::strlen(buf);
    // The label is set with a fixed length of 34, so blanks fill the rest and cover a longer
    // number shown before. The message has to end within the 35-byte buffer.
    std::memset(buf + n, ' ', NOTE_LABEL_LEN - n);
    buf[NOTE_LABEL_LEN] = 0;
    std::memcpy(ne_label, buf, sizeof buf);
    if (form_view_count() > 0)
        form_set_label(ne_label, ne_label_field, NOTE_LABEL_LEN, form_view_count());
}

uint32_t note_lines_size()
{
    // One byte for the terminator, and for each line its characters and a line feed, rounded up to
    // even. Lines "ab", "", "" and "" need 1 + 3 + 3 = 7, so 8.
    uint32_t n = 1;
    for (uint32_t i = 0; i < note_line_count(); i++)
        n += (uint32_t)std::strlen(line_at(i)) + 1;
    if (note_line_count() == 0)
        return 2;
    return n + (n & 1);
}

// Needs a buffer of at least note_lines_size() bytes; the line feeds cut off at the end are
// written first and must fit too.
void note_lines_join(char *out)
{
    size_t k = 0;
    for (uint32_t i = 0; i < note_line_count(); i++) {
        size_t n = std::strlen(line_at(i));
        std::memcpy(out + k, line_at(i), n);
        k += n;
        out[k++] = '\n';
    }
    out[k] = 0;
    // Clears the padding byte when text and terminator make an odd count, matching the rounding in
    // note_lines_size.
    if ((k + 1) & 1)
        out[k + 1] = 0;
    /* empty lines at the end vanish */
    while (k > 0 && out[k - 1] == '\n')
        out[--k] = 0;
}

void note_font_button() { font_choose(&ne_font, 1, 1119); }

void note_form_refresh()
{
    // Item positions in the note form, closed by -1: 7 is the angle and 9 the gap. A spacing of 0
    // does not use the gap, so its field is disabled.
    static const int gap[] = {9, -1}, none[] = {-1};
    form_disable_fields(ne_spacing == 0 ? gap : none);
}

void note_form_refresh_edit()
{
    static const int both[] = {7, 9, -1}, angle[] = {7, -1};
    form_disable_fields(ne_spacing == 0 ? both : angle);
}

// Returns 0 with a new text and header, or -1 with the caller's text and header untouched. The new
// text comes from emalloc and replaces *text, which the caller goes on owning.
int note_text_edit(uint32_t flags, const vec3 *placement, int is_new, uint8_t header[260], char **text)
{
    uint8_t h[260];
    // Changes are made on a copy and written back only at the very end.
    std::memcpy(h, header, sizeof h);
    view_rec *v = view_active();
    char **slots = (*text && **text) ? note_split_lines(nullptr, *text) : note_lines_empty(nullptr);
    if (!slots)
        return -1;
    int dim = (flags & NOTE_DIM_TEXT) != 0;
    // The numbers given to the callbacks and the label are positions in this table, so adding or
    // moving an item means changing them too.
    form_item note_form[] = {
        {741, nullptr, nullptr, 0},
        {742, nullptr, ne_slots[0], NOTE_SLOT_CHARS},
        {895, nullptr, ne_slots[1], NOTE_SLOT_CHARS},
        {896, nullptr, ne_slots[2], NOTE_SLOT_CHARS},
        {897, nullptr, ne_slots[3], NOTE_SLOT_CHARS},
        {884, nullptr, ne_font.name, 32},
        {934, nullptr, ne_height, NOTE_NUM_CHARS},
        {885, nullptr, ne_angle, NOTE_NUM_CHARS},
        {805, nullptr, &ne_spacing, 1},
        {806, nullptr, ne_gap, NOTE_NUM_CHARS},
        {898, nullptr, ne_page[0], 6},
        {899, nullptr, ne_page[1], 6},
        {902, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
    };
    form_item dim_form[] = {
        {741, nullptr, nullptr, 0},
        {742, nullptr, ne_slots[0], NOTE_SLOT_CHARS},
        {895, nullptr, ne_slots[1], NOTE_SLOT_CHARS},
        {896, nullptr, ne_slots[2], NOTE_SLOT_CHARS},
        {897, nullptr, ne_slots[3], NOTE_SLOT_CHARS},
        {898, nullptr, ne_page[0], 6},
        {899, nullptr, ne_page[1], 6},
        {902, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
    };
    form_on_change_reset();
    form_on_refresh_reset();
    // The shorter table has its page buttons at 5 and 6, where the note form has the font button
    // and the height.
    if (dim) {
        form_on_change_set(5, note_page_up);
        form_on_change_set(6, note_page_down);
        note_label_field_set(7);
    } else {
        form_on_change_set(5, note_font_button);
        form_on_change_set(10, note_page_up);
        form_on_change_set(11, note_page_down);
        form_on_refresh_set(8, (flags & NOTE_NO_ANGLE) ? note_form_refresh_edit : note_form_refresh);
        note_label_field_set(12);
    }
    int r = form_run(dim ? dim_form : note_form, 1);
    form_on_change_reset();
    form_on_refresh_reset();
    if (r == FORM_CANCELLED) {
        note_lines_free();
        return -1;
    }
    // The page on screen has not been stored by paging, so it is saved before the size is taken.
    note_window_store();
    uint32_t size = note_lines_size();
    char *out = static_cast<char *>(emalloc(size + 1));
    if (!out) {
        note_lines_free();
        return -1;
    }
    std::memset(out, 0, size + 1);
    note_lines_join(out);
    note_lines_free();
    // The join strips line feeds at the end, so a text of blank lines counts as empty here; one of
    // spaces does not.
    if (!out[0] && !(flags & NOTE_EMPTY_OK)) {
        msg_error(0, 1067);
        efree(out);
        return -1;
    }
    uint32_t len = (uint32_t)std::strlen(out) + 1;
    // The stored length includes the terminator and is rounded up to even: "ab" gives 3, stored as
    // 4. The extra byte is already zero from the memset.
    uint16_t tl = (uint16_t)(len + (len & 1));
    std::memcpy(h + 158, &tl, 2);
    if (!dim) {
        put64(h, 128, number_of(ne_height));
        font_spec_put_note(&ne_font, h);
        if ((flags & NOTE_PLACE) && placement)
            put_vec(h, 0, *placement);
        double a = number_of(ne_angle) * M_PI / 180.0;
        vec3 X, Y, Z;
        double rot[9];
        std::memcpy(rot, v->rot, sizeof rot);     /* the view record keeps it unaligned */
        view_get_axis(&X, rot, 0);
        view_get_axis(&Y, rot, 1);
        view_get_axis(&Z, rot, 2);
        X = unit(X), Y = unit(Y), Z = unit(Z);
        // The angle turns from the view's X axis towards its Y axis; 90 degrees gives the Y axis
        // itself.
        vec3 dir = unit(vec3{std::cos(a) * X.x + std::sin(a) * Y.x, std::cos(a) * X.y + std::sin(a) * Y.y,
                             std::cos(a) * X.z + std::sin(a) * Y.z});
        put_vec(h, 48, dir);
        // Sign extension turns the byte 255 into -1, which the layout reads back as 65535 and
        // treats, like any nonzero value, as spacing with a gap.
        int16_t sm = (int16_t)(int8_t)ne_spacing;
        std::memcpy(h + 156, &sm, 2);
        put64(h, 120, number_of(ne_gap));
        // Only a new note takes its plane from the active view; an edited one keeps the axes in
        // its header.
        if (is_new) {
            put_vec(h, 72, X);
            put_vec(h, 96, Y);
            put_vec(h, 24, Z);
        }
    } else if ((flags & NOTE_PLACE) && placement) {
        put_vec(h, 0, *placement);
    }
    // Every exit that fails is behind this point, so the old text can be released.
    if (*text)
        efree_any(*text);
    *text = out;
    std::memcpy(header, h, sizeof h);
    return 0;
}
