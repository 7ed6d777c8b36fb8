// Fuzz target for the BMP reader: arbitrary bytes as the content of a BMP file.
//
// The header is read, and when it is accepted the pixels are decoded, as
// caricadis does; a decoded picture must have the size the header claims.
// The memory cap is small, so that sizes claimed by a header are refused
// rather than allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/node.h"
#include "graphics/picturecodecs.h"

using namespace brivel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        initMemory(1024, int64_t(64) << 20);
        return true;
    }();
    (void)started;
    MemorySource source(data, size);
    BmpHeader header;
    if (readBmpHeader(source, header) != BmpStatus::Ok) return 0;
    std::optional<Raster> picture;
    if (decodeBmp(source, header, picture) == BmpStatus::Ok) {
        if (!picture || picture->width() != header.width ||
            picture->height() != (header.height < 0 ? -int64_t(header.height) : header.height))
            std::abort();
    } else if (picture) {
        std::abort();
    }
    return 0;
}
