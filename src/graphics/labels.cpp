// Text labels: drawing and measuring labels and naming font faces, through
// the text engine; font names are in the program's own character set here
// and UTF-8 in the engine.
#include "graphics/labels.h"
#include "core/interpreter.h"

#include "core/charset.h"
#include "core/frontend.h"
#include "core/modules.h"
#include "graphics/state.h"
#include "graphics/textengine.h"

namespace brivel {

namespace {

constexpr int DefaultCellHeight = 16;

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The record with its face name in UTF-8, as the engine takes it.
LabelFont engineFont(const LabelFont& font) {
    LabelFont f = font;
    f.face = toUtf8(font.face);
    return f;
}

} // namespace

// Fonts need the Qt application, which the front end makes when it has none.
TextEngine* textEngine() {
    auto* engine = static_cast<TextEngine*>(moduleEntry("text"));
    if (engine) needEventLoop();
    return engine;
}

PixelRect drawLabel(Raster& raster, int64_t x, int64_t y, std::string_view text,
                    const LabelFont& font, ColourValue colour) {
    TextEngine* engine = textEngine();
    if (text.empty() || !engine) return PixelRect{0, 0, 0, 0};
    return engine->drawLabel(raster.bits(), raster.width(), raster.height(), x, y, toUtf8(text),
                             engineFont(font), colour);
}

void measureLabel(std::string_view text, const LabelFont& font, int& width, int& height) {
    width = height = 0;
    if (TextEngine* engine = textEngine())
        engine->measureLabel(toUtf8(text), engineFont(font), width, height);
}

std::vector<std::string> fontFaces() {
    std::vector<std::string> faces;
    if (TextEngine* engine = textEngine())
        for (const std::string& family : engine->families())
            faces.push_back(toLocal(family));
    return faces;
}

bool findFace(std::string_view name, LabelFont& out) {
    TextEngine* engine = textEngine();
    if (!engine) return false;
    for (const std::string& family : engine->families()) {
        std::string local = toLocal(family);
        if (!sameName(local, name)) continue;
        // The record a face enumerates with: its name, the default size and
        // normal weight, no effects, stroke output and character precision,
        // draft quality, and its pitch.
        LabelFont f;
        f.face = local;
        f.height = DefaultCellHeight;
        f.width = 0;
        f.escapement = 0;
        f.orientation = 0;
        f.weight = 400;
        f.charSet = 0;
        f.outPrecision = 3;
        f.clipPrecision = 2;
        f.quality = 1;
        f.pitchAndFamily = engine->fixedPitch(family) ? 0x31 : 0x22;
        out = f;
        return true;
    }
    return false;
}

} // namespace brivel
