// Picture codecs: colour reduction, BMP writing and reading, GIF frames and GIF reading.
//
// These functions know nothing of the interpreter: they turn rasters into
// file bytes and file bytes into rasters, and report what went wrong as a
// status. The primitives that save and load the drawing (picturefiles) and
// the fuzz targets call them.
//
// Colour reduction to 8, 4 and 1 bits per pixel: when the picture has at most
// 2^bits distinct colours, the palette is exactly those colours and nothing
// is lost; otherwise the palette is made by median cut (the box of colours
// with the widest channel range, pixels counted, is split at the weighted
// median of that channel until there are 2^bits boxes; each box gives the
// pixel-weighted mean of its colours) and every pixel takes the nearest
// palette colour (least squared RGB distance, the lower index on a tie), with
// no dithering. The palette is ordered by brightness, so black comes first
// and white last. Unused entries are black.
//
// GIF image data is LZW-coded by giflib; the blocks around it (signature,
// logical screen, loop, graphic control and image descriptor) are written
// here byte by byte, so an animation can be grown frame by frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/interpreter.h"
#include "graphics/raster.h"

namespace brivel {

// The largest side of a picture read from a file or kept in a slot, the same
// as the largest drawing.
constexpr int MaxPictureSide = MaxDrawingSide;

// True when a width x height picture may be allocated: both sides in
// 1..MaxPictureSide and its pixels within the memory cap still free.
bool pictureSizeAllowed(int64_t width, int64_t height);

// A picture of palette indexes, rows top-down.
struct IndexedPicture {
    int width = 0, height = 0, bits = 8;
    uint8_t palette[256][3] = {}; // r, g, b; 2^bits entries used
    std::vector<uint8_t> index;   // width * height
};

// Reduces the w x h block of a raster at (left, top) to 2^bits colours (bits
// 1, 4 or 8). Pixels outside the raster read as black.
IndexedPicture reduceColours(const Raster& source, int left, int top, int width, int height,
                             int bits);

// Random access to the bytes of a file or of a memory block.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads n bytes at offset; false when they are not all there.
    virtual bool readAt(uint64_t offset, void* out, size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* out, size_t n) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// An open file read through stdio; the file stays the caller's.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file);
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* out, size_t n) override;

private:
    std::FILE* file_;
    uint64_t size_ = 0;
};

// --- BMP ---------------------------------------------------------------

// The w x h block of a raster at (left, top) as a BMP file: bits 1, 4 or 8
// with a colour table of 2^bits entries, else 24 bits.
std::string encodeBmp(const Raster& source, int left, int top, int width, int height, int bits);

enum class BmpStatus {
    Ok,
    NotWindows,  // too short for the header, not "BM", or a header size other than 40
    Unsupported, // a depth, compression, size, offset or palette index that cannot be loaded
};

struct BmpHeader {
    int32_t width = 0, height = 0; // height as stored: negative for rows top-down
    uint16_t bits = 0;
    uint32_t compression = 0, imageSize = 0, coloursUsed = 0, pixelOffset = 0;
};

BmpStatus readBmpHeader(ByteSource& source, BmpHeader& header);
// Decodes the pixels after readBmpHeader; nothing is allocated before the
// sizes are checked.
BmpStatus decodeBmp(ByteSource& source, const BmpHeader& header, std::optional<Raster>& out);

// --- GIF ---------------------------------------------------------------

// How the next frame is written; -1 and 0 mean off.
struct GifFrameOptions {
    int32_t frameDelay = -1;
    int32_t appendFrame = 0;
    int32_t loopCount = -1;
    int64_t transparentColour = -1; // a colour value
};

// The bytes of one frame, ending with the trailer: with appendFrame only the
// frame's own blocks (to be written over the trailer of an existing file),
// else the whole header first, whose global colour table is then kept in
// lastPalette. False when the coder fails.
bool encodeGifFrame(const IndexedPicture& picture, const GifFrameOptions& options,
                    uint8_t lastPalette[256][3], std::string& out);

// Decodes the first image of a GIF into a raster of its size. False for
// anything that is not a readable GIF with at least one image.
bool decodeGif(ByteSource& source, std::optional<Raster>& out);

} // namespace brivel
