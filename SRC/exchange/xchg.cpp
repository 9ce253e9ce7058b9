/*
** xchg.cpp -- the File menu's exchange commands: ask read or write, ask for
** the file, open it and hand the stream to the format's reader or writer.
** A name that is not a regular file (a device, a FIFO, a directory) is
** refused before anything is read from it or written to it, and the open
** never waits on one.
*/
#include "exchange/xchg.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "exchange/dxf.h"
#include "framework/bset.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "platform/plat.h"

/* Read or write: 0 or 1; anything else ends the command. */
int xchg_choose_mode(const char *format)
{
    menu_set_text(-1, format);
    int item = menu(XCHG_MENU_MODE, 0, 0);
    if (item == 31)
        menu_back();
    else if (item == 32)
        menu_escape();
    return item == 0 || item == 1 ? item : -1;
}

FILE *xchg_open(const char *name, int *not_file)
{
    *not_file = 0;
    int fd = plat_open(name, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        *not_file = 1;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (f == nullptr) {
        int err = errno;
        plat_close(fd);
        errno = err;
    }
    return f;
}

static uint32_t xchg_taken;         /* entities handed to the writer of this export */

std::vector<uint32_t> xchg_take_selected()
{
    std::vector<uint32_t> out;
    std::unordered_set<uint32_t> seen;
    uint32_t n = dl_count();
    for (uint32_t w = 0; sel_set.bits && w < sel_set.words && w * 32 < n; w++)
        while (sel_set.bits[w]) {
            uint32_t b = (uint32_t)__builtin_ctz(sel_set.bits[w]);
            sel_set.bits[w] &= ~(1u << b);
            const disp_rec *r = dl_rec(w * 32 + b);
            if (r && (r->flags & DL_HEAD) && r->type != DL_FREED && seen.insert(r->off).second)
                out.push_back(w * 32 + b);
        }
    xchg_taken += (uint32_t)out.size();
    return out;
}

static uint32_t xchg_left[32];       /* by entity type */
constexpr int XCHG_MSG_LEFT = 3964;     /* the count and the list */
constexpr int XCHG_MSG_KIND0 = 3965;    /* + type: the kind's name */

void xchg_left_reset() { std::memset(xchg_left, 0, sizeof xchg_left); }

void xchg_left_add(uint8_t type) { xchg_left[type & 31]++; }

uint32_t xchg_left_count(uint8_t type) { return xchg_left[type & 31]; }

void xchg_left_tell()
{
    char list[512] = "";
    size_t at = 0;
    uint32_t total = 0;
    for (int t = 0; t < 32; t++) {
        if (!xchg_left[t])
            continue;
        total += xchg_left[t];
        int k = std::snprintf(list + at, sizeof list - at, "%s%s %u", at ? ", " : "",
                              msg_get(XCHG_MSG_KIND0 + (t < 19 ? t : 0)), xchg_left[t]);
        if (k > 0)
            at = std::min(sizeof list - 1, at + (size_t)k);
    }
    if (total)
        msg_error(0, XCHG_MSG_LEFT, total, list);
    xchg_left_reset();
}

void xchg_tol_default(char *tol, size_t size, char *preset, uint32_t type_mask)
{
    /* before the first default, whatever the form holds is its own default */
    if (tol[0] && preset[0] && std::strcmp(tol, preset) != 0)
        return;
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        /* an arc's second record holds no end point; a surface's marker
        ** holds its arrow, not a point on the surface */
        if (!r || r->type == DL_FREED || r->type == DL_CONT || !((type_mask >> (r->type & 31)) & 1) ||
            dl_surf_marker(r) ||
            (i > 0 && ((dl_rec(i - 1)->flags & DL_ARC_PAIR) ||
                       (dl_rec(i - 1)->type == ENT_ARC && (dl_rec(i - 1)->flags & DL_HEAD)))))
            continue;
        for (const float *p : {r->a, r->b})
            for (int k = 0; k < 3; k++)
                if (std::isfinite(p[k])) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
    }
    double d = 0;
    for (int k = 0; k < 3; k++)
        if (hi[k] >= lo[k])
            d += ((double)hi[k] - lo[k]) * ((double)hi[k] - lo[k]);
    if (!(d > 0))
        return;
    std::snprintf(tol, size, "%.2g", XCHG_TOL_PART * std::sqrt(d));
    std::snprintf(preset, size, "%s", tol);
}

constexpr int XCHG_MSG_UNTOUCHED = 4460;
constexpr int XCHG_MSG_FACETS_ASK = 3984;    /* the count, the limit */
constexpr int XCHG_MSG_FACETS_NO = 3985;

static uint64_t xchg_facets;
static int      xchg_facets_state;          /* 0 below the limit, 1 accepted, -1 declined */

void xchg_facets_reset()
{
    xchg_facets = 0;
    xchg_facets_state = 0;
}

int xchg_facets_declined() { return xchg_facets_state < 0; }

int xchg_facets_add(uint64_t n)
{
    if (xchg_facets_state < 0)
        return -1;
    xchg_facets += n;
    if (xchg_facets_state == 0 && xchg_facets > XCHG_FACETS_ASK) {
        char q[256];
        uint32_t shown = (uint32_t)std::min<uint64_t>(xchg_facets, UINT32_MAX);
        msg_format_n(q, sizeof q, XCHG_MSG_FACETS_ASK, shown, XCHG_FACETS_ASK);
        xchg_facets_state = msg_yes_no_text(q, 0) == 1 ? 1 : -1;
        if (xchg_facets_state < 0)
            msg_error(0, XCHG_MSG_FACETS_NO);
    }
    return xchg_facets_state < 0 ? -1 : 0;
}

static int xchg_finished;           /* 1 written whole, -1 failed, 0 not finished */

void xchg_write_finished(int ok) { xchg_finished = ok ? 1 : -1; }

/* A writer left by Back or Esc before anything was picked writes nothing:
** an old file of that name stays as it was. 0 when that is so (the file
** is given up), else the writer's own result. */
int xchg_untouched_left(int menu_result, int ok)
{
    if ((menu_result != 31 && menu_result != 32 && menu_result >= -1) || xchg_taken != 0)
        return ok;
    xchg_write_finished(0);
    msg_flash(XCHG_MSG_UNTOUCHED);
    return 0;
}

/* The writer gets a stream on a temporary beside the target and closes it
** itself; the target is replaced only when the writer says it is done, so
** a cancelled or failed export leaves the old file as it was. An escape
** that leaves through the writer keeps the file when the writer finished
** it on that way out, and removes the temporary otherwise. */
int xchg_write(const char *name, int (*write)(FILE *), int *not_file)
{
    *not_file = 0;
    plat_afile af;
    int r = plat_afile_open(&af, name);
    if (r != 0) {
        *not_file = r == -2;
        return -1;
    }
    int fd = dup(af.fd);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (f == nullptr) {
        int err = errno;
        if (fd >= 0)
            close(fd);
        plat_afile_abort(&af);
        errno = err;
        return -1;
    }
    xchg_finished = 0;
    xchg_taken = 0;
    try {
        r = write(f);
    } catch (...) {
        if (xchg_finished != 1 || plat_afile_commit(&af) != 0)
            plat_afile_abort(&af);
        throw;
    }
    if (r == 1) {
        if (plat_afile_commit(&af) != 0)
            return -1;
    } else {
        plat_afile_abort(&af);
    }
    return 0;
}

namespace {
struct xchg_format {
    const char *title;
    int slot;
    int read_prompt;                 /* 0: the reader shows its own progress */
    int (*read)(FILE *);             /* the command closes the stream */
    int (*write)(FILE *);            /* closes the stream itself */
};
}

/* The dialog again after a file that cannot be opened; 1 once a file was
** processed, 0 when the user left. */
static int xchg_command(const xchg_format &fmt)
{
    int mode = xchg_choose_mode(fmt.title);
    if (mode < 0)
        return 0;
    path_slot *ps = path_slot_get(fmt.slot);
    for (;;) {
        if (file_dlg_ask(fmt.slot, mode) != 0)
            return 0;
        const char *name = ps->path;
        int not_file;
        if (mode == 1) {
            if (xchg_write(name, fmt.write, &not_file) == 0)
                return 1;
        } else if (FILE *f = xchg_open(name, &not_file)) {
            if (fmt.read_prompt)
                msg_prompt(fmt.read_prompt);
            fmt.read(f);
            if (fmt.read_prompt)
                msg_prompt(0);
            std::fclose(f);
            return 1;
        }
        if (not_file)
            msg_is_device(name);
        else
            msg_open_failed(name);
    }
}

int cadl_command()
{
    static const xchg_format cadl = {"CADL", SLOT_CDL, XCHG_MSG_READING, cadl_read, cadl_export_menu};
    return xchg_command(cadl);
}

int dxf_command()
{
    static const xchg_format dxf = {"DXF", SLOT_DXF, 0, dxf_read, dxf_export};
    return xchg_command(dxf);
}
