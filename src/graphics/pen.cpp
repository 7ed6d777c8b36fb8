// Pen, colours and palette: the colour state, colour inputs, pen modes and their primitives.
#include "graphics/pen.h"
#include "core/interpreter.h"

#include <cmath>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"
#include "graphics/state.h"
#include "graphics/statusfields.h"
#include "graphics/turtle.h"

namespace brivel {

// The start-up values, so that the state is sound even before initColourState.

const uint8_t StandardColours[16][3] = {
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},    {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},  {255, 255, 255},
    {155, 96, 59},   {197, 136, 18},  {100, 162, 64}, {120, 187, 187},
    {255, 149, 119}, {144, 113, 208}, {255, 163, 0},  {183, 183, 183},
};

namespace {

// Packs the components into the value that drawing uses, which holds their low bytes: [300 0 0]
// packs as 44 0 0, because 300 is 256 + 44, while the caller's array keeps 300.
ColourValue valueOf(const int32_t rgb[3]) { return rgbColour(rgb[0], rgb[1], rgb[2]); }

void store(int32_t dst[3], int32_t r, int32_t g, int32_t b) {
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
}

} // namespace

// Writes the background fields directly instead of calling setScreenColor, so neither the surface
// bitmap is filled nor the front end told to redraw. The pen mode is likewise set without a status
// refresh.
void initColourState() {
    // The width has to come first: setPenColor copies it into drawPen, and the last line copies it
    // into erasePen.
    vm.graphics->penWidth = 1;
    vm.graphics->PenMode = PenPaint;
    vm.graphics->colourIndexFlag = 0;
    setPenColor(0, 0, 0);
    setFillColor(0, 0, 0);
    store(vm.graphics->screenRGB, 255, 255, 255);
    vm.graphics->screenColor = valueOf(vm.graphics->screenRGB);
    vm.graphics->screenBrush = {vm.graphics->screenColor};
    vm.graphics->erasePen = {vm.graphics->screenColor, vm.graphics->penWidth};
}

// The pen record holds a copy of colour and width, so it is rebuilt here; changing penRGB alone
// would leave drawing on the old colour.
void setPenColor(int32_t r, int32_t g, int32_t b) {
    store(vm.graphics->penRGB, r, g, b);
    vm.graphics->penColor = valueOf(vm.graphics->penRGB);
    vm.graphics->drawPen = {vm.graphics->penColor, vm.graphics->penWidth};
}

void setFillColor(int32_t r, int32_t g, int32_t b) {
    store(vm.graphics->fillRGB, r, g, b);
    vm.graphics->fillColor = valueOf(vm.graphics->fillRGB);
    vm.graphics->fillBrush = {vm.graphics->fillColor};
}

// Erasing draws in the background colour, so erasePen has to change together with screenBrush.
void setScreenColor(int32_t r, int32_t g, int32_t b) {
    store(vm.graphics->screenRGB, r, g, b);
    vm.graphics->screenColor = valueOf(vm.graphics->screenRGB);
    vm.graphics->screenBrush = {vm.graphics->screenColor};
    vm.graphics->erasePen = {vm.graphics->screenColor, vm.graphics->penWidth};
    // The bitmap may not exist yet, hence the test. It is filled before the front end is told to
    // redraw, and whatever was drawn on it is replaced.
    if (vm.graphics->SurfaceBitmap) vm.graphics->SurfaceBitmap->fill(vm.graphics->screenColor);
    if (vm.frontEnd) vm.frontEnd->invalidateAll();
}

// Both pens carry their own copy of the width, so both are rebuilt; otherwise drawing and erasing
// would differ in thickness.
void setPenWidth(int32_t w) {
    vm.graphics->penWidth = w;
    vm.graphics->drawPen = {vm.graphics->penColor, vm.graphics->penWidth};
    vm.graphics->erasePen = {vm.graphics->screenColor, vm.graphics->penWidth};
}

void setPenMode(PenModeValue mode) {
    vm.graphics->PenMode = mode;
    refreshStatusField(StatusField::Style);
}

// The default branch covers PenPaint and also any value outside the three modes, so the result is
// never null.
const char* penModeWord() {
    switch (vm.graphics->PenMode) {
    case PenReverse: return "reverse";
    case PenErase: return "erase";
    default: return "paint";
    }
}

// Compares packed values, not components, and the lowest matching number wins: 255 255 0 gives 6.
// Components that differ but share their low bytes therefore count as the same colour.
int standardColourNumber(ColourValue c) {
    for (int i = 0; i < 16; ++i)
        if (rgbColour(StandardColours[i][0], StandardColours[i][1], StandardColours[i][2]) == c)
            return i;
    return -1;
}

// Loops until the input is acceptable or an error leaves a throw pending. When the input is absent
// it returns before isNumber is set, so the caller has to initialise that.
bool readColour(Args in, int at, int32_t rgb[3], bool& isNumber) {
    if (at >= in.size()) {
        raiseError(NotEnoughInputs);
        return false;
    }
    // A reference to the slot, not a copy: the replacement assigned at the end of the loop is what
    // the next pass reads, and numberInput looks at the same place by index.
    Node*& slot = in.slot(at);
    for (;;) {
        Node* v = slot;
        // Anything that is not a list is treated as a number here; numberInput then does the real
        // check.
        isNumber = !isList(v);
        if (!isNumber) {
            double c[3];
            if (listLength(v) == 3) {
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    Node* n = toNumber(nth(v, i));
                    if (n == Unbound) {
                        ok = false;
                        break;
                    }
                    // Truncation comes before the range check, so 2147483647.9 is accepted as
                    // 2147483647, and a NaN fails the comparison. The value must be read before
                    // the node is freed on the next line.
                    c[i] = std::trunc(numberValue(n));
                    freeIfUnowned(n);
                    // Components are kept as 32-bit integers.
                    ok = c[i] >= 0 && c[i] <= 2147483647.0;
                }
                if (ok) {
                    // The result is written after all three components have passed, so a malformed
                    // list leaves the caller's array untouched.
                    for (int i = 0; i < 3; ++i)
                        rgb[i] = int32_t(c[i]);
                    return true;
                }
            }
        } else {
            Node* n = numberInput(in, at);
            if (throwing()) return false;
            double d = numberValue(n);
            // A colour number must be >= 0: a negative one selects nothing.
            if (d >= 0 && std::isfinite(d)) {
                // The remainder is taken as a double, so a huge number is reduced before the
                // conversion to int: 17.9 becomes 17 and then colour 1.
                int k = int(std::fmod(std::trunc(d), 16.0));
                for (int i = 0; i < 3; ++i)
                    rgb[i] = StandardColours[k][i];
                return true;
            }
        }
        Node* replacement = raiseError(BadInput, slot);
        if (throwing()) return false;
        // The replacement is checked from the start, so a bad list may be replaced by a number and
        // the other way round.
        assign(slot, replacement);
    }
}

namespace {

// The common course of the three colour setters.
Node* colourSetter(Args in, void (*setter)(int32_t, int32_t, int32_t), StatusField field) {
    int32_t rgb[3];
    bool isNumber = false;
    if (readColour(in, 0, rgb, isNumber)) {
        // While the pen erases, colours are left as they are.
        if (vm.graphics->PenMode != PenErase) setter(rgb[0], rgb[1], rgb[2]);
        refreshStatusField(field);
    }
    // One flag serves pen, fill and background, so the form last given to any of the three setters
    // decides how all three queries answer. It changes even while the erasing pen leaves the
    // colour alone.
    vm.graphics->colourIndexFlag = isNumber ? 1 : 0;
    return Unbound;
}

// Answers with a number only when the flag is set and the colour matches a standard one; otherwise
// the stored components come back as a list. With the flag set, 255 0 0 gives 4, but 300 0 0 packs
// as 44 0 0, matches nothing and gives [300 0 0].
Node* colourQuery(const int32_t rgb[3]) {
    if (vm.graphics->colourIndexFlag) {
        int k = standardColourNumber(valueOf(rgb));
        if (k >= 0) return makeInteger(k);
    }
    return makeList({makeInteger(rgb[0]), makeInteger(rgb[1]), makeInteger(rgb[2])});
}

void penDown() {
    turtle().penUp = 0;
    refreshStatusField(StatusField::Contact);
}

Node* prim_pennagiu(Args) {
    penDown();
    return Unbound;
}

Node* prim_sulapenna(Args) {
    // Zero means down and any other value up; a value that already means up is kept as it is.
    if (turtle().penUp == 0) turtle().penUp = -1;
    refreshStatusField(StatusField::Contact);
    return Unbound;
}

// Choosing a mode also lowers the pen, here and in the reversing and erasing commands below.
Node* prim_pennadisegna(Args) {
    setPenMode(PenPaint);
    penDown();
    return Unbound;
}

Node* prim_pennainversa(Args) {
    setPenMode(PenReverse);
    penDown();
    return Unbound;
}

Node* prim_cancepenna(Args) {
    setPenMode(PenErase);
    penDown();
    return Unbound;
}

Node* prim_pennagiup(Args) { return truth(turtle().penUp == 0); }

Node* prim_modopenna(Args) { return intern(penModeWord()); }

Node* prim_ascolpenna(Args in) { return colourSetter(in, setPenColor, StatusField::PenColour); }
Node* prim_ascolriempi(Args in) { return colourSetter(in, setFillColor, StatusField::FillColour); }
Node* prim_ascoloreschermo(Args in) {
    return colourSetter(in, setScreenColor, StatusField::ScreenColour);
}

Node* prim_colpenna(Args) { return colourQuery(vm.graphics->penRGB); }
Node* prim_coloreriempi(Args) { return colourQuery(vm.graphics->fillRGB); }
Node* prim_colsfondo(Args) { return colourQuery(vm.graphics->screenRGB); }

Node* prim_astrattopenna(Args in) {
    double w[2];
    // When the list is not accepted the width stays as it was. [3 5] sets 3 and then 5, fractions
    // are dropped, and 3e9 is capped at 2147483647 because it would not fit the conversion.
    if (!numberListInput(in, 0, 2, w, true)) return Unbound;
    // Both elements go to the one pen width in turn, so the second wins.
    for (double v : w)
        setPenWidth(v > 2147483647.0 ? 2147483647 : int32_t(v));
    refreshStatusField(StatusField::Width);
    return Unbound;
}

// The one width is given twice so that the answer has the two-element form prim_astrattopenna
// takes.
Node* prim_trattopenna(Args) {
    return makeList({makeInteger(vm.graphics->penWidth), makeInteger(vm.graphics->penWidth)});
}

// Asks again through raiseError until the input is a non-null list or a throw is pending; the slot
// is read afresh on each pass.
Node* prim_asmotivopenna(Args in) {
    for (;;) {
        Node* v = in[0];
        if (isList(v) && v != nullptr) return Unbound;
        Node* replacement = raiseError(BadInput, v);
        if (throwing()) return Unbound;
        assign(in.slot(0), replacement);
    }
}

Node* prim_motivopenna(Args) { return nullptr; }

// Without a drawing palette there is nothing to cut back.
Node* prim_puliscipaletta(Args) { return Unbound; }

Node* prim_pulsantep(Args) { return truth(false); }

// Rows that share a function are alternative names for one command, so a change to the function
// shows under all of them. The input count must cover the slots the function reads: the setters
// use slot 0 and so need Inputs(1).
const PrimitiveRow rows[] = {
    {"pennagiu", Inputs(0), Prefix, prim_pennagiu},
    {"giu", Inputs(0), Prefix, prim_pennagiu},
    {"sulapenna", Inputs(0), Prefix, prim_sulapenna},
    {"su", Inputs(0), Prefix, prim_sulapenna},
    {"pennadisegna", Inputs(0), Prefix, prim_pennadisegna},
    {"ped", Inputs(0), Prefix, prim_pennadisegna},
    {"ppt", Inputs(0), Prefix, prim_pennadisegna},
    {"pennainversa", Inputs(0), Prefix, prim_pennainversa},
    {"pi", Inputs(0), Prefix, prim_pennainversa},
    {"px", Inputs(0), Prefix, prim_pennainversa},
    {"cancepenna", Inputs(0), Prefix, prim_cancepenna},
    {"cp", Inputs(0), Prefix, prim_cancepenna},
    {"pennagiu?", Inputs(0), Prefix, prim_pennagiup},
    {"modopenna", Inputs(0), Prefix, prim_modopenna},
    {"ascolpenna", Inputs(1), Prefix, prim_ascolpenna},
    {"ascp", Inputs(1), Prefix, prim_ascolpenna},
    {"ascolriempi", Inputs(1), Prefix, prim_ascolriempi},
    {"ascr", Inputs(1), Prefix, prim_ascolriempi},
    {"ascoloreschermo", Inputs(1), Prefix, prim_ascoloreschermo},
    {"ascs", Inputs(1), Prefix, prim_ascoloreschermo},
    {"cf", Inputs(1), Prefix, prim_ascoloreschermo},
    {"colpenna", Inputs(0), Prefix, prim_colpenna},
    {"coloreriempi", Inputs(0), Prefix, prim_coloreriempi},
    {"colsfondo", Inputs(0), Prefix, prim_colsfondo},
    {"astrattopenna", Inputs(1), Prefix, prim_astrattopenna},
    {"trattopenna", Inputs(0), Prefix, prim_trattopenna},
    {"asmotivopenna", Inputs(1), Prefix, prim_asmotivopenna},
    {"motivopenna", Inputs(0), Prefix, prim_motivopenna},
    {"puliscipaletta", Inputs(0), Prefix, prim_puliscipaletta},
    {"pulsante?", Inputs(0), Prefix, prim_pulsantep},
};

} // namespace

const PrimitiveTable penPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
