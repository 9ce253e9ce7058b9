/*
** mfile.h -- the tool-motion file: the tool plane and tool axis that
** kernel code reads while it orders and sorts points for a path.
*/
#pragma once

#include "display/view.h"
#include "kernel/mx.h"
#include "kernel/vec.h"

view_rec *mfile_tool_plane();      /* the current tool-plane view */
xform    *mfile_tool_xform();      /* the tool-plane transformation, or none */
void      mfile_tool_axis(vec3 *out);
