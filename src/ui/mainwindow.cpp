// The main window "Schermo LOGO": placement, the drawing view, the menu commands, closing and focus
// cycling.
#include "ui/mainwindow.h"
#include "core/interpreter.h"
#include "core/session.h"
#include "modules/rasterimage.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/ini.h"
#include "core/toplevel.h"
#include "devices/events.h"
#include "graphics/pictures.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "resources/menus.h"
#include "resources/texts.h"
#include "ui/activearea.h"
#include "ui/app.h"
#include "ui/colourdialog.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/highlighter.h"
#include "ui/menus.h"
#include "ui/pensizedialog.h"
#include "ui/picturemenu.h"
#include "ui/placement.h"
#include "ui/printing.h"
#include "ui/statuswindow.h"
#include "ui/userwindows.h"

namespace brivel {

namespace {

// The largest zoom: beyond it the scroll ranges of a large drawing overflow.
constexpr double MaxZoom = 256;
// The about box is shown at the first start-ups, the notice at the first two.
constexpr int AboutStarts = 10;
constexpr int NoticeStarts = 2;

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Cuts towards zero. NaN becomes 0, and the clamp keeps the value within the range of int64_t,
// where the cast is defined, with room left for the offsets the callers subtract.
int64_t truncated(double v) {
    if (!(v == v)) return 0;
    return int64_t(std::clamp(v, -4e18, 4e18));
}

// Inverts the pixels of a one-pixel line from (x0, y0) up to, not including,
// (x1, y1), clipped to the image (Format_RGB32).
void invertLine(QImage& image, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int64_t w = image.width(), h = image.height();
    // A segment wholly to one side of the image is dropped before the pixel loop; one that crosses
    // the edge is clipped pixel by pixel below.
    if (std::max(x0, x1) < 0 || std::min(x0, x1) >= w || std::max(y0, y1) < 0 ||
        std::min(y0, y1) >= h)
        return;
    int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    // Figures are short; a longer segment comes from a turtle far off the
    // drawing, whose figure cannot cross the image anyway.
    if (dx > 1 << 20 || -dy > 1 << 20) return;
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    // Leaving out the end point matters for joined segments: a shared corner inverted twice would
    // get its old colour back.
    while (x0 != x1 || y0 != y1) {
        if (x0 >= 0 && y0 >= 0 && x0 < w && y0 < h) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(int(y0)));
            row[x0] ^= 0x00FFFFFFu;
        }
        int64_t e2 = 2 * err;
        // The error term picks the steps. From (0, 0) to (3, 1) dx is 3, dy is -1 and err starts
        // at 2; the pixels inverted are (0, 0), (1, 0) and (2, 1). Both tests use the e2 taken
        // before either step.
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

} // namespace

int runEventsMessageType() {
    // The number is registered once and then stays the same, so whoever posts the event and
    // TMyWindow::event agree on it.
    static const int type = QEvent::registerEventType(QEvent::User + 1);
    return type;
}

// Returns the first top-level window with exactly this title, or null. Popups, tooltips and the
// desktop are passed over; a minimised window still counts unless it is hidden.
QWidget* findTopLevel(const QString& title, bool includeHidden) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
        if (!includeHidden && w->isHidden()) continue;
        if (w->windowTitle() == title) return w;
    }
    return nullptr;
}

// --- The drawing view -----------------------------------------------------

DrawingView::DrawingView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that each paint covers its whole area, which paintEvent keeps by filling its
    // buffer with the window colour first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are reported without a button pressed too.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    // A scroll bar would take room from a drawing that has been sized to the client area exactly.
    if (vm.session.FitToWindow) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

QPoint DrawingView::scrollPosition() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void DrawingView::rescale() {
    // Showing or hiding a scroll bar resizes the viewport, which comes back
    // here; the outer call then runs once more with the final client size.
    if (rescaling_) {
        rescaleAgain_ = true;
        return;
    }
    rescaling_ = true;
    int rounds = 0;
    do {
        rescaleAgain_ = false;
        const double z = vm.session.ZoomFactor;
        QScrollBar* bars[2] = {horizontalScrollBar(), verticalScrollBar()};
        const int client[2] = {viewport()->width(), viewport()->height()};
        const int size[2] = {vm.session.DrawingWidth, vm.session.DrawingHeight};
        double ratio[2];
        int range[2];
        // Both axes are read before either bar is changed, because setRange can clamp a value and
        // can resize the viewport. A bar with no range counts as 0.5, so a drawing that outgrows
        // the window starts out centred.
        for (int a = 0; a < 2; ++a) {
            ratio[a] = bars[a]->maximum() > 0 ? double(bars[a]->value()) / bars[a]->maximum() : 0.5;
            range[a] =
                int(std::clamp<int64_t>(truncated(size[a] * z - client[a]), 0, INT32_MAX / 2));
        }
        for (int a = 0; a < 2; ++a) {
            bars[a]->setRange(0, range[a]);
            bars[a]->setPageStep(std::max(1, client[a]));
            // Keeps the relative position. A drawing 1000 wide at zoom 2 in a client width of 800
            // has the range 1200, and a ratio of 0.5 puts the bar at 600.
            bars[a]->setValue(int(truncated(range[a] * ratio[a])));
        }
    } while (rescaleAgain_ && ++rounds < 4);
    rescaling_ = false;
    viewport()->update();
}

// Moves one axis, 0 being the horizontal one, by n viewport pixels; n of 0 centres the drawing
// instead. The sum is made in 64 bits and clamped to the bar's range, so a huge n stops at the
// edge and does not overflow.
void DrawingView::scrollAxis(int axis, int64_t n) {
    QScrollBar* bar = axis == 0 ? horizontalScrollBar() : verticalScrollBar();
    int64_t target;
    if (n != 0) {
        target = int64_t(bar->value()) + n;
    } else {
        int size = axis == 0 ? vm.session.DrawingWidth : vm.session.DrawingHeight;
        int client = axis == 0 ? viewport()->width() : viewport()->height();
        target = truncated(size * vm.session.ZoomFactor * 0.5 - client * 0.5);
    }
    bar->setValue(int(std::clamp<int64_t>(target, bar->minimum(), bar->maximum())));
}

void DrawingView::markDirty(const PixelRect& r) {
    // Once everything is due for repaint a rectangle adds nothing.
    if (allDirty_) return;
    if (!dirty_) {
        dirtyLeft_ = r.left, dirtyTop_ = r.top, dirtyRight_ = r.right, dirtyBottom_ = r.bottom;
        dirty_ = true;
        queueFlush();
        return;
    }
    // Later rectangles widen a single bounding box in drawing pixels. Two small changes in
    // opposite corners therefore repaint all that lies between them.
    dirtyLeft_ = std::min<int64_t>(dirtyLeft_, r.left);
    dirtyTop_ = std::min<int64_t>(dirtyTop_, r.top);
    dirtyRight_ = std::max<int64_t>(dirtyRight_, r.right);
    dirtyBottom_ = std::max<int64_t>(dirtyBottom_, r.bottom);
}

void DrawingView::markAllDirty() {
    allDirty_ = true;
    queueFlush();
}

void DrawingView::queueFlush() {
    // During a run the evaluator's pump flushes at its own pace.
    if (flushQueued_ || vm.session.RunDepth > 0) return;
    // The flag and the queued call gather the marks made before the next return to the event loop
    // into one update. With this as context, the call is dropped if the view is destroyed first.
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { flushDirty(); }, Qt::QueuedConnection);
}

void DrawingView::flushDirty() {
    flushQueued_ = false;
    if (allDirty_) {
        viewport()->update();
    } else if (dirty_) {
        const double z = vm.session.ZoomFactor;
        const QPoint s = scrollPosition();
        // Rounds outwards and adds one pixel on each side, so scaling leaves no stale edge. At
        // zoom 1.5 without scrolling, a left of 3 becomes 4 and then 3, and a right of 5 becomes 8
        // and then 9.
        int64_t left = truncated(std::floor(dirtyLeft_ * z)) - s.x() - 1;
        int64_t top = truncated(std::floor(dirtyTop_ * z)) - s.y() - 1;
        int64_t right = truncated(std::ceil(dirtyRight_ * z)) - s.x() + 1;
        int64_t bottom = truncated(std::ceil(dirtyBottom_ * z)) - s.y() + 1;
        const QRect client = viewport()->rect();
        left = std::max<int64_t>(left, 0);
        top = std::max<int64_t>(top, 0);
        right = std::min<int64_t>(right, client.width());
        bottom = std::min<int64_t>(bottom, client.height());
        if (left < right && top < bottom)
            viewport()->update(QRect(int(left), int(top), int(right - left), int(bottom - top)));
    }
    // Cleared even when the box lay outside the viewport: scrolling there repaints everything
    // anyway.
    dirty_ = allDirty_ = false;
}

void DrawingView::paintEvent(QPaintEvent* event) {
    const QRect r = event->rect() & viewport()->rect();
    if (r.isEmpty()) return;
    // The buffer is only as large as the update area, so its origin is r's corner. Drawing and
    // figures are put together here and reach the viewport in one copy, without half-finished
    // states on screen.
    QImage buffer(r.size(), QImage::Format_RGB32);
    buffer.fill(palette().color(QPalette::Window));
    if (vm.graphics->SurfaceBitmap) {
        const double z = vm.session.ZoomFactor;
        const QPoint s = scrollPosition();
        const int W = vm.graphics->SurfaceBitmap->width(), H = vm.graphics->SurfaceBitmap->height();
        // Turtles shown as pictures are composed onto a copy of the drawing;
        // the line figures are inverted over the scaled copy below.
        std::optional<Raster> composite;
        std::vector<FigureSegment> segments;
        forEachTurtleFigure(
            [&](int entry, PixelPoint at) {
                // The copy is made at the first picture turtle, so a repaint without one copies
                // nothing and the drawing itself never receives a turtle.
                if (!composite) composite.emplace(*vm.graphics->SurfaceBitmap);
                paintTurtlePicture(*composite, entry, at);
            },
            [&](const FigureSegment& seg) { segments.push_back(seg); });
        QImage image =
            composite ? rasterImage(*composite) : rasterImage(*vm.graphics->SurfaceBitmap);
        {
            QPainter p(&buffer);
            // Lets the calls below use viewport coordinates, although they paint into a buffer
            // that begins at r.
            p.translate(-r.left(), -r.top());
            if (z == 1.0) {
                // At zoom 1 viewport and drawing differ by the scroll position only. The update
                // area is moved into drawing coordinates, cut to the drawing, and copied back at
                // its place.
                QRect v = r.translated(s) & QRect(0, 0, W, H);
                if (!v.isEmpty()) p.drawImage(v.topLeft() - s, image, v);
            } else if (z > 1.0) {
                // The update area in drawing pixels, enlarged so that whole
                // enlarged pixels are redrawn at its edges.
                int64_t m = 2 * truncated(z + 0.5);
                // With r starting at 10, a scroll of 100 and zoom 3, (110 - 6) / 3 is cut to 34,
                // and that column is drawn at 34 * 3 - 100 = 2. What falls outside the buffer is
                // clipped.
                int64_t sl = std::max<int64_t>(truncated((r.left() + s.x() - m) / z), 0);
                int64_t st = std::max<int64_t>(truncated((r.top() + s.y() - m) / z), 0);
                // QRect::right() is the last pixel inside the rectangle, hence the + 1 for an
                // exclusive edge; the same goes for bottom().
                int64_t sr = std::min<int64_t>(truncated((r.right() + 1 + s.x() + m) / z), W);
                int64_t sb = std::min<int64_t>(truncated((r.bottom() + 1 + s.y() + m) / z), H);
                if (sl < sr && st < sb) {
                    QRectF dest(double(truncated(sl * z) - s.x()),
                                double(truncated(st * z) - s.y()), double(truncated((sr - sl) * z)),
                                double(truncated((sb - st) * z)));
                    p.drawImage(dest, image, QRectF(sl, st, sr - sl, sb - st));
                }
            } else {
                // Below zoom 1 the whole drawing is scaled into place and the painter clips it to
                // the buffer.
                QRectF dest(-s.x(), -s.y(), double(truncated(W * z)), double(truncated(H * z)));
                p.drawImage(dest, image, QRectF(0, 0, W, H));
            }
        }
        // The line figures, inverted over the copied drawing at the zoomed
        // position of their end points.
        const int64_t ox = s.x() + r.left(), oy = s.y() + r.top();
        for (const FigureSegment& seg : segments)
            invertLine(buffer, truncated(seg.x1 * z) - ox, truncated(seg.y1 * z) - oy,
                       truncated(seg.x2 * z) - ox, truncated(seg.y2 * z) - oy);
    }
    QPainter painter(viewport());
    painter.drawImage(r.topLeft(), buffer);
    // A turtle whose picture slot was empty is reported once the repaint is over.
    if (pictures().missingPictureTurtle >= 0)
        QTimer::singleShot(0, [] { reportMissingTurtlePicture(); });
}

bool DrawingView::viewportEvent(QEvent* event) {
    // The scroll ranges depend on the viewport's size, so each resize has to work them out again.
    if (event->type() == QEvent::Resize) rescale();
    return QAbstractScrollArea::viewportEvent(event);
}

// Everything is redrawn and nothing shifted, since paintEvent takes the scroll position into
// account itself.
void DrawingView::scrollContentsBy(int, int) { viewport()->update(); }

void DrawingView::keyPressEvent(QKeyEvent* event) {
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    bool ran = false;
    // A key can raise two events: a key-down by its code here, then a character below if that mode
    // is on. Keys without a code give 0 and raise no key-down.
    if (int vk = virtualKeyCode(event->key(), keypad)) ran = keyDownEvent(vk);
    const QString typed = event->text();
    if (!typed.isEmpty() && mouseKeys().keyMode == KeyMode::Characters) {
        std::string local = toLocal(typed.left(1).toStdString());
        // charEvent stands to the left of the ||, so it is called even when the key-down has
        // already run something.
        if (!local.empty()) ran = charEvent((unsigned char)local[0]) || ran;
    }
    if (ran) afterEvents();
    QScrollBar* bar = nullptr;
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    // Arrow keys scroll by one step even when an event instruction has just handled them.
    switch (event->key()) {
    case Qt::Key_Left:
        bar = horizontalScrollBar(), action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Right:
        bar = horizontalScrollBar(), action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_Up:
        bar = verticalScrollBar(), action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        bar = verticalScrollBar(), action = QAbstractSlider::SliderSingleStepAdd;
        break;
    default: break;
    }
    if (bar) {
        bar->triggerAction(action);
        event->accept();
        return;
    }
    // Goes to QWidget directly and so passes by the scroll area's own key handling, which would
    // scroll on the page keys.
    QWidget::keyPressEvent(event);
}

void DrawingView::keyReleaseEvent(QKeyEvent* event) {
    // The window system's auto-repeat sends a release before each repeated
    // press; the key stays down.
    if (!event->isAutoRepeat()) {
        const bool keypad = event->modifiers() & Qt::KeypadModifier;
        if (int vk = virtualKeyCode(event->key(), keypad); vk && keyUpEvent(vk)) afterEvents();
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

// A press grabs the mouse for the view until the release, whether or not
// mouse events are on (Qt does so by itself).
void DrawingView::mousePressEvent(QMouseEvent* event) {
    // The events carry viewport coordinates; scroll position and zoom are not applied here. Other
    // buttons than left and right raise no event but are accepted all the same.
    const QPoint at = event->position().toPoint();
    bool ran = false;
    if (event->button() == Qt::LeftButton) ran = mouseEvent(MouseAction::LeftDown, at.x(), at.y());
    else if (event->button() == Qt::RightButton)
        ran = mouseEvent(MouseAction::RightDown, at.x(), at.y());
    if (ran) afterEvents();
    event->accept();
}

void DrawingView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    bool ran = false;
    if (event->button() == Qt::LeftButton) ran = mouseEvent(MouseAction::LeftUp, at.x(), at.y());
    else if (event->button() == Qt::RightButton)
        ran = mouseEvent(MouseAction::RightUp, at.x(), at.y());
    if (ran) afterEvents();
    event->accept();
}

void DrawingView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (mouseEvent(MouseAction::Move, at.x(), at.y())) afterEvents();
    event->accept();
}

void DrawingView::afterEvents() {
    if (vm.session.RunDepth > 0) return; // the running code's pump shows it
    // With no run in progress no pump will show what the event instructions drew, so it is flushed
    // here.
    if (TMyApp* app = TMyApp::instance()) app->flushAll();
}

int virtualKeyCode(int key, bool keypad) {
    // The keypad is tested first because its digits share Qt's key numbers with the main row: 5
    // gives 101 on the keypad and 53 on the main row.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
    // For letters and digits Qt's number is already the code wanted: A is 65 in both.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    // These keys have other codes on the main keyboard, so they must be caught before the table:
    // minus is 109 here and 189 there.
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    struct Pair {
        int qt, vk;
    };
    static const Pair pairs[] = {
        {Qt::Key_Backspace, 8},    {Qt::Key_Tab, 9},
        {Qt::Key_Backtab, 9},      {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13},       {Qt::Key_Shift, 16},
        {Qt::Key_Control, 17},     {Qt::Key_Alt, 18},
        {Qt::Key_Pause, 19},       {Qt::Key_CapsLock, 20},
        {Qt::Key_Escape, 27},      {Qt::Key_Space, 32},
        {Qt::Key_PageUp, 33},      {Qt::Key_PageDown, 34},
        {Qt::Key_End, 35},         {Qt::Key_Home, 36},
        {Qt::Key_Left, 37},        {Qt::Key_Up, 38},
        {Qt::Key_Right, 39},       {Qt::Key_Down, 40},
        {Qt::Key_Print, 44},       {Qt::Key_Insert, 45},
        {Qt::Key_Delete, 46},      {Qt::Key_Meta, 91},
        {Qt::Key_Menu, 93},        {Qt::Key_NumLock, 144},
        {Qt::Key_ScrollLock, 145}, {Qt::Key_Semicolon, 186},
        {Qt::Key_Equal, 187},      {Qt::Key_Plus, 187},
        {Qt::Key_Comma, 188},      {Qt::Key_Minus, 189},
        {Qt::Key_Period, 190},     {Qt::Key_Slash, 191},
        {Qt::Key_QuoteLeft, 192},  {Qt::Key_BracketLeft, 219},
        {Qt::Key_Backslash, 220},  {Qt::Key_BracketRight, 221},
        {Qt::Key_Apostrophe, 222},
    };
    for (const Pair& p : pairs)
        if (p.qt == key) return p.vk;
    // Zero means no code; both key handlers then raise no key event.
    return 0;
}

// --- The main window ------------------------------------------------------

TMyWindow::TMyWindow() {
    setWindowTitle(utf8(text::MainTitle));
    // Closing this window must not end the program by itself, since code may still be running and
    // has to return first; closeEvent emits windowClosed instead.
    setAttribute(Qt::WA_QuitOnClose, false);
    buildCommandsMenu(this, menuBar());
    ui::addPngMenuItem(this);
    refreshRecentFiles();
    syncSpeedMenu();
    installAccelerators(this);
    view_ = new DrawingView(this);
    setCentralWidget(view_);
    userWindows_ = new TMyUserWindows(this);
    // Comes after the menus and the view, because the menu bar's height and the view's scroll bar
    // width enter the size.
    computePlacement();
    ui::placeWindow(this, startupRect_);
}

TMyWindow::~TMyWindow() {
    if (vm.session.StatusOpen) {
        // Destroyed with the main window: the position is not written.
        statusWindowShown(false);
        delete statusWindow_;
        statusWindow_ = nullptr;
    }
}

// The window's placement; with FitToWindow the drawing becomes exactly the
// client area of a window filling the work area's width and 70% of its height.
void TMyWindow::computePlacement() {
    using ui::WorkAreaHeight;
    using ui::WorkAreaWidth;
    // The menu bar has not been laid out yet, so its height is taken from the size hint.
    const int menuHeight = menuBar()->sizeHint().height();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    const QRect area = QApplication::primaryScreen()
                           ? QApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, ui::WorkAreaWidth, ui::WorkAreaHeight);
    // Clearing the lowest bit makes the height even: a work area 1050 high gives 734.
    const int evenHeight = int(WorkAreaHeight * 0.7) & ~1;
    if (vm.session.FitToWindow) {
        const int fullW = vm.session.WidthGiven ? vm.session.DrawingWidth : 2048;
        const int fullH = (vm.session.HeightGiven ? vm.session.DrawingHeight : 2048) + menuHeight;
        const int h = vm.session.HeightGiven ? std::min(WorkAreaHeight, fullH) : evenHeight;
        const int w = vm.session.WidthGiven ? std::min(WorkAreaWidth, fullW) : WorkAreaWidth;
        // The drawing is exactly the window's client area.
        setDrawingSize(w, h - menuHeight);
        startupRect_ = QRect(area.left(), area.top(), w, h);
        return;
    }
    const int fullW = vm.session.DrawingWidth, fullH = vm.session.DrawingHeight + menuHeight;
    const QRect fallback(area.left(), area.top(), std::min(WorkAreaWidth, fullW),
                         std::min(evenHeight, fullH));
    // The stored placement is used if there is one; the fallback starts at the work area's corner
    // and is no larger than the drawing needs.
    QRect rect = ui::readWindowRect("Screen", fallback, QSize(120, 80));
    // Never larger than needed: the drawing, plus a scroll bar across the
    // other axis when that axis does not fit.
    if (rect.width() != fullW || rect.height() != fullH) {
        // Kept because the next line changes the width, while the height test needs the width as
        // read.
        const int widthRead = rect.width();
        // With a drawing 1000 wide, a full height of 800 and a bar of 16, a stored 1200 by 600
        // becomes 1016 by 600: the height does not fit, so the width gains room for a vertical
        // bar. The width as read fits, so the height gains none.
        rect.setWidth(std::min(rect.width(), fullH > rect.height() ? fullW + bar : fullW));
        rect.setHeight(std::min(rect.height(), fullW > widthRead ? fullH + bar : fullH));
    }
    startupRect_ = rect;
}

void TMyWindow::setupWindow() {
    view_->rescale();
    view_->markAllDirty();
    IniFile& ini = settings();
    // The counter starts at 1 and goes up while it is at most AboutStarts, so it comes to rest at
    // 11 and is not written again. The notice appears at the counts 1 and 2.
    int starts = ini.getInt("LOGO", "About_64it", 1);
    if (starts <= AboutStarts) {
        ui::showAboutBox(this);
        if (starts <= NoticeStarts) ui::showNoticeBox(this);
        ini.setInt("LOGO", "About_64it", starts + 1);
        ini.save();
    }
    // commandWindow_ is first set here, after the boxes, which is why other methods test it for
    // null. It is placed relative to startupRect_, so computePlacement must have run.
    commandWindow_ = new TMyCommandWindow(this, startupRect_);
    ui::highlightLineEdit(commandWindow_->input());
}

void TMyWindow::requestClose() { askClose(); }

// The same steps as the zoom primitive.
void TMyWindow::setZoom(double z) {
    // Written as a negation so that NaN falls back to 1 as well, along with zero and negative
    // values.
    if (!(z > 0)) z = 1;
    z = std::min(z, MaxZoom);
    if (z == vm.session.ZoomFactor) return;
    setZoomFactor(z);
    // Follows setZoomFactor because the scroll ranges are computed from the zoom in the session.
    // An unchanged zoom has returned above, without a repaint.
    view_->rescale();
    refreshTurtle(false);
    recomputeRepaintOnly();
    refreshTurtle(true);
    view_->markAllDirty();
}

// Asks up to three questions in turn, about an open editor, running code and unsaved work; the
// first refusal ends it and leaves the window open.
bool TMyWindow::canClose() {
    auto ask = [this](const char* caption, const char* question) {
        return ui::messageBox(this, utf8(caption), utf8(question), Buttons::OkCancel) == Answer::Ok;
    };
    // The editor is brought to the front before the question, so the user sees which text is
    // meant.
    if (QWidget* editor = findTopLevel(utf8(text::EditorTitle), false)) {
        editor->showNormal();
        editor->raise();
        keepFocus();
        if (!ask(text::EditorOpenCaption, text::EditorOpenText)) return false;
    }
    if (vm.session.RunDepth > 0) {
        // Read before the question is shown, so it tells whether a halt was already pending when
        // this attempt began.
        const bool haltAsked = vm.session.HaltPending;
        const bool ok = ask(text::RunningCaption, text::RunningText);
        if (!haltAsked) {
            // The first answer only stops the run; closing needs a second try.
            if (ok && commandWindow_) commandWindow_->alt();
            else if (ok) askHalt();
            return false;
        }
        if (!ok) return false;
    }
    if (vm.session.WorkspaceDirty && !ask(text::UnsavedCaption, text::UnsavedText)) return false;
    return true;
}

void TMyWindow::closeEvent(QCloseEvent* event) {
    // A close that comes after an accepted one goes through without asking or saving again.
    if (closed_) {
        event->accept();
        return;
    }
    if (!canClose()) {
        event->ignore();
        return;
    }
    closed_ = true;
    // A minimised window has no placement worth restoring, so the stored one is left alone.
    if (!isMinimized()) ui::writeWindowRect("Screen", this);
    if (commandWindow_) {
        commandWindow_->saveRect();
        commandWindow_->hide();
    }
    if (statusWindow_) statusWindow_->hide();
    // Code still running stops at its next poll; the program ends once it
    // has returned to the event loop.
    askHalt();
    event->accept();
    // Sent last, when the placements are stored, the other windows hidden and the halt requested.
    Q_EMIT windowClosed();
}

bool TMyWindow::event(QEvent* event) {
    if (event->type() == runEventsMessageType()) {
        // Posted events with the registered number end up here. They count as handled even when no
        // service is installed to run them.
        if (vm.services.runQueuedEvents) vm.services.runQueuedEvents();
        return true;
    }
    return QMainWindow::event(event);
}

void TMyWindow::openStatus() {
    if (vm.session.StatusOpen) return;
    // The session is told before the window is made, and the guard above turns a second call into
    // nothing.
    statusWindowShown(true);
    statusWindow_ = new TMyStatusWindow(this);
    if (commandWindow_) commandWindow_->setStatusCaption(true);
    statusWindow_->open();
}

void TMyWindow::closeStatus() {
    if (!vm.session.StatusOpen) return;
    statusWindowShown(false);
    if (statusWindow_) {
        // The placement has to be written while the window still exists; the pointer is cleared
        // after the delete because closeEvent and the destructor look at it.
        ui::writeWindowRect("Stato", statusWindow_);
        delete statusWindow_;
        statusWindow_ = nullptr;
    }
    if (commandWindow_) commandWindow_->setStatusCaption(false);
}

void TMyWindow::cycleFocus() {
    QWidget* active = QApplication::activeWindow();
    QWidget* editor = findTopLevel(utf8(text::EditorTitle), false);
    // A minimised editor is skipped, so cycling does not hand the focus to a window the user
    // cannot see.
    const bool editorUsable = editor && !editor->isMinimized();
    auto focus = [](QWidget* w) {
        w->activateWindow();
        w->raise();
        w->setFocus(Qt::ShortcutFocusReason);
    };
    // The round goes from the main window to the command window, then to the editor and back. A
    // missing or minimised command window is passed over in favour of the editor, and from any
    // other window, or when none is active, the focus comes to the drawing view.
    if (active == this) {
        if (commandWindow_ && !commandWindow_->isMinimized()) {
            commandWindow_->activateWindow();
            commandWindow_->raise();
            commandWindow_->focusInput();
        } else if (editorUsable) {
            focus(editor);
        }
    } else if (commandWindow_ && active == commandWindow_ && editorUsable) {
        focus(editor);
    } else {
        activateWindow();
        raise();
        view_->setFocus(Qt::ShortcutFocusReason);
    }
}

} // namespace brivel
