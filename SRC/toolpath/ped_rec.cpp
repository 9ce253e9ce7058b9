/*
** ped_rec.cpp -- the path editor's record editing: the values of a record
** asked by its code (points through point entry, values and texts through
** one-field forms), changing the current record and inserting new ones.
** Records whose forms belong to modules not in this system yet (tools,
** operation information, drilling cycles, thread blocks) cannot be edited.
*/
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
#include "toolpath/mfile.h"
#include "toolpath/ped.h"
#include "toolpath/toolinfo.h"

enum { PED_MSG_NO_EDIT = 520, PED_INSERT_3 = 369, PED_INSERT_MULTI = 279 };

/* Texts of the one-field forms. */
static char ped_depth_text[10] = "0.0";      /* 262 */
static char ped_feed_text[7] = "10.0";       /* 110 */
static char ped_plunge_text[7] = "5.0";      /* 111 */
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

int ped_edit_values(ped_rec *r, ped_rec *, int mode)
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
    default:
        msg_error(0, PED_MSG_NO_EDIT, (int)r->code);
        res = -1;
        break;
    }
    msg_prompt_pop();
    return res;
}

int ped_edit_current()
{
    plst *l = ped_list();
    void *d;
    uint32_t n;
    if (plst_get(l, &d, &n) != 0)
        return -1;
    ped_rec work, old;
    std::memcpy(&work, d, n);
    old = work;
    vec3 p;
    if (ped_record_point(&work, &p))
        pt_in_show_xyz(&p);
    if (ped_edit_values(&work, nullptr, 0) != 0)
        return -1;
    ped_set_modified();
    plst_replace(l, &work, ped_rec_size(&work));
    ped_refresh();
    ped_show();
    return 0;
}

/* Inserts records of one kind after the current one: moves one point after
** another until the user cancels, anything else once. */
int ped_insert_loop(ped_rec *r)
{
    plst *l = ped_list();
    int repeat = r->code == 0 || r->code == 1 || r->code == 11 || r->code == 15 || r->code == 16
                 || r->code == 100 || r->code == 101 || r->code == 111 || r->code == 115 || r->code == 116;
    for (;;) {
        if (ped_edit_values(r, nullptr, 1) != 0)
            return -1;
        r->disp = PED_NO_DISP;
        r->end = 0;
        if (plst_insert(l, r, ped_rec_size(r)) != 0) {
            msg_error(0, 767);
            return -1;
        }
        ped_set_modified();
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
            rec.disp = PED_NO_DISP;
            if (plst_insert(ped_list(), &rec, ped_rec_size(&rec)) == 0) {
                ped_set_modified();
                ped_refresh();
                ped_show();
            }
            continue;
        }
        if (k.code == MREC_FEED_VALUE || k.code == MREC_PLUNGE_VALUE)
            ped_put_f(&rec, 0, std::atof(k.code == MREC_FEED_VALUE ? ped_feed_text : ped_plunge_text));
        if (k.code == MREC_HOLE || k.code == 182)
            ped_put_f(&rec, 3, std::atof(ped_depth_text));
        ped_insert_loop(&rec);
    }
}
