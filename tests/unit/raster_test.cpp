// Pixel-level tests of the raster surface and of what the turtle primitives put into it.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <random>
#include <string>

#include "core/frontend.h"
#include "core/interpreter.h"
#include "graphics/labels.h"
#include "graphics/pen.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "interp_fixture.h"
#include "modules/rasterimage.h"

namespace brivel {
namespace {

// A Raster made without a colour starts out white, so the tests read white as untouched and count
// pixels in the other colours to see what was drawn.
constexpr ColourValue White = rgbColour(255, 255, 255);
constexpr ColourValue Black = 0;
constexpr ColourValue Red = rgbColour(255, 0, 0);

// Fonts need a Qt GUI application; the offscreen platform serves tests.
void ensureGuiApplication() {
    // Qt allows one application object per process, so later calls keep the one already there.
    if (QCoreApplication::instance()) return;
    // The platform is chosen while the application object is constructed, so the variable must be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps referring to argc and argv after its constructor returns; as statics
    // they live as long as it does. The object itself is never deleted and lasts until the process
    // ends.
    static int argc = 1;
    static char name[] = "raster_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

int64_t countColour(const Raster& r, ColourValue c) {
    int64_t n = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            n += r.pixel(x, y) == c;
    return n;
}

bool sameContent(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    // The sizes were compared first, so both pixel blocks have the same length here. The cast
    // comes before the multiplication so that the product is not formed in int.
    return std::equal(a.bits(), a.bits() + size_t(a.width()) * a.height(), b.bits());
}

// --- Pixels written at first use -----------------------------------------

// A raster's pixels are written when first used; every way in sees the fill
// colour, the last fill before that use included, and copies stay apart.
TEST(RasterFirstUse, EveryAccessSeesTheFillColour) {
    Raster fresh(5, 4, Red);
    EXPECT_EQ(fresh.pixel(4, 3), Red);
    Raster refilled(5, 4, Red);
    refilled.fill(Black);
    refilled.fill(White);
    // Of the two fills made before the first read, the last one wins, in all 5 * 4 pixels.
    EXPECT_EQ(countColour(refilled, White), 20);
    Raster viaBits(3, 2, Red);
    // The const reference selects the reading overload of bits(); index 5 is the last pixel of the
    // 3 by 2 raster.
    const Raster& constant = viaBits;
    EXPECT_EQ(constant.bits()[5], pixelWord(Red));
    EXPECT_EQ(rasterImage(viaBits).pixel(2, 1), QColor(255, 0, 0).rgb());
    Raster original(3, 3, White);
    // The copy is taken before the original's pixels have been used, so the write to the copy must
    // produce its own pixels and leave the original white.
    Raster copy = original;
    copy.setPixel(1, 1, Black);
    EXPECT_EQ(original.pixel(1, 1), White);
    EXPECT_EQ(copy.pixel(1, 1), Black);
    EXPECT_EQ(countColour(copy, White), 8);
    Raster target(4, 1, Black);
    Raster source(4, 1, Red);
    // Neither raster has been read yet: the source must supply its red, and the target its black
    // for the two columns that the copy doesn't cover.
    target.blockTransfer(0, 0, 2, 1, &source, 0, 0, RopSrcCopy);
    EXPECT_EQ(target.pixel(1, 0), Red);
    EXPECT_EQ(target.pixel(2, 0), Black);
    source.fill(White); // already written: filled as a rectangle
    EXPECT_EQ(countColour(source, White), 4);
}

// --- Lines -----------------------------------------------------------------

TEST(RasterLine, ThinLineLeavesOutItsEndPixel) {
    // A thin line has as many pixels as the larger of its two distances: from 10,10 to 40,25 these
    // are 30 and 15, so 30. The end pixel is left out, so that lines drawn one after another don't
    // draw their joints twice, and a line without length draws nothing.
    struct Case {
        int x0, y0, x1, y1;
        int64_t pixels;
    } cases[] = {
        {10, 10, 20, 10, 10}, {20, 10, 10, 10, 10}, {10, 10, 10, 30, 20}, {10, 10, 40, 25, 30},
        {40, 25, 10, 10, 30}, {5, 5, 25, 45, 40},   {30, 30, 30, 30, 0},  {0, 0, 49, 49, 49},
    };
    for (const Case& c : cases) {
        Raster r(50, 50);
        r.line(c.x0, c.y0, c.x1, c.y1, Black, 1, LineMode::Copy);
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        EXPECT_EQ(countColour(r, Black), c.pixels);
        // With no length, start and end are the same unpainted pixel, so the two checks can't both
        // apply.
        if (c.pixels > 0) {
            EXPECT_EQ(r.pixel(c.x0, c.y0), Black);
            EXPECT_EQ(r.pixel(c.x1, c.y1), White);
        }
    }
}

TEST(RasterLine, WidthZeroAndOneAreTheSameThinLine) {
    Raster a(60, 60), b(60, 60);
    a.line(3, 50, 57, 7, Red, 0, LineMode::Copy);
    b.line(3, 50, 57, 7, Red, 1, LineMode::Copy);
    EXPECT_TRUE(sameContent(a, b));
    // The distances are 54 across and 43 up, and the larger gives the count.
    EXPECT_EQ(countColour(a, Red), 54);
}

// A line from far outside draws on the raster exactly the pixels the same
// line draws on a raster large enough to hold it whole.
TEST(RasterLine, ClippingKeepsThePixelsOfTheWholeLine) {
    // The offset moves the smallest coordinates of the table to 0, so pixel x,y of the small
    // raster is x+300,y+200 of the big one, where the lines fit from end to end.
    const int ox = 300, oy = 200;
    struct Case {
        int x0, y0, x1, y1, width;
    } cases[] = {
        {-300, -200, 400, 350, 1}, {450, -150, -250, 120, 1}, {-10, 50, 130, 51, 1},
        {-300, -200, 400, 350, 7}, {50, -200, 60, 480, 4},
    };
    for (const Case& c : cases) {
        Raster small(100, 100), big(800, 700);
        small.line(c.x0, c.y0, c.x1, c.y1, Black, c.width, LineMode::Copy);
        big.line(c.x0 + ox, c.y0 + oy, c.x1 + ox, c.y1 + oy, Black, c.width, LineMode::Copy);
        // Clipping must keep the steps of the whole line. Starting afresh at the point where the
        // line enters the raster could round differently and shift single pixels.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(small.pixel(x, y), big.pixel(x + ox, y + oy)) << x << "," << y;
    }
}

TEST(RasterLine, HugeCoordinatesAreClipped) {
    Raster r(100, 100);
    // 2 to the power 40 doesn't fit in 32 bits, so the coordinates must stay 64 bits wide until
    // they have been clipped.
    const int64_t far = int64_t(1) << 40;
    r.line(-far, 50, far, 50, Black, 1, LineMode::Copy);
    EXPECT_EQ(countColour(r, Black), 100);
    r.line(-far, -far, far, far, Red, 1, LineMode::Copy);
    // The line has slope one and passes through 0,0, so clipping must bring it in exactly on the
    // diagonal.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(r.pixel(i, i), Red) << i;
    Raster w(100, 100);
    w.line(-far, 50, far, 50, Black, 10000, LineMode::Copy);
    // A width of 10000 reaches about 5000 rows to either side of row 50, which covers the whole
    // raster.
    EXPECT_EQ(countColour(w, Black), 100 * 100);
}

TEST(RasterLine, WideHorizontalLineCoversItsWidthInRows) {
    for (int width : {2, 3, 4, 5, 10}) {
        Raster r(100, 100);
        r.line(20, 50, 80, 50, Black, width, LineMode::Copy);
        int rows = 0;
        // Column 50 lies midway between the ends, far from the round caps, so it crosses just the
        // body of the line.
        for (int y = 0; y < 100; ++y)
            rows += r.pixel(50, y) == Black;
        EXPECT_EQ(rows, width) << "width " << width;
        // Round ends reach beyond the end points.
        EXPECT_EQ(r.pixel(80, 50), Black) << "width " << width;
    }
}

TEST(RasterLine, InvertingTwiceRestoresThePicture) {
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Coordinates run from -40 to 240 on a raster of 200 by 200, so many lines are clipped. Widths
    // from 0 to 12 take in both thin and wide lines.
    std::uniform_int_distribution<int> coord(-40, 240), width(0, 12), comp(0, 255);
    Raster r(200, 200);
    for (int i = 0; i < 200; ++i)
        r.setPixel(coord(random), coord(random),
                   rgbColour(comp(random), comp(random), comp(random)));
    const Raster before = r;
    for (int i = 0; i < 50; ++i) {
        int x0 = coord(random), y0 = coord(random), x1 = coord(random), y1 = coord(random);
        int w = width(random);
        r.line(x0, y0, x1, y1, Red, w, LineMode::Invert);
        // Guards against an inversion that does nothing. A change is demanded just for lines that
        // have a length and start on the raster, since others may miss it altogether.
        EXPECT_FALSE(sameContent(r, before) && (x0 != x1 || y0 != y1) && x0 >= 0 && x0 < 200 &&
                     y0 >= 0 && y0 < 200);
        // The second pass uses another colour on purpose: inverting must depend on the pixels
        // alone, or the picture would not come back.
        r.line(x0, y0, x1, y1, Black, w, LineMode::Invert);
        ASSERT_TRUE(sameContent(r, before))
            << x0 << "," << y0 << " " << x1 << "," << y1 << " w" << w;
    }
}

// --- Pixels, rectangles, fills ----------------------------------------------

TEST(RasterPixel, ReadsBackAndRefusesOutside) {
    Raster r(10, 10);
    r.setPixel(3, 4, rgbColour(1, 2, 3));
    EXPECT_EQ(r.pixel(3, 4), rgbColour(1, 2, 3));
    for (auto [x, y] : {std::pair<int64_t, int64_t>{-1, 0}, {10, 0}, {0, 10}, {0, -1}}) {
        // Writes outside are ignored, and reading there gives InvalidColour. The count at the end
        // shows that no such write landed in a neighbouring row.
        r.setPixel(x, y, Black);
        EXPECT_EQ(r.pixel(x, y), InvalidColour);
    }
    EXPECT_EQ(countColour(r, Black), 0);
}

TEST(RasterFill, RectangleIsHalfOpenAndClipped) {
    Raster r(20, 20);
    // Right and bottom are left out: columns 5 to 9 and rows 5 to 7 make 5 * 3 = 15 pixels.
    r.fillRect(5, 5, 10, 8, Red);
    EXPECT_EQ(countColour(r, Red), 15);
    EXPECT_EQ(r.pixel(10, 5), White);
    EXPECT_EQ(r.pixel(5, 8), White);
    r.fillRect(-100, -100, 3, 1000, Black);
    // After clipping, columns 0 to 2 of all 20 rows remain.
    EXPECT_EQ(countColour(r, Black), 60);
}

// A red frame with a black bar through its inside: the surface fill stops at
// the bar, the border fill crosses it and stops at the frame.
TEST(RasterFill, BorderAndSurfaceVariants) {
    // The frame runs along 5 and 30, so the inside is 6 to 29, or 24 by 24. The bar in column 18
    // leaves columns 6 to 17, twelve wide, on the side where the fills start.
    auto picture = [] {
        Raster r(40, 40);
        for (int i = 5; i <= 30; ++i) {
            r.setPixel(i, 5, Red), r.setPixel(i, 30, Red);
            r.setPixel(5, i, Red), r.setPixel(30, i, Red);
        }
        for (int y = 6; y < 30; ++y)
            r.setPixel(18, y, Black);
        return r;
    };
    const ColourValue fill = rgbColour(0, 0, 255);
    Raster surface = picture();
    // For a surface fill the colour passed is the one to replace; for a border fill it is the one
    // to stop at.
    EXPECT_TRUE(surface.floodFill(10, 10, White, FillKind::Surface, fill));
    EXPECT_EQ(countColour(surface, fill), 12 * 24);
    EXPECT_EQ(surface.pixel(25, 10), White);
    Raster border = picture();
    EXPECT_TRUE(border.floodFill(10, 10, Red, FillKind::Border, fill));
    // The bar is painted over too, so the whole inside counts.
    EXPECT_EQ(countColour(border, fill), 24 * 24);
    EXPECT_EQ(border.pixel(2, 2), White);
    // Not starting on a qualifying pixel, or off the raster: nothing.
    Raster r = picture();
    // 5,5 is a corner of the frame and has the border colour itself, so there is nothing to start
    // from.
    EXPECT_FALSE(r.floodFill(5, 5, Red, FillKind::Border, fill));
    EXPECT_FALSE(r.floodFill(-1, 5, White, FillKind::Surface, fill));
    EXPECT_FALSE(r.floodFill(40, 5, Red, FillKind::Border, fill));
    EXPECT_EQ(countColour(r, fill), 0);
}

TEST(RasterFill, EndsWhenTheFillColourQualifiesItself) {
    Raster r(300, 300);
    // Painted pixels still look unpainted here, so the fill has to know by other means where it
    // has been, or it would never end.
    EXPECT_TRUE(r.floodFill(150, 150, White, FillKind::Surface, White));
    EXPECT_TRUE(r.floodFill(150, 150, Black, FillKind::Border, White));
    EXPECT_EQ(countColour(r, White), 300 * 300);
    // A comb of one-pixel teeth fills completely.
    Raster comb(301, 101);
    // The teeth stand in the odd columns and stop at row 99, since a line leaves out its end
    // pixel. Row 100 stays open and joins the 151 gaps, so the fill must go up into each gap from
    // there.
    for (int x = 1; x < 301; x += 2)
        comb.line(x, 0, x, 100, Black, 1, LineMode::Copy);
    EXPECT_TRUE(comb.floodFill(0, 100, White, FillKind::Surface, Red));
    EXPECT_EQ(countColour(comb, White), 0);
}

// --- Block transfers ---------------------------------------------------------

TEST(RasterBlock, RasterOperations) {
    // The three parts differ from one another, and their complement is F0 0F AA, so mixed-up
    // channels or a missed inversion would show.
    Raster src(4, 4, rgbColour(0x0F, 0xF0, 0x55));
    // Targets are chosen so that the result can be worked out by hand: for RopSrcAnd the blue part
    // is 0x55 and 0x0F, which is 0x05, and for RopSrcPaint source and target complete each other
    // to white.
    struct Case {
        uint32_t rop;
        ColourValue dst, expect;
    } cases[] = {
        {RopSrcCopy, Red, rgbColour(0x0F, 0xF0, 0x55)},
        {RopSrcPaint, rgbColour(0xF0, 0x0F, 0xAA), White},
        {RopSrcAnd, rgbColour(0xFF, 0x00, 0x0F), rgbColour(0x0F, 0x00, 0x05)},
        {RopSrcInvert, rgbColour(0xFF, 0xFF, 0xFF), rgbColour(0xF0, 0x0F, 0xAA)},
        {RopSrcErase, Black, rgbColour(0x0F, 0xF0, 0x55)},
        {RopNotSrcCopy, Red, rgbColour(0xF0, 0x0F, 0xAA)},
        {RopNotSrcErase, Black, rgbColour(0xF0, 0x0F, 0xAA)},
        {RopMergePaint, Black, rgbColour(0xF0, 0x0F, 0xAA)},
        {RopDstInvert, Red, rgbColour(0x00, 0xFF, 0xFF)},
        {RopBlackness, Red, Black},
        {RopWhiteness, Red, White},
    };
    for (const Case& c : cases) {
        Raster d(4, 4, c.dst);
        d.blockTransfer(0, 0, 4, 4, &src, 0, 0, c.rop);
        // Both rasters are of one colour, so one pixel speaks for all.
        EXPECT_EQ(d.pixel(2, 2), c.expect) << std::hex << c.rop;
    }
}

TEST(RasterBlock, ExclusiveOrTwiceRestores) {
    Raster pic(30, 20);
    pic.line(0, 0, 29, 19, Red, 3, LineMode::Copy);
    Raster d(100, 100);
    d.line(0, 50, 100, 50, Black, 5, LineMode::Copy);
    const Raster before = d;
    d.blockTransfer(40, 40, 30, 20, &pic, 0, 0, RopSrcInvert);
    EXPECT_FALSE(sameContent(d, before));
    // Exclusive or with the same source undoes itself: (d ^ s) ^ s is d.
    d.blockTransfer(40, 40, 30, 20, &pic, 0, 0, RopSrcInvert);
    EXPECT_TRUE(sameContent(d, before));
}

TEST(RasterBlock, OverlappingCopyWithinOneRaster) {
    Raster r(10, 1);
    for (int x = 0; x < 10; ++x)
        r.setPixel(x, 0, rgbColour(x, 0, 0));
    // Source columns 0 to 5 and target columns 2 to 7 share 2 to 5. Copied from left to right in
    // place, column 4 would read column 2 after it had been overwritten and get 0 instead of 2, so
    // the transfer must read as if from an untouched source.
    r.blockTransfer(2, 0, 6, 1, &r, 0, 0, RopSrcCopy);
    for (int x = 0; x < 10; ++x) {
        int expect = x < 2 ? x : (x < 8 ? x - 2 : x);
        EXPECT_EQ(r.pixel(x, 0), rgbColour(expect, 0, 0)) << x;
    }
}

TEST(RasterBlock, StretchKeepsWholePixelsAndMirrors) {
    Raster src(2, 2);
    src.setPixel(0, 0, Red), src.setPixel(1, 0, Black);
    src.setPixel(0, 1, Black), src.setPixel(1, 1, Red);
    Raster d(4, 4);
    // Each source pixel becomes a block of 2 by 2 with no mixing of colours at the seams, so the
    // chessboard stays sharp.
    d.stretchTransfer(0, 0, 4, 4, &src, 0, 0, 2, 2, RopSrcCopy);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.pixel(x, y), ((x < 2) == (y < 2)) ? Red : Black);
    Raster m(2, 1);
    Raster row(2, 1);
    row.setPixel(0, 0, Red), row.setPixel(1, 0, Black);
    m.stretchTransfer(0, 0, -2, 1, &row, 0, 0, 2, 1, RopSrcCopy);
    // A negative width anchors at the left edge minus the width: nothing
    // visible from x = 0 leftward.
    EXPECT_EQ(countColour(m, White), 2);
    // From 2 with width -2 the target is columns 0 and 1, filled in reverse: red and black become
    // black and red.
    m.stretchTransfer(2, 0, -2, 1, &row, 0, 0, 2, 1, RopSrcCopy);
    EXPECT_EQ(m.pixel(0, 0), Black);
    EXPECT_EQ(m.pixel(1, 0), Red);
}

// --- Labels ------------------------------------------------------------------

TEST(RasterLabel, BoundingBoxGrowsWithHeight) {
    ensureGuiApplication();
    // Starting from zero, the first height must already give a box that is not empty.
    int lastW = 0, lastH = 0;
    for (int height : {10, 20, 40, 80}) {
        LabelFont f;
        f.height = height;
        int w, h;
        measureLabel("abc", f, w, h);
        EXPECT_GT(w, lastW);
        EXPECT_GT(h, lastH);
        // The height asked for is an upper bound for the box.
        EXPECT_LE(h, height);
        lastW = w, lastH = h;
    }
}

TEST(RasterLabel, TextIsDrawnInOneColourInsideItsArea) {
    ensureGuiApplication();
    Raster r(300, 100);
    LabelFont f;
    // The returned area leaves out its right and bottom edges, as the comparisons below assume.
    PixelRect area = drawLabel(r, 20, 30, "Etichetta", f, Red);
    EXPECT_LT(area.left, area.right);
    int64_t red = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            ColourValue c = r.pixel(x, y);
            // No blended shades may appear at the edges of the letters, so text is drawn without
            // smoothing.
            ASSERT_TRUE(c == Red || c == White) << x << "," << y;
            if (c == Red) {
                ++red;
                EXPECT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom);
                // The y passed is the top of the text: the letters hang down from it.
                EXPECT_GE(y, 30);
            }
        }
    EXPECT_GT(red, 50);
    // Far away, or a long text: clipped, nothing breaks.
    PixelRect none = drawLabel(r, int64_t(1) << 40, 30, "x", f, Black);
    // A label that misses the raster reports an area with no width.
    EXPECT_EQ(none.left, none.right);
    // Nothing is checked afterwards; the call has to cope with a text far wider than the raster
    // that begins left of it.
    drawLabel(r, -50, 50, std::string(100000, 'w'), f, Black);
}

// --- What the turtle primitives draw -----------------------------------------

class TurtleDrawing : public testing::Test {
protected:
    void SetUp() override {
        test::interpreter();
        ensureGuiApplication();
        // Gives a blank surface with the turtle at home. Tests that draw several pictures call it
        // again between them.
        initGraphics();
    }
    // Looks the surface up anew on each call. A test that wants to compare with an earlier picture
    // must copy the Raster, not keep this reference.
    static const Raster& surface() { return *vm.graphics->SurfaceBitmap; }
    static std::string run(std::string_view line) { return test::run(line); }
};

TEST_F(TurtleDrawing, LineToTheRightSetsRowFromTheOrigin) {
    run("asdirezione 90 avanti 100");
    // The turtle's origin is pixel 500,500, and 100 steps cover columns 500 to 599; the end pixel
    // is left out as in Raster::line.
    for (int x = 500; x < 600; ++x)
        EXPECT_EQ(surface().pixel(x, 500), Black) << x;
    EXPECT_EQ(surface().pixel(600, 500), White);
    EXPECT_EQ(surface().pixel(499, 500), White);
    EXPECT_EQ(countColour(surface(), Black), 100);
    EXPECT_EQ(vm.top.linesDrawn, 1);
}

// Each edge: the pixels drawn up to the edge (its last pixel left out), and
// from the opposite edge on.
TEST_F(TurtleDrawing, WrapsAcrossEachEdge) {
    // The surface is 1000 pixels each way and the turtle starts in the middle, so 700 steps cross
    // an edge and end 200 beyond it: 700 becomes -300. To the right this gives columns 500 to 999
    // and 0 to 199. To the left it gives 500 down to 1, then starts at 1000, which is off the
    // raster, and runs to 801, one pixel fewer. Rows grow downwards, so down behaves like right
    // and up like left.
    struct Case {
        int heading;
        const char* pos;
        int ax, ay, bx, by; // a drawn pixel before the edge and one after it
        int64_t pixels;
    } cases[] = {
        {90, "-300 0\n", 999, 500, 0, 500, 500 + 200},
        {270, "300 0\n", 1, 500, 801, 500, 500 + 199},
        {0, "0 -300\n", 500, 1, 500, 801, 500 + 199},
        {180, "0 300\n", 500, 999, 500, 0, 500 + 200},
    };
    for (const Case& c : cases) {
        initGraphics();
        EXPECT_EQ(run("asdirezione " + std::to_string(c.heading) + " avanti 700 stampa pos"),
                  c.pos);
        EXPECT_EQ(surface().pixel(c.ax, c.ay), Black) << c.heading;
        EXPECT_EQ(surface().pixel(c.bx, c.by), Black) << c.heading;
        EXPECT_EQ(countColour(surface(), Black), c.pixels) << c.heading;
    }
}

TEST_F(TurtleDrawing, FenceStopsAtTheEdge) {
    EXPECT_EQ(run("muro asdirezione 90 avanti 700"), "tartaruga fuori margini\n");
    EXPECT_EQ(run("stampa pos"), "500 0\n");
    // The line is still drawn as far as the edge, columns 500 to 999.
    EXPECT_EQ(countColour(surface(), Black), 500);
    // Unlike avanti, asxy with a target outside leaves the turtle where it was.
    EXPECT_EQ(run("tana asxy 600 0"), "tartaruga fuori margini\n");
    EXPECT_EQ(run("stampa pos"), "0 0\n");
    EXPECT_EQ(run("circolare"), "");
}

TEST_F(TurtleDrawing, PixelReadingsByNumberAndByList) {
    EXPECT_EQ(run("stampa pixel"), "255 255 255\n");
    // The form of the reading follows how the colour was given: the same red pixel reads as 4 here
    // and as 255 0 0 once the pen colour is set by a list.
    EXPECT_EQ(run("ascp 4 aspixel 4 stampa pixel"), "4\n");
    EXPECT_EQ(surface().pixel(500, 500), Red);
    EXPECT_EQ(run("ascp [255 0 0] stampa pixel"), "255 0 0\n");
    // Parts of a colour wrap at 256, so 300 becomes 44.
    EXPECT_EQ(run("aspixel [10 20 300] stampa pixel"), "10 20 44\n");
    // The number comes back sixteen lower.
    EXPECT_EQ(run("aspixel 18 stampa pixel"), "2\n");
    // In this mode the turtle may leave the surface; there is no pixel under it there, so all
    // three parts read -1.
    EXPECT_EQ(run("finestra asxy 5000 0 stampa pixel"), "-1 -1 -1\n");
}

TEST_F(TurtleDrawing, BorderFillCrossesOtherColoursSurfaceFillDoesNot) {
    // A closed square in the pen colour with a blue bar across its inside;
    // the fill starts in the upper half.
    const std::string square =
        "su asxy -50 -50 giu ripeti 4 [avanti 100 destra 90] "
        "su asxy -49 0 giu ascp 1 destra 90 avanti 99 ascp 0 su tana asxy 0 20 giu ascr 4 ";
    const ColourValue Blue = rgbColour(0, 0, 255);
    run(square + "riempi");
    // The fill starts at 0,20, which is pixel 500,480. Row 470 is in the same half, the bar is row
    // 500, row 530 is the other half and row 400 lies outside the square.
    EXPECT_EQ(surface().pixel(500, 470), Red);
    EXPECT_EQ(surface().pixel(500, 500), Blue);
    EXPECT_EQ(surface().pixel(500, 530), White);
    EXPECT_EQ(surface().pixel(500, 400), White);
    initGraphics();
    // With the input vero the fill runs up to the pen colour, set back to 0 like the sides of the
    // square, so it paints over the blue bar.
    run(square + "(riempi \"vero)");
    EXPECT_EQ(surface().pixel(500, 470), Red);
    EXPECT_EQ(surface().pixel(500, 500), Red);
    EXPECT_EQ(surface().pixel(500, 530), Red);
    EXPECT_EQ(surface().pixel(500, 400), White);
    // The sides lie on 450 and 550, which leaves 99 pixels each way between them.
    EXPECT_EQ(countColour(surface(), Red), 99 * 99);
}

TEST_F(TurtleDrawing, ReversePenDrawnTwiceRestoresThePicture) {
    run("astrattopenna [3 3] ripeti 36 [avanti 200 destra 170] tana");
    // A copy, since the surface goes on changing under the reference that surface() returns.
    const Raster before = surface();
    // Twenty turns of 163 degrees make 3260, which is 20 more than nine full turns. Without tana
    // at the end the second pass would start in another direction and not cover the first.
    const std::string figure = "ripeti 20 [avanti 150 destra 163] tana";
    run("pennainversa ascp 4 " + figure);
    EXPECT_FALSE(sameContent(surface(), before));
    // Changes the pen colour and sets the width to 1 and back to 3, so that the second pass
    // matches by its width and ignores its colour.
    run("pennainversa ascp 2 astrattopenna [1 1] astrattopenna [3 3] " + figure);
    EXPECT_TRUE(sameContent(surface(), before));
}

TEST_F(TurtleDrawing, LabelSizeGrowsWithFontHeight) {
    // Set directly, so that nothing but the height differs between the two measurements.
    vm.graphics->labelFont.height = 12;
    std::string small = run("stampa grandezzaetichetta \"abc");
    vm.graphics->labelFont.height = 48;
    std::string big = run("stampa grandezzaetichetta \"abc");
    int w1, h1, w2, h2;
    ASSERT_EQ(sscanf(small.c_str(), "%d %d", &w1, &h1), 2) << small;
    ASSERT_EQ(sscanf(big.c_str(), "%d %d", &w2, &h2), 2) << big;
    EXPECT_GT(w2, w1);
    EXPECT_GT(h2, h1);
    // The second number is the font's height itself, not the height of the letters in the text.
    EXPECT_EQ(h2, 48);
}

TEST_F(TurtleDrawing, UnknownFaceListsTheFacesAndKeepsTheOldOne) {
    std::string out = run("asfontetichetta [nosuchfont 30 0 0 700]");
    const std::string head =
        "Spiacente, nosuchfont il Font non esiste, sceglierne un altro dai seguenti:\n\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    std::string rest = out.substr(head.size());
    int lines = 0;
    for (size_t start = 0; start < rest.size(); ++lines) {
        size_t end = rest.find('\n', start);
        // Must be fatal: a line without its newline would leave end at npos, and the steps below
        // use it as a position.
        ASSERT_NE(end, std::string::npos);
        std::string line = rest.substr(start, end - start);
        EXPECT_TRUE(line.size() >= 2 && line.front() == '[' && line.back() == ']') << line;
        start = end + 1;
    }
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 65);
    EXPECT_EQ(vm.graphics->labelFont.face, "");
    // Just the face is refused; the height and weight from the same list are taken over.
    EXPECT_EQ(vm.graphics->labelFont.height, 30);
    EXPECT_EQ(vm.graphics->labelFont.weight, 700);
}

// The saved picture is the drawing with the turtle's figure inverted on top;
// the surface itself never holds the figure.
TEST_F(TurtleDrawing, SavesPngAndBmpWithTheTurtleOnTop) {
    run("destra 90 avanti 100");
    // Ten pixels beside the turtle's position the surface is white. The same spot is black in the
    // saved file, where the inverted figure covers it.
    EXPECT_EQ(surface().pixel(600, 490), White);
    // The upper-case ending checks that the format is chosen without regard to case.
    for (const char* name : {"drawing.png", "drawing.BMP"}) {
        std::string path = testing::TempDir() + name;
        ASSERT_TRUE(saveDrawing(path)) << path;
        QImage saved(QString::fromStdString(path));
        ASSERT_EQ(saved.width(), 1000) << path;
        ASSERT_EQ(saved.height(), 1000) << path;
        // QImage::pixel returns alpha in the top byte; the mask leaves red, green and blue.
        EXPECT_EQ(saved.pixel(550, 500) & 0xFFFFFF, 0u) << path;
        EXPECT_EQ(saved.pixel(600, 490) & 0xFFFFFF, 0u) << path; // the figure's base
        EXPECT_EQ(saved.pixel(700, 700) & 0xFFFFFF, 0xFFFFFFu) << path;
    }
    QFile bmp(QString::fromStdString(testing::TempDir() + "drawing.BMP"));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    QByteArray header = bmp.read(30);
    EXPECT_EQ(header.left(2), QByteArray("BM"));
    // In a BMP file the bits per pixel stand at offset 28, after the 14 bytes of the file header
    // and 14 of the info header.
    EXPECT_EQ(int(uint8_t(header[28])), 24);
    EXPECT_FALSE(saveDrawing("/nonexistent-dir/x.png"));
    EXPECT_FALSE(saveDrawing("/nonexistent-dir/x.bmp"));
}

// In perspective the turtle moves along its own frame; until the camera
// projects them, its lines reach no pixel.
TEST_F(TurtleDrawing, PerspectiveMovesFollowTheFrame) {
    vm.graphics->TurtleMode = PerspectiveMode;
    // Raised by 90 degrees, the turtle's forward direction is the z axis.
    EXPECT_EQ(run("elevasu 90 avanti 100 mostra posxyz"), "[0 0 100]\n");
    EXPECT_EQ(run("mostra (lista direzione elevazione rollio)"), "[0 90 0]\n");
    EXPECT_EQ(run("tana destra 90 avanti 50 mostra posxyz"), "[50 0 0]\n");
    EXPECT_EQ(run("mostra direzione"), "90\n");
    EXPECT_EQ(run("tana rolliodestro 90 mostra (lista direzione elevazione rollio)"), "[0 0 90]\n");
    // The angles are set in the opposite order to the one they are read in, and each must survive
    // the setting of the others. They are rounded because they come back as computed fractions.
    EXPECT_EQ(run("tana asrollio 30 aselevazione 20 asdirezione 10 mostra "
                  "(lista arrotonda direzione arrotonda elevazione arrotonda rollio)"),
              "[10 20 30]\n");
    EXPECT_EQ(run("tana asposxyz [1 2 3] mostra posxyz asz 7 mostra posxyz"), "[1 2 3]\n[1 2 7]\n");
    // Turtle -1 starts from its own home and not from the 1 2 7 just set, so position belongs to
    // the single turtle.
    EXPECT_EQ(run("astarta -1 avanti 10 mostra posxyz astarta 0"), "[0 10 0]\n");
    EXPECT_EQ(countColour(surface(), Black), 0);
    // Changing the mode also takes the turtle home: it stood at 1 2 7, yet ten steps to the right
    // end at 10 0.
    EXPECT_EQ(run("circolare destra 90 avanti 10 mostra (lista pos direzione elevazione)"),
              "[[10 0] 90 0]\n");
}

TEST_F(TurtleDrawing, BadInputsNeverBreakTheSurface) {
    // Among these are distances no integer type can hold, pens far larger than the surface and
    // pens of no size, a scale of zero, and lists with parts of the wrong kind or number.
    const char* lines[] = {
        "finestra avanti 1e300 tana",
        "finestra avanti 1e300 destra 45 avanti 1e300 circolare",
        "asdirezione 33 avanti 1e300",
        "astrattopenna [10000 10000] avanti 10 astrattopenna [0 0] avanti 10",
        "asschia 0 1",
        "astarta 2000",
        "asfontetichetta [[a b] 1e20 -5 x]",
        "asfontetichetta [\"\" 99999] etichetta \"x",
        "finestra asxy 1e9 1e9 riempi",
        "arcoellisse 1e6 1e6 1e6 0",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // The output is not checked, since a line may well report an error; what counts is the
        // state it leaves behind.
        run(line);
        // The surface is not set up again between lines, so mode, pen and width are restored here.
        // The turtle must then be at home even after 1e300 steps, which also shows that no
        // unusable position was kept.
        run("circolare pennadisegna astrattopenna [1 1]");
        EXPECT_EQ(run("stampa pos"), "0 0\n");
    }
}

} // namespace
} // namespace brivel
