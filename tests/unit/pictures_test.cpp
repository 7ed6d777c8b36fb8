// Picture slots and picture files: slot operations on pixels, turtle pictures, BMP and GIF files
// written and read back, colour reduction, and bad files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <gif_lib.h>
#include <unistd.h>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/toplevel.h"
#include "graphics/camera.h"
#include "graphics/pen.h"
#include "graphics/picturecodecs.h"
#include "graphics/picturefiles.h"
#include "graphics/pictures.h"
#include "graphics/raster.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::interpreter;
using test::run;

constexpr ColourValue White = rgbColour(255, 255, 255);
constexpr ColourValue Black = 0;

// A private working directory for the files of one test.
class PictureFiles : public ::testing::Test {
protected:
    // Every test drives the same interpreter, so the turtle, the colours, the current slot and the
    // mode are put back to known values here. The boxes are cleared last, since the tests compare
    // the collected error messages as a whole.
    void SetUp() override {
        interpreter();
        char pattern[] = "/tmp/brivel-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        run("astarta 0 ps pennagiu ascp [0 0 0] ascr [0 0 0] asindicedis 0 asmododis 1");
        interpreter().boxes.clear();
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // A Logo word for a path.
    std::string word(const std::string& name) const {
        // A Logo word opens with a double quote and has no closing one, so the path simply follows
        // it.
        std::string w = "\"";
        w += path(name);
        return w;
    }
    // Reading in binary keeps the bytes exact. A file that cannot be opened gives an empty string,
    // which then fails the size or content checks of the caller.
    std::string bytes(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The content is written by its length, so zero bytes inside the crafted files survive. The
    // stream closes on return, before the interpreter opens the file.
    void write(const std::string& name, const std::string& content) const {
        std::ofstream out(path(name), std::ios::binary);
        out << content;
    }
    std::string boxes() const { return interpreter().boxes; }

    std::string dir_;
};

// Reads n bytes, at most 4, as a little-endian number by starting from the highest byte: E8 03
// gives 0x03E8, which is 1000. The caller must make sure that at + n lies within the string.
uint32_t le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

ColourValue at(int x, int y) { return vm.graphics->SurfaceBitmap->pixel(x, y); }

// The pixel at a turtle position (2D, around the origin).
ColourValue atTurtle(int x, int y) {
    // Raster rows count downwards from the top while turtle y counts upwards from the centre. In a
    // 1000 x 1000 drawing the turtle position (10, 20) is pixel (510, 480).
    return at(vm.session.DrawingWidth / 2 + x, vm.session.DrawingHeight / 2 - y);
}

// A picture with many colours: a gradient with a few blocks.
void paintManyColours() {
    // Only the top-left 300 x 200 pixels are painted; the rest of the drawing keeps its colour.
    // Red runs from 0 at x = 0 to 255 at x = 299.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            vm.graphics->SurfaceBitmap->setPixel(
                x, y, rgbColour(x * 255 / 299, y * 255 / 199, (x + y) % 256));
}

// --- BMP files --------------------------------------------------------------

TEST_F(PictureFiles, BmpSizesOfTheDefaultDrawing) {
    // The sizes below hold for this drawing only, so the test stops here if the default has
    // changed.
    ASSERT_EQ(vm.session.DrawingWidth, 1000);
    run("salvadis " + word("a.bmp"));
    run("(salvadis " + word("b.bmp") + " 1)");
    run("(salvadis " + word("c.bmp") + " 16)");
    std::string a = bytes("a.bmp"), b = bytes("b.bmp"), c = bytes("c.bmp");
    // 24 bits: 1000 * 3 = 3000 bytes a row, already a multiple of 4, times 1000 rows plus 54 bytes
    // of headers. 1 bit: 125 bytes a row padded to 128, times 1000 rows, plus 54 and two palette
    // entries of 4 bytes, is 128062.
    EXPECT_EQ(a.size(), 3000054u);
    EXPECT_EQ(b.size(), 128062u);
    EXPECT_EQ(c.size(), 3000054u); // only 1, 4 and 8 are honoured
    // Each entry gives an offset, a width in bytes and the values expected in the 24-bit and the
    // 1-bit file. The pixel offset at 10 differs by the 8 bytes of palette, and the size at 34
    // counts the padded rows without the headers.
    struct Field {
        size_t at;
        int size;
        uint32_t a, b;
    } fields[] = {
        {2, 4, 3000054, 128062},  {10, 4, 54, 62}, {14, 4, 40, 40}, {18, 4, 1000, 1000},
        {22, 4, 1000, 1000},      {26, 2, 1, 1},   {28, 2, 24, 1},  {30, 4, 0, 0},
        {34, 4, 3000000, 128000}, {46, 4, 0, 0},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(le(a, f.at, f.size), f.a) << "24-bit field at " << f.at;
        EXPECT_EQ(le(b, f.at, f.size), f.b) << "1-bit field at " << f.at;
    }
    EXPECT_EQ(a.substr(0, 2), "BM");
    EXPECT_EQ(run("stampa caricadisdim " + word("b.bmp")), "1000 1000\n");
    EXPECT_EQ(boxes(), "");
}

TEST_F(PictureFiles, BmpRoundTripIsExactWhenTheColoursFit) {
    // 2 colours for 1 bit, 16 for 4, 256 for 8, any number for 24.
    const int depths[] = {1, 4, 8, 24};
    for (int bits : depths) {
        // Each depth starts from a cleared drawing, or colours of the previous pass would exceed
        // what the palette can hold.
        run("ps");
        // The white of the rest of the drawing is one of the colours.
        const int colours = bits == 24 ? 5000 : (1 << bits) - 1;
        // 7919 is prime and divides none of the colour counts, so the product steps through all
        // values of k before one repeats. With 15 colours, any 15 successive pixels have 15
        // different k; with 5000, the 20000 pixels visit each k four times.
        for (int i = 0; i < 200 * 100; ++i) {
            int k = (i * 7919) % colours;
            vm.graphics->SurfaceBitmap->setPixel(
                i % 200, i / 200,
                bits == 1 ? Black : rgbColour(k * 37 % 256, k % 256, k / 20 * 9 % 256));
        }
        // This copy is the reference; the live drawing is about to be overwritten.
        Raster before = *vm.graphics->SurfaceBitmap;
        std::string name = "r";
        name += std::to_string(bits);
        name += ".bmp";
        run("(salvadis " + word(name) + " " + std::to_string(bits) + ")");
        // The drawing is altered between saving and loading, so a load that did nothing could not
        // pass the comparison.
        run("pulisci ascs [9 9 9]");
        run("caricadis " + word(name));
        EXPECT_EQ(boxes(), "");
        // Compares the whole drawing at 4 bytes a pixel, not just the painted block, so a shifted
        // or partly loaded picture fails too.
        EXPECT_EQ(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                              size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
                  0)
            << bits << " bits";
        // The next pass counts on white as the colour of the unpainted part.
        run("ascs [255 255 255]");
    }
}

TEST_F(PictureFiles, ReductionTakesTheNearestPaletteColour) {
    // A separate raster is used, so reduceColours sees just these 60000 pixels and no white
    // surroundings that would take a palette entry.
    Raster picture(300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.setPixel(x, y, rgbColour(x * 255 / 299, y * 255 / 199, (x + y) % 256));
    for (int bits : {1, 4, 8}) {
        IndexedPicture reduced = reduceColours(picture, 0, 0, 300, 200, bits);
        const int entries = 1 << bits;
        // Every entry is used by some pixel, and each pixel has the nearest one.
        std::vector<bool> used(size_t(entries), false);
        // Every third pixel in both directions is checked: 67 rows of 100, which makes 6700 pixels
        // for each depth.
        for (int y = 0; y < 200; y += 3) {
            for (int x = 0; x < 300; x += 3) {
                ColourValue c = picture.pixel(x, y);
                int k = reduced.index[size_t(y) * 300 + size_t(x)];
                // A fatal assertion, because k indexes the vector and the palette next.
                ASSERT_LT(k, entries);
                used[size_t(k)] = true;
                // Squared distance in RGB. The root is not needed for comparing, and the largest
                // value, 3 * 255 * 255 = 195075, fits easily in an int.
                auto distance = [&](int e) {
                    int dr = reduced.palette[e][0] - redOf(c),
                        dg = reduced.palette[e][1] - greenOf(c),
                        db = reduced.palette[e][2] - blueOf(c);
                    return dr * dr + dg * dg + db * db;
                };
                // Less-or-equal leaves ties open: when two entries are equally near, either of
                // them is accepted.
                for (int e = 0; e < entries; ++e)
                    ASSERT_LE(distance(k), distance(e)) << bits << " bits at " << x << "," << y;
            }
        }
        int distinct = 0;
        // Counts the pairs of equal entries, each pair once because f stays below e. Zero means
        // that no palette place is spent on a repeated colour.
        for (int e = 0; e < entries; ++e)
            for (int f = 0; f < e; ++f)
                if (std::memcmp(reduced.palette[e], reduced.palette[f], 3) == 0) ++distinct;
        EXPECT_EQ(distinct, 0) << "palette entries repeat at " << bits << " bits";
    }
    // Black and white at one bit: black first.
    Raster bw(4, 1, White);
    bw.setPixel(1, 0, Black);
    IndexedPicture one = reduceColours(bw, 0, 0, 4, 1, 1);
    EXPECT_EQ(one.palette[0][0], 0);
    EXPECT_EQ(one.palette[1][0], 255);
    // The row is white, black, white, white. With black as entry 0 and white as entry 1 it becomes
    // 1, 0, 1, 1.
    EXPECT_EQ(one.index, (std::vector<uint8_t>{1, 0, 1, 1}));
}

TEST_F(PictureFiles, ReducedBmpHoldsTheReducedPicture) {
    paintManyColours();
    // The copy is needed because the ps below clears the drawing before the file is loaded.
    Raster source = *vm.graphics->SurfaceBitmap;
    run("(salvadis " + word("m.bmp") + " 8)");
    // The same area and depth as the save, so the file must hold exactly this result. That
    // requires the reduction to give the same palette and indices each time for the same pixels.
    IndexedPicture expected =
        reduceColours(source, 0, 0, vm.session.DrawingWidth, vm.session.DrawingHeight, 8);
    run("ps caricadis " + word("m.bmp"));
    for (int y = 0; y < 200; y += 7) {
        for (int x = 0; x < 300; x += 7) {
            // The index rows are as wide as the drawing, not 300 as the sampled area is. The saved
            // picture is large and loads at the corner, so its pixel (x, y) is also the drawing's.
            const uint8_t* p =
                expected.palette[expected.index[size_t(y) * vm.session.DrawingWidth + size_t(x)]];
            ASSERT_EQ(at(x, y), rgbColour(p[0], p[1], p[2])) << x << "," << y;
        }
    }
}

TEST_F(PictureFiles, SmallPicturesGoToTheTurtleLargeOnesToTheCorner) {
    // A 400 x 400 picture with its lower-left pixel on the turtle.
    Raster small(400, 400, rgbColour(0, 0, 255));
    // Raster rows count downwards, so row 399 is the bottom one and this marks the lower-left
    // pixel.
    small.setPixel(0, 399, rgbColour(255, 0, 0));
    write("small.bmp", encodeBmp(small, 0, 0, 400, 400, 24));
    run("ps su asxy 10 20 caricadis " + word("small.bmp"));
    EXPECT_EQ(atTurtle(10, 20), rgbColour(255, 0, 0));
    // The picture covers turtle x 10..409 and y 20..419; this is its upper-right pixel. The two
    // white checks after it look one pixel beyond the right and the left edge.
    EXPECT_EQ(atTurtle(10 + 399, 20 + 399), rgbColour(0, 0, 255));
    EXPECT_EQ(atTurtle(10 + 400, 20), White);
    EXPECT_EQ(atTurtle(9, 20), White);
    // A 600 x 200 picture at the top-left corner.
    Raster wide(600, 200, rgbColour(0, 255, 0));
    write("wide.bmp", encodeBmp(wide, 0, 0, 600, 200, 24));
    // The turtle's position plays no part here: the checks take the picture's own size from pixel
    // (0, 0), with white just past column 599 and row 199.
    run("ps caricadis " + word("wide.bmp"));
    EXPECT_EQ(at(0, 0), rgbColour(0, 255, 0));
    EXPECT_EQ(at(599, 199), rgbColour(0, 255, 0));
    EXPECT_EQ(at(600, 0), White);
    EXPECT_EQ(at(0, 200), White);
    EXPECT_EQ(boxes(), "");
}

// A BMP header with chosen fields and pixel bytes after it.
std::string bmpFile(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                    uint32_t colours = 0, uint32_t offset = 0, uint32_t headerSize = 40,
                    size_t pixelBytes = 0, uint8_t fill = 0) {
    std::string b = "BM";
    // Appends the low n bytes of v, lowest first, as the format stores its numbers.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(char(v >> (8 * i) & 0xFF));
    };
    // Palettes exist only up to 8 bits, with 4 bytes an entry. A colour count of 0 stands for the
    // full 2^bits entries, so 8 bits give a table of 1024 bytes.
    uint32_t table = bits <= 8 ? 4 * (colours ? colours : 1u << bits) : 0;
    // An offset of 0 asks for the proper one, 54 plus the table, such as 1078 for 8 bits. Any
    // other value goes into the header as given, which lets a case lie about it.
    if (!offset) offset = 54 + table;
    put(0, 4), put(0, 4), put(offset, 4);
    put(headerSize, 4), put(uint32_t(w), 4), put(uint32_t(h), 4), put(1, 2), put(bits, 2);
    put(compression, 4), put(0, 4), put(0, 4), put(0, 4), put(colours, 4), put(0, 4);
    b.append(table, '\x80');
    // Padding is added only when the offset lies beyond what has been written. An offset of 20,
    // inside the headers, therefore changes the field and nothing else.
    if (b.size() < offset) b.append(offset - b.size(), '\0');
    b.append(pixelBytes, char(fill));
    return b;
}

TEST_F(PictureFiles, BadBmpFilesLoadNothing) {
    // Each case damages one property of a file that is otherwise well formed. For example, 4 x 4
    // pixels at 24 bits need 4 rows of 12 bytes, 48 in all, and "truncated pixels" supplies 40; a
    // 4-bit picture has room for 16 colours and one case declares 17.
    struct Case {
        const char* what;
        std::string content;
        // The first message belongs to files whose headers are not accepted as this format, the
        // second to headers that are read but describe a picture that cannot be built.
        const char* message;
    } cases[] = {
        {"empty", "", "Disegno non windows"},
        {"truncated header", bmpFile(4, 4, 24).substr(0, 30), "Disegno non windows"},
        {"header size 12", bmpFile(4, 4, 24, 0, 0, 0, 12, 64), "Disegno non windows"},
        {"not BM", "XY" + bmpFile(4, 4, 24, 0, 0, 0, 40, 64).substr(2), "Disegno non windows"},
        {"truncated pixels", bmpFile(4, 4, 24, 0, 0, 0, 40, 40),
         "Impossibile creare la bitmap Windows 3.0"},
        {"100000 x 100000", bmpFile(100000, 100000, 24, 0, 0, 0, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
        {"zero width", bmpFile(0, 4, 24, 0, 0, 0, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
        {"negative width", bmpFile(-4, 4, 24, 0, 0, 0, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
        {"offset past the end", bmpFile(4, 4, 24, 0, 0, 100000, 40, 0),
         "Impossibile creare la bitmap Windows 3.0"},
        {"offset inside the header", bmpFile(4, 4, 24, 0, 0, 20, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
        {"table past the offset", bmpFile(4, 4, 8, 0, 256, 60, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
        {"more colours than the depth", bmpFile(4, 4, 4, 0, 17, 0, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
        {"palette index out of range", bmpFile(4, 4, 8, 0, 2, 0, 40, 16, 5),
         "Impossibile creare la bitmap Windows 3.0"},
        {"16 bits", bmpFile(4, 4, 16, 0, 0, 0, 40, 64), "Impossibile creare la bitmap Windows 3.0"},
        {"7 bits", bmpFile(4, 4, 7, 0, 0, 0, 40, 64), "Impossibile creare la bitmap Windows 3.0"},
        {"compressed", bmpFile(4, 4, 8, 1, 0, 0, 40, 64),
         "Impossibile creare la bitmap Windows 3.0"},
    };
    // Gives the drawing some content, so that an unwanted clear or a partial load would show in
    // the comparison.
    run("ps su asxy -100 -100 ascr [255 0 0] bloccodis 300 300");
    Raster before = *vm.graphics->SurfaceBitmap;
    for (const Case& c : cases) {
        write("bad.bmp", c.content);
        interpreter().boxes.clear();
        // The error has to stop the whole line: if the stampa after it still ran, "dopo" would be
        // in the output.
        std::string out = run("caricadis " + word("bad.bmp") + " stampa \"dopo");
        EXPECT_EQ(boxes(), std::string("Errore: ") + c.message + "\n") << c.what;
        EXPECT_EQ(out.find("dopo"), std::string::npos) << c.what;
        // A picture that fails halfway must not leave any pixel behind.
        EXPECT_EQ(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                              size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
                  0)
            << c.what;
    }
    // A file that cannot be opened has its own message, apart from the two for bad content, and
    // saving has another.
    interpreter().boxes.clear();
    run("caricadis " + word("missing.bmp"));
    EXPECT_EQ(boxes(), "Errore: Non posso aprire il file bitmap\n");
    interpreter().boxes.clear();
    run("salvadis " + word("no/such/dir.bmp"));
    EXPECT_EQ(boxes(), "Errore: Non ho potuto aprire il file .BMP\n");
}

TEST_F(PictureFiles, TopDownBmpAndSizesWithoutLoading) {
    // Two rows stored top-down: the first row read is the top one.
    std::string b = bmpFile(1, -2, 24, 0, 0, 0, 40, 0);
    // Pixels are stored as blue, green, red, so 00 00 FF is red. One pixel takes 3 bytes and the
    // fourth fills the row up to a multiple of 4.
    b += std::string("\x00\x00\xFF\x00", 4); // red, padded
    b += std::string("\xFF\x00\x00\x00", 4); // blue
    write("td.bmp", b);
    EXPECT_EQ(run("stampa caricadisdim " + word("td.bmp")), "1 2\n");
    run("ps su asxy 0 0 caricadis " + word("td.bmp"));
    // The lower-left pixel goes to the turtle at (0, 0), which puts the first stored row one pixel
    // above it. Rows taken bottom-up would swap the two colours.
    EXPECT_EQ(atTurtle(0, 1), rgbColour(255, 0, 0));
    EXPECT_EQ(atTurtle(0, 0), rgbColour(0, 0, 255));
    // caricadisdim leaves the drawing alone.
    run("ps");
    // This file has headers and no pixel bytes at all, so the size must come from the headers
    // alone.
    write("big.bmp", bmpFile(640, 480, 24, 0, 0, 0, 40, 0));
    EXPECT_EQ(run("stampa caricadisdim " + word("big.bmp")), "640 480\n");
    EXPECT_EQ(at(0, 0), White);
}

// --- GIF files --------------------------------------------------------------

// All of a GIF read by giflib's own reader.
struct Slurped {
    // The starting values mean "not read" and "no loop block". They are negative because 0 is a
    // real value for both, a loop count of 0 being the endless loop.
    int images = -1;
    std::string version;
    int loop = -2;
    std::vector<GraphicsControlBlock> controls;
};

// Reads with the library rather than with the project's decoder, so the written files are judged
// independently. A file that cannot be opened or fully read returns the starting values.
Slurped slurp(const std::string& file) {
    Slurped s;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) return s;
    if (DGifSlurp(gif) == GIF_OK) {
        s.images = gif->ImageCount;
        s.version = DGifGetGifVersion(gif);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            // The library attaches the extensions that precede an image to that image, so the loop
            // block is found with the first frame.
            for (int k = 0; k < image.ExtensionBlockCount; ++k) {
                const ExtensionBlock& e = image.ExtensionBlocks[k];
                // The 11-byte identifier and its data are two successive entries in the list. The
                // last condition keeps k + 1 within it when the data is missing.
                if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
                    std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 &&
                    k + 1 < image.ExtensionBlockCount) {
                    const ExtensionBlock& d = image.ExtensionBlocks[k + 1];
                    // Byte 0 is the sub-block's id; the loop count follows as two bytes, low one
                    // first.
                    if (d.ByteCount == 3) s.loop = d.Bytes[1] | d.Bytes[2] << 8;
                }
            }
            GraphicsControlBlock gcb{};
            // Fails for an image without a graphic control extension, so controls may be shorter
            // than the number of images.
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) s.controls.push_back(gcb);
        }
    }
    // Closing frees the saved images and their extensions; everything kept has been copied into s
    // by now.
    DGifCloseFile(gif, &error);
    return s;
}

TEST_F(PictureFiles, GifWithoutOptionsIsPlainGif87a) {
    run("ps ripeti 4 [avanti 100 destra 90]");
    run("salvagif " + word("p.gif"));
    std::string g = bytes("p.gif");
    // 13 bytes of signature and screen descriptor, 256 palette entries of 3 bytes and a 10-byte
    // image descriptor. This must be fatal, as the checks below index into that range.
    ASSERT_GT(g.size(), 13u + 768u + 10u);
    EXPECT_EQ(g.substr(0, 6), "GIF87a");
    EXPECT_EQ(le(g, 6, 2), 1000u);
    EXPECT_EQ(le(g, 8, 2), 1000u);
    // 0xF7 is 1 111 0 111 in bits: a global table is present, 8 bits of colour resolution, and
    // 2^(7+1) = 256 entries.
    EXPECT_EQ(uint8_t(g[10]), 0xF7);
    EXPECT_EQ(g[11], 0);
    EXPECT_EQ(g[12], 0);
    // No extension: the image descriptor follows the global table.
    const size_t d = 13 + 768;
    EXPECT_EQ(g[d], ',');
    EXPECT_EQ(le(g, d + 1, 4), 0u);
    EXPECT_EQ(le(g, d + 5, 2), 1000u);
    EXPECT_EQ(le(g, d + 7, 2), 1000u);
    EXPECT_EQ(uint8_t(g[d + 9]), 0x37); // same palette: no local table
    EXPECT_EQ(g[d + 10], 8);            // LZW minimum code size
    EXPECT_EQ(g.back(), ';');
    Slurped s = slurp(path("p.gif"));
    EXPECT_EQ(s.images, 1);
    // Without a delay, a loop or a transparent colour no control extension is written, which is
    // what allows the older GIF87a signature.
    EXPECT_TRUE(s.controls.empty());
    EXPECT_EQ(boxes(), "");
}

TEST_F(PictureFiles, ThreeFrameAnimation) {
    run("ps avanti 50");
    // The inputs after the name are the delay, whether to append, and the loop count. "falso
    // starts a new file, and the later calls with "vero add a frame to it.
    run("(salvagif " + word("anim.gif") + " 10 \"falso 0)");
    run("avanti 50 (salvagif " + word("anim.gif") + " 10 \"vero)");
    run("ascp [255 0 0] avanti 100 (salvagif " + word("anim.gif") + " 10 \"vero)");
    EXPECT_EQ(boxes(), "");
    std::string g = bytes("anim.gif");
    EXPECT_EQ(g.substr(0, 6), "GIF89a");
    // The loop block right after the global table.
    const size_t e = 13 + 768;
    // The loop block takes 3 bytes of introduction, 11 of identifier and 5 of data, 19 together,
    // so the first graphic control extension starts at e + 19.
    EXPECT_EQ(g.substr(e, 3), "\x21\xFF\x0B");
    EXPECT_EQ(g.substr(e + 3, 11), "NETSCAPE2.0");
    EXPECT_EQ(g.substr(e + 14, 5), std::string("\x03\x01\x00\x00\x00", 5));
    // The first graphic control extension: packed byte 0x10, delay 10.
    EXPECT_EQ(g.substr(e + 19, 8), std::string("\x21\xF9\x04\x10\x0A\x00\x00\x00", 8));
    EXPECT_EQ(g.back(), ';');
    // Appending has to replace the old trailer. A second one just before the end would mean that a
    // trailer was written twice.
    EXPECT_NE(g[g.size() - 2], ';');
    Slurped s = slurp(path("anim.gif"));
    EXPECT_EQ(s.images, 3);
    // The two appending calls give no loop count, so the block written with the first frame must
    // still be there.
    EXPECT_EQ(s.loop, 0);
    ASSERT_EQ(s.controls.size(), 3u);
    for (const GraphicsControlBlock& c : s.controls) {
        EXPECT_EQ(c.DelayTime, 10);
        // Disposal 4 sits in bits 2 to 4 of the packed byte, which is the 0x10 checked above.
        EXPECT_EQ(c.DisposalMode, 4);
        EXPECT_EQ(c.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    // The red of the third frame changes the palette: it has a local table,
    // the second (black and white as the first) has none.
    int error = 0;
    // The file is opened once more because slurp keeps no colour maps.
    GifFileType* gif = DGifOpenFileName(path("anim.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SavedImages[1].ImageDesc.ColorMap, nullptr);
    EXPECT_NE(gif->SavedImages[2].ImageDesc.ColorMap, nullptr);
    DGifCloseFile(gif, &error);
    // The first frame reads back as the drawing was then.
    run("ps caricagif " + word("anim.gif"));
    // The first frame had a line of 50 pixels, y 0 to 49. In the second and third frames (0, 50)
    // is drawn as well, so white there shows that the first frame was the one loaded.
    EXPECT_EQ(atTurtle(0, 49), Black);
    EXPECT_EQ(atTurtle(0, 50), White);
    EXPECT_EQ(run("stampa grandezzagif " + word("anim.gif")), "1000 1000\n");
}

TEST_F(PictureFiles, GifTransparencyAndDepths) {
    run("ps ascp [255 0 0] avanti 100");
    // The -1 inputs leave out the delay and the loop. The last two are the depth in bits and the
    // transparent colour.
    run("(salvagif " + word("t.gif") + " -1 \"falso -1 4 [255 0 0])");
    std::string g = bytes("t.gif");
    EXPECT_EQ(g.substr(0, 6), "GIF89a");
    // Multiplying by 17 repeats the digit in both halves of the byte: 3 * 17 = 0x33 puts bits - 1
    // into the colour resolution and the table size alike. With 4 bits the byte is 0xB3; with 8
    // bits the same sum gives 0xF7.
    EXPECT_EQ(uint8_t(g[10]), 0x80 | 3 * 17);
    // Palette by brightness: red (index 0), white (index 1).
    const size_t table = 13, e = 13 + 3 * 16;
    EXPECT_EQ(g.substr(table, 6), std::string("\xFF\x00\x00\xFF\xFF\xFF", 6));
    // The packed byte 0x11 is disposal 4 plus the transparency flag. The delay is 0 as none was
    // asked for, and the last value before the terminator is the index of red, 0.
    EXPECT_EQ(g.substr(e, 8), std::string("\x21\xF9\x04\x11\x00\x00\x00\x00", 8));
    Slurped s = slurp(path("t.gif"));
    ASSERT_EQ(s.controls.size(), 1u);
    EXPECT_EQ(s.controls[0].TransparentColor, 0);
    // A transparent colour given as a colour number: white is 7.
    run("(salvagif " + word("w.gif") + " 5 \"falso -1 1 7)");
    std::string w = bytes("w.gif");
    const size_t we = 13 + 3 * 2;
    // The two-entry table puts this extension at byte 19. Its delay is 5 and its transparent index
    // 1, since white comes after red in the palette.
    EXPECT_EQ(w.substr(we, 8), std::string("\x21\xF9\x04\x11\x05\x00\x01\x00", 8));
    // The code size follows the 8 bytes of the extension and the 10 of the image descriptor.
    EXPECT_EQ(w[we + 8 + 10], 2); // one-bit pictures code with size 2
    run("ps caricagif " + word("w.gif"));
    // A 1-bit picture of red and white keeps them both exactly.
    EXPECT_EQ(atTurtle(0, 50), rgbColour(255, 0, 0));
    EXPECT_EQ(atTurtle(5, 50), White);
    EXPECT_EQ(boxes(), "");
}

TEST_F(PictureFiles, GifRoundTripAt8Bits) {
    // Together they make exactly 256 colours and fill the palette, so nothing needs to be
    // approximated. The stripes cannot repeat the white: their red and green always add up to 254.
    run("ps");
    // 255 colours and the white of the rest.
    for (int i = 0; i < 255; ++i)
        vm.graphics->SurfaceBitmap->fillRect(i * 3, 0, i * 3 + 3, 10, rgbColour(i, 254 - i, i / 2));
    Raster before = *vm.graphics->SurfaceBitmap;
    run("salvagif " + word("c.gif"));
    // A different ascs colour before loading makes any pixel that the file does not restore stand
    // out.
    run("ps ascs [1 2 3] caricagif " + word("c.gif"));
    EXPECT_EQ(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                          size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
              0);
    // SetUp does not reset this colour, so the test has to put it back for the ones that expect
    // white.
    run("ascs [255 255 255]");
}

TEST_F(PictureFiles, BadGifFiles) {
    const char* readFailed =
        "Errore: Problema nella lettura del GIF, conrtrollare memoria e spazio sul disco\n";
    // A valid 2 x 2 image of two colours, and its parts.
    IndexedPicture two;
    two.width = two.height = 2;
    two.bits = 1;
    two.palette[1][0] = two.palette[1][1] = two.palette[1][2] = 255;
    two.index = {0, 1, 1, 0};
    uint8_t last[256][3] = {};
    std::string good;
    // The valid file is the stock from which the cases are cut, so a failure here ends the test.
    ASSERT_TRUE(encodeGifFrame(two, GifFrameOptions{}, last, good));
    // 13 bytes of signature and screen descriptor plus 2 palette entries of 3 bytes end at 19, and
    // the 10-byte descriptor ends at 29. The data runs from there up to the trailer, which is left
    // out: 29 + 1 makes the 30 subtracted below.
    const std::string header = good.substr(0, 13 + 6);
    const std::string descriptor = good.substr(19, 10);
    const std::string data = good.substr(29, good.size() - 30);
    // Confirms that the cut falls where the image descriptor starts; another table size would
    // shift all the parts.
    ASSERT_EQ(descriptor[0], ',');
    write("good.gif", good);
    // The undamaged file must be accepted first, or the failures below would prove nothing about
    // the damage.
    EXPECT_EQ(run("stampa grandezzagif " + word("good.gif")), "2 2\n");
    EXPECT_EQ(boxes(), "");
    struct Case {
        const char* what;
        // In the endless case each FF is read as a length of 255, so every sub-block takes 256
        // bytes and 2000 bytes run out in the eighth without a terminator. In the last case the
        // local table has 2 entries and the pixels ask for index 2.
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"not a GIF", "hello world, this is text"},
        {"header only", header},
        {"zero frames", header + ";"},
        {"extensions and no frame", header + std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00;", 9)},
        {"truncated image data", header + descriptor + data.substr(0, data.size() - 2)},
        {"image data that never ends", header + descriptor + "\x02" + std::string(2000, '\xFF')},
        {"huge image",
         std::string("GIF89a\xFF\xFF\xFF\xFF\x80\x00\x00", 13) + std::string(6, '\0') +
             std::string("\x2C\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00", 10) + data + ";"},
        {"no colour table",
         std::string("GIF89a\x02\x00\x02\x00\x00\x00\x00", 13) + descriptor + data + ";"},
        {"zero-sized image",
         header + std::string("\x2C\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10) + data + ";"},
        {"index beyond a short local table",
         header + descriptor.substr(0, 9) + "\x80" + std::string("\x00\x00\x00\x01\x01\x01", 6) +
             std::string("\x02\x02\x94\x5C\x00;", 6)}, // four pixels of index 2
    };
    run("ps su asxy -100 -100 ascr [255 0 0] bloccodis 300 300");
    Raster before = *vm.graphics->SurfaceBitmap;
    for (const Case& c : cases) {
        write("bad.gif", c.content);
        interpreter().boxes.clear();
        std::string out = run("caricagif " + word("bad.gif") + " stampa \"dopo");
        EXPECT_EQ(boxes(), readFailed) << c.what;
        EXPECT_EQ(out.find("dopo"), std::string::npos) << c.what;
        interpreter().boxes.clear();
        // Asking for the size fails on the same files, even where only the image data is cut
        // short. Here, unlike caricadisdim, intact headers are not enough.
        out = run("stampa grandezzagif " + word("bad.gif"));
        EXPECT_EQ(boxes(), readFailed) << c.what;
        // Only the stop notice is printed; no size gets out before the error.
        EXPECT_EQ(out, "Sto fermando...\n") << c.what;
        EXPECT_EQ(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                              size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
                  0)
            << c.what;
    }
}

// Output callback for giflib: UserData is the pointer given to EGifOpen, here the target string.
// The returned count must equal n, as any other value tells the library that the write failed.
int appendToString(GifFileType* gif, const GifByteType* bytes, int n) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), size_t(n));
    return n;
}

TEST_F(PictureFiles, InterlacedGifRowsGoBackInPlace) {
    // A 1 x 10 picture whose row y has colour index y, written interlaced
    // (rows 0 8, 4, 2 6, 1 3 5 7 9) by giflib's own writer.
    std::string bytes;
    int error = 0;
    // The string receives bytes until the file is closed, so it has to outlive gif.
    GifFileType* gif = EGifOpen(&bytes, appendToString, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[16] = {};
    // Red is ten times the index and green falls as it rises, so each row's colour tells which row
    // it is.
    for (int i = 0; i < 16; ++i)
        colours[i] = GifColorType{GifByteType(i * 10), GifByteType(255 - i), 7};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    ASSERT_EQ(EGifPutScreenDesc(gif, 1, 10, 4, 0, map), GIF_OK);
    // The true sets the interlace flag and no more: the library writes lines in the order they are
    // handed over, so the loop below has to supply the interlaced order itself.
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 1, 10, true, nullptr), GIF_OK);
    for (int y : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) {
        GifPixelType p = GifPixelType(y);
        ASSERT_EQ(EGifPutLine(gif, &p, 1), GIF_OK);
    }
    // Closing writes the trailer, so the string is a complete GIF only after this call.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // The library works with its own copy of the map; this one still belongs to the test.
    GifFreeMapObject(map);
    MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::optional<Raster> picture;
    ASSERT_TRUE(decodeGif(source, picture));
    ASSERT_EQ(picture->height(), 10);
    // Row 4 was written third and must come back as row 4, with colour (40, 251, 7). A decoder
    // that kept the stored order would put it in row 2.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(picture->pixel(0, y), rgbColour(y * 10, 255 - y, 7)) << "row " << y;
}

TEST_F(PictureFiles, AppendingNeedsAGif) {
    const char* writeFailed =
        "Errore: Problema nella generazione del GIF, conrtrollare memoria e spazio sul disco\n";
    run("(salvagif " + word("none.gif") + " 10 \"vero)");
    EXPECT_EQ(boxes(), writeFailed);
    // A failed append must not leave a new, empty file behind.
    EXPECT_NE(access(path("none.gif").c_str(), F_OK), 0);
    // A file that is not a GIF is left as it was.
    write("text.gif", "not a picture;");
    interpreter().boxes.clear();
    run("(salvagif " + word("text.gif") + " 10 \"vero)");
    EXPECT_EQ(boxes(), writeFailed);
    // The text ends in a semicolon, the same byte as a GIF trailer, so looking at the last byte
    // alone would take it for a GIF and add a frame to it.
    EXPECT_EQ(bytes("text.gif"), "not a picture;");
    interpreter().boxes.clear();
    run("salvagif " + word("no/such/dir.gif"));
    EXPECT_EQ(boxes(), writeFailed);
}

TEST_F(PictureFiles, MenuCommandsUseTheSameReadersAndWriters) {
    run("ps ascr [0 0 255] bloccodis 10 10");
    // The first flag chooses GIF over BMP and the second saving over loading. The same call with
    // false at the end reads the file back further down.
    EXPECT_TRUE(pictureFileCommand(path("m.GIF"), true, true));
    EXPECT_TRUE(pictureFileCommand(path("m.bmp"), false, true));
    EXPECT_TRUE(pngFileCommand(path("m.png")));
    EXPECT_EQ(bytes("m.GIF").substr(0, 6), "GIF87a");
    EXPECT_EQ(bytes("m.bmp").size(), 3000054u);
    EXPECT_EQ(bytes("m.png").substr(1, 3), "PNG");
    QImage png(QString::fromStdString(path("m.png")));
    // The block fills upwards from the turtle's pixel (500, 500), so it covers rows 491 to 500 and
    // includes this one. The mask removes the alpha byte.
    EXPECT_EQ(png.pixel(500, 499) & 0xFFFFFF, 0x0000FFu);
    run("ps");
    EXPECT_TRUE(pictureFileCommand(path("m.GIF"), true, false));
    EXPECT_EQ(atTurtle(0, 0), rgbColour(0, 0, 255));
    run("ps");
    EXPECT_TRUE(pictureFileCommand(path("m.bmp"), false, false));
    EXPECT_EQ(atTurtle(9, 9), rgbColour(0, 0, 255));
    EXPECT_EQ(boxes(), "");
    // A failure is returned as false and also shown as a box, with the message that the Logo
    // command gives.
    EXPECT_FALSE(pictureFileCommand(path("absent.gif"), true, false));
    EXPECT_EQ(boxes(),
              "Errore: Problema nella lettura del GIF, conrtrollare memoria e spazio sul disco\n");
    // The commands were called directly and not through run, so the error state is ended by hand
    // here; throwing() must be false afterwards.
    finishTopLevelRun();
    EXPECT_FALSE(throwing());
}

TEST_F(PictureFiles, SaveDrawingWritesPngByItsExtension) {
    run("ps ascr [0 0 255] bloccodis 10 10");
    // The upper-case extension must select PNG just as the lower-case one would. The .bmp name
    // below goes to the BMP writer through the same function.
    ASSERT_TRUE(saveDrawing(path("d.PNG")));
    QImage png(QString::fromStdString(path("d.PNG")));
    ASSERT_FALSE(png.isNull());
    // Pixel (505, 495) is the turtle position (5, 5), inside the 10 x 10 block.
    EXPECT_EQ(png.pixel(505, 495) & 0xFFFFFF, 0x0000FFu);
    ASSERT_TRUE(saveDrawing(path("d.bmp")));
    EXPECT_EQ(bytes("d.bmp").substr(0, 2), "BM");
}

// --- Slots ------------------------------------------------------------------

class Slots : public PictureFiles {};

TEST_F(Slots, EveryModeCombinesSourceAndDestination) {
    // Source: a 2 x 1 picture of two colours; destination: two other colours.
    const ColourValue s0 = rgbColour(0xF0, 0x0F, 0x55), s1 = rgbColour(0x12, 0x34, 0x56);
    const ColourValue d0 = rgbColour(0xAA, 0xCC, 0x0F), d1 = rgbColour(0x01, 0x80, 0xFF);
    // States the nine modes independently of the drawing code, on whole 24-bit colours. Inverting
    // also sets the unused top byte, which the final mask removes.
    auto expected = [](int mode, uint32_t s, uint32_t d) -> uint32_t {
        uint32_t r = 0;
        switch (mode) {
        case 1: r = s; break;
        case 2: r = s | d; break;
        case 3: r = s & d; break;
        case 4: r = s ^ d; break;
        case 5: r = s & ~d; break;
        case 6: r = ~s; break;
        case 7: r = ~(s | d); break;
        case 8: r = ~s | d; break;
        case 9: r = ~d; break;
        }
        return r & 0xFFFFFF;
    };
    // The pixel under the turtle at the origin, where copying and pasting both start.
    const int X = vm.session.DrawingWidth / 2, Y = vm.session.DrawingHeight / 2;
    for (int mode = 1; mode <= 9; ++mode) {
        run("ps su tana asindicedis 5");
        vm.graphics->SurfaceBitmap->setPixel(X, Y, s0);
        vm.graphics->SurfaceBitmap->setPixel(X + 1, Y, s1);
        run("copiadis 2 1");
        // The destination colours replace the source after it has been copied, so the paste must
        // take its source from the slot and not from the drawing.
        vm.graphics->SurfaceBitmap->setPixel(X, Y, d0);
        vm.graphics->SurfaceBitmap->setPixel(X + 1, Y, d1);
        run("asmododis " + std::to_string(mode) + " incolladis");
        EXPECT_EQ(run("stampa mododis"), std::to_string(mode) + "\n");
        EXPECT_EQ(at(X, Y), expected(mode, s0, d0)) << "mode " << mode;
        EXPECT_EQ(at(X + 1, Y), expected(mode, s1, d1)) << "mode " << mode;
        // The pixels to the right of the picture and above it must stay as they were, also in the
        // modes that invert.
        EXPECT_EQ(at(X + 2, Y), White) << "mode " << mode;
        EXPECT_EQ(at(X, Y - 1), White) << "mode " << mode;
    }
    EXPECT_EQ(boxes(), "");
    run("asmododis 1");
}

TEST_F(Slots, CutCopyStretchAndPasteAtTheTurtle) {
    run("ps su tana asindicedis 3 ascr [0 128 0] bloccodis 20 10");
    // bloccodis fills from the turtle's pixel up and to the right.
    EXPECT_EQ(atTurtle(0, 0), rgbColour(0, 128, 0));
    EXPECT_EQ(atTurtle(19, 9), rgbColour(0, 128, 0));
    EXPECT_EQ(atTurtle(20, 0), White);
    EXPECT_EQ(atTurtle(0, 10), White);
    EXPECT_EQ(atTurtle(0, -1), White);
    run("tagliadis 20 10");
    EXPECT_EQ(atTurtle(0, 0), White); // cut blanks the area
    EXPECT_EQ(atTurtle(19, 9), White);
    EXPECT_EQ(run("stampa dimdis"), "20 10\n");
    // Stretching works on the slot's contents, not on the drawing. The picture is a single colour,
    // so the result is the same however the pixels are resampled.
    run("adattadis 40 20");
    EXPECT_EQ(run("stampa dimdis"), "40 20\n");
    run("asxy 100 100 incolladis");
    EXPECT_EQ(atTurtle(100, 100), rgbColour(0, 128, 0));
    // Pasted at (100, 100), the 40 x 20 picture ends at (139, 119); the next column and the next
    // row stay white.
    EXPECT_EQ(atTurtle(139, 119), rgbColour(0, 128, 0));
    EXPECT_EQ(atTurtle(140, 100), White);
    EXPECT_EQ(atTurtle(100, 120), White);
    // Two slots are independent.
    run("asindicedis 4 copiadis 5 5 asindicedis 3");
    EXPECT_EQ(run("stampa dimdis"), "40 20\n");
    // A zero size empties the slot without an error.
    run("copiadis 0 10");
    EXPECT_EQ(run("stampa dimdis"), "0 0\n");
    EXPECT_EQ(boxes(), "");
    // Emptying the slot was no error, but pasting from it is.
    run("incolladis stampa \"dopo");
    EXPECT_EQ(boxes(), "Errore: Niente da incollare\n");
}

TEST_F(Slots, InvertModeTwiceRestoresTheDrawing) {
    // The copied area reaches 3 pixels below and to the left of the block and 1 beyond it on the
    // other sides, so the slot holds both the colour and white.
    run("ps su tana asindicedis 6 ascr [10 200 30] bloccodis 8 8 asxy -3 -3 copiadis 12 12");
    run("asxy 20 -5 ascr [200 0 100] bloccodis 30 30");
    Raster before = *vm.graphics->SurfaceBitmap;
    run("asmododis 4 incolladis");
    // The first paste must change something; if it did nothing, the comparison after the second
    // would pass without proving anything.
    EXPECT_NE(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                          size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
              0);
    // Mode 4 is exclusive or, and (d ^ s) ^ s is d again, whatever the two colours are.
    run("incolladis");
    EXPECT_EQ(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                          size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
              0);
    run("asmododis 1");
}

TEST_F(Slots, SlotIntoSlot) {
    run("ps su tana asindicedis 7 copiadis 10 10"); // white 10 x 10
    run("ascr [0 0 255] bloccodis 2 3 asindicedis 8 copiadis 2 3");
    // The current slot, 8, is the source; the inputs name the target slot and the column and row
    // in it where the lower-left pixel goes.
    run("asindicedis 8 incollaindicedis 7 1 2");
    // Slot 7 now has blue at columns 1..2 and rows 2..4 counted from its bottom.
    run("ps asindicedis 7 incolladis");
    EXPECT_EQ(atTurtle(1, 2), rgbColour(0, 0, 255));
    EXPECT_EQ(atTurtle(2, 4), rgbColour(0, 0, 255));
    EXPECT_EQ(atTurtle(0, 2), White);
    EXPECT_EQ(atTurtle(1, 5), White);
    EXPECT_EQ(atTurtle(1, 1), White);
    EXPECT_EQ(boxes(), "");
    struct Case {
        const char* line;
        const char* box;
    } cases[] = {
        {"incollaindicedis 1024 0 0", "Errore: Indice disegno fuori limiti\n"},
        {"incollaindicedis 9 0 0", "Errore: Indice disegno richiede che sia creato un disegno\n"},
        {"asindicedis 10 incollaindicedis 7 0 0", "Errore: Niente da incollare\n"},
        {"asindicedis 1024", "Errore: Indice disegno fuori limiti\n"},
        {"asmododis 10", "Errore: ModoDis illegale\n"},
        {"asmododis 0", "Errore: ModoDis illegale\n"},
    };
    for (const Case& c : cases) {
        interpreter().boxes.clear();
        std::string out = run(std::string(c.line) + " stampa \"dopo");
        EXPECT_EQ(boxes(), c.box) << c.line;
        EXPECT_EQ(out.find("dopo"), std::string::npos) << c.line;
    }
    EXPECT_EQ(run("stampa indicedis"), "10\n");
    // The illegal modes 10 and 0 left the mode at 1.
    EXPECT_EQ(run("stampa mododis"), "1\n");
}

TEST_F(Slots, SlotZeroIsTheClipboard) {
    run("ps su tana asindicedis 0 ascr [255 0 0] bloccodis 10 5 copiadis 10 5");
    // Must be fatal, because the next lines look inside the optional.
    ASSERT_TRUE(pictures().localClipboard);
    EXPECT_EQ(pictures().localClipboard->width(), 10);
    EXPECT_EQ(pictures().localClipboard->height(), 5);
    EXPECT_FALSE(pictures().slots[0].valid); // slot 0 keeps nothing
    EXPECT_EQ(run("stampa dimdis"), "10 5\n");
    run("asxy 50 50 incolladis");
    EXPECT_EQ(atTurtle(50, 50), rgbColour(255, 0, 0));
    EXPECT_EQ(atTurtle(59, 54), rgbColour(255, 0, 0));
    // The clipboard still holds it: a stretched copy goes back to it.
    run("adattadis 20 10");
    EXPECT_EQ(run("stampa dimdis"), "20 10\n");
    // Copying into slot 5 must leave the clipboard alone, so returning to slot 0 finds the 20 x 10
    // picture again.
    run("asindicedis 5 copiadis 3 3 asindicedis 0");
    EXPECT_EQ(run("stampa dimdis"), "20 10\n");
    EXPECT_EQ(boxes(), "");
}

TEST_F(Slots, TurtlePicturesIn2D) {
    run("ps su tana asindicedis 2 ascr [0 0 255] bloccodis 6 4 copiadis 6 4 ps");
    // tartadis gives the turtle the picture in the slot of its own number, which is why the
    // picture was copied into slot 2.
    run("astarta 2 mostarta tartadis asxy 30 40");
    EXPECT_EQ(run("stampa modotarta"), "1\n");
    Raster shown = *vm.graphics->SurfaceBitmap;
    // Turtles are painted over a copy; the drawing itself never receives them, as the check of
    // (30, 40) below shows.
    drawTurtlesOnto(shown);
    // The lambda holds shown by reference, so it also sees the raster assigned again after the
    // mode change.
    auto shownAt = [&](int x, int y) {
        return shown.pixel(vm.session.DrawingWidth / 2 + x, vm.session.DrawingHeight / 2 - y);
    };
    EXPECT_EQ(shownAt(30, 40), rgbColour(0, 0, 255));
    EXPECT_EQ(shownAt(35, 43), rgbColour(0, 0, 255));
    EXPECT_EQ(shownAt(36, 40), White);
    EXPECT_EQ(shownAt(30, 44), White);
    EXPECT_EQ(atTurtle(30, 40), White); // never drawn into the drawing
    // The turtle's mode applies: not-copy shows yellow.
    run("asmodotarta 6");
    EXPECT_EQ(run("stampa modotarta"), "6\n");
    shown = *vm.graphics->SurfaceBitmap;
    drawTurtlesOnto(shown);
    // Not-copy inverts the picture and ignores what lies under it: blue (0, 0, 255) becomes (255,
    // 255, 0).
    EXPECT_EQ(shownAt(30, 40), rgbColour(255, 255, 0));
    // A turtle without a picture ignores asmodotarta, input and all.
    run("astarta 3 mostarta");
    EXPECT_EQ(run("stampa modotarta"), "1\n");
    run("asmodotarta 44");
    EXPECT_EQ(run("stampa modotarta"), "1\n");
    EXPECT_EQ(boxes(), "");
    // The same input of 44 is an error as soon as the turtle has a picture.
    run("astarta 2 asmodotarta 44");
    EXPECT_EQ(boxes(), "Errore: ModoDis illegale\n");
    // An empty slot turns the turtle back into its figure at the next repaint.
    run("astarta 9 mostarta tartadis");
    interpreter().boxes.clear();
    shown = *vm.graphics->SurfaceBitmap;
    drawTurtlesOnto(shown);
    // Painting drops the picture from the turtle; the message is fetched by the separate call that
    // follows.
    EXPECT_EQ(vm.graphics->TurtleTable[9].bitmapRop, 0u);
    reportMissingTurtlePicture();
    EXPECT_EQ(boxes(), "Errore: La tarturuga 9 non ha immagine, fermo tutto.\n");
    run("astarta 0 ps");
}

// A camera that maps camera units one to one onto pixels in the plane z = 0:
// the eye at height 500 (camera units) with a field of view of 90 degrees; a
// point with z > 500 is behind the eye.
void oneToOneCamera() {
    run("prospettiva");
    // Entry 1024 of the turtle table is the camera's place. Positions are stored multiplied by
    // Scale3D.
    vm.graphics->TurtleTable[1024].position[2] = 500 * Scale3D;
    TThreeD& cam = camera();
    // At 90 degrees half the view is as wide as the eye is far away: 500 units at distance 500,
    // which matches the 500 pixels from the centre to the edge of the drawing.
    cam.fieldOfView = 90 * DegToRad;
    cam.updateCamera();
    // The limits are set after updateCamera and are wide enough that depth alone excludes none of
    // the points used here.
    cam.nearLimit = -1e6, cam.farLimit = 1e6;
}

TEST_F(Slots, PicturesFollowTheProjectedTurtleIn3D) {
    run("ps");
    oneToOneCamera();
    // A reference to the entry of the current turtle; the writes below move that turtle directly,
    // without a Logo command.
    TurtleEntry& t = turtle();
    t.position[0] = 20 * Scale3D, t.position[1] = 10 * Scale3D, t.position[2] = 0;
    run("asindicedis 1 ascr [0 255 0] bloccodis 4 4");
    EXPECT_EQ(atTurtle(20, 10), rgbColour(0, 255, 0));
    EXPECT_EQ(atTurtle(23, 13), rgbColour(0, 255, 0));
    run("copiadis 4 4");
    EXPECT_EQ(run("stampa dimdis"), "4 4\n");
    // A clipped turtle does nothing at all.
    t.position[2] = 1000 * Scale3D;
    Raster before = *vm.graphics->SurfaceBitmap;
    run("copiadis 2 2 bloccodis 50 50 incolladis tagliadis 3 3");
    // Still the earlier 4 x 4 picture: neither the copy of 2 x 2 nor the cut of 3 x 3 reached the
    // slot, and none of the commands reports an error.
    EXPECT_EQ(run("stampa dimdis"), "4 4\n");
    EXPECT_EQ(std::memcmp(before.bits(), vm.graphics->SurfaceBitmap->bits(),
                          size_t(vm.session.DrawingWidth) * vm.session.DrawingHeight * 4),
              0);
    EXPECT_EQ(boxes(), "");
    // A turtle picture at the projected pixel.
    t.position[0] = -30 * Scale3D, t.position[1] = -20 * Scale3D, t.position[2] = 0;
    // t still refers to the earlier turtle, so the entry of turtle 1 is set separately below. Its
    // picture comes from slot 1, the green 4 x 4 block.
    run("astarta 1 mostarta tartadis");
    vm.graphics->TurtleTable[1].position[0] = -30 * Scale3D;
    vm.graphics->TurtleTable[1].position[1] = -20 * Scale3D;
    vm.graphics->TurtleTable[1].position[2] = 0;
    Raster shown = *vm.graphics->SurfaceBitmap;
    drawTurtlesOnto(shown);
    EXPECT_EQ(shown.pixel(vm.session.DrawingWidth / 2 - 30, vm.session.DrawingHeight / 2 + 20),
              rgbColour(0, 255, 0));
    // Three pixels right and three up from the first check, this is the picture's opposite corner.
    EXPECT_EQ(shown.pixel(vm.session.DrawingWidth / 2 - 27, vm.session.DrawingHeight / 2 + 17),
              rgbColour(0, 255, 0));
    // SetUp does not choose the drawing mode, so the test has to leave prospettiva itself before
    // others use the interpreter.
    run("astarta 0 ps circolare");
}

} // namespace
} // namespace brivel
