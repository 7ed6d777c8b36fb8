// Printing: the printer, its dialogs, the abort box, the job's reports and the two printouts.
#include "ui/printing.h"
#include "modules/rasterimage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/ini.h"
#include "core/interpreter.h"
#include "graphics/activearea.h"
#include "graphics/picturecodecs.h"
#include "graphics/state.h"
#include "resources/texts.h"
#include "ui/dialogs.h"

namespace brivel::ui {

// Runs print jobs on one shared printer and tells the user when a job fails. printDrawing and
// printText each describe their job as a Printout: a title, a page count and a callback that
// paints one page. printPrintout then asks for the printer, opens the painter and calls the
// callback page by page, looking at the abort box before each. The drawing is reduced to a colour
// depth and scaled as its page is painted, while text is broken into lines and pages before the
// job starts. Functions set in printHooks stand in for the dialogs.
PrintHooks printHooks;

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

void errorBox(QWidget* owner, const char* text) {
    messageBox(owner, utf8(text::PrintErrorBoxCaption), utf8(text), Buttons::Ok);
}

// The abort box "In stampa": what is printed where, the page being made, and
// Annulla, which stops the job before its next page.
class AbortBox : public QDialog {
public:
    AbortBox(QWidget* owner, const QString& title, const QPrinter& printer) : QDialog(owner) {
        setWindowTitle(utf8(text::PrintingCaption));
        setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(utf8(text::Printing), this));
        layout->addWidget(new QLabel(utf8(text::PrintingDocumentOn).arg(title), this));
        const QString device =
            printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        const QString port = printer.outputFormat() == QPrinter::PdfFormat ? QStringLiteral("PDF")
                                                                           : printer.printerName();
        layout->addWidget(new QLabel(utf8(text::PrintingPrinterOn).arg(device, port), this));
        page_ = new QLabel(this);
        layout->addWidget(page_);
        auto* cancel = new QPushButton(utf8(text::Annulla), this);
        cancel->setObjectName(QStringLiteral("2"));
        layout->addWidget(cancel, 0, Qt::AlignHCenter);
        // The click only sets a flag; printPrintout reads it after showPage and ends the job
        // itself.
        connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    }
    void showPage(int n) {
        page_->setText(utf8(text::PrintingPage).arg(n));
        // The page loop does not return to the event loop, so clicks on Annulla and repaints of
        // the box are handled only here. The hook runs afterwards, still before the caller checks
        // cancelled().
        QApplication::processEvents();
        if (printHooks.abortBox) printHooks.abortBox(this);
    }
    bool cancelled() const { return cancelled_; }

protected:
    // Escape and the window's close button arrive here. Not calling QDialog::reject leaves the box
    // open until printPrintout has wound up the job.
    void reject() override { cancelled_ = true; }

private:
    QLabel* page_ = nullptr;
    bool cancelled_ = false;
};

void reportJob(QWidget* owner, const QString& title, const char* reason) {
    messageBox(owner, utf8(text::PrintErrorCaption),
               utf8(text::NotPrinted).arg(title, utf8(reason)), Buttons::Ok);
}

// The reason of a failed job, from what the system said last.
const char* failureReason(int error) {
    if (error == ENOSPC || error == EDQUOT) return text::PrintOutOfDisk;
    if (error == ENOMEM) return text::PrintOutOfMemory;
    return text::PrintFailed;
}

// The colour depth for printing the drawing.
int printDepth(const QPrinter& printer) {
    int b = printer.depth();
    // A printer that reports one bit still gets 8-bit colour here; depth 1 results only from the
    // screen or the setting.
    if (b == 1) b = 8;
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->depth() < b)
        b = screen->depth();
    // A value that is not a number leaves the depth found.
    bool given = false;
    const int configured =
        QString::fromStdString(settings().getString("LOGO", "PrintColorDepth", ""))
            .trimmed()
            .toInt(&given);
    if (given) b = configured;
    if (b <= 1) return 1;
    if (b <= 4) return 4;
    if (b <= 8) return 8;
    if (b <= 16) return 16;
    if (b <= 24) return 24;
    return 32;
}

// The drawing at a depth, as an image; a null image when it cannot be made.
QImage drawingAtDepth(const Raster& drawing, int bits) {
    if (bits <= 8) {
        IndexedPicture reduced =
            reduceColours(drawing, 0, 0, drawing.width(), drawing.height(), bits);
        // Depths 1 and 4 are also stored with one byte per pixel; only the colour table is
        // shorter, with 2 or 16 entries.
        QImage image(reduced.width, reduced.height, QImage::Format_Indexed8);
        if (image.isNull()) return image;
        QList<QRgb> table;
        for (int i = 0; i < (1 << bits); ++i)
            table.append(qRgb(reduced.palette[i][0], reduced.palette[i][1], reduced.palette[i][2]));
        image.setColorTable(table);
        // Rows are copied one at a time because QImage pads each scan line to a multiple of four
        // bytes, while the index array is packed: a row of 5 pixels takes 8 bytes in the image.
        for (int y = 0; y < reduced.height; ++y)
            std::copy_n(reduced.index.data() + size_t(y) * size_t(reduced.width), reduced.width,
                        image.scanLine(y));
        return image;
    }
    // Depths 24 and 32 share one format, so they give the same image.
    return rasterImage(drawing).convertToFormat(bits == 16 ? QImage::Format_RGB16
                                                           : QImage::Format_RGB32);
}

} // namespace

QPrinter& programPrinter() {
    // Lives for the run, so that the choices of the set-up dialog stay.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

bool choosePrinter(QWidget* owner, QPrinter& printer, int pages) {
    if (printHooks.printDialog) return printHooks.printDialog(printer, pages);
    QPrintDialog dialog(&printer, owner);
    // The upper bound is at least 1, so the range stays valid for a page count of 0.
    dialog.setMinMax(1, std::max(1, pages));
    dialog.setFromTo(1, std::max(1, pages));
    return dialog.exec() == QDialog::Accepted;
}

void setUpPrinter(QWidget* owner) {
    if (printHooks.printDialog) {
        // A page count of 0 tells the hook that this is the set-up call and not a job; its answer
        // is not used.
        printHooks.printDialog(programPrinter(), 0);
        return;
    }
    QPageSetupDialog dialog(&programPrinter(), owner);
    dialog.exec();
}

// Returns true only when the painter has closed the job without an error. Refusing the printer
// dialog returns false without a message, while the other failures are reported first.
bool printPrintout(QWidget* owner, const Printout& printout) {
    QPrinter& printer = programPrinter();
    printer.setDocName(printout.title);
    // The printer object outlives the job, so a page range from the previous one has to be cleared
    // before the dialog opens.
    printer.setFromTo(0, 0);
    if (!choosePrinter(owner, printer, printout.pages)) return false;
    int first = 1, last = printout.pages;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        // With 10 pages, a choice of 3 to 20 prints 3 to 10, and 4 to 2 prints page 4 alone.
        last = std::min(printout.pages, std::max(first, printer.toPage()));
    }
    QPainter painter;
    // errno keeps its value until something sets it, so it is cleared first; otherwise an old
    // error could be given as the reason.
    errno = 0;
    if (!painter.begin(&printer)) {
        reportJob(owner, printout.title, failureReason(errno));
        return false;
    }
    AbortBox box(owner, printout.title, printer);
    box.show();
    for (int page = first; page <= last; ++page) {
        box.showPage(page);
        if (box.cancelled()) {
            // The abort must come before end(), which would otherwise complete the job with the
            // pages painted so far.
            printer.abort();
            painter.end();
            reportJob(owner, printout.title, text::PrintCancelled);
            return false;
        }
        // begin() has already opened the first sheet, so a new one is needed only between pages.
        if (page > first) printer.newPage();
        printout.printPage(painter, printer, page);
    }
    errno = 0;
    const bool ended = painter.end();
    // Spooling errors may show up only when the job is closed, so both the result of end() and the
    // printer's state are checked.
    if (!ended || printer.printerState() == QPrinter::Error) {
        reportJob(owner, printout.title, failureReason(errno));
        return false;
    }
    return true;
}

// Paints the active part of the drawing at its size on paper, starting at the painter's origin.
// Each obstacle has its own message box and returns false before anything is drawn.
bool paintDrawing(QPainter& painter, QPrinter& printer) {
    QWidget* owner = QApplication::activeWindow();
    if (!painter.paintEngine() ||
        !painter.paintEngine()->hasFeature(QPaintEngine::PixmapTransform)) {
        errorBox(owner, text::PrintCannotStretch);
        return false;
    }
    const Raster* drawing = vm.graphics->SurfaceBitmap;
    if (!drawing) {
        errorBox(owner, text::PrintCannotExtract);
        return false;
    }
    QImage image;
    try {
        image = drawingAtDepth(*drawing, printDepth(printer));
    } catch (const std::bad_alloc&) {
        errorBox(owner, text::PrintNoMemory);
        return false;
    }
    if (image.isNull()) {
        errorBox(owner, text::PrintCannotExtract);
        return false;
    }
    const int64_t dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
    const ActiveArea& area = vm.graphics->activeArea;
    // At least 1, because it divides the sizes below.
    const int64_t pixels = std::max<int32_t>(area.Pixels, 1);
    // The source in drawing pixels and its size on paper, in device pixels:
    // products first, then the division, in integers.
    const DrawingRect src = activeDrawingRect();
    // Pixels acts as drawing pixels per inch: 400 pixels at 600 dpi and 96 per inch give 400 * 600
    // / 96 = 2500, whereas dividing first would give 400 * 6 = 2400.
    const int64_t destW = src.width * dpiX / pixels, destH = src.height * dpiY / pixels;
    // Only the part of the source inside the drawing has pixels to print.
    const int64_t left = std::max<int64_t>(src.left, 0), top = std::max<int64_t>(src.top, 0);
    const int64_t right = std::min<int64_t>(src.left + src.width, image.width());
    const int64_t bottom = std::min<int64_t>(src.top + src.height, image.height());
    if (left < right && top < bottom && destW > 0 && destH > 0) {
        // The scale comes from the whole source rectangle, not the clipped part, so clipping
        // leaves blank paper and does not stretch the rest. With src.left -50, width 400, destW
        // 2400 and an image 300 wide, the scale is 6 and pixels 0 to 300 land at 300 to 2100.
        const double sx = double(destW) / double(src.width),
                     sy = double(destH) / double(src.height);
        const QRectF from(double(left), double(top), double(right - left), double(bottom - top));
        const QRectF to(double(left - src.left) * sx, double(top - src.top) * sy,
                        double(right - left) * sx, double(bottom - top) * sy);
        // Without smoothing, enlarged pixels keep hard edges and their own colours.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(to, image, from);
    }
    if (!painter.isActive()) {
        errorBox(owner, text::PrintCannotDraw);
        messageBox(owner, utf8(text::PrintSubCode), QString::number(errno), Buttons::Ok);
        return false;
    }
    return true;
}

void printDrawing(QWidget* owner) {
    Printout printout;
    printout.title = utf8(text::DrawingPrintoutTitle);
    printout.pages = 1;
    printout.printPage = [](QPainter& painter, QPrinter& printer, int) {
        return paintDrawing(painter, printer);
    };
    printPrintout(owner, printout);
}

bool printText(QWidget* owner, const QString& text, const QFont& font) {
    QPrinter& printer = programPrinter();
    // The whole sheet less an inch on every side; the painter starts at the
    // printable area, which may lie inside the sheet.
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const double marginX = printer.logicalDpiX(), marginY = printer.logicalDpiY();
    const double width = std::max(1.0, paper.width() - 2 * marginX);
    const double height = std::max(1.0, paper.height() - 2 * marginY);
    // Measuring against the printer gives widths in its device pixels, the unit of the page width
    // they are compared with.
    const QFontMetricsF metrics(font, &printer);
    const double lineHeight = std::max(1.0, metrics.lineSpacing());
    // Lines longer than the page is wide go on over the next lines.
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString rest = line;
        rest.remove(QLatin1Char('\r'));
        do {
            qsizetype fit = rest.size();
            // The piece shrinks by a tenth until it fits, as 100, 90, 81, so a break may fall
            // inside a word and before the last character that would fit. It never drops below one
            // character, so the outer loop always advances.
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > width)
                fit = fit * 9 / 10;
            // The do loop runs once even for an empty line, which keeps blank lines and ensures at
            // least one page.
            lines << rest.left(fit);
            rest = rest.mid(fit);
        } while (!rest.isEmpty());
    }
    const int perPage = std::max(1, int(height / lineHeight));
    // The painter's origin is the corner of the printable area. If that lies 100 pixels inside the
    // sheet at 600 dpi, the text starts at 0 - 100 + 600 = 500, one inch from the paper's edge.
    const QPointF origin = paper.topLeft() - page.topLeft() + QPointF(marginX, marginY);
    Printout printout;
    printout.title = utf8(text::TextPrintoutTitle);
    // Rounds up: 101 lines at 50 per page give 150 / 50 = 3 pages.
    printout.pages = int((lines.size() + perPage - 1) / perPage);
    // lines and font are captured by reference, which holds because printPrintout calls this
    // before printText returns. The callback must not be kept longer.
    printout.printPage = [&lines, &font, origin, perPage, lineHeight,
                          ascent = metrics.ascent()](QPainter& painter, QPrinter&, int n) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Pages count from 1, so with 50 lines per page, page 3 starts at index 100. Each page
        // finds its own lines, which lets a page range start anywhere.
        const qsizetype first = qsizetype(n - 1) * perPage;
        for (qsizetype i = first; i < lines.size() && i < first + perPage; ++i)
            painter.drawText(
                QPointF(origin.x(), origin.y() + ascent + double(i - first) * lineHeight),
                lines[i]);
        return true;
    };
    return printPrintout(owner, printout);
}

} // namespace brivel::ui
