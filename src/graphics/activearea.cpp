// The active area: its defaults, Brivel.ini's section Stampante, asareaattiva and areaattiva.
#include "graphics/activearea.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/frontend.h"
#include "core/ini.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"

namespace brivel {

namespace {

const char* const Section = "Stampante";

ActiveArea& area() { return vm.graphics->activeArea; }

// Takes both x limits, then both y limits, unlike the primitives, which go corner by corner. Equal
// limits enclose nothing and are refused.
bool sound(int32_t xLow, int32_t xHigh, int32_t yLow, int32_t yHigh) {
    return xLow < xHigh && yLow < yHigh;
}

// A key of the section as a decimal integer in the 32-bit range, blanks
// around it allowed; `def` when it is missing or anything else.
int32_t readKey(const IniFile& ini, const char* key, int32_t def) {
    const std::string text = ini.getString(Section, key, "");
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p) return def;
    char* end = nullptr;
    // strtoll sets errno only on failure, so an ERANGE left from an earlier call would make a good
    // number look out of range.
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return def;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Anything but blanks after the digits spoils the whole value: "12 " is 12, while "12.5" gives
    // the default.
    return *end ? def : int32_t(v);
}

// Pixels is left out by asareaattiva, which changes only the limits. The file is saved once, after
// all keys are set.
void writeKeys(bool withPixels) {
    IniFile& ini = settings();
    ini.setInt(Section, "XLow", area().XLow);
    ini.setInt(Section, "XHigh", area().XHigh);
    ini.setInt(Section, "YLow", area().YLow);
    ini.setInt(Section, "YHigh", area().YHigh);
    if (withPixels) ini.setInt(Section, "Pixels", area().Pixels);
    ini.save();
}

} // namespace

// A drawing of 1000 by 600 gives x from -500 to 500, y from -300 to 300 and Pixels 125. The lower
// bound of 1 matters when the larger side is under 8.
ActiveArea defaultActiveArea() {
    const int w = vm.session.DrawingWidth, h = vm.session.DrawingHeight;
    ActiveArea a;
    a.XLow = -(w / 2);
    a.XHigh = w / 2;
    a.YLow = -(h / 2);
    a.YHigh = h / 2;
    a.Pixels = std::max(1, std::max(w, h) / 8);
    a.set = false;
    return a;
}

// Compares with the drawing's present size and ignores Pixels and `set`, so a new scale alone does
// not count as an area of its own.
bool isWholeDrawing(const ActiveArea& a) {
    const ActiveArea d = defaultActiveArea();
    return a.XLow == d.XLow && a.XHigh == d.XHigh && a.YLow == d.YLow && a.YHigh == d.YHigh;
}

void loadActiveArea() {
    const IniFile& ini = settings();
    const ActiveArea d = defaultActiveArea();
    ActiveArea a = d;
    a.XLow = readKey(ini, "XLow", d.XLow);
    a.XHigh = readKey(ini, "XHigh", d.XHigh);
    a.YLow = readKey(ini, "YLow", d.YLow);
    a.YHigh = readKey(ini, "YHigh", d.YHigh);
    a.Pixels = std::max(1, readKey(ini, "Pixels", d.Pixels));
    // A default mixed with a stored key can clash, such as XLow 600 with XHigh 500. All four
    // limits then fall back together, while Pixels keeps its value.
    if (!sound(a.XLow, a.XHigh, a.YLow, a.YHigh))
        a.XLow = d.XLow, a.XHigh = d.XHigh, a.YLow = d.YLow, a.YHigh = d.YHigh;
    a.set = !isWholeDrawing(a);
    area() = a;
}

bool setActiveArea(int32_t xLow, int32_t xHigh, int32_t yLow, int32_t yHigh, int32_t pixels) {
    if (!sound(xLow, xHigh, yLow, yHigh)) return false;
    ActiveArea a{xLow, xHigh, yLow, yHigh, std::max(1, pixels), false};
    a.set = !isWholeDrawing(a);
    area() = a;
    writeKeys(true);
    return true;
}

// Flips y, since pixels grow downwards: in a drawing of 1000 by 600, x from -100 to 200 and y from
// -50 to 150 give left 400, top 150, width 300, height 200. The sums are in 64 bits because limits
// may span the whole 32-bit range.
DrawingRect activeDrawingRect() {
    const int w = vm.session.DrawingWidth, h = vm.session.DrawingHeight;
    const ActiveArea& a = area();
    if (!a.set) return {0, 0, w, h};
    return {int64_t(a.XLow) + w / 2, int64_t(h / 2) - a.YHigh, int64_t(a.XHigh) - a.XLow,
            int64_t(a.YHigh) - a.YLow};
}

namespace {

// asareaattiva [XLow YLow XHigh YHigh]: four numbers, each truncated to an
// integer that a limit can hold. A rectangle with no area or with reversed
// corners is refused with a message and a halt, and nothing changes.
Node* prim_asareaattiva(Args in) {
    int32_t v[4];
    // Goes round again with the replacement that the error handling supplies, until the four
    // numbers fit or an error is being thrown.
    for (;;) {
        double d[4];
        if (!numberListInput(in, 0, 4, d)) return Unbound;
        bool fits = true;
        for (int i = 0; i < 4; ++i) {
            double t = std::trunc(d[i]);
            fits = fits && t >= INT32_MIN && t <= INT32_MAX;
            // Converting a double beyond the range of int32_t is undefined, so after the first
            // misfit zeros are stored; they are never used.
            v[i] = fits ? int32_t(t) : 0;
        }
        if (fits) break;
        Node* replacement = raiseError(BadInput, in[0]);
        if (throwing()) return Unbound;
        assign(in.slot(0), replacement);
    }
    // The list runs XLow YLow XHigh YHigh, hence the crossed indexes.
    if (!sound(v[0], v[2], v[1], v[3])) {
        // Without a front end the message is skipped, but the halt is still raised.
        if (vm.frontEnd) vm.frontEnd->messageBox("Area Attiva", "Argomento errato", Buttons::Ok);
        raiseErrorNoDatum(Halted);
        return Unbound;
    }
    ActiveArea& a = area();
    a.XLow = v[0], a.YLow = v[1], a.XHigh = v[2], a.YHigh = v[3];
    a.set = !isWholeDrawing(a);
    writeKeys(false);
    return Unbound;
}

// Same order as the input of asareaattiva, so the result can be handed back to it.
Node* prim_areaattiva(Args) {
    const ActiveArea& a = area();
    return makeList(
        {makeInteger(a.XLow), makeInteger(a.YLow), makeInteger(a.XHigh), makeInteger(a.YHigh)});
}

const PrimitiveRow rows[] = {
    {"asareaattiva", Inputs(1), Prefix, prim_asareaattiva},
    {"areaattiva", Inputs(0), Prefix, prim_areaattiva},
};

} // namespace

const PrimitiveTable activeAreaPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
