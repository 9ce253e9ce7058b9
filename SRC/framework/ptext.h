/*
** ptext.h -- text of the screen pieces: labels with hot-key marks, and the
** drawing attributes that a panel saves before it draws and puts back.
** The menu panel, dialogs and pick lists draw their texts the same way.
*/
#pragma once
#include <cstdint>

/* Drawing colour, background and line style. */
struct ptext_attrs {
    int32_t color, bkcolor, style;
};
void ptext_attrs_save(ptext_attrs *a);
void ptext_attrs_restore(const ptext_attrs *a);

/* Draws a label at the text position and advances it: a single '&' is not
** drawn and underlines the character after it, "&&" draws one '&'. */
void ptext_label(const char *s);

/* Draws at most n bytes of s at the text position and advances it. */
void ptext_draw_n(const char *s, int n);
