// Tests of the window front end on Qt's offscreen platform: the command window, the main window,
// the status window, closing and Brivel.ini.
//
// One interpreter serves every test, as in the program; each test types its
// lines into the input box and presses Esegui as a user would. Questions and
// line-input dialogs are answered through the dialog hooks. Actions during a
// run (Alt, Pausa, a close, a second Esegui) are timers that fire while the
// evaluator's pump serves events.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/ini.h"
#include "core/interpreter.h"
#include "core/toplevel.h"
#include "graphics/raster.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "resources/menus.h"
#include "suites.h"
#include "ui/app.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/editor.h"
#include "ui/help.h"
#include "ui/mainwindow.h"
#include "ui/picturemenu.h"
#include "ui/placement.h"
#include "ui/statuswindow.h"

using namespace brivel;

namespace {

// Points at the QTemporaryDir on main's stack, which outlives the tests and the suites run after
// them. It is set before the first call of iniFile(), which dereferences it without a check.
QTemporaryDir* scratch = nullptr;

QString iniFile() { return scratch->filePath(QStringLiteral("Brivel.ini")); }

// Truncating leaves the file with exactly the given text and no keys from before. A failed QVERIFY
// returns from this helper alone: the failure is recorded, but the caller goes on.
void writeIni(const char* text) {
    QFile f(iniFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The questions asked so far (caption, then text), answered by `answer`.
struct Questions {
    // The two lists grow together, so entry i of each belongs to the same question. Comparing a
    // whole list therefore also checks that nothing else was asked.
    QStringList captions;
    QStringList texts;
    // Receives the caption only. A test that needs Cancel replaces it, and the replacement lasts
    // for that test, since init makes a new Questions each time.
    std::function<Answer(const QString&)> answer = [](const QString&) { return Answer::Ok; };
};
// Made by init and deleted by cleanup. The message box hook captures nothing and reads this
// pointer when it is called, so the hook has to go before the object does.
Questions* questions = nullptr;

// Counts paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints while its paints are
    // counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before and cleanup
// after each test. The application, the turtles, the procedures and the settings carry over from
// one test to the next, so a test that changes them beyond what init resets puts them back itself.
class GuiTest : public QObject {
    Q_OBJECT

    TMyApp* app() { return TMyApp::instance(); }
    // The helpers ask for the windows on every call instead of keeping pointers, because several
    // tests delete the application and start another; a pointer kept across that would dangle.
    TMyWindow* mainWindow() { return app()->mainWindow(); }
    TMyCommandWindow* commands() { return app()->commandWindow(); }
    QPushButton* button(int id) { return commands()->button(id); }
    QString history() { return commands()->history()->historyText(); }

    // Types a line into the input box and presses Esegui.
    void type(const QString& line) {
        // The click is delivered directly, so this returns only when the line has finished running
        // and its output can be checked on the next line. For a line that never ends by itself,
        // the timer that stops it must be set before this call.
        commands()->input()->setText(line);
        QTest::mouseClick(button(TMyCommandWindow::IdEsegui), Qt::LeftButton);
    }
    // Defines a procedure as typed: per, then its lines in the line-input dialog.
    void define(const QString& name, QStringList lines) {
        // The list is taken by value because the hook uses it up. The closing word is added here,
        // so callers pass the body alone, and an empty list gives a procedure that does nothing.
        lines << QStringLiteral("fine");
        auto saved = ui::dialogHooks.askLine;
        // The hook holds a reference to the local list, which is why the former hook is put back
        // before returning. Once the lines are used up it answers false, as a cancelled dialog
        // would, so a definition that keeps asking ends instead of looping.
        ui::dialogHooks.askLine = [&lines](const QString&, QString& text) {
            if (lines.isEmpty()) return false;
            text = lines.takeFirst();
            return true;
        };
        type(QStringLiteral("per ") + name);
        ui::dialogHooks.askLine = saved;
        // An empty list shows that every line was asked for, the closing one included; a line left
        // over would mean that the definition ended early.
        QVERIFY(lines.isEmpty());
    }
    // The actions mostly capture the test's locals by reference, so a timer has to fire before its
    // test returns. Passing this as the context ties the timer to the test object.
    void later(int ms, std::function<void()> action) { QTimer::singleShot(ms, this, action); }
    // The view's pixel at a drawing pixel, as painted.
    QRgb viewPixel(int x, int y) {
        // Grabbing the viewport renders it anew, so the result includes what painting adds over
        // the drawing, such as the turtles, which reading SurfaceBitmap does not show.
        DrawingView* view = mainWindow()->view();
        QImage shown = view->viewport()->grab().toImage();
        QPoint s = view->scrollPosition();
        // Scales to the zoom, then subtracts the scrolled distance: at zoom 2 with the view
        // scrolled by 600, drawing column 500 is at 1000 - 600 = 400 in the viewport.
        int vx = int(x * vm.session.ZoomFactor) - s.x(),
            vy = int(y * vm.session.ZoomFactor) - s.y();
        // A pixel scrolled out of sight gives a value above 0xFFFFFF. The colours returned below
        // are masked to 24 bits, so it can equal none of them and the comparison fails instead of
        // passing by chance.
        if (!shown.rect().contains(vx, vy)) return 0x12345678;
        return shown.pixel(vx, vy) & 0xFFFFFF;
    }
    void startApp() {
        // The pointer is not kept, since TMyApp::instance() gives it back. The short wait runs the
        // event loop, so that the events posted while the windows were made are served before a
        // test looks at them.
        new TMyApp({});
        QTest::qWait(20);
    }

private Q_SLOTS:
    void initTestCase() {
        // Written before the application reads it. With a count of 11 the start shows neither the
        // about box nor the notice, which matters here because init has not yet put in the hook
        // that answers message boxes.
        writeIni("[LOGO]\nAbout_64it=11\n");
        startApp();
        QVERIFY(mainWindow());
        QVERIFY(commands());
    }

    // The last test leaves the application closed but still allocated. It is deleted here, while
    // main's QApplication still exists, as widgets must be.
    void cleanupTestCase() { delete app(); }

    void init() {
        questions = new Questions;
        ui::dialogHooks.messageBox = [](const QString& caption, const QString& text, Buttons) {
            questions->captions << caption;
            questions->texts << text;
            return questions->answer(caption);
        };
        // The drawing, pen and turtle are reset through the interpreter, as a typed line. That
        // line itself goes into the history, so the history is cleared after it; the exact
        // comparisons in the tests rely on starting from an empty one.
        type(QStringLiteral("ps pennagiu pennadisegna ascp [0 0 0] astrattopenna [1 1] mostarta"));
        commands()->clearHistory();
        // Cleared last, after the line above has run, so that closing asks about unsaved work only
        // in a test that sets the flag itself.
        vm.session.WorkspaceDirty = false;
    }

    void cleanup() {
        // Hooks set by a test may refer to its locals, which are gone by now, and the message box
        // hook reads questions. Dropping them first means that none can be called after the delete
        // below.
        ui::dialogHooks = {};
        delete questions;
        questions = nullptr;
        // A request left over from a test would otherwise strike the next line run, which is the
        // one typed by init.
        vm.session.HaltPending = vm.session.PausePending = false;
    }

    void windowsHaveTheirTitles() {
        QCOMPARE(mainWindow()->windowTitle(), QStringLiteral("Schermo LOGO"));
        QCOMPARE(commands()->windowTitle(), QStringLiteral("Finestra comandi"));
        QVERIFY(commands()->isVisible());
        const QStringList captions = {"Esegui", "Alt",   "Traccia",  "Pausa",
                                      "Stato",  "Passo", "Reimposta"};
        // The ids are written as numbers, not through the enum, so the test also fixes their
        // values. They stand in the order of the captions: 1030 is Esegui, 1029 Reimposta.
        const int ids[] = {1030, 1032, 1027, 1034, 1028, 1033, 1029};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(button(ids[i])->text(), captions[i]);
    }

    // Every window shows the turtle icon, built into the program.
    void windowsHaveTheTurtleIcon() {
        for (QWidget* w :
             {static_cast<QWidget*>(mainWindow()), static_cast<QWidget*>(commands())}) {
            QImage icon = w->windowIcon().pixmap(QSize(32, 32)).toImage();
            QCOMPARE(icon.size(), QSize(32, 32));
            // The shell's green in the middle, transparent corners.
            QColor middle = icon.pixelColor(16, 17);
            // Bounds instead of one exact colour leave room for shades blended when the icon is
            // rendered at 32 pixels. A failure prints the colour found.
            QVERIFY2(middle.green() > 100 && middle.red() < 120 && middle.blue() < 120,
                     qPrintable(middle.name()));
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        }
        QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(256, 256)));
    }

    // The help and the editor are there: F1 and aiuto open the help window,
    // edita the editor (their own tests are in gui/editor).
    void helpAndEditorOpen() {
        QTest::keyClick(commands()->input(), Qt::Key_F1);
        type(QStringLiteral("aiuto"));
        QVERIFY(ui::TMyHelpWindow::existing() && ui::TMyHelpWindow::existing()->isVisible());
        // The procedure is defined first so that the editor has one to open, and erased at the end
        // because the interpreter keeps it for the tests that follow.
        type(QStringLiteral("definisci \"saluto [[] [stampa 1]]"));
        type(QStringLiteral("edita \"saluto"));
        QVERIFY(ui::editorWindow());
        QVERIFY(questions->captions.isEmpty());
        ui::editorWindow()->close();
        ui::TMyHelpWindow::existing()->close();
        QCoreApplication::processEvents();
        type(QStringLiteral("cancella \"saluto"));
        // The keyboard goes back to the command window, as the user would.
        QApplication::setActiveWindow(commands());
        commands()->focusInput();
    }

    void eseguiPrintsIntoTheHistoryAndDraws() {
        type(QStringLiteral("ripeti 4 [avanti 100 destra 90] stampa \"fatto"));
        QCOMPARE(history(),
                 QStringLiteral("ripeti 4 [avanti 100 destra 90] stampa \"fatto\nfatto\n"));
        QVERIFY(commands()->input()->text().isEmpty());
        // The square's left side runs up the middle column from the origin.
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(500, 450), rgbColour(0, 0, 0));
        // The origin is pixel (500, 500) and rows count downwards, so the left side runs from row
        // 500 to row 400 and the square reaches column 600. Pixel (550, 450) is its centre, which
        // the outline does not touch.
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(550, 450), rgbColour(255, 255, 255));
        QCOMPARE(viewPixel(500, 450), QRgb(0x000000));
        QCOMPARE(viewPixel(550, 450), QRgb(0xFFFFFF));
        // The turtle is drawn over the drawing by inversion: its base lies
        // on the square's bottom side, turning those pixels white on screen
        // while the drawing itself stays black.
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(508, 500), rgbColour(0, 0, 0));
        QCOMPARE(viewPixel(508, 500), QRgb(0xFFFFFF));
        // Column 490 is left of the square, so the drawing is white there; the turtle's base
        // covers it too, and inversion turns it black. The two checks together show inversion in
        // both directions.
        QCOMPARE(viewPixel(490, 500), QRgb(0x000000));
    }

    void emptyLineRunsNothing() {
        // The empty line is not echoed either: the history stays as init left it.
        type(QString());
        QCOMPARE(history(), QString());
    }

    void enterInTheInputBoxRunsTheLine() {
        commands()->input()->setText(QStringLiteral("stampa 4 * 6"));
        QTest::keyClick(commands()->input(), Qt::Key_Return);
        QCOMPARE(history(), QStringLiteral("stampa 4 * 6\n24\n"));
        // The focus has to stay in the input box after the run, so that the next line can be typed
        // without a click.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(commands()->input()));
    }

    void drawingAppearsWhileARunGoesOn() {
        PaintCounter counter;
        mainWindow()->view()->viewport()->installEventFilter(&counter);
        // Starting from -1 tells a timer that never fired from a run without any painting; both
        // fail the check below.
        int paintsDuringRun = -1;
        QRgb pixel = 0;
        later(300, [&] {
            // The count is read before viewPixel, because grabbing the viewport sends it a paint
            // event of its own, which the filter would count as well.
            paintsDuringRun = counter.paints;
            pixel = viewPixel(500, 450);
            QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        });
        type(QStringLiteral("avanti 100 persempre [destra 1]"));
        mainWindow()->view()->viewport()->removeEventFilter(&counter);
        QVERIFY(paintsDuringRun > 0);
        QCOMPARE(pixel, QRgb(0x000000));
    }

    void altStopsPersempre() {
        // Set before the line is typed, since type returns only after the run has stopped. The
        // click arrives through the events that the running evaluator serves.
        later(200, [&] { QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton); });
        type(QStringLiteral("persempre [destra 1]"));
        QCOMPARE(history(), QStringLiteral("persempre [destra 1]\nSto fermando...\n"));
        QCOMPARE(vm.session.RunDepth, 0);
        QVERIFY(!vm.session.HaltPending);
        // Alt while idle leaves no halt pending.
        QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        QVERIFY(!vm.session.HaltPending);
        type(QStringLiteral("stampa 5"));
        QVERIFY(history().endsWith(QStringLiteral("stampa 5\n5\n")));
    }

    void theAltPrimitiveActsAsTheButton() {
        type(QStringLiteral("persempre [alt]"));
        QVERIFY(history().endsWith(QStringLiteral("Sto fermando...\n")));
    }

    void theAltPrimitiveHaltsWithEventsOff() {
        vm.session.EventsEnabled = false;
        type(QStringLiteral("persempre [alt]"));
        // Switched back before the checks: a failed QVERIFY returns from the test at once and
        // would leave events off for all the tests after it.
        vm.session.EventsEnabled = true;
        QVERIFY(history().endsWith(QStringLiteral("Sto fermando...\n")));
        // Serves whatever is still queued before looking at the flag, so that a halt arriving late
        // would show here and not in the next test's first line.
        QCoreApplication::processEvents();
        QVERIFY(!vm.session.HaltPending);
    }

    // alt acts on the very next poll: inside a loop it stops the loop in the
    // repetition that ran it.
    void altInsideALoopStopsIt() {
        const struct {
            const char* line;
            int printed;
        } cases[] = {
            {"ripeti 3 [alt stampa \"dopoalt]", 1},
            {"ripeti 2000 [alt stampa \"dopoalt]", 1},
            {"persempre [stampa \"dopoalt alt]", 1},
        };
        for (const auto& c : cases) {
            commands()->clearHistory();
            type(QString::fromUtf8(c.line));
            const QString text = history();
            // The line feed in the search keeps the echoed line out of the count, since there the
            // word is followed by a bracket or a space. One print is expected even where alt
            // stands before stampa: that repetition is finished, and no further one starts, be it
            // of 3 or of 2000.
            QCOMPARE(text.count(QStringLiteral("dopoalt\n")), c.printed);
            QVERIFY2(text.endsWith(QStringLiteral("Sto fermando...\n")), qPrintable(text));
            QCOMPARE(vm.session.RunDepth, 0);
        }
    }

    // Alt during a wait ends the wait and the line; the next line runs.
    void altDuringAWaitEndsTheLine() {
        later(200, [&] { QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton); });
        type(QStringLiteral("aspetta 600 stampa \"finito"));
        // The comparison is exact, so it also shows that the rest of the line was dropped: had
        // stampa run, its output would stand in the history.
        QCOMPARE(history(), QStringLiteral("aspetta 600 stampa \"finito\nSto fermando...\n"));
        QVERIFY(!vm.session.HaltPending);
        type(QStringLiteral("stampa \"dopo"));
        QVERIFY2(history().endsWith(QStringLiteral("stampa \"dopo\ndopo\n")),
                 qPrintable(history()));
        // alt as the last instruction of a line halts that line only.
        type(QStringLiteral("stampa 1 alt"));
        type(QStringLiteral("stampa 2"));
        QVERIFY2(
            history().endsWith(QStringLiteral("stampa 1 alt\n1\nSto fermando...\nstampa 2\n2\n")),
            qPrintable(history()));
    }

    void pausaAsksInPauseMode() {
        QStringList captions;
        // Setting the text and returning true is an accepted dialog. The instruction given leaves
        // both the pause and the run; with no Alt timer in this test, nothing else would end the
        // persempre.
        ui::dialogHooks.askLine = [&](const QString& caption, QString& text) {
            captions << caption;
            text = QStringLiteral("lancia \"primolivello");
            return true;
        };
        later(200, [&] { QTest::mouseClick(button(TMyCommandWindow::IdPausa), Qt::LeftButton); });
        type(QStringLiteral("persempre [destra 1]"));
        // One caption in the list means that the pause asked once and did not come back after the
        // answer.
        QCOMPARE(captions, QStringList{QStringLiteral("Modo Pausa (Annulla per continuare)")});
        QVERIFY(history().contains(QStringLiteral("Vado in pausa")));
        QCOMPARE(vm.session.RunDepth, 0);
        // Pausa while idle does nothing.
        QTest::mouseClick(button(TMyCommandWindow::IdPausa), Qt::LeftButton);
        QVERIFY(!vm.session.PausePending);
    }

    void annullaInPauseContinues() {
        int asked = 0;
        ui::dialogHooks.askLine = [&](const QString&, QString&) {
            // The timer for Alt starts inside the dialog, not at the beginning of the test, so its
            // 150 ms cannot run out before the pause. Returning false is Annulla, after which the
            // loop has to be turning again for Alt to stop it.
            ++asked;
            // The run goes on after the pause until Alt stops it.
            later(150, [&] { QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton); });
            return false;
        };
        later(100, [&] { QTest::mouseClick(button(TMyCommandWindow::IdPausa), Qt::LeftButton); });
        type(QStringLiteral("persempre [destra 1]"));
        QCOMPARE(asked, 1);
        const QString text = history();
        QVERIFY(text.indexOf(QStringLiteral("Vado in pausa")) >= 0);
        QVERIFY(text.indexOf(QStringLiteral("Sto fermando...")) >
                text.indexOf(QStringLiteral("Vado in pausa")));
    }

    void tracciaAndPassoToggle() {
        struct Case {
            int id;
            bool* flag;
            QString off, on;
        } cases[] = {
            {TMyCommandWindow::IdTraccia, &vm.session.GlobalTrace, "Traccia", "NoTraccia"},
            {TMyCommandWindow::IdPasso, &vm.session.GlobalStep, "Passo", "NoPasso"},
        };
        // Each button goes from off to on and back, and its label names what the next click will
        // do: while tracing is on it reads NoTraccia. The second click also leaves both flags off
        // for the later tests.
        for (const Case& c : cases) {
            QVERIFY(!*c.flag);
            QTest::mouseClick(button(c.id), Qt::LeftButton);
            QVERIFY(*c.flag);
            QCOMPARE(button(c.id)->text(), c.on);
            QTest::mouseClick(button(c.id), Qt::LeftButton);
            QVERIFY(!*c.flag);
            QCOMPARE(button(c.id)->text(), c.off);
        }
    }

    void cancelInTheStepQuestionTurnsSteppingOff() {
        QTest::mouseClick(button(TMyCommandWindow::IdPasso), Qt::LeftButton);
        QVERIFY(vm.session.GlobalStep);
        questions->answer = [](const QString&) { return Answer::Cancel; };
        define(QStringLiteral("quadrato"), {QStringLiteral("ripeti 4 [avanti 10 destra 90]")});
        type(QStringLiteral("quadrato stampa \"dopo"));
        QVERIFY(questions->captions.contains(QStringLiteral("Passo singolo")));
        // The answer to the question clears the same flag as the button, and the label has to
        // follow although nobody clicked. The line itself goes on: dopo is still printed.
        QVERIFY(!vm.session.GlobalStep);
        QCOMPARE(button(TMyCommandWindow::IdPasso)->text(), QStringLiteral("Passo"));
        QVERIFY(history().endsWith(QStringLiteral("dopo\n")));
        type(QStringLiteral("cancella \"quadrato"));
    }

    void statusWindowFollowsTheTurtle() {
        QVERIFY(!vm.session.StatusOpen);
        QTest::mouseClick(button(TMyCommandWindow::IdStato), Qt::LeftButton);
        QVERIFY(vm.session.StatusOpen);
        QCOMPARE(button(TMyCommandWindow::IdStato)->text(), QStringLiteral("NoStato"));
        TMyStatusWindow* status = mainWindow()->statusWindow();
        QVERIFY(status && status->isVisible());
        QCOMPARE(status->windowTitle(), QStringLiteral("Stato"));
        type(QStringLiteral("avanti 50 destra 30 avanti 10 sinistra 30 sulapenna ascp [10 20 30] "
                            "astrattopenna [3 3] nastarta"));
        // Serves the pending events before the fields are read, so that an update still queued has
        // reached the window.
        QCoreApplication::processEvents();
        using F = TMyStatusWindow;
        const struct {
            F::Field field;
            const char* text;
        } expected[] = {
            {F::Contact, "Up"},
            {F::Width, "3"},
            {F::Style, "Normal"},
            {F::Heading, "0.00"},
            {F::Pitch, "0.00"},
            {F::Roll, "0.00"},
            {F::TurtleNumber, "0"},
            {F::Visibility, "Hidden"},
            {F::PenColour, "10,20,30"},
            {F::FillColour, "0,0,0"},
            {F::ScreenColour, "255,255,255"},
            {F::Palette, "N/D"},
            {F::Vectors, "2"},
        };
        for (const auto& e : expected)
            QCOMPARE(status->fieldText(e.field), QString::fromUtf8(e.text));
        // 50 steps up, then 10 at 30 degrees: x is 10 sin 30 = 5, y is 50 + 10 cos 30 = 58.66,
        // shown rounded as 59. Turning back by 30 is what makes the heading 0.00 above, and the
        // two strokes are the 2 under Vectors.
        QCOMPARE(status->fieldText(F::Position), QStringLiteral("5,59,0"));
        QCOMPARE(status->vectorsLabelText(), QStringLiteral("Vectors:"));
        QVERIFY(status->fieldText(F::Memory).endsWith(QStringLiteral(" Nodi")));
        // With no lines the body is empty, so calling it adds to the count and changes nothing
        // else.
        define(QStringLiteral("passi"), {});
        type(QStringLiteral("ripeti 7 [passi] mostarta ascp [0 0 0] astrattopenna [1 1]"));
        QCoreApplication::processEvents();
        // Every call counts, the seven of passi among them, since the line was typed.
        QCOMPARE(status->fieldText(F::Calls), QString::number(vm.machine.callCount));
        // The seven calls of passi with ripeti, mostarta, ascp and astrattopenna come to 11. The
        // bounds leave some room around that instead of fixing what counts as a call.
        QVERIFY(vm.machine.callCount >= 7 && vm.machine.callCount < 20);
        QCOMPARE(status->fieldText(F::Visibility), QStringLiteral("Shown"));
        // The last line moved nothing, so the field is back to 0. No ps came between, so the two
        // strokes made before are not carried over into the new count.
        QCOMPARE(status->fieldText(F::Vectors), QStringLiteral("0"));
        type(QStringLiteral("astarta -1"));
        QCoreApplication::processEvents();
        QCOMPARE(status->fieldText(F::TurtleNumber), QStringLiteral("-1"));
        // Turtle 0 has to be chosen again by hand: the line typed by init resets the current
        // turtle but does not choose one, and the later tests draw with this one.
        type(QStringLiteral("astarta 0"));
        QCoreApplication::processEvents();
        QCOMPARE(status->fieldText(F::TurtleNumber), QStringLiteral("0"));
        // stato twice: one window; nostato closes it, and again does nothing.
        type(QStringLiteral("stato"));
        QCOMPARE(mainWindow()->statusWindow(), status);
        type(QStringLiteral("nostato nostato"));
        QVERIFY(!vm.session.StatusOpen);
        QVERIFY(!mainWindow()->statusWindow());
        QCOMPARE(button(TMyCommandWindow::IdStato)->text(), QStringLiteral("Stato"));
        int rect[4];
        // By now the window's rectangle has been stored, so the next opening would use it. This is
        // why the test of the default position removes the key first.
        QVERIFY(settings().getRect("LOGO", "Stato", rect));
        type(QStringLiteral("cancella \"passi"));
    }

    void statusKeyOffScreenIsClamped() {
        // Far to the left, far below and one pixel in size: each part of the rectangle would put
        // the window out of reach if it were taken as it stands.
        settings().setString("LOGO", "Stato", "-90000,987654321,1,1");
        type(QStringLiteral("stato"));
        TMyStatusWindow* status = mainWindow()->statusWindow();
        QVERIFY(status);
        QRect area = QApplication::primaryScreen()->availableGeometry();
        QRect frame = ui::windowRect(status);
        QVERIFY2(area.contains(frame.topLeft()),
                 qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
        // QRect::bottom() is the last row inside, top + height - 1. For an area of 800 rows from 0
        // it is 799, and the frame's may be at most 800.
        QVERIFY(frame.bottom() <= area.bottom() + 1);
        QTest::mouseClick(button(TMyCommandWindow::IdStato), Qt::LeftButton);
        QVERIFY(!vm.session.StatusOpen);
    }

    // Stato, like every button, gives the focus back to the input box: the
    // next line typed goes into it whole.
    void statoGivesTheFocusBackToTheInputBox() {
        // The first round opens the status window and the second closes it, so the focus is
        // checked after both and the window ends closed.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(button(TMyCommandWindow::IdStato), Qt::LeftButton);
            QCOMPARE(vm.session.StatusOpen, round == 0);
            // The command window's own focus: where its keys go.
            QWidget* focus = commands()->focusWidget();
            QCOMPARE(focus, static_cast<QWidget*>(commands()->input()));
            QTest::keyClicks(focus, QStringLiteral("stampa 1 + 2"));
            // The typed text contains spaces, and a space pressed on a focused button clicks it.
            // An unchanged StatusOpen shows that the keys did not go to Stato.
            QCOMPARE(vm.session.StatusOpen, round == 0);
            QCOMPARE(commands()->input()->text(), QStringLiteral("stampa 1 + 2"));
            QTest::keyClick(focus, Qt::Key_Return);
            QVERIFY(history().endsWith(QStringLiteral("stampa 1 + 2\n3\n")));
        }
    }

    // With no kept position the status window opens beside the main window,
    // never over its menu bar.
    void statusWindowOpensBesideTheMainWindow() {
        const QRect area = QApplication::primaryScreen()->availableGeometry();
        // The main window goes back where it was, however the test ends.
        struct PutBack {
            TMyWindow* window;
            QRect rect;
            // Done in a destructor because a failed QVERIFY returns from the middle of the loop,
            // which would skip a restoring line at the end of the test.
            ~PutBack() { ui::placeWindow(window, rect); }
        } putBack{mainWindow(), ui::windowRect(mainWindow())};
        // The left half leaves room on the right, the right half leaves it on the left, and the
        // full width leaves none at the sides.
        const QRect places[] = {
            QRect(area.left(), area.top(), area.width() / 2, area.height() / 2),
            QRect(area.left() + area.width() / 2, area.top() + 20, area.width() / 2,
                  area.height() / 2),
            QRect(area.left(), area.top(), area.width(), area.height() / 2),
        };
        for (const QRect& place : places) {
            // Removed in every round, since closing the window in the round before may have stored
            // a position that would then be used.
            settings().remove("LOGO", "Stato");
            ui::placeWindow(mainWindow(), place);
            QApplication::processEvents();
            type(QStringLiteral("stato"));
            TMyStatusWindow* status = mainWindow()->statusWindow();
            QVERIFY(status);
            const QRect frame = status->frameGeometry();
            QMenuBar* bar = mainWindow()->menuBar();
            // The menu bar's own coordinates are relative to its window, while frameGeometry is in
            // screen coordinates; they can be compared only after mapping.
            const QRect menus(bar->mapToGlobal(QPoint(0, 0)), bar->size());
            QVERIFY2(!frame.intersects(menus), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                              .arg(frame.x())
                                                              .arg(frame.y())
                                                              .arg(frame.width())
                                                              .arg(frame.height())));
            QVERIFY(area.contains(frame.topLeft()));
            // Where a side has room, the window is beside the main window.
            const QRect main = mainWindow()->frameGeometry();
            // In the third round the window has to overlap the main one somewhere at the sides, so
            // only the menu bar check applies there.
            if (place.width() < area.width()) QVERIFY(!frame.intersects(main));
            type(QStringLiteral("nostato"));
        }
    }

    void historyTrimsTheOldestText() {
        TMyListboxWindow* h = commands()->history();
        const int cap = TMyListboxWindow::Capacity;
        // Fill to one character short of what the next line needs.
        QString line(99, QLatin1Char('x'));
        // Each line takes 99 characters and its line feed, 100 in all. The loop stops when another
        // hundred no longer fits: with a capacity of 250 that would be at 200.
        while (h->historyText().size() + 100 <= cap)
            h->appendLine(line);
        const qsizetype before = h->historyText().size();
        QString last = QStringLiteral("nuova") + line;
        h->appendLine(last);
        // The new line is 5 + 99 characters and a line feed, 105 together. Making room for it
        // takes away one whole TrimStep, not just the few characters that are lacking.
        QCOMPARE(h->historyText().size(), before - TMyListboxWindow::TrimStep + last.size() + 1);
        QVERIFY(h->historyText().endsWith(last + QLatin1Char('\n')));
        // A line longer than the whole box empties it and goes in cut short.
        h->appendLine(QString(cap + 10, QLatin1Char('y')));
        QCOMPARE(h->historyText().size(), qsizetype(cap));
        QVERIFY(!h->historyText().contains(QLatin1Char('x')));
        h->flush();
        // The text reaches the widget's document only on flush. characterCount includes the
        // separator that ends the last block, which is not part of the text, hence the 1 taken
        // off.
        QCOMPARE(h->document()->characterCount() - 1, cap);
        commands()->clearHistory();
        h->flush();
        QCOMPARE(h->toPlainText(), QString());
    }

    void hundredThousandLinesOfOutput() {
        type(QStringLiteral("ripeti 100000 [stampa iterazioni]"));
        // The call returns a string by value and the reference keeps that copy alive, so all the
        // checks look at the same text.
        const QString& text = history();
        QVERIFY(text.size() <= TMyListboxWindow::Capacity);
        QVERIFY(text.endsWith(QStringLiteral("\n99999\n100000\n")));
        // The numbers have 488,895 digits, and with the line feeds the output is 588,895
        // characters. The typed line, being the oldest text, must have been trimmed away.
        QVERIFY(!text.contains(QStringLiteral("ripeti 100000")));
        commands()->flush();
        QCOMPARE(commands()->history()->toPlainText(), text);
    }

    void consoleOutputLines() {
        TMyCommandWindow* c = commands();
        c->writeConsoleChars("ab");
        QVERIFY(c->pendingOutput());
        QCOMPARE(history(), QString());
        // The line feed completes the waiting ab to abc, while the d after it waits in turn. It
        // comes out as de only when the next text supplies the rest, which leaves nothing waiting.
        c->writeConsoleChars("c\nd");
        QCOMPARE(history(), QStringLiteral("abc\n"));
        c->writeConsoleText("e\nf\n");
        // A text that ends with a line feed leaves an empty line after it.
        QCOMPARE(history(), QStringLiteral("abc\nde\nf\n\n"));
        QVERIFY(!c->pendingOutput());
    }

    void historyLinesGoBackToTheInputBox() {
        type(QStringLiteral("stampa 11"));
        type(QStringLiteral("stampa 22"));
        TMyListboxWindow* h = commands()->history();
        h->flush();
        // Up from the input box moves to the history; an arrow there copies
        // the caret's line into the input box.
        commands()->focusInput();
        QTest::keyClick(commands()->input(), Qt::Key_Up);
        // After the last output the caret is on the empty line at the end. The key in the input
        // box only moved the focus; this one goes up to 22, and the next to the line that printed
        // it.
        QTest::keyClick(h, Qt::Key_Up);
        QCOMPARE(commands()->input()->text(), QStringLiteral("22"));
        QTest::keyClick(h, Qt::Key_Up);
        QCOMPARE(commands()->input()->text(), QStringLiteral("stampa 22"));
        // A double click on a line runs it again.
        QTextCursor first(h->document()->findBlockByNumber(0));
        h->setTextCursor(first);
        // Placing the caret first scrolls its line into view, so its rectangle lies inside the
        // viewport. The 4 pixels to the right put the click on the text, not on its very edge.
        QPoint at = h->cursorRect(first).center() + QPoint(4, 0);
        QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(history().endsWith(QStringLiteral("stampa 11\n11\n")));
        // Down at the very end goes back to the input box.
        h->moveCursor(QTextCursor::End);
        h->setFocus();
        // A word that is not in the history shows whether Down copied a line on its way back: it
        // has to be still there afterwards.
        commands()->input()->setText(QStringLiteral("tenuto"));
        QTest::keyClick(h, Qt::Key_Down);
        QCOMPARE(commands()->input()->text(), QStringLiteral("tenuto"));
        commands()->input()->clear();
    }

    void aSecondEseguiRunsNested() {
        int depthInside = 0;
        later(100, [&] {
            // Set before the click below, because that click does not return until the nested run
            // has ended. It fires inside the nested run, where the depth is 2, and its Alt stops
            // that run alone.
            later(100, [&] {
                depthInside = vm.session.RunDepth;
                QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton);
            });
            commands()->input()->setText(QStringLiteral("stampa 7 persempre [destra 2]"));
            QTest::mouseClick(button(TMyCommandWindow::IdEsegui), Qt::LeftButton);
            // Reached only when the nested run is over. The outer persempre is then turning again
            // and needs an Alt of its own, which is why the history ends with two halts.
            later(100, [&] { QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton); });
        });
        type(QStringLiteral("persempre [destra 1]"));
        QCOMPARE(depthInside, 2);
        QCOMPARE(history(),
                 QStringLiteral("persempre [destra 1]\nstampa 7 persempre [destra 2]\n7\n"
                                "Sto fermando...\nSto fermando...\n"));
        QCOMPARE(vm.session.RunDepth, 0);
    }

    void reimpostaClearsTheScreen() {
        type(QStringLiteral("avanti 80 destra 45"));
        // Avanti 80 draws from row 500 up to row 420, so row 450 is on the line. Seeing it black
        // first makes the white below the work of the button.
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(500, 450), rgbColour(0, 0, 0));
        QTest::mouseClick(button(TMyCommandWindow::IdReimposta), Qt::LeftButton);
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(500, 450), rgbColour(255, 255, 255));
        QCOMPARE(turtle().heading, 0.0);
        QCOMPARE(turtle().position[1], 0.0);
    }

    // Slot 0 is the desktop clipboard: a picture copied in Brivel is there
    // for other programs, and one put there by another program pastes.
    void clipboardRoundTrip() {
        type(
            QStringLiteral("ps su tana asindicedis 0 ascr [255 0 0] bloccodis 10 5 copiadis 10 5"));
        QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(10, 5));
        // Two opposite corners of the 10 by 5 picture, the last at column 9 and row 4, show that
        // the block fills the copy exactly.
        QCOMPARE(copied.pixel(0, 0) & 0xFFFFFF, QRgb(0xFF0000));
        QCOMPARE(copied.pixel(9, 4) & 0xFFFFFF, QRgb(0xFF0000));
        QImage other(4, 3, QImage::Format_RGB32);
        other.fill(QColor(0, 0, 255));
        other.setPixel(0, 2, qRgb(0, 255, 0)); // its lower-left pixel
        QGuiApplication::clipboard()->setImage(other);
        type(QStringLiteral("asxy 100 100 incolladis"));
        // The position (100, 100) is pixel (500 + 100, 500 - 100), and the picture's lower-left
        // pixel lands there. Being 4 wide and 3 high, it covers columns 600 to 603 and rows 400 up
        // to 398, so column 604 stays white.
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(600, 400), rgbColour(0, 255, 0));
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(603, 398), rgbColour(0, 0, 255));
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(604, 398), rgbColour(255, 255, 255));
        type(QStringLiteral("stampa dimdis"));
        QVERIFY(history().contains(QStringLiteral("4 3")));
        type(QStringLiteral("adattadis 8 6"));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(8, 6));
        QVERIFY(questions->texts.isEmpty());
        type(QStringLiteral("ps asindicedis 0"));
    }

    // A turtle shown as a picture is composed by the repaint; an empty slot
    // turns it back into its figure with a message.
    void turtlePicturesAreRepainted() {
        type(QStringLiteral(
            "ps su tana asindicedis 3 ascr [0 0 255] bloccodis 8 8 copiadis 8 8 ps"));
        type(QStringLiteral("astarta 3 mostarta tartadis asxy 50 50"));
        QTest::qWait(50);
        // The 8 by 8 picture has its lower-left pixel at the turtle's position, (550, 450), and
        // its upper-right one at (557, 443). The drawing underneath keeps its white, since the
        // picture exists only on screen.
        QCOMPARE(viewPixel(550, 450), QRgb(0x0000FF));
        QCOMPARE(viewPixel(557, 443), QRgb(0x0000FF));
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(550, 450), rgbColour(255, 255, 255));
        type(QStringLiteral("astarta 4 mostarta tartadis"));
        QTest::qWait(100);
        // The repaint that finds slot 4 empty clears the picture mode, so the repaints after it
        // have nothing to complain about. This is why exactly one message is expected despite the
        // wait.
        QCOMPARE(vm.graphics->TurtleTable[4].bitmapRop, 0u);
        QCOMPARE(questions->texts,
                 QStringList{QStringLiteral("La tarturuga 4 non ha immagine, fermo tutto.")});
        type(QStringLiteral("astarta 0 ps asindicedis 0"));
    }

    void salvaComePngWritesTheDrawing() {
        type(QStringLiteral("ps ascr [0 0 255] bloccodis 10 10"));
        QAction* png = nullptr;
        for (QAction* menu : mainWindow()->menuBar()->actions())
            if (menu->menu() && menu->text() == QStringLiteral("&Disegno"))
                for (QAction* item : menu->menu()->actions())
                    if (item->text() == QStringLiteral("Salva come P&NG...")) png = item;
        QVERIFY(png);
        const QString path = scratch->filePath(QStringLiteral("disegno.png"));
        // Stands in for the file dialog, which would otherwise wait for a user. It refers to the
        // local path, so it is cleared as soon as the action has run.
        ui::choosePngFileHook = [&] { return path; };
        png->trigger();
        ui::choosePngFileHook = nullptr;
        QImage saved(path);
        QCOMPARE(saved.size(), QSize(vm.session.DrawingWidth, vm.session.DrawingHeight));
        // The block of 10 starts at the origin's column and covers 500 to 509, just above row 500.
        // Column 510 is the first one outside it.
        QCOMPARE(saved.pixel(500, 499) & 0xFFFFFF, QRgb(0x0000FF));
        QCOMPARE(saved.pixel(510, 499) & 0xFFFFFF, QRgb(0xFFFFFF));
        // A file that cannot be written is reported.
        ui::choosePngFileHook = [] { return QStringLiteral("/no/such/dir/x.png"); };
        png->trigger();
        ui::choosePngFileHook = nullptr;
        QCOMPARE(questions->texts,
                 QStringList{QStringLiteral("Non ho potuto scrivere il file .PNG")});
        type(QStringLiteral("ps"));
    }

    void zoomMenuItems() {
        type(QStringLiteral("avanti 100"));
        TMyWindow* w = mainWindow();
        w->command(menu::ZoomIn);
        QCOMPARE(vm.session.ZoomFactor, 2.0);
        // Set while the zoom is 2 and back at 0 once the zoom is 1 again.
        QCOMPARE(vm.graphics->RepaintOnly, 1);
        QCOMPARE(viewPixel(500, 450), QRgb(0x000000));
        QCOMPARE(viewPixel(510, 450), QRgb(0xFFFFFF));
        w->command(menu::ZoomIn);
        QCOMPARE(vm.session.ZoomFactor, 4.0);
        QCOMPARE(viewPixel(500, 450), QRgb(0x000000));
        w->command(menu::ZoomOut);
        QCOMPARE(vm.session.ZoomFactor, 2.0);
        w->command(menu::ZoomNormal);
        QCOMPARE(vm.session.ZoomFactor, 1.0);
        QCOMPARE(vm.graphics->RepaintOnly, 0);
        // The zoom primitive goes through the same view.
        type(QStringLiteral("zoom 0.5"));
        QCOMPARE(vm.session.ZoomFactor, 0.5);
        QCOMPARE(viewPixel(500, 450), QRgb(0x000000));
        // Scrolling to 0 puts the origin in the middle of the view: with a viewport 600 wide the
        // scroll bar stands at (1000 - 600) / 2 = 200.
        type(QStringLiteral("zoom 1 scorrix 0"));
        QCOMPARE(mainWindow()->view()->scrollPosition().x(),
                 (1000 - mainWindow()->view()->viewport()->width()) / 2);
    }

    void clearingTheDrawingFromTheMenu() {
        type(QStringLiteral("avanti 100"));
        // Set to false by hand, so that the check below sees the command turn it back on.
        mainWindow()->pictureUntitled = false;
        mainWindow()->command(menu::DrawingNew);
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(500, 450), rgbColour(255, 255, 255));
        QVERIFY(mainWindow()->pictureUntitled);
        // Unlike Reimposta, this command clears only the drawing: the turtle stays 100 steps up.
        QCOMPARE(turtle().position[1], 100.0);
    }

    void windowPrimitives() {
        type(QStringLiteral("stato finestraimposta [Stato] 0"));
        QVERIFY(vm.session.StatusOpen);
        // Hiding is not closing: the window still exists and the session still counts it as open,
        // so it can be shown again by its title.
        QVERIFY(mainWindow()->statusWindow()->isHidden());
        type(QStringLiteral("finestraimposta [Stato] 1"));
        QVERIFY(mainWindow()->statusWindow()->isVisible());
        type(QStringLiteral(
            "nostato finestraimposta [nessuna finestra] 1 asfuoco [nessuna finestra]"));
        // Unknown titles are passed over without a message. The lines typed here do not contain
        // the searched word themselves, so their echo cannot make the check fail.
        QVERIFY(!history().contains(QStringLiteral("non")));
        type(QStringLiteral("asfuoco [Schermo LOGO]"));
        // Activation may arrive only with later events, so the check is repeated for a while
        // instead of made once.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(mainWindow()));
        type(QStringLiteral("stampa seleziona"));
        QVERIFY(history().endsWith(QStringLiteral("Schermo LOGO\n")));
        commands()->focusInput();
    }

    void ctrlTabCyclesTheFocus() {
        mainWindow()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(mainWindow()));
        QTest::keyClick(mainWindow()->view(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(commands()));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(commands()->input()));
        QTest::keyClick(commands()->input(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(mainWindow()));
        commands()->focusInput();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(commands()));
    }

    void arrowKeysScrollTheDrawing() {
        DrawingView* view = mainWindow()->view();
        const QPoint start = view->scrollPosition();
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        // An arrow key moves the view by one pixel. The test needs the view to start away from the
        // edges, as a scroll bar at its end would not move.
        QCOMPARE(view->scrollPosition(), start + QPoint(1, 2));
        QTest::keyClick(view, Qt::Key_Left);
        QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(view->scrollPosition(), start);
    }

    void resizingKeepsTheRelativeView() {
        TMyWindow* w = mainWindow();
        DrawingView* view = w->view();
        const QSize saved = w->size();
        QScrollBar* h = view->horizontalScrollBar();
        h->setValue(h->maximum());
        w->resize(saved.width() - 100, saved.height());
        QTRY_COMPARE(
            view->viewport()->width(),
            saved.width() - 100 -
                (view->verticalScrollBar()->isVisible() ? view->verticalScrollBar()->width() : 0));
        QCOMPARE(h->maximum(), 1000 - view->viewport()->width());
        // Narrowing the window by 100 lets the scroll bar go further to the right. A view that
        // stood at the right end has to move on to the new end; keeping the old value would leave
        // it short.
        QCOMPARE(h->value(), h->maximum());
        w->resize(saved);
        QTRY_COMPARE(w->size(), saved);
    }

    void commandWindowLayout() {
        TMyCommandWindow* c = commands();
        const QSize saved = c->size();
        c->resize(700, 300);
        QTRY_COMPARE(c->size(), QSize(700, 300));
        QPushButton* alt = button(TMyCommandWindow::IdAlt);
        const int bw = alt->width(), bh = alt->height();
        // The button size is taken from a button as it came out, not fixed here. For buttons of 80
        // by 24 this is 26: Alt starts at 700 - 160 - 4 = 536, the history is 267 high, and the
        // input box goes from row 269 to 295.
        const int hi = bh + 2;
        QCOMPARE(alt->geometry(), QRect(700 - 2 * bw - 4, 1, bw, bh));
        QCOMPARE(button(TMyCommandWindow::IdTraccia)->geometry(), QRect(700 - bw - 4, 1, bw, bh));
        QCOMPARE(button(TMyCommandWindow::IdPausa)->geometry(),
                 QRect(700 - 2 * bw - 4, bh + 1, bw, bh));
        QCOMPARE(button(TMyCommandWindow::IdReimposta)->geometry(),
                 QRect(700 - bw - 4, 2 * bh + 1, bw, bh));
        QCOMPARE(button(TMyCommandWindow::IdEsegui)->geometry(),
                 QRect(700 - 2 * bw - 4, 300 - hi - 4, 2 * bw, bh));
        QCOMPARE(c->history()->geometry(), QRect(4, 1, 700 - 2 * bw - 10, 300 - hi - 7));
        QCOMPARE(c->input()->geometry(), QRect(4, 300 - hi - 5, 700 - 2 * bw - 10, bh + 2));
        // Escape and the close box leave the window open.
        QTest::keyClick(c->input(), Qt::Key_Escape);
        QVERIFY(!c->close());
        QVERIFY(c->isVisible());
        c->resize(saved);
    }

    void runEventsMessageRunsTheQueue() {
        int runs = 0;
        auto saved = vm.services.runQueuedEvents;
        // The replacement reaches the counter through a static pointer because its lambda captures
        // nothing and so could not see the local directly.
        static int* counter = nullptr;
        counter = &runs;
        vm.services.runQueuedEvents = [] { ++*counter; };
        const int before = runs;
        app()->postRunEvents();
        // Delivers at once what is posted to the main window, so the test need not run the event
        // loop.
        QCoreApplication::sendPostedEvents(mainWindow());
        QVERIFY(runs > before);
        vm.services.runQueuedEvents = saved;
    }

    void closingAsksWhenTheWorkspaceIsDirty() {
        vm.session.WorkspaceDirty = true;
        questions->answer = [](const QString&) { return Answer::Cancel; };
        QVERIFY(!mainWindow()->close());
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Non hai salvato su disco")});
        QCOMPARE(questions->texts.first(),
                 QStringLiteral(
                     "Ogni modifica verrà perduta uscendo da Logo.\n\nVuoi veramente uscire?"));
        QVERIFY(mainWindow()->isVisible());
        vm.session.WorkspaceDirty = false;
    }

    void closingDuringARunHaltsItFirst() {
        bool closed = true;
        // The answer is Ok, and still close returns false: accepting only halts the run, and the
        // window stays until it is closed again.
        later(200, [&] { closed = mainWindow()->close(); });
        type(QStringLiteral("persempre [destra 1]"));
        QVERIFY(!closed);
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Logo non è stato fermato")});
        QCOMPARE(questions->texts.first(),
                 QStringLiteral("Brivel non può terminare prima che sia stato fermato.\n\n"
                                "Vuoi veramenete uscire da Logo?"));
        QVERIFY(history().endsWith(QStringLiteral("Sto fermando...\n")));
        QVERIFY(mainWindow()->isVisible());
        // Cancel leaves the run going.
        questions->answer = [](const QString&) { return Answer::Cancel; };
        // With Cancel the run is not halted, so an Alt has to follow or type would never return.
        // The count of two below includes the question from the first half.
        later(200, [&] {
            mainWindow()->close();
            QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        });
        type(QStringLiteral("persempre [destra 1]"));
        QCOMPARE(questions->captions.size(), 2);
        QVERIFY(mainWindow()->isVisible());
    }

    void esciWhileRunningHaltsThenCloses() {
        // Esci sets the close aside for the idle action; the run halts first.
        bool finished = false;
        connect(app(), &TMyApp::finished, this, [&] { finished = true; });
        later(200, [&] { mainWindow()->command(menu::FileExit); });
        type(QStringLiteral("persempre [destra 1]"));
        QVERIFY(history().endsWith(QStringLiteral("Sto fermando...\n")));
        // The close happens from the event loop after the line has ended, so the signal has to be
        // waited for.
        QTRY_VERIFY(finished);
        QVERIFY(mainWindow()->closed());
        QVERIFY(questions->captions.isEmpty());
        // The rectangles were written on the way out.
        IniFile written(iniFile().toStdString());
        int rect[4];
        QVERIFY(written.getRect("LOGO", "Screen", rect));
        QVERIFY(written.getRect("LOGO", "Finestra Comandi", rect));
        // Deleting the application also ends its connection to the lambda, while the local it
        // writes to is still in scope. The tests that follow need a new one.
        delete app();
        startApp();
    }

    void iniKeysAreReadOnTheNextStart() {
        // The about box shows up to the tenth start, the notice up to the second.
        settings().setString("LOGO", "Screen", "30,40,500,300");
        settings().setString("LOGO", "Finestra Comandi", "60,360,600,200");
        // A stored count of 2 still shows both boxes and goes up to 3.
        settings().setInt("LOGO", "About_64it", 2);
        startApp();
        QCOMPARE(questions->captions,
                 (QStringList{QStringLiteral("Informazioni su Brivel"), QStringLiteral("Avviso")}));
        QCOMPARE(settings().getInt("LOGO", "About_64it", 0), 3);
        QCOMPARE(ui::windowRect(mainWindow()), QRect(30, 40, 500, 300));
        QCOMPARE(ui::windowRect(commands()), QRect(60, 360, 600, 200));
        // Eleventh start: nothing shown, the count stays.
        mainWindow()->close();
        delete app();
        questions->captions.clear();
        settings().setInt("LOGO", "About_64it", 11);
        startApp();
        QVERIFY(questions->captions.isEmpty());
        QCOMPARE(settings().getInt("LOGO", "About_64it", 0), 11);
    }

    void junkRectanglesStayOnScreen() {
        // In each pair the first text is for the main window and the second for the command
        // window. They cover words instead of numbers, missing parts, no size at all, and the
        // limits of a 32-bit int, where adding a width to the left edge would overflow.
        const char* junk[][2] = {
            {"abc", "-5,-7,x,y"},
            {"-99999,-99999,99999999,99999999", "99999,99999,10,10"},
            {"2147483647,2147483647,2147483647,2147483647", ",,,"},
            {"0,0,0,0", "-2147483648,-2147483648,-2147483648,-2147483648"},
        };
        const QRect area = QApplication::primaryScreen()->availableGeometry();
        for (const auto& j : junk) {
            settings().setString("LOGO", "Screen", j[0]);
            settings().setString("LOGO", "Finestra Comandi", j[1]);
            startApp();
            for (QWidget* w :
                 {static_cast<QWidget*>(mainWindow()), static_cast<QWidget*>(commands())}) {
                QRect r = ui::windowRect(w);
                QVERIFY2(area.contains(r), qPrintable(QStringLiteral("%1 %2: %3,%4 %5x%6")
                                                          .arg(j[0], j[1])
                                                          .arg(r.x())
                                                          .arg(r.y())
                                                          .arg(r.width())
                                                          .arg(r.height())));
                // A size of nothing, or a negative one, must also have been replaced by one that
                // can be used.
                QVERIFY(r.width() > 50 && r.height() > 50);
            }
            type(QStringLiteral("stampa 3"));
            QVERIFY(history().endsWith(QStringLiteral("3\n")));
            mainWindow()->close();
            delete app();
        }
        startApp();
    }

    // Timers run their lists while the program is idle; Alt stops them all.
    void timersRunWhileIdleAndAltStopsThem() {
        type(QStringLiteral("astempo 1 10 [stampa \"tic] astempo 20 10 [stampa \"tac]"));
        // The counted words include the line feed, so the echo of the typed line, where a bracket
        // follows them, does not count. Three of each show that both timers repeat side by side.
        QTRY_VERIFY(history().count(QStringLiteral("tic\n")) >= 3 &&
                    history().count(QStringLiteral("tac\n")) >= 3);
        QTest::mouseClick(button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        // Lets anything already under way finish before the text is taken; the longer wait after
        // it has to bring nothing new.
        QTest::qWait(30);
        const QString stopped = history();
        QTest::qWait(100);
        QCOMPARE(history(), stopped);
        type(QStringLiteral("astempo 32 10 [stampa \"tic]"));
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Errore")});
        QCOMPARE(questions->texts, QStringList{QStringLiteral("Id timer errato")});
    }

    // Last: the close accepted during a nested run ends the application.
    void closingDuringANestedRun() {
        bool finished = false;
        connect(app(), &TMyApp::finished, this, [&] { finished = true; });
        later(100, [&] {
            commands()->input()->setText(QStringLiteral("persempre [destra 2]"));
            QTest::mouseClick(button(TMyCommandWindow::IdEsegui), Qt::LeftButton);
        });
        // Set before the line is typed, as everything after it waits for both runs. At 300 ms the
        // line started at 100 ms is turning inside the first, and this fires within it.
        later(300, [&] {
            vm.session.HaltPending = true;
            QVERIFY(vm.session.RunDepth == 2);
            mainWindow()->close();
        });
        type(QStringLiteral("persempre [destra 1]"));
        // Checked without waiting: by the time the outer line returns, both runs have unwound and
        // the application has ended.
        QVERIFY(finished);
        QVERIFY(mainWindow()->closed());
        QCOMPARE(vm.session.RunDepth, 0);
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Logo non è stato fermato")});
    }
};

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Declared before the application, so it is destroyed after it, and the directory is removed
    // only when nothing uses its files any longer.
    QTemporaryDir dir;
    scratch = &dir;
    // The temporary files (the editor's hand-off file) in a directory of this
    // run's own, so that test programs running side by side never share them.
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1);
    ::setenv("BRIVEL_INI", QFile::encodeName(iniFile()).constData(), 1);
    // The environment has to be complete by now, since Qt picks its platform while this is
    // constructed. The platform was set without overwriting, so one given by the caller is kept.
    QApplication application(argc, argv);
    // The tests close the windows and start new ones in the same process; without this Qt would
    // ask to quit as soon as the last window closed.
    application.setQuitOnLastWindowClosed(false);
    // No more plugins once the platform's is loaded: the printer is then
    // Qt's PDF printer alone, and no system printing library is loaded.
    QCoreApplication::setLibraryPaths(QStringList());
    // Comes after the QApplication, whose constructor takes over the user's locale on Unix. With a
    // decimal comma from there, the C functions would no longer read or write numbers such as 0.5.
    std::setlocale(LC_NUMERIC, "C");
    GuiTest test;
    // The results are combined bit by bit, so the other suites run even after a failure here, and
    // a failure in any of them makes the exit status nonzero.
    int status = QTest::qExec(&test, argc, argv);
    for (const GuiSuite& suite : guiSuites())
        status |= suite(argc, argv);
    return status;
}

#include "graphics/state.h"
#include "gui_test.moc"
