// The raster surface: a 32-bit pixel buffer with the drawing operations of the turtle graphics.
//
// A Raster is a width x height block of pixels held in memory, independent of
// any window: the drawing screen (SurfaceBitmap) is one, and so is every
// picture kept in a picture slot. Front ends show it; the interpreter draws
// into it. Pixels are stored as 0xFFRRGGBB words, row after row from the top,
// so that a QImage of Format_RGB32 can wrap the same memory without a copy
// (text is drawn that way). Everything the interpreter hands in or reads back
// is a colour value r + 256*g + 65536*b, as the colour state keeps it.
//
// The operations follow the classic raster conventions that the turtle
// primitives rely on:
// - a line covers the pixels from its start up to, but not including, its end
//   pixel, so a polyline never touches a joint twice; a pen of width 0 or 1 is
//   a one-pixel line, a wider pen fills every pixel whose centre lies within
//   half the width of the segment (round ends), each pixel once;
// - line raster modes are plain copy and destination invert (drawing the same
//   line twice in invert mode restores the picture);
// - flood fill comes in the border variant (fill up to a colour) and the
//   surface variant (fill the connected area of one colour), 4-connected;
// - block transfers combine source, destination and a solid pattern colour by
//   any ternary raster-operation code; stretching keeps or drops whole rows
//   and columns (colour-on-colour mode).
// Coordinates may lie anywhere in 64-bit range: everything is clipped to the
// raster and costs in proportion to the pixels touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brivel {

// A colour value: r + 256*g + 65536*b.
using ColourValue = uint32_t;
inline constexpr ColourValue rgbColour(int r, int g, int b) {
    return ColourValue(r & 0xFF) | ColourValue(g & 0xFF) << 8 | ColourValue(b & 0xFF) << 16;
}
inline constexpr int redOf(ColourValue c) { return int(c & 0xFF); }
inline constexpr int greenOf(ColourValue c) { return int(c >> 8 & 0xFF); }
inline constexpr int blueOf(ColourValue c) { return int(c >> 16 & 0xFF); }
// What pixel reads outside the raster give.
inline constexpr ColourValue InvalidColour = 0xFFFFFFFF;

// Line raster modes.
enum class LineMode { Copy, Invert };

// The flood-fill variants.
enum class FillKind { Border, Surface };

// Ternary raster-operation codes used by block transfers.
enum : uint32_t {
    RopSrcCopy = 0x00CC0020,
    RopSrcPaint = 0x00EE0086,
    RopSrcAnd = 0x008800C6,
    RopSrcInvert = 0x00660046,
    RopSrcErase = 0x00440328,
    RopNotSrcCopy = 0x00330008,
    RopNotSrcErase = 0x001100A6,
    RopMergePaint = 0x00BB0226,
    RopDstInvert = 0x00550009,
    RopPatCopy = 0x00F00021,
    RopBlackness = 0x00000042,
    RopWhiteness = 0x00FF0062,
};

class Raster {
public:
    // A raster filled with one colour; sizes below 1 are taken as 1.
    Raster(int width, int height, ColourValue fill = rgbColour(255, 255, 255));
    Raster(const Raster&) = default;
    Raster& operator=(const Raster&) = default;

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    // A pen line from (x0, y0) to (x1, y1), the end pixel left out for thin pens.
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, ColourValue colour, int width,
              LineMode mode);
    // Sets one pixel; outside the raster nothing happens.
    void setPixel(int64_t x, int64_t y, ColourValue colour);
    // The colour of one pixel, or InvalidColour outside the raster.
    ColourValue pixel(int64_t x, int64_t y) const;
    // Flood fill from (x, y) with a colour. Border: fills the 4-connected area
    // of pixels that differ from `colour`; Surface: fills the 4-connected area
    // of pixels equal to `colour`. False when the start pixel is outside the
    // raster or does not qualify.
    bool floodFill(int64_t x, int64_t y, ColourValue colour, FillKind kind, ColourValue fillColour);
    // Fills the rectangle left <= x < right, top <= y < bottom.
    void fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, ColourValue colour);
    void fill(ColourValue colour);
    // Combines the w x h block of src at (sx, sy) into this raster at (dx, dy)
    // by a ternary raster operation; `pattern` is the brush colour. The source
    // may be this raster (overlapping blocks are handled) or null for
    // operations that do not read it.
    void blockTransfer(int64_t dx, int64_t dy, int64_t w, int64_t h, const Raster* src, int64_t sx,
                       int64_t sy, uint32_t rop, ColourValue pattern = 0);
    // As blockTransfer, stretching the sw x sh source block onto the dw x dh
    // destination block by keeping or dropping whole rows and columns. A
    // negative size mirrors on that axis.
    void stretchTransfer(int64_t dx, int64_t dy, int64_t dw, int64_t dh, const Raster* src,
                         int64_t sx, int64_t sy, int64_t sw, int64_t sh, uint32_t rop,
                         ColourValue pattern = 0);

    // The stored pixel words, 0xFFRRGGBB, row-major.
    const uint32_t* bits() const { return px(); }
    uint32_t* bits() { return px(); }

private:
    void thinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t word, LineMode mode);
    void wideLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t word, int width,
                  LineMode mode);
    void span(int64_t y, int64_t x0, int64_t x1, uint32_t word, LineMode mode);

    // The pixels are written at their first use: until then the raster is
    // all fillWord_, and a fresh surface touches none of its memory.
    uint32_t* px() const {
        if (pixels_.empty()) pixels_.assign(size_t(width_) * size_t(height_), fillWord_);
        return pixels_.data();
    }

    int width_;
    int height_;
    uint32_t fillWord_;
    mutable std::vector<uint32_t> pixels_;
};

// Conversions between colour values and stored pixel words.
inline constexpr uint32_t pixelWord(ColourValue c) {
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
inline constexpr ColourValue colourOfWord(uint32_t w) {
    return (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16;
}

// Combines pattern, source and destination pixel words by the operation index
// (bits 16..23 of a raster-operation code); the result carries full alpha.
uint32_t ternaryRop(uint8_t index, uint32_t p, uint32_t s, uint32_t d);

} // namespace brivel
