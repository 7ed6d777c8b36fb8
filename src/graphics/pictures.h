// Picture slots: pieces of the drawing kept by number, pasted back at the turtle, and turtles
// shown as pictures.
//
// PictureSlots holds 1024 pictures. Slot 0 is the clipboard: cutting or
// copying into it hands the picture to the front end's clipboard (shared
// with other programs in the window front end, kept within the process in
// the terminal front end), and pasting or stretching from it takes whatever
// picture the clipboard holds, for the length of one operation. A picture
// placed at the turtle has its lower-left pixel on the turtle's pixel (X, Y):
// it covers columns X .. X + width - 1 and rows Y + 1 - height .. Y. A
// turtle without a pixel (clipped by the camera) places nothing.
//
// The picture raster modes are numbered 1..9 (copy, paint, and, invert,
// erase, not-copy, not-erase, merge-paint, destination invert); the same
// numbers serve the paste mode and a turtle's picture mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "graphics/picturecodecs.h"
#include "graphics/raster.h"
#include "graphics/surface.h"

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

extern PictureState Pictures;

// The raster operation of a mode number 1..9, or 0 for any other number.
uint32_t pictureRopOfNumber(int64_t number);
// The mode number of a raster operation (1 for 0 and unknown operations).
int pictureNumberOfRop(uint32_t rop);

// Empties every slot and resets the index and mode; installs the turtle
// picture hooks of the surface.
void initPictures();

// Fills slot 0 from the clipboard; true when it holds a picture.
bool takeClipboardPicture();
// Hands the slot's picture to the clipboard; the slot is then empty.
void putClipboardPicture(int slot);

// The repaint's turtle pictures: the size of the picture a turtle shows
// (false when it has none) and painting it onto a raster with its
// lower-left pixel at `at`. An empty slot turns the turtle back into its line
// figure and is remembered for reportMissingTurtlePicture.
bool turtlePictureSize(int entry, int& width, int& height);
void paintTurtlePicture(Raster& target, int entry, PixelPoint at);
// Shows the message for a turtle that had no picture at the last repaint and
// halts the run in progress; nothing when every turtle had one. The window
// front end calls it once its repaint is over.
void reportMissingTurtlePicture();

} // namespace brivel
