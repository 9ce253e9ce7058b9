/*
** network_keys.h -- what the tests of the network command in the real
** program share: lines written to a DXF file, the keys that read and fit
** it and open the command, a look at the result (two screenshots), the
** lit pixels of a shot and a script run as its own process.
*/
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "png_shot.h"
#include "program_view.h"

/* The lines as DXF LINE entities on layer 0; the path, or "" on failure. */
inline std::string network_write_dxf(const std::string &path,
                                     const std::vector<std::pair<vec3, vec3>> &lines)
{
    std::string t = "0\nSECTION\n2\nENTITIES\n";
    for (const auto &[a, b] : lines) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "0\nLINE\n8\n0\n10\n%g\n20\n%g\n30\n%g\n11\n%g\n21\n%g\n31\n%g\n",
                      a.x, a.y, a.z, b.x, b.y, b.z);
        t += buf;
    }
    t += "0\nENDSEC\n0\nEOF\n";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(t.c_str(), f);
    std::fclose(f);
    return path;
}

/* File, read the DXF, View Fit, then Create Surfaces Network. */
inline std::string network_read_and_fit(const std::string &dxf)
{
    return "wait 300\nkey f\nwait 50\nkey d\nwait 50\nkey r\nfile " + dxf +
           "\nwait 200\nkey Return\nwait 100\nkey escape\nwait 50\nkey v\nwait 100\nkey f\nwait 300\n"
           "key escape\nwait 50\nkey c\nwait 50\nkey s\nwait 50\nkey n\nwait 100\n";
}

/* From the main menu: View Fit redraws the design in the same view (shot
** taken), then a turn for a second shot to look at. */
inline std::string network_look(const std::string &png)
{
    std::string turned = png.substr(0, png.size() - 4) + "_turned.png";
    return "key v\nwait 50\nkey f\nwait 500\nscreenshot " + png +
           "\nkey r\nwait 100\nkey up x9\nkey left x4\nwait 500\nscreenshot " + turned +
           "\nkey escape\nwait 100\nkey escape\nwait 100\n";
}

/* Pixels of the graphics area brighter than black. */
inline long network_lit(const shot &img)
{
    long n = 0;
    for (int y = 60; y < img.h; y++)
        for (int x = 100; x < img.w; x++)
            n += (img.px[(size_t)y * img.w + x] & 0xFFFFFF) != 0;
    return n;
}

inline std::string network_run_script(const std::string &path, const std::string &keys)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "no script";
    std::fputs(keys.c_str(), f);
    std::fclose(f);
    return program_run("--script=" + path);
}
