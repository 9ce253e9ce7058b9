/*
** mem.h -- the two memory pools every module allocates from.
** emalloc: the per-command pool, destroyed and created anew at every return
** to the main menu. emalloc_keep: the long-lived pool for what must outlive a
** command. An allocation failure reports and returns to the main menu.
*/
#pragma once
#include <cstdint>

struct event;
struct mem_pool;
struct pool_error_info;

/* emalloc(0) gives this marker; efree_any and erealloc_any accept it. */
#define EMEM_EMPTY ((void *)-1)

int       mem_init();
void     *emalloc_pool(mem_pool *pool, uint32_t size);
void     *emalloc(uint32_t size);
/* Two blocks of the per-command pool in one call, each freed alone: as two
** emalloc, but for a failure, which leaves both null. */
void      emalloc_pair(uint32_t size1, uint32_t size2, void **b1, void **b2);
void     *emalloc_keep(uint32_t size);
void     *erealloc(void *block, uint32_t size);
void     *erealloc_any(void *block, uint32_t size);
void     *erealloc_keep(void *block, uint32_t size);
void      efree(void *block);
void      efree_keep(void *block);
void      efree_any(void *block);
int32_t   emsize(void *block);
int       mem_check_main();
int       mem_check_keep();
void      mem_renew_main_pool();
int       mem_on_main_menu(event *e);
int       mem_on_exit(event *e);
uint32_t  mem_error_handler(pool_error_info *info);
mem_pool *mem_main_pool();
mem_pool *mem_keep_pool();
