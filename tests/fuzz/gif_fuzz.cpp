// Fuzz target for the GIF reader: arbitrary bytes as the content of a GIF file.
//
// The first image is decoded, as caricagif and grandezzagif do; a failed
// decoding must leave no picture. The memory cap is small, so that sizes
// claimed by a file are refused rather than allocated.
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
    std::optional<Raster> picture;
    bool ok = decodeGif(source, picture);
    if (ok != picture.has_value()) std::abort();
    if (picture && (picture->width() < 1 || picture->height() < 1)) std::abort();
    return 0;
}
