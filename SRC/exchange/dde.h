/*
** dde.h -- the DDE server, printing and the clipboard.
*/
#pragma once

int  dde_init();
void dde_exit();
void dde_backplot_session();
/* The digitizer topic: points arrive while it is advised "ON". */
void dde_advise_on();
void dde_advise_off();
int  prn_init(int flags);
void prn_settings_to_mm();      /* the two printer size settings, on a unit change */
void prn_settings_to_inch();

/* Window-menu commands of the clipboard and the printer. */
void clip_copy_ddb();
void clip_copy_dib();
void clip_metafile();
void prn_picture();
void prn_setup();
