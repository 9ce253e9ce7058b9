/*
** vio_text.h -- text entities laid out as geometry, their record store
** and the loaded fonts.
*/
#pragma once

int  text_init();           /* the text record store, sized from TEXTRAM */
void text_shutdown();
void text_fonts_reset();    /* drop the fonts of the design */
