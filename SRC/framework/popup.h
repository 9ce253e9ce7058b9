/*
** popup.h -- text windows, popups and saved screen rectangles.
*/
#pragma once

int popup_init();
