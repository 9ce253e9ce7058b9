/*
** ped.h -- the path editor: one motion file in a paged list, stepped
** through, drawn, edited record by record and written back whole.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/mx.h"

struct plst;

/* A list record: the editor's data, then the motion record as stored. */
#pragma pack(push, 1)
struct ped_rec {
    uint32_t disp;        /* display record drawn for it, or PED_NO_DISP */
    uint32_t end;         /* 1: the record's point is that record's second point */
    uint8_t  code;
    uint8_t  words;
    uint8_t  data[510];
};
#pragma pack(pop)
static_assert(offsetof(ped_rec, code) == 8 && std::is_trivially_copyable_v<ped_rec>);
constexpr uint32_t PED_NO_DISP = 0xFFFFFFFFu;
inline uint32_t ped_rec_size(const ped_rec *r) { return 2u * r->words + 10u; }

/* Menu results beside the items: keys without a menu item. */
enum PED_CMD : int {
    PED_FIRST = 0, PED_PREV = 1, PED_PICK = 2, PED_NEXT = 3, PED_LAST = 4,
    PED_CHANGE = 6, PED_INSERT = 7, PED_DELETE = 8, PED_SAVE_LEAVE = 10,
    PED_PAGE_UP = 40, PED_PAGE_DOWN = 41,
};

int  ped_edit();
int  ped_load(const char *name);
int  ped_save();
void ped_show();
int  ped_step(int cmd);                 /* a stepping command of the editor's menu */
int  ped_delete_menu();
int  ped_delete(int item);              /* an item (or key result) of the delete menu */
int  ped_ask_save(int result);          /* 0 leave, -1 stay */
void ped_refresh();
void ped_cleanup();
int  ped_record_point(const ped_rec *r, vec3 *p);   /* 1 with a point */
void ped_show_record(const ped_rec *r);

/* The editor's state, for the record editing and for tests. */
plst    *ped_list();
int      ped_modified();
void     ped_set_modified();
int      ped_is_multi();
void     ped_take_state();              /* tool and transform from the records before the current */
int      ped_tool_rec(int first, ped_rec *out);   /* nearest tool record at or before, or the first: 1 */
void     ped_to_file(const vec3 *shown, vec3 *out, int dir);   /* typed points back through the transform */

/* Record editing. */
int ped_edit_current();
int ped_insert_menu();
int ped_edit_values(ped_rec *r, ped_rec *extra, int mode);
int ped_insert_loop(ped_rec *r);
