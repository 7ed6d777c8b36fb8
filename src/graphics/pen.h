// The colour state shared by all turtles: pen, fill and background colours, pen width and pen mode.
//
// Colours are kept twice: the components as the user gave them (penRGB and
// its twins, reported back unchanged, e.g. [300 0 0]) and the colour value of
// their low bytes that drawing uses. The display is always true colour here,
// so PaletteMode is off and no drawing palette exists. Pens and brushes are
// plain records (colour and width); the surface turns them into pixels.
#pragma once

#include <cstdint>

#include "core/node.h"
#include "core/primitives.h"
#include "graphics/raster.h"

namespace brivel {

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

extern int32_t penRGB[3], fillRGB[3], screenRGB[3];
extern ColourValue penColor, fillColor, screenColor;
extern int32_t penWidth;
extern PenRecord drawPen, erasePen;
extern BrushRecord fillBrush, screenBrush;
extern int32_t PenMode;
// Set when the last colour given to any colour setter was a colour number.
extern int32_t colourIndexFlag;
// Always 0: the drawing is true colour.
constexpr int32_t PaletteMode = 0;

// The sixteen standard colours, by number.
extern const uint8_t StandardColours[16][3];

// The start-up colour state: black pen and fill, white background, width 1, paint.
void initColourState();

void setPenColor(int32_t r, int32_t g, int32_t b);
void setFillColor(int32_t r, int32_t g, int32_t b);
// Also fills the whole drawing with the new background.
void setScreenColor(int32_t r, int32_t g, int32_t b);
void setPenWidth(int32_t w);
void setPenMode(int32_t mode);
// "paint", "reverse" or "erase".
const char* penModeWord();

// Reads a colour input: a list [r g b] of three numbers >= 0 (each truncated
// toward zero) or a colour number >= 0 (standard colour number mod 16). A
// negative or non-finite number and a malformed list raise BadInput and are
// retried with the replacement. isNumber tells which form was given. False
// when the input check left a throw pending.
bool readColour(Args in, int i, int32_t rgb[3], bool& isNumber);

// The number of the first standard colour with this colour value, or -1.
int standardColourNumber(ColourValue c);

} // namespace brivel
