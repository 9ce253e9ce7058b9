// The six-vector frame against the closed forms of every fixture, in memory
// and as grids, at three sizes.
#include "env.h"

#include "machining/ma_flow.h"

namespace {

/* Each vector against its closed form, relative to its own magnitude
** scale: points and partials scale with the size, the normal does not. */
void expect_frame(const fixture &f, double u, double v, double tol)
{
    vec3 got[6], want[6];
    vec2 uv{u, v};
    ASSERT_EQ(ma_flow_eval(const_cast<surf_obj *>(&f.obj), &uv, got), 0);
    f.exact(u, v, want);
    const char *names[6] = {"P", "N", "Su", "Sv", "Suu", "Svv"};
    for (int q = 0; q < 6; q++) {
        SCOPED_TRACE(names[q]);
        double scale = q == 1 ? 1.0 : f.size;
        EXPECT_LE(vdist(got[q], want[q]), tol * scale) << "at " << u << ", " << v;
    }
}

}  // namespace

TEST_F(FlowDesign, EvalMatchesClosedForms)
{
    struct {
        int n;
        FIX_KIND kind;
        bool grid;
    } cases[] = {
        {1, FIX_PLANE, false},  {2, FIX_CYL_OUT, false}, {3, FIX_CYL_IN, false}, {4, FIX_SPHERE, false},
        {5, FIX_SADDLE, false}, {6, FIX_BICUBIC, false}, {7, FIX_PLANE, true},   {8, FIX_SADDLE, true},
        {9, FIX_BICUBIC, true},
    };
    for (const auto &c : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(s);
            fix_ptr f = c.grid ? make_grid(c.kind, s) : make_nurbs(c.kind, s);
            SCOPED_TRACE(f->name);
            /* a 7 x 7 lattice, the sphere short of its poles */
            for (int i = 0; i <= 6; i++)
                for (int j = 0; j <= 6; j++) {
                    double u = f->range[0] + (f->range[2] - f->range[0]) * (i + 0.25) / 6.5;
                    double v = f->range[1] + (f->range[3] - f->range[1]) * (j + 0.25) / 6.5;
                    expect_frame(*f, u, v, 1e-12);
                }
        }
}

TEST_F(FlowDesign, KeepLastSetsTheValidFlag)
{
    ma_flow_job job{};
    vec3 p = {1, 2, 3};
    ma_flow_keep_last(&job, &p);
    EXPECT_EQ(job.last_valid, 1u);
    EXPECT_EQ(job.last_pos.z, 3.0);
}
