// The drawing surface: pixel mapping, pen lines, turtle figures, the drawing's primitives and
// saving it.
//
// Everything the turtles draw goes into SurfaceBitmap (graphics/raster.h),
// DrawingWidth x DrawingHeight pixels. A 2D point (x, y) in internal turtle
// units lies on pixel (roundToPixel(x) + DrawingWidth/2, DrawingHeight/2 -
// roundToPixel(y)); a 3D point is divided by Scale3D and projected by the
// camera. Each change is reported to the front end as an invalidated area of
// the drawing (frontEnd->invalidate / invalidateAll); a front end with a
// window repaints that area from the surface and draws the shown turtles'
// figures on top with pixel inversion. The figures are never drawn into the
// surface: the surface only lays each one out (TurtleEntry::figure) and
// invalidates the area it covers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/interpreter.h"
#include "graphics/pen.h"
#include "graphics/raster.h"
#include "graphics/state.h"

namespace brivel {

constexpr double Scale3D = 1000.0;

// A pixel of the drawing; it may lie far outside the surface.
struct PixelPoint {
    int64_t x, y;
};

void recomputeRepaintOnly();

// The pixel of a 2D point in internal units.
PixelPoint pixelOf2D(double x, double y);
// Pen lines from lineStart with the current pen, unless the current turtle's
// pen is up or it is a special turtle.
void penLineTo2D(double x, double y);
void penLineTo3D(double x, double y, double z);
void drawSurfaceLine(const PenRecord& pen, LineMode mode, PixelPoint from, PixelPoint to);
// The current turtle's pixel, or none when the camera clips it away.
std::optional<PixelPoint> turtlePixel();
// Invalidates a rectangle of drawing pixels (right and bottom exclusive),
// clipped to the drawing.
void invalidateDrawingArea(int64_t left, int64_t top, int64_t right, int64_t bottom);
// Wipes the drawing with the background colour.
void clearSurface();
// Lays out (show) or withdraws (hide) the current turtle's figure and
// invalidates the area it covers.
void layoutFigure(bool show);
// The turtles as every view of the drawing shows them, over the drawing:
// each shown turtle 0..lastTurtle that is a picture is handed to picture with
// the pixel it stands on (none when the camera clips it, and then it is left
// out), and each visible segment of each shown line figure to segment, to be
// drawn by inverting pixels.
void forEachTurtleFigure(const std::function<void(int entry, PixelPoint at)>& picture,
                         const std::function<void(const FigureSegment&)>& segment);
// The turtles drawn onto a raster of the drawing's size (saved pictures of
// the drawing with its turtles).
void drawTurtlesOnto(Raster& target);

// Creates SurfaceBitmap (DrawingWidth x DrawingHeight, white), the start-up
// colour state, the label font and turtle 0 at home.
void initGraphics();
// Writes the drawing with the turtles on top: PNG when the name ends in
// ".png" (any case), else a 24-bit BMP. False when the file cannot be written.
bool saveDrawing(const std::string& path);
// True when a path ends in the extension (lower case, with its dot), in any case.
bool hasExtension(const std::string& path, std::string_view extension);

} // namespace brivel
