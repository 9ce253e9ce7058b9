// A screenshot the program wrote, read back as RGBA pixels: shared by the
// tests that compare pictures of a running program.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;     /* RGBA as libpng gives it */
};

inline bool png_load(const std::string &path, shot *out)
{
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str()))
        return false;
    im.format = PNG_FORMAT_RGBA;
    out->w = static_cast<int>(im.width);
    out->h = static_cast<int>(im.height);
    out->px.assign(static_cast<size_t>(im.width) * im.height, 0);
    bool ok = png_image_finish_read(&im, nullptr, out->px.data(), 0, nullptr) != 0;
    png_image_free(&im);
    return ok;
}

/* RGBA pixels (as libpng takes them) written whole into a PNG file. */
inline bool png_save(const std::string &path, int w, int h, const std::vector<uint32_t> &px)
{
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = static_cast<png_uint_32>(w);
    im.height = static_cast<png_uint_32>(h);
    im.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&im, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}
