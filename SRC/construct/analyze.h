/*
** analyze.h -- the Analyze command group: its menu loop and pick modes,
** the measurements (distance, coordinates, line angle, storage, clock),
** the report of a picked entity with the NURBS listings, and the services
** the analyses share: coordinates for display and the popup of two points
** with their distance.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct arc_rec;
struct pick_buf;

/* Popup positions (row, column) of the measurements and the report. */
constexpr int AN_PAIR_ROW = 14, AN_PAIR_COL = 22;
constexpr int AN_WIDE_ROW = 14, AN_WIDE_COL = 30;
constexpr int AN_POINT_ROW = 20, AN_POINT_COL = 30;

/* v converted in place for display: mode bit 0 v is a direction, bit 1 no
** display-axes mapping. 1 when it went into the construction view. */
int    analyze_to_display_coords(vec3 *v, int mode);
/* A popup of text with its axis letters relabelled for the display axes. */
void   analyze_popup(int row, int column, char *text);
/* |p1 - p0| of the points as given; then both converted and delta the
** difference of the converted points. */
double analyze_pair_dist(vec3 pair[2], vec3 *delta);
int    analyze_show_pair(const char *title, vec3 pair[2]);
/* 0 when the two picks of buf may be analysed (kind 0 deviation, 1
** continuity), -1 refused. */
int    analyze_pair_check(const pick_buf *buf, int kind);

/* The measurements; each waits for the user and closes its popups. */
int analyze_distance();
int analyze_point();
int analyze_line_angle(const pick_buf *buf);
int analyze_storage();
int analyze_clock();

/* The report of the picked entity: the pick action of the default mode. */
int analyze_entity_report();
int analyze_picked_segment(const char *title, int type);
int analyze_arc_report(const arc_rec *arc, const char *title, int format);
int analyze_helix_report(const arc_rec *arc, const char *title, double rise);
int analyze_note_report(uint32_t note, const char *title, int format);
int analyze_drafting_report(uint32_t body, const char *title, int level);
/* Listings into a paged text window; -1 when the user stopped at a full page. */
struct twin;
struct nurbs_curve;
struct nurbs_surf;
int analyze_list_curve_knots(twin *w, const nurbs_curve *c);
int analyze_list_curve_ctrl(twin *w, const nurbs_curve *c);
int analyze_list_surf_knots(twin *w, const nurbs_surf *s);
int analyze_list_surf_net(twin *w, const nurbs_surf *s);

int analyze_menu();
