/*
** dsn_cmd.cpp -- the File command group: open, merge, save as and new, and
** the question before changes are discarded.
*/
#include "database/dsn.h"

#include <cstdio>
#include <cstring>

#include "database/ent.h"
#include "database/ent_index.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "drafting/vio_text.h"
#include "exchange/xchg.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/popup.h"

static int dsn_note_shown;
/* A command left its report on the prompt line: the File menu does not
** write its own prompt over it. */
static int dsn_prompt_kept;

static void dsn_units_report()
{
    if (int n = dsn_read_units_note()) {
        msg_prompt(n);
        dsn_prompt_kept = 1;
    }
}

int dsn_modified_note()
{
    if (!db_is_modified())
        return 0;
    msg_show_at(7, 12, 280);
    dsn_note_shown = 1;
    return 1;
}

void dsn_modified_note_end()
{
    if (dsn_note_shown)
        popup_pop();
    dsn_note_shown = 0;
}

int dsn_confirm_discard()
{
    if (!db_is_modified())
        return 1;
    /* the question names the unsaved changes itself: the note beneath it
    ** would only say its first line again */
    return msg_yes_no(178, 0) == 1;
}

void dsn_title(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    char title[512];
    std::snprintf(title, sizeof title, msg_get(812), slash ? slash + 1 : path);
    title_set(title);
}

/* The opened design's view fitted to its extents, on the screen only: the
** stored view stays as it was saved, so that a design opened and saved
** again is the same file. */
static void dsn_fit_opened() { view_extents(view_current()); }

int dsn_open_named(const char *name, int direct, int report, int merge)
{
    path_slot *slot = path_slot_get(SLOT_DSN);
    char full[sizeof slot->path];
    if (direct)
        std::snprintf(full, sizeof full, "%s", name);
    else
        file_type_name(full, sizeof full, name, SLOT_DSN);
    if (dsn_read(full, report, merge) != 0)
        return -1;
    /* a name the user gave becomes the design's file; a silent read (the
       autosave file) names the design by its header */
    if (report) {
        std::snprintf(slot->path, sizeof slot->path, "%s", full);
        dsn_title(slot->path);
    } else {
        dsn_header h;
        ent_get(&h, 0, sizeof h);
        h.name[37] = 0;
        dsn_title(h.name);
    }
    dsn_fit_opened();
    view_redraw(view_current(), 0);
    /* at start-up the main menu's prompt follows: the note rides behind it */
    if (int n = dsn_read_units_note()) {
        char note[256];
        msg_format_n(note, sizeof note, n);
        msg_prompt2_text("  -- %s", note);
    }
    return 0;
}

int dsn_open_cmd()
{
    if (!dsn_confirm_discard())
        return -1;
    char title[512] = "";
    title_get(title, sizeof title);
    path_slot *slot = path_slot_get(SLOT_DSN);
    for (;;) {
        title_set(title);
        if (file_dlg_ask(SLOT_DSN, 0) != 0)
            return -1;
        dsn_title(slot->path);
        if (dsn_read(slot->path, 1, 0) == 0)
            break;
    }
    dsn_fit_opened();
    view_mark_stale();
    view_redraw(view_current(), 0);
    dsn_units_report();
    return 0;
}

int dsn_merge_cmd()
{
    bset_clear(&sel_set);
    path_slot *slot = path_slot_get(SLOT_DSN);
    char keep[sizeof slot->path];
    std::memcpy(keep, slot->path, sizeof keep);
    for (;;) {
        if (file_dlg_ask(SLOT_DSN, 0) != 0) {
            std::memcpy(slot->path, keep, sizeof keep);
            return -1;
        }
        /* the design keeps its own file name; the merged one only lends
           its directory to the next dialog */
        char merged[sizeof slot->path];
        std::memcpy(merged, slot->path, sizeof merged);
        std::memcpy(slot->path, keep, sizeof keep);
        if (dsn_read(merged, 1, 1) == 0)
            break;
    }
    view_redraw(view_current(), 0);
    dsn_units_report();
    return 0;
}

int dsn_save_as_cmd()
{
    char title[512] = "";
    title_get(title, sizeof title);
    path_slot *slot = path_slot_get(SLOT_DSN);
    for (;;) {
        title_set(title);
        if (file_dlg_ask(SLOT_DSN, 1) != 0)
            return -1;
        /* another program (or another instance) wrote the file since we
           read or wrote it: replacing it loses that work */
        if (dsn_file_changed(slot->path) && msg_yes_no(1271, 0) != 1)
            continue;
        dsn_title(slot->path);
        if (dsn_save() == 0) {
            msg_prompt(DSN_MSG_SAVED, slot->path);
            dsn_prompt_kept = 1;
            return 0;
        }
    }
}

int dsn_new_cmd()
{
    if (!dsn_confirm_discard())
        return -1;
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    db_load_begin();
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    text_fonts_reset();
    path_slot_dir_only(SLOT_DSN);
    ent_index_reset();
    view_init_standard();
    dim_attr_reset(0);
    db_load_end();
    db_clear_modified();
    view_mark_stale();
    view_redraw(view_current(), 0);
    title_set(msg_get(813));
    uint32_t first = dim_style_first();
    if (first && ent_type_checked(first) == ENT_DIM_STYLE) {
        uint16_t n;
        ent_get(&n, first + ENT_HDR + STYLE_NUMBER, 2);
        dim_style_select(n);
    }
    autosave_follow();
    return 0;
}

int dsn_file_menu()
{
    int item = -1;
    for (;;) {
        if (item != 8 && !dsn_prompt_kept)
            msg_prompt(851);
        dsn_prompt_kept = 0;
        item = menu(26, 0, 0);
        msg_prompt(0);
        switch (item) {
        case 0: dsn_open_cmd(); break;
        case 1: dsn_merge_cmd(); break;
        case 2: dsn_save_as_cmd(); break;
        case 9: dsn_new_cmd(); break;
        case 31: menu_back(); return 31;
        case 32: menu_escape(); return 32;
        case 3: cadl_command(); break;
        case 4: dxf_command(); break;
        case 5: plot_cmd(); break;
        case 6: mfile_merge_cmd(); break;
        case 7: xyz_import_cmd(); break;
        case 8: stl_export_cmd(); break;
        default: break;
        }
    }
}
