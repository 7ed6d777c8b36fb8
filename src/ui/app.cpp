// The window application: start-up, the front-end interface, message pumping, the idle action and
// the automation hook.
#include "ui/app.h"
#include "core/interpreter.h"
#include "core/session.h"
#include "root/root.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <langinfo.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTranslator>

#include "core/charset.h"
#include "core/ini.h"
#include "core/paths.h"
#include "core/toplevel.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/statusfields.h"
#include "graphics/surface.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/editor.h"
#include "ui/help.h"
#include "ui/mainwindow.h"
#include "ui/placement.h"
#include "ui/statuswindow.h"
#include "ui/userwindows.h"

namespace brivel {

TMyApp* TMyApp::instance_ = nullptr;

namespace {

// How often the idle action looks for work while nothing else happens.
constexpr int IdleIntervalMs = 50;
// How often a run's drawing and output are shown while it runs.
constexpr int FrameIntervalMs = 40;

QString fromLocal(std::string_view text) { return QString::fromStdString(toUtf8(text)); }
std::string toLocalText(const QString& text) { return toLocal(text.toStdString()); }

bool interpreterStarted = false;

// Lets Qt process events for a while, so that windows are mapped and painted.
void settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (clock.elapsed() < milliseconds);
}

} // namespace

namespace {

// The turtle of every window of the program, the same as the desktop's.
QIcon logoIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/brivel/brivel-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

TMyApp::TMyApp(const std::vector<std::string>& args) {
    instance_ = this;
    QApplication::setWindowIcon(logoIcon());
    ui::recordWorkArea();
    if (!interpreterStarted) {
        interpreterStarted = true;
        startBrivel(this, args);
    }
    vm.frontEnd = this;
    animationSpeed_ = std::clamp(settings().getInt("LOGO", "Velocita", 0), 0, 2);
    // The main window computes its placement first: with FitToWindow that
    // decides the size of the drawing, which is made next.
    main_ = new TMyWindow();
    if (!vm.graphics->SurfaceBitmap ||
        vm.graphics->SurfaceBitmap->width() != vm.session.DrawingWidth ||
        vm.graphics->SurfaceBitmap->height() != vm.session.DrawingHeight)
        initGraphics();
    installHooks();
    main_->show();
    main_->setupWindow();
    connect(main_, &TMyWindow::windowClosed, this, [this] {
        idleTimer_.stop();
        settings().save();
        Q_EMIT finished();
    });
    idleTimer_.setInterval(IdleIntervalMs);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        // A run waiting in a dialog (a pause, a question) still shows what
        // events print and draw meanwhile.
        if (vm.session.RunDepth > 0 && !inPump_) flushAll();
        idle();
    });
    idleTimer_.start();
    QMetaObject::invokeMethod(
        this, [this] { idle(); }, Qt::QueuedConnection);
}

TMyApp::~TMyApp() {
    removeHooks();
    delete main_;
    if (vm.frontEnd == this) vm.frontEnd = nullptr;
    if (instance_ == this) instance_ = nullptr;
}

TMyCommandWindow* TMyApp::commandWindow() const { return main_ ? main_->commandWindow() : nullptr; }

void TMyApp::refreshStatusField(StatusField field) {
    if (main_ && main_->statusWindow()) main_->statusWindow()->refresh(field);
}

void TMyApp::zoomChanged(double) {
    if (main_) main_->view()->rescale();
}

void TMyApp::scrollView(int axis, int64_t n) {
    if (main_) main_->view()->scrollAxis(axis, n);
}

void TMyApp::installHooks() {
    lineRunHook = [] {
        TMyApp* app = TMyApp::instance();
        if (!app) return;
        app->flushAll();
        QMetaObject::invokeMethod(
            app, [app] { app->idle(); }, Qt::QueuedConnection);
    };
}

void TMyApp::removeHooks() { lineRunHook = nullptr; }

void TMyApp::idle() {
    if (inIdle_ || vm.session.RunDepth > 0 || !main_ || main_->closed()) return;
    if (QApplication::activeModalWidget()) return;
    inIdle_ = true;
    bool close = idleAction();
    inIdle_ = false;
    // What the start-up loads and the events printed and drew.
    flushAll();
    if (close) {
        closeHandled();
        main_->close();
        return;
    }
    if (!scriptDone_) {
        scriptDone_ = true;
        const char* script = std::getenv("BRIVEL_GUI_SCRIPT");
        if (script && *script)
            QMetaObject::invokeMethod(
                this, [this] { runScript(); }, Qt::QueuedConnection);
    }
}

// The automation hook of the smoke test and the benchmark: the lines of the
// file named by BRIVEL_GUI_SCRIPT are typed into the input box and run with
// Esegui one by one; then, when BRIVEL_GUI_SCREENSHOT names a file, the
// screen is photographed into it; then the program closes as Esci does. With
// BRIVEL_GUI_TIMING set, the time the lines took is written to standard error.
void TMyApp::runScript() {
    TMyCommandWindow* commands = commandWindow();
    if (!commands) return;
    std::ifstream in(std::getenv("BRIVEL_GUI_SCRIPT"));
    if (!in)
        std::fprintf(stderr, "brivel: non riesco a leggere %s\n", std::getenv("BRIVEL_GUI_SCRIPT"));
    QElapsedTimer clock;
    clock.start();
    std::string line;
    while (in && std::getline(in, line) && main_ && !main_->closed()) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        commands->copyToInput(QString::fromStdString(line));
        commands->esegui();
    }
    flushAll();
    QCoreApplication::processEvents();
    if (std::getenv("BRIVEL_GUI_TIMING"))
        std::fprintf(stderr, "brivel: script %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
    const char* shot = std::getenv("BRIVEL_GUI_SCREENSHOT");
    if (shot && *shot && main_) {
        settle(300);
        QScreen* screen = main_->screen();
        QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
        if (picture.isNull() || !picture.save(QString::fromLocal8Bit(shot)))
            std::fprintf(stderr, "brivel: non riesco a salvare la schermata in %s\n", shot);
    }
    // With BRIVEL_GUI_WINDOW_SHOTS naming a directory, each window the
    // script left open is photographed into <title>.png there; then the
    // editors, unchanged, are closed so that the program can end.
    const char* windowShots = std::getenv("BRIVEL_GUI_WINDOW_SHOTS");
    if (windowShots && *windowShots) {
        settle(300);
        const QDir dir(QString::fromLocal8Bit(windowShots));
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowTitle().isEmpty()) continue;
            // A title is the program's text: no separator may lead elsewhere.
            QString name = w->windowTitle();
            name.replace(QLatin1Char('/'), QLatin1Char('_'));
            if (name.startsWith(QLatin1Char('.'))) name.prepend(QLatin1Char('_'));
            const QString file = dir.filePath(name + QStringLiteral(".png"));
            if (!w->grab().save(file))
                std::fprintf(stderr, "brivel: non riesco a salvare %s\n", qPrintable(file));
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMyFileWindow*>(w) && w->isVisible()) w->close();
    }
    // Nobody is there to answer the questions asked on the way out (unsaved
    // changes): the script's run ends as if OK had been pressed.
    if (!ui::dialogHooks.messageBox)
        ui::dialogHooks.messageBox = [](const QString&, const QString&, Buttons) {
            return Answer::Ok;
        };
    if (main_) main_->requestClose();
}

void TMyApp::flushAll() {
    if (!main_) return;
    main_->view()->flushDirty();
    if (TMyCommandWindow* commands = main_->commandWindow()) {
        commands->flush();
        commands->syncCaptions();
    }
    if (main_->statusWindow()) main_->statusWindow()->flush();
}

// --- FrontEnd -------------------------------------------------------------

void TMyApp::writeConsole(std::string_view text) {
    if (TMyCommandWindow* commands = commandWindow()) commands->writeConsoleChars(text);
}

void TMyApp::echoLine(std::string_view line) {
    if (TMyCommandWindow* commands = commandWindow()) commands->appendHistoryLine(line);
}

bool TMyApp::askLine(std::string_view caption, std::string& line) {
    flushAll();
    QString text = fromLocal(line);
    if (!ui::askLine(main_, fromLocal(caption), text)) return false;
    line = toLocalText(text);
    if (line.size() > 255) line.resize(255);
    return true;
}

void TMyApp::pumpMessages() {
    // After the main window has closed, every run still in progress stops,
    // the nested ones and the ones they interrupted.
    if (!main_ || main_->closed()) {
        askHalt();
        return;
    }
    // Drawing and output are shown at a steady frame rate; events are
    // served at every pump.
    if (!frameClock_.isValid() || frameClock_.elapsed() >= FrameIntervalMs) {
        frameClock_.start();
        flushAll();
    }
    inPump_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    inPump_ = false;
}

Answer TMyApp::messageBox(std::string_view caption, std::string_view text, Buttons buttons) {
    flushAll();
    QWidget* owner = QApplication::activeWindow();
    if (!owner) owner = main_;
    Answer answer = ui::messageBox(owner, fromLocal(caption), fromLocal(text), buttons);
    // The step question may have turned stepping off.
    if (TMyCommandWindow* commands = commandWindow()) commands->syncCaptions();
    return answer;
}

void TMyApp::refreshStatusCounters() {
    if (main_ && main_->statusWindow()) main_->statusWindow()->refreshCounters();
}

void TMyApp::restoreFocus() {
    if (TMyCommandWindow* commands = commandWindow()) commands->focusInput();
}

void TMyApp::clearHistory() {
    if (TMyCommandWindow* commands = commandWindow()) commands->clearHistory();
}

bool TMyApp::unfinishedOutputLine() {
    TMyCommandWindow* commands = commandWindow();
    return commands && commands->pendingOutput();
}

void TMyApp::invalidate(const PixelRect& rect) {
    if (main_) main_->view()->markDirty(rect);
}

void TMyApp::invalidateAll() {
    if (main_) main_->view()->markAllDirty();
}

// alt does what a click on the Alt button does, at once: the halt is then
// acted on by the very next poll, not after the throttled pump has come
// round to a posted click.
void TMyApp::requestHalt() {
    if (TMyCommandWindow* commands = commandWindow()) commands->alt();
    else FrontEnd::requestHalt();
}

void TMyApp::focusWindow(std::string_view title) {
    QWidget* w = findTopLevel(fromLocal(title), false);
    if (!w) return;
    w->activateWindow();
    w->raise();
    TMyCommandWindow* commands = commandWindow();
    if (commands && w == commands) commands->focusInput();
    else w->setFocus(Qt::OtherFocusReason);
}

std::string TMyApp::activeWindowTitle() {
    QWidget* active = QApplication::activeWindow();
    return active ? toLocalText(active->windowTitle()) : std::string();
}

void TMyApp::showWindow(std::string_view title, int showCode) {
    QWidget* w = findTopLevel(fromLocal(title), true);
    if (!w) return;
    // The classic show codes.
    switch (showCode) {
    case 0: w->hide(); break;
    case 1:
    case 9:
    case 10:
        w->showNormal();
        w->activateWindow();
        break;
    case 2:
    case 6:
    case 7:
    case 11: w->showMinimized(); break;
    case 3: w->showMaximized(); break;
    case 4: w->showNormal(); break;
    case 5:
        w->show();
        w->activateWindow();
        break;
    case 8: w->show(); break;
    default: break;
    }
}

void TMyApp::showStatus(bool open) {
    if (!main_) return;
    if (open) {
        main_->openStatus();
        // stato: the focus stays with the new window.
        if (TMyStatusWindow* status = main_->statusWindow()) status->activateWindow();
    } else main_->closeStatus();
}

void TMyApp::postRunEvents() {
    if (main_) QCoreApplication::postEvent(main_, new QEvent(QEvent::Type(runEventsMessageType())));
}

// --- Mouse events and Logo-made windows -------------------------------------

void TMyApp::viewScrollPosition(int& x, int& y) {
    QPoint s = main_ ? main_->view()->scrollPosition() : QPoint();
    x = s.x();
    y = s.y();
}

void TMyApp::userObjectCreated(const UserObject& object) {
    if (main_) main_->userWindows()->created(object);
}

void TMyApp::userObjectChanged(const UserObject& object, UserChange change, int index) {
    if (main_) main_->userWindows()->changed(object, change, index);
}

void TMyApp::userObjectRemoved(const UserObject& object) {
    if (main_) main_->userWindows()->removed(object);
}

void TMyApp::runUserDialog(const UserObject& dialog) {
    flushAll();
    if (main_) main_->userWindows()->runDialog(dialog);
}

void TMyApp::endUserDialog(const UserObject& dialog) {
    if (main_) main_->userWindows()->endDialog(dialog);
}

void TMyApp::setWaitCursor(bool wait) {
    if (main_) main_->userWindows()->setWaitCursor(wait);
}

bool TMyApp::askQuestion(std::string_view caption, std::string_view prompt, std::string& line) {
    flushAll();
    QString text = fromLocal(line);
    if (!ui::askLine(main_, fromLocal(caption), text, fromLocal(prompt))) return false;
    line = toLocalText(text);
    if (line.size() > 255) line.resize(255);
    return true;
}

int TMyApp::chooseItem(std::string_view caption, const std::vector<std::string>& items) {
    if (!main_) return -1;
    flushAll();
    QStringList shown;
    for (const std::string& item : items)
        shown << fromLocal(item);
    return main_->userWindows()->chooseItem(fromLocal(caption), shown);
}

bool TMyApp::chooseFile(bool save, std::string_view initial, std::string& path) {
    if (!main_) return false;
    flushAll();
    QString chosen;
    if (!main_->userWindows()->chooseFile(save, fromLocal(initial), chosen)) return false;
    path = toLocalText(chosen);
    return !path.empty();
}

// --- Running the application ----------------------------------------------

namespace {

// Qt wants a UTF-8 character type; it is asked for while the application
// starts and put back afterwards for the programs Logo starts.
class Utf8Locale {
public:
    Utf8Locale() {
        std::setlocale(LC_ALL, "");
        const char* codeset = nl_langinfo(CODESET);
        if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) return;
        name_ = std::getenv("LC_ALL") && *std::getenv("LC_ALL") ? "LC_ALL" : "LC_CTYPE";
        const char* value = std::getenv(name_);
        had_ = value != nullptr;
        if (value) saved_ = value;
        ::setenv(name_, "C.UTF-8", 1);
        changed_ = true;
    }
    void restore() {
        if (!changed_) return;
        if (had_) ::setenv(name_, saved_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_ = nullptr;
    std::string saved_;
    bool had_ = false;
    bool changed_ = false;
};

} // namespace

int runGui(const std::vector<std::string>& args) {
    // Qt sees no command-line words: they are Logo's.
    static int qtArgc = 1;
    static char qtName[] = "brivel";
    static char* qtArgv[] = {qtName, nullptr};
    Utf8Locale locale;
    bool setRuntime = !std::getenv("XDG_RUNTIME_DIR") && !tempDir().empty();
    if (setRuntime) ::setenv("XDG_RUNTIME_DIR", tempDir().c_str(), 1);
    // The application lives until the process ends: the interpreter's fonts
    // and pictures may outlast any scope here.
    auto* app = new QApplication(qtArgc, qtArgv);
    if (setRuntime) ::unsetenv("XDG_RUNTIME_DIR");
    locale.restore();
    // Numbers are read and printed with a decimal point whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("Brivel");
    // The desktop entry it was started from (its name and its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("brivel"));
    app->setQuitOnLastWindowClosed(false);
    // Qt's own dialogs (print, page set-up, files, fonts) speak Italian too.
    auto* qtTexts = new QTranslator(app);
    if (qtTexts->load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);

    auto* gui = new TMyApp(args);
    QObject::connect(gui, &TMyApp::finished, app, [] { QCoreApplication::exit(0); });
    int status = app->exec();
    settings().save();
    delete gui;
    return status;
}

// --- The workspace editor and the help -----------------------------------

bool TMyApp::editorOpen() { return ui::editorWindow() != nullptr; }

void TMyApp::raiseEditor() {
    if (TMyFileWindow* editor = ui::editorWindow()) {
        editor->showNormal();
        editor->raise();
    }
}

bool TMyApp::openEditorWindow(const std::string& path, Node* edited, bool hasEdited,
                              const std::string& closeInstructions) {
    if (!main_ || main_->closed()) return false;
    flushAll();
    ui::openEditorFile(main_, QString::fromStdString(path), edited, hasEdited, closeInstructions);
    return true;
}

void TMyApp::showHelp(std::string_view file, std::string_view keyword) {
    flushAll();
    if (file.empty()) ui::showHelpTopic(fromLocal(keyword));
    else ui::showHelpFile(fromLocal(file), fromLocal(keyword));
}

// --- The turtle's animation speed ----------------------------------------

void TMyApp::setAnimationSpeed(int speed) {
    animationSpeed_ = std::clamp(speed, 0, 2);
    settings().setInt("LOGO", "Velocita", animationSpeed_);
    settings().save();
    if (main_) main_->syncSpeedMenu();
}

void TMyApp::turtleStep() {
    static constexpr int PauseMs[] = {0, 40, 250};
    if (animationSpeed_ == 0 || !main_ || main_->closed() || inPump_) return;
    flushAll();
    main_->view()->viewport()->repaint();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < PauseMs[animationSpeed_] && !vm.session.HaltPending) {
        // With events on, the buttons act meanwhile (Alt ends the pause);
        // with events off only the drawing is shown.
        if (vm.session.EventsEnabled) pumpMessages();
        else QThread::msleep(5);
        if (!main_ || main_->closed()) return;
        QThread::msleep(1);
    }
}

} // namespace brivel
