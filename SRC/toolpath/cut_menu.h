/*
** cut_menu.h -- the NC menus per machine type and the shared cut parameters.
** The cut-parameter block is the one place where the current tool's texts
** and the cut settings of every operation live: a value typed in one form is
** the value every other form showing the same field finds.
*/
#pragma once
#include <cstdint>

struct form_item;

void lathe_forms_init();
void cont_form_defaults();
int  nc_form_defaults();
int  nc_cut_menu_loop();
int  nc_cut_menu_index();          /* MACHINE_TYPE: 0 wire EDM .. 5 5-axis mill */
void nc_cut_menu_set(int type);
int  nc_machine_menu();
int  nc_choose_machine(int *type);
int  nc_cut_mode_slot();           /* the selected mode slot */
int  nc_lathe_params_form();
int  nc_params3_form();
int  nc_params4_form();
int  nc_params5_form();
void nc_form3_refresh();
void nc_form4_refresh();
void nc_form5_refresh();

/* The signed spindle speed of a tool kind and its setter. */
long tool_spindle(int kind);
void tool_spindle_set(int kind, long value);

/* Text fields hold a decimal number as text (one byte more than their
** width); a choice is one byte, -1 unset until the menu file's default. */
struct cut_param_block {
    /* tool form */
    char   tool_number[7];      /* 344, 342, 345, 406 */
    char   corner_radius[10];   /* 60, 257, 284, 468, 407 */
    char   radius[10];          /* 61, 258, 910, 285, 408 */
    char   dim4[10];            /* 117, 246, 919, 1005, 457, 575 */
    int8_t prog_point;          /* 80, 286, 294, 409 */
    /* texts the library writes with the tool */
    char   code1[6];            /* 106 */
    char   code2[6];            /* 107 */
    char   code3[6];            /* 108 */
    char   lathe_code[3];       /* 594 */
    int8_t selector;            /* 112 */
    int8_t alt_mode;            /* 659 */
    char   alt_value[10];       /* 85 of the pocket alternative */
    char   drill_diameter[10];  /* 261 */
    char   point_angle[10];     /* 1015 */
    char   lathe_text[7][10];   /* 419 to 423, 290, 469 */
    int8_t lathe_toggle;        /* 417 */
    int8_t lathe_orient;        /* 449 */
    char   lathe_angle[4][10];  /* 448, 450, and the second pair 441, 442 */
    /* cut-parameter form */
    int8_t c81, stepover_mode;  /* 81; 84 */
    char   stepover[10];        /* 85 */
    char   tolerance[10];       /* 86, 63, 912, 1003, 288, 214, 238, 411, 953 */
    int8_t c87;                 /* 87 */
    char   clearance[10];       /* 89, 66, 1004, 269, 137, 213, 412, 950 */
    char   feed_dist[10];       /* 98, 447, 289, 719, 718, 908, 955 */
    char   retract_dist[10];    /* 99 */
    char   ref_height[10];      /* 94, 67, 413, 424 */
    char   lead_text[3][16];    /* 673, 674, 675 */
    int8_t c963;                /* 963 */
    char   t1019[10];           /* 1019 */
    /* lathe parameter form */
    int8_t lathe_in_kind, lathe_out_kind;   /* 451, 452 */
    /* 3-, 4- and 5-axis forms */
    char   link_lift[10];       /* 100 */
    char   link_dist[10];       /* 101 */
    int8_t link_in_radii;       /* 136 */
    int8_t link_kind;           /* 565 */
    int8_t lead_choice;         /* 533 */
    int8_t opt_a3, opt_b3, surf_choice, c947;   /* 578, 976, 964/965/966, 947 */
    int8_t rot4_mode, c217, c218, opt_a4, opt_b4;   /* 395, 217, 218, 11, 977 */
    int8_t rot5_mode, opt_a5, opt_b5;               /* 336, 19, 978 */
    char   comment[2][29];      /* 571 and 925, 572 and 926 */
    int8_t tool_option, lathe_tool_option;
    /* feed forms */
    char   code_a[4], code_b[4], code_c[4];   /* 103, 104, 105 */
    char   code_d[6];           /* 569 */
    char   spindle[6];          /* 109: unsigned; the sign is the kind's direction */
    int8_t dir_mill, dir_lathe, dir_lathe_drill;   /* 752, 753, 754 */
    int8_t css;                 /* 206: constant surface speed (lathe) */
    char   feed[10];            /* 110, 338, 922 */
    char   plunge[10];          /* 111 */
    char   material[4];         /* 559 */
    char   wire[4][10];         /* 920, 921, 923, 979 */
    int8_t wire_choice;         /* 980 */
    char   wire_code[6];        /* 999 */
};
extern cut_param_block cut_params;

/* The field lists of the forms the block serves (ended by record 0). */
extern form_item cut_tool_list[];
extern form_item cut_param_list[];
extern form_item cut_lathe_list[];
extern form_item cut_ax3_list[];
extern form_item cut_ax4_list[];
extern form_item cut_ax5_list[];

double cut_text_value(const char *text);    /* 0 when it holds no number */
int    cut_text_empty(const char *text);
/* The cut tolerance: its text, or while no form has filled it, the
** tolerance field's default of the units in force. */
double cut_tolerance();
double nc_stepover();
int    nc_tool_option();
