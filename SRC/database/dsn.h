/*
** dsn.h -- the design database, design files and autosave.
*/
#pragma once

#include "database/db_v.h"
#include "database/dl.h"

int  sel_init();
int  autosave_open();
void dsn_open_named(const char *name, int has_dir, int a, int b);
int  dsn_modified_note();
void dsn_modified_note_end();
int  ent_delete_menu();
int  dsn_file_menu();
int  lvl_menu();
