// The label font record, its mapping onto Qt fonts, and drawing and measuring text labels.
//
// labelFont is a font description in the classic fields (height, width,
// escapement, orientation, weight, flags, face). It maps onto a QFont: a
// positive height is the character cell (ascent plus descent) in pixels, a
// negative one the em size, 0 the default; width is the average character
// width (0: natural); weight 1..1000 (0: normal); italic, underline and
// strike-out are flags; the escapement (tenths of a degree, counterclockwise)
// rotates the text about its top-left corner. Labels are drawn with QPainter
// on a QImage over the raster's own pixels, without antialiasing unless the
// quality field asks for it, so a label's pixels are exactly the text colour.
// Fonts need a QGuiApplication; when none exists and no other Qt application
// does either, one is created on the offscreen platform at first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/interpreter.h"
#include "graphics/raster.h"
#include "graphics/state.h"

namespace brivel {

// Draws 8-bit text with its top-left corner at (x, y), rotated by the font's
// escapement, in one colour. Returns the area touched, clipped to the raster
// (empty when nothing was drawn).
PixelRect drawLabel(Raster& raster, int64_t x, int64_t y, std::string_view text,
                    const LabelFont& font, ColourValue colour);

// The width and height of the text's cell in pixels, escapement ignored.
void measureLabel(std::string_view text, const LabelFont& font, int& width, int& height);

// The installed font faces in enumeration order, as 8-bit names.
std::vector<std::string> fontFaces();

// The record of an installed face whose name equals `name` (A-Z folded), as
// the enumeration gives it: the face with its default size and flags.
bool findFace(std::string_view name, LabelFont& out);

} // namespace brivel
