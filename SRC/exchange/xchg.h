/*
** xchg.h -- the File menu's exchange and hard-copy commands.
*/
#pragma once

int cadl_command();
int dxf_command();
int plot_cmd();
int mfile_merge_cmd();
int xyz_import_cmd();
int stl_export_cmd();
