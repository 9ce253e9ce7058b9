/*
** pending.cpp -- weak stand-ins for calls into modules not built yet, so
** that the product links meanwhile. The real module's strong definition
** replaces each one; whoever builds it deletes the stand-in here.
*/
#include <cmath>

#include "framework/app.h"
#include "framework/safe.h"

/* placeholder: safe not built yet */
[[gnu::weak]] double safe_acos(double x)
{
    return std::acos(x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x);
}

/* placeholder: application shell not built yet */
[[gnu::weak]] int app_main(int, char **) { return 0; }

/* placeholder: safe not built yet */
[[gnu::weak]] double safe_sqrt(double x)
{
    return x > 0.0 ? std::sqrt(x) : 0.0;
}
