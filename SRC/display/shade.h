/*
** shade.h -- shaded display.
*/
#pragma once

void shade_form_init();
