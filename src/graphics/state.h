// The state of the graphics layer: the turtles, the pens and colours, the
// drawing surface and the label font.
//
// The records the state is made of are defined here too, so that the
// headers of the graphics files can reach the state through `vm.graphics`
// without a cycle of includes.
#pragma once

#include <cstdint>
#include <string>

#include "core/interpreter.h"
#include "graphics/picturestate.h"
#include "graphics/raster.h"
#include "graphics/solids.h"

namespace brivel {

// One segment of a turtle's figure as last laid out, in drawing pixels.
struct FigureSegment {
    int32_t x1, y1, x2, y2;
    int32_t visible;
};

struct TurtleEntry {
    double position[3];       // internal units
    double heading;           // 2D heading in degrees, in [0, 360)
    int32_t shown;            // non-zero: the figure is displayed
    uint32_t bitmapRop;       // 0: line figure; else the operation showing its picture slot
    double orientation[3][3]; // columns: right, forward, up
    int32_t penUp;            // 0 down, -1 up, 1 up for the first step of an arc
    FigureSegment figure[4];
};

constexpr int TurtleEntries = 1027;
constexpr int LastOrdinaryTurtle = 1023;
constexpr int WrapDepthLimit = 32;
constexpr double DegToRad = 0.017453292519943295;
constexpr double AngleEpsilon = 1e-12;

enum TurtleModeValue { WrapMode = 0, FenceMode = 1, WindowMode = 2, PerspectiveMode = 3 };

// A pen: inside-frame style, a width in pixels and a colour.
struct PenRecord {
    ColourValue colour;
    int32_t width;
};

// A solid brush.
struct BrushRecord {
    ColourValue colour;
};

enum PenModeValue { PenPaint = 0, PenReverse = 1, PenErase = 2 };

struct LabelFont {
    int32_t height = 24;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 400;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::string face; // 8-bit characters; empty: the default face
};

// The active area: the rectangle of the drawing, in turtle coordinates, that
// printing and saving pictures use in place of the whole drawing while `set`
// is on, and the turtle steps printed per inch (used in either case).
struct ActiveArea {
    int32_t XLow = -500, XHigh = 500, YLow = -500, YHigh = 500;
    int32_t Pixels = 125;
    bool set = false;
};

struct GraphicsState {
    // Turtles 0..1023, then the special turtles -1 (the eye), -2 (the point
    // looked at) and -3 (the light) at 1024..1026.
    TurtleEntry TurtleTable[TurtleEntries] = {};
    int32_t currentTurtle = 0;
    int32_t lastTurtle = 0;
    TurtleModeValue TurtleMode = WrapMode;
    double scrunchX = 1.0, scrunchY = 1.0, scrunchZ = 1.0;
    // Where the last move left the turtle in drawing pixels, before wrapping.
    double lastPosition[3] = {};
    int32_t offscreenPending = 0;
    int32_t wrapDepth = 0;
    int32_t edgeStatusPending = 0;
    // Where the pen line being drawn started.
    double lineStart[3] = {};

    int32_t penRGB[3] = {0, 0, 0}, fillRGB[3] = {0, 0, 0}, screenRGB[3] = {255, 255, 255};
    ColourValue penColor = 0, fillColor = 0, screenColor = rgbColour(255, 255, 255);
    int32_t penWidth = 1;
    PenRecord drawPen = {0, 1}, erasePen = {rgbColour(255, 255, 255), 1};
    BrushRecord fillBrush = {0}, screenBrush = {rgbColour(255, 255, 255)};
    PenModeValue PenMode = PenPaint;
    // Set when the last colour given was a number of the standard colours.
    int32_t colourIndexFlag = 0;

    // The backing picture of the drawing.
    Raster* SurfaceBitmap = nullptr;
    // Non-zero when the window must be repainted from the picture rather
    // than drawn onto directly (zoom, or controls on the drawing).
    int32_t RepaintOnly = 0;
    int32_t ControlsOnDrawing = 0;
    LabelFont labelFont;
    // The picture slots, the paste mode and the GIF writer's memory.
    PictureState pictures;
    // The camera of perspective mode and the polygons painted with it.
    TThreeDSolid solid;
    // Kept in section Stampante of Brivel.ini (graphics/activearea.h).
    ActiveArea activeArea;

    GraphicsState() = default;
    GraphicsState(const GraphicsState&) = delete;
    ~GraphicsState() { delete SurfaceBitmap; }
};

} // namespace brivel
