/*
** menus.h -- the Create, Edit, Transform and Analyze command groups.
*/
#pragma once

int create_menu();
int edit_menu();
int xform_menu();
int analyze_menu();

/* Edit-menu commands on a picked curve or surface, called with the item
** and the menu number; they return the menu answer they ended on. */
int join_entities_cmd(int item, int menu);
int extend_entity_cmd(int item, int menu);
