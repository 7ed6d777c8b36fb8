// Window placement and the window settings of Brivel.ini: the desktop work area, rectangles and the
// commander font.
//
// Rectangles are kept as left, top, width and height in screen pixels: left
// and top of the window's frame, width and height of the window without the
// window manager's decorations (which the program does not know before the
// window is shown). A rectangle read back is always passed through
// clampToWorkArea, so a key written on another desktop, or junk, still places
// the window on the screen.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace brivel::ui {

// The size of the primary screen's work area, recorded at start-up.
extern int WorkAreaWidth;
extern int WorkAreaHeight;
void recordWorkArea();

// Moves and shrinks a rectangle into the work area of the screen it lies on
// (the primary screen when it lies on none): left and top are raised to the
// area's, width and height lowered to WorkAreaWidth and WorkAreaHeight, then
// the rectangle is moved left and up until its right and bottom edges are
// inside. Sizes below `minimum` become `minimum`.
void clampToWorkArea(int& left, int& top, int& width, int& height, QSize minimum = QSize(1, 1));

// Reads the rectangle `key` of section LOGO, or `fallback` when it is missing;
// the result is clamped. A size that is not positive takes the fallback's.
QRect readWindowRect(const char* key, const QRect& fallback, QSize minimum = QSize(1, 1));
// Writes a window's rectangle to `key` of section LOGO.
void writeWindowRect(const char* key, const QWidget* window);
// The rectangle as it is written: frame position and window size.
QRect windowRect(const QWidget* window);
// Moves and sizes a top-level window to a rectangle of that form.
void placeWindow(QWidget* window, const QRect& rect);

// The font of the command window's boxes, from section CommanderFont.
QFont commanderFont();
// The font of a section of nine font keys (CommanderFont, EditFont), with
// the defaults of the command window's font; and its writer (all nine keys).
QFont iniFont(const char* section);
void writeIniFont(const char* section, const QFont& font);

} // namespace brivel::ui
