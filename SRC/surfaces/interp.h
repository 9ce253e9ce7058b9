/*
** interp.h -- surfaces through networks of curves.
*/
#pragma once

void net_surf_form_defaults();
