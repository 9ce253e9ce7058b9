// Fuzz target: a TrueType face file: registered with the font lookup under
// the family it names, its glyphs of every byte outlined, laid out and
// measured; a file the font library refuses is no face at all.
#include <cstdint>
#include <cstdio>
#include <string>

#include <fontconfig/fontconfig.h>

#include "drafting/vio_text.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_screen() != 0)
        return 0;
    if (!text_store() && text_init() != 0)
        return 0;
    /* a new name each time: the lookup keeps what it learnt of a file */
    static unsigned n;
    std::string name = "fuzz" + std::to_string(n++) + ".ttf";
    std::string path = fuzz_file(name.c_str(), data, size);
    int count = 0;
    FcPattern *p = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()), 0, nullptr, &count);
    FcChar8 *family = nullptr;
    if (p && FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8 *>(path.c_str()))) {
        text_fonts_reset();
        font_spec s{};
        snprintf(s.name, sizeof s.name, "%s", reinterpret_cast<const char *>(family));
        s.weight = 400;
        s.kind = FONT_TRUETYPE;
        char text[256];
        for (int i = 1; i < 256; i++)
            text[i - 1] = (char)i;
        text[255] = 0;
        if (text_to_geometry(&s, text, s.name) == 0) {
            int f = font_find(s.name, 400, 0);
            box3 b;
            for (int c = 1; c < 256 && f >= 0; c++)
                glyph_extent(&b, (uint8_t)c, f);
            text_width(text, 2.5, &s, 1, 0.5);
            text_block_height(text, 2.5, &s);
        }
        text_fonts_reset();
        FcConfigAppFontClear(FcConfigGetCurrent());
    }
    if (p)
        FcPatternDestroy(p);
    remove(path.c_str());
    return 0;
}
