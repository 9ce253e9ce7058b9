/*
** xform.cpp -- transform matrices, record copies and what each entity
** type's stored data undergoes under a matrix.
*/
#include "construct/xform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "construct/arc_spl.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/grp.h"
#include "display/draw.h"
#include "framework/bset.h"
#include "framework/col.h"
#include "display/view.h"
#include "drafting/dimtext.h"
#include "drafting/dimutil.h"
#include "framework/stat.h"

void xmat_identity(xform_mat *x)
{
    std::memset(x->m, 0, sizeof x->m);
    for (int i = 0; i < 4; i++)
        x->m[i][i] = 1;
    x->scale = 1;
    x->flags = 0;
}

void xmat_scale(xform_mat *x, double f)
{
    xmat_identity(x);
    for (int i = 0; i < 3; i++)
        x->m[i][i] = f;
    x->scale = f;
    x->flags = XF_UNIFORM;
}

void xmat_translate(xform_mat *x, const vec3 *v)
{
    xmat_identity(x);
    x->m[3][0] = v->x;
    x->m[3][1] = v->y;
    x->m[3][2] = v->z;
}

void xmat_from_view(xform_mat *x, const view_rec *v)
{
    xmat_identity(x);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            x->m[r][c] = v->rot[3 * r + c];
}

void xmat_from_view_t(xform_mat *x, const view_rec *v)
{
    xmat_identity(x);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            x->m[r][c] = v->rot[3 * c + r];
}

void xmat_mul(const xform_mat *a, const xform_mat *b, xform_mat *c)
{
    double t[4][4];
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++) {
            double s = 0;
            for (int j = 0; j < 4; j++)
                s += a->m[r][j] * b->m[j][k];
            t[r][k] = s;
        }
    for (int r = 0; r < 4; r++)
        t[r][3] = r == 3 ? 1 : 0;
    double scale = a->scale * b->scale;
    uint16_t flags = (uint16_t)(a->flags | b->flags);
    std::memcpy(c->m, t, sizeof t);
    c->scale = scale;
    c->flags = flags;
}

void xmat_point(const xform_mat *x, const vec3 *p, vec3 *out)
{
    const double (*m)[4] = x->m;
    vec3 q{p->x * m[0][0] + p->y * m[1][0] + p->z * m[2][0] + m[3][0],
           p->x * m[0][1] + p->y * m[1][1] + p->z * m[2][1] + m[3][1],
           p->x * m[0][2] + p->y * m[1][2] + p->z * m[2][2] + m[3][2]};
    *out = q;
}

void xmat_dir(const xform_mat *x, const vec3 *d, vec3 *out)
{
    const double (*m)[4] = x->m;
    vec3 q{d->x * m[0][0] + d->y * m[1][0] + d->z * m[2][0],
           d->x * m[0][1] + d->y * m[1][1] + d->z * m[2][1],
           d->x * m[0][2] + d->y * m[1][2] + d->z * m[2][2]};
    *out = q;
}

namespace {

int xf_copying;     /* 1 while the entity transformed is a fresh copy */

/* Stored vectors are three packed f64 at any even offset. */
vec3 get_v(uint32_t at)
{
    double d[3];
    ent_get(d, at, sizeof d);
    return vec3{d[0], d[1], d[2]};
}

void put_v(uint32_t at, const vec3 &v)
{
    double d[3] = {v.x, v.y, v.z};
    ent_put(at, d, sizeof d);
}

uint16_t get_u16(uint32_t at)
{
    uint16_t v;
    ent_get(&v, at, 2);
    return v;
}

void put_u16(uint32_t at, uint16_t v) { ent_put(at, &v, 2); }

double get_f64(uint32_t at)
{
    double v;
    ent_get(&v, at, 8);
    return v;
}

void put_f64(uint32_t at, double v) { ent_put(at, &v, 8); }

enum VKIND { V_POINT, V_DIR, V_UNIT, V_UNIT_NORMAL };

/* One stored vector through the matrix; a normal also turns over when the
** orientation is reversed. */
void map_v(uint32_t at, const xform_mat *x, VKIND kind)
{
    vec3 v = get_v(at), r;
    if (kind == V_POINT) {
        xmat_point(x, &v, &r);
    } else {
        xmat_dir(x, &v, &r);
        if (kind != V_DIR) {
            double len = v3_len(&r);
            if (len > 0)
                r = vec3{r.x / len, r.y / len, r.z / len};
            if (kind == V_UNIT_NORMAL && (x->flags & XF_REVERSED))
                r = vec3{-r.x, -r.y, -r.z};
        }
    }
    put_v(at, r);
}

void map_points(uint32_t at, uint64_t n, const xform_mat *x)
{
    for (uint64_t i = 0; i < n; i++)
        map_v(at + (uint32_t)(24 * i), x, V_POINT);
}

void scale_f64(uint32_t at, const xform_mat *x)
{
    if (x->flags & XF_UNIFORM)
        put_f64(at, get_f64(at) * x->scale);
}

/* The bit a transform reversing orientation toggles so that the surface's
** normal stays the mirror image of the original's. */
void toggle_rev(uint32_t at, const xform_mat *x)
{
    if (x->flags & XF_REVERSED)
        put_u16(at, (uint16_t)(get_u16(at) ^ 1));
}

constexpr uint32_t NOTE_HEIGHT = 128;
constexpr uint32_t DRAFT_KIND = 82, DRAFT_PTS = 92;

void xform_drafting(uint32_t d, const xform_mat *x)
{
    map_v(d + 0, x, V_UNIT);
    map_v(d + 24, x, V_UNIT);
    uint16_t kind = get_u16(d + DRAFT_KIND);
    auto pt = [&](int i) { return d + DRAFT_PTS + 24 * (uint32_t)i; };
    for (int i = 3; i <= 6; i++)
        map_v(pt(i), x, V_POINT);
    switch (kind) {
    case 0: case 1: case 2: case 5: case 6:
        for (int i = 0; i <= 2; i++)
            map_v(pt(i), x, V_POINT);
        break;
    case 3: case 4:
        map_v(pt(0), x, V_UNIT_NORMAL);
        map_v(pt(1), x, V_POINT);
        break;
    case 7: {
        uint16_t tlen = get_u16(d + DRAFT_TEXT_LEN);
        uint32_t list = d + 280 + tlen;
        int16_t n;
        ent_get(&n, list + 2, 2);
        if (n > 0)
            map_points(list + 4, (uint64_t)n, x);
        /* the text position is worked out again from the moved list by
        ** the leader layout, from where the transform takes it */
        map_v(pt(1), x, V_POINT);
        uint16_t length = get_u16(d + DIM_LENGTH);
        if (n > 1 && length >= DIM_BODY && d + length <= db_end()) {
            std::vector<uint8_t> rec(length);
            ent_get(rec.data(), d, length);
            vec3 p1;
            if (dim_leader_attach_dir(rec.data(), 1, 0, &p1) == 0)
                put_v(pt(1), p1);
        }
        break;
    }
    default: break;
    }
}

} // namespace

static int xform_entity_in_place(uint32_t *offset, const xform_mat *x)
{
    uint32_t off = *offset;
    if (ent_size_at(off, db_end()) == 0)
        return -1;
    ent_header h;
    ent_header_get(&h, off);
    uint32_t d = off + ENT_HDR;
    db_set_modified();
    switch (h.type) {
    case ENT_POINT: map_v(d, x, V_POINT); break;
    case ENT_LINE: map_points(d, 2, x); break;
    case ENT_POINT_LIST: map_points(d + 2, get_u16(d), x); break;
    case ENT_POINT_GRID: map_points(d + 4, (uint64_t)get_u16(d) * get_u16(d + 2), x); break;
    case ENT_GRID_SURF: {
        put_u16(d + 4, (uint16_t)(get_u16(d + 4) | 2));
        toggle_rev(d + 6, x);
        uint64_t n = (uint64_t)get_u16(d) * get_u16(d + 2);
        for (uint64_t i = 0; i < n; i++) {
            uint32_t nd = off + (uint32_t)sizeof(grid_surf_rec) + (uint32_t)(sizeof(grid_node) * i);
            map_v(nd, x, V_POINT);
            for (uint32_t k = 1; k < 4; k++)
                map_v(nd + 24 * k, x, V_DIR);
        }
        break;
    }
    case ENT_ARC:
        if (x->flags & XF_NOT_SIMILAR) {
            uint32_t s = arc_to_spline(off, 0);
            if (!s)
                return -1;
            /* a copy's arc was never shown: nothing for Undelete to bring back */
            ent_mark_deleted(off, !xf_copying);
            *offset = s;
            return xform_entity_in_place(offset, x);
        }
        map_v(d, x, V_POINT);
        map_v(d + 24, x, V_UNIT_NORMAL);
        map_v(d + 48, x, V_UNIT);
        scale_f64(d + 80, x);
        break;
    case ENT_SPLINE: {
        uint32_t n = get_u16(d);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t nd = off + (uint32_t)sizeof(ent_spline_rec) + 56 * i;
            map_v(nd, x, V_POINT);
            map_v(nd + 24, x, V_DIR);
        }
        break;
    }
    case ENT_NURBS_CURVE: {
        uint32_t k = get_u16(d), n = get_u16(d + 2);
        map_points(off + (uint32_t)sizeof(ent_ncurve_rec) + 8 * (k + n), n, x);
        break;
    }
    case ENT_NURBS_SURF: {
        uint32_t ku = get_u16(d), kv = get_u16(d + 2), nu = get_u16(d + 4), nv = get_u16(d + 6);
        toggle_rev(d + 46, x);
        map_points(off + (uint32_t)sizeof(ent_nsurf_rec) + 8 * (ku + nu + kv + nv), (uint64_t)nu * nv, x);
        break;
    }
    case ENT_NOTE:
        map_v(d, x, V_POINT);
        map_v(d + 24, x, V_UNIT_NORMAL);
        map_v(d + 48, x, V_UNIT);
        scale_f64(d + NOTE_HEIGHT, x);
        break;
    case ENT_POINT_VECTOR:
        map_v(d, x, V_POINT);
        map_v(d + 24, x, V_UNIT);
        break;
    case ENT_DRAFTING: xform_drafting(d, x); break;
    default: break;     /* level names, views, groups, styles, blobs */
    }
    return 0;
}

/* A record the matrix would take past what a design file keeps is left as
** it was (an arc that became a spline stays an arc), told, and -1. */
int xform_entity(uint32_t *offset, const xform_mat *x)
{
    uint32_t off = *offset;
    uint32_t size = ent_size_at(off, db_end());
    if (size == 0)
        return -1;
    std::vector<uint8_t> before(size);
    ent_get(before.data(), off, size);
    uint32_t deleted = db_deleted_head();
    int r = xform_entity_in_place(offset, x);
    if (r != 0)
        return r;
    if (*offset == off)
        return ent_store_replace(off, before.data(), size);
    if (ent_store_refuse(*offset, db_end(), ENT_STORE_CHANGED) == 0)
        return 0;
    ent_index_truncate(*offset);
    db_reset_end(*offset);
    db_deleted_cut(*offset);
    if (db_deleted_head() != deleted)
        db_deleted_pop();
    ent_put(off, before.data(), size);
    *offset = off;
    return -1;
}

uint32_t xform_copy_record(uint32_t offset)
{
    /* a record that does not read as one is reported and not copied: its
    ** walk size would take the rest of the store with it */
    uint32_t size = ent_size_at(offset, db_end());
    if (size == 0) {
        ent_rec_size(offset);
        return 0;
    }
    if (ent_room(size))
        return 0;
    uint32_t to = db_end();
    uint8_t block[64];
    uint32_t done = 0;
    for (; done + 64 <= size; done += 64) {
        ent_get(block, offset + done, 64);
        ent_put(to + done, block, 64);
    }
    if (done < size) {      /* sizes are even: the tail in one piece */
        ent_get(block, offset + done, size - done);
        ent_put(to + done, block, size - done);
    }
    ent_header h;
    ent_header_get(&h, to);
    xform_copy_attrs(&h.level, &h.colour);
    ent_header_put(to, &h);
    db_set_end(to + size);
    db_rec_counted();
    return to;
}

/* ---- applying a matrix to the selection ---- */

namespace {

int sel_has(uint32_t i) { return i < sel_set.limit && (sel_set.bits[i >> 5] >> (i & 31)) & 1; }

void sel_put(uint32_t i, int on)
{
    if (i >= sel_set.limit)
        return;
    if (on)
        sel_set.bits[i >> 5] |= 1u << (i & 31);
    else
        sel_set.bits[i >> 5] &= ~(1u << (i & 31));
}

/* The entity at the head record i, or 0. */
uint32_t head_entity(uint32_t i)
{
    const disp_rec *r = dl_rec(i);
    if (!r || r->type == DL_FREED || r->type == DL_CONT || !(r->flags & DL_HEAD))
        return 0;
    return r->off;
}

/* A new entity's display records at the list's end, drawn and selected. */
void show_new(uint32_t off)
{
    int32_t h = dl_build(off, DL_ONE, 0);
    if (h < 0)
        return;
    draw_entity(h);
    sel_put((uint32_t)h, 1);
}

void copy_one(uint32_t i, uint32_t off, const xform_mat *x)
{
    sel_put(i, 0);
    uint32_t c = xform_copy_record(off);
    if (!c)
        return;
    xf_copying = 1;
    int r = xform_entity(&c, x);
    xf_copying = 0;
    if (r == 0)
        show_new(c);
    else
        ent_mark_deleted(c, 0);     /* the copy was never shown */
}

void copy_group(uint32_t off, const xform_mat *x)
{
    if (grp_members_list(off) != 0)
        return;
    grp_members_to_handles();
    grp_members_unselect(&sel_set);
    std::vector<uint32_t> olds;
    for (int k = 0; k < grp_members_count(); k++)
        olds.push_back(grp_members_at(k)->offset);
    grp_members_free();
    std::vector<uint32_t> news;
    for (uint32_t o : olds) {
        uint32_t c = xform_copy_record(o);
        if (!c)
            break;
        news.push_back(c);
        grp_members_add_pair(o, c);
    }
    if (news.size() == olds.size())
        grp_members_remap(news[0]);     /* the group record is listed first */
    grp_members_free();
    for (uint32_t c : news) {
        uint32_t at = c;
        xf_copying = 1;
        int r = xform_entity(&at, x);
        xf_copying = 0;
        if (r == 0)
            show_new(at);
        else
            ent_mark_deleted(at, 0);
    }
}

void move_group(uint32_t off, const xform_mat *x)
{
    if (grp_members_list(off) != 0)
        return;
    grp_members_to_handles();
    std::vector<grp_member> list;
    for (int k = 0; k < grp_members_count(); k++)
        list.push_back(*grp_members_at(k));
    grp_members_free();
    for (grp_member m : list) {
        uint32_t at = m.offset;
        if (xform_entity(&at, x) == 0 && m.handle >= 0)
            dl_build(at, DL_ONE | DL_AT, (uint32_t)m.handle);
    }
}

/* A surface shows through more than one head (its record, its wireframe):
** every head of a selected entity is selected, so that all of it is erased
** at its old place and drawn at its new one. */
void select_every_head(uint32_t n)
{
    std::vector<uint32_t> offs;
    for (uint32_t i = 0; i < n; i++)
        if (uint32_t off = sel_has(i) ? head_entity(i) : 0)
            offs.push_back(off);
    std::sort(offs.begin(), offs.end());
    for (uint32_t i = 0; i < n; i++)
        if (!sel_has(i) && std::binary_search(offs.begin(), offs.end(), head_entity(i)))
            sel_put(i, 1);
}

} // namespace

int xform_apply_selection(const xform_mat *x)
{
    int arcs_rebuilt = (x->flags & XF_NOT_SIMILAR) != 0;
    int move = xform_mode == 1;
    uint32_t n0 = dl_count();
    if (move) {
        select_every_head(n0);
        for (uint32_t i = 0; i < n0; i++) {
            if (!sel_has(i))
                continue;
            const disp_rec *r = dl_rec(i);
            if (r && r->type != DL_FREED && !(r->flags & DL_HEAD)) {
                sel_put(i, 0);
                continue;
            }
            if (!head_entity(i) || (arcs_rebuilt && r->type == ENT_ARC))
                continue;
            draw_entity_colour((int32_t)i, col_get(2));
        }
    }
    std::set<uint32_t> done;
    uint32_t last = 0;
    for (uint32_t i = 0; i < n0; i++) {
        if (!sel_has(i))
            continue;
        uint32_t off = head_entity(i);
        if (!off)
            continue;
        uint32_t g;
        int grouped = grp_find_owner(off, &g) == 0;
        /* a group of several members goes once, and so does an entity of
        ** several heads (a surface), whose heads are contiguous */
        if (grouped ? !done.insert(g).second : off == last)
            continue;
        if (!grouped)
            last = off;
        if (!move) {
            if (grouped)
                copy_group(off, x);
            else
                copy_one(i, off, x);
            continue;
        }
        if (grouped) {
            move_group(off, x);
            continue;
        }
        uint8_t type = dl_rec(i)->type;
        uint32_t at = off;
        if (xform_entity(&at, x) != 0)
            continue;
        if (type == ENT_ARC && at != off) {
            dl_erase_entity((int32_t)i);
            sel_put(i, 0);
            show_new(at);
        } else {
            dl_build(at, DL_ONE | DL_AT, i);
        }
    }
    if (!move) {
        /* the copies are the next selection: no record of an original stays
        ** selected (a surface's other heads would be copied again) */
        for (uint32_t i = 0; i < n0; i++)
            sel_put(i, 0);
        return 0;       /* every copy was drawn as it was made */
    }
    return (int)dl_traverse(view_active(), DL_SRC_SELECTED, 0, draw_vector_cb);
}
