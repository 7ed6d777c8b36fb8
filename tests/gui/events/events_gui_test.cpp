// Tests of mouse and keyboard events and of Logo-made windows in the window front end, on Qt's
// offscreen platform, with synthesised mouse and key events.
//
// One interpreter and one main window serve every test. Lines are run as
// Esegui runs them; actions that must happen while a line runs (a click in a
// modal dialog, Alt) are timers that fire inside the running line's event
// loop.
#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/toplevel.h"
#include "devices/events.h"
#include "devices/userwindows.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "ui/app.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/mainwindow.h"
#include "ui/userwindows.h"

using namespace brivel;

namespace {

// Points at the temporary directory that main keeps on its stack. It is set before the tests start
// and stays valid for as long as they run; initTestCase writes the settings file there.
QTemporaryDir* scratch = nullptr;

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before and cleanup
// after each test. Since the interpreter, the drawing and the history are shared, a test may
// change any of them only if these two put it back.
class EventsGuiTest : public QObject {
    Q_OBJECT

    TMyApp* app() { return TMyApp::instance(); }
    TMyWindow* mainWindow() { return app()->mainWindow(); }
    TMyCommandWindow* commands() { return app()->commandWindow(); }
    DrawingView* view() { return mainWindow()->view(); }
    // Flushes the command window first, so that output still waiting to be shown is part of the
    // text that is read.
    QString history() {
        commands()->flush();
        return commands()->history()->historyText();
    }
    // The history's lines written since the last clearing, without the
    // echoed lines that ran them.
    QStringList printed() {
        QStringList lines = history().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The comparison is by whole line, so an output line that equals a line run earlier in the
        // same test is dropped too. Choose printed words that differ from the commands.
        lines.removeIf([this](const QString& l) { return echoed_.contains(l); });
        return lines;
    }
    // Runs a line as Esegui does (without the input box's length limit).
    void run(const QString& line) {
        // Recorded so that printed() can tell this echo from real output. The text goes through
        // UTF-8 and toLocal, the form in which the interpreter takes it.
        echoed_ << line;
        runCommandLine(toLocal(line.toStdString()));
    }
    // Gives null both when no control has that name and when it is of another class, so a QVERIFY
    // on the result checks existence and kind together.
    template <class T> T* control(const char* name) {
        return qobject_cast<T*>(mainWindow()->userWindows()->widget(name));
    }
    // For widgets whose class doesn't matter to the test, such as the combo, which is reached
    // through its child widgets.
    QWidget* anyControl(const char* name) { return mainWindow()->userWindows()->widget(name); }
    // The delay counts from this call, so the timer has to be armed before the run() it should
    // interrupt. A timer that hasn't fired when its test ends stays armed and would fire in a
    // later one.
    void later(int ms, std::function<void()> action) { QTimer::singleShot(ms, this, action); }
    // Grows with each run() of a test and is emptied by init, so printed() can be called several
    // times in one test and still filter the earlier lines.
    QStringList echoed_;
    QStringList boxes_;

private Q_SLOTS:
    // The settings file is written before TMyApp is created, so it is already in place at the path
    // that main put in BRIVEL_INI. The short wait lets the event loop turn before the main window
    // is checked.
    void initTestCase() {
        QFile ini(scratch->filePath(QStringLiteral("Brivel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[LOGO]\nAbout_64it=11\n");
        ini.close();
        new TMyApp({});
        QTest::qWait(20);
        QVERIFY(mainWindow());
    }

    // Frees the object made with new in initTestCase. This happens inside qExec, while the
    // QApplication in main still exists, as widgets need.
    void cleanupTestCase() { delete app(); }

    void init() {
        boxes_.clear();
        // Answers at once with Ok, so a message box never waits for a user. Tests that need
        // another answer install their own hook over this one.
        ui::dialogHooks.messageBox = [this](const QString& caption, const QString& text, Buttons) {
            boxes_ << caption + QStringLiteral(": ") + text;
            return Answer::Ok;
        };
        // Brings mouse events, keyboard events, zoom and event handling to a known state. The
        // history and echoed_ are cleared last, because this line is itself echoed and recorded.
        run(QStringLiteral("disattivamouse tastierano zoom 1 eventisi"));
        view()->scrollAxis(0, 0);
        view()->scrollAxis(1, 0);
        commands()->clearHistory();
        echoed_.clear();
    }

    // Runs after a failed test as well, since a failing check only returns from the test function.
    // Widgets released with deleteLater are destroyed here by sending their deferred deletes
    // explicitly. The hooks go because some capture variables of the finished test, and the
    // session flags are reset so that a pending halt can't stop the next test's first line.
    void cleanup() {
        removeAllUserObjects();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::dialogHooks = {};
        userDialogHooks = {};
        vm.session.HaltPending = vm.session.PausePending = false;
        vm.session.EventsEnabled = true;
    }

    // The five lists are, in order, left press, left release, right press, right release and move.
    // Pressing, moving and releasing the left button gives giu, muovi, su, and the right click
    // then adds dgiu and dsu.
    void mouseEventsRunInOrder() {
        run(QStringLiteral("attivamouse [stampa \"giu] [stampa \"su] [stampa \"dgiu] "
                           "[stampa \"dsu] [stampa \"muovi]"));
        QWidget* vp = view()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(vp, QPoint(20, 20));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(vp, Qt::RightButton, {}, QPoint(30, 30));
        QCOMPARE(printed(), (QStringList{"giu", "muovi", "su", "dgiu", "dsu"}));
        // With mouse events off a further click prints nothing, so the count stays at the five
        // lines above.
        run(QStringLiteral("disattivamouse"));
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(printed().size(), 5);
    }

    // A flood of moves that arrives while a long run pumps: every one runs,
    // none is lost or run twice, and the queue is empty afterwards.
    void aFloodOfMovesDuringALongRun() {
        constexpr int Moves = 100000;
        run(QStringLiteral("assegna \"n 0 attivamouse [] [] [] [] [assegna \"n :n + 1]"));
        QWidget* vp = view()->viewport();
        // The timer fires inside one of the waits of the line below and posts all the moves in one
        // go, so none is handled before the last is queued. Neighbouring positions differ, with x
        // going from 10 to 59 and y from 10 to 39. postEvent takes ownership of each event, hence
        // the new.
        later(20, [vp] {
            for (int i = 0; i < Moves; ++i) {
                QPointF at(10 + i % 50, 10 + i % 30);
                QCoreApplication::postEvent(vp, new QMouseEvent(QEvent::MouseMove, at,
                                                                vp->mapToGlobal(at), Qt::NoButton,
                                                                Qt::NoButton, Qt::NoModifier));
            }
        });
        run(QStringLiteral("ripeti 30 [aspetta 1]"));
        // Handles moves that are still posted when the line ends. It has to come before
        // disattivamouse, after which a late move would no longer be counted in :n.
        QCoreApplication::processEvents();
        run(QStringLiteral("disattivamouse stampa :n"));
        QCOMPARE(printed().last(), QString::number(Moves));
        // A right total alone would not show an event left over in the interpreter's own queue.
        QCOMPARE(queuedEventCount(), size_t(0));
    }

    // The centre of the unscrolled, unzoomed drawing is [0 0]; the window
    // pixel goes through the scroll position and the zoom.
    void mousePositionInDrawingCoordinates() {
        run(QStringLiteral("attivamouse [stampa posizionemouse] [] [] [] []"));
        QWidget* vp = view()->viewport();
        QScrollBar* h = view()->horizontalScrollBar();
        QScrollBar* v = view()->verticalScrollBar();
        QStringList expected;
        // Clicks at window pixels with the view scrolled to (sx, sy) at a zoom.
        auto click = [&](QPoint at, int sx, int sy) {
            // The bars limit a value to their range, so the expected position below is worked out
            // from value() and not from the sx and sy asked for.
            h->setValue(sx);
            v->setValue(sy);
            const double z = vm.session.ZoomFactor;
            QTest::mouseClick(vp, Qt::LeftButton, {}, at);
            // Adds the scroll to the pixel, divides by the zoom and moves the origin to the
            // centre; the vertical axis is then turned round, since window pixels grow downwards.
            // With half sides of 500, pixel (510, 480) unscrolled at zoom 1 gives 10 and 20. At
            // zoom 2, scrolled to (600, 500), pixel (100, 300) gives -150 and 100. int() cuts
            // towards zero.
            int x = int((h->value() + at.x()) / z - vm.session.DrawingWidth / 2);
            int y = int(-((v->value() + at.y()) / z - vm.session.DrawingHeight / 2));
            expected << QStringLiteral("%1 %2").arg(x).arg(y);
        };
        h->setValue(0);
        v->setValue(0);
        // The first point is written out by hand: pixel (500, 500) is the centre when nothing is
        // scrolled or zoomed.
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(500, 500));
        expected << QStringLiteral("0 0");
        click(QPoint(510, 480), 0, 0);
        click(QPoint(400, 460), 100, 40);
        run(QStringLiteral("zoom 2"));
        click(QPoint(100, 300), 600, 500);
        // Makes sure the zoomed view really did scroll; with both bars at 0 the click would not
        // test scroll and zoom together.
        QVERIFY(h->value() > 0 && v->value() > 0);
        click(QPoint(7, 3), 333, 777);
        QCOMPARE(printed(), expected);
        // Ties the lambda's formula to a literal result, so that it can't agree with the program
        // merely by sharing a mistake in sign or origin.
        QCOMPARE(expected[1], QStringLiteral("10 20"));
    }

    void keyDownAndUpLists() {
        // The form in parentheses takes one list for key down and one for key up, and tasto then
        // gives a key code: 65 for the A key although its text is a small a, and 37 for the left
        // arrow.
        run(QStringLiteral("(tastierasi [stampa frase \"giu tasto] [stampa frase \"su tasto])"));
        QTest::keyPress(view(), Qt::Key_A);
        // Auto-repeat: one more press (and the release the window system
        // sends before it) while the key is held.
        QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"),
                           true);
        // The last argument marks both events as auto-repeat. Neither may print, so holding the
        // key still yields one giu and one su. They can live on the stack because sendEvent
        // delivers them before it returns.
        QKeyEvent repeatDown(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"),
                             true);
        QApplication::sendEvent(view(), &repeatUp);
        QApplication::sendEvent(view(), &repeatDown);
        QTest::keyRelease(view(), Qt::Key_A);
        QTest::keyClick(view(), Qt::Key_Left);
        QCOMPARE(printed(), (QStringList{"giu 65", "su 65", "giu 37", "su 37"}));
        // tasto keeps the last key after its event has run, so it can be read from an ordinary
        // line.
        run(QStringLiteral("stampa tasto"));
        QCOMPARE(printed().last(), QStringLiteral("37"));
    }

    void characterEvents() {
        // With a single list the event is the typed character, not the key: small a gives 97,
        // capital A 65 and è 232. Releases print nothing.
        run(QStringLiteral("tastierasi [stampa tasto]"));
        QTest::keyClick(view(), Qt::Key_A, Qt::NoModifier);
        QKeyEvent capital(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
        QApplication::sendEvent(view(), &capital);
        QKeyEvent accented(QEvent::KeyPress, Qt::Key_Egrave, Qt::NoModifier, QStringLiteral("è"));
        QApplication::sendEvent(view(), &accented);
        // After this the B key must add no fourth line.
        run(QStringLiteral("tastierano"));
        QTest::keyClick(view(), Qt::Key_B);
        QCOMPARE(printed(), (QStringList{"97", "65", "232"}));
    }

    // The arrows still scroll while keyboard events are on.
    void arrowsScrollWithKeyEventsOn() {
        // Both lists are empty, so the only visible effect of the key is the view's own scrolling,
        // compared with where the view started.
        run(QStringLiteral("(tastierasi [] [])"));
        const QPoint start = view()->scrollPosition();
        QTest::keyClick(view(), Qt::Key_Right);
        QCOMPARE(view()->scrollPosition(), start + QPoint(1, 0));
    }

    void aButtonClickQueuesItsText() {
        run(QStringLiteral("finestracrea \"x \"w \"Prova 10 10 200 100 "
                           "[pulsantecrea \"w \"b \"Premi 5 5 50 14 [stampa \"clic]]"));
        QPushButton* b = control<QPushButton>("b");
        QVERIFY(b);
        QCOMPARE(b->text(), QStringLiteral("Premi"));
        QVERIFY(b->isVisible());
        // Each click runs the instructions once, so two quick clicks must print two lines and not
        // be merged.
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(printed(), (QStringList{"clic", "clic"}));
        // The text changes in the existing widget; the pointer fetched before the update is still
        // the button.
        run(QStringLiteral("pulsanteaggiorna \"b \"Nuovo"));
        QCOMPARE(b->text(), QStringLiteral("Nuovo"));
    }

    void aButtonOnTheDrawingStaysWhenScrolled() {
        view()->horizontalScrollBar()->setValue(0);
        view()->verticalScrollBar()->setValue(0);
        // With schermo as parent the button sits on the drawing's viewport. Its position is taken
        // from the centre with y upwards, so 10 20 becomes half the width plus 10 and half the
        // height minus 20.
        run(QStringLiteral("pulsantecrea \"schermo \"b \"Qui 10 20 60 30 [stampa \"qui]"));
        QPushButton* b = control<QPushButton>("b");
        QVERIFY(b);
        QCOMPARE(b->parentWidget(), view()->viewport());
        QCOMPARE(b->geometry(), QRect(vm.session.DrawingWidth / 2 + 10,
                                      vm.session.DrawingHeight / 2 - 20, 60, 30));
        // RepaintOnly is 1 while the button lies on the drawing and must be back at 0 once it is
        // deleted.
        QCOMPARE(vm.graphics->RepaintOnly, 1);
        // The geometry is relative to the viewport, so an unchanged corner after scrolling means
        // the button did not travel with the drawing.
        view()->horizontalScrollBar()->setValue(50);
        QCOMPARE(b->geometry().topLeft(),
                 QPoint(vm.session.DrawingWidth / 2 + 10, vm.session.DrawingHeight / 2 - 20));
        run(QStringLiteral("pulsantecancella \"b"));
        QCOMPARE(vm.graphics->RepaintOnly, 0);
        QVERIFY(!anyControl("b"));
    }

    // The scroll bar's instructions run at once, with events off while they
    // run, even when events are off already.
    void aScrollBarRunsItsTextWithEventsOff() {
        run(QStringLiteral("finestracrea \"x \"w \"Barra 10 10 200 100 "
                           "[barrascorrimentocrea \"w \"s 5 5 150 10 "
                           "[stampa barrascorrimentovalore \"s]]"));
        QScrollBar* s = control<QScrollBar>("s");
        QVERIFY(s);
        QCOMPARE(s->orientation(), Qt::Horizontal);
        QCOMPARE(s->maximum(), 100);
        run(QStringLiteral("eventino"));
        // triggerAction moves the bar as a user would: a single step from 0 to 1, then a page on
        // to 1 plus the page step. Each move prints the new value.
        s->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        s->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // The bar must restore the setting it found, here off, and not simply switch events on
        // after its instructions.
        QVERIFY(!vm.session.EventsEnabled);
        // Sets the range 0 to 20 and asks for 50, which is held at 20. The last printed value
        // shows that assigning a position from Logo also runs the bar's instructions.
        run(QStringLiteral("eventisi barrascorrimentoassegna \"s 0 20 50"));
        QCOMPARE(s->maximum(), 20);
        QCOMPARE(s->value(), 20);
        const int page = s->pageStep();
        QCOMPARE(printed(), (QStringList{"1", QString::number(1 + page), "20"}));
    }

    void listComboRadioAndCheckFollowTheUser() {
        run(QStringLiteral(
            "finestracrea \"x \"w \"Controlli 10 10 250 200 [listasceltacrea \"w \"l "
            "5 5 80 60 combocrea \"w \"c 100 5 80 60 gruppocrea \"w \"g 5 80 200 60 "
            "pulsanteradiocrea \"w \"g \"r1 \"Uno 10 90 50 10 pulsanteradiocrea \"w \"g "
            "\"r2 \"Due 10 105 50 10 casellacrea \"w \"g \"k \"Kappa 100 90 50 10]"));
        // Both pairs are added in reverse alphabetical order to show that the list and the combo
        // sort them: mela ends up in row 0 and pera in row 1.
        run(QStringLiteral("listasceltaaggiungi \"l \"pera listasceltaaggiungi \"l \"mela "
                           "comboaggiungi \"c \"zeta comboaggiungi \"c \"alfa"));
        QListWidget* l = control<QListWidget>("l");
        QVERIFY(l);
        QCOMPARE(l->count(), 2);
        QCOMPARE(l->item(0)->text(), QStringLiteral("mela"));
        QCOMPARE(l->currentRow(), 0);
        l->setCurrentRow(1);
        run(QStringLiteral("stampa listasceltascegli \"l"));
        // The combo is one widget holding a line edit and a list, so the test works on the two
        // parts. Selecting a row must copy its text into the edit.
        QLineEdit* edit = anyControl("c")->findChild<QLineEdit*>();
        QListWidget* items = anyControl("c")->findChild<QListWidget*>();
        QCOMPARE(edit->text(), QStringLiteral("alfa"));
        items->setCurrentRow(1);
        QCOMPARE(edit->text(), QStringLiteral("zeta"));
        run(QStringLiteral("stampa combotesto \"c"));
        // Typing goes on from the selected text and gives zeta due, which is no item of the list;
        // combotesto must return the edit's text as it stands.
        QTest::keyClicks(edit, QStringLiteral(" due"));
        run(QStringLiteral("stampa combotesto \"c"));
        QTest::mouseClick(control<QRadioButton>("r1"), Qt::LeftButton);
        run(QStringLiteral("stampa pulsanteradiovalore \"r1"));
        // Choosing r2 has to clear r1, as both belong to group g. The next line therefore prints
        // falso for r1 and vero for r2.
        QTest::mouseClick(control<QRadioButton>("r2"), Qt::LeftButton);
        QVERIFY(!control<QRadioButton>("r1")->isChecked());
        run(QStringLiteral("stampa pulsanteradiovalore \"r1 stampa pulsanteradiovalore \"r2"));
        QTest::mouseClick(control<QCheckBox>("k"), Qt::LeftButton);
        run(QStringLiteral("stampa casellavalore \"k casellaassegna \"k \"falso"));
        QVERIFY(!control<QCheckBox>("k")->isChecked());
        QCOMPARE(printed(),
                 (QStringList{"pera", "zeta", "zeta due", "vero", "falso", "vero", "vero"}));
    }

    void aModalDialogClosedByItsOwnButton() {
        // run() below doesn't return while the dialog is open, so the click has to come from a
        // timer. The printed order shows that dopo waits for the dialog to end.
        later(200, [this] {
            QPushButton* b = control<QPushButton>("fine");
            QVERIFY(b);
            QVERIFY(b->window()->isVisible());
            QTest::mouseClick(b, Qt::LeftButton);
        });
        run(QStringLiteral(
            "dialogocrea \"x \"d \"Dialogo 10 10 150 80 [pulsantecrea \"d \"fine \"Fine "
            "5 5 40 14 [stampa \"chiuso dialogocancella \"d]] stampa \"dopo"));
        QCOMPARE(printed(), (QStringList{"chiuso", "dopo"}));
        QVERIFY(!findUserObject("d"));
        // Deleting the dialog also removes the controls inside it from the registry.
        QVERIFY(!findUserObject("fine"));
    }

    // The inner dialog closes the outer one, then itself: both modal runs end.
    void aDialogClosedWhileANestedOneRuns() {
        run(QStringLiteral(
            "assegna \"interno [dialogocrea \"x \"B \"Interno 40 40 100 60 "
            "[pulsantecrea \"B \"chiudi \"Chiudi 5 5 40 14 "
            "[dialogocancella \"A stampa \"A dialogocancella \"B]] stampa \"finitoB]"));
        later(200, [this] { QTest::mouseClick(control<QPushButton>("apri"), Qt::LeftButton); });
        // Relies on the click at 200 ms having opened the inner dialog. Its button deletes A,
        // prints, then deletes B. B's run is the innermost and ends first, so finitoB comes before
        // finitoA.
        later(400, [this] {
            QVERIFY(control<QPushButton>("chiudi"));
            QTest::mouseClick(control<QPushButton>("chiudi"), Qt::LeftButton);
        });
        run(QStringLiteral("dialogocrea \"x \"A \"Esterno 10 10 150 80 [pulsantecrea \"A \"apri "
                           "\"Apri 5 5 40 14 [esegui :interno]] stampa \"finitoA"));
        QCOMPARE(printed(), (QStringList{"A", "finitoB", "finitoA"}));
        QVERIFY(userWindowState().objects.empty());
    }

    // A dialog that removes itself in its set-up and makes a window of the
    // same name has no modal run: the window is not the dialog.
    void aDialogReplacedInItsOwnSetUp() {
        // A rescue: if the line did wait on a modal run, Alt would end it after a second and the
        // check on dopo alone would fail instead of the test hanging.
        later(1000, [this] {
            QTest::mouseClick(commands()->button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        });
        run(QStringLiteral("dialogocrea \"x \"d \"D 10 10 100 50 [dialogocancella \"d "
                           "finestracrea \"x \"d \"F 10 10 100 50 []] stampa \"dopo"));
        QCOMPARE(printed(), (QStringList{"dopo"}));
        const UserObject* d = findUserObject("d");
        QVERIFY(d && d->kind == UserKind::Window);
        // Longer than the 1000 ms of the timer, so that it fires here and doesn't press Alt in the
        // middle of the next test.
        QTest::qWait(1100); // the rescue finds nothing to stop
    }

    // Alt ends a dialog that has no way out.
    void altEndsAModalDialog() {
        later(200, [this] {
            // The command window must stay usable during a modal dialog, otherwise Alt could not
            // be clicked.
            QVERIFY(commands()->isEnabled());
            QTest::mouseClick(commands()->button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        });
        run(QStringLiteral("dialogocrea \"x \"d \"Trappola 10 10 100 50 [] stampa \"mai"));
        // Alt ends the whole line and not just the dialog, which is why mai is never printed.
        QCOMPARE(printed(), (QStringList{"Sto fermando..."}));
        QVERIFY(!findUserObject("d"));
    }

    // Alt while a button's instructions run stops them; the dialog stays.
    void altStopsAButtonInsideADialog() {
        bool stillOpen = false;
        later(100, [this] { QTest::mouseClick(control<QPushButton>("gira"), Qt::LeftButton); });
        later(300, [this] {
            QTest::mouseClick(commands()->button(TMyCommandWindow::IdAlt), Qt::LeftButton);
        });
        // The line can't end before this click closes the dialog, so the reference to stillOpen is
        // still good when the timer fires. Printing dopo shows that the Alt at 300 ms stopped the
        // endless loop of gira but not the line that opened the dialog.
        later(500, [this, &stillOpen] {
            stillOpen = findUserObject("d") != nullptr;
            QTest::mouseClick(control<QPushButton>("fine"), Qt::LeftButton);
        });
        run(QStringLiteral(
            "dialogocrea \"x \"d \"D 10 10 100 50 [pulsantecrea \"d \"gira \"Gira 1 1 20 "
            "10 [persempre [destra 1]] pulsantecrea \"d \"fine \"Fine 1 20 20 10 "
            "[dialogocancella \"d]] stampa \"dopo"));
        QVERIFY(stillOpen);
        QCOMPARE(printed(), (QStringList{"Sto fermando...", "dopo"}));
    }

    void deletingAWindowFromItsOwnButton() {
        run(QStringLiteral(
            "finestracrea \"x \"w \"Via 10 10 100 50 "
            "[pulsantecrea \"w \"b \"Via 5 5 40 14 [finestracancella \"w stampa \"via]]"));
        // A QPointer turns null when its widget is destroyed, so it can be tested after the
        // deletion where a plain pointer would dangle.
        QPointer<QPushButton> b = control<QPushButton>("b");
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(!findUserObject("w"));
        // The registry entry is gone as soon as the click returns, but the widget has to go only
        // once deferred deletes are sent. That via is printed shows the instructions run to their
        // end after their own window is deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(b.isNull());
        QCOMPARE(printed(), (QStringList{"via"}));
    }

    void finestradebugWritesTheTree() {
        run(QStringLiteral(
            "finestracrea \"x \"w \"Albero 10 10 100 100 [pulsantecrea \"w \"b \"B 1 1 "
            "10 10 [] listasceltacrea \"w \"l 1 20 10 10]"));
        run(QStringLiteral("(finestradebug \"w)"));
        // Each level is indented by two spaces, and the control made last comes first: l before b.
        QCOMPARE(printed(), (QStringList{"Window w", "  ListBox l", "  Button b"}));
    }

    void reimpostaRemovesEveryLogoWindow() {
        run(QStringLiteral(
            "finestracrea \"x \"w \"R 10 10 100 100 [] pulsantecrea \"schermo \"b \"B 0 0 "
            "10 10 []"));
        QPointer<QWidget> w = anyControl("w");
        QVERIFY(w && w->isVisible());
        QTest::mouseClick(commands()->button(TMyCommandWindow::IdReimposta), Qt::LeftButton);
        QVERIFY(userWindowState().objects.empty());
        // Either outcome will do, since a widget waiting for its deferred delete still exists but
        // must already be hidden.
        QVERIFY(w.isNull() || !w->isVisible());
        QCOMPARE(vm.graphics->RepaintOnly, 0);
    }

    // The example of the examples folder: a turtle steered with the arrows.
    void theArrowKeysExample() {
        // The path is joined to the literal at compile time from BRIVEL_SOURCE_DIR. The same line
        // loads the example and starts guida, which leaves keyboard events on for the keys below.
        run(QStringLiteral("carica \"" BRIVEL_SOURCE_DIR "/esempi/frecce.bvx guida"));
        QTest::keyClick(view(), Qt::Key_Right);
        QTest::keyClick(view(), Qt::Key_Right);
        QTest::keyClick(view(), Qt::Key_Up);
        QTest::keyClick(view(), Qt::Key_Left);
        run(QStringLiteral("stampa direzione tastierano"));
        // Two turns to the right and one to the left leave a single turn, 15; the Up key must not
        // alter the direction.
        QCOMPARE(printed().last(), QStringLiteral("15"));
        QVERIFY(printed().first().startsWith(QStringLiteral("Fai clic")));
    }

    // Random lines of every window primitive, with names that collide, bad
    // numbers and instructions that remove what runs them: nothing crashes
    // and the widgets follow the registry.
    void randomWindowPrimitives() {
        // Few names for many lines, so kinds collide and parents are often missing or of the wrong
        // kind. The empty word and a list stand for input that is no usable name.
        const char* names[] = {"\"a", "\"b", "\"w", "\"d", "\"g", "\"s", "\"", "[x y]"};
        const char* numbers[] = {"0", "1", "-5", "100", "20", "7", "2147483646", "\"z"};
        const char* texts[] = {"[stampa \"clic]",
                               "[finestracancella \"w]",
                               "[]",
                               "[barrascorrimentoassegna \"s 0 10 5]",
                               "[pulsantecrea \"w \"b2 \"x 0 0 1 1 [finestracancella \"b2]]",
                               "[finestradebug]",
                               "[stampa 1 / 0]"};
        // Templates in which each capital N, X or T is replaced by its own random name, number or
        // instruction list; other characters are copied. The dialog in the last one deletes itself
        // during its set-up, so no modal run is left waiting for a click.
        const char* forms[] = {
            "finestracrea N N \"t X X X X T", "pulsantecrea N N \"t X X X X T",
            "etichettacrea N N \"t X X X X", "listasceltacrea N N X X X X", "combocrea N N X X X X",
            "gruppocrea N N X X X X", "pulsanteradiocrea N N N \"t X X X X",
            "casellacrea N N N \"t X X X X", "barrascorrimentocrea N \"s X X X X T",
            "listasceltaaggiungi N N", "comboaggiungi N N", "listasceltatogli N X",
            "combotogli N X", "comboassegnatesto N N", "barrascorrimentoassegna \"s X X X",
            "pulsanteradioassegna N \"vero", "casellaassegna N \"falso", "pulsantecancella N",
            "etichettacancella N", "gruppocancella N", "finestracancella N", "dialogocancella N",
            "(finestradebug N)",
            // One element, split for its length.
            ("dialogocrea N \"d \"t X X X X [pulsantecrea \"d \"k \"k 0 0 9 9 [] "
             "dialogocancella \"d]")};
        // A fixed seed gives the same 1500 lines on every run, so a failure can be repeated. The
        // unsigned product wraps without harm, and the upper 16 bits are used because the low bits
        // of such a generator repeat quickly.
        quint32 seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(n));
        };
        for (int line = 0; line < 1500; ++line) {
            QString text = QString::fromUtf8(forms[next(int(std::size(forms)))]);
            QString built;
            for (QChar c : text) {
                if (c == QLatin1Char('N'))
                    built += QString::fromUtf8(names[next(int(std::size(names)))]);
                else if (c == QLatin1Char('X'))
                    built += QString::fromUtf8(numbers[next(int(std::size(numbers)))]);
                else if (c == QLatin1Char('T'))
                    built += QString::fromUtf8(texts[next(int(std::size(texts)))]);
                else built += c;
            }
            run(built);
            // Events and deferred deletes are handled only every 50 lines, so deleted widgets and
            // new ones of the same name overlap for a while.
            if (line % 50 == 0) {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            // Every object of the registry has its widget, and no more.
            for (const auto& object : userWindowState().objects)
                QVERIFY2(anyControl(object->name.c_str()), object->name.c_str());
        }
        // No line, however wrong, may leave the interpreter in a stopped state.
        QVERIFY(vm.machine.StopState == Running);
    }

    void waitCursorAndCancelledQuestions() {
        run(QStringLiteral("ascursoreattesa"));
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        run(QStringLiteral("ascursorefreccia"));
        QVERIFY(!QApplication::overrideCursor());
        // Replaces the Ok of init. Cancelling a message or a yes/no question stops the line, so
        // mai is not printed.
        ui::dialogHooks.messageBox = [](const QString&, const QString&, Buttons) {
            return Answer::Cancel;
        };
        run(QStringLiteral("messaggio \"T \"testo stampa \"mai"));
        run(QStringLiteral("stampa finestrasino \"T \"domanda stampa \"mai"));
        // -1 means nothing was chosen, and selezione stops the line as well. A cancelled file
        // dialog, below, instead returns the empty list, and the line goes on to show it.
        userDialogHooks.chooseItem = [](const QString&, const QStringList&) { return -1; };
        run(QStringLiteral("stampa selezione \"T [a b] stampa \"mai"));
        userDialogHooks.chooseFile = [](bool, const QString&, QString&) { return false; };
        run(QStringLiteral("mostra dialogoaprifile \"a"));
        QCOMPARE(printed(),
                 (QStringList{"Sto fermando...", "Sto fermando...", "Sto fermando...", "[]"}));
    }

    void readyMadeDialogs() {
        // Answers with the second item only if the caption and the three items arrive intact;
        // otherwise -1 would stop the line. The hook counts from 0 and selezione from 1, so 1 is
        // printed as 2.
        userDialogHooks.chooseItem = [](const QString& caption, const QStringList& items) {
            return caption == QStringLiteral("Scegli") && items.size() == 3 ? 1 : -1;
        };
        // The prefix shows which of the two dialogs was asked for, and the rest that the initial
        // name was passed on.
        userDialogHooks.chooseFile = [](bool save, const QString& initial, QString& path) {
            path = (save ? QStringLiteral("/tmp/salva ") : QStringLiteral("/tmp/apri ")) + initial;
            return true;
        };
        QString asked;
        // The typed line comes back as a list: mostra prints it in brackets with [due] as an inner
        // list. The yes/no question in the same line gets Ok from init's hook and gives vero.
        ui::dialogHooks.askLine = [&asked](const QString& caption, QString& text) {
            asked = caption;
            text = QStringLiteral("una [due]");
            return true;
        };
        run(QStringLiteral(
            "stampa selezione \"Scegli [uno due tre] "
            "stampa dialogoaprifile \"a.txt stampa dialogosalvafile \"b.txt "
            "mostra finestradomanda \"Domanda \"Quanto? stampa finestrasino \"T \"Sì?"));
        QCOMPARE(asked, QStringLiteral("Domanda"));
        QCOMPARE(printed(),
                 (QStringList{"2", "/tmp/apri a.txt", "/tmp/salva b.txt", "[una [due]]", "vero"}));
    }
};

// The environment is set before QApplication is built, because Qt picks its platform there. The 0
// keeps a platform already chosen by the caller, while the settings path is always overwritten.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Declared before the application and the test, so it is destroyed after them and the settings
    // file outlasts everything that may use it.
    QTemporaryDir dir;
    scratch = &dir;
    ::setenv("BRIVEL_INI",
             QFile::encodeName(dir.filePath(QStringLiteral("Brivel.ini"))).constData(), 1);
    QApplication application(argc, argv);
    // Tests close Logo windows and dialogs all the time; without this, closing the last visible
    // window could make Qt quit the event loop.
    application.setQuitOnLastWindowClosed(false);
    // Has to follow the QApplication, whose constructor takes the locale from the environment on
    // Unix. With a decimal comma, C number conversions would read and write decimals differently.
    std::setlocale(LC_NUMERIC, "C");
    EventsGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "events_gui_test.moc"
