/*
** db_int.h -- internals shared by the database units.
** Direct access to the entity store's bytes and to the display-record
** bookkeeping that db_v resets on a new design.
*/
#pragma once
#include <cstdint>

uint8_t *db_base();                                     /* store base address */
uint8_t *db_bytes_rw(uint32_t offset, uint32_t length); /* commits; null when full */
void     dl_forget_freed();                             /* freed count to 0 */
