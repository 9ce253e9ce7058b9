/*
** ent_index.h -- the record-offset index.
** Stored references between entities are record offsets; handles change
** when the display list is compacted. This sorted index maps the offsets of
** surfaces, splines and NURBS curves back to their current handles. Keys
** only ever ascend as records are created or loaded, so entries append.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct event;

#pragma pack(push, 1)
struct ent_index_entry {
    uint8_t  type;          /* entity type: 5, 8, 12 or 13 */
    uint8_t  flags;         /* ENT_INDEX_MARKED: no display records */
    int32_t  handle;        /* -1 while marked */
    uint32_t key;           /* record offset */
};
#pragma pack(pop)
static_assert(sizeof(ent_index_entry) == 10 && offsetof(ent_index_entry, key) == 6 &&
              std::is_trivially_copyable_v<ent_index_entry>);

constexpr uint8_t ENT_INDEX_MARKED = 128;

int  ent_index_init();
void ent_index_reset();
void ent_index_close();
void ent_index_suspend();
void ent_index_resume();
int  ent_index_on_main_menu(event *e);
int  ent_index_hooks_init();

int ent_index_is_type(uint8_t type);     /* 1 for the indexed types */
int ent_index_add(uint32_t offset, uint8_t type, uint8_t flags, int32_t handle, int check);
int ent_index_find(uint32_t offset, int32_t *handle);
int ent_index_set(uint32_t offset, uint8_t type, int32_t handle);
int ent_index_drop(uint32_t offset, uint8_t type, int32_t handle);
int ent_index_drop_handle(int32_t handle);
int ent_index_truncate(uint32_t offset);

/* Inspection. */
uint32_t ent_index_count();
uint32_t ent_index_largest();
int      ent_index_entry_get(uint32_t i, ent_index_entry *out);
