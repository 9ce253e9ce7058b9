/*
** hog.h -- surface roughing.
*/
#pragma once

void hog_form_defaults();
