/*
** store_double.h -- a stand-in for the entity store and the chains of named
** records (levels, stored views, drafting styles) until their modules are
** built: records appended to a byte store, their chains set by the test.
** When the entity store lands, its creators build these records instead.
*/
#pragma once
#include <cstdint>
#include <string>

/* Appends a record (8-byte header, then data) and returns its offset. */
uint32_t store_add(uint8_t type, uint8_t level, uint8_t colour, uint32_t link, const std::string &data);
void     store_set_link(uint32_t offset, uint32_t link);
void     store_clear();
uint32_t store_count();

struct chain_ends { uint32_t first, last; };
extern chain_ends level_chain, view_chain, style_chain;
