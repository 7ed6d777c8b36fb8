// Window placement: the work area, clamping, window rectangles in Brivel.ini and the commander
// font.
#include "ui/placement.h"

#include <algorithm>
#include <cstdint>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/charset.h"
#include "core/ini.h"

namespace brivel::ui {

// Keeps windows on the screen and carries their rectangles and fonts to and from the settings.
// readWindowRect takes a stored rectangle through clampToWorkArea, and its result suits
// placeWindow; writeWindowRect stores the same form again. recordWorkArea must run before
// rectangles are clamped if the real screen size is to count, as these two values otherwise stay
// at their defaults. iniFont and writeIniFont are a matching pair for one font section.
int WorkAreaWidth = 1024;
int WorkAreaHeight = 768;

namespace {

QRect primaryWorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    // With no screen, or one that reports an empty area, a fixed size stands in, so callers get a
    // rectangle of positive size.
    if (area.width() < 1 || area.height() < 1) area = QRect(0, 0, 1024, 768);
    return area;
}

// The work area of the screen that holds the rectangle's top-left corner.
QRect workAreaAt(int64_t left, int64_t top) {
    // QPoint holds ints, so the range is checked before narrowing. A point on no screen falls
    // through to the primary one.
    if (left >= INT32_MIN && left <= INT32_MAX && top >= INT32_MIN && top <= INT32_MAX) {
        if (QScreen* screen = QGuiApplication::screenAt(QPoint(int(left), int(top)))) {
            QRect area = screen->availableGeometry();
            if (area.width() > 0 && area.height() > 0) return area;
        }
    }
    return primaryWorkArea();
}

} // namespace

void recordWorkArea() {
    QRect area = primaryWorkArea();
    WorkAreaWidth = area.width();
    WorkAreaHeight = area.height();
}

void clampToWorkArea(int& left, int& top, int& width, int& height, QSize minimum) {
    QRect area = workAreaAt(left, top);
    // 64-bit arithmetic: the values may be anything a settings file held.
    int64_t l = std::max<int64_t>(left, area.left());
    int64_t t = std::max<int64_t>(top, area.top());
    // The size is limited by both the recorded primary area and the area of the screen at hand, so
    // a window on a larger second screen still gets no bigger than the primary allows.
    int64_t w = std::min<int64_t>(width, std::min(WorkAreaWidth, area.width()));
    int64_t h = std::min<int64_t>(height, std::min(WorkAreaHeight, area.height()));
    // The minimum is applied after the upper limit and therefore wins, even when it is larger than
    // the work area.
    w = std::max<int64_t>(w, minimum.width());
    h = std::max<int64_t>(h, minimum.height());
    // The edge is left plus width because QRect::right() lies one pixel short of it.
    int64_t right = int64_t(area.left()) + area.width();
    int64_t bottom = int64_t(area.top()) + area.height();
    // The move needs the final size, so it comes last. In an area from 0 to 1920, left 1800 with
    // width 400 would end at 2200 and moves to 1520. A window wider than the area stays at its
    // left edge.
    if (l + w > right) l = std::max<int64_t>(right - w, area.left());
    if (t + h > bottom) t = std::max<int64_t>(bottom - h, area.top());
    left = int(l), top = int(t), width = int(w), height = int(h);
}

QRect readWindowRect(const char* key, const QRect& fallback, QSize minimum) {
    int r[4] = {fallback.left(), fallback.top(), fallback.width(), fallback.height()};
    if (settings().getRect("LOGO", key, r)) {
        // Each size is repaired on its own, so a bad width does not discard a good height or
        // position.
        if (r[2] <= 0) r[2] = fallback.width();
        if (r[3] <= 0) r[3] = fallback.height();
    }
    clampToWorkArea(r[0], r[1], r[2], r[3], minimum);
    return QRect(r[0], r[1], r[2], r[3]);
}

QRect windowRect(const QWidget* window) {
    // Frame position and inner size are mixed on purpose: QWidget::move places the frame while
    // resize sets the inner size, so placeWindow restores exactly this pair.
    QPoint at = window->frameGeometry().topLeft();
    return QRect(at, window->size());
}

void writeWindowRect(const char* key, const QWidget* window) {
    QRect rect = windowRect(window);
    int r[4] = {rect.left(), rect.top(), rect.width(), rect.height()};
    settings().setRect("LOGO", key, r);
}

void placeWindow(QWidget* window, const QRect& rect) {
    window->resize(rect.size());
    window->move(rect.topLeft());
}

QFont commanderFont() { return iniFont("CommanderFont"); }

QFont iniFont(const char* section) {
    IniFile& ini = settings();
    std::string face = ini.getString(section, "FaceName", "Courier");
    if (face.size() > 32) face.resize(32);
    int height = ini.getInt(section, "Height", -13);
    int weight = ini.getInt(section, "Weight", 400);
    int italic = ini.getInt(section, "Italic", 0);
    int pitchAndFamily = ini.getInt(section, "PitchAndFamily", 49);
    QFont font(QString::fromStdString(toUtf8(face)));
    // A negative height is the character height, a positive one the cell
    // height (character plus internal leading, about a fifth more).
    int pixels = height < 0 ? -height : height > 0 ? std::max(1, height * 4 / 5) : 13;
    font.setPixelSize(std::clamp(pixels, 1, 400));
    if (weight > 0) font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic != 0);
    // The low two bits hold the pitch and the high four the family: the default 49 is 0x31, a
    // fixed pitch with the typewriter hint.
    if ((pitchAndFamily & 3) == 1) font.setFixedPitch(true);
    switch (pitchAndFamily & 0xF0) {
    case 0x10: font.setStyleHint(QFont::Serif); break;
    case 0x20: font.setStyleHint(QFont::SansSerif); break;
    case 0x30: font.setStyleHint(QFont::TypeWriter); break;
    case 0x40: font.setStyleHint(QFont::Cursive); break;
    case 0x50: font.setStyleHint(QFont::Decorative); break;
    default: break;
    }
    return font;
}

void writeIniFont(const char* section, const QFont& font) {
    IniFile& ini = settings();
    ini.setString(section, "FaceName", toLocal(font.family().left(32).toStdString()));
    // pixelSize() is -1 for a font set in points, which is then converted at 96 dots per inch: 12
    // points give 16 pixels.
    int pixels = font.pixelSize() > 0 ? font.pixelSize()
                                      : std::max(1, int(font.pointSizeF() * 96 / 72 + 0.5));
    // The negative sign marks a character height, so iniFont reads the size back without the 4 / 5
    // reduction.
    ini.setInt(section, "Height", -pixels);
    ini.setInt(section, "Weight", std::clamp(int(font.weight()), 1, 1000));
    ini.setInt(section, "Italic", font.italic() ? 1 : 0);
    ini.setInt(section, "CharSet", 0);
    ini.setInt(section, "OutPrecision", 1);
    ini.setInt(section, "ClipPrecision", 2);
    ini.setInt(section, "Quality", 1);
    // A font without one of the hints below is stored as typewriter, the same family as the
    // default in iniFont.
    int family = 0x30;
    switch (font.styleHint()) {
    case QFont::Serif: family = 0x10; break;
    case QFont::SansSerif: family = 0x20; break;
    case QFont::Cursive: family = 0x40; break;
    case QFont::Decorative: family = 0x50; break;
    default: break;
    }
    ini.setInt(section, "PitchAndFamily", family | (font.fixedPitch() ? 1 : 2));
    ini.save();
}

} // namespace brivel::ui
