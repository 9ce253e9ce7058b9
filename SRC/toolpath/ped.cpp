/*
** ped.cpp -- the path editor. The file is read whole into a paged list (a
** file that does not fit is refused: saving a part of it would lose the
** rest), every record by its word count. The list always starts with a
** header record (200) and a block record (221) that are never deleted.
** Saving goes through the whole-or-nothing writer, so a failed save keeps
** the old file.
*/
#include "toolpath/ped.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "database/dl.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/plst.h"
#include "framework/popup.h"
#include "framework/stat.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

// Lets the user step through, pick in, cut down and save a stored tool path. ped_load turns the
// file into list records, ped_redraw sends them through the tool display and notes in each one the
// trace element it drew, and ped_goto_picked uses that note to get from a click back to a record.
// The list's current position is shared state: a function that walks the list moves it, so walks
// that must not be noticed save the index and return to it. ped_edit runs the session, and
// tool_cur and the transform are taken again by ped_take_state after a move.
enum {
    PED_MENU = 275, PED_DEL_MENU = 404,
    PED_MSG_NOT_MOTION = 27, PED_MSG_LOADING = 46, PED_MSG_SAVE_Q = 178, PED_MSG_OPEN = 509,
    PED_MSG_HEADER = 510, PED_MSG_RECORDS = 511, PED_MSG_DEL_PROMPT = 656, PED_MSG_NO_DEL = 657,
    PED_MSG_FULL = 767, PED_MSG_DAMAGED = 1290,
};

static plst     ped_l;
static int      ped_open;
static int      ped_mod;
static int      ped_multi;
// The display list count when the session began. Elements from this index up are the editor's
// trace, and ped_refresh and ped_cleanup free from here to the end, so elements that were there
// earlier stay.
static uint32_t ped_disp0;
static int      ped_viewcoords;
static int      ped_xf_on;
// ped_m takes file points to shown points and ped_inv goes back. ped_xf_from sets them as a pair,
// and they count only while ped_xf_on is set.
static xform    ped_m, ped_inv;
// Indexes of the two fixed records. A list index goes on naming its record while others are
// deleted, which ped_delete_ixs relies on; it says nothing about order, so ped_range has to walk
// to find out which of two comes first.
static uint32_t ped_hdr_ix, ped_blk_ix;

plst *ped_list() { return &ped_l; }
int   ped_modified() { return ped_mod; }
void  ped_set_modified() { ped_mod = 1; }
int   ped_is_multi() { return ped_multi; }

static ped_rec *ped_cur()
{
    void *d;
    uint32_t n;
    return plst_get(&ped_l, &d, &n) == 0 ? static_cast<ped_rec *>(d) : nullptr;
}

static uint32_t ped_cur_ix()
{
    uint32_t i = 0;
    plst_current(&ped_l, &i);
    return i;
}

// A seek and not just a lookup: it changes the current record. Callers that only want to look must
// return to their saved index afterwards.
static ped_rec *ped_at(uint32_t ix)
{
    void *d;
    uint32_t n;
    return plst_goto(&ped_l, ix, &d, &n) == 0 ? static_cast<ped_rec *>(d) : nullptr;
}

// i counts floats and not bytes. The copy through memcpy avoids reading a float at an address that
// may not be aligned for one.
static float pf(const ped_rec *r, int i)
{
    float f;
    std::memcpy(&f, r->data + 4 * i, 4);
    return f;
}

// Arcs (2, 3, 12, 13) hold centre, axis and end as nine floats, so their point starts at float 6;
// the other codes listed start with it. Returns 0 and leaves *p alone for a code without a point
// or a record too short for it.
int ped_record_point(const ped_rec *r, vec3 *p)
{
    int at;
    switch (r->code) {
    case 0: case 1: case 11: case 15: case 16: case 40: case 41: case 42: case 82:
    case 100: case 101: case 111: case 115: case 116: case 182:
        at = 0;
        break;
    case 2: case 3: case 12: case 13:
        at = 6;
        break;
    default:
        return 0;
    }
    // A word is two bytes and a float four. An arc needs 4 * 9 = 36 bytes, so 17 words are refused
    // and 18 pass; a plain move needs 12 bytes, or 6 words.
    if (2 * r->words < 4 * (at + 3))
        return 0;
    *p = {pf(r, at), pf(r, at + 1), pf(r, at + 2)};
    return 1;
}

static int ped_is_tool(const ped_rec *r) { return r->code == MREC_TOOL || r->code == MREC_TOOL_LATHE; }

/* ---- transform ---------------------------------------------------------- */

static void ped_xf_from(const ped_rec *r)
{
    // Twelve doubles take 96 bytes, which is 48 words. With a shorter record, or with view
    // coordinates off, the transform in force stays as it was.
    if (!ped_viewcoords || r->words < 48)
        return;
    double w[12];
    std::memcpy(w, r->data, sizeof w);
    // The record holds the shown-to-file direction, so it becomes ped_inv as it stands and ped_m
    // is found by inverting it.
    ped_inv = {{w[0], w[1], w[2]}, {w[3], w[4], w[5]}, {w[6], w[7], w[8]}, {w[9], w[10], w[11]}};
    mx_invert(&ped_inv, &ped_m);
    ped_xf_on = 1;
}

/* Shown points are file points through the transform; typed points go
** back through its inverse. dir 1: a direction. */
static void ped_to_shown(const vec3 *p, vec3 *out, int dir)
{
    if (ped_xf_on)
        mx_apply(p, out, &ped_m, dir ? MX_DIR : 0);
    else
        *out = *p;
}

void ped_to_file(const vec3 *shown, vec3 *out, int dir)
{
    if (ped_xf_on)
        mx_apply(shown, out, &ped_inv, dir ? MX_DIR : 0);
    else
        *out = *shown;
}

/* The tool and the transform of the nearest records at or before the
** current one. */
void ped_take_state()
{
    uint32_t here = ped_cur_ix();
    // With view coordinates off the transform counts as found already, so the walk back looks for
    // the tool only.
    int tool = 0, xf = !ped_viewcoords;
    if (!xf) {
        // Start from identity, so that a position with no plane record at or before it does not
        // keep the transform of a later place in the path.
        ped_xf_on = 0;
        mx_identity(&ped_m);
        mx_identity(&ped_inv);
    }
    for (uint32_t ix = here;;) {
        ped_rec *r = ped_at(ix);
        if (!r)
            break;
        if (!tool && ped_is_tool(r)) {
            mfile_tool_from_rec(r->data, 2 * r->words, &tool_cur);
            tool = 1;
        }
        if (!xf && r->code == MREC_PLANE) {
            ped_xf_from(r);
            xf = 1;
        }
        // The walk goes backwards and takes the first record of each kind it meets, which is the
        // one in force here. It ends once both are found or at the head of the list; without a
        // tool record tool_cur is unchanged.
        if ((tool && xf) || plst_at_first(&ped_l))
            break;
        void *d;
        uint32_t n;
        plst_prev(&ped_l, &d, &n);
        plst_current(&ped_l, &ix);
    }
    ped_at(here);
}

/* A copy of the nearest tool record at or before the current one, or of
** the path's first: 1, or 0 when there is none. */
int ped_tool_rec(int first, ped_rec *out)
{
    uint32_t here = ped_cur_ix();
    int found = 0;
    void *d;
    uint32_t n;
    // With first set the search runs forward from the head; otherwise it runs backward from the
    // current record, that record included.
    int more = first ? plst_first(&ped_l, &d, &n) == 0 : plst_get(&ped_l, &d, &n) == 0;
    while (more) {
        const ped_rec *r = static_cast<const ped_rec *>(d);
        if (ped_is_tool(r)) {
            // Only the n bytes the list holds for this record are copied, so the tail of out
            // beyond them is not written.
            std::memcpy(out, r, n);
            found = 1;
            break;
        }
        if (first ? plst_at_last(&ped_l) : plst_at_first(&ped_l))
            break;
        more = (first ? plst_next(&ped_l, &d, &n) : plst_prev(&ped_l, &d, &n)) == 0;
    }
    ped_at(here);
    return found;
}

/* ---- loading ------------------------------------------------------------ */

static int ped_append(uint8_t code, uint8_t words, const uint8_t *payload)
{
    // The record is built at full size on the stack, but only the part ped_rec_size gives goes
    // into the list. With words 0 the payload may be null, as it is for the stop code.
    ped_rec r;
    r.disp = PED_NO_DISP;
    r.end = 0;
    r.code = code;
    r.words = words;
    if (words)
        std::memcpy(r.data, payload, 2u * words);
    return plst_insert(&ped_l, &r, ped_rec_size(&r));
}

/* The file through one block: whole records are taken from the block,
** a record cut by its end waits for the next read. */
struct ped_reader {
    int      fd;
    uint8_t  buf[1 << 16];
    size_t   fill, pos;
    uint64_t at;          /* file offset of buf[pos] */
    int      eof;
};

/* At least n bytes ahead of pos unless the file ends first. */
static void ped_need(ped_reader *r, size_t n)
{
    // n must not exceed the buffer size: with the buffer full the read would ask for 0 bytes and
    // be taken as the end of the file. Callers ask for far less.
    if (r->fill - r->pos >= n || r->eof)
        return;
    // The unread bytes move to the front to make room, so a pointer into buf taken before this
    // call may no longer point at the same data. The file offset in at is unaffected, because the
    // same byte is still next.
    std::memmove(r->buf, r->buf + r->pos, r->fill - r->pos);
    r->fill -= r->pos;
    r->pos = 0;
    // A read may return fewer bytes than asked for, so keep reading until n are there. An error
    // ends the data just as the end of the file does, and the caller then sees a short buffer.
    while (r->fill < n && !r->eof) {
        int64_t k = plat_read(r->fd, r->buf + r->fill, sizeof r->buf - r->fill);
        if (k <= 0)
            r->eof = 1;
        else
            r->fill += (size_t)k;
    }
}

int ped_load(const char *name)
{
    int told = 0;           /* a record left out for its values was reported */
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        msg_is_device(name);
        return -1;
    }
    // Static because of its 64 KB buffer, which also means fill, pos, at and eof keep old values
    // and have to be reset for each load.
    static ped_reader rd;
    rd.fd = plat_open(name, O_RDONLY, 0);
    if (rd.fd < 0) {
        msg_error(0, PED_MSG_OPEN, name);
        return -1;
    }
    rd.fill = rd.pos = 0;
    rd.at = 0;
    rd.eof = 0;
    ped_need(&rd, MFILE_HEADER + 1);
    const uint8_t *h = rd.buf;
    // The two header numbers are stored low byte first. Fewer than 4 bytes give version 0, and the
    // length test that follows refuses such a file.
    uint16_t version = rd.fill >= 4 ? (uint16_t)(h[2] | h[3] << 8) : 0;
    if (rd.fill < MFILE_HEADER || (h[0] | h[1] << 8) != MFILE_MAGIC
        || (version != MFILE_VERSION && version != MFILE_VERSION_OLD)) {
        plat_close(rd.fd);
        msg_flash_text(5, 20, msg_get(PED_MSG_NOT_MOTION), 500);
        return -1;
    }
    cfg_rec *c = cfg_settings();
    // A missing setting, or one that is not positive, gives 1024 KB, which is 1048576 bytes.
    uint32_t kb = c && c->path_edit_kb > 0 ? (uint32_t)c->path_edit_kb : 1024;
    uint32_t max_bytes = kb * 1024u;
    /* a file that does not fit whole is refused: a save would lose the rest */
    if (fstat(rd.fd, &st) == 0 && (uint64_t)st.st_size > max_bytes) {
        plat_close(rd.fd);
        msg_error(0, PED_MSG_FULL);
        return -1;
    }
    // Passing the size test does not promise that the records fit: an insert can still fail later,
    // and that ends at full, where the half-filled list is thrown away.
    if (plst_create(&ped_l, max_bytes / 22, max_bytes) != 0) {
        plat_close(rd.fd);
        return -1;
    }
    ped_open = 1;
    ped_mod = 0;
    msg_prompt(PED_MSG_LOADING);
    uint8_t hdr[MFILE_HEADER];
    // Made while the header bytes are still in place; the next ped_need may move the buffer
    // contents over them.
    mfile_hdr_make(hdr, rd.buf, rd.buf, version);
    uint8_t block[190] = {};
    rd.pos = MFILE_HEADER;
    rd.at = MFILE_HEADER;
    int bad = 0;
    ped_need(&rd, MFILE_BLOCK);
    // A block record at the head of the file is stepped over and not copied. The list gets a block
    // of its own either way, so ped_blk_ix exists for files with or without one. A block cut short
    // by the end of the file makes the file damaged.
    if (rd.fill > rd.pos && rd.buf[rd.pos] == MREC_BLOCK) {
        if (rd.fill - rd.pos < (size_t)MFILE_BLOCK)
            bad = 1;
        else {
            rd.pos += MFILE_BLOCK;
            rd.at += MFILE_BLOCK;
        }
    }
    if (!bad && (ped_append(MREC_EDIT_HEADER, 47, hdr) != 0 || ped_append(MREC_BLOCK, 95, block) != 0))
        goto full;
    // At this point the list holds just the two fixed records, so first and last are the header
    // and the block. Once path records are appended, last would name something else.
    if (!bad) {
        plst_first(&ped_l, nullptr, nullptr);
        plst_current(&ped_l, &ped_hdr_ix);
        plst_last(&ped_l, nullptr, nullptr);
        plst_current(&ped_l, &ped_blk_ix);
    }
    ped_multi = 0;
    while (!bad) {
        // The longest record is a code byte, a count byte and 255 words, 2 + 510 bytes. Asking for
        // that much means a record that still comes up short below is cut by the end of the file
        // and not by the block.
        ped_need(&rd, 2 + 510);
        if (rd.pos == rd.fill)
            break;
        const uint8_t *p = rd.buf + rd.pos;
        uint8_t code = p[0];
        if (code == MREC_STOP) {
            /* the stop code stands alone; records after it are kept */
            if (ped_append(code, 0, nullptr) != 0)
                goto full;
            rd.pos++;
            rd.at++;
            continue;
        }
        size_t left = rd.fill - rd.pos;
        // The order matters: p[1] is a byte of this record only if at least 2 bytes are left. A
        // count below the minimum for its code is refused as well, since later code reads fixed
        // places in the payload.
        if (left < 2 || left < 2 + 2u * p[1] || p[1] < mrec_min_words(code)) {
            bad = 1;
            break;
        }
        uint8_t words = p[1];
        // The first such record is reported with its file offset and the others are skipped
        // silently, so a file full of them gives one message.
        if (!mrec_values_ok(code, p + 2)) {
            /* a value no move can use: the record is left out, the rest kept */
            if (!told++)
                msg_error(0, 2102, name, (double)rd.at);
        } else if (ped_append(code, words, p + 2) != 0) {
            goto full;
        }
        if (code == 100 || code == 101 || code == 111 || code == 115 || code == 116)
            ped_multi = 1;
        // pos and at advance together by the whole record, for example 2 + 2 * 6 = 14 bytes for 6
        // words. If they parted, the offsets in the messages would be wrong.
        rd.pos += 2 + 2u * words;
        rd.at += 2 + 2u * words;
    }
    plat_close(rd.fd);
    if (bad) {
        msg_error(0, PED_MSG_DAMAGED, name, (double)rd.at);
        ped_cleanup();
        return -1;
    }
    msg_prompt(0);
    return 0;
full:
    plat_close(rd.fd);
    msg_error(0, PED_MSG_FULL);
    ped_cleanup();
    return -1;
}

/* ---- saving ------------------------------------------------------------- */

int ped_save()
{
    // With nothing changed there is nothing to write, so this counts as success without asking for
    // a name.
    if (!ped_mod)
        return 0;
    if (file_dlg_ask(SLOT_INC, 1) != 0)
        return -1;
    const char *name = path_slot_get(SLOT_INC)->path;
    plat_afile out;
    int r = plat_afile_open(&out, name);
    if (r == -2) {
        msg_is_device(name);
        return -1;
    }
    if (r != 0) {
        msg_error(0, PED_MSG_OPEN, name);
        return -1;
    }
    uint32_t here = ped_cur_ix();
    ped_rec *h = ped_at(ped_hdr_ix);
    // The payload of the edit header is the raw start of the file and goes out without code or
    // count. That is why the loop below skips this record.
    if (!h || h->code != MREC_EDIT_HEADER || plat_afile_write(&out, h->data, MFILE_HEADER) != 0) {
        plat_afile_abort(&out);
        msg_error(0, PED_MSG_HEADER);
        ped_at(here);
        return -1;
    }
    /* records go out through a block, not one write each */
    std::vector<uint8_t> buf;
    buf.reserve(1 << 16);
    int ok = 1;
    void *d;
    uint32_t n;
    for (int more = plst_first(&ped_l, &d, &n) == 0; more && ok;) {
        const ped_rec *p = static_cast<const ped_rec *>(d);
        if (p->code != MREC_EDIT_HEADER) {
            buf.push_back(p->code);
            // The stop code is written as a single byte, the same form ped_load reads. A count
            // byte after it would be taken for the code of the next record.
            if (p->code != MREC_STOP) {
                buf.push_back(p->words);
                buf.insert(buf.end(), p->data, p->data + 2u * p->words);
            }
        }
        // Tested after a whole record was added, so the buffer may run a little past 64 KB; no
        // record is split between two tests.
        if (buf.size() >= (1 << 16)) {
            ok = plat_afile_write(&out, buf.data(), buf.size()) == 0;
            buf.clear();
        }
        if (plst_at_last(&ped_l))
            break;
        more = plst_next(&ped_l, &d, &n) == 0;
    }
    if (ok && !buf.empty())
        ok = plat_afile_write(&out, buf.data(), buf.size()) == 0;
    ped_at(here);
    if (!ok) {
        plat_afile_abort(&out);
        msg_error(0, PED_MSG_RECORDS);
        return -1;
    }
    if (plat_afile_commit(&out) != 0) {
        msg_error(0, PED_MSG_RECORDS);
        return -1;
    }
    // Cleared only after the commit worked. After a failed save the path still counts as changed,
    // and the user is asked again before leaving.
    ped_mod = 0;
    return 0;
}

// 0 means the caller may leave, -1 that it must go back to its menu. Cancelling the question with
// 27, or a save that fails or is cancelled, gives -1, so the edits are still in the list.
int ped_ask_save(int result)
{
    if (!ped_mod)
        return 0;
    if (result == PED_SAVE_LEAVE)
        return ped_save() == 0 ? 0 : -1;
    int a = msg_yes_no(PED_MSG_SAVE_Q, 1);
    if (a == 27)
        return -1;
    if (a == 1)
        return 0;
    return ped_save() == 0 ? 0 : -1;
}

/* ---- showing ------------------------------------------------------------ */

static void ped_axes(vec3 *p)
{
    // First file to shown coordinates, then into the axes used for the readout. This is for
    // numbers in the prompt; the marker in ped_show takes the first step only.
    ped_to_shown(p, p, 0);
    view_axes_out(p);
}

void ped_show_record(const ped_rec *r)
{
    vec3 p = {0, 0, 0}, q = {0, 0, 0};
    int has = ped_record_point(r, &p);
    if (has)
        ped_axes(&p);
    auto f = [&](int i) { return (double)pf(r, i); };
    switch (r->code) {
    case 0: msg_prompt(482, p.x, p.y, p.z); break;
    case 1: msg_prompt(483, p.x, p.y, p.z); break;
    case 11: msg_prompt(484, p.x, p.y, p.z); break;
    case 2: case 3: case 12: case 13: {
        q = {f(0), f(1), f(2)};
        ped_axes(&q);
        /* the rise of the end above the centre's plane: a helix or a flat arc */
        vec3 n = {f(3), f(4), f(5)}, e = {f(6), f(7), f(8)};
        // The distance of the end from the centre along the axis, worked out on file values
        // because the transform does not enter into it. With centre z 0, end z 2 and axis (0, 0,
        // 1) it is 2, a helix; below 1e-4 either way the arc is taken as flat.
        double rise = (e.x - f(0)) * n.x + (e.y - f(1)) * n.y + (e.z - f(2)) * n.z;
        static const int flat[] = {485, 486, 917, 918}, helix[] = {919, 920, 909, 910};
        int k = r->code == 2 ? 0 : r->code == 3 ? 1 : r->code == 12 ? 2 : 3;
        msg_prompt(std::fabs(rise) < 1e-4 ? flat[k] : helix[k], p.x, p.y, p.z, q.x, q.y, q.z);
        break;
    }
    case 4: msg_prompt(487, f(0)); break;
    case 5: {
        int32_t v;
        std::memcpy(&v, r->data, 4);
        msg_prompt(488, (int)v);
        break;
    }
    case 6: msg_prompt(489); break;
    case 7: case 9: msg_prompt(490); break;
    case 15: case 16:
        q = {f(3), f(4), f(5)};
        // Tool axes are directions, so the shift of the transform must not be added to them.
        ped_to_shown(&q, &q, 1);
        msg_prompt(r->code == 15 ? 1108 : 1111, p.x, p.y, p.z, q.x, q.y, q.z);
        break;
    case 40: msg_prompt(585, p.x, p.y, p.z); break;
    case 41: msg_prompt(586, p.x, p.y, p.z); break;
    case 42: msg_prompt(587, p.x, p.y, p.z); break;
    case 80: msg_prompt(491); break;
    case 81: msg_prompt(492); break;
    case 84: msg_prompt(699); break;
    case 82: msg_prompt(495, p.x, p.y, p.z, f(3)); break;
    case 182: msg_prompt(496, p.x, p.y, p.z, f(3)); break;
    case 100: case 101: case 111: case 115: case 116: {
        q = {f(3), f(4), f(5)};
        ped_to_shown(&q, &q, 1);
        int m = r->code == 100 ? 493 : r->code == 101 ? 494 : r->code == 111 ? 521 : r->code == 115 ? 1109 : 1110;
        msg_prompt(m, p.x, p.y, p.z, q.x, q.y, q.z);
        break;
    }
    // Four messages in a row share the formula: code 202 gives 497 + 2 = 499.
    case 200: case 201: case 202: case 203: msg_prompt(497 + (r->code - 200)); break;
    case 204: msg_prompt(501, f(0)); break;
    case 205: msg_prompt(502, f(0)); break;
    case 206: msg_prompt(556); break;
    case 207: {
        int v[12];
        // Twelve 16-bit numbers, low byte first, put together from bytes so that neither alignment
        // nor the machine's byte order matters.
        for (int i = 0; i < 12; i++)
            v[i] = r->data[2 * i] | r->data[2 * i + 1] << 8;
        msg_prompt(645, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
        break;
    }
    case 210: case 211: {
        char t[512] = "";
        // Up to 54 words, or 108 bytes of text, are shown, with a zero added because the copy
        // brings only the payload. From 55 words on the prompt gets an empty text.
        if (r->words + 20 < 75) {
            std::memcpy(t, r->data, 2u * r->words);
            t[2u * r->words] = 0;
        }
        msg_prompt(r->code == 210 ? 503 : 504, t);
        break;
    }
    case 212: msg_prompt(505, p.x, p.y, p.z); break;
    case 220: msg_prompt(506); break;
    case 221: msg_prompt(831); break;
    case 222: msg_prompt(286); break;
    default: msg_prompt(507, (int)r->code); break;
    }
}

/* The point of the nearest record at or before the current one that has one. */
static int ped_point_before(vec3 *p)
{
    // Looks backward from the current record, itself included, and returns there, so the caller
    // sees no move. *p is set only when 1 is returned.
    uint32_t here = ped_cur_ix();
    int found = 0;
    for (;;) {
        ped_rec *r = ped_cur();
        if (r && ped_record_point(r, p)) {
            found = 1;
            break;
        }
        if (!r || plst_at_first(&ped_l))
            break;
        plst_prev(&ped_l, nullptr, nullptr);
    }
    ped_at(here);
    return found;
}

void ped_show()
{
    ped_rec *r = ped_cur();
    if (!r)
        return;
    ped_show_record(r);
    vec3 p;
    // Standing on a plane record puts its transform in force at once. It has no point of its own,
    // so the marker is removed.
    if (r->code == MREC_PLANE) {
        ped_xf_from(r);
        mark_clear();
        return;
    }
    if (ped_is_tool(r)) {
        mfile_tool_from_rec(r->data, 2 * r->words, &tool_cur);
        return;
    }
    int has = ped_record_point(r, &p);
    // These records carry no point. The marker goes to the last point before them, which is where
    // the tool stands when they are reached.
    if (!has && (r->code == MREC_PASS_END || r->code == MREC_APPROACH_END))
        has = ped_point_before(&p);
    mark_clear();
    if (has) {
        vec3 s;
        ped_to_shown(&p, &s, 0);
        mark_add(&s);
    }
}

/* ---- stepping ----------------------------------------------------------- */

/* To the next end-of-pass record in a direction, or the end of the list. */
static void ped_to_pass_end(int forward)
{
    for (;;) {
        if (forward ? plst_at_last(&ped_l) : plst_at_first(&ped_l))
            return;
        // Steps before it tests, so that when the current record is itself an end of pass the next
        // one is found and repeated calls make progress.
        if (forward)
            plst_next(&ped_l, nullptr, nullptr);
        else
            plst_prev(&ped_l, nullptr, nullptr);
        ped_rec *r = ped_cur();
        if (r && r->code == MREC_PASS_END)
            return;
    }
}

int ped_step(int cmd)
{
    switch (cmd) {
    case PED_FIRST: plst_first(&ped_l, nullptr, nullptr); break;
    case PED_LAST: plst_last(&ped_l, nullptr, nullptr); break;
    case PED_PREV:
        if (!plst_at_first(&ped_l))
            plst_prev(&ped_l, nullptr, nullptr);
        break;
    case PED_NEXT:
        if (!plst_at_last(&ped_l))
            plst_next(&ped_l, nullptr, nullptr);
        break;
    case PED_PAGE_UP: ped_to_pass_end(0); break;
    case PED_PAGE_DOWN: ped_to_pass_end(1); break;
    default: return -1;
    }
    // Tool and transform depend on the position in the path, so they are taken again before
    // showing; ped_show converts its points with them. At either end the step does nothing and the
    // same record is shown again.
    ped_take_state();
    ped_show();
    return 0;
}

/* ---- drawing ------------------------------------------------------------ */

namespace {
/* Also a redraw left by the main-menu jump gives the display its delay back. */
struct ped_nodelay {
    ped_nodelay() { tool_dsp_set_nodelay(1); }
    ~ped_nodelay() { tool_dsp_set_nodelay(0); }
};
}

/* Every record through the tool display, the whole path at once rather
** than paced move by move. */
static void ped_draw_records()
{
    ped_nodelay hold;
    // Arc records do not hold their start, so pos carries the end of the last move along. A path
    // that opens with an arc would start it from the origin, which ped_repair prevents after a
    // delete.
    vec3 pos = {0, 0, 0}, zaxis = {0, 0, 1};
    vec3 axis = zaxis;
    void *d;
    uint32_t n;
    for (int more = plst_first(&ped_l, &d, &n) == 0; more;) {
        ped_rec *r = static_cast<ped_rec *>(d);
        uint32_t ix = PED_NO_DISP;
        int first = 0;
        // Asked before the record is drawn, so ix tells where its piece of the trace begins.
        tool_dsp_trace_pos(&ix, &first);
        vec3 p;
        switch (r->code) {
        case 7: case 9:
            mfile_tool_from_rec(r->data, 2 * r->words, &tool_cur);
            break;
        case 0: case 1: case 11: case 15: case 16: case 40: case 41: case 42:
        case 100: case 101: case 111: case 115: case 116:
            ped_record_point(r, &p);
            // Codes 100 to 115 carry their own tool axis in floats 3 to 5. Code 116 is left out
            // here and in the call below, and is drawn with the fixed z axis.
            if (r->code >= 100 && r->code != 116)
                axis = {pf(r, 3), pf(r, 4), pf(r, 5)};
            tool_dsp_move(&p, r->code >= 100 && r->code != 116 ? &axis : &zaxis, r->code);
            pos = p;
            break;
        case 2: case 3: case 12: case 13: {
            arc_rec arc;
            double rise;
            // Takes the start from pos and gives back the arc, its end in p and the rise along the
            // axis.
            mfile_arc_of(r->code, r->data, &pos, &arc, &p, &rise);
            tool_dsp_arc(&arc, 0, rise);
            pos = p;
            break;
        }
        case 81:
            if (r->words * 2 >= TOOL_DSP_CYCLE)
                tool_dsp_cycle_set(r->data);
            break;
        case 80:
            tool_dsp_cycle_clear();
            break;
        case 82: case 182:
            ped_record_point(r, &p);
            // Float 6 ends at byte 28, hence 14 words. A shorter record uses the axis of the last
            // record that gave one.
            if (r->code == 182 && r->words >= 14)
                axis = {pf(r, 4), pf(r, 5), pf(r, 6)};
            // The fourth float needs 16 bytes, or 8 words; without it 0 is passed. When the
            // display returns nonzero for the cycle, the point is drawn as a plain move.
            if (tool_dsp_cycle(&p, r->code == 182 ? &axis : &zaxis, r->code, r->words >= 8 ? pf(r, 3) : 0.0) != 0)
                tool_dsp_move(&p, r->code == 182 ? &axis : &zaxis, r->code);
            pos = p;
            break;
        case 206: {
            double w[12];
            std::memcpy(w, r->data, sizeof w);
            xform inv = {{w[0], w[1], w[2]}, {w[3], w[4], w[5]}, {w[6], w[7], w[8]}, {w[9], w[10], w[11]}};
            xform m;
            mx_invert(&inv, &m);
            // Set as the walk reaches the record, so it applies to the moves after it and not to
            // those already drawn.
            tool_dsp_set_xform(&m);
            break;
        }
        default:
            // These records draw nothing, so they must not keep the element number of a neighbour.
            ix = PED_NO_DISP;
            break;
        }
        // Written straight into the record in the list. ped_save writes only code, count and
        // payload, so these fields do not reach the file and are renewed at each redraw.
        r->disp = ix;
        r->end = first ? 0 : 1;
        if (plst_at_last(&ped_l))
            break;
        more = plst_next(&ped_l, &d, &n) == 0;
    }
}

void ped_redraw()
{
    // Drawing walks the whole list, so the current record has to be put back. The tool records met
    // on the way also change tool_cur.
    uint32_t here = ped_cur_ix();
    /* a fresh trace: without one the moves would move the cutter and draw nothing */
    tool_dsp_reset();
    tool_dsp_begin(&tool_cur);
    ped_draw_records();
    ped_at(here);
}

void ped_refresh()
{
    mark_clear();
    // The old trace goes before the new one is drawn. The other way round, the new elements would
    // lie above ped_disp0 too and be freed with the old.
    if (dl_count() > ped_disp0)
        dl_free_end((int32_t)ped_disp0, dl_count());
    ped_redraw();
    view_redraw(view_current(), 1);
}

/* ---- picking ------------------------------------------------------------ */

static int ped_goto_picked()
{
    const pick_buf *b = pick_buf_top();
    if (!b || b->count == 0)
        return 0;
    // The last entry of the pick buffer is used, its element and its world point together.
    uint32_t disp = b->handle[b->count - 1];
    vec3 w = b->world[b->count - 1];
    uint32_t here = ped_cur_ix(), best = here;
    double best_d = 1e300;
    void *d;
    uint32_t n;
    /* the record whose point ends that trace element nearest the click */
    for (int more = plst_first(&ped_l, &d, &n) == 0; more;) {
        ped_rec *r = static_cast<ped_rec *>(d);
        vec3 p, s;
        // One trace element can hold many moves, and a move noted at one element may be in the
        // next, so both are accepted. The point test drops records such as tool changes, which
        // have nothing to measure.
        if ((r->disp == disp || r->disp + 1 == disp) && ped_record_point(r, &p)) {
            ped_to_shown(&p, &s, 0);
            double dd = (s.x - w.x) * (s.x - w.x) + (s.y - w.y) * (s.y - w.y) + (s.z - w.z) * (s.z - w.z);
            // Squared distances are enough for comparing: 4 beats 9 just as 2 beats 3. On a tie
            // the earlier record stays, because the test is strict.
            if (dd < best_d) {
                best_d = dd;
                plst_current(&ped_l, &best);
            }
        }
        if (plst_at_last(&ped_l))
            break;
        more = plst_next(&ped_l, &d, &n) == 0;
    }
    ped_at(best);
    msg_prompt_push();
    ped_take_state();
    ped_show();
    msg_prompt_pop();
    return 1;
}

/* ---- deleting ----------------------------------------------------------- */

/* The list positions from the current record to ix, in list order. */
static void ped_range(uint32_t ix, std::vector<uint32_t> *out)
{
    // Both ends are included. Standing on the fifth record with ix the third gives third, fourth,
    // fifth; with ix the current record the result is that one alone. ped_delete_ixs needs this
    // order, as it takes the first and last entries for the edges of the range.
    uint32_t here = ped_cur_ix();
    out->clear();
    /* which way lies ix? walk forward from here */
    int forward = 0;
    for (uint32_t i = here;;) {
        if (i == ix) {
            forward = 1;
            break;
        }
        if (plst_at_last(&ped_l))
            break;
        plst_next(&ped_l, nullptr, nullptr);
        plst_current(&ped_l, &i);
    }
    // If ix was not met on the way to the end it lies before the current record, and collecting
    // starts from ix instead.
    ped_at(forward ? here : ix);
    uint32_t stop = forward ? ix : here;
    for (uint32_t i = forward ? here : ix;;) {
        out->push_back(i);
        if (i == stop || plst_at_last(&ped_l))
            break;
        plst_next(&ped_l, nullptr, nullptr);
        plst_current(&ped_l, &i);
    }
    ped_at(here);
}

/* The first record of the path with a point must not be an arc: with
** nothing before it to start from, it becomes a feed to its end. */
static void ped_repair()
{
    uint32_t here = ped_cur_ix();
    void *d;
    uint32_t n;
    for (int more = plst_first(&ped_l, &d, &n) == 0; more;) {
        ped_rec *r = static_cast<ped_rec *>(d);
        vec3 p;
        // Only the first record with a point matters: later arcs have a move before them to start
        // from, so the walk stops here whatever its code is.
        if (ped_record_point(r, &p)) {
            if (r->code == 2 || r->code == 3 || r->code == 12 || r->code == 13) {
                // Worked on as a copy, since the list's own record is being replaced. Three floats
                // are 12 bytes, hence 6 words, and the new size is passed with it.
                ped_rec f = *r;
                f.code = MREC_FEED;
                f.words = 6;
                float v[3] = {(float)p.x, (float)p.y, (float)p.z};
                std::memcpy(f.data, v, 12);
                plst_replace(&ped_l, &f, ped_rec_size(&f));
            }
            break;
        }
        if (plst_at_last(&ped_l))
            break;
        more = plst_next(&ped_l, &d, &n) == 0;
    }
    ped_at(here);
}

static int ped_delete_ixs(const std::vector<uint32_t> &ixs)
{
    // The fixed records are taken out of the range silently, so deleting back to the head of the
    // path leaves them. If nothing else was in it, 0 tells the caller that no redraw is needed.
    std::vector<uint32_t> del;
    for (uint32_t i : ixs)
        if (i != ped_hdr_ix && i != ped_blk_ix)
            del.push_back(i);
    if (del.empty())
        return 0;
    /* where to stand afterwards: after the range, else before it */
    ped_at(del.back());
    // Both neighbours are looked up while the range still exists; after the deletes there would be
    // nothing to step from. With header, block, A, B, C, deleting B stands on C, and deleting A to
    // C stands on the block.
    int has_after = !plst_at_last(&ped_l);
    uint32_t after = 0, before = ped_blk_ix;
    if (has_after) {
        plst_next(&ped_l, nullptr, nullptr);
        plst_current(&ped_l, &after);
    }
    ped_at(del.front());
    if (!plst_at_first(&ped_l)) {
        plst_prev(&ped_l, nullptr, nullptr);
        plst_current(&ped_l, &before);
    }
    // Each record is sought by its index before the delete, so it does not matter where the list
    // stands after the one before.
    for (uint32_t i : del) {
        ped_at(i);
        plst_delete(&ped_l);
    }
    ped_at(has_after ? after : before);
    ped_mod = 1;
    ped_repair();
    return 1;
}

int ped_delete(int item)
{
    // Item 5 deletes the current record alone. The others move to a target as the stepping keys
    // do, and the range from here to there goes, both ends included: item 7 takes the current
    // record and the one before it.
    uint32_t here = ped_cur_ix(), target = here;
    std::vector<uint32_t> ixs;
    switch (item) {
    case 5:
        if (here == ped_hdr_ix || here == ped_blk_ix) {
            msg_error(0, PED_MSG_NO_DEL);
            return 0;
        }
        ixs.push_back(here);
        break;
    case 6: plst_first(&ped_l, nullptr, nullptr); break;
    case 10: plst_last(&ped_l, nullptr, nullptr); break;
    case 7:
        if (!plst_at_first(&ped_l))
            plst_prev(&ped_l, nullptr, nullptr);
        break;
    case 9:
        if (!plst_at_last(&ped_l))
            plst_next(&ped_l, nullptr, nullptr);
        break;
    case PED_PAGE_UP: ped_to_pass_end(0); break;
    case PED_PAGE_DOWN: ped_to_pass_end(1); break;
    default:
        return 0;
    }
    // Still empty means the switch moved the position to a target. Note it, go back, and build the
    // range from where the user stood.
    if (ixs.empty()) {
        plst_current(&ped_l, &target);
        ped_at(here);
        ped_range(target, &ixs);
    }
    if (!ped_delete_ixs(ixs))
        return 0;
    ped_take_state();
    ped_refresh();
    ped_show();
    return 1;
}

static int ped_delete_to_picked()
{
    uint32_t here = ped_cur_ix();
    if (!ped_goto_picked())
        return 0;
    uint32_t target = ped_cur_ix();
    // Picking made the picked record current, so return to the starting record first; ped_range
    // measures from the current one.
    ped_at(here);
    std::vector<uint32_t> ixs;
    ped_range(target, &ixs);
    if (ped_delete_ixs(ixs)) {
        ped_take_state();
        ped_refresh();
        ped_show();
    }
    return 1;
}

/* Keys without a character stand for menu items (or commands without one). */
static int ped_key_result(event *e, const int map[][2], int n)
{
    uint32_t vk = evt_key_vk(e);
    // A key that has a character is not handled here; 0 leaves it to the others.
    if (evt_key_char(e))
        return 0;
    for (int i = 0; i < n; i++)
        if (map[i][0] == (int)vk) {
            // The key is turned into a menu result in the event queue, so keys and menu items end
            // up in the same code of the calling loop.
            event r = {EVT_MENU_RESULT, {(uint32_t)map[i][1], 0, 0, 0, 0, 0}};
            qenter(&r);
            return 1;
        }
    return 0;
}

static int ped_on_key(event *e)
{
    static const int map[][2] = {
        {PLAT_VK_HOME, PED_FIRST}, {PLAT_VK_UP, PED_PREV}, {PLAT_VK_DOWN, PED_NEXT}, {PLAT_VK_END, PED_LAST},
        {PLAT_VK_PRIOR, PED_PAGE_UP}, {PLAT_VK_NEXT, PED_PAGE_DOWN}, {PLAT_VK_INSERT, PED_INSERT},
        {PLAT_VK_DELETE, PED_DELETE},
    };
    return ped_key_result(e, map, (int)(sizeof map / sizeof map[0]));
}

static int ped_on_del_key(event *e)
{
    // The same keys as in the main map, but with the numbers ped_delete takes: Home deletes back
    // to the start instead of going there.
    static const int map[][2] = {
        {PLAT_VK_DELETE, 5}, {PLAT_VK_HOME, 6}, {PLAT_VK_UP, 7}, {PLAT_VK_DOWN, 9}, {PLAT_VK_END, 10},
        {PLAT_VK_PRIOR, PED_PAGE_UP}, {PLAT_VK_NEXT, PED_PAGE_DOWN},
    };
    return ped_key_result(e, map, (int)(sizeof map / sizeof map[0]));
}

int ped_delete_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, ped_delete_to_picked);
    int r;
    for (;;) {
        msg_prompt(PED_MSG_DEL_PROMPT);
        // In place only while this menu runs. ped_edit takes its own hook off before coming here,
        // so the Delete key means item 5 and does not open this menu again.
        hook_add(EVT_KEY, HOOK_FIRST, ped_on_del_key);
        r = menu(PED_DEL_MENU, MENU_CLICK_FN, 0, pick_entity_cb);
        hook_remove(EVT_KEY, HOOK_FIRST, ped_on_del_key);
        if (r == 31)
            break;
        if (r == 32) {
            // If the save was cancelled or failed the menu comes back, and the path is still open.
            if (ped_ask_save(32) != 0)
                continue;
            break;
        }
        ped_delete(r);
    }
    pick_ctx_pop();
    // The pick context lives on this stack frame and was popped first. The session is closed here,
    // and 32 tells ped_edit not to close it a second time.
    if (r == 32) {
        ped_cleanup();
        menu_escape();
        return 32;
    }
    return 0;
}

/* ---- the editor --------------------------------------------------------- */

void ped_cleanup()
{
    msg_prompt(0);
    // The flag allows a call with no list open and guards against destroying the list twice.
    // Unsaved edits are lost here, so ped_ask_save has to come first.
    if (ped_open) {
        plst_destroy(&ped_l);
        ped_open = 0;
    }
    tool_dsp_reset();
    if (dl_count() > ped_disp0)
        dl_free_end((int32_t)ped_disp0, dl_count());
    mark_clear();
}

int ped_edit()
{
    if (file_dlg_ask(SLOT_INC, 0) != 0)
        return -1;
    if (ped_load(path_slot_get(SLOT_INC)->path) != 0)
        return -1;
    ped_mod = 0;
    // Must be read before the first redraw, or the trace would count as older elements and stay on
    // the screen after the editor closes.
    ped_disp0 = dl_count();
    mx_identity(&ped_m);
    mx_identity(&ped_inv);
    ped_xf_on = 0;
    // Read once for the session; ped_take_state and ped_xf_from go by this copy.
    ped_viewcoords = stat_get_viewcoords();
    ped_redraw();
    // The selection mask is changed for the session, so both ways out of the loop have to put the
    // old one back.
    uint32_t old_mask = sel_get_type_mask();
    sel_set_type_mask(1024);
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, ped_goto_picked);
    // The redraw ran through the whole path, so tool and transform are taken afresh for the first
    // record before it is shown.
    plst_first(&ped_l, nullptr, nullptr);
    ped_take_state();
    ped_show();
    int escaped = 0;
    for (;;) {
        hook_add(EVT_KEY, HOOK_FIRST, ped_on_key);
        int r = menu(PED_MENU, MENU_CLICK_FN, 0, pick_entity_cb);
        hook_remove(EVT_KEY, HOOK_FIRST, ped_on_key);
        if (r == 32) {
            // Leaving goes through the save question, and -1 brings the menu back with the list
            // untouched.
            if (ped_ask_save(r) != 0)
                continue;
            escaped = 1;
            break;
        }
        if (r == 31 || r == PED_SAVE_LEAVE) {
            if (ped_ask_save(r) != 0)
                continue;
            break;
        }
        if (r == PED_CHANGE)
            ped_edit_current();
        else if (r == PED_INSERT)
            ped_insert_menu();
        else if (r == PED_DELETE) {
            // The delete menu has already asked, cleaned up and escaped. Only what this function
            // set up itself, the pick context and the mask, is left to undo.
            if (ped_delete_menu() == 32) {
                pick_ctx_pop();
                sel_set_type_mask(old_mask);
                return 1;
            }
        } else if (r >= 0)
            ped_step(r);
    }
    pick_ctx_pop();
    sel_set_type_mask(old_mask);
    ped_cleanup();
    // Both exits have closed the path by now; they differ only in whether the menus are escaped or
    // go back.
    if (escaped)
        menu_escape();
    else
        menu_back();
    return 1;
}
