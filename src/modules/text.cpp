// The text module: fonts through Qt Gui, labels drawn onto the program's
// pixels, PNG files. The program loads it at its first label (see
// graphics/textengine.h); the window front end links it in.
#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include "graphics/textengine.h"
#include "modules/text.h"

namespace brivel {

namespace {

// Sizes beyond these are drawn at the limit: a glyph of a million pixels
// would take the renderer minutes and gigabytes.
constexpr int MaxPixelSize = 2000;
constexpr int DefaultCellHeight = 16;

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }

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

// True when fonts can be had: a QGuiApplication runs, or none at all does
// (a test), in which case one is made on the offscreen platform and kept
// for the whole run.
bool fontsAvailable() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) return false;
    static int argc = 1;
    static char name[] = "brivel";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app != nullptr;
}

QImage imageOver(uint32_t* pixels, int width, int height) {
    return QImage(reinterpret_cast<uchar*>(pixels), width, height, width * 4, QImage::Format_RGB32);
}

} // namespace

bool startTextApplication(int& argc, char** argv) {
    if (QCoreApplication::instance()) return false;
    return new QGuiApplication(argc, argv) != nullptr;
}

namespace {

class QtTextEngine final : public TextEngine {
public:
    PixelRect drawLabel(uint32_t* pixels, int width, int height, int64_t x, int64_t y,
                        const std::string& text, const LabelFont& font,
                        ColourValue colour) override {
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
        QRectF area = t.mapRect(cell).intersected(QRectF(0, 0, width, height));
        if (area.isEmpty()) return none;
        QImage image = imageOver(pixels, width, height);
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

    void measureLabel(const std::string& text, const LabelFont& font, int& width,
                      int& height) override {
        width = height = 0;
        if (!fontsAvailable()) return;
        QFontMetrics m(qfont(font));
        width = m.horizontalAdvance(qtext(text));
        height = m.height();
    }

    std::vector<std::string> families() override {
        std::vector<std::string> faces;
        if (!fontsAvailable()) return faces;
        for (const QString& family : QFontDatabase::families())
            faces.push_back(family.toStdString());
        return faces;
    }

    bool fixedPitch(const std::string& family) override {
        return fontsAvailable() && QFontDatabase::isFixedPitch(qtext(family));
    }

    bool savePng(const uint32_t* pixels, int width, int height, int64_t left, int64_t top,
                 int64_t w, int64_t h, const std::string& path) override {
        if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
        QImage picture(int(w), int(h), QImage::Format_RGB32);
        if (picture.isNull()) return false;
        // Pixels beyond the drawing are black.
        picture.fill(Qt::black);
        {
            QPainter p(&picture);
            p.drawImage(QPoint(int(-left), int(-top)),
                        imageOver(const_cast<uint32_t*>(pixels), width, height));
        }
        return picture.save(QString::fromStdString(path), "PNG");
    }

    bool startApplication(int& argc, char** argv) override {
        return startTextApplication(argc, argv);
    }
};

} // namespace

void* textModuleEntry() {
    static QtTextEngine engine;
    return static_cast<TextEngine*>(&engine);
}

} // namespace brivel
