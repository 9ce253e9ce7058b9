/*
** env.cpp -- the surface-cut tests' design, surfaces and message stand-ins.
*/
#include "../../surfaces/object/env.cpp"

/* The upper half of make_sphere: latitude 0 (v = 0) to the pole (v = 1). */
nurbs_surf make_hemisphere(double R, const vec3 &c)
{
    const double mer[3][3] = {{1, 0, 1}, {1, 1, W2}, {0, 1, 1}};
    std::vector<nurbs_cp> net;
    for (const auto &m : mer)
        for (const auto &k : CIRCLE)
            net.push_back({c.x + R * m[0] * k[0], c.y + R * m[0] * k[1], c.z + R * m[1], m[2] * k[2]});
    return make_net(3, 3, CIRCLE_KNOTS, {0, 0, 0, 1, 1, 1}, net, 1);
}
