/*
** dxf_blk.cpp -- DXF blocks and inserts.
** A block is remembered by its position in the file; every insert, and
** every cell of an array insert, reads the block's entities again and maps
** them by the insert's matrix. Inserts inside blocks are expanded while the
** nesting depth stays below 4.
**
** 1. Cells are counted through the nesting for each insert the scanner
**    meets: past DXF_CELL_LIMIT the rest of that insert is left out (a few
**    lines of a file must not be able to ask for billions of cells).
** 2. Each cell polls Esc; a stop leaves what was stored.
** 3. Block names are looked up through a hash; the first definition wins.
*/
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "display/math_consts.h"
#include "exchange/dxf_int.h"
#include "framework/stat.h"

struct dxf_block {
    vec3     base;
    dxf_pos  pos;
    int32_t  flags;
};
static std::unordered_map<std::string, dxf_block> dxf_blocks;
static int      dxf_depth;
static uint64_t dxf_cells;
static int      dxf_cells_told;

struct dxf_insert_rec {
    std::string name;
    int         has_name;
    vec3        point;
    vec3        scale;
    double      rotation;
    int32_t     rows, columns;
    double      row_step, column_step;
    dxf_ent_attr attrs;
    vec3        ext;
};

void dxf_blocks_free()
{
    dxf_blocks.clear();
    dxf_blocks.rehash(0);
    dxf_depth = 0;
}

static void dxf_block_add(const char *name, const dxf_pos *pos, const vec3 *base, int32_t flags)
{
    dxf_blocks.emplace(name, dxf_block{*base, *pos, flags});
}

static const dxf_block *dxf_block_find(const std::string &name)
{
    auto it = dxf_blocks.find(name);
    return it == dxf_blocks.end() ? nullptr : &it->second;
}

/* The entity names a block reader takes, for the report of what a block
** definition holds that is never read. */
static int dxf_block_reads(const char *name)
{
    static const char *const names[] = {"ARC", "CIRCLE", "LINE", "POINT", "3DLINE", "POLYLINE",
                                        "INSERT", "3DFACE", "ELLIPSE", "VERTEX", "SEQEND",
                                        "ENDBLK", "LAYER", "BLOCK"};
    for (const char *n : names)
        if (std::strcmp(n, name) == 0)
            return 1;
    return 0;
}

void dxf_read_block_def(const dxf_ctx *)
{
    dxf_pos pos = dxf_tell();
    std::string name;
    int has_name = 0;
    vec3 base = {0, 0, 0};
    int32_t flags = 0;
    dxf_bad = 0;
    for (;;) {
        int g = dxf_group();
        if (dxf_at_end())
            return;
        if (g == 0)
            break;
        switch (g) {
        case DXF_NOT_CODE: break;
        case 2: name = dxf_string(); has_name = 1; break;
        case 10: base.x = dxf_real(); break;
        case 20: base.y = dxf_real(); break;
        case 30: base.z = dxf_real(); break;
        case 70: flags = dxf_int(); break;
        case 62: stat_put_color(dxf_colour_in(dxf_int())); break;
        default: dxf_skip();
        }
    }
    /* a block without a name can never be inserted */
    if (has_name && !dxf_bad)
        dxf_block_add(name.c_str(), &pos, &base, flags);
    /* its contents are read only through inserts */
    for (;;) {
        const char *n = dxf_name();
        if (dxf_at_end())
            return;
        if (std::strcmp(n, "EOF") == 0) {
            dxf_hold_name(n);
            return;
        }
        int endblk = std::strcmp(n, "ENDBLK") == 0;
        if (!endblk && n[0] && !dxf_block_reads(n))
            dxf_left_out(n);
        /* the groups of this entity; after ENDBLK's the scanner goes on */
        int g;
        do {
            g = dxf_group();
            if (g != 0 && g != DXF_NOT_CODE)
                dxf_skip();
        } while (g != 0 && !dxf_at_end());
        if (endblk || dxf_at_end())
            return;
    }
}

static void dxf_insert_groups(dxf_insert_rec *ins)
{
    ins->has_name = 0;
    ins->point = {0, 0, 0};
    ins->scale = {1, 1, 1};
    ins->rotation = 0;
    ins->rows = ins->columns = 1;
    ins->row_step = ins->column_step = 0;
    ins->ext = {0, 0, 0};
    dxf_attr_init(&ins->attrs);
    for (;;) {
        int g = dxf_group();
        if (dxf_at_end()) {
            dxf_problem(DXF_MSG_CUT);
            return;
        }
        if (g == 0)
            return;
        if (g == DXF_NOT_CODE || dxf_attr_group(&ins->attrs, g))
            continue;
        switch (g) {
        case 2: ins->name = dxf_string(); ins->has_name = 1; break;
        case 10: ins->point.x = dxf_real(); break;
        case 20: ins->point.y = dxf_real(); break;
        case 30: ins->point.z = dxf_real(); break;
        case 41: ins->scale.x = dxf_real(); break;
        case 42: ins->scale.y = dxf_real(); break;
        case 43: ins->scale.z = dxf_real(); break;
        case 50: ins->rotation = dxf_real() * rad_per_deg; break;
        case 70: ins->columns = dxf_int(); break;
        case 71: ins->rows = dxf_int(); break;
        case 44: ins->column_step = dxf_real(); break;
        case 45: ins->row_step = dxf_real(); break;
        case 210: ins->ext.x = dxf_real(); break;
        case 220: ins->ext.y = dxf_real(); break;
        case 230: ins->ext.z = dxf_real(); break;
        default: dxf_skip();
        }
    }
}

static void dxf_mx_translate(dxf_matrix *a, const vec3 *t)
{
    dxf_mx_identity(a);
    a->m[0][3] = t->x;
    a->m[1][3] = t->y;
    a->m[2][3] = t->z;
}

/* Expands one insert in the frame of its parent. */
static void dxf_insert(const dxf_insert_rec *ins, const dxf_attrs *attrs,
                       const dxf_matrix *parent)
{
    const dxf_block *blk = dxf_block_find(ins->name);
    if (!blk) {
        dxf_problem(DXF_MSG_NO_BLOCK);
        return;
    }
    if (blk->flags & 4)
        return;
    dxf_matrix t, s, r, b, a;
    vec3 nb = {-blk->base.x, -blk->base.y, -blk->base.z};
    dxf_mx_translate(&t, &nb);
    dxf_mx_identity(&s);
    s.m[0][0] = ins->scale.x;
    s.m[1][1] = ins->scale.y;
    s.m[2][2] = ins->scale.z;
    dxf_mx_identity(&r);
    double cr = std::cos(ins->rotation), sr = std::sin(ins->rotation);
    r.m[0][0] = cr;
    r.m[0][1] = -sr;
    r.m[1][0] = sr;
    r.m[1][1] = cr;
    dxf_mx_mul(&b, &s, &t);
    dxf_mx_mul(&b, &r, &b);
    dxf_ocs_matrix(&a, &ins->ext);
    dxf_matrix pa;
    dxf_mx_mul(&pa, parent, &a);

    if (ins->rows < 1 || ins->columns < 1)
        return;
    const dxf_ctx ctx = {nullptr, attrs};
    for (int32_t row = 0; row < ins->rows; row++)
        for (int32_t col = 0; col < ins->columns; col++) {
            if (++dxf_cells > DXF_CELL_LIMIT) {
                if (!dxf_cells_told)
                    dxf_problem(DXF_MSG_CELLS);
                dxf_cells_told = 1;
                return;
            }
            if (dxf_poll())
                return;
            double u = col * ins->column_step, v = row * ins->row_step;
            vec3 off = {ins->point.x + u * cr - v * sr, ins->point.y + u * sr + v * cr,
                        ins->point.z};
            dxf_matrix cell;
            dxf_mx_translate(&cell, &off);
            dxf_mx_mul(&cell, &cell, &b);
            dxf_mx_mul(&cell, &pa, &cell);
            dxf_ctx cc = ctx;
            cc.m = &cell;
            dxf_seek(&blk->pos);
            dxf_scan_block(&cc);
            if (dxf_stopping() && !dxf_at_end())
                return;
        }
}

void dxf_read_insert(const dxf_ctx *ctx)
{
    dxf_insert_rec ins;
    dxf_bad = 0;
    dxf_insert_groups(&ins);
    if (dxf_bad) {
        dxf_problem(DXF_MSG_NOT_FINITE);
        return;
    }
    if (!ins.has_name || dxf_paper_space(&ins.attrs))
        return;
    dxf_pos back = dxf_tell();
    dxf_attrs attrs;
    static const dxf_matrix *identity = [] {
        static dxf_matrix id;
        dxf_mx_identity(&id);
        return &id;
    }();
    if (!ctx->inh) {
        /* the scanner's insert: its layer's level, its colour or the layer's */
        uint32_t lv, lc;
        dxf_layer_find(ins.attrs.a.layer, &lv, &lc);
        stat_put_level((int)lv);
        std::memcpy(attrs.layer, ins.attrs.a.layer, sizeof attrs.layer);
        attrs.colour = ins.attrs.has_colour ? dxf_colour_in(ins.attrs.a.colour) : (int32_t)lc;
        stat_put_color(attrs.colour);
        dxf_cells = 0;
        dxf_cells_told = 0;
        dxf_depth = 0;
        dxf_insert(&ins, &attrs, identity);
    } else {
        dxf_attr_resolve(&attrs, ctx->inh, &ins.attrs);
        if (++dxf_depth < 4)
            dxf_insert(&ins, &attrs, ctx->m);
        dxf_depth--;
    }
    /* the scanner goes on with the group 0 that ended the insert, or meets
       the end of the file again when the insert was cut off */
    dxf_seek(&back);
}
