/*
** cont_plan.cpp -- the contour settings table, the pass-tolerance table and
** the side and depth pass plan of pocket and contour.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"

cont_settings_blk      cont_settings;
cont_wire_settings_blk cont_wire_settings;
cont_dialog            cont_dlg;

static int cont_op;                 /* 0 contour, 1 pocket, 2 chain cut */

void cont_op_mode_set(int op) { cont_op = op; }
int  cont_op_mode() { return cont_op; }
int  cont_side() { return cont_dlg.side < 0 ? 0 : cont_dlg.side; }
void cont_side_set(int side) { cont_dlg.side = (int8_t)side; }

int cont_choice(int which)
{
    if (which < 0 || which > CONT_C_NEAREST_REGION)
        return 0;
    uint8_t c = cont_settings.choice[which];
    return c == 255 ? 0 : c;
}

int cont_z_mode() { return cont_choice(CONT_C_ZMODE); }

void cont_settings_reset()
{
    std::memset(cont_settings.text, 0, sizeof cont_settings.text);
    std::memset(cont_settings.kind, 255, sizeof cont_settings.kind);
    std::memset(cont_settings.choice, 255, sizeof cont_settings.choice);
    std::memset(cont_wire_settings.text, 0, sizeof cont_wire_settings.text);
    std::memset(cont_wire_settings.kind, 255, sizeof cont_wire_settings.kind);
    cont_wire_settings.fold = 255;
}

double cont_value_scaled(const char *text, uint8_t kind, double a, double b, int k)
{
    double v = cut_text_value(text);
    if (k == 1) {
        /* A corner angle: the cosine of its half, a hair below, so that
        ** corners of exactly that angle still count as sharp. */
        v = std::clamp(v, 30.0, 150.0);
        return std::cos(v * M_PI / 360.0) - (double)0.0001f;
    }
    if (kind == 1)
        v *= a;
    else if (kind == 2)
        v *= std::fabs(b);
    if (k == 2)
        v = std::min(v, 2.0 * std::fabs(b));
    return v;
}

double cont_setting(int k, double a, double b)
{
    if (nc_cut_menu_index() == 0) {
        /* Wire EDM keeps four values; a higher one has no meaning there. */
        if (k < 0 || k > 3)
            return 0.0;
        return cont_value_scaled(cont_wire_settings.text[k], cont_wire_settings.kind[k], a, b, k);
    }
    if (k < 0 || k > 9)
        return 0.0;
    return cont_value_scaled(cont_settings.text[k], k == 8 ? 255 : cont_settings.kind[k], a, b, k);
}

int cont_decimals(double v)
{
    v = std::fabs(v);
    return v < 0.01 ? 4 : v < 0.1 ? 3 : 2;
}

/* ---- pass tolerances: which stream tolerance the side passes used, as
** ranges of pass indices; the table grows with the passes ---- */

struct cont_tol_slot {
    int    index;
    double tol;
};
static std::vector<cont_tol_slot> tol_tab;

void cont_tol_reset() { tol_tab.clear(); }

int cont_tol_put(int k, double tol)
{
    for (cont_tol_slot &s : tol_tab)
        if (s.tol == tol) {
            s.index = std::max(s.index, k);
            return 0;
        }
    tol_tab.push_back({k, tol});
    return 0;
}

double cont_tol_get(int k)
{
    for (const cont_tol_slot &s : tol_tab)
        if (s.index >= k)
            return s.tol;
    /* Past the passes put: the tolerance last used holds on. */
    return tol_tab.empty() ? 0.0 : tol_tab.back().tol;
}

double cont_tol_sum(int i, int j)
{
    double sum = 0;
    for (int k = i; k <= j; k++)
        sum += cont_tol_get(k);
    return sum;
}

/* ---- the pass plan ---- */

static int text_int(const char *t) { return (int)std::strtol(t, nullptr, 10); }

static void step_fill(cont_step_block *b, const char *nf, const char *total, const char *stock,
                      const char *fstep, const char *rstep, int zero_total)
{
    b->n_finish = std::max(0, text_int(nf));
    b->total = zero_total ? 0.0 : cut_text_value(total);
    b->stock = cut_text_value(stock);
    b->finish_step = cut_text_value(fstep);
    b->rough_step = cut_text_value(rstep);
    b->first_override = DBL_MAX;
}

/* A rough step at or below a tenth of the machining tolerance is read as
** none (0.0001 at the usual 0.001), so that it scales with the parts the
** tolerance is set for. */
static double no_step() { return 0.1 * cont_tolerance(); }

double cont_tolerance()
{
    double tol = cut_tolerance();
    return tol > 0 ? tol : 0.001;
}

static void rough_count(cont_step_block *b, int endless)
{
    const double none = no_step();
    if (b->rough_step <= none) {
        b->rough_step = 0;
        b->n_rough = 1;
        return;
    }
    double t = b->total - b->n_finish * b->finish_step;
    if (b->stock > 0)
        t -= b->stock;
    t = (t - none) / b->rough_step;
    t = std::clamp(t, 0.0, 10000.0);
    if (endless)
        t = 10000.0;
    b->n_rough = (int)t + 1;
}

/* The side block of the dialog's texts, its passes counted. */
static void side_plan(cont_step_block *side, int pocket, int wire_tool)
{
    step_fill(side, cont_dlg.side_nfinish, cont_dlg.total_width, cut_params.dim4,
              cont_dlg.side_finish, cont_dlg.side_rough, wire_tool);
    if (!pocket && side->n_finish > 0 && side->finish_step >= side->total)
        side->n_finish--;
    rough_count(side, pocket);
}

void cont_depth_params(cont_ctx *ctx, cont_step_block *side, cont_step_block *depth, double zlo,
                       double zhi)
{
    int wire_tool = tool_cur.kind == TLIB_WIRE_EDM;
    side_plan(side, ctx->pocket, wire_tool);
    step_fill(depth, cont_dlg.depth_nfinish, cont_dlg.total_depth, cont_dlg.depth_stock,
              cont_dlg.depth_finish, cont_dlg.depth_rough, wire_tool);
    rough_count(depth, 0);

    double cr = ctx->tool.corner_radius;
    switch (cont_dlg.depth_ref) {
    case 1: ctx->ref_height = zlo; break;
    case 2:
    case 3: ctx->ref_height = cut_text_value(cont_dlg.ref_typed); break;
    default: ctx->ref_height = zhi; break;
    }
    ctx->ref_height += cr;
    if (cont_dlg.depth_ref == 1 || cont_dlg.depth_ref == 3) {
        ctx->bottom = ctx->ref_height;
        ctx->top = ctx->bottom + depth->total;
    } else {
        ctx->top = ctx->ref_height;
        ctx->bottom = ctx->top - depth->total;
    }
    ctx->prev_level = ctx->top;
    ctx->first_depth = ctx->bottom + depth->stock + depth->n_finish * depth->finish_step +
                       std::max(depth->n_rough - 1, 0) * depth->rough_step;
    ctx->cur_depth = ctx->first_depth;

    side->stock += ctx->tool.radius;
    depth->stock += cr;
    if (cont_side() == 1) {
        side->stock = -side->stock;
        side->rough_step = -side->rough_step;
        side->finish_step = -side->finish_step;
    }

    double a = std::clamp(cut_text_value(cont_dlg.taper), -89.0, 89.0);
    std::snprintf(cont_dlg.taper, sizeof cont_dlg.taper, "%.3f", a);
    ctx->taper = std::fabs(a) > 0.01;
    ctx->taper_angle = ctx->taper ? a * M_PI / 180.0 : 0.0;
}

int cont_pass_offset(double *out, int k, const cont_step_block *b)
{
    int n = b->n_finish + std::max(b->n_rough, 1);
    if (k < 0 || (k > 0 && k >= n)) {
        *out = 0;
        return CONT_PASS_NONE;
    }
    if (k == 0) {
        *out = b->first_override != DBL_MAX ? b->first_override : b->stock;
        return b->n_finish > 0 ? CONT_PASS_FINAL : CONT_PASS_LAST_FINISH;
    }
    if (k <= b->n_finish) {
        *out = b->finish_step;
        return k == b->n_finish ? CONT_PASS_LAST_FINISH : CONT_PASS_FINISH;
    }
    *out = b->rough_step;
    return CONT_PASS_ROUGH;
}

double cont_taper_offset(int, double dz, const cont_ctx *ctx, double side_stock)
{
    int side = cont_side();
    double a = ctx->taper_angle, v = 0;
    if (a != 0.0) {
        double r = ctx->tool.corner_radius;
        v = dz * std::tan(a) - r * (std::sin(a) + std::cos(a) - 1.0) / std::cos(a);
        if (side == 1)
            v = -v;
    }
    if (side != 0)
        v += side_stock;
    return v;
}

int cont_rough_bound(double reach, const cont_step_block *b)
{
    double step = std::fabs(b->rough_step);
    if (step == 0.0)
        return b->n_rough;
    /* a hair under a whole number of steps is that number */
    double n = std::ceil(std::max(reach, 0.0) / step - 1e-9) + 2.0;
    return n < (double)b->n_rough ? (int)n : b->n_rough;
}

int cont_step_check(int pocket, double radius, double *v1, double *v2)
{
    double step = cut_text_value(cont_dlg.side_rough);
    *v1 = *v2 = 0;
    if (pocket && step <= no_step()) {
        *v1 = no_step();
        return CONT_MSG_STEP_NONE;
    }
    cont_step_block b{};
    side_plan(&b, pocket, 0);
    /* a contour steps by it only when its width takes two rough passes */
    if (step > 2.0 * radius && (pocket || b.n_rough >= 2)) {
        *v1 = step;
        *v2 = 2.0 * radius;
        return CONT_MSG_STEP_WIDE;
    }
    /* each finish pass steps out from the one before it (the first from
    ** the stock pass): wider than the tool, it leaves a ridge between them */
    if (b.n_finish > 0 && b.finish_step > 2.0 * radius) {
        *v1 = b.finish_step;
        *v2 = 2.0 * radius;
        return CONT_MSG_FINISH_WIDE;
    }
    return 0;
}
