// The drawing surface: pixel mapping, pen lines, figure layout, pixels, fills, labels, view and
// saving.
#include "graphics/surface.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"
#include "graphics/activearea.h"
#include "graphics/labels.h"
#include "graphics/picturecodecs.h"
#include "graphics/pictures.h"
#include "graphics/solids.h"
#include "graphics/state.h"
#include "graphics/statusfields.h"
#include "graphics/textengine.h"
#include "graphics/turtle.h"

namespace brivel {

namespace {

// Labels are formatted into a buffer of this size; longer text is cut.
constexpr int LabelBufferSize = 256;
// Faces listed when a face name is not found.
constexpr size_t ListedFaces = 65;

// The turtle's figure in its own frame (x right, y forward), in pixels: the
// base, the two sides and the fin shown only in perspective.
constexpr double Shape[4][2][2] = {
    {{-16, 0}, {16, 0}},
    {{16, 0}, {0, 16}},
    {{0, 16}, {-16, 0}},
    {{8, 0}, {8, 8}},
};

// The division drops the remainder, so a side of 801 puts the origin at 400 with 400 pixels on
// either side, while a side of 1000 puts it at 500 with 500 pixels before it and 499 after it.
int64_t originX() { return vm.session.DrawingWidth / 2; }
int64_t originY() { return vm.session.DrawingHeight / 2; }

// Figure segments are stored in 32 bits but pixel positions are computed in 64. Clamping keeps a
// figure that is very far away far away, where a plain cast could wrap it round to a position on
// the drawing.
int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Invalidates a rectangle of drawing pixels (right and bottom exclusive),
// clipped to the drawing.
void invalidateArea(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (!vm.frontEnd || !vm.graphics->SurfaceBitmap) return;
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, vm.graphics->SurfaceBitmap->width());
    bottom = std::min<int64_t>(bottom, vm.graphics->SurfaceBitmap->height());
    // A rectangle wholly off the drawing ends up inverted or empty after the clipping. With a
    // width of 1000, columns 1010 to 1020 become 1010 to 1000, and the front end is not called.
    if (left >= right || top >= bottom) return;
    vm.frontEnd->invalidate(PixelRect{int(left), int(top), int(right), int(bottom)});
}

void invalidateDrawing() {
    if (vm.frontEnd) vm.frontEnd->invalidateAll();
}

// The margin added around invalidated figures and pixels, so that a zoomed
// view repaints whole enlarged pixels.
int64_t zoomMargin() { return int64_t(std::min(vm.session.ZoomFactor + 1, 1e6)); }

// The projected pixel of a 3D point in internal units.
std::optional<PixelPoint> projected(const double p[3]) {
    double c[3] = {p[0] / Scale3D, p[1] / Scale3D, p[2] / Scale3D};
    int64_t px, py;
    // The camera gives pixels relative to the centre with y upward. A point it clips has no pixel,
    // so callers must test the result before using it.
    if (!camera().projectPoint(c, px, py)) return std::nullopt;
    return PixelPoint{px + originX(), originY() - py};
}

// Takes a table index, so it serves turtles other than the current one. Only perspective mode can
// give no pixel; the 2D modes give one in every case, though it may lie off the drawing.
std::optional<PixelPoint> pixelOfEntry(int entry) {
    const TurtleEntry& t = vm.graphics->TurtleTable[entry];
    if (vm.graphics->TurtleMode == PerspectiveMode) return projected(t.position);
    return pixelOf2D(t.position[0], t.position[1]);
}

// The pen and line mode of the current pen mode.
void currentPen(const PenRecord*& pen, LineMode& mode) {
    // Erasing is ordinary drawing with a separate pen. Reversing keeps the drawing pen, and so its
    // width, and changes only how the pixels are combined.
    switch (vm.graphics->PenMode) {
    case PenErase: pen = &vm.graphics->erasePen, mode = LineMode::Copy; break;
    case PenReverse: pen = &vm.graphics->drawPen, mode = LineMode::Invert; break;
    default: pen = &vm.graphics->drawPen, mode = LineMode::Copy;
    }
}

// A bounding box of points around the origin (y upward).
struct Box {
    // The extremes start inverted so that the first point added replaces both ends. A box that
    // received no point stays inverted, and layoutFigure returns before using it.
    int64_t minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
    void add(int64_t x, int64_t y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

} // namespace

// The flag is derived from two other values and nothing updates it by itself: call this after any
// change to the zoom factor or to ControlsOnDrawing, as prim_zoom does.
void recomputeRepaintOnly() {
    vm.graphics->RepaintOnly =
        (vm.session.ZoomFactor != 1.0 || vm.graphics->ControlsOnDrawing > 0) ? 1 : 0;
}

// Each coordinate is rounded before the origin is applied, and y is subtracted because rows count
// downward. On a drawing of 1000 x 800, a point that rounds to (10, 20) lies on pixel (510, 380).
PixelPoint pixelOf2D(double x, double y) {
    return PixelPoint{int64_t(roundToPixel(x)) + originX(), originY() - int64_t(roundToPixel(y))};
}

// Draws into the surface first and then invalidates the line's bounding box, so that a repaint
// finds the line already there.
void drawSurfaceLine(const PenRecord& pen, LineMode mode, PixelPoint from, PixelPoint to) {
    if (!vm.graphics->SurfaceBitmap) return;
    vm.graphics->SurfaceBitmap->line(from.x, from.y, to.x, to.y, pen.colour, pen.width, mode);
    // Half the pen width plus two spare pixels, counting widths below 1 as 1: a pen of width 5
    // gives 5 / 2 + 2 = 4. The further 1 on the right and bottom is there because those edges are
    // exclusive.
    int64_t m = int64_t(std::max(pen.width, 1)) / 2 + 2;
    invalidateArea(std::min(from.x, to.x) - m, std::min(from.y, to.y) - m,
                   std::max(from.x, to.x) + m + 1, std::max(from.y, to.y) + m + 1);
}

// Any non-zero penUp suppresses the line, so both the raised pen (-1) and the first step of an arc
// (1) draw nothing. lineStart is only read here; the caller must have set it before and must move
// it on afterwards.
void penLineTo2D(double x, double y) {
    if (turtle().penUp != 0 || isSpecialTurtle(vm.graphics->currentTurtle)) return;
    // Counted before the refresh, so that the status field shows the new total. The count also
    // includes lines that fall off the drawing.
    ++vm.top.linesDrawn;
    refreshStatusField(StatusField::Vectors);
    const PenRecord* pen;
    LineMode mode;
    currentPen(pen, mode);
    drawSurfaceLine(*pen, mode, pixelOf2D(vm.graphics->lineStart[0], vm.graphics->lineStart[1]),
                    pixelOf2D(x, y));
}

void penLineTo3D(double x, double y, double z) {
    if (turtle().penUp != 0 || isSpecialTurtle(vm.graphics->currentTurtle)) return;
    ++vm.top.linesDrawn;
    refreshStatusField(StatusField::Vectors);
    double a[3] = {vm.graphics->lineStart[0] / Scale3D, vm.graphics->lineStart[1] / Scale3D,
                   vm.graphics->lineStart[2] / Scale3D};
    double b[3] = {x / Scale3D, y / Scale3D, z / Scale3D};
    // The end point is passed on before the clipping test below, so a line the camera cannot see
    // still contributes its point. Like the two ends of the segment, it is already divided by
    // Scale3D.
    recordPolygonPoint(b);
    int64_t out[4];
    // A line wholly out of view has been counted and its point recorded, but nothing is drawn or
    // invalidated.
    if (!camera().projectSegment(a, b, out)) return;
    const PenRecord* pen;
    LineMode mode;
    currentPen(pen, mode);
    drawSurfaceLine(*pen, mode, PixelPoint{out[0] + originX(), originY() - out[1]},
                    PixelPoint{out[2] + originX(), originY() - out[3]});
}

std::optional<PixelPoint> turtlePixel() { return pixelOfEntry(vm.graphics->currentTurtle); }

void invalidateDrawingArea(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    invalidateArea(left, top, right, bottom);
}

void clearSurface() {
    if (vm.graphics->SurfaceBitmap)
        vm.graphics->SurfaceBitmap->fill(vm.graphics->screenBrush.colour);
    invalidateDrawing();
}

// Showing computes the segments afresh from the turtle's position and direction; hiding reads back
// the stored ones, so it covers the place where the figure was last laid out. A turtle shown as a
// picture has its rectangle taken from the present position in both cases, so it must be hidden
// before it is moved. Neither case changes the turtle's shown flag.
void layoutFigure(bool show) {
    TurtleEntry& t = turtle();
    const int64_t ox = originX(), oy = originY();
    Box box;
    bool any = false;
    if (show) {
        if (vm.graphics->TurtleMode == PerspectiveMode) {
            for (int k = 0; k < 4; ++k) {
                double p[2][3];
                // Each end of a segment is the position plus ex times the right column and ey
                // times the forward column of the orientation. Shape is in the same units as the
                // position, so the division by Scale3D comes after the sum.
                for (int e = 0; e < 2; ++e) {
                    double ex = Shape[k][e][0], ey = Shape[k][e][1];
                    for (int r = 0; r < 3; ++r)
                        p[e][r] =
                            (t.position[r] + t.orientation[r][0] * ex + t.orientation[r][1] * ey) /
                            Scale3D;
                }
                int64_t out[4];
                FigureSegment& s = t.figure[k];
                // Clipping is decided for each segment, so a figure partly in view keeps its other
                // lines. A clipped segment keeps its old coordinates, which is harmless only
                // because readers test visible first.
                if (camera().projectSegment(p[0], p[1], out)) {
                    box.add(out[0], out[1]);
                    box.add(out[2], out[3]);
                    s = {saturate(out[0] + ox), saturate(oy - out[1]), saturate(out[2] + ox),
                         saturate(oy - out[3]), 1};
                    any = true;
                } else {
                    s.visible = 0;
                }
            }
        } else {
            // Headings grow clockwise from straight up while this rotation turns counterclockwise,
            // hence the minus sign. At heading 90, c is 0 and s is -1, so the tip (0, 16) lands 16
            // pixels to the right of the turtle.
            double c = std::cos(-t.heading * M_PI / 180), s = std::sin(-t.heading * M_PI / 180);
            double x = t.position[0], y = t.position[1];
            for (int k = 0; k < 4; ++k) {
                int64_t px[2], py[2];
                for (int e = 0; e < 2; ++e) {
                    double ex = Shape[k][e][0], ey = Shape[k][e][1];
                    px[e] = roundToPixel(x + c * ex - s * ey);
                    py[e] = roundToPixel(y + s * ex + c * ey);
                    box.add(px[e], py[e]);
                }
                // The fourth segment, the fin, is stored but marked invisible in 2D. It lies
                // inside the triangle, so adding it to the box does not enlarge the invalidated
                // area.
                t.figure[k] = {saturate(px[0] + ox), saturate(oy - py[0]), saturate(px[1] + ox),
                               saturate(oy - py[1]), k < 3 ? 1 : 0};
            }
            any = true;
        }
    } else {
        // The stored segments are in drawing pixels. They are turned back into offsets from the
        // origin with y upward, so that the conversion after this branch serves both cases.
        for (const FigureSegment& s : t.figure) {
            if (!s.visible) continue;
            box.add(s.x1 - ox, oy - s.y1);
            box.add(s.x2 - ox, oy - s.y2);
            any = true;
        }
    }
    int64_t left = box.minX + ox, right = box.maxX + ox;
    int64_t top = oy - box.maxY, bottom = oy - box.minY;
    int pw = 0, ph = 0;
    // A picture replaces the box of the line figure. Its bottom left pixel is the turtle's own: a
    // picture of 32 x 20 at (100, 200) covers columns 100 to 131 and rows 181 to 200. Whether
    // there is anything to invalidate then depends only on the turtle's pixel, not on the
    // segments.
    if (t.bitmapRop != 0 && turtlePictureSize(vm.graphics->currentTurtle, pw, ph)) {
        std::optional<PixelPoint> at = turtlePixel();
        any = at.has_value();
        if (at) {
            left = at->x, right = at->x + pw;
            top = at->y + 1 - ph, bottom = at->y + 1;
        }
    }
    if (!any) return;
    int64_t m = zoomMargin();
    invalidateArea(left - m, top - m, right + m + 1, bottom + m + 1);
}

void forEachTurtleFigure(const std::function<void(int entry, PixelPoint at)>& picture,
                         const std::function<void(const FigureSegment&)>& segment) {
    for (int i = 0; i <= vm.graphics->lastTurtle; ++i) {
        const TurtleEntry& t = vm.graphics->TurtleTable[i];
        if (!t.shown) continue;
        // A picture's pixel is computed now from the turtle's position, whereas a line figure is
        // reported as layoutFigure last stored it. A line figure therefore follows a move only
        // after it has been laid out again.
        if (t.bitmapRop != 0) {
            if (std::optional<PixelPoint> at = pixelOfEntry(i)) picture(i, *at);
            continue;
        }
        for (const FigureSegment& s : t.figure)
            if (s.visible) segment(s);
    }
}

void drawTurtlesOnto(Raster& target) {
    forEachTurtleFigure([&](int entry, PixelPoint at) { paintTurtlePicture(target, entry, at); },
                        [&](const FigureSegment& s) {
                            target.line(s.x1, s.y1, s.x2, s.y2, 0, 1, LineMode::Invert);
                        });
}

namespace {

// The drawing takes at most half of the memory the cap leaves free, so that
// the program still has room to run: a larger size is halved on both sides
// until it fits (down to 1 x 1), and the user is told.
void fitDrawingToCap() {
    // These are references to the session's own size, so the halving below changes the size that
    // the surface and the origin are then based on.
    int& w = vm.session.DrawingWidth;
    int& h = vm.session.DrawingHeight;
    // Asks for twice the picture's four bytes per pixel: 1000 x 800 needs 6,400,000 bytes to be
    // available. The product is taken in 64 bits so that large sides cannot overflow it.
    auto fits = [&] { return memoryFits(2 * int64_t(w) * h * int64_t(sizeof(uint32_t))); };
    if (fits()) return;
    // A side already at 1 stays there while the other goes on shrinking. The loop also ends at 1 x
    // 1 when even that does not fit.
    while (!fits() && (w > 1 || h > 1)) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    if (vm.frontEnd) {
        std::string text = "fuori spazio: il disegno è ridotto a " + std::to_string(w) + " x " +
                           std::to_string(h) + " punti";
        vm.frontEnd->messageBox("Errore", localText(text.c_str()), Buttons::Ok);
    }
}

} // namespace

// The order matters: the sides are clamped and fitted to memory before the surface is allocated,
// and the turtle is shown last, once the surface, colours, turtle state and repaint flag are in
// place.
void initGraphics() {
    vm.session.DrawingWidth = std::clamp(vm.session.DrawingWidth, 1, MaxDrawingSide);
    vm.session.DrawingHeight = std::clamp(vm.session.DrawingHeight, 1, MaxDrawingSide);
    delete vm.graphics->SurfaceBitmap;
    // The old surface goes before the new one is made, so two never exist at once. Clearing the
    // pointer keeps the destructor from deleting it again should the allocation below throw.
    vm.graphics->SurfaceBitmap = nullptr;
    initPictures();
    fitDrawingToCap();
    vm.graphics->SurfaceBitmap =
        new Raster(vm.session.DrawingWidth, vm.session.DrawingHeight, rgbColour(255, 255, 255));
    initColourState();
    vm.graphics->labelFont = LabelFont{};
    resetTurtleState();
    vm.top.linesDrawn = 0;
    recomputeRepaintOnly();
    loadActiveArea();
    refreshTurtle(true);
}

// Only the path is lowered, and only its letters A to Z, so the extension must be passed in lower
// case: ".png" matches a name ending in ".PNG", but ".PNG" would match nothing.
bool hasExtension(const std::string& path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    std::string tail = path.substr(path.size() - extension.size());
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return tail == extension;
}

bool saveDrawing(const std::string& path) {
    if (!vm.graphics->SurfaceBitmap || path.empty()) return false;
    // The turtles are drawn onto a copy, because the surface itself must stay free of figures.
    Raster picture = *vm.graphics->SurfaceBitmap;
    drawTurtlesOnto(picture);
    if (hasExtension(path, ".png")) {
        // PNG writing belongs to the text engine, so without one the save fails rather than
        // falling back to BMP.
        TextEngine* engine = textEngine();
        return engine && engine->savePng(picture.bits(), picture.width(), picture.height(), 0, 0,
                                         picture.width(), picture.height(), path);
    }
    // The name is the file system's bytes; none has a zero byte in it.
    if (path.find('\0') != std::string::npos) return false;
    std::string bytes = encodeBmp(picture, 0, 0, picture.width(), picture.height(), 24);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // The result is kept instead of returned at once, so that the file is closed after a short
    // write too. A failed save can leave a partial file behind.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // A write the system refuses only at the close (a full disk) is a failure too.
    return std::fclose(file) == 0 && written;
}

namespace {

// --- Pixels and fills -----------------------------------------------------

Node* prim_aspixel(Args in) {
    // The position is tested before the colour is read, so a turtle clipped by the camera ends the
    // command without its input being examined.
    std::optional<PixelPoint> at = turtlePixel();
    if (!at) return Unbound;
    int32_t rgb[3];
    bool isNumber = false;
    bool ok = readColour(in, 0, rgb, isNumber);
    // Remembers how the colour was given, because pixel answers with a colour number only while
    // this flag is set.
    vm.graphics->colourIndexFlag = isNumber ? 1 : 0;
    if (!ok) return Unbound;
    vm.graphics->SurfaceBitmap->setPixel(at->x, at->y, rgbColour(rgb[0], rgb[1], rgb[2]));
    refreshTurtle(false);
    int64_t m = zoomMargin();
    invalidateArea(at->x - m, at->y - m, at->x + m + 1, at->y + m + 1);
    refreshTurtle(true);
    return Unbound;
}

// The answer for a turtle without a pixel. No colour has negative components, so it cannot be
// mistaken for one.
Node* minusOnes() { return makeList({makeInteger(-1), makeInteger(-1), makeInteger(-1)}); }

Node* prim_pixel(Args) {
    std::optional<PixelPoint> at = turtlePixel();
    // A turtle off the drawing has no pixel either.
    if (!at || !vm.graphics->SurfaceBitmap->contains(at->x, at->y)) return minusOnes();
    // Reads the surface, where figures are never drawn, so the turtle standing on the pixel does
    // not affect the answer.
    ColourValue c = vm.graphics->SurfaceBitmap->pixel(at->x, at->y);
    if (vm.graphics->colourIndexFlag) {
        // A number is possible only when the colour is one of the standard ones; any other falls
        // through to the list of its red, green and blue parts.
        int k = standardColourNumber(c);
        if (k >= 0) return makeInteger(k);
    }
    return makeList({makeInteger(redOf(c)), makeInteger(greenOf(c)), makeInteger(blueOf(c))});
}

Node* prim_riempi(Args in) {
    bool border = false;
    if (in.size()) {
        int b = booleanInput(in, 0);
        // A negative value means that no usable truth value was obtained. Leaving here, before the
        // turtles are withdrawn, means there is nothing to restore.
        if (throwing() || b < 0) return Unbound;
        border = b == 1;
    }
    refreshAllTurtles(false);
    std::optional<PixelPoint> at = turtlePixel();
    if (at) {
        // With a true input the fill spreads until it meets the pen colour. Otherwise it covers
        // the connected area that has the colour of the turtle's pixel, and it is skipped when
        // that pixel has no valid colour.
        if (border) {
            vm.graphics->SurfaceBitmap->floodFill(at->x, at->y, vm.graphics->penColor,
                                                  FillKind::Border, vm.graphics->fillBrush.colour);
        } else {
            ColourValue c = vm.graphics->SurfaceBitmap->pixel(at->x, at->y);
            if (c != InvalidColour)
                vm.graphics->SurfaceBitmap->floodFill(at->x, at->y, c, FillKind::Surface,
                                                      vm.graphics->fillBrush.colour);
        }
    }
    // The extent of the fill is not known here, so the whole drawing is invalidated.
    invalidateDrawing();
    refreshAllTurtles(true);
    return Unbound;
}

// --- Labels ---------------------------------------------------------------

// The value as stampa shows it, cut to the label buffer; false on a throw.
bool labelText(Node* value, std::string& text) {
    // The printed form goes into a fixed buffer, which is what cuts long text. The bounded length
    // count then keeps the copy inside the buffer even if no zero byte ends it.
    char buffer[LabelBufferSize];
    StringSink sink(buffer, LabelBufferSize);
    printFormatted(&sink, "%p", value);
    if (throwing()) return false;
    text.assign(buffer, strnlen(buffer, LabelBufferSize));
    return true;
}

Node* prim_etichetta(Args in) {
    std::string text;
    if (!labelText(in[0], text)) return Unbound;
    refreshTurtle(false);
    // A clipped turtle writes no text, but the steps after this block still run. The escapement is
    // in tenths of a degree counterclockwise from the horizontal: heading 90 gives 3600, a full
    // turn and so level text, and heading 0 gives 4500, which is upright text with one extra turn.
    // It stays stored in labelFont afterwards.
    std::optional<PixelPoint> at = turtlePixel();
    if (at) {
        // The text runs along the turtle's 2D heading.
        vm.graphics->labelFont.escapement =
            int32_t(std::trunc((360 - (turtle().heading - 90)) * 10));
        // Erasing writes the text in the background colour. Reverse mode has no special case here
        // and uses the pen colour, as painting does.
        ColourValue colour =
            vm.graphics->PenMode == PenErase ? vm.graphics->screenColor : vm.graphics->penColor;
        PixelRect r = drawLabel(*vm.graphics->SurfaceBitmap, at->x, at->y, text,
                                vm.graphics->labelFont, colour);
        invalidateArea(r.left, r.top, r.right, r.bottom);
    }
    vm.graphics->edgeStatusPending = 1;
    refreshTurtle(true);
    return Unbound;
}

// Measures the same cut text that etichetta would draw, in the current label font, without
// touching the drawing.
Node* prim_grandezzaetichetta(Args in) {
    std::string text;
    if (!labelText(in[0], text)) return Unbound;
    int w, h;
    measureLabel(text, vm.graphics->labelFont, w, h);
    return makeList({makeInteger(w), makeInteger(h)});
}

// The integer of a font field, saturated to 32 bits.
int32_t fontField(Node* n) {
    double v = std::trunc(numberValue(n));
    // NaN is the one value that differs from itself, and it becomes 0. The clamp is needed because
    // converting a double outside the 32-bit range to an integer is undefined.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Checks every number before changing anything, so an input that is finally refused leaves the
// label font as it was. An empty list, or one whose first element is the empty list, does nothing.
Node* prim_asfontetichetta(Args in) {
    Node* list;
    // A list whose fields after the name are all numbers.
    for (;;) {
        // Read again on each round, because a replacement supplied for a bad input is assigned to
        // this slot and must pass the same checks.
        list = in[0];
        if (isList(list) && (!list || car(list) == nullptr)) return Unbound;
        bool ok = isList(list);
        for (Node* p = cdr(list); ok && p; p = cdr(p)) {
            Node* n = toNumber(car(p));
            ok = n != Unbound;
            // The conversion may have made a new node that nothing owns; it served only for the
            // check and is released here.
            freeIfUnowned(n);
        }
        if (ok) break;
        Node* replacement = raiseError(BadInput, list);
        if (throwing()) return Unbound;
        assign(in.slot(0), replacement);
    }
    Node* first = car(list);
    std::string name = isWord(first) ? wordText(first) : printedForm(first);
    if (name.size() > 255) name.resize(255);
    LabelFont found;
    // A face that is found replaces the whole font record, and the numbers are then laid over it.
    // When it is not found the current font stays, and the numbers still apply to it.
    if (findFace(name, found)) {
        vm.graphics->labelFont = found;
    } else if (vm.frontEnd) {
        std::string text =
            "Spiacente, " + name + " il Font non esiste, sceglierne un altro dai seguenti:\n\n";
        std::vector<std::string> faces = fontFaces();
        for (size_t i = 0; i < faces.size() && i < ListedFaces; ++i)
            text += "[" + faces[i] + "]\n";
        vm.frontEnd->writeConsole(text);
    }
    // The fields in the order fontetichetta reports them.
    int32_t* wide[] = {&vm.graphics->labelFont.height, &vm.graphics->labelFont.width,
                       &vm.graphics->labelFont.orientation, &vm.graphics->labelFont.weight};
    uint8_t* narrow[] = {
        &vm.graphics->labelFont.italic,       &vm.graphics->labelFont.underline,
        &vm.graphics->labelFont.strikeOut,    &vm.graphics->labelFont.charSet,
        &vm.graphics->labelFont.outPrecision, &vm.graphics->labelFont.clipPrecision,
        &vm.graphics->labelFont.quality,      &vm.graphics->labelFont.pitchAndFamily};
    int k = 0;
    // Positions 0 to 3 fill the 32-bit fields and 4 to 11 the byte fields, which keep only the low
    // 8 bits, so 300 is stored as 44. A shorter list leaves the remaining fields alone, and
    // numbers after the twelfth are ignored.
    for (Node* p = cdr(list); p && k < 12; p = cdr(p), ++k) {
        Node* n = toNumber(car(p));
        int32_t v = fontField(n);
        freeIfUnowned(n);
        if (k < 4) *wide[k] = v;
        else *narrow[k - 4] = uint8_t(v & 0xFF);
    }
    return Unbound;
}

// The list has the face name and then the twelve numbers in the order asfontetichetta takes them.
// The escapement is left out because etichetta derives it from the heading each time.
Node* prim_fontetichetta(Args) {
    const LabelFont& f = vm.graphics->labelFont;
    Node* name = f.face.empty() ? vm.objects.EmptyWord : makeStringFrom(f.face);
    return makeList({name, makeInteger(f.height), makeInteger(f.width), makeInteger(f.orientation),
                     makeInteger(f.weight), makeInteger(f.italic), makeInteger(f.underline),
                     makeInteger(f.strikeOut), makeInteger(f.charSet), makeInteger(f.outPrecision),
                     makeInteger(f.clipPrecision), makeInteger(f.quality),
                     makeInteger(f.pitchAndFamily)});
}

// --- The view -------------------------------------------------------------

// Zooms beyond this would overflow the window's scroll ranges.
constexpr double MaxZoom = 256;

Node* prim_zoom(Args in) {
    double z;
    if (!finiteNumberInput(in, 0, z)) return Unbound;
    // Zero and negative factors mean normal size. Together with the upper limit this keeps the
    // factor above 0 and at most 256.
    if (z <= 0) z = 1;
    z = std::min(z, MaxZoom);
    if (z == vm.session.ZoomFactor) return Unbound;
    double old = vm.session.ZoomFactor;
    // The new factor is stored before the front end is told, so during that call it can read the
    // new value and receives the old one as the argument.
    vm.session.ZoomFactor = z;
    if (vm.frontEnd) vm.frontEnd->zoomChanged(old);
    refreshTurtle(false);
    // The flag must follow the new factor before the turtle is shown again, since it decides
    // whether the window may be drawn on directly.
    recomputeRepaintOnly();
    refreshTurtle(true);
    invalidateDrawing();
    return Unbound;
}

// One body serves both scrolling commands: axis 0 for scorrix and axis 1 for scorriy. The fraction
// is dropped toward zero, so -2.7 scrolls by -2, and without a front end the input is still
// checked.
template <int Axis> Node* scrollView(Args in) {
    double n;
    if (!finiteNumberInput(in, 0, n)) return Unbound;
    n = std::trunc(std::clamp(n, -2147483648.0, 2147483647.0));
    if (vm.frontEnd) vm.frontEnd->scrollView(Axis, int64_t(n));
    return Unbound;
}

// The size reported is the session's current one, which can be smaller than the size requested if
// initGraphics had to reduce it.
Node* prim_macchina(Args) {
    return makeList({makeInteger(1), makeInteger(40), makeInteger(vm.session.DrawingWidth),
                     makeInteger(vm.session.DrawingHeight), makeInteger(PaletteMode ? 1 : 0)});
}

// Links each command name to its function. The input of riempi is optional, which is why
// prim_riempi tests how many it received before reading one.
const PrimitiveRow rows[] = {
    {"aspixel", Inputs(1), Prefix, prim_aspixel},
    {"pixel", Inputs(0), Prefix, prim_pixel},
    {"riempi", Inputs(0, 0, 1), Prefix, prim_riempi},
    {"etichetta", Inputs(1), Prefix, prim_etichetta},
    {"grandezzaetichetta", Inputs(1), Prefix, prim_grandezzaetichetta},
    {"asfontetichetta", Inputs(1), Prefix, prim_asfontetichetta},
    {"fontetichetta", Inputs(0), Prefix, prim_fontetichetta},
    {"zoom", Inputs(1), Prefix, prim_zoom},
    {"scorrix", Inputs(1), Prefix, scrollView<0>},
    {"scorriy", Inputs(1), Prefix, scrollView<1>},
    {"macchina", Inputs(0), Prefix, prim_macchina},
};

} // namespace

// The functions above are local to their unnamed namespace, and this table is how the rest of the
// program reaches them.
const PrimitiveTable surfacePrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
