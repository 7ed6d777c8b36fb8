// The colour state shared by all turtles: pen, fill and background colours, pen width and pen mode.
//
// Colours are kept twice: the components as the user gave them (penRGB and
// its twins, reported back unchanged, e.g. [300 0 0]) and the colour value of
// their low bytes that drawing uses. The display is always true colour here,
// so PaletteMode is off and no drawing palette exists. Pens and brushes are
// plain records (colour and width); the surface turns them into pixels.
#pragma once

#include <cstdint>

#include "core/interpreter.h"
#include "core/node.h"
#include "core/primitives.h"
#include "graphics/raster.h"
#include "graphics/state.h"

namespace brivel {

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
void setPenMode(PenModeValue mode);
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
