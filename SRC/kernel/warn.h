/*
** warn.h -- once-per-command warnings and coordinate-axis label numbers.
** A command that meets many entities it cannot treat (on hidden levels,
** say) would show the same warning for each; bracketed by warn_once_begin
** and warn_once_end it shows each warning once. Leaving the command by
** escape, back or exit ends the bracket as well.
*/
#pragma once

struct event;

void warn_once_begin();
void warn_once_end();
int  warn_once_end_hook(event *e);   /* reset hook on events 32, 33 and 3; 0 */
void warn_once(int which);           /* non-zero: warning 623, zero: warning 478 */
int  axis_label_msg(int axis_code);  /* message number of an axis label, 0 for none */
