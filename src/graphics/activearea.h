// The active area: the part of the drawing that printing and saving pictures use, and its scale.
//
// The area is a rectangle in turtle coordinates (origin at the centre of the
// drawing, y growing upwards): turtle (x, y) is drawing pixel
// (x + DrawingWidth/2, DrawingHeight/2 - y). Its default is the whole
// drawing, and `set` is on exactly when the four limits differ from it;
// while it is off, printing and saving use the whole drawing. Pixels, the
// turtle steps printed per inch, applies in both cases; its default is
// max(DrawingWidth, DrawingHeight)/8, so that a default drawing prints
// eight inches wide. A sound area has XLow < XHigh, YLow < YHigh and
// Pixels >= 1: nothing else is ever stored.
//
// The five values live in section Stampante of Brivel.ini (keys XLow,
// XHigh, YLow, YHigh, Pixels), read when the drawing is made and written
// whenever the area is set.
#pragma once

#include <cstdint>

#include "graphics/state.h"

namespace brivel {

// The whole drawing, with the default scale; `set` off.
ActiveArea defaultActiveArea();
// True when the four limits are those of the whole drawing.
bool isWholeDrawing(const ActiveArea& area);
// Reads the area from Brivel.ini: a key that is missing or is not a decimal
// integer takes its default, and limits that do not make a sound rectangle
// give way to the whole drawing; a Pixels below 1 becomes 1.
void loadActiveArea();
// Stores a sound area (Pixels below 1 becoming 1), sets `set` unless it is
// the whole drawing and writes the five keys. False, and nothing changed,
// for limits that are not a sound rectangle.
bool setActiveArea(int32_t xLow, int32_t xHigh, int32_t yLow, int32_t yHigh, int32_t pixels);

// A rectangle of drawing pixels; it may reach beyond the drawing.
struct DrawingRect {
    int64_t left, top, width, height;
};
// What printing and saving take: the active area when set, else the whole
// drawing.
DrawingRect activeDrawingRect();

} // namespace brivel
