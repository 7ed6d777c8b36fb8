// Picture codecs: colour reduction, BMP writing and reading, GIF frames and GIF reading.
#include "graphics/picturecodecs.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <sys/stat.h>

#include <gif_lib.h>

#include "core/node.h"

namespace brivel {

// Turns a rectangle of a raster into BMP bytes or an indexed picture, codes indexed pictures as
// GIF frames, and reads both formats back into a new raster. reduceColours supplies the palette
// and indexes for BMPs of up to 8 bits; 24-bit output bypasses it. Reading goes through a
// ByteSource, so memory and files are handled alike, and readBmpHeader has to fill the header that
// decodeBmp takes. Both decoders apply the size limit here, at four bytes a pixel, before they
// allocate a raster, and hand it over once every row has been decoded.
bool pictureSizeAllowed(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > MaxPictureSide || height > MaxPictureSide) return false;
    return memoryFits(width * height * 4);
}

// ---------------------------------------------------------------------------
// Colour reduction

namespace {

// A distinct colour and the number of pixels that have it; the count weights both the place of a
// cut and the average of a box.
struct ColourCount {
    uint32_t rgb; // 0xRRGGBB
    uint64_t count;
};

// Channel 0 is red, 1 green and 2 blue, by shifts of 16, 8 and 0: channel 1 of 0x64A240 is 0xA2,
// or 162.
int channel(uint32_t rgb, int c) { return int(rgb >> (16 - 8 * c) & 0xFF); }

// Brightness for ordering the palette (integer luma weights).
int brightness(uint32_t rgb) {
    // The weights add up to 1000, so white gives 255000 and the sum stays well within an int.
    return 299 * channel(rgb, 0) + 587 * channel(rgb, 1) + 114 * channel(rgb, 2);
}

// A box of the median cut: the colours [begin, end) of the shared vector.
struct CutBox {
    // These are positions in the shared vector, so they hold only as long as colours move within
    // their own box.
    size_t begin, end;
    uint64_t pixels;
    // The channel with the largest spread and that spread, as measureBox finds them.
    int widest, range;
};

// Fills in the derived fields from begin and end; it has to run on each new box before medianCut
// compares or divides it.
void measureBox(const std::vector<ColourCount>& colours, CutBox& box) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    box.pixels = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        box.pixels += colours[i].count;
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], channel(colours[i].rgb, c));
            hi[c] = std::max(hi[c], channel(colours[i].rgb, c));
        }
    }
    box.widest = 0;
    // Starting at -1 lets a spread of 0 count, so a box of one colour gets range 0. On equal
    // spreads the earlier channel stays.
    box.range = -1;
    for (int c = 0; c < 3; ++c)
        if (hi[c] - lo[c] > box.range) box.range = hi[c] - lo[c], box.widest = c;
}

// Takes the colours by value because it reorders them. There must be at least one colour, since
// the final averages divide by the pixel count of a box.
std::vector<uint32_t> medianCut(std::vector<ColourCount> colours, size_t wanted) {
    std::vector<CutBox> boxes;
    CutBox all{0, colours.size(), 0, 0, 0};
    measureBox(colours, all);
    boxes.push_back(all);
    while (boxes.size() < wanted) {
        // The box with the widest range that still holds two colours.
        size_t pick = boxes.size();
        // Here pick == boxes.size() stands for no box found yet. Among boxes of equal range the
        // one with more pixels is split.
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            if (pick == boxes.size() || boxes[i].range > boxes[pick].range ||
                (boxes[i].range == boxes[pick].range && boxes[i].pixels > boxes[pick].pixels))
                pick = i;
        }
        // Every box is down to a single colour, so the palette ends up smaller than wanted.
        if (pick == boxes.size()) break;
        CutBox box = boxes[pick];
        int c = box.widest;
        // Sorting just this box's stretch keeps the positions of the other boxes valid. Ties in
        // the channel are settled by the whole colour, so the cut does not depend on the order
        // before the sort.
        std::sort(colours.begin() + long(box.begin), colours.begin() + long(box.end),
                  [c](const ColourCount& a, const ColourCount& b) {
                      int ca = channel(a.rgb, c), cb = channel(b.rgb, c);
                      return ca != cb ? ca < cb : a.rgb < b.rgb;
                  });
        // The weighted median, leaving at least one colour on each side.
        uint64_t half = box.pixels / 2, seen = 0;
        size_t cut = box.begin + 1;
        // Counts 5, 1, 1, 1 have half = 4, so the cut falls after the first colour. Counts 1, 1,
        // 1, 5 reach just 3 before the loop ends, which cuts before the last colour and keeps the
        // right side from being empty.
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            seen += colours[i].count;
            cut = i + 1;
            if (seen >= half) break;
        }
        CutBox a{box.begin, cut, 0, 0, 0}, b{cut, box.end, 0, 0, 0};
        measureBox(colours, a);
        measureBox(colours, b);
        // One half takes the old place and the other goes to the end, so each round adds exactly
        // one box.
        boxes[pick] = a;
        boxes.push_back(b);
    }
    std::vector<uint32_t> palette;
    for (const CutBox& box : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i)
            for (int c = 0; c < 3; ++c)
                sum[c] += uint64_t(channel(colours[i].rgb, c)) * colours[i].count;
        // Averages each channel by pixel count, rounded to nearest: value 10 on three pixels and
        // 20 on one sum to 50, and (50 + 2) / 4 gives 13.
        uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c)
            rgb = rgb << 8 | uint32_t((sum[c] + box.pixels / 2) / box.pixels);
        palette.push_back(rgb);
    }
    return palette;
}

// Smallest squared distance over the three channels. The strict comparison leaves ties with the
// lower index, and a colour that is in the palette finds itself at distance 0.
int nearest(const std::vector<uint32_t>& palette, uint32_t rgb) {
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int64_t d = 0;
        for (int c = 0; c < 3; ++c) {
            int64_t e = channel(palette[i], c) - channel(rgb, c);
            d += e * e;
        }
        if (d < bestDistance) bestDistance = d, best = int(i);
    }
    return best;
}

} // namespace

// The indexes are bytes, so bits may be at most 8. If the distinct colours fit into 2^bits entries
// they are kept exactly; otherwise medianCut replaces them by averages.
IndexedPicture reduceColours(const Raster& source, int left, int top, int width, int height,
                             int bits) {
    IndexedPicture out;
    out.width = width;
    out.height = height;
    out.bits = bits;
    const size_t entries = size_t(1) << bits;
    out.index.assign(size_t(width) * size_t(height), 0);
    // Positions outside the raster read as black, so the rectangle may overhang it. The sum is
    // made in 64 bits so that it cannot overflow, and the mask keeps the top byte from splitting
    // one colour into two.
    auto rgbAt = [&](int x, int y) -> uint32_t {
        int64_t sx = int64_t(left) + x, sy = int64_t(top) + y;
        if (!source.contains(sx, sy)) return 0;
        return source.bits()[size_t(sy) * size_t(source.width()) + size_t(sx)] & 0xFFFFFF;
    };
    std::unordered_map<uint32_t, uint64_t> histogram;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ++histogram[rgbAt(x, y)];
    std::vector<ColourCount> colours;
    colours.reserve(histogram.size());
    for (const auto& [rgb, count] : histogram)
        colours.push_back({rgb, count});
    std::sort(colours.begin(), colours.end(),
              [](const ColourCount& a, const ColourCount& b) { return a.rgb < b.rgb; });
    std::vector<uint32_t> palette;
    if (colours.size() <= entries) {
        for (const ColourCount& c : colours)
            palette.push_back(c.rgb);
    } else {
        palette = medianCut(colours, entries);
    }
    // Darkest first, with ties settled by value. The order is total, so equal colours end up side
    // by side, which std::unique on the next statement relies on.
    std::sort(palette.begin(), palette.end(), [](uint32_t a, uint32_t b) {
        int ba = brightness(a), bb = brightness(b);
        return ba != bb ? ba < bb : a < b;
    });
    // Averages of different boxes can round to the same colour; dropping the repeats may leave
    // fewer colours than entries.
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    for (size_t i = 0; i < palette.size(); ++i)
        for (int c = 0; c < 3; ++c)
            out.palette[i][c] = uint8_t(channel(palette[i], c));
    // Each distinct colour is mapped once.
    std::unordered_map<uint32_t, uint8_t> mapped;
    mapped.reserve(colours.size());
    for (const ColourCount& c : colours)
        mapped[c.rgb] = uint8_t(nearest(palette, c.rgb));
    // Reads through the same rgbAt as the histogram did, so every colour met here already has its
    // entry in mapped.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.index[size_t(y) * size_t(width) + size_t(x)] = mapped[rgbAt(x, y)];
    return out;
}

// ---------------------------------------------------------------------------
// Byte sources

bool MemorySource::readAt(uint64_t offset, void* out, size_t n) {
    // Comparing n with the remaining bytes avoids the sum offset + n, which could wrap round. A
    // read is all or nothing: a range that runs past the end copies no bytes.
    if (offset > size_ || n > size_ - offset) return false;
    if (n) std::memcpy(out, data_ + offset, n);
    return true;
}

// The size is taken once, here. With a null file, a failed fstat or an empty file, size_ keeps its
// initial value.
FileSource::FileSource(std::FILE* file) : file_(file) {
    struct stat st;
    if (file_ && ::fstat(::fileno(file_), &st) == 0 && st.st_size > 0) size_ = uint64_t(st.st_size);
}

// Seeks before each read, so calls may come in any order. A short read counts as failure, though
// part of the buffer may then be overwritten.
bool FileSource::readAt(uint64_t offset, void* out, size_t n) {
    if (!file_ || offset > size_ || n > size_ - offset) return false;
    if (::fseeko(file_, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file_) == n;
}

// ---------------------------------------------------------------------------
// BMP

namespace {

// Lowest byte first: 40 in four bytes is 28 00 00 00 in hexadecimal.
void putLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(v >> (8 * i) & 0xFF));
}

uint32_t getLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Rows are padded to whole groups of 32 bits: three pixels of 24 bits are 72 bits, (72 + 31) / 32
// is 3, and so the row takes 12 bytes rather than 9.
uint64_t bmpRowBytes(uint64_t width, unsigned bits) { return (bits * width + 31) / 32 * 4; }

} // namespace

// A depth other than 1, 4 or 8 is written as 24 bits. Parts of the rectangle outside the raster
// come out black at any depth.
std::string encodeBmp(const Raster& source, int left, int top, int width, int height, int bits) {
    if (bits != 1 && bits != 4 && bits != 8) bits = 24;
    // Four bytes for each of the 2^bits table entries, so 1024 at 8 bits. A 10 by 10 picture at 8
    // bits then has its pixels at 14 + 40 + 1024 = 1078, and ten rows of 12 bytes make the file
    // 1198 bytes long.
    const uint32_t tableBytes = bits == 24 ? 0 : 4u << bits;
    const uint32_t headerBlock = 40 + tableBytes;
    const uint64_t rowBytes = bmpRowBytes(uint64_t(width), unsigned(bits));
    const uint64_t imageBytes = rowBytes * uint64_t(height);
    std::string out;
    out.reserve(size_t(14 + headerBlock + imageBytes));
    out += "BM";
    putLe(out, uint32_t(14 + headerBlock + imageBytes), 4);
    putLe(out, 0, 4);
    putLe(out, 14 + headerBlock, 4);
    putLe(out, 40, 4);
    putLe(out, uint32_t(width), 4);
    // A positive height announces rows from the bottom up, which is why both row loops below run
    // from height - 1 down to 0.
    putLe(out, uint32_t(height), 4);
    putLe(out, 1, 2);
    putLe(out, uint32_t(bits), 2);
    putLe(out, 0, 4);
    putLe(out, uint32_t(imageBytes), 4);
    // Both resolutions and both colour counts are zero; a zero count of used colours stands for
    // the full table, as decodeBmp also reads it.
    out.append(16, '\0');
    std::string row(size_t(rowBytes), '\0');
    if (bits == 24) {
        for (int y = height - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), '\0');
            for (int x = 0; x < width; ++x) {
                ColourValue c = source.pixel(int64_t(left) + x, int64_t(top) + y);
                if (c == InvalidColour) c = 0;
                // BMP stores a pixel as blue, green, red; the table entries below follow the same
                // order with a zero byte added.
                row[size_t(x) * 3] = char(blueOf(c));
                row[size_t(x) * 3 + 1] = char(greenOf(c));
                row[size_t(x) * 3 + 2] = char(redOf(c));
            }
            out += row;
        }
        return out;
    }
    IndexedPicture picture = reduceColours(source, left, top, width, height, bits);
    // Writes all 2^bits entries even if fewer colours are in use, because the pixel offset in the
    // header counts the full table.
    for (size_t i = 0; i < (size_t(1) << bits); ++i) {
        out.push_back(char(picture.palette[i][2]));
        out.push_back(char(picture.palette[i][1]));
        out.push_back(char(picture.palette[i][0]));
        out.push_back('\0');
    }
    const int perByte = 8 / bits;
    for (int y = height - 1; y >= 0; --y) {
        // The indexes are ORed into the row, so bits of the row before must be cleared first.
        std::fill(row.begin(), row.end(), '\0');
        const uint8_t* indexes = picture.index.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel takes the highest bits: at 4 bits x = 0 shifts by 4 and x = 1 by
            // 0; at 1 bit x = 2 shifts by 5.
            int shift = 8 - bits * (x % perByte + 1);
            row[size_t(x / perByte)] =
                char(uint8_t(row[size_t(x / perByte)]) | indexes[x] << shift);
        }
        out += row;
    }
    return out;
}

// Reads the 14-byte file header and the 40-byte picture header in one go, 54 bytes. Another header
// length is refused because the fixed offsets below hold for this layout; depth and compression
// are left for decodeBmp to judge.
BmpStatus readBmpHeader(ByteSource& source, BmpHeader& header) {
    uint8_t h[54];
    if (!source.readAt(0, h, sizeof h) || h[0] != 'B' || h[1] != 'M' || getLe(h + 14, 4) != 40)
        return BmpStatus::NotWindows;
    header.pixelOffset = getLe(h + 10, 4);
    header.width = int32_t(getLe(h + 18, 4));
    // Read as signed, because a negative height marks rows stored from the top down.
    header.height = int32_t(getLe(h + 22, 4));
    header.bits = uint16_t(getLe(h + 28, 2));
    header.compression = getLe(h + 30, 4);
    header.imageSize = getLe(h + 34, 4);
    header.coloursUsed = getLe(h + 46, 4);
    return BmpStatus::Ok;
}

BmpStatus decodeBmp(ByteSource& source, const BmpHeader& header, std::optional<Raster>& out) {
    const unsigned bits = header.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return BmpStatus::Unsupported;
    if (header.compression != 0) return BmpStatus::Unsupported;
    const int64_t width = header.width;
    const bool topDown = header.height < 0;
    // Widened before the sign is changed, since the negation of -2147483648 does not fit 32 bits.
    const int64_t height = topDown ? -int64_t(header.height) : int64_t(header.height);
    if (!pictureSizeAllowed(width, height)) return BmpStatus::Unsupported;
    // The colour table follows the 40-byte header and ends before the pixels.
    uint32_t colours = 0;
    uint8_t table[256][4] = {};
    if (bits <= 8) {
        colours = header.coloursUsed ? header.coloursUsed : 1u << bits;
        // Keeps the table read within the 256 local entries and within what an index of this depth
        // can reach.
        if (colours > (1u << bits)) return BmpStatus::Unsupported;
        if (uint64_t(54) + 4 * colours > header.pixelOffset) return BmpStatus::Unsupported;
        if (!source.readAt(54, table, size_t(colours) * 4)) return BmpStatus::Unsupported;
    }
    // Pictures of 24 bits skip the table checks above, so the lower limit for the offset is tested
    // here for them.
    if (header.pixelOffset < 54) return BmpStatus::Unsupported;
    const uint64_t rowBytes = bmpRowBytes(uint64_t(width), bits);
    // The offset is compared first so that the subtraction cannot wrap. Testing the whole pixel
    // area here refuses a truncated file before the raster is allocated.
    if (header.pixelOffset > source.size() ||
        rowBytes * uint64_t(height) > source.size() - header.pixelOffset)
        return BmpStatus::Unsupported;
    Raster picture{int(width), int(height)};
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int64_t r = 0; r < height; ++r) {
        if (!source.readAt(header.pixelOffset + uint64_t(r) * rowBytes, row.data(), row.size()))
            return BmpStatus::Unsupported;
        // In a bottom-up file of three rows, the first stored row goes to y = 2.
        const int64_t y = topDown ? r : height - 1 - r;
        uint32_t* line = picture.bits() + size_t(y) * size_t(width);
        for (int64_t x = 0; x < width; ++x) {
            if (bits == 24) {
                const uint8_t* p = row.data() + x * 3;
                line[x] = pixelWord(rgbColour(p[2], p[1], p[0]));
                continue;
            }
            const unsigned perByte = 8 / bits;
            // The reverse of the packing in encodeBmp: at 1 bit, x = 9 lies in byte 1 and is
            // shifted down by 6.
            const unsigned shift = 8 - bits * unsigned(x % perByte + 1);
            const unsigned k = row[size_t(x / perByte)] >> shift & ((1u << bits) - 1);
            // A table may be shorter than the depth allows, and an index past its end fails the
            // whole picture.
            if (k >= colours) return BmpStatus::Unsupported;
            line[x] = pixelWord(rgbColour(table[k][2], table[k][1], table[k][0]));
        }
    }
    out.emplace(std::move(picture));
    return BmpStatus::Ok;
}

// ---------------------------------------------------------------------------
// GIF

namespace {

// Output callback for giflib: UserData is the string given to EGifOpen, and returning n reports
// that all bytes were taken.
int appendOutput(GifFileType* gif, const GifByteType* bytes, int n) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), size_t(n));
    return n;
}

// The LZW image data of a picture as giflib codes it: the minimum code size,
// the data sub-blocks and the block terminator.
bool lzwImageData(const IndexedPicture& picture, std::string& out) {
    const int entries = 1 << picture.bits;
    std::string bytes;
    int error = 0;
    // Codes a complete GIF into a scratch string, from which just the image data is cut out at the
    // end.
    GifFileType* gif = EGifOpen(&bytes, appendOutput, &error);
    if (!gif) return false;
    // The colours can all be black, since the scratch table is cut away again; its size is what
    // fixes the offset of the data.
    std::vector<GifColorType> colours(size_t(entries), GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(entries, colours.data());
    bool ok = map &&
              EGifPutScreenDesc(gif, picture.width, picture.height, picture.bits, 0, map) == GIF_OK;
    // The data starts after the header, the screen's table and the image descriptor.
    const size_t start = 6 + 7 + 3 * size_t(entries) + 10;
    ok = ok && EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
    // Checks the computed offset against the actual output: at 8 bits start is 6 + 7 + 768 + 10 =
    // 791, so byte 781 must be the comma that opens the image descriptor.
    ok = ok && bytes.size() > start && bytes[start - 10] == ',';
    std::vector<GifPixelType> line(size_t(picture.width));
    for (int y = 0; ok && y < picture.height; ++y) {
        // The row is copied because EGifPutLine takes a writable line, while the picture is const.
        std::memcpy(line.data(), picture.index.data() + size_t(y) * size_t(picture.width),
                    line.size());
        ok = EGifPutLine(gif, line.data(), picture.width) == GIF_OK;
    }
    // Closing also writes the trailer tested for below, and it runs after a failed step too so
    // that giflib's state is released.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(map);
    if (!ok || bytes.size() < start + 2 || bytes.back() != ';') return false;
    // Leaves out the final ';', since encodeGifFrame puts its own after the data.
    out.append(bytes, start, bytes.size() - start - 1);
    return true;
}

void put16(std::string& out, int v) { putLe(out, uint32_t(v) & 0xFFFF, 2); }

void putTable(std::string& out, const IndexedPicture& picture) {
    for (size_t i = 0; i < (size_t(1) << picture.bits); ++i)
        for (int c = 0; c < 3; ++c)
            out.push_back(char(picture.palette[i][c]));
}

} // namespace

// The first frame brings the file header and the global table; an appended one yields just its own
// blocks. Both end with ';', which closes a GIF, so appended bytes belong where the previous
// trailer stood. On failure out may hold an unfinished frame.
bool encodeGifFrame(const IndexedPicture& picture, const GifFrameOptions& options,
                    uint8_t lastPalette[256][3], std::string& out) {
    const int b = picture.bits;
    const size_t entries = size_t(1) << b;
    // For these options -1 means not given; if either is given, the control block is written, and
    // that block needs the 89a version.
    const bool control = options.frameDelay != -1 || options.transparentColour != -1;
    out.clear();
    if (!options.appendFrame) {
        out += control ? "GIF89a" : "GIF87a";
        put16(out, picture.width);
        put16(out, picture.height);
        // Multiplying by 17 puts b - 1 into both the low and the high half of the byte; with the
        // table flag 0x80, 8 bits give 0x77 | 0x80 = 0xF7.
        out.push_back(char(0x80 | (b - 1) * 17));
        out.push_back('\0');
        out.push_back('\0');
        putTable(out, picture);
        // The unused tail is zeroed so that a later frame with more bits compares against known
        // values.
        std::memset(lastPalette, 0, 256 * 3);
        std::memcpy(lastPalette, picture.palette, entries * 3);
        if (options.loopCount != -1) {
            out += "\x21\xFF\x0B";
            out += "NETSCAPE2.0";
            // A sub-block of three bytes: a 1 and the 16-bit loop count. The zero byte after it
            // ends the extension.
            out += "\x03\x01";
            put16(out, options.loopCount);
            out.push_back('\0');
        }
    }
    if (control) {
        out += "\x21\xF9\x04";
        // The lowest bit tells the reader that the transparent index further on is to be used.
        out.push_back(char(0x10 | (options.transparentColour != -1 ? 0x01 : 0x00)));
        put16(out, options.frameDelay == -1 ? 0 : options.frameDelay);
        int transparent = 0;
        if (options.transparentColour != -1) {
            ColourValue c = ColourValue(options.transparentColour);
            for (size_t i = 0; i < entries; ++i) {
                if (picture.palette[i][0] == redOf(c) && picture.palette[i][1] == greenOf(c) &&
                    picture.palette[i][2] == blueOf(c)) {
                    transparent = int(i);
                    break;
                }
            }
        }
        out.push_back(char(transparent));
        out.push_back('\0');
    }
    // lastPalette is written with a first frame only, so it holds the global table. A first frame
    // thus matches it, and an appended frame carries a table of its own just when its colours
    // differ.
    const bool local = std::memcmp(picture.palette, lastPalette, entries * 3) != 0;
    out.push_back(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, picture.width);
    put16(out, picture.height);
    out.push_back(char((b - 1) | 0x30 | (local ? 0x80 : 0x00)));
    if (local) putTable(out, picture);
    if (!lzwImageData(picture, out)) return false;
    out.push_back(';');
    return true;
}

namespace {

struct GifInput {
    ByteSource* source;
    uint64_t position;
};

// Input callback for giflib: near the end it hands over fewer bytes than asked for, and 0 once
// nothing is left or the read fails.
int readInput(GifFileType* gif, GifByteType* bytes, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    uint64_t left = in->source->size() - std::min(in->position, in->source->size());
    size_t count = size_t(std::min<uint64_t>(uint64_t(std::max(n, 0)), left));
    if (!in->source->readAt(in->position, bytes, count)) return 0;
    in->position += count;
    return int(count);
}

// Skips extensions until the first image and decodes that one alone. The raster has the size of
// the image itself, and its position on the GIF screen is not used.
bool readFirstImage(GifFileType* gif, std::optional<Raster>& out) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return false; // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            // The sub-blocks must be read through to the null block before giflib can find the
            // next record.
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;
        if (DGifGetImageDesc(gif) != GIF_OK) return false;
        const GifImageDesc& d = gif->Image;
        // A table belonging to the image takes precedence over the global one; with neither, the
        // picture is refused.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !map->Colors || !pictureSizeAllowed(d.Width, d.Height)) return false;
        Raster picture(d.Width, d.Height);
        std::vector<GifPixelType> line(size_t(d.Width));
        // Interlaced images come in four passes of rows.
        static const int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        // Lines arrive in file order and y gives their place. For ten interlaced rows the passes
        // fill 0 8, then 4, then 2 6, then 1 3 5 7 9.
        for (int pass = 0; pass < passes; ++pass) {
            const int first = d.Interlace ? Start[pass] : 0, step = d.Interlace ? Step[pass] : 1;
            for (int y = first; y < d.Height; y += step) {
                if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
                uint32_t* row = picture.bits() + size_t(y) * size_t(d.Width);
                for (int x = 0; x < d.Width; ++x) {
                    // The table may have fewer entries than a pixel byte can address, so the index
                    // is checked before the lookup.
                    if (line[size_t(x)] >= map->ColorCount) return false;
                    const GifColorType& c = map->Colors[line[size_t(x)]];
                    row[x] = pixelWord(rgbColour(c.Red, c.Green, c.Blue));
                }
            }
        }
        out.emplace(std::move(picture));
        return true;
    }
}

} // namespace

bool decodeGif(ByteSource& source, std::optional<Raster>& out) {
    // Lives on the stack and is reached through UserData, so the GIF has to be closed before this
    // function returns.
    GifInput input{&source, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, readInput, &error);
    if (!gif) return false;
    bool ok = readFirstImage(gif, out);
    DGifCloseFile(gif, &error);
    // Clears whatever the caller's raster held before, so a failed call leaves no old picture
    // behind.
    if (!ok) out.reset();
    return ok;
}

} // namespace brivel
