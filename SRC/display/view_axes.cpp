/*
** view_axes.cpp -- coordinate-axis sets for lathe work: which axes the
** triad shows and which coordinates are shown and typed (an axis may be a
** diameter or a radius, axes may be exchanged). Two tables of two sets,
** read from the configuration; at most one set of each table is active.
*/
#include <cstring>
#include <vector>

#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/msg.h"
#include "kernel/mx.h"

namespace {
struct view_axes {
    uint32_t active;       /* read, with an inverse */
    uint32_t preferred;
    uint32_t codes[3];     /* VIEW_AXIS_CODE */
    xform    fwd;
    xform    inv;
};
constexpr int AXES_LABEL = 10;
/* table 0 the triad, table 1 the coordinates; sets 1 and 2 */
constexpr int AXES_KEY[2][2] = {{CFG_LATHEVIEW, CFG_LATHEVIEWDIA}, {CFG_LATHEINPUT, CFG_LATHEINPUTDIA}};
}

static view_axes axes_tab[2][2];
static int       axes_on[2];            /* active set per table, 0 none */
static char      axes_labels[6][AXES_LABEL];
static int       axes_labels_loaded;

int view_axes_code_of(int c)
{
    switch (c) {
    case 1: case '1': case 'X': case 'x': return 1;
    case 2: case '2': case 'Y': case 'y': return 2;
    case 3: case '3': case 'Z': case 'z': return 3;
    case 4: case '4': case 'D': case 'd': return 4;
    case 5: case '5': case 'R': case 'r': return 5;
    default: return 0;
    }
}

/* A set whose matrix cannot be inverted could map typed coordinates but
** never bring them back: it is reported and left inactive. */
int view_axes_init()
{
    const cfg_rec *cfg = cfg_settings();
    for (int t = 0; t < 2; t++) {
        axes_on[t] = 0;
        for (int s = 0; s < 2; s++) {
            view_axes &a = axes_tab[t][s];
            const cfg_axes &c = cfg->axes[AXES_KEY[t][s]];
            a = {};
            if (!c.set)
                continue;
            double e[12] = {};
            std::memcpy(e, c.m, sizeof c.m);
            std::memcpy(&a.fwd, e, sizeof e);
            if (mx_invert_general(&a.fwd, &a.inv) != 0) {
                msg_error(0, 1650, s + 1, t + 1);
                continue;
            }
            for (int i = 0; i < 3; i++)
                a.codes[i] = (uint32_t)view_axes_code_of((unsigned char)c.axis[i]);
            a.preferred = c.n != 0;
            a.active = 1;
        }
        for (int s = 0; s < 2 && !axes_on[t]; s++)
            if (axes_tab[t][s].active && axes_tab[t][s].preferred)
                axes_on[t] = s + 1;
    }
    return 0;
}

static void axes_select(int t, int n)
{
    axes_on[t] = (n == 1 || n == 2) && axes_tab[t][n - 1].active ? n : 0;
}

void view_axes_select_first(int n) { axes_select(0, n); }
void view_axes_select_second(int n) { axes_select(1, n); }
int  view_axes_first_set() { return axes_on[0]; }
int  view_axes_second_set() { return axes_on[1]; }

static const view_axes *axes_active(int t)
{
    return axes_on[t] ? &axes_tab[t][axes_on[t] - 1] : nullptr;
}

void view_axes_out(vec3 *p)
{
    const view_axes *a = axes_active(1);
    if (a)
        mx_apply(p, p, &a->fwd, 0);
}

void view_axes_in(vec3 *p)
{
    const view_axes *a = axes_active(1);
    if (a)
        mx_apply(p, p, &a->inv, 0);
}

int view_axes_first_code(int i)
{
    const view_axes *a = axes_active(0);
    return a && i >= 0 && i < 3 ? (int)a->codes[i] : 0;
}

int view_axes_first_xform(xform *out, int inverse)
{
    const view_axes *a = axes_active(0);
    if (!a)
        return -1;
    *out = inverse ? a->inv : a->fwd;
    return 0;
}

/* The label texts by axis code (0 none). */
static const char *axes_code_label(int code)
{
    static const int msgs[6] = {0, 686, 687, 688, 769, 806};
    if (!axes_labels_loaded) {
        for (int i = 1; i < 6; i++) {
            const char *m = msg_get(msgs[i]);
            std::strncpy(axes_labels[i], m ? m : "", AXES_LABEL - 1);
            axes_labels[i][AXES_LABEL - 1] = 0;
        }
        axes_labels_loaded = 1;
    }
    return code >= 0 && code < 6 ? axes_labels[code] : "";
}

const char *view_axes_label(int i)
{
    static char out[64];
    out[0] = 0;
    const view_axes *a = axes_active(1);
    if (!a || i < 0 || i > 2)
        return out;
    const char *l = axes_code_label((int)a->codes[i]);
    if (!*l)
        return out;
    msg_format_n(out, sizeof out, 689, l);
    return out;
}

/* A letter one replacement produced is never replaced again by the next
** axis, however many replacements the text takes. */
void view_axes_relabel(char *text)
{
    const view_axes *a = axes_active(1);
    if (!a || !text)
        return;
    size_t n = std::strlen(text);
    std::vector<char> done(n, 0);
    for (int i = 0; i < 3; i++) {
        const char *l = axes_code_label((int)a->codes[i]);
        char rep = *l ? *l : ' ';
        for (size_t k = 0; k < n; k++)
            if (!done[k] && text[k] == 'X' + i) {
                text[k] = rep;
                done[k] = 1;
            }
    }
}
