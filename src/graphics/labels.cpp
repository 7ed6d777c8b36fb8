// Text labels: the label font record as a QFont, drawing and measuring labels, font faces.
#include "graphics/labels.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTransform>

#include "core/charset.h"
#include "graphics/state.h"

namespace brivel {

namespace {

// Sizes beyond these are drawn at the limit: a glyph of a million pixels
// would take the renderer minutes and gigabytes.
constexpr int MaxPixelSize = 2000;
constexpr int DefaultCellHeight = 16;

QString qtext(std::string_view text) { return QString::fromStdString(toUtf8(text)); }

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

QFont::StyleHint familyHint(uint8_t pitchAndFamily) {
    if ((pitchAndFamily & 0x03) == 1) return QFont::Monospace;
    switch (pitchAndFamily & 0xF0) {
    case 0x10: return QFont::Serif;
    case 0x20: return QFont::SansSerif;
    case 0x30: return QFont::Monospace;
    case 0x40: return QFont::Cursive;
    case 0x50: return QFont::Decorative;
    default: return QFont::AnyStyle;
    }
}

// The QFont of a record, escapement aside.
QFont qfont(const LabelFont& f) {
    QFont font;
    if (!f.face.empty()) font.setFamily(qtext(f.face));
    font.setStyleHint(familyHint(f.pitchAndFamily), (f.quality == 4 || f.quality == 5)
                                                        ? QFont::PreferAntialias
                                                        : QFont::NoAntialias);
    font.setWeight(QFont::Weight(f.weight <= 0 ? 400 : std::min(f.weight, 1000)));
    font.setItalic(f.italic != 0);
    font.setUnderline(f.underline != 0);
    font.setStrikeOut(f.strikeOut != 0);
    font.setKerning(false);
    // A cell height is turned into an em size through the face's own
    // proportion of cell to em.
    int64_t h = f.height;
    if (h == 0) h = DefaultCellHeight;
    int pixels;
    if (h < 0) {
        pixels = int(std::min<int64_t>(-h, MaxPixelSize));
    } else {
        int cellHeight = int(std::min<int64_t>(h, MaxPixelSize));
        QFont probe = font;
        probe.setPixelSize(100);
        QFontMetricsF m(probe);
        double cell = m.ascent() + m.descent();
        double em = cell > 0 ? cellHeight * 100.0 / cell : double(cellHeight);
        pixels = std::clamp(int(std::lround(em)), 1, MaxPixelSize);
        // The rounded metrics may still exceed the cell by a pixel.
        for (int tries = 0; tries < 4 && pixels > 1; ++tries) {
            probe.setPixelSize(pixels);
            if (QFontMetrics(probe).height() <= cellHeight) break;
            --pixels;
        }
    }
    font.setPixelSize(pixels);
    if (f.width > 0) {
        QFontMetricsF m(font);
        double avg = m.averageCharWidth();
        if (avg > 0) font.setStretch(std::clamp(int(std::lround(f.width * 100.0 / avg)), 1, 4000));
    }
    return font;
}

} // namespace

bool fontsAvailable() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) return false;
    // No Qt application at all (the terminal front end, a test): make one on
    // the offscreen platform, kept for the whole run.
    static int argc = 1;
    static char name[] = "brivel";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app != nullptr;
}

PixelRect drawLabel(Raster& raster, int64_t x, int64_t y, std::string_view text,
                    const LabelFont& font, ColourValue colour) {
    PixelRect none{0, 0, 0, 0};
    if (text.empty() || !fontsAvailable()) return none;
    QFont qf = qfont(font);
    QString s = qtext(text);
    QFontMetricsF m(qf);
    QTransform t;
    t.translate(double(x), double(y));
    t.rotate(-font.escapement / 10.0);
    // The cell plus a margin for italic overhang and underline.
    double margin = 2 + m.height() / 4;
    QRectF cell(-margin, -margin, m.horizontalAdvance(s) + 2 * margin, m.height() + 2 * margin);
    QRectF area = t.mapRect(cell).intersected(QRectF(0, 0, raster.width(), raster.height()));
    if (area.isEmpty()) return none;
    QImage image = raster.image();
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing, font.quality == 4 || font.quality == 5);
        p.setTransform(t);
        p.setFont(qf);
        p.setPen(QColor(redOf(colour), greenOf(colour), blueOf(colour)));
        p.drawText(QPointF(0, m.ascent()), s);
    }
    QRect r = area.toAlignedRect();
    return PixelRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void measureLabel(std::string_view text, const LabelFont& font, int& width, int& height) {
    width = height = 0;
    if (!fontsAvailable()) return;
    QFontMetrics m(qfont(font));
    width = m.horizontalAdvance(qtext(text));
    height = m.height();
}

std::vector<std::string> fontFaces() {
    std::vector<std::string> faces;
    if (!fontsAvailable()) return faces;
    for (const QString& family : QFontDatabase::families())
        faces.push_back(toLocal(family.toStdString()));
    return faces;
}

bool findFace(std::string_view name, LabelFont& out) {
    if (!fontsAvailable()) return false;
    for (const QString& family : QFontDatabase::families()) {
        std::string local = toLocal(family.toStdString());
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
        f.pitchAndFamily = QFontDatabase::isFixedPitch(family) ? 0x31 : 0x22;
        out = f;
        return true;
    }
    return false;
}

} // namespace brivel
