// A QImage over a raster's pixels, for the parts of the program that draw
// with Qt (the window front end and the text module).
#pragma once

#include <QImage>

#include "graphics/raster.h"

namespace brivel {

// Valid while the raster lives and is not resized or assigned; no copy.
inline QImage rasterImage(Raster& raster) {
    return QImage(reinterpret_cast<uchar*>(raster.bits()), raster.width(), raster.height(),
                  raster.width() * 4, QImage::Format_RGB32);
}
inline QImage rasterImage(const Raster& raster) {
    return QImage(reinterpret_cast<const uchar*>(raster.bits()), raster.width(), raster.height(),
                  raster.width() * 4, QImage::Format_RGB32);
}

} // namespace brivel
