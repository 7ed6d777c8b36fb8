// Picture files: salvadis, caricadis, caricadisdim, salvagif, caricagif, grandezzagif and the
// Disegno menu's save and load.
#include "graphics/picturefiles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"
#include "graphics/activearea.h"
#include "graphics/pen.h"
#include "graphics/pictures.h"
#include "graphics/surface.h"
#include "graphics/textengine.h"
#include "graphics/turtle.h"
#include "io/streams.h"

namespace brivel {

namespace {

const char* const BmpCreateFailed = "Non ho potuto aprire il file .BMP";
const char* const BmpWriteFailed = "Non ho potuto scrivere il file .BMP";
const char* const BmpOpenFailed = "Non posso aprire il file bitmap";
const char* const BmpNotWindows = "Disegno non windows";
const char* const BmpNotLoadable = "Impossibile creare la bitmap Windows 3.0";
const char* const GifWriteFailed =
    "Problema nella generazione del GIF, conrtrollare memoria e spazio sul disco";
const char* const GifReadFailed =
    "Problema nella lettura del GIF, conrtrollare memoria e spazio sul disco";

// The depth of the display: true colour, written as 24 bits.
constexpr int DisplayBits = 24;

// A file opened with stdio, closed on every path; directories are refused.
class File {
public:
    // A path with a NUL inside is refused because c_str() would end at it and open a different
    // file. The "e" added to the mode asks for close-on-exec. Opening a directory for reading can
    // succeed on Linux and only the reads fail, hence the fstat. In each refused case file_ stays
    // or becomes null, which is what operator bool tests.
    File(const std::string& path, const char* mode) {
        if (path.empty() || path.find('\0') != std::string::npos) return;
        file_ = std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
        struct stat st;
        if (file_ && ::fstat(::fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) close();
    }
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Needs an open file. True means only that stdio took the bytes; they may still sit in its
    // buffer until a flush or close().
    bool write(const std::string& bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }
    // Closes the file; false when buffered data could not be written.
    bool close() {
        // A second call finds file_ null and reports success, so the destructor may follow an
        // explicit close().
        if (!file_) return true;
        bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_ = nullptr;
};

// A picture placed on the drawing with plain copy: one wider or taller than
// half the drawing at the top-left corner, any other with its lower-left
// pixel on the turtle's pixel (nowhere when the turtle has none).
void placePicture(const Raster& picture) {
    if (!vm.graphics->SurfaceBitmap) return;
    const int w = picture.width(), h = picture.height();
    // One side over the limit is enough. In a 1000 x 700 drawing the limits are 500 and 350, so a
    // 400 x 360 picture goes to the corner, while one of exactly 500 x 350 goes to the turtle.
    if (w > vm.session.DrawingWidth / 2 || h > vm.session.DrawingHeight / 2) {
        vm.graphics->SurfaceBitmap->blockTransfer(0, 0, w, h, &picture, 0, 0, RopSrcCopy);
    } else {
        std::optional<PixelPoint> at = turtlePixel();
        if (!at) return;
        // Rows grow downwards, so the top row is h - 1 above the turtle's: with y = 100 and h = 20
        // the picture covers rows 81 to 100.
        vm.graphics->SurfaceBitmap->blockTransfer(at->x, at->y + 1 - h, w, h, &picture, 0, 0,
                                                  RopSrcCopy);
    }
    if (vm.frontEnd) vm.frontEnd->invalidateAll();
}

const char* const AreaTooLarge = "Scrittura fallita, memoria forse non sufficiente";

// The part of the drawing a saved picture holds: the active area when one is
// set (pixels beyond the drawing read as black), else the whole drawing.
// False when a picture of that size cannot be made.
bool savedRect(DrawingRect& r) {
    // r is filled in even when the answer is false. saveBmpFile and saveGifFile narrow its fields
    // to int, which loses nothing because pictureSizeAllowed bounds the sides and the comparisons
    // bound left and top.
    r = activeDrawingRect();
    return vm.graphics->SurfaceBitmap && pictureSizeAllowed(r.width, r.height) &&
           r.left >= INT32_MIN && r.left <= INT32_MAX && r.top >= INT32_MIN && r.top <= INT32_MAX;
}

} // namespace

std::string saveBmpFile(const std::string& path, int requestedBits) {
    // Checked before the file is made, so that a failure leaves no file.
    DrawingRect r;
    if (!savedRect(r)) return AreaTooLarge;
    File file(path, "wb");
    if (!file) return BmpCreateFailed;
    int bits = DisplayBits;
    if ((requestedBits == 1 || requestedBits == 4 || requestedBits == 8) && requestedBits < bits)
        bits = requestedBits;
    std::string bytes;
    try {
        bytes = encodeBmp(*vm.graphics->SurfaceBitmap, int(r.left), int(r.top), int(r.width),
                          int(r.height), bits);
    } catch (const std::bad_alloc&) {
        return BmpWriteFailed;
    }
    bool ok = file.write(bytes);
    // close() stands first so that it runs even after a short write, and its result counts because
    // the last buffered bytes may fail only there.
    if (!file.close() || !ok) return BmpWriteFailed;
    return {};
}

std::string loadBmpFile(const std::string& path, bool draw, int& width, int& height) {
    File file(path, "rb");
    if (!file) return BmpOpenFailed;
    FileSource source(file.get());
    BmpHeader header;
    if (readBmpHeader(source, header) != BmpStatus::Ok) return BmpNotWindows;
    width = header.width;
    // A negative stored height marks rows top-down, and callers get its magnitude: -200 gives 200.
    // INT32_MIN has no positive counterpart in 32 bits, so it is raised to -INT32_MAX before the
    // sign is changed. decodeBmp still gets the header as stored.
    height = header.height < 0 ? -std::max(header.height, -INT32_MAX) : header.height;
    if (!draw) return {};
    std::optional<Raster> picture;
    BmpStatus status;
    try {
        status = decodeBmp(source, header, picture);
    } catch (const std::bad_alloc&) {
        status = BmpStatus::Unsupported;
    }
    if (status != BmpStatus::Ok || !picture) return BmpNotLoadable;
    placePicture(*picture);
    return {};
}

std::string saveGifFile(const std::string& path, const GifFrameOptions& options, int bits) {
    if (bits != 1 && bits != 4) bits = 8;
    std::string bytes;
    uint8_t palette[256][3];
    // The encoder works on a copy of the palette. The shared one changes only after a new file is
    // completely written, so a failed save leaves it as it was.
    std::memcpy(palette, pictures().lastGifPalette, sizeof palette);
    DrawingRect r;
    if (!savedRect(r)) return AreaTooLarge;
    try {
        // The frame is coded completely in memory before the file is opened, so a coding failure
        // leaves an existing file unchanged.
        IndexedPicture picture = reduceColours(*vm.graphics->SurfaceBitmap, int(r.left), int(r.top),
                                               int(r.width), int(r.height), bits);
        if (!encodeGifFrame(picture, options, palette, bytes)) return GifWriteFailed;
    } catch (const std::bad_alloc&) {
        return GifWriteFailed;
    }
    if (!options.appendFrame) {
        File file(path, "wb");
        if (!file) return GifWriteFailed;
        bool ok = file.write(bytes);
        if (!file.close() || !ok) {
            ::unlink(path.c_str());
            return GifWriteFailed;
        }
        std::memcpy(pictures().lastGifPalette, palette, sizeof palette);
        return {};
    }
    // A further frame goes over the trailer of a file that is a GIF; a
    // failed write puts the file back as it was.
    File file(path, "r+b");
    if (!file) return GifWriteFailed;
    FileSource source(file.get());
    const uint64_t size = source.size();
    uint8_t head[4], last = 0;
    // 14 bytes is the least accepted: 6 of signature, 7 of logical screen and the trailer. Testing
    // the size first also keeps size - 1 from wrapping round on an empty file. The last byte must
    // be the trailer itself, since the new frame is written exactly there.
    if (size < 14 || !source.readAt(0, head, 4) || std::memcmp(head, "GIF8", 4) != 0 ||
        !source.readAt(size - 1, &last, 1) || last != ';')
        return GifWriteFailed;
    // For a file of 1000 bytes the frame starts at offset 999, over the trailer, and brings its
    // own trailer at the end. The seek is also what stdio requires between reading and writing one
    // stream. Flushing here shows a write failure while the file is still open and can be cut
    // back.
    bool ok = ::fseeko(file.get(), off_t(size - 1), SEEK_SET) == 0 && file.write(bytes) &&
              std::fflush(file.get()) == 0;
    if (!ok) {
        // Cutting at size - 1 removes the old trailer's place along with the partial frame, so the
        // ';' has to be written again.
        std::clearerr(file.get());
        if (::ftruncate(::fileno(file.get()), off_t(size - 1)) == 0 &&
            ::fseeko(file.get(), off_t(size - 1), SEEK_SET) == 0)
            std::fputc(';', file.get());
        file.close();
        return GifWriteFailed;
    }
    if (!file.close()) return GifWriteFailed;
    return {};
}

std::string loadGifFile(const std::string& path, bool draw, int& width, int& height) {
    File file(path, "rb");
    if (!file) return GifReadFailed;
    FileSource source(file.get());
    std::optional<Raster> picture;
    bool ok;
    try {
        // Unlike a BMP, whose header is enough, the picture is decoded even when only its size is
        // asked for, so an image that cannot be decoded fails there too. width and height are set
        // only on success.
        ok = decodeGif(source, picture);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok || !picture) return GifReadFailed;
    width = picture->width();
    height = picture->height();
    if (draw) placePicture(*picture);
    return {};
}

std::string savePngFile(const std::string& path) {
    const char* failed = "Non ho potuto scrivere il file .PNG";
    if (!vm.graphics->SurfaceBitmap || path.empty() || path.find('\0') != std::string::npos)
        return failed;
    DrawingRect r;
    if (!savedRect(r)) return AreaTooLarge;
    // Pixels beyond the drawing are black, as in the other formats.
    TextEngine* engine = textEngine();
    const Raster& drawing = *vm.graphics->SurfaceBitmap;
    if (!engine || !engine->savePng(drawing.bits(), drawing.width(), drawing.height(), r.left,
                                    r.top, r.width, r.height, path))
        return failed;
    return {};
}

namespace {

// --- Primitives -----------------------------------------------------------

// Shows the message of a failed operation and halts.
Node* failed(const std::string& message) {
    // Without a front end there is no box, but the halt is raised all the same. Unbound is
    // returned so that a primitive can pass the result straight on.
    if (vm.frontEnd) vm.frontEnd->messageBox("Errore", message, Buttons::Ok);
    raiseErrorNoDatum(Halted);
    return Unbound;
}

// An integer input as a saturated 32-bit value.
int32_t int32Value(Node* n) {
    double v = std::trunc(numberValue(n));
    // Only NaN differs from itself. The clamp comes before the cast because converting an
    // out-of-range double to int32_t is undefined: 3e9 gives 2147483647, and -2.9 has already
    // become -2.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The file name input as a host path; empty for a name no file can have.
bool pathInput(Args in, int i, std::string& path) {
    Node* name = wordInput(in, i);
    if (name == Unbound || throwing()) return false;
    path = hostPath(name);
    return true;
}

Node* sizeList(int w, int h) { return makeList({makeInteger(w), makeInteger(h)}); }

} // namespace

bool pictureFileCommand(const std::string& path, bool gif, bool save) {
    int w = 0, h = 0;
    std::string message =
        save ? (gif ? saveGifFile(path, GifFrameOptions{}, 8) : saveBmpFile(path, 32))
             : (gif ? loadGifFile(path, true, w, h) : loadBmpFile(path, true, w, h));
    if (message.empty()) return true;
    failed(message);
    return false;
}

bool pngFileCommand(const std::string& path) {
    std::string message = savePngFile(path);
    if (message.empty()) return true;
    failed(message);
    return false;
}

namespace {

Node* prim_salvadis(Args in) {
    std::string path;
    if (!pathInput(in, 0, path)) return Unbound;
    int bits = 32;
    if (in.size() > 1) bits = int32Value(TRY(integerInput(in, 1)));
    std::string message = saveBmpFile(path, bits);
    return message.empty() ? Unbound : failed(message);
}

Node* prim_caricadis(Args in) {
    std::string path;
    if (!pathInput(in, 0, path)) return Unbound;
    int w = 0, h = 0;
    std::string message = loadBmpFile(path, true, w, h);
    return message.empty() ? Unbound : failed(message);
}

Node* prim_caricadisdim(Args in) {
    std::string path;
    if (!pathInput(in, 0, path)) return Unbound;
    int w = 0, h = 0;
    // Only the header is read, so a file whose pixels cannot be decoded still gives its size.
    std::string message = loadBmpFile(path, false, w, h);
    return message.empty() ? sizeList(w, h) : failed(message);
}

Node* prim_salvagif(Args in) {
    std::string path;
    if (!pathInput(in, 0, path)) return Unbound;
    // Starts from the defaults at every call, so an input left out means off and does not carry
    // over from the previous call.
    GifFrameOptions options;
    int bits = 8;
    if (in.size() > 1) options.frameDelay = int32Value(TRY(integerInput(in, 1)));
    if (in.size() > 2) {
        int b = booleanInput(in, 2);
        if (b < 0 || throwing()) return Unbound;
        options.appendFrame = b;
    }
    if (in.size() > 3) options.loopCount = int32Value(TRY(integerInput(in, 3)));
    if (in.size() > 4) bits = int32Value(TRY(integerInput(in, 4)));
    if (in.size() > 5) {
        int32_t rgb[3];
        bool isNumber = false;
        bool ok = readColour(in, 5, rgb, isNumber);
        // Set before ok is tested, so the flag changes even when the colour is refused.
        vm.graphics->colourIndexFlag = isNumber ? 1 : 0;
        if (!ok || throwing()) return Unbound;
        options.transparentColour = rgbColour(rgb[0], rgb[1], rgb[2]);
    }
    // Stored before saving, so the options stay recorded even if the save fails.
    pictures().gifOptions = options;
    std::string message = saveGifFile(path, options, bits);
    return message.empty() ? Unbound : failed(message);
}

template <bool Draw> Node* readGif(Args in) {
    std::string path;
    if (!pathInput(in, 0, path)) return Unbound;
    int w = 0, h = 0;
    std::string message = loadGifFile(path, Draw, w, h);
    if (!message.empty()) return failed(message);
    return Draw ? Unbound : sizeList(w, h);
}

const PrimitiveRow rows[] = {
    {"salvadis", Inputs(1, 1, 2), Prefix, prim_salvadis},
    {"caricadis", Inputs(1), Prefix, prim_caricadis},
    {"caricadisdim", Inputs(1), Prefix, prim_caricadisdim},
    {"salvagif", Inputs(1, 1, 6), Prefix, prim_salvagif},
    {"caricagif", Inputs(1), Prefix, readGif<true>},
    {"grandezzagif", Inputs(1), Prefix, readGif<false>},
};

} // namespace

const PrimitiveTable pictureFilePrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
