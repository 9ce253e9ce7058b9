/*
** lvl_int.h -- menu and form records of the level commands, shared by the
** command group and the lists.
*/
#pragma once

constexpr int LVL_MENU = 32;            /* the Levels group */
constexpr int LVL_LIST_MENU = 33;       /* the level list */
constexpr int LVL_DEL_MENU = 398;       /* the level deletion list */
constexpr int LVL_FLD_NUMBER = 1280;
constexpr int LVL_FLD_NAME = 1281;
constexpr int LVL_FLD_CURRENT = 1282;
constexpr int LVL_FLD_FROM = 1283;
constexpr int LVL_FLD_TO = 1284;
constexpr int LVL_NAME_LEN = 33;        /* characters of a name record */

/* A typed level number: leading blanks skipped, the leading number read. */
int lvl_parse(const char *text);
