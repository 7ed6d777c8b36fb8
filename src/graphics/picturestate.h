// The state of the picture slots and picture files, kept in the graphics state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "graphics/picturecodecs.h"
#include "graphics/raster.h"

namespace brivel {

constexpr int PictureSlotCount = 1024;

struct PictureSlot {
    std::unique_ptr<Raster> bitmap;
    int32_t height = 0;
    int32_t width = 0;
    uint32_t valid = 0; // non-zero when bitmap holds the slot's picture
};

// Everything the picture slots and picture files keep between primitives.
struct PictureState {
    std::array<PictureSlot, PictureSlotCount> slots; // PictureSlots
    int32_t pictureIndex = 0;                        // the slot of the slot primitives
    uint32_t pictureMode = RopSrcCopy;               // how pictures are pasted
    // Slot 0's picture where the front end has no clipboard of its own.
    std::unique_ptr<Raster> localClipboard;
    // Options of the next GIF frame, and the global colour table of the last
    // GIF written without appending.
    GifFrameOptions gifOptions;
    uint8_t lastGifPalette[256][3] = {};
    // A turtle whose picture slot was empty at a repaint; reported and
    // cleared by reportMissingTurtlePicture.
    int32_t missingPictureTurtle = -1;
};

} // namespace brivel
