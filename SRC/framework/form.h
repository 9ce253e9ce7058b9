/*
** form.h -- the form engine and the form view.
*/
#pragma once

int form_view_init();
