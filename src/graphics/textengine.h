// The text engine: fonts, labels drawn onto pixels, and PNG files. It lives in
// the module "text" (src/modules/text.cpp), loaded at the first label, font
// question or PNG file, since its libraries are large; texts cross over as
// UTF-8 and pixels as 0xFFRRGGBB words, row after row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "graphics/raster.h"
#include "graphics/state.h"

namespace brivel {

class TextEngine {
public:
    virtual ~TextEngine() = default;
    // Draws a label at x, y (the top left of its cell, turned by the font's
    // escapement) onto width x height pixels; the pixels it may have changed.
    virtual PixelRect drawLabel(uint32_t* pixels, int width, int height, int64_t x, int64_t y,
                                const std::string& text, const LabelFont& font,
                                ColourValue colour) = 0;
    virtual void measureLabel(const std::string& text, const LabelFont& font, int& width,
                              int& height) = 0;
    // The font families there are, and whether one is of fixed pitch.
    virtual std::vector<std::string> families() = 0;
    virtual bool fixedPitch(const std::string& family) = 0;
    // Writes the w x h block at left, top of the pixels as a PNG file, black
    // beyond them; false when it cannot be written.
    virtual bool savePng(const uint32_t* pixels, int width, int height, int64_t left, int64_t top,
                         int64_t w, int64_t h, const std::string& path) = 0;
    // Makes the program's Qt application one that can have fonts (the
    // terminal front end's, on the offscreen platform unless the
    // environment names another); false when an application runs already.
    virtual bool startApplication(int& argc, char** argv) = 0;
};

// The engine, loaded at the first call; null when the module cannot be loaded.
TextEngine* textEngine();

} // namespace brivel
