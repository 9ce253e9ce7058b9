/*
** store_double.cpp -- the entity store and the named-record chains as the
** pick lists read them.
*/
#include "store_double.h"

#include <cstring>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/evt.h"
#include "drafting/dimutil.h"
#include "framework/pick.h"

static std::vector<uint8_t> store(DSN_HEADER_SIZE, 0);
static uint32_t             records;
chain_ends                  level_chain, view_chain, style_chain;

uint32_t store_add(uint8_t type, uint8_t level, uint8_t colour, uint32_t link, const std::string &data)
{
    uint32_t at = static_cast<uint32_t>(store.size());
    ent_header h = {type, 0, level, colour, link};
    store.resize(at + ENT_HDR + data.size());
    memcpy(&store[at], &h, ENT_HDR);
    memcpy(&store[at + ENT_HDR], data.data(), data.size());
    records++;
    return at;
}

void store_set_link(uint32_t offset, uint32_t link) { memcpy(&store[offset + 4], &link, 4); }

void store_clear()
{
    store.assign(DSN_HEADER_SIZE, 0);
    records = 0;
    level_chain = view_chain = style_chain = {0, 0};
    memset(level_flags, 0, sizeof level_flags);
}

uint32_t store_count() { return records; }

uint32_t db_end() { return static_cast<uint32_t>(store.size()); }
uint32_t db_rec_count() { return records; }

/* The stand-in opens with the start-up and keeps no display records. */
int db_open() { return 0; }
int ent_hooks_init() { return 0; }

void ent_header_get(ent_header *out, uint32_t offset)
{
    memcpy(out, &store.at(offset), sizeof *out);
}

void ent_get(void *dst, uint32_t offset, uint32_t length)
{
    uint32_t n = offset < store.size() ? static_cast<uint32_t>(store.size()) - offset : 0;
    n = n < length ? n : length;
    memset(dst, 0, length);
    if (n)
        memcpy(dst, &store[offset], n);
}

/* The Levels command group is not part of these tests. */
int lvl_menu() { return 0; }
uint32_t lvl_chain_first() { return level_chain.first; }
uint32_t lvl_chain_last() { return level_chain.last; }
uint32_t view_chain_first() { return view_chain.first; }
uint32_t view_chain_last() { return view_chain.last; }

/* The views themselves stay out: one view, never drawn. */
view_rec *view_current()
{
    static view_rec v;
    return &v;
}
uint32_t view_redraw(view_rec *, int) { return 0; }
void view_units_scale(double) {}

/* The graphics area takes what the panels leave of the window. */
static int area_layout(event *e)
{
    int r[4] = {(int)e->p[0], (int)e->p[1], (int)e->p[2], (int)e->p[3]};
    view_set_rect(r);
    return 0;
}
int view_init_graphics() { return hook_add(EVT_RESIZE, 0, area_layout); }
uint32_t dim_style_first() { return style_chain.first; }
uint32_t dim_style_last() { return style_chain.last; }

/* The style number: a 16-bit word at byte 258 of the style data. */
void dim_style_pick_fill(uint32_t offset, int index, void *arg)
{
    uint16_t n;
    ent_get(&n, offset + ENT_HDR + 258, 2);
    static_cast<pick_entry *>(arg)[index] = {offset, n, 0};
}

/* The stand-in store has no design file: the shell's calls into it do
** nothing. */
int autosave_open() { return 0; }
int dsn_open_named(const char *, int, int, int) { return -1; }
int dsn_modified_note() { return 0; }
void dsn_modified_note_end() {}
int dsn_file_menu() { return 32; }
int ent_delete_menu() { return 32; }
