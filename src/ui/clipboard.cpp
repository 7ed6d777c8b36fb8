// The clipboard's pictures: slot 0 of the picture slots, shared with other programs.
#include <cstring>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "graphics/picturecodecs.h"
#include "graphics/raster.h"
#include "modules/rasterimage.h"
#include "ui/app.h"
#include "ui/mainwindow.h"

namespace brivel {

void TMyApp::setClipboardPicture(const Raster& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // copy() gives the clipboard an image that owns its pixels, so it does not depend on how long
    // the caller's raster lives.
    if (clipboard) clipboard->setImage(rasterImage(picture).copy());
}

bool TMyApp::clipboardPicture(Raster& out) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    QImage image = clipboard->image();
    // The size is checked before the raster is allocated; each failure returns with `out`
    // untouched.
    if (image.isNull() || !pictureSizeAllowed(image.width(), image.height())) return false;
    // Gives one 32-bit word per pixel, which the row loop below relies on.
    image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    Raster picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint32_t* target = picture.bits() + size_t(y) * size_t(picture.width());
        // Forces the top byte to 0xFF whatever the source held: 0x00123456 is stored as
        // 0xFF123456.
        for (int x = 0; x < image.width(); ++x)
            target[x] = row[x] | 0xFF000000u;
    }
    out = std::move(picture);
    return true;
}

} // namespace brivel
