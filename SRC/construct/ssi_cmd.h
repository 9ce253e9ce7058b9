/*
** ssi_cmd.h -- the commands that make curves where two picked surfaces
** meet (plain and tool-centre) and fillets between them, with a constant
** radius or one that varies along a picked rail curve.
*/
#pragma once
#include <cstdint>

struct lst;
struct ssi_fillet_ctx;
struct surf_obj;

/* The fillet form's choice (1: varying radius) and the radius-point text,
** kept from one command to the next. */
extern int8_t ssi_fillet_choice;
extern char   ssi_radius_text[10];

int  ssi_cmd_plain(int item);
int  ssi_cmd_tool(int item);
void ssi_cmd_fillet(int item);

int  ssi_cmd_run(int item);
int  ssi_load_pair(int32_t e1, int32_t e2, surf_obj *a, surf_obj *b);
int  ssi_tool_form();
int  ssi_fillet_form(double *radius);
void ssi_fillet_form_refresh();
void ssi_fillet_const(int item, double r);
void ssi_fillet_var(int item);
int  ssi_law_end_form(ssi_fillet_ctx *ctx, lst *list);
