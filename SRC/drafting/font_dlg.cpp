/*
** font_dlg.cpp -- the font dialog: a pick list of the TrueType families
** fontconfig knows and the shape files of the FONTPATH directory, beside a
** form for the number, the weight and the slant. The note and style font
** chooser and the screen-font chooser (fixed-pitch faces only) both use it.
*/
#include "drafting/font_dlg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "framework/col.h"
#include "framework/dd.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/wnd.h"

namespace {

// A row of the pick list. font_dialog_collect fills the list, fd_row paints it and font_dialog
// turns the chosen row into a face. The shape field tells a file name from a family name and so
// decides the kind handed back.
struct fd_entry {
    std::string name;
    int shape;
};

// Shared by the collector, the row painter and the dialog. Each collection rebuilds it, so an
// entry number holds only until the next one.
std::vector<fd_entry> fd_list;
// Entry number counted from 1. It is cleared before each run of the form and read only when the
// form ends with FORM_CLICKED.
int fd_clicked;

const uint32_t fd_help[] = {2404, 2405, 2406};
// The widths 3, 31 and 5 match the three fields printed by fd_row and must change together with
// its format.
const uint32_t fd_cols[] = {3, 31, 5, 0};

/* remembered between uses of the note font chooser */
font_logfont fd_last;
int fd_first_use = 1;

// Returns 0 for an index outside the list, so asking for a row past the end draws nothing.
int fd_row(int i)
{
    if (i < 0 || i >= (int)fd_list.size())
        return 0;
    char t[64];
    std::snprintf(t, sizeof t, "%3d %-31.31s%-5s", i + 1, fd_list[(size_t)i].name.c_str(),
                  fd_list[(size_t)i].shape ? "shape" : "");
    dd_draw_text(t);
    return 1;
}

int fd_click(int x, int y)
{
    int row, col, first;
    pick_list_hit(x, y);
    if (pick_list_query(&row, &col, &first) != 1)
        return 0;
    // Both parts count from 0 and entries from 1: with the list scrolled to 7, a hit on row 2 is
    // entry 10.
    fd_clicked = first + row + 1;
    return 1;
}

int fd_has_ext(const char *name, const char *ext)
{
    size_t n = std::strlen(name), e = std::strlen(ext);
    // Demanding a longer name refuses a bare ".shx" and keeps n - e from wrapping below zero.
    return n > e && strcasecmp(name + n - e, ext) == 0;
}

}  // namespace

// Either output may be null, and fd_list is rebuilt regardless. When fontconfig does not start,
// the shape files are still listed.
int font_dialog_collect(int fixed_only, std::vector<std::string> *names, std::vector<int> *shape)
{
    fd_list.clear();
    std::vector<std::string> fam;
    if (FcInit()) {
        FcPattern *p = FcPatternCreate();
        if (fixed_only)
            FcPatternAddInteger(p, FC_SPACING, FC_MONO);
        FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
        FcFontSet *fs = FcFontList(nullptr, p, os);
        for (int i = 0; fs && i < fs->nfont; i++) {
            FcChar8 *f = nullptr, *fmt = nullptr;
            // Names stop at 31 characters because font_dialog copies them into the face's name
            // field without a length check. The string belongs to the pattern, so it is copied
            // before the font set is destroyed.
            if (FcPatternGetString(fs->fonts[i], FC_FONTFORMAT, 0, &fmt) == FcResultMatch &&
                std::strcmp(reinterpret_cast<const char *>(fmt), "TrueType") == 0 &&
                FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &f) == FcResultMatch &&
                std::strlen(reinterpret_cast<const char *>(f)) < 32)
                fam.emplace_back(reinterpret_cast<const char *>(f));
        }
        if (fs)
            FcFontSetDestroy(fs);
        FcObjectSetDestroy(os);
        FcPatternDestroy(p);
    }
    std::sort(fam.begin(), fam.end(), [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    // unique drops only neighbours, hence the sort first. It compares exactly, so names differing
    // in case both stay.
    fam.erase(std::unique(fam.begin(), fam.end()), fam.end());
    for (const std::string &f : fam)
        fd_list.push_back({f, 0});
    if (!fixed_only) {
        const path_slot *ps = path_slot_get(SLOT_FONT);
        std::vector<std::string> shx;
        // An unset or empty font path means the current directory. A directory that cannot be
        // opened adds no entries.
        if (DIR *d = opendir(ps && ps->path[0] ? ps->path : ".")) {
            while (dirent *e = readdir(d))
                if (fd_has_ext(e->d_name, ".shx") && std::strlen(e->d_name) < 32)
                    shx.emplace_back(e->d_name);
            closedir(d);
        }
        std::sort(shx.begin(), shx.end(), [](const std::string &a, const std::string &b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        for (const std::string &s : shx)
            fd_list.push_back({s, 1});
    }
    if (names) {
        names->clear();
        for (const fd_entry &e : fd_list)
            names->push_back(e.name);
    }
    if (shape) {
        shape->clear();
        for (const fd_entry &e : fd_list)
            shape->push_back(e.shape);
    }
    return (int)fd_list.size();
}

// Returns 0 on cancel or an empty list, leaving lf and kind untouched. The form's values live
// outside the loop, so a refused number brings the form back with what was entered.
int font_dialog(int title_msg, font_logfont *lf, uint32_t *kind, int fixed_only)
{
    int count = font_dialog_collect(fixed_only, nullptr, nullptr);
    if (count == 0)
        return 0;
    /* the entry of the face asked for, case-blind */
    int cur = 1;
    for (int i = 0; i < count; i++)
        if (strcasecmp(fd_list[(size_t)i].name.c_str(), lf->face.name) == 0)
            cur = i + 1;
    char number[16];
    std::snprintf(number, sizeof number, "%d", cur);
    // Weight is reduced to a yes or no: 600 comes in as bold and goes out as 700, while 500 goes
    // out as 400.
    int8_t bold = lf->face.weight >= 600 ? 1 : 0, italic = lf->face.italic ? 1 : 0;
    /* a copy: a message read later (the refusal below) may take the cache
    ** slot the title stands in */
    char title[256];
    msg_copy(title_msg, title, sizeof title);
    for (;;) {
        // Scrolls so that the current entry is in view: entry 20 gives a first index of 12, which
        // puts it on the eighth row.
        int first = cur > 15 ? cur - 8 : 0;
        if (pick_list_open(3, 45, 15, col_get(COL_LIST_BG), col_get(COL_LIST_TEXT), col_get(COL_LIST_LIGHT),
                           PICK_LIST_RESTORE, count, first, fd_help, fd_cols, fd_row) != 0)
            return 0;
        pick_list_draw();
        form_item f[] = {
            {2400, title, nullptr, 0},
            {2401, nullptr, number, 4},
            {2402, nullptr, &bold, 1},
            {2403, nullptr, &italic, 1},
            {0, nullptr, nullptr, 0},
        };
        fd_clicked = 0;
        form_move_hook = pick_list_track;
        form_key_hook = pick_list_key;
        form_click_hook = fd_click;
        int r = form_run(f, 1 | FORM_CLICK_HOOK | FORM_MOVE_HOOK | FORM_KEY_HOOK);
        pick_list_close(nullptr);
        if (r == FORM_CANCELLED)
            return 0;
        // A click overrides the number field. Text that is no number reads as 0, which the range
        // check refuses.
        int n = r == FORM_CLICKED ? fd_clicked : std::atoi(number);
        if (n < 1 || n > count) {
            msg_error(0, 2407, count);
            continue;
        }
        const fd_entry &e = fd_list[(size_t)n - 1];
        // Clearing the whole field first supplies the terminating 0, since the copy brings only
        // the characters.
        std::memset(lf->face.name, 0, sizeof lf->face.name);
        std::memcpy(lf->face.name, e.name.c_str(), e.name.size());
        lf->face.weight = bold == 1 ? 700 : 400;
        lf->face.italic = italic == 1 ? 1 : 0;
        *kind = e.shape ? FONT_SHAPE : FONT_TRUETYPE;
        return 1;
    }
}

// Without have_spec the dialog starts from the last choice, otherwise from spec. On cancel it
// returns -1 and changes neither spec nor the remembered font.
int font_choose(font_spec *spec, int have_spec, int msg)
{
    font_logfont lf{};
    if (!have_spec) {
        if (fd_first_use) {
            font_spec_default(&fd_last.face, msg);
            fd_last.height = 13;
            fd_first_use = 0;
        }
        lf = fd_last;
    } else {
        fd_first_use = 0;
        lf.face = *spec;
        font_spec_bound(&lf.face);
        lf.height = 36;
    }
    uint32_t kind = spec->kind;
    if (!font_dialog(1121, &lf, &kind, 0))
        return -1;
    // A shape file replaces only the name and kind; the fields ahead of the name, weight and slant
    // included, keep their old values.
    if (kind != FONT_SHAPE) {
        std::memcpy(spec, &lf.face, offsetof(font_spec, name));
    }
    std::memcpy(spec->name, lf.face.name, sizeof spec->name);
    spec->kind = kind;
    fd_last = lf;
    // The dialog returns the kind apart from lf, so it has to be added to the remembered face.
    fd_last.face.kind = kind;
    return 0;
}

int screen_font_choose(screen_font *rec)
{
    font_logfont lf{};
    std::memcpy(lf.face.name, rec->face, sizeof lf.face.name);
    // The copied face may fill the field without a 0, and the dialog compares it as a string.
    lf.face.name[31] = 0;
    lf.face.weight = (int32_t)rec->v[4];
    lf.face.italic = (uint8_t)rec->v[5];
    // The returned kind is not needed: with fixed_only set, no shape files are offered.
    uint32_t kind = FONT_TRUETYPE;
    if (!font_dialog(2408, &lf, &kind, 1))
        return 0;
    std::memcpy(rec->face, lf.face.name, sizeof rec->face);
    rec->v[4] = (uint32_t)lf.face.weight;
    rec->v[5] = lf.face.italic;
    return 1;
}
