/*
** menus.h -- the Create, Edit, Transform and Analyze command groups.
*/
#pragma once

int create_menu();
int edit_menu();
int xform_menu();
int analyze_menu();
