// A double as the store holds it (f32), for oracles that must see what was
// written. Through a volatile: GCC 12.2 at -O2 and above folds a vectorised
// double-to-float-to-double pair to nothing, and the oracle would keep
// values the store never held.
#pragma once

inline double as_stored(double x)
{
    volatile float f = (float)x;
    return f;
}
