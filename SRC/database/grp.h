/*
** grp.h -- group containers: trimmed surfaces tied to their boundary
** curves. A group record lists surfaces; each surface's attribute word names
** the first curve of its boundary; each boundary curve's trailer names its
** owner surfaces, the next curve of each owner's chain and its group. Every
** walk over these stored offsets is bounded and repairs stale ones.
*/
#pragma once
#include <cstdint>

struct bset;

struct grp_member {
    uint32_t offset;
    int32_t  handle;        /* -1 until filled */
};

int grp_find_owner(uint32_t offset, uint32_t *out);
int grp_has_owner(uint32_t offset);
int grp_contains(uint32_t group, uint32_t offset);
int grp_search_owner(uint32_t offset, uint32_t *out);

int  grp_members_list(uint32_t offset);
int  grp_members_to_handles();
void grp_members_free();
int  grp_members_count();
const grp_member *grp_members_at(int i);
void grp_members_each_key(void (*fn)(uint32_t offset));
void grp_members_each_value(void (*fn)(int32_t handle));
void grp_members_each(void (*fn)(uint32_t offset, int32_t handle));
int  grp_members_select(bset *set);
int  grp_members_unselect(bset *set);
int  grp_members_all_selected(const bset *set);
int  grp_members_contains(uint32_t offset);

int  grp_members_hilite();
int  grp_member_map(uint32_t key, uint32_t *out);
int  grp_members_remap(uint32_t group);
int  grp_members_add_pair(uint32_t from, uint32_t to);   /* a copy's {old, new} pair */

int grp_remove_member(uint32_t group, uint32_t surface);
int grp_compact(uint32_t group, int delete_if_empty);
int grp_remove_surface(uint32_t group, uint32_t surface);
int grp_dissolve(uint32_t group, int mode);
