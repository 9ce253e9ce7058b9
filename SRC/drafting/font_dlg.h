/*
** font_dlg.h -- the font dialog and the two font choosers.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "drafting/vio_text.h"

/* A logical-font description: a height and the face it asks for. */
struct font_logfont {
    int32_t   height;
    font_spec face;
};

/* The faces offered: TrueType families (fixed-pitch ones only when asked),
** then the shape files of FONTPATH; their count. */
int font_dialog_collect(int fixed_only, std::vector<std::string> *names, std::vector<int> *shape);
/* Nonzero when the user chose: lf's name, weight and italic and the kind
** (FONT_SHAPE for a shape file) are set. */
int font_dialog(int title_msg, font_logfont *lf, uint32_t *kind, int fixed_only);
