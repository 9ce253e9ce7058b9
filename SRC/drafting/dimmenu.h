/*
** dimmenu.h -- the dimension menu and the dimension style form.
** The form edits a value block: texts of numbers and colours, one-byte
** choices, the name, the number and the font of a style.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "drafting/dimutil.h"
#include "drafting/vio_text.h"

#pragma pack(push, 1)
struct dim_form_block {
    char     t[22][10];     /* numbers and colours as texts */
    int8_t   c[20];         /* choices; -1 (255) not set */
    uint16_t cleared;       /* 65535 once cleared */
    char     name[32];
    char     number[10];
    font_spec font;
};
#pragma pack(pop)
static_assert(sizeof(dim_form_block) == 344 && offsetof(dim_form_block, c) == 220 &&
              offsetof(dim_form_block, name) == 242 && offsetof(dim_form_block, font) == 284);

/* Text slots and choices by what they hold. */
enum DIM_FORM_TEXT {
    DFT_ROUND, DFT_PREC, DFT_ANG_PREC, DFT_SCALE, DFT_CENTRE, DFT_ARROW_COL, DFT_LINE_COL, DFT_THIRD_COL,
    DFT_TOL_LO, DFT_TOL_UP, DFT_TOL_PREC, DFT_ARROW_LEN, DFT_ARROW_W, DFT_EXT_GAP, DFT_OVERSHOOT, DFT_OUT_LEN,
    DFT_SHORT, DFT_TEXT_GAP, DFT_TEXT_OFF, DFT_TOL_SIZE, DFT_HEIGHT, DFT_SPACING,
};
enum DIM_FORM_CHOICE {
    DFC_NO_DIM1, DFC_NO_DIM2, DFC_NO_EXT1, DFC_NO_EXT2, DFC_DIM_INSIDE, DFC_UNUSED5, DFC_ARROWS, DFC_TOL_MODE,
    DFC_TOL_PLACE, DFC_ANG_FMT, DFC_OUTSIDE, DFC_TEXT_HORIZ, DFC_TEXT_POS, DFC_UNUSED13, DFC_CENTRE,
    DFC_SPACE_MODE, DFC_ARROW_OWN, DFC_LINE_OWN, DFC_THIRD_OWN, DFC_UNUSED19,
};

void dim_style_to_form(const uint8_t style[DIM_STYLE_SIZE], dim_form_block *block);
/* The form's values into a style that holds the previous values: a text
** left as the previous value was shown keeps that value exactly. */
void dim_style_from_form(const dim_form_block *block, uint8_t style[DIM_STYLE_SIZE]);
/* A number as a text of at most 9 characters. */
void dim_form_number(double v, char out[10]);
void dim_form_clear(dim_form_block *block);

int  dim_menu();
int  dim_style_choose_cmd();
int  dim_style_dialog(dim_form_block *block, int mode);   /* 0 new, 1 edit, 2 attributes */
void dim_style_default(int create);
void dim_form_defaults();
void dim_attr_reset(int flag);
void dim_auto_text_set(int on);
int  dim_auto_text();
void dim_edit_number_set(int n);
int  dim_edit_number();
/* The live and saved value blocks of the form. */
dim_form_block *dim_form_live();
dim_form_block *dim_form_saved();
/* The status copy of the current style. */
const uint8_t *dim_style_status();

/* The creation commands of the dimension menu (result 100, -1 or an item). */
int  dim_linear_cmd();
int  dim_aligned_cmd();
int  dim_radial_cmd(int kind, int item);
int  dim_angular_cmd();
int  dim_leader_cmd();
