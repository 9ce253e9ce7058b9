/*
** grp.h -- the member list of a group container: the calls the selection
** engine and the level deletion make on groups of surfaces and their
** boundary curves.
*/
#pragma once
#include <cstdint>

struct bset;

/* The members of the group that owns the record, as {offset, handle}
** pairs with handles -1 until filled; -1 (and no list) when none. */
int  grp_members_list(uint32_t offset);
void grp_members_to_handles();
void grp_members_free();
int  grp_members_select(bset *set);
int  grp_members_unselect(bset *set);
int  grp_members_hilite();
int  grp_members_all_selected(const bset *set);
void grp_members_each_value(void (*fn)(int32_t handle));
/* Deletes every member of the record's group. */
void grp_delete_whole(uint32_t offset);
/* Marks a record deleted and chains it on the deleted list. */
void ent_delete(uint32_t offset);
