/*
** ped_rec.cpp -- the path editor's record editing: the values of a record
** asked by its code (points through point entry, values and texts through
** one-field forms, tools, operation information, drilling cycles and
** thread blocks through the forms of their own modules), changing the
** current record and inserting new ones. The values live in the shared
** cut-parameter texts, so an edited record shows what the operations show.
*/
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/mark.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/plst.h"
#include "framework/pt_in.h"
#include "toolpath/cut_menu.h"
#include "toolpath/drill.h"
#include "toolpath/lathe.h"
#include "toolpath/mat.h"
#include "toolpath/mfile.h"
#include "toolpath/ped.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

enum { PED_MSG_NO_EDIT = 520, PED_INSERT_3 = 369, PED_INSERT_MULTI = 279 };

/* The one-field forms show the shared texts: the typed hole depth (262),
** the feed (110) and the plunge feed (111); the two text records have
** buffers of their own. */
static char *const ped_depth_text = drill_vals.depth;
static char *const ped_feed_text = cut_params.feed;
static char *const ped_plunge_text = cut_params.plunge;
static char ped_text210[51];                 /* 82 */
static char ped_text211[46];                 /* 83 */
static int  ped_insert_menu_n = PED_INSERT_3;

static float ped_f(const ped_rec *r, int i)
{
    float f;
    std::memcpy(&f, r->data + 4 * i, 4);
    return f;
}

static void ped_put_f(ped_rec *r, int i, double v)
{
    float f = (float)v;
    std::memcpy(r->data + 4 * i, &f, 4);
}

/* One field in a form of its own; 0 accepted, -1 cancelled. */
static int ped_form1(uint32_t record, char *text, uint32_t size)
{
    form_item list[2] = {{record, nullptr, text, size}, {0, nullptr, nullptr, 0}};
    return form_run(list, 0) == FORM_CANCELLED ? -1 : 0;
}

static int ped_value_form(uint32_t record, char *text, uint32_t size, const ped_rec *r, int i, int mode)
{
    if (mode == 0) {
        /* the field shows what fits of the value */
        char v[352];
        std::snprintf(v, sizeof v, "%f", (double)ped_f(r, i));
        size_t n = strnlen(v, size);
        std::memcpy(text, v, n);
        text[n] = 0;
    }
    return ped_form1(record, text, size);
}

/* A point from point entry, brought back into the file's frame: 0, or -1
** when the user went back or escaped (escape leaves the editor unless the
** save question keeps it). */
static int ped_point(int prompt, uint32_t flags, vec3 *out)
{
    vec3 p;
    int r = pt_in_get2(prompt, flags, &p);
    if (r == PT_GIVEN) {
        ped_to_file(&p, out, 0);
        return 0;
    }
    if (r == PT_ESCAPE) {
        if (ped_ask_save(32) == 0) {
            ped_cleanup();
            menu_escape();
        }
    } else {
        menu_back();
    }
    return -1;
}

/* The tool axis of a multi-axis record: a vector sent by another program
** since the last use, else a second point. */
static int ped_axis(const vec3 *first, vec3 *axis)
{
    if (pt_in_valid2) {
        vec3 v = pt_in_last2;
        pt_in_valid2 = 0;
        ped_to_file(&v, axis, 1);
    } else {
        vec3 p;
        if (ped_point(519, 4, &p) != 0)
            return -1;
        *axis = {p.x - first->x, p.y - first->y, p.z - first->z};
    }
    double l = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z);
    if (l < 1e-12)
        *axis = {0, 0, 1};
    else
        *axis = {axis->x / l, axis->y / l, axis->z / l};
    return 0;
}

static void ped_put_v(ped_rec *r, int i, const vec3 *v)
{
    ped_put_f(r, i, v->x);
    ped_put_f(r, i + 1, v->y);
    ped_put_f(r, i + 2, v->z);
}

static uint16_t ped_u16(const ped_rec *r, int byte)
{
    uint16_t v;
    std::memcpy(&v, r->data + byte, 2);
    return v;
}

static float ped_fb(const uint8_t *p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

/* A field's text of a stored value, cut to what the field holds. */
static void ped_field_text(char *out, size_t size, const char *text)
{
    size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

/* A title line over a form: the text of a message, raised and centred. */
static const char *ped_title(int n)
{
    static char t[3][80];
    static int slot;
    slot = (slot + 1) % 3;
    std::snprintf(t[slot], sizeof t[slot], "\x06%s", msg_get(n));
    return t[slot];
}

/* The tool definition lists by tool kind. The tool number is field 1, where
** the tool form writes the library's number and hangs its choose button. */
static form_item ped_mill_tool[] = {
    {59, nullptr, nullptr, 0}, {344, nullptr, cut_params.tool_number, 6},
    {60, nullptr, cut_params.corner_radius, 9}, {61, nullptr, cut_params.radius, 9},
    {117, nullptr, cut_params.dim4, 9}, {80, nullptr, &cut_params.prog_point, 1}, {0, nullptr, nullptr, 0},
};
static form_item ped_drill_tool[] = {
    {260, nullptr, nullptr, 0}, {345, nullptr, cut_params.tool_number, 6},
    {261, nullptr, cut_params.drill_diameter, 9}, {0, nullptr, nullptr, 0},
};
static form_item ped_lathe_tool[] = {
    {256, nullptr, nullptr, 0}, {342, nullptr, cut_params.tool_number, sizeof cut_params.tool_number - 1},
    {0, nullptr, nullptr, 0},
};

/* A tool record (7, 9): the tool of its kind in that kind's form, the
** record rebuilt from the current tool. */
static int ped_tool_values(ped_rec *r, int mode)
{
    msg_prompt(517);
    if (mode == 0 && tool_from_motion_rec(r->data, 2 * r->words) != 0) {
        msg_error(0, PED_MSG_NO_EDIT, (int)r->code);
        return -1;
    }
    int kind = (ped_u16(r, 16) >> 4) & 15;
    if (mode == 0 && (kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL)) {
        char b[352];
        std::snprintf(b, sizeof b, "%-.5f", 2 * (double)ped_fb(r->data + 4));
        ped_field_text(cut_params.drill_diameter, sizeof cut_params.drill_diameter, b);
    }
    form_item *list = ped_mill_tool;
    int bits = 0, title = 562;
    if (kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL) {
        list = ped_drill_tool;
        bits = 0x8000;
        title = 563;
    } else if (kind == TLIB_LATHE) {
        list = ped_lathe_tool;
        bits = 0x9000;
        title = 560;
    }
    list[0].label = ped_title(title);
    if (tool_form_run(kind, (mode == 0 ? 20 : 4) | bits, nullptr, list) != 0)
        return -1;
    tool_cur.kind = kind;
    int n = mfile_tool_rec(&tool_cur, r->data);
    r->code = n == 34 ? MREC_TOOL_LATHE : MREC_TOOL;
    r->words = (uint8_t)(n / 2);
    return 0;
}

/* The kind of the tool that cuts at the current record. */
static int ped_tool_kind()
{
    ped_rec t;
    return ped_tool_rec(0, &t) ? (ped_u16(&t, 16) >> 4) & 15 : tool_cur.kind;
}

static void ped_code_text(char *out, size_t size, uint16_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%u", (unsigned)v);
    ped_field_text(out, size, b);
}

/* The information fields from a stored record (and its wire extra). */
static void ped_info_in(const ped_rec *r, const ped_rec *extra, int kind)
{
    ped_code_text(cut_params.code_a, sizeof cut_params.code_a, ped_u16(r, 0));
    ped_code_text(cut_params.code_b, sizeof cut_params.code_b, ped_u16(r, 2));
    ped_code_text(cut_params.code_c, sizeof cut_params.code_c, ped_u16(r, 4));
    ped_code_text(cut_params.code1, sizeof cut_params.code1, ped_u16(r, 6));
    if (kind == TLIB_WIRE_EDM)
        ped_code_text(cut_params.wire_code, sizeof cut_params.wire_code, ped_u16(r, 8));
    else
        ped_code_text(cut_params.code3, sizeof cut_params.code3, ped_u16(r, 8));
    ped_code_text(cut_params.code2, sizeof cut_params.code2, ped_u16(r, 10));
    if (kind == TLIB_LATHE || kind == TLIB_LATHE_DRILL)
        ped_code_text(cut_params.lathe_code, sizeof cut_params.lathe_code, ped_u16(r, 12));
    tool_spindle_set(kind, (int16_t)ped_u16(r, 14));
    cut_params.selector = (int8_t)(ped_u16(r, 16) & 3);
    uint16_t flags = ped_u16(r, 32);
    if (kind == TLIB_LATHE)
        cut_params.lathe_tool_option = (int8_t)(flags & 1);
    else
        cut_params.tool_option = (int8_t)(flags & 1);
    if (kind == TLIB_LATHE)
        cut_params.css = (int8_t)((flags >> 1) & 1);
    int m = flags >> 6;
    mat_select(m == 1023 ? -1 : m);
    ped_code_text(cut_params.code_d, sizeof cut_params.code_d, ped_u16(r, 34));
    if (extra && extra->code == MREC_TOOL_VALUES && extra->words >= 20) {
        for (int i = 0; i < 4; i++) {
            char b[352];
            std::snprintf(b, sizeof b, "%f", (double)ped_fb(extra->data + 4 * i));
            ped_field_text(cut_params.wire[i], sizeof cut_params.wire[i], b);
        }
        cut_params.wire_choice = (int8_t)ped_fb(extra->data + 16);
    }
}

/* Operation information (201): the feed form of the cutting tool's kind;
** the record (and the wire extra) rebuilt from the fields. */
static int ped_info_values(ped_rec *r, ped_rec *extra, int mode)
{
    msg_prompt(518);
    ped_rec t;
    int has_tool = ped_tool_rec(0, &t);
    int kind = has_tool ? (ped_u16(&t, 16) >> 4) & 15 : tool_cur.kind;
    int form = kind == TLIB_DRILL ? 0x8000 : kind == TLIB_LATHE ? 0x9000 : kind == TLIB_LATHE_DRILL ? 0xA000
             : kind == TLIB_WIRE_EDM ? 0x6000 : 0;
    form += 2;
    if (mode == 0) {
        if (has_tool)
            tool_from_motion_rec(t.data, 2 * t.words);
        ped_info_in(r, extra, kind);
        form += 32;
    } else {
        form += 8;
    }
    if (feed_form_run(form) != 0)
        return -1;
    tool_cur.kind = kind;
    uint8_t old_clear[4];
    std::memcpy(old_clear, r->data + 28, 4);
    if (tool_info_201(&tool_cur, r->data) != 0)
        return -1;
    /* the clearance is the operation's, not a field of this form */
    if (mode == 0)
        std::memcpy(r->data + 28, old_clear, 4);
    r->words = TINFO_201 / 2;
    if (extra && kind == TLIB_WIRE_EDM) {
        extra->code = MREC_TOOL_VALUES;
        extra->words = TINFO_4 / 2;
        tool_info_4(extra->data);
    }
    return 0;
}

/* The feed of the drilling form, beside the cycle page. */
static form_item ped_cycle_feed[] = {{338, nullptr, cut_params.feed, 9}, {0, nullptr, nullptr, 0}};

/* A drilling cycle (81): its six values and the cycle in the drilling
** form's cycle page. */
static int ped_cycle_values(ped_rec *r)
{
    struct {
        char *text;
        int   at;
    } v[] = {{drill_vals.value1, 2}, {cut_params.feed, 6}, {drill_vals.value2, 14}, {drill_vals.value3, 18},
             {drill_vals.clearance, 26}, {drill_vals.retract, 30}};
    for (auto &f : v) {
        char b[352];
        std::snprintf(b, sizeof b, "%f", (double)ped_fb(r->data + f.at));
        ped_field_text(f.text, 10, b);
    }
    drill_vals.cycle = (int8_t)drill_cycle_choice(ped_u16(r, 0));
    if (form_run_lists(0, ped_cycle_feed, drill_cycle_page, nullptr) == FORM_CANCELLED)
        return -1;
    drill_cycle_bytes(r->data);
    r->words = DRILL_CYCLE_BYTES / 2;
    return 0;
}

int ped_edit_values(ped_rec *r, ped_rec *extra, int mode)
{
    msg_prompt_push();
    int res = 0;
    vec3 p, a;
    switch (r->code) {
    case 0: case 1: case 15: case 11: case 16: case 40: case 41: case 42: {
        int m = r->code == 0 ? 512 : (r->code == 1 || r->code == 15) ? 513 : (r->code == 11 || r->code == 16) ? 514
                : 588 + (r->code - 40);
        res = ped_point(m, 20, &p);
        if (res == 0)
            ped_put_v(r, 0, &p);
        break;
    }
    case 82:
        res = ped_point(538, 20, &p);
        if (res == 0) {
            msg_prompt(539);
            res = ped_value_form(262, ped_depth_text, 9, r, 3, mode);
        }
        if (res == 0) {
            ped_put_v(r, 0, &p);
            ped_put_f(r, 3, std::atof(ped_depth_text));
        }
        break;
    case 100: case 101: case 115: case 111: {
        res = ped_point(r->code == 100 ? 512 : r->code == 111 ? 514 : 513, 20, &p);
        if (res == 0)
            res = ped_axis(&p, &a);
        if (res == 0) {
            ped_put_v(r, 0, &p);
            ped_put_v(r, 3, &a);
        }
        break;
    }
    case 182:
        res = ped_point(538, 20, &p);
        if (res == 0)
            res = ped_axis(&p, &a);
        if (res == 0) {
            msg_prompt(539);
            res = ped_value_form(262, ped_depth_text, 9, r, 3, mode);
        }
        if (res == 0) {
            ped_put_v(r, 0, &p);
            ped_put_f(r, 3, std::atof(ped_depth_text));
            ped_put_v(r, 4, &a);
        }
        break;
    case 204: case 205: {
        char *t = r->code == 204 ? ped_feed_text : ped_plunge_text;
        msg_prompt(r->code == 204 ? 515 : 516);
        res = ped_value_form(r->code == 204 ? 110 : 111, t, 6, r, 0, mode);
        if (res == 0)
            ped_put_f(r, 0, std::atof(t));
        break;
    }
    case 210: case 211: {
        char *t = r->code == 210 ? ped_text210 : ped_text211;
        uint32_t size = r->code == 210 ? 50 : 45;
        if (mode == 0) {
            size_t n = strnlen((const char *)r->data, 2u * r->words);
            if (n > size)
                n = size;
            std::memcpy(t, r->data, n);
            t[n] = 0;
        }
        res = ped_form1(r->code == 210 ? 82 : 83, t, size);
        if (res == 0) {
            size_t n = std::strlen(t);
            std::memset(r->data, 0, n + 2);
            std::memcpy(r->data, t, n);
            r->words = (uint8_t)((n + 2) / 2);
        }
        break;
    }
    case MREC_TOOL: case MREC_TOOL_LATHE:
        res = ped_tool_values(r, mode);
        break;
    case MREC_TOOL_INFO:
        res = ped_info_values(r, extra, mode);
        break;
    case MREC_CYCLE:
        res = ped_cycle_values(r);
        break;
    case MREC_LATHE_CYCLE:
        res = lathe_thread_edit(r->data);
        break;
    default:
        msg_error(0, PED_MSG_NO_EDIT, (int)r->code);
        res = -1;
        break;
    }
    msg_prompt_pop();
    return res;
}

/* The record after the current one when it is a wire tool's extra record
** (code 4): 1 with a copy, the current record kept. */
static int ped_next_extra(ped_rec *out)
{
    plst *l = ped_list();
    uint32_t here;
    plst_current(l, &here);
    int found = 0;
    void *d;
    uint32_t n;
    if (!plst_at_last(l) && plst_next(l, &d, &n) == 0) {
        const ped_rec *x = static_cast<const ped_rec *>(d);
        if (x->code == MREC_TOOL_VALUES) {
            std::memcpy(out, x, n);
            found = 1;
        }
    }
    plst_goto(l, here, &d, &n);
    return found;
}

int ped_edit_current()
{
    plst *l = ped_list();
    void *d;
    uint32_t n;
    if (plst_get(l, &d, &n) != 0)
        return -1;
    ped_rec work, extra = {};
    std::memcpy(&work, d, n);
    int wire = work.code == MREC_TOOL_INFO && ped_tool_kind() == TLIB_WIRE_EDM;
    int had_extra = wire && ped_next_extra(&extra);
    vec3 p;
    if (ped_record_point(&work, &p))
        pt_in_show_xyz(&p);
    if (ped_edit_values(&work, wire ? &extra : nullptr, 0) != 0)
        return -1;
    ped_set_modified();
    plst_replace(l, &work, ped_rec_size(&work));
    if (wire) {
        /* the wire data goes right after its information record */
        uint32_t here;
        plst_current(l, &here);
        if (had_extra) {
            plst_next(l, &d, &n);
            extra.disp = PED_NO_DISP;
            plst_replace(l, &extra, ped_rec_size(&extra));
        } else if (plst_insert(l, &extra, ped_rec_size(&extra)) != 0) {
            msg_error(0, 767);
        }
        plst_goto(l, here, &d, &n);
    }
    ped_refresh();
    ped_show();
    return 0;
}

/* Inserts one record after the current one, which it becomes: 0, or -1
** when the list is full. */
static int ped_put_after(ped_rec *r)
{
    r->disp = PED_NO_DISP;
    r->end = 0;
    if (plst_insert(ped_list(), r, ped_rec_size(r)) != 0) {
        msg_error(0, 767);
        return -1;
    }
    ped_set_modified();
    return 0;
}

/* A tool change: a tool record from the current tool, then its operation
** information; cancelling the second takes the first back out. */
static int ped_tool_change()
{
    ped_rec tool = {};
    int n = mfile_tool_rec(&tool_cur, tool.data);
    tool.code = n == 34 ? MREC_TOOL_LATHE : MREC_TOOL;
    tool.words = (uint8_t)(n / 2);
    if (ped_edit_values(&tool, nullptr, 1) != 0)
        return -1;
    plst *l = ped_list();
    uint32_t before;
    plst_current(l, &before);
    if (ped_put_after(&tool) != 0)
        return -1;
    uint32_t added[3], count = 0;
    plst_current(l, &added[count++]);
    ped_rec info = {}, extra = {};
    info.code = MREC_TOOL_INFO;
    info.words = TINFO_201 / 2;
    tool_info_201(&tool_cur, info.data);
    int wire = tool_cur.kind == TLIB_WIRE_EDM;
    if (wire) {
        extra.code = MREC_TOOL_VALUES;
        extra.words = TINFO_4 / 2;
        tool_info_4(extra.data);
    }
    int ok = ped_edit_values(&info, wire ? &extra : nullptr, 1) == 0 && ped_put_after(&info) == 0;
    if (ok)
        plst_current(l, &added[count++]);
    if (ok && wire) {
        ok = ped_put_after(&extra) == 0;
        if (ok)
            plst_current(l, &added[count++]);
    }
    void *d;
    uint32_t sz;
    if (!ok) {
        /* nothing half inserted stays */
        for (uint32_t k = 0; k < count; k++)
            if (plst_goto(l, added[k], &d, &sz) == 0)
                plst_delete(l);
        plst_goto(l, before, &d, &sz);
        ped_refresh();
        ped_show();
        return -1;
    }
    ped_refresh();
    ped_show();
    return 0;
}

/* Inserts records of one kind after the current one: moves one point after
** another until the user cancels, anything else once. */
int ped_insert_loop(ped_rec *r)
{
    int repeat = r->code == 0 || r->code == 1 || r->code == 11 || r->code == 15 || r->code == 16
                 || r->code == 100 || r->code == 101 || r->code == 111 || r->code == 115 || r->code == 116;
    for (;;) {
        if (ped_edit_values(r, nullptr, 1) != 0 || ped_put_after(r) != 0)
            return -1;
        ped_refresh();
        ped_show();
        if (!repeat)
            return 0;
    }
}

int ped_insert_menu()
{
    static const struct {
        uint8_t code, words;
    } kinds3[10] = {{0, 6}, {1, 6}, {11, 6}, {82, 8}, {220, 0}, {204, 2}, {205, 2}, {7, 9}, {210, 0}, {211, 0}},
      kinds5[10] = {{100, 12}, {101, 12}, {111, 12}, {182, 14}, {220, 0}, {204, 2}, {205, 2}, {7, 9}, {210, 0},
                    {211, 0}};
    for (;;) {
        /* every insertion starts from the path's own first tool */
        ped_rec first;
        if (ped_tool_rec(1, &first))
            mfile_tool_from_rec(first.data, 2 * first.words, &tool_cur);
        int r = menu(ped_insert_menu_n, 0, 0);
        if (r == 31)
            return 0;
        if (r == 32) {
            if (ped_ask_save(32) != 0)
                continue;
            ped_cleanup();
            menu_escape();
            return 0;
        }
        if (r == 10) {
            int type = nc_cut_menu_index();
            if (nc_choose_machine(&type) == 0)
                ped_insert_menu_n = type >= 4 ? PED_INSERT_MULTI : PED_INSERT_3;
            continue;
        }
        if (r < 0 || r > 9)
            continue;
        const auto &k = (ped_insert_menu_n == PED_INSERT_MULTI ? kinds5 : kinds3)[r];
        ped_rec rec = {};
        rec.code = k.code;
        rec.words = k.words;
        if (k.code == MREC_PASS_END) {
            if (ped_put_after(&rec) == 0) {
                ped_refresh();
                ped_show();
            }
            continue;
        }
        if (k.code == MREC_TOOL) {
            ped_tool_change();
            continue;
        }
        if (k.code == MREC_FEED_VALUE || k.code == MREC_PLUNGE_VALUE)
            ped_put_f(&rec, 0, std::atof(k.code == MREC_FEED_VALUE ? ped_feed_text : ped_plunge_text));
        if (k.code == MREC_HOLE || k.code == 182)
            ped_put_f(&rec, 3, std::atof(ped_depth_text));
        ped_insert_loop(&rec);
    }
}
