/*
** parr.h -- paged arrays.
** A paged array reserves the address space of its whole capacity once and
** commits pages only when an element on them is first touched, so the large
** tables of the system never move and never copy when they grow. Temporary
** arrays are registered and freed on every return to the main menu and at exit.
*/
#pragma once
#include <cstdint>

struct event;

enum PARR_KIND : uint32_t {
    PARR_ELEMS = 1,     /* fixed-size elements, addressed by index */
    PARR_BYTES = 2,     /* bytes, addressed by offset and length */
};

enum PARR_FLAG : uint32_t {
    PARR_LIVE = 1,
    PARR_TEMP = 2,      /* also the create flag: register as temporary */
};

/* Page-state bit of a committed page. */
constexpr uint8_t PARR_PAGE_COMMITTED = 2;

/* Control record; it belongs to the caller, which passes its address. */
struct parr {
    uint8_t *pages;         /* page count + 1 state bytes */
    uint8_t *base;          /* start of the reserved range */
    uint32_t page_count;
    uint32_t page_size;     /* a power of two */
    uint32_t page_shift;
    uint32_t stride;        /* element size, or 1 for a byte array */
    uint32_t elem_size;
    uint32_t kind;          /* PARR_KIND */
    uint32_t flags;         /* PARR_FLAG */
};

/* Error codes in parr_last_error; the text shown is message 400 + code. */
enum PARR_ERR : uint32_t {
    PARR_OK = 0,
    PARR_ERR_TABLE_FULL = 1,
    PARR_ERR_NO_MEMORY = 2,
    PARR_ERR_NOT_TEMP = 3,
    PARR_ERR_PAGE_INDEX = 5,
};

constexpr int PARR_MAX_TEMP = 20;

extern uint32_t parr_last_error;

[[nodiscard]] int parr_create(parr *a, uint32_t count, uint32_t hint,
                              uint32_t elem_size, uint32_t kind, uint32_t flags);
int      parr_free(parr *a);
void    *parr_commit_page(parr *a, uint32_t page);
void    *parr_at(parr *a, uint32_t offset, uint32_t length);
void    *parr_elem_slow(parr *a, uint32_t index);
int      parr_free_temporaries();
const char *parr_error_text();
int      parr_on_reset(event *ev);
void     parr_hook_reset();
uint32_t log2_floor(uint32_t n);

/* Address of an element, committing every page its bytes span. The common
** case (an element on one committed page) stays inline: a multiply, a shift
** and one byte test. */
inline void *parr_elem(parr *a, uint32_t index)
{
    uint64_t off = (uint64_t)index * a->stride;
    uint64_t first = off >> a->page_shift;
    uint64_t last = (off + a->stride - 1) >> a->page_shift;
    if (first == last && first < a->page_count && (a->pages[first] & PARR_PAGE_COMMITTED))
        return a->base + off;
    return parr_elem_slow(a, index);
}

/* Base plus offset; commits nothing. */
inline void *parr_addr(parr *a, uint32_t offset) { return a->base + offset; }
