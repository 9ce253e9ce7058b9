/*
** draw.h -- drawing of entities and the graphics attributes.
*/
#pragma once

int draw_attr_keep();
