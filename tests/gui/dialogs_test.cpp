// Tests of the Opzioni colour and pen-size dialogs, the active-area dialog and printing, on Qt's
// offscreen platform.
//
// Each dialog is opened through its menu command as a user would open it,
// and worked while it runs modally by a timer that finds it on the screen.
// Printing writes PDF files (the print dialog is answered through the print
// hooks); pdftoppm turns them into pictures whose pixels are checked, and
// pdftotext gives back the words of a printed text.
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/ini.h"
#include "core/interpreter.h"
#include "graphics/activearea.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "resources/menus.h"
#include "suites.h"
#include "ui/activearea.h"
#include "ui/app.h"
#include "ui/colourdialog.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/mainwindow.h"
#include "ui/pensizedialog.h"
#include "ui/printing.h"
#include "ui/statuswindow.h"

using namespace brivel;

namespace {

// Runs `act` on the next modal dialog of type D once it is on the screen.
template <class D> void whenOpen(std::function<void(D*)> act, int tries = 200) {
    QTimer::singleShot(10, [act, tries] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        // Worked once it is the active window, so that its focus is set.
        if (d && d->isVisible() && d->isActiveWindow() && !d->property("worked").isValid()) {
            d->setProperty("worked", true);
            act(d);
            // A check that failed inside `act` left the dialog open.
            if (d->isVisible()) d->reject();
        } else if (tries > 0) {
            whenOpen<D>(act, tries - 1);
        } else if (QWidget* w = QApplication::activeModalWidget()) {
            // Never seen: whatever is open is closed, and the check after
            // the command fails.
            w->close();
        }
    });
}

// A pixel of a rendered page, within what the PDF reader's colour
// handling may shift.
bool near(QRgb p, int r, int g, int b) {
    return std::abs(qRed(p) - r) <= 12 && std::abs(qGreen(p) - g) <= 12 &&
           std::abs(qBlue(p) - b) <= 12;
}

#define QCOMPARE_PIXEL(page, x, y, r, g, b)                                                        \
    QVERIFY2(                                                                                      \
        near((page).pixel(x, y), r, g, b),                                                         \
        qPrintable(QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg((page).pixel(x, y), 0, 16)))

QPushButton* button(QWidget* dialog, const char* id) {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(id));
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT

    TMyApp* app() { return TMyApp::instance(); }
    TMyWindow* window() { return app()->mainWindow(); }
    void type(const QString& line) {
        app()->commandWindow()->input()->setText(line);
        QTest::mouseClick(app()->commandWindow()->button(TMyCommandWindow::IdEsegui),
                          Qt::LeftButton);
    }
    QString history() { return app()->commandWindow()->history()->historyText(); }

    // Runs a PDF tool; false when it fails.
    bool tool(const char* name, const QStringList& args) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty()) return false;
        QProcess p;
        p.start(path, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    // The first page of a PDF file at a resolution.
    QImage pageImage(const QString& pdf, int dpi) {
        const QString base = scratch_.filePath(QStringLiteral("page"));
        QFile::remove(base + QStringLiteral(".png"));
        if (!tool("pdftoppm", {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                               QStringLiteral("-singlefile"), pdf, base}))
            return {};
        return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    }
    // The print dialog answered with OK: PDF output to `pdf`, from the
    // sheet's corner.
    void printTo(const QString& pdf) {
        ui::printHooks.printDialog = [pdf](QPrinter& printer, int) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setFullPage(true);
            return true;
        };
    }

    QTemporaryDir scratch_;
    QStringList captions_, texts_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(scratch_.isValid());
        new TMyApp({});
        QTest::qWait(20);
        QVERIFY(window());
    }

    void cleanupTestCase() {
        window()->close();
        delete app();
    }

    void init() {
        captions_.clear();
        texts_.clear();
        ui::dialogHooks.messageBox = [this](const QString& caption, const QString& text, Buttons) {
            captions_ << caption;
            texts_ << text;
            return Answer::Ok;
        };
        type(QStringLiteral("ps pennadisegna ascp [0 0 0] ascr [0 0 0] astrattopenna [1 1] "
                            "mostarta asareaattiva [-500 -500 500 500]"));
        setActiveArea(-500, 500, -500, 500, 125);
    }

    void cleanup() {
        ui::dialogHooks = {};
        ui::printHooks = {};
        if (vm.session.StatusOpen) window()->closeStatus();
    }

    // The pen colour (10, 20, 30): the bars read it; the blue swatch goes
    // into the preview and the bars; Annulla leaves the pen as it was.
    void colourDialogCancelChangesNothing() {
        type(QStringLiteral("ascp [10 20 30]"));
        bool seen = false;
        whenOpen<ui::TColorDialog>([&](ui::TColorDialog* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QStringLiteral("Colore Penna"));
            QCOMPARE(d->bar(1036)->value(), 10);
            QCOMPARE(d->bar(1037)->value(), 20);
            QCOMPARE(d->bar(1038)->value(), 30);
            QCOMPARE(d->previewColour(), rgbColour(10, 20, 30));
            QTest::mouseClick(d->swatch(1044), Qt::LeftButton);
            QCOMPARE(d->previewColour(), rgbColour(0, 0, 255));
            QCOMPARE(d->bar(1036)->value(), 0);
            QCOMPARE(d->bar(1037)->value(), 0);
            QCOMPARE(d->bar(1038)->value(), 255);
            QTest::mouseClick(button(d, "2"), Qt::LeftButton);
        });
        window()->command(menu::OptionsPenColour);
        QVERIFY(seen);
        QCOMPARE(vm.graphics->penColor, rgbColour(10, 20, 30));
        QCOMPARE(vm.graphics->penRGB[2], 30);
    }

    // The eight ready-made colours, each chosen with OK, land in the pen
    // and in the status window.
    void everySwatchSetsThePenColour() {
        const ColourValue ready[8] = {rgbColour(0, 0, 0),     rgbColour(255, 255, 255),
                                      rgbColour(255, 0, 0),   rgbColour(0, 255, 0),
                                      rgbColour(0, 0, 255),   rgbColour(0, 255, 255),
                                      rgbColour(255, 0, 255), rgbColour(255, 255, 0)};
        window()->openStatus();
        for (int i = 0; i < 8; ++i) {
            type(QStringLiteral("ascp [1 2 3]"));
            whenOpen<ui::TColorDialog>([i, &ready](ui::TColorDialog* d) {
                QCOMPARE(d->swatch(1040 + i)->value(), ready[i]);
                QTest::mouseClick(d->swatch(1040 + i), Qt::LeftButton);
                QTest::mouseClick(button(d, "1"), Qt::LeftButton);
            });
            window()->command(menu::OptionsPenColour);
            QCOMPARE(vm.graphics->penColor, ready[i]);
            QTest::qWait(5);
            const QString shown = window()->statusWindow()->fieldText(TMyStatusWindow::PenColour);
            QCOMPARE(shown, QStringLiteral("%1,%2,%3")
                                .arg(redOf(ready[i]))
                                .arg(greenOf(ready[i]))
                                .arg(blueOf(ready[i])));
        }
    }

    // A bar changes the preview when its scrolling ends: while the thumb is
    // dragged nothing happens; a key step or the thumb let go sets it.
    void barsSetThePreviewWhenScrollingEnds() {
        whenOpen<ui::TColorDialog>([](ui::TColorDialog* d) {
            QScrollBar* red = d->bar(1036);
            red->setSliderDown(true);
            red->setValue(100);
            QCOMPARE(d->previewColour(), rgbColour(0, 0, 0));
            red->setSliderDown(false);
            QCOMPARE(d->previewColour(), rgbColour(100, 0, 0));
            // The keyboard: the focus starts on the red bar, Tab goes on.
            QVERIFY(red->hasFocus());
            QTest::keyClick(red, Qt::Key_Right);
            QCOMPARE(d->previewColour(), rgbColour(101, 0, 0));
            QTest::keyClick(d, Qt::Key_Tab);
            QVERIFY(d->bar(1037)->hasFocus());
            QTest::keyClick(d->bar(1037), Qt::Key_End);
            QCOMPARE(d->previewColour(), rgbColour(101, 255, 0));
            QTest::keyClick(d->bar(1037), Qt::Key_Left);
            QCOMPARE(d->previewColour(), rgbColour(101, 254, 0));
            // Enter is OK.
            QTest::keyClick(d->bar(1037), Qt::Key_Return);
        });
        window()->command(menu::OptionsPenColour);
        QCOMPARE(vm.graphics->penColor, rgbColour(101, 254, 0));
        QCOMPARE(vm.graphics->drawPen.colour, rgbColour(101, 254, 0));
    }

    void escapeCancelsTheColourDialog() {
        whenOpen<ui::TColorDialog>([](ui::TColorDialog* d) {
            QTest::mouseClick(d->swatch(1042), Qt::LeftButton);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        window()->command(menu::OptionsFillColour);
        QCOMPARE(vm.graphics->fillColor, rgbColour(0, 0, 0));
    }

    void fillAndBackgroundColours() {
        whenOpen<ui::TColorDialog>([](ui::TColorDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Colore Riempimento"));
            QTest::mouseClick(d->swatch(1045), Qt::LeftButton);
            QTest::mouseClick(button(d, "1"), Qt::LeftButton);
        });
        window()->command(menu::OptionsFillColour);
        QCOMPARE(vm.graphics->fillColor, rgbColour(0, 255, 255));
        type(QStringLiteral("stampa coloreriempi"));
        QVERIFY(history().endsWith(QStringLiteral("0 255 255\n")));
        // The background wipes the drawing.
        type(QStringLiteral("avanti 50"));
        whenOpen<ui::TColorDialog>([](ui::TColorDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Colore Sfondo"));
            QCOMPARE(d->previewColour(), rgbColour(255, 255, 255));
            QTest::mouseClick(d->swatch(1046), Qt::LeftButton);
            QTest::mouseClick(button(d, "1"), Qt::LeftButton);
        });
        window()->command(menu::OptionsScreenColour);
        QCOMPARE(vm.graphics->screenColor, rgbColour(255, 0, 255));
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(500, 480), rgbColour(255, 0, 255));
        type(QStringLiteral("ascoloreschermo [255 255 255]"));
    }

    // A width of 40: the preview shows a 40-pixel line, the bar sits at 32,
    // OK keeps 40.
    void penSizeOutsideTheBarIsKept() {
        type(QStringLiteral("astrattopenna [40 40]"));
        whenOpen<ui::TSizeDialog>([](ui::TSizeDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Dimensioni Penna"));
            QCOMPARE(d->previewWidth(), 40);
            QCOMPARE(d->bar()->value(), 32);
            QCOMPARE(d->bar()->minimum(), 1);
            QCOMPARE(d->bar()->maximum(), 32);
            const QImage shown = d->swatch(1050)->grab().toImage();
            int black = 0;
            for (int y = 0; y < shown.height(); ++y)
                black += (shown.pixel(shown.width() / 2, y) & 0xFFFFFF) == 0;
            QCOMPARE(black, 40);
            QTest::mouseClick(button(d, "1"), Qt::LeftButton);
        });
        window()->command(menu::OptionsPenSize);
        QCOMPARE(vm.graphics->penWidth, 40);
        // Widths beyond what one byte holds are kept too.
        type(QStringLiteral("astrattopenna [300 300]"));
        whenOpen<ui::TSizeDialog>(
            [](ui::TSizeDialog* d) { QTest::keyClick(d->bar(), Qt::Key_Return); });
        window()->command(menu::OptionsPenSize);
        QCOMPARE(vm.graphics->penWidth, 300);
    }

    void penSizeSwatchBarAndCancel() {
        const int widths[8] = {1, 2, 3, 4, 6, 8, 16, 32};
        whenOpen<ui::TSizeDialog>([&widths](ui::TSizeDialog* d) {
            for (int i = 0; i < 8; ++i)
                QCOMPARE(int(d->swatch(1051 + i)->value()), widths[i]);
            QTest::mouseClick(d->swatch(1057), Qt::LeftButton);
            QCOMPARE(d->previewWidth(), 16);
            QCOMPARE(d->bar()->value(), 16);
            QTest::mouseClick(button(d, "1"), Qt::LeftButton);
        });
        window()->openStatus();
        window()->command(menu::OptionsPenSize);
        QCOMPARE(vm.graphics->penWidth, 16);
        QCOMPARE(vm.graphics->drawPen.width, 16);
        QTest::qWait(5);
        QCOMPARE(window()->statusWindow()->fieldText(TMyStatusWindow::Width), QStringLiteral("16"));
        // The keys move the bar, which sets the preview; Annulla drops it.
        whenOpen<ui::TSizeDialog>([](ui::TSizeDialog* d) {
            QTest::keyClick(d->bar(), Qt::Key_Right);
            QCOMPARE(d->previewWidth(), 17);
            QTest::keyClick(d->bar(), Qt::Key_Home);
            QCOMPARE(d->previewWidth(), 1);
            QTest::mouseClick(button(d, "2"), Qt::LeftButton);
        });
        window()->command(menu::OptionsPenSize);
        QCOMPARE(vm.graphics->penWidth, 16);
        type(QStringLiteral("stampa trattopenna"));
        QVERIFY(history().endsWith(QStringLiteral("16 16\n")));
    }

    // The active area from its dialog: set, written to Brivel.ini, and a
    // scale of 0 stored as 1.
    void activeAreaDialogSetsTheArea() {
        whenOpen<ui::TMyPrinterAreaWindow>([](ui::TMyPrinterAreaWindow* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Selezione area di stampa attiva"));
            const int ids[5] = {1000, 1001, 1002, 1003, 1005};
            const char* shown[5] = {"-500", "500", "-500", "500", "125"};
            for (int i = 0; i < 5; ++i)
                QCOMPARE(d->edit(ids[i])->text(), QString::fromLatin1(shown[i]));
            d->edit(1000)->setText(QStringLiteral("-100"));
            d->edit(1001)->setText(QStringLiteral(" 100xyz"));
            d->edit(1002)->setText(QStringLiteral("-50"));
            d->edit(1003)->setText(QStringLiteral("50"));
            d->edit(1005)->setText(QStringLiteral("0"));
            QTest::mouseClick(button(d, "1"), Qt::LeftButton);
        });
        window()->command(menu::DrawingActiveArea);
        const ActiveArea& a = vm.graphics->activeArea;
        QCOMPARE(a.XLow, -100);
        QCOMPARE(a.XHigh, 100);
        QCOMPARE(a.YLow, -50);
        QCOMPARE(a.YHigh, 50);
        QCOMPARE(a.Pixels, 1);
        QVERIFY(a.set);
        QVERIFY(captions_.isEmpty());
        // On disk, in section Stampante.
        IniFile written(settings().path());
        QCOMPARE(written.getInt("Stampante", "XLow", 0), -100);
        QCOMPARE(written.getInt("Stampante", "XHigh", 0), 100);
        QCOMPARE(written.getInt("Stampante", "YLow", 0), -50);
        QCOMPARE(written.getInt("Stampante", "YHigh", 0), 50);
        QCOMPARE(written.getInt("Stampante", "Pixels", 0), 1);
        type(QStringLiteral("stampa areaattiva"));
        QVERIFY(history().endsWith(QStringLiteral("-100 -50 100 50\n")));
    }

    // XLow 50 and XHigh 50: "Argomenti errati", and the dialog comes back
    // with 50 and 50; a box that is not a number keeps its value; Annulla
    // then changes nothing.
    void activeAreaDialogRefusesNoArea() {
        setActiveArea(-10, 10, -20, 20, 40);
        int rounds = 0;
        whenOpen<ui::TMyPrinterAreaWindow>([&](ui::TMyPrinterAreaWindow* d) {
            ++rounds;
            d->edit(1000)->setText(QStringLiteral("50"));
            d->edit(1001)->setText(QStringLiteral("50"));
            d->edit(1003)->setText(QStringLiteral("abc"));
            whenOpen<ui::TMyPrinterAreaWindow>([&](ui::TMyPrinterAreaWindow* again) {
                ++rounds;
                QCOMPARE(again->edit(1000)->text(), QStringLiteral("50"));
                QCOMPARE(again->edit(1001)->text(), QStringLiteral("50"));
                QCOMPARE(again->edit(1003)->text(), QStringLiteral("20"));
                QTest::mouseClick(button(again, "2"), Qt::LeftButton);
            });
            QTest::keyClick(d->edit(1003), Qt::Key_Return);
        });
        window()->command(menu::DrawingActiveArea);
        QCOMPARE(rounds, 2);
        QCOMPARE(captions_, QStringList{QStringLiteral("area attiva")});
        QCOMPARE(texts_, QStringList{QStringLiteral("Argomenti errati")});
        const ActiveArea& a = vm.graphics->activeArea;
        QCOMPARE(a.XLow, -10);
        QCOMPARE(a.XHigh, 10);
        QCOMPARE(a.YHigh, 20);
        QCOMPARE(a.Pixels, 40);
        QCOMPARE(settings().getInt("Stampante", "XLow", 0), -10);
    }

    // Reimposta puts the whole drawing back; the area is then not set.
    void activeAreaDialogReset() {
        setActiveArea(-10, 10, -20, 20, 40);
        whenOpen<ui::TMyPrinterAreaWindow>([](ui::TMyPrinterAreaWindow* d) {
            QTest::mouseClick(d->resetButton(), Qt::LeftButton);
            QCOMPARE(d->edit(1000)->text(), QStringLiteral("-500"));
            QCOMPARE(d->edit(1003)->text(), QStringLiteral("500"));
            QCOMPARE(d->edit(1005)->text(), QStringLiteral("125"));
            QTest::mouseClick(button(d, "1"), Qt::LeftButton);
        });
        window()->command(menu::DrawingActiveArea);
        QVERIFY(!vm.graphics->activeArea.set);
        QCOMPARE(vm.graphics->activeArea.Pixels, 125);
        QCOMPARE(settings().getInt("Stampante", "YHigh", 0), 500);
    }

    // A red square at the lower-left of the active area and a blue one
    // outside it: the page holds the area at its scale, and only the area.
    void printingTheActiveArea() {
        type(QStringLiteral("ascr [255 0 0] sulapenna asxy -100 -50 pennagiu "
                            "asxy -60 -50 asxy -60 -10 asxy -100 -10 asxy -100 -50 "
                            "sulapenna asxy -80 -30 riempi "
                            "ascr [0 0 255] asxy 200 200 pennagiu asxy 240 200 asxy 240 240 "
                            "asxy 200 240 asxy 200 200 sulapenna asxy 220 220 riempi nastarta"));
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(420, 520), rgbColour(255, 0, 0));
        QCOMPARE(vm.graphics->SurfaceBitmap->pixel(720, 280), rgbColour(0, 0, 255));
        // 200 x 100 turtle steps at 100 a inch: 2 x 1 inches.
        setActiveArea(-100, 100, -50, 50, 100);
        const QString pdf = scratch_.filePath(QStringLiteral("area.pdf"));
        printTo(pdf);
        window()->command(menu::DrawingPrint);
        QVERIFY2(captions_.isEmpty(), qPrintable(texts_.join(QLatin1Char('|'))));
        const QImage page = pageImage(pdf, 100);
        QVERIFY2(!page.isNull(), "pdftoppm (poppler-utils) turns the printed PDF into a picture");
        // The square: area x 0..40, y 60..100 of 200 x 100, at one pixel per step.
        QCOMPARE_PIXEL(page, 20, 80, 255, 0, 0);
        QCOMPARE_PIXEL(page, 5, 95, 255, 0, 0);
        QCOMPARE_PIXEL(page, 20, 50, 255, 255, 255);
        QCOMPARE_PIXEL(page, 50, 80, 255, 255, 255);
        // Its edges lie at the scale: red up to column 39, white from 42.
        int redRun = 0;
        for (int x = 0; x < 60; ++x)
            redRun += near(page.pixel(x, 80), 255, 0, 0);
        QVERIFY2(redRun >= 36 && redRun <= 40, qPrintable(QString::number(redRun)));
        // Nothing of the drawing beyond the area: no blue anywhere.
        for (int y = 0; y < page.height(); y += 2)
            for (int x = 0; x < page.width(); x += 2) {
                const QRgb p = page.pixel(x, y);
                if (qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60)
                    QFAIL(qPrintable(QStringLiteral("blue at %1,%2").arg(x).arg(y)));
            }
    }

    // Without an active area the whole drawing prints, at Pixels a inch.
    void printingTheWholeDrawing() {
        type(QStringLiteral("ascr [0 0 255] sulapenna asxy 200 200 pennagiu asxy 240 200 "
                            "asxy 240 240 asxy 200 240 asxy 200 200 sulapenna asxy 220 220 riempi "
                            "nastarta"));
        setActiveArea(-500, 500, -500, 500, 250);
        const QString pdf = scratch_.filePath(QStringLiteral("whole.pdf"));
        printTo(pdf);
        window()->command(menu::DrawingPrint);
        QVERIFY(captions_.isEmpty());
        // 1000 steps at 250 a inch: 4 inches, 200 pixels at 50 a inch.
        const QImage page = pageImage(pdf, 50);
        QVERIFY(!page.isNull());
        // The blue square: drawing pixels 700..740 x 260..300, a fifth of that.
        QCOMPARE_PIXEL(page, 144, 56, 0, 0, 255);
        QCOMPARE_PIXEL(page, 130, 56, 255, 255, 255);
        QCOMPARE_PIXEL(page, 144, 70, 255, 255, 255);
    }

    // LOGO/PrintColorDepth brings the drawing to a depth first: at 1 bit the
    // page has two colours; a value that is not a number changes nothing.
    void printColourDepthFromBrivelIni() {
        type(QStringLiteral("ascr [255 0 0] sulapenna asxy -100 -50 pennagiu asxy -60 -50 "
                            "asxy -60 -10 asxy -100 -10 asxy -100 -50 sulapenna asxy -80 -30 "
                            "riempi ascr [0 0 255] asxy -20 -20 pennagiu asxy 0 -20 asxy 0 0 "
                            "asxy -20 0 asxy -20 -20 sulapenna asxy -10 -10 riempi nastarta"));
        setActiveArea(-100, 100, -50, 50, 100);
        const QString pdf = scratch_.filePath(QStringLiteral("depth.pdf"));
        printTo(pdf);
        // The colours that cover at least 1% of the area (the reader smooths
        // the edges between them).
        auto colours = [this, &pdf] {
            QHash<QRgb, int> seen;
            const QImage page = pageImage(pdf, 100);
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x)
                    ++seen[page.pixel(x, y) & 0xF0F0F0];
            int many = 0;
            for (int n : seen)
                many += n >= 200;
            return many;
        };
        settings().setString("LOGO", "PrintColorDepth", "abc");
        window()->command(menu::DrawingPrint);
        const auto full = colours();
        settings().setString("LOGO", "PrintColorDepth", "1");
        window()->command(menu::DrawingPrint);
        const auto one = colours();
        settings().setString("LOGO", "PrintColorDepth", "");
        QVERIFY(captions_.isEmpty());
        QVERIFY2(full >= 3, qPrintable(QString::number(full)));
        QVERIFY2(one <= 2, qPrintable(QString::number(one)));
    }

    void printingCancelledInTheAbortBox() {
        const QString pdf = scratch_.filePath(QStringLiteral("cancelled.pdf"));
        printTo(pdf);
        bool seen = false;
        ui::printHooks.abortBox = [&seen](QDialog* box) {
            seen = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("In stampa"));
            QTest::mouseClick(button(box, "2"), Qt::LeftButton);
        };
        window()->command(menu::DrawingPrint);
        QVERIFY(seen);
        QCOMPARE(captions_, QStringList{QStringLiteral("Errore di stampa")});
        QCOMPARE(texts_,
                 QStringList{QStringLiteral("'Disegno Logo' non stampate. Stampa annullata.")});
    }

    void printingCancelledInThePrintDialog() {
        ui::printHooks.printDialog = [](QPrinter&, int) { return false; };
        bool boxShown = false;
        ui::printHooks.abortBox = [&boxShown](QDialog*) { boxShown = true; };
        window()->command(menu::DrawingPrint);
        QVERIFY(!boxShown);
        QVERIFY(captions_.isEmpty());
    }

    void printingToAFileThatCannotBeWritten() {
        printTo(scratch_.filePath(QStringLiteral("no/such/dir/x.pdf")));
        window()->command(menu::DrawingPrint);
        QCOMPARE(captions_, QStringList{QStringLiteral("Errore di stampa")});
        QCOMPARE(texts_, QStringList{QStringLiteral(
                             "'Disegno Logo' non stampate. Errore durante la stampa.")});
    }

    // The editor's printout: a long text cut into pages, every line on one.
    void printingAText() {
        QStringList lines;
        for (int i = 1; i <= 150; ++i)
            lines << QStringLiteral("riga%1 avanti %1").arg(i);
        const QString pdf = scratch_.filePath(QStringLiteral("text.pdf"));
        int offered = 0;
        ui::printHooks.printDialog = [pdf, &offered](QPrinter& printer, int pages) {
            offered = pages;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setFullPage(false);
            return true;
        };
        QVERIFY(ui::printText(window(), lines.join(QLatin1Char('\n')),
                              QFont(QStringLiteral("DejaVu Sans Mono"), 12)));
        QVERIFY2(offered >= 3, qPrintable(QString::number(offered)));
        const QString words = scratch_.filePath(QStringLiteral("text.txt"));
        QVERIFY(tool("pdftotext", {QStringLiteral("-layout"), pdf, words}));
        QFile f(words);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString printed = QString::fromUtf8(f.readAll());
        const QStringList pages = printed.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), offered);
        QVERIFY(pages.first().contains(QStringLiteral("riga1 avanti 1\n")));
        QVERIFY(pages.last().contains(QStringLiteral("riga150 avanti 150")));
        for (const QString& line : lines)
            QCOMPARE(printed.count(line + QLatin1Char('\n')) +
                         printed.count(line + QLatin1Char(' ')),
                     qsizetype(1));
    }

    // Imposta stampante... opens the set-up of the same printer.
    void printerSetupUsesTheProgramPrinter() {
        QPrinter* seen = nullptr;
        int pages = -1;
        ui::printHooks.printDialog = [&](QPrinter& printer, int n) {
            seen = &printer;
            pages = n;
            return true;
        };
        window()->command(menu::DrawingPrinterSetup);
        QCOMPARE(seen, &ui::programPrinter());
        QCOMPARE(pages, 0);
    }
};

namespace {

const bool registered = [] {
    guiSuites().push_back([](int argc, char** argv) {
        DialogsTest test;
        return QTest::qExec(&test, argc, argv);
    });
    return true;
}();

} // namespace

#include "dialogs_test.moc"
