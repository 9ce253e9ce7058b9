/*
 * Sets up the store for the whole test program and turns faces, planes and strings into the
 * arguments the text engine takes.
 */
#include "env.h"

#include <cfloat>
#include <cstring>

#include "store_env.h"

// Registered during static initialisation, before the tests run; gtest owns the object and deletes
// it.
static ::testing::Environment *const text_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 256));

font_spec tt_spec(const char *face, int weight, int italic)
{
    font_spec s{};
    std::strncpy(s.name, face, sizeof s.name - 1);
    s.weight = weight;
    s.italic = (uint8_t)italic;
    s.kind = FONT_TRUETYPE;
    return s;
}

int tt_font(const font_spec &spec, const char *text)
{
    if (text_to_geometry(&spec, text, spec.name) != 0)
        return -1;
    return font_find(spec.name, (uint32_t)spec.weight, spec.italic);
}

disp_rec plane(uint8_t t, const double X[3], const double Y[3])
{
    disp_rec r{};
    r.type = t;
    for (int i = 0; i < 3; i++) {
        r.a[i] = (float)X[i];
        r.b[i] = (float)Y[i];
    }
    return r;
}

// Limits are inside out, so the first point added sets all six.
box3 box_empty() { return box3{DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX}; }

int lay_text(disp_rec *xf, const vec3 &origin, int font, const std::string &text, double size,
             uint16_t spacing, double gap, double pen[2], box3 *box)
{
    int result = 0, r = 0;
    // Reset once per text, not per character. The pen is left alone, so a caller can carry on from
    // an earlier text.
    text_dbcs_reset();
    for (char ch : text)
        r = text_layout(xf, nullptr, 0, &result, nullptr, nullptr, spacing, &origin, font, (uint8_t)ch, size,
                        gap, nullptr, nullptr, nullptr, pen, box, glyph_box_cb);
    return r;
}
