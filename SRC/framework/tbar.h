/*
** tbar.h -- the tool bar.
*/
#pragma once

int tbar_init();
