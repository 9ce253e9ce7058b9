/*
** ptext.h -- text of the screen pieces: labels with hot-key marks and texts
** cut to their cells. The menu panel, dialogs and pick lists draw their
** texts the same way.
*/
#pragma once

/* Draws a label at the text position and advances it: a single '&' is not
** drawn and underlines the character after it, "&&" draws one '&'. */
void ptext_label(const char *s);

/* Draws at most n bytes of s at the text position and advances it. */
void ptext_draw_n(const char *s, int n);
