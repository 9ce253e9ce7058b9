// Fuzz target: a shape-font file in the FONTPATH directory: its header and
// index read, the glyph of every byte built and laid out, the text measured;
// the work of every glyph built stays within the budgets.
#include <cstdint>
#include <cstdio>
#include <string>

#include "drafting/vio_shx.h"
#include "drafting/vio_text.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "fuzz.h"

/* The boxes the reader shows (a font refused for its work) are counted, not waited on: the run
** goes on. */
static long reports;
int msg_error_args(int, int, const msg_arg *, int)
{
    reports++;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_screen() != 0)
        return 0;
    if (!text_store() && text_init() != 0)
        return 0;
    std::string path = fuzz_file("fuzz.shx", data, size);
    path_slot *ps = path_slot_get(SLOT_FONT);
    snprintf(ps->path, sizeof ps->path, "%s", path.substr(0, path.rfind('/')).c_str());
    text_fonts_reset();
    shx_cost_reset();
    font_spec s{};
    snprintf(s.name, sizeof s.name, "fuzz.shx");
    s.kind = FONT_SHAPE;
    char text[256];
    for (int i = 1; i < 256; i++)
        text[i - 1] = (char)i;
    text[255] = 0;
    if (text_to_geometry(&s, text, s.name) == 0) {
        int f = font_find(s.name, 0, 0);
        box3 b;
        for (int c = 1; c < 256; c++)
            glyph_extent(&b, (uint8_t)c, f);
        text_width(text, 2.5, &s, 1, 0.5);
        text_block_height(text, 2.5, &s);
    }
    /* one input's time is bounded by the work a glyph may take: no glyph
    ** was built past the budgets */
    shx_glyph_cost peak = shx_peak_cost();
    if (peak.commands > SHX_GLYPH_WORK || peak.strokes > SHX_GLYPH_STROKES + 1)
        __builtin_trap();
    text_fonts_reset();
    return 0;
}
