/*
** ctrl_edit.h -- moving the control points of a picked curve or surface on a
** NURBS working copy, and the changes of single stored NURBS curves: the
** control polygon shown or hidden, a knot inserted, point lists or splines
** made from the curve.
*/
#pragma once
#include <cstdint>

/* The picking loop: the menu result that ended it (the caller's menu and
** the item it shows selected). */
int ctrl_edit_cmd(int item, int menu);
/* 1 when an edit ran, 0 when it cannot start (message 1139 for an entity
** that belongs to a group). */
int ctrl_edit_curve(int32_t handle);
int ctrl_edit_surf(int32_t handle);

/* The selection loop: 0 accepted, 31 back. */
int ctrl_select_curve();
int ctrl_select_surf();
/* Click callbacks of the selection: 1 handled, 0 when every point is
** already selected. */
int ctrl_pick_curve_cb(int x, int y);
int ctrl_pick_surf_cb(int x, int y);
/* The moves: 0 when a first point was given, else -1. */
int ctrl_move_curve();
int ctrl_move_surf();
/* Until the first move the picked entity comes back as it was: 0, or -1
** when there is nothing to undo (a move was made). */
int ctrl_edit_undo();
void ctrl_redraw_curve(int unused);
void ctrl_redraw_surf(int unused);
/* The saved flags word (type 13: and line counts) into the stored header. */
void nurbs_rec_restore_attrs(uint32_t entity, uint8_t type);
int  ctrl_sel_alloc(uint32_t n);   /* 0, or 1 when the list cannot be had */
void ctrl_sel_free();

/* Menu 373 on the current pick. */
typedef void (*nurbs_rec_change)(uint32_t entity);
int  nurbs_rec_modify(nurbs_rec_change change);   /* 1, or 0: no NURBS curve picked */
void nurbs_rec_toggle_net(uint32_t entity);
int  nurbs_toggle_net_cmd();
int  nurbs_rec_insert_knot_cmd();                 /* 1, or 0: no curve, or cancelled */
/* Point lists (or splines) along a stored NURBS curve; the options of
** fields 385 and 340. */
struct nurbs_ptlist_opts {
    int8_t make_ptlist;    /* 1: point lists */
    char   extra[3];       /* extra samples per span */
};
extern nurbs_ptlist_opts nurbs_ptlist_options;
int nurbs_to_ptlist(int32_t handle, int spare);
/* The selection job of the modify menu: the NURBS curves selected, the
** form and the copy choices, then nurbs_to_ptlist for each; 32 after
** escape, else 0. */
int nurbs_to_ptlist_cmd();
