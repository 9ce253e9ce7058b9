/*
** join_cmd.h -- the Edit menu's join and extend commands on picked curves
** and surfaces: which ends or edges meet, the option forms, and the
** replacement of the picked entities by the joined or extended one (level
** and colour kept). The joins and extensions themselves are surf_join.h's
** and n_join.h's.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct pick_buf;
struct surf_extend_opts;
struct surf_obj;
struct vec2;

/* The extend form's values, kept for the run: option bytes of fields 632
** (side: 0 extend, 1 shorten) and 634/635 (continuity 0..3, 4 moves the
** range limit), 255 until the form first sets them, and the distance text
** of field 633. */
constexpr uint32_t EXTEND_DIST_TEXT = 6;
extern uint8_t extend_opt_side, extend_opt_continuity;
extern char    extend_opt_distance[EXTEND_DIST_TEXT + 1];

/* pair: two surfaces side by side, buf: their picks. The edges that meet
** into masks (1 u min, 2 u max, 4 v min, 8 v max); of two pairs of edges
** that both meet, the one nearer the first pick. -1 when the user declined
** the gap question or the first pick is not on its surface. */
[[nodiscard]] int join_surf_edges_choose(nurbs_surf *pair, uint32_t *masks, const pick_buf *buf);
/* pair: two curves; the ends that meet chosen by the first pick, and both
** turned so that the first's end meets the second's start. -1 when the
** user declined the gap question. */
[[nodiscard]] int join_curve_ends_choose(nurbs_curve *pair, const pick_buf *buf);
/* 1 when the spacing from the joint edges to their next rows differs too
** much along them for the mean-spacing method, else 0. */
int  join_legs_check(const nurbs_surf *pair, const uint32_t *masks);
/* The method byte: own spacing (1) unless the legs check says otherwise. */
void join_method_default(const nurbs_surf *pair, const uint32_t *masks);
/* The surface point under a pick: as surf_pick_uv, and also for a pick on
** the drawn boundary that falls just beyond the surface, where the
** projection stops at the edge. 0, or -1 when it is nowhere near it. */
int join_pick_uv(surf_obj *so, const int32_t screen[2], vec2 *uv);
/* The n picked entities deleted once their replacement (the handle stored,
** -1 none) is in the store, and the replacement drawn again: erasing them
** blanks the pixels it shares with them. */
void join_replace(const int32_t *old, int n, int32_t stored);
/* The forms: 0 accepted, -1 left with Esc. */
int join_surf_form();
int join_curve_form();
/* record: the continuity field, 634 (the end is trimmed: choice 4 too) or
** 635. */
int extend_form(uint32_t record);
void extend_options_read(surf_extend_opts *out);

/* The picked entity extended or shortened at its picked end or edge: 0, -1
** when nothing changed (Esc, a grouped entity, a failed extension). */
int extend_entity_pick(int32_t handle);
int extend_surf(int32_t handle);
int extend_curve(int32_t handle);
