/*
** mfile.cpp -- the tool-motion file: writer, frame and reader.
**
** Invariants:
** 1. Output goes to a whole-or-nothing file: bytes collect in a 32 KB buffer
**    over a temporary beside the target; mfile_close commits it. A failed
**    write, event 32 or event 3 abandons it and the old file stays whole.
**    (The design file keeps a buffer of its own; the two can share one.)
** 2. Every write is checked, the code and word bytes too: a record is one
**    buffered write of code, words and payload.
** 3. The reader consumes exactly 2 x words bytes per record and refuses a
**    record cut by the end of the file or too short for its code.
** 4. The motion context exists from the first mfile_create until event 32
**    or 3; without it the frame is the identity.
*/
#include "toolpath/mfile.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/db_v.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/stat.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

// Turns tool positions, arcs, holes, tools and texts into binary records, and reads such records
// back one at a time. The mfile_move_ functions take tool-plane points and carry them through the
// depth offset and the frame; the mfile_put_ point functions take output coordinates as they are.
// Both end in mfile_emit, which feeds the tool display, keeps the last position and passes the
// record to the output buffer. mfile_create comes first, since it sets up the frame, and
// mfile_close commits the file and ends the frame. The reader has a file and buffer of its own,
// but one reset handler drops both sides.
enum { MF_BUF = 32768 };

/* Output. */
static plat_afile mf_out = {-1, 0, 0, {}, {}};
// Guards the writer: record calls with this at 0 return without touching the buffer, so a toolpath
// can be run for display alone.
static int        mf_out_open;
static uint8_t    mf_buf[MF_BUF];
static uint32_t   mf_buf_n;
static int64_t    mf_flushed;           /* bytes already in the temporary */

/* Frame. */
static mfile_ctx  mf_ctx;
// While this is 0, mfile_m gives a null transform, and mfile_ctx_get and mfile_tool_xform give
// null to their callers.
static int        mf_ctx_live;
// Held in tool-plane coordinates, before the frame. mfile_put_point turns it to the output side
// for each move, and the calls that take an output axis store it back through mfile_vec_from_out.
static vec3       mf_tool_dir = {0, 0, 1};
// Stays in force until mfile_depth_clear or another mfile_depth_set; neither creating nor closing
// a file resets it.
static double     mf_depth;
// The one copy that mfile_tool_plane hands out by pointer, so a second call overwrites what an
// earlier caller still points at.
static view_rec   mf_plane;

/* Input. */
static int        mf_in = -1;
static char       mf_in_name[4096];
static uint8_t    mf_ibuf[MF_BUF];
static uint32_t   mf_ibuf_n, mf_ibuf_pos;
static int64_t    mf_in_pos;             /* file offset of mf_ibuf[mf_ibuf_pos] */
static int        mf_in_bad_told;        /* a record with a bad value was reported */
static int        mfile_read_raw(mrec_in *r);

/* ---- names ------------------------------------------------------------- */

/* "inc" is added when the last path component has no '.'. */
static void mfile_name_ext(char *out, size_t size, const char *name)
{
    // Only the last component counts: "/a.b/part" becomes "/a.b/part.inc", while "/a/part.x" stays
    // as it is.
    const char *slash = std::strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    if (std::strchr(base, '.'))
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "%s.inc", name);
}

/* ---- output ------------------------------------------------------------ */

static int mfile_on_reset(event *e);

static void mfile_abandon()
{
    // The abort is skipped when nothing is open, so this may be called at any time, also twice in
    // a row.
    if (mf_out_open)
        plat_afile_abort(&mf_out);
    mf_out_open = 0;
    mf_buf_n = 0;
    mf_flushed = 0;
}

static int mfile_flush()
{
    if (mf_buf_n == 0)
        return 0;
    // On failure the buffer and both counts stay as they were; the caller decides to drop the
    // output.
    if (plat_afile_write(&mf_out, mf_buf, mf_buf_n) != 0)
        return -1;
    mf_flushed += mf_buf_n;
    mf_buf_n = 0;
    return 0;
}

/* A failed write drops the output and reports 591 (back to the main menu). */
static int mfile_write_failed()
{
    // The name is copied before the abort, which works on the same mf_out. The output is already
    // closed when the message goes out, so a reset event during it finds nothing left to drop.
    char name[4096];
    std::snprintf(name, sizeof name, "%s", mf_out.target);
    mfile_abandon();
    msg_error(1, 591, name);
    return -1;
}

static int mfile_write(const void *data, uint32_t n)
{
    if (!mf_out_open)
        return -1;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        // The buffer is flushed only when it is full and more bytes are waiting. With 32760 bytes
        // held and 14 to write, 8 are copied, the 32768 are flushed, and the last 6 start the
        // empty buffer.
        if (mf_buf_n == MF_BUF && mfile_flush() != 0)
            return mfile_write_failed();
        uint32_t k = MF_BUF - mf_buf_n < n ? MF_BUF - mf_buf_n : n;
        std::memcpy(mf_buf + mf_buf_n, p, k);
        mf_buf_n += k;
        p += k;
        n -= k;
    }
    return 0;
}

int mfile_is_open() { return mf_out_open; }

// Where the next record will start, counting bytes still in memory; -1 with no output open. A
// value taken here between records is a proper argument for mfile_cut.
int64_t mfile_offset() { return mf_out_open ? mf_flushed + mf_buf_n : -1; }

// Drops what was written from offset on. The header can't be cut into, and offset has to be a
// record boundary, since a cut inside a record would leave a part of it in front of the next one.
int mfile_cut(int64_t offset)
{
    if (!mf_out_open || offset < MFILE_HEADER || offset > mfile_offset())
        return -1;
    // The cut lies in the buffer, so only the count changes: with 32768 bytes flushed and 100
    // held, a cut at 32800 leaves 32.
    if (offset >= mf_flushed) {
        mf_buf_n = static_cast<uint32_t>(offset - mf_flushed);
        return 0;
    }
    /* Already in the temporary: cut it there and carry on from the cut. */
    mf_buf_n = 0;
    // The seek is needed as well as the truncation: ftruncate leaves the file position alone, and
    // the next flush would otherwise write past the new end and leave a gap of zeros.
    if (ftruncate(mf_out.fd, offset) != 0 || lseek(mf_out.fd, offset, SEEK_SET) != offset)
        return mfile_write_failed();
    mf_flushed = offset;
    return 0;
}

constexpr int MFILE_NAME_AT = 56, MFILE_NAME_MAX = 36;     /* characters before its zero */

static void mfile_design_bytes(uint8_t out[MFILE_HEADER])
{
    std::memset(out, 0, MFILE_HEADER);
    /* Only an open design has a header to copy (its capacity is set then). */
    parr *s = db_store();
    // If the design is closed, shorter than a header or can't be reached, the bytes stay zero and
    // the caller still gets a full header to stamp.
    if (s && db_capacity() >= MFILE_HEADER && db_end() >= MFILE_HEADER) {
        const void *h = parr_at(s, 0, MFILE_HEADER);
        if (h)
            std::memcpy(out, h, MFILE_HEADER);
    }
    /* The part's name for the programs made from the file: a design saved
    ** or opened under a name of its own is called so, not by the header's
    ** "untitled" of a new design. */
    char *name = reinterpret_cast<char *>(out) + MFILE_NAME_AT;
    // Ends the name whatever the design held there, so that strcmp below can't run on past the
    // field.
    name[MFILE_NAME_MAX] = 0;
    const path_slot *ps = path_slot_get(SLOT_DSN);
    if ((!name[0] || std::strcmp(name, "untitled") == 0) && ps && ps->path[0]) {
        char base[260];
        path_split(ps->path, ps->ext, nullptr, base);
        if (base[0]) {
            // The whole field is cleared first, so a name shorter than "untitled" leaves no old
            // letters behind; one longer than 36 characters is cut to 36.
            std::memset(name, 0, MFILE_NAME_MAX + 1);
            std::memcpy(name, base, std::min(std::strlen(base), (size_t)MFILE_NAME_MAX));
        }
    }
}

int mfile_create(const char *name, const char *mode)
{
    (void)mode;
    // An output still open is committed here, not dropped, and the old frame ends with it. Code
    // that wants to lose the old output calls mfile_discard first.
    mfile_close();
    // With no name there is no file, but the frame and the hooks are still set up and 1 is
    // returned, so moves can be shown without being written.
    if (name && name[0]) {
        char full[4096];
        mfile_name_ext(full, sizeof full, name);
        int r = plat_afile_open(&mf_out, full);
        if (r == -2) {
            msg_is_device(full);
            return 0;
        }
        if (r != 0) {
            msg_error(0, 271, full);
            return 0;
        }
        mf_out_open = 1;
        mf_buf_n = 0;
        mf_flushed = 0;
        uint8_t hdr[MFILE_HEADER];
        mfile_design_bytes(hdr);
        // Magic and version go on after the design bytes, because those fill the same first four
        // places; both are stored low byte first.
        hdr[0] = MFILE_MAGIC & 255;
        hdr[1] = MFILE_MAGIC >> 8;
        hdr[2] = MFILE_VERSION & 255;
        hdr[3] = MFILE_VERSION >> 8;
        // mfile_write has already dropped the output and told the user, so only the failure is
        // passed on.
        if (mfile_write(hdr, MFILE_HEADER) != 0)
            return 0;
        // A record of 95 words, 190 zero bytes after the two set here. It stands directly behind
        // the header, and mfile_skip_trailer_fd steps over it by its fixed size.
        uint8_t block[MFILE_BLOCK] = {MREC_BLOCK, 95};
        if (mfile_write(block, MFILE_BLOCK) != 0)
            return 0;
    }
    if (!mf_ctx_live) {
        std::memset(&mf_ctx, 0, sizeof mf_ctx);
        // No height is known before the first move; FLT_MAX marks that, while x and y start at 0.
        mf_ctx.last[2] = FLT_MAX;
        mf_ctx_live = 1;
        mfile_set_plane(nullptr, 2);
    }
    // Removed before being added, so that repeated creates and opens leave the handler registered
    // once for each event.
    hook_remove(EVT_MAIN_MENU, 0, mfile_on_reset);
    hook_remove(EVT_EXIT, 0, mfile_on_reset);
    hook_add(EVT_MAIN_MENU, 0, mfile_on_reset);
    hook_add(EVT_EXIT, 0, mfile_on_reset);
    return 1;
}

int mfile_open_out(const char *name, int) { return mfile_create(name, "wb"); }
int mfile_create_bin(const char *name) { return mfile_create(name, "wb"); }

int mfile_close()
{
    int r = 0;
    if (mf_out_open) {
        // The last part of the file is still in the buffer, so it has to be flushed before the
        // commit, or the target would be replaced by a file cut short.
        if (mfile_flush() != 0) {
            mfile_write_failed();
            r = -1;
        } else if (plat_afile_commit(&mf_out) != 0) {
            char name[4096];
            std::snprintf(name, sizeof name, "%s", mf_out.target);
            // Cleared before the message, so a reset event during it doesn't abort an output whose
            // commit has already been tried.
            mf_out_open = 0;
            mf_buf_n = 0;
            msg_error(0, 591, name);
            r = -1;
        }
        mf_out_open = 0;
        mf_buf_n = 0;
        mf_flushed = 0;
    }
    // Done also when no file was open: a run for display only ends its frame and its tool display
    // here too.
    mf_ctx_live = 0;
    tool_dsp_reset();
    return r;
}

/* A generation the user stopped keeps what it wrote, so no work is lost, but
** the file ends with a text record the post programs refuse, and the user is
** told: a short file must never pass for a finished one. */
int mfile_close_incomplete(int msg_n)
{
    if (!mf_out_open)
        return -1;
    char name[4096];
    std::snprintf(name, sizeof name, "%s", mf_out.target);
    mfile_put_text(MFILE_INCOMPLETE);
    evt_take_esc();
    if (mfile_close() == 0)
        msg_error(0, msg_n, name);
    return -1;
}

// The counterpart of mfile_close for a run that must leave no result: the target keeps its old
// content, and frame and display end the same way.
void mfile_discard()
{
    mfile_abandon();
    mf_ctx_live = 0;
    tool_dsp_reset();
}

int mfile_finish()
{
    mfile_close();
    return 1;
}

/* Event 32 or 3: an unfinished output is dropped, never committed. */
static int mfile_on_reset(event *)
{
    // The handler takes itself off both events, and the next mfile_create or mfile_open puts it
    // back.
    hook_remove(EVT_MAIN_MENU, 0, mfile_on_reset);
    hook_remove(EVT_EXIT, 0, mfile_on_reset);
    mfile_abandon();
    mf_ctx_live = 0;
    mfile_close_in();
    return 0;
}

int mfile_put_rec(uint8_t code, const void *data, int nbytes)
{
    if (!mf_out_open)
        return 0;
    // The count byte holds 16-bit words, so 255 words or 510 bytes is the limit and the length
    // must be even. The 512-byte rec below is sized from this: two head bytes and 510 of payload.
    if (nbytes < 0 || nbytes > 510 || (nbytes & 1)) {
        /* Never a word count that wraps or a half word. */
        return -1;
    }
    uint32_t n = static_cast<uint32_t>(nbytes) + 2;
    // Both ways give the same bytes. The slower one is for a record that crosses the end of the
    // buffer, which mfile_write splits around a flush.
    if (MF_BUF - mf_buf_n >= n) {
        /* the common case: the record fits the buffer, written in place */
        uint8_t *w = mf_buf + mf_buf_n;
        w[0] = code;
        w[1] = static_cast<uint8_t>(nbytes / 2);
        if (nbytes)
            std::memcpy(w + 2, data, static_cast<size_t>(nbytes));
        mf_buf_n += n;
        return 0;
    }
    uint8_t rec[512];
    rec[0] = code;
    rec[1] = static_cast<uint8_t>(nbytes / 2);
    if (nbytes)
        std::memcpy(rec + 2, data, static_cast<size_t>(nbytes));
    return mfile_write(rec, n);
}

/* ---- moves ------------------------------------------------------------- */

static void mf_put_f32(uint8_t *&p, double v)
{
    // Positions are written in single precision; p is taken by reference and moves on, so
    // successive calls lay values end to end and w - pay is the payload length.
    float f = static_cast<float>(v);
    std::memcpy(p, &f, 4);
    p += 4;
}

static void mf_put_v3(uint8_t *&p, const vec3 *v)
{
    mf_put_f32(p, v->x);
    mf_put_f32(p, v->y);
    mf_put_f32(p, v->z);
}

static int mfile_multi_axis()
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    return kind != 0;
}

// Takes p, axis and second in output coordinates. Returns 1 when a record went to the output and 0
// when the move was only shown. A null axis or second stands for (0, 0, 1).
int mfile_emit(uint32_t kind, const vec3 *p, const vec3 *axis, const vec3 *second, double depth)
{
    uint32_t code = kind & 255;
    vec3 z = {0, 0, 1};
    const vec3 *a = axis ? axis : &z;
    // A hole is first offered to the display as a cycle; when that returns nonzero, or for other
    // codes, it is shown as a plain move.
    if ((code != MREC_HOLE && code != MREC_HOLE + 100) || tool_dsp_cycle(p, a, static_cast<int>(code), depth) != 0)
        tool_dsp_move(p, a, static_cast<int>(code));
    // Kept as floats, with the same rounding as the record, so a later move that reuses a
    // coordinate writes exactly the value already in the file.
    mf_ctx.last[0] = static_cast<float>(p->x);
    mf_ctx.last[1] = static_cast<float>(p->y);
    mf_ctx.last[2] = static_cast<float>(p->z);
    if (!mf_out_open)
        return 0;
    const vec3 *s = second ? second : &z;
    const int multi = mfile_multi_axis();
    // 14 bytes are the code, the count and three floats, 12 bytes or 6 words. The multi-axis case
    // can't come here, since its record also carries the axis.
    if (!multi && code == MREC_FEED && MF_BUF - mf_buf_n >= 14) {
        /* the most common record, straight into the buffer */
        uint8_t *w = mf_buf + mf_buf_n;
        w[0] = MREC_FEED;
        w[1] = 6;
        w += 2;
        mf_put_v3(w, p);
        mf_buf_n += 14;
        return 1;
    }
    uint8_t pay[64];
    uint8_t *w = pay;
    mf_put_v3(w, p);
    if (multi) {
        // Multi-axis codes are the plain ones plus 100; a code already in that range is left alone
        // so it isn't raised twice.
        if (code < 100)
            code += 100;
        if (code == 115 || code == 116) {
            mf_put_v3(w, a);
            mf_put_v3(w, s);
        } else if (code == 182) {
            // The depth stands between point and axis: 3 + 1 + 3 floats are 28 bytes, the 14 words
            // mrec_min_words asks of code 182.
            mf_put_f32(w, depth);
            mf_put_v3(w, a);
        } else {
            mf_put_v3(w, a);
        }
    } else if (code == MREC_WIRE_FEED || code == MREC_WIRE_PLUNGE) {
        mf_put_v3(w, s);
    } else if (code == MREC_HOLE) {
        mf_put_f32(w, depth);
    }
    mfile_put_rec(static_cast<uint8_t>(code), pay, static_cast<int>(w - pay));
    return 1;
}

void mfile_put_point(uint32_t kind, const vec3 *p)
{
    vec3 a = {0, 0, 1};
    // Bit 0x100 in kind asks for the fixed axis (0, 0, 1) instead of the current tool direction.
    // It is masked off before the code is written.
    if (!(kind & 0x100))
        mfile_vec_to_out(&mf_tool_dir, &a);
    mfile_emit(kind & 255, p, &a, nullptr, 0.0);
}

void mfile_put_point_axis(uint32_t kind, const vec3 *p, const vec3 *axis)
{
    // The axis arrives in output coordinates and is written so; its tool-plane form is kept, so
    // that later moves without an axis go on with this direction.
    mfile_vec_from_out(axis, &mf_tool_dir);
    mfile_emit(kind & 255, p, axis, nullptr, 0.0);
}

void mfile_put_point_axis2(uint32_t kind, const vec3 *p, const vec3 *axis, vec3 *second)
{
    mfile_vec_from_out(axis, &mf_tool_dir);
    mfile_vec_from_out(second, second);
    mfile_emit(kind & 255, p, axis, second, 0.0);
}

void mfile_put_hole(uint32_t kind, const vec3 *p, double depth)
{
    vec3 a = {0, 0, 1};
    if (!(kind & 0x100))
        mfile_vec_to_out(&mf_tool_dir, &a);
    mfile_emit(kind & 255, p, &a, nullptr, depth);
}

void mfile_move_to(uint32_t kind, const vec3 *p)
{
    vec3 o;
    mfile_pt_to_out(p, &o);
    mfile_put_point(kind, &o);
}

void mfile_move_to_hole(uint32_t kind, const vec3 *p, double depth)
{
    vec3 o;
    mfile_pt_to_out(p, &o);
    mfile_put_hole(kind, &o, depth);
}

void mfile_move_dir(uint32_t kind, const vec3 *p, const vec3 *dir)
{
    // The direction has to be set before the point is converted, because the depth offset in
    // mfile_pt_to_out runs along it. It stays set for later moves.
    mfile_tool_dir_set(dir);
    mfile_move_to(kind, p);
}

void mfile_move_dir_hole(uint32_t kind, const vec3 *p, const vec3 *dir, double depth)
{
    mfile_tool_dir_set(dir);
    mfile_move_to_hole(kind, p, depth);
}

void mfile_move_to_z(uint32_t kind, const vec3 *p, double z)
{
    vec3 o;
    mfile_pt_to_out(p, &o);
    // DBL_MAX means keep the height of the last move. A given z is an output height and replaces
    // the converted one, so neither frame nor depth offset acts on it.
    o.z = z == DBL_MAX ? mf_ctx.last[2] : z;
    mfile_put_point(kind, &o);
}

void mfile_move_to_z_axis(uint32_t kind, const vec3 *p, double z, const vec3 *axis)
{
    vec3 o;
    mfile_pt_to_out(p, &o);
    o.z = z == DBL_MAX ? mf_ctx.last[2] : z;
    mfile_put_point_axis(kind, &o, axis);
}

void mfile_move_z(uint32_t kind, double z)
{
    // Works purely in output coordinates: x and y are those of the last move, and z is taken as
    // given.
    vec3 o = {mf_ctx.last[0], mf_ctx.last[1], z};
    mfile_put_point(kind, &o);
}

/* ---- arcs -------------------------------------------------------------- */

void mfile_put_arc(const arc_rec *arc, uint32_t reversed, uint32_t plunge)
{
    mfile_put_arc_ex(arc, 0.0, reversed, plunge);
}

void mfile_put_arc_tp(const arc_rec *arc, uint32_t reversed)
{
    // A copy is converted, so the caller's arc stays in the tool plane. Center, normal and start
    // direction change; radius and sweep are taken over, since the frame only turns and shifts.
    arc_rec a = *arc;
    mfile_pt_to_out(&arc->c, &a.c);
    mfile_vec_to_out(&arc->n, &a.n);
    mfile_vec_to_out(&arc->s, &a.s);
    mfile_put_arc_ex(&a, 0.0, reversed, 0);
}

void mfile_put_arc_ex(const arc_rec *arc, double lead, uint32_t reversed, uint32_t plunge)
{
    /* The readers start at the previous position and turn counter-clockwise
    ** about the written normal for 3 and 13, clockwise for 2 and 12. A
    ** forward arc of positive sweep turns counter-clockwise about n; a
    ** negative sweep or a reversed move turns the other way, so the sense
    ** is the exclusive or of the two and the normal is written as stored. */
    double ang = reversed ? 0.0 : arc->sweep;
    vec3 u, v, end;
    v3_cross(&v, &arc->n, &arc->s);
    u = arc->s;
    end = arc->c;
    v3_add_scaled(&end, &end, &u, arc->r * std::cos(ang));
    v3_add_scaled(&end, &end, &v, arc->r * std::sin(ang));
    v3_add_scaled(&end, &end, &arc->n, lead);
    tool_dsp_arc(arc, static_cast<int>(reversed), lead);
    mf_ctx.last[0] = static_cast<float>(end.x);
    mf_ctx.last[1] = static_cast<float>(end.y);
    mf_ctx.last[2] = static_cast<float>(end.z);
    // A negative sweep run in reverse comes out counter-clockwise again: false differs from true.
    bool ccw = (arc->sweep >= 0.0) != (reversed != 0);
    uint8_t code = ccw ? MREC_ARC_CCW : MREC_ARC_CW;
    if (plunge)
        code += 10;
    // Center, normal, end and radius are ten floats, 40 bytes. The start isn't written, so the
    // move before has to have ended there.
    uint8_t pay[40];
    uint8_t *w = pay;
    mf_put_v3(w, &arc->c);
    mf_put_v3(w, &arc->n);
    mf_put_v3(w, &end);
    mf_put_f32(w, arc->r);
    mfile_put_rec(code, pay, 40);
}

/* ---- tools and texts --------------------------------------------------- */

int mfile_tool_rec(const tool_rec *t, uint8_t out[34])
{
    std::memset(out, 0, 34);
    uint8_t *w = out;
    mf_put_f32(w, t->corner_radius);
    mf_put_f32(w, t->radius);
    mf_put_f32(w, t->flat_radius);
    mf_put_f32(w, t->dim4);
    // Bit 0 is set when prog_point is 0, bits 1 to 3 hold the selector, 4 to 7 the kind and 8 to
    // 15 the number. With prog_point 0, selector 2, kind 1 and number 5 the word is 1 + 4 + 16 +
    // 1280 = 1301.
    uint16_t word = static_cast<uint16_t>((t->prog_point == 0 ? 1 : 0) | ((t->selector & 7) << 1) |
                                          ((t->kind & 15) << 4) | ((t->number & 255) << 8));
    std::memcpy(w, &word, 2);
    w += 2;
    if (t->kind != TLIB_LATHE)
        return 18;
    int16_t a = static_cast<int16_t>(t->orient_code), b = static_cast<int16_t>(t->orient);
    std::memcpy(w, &a, 2);
    std::memcpy(w + 2, &b, 2);
    // A lathe record has its two orientation words at bytes 18 to 21; the 12 bytes after them stay
    // zero from the memset.
    return 34;
}

void mfile_put_tool(const tool_rec *t)
{
    uint8_t pay[34];
    int n = mfile_tool_rec(t, pay);
    // The length alone tells the two forms apart, so the 34 and the code have to stay in step with
    // mfile_tool_rec.
    mfile_put_rec(n == 34 ? MREC_TOOL_LATHE : MREC_TOOL, pay, n);
}

int mfile_tool_from_rec(const uint8_t *payload, int nbytes, tool_rec *out)
{
    if (nbytes < 18)
        return -1;
    float d[4];
    std::memcpy(d, payload, 16);
    uint16_t word;
    std::memcpy(&word, payload + 16, 2);
    int kind = (word >> 4) & 15;
    // Checked before anything changes, so a refused record leaves the current tool as it was. A
    // lathe tool needs 22 bytes for its two orientation words.
    if (kind > TLIB_WIRE_EDM || (kind == TLIB_LATHE && nbytes < 22))
        return -1;
    // The selected tool supplies the fields a record doesn't carry; the record's own values are
    // then laid over it, so they win over the library.
    tlib_select(kind, word >> 8);
    if (out != &tool_cur)
        *out = tool_cur;
    out->corner_radius = d[0];
    out->radius = d[1];
    out->flat_radius = d[2];
    out->dim4 = d[3];
    // One bit can't hold more than zero or not zero, so a prog_point other than 0 comes back as 1.
    out->prog_point = (word & 1) ? 0 : 1;
    out->selector = (word >> 1) & 7;
    out->kind = kind;
    out->number = word >> 8;
    // The text forms in cut_params are renewed too, whether out is the current tool or another
    // record.
    std::snprintf(cut_params.corner_radius, sizeof cut_params.corner_radius, "%-.5f", d[0]);
    std::snprintf(cut_params.radius, sizeof cut_params.radius, "%-.5f", d[1]);
    std::snprintf(cut_params.dim4, sizeof cut_params.dim4, "%-.5f", d[3]);
    if (kind == TLIB_LATHE) {
        int16_t a, b;
        std::memcpy(&a, payload + 18, 2);
        std::memcpy(&b, payload + 20, 2);
        out->orient_code = a;
        out->orient = b;
    }
    return 0;
}

void mfile_put_text(const char *s)
{
    size_t n = s ? std::strlen(s) : 0;
    if (n == 0)
        return;
    if (n > static_cast<size_t>(MFILE_TEXT_MAX))
        n = MFILE_TEXT_MAX;
    uint8_t buf[510] = {};
    std::memcpy(buf, s, n);
    // Rounds up to an even length with at least one zero behind the text: 5 characters give 6
    // bytes, 4 also give 6. An empty or null text writes no record.
    mfile_put_rec(MREC_TEXT, buf, static_cast<int>((n + 2) & ~static_cast<size_t>(1)));
}

void mfile_put_texts()
{
    mfile_put_text(cut_params.comment[0]);
    mfile_put_text(cut_params.comment[1]);
}

/* ---- frame ------------------------------------------------------------- */

/* Column i of a row-major rotation: the world direction of view axis i. */
static void mfile_rot_col(vec3 *out, const double rot[9], int i)
{
    *out = {rot[i], rot[3 + i], rot[6 + i]};
}

view_rec *mfile_tool_plane()
{
    view_rec *a = view_active();
    // Without view coordinates or an active view the plane is the identity rotation with no shift
    // and a zoom of 1.
    if (stat_get_viewcoords() && a) {
        mf_plane = *a;
    } else {
        std::memset(&mf_plane, 0, sizeof mf_plane);
        double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(mf_plane.rot, id, sizeof id);
        mf_plane.zoom = 1.0f;
    }
    return &mf_plane;
}

void mfile_tool_axis(vec3 *out)
{
    view_rec *a = view_active();
    if (stat_get_viewcoords() && a) {
        double rot[9];
        std::memcpy(rot, a->rot, sizeof rot);
        // Column 2 is the view's own z axis in world coordinates.
        mfile_rot_col(out, rot, 2);
    } else {
        *out = {0, 0, 1};
    }
}

void mfile_plane_xform(const view_rec *v, xform *out, int flags)
{
    if (!v) {
        mx_identity(out);
        return;
    }
    double rot[9], t[3];
    std::memcpy(rot, v->rot, sizeof rot);
    std::memcpy(t, v->trans, sizeof t);
    xform m;
    mfile_rot_col(&m.x, rot, 0);
    mfile_rot_col(&m.y, rot, 1);
    mfile_rot_col(&m.z, rot, 2);
    /* Tool plane to world: R (p + t), so the translation is R t. */
    vec3 tv = {t[0], t[1], t[2]};
    mx_apply(&tv, &m.t, &m, MX_DIR);
    // Bit 0 of flags asks for the inverse, world to tool plane. A null view gives the identity
    // whatever the flags.
    if (flags & 1)
        mx_invert(&m, out);
    else
        *out = m;
}

static void mfile_write_plane(const xform *inv)
{
    // The three axes and then the translation, 12 doubles or 96 bytes, which are the 48 words of a
    // plane record.
    double w[12] = {inv->x.x, inv->x.y, inv->x.z, inv->y.x, inv->y.y, inv->y.z,
                    inv->z.x, inv->z.y, inv->z.z, inv->t.x, inv->t.y, inv->t.z};
    mfile_put_rec(MREC_PLANE, w, sizeof w);
}

void mfile_set_plane(const view_rec *v, int axis)
{
    mfile_plane_xform(v, &mf_ctx.m, 0);
    v3_axis(&mf_tool_dir, axis);
    tool_dsp_set_xform(&mf_ctx.m);
    // The frame itself runs from tool plane to world, while the record carries its inverse. With a
    // null view, as from mfile_create, the frame is reset and no record is written.
    if (v) {
        xform inv;
        mx_invert(&mf_ctx.m, &inv);
        mfile_write_plane(&inv);
    }
}

void mfile_put_plane(const view_rec *v, int flags)
{
    xform m;
    mfile_plane_xform(v, &m, flags);
    mfile_write_plane(&m);
}

// Changes the frame and tool direction only: no record is written and the display isn't given the
// new transform, unlike mfile_set_plane.
int mfile_plane_build(const view_rec *v, int flags, int axis)
{
    if (!mf_ctx_live)
        return -1;
    mfile_plane_xform(v, &mf_ctx.m, flags);
    v3_axis(&mf_tool_dir, axis);
    return 0;
}

static const xform *mfile_m() { return mf_ctx_live ? &mf_ctx.m : nullptr; }

xform *mfile_tool_xform() { return mf_ctx_live ? &mf_ctx.m : nullptr; }

/* The depth offset moves along the tool direction, or along the tip
** quadrant of a lathe tool. */
/* The way the depth offset goes: a lathe tool's tip direction, else the
** tool direction given. */
static void mfile_depth_dir(const vec3 *tool_dir, vec3 *d)
{
    if (tool_cur.kind == TLIB_LATHE)
        tool_dsp_tip_dir(d);
    else
        *d = *tool_dir;
}

void mfile_pt_to_out_along(const vec3 *p, const vec3 *tool_dir, vec3 *out)
{
    vec3 q = *p;
    if (mf_depth != 0.0) {
        vec3 d;
        mfile_depth_dir(tool_dir, &d);
        // The shift is made in tool-plane coordinates, before the frame. With depth 2 and
        // direction (0, 0, 1) a point at z 5 is converted from z 3.
        v3_add_scaled(&q, &q, &d, -mf_depth);
    }
    mx_apply(&q, out, mfile_m(), 0);
}

void mfile_pt_to_out(const vec3 *p, vec3 *out) { mfile_pt_to_out_along(p, &mf_tool_dir, out); }
void mfile_pt_to_out_as_is(const vec3 *p, vec3 *out) { mx_apply(p, out, mfile_m(), 0); }

void mfile_pt_from_out(const vec3 *p, vec3 *out)
{
    // Undoes mfile_pt_to_out in the opposite order, frame first and then the shift. It uses the
    // current tool direction, so it doesn't undo a conversion made along a different one.
    mx_apply_inv(p, out, mfile_m(), 0);
    if (mf_depth != 0.0) {
        vec3 d;
        mfile_depth_dir(&mf_tool_dir, &d);
        v3_add_scaled(out, out, &d, mf_depth);
    }
}

void mfile_vec_to_out(const vec3 *v, vec3 *out) { mx_apply(v, out, mfile_m(), MX_DIR); }
void mfile_vec_from_out(const vec3 *v, vec3 *out) { mx_apply_inv(v, out, mfile_m(), MX_DIR); }
void mfile_tool_dir_get(vec3 *out) { *out = mf_tool_dir; }
void mfile_tool_dir_set(const vec3 *d) { mf_tool_dir = *d; }
void mfile_depth_set(double d) { mf_depth = d; }
void mfile_depth_clear() { mf_depth = 0.0; }

int mfile_last_set(const vec3 *p)
{
    if (!mf_ctx_live)
        return -1;
    mf_ctx.last[0] = static_cast<float>(p->x);
    mf_ctx.last[1] = static_cast<float>(p->y);
    mf_ctx.last[2] = static_cast<float>(p->z);
    return 0;
}

void mfile_last_get(vec3 *out) { *out = {mf_ctx.last[0], mf_ctx.last[1], mf_ctx.last[2]}; }

mfile_ctx *mfile_ctx_get() { return mf_ctx_live ? &mf_ctx : nullptr; }

void mfile_range_init(double *out4, double a, double b, double c)
{
    // The upper end never falls below a: a = 2, b = 5, c = 1 gives 2, 5, 3, 3, and with b = 1 it
    // gives 2, 2, 0, 3.
    double m = a > b ? a : b;
    out4[0] = a;
    out4[1] = m;
    out4[2] = m - a;
    out4[3] = a + c;
}

/* ---- header operations ------------------------------------------------- */

int mfile_hdr_is_old(uint16_t version) { return version == MFILE_VERSION_OLD; }

void mfile_hdr_make(uint8_t *out, const uint8_t *src, const uint8_t *old, uint16_t version)
{
    uint8_t name[37];
    // The name is saved before out is written, so old may be the same buffer as out. Its place
    // depends on the version: byte 56 in a current header, 24 otherwise.
    std::memcpy(name, old + (version == MFILE_VERSION ? 56 : 24), 36);
    name[36] = 0;
    std::memmove(out, src, MFILE_HEADER);
    out[0] = MFILE_MAGIC & 255;
    out[1] = MFILE_MAGIC >> 8;
    out[2] = MFILE_VERSION & 255;
    out[3] = MFILE_VERSION >> 8;
    std::memcpy(out + 56, name, 37);
}

void mfile_hdr_from_design(uint8_t *out, const uint8_t *old, uint16_t version)
{
    uint8_t src[MFILE_HEADER];
    mfile_design_bytes(src);
    mfile_hdr_make(out, src, old, version);
}

int mfile_hdr_upgrade(int fd)
{
    uint8_t h[MFILE_HEADER];
    // The descriptor has to stand at the start of the file and be open for both reading and
    // writing. On success it is left just behind the header, whether or not the header was
    // rewritten.
    if (plat_read(fd, h, MFILE_HEADER) != MFILE_HEADER)
        return -1;
    uint16_t version = static_cast<uint16_t>(h[2] | h[3] << 8);
    if (!mfile_hdr_is_old(version))
        return 0;
    uint8_t n[MFILE_HEADER];
    mfile_hdr_from_design(n, h, version);
    if (lseek(fd, 0, SEEK_SET) != 0 || plat_write(fd, n, MFILE_HEADER) != 0)
        return -1;
    return 0;
}

int mfile_skip_trailer_fd(int fd)
{
    uint8_t c;
    if (plat_read(fd, &c, 1) != 1)
        return 0;
    if (c == MREC_BLOCK) {
        // The code byte is already read, so 191 more complete the 192 bytes of the block: code,
        // count and 190 of payload.
        lseek(fd, 191, SEEK_CUR);
        return 1;
    }
    // The byte belonged to something else and is given back, so the caller's next read starts with
    // it.
    lseek(fd, -1, SEEK_CUR);
    return 0;
}

/* ---- reader ------------------------------------------------------------ */

static int mfile_in_fill()
{
    if (mf_ibuf_pos < mf_ibuf_n)
        return 1;
    int64_t n = plat_read(mf_in, mf_ibuf, sizeof mf_ibuf);
    // The end of the file and a read error both give 0; the callers notice either by a count that
    // falls short.
    if (n <= 0)
        return 0;
    mf_ibuf_n = static_cast<uint32_t>(n);
    mf_ibuf_pos = 0;
    return 1;
}

/* Up to n bytes; the count read. */
static uint32_t mfile_in_read(void *dst, uint32_t n)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    uint32_t got = 0;
    while (got < n && mfile_in_fill()) {
        uint32_t k = mf_ibuf_n - mf_ibuf_pos;
        if (k > n - got)
            k = n - got;
        std::memcpy(d + got, mf_ibuf + mf_ibuf_pos, k);
        mf_ibuf_pos += k;
        got += k;
        // Counts bytes handed out, not bytes read ahead into the buffer, so mfile_in_offset gives
        // the start of the next record between reads.
        mf_in_pos += k;
    }
    return got;
}

int mfile_open(const char *name)
{
    mfile_close_in();
    // An empty name gives 0 with no file open, and the first mfile_read_rec then reports the end
    // at once.
    if (!name || !name[0])
        return 0;
    char full[4096];
    mfile_name_ext(full, sizeof full, name);
    struct stat st;
    if (stat(full, &st) == 0 && !S_ISREG(st.st_mode)) {
        msg_is_device(full);
        return -1;
    }
    // The path may have changed since stat, so fstat below looks again at what was really opened;
    // O_NONBLOCK keeps the open from waiting if that is now a pipe.
    int fd = plat_open(full, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) {
        msg_open_failed(full);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        msg_is_device(full);
        return -1;
    }
    mf_in = fd;
    mf_ibuf_n = mf_ibuf_pos = 0;
    mf_in_pos = 0;
    mf_in_bad_told = 0;
    std::snprintf(mf_in_name, sizeof mf_in_name, "%s", full);
    uint8_t h[MFILE_HEADER];
    uint32_t got = mfile_in_read(h, MFILE_HEADER);
    uint16_t magic = static_cast<uint16_t>(h[0] | h[1] << 8);
    if (got < MFILE_HEADER || magic != MFILE_MAGIC) {
        mfile_close_in();
        msg_error(0, 256, full);
        return -1;
    }
    uint16_t version = static_cast<uint16_t>(h[2] | h[3] << 8);
    if (version != MFILE_VERSION && version != MFILE_VERSION_OLD) {
        mfile_close_in();
        msg_error(0, 674, full);
        return -1;
    }
    hook_remove(EVT_MAIN_MENU, 0, mfile_on_reset);
    hook_remove(EVT_EXIT, 0, mfile_on_reset);
    hook_add(EVT_MAIN_MENU, 0, mfile_on_reset);
    hook_add(EVT_EXIT, 0, mfile_on_reset);
    return 0;
}

void mfile_close_in()
{
    if (mf_in >= 0)
        plat_close(mf_in);
    mf_in = -1;
    mf_ibuf_n = mf_ibuf_pos = 0;
}

int64_t mfile_in_offset() { return mf_in >= 0 ? mf_in_pos : -1; }

// Counts are in 16-bit words, so a point of three floats is 6 and an arc of ten is 20. A payload
// change in the writer has to be matched here, or the reader refuses the record or accepts one too
// short.
int mrec_min_words(uint8_t code)
{
    switch (code) {
    case 0: case 1: case 11: case 14: case 40: case 41: case 42: case 212:
        return 6;
    case 100: case 101: case 111: case 114: case 140: case 141: case 142: case 15: case 16:
        return 12;
    case 115: case 116:
        return 18;
    case 2: case 3: case 12: case 13: case 4:
        return 20;
    case 5: case 204: case 205:
        return 2;
    case 7:
        return 9;
    case 9: case 81:
        return 17;
    case 82:
        return 8;
    case 182:
        return 14;
    case 84:
        return 21;
    case 201:
        return 18;
    case 206:
        return 48;
    case 207:
        return 26;
    case 210: case 211:
        return 1;
    case 221:
        return 95;
    default:
        return -1;
    }
}

int mrec_values_ok(uint8_t code, const uint8_t *data)
{
    switch (code) {
    case 0: case 1: case 2: case 3: case 11: case 12: case 13: case 14: case 15: case 16:
    case 40: case 41: case 42: case 82: case 100: case 101: case 111: case 114: case 115:
    case 116: case 140: case 141: case 142: case 182: case 204: case 205: case 212:
        break;
    default:
        return 1;
    }
    // Value 9, the tenth float of an arc, is its radius, the one value here that may not be
    // negative.
    bool arc = code == 2 || code == 3 || code == 12 || code == 13;
    // Two words make one float. The caller must already know that the record has its minimum
    // length, as mfile_read_raw makes sure; values beyond that minimum aren't looked at.
    int n = mrec_min_words(code) / 2;
    for (int i = 0; i < n; i++) {
        float v;
        std::memcpy(&v, data + 4 * i, 4);
        if (!std::isfinite(v) || std::fabs(v) > 1e12f || (arc && i == 9 && v < 0))
            return 0;
    }
    return 1;
}

int mfile_read_rec(mrec_in *r)
{
    for (;;) {
        int got = mfile_read_raw(r);
        // The end and a broken record go straight back to the caller; a record with a bad value is
        // passed over and the loop reads the next.
        if (got != 1 || mrec_values_ok(r->code, r->data))
            return got;
        /* the rest of the file is still read; the record is told once */
        if (!mf_in_bad_told) {
            mf_in_bad_told = 1;
            msg_error(0, 2102, mf_in_name, static_cast<double>(r->offset));
        }
    }
}

static int mfile_read_raw(mrec_in *r)
{
    if (mf_in < 0)
        return 0;
    r->offset = mf_in_pos;
    uint8_t head[2];
    uint32_t got = mfile_in_read(head, 1);
    // Running out of bytes between records is a normal end. Running out after the code byte is a
    // cut record and gives -1 below.
    if (got == 0)
        return 0;
    r->code = head[0];
    // The stop code is a single byte with no count behind it, so it is tested before the count is
    // read.
    if (r->code == MREC_STOP)
        return 0;
    if (mfile_in_read(head + 1, 1) != 1) {
        msg_error(0, 1290, mf_in_name, static_cast<double>(r->offset));
        return -1;
    }
    r->words = head[1];
    uint32_t n = 2u * r->words;
    // The payload is read before its length is judged, so r->data has to have room for the largest
    // count, 255 words or 510 bytes.
    if (mfile_in_read(r->data, n) != n || r->words < mrec_min_words(r->code)) {
        msg_error(0, 1290, mf_in_name, static_cast<double>(r->offset));
        return -1;
    }
    return 1;
}
