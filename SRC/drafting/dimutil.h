/*
** dimutil.h -- dimensions, their text and styles.
*/
#pragma once

void dim_form_defaults();
