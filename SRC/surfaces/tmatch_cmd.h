/*
** tmatch_cmd.h -- the tangent-match command of the Edit menu: picks, the
** curve and surface forms, the option menu of the curve-and-surface case
** and the replacement of the picked entities.
*/
#pragma once
#include <cstdint>

#include "surfaces/tmatch.h"

struct pick_buf;
struct ent_header;

/* The option bytes of fields 622, 625 and 648 (255 until a form fills
** them) and the angle text of field 626, kept between commands. */
extern uint8_t match_opt_both, match_opt_method, match_opt_trim;
extern char    match_opt_angle[7];

/* item: the caller's menu item, menu_n its menu; the item that ended it. */
int match_cmd(uint32_t item, uint32_t menu_n);
/* codes: the surfaces' edges (ignored for curves). -1 after 870 or 871. */
[[nodiscard]] int match_check_picks(const int32_t *handles, const uint32_t *codes,
                                    const pick_buf *buf);
/* -1 when the form was escaped or a curve cannot be loaded. */
[[nodiscard]] int match_curves(nurbs_curve *curves, const pick_buf *buf);
/* which: 0 when the first pick is the curve. The last computation's result. */
int match_curve_surface(nurbs_curve *c, const pick_buf *buf, uint32_t which,
                        const ent_header *attr);
[[nodiscard]] int curve_meet_surface(nurbs_curve *c, const pick_buf *buf, uint32_t which);
/* -1 when the form was escaped; else the match's result. p gets the form's
** options. */
[[nodiscard]] int match_surfaces(const nurbs_curve_pair *pairs, nurbs_surf *surfs,
                                 const uint32_t *codes, const int32_t *handles, match_params *p);
[[nodiscard]] int surf_trim_to_edge(const nurbs_curve_pair *pairs, nurbs_surf *surfs,
                                    const uint32_t *codes, const int32_t *handles,
                                    match_params *p);

int  match_form();
void match_form_refresh();
void match_form_read(match_params *p);
void match_default_method(const nurbs_surf *surfs, const uint32_t *codes);
int  match_curve_form();
