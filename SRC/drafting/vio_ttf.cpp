/*
** vio_ttf.cpp -- TrueType glyph outlines.
** Faces are found with fontconfig and read with FreeType, unhinted in font
** units and scaled in doubles, so the records are the face's own points. A
** face is loaded at a character height of h units when its em is h units.
** Bytes are Windows-1252 characters; a double-byte code is taken as the
** character of that number.
*/
#include "drafting/vio_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "framework/rstore.h"
#include "framework/wnd.h"
#include "platform/plat.h"

int glyph_enter(font_rec *rec, uint32_t code, uint32_t first);

namespace {

constexpr double TTF_UNITS = 2540.0;

/* Windows-1252 bytes 128 to 159; 0 where the code page has no character. */
constexpr uint16_t cp1252_high[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

int fc_up;

int fc_started()
{
    if (!fc_up)
        fc_up = FcInit() ? 1 : -1;
    return fc_up > 0;
}

int fc_is_truetype(FcPattern *p)
{
    FcChar8 *fmt = nullptr;
    return FcPatternGetString(p, FC_FONTFORMAT, 0, &fmt) == FcResultMatch &&
           std::strcmp(reinterpret_cast<const char *>(fmt), "TrueType") == 0;
}

int fc_has_family(FcPattern *p, const char *name)
{
    FcChar8 *fam = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &fam) == FcResultMatch; i++)
        if (strcasecmp(reinterpret_cast<const char *>(fam), name) == 0)
            return 1;
    return 0;
}

/* The families of one face name (null: all) with their formats. */
FcFontSet *fc_list(const char *name)
{
    if (!fc_started())
        return nullptr;
    FcPattern *p = FcPatternCreate();
    if (name)
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name));
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_FILE, nullptr);
    FcFontSet *fs = FcFontList(nullptr, p, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return fs;
}

/* The file of a face by name, weight and italic; -1 when the face is not
** there or is not TrueType. */
int fc_face_file(const font_spec *spec, std::string *file, int *index)
{
    if (!fc_started() || !spec->name[0])
        return -1;
    FcPattern *p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(spec->name));
    int w = spec->weight > 0 ? std::min(spec->weight, 1000) : 400;
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(w));
    FcPatternAddInteger(p, FC_SLANT, spec->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern *m = FcFontMatch(nullptr, p, &res);
    FcPatternDestroy(p);
    int rc = -1;
    FcChar8 *f = nullptr;
    if (m && fc_has_family(m, spec->name) && fc_is_truetype(m) &&
        FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch) {
        *file = reinterpret_cast<const char *>(f);
        if (FcPatternGetInteger(m, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
        rc = 0;
    }
    if (m)
        FcPatternDestroy(m);
    return rc;
}

FT_Face ttf_open(const char *file, int index)
{
    FT_Library lib = plat_ft_library();
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib, file, index, &face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

/* While a text is converted, the face read for the font's metrics stays
** open for its glyphs: one face held, by file and index, until the last of
** nested holds ends. */
int         tt_holding;
FT_Face     tt_held;
std::string tt_held_file;
int         tt_held_index;

FT_Face ttf_face_take(const char *file, int index)
{
    if (tt_held && tt_held_index == index && tt_held_file == file)
        return tt_held;
    FT_Face face = ttf_open(file, index);
    if (face && tt_holding) {
        if (tt_held)
            FT_Done_Face(tt_held);
        tt_held = face;
        tt_held_file = file;
        tt_held_index = index;
    }
    return face;
}

void ttf_face_give(FT_Face face)
{
    if (face && face != tt_held)
        FT_Done_Face(face);
}

FT_UInt ttf_index(FT_Face face, uint32_t code)
{
    uint32_t u = code < 256 ? cp1252_unicode((uint8_t)code) : code;
    return u ? FT_Get_Char_Index(face, u) : 0;
}

/* Outline contours into text records, in doubles: the midpoint of two
** control points is exact and the rule is the one of quadratic splines (a
** control point, then the end point, the midpoint of two controls in a row).
** A contour whose last segment ends on its start gets no closing line. A
** cubic point means the outline is not TrueType. */
int ttf_outline_convert(const FT_Outline *o, double s)
{
    int first = 0;
    for (int c = 0; c < o->n_contours; c++) {
        int last = o->contours[c];
        if (last < first || last >= o->n_points)
            return -1;
        auto px = [&](int i) { return (double)o->points[i].x; };
        auto py = [&](int i) { return (double)o->points[i].y; };
        auto on = [&](int i) { return FT_CURVE_TAG(o->tags[i]) == FT_CURVE_TAG_ON; };
        for (int i = first; i <= last; i++)
            if (FT_CURVE_TAG(o->tags[i]) == FT_CURVE_TAG_CUBIC)
                return -2;
        double sx, sy;
        int from = first, to = last;
        if (on(first)) {
            sx = px(first), sy = py(first);
            from = first + 1;
        } else if (on(last)) {
            sx = px(last), sy = py(last);
            to = last - 1;
        } else {
            sx = (px(first) + px(last)) / 2, sy = (py(first) + py(last)) / 2;
        }
        if (text_put_move(sx * s, sy * s) != 0)
            return -1;
        double cx = sx, cy = sy, qx = 0, qy = 0;
        int ctrl = 0;
        for (int i = from; i <= to; i++) {
            if (on(i)) {
                int r = ctrl ? text_put_qspline(qx * s, qy * s, px(i) * s, py(i) * s)
                             : text_put_line(px(i) * s, py(i) * s);
                if (r != 0)
                    return -1;
                cx = px(i), cy = py(i), ctrl = 0;
            } else {
                if (ctrl) {
                    double mx = (qx + px(i)) / 2, my = (qy + py(i)) / 2;
                    if (text_put_qspline(qx * s, qy * s, mx * s, my * s) != 0)
                        return -1;
                    cx = mx, cy = my;
                }
                qx = px(i), qy = py(i), ctrl = 1;
            }
        }
        if (ctrl) {
            if (text_put_qspline(qx * s, qy * s, sx * s, sy * s) != 0)
                return -1;
        } else if (cx != sx || cy != sy) {
            if (text_put_line(sx * s, sy * s) != 0)
                return -1;
        }
        first = last + 1;
    }
    return 0;
}

/* One glyph into the store and the glyph table; the store is left as it was
** on failure. */
int ttf_glyph_outline(FT_Face face, font_rec *rec, uint32_t code, double height)
{
    rstore *st = text_store();
    if (!st)
        return -1;
    uint32_t first = text_store_count();
    FT_UInt gi = ttf_index(face, code);
    if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return -1;
    FT_GlyphSlot g = face->glyph;
    if (g->format != FT_GLYPH_FORMAT_OUTLINE)
        return -1;
    double s = height / face->units_per_EM;
    const FT_Glyph_Metrics &m = g->metrics;
    text_rec r{};
    r.kind = GE_METRICS;
    r.v[0] = m.width * s;
    r.v[1] = m.height * s;
    r.v[2] = m.horiBearingX * s;
    r.v[3] = m.horiBearingY * s;
    r.v[4] = m.horiAdvance * s;
    r.v[5] = 0;
    int bad = text_put_raw(&r);
    r = text_rec{};
    r.kind = GE_ABC;
    r.v[0] = m.horiBearingX * s;
    r.v[1] = m.width * s;
    r.v[2] = (double)(m.horiAdvance - m.horiBearingX - m.width) * s;
    bad |= text_put_raw(&r);
    r = text_rec{};
    r.kind = GE_COUNT;
    bad |= text_put_raw(&r);
    if (!bad && g->outline.n_points > 0 && ttf_outline_convert(&g->outline, s) != 0)
        bad = 1;
    if (bad) {
        rstore_set_count(st, first);
        return -1;
    }
    text_rec *cnt = const_cast<text_rec *>(text_rec_at(first + 2));
    cnt->n = text_store_count() - first - 3;
    if (glyph_enter(rec, code, first) != 0) {
        rstore_set_count(st, first);
        return -1;
    }
    return 0;
}

}  // namespace

void ttf_hold_faces(int on)
{
    tt_holding = on ? tt_holding + 1 : std::max(0, tt_holding - 1);
    if (!tt_holding && tt_held) {
        FT_Done_Face(tt_held);
        tt_held = nullptr;
    }
}

/* Gives fontconfig's configuration back at exit; it is read again when
** needed after that. */
void ttf_release()
{
    tt_holding = 0;
    ttf_hold_faces(0);
    if (fc_up > 0)
        FcFini();
    fc_up = 0;
}

uint32_t cp1252_unicode(uint8_t byte)
{
    if (byte >= 128 && byte < 160)
        return cp1252_high[byte - 128];
    return byte;
}

uint32_t text_next_char(const char **p)
{
    const uint8_t *s = reinterpret_cast<const uint8_t *>(*p);
    if (!s[0])
        return 0;
    if (dbcs_is_lead(s[0]) && s[1]) {
        *p += 2;
        return dbcs_make_char(s[0], s[1]);
    }
    *p += 1;
    return s[0];
}

int ttf_face_exists(const char *name)
{
    if (!name || !name[0])
        return 0;
    FcFontSet *fs = fc_list(name);
    int found = 0;
    for (int i = 0; fs && i < fs->nfont && !found; i++)
        found = fc_has_family(fs->fonts[i], name) && fc_is_truetype(fs->fonts[i]);
    if (fs)
        FcFontSetDestroy(fs);
    return found;
}

/* The first TrueType family of a face name, or of all families when that
** face has none; families in name order so that the choice is stable. */
int ttf_first_truetype(const char *face, char *out, size_t size)
{
    int own = ttf_face_exists(face);
    FcFontSet *fs = fc_list(own ? face : nullptr);
    std::vector<std::string> names;
    for (int i = 0; fs && i < fs->nfont; i++) {
        FcChar8 *fam = nullptr;
        if (fc_is_truetype(fs->fonts[i]) && FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch)
            names.emplace_back(reinterpret_cast<const char *>(fam));
    }
    if (fs)
        FcFontSetDestroy(fs);
    if (names.empty())
        return -1;
    std::string pick = *std::min_element(names.begin(), names.end());
    if (own)
        pick = face;
    if (pick.size() >= size)
        return -1;
    std::memcpy(out, pick.c_str(), pick.size() + 1);
    std::memset(out + pick.size(), 0, size - pick.size());
    return 0;
}

int ttf_font_info(const font_spec *spec, font_rec *rec)
{
    std::string file;
    int index = 0;
    if (fc_face_file(spec, &file, &index) != 0 || file.size() >= sizeof rec->file)
        return -1;
    FT_Face face = ttf_face_take(file.c_str(), index);
    if (!face)
        return -1;
    int rc = -1;
    double s = TTF_UNITS / face->units_per_EM;
    FT_UInt zero = ttf_index(face, '0');
    if (zero && FT_Load_Glyph(face, zero, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->metrics.height > 0) {
        double k = TTF_UNITS / (face->glyph->metrics.height * s);
        double asc = face->ascender * s, desc = -face->descender * s, ext = 0;
        const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const TT_HoriHeader *hh = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            asc = os2->usWinAscent * s;
            desc = os2->usWinDescent * s;
        }
        if (hh)
            ext = std::max(0.0, (hh->Ascender - hh->Descender + hh->Line_Gap) * s - (asc + desc));
        double internal = std::max(0.0, asc + desc - TTF_UNITS);
        int first = -1, last = -1;
        for (int c = 0; c < 256; c++)
            if (ttf_index(face, (uint32_t)c)) {
                if (first < 0)
                    first = c;
                last = c;
            }
        rec->first_char = first < 0 ? 0 : (uint32_t)first;
        rec->last_char = last < 0 ? 0 : (uint32_t)last;
        rec->count = 256;
        rec->weight = (uint32_t)spec->weight;
        rec->italic = spec->italic;
        rec->shape_index = nullptr;
        rec->max_width = (double)(long long)(face->max_advance_width * s * k);
        rec->unit = TTF_UNITS;
        rec->height = (double)(long long)(TTF_UNITS * k);
        rec->line_spacing = (asc + desc + internal + ext) * k;
        rec->reserved = 0;
        std::memcpy(rec->file, file.c_str(), file.size() + 1);
        rec->face_index = index;
        rc = 0;
    }
    ttf_face_give(face);
    return rc;
}

int ttf_load_glyphs(font_rec *rec, rstore *store, const char *text, double height)
{
    FT_Face face = nullptr;
    int rc = 0;
    for (const char *p = text; *p;) {
        uint32_t code = text_next_char(&p);
        if (code == 0)
            break;
        if (code == 10)
            continue;
        if (glyph_slot_prepare(code, rec) != 0) {
            rc = -1;
            break;
        }
        if (glyph_loaded(rec, code))
            continue;
        if (!face && !(face = ttf_face_take(rec->file, rec->face_index))) {
            rc = -1;
            break;
        }
        if (ttf_glyph_outline(face, rec, code, height) != 0) {
            rc = -1;
            break;
        }
        glyph_scale(store, code, rec, 1.0 / TTF_UNITS);
    }
    ttf_face_give(face);
    return rc;
}
